#include "CZDataMap.h"

// The owner list frees its buffer as a member; it owns nothing it points at.
CZDataMap::~CZDataMap() {}

CZEntity* CZDataMap::AddOwner(CZEntity* pOwner, int* pOutPos) {
  if (pOutPos) *pOutPos = m_Owners.GetCount();
  m_Owners.Append(pOwner);
  return pOwner;
}

CZEntity* CZDataMap::InsertOwnerAt(CZEntity* pOwner, int nIndex) {
  if (nIndex < 0 || nIndex > m_Owners.GetCount()) return pOwner;
  m_Owners.Insert(nIndex, pOwner);
  return pOwner;
}

void CZDataMap::SetOwnerAt(int nIndex, CZEntity* pOwner) {
  if (nIndex < 0 || nIndex >= m_Owners.GetCount()) return;
  m_Owners.SetAt(nIndex, pOwner);
}

int CZDataMap::RemoveOwnerAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_Owners.GetCount()) return m_Owners.GetCount();
  return m_Owners.RemoveAt(nIndex);
}
