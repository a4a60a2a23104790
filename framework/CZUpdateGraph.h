// The processor dependency graph of one framework: a node per enabled
// processor, edges from what each writes to what others read (strong when the
// reader's level is at or above the writer's), an evaluation order computed
// lazily over the strong edges with cycles broken deterministically, and the
// manipulation state: one active manipulator, one-shot edit drivers, and the
// suspension and re-capture of the processors the manipulator overrides.
#pragma once

#include <cstdint>
#include <vector>

#include "CZFlexArray.h"

class CZIStream;
class CZOStream;
class CZPDGNode;
class CZProcessor;
class IZUniverseMgr;

constexpr int32_t kZClassCopyGeometry = 113;

class CZUpdateGraph {
 public:
  CZUpdateGraph();
  ~CZUpdateGraph();
  CZUpdateGraph(const CZUpdateGraph&) = delete;
  CZUpdateGraph& operator=(const CZUpdateGraph&) = delete;

  void AddNode(CZProcessor* pProcessor);
  void EnableNode(CZProcessor* pProcessor);
  void DisableNode(CZProcessor* pProcessor);
  void ResortNode(CZProcessor* pProcessor);
  void DeleteNode(CZProcessor* pProcessor);

  // One evaluation of every due processor in order; the sub-step pass only
  // takes the nodes flagged for sub-steps.
  void FullPass(IZUniverseMgr* pFramework) { Pass(pFramework, false); }
  void SubStepPass(IZUniverseMgr* pFramework) { Pass(pFramework, true); }
  // Edit drivers live for one pass: the framework deletes them.
  void DeleteEditDrivers(IZUniverseMgr* pFramework);

  // The stored state: 7, or a negative stream result (-5 when a node has more
  // than 65535 successors of one kind).
  int Write(CZOStream& stream, IZUniverseMgr* pFramework);
  int Read(CZIStream& stream, IZUniverseMgr* pFramework);

  // True when an output of A and an output of B at a level not below A's name
  // the same parameter, or (with bChain) two controllers of one state.
  static bool Conflicts(CZProcessor* pA, CZProcessor* pB, bool bChain);

  void ComputeEdges(CZPDGNode* pNode);
  void UnlinkNode(CZPDGNode* pNode);
  void ComputeOrder();

  void SetStoreEvaluationOrder(bool bStore) { m_bStoreEvaluationOrder = bStore; }
  bool GetStoreEvaluationOrder() const { return m_bStoreEvaluationOrder; }
  void SetRestoringOrder(bool bRestoring) { m_bRestoringOrder = bRestoring; }
  bool IsRestoringOrder() const { return m_bRestoringOrder; }
  void SuspendManipulation() { m_bManipulationSuspended = true; }
  void ResumeManipulation() { m_bManipulationSuspended = false; }
  bool IsManipulationSuspended() const { return m_bManipulationSuspended; }

  void AddClockUsers(int32_t nDelta) { m_nClockUsers += nDelta; }
  int32_t GetClockUsers() const { return m_nClockUsers; }
  CZProcessor* GetActiveManipulator() const { return m_pActiveManipulator; }
  int GetEditDriverCount() const { return m_EditDrivers.GetCount(); }
  int32_t GetNodeCount() const { return m_nNodeCount; }
  int32_t GetEnabledCount() const { return m_nEnabledCount; }
  int32_t GetOrderCount() const { return m_nOrderCount; }
  CZPDGNode* GetFirstNode() const { return m_pFirstNode; }
  CZPDGNode* GetFirstInOrder() const { return m_pFirstInOrder; }
  CZPDGNode* GetFirstYielder() const { return m_pFirstYield; }
  bool AreEdgesValid() const { return m_bEdgesValid; }
  bool IsOrderValid() const { return m_bOrderValid; }
  bool IsSuspensionApplied() const { return m_bSuspensionApplied; }
  int32_t GetCaptureMode() const { return m_nCaptureMode; }
  void SetCaptureMode(int32_t nMode) { m_nCaptureMode = nMode; }
  bool UsesShortIndices() const { return m_bShortIndices; }

 private:
  void Pass(IZUniverseMgr* pFramework, bool bSubStep);
  void ManipulationStep(IZUniverseMgr* pFramework);
  void CaptureYielders();
  bool ListByDegreeOfFreedom(CZPDGNode* pNode);
  void PlaceNode(CZPDGNode* pNode);
  void AppendToOrder(CZPDGNode* pNode);
  void RemoveFromOrder(CZPDGNode* pNode);
  void AppendToYieldList(CZPDGNode* pNode);
  void RemoveFromYieldList(CZPDGNode* pNode);
  void EmptyYieldList();
  void DropControllers();
  void UnsuspendAll();
  void AppendNode(CZPDGNode* pNode);
  void FreeNodes();
  void ClearOrderArray();
  void CompactOrderArray();
  int WriteIndex(CZOStream& stream, const CZPDGNode* pNode) const;
  int ReadIndex(CZIStream& stream, CZPDGNode** ppNode) const;
  int ReadContent(CZIStream& stream, IZUniverseMgr* pFramework, int32_t nEnd);

  CZPDGNode* m_pFirstNode;
  CZPDGNode* m_pLastNode;
  int32_t m_nNodeCount;
  int32_t m_nClockUsers;
  CZPDGNodePtrFArray m_Controllers;
  CZPDGNode* m_pFirstInOrder;
  CZPDGNode* m_pLastInOrder;
  int32_t m_nOrderCount;
  // The same order as one array, which a pass walks: a node that leaves the
  // order during a pass leaves a null cell, compacted once no pass runs.
  // Each cell also holds the node's processor, so that a pass loads the two at once.
  struct SZOrderCell {
    CZPDGNode* m_pNode;
    CZProcessor* m_pProcessor;
  };
  std::vector<SZOrderCell> m_aOrder;
  int32_t m_nOrderHoles;
  int32_t m_nPassDepth;
  CZPDGNode* m_pFirstYield;
  CZPDGNode* m_pLastYield;
  int32_t m_nCaptureMode;
  CZProcessor* m_pActiveManipulator;   // not owned
  CZProcessorPtrFArray m_EditDrivers;  // not owned
  bool m_bEdgesValid;
  bool m_bOrderValid;
  bool m_bYieldListValid;
  bool m_bControllersCollected;
  bool m_bSuspensionApplied;
  bool m_bManipulationSuspended;
  int32_t m_nEnabledCount;
  bool m_bStoreEvaluationOrder;
  bool m_bRestoringOrder;
  bool m_bShortIndices;
  CZPDGNodePtrFArray m_NodeTable;
};
