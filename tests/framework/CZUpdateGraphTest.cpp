/*
 * Checks how the update graph turns processors' declared reads and writes into edges, an order and
 * a pass. Test processors append their labels to one shared log when evaluated, so comparing the
 * log with a list of names checks both order and selection. Channels are normally declared first,
 * then a processor is added and enabled, and a full pass or an explicit order computation follows.
 * The second half writes a graph's order to a memory stream and reads it into another graph,
 * including blocks built by hand with bad indices or cut short. The graph links to processors it
 * does not own, so the order in which graphs and processors are destroyed matters throughout.
 */
#include "CZUpdateGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CZAnimDriver.h"
#include "CZFakeUniverseMgr.h"
#include "CZGraphTestProcessor.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPDGNode.h"
#include "IZFrameServices.h"
#include "IZPoseMixer.h"
#include "ZResult.h"

namespace {

// Gives the graph the two answers these tests vary or inspect: whether the framework is running,
// and which processors it was asked to delete.
class CZGraphFramework : public CZFakeUniverseMgr {
 public:
  bool IsRunning() override { return m_bRunning; }
  // Only notes the pointer. The processors are elements of the fixture's deque, so deleting one
  // here would destroy it twice.
  void DeleteProcessor(CZProcessor* pProcessor) override { m_Deleted.push_back(pProcessor); }
  bool m_bRunning = true;
  std::vector<CZProcessor*> m_Deleted;
};

// States and processors live in deques because emplace_back on a deque leaves the addresses of
// existing elements valid. The graph, the channels and the tests all keep raw pointers to them,
// which a vector would break as it grew.
class CZUpdateGraphTest : public testing::Test {
 protected:
  CZGraphTestState* State() { return &m_States.emplace_back(); }
  // The pool owns the processor, and the returned pointer is good until m_Procs is cleared.
  CZGraphTestProcessor* Proc(const char* szName, int32_t nClassID = 1060) {
    CZGraphTestProcessor* p = &m_Procs.emplace_back(&m_Log, szName, nClassID);
    // The stream address is the index in the pool: the first processor gets 1 - 1 = 0. Clearing
    // the pool starts the numbering at 0 again, which lets stored-order tests reuse the same
    // addresses.
    p->SetStreamAddress(static_cast<int32_t>(m_Procs.size()) - 1);
    return p;
  }
  void AddEnabled(CZUpdateGraph& graph, CZProcessor* p) {
    graph.AddNode(p);
    graph.EnableNode(p);
  }
  // Reads the labels along the order links without evaluating anything, so the order must have
  // been computed before. The downcast holds because these tests put nothing but test processors
  // into their graphs.
  static std::vector<std::string> Order(const CZUpdateGraph& graph) {
    std::vector<std::string> names;
    for (CZPDGNode* p = graph.GetFirstInOrder(); p; p = p->m_pOrderNext)
      names.push_back(static_cast<CZGraphTestProcessor*>(p->m_pProcessor)->m_szLabel);
    return names;
  }

  std::vector<std::string> m_Log;
  std::deque<CZGraphTestState> m_States;
  std::deque<CZGraphTestProcessor> m_Procs;
  CZGraphFramework m_Framework;
  // Declared last and therefore destroyed first, while the processors its nodes point to still
  // exist.
  CZUpdateGraph m_Graph;
};

using Names = std::vector<std::string>;

// Both write parameter 7 of one state, at levels 2000 and 3000. The check is directional: low
// against high conflicts, high against low does not, so swapping the arguments changes the answer.
TEST_F(CZUpdateGraphTest, ConflictsOnlyTowardsTheHigherOrEqualLevel) {
  CZGraphTestState* pState = State();
  CZGraphTestProcessor* pLow = Proc("low");
  CZGraphTestProcessor* pHigh = Proc("high");
  pLow->Writes(pState, 7, 2000);
  pHigh->Writes(pState, 7, 3000);
  EXPECT_TRUE(CZUpdateGraph::Conflicts(pLow, pHigh, false));
  EXPECT_FALSE(CZUpdateGraph::Conflicts(pHigh, pLow, false));
  // Another parameter does not conflict; "all" (-2) matches any.
  CZGraphTestProcessor* pOther = Proc("other");
  pOther->Writes(pState, 8, 3000);
  EXPECT_FALSE(CZUpdateGraph::Conflicts(pLow, pOther, false));
  CZGraphTestProcessor* pAll = Proc("all");
  pAll->Writes(pState, kZParamAll, 3000);
  EXPECT_TRUE(CZUpdateGraph::Conflicts(pLow, pAll, false));
}

// a and b write to different mixers, so their direct targets never meet. Both mixers are
// controllers writing all of the same state, so a conflict appears once the check follows a to
// mixA to the state and b to mixB to the state, which the last argument switches on.
TEST_F(CZUpdateGraphTest, ChainedControllersOfOneStateConflictOnlyWithChain) {
  CZGraphTestState* pState = State();
  CZGraphTestProcessor* pMixA = Proc("mixA");
  CZGraphTestProcessor* pMixB = Proc("mixB");
  pMixA->m_bKSController = pMixB->m_bKSController = true;
  pMixA->Writes(pState, kZParamAll);
  pMixB->Writes(pState, kZParamAll);
  CZGraphTestProcessor* pA = Proc("a");
  CZGraphTestProcessor* pB = Proc("b");
  pA->Writes(pMixA, 5);
  pB->Writes(pMixB, 5);
  EXPECT_TRUE(CZUpdateGraph::Conflicts(pA, pB, true));
  EXPECT_FALSE(CZUpdateGraph::Conflicts(pA, pB, false));
}

// The writer's level is 2000. A reader at 1999 lies just below it and gets a weak edge, while one
// at 1000000 gets a strong edge. The weak reader therefore keeps its early place and only the
// other moves behind the writer.
TEST_F(CZUpdateGraphTest, ReaderAboveTheWritersLevelIsStrongBelowItOnlyWeak) {
  CZGraphTestState* pState = State();
  // Readers created first, so only the strong edge can move one behind the writer.
  CZGraphTestProcessor* pWeakReader = Proc("weak");
  CZGraphTestProcessor* pStrongReader = Proc("strong");
  CZGraphTestProcessor* pWriter = Proc("writer");
  pWeakReader->Reads(pState, 3, 1999);
  pStrongReader->Reads(pState, 3, 1000000);
  pWriter->Writes(pState, 3, 2000);
  AddEnabled(m_Graph, pWeakReader);
  AddEnabled(m_Graph, pStrongReader);
  AddEnabled(m_Graph, pWriter);
  CZPDGNode* pW = pWriter->GetPDGNode();
  // The list of all successors holds weak and strong edges together, so the strong reader is
  // counted in both lists.
  EXPECT_EQ(pW->m_AllSuccessors.GetCount(), 2);
  ASSERT_EQ(pW->m_StrongSuccessors.GetCount(), 1);
  EXPECT_EQ(pW->m_StrongSuccessors.GetAt(0), pStrongReader->GetPDGNode());
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"weak", "writer", "strong"}));
}

