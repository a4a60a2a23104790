// The straight evaluation of float and 3-vector arithmetic against the general
// one as the oracle: random trees mixing what it does with what it leaves to
// the general rules give the same codes and the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZJSNode.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "ZDisplayUnits.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

namespace {

// Draws trees from one engine seeded per tree, so a failing seed can be run again on the same
// build. Several Build and Pick calls stand as arguments of one call, where C++ leaves the order
// open, so another compiler may grow a different tree from the same seed.
class CZRandomTrees {
 public:
  CZRandomTrees(CZScriptTestEntity* pEntity, uint32_t nSeed) : m_pEntity(pEntity), m_Rng(nSeed) {}

  CZJSNode* Build(int nDepth) {
    // At depth zero or below only cases 0 to 4 can be drawn. Case 2 still recurses there, but it
    // comes up once in five draws with three children, on average 0.6 new nodes per node, so the
    // growth dies out. Giving the leaf cases more children could make trees run away.
    const int nPick = Pick(nDepth <= 0 ? 5 : 14);
    switch (nPick) {
      case 0:
      case 1:
        return ZTFloat(Float());
      case 2:
        return ZTVec3(Build(nDepth - 2), Build(nDepth - 2), Build(nDepth - 2));
      case 3:
        return World();
      case 4:
        // One draw in eight leaves the operand unbound, which makes arithmetic above it fail; the
        // rest are longs from -3 to 3, so zero divisors turn up as well.
        return Pick(8) == 0 ? ZTUnbound() : ZTLong(Pick(7) - 3);
      case 5:
      case 6:
        return ZTOp(kZClassJSAddExpr, Pick(2), Build(nDepth - 1), Build(nDepth - 1));
      case 7:
      case 8:
        // Operator 0 multiplies, 1 divides and 2 takes the modulo. The neighbouring pairs of case
        // labels make sums, products and functions twice as likely as a unary or a comparison.
        return ZTOp(kZClassJSMulExpr, Pick(3), Build(nDepth - 1), Build(nDepth - 1));
      case 9: {
        const int32_t ops[] = {5, 6, 8};
        return ZTOp(kZClassJSUnaryExpr, ops[Pick(3)], Build(nDepth - 1));
      }
      case 10:
      case 11: {
        // The bound given to Pick has to match the number of entries, here 14; a larger one would
        // read past the array.
        const int32_t ids[] = {0, 13, 14, 15, 16, 19, 20, 22, 26, 27, 28, 29, 42, 43};
        return ZTFunc(ids[Pick(14)], Build(nDepth - 1));
      }
      case 12:
        // A comparison yields a bool, so trees also feed bools into arithmetic, a case that
        // CZArithmeticTrees leaves out.
        return ZTOp(kZClassJSRelExpr, Pick(4), Build(nDepth - 1), Build(nDepth - 1));
      default:
        return ZTCond(Build(nDepth - 2), Build(nDepth - 1), Build(nDepth - 1));
    }
  }

 private:
  // n must be positive, since a modulo by zero is undefined. The cast to unsigned keeps the
  // remainder in 0 to n - 1.
  int Pick(int n) { return static_cast<int>(m_Rng() % static_cast<uint32_t>(n)); }
  float Float() {
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1e30f, -1e-30f, INFINITY, NAN};
    // A quarter of the literals come from the list, because a uniform draw would practically never
    // hit a signed zero, an infinity or a NaN, where two evaluations are most likely to differ in
    // bits.
    if (Pick(4) == 0) return special[Pick(10)];
    return std::uniform_real_distribution<float>(-4.0f, 4.0f)(m_Rng);
  }
  CZJSNode* World() {
    const int32_t params[] = {1, 2, 3, 4};  // float, 3-vector, long, 2-vector
    // Selector 0 is listed twice to make reads of the whole value more frequent. Parameter and
    // selector are drawn independently, so some leaves ask for a part their type lacks and fail;
    // both evaluations must then agree on the failure.
    const int32_t selectors[] = {0, 0, 2, 3, 4, 5, 7, 10, 11};
    const int32_t units[] = {0, kZUnitDegrees, kZUnitPercent, kZUnitDegreesAfterFirst};
    return ZTWorld(m_pEntity, params[Pick(4)], selectors[Pick(9)], units[Pick(4)]);
  }

