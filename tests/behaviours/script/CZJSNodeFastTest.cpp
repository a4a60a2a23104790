// The straight evaluation of float and 3-vector arithmetic against the general
// one as the oracle: random trees mixing what it does with what it leaves to
// the general rules give the same codes and the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "CZFakeUniverseMgr.h"
#include "CZJSNode.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "ZDisplayUnits.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

namespace {

class CZRandomTrees {
 public:
  CZRandomTrees(CZScriptTestEntity* pEntity, uint32_t nSeed) : m_pEntity(pEntity), m_Rng(nSeed) {}

  CZJSNode* Build(int nDepth) {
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
        return Pick(8) == 0 ? ZTUnbound() : ZTLong(Pick(7) - 3);
      case 5:
      case 6:
        return ZTOp(kZClassJSAddExpr, Pick(2), Build(nDepth - 1), Build(nDepth - 1));
      case 7:
      case 8:
        return ZTOp(kZClassJSMulExpr, Pick(3), Build(nDepth - 1), Build(nDepth - 1));
      case 9: {
        const int32_t ops[] = {5, 6, 8};
        return ZTOp(kZClassJSUnaryExpr, ops[Pick(3)], Build(nDepth - 1));
      }
      case 10:
      case 11: {
        const int32_t ids[] = {0, 13, 14, 15, 16, 19, 20, 22, 26, 27, 28, 29, 42, 43};
        return ZTFunc(ids[Pick(14)], Build(nDepth - 1));
      }
      case 12:
        return ZTOp(kZClassJSRelExpr, Pick(4), Build(nDepth - 1), Build(nDepth - 1));
      default:
        return ZTCond(Build(nDepth - 2), Build(nDepth - 1), Build(nDepth - 1));
    }
  }

 private:
  int Pick(int n) { return static_cast<int>(m_Rng() % static_cast<uint32_t>(n)); }
  float Float() {
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1e30f, -1e-30f, INFINITY, NAN};
    if (Pick(4) == 0) return special[Pick(10)];
    return std::uniform_real_distribution<float>(-4.0f, 4.0f)(m_Rng);
  }
  CZJSNode* World() {
    const int32_t params[] = {1, 2, 3, 4};  // float, 3-vector, long, 2-vector
    const int32_t selectors[] = {0, 0, 2, 3, 4, 5, 7, 10, 11};
    const int32_t units[] = {0, kZUnitDegrees, kZUnitPercent, kZUnitDegreesAfterFirst};
    return ZTWorld(m_pEntity, params[Pick(4)], selectors[Pick(9)], units[Pick(4)]);
  }

  CZScriptTestEntity* m_pEntity;
  std::mt19937 m_Rng;
};

// The code class (success or not) and the value's bits.
std::string Outcome(CZJSNode* pTree, bool bConvertUnits, IZUniverseMgr* pUniverse) {
  CZTypedValue out;
  const int n = pTree->Evaluate(bConvertUnits, out, pUniverse);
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
    std::memcpy(&nBits, &e[i], sizeof(nBits));
    if (std::isnan(e[i])) nBits = 0x7FC00000u;  // one NaN is as good as another
    s += std::to_string(nBits) + ",";
  }
  if (out.GetType() == kZValueLong || out.GetType() == kZValueBool)
    s += std::to_string(out.GetLong() + out.GetBool());
  return s;
}

}  // namespace

TEST(CZJSNodeFastTest, StraightEvaluationGivesWhatTheGeneralRulesGive) {
  CZFakeUniverseMgr universe;
  CZScriptTestEntity entity;
  entity.Param(1).SetFloat(0.75f);
  entity.Param(2).SetVector3(CZVector3(-1.5f, 0.25f, 3.0f));
  entity.Param(3).SetLong(-2);
  entity.Param(4).SetVector2(CZVector2(1.0f, -1.0f));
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
