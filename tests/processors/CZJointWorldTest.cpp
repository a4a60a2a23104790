// Joints inside a framework: a world with a ball-jointed child written,
// loaded through the factory and played in the frame loop, and the joint
// going with whatever it names, re-rooting, and the channels it takes from a group.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CZBallJointCns.h"
#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGroupCns.h"
#include "CZInterfacePersister.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPinJointCns.h"
#include "CZPoseMixer.h"
#include "CZSliderJointCns.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZRegisterProcessorClasses.h"

namespace {

// Compares with an absolute tolerance and does not stop at a mismatch, so a failure reports each
// component that is off.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// Gives null for a null object and for a state of another kind, so callers assert the result
// before they dereference it.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

// Brings a pivot given in a state's own frame into global space, where the pivots of two different
// states can be compared.
CZVector3 GlobalPoint(const CZFullKS* pState, const CZVector3& local) {
  CZVector3 out;
  pState->LocalToGlobalPoint(local, out);
  return out;
}

// The tests keep their frameworks as locals of the test body, so these are destroyed before
// TearDown puts the old platform back and before m_Platform itself goes.
class CZJointWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call hands back the platform installed before. It is kept for TearDown, as otherwise a
    // pointer to this fixture's member would stay installed after the fixture is gone.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    // Objects, properties and processors are created by class id from here on, so the classes are
    // registered before the first MakeFramework.
    ZRegisterStreamTestClasses();
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  }
  void TearDown() override { ZSetFrameworkPlatform(m_pOldPlatform); }

  // The framework comes with one world that has no objects. AddObject and Hang work on the current
  // world, so they need this step first. A framework that is about to load a stream gets this
  // world too, which matters when the loaded one is looked up.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  // The object and its state are each registered with the framework, and the state is attached
  // before the object joins the world. The returned pointer is borrowed: the object is deleted
  // through the framework.
  CZNullObject* AddObject(CZFramework& framework, const char* szName) {
    CZNullObject* pObject = static_cast<CZNullObject*>(framework.CreateObject(kZClassNullObject));
    pObject->SetName(szName);
    framework.AddObject(pObject, 0);
    CZProperty* pState = framework.CreateProperty(kZClassFullKS);
    framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    framework.GetCurrentWorld()->AddMember(pObject);
    return pObject;
  }
  // The child hangs by its top, (0, 1, 0), on the parent's (0, -1, 0).
  CZBallJointCns* Hang(CZFramework& framework, CZObject* pChild, CZObject* pParent) {
    // Null when the factory can't make the class; callers assert on it.
    CZBallJointCns* pJoint = ZKindCast<CZBallJointCns>(framework.CreateProcessor(kZClassBallJointCns));
    if (!pJoint) return nullptr;
    // The joint writes the child's pose, so the mixer is the one of the child's state, at the
    // level the joint itself reports. Binding comes before the joint is added to the world.
    pJoint->Init(
        StateOf(pChild), StateOf(pParent),
        ZKindCast<CZPoseMixer>(framework.GetPoseMixer(StateOf(pChild), pJoint->GetPriority(), true)));
    // Both pivots are in their own state's frame. With no rotation the child's origin ends up at
    // the parent's position + (0, -1, 0) - (0, 1, 0), two units below the parent.
    pJoint->SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0, -1, 0));
    pJoint->SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 1, 0));
    framework.AddProcessorToCurrentWorld(pJoint, true);
    return pJoint;
  }
  // Counts through the world's list and not through a joint pointer, so it can be used after the
  // joint has been deleted. Empty slots and other kinds of processor are passed over.
  int CountJoints(CZFramework& framework) {
    int n = 0;
    const CZProcessorPtrFArray& list = framework.GetCurrentWorld()->GetProcessors();
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetAt(i) && list.GetAt(i)->IsKindOf(kZClassBallJointCns)) ++n;
    return n;
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

}  // namespace

