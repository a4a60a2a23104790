/*
 * Treats the members of a composite object as one geometry. A table holds the index of the last
 * vertex of each part, counted across all parts, and is edited as parts come, go or change size,
 * or refilled from the members. Face totals and bounding volumes are not kept up to date this way:
 * each request walks the owner's members again. Without a composite owner the totals are zero and
 * the volumes empty.
 */
#include "CZCompositeGeom.h"

#include <cmath>

#include "CZCompositeObject.h"
#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfoBase.h"
#include "CZMeshSurface.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "CZVector3.h"
#include "ZParentGeomOffsets.h"

namespace {

// Null until an accessor is set; until then shapes add nothing to the face totals and
// ZGetShapeGeometry returns null.
ZShapeGeometryFn g_pfnZShapeGeometry = nullptr;

// A geometry shared by several shapes is counted in the tables at its first
// owner only, so only that owner passes a change of its vertex count on:
// passing it through every owner would shift a table once per owner.
bool CountsGeometry(CZObject* pObject) {
  // Objects that are not shapes pass unconditionally; the first-owner test applies to shapes
  // alone.
  return !pObject->IsShape() || pObject->IsPrimaryGeometryOwner();
}

void GrowThroughFirstOwner(CZObject* pObject, int32_t n) {
  if (CountsGeometry(pObject)) CZObject::GrowParentGeomOffsets(pObject, n);
}

void ShiftThroughFirstOwner(CZObject* pObject, int32_t n) {
  if (CountsGeometry(pObject)) CZObject::ShiftParentGeomOffsets(pObject, n);
}

// Members that contribute volumes: composites, and unit objects whose
// visibility flag (parameter 30000002) is set.
bool TakesPart(CZObject* pMember) {
  if (!pMember) return false;
  if (pMember->IsComposite()) return true;
  return pMember->IsUnitObject() && pMember->HasFlag(kZObjFlagVisible);
}

// Kind 1 leaves out macro objects; kind 2 keeps only those that snap.
bool TakesPartOfKind(CZObject* pMember, int nKind) {
  if (!TakesPart(pMember)) return false;
  if (!pMember->HasFlag(kZObjFlagMacroInfo)) return true;
  if (nKind == 1) return false;
  if (nKind == 2) {
    const CZMacroObjectInfoBase* pInfo = pMember->GetMacroObjectInfo();
    // A macro object without info is left out too.
    return pInfo && (pInfo->GetInfoFlags() & kZMacroInfoObstacle) != 0;
  }
  // Kinds other than 1 and 2 treat macro objects like the rest.
  return true;
}

// Widens the target by the box's corners carried from the member's state into
// the reference state's space (a missing state is the identity).
void AccumulateBox(const CZBox3D* pBox, const CZKinematicStateBase* pFrom, CZBox3D& target,
                   const CZKinematicStateBase* pInto) {
  if (!pBox || pBox->IsEmpty()) return;
  CZVector3 corners[8];
  pBox->GetCorners(corners);
  // All eight corners are carried over, since after a rotation any of them can be the extreme one.
  // The result encloses the turned box but may be larger than its contents need.
  for (CZVector3& corner : corners) {
    CZVector3 world = corner;
    if (pFrom) pFrom->LocalToGlobalPoint(corner, world);
    CZVector3 local = world;
    if (pInto) pInto->GlobalToLocalPoint(world, local);
    target.AddPoint(local);
  }
}

// Adds up quads or triangles over the members. Nested composites answer through their own combined
// geometry, which calls back into this function, so the walk goes down the whole tree.
int32_t CountFaces(CZCompositeObject* pComposite, bool bQuads) {
  if (!pComposite) return 0;
  int64_t nTotal = 0;
  for (int i = 0; i < pComposite->GetMemberCount(); ++i) {
    CZObject* pMember = pComposite->GetMemberAt(i);
    if (!pMember) continue;
    if (CZCompositeObject* pSub = ZKindCast<CZCompositeObject>(pMember)) {
      const CZCompositeGeom* pGeom = ZKindCast<CZCompositeGeom>(pSub->GetCombinedGeometry());
      if (pGeom) nTotal += bQuads ? pGeom->CountMemberQuads() : pGeom->CountMemberTriangles();
    } else if (pMember->IsShape() && g_pfnZShapeGeometry) {
      CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(g_pfnZShapeGeometry(pMember));
      if (!pMesh) continue;
      // The count is read inside the access because a generated geometry can rebuild itself when
      // one begins.
      pMesh->BeginAccess(kZAccessReadFaces);
      nTotal += bQuads ? pMesh->GetQuadCount() : pMesh->GetTriangleCount();
      pMesh->EndAccess();
    }
    // Tested after each member, so the 64-bit sum cannot overflow and the total saturates instead
    // of wrapping.
    if (nTotal > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(nTotal);
}

}  // namespace

CZGeometry* ZGetShapeGeometry(CZObject* pShape) {
  return pShape && g_pfnZShapeGeometry ? g_pfnZShapeGeometry(pShape) : nullptr;
}

void ZSetShapeGeometryAccessor(ZShapeGeometryFn pfnAccessor) {
  g_pfnZShapeGeometry = pfnAccessor;
}

// The five sphere values are the centre, the radius and the squared radius.
CZCompositeGeom::CZCompositeGeom() : m_fBSphere{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, m_pOwner(nullptr) {
  m_BBox.SetEmpty();
  // Vertex-count changes of member geometries reach the tables only once a
  // combined geometry exists to hold one.
  ZSetParentGeomOffsetHandlers(&GrowThroughFirstOwner, &ShiftThroughFirstOwner);
}

CZCompositeGeom::~CZCompositeGeom() {}

// Parameters.

uint32_t CZCompositeGeom::GetParamType(int32_t nParamID) {
  if (nParamID >= kZParamCompositeVertexCount && nParamID <= kZParamCompositeQuadCount) return kZValueLong;
  return CZCompositeGeomBase::GetParamType(nParamID);
}

// The three counts are derived and so read-only. Other ids except kZParamAll are reported writable
// without asking the base class.
bool CZCompositeGeom::IsParamWritable(int32_t nParamID) {
  if (nParamID >= kZParamCompositeVertexCount && nParamID <= kZParamCompositeQuadCount) return false;
  return nParamID != kZParamAll;
}

int32_t CZCompositeGeom::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamCompositeVertexCount:
      return GetTotalVertexCount();
    case kZParamCompositeTriangleCount:
      return CountMemberTriangles();
    case kZParamCompositeQuadCount:
      return CountMemberQuads();
    default:
      return CZCompositeGeomBase::GetParamLong(nParamID, nSpace);
  }
}

// A set of a derived count is dropped silently.
void CZCompositeGeom::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID >= kZParamCompositeVertexCount && nParamID <= kZParamCompositeQuadCount) return;
  CZCompositeGeomBase::SetParamLong(nParamID, nSpace, nValue);
}