  CZScriptTestEntity* m_pEntity;
  std::mt19937 m_Rng;
};

// Trees made only of what the straight evaluation does: float and 3-vector
// arithmetic over literals and parameters, deep products and sums, the float
// functions and 3-vector literals.
class CZArithmeticTrees {
 public:
  CZArithmeticTrees(CZScriptTestEntity* pEntity, uint32_t nSeed) : m_pEntity(pEntity), m_Rng(nSeed) {}

  // bVector tells whether the value is a 3-vector.
  CZJSNode* Build(int nDepth, bool& bVector) {
    // Unlike in CZRandomTrees, every branch stops here, so the depth given by the caller bounds
    // the tree.
    if (nDepth <= 0) return Leaf(bVector);
    bool bA = false, bB = false;
    // Out of twelve draws, three give a sum, three a product, three a function and one each a
    // leaf, a vector literal and a sign.
    switch (Pick(12)) {
      case 0:
        return Leaf(bVector);
      case 1: {
        CZJSNode* x = Build(nDepth - 2, bA);
        // The same flag is overwritten for all three components and then ignored, because the node
        // is a vector whatever its components are.
        CZJSNode* y = Build(nDepth - 2, bA);
        CZJSNode* z = Build(nDepth - 2, bA);
        bVector = true;
        return ZTVec3(x, y, z);
      }
      case 2:
      case 3:
      case 4: {
        CZJSNode* a = Build(nDepth - 1, bA);
        CZJSNode* b = Build(nDepth - 1, bB);
        // A scalar combined with a vector is applied to each component, so one vector operand is
        // enough to make the result a vector.
        bVector = bA || bB;
        return ZTOp(kZClassJSAddExpr, Pick(2), a, b);
      }
      case 5:
      case 6:
      case 7: {
        CZJSNode* a = Build(nDepth - 1, bA);
        CZJSNode* b = Build(nDepth - 1, bB);
        bVector = bA || bB;
        // One in four is a quotient. Modulo, operator 2, is left out because these trees are all
        // expected to run straight.
        return ZTOp(kZClassJSMulExpr, Pick(4) == 0 ? 1 : 0, a, b);
      }
      case 8:
        // A sign keeps the kind of its operand, so the flag is handed straight down. The not
        // operator, 8, is left out.
        return ZTOp(kZClassJSUnaryExpr, Pick(2) ? 5 : 6, Build(nDepth - 1, bVector));
      default: {
        const int32_t ids[] = {0, 14, 15, 16, 19, 20, 22, 27, 28, 29, 42, 43};
        const int32_t id = ids[Pick(12)];
        CZJSNode* a = Build(nDepth - 1, bA);
        // Only the absolute value takes a vector.
        if (bA && id != 0) a = ZTFunc(0, a);
        // The result is a float even for function 0 over a vector, which is why wrapping a vector
        // in function 0 makes it fit the other functions.
        bVector = false;
        return ZTFunc(id, a);
      }
    }
  }

