// The pose-switch action (immediate, relative and local targets, save and
// restore, a transition through a real position driver and pose mixer, a
// transition time cleared while running, the stream) and the camera switch
// through the framework's primary camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CZBaseKSAnimDriver.h"
#include "CZCamera.h"
#include "CZCameraSwitchAction.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZGeomSwitchAction.h"
#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZMaterialSwitchAction.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZPoseSwitchAction.h"
#include "CZProperty.h"
#include "CZSetParamValAction.h"
#include "CZShape.h"
#include "CZToggleParamAction.h"
#include "CZWorldStreamBuilder.h"
#include "IZConstraint.h"
#include "SZDisplayOptions.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Keeps the handlers and the primary camera, and delivers posted events at
// the end of a tick, as the framework does.
class CZSwitchUniverse : public CZEventUniverse {
 public:
  // Handlers are not checked for duplicates here, while the removal takes out each entry equal to
  // the pointer. The list holds plain pointers, so a handler has to remove itself before it goes
  // away.
  int AddUniverseEventHandler(IZUniverseEventHandler* pHandler) override {
    m_Handlers.push_back(pHandler);
    return 7;
  }
  void RemoveUniverseEventHandler(IZUniverseEventHandler* pHandler) override {
    m_Handlers.erase(std::remove(m_Handlers.begin(), m_Handlers.end(), pHandler), m_Handlers.end());
  }
  // Just the pointer is kept until the next Dispatch, so the entity has to live that long.
  void PostUniverseEvent(CZEntity* pEntity) override { m_Posted.push_back(pEntity); }
  bool IsRunning() override { return true; }
  CZCamera* GetPrimaryCamera() override { return m_pPrimary; }
  // Sets are counted even when the camera stays the same, so a test can tell setting the same
  // camera again from not setting it.
  void SetPrimaryCamera(CZCamera* pCamera) override {
    m_pPrimary = pCamera;
    ++m_nCameraSets;
  }
  void Dispatch() {
    std::vector<CZEntity*> posted;
    // The list is taken over before delivery, so an event posted by a handler waits for the next
    // Dispatch and cannot lengthen the loop that is running.
    posted.swap(m_Posted);
    for (CZEntity* pEntity : posted) {
      // The loop runs over a copy because a handler may remove itself while it is called, as the
      // pose switch does at the end of a transition; erasing from the list being walked would make
      // the loop's iterators invalid.
      std::vector<IZUniverseEventHandler*> handlers = m_Handlers;
      for (IZUniverseEventHandler* p : handlers) p->OnUniverseEvent(pEntity);
    }
  }
  bool HasHandler(IZUniverseEventHandler* p) const {
    return std::find(m_Handlers.begin(), m_Handlers.end(), p) != m_Handlers.end();
  }
  std::vector<IZUniverseEventHandler*> m_Handlers;
  std::vector<CZEntity*> m_Posted;
  CZCamera* m_pPrimary = nullptr;
  int m_nCameraSets = 0;
};

// Compares by component. A tolerance of 0 asks for exact equality, which is used where a pose must
// be untouched or restored bit for bit.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol, const char* szWhat) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << szWhat << " [" << i << "]";
}

// The image of +x under a rotation.
CZVector3 ImageOfX(const CZOri& r) {
  // One image does not fix a rotation, as a further turn about x leaves it unchanged. It is enough
  // for the turns about z that the callers compare.
  CZVector3 x(1, 0, 0), out;
  r.Rotate(x, out);
  return out;
}

CZOri TurnZ(float fAngle) {
  CZOri r;
  r.SetEuler(0.0f, 0.0f, fAngle);
  return r;
}

// Sets up a real chain: the clock gives the driver its time, the driver evaluates its map and
// writes into the mixer, and the mixer writes the state's pose. The action stands beside the
// chain; with a driver bound it makes a transition, without one it writes the state at once.
class CZPoseSwitchActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock's end lies well beyond the times used in the tests, so no transition runs into it.
    m_Universe.m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
    m_State.SetUniverseMgr(&m_Universe);
    m_State.SetPosition(CZVector3(1, 2, 3));
    m_Mixer.SetUniverseMgr(&m_Universe);
    m_Mixer.Init(&m_State, 2000);
    // The map gets two keys, for the start and the end of a transition, and a driver with a third
    // key is dropped by Bind. No key values are set here, so the poses seen in the transitions
    // come from the action.
    for (float t : {0.0f, 1.0f}) {
      auto* pKey = static_cast<CZAnimKey_Vct3*>(m_Map.CreateKey());
      pKey->m_nValueMode = kZKeyValueHeld;
      pKey->m_fTime = t;
      m_Map.AppendKey(pKey);
    }
    m_Map.UpdateAllTangents();
    m_Driver.SetUniverseMgr(&m_Universe);
    m_Driver.Bind(&m_Map, &m_Mixer);
    m_Driver.SetTimeSource(&m_Universe.m_Clock, kZParamClockTime);
    // The driver keeps its last value after the final key. The transition tests need this: a tick
    // at 2.5 must still give the end pose of a transition that was over at 2.
    m_Driver.SetPostExtrapolation(kZExtrapPlayOnce);
    // The driver starts enabled so that ParameterRules can see Bind turn it off.
    m_Driver.SetEnabledFlag(true);
    m_Action.SetUniverseMgr(&m_Universe);
    // These stored poses are what the tests switch to: ten along x, 0.5 in the x scale alone and a
    // quarter turn about z.
    m_Action.SetParamVct3(kZParamPosePosition, 0, CZVector3(10, 0, 0));
    m_Action.SetParamVct3(kZParamPoseScale, 0, CZVector3(0.5f, 0, 0));
    m_Action.SetParamOri(kZParamPoseRotation, 0, TurnZ(1.5707963267948966f));
  }
  void TearDown() override {
    // Resets run against the direction of the bindings: the action refers to the driver, the
    // driver to the mixer and the mixer to the state.
    m_Action.Reset();
    m_Driver.Reset();
    m_Mixer.Reset();
  }
  // One tick at clock time t: the driver (when enabled), the mixer, then the posted events.
  void At(float t) {
    m_Universe.m_Clock.SetTime(t);
    // A disabled driver is left out together with the mixer, so the state then keeps what was last
    // written to it. Events come last, so the end of a transition is handled after its final pose
    // has been written.
    if (m_Driver.IsEnabled()) {
      m_Driver.Evaluate();
      m_Mixer.Evaluate();
    }
    m_Universe.Dispatch();
  }

  CZSwitchUniverse m_Universe;
  CZFullKS m_State;
  CZPoseMixer m_Mixer;
  CZKeyedAnimMap_Vct3 m_Map;
  CZKSPosAnimDriver m_Driver;
  CZPoseSwitchAction m_Action;
};