TEST_F(CZUpdateGraphTest, RandomDagsFollowEveryStrongEdgeAndIgnoreWeakOnes) {
  // The fixed seed makes a failing round repeat in the same way with the same standard library.
  std::mt19937 rng(12345);
  for (int nRound = 0; nRound < 20; ++nRound) {
    const int n = 30;
    std::vector<int> rank(n);
    for (int i = 0; i < n; ++i) rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), rng);  // creation index -> topological rank
    std::vector<int> byRank(n);
    for (int i = 0; i < n; ++i) byRank[rank[i]] = i;
    auto pGraph = std::make_unique<CZUpdateGraph>();
    CZUpdateGraph& graph = *pGraph;
    std::vector<CZGraphTestProcessor*> procs;
    for (int i = 0; i < n; ++i) procs.push_back(Proc(std::to_string(i).c_str()));
    std::vector<std::pair<int, int>> strong;
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int e = 0; e < 60; ++e) {
      int a = pick(rng), b = pick(rng);
      // A processor paired with itself is skipped, so a round has at most 60 edges, of which at
      // most 40 are strong.
      if (a == b) continue;
      // A fresh state for each pair keeps the edges apart. With a shared state, one writer would
      // also be linked to the readers of other pairs and the list of strong edges would no longer
      // be complete.
      CZGraphTestState* pState = State();
      // Strong edges point up in rank; weak ones anywhere, including backwards.
      bool bStrong = e % 3 != 0;
      // Strong pairs are turned so that they run from lower to higher rank. With a at rank 9 and b
      // at rank 4 the edge goes from b to a, which rules out a cycle of strong edges. Weak pairs
      // stay as drawn.
      int nFrom = bStrong && rank[b] < rank[a] ? b : a;
      int nTo = nFrom == a ? b : a;
      procs[nFrom]->Writes(pState, 1, 2000);
      // The reader's level alone decides the kind of edge. At 2000 it equals the writer's level
      // and is strong, at 1000 it lies below and is weak.
      procs[nTo]->Reads(pState, 1, bStrong ? 2000 : 1000);
      if (bStrong) strong.emplace_back(nFrom, nTo);
    }
    // Enabling waits until all channels are declared, as a change made afterwards would need
    // ResortNode to be noticed.
    for (CZGraphTestProcessor* p : procs) AddEnabled(graph, p);
    graph.ComputeOrder();
    ASSERT_EQ(graph.GetOrderCount(), n);
    std::map<std::string, int> pos;
    int k = 0;
    for (CZPDGNode* p = graph.GetFirstInOrder(); p; p = p->m_pOrderNext)
      pos[static_cast<CZGraphTestProcessor*>(p->m_pProcessor)->m_szLabel] = k++;
    // Together with the order count this shows that all n distinct labels were visited, so no node
    // is missing or listed twice in the order.
    ASSERT_EQ(pos.size(), static_cast<size_t>(n));
    // Reference: Kahn's algorithm proves the strong edges acyclic; the order must respect each.
    std::vector<int> indeg(n, 0);
    // The same pair can be drawn more than once. Each copy raises the count here and lowers it
    // again in the loop below, so duplicates cancel out.
    for (auto& e : strong) ++indeg[e.second];
    std::vector<int> ready;
    for (int i = 0; i < n; ++i)
      if (!indeg[i]) ready.push_back(i);
    int nSorted = 0;
    while (!ready.empty()) {
      int v = ready.back();
      ready.pop_back();
      ++nSorted;
      for (auto& e : strong)
        if (e.first == v && --indeg[e.second] == 0) ready.push_back(e.second);
    }
    ASSERT_EQ(nSorted, n);
    for (auto& e : strong)
      EXPECT_LT(pos[std::to_string(e.first)], pos[std::to_string(e.second)]) << "round " << nRound;
    // The graph goes before its processors.
    pGraph.reset();
    // Each round starts with an empty pool, which keeps labels, indices and stream addresses
    // running from 0 to 29.
    m_Procs.clear();
    m_States.clear();
  }
}

