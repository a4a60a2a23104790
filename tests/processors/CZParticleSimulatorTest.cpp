// The particle simulator: capacity and its lazy growth, emission in cone and axis
// modes against an independent double-precision model of the fixed-seed stream,
// the emitter-velocity samples, force fields and their push back on rigid bodies,
// step rules, deletion of every referenced kind, and its stream records.
#include "CZParticleSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFakeUniverseMgr.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZOStream.h"
#include "CZParticleSystem.h"
#include "CZPoseCns.h"
#include "CZRigidBodySimulator.h"
#include "CZShape.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZResult.h"
#include "ZStreamAddress.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct CZParticleSimulatorTest : public ::testing::Test {
  void SetUp() override {
    mgr.m_pClock = &clock;
    clock.SetParamFloat(kZParamClockEnd, 0, 1000.0f);
    clock.SetParamBool(kZParamClockRunning, true);
    emitter.SetKinematicState(&emitterState);
    emitter.SetGeometry(&system);
    sim.SetUniverseMgr(&mgr);
    sim.BindParticleSystem(&system);
    sim.OnActivate();
  }
  void TearDown() override {
    sim.Reset();
    emitter.SetGeometry(nullptr);
    field.SetGeometry(nullptr);
    body.Reset();
  }
  int StepTo(float t) {
    clock.SetTime(t);
    return sim.Evaluate();
  }
  int LiveCount() {
    int n = 0;
    for (int32_t i = 0; i < sim.GetParticleSlotCount(); ++i) n += sim.GetParticles()[i].m_bAlive ? 1 : 0;
    return n;
  }
  // A field shape: a unit cube at the position.
  void MakeField(const CZVector3& position) {
    fieldState.SetPosition(position);
    field.SetKinematicState(&fieldState);
    cube.Generate();
    field.SetGeometry(&cube);
  }

  CZFakeUniverseMgr mgr;
  CZClock clock;
  CZFullKS emitterState;
  CZShape emitter;
  CZParticleSystem system;
  CZParticleSimulator sim;
  CZFullKS fieldState;
  CZShape field;
  CZMeshCube cube;
  CZRigidBodySimulator body;
};

// An independent model of the emission: taus88 written out here, the cap and the
// velocity formulas in double.
struct SZTaus88 {
  uint32_t s1 = 2105472u, s2 = 33565824u, s3 = 1208516706u;
  double Next() {
    uint32_t b = ((s1 << 13) ^ s1) >> 19;
    s1 = ((s1 & 4294967294u) << 12) ^ b;
    b = ((s2 << 2) ^ s2) >> 25;
    s2 = ((s2 & 4294967288u) << 4) ^ b;
    b = ((s3 << 3) ^ s3) >> 11;
    s3 = ((s3 & 4294967280u) << 17) ^ b;
    return static_cast<double>(s1 ^ s2 ^ s3) / 4294967296.0;
  }
};

}  // namespace

