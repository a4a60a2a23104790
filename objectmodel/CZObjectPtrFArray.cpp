/*
 * Orders objects from farthest to nearest: SortByDistance has each one cache its distance to the
 * viewer, and Compare then ranks by those cached values alone.
 */
#include "CZObjectPtrFArray.h"

#include "CZObject.h"

namespace {
float CachedDistance(const SZUArrayElem* pCell) {
  const CZObject* pObject = static_cast<const CZObject*>(pCell->m_pPtr);
  return pObject ? pObject->GetCachedDistance() : -1.0f;
}
}  // namespace

int CZObjectPtrFArray::Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const {
  float a = CachedDistance(pA), b = CachedDistance(pB);
  // The nearer object ranks later: 9 comes before 4, and nulls or unmeasured objects, at -1, come
  // last.
  if (a < b) return 1;
  if (a > b) return -1;
  return 0;
}

void CZObjectPtrFArray::SortByDistance(CZObject* pViewer) {
  for (int i = 0; i < m_nNbElems; ++i)
    if (CZObject* pObject = GetAt(i)) pObject->DistanceTo(pViewer);
  if (m_nNbElems > 1) Sort();
}
