/*
 * Exercises a rigid body simulator that moves a shape's kinematic state as the clock advances. A
 * test sets the clock and calls Evaluate, and the step length is the clock time minus the time
 * recorded at the previous call. Velocity and acceleration live in the state's motion record,
 * while forces gather in the simulator until a step uses them. Activation has to come before a
 * velocity is set, because it provides the record and fixes the time from which the first step is
 * measured. The other tests cover channel matching, the pose snapshot and the stream form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZRigidBodySimulator.h"
#include "CZShape.h"

namespace {

// A writer of the simulator with one output channel.
class CZForceWriter : public CZProcessor {
 public:
  explicit CZForceWriter(int32_t nParamID) : m_nParamID(nParamID) {}
  int32_t GetClassID() const override { return 9999; }
  void* GetSelf() override { return this; }
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override {
    // For any other index the caller's variables are left as they were.
    if (i != 0) return;
    *ppEntity = m_pTarget;
    *pParamID = m_nParamID;
  }
  int Evaluate() override { return kZOk; }
  CZEntity* m_pTarget = nullptr;
  int32_t m_nParamID;
};

// The simulator is declared last and so destroyed first, before the shape, state and clock it
// refers to. The clock is given to the manager, and the state to the shape, before Init, because
// the simulator finds both through them.
struct CZRigidBodySimulatorTest : public ::testing::Test {
  void SetUp() override {
    mgr.m_pClock = &clock;
    clock.SetParamFloat(kZParamClockEnd, 0, 1000.0f);
    // A stopped clock makes Evaluate do nothing, so it has to run before any test can step.
    clock.SetParamBool(kZParamClockRunning, true);
    shape.SetKinematicState(&state);
    sim.SetUniverseMgr(&mgr);
    sim.Init(&shape);
  }
  void TearDown() override { sim.Reset(); }
  // The clock must already show the start time when this is called. The velocity is written after
  // OnActivate, since the record it goes into may not exist earlier.
  void Activate(const CZVector3& velocity) {
    sim.OnActivate();
    state.GetMotionRecord()->m_Velocity = velocity;
  }
  // The result of Evaluate is dropped; tests that care about it call Evaluate themselves.
  void StepTo(float t) {
    clock.SetTime(t);
    sim.Evaluate();
  }

  CZFakeUniverseMgr mgr;
  CZClock clock;
  CZFullKS state;
  CZShape shape;
  CZRigidBodySimulator sim;
};

std::vector<uint8_t> Bytes(const CZOMemoryStream& out) {
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

TEST_F(CZRigidBodySimulatorTest, ClassGraphBindingAndChannelPairs) {
  for (int32_t id : {117, 60, 5, 4}) EXPECT_TRUE(sim.IsKindOf(id)) << id;
  EXPECT_EQ(sim.GetChunkTag(), 10300);
  EXPECT_EQ(sim.GetPriority(), 8000);
  EXPECT_EQ(sim.GetInputPriority(2), 7999);
  EXPECT_EQ(sim.GetInputPriority(1), 1000000);
  EXPECT_EQ(CZRigidBodySimulator::FindForObject(&shape), &sim);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 1);

  // Matching depends on the order: 40400000 with 40302002 matches, the reverse does not. It does
  // not chain either: 40302002 matches 40302000 and 40302000 matches 40400000, yet 40302002 does
  // not match 40400000.
  struct {
    int32_t a, b;
    bool bMatch;
  } cases[] = {{40302002, 40400000, false}, {40400000, 40302002, true},  {40302001, 40302002, true},
               {40302002, 40302001, true},  {40302002, 40302000, true},  {40302000, 40302002, true},
               {40302000, 40400000, true},  {40400000, 40302000, true},  {40302000, 40302001, false},
               {40302001, 40302000, false}, {40302001, 40400000, false}, {-2, 12345, true},
               {40400000, 40400001, false}};
  for (const auto& c : cases) EXPECT_EQ(sim.ParamIDsMatch(c.a, c.b), c.bMatch) << c.a << " " << c.b;

  // Reset has to undo every registration made in SetUp, including the lookup by shape.
  sim.Reset();
  EXPECT_EQ(state.GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(state.GetReaderProcessors().GetCount(), 0);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 0);
  EXPECT_EQ(CZRigidBodySimulator::FindForObject(&shape), nullptr);
}

// Each step moves by velocity times 0.1 and then leaves 0.9 of the velocity for the next one. The
// moves are thus 0.1, 0.09 and 0.081, from velocities 1, 0.9 and 0.81.
TEST_F(CZRigidBodySimulatorTest, DampedVelocityMovesGeometrically) {
  sim.SetLinearDamping(0.9f);
  // A NaN is ignored and the earlier 0.9 stays in force.
  sim.SetLinearDamping(std::nanf(""));
  clock.SetTime(0.0f);
  Activate(CZVector3(1, 0, 0));
  float fLast = 0.0f;
  const float expected[] = {0.1f, 0.09f, 0.081f};
  for (int i = 0; i < 3; ++i) {
    StepTo(0.1f * (i + 1));
    float x = state.GetPosition()[0];
    EXPECT_NEAR(x - fLast, expected[i], 1e-5f) << i;
    fLast = x;
  }
  EXPECT_FLOAT_EQ(state.GetPosition()[1], 0.0f);
}

// The limit is the largest float, meaning no limit, until a step has put an acceleration into the
// motion record. Setting gravity alone does not lower it.
TEST_F(CZRigidBodySimulatorTest, GravityLimitsTheStepOnceItHasRun) {
  EXPECT_EQ(sim.GetMaxTimeStep(), 3.4028235e38f);  // no record yet
  clock.SetTime(0.0f);
  Activate(CZVector3(0, 0, 0));
  StepTo(0.05f);
  EXPECT_EQ(sim.GetMaxTimeStep(), 3.4028235e38f);  // no force, no gravity
  sim.SetGravity(CZVector3(0, -9.81f, 0));
  // One NaN component makes the whole vector refused, so the -9.81 set before it remains.
  sim.SetGravity(CZVector3(0, std::nanf(""), 0));
  EXPECT_EQ(sim.GetMaxTimeStep(), 3.4028235e38f);  // acceleration still zero
  // This step is 0.06 - 0.05 = 0.01 long, so gravity gives a velocity of -9.81 * 0.01 = -0.0981.
  StepTo(0.06f);
  EXPECT_FLOAT_EQ(sim.GetMaxTimeStep(), 0.01f);
  EXPECT_NEAR(state.GetMotionRecord()->m_Velocity[1], -0.0981f, 1e-5f);
}

TEST_F(CZRigidBodySimulatorTest, PausesAndStoppedClocksMoveNothing) {
  clock.SetTime(0.0f);
  Activate(CZVector3(1, 0, 0));
  StepTo(1.5f);  // a pause of 1.5 s: only the time is taken
  EXPECT_FLOAT_EQ(state.GetPosition()[0], 0.0f);
  // Measured from 1.5 and not from 0, so the body moves 0.1 and does not catch up on the pause.
  StepTo(1.6f);
  EXPECT_NEAR(state.GetPosition()[0], 0.1f, 1e-5f);
  clock.SetParamBool(kZParamClockRunning, false);
  clock.SetTime(1.7f);
  EXPECT_EQ(sim.Evaluate(), kZNothingToDo);
  EXPECT_NEAR(state.GetPosition()[0], 0.1f, 1e-5f);
  clock.SetParamBool(kZParamClockRunning, true);
  // The call made while the clock stood still must have recorded 1.7. If it had not, this step
  // would be 0.1 long and the body would reach 0.2.
  StepTo(1.7f);  // dt 0
  EXPECT_NEAR(state.GetPosition()[0], 0.1f, 1e-5f);
}

// Position is advanced with the velocity from before the step, so a force shows one step late.
// Force 4 times inverse mass 0.5 gives acceleration 2 and velocity 0.2 after the first step, and
// the second step moves by 0.2 * 0.1 = 0.02. The force is cleared once used, which is why the
// acceleration is 0 again.
TEST_F(CZRigidBodySimulatorTest, ForcesAreUsedByTheNextStepThenCleared) {
  sim.SetMass(2.0f);
  sim.SetMass(0.0f);  // keeps the inverse mass
  EXPECT_FLOAT_EQ(sim.GetInverseMass(), 0.5f);
  clock.SetTime(0.0f);
  Activate(CZVector3(0, 0, 0));
  sim.AddForce(CZVector3(4, 0, 0));
  StepTo(0.1f);
  EXPECT_FLOAT_EQ(state.GetPosition()[0], 0.0f);  // the velocity before the step
  EXPECT_TRUE(sim.GetForce().IsZero());
  EXPECT_FLOAT_EQ(state.GetMotionRecord()->m_Acceleration[0], 2.0f);
  StepTo(0.2f);
  EXPECT_NEAR(state.GetPosition()[0], 0.02f, 1e-6f);
  EXPECT_FLOAT_EQ(state.GetMotionRecord()->m_Acceleration[0], 0.0f);
}

TEST_F(CZRigidBodySimulatorTest, StepWithoutActivationMakesTheRecords) {
  clock.SetTime(0.5f);
  sim.OnDeactivate();
  sim.SetGravity(CZVector3(0, -1, 0));
  // The last step time is still the far future: the first call only records time.
  EXPECT_EQ(sim.Evaluate(), kZNothingToDo);
  // Measured from the 0.5 recorded by the call before: 0.1 at gravity -1 gives velocity -0.1. The
  // step makes both motion records itself, as no activation did.
  StepTo(0.6f);
  ASSERT_NE(state.GetMotionRecord(), nullptr);
  ASSERT_NE(state.GetSecondMotionRecord(), nullptr);
  EXPECT_NEAR(state.GetMotionRecord()->m_Velocity[1], -0.1f, 1e-6f);
}

TEST_F(CZRigidBodySimulatorTest, StepThatMovesNothingRestoresTheCounters) {
  clock.SetTime(0.0f);
  Activate(CZVector3(0, 0, 0));
  ASSERT_TRUE(sim.HasSnapshot());
  const int32_t nCounter = state.GetChangeCounter();
  // Moving away and back raises the counter although the pose ends where it began. The step then
  // finds the pose equal to the snapshot and puts the old counter back.
  state.SetPosition(CZVector3(3, 0, 0));
  state.SetPosition(CZVector3(0, 0, 0));
  ASSERT_NE(state.GetChangeCounter(), nCounter);
  StepTo(0.1f);
  EXPECT_EQ(state.GetChangeCounter(), nCounter);
  // A real move is kept and becomes the new reference.
  state.GetMotionRecord()->m_Velocity.Set(1, 0, 0);
  StepTo(0.2f);
  const int32_t nMoved = state.GetChangeCounter();
  EXPECT_NE(nMoved, nCounter);
  sim.OnDeactivate();
  EXPECT_FALSE(sim.HasSnapshot());
}

// A linear or angular id sets its own flag and 40302002 sets both. The third flag is set only by
// -2, and 40400000 sets none.
TEST_F(CZRigidBodySimulatorTest, DrivenChannelsOfEnabledWriters) {
  struct {
    int32_t nParam;
    bool bLinear, bAngular, bAll;
  } cases[] = {{40302000, true, false, false},
               {40302001, false, true, false},
               {40302002, true, true, false},
               {-2, true, true, true},
               {40400000, false, false, false}};
  for (const auto& c : cases) {
    CZForceWriter writer(c.nParam);
    writer.m_pTarget = &sim;
    sim.AddWriterProcessor(&writer);
    bool bL = true, bA = true, bAll = true;
    sim.GetDrivenChannels(bL, bA, bAll);
    EXPECT_FALSE(bL || bA || bAll) << c.nParam;  // not enabled
    writer.SetEnabledFlag(true);
    sim.GetDrivenChannels(bL, bA, bAll);
    EXPECT_EQ(bL, c.bLinear) << c.nParam;
    EXPECT_EQ(bA, c.bAngular) << c.nParam;
    EXPECT_EQ(bAll, c.bAll) << c.nParam;
    // The writer lives only for this pass of the loop, so it must leave the simulator's list
    // before it is destroyed.
    sim.RemoveWriterProcessor(&writer);
  }
}

TEST(CZRigidBodySimulatorStreamTest, DataRoundTripAndHostileValues) {
  CZRigidBodySimulator source;
  source.SetGravity(CZVector3(0, -9.81f, 1));
  source.SetMass(4.0f);
  source.SetLinearDamping(0.5f);
  CZOMemoryStream out;
  ASSERT_EQ(source.WriteData(out), kZOk);
  std::vector<uint8_t> data = Bytes(out);
  {
    CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
    CZRigidBodySimulator read;
    ASSERT_EQ(read.ReadData(in), kZOk);
    EXPECT_FLOAT_EQ(read.GetGravity()[1], -9.81f);
    EXPECT_FLOAT_EQ(read.GetInverseMass(), 0.25f);
    EXPECT_FLOAT_EQ(read.GetLinearDamping(), 0.5f);
    // Never set on the source, so this is the default carried through the stream.
    EXPECT_FLOAT_EQ(read.GetAngularDamping(), 1.0f);
  }
  const size_t nFloats = data.size() - 24;  // the six floats end the data
  // Works on a copy, so each case spoils exactly one float of a good stream. memcpy is used
  // because the float's offset in the bytes need not be aligned.
  auto WithFloat = [&](int k, float f) {
    std::vector<uint8_t> b = data;
    std::memcpy(&b[nFloats + 4 * k], &f, 4);
    return b;
  };
  {
    // A zero in float 3 is not an error: it is read as an inverse mass of 1.
    std::vector<uint8_t> b = WithFloat(3, 0.0f);
    CZIMemoryStream in(b.data(), static_cast<int32_t>(b.size()));
    CZRigidBodySimulator read;
    ASSERT_EQ(read.ReadData(in), kZOk);
    EXPECT_FLOAT_EQ(read.GetInverseMass(), 1.0f);
  }
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  // Besides NaN and infinity, 1e-45f is refused in float 3. It is finite, but its reciprocal
  // overflows to infinity.
  struct {
    int k;
    float f;
  } bad[] = {{0, kNaN}, {1, kInf}, {3, kNaN}, {3, 1e-45f}, {4, kNaN}, {5, -kInf}};
  for (const auto& c : bad) {
    std::vector<uint8_t> b = WithFloat(c.k, c.f);
    CZIMemoryStream in(b.data(), static_cast<int32_t>(b.size()));
    CZRigidBodySimulator read;
    EXPECT_EQ(read.ReadData(in), kZReadError) << c.k;
  }
  // Two bytes short, so the data ends inside the last float.
  CZIMemoryStream cut(data.data(), static_cast<int32_t>(data.size() - 2));
  CZRigidBodySimulator read;
  EXPECT_EQ(read.ReadData(cut), kZReadError);
}

TEST(CZRigidBodySimulatorStreamTest, ReferencesTakeTheClockEitherWay) {
  CZFakeUniverseMgr mgr;
  CZClock clock;
  mgr.m_pClock = &clock;
  CZFullKS state;
  state.SetStreamAddress(0x21);
  mgr.MapAddress(0x21, &state);
  CZOMemoryStream out;
  out.WriteLong(0x21);
  std::vector<uint8_t> data = Bytes(out);
  CZRigidBodySimulator sim;
  sim.SetUniverseMgr(&mgr);
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  ASSERT_EQ(sim.ReadReferences(in), kZOk);
  EXPECT_EQ(sim.GetState(), &state);
  EXPECT_EQ(state.GetWriterProcessors().GetCount(), 1);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 1);
  EXPECT_TRUE(sim.IsPersistent());
  // Clears the first, successful read, so that the zero counts below speak for the failed read
  // alone.
  sim.Reset();
  CZIMemoryStream cut(data.data(), 2);
  // The stream ends inside the address. The failure must leave no registration on either the state
  // or the clock, and the simulator not persistent.
  EXPECT_EQ(sim.ReadReferences(cut), kZReadError);
  EXPECT_EQ(state.GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 0);
  EXPECT_FALSE(sim.IsPersistent());
  sim.Reset();
}