TEST_F(CZJointWorldTest, ABallJointedChildLoadsAndFollowsItsParentInTheFrameLoop) {
  auto pSource = MakeFramework();
  CZNullObject* pParent = AddObject(*pSource, "Parent");
  CZNullObject* pChild = AddObject(*pSource, "Child");
  StateOf(pParent)->SetPosition(CZVector3(0, 5, 0));
  ASSERT_NE(Hang(*pSource, pChild, pParent), nullptr);

  CZOMemoryStream out;
  // The reader below is given the same version numbers; data forms depend on the version, so the
  // two must be changed together.
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  auto pLoaded = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pLoaded->GetPersister()->ReadWorld(reader.Stream()), 0);
  CZWorld* pWorld = nullptr;
  // The world made by MakeFramework is in this universe as well, so the loaded one is recognised
  // by having objects. If several had some, the last would be taken.
  for (int w = 0; w < pLoaded->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pLoaded->GetUniverse()->GetWorld(w);
    if (p && p->GetObjects().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  // ResumeWorld takes no world argument, so the loaded world has to be made current before it is
  // called.
  pLoaded->GetUniverse()->SetCurrentWorldIndex(pWorld->GetWorldIndex());
  CZFullKS* pParentState = nullptr;
  CZFullKS* pChildState = nullptr;
  // Pointers into the source framework mean nothing here, so the loaded objects are found again by
  // name.
  for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i) {
    CZObject* pObject = pWorld->GetObjects().GetAt(i);
    if (std::strcmp(pObject->GetName().GetText(), "Parent") == 0) pParentState = StateOf(pObject);
    if (std::strcmp(pObject->GetName().GetText(), "Child") == 0) pChildState = StateOf(pObject);
  }
  ASSERT_NE(pParentState, nullptr);
  ASSERT_NE(pChildState, nullptr);
  CZBallJointCns* pJoint = nullptr;
  const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
  for (int i = 0; i < processors.GetCount() && !pJoint; ++i)
    pJoint = ZKindCast<CZBallJointCns>(processors.GetAt(i));
  ASSERT_NE(pJoint, nullptr);
  // Compared by address: the joint must be bound to the loaded states themselves, not merely to
  // ones with equal poses.
  EXPECT_EQ(pJoint->GetConstrainedKS(), pChildState);
  EXPECT_EQ(pJoint->GetReferenceKS(), pParentState);
  ASSERT_NE(pJoint->GetOutputMixer(), nullptr);
  EXPECT_EQ(pJoint->GetOutputMixer()->GetLevel(), 10000);
  EXPECT_EQ(pJoint->GetParentPivot(), CZVector3(0, -1, 0));
  EXPECT_TRUE(pJoint->IsEnabled());

  pLoaded->ResumeWorld();
  CZUpdateScheduler* pScheduler = pLoaded->GetScheduler();
  pScheduler->OnTimer(0.05f, true);
  // The parent's height 5, less 1 to its pivot, less 1 from the child's pivot to the child's
  // origin, gives 3.
  ExpectNear(pChildState->GetPosition(), CZVector3(0, 3, 0));
  // The parent moves and turns each frame; the child's pivot stays on the parent's.
  CZOri turn;
  // The angle is absolute, not added up. In frame 4 the parent is at (4, 5, 0) turned by 0.8, so
  // its pivot is at (4 + sin 0.8, 5 - cos 0.8, 0), about (4.717, 4.303, 0), and the child's pivot
  // must meet it there.
  for (int nFrame = 1; nFrame <= 4; ++nFrame) {
    pParentState->SetPosition(CZVector3(float(nFrame), 5, 0));
    turn.SetAxisAngle(CZVector3(0, 0, 1), 0.2f * float(nFrame));
    pParentState->SetRotation(turn);
    pScheduler->OnTimer(0.05f, true);
    ExpectNear(GlobalPoint(pChildState, CZVector3(0, 1, 0)), GlobalPoint(pParentState, CZVector3(0, -1, 0)));
    CZOri r;
    // The joint's own rotation was never set, so the child is expected to have exactly the
    // parent's rotation.
    pChildState->GetRotation(r);
    EXPECT_TRUE(r.IsNearlyEqual(turn, 2e-3f)) << nFrame;
  }
  // An unchanged frame changes no counter, so nothing is redrawn.
  pScheduler->OnTimer(0.05f, true);
  // The counter is read after one idle frame, so a write still due from the last move is already
  // included in it.
  const int32_t nCounter = pChildState->GetChangeCounter();
  for (int n = 0; n < 3; ++n) {
    pScheduler->OnTimer(0.05f, true);
    EXPECT_EQ(pChildState->GetChangeCounter(), nCounter);
  }
}

