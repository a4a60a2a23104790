/*
 * Walks the hierarchy below one composite and keeps two lists, the full kinematic states and the
 * geometries met, in walk order. Init and Reset detach from the old composite before the pointer
 * changes; CollectMembers then fills the lists and registers this processor as a reader of what
 * they hold. Evaluate repeats the walk and compares by position, which works because Walk visits
 * an unchanged hierarchy in the same order. A difference leads back to CollectMembers and a call
 * to the universe manager.
 */
#include "CZBBoxUpdater.h"

#include <algorithm>
#include <cstdint>

#include "CZCompositeObject.h"
#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

namespace {

CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

CZGeometry* GeometryOf(CZObject* pObject) {
  return pObject && pObject->IsShape() ? static_cast<CZShape*>(pObject)->GetGeometry() : nullptr;
}

// The shifts fold high address bits into the low ones, since the mask keeps only those. The mask
// must be a power of two minus one, such as 63 for 64 slots.
size_t HashOf(const void* p, size_t nMask) {
  uintptr_t n = reinterpret_cast<uintptr_t>(p);
  n ^= n >> 17;
  n *= 0x9E3779B1u;
  return static_cast<size_t>(n ^ (n >> 15)) & nMask;
}

}  // namespace

// The walk.

bool CZBBoxUpdater::MarkVisited(const CZCompositeObject* pComposite) {
  // Kept under half full; grows (and rehashes) only when the hierarchy grew.
  if (2 * (m_nVisited + 1) > m_Visited.size()) {
    // A table of 64 takes 32 entries; the 33rd gives 2 * 33 = 66 > 64 and doubles it to 128. The
    // nested calls below cannot grow it again, as the old entries fill at most a quarter of the
    // new table. The empty slots are also what ends the probing further down.
    std::vector<const CZCompositeObject*> old;
    old.swap(m_Visited);
    m_Visited.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    m_nVisited = 0;
    for (const CZCompositeObject* p : old)
      if (p) MarkVisited(p);
  }
  const size_t nMask = m_Visited.size() - 1;
  for (size_t i = HashOf(pComposite, nMask);; i = (i + 1) & nMask) {
    if (m_Visited[i] == pComposite) return false;
    if (!m_Visited[i]) {
      m_Visited[i] = pComposite;
      ++m_nVisited;
      return true;
    }
  }
}

// For a composite holding s, B, t where B holds u, the visitor sees s, B, u, t. A member that is
// no composite is visited once per place it is listed, so both lists can hold duplicates. The
// stack and visited table are shared by all walks, so a visitor must not start another one.
template <class TVisitor>
bool CZBBoxUpdater::Walk(TVisitor visitor) {
  if (!m_pComposite) return true;
  // Entries left by the previous walk, even one stopped early, would make composites look already
  // visited.
  if (m_nVisited > 0) std::fill(m_Visited.begin(), m_Visited.end(), nullptr);
  m_nVisited = 0;
  m_Stack.clear();
  MarkVisited(m_pComposite);
  m_Stack.push_back({m_pComposite, 0});
  while (!m_Stack.empty()) {
    CZCompositeObject* pComposite = m_Stack.back().m_pComposite;
    const int nCount = pComposite->GetMemberCount();
    int i = m_Stack.back().m_nNext;
    CZCompositeObject* pInner = nullptr;
    while (i < nCount && !pInner) {
      CZObject* pMember = pComposite->GetMemberAt(i++);
      if (!pMember) continue;
      pInner = pMember->IsComposite() ? ZKindCast<CZCompositeObject>(pMember) : nullptr;
      // A composite met again (shared by several groups, or holding itself) is not walked again.
      if (pInner && !MarkVisited(pInner)) {
        pInner = nullptr;
        continue;
      }
      if (!visitor(pMember)) return false;
    }
    if (pInner) {
      // The resume index has to be saved before the push, as back() is then the inner frame.
      m_Stack.back().m_nNext = i;
      m_Stack.push_back({pInner, 0});
    } else {
      m_Stack.pop_back();
    }
  }
  return true;
}

// Lists.

void CZBBoxUpdater::LeaveMembers() {
  for (int i = m_MemberStates.GetCount() - 1; i >= 0; --i)
    if (CZFullKS* pState = m_MemberStates.GetAt(i)) pState->RemoveReaderProcessor(this);
  for (int i = m_MemberGeometries.GetCount() - 1; i >= 0; --i)
    if (CZGeometry* pGeometry = m_MemberGeometries.GetAt(i)) pGeometry->RemoveReaderProcessor(this);
  m_MemberStates.RemoveAll();
  m_MemberGeometries.RemoveAll();
}

void CZBBoxUpdater::CollectMembers() {
  LeaveMembers();
  ++m_nCollects;
  int nStates = 0, nGeometries = 0;
  Walk([&](CZObject* pMember) {
    if (StateOf(pMember)) ++nStates;
    if (GeometryOf(pMember)) ++nGeometries;
    return true;
  });
  m_MemberStates.Reserve(nStates);
  m_MemberGeometries.Reserve(nGeometries);
  Walk([&](CZObject* pMember) {
    if (CZFullKS* pState = StateOf(pMember)) {
      m_MemberStates.Append(pState);
      pState->AddReaderProcessor(this);
    }
    if (CZGeometry* pGeometry = GeometryOf(pMember)) {
      m_MemberGeometries.Append(pGeometry);
      pGeometry->AddReaderProcessor(this);
    }
    return true;
  });
}