// x and y feed each other, so no order can satisfy both edges and the graph must pick a start. x
// has two successors and y has one, so x goes first in the plain case. When x is a controller, its
// predecessor y starts instead. z follows x in both.
TEST_F(CZUpdateGraphTest, CycleStartsAtMostSuccessorsOrItsPredecessorForControllers) {
  struct SZCase {
    bool m_bController;
    Names m_Order;
  };
  for (const SZCase& c : {SZCase{false, {"x", "y", "z"}}, SZCase{true, {"y", "x", "z"}}}) {
    // A graph per case ends with the iteration, so the first case's nodes cannot affect the second
    // one's order.
    CZUpdateGraph graph;
    CZGraphTestProcessor* pX = Proc("x");
    CZGraphTestProcessor* pY = Proc("y");
    CZGraphTestProcessor* pZ = Proc("z");
    pX->m_bKSController = c.m_bController;
    // x -> y -> x, and x -> z.
    CZGraphTestState* pXY = State();
    CZGraphTestState* pYX = State();
    CZGraphTestState* pXZ = State();
    pX->Writes(pXY, 1);
    pY->Reads(pXY, 1);
    pY->Writes(pYX, 1);
    pX->Reads(pYX, 1);
    pX->Writes(pXZ, 1);
    pZ->Reads(pXZ, 1);
    AddEnabled(graph, pX);
    AddEnabled(graph, pY);
    AddEnabled(graph, pZ);
    graph.ComputeOrder();
    EXPECT_EQ(Order(graph), c.m_Order) << c.m_bController;
  }
}

// The copy processor is created and added first and has no edges, so plain insertion order would
// give copy before plain. Its class id alone moves it to the back.
TEST_F(CZUpdateGraphTest, CopyGeometryComesAfterOtherReadyNodes) {
  CZGraphTestProcessor* pCopy = Proc("copy", kZClassCopyGeometry);
  CZGraphTestProcessor* pPlain = Proc("plain");
  AddEnabled(m_Graph, pCopy);
  AddEnabled(m_Graph, pPlain);
  m_Graph.ComputeOrder();
  EXPECT_EQ(Order(m_Graph), (Names{"plain", "copy"}));
}

// The dependencies are a to b to c, but the processors are created and enabled in the opposite
// order. The log can read a, b, c only if the edges were followed.
TEST_F(CZUpdateGraphTest, DisableAndEnableRecomputeAndDeleteForgets) {
  CZGraphTestState* pS1 = State();
  CZGraphTestState* pS2 = State();
  CZGraphTestProcessor* pC = Proc("c");
  CZGraphTestProcessor* pB = Proc("b");
  CZGraphTestProcessor* pA = Proc("a");
  pA->Writes(pS1, 1);
  pB->Reads(pS1, 1);
  pB->Writes(pS2, 1);
  pC->Reads(pS2, 1);
  for (CZGraphTestProcessor* p : {pC, pB, pA}) AddEnabled(m_Graph, p);
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"a", "b", "c"}));
  EXPECT_EQ(pB->m_nActivations, 1);

  m_Graph.DisableNode(pB);
  EXPECT_FALSE(pB->IsEnabled());
  EXPECT_EQ(pB->m_nDeactivations, 1);
  // Disabling b also removes the edge from its neighbour's list. Without b nothing connects a and
  // c, so the next pass runs them in insertion order, c before a.
  EXPECT_EQ(pA->GetPDGNode()->m_AllSuccessors.GetCount(), 0);
  EXPECT_EQ(m_Graph.GetOrderCount(), 2);
  m_Log.clear();
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"c", "a"}));

  // The node survived the disabling, so enabling needs no second AddNode, and both edges are found
  // again from the channels.
  m_Graph.EnableNode(pB);
  m_Log.clear();
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"a", "b", "c"}));

  m_Graph.DisableNode(pB);
  m_Graph.DeleteNode(pB);
  // Deleting the node clears the processor's link to it, while the processor itself stays in the
  // pool.
  EXPECT_EQ(pB->GetPDGNode(), nullptr);
  EXPECT_EQ(m_Graph.GetNodeCount(), 2);
  m_Log.clear();
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"c", "a"}));
}

// Both are enabled without channels and so run in insertion order. The channels added later take
// effect through ResortNode, and calling it for the reader alone is enough to place it behind the
// writer.
TEST_F(CZUpdateGraphTest, ResortPicksUpChangedChannels) {
  CZGraphTestState* pState = State();
  CZGraphTestProcessor* pReader = Proc("reader");
  CZGraphTestProcessor* pWriter = Proc("writer");
  AddEnabled(m_Graph, pReader);
  AddEnabled(m_Graph, pWriter);
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"reader", "writer"}));
  pReader->Reads(pState, 1);
  pWriter->Writes(pState, 1);
  m_Graph.ResortNode(pReader);
  m_Log.clear();
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"writer", "reader"}));
}