TEST_F(CZParticleSimulatorTest, ClassGraphAndStepLimits) {
  for (int32_t id : {118, 60, 5, 4}) EXPECT_TRUE(sim.IsKindOf(id)) << id;
  EXPECT_EQ(sim.GetChunkTag(), 10302);
  EXPECT_EQ(sim.GetChunkVersion(), 10303);
  EXPECT_EQ(sim.GetPriority(), 2000);
  EXPECT_TRUE(sim.IsSimulation());
  EXPECT_TRUE(sim.IsTimeDependent());
  EXPECT_FALSE(sim.HasPersistentName());
  EXPECT_EQ(system.GetSimulator(), &sim);
  EXPECT_EQ(sim.GetEmitterState(), &emitterState);
  EXPECT_EQ(sim.GetNbInputs(), 3);
  EXPECT_EQ(sim.GetNbOutputs(), 1);
  EXPECT_EQ(sim.GetMaxTimeStep(), std::numeric_limits<float>::max());
  MakeField(CZVector3(5, 0, 0));
  ASSERT_TRUE(sim.AddField(&field));
  EXPECT_FALSE(sim.AddField(&field));
  EXPECT_EQ(sim.GetMaxTimeStep(), 0.02f);
  EXPECT_EQ(sim.GetNbInputs(), 5);
  CZEntity* pEntity = nullptr;
  int32_t nParamID = 0;
  sim.GetInput(3, &pEntity, &nParamID);
  EXPECT_EQ(pEntity, &cube);
  EXPECT_EQ(nParamID, 10300000);
  sim.GetInput(4, &pEntity, &nParamID);
  EXPECT_EQ(pEntity, &fieldState);
  EXPECT_EQ(nParamID, kZParamAll);
  sim.GetOutput(0, &pEntity, &nParamID);
  EXPECT_EQ(pEntity, &system);
  // Only the emitter's state is an input the simulator cannot do without.
  EXPECT_TRUE(sim.IsInput(&emitterState, kZParamAll));
  EXPECT_FALSE(sim.IsInput(&fieldState, kZParamAll));
  EXPECT_TRUE(sim.IsOutput(&system, kZParamAll));
  sim.Reset();
  EXPECT_EQ(system.GetSimulator(), nullptr);
  EXPECT_EQ(sim.GetParticleSlotCount(), 0);
  EXPECT_EQ(field.GetReaderProcessors().GetCount(), 0);
  EXPECT_EQ(emitterState.GetReaderProcessors().GetCount(), 0);
}

TEST_F(CZParticleSimulatorTest, CapacityGrowsLazilyAndNeverShrinks) {
  system.SetParamFloat(kZParamParticleRate, 0, 100.0f);
  system.SetParamFloat(kZParamParticleLongestLife, 0, 5.0f);
  EXPECT_EQ(sim.NeededCapacity(), 500);
  EXPECT_TRUE(sim.IsResizeNeeded());
  EXPECT_EQ(sim.GetParticleSlotCount(), 0);
  EXPECT_EQ(StepTo(0.05f), kZOk);
  EXPECT_EQ(sim.GetParticleSlotCount(), 500);
  EXPECT_FALSE(sim.IsResizeNeeded());
  EXPECT_EQ(LiveCount(), 5);
  // A rate that would need more than the limit is capped before the capacity is computed.
  system.SetParamFloat(kZParamParticleRate, 0, 1e9f);
  EXPECT_LE(sim.NeededCapacity(), kZParticleLimit);
  EXPECT_TRUE(sim.IsResizeNeeded());
  StepTo(0.1f);
  EXPECT_LE(sim.GetParticleSlotCount(), kZParticleLimit);
  // The live particles kept their places at the front.
  EXPECT_TRUE(sim.GetParticles()[0].m_bAlive);
  const int32_t nGrown = sim.GetParticleSlotCount();
  system.SetParamFloat(kZParamParticleRate, 0, 1.0f);
  StepTo(0.15f);
  EXPECT_EQ(sim.GetParticleSlotCount(), nGrown);
}

TEST_F(CZParticleSimulatorTest, ConeEmissionCountsByTheMultiplierAndStopsWhenTheSlotsAreFull) {
  system.SetParamFloat(kZParamParticleRate, 0, 100.0f);
  system.SetParamLong(kZParamParticleBurst, 0, 3);
  sim.SetAccumulator(0.5f);
  // 0.5 + 0.001 x 100 = 0.6 owed; floor(3 x 0.6) = 1 particle; 1/3 paid.
  ASSERT_EQ(StepTo(0.001f), kZOk);
  EXPECT_EQ(LiveCount(), 1);
  EXPECT_NEAR(sim.GetAccumulator(), 0.6f - 1.0f / 3.0f, 1e-5f);

  // Three slots only: every slot live, the rest stays owed.
  system.SetParamLong(kZParamParticleBurst, 0, 1);
  system.SetParamFloat(kZParamParticleRate, 0, 10.0f);
  system.SetParamFloat(kZParamParticleShortestLife, 0, 0.2f);
  system.SetParamFloat(kZParamParticleLongestLife, 0, 0.25f);
  CZParticleSimulator small;
  small.SetUniverseMgr(&mgr);
  small.BindParticleSystem(&system);
  small.OnActivate();
  small.SetAccumulator(10.0f);
  clock.SetTime(0.01f);
  ASSERT_EQ(small.Evaluate(), kZOk);
  ASSERT_EQ(small.GetParticleSlotCount(), 3);
  // 10 owed and 0.009 s x 10 more, 3 paid.
  EXPECT_NEAR(small.GetAccumulator(), 10.09f - 3.0f, 1e-4f);
  small.Reset();
  sim.BindParticleSystem(&system);
}

