// The bend, wave and push-surface deformers: the bend's geometry against the
// circle it wraps onto, its parameter rules and stream forms; the wave on a
// mesh and on other geometry; the push with a wall clock and pointer set by
// hand, its misses, its degenerate dent and its single end event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "CZBendDeform.h"
#include "CZCircleCurve.h"
#include "CZClock.h"
#include "CZCopyGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPushSurfaceDeform.h"
#include "CZWaveDeform.h"
#include "CZWorldStreamBuilder.h"
#include "IZUniverseEventHandler.h"
#include "ZDeformTestWorld.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The component index goes into the failure message, so a mismatch in x, y or z can be told apart.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTolerance) << k;
}

// The band of length 5 is bent through pi/2, so its radius is R = 5 / (pi/2) = 10/pi, about 3.183.
// The vertex at y = 5 sits at the end of the band and lands at (R - R cos(pi/2), R sin(pi/2)) =
// (R, R).
TEST(CZBendDeformTest, WrapsTheBandOnTheCircleAndCarriesTheRestRigidly) {
  CZMeshSurface mesh;
  ZFillMesh(mesh, {{0, 5, 0}, {0, 8, 0}, {1, -1, 0}, {2, 0, 0}, {0, 2.5f, 1}}, {}, {});
  CZBendDeform bend;
  bend.Bind(&mesh);
  bend.SetParamFloat(kZParamBendLength, 0, 5.0f);
  bend.SetParamFloat(kZParamBendAngle, 0, kPi / 2);
  EXPECT_TRUE(bend.NeedsUpdate());
  EXPECT_EQ(bend.Evaluate(), kZOk);
  const float R = 10.0f / kPi;
  const auto p = CZDeformTestWorld::Positions(&mesh);
  ExpectNear(p[0], CZVector3(R, R, 0), 1e-4f);
  // The vertex at y = 8 lies 3 past the end of the band. The circle's tangent there points along
  // +x, so the remaining 3 units are added to x and y stays at R.
  ExpectNear(p[1], CZVector3(R + 3, R, 0), 1e-4f);
  // y <= 0 is never written.
  EXPECT_EQ(p[2], CZVector3(1, -1, 0));
  EXPECT_EQ(p[3], CZVector3(2, 0, 0));
  // Halfway along the band, z kept: R - R cos(pi/4), R sin(pi/4).
  ExpectNear(p[4], CZVector3(R - R * std::cos(kPi / 4), R * std::sin(kPi / 4), 1), 1e-4f);
  // Applied: idle until something changes.
  EXPECT_FALSE(bend.NeedsUpdate());
  // The length alone is changed here, which has to be enough to make an already applied bend ask
  // for another evaluation.
  bend.SetParamFloat(kZParamBendLength, 0, 4.0f);
  EXPECT_TRUE(bend.NeedsUpdate());
  bend.Reset();
}

// Two cases use an angle below a thousandth of a radian in size on a normal band, and two use a
// real angle on a band without length. The length of -3 is stored as 0, by the rule that
// ParameterRules checks, so it ends up as the same case as 0.
TEST(CZBendDeformTest, TinyAnglesAndZeroLengthChangeNothing) {
  struct {
    float fAngle;
    float fLength;
  } const cases[] = {{0.0005f, 5.0f}, {-0.0009f, 5.0f}, {1.0f, 0.0f}, {1.0f, -3.0f}};
  for (const auto& c : cases) {
    CZMeshSurface mesh;
    ZFillGrid(mesh, 3, 2.0f);
    const auto before = CZDeformTestWorld::Positions(&mesh);
    const int32_t nStamp = mesh.GetVertexStamp();
    CZBendDeform bend;
    bend.Bind(&mesh);
    bend.SetParamFloat(kZParamBendLength, 0, c.fLength);
    bend.SetParamFloat(kZParamBendAngle, 0, c.fAngle);
    EXPECT_EQ(bend.Evaluate(), kZOk);
    EXPECT_EQ(CZDeformTestWorld::Positions(&mesh), before) << c.fAngle << " " << c.fLength;
    // Comparing positions would not notice vertices rewritten with the same values. The unchanged
    // stamp shows that the mesh was not marked as written either.
    EXPECT_EQ(mesh.GetVertexStamp(), nStamp);
    // Nothing to do is remembered too: no copy geometry is woken every frame.
    EXPECT_FALSE(bend.NeedsUpdate());
    bend.Reset();
  }
}

