// Shading data and triangulations of a mesh surface: face, vertex and corner
// normals, hard edges by the smoothing angle, which normals a renderer needs,
// ear clipping, strips and quad splitting. The mesh's own lazy stages call the
// compute functions from its access protocol and keep the dirty flags.
#pragma once

#include <cstdint>
#include <vector>

#include "CZFlexArray.h"
#include "CZVector2.h"
#include "CZVector3.h"

class CZMeshSurface;

constexpr float kZMeshPi = 3.1415927f;

typedef struct tagSZHardEdgeStats {
  int32_t m_nHardEdges;
  int32_t m_nHardVertices;
  int32_t m_nHardVertexFaces;
} SZHardEdgeStats;

void ZMeshComputeFaceNormals(CZMeshSurface& mesh);
void ZMeshComputeVertexNormal(CZMeshSurface& mesh, int32_t nVertex);
// Recomputes the normals of the faces with a corner marked kZNormalsMoved and,
// when asked, the vertex normals of those corners and of the moved vertices;
// marks those corners kZNormalsAround on the way.
constexpr uint8_t kZNormalsMoved = 0x1;
constexpr uint8_t kZNormalsAround = 0x2;
void ZMeshRefreshNormalsAround(CZMeshSurface& mesh, uint8_t* pMarks, bool bVertexNormals);
// The same for the vertices listed in pMoved, each marked kZNormalsMoved,
// finding their faces through the vertices' face lists instead of a walk over
// every face, and always refreshing the vertex normals. Vertices it marks
// kZNormalsAround are appended to around.
void ZMeshRefreshNormalsNear(CZMeshSurface& mesh, const int32_t* pMoved, int32_t nMoved, uint8_t* pMarks,
                             std::vector<int32_t>& around);
void ZMeshComputeVertexNormals(CZMeshSurface& mesh);
// Needs the edges built; sets the hard bits of edges and vertices.
void ZMeshClassifyHardEdges(CZMeshSurface& mesh, SZHardEdgeStats& stats);
// Normal mode 2 only; needs the hard-vertex marks.
void ZMeshComputeCornerNormals(CZMeshSurface& mesh, bool bVertexNormalsDirty, int32_t nHardVertices);
// The stored normal, or one computed on the spot while face normals are dirty.
void ZMeshGetFaceNormal(CZMeshSurface& mesh, int32_t nFace, CZVector3& out);
void ZMeshGetVertexNormal(CZMeshSurface& mesh, int32_t nVertex, bool bVertexNormalsDirty, CZVector3& out);
void ZMeshGetNormalKinds(CZMeshSurface& mesh, bool& bVertex, bool& bFace, bool& bCorner);

// Triangulations into triangles the caller reserved (n - 2 from nFirst on).
void ZMeshEarClipPolygon(CZMeshSurface& mesh, int32_t nFirst, const int32_t* pPolygon, int32_t n,
                         const CZVector3& normal, bool bReverse, const CZVector2* pTexCoords);
void ZMeshStripTriangulate(CZMeshSurface& mesh, int32_t nFirst, const int32_t* pPolygon, int32_t n,
                           bool bReverse, const CZVector2* pTexCoords);
void ZMeshSplitQuad(CZMeshSurface& mesh, int32_t nTriangle, int32_t a, int32_t b, int32_t c, int32_t d,
                    bool bReverse);
// The listed quads (or all, for null) become triangle pairs.
void ZMeshTriangulateQuads(CZMeshSurface& mesh, const CZLongFArray* pQuads);
void ZMeshSetCornerTexCoords(CZMeshSurface& mesh, int32_t nTriangle, const CZVector2& t0, const CZVector2& t1,
                             const CZVector2& t2, bool bReverse);
// The process-wide table of ear clipping's pseudo-random steps (0..15).
const int32_t* ZEarTable();
