// Constraints inside a framework: pose mixers found, created and removed by
// state and level, a re-levelled writer moved to its new mixer, a group
// member's channels kept to what nothing else drives, edits that keep their
// offsets, and a world with a group, a pose constraint and a direction
// constraint written, loaded through the factory and ticked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CZBaseKSAnimDriver.h"
#include "CZCompositeObject.h"
#include "CZDirectionCns.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGroupCns.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPoseCns.h"
#include "CZPoseMixer.h"
#include "CZSetParamValAction.h"
#include "CZTestFrameworkPlatform.h"
#include "CZTypedValue.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZRegisterProcessorClasses.h"

namespace {

// Compares component by component with an absolute tolerance, and the failure message names the
// component that is off.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// Gives null for a null object, so a single null check on the result covers both an object that
// was not found and one without a full state.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

// Each test builds its own frameworks on a shared platform and processor registration. Constraints
// are made in a fixed order: create, bind with Init to states and a mixer, then add to the current
// world.
class CZConstraintWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform is global, so the previous one is kept for TearDown. Frameworks are locals of
    // the test bodies and are gone before it is put back.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZRegisterStreamTestClasses();
    // CreateProcessor and the stream reader both make processors from a class ID, so the classes
    // have to be known before either is used.
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  }
  void TearDown() override { ZSetFrameworkPlatform(m_pOldPlatform); }

  // The caller owns the framework. It comes with one empty world, which AddObject and the
  // processor helpers then reach as the current world.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  // An object with a state of its own, a member of the parent (the world when null).
  template <class T>
  T* AddObject(CZFramework& framework, int32_t nClassID, const char* szName, CZCompositeObject* pParent) {
    // The cast is unchecked: T has to match nClassID. The name set next is what the loading tests
    // search for afterwards.
    T* pObject = static_cast<T*>(framework.CreateObject(nClassID));
    pObject->SetName(szName);
    framework.AddObject(pObject, 0);
    CZProperty* pState = framework.CreateProperty(kZClassFullKS);
    framework.AddProperty(pState, 0);
    // Constraints and mixers work on this state, not on the object itself, so each object gets a
    // separate one.
    pObject->SetKinematicState(pState);
    (pParent ? pParent : framework.GetCurrentWorld())->AddMember(pObject);
    return pObject;
  }
  template <class T>
  T* MakeProcessor(CZFramework& framework, int32_t nClassID) {
    // The processor is not in a world yet. Callers bind it first and then pass it to
    // AddProcessorToCurrentWorld.
    return ZKindCast<T>(framework.CreateProcessor(nClassID));
  }
  // Looks at the current world's list only. Empty slots are skipped, and the match is by kind
  // rather than by an exact class ID.
  int CountProcessors(CZFramework& framework, int32_t nClassID) {
    int n = 0;
    const CZProcessorPtrFArray& list = framework.GetCurrentWorld()->GetProcessors();
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetAt(i) && list.GetAt(i)->IsKindOf(nClassID)) ++n;
    return n;
  }
  // A group with one member whose group constraint follows the group in all channels.
  CZGroupCns* MakeGroup(CZFramework& framework, CZCompositeObject** ppGroup, CZNullObject** ppMember) {
    CZCompositeObject* pGroup =
        AddObject<CZCompositeObject>(framework, kZClassCompositeObject, "Group", nullptr);
    CZNullObject* pMember = AddObject<CZNullObject>(framework, kZClassNullObject, "Member", pGroup);
    // The places are set before Init so that the captured offset is (2,2,3) - (1,2,3) = (1,0,0),
    // one unit along the group's X. The expected positions in the tests build on this number.
    StateOf(pGroup)->SetPosition(CZVector3(1, 2, 3));
    StateOf(pMember)->SetPosition(CZVector3(2, 2, 3));
    CZGroupCns* pCns = MakeProcessor<CZGroupCns>(framework, kZClassGroupCns);
    // The mixer at level 1000 is made on demand. The tests put their other writers on the same
    // member at higher levels: 2000, 5000 or 6000.
    pCns->Init(StateOf(pGroup), ZKindCast<CZPoseMixer>(framework.GetPoseMixer(StateOf(pMember), 1000, true)),
               true);
    framework.AddProcessorToCurrentWorld(pCns, true);
    *ppGroup = pGroup;
    *ppMember = pMember;
    return pCns;
  }

  // Has to outlive the frameworks that use it, which a fixture member does.
  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

}  // namespace

