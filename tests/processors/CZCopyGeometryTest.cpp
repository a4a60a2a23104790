// The copy geometry and the geometry generator on a real framework: the
// restore touches only what it must, the update-request rule over the writer
// list, and a generator that regenerates only for changed inputs.
#include "CZCopyGeometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CZBendDeform.h"
#include "CZCircleCurve.h"
#include "CZGeometryGenerator.h"
#include "CZInterfacePersister.h"
#include "CZMeshRevolution.h"
#include "CZOStream.h"
#include "CZWorldStreamBuilder.h"
#include "ZDeformTestWorld.h"

namespace {

class CZCopyGeometryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The mesh belongs to the shape and is handed back through the pointer. Its grid is filled
    // before any test starts, so that positions exist when AddCopy saves them.
    m_pShape = m_World.AddShape(&m_pMesh);
    ZFillGrid(*m_pMesh, 4, 2.0f);
  }
  // Bends act in the order in which they are added, and the oracle in the restore test relies on
  // that: swapping two AddBend calls would change the expected shape.
  CZBendDeform* AddBend(float fAngle) {
    CZBendDeform* pBend = ZKindCast<CZBendDeform>(m_World.m_Framework.CreateProcessor(kZClassBendDeform));
    pBend->Init(m_pShape);
    pBend->SetParamFloat(kZParamBendLength, 0, 1.0f);
    pBend->SetParamFloat(kZParamBendAngle, 0, fAngle);
    m_World.m_Framework.AddProcessorToCurrentWorld(pBend, true);
    return pBend;
  }
  // The mesh's positions at the time of this call become the rest shape. Edits made to the mesh
  // afterwards are what Evaluate undoes, so call it before deforming anything.
  CZCopyGeometry* AddCopy() {
    m_pMesh->AllocSeparatePositions();
    CZCopyGeometry* pCopy =
        ZKindCast<CZCopyGeometry>(m_World.m_Framework.CreateProcessor(kZClassCopyGeometry));
    pCopy->Init(m_pShape);
    m_World.m_Framework.AddProcessorToCurrentWorld(pCopy, true);
    return pCopy;
  }

  CZDeformTestWorld m_World;
  CZShape* m_pShape = nullptr;
  CZMeshSurface* m_pMesh = nullptr;
};

// AddCopy is not used here, so the mesh has no separate positions and Evaluate must succeed
// without doing anything.
TEST_F(CZCopyGeometryTest, WithoutSavedPositionsNothingIsTouched) {
  CZCopyGeometry copy;
  copy.Init(m_pShape);
  EXPECT_EQ(copy.GetPriority(), 1100);
  // Inputs are asked for one level below the processor's own: 1100 gives 1099, as 1000 gives 999
  // for the generator further down.
  EXPECT_EQ(copy.GetInputPriority(0), 1099);
  EXPECT_TRUE(copy.IsKindOf(109));
  EXPECT_FALSE(copy.HasPersistentName());
  // Comparing positions alone would miss a rewrite with equal values; an unchanged stamp also
  // shows that no vertex change was announced.
  const int32_t nStamp = m_pMesh->GetVertexStamp();
  const auto before = CZDeformTestWorld::Positions(m_pMesh);
  EXPECT_EQ(copy.Evaluate(), kZOk);
  EXPECT_EQ(m_pMesh->GetVertexStamp(), nStamp);
  EXPECT_EQ(CZDeformTestWorld::Positions(m_pMesh), before);
  // An empty geometry with the flag but no array.
  CZMeshSurface empty;
  empty.AllocSeparatePositions();
  CZCopyGeometry emptyCopy;
  emptyCopy.Bind(&empty);
  EXPECT_EQ(emptyCopy.Evaluate(), kZOk);
  EXPECT_EQ(empty.GetVertexStamp(), 0);
  emptyCopy.Reset();
  // The mesh outlives this local copy, so the copy has to leave the mesh's writer list, which the
  // last check finds empty.
  copy.Reset();
  EXPECT_EQ(m_pMesh->GetWriterProcessors().GetCount(), 0);
}