TEST(CZBendDeformTest, ParameterRules) {
  CZBendDeform bend;
  EXPECT_EQ(bend.GetParamLong(kZParamBendAxisPreset, 0), 2);
  // Preset 6 is the diagonal axis (1, 1, 1) scaled to unit length, so each component is 1/sqrt(3),
  // about 0.577. It is set twice to show that choosing the current preset again does not alter the
  // axis.
  bend.SetParamLong(kZParamBendAxisPreset, 0, 6);
  const float f = 1.0f / std::sqrt(3.0f);
  ExpectNear(bend.GetAxis(), CZVector3(f, f, f), 1e-5f);
  EXPECT_EQ(bend.GetParamLong(kZParamBendAxisPreset, 0), 6);
  bend.SetParamLong(kZParamBendAxisPreset, 0, 6);
  ExpectNear(bend.GetAxis(), CZVector3(f, f, f), 1e-5f);
  bend.SetParamLong(kZParamBendAxisPreset, 0, 9);  // ignored
  ExpectNear(bend.GetAxis(), CZVector3(f, f, f), 1e-5f);
  // The loop ends with preset 5 selected. The rejected axis values that follow must leave that in
  // place, which is why 5 is the value expected after them.
  for (int32_t n = 0; n < 6; ++n) {
    bend.SetParamLong(kZParamBendAxisPreset, 0, n);
    EXPECT_EQ(bend.GetParamLong(kZParamBendAxisPreset, 0), n);
  }
  // A zero or non-finite axis is ignored.
  bend.SetParamVct3(kZParamBendAxis, 0, CZVector3(0, 0, 0));
  bend.SetParamVct3(kZParamBendAxis, 0, CZVector3(std::nanf(""), 0, 1));
  EXPECT_EQ(bend.GetParamLong(kZParamBendAxisPreset, 0), 5);

  // A minimum of 10 is cut to 2 pi. The maximum of -10 then reads back as 2 pi as well, because it
  // may not drop below the minimum.
  bend.SetParamFloat(kZParamBendMinAngle, 0, 10.0f);
  EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendMinAngle, 0), 6.2831855f);
  bend.SetParamFloat(kZParamBendMaxAngle, 0, -10.0f);
  EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendMaxAngle, 0), 6.2831855f);
  // The minimum is lowered before the maximum. With the minimum still at 2 pi, a maximum of 1
  // would be below it and could not be stored as 1.
  bend.SetParamFloat(kZParamBendMinAngle, 0, -1.0f);
  bend.SetParamFloat(kZParamBendMaxAngle, 0, 1.0f);
  // The angle is held to the limits just set: 3 is above the maximum of 1 and becomes 1. The NaN
  // after it has to leave that 1 untouched, since a NaN cannot be ordered against either limit.
  bend.SetParamFloat(kZParamBendAngle, 0, 3.0f);
  EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendAngle, 0), 1.0f);
  bend.SetParamFloat(kZParamBendAngle, 0, std::nanf(""));
  EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendAngle, 0), 1.0f);
  bend.SetParamFloat(kZParamBendLength, 0, -2.0f);
  EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendLength, 0), 0.0f);
  EXPECT_EQ(bend.GetParamManipKind(kZParamBendCentre), 1);
  EXPECT_EQ(bend.GetParamManipKind(kZParamBendAngle), 10);
  EXPECT_EQ(bend.GetParamManipKind(kZParamBendLength), 0);
}

// The processor part of a chunk as a bend writes it, then the bend's fields
// laid out as the given version stores them.
std::vector<uint8_t> BendBytes(bool bOld, float fAngle) {
  // A default bend supplies the processor part of the chunk. The bend's own fields are written by
  // hand so that values the setters would refuse, such as a NaN angle, can be put in the stream.
  CZBendDeform source;
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  // The qualified call skips virtual dispatch and writes just the base class part. An unqualified
  // call would pick the bend's own version, and its fields would then be in the stream twice.
  source.CZProcessor::WriteData(out);
  CZCoordFrame frame;
  frame.m_Origin.Set(1, 2, 3);
  frame.Write(out);
  out.WriteFloat(fAngle);
  out.WriteFloat(-2.0f);
  out.WriteFloat(2.0f);
  // The old form has one more float between the maximum angle and the length. The value 99 makes a
  // reader that fails to skip it easy to spot, because the length would come out as 99 instead of
  // 4.
  if (bOld) out.WriteFloat(99.0f);
  out.WriteFloat(4.0f);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

TEST(CZBendDeformTest, StreamFormsOldAndNewAndHostileFloats) {
  struct {
    bool bOld;
    int16_t nBuild;
    float fAngle;
    int nResult;
  } const cases[] = {{false, 94, 0.5f, kZOk},
                     {true, 803, 0.5f, kZOk},
                     {false, 94, std::numeric_limits<float>::quiet_NaN(), kZReadError},
                     {false, 94, std::numeric_limits<float>::infinity(), kZReadError}};
  for (const auto& c : cases) {
    // Build 803 is paired with major version 1 and build 94 with major version 5. The reader takes
    // the layout from these numbers, so they must agree with the bOld flag given to BendBytes.
    const int16_t nMajor = c.nBuild == 803 ? 1 : 5;
    CZWorldStreamReader reader(BendBytes(c.bOld, c.fAngle), nMajor, 0, c.nBuild);
    CZBendDeform bend;
    const int nResult = bend.ReadData(reader.Stream());
    // ReadData may return any non-negative value on success, so those are folded into kZOk before
    // the comparison. Negative results are compared as they are.
    EXPECT_EQ(nResult >= 0 ? kZOk : nResult, c.nResult) << c.nBuild;
    if (c.nResult != kZOk) {
      // The defaults stay.
      EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendLength, 0), 5.0f);
      continue;
    }
    EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendAngle, 0), 0.5f);
    EXPECT_FLOAT_EQ(bend.GetParamFloat(kZParamBendLength, 0), 4.0f);
    EXPECT_EQ(bend.GetFrame().m_Origin, CZVector3(1, 2, 3));
  }
  // Truncated.
  std::vector<uint8_t> bytes = BendBytes(false, 0.5f);
  // The length is the last float written, so dropping two bytes leaves half of it. The read must
  // fail although the fields before it are complete.
  bytes.resize(bytes.size() - 2);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  CZBendDeform bend;
  EXPECT_LT(bend.ReadData(reader.Stream()), 0);
}