TEST_F(CZConstraintWorldTest, PoseMixersByStateAndLevel) {
  auto pFramework = MakeFramework();
  CZNullObject* pObject = AddObject<CZNullObject>(*pFramework, kZClassNullObject, "N", nullptr);
  CZFullKS* pState = StateOf(pObject);
  // With false the call is a pure lookup: it returns null and leaves no mixer behind, as the count
  // on the next line confirms.
  EXPECT_EQ(pFramework->GetPoseMixer(pState, 3000, false), nullptr);
  EXPECT_EQ(CountProcessors(*pFramework, kZClassPoseMixer), 0);
  // With true a missing mixer is created ready for use: enabled, in the world's processor list and
  // entered as a writer of the state.
  IZPoseMixer* pMixer = pFramework->GetPoseMixer(pState, 3000, true);
  ASSERT_NE(pMixer, nullptr);
  EXPECT_EQ(pMixer->GetLevel(), 3000);
  EXPECT_EQ(pMixer->GetState(), pState);
  EXPECT_TRUE(pMixer->IsEnabled());
  EXPECT_TRUE(pState->GetWriterProcessors().Contains(pMixer));
  EXPECT_EQ(CountProcessors(*pFramework, kZClassPoseMixer), 1);
  // State and level together identify a mixer. Asking again gives the same one whatever the flag,
  // while level 2000 of the same state still has none.
  EXPECT_EQ(pFramework->GetPoseMixer(pState, 3000, true), pMixer);
  EXPECT_EQ(pFramework->GetPoseMixer(pState, 3000, false), pMixer);
  EXPECT_EQ(pFramework->GetPoseMixer(pState, 2000, false), nullptr);
  // Without writers it goes.
  EXPECT_TRUE(pFramework->RemoveUnusedPoseMixers(pState));
  // Removal has to clear both places that know the mixer, the world's list and the state's
  // writers. A second call finds nothing to remove and says so with false.
  EXPECT_EQ(CountProcessors(*pFramework, kZClassPoseMixer), 0);
  EXPECT_EQ(pState->GetWriterProcessors().GetCount(), 0);
  EXPECT_FALSE(pFramework->RemoveUnusedPoseMixers(pState));
}

TEST_F(CZConstraintWorldTest, AReleveledWriterMovesAndTheEmptiedMixerGoes) {
  auto pFramework = MakeFramework();
  CZFullKS* pState = StateOf(AddObject<CZNullObject>(*pFramework, kZClassNullObject, "N", nullptr));
  CZNullObject* pTargetObject = AddObject<CZNullObject>(*pFramework, kZClassNullObject, "T", nullptr);
  CZFullKS* pTarget = StateOf(pTargetObject);
  // The other object stays at the origin, so the direction to the target is straight along +Y.
  pTarget->SetPosition(CZVector3(0, 5, 0));
  CZPoseMixer* pOld = ZKindCast<CZPoseMixer>(pFramework->GetPoseMixer(pState, 6000, true));
  CZDirectionCns* pCns = MakeProcessor<CZDirectionCns>(*pFramework, kZClassDirectionCns);
  ASSERT_NE(pCns, nullptr);
  // The direction constraint takes the constrained state first and the reference second, whereas
  // CZPoseCns::Init starts with the reference. Both are CZFullKS pointers, so the compiler does
  // not notice a swap.
  pCns->Init(pState, pTarget, pOld);
  pFramework->AddProcessorToCurrentWorld(pCns, true);
  pCns->SetLevel(7000);
  // Brings the bindings in line with the changed level. Afterwards the constraint writes to a
  // mixer at 7000 on the same state.
  pFramework->UpdateProcessorInputs(pCns);
  CZPoseMixer* pNew = pCns->GetOutputMixer();
  ASSERT_NE(pNew, nullptr);
  EXPECT_EQ(pNew->GetLevel(), 7000);
  EXPECT_EQ(pNew->GetState(), pState);
  // The lookup must not create, or it would bring back the mixer it checks for. The old one had no
  // other writer and went without a separate clean-up call, leaving a count of 1.
  EXPECT_EQ(pFramework->GetPoseMixer(pState, 6000, false), nullptr);
  EXPECT_EQ(CountProcessors(*pFramework, kZClassPoseMixer), 1);
  // The moved writer still turns its object.
  pFramework->GetScheduler()->OnTimer(0.05f, true);
  CZOri r;
  pState->GetRotation(r);
  CZVector3 aim;
  // The object's +X axis, turned by its new rotation, should point from (0,0,0) to (0,5,0), which
  // is (0,1,0) as a unit vector.
  r.Rotate(CZVector3(1, 0, 0), aim);
  ExpectNear(aim, CZVector3(0, 1, 0));
  // Deleting the target takes the constraint with it; the emptied mixer can go.
  pFramework->DeleteObject(pTargetObject, true);
  EXPECT_EQ(CountProcessors(*pFramework, kZClassDirectionCns), 0);
  // Unlike the move between levels, deleting the constraint leaves its mixer in place, so this
  // call still has something to remove and returns true.
  EXPECT_TRUE(pFramework->RemoveUnusedPoseMixers(pState));
  EXPECT_EQ(CountProcessors(*pFramework, kZClassPoseMixer), 0);
}

