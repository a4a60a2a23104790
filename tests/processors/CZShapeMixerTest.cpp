// The shape mixer on a real framework: the one parameter's rules, automatic
// weights from distances, the smallest vertex count, the stream form with
// hostile floats, deletion of what it names, and a world that loads and ticks.
#include "CZShapeMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZOStream.h"
#include "CZWorldStreamBuilder.h"
#include "ZDeformTestWorld.h"

namespace {

// n vertices at (i, k, 0).
void FillLine(CZMeshSurface& mesh, int32_t n, float k) {
  // The x of a vertex is its index in every mesh, so mixing leaves x as it was. Only y differs
  // between meshes and shows the weights used.
  std::vector<CZVector3> points;
  for (int32_t i = 0; i < n; ++i) points.emplace_back(static_cast<float>(i), k, 0.0f);
  ZFillMesh(mesh, points, {}, {});
}

class CZShapeMixerTest : public testing::Test {
 protected:
  // Also called directly by the deletion test, to get three new shapes and replace pointers that
  // no longer hold.
  void SetUp() override {
    m_pA = m_World.AddShape(&m_pMeshA);
    m_pB = m_World.AddShape(&m_pMeshB);
    m_pTarget = m_World.AddShape(&m_pMeshT);
  }
  // The mixer is bound to its shapes before it joins the world. The fixture keeps only raw
  // pointers; mixers and shapes belong to the framework.
  CZShapeMixer* AddMixer() {
    CZShapeMixer* pMixer = ZKindCast<CZShapeMixer>(m_World.m_Framework.CreateProcessor(kZClassShapeMixer));
    pMixer->Bind(m_pA, m_pB, m_pTarget);
    m_World.m_Framework.AddProcessorToCurrentWorld(pMixer, true);
    return pMixer;
  }