TEST_F(CZParticleSimulatorTest, AxisEmissionAlongTheEmittersYAxisPaysOnePerParticle) {
  system.SetParamBool(kZParamParticleConeEmission, false);
  system.SetParamFloat(kZParamParticleLowSpeed, 0, 2.0f);
  system.SetParamFloat(kZParamParticleTopSpeed, 0, 2.0f);
  system.SetParamFloat(kZParamParticleInheritVelocity, 0, 0.0f);
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), static_cast<float>(kPi / 2));
  emitterState.SetRotation(r);
  emitterState.SetScale(CZVector3(3, 3, 3));
  sim.SetAccumulator(2.5f);
  ASSERT_EQ(StepTo(0.001f), kZOk);
  EXPECT_EQ(LiveCount(), 2);
  EXPECT_NEAR(sim.GetAccumulator(), 2.6f - 2.0f, 1e-5f);
  // Speed 2 along the rotated y axis (-1, 0, 0), times the scale 3.
  const SZParticle& p = sim.GetParticles()[0];
  EXPECT_NEAR(p.m_Velocity[0], -6.0f, 1e-4f);
  EXPECT_NEAR(p.m_Velocity[1], 0.0f, 1e-4f);
}

// The first particles under the fixed seeds, against the model: positions after
// one more step within 1e-4.
TEST_F(CZParticleSimulatorTest, ConeEmissionMatchesAnIndependentModel) {
  system.SetParamFloat(kZParamParticleRate, 0, 1000.0f);
  system.SetParamFloat(kZParamParticleInheritVelocity, 0, 0.0f);
  system.SetParamVct3(kZParamParticleGravity, 0, CZVector3(0, 0, 0));
  const double dAngle = 0.7;
  CZOri r;
  r.SetAxisAngle(CZVector3(1, 0, 0), static_cast<float>(dAngle));
  emitterState.SetRotation(r);
  emitterState.SetPosition(CZVector3(1, 2, 3));
  ASSERT_EQ(StepTo(0.004f), kZOk);  // 4 particles owed
  ASSERT_EQ(LiveCount(), 4);
  ASSERT_EQ(StepTo(0.005f), kZOk);  // one more; the first four move 0.001 s

  SZTaus88 rng;
  const double dCosHalf = std::cos(0.5 * (kPi / 4));
  const double c = std::cos(dAngle), s = std::sin(dAngle);
  for (int i = 0; i < 4; ++i) {
    const double dLife = 3.0 + 2.0 * rng.Next();
    const double dSpeed = 2.5 + 0.5 * rng.Next();
    const double r3 = rng.Next(), r4 = rng.Next();
    const double z = dCosHalf + (1.0 - dCosHalf) * r4;
    const double rad = std::sqrt(std::max(0.0, 1.0 - z * z));
    // The cap about +Z, y and z swapped, turned about x.
    const double x = rad * std::cos(2 * kPi * r3), y = z, zz = rad * std::sin(2 * kPi * r3);
    const double dir[3] = {x, c * y - s * zz, s * y + c * zz};
    for (int k = 0; k < 3; ++k) rng.Next();  // the random vector
    const SZParticle& p = sim.GetParticles()[i];
    EXPECT_NEAR(p.m_fLifetime, dLife, 1e-4) << i;
    const double start[3] = {1, 2, 3};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.m_Position[k], start[k] + 0.001 * dSpeed * dir[k], 1e-4) << i;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.m_Velocity[k], dSpeed * dir[k], 1e-4) << i;
  }
}

