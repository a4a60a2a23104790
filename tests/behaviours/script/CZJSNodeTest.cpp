/*
 * Checks what script trees evaluate to, one kind of node after another: operators, caches, leaves
 * with selectors and units, references, value types and the text limit. Most tests build a tree
 * with the ZT helpers, evaluate it against the fixture's universe and compare a short text such as
 * "v3:2,3,4", which holds both type and value. Parameters of the fixture's entity feed the leaves,
 * and its clock feeds the nodes that depend on time. Trees whose nodes remember earlier runs are
 * evaluated repeatedly, so the order of parameter changes and evaluations is part of those tests.
 */
#include "CZJSNode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "CZClock.h"
#include "CZColor.h"
#include "CZFakeUniverseMgr.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "ZDisplayUnits.h"
#include "ZScriptTestDescribe.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

namespace {

// Short names that keep each row of the operator table on one line.
enum : int32_t { kAdd = kZClassJSAddExpr, kMul = kZClassJSMulExpr, kRel = kZClassJSRelExpr };
enum : int32_t { kEqu = kZClassJSEquExpr, kLog = kZClassJSLogExpr, kUnary = kZClassJSUnaryExpr };

// The test framework makes a new fixture for each test, so parameters, clock time and links to the
// entity never carry over from one test to the next.
class CZJSNodeTest : public ::testing::Test {
 protected:
  // The universe only points at the clock, so a test that moves m_Clock changes the time its trees
  // see.
  void SetUp() override { m_Universe.m_pClock = &m_Clock; }

  // Evaluates and deletes the tree; "fail" for a failure code.
  std::string Eval(CZJSNode* pTree, bool bConvertUnits = true) {
    CZTypedValue out;
    const int n = pTree->Evaluate(bConvertUnits, out, &m_Universe);
    ZDeleteScriptTree(pTree);
    return ZScriptSucceeded(n) ? ZTDescribe(out) : "fail";
  }
  // Leaves the tree to the caller, who must delete it. Needed where a node carries a value from
  // one run to the next, which Eval would throw away with the tree.
  std::string EvalKeep(CZJSNode* pTree, bool bConvertUnits = true) {
    CZTypedValue out;
    const int n = pTree->Evaluate(bConvertUnits, out, &m_Universe);
    return ZScriptSucceeded(n) ? ZTDescribe(out) : "fail";
  }

  CZFakeUniverseMgr m_Universe;
  CZClock m_Clock;
  CZScriptTestEntity m_Entity;
};

}  // namespace

