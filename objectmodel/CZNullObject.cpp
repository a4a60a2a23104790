/*
 * Copies a null object from another scene object and draws its gizmo; its box starts empty.
 */
#include "CZNullObject.h"

#include "ZObjectDrawHooks.h"

CZNullObject::CZNullObject() {
  m_BBox.SetEmpty();
}

void CZNullObject::AssignFrom(const CZEntity* pSource) {
  const CZObject* pObject = ZKindCast<CZObject>(pSource);
  if (!pObject || pObject == this) return;
  // CopyObjectFlagsFrom never removes macro-object info, so the old one goes first; otherwise it
  // would outlive a copy from a source without any.
  RemoveCustomParams();
  CopyObjectDataFrom(pObject);
}

void CZNullObject::DrawGizmo(tagSZDisplayOptions* /*pOptions*/, IZGraphPort3D* pPort) {
  ZDrawObjectAxisCross(pPort);
}
