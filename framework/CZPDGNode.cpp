/*
 * Keeps a processor's enabled state and hooks in step, and maintains the node's edges in the
 * update graph. A processor has been told it is active only while it is enabled and not suspended.
 * Each edge is stored at both ends, and a strong edge sits in the strong list as well as the full
 * one.
 */
#include "CZPDGNode.h"

#include "CZProcessor.h"

namespace {
// Every occurrence goes: the same pair may have been added more than once.
void RemoveAll(CZPDGNodePtrFArray& list, const CZPDGNode* pNode) {
  // Runs from the end so that a removal does not shift entries still to be checked.
  for (int i = list.GetCount() - 1; i >= 0; --i)
    if (list.GetAt(i) == pNode) list.RemoveAt(i);
}
}  // namespace

CZPDGNode::CZPDGNode(CZProcessor* pProcessor)
    : m_pProcessor(pProcessor),
      m_pOrderNext(nullptr),
      m_bInOrder(false),
      m_bSuspended(false),
      m_bSubStep(false),
      m_bLinked(false),
      m_bInYieldList(false),
      m_nVisitCount(0),
      m_nStreamIndex(-1),
      m_nOrderIndex(-1),
      m_pOrderPrev(nullptr),
      m_pNext(nullptr),
      m_pPrev(nullptr),
      m_pYieldNext(nullptr),
      m_pYieldPrev(nullptr) {}

void CZPDGNode::Activate() {
  if (m_pProcessor->IsEnabled()) return;
  // While suspended only the flag changes; Unsuspend calls the hook later. The hook runs before
  // the flag is set, so it still sees the processor as disabled.
  if (!m_bSuspended) m_pProcessor->OnActivate();
  m_pProcessor->SetEnabledFlag(true);
}

void CZPDGNode::Deactivate() {
  if (!m_pProcessor->IsEnabled()) return;
  if (!m_bSuspended) m_pProcessor->OnDeactivate();
  m_pProcessor->SetEnabledFlag(false);
}

void CZPDGNode::Suspend() {
  if (m_bSuspended) return;
  // The enabled flag stays set, which is how Unsuspend knows to activate the processor again.
  if (m_pProcessor->IsEnabled()) m_pProcessor->OnDeactivate();
  m_bSuspended = true;
}

void CZPDGNode::Unsuspend() {
  if (!m_bSuspended) return;
  m_bSuspended = false;
  if (m_pProcessor->IsEnabled()) m_pProcessor->OnActivate();
}

// Records this end only; the caller pairs it with AddPredecessor on the other node.
void CZPDGNode::AddSuccessor(CZPDGNode* pNode, bool bStrong) {
  m_AllSuccessors.Append(pNode);
  if (bStrong) m_StrongSuccessors.Append(pNode);
}

void CZPDGNode::AddPredecessor(CZPDGNode* pNode, bool bStrong) {
  m_AllPredecessors.Append(pNode);
  if (bStrong) m_StrongPredecessors.Append(pNode);
}

void CZPDGNode::RemoveEdgesWith(CZPDGNode* pNode) {
  RemoveAll(m_StrongSuccessors, pNode);
  RemoveAll(m_StrongPredecessors, pNode);
  RemoveAll(m_AllSuccessors, pNode);
  RemoveAll(m_AllPredecessors, pNode);
}

void CZPDGNode::RemoveAllEdges() {
  // The full lists include the strong neighbours, so walking these two reaches every other end.
  for (int i = 0; i < m_AllPredecessors.GetCount(); ++i) {
    CZPDGNode* p = m_AllPredecessors.GetAt(i);
    // A self edge is skipped because removing it here would shrink the list being walked;
    // FreeBuffer drops it below.
    if (p != this) p->RemoveEdgesWith(this);
  }
  for (int i = 0; i < m_AllSuccessors.GetCount(); ++i) {
    CZPDGNode* p = m_AllSuccessors.GetAt(i);
    if (p != this) p->RemoveEdgesWith(this);
  }
  m_StrongSuccessors.FreeBuffer();
  m_StrongPredecessors.FreeBuffer();
  m_AllSuccessors.FreeBuffer();
  m_AllPredecessors.FreeBuffer();
}

int CZPDGNode::FindOutputIndex(CZEntity* pEntity, int32_t nParamID) const {
  int nCount = m_pProcessor->GetNbOutputs();
  for (int i = 0; i < nCount; ++i) {
    CZEntity* pOut = nullptr;
    int32_t nOutParam = kZParamNone;
    m_pProcessor->GetOutput(i, &pOut, &nOutParam);
    if (pOut == pEntity && pOut && pOut->ParamIDsMatch(nOutParam, nParamID)) return i;
  }
  return -1;
}
