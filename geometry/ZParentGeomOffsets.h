// Composite parents keep vertex ranges into the geometries of their children;
// when a geometry gains or loses vertices its owner objects pass the change up.
// The object layer that holds composite parents installs the two operations;
// until then the calls do nothing.
#pragma once

#include <cstdint>

class CZObject;

typedef void (*ZParentGeomOffsetsFn)(CZObject* pObject, int32_t nCount);

void ZSetParentGeomOffsetHandlers(ZParentGeomOffsetsFn pfnGrow, ZParentGeomOffsetsFn pfnShift);
// n vertices were added to the object's geometry (nothing when n <= 0).
void ZGrowParentGeomOffsets(CZObject* pObject, int32_t nCount);
// n vertices were removed from the object's geometry.
void ZShiftParentGeomOffsets(CZObject* pObject, int32_t nCount);