// Owner.

void CZCompositeGeom::SetOwnerObject(CZObject* pObject) {
  if (pObject) {
    // An object that is not a composite is still added as an owner, but m_pOwner becomes null and
    // the member walks find nothing.
    m_pOwner = ZKindCast<CZCompositeObject>(pObject);
    AddOwner(pObject);
  } else {
    m_pOwner = nullptr;
    RemoveOwnerAt(0);
  }
}

// The table.

int32_t CZCompositeGeom::GetTotalVertexCount() const {
  // Entries are last indices, so the total is the last entry plus one: parts of 4, 0 and 3
  // vertices are stored as 3, 3, 6 and total 7.
  int n = m_EndIndices.GetCount();
  return n > 0 ? m_EndIndices.GetAt(n - 1) + 1 : 0;
}

// Minus one answers a bad index, but is also the genuine entry of an empty first part.
int32_t CZCompositeGeom::GetEndIndexAt(int nIndex) const {
  return nIndex >= 0 && nIndex < m_EndIndices.GetCount() ? m_EndIndices.GetAt(nIndex) : -1;
}

void CZCompositeGeom::SetEndIndexAt(int nIndex, int32_t nEndIndex) {
  if (nIndex >= 0 && nIndex < m_EndIndices.GetCount()) m_EndIndices.SetAt(nIndex, nEndIndex);
}