// Fixes type rules along with results. A scalar spreads over a vector, but dividing by a vector
// fails; two longs divide as integers, so 7 / 2 is 3, while 7.0 / 2 is 3.5.
TEST_F(CZJSNodeTest, OperatorTable) {
  struct SZCase {
    const char* m_szName;
    // Builds the tree on demand, because Eval deletes what it is given and each row needs a tree
    // of its own.
    std::function<CZJSNode*()> m_Build;
    const char* m_szExpected;
  };
  // The numbers select operators: for kMul 0 multiplies, 1 divides and others such as 2 and 9 take
  // the modulo; for kUnary 5 is plus, 6 minus and 8 not, and 3 fails. Or and and return one of
  // their operands unchanged, not a bool, so 3 || 5 gives the long 3. A plus with a text joins,
  // whereas a minus turns the text into a number.
  const SZCase cases[] = {
      {"1 + v", [] { return ZTOp(kAdd, 0, ZTLong(1), ZTVec3(1, 2, 3)); }, "v3:2,3,4"},
      {"1 - v", [] { return ZTOp(kAdd, 1, ZTLong(1), ZTVec3(1, 2, 3)); }, "v3:0,-1,-2"},
      {"v - 1", [] { return ZTOp(kAdd, 1, ZTVec3(1, 2, 3), ZTLong(1)); }, "v3:0,1,2"},
      {"v % 2", [] { return ZTOp(kMul, 2, ZTVec3(1, 2, 3), ZTLong(2)); }, "fail"},
      {"2 * v", [] { return ZTOp(kMul, 0, ZTLong(2), ZTVec3(1, 2, 3)); }, "v3:2,4,6"},
      {"v / 2", [] { return ZTOp(kMul, 1, ZTVec3(1, 2, 3), ZTLong(2)); }, "v3:0.5,1,1.5"},
      {"2 / v", [] { return ZTOp(kMul, 1, ZTLong(2), ZTVec3(1, 2, 3)); }, "fail"},
      {"7 / 2", [] { return ZTOp(kMul, 1, ZTLong(7), ZTLong(2)); }, "l:3"},
      {"7.0 / 2", [] { return ZTOp(kMul, 1, ZTFloat(7), ZTLong(2)); }, "f:3.5"},
      {"7 % 3", [] { return ZTOp(kMul, 2, ZTLong(7), ZTLong(3)); }, "l:1"},
      {"op 9 is modulo", [] { return ZTOp(kMul, 9, ZTFloat(7.5f), ZTLong(2)); }, "f:1.5"},
      {"true + true", [] { return ZTOp(kAdd, 0, ZTBool(true), ZTBool(true)); }, "l:2"},
      {"text + 3", [] { return ZTOp(kAdd, 0, ZTText("ab"), ZTLong(3)); }, "s:ab3"},
      {"2.5 + text", [] { return ZTOp(kAdd, 0, ZTFloat(2.5f), ZTText("x")); }, "s:2.5x"},
      {"text - 1", [] { return ZTOp(kAdd, 1, ZTText("10"), ZTLong(1)); }, "f:9"},
      {"3 < '10'", [] { return ZTOp(kRel, 0, ZTLong(3), ZTText("10")); }, "b:1"},
      {"'3' < '10' as texts", [] { return ZTOp(kRel, 0, ZTText("3"), ZTText("10")); }, "b:0"},
      {"2 >= 2.0", [] { return ZTOp(kRel, 3, ZTLong(2), ZTFloat(2)); }, "b:1"},
      {"rel op 7", [] { return ZTOp(kRel, 7, ZTLong(1), ZTLong(2)); }, "b:0"},
      {"1 == 1.0", [] { return ZTOp(kEqu, 0, ZTLong(1), ZTFloat(1)); }, "b:1"},
      {"v == v", [] { return ZTOp(kEqu, 0, ZTVec3(1, 2, 3), ZTVec3(1, 2, 3)); }, "b:1"},
      {"v != v'", [] { return ZTOp(kEqu, 1, ZTVec3(1, 2, 3), ZTVec3(1, 2, 4)); }, "b:1"},
      {"v2 == v3 compares as v2", [] { return ZTOp(kEqu, 0, ZTVec2(1, 2), ZTVec3(1, 2, 9)); }, "b:1"},
      // An unbound operand is absorbed by the comparisons and by not.
      {"unbound == 1", [] { return ZTOp(kEqu, 0, ZTUnbound(), ZTLong(1)); }, "b:1"},
      {"unbound != 1", [] { return ZTOp(kEqu, 1, ZTUnbound(), ZTLong(1)); }, "b:0"},
      {"unbound < 1", [] { return ZTOp(kRel, 0, ZTUnbound(), ZTLong(1)); }, "b:0"},
      {"unbound >= 1", [] { return ZTOp(kRel, 3, ZTUnbound(), ZTLong(1)); }, "b:0"},
      {"!unbound", [] { return ZTOp(kUnary, 8, ZTUnbound()); }, "b:1"},
      {"!0", [] { return ZTOp(kUnary, 8, ZTLong(0)); }, "b:1"},
      {"!v", [] { return ZTOp(kUnary, 8, ZTVec3(0, 1, 0)); }, "b:0"},
      {"unbound + 1", [] { return ZTOp(kAdd, 0, ZTUnbound(), ZTLong(1)); }, "fail"},
      {"1 * unbound", [] { return ZTOp(kMul, 0, ZTLong(1), ZTUnbound()); }, "fail"},
      {"-unbound", [] { return ZTOp(kUnary, 6, ZTUnbound()); }, "fail"},
      {"-true", [] { return ZTOp(kUnary, 6, ZTBool(true)); }, "l:-1"},
      {"+'4.5'", [] { return ZTOp(kUnary, 5, ZTText("4.5")); }, "f:4.5"},
      {"-v", [] { return ZTOp(kUnary, 6, ZTVec3(1, -2, 3)); }, "v3:-1,2,-3"},
      {"unary op 3", [] { return ZTOp(kUnary, 3, ZTLong(1)); }, "fail"},
      {"identifier", [] { return ZCreateScriptNode(kZClassJSIdentifier); }, "fail"},
      {"argument list", [] { return ZCreateScriptNode(kZClassJSArgumentList); }, "fail"},
      {"0 ? 1 : 2", [] { return ZTCond(ZTLong(0), ZTLong(1), ZTLong(2)); }, "l:2"},
      {"'x' ? 1 : 2", [] { return ZTCond(ZTText("x"), ZTLong(1), ZTLong(2)); }, "l:1"},
      {"unbound ? 1 : 2", [] { return ZTCond(ZTUnbound(), ZTLong(1), ZTLong(2)); }, "l:2"},
      {"1; 2", [] { return ZTList(ZTLong(1), ZTLong(2)); }, "l:2"},
      {"1; unbound", [] { return ZTList(ZTLong(1), ZTUnbound()); }, "l:1"},
      {"unbound; unbound", [] { return ZTList(ZTUnbound(), ZTUnbound()); }, "fail"},
      {"0 || 5", [] { return ZTOp(kLog, 0, ZTLong(0), ZTLong(5)); }, "l:5"},
      {"3 || 5", [] { return ZTOp(kLog, 0, ZTLong(3), ZTLong(5)); }, "l:3"},
      {"unbound || 4", [] { return ZTOp(kLog, 0, ZTUnbound(), ZTLong(4)); }, "l:4"},
      {"0 && 5", [] { return ZTOp(kLog, 1, ZTLong(0), ZTLong(5)); }, "l:0"},
      {"3 && 0.0", [] { return ZTOp(kLog, 1, ZTLong(3), ZTFloat(0)); }, "f:0"},
      {"unbound && 5", [] { return ZTOp(kLog, 1, ZTUnbound(), ZTLong(5)); }, "fail"},
      {"log op 4", [] { return ZTOp(kLog, 4, ZTLong(0), ZTLong(5)); }, "l:0"},
      {"vector of an unbound", [] { return ZTVec3(ZTFloat(1), ZTUnbound(), ZTFloat(2)); }, "fail"},
      {"vector of a quaternion-free mix",
       [] { return ZTVec3(ZTText("2"), ZTBool(true), ZTVec4(1, 2, 3, 4)); }, "v3:2,1,2"},
  };
  for (const SZCase& c : cases) EXPECT_EQ(Eval(c.m_Build()), c.m_szExpected) << c.m_szName;
}