class CZWaveDeformTest : public testing::Test {
 protected:
  CZDeformTestWorld m_World;
};

// The same zero amplitude has two outcomes: a mesh keeps its positions, while the circle curve
// ends up with z = 0 at its vertices. The wave is bound again after SetGeometry because the shape
// then carries a different geometry.
TEST_F(CZWaveDeformTest, ZeroAmplitudeLeavesAMeshAndFlattensOtherGeometry) {
  CZMeshSurface* pMesh = nullptr;
  CZShape* pShape = m_World.AddShape(&pMesh);
  ZFillGrid(*pMesh, 3, 2.0f);
  CZWaveDeform wave;
  wave.Bind(pShape, m_World.m_Framework.GetUniverseClock());
  wave.SetParamFloat(kZParamWaveAmplitude, 0, 0.0f);
  const auto before = CZDeformTestWorld::Positions(pMesh);
  EXPECT_EQ(wave.Evaluate(), kZOk);
  EXPECT_EQ(CZDeformTestWorld::Positions(pMesh), before);
  wave.Reset();

  // A circle curve in the plane z = 0, lifted, then waved with amplitude 0 and then 1.
  CZGeometry* pCurve = static_cast<CZGeometry*>(m_World.m_Framework.CreateDataMap(kZClassCircleCurve));
  m_World.m_Framework.AddDataMap(pCurve, 0);
  pCurve->Regenerate();
  pShape->SetGeometry(pCurve);
  wave.Bind(pShape, m_World.m_Framework.GetUniverseClock());
  wave.SetParamFloat(kZParamWaveAmplitude, 0, 0.0f);
  EXPECT_EQ(wave.Evaluate(), kZOk);
  // An empty curve would let the loops over its positions pass without checking anything, so a
  // vertex count above zero is required first.
  ASSERT_GT(pCurve->GetVertexCount(), 0);
  for (const CZVector3& p : CZDeformTestWorld::Positions(pCurve)) EXPECT_EQ(p[2], 0.0f);
  wave.SetParamFloat(kZParamWaveAmplitude, 0, 1.0f);
  // A wavelength of 2 turns x into a phase of 2 pi x / 2 = pi x, the first term of the expected
  // sine. The test sets no frequency, so the 0.2 in the time term must match the value a new wave
  // starts with.
  wave.SetParamFloat(kZParamWaveLength, 0, 2.0f);
  EXPECT_EQ(wave.Evaluate(), kZOk);
  const float t = m_World.m_Framework.GetUniverseClock()->GetTime();
  for (const CZVector3& p : CZDeformTestWorld::Positions(pCurve))
    EXPECT_NEAR(p[2], std::sin(kPi * p[0] - t * 0.2f * 2 * kPi), 1e-5f);
  wave.Reset();
}

// The copy puts the saved positions back before each wave pass. Without it the second pass would
// start from vertices already displaced. The clock is not moved between the passes, so both use
// the same phase and the results can be compared exactly.
TEST_F(CZWaveDeformTest, WithACopyTwoPassesAtOneTimeAgree) {
  CZMeshSurface* pMesh = nullptr;
  CZShape* pShape = m_World.AddShape(&pMesh);
  ZFillGrid(*pMesh, 4, 2.0f);
  pMesh->AllocSeparatePositions();
  CZCopyGeometry copy;
  copy.Init(pShape);
  CZWaveDeform wave;
  wave.Bind(pShape, m_World.m_Framework.GetUniverseClock());
  copy.Evaluate();
  wave.Evaluate();
  const auto first = CZDeformTestWorld::Positions(pMesh);
  copy.Evaluate();
  wave.Evaluate();
  EXPECT_EQ(CZDeformTestWorld::Positions(pMesh), first);
  // The grid faces +z: the wave moved it along z only.
  bool bMoved = false;
  // Two passes that did nothing would also agree. At least one vertex off z = 0 shows that the
  // wave really displaced the grid.
  for (const CZVector3& p : first) bMoved = bMoved || p[2] != 0.0f;
  EXPECT_TRUE(bMoved);
  wave.Reset();
  copy.Reset();
}

