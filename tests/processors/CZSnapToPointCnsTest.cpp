// The snap-to-point constraint on real states, a mixer and the universe
// clock: the jump and the eased transition, the pivot about the snap point,
// the nearest-point choice under manipulation, the indexed point parameters
// with their marks, and the stream form with hostile counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZSnapToPointCns.h"

namespace {

// Checks a constraint that brings a point of an object onto the nearest of several target points,
// at once or over a set duration. Time stands still unless a test sets the clock with At, so each
// step is a time, a Tick and a look at the state, the choice or the progress. Tick evaluates the
// constraint and then the mixer that writes the state. The parameter test works on the target
// points directly, by index and in local or global space, and the stream tests build the bytes by
// hand to control the announced count.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

CZOri Euler(float x, float y, float z) {
  CZOri r;
  r.SetEuler(x, y, z);
  return r;
}

class CZSnapToPointCnsTest : public ::testing::Test {
 protected:
  // The clock is attached before the constraint receives the manager, and the mixer is initialised
  // before the constraint that writes to it.
  void SetUp() override {
    m_Mgr.m_pClock = &m_Clock;
    m_Cns.SetUniverseMgr(&m_Mgr);
    m_Mixer.Init(&m_State, 2000);
    m_Cns.Init(&m_State, &m_Mixer);
  }
  // The constraint lets go of the mixer before the mixer itself is reset.
  void TearDown() override {
    m_Cns.Reset();
    m_Mixer.Reset();
  }
  // The constraint's result is returned, as it tells whether a pose was written; kZNothingToDo
  // means the state stays as it was.
  int Tick() {
    const int nResult = m_Cns.Evaluate();
    m_Mixer.Evaluate();
    return nResult;
  }
  // Sets the time only; nothing is evaluated until the next Tick.
  void At(float fTime) { m_Clock.SetTime(fTime); }
  // The snap point is stored in the object's own space, so its global place changes with the
  // state's position and rotation.
  CZVector3 GlobalSnapPoint() {
    CZVector3 q;
    m_Cns.GetParamVct3(kZParamSnapPoint, kZSpaceGlobal, q);
    return q;
  }

  CZFakeUniverseMgr m_Mgr;
  CZClock m_Clock;
  CZFullKS m_State, m_TargetA, m_TargetB;
  CZPoseMixer m_Mixer;
  CZSnapToPointCns m_Cns;
};

}  // namespace

TEST_F(CZSnapToPointCnsTest, DurationZeroJumpsOntoThePointAndItsOrientation) {
  // Moves the end of the clock far beyond the times used in the test.
  m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
  m_TargetA.SetPosition(CZVector3(5, 1, 0));
  m_TargetA.SetRotation(Euler(0, 0, 0.5f));
  m_Cns.AddTargetPoint(&m_TargetA, CZVector3(1, 0, 0), Euler(0.3f, 0, 0));
  // Without a duration there is no transition, so a single evaluation must bring the object all
  // the way.
  m_Cns.SetParamFloat(kZParamSnapDuration, 0, 0.0f);
  m_Cns.SetParamVct3(kZParamSnapPoint, kZSpaceLocal, CZVector3(0, 2, 0));
  m_State.SetRotation(Euler(0, 0.4f, 0));
  EXPECT_EQ(Tick(), kZOk);
  // The snap point sits on the point's global origin, the object takes its global rotation.
  CZVector3 origin;
  m_Cns.GetParamVct3At(kZParamSnapTargetOrigin, 0, kZSpaceGlobal, origin);
  // The point's offset (1, 0, 0) is turned by 0.5 with its state and added to (5, 1, 0), giving
  // about (5.878, 1.479, 0).
  ExpectNear(origin, CZVector3(5 + std::cos(0.5f), 1 + std::sin(0.5f), 0));
  ExpectNear(GlobalSnapPoint(), origin);
  CZOri expected, now;
  // The target state's rotation comes first and the point's own rotation second; the object's
  // earlier turn of 0.4 does not survive.
  expected.SetProduct(Euler(0, 0, 0.5f), Euler(0.3f, 0, 0));
  m_State.GetRotation(now);
  EXPECT_TRUE(now.IsNearlyEqual(expected, 1e-4f));
  // On its point it writes nothing more.
  const int32_t nCounter = m_State.GetChangeCounter();
  EXPECT_EQ(Tick(), kZNothingToDo);
  EXPECT_EQ(m_State.GetChangeCounter(), nCounter);
}

