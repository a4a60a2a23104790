/*
 * Holds two function pointers shared by the whole program and forwards a positive count with a
 * non-null object to them; setting a pointer to null stops its forwarding.
 */
#include "ZParentGeomOffsets.h"

namespace {
ZParentGeomOffsetsFn g_pfnZGrow = nullptr;
ZParentGeomOffsetsFn g_pfnZShift = nullptr;
}  // namespace

void ZSetParentGeomOffsetHandlers(ZParentGeomOffsetsFn pfnGrow, ZParentGeomOffsetsFn pfnShift) {
  g_pfnZGrow = pfnGrow;
  g_pfnZShift = pfnShift;
}

void ZGrowParentGeomOffsets(CZObject* pObject, int32_t nCount) {
  if (nCount > 0 && pObject && g_pfnZGrow) g_pfnZGrow(pObject, nCount);
}

void ZShiftParentGeomOffsets(CZObject* pObject, int32_t nCount) {
  if (nCount > 0 && pObject && g_pfnZShift) g_pfnZShift(pObject, nCount);
}
