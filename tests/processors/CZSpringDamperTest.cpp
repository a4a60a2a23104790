/*
 * Checks a damped spring between two kinematic states that hands its force to rigid body
 * simulators. The tests move the clock by hand: state A is placed, the spring is activated at time
 * 0, the clock goes on and Evaluate adds a force to body A, which the body's own Evaluate turns
 * into acceleration and velocity. The fixture shares one clock, two states and a spring bound to
 * body A alone. The stream test builds its own objects and gives them addresses, so that stored
 * references can be resolved through the manager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZRigidBodySimulator.h"
#include "CZSpringDamper.h"

namespace {

// The spring is declared last and so destroyed first, while the clock, states and bodies it
// registers with still exist.
struct CZSpringDamperTest : public ::testing::Test {
  void SetUp() override {
    mgr.m_pClock = &clock;
    clock.SetParamFloat(kZParamClockEnd, 0, 1000.0f);
    clock.SetParamBool(kZParamClockRunning, true);
    spring.SetUniverseMgr(&mgr);
    // With no body B the force goes to body A alone. State B stays at the origin, so the spring's
    // length is simply the distance of state A from zero.
    spring.Init(&stateA, &stateB, &bodyA, nullptr);
  }
  void TearDown() override { spring.Reset(); }
  CZFakeUniverseMgr mgr;
  CZClock clock;
  CZFullKS stateA, stateB;
  CZRigidBodySimulator bodyA, bodyB;
  CZSpringDamper spring;
};

std::vector<uint8_t> Bytes(const CZOMemoryStream& out) {
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

TEST_F(CZSpringDamperTest, StretchedSpringPullsBodyA) {
  spring.SetRestLength(1.0f);
  spring.SetDamping(0.0f);
  stateA.SetPosition(CZVector3(2, 0, 0));
  // The step runs from activation to the next Evaluate, so the time is set to 0 before activating
  // and moved on afterwards; without the move Evaluate would return kZNothingToDo.
  clock.SetTime(0.0f);
  spring.OnActivate();
  clock.SetTime(0.1f);
  EXPECT_EQ(spring.Evaluate(), kZOk);
  // The stretch is 2 - 1 = 1 and A lies on the +x side of B, so the pull points to -x.
  EXPECT_FLOAT_EQ(bodyA.GetForce()[0], -75.0f);
  EXPECT_FLOAT_EQ(bodyA.GetForce()[1], 0.0f);
  EXPECT_TRUE(bodyB.GetForce().IsZero());
}

TEST_F(CZSpringDamperTest, DampingOpposesTheChangeSinceActivation) {
  // Rest 1, A at 2: after activation the previous length is the rest length,
  // so damping 10 over 0.1 s adds -10 x (2 - 1) / 0.1 to the spring term.
  spring.SetRestLength(1.0f);
  spring.SetDamping(10.0f);
  // Zero stiffness leaves damping as the sole source of force.
  spring.SetStiffness(0.0f);
  stateA.SetPosition(CZVector3(2, 0, 0));
  clock.SetTime(0.0f);
  spring.OnActivate();
  clock.SetTime(0.1f);
  spring.Evaluate();
  // The expression works out to -50, half of the full -100 damping term.
  EXPECT_NEAR(bodyA.GetForce()[0], -100.0f * 0.5f / 2.0f * 2.0f, 1e-3f);
  // The length no longer changes: no damping force in the next step.
  const float fBefore = bodyA.GetForce()[0];
  clock.SetTime(0.2f);
  spring.Evaluate();
  // Body A is not evaluated between the steps, so its force still holds the first step's share. An
  // unchanged sum means the second step added nothing.
  EXPECT_NEAR(bodyA.GetForce()[0] - fBefore, 0.0f, 1e-4f);
}

TEST_F(CZSpringDamperTest, NoForceWithoutAStep) {
  struct {
    CZVector3 a;
    float t;
    bool bRunning;
  } cases[] = {{CZVector3(0, 0, 0), 0.1f, true},   // coincident
               {CZVector3(2, 0, 0), 1.5f, true},   // pause
               {CZVector3(2, 0, 0), 0.1f, false},  // stopped clock
               {CZVector3(2, 0, 0), 0.0f, true}};  // no time passed
  for (const auto& c : cases) {
    stateA.SetPosition(c.a);
    // The third case leaves the clock stopped, so it has to run again before the next activation.
    clock.SetParamBool(kZParamClockRunning, true);
    clock.SetTime(0.0f);
    spring.OnActivate();
    clock.SetParamBool(kZParamClockRunning, c.bRunning);
    clock.SetTime(c.t);
    EXPECT_EQ(spring.Evaluate(), kZNothingToDo) << c.t;
    // Nothing clears the force between cases, so a zero here also covers the cases before it.
    EXPECT_TRUE(bodyA.GetForce().IsZero()) << c.t;
    // Coincident ends have no direction and a zero step has no rate; neither may end up as a NaN
    // in the force.
    EXPECT_TRUE(std::isfinite(bodyA.GetForce()[0]));
  }
}

TEST_F(CZSpringDamperTest, SpringForceMovesBodyInTheNextStep) {
  bodyA.SetUniverseMgr(&mgr);
  CZFullKS state;
  // Body A is a simulator of stateA, bound by hand as the stream would.
  CZOMemoryStream out;
  stateA.SetStreamAddress(0x11);
  mgr.MapAddress(0x11, &stateA);
  // The body's reference is one stored address, which ReadReferences looks up in the manager; the
  // mapping must therefore exist before the read.
  out.WriteLong(0x11);
  std::vector<uint8_t> data = Bytes(out);
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  ASSERT_EQ(bodyA.ReadReferences(in), kZOk);
  spring.SetRestLength(1.0f);
  spring.SetDamping(0.0f);
  stateA.SetPosition(CZVector3(2, 0, 0));
  clock.SetTime(0.0f);
  bodyA.OnActivate();
  spring.OnActivate();
  clock.SetTime(0.1f);
  // The spring goes first: the body's Evaluate uses up the collected force and leaves it at zero,
  // so in the other order this step would move nothing.
  spring.Evaluate();
  bodyA.Evaluate();
  EXPECT_FLOAT_EQ(stateA.GetMotionRecord()->m_Acceleration[0], -75.0f);
  // The acceleration of -75 over 0.1 s gives -7.5.
  EXPECT_NEAR(stateA.GetMotionRecord()->m_Velocity[0], -7.5f, 1e-4f);
  EXPECT_TRUE(bodyA.GetForce().IsZero());
  // TearDown resets the spring but not the body, so the binding made here is undone here.
  bodyA.Reset();
}

// Stiffness is held to 0..1000, damping to 0..200 and the rest length to 0 or more.
TEST_F(CZSpringDamperTest, SetterClampsAndParameters) {
  struct {
    int32_t nParam;
    float fIn, fOut;
  } cases[] = {{kZParamSpringStiffness, 5000.0f, 1000.0f}, {kZParamSpringStiffness, -1.0f, 0.0f},
               {kZParamSpringDamping, -3.0f, 0.0f},        {kZParamSpringDamping, 900.0f, 200.0f},
               {kZParamSpringRestLength, -2.0f, 0.0f},     {kZParamSpringRestLength, 2.5f, 2.5f}};
  for (const auto& c : cases) {
    spring.SetParamFloat(c.nParam, 0, c.fIn);
    EXPECT_FLOAT_EQ(spring.GetParamFloat(c.nParam, 0), c.fOut) << c.nParam << " " << c.fIn;
    // A NaN is ignored and the clamped value from the line before stays.
    spring.SetParamFloat(c.nParam, 0, std::nanf(""));
    EXPECT_FLOAT_EQ(spring.GetParamFloat(c.nParam, 0), c.fOut);
    EXPECT_EQ(spring.GetParamType(c.nParam), static_cast<uint32_t>(kZValueFloat));
  }
  stateA.SetPosition(CZVector3(0, 3, 4));
  EXPECT_EQ(spring.CaptureCurrentState(0, 40400000), 1);
  // Capturing takes the present length as rest length: sqrt(3 x 3 + 4 x 4) = 5.
  EXPECT_FLOAT_EQ(spring.GetRestLength(), 5.0f);
  EXPECT_EQ(spring.CaptureCurrentState(0, 40400001), 0);
}

TEST_F(CZSpringDamperTest, OutputsGraphAndGizmo) {
  EXPECT_TRUE(spring.IsKindOf(119));
  EXPECT_TRUE(spring.IsKindOf(kZClassConstraint));
  EXPECT_EQ(spring.GetNbOutputs(), 1);
  EXPECT_EQ(spring.GetInputPriority(1), 7999);
  // Input 2 reports this value while there is no body B; once the body is bound below it reports
  // 7999 like input 1.
  EXPECT_EQ(spring.GetInputPriority(2), 1000000);
  EXPECT_EQ(bodyA.GetWriterProcessors().GetCount(), 1);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 1);
  // Binds again without a Reset in between. The zero counts at the end show that neither binding
  // leaves an entry behind.
  spring.Init(&stateA, &stateB, &bodyA, &bodyB);
  EXPECT_EQ(spring.GetNbOutputs(), 2);
  EXPECT_EQ(spring.GetInputPriority(2), 7999);
  CZEntity* pOut = nullptr;
  int32_t nParam = 0;
  spring.GetOutput(1, &pOut, &nParam);
  EXPECT_EQ(pOut, &bodyB);
  EXPECT_EQ(nParam, kZParamRigidBodyLinear);
  // The spring makes body A's linear channel driven.
  spring.SetEnabledFlag(true);
  // The flags start opposite to the expected result, so the call has to write all three.
  bool bLinear = false, bAngular = true, bAll = true;
  bodyA.GetDrivenChannels(bLinear, bAngular, bAll);
  EXPECT_TRUE(bLinear);
  EXPECT_FALSE(bAngular || bAll);

  stateA.SetPosition(CZVector3(0, 0, 4));
  CZVector3 mid;
  spring.GetGizmoPosition(mid);
  EXPECT_FLOAT_EQ(mid[2], 2.0f);
  const CZBox3D& box = spring.GetGizmoBounds();
  // The bounds are relative to the midpoint: half of the length 4 gives 2, where a world box would
  // reach 4.
  EXPECT_FLOAT_EQ(box.m_Max[2], 2.0f);
  EXPECT_FLOAT_EQ(box.m_Max[0], 0.1f);  // no owners: gizmo size 1
  CZRecordingGraphPort port;
  spring.DrawGizmo(nullptr, &port);
  // Two straight segments and five helix turns of 49 vertices each.
  int nStrips = 0;
  for (const std::string& call : port.m_Calls)
    if (call.rfind("BeginLineStrip", 0) == 0) ++nStrips;
  EXPECT_EQ(nStrips, 5);
  EXPECT_GE(port.m_Points.size(), 4u + 5u * 49u);

  spring.Reset();
  EXPECT_EQ(bodyA.GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(bodyB.GetWriterProcessors().GetCount(), 0);
  EXPECT_EQ(stateA.GetReaderProcessors().GetCount(), 0);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 0);
}

TEST(CZSpringDamperStreamTest, RoundTripAndHostileReferences) {
  CZFakeUniverseMgr mgr;
  CZClock clock;
  mgr.m_pClock = &clock;
  CZFullKS a, b;
  CZRigidBodySimulator simA, simB;
  a.SetStreamAddress(1);
  b.SetStreamAddress(2);
  simA.SetStreamAddress(3);
  simB.SetStreamAddress(4);
  mgr.MapAddress(1, &a);
  mgr.MapAddress(2, &b);
  mgr.MapAddress(3, &simA);
  mgr.MapAddress(4, &simB);
  CZSpringDamper source;
  source.SetUniverseMgr(&mgr);
  source.Init(&a, &b, &simA, &simB);
  source.SetStiffness(300.0f);
  source.SetRestLength(2.0f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  ASSERT_EQ(source.WriteReferences(out), kZOk);
  // Unbinding the source first makes the writer count of 1 below belong to the spring that was
  // read.
  source.Reset();
  std::vector<uint8_t> data = Bytes(out);
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  in.SetVersion(5, 0, 94, 0);
  CZSpringDamper read;
  read.SetUniverseMgr(&mgr);
  ASSERT_EQ(read.ReadData(in), kZOk);
  ASSERT_EQ(read.ReadReferences(in), kZOk);
  EXPECT_FLOAT_EQ(read.GetStiffness(), 300.0f);
  EXPECT_FLOAT_EQ(read.GetRestLength(), 2.0f);
  EXPECT_EQ(read.GetNbOutputs(), 2);
  EXPECT_EQ(simB.GetWriterProcessors().GetCount(), 1);
  read.Reset();
  // Every cut of the references is refused and binds nothing.
  const size_t nRefs = data.size() - 17;
  // The references fill the last 17 bytes, so every length from 0 to 16 lacks at least one byte.
  for (size_t n = 0; n < 17; ++n) {
    CZIMemoryStream cut(data.data() + nRefs, static_cast<int32_t>(n));
    CZSpringDamper s;
    s.SetUniverseMgr(&mgr);
    EXPECT_EQ(s.ReadReferences(cut), kZReadError) << n;
    EXPECT_EQ(simA.GetWriterProcessors().GetCount(), 0);
  }
  // A non-finite stiffness is refused.
  std::vector<uint8_t> bad = data;
  const float kNaN = std::nanf("");
  // The stiffness starts 12 bytes before the references.
  std::memcpy(&bad[nRefs - 12], &kNaN, 4);
  CZIMemoryStream badIn(bad.data(), static_cast<int32_t>(bad.size()));
  badIn.SetVersion(5, 0, 94, 0);
  CZSpringDamper s;
  EXPECT_EQ(s.ReadData(badIn), kZReadError);
}
