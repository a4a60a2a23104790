/*
 * Samples a track of rotation keys and prepares the control rotations its curves need. GetValueAt
 * finds the segment for a time, then holds, eases between two keys or runs a spherical quadrangle
 * through them. That curve reads stored handles, so UpdateKeyTangents and the two cycle updates
 * must have run since the last change to a key or the tension. The indexed parameter accessors
 * handle one per-key id each and pass other ids to the accessors without an index.
 */
#include "CZKeyedAnimMap_Ori.h"

#include "CZTypedValue.h"
#include "CZVector4.h"

namespace {
const CZOri kZIdentityOri;

float DistanceSquared(const CZQuat& a, const CZQuat& b) {
  float w = a.m_fW - b.m_fW, x = a.m_fX - b.m_fX, y = a.m_fY - b.m_fY, z = a.m_fZ - b.m_fZ;
  return w * w + x * x + y * y + z * z;
}

float SumSquared(const CZQuat& a, const CZQuat& b) {
  float w = a.m_fW + b.m_fW, x = a.m_fX + b.m_fX, y = a.m_fY + b.m_fY, z = a.m_fZ + b.m_fZ;
  return w * w + x * x + y * y + z * z;
}

// The neighbour on q's side of the quaternion sphere.
CZQuat SameHemisphere(const CZQuat& q, const CZQuat& r) {
  // q and -q are the same rotation, so the sign nearer q is used, which keeps the logarithms on
  // the short way round. For q = (1, 0, 0, 0) and r = (-1, 0, 0, 0) the squares are 4 and 0, so r
  // is negated; a tie keeps r.
  if (DistanceSquared(q, r) > SumSquared(q, r)) return CZQuat(-r.m_fW, -r.m_fX, -r.m_fY, -r.m_fZ);
  return r;
}
}  // namespace

const CZOri& CZKeyedAnimMap_Ori::OriAt(int i) const {
  // There is no range check here, so callers must validate i first.
  const CZOri* pOri = KeyAt(i)->m_pOri;
  return pOri ? *pOri : kZIdentityOri;
}

uint32_t CZKeyedAnimMap_Ori::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueOri;
  if (nParamID == kZParamKey) return kZValueVct4;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

void CZKeyedAnimMap_Ori::GetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZOri& out) {
  if (nParamID != kZParamKeyValue) {
    GetParamOri(nParamID, nSpace, out);
    return;
  }
  // A bad index leaves out untouched, unlike GetKeyOri, which writes the identity.
  if (IsKeyIndexValid(nIndex)) out.Assign(OriAt(nIndex));
}

void CZKeyedAnimMap_Ori::SetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZOri& value) {
  if (nParamID != kZParamKeyValue) {
    SetParamOri(nParamID, nSpace, value);
    return;
  }
  SetKeyOri(nIndex, value);
}

