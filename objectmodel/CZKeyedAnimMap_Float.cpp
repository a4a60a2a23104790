#include "CZKeyedAnimMap_Float.h"

#include <algorithm>

#include "CZTypedValue.h"
#include "CZVector2.h"
#include "ZScalarHelpers.h"

uint32_t CZKeyedAnimMap_Float::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueFloat;
  if (nParamID == kZParamKey) return kZValueVct2;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

float CZKeyedAnimMap_Float::GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  if (nParamID == kZParamKeyValue) return GetKeyValue(nIndex);
  return CZKeyedAnimMap::GetParamFloatAt(nParamID, nIndex, nSpace);
}

void CZKeyedAnimMap_Float::SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) {
  if (nParamID == kZParamKeyValue) {
    SetKeyValue(nIndex, fValue);
    return;
  }
  CZKeyedAnimMap::SetParamFloatAt(nParamID, nIndex, nSpace, fValue);
}

void CZKeyedAnimMap_Float::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID != kZParamKey) {
    GetParamVct2(nParamID, nSpace, out);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  out.Set(KeyAt(nIndex)->m_fTime, KeyAt(nIndex)->m_fValue);
}

void CZKeyedAnimMap_Float::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                          const CZVector2& value) {
  if (nParamID != kZParamKey) {
    SetParamVct2(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  SetKeyValue(nIndex, value[1]);
  SetKeyTime(nIndex, value[0], true);
}

float CZKeyedAnimMap_Float::GetKeyValue(int nIndex) const {
  return IsKeyIndexValid(nIndex) ? KeyAt(nIndex)->m_fValue : 0.0f;
}

int CZKeyedAnimMap_Float::SetKeyValue(int nIndex, float fValue) {
  if (!IsKeyIndexValid(nIndex) || !KeyAt(nIndex)->HoldsValue()) return 0;
  KeyAt(nIndex)->m_fValue = fValue;
  Rows()[nIndex].m_fValue = fValue;
  OnKeyValueChanged(nIndex);
  return 1;
}

float CZKeyedAnimMap_Float::GetFirstValue() const {
  return GetKeyCount() > 0 ? KeyAt(0)->m_fValue : 0.0f;
}

float CZKeyedAnimMap_Float::GetLastValue() const {
  return GetKeyCount() > 0 ? KeyAt(GetKeyCount() - 1)->m_fValue : 0.0f;
}

float CZKeyedAnimMap_Float::GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode) {
  const int n = GetSampledKeyCount();
  if (n == 0) return 0.0f;
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  if (i < 0) return 0.0f;
  const SZRow* pKey = Rows() + i;
  if (u < 0.0f || nKind <= kZInterpHold || nKind > kZInterpLinear2) return pKey->m_fValue;
  const SZRow* pNext = pKey + 1;
  if (nKind != kZInterpBezier) {
    float w = ApplyEasing(u, nKind);
    return pKey->m_fValue + w * (pNext->m_fValue - pKey->m_fValue);
  }
  float h1 = (nPreMode == kZExtrapCycle && i == 0) ? m_fCycleStartHandle : pKey->m_fOutHandle;
  float h2 = (nPostMode == kZExtrapCycle && i + 1 == n - 1) ? m_fCycleEndHandle : pNext->m_fInHandle;
  float b0, b1, b2, b3;
  ZCubicBernstein(u, b0, b1, b2, b3);
  double d = static_cast<double>(b0) * pKey->m_fValue + static_cast<double>(b1) * h1 +
             static_cast<double>(b2) * h2 + static_cast<double>(b3) * pNext->m_fValue;
  return static_cast<float>(d);
}

void CZKeyedAnimMap_Float::OnKeyRowAppended() {
  Rows()[GetKeyCount() - 1] = RowOf(KeyAt(GetKeyCount() - 1));
}

void CZKeyedAnimMap_Float::RebuildKeyRows() {
  const int n = GetKeyCount();
  SZRow* pRows = Rows();
  for (int i = 0; i < n; ++i) pRows[i] = RowOf(KeyAt(i));
}

void CZKeyedAnimMap_Float::UpdateKeyTangents(int nIndex) {
  if (!IsKeyIndexValid(nIndex)) return;
  CZAnimKey_Float* pKey = KeyAt(nIndex);
  float fPrev = KeyAt(GetPrevKeyIndex(nIndex, kZNeighbourClamped))->m_fValue;
  float fNext = KeyAt(GetNextKeyIndex(nIndex, kZNeighbourClamped))->m_fValue;
  float d = (fNext - fPrev) * m_fTension;
  pKey->m_fInHandle = pKey->m_fValue - d;
  pKey->m_fOutHandle = pKey->m_fValue + d;
  Rows()[nIndex] = RowOf(pKey);
}

void CZKeyedAnimMap_Float::UpdateCycleStartTangent() {
  if (GetKeyCount() == 0) return;
  float fPrev = KeyAt(GetPrevKeyIndex(0, kZNeighbourCyclic))->m_fValue;
  float fNext = KeyAt(GetNextKeyIndex(0, kZNeighbourCyclic))->m_fValue;
  m_fCycleStartHandle = KeyAt(0)->m_fValue + (fNext - fPrev) * m_fTension;
}

void CZKeyedAnimMap_Float::UpdateCycleEndTangent() {
  const int n = GetKeyCount();
  if (n == 0) return;
  float fPrev = KeyAt(GetPrevKeyIndex(n - 1, kZNeighbourCyclic))->m_fValue;
  float fNext = KeyAt(GetNextKeyIndex(n - 1, kZNeighbourCyclic))->m_fValue;
  m_fCycleEndHandle = KeyAt(n - 1)->m_fValue + (fPrev - fNext) * m_fTension;
}