// The previous-value cache serves as a probe. Each time it is asked it answers the value stored
// before and stores the current one, so its next answer reveals whether it was asked in between.
TEST_F(CZJSNodeTest, OrDoesNotEvaluateItsRightOperandWhenTheLeftIsTrue) {
  m_Entity.Param(1).SetBool(false);
  m_Entity.Param(2).SetLong(1);
  CZJSNode* pTree = ZTOp(kLog, 0, ZTWorld(&m_Entity, 1), ZTCache(kZJSCachePrevious, ZTWorld(&m_Entity, 2)));
  EXPECT_EQ(EvalKeep(pTree), "l:1");  // the cache stores 1
  m_Entity.Param(1).SetBool(true);
  m_Entity.Param(2).SetLong(2);
  // The left operand comes back as it is, a bool, which also shows that the result did not come
  // from the cache.
  EXPECT_EQ(EvalKeep(pTree), "b:1");  // the cache is not asked
  m_Entity.Param(1).SetBool(false);
  m_Entity.Param(2).SetLong(3);
  // Had the run before this one reached the cache, it would have stored 2, and the answer here
  // would be 2. This run stores 3, which the next one returns.
  EXPECT_EQ(EvalKeep(pTree), "l:1");  // still the value stored first
  EXPECT_EQ(EvalKeep(pTree), "l:3");
  ZDeleteScriptTree(pTree);

  // And is short-circuited by a false left operand the same way.
  m_Entity.Param(2).SetLong(1);
  // A new tree starts with an empty cache, so its first run answers the current value, 1.
  pTree = ZTOp(kLog, 1, ZTWorld(&m_Entity, 1), ZTCache(kZJSCachePrevious, ZTWorld(&m_Entity, 2)));
  m_Entity.Param(1).SetBool(true);
  EXPECT_EQ(EvalKeep(pTree), "l:1");
  m_Entity.Param(1).SetBool(false);
  m_Entity.Param(2).SetLong(2);
  EXPECT_EQ(EvalKeep(pTree), "b:0");
  m_Entity.Param(1).SetBool(true);
  // The skipped run had parameter 2 at 2. The cache still holds 1 from the first run, which shows
  // that it was not asked.
  EXPECT_EQ(EvalKeep(pTree), "l:1");
  ZDeleteScriptTree(pTree);
}

