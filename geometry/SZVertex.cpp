/*
 * Reads a vertex from a stream and keeps the change marks in its auxiliary record. Test, set and
 * clear all go through ZVertexMarkBit, so that switch alone ties parameter ids to bits.
 */
#include "SZVertex.h"

#include "CZEntity.h"
#include "CZIStream.h"

int SZVertex::Read(CZIStream& stream, bool bColor, bool bTexCoord) {
  int nResult = stream.ReadFloat(x);
  if (nResult >= 0) nResult = stream.ReadFloat(y);
  if (nResult >= 0) nResult = stream.ReadFloat(z);
  if (nResult < 0) return nResult;
  if (bColor) {
    nResult = stream.ReadFloat(r);
    if (nResult >= 0) nResult = stream.ReadFloat(g);
    if (nResult >= 0) nResult = stream.ReadFloat(b);
    if (nResult >= 0) nResult = stream.ReadFloat(a);
    if (nResult < 0) return nResult;
  }
  if (bTexCoord) {
    nResult = stream.ReadFloat(u);
    if (nResult >= 0) nResult = stream.ReadFloat(v);
  }
  return nResult;
}

uint8_t ZVertexMarkBit(int32_t nParamID) {
  switch (nParamID) {
    case kZParamAll:
    case kZParamVertexAll:
      // The "all" ids have a bit of their own, not the union: setting 0x01 leaves a test for the
      // position (0x02) at 0.
      return kZVertexMarkAll;
    case kZParamVertexPosition:
      return kZVertexMarkPosition;
    case kZParamVertexMark3:
      return kZVertexMark3;
    case kZParamVertexColor:
      return kZVertexMarkColor;
    case kZParamVertexTexCoord:
      return kZVertexMarkTexCoord;
    default:
      return 0;
  }
}

uint8_t ZTestVertexMark(const SZVertex& vertex, int32_t nParamID) {
  return vertex.pInfo ? static_cast<uint8_t>(vertex.pInfo->nMarks & ZVertexMarkBit(nParamID)) : 0;
}

void ZSetVertexMark(SZVertex& vertex, int32_t nParamID) {
  if (vertex.pInfo) vertex.pInfo->nMarks |= ZVertexMarkBit(nParamID);
}

void ZClearVertexMark(SZVertex& vertex, int32_t nParamID) {
  // Clearing the position masks with 0xFD, so the other marks and a mesh's hard edge bit survive.
  if (vertex.pInfo) vertex.pInfo->nMarks &= static_cast<uint8_t>(~ZVertexMarkBit(nParamID));
}
