/*
 * Evaluates processors in dependency order. Nodes sit in one list in the order they were added; an
 * enabled node gets edges to the processors that read what it writes or write what it reads, and
 * the strong edges fix the evaluation order. Changes mostly just clear validity flags, and the
 * next Pass repairs edges and order before it walks them. A manipulator without a node runs ahead
 * of that walk, and an overriding one suspends the nodes it conflicts with. Write and Read can
 * store and rebuild the nodes, order and edges.
 */
#include "CZUpdateGraph.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "CZAnimDriver.h"
#include "CZIOEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPDGNode.h"
#include "CZPersistContext.h"
#include "CZProcessor.h"
#include "IZFrameServices.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

namespace {
// Marks "no node" in 16-bit indices. Short indices are used below 65535 nodes, so the highest real
// index is 65533 and cannot collide with it.
constexpr uint16_t kShortNone = 0xFFFF;
constexpr int32_t kLongNone = 2147483647;
// A node count from this on stores its indices as 32-bit values.
constexpr int32_t kShortIndexLimit = 65535;

bool IsProcessorEntity(const CZEntity* pEntity) {
  return pEntity && pEntity->IsKindOf(kZClassProcessor);
}

CZProcessor* AsProcessor(CZEntity* pEntity) {
  return IsProcessorEntity(pEntity) ? static_cast<CZProcessor*>(pEntity) : nullptr;
}

// Both ends must record the edge with the same strength: PlaceNode counts visits through successor
// lists and compares them with the length of predecessor lists.
void Link(CZPDGNode* pFrom, CZPDGNode* pTo, bool bStrong) {
  pFrom->AddSuccessor(pTo, bStrong);
  pTo->AddPredecessor(pFrom, bStrong);
}

// An unlinked neighbour is passed over because it finds this node itself when its own edges are
// computed. Each pair is so linked from the side that comes second, not from both.
bool IsEligibleNeighbour(const CZPDGNode* pNode, const CZPDGNode* pSelf) {
  return pNode && pNode->m_bLinked && pNode != pSelf && pNode->m_pProcessor->IsEnabled();
}

// True when the processors the two entities are, both state controllers, drive
// the same entity through their output 0.
bool ControlSameState(CZEntity* pA, CZEntity* pB) {
  CZProcessor* pPA = AsProcessor(pA);
  CZProcessor* pPB = AsProcessor(pB);
  if (!pPA || !pPB || !pPA->IsKSController() || !pPB->IsKSController()) return false;
  if (pPA->GetNbOutputs() < 1 || pPB->GetNbOutputs() < 1) return false;
  CZEntity* pOutA = nullptr;
  CZEntity* pOutB = nullptr;
  int32_t nA = kZParamNone;
  int32_t nB = kZParamNone;
  pPA->GetOutput(0, &pOutA, &nA);
  pPB->GetOutput(0, &pOutB, &nB);
  return pOutA && pOutA == pOutB;
}
}  // namespace

// The validity flags start true because an empty graph has no edges, order or yield list to
// compute.
CZUpdateGraph::CZUpdateGraph()
    : m_pFirstNode(nullptr),
      m_pLastNode(nullptr),
      m_nNodeCount(0),
      m_nClockUsers(0),
      m_pFirstInOrder(nullptr),
      m_pLastInOrder(nullptr),
      m_nOrderCount(0),
      m_nOrderHoles(0),
      m_nPassDepth(0),
      m_pFirstYield(nullptr),
      m_pLastYield(nullptr),
      m_nCaptureMode(0),
      m_pActiveManipulator(nullptr),
      m_bEdgesValid(true),
      m_bOrderValid(true),
      m_bYieldListValid(true),
      m_bControllersCollected(false),
      m_bSuspensionApplied(false),
      m_bManipulationSuspended(false),
      m_nEnabledCount(0),
      m_bStoreEvaluationOrder(false),
      m_bRestoringOrder(false),
      m_bShortIndices(false) {}

CZUpdateGraph::~CZUpdateGraph() {
  FreeNodes();
}

// Reads each node's processor, so the processors must still exist when the graph is freed. A
// processor's node pointer is cleared only if it still names this node.
void CZUpdateGraph::FreeNodes() {
  CZPDGNode* pNode = m_pFirstNode;
  while (pNode) {
    CZPDGNode* pNext = pNode->m_pNext;
    if (pNode->m_pProcessor->GetPDGNode() == pNode) pNode->m_pProcessor->SetPDGNode(nullptr);
    delete pNode;
    pNode = pNext;
  }
  m_pFirstNode = m_pLastNode = nullptr;
  m_pFirstInOrder = m_pLastInOrder = nullptr;
  ClearOrderArray();
  m_pFirstYield = m_pLastYield = nullptr;
  m_nNodeCount = 0;
  m_nOrderCount = 0;
  m_nEnabledCount = 0;
  m_Controllers.FreeBuffer();
}

// ---------------------------------------------------------------- lists

void CZUpdateGraph::AppendNode(CZPDGNode* pNode) {
  pNode->m_pPrev = m_pLastNode;
  pNode->m_pNext = nullptr;
  if (m_pLastNode) {
    m_pLastNode->m_pNext = pNode;
  } else {
    m_pFirstNode = pNode;
  }
  m_pLastNode = pNode;
  ++m_nNodeCount;
}

// Keeps two forms of the order in step: the linked list, which Write follows, and the array, which
// Pass walks. The node remembers its cell so that RemoveFromOrder finds it without a search.
void CZUpdateGraph::AppendToOrder(CZPDGNode* pNode) {
  pNode->m_pOrderPrev = m_pLastInOrder;
  pNode->m_pOrderNext = nullptr;
  if (m_pLastInOrder) {
    m_pLastInOrder->m_pOrderNext = pNode;
  } else {
    m_pFirstInOrder = pNode;
  }
  m_pLastInOrder = pNode;
  pNode->m_bInOrder = true;
  ++m_nOrderCount;
  pNode->m_nOrderIndex = static_cast<int32_t>(m_aOrder.size());
  m_aOrder.push_back(SZOrderCell{pNode, pNode->m_pProcessor});
}