// A wavelength below 0.0001 is raised to that floor, so 0.00005 and -3 both read back as 0.0001.
// Negative amplitudes and frequencies become 0, and values within range are kept.
TEST_F(CZWaveDeformTest, SetterRulesAndStoredValues) {
  CZWaveDeform wave;
  struct {
    int32_t nParam;
    float fValue;
    float fStored;
  } const cases[] = {{kZParamWaveLength, 0.0f, 0.0001f},     {kZParamWaveLength, -3.0f, 0.0001f},
                     {kZParamWaveLength, 0.00005f, 0.0001f}, {kZParamWaveLength, 2.0f, 2.0f},
                     {kZParamWaveAmplitude, -1.0f, 0.0f},    {kZParamWaveFrequency, -1.0f, 0.0f},
                     {kZParamWaveFrequency, 3.0f, 3.0f}};
  for (const auto& c : cases) {
    wave.SetParamFloat(c.nParam, 0, c.fValue);
    EXPECT_FLOAT_EQ(wave.GetParamFloat(c.nParam, 0), c.fStored) << c.nParam << " " << c.fValue;
  }
  // A stored zero wavelength obeys the same floor; a NaN is a read error.
  for (float fWavelength : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 5, 0, 94);
    wave.CZProcessor::WriteData(out);
    // Both floats ahead of the wavelength are 1, valid values, so the outcome of the read depends
    // on the wavelength alone.
    out.WriteFloat(1.0f);
    out.WriteFloat(1.0f);
    out.WriteFloat(fWavelength);
    CZWorldStreamReader reader(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), 5, 0, 94);
    CZWaveDeform read;
    const int nResult = read.ReadData(reader.Stream());
    if (std::isnan(fWavelength)) {
      EXPECT_EQ(nResult, kZReadError);
    } else {
      EXPECT_GE(nResult, 0);
      EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamWaveLength, 0), 0.0001f);
    }
  }
}

// Counts the universe events posted about one entity.
class CZEventCounter : public IZUniverseEventHandler {
 public:
  void OnUniverseEvent(CZEntity* pEntity) override {
    // The null test matters while m_pWatched is still null: an event that names no entity would
    // otherwise compare equal and be counted.
    if (pEntity && pEntity == m_pWatched) ++m_nCount;
  }
  CZEntity* m_pWatched = nullptr;
  int m_nCount = 0;
};

class CZPushSurfaceDeformTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pShape = m_World.AddShape(&m_pMesh);
    m_World.m_Framework.AddUniverseEventHandler(&m_Events);
  }
  // The handler has to be removed here because m_Events is declared after m_World and so is
  // destroyed before it. The framework would otherwise hold a pointer to a dead handler while the
  // world is torn down.
  void TearDown() override { m_World.m_Framework.RemoveUniverseEventHandler(&m_Events); }
  // The mesh must be filled before this is called, since its current positions are saved here for
  // the copy to restore. The copy is added ahead of the push because the restore has to come
  // before the dent, or each tick would dent an already dented mesh.
  CZPushSurfaceDeform* Push() {
    m_pMesh->AllocSeparatePositions();
    CZCopyGeometry* pCopy =
        ZKindCast<CZCopyGeometry>(m_World.m_Framework.CreateProcessor(kZClassCopyGeometry));
    pCopy->Init(m_pShape);
    m_World.m_Framework.AddProcessorToCurrentWorld(pCopy, true);
    CZPushSurfaceDeform* pPush =
        ZKindCast<CZPushSurfaceDeform>(m_World.m_Framework.CreateProcessor(kZClassPushSurfaceDeform));
    pPush->Init(m_pShape);
    // With a rising rate of 1.0, the single second between the two ticks of PressFully brings the
    // intensity from 0 to 1.
    pPush->SetRampRates(1.0f, 0.5f);
    m_World.m_Framework.AddProcessorToCurrentWorld(pPush, true);
    pPush->Start();
    // Watching begins after Start, so events posted while the push is set up and started are not
    // counted.
    m_Events.m_pWatched = pPush;
    return pPush;
  }
  // Full intensity: the first tick records the time, the second a second later.
  void PressFully() {
    m_World.SetWallClock(100);
    m_World.Tick();
    m_World.SetWallClock(101);
    m_World.Tick();
  }

  CZDeformTestWorld m_World;
  CZShape* m_pShape = nullptr;
  CZMeshSurface* m_pMesh = nullptr;
  CZEventCounter m_Events;
};