// Without a driver the start writes the target at once and the action is not running afterwards,
// while the stop puts the saved pose back. Relative adds to the current value: position 1 + 10 =
// 11 and x scale 1 + 0.5 = 1.5.
TEST_F(CZPoseSwitchActionTest, ImmediateSwitchesAndTheirRestore) {
  m_Action.Bind(&m_State, nullptr);
  const CZVector3 p0(1, 2, 3);
  struct {
    int32_t nParam;
    bool bRelative;
    bool bLocal;
    CZVector3 vPosition;  // expected after the start
    CZVector3 vScale;
    CZVector3 vImageOfX;
  } cases[] = {
      {kZParamKSPosition, false, false, {10, 0, 0}, {1, 1, 1}, {1, 0, 0}},
      {kZParamKSPosition, true, false, {11, 2, 3}, {1, 1, 1}, {1, 0, 0}},
      // Local: the offset turned by the state's own rotation (a quarter turn about z below).
      {kZParamKSPosition, true, true, {1, 12, 3}, {1, 1, 1}, {0, 1, 0}},
      {kZParamKSScale, true, false, {1, 2, 3}, {1.5f, 1, 1}, {1, 0, 0}},
      // Absolute: the state keeps each scale at 0.01 at least.
      {kZParamKSScale, false, false, {1, 2, 3}, {0.5f, 0.01f, 0.01f}, {1, 0, 0}},
      {kZParamKSRotation, false, false, {1, 2, 3}, {1, 1, 1}, {0, 1, 0}},
      // All three: the stored poses as they are, whatever relative says.
      {kZParamAll, true, false, {10, 0, 0}, {0.5f, 0.01f, 0.01f}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    m_State.SetPosition(p0);
    m_State.SetScale(CZVector3(1, 1, 1));
    // In the local row the state is turned a quarter about z, so the offset (10, 0, 0) becomes (0,
    // 10, 0) and the position (1, 2, 3) moves to (1, 12, 3).
    m_State.SetRotation(c.bLocal ? TurnZ(1.5707963267948966f) : CZOri());
    CZOri before;
    // The rotation before the start is kept, since in the local row it is not the identity and the
    // restore has to bring that one back.
    m_State.GetRotation(before);
    m_Action.SetSwitchedParam(c.nParam);
    // Local goes before relative: setting local turns relative on and locks it, so a value for
    // relative counts only once local is off. The clean-up at the end of the loop keeps the same
    // order for that reason.
    m_Action.SetParamBool(kZParamPoseLocal, c.bLocal);
    m_Action.SetParamBool(kZParamPoseRelative, c.bRelative);
    m_Action.Start(0.0f);
    EXPECT_FALSE(m_Action.IsRunning());
    ExpectNear(m_State.GetPosition(), c.vPosition, 1e-5f, "position");
    ExpectNear(m_State.GetScale(), c.vScale, 1e-5f, "scale");
    CZOri after;
    m_State.GetRotation(after);
    if (!c.bLocal) ExpectNear(ImageOfX(after), c.vImageOfX, 1e-5f, "rotation");
    // Here the stop itself restores. After a finished transition it does not, and
    // RestoreSavedState is needed instead.
    m_Action.Stop();
    ExpectNear(m_State.GetPosition(), p0, 1e-6f, "restored position");
    ExpectNear(m_State.GetScale(), CZVector3(1, 1, 1), 1e-6f, "restored scale");
    CZOri restored;
    m_State.GetRotation(restored);
    ExpectNear(ImageOfX(restored), ImageOfX(before), 1e-6f, "restored rotation");
    EXPECT_FALSE(m_Action.HasSavedPose());
    // Saved is used up: a second stop changes nothing.
    m_State.SetPosition(CZVector3(7, 7, 7));
    m_Action.Stop();
    ExpectNear(m_State.GetPosition(), CZVector3(7, 7, 7), 0.0f, "second stop");
    m_Action.SetParamBool(kZParamPoseLocal, false);
    m_Action.SetParamBool(kZParamPoseRelative, false);
  }
}

TEST_F(CZPoseSwitchActionTest, RotationOffsetsTurnAboutTheParentOrTheObjectAxes) {
  m_Action.Bind(&m_State, nullptr);
  // The state is turned a quarter about z; the pose is a quarter turn about x.
  m_State.SetRotation(TurnZ(1.5707963267948966f));
  CZOri pose;
  pose.SetEuler(1.5707963267948966f, 0.0f, 0.0f);
  m_Action.SetParamOri(kZParamPoseRotation, 0, pose);
  CZVector3 y(0, 1, 0), out;
  // Relative: current first, then the pose about the parent's x: +y -> -x -> -x.
  m_Action.SetParamBool(kZParamPoseRelative, true);
  // The target is worked out from the state's present rotation without a start, so the state stays
  // as it is and the local check below begins from the same quarter turn.
  m_Action.GetTargetRotation().Rotate(y, out);
  ExpectNear(out, CZVector3(-1, 0, 0), 1e-5f, "relative");
  // Local: the pose first about the object's own x, then the current: +y -> +z -> +z.
  m_Action.SetParamBool(kZParamPoseLocal, true);
  m_Action.GetTargetRotation().Rotate(y, out);
  ExpectNear(out, CZVector3(0, 0, 1), 1e-5f, "local");
}

// Covers what the setters refuse, round or change on the side. The checks build on each other, so
// their order matters: the transition time, for one, is accepted only after a driver is bound.
TEST_F(CZPoseSwitchActionTest, ParameterRules) {
  m_Action.Bind(&m_State, nullptr);
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 1.26f);
  // There is no driver to carry out a transition, so the time stays 0.
  EXPECT_EQ(m_Action.GetParamFloat(kZParamPoseTransition, 0), 0.0f);
  m_Action.Bind(&m_State, &m_Driver);
  // Bind turns the driver off, so it cannot write to the state until a transition starts.
  EXPECT_FALSE(m_Driver.IsEnabled());
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 1.26f);
  // Times are rounded to tenths of a second: 1.26 becomes 1.3.
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamPoseTransition, 0), 1.3f);
  m_Action.SetParamLong(kZParamPoseInterpolation, 0, 2);
  // Kind 2 is not taken from the setter, and the value reads 3. From a stream it is accepted, as
  // the stored-kinds test shows.
  EXPECT_EQ(m_Action.GetParamLong(kZParamPoseInterpolation, 0), 3);
  // Local sets relative and makes it read-only; clearing local keeps relative.
  m_Action.SetParamBool(kZParamPoseLocal, true);
  EXPECT_TRUE(m_Action.GetParamBool(kZParamPoseRelative));
  EXPECT_FALSE(m_Action.IsParamWritable(kZParamPoseRelative));
  m_Action.SetParamBool(kZParamPoseRelative, false);
  // The write is ignored while local is set, since a local offset is a relative one too.
  EXPECT_TRUE(m_Action.GetParamBool(kZParamPoseRelative));
  m_Action.SetParamBool(kZParamPoseLocal, false);
  EXPECT_TRUE(m_Action.GetParamBool(kZParamPoseRelative));
  EXPECT_TRUE(m_Action.IsParamWritable(kZParamPoseRelative));
  EXPECT_EQ(m_Action.GetParamManipKind(kZParamPosePosition), 1);
  EXPECT_EQ(m_Action.GetParamManipKind(kZParamPoseRotation), 9);
  EXPECT_EQ(m_Action.GetParamManipKind(kZParamPoseScale), 8);
  // A pose that is not made of numbers is refused.
  m_Action.SetParamVct3(kZParamPosePosition, 0, CZVector3(std::nanf(""), 0, 0));
  CZVector3 v;
  m_Action.GetParamVct3(kZParamPosePosition, 0, v);
  // One component that is not a number refuses the whole vector, so y and z are not taken either.
  ExpectNear(v, CZVector3(10, 0, 0), 0.0f, "kept pose");
  // A driver whose map has three keys is dropped.
  auto* pKey = static_cast<CZAnimKey_Vct3*>(m_Map.CreateKey());
  pKey->m_fTime = 2.0f;
  m_Map.AppendKey(pKey);
  m_Action.Bind(&m_State, &m_Driver);
  EXPECT_EQ(m_Action.GetDriver(), nullptr);
}