  CZDeformTestWorld m_World;
  CZShape *m_pA = nullptr, *m_pB = nullptr, *m_pTarget = nullptr;
  CZMeshSurface *m_pMeshA = nullptr, *m_pMeshB = nullptr, *m_pMeshT = nullptr;
};

// The value, held within 0 to 1, becomes weight A, and weight B is 1 - A. Exactly -1 switches the
// mixer off and keeps the weights, while -0.5 is just a low value: it gives 0 and 1 and switches
// the mixer on again. NaN ends as 0 too. The rows build on each other, since each -1 row expects
// the weights of the row before it.
TEST_F(CZShapeMixerTest, TheParameterSetsBothWeightsOrDeactivates) {
  CZShapeMixer* pMixer = AddMixer();
  struct {
    float fValue;
    bool bActive;
    float fA, fB;
  } const cases[] = {{0.3f, true, 0.3f, 0.7f},          {1.7f, true, 1.0f, 0.0f},
                     {-1.0f, false, 1.0f, 0.0f},        {-0.5f, true, 0.0f, 1.0f},
                     {std::nanf(""), true, 0.0f, 1.0f}, {-1.0f, false, 0.0f, 1.0f}};
  // Any id is the weight.
  int32_t nID = 17;
  for (const auto& c : cases) {
    pMixer->SetParamFloat(nID++, 0, c.fValue);
    EXPECT_EQ(pMixer->IsMixActive(), c.bActive) << c.fValue;
    EXPECT_FLOAT_EQ(pMixer->GetWeightA(), c.fA) << c.fValue;
    EXPECT_FLOAT_EQ(pMixer->GetWeightB(), c.fB) << c.fValue;
    EXPECT_FLOAT_EQ(pMixer->GetParamFloat(-5, 0), c.fA);
    EXPECT_EQ(pMixer->GetParamType(nID), 2u);
  }
  // Inactive: nothing to do, nothing written.
  FillLine(*m_pMeshA, 3, 1.0f);
  FillLine(*m_pMeshB, 3, 2.0f);
  FillLine(*m_pMeshT, 3, 9.0f);
  // The target keeps its y of 9, where any mix of the sources would give a y between 1 and 2.
  EXPECT_EQ(pMixer->Evaluate(), kZNothingToDo);
  EXPECT_EQ(CZDeformTestWorld::Positions(m_pMeshT)[1], CZVector3(1, 9, 0));
}

// Weight A is the target's distance to B divided by the sum of both distances, so the nearer shape
// counts more. With A at 0, B at 4 and the target at 1, that is 3 / (1 + 3) = 0.75. When all three
// coincide the division would be 0 / 0, and both weights are 0.5 instead.
TEST_F(CZShapeMixerTest, AutomaticWeightsFollowDistancesAndOverwriteSetOnes) {
  FillLine(*m_pMeshA, 100, 1.0f);
  FillLine(*m_pMeshB, 80, 3.0f);
  FillLine(*m_pMeshT, 90, 9.0f);
  CZShapeMixer* pMixer = AddMixer();
  struct {
    CZVector3 a, b, t;
    float fA;
  } const cases[] = {{{4, 0, 0}, {0, 0, 0}, {4, 0, 0}, 1.0f},
                     {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, 0.5f},
                     {{0, 0, 0}, {4, 0, 0}, {1, 0, 0}, 0.75f},
                     {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, 0.0f}};
  for (const auto& c : cases) {
    m_pA->GetKinematicState()->SetPosition(c.a);
    m_pB->GetKinematicState()->SetPosition(c.b);
    m_pTarget->GetKinematicState()->SetPosition(c.t);
    // Set before each evaluation to show that automatic weights overwrite it.
    pMixer->SetParamFloat(0, 0, 0.2f);
    EXPECT_EQ(pMixer->Evaluate(), kZOk);
    EXPECT_FLOAT_EQ(pMixer->GetWeightA(), c.fA);
    EXPECT_FLOAT_EQ(pMixer->GetWeightB(), 1.0f - c.fA);
    // Local positions only, the first 80 target vertices.
    const auto p = CZDeformTestWorld::Positions(m_pMeshT);
    // The target keeps its 90 vertices. Only as many as the smallest of the three meshes has,
    // min(100, 80, 90) = 80, are written, so indices 80 to 89 keep their y of 9.
    ASSERT_EQ(p.size(), 90u);
    EXPECT_FLOAT_EQ(p[79][0], 79.0f);
    EXPECT_FLOAT_EQ(p[79][1], c.fA * 1.0f + (1.0f - c.fA) * 3.0f);
    EXPECT_EQ(p[80], CZVector3(80, 9, 0));
    EXPECT_EQ(p[89], CZVector3(89, 9, 0));
  }
  // Set weights stay without automatic weights.
  pMixer->SetAutomaticWeights(false);
  pMixer->SetParamFloat(0, 0, 0.25f);
  EXPECT_EQ(pMixer->Evaluate(), kZOk);
  // With fixed weights 0.25 and 0.75 this is 0.25 + 2.25 = 2.5.
  EXPECT_FLOAT_EQ(CZDeformTestWorld::Positions(m_pMeshT)[0][1], 0.25f + 0.75f * 3.0f);
}

// A mixer cannot outlive anything it names. The first three passes delete one of its shapes and
// the last deletes only a mesh, and each must remove exactly one processor.
TEST_F(CZShapeMixerTest, DeletingAnyShapeOrStateTakesTheMixerAlong) {
  for (int nVictim = 0; nVictim < 4; ++nVictim) {
    AddMixer();
    const int nBefore = m_World.m_pWorld->GetProcessors().GetCount();
    if (nVictim == 0) m_World.m_Framework.DeleteObject(m_pA, false);
    if (nVictim == 1) m_World.m_Framework.DeleteObject(m_pB, false);
    if (nVictim == 2) m_World.m_Framework.DeleteObject(m_pTarget, false);
    if (nVictim == 3) m_World.m_Framework.DeleteDataMap(m_pMeshB);
    EXPECT_EQ(m_World.m_pWorld->GetProcessors().GetCount(), nBefore - 1) << nVictim;
    // Runs the world after the deletion, so that a processor still holding a deleted shape or mesh
    // would be reached.
    m_World.Tick();
    // One of the three pointers is stale now, so all are replaced before the next pass binds a
    // mixer to them.
    SetUp();
  }
}

TEST(CZShapeMixerStreamTest, HostileFloatsAreRefused) {
  const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (float fBad : kBad) {
    for (int nField = 0; nField < 2; ++nField) {
      CZShapeMixer source;
      CZOMemoryStream out;
      ZPrepareStreamFile(out, 5, 0, 94);
      // Writes only the base class part. The mixer's own two flags and two weights follow by hand,
      // so that a bad float can be put in either place.
      source.CZProcessor::WriteData(out);
      out.WriteBool(false);
      out.WriteBool(true);
      out.WriteFloat(nField == 0 ? fBad : 0.4f);
      out.WriteFloat(nField == 1 ? fBad : 0.6f);
      CZWorldStreamReader reader(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), 5, 0,
                                 94);
      CZShapeMixer mixer;
      // The mixer must keep its defaults after a failure. With the bad value in the second float,
      // the good 0.4 has already been read, yet weight A is still 0.5: nothing is taken over until
      // all of it has been checked.
      EXPECT_EQ(mixer.ReadData(reader.Stream()), kZReadError);
      EXPECT_TRUE(mixer.IsAutomatic());
      EXPECT_FLOAT_EQ(mixer.GetWeightA(), 0.5f);
    }
  }
}

