/*
 * Implements a group of objects that may itself be a member of other groups, and passes flags,
 * transparency, modes and vertex counts through that tree. An entry in the member list is matched
 * by an entry for this composite in the member's parent list, and both are changed together. When
 * a combined geometry is attached, its table of end indices follows the order of the members, and
 * a changed vertex count is carried up through the parents. Inserting and loading refuse cycles
 * and too deep nesting, which the recursive walks need in order to end.
 */
#include "CZCompositeObject.h"

#include "ZObjectDrawHooks.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "CZBox3D.h"
#include "CZCompositeGeomBase.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

// The member at nIndex's span in a table: its end index minus the previous one.
int32_t SpanAt(const CZCompositeGeomBase& geom, int nIndex) {
  // The -1 stands in for the entry before the first. End indices 9, 14, 14 give spans of 10, 5 and
  // 0.
  int32_t nPrevious = nIndex > 0 ? geom.GetEndIndexAt(nIndex - 1) : -1;
  return geom.GetEndIndexAt(nIndex) - nPrevious;
}

// The bit of the load phase mask that PropagateDeferredLoad sets or clears and GetParamBool reads
// back.
constexpr uint8_t kLoadPhase2Bit = 0x04;

// An object waiting for its visit, with its place in the chain; the starting object is at level 1.
struct SZLevel {
  const CZObject* m_pObject;
  int m_nLevel;
};

// The longest chain of composites from the object down through its members
// (upward through its parents), the object itself counted; a walk with its own
// stack that stops as soon as the chain passes nLimit.
int ChainLength(const CZObject* pObject, bool bUp, int nLimit) {
  int nLongest = 0;
  std::vector<SZLevel> stack;
  // An object that is not a composite adds no level, so the result for it is 0.
  if (ZKindCast<CZCompositeObject>(pObject)) stack.push_back({pObject, 1});
  // The result is exact only up to nLimit; beyond that it just tells that the limit was passed.
  // The stop also ends the walk if the links form a loop.
  while (!stack.empty() && nLongest <= nLimit) {
    SZLevel top = stack.back();
    stack.pop_back();
    if (top.m_nLevel > nLongest) nLongest = top.m_nLevel;
    if (bUp) {
      for (int i = 0; i < top.m_pObject->GetParentCount(); ++i)
        if (const CZCompositeObject* pParent = top.m_pObject->GetParentAt(i))
          stack.push_back({pParent, top.m_nLevel + 1});
    } else {
      // The cast holds because only composites are ever put on the stack, the starting object
      // included.
      const CZCompositeObject* pComposite = static_cast<const CZCompositeObject*>(top.m_pObject);
      for (int i = 0; i < pComposite->GetMemberCount(); ++i)
        if (const CZCompositeObject* pMember = ZKindCast<CZCompositeObject>(pComposite->GetMemberAt(i)))
          stack.push_back({pMember, top.m_nLevel + 1});
    }
  }
  return nLongest;
}

}  // namespace

bool CZCompositeObject::WouldNestTooDeep(const CZObject* pObject) const {
  // The levels above include this composite. If the limit were 10 and this count 4, an object
  // whose own chain is 6 long would fit and one of 7 would be refused.
  int nAbove = ChainLength(this, true, kMaxNestingDepth);
  // Exactly at the limit a plain object may still be added, since it brings no level of its own,
  // but a composite may not.
  if (nAbove >= kMaxNestingDepth)
    return ZKindCast<CZCompositeObject>(pObject) != nullptr || nAbove > kMaxNestingDepth;
  return ChainLength(pObject, false, kMaxNestingDepth - nAbove) > kMaxNestingDepth - nAbove;
}

CZCompositeObject::CZCompositeObject() : m_nGroupKind(kZGroupExclusive), m_pCombinedGeom(nullptr) {}

// The member list frees itself as a member; the members are not owned.
CZCompositeObject::~CZCompositeObject() {}

// An exclusive group always goes to the front of the parent list and a shared one to the back.
// InsertMember relies on this when it looks for the previous exclusive group at index 0 only.
void CZCompositeObject::RegisterAsParentOf(CZObject* pObject) {
  if (m_nGroupKind == kZGroupExclusive) {
    pObject->InsertParentAt(this, 0);
  } else {
    pObject->AddParent(this);
  }
}

