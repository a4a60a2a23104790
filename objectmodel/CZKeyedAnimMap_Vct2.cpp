/*
 * Samples a track of 2-vector keys and keeps its Bezier handles up to date. Values and handles
 * exist twice: in the key objects, which edits and tangent updates work from, and in packed rows,
 * which GetValueAt reads between keys. A change to a key therefore has to reach its row too,
 * through SetKeyValue, PutRow or a full rebuild. The cycle handles have no row; they sit on the
 * map and replace the outer handles when the track repeats.
 */
#include "CZKeyedAnimMap_Vct2.h"

#include <algorithm>

#include "CZTypedValue.h"
#include "CZVector3.h"
#include "ZScalarHelpers.h"

namespace {
constexpr int kZDim = 2;
}  // namespace

uint32_t CZKeyedAnimMap_Vct2::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueVct2;
  if (nParamID == kZParamKey) return kZValueVct3;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

void CZKeyedAnimMap_Vct2::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID != kZParamKeyValue) {
    GetParamVct2(nParamID, nSpace, out);
    return;
  }
  if (IsKeyIndexValid(nIndex)) out = KeyAt(nIndex)->m_vValue;
}

void CZKeyedAnimMap_Vct2::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector2& value) {
  if (nParamID != kZParamKeyValue) {
    SetParamVct2(nParamID, nSpace, value);
    return;
  }
  SetKeyValue(nIndex, value);
}