TEST_F(CZPushSurfaceDeformTest, DentsTheFacesUnderThePointerAndEndsWithOneEvent) {
  ZFillGrid(*m_pMesh, 8, 2.0f);
  const auto rest = CZDeformTestWorld::Positions(m_pMesh);
  CZPushSurfaceDeform* pPush = Push();
  EXPECT_TRUE(pPush->IsManipulator());
  EXPECT_TRUE(pPush->IsDeformer());
  PressFully();
  EXPECT_FLOAT_EQ(pPush->GetIntensity(), 1.0f);
  ExpectNear(pPush->GetPushDirection(), CZVector3(0, 0, -1), 0.01f);
  // The centre vertex went down by the full depth, the border stayed.
  const auto dented = CZDeformTestWorld::Positions(m_pMesh);
  // The push depth is a fifth of the mesh's diagonal. This grid runs from -2 to 2 in x and y, so s
  // = sqrt(32), about 5.657, and the full depth is about 1.131. The tolerance of 3 percent is
  // about 0.034.
  const float s = std::sqrt(4.0f * 4.0f + 4.0f * 4.0f);
  size_t nCentre = 0, nCorner = 0;
  // The vertices are found by position, so the test does not depend on the order in which the grid
  // stores them. The exact float comparison needs grid points lying precisely on 0 and 2.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i][0] == 0.0f && rest[i][1] == 0.0f) nCentre = i;
    if (rest[i][0] == 2.0f && rest[i][1] == 2.0f) nCorner = i;
  }
  // Within a pixel of the axis: nearly the full depth.
  EXPECT_NEAR(dented[nCentre][2], -s * 0.2f, s * 0.2f * 0.03f);
  EXPECT_EQ(dented[nCorner], rest[nCorner]);
  for (const CZVector3& p : dented)
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));

  // Release returns false because the push is not over yet: the dent still has to fade. At 0.5 per
  // second an intensity of 1 is gone in two seconds, so the later ticks of the loop would reveal a
  // second end event.
  EXPECT_FALSE(pPush->Release());
  for (int32_t t = 102; t < 108; ++t) {
    m_World.SetWallClock(t);
    m_World.Tick();
  }
  EXPECT_TRUE(pPush->IsDone());
  EXPECT_EQ(m_Events.m_nCount, 1);
  // Flat again: the last evaluation restored and did not dent.
  EXPECT_EQ(CZDeformTestWorld::Positions(m_pMesh), rest);
}

TEST_F(CZPushSurfaceDeformTest, MissesAndTurnedAwayFacesLeaveTheMeshAlone) {
  struct {
    const char* szCase;
    bool bTurnAway;
    int32_t nX, nY;
  } const cases[] = {{"pointer far off the mesh", false, 2, 2}, {"faces turned away", true, -1, -1}};
  for (const auto& c : cases) {
    CZMeshSurface* pMesh = nullptr;
    // Each case gets a fresh shape and mesh, stored in the fixture's members because Push works on
    // those.
    m_pShape = m_World.AddShape(&pMesh);
    m_pMesh = pMesh;
    ZFillGrid(*m_pMesh, 4, 0.5f);
    if (c.bTurnAway) m_pMesh->Reverse();
    // A coordinate of -1 means that the pointer stays where it is. The turned away case needs it
    // over the mesh, so that the facing and not the aim is what prevents a dent.
    if (c.nX >= 0) m_World.PointAt(c.nX, c.nY);
    const auto rest = CZDeformTestWorld::Positions(m_pMesh);
    Push();
    PressFully();
    EXPECT_EQ(CZDeformTestWorld::Positions(m_pMesh), rest) << c.szCase;
    // The pointer goes back to the middle for the next case. Left at (2, 2), it would miss the
    // mesh and the turned away case would pass for the wrong reason.
    m_World.PointAtWorld(CZVector3(0, 0, 0));
  }
}

// A single marked vertex at distance 0 from the axis is the degenerate dent: a falloff scaled by
// the largest marked distance would divide 0 by 0. The finiteness checks catch the NaN this would
// produce.
TEST_F(CZPushSurfaceDeformTest, MarkedVerticesAllOnTheAxisTakeTheFullDepth) {
  // One vertex near the axis; the others far outside the dent radius.
  ZFillMesh(*m_pMesh, {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {-20, -20, 0}}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}},
            {});
  CZPushSurfaceDeform* pPush = Push();
  PressFully();
  // Put the vertex exactly where the pointer's ray meets the plane z = 0.
  const CZVector3 P = pPush->GetPushPoint(), D = pPush->GetPushDirection();
  // Solves P.z + t D.z = 0 for t, which needs a ray that is not parallel to the plane. For P = (0,
  // 0, 10) and D = (0, 0, -1), t is 10 and X is the origin.
  const CZVector3 X = P + D * (-P[2] / D[2]);
  // The saved position is changed, not the live vertex, because the next tick restores the mesh
  // from the saved ones and would overwrite an edit made to the vertex itself.
  m_pMesh->GetSeparatePositions()[0] = X;
  m_World.SetWallClock(102);
  m_World.Tick();
  // The mesh spans -20 to 20 in x and y, so s is about 56.57 and the expected depth about 11.31.
  const float s = std::sqrt(40.0f * 40.0f + 40.0f * 40.0f);
  const auto p = CZDeformTestWorld::Positions(m_pMesh);
  for (const CZVector3& q : p) EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]));
  EXPECT_NEAR(p[0][0], X[0], 1e-4f);
  EXPECT_NEAR(p[0][1], X[1], 1e-4f);
  EXPECT_NEAR(p[0][2], -s * 0.2f, 1e-3f);
}

