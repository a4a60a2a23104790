// The surface constraint on a tilted quad: tracking against the projection
// onto the plane, a stored face coordinate, the maximum distance, orienting
// an axis onto the normal, the level, cloning, the setters and the stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZShape.h"
#include "CZSurfaceCns.h"
#include "CZTypedValue.h"
#include "ZMeshFixture.h"

namespace {

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

CZOri About(const CZVector3& axis, float fAngle) {
  CZOri r;
  r.SetAxisAngle(axis, fAngle);
  return r;
}

// Hands out a real constraint for CloneTo and records what the framework was asked.
class CZSurfaceMgr : public CZFakeUniverseMgr {
 public:
  CZProcessor* CreateProcessor(int32_t nClassID) override {
    if (nClassID != kZClassSurfaceCns) return nullptr;
    m_Made.SetUniverseMgr(this);
    return &m_Made;
  }
  IZPoseMixer* GetPoseMixer(CZFullKS*, int32_t nLevel, bool) override {
    m_nLevelAsked = nLevel;
    return &m_Mixer;
  }
  void AddProcessorToCurrentWorld(CZProcessor* p, bool bEnable) override {
    m_pAdded = p;
    m_bEnabled = bEnable;
  }
  void UpdateProcessorInputs(CZProcessor*) override { ++m_nRebinds; }
  CZSurfaceCns m_Made;
  CZPoseMixer m_Mixer;
  CZProcessor* m_pAdded = nullptr;
  bool m_bEnabled = false;
  int32_t m_nLevelAsked = 0;
  int m_nRebinds = 0;
};

// A quad over [-1, 1]^2 in its own z = 0, facing +z, turned about X and lifted.
struct CZSurfaceCnsTest : public ::testing::Test {
  void SetUp() override {
    ZFillGrid(mesh, 1, 1.0f);
    surfaceState.SetRotation(About(CZVector3(1, 0, 0), 0.4f));
    surfaceState.SetPosition(CZVector3(0, 0, 1));
    shape.SetKinematicState(&surfaceState);
    shape.SetGeometry(&mesh);
    mixer.Init(&state, 2000);
    cns.SetUniverseMgr(&mgr);
    cns.Init(&state, &shape, &mixer);
    normal.Set(0, -std::sin(0.4f), std::cos(0.4f));
  }
  void TearDown() override {
    cns.Reset();
    mixer.Reset();
    mgr.m_Made.Reset();
    mgr.m_Mixer.Reset();
  }
  int Tick() {
    int nResult = cns.Evaluate();
    mixer.Evaluate();
    return nResult;
  }
  // The oracle: the point projected onto the plane through (0, 0, 1).
  CZVector3 Projected(const CZVector3& p) const {
    const CZVector3 c(0, 0, 1);
    return p - normal * (p - c).Dot(normal);
  }
  CZVector3 Attached() const {
    CZVector3 a;
    state.LocalToGlobalPoint(cns.GetAttachPoint(), a);
    return a;
  }

  CZSurfaceMgr mgr;
  CZMeshSurface mesh;
  CZFullKS surfaceState;
  CZShape shape;
  CZFullKS state;
  CZPoseMixer mixer;
  CZSurfaceCns cns;
  CZVector3 normal;
};

}  // namespace