 private:
  int Pick(int n) { return static_cast<int>(m_Rng() % static_cast<uint32_t>(n)); }
  CZJSNode* Leaf(bool& bVector) {
    const int32_t units[] = {0, 0, kZUnitDegrees, kZUnitPercent, kZUnitDegreesAfterFirst};
    const int nKind = Pick(4);
    // Kinds 2 and 3 both fall into the default case, so half of the leaves read a vector
    // parameter. Parameters 1 and 5 must hold floats and 2 and 6 vectors for the flag to fit.
    bVector = nKind >= 2;
    switch (nKind) {
      case 0: {
        const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1e30f, INFINITY, NAN};
        return ZTFloat(Pick(3) == 0 ? special[Pick(9)]
                                    : std::uniform_real_distribution<float>(-3.0f, 3.0f)(m_Rng));
      }
      case 1: {
        const int32_t selectors[] = {0, 10, 11};  // floats take the whole value only
        return ZTWorld(m_pEntity, Pick(2) ? 1 : 5, selectors[Pick(3)], units[Pick(5)]);
      }
      default: {
        // Some of these selectors read a single float out of the vector, as 4 does with the third
        // component, while the flag stays true. A true flag therefore means that the value may be
        // a vector; Build then at worst adds an absolute value.
        const int32_t selectors[] = {0, 0, 11, 2, 3, 4, 5, 6, 7};
        return ZTWorld(m_pEntity, Pick(2) ? 2 : 6, selectors[Pick(9)], units[Pick(5)]);
      }
    }
  }

  CZScriptTestEntity* m_pEntity;
  std::mt19937 m_Rng;
};

// The code class (success or not) and the value's bits.
std::string Outcome(CZJSNode* pTree, bool bConvertUnits, IZUniverseMgr* pUniverse) {
  CZTypedValue out;
  const int n = pTree->Evaluate(bConvertUnits, out, pUniverse);
  // All failure codes collapse into one word, so the two evaluations may fail with different codes
  // and still count as equal. Success codes are kept and compared.
  if (!ZScriptSucceeded(n)) return "fail";
  std::string s = std::to_string(n) + ":" + std::to_string(out.GetType()) + ":";
  float e[4] = {0, 0, 0, 0};
  int nCount = ZScriptElementsOf(out, e);
  if (out.GetType() == kZValueFloat) {
    e[0] = out.GetFloat();
    nCount = 1;
  }
  for (int i = 0; i < nCount; ++i) {
    uint32_t nBits = 0;
    // Comparing bits instead of values tells -0 from +0 and catches a difference in the last
    // place. As an example, 1.0f is written as 1065353216. The memcpy reads the bits without
    // breaking the aliasing rules.
    std::memcpy(&nBits, &e[i], sizeof(nBits));
    if (std::isnan(e[i])) nBits = 0x7FC00000u;  // one NaN is as good as another
    s += std::to_string(nBits) + ",";
  }
  if (out.GetType() == kZValueLong || out.GetType() == kZValueBool)
    s += std::to_string(out.GetLong() + out.GetBool());
  return s;
}

}  // namespace

// Each tree is run by the general rules first to get the expected text, then twice straight. The
// second straight run catches anything the first one leaves behind in the tree that would change
// the answer. The switch is global to the program, so each pass ends with it turned on again.
TEST(CZJSNodeFastTest, StraightEvaluationGivesWhatTheGeneralRulesGive) {
  CZFakeUniverseMgr universe;
  CZScriptTestEntity entity;
  entity.Param(1).SetFloat(0.75f);
  entity.Param(2).SetVector3(CZVector3(-1.5f, 0.25f, 3.0f));
  entity.Param(3).SetLong(-2);
  entity.Param(4).SetVector2(CZVector2(1.0f, -1.0f));
  // Counts trees whose straight run reports zero or more. More than 300 of the 3000 must do so, or
  // the comparisons above could pass while hardly testing the straight path.
  int nFast = 0;
  for (uint32_t nSeed = 1; nSeed <= 3000; ++nSeed) {
    CZRandomTrees trees(&entity, nSeed);
    CZJSNode* pTree = trees.Build(5);
    for (bool bConvertUnits : {true, false}) {
      ZScriptEnableFastEvaluation(false);
      const std::string expected = Outcome(pTree, bConvertUnits, &universe);
      ZScriptEnableFastEvaluation(true);
      EXPECT_EQ(Outcome(pTree, bConvertUnits, &universe), expected) << "seed " << nSeed;
      EXPECT_EQ(Outcome(pTree, bConvertUnits, &universe), expected) << "seed " << nSeed << ", again";
    }
    SZScriptFastValue value;
    if (pTree->EvaluateFast(true, value, &universe) >= 0) ++nFast;
    ZDeleteScriptTree(pTree);
  }
  // A good share of the trees runs straight through.
  EXPECT_GT(nFast, 300);
}