TEST_F(CZJSNodeTest, PreviousValueCacheAnswersTheValueBeforeThisOne) {
  m_Entity.Param(2).SetFloat(1.0f);
  CZJSNode* pTree = ZTCache(kZJSCachePrevious, ZTWorld(&m_Entity, 2));
  // With nothing stored yet, the cache answers the current value; from then on it lags one
  // evaluation behind.
  EXPECT_EQ(EvalKeep(pTree), "f:1");
  m_Entity.Param(2).SetFloat(2.0f);
  EXPECT_EQ(EvalKeep(pTree), "f:1");
  m_Entity.Param(2).SetFloat(3.0f);
  EXPECT_EQ(EvalKeep(pTree), "f:2");
  pTree->ResetCache();
  EXPECT_EQ(EvalKeep(pTree), "f:3");
  ZDeleteScriptTree(pTree);
  // Without a previous value a failing operand fails.
  EXPECT_EQ(Eval(ZTCache(kZJSCachePrevious, ZTUnbound())), "fail");
}

// Each answer is the current value minus the one seen by the run before, not minus the first: 5,
// 8, 6 gives 0, 3, -2. The first answer is a zero of the operand's own type, so a vector starts
// with three zeros.
TEST_F(CZJSNodeTest, DeltaCacheStartsAtTheZeroOfItsTypeAndAgainAfterReset) {
  m_Entity.Param(2).SetLong(5);
  CZJSNode* pTree = ZTCache(kZJSCacheDelta, ZTWorld(&m_Entity, 2));
  EXPECT_EQ(EvalKeep(pTree), "l:0");
  m_Entity.Param(2).SetLong(8);
  EXPECT_EQ(EvalKeep(pTree), "l:3");
  m_Entity.Param(2).SetLong(6);
  EXPECT_EQ(EvalKeep(pTree), "l:-2");
  pTree->ResetCache();
  EXPECT_EQ(EvalKeep(pTree), "l:0");
  ZDeleteScriptTree(pTree);

  m_Entity.Param(3).SetVector3(CZVector3(1, 2, 3));
  pTree = ZTCache(kZJSCacheDelta, ZTWorld(&m_Entity, 3));
  EXPECT_EQ(EvalKeep(pTree), "v3:0,0,0");
  m_Entity.Param(3).SetVector3(CZVector3(2, 4, 6));
  EXPECT_EQ(EvalKeep(pTree), "v3:1,2,3");
  ZDeleteScriptTree(pTree);

  // A bool operand counts as a long.
  m_Entity.Param(4).SetBool(true);
  pTree = ZTCache(kZJSCacheDelta, ZTWorld(&m_Entity, 4));
  EXPECT_EQ(EvalKeep(pTree), "l:0");
  m_Entity.Param(4).SetBool(false);
  // False after true counts as 0 - 1.
  EXPECT_EQ(EvalKeep(pTree), "l:-1");
  ZDeleteScriptTree(pTree);
  EXPECT_EQ(Eval(ZTCache(kZJSCacheDelta, ZTUnbound())), "fail");
  // A cache kind that is not known fails, even over an operand that evaluates well.
  EXPECT_EQ(Eval(ZTCache(7, ZTLong(1))), "fail");
}