void CZUpdateGraph::ClearOrderArray() {
  m_aOrder.clear();
  m_nOrderHoles = 0;
}

// Moves the filled cells down in place, which works because the write position never passes the
// read position. Cells A, empty, B, empty become A, B, and B's index goes from 2 to 1. Must not
// run during a pass, whose position would then point at another node.
void CZUpdateGraph::CompactOrderArray() {
  size_t n = 0;
  for (const SZOrderCell& cell : m_aOrder) {
    if (!cell.m_pNode) continue;
    cell.m_pNode->m_nOrderIndex = static_cast<int32_t>(n);
    m_aOrder[n++] = cell;
  }
  m_aOrder.resize(n);
  m_nOrderHoles = 0;
}

void CZUpdateGraph::RemoveFromOrder(CZPDGNode* pNode) {
  if (!pNode->m_bInOrder) return;
  if (pNode->m_pOrderPrev) {
    pNode->m_pOrderPrev->m_pOrderNext = pNode->m_pOrderNext;
  } else {
    m_pFirstInOrder = pNode->m_pOrderNext;
  }
  if (pNode->m_pOrderNext) {
    pNode->m_pOrderNext->m_pOrderPrev = pNode->m_pOrderPrev;
  } else {
    m_pLastInOrder = pNode->m_pOrderPrev;
  }
  pNode->m_pOrderNext = pNode->m_pOrderPrev = nullptr;
  pNode->m_bInOrder = false;
  --m_nOrderCount;
  // The cell is emptied, not erased, so that a pass in progress keeps its place. The check that
  // the cell still holds this node guards against a stale index.
  const int32_t i = pNode->m_nOrderIndex;
  if (i >= 0 && static_cast<size_t>(i) < m_aOrder.size() &&
      m_aOrder[static_cast<size_t>(i)].m_pNode == pNode) {
    m_aOrder[static_cast<size_t>(i)] = SZOrderCell{nullptr, nullptr};
    ++m_nOrderHoles;
  }
  pNode->m_nOrderIndex = -1;
  // Compacting once half the cells are holes spreads its cost over many removals: with 10 cells it
  // happens at the fifth. During a pass it is left to the end of the outermost one.
  if (m_nPassDepth == 0 && m_nOrderHoles > 0 && m_nOrderHoles * 2 >= static_cast<int32_t>(m_aOrder.size()))
    CompactOrderArray();
}

// A node already listed is ignored, so ListByDegreeOfFreedom may offer the same node several
// times.
void CZUpdateGraph::AppendToYieldList(CZPDGNode* pNode) {
  if (pNode->m_bInYieldList) return;
  pNode->m_pYieldPrev = m_pLastYield;
  pNode->m_pYieldNext = nullptr;
  if (m_pLastYield) {
    m_pLastYield->m_pYieldNext = pNode;
  } else {
    m_pFirstYield = pNode;
  }
  m_pLastYield = pNode;
  pNode->m_bInYieldList = true;
}

void CZUpdateGraph::RemoveFromYieldList(CZPDGNode* pNode) {
  if (!pNode->m_bInYieldList) return;
  if (pNode->m_pYieldPrev) {
    pNode->m_pYieldPrev->m_pYieldNext = pNode->m_pYieldNext;
  } else {
    m_pFirstYield = pNode->m_pYieldNext;
  }
  if (pNode->m_pYieldNext) {
    pNode->m_pYieldNext->m_pYieldPrev = pNode->m_pYieldPrev;
  } else {
    m_pLastYield = pNode->m_pYieldPrev;
  }
  pNode->m_pYieldNext = pNode->m_pYieldPrev = nullptr;
  pNode->m_bInYieldList = false;
}

void CZUpdateGraph::EmptyYieldList() {
  while (m_pFirstYield) RemoveFromYieldList(m_pFirstYield);
}

// Clearing the flag makes the next ManipulationStep collect the controllers afresh.
void CZUpdateGraph::DropControllers() {
  m_Controllers.FreeBuffer();
  m_bControllersCollected = false;
}

void CZUpdateGraph::UnsuspendAll() {
  // Only a pass suspends nodes, and it flags that it did: no scan of a large graph otherwise.
  if (!m_bSuspensionApplied) return;
  for (CZPDGNode* pNode = m_pFirstNode; pNode; pNode = pNode->m_pNext)
    if (pNode->m_bSuspended) pNode->Unsuspend();
  m_bSuspensionApplied = false;
}

// ---------------------------------------------------------------- nodes

void CZUpdateGraph::AddNode(CZProcessor* pProcessor) {
  // While an order is being restored, nodes come from the stream, so normal adding is ignored. A
  // processor that already has a node is left alone too.
  if (!pProcessor || m_bRestoringOrder || pProcessor->GetPDGNode()) return;
  if (pProcessor->IsManipulator()) {
    // The first manipulator becomes the active one. Later edit drivers are queued and run behind
    // it in ManipulationStep.
    if (!m_pActiveManipulator) {
      m_pActiveManipulator = pProcessor;
      m_bManipulationSuspended = false;
    } else if (pProcessor->IsEditDriver()) {
      m_EditDrivers.Append(pProcessor);
    }
    // Edit drivers get no node; they are evaluated outside the order and deleted after a pass.
    if (pProcessor->IsEditDriver()) return;
    CZMixableProcessor* pMixable = ZKindCast<CZMixableProcessor>(pProcessor);
    bool bNode =
        pProcessor->IsOverriding() || pProcessor->IsDeformer() || (pMixable && pMixable->GetBlendFlag());
    // Other manipulators get a node only if they override, deform or blend. One without a node is
    // evaluated before the ordered walk, provided it is the active manipulator.
    if (!bNode) return;
  }
  CZPDGNode* pNode = new CZPDGNode(pProcessor);
  pProcessor->SetPDGNode(pNode);
  AppendNode(pNode);
}