TEST_F(CZSnapToPointCnsTest, HalfTheGapAfterAQuarterSecondWithTheSnapPointOnItsLine) {
  m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
  m_TargetA.SetPosition(CZVector3(4, 0, 0));
  m_Cns.AddTargetPoint(&m_TargetA, CZVector3(), Euler(0, 0, 1.2f));
  m_Cns.SetParamVct3(kZParamSnapPoint, kZSpaceLocal, CZVector3(0, 1, 0));
  EXPECT_FLOAT_EQ(m_Cns.GetDuration(), 0.5f);
  EXPECT_TRUE(m_Cns.IsTimeDependent());
  At(1.0f);
  // Activation at 1.0 prepares a new choice, which the next evaluation makes; the transition
  // counts from there.
  m_Cns.OnActivate();
  // Taken before the first evaluation, this is (0, 1, 0): the state is still at the origin and the
  // snap point is one unit above it.
  const CZVector3 q0 = GlobalSnapPoint();
  const CZVector3 target(4, 0, 0);
  // The first evaluation chooses the point; no time has passed yet.
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(GlobalSnapPoint(), q0);
  At(1.25f);
  EXPECT_EQ(Tick(), kZOk);
  // 0.25 of 0.5 seconds gives 0.5. The snap point is then at (2, 0.5, 0), while the object's
  // origin follows a different path because the object turns about the snap point.
  EXPECT_NEAR(m_Cns.GetProgress(), 0.5f, 1e-5f);
  // The snap point, not the origin, travels the straight line: half the gap.
  ExpectNear(GlobalSnapPoint(), q0 + (target - q0) * 0.5f);
  // A full second has passed, twice the duration, so the transition must stop at its end and not
  // overshoot the target.
  At(2.0f);
  EXPECT_EQ(Tick(), kZOk);
  ExpectNear(GlobalSnapPoint(), target);
  CZOri now;
  m_State.GetRotation(now);
  EXPECT_TRUE(now.IsNearlyEqual(Euler(0, 0, 1.2f), 1e-4f));
}

TEST_F(CZSnapToPointCnsTest, TheNearestPointWinsTheFirstOnATieAndManipulationSwitches) {
  m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
  m_TargetA.SetPosition(CZVector3(-3, 0, 0));
  m_TargetB.SetPosition(CZVector3(3, 0, 0));
  m_Cns.AddTargetPoint(&m_TargetA, CZVector3(), CZOri());
  m_Cns.AddTargetPoint(&m_TargetB, CZVector3(), CZOri());
  EXPECT_EQ(m_Cns.GetNbInputs(), 4);
  EXPECT_EQ(m_Cns.GetInputPriority(1), 1999);
  EXPECT_EQ(m_Cns.GetInputPriority(3), 1000000);
  // Equal distances: the first.
  m_Cns.OnActivate();
  Tick();
  // Both points are 3 away from the origin, so a later point has to be strictly nearer to replace
  // an earlier one.
  EXPECT_EQ(m_Cns.GetChoice(), 0);
  // Kept while not manipulated, even nearer the other.
  m_State.SetPosition(CZVector3(2, 0, 0));
  At(0.1f);
  Tick();
  EXPECT_EQ(m_Cns.GetChoice(), 0);
  // Under manipulation the nearest is chosen every frame and the transition restarts.
  m_Cns.OnManipulatorStart();
  // The tick at 0.1 moved the state along its transition, so the dragged position is set again.
  m_State.SetPosition(CZVector3(2, 0, 0));
  At(0.2f);
  Tick();
  EXPECT_EQ(m_Cns.GetChoice(), 1);
  // The change of choice at 0.2 restarts the transition from the present pose, so the object does
  // not jump in that frame.
  EXPECT_FLOAT_EQ(m_Cns.GetProgress(), 0.0f);
  ExpectNear(m_State.GetPosition(), CZVector3(2, 0, 0));
  // 0.25 seconds after the restart, half the gap from 2 to 3 is closed. The point is chosen again
  // here, but as it is the same one, the transition goes on and does not restart.
  At(0.45f);
  Tick();
  ExpectNear(m_State.GetPosition(), CZVector3(2.5f, 0, 0));
  m_Cns.OnManipulatorEnd();
  // The first point is now just 0.1 away, but once manipulation has ended the choice is kept.
  m_State.SetPosition(CZVector3(-2.9f, 0, 0));
  At(0.5f);
  Tick();
  EXPECT_EQ(m_Cns.GetChoice(), 1);
}