// Evaluation can be due because it is pending or because the processor is set to evaluate at each
// pass. The run-only flag then holds a due processor back while the framework is stopped.
TEST_F(CZUpdateGraphTest, PassEvaluatesOnlyWhatIsDueAndMayRun) {
  CZGraphTestProcessor* pIdle = Proc("idle");
  CZGraphTestProcessor* pAlways = Proc("always");
  CZGraphTestProcessor* pRunOnly = Proc("runonly");
  CZGraphTestProcessor* pSub = Proc("sub");
  for (CZGraphTestProcessor* p : {pIdle, pAlways, pRunOnly, pSub}) {
    // With this off, a processor is no longer due by its own answer, which leaves the pending flag
    // and the always flag as reasons to run.
    p->m_bNeedsUpdate = false;
    AddEnabled(m_Graph, p);
  }
  pAlways->SetAlwaysEvaluate(true);
  pRunOnly->SetRunOnlyWhileRunning(true);
  // The node exists from AddNode on, so this flag can be set only after the processor was added.
  pSub->GetPDGNode()->m_bSubStep = true;
  pSub->SetAlwaysEvaluate(true);
  m_Framework.m_bRunning = false;
  m_Graph.FullPass(&m_Framework);  // everything is pending once after enabling
  EXPECT_EQ(m_Log, (Names{"idle", "always", "sub"}));
  EXPECT_FALSE(pIdle->IsEvaluationPending());
  // A processor that was held back keeps its pending flag. That is why it runs in the next pass,
  // once the framework is running, while idle does not.
  EXPECT_TRUE(pRunOnly->IsEvaluationPending());
  m_Log.clear();
  m_Framework.m_bRunning = true;
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"always", "runonly", "sub"}));
  m_Log.clear();
  m_Graph.SubStepPass(&m_Framework);
  // The sub-step pass looks at the node's flag: always is due as well, but it is left out.
  EXPECT_EQ(m_Log, (Names{"sub"}));
}

// Disables its own node during Evaluate, which takes away the very entry the pass is standing on.
// The pass must still find its way to the following one.
class CZSelfDisablingProcessor : public CZGraphTestProcessor {
 public:
  CZSelfDisablingProcessor(std::vector<std::string>* pLog, CZUpdateGraph* pGraph)
      : CZGraphTestProcessor(pLog, "once"), m_pGraph(pGraph) {}
  int Evaluate() override {
    // The base call comes first so that the label is logged before the node leaves the order.
    CZGraphTestProcessor::Evaluate();
    m_pGraph->DisableNode(this);
    return 7;
  }
  CZUpdateGraph* m_pGraph;
};

TEST_F(CZUpdateGraphTest, ProcessorDisablingItselfInAPassDoesNotCutThePassShort) {
  CZGraphTestProcessor* pFirst = Proc("first");
  CZSelfDisablingProcessor once(&m_Log, &m_Graph);
  CZGraphTestProcessor* pLast = Proc("last");
  AddEnabled(m_Graph, pFirst);
  AddEnabled(m_Graph, &once);
  AddEnabled(m_Graph, pLast);
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"first", "once", "last"}));
  EXPECT_FALSE(once.IsEnabled());
  // This processor is a local and dies before the fixture's graph, so its node has to go first or
  // the graph would keep a dangling pointer.
  m_Graph.DeleteNode(&once);
}

// Takes other processors out of the graph while it evaluates: one disabled,
// one deleted with its node, and one enabled that was not in the order.
class CZMeddlingProcessor : public CZGraphTestProcessor {
 public:
  CZMeddlingProcessor(std::vector<std::string>* pLog, CZUpdateGraph* pGraph)
      : CZGraphTestProcessor(pLog, "meddler"), m_pGraph(pGraph) {}
  // Logs its own label, then makes the requested changes while the pass is still walking the
  // order.
  int Evaluate() override {
    CZGraphTestProcessor::Evaluate();
    if (m_pDisable) m_pGraph->DisableNode(m_pDisable);
    if (m_pDelete) m_pGraph->DeleteNode(m_pDelete);
    if (m_pEnable) m_pGraph->EnableNode(m_pEnable);
    // The changes happen once. A second pass would otherwise ask to disable and delete processors
    // that have already been dealt with, one of which has no node any more.
    m_pDisable = m_pDelete = m_pEnable = nullptr;
    return 7;
  }
  CZUpdateGraph* m_pGraph;
  CZProcessor* m_pDisable = nullptr;
  CZProcessor* m_pDelete = nullptr;
  CZProcessor* m_pEnable = nullptr;
};