// Every tree of the straight kind runs straight through, and keeps giving what
// the general rules give while its parameters change value, change type and
// come back, and while the entity goes away.
TEST(CZJSNodeFastTest, ArithmeticTreesFollowTheirParameters) {
  CZFakeUniverseMgr universe;
  // This engine is separate from the one that shapes the trees and runs on from tree to tree, so
  // each tree meets other values.
  std::mt19937 values(7);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  int nTrees = 0, nFast = 0;
  for (uint32_t nSeed = 1; nSeed <= 1500; ++nSeed) {
    // Held by pointer so that the entity can be destroyed while the tree still exists. The
    // reference below dangles after that, so only Check, which touches the tree alone, may be
    // called then.
    auto pEntity = std::make_unique<CZScriptTestEntity>();
    CZScriptTestEntity& entity = *pEntity;
    CZArithmeticTrees trees(&entity, nSeed);
    bool bVector = false;
    CZJSNode* pTree = trees.Build(6, bVector);
    auto Check = [&](const char* szWhen) {
      for (bool bConvertUnits : {true, false}) {
        ZScriptEnableFastEvaluation(false);
        const std::string expected = Outcome(pTree, bConvertUnits, &universe);
        ZScriptEnableFastEvaluation(true);
        EXPECT_EQ(Outcome(pTree, bConvertUnits, &universe), expected) << "seed " << nSeed << ", " << szWhen;
      }
    };
    // Setting a value also sets its type, so this call doubles as the way back after the steps
    // that change types. All four parameters the leaves can name are covered.
    auto SetValues = [&]() {
      entity.Param(1).SetFloat(any(values));
      entity.Param(5).SetFloat(any(values));
      entity.Param(2).SetVector3(CZVector3(any(values), any(values), any(values)));
      entity.Param(6).SetVector3(CZVector3(any(values), any(values), any(values)));
    };
    SetValues();
    Check("first");
    ++nTrees;
    SZScriptFastValue value;
    // Asked while the parameters have the types the leaves were built for; after the type changes
    // below, a tree need not run straight.
    if (pTree->EvaluateFast(true, value, &universe) >= 0) ++nFast;
    for (int nRound = 0; nRound < 3; ++nRound) {
      SetValues();
      Check("new values");
    }
    // Types the program was not compiled for, then the compiled ones again;
    // types it cannot compile for last.
    entity.Param(2).SetFloat(0.25f);
    // Only parameters 1 and 2 trade types; 5 and 6 keep theirs, so one tree can hold leaves that
    // changed next to leaves that did not.
    entity.Param(1).SetVector3(CZVector3(1.0f, 2.0f, 3.0f));
    Check("float and vector swapped");
    SetValues();
    Check("types back");
    entity.Param(1).SetLong(3);
    entity.Param(2).SetVector2(CZVector2(0.5f, -0.5f));
    Check("other types");
    SetValues();
    Check("types back again");
    // The entity's end unlinks every leaf.
    pEntity.reset();
    // Trees with parameter leaves must now agree on the outcome without an entity to read, while
    // trees of literals alone keep their value. The tree is deleted afterwards, so its leaves must
    // cope with being unlinked already.
    Check("entity gone");
    ZDeleteScriptTree(pTree);
  }
  // Stricter than the share asked of the mixed trees: a single tree that falls back to the general
  // rules fails the test.
  EXPECT_EQ(nFast, nTrees);
}

