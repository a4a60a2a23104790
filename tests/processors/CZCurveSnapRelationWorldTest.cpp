// A world with a curve constraint, a snap-to-point constraint and a custom
// relation written by the persister, read back into another framework through
// the factory by chunk tag, bound by their references and run by the tick;
// then the entities they name are deleted under them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CZCurveCns.h"
#include "CZCustomRelation.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZInterfacePersister.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZScriptMap.h"
#include "CZShape.h"
#include "CZSnapToPointCns.h"
#include "CZSubdivCurve.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "script/ZScriptTestTypes.h"

namespace {

// Compares component by component with a non-fatal check, so one wrong position reports each
// component that is off and the test carries on.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// Gives null for a null object as well as for a state of another kind, so a name lookup that fails
// can be passed straight in and caught by one null check.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

class CZCurveSnapRelationWorldTest : public ::testing::Test {
 protected:
  // The test platform and the class registrations have to be in place before the first framework
  // is made, since both building and loading create entities by class. The previous platform is
  // kept for TearDown.
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZRegisterStreamTestClasses();
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  }
  // Runs after the test body's locals are gone, so both frameworks are destroyed while the test
  // platform is still installed.
  void TearDown() override { ZSetFrameworkPlatform(m_pOldPlatform); }

  // Each framework starts with one empty world. The source fills it, while in the loading
  // framework it stays beside the world read from the stream, so a loaded world must be searched
  // for.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  // The cast is unchecked: nClassID must name a class that really is a T. Each object gets a
  // kinematic state of its own, which StateOf and the constraints rely on, and joins the current
  // world.
  template <class T>
  T* AddObject(CZFramework& framework, int32_t nClassID, const char* szName) {
    T* pObject = static_cast<T*>(framework.CreateObject(nClassID));
    pObject->SetName(szName);
    framework.AddObject(pObject, 0);
    CZProperty* pState = framework.CreateProperty(kZClassFullKS);
    framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    framework.GetCurrentWorld()->AddMember(pObject);
    return pObject;
  }
  // Returns the first processor of the kind, which is enough with one of each in the world. Null
  // means none is left, and the deletion checks depend on that.
  template <class T>
  T* Find(CZWorld* pWorld) {
    for (int i = 0; i < pWorld->GetProcessors().GetCount(); ++i)
      if (T* p = ZKindCast<T>(pWorld->GetProcessors().GetAt(i))) return p;
    return nullptr;
  }
  CZObject* FindObject(CZWorld* pWorld, const char* szName) {
    for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i)
      if (std::strcmp(pWorld->GetObjects().GetAt(i)->GetName().GetText(), szName) == 0)
        return pWorld->GetObjects().GetAt(i);
    return nullptr;
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

}  // namespace

