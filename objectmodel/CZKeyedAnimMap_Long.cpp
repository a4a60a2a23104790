/*
 * Samples 32-bit integer curves by computing in floating point and returning to integers through
 * TruncToLong. Difference and Sum widen their operands first, so extreme keys saturate instead of
 * overflowing. GetValueAt holds a key, steps linearly or eased, or evaluates a Bezier through
 * integer handles. The tangent updates prepare those handles, with separate ones for the outer
 * ends of a cycling curve.
 */
#include "CZKeyedAnimMap_Long.h"

#include <cmath>

#include "CZTypedValue.h"
#include "CZVector2.h"
#include "ZScalarHelpers.h"

namespace {

// Truncation toward zero that saturates at the 32-bit limits (NaN gives 0),
// so that no value converts out of range.
int32_t TruncToLong(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // The limits are tested before the cast, because converting an out-of-range double to int32_t is
  // undefined behaviour.
  if (d >= 2147483647.0) return 2147483647;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int literal.
  if (d <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(d);
}

// The difference of two values as a float, as the handles and the linear curve take it.
float Difference(int32_t a, int32_t b) {
  // Subtracting in 64 bits keeps 2000000000 - (-2000000000) = 4000000000 from overflowing.
  return static_cast<float>(static_cast<int64_t>(a) - b);
}

int32_t Sum(int32_t a, int32_t b) {
  // A double holds the sum of two 32-bit integers exactly, so 2147483647 + 1 saturates at
  // 2147483647 and does not wrap.
  return TruncToLong(static_cast<double>(a) + b);
}

}  // namespace

uint32_t CZKeyedAnimMap_Long::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueLong;
  if (nParamID == kZParamKey) return kZValueVct2;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

int32_t CZKeyedAnimMap_Long::GetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  if (nParamID != kZParamKeyValue) return GetParamLong(nParamID, nSpace);
  return GetKeyValue(nIndex);
}

void CZKeyedAnimMap_Long::SetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamKeyValue) {
    SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  SetKeyValue(nIndex, nValue);
}

void CZKeyedAnimMap_Long::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID != kZParamKey) {
    GetParamVct2(nParamID, nSpace, out);
    return;
  }
  // A float represents integers exactly only up to 16777216 in magnitude; larger values may come
  // back rounded. kZParamKeyValue reads them exactly.
  if (IsKeyIndexValid(nIndex)) out.Set(KeyAt(nIndex)->m_fTime, static_cast<float>(KeyAt(nIndex)->m_nValue));
}