void CZCompositeObject::UnregisterAsParentOf(CZObject* pObject) {
  pObject->RemoveParentAt(pObject->FindParent(this));
}

// Replaces what came from a group with the object's own value at depth 0, or with nothing when
// that value is 0. Used when a member leaves and when the group's own inherited value is cleared.
void CZCompositeObject::ReapplyOwnTransparency(CZObject* pObject) {
  float fOwn = pObject->GetTransparency();
  if (fOwn > 0.0f) {
    pObject->SetInheritedTransparency(fOwn, 0);
  } else {
    pObject->ClearInheritedTransparency();
  }
}

// Members.

void CZCompositeObject::ReserveOneMember() {
  if (m_Members.GetCount() >= m_Members.GetCapacity()) m_Members.Reserve(std::max(4, m_Members.GetCount()));
}

int CZCompositeObject::FindMember(const CZObject* pObject) const {
  // Each entry in the members has its entry among the member's parents. An
  // object naming this group once is held once: it is looked for from the end,
  // where deletion and unloading take members.
  int nNamed = 0;
  // Counting stops at 2, because from there on the exact number makes no difference.
  if (pObject)
    for (int i = 0; i < pObject->GetParentCount() && nNamed < 2; ++i)
      if (pObject->GetParentAt(i) == this) ++nNamed;
  // Null, an object that does not name this group and one that names it more than once are left to
  // the list's own search.
  if (nNamed != 1) return m_Members.Find(pObject);
  for (int i = m_Members.GetCount() - 1; i >= 0; --i)
    if (m_Members.GetAt(i) == pObject) return i;
  return -1;
}

int CZCompositeObject::AddMember(CZObject* pObject, int* pOutIndex) {
  int nResult = InsertMember(pObject, m_Members.GetCount());
  // The last index is right even when the object was already in this group. With 3 members, moving
  // the one at 0 removes it first and inserts it at 2, and the count is 3 again.
  if (pOutIndex && nResult == kZOk) *pOutIndex = m_Members.GetCount() - 1;
  return nResult;
}

// All refusals come before the first change, so a result of -1 leaves this group and the object's
// previous group as they were. A null object or the composite itself is refused, while an index
// out of range is moved to the nearest end.
int CZCompositeObject::InsertMember(CZObject* pObject, int nIndex) {
  if (!pObject || pObject == this) return -1;
  if (nIndex < 0) nIndex = 0;
  if (nIndex > m_Members.GetCount()) nIndex = m_Members.GetCount();
  // The depth first: it also bounds the cycle test's walk.
  if (WouldNestTooDeep(pObject)) return -1;
  // Adding a composite that already holds this one would close a loop, and recursive walks such as
  // PropagateMode and UpdateGeometryOffsets would not come back.
  if (CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pObject))
    if (pComposite->ContainsMember(this)) return -1;
  // A shared group holds a member once: a second entry would be counted in the
  // table only where its first entry is.
  if (m_nGroupKind != kZGroupExclusive && FindMember(pObject) >= 0) return -1;

  // An exclusive group takes the object from its previous exclusive group first.
  if (m_nGroupKind == kZGroupExclusive) {
    CZCompositeObject* pOld = pObject->GetParentAt(0);
    if (pOld && pOld->GetGroupKind() == kZGroupExclusive) {
      int nOld = pOld->FindMember(pObject);
      if (nOld >= 0) {
        pOld->RemoveMemberAt(nOld);
        // Taking the object out moved the later entries down by one: going from 1 to 3 within this
        // group, the target becomes 2.
        if (pOld == this && nOld < nIndex) --nIndex;
      } else {
        // The old group is named as parent but does not list the object, so only the parent entry
        // has to go.
        pObject->RemoveParentAt(0);
      }
    }
  }
  ReserveOneMember();
  m_Members.Insert(nIndex, pObject);
  // Each place here that changes the member list makes this call afterwards; a new one has to do
  // the same.
  ZBumpNamingEpoch();
  // The new entry takes the same index as in the member list, to keep the two in step. It must
  // come before the parents are updated, because they read this composite's new total.
  if (m_pCombinedGeom) m_pCombinedGeom->InsertPart(GetMemberVertexCount(pObject), nIndex);
  RegisterAsParentOf(pObject);
  // This composite's total may have risen, so each parent compares its entry for it with the new
  // value.
  for (int i = 0; i < GetParentCount(); ++i)
    if (CZCompositeObject* pParent = GetParentAt(i)) GrowMemberVertices(pParent, this);
  // A member joining late takes over the transparency the group has inherited, one level further
  // down.
  if (GetInheritedTransparency() > 0.0f)
    pObject->SetInheritedTransparency(GetInheritedTransparency(), GetInheritedDepth() + 1);
  return kZOk;
}