TEST_F(CZPushSurfaceDeformTest, ScratchGrowsWithTheVertexCount) {
  ZFillGrid(*m_pMesh, 2, 2.0f);
  CZPushSurfaceDeform* pPush = Push();
  const size_t nBefore = pPush->GetScratchSize();
  EXPECT_EQ(nBefore, static_cast<size_t>(m_pMesh->GetVertexCount()));
  // The saved positions belong to the old vertex count, so they are released before the refill and
  // allocated again for the larger grid. The push is not initialised again, which leaves its
  // scratch to grow during evaluation.
  m_pMesh->FreeSeparatePositions();
  ZFillGrid(*m_pMesh, 8, 2.0f);
  m_pMesh->AllocSeparatePositions();
  PressFully();
  EXPECT_GE(pPush->GetScratchSize(), static_cast<size_t>(m_pMesh->GetVertexCount()));
}

// One side of the restore comparison: a grid with saved positions on a shape
// of its own (outside the world, so that the push follows the ray it is
// given), with a bend, a wave and a push bound to it.
class CZRestoreSide {
 public:
  // The wave and the push reach the mesh through the shape, so they are bound after SetGeometry,
  // while the bend takes the mesh directly. The positions are saved straight after the fill,
  // before any deformer can move them.
  CZRestoreSide(CZDeformTestWorld& world, bool bTracked)
      : m_World(world), m_bTracked(bTracked), m_pMesh(new CZMeshSurface()) {
    ZFillGrid(*m_pMesh, 8, 2.0f);
    m_pMesh->AllocSeparatePositions();
    m_Shape.SetKinematicState(&m_Placement);
    m_Shape.SetGeometry(m_pMesh);
    m_Bend.Bind(m_pMesh);
    m_Bend.SetParamFloat(kZParamBendLength, 0, 1.5f);
    m_Bend.SetParamFloat(kZParamBendAngle, 0, 1.0f);
    m_Wave.Bind(&m_Shape, world.m_Framework.GetUniverseClock());
    m_Wave.SetParamFloat(kZParamWaveAmplitude, 0, 0.1f);
    m_Push.Init(&m_Shape);
    m_Push.SetRampRates(1.0f, 0.5f);
    // The first evaluation starts the ramp.
    world.SetWallClock(100);
    m_Push.Start();
    m_Push.Evaluate();
  }
  // The deformers let go first, then the shape, and the mesh is deleted last. The members' own
  // destructors run after this body, so a deformer left bound would still refer to a deleted mesh.
  ~CZRestoreSide() {
    m_Bend.Reset();
    m_Wave.Reset();
    m_Push.Reset();
    m_Shape.SetGeometry(nullptr);
    m_Shape.SetKinematicState(nullptr);
    delete m_pMesh;
  }
  // This class owns m_pMesh through a raw pointer, so a copy would delete the same mesh twice.
  CZRestoreSide(const CZRestoreSide&) = delete;
  CZRestoreSide& operator=(const CZRestoreSide&) = delete;
  // The geometry's own restore, or (the oracle) every vertex written back in a plain write access.
  void Restore() {
    if (m_bTracked) {
      m_pMesh->CommitSeparatePositions();
      return;
    }
    // The saved positions are read through a const mesh. Taking them through the writable accessor
    // counts as a possible edit, as the "saved position edited" case below expects.
    const CZVector3* pSaved = static_cast<const CZMeshSurface*>(m_pMesh)->GetSeparatePositions();
    CZGeometryAccess access(m_pMesh, kZAccessWritePositions);
    SZVertex* v = m_pMesh->GetVertices();
    for (int32_t i = 0; i < m_pMesh->GetVertexCount(); ++i) {
      v[i].x = pSaved[i][0];
      v[i].y = pSaved[i][1];
      v[i].z = pSaved[i][2];
    }
  }
  // The ray starts 10 above the grid and points straight down at (fX, fY). The clock is one second
  // past the time recorded in the constructor, so the push is at full intensity. Repeated dents
  // keep the clock at 101 and so do not change the ramp.
  void Dent(float fX, float fY) {
    m_Push.SetPushRay(CZVector3(fX, fY, 10.0f), CZVector3(0.0f, 0.0f, -1.0f));
    m_World.SetWallClock(101);
    m_Push.Evaluate();
  }
  // Nothing is read from the mesh here; opening the access is what requests the normals.
  // ExpectSameRestore looks at the stored normals without an access of its own, so both sides must
  // call this before the comparison.
  void ReadNormals() {
    CZGeometryAccess access(m_pMesh, kZAccessReadVertexNormals | kZAccessReadFaceNormals);
  }