// The two entries right after the meddler leave the order while it evaluates, so the next step
// saved by a simple walk would be gone. The pass must go on with last.
TEST_F(CZUpdateGraphTest, APassSurvivesEvaluationsThatChangeTheOrder) {
  CZGraphTestProcessor* pFirst = Proc("first");
  CZMeddlingProcessor meddler(&m_Log, &m_Graph);
  CZGraphTestProcessor* pDisabled = Proc("disabled");
  CZGraphTestProcessor* pDeleted = Proc("deleted");
  CZGraphTestProcessor* pLast = Proc("last");
  CZGraphTestProcessor* pLate = Proc("late");
  AddEnabled(m_Graph, pFirst);
  AddEnabled(m_Graph, &meddler);
  AddEnabled(m_Graph, pDisabled);
  AddEnabled(m_Graph, pDeleted);
  AddEnabled(m_Graph, pLast);
  m_Graph.AddNode(pLate);
  meddler.m_pDisable = pDisabled;
  meddler.m_pDelete = pDeleted;
  meddler.m_pEnable = pLate;
  m_Graph.FullPass(&m_Framework);
  // Only the first three entries are fixed. Whether the newly enabled processor still runs in this
  // pass or waits for the next is left open.
  ASSERT_GE(m_Log.size(), 3u);
  EXPECT_EQ((Names{m_Log[0], m_Log[1], m_Log[2]}), (Names{"first", "meddler", "last"}));
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "disabled"), 0);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "deleted"), 0);
  EXPECT_EQ(pDeleted->GetPDGNode(), nullptr);
  // The next pass runs over the mended order, the late processor in it.
  m_Log.clear();
  // Marking both as pending makes them due in the next pass, so their absence from the log would
  // mean that they fell out of the order.
  pFirst->SetEvaluationPending(true);
  pLate->SetEvaluationPending(true);
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "first"), 1);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "late"), 1);
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "disabled"), 0);
  // The four are first, meddler, last and late.
  EXPECT_EQ(m_Graph.GetOrderCount(), 4);
  // The meddler is a local and must leave the graph before it is destroyed. The deleted processor
  // is not in the list because its node is already gone.
  for (CZProcessor* p : {static_cast<CZProcessor*>(pFirst), static_cast<CZProcessor*>(&meddler),
                         static_cast<CZProcessor*>(pDisabled), static_cast<CZProcessor*>(pLast),
                         static_cast<CZProcessor*>(pLate)})
    m_Graph.DeleteNode(p);
}

// A time-dependent processor raises the clock user count while it is enabled and lowers it when
// disabled. During a restore, EnableNode still counts it but leaves its enabled flag off.
TEST_F(CZUpdateGraphTest, TimeDependentProcessorsCountAsClockUsers) {
  CZGraphTestProcessor* p = Proc("sim");
  p->m_bTimeDependent = true;
  AddEnabled(m_Graph, p);
  EXPECT_EQ(m_Graph.GetClockUsers(), 1);
  m_Graph.DisableNode(p);
  EXPECT_EQ(m_Graph.GetClockUsers(), 0);
  // While an order is restored only the count changes.
  m_Graph.SetRestoringOrder(true);
  m_Graph.EnableNode(p);
  EXPECT_FALSE(p->IsEnabled());
  EXPECT_EQ(m_Graph.GetClockUsers(), 1);
}

// Manipulators that do not override are kept outside the graph: AddNode gives them no node, and
// they run ahead of the ordered processors. An edit driver is handled in the same way but lives
// for one pass.
TEST_F(CZUpdateGraphTest, EditDriverIsEvaluatedOnceAndDeletedAfterThePass) {
  CZGraphTestState* pState = State();
  CZGraphTestProcessor* pTarget = Proc("target");
  pTarget->Writes(pState, 1);
  AddEnabled(m_Graph, pTarget);
  CZGraphTestProcessor* pManip = Proc("manip");
  pManip->m_bManipulator = true;
  pManip->Writes(pState, 1);
  CZGraphTestProcessor* pEdit = Proc("edit");
  pEdit->m_bManipulator = pEdit->m_bEditDriver = true;
  m_Graph.AddNode(pManip);
  m_Graph.AddNode(pEdit);
  // The edit driver also reports itself as a manipulator and was added later, yet it does not
  // replace the active one.
  EXPECT_EQ(m_Graph.GetActiveManipulator(), pManip);
  EXPECT_EQ(pManip->GetPDGNode(), nullptr);
  EXPECT_EQ(pEdit->GetPDGNode(), nullptr);
  EXPECT_EQ(m_Graph.GetEditDriverCount(), 1);
  m_Graph.EnableNode(pManip);
  // The target writes the same parameter of the same state, so it is told when the manipulation
  // starts, and again when it ends.
  EXPECT_EQ(pTarget->m_nManipulatorStarts, 1);
  m_Graph.EnableNode(pEdit);
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"manip", "edit", "target"}));
  ASSERT_EQ(m_Framework.m_Deleted.size(), 1u);
  EXPECT_EQ(m_Framework.m_Deleted[0], pEdit);
  // The fake framework only recorded the request, so the graph itself must have dropped the
  // driver. Otherwise it would run again in the next pass.
  EXPECT_EQ(m_Graph.GetEditDriverCount(), 0);
  m_Log.clear();
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Log, (Names{"manip", "target"}));
  m_Graph.DisableNode(pManip);
  EXPECT_EQ(pTarget->m_nManipulatorEnds, 1);
}

// An overriding manipulator gets an ordinary node. Its pass suspends and deactivates the animation
// writing the same channel, so only the manipulator is logged.
TEST_F(CZUpdateGraphTest, OverridingManipulatorSuspendsWhatItOverridesUntilReenabled) {
  CZGraphTestState* pState = State();
  CZGraphTestProcessor* pAnim = Proc("anim");
  pAnim->Writes(pState, 1, 2000);
  CZGraphTestProcessor* pManip = Proc("manip");
  pManip->m_bManipulator = true;
  pManip->SetOverriding(true);
  pManip->Writes(pState, 1, 2000);
  AddEnabled(m_Graph, pAnim);
  AddEnabled(m_Graph, pManip);
  ASSERT_NE(pManip->GetPDGNode(), nullptr);
  m_Graph.FullPass(&m_Framework);
  EXPECT_TRUE(m_Graph.IsSuspensionApplied());
  EXPECT_TRUE(pAnim->GetPDGNode()->m_bSuspended);
  EXPECT_EQ(pAnim->m_nDeactivations, 1);
  EXPECT_EQ(m_Log, (Names{"manip"}));
  m_Graph.DisableNode(pManip);
  EXPECT_FALSE(pAnim->GetPDGNode()->m_bSuspended);
  // Disabling the manipulator lifts the suspension at once, without another pass. The first
  // activation came from enabling the animation, the second from this release.
  EXPECT_EQ(pAnim->m_nActivations, 2);
}