// A processor with a node gets its edges at once, while the order waits for the next pass. One
// without a node only has its own flags set. While an order is being restored, only the clock
// count changes.
void CZUpdateGraph::EnableNode(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  if (!m_bRestoringOrder) {
    CZPDGNode* pNode = pProcessor->GetPDGNode();
    if (!pNode) {
      pProcessor->SetEnabledFlag(true);
      m_bYieldListValid = false;
      pProcessor->SetEvaluationPending(true);
    } else if (!pProcessor->IsEnabled()) {
      pNode->Activate();
      // Must match the number of enabled nodes: ComputeOrder goes on placing nodes until it
      // reaches this count.
      ++m_nEnabledCount;
      ComputeEdges(pNode);
      m_bOrderValid = false;
      m_bYieldListValid = false;
      DropControllers();
      // Suspensions were chosen for the old set of enabled nodes; lifting them makes the next pass
      // choose again.
      if (m_bSuspensionApplied) UnsuspendAll();
      pProcessor->SetEvaluationPending(true);
    }
    // Enabled processors that write to the same target, directly or through a state controller,
    // are told that the manipulator starts.
    if (pProcessor == m_pActiveManipulator) {
      for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
        CZProcessor* pOther = p->m_pProcessor;
        if (pOther != pProcessor && pOther->IsEnabled() && Conflicts(pProcessor, pOther, true))
          pOther->OnManipulatorStart();
      }
    }
  }
  // Counted on each call, even if the processor was enabled already, so an enable must be matched
  // by exactly one disable to keep the number right.
  if (pProcessor->IsTimeDependent()) ++m_nClockUsers;
}

// Undoes EnableNode. A processor without a node reports the end of manipulation to the enabled
// processors it conflicts with; one with a node is taken out of the edges, the order and the yield
// list.
void CZUpdateGraph::DisableNode(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  if (!m_bRestoringOrder) {
    CZPDGNode* pNode = pProcessor->GetPDGNode();
    if (!pNode) {
      pProcessor->SetEnabledFlag(false);
      for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
        CZProcessor* pOther = p->m_pProcessor;
        if (pOther != m_pActiveManipulator && pOther->IsEnabled() && Conflicts(pProcessor, pOther, true))
          pOther->OnManipulatorEnd();
      }
      EmptyYieldList();
      DropControllers();
      UnsuspendAll();
    } else if (pProcessor->IsEnabled()) {
      pNode->Deactivate();
      --m_nEnabledCount;
      UnlinkNode(pNode);
      // Safe to do while a pass is running, because the pass skips the emptied cell.
      RemoveFromOrder(pNode);
      RemoveFromYieldList(pNode);
      m_bOrderValid = false;
      DropControllers();
      UnsuspendAll();
    }
    pProcessor->SetAlwaysEvaluate(false);
    pProcessor->SetEvaluationPending(false);
  }
  if (pProcessor->IsTimeDependent()) --m_nClockUsers;
}

// For a processor whose connections changed while enabled: its edges are dropped and derived again
// from the present inputs and outputs. An active manipulator without a node has no edges, so only
// the lists derived from its outputs are renewed.
void CZUpdateGraph::ResortNode(CZProcessor* pProcessor) {
  if (!pProcessor || m_bRestoringOrder) return;
  CZPDGNode* pNode = pProcessor->GetPDGNode();
  if (pNode && pProcessor->IsEnabled()) {
    UnlinkNode(pNode);
    ComputeEdges(pNode);
    m_bOrderValid = false;
    m_bYieldListValid = false;
    UnsuspendAll();
  } else if (!pNode && pProcessor == m_pActiveManipulator) {
    m_bYieldListValid = false;
    DropControllers();
  }
}

// Removes the node and each reference the graph holds to the processor, but does not delete the
// processor. The last steps also serve manipulators and edit drivers, which may have no node.
void CZUpdateGraph::DeleteNode(CZProcessor* pProcessor) {
  if (!pProcessor) return;
  CZPDGNode* pNode = pProcessor->GetPDGNode();
  if (pNode) {
    // Normally disabled first; a node deleted while enabled still leaves no trace.
    if (pProcessor->IsEnabled()) {
      --m_nEnabledCount;
      m_bOrderValid = false;
    }
    UnlinkNode(pNode);
    RemoveFromOrder(pNode);
    RemoveFromYieldList(pNode);
    m_Controllers.Remove(pNode);
    if (pNode->m_pPrev) {
      pNode->m_pPrev->m_pNext = pNode->m_pNext;
    } else {
      m_pFirstNode = pNode->m_pNext;
    }
    if (pNode->m_pNext) {
      pNode->m_pNext->m_pPrev = pNode->m_pPrev;
    } else {
      m_pLastNode = pNode->m_pPrev;
    }
    --m_nNodeCount;
    delete pNode;
    pProcessor->SetPDGNode(nullptr);
  }
  if (pProcessor == m_pActiveManipulator) {
    m_pActiveManipulator = nullptr;
    m_bManipulationSuspended = false;
  }
  m_EditDrivers.Remove(pProcessor);
}

// ---------------------------------------------------------------- edges

bool CZUpdateGraph::Conflicts(CZProcessor* pA, CZProcessor* pB, bool bChain) {
  int nA = pA->GetNbOutputs();
  int nB = pB->GetNbOutputs();
  for (int i = 0; i < nA; ++i) {
    CZEntity* pEA = nullptr;
    int32_t nPA = kZParamNone;
    pA->GetOutput(i, &pEA, &nPA);
    if (!pEA) continue;
    int nLevelA = pA->GetOutputPriority(i);
    for (int j = 0; j < nB; ++j) {
      if (pB->GetOutputPriority(j) < nLevelA) continue;
      CZEntity* pEB = nullptr;
      int32_t nPB = kZParamNone;
      pB->GetOutput(j, &pEB, &nPB);
      if (!pEB) continue;
      if (pEA == pEB) {
        if (pEA->ParamIDsMatch(nPA, nPB)) return true;
      } else if (bChain && ControlSameState(pEA, pEB) && pEA->ParamIDsMatch(nPA, nPB)) {
        return true;
      }
    }
  }
  return false;
}