void CZCompositeObject::RemoveMemberAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_Members.GetCount()) return;
  // The pointer is fetched first, since the entry is gone after the removal and the member's side
  // still has to be undone.
  CZObject* pMember = m_Members.GetAt(nIndex);
  m_Members.RemoveAt(nIndex);
  ZBumpNamingEpoch();
  // The table may have fewer entries than the member list, hence the second test.
  if (m_pCombinedGeom && nIndex < m_pCombinedGeom->GetPartCount()) m_pCombinedGeom->RemovePartAt(nIndex);
  if (!pMember) return;
  UnregisterAsParentOf(pMember);
  // Comes after the table entry is removed, because the parents measure their loss against the
  // reduced total.
  for (int i = 0; i < GetParentCount(); ++i)
    if (CZCompositeObject* pParent = GetParentAt(i)) ShrinkMemberVertices(pParent, this);
  ReapplyOwnTransparency(pMember);
}

// Nested composites count as members themselves: two shapes and one composite holding three shapes
// give 3 + 3 = 6. The composite asked is not counted.
int CZCompositeObject::CountAllMembers() const {
  // Walked with a stack of its own; a member reached along two paths counts twice.
  int n = 0;
  std::vector<const CZCompositeObject*> stack{this};
  while (!stack.empty()) {
    const CZCompositeObject* pComposite = stack.back();
    stack.pop_back();
    n += pComposite->m_Members.GetCount();
    for (int i = 0; i < pComposite->m_Members.GetCount(); ++i)
      if (const CZCompositeObject* p = ZKindCast<CZCompositeObject>(pComposite->m_Members.GetAt(i)))
        stack.push_back(p);
  }
  return n;
}

// Searches all levels below, not just the direct members. The composite asked is not compared with
// pObject, which is why InsertMember tests for itself separately.
bool CZCompositeObject::ContainsMember(const CZObject* pObject) const {
  std::vector<const CZCompositeObject*> stack{this};
  while (!stack.empty()) {
    const CZCompositeObject* pComposite = stack.back();
    stack.pop_back();
    for (int i = 0; i < pComposite->m_Members.GetCount(); ++i) {
      const CZObject* pMember = pComposite->m_Members.GetAt(i);
      if (pMember == pObject) return true;
      if (const CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember)) stack.push_back(p);
    }
  }
  return false;
}

void CZCompositeObject::SetMemberFlag(uint8_t nBit, bool bValue) {
  std::vector<CZCompositeObject*> stack{this};
  while (!stack.empty()) {
    CZCompositeObject* pComposite = stack.back();
    stack.pop_back();
    // A composite gets the flag when it is taken from the stack and other members get it at once,
    // so groups and leaves end up with the same value.
    pComposite->SetFlag(nBit, bValue);
    for (int i = 0; i < pComposite->m_Members.GetCount(); ++i) {
      CZObject* pMember = pComposite->m_Members.GetAt(i);
      if (CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember)) {
        stack.push_back(p);
      } else if (pMember) {
        pMember->SetFlag(nBit, bValue);
      }
    }
  }
}

void CZCompositeObject::SetCastShadowsAll(bool bValue) {
  SetCastShadows(bValue);
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZObject* pMember = m_Members.GetAt(i);
    if (CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember)) {
      p->SetCastShadowsAll(bValue);
    } else if (pMember) {
      pMember->SetCastShadows(bValue);
    }
  }
}