// Both yielding processors write the manipulated parameter 4 and differ in class. Mode 2 has bit 1
// set and bit 0 clear, so the plain one captures and the animation driver does not.
TEST_F(CZUpdateGraphTest, YieldersRecaptureAfterAManipulationByCaptureMode) {
  CZGraphTestState* pState = State();
  CZGraphTestProcessor* pManip = Proc("manip");
  pManip->m_bManipulator = true;
  pManip->Writes(pState, 4);
  CZGraphTestProcessor* pYielder = Proc("yielder");
  pYielder->m_bYields = true;
  pYielder->Writes(pState, 4);
  CZGraphTestProcessor* pDriver = Proc("driver", kZClassAnimDriver);
  pDriver->m_bYields = true;
  pDriver->Writes(pState, 4);
  AddEnabled(m_Graph, pYielder);
  AddEnabled(m_Graph, pDriver);
  m_Graph.AddNode(pManip);
  m_Graph.EnableNode(pManip);
  m_Graph.SetCaptureMode(2);  // bit 1: the processors that are not drivers
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(pYielder->m_nCaptures, 1);
  EXPECT_EQ(pYielder->m_nLastCaptureKind, 2);
  EXPECT_EQ(pYielder->m_nLastCaptureParam, 4);
  EXPECT_EQ(pDriver->m_nCaptures, 0);
  // A failed manipulation captures nothing.
  pManip->m_nResult = 5555;
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(pYielder->m_nCaptures, 1);
}

// Hands back the one constraint it was given, whichever mixer it is asked about, and remembers
// that mixer so the test can check the question as well.
class CZConstraintServices : public CZNullFrameServices {
 public:
  void CollectIdleGeneratedConstraints(CZProcessor* pMixer, CZProcessorPtrFArray* pOut) override {
    m_pMixer = pMixer;
    pOut->Append(m_pConstraint);
  }
  CZProcessor* m_pMixer = nullptr;
  CZProcessor* m_pConstraint = nullptr;
};

TEST_F(CZUpdateGraphTest, ManipulatedPoseMixerLetsItsIdleGeneratedConstraintsGo) {
  CZConstraintServices services;
  IZFrameServices* pOld = ZSetFrameServices(&services);
  CZGraphTestProcessor* pMixer = Proc("mixer", kZClassPoseMixer);
  CZGraphTestProcessor* pConstraint = Proc("constraint");
  services.m_pConstraint = pConstraint;
  CZGraphTestProcessor* pManip = Proc("manip");
  pManip->m_bManipulator = true;
  // The mixer is a processor, but here it is the target of the channel, which is how the graph
  // learns that the manipulation touched it.
  pManip->Writes(pMixer, 1);
  m_Graph.AddNode(pManip);
  m_Graph.EnableNode(pManip);
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(services.m_pMixer, pMixer);
  EXPECT_EQ(m_Framework.m_nDisableCalls, 1);
  // Nothing is let go after a manipulation that did nothing.
  pManip->m_nResult = 5555;
  m_Graph.FullPass(&m_Framework);
  EXPECT_EQ(m_Framework.m_nDisableCalls, 1);
  // The checks above are EXPECTs, which carry on after a failure, so the previous services are put
  // back before the local ones go out of scope.
  ZSetFrameServices(pOld);
}

// ---------------------------------------------------------------- stored state

class CZStoredOrderTest : public CZUpdateGraphTest {
 protected:
  // Processors 0..n-1 enabled in a chain of strong edges, each also with a weak
  // edge two ahead and the strong pair added twice.
  void BuildChain(CZUpdateGraph& graph, int n) {
    for (int i = 0; i < n; ++i) {
      CZGraphTestProcessor* p = Proc("");
      // A stored block names processors by stream address. Registering the address here lets Read
      // find the same processor again.
      m_Framework.MapAddress(p->GetStreamAddress(), p);
      AddEnabled(graph, p);
      m_Nodes.push_back(p->GetPDGNode());
    }
    for (int i = 0; i + 1 < n; ++i) {
      // The pair 0 to 1 is linked twice and the others once. The duplicate must vanish, as the
      // expected block size and the restored successor count both show.
      for (int k = 0; k < (i == 0 ? 2 : 1); ++k) {
        // The processors have no channels, so both ends of an edge are set by hand, the successor
        // on one node and the predecessor on the other.
        m_Nodes[i]->AddSuccessor(m_Nodes[i + 1], true);
        m_Nodes[i + 1]->AddPredecessor(m_Nodes[i], true);
      }
      // The last two nodes have nothing two places ahead, so a chain of n nodes gets n - 2 weak
      // edges.
      if (i + 2 < n) {
        m_Nodes[i]->AddSuccessor(m_Nodes[i + 2], false);
        m_Nodes[i + 2]->AddPredecessor(m_Nodes[i], false);
      }
    }
  }
  // The flag must be on while writing. Without it the graph writes just the length and a false
  // marker.
  int Write(CZUpdateGraph& graph, CZOMemoryStream& out) {
    out.SetStreamMode(2);
    graph.SetRestoringOrder(true);
    int nResult = graph.Write(out, &m_Framework);
    graph.SetRestoringOrder(false);
    return nResult;
  }
  // Records where the stream stopped, so a caller can check that the block was consumed to its
  // last byte.
  int Read(CZUpdateGraph& graph, const CZOMemoryStream& out) {
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetStreamMode(2);
    graph.SetRestoringOrder(true);
    int nResult = graph.Read(in, &m_Framework);
    graph.SetRestoringOrder(false);
    m_nReadEnd = in.GetPosition();
    return nResult;
  }
  // Detaches the processors from the writing graph so another can take them.
  void Detach() {
    // Clears the processors' side only. The graph's nodes still point at them, so that graph is
    // meant to be dropped next and not passed over again.
    for (CZProcessor& p : m_Procs) {
      p.SetPDGNode(nullptr);
      p.SetEnabledFlag(false);
    }
  }
  std::vector<CZPDGNode*> m_Nodes;
  int32_t m_nReadEnd = 0;
};