TEST_F(CZShapeMixerTest, AWorldWrittenAndReadBackMixesOnTheTick) {
  FillLine(*m_pMeshA, 4, 1.0f);
  FillLine(*m_pMeshB, 4, 3.0f);
  FillLine(*m_pMeshT, 4, 9.0f);
  CZShapeMixer* pMixer = AddMixer();
  // Otherwise the first tick would work the weights out from distances and hide whether the stored
  // 0.75 was restored.
  pMixer->SetAutomaticWeights(false);
  pMixer->SetParamFloat(0, 0, 0.75f);
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(m_World.m_Framework.GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  CZDeformTestWorld target;
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.m_Framework.GetPersister()->ReadWorld(reader.Stream()), 0);
  CZShapeMixer* pLoaded = nullptr;
  // Searches all the worlds, since the position of the loaded one is not assumed, and makes the
  // one holding the mixer current before the tick.
  for (int w = 0; w < target.m_Framework.GetUniverse()->GetWorldCount() && !pLoaded; ++w) {
    CZWorld* p = target.m_Framework.GetUniverse()->GetWorld(w);
    for (int i = 0; p && i < p->GetProcessors().GetCount() && !pLoaded; ++i) {
      pLoaded = ZKindCast<CZShapeMixer>(p->GetProcessors().GetAt(i));
      if (pLoaded) target.m_Framework.GetUniverse()->SetCurrentWorldIndex(p->GetWorldIndex());
    }
  }
  ASSERT_NE(pLoaded, nullptr);
  EXPECT_FALSE(pLoaded->IsAutomatic());
  EXPECT_FLOAT_EQ(pLoaded->GetWeightA(), 0.75f);
  // The geometry has to be found again through the loaded shapes, and it is used without a further
  // check below.
  ASSERT_NE(pLoaded->GetTargetGeometry(), nullptr);
  target.StartClock();
  target.Tick();
  // The target was saved with y 9, so 0.75 * 1 + 0.25 * 3 = 1.5 can only come from the loaded
  // mixer running on the tick.
  for (const CZVector3& p : CZDeformTestWorld::Positions(pLoaded->GetTargetGeometry()))
    EXPECT_FLOAT_EQ(p[1], 0.75f + 0.25f * 3.0f);
  target.m_Framework.Teardown();
}

}  // namespace