  CZDeformTestWorld& m_World;
  bool m_bTracked;
  CZMeshSurface* m_pMesh;
  CZFullKS m_Placement;
  CZShape m_Shape;
  CZBendDeform m_Bend;
  CZWaveDeform m_Wave;
  CZPushSurfaceDeform m_Push;
};

void ExpectSameRestore(CZMeshSurface& mesh, CZMeshSurface& oracle, const char* szCase) {
  // The counts are checked first because the loops below use one mesh's counts to index both
  // meshes.
  ASSERT_EQ(mesh.GetVertexCount(), oracle.GetVertexCount()) << szCase;
  ASSERT_EQ(mesh.GetQuadCount(), oracle.GetQuadCount()) << szCase;
  ASSERT_EQ(mesh.GetTriangleCount(), oracle.GetTriangleCount()) << szCase;
  EXPECT_EQ(mesh.GetVertexStamp(), oracle.GetVertexStamp()) << szCase;
  const CZVector3* pSaved = static_cast<const CZMeshSurface&>(mesh).GetSeparatePositions();
  int nBad = 0;
  for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const SZVertex &a = mesh.GetVertices()[i], &b = oracle.GetVertices()[i];
    const float fSaved[3] = {pSaved[i][0], pSaved[i][1], pSaved[i][2]};
    // Normals are compared bit for bit with the oracle's, and positions with the mesh's own saved
    // ones. Six floats are taken from nx onwards, which relies on those fields being contiguous in
    // SZVertex. Bad elements are counted so that a broken case gives one message instead of
    // hundreds.
    if (std::memcmp(&a.nx, &b.nx, 6 * sizeof(float)) != 0 || std::memcmp(&a.x, fSaved, sizeof(fSaved)) != 0)
      ++nBad;
  }
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q)
    if (!(mesh.GetQuads()[q].vNormal1 == oracle.GetQuads()[q].vNormal1) ||
        !(mesh.GetQuads()[q].vNormal2 == oracle.GetQuads()[q].vNormal2))
      ++nBad;
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    if (!(mesh.GetTriangles()[t].vNormal == oracle.GetTriangles()[t].vNormal)) ++nBad;
  EXPECT_EQ(nBad, 0) << szCase;
}