TEST_F(CZSnapToPointCnsTest, WithoutPointsNothingIsWritten) {
  const int32_t nCounter = m_State.GetChangeCounter();
  EXPECT_EQ(Tick(), kZNothingToDo);
  EXPECT_EQ(m_State.GetChangeCounter(), nCounter);
  // With no target there is nothing to capture either, and the call returns 0.
  EXPECT_EQ(m_Cns.CaptureCurrentState(1, kZParamAll), 0);
}

TEST_F(CZSnapToPointCnsTest, IndexedPointParametersAndTheirMarks) {
  m_TargetA.SetPosition(CZVector3(1, 0, 0));
  m_TargetB.SetPosition(CZVector3(0, 2, 0));
  m_TargetB.SetRotation(Euler(0, 0, 1.5707963f));
  m_Cns.AddTargetPoint(&m_TargetA, CZVector3(1, 1, 1), CZOri());
  m_Cns.AddTargetPoint(&m_TargetB, CZVector3(1, 0, 0), CZOri());
  EXPECT_EQ(m_Cns.GetParamElemCount(kZParamSnapTargetOrigin), 2);
  EXPECT_EQ(m_Cns.GetParamElemCount(kZParamSnapTargetRotation), 2);
  EXPECT_EQ(m_Cns.GetParamElemCount(kZParamSnapPoint), 1);
  EXPECT_EQ(m_Cns.GetParamType(kZParamSnapTargetRotation), static_cast<uint32_t>(kZValueOri));
  // Space 3 goes through the point's own state; without an index, element 0.
  CZVector3 v;
  // The quarter turn of m_TargetB takes (1, 0, 0) to (0, 1, 0), and its position (0, 2, 0) makes
  // that (0, 3, 0).
  m_Cns.GetParamVct3At(kZParamSnapTargetOrigin, 1, kZSpaceGlobal, v);
  ExpectNear(v, CZVector3(0, 3, 0));
  // Going the other way, the position is taken off first, leaving (-1, 0, 0), and the turn is
  // undone, giving the local (0, 1, 0).
  m_Cns.SetParamVct3At(kZParamSnapTargetOrigin, 1, kZSpaceGlobal, CZVector3(-1, 2, 0));
  m_Cns.GetParamVct3At(kZParamSnapTargetOrigin, 1, kZSpaceLocal, v);
  ExpectNear(v, CZVector3(0, 1, 0));
  // The form without an index reads point 0, which the change to point 1 has left alone.
  m_Cns.GetParamVct3(kZParamSnapTargetOrigin, kZSpaceLocal, v);
  ExpectNear(v, CZVector3(1, 1, 1));
  CZOri r;
  // The global rotation asked for is m_TargetB's own, so nothing remains for the point's local
  // rotation.
  m_Cns.SetParamOriAt(kZParamSnapTargetRotation, 1, kZSpaceGlobal, Euler(0, 0, 1.5707963f));
  m_Cns.GetParamOriAt(kZParamSnapTargetRotation, 1, kZSpaceLocal, r);
  EXPECT_TRUE(r.IsNearlyIdentity(1e-4f));
  // The pivot of a point's rotation is its origin.
  float pivot[3] = {};
  m_Cns.GetParamPivotAt(kZParamSnapTargetRotation, 1, kZSpaceGlobal, pivot);
  // The pivot is the global origin set for this point above, not the position of its state.
  ExpectNear(CZVector3(pivot[0], pivot[1], pivot[2]), CZVector3(-1, 2, 0));
  EXPECT_EQ(m_Cns.GetParamManipKind(kZParamSnapTargetRotation), 9);
  EXPECT_EQ(m_Cns.GetParamManipKind(kZParamSnapPoint), 1);
  EXPECT_FALSE(m_Cns.IsParamManipulable(kZParamSnapPoint));

  // Outside the points: zero and identity, and nothing written.
  for (int32_t nIndex : {-1, 2, 1000000}) {
    // The outputs are filled with other values first, so a getter that returned without writing
    // them would be noticed.
    v.Set(9, 9, 9);
    m_Cns.GetParamVct3At(kZParamSnapTargetOrigin, nIndex, kZSpaceGlobal, v);
    EXPECT_EQ(v, CZVector3()) << nIndex;
    r.SetEuler(1, 1, 1);
    m_Cns.GetParamOriAt(kZParamSnapTargetRotation, nIndex, kZSpaceLocal, r);
    EXPECT_TRUE(r.IsIdentity()) << nIndex;
    CZQuat q;
    m_Cns.GetParamQuatAt(kZParamSnapTargetRotation, nIndex, kZSpaceLocal, q);
    EXPECT_TRUE(q.IsIdentity()) << nIndex;
    m_Cns.SetParamVct3At(kZParamSnapTargetOrigin, nIndex, kZSpaceLocal, CZVector3(7, 7, 7));
    m_Cns.SetParamOriAt(kZParamSnapTargetRotation, nIndex, kZSpaceLocal, Euler(1, 0, 0));
    m_Cns.SetParamChanged(kZParamSnapTargetOrigin, nIndex);
    EXPECT_FALSE(m_Cns.IsParamChanged(kZParamSnapTargetOrigin, nIndex));
  }
  // Neither the ignored calls nor the valid sets before the loop have left a mark; marks come from
  // SetParamChanged.
  EXPECT_FALSE(m_Cns.HasChangedParams());
  // NaN is ignored.
  m_Cns.SetParamVct3At(kZParamSnapTargetOrigin, 0, kZSpaceLocal, CZVector3(std::nanf(""), 0, 0));
  m_Cns.GetParamVct3At(kZParamSnapTargetOrigin, 0, kZSpaceLocal, v);
  ExpectNear(v, CZVector3(1, 1, 1));

  // Marks are kept per point and per parameter.
  m_Cns.SetParamChanged(kZParamSnapTargetRotation, 1);
  EXPECT_TRUE(m_Cns.IsParamChanged(kZParamSnapTargetRotation, 1));
  EXPECT_FALSE(m_Cns.IsParamChanged(kZParamSnapTargetRotation, 0));
  EXPECT_FALSE(m_Cns.IsParamChanged(kZParamSnapTargetOrigin, 1));
  EXPECT_TRUE(m_Cns.HasChangedParams());
  m_Cns.ClearParamChanged(kZParamSnapTargetRotation, 1);
  EXPECT_FALSE(m_Cns.HasChangedParams());

  // Durations at or below 0 store 0, and the clock is told when the constraint stops needing it.
  m_Cns.SetParamFloat(kZParamSnapDuration, 0, -2.0f);
  EXPECT_EQ(m_Cns.GetParamFloat(kZParamSnapDuration, 0), 0.0f);
  // With a duration of 0 the constraint jumps, so it no longer has to be evaluated just because
  // time passes.
  EXPECT_FALSE(m_Cns.IsTimeDependent());
  m_Cns.SetParamFloat(kZParamSnapDuration, 0, std::nanf(""));
  EXPECT_EQ(m_Cns.GetParamFloat(kZParamSnapDuration, 0), 0.0f);
}