TEST_F(CZStoredOrderTest, RoundTripUsesShortIndicesBelow65535NodesAndLongOnesFrom) {
  struct SZCase {
    int m_nNodes;
    int m_nWidth;
  };
  // The first count lies just below the limit and uses two-byte indices, the second is well past
  // it and needs four bytes.
  for (const SZCase& c : {SZCase{65534, 2}, SZCase{70000, 4}}) {
    m_Nodes.clear();
    auto pWriter = std::make_unique<CZUpdateGraph>();
    BuildChain(*pWriter, c.m_nNodes);
    CZOMemoryStream out;
    ASSERT_EQ(Write(*pWriter, out), kZOk);
    const int64_t n = c.m_nNodes;
    // length, stored, nodes, order, edges (strong chain once, weak skips), capture mode
    int64_t nExpected = 4 + 1 + 4 + n * 9 + 4 + n * c.m_nWidth + 4 + n * 4 + (n - 1 + n - 2) * c.m_nWidth + 4;
    // A node takes 9 bytes: a 4-byte address, a flag byte and another 4-byte value. Each also has
    // two 2-byte edge counts, whatever the index width. For 65534 nodes the total is 1245161
    // bytes, for 70000 nodes 1750009.
    ASSERT_EQ(out.GetSize(), nExpected) << c.m_nNodes;
    EXPECT_EQ(pWriter->UsesShortIndices(), c.m_nWidth == 2);
    // The writer's graph lets go of its processors without telling them.
    std::vector<CZProcessor*> procs;
    // The pointers are copied out now because the nodes holding them go with the graph.
    for (CZPDGNode* p = pWriter->GetFirstNode(); p; p = p->m_pNext) procs.push_back(p->m_pProcessor);
    Detach();
    pWriter.reset();

    auto pReader = std::make_unique<CZUpdateGraph>();
    CZUpdateGraph& reader = *pReader;
    ASSERT_EQ(Read(reader, out), kZOk);
    EXPECT_EQ(m_nReadEnd, out.GetSize());
    EXPECT_EQ(reader.GetNodeCount(), c.m_nNodes);
    EXPECT_EQ(reader.GetEnabledCount(), c.m_nNodes);
    // Order and edges arrive ready for use, so the restored graph does not have to compute them
    // again.
    EXPECT_TRUE(reader.IsOrderValid());
    EXPECT_TRUE(reader.AreEdgesValid());
    int i = 0;
    for (CZPDGNode* p = reader.GetFirstInOrder(); p; p = p->m_pOrderNext, ++i)
      ASSERT_EQ(p->m_pProcessor, procs[i]);
    EXPECT_EQ(i, c.m_nNodes);
    CZPDGNode* pFirst = reader.GetFirstNode();
    // The pair that was added twice comes back as one strong edge. The second entry among all
    // successors is the weak edge to node 2.
    EXPECT_EQ(pFirst->m_StrongSuccessors.GetCount(), 1);
    EXPECT_EQ(pFirst->m_AllSuccessors.GetCount(), 2);
    EXPECT_TRUE(procs[0]->IsEnabled());
    EXPECT_TRUE(procs[0]->IsEvaluationPending());
    // The reader goes before the pool is cleared, since its nodes point into it.
    pReader.reset();
    m_Procs.clear();
  }
}

TEST_F(CZStoredOrderTest, BlockIsSkippedByAGraphThatHasNodesAndWhenNotStored) {
  BuildChain(m_Graph, 3);
  CZOMemoryStream out;
  ASSERT_EQ(Write(m_Graph, out), kZOk);
  // If the skipping graph misjudged the length of the block, the next read would not return this
  // value.
  out.WriteInt32(0x12345678);  // what follows the block
  CZUpdateGraph other;
  CZGraphTestProcessor* pOwn = Proc("own");
  AddEnabled(other, pOwn);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetStreamMode(2);
  other.SetRestoringOrder(true);
  // Skipping counts as success: the length at the front carries the stream past the content, and
  // the graph's own node is untouched.
  ASSERT_EQ(other.Read(in, &m_Framework), kZOk);
  int32_t nNext = 0;
  ASSERT_EQ(in.ReadInt32(nNext), kZOk);
  EXPECT_EQ(nNext, 0x12345678);
  EXPECT_EQ(other.GetNodeCount(), 1);

  CZOMemoryStream bare;
  bare.SetStreamMode(2);
  ASSERT_EQ(m_Graph.Write(bare, &m_Framework), kZOk);  // not restoring: not stored
  // Four bytes of length and one byte of marker. The length does not count itself, so it is 1,
  // with its low byte first.
  ASSERT_EQ(bare.GetSize(), 5);
  EXPECT_EQ(bare.GetData()[0], 1);
  EXPECT_EQ(bare.GetData()[4], 0);
  other.DisableNode(pOwn);
  other.DeleteNode(pOwn);
}