// Looks at both directions: who reads this node's outputs, then who writes its inputs. Neighbours
// must already be linked, so when several nodes are done in turn, the later one makes the edge. An
// entity that is neither a processor nor an IO entity gives no edge.
void CZUpdateGraph::ComputeEdges(CZPDGNode* pNode) {
  CZProcessor* pProcessor = pNode->m_pProcessor;
  int nOutputs = pProcessor->GetNbOutputs();
  for (int i = 0; i < nOutputs; ++i) {
    CZEntity* pEntity = nullptr;
    int32_t nParam = kZParamNone;
    pProcessor->GetOutput(i, &pEntity, &nParam);
    if (!pEntity) continue;
    // An edge is strong when the reader's input priority is at least the writer's output priority.
    // Output 1 to input 1 is strong and fixes the order; output 2 to input 1 is weak and does not
    // constrain it.
    int nLevel = pProcessor->GetOutputPriority(i);
    if (CZProcessor* pTarget = AsProcessor(pEntity)) {
      // A processor's own parameters are read by that processor.
      CZPDGNode* pSucc = pTarget->GetPDGNode();
      if (!IsEligibleNeighbour(pSucc, pNode)) continue;
      int nInputs = pTarget->GetNbInputs();
      for (int j = 0; j < nInputs; ++j) {
        if (!pTarget->IsInputDependency(j)) continue;
        CZEntity* pIn = nullptr;
        int32_t nInParam = kZParamNone;
        pTarget->GetInput(j, &pIn, &nInParam);
        if (pIn == pEntity && pEntity->ParamIDsMatch(nInParam, nParam))
          Link(pNode, pSucc, pTarget->GetInputPriority(j) >= nLevel);
      }
    } else if (pEntity->IsKindOf(kZClassIOEntity)) {
      // An IO entity can have many readers, and each may read it through several inputs, so one
      // pair of nodes can be linked more than once.
      const CZProcessorPtrFArray& readers = static_cast<CZIOEntity*>(pEntity)->GetReaderProcessors();
      for (int r = 0; r < readers.GetCount(); ++r) {
        CZProcessor* pReader = readers.GetAt(r);
        CZPDGNode* pSucc = pReader->GetPDGNode();
        if (!IsEligibleNeighbour(pSucc, pNode)) continue;
        int nInputs = pReader->GetNbInputs();
        for (int k = 0; k < nInputs; ++k) {
          if (!pReader->IsInputDependency(k)) continue;
          CZEntity* pIn = nullptr;
          int32_t nInParam = kZParamNone;
          pReader->GetInput(k, &pIn, &nInParam);
          if (pIn == pEntity && pEntity->ParamIDsMatch(nInParam, nParam))
            Link(pNode, pSucc, pReader->GetInputPriority(k) >= nLevel);
        }
      }
    }
  }
  // The same match seen from the reading side, where this node is the successor.
  int nInputs = pProcessor->GetNbInputs();
  for (int j = 0; j < nInputs; ++j) {
    CZEntity* pEntity = nullptr;
    int32_t nParam = kZParamNone;
    pProcessor->GetInput(j, &pEntity, &nParam);
    if (!pEntity) continue;
    int nLevel = pProcessor->GetInputPriority(j);
    if (CZProcessor* pSource = AsProcessor(pEntity)) {
      CZPDGNode* pPred = pSource->GetPDGNode();
      if (!IsEligibleNeighbour(pPred, pNode)) continue;
      int nOut = pSource->GetNbOutputs();
      for (int i = 0; i < nOut; ++i) {
        CZEntity* pOut = nullptr;
        int32_t nOutParam = kZParamNone;
        pSource->GetOutput(i, &pOut, &nOutParam);
        if (pOut == pEntity && pEntity->ParamIDsMatch(nOutParam, nParam))
          Link(pPred, pNode, nLevel >= pSource->GetOutputPriority(i));
      }
    } else if (pEntity->IsKindOf(kZClassIOEntity)) {
      const CZProcessorPtrFArray& writers = static_cast<CZIOEntity*>(pEntity)->GetWriterProcessors();
      for (int w = 0; w < writers.GetCount(); ++w) {
        CZProcessor* pWriter = writers.GetAt(w);
        CZPDGNode* pPred = pWriter->GetPDGNode();
        if (!IsEligibleNeighbour(pPred, pNode)) continue;
        int nOut = pWriter->GetNbOutputs();
        for (int i = 0; i < nOut; ++i) {
          CZEntity* pOut = nullptr;
          int32_t nOutParam = kZParamNone;
          pWriter->GetOutput(i, &pOut, &nOutParam);
          if (pOut == pEntity && pEntity->ParamIDsMatch(nOutParam, nParam))
            Link(pPred, pNode, nLevel >= pWriter->GetOutputPriority(i));
        }
      }
    }
  }
  // Set last, so that from here on neighbours computing their own edges accept this node.
  pNode->m_bLinked = true;
}

// Clearing the flag keeps other nodes from linking to this one until its edges are computed again.
void CZUpdateGraph::UnlinkNode(CZPDGNode* pNode) {
  pNode->m_bLinked = false;
  pNode->RemoveAllEdges();
}

// ---------------------------------------------------------------- order

void CZUpdateGraph::PlaceNode(CZPDGNode* pNode) {
  // Depth first, as a recursion would place them, without its depth limit.
  std::vector<std::pair<CZPDGNode*, int>> stack;
  AppendToOrder(pNode);
  stack.emplace_back(pNode, 0);
  while (!stack.empty()) {
    CZPDGNode* pTop = stack.back().first;
    // This reference dies when the stack grows, so the position is advanced through it before a
    // successor is pushed.
    int& nNext = stack.back().second;
    if (nNext >= pTop->m_StrongSuccessors.GetCount()) {
      stack.pop_back();
      continue;
    }
    CZPDGNode* pSucc = pTop->m_StrongSuccessors.GetAt(nNext++);
    // A successor is placed when the last of its strong predecessors has counted it. If C follows
    // A and B, placing A brings C to 1 of 2 and it waits; placing B brings it to 2 and it is
    // placed.
    ++pSucc->m_nVisitCount;
    if (!pSucc->m_bInOrder && pSucc->m_nVisitCount == pSucc->m_StrongPredecessors.GetCount()) {
      AppendToOrder(pSucc);
      stack.emplace_back(pSucc, 0);
    }
  }
}