void CZCompositeGeom::RebuildEndIndices() {
  if (!m_pOwner) return;
  // Starting at -1 makes a first part of 4 vertices end at 3.
  int32_t nRunning = -1;
  for (int i = 0; i < m_pOwner->GetMemberCount(); ++i) {
    CZObject* pMember = m_pOwner->GetMemberAt(i);
    // A nested composite refreshes its own table first, before its vertex count is taken on the
    // next line.
    if (CZCompositeObject* pSub = ZKindCast<CZCompositeObject>(pMember)) pSub->UpdateGeometryOffsets();
    nRunning += CZCompositeObject::GetMemberVertexCount(pMember);
    if (i < m_EndIndices.GetCount()) {
      m_EndIndices.SetAt(i, nRunning);
    } else {
      m_EndIndices.Append(nRunning);
    }
  }
}

// The new part comes last, so no other entry moves.
void CZCompositeGeom::AppendPart(int32_t n) {
  int nCount = m_EndIndices.GetCount();
  m_EndIndices.Append((nCount > 0 ? m_EndIndices.GetAt(nCount - 1) : -1) + n);
}

void CZCompositeGeom::InsertPart(int32_t n, int nAt) {
  int nCount = m_EndIndices.GetCount();
  // A negative position means the front, one past the end means appending.
  int i = nAt < 0 ? 0 : (nAt < nCount ? nAt : nCount);
  // A part per member, added one by one as the members are: the table doubles when full.
  if (nCount >= m_EndIndices.GetCapacity()) m_EndIndices.Reserve(nCount > 4 ? nCount : 4);
  // The part goes in empty, with its predecessor's end, and the shift then gives it its size and
  // moves the later ones. Inserting 2 vertices at position 1 of 3, 6 gives 3, 3, 6 and then 3, 5,
  // 8.
  m_EndIndices.Insert(i, i > 0 ? m_EndIndices.GetAt(i - 1) : -1);
  if (n > 0) ShiftOffsetsUp(i, n);
}

void CZCompositeGeom::RemovePartAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_EndIndices.GetCount()) return;
  // The size is the distance to the previous end. Removing part 1 from 3, 5, 8 gives size 2; the
  // later entry drops to 6 and the table ends as 3, 6.
  int32_t nSize = m_EndIndices.GetAt(nIndex) - (nIndex > 0 ? m_EndIndices.GetAt(nIndex - 1) : -1);
  // Shifting before the removal keeps nIndex + 1 pointing at the following part. For the last part
  // the loop has nothing to do.
  ShiftOffsetsDown(nIndex + 1, nSize);
  m_EndIndices.RemoveAt(nIndex);
}

void CZCompositeGeom::ShiftOffsetsUp(int nFirst, int32_t n) {
  for (int i = nFirst < 0 ? 0 : nFirst; i < m_EndIndices.GetCount(); ++i)
    m_EndIndices.SetAt(i, m_EndIndices.GetAt(i) + n);
}

void CZCompositeGeom::ShiftOffsetsDown(int nFirst, int32_t n) {
  for (int i = nFirst < 0 ? 0 : nFirst; i < m_EndIndices.GetCount(); ++i)
    m_EndIndices.SetAt(i, m_EndIndices.GetAt(i) - n);
}

// Totals.

int32_t CZCompositeGeom::CountMemberTriangles() const {
  return CountFaces(m_pOwner, false);
}

int32_t CZCompositeGeom::CountMemberQuads() const {
  return CountFaces(m_pOwner, true);
}

// Bounding volumes.