namespace {

// The data after the constraint's: duration, snap point, count, then points.
std::vector<uint8_t> SnapData(int32_t nCount, int nPointsWritten, float fDuration = 0.5f) {
  CZSnapToPointCns source;
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  // The qualified call writes the constraint part alone, so the fields after it can be given
  // values that WriteData would not produce.
  source.CZConstraint::WriteData(out);
  out.WriteFloat(fDuration);
  CZVector3(0, 1, 0).Write(out);
  // The count is written as given and need not match the points that follow, which is what the
  // stream test relies on.
  out.WriteInt32(nCount);
  for (int i = 0; i < nPointsWritten; ++i) {
    CZCoordFrame frame;
    // The origin's x is the index and the rotation grows by 0.1 per point, so points that were
    // swapped or misread would show.
    frame.m_Origin.Set(static_cast<float>(i), 0, 0);
    frame.m_Rotation.SetEuler(0, 0, 0.1f * static_cast<float>(i));
    frame.Write(out);
  }
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

int ReadSnap(CZSnapToPointCns& cns, const std::vector<uint8_t>& bytes) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The version is set before reading, because ReadData depends on the form the stream is said to
  // have.
  in.SetVersion(5, 0, 94, 0);
  return cns.ReadData(in);
}

}  // namespace