// Starts from nothing: counts, links and cells are reset, then ready nodes are placed with
// whatever they make ready. Nodes that wait on each other are left for the last loop.
void CZUpdateGraph::ComputeOrder() {
  for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
    p->m_bInOrder = false;
    p->m_nVisitCount = 0;
    p->m_pOrderNext = p->m_pOrderPrev = nullptr;
    p->m_nOrderIndex = -1;
  }
  m_pFirstInOrder = m_pLastInOrder = nullptr;
  m_nOrderCount = 0;
  ClearOrderArray();
  // Copy-geometry processors start only after every other ready node.
  for (int nSweep = 0; nSweep < 2; ++nSweep) {
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
      CZProcessor* pProcessor = p->m_pProcessor;
      if (!pProcessor->IsEnabled() || p->m_bInOrder) continue;
      if (p->m_nVisitCount != p->m_StrongPredecessors.GetCount()) continue;
      // Left for the second sweep, which has no such test.
      if (nSweep == 0 && pProcessor->IsKindOf(kZClassCopyGeometry)) continue;
      PlaceNode(p);
    }
  }
  // What remains lies on cycles: start at the node with most strong successors.
  while (m_nOrderCount < m_nEnabledCount) {
    CZPDGNode* pBest = nullptr;
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
      if (!p->m_pProcessor->IsEnabled() || p->m_bInOrder) continue;
      // The strict comparison lets the node added first win a tie.
      if (!pBest || p->m_StrongSuccessors.GetCount() > pBest->m_StrongSuccessors.GetCount()) pBest = p;
    }
    if (!pBest) break;
    // A state controller gives way to a strong predecessor that is still unplaced, so that at
    // least one of its writers comes before it.
    if (pBest->m_pProcessor->IsKSController()) {
      for (int i = 0; i < pBest->m_StrongPredecessors.GetCount(); ++i) {
        CZPDGNode* q = pBest->m_StrongPredecessors.GetAt(i);
        if (q != pBest && q->m_pProcessor->IsEnabled() && !q->m_bInOrder) {
          pBest = q;
          break;
        }
      }
    }
    PlaceNode(pBest);
  }
  m_bOrderValid = true;
}

// ---------------------------------------------------------------- passes

void CZUpdateGraph::Pass(IZUniverseMgr* pFramework, bool bSubStep) {
  bool bRunning = pFramework && pFramework->IsRunning();
  if (!m_bEdgesValid) {
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext)
      if (p->m_pProcessor->IsEnabled() && !p->m_bLinked) ComputeEdges(p);
    m_bEdgesValid = true;
  }
  if (m_pActiveManipulator && !m_pActiveManipulator->GetPDGNode() && !m_bManipulationSuspended)
    ManipulationStep(pFramework);
  if (!m_bOrderValid) ComputeOrder();
  // Done once and kept until UnsuspendAll. Only direct conflicts count here, not those through a
  // state controller.
  if (!m_bSuspensionApplied && m_pActiveManipulator && m_pActiveManipulator->IsOverriding() &&
      !m_bManipulationSuspended) {
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
      CZProcessor* pOther = p->m_pProcessor;
      if (pOther != m_pActiveManipulator && pOther->IsEnabled() &&
          Conflicts(m_pActiveManipulator, pOther, false))
        p->Suspend();
    }
    m_bSuspensionApplied = true;
  }
  // Walked by index, reading the array afresh each step: an evaluation may
  // take nodes out (their cells turn null), append nodes, or rebuild the order
  // (the walk then goes on at the same index of the new order).
  ++m_nPassDepth;
  for (size_t i = 0; i < m_aOrder.size(); ++i) {
    // Copied, because the evaluation below may change the array and leave a reference into it
    // dangling.
    const SZOrderCell cell = m_aOrder[i];
    if (!cell.m_pNode) continue;
    // Only a pass suspends nodes, and it flags that it did: otherwise a full
    // pass needs nothing of the node itself.
    if (bSubStep && !cell.m_pNode->m_bSubStep) continue;
    if (m_bSuspensionApplied && cell.m_pNode->m_bSuspended) continue;
    CZProcessor* pProcessor = cell.m_pProcessor;
    if (!pProcessor->IsEnabled()) continue;
    if (!bRunning && pProcessor->RunsOnlyWhileRunning()) continue;
    // The pending flag is cleared after the evaluation, so a request the processor raises for
    // itself meanwhile is dropped. Its Evaluate must not delete the processor, which is used again
    // here.
    if (pProcessor->IsEvaluationPending() || pProcessor->GetAlwaysEvaluate() || pProcessor->NeedsUpdate()) {
      pProcessor->Evaluate();
      pProcessor->SetEvaluationPending(false);
    }
  }
  // Only the outermost pass compacts; a nested one would shift the cells under the outer walk.
  if (--m_nPassDepth == 0 && m_nOrderHoles > 0) CompactOrderArray();
  // Edit drivers last for one pass unless manipulation is suspended, in which case they stay for a
  // later one.
  if (!m_bManipulationSuspended) DeleteEditDrivers(pFramework);
}