// Speed is the length of the change over the time step, and velocity is the change itself over the
// step. Both nodes watch the same parameter but keep their own stored value and time, so both must
// be run at every stage.
TEST_F(CZJSNodeTest, SpeedAndVelocityCachesDivideByTheSceneTimeStep) {
  m_Entity.Param(3).SetVector3(CZVector3(0, 0, 0));
  CZJSNode* pSpeed = ZTCache(kZJSCacheSpeed, ZTWorld(&m_Entity, 3));
  CZJSNode* pVelocity = ZTCache(kZJSCacheVelocity, ZTWorld(&m_Entity, 3));
  m_Clock.SetTime(1.0f);
  EXPECT_EQ(EvalKeep(pSpeed), "f:0");
  EXPECT_EQ(EvalKeep(pVelocity), "v3:0,0,0");
  // The same clock time: dt = 0 gives zero, and the new value is still stored.
  m_Entity.Param(3).SetVector3(CZVector3(3, 4, 0));
  EXPECT_EQ(EvalKeep(pSpeed), "f:0");
  EXPECT_EQ(EvalKeep(pVelocity), "v3:0,0,0");
  // The step is 3 - 1 = 2 s and the change (9, 12) - (3, 4) = (6, 8). Its length of 10 over 2 s
  // gives the speed 5, and dividing each component gives (3, 4, 0).
  m_Clock.SetTime(3.0f);
  m_Entity.Param(3).SetVector3(CZVector3(9, 12, 0));
  EXPECT_EQ(EvalKeep(pSpeed), "f:5");  // (6, 8) over 2 s, not (9, 12) over 2 s
  EXPECT_EQ(EvalKeep(pVelocity), "v3:3,4,0");
  ZDeleteScriptTree(pSpeed);
  ZDeleteScriptTree(pVelocity);

  // A long operand becomes a float.
  m_Entity.Param(2).SetLong(1);
  CZJSNode* pTree = ZTCache(kZJSCacheVelocity, ZTWorld(&m_Entity, 2));
  EXPECT_EQ(EvalKeep(pTree), "f:0");
  // The step is 0.5 s and the value rises by 1, hence 2 as a float.
  m_Clock.SetTime(3.5f);
  m_Entity.Param(2).SetLong(2);
  EXPECT_EQ(EvalKeep(pTree), "f:2");
  ZDeleteScriptTree(pTree);
}

// One parameter per value type, and an orientation turned a quarter about the z axis for the
// selectors that need a direction or an angle. The test sets no parameter 99, so that row covers a
// leaf with nothing to read.
TEST_F(CZJSNodeTest, SelectorTable) {
  m_Entity.Param(10).SetVector2(CZVector2(1, 2));
  m_Entity.Param(11).SetVector3(CZVector3(1, 2, 3));
  m_Entity.Param(12).SetVector4(CZVector4(1, 2, 3, 4));
  m_Entity.Param(13).SetOriEuler(CZVector3(0.1f, 0.2f, 0.3f));
  m_Entity.Param(14).SetColor(CZColor(0.5f, 0.25f, 0.75f, 1.0f));
  m_Entity.Param(15).SetFloat(2.5f);
  m_Entity.Param(16).SetQuat(CZQuat());
  CZOri zTurn;
  zTurn.SetAxisAngle(CZVector3(0, 0, 1), 1.5707964f);
  m_Entity.Param(17).SetOri(zTurn);
  struct SZCase {
    int32_t m_nParam, m_nSelector;
    const char* m_szExpected;
  };
  // What a selector reads depends on the type: 2 gives the first component of a 2-vector but the
  // second number of the 4-vector. Selectors 12 to 14 give the axes after the turn, so x points
  // along y and y along -x. A part the type lacks fails rather than giving zero.
  const SZCase cases[] = {
      {10, 0, "v2:1,2"},    {10, 2, "f:1"},        {10, 3, "f:2"},       {10, 4, "fail"},   {11, 1, "fail"},
      {12, 1, "f:1"},       {12, 2, "f:2"},        {12, 6, "f:3"},       {12, 7, "f:4"},    {11, 4, "f:3"},
      {11, 5, "f:1"},       {13, 2, "f:0.1"},      {13, 3, "f:0.2"},     {13, 7, "f:0.3"},  {14, 3, "f:0.25"},
      {14, 4, "f:0.75"},    {17, 8, "v3:0,0,1"},   {17, 9, "f:1.571"},   {15, 10, "f:2.5"}, {11, 10, "fail"},
      {15, 11, "f:2.5"},    {16, 11, "q:1,0,0,0"}, {11, 15, "fail"},     {11, -1, "fail"},  {16, 2, "fail"},
      {17, 12, "v3:0,1,0"}, {17, 13, "v3:-1,0,0"}, {17, 14, "v3:0,0,1"}, {15, 2, "fail"},   {99, 0, "fail"},
  };
  for (const SZCase& c : cases)
    EXPECT_EQ(Eval(ZTWorld(&m_Entity, c.m_nParam, c.m_nSelector)), c.m_szExpected)
        << "param " << c.m_nParam << " selector " << c.m_nSelector;
}

