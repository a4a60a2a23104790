#include "CZNullObject.h"

CZNullObject::CZNullObject() {
  m_BBox.SetEmpty();
}

void CZNullObject::AssignFrom(const CZEntity* pSource) {
  const CZObject* pObject = ZKindCast<CZObject>(pSource);
  if (!pObject || pObject == this) return;
  RemoveCustomParams();
  CopyObjectDataFrom(pObject);
}