TEST_F(CZParticleSimulatorTest, StepRulesAndTheEmitterVelocitySamples) {
  system.SetParamFloat(kZParamParticleRate, 0, 100.0f);
  // A step of 1 s or more moves nothing but resets the step time.
  EXPECT_EQ(StepTo(1.5f), kZNothingToDo);
  EXPECT_EQ(LiveCount(), 0);
  EXPECT_EQ(StepTo(1.625f), kZOk);
  EXPECT_EQ(LiveCount(), 12);
  // A stopped clock freezes the particles, and so does a step without time.
  clock.SetParamBool(kZParamClockRunning, false);
  EXPECT_EQ(StepTo(1.75f), kZNothingToDo);
  clock.SetParamBool(kZParamClockRunning, true);
  EXPECT_EQ(StepTo(1.75f), kZNothingToDo);

  // Activated with the emitter at (1, 0, 0): samples at least 0.1 s apart.
  emitterState.SetPosition(CZVector3(1, 0, 0));
  clock.SetTime(2.0f);
  sim.OnActivate();
  emitterState.SetPosition(CZVector3(2, 0, 0));
  StepTo(2.0625f);
  EXPECT_EQ(sim.GetEmitterVelocity(), CZVector3(0, 0, 0));
  StepTo(2.25f);
  // One unit in 0.25 s; activation took the emitter's place, not the origin.
  EXPECT_NEAR(sim.GetEmitterVelocity()[0], 4.0f, 1e-4f);
  EXPECT_NEAR(sim.GetEmitterVelocity()[1], 0.0f, 1e-4f);
}

TEST_F(CZParticleSimulatorTest, AHostileAccumulatorRestartsAndEmitsAtMostTheFreeSlots) {
  system.SetParamFloat(kZParamParticleRate, 0, 100.0f);
  sim.SetAccumulator(std::numeric_limits<float>::infinity());
  EXPECT_EQ(StepTo(0.01f), kZOk);
  EXPECT_EQ(LiveCount(), 0);
  EXPECT_EQ(sim.GetAccumulator(), 0.0f);
  sim.SetAccumulator(1e30f);
  system.SetParamLong(kZParamParticleBurst, 0, 10);
  EXPECT_EQ(StepTo(0.02f), kZOk);
  EXPECT_EQ(LiveCount(), sim.GetParticleSlotCount());
}

TEST_F(CZParticleSimulatorTest, FieldsPushParticlesOutAndTheirBodiesBack) {
  system.SetParamFloat(kZParamParticleRate, 0, 100.0f);
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), static_cast<float>(kPi / 2));
  emitterState.SetRotation(r);
  MakeField(CZVector3(0, 0, 0));
  body.SetUniverseMgr(&mgr);
  body.Init(&field);
  ASSERT_TRUE(sim.AddField(&field));
  EXPECT_EQ(sim.GetBodyCount(), 1);
  EXPECT_EQ(sim.GetNbOutputs(), 2);
  const float* pSphere = field.GetBSphere();
  ASSERT_NE(pSphere, nullptr);
  const float fRadius = pSphere[3];
  ASSERT_GT(fRadius, 0.0f);
  // The emitter sits at the field's centre: new particles are there.
  emitterState.SetPosition(CZVector3(pSphere[0], pSphere[1], pSphere[2]));
  ASSERT_EQ(StepTo(0.01f), kZOk);
  ASSERT_EQ(LiveCount(), 1);
  const SZParticle& p = sim.GetParticles()[0];
  // Along the emitter's y axis, (-1, 0, 0), with 350 x the radius.
  EXPECT_NEAR(p.m_FieldForce[0], -350.0f * fRadius, 1e-2f);
  EXPECT_NEAR(p.m_FieldForce[1], 0.0f, 1e-3f);
  EXPECT_NEAR(body.GetForce()[0], 350.0f * fRadius, 1e-2f);
  // A field without a sphere is skipped.
  field.SetGeometry(nullptr);
  const CZVector3 before = body.GetForce();
  StepTo(0.02f);
  EXPECT_EQ(body.GetForce(), before);
}