// The table of end indices.

void CZCompositeObject::ReleaseShared(CZEntity* pShared) {
  // The pointer is dropped before the base class handles the release, so that nothing here goes on
  // using the geometry.
  if (pShared && pShared == m_pCombinedGeom) SetCombinedGeometry(nullptr);
  CZObject::ReleaseShared(pShared);
}

// The old geometry forgets its owner before the new one gets it, and null simply detaches. The
// table is not recalculated here. Passing the geometry already held changes nothing.
void CZCompositeObject::SetCombinedGeometry(CZCompositeGeomBase* pGeom) {
  if (pGeom == m_pCombinedGeom) return;
  if (m_pCombinedGeom) m_pCombinedGeom->SetOwnerObject(nullptr);
  m_pCombinedGeom = pGeom;
  if (pGeom) pGeom->SetOwnerObject(this);
}

int32_t CZCompositeObject::GetMemberVertexCount(CZObject* pMember) {
  if (!pMember) return 0;
  // Vertices shared by several shapes are counted once, at the primary owner; the other shapes
  // count as 0.
  if (pMember->IsShape()) return pMember->IsPrimaryGeometryOwner() ? pMember->GetGeometryVertexCount() : 0;
  // A nested composite counts with the total of its own table, so that table has to be up to date
  // first.
  if (CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember))
    return p->m_pCombinedGeom ? p->m_pCombinedGeom->GetTotalVertexCount() : 0;
  return 0;
}

// Compares the parent's entry with the member's present count and adds only the difference, so
// calling it again changes nothing. An entry of 10 for a member that now has 16 vertices moves the
// end indices from i on up by 6.
void CZCompositeObject::GrowMemberVertices(CZCompositeObject* pParent, CZObject* pMember) {
  if (!pParent || !pParent->m_pCombinedGeom) return;
  int i = pParent->FindMember(pMember);
  if (i < 0 || i >= pParent->m_pCombinedGeom->GetPartCount()) return;
  int32_t nGrowth = GetMemberVertexCount(pMember) - SpanAt(*pParent->m_pCombinedGeom, i);
  // Without growth the climb stops, as this parent's total stays the same for the levels above.
  if (nGrowth <= 0) return;
  pParent->m_pCombinedGeom->ShiftOffsetsUp(i, nGrowth);
  for (int j = 0; j < pParent->GetParentCount(); ++j) GrowMemberVertices(pParent->GetParentAt(j), pParent);
}

// The counterpart of GrowMemberVertices, which acts only on a loss; a member that has grown is
// left alone here.
void CZCompositeObject::ShrinkMemberVertices(CZCompositeObject* pParent, CZObject* pMember) {
  if (!pParent || !pParent->m_pCombinedGeom) return;
  int i = pParent->FindMember(pMember);
  if (i < 0 || i >= pParent->m_pCombinedGeom->GetPartCount()) return;
  int32_t nLoss = SpanAt(*pParent->m_pCombinedGeom, i) - GetMemberVertexCount(pMember);
  if (nLoss <= 0) return;
  pParent->m_pCombinedGeom->ShiftOffsetsDown(i, nLoss);
  for (int j = 0; j < pParent->GetParentCount(); ++j) ShrinkMemberVertices(pParent->GetParentAt(j), pParent);
}

// Takes n as given, without comparing it with the member's present count as ShrinkMemberVertices
// does. It must therefore run once for each loss; a second call would subtract again.
void CZCompositeObject::SubtractMemberVertices(CZObject* pMember, int32_t n) {
  if (!m_pCombinedGeom || !pMember) return;
  // Such a shape has a span of 0 in the table, so there is nothing to take away.
  if (pMember->IsShape() && !pMember->IsPrimaryGeometryOwner()) return;
  int i = FindMember(pMember);
  if (i < 0 || i >= m_pCombinedGeom->GetPartCount()) return;
  m_pCombinedGeom->ShiftOffsetsDown(i, n);
  // The same n is passed up, with this composite as the member that lost it. The climb ends at a
  // composite without a combined geometry.
  for (int j = 0; j < GetParentCount(); ++j)
    if (CZCompositeObject* pParent = GetParentAt(j)) pParent->SubtractMemberVertices(this, n);
}