TEST_F(CZConstraintWorldTest, AGroupMemberFollowsOnlyWhatNothingElseDrives) {
  auto pFramework = MakeFramework();
  // The framework owns the map: it goes with its last driver.
  CZKeyedAnimMap_Ori* pMap = new CZKeyedAnimMap_Ori();
  pFramework->AddDataMap(pMap, 0);
  CZCompositeObject* pGroup = nullptr;
  CZNullObject* pMember = nullptr;
  CZGroupCns* pCns = MakeGroup(*pFramework, &pGroup, &pMember);
  // The mask cuts the channel bits out of the flags, so other flags do not disturb the comparison.
  // With no rival writer the group drives position, orientation and scale.
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsChannels);
  // A keyed orientation driver takes the member's rotation.
  CZKSOriAnimDriver* pDriver = MakeProcessor<CZKSOriAnimDriver>(*pFramework, kZClassKSOriAnimDriver);
  ASSERT_NE(pDriver, nullptr);
  // The driver gets a mixer of its own at level 5000. The group constraint and the driver
  // therefore share the member's state, not a mixer.
  pDriver->Bind(pMap, pFramework->GetPoseMixer(StateOf(pMember), 5000, true));
  pFramework->AddProcessorToCurrentWorld(pDriver, true);
  // Adding the driver is enough to take the orientation bit from the group constraint; no tick is
  // needed for it.
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsPosition | kZPoseCnsScale);
  // The group turns and moves: the member goes along, its rotation stays its own.
  CZOri quarter;
  quarter.SetEuler(0, 0, 1.5707963f);
  StateOf(pGroup)->SetRotation(quarter);
  StateOf(pGroup)->SetPosition(CZVector3(1, 2, 4));
  CZOri before;
  // Taken after the group has turned but before anything is evaluated, so it holds the member's
  // own rotation.
  StateOf(pMember)->GetRotation(before);
  // Evaluated by hand in data order: the constraint hands its result to the mixer, and the mixer
  // writes the state. The other way round, the mixer would work with an outdated pose. The keyed
  // driver is left out of it.
  pCns->Evaluate();
  pFramework->GetPoseMixer(StateOf(pMember), 1000, false)->Evaluate();
  // The offset (1,0,0) turned a quarter about Z becomes (0,1,0). Added to the group's place
  // (1,2,4) it gives (1,3,4).
  ExpectNear(StateOf(pMember)->GetPosition(), CZVector3(1, 3, 4));
  CZOri after;
  StateOf(pMember)->GetRotation(after);
  // With the orientation channel still on, the member would have taken over the group's quarter
  // turn.
  EXPECT_TRUE(after.Equals(before));
  // Disabling the driver gives the orientation back to the group.
  pFramework->DisableProcessor(pDriver);
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsChannels);
  pFramework->EnableProcessor(pDriver);
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsPosition | kZPoseCnsScale);
  // The map goes with its last driver, so neither pDriver nor pMap may be used from here on.
  pFramework->DeleteProcessor(pDriver);
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsChannels);
}