// The same quarter turn reads as 90 with conversion and as 1.571 without it. The axis is a
// direction, not an angle, so the degrees unit leaves it alone even when conversion is on.
TEST_F(CZJSNodeTest, UnitsConvertWhenTheMapSaysSoExceptTheAxis) {
  CZOri zTurn;
  zTurn.SetAxisAngle(CZVector3(0, 0, 1), 1.5707964f);
  m_Entity.Param(17).SetOri(zTurn);
  EXPECT_EQ(Eval(ZTWorld(&m_Entity, 17, 9, kZUnitDegrees), true), "f:90");
  EXPECT_EQ(Eval(ZTWorld(&m_Entity, 17, 9, kZUnitDegrees), false), "f:1.571");
  EXPECT_EQ(Eval(ZTWorld(&m_Entity, 17, 8, kZUnitDegrees), true), "v3:0,0,1");
  m_Entity.Param(15).SetFloat(0.25f);
  EXPECT_EQ(Eval(ZTWorld(&m_Entity, 15, 0, kZUnitPercent), true), "f:25");
}

TEST_F(CZJSNodeTest, UnlinksFromItsEntityWhenDeleted) {
  m_Entity.Param(15).SetFloat(1.0f);
  CZJSNode* pTree = ZTOp(kAdd, 0, ZTWorld(&m_Entity, 15), ZTWorld(&m_Entity, 15));
  // Two leaves on the same parameter are linked separately, so the entity counts links and not
  // distinct parameters.
  EXPECT_EQ(m_Entity.GetEntityAddrCount(), 2);
  ZDeleteScriptTree(pTree);
  // A link left behind would have the entity refer to a leaf that is already deleted.
  EXPECT_EQ(m_Entity.GetEntityAddrCount(), 0);
}