// Adds n to the member's entry and to those of the levels above, again without a comparison, so it
// must run once for each gain.
void CZCompositeObject::AddMemberVertices(CZObject* pMember, int32_t n) {
  if (!m_pCombinedGeom || !pMember) return;
  if (pMember->IsShape() && !pMember->IsPrimaryGeometryOwner()) return;
  int i = FindMember(pMember);
  if (i < 0 || i >= m_pCombinedGeom->GetPartCount()) return;
  m_pCombinedGeom->ShiftOffsetsUp(i, n);
  for (int j = 0; j < GetParentCount(); ++j)
    if (CZCompositeObject* pParent = GetParentAt(j)) pParent->AddMemberVertices(this, n);
}

void CZCompositeObject::UpdateGeometryOffsets() {
  // Starting from -1 turns counts into last indices: members with 10, 5 and 0 vertices get 9, 14
  // and 14.
  int32_t nRunning = -1;
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZObject* pMember = m_Members.GetAt(i);
    // Nested tables are rebuilt first, because the count taken next reads their totals.
    if (CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember)) p->UpdateGeometryOffsets();
    nRunning += GetMemberVertexCount(pMember);
    // Only entries that exist are rewritten; none are added for members beyond the end of the
    // table.
    if (m_pCombinedGeom && i < m_pCombinedGeom->GetPartCount()) m_pCombinedGeom->SetEndIndexAt(i, nRunning);
  }
}

// Object operations.

void CZCompositeObject::Reset() {
  if (m_pCombinedGeom) {
    // The total has to be read and taken off the parents' tables while the geometry is still
    // attached; afterwards it would count as 0.
    int32_t nTotal = m_pCombinedGeom->GetTotalVertexCount();
    if (nTotal > 0)
      for (int i = 0; i < GetParentCount(); ++i)
        if (CZCompositeObject* pParent = GetParentAt(i)) pParent->SubtractMemberVertices(this, nTotal);
    m_pCombinedGeom->SetOwnerObject(nullptr);
    m_pCombinedGeom = nullptr;
  }
  // Each step shortens the member list, so the loop ends whatever the members' parent lists hold.
  while (m_Members.GetCount() > 0) {
    CZObject* pMember = m_Members.GetAt(0);
    m_Members.RemoveAt(0);
    ZBumpNamingEpoch();
    if (pMember) UnregisterAsParentOf(pMember);
  }
  CZObject::Reset();
}

// Null when no combined geometry is attached, so callers have to test the result. The same goes
// for GetBSphere.
const CZBox3D* CZCompositeObject::GetBBox() {
  return m_pCombinedGeom ? m_pCombinedGeom->ComputeBoundingBox() : nullptr;
}

const float* CZCompositeObject::GetBSphere() {
  return m_pCombinedGeom ? m_pCombinedGeom->ComputeBoundingSphere() : nullptr;
}

void CZCompositeObject::GetBBoxOfKind(int nKind, CZBox3D& out) {
  if (m_pCombinedGeom) {
    m_pCombinedGeom->ComputeBoundingBoxOfKind(nKind, out);
  } else {
    // Without a geometry the caller still gets a defined result, an empty box.
    out.SetEmpty();
  }
}

bool CZCompositeObject::IsHighlighted() {
  if (CZObject::IsHighlighted()) return true;
  // One highlighted member is enough, and the search ends at the first.
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (CZObject* pMember = m_Members.GetAt(i))
      if (pMember->IsHighlighted()) return true;
  return false;
}

void CZCompositeObject::SetMarked(bool bMarked) {
  CZObject::SetMarked(bMarked);
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (CZObject* pMember = m_Members.GetAt(i)) pMember->SetMarked(bMarked);
}

void CZCompositeObject::SetInheritedTransparency(float fValue, int32_t nDepth) {
  CZObject::SetInheritedTransparency(fValue, nDepth);
  // The depth rises by one for each level: a value set here at 0 reaches the members at 1 and the
  // members of a nested composite at 2.
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (CZObject* pMember = m_Members.GetAt(i)) pMember->SetInheritedTransparency(fValue, nDepth + 1);
}

