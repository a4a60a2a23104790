// The vertex record of every geometry: texture coordinate, colour, normal and
// position laid out as one interleaved array, then a pointer to the
// geometry-owned auxiliary record of the vertex.
#pragma once

#include <cstddef>
#include <cstdint>

class CZIStream;

// Parameter ids of the vertex block.
constexpr int32_t kZParamVertexAll = 10300000;
constexpr int32_t kZParamVertexCount = 10300001;
constexpr int32_t kZParamVertexPosition = 10300002;
constexpr int32_t kZParamVertexMark3 = 10300003;
constexpr int32_t kZParamVertexColor = 10300004;
constexpr int32_t kZParamVertexTexCoord = 10300005;
constexpr int32_t kZParamVertexPositions = 10300006;
constexpr int32_t kZParamDeferredLoad = 10300010;
constexpr int32_t kZParamEntityMode = 10300011;
constexpr int32_t kZParamFrozen = 10300012;

// Mark bits of the auxiliary record's first byte.
constexpr uint8_t kZVertexMarkAll = 0x01;
constexpr uint8_t kZVertexMarkPosition = 0x02;
constexpr uint8_t kZVertexMark3 = 0x04;
constexpr uint8_t kZVertexMarkColor = 0x08;
constexpr uint8_t kZVertexMarkTexCoord = 0x10;
constexpr uint8_t kZVertexMarkParams = 0x1F;  // bits 0-4
constexpr uint8_t kZVertexHardEdge = 0x40;    // meshes only

// The auxiliary record of a plain geometry: one byte of change marks. Meshes
// extend it (SZVertexInfo), so the marks are always its first byte.
struct tagSZVertexMarks {
  uint8_t nMarks = 0;
};
typedef tagSZVertexMarks SZVertexMarks;

struct tagSZVertex {
  float u, v;
  float r, g, b, a;
  float nx, ny, nz;
  float x, y, z;
  SZVertexMarks* pInfo;  // owned by the geometry; null until allocated

  // Position, then the colour and the texture coordinate when they are stored.
  // Stops at the first failing read and answers its result.
  int Read(CZIStream& stream, bool bColor, bool bTexCoord);
};
typedef tagSZVertex SZVertex;

// Interleaved-array layout, for renderers.
constexpr size_t kZVertexStride = sizeof(SZVertex);
constexpr size_t kZVertexTexCoordOffset = offsetof(SZVertex, u);
constexpr size_t kZVertexColorOffset = offsetof(SZVertex, r);
constexpr size_t kZVertexNormalOffset = offsetof(SZVertex, nx);
constexpr size_t kZVertexPositionOffset = offsetof(SZVertex, x);

// The mark bit of a parameter id (0 for ids without one).
uint8_t ZVertexMarkBit(int32_t nParamID);
// Test answers 0 for ids without a bit and for vertices without a record;
// set and clear then do nothing.
uint8_t ZTestVertexMark(const SZVertex& vertex, int32_t nParamID);
void ZSetVertexMark(SZVertex& vertex, int32_t nParamID);
void ZClearVertexMark(SZVertex& vertex, int32_t nParamID);