// The target is (1, 2, 3) + (10, 0, 0) = (11, 2, 3) over 2 seconds. Kind 1 moves evenly, so at
// time 1 the state is halfway at (6, 2, 3).
TEST_F(CZPoseSwitchActionTest, ATransitionReachesTheTargetPoseAtItsEnd) {
  m_Action.Bind(&m_State, &m_Driver);
  m_Action.SetSwitchedParam(kZParamKSPosition);
  m_Action.SetParamBool(kZParamPoseRelative, true);
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 2.0f);
  m_Action.SetParamLong(kZParamPoseInterpolation, 0, 1);
  // The clock is set before the start so that the transition runs from 0 to 2.
  m_Universe.m_Clock.SetTime(0.0f);
  m_Action.Start(0.0f);
  EXPECT_TRUE(m_Action.IsRunning());
  EXPECT_TRUE(m_Driver.IsEnabled());
  // The action listens for universe events while the transition runs, as this is how it learns of
  // the end. It must be off the list afterwards.
  EXPECT_TRUE(m_Universe.HasHandler(&m_Action));
  At(1.0f);
  ExpectNear(m_State.GetPosition(), CZVector3(6, 2, 3), 1e-4f, "halfway");
  // The tick falls after the end at 2, so the driver writes the end pose and the event delivered
  // in the same tick lets the action finish and turn the driver off.
  At(2.5f);
  ExpectNear(m_State.GetPosition(), CZVector3(11, 2, 3), 1e-5f, "end");
  EXPECT_FALSE(m_Action.IsRunning());
  EXPECT_FALSE(m_Driver.IsEnabled());
  EXPECT_FALSE(m_Universe.HasHandler(&m_Action));
  // A stop after the end keeps the pose; the preview's restore goes back.
  m_Action.Stop();
  ExpectNear(m_State.GetPosition(), CZVector3(11, 2, 3), 1e-5f, "kept");
  // The saved pose outlives the end of the transition and the stop, so going back is still
  // possible, and it is exact.
  m_Action.RestoreSavedState();
  ExpectNear(m_State.GetPosition(), CZVector3(1, 2, 3), 0.0f, "restored");
}