void CZKeyedAnimMap_Long::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector2& value) {
  if (nParamID != kZParamKey) {
    SetParamVct2(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  // Fractions are cut toward zero: 2.9 stores 2 and -2.9 stores -2.
  SetKeyValue(nIndex, TruncToLong(value[1]));
  SetKeyTime(nIndex, value[0], true);
}

int32_t CZKeyedAnimMap_Long::GetKeyValue(int nIndex) const {
  return IsKeyIndexValid(nIndex) ? KeyAt(nIndex)->m_nValue : 0;
}

int CZKeyedAnimMap_Long::SetKeyValue(int nIndex, int32_t nValue) {
  if (!IsKeyIndexValid(nIndex)) return 0;
  KeyAt(nIndex)->m_nValue = nValue;
  // Called after the store, so that any work it triggers sees the new value.
  OnKeyValueChanged(nIndex);
  return 1;
}

int32_t CZKeyedAnimMap_Long::GetFirstValue() const {
  return GetKeyCount() > 0 ? KeyAt(0)->m_nValue : 0;
}

int32_t CZKeyedAnimMap_Long::GetLastValue() const {
  return GetKeyCount() > 0 ? KeyAt(GetKeyCount() - 1)->m_nValue : 0;
}

int32_t CZKeyedAnimMap_Long::GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode) {
  if (GetKeyCount() == 0) return 0;
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  if (i < 0) return GetFirstValue();
  const CZAnimKey_Long* pKey = KeyAt(i);
  // Must come before the read of key i + 1: a negative u means there is no segment to cross. Kinds
  // outside the interpolating range hold as well.
  if (u < 0.0f || nKind <= kZInterpHold || nKind > kZInterpLinear2) return pKey->m_nValue;
  const CZAnimKey_Long* pNext = KeyAt(i + 1);
  if (nKind != kZInterpBezier) {
    float w = ApplyEasing(u, nKind);
    float fStep = Difference(pNext->m_nValue, pKey->m_nValue) * w;
    // The step is truncated, not the sum, so the result leans toward the starting key. At weight
    // 0.5, 10 to 13 gives 10 + 1 = 11, while 13 to 10 gives 13 - 1 = 12.
    return Sum(pKey->m_nValue, TruncToLong(fStep));
  }
  // The cyclic handles apply only at the curve's outer ends; inner keys use their own.
  int32_t h1 = (nPreMode == kZExtrapCycle && i == 0) ? m_nCycleStartHandle : pKey->m_nOutHandle;
  int32_t h2 =
      (nPostMode == kZExtrapCycle && i + 1 == GetKeyCount() - 1) ? m_nCycleEndHandle : pNext->m_nInHandle;
  float b0, b1, b2, b3;
  ZCubicBernstein(u, b0, b1, b2, b3);
  double d = static_cast<double>(b0) * pKey->m_nValue + static_cast<double>(b1) * h1 +
             static_cast<double>(b2) * h2 + static_cast<double>(b3) * pNext->m_nValue;
  // Truncated once, after all four terms are summed. Values 0 and 3 with handles 0 and 3 at u =
  // 0.5 give 1.5, returned as 1.
  return TruncToLong(d);
}

void CZKeyedAnimMap_Long::UpdateKeyTangents(int nIndex) {
  if (!IsKeyIndexValid(nIndex)) return;
  CZAnimKey_Long* pKey = KeyAt(nIndex);
  int32_t nPrev = KeyAt(GetPrevKeyIndex(nIndex, kZNeighbourClamped))->m_nValue;
  int32_t nNext = KeyAt(GetNextKeyIndex(nIndex, kZNeighbourClamped))->m_nValue;
  // With neighbours 0 and 5 and tension 0.5, 2.5 becomes 2, so a key value of 4 gets handles 2 and
  // 6.
  int32_t d = TruncToLong(Difference(nNext, nPrev) * m_fTension);
  // Subtracts in double instead of passing -d to Sum, since negating the lowest 32-bit integer
  // would overflow.
  pKey->m_nInHandle = TruncToLong(static_cast<double>(pKey->m_nValue) - d);
  pKey->m_nOutHandle = Sum(pKey->m_nValue, d);
}

void CZKeyedAnimMap_Long::UpdateCycleStartTangent() {
  if (GetKeyCount() == 0) return;
  int32_t nPrev = KeyAt(GetPrevKeyIndex(0, kZNeighbourCyclic))->m_nValue;
  int32_t nNext = KeyAt(GetNextKeyIndex(0, kZNeighbourCyclic))->m_nValue;
  // This replaces the first key's out handle, with neighbours taken cyclically.
  m_nCycleStartHandle = Sum(KeyAt(0)->m_nValue, TruncToLong(Difference(nNext, nPrev) * m_fTension));
}

void CZKeyedAnimMap_Long::UpdateCycleEndTangent() {
  const int nLast = GetKeyCount() - 1;
  if (nLast < 0) return;
  int32_t nPrev = KeyAt(GetPrevKeyIndex(nLast, kZNeighbourCyclic))->m_nValue;
  int32_t nNext = KeyAt(GetNextKeyIndex(nLast, kZNeighbourCyclic))->m_nValue;
  // Previous minus next, the reverse of the start handle, because this serves as the last key's in
  // handle.
  m_nCycleEndHandle = Sum(KeyAt(nLast)->m_nValue, TruncToLong(Difference(nPrev, nNext) * m_fTension));
}