TEST_F(CZJointWorldTest, DeletingWhatAJointNamesDeletesTheJoint) {
  // 0 the parent, 1 the child, 2 the mixer.
  for (int nVictim = 0; nVictim < 3; ++nVictim) {
    // A new framework for each victim, since the deletion takes the joint with it.
    auto pFramework = MakeFramework();
    CZNullObject* pParent = AddObject(*pFramework, "P");
    CZNullObject* pChild = AddObject(*pFramework, "C");
    CZBallJointCns* pJoint = Hang(*pFramework, pChild, pParent);
    ASSERT_NE(pJoint, nullptr);
    if (nVictim == 0) pFramework->DeleteObject(pParent, true);
    if (nVictim == 1) pFramework->DeleteObject(pChild, true);
    // The mixer is fetched through the joint while that still exists. After any of the three
    // deletions pJoint must not be used.
    if (nVictim == 2) pFramework->DeleteProcessor(pJoint->GetOutputMixer());
    EXPECT_EQ(CountJoints(*pFramework), 0) << nVictim;
    // Nothing is checked after this frame; it runs to show that the loop gets through without the
    // deleted processors and states.
    pFramework->ResumeWorld();
    pFramework->GetScheduler()->OnTimer(0.05f, true);
  }
}

TEST_F(CZJointWorldTest, ReRootingTakesTheNewChildsJointLevelMixer) {
  auto pFramework = MakeFramework();
  CZNullObject* pParent = AddObject(*pFramework, "P");
  CZNullObject* pChild = AddObject(*pFramework, "C");
  CZBallJointCns* pJoint = Hang(*pFramework, pChild, pParent);
  ASSERT_NE(pJoint, nullptr);
  // The cast starts from the general processor pointer, so the interface has to be found by kind
  // and not by the compiler's own conversion from the joint class.
  IZJointConstraint* pInterface = ZKindCast<IZJointConstraint>(static_cast<CZProcessor*>(pJoint));
  ASSERT_EQ(pInterface, pJoint);
  // Saved before the swap, after which GetOutputMixer returns the mixer of the other state.
  CZPoseMixer* pOld = pJoint->GetOutputMixer();
  pInterface->SwapParentChild();
  EXPECT_EQ(pJoint->GetConstrainedKS(), StateOf(pParent));
  EXPECT_EQ(pJoint->GetOutputMixer(), pFramework->GetPoseMixer(StateOf(pParent), 10000, false));
  EXPECT_EQ(pJoint->GetOutputMixer()->GetState(), StateOf(pParent));
  // If the joint stayed among the old mixer's writers, it would still be tied to the pose of the
  // former child.
  EXPECT_FALSE(pOld->GetWriterProcessors().Contains(pJoint));
  StateOf(pChild)->SetPosition(CZVector3(0, 4, 0));
  pFramework->ResumeWorld();
  pFramework->GetScheduler()->OnTimer(0.05f, true);
  // The roles are swapped but each pivot stays with its own object. The old child at (0, 4, 0) has
  // its pivot at (0, 5, 0); the old parent's pivot is 1 below its origin, so that origin goes to
  // (0, 6, 0).
  ExpectNear(StateOf(pParent)->GetPosition(), CZVector3(0, 6, 0));
}