TEST_F(CZCopyGeometryTest, RestoresPositionsOnlyAndEveryDeformerReappliesOnce) {
  CZCopyGeometry* pCopy = AddCopy();
  const auto rest = CZDeformTestWorld::Positions(m_pMesh);
  // Colours and normals are not the copy's: a changed colour stays.
  m_pMesh->GetVertices()[0].r = 0.25f;
  m_pMesh->GetVertices()[3].y += 7.0f;
  EXPECT_EQ(pCopy->Evaluate(), kZOk);
  EXPECT_EQ(CZDeformTestWorld::Positions(m_pMesh), rest);
  EXPECT_EQ(m_pMesh->GetVertices()[0].r, 0.25f);

  // A running clock: every tick is a pass.
  m_World.StartClock();
  CZBendDeform* pA = AddBend(0.5f);
  CZBendDeform* pB = AddBend(-0.3f);
  CZBendDeform* pOff = AddBend(0.2f);
  // The disabled bend stays bound to the mesh, so the copy's rule still has to tell it apart from
  // the two enabled ones.
  m_World.m_Framework.DisableProcessor(pOff);
  for (int i = 0; i < 3; ++i) m_World.Tick();
  // Nothing changed: the copy stays idle.
  pA->SetEvaluationPending(false);
  pB->SetEvaluationPending(false);
  pOff->SetEvaluationPending(false);
  EXPECT_FALSE(pCopy->NeedsUpdate());
  // A change on the disabled one triggers nothing.
  pOff->SetParamFloat(kZParamBendAngle, 0, 0.4f);
  EXPECT_FALSE(pCopy->NeedsUpdate());
  EXPECT_FALSE(pOff->IsEvaluationPending());
  // A change on either enabled one flags both, and not the disabled one.
  pB->SetParamFloat(kZParamBendAngle, 0, -0.6f);
  // Restoring the rest shape wipes out both bends, so A has to be applied again although only B
  // changed. That is why A must be pending too.
  EXPECT_TRUE(pCopy->NeedsUpdate());
  EXPECT_TRUE(pA->IsEvaluationPending());
  EXPECT_TRUE(pB->IsEvaluationPending());
  EXPECT_FALSE(pOff->IsEvaluationPending());
  m_World.Tick();

  // The oracle: both bends applied once, in order, to the rest shape.
  CZMeshSurface oracle;
  // The same grid arguments as in SetUp, so the oracle starts from the same rest shape as the mesh
  // under test.
  ZFillGrid(oracle, 4, 2.0f);
  CZBendDeform a, b;
  a.Bind(&oracle);
  b.Bind(&oracle);
  for (CZBendDeform* p : {&a, &b}) p->SetParamFloat(kZParamBendLength, 0, 1.0f);
  a.SetParamFloat(kZParamBendAngle, 0, 0.5f);
  // This is B's changed angle, not the -0.3 it was created with. A bend applied twice, or on top
  // of the earlier result, would miss this shape.
  b.SetParamFloat(kZParamBendAngle, 0, -0.6f);
  a.Evaluate();
  b.Evaluate();
  const auto expected = CZDeformTestWorld::Positions(&oracle);
  const auto actual = CZDeformTestWorld::Positions(m_pMesh);
  // Guards the indexing below, which walks both arrays by the size of one.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[i][k], expected[i][k], 1e-5f) << i;
  a.Reset();
  b.Reset();
}

class CZGeometryGeneratorTest : public testing::Test {
 protected:
  void SetUp() override {
    CZFramework& f = m_World.m_Framework;
    // The revolution mesh is the generator's output and the rectangle curve its profile. Each
    // hangs on its own shape, because the generator is bound to shapes and not to geometries.
    m_pRevolution = static_cast<CZMeshRevolution*>(f.CreateDataMap(kZClassMeshRevolution));
    f.AddDataMap(m_pRevolution, 0);
    m_pTarget = MakeShape(m_pRevolution);
    m_pCurve = static_cast<CZGeometry*>(f.CreateDataMap(kZClassRectangleCurve));
    f.AddDataMap(m_pCurve, 0);
    m_pProfile = MakeShape(m_pCurve);
  }
  CZShape* MakeShape(CZGeometry* pGeometry) {
    CZFramework& f = m_World.m_Framework;
    CZShape* pShape = static_cast<CZShape*>(f.CreateObject(kZClassShape));
    CZFullKS* pState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
    f.AddProperty(pState, 0);
    pShape->SetKinematicState(pState);
    pShape->SetGeometry(pGeometry);
    f.AddObject(pShape, 0);
    m_World.m_pWorld->AddMember(pShape);
    return pShape;
  }