// Each change made to a tree after it has run is seen by its next run.
TEST(CZJSNodeFastTest, EditsAfterARunAreSeen) {
  CZFakeUniverseMgr universe;
  CZScriptTestEntity entity;
  entity.Param(1).SetFloat(0.75f);
  entity.Param(2).SetVector3(CZVector3(-1.5f, 0.25f, 3.0f));
  entity.Param(5).SetFloat(-2.0f);
  // Each edit receives all five reachable nodes and names just the one it changes.
  struct SZEdit {
    const char* m_szName;
    std::function<void(CZJSNode* pSum, CZJSNode* pProduct, CZJSNode_Literal* pLiteral,
                       CZJSNode_WorldIdentifier* pLeaf, CZJSNode_PredefFunc* pFunc)>
        m_Edit;
  };
  const SZEdit edits[] = {
      {"sum becomes a difference",
       [](CZJSNode* s, auto, auto, auto, auto) { static_cast<CZJSNode_OpExpr*>(s)->SetOp(1); }},
      {"product becomes a quotient",
       [](auto, CZJSNode* m, auto, auto, auto) { static_cast<CZJSNode_OpExpr*>(m)->SetOp(1); }},
      {"product becomes a modulo",
       [](auto, CZJSNode* m, auto, auto, auto) { static_cast<CZJSNode_OpExpr*>(m)->SetOp(2); }},
      {"literal changes value",
       [](auto, auto, CZJSNode_Literal* l, auto, auto) { l->GetValue().SetFloat(4.5f); }},
      {"literal becomes a long",
       [](auto, auto, CZJSNode_Literal* l, auto, auto) { l->GetValue().SetLong(4); }},
      {"leaf bound elsewhere",
       [&](auto, auto, auto, CZJSNode_WorldIdentifier* w, auto) { w->Bind(&entity, 5, 0); }},
      {"leaf bound to a vector",
       [&](auto, auto, auto, CZJSNode_WorldIdentifier* w, auto) { w->Bind(&entity, 2, 0); }},
      {"leaf unbound", [](auto, auto, auto, CZJSNode_WorldIdentifier* w, auto) { w->GetAddr().Unlink(); }},
      {"leaf converts units",
       [](auto, auto, auto, CZJSNode_WorldIdentifier* w, auto) { w->SetUnit(kZUnitDegrees); }},
      {"leaf selects a part",
       [&](auto, auto, auto, CZJSNode_WorldIdentifier* w, auto) {
         // Parameter 2 is (-1.5, 0.25, 3) and selector 4 reads its third component, so the tree
         // goes from sin(0.75 * 1.5 + 0.75) to sin(3 * 1.5 + 0.75).
         w->Bind(&entity, 2, 0);
         w->SetSelector(4);
       }},
      {"function changes", [](auto, auto, auto, auto, CZJSNode_PredefFunc* f) { f->SetFuncID(19); }},
      {"function becomes a text one",
       [](auto, auto, auto, auto, CZJSNode_PredefFunc* f) { f->SetFuncID(33); }},
      {"arguments removed", [](auto, auto, auto, auto, CZJSNode_PredefFunc* f) { f->DeleteChildren(); }},
  };
  // A new tree is built for every edit, so no edit builds on an earlier one.
  for (const SZEdit& edit : edits) {
    // sin(p1 * 1.5 + p1) with the parts the edits reach.
    auto* pLiteral = static_cast<CZJSNode_Literal*>(ZTFloat(1.5f));
    // The sum gets a second, separate leaf of parameter 1 that no edit touches, so an edit to this
    // leaf must not carry over to the other.
    auto* pLeaf = static_cast<CZJSNode_WorldIdentifier*>(ZTWorld(&entity, 1));
    CZJSNode* pProduct = ZTOp(kZClassJSMulExpr, 0, pLeaf, pLiteral);
    CZJSNode* pSum = ZTOp(kZClassJSAddExpr, 0, pProduct, ZTWorld(&entity, 1));
    auto* pFunc = static_cast<CZJSNode_PredefFunc*>(ZTFunc(27, pSum));
    // This run has to come before the edit; otherwise the test would only look at a tree that has
    // nothing kept from an earlier run.
    const std::string before = Outcome(pFunc, true, &universe);
    edit.m_Edit(pSum, pProduct, pLiteral, pLeaf, pFunc);
    ZScriptEnableFastEvaluation(false);
    const std::string expected = Outcome(pFunc, true, &universe);
    ZScriptEnableFastEvaluation(true);
    // Guards the next check: if an edit left the value alone, a stale answer would pass unnoticed.
    // The modulo, for one, gives sin(0.75 + 0.75) in place of sin(1.125 + 0.75).
    EXPECT_NE(expected, before) << edit.m_szName << ": the edit changes the value";
    EXPECT_EQ(Outcome(pFunc, true, &universe), expected) << edit.m_szName;
    ZDeleteScriptTree(pFunc);
  }
}