// Whoever wrote positions, and however, the restore leaves every vertex, every
// normal and the vertex stamp as writing every saved position back does; only
// writers that declare what they wrote leave the next restore a part to do.
TEST_F(CZWaveDeformTest, ARestoreAfterAnyWriterMatchesWritingEverySavedPositionBack) {
  // One of the cases captures this mesh by reference, so it has to be declared before the cases
  // and outlive them.
  CZMeshSurface other;
  ZFillGrid(other, 2, 1.0f);
  struct SZCase {
    const char* szCase;
    // Runs once on each side, so it must do the same thing both times for the comparison to mean
    // anything.
    std::function<void(CZRestoreSide&)> write;
    bool bAll;  // the next restore writes every vertex back
  } const cases[] = {
      {"nothing written", [](CZRestoreSide&) {}, false},
      {"bend", [](CZRestoreSide& s) { s.m_Bend.Evaluate(); }, false},
      {"wave", [](CZRestoreSide& s) { s.m_Wave.Evaluate(); }, true},
      {"push elsewhere", [](CZRestoreSide& s) { s.Dent(1.0f, -0.6f); }, false},
      {"push, normals read, push on top",
       [](CZRestoreSide& s) {
         // Two dents follow each other with no restore between them, and the normals are brought
         // up to date in the middle. The restore has to undo both dents, including the normals
         // already computed from the first.
         s.Dent(-0.5f, 0.5f);
         s.ReadNormals();
         s.Dent(0.7f, 0.4f);
       },
       false},
      {"two vertices declared, normals read",
       [](CZRestoreSide& s) {
         {
           CZDeclaredWriteAccess access(s.m_pMesh, kZAccessWritePositions);
           // The vertices are declared one at a time and out of order. The inner block closes the
           // access before the normals are requested.
           for (int32_t v : {40, 9}) {
             s.m_pMesh->GetVertices()[v].z += 0.4f;
             s.m_pMesh->DeclarePositionWritten(v);
           }
         }
         s.ReadNormals();
       },
       false},
      {"one vertex declared, only face normals read",
       [](CZRestoreSide& s) {
         {
           CZDeclaredWriteAccess access(s.m_pMesh, kZAccessWritePositions);
           s.m_pMesh->GetVertices()[31].x += 0.3f;
           s.m_pMesh->DeclarePositionsWritten(31, 1);
         }
         // Face normals are requested without vertex normals, so the two kinds can be out of step
         // when the restore runs. Both must still match the oracle afterwards.
         CZGeometryAccess access(s.m_pMesh, kZAccessReadFaceNormals);
       },
       false},
      {"plain write access",
       [](CZRestoreSide& s) {
         CZGeometryAccess access(s.m_pMesh, kZAccessWritePositions);
         s.m_pMesh->GetVertices()[7].z += 0.5f;
       },
       true},
      {"vertices written with no access open",
       [](CZRestoreSide& s) { s.m_pMesh->GetVertices()[12].y -= 0.25f; }, true},
      {"saved position edited", [](CZRestoreSide& s) { s.m_pMesh->GetSeparatePositions()[30][2] += 0.25f; },
       true},
      {"position parameter set",
       [](CZRestoreSide& s) { s.m_pMesh->SetParamVct3At(kZParamVertexPosition, 40, 0, CZVector3(0, 0, 3)); },
       true},
      {"plain write inside a declared one",
       [](CZRestoreSide& s) {
         CZDeclaredWriteAccess outer(s.m_pMesh, kZAccessWritePositions);
         // The inner access makes no promise about what it writes, and vertex 3 is never declared.
         // The declaring access around it must not hide that, so a full restore is expected.
         CZGeometryAccess inner(s.m_pMesh, kZAccessWritePositions);
         s.m_pMesh->GetVertices()[3].x += 1.0f;
       },
       true},
      {"written after a restore inside an open write access",
       [](CZRestoreSide& s) {
         CZGeometryAccess access(s.m_pMesh, kZAccessWritePositions);
         // This restore happens while the write access is still open, so it cannot settle matters
         // for good: vertex 50 is moved afterwards without being declared. The next restore must
         // therefore write everything back.
         s.Restore();
         s.m_pMesh->GetVertices()[50].z -= 1.0f;
       },
       true},
      {"topology written, then a push",
       [](CZRestoreSide& s) {
         { CZGeometryAccess access(s.m_pMesh, kZAccessWriteTopology); }
         // A push alone leaves a partial restore, as "push elsewhere" shows. Here its declared
         // writes come after a topology access and must not narrow the full restore which that
         // access calls for, even though the topology was not actually changed.
         s.Dent(0.0f, 0.0f);
       },
       true},
      {"point appended, then a push",
       [](CZRestoreSide& s) {
         s.m_pMesh->AppendPoint(CZVector3(0.05f, 0.05f, 0.0f));
         s.Dent(0.0f, 0.0f);
       },
       true},
      {"dented, then a vertex inserted in front",
       [](CZRestoreSide& s) {
         s.Dent(0.3f, 0.3f);
         // The new vertex in front shifts the numbers of those behind it, so a record of dented
         // vertices by number would point at the wrong ones. Restoring everything avoids relying
         // on such a record.
         s.m_pMesh->InsertVertices(1, 0);
       },
       true},
      {"dented, then the first vertex removed",
       [](CZRestoreSide& s) {
         s.Dent(0.3f, 0.3f);
         s.m_pMesh->RemoveVertex(0);
       },
       true},
      {"copied from another mesh, then a push",
       [&other](CZRestoreSide& s) {
         s.m_pMesh->CopyFrom(&other);
         s.Dent(0.0f, 0.0f);
       },
       true},
  };
  for (const SZCase& c : cases) {
    // Both sides share one world and its clock. They get the same writes and differ in how Restore
    // puts the positions back.
    CZRestoreSide tracked(m_World, true), oracle(m_World, false);
    for (CZRestoreSide* pSide : {&tracked, &oracle}) {
      // Takes each side through a full round of dent, restore and normals first. The case then
      // starts from a mesh that has already been restored once and has nothing left pending, which
      // the assertion below confirms for the tracked side.
      pSide->ReadNormals();
      pSide->Dent(0.1f, 0.2f);
      pSide->Restore();
      pSide->ReadNormals();
    }
    ASSERT_FALSE(tracked.m_pMesh->AreAllPositionsMoved()) << c.szCase;
    c.write(tracked);
    c.write(oracle);
    // The flag is checked before the restore, which clears it. A false value here means that the
    // writer declared what it touched, so the matching result below must come from a partial
    // restore.
    EXPECT_EQ(tracked.m_pMesh->AreAllPositionsMoved(), c.bAll) << c.szCase;
    tracked.Restore();
    oracle.Restore();
    EXPECT_FALSE(tracked.m_pMesh->AreAllPositionsMoved()) << c.szCase;
    tracked.ReadNormals();
    oracle.ReadNormals();
    ExpectSameRestore(*tracked.m_pMesh, *oracle.m_pMesh, c.szCase);
  }
}

}  // namespace
