// A two-bone arm inside a framework: written, loaded through the factory and
// played in the frame loop while a keyed animation moves its end bone; and
// the chain's updater going with the joint or bone it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "CZBaseKSAnimDriver.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZOStream.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZKineChainFixture.h"
#include "ZRegisterProcessorClasses.h"

namespace {

// Builds an arm through the framework's own calls, streams it into a second framework, then steps
// that one's scheduler and compares the elbow angle with one computed from the end bone's measured
// position. BuildArm supplies the arm for both tests; Find and FindProcessor get it back by name
// or kind, since pointers into the source framework mean nothing in the loaded one. A framework
// needs the test platform and the registered classes from SetUp before it can create anything.
// Helpers that assert return only from themselves, so callers check HasFatalFailure before going
// on.
constexpr double kPi = 3.14159265358979323846;

// Gives null for a null object, so a failed lookup can be passed straight in.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

class CZKineChainWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform is global, so the old one is kept and put back in TearDown. The tests hold
    // their frameworks in locals, which are gone before TearDown runs and before m_Platform is
    // destroyed.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZRegisterStreamTestClasses();
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  }
  void TearDown() override { ZSetFrameworkPlatform(m_pOldPlatform); }

  // Each framework starts with one empty world. LoadAndPlay therefore has to tell this world from
  // one filled by the stream.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  // Creates the object with its own kinematic state and hangs it under pParent, or under the
  // current world when pParent is null. Returns null if the factory gives nothing of type T;
  // callers assert on that, because a fatal assertion cannot be used in a function that returns a
  // value.
  template <class T>
  T* AddObject(CZFramework& framework, int32_t nClassID, const char* szName, CZCompositeObject* pParent) {
    T* pObject = ZKindCast<T>(framework.CreateObject(nClassID));
    if (!pObject) return nullptr;
    pObject->SetName(szName);
    framework.AddObject(pObject, 0);
    CZProperty* pState = framework.CreateProperty(kZClassFullKS);
    framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    (pParent ? pParent : framework.GetCurrentWorld())->AddMember(pObject);
    return pObject;
  }
  // The joints write their bone through this mixer at joint level, while the animation driver in
  // BuildArm uses another level on the same end bone.
  CZPoseMixer* JointMixer(CZFramework& framework, CZObject* pBone) {
    return ZKindCast<CZPoseMixer>(framework.GetPoseMixer(StateOf(pBone), kZJointLevel, true));
  }
  // An arm of unit bones along +X from the origin, bent at rest by 1 radian,
  // its end bone animated from (2, 0, 0) to (0, 1, 0) over one second.
  // With bUpdaterFirst the updater is made and written before the joints it drives.
  void BuildArm(CZFramework& f, bool bUpdaterFirst = false) {
    CZKineChain_BP* pChain = AddObject<CZKineChain_BP>(f, kZClassKineChain_BP, "Arm", nullptr);
    ASSERT_NE(pChain, nullptr);
    CZKineChainBone* pBones[3];
    const char* szNames[] = {"Root", "Upper", "Fore"};
    const int32_t roles[] = {kZBoneRoot, kZBoneMiddle, kZBoneEndAfterPin};
    for (int i = 0; i < 3; ++i) {
      pBones[i] = AddObject<CZKineChainBone>(f, kZClassKineChainBone, szNames[i], pChain);
      ASSERT_NE(pBones[i], nullptr);
      pBones[i]->SetRole(roles[i]);
    }
    // Starts the end bone on the first animation key, at the arm's full reach of 1 + 1 = 2.
    StateOf(pBones[2])->SetPosition(CZVector3(2, 0, 0));
    // At this point the chain has bones but no joints, so the updater has to pick up the ball and
    // the pin when they arrive later, both here and again when the stream is read in that order.
    if (bUpdaterFirst) AddUpdater(f, pChain);
    CZBallJointCns* pBall = ZKindCast<CZBallJointCns>(f.CreateProcessor(kZClassBallJointCns));
    pBall->Init(StateOf(pBones[1]), StateOf(pBones[0]), JointMixer(f, pBones[1]));
    f.AddProcessorToCurrentWorld(pBall, true);
    CZPinJointCns* pPin = ZKindCast<CZPinJointCns>(f.CreateProcessor(kZClassPinJointCns));
    pPin->Init(StateOf(pBones[2]), StateOf(pBones[1]), JointMixer(f, pBones[2]), false);
    // The elbow lies one unit along +X from the upper arm's origin and one unit back from the
    // forearm's, whose origin is the tip. Both bones thus have length 1, and a pin angle of 0
    // gives a straight arm.
    pPin->SetParamVct3(kZParamPinParentPivot, 0, CZVector3(1, 0, 0));
    pPin->SetParamVct3(kZParamPinChildPivot, 0, CZVector3(-1, 0, 0));
    pPin->SetParamOri(kZParamPinParentAxisFrame, 0, ZHingeOnZ());
    pPin->SetParamOri(kZParamPinChildAxisFrame, 0, ZHingeOnZ());
    f.AddProcessorToCurrentWorld(pPin, true);
    // The sign of the rest angle picks the side the elbow folds to; a positive one makes the
    // positive angles expected in LoadAndPlay the right ones.
    pChain->SetParamFloat(kZParamChainBPRestAngle, 0, 1.0f);
    if (!bUpdaterFirst) AddUpdater(f, pChain);

    CZKeyedAnimMap_Vct3* pMap = new CZKeyedAnimMap_Vct3();
    f.AddDataMap(pMap, 0);
    const float times[] = {0.0f, 1.0f};
    const CZVector3 values[] = {CZVector3(2, 0, 0), CZVector3(0, 1, 0)};
    for (int k = 0; k < 2; ++k) {
      auto* pKey = static_cast<CZAnimKey_Vct3*>(pMap->CreateKey());
      pKey->m_nValueMode = kZKeyValueHeld;
      pKey->m_fTime = times[k];
      pKey->m_vValue = values[k];
      pMap->AppendKey(pKey);
    }
    pMap->UpdateAllTangents();
    CZKSPosAnimDriver* pDriver = ZKindCast<CZKSPosAnimDriver>(f.CreateProcessor(kZClassKSPosAnimDriver));
    ASSERT_NE(pDriver, nullptr);
    // The animation writes the end bone at level 2000, apart from the pin's joint level. The
    // animated position is the target that the chain solves for, and the pin then places the same
    // bone from the solved angle.
    pDriver->Bind(pMap, f.GetPoseMixer(StateOf(pBones[2]), 2000, true));
    pDriver->SetTimeSource(f.GetUniverseClock(), kZParamClockTime);
    f.AddProcessorToCurrentWorld(pDriver, true);
  }
  void AddUpdater(CZFramework& f, CZKineChain_BP* pChain) {
    CZKineChainUpdater_BP* pUpdater =
        ZKindCast<CZKineChainUpdater_BP>(f.CreateProcessor(kZClassKineChainUpdater_BP));
    ASSERT_NE(pUpdater, nullptr);
    pUpdater->Link(pChain);
    f.AddProcessorToCurrentWorld(pUpdater, true);
  }
  template <class T>
  static T* Find(CZWorld* pWorld, const char* szName) {
    for (int i = 0; i < pWorld->GetObjects().GetCount(); ++i) {
      CZObject* pObject = pWorld->GetObjects().GetAt(i);
      if (std::strcmp(pObject->GetName().GetText(), szName) == 0) return ZKindCast<T>(pObject);
    }
    return nullptr;
  }
  template <class T>
  static T* FindProcessor(CZWorld* pWorld) {
    const CZProcessorPtrFArray& list = pWorld->GetProcessors();
    for (int i = 0; i < list.GetCount(); ++i)
      if (T* p = ZKindCast<T>(list.GetAt(i))) return p;
    return nullptr;
  }

  void LoadAndPlay(bool bUpdaterFirst);

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

}  // namespace