TEST(CZSnapToPointCnsStreamTest, CountsAreCheckedBeforeAnythingIsAllocated) {
  struct {
    int32_t nCount;
    int nWritten;
    int nResult;
    int nPoints;
  } cases[] = {{2, 2, kZOk, 2},        {0, 0, kZOk, 0},
               {-5, 0, kZOk, 0},       {0x7FFFFFFF, 2, kZReadError, 0},
               {3, 2, kZReadError, 0}, {1000, 0, kZReadError, 0}};
  for (const auto& c : cases) {
    CZSnapToPointCns cns;
    EXPECT_EQ(ReadSnap(cns, SnapData(c.nCount, c.nWritten)), c.nResult) << c.nCount;
    EXPECT_EQ(cns.GetPointCount(), c.nPoints) << c.nCount;
  }
  // What was read round-trips; non-finite floats and every cut are refused.
  CZSnapToPointCns back;
  // The negative duration is stored as 0 on reading, which is why the bytes written back are
  // compared with a stream made with 0.
  const std::vector<uint8_t> bytes = SnapData(2, 2, -1.0f);
  ASSERT_EQ(ReadSnap(back, bytes), kZOk);
  EXPECT_EQ(back.GetDuration(), 0.0f);
  ExpectNear(back.GetSnapPoint(), CZVector3(0, 1, 0));
  CZVector3 v;
  back.GetParamVct3At(kZParamSnapTargetOrigin, 1, kZSpaceLocal, v);
  ExpectNear(v, CZVector3(1, 0, 0));
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(back.WriteData(out), kZOk);
  std::vector<uint8_t> again(out.GetData(), out.GetData() + out.GetSize());
  std::vector<uint8_t> expected = SnapData(2, 2, 0.0f);
  EXPECT_EQ(again, expected);
  // Stops one byte short of the full length, so each stream tried here lacks something and must
  // give a negative result.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    CZSnapToPointCns part;
    EXPECT_LT(ReadSnap(part, cut), 0) << n;
  }
  std::vector<uint8_t> nan = bytes;
  const float fNaN = std::nanf("");
  // Counts back over two points of 25 bytes, the 4-byte count, the 12-byte snap point and the
  // duration itself: 70 bytes from the end.
  const size_t nDurationAt = bytes.size() - 2 * 25 - 4 - 12 - 4;
  std::memcpy(&nan[nDurationAt], &fNaN, 4);
  CZSnapToPointCns refused;
  EXPECT_EQ(ReadSnap(refused, nan), kZReadError);
}