TEST_F(CZParticleSimulatorTest, DeletingAFieldsShapeGeometryStateOrBodyTakesOnlyThatField) {
  const struct {
    const char* szWhat;
    int nKind;  // 0 shape, 1 geometry, 2 state, 3 body
  } kCases[] = {{"shape", 0}, {"geometry", 1}, {"state", 2}, {"body", 3}};
  for (const auto& c : kCases) {
    MakeField(CZVector3(0, 0, 0));
    body.SetUniverseMgr(&mgr);
    body.Init(&field);
    ASSERT_TRUE(sim.AddField(&field)) << c.szWhat;
    ASSERT_EQ(sim.GetFieldObjectCount(), 1) << c.szWhat;
    switch (c.nKind) {
      case 0:
        EXPECT_FALSE(sim.IsInput(&field, kZParamAll));
        sim.RemoveInput(&field, kZParamAll);
        break;
      case 1:
        sim.RemoveInput(&cube, kZParamAll);
        break;
      case 2:
        sim.RemoveInput(&fieldState, kZParamAll);
        break;
      default:
        EXPECT_FALSE(sim.IsOutput(&body, kZParamAll));
        sim.RemoveOutput(&body, kZParamAll);
    }
    EXPECT_EQ(sim.GetFieldObjectCount(), 0) << c.szWhat;
    EXPECT_EQ(sim.GetBodyCount(), 0) << c.szWhat;
    EXPECT_EQ(field.GetReaderProcessors().GetCount(), 0) << c.szWhat;
    EXPECT_EQ(cube.GetReaderProcessors().GetCount(), 0) << c.szWhat;
    EXPECT_EQ(body.GetWriterProcessors().GetCount(), 0) << c.szWhat;
    // The simulator keeps stepping without the field.
    StepTo(0.01f * (c.nKind + 1));
    body.Reset();
  }
}

