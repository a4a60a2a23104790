/*
 * Evaluates a 3-vector track at a given time and maintains the handles that shape its curves. Key
 * objects are the source: the setters and tangent updates write them and then copy the result into
 * contiguous rows. GetValueAt locates a segment and blends neighbouring rows, going back to the
 * key objects just for a time that has no segment. Whoever changes a key's value or handles must
 * refresh its row as well, or samples and key queries will disagree.
 */
#include "CZKeyedAnimMap_Vct3.h"

#include <algorithm>

#include "CZTypedValue.h"
#include "CZVector4.h"
#include "ZScalarHelpers.h"

namespace {
constexpr int kZDim = 3;
}  // namespace

uint32_t CZKeyedAnimMap_Vct3::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueVct3;
  if (nParamID == kZParamKey) return kZValueVct4;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

void CZKeyedAnimMap_Vct3::GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) {
  if (nParamID != kZParamKeyValue) {
    GetParamVct3(nParamID, nSpace, out);
    return;
  }
  // With a bad index the caller's out keeps its old contents; GetKeyValue zeroes it instead.
  if (IsKeyIndexValid(nIndex)) out = KeyAt(nIndex)->m_vValue;
}

void CZKeyedAnimMap_Vct3::SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector3& value) {
  if (nParamID != kZParamKeyValue) {
    SetParamVct3(nParamID, nSpace, value);
    return;
  }
  SetKeyValue(nIndex, value);
}