TEST_F(CZJointWorldTest, PinAndSliderJointsComeBackBoundByTheirReferences) {
  auto pSource = MakeFramework();
  CZNullObject* pParent = AddObject(*pSource, "Parent");
  CZNullObject* pHinged = AddObject(*pSource, "Hinged");
  CZNullObject* pSliding = AddObject(*pSource, "Sliding");
  CZPinJointCns* pPin = ZKindCast<CZPinJointCns>(pSource->CreateProcessor(kZClassPinJointCns));
  CZSliderJointCns* pSlider = ZKindCast<CZSliderJointCns>(pSource->CreateProcessor(kZClassSliderJointCns));
  ASSERT_NE(pPin, nullptr);
  ASSERT_NE(pSlider, nullptr);
  pPin->Init(StateOf(pHinged), StateOf(pParent),
             ZKindCast<CZPoseMixer>(pSource->GetPoseMixer(StateOf(pHinged), 10000, true)), false);
  // The parent's pivot is left at its default, the parent's origin, which the last check of this
  // test relies on.
  pPin->SetParamVct3(kZParamPinChildPivot, 0, CZVector3(0, 1, 0));
  // With free off the joint must impose its stored angle on the child, so the angle set next shows
  // in the pose after loading.
  pPin->SetFree(false);
  pPin->SetAngle(0.5f);
  pSource->AddProcessorToCurrentWorld(pPin, true);
  pSlider->Init(StateOf(pSliding), StateOf(pParent),
                ZKindCast<CZPoseMixer>(pSource->GetPoseMixer(StateOf(pSliding), 10000, true)), false);
  pSlider->SetFree(false);
  pSlider->SetTranslation(2.0f);
  pSource->AddProcessorToCurrentWorld(pSlider, true);

  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  auto pLoaded = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pLoaded->GetPersister()->ReadWorld(reader.Stream()), 0);
  CZWorld* pWorld = nullptr;
  for (int w = 0; w < pLoaded->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pLoaded->GetUniverse()->GetWorld(w);
    if (p && p->GetObjects().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  pLoaded->GetUniverse()->SetCurrentWorldIndex(pWorld->GetWorldIndex());
  // Indexed like szNames: 0 the parent, 1 the hinged child, 2 the sliding one. Starting from null
  // lets a name that was not found show up in the assert below.
  CZFullKS* pStates[3] = {};
  const char* szNames[3] = {"Parent", "Hinged", "Sliding"};
  for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i)
    for (int k = 0; k < 3; ++k)
      if (std::strcmp(pWorld->GetObjects().GetAt(i)->GetName().GetText(), szNames[k]) == 0)
        pStates[k] = StateOf(pWorld->GetObjects().GetAt(i));
  for (CZFullKS* p : pStates) ASSERT_NE(p, nullptr);
  CZPinJointCns* pLoadedPin = nullptr;
  CZSliderJointCns* pLoadedSlider = nullptr;
  const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
  // The list is walked to its end because the two joints may come in either order; the guards keep
  // the first of each kind.
  for (int i = 0; i < processors.GetCount(); ++i) {
    if (!pLoadedPin) pLoadedPin = ZKindCast<CZPinJointCns>(processors.GetAt(i));
    if (!pLoadedSlider) pLoadedSlider = ZKindCast<CZSliderJointCns>(processors.GetAt(i));
  }
  ASSERT_NE(pLoadedPin, nullptr);
  ASSERT_NE(pLoadedSlider, nullptr);
  EXPECT_EQ(pLoadedPin->GetConstrainedKS(), pStates[1]);
  EXPECT_EQ(pLoadedPin->GetReferenceKS(), pStates[0]);
  EXPECT_EQ(pLoadedSlider->GetConstrainedKS(), pStates[2]);
  EXPECT_EQ(pLoadedSlider->GetReferenceKS(), pStates[0]);
  // Read before any frame has run, so these values come from the stream and not from an
  // evaluation.
  EXPECT_FLOAT_EQ(pLoadedPin->GetAngle(), 0.5f);
  EXPECT_FLOAT_EQ(pLoadedSlider->GetTranslation(), 2.0f);

  pLoaded->ResumeWorld();
  // Moving the parent after the load means the expected poses can't be met by the stored ones; the
  // joints have to place both children.
  pStates[0]->SetPosition(CZVector3(0, 1, 0));
  pLoaded->GetScheduler()->OnTimer(0.05f, true);
  // The slider's child sits 2 along the parent's +X; the hinged child turned 0.5 about it.
  ExpectNear(pStates[2]->GetPosition(), CZVector3(2, 1, 0));
  CZOri r;
  pStates[1]->GetRotation(r);
  CZOri expected;
  expected.SetAxisAngle(CZVector3(1, 0, 0), 0.5f);
  EXPECT_TRUE(r.IsNearlyEqual(expected, 2e-3f));
  // The child's pivot sits on the parent's origin, now (0, 1, 0). The child's own origin is
  // therefore at (0, 1 - cos 0.5, -sin 0.5), about (0, 0.122, -0.479).
  ExpectNear(GlobalPoint(pStates[1], CZVector3(0, 1, 0)), CZVector3(0, 1, 0));
}

