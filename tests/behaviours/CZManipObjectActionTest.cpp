// The manipulate-object action on a real framework, with a recording object
// manipulator made by class id: its settings and their clamps, the mode-name
// tables, the configuration a new manipulator gets (the single-axis rule, the
// increment), one manipulator shared by two actions, the release's commit
// through the edit driver and the inertia hand-off to a rigid-body simulator,
// and the stream form with its version gates.
#include "CZManipObjectAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "CZCameraTestFramework.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZRigidBodySimulator.h"
#include "CZTypedValue.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZConstraint.h"
#include "IZKSEditDriver.h"
#include "IZObjectManipulator.h"
#include "IZPoseMixer.h"
#include "ZKinematicRelations.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZResult.h"

namespace {

// What the action told the manipulator, and the release it answers.
class CZRecordingManipulator : public IZObjectManipulator {
  // The action creates its manipulator by class id, so this double carries the same id under which
  // SetUp registers its creator. Running() looks the instance up by that id as well.
  ZDECLARE_CLASS_ID(kZClassKSManipulator, CZMixableProcessor)
 public:
  // These are static because the action, not the test, creates the manipulator, and the instance
  // is gone once the last action has stopped. A test sets them before the Stop() that reads them.
  // SetUp clears the flag and the velocity but not s_vDropPosition, so a test that raises the flag
  // must also set the position.
  static bool s_bDropPosition;  // the drop record every mixer gets
  static CZVector3 s_vDropPosition;
  static CZVector3 s_ReleaseVelocity;  // world units per second
  static int s_nMade;

  CZRecordingManipulator() { ++s_nMade; }
  // Every mixer holds this processor in its writer list, so the link is cut on the mixer's side
  // before the list here is cleared. Clearing first would lose the only record of which mixers
  // still point at this object.
  void Reset() override {
    for (IZPoseMixer* pMixer : m_Targets) pMixer->RemoveWriterProcessor(this);
    m_Targets.clear();
    CZMixableProcessor::Reset();
  }
  bool HasPersistentName() const override { return false; }
  bool IsPersistent() const override { return false; }
  bool IsManipulator() const override { return true; }
  int GetNbOutputs() override { return static_cast<int>(m_Targets.size()); }
  // An index outside 0..GetNbOutputs()-1 gives a null entity, while the channel is set to position
  // in every case. Callers therefore have to judge by the entity and not by the channel.
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = i >= 0 && i < GetNbOutputs() ? m_Targets[static_cast<size_t>(i)] : nullptr;
    *pParamID = kZPoseChannelPosition;
  }
  // The number follows the level flag from Init: 5000 when either flag was given, otherwise 2000.
  // The settings test relies on this when it turns on the second level and then expects the target
  // to be the state's mixer at 5000.
  int GetPriority() override { return m_bLevel ? 5000 : 2000; }
  int Evaluate() override { return kZOk; }

