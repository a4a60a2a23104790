/*
 * Samples float curves from packed rows of values and handles that mirror the key objects.
 * GetValueAt reads the rows, while the key getters read the objects, so a change to a key's value
 * or handles has to reach both. PutRow does the copying when keys are appended, rebuilt or given
 * new tangents. Two extra handles, kept outside the rows, shape the outermost segments when the
 * curve cycles.
 */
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
  // Without this copy GetValueAt would go on returning the old value. OnKeyValueChanged follows
  // both writes, so that what it triggers sees the new value.
  Values()[nIndex] = fValue;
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
  const float* pValue = Values() + i;
  // Kinds are compared by order: those up to kZInterpHold or above kZInterpLinear2 hold. A
  // negative u also holds, which avoids reading row i + 1.
  if (u < 0.0f || nKind <= kZInterpHold || nKind > kZInterpLinear2) return pValue[0];
  if (nKind != kZInterpBezier) {
    float w = ApplyEasing(u, nKind);
    // From 2 to 6 with a weight of 0.25 this gives 3.
    return pValue[0] + w * (pValue[1] - pValue[0]);
  }
  // The cyclic handles replace only the first key's out handle and the last key's in handle. With
  // two keys, segment 0 can use both.
  float h1 = (nPreMode == kZExtrapCycle && i == 0) ? m_fCycleStartHandle : Handles()[i].m_fOutHandle;
  float h2 =
      (nPostMode == kZExtrapCycle && i + 1 == n - 1) ? m_fCycleEndHandle : Handles()[i + 1].m_fInHandle;
  float b0, b1, b2, b3;
  ZCubicBernstein(u, b0, b1, b2, b3);
  // Values 0 and 8 with handles 0 and 8 at u = 0.5 give 0 + 0 + 3 + 1 = 4. The terms are summed in
  // double to limit rounding.
  double d = static_cast<double>(b0) * pValue[0] + static_cast<double>(b1) * h1 +
             static_cast<double>(b2) * h2 + static_cast<double>(b3) * pValue[1];
  return static_cast<float>(d);
}

void CZKeyedAnimMap_Float::OnKeyRowAppended() {
  // The new key must already be in m_aKeys, since its row index is the last key index.
  PutRow(GetKeyCount() - 1, KeyAt(GetKeyCount() - 1));
}

void CZKeyedAnimMap_Float::RebuildKeyRows() {
  const int n = GetKeyCount();
  for (int i = 0; i < n; ++i) PutRow(i, KeyAt(i));
}

void CZKeyedAnimMap_Float::UpdateKeyTangents(int nIndex) {
  if (!IsKeyIndexValid(nIndex)) return;
  CZAnimKey_Float* pKey = KeyAt(nIndex);
  float fPrev = KeyAt(GetPrevKeyIndex(nIndex, kZNeighbourClamped))->m_fValue;
  float fNext = KeyAt(GetNextKeyIndex(nIndex, kZNeighbourClamped))->m_fValue;
  // With neighbours 2 and 10, tension 0.25 and a key value of 5, d is 2 and the handles become 3
  // and 7.
  float d = (fNext - fPrev) * m_fTension;
  pKey->m_fInHandle = pKey->m_fValue - d;
  pKey->m_fOutHandle = pKey->m_fValue + d;
  // Sampling reads handles from the row, so new tangents have no effect until copied there.
  PutRow(nIndex, pKey);
}

void CZKeyedAnimMap_Float::UpdateCycleStartTangent() {
  if (GetKeyCount() == 0) return;
  float fPrev = KeyAt(GetPrevKeyIndex(0, kZNeighbourCyclic))->m_fValue;
  float fNext = KeyAt(GetNextKeyIndex(0, kZNeighbourCyclic))->m_fValue;
  // Only an out handle is needed, because the first segment leaves key 0.
  m_fCycleStartHandle = KeyAt(0)->m_fValue + (fNext - fPrev) * m_fTension;
}

void CZKeyedAnimMap_Float::UpdateCycleEndTangent() {
  const int n = GetKeyCount();
  if (n == 0) return;
  float fPrev = KeyAt(GetPrevKeyIndex(n - 1, kZNeighbourCyclic))->m_fValue;
  float fNext = KeyAt(GetNextKeyIndex(n - 1, kZNeighbourCyclic))->m_fValue;
  // The difference is reversed compared with the start handle, since this in handle lies on the
  // other side of the key's value.
  m_fCycleEndHandle = KeyAt(n - 1)->m_fValue + (fPrev - fNext) * m_fTension;
}