// Stopping must go by what is running and not by the current transition time. If it went by the
// time, a value of 0 set in between would look like an immediate switch and leave the driver
// enabled, writing over the state on later ticks.
TEST_F(CZPoseSwitchActionTest, ATransitionTimeClearedWhileRunningStillStopsTheDriver) {
  m_Action.Bind(&m_State, &m_Driver);
  m_Action.SetSwitchedParam(kZParamKSPosition);
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 2.0f);
  m_Action.SetParamLong(kZParamPoseInterpolation, 0, 1);
  m_Universe.m_Clock.SetTime(0.0f);
  m_Action.Start(0.0f);
  At(1.0f);
  // The target is absolute here, so halfway between (1, 2, 3) and (10, 0, 0) is (5.5, 1, 1.5).
  ExpectNear(m_State.GetPosition(), CZVector3(5.5f, 1, 1.5f), 1e-4f, "halfway");
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 0.0f);
  m_Action.Stop();
  EXPECT_FALSE(m_Action.IsRunning());
  EXPECT_FALSE(m_Driver.IsEnabled());
  EXPECT_FALSE(m_Universe.HasHandler(&m_Action));
  // Frozen, and nothing writes over the restore.
  ExpectNear(m_State.GetPosition(), CZVector3(5.5f, 1, 1.5f), 1e-4f, "frozen");
  m_Action.RestoreSavedState();
  // These ticks lie before and after the planned end at 2. A driver still enabled would move the
  // state away from the restored pose.
  At(1.5f);
  At(3.0f);
  ExpectNear(m_State.GetPosition(), CZVector3(1, 2, 3), 0.0f, "restored");
}

// Adds stream addresses to the pose fixture, so that the references to the state and the driver
// can be written and found again. Write and Read have to be called with the same build and mode,
// as these decide what the record holds.
class CZPoseSwitchStreamTest : public CZPoseSwitchActionTest {
 protected:
  void SetUp() override {
    CZPoseSwitchActionTest::SetUp();
    m_State.SetStreamAddress(0x00050001);
    m_Driver.SetStreamAddress(0x00050002);
    m_Universe.MapAddress(0x00050001, &m_State);
    m_Universe.MapAddress(0x00050002, &m_Driver);
  }
  std::vector<uint8_t> Write(CZAction& action, int16_t nBuild, int32_t nMode) {
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 5, 0, nBuild);
    out.SetStreamMode(nMode);
    // The data comes first and the references second, in one stream. Read takes them in the same
    // order.
    EXPECT_GE(action.WriteData(out), 0);
    EXPECT_GE(action.WriteReferences(out), 0);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
  }
  int Read(CZAction& action, const std::vector<uint8_t>& bytes, int16_t nBuild, int32_t nMode) {
    CZWorldStreamReader reader(bytes, 5, 0, nBuild);
    reader.Stream().SetStreamMode(nMode);
    // The manager has to be set first, because the references are looked up through it.
    action.SetUniverseMgr(&m_Universe);
    int nResult = action.ReadData(reader.Stream());
    // The references follow the data, so they are read only if the data was read without an error.
    // The bytes left over let a test see whether the whole record was used.
    if (nResult >= 0) nResult = action.ReadReferences(reader.Stream());
    m_nLeft = reader.Stream().GetBytesLeft();
    return nResult;
  }
  int64_t m_nLeft = 0;
};