void CZKeyedAnimMap_Ori::GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) {
  if (nParamID != kZParamKey) {
    GetParamVct4(nParamID, nSpace, out);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  const CZVector3& e = OriAt(nIndex).GetEulerAngles();
  out.Set(KeyAt(nIndex)->m_fTime, e[0], e[1], e[2]);
}

void CZKeyedAnimMap_Ori::SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                        const CZVector4& value) {
  if (nParamID != kZParamKey) {
    SetParamVct4(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  CZOri ori;
  ori.SetEuler(value[1], value[2], value[3]);
  SetKeyOri(nIndex, ori);
  SetKeyTime(nIndex, value[0], true);
}

void CZKeyedAnimMap_Ori::GetKeyOri(int nIndex, CZOri& out) const {
  if (IsKeyIndexValid(nIndex))
    out.Assign(OriAt(nIndex));
  else
    out.SetIdentity();
}

int CZKeyedAnimMap_Ori::SetKeyOri(int nIndex, const CZOri& value) {
  if (!IsKeyIndexValid(nIndex) || !KeyAt(nIndex)->HoldsValue()) return 0;
  CZAnimKey_Ori* pKey = KeyAt(nIndex);
  // A key without a rotation reads as the identity until its first write allocates one here.
  if (!pKey->m_pOri) pKey->m_pOri = new CZOri();
  pKey->m_pOri->Assign(value);
  OnKeyValueChanged(nIndex);
  return 1;
}

void CZKeyedAnimMap_Ori::GetFirstValue(CZOri& out) const {
  if (GetKeyCount() > 0)
    out.Assign(OriAt(0));
  else
    out.SetIdentity();
}

void CZKeyedAnimMap_Ori::GetLastValue(CZOri& out) const {
  if (GetKeyCount() > 0)
    out.Assign(OriAt(GetKeyCount() - 1));
  else
    out.SetIdentity();
}

void CZKeyedAnimMap_Ori::GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZOri& out) {
  if (GetKeyCount() == 0) {
    out.SetIdentity();
    return;
  }
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  if (i < 0) {
    GetFirstValue(out);
    return;
  }
  // Holding returns before key i + 1 is read, so a negative u needs no following key.
  if (u < 0.0f || nKind <= kZInterpHold || nKind > kZInterpLinear2) {
    out.Assign(OriAt(i));
    return;
  }
  if (nKind != kZInterpBezier) {
    out.SetInterpolatedTurns(OriAt(i), OriAt(i + 1), ApplyEasing(u, nKind));
    return;
  }
  // Cycling swaps in the wrap-around handles at the outer segments. With 4 keys, segment i = 2
  // ends at key 3, the last, so h2 is the cycle end handle; with 2 keys the single segment can
  // take both.
  const CZQuat& h1 = (nPreMode == kZExtrapCycle && i == 0) ? m_qCycleStartHandle : KeyAt(i)->m_qHandle;
  const CZQuat& h2 = (nPostMode == kZExtrapCycle && i + 1 == GetKeyCount() - 1) ? m_qCycleEndHandle
                                                                                : KeyAt(i + 1)->m_qHandle;
  CZQuat q;
  q.SetSquad(OriAt(i).GetQuat(), h1, h2, OriAt(i + 1).GetQuat(), u);
  out.SetQuat(q);
}

void CZKeyedAnimMap_Ori::ComputeControlRotation(const CZQuat& qPrev, const CZQuat& q, const CZQuat& qNext,
                                                float fTension, CZQuat& out) {
  CZQuat p = SameHemisphere(q, qPrev);
  CZQuat n = SameHemisphere(q, qNext);
  CZQuat qInv;
  // The conjugate is the inverse only for a unit quaternion, so q must be normalised.
  qInv.SetConjugate(q);
  CZQuat toNext = qInv, toPrev = qInv;
  toNext.Multiply(n);
  toPrev.Multiply(p);
  CZQuat a, b;
  a.SetLog(toNext);
  b.SetLog(toPrev);
  // Evenly spaced neighbours cancel and leave q itself. With the next key 20 degrees ahead and the
  // previous 10 behind on one axis, the sum is 10 and the control rotation lies 2.5 degrees behind
  // q at tension 1.
  CZQuat c((a.m_fW + b.m_fW) * -0.25f, (a.m_fX + b.m_fX) * -0.25f, (a.m_fY + b.m_fY) * -0.25f,
           (a.m_fZ + b.m_fZ) * -0.25f);
  CZQuat d, e;
  d.SetExp(c);
  e.SetPower(d, fTension);
  out.SetProduct(q, e);
}

// The handle depends on the key, both neighbours and m_fTension, so it goes stale when one of them
// changes.
void CZKeyedAnimMap_Ori::UpdateKeyTangents(int nIndex) {
  if (!IsKeyIndexValid(nIndex)) return;
  ComputeControlRotation(
      OriAt(GetPrevKeyIndex(nIndex, kZNeighbourClamped)).GetQuat(), OriAt(nIndex).GetQuat(),
      OriAt(GetNextKeyIndex(nIndex, kZNeighbourClamped)).GetQuat(), m_fTension, KeyAt(nIndex)->m_qHandle);
}

// The wrap-around handle is stored on the map, leaving key 0's own handle intact for sampling
// without a cycle.
void CZKeyedAnimMap_Ori::UpdateCycleStartTangent() {
  if (GetKeyCount() == 0) return;
  ComputeControlRotation(OriAt(GetPrevKeyIndex(0, kZNeighbourCyclic)).GetQuat(), OriAt(0).GetQuat(),
                         OriAt(GetNextKeyIndex(0, kZNeighbourCyclic)).GetQuat(), m_fTension,
                         m_qCycleStartHandle);
}

void CZKeyedAnimMap_Ori::UpdateCycleEndTangent() {
  const int nLast = GetKeyCount() - 1;
  if (nLast < 0) return;
  ComputeControlRotation(OriAt(GetPrevKeyIndex(nLast, kZNeighbourCyclic)).GetQuat(), OriAt(nLast).GetQuat(),
                         OriAt(GetNextKeyIndex(nLast, kZNeighbourCyclic)).GetQuat(), m_fTension,
                         m_qCycleEndHandle);
}