TEST_F(CZParticleSimulatorTest, ReferencesRoundTripAndHostileFieldCountsAreRefused) {
  MakeField(CZVector3(4, 0, 0));
  ASSERT_TRUE(sim.AddField(&field));
  system.SetStreamAddress(11);
  field.SetStreamAddress(12);
  mgr.MapAddress(11, &system);
  mgr.MapAddress(12, &field);
  CZOMemoryStream out;
  out.SetVersion(3, 0, 60, 0);
  ASSERT_GE(sim.WriteReferences(out), 0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  ASSERT_EQ(bytes.size(), 4u + 1u + 4u + 4u);

  CZParticleSimulator copy;
  copy.SetUniverseMgr(&mgr);
  {
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(3, 0, 60, 0);
    ASSERT_EQ(copy.ReadReferences(in), kZOk);
  }
  EXPECT_EQ(copy.GetParticleSystem(), &system);
  EXPECT_EQ(system.GetSimulator(), &copy);
  EXPECT_EQ(copy.GetFieldObjectCount(), 1);
  EXPECT_EQ(copy.GetFieldObject(0), &field);
  copy.Reset();
  sim.BindParticleSystem(&system);

  const struct {
    const char* szWhat;
    int32_t nCount;
    int nExpected;
    int nFields;
  } kCounts[] = {{"huge", 0x7FFFFFFF, kZReadError, 0},
                 {"beyond the bytes", 2, kZReadError, 0},
                 {"negative", -5, kZOk, 0}};
  for (const auto& c : kCounts) {
    std::vector<uint8_t> hostile(bytes.begin(), bytes.begin() + 5);
    for (int k = 0; k < 4; ++k)
      hostile.push_back(static_cast<uint8_t>(static_cast<uint32_t>(c.nCount) >> (8 * k)));
    hostile.insert(hostile.end(), bytes.begin() + 9, bytes.end());
    CZParticleSimulator other;
    other.SetUniverseMgr(&mgr);
    CZIMemoryStream in(hostile.data(), static_cast<int32_t>(hostile.size()));
    in.SetVersion(3, 0, 60, 0);
    EXPECT_EQ(other.ReadReferences(in), c.nExpected) << c.szWhat;
    EXPECT_EQ(other.GetFieldObjectCount(), c.nFields) << c.szWhat;
    other.Reset();
  }
  sim.BindParticleSystem(&system);
}

// A stream of 1.0.835: the particle system's record inside the simulator's chunk
// and a state reference in place of the system. The loader makes the particle
// system, state, material and shape, binds the simulator, and ties the shape to
// the named state with a pose constraint: the particles follow the emitter.
namespace {

class CZOldFormSimulator : public CZParticleSimulator {
 public:
  // The processor part, then the particle system's record of those streams: no
  // geometry part, and the colour after the lifetimes.
  int WriteData(CZOStream& stream) override {
    int nResult = CZProcessor::WriteData(stream);
    const float kValues[] = {200.0f, 3.0f, 5.0f, 1.0f, 0.0f, 0.0f, 1.0f, 2.5f, 3.0f, 0.0f};
    for (float f : kValues)
      if (nResult >= 0) nResult = stream.WriteFloat(f);
    if (nResult >= 0) nResult = stream.WriteBool(true);
    if (nResult >= 0) nResult = stream.WriteFloat(0.785f);
    if (nResult >= 0) nResult = stream.WriteInt32(1);
    for (float f : {1.0f, 360.0f, 0.0f, 0.0f, 0.0f})
      if (nResult >= 0) nResult = stream.WriteFloat(f);
    if (nResult >= 0) nResult = stream.WriteIndex(kZParticleShapeCount, 0);
    return nResult;
  }
  int WriteReferences(CZOStream& stream) override {
    int nResult = GetUniverseMgr()->WriteEntityReference(stream, m_pNamed);
    return nResult < 0 ? nResult : stream.WriteBool(false);
  }
  CZEntity* m_pNamed = nullptr;
};

// A world whose data part is the entity's alone, the same in every version: the
// world's own old layouts are not what this test is about.
class CZLayoutWorld : public CZWorld {
 public:
  int WriteData(CZOStream& stream) override { return CZEntity::WriteData(stream); }
  int ReadData(CZIStream& stream) override { return CZEntity::ReadData(stream); }
};

}  // namespace

TEST(CZParticleOldStreamTest, A1_0_835StreamGetsItsShapeMaterialAndPoseConstraint) {
  CZTestFrameworkPlatform platform;
  IZFrameworkPlatform* pOldPlatform = ZSetFrameworkPlatform(&platform);
  ZRegisterStreamTestClasses();
  ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
  ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
  ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZLayoutWorld(); });
  {
    CZFramework source(false, false);
    source.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(source.CreateObject(kZClassWorld));
    source.GetUniverse()->AddWorld(pWorld);
    // The state the simulator names, on its own.
    CZFullKS* pState = ZKindCast<CZFullKS>(source.CreateProperty(kZClassFullKS));
    source.AddProperty(pState, 0);
    pState->SetPosition(CZVector3(1, 2, 3));
    CZOldFormSimulator simulator;
    simulator.SetUniverseMgr(&source);
    simulator.m_pNamed = pState;

    CZWorldStreamBuilder b(1, 0, 835);
    CZWorldStreamBuilder::SetAddress(pState, 0, kZAddressKindProperty, 0);
    CZWorldStreamBuilder::SetAddress(&simulator, 0, kZAddressKindProcessor, 0);
    CZWorldStreamBuilder::SetAddress(pWorld, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
    b.WriteClock(source);
    b.WriteLong(1);
    b.WriteLong(0);
    b.WriteLong(0);  // data maps
    b.WriteLong(1);  // properties, both parts
    b.WriteChunk(pState, 3);
    b.WriteLong(0);  // objects
    b.WriteChunk(pWorld, 3);
    b.WriteLong(1);  // processors
    b.WriteChunk(&simulator, 1);
    b.WriteChunk(&simulator, 2);
    b.WriteBool(true);
    b.WriteLong(0);  // actions
    b.WriteLong(0);  // sensors
    b.WriteBool(false);
    b.WriteTail(0);
    const std::vector<uint8_t> bytes = b.GetBytes();
    simulator.Reset();

    CZFramework target(false, false);
    target.Init(nullptr, 0, nullptr);
    CZWorldStreamReader reader(bytes, 1, 0, 835);
    ASSERT_GE(target.GetPersister()->ReadWorld(reader.Stream()), 0)
        << target.GetPersister()->GetFailureNote();
    CZWorld* pLoaded = target.GetCurrentWorld();
    ASSERT_NE(pLoaded, nullptr);
    CZParticleSimulator* pSimulator = nullptr;
    CZPoseCns* pPose = nullptr;
    for (int i = 0; i < pLoaded->GetProcessors().GetCount(); ++i) {
      if (!pSimulator) pSimulator = ZKindCast<CZParticleSimulator>(pLoaded->GetProcessors().GetAt(i));
      if (!pPose) pPose = ZKindCast<CZPoseCns>(pLoaded->GetProcessors().GetAt(i));
    }
    ASSERT_NE(pSimulator, nullptr);
    ASSERT_NE(pPose, nullptr);
    CZParticleSystem* pSystem = pSimulator->GetParticleSystem();
    ASSERT_NE(pSystem, nullptr);
    // The system's own record was read from inside the simulator's chunk.
    EXPECT_EQ(pSystem->GetParamFloat(kZParamParticleRate, 0), 200.0f);
    ASSERT_GT(pSystem->GetOwnerCount(), 0);
    CZShape* pShape = ZKindCast<CZShape>(pSystem->GetOwnerAt(0));
    ASSERT_NE(pShape, nullptr);
    CZMaterial* pMaterial = ZKindCast<CZMaterial>(pShape->GetMaterial());
    ASSERT_NE(pMaterial, nullptr);
    // The stored colour went to the new material.
    EXPECT_EQ(pMaterial->GetMainColor()[0], 1.0f);
    EXPECT_EQ(pMaterial->GetMainColor()[1], 0.0f);
    EXPECT_GE(pLoaded->FindMember(pShape), 0);
    CZFullKS* pNamed = pSimulator->GetLegacyState();
    ASSERT_NE(pNamed, nullptr);
    EXPECT_EQ(pPose->GetReference(), pNamed);
    EXPECT_EQ(pPose->GetConstrainedKS(), pShape->GetKinematicState());
    EXPECT_EQ(pSimulator->GetEmitterState(), pShape->GetKinematicState());

    // The clock runs: the emitter follows the named state, and so do new particles.
    target.ResumeWorld();
    CZUpdateScheduler* pScheduler = target.GetScheduler();
    pScheduler->OnTimer(0.05f, true);
    pNamed->SetPosition(CZVector3(5, 2, 3));
    for (int i = 0; i < 4; ++i) pScheduler->OnTimer(0.05f, true);
    const CZFullKS* pEmitter = pSimulator->GetEmitterState();
    EXPECT_NEAR(pEmitter->GetPosition()[0], pNamed->GetPosition()[0], 1e-4f);
    bool bNearTheEmitter = false;
    for (int32_t i = 0; i < pSimulator->GetParticleSlotCount(); ++i) {
      const SZParticle& p = pSimulator->GetParticles()[i];
      if (p.m_bAlive && (p.m_Position - pEmitter->GetPosition()).Length() < 1.0f) bNearTheEmitter = true;
    }
    EXPECT_TRUE(bNearTheEmitter);
    target.Teardown();
    source.Teardown();
  }
  CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZWorld(); });
  ZSetFrameworkPlatform(pOldPlatform);
}