  // The two flags are folded into one, so a test can tell that a level was asked for but not which
  // one. The call counter shows whether a reused manipulator was configured a second time.
  void Init(int32_t nChannel, bool bProcessorFlag, bool bMixableFlag, float fIncrement,
            float fDivisor) override {
    m_nChannel = nChannel;
    m_bLevel = bProcessorFlag || bMixableFlag;
    m_fIncrement = fIncrement;
    m_fDivisor = fDivisor;
    ++m_nInits;
  }
  void SetDragTransparency(float f) override { m_fDragTransparency = f; }
  void SetCollisionAvoidance(bool b) override { m_bCollision = b; }
  void SetSnapEnabled(bool b) override { m_bSnap = b; }
  void SetShowSnapPreview(bool b) override { m_bPreview = b; }
  void SetSnapPreviewPeriod(float f) override { m_fPeriod = f; }
  void SetGhostTransparency(float f) override { m_fGhost = f; }
  void SetColor(int i, const CZColor& c) override { m_Colors[i] = c; }
  // The axis is optional: a null pointer is recorded as a default-constructed vector, so no axis
  // from an earlier call lingers. The vector is copied, since the caller's may not outlive the
  // call.
  void SetMoveMode(int32_t n, const CZVector3* pAxis) override {
    m_nMode = n;
    m_vAxis = pAxis ? *pAxis : CZVector3();
  }
  // Moves, rotations and scales all record into m_nMode, so it holds the mode of whichever setter
  // came last. A test has to know its channel to read the number correctly.
  void SetRotationMode(int32_t n, const CZVector3* pAxis) override { SetMoveMode(n, pAxis); }
  void SetScaleMode(int32_t n) override { m_nMode = n; }
  void SetPivot(int32_t nKind, const CZVector3& point) override {
    m_nPivotKind = nKind;
    m_vPivot = point;
  }
  void SetDialRotation(bool b) override { m_bFlag = b; }
  void SetKeepVolume(bool b) override { m_bFlag = b; }
  // Attaching links both sides: the mixer goes into m_Targets and this processor into the mixer's
  // writer list. A mixer already in the list is refused with false, which keeps one entry per
  // mixer and lets DetachMixer stop at its first match.
  bool AttachMixer(IZPoseMixer* pMixer) override {
    for (IZPoseMixer* p : m_Targets)
      if (p == pMixer) return false;
    m_Targets.push_back(pMixer);
    pMixer->AddWriterProcessor(this);
    return true;
  }
  // Undoes both halves of AttachMixer. The loop returns straight after the erase because the
  // indices behind the removed entry have shifted; a mixer that was never attached is ignored.
  void DetachMixer(IZPoseMixer* pMixer) override {
    for (size_t i = 0; i < m_Targets.size(); ++i) {
      if (m_Targets[i] != pMixer) continue;
      pMixer->RemoveWriterProcessor(this);
      m_Targets.erase(m_Targets.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  int32_t GetTargetCount() const override { return static_cast<int32_t>(m_Targets.size()); }
  void BeginDrag() override { ++m_nBegins; }
  // Every mixer gets the same answer, so two objects released with the flag raised snap to the
  // same point. Only the two position fields of the placement are written; the rest stays as the
  // caller passed it.
  void GetSnapResult(IZPoseMixer* /*pMixer*/, SZPlacement& out) override {
    out.m_bHasPosition = s_bDropPosition;
    out.m_Position = s_vDropPosition;
  }
  void GetReleaseVelocity(CZVector3& out) const override { out = s_ReleaseVelocity; }

  std::vector<IZPoseMixer*> m_Targets;
  int32_t m_nChannel = -1;
  bool m_bLevel = false;
  float m_fIncrement = -1, m_fDivisor = -1, m_fDragTransparency = -1, m_fPeriod = -1, m_fGhost = -1;
  bool m_bCollision = false, m_bSnap = false, m_bPreview = false, m_bFlag = false;
  CZColor m_Colors[3];
  int32_t m_nMode = -1, m_nPivotKind = -1;
  CZVector3 m_vAxis, m_vPivot;
  int m_nInits = 0, m_nBegins = 0;
};
bool CZRecordingManipulator::s_bDropPosition = false;
CZVector3 CZRecordingManipulator::s_vDropPosition;
CZVector3 CZRecordingManipulator::s_ReleaseVelocity;
int CZRecordingManipulator::s_nMade = 0;

// A constraint that lets its state move along one axis only; generated ones
// may ask to be removed when their object starts to be manipulated.
class CZAxisConstraint : public IZConstraint {
 public:
  int32_t GetClassID() const override { return 1063; }
  // The class has no declared id macro, so its own number and the constraint class are answered by
  // hand before the base is asked. Casts by class id depend on this list.
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == 1063 || nClassID == kZClassConstraint || IZConstraint::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  bool IsConstraint() const override { return true; }
  int Evaluate() override { return kZOk; }
  CZKinematicStateBase* GetConstrainedKS() override { return nullptr; }
  // The axis is given with length 3 on purpose. The single-axis test expects the manipulator to
  // receive (0, 0, 1), which shows that the action brings the axis to unit length and does not
  // just pass it on.
  int GetAllowedTranslation(CZTypedValue& value) override {
    value.SetVector3(CZVector3(0, 0, 3));
    return kZLimitAlongAxis;
  }
  int GetAllowedRotation(CZTypedValue& /*value*/) override { return kZLimitNone; }
  // Counts the calls, so a test can prove that a constraint was left alone, and answers with the
  // wish set beforehand in m_bRemove.
  void SuspendForManipulation(bool& bRemove) override {
    ++m_nSuspends;
    bRemove = m_bRemove;
  }
  void Recapture() override {}
  void ResumeAfterManipulation() override {}
  bool IsGenerated() const override { return m_bGenerated; }
  void SetGenerated(bool bGenerated) override { m_bGenerated = bGenerated; }
  // Writes into the mixer until reset.
  void Bind(IZPoseMixer* pMixer) {
    m_pMixer = pMixer;
    pMixer->AddWriterProcessor(this);
  }
  // Cuts the link made by Bind before the base reset. The pointer is nulled, so a second Reset, or
  // one on a constraint that was never bound, does not touch a mixer.
  void Reset() override {
    if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
    m_pMixer = nullptr;
    IZConstraint::Reset();
  }
  IZPoseMixer* m_pMixer = nullptr;
  bool m_bGenerated = false;
  bool m_bRemove = false;
  int m_nSuspends = 0;
};

// A joint between two states, logging its swaps.
class CZLoggingJoint : public IZJointConstraint {
 public:
  // The log is shared by all joints of a test and belongs to the test, so it must outlive them.
  // Because each joint appends itself, the order of the entries is the order of the swaps.
  CZLoggingJoint(CZKinematicStateBase* pOther, std::vector<CZLoggingJoint*>* pLog)
      : m_pOther(pOther), m_pLog(pLog) {}
  int32_t GetClassID() const override { return 1065; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == 1065 || nClassID == kZClassJointCns || nClassID == kZClassConstraint ||
           IZJointConstraint::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  bool IsConstraint() const override { return true; }
  int Evaluate() override { return kZOk; }
  CZKinematicStateBase* GetConstrainedKS() override { return nullptr; }
  // This is the link a walk along the chain can follow: from the state whose mixer holds the joint
  // to the state at its other end. GetConstrainedKS gives null, so the near end is known only
  // through the mixer.
  CZKinematicStateBase* GetReferenceKS() override { return m_pOther; }
  int GetAllowedTranslation(CZTypedValue& /*value*/) override { return kZLimitNone; }
  int GetAllowedRotation(CZTypedValue& /*value*/) override { return kZLimitNone; }
  void SwapParentChild() override { m_pLog->push_back(this); }
  void Recapture() override {}
  void ResumeAfterManipulation() override {}
  bool IsGenerated() const override { return false; }
  void SetGenerated(bool) override {}
  CZKinematicStateBase* m_pOther;
  std::vector<CZLoggingJoint*>* m_pLog;
};

CZEntity* CreateRecordingManipulator() {
  return new CZRecordingManipulator();
}

class CZManipObjectActionTest : public testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so the tests can use m_pWorld
  // without checking it. The counters and flags are static and would otherwise carry values over
  // from the test before.
  void SetUp() override {
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    // Registered after the four library registrations, so none of them can put another creator
    // under this id afterwards.
    CZEntityFactory::RegisterClass(kZClassKSManipulator, &CreateRecordingManipulator);
    CZRecordingManipulator::s_bDropPosition = false;
    CZRecordingManipulator::s_ReleaseVelocity.SetZero();
    CZRecordingManipulator::s_nMade = 0;
    m_Framework.Init(nullptr, 0, nullptr);
    m_pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    ASSERT_NE(m_pWorld, nullptr);
    m_Framework.GetUniverse()->AddWorld(m_pWorld);
  }
  void TearDown() override {
    // The manipulator's own library may register its class later in this process.
    CZEntityFactory::RegisterClass(kZClassKSManipulator, nullptr);
    // This has to follow the clearing above. In the other order, a creator that this registration
    // sets for the id would be wiped again.
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
  }

  // Builds an object that can be manipulated: a full kinematic state with the given position, both
  // known to the framework, and the object a member of the world. The checks are EXPECT and not
  // ASSERT because the fatal form works only in functions returning void.
  CZObject* NewObject(const CZVector3& position) {
    CZObject* pObject = m_Framework.CreateObject(kZClassNullObject);
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    EXPECT_NE(pObject, nullptr);
    EXPECT_NE(pState, nullptr);
    pState->SetPosition(position);
    m_Framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    m_Framework.AddObject(pObject, 0);
    m_pWorld->AddMember(pObject);
    return pObject;
  }
  // The action is handed to the framework, and the tests do not delete it themselves. Object and
  // channel are set here, while further settings have to be made between this call and Start() if
  // a new manipulator is to be configured with them.
  CZManipObjectAction* NewAction(CZObject* pObject, int32_t nChannel) {
    CZManipObjectAction* pAction = new CZManipObjectAction();
    pAction->SetUniverseMgr(&m_Framework);
    m_Framework.AddAction(pAction, 0);
    pAction->SetObject(pObject);
    pAction->SetManipulatedParam(nChannel);
    return pAction;
  }
  static CZFullKS* State(CZObject* pObject) { return ZKindCast<CZFullKS>(pObject->GetKinematicState()); }
  // Null means that no manipulator exists at the moment, which the tests use as the sign that a
  // manipulation has ended.
  CZRecordingManipulator* Running() {
    return ZKindCast<CZRecordingManipulator>(m_Framework.FindProcessorByClass(kZClassKSManipulator));
  }
  // Looks only at the world's own processor list. An entity that waits at the universe level is
  // not counted, and the release test uses that difference to follow the edit driver from one
  // place to the other.
  template <class T>
  int Count() const {
    int n = 0;
    const CZProcessorPtrFArray& processors = m_pWorld->GetProcessors();
    for (int i = 0; i < processors.GetCount(); ++i) n += ZKindCast<T>(processors.GetAt(i)) != nullptr;
    return n;
  }

  CZCameraTestFramework m_Framework;
  CZWorld* m_pWorld = nullptr;
};

TEST_F(CZManipObjectActionTest, SettersKeepTheirRanges) {
  CZManipObjectAction action;
  // Each row gives a value to set and the value expected back. Transparencies and friction are
  // clamped at 1, as in 1.5 to 1.0, the preview period is raised to 0 from below, and the weight
  // passes through unclamped, so -3 stays -3.
  struct {
    int32_t nParamID;
    float fValue, fStored;
  } const floats[] = {
      {kZParamManipObjDragTransparency, 1.5f, 1.0f},   {kZParamManipObjDragTransparency, -0.5f, 0.0f},
      {kZParamManipObjPreviewPeriod, -2.0f, 0.0f},     {kZParamManipObjPreviewPeriod, 3.0f, 3.0f},
      {kZParamManipObjInertiaFriction, 2.0f, 1.0f},    {kZParamManipObjPreviewTransparency, 0.25f, 0.25f},
      {kZParamManipObjRotationSnapStep, 15.0f, 15.0f}, {kZParamManipObjWeight, -3.0f, -3.0f},
  };
  for (const auto& c : floats) {
    action.SetParamFloat(c.nParamID, 0, c.fValue);
    EXPECT_EQ(action.GetParamFloat(c.nParamID, 0), c.fStored) << c.nParamID;
    // A NaN must leave the stored value alone. Plain comparisons with NaN are false, so a clamp
    // built from them alone could let it through; hence the same expectation is checked again
    // after it.
    action.SetParamFloat(c.nParamID, 0, std::nanf(""));
    EXPECT_EQ(action.GetParamFloat(c.nParamID, 0), c.fStored) << c.nParamID;
  }
  // Modes outside their range are ignored, not clamped: rotation mode 17 leaves the default 1, and
  // pivot kind 6 leaves the 3 set just before. The rows run in order on one action, so a refused
  // row expects what an earlier row left, and moving rows changes the results.
  struct {
    int32_t nParamID, nValue, nStored;
  } const longs[] = {
      {kZParamManipObjRotationMode, 17, 1},     {kZParamManipObjRotationMode, 16, 16},
      {kZParamManipObjTranslationMode, 14, 14}, {kZParamManipObjTranslationMode, 15, 14},
      {kZParamManipObjScaleMode, 12, 12},       {kZParamManipObjScaleMode, 0, 12},
      {kZParamManipObjPivotKind, 0, 5},         {kZParamManipObjPivotKind, 3, 3},
      {kZParamManipObjPivotKind, 6, 3},
  };
  for (const auto& c : longs) {
    action.SetParamLong(c.nParamID, 0, c.nValue);
    EXPECT_EQ(action.GetParamLong(c.nParamID, 0), c.nStored) << c.nParamID << " " << c.nValue;
  }
  // The two level switches exclude each other.
  action.SetParamBool(kZParamManipObjFirstLevel, true);
  action.SetParamBool(kZParamManipObjSecondLevel, true);
  EXPECT_FALSE(action.GetParamBool(kZParamManipObjFirstLevel));
  action.SetParamBool(kZParamManipObjFirstLevel, true);
  EXPECT_FALSE(action.GetParamBool(kZParamManipObjSecondLevel));
  // Switching one level off does not switch the other on, so both may be off together.
  action.SetParamBool(kZParamManipObjFirstLevel, false);
  EXPECT_FALSE(action.GetParamBool(kZParamManipObjSecondLevel));
  // Types of the whole range.
  EXPECT_EQ(action.GetParamType(kZParamManipObjPivotKind), kZValueLong);
  EXPECT_EQ(action.GetParamType(kZParamManipObjPivotPoint), kZValueVct3);
  EXPECT_EQ(action.GetParamType(kZParamManipObjPreviewPeriod), kZValueFloat);
  EXPECT_EQ(action.GetParamType(kZParamManipObjThirdColor), kZValueColor);
  EXPECT_EQ(action.GetParamType(kZParamManipObjRotationFlag), kZValueBool);
  EXPECT_EQ(action.GetParamType(kZParamManipObjSnapPreview), kZValueBool);
}

TEST_F(CZManipObjectActionTest, ModeNamesLeadToTheirIDs) {
  // The name and id tables run in parallel: the index found in the names picks the id. The same id
  // can stand for different modes, as 11 does for Front/Back in translations and for Roll in
  // rotations, so names and ids must come from the same pair.
  struct {
    const char* szName;
    const char* const* pNames;
    const int32_t* pIDs;
    int32_t nID;
  } const cases[] = {
      {"Front/Back", kZTranslationModeNames, kZTranslationModeIDs, 11},
      {"Back/Front", kZTranslationModeNames, kZTranslationModeIDs, 14},
      {"Free", kZTranslationModeNames, kZTranslationModeIDs, 1},
      {"Tilt or Turn", kZRotationModeNames, kZRotationModeIDs, 13},
      {"Roll", kZRotationModeNames, kZRotationModeIDs, 11},
      {"X", kZRotationModeNames, kZRotationModeIDs, 3},
  };
  for (const auto& c : cases) {
    char copy[32];
    std::strcpy(copy, c.szName);  // equal text, another pointer
    const int i = ZFindStringIndex(copy, c.pNames, kZManipModeNameCount);
    // Fatal on purpose: a name that is not found gives -1, and the next line would then read
    // before the start of the id table.
    ASSERT_GE(i, 0) << c.szName;
    EXPECT_EQ(c.pIDs[i], c.nID);
  }
  // X exists only among the rotation names, so the translation table answers -1. A null name is
  // legal input too: it is compared as a pointer and matches only a null entry, here at index 1 of
  // the small table below.
  EXPECT_EQ(ZFindStringIndex("X", kZTranslationModeNames, kZManipModeNameCount), -1);
  EXPECT_EQ(ZFindStringIndex(nullptr, kZTranslationModeNames, kZManipModeNameCount), -1);
  const char* const withNull[] = {"a", nullptr};
  EXPECT_EQ(ZFindStringIndex(nullptr, withNull, 2), 1);
}

TEST_F(CZManipObjectActionTest, ANewManipulatorGetsTheActionsSettings) {
  CZObject* pObject = NewObject(CZVector3());
  CZManipObjectAction* pAction = NewAction(pObject, kZManipChannelOrientation);
  // All settings are made before Start(), because the new manipulator is configured there. Values
  // differ from the defaults where possible, so that a setting that was not passed on shows up.
  pAction->SetParamFloat(kZParamManipObjRotationSnapStep, 0, 15.0f);
  pAction->SetParamFloat(kZParamManipObjDragTransparency, 0, 0.3f);
  pAction->SetParamFloat(kZParamManipObjPreviewPeriod, 0, 2.0f);
  pAction->SetParamBool(kZParamManipObjSecondLevel, true);
  pAction->SetParamBool(kZParamManipObjCollision, true);
  pAction->SetParamBool(kZParamManipObjRotationFlag, true);
  pAction->SetParamLong(kZParamManipObjRotationMode, 0, 15);
  pAction->SetParamLong(kZParamManipObjPivotKind, 0, 4);
  pAction->SetParamVct3(kZParamManipObjPivotPoint, kZSpaceGlobal, CZVector3(1, 2, 3));
  pAction->SetParamColor(kZParamManipObjThirdColor, 0, CZColor(0.5f, 0, 0, 1));
  pAction->Start(0.0f);
  CZRecordingManipulator* pManipulator = Running();
  ASSERT_NE(pManipulator, nullptr);
  EXPECT_TRUE(pAction->IsRunning());
  EXPECT_TRUE(pManipulator->IsEnabled());
  EXPECT_EQ(pManipulator->m_nChannel, kZManipChannelOrientation);
  EXPECT_TRUE(pManipulator->m_bLevel);
  // Rotations take the snap step as their increment, with divisor 1.
  EXPECT_EQ(pManipulator->m_fIncrement, 15.0f);
  EXPECT_EQ(pManipulator->m_fDivisor, 1.0f);
  EXPECT_EQ(pManipulator->m_fDragTransparency, 0.3f);
  EXPECT_EQ(pManipulator->m_fPeriod, 2.0f);
  // Neither the ghost transparency nor the snap preview was set in this test, so 0.5 and the true
  // below are the action's defaults arriving at the manipulator.
  EXPECT_EQ(pManipulator->m_fGhost, 0.5f);
  EXPECT_TRUE(pManipulator->m_bCollision);
  EXPECT_TRUE(pManipulator->m_bPreview);
  EXPECT_TRUE(pManipulator->m_bFlag);
  EXPECT_EQ(pManipulator->m_Colors[2].m_fRGBA[0], 0.5f);
  // Rotation mode 15 chosen directly turns about the object's X axis.
  EXPECT_EQ(pManipulator->m_nMode, kZManipRotateCustomAxis);
  EXPECT_TRUE(pManipulator->m_vAxis == CZVector3(1, 0, 0));
  EXPECT_EQ(pManipulator->m_nPivotKind, 4);
  EXPECT_TRUE(pManipulator->m_vPivot == CZVector3(1, 2, 3));
  EXPECT_EQ(pManipulator->m_nBegins, 1);
  ASSERT_EQ(pManipulator->GetTargetCount(), 1);
  // The second level makes the recorder's priority 5000, and the action has to attach it to the
  // object's mixer of that same number.
  EXPECT_EQ(pManipulator->m_Targets[0], CZFullKS::FindPoseMixer(State(pObject), 5000));
  // Live settings reach the running manipulator.
  pAction->SetParamFloat(kZParamManipObjDragTransparency, 0, 0.9f);
  // Changed after Start(), so this can reach the manipulator only if the action's setter forwards
  // it at once.
  pAction->SetParamBool(kZParamManipObjSnapping, true);
  EXPECT_EQ(pManipulator->m_fDragTransparency, 0.9f);
  EXPECT_TRUE(pManipulator->m_bSnap);
  pAction->Stop();
  EXPECT_FALSE(pAction->IsRunning());
  EXPECT_EQ(Running(), nullptr);
}

TEST_F(CZManipObjectActionTest, FreeMovesOfAnObjectHeldToOneAxisGoAlongIt) {
  CZObject* pObject = NewObject(CZVector3());
  CZAxisConstraint* pConstraint = new CZAxisConstraint();
  pConstraint->SetUniverseMgr(&m_Framework);
  // The object is new, so the mixer is requested with the last argument true to have one made at
  // this level. The constraint has to be a writer of one of the state's mixers for the action to
  // find it.
  IZPoseMixer* pMixer = m_Framework.GetPoseMixer(State(pObject), 3000, true);
  ASSERT_NE(pMixer, nullptr);
  pConstraint->Bind(pMixer);
  pConstraint->SetEnabledFlag(true);
  CZManipObjectAction* pAction = NewAction(pObject, kZManipChannelPosition);
  // Set only to show that it has no effect on moves: the increment checked below stays 0 although
  // the step is 15.
  pAction->SetParamFloat(kZParamManipObjRotationSnapStep, 0, 15.0f);
  pAction->Start(0.0f);
  CZRecordingManipulator* pManipulator = Running();
  ASSERT_NE(pManipulator, nullptr);
  EXPECT_EQ(pManipulator->m_nMode, kZManipMoveCustomAxis);
  // The constraint answered (0, 0, 3), and the manipulator gets the same direction with length 1.
  EXPECT_TRUE(pManipulator->m_vAxis.IsNearlyEqual(CZVector3(0, 0, 1), 1e-6f));
  // Moves get no increment: a grid would switch collisions off.
  EXPECT_EQ(pManipulator->m_fIncrement, 0.0f);
  pAction->Stop();
  // A mode other than Free is copied as it is.
  pAction->SetParamLong(kZParamManipObjTranslationMode, 0, 9);
  pAction->Start(0.0f);
  ASSERT_NE(Running(), nullptr);
  // The constraint is still bound here, so this shows that the single-axis rule applies to the
  // Free mode alone.
  EXPECT_EQ(Running()->m_nMode, 9);
  pAction->Stop();
  // The constraint was never added to the world, so the test has to end it. The reset comes first,
  // as it takes the constraint out of the mixer's writer list; freeing it first would leave the
  // mixer with a dangling pointer.
  pConstraint->Reset();
  m_Framework.FreeEntity(pConstraint);
}

TEST_F(CZManipObjectActionTest, TwoActionsShareOneManipulatorAndTheLastToStopDeletesIt) {
  CZObject* pFirst = NewObject(CZVector3());
  CZObject* pSecond = NewObject(CZVector3(2, 0, 0));
  CZManipObjectAction* pA = NewAction(pFirst, kZManipChannelPosition);
  CZManipObjectAction* pB = NewAction(pSecond, kZManipChannelPosition);
  pA->Start(0.0f);
  pB->Start(0.0f);
  CZRecordingManipulator* pManipulator = Running();
  ASSERT_NE(pManipulator, nullptr);
  EXPECT_EQ(CZRecordingManipulator::s_nMade, 1);
  // The reused one keeps its configuration and begins again with both targets.
  EXPECT_EQ(pManipulator->m_nInits, 1);
  // Each Start() begins a drag, so the second one raises the count to 2 while the number of Init
  // calls stays at 1. Reuse thus means attaching another mixer and beginning again, without a new
  // configuration.
  EXPECT_EQ(pManipulator->m_nBegins, 2);
  EXPECT_EQ(pManipulator->GetTargetCount(), 2);
  EXPECT_EQ(Count<CZRecordingManipulator>(), 1);
  pA->Stop();
  EXPECT_FALSE(pA->IsRunning());
  // Stopping one action detaches only its own mixer: the targets go from 2 to 1 and the
  // manipulator is still the same object. It is deleted when the last target has gone.
  ASSERT_EQ(Running(), pManipulator);
  EXPECT_EQ(pManipulator->GetTargetCount(), 1);
  pB->Stop();
  EXPECT_EQ(Running(), nullptr);
  EXPECT_EQ(Count<CZRecordingManipulator>(), 0);
  // Deleting the object of a running action ends its manipulation with it.
  pA->Start(0.0f);
  ASSERT_NE(Running(), nullptr);
  m_Framework.DeleteObject(pFirst, true);
  EXPECT_EQ(Running(), nullptr);
}

TEST_F(CZManipObjectActionTest, TheReleaseCommitsTheSnappedPoseThroughOneEditDriver) {
  CZObject* pFirst = NewObject(CZVector3());
  CZObject* pSecond = NewObject(CZVector3(2, 0, 0));
  CZManipObjectAction* pA = NewAction(pFirst, kZManipChannelPosition);
  CZManipObjectAction* pB = NewAction(pSecond, kZManipChannelPosition);
  // The drop record is set before the actions start, but it is read when they stop. Both objects
  // receive the same position, since the recorder ignores which mixer asks.
  CZRecordingManipulator::s_bDropPosition = true;
  CZRecordingManipulator::s_vDropPosition.Set(5, 6, 7);
  pA->Start(0.0f);
  pB->Start(0.0f);
  pA->Stop();
  // While the manipulator runs the driver waits at the universe level.
  IZKSEditDriver* pDriver = ZKindCast<IZKSEditDriver>(m_Framework.FindUniverseEntity(kZClassKSEditDriver));
  ASSERT_NE(pDriver, nullptr);
  // Only the first action has stopped, so the driver holds one entry. It must not be among the
  // world's processors yet, because the second object is still being dragged.
  EXPECT_EQ(pDriver->GetCount(), 1);
  EXPECT_EQ(Count<IZKSEditDriver>(), 0);
  pB->Stop();
  // Both objects' entries in one driver, now in the world and enabled.
  EXPECT_EQ(m_Framework.FindUniverseEntity(kZClassKSEditDriver), nullptr);
  ASSERT_EQ(Count<IZKSEditDriver>(), 1);
  // The pointer from before the second Stop() is used again on purpose: the waiting driver itself
  // moves into the world, with the second entry added to it.
  EXPECT_EQ(pDriver->GetCount(), 2);
  EXPECT_TRUE(pDriver->IsEnabled());
  CZEntity* pOutput = nullptr;
  int32_t nChannel = 0;
  // Entries follow the order of the releases, so index 1 belongs to the second object. Its output
  // is the state's mixer at 1000.
  pDriver->GetOutput(1, &pOutput, &nChannel);
  EXPECT_EQ(pOutput, CZFullKS::FindPoseMixer(State(pSecond), 1000));
  EXPECT_EQ(nChannel, kZPoseChannelPosition);
  // The driver writes the snapped position.
  EXPECT_EQ(pDriver->Evaluate(), kZOk);
  // The driver only feeds the mixer; the state changes when the mixer is evaluated. The two calls
  // therefore have to come in this order before the position can be checked.
  static_cast<IZPoseMixer*>(pOutput)->Evaluate();
  EXPECT_TRUE(State(pSecond)->GetPosition().IsNearlyEqual(CZVector3(5, 6, 7), 1e-6f));
}

TEST_F(CZManipObjectActionTest, InertiaHandsTheReleaseVelocityToARigidBodySimulator) {
  CZClock* pClock = m_Framework.GetUniverseClock();
  ASSERT_NE(pClock, nullptr);
  // The end is moved far out so that the time steps of 0.1 taken below stay well inside the
  // clock's range.
  pClock->SetParamFloat(kZParamClockEnd, 0, 1000.0f);
  pClock->SetParamBool(kZParamClockRunning, true);
  // The first pass has no simulator, so the release must create one. The second finds one already
  // attached to the object and must use it again; the count of 1 further down shows that no second
  // one was made.
  for (bool bExisting : {false, true}) {
    CZObject* pObject = NewObject(CZVector3());
    CZRigidBodySimulator* pExisting = nullptr;
    if (bExisting) {
      pExisting = ZKindCast<CZRigidBodySimulator>(m_Framework.CreateProcessor(kZClassRigidBodySim));
      ASSERT_NE(pExisting, nullptr);
      pExisting->Init(pObject);
      m_Framework.AddProcessorToCurrentWorld(pExisting, true);
    }
    CZManipObjectAction* pAction = NewAction(pObject, kZManipChannelPosition);
    pAction->SetParamBool(kZParamManipObjInertia, true);
    pAction->SetParamFloat(kZParamManipObjInertiaFriction, 0, 0.1f);
    CZRecordingManipulator::s_ReleaseVelocity.Set(1, 0, 0);
    pAction->Start(0.0f);
    pAction->Stop();
    CZRigidBodySimulator* pSimulator = CZRigidBodySimulator::FindForObject(pObject);
    ASSERT_NE(pSimulator, nullptr);
    if (bExisting) {
      EXPECT_EQ(pSimulator, pExisting);
    }
    EXPECT_EQ(Count<CZRigidBodySimulator>(), 1);
    EXPECT_TRUE(pSimulator->IsEnabled());
    // The damping is what remains after the friction: 1 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(pSimulator->GetLinearDamping(), 0.9f);
    ASSERT_NE(State(pObject)->GetMotionRecord(), nullptr);
    EXPECT_TRUE(State(pObject)->GetMotionRecord()->m_Velocity == CZVector3(1, 0, 0));
    // It coasts, slowing by the friction per step.
    pSimulator->OnActivate();
    // Set again after the activation, so that the coasting starts from a known speed of 1 unit per
    // second whatever the activation did to the record.
    State(pObject)->GetMotionRecord()->m_Velocity.Set(1, 0, 0);
    float fLast = State(pObject)->GetPosition()[0];
    float fStep = 0.0f;
    for (int i = 1; i <= 3; ++i) {
      pClock->SetTime(pClock->GetTime() + 0.1f);
      pSimulator->Evaluate();
      const float fMoved = State(pObject)->GetPosition()[0] - fLast;
      fLast = State(pObject)->GetPosition()[0];
      EXPECT_GT(fMoved, 0.0f);
      // The first step has no predecessor, and fStep is still 0 then, so the ratio is checked from
      // the second step on. A first move of d should be followed by 0.9 d and then 0.81 d.
      if (i > 1) {
        EXPECT_NEAR(fMoved / fStep, 0.9f, 1e-3f) << i;
      }
      fStep = fMoved;
    }
    // Both are deleted at the end of each pass, because the next pass expects to find exactly one
    // simulator in the world.
    m_Framework.DeleteProcessor(pSimulator);
    m_Framework.DeleteObject(pObject, true);
  }
}

TEST_F(CZManipObjectActionTest, TheStartSuspendsGeneratedConstraintsAndDeletesThoseThatAsk) {
  CZObject* pObject = NewObject(CZVector3());
  IZPoseMixer* pMixer = m_Framework.GetPoseMixer(State(pObject), 3000, true);
  CZAxisConstraint* constraints[3];
  // These records follow their entities and turn null when an entity is deleted. The test can thus
  // ask whether a constraint still exists without reading through a pointer to freed memory.
  SZEntityAddr records[3];
  for (int i = 0; i < 3; ++i) {
    constraints[i] = new CZAxisConstraint();
    constraints[i]->SetUniverseMgr(&m_Framework);
    // The three cases are: 0 is generated and wants to stay, 1 is generated and asks to be
    // removed, and 2 asks as well but is not generated. Number 2 shows that the wish alone does
    // not count.
    constraints[i]->SetGenerated(i < 2);
    constraints[i]->m_bRemove = i == 1 || i == 2;
    m_Framework.AddProcessorToCurrentWorld(constraints[i], true);
    constraints[i]->Bind(pMixer);
    records[i].InitForEntity(constraints[i]);
  }
  CZManipObjectAction* pAction = NewAction(pObject, kZManipChannelPosition);
  pAction->Start(0.0f);
  // Only the generated ones are told; the one that asks goes.
  EXPECT_EQ(constraints[0]->m_nSuspends, 1);
  EXPECT_EQ(records[1].m_pEntity, nullptr);
  ASSERT_EQ(records[2].m_pEntity, constraints[2]);
  EXPECT_EQ(constraints[2]->m_nSuspends, 0);
  // A release that snapped nowhere keeps no generated constraint; the others stay.
  pAction->Stop();
  // SetUp left the drop flag false, so this release has no snapped position. The generated
  // constraint that survived the start is deleted now, while the one that is not generated remains
  // for the test to delete.
  EXPECT_EQ(records[0].m_pEntity, nullptr);
  ASSERT_EQ(records[2].m_pEntity, constraints[2]);
  // The records live on the stack, so they are taken off their entities before they go out of
  // scope and before the last constraint is deleted.
  for (SZEntityAddr& record : records) record.Unlink();
  m_Framework.DeleteProcessor(constraints[2]);
}

TEST_F(CZManipObjectActionTest, DraggedJointsAreReRootedFromTheFarEndOnce) {
  // A chain C - B - A: the joint on A's mixer leads to B, B's joint to C, and C's back to B.
  CZObject* pA = NewObject(CZVector3());
  CZObject* pB = NewObject(CZVector3(1, 0, 0));
  CZObject* pC = NewObject(CZVector3(2, 0, 0));
  std::vector<CZLoggingJoint*> log;
  // The joints are locals and never belong to the framework. The last line of the test must
  // therefore take them out of the mixers again, or the mixers would keep pointers to dead
  // objects.
  CZLoggingJoint onA(State(pB), &log), onB(State(pC), &log), onC(State(pB), &log);
  const std::pair<CZObject*, CZLoggingJoint*> joints[] = {{pA, &onA}, {pB, &onB}, {pC, &onC}};
  for (const auto& j : joints)
    m_Framework.GetPoseMixer(State(j.first), 4000, true)->AddWriterProcessor(j.second);
  CZManipObjectAction* pAction = NewAction(pA, kZManipChannelPosition);
  pAction->SetParamBool(kZParamManipObjDragJoints, true);
  pAction->Start(0.0f);
  pAction->Stop();
  // Every joint of the chain swaps once, the far end first; the loop between B and C is walked once.
  const std::vector<CZLoggingJoint*> expected = {&onC, &onB, &onA};
  EXPECT_EQ(log, expected);
  // Rotations re-root nothing.
  log.clear();
  // Dragging joints is still switched on, so only the change of channel can be the reason for the
  // empty log.
  pAction->SetManipulatedParam(kZManipChannelOrientation);
  pAction->Start(0.0f);
  pAction->Stop();
  EXPECT_TRUE(log.empty());
  for (const auto& j : joints) CZFullKS::FindPoseMixer(State(j.first), 4000)->RemoveWriterProcessor(j.second);
}

TEST_F(CZManipObjectActionTest, ThePivotPointIsKeptInTheObjectsFrameForKindsThreeAndFive) {
  CZObject* pObject = NewObject(CZVector3(10, 0, 0));
  // With position 10 on X and scale 2, the global point (2, 1, 0) becomes ((2 - 10) / 2, 1 / 2, 0)
  // = (-4, 0.5, 0) in the object's frame. Kind 4 keeps the global point as it was given.
  State(pObject)->SetScale(CZVector3(2, 2, 2));
  CZManipObjectAction* pAction = NewAction(pObject, kZManipChannelOrientation);
  struct {
    int32_t nKind;
    CZVector3 stored;
  } const cases[] = {{5, CZVector3(-4, 0.5f, 0)}, {3, CZVector3(-4, 0.5f, 0)}, {4, CZVector3(2, 1, 0)}};
  for (const auto& c : cases) {
    // The kind has to be set before the point, because it decides in which frame the point is
    // stored.
    pAction->SetParamLong(kZParamManipObjPivotKind, 0, c.nKind);
    pAction->SetParamVct3(kZParamManipObjPivotPoint, kZSpaceGlobal, CZVector3(2, 1, 0));
    CZVector3 local, global;
    pAction->GetParamVct3(kZParamManipObjPivotPoint, kZSpaceLocal, local);
    // Reading back in global space must undo the conversion, for example -4 * 2 + 10 = 2, so all
    // kinds return the point that was set.
    pAction->GetParamVct3(kZParamManipObjPivotPoint, kZSpaceGlobal, global);
    EXPECT_TRUE(local.IsNearlyEqual(c.stored, 1e-5f)) << c.nKind;
    EXPECT_TRUE(global.IsNearlyEqual(CZVector3(2, 1, 0), 1e-5f)) << c.nKind;
  }
}

// ---- Stream ----

struct ZBytes {
  std::vector<uint8_t> m_Bytes;
  // Writes the low byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
  // Like the other writers it returns the object, so that a stream can be spelled out as one
  // chain.
  ZBytes& U32(uint32_t n) {
    for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return *this;
  }
  ZBytes& Byte(uint8_t n) {
    m_Bytes.push_back(n);
    return *this;
  }
  // The bits are copied into an integer and not converted, so the stream holds the float's own
  // representation, NaN included.
  ZBytes& Float(float f) {
    uint32_t n = 0;
    std::memcpy(&n, &f, 4);
    return U32(n);
  }
  ZBytes& Floats(std::initializer_list<float> values) {
    for (float f : values) Float(f);
    return *this;
  }
};

// Returns a copy, since the buffer belongs to the local stream and ends with it. The version given
// here is the one for writing; ReadAction chooses its own.
std::vector<uint8_t> WriteAction(CZManipObjectAction& action) {
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  EXPECT_GE(action.WriteData(out), 0);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// The build number is a parameter so that the same bytes can be read through different version
// gates. The optional count of bytes left lets a test check that a successful read consumed the
// whole stream and did not stop early.
int ReadAction(CZManipObjectAction& action, const std::vector<uint8_t>& bytes, int16_t nBuild,
               int64_t* pLeft = nullptr) {
  CZWorldStreamReader reader(bytes, 3, 0, nBuild);
  const int nResult = action.ReadData(reader.Stream());
  if (pLeft) *pLeft = reader.Stream().GetBytesLeft();
  return nResult;
}

// The base action's part: what a default action writes before its own 77 bytes.
std::vector<uint8_t> BasePart() {
  CZManipObjectAction action;
  std::vector<uint8_t> bytes = WriteAction(action);
  // The 77 bytes are 4 for the channel, 1 for the flags, 24 for six floats and 48 for three
  // colours, which leaves no room for a mode block in a default action. If the form changes, this
  // number must follow, or every stream built by hand below starts at the wrong place.
  bytes.resize(bytes.size() - 77);
  return bytes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const ZBytes& b) {
  a.insert(a.end(), b.m_Bytes.begin(), b.m_Bytes.end());
  return a;
}

TEST_F(CZManipObjectActionTest, OldStreamsReadAsTheirVersionGatesSay) {
  // 3.0.43: an orientation block with its pivot kind but no rotation flag,
  // the first four flags only and three floats.
  const std::vector<uint8_t> old43 = BasePart() + ZBytes()
                                                      .U32(kZManipChannelOrientation)
                                                      .Byte(200)  // kept as read
                                                      .Byte(2)
                                                      .Floats({1, 2, 3})
                                                      .Byte(0x7F)
                                                      .Floats({0.5f, 0.25f, 10.0f});
  CZManipObjectAction a;
  int64_t nLeft = -1;
  ASSERT_EQ(ReadAction(a, old43, 43, &nLeft), kZOk);
  EXPECT_EQ(nLeft, 0);
  EXPECT_EQ(a.GetManipulatedParam(), kZManipChannelOrientation);
  // The reader keeps a mode that the setter would have ignored, since the setter's upper limit for
  // rotations is 16.
  EXPECT_EQ(a.GetParamLong(kZParamManipObjRotationMode, 0), 200);
  EXPECT_EQ(a.GetParamLong(kZParamManipObjPivotKind, 0), 2);
  CZVector3 pivot;
  a.GetParamVct3(kZParamManipObjPivotPoint, 0, pivot);
  EXPECT_TRUE(pivot == CZVector3(1, 2, 3));
  // The stream has no byte for this flag at this version, so the action must be left with false
  // and must not take the next byte for it.
  EXPECT_FALSE(a.GetParamBool(kZParamManipObjRotationFlag));
  EXPECT_TRUE(a.GetParamBool(kZParamManipObjSecondLevel));
  EXPECT_TRUE(a.GetParamBool(kZParamManipObjInertia));
  // The flag byte was 0x7F, with its seven low bits set, but at this version only the first four
  // are used. Collision and snapping lie above them and stay off.
  EXPECT_FALSE(a.GetParamBool(kZParamManipObjCollision));  // not in the old byte
  EXPECT_FALSE(a.GetParamBool(kZParamManipObjSnapping));
  EXPECT_TRUE(a.GetParamBool(kZParamManipObjSnapPreview));  // its default
  EXPECT_EQ(a.GetParamFloat(kZParamManipObjWeight, 0), 0.5f);
  EXPECT_EQ(a.GetParamFloat(kZParamManipObjRotationSnapStep, 0), 10.0f);
  // Only three floats are in this stream, so the preview transparency keeps its default of 0.5.
  EXPECT_EQ(a.GetParamFloat(kZParamManipObjPreviewTransparency, 0), 0.5f);

  // 3.0.41 has no pivot kind: 5.
  const std::vector<uint8_t> old41 =
      BasePart() +
      ZBytes().U32(kZManipChannelOrientation).Byte(3).Floats({1, 2, 3}).Byte(0).Floats({1, 0, 0});
  CZManipObjectAction b;
  ASSERT_EQ(ReadAction(b, old41, 41, &nLeft), kZOk);
  EXPECT_EQ(nLeft, 0);
  EXPECT_EQ(b.GetParamLong(kZParamManipObjPivotKind, 0), 5);

  // 3.0.45: the whole flag byte, six floats and two colours; the third colour copies the first.
  const std::vector<uint8_t> old45 = BasePart() + ZBytes()
                                                      .U32(kZManipChannelScale)
                                                      .Byte(5)
                                                      .Byte(1)
                                                      .Byte(0x30)
                                                      .Floats({1, 0.05f, 0, 1.5f, 0.75f, -2})
                                                      .Floats({0.5f, 0.25f, 0, 1})
                                                      .Floats({0, 1, 0, 1});
  CZManipObjectAction c;
  ASSERT_EQ(ReadAction(c, old45, 45, &nLeft), kZOk);
  EXPECT_EQ(nLeft, 0);
  EXPECT_EQ(c.GetParamLong(kZParamManipObjScaleMode, 0), 5);
  EXPECT_TRUE(c.GetParamBool(kZParamManipObjScaleFlag));
  // The flag byte 0x30 has just bits 4 and 5 set, which are collision and snapping. The snap
  // preview is read from the byte at this version too, so its default of true gives way to false.
  EXPECT_TRUE(c.GetParamBool(kZParamManipObjCollision));
  EXPECT_TRUE(c.GetParamBool(kZParamManipObjSnapping));
  EXPECT_FALSE(c.GetParamBool(kZParamManipObjSnapPreview));
  // The stream held 1.5 here and -2 for the preview period. Unlike the rotation mode above, these
  // floats are brought into range on reading, to 1 and 0.
  EXPECT_EQ(c.GetParamFloat(kZParamManipObjDragTransparency, 0), 1.0f);  // the setters' range
  EXPECT_EQ(c.GetParamFloat(kZParamManipObjPreviewPeriod, 0), 0.0f);
  CZColor third;
  c.GetParamColor(kZParamManipObjThirdColor, 0, third);
  EXPECT_EQ(third.m_fRGBA[0], 0.5f);
  EXPECT_EQ(third.m_fRGBA[1], 0.25f);
  // The same bytes in a 3.0.46 stream lack the third colour.
  CZManipObjectAction d;
  // From this build on, a third colour of 16 bytes is expected after the second, so the same bytes
  // end too soon and the read must fail.
  EXPECT_EQ(ReadAction(d, old45, 46), kZReadError);
}

TEST_F(CZManipObjectActionTest, TheStreamFormRoundTripsAndRefusesBadInput) {
  // The three known channels each have their own mode block; 7 is there to check that another
  // channel number is read and written as well.
  for (int32_t nChannel : {kZManipChannelPosition, kZManipChannelOrientation, kZManipChannelScale, 7}) {
    CZManipObjectAction source;
    source.SetManipulatedParam(nChannel);
    source.SetParamLong(kZParamManipObjRotationMode, 0, 9);
    source.SetParamLong(kZParamManipObjPivotKind, 0, 3);
    source.SetParamLong(kZParamManipObjScaleMode, 0, 4);
    source.SetParamLong(kZParamManipObjTranslationMode, 0, 11);
    source.SetParamVct3(kZParamManipObjPivotPoint, 0, CZVector3(1, -2, 3));
    source.SetParamBool(kZParamManipObjRotationFlag, true);
    source.SetParamBool(kZParamManipObjScaleFlag, true);
    source.SetParamBool(kZParamManipObjDragJoints, true);
    source.SetParamBool(kZParamManipObjSnapPreview, false);
    source.SetParamFloat(kZParamManipObjPreviewPeriod, 0, 0.25f);
    source.SetParamColor(kZParamManipObjSecondColor, 0, CZColor(0, 0, 1, 0.5f));
    const std::vector<uint8_t> bytes = WriteAction(source);
    CZManipObjectAction copy;
    int64_t nLeft = -1;
    ASSERT_EQ(ReadAction(copy, bytes, 49, &nLeft), kZOk) << nChannel;
    EXPECT_EQ(nLeft, 0);
    // Bytes are compared and not single settings, because the stream carries only the mode block
    // of the chosen channel. The modes of the other channels are set in the source but do not
    // reach the copy.
    EXPECT_EQ(WriteAction(copy), bytes) << nChannel;
    // Every cut fails.
    for (size_t n = BasePart().size(); n < bytes.size(); ++n) {
      CZManipObjectAction cut;
      EXPECT_EQ(
          ReadAction(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                     49),
          kZReadError)
          << nChannel << " " << n;
    }
    // A float or colour that is no finite number is refused, wherever it is.
    const size_t nFloats = bytes.size() - 72;  // six floats and three colours end the form
    for (size_t nAt = nFloats; nAt < bytes.size(); nAt += 4) {
      std::vector<uint8_t> bad = bytes;
      const float fBad = nAt % 8 ? std::numeric_limits<float>::infinity() : std::nanf("");
      // Copied bytewise because the offset need not be a multiple of 4 after the single bytes in
      // front.
      std::memcpy(&bad[nAt], &fBad, 4);
      CZManipObjectAction refused;
      EXPECT_EQ(ReadAction(refused, bad, 49), kZReadError) << nAt;
    }
  }
}

TEST_F(CZManipObjectActionTest, TheObjectReferenceFollowsItsFlagFromVersionThreeZeroThirtyNine) {
  CZFakeUniverseMgr universe;
  CZNullObject object;
  // The reference is stored as an address, so the object has an address for writing, and the
  // universe maps the same number back to the object for reading.
  object.SetStreamAddress(0x00020001);
  universe.MapAddress(0x00020001, &object);
  CZManipObjectAction source;
  source.SetUniverseMgr(&universe);
  source.SetObject(&object);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(source.WriteReferences(out), 0);
  const std::vector<uint8_t> withFlag(out.GetData(), out.GetData() + out.GetSize());
  // The source lets go of the object here. This empties the object's list of writer actions, so
  // that each copy below can be expected at index 0.
  source.Reset();
  EXPECT_EQ(object.GetWriterActions().GetCount(), 0);
  // The same bytes without the flag byte: how streams up to 3.0.38 hold the reference.
  const size_t nFlagAt = withFlag.size() - 5;
  ASSERT_EQ(withFlag[nFlagAt], 1);
  std::vector<uint8_t> withoutFlag = withFlag;
  withoutFlag.erase(withoutFlag.begin() + static_cast<std::ptrdiff_t>(nFlagAt));
  struct {
    const std::vector<uint8_t>* pBytes;
    int16_t nBuild;
  } const cases[] = {{&withFlag, 39}, {&withoutFlag, 38}};
  for (const auto& c : cases) {
    CZManipObjectAction copy;
    copy.SetUniverseMgr(&universe);
    CZIMemoryStream in(c.pBytes->data(), static_cast<int32_t>(c.pBytes->size()));
    // The builds 39 and 38 lie on the two sides of the gate, so each layout is read by the nearest
    // version that uses it.
    in.SetVersion(3, 0, c.nBuild, 0);
    ASSERT_GE(copy.ReadReferences(in), 0) << c.nBuild;
    EXPECT_EQ(in.GetBytesLeft(), 0);
    EXPECT_EQ(copy.GetTargetEntity(), &object);
    EXPECT_EQ(copy.GetObjectCount(), 1);
    EXPECT_EQ(object.GetWriterActions().Find(&copy), 0);
    // Takes the copy out of the object's writer list again; otherwise the next copy would be found
    // at index 1.
    copy.Reset();
  }
  // An action without an object writes a false flag and reads back with none.
  CZManipObjectAction bare;
  bare.SetUniverseMgr(&universe);
  CZOMemoryStream outBare;
  outBare.SetVersion(5, 0, 94, 0);
  ASSERT_GE(bare.WriteReferences(outBare), 0);
  CZManipObjectAction bareCopy;
  bareCopy.SetUniverseMgr(&universe);
  CZIMemoryStream inBare(outBare.GetData(), outBare.GetSize());
  inBare.SetVersion(5, 0, 94, 0);
  ASSERT_GE(bareCopy.ReadReferences(inBare), 0);
  EXPECT_EQ(bareCopy.GetObjectCount(), 0);
  // The false flag is the last thing in the stream. No address follows it, and the reader must not
  // look for one.
  EXPECT_EQ(inBare.GetBytesLeft(), 0);
}

}  // namespace
