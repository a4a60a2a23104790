// One enabled processor's place in the update graph: its edges to the
// processors it must follow or precede, its links in the creation list, the
// evaluation order and the yield list, and the flags the ordering uses.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"

class CZEntity;
class CZProcessor;

class CZPDGNode {
 public:
  explicit CZPDGNode(CZProcessor* pProcessor);
  CZPDGNode(const CZPDGNode&) = delete;
  CZPDGNode& operator=(const CZPDGNode&) = delete;

  // Enabled flag and the processor's hooks; a suspended node is told nothing.
  void Activate();
  void Deactivate();
  void Suspend();
  void Unsuspend();

  void AddSuccessor(CZPDGNode* pNode, bool bStrong);
  void AddPredecessor(CZPDGNode* pNode, bool bStrong);
  // Removes every edge between this node and the other, at both ends.
  void RemoveEdgesWith(CZPDGNode* pNode);
  // Removes every edge of this node, at both ends.
  void RemoveAllEdges();
  // The first output of the processor that names the entity with a parameter
  // the entity accepts together with nParamID; -1 when none.
  int FindOutputIndex(CZEntity* pEntity, int32_t nParamID) const;
  bool HasStrongSuccessor(const CZPDGNode* pNode) const { return m_StrongSuccessors.Contains(pNode); }

  // What a pass reads of every node comes first, on one cache line.
  CZProcessor* m_pProcessor;  // not owned
  CZPDGNode* m_pOrderNext;
  bool m_bInOrder;
  bool m_bSuspended;
  bool m_bSubStep;
  bool m_bLinked;
  bool m_bInYieldList;
  int32_t m_nVisitCount;
  int32_t m_nStreamIndex;
  int32_t m_nOrderIndex;  // its cell in the graph's order array, -1 when not in order
  CZPDGNode* m_pOrderPrev;
  CZPDGNode* m_pNext;
  CZPDGNode* m_pPrev;
  CZPDGNode* m_pYieldNext;
  CZPDGNode* m_pYieldPrev;
  CZPDGNodePtrFArray m_StrongSuccessors;
  CZPDGNodePtrFArray m_StrongPredecessors;
  CZPDGNodePtrFArray m_AllSuccessors;
  CZPDGNodePtrFArray m_AllPredecessors;
};