TEST_F(CZJointWorldTest, AJointTakesPositionAndOrientationFromTheGroup) {
  auto pFramework = MakeFramework();
  // AddObject makes null objects only, so the same steps are done by hand for the group.
  CZCompositeObject* pGroup =
      static_cast<CZCompositeObject*>(pFramework->CreateObject(kZClassCompositeObject));
  pGroup->SetName("Group");
  pFramework->AddObject(pGroup, 0);
  CZProperty* pGroupState = pFramework->CreateProperty(kZClassFullKS);
  pFramework->AddProperty(pGroupState, 0);
  pGroup->SetKinematicState(pGroupState);
  pFramework->GetCurrentWorld()->AddMember(pGroup);
  CZNullObject* pParent = AddObject(*pFramework, "P");
  CZNullObject* pMember = AddObject(*pFramework, "M");
  pGroup->AddMember(pMember);
  CZGroupCns* pCns = ZKindCast<CZGroupCns>(pFramework->CreateProcessor(kZClassGroupCns));
  ASSERT_NE(pCns, nullptr);
  // The group constraint and the joint drive the same member state through separate mixers, at
  // levels 1000 and 10000.
  pCns->Init(StateOf(pGroup), ZKindCast<CZPoseMixer>(pFramework->GetPoseMixer(StateOf(pMember), 1000, true)),
             true);
  pFramework->AddProcessorToCurrentWorld(pCns, true);
  // The starting point: without a joint the group drives all the channels. The mask keeps the
  // constraint's other flags out of the comparison.
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsChannels);
  CZBallJointCns* pJoint = ZKindCast<CZBallJointCns>(pFramework->CreateProcessor(kZClassBallJointCns));
  ASSERT_NE(pJoint, nullptr);
  pJoint->Init(StateOf(pMember), StateOf(pParent),
               ZKindCast<CZPoseMixer>(pFramework->GetPoseMixer(StateOf(pMember), 10000, true)));
  pFramework->AddProcessorToCurrentWorld(pJoint, true);
  // Its position-and-orientation channel drives position and orientation; the group keeps the scale.
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsScale);
  // The channels must come back when the joint goes, or the member would no longer follow the
  // group in position and orientation.
  pFramework->DeleteProcessor(pJoint);
  EXPECT_EQ(pCns->GetFlags() & kZPoseCnsChannels, kZPoseCnsChannels);
}