// Mode 1 stores the saved pose with the action and mode 2 leaves it out, which is why the record
// of mode 1 must be the larger one.
TEST_F(CZPoseSwitchStreamTest, ModeOneCarriesTheSavedPoseAndEveryCutFails) {
  m_Action.Bind(&m_State, &m_Driver);
  m_Action.SetSwitchedParam(kZParamAll);
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 0.4f);
  m_Action.SetParamBool(kZParamPoseLocal, true);
  m_Action.Start(0.0f);
  m_Action.Stop();  // frozen at the start: saved stays set
  ASSERT_TRUE(m_Action.HasSavedPose());
  std::vector<uint8_t> withState = Write(m_Action, 94, 1);
  std::vector<uint8_t> plain = Write(m_Action, 94, 2);
  EXPECT_GT(withState.size(), plain.size() + 25);  // flag, two vectors and a rotation
  CZPoseSwitchAction copy;
  ASSERT_GE(Read(copy, withState, 94, 1), 0);
  EXPECT_EQ(m_nLeft, 0);
  EXPECT_EQ(copy.GetState(), &m_State);
  EXPECT_EQ(copy.GetDriver(), &m_Driver);
  EXPECT_EQ(copy.GetSwitchedParam(), kZParamAll);
  EXPECT_TRUE(copy.GetParamBool(kZParamPoseLocal));
  EXPECT_TRUE(copy.GetParamBool(kZParamPoseRelative));
  EXPECT_FLOAT_EQ(copy.GetParamFloat(kZParamPoseTransition, 0), 0.4f);
  ASSERT_TRUE(copy.HasSavedPose());
  // The state is moved away first, so coming back to (1, 2, 3) proves that the pose came from the
  // stream.
  m_State.SetPosition(CZVector3(9, 9, 9));
  copy.RestoreSavedState();
  ExpectNear(m_State.GetPosition(), CZVector3(1, 2, 3), 0.0f, "restored from stream");
  copy.Reset();
  // Runs over each length below the full one, from an empty stream to one missing its last byte.
  // None may pass as a complete record.
  for (size_t n = 0; n < withState.size(); ++n) {
    CZPoseSwitchAction cut;
    EXPECT_LT(
        Read(cut, std::vector<uint8_t>(withState.begin(), withState.begin() + static_cast<std::ptrdiff_t>(n)),
             94, 1),
        0)
        << n;
    // A failed read may already have bound something, so even these actions are reset before they
    // go away.
    cut.Reset();
  }
}

// Interpolation kinds 2 and 4 reach the action only from a stream; the
// driver's own setter decides: the orientation driver keeps the kind it has,
// the position driver takes them.
TEST_F(CZPoseSwitchStreamTest, StoredInterpolationKindsGoThroughTheDriversRule) {
  m_Action.Bind(&m_State, &m_Driver);
  m_Action.SetSwitchedParam(kZParamKSPosition);
  m_Action.SetParamFloat(kZParamPoseTransition, 0, 1.0f);
  m_Action.SetParamLong(kZParamPoseInterpolation, 0, 1);
  std::vector<uint8_t> bytes = Write(m_Action, 94, 2);
  // Finds the place of the kind byte by measuring instead of by a fixed number: the base part that
  // all switch actions write has the length of a camera switch's data, and 4 + 12 + 4 = 20 bytes
  // more lead to the kind.
  CZOMemoryStream probe;
  ZPrepareStreamFile(probe, 5, 0, 94);
  CZCameraSwitchAction base;
  base.WriteData(probe);
  const size_t nKindAt = static_cast<size_t>(probe.GetSize()) + 4 + 12 + 4;  // switched, position, time
  // Checks the computed place: the kind was set to 1 above. If the layout changes, the test stops
  // here instead of patching some other byte.
  ASSERT_EQ(bytes[nKindAt], 1);
  CZKeyedAnimMap_Ori oriMap;
  for (float t : {0.0f, 1.0f}) {
    auto* pKey = static_cast<CZAnimKey_Ori*>(oriMap.CreateKey());
    pKey->m_fTime = t;
    oriMap.AppendKey(pKey);
  }
  CZKSOriAnimDriver oriDriver;
  oriDriver.SetUniverseMgr(&m_Universe);
  oriDriver.Bind(&oriMap, &m_Mixer);
  oriDriver.SetTimeSource(&m_Universe.m_Clock, kZParamClockTime);
  // Kind 3 is set first, so that the checks below can see that the driver kept it.
  oriDriver.SetParamLong(kZParamDriverInterpKind, 0, 3);
  for (uint8_t nKind : {2, 4}) {
    bytes[nKindAt] = nKind;
    CZPoseSwitchAction copy;
    ASSERT_GE(Read(copy, bytes, 94, 2), 0);
    // The action itself stores the kind as it was read. It is the driver that accepts or refuses
    // it at the start.
    EXPECT_EQ(copy.GetParamLong(kZParamPoseInterpolation, 0), nKind);
    copy.Start(0.0f);
    EXPECT_EQ(m_Driver.GetInterpKind(), nKind);
    // The action is stopped before it is bound to the other driver, so no transition is running
    // when the driver changes.
    copy.Stop();
    copy.Bind(&m_State, &oriDriver);
    copy.Start(0.0f);
    EXPECT_EQ(oriDriver.GetInterpKind(), 3) << int(nKind);
    copy.Stop();
    copy.Reset();
  }
  // Past the count: read as the default, the record read on.
  for (uint8_t nKind : {5, 255}) {
    // 5 is the first value past the known kinds and 255 the largest that a byte can hold. Neither
    // makes the read fail.
    bytes[nKindAt] = nKind;
    CZPoseSwitchAction odd;
    ASSERT_GE(Read(odd, bytes, 94, 2), 0) << int(nKind);
    EXPECT_EQ(odd.GetParamLong(kZParamPoseInterpolation, 0), 3) << int(nKind);
    odd.Reset();
  }
  oriDriver.Reset();
}