TEST_F(CZCurveSnapRelationWorldTest, TheThreeLoadByTagBindAndRunEveryTick) {
  auto pSource = MakeFramework();
  // A straight curve along x.
  CZShape* pCurveShape = AddObject<CZShape>(*pSource, kZClassShape, "Curve");
  CZSubdivCurve* pCurve = static_cast<CZSubdivCurve*>(pSource->CreateDataMap(kZClassSubdivCurve));
  pSource->AddDataMap(pCurve, 0);
  // The two points span x from 0 to 10 on the axis, so the closest curve point to (x, y, 0) within
  // that span is (x, 0, 0).
  pCurve->AppendPoint(CZVector3(0, 0, 0));
  pCurve->AppendPoint(CZVector3(10, 0, 0));
  pCurveShape->SetGeometry(pCurve);
  CZNullObject* pRider = AddObject<CZNullObject>(*pSource, kZClassNullObject, "Rider");
  // Starts 2 units off the curve; the constraint should bring it down to (4, 0, 0).
  StateOf(pRider)->SetPosition(CZVector3(4, 2, 0));
  CZCurveCns* pCurveCns = ZKindCast<CZCurveCns>(pSource->CreateProcessor(kZClassCurveCns));
  pCurveCns->Init(StateOf(pRider), pCurveShape, pSource->GetPoseMixer(StateOf(pRider), 2000, true));
  pSource->AddProcessorToCurrentWorld(pCurveCns, true);
  // An object that snaps onto a point of a target.
  CZNullObject* pSnapper = AddObject<CZNullObject>(*pSource, kZClassNullObject, "Snapper");
  CZNullObject* pTarget = AddObject<CZNullObject>(*pSource, kZClassNullObject, "Target");
  StateOf(pTarget)->SetPosition(CZVector3(0, 5, 0));
  CZSnapToPointCns* pSnap = ZKindCast<CZSnapToPointCns>(pSource->CreateProcessor(kZClassSnapToPointCns));
  pSnap->Init(StateOf(pSnapper),
              ZKindCast<CZPoseMixer>(pSource->GetPoseMixer(StateOf(pSnapper), 2000, true)));
  CZOri quarter;
  quarter.SetEuler(0, 0, 1.5707963f);
  // The offset (1, 0, 0) from a target at (0, 5, 0) puts the snapper at (1, 5, 0). The quarter
  // turn travels through the stream too, but only positions are compared later.
  pSnap->AddTargetPoint(StateOf(pTarget), CZVector3(1, 0, 0), quarter);
  pSnap->SetDuration(0.0f);
  pSource->AddProcessorToCurrentWorld(pSnap, true);
  // A relation that lifts an object to the height of another.
  CZNullObject* pLifted = AddObject<CZNullObject>(*pSource, kZClassNullObject, "Lifted");
  CZScriptMap* pMap = static_cast<CZScriptMap*>(pSource->CreateDataMap(kZClassScriptMap));
  pSource->AddDataMap(pMap, 0);
  CZCustomRelation* pRelation = ZKindCast<CZCustomRelation>(pSource->CreateProcessor(kZClassCustomRelation));
  ASSERT_NE(pRelation, nullptr);
  pRelation->SetScript(pMap);
  // The middle component reads the target's position, so a target at (0, 5, 0) yields (0, 5, 0).
  // This reference to the target's state is also what costs the map its tree when the target is
  // deleted.
  pMap->SetScriptTree(ZTVec3(ZTFloat(0), ZTWorld(StateOf(pTarget), kZParamKSPosition, 3), ZTFloat(0)));
  pRelation->SetMixerTarget(ZKindCast<CZPoseMixer>(pSource->GetPoseMixer(StateOf(pLifted), 8000, true)),
                            kZPoseChannelPosition);
  pSource->AddProcessorToCurrentWorld(pRelation, true);

  CZOMemoryStream out;
  // The reader below is given the same version numbers, because the layout of some parts depends
  // on the version.
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  auto pLoaded = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pLoaded->GetPersister()->ReadWorld(reader.Stream()), 0);
  CZWorld* pWorld = nullptr;
  // Picks the world that has objects, skipping the empty one from MakeFramework, and makes it
  // current before it is resumed and ticked.
  for (int w = 0; w < pLoaded->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pLoaded->GetUniverse()->GetWorld(w);
    if (p && p->GetObjects().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  pLoaded->GetUniverse()->SetCurrentWorldIndex(pWorld->GetWorldIndex());
  CZCurveCns* pLoadedCurve = Find<CZCurveCns>(pWorld);
  CZSnapToPointCns* pLoadedSnap = Find<CZSnapToPointCns>(pWorld);
  CZCustomRelation* pLoadedRelation = Find<CZCustomRelation>(pWorld);
  ASSERT_NE(pLoadedCurve, nullptr);
  ASSERT_NE(pLoadedSnap, nullptr);
  ASSERT_NE(pLoadedRelation, nullptr);
  CZObject* pObjects[5] = {FindObject(pWorld, "Rider"), FindObject(pWorld, "Snapper"),
                           FindObject(pWorld, "Target"), FindObject(pWorld, "Lifted"),
                           FindObject(pWorld, "Curve")};
  // Fatal on purpose: the states are dereferenced from here on. Indexes are 0 rider, 1 snapper, 2
  // target, 3 lifted, 4 curve.
  for (CZObject* p : pObjects) ASSERT_NE(StateOf(p), nullptr);
  // References must resolve to the loaded framework's own entities, hence the comparison of
  // pointers with objects found by name in the loaded world.
  EXPECT_EQ(pLoadedCurve->GetConstrainedKS(), StateOf(pObjects[0]));
  EXPECT_EQ(pLoadedCurve->GetReferenceKS(), StateOf(pObjects[4]));
  ASSERT_NE(pLoadedCurve->GetCurve(), nullptr);
  EXPECT_EQ(pLoadedSnap->GetPointCount(), 1);
  EXPECT_EQ(pLoadedSnap->GetTargetState(0), StateOf(pObjects[2]));
  EXPECT_TRUE(pLoadedRelation->IsValid());
  ASSERT_NE(pLoadedRelation->GetOutputMixer(), nullptr);
  EXPECT_EQ(pLoadedRelation->GetOutputMixer()->GetState(), StateOf(pObjects[3]));

  pLoaded->ResumeWorld();
  CZUpdateScheduler* pScheduler = pLoaded->GetScheduler();
  pScheduler->OnTimer(0.05f, true);
  pScheduler->OnTimer(0.05f, true);
  ExpectNear(StateOf(pObjects[0])->GetPosition(), CZVector3(4, 0, 0));
  ExpectNear(StateOf(pObjects[1])->GetPosition(), CZVector3(1, 5, 0));
  ExpectNear(StateOf(pObjects[3])->GetPosition(), CZVector3(0, 5, 0));
  // Moving the inputs shows that the results are computed again on later ticks: the target's new
  // height 7 must reach both snapper and lifted object, and the rider, now below the curve, must
  // return to y = 0.
  StateOf(pObjects[2])->SetPosition(CZVector3(0, 7, 0));
  StateOf(pObjects[0])->SetPosition(CZVector3(6, -3, 0));
  pScheduler->OnTimer(0.05f, true);
  pScheduler->OnTimer(0.05f, true);
  ExpectNear(StateOf(pObjects[0])->GetPosition(), CZVector3(6, 0, 0));
  ExpectNear(StateOf(pObjects[1])->GetPosition(), CZVector3(1, 7, 0));
  ExpectNear(StateOf(pObjects[3])->GetPosition(), CZVector3(0, 7, 0));

  // The target goes: the snap constraint goes with it, the relation's script loses its tree.
  pLoaded->DeleteObject(pObjects[2], true);
  // Looked up afresh, because the old pointers to the target and the snap constraint must not be
  // used after the deletion.
  EXPECT_EQ(Find<CZSnapToPointCns>(pWorld), nullptr);
  ASSERT_EQ(Find<CZCustomRelation>(pWorld), pLoadedRelation);
  // The map itself survives without its tree, so the relation still has a script object but
  // evaluates to nothing to do.
  EXPECT_FALSE(pLoadedRelation->GetScript()->HasScript());
  EXPECT_EQ(pLoadedRelation->Evaluate(), kZNothingToDo);
  pScheduler->OnTimer(0.05f, true);
  // The map goes: the relation forgets it.
  pLoaded->DeleteDataMap(pLoadedRelation->GetScript());
  EXPECT_EQ(pLoadedRelation->GetScript(), nullptr);
  // Losing the map is stronger than losing the tree: a relation with an empty map can still be
  // valid, one without a map is not.
  EXPECT_FALSE(pLoadedRelation->IsValid());
  // The curve's geometry goes: so does the curve constraint.
  pLoaded->DeleteDataMap(pLoadedCurve->GetCurve());
  EXPECT_EQ(Find<CZCurveCns>(pWorld), nullptr);
  // Of the three processors only the relation remains, with no map, and the tick must still get
  // through.
  pScheduler->OnTimer(0.05f, true);
}