TEST_F(CZKineChainWorldTest, AnArmLoadsAndBendsAfterItsAnimatedEndBone) {
  for (bool bUpdaterFirst : {false, true}) {
    SCOPED_TRACE(bUpdaterFirst ? "updater first" : "joints first");
    LoadAndPlay(bUpdaterFirst);
    // A fatal failure inside LoadAndPlay leaves only that function, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
}

void CZKineChainWorldTest::LoadAndPlay(bool bUpdaterFirst) {
  auto pSource = MakeFramework();
  BuildArm(*pSource, bUpdaterFirst);
  if (HasFatalFailure()) return;
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  auto pLoaded = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  // Reading passes with any code that is not negative, while writing above must return exactly
  // kZOk.
  ASSERT_GE(pLoaded->GetPersister()->ReadWorld(reader.Stream()), 0);
  CZWorld* pWorld = nullptr;
  // Picks the world that holds objects, as the one from MakeFramework may still be there and
  // empty. It is made current before ResumeWorld, which takes no world argument.
  for (int w = 0; w < pLoaded->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pLoaded->GetUniverse()->GetWorld(w);
    if (p && p->GetObjects().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  pLoaded->GetUniverse()->SetCurrentWorldIndex(pWorld->GetWorldIndex());
  CZKineChain_BP* pChain = Find<CZKineChain_BP>(pWorld, "Arm");
  CZKineChainBone* pFore = Find<CZKineChainBone>(pWorld, "Fore");
  CZKineChainBone* pUpper = Find<CZKineChainBone>(pWorld, "Upper");
  ASSERT_NE(pChain, nullptr);
  ASSERT_NE(pFore, nullptr);
  ASSERT_NE(pUpper, nullptr);
  EXPECT_EQ(pChain->GetMemberCount(), 3);
  EXPECT_FLOAT_EQ(pChain->GetRestAngle(), 1.0f);
  EXPECT_EQ(pFore->GetRole(), kZBoneEndAfterPin);
  // Completeness after loading shows that the joints were found again, whichever of joints and
  // updater came first in the stream.
  EXPECT_TRUE(pChain->IsComplete());
  CZKineChainUpdater_BP* pUpdater = FindProcessor<CZKineChainUpdater_BP>(pWorld);
  ASSERT_NE(pUpdater, nullptr);
  EXPECT_EQ(pUpdater->GetChain(), pChain);
  CZPinJointCns* pPin = pChain->GetPinJoint();
  ASSERT_NE(pPin, nullptr);

  // Puts the clock's end far beyond the 20 steps of 0.05 s, which add up to the one second between
  // the two keys.
  pLoaded->GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 100.0f);
  pLoaded->ResumeWorld();
  CZUpdateScheduler* pScheduler = pLoaded->GetScheduler();
  double fBent = 0;
  for (int nFrame = 0; nFrame < 20; ++nFrame) {
    pScheduler->OnTimer(0.05f, true);
    // The end bone is where the animation put it; the arm reaches it by
    // bending its elbow the way it bends at rest.
    const CZVector3& end = StateOf(pFore)->GetPosition();
    const double d = std::sqrt(double(end[0]) * end[0] + double(end[1]) * end[1]);
    // Law of cosines with two unit bones: the inner elbow angle has cosine (2 - d * d) / 2, and
    // the pin angle is pi minus it. At d = sqrt(2) the cosine is 0 and the pin angle pi / 2. From
    // d = 2 on the arm is straight; beyond it the cosine would fall below -1 and acos would give
    // NaN.
    const double expected = d < 2 ? kPi - std::acos((2 - d * d) / 2) : 0.0;
    // The tolerance is wide because the angle is very sensitive near full reach: a distance short
    // of 2 by only 1e-6 already bends the elbow by about 2e-3.
    EXPECT_NEAR(pPin->GetAngle(), expected, 2e-3) << nFrame;
    // The elbow sits on the upper arm at distance 1 from the shoulder and 1 from the end.
    CZVector3 elbow;
    StateOf(pUpper)->LocalToGlobalPoint(CZVector3(1, 0, 0), elbow);
    // The root bone stays at the origin, so the elbow's length is its distance from the shoulder.
    EXPECT_NEAR(elbow.Length(), 1.0f, 1e-3f) << nFrame;
    EXPECT_NEAR((end - elbow).Length(), 1.0f, 1e-3f) << nFrame;
    fBent = pPin->GetAngle();
  }
  // Near the end the target is about 1 from the shoulder: the elbow is folded
  // by about 2 pi / 3 (at distance 1 exactly).
  EXPECT_NEAR(fBent, 2 * kPi / 3, 0.1);
}

TEST_F(CZKineChainWorldTest, DeletingAJointOrABoneTakesTheUpdaterAlong) {
  // 0 the pin joint, 1 the forearm, 2 the whole chain.
  for (int nVictim = 0; nVictim < 3; ++nVictim) {
    auto pFramework = MakeFramework();
    BuildArm(*pFramework);
    if (HasFatalFailure()) return;
    CZWorld* pWorld = pFramework->GetCurrentWorld();
    CZKineChain_BP* pChain = Find<CZKineChain_BP>(pWorld, "Arm");
    ASSERT_NE(pChain, nullptr);
    // The updater is never deleted directly; it has to go because something it reads goes.
    if (nVictim == 0) pFramework->DeleteProcessor(pChain->GetPinJoint());
    if (nVictim == 1) pFramework->DeleteObject(Find<CZObject>(pWorld, "Fore"), true);
    if (nVictim == 2) pFramework->DeleteObject(pChain, true);
    EXPECT_EQ(FindProcessor<CZKineChainUpdater_BP>(pWorld), nullptr) << nVictim;
    // In the third case the chain itself has been deleted, so pChain must not be touched.
    if (nVictim < 2) {
      EXPECT_FALSE(pChain->IsComplete());
    }
    // Runs one frame after the deletion, so that a link left behind to a deleted joint or bone
    // would be used here.
    pFramework->ResumeWorld();
    pFramework->GetScheduler()->OnTimer(0.05f, true);
  }
}
