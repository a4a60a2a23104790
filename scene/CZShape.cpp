#include "CZShape.h"

#include "CZProperty.h"

CZShape::CZShape() : m_pGeometry(nullptr), m_pMaterial(nullptr) {}

CZShape::~CZShape() {
  SetGeometry(nullptr);
  SetMaterial(nullptr, false);
}

void CZShape::Reset() {
  SetGeometry(nullptr);
  SetMaterial(nullptr, false);
  CZUnitObject::Reset();
}

void CZShape::SetGeometry(CZGeometry* pGeometry) {
  if (pGeometry == m_pGeometry) return;
  if (m_pGeometry) {
    int nIndex = m_pGeometry->FindOwner(this);
    if (nIndex >= 0) m_pGeometry->RemoveOwnerAt(nIndex);
  }
  m_pGeometry = pGeometry;
  if (pGeometry) pGeometry->AddOwner(this);
}

void CZShape::SetMaterial(CZProperty* pMaterial, bool bKeepOldRegistration) {
  if (pMaterial == m_pMaterial) return;
  if (!bKeepOldRegistration) DetachFromProperty(m_pMaterial);
  m_pMaterial = pMaterial;
  AttachToProperty(pMaterial);
}