namespace {
// An indexed float parameter: element i holds 10 * i + 1.
class CZIndexedEntity : public CZScriptTestEntity {
 public:
  uint32_t GetParamType(int32_t) override { return kZValueFloat; }
  // The parameter number is ignored, so the element index alone tells two reads apart.
  void GetParamValueAt(int32_t, int32_t nIndex, CZTypedValue& value) override {
    value.SetFloat(10.0f * static_cast<float>(nIndex) + 1.0f);
  }
};
}  // namespace

// Leaves of one parameter share a read only when they name the same element.
TEST(CZJSNodeFastTest, ElementsOfOneParameterAreReadApart) {
  CZIndexedEntity entity;
  auto Element = [&](int32_t nIndex) {
    auto* p = static_cast<CZJSNode_WorldIdentifier*>(ZCreateScriptNode(kZClassJSWorldIdentifier));
    p->Bind(&entity, 1, nIndex);
    return p;
  };
  // e0 * e2 + e1 - e0 = 1 * 21 + 11 - 1
  CZJSNode* pTree = ZTOp(
      kZClassJSAddExpr, 1,
      ZTOp(kZClassJSAddExpr, 0, ZTOp(kZClassJSMulExpr, 0, Element(0), Element(2)), Element(1)), Element(0));
  SZScriptFastValue value;
  // Element 0 appears twice and may share its read. Were the read shared by the whole parameter,
  // the tree would give 1 * 1 + 1 - 1 = 1 instead of 31. No leaf needs the universe, so null is
  // passed.
  ASSERT_EQ(pTree->EvaluateFast(false, value, nullptr), 1);
  EXPECT_FALSE(value.m_bVector);
  EXPECT_EQ(value.m_f, 31.0f);
  ZDeleteScriptTree(pTree);
}

namespace {
// Every tree of up to two levels of sums, differences, products, quotients
// and negations over float and 3-vector parameters, a constant, two small
// sums (values some operation computes) and two products: all the ways
// operations fuse.
class CZAllShapes {
 public:
  explicit CZAllShapes(CZScriptTestEntity* pEntity) : m_pEntity(pEntity) {}

  // The numbers run over the leaves, then the four binary operators with n * n operand pairs each,
  // then n negations. Count(0) is 7, Count(1) is 7 + 4 * 49 + 7 = 210 and Count(2) is 176617.
  static int Count(int nDepth) {
    if (nDepth == 0) return kLeaves;
    const int n = Count(nDepth - 1);
    return kLeaves + 4 * n * n + n;
  }
  // Turns a number from 0 to Count(nDepth) - 1 into its tree. With depth 1 and i = 60, taking off
  // the leaves gives 53; 53 / 49 selects operator 1, a difference, and the remaining 4 gives left
  // leaf 0 and right leaf 4. The order must stay in step with Count.
  CZJSNode* Build(int nDepth, int i) {
    if (nDepth == 0 || i < kLeaves) return Leaf(i);
    i -= kLeaves;
    const int n = Count(nDepth - 1);
    if (i < 4 * n * n) {
      const int nOp = i / (n * n);
      const int nLeft = (i % (n * n)) / n, nRight = i % n;
      const int32_t nClass = nOp < 2 ? kZClassJSAddExpr : kZClassJSMulExpr;
      return ZTOp(nClass, nOp % 2, Build(nDepth - 1, nLeft), Build(nDepth - 1, nRight));
    }
    return ZTOp(kZClassJSUnaryExpr, 6, Build(nDepth - 1, i - 4 * n * n));
  }