// Runs the active manipulator, then the edit drivers, then the state controllers they write to, so
// that the ordered walk starts from the moved state. If the manipulator needs no update, the
// drivers are not run either.
void CZUpdateGraph::ManipulationStep(IZUniverseMgr* pFramework) {
  CZProcessor* pManipulator = m_pActiveManipulator;
  if (!pManipulator->IsEvaluationPending() && !pManipulator->GetAlwaysEvaluate() &&
      !pManipulator->NeedsUpdate())
    return;
  int nResult = pManipulator->Evaluate();
  pManipulator->SetEvaluationPending(false);
  for (int i = 0; i < m_EditDrivers.GetCount(); ++i) {
    CZProcessor* pDriver = m_EditDrivers.GetAt(i);
    pDriver->Evaluate();
    pDriver->SetEvaluationPending(false);
  }
  if (!m_bControllersCollected) {
    // Index -1 stands for the manipulator itself, so it and the edit drivers share one loop.
    for (int d = -1; d < m_EditDrivers.GetCount(); ++d) {
      CZProcessor* pWriter = d < 0 ? pManipulator : m_EditDrivers.GetAt(d);
      int nOutputs = pWriter->GetNbOutputs();
      for (int i = 0; i < nOutputs; ++i) {
        CZEntity* pOut = nullptr;
        int32_t nParam = kZParamNone;
        pWriter->GetOutput(i, &pOut, &nParam);
        CZProcessor* pController = AsProcessor(pOut);
        if (!pController || !pController->IsKSController()) continue;
        CZPDGNode* pNode = pController->GetPDGNode();
        // Two writers may drive the same controller; adding it once keeps it from being listed
        // twice.
        if (pNode && pController->IsEnabled()) m_Controllers.AppendPtrUnique(pNode);
      }
    }
    m_bControllersCollected = true;
  }
  for (int i = 0; i < m_Controllers.GetCount(); ++i) {
    CZProcessor* pController = m_Controllers.GetAt(i)->m_pProcessor;
    if (pController->IsEvaluationPending() || pController->GetAlwaysEvaluate() ||
        pController->NeedsUpdate()) {
      pController->Evaluate();
      pController->SetEvaluationPending(false);
    }
  }
  // On another result the controllers have still been updated, but no constraint is released and
  // nothing is captured.
  if (nResult != kZOk) return;
  // Constraints generated for a state the manipulator moved let go unless engaged.
  IZFrameServices* pServices = ZGetFrameServices();
  int nOutputs = pManipulator->GetNbOutputs();
  for (int i = 0; i < nOutputs; ++i) {
    CZEntity* pOut = nullptr;
    int32_t nParam = kZParamNone;
    pManipulator->GetOutput(i, &pOut, &nParam);
    if (!pOut || !pOut->IsKindOf(kZClassPoseMixer)) continue;
    // A fresh list for each output; it is filled before the first constraint is disabled.
    CZProcessorPtrFArray constraints;
    pServices->CollectIdleGeneratedConstraints(static_cast<CZProcessor*>(pOut), &constraints);
    for (int k = 0; k < constraints.GetCount(); ++k)
      if (pFramework) pFramework->DisableProcessor(constraints.GetAt(k));
  }
  CaptureYielders();
}

// Pairs a yielding node with those strong predecessors that also yield and write its
// degree-of-freedom parameter, listing both. It also answers true when the node was listed earlier
// as another node's predecessor.
bool CZUpdateGraph::ListByDegreeOfFreedom(CZPDGNode* pNode) {
  CZProcessor* pYielder = pNode->m_pProcessor;
  int32_t nDOF = pYielder->GetDOFParam(1);
  if (nDOF == kZParamNone) return false;
  for (int i = 0; i < pNode->m_StrongPredecessors.GetCount(); ++i) {
    CZPDGNode* q = pNode->m_StrongPredecessors.GetAt(i);
    CZProcessor* pPred = q->m_pProcessor;
    if (q == pNode || q->m_bInYieldList || !pPred->IsEnabled() || !pPred->YieldsToManipulator()) continue;
    if (q->FindOutputIndex(pYielder, nDOF) < 0) continue;
    AppendToYieldList(pNode);
    AppendToYieldList(q);
  }
  return pNode->m_bInYieldList;
}

// Has the processors that yield to the manipulator capture their current state. The list is
// rebuilt only when invalid, but the capture happens on every call.
void CZUpdateGraph::CaptureYielders() {
  CZProcessor* pManipulator = m_pActiveManipulator;
  CZEntity* pOut = nullptr;
  int32_t nParam = kZParamNone;
  bool bHasOutput = pManipulator && pManipulator->GetNbOutputs() > 0;
  if (bHasOutput) pManipulator->GetOutput(0, &pOut, &nParam);
  if (!m_bYieldListValid) {
    EmptyYieldList();
    if (bHasOutput) {
      // The bits choose who is listed besides group constraints, which always are. Bit 0 admits
      // animation drivers and degree-of-freedom pairs; bit 1 admits the other yielders. In mode 1
      // a yielder without a matching predecessor is left out, while in mode 3 it is listed by
      // itself.
      bool bBit0 = (m_nCaptureMode & 1) != 0;
      bool bBit1 = (m_nCaptureMode & 2) != 0;
      for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
        CZProcessor* pYielder = p->m_pProcessor;
        if (!pYielder->YieldsToManipulator() || !Conflicts(pManipulator, pYielder, true)) continue;
        if (pYielder->IsGroupConstraint()) {
          AppendToYieldList(p);
        } else if (pYielder->IsKindOf(kZClassAnimDriver)) {
          if (bBit0) AppendToYieldList(p);
        } else {
          bool bListed = bBit0 && ListByDegreeOfFreedom(p);
          if (bBit1 && !bListed) AppendToYieldList(p);
        }
      }
      // Stays unset while there is no output, so the next call tries again.
      m_bYieldListValid = true;
    }
  }
  for (CZPDGNode* p = m_pFirstYield; p; p = p->m_pYieldNext)
    p->m_pProcessor->CaptureCurrentState(m_nCaptureMode, nParam);
}

// The members are emptied before the framework deletes anything, because deleting a processor can
// come back to DeleteNode, which changes the edit driver list. The local copy keeps the walk
// steady.
void CZUpdateGraph::DeleteEditDrivers(IZUniverseMgr* pFramework) {
  CZProcessorPtrFArray drivers;
  if (m_pActiveManipulator && m_pActiveManipulator->IsEditDriver()) {
    drivers.Append(m_pActiveManipulator);
    m_pActiveManipulator = nullptr;
    m_bManipulationSuspended = false;
  }
  for (int i = 0; i < m_EditDrivers.GetCount(); ++i) drivers.Append(m_EditDrivers.GetAt(i));
  m_EditDrivers.FreeBuffer();
  if (!pFramework) return;
  for (int i = 0; i < drivers.GetCount(); ++i) pFramework->DeleteProcessor(drivers.GetAt(i));
}

// ---------------------------------------------------------------- stored state

int CZUpdateGraph::WriteIndex(CZOStream& stream, const CZPDGNode* pNode) const {
  if (m_bShortIndices)
    return stream.WriteUShort(pNode ? static_cast<uint16_t>(pNode->m_nStreamIndex) : kShortNone);
  return stream.WriteInt32(pNode ? pNode->m_nStreamIndex : kLongNone);
}

