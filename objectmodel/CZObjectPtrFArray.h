// An array of objects (not owned) that the 3D viewer can order by distance:
// its comparison reads the distance each object keeps to the viewer, so that
// sorting puts the farthest object first.
#pragma once

#include "CZFlexArray.h"

class CZObject;

class CZObjectPtrFArray : public CZPtrFArray<CZObject> {
 public:
  CZObjectPtrFArray() {}
  explicit CZObjectPtrFArray(CZAllocator* pAllocator) : CZPtrFArray<CZObject>(pAllocator) {}

  // 1 when the first object is nearer, -1 when it is farther, 0 when equal; an
  // empty cell counts as nearest.
  int Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const override;
  // Refreshes every object's distance to the viewer object, then sorts from the
  // farthest to the nearest.
  void SortByDistance(CZObject* pViewer);
};