void CZKeyedAnimMap_Vct2::GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) {
  if (nParamID != kZParamKey) {
    GetParamVct3(nParamID, nSpace, out);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  // The packed form is time first, then the components: a key at time 2 with value (5, 7) reads as
  // (2, 5, 7).
  out[0] = KeyAt(nIndex)->m_fTime;
  for (int c = 0; c < kZDim; ++c) out[c + 1] = KeyAt(nIndex)->m_vValue[c];
}

void CZKeyedAnimMap_Vct2::SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector3& value) {
  if (nParamID != kZParamKey) {
    SetParamVct3(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  CZVector2 v;
  for (int c = 0; c < kZDim; ++c) v[c] = value[c + 1];
  SetKeyValue(nIndex, v);
  SetKeyTime(nIndex, value[0], true);
}

void CZKeyedAnimMap_Vct2::GetKeyValue(int nIndex, CZVector2& out) const {
  if (IsKeyIndexValid(nIndex))
    out = KeyAt(nIndex)->m_vValue;
  else
    out.SetZero();
}

int CZKeyedAnimMap_Vct2::SetKeyValue(int nIndex, const CZVector2& value) {
  if (!IsKeyIndexValid(nIndex)) return 0;
  KeyAt(nIndex)->m_vValue = value;
  // Sampling reads the row, not the key, so without this copy GetValueAt would go on returning the
  // old value. Both copies are written before the change is announced.
  Values()[nIndex] = value;
  OnKeyValueChanged(nIndex);
  return 1;
}

void CZKeyedAnimMap_Vct2::GetFirstValue(CZVector2& out) const {
  if (GetKeyCount() > 0)
    out = KeyAt(0)->m_vValue;
  else
    out.SetZero();
}

void CZKeyedAnimMap_Vct2::GetLastValue(CZVector2& out) const {
  if (GetKeyCount() > 0)
    out = KeyAt(GetKeyCount() - 1)->m_vValue;
  else
    out.SetZero();
}

void CZKeyedAnimMap_Vct2::GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZVector2& out) {
  // This tests the sampled count, the one that belongs to the rows read below, rather than the key
  // count.
  if (GetSampledKeyCount() == 0) {
    out.SetZero();
    return;
  }
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  if (i < 0) {
    GetFirstValue(out);
    return;
  }
  const CZVector2* pValue = Values() + i;
  // An unknown kind holds the value like kZInterpHold. The return comes before pValue[1] is used,
  // so the last row can be held without reading past it.
  if (u < 0.0f || nKind <= kZInterpHold || nKind > kZInterpLinear2) {
    out = pValue[0];
    return;
  }
  const CZVector2& a = pValue[0];
  const CZVector2& b = pValue[1];
  if (nKind != kZInterpBezier) {
    float w = ApplyEasing(u, nKind);
    // From a = 2 to b = 6 with an eased weight of 0.25 this gives 3.
    for (int c = 0; c < kZDim; ++c) out[c] = a[c] + w * (b[c] - a[c]);
    return;
  }
  const CZVector2& h1 =
      (nPreMode == kZExtrapCycle && i == 0) ? m_vCycleStartHandle : Handles()[i].m_vOutHandle;
  const CZVector2& h2 = (nPostMode == kZExtrapCycle && i + 1 == GetSampledKeyCount() - 1)
                            ? m_vCycleEndHandle
                            : Handles()[i + 1].m_vInHandle;
  float b0, b1, b2, b3;
  ZCubicBernstein(u, b0, b1, b2, b3);
  // The curve meets a at u = 0 and b at u = 1, and the handles only pull it. At u = 0.5 the
  // weights are 1/8, 3/8, 3/8 and 1/8, so 0, 2, 6, 8 give 4.
  for (int c = 0; c < kZDim; ++c) out[c] = b0 * a[c] + b1 * h1[c] + b2 * h2[c] + b3 * b[c];
}

void CZKeyedAnimMap_Vct2::UpdateKeyTangents(int nIndex) {
  if (!IsKeyIndexValid(nIndex)) return;
  CZAnimKey_Vct2* pKey = KeyAt(nIndex);
  const CZVector2& p = KeyAt(GetPrevKeyIndex(nIndex, kZNeighbourClamped))->m_vValue;
  const CZVector2& n = KeyAt(GetNextKeyIndex(nIndex, kZNeighbourClamped))->m_vValue;
  for (int c = 0; c < kZDim; ++c) {
    // Both handles lie on one line through the key, so the curve passes it without a corner. With
    // neighbours 0 and 6, value 4 and tension 0.25, d is 1.5 and the handles are 2.5 and 5.5.
    float d = (n[c] - p[c]) * m_fTension;
    pKey->m_vInHandle[c] = pKey->m_vValue[c] - d;
    pKey->m_vOutHandle[c] = pKey->m_vValue[c] + d;
  }
  PutRow(nIndex, pKey);
}

void CZKeyedAnimMap_Vct2::UpdateCycleStartTangent() {
  if (GetKeyCount() == 0) return;
  const CZVector2& p = KeyAt(GetPrevKeyIndex(0, kZNeighbourCyclic))->m_vValue;
  const CZVector2& n = KeyAt(GetNextKeyIndex(0, kZNeighbourCyclic))->m_vValue;
  // Only the outgoing side is needed, since the handle is used solely as h1 of segment 0.
  for (int c = 0; c < kZDim; ++c) m_vCycleStartHandle[c] = KeyAt(0)->m_vValue[c] + (n[c] - p[c]) * m_fTension;
}

void CZKeyedAnimMap_Vct2::UpdateCycleEndTangent() {
  const int nLast = GetKeyCount() - 1;
  if (nLast < 0) return;
  const CZVector2& p = KeyAt(GetPrevKeyIndex(nLast, kZNeighbourCyclic))->m_vValue;
  const CZVector2& n = KeyAt(GetNextKeyIndex(nLast, kZNeighbourCyclic))->m_vValue;
  // The difference is reversed because this is an incoming handle: value 10 with neighbours 8 and
  // 2 at tension 0.5 gives 13.
  for (int c = 0; c < kZDim; ++c)
    m_vCycleEndHandle[c] = KeyAt(nLast)->m_vValue[c] + (p[c] - n[c]) * m_fTension;
}

void CZKeyedAnimMap_Vct2::OnKeyRowAppended() {
  // The new key must already be counted; with no keys the index would be -1.
  PutRow(GetKeyCount() - 1, KeyAt(GetKeyCount() - 1));
}

void CZKeyedAnimMap_Vct2::RebuildKeyRows() {
  const int n = GetKeyCount();
  for (int i = 0; i < n; ++i) PutRow(i, KeyAt(i));
}