 private:
  // Has to equal the number of cases in Leaf, whose default stands for the last one.
  static constexpr int kLeaves = 7;
  CZJSNode* Leaf(int i) {
    switch (i) {
      case 0:
        return ZTWorld(m_pEntity, 1);
      case 1:
        return ZTWorld(m_pEntity, 2);
      case 2:
        return ZTFloat(1.25f);
      case 3:
        return ZTOp(kZClassJSAddExpr, 1, ZTWorld(m_pEntity, 5), ZTWorld(m_pEntity, 1));
      case 4:
        return ZTOp(kZClassJSAddExpr, 1, ZTWorld(m_pEntity, 2), ZTWorld(m_pEntity, 6));
      case 5:
        return ZTOp(kZClassJSMulExpr, 0, ZTWorld(m_pEntity, 5), ZTFloat(-0.6f));
      default:
        return ZTOp(kZClassJSMulExpr, 0, ZTWorld(m_pEntity, 6), ZTWorld(m_pEntity, 5));
    }
  }
  CZScriptTestEntity* m_pEntity;
};
}  // namespace

// Walks through all 176617 shapes, so what is done for each tree is kept small.
TEST(CZJSNodeFastTest, EveryShapeOfTwoLevelsGivesWhatTheGeneralRulesGive) {
  CZFakeUniverseMgr universe;
  CZScriptTestEntity entity;
  entity.Param(1).SetFloat(0.75f);
  entity.Param(5).SetFloat(-1.3f);
  entity.Param(2).SetVector3(CZVector3(0.5f, -2.0f, 3.25f));
  entity.Param(6).SetVector3(CZVector3(1.5f, 0.3f, -0.7f));
  CZAllShapes shapes(&entity);
  const int nCount = CZAllShapes::Count(2);
  int nMismatches = 0;
  for (int i = 0; i < nCount; ++i) {
    CZJSNode* pTree = shapes.Build(2, i);
    ZScriptEnableFastEvaluation(false);
    const std::string expected = Outcome(pTree, false, &universe);
    ZScriptEnableFastEvaluation(true);
    const std::string actual = Outcome(pTree, false, &universe);
    // The counter goes up only on a mismatch, and only the first five are printed, so one broken
    // rule does not flood the log. The total is checked after the loop.
    if (actual != expected && ++nMismatches <= 5)
      ADD_FAILURE() << "shape " << i << ": " << actual << " vs " << expected;
    SZScriptFastValue value;
    EXPECT_GE(pTree->EvaluateFast(false, value, &universe), 0) << "shape " << i;
    ZDeleteScriptTree(pTree);
  }
  EXPECT_EQ(nMismatches, 0);
}

// Sums over many distinct parameters: a few hundred run straight, more than
// a program takes are evaluated in full; both give the general answer.
TEST(CZJSNodeFastTest, SumsOverManyParametersGiveTheGeneralAnswer) {
  CZFakeUniverseMgr universe;
  CZScriptTestEntity entity;
  for (int32_t n = 1; n <= 400; ++n) entity.Param(n).SetFloat(0.01f * static_cast<float>(n));
  // The two sizes lie on either side of what a program takes. Only the smaller one is required to
  // run straight; the larger one just has to give the right answer.
  for (int32_t nCount : {200, 400}) {
    CZJSNode* pSum = ZTWorld(&entity, 1);
    // Every third parameter is subtracted, as in p1 + p2 - p3 + p4, so mixing up parameters or
    // operators shows in the result. The chain leans left, one level deeper per term.
    for (int32_t n = 2; n <= nCount; ++n)
      pSum = ZTOp(kZClassJSAddExpr, n % 3 == 0, pSum, ZTWorld(&entity, n));
    ZScriptEnableFastEvaluation(false);
    const std::string expected = Outcome(pSum, false, &universe);
    ZScriptEnableFastEvaluation(true);
    EXPECT_EQ(Outcome(pSum, false, &universe), expected) << nCount;
    if (nCount == 200) {
      SZScriptFastValue value;
      EXPECT_EQ(pSum->EvaluateFast(false, value, &universe), 1);
    }
    ZDeleteScriptTree(pSum);
  }
}
