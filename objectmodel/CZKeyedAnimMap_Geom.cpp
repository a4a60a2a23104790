/*
 * Drives a geometry's vertex positions from keyed point lists. ApplyAt locates the segment and
 * passes to ApplyKey for a held key or to Morph for a blend. Both size m_Scratch, fill it and hand
 * it to Write, which adds the geometry's current positions when relative and then sets them. The
 * two member lists are shared by all calls, so one sample must be written before the next is
 * prepared.
 */
#include "CZKeyedAnimMap_Geom.h"

#include "CZTypedValue.h"
#include "CZVector3.h"

CZKeyedAnimMap_Geom::~CZKeyedAnimMap_Geom() {
  // The lists hold pointers to vectors this map allocated or received, so the vectors must be
  // deleted along with the cells.
  m_Scratch.DeleteAllAndFree();
  m_Current.DeleteAllAndFree();
}

void CZKeyedAnimMap_Geom::Reset() {
  m_Scratch.DeleteAllAndFree();
  m_Current.DeleteAllAndFree();
  CZKeyedAnimMap::Reset();
}

uint32_t CZKeyedAnimMap_Geom::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueGeom;
  if (nParamID == kZParamKey) return kZValueEmpty;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

void CZKeyedAnimMap_Geom::GetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         CZVector3PtrArray& out) {
  if (nParamID != kZParamKeyValue) {
    GetParamGeom(nParamID, nSpace, out);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  // The list's previous cells are dropped, not deleted: the caller owns them.
  out.Free();
  const CZAnimKey_Geom* pKey = KeyAt(nIndex);
  // A key without points leaves the list empty, as the pointer is tested before each read.
  for (int32_t i = 0; pKey->m_pPoints && i < pKey->m_nNbPoints; ++i)
    out.Append(new CZVector3(pKey->m_pPoints[i]));
}

void CZKeyedAnimMap_Geom::SetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                         const CZVector3PtrArray& value) {
  if (nParamID != kZParamKeyValue) {
    SetParamGeom(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  CZAnimKey_Geom* pKey = KeyAt(nIndex);
  // Points are only overwritten in place, never resized: a key of 8 points ignores a list of 7
  // entirely. Null entries in a matching list keep the old point.
  if (!pKey->m_pPoints || value.GetCount() != pKey->m_nNbPoints) return;
  for (int32_t i = 0; i < pKey->m_nNbPoints; ++i)
    if (const CZVector3* p = value.GetAt(i)) pKey->m_pPoints[i] = *p;
}

void CZKeyedAnimMap_Geom::SizeScratch(int32_t n) {
  while (m_Scratch.GetCount() > n) {
    // The vector is deleted before its cell goes, or its pointer would be lost. Entries that stay
    // keep their old positions, so callers must overwrite all n.
    delete m_Scratch.GetAt(m_Scratch.GetCount() - 1);
    m_Scratch.RemoveAt(m_Scratch.GetCount() - 1);
  }
  while (m_Scratch.GetCount() < n) m_Scratch.Append(new CZVector3());
}

void CZKeyedAnimMap_Geom::Write(bool bRelative, CZEntity* pGeometry) {
  if (bRelative) {
    // A getter may drop the list's old cells without deleting them, as GetParamGeomAt does, so the
    // previous vectors are deleted first. Each relative write adds to what the geometry holds now,
    // so repeated calls accumulate.
    m_Current.DeleteAllAndFree();
    pGeometry->GetParamGeom(kZParamGeomVertexPositions, kZSpaceLocal, m_Current);
    // The lists can differ in length; only entries present in both are added.
    const int32_t n =
        m_Scratch.GetCount() < m_Current.GetCount() ? m_Scratch.GetCount() : m_Current.GetCount();
    for (int32_t i = 0; i < n; ++i)
      if (const CZVector3* p = m_Current.GetAt(i)) *m_Scratch.GetAt(i) += *p;
  }
  pGeometry->SetParamGeom(kZParamGeomVertexPositions, kZSpaceLocal, m_Scratch);
}

void CZKeyedAnimMap_Geom::ApplyKey(int nIndex, bool bRelative, CZEntity* pGeometry) {
  if (!pGeometry || !IsKeyIndexValid(nIndex)) return;
  const CZAnimKey_Geom* pKey = KeyAt(nIndex);
  if (!pKey->HoldsValue() || !pKey->m_pPoints) return;
  int32_t nVertices = pGeometry->GetParamElemCount(kZParamGeomVertexPosition);
  // Surplus points or vertices are left out: 10 points on 8 vertices use the first 8.
  int32_t n = pKey->m_nNbPoints < nVertices ? pKey->m_nNbPoints : nVertices;
  if (n <= 0) return;
  SizeScratch(n);
  for (int32_t i = 0; i < n; ++i) *m_Scratch.GetAt(i) = pKey->m_pPoints[i];
  Write(bRelative, pGeometry);
}

void CZKeyedAnimMap_Geom::Morph(int nIndex, float w, bool bRelative, CZEntity* pGeometry) {
  // Morph blends towards the following key, so the last key is not a valid start.
  if (!pGeometry || !IsKeyIndexValid(nIndex) || !IsKeyIndexValid(nIndex + 1)) return;
  const CZAnimKey_Geom* a = KeyAt(nIndex);
  const CZAnimKey_Geom* b = KeyAt(nIndex + 1);
  // A key without points of its own counts as 0, which brings n to 0 and leaves the geometry
  // untouched.
  int32_t na = a->HoldsValue() && a->m_pPoints ? a->m_nNbPoints : 0;
  int32_t nb = b->HoldsValue() && b->m_pPoints ? b->m_nNbPoints : 0;
  int32_t n = pGeometry->GetParamElemCount(kZParamGeomVertexPosition);
  if (na < n) n = na;
  if (nb < n) n = nb;
  if (n <= 0) return;
  SizeScratch(n);
  for (int32_t i = 0; i < n; ++i) {
    CZVector3& p = *m_Scratch.GetAt(i);
    // Weight 0 gives key a and weight 1 gives key b; a coordinate going from 4 to 8 at 0.25
    // becomes 5.
    for (int c = 0; c < 3; ++c) p[c] = a->m_pPoints[i][c] + w * (b->m_pPoints[i][c] - a->m_pPoints[i][c]);
  }
  Write(bRelative, pGeometry);
}

void CZKeyedAnimMap_Geom::ApplyFirst(bool bRelative, CZEntity* pGeometry) {
  if (GetKeyCount() > 0) ApplyKey(0, bRelative, pGeometry);
}

void CZKeyedAnimMap_Geom::ApplyLast(bool bRelative, CZEntity* pGeometry) {
  if (GetKeyCount() > 0) ApplyKey(GetKeyCount() - 1, bRelative, pGeometry);
}

void CZKeyedAnimMap_Geom::ApplyAt(float fTime, int nKind, int /*nPreMode*/, int /*nPostMode*/, bool bRelative,
                                  CZEntity* pGeometry) {
  if (GetKeyCount() == 0 || !pGeometry) return;
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  if (i < 0) {
    ApplyFirst(bRelative, pGeometry);
    return;
  }
  bool bMorphs = nKind == kZInterpLinear || nKind == kZInterpEased || nKind == kZInterpLinear2;
  // Other kinds, Bezier included, hold key i. A negative u holds it too, as there is no fraction
  // to morph by.
  if (u < 0.0f || !bMorphs) {
    ApplyKey(i, bRelative, pGeometry);
    return;
  }
  Morph(i, ApplyEasing(u, nKind), bRelative, pGeometry);
}