void CZKeyedAnimMap_Vct3::GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) {
  if (nParamID != kZParamKey) {
    GetParamVct4(nParamID, nSpace, out);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  out[0] = KeyAt(nIndex)->m_fTime;
  for (int c = 0; c < kZDim; ++c) out[c + 1] = KeyAt(nIndex)->m_vValue[c];
}

void CZKeyedAnimMap_Vct3::SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector4& value) {
  if (nParamID != kZParamKey) {
    SetParamVct4(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  CZVector3 v;
  // Slot 0 carries the time, so components shift by one: (2, 5, 7, 9) stores value (5, 7, 9) at
  // time 2.
  for (int c = 0; c < kZDim; ++c) v[c] = value[c + 1];
  SetKeyValue(nIndex, v);
  SetKeyTime(nIndex, value[0], true);
}

void CZKeyedAnimMap_Vct3::GetKeyValue(int nIndex, CZVector3& out) const {
  if (IsKeyIndexValid(nIndex))
    out = KeyAt(nIndex)->m_vValue;
  else
    out.SetZero();
}

int CZKeyedAnimMap_Vct3::SetKeyValue(int nIndex, const CZVector3& value) {
  // A key that does not hold its own value is refused as well as a bad index, and then neither the
  // key nor the row changes.
  if (!IsKeyIndexValid(nIndex) || !KeyAt(nIndex)->HoldsValue()) return 0;
  KeyAt(nIndex)->m_vValue = value;
  Values()[nIndex] = value;
  OnKeyValueChanged(nIndex);
  return 1;
}

void CZKeyedAnimMap_Vct3::GetFirstValue(CZVector3& out) const {
  if (GetKeyCount() > 0)
    out = KeyAt(0)->m_vValue;
  else
    out.SetZero();
}

void CZKeyedAnimMap_Vct3::GetLastValue(CZVector3& out) const {
  if (GetKeyCount() > 0)
    out = KeyAt(GetKeyCount() - 1)->m_vValue;
  else
    out.SetZero();
}

void CZKeyedAnimMap_Vct3::GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZVector3& out) {
  if (GetSampledKeyCount() == 0) {
    out.SetZero();
    return;
  }
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  // No segment was found, so the first key's value stands in and u is not used.
  if (i < 0) {
    GetFirstValue(out);
    return;
  }
  const CZVector3* pValue = Values() + i;
  // Testing u first matters: a negative u must not reach the easing or the Bezier weights, and row
  // i + 1 need not exist then.
  if (u < 0.0f || nKind <= kZInterpHold || nKind > kZInterpLinear2) {
    out = pValue[0];
    return;
  }
  const CZVector3& a = pValue[0];
  const CZVector3& b = pValue[1];
  if (nKind != kZInterpBezier) {
    float w = ApplyEasing(u, nKind);
    // Components share one weight, so the path between two keys is a straight line and easing
    // changes only the speed along it.
    for (int c = 0; c < kZDim; ++c) out[c] = a[c] + w * (b[c] - a[c]);
    return;
  }
  // The cycle handles apply at the track's ends alone. With 5 keys, h1 is replaced for i = 0 and
  // h2 for i = 3; the segments between use the handles in their rows.
  const CZVector3& h1 =
      (nPreMode == kZExtrapCycle && i == 0) ? m_vCycleStartHandle : Handles()[i].m_vOutHandle;
  const CZVector3& h2 = (nPostMode == kZExtrapCycle && i + 1 == GetSampledKeyCount() - 1)
                            ? m_vCycleEndHandle
                            : Handles()[i + 1].m_vInHandle;
  float b0, b1, b2, b3;
  ZCubicBernstein(u, b0, b1, b2, b3);
  for (int c = 0; c < kZDim; ++c) out[c] = b0 * a[c] + b1 * h1[c] + b2 * h2[c] + b3 * b[c];
}

void CZKeyedAnimMap_Vct3::UpdateKeyTangents(int nIndex) {
  if (!IsKeyIndexValid(nIndex)) return;
  CZAnimKey_Vct3* pKey = KeyAt(nIndex);
  const CZVector3& p = KeyAt(GetPrevKeyIndex(nIndex, kZNeighbourClamped))->m_vValue;
  const CZVector3& n = KeyAt(GetNextKeyIndex(nIndex, kZNeighbourClamped))->m_vValue;
  for (int c = 0; c < kZDim; ++c) {
    // The offset follows the line between the neighbours, not the key's own value. Neighbours 2
    // and 10 at tension 0.5 give d = 4, so a key at 5 gets handles 1 and 9; equal neighbours give
    // flat handles on the key.
    float d = (n[c] - p[c]) * m_fTension;
    pKey->m_vInHandle[c] = pKey->m_vValue[c] - d;
    pKey->m_vOutHandle[c] = pKey->m_vValue[c] + d;
  }
  // The handles were changed on the key object only, and Bezier sampling reads them from the row.
  PutRow(nIndex, pKey);
}

void CZKeyedAnimMap_Vct3::UpdateCycleStartTangent() {
  if (GetKeyCount() == 0) return;
  const CZVector3& p = KeyAt(GetPrevKeyIndex(0, kZNeighbourCyclic))->m_vValue;
  const CZVector3& n = KeyAt(GetNextKeyIndex(0, kZNeighbourCyclic))->m_vValue;
  // Cyclic neighbours let the slope at key 0 take account of the far end of the track.
  for (int c = 0; c < kZDim; ++c) m_vCycleStartHandle[c] = KeyAt(0)->m_vValue[c] + (n[c] - p[c]) * m_fTension;
}

void CZKeyedAnimMap_Vct3::UpdateCycleEndTangent() {
  const int nLast = GetKeyCount() - 1;
  if (nLast < 0) return;
  const CZVector3& p = KeyAt(GetPrevKeyIndex(nLast, kZNeighbourCyclic))->m_vValue;
  const CZVector3& n = KeyAt(GetNextKeyIndex(nLast, kZNeighbourCyclic))->m_vValue;
  // Same as value - (n - p) * tension, the incoming form used for ordinary keys, because the
  // handle shapes the arrival at the last key.
  for (int c = 0; c < kZDim; ++c)
    m_vCycleEndHandle[c] = KeyAt(nLast)->m_vValue[c] + (p[c] - n[c]) * m_fTension;
}

void CZKeyedAnimMap_Vct3::OnKeyRowAppended() {
  PutRow(GetKeyCount() - 1, KeyAt(GetKeyCount() - 1));
}

void CZKeyedAnimMap_Vct3::RebuildKeyRows() {
  const int n = GetKeyCount();
  // Copies the handles as the keys hold them and recomputes none, so stale tangents stay stale.
  for (int i = 0; i < n; ++i) PutRow(i, KeyAt(i));
}