TEST_F(CZConstraintWorldTest, ASetParameterWriteKeepsTheOtherOffsets) {
  auto pFramework = MakeFramework();
  CZCompositeObject* pGroup = nullptr;
  CZNullObject* pMember = nullptr;
  CZGroupCns* pCns = MakeGroup(*pFramework, &pGroup, &pMember);
  CZOri tilt;
  // A tilt makes the orientation offset differ from the identity, so a write that reset it would
  // show.
  tilt.SetEuler(0.4f, 0, 0);
  StateOf(pMember)->SetRotation(tilt);
  // Init captured the offsets while the member was still unrotated, so they have to be taken again
  // after the tilt.
  pCns->CaptureAllOffsets();
  // Kept as a copy, since the comparison below needs the value from before the write.
  const CZOri rotationOffset = pCns->GetOrientationOffset();
  CZSetParamValAction set;
  set.SetUniverseMgr(pFramework.get());
  // The target is the state's position parameter, not the constraint. The constraint has to notice
  // the edit and adapt its own offset.
  set.SetTarget(StateOf(pMember), kZParamKSPosition, 0);
  CZTypedValue v;
  v.SetVector3(CZVector3(5, 5, 5));
  set.SetCustomParamValue(kZParamSetValValue, v);
  // The write takes effect in Start itself: the new position is readable before any tick.
  set.Start(0.0f);
  ExpectNear(StateOf(pMember)->GetPosition(), CZVector3(5, 5, 5));
  EXPECT_TRUE(pCns->GetOrientationOffset().Equals(rotationOffset));
  // The group keeps following from the new place; the running clock evaluates every tick.
  pFramework->ResumeWorld();
  pFramework->GetScheduler()->OnTimer(0.05f, true);
  // The group has not moved, so this tick shows that the constraint does not pull the member back
  // to its old place (2,2,3).
  ExpectNear(StateOf(pMember)->GetPosition(), CZVector3(5, 5, 5));
  StateOf(pGroup)->SetPosition(CZVector3(1, 2, 4));
  pFramework->GetScheduler()->OnTimer(0.05f, true);
  // The position offset is now (5,5,5) - (1,2,3) = (4,3,2). With the group at (1,2,4) the member
  // lands on (5,5,6).
  ExpectNear(StateOf(pMember)->GetPosition(), CZVector3(5, 5, 6));
  set.Reset();
}