void CZBBoxUpdater::Join() {
  if (!m_pComposite) return;
  if (CZFullKS* pState = StateOf(m_pComposite)) pState->AddReaderProcessor(this);
  m_pComposite->AddWriterProcessor(this);
}

void CZBBoxUpdater::Leave() {
  if (!m_pComposite) return;
  if (CZFullKS* pState = StateOf(m_pComposite)) pState->RemoveReaderProcessor(this);
  m_pComposite->RemoveWriterProcessor(this);
}

void CZBBoxUpdater::Init(CZCompositeObject* pComposite) {
  Leave();
  LeaveMembers();
  m_pComposite = pComposite;
  CollectMembers();
  Join();
}

void CZBBoxUpdater::Reset() {
  Leave();
  LeaveMembers();
  m_pComposite = nullptr;
  CZProcessor::Reset();
}

// Graph.

void CZBBoxUpdater::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // Index 0 is the composite's own state, which may be null; the states follow, then the
  // geometries. With 2 states and 3 geometries, i = 3 gives geometry 3 - 1 - 2 = 0. An index out
  // of range leaves the caller's variables untouched.
  CZEntity* pEntity = nullptr;
  const int nStates = m_MemberStates.GetCount();
  if (i == 0) {
    pEntity = StateOf(m_pComposite);
  } else if (i >= 1 && i <= nStates) {
    pEntity = m_MemberStates.GetAt(i - 1);
  } else if (i > nStates && i <= nStates + m_MemberGeometries.GetCount()) {
    pEntity = m_MemberGeometries.GetAt(i - 1 - nStates);
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZBBoxUpdater::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  static const int32_t kOutputs[3] = {kZParamObjGlobalSize, kZParamObjGlobalCentre, kZParamObjCentreOffset};
  if (i < 0 || i > 2) return;
  if (ppEntity) *ppEntity = m_pComposite;
  if (pParamID) *pParamID = kOutputs[i];
}

bool CZBBoxUpdater::IsInput(CZEntity* pEntity, int32_t nParamID) {
  return nParamID == kZParamAll && pEntity && pEntity == StateOf(m_pComposite);
}

// A state or geometry listed several times is removed until none is left. If its member still
// belongs to the composite, the next Evaluate finds the gap and collects it again.
void CZBBoxUpdater::RemoveInput(CZEntity* pEntity, int32_t nParamID) {
  if (!pEntity || nParamID != kZParamAll) return;
  bool bRemoved = false;
  if (pEntity->IsKindOf(kZClassFullKS)) {
    CZFullKS* pState = static_cast<CZFullKS*>(pEntity);
    while (m_MemberStates.Remove(pState)) bRemoved = true;
    if (bRemoved) pState->RemoveReaderProcessor(this);
  } else if (pEntity->IsKindOf(kZClassGeometry)) {
    CZGeometry* pGeometry = static_cast<CZGeometry*>(pEntity);
    while (m_MemberGeometries.Remove(pGeometry)) bRemoved = true;
    if (bRemoved) pGeometry->RemoveReaderProcessor(this);
  }
  if (bRemoved)
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

int CZBBoxUpdater::Evaluate() {
  int nState = 0, nGeometry = 0;
  const int nStates = m_MemberStates.GetCount(), nGeometries = m_MemberGeometries.GetCount();
  const bool bSame = Walk([&](CZObject* pMember) {
    // The listed state is compared first: only a state that differs needs its kind asked.
    if (CZKinematicStateBase* pState = pMember->GetKinematicState()) {
      // A match moves on to the next listed state. A mismatch stops the walk if it is a full
      // state; other kinds are ignored because the list never holds them.
      if (nState < nStates && static_cast<CZKinematicStateBase*>(m_MemberStates.GetAt(nState)) == pState)
        ++nState;
      else if (ZKindCast<CZFullKS>(pState))
        return false;
    }
    if (CZGeometry* pGeometry = GeometryOf(pMember))
      if (nGeometry >= nGeometries || m_MemberGeometries.GetAt(nGeometry++) != pGeometry) return false;
    return true;
  });
  // Equal beginnings are not enough: with 3 states listed and 2 met, the walk ends normally and
  // only the counts show the loss.
  if (!bSame || nState != nStates || nGeometry != nGeometries) {
    CollectMembers();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
  }
  return kZOk;
}

// References.

int CZBBoxUpdater::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pComposite);
}

int CZBBoxUpdater::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassCompositeObject, &pEntity);
  if (nResult < 0) return nResult;
  CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pEntity);
  // A reference that resolves to nothing is an error too. Init comes last, so a failed read keeps
  // the previous binding.
  if (!pComposite) return kZReadError;
  Init(pComposite);
  return kZOk;
}