// A group constraint on the state: every write of a pose, a value or a toggle
// has it recapture its offsets.
class CZCountingGroupCns : public IZGroupConstraint {
 public:
  int32_t GetClassID() const override { return kZClassGroupCns; }
  // Answers to the group and the constraint class ids, so that the search for a state's group
  // constraint can recognise it by kind.
  bool IsKindOf(int32_t n) const override {
    return n == kZClassGroupCns || n == kZClassConstraint || IZGroupConstraint::IsKindOf(n);
  }
  void* GetSelf() override { return this; }
  int Evaluate() override { return kZOk; }
  CZKinematicStateBase* GetConstrainedKS() override { return nullptr; }
  int GetAllowedTranslation(CZTypedValue&) override { return kZLimitNone; }
  int GetAllowedRotation(CZTypedValue&) override { return kZLimitNone; }
  // Counted apart from the captured offsets, so the test can show that an edit goes through the
  // capture calls and never through this one.
  void Recapture() override { ++m_nRecaptures; }
  void ResumeAfterManipulation() override {}
  bool IsGenerated() const override { return false; }
  void SetGenerated(bool) override {}
  void SetPositionOffset(const CZVector3&) override {}
  void SetRotationOffset(const CZOri&) override {}
  void SetScaleOffset(const CZVector3&) override {}
  void CaptureOffsets(int32_t nParamID) override { m_Edited.push_back(nParamID); }
  void CaptureAllOffsets() override { m_Edited.push_back(kZParamAll); }
  int m_nRecaptures = 0;
  std::vector<int32_t> m_Edited;  // the ids captured; -2 for all offsets
};

// Three kinds of action write to a state that a group constraint holds. After each write, by a
// start or by a stop, the constraint must take over the new offsets; otherwise its next evaluation
// could put the old place back.
TEST_F(CZPoseSwitchActionTest, WritesToAGroupMemberRecaptureItsOffsets) {
  CZPoseMixer groupMixer;
  groupMixer.SetUniverseMgr(&m_Universe);
  groupMixer.Init(&m_State, 1000);
  CZCountingGroupCns cns;
  // The constraint reaches the state through the mixer bound to it, and FindGroupCns must find it
  // there, because that is where the edits look for it.
  groupMixer.AddWriterProcessor(&cns);
  ASSERT_EQ(CZFullKS::FindGroupCns(&m_State), &cns);
  m_Action.Bind(&m_State, nullptr);
  m_Action.SetSwitchedParam(kZParamKSPosition);
  m_Action.Start(0.0f);
  m_Action.Stop();
  // One entry comes from the start and one from the restore at the stop. Both name all offsets
  // although just the position is switched, because the pose action writes the whole pose.
  EXPECT_EQ(cns.m_Edited, std::vector<int32_t>({kZParamAll, kZParamAll}));
  CZSetParamValAction set;
  set.SetUniverseMgr(&m_Universe);
  set.SetTarget(&m_State, kZParamKSPositionX, 0);
  CZTypedValue v;
  v.SetType(kZValueFloat);
  v.SetFloat(4.0f);
  set.SetCustomParamValue(kZParamSetValValue, v);
  set.Start(0.0f);
  EXPECT_FLOAT_EQ(m_State.GetPosition()[0], 4.0f);
  set.Stop();
  // A single value is captured under its own id: once when 4 is written and once when the stop
  // writes the old value back.
  EXPECT_EQ(cns.m_Edited,
            std::vector<int32_t>({kZParamAll, kZParamAll, kZParamKSPositionX, kZParamKSPositionX}));
  CZToggleParamAction toggle;
  toggle.SetUniverseMgr(&m_Universe);
  toggle.SetTarget(&m_State, kZParamKSPositionX, 0);
  toggle.SetCustomParamValue(kZParamToggleOnValue, v);
  // On and off hold the same value, so the two captures counted below follow from the writes and
  // not from a change: 2 + 2 + 2 = 6.
  toggle.SetCustomParamValue(kZParamToggleOffValue, v);
  toggle.Start(0.0f);
  toggle.Stop();
  EXPECT_EQ(cns.m_Edited.size(), 6u);
  EXPECT_EQ(cns.m_Edited.back(), kZParamKSPositionX);
  // The pose constraints' own re-capture is not what keeps a group member's edit.
  EXPECT_EQ(cns.m_nRecaptures, 0);
  // The constraint is declared after the mixer and so is destroyed before it. It has to be taken
  // out first, or the mixer would be left with a dangling pointer.
  groupMixer.RemoveWriterProcessor(&cns);
  toggle.Reset();
  set.Reset();
  groupMixer.Reset();
}

// Camera switch.