// A hand-made block: nodes, order and edges as listed, short indices.
std::vector<uint8_t> MakeBlock(int nNodes, const std::vector<uint16_t>& order,
                               const std::vector<std::vector<uint16_t>>& strong, int nEdgeCount = -1) {
  CZOMemoryStream out;
  // A placeholder for the length, filled in at the end when the size is known.
  out.WriteInt32(0);
  out.WriteBool(true);
  out.WriteInt32(nNodes);
  for (int i = 0; i < nNodes; ++i) {
    out.WriteInt32(i);
    out.WriteByte(1 | 8);
    out.WriteInt32(0);
  }
  out.WriteInt32(static_cast<int32_t>(order.size()));
  for (uint16_t n : order) out.WriteUShort(n);
  // A negative argument means that the edge section claims the real node count. Passing another
  // number makes the two disagree on purpose.
  out.WriteInt32(nEdgeCount < 0 ? nNodes : nEdgeCount);
  for (int i = 0; i < nNodes; ++i) {
    // The first of the two counts stays zero, so the block holds strong edges only.
    out.WriteUShort(0);
    out.WriteUShort(static_cast<uint16_t>(strong[i].size()));
    for (uint16_t n : strong[i]) out.WriteUShort(n);
  }
  out.WriteUInt32(3);
  out.PatchBlockLength(0);
  // Copied because the buffer belongs to the local stream.
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

TEST_F(CZStoredOrderTest, HostileIndicesAndIncompleteOrdersAreMended) {
  for (int i = 0; i < 3; ++i) m_Framework.MapAddress(i, Proc(std::to_string(i).c_str()));
  // Order names node 2 twice and 400 (out of range), leaves node 0 out; an
  // edge points at 9 (out of range) and 1 -> 0 constrains the recomputed order.
  std::vector<uint8_t> block = MakeBlock(3, {2, 2, 400, 1}, {{9}, {0}, {}});
  CZIMemoryStream in(block.data(), static_cast<int32_t>(block.size()));
  in.SetStreamMode(2);
  m_Graph.SetRestoringOrder(true);
  ASSERT_EQ(m_Graph.Read(in, &m_Framework), kZOk);
  m_Graph.SetRestoringOrder(false);
  // From 2, 2, 400, 1 the repeated 2 and the 400 are dropped, which leaves 2 and 1. Node 0 is
  // missing, so the order is not valid and the pass computes a new one.
  EXPECT_EQ(m_Graph.GetOrderCount(), 2);
  EXPECT_FALSE(m_Graph.IsOrderValid());
  EXPECT_EQ(m_Graph.GetCaptureMode(), 3);
  m_Graph.FullPass(&m_Framework);
  // The edge to 9 was dropped, but 1 to 0 was kept. Node 0 therefore waits for node 1, and node 2
  // follows in creation order.
  EXPECT_EQ(m_Log, (Names{"1", "0", "2"}));
}

// The intact block is 53 bytes long, so cuts of 0 to 52 bytes are tried. Below 4 bytes not even
// the length field is complete.
TEST_F(CZStoredOrderTest, BrokenBlocksFailWithoutCrashing) {
  for (int i = 0; i < 2; ++i) m_Framework.MapAddress(i, Proc(std::to_string(i).c_str()));
  std::vector<uint8_t> good = MakeBlock(2, {0, 1}, {{1}, {}});
  // Every truncation of the content is an error, never a crash.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    // The length field agrees with the cut, so the content checks are what fail.
    if (n >= 4) {
      uint32_t nLength = static_cast<uint32_t>(n - 4);
      // Writes the length low byte first. A cut of 20 bytes leaves 16 bytes of content and gives
      // 16, 0, 0, 0.
      for (int k = 0; k < 4; ++k) cut[k] = static_cast<uint8_t>(nLength >> (8 * k));
    }
    CZUpdateGraph graph;
    CZIMemoryStream in(cut.data(), static_cast<int32_t>(cut.size()));
    in.SetStreamMode(2);
    graph.SetRestoringOrder(true);
    EXPECT_LT(graph.Read(in, &m_Framework), 0) << n;
    // A failed read may already have attached processors to nodes of this graph. They are released
    // so that the next iteration starts with unattached ones.
    Detach();
  }
  // An edge section for another node count.
  std::vector<uint8_t> mismatch = MakeBlock(2, {0, 1}, {{1}, {}}, 3);
  CZUpdateGraph graph;
  CZIMemoryStream in(mismatch.data(), static_cast<int32_t>(mismatch.size()));
  in.SetStreamMode(2);
  graph.SetRestoringOrder(true);
  EXPECT_EQ(graph.Read(in, &m_Framework), kZFail);
  Detach();
}

}  // namespace