TEST_F(CZSurfaceCnsTest, TrackingPutsTheAttachmentPointOnTheNearestSurfacePoint) {
  cns.SetParamVct3(kZParamSurfAttachPoint, 0, CZVector3(0, 0, -0.5f));
  state.SetRotation(About(CZVector3(0, 1, 0), 0.7f));
  // Over the quad, below it and near it, in the surface's own frame; the
  // attachment point lies 0.5 below the object's origin.
  const CZVector3 starts[] = {CZVector3(0.3f, 0.4f, 4), CZVector3(-0.5f, -0.2f, -3),
                              CZVector3(0.1f, 0.6f, 0.2f)};
  CZVector3 lastFace(-5, 0, 0);
  for (const CZVector3& local : starts) {
    CZVector3 p;
    surfaceState.LocalToGlobalPoint(local, p);
    state.SetPosition(CZVector3(0, 0, 0));
    const CZVector3 offset = Attached();
    state.SetPosition(p - offset);
    const CZVector3 before = Attached();
    EXPECT_EQ(Tick(), kZOk);
    ExpectNear(Attached(), Projected(before));
    // The face coordinate output names that same point.
    CZVector3 face, onFace;
    cns.GetParamVct3(kZParamSurfFacePoint, 0, face);
    mesh.GetFacePoint(face, onFace);
    surfaceState.LocalToGlobalPointInPlace(onFace);
    ExpectNear(onFace, Attached());
    EXPECT_FALSE(face == lastFace);
    lastFace = face;
  }
  ASSERT_EQ(cns.GetNbOutputs(), 2);
  CZEntity* pOut = nullptr;
  int32_t nParamID = 0;
  cns.GetOutput(1, &pOut, &nParamID);
  EXPECT_EQ(pOut, &cns);
  EXPECT_EQ(nParamID, kZParamSurfFacePoint);
  cns.GetOutput(0, &pOut, &nParamID);
  EXPECT_EQ(pOut, &mixer);
  EXPECT_EQ(nParamID, kZPoseChannelPosition);
  CZTypedValue limit;
  EXPECT_EQ(cns.GetAllowedTranslation(limit), kZLimitAlongSegment);
  EXPECT_EQ(limit.GetType(), kZValueEmpty);
}

TEST_F(CZSurfaceCnsTest, WithoutTrackingTheStoredFaceCoordinateHolds) {
  state.SetPosition(CZVector3(0.5f, 0.5f, 3));
  Tick();
  const CZVector3 held = Attached();
  cns.SetParamBool(kZParamSurfTrack, false);
  EXPECT_EQ(mgr.m_nRebinds, 1);
  EXPECT_EQ(cns.GetNbOutputs(), 1);
  // Dragged away, it comes back to the same surface point.
  state.SetPosition(CZVector3(-0.9f, 0.9f, -4));
  Tick();
  ExpectNear(Attached(), held);
  CZTypedValue limit;
  EXPECT_EQ(cns.GetAllowedTranslation(limit), kZLimitFixed);
  ASSERT_NE(limit.GetVector3(), nullptr);
  ExpectNear(*limit.GetVector3(), held);
  // A stored face coordinate that names no face moves nothing.
  cns.SetParamVct3(kZParamSurfFacePoint, 0, CZVector3(-1, 0, 0));
  EXPECT_EQ(cns.Evaluate(), kZNothingToDo);
}