int CZUpdateGraph::ReadIndex(CZIStream& stream, CZPDGNode** ppNode) const {
  *ppNode = nullptr;
  int32_t nIndex = -1;
  int nResult;
  if (m_bShortIndices) {
    uint16_t nShort = 0;
    nResult = stream.ReadUShort(nShort);
    // The short marker is turned into -1 so that both widths share the range test below.
    nIndex = nShort == kShortNone ? -1 : nShort;
  } else {
    nResult = stream.ReadInt32(nIndex);
  }
  if (nResult < 0) return nResult;
  // Out of range counts as none.
  if (nIndex >= 0 && nIndex < m_NodeTable.GetCount()) *ppNode = m_NodeTable.GetAt(nIndex);
  return kZOk;
}

// Writes a length, a flag and, if the graph is stored, the nodes, order, edges and capture mode.
// The length starts as 0 and is patched at the end, so a reader can skip the block. Unless an
// order is being restored and the stream is a file, only the length and a false flag are written.
int CZUpdateGraph::Write(CZOStream& stream, IZUniverseMgr* pFramework) {
  int32_t nLengthPos = stream.GetPosition();
  int nResult = stream.WriteInt32(0);
  if (nResult < 0) return nResult;
  bool bStored = m_bRestoringOrder && stream.GetStreamMode() == CZPersistContext::kModeStreamFile;
  nResult = stream.WriteBool(bStored);
  if (nResult < 0) return nResult;
  if (bStored) {
    // Edges and order are completed first, so that the stored form needs no repair when it is
    // read.
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext)
      if (p->m_pProcessor->IsEnabled() && !p->m_bLinked) ComputeEdges(p);
    m_bEdgesValid = true;
    if (!m_bOrderValid) ComputeOrder();

    m_bShortIndices = m_nNodeCount < kShortIndexLimit;
    if ((nResult = stream.WriteInt32(m_nNodeCount)) < 0) return nResult;
    int32_t nIndex = 0;
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
      // Indices follow the node list. They are given out here, before the order and edges refer to
      // them.
      p->m_nStreamIndex = nIndex++;
      CZProcessor* pProcessor = p->m_pProcessor;
      if (pFramework) {
        nResult = pFramework->WriteEntityReference(stream, pProcessor);
      } else {
        nResult = stream.WriteInt32(-1);
      }
      if (nResult < 0) return nResult;
      // An enabled, linked node gives 1 + 8 = 9, and 25 if it is also evaluated always.
      // ReadContent does not use the yield bit and has that list rebuilt instead.
      uint8_t nFlags = static_cast<uint8_t>((p->m_bLinked ? 1 : 0) | (p->m_bInYieldList ? 2 : 0) |
                                            (p->m_bSubStep ? 4 : 0) | (pProcessor->IsEnabled() ? 8 : 0) |
                                            (pProcessor->GetAlwaysEvaluate() ? 16 : 0));
      if ((nResult = stream.WriteByte(nFlags)) < 0) return nResult;
      if ((nResult = stream.WriteInt32(p->m_nVisitCount)) < 0) return nResult;
    }

    if ((nResult = stream.WriteInt32(m_nOrderCount)) < 0) return nResult;
    for (CZPDGNode* p = m_pFirstInOrder; p; p = p->m_pOrderNext)
      if ((nResult = WriteIndex(stream, p)) < 0) return nResult;

    if ((nResult = stream.WriteInt32(m_nNodeCount)) < 0) return nResult;
    std::vector<const CZPDGNode*> strong;
    std::vector<const CZPDGNode*> weak;
    std::unordered_set<const CZPDGNode*> seen;
    for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext) {
      // A pair added twice is stored once.
      strong.clear();
      weak.clear();
      seen.clear();
      // Strong successors go first into the shared set, so a node reached both ways is stored as
      // strong only. Strong B with a full list of B, C, C gives strong B and weak C.
      for (int i = 0; i < p->m_StrongSuccessors.GetCount(); ++i) {
        const CZPDGNode* s = p->m_StrongSuccessors.GetAt(i);
        if (seen.insert(s).second) strong.push_back(s);
      }
      for (int i = 0; i < p->m_AllSuccessors.GetCount(); ++i) {
        const CZPDGNode* s = p->m_AllSuccessors.GetAt(i);
        if (seen.insert(s).second) weak.push_back(s);
      }
      // The counts are stored in 16 bits; a larger one would be cut short and leave the reader out
      // of step.
      if (weak.size() > 0xFFFF || strong.size() > 0xFFFF) return kZWriteError;
      if ((nResult = stream.WriteUShort(static_cast<uint16_t>(weak.size()))) < 0) return nResult;
      if ((nResult = stream.WriteUShort(static_cast<uint16_t>(strong.size()))) < 0) return nResult;
      for (const CZPDGNode* s : weak)
        if ((nResult = WriteIndex(stream, s)) < 0) return nResult;
      for (const CZPDGNode* s : strong)
        if ((nResult = WriteIndex(stream, s)) < 0) return nResult;
    }
    if ((nResult = stream.WriteUInt32(static_cast<uint32_t>(m_nCaptureMode))) < 0) return nResult;
  }
  return stream.PatchBlockLength(nLengthPos);
}

// The content is taken only into an empty graph under the same conditions Write stored it in, and
// with a framework to resolve references. Otherwise the block is skipped. Either way a successful
// read ends exactly at the block's end.
int CZUpdateGraph::Read(CZIStream& stream, IZUniverseMgr* pFramework) {
  m_NodeTable.FreeBuffer();
  int32_t nLength = 0;
  int nResult = stream.ReadInt32(nLength);
  if (nResult < 0) return nResult;
  // At least one byte is needed for the stored flag, and the block must fit into what the stream
  // still holds.
  if (nLength < 1 || nLength > stream.GetBytesLeft()) return kZReadError;
  int32_t nEnd = stream.GetPosition() + nLength;
  bool bStored = false;
  if ((nResult = stream.ReadBool(bStored)) < 0) return nResult;
  bool bTake = bStored && m_bRestoringOrder && stream.GetStreamMode() == CZPersistContext::kModeStreamFile &&
               m_nNodeCount == 0 && pFramework;
  if (bTake) nResult = ReadContent(stream, pFramework, nEnd);
  m_NodeTable.FreeBuffer();
  if (nResult < 0) return nResult;
  if (stream.GetPosition() > nEnd) return kZReadError;
  return stream.SeekTo(nEnd);
}