TEST_F(CZConstraintWorldTest, AWorldOfConstraintsLoadsAndRunsEveryTick) {
  auto pSource = MakeFramework();
  CZCompositeObject* pGroup = nullptr;
  CZNullObject* pMember = nullptr;
  MakeGroup(*pSource, &pGroup, &pMember);
  CZNullObject* pTarget = AddObject<CZNullObject>(*pSource, kZClassNullObject, "Target", nullptr);
  CZNullObject* pFollower = AddObject<CZNullObject>(*pSource, kZClassNullObject, "Follower", nullptr);
  // The follower sits three units below the target in Z, so its captured offset is (0,0,-3).
  StateOf(pTarget)->SetPosition(CZVector3(2, 8, 3));
  StateOf(pFollower)->SetPosition(CZVector3(2, 8, 0));
  // The follower keeps its pose relative to the target.
  CZPoseCns* pPose = MakeProcessor<CZPoseCns>(*pSource, kZClassPoseCns);
  pPose->Init(StateOf(pTarget), ZKindCast<CZPoseMixer>(pSource->GetPoseMixer(StateOf(pFollower), 2000, true)),
              true);
  pSource->AddProcessorToCurrentWorld(pPose, true);
  // The member looks at the target with its +X.
  CZDirectionCns* pAim = MakeProcessor<CZDirectionCns>(*pSource, kZClassDirectionCns);
  // The member now has two writers, the group constraint at level 1000 and this one at 6000. That
  // gives the load a channel conflict to restore.
  pAim->Init(StateOf(pMember), StateOf(pTarget),
             ZKindCast<CZPoseMixer>(pSource->GetPoseMixer(StateOf(pMember), 6000, true)));
  pSource->AddProcessorToCurrentWorld(pAim, true);

  CZOMemoryStream out;
  // The same three numbers are passed to the reader below, so that both sides agree on the form of
  // the stream.
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  auto pLoaded = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pLoaded->GetPersister()->ReadWorld(reader.Stream()), 0);
  // The receiving framework already has the empty world of MakeFramework, so the loaded world is
  // recognised by its objects and not by a fixed index.
  CZWorld* pWorld = nullptr;
  for (int w = 0; w < pLoaded->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pLoaded->GetUniverse()->GetWorld(w);
    if (p && p->GetObjects().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  // The loaded world is made current before the clock is started and ticked.
  pLoaded->GetUniverse()->SetCurrentWorldIndex(pWorld->GetWorldIndex());
  // Starts as nulls, so a name that is not found is caught by the state check after the loop. The
  // order of the names fixes the indices used from there on.
  CZObject* pObjects[4] = {};
  const char* szNames[4] = {"Group", "Member", "Target", "Follower"};
  for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i)
    for (int k = 0; k < 4; ++k)
      if (std::strcmp(pWorld->GetObjects().GetAt(i)->GetName().GetText(), szNames[k]) == 0)
        pObjects[k] = pWorld->GetObjects().GetAt(i);
  for (CZObject* p : pObjects) ASSERT_NE(StateOf(p), nullptr);
  CZFullKS* pGroupState = StateOf(pObjects[0]);
  CZFullKS* pMemberState = StateOf(pObjects[1]);
  CZFullKS* pTargetState = StateOf(pObjects[2]);
  CZFullKS* pFollowerState = StateOf(pObjects[3]);

  // Each constraint came back by its class, bound by its references, at its level.
  CZGroupCns* pLoadedGroup = nullptr;
  CZPoseCns* pLoadedPose = nullptr;
  CZDirectionCns* pLoadedAim = nullptr;
  const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
  for (int i = 0; i < processors.GetCount(); ++i) {
    // Keeps the first match of each kind and passes over later ones.
    if (!pLoadedGroup) pLoadedGroup = ZKindCast<CZGroupCns>(processors.GetAt(i));
    if (!pLoadedPose) pLoadedPose = ZKindCast<CZPoseCns>(processors.GetAt(i));
    if (!pLoadedAim) pLoadedAim = ZKindCast<CZDirectionCns>(processors.GetAt(i));
  }
  ASSERT_NE(pLoadedGroup, nullptr);
  ASSERT_NE(pLoadedPose, nullptr);
  ASSERT_NE(pLoadedAim, nullptr);
  // The references must lead to the loaded states, not merely to something of the right kind. The
  // pairs and levels repeat those given to Init in the source.
  EXPECT_EQ(pLoadedGroup->GetReference(), pGroupState);
  EXPECT_EQ(pLoadedGroup->GetConstrainedKS(), pMemberState);
  EXPECT_EQ(pLoadedGroup->GetOutputMixer()->GetLevel(), 1000);
  EXPECT_EQ(pLoadedPose->GetReference(), pTargetState);
  EXPECT_EQ(pLoadedPose->GetConstrainedKS(), pFollowerState);
  EXPECT_EQ(pLoadedPose->GetOutputMixer()->GetLevel(), 2000);
  EXPECT_EQ(pLoadedAim->GetConstrainedKS(), pMemberState);
  EXPECT_EQ(pLoadedAim->GetReferenceKS(), pTargetState);
  EXPECT_EQ(pLoadedAim->GetOutputMixer()->GetLevel(), 6000);
  // The member's rotation belongs to the direction constraint, not to the group.
  EXPECT_EQ(pLoadedGroup->GetFlags() & kZPoseCnsChannels, kZPoseCnsPosition | kZPoseCnsScale);
  // The casts give the braced list a single element type, which the range loop needs.
  for (CZProcessor* p : {static_cast<CZProcessor*>(pLoadedGroup), static_cast<CZProcessor*>(pLoadedPose),
                         static_cast<CZProcessor*>(pLoadedAim)})
    EXPECT_TRUE(p->IsEnabled());

  // The player starts the clock once the world is in: every tick evaluates.
  pLoaded->ResumeWorld();
  CZUpdateScheduler* pScheduler = pLoaded->GetScheduler();
  pScheduler->OnTimer(0.05f, true);
  // Move the group and the target; one tick carries everything along.
  pGroupState->SetPosition(CZVector3(1, 2, 5));
  pTargetState->SetPosition(CZVector3(2, 2, 5));
  pScheduler->OnTimer(0.05f, true);
  ExpectNear(pMemberState->GetPosition(), CZVector3(2, 2, 5));
  ExpectNear(pFollowerState->GetPosition(), CZVector3(2, 2, 2));
  // After the last move target and member shared the place (2,2,5), which gives no direction to
  // look in. Now the line between them is (0,7,0), so the aim can be checked as +Y.
  pTargetState->SetPosition(CZVector3(2, 9, 5));
  pScheduler->OnTimer(0.05f, true);
  ExpectNear(pFollowerState->GetPosition(), CZVector3(2, 9, 2));
  CZOri r;
  pMemberState->GetRotation(r);
  CZVector3 aim;
  r.Rotate(CZVector3(1, 0, 0), aim);
  ExpectNear(aim, CZVector3(0, 1, 0));
  // An unchanged frame changes no counter, so nothing is redrawn.
  pScheduler->OnTimer(0.05f, true);
  const int32_t nCounters[3] = {pMemberState->GetChangeCounter(), pFollowerState->GetChangeCounter(),
                                pGroupState->GetChangeCounter()};
  // Several ticks in a row catch a constraint that writes an equal pose again and so raises the
  // counter on each pass.
  for (int n = 0; n < 3; ++n) {
    pScheduler->OnTimer(0.05f, true);
    EXPECT_EQ(pMemberState->GetChangeCounter(), nCounters[0]);
    EXPECT_EQ(pFollowerState->GetChangeCounter(), nCounters[1]);
    EXPECT_EQ(pGroupState->GetChangeCounter(), nCounters[2]);
  }
}