  CZDeformTestWorld m_World;
  CZMeshRevolution* m_pRevolution = nullptr;
  CZGeometry* m_pCurve = nullptr;
  CZShape* m_pTarget = nullptr;
  CZShape* m_pProfile = nullptr;
};

TEST_F(CZGeometryGeneratorTest, RegeneratesOnlyForChangedInputs) {
  CZGeometryGenerator* pGenerator =
      ZKindCast<CZGeometryGenerator>(m_World.m_Framework.CreateProcessor(kZClassGeometryGenerator));
  ASSERT_NE(pGenerator, nullptr);
  pGenerator->Bind(m_pTarget, m_pProfile, nullptr);
  EXPECT_EQ(pGenerator->GetPriority(), 1000);
  EXPECT_EQ(pGenerator->GetInputPriority(4), 999);
  // The profile moves: the first evaluation is out of date.
  static_cast<CZFullKS*>(m_pProfile->GetKinematicState())->SetPosition(CZVector3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(pGenerator->Evaluate(), kZOk);
  // The number of regenerations in the first evaluation is left open; the later checks are
  // relative to this count.
  const int32_t nRegen = m_pRevolution->GetRegenCount();
  EXPECT_GT(nRegen, 0);
  const int32_t nVertexStamp = m_pRevolution->GetVertexStamp();
  const int32_t nTopology = m_pRevolution->GetTopologyStamp();
  const int32_t nParams = m_pRevolution->GetParamStamp();
  // With no input changed, three more evaluations must move none of the four counters, so users of
  // the mesh see no false change.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pGenerator->Evaluate(), kZOk);
  EXPECT_EQ(m_pRevolution->GetRegenCount(), nRegen);
  EXPECT_EQ(m_pRevolution->GetVertexStamp(), nVertexStamp);
  EXPECT_EQ(m_pRevolution->GetTopologyStamp(), nTopology);
  EXPECT_EQ(m_pRevolution->GetParamStamp(), nParams);
  static_cast<CZFullKS*>(m_pProfile->GetKinematicState())->SetPosition(CZVector3(2.0f, 0.0f, 0.0f));
  pGenerator->Evaluate();
  // One moved input costs exactly one regeneration.
  EXPECT_EQ(m_pRevolution->GetRegenCount(), nRegen + 1);
  // Deleting the generator must unlink it on both sides: as a writer of the target mesh and as a
  // reader of the profile curve.
  m_World.m_Framework.DeleteProcessor(pGenerator);
  EXPECT_EQ(m_pRevolution->GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(m_pCurve->GetReaderProcessors().GetCount(), 0);
}

TEST_F(CZGeometryGeneratorTest, WithoutAPathTheStreamSaysSoAndBindsNone) {
  CZGeometryGenerator* pGenerator =
      ZKindCast<CZGeometryGenerator>(m_World.m_Framework.CreateProcessor(kZClassGeometryGenerator));
  pGenerator->Bind(m_pTarget, m_pProfile, nullptr);
  // The generator has to be in the world to be written with it; the earlier test evaluates its
  // generator without this step.
  m_World.m_Framework.AddProcessorToCurrentWorld(pGenerator, true);
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(m_World.m_Framework.GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  CZCameraTestFramework target;
  target.Init(nullptr, 0, nullptr);
  CZWorld* pWorld = ZKindCast<CZWorld>(target.CreateObject(kZClassWorld));
  target.GetUniverse()->AddWorld(pWorld);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.GetPersister()->ReadWorld(reader.Stream()), 0);
  CZGeometryGenerator* pLoaded = nullptr;
  // Every world is searched because the target framework starts with an empty one. The first
  // generator found is kept, and null world slots are skipped by the inner loop's condition.
  for (int w = 0; w < target.GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = target.GetUniverse()->GetWorld(w);
    for (int i = 0; p && i < p->GetProcessors().GetCount(); ++i)
      if (!pLoaded) pLoaded = ZKindCast<CZGeometryGenerator>(p->GetProcessors().GetAt(i));
  }
  ASSERT_NE(pLoaded, nullptr);
  ASSERT_NE(pLoaded->GetTargetGeometry(), nullptr);
  EXPECT_TRUE(pLoaded->GetTargetGeometry()->IsKindOf(kZClassMeshRevolution));
  // The null path given to Bind must come back as null, while the target geometry is bound again.
  EXPECT_EQ(pLoaded->GetPathShape(), nullptr);
  target.Teardown();
}

}  // namespace