// References come out from left to right through nested nodes. The scene time function counts as a
// read of the clock, while the unbound leaf adds nothing, which leaves three.
TEST_F(CZJSNodeTest, ReadReferencesInTreeOrder) {
  CZScriptTestEntity other;
  CZJSNode* pTree =
      ZTOp(kAdd, 0, ZTWorld(&m_Entity, 15),
           ZTOp(kMul, 0, ZTFunc(kZJSFuncSceneTime), ZTList(ZTUnbound(), ZTWorld(&other, 21, 3))));
  ASSERT_EQ(pTree->GetReadRefCount(), 3);
  const std::pair<CZEntity*, int32_t> expected[] = {
      {&m_Entity, 15}, {&m_Clock, kZParamClockTime}, {&other, 21}};
  for (int i = 0; i < 3; ++i) {
    CZEntity* pEntity = nullptr;
    int32_t nParam = 0;
    EXPECT_EQ(pTree->GetReadRef(i, &pEntity, &nParam, &m_Universe), kZOk);
    EXPECT_EQ(pEntity, expected[i].first) << i;
    EXPECT_EQ(nParam, expected[i].second) << i;
  }
  // Set to a real entity first, so the check below proves that a failed call clears it. The same
  // call passes null for the parameter number, which must be accepted.
  CZEntity* pEntity = &m_Entity;
  EXPECT_LT(pTree->GetReadRef(3, &pEntity, nullptr, &m_Universe), 0);
  EXPECT_EQ(pEntity, nullptr);
  EXPECT_EQ(pTree->GetWrittenRefCount(), 0);
  // One unbound leaf anywhere is enough to make the whole tree unresolved; the bound tree below,
  // with a literal beside its leaf, counts as resolved.
  EXPECT_FALSE(pTree->AreRefsResolved());
  ZDeleteScriptTree(pTree);

  pTree = ZTOp(kAdd, 0, ZTWorld(&m_Entity, 15), ZTFloat(1));
  EXPECT_TRUE(pTree->AreRefsResolved());
  ZDeleteScriptTree(pTree);
}

TEST_F(CZJSNodeTest, ValueTypesWithoutEvaluation) {
  // Both operands are unbound, yet the type is known: a comparison yields a bool whatever it
  // compares.
  CZJSNode* pRel = ZTOp(kRel, 0, ZTUnbound(), ZTUnbound());
  EXPECT_EQ(pRel->GetValueType(&m_Universe), kZValueBool);
  ZDeleteScriptTree(pRel);
  CZJSNode* pNot = ZTOp(kUnary, 8, ZTText("x"));
  EXPECT_EQ(pNot->GetValueType(&m_Universe), kZValueBool);
  ZDeleteScriptTree(pNot);
  CZJSNode* pAdd = ZTOp(kAdd, 0, ZTLong(1), ZTVec3(1, 2, 3));
  EXPECT_EQ(pAdd->GetValueType(&m_Universe), kZValueVct3);
  ZDeleteScriptTree(pAdd);
  CZJSNode* pFail = ZTOp(kAdd, 0, ZTUnbound(), ZTLong(1));
  // Zero stands for no type, since this sum has no value to give.
  EXPECT_EQ(pFail->GetValueType(&m_Universe), 0u);
  ZDeleteScriptTree(pFail);
}

TEST_F(CZJSNodeTest, TextResultsAboveOneMebibyteFail) {
  // Joined with itself this makes 1200 KiB, above the limit of 1024 KiB, while the smaller text
  // makes 800 KiB and must pass.
  const std::string half(600 * 1024, 'a');
  const std::string small(400 * 1024, 'b');
  EXPECT_EQ(Eval(ZTOp(kAdd, 0, ZTText(half.c_str()), ZTText(half.c_str()))), "fail");
  CZTypedValue out;
  // Evaluated by hand instead of through Eval, because the length of the result is what matters
  // here.
  CZJSNode* pTree = ZTOp(kAdd, 0, ZTText(small.c_str()), ZTText(small.c_str()));
  EXPECT_TRUE(ZScriptSucceeded(pTree->Evaluate(true, out, &m_Universe)));
  EXPECT_EQ(std::string(out.GetString()).size(), 2 * small.size());
  ZDeleteScriptTree(pTree);
  // One character over the limit, so a literal fails by itself, and so does a function given that
  // literal.
  const std::string over(kZScriptMaxTextLength + 1, 'c');
  EXPECT_EQ(Eval(ZTText(over.c_str())), "fail");
  EXPECT_EQ(Eval(ZTFunc(39, ZTText(over.c_str()))), "fail");
  // A replacement that would grow past the limit fails before it is built.
  const std::string pattern(2000, 'x');
  // Each of the 1000 letters would become 2000 characters, about 2 million in all, although every
  // argument alone is well below the limit. The text named pattern is what gets put in; the text
  // searched for is "a".
  EXPECT_EQ(Eval(ZTFunc(36, ZTText(std::string(1000, 'a').c_str()), ZTText("a"), ZTText(pattern.c_str()))),
            "fail");
}