TEST_F(CZConstraintWorldTest, AConnectedObjectTakesOverTheOldOnesConstraints) {
  // In place: a group member that also follows a reference object.
  auto pTarget = MakeFramework();
  CZCompositeObject* pGroup = nullptr;
  CZNullObject* pMember = nullptr;
  MakeGroup(*pTarget, &pGroup, &pMember);
  CZNullObject* pReference = AddObject<CZNullObject>(*pTarget, kZClassNullObject, "Reference", nullptr);
  CZPoseCns* pPose = MakeProcessor<CZPoseCns>(*pTarget, kZClassPoseCns);
  pPose->Init(StateOf(pReference),
              ZKindCast<CZPoseMixer>(pTarget->GetPoseMixer(StateOf(pMember), 2000, true)), true);
  // Leaves the constraint with a channel set other than the default, so the check at the end can
  // tell a copied setting from a fresh one.
  pPose->SetScaleEnabled(false);
  pTarget->AddProcessorToCurrentWorld(pPose, true);

  // The stream brings an object of the member's name.
  auto pSource = MakeFramework();
  // A bare object without constraints: what the new object has after the merge must come from the
  // one it replaces.
  AddObject<CZNullObject>(*pSource, kZClassNullObject, "Member", nullptr);
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->MergeWorld(reader.Stream(), 0, true, nullptr), 0);

  // The arriving object is found under the name with a leading underscore; pMember stays valid and
  // is compared at the end.
  CZObject* pNew = nullptr;
  const CZObjectPtrFArray& objects = pTarget->GetCurrentWorld()->GetObjects();
  for (int i = 0; i < objects.GetCount(); ++i)
    if (std::strcmp(objects.GetAt(i)->GetName().GetText(), "_Member") == 0) pNew = objects.GetAt(i);
  ASSERT_NE(pNew, nullptr);
  EXPECT_EQ(pNew->GetParentAt(0), pGroup);
  CZFullKS* pState = StateOf(pNew);
  ASSERT_NE(pState, nullptr);
  // The search starts at the new object's state and gives an interface, so the checks cover what
  // it follows and that it is enabled.
  IZGroupConstraint* pGroupCns = CZFullKS::FindGroupCns(pState);
  ASSERT_NE(pGroupCns, nullptr);
  EXPECT_EQ(pGroupCns->GetReferenceKS(), StateOf(pGroup));
  EXPECT_TRUE(pGroupCns->IsEnabled());
  // The lookup must not create: the mixer at the old constraint's level has to be there from the
  // merge already.
  IZPoseMixer* pMixer = pTarget->GetPoseMixer(pState, 2000, false);
  ASSERT_NE(pMixer, nullptr);
  CZPoseCns* pClone = nullptr;
  for (int i = 0; i < pMixer->GetWriterProcessors().GetCount(); ++i)
    if (!pClone) pClone = ZKindCast<CZPoseCns>(pMixer->GetWriterProcessors().GetAt(i));
  ASSERT_NE(pClone, nullptr);
  // The new object gets a constraint of its own that follows the same reference object; the old
  // one is not moved across.
  EXPECT_NE(pClone, pPose);
  EXPECT_EQ(pClone->GetReference(), StateOf(pReference));
  EXPECT_EQ(pClone->GetFlags() & kZPoseCnsChannels, kZPoseCnsPosition | kZPoseCnsOrientation);
  // The old object keeps its own.
  EXPECT_EQ(pPose->GetConstrainedKS(), StateOf(pMember));
}