const CZBox3D* CZCompositeGeom::ComputeBoundingBox() {
  m_BBox.SetEmpty();
  if (!m_pOwner) return &m_BBox;
  const CZKinematicStateBase* pInto = m_pOwner->GetKinematicState();
  for (int i = 0; i < m_pOwner->GetMemberCount(); ++i) {
    CZObject* pMember = m_pOwner->GetMemberAt(i);
    if (TakesPart(pMember)) AccumulateBox(pMember->GetBBox(), pMember->GetKinematicState(), m_BBox, pInto);
  }
  return &m_BBox;
}

// Writes to the caller's box and leaves the stored one untouched.
void CZCompositeGeom::ComputeBoundingBoxOfKind(int nKind, CZBox3D& out) {
  out.SetEmpty();
  if (!m_pOwner) return;
  const CZKinematicStateBase* pInto = m_pOwner->GetKinematicState();
  for (int i = 0; i < m_pOwner->GetMemberCount(); ++i) {
    CZObject* pMember = m_pOwner->GetMemberAt(i);
    if (!TakesPartOfKind(pMember, nKind)) continue;
    CZBox3D box;
    pMember->GetBBoxOfKind(nKind, box);
    AccumulateBox(&box, pMember->GetKinematicState(), out, pInto);
  }
}

// The first pass averages the members' sphere centres, the second finds the radius that reaches
// round each sphere. Spheres of radius 1 at x = 0 and 2 at x = 10 give centre 5 and reaches 6 and
// 7, so the radius is 7. The result encloses them but need not be the smallest such sphere.
// Centres are used as the members give them, without the change of space made for boxes.
const float* CZCompositeGeom::ComputeBoundingSphere() {
  CZVector3 centre;
  int nSpheres = 0;
  int nMembers = m_pOwner ? m_pOwner->GetMemberCount() : 0;
  for (int pass = 0; pass < 2 && nMembers > 0; ++pass) {
    float fRadius = 0.0f;
    for (int i = 0; i < nMembers; ++i) {
      CZObject* pMember = m_pOwner->GetMemberAt(i);
      if (!TakesPart(pMember)) continue;
      const float* pSphere = pMember->GetBSphere();
      // The negated test skips a NaN radius as well as zero and negative ones. Both passes must
      // apply the same filter, or the centre and radius would describe different sets.
      if (!pSphere || !(pSphere[3] > 0.0f)) continue;
      CZVector3 c(pSphere[0], pSphere[1], pSphere[2]);
      if (pass == 0) {
        centre = centre + c;
        ++nSpheres;
      } else {
        CZVector3 d(c.m_fXYZ[0] - centre.m_fXYZ[0], c.m_fXYZ[1] - centre.m_fXYZ[1],
                    c.m_fXYZ[2] - centre.m_fXYZ[2]);
        float fReach = d.Length() + pSphere[3];
        if (fReach > fRadius) fRadius = fReach;
      }
    }
    if (pass == 0) {
      // Leaves before the division by zero; the branch after the loop then fills in the sphere.
      if (nSpheres == 0) break;
      float fInv = 1.0f / static_cast<float>(nSpheres);
      centre.Set(centre.m_fXYZ[0] * fInv, centre.m_fXYZ[1] * fInv, centre.m_fXYZ[2] * fInv);
    } else {
      m_fBSphere[3] = fRadius;
    }
  }
  // With no usable sphere the result is a point of radius zero at the owner's position, or at the
  // origin when there is no owner or state.
  if (nSpheres == 0) {
    const CZKinematicStateBase* pState = m_pOwner ? m_pOwner->GetKinematicState() : nullptr;
    if (pState) {
      centre = pState->GetPosition();
    } else {
      centre.SetZero();
    }
    m_fBSphere[3] = 0.0f;
  }
  m_fBSphere[0] = centre.m_fXYZ[0];
  m_fBSphere[1] = centre.m_fXYZ[1];
  m_fBSphere[2] = centre.m_fXYZ[2];
  // Derived last, after either path has settled the radius.
  m_fBSphere[4] = m_fBSphere[3] * m_fBSphere[3];
  return m_fBSphere;
}