TEST(CZCameraSwitchActionTest, SwitchesThePrimaryCameraAndRestoresIt) {
  CZSwitchUniverse universe;
  CZCamera first, second;
  first.SetUniverseMgr(&universe);
  second.SetUniverseMgr(&universe);
  // Written directly to the member, so it does not count as a camera set.
  universe.m_pPrimary = &first;
  CZCameraSwitchAction action;
  action.SetUniverseMgr(&universe);
  action.SetCamera(&second);
  EXPECT_EQ(action.GetTarget(0), &second);
  action.Start(0.0f);
  EXPECT_EQ(universe.m_pPrimary, &second);
  EXPECT_EQ(action.GetSavedCamera(), &first);
  action.Stop();
  EXPECT_EQ(universe.m_pPrimary, &first);
  EXPECT_EQ(action.GetSavedCamera(), nullptr);
  // To the camera already shown: the record is set, the camera is not set again.
  universe.m_pPrimary = &second;
  universe.m_nCameraSets = 0;
  action.Start(0.0f);
  EXPECT_EQ(universe.m_nCameraSets, 0);
  EXPECT_EQ(action.GetSavedCamera(), &second);
  action.Stop();
  // The stop sets the saved camera without comparing it with the one shown, so here the count goes
  // up although the picture stays the same.
  EXPECT_EQ(universe.m_nCameraSets, 1);
  EXPECT_EQ(universe.m_pPrimary, &second);
  EXPECT_EQ(action.GetSavedCamera(), nullptr);
  action.Stop();
  EXPECT_EQ(universe.m_nCameraSets, 1);
  action.Reset();
  first.Reset();
  second.Reset();
}