TEST_F(CZConstraintWorldTest, KindOneGroupsRetargetTheirMembersDrivers) {
  auto pFramework = MakeFramework();
  CZCompositeObject* pGroup = AddObject<CZCompositeObject>(*pFramework, kZClassCompositeObject, "G", nullptr);
  // The object stays a member of the world. The group is only passed to the calls below, so no
  // change of membership plays a part.
  CZNullObject* pObject = AddObject<CZNullObject>(*pFramework, kZClassNullObject, "N", nullptr);
  CZKeyedAnimMap_Ori* pMap = new CZKeyedAnimMap_Ori();
  pFramework->AddDataMap(pMap, 0);
  CZKSOriAnimDriver* pDriver = MakeProcessor<CZKSOriAnimDriver>(*pFramework, kZClassKSOriAnimDriver);
  pDriver->Bind(pMap, pFramework->GetPoseMixer(StateOf(pObject), 5000, true));
  pFramework->AddProcessorToCurrentWorld(pDriver, true);
  // Starts with the world as the parent. The later calls use one group and change nothing but its
  // kind, so the kind alone decides the outcome.
  pFramework->RetargetDriverReferences(pObject, pFramework->GetCurrentWorld());
  EXPECT_EQ(pDriver->GetReferenceObject(), nullptr);  // a world is no kind-1 group
  pGroup->SetGroupKind(kZGroupShared);
  pFramework->RetargetDriverReferences(pObject, pGroup);
  EXPECT_EQ(pDriver->GetReferenceObject(), nullptr);
  pGroup->SetGroupKind(kZGroupExclusive);
  pFramework->RetargetDriverReferences(pObject, pGroup);
  // The driver refers to the group's kinematic state, not to the group object.
  EXPECT_EQ(pDriver->GetReferenceObject(), pGroup->GetKinematicState());
}

TEST_F(CZConstraintWorldTest, DeletingWhatAConstraintNamesDeletesTheConstraint) {
  // 0 the reference object, 1 the constrained object, 2 the mixer.
  for (int nVictim = 0; nVictim < 3; ++nVictim) {
    // Each deletion starts from a fresh framework, since it takes other entities along.
    auto pFramework = MakeFramework();
    CZNullObject* pReference = AddObject<CZNullObject>(*pFramework, kZClassNullObject, "R", nullptr);
    CZNullObject* pObject = AddObject<CZNullObject>(*pFramework, kZClassNullObject, "N", nullptr);
    // The two constraints share both states but write to different mixers, at levels 2000 and
    // 6000. This is what separates the third case from the first two.
    CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pFramework->GetPoseMixer(StateOf(pObject), 2000, true));
    CZPoseCns* pPose = MakeProcessor<CZPoseCns>(*pFramework, kZClassPoseCns);
    pPose->Init(StateOf(pReference), pMixer, true);
    pFramework->AddProcessorToCurrentWorld(pPose, true);
    CZDirectionCns* pAim = MakeProcessor<CZDirectionCns>(*pFramework, kZClassDirectionCns);
    pAim->Init(StateOf(pObject), StateOf(pReference),
               ZKindCast<CZPoseMixer>(pFramework->GetPoseMixer(StateOf(pObject), 6000, true)));
    pFramework->AddProcessorToCurrentWorld(pAim, true);
    if (nVictim == 0) pFramework->DeleteObject(pReference, true);
    if (nVictim == 1) pFramework->DeleteObject(pObject, true);
    if (nVictim == 2) pFramework->DeleteProcessor(pMixer);
    EXPECT_EQ(CountProcessors(*pFramework, kZClassPoseCns), 0) << nVictim;
    // Deleting either object removes both constraints, as both name both states. Deleting the
    // mixer at 2000 takes only the pose constraint, so one direction constraint remains.
    EXPECT_EQ(CountProcessors(*pFramework, kZClassDirectionCns), nVictim == 2 ? 1 : 0) << nVictim;
    pFramework->ResumeWorld();
    // A full tick after the deletion would run into a processor that is still scheduled or still
    // holds a deleted state.
    pFramework->GetScheduler()->OnTimer(0.05f, true);
  }
}