// Rebuilds the graph in the order Write stored it. Each count is checked against the bytes left
// before it is used, with 64-bit products so that a huge count cannot overflow the test.
int CZUpdateGraph::ReadContent(CZIStream& stream, IZUniverseMgr* pFramework, int32_t nEnd) {
  int32_t nNodes = 0;
  int nResult = stream.ReadInt32(nNodes);
  if (nResult < 0) return nResult;
  // Each node holds at least its flags byte and its visit count.
  if (nNodes < 0 || static_cast<int64_t>(nNodes) * 5 > nEnd - stream.GetPosition()) return kZReadError;
  m_bShortIndices = nNodes < kShortIndexLimit;
  m_NodeTable.Reserve(nNodes);
  for (int32_t n = 0; n < nNodes; ++n) {
    CZEntity* pEntity = nullptr;
    nResult = pFramework->ReadEntityReference(stream, kZClassProcessor, &pEntity);
    if (nResult < 0) {
      // An unresolved reference leaves a gap; a broken stream ends the read.
      if (stream.HasFailed()) return nResult;
      pEntity = nullptr;
    }
    uint8_t nFlags = 0;
    int32_t nVisits = 0;
    if ((nResult = stream.ReadByte(nFlags)) < 0) return nResult;
    if ((nResult = stream.ReadInt32(nVisits)) < 0) return nResult;
    CZProcessor* pProcessor = AsProcessor(pEntity);
    // A processor named twice keeps its first node.
    if (!pProcessor || pProcessor->GetPDGNode()) {
      // The gap keeps later nodes at their stored index, which the order and the edges refer to.
      m_NodeTable.Append(nullptr);
      continue;
    }
    CZPDGNode* pNode = new CZPDGNode(pProcessor);
    pProcessor->SetPDGNode(pNode);
    AppendNode(pNode);
    m_NodeTable.Append(pNode);
    pNode->m_bLinked = (nFlags & 1) != 0;
    pNode->m_bSubStep = (nFlags & 4) != 0;
    pNode->m_nVisitCount = nVisits;
    if (nFlags & 8) {
      pNode->Activate();
      pProcessor->SetEvaluationPending(true);
    }
    if (nFlags & 16) pProcessor->SetAlwaysEvaluate(true);
    // Asks the processor and not the flag, so one that was already enabled is counted too.
    if (pProcessor->IsEnabled()) ++m_nEnabledCount;
  }

  int nWidth = m_bShortIndices ? 2 : 4;
  int32_t nOrder = 0;
  if ((nResult = stream.ReadInt32(nOrder)) < 0) return nResult;
  if (nOrder < 0 || static_cast<int64_t>(nOrder) * nWidth > nEnd - stream.GetPosition()) return kZReadError;
  for (int32_t i = 0; i < nOrder; ++i) {
    CZPDGNode* pNode = nullptr;
    if ((nResult = ReadIndex(stream, &pNode)) < 0) return nResult;
    // A gap or a repeated node is passed over, since appending a node twice would break the linked
    // order.
    if (pNode && !pNode->m_bInOrder) AppendToOrder(pNode);
  }
  // An order that leaves an enabled processor out is computed again.
  m_bOrderValid = m_nOrderCount == m_nEnabledCount;
  for (CZPDGNode* p = m_pFirstNode; p && m_bOrderValid; p = p->m_pNext)
    if (p->m_pProcessor->IsEnabled() && !p->m_bInOrder) m_bOrderValid = false;

  int32_t nEdgeNodes = 0;
  if ((nResult = stream.ReadInt32(nEdgeNodes)) < 0) return nResult;
  // The count includes gaps, because Write stores an edge record for each node.
  if (nEdgeNodes != m_NodeTable.GetCount()) return kZFail;
  for (int32_t n = 0; n < nEdgeNodes; ++n) {
    uint16_t nWeak = 0;
    uint16_t nStrong = 0;
    if ((nResult = stream.ReadUShort(nWeak)) < 0) return nResult;
    if ((nResult = stream.ReadUShort(nStrong)) < 0) return nResult;
    if ((static_cast<int64_t>(nWeak) + nStrong) * nWidth > nEnd - stream.GetPosition()) return kZReadError;
    CZPDGNode* pFrom = m_NodeTable.GetAt(n);
    for (int i = 0; i < nWeak + nStrong; ++i) {
      CZPDGNode* pTo = nullptr;
      if ((nResult = ReadIndex(stream, &pTo)) < 0) return nResult;
      // Weak successors are stored first, so index nWeak begins the strong ones. Edges from or to
      // a gap are still read, to keep the stream position right, but not linked.
      if (pFrom && pTo) Link(pFrom, pTo, i >= nWeak);
    }
  }
  m_bEdgesValid = true;
  // A node stored as unlinked gets its edges at the next pass.
  for (CZPDGNode* p = m_pFirstNode; p; p = p->m_pNext)
    if (p->m_pProcessor->IsEnabled() && !p->m_bLinked) m_bEdgesValid = false;

  uint32_t nCaptureMode = 0;
  if ((nResult = stream.ReadUInt32(nCaptureMode)) < 0) return nResult;
  m_nCaptureMode = static_cast<int32_t>(nCaptureMode);

  // Manipulation state is not carried over: the graph starts without a manipulator or suspensions,
  // and the yield list and controllers are collected again when needed.
  DropControllers();
  EmptyYieldList();
  m_pActiveManipulator = nullptr;
  m_EditDrivers.FreeBuffer();
  m_bYieldListValid = false;
  m_bControllersCollected = false;
  m_bSuspensionApplied = false;
  m_bManipulationSuspended = false;
  return kZOk;
}