// The action is written while switched, so its record holds the new and the saved camera. A copy
// that was never started must be able to undo the switch from that alone.
TEST(CZCameraSwitchActionTest, AWorldWrittenWhileSwitchedRestoresFromTheStream) {
  CZSwitchUniverse universe;
  CZCamera first, second;
  first.SetUniverseMgr(&universe);
  second.SetUniverseMgr(&universe);
  first.SetStreamAddress(0x00060001);
  second.SetStreamAddress(0x00060002);
  universe.MapAddress(0x00060001, &first);
  universe.MapAddress(0x00060002, &second);
  universe.m_pPrimary = &first;
  CZCameraSwitchAction action;
  action.SetUniverseMgr(&universe);
  action.SetCamera(&second);
  action.Start(0.0f);
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  // Mode 1 is the one that carries the saved camera; the reader has to use the same mode to expect
  // it.
  out.SetStreamMode(1);
  ASSERT_GE(action.WriteData(out), 0);
  ASSERT_GE(action.WriteReferences(out), 0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZCameraSwitchAction copy;
  copy.SetUniverseMgr(&universe);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  reader.Stream().SetStreamMode(1);
  ASSERT_GE(copy.ReadData(reader.Stream()), 0);
  ASSERT_GE(copy.ReadReferences(reader.Stream()), 0);
  EXPECT_EQ(reader.Stream().GetBytesLeft(), 0);
  EXPECT_EQ(copy.GetCamera(), &second);
  EXPECT_EQ(copy.GetSavedCamera(), &first);
  copy.Stop();
  EXPECT_EQ(universe.m_pPrimary, &first);
  // A reference of another class fails the read.
  universe.MapAddress(0x00060002, &action);
  CZCameraSwitchAction wrong;
  wrong.SetUniverseMgr(&universe);
  CZWorldStreamReader again(bytes, 5, 0, 94);
  again.Stream().SetStreamMode(1);
  // The data part holds no references, so it still reads well; the wrong class is noticed when the
  // references are resolved, and no camera is set.
  ASSERT_GE(wrong.ReadData(again.Stream()), 0);
  EXPECT_LT(wrong.ReadReferences(again.Stream()), 0);
  EXPECT_EQ(wrong.GetCamera(), nullptr);
  wrong.Reset();
  copy.Reset();
  action.Reset();
  first.Reset();
  second.Reset();
}

// Geometry and material switches.

class CZPlainGeometry : public CZGeometry {
  ZDECLARE_CLASS_ID(9931, CZGeometry)

 public:
  void Draw(IZGraphPort3D*, const SZDisplayOptions&) override {}
};

class CZPlainMaterial : public CZProperty {
  ZDECLARE_CLASS_ID(50, CZProperty)
};

// While switched, the action holds the old geometry and the shape no longer does. The test follows
// that saved pointer through a restore, a stop with nothing saved, a start while already switched
// and the loss of the geometry.
TEST(CZGeomSwitchActionTest, SwitchesAndRestoresOnceAndSurvivesTheLossOfTheOldGeometry) {
  CZSwitchUniverse universe;
  CZShape shape;
  CZPlainGeometry before, after;
  shape.SetGeometry(&before);
  CZGeomSwitchAction action;
  action.SetUniverseMgr(&universe);
  action.Bind(&shape, &after);
  EXPECT_EQ(action.GetTarget(0), &shape);
  EXPECT_EQ(action.GetData(0), &after);
  action.Start(0.0f);
  EXPECT_EQ(shape.GetGeometry(), &after);
  // The shape has given up the old geometry, so from here to the stop the action is what remembers
  // it.
  EXPECT_EQ(before.FindOwner(&shape), -1);
  EXPECT_EQ(action.GetSavedGeometry(), &before);
  action.Stop();
  EXPECT_EQ(shape.GetGeometry(), &before);
  EXPECT_EQ(action.GetSavedGeometry(), nullptr);
  // A second stop does nothing.
  shape.SetGeometry(&after);
  action.Stop();
  EXPECT_EQ(shape.GetGeometry(), &after);
  // A start while switched saves the replacement itself.
  action.Start(0.0f);
  // What is saved is whatever the shape has at the start, even if it is the replacement. The stop
  // then sets the same geometry again.
  EXPECT_EQ(action.GetSavedGeometry(), &after);
  action.Stop();
  // The saved geometry goes away while switched: the stop leaves the replacement.
  auto* pGone = new CZPlainGeometry();
  shape.SetGeometry(pGone);
  action.Start(0.0f);
  EXPECT_EQ(action.GetSavedGeometry(), pGone);
  // The reset tells those who refer to the geometry that it goes away, so the action clears its
  // pointer before the memory is freed.
  pGone->Reset();
  delete pGone;
  EXPECT_EQ(action.GetSavedGeometry(), nullptr);
  action.Stop();
  // With nothing saved the stop has nothing to restore and leaves the shape with a geometry that
  // still exists.
  EXPECT_EQ(shape.GetGeometry(), &after);
  action.Reset();
  shape.Reset();
}

// A shape may have no material at all, and the stop has to bring back that state too, not just a
// material.
TEST(CZMaterialSwitchActionTest, ShapesWithAndWithoutMaterialGetTheirsBack) {
  CZSwitchUniverse universe;
  CZShape shape;
  CZPlainMaterial old, replacement;
  CZMaterialSwitchAction action;
  action.SetUniverseMgr(&universe);
  action.Bind(&shape, &replacement);
  // Without a material: the stop takes the switched-in one away again.
  action.Start(0.0f);
  EXPECT_EQ(shape.GetMaterial(), &replacement);
  // A null saved material could also mean that nothing was saved, so a flag of its own records
  // that the shape had none.
  EXPECT_TRUE(action.HadNoMaterial());
  action.Stop();
  EXPECT_EQ(shape.GetMaterial(), nullptr);
  EXPECT_EQ(replacement.FindOwner(&shape), -1);
  EXPECT_FALSE(action.HadNoMaterial());
  // With one: the shape leaves it while switched and gets it back.
  shape.SetMaterial(&old, false);
  action.Start(0.0f);
  EXPECT_EQ(shape.GetMaterial(), &replacement);
  // The shape is no longer an owner of the old material while switched. After the stop it must be
  // one again, not merely point to it.
  EXPECT_EQ(old.FindOwner(&shape), -1);
  EXPECT_EQ(action.GetSavedMaterial(), &old);
  action.Stop();
  EXPECT_EQ(shape.GetMaterial(), &old);
  EXPECT_GE(old.FindOwner(&shape), 0);
  action.Reset();
  shape.Reset();
}

TEST(CZMaterialSwitchActionTest, AWorldWrittenWhileSwitchedRestoresFromTheStream) {
  CZSwitchUniverse universe;
  CZShape shape;
  CZPlainMaterial old, replacement;
  shape.SetStreamAddress(0x00070001);
  old.SetStreamAddress(0x00070002);
  replacement.SetStreamAddress(0x00070003);
  universe.MapAddress(0x00070001, &shape);
  universe.MapAddress(0x00070002, &old);
  universe.MapAddress(0x00070003, &replacement);
  shape.SetMaterial(&old, false);
  CZMaterialSwitchAction action;
  action.SetUniverseMgr(&universe);
  action.Bind(&shape, &replacement);
  action.Start(0.0f);
  // The action stays switched through both rounds, so both write the same state. Mode 1 carries
  // the saved material and mode 2 leaves it out.
  for (int32_t nMode : {1, 2}) {
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 5, 0, 94);
    out.SetStreamMode(nMode);
    ASSERT_GE(action.WriteData(out), 0);
    ASSERT_GE(action.WriteReferences(out), 0);
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
    CZMaterialSwitchAction copy;
    copy.SetUniverseMgr(&universe);
    CZWorldStreamReader reader(bytes, 5, 0, 94);
    reader.Stream().SetStreamMode(nMode);
    ASSERT_GE(copy.ReadData(reader.Stream()), 0);
    ASSERT_GE(copy.ReadReferences(reader.Stream()), 0);
    EXPECT_EQ(reader.Stream().GetBytesLeft(), 0);
    EXPECT_EQ(copy.GetShape(), &shape);
    EXPECT_EQ(copy.GetMaterial(), &replacement);
    EXPECT_EQ(copy.GetSavedMaterial(), nMode == 1 ? &old : nullptr) << nMode;
    if (nMode == 1) {
      // The copy never started, so the old material it puts back can only come from the stream. In
      // mode 2 nothing was saved and there is nothing to undo.
      copy.Stop();
      EXPECT_EQ(shape.GetMaterial(), &old);
    }
    // Every cut of the stream fails.
    for (size_t n = 0; n < bytes.size(); ++n) {
      CZMaterialSwitchAction cut;
      cut.SetUniverseMgr(&universe);
      CZWorldStreamReader part(
          std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), 5, 0, 94);
      part.Stream().SetStreamMode(nMode);
      int nResult = cut.ReadData(part.Stream());
      // A cut can fall in the data or in the references. The first error is kept, and the
      // references are tried only when the data was complete.
      if (nResult >= 0) nResult = cut.ReadReferences(part.Stream());
      EXPECT_LT(nResult, 0) << n;
      cut.Reset();
    }
    copy.Reset();
  }
  action.Reset();
  shape.Reset();
}

}  // namespace