void CZCompositeObject::ClearInheritedTransparency() {
  CZObject::ClearInheritedTransparency();
  // Members are not just cleared: one with a transparency of 0.3 of its own returns to 0.3 at
  // depth 0.
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (CZObject* pMember = m_Members.GetAt(i)) ReapplyOwnTransparency(pMember);
}

void CZCompositeObject::PropagateDeferredLoad(bool bDeferred) {
  uint8_t nMask = GetLoadPhaseMask();
  // Only this one bit changes: a mask of 0x03 becomes 0x07 when switched on, and 0x07 goes back to
  // 0x03 when switched off.
  SetLoadPhaseMask(static_cast<uint8_t>(bDeferred ? (nMask | kLoadPhase2Bit) : (nMask & ~kLoadPhase2Bit)));
  // Shapes pass it on to their geometry and material image.
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZObject* pMember = m_Members.GetAt(i);
    if (CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember))
      p->PropagateDeferredLoad(bDeferred);
    else if (pMember && pMember->IsShape())
      pMember->ApplyDeferredLoad(bDeferred);
  }
}

// Composites pass the mode on and shapes apply it; members of other kinds are left as they are.
void CZCompositeObject::PropagateMode(int32_t nMode) {
  SetMode(nMode);
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZObject* pMember = m_Members.GetAt(i);
    if (CZCompositeObject* p = ZKindCast<CZCompositeObject>(pMember))
      p->PropagateMode(nMode);
    else if (pMember && pMember->IsShape())
      pMember->ApplyMode(nMode);
  }
}

// Parameters.

uint32_t CZCompositeObject::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamCompDeferredLoad) return kZValueBool;
  if (nParamID == kZParamCompMode || nParamID == kZParamCompAllMembers ||
      nParamID == kZParamCompDirectMembers)
    return kZValueLong;
  return CZObject::GetParamType(nParamID);
}

bool CZCompositeObject::IsParamWritable(int32_t nParamID) {
  if (nParamID == kZParamCompDeferredLoad || nParamID == kZParamCompMode) return true;
  // Both counts are worked out from the member lists, so there is nothing to write to;
  // SetParamLong ignores them as well.
  if (nParamID == kZParamCompAllMembers || nParamID == kZParamCompDirectMembers) return false;
  return CZObject::IsParamWritable(nParamID);
}

bool CZCompositeObject::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamCompDeferredLoad || nParamID == kZParamCompMode ||
      nParamID == kZParamCompAllMembers || nParamID == kZParamCompDirectMembers)
    return false;
  return CZObject::IsParamAnimatable(nParamID);
}

bool CZCompositeObject::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamCompDeferredLoad) return (GetLoadPhaseMask() & kLoadPhase2Bit) != 0;
  return CZObject::GetParamBool(nParamID);
}

void CZCompositeObject::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamCompDeferredLoad:
      PropagateDeferredLoad(bValue);
      // When deferred loading is switched on, the group's present mode is sent through the tree
      // again, after the bit has been set everywhere. Switching it off leaves the modes alone.
      if (bValue) PropagateMode(GetMode());
      return;
    case kZParamObjVisible:
      // These flags are handled here and not by the base class, so that they reach the whole tree
      // and not just this object.
      SetMemberFlag(kZObjFlagVisible, bValue);
      return;
    case kZParamObjFlag1:
      SetMemberFlag(kZObjFlag1, bValue);
      return;
    case kZParamObjFlag4:
      SetMemberFlag(kZObjFlag4, bValue);
      return;
    case kZParamObjCastShadows:
      SetCastShadowsAll(bValue);
      return;
    default:
      CZObject::SetParamBool(nParamID, bValue);
  }
}

int32_t CZCompositeObject::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCompMode) return GetMode();
  if (nParamID == kZParamCompAllMembers) return CountAllMembers();
  if (nParamID == kZParamCompDirectMembers) return m_Members.GetCount();
  return CZObject::GetParamLong(nParamID, nSpace);
}