TEST_F(CZSurfaceCnsTest, AMaximumDistanceDrawsThePointBackAlongItsLine) {
  cns.SetParamFloat(kZParamSurfMaxDistance, 0, 0.5f);
  struct {
    float fDistance;  // from the plane along its normal
    float fExpected;
  } const cases[] = {{2.0f, 0.5f}, {-2.0f, -0.5f}, {0.3f, 0.3f}, {0.5f, 0.5f}};
  for (const auto& c : cases) {
    const CZVector3 q = Projected(CZVector3(0.2f, 0.1f, 1));
    state.SetPosition(q + normal * c.fDistance);
    Tick();
    ExpectNear(Attached(), q + normal * c.fExpected);
  }
  // Off the line of the normal too: drawn back towards its own surface point.
  const CZVector3 p = CZVector3(3, 0.2f, 2);
  state.SetPosition(p);
  Tick();
  CZVector3 face, q;
  cns.GetParamVct3(kZParamSurfFacePoint, 0, face);
  mesh.GetFacePoint(face, q);
  surfaceState.LocalToGlobalPointInPlace(q);
  CZVector3 d = p - q;
  d.Normalize();
  ExpectNear(Attached(), q + d * 0.5f);
  // Values <= 0 store 0; NaN is ignored.
  cns.SetParamFloat(kZParamSurfMaxDistance, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(cns.GetMaxDistance(), 0.5f);
  cns.SetParamFloat(kZParamSurfMaxDistance, 0, -1.0f);
  EXPECT_FLOAT_EQ(cns.GetMaxDistance(), 0.0f);
}

TEST_F(CZSurfaceCnsTest, OrientingTurnsTheAimAxisOntoTheNormalOnTopOfTheCurrentRotation) {
  cns.SetParamVct3(kZParamSurfAimAxis, 0, CZVector3(0, 1, 0));
  cns.SetParamBool(kZParamSurfOrient, true);
  EXPECT_EQ(cns.GetPriority(), 6000);
  EXPECT_EQ(cns.GetInputPriority(3), 5999);
  CZEntity* pOut = nullptr;
  int32_t nParamID = 0;
  cns.GetOutput(0, &pOut, &nParamID);
  EXPECT_EQ(nParamID, kZPoseChannelPosOri);
  // The test writes into a mixer of its own level.
  mixer.Reset();
  mixer.Init(&state, 6000);
  cns.SetOutputEntity(0, &mixer);
  const CZOri current = About(CZVector3(1, 2, 3), 0.9f);
  state.SetRotation(current);
  state.SetPosition(CZVector3(0.2f, 0.3f, 2));
  EXPECT_EQ(Tick(), kZOk);
  CZOri now;
  state.GetRotation(now);
  CZVector3 y;
  now.GetYAxis(y);
  ExpectNear(y, normal);
  // The shortest turn: its angle is the angle between the old +Y and the normal.
  CZVector3 oldY;
  current.GetYAxis(oldY);
  CZOri turn;
  turn.SetDifference(now, current);
  EXPECT_NEAR(turn.GetAngle(), std::acos(oldY.Dot(normal)), 1e-3f);
  // The aim axis code and the global aim axis.
  EXPECT_EQ(cns.GetParamLong(kZParamSurfAimAxisCode, 0), 1);
  CZVector3 global;
  cns.GetParamVct3(kZParamSurfAimAxis, 3, global);
  ExpectNear(global, normal);
  cns.SetParamVct3(kZParamSurfAimAxis, 3, CZVector3(0, 0, 0));  // ignored
  EXPECT_EQ(cns.GetParamLong(kZParamSurfAimAxisCode, 0), 1);
  cns.SetParamLong(kZParamSurfAimAxisCode, 0, 5);
  ExpectNear(cns.GetAimAxis(), CZVector3(0, 0, -1));
  cns.SetParamLong(kZParamSurfAimAxisCode, 0, 6);
  ExpectNear(cns.GetAimAxis(), CZVector3(1, 1, 1));
  cns.SetParamLong(kZParamSurfAimAxisCode, 0, 9);
  ExpectNear(cns.GetAimAxis(), CZVector3(1, 1, 1));
}

TEST_F(CZSurfaceCnsTest, OrientMovesTheLevelAndACloneStartsAt2000) {
  cns.SetParamVct3(kZParamSurfAttachPoint, 0, CZVector3(0.1f, 0.2f, 0.3f));
  cns.SetParamFloat(kZParamSurfMaxDistance, 0, 0.25f);
  cns.SetParamBool(kZParamSurfOrient, true);
  cns.SetParamBool(kZParamSurfOrient, true);  // no change, no rebinding
  EXPECT_EQ(mgr.m_nRebinds, 1);
  EXPECT_EQ(cns.GetPriority(), 6000);
  CZFullKS other;
  IZConstraint* pClone = cns.CloneTo(&other);
  ASSERT_EQ(pClone, &mgr.m_Made);
  EXPECT_EQ(mgr.m_nLevelAsked, 2000);
  EXPECT_EQ(mgr.m_Made.GetPriority(), 2000);
  EXPECT_TRUE(mgr.m_Made.IsOrienting());
  EXPECT_FLOAT_EQ(mgr.m_Made.GetMaxDistance(), 0.25f);
  ExpectNear(mgr.m_Made.GetAttachPoint(), CZVector3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(mgr.m_Made.GetConstrainedKS(), &other);
  EXPECT_EQ(mgr.m_Made.GetReferenceKS(), &surfaceState);
  EXPECT_EQ(mgr.m_pAdded, &mgr.m_Made);
  EXPECT_TRUE(mgr.m_bEnabled);
  cns.SetParamBool(kZParamSurfOrient, false);
  EXPECT_EQ(cns.GetPriority(), 2000);
  // Writability: only the attachment point and the maximum distance.
  for (int32_t n = kZParamSurfAttachPoint; n <= kZParamSurfTrack; ++n) {
    const bool bYes = n == kZParamSurfAttachPoint || n == kZParamSurfMaxDistance;
    EXPECT_EQ(cns.IsParamWritable(n), bYes) << n;
    EXPECT_EQ(cns.IsParamAnimatable(n), bYes) << n;
  }
  // The constraint is a reader of what it names, the surface object included.
  EXPECT_TRUE(shape.GetReaderProcessors().Contains(&cns));
  EXPECT_TRUE(mesh.GetReaderProcessors().Contains(&cns));
  EXPECT_TRUE(surfaceState.GetReaderProcessors().Contains(&cns));
  mgr.m_Made.Reset();
  EXPECT_FALSE(shape.GetReaderProcessors().Contains(&mgr.m_Made));
}

TEST_F(CZSurfaceCnsTest, TheStreamFormReadsBackAndRefusesBadValues) {
  cns.SetParamVct3(kZParamSurfAttachPoint, 0, CZVector3(1, 2, 3));
  cns.SetParamVct3(kZParamSurfFacePoint, 0, CZVector3(1, 0.25f, 0.5f));
  cns.SetParamFloat(kZParamSurfMaxDistance, 0, 0.75f);
  cns.SetParamBool(kZParamSurfTrack, false);
  cns.SetParamBool(kZParamSurfOrient, true);
  state.SetStreamAddress(0x41);
  shape.SetStreamAddress(0x42);
  mixer.SetStreamAddress(0x43);
  mgr.MapAddress(0x41, &state);
  mgr.MapAddress(0x42, &shape);
  mgr.MapAddress(0x43, &mixer);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(cns.WriteData(out), kZOk);
  const int32_t nDataSize = out.GetSize();
  ASSERT_EQ(cns.WriteReferences(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  {
    CZSurfaceCns back;
    back.SetUniverseMgr(&mgr);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(5, 0, 94, 0);
    ASSERT_EQ(back.ReadData(in), kZOk);
    ASSERT_EQ(back.ReadReferences(in), kZOk);
    EXPECT_EQ(back.GetPriority(), 6000);
    EXPECT_TRUE(back.IsOrienting());
    EXPECT_FALSE(back.IsTracking());
    ExpectNear(back.GetFacePoint(), CZVector3(1, 0.25f, 0.5f));
    EXPECT_FLOAT_EQ(back.GetMaxDistance(), 0.75f);
    EXPECT_EQ(back.GetConstrainedKS(), &state);
    EXPECT_EQ(back.GetReferenceKS(), &surfaceState);
    EXPECT_TRUE(back.IsPersistent());
    back.Reset();
  }
  // The level is the data's last 4 bytes, the maximum distance the 4 before.
  const size_t nLevel = size_t(nDataSize) - 4, nMax = nLevel - 4;
  struct {
    const char* szWhat;
    size_t nAt;
    std::vector<uint8_t> patch;
    int nResult;
    int32_t nLevel;
    float fMax;
  } const cases[] = {
      {"huge level", nLevel, {0xFF, 0xFF, 0xFF, 0x7F}, kZOk, 999999, 0.75f},
      {"negative level", nLevel, {0x00, 0x00, 0x00, 0x80}, kZOk, 1, 0.75f},
      {"negative maximum", nMax, {0x00, 0x00, 0x80, 0xBF}, kZOk, 6000, 0.0f},
      {"NaN maximum", nMax, {0x00, 0x00, 0xC0, 0x7F}, kZReadError, 0, 0},
      {"infinite face coordinate", nMax - 5, {0x00, 0x00, 0x80, 0x7F}, kZReadError, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + nDataSize);
    for (size_t k = 0; k < c.patch.size(); ++k) b[c.nAt + k] = c.patch[k];
    CZSurfaceCns back;
    CZIMemoryStream in(b.data(), static_cast<int32_t>(b.size()));
    in.SetVersion(5, 0, 94, 0);
    EXPECT_EQ(back.ReadData(in), c.nResult) << c.szWhat;
    if (c.nResult != kZOk) continue;
    EXPECT_EQ(back.GetPriority(), c.nLevel) << c.szWhat;
    EXPECT_FLOAT_EQ(back.GetMaxDistance(), c.fMax) << c.szWhat;
  }
  // Truncated data and references of the wrong class.
  CZSurfaceCns back;
  back.SetUniverseMgr(&mgr);
  CZIMemoryStream shortIn(bytes.data(), nDataSize - 1);
  shortIn.SetVersion(5, 0, 94, 0);
  EXPECT_EQ(back.ReadData(shortIn), kZReadError);
  mgr.MapAddress(0x42, &state);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(back.ReadData(in), kZOk);
  EXPECT_LT(back.ReadReferences(in), 0);
  EXPECT_FALSE(back.IsPersistent());
}