void CZCompositeObject::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamCompMode) {
    PropagateMode(nValue);
    return;
  }
  // Stops here, so that the base class does not see an attempt to write a count.
  if (nParamID == kZParamCompAllMembers || nParamID == kZParamCompDirectMembers) return;
  CZObject::SetParamLong(nParamID, nSpace, nValue);
}

int CZCompositeObject::GetChunkTag() const {
  if (m_nGroupKind == kZGroupExclusive) return 102;
  if (m_nGroupKind == kZGroupShared) return 104;
  // A group of another kind has no tag, and GetChunkVersion then gives 0 too.
  return 0;
}

int CZCompositeObject::GetChunkVersion() const {
  int nTag = GetChunkTag();
  // The version is 103 for an exclusive group and 105 for a shared one.
  return nTag ? nTag + 1 : 0;
}

// Stream.

int CZCompositeObject::WriteReferences(CZOStream& stream) {
  int nResult = CZObject::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // Written even when there is no geometry, which is why ReadReferences takes it as an optional
  // reference.
  nResult = pMgr->WriteEntityReference(stream, m_pCombinedGeom);
  if (nResult < 0) return nResult;
  int32_t nCountPos = stream.GetPosition();
  // A placeholder, patched below once the number is known: of 4 members, one with the address -1
  // is left out and the count becomes 3.
  nResult = stream.WriteLong(0);
  if (nResult < 0) return nResult;
  int32_t nWritten = 0;
  for (int i = 0; i < m_Members.GetCount(); ++i) {
    CZObject* pMember = m_Members.GetAt(i);
    if (!pMember || pMember->GetStreamAddress() == -1) continue;
    nResult = stream.WriteLong(pMember->GetStreamAddress());
    if (nResult < 0) return nResult;
    ++nWritten;
  }
  return stream.WriteInt32At(nCountPos, nWritten);
}

int CZCompositeObject::ReadReferences(CZIStream& stream) {
  int nResult = CZObject::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadOptionalEntityReference(stream, kZClassCompositeGeom, &pEntity);
  if (nResult < 0) return nResult;
  // The geometry is attached before the members are read, so that the loop below can enter them in
  // its table.
  if (CZCompositeGeomBase* pGeom = ZKindCast<CZCompositeGeomBase>(pEntity)) SetCombinedGeometry(pGeom);
  int32_t nCount = 0;
  nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // The product is taken in 64 bits: a count of 1073741824 times 4 would not fit into 32 bits and
  // could slip past the test.
  if (nCount < 0 || static_cast<int64_t>(nCount) * 4 > stream.GetBytesLeft()) return kZReadError;
  // The members held so far, so that each reference is checked in constant time.
  std::unordered_set<const CZObject*> held;
  for (int i = 0; i < m_Members.GetCount(); ++i) held.insert(m_Members.GetAt(i));
  for (int32_t i = 0; i < nCount; ++i) {
    pEntity = nullptr;
    nResult = pMgr->ReadEntityReference(stream, kZClassObject, &pEntity);
    if (nResult < 0) return nResult;
    CZObject* pMember = ZKindCast<CZObject>(pEntity);
    // The same guards as InsertMember: a member that would close a cycle, is this
    // composite or is already a member is dropped, so that walks over the tree end.
    if (!pMember || pMember == this || held.count(pMember) || WouldNestTooDeep(pMember)) continue;
    if (CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pMember))
      if (pComposite->ContainsMember(this)) continue;
    // Recorded at once, so that a second reference to the same object later in the list is dropped
    // too.
    held.insert(pMember);
    ReserveOneMember();
    m_Members.Append(pMember);
    ZBumpNamingEpoch();
    RegisterAsParentOf(pMember);
    // The entry starts with a span of 0, whatever the member's count is now; UpdateGeometryOffsets
    // or GrowMemberVertices can give it its real span afterwards.
    if (m_pCombinedGeom) m_pCombinedGeom->InsertPart(0, m_Members.GetCount() - 1);
  }
  return nResult;
}

void CZCompositeObject::DrawGizmo(tagSZDisplayOptions* /*pOptions*/, IZGraphPort3D* pPort) {
  // The display options play no part; the cross depends on the port alone.
  ZDrawObjectAxisCross(pPort);
}
