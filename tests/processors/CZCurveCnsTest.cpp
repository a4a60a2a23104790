// The curve constraint in a real framework: single placement checked against a
// dense sampling of the curve's polyline in double precision, the set position,
// the maximum distance, the orientation rules, the parameter rules and every
// stream form; the distributed members sliding apart, returning, searching an
// open curve and a very long one, and the free space objects report.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "CZCompositeObject.h"
#include "CZCurveCns.h"
#include "CZDirectionCns.h"
#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZSubdivCurve.h"
#include "ZDeformTestWorld.h"

namespace {

// The comparison is made per component, not on the distance, so a point may be off by up to fTol
// on each axis.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

// Double precision keeps the oracle's own rounding well below the tolerances that the float
// results are checked with.
struct SZPoint {
  double x, y, z;
};

// The nearest point of a global polyline, by dense sampling in double precision.
SZPoint NearestBySampling(const std::vector<SZPoint>& polyline, const CZVector3& p) {
  // With fewer than two points there is no segment to sample, and this origin is returned
  // unchanged.
  SZPoint best{0, 0, 0};
  double fBest = DBL_MAX;
  for (size_t i = 0; i + 1 < polyline.size(); ++i) {
    const SZPoint& a = polyline[i];
    const SZPoint& b = polyline[i + 1];
    // Both ends of a segment are sampled, in steps of 1/2000 of its length. A segment of length 4
    // is sampled every 0.002, so the result lies at most 0.001 from the true nearest point on it.
    for (int s = 0; s <= 2000; ++s) {
      const double t = s / 2000.0;
      const SZPoint q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
      const double d =
          (q.x - p[0]) * (q.x - p[0]) + (q.y - p[1]) * (q.y - p[1]) + (q.z - p[2]) * (q.z - p[2]);
      // The strict comparison keeps the earlier of two equally near samples.
      if (d < fBest) {
        fBest = d;
        best = q;
      }
    }
  }
  return best;
}

class CZCurveCnsTest : public ::testing::Test {
 protected:
  // A shape over a new subdivision curve through the points.
  CZShape* AddCurve(const std::vector<CZVector3>& points, bool bClosed, int32_t nLevel) {
    // AddShape supplies a mesh, but only the shape is wanted; SetGeometry replaces the mesh with
    // the curve.
    CZMeshSurface* pMesh = nullptr;
    CZShape* pShape = m_World.AddShape(&pMesh);
    // The member is overwritten by each call, so GlobalPolyline is only right for the curve made
    // last.
    m_pCurve = static_cast<CZSubdivCurve*>(m_World.m_Framework.CreateDataMap(kZClassSubdivCurve));
    m_World.m_Framework.AddDataMap(m_pCurve, 0);
    for (const CZVector3& p : points) m_pCurve->AppendPoint(p);
    m_pCurve->SetClosed(bClosed);
    m_pCurve->SetSubdivisionLevel(nLevel);
    pShape->SetGeometry(m_pCurve);
    return pShape;
  }
  // As the cast is unchecked, nClassID must name a class that is a T. A null parent puts the
  // object straight into the world.
  template <class T>
  T* AddObject(int32_t nClassID, CZCompositeObject* pParent) {
    CZFramework& f = m_World.m_Framework;
    T* pObject = static_cast<T*>(f.CreateObject(nClassID));
    f.AddObject(pObject, 0);
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    (pParent ? static_cast<CZCompositeObject*>(pParent) : m_World.m_pWorld)->AddMember(pObject);
    return pObject;
  }
  // A member with a box of half sizes (0.5, 0.3, 0.5) at x on the curve.
  CZNullObject* AddMember(CZCompositeObject* pGroup, float x) {
    CZNullObject* pObject = AddObject<CZNullObject>(kZClassNullObject, pGroup);
    // AddPoint only grows a box, so it is emptied first. With half size 0.5 along x, two members
    // on a line along x stop overlapping once their centres are 1 apart.
    pObject->GetOwnBBox().SetEmpty();
    pObject->GetOwnBBox().AddPoint(-0.5f, -0.3f, -0.5f);
    pObject->GetOwnBBox().AddPoint(0.5f, 0.3f, 0.5f);
    StateOf(pObject)->SetPosition(CZVector3(x, 0, 0));
    return pObject;
  }
  // The constraint starts at level 2000 with a mixer of that level and belongs to the world, so
  // tests that make several in a loop remove each through DeleteProcessor.
  CZCurveCns* MakeCns(CZFullKS* pState, CZShape* pCurve) {
    CZCurveCns* pCns = ZKindCast<CZCurveCns>(m_World.m_Framework.CreateProcessor(kZClassCurveCns));
    pCns->Init(pState, pCurve, m_World.m_Framework.GetPoseMixer(pState, 2000, true));
    m_World.m_Framework.AddProcessorToCurrentWorld(pCns, true);
    return pCns;
  }
  // One evaluation, then the mixers of every state it writes.
  void Run(CZCurveCns* pCns) {
    // The constraint hands its result to pose mixers and the state moves only when a mixer is
    // evaluated; without the second step the tests would read the old pose. A distributed
    // constraint has several outputs, and those that are not mixers are skipped.
    pCns->Evaluate();
    for (int i = 0; i < pCns->GetNbOutputs(); ++i) {
      CZEntity* pOutput = nullptr;
      pCns->GetOutput(i, &pOutput, nullptr);
      if (CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pOutput)) pMixer->Evaluate();
    }
  }
  std::vector<SZPoint> GlobalPolyline(CZShape* pShape) {
    CZVector3 p;
    m_pCurve->GetPoint(0, p);  // refreshes the polyline
    CZMatrix4 m;
    StateOf(pShape)->GetLocalToGlobalMatrix(m);
    std::vector<SZPoint> out;
    for (const CZVector3& v : m_pCurve->GetPolyline()) {
      SZPoint q{0, 0, 0};
      // The pointers let the loop below reach x, y and z by index. The points are row vectors:
      // component k is the sum over column k of the matrix, and row 3 holds the translation.
      double* pq[3] = {&q.x, &q.y, &q.z};
      for (int k = 0; k < 3; ++k)
        *pq[k] = static_cast<double>(v[0]) * m.m_fM[0][k] + static_cast<double>(v[1]) * m.m_fM[1][k] +
                 static_cast<double>(v[2]) * m.m_fM[2][k] + m.m_fM[3][k];
      out.push_back(q);
    }
    return out;
  }
  // A straight open curve along x with a point at each whole x from 0 to n.
  CZShape* AddLine(int n) {
    // For n = 10 this makes 11 points and a length of 10, so an arc-length fraction of 0.75 is x =
    // 7.5. Level 0 leaves the points unsubdivided.
    std::vector<CZVector3> points;
    for (int i = 0; i <= n; ++i) points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    return AddCurve(points, false, 0);
  }
  // A composite holding members at the xs, distributed with overlap avoidance on the line.
  CZCurveCns* Distribute(CZShape* pCurve, const std::vector<float>& xs, std::vector<CZNullObject*>& members) {
    // The members vector is appended to, not cleared, so callers pass an empty one. The members
    // exist and have positions before the constraint is made over the group.
    CZCompositeObject* pGroup = AddObject<CZCompositeObject>(kZClassCompositeObject, nullptr);
    for (float x : xs) members.push_back(AddMember(pGroup, x));
    CZCurveCns* pCns = MakeCns(StateOf(pGroup), pCurve);
    // Distribution has to come first, because overlap avoidance is kept only while the constraint
    // is distributed; the other order would leave it off.
    pCns->SetParamBool(kZParamCurveDistributed, true);
    pCns->SetParamBool(kZParamCurveAvoidOverlaps, true);
    return pCns;
  }

  CZDeformTestWorld m_World;
  CZSubdivCurve* m_pCurve = nullptr;
};

}  // namespace

TEST_F(CZCurveCnsTest, TrackingPlacesTheObjectOnTheNearestCurvePoint) {
  CZShape* pCurve = AddCurve({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 6, 1}, {-2, 3, 2}}, false, 2);
  // Position, rotation and a scale of 1.5 are all away from identity, so a constraint that mixed
  // up local and global space would miss the sampled points.
  StateOf(pCurve)->SetPosition(CZVector3(1, -2, 0.5f));
  CZOri turn;
  turn.SetEuler(0.2f, -0.1f, 0.7f);
  StateOf(pCurve)->SetRotation(turn);
  StateOf(pCurve)->SetScale(CZVector3(1.5f, 1.5f, 1.5f));
  CZNullObject* pObject = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  CZCurveCns* pCns = MakeCns(StateOf(pObject), pCurve);
  // Taken once, after the transform is complete. It holds for all starts because the curve does
  // not move again.
  const std::vector<SZPoint> polyline = GlobalPolyline(pCurve);
  const CZVector3 starts[] = {{3, 1, 0}, {-4, 2, 2}, {9, 9, -3}, {0, 0, 0}, {2.5f, 7, 1}};
  // The two parameterizations only count the position along the curve differently; the nearest
  // point must be the same in both.
  for (bool bArc : {true, false}) {
    pCns->SetParamLong(kZParamCurveParameterization, 0, bArc ? 0 : 1);
    for (const CZVector3& start : starts) {
      StateOf(pObject)->SetPosition(start);
      Run(pCns);
      const SZPoint q = NearestBySampling(polyline, start);
      // The tolerance is wider than the default because the oracle is itself only as fine as its
      // sampling.
      ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(float(q.x), float(q.y), float(q.z)), 2e-3f);
    }
  }
  // Sliding along the curve is the one freedom left, so the first entry is the curve position and
  // the second is none.
  EXPECT_EQ(pCns->GetDOFParam(1), kZParamCurvePosition);
  EXPECT_EQ(pCns->GetDOFParam(2), kZParamNone);
  CZTypedValue allowed;
  EXPECT_EQ(pCns->GetAllowedTranslation(allowed), 1);
  EXPECT_EQ(pCns->GetReferenceKS(), StateOf(pCurve));
}

TEST_F(CZCurveCnsTest, ASetPositionHoldsForOneEvaluationThenTrackingResumes) {
  CZShape* pCurve = AddLine(10);
  CZNullObject* pObject = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  CZCurveCns* pCns = MakeCns(StateOf(pObject), pCurve);
  StateOf(pObject)->SetPosition(CZVector3(2, 3, 0));
  pCns->SetParamFloat(kZParamCurvePosition, 0, 0.75f);  // arc-length fraction
  Run(pCns);
  // The set fraction wins over the nearest point: 0.75 of length 10 is 7.5, although (2, 3, 0) is
  // nearest to x = 2.
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(7.5f, 0, 0));
  StateOf(pObject)->SetPosition(CZVector3(2, 3, 0));
  Run(pCns);
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(2, 0, 0));
  // The tracking run has also stored its result: x = 2 on a length of 10 is a fraction of 0.2.
  EXPECT_NEAR(pCns->GetParamFloat(kZParamCurvePosition, 0), 0.2f, 1e-5f);
  // Without tracking the position stays where it was set.
  pCns->SetParamBool(kZParamCurveTrack, false);
  EXPECT_EQ(pCns->GetNbOutputs(), 1);
  StateOf(pObject)->SetPosition(CZVector3(9, 1, 0));
  Run(pCns);
  // The stored 0.2 still decides, so the object goes back to x = 2 and not to x = 9, the point
  // nearest to it.
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(2, 0, 0));
}

TEST_F(CZCurveCnsTest, AMaximumDistanceKeepsTheObjectWithinItOfItsCurvePoint) {
  CZShape* pCurve = AddLine(10);
  CZNullObject* pObject = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  CZCurveCns* pCns = MakeCns(StateOf(pObject), pCurve);
  // From (3, 5, 0) the curve point is (3, 0, 0), 5 away, so the object is drawn in to (3, 2, 0).
  // An object 1 away stays where it is, and so does one lying on the curve, where there is no
  // direction to pull along.
  pCns->SetParamFloat(kZParamCurveMaxDistance, 0, 2.0f);
  struct {
    CZVector3 start, end;
  } cases[] = {
      {{3, 5, 0}, {3, 2, 0}}, {{3, 1, 0}, {3, 1, 0}}, {{4, 0, -3}, {4, 0, -2}}, {{6, 0, 0}, {6, 0, 0}}};
  for (const auto& c : cases) {
    StateOf(pObject)->SetPosition(c.start);
    Run(pCns);
    ExpectNear(StateOf(pObject)->GetPosition(), c.end);
  }
  pCns->SetParamFloat(kZParamCurveMaxDistance, 0, -1.0f);
  // A negative distance is stored as zero.
  EXPECT_EQ(pCns->GetParamFloat(kZParamCurveMaxDistance, 0), 0.0f);
}

TEST_F(CZCurveCnsTest, OrientationWithTheUpRulesAndTheirFallback) {
  CZShape* pCurve = AddLine(10);
  CZNullObject* pObject = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  CZFullKS* pState = StateOf(pObject);
  CZCurveCns* pCns = MakeCns(pState, pCurve);
  // Orienting through the parameter moves the constraint to level 6000, and back.
  pCns->SetParamBool(kZParamCurveOrient, true);
  EXPECT_EQ(pCns->GetPriority(), 6000);
  ASSERT_NE(pCns->GetOutputMixer(), nullptr);
  // The constraint and its mixer have to change level together; a mixer left at 2000 would apply
  // the orientation at the wrong stage.
  EXPECT_EQ(pCns->GetOutputMixer()->GetLevel(), 6000);
  CZEntity* pOutput = nullptr;
  int32_t nChannel = 0;
  pCns->GetOutput(0, &pOutput, &nChannel);
  // While orienting, the one output carries position and orientation together.
  EXPECT_EQ(nChannel, kZPoseChannelPosOri);

  // Aim -Z along the tangent, +Y along the up direction.
  pCns->SetParamLong(kZParamCurveAimAxisCode, 0, 5);
  pCns->SetParamLong(kZParamCurveUpMode, 0, 2);
  pCns->SetParamVct3(kZParamCurveUpDirection, 0, CZVector3(0, 0, 1));
  pState->SetPosition(CZVector3(3, 1, 0));
  Run(pCns);
  CZOri r;
  pState->GetRotation(r);
  // Turning the object's own -Z and +Y into global space shows the frame directly, whatever form
  // the rotation is stored in.
  CZVector3 aim, up;
  r.Rotate(CZVector3(0, 0, -1), aim);
  r.Rotate(CZVector3(0, 1, 0), up);
  ExpectNear(aim, CZVector3(1, 0, 0));
  ExpectNear(up, CZVector3(0, 0, 1));

  // An up direction along the tangent: the frame fails and only the aim axis turns.
  CZOri start;
  // A turn away from the tangent gives the fallback something to correct; starting aligned would
  // hide a fallback that does nothing.
  start.SetEuler(0.0f, 0.0f, 0.6f);
  pState->SetRotation(start);
  pCns->SetParamLong(kZParamCurveAimAxisCode, 0, 0);
  // (-3, 0, 0) is parallel to the tangent (1, 0, 0), so the two span no plane and give no side
  // axis. It is also not of unit length.
  pCns->SetParamVct3(kZParamCurveUpDirection, 0, CZVector3(-3, 0, 0));
  Run(pCns);
  CZOri expected, turn;
  CZVector3 currentAim;
  start.Rotate(CZVector3(1, 0, 0), currentAim);
  // The expected result is the turn that takes the current aim onto the tangent, applied after the
  // start rotation. Whatever roll the start had about the aim is carried along and not reset.
  turn.SetFromTo(currentAim, CZVector3(1, 0, 0));
  expected.SetProduct(turn, start);
  pState->GetRotation(r);
  EXPECT_TRUE(r.IsNearlyEqual(expected, 1e-4f));
  // The capture takes the tangent as the aim axis, in the object's own frame.
  EXPECT_EQ(pCns->CaptureCurrentState(2, kZPoseChannelAll), 1);
  CZVector3 global;
  pCns->GetParamVct3(kZParamCurveAimAxis, kZSpaceGlobal, global);
  ExpectNear(global, CZVector3(1, 0, 0));

  pCns->SetParamBool(kZParamCurveOrient, false);
  // Level and mixer both go back; the 6000 from orienting must not stay behind.
  EXPECT_EQ(pCns->GetPriority(), 2000);
  EXPECT_EQ(pCns->GetOutputMixer()->GetLevel(), 2000);
}

TEST_F(CZCurveCnsTest, ParameterRules) {
  // This constraint is bound to nothing, so the test sees only how values are stored, refused or
  // clamped.
  CZCurveCns cns;
  // Axis codes: 6 on a unit axis makes (1, 1, 1), again keeps it, and reads 6.
  cns.SetParamLong(kZParamCurveAimAxisCode, 0, 5);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(0, 0, -1));
  cns.SetParamLong(kZParamCurveAimAxisCode, 0, 6);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(1, 1, 1));
  cns.SetParamLong(kZParamCurveAimAxisCode, 0, 6);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(1, 1, 1));
  EXPECT_EQ(cns.GetParamLong(kZParamCurveAimAxisCode, 0), 6);
  // 12 is not an axis code, and the axis from the step before must survive it.
  cns.SetParamLong(kZParamCurveAimAxisCode, 0, 12);
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(1, 1, 1));
  // The up axis starts as (0, 1, 0), which reads back as code 1.
  EXPECT_EQ(cns.GetParamLong(kZParamCurveUpAxisCode, 0), 1);
  struct {
    // Values outside a range go to its nearer end and not to a default: the up mode keeps 0 to 3,
    // so 7 becomes 3 and -2 becomes 0, while the tangent side keeps 0 to 2.
    int32_t nParamID, nSet, nStored;
  } clamps[] = {{kZParamCurveUpMode, 7, 3},           {kZParamCurveUpMode, -2, 0},
                {kZParamCurveUpMode, 2, 2},           {kZParamCurveTangentSide, 9, 2},
                {kZParamCurveTangentSide, -1, 0},     {kZParamCurveTangentSide, 1, 1},
                {kZParamCurveParameterization, 1, 1}, {kZParamCurveParameterization, 0, 0}};
  for (const auto& c : clamps) {
    cns.SetParamLong(c.nParamID, 0, c.nSet);
    EXPECT_EQ(cns.GetParamLong(c.nParamID, 0), c.nStored) << c.nParamID << " " << c.nSet;
  }
  // Zero and NaN vectors are refused.
  cns.SetParamVct3(kZParamCurveUpAxis, 0, CZVector3());
  cns.SetParamVct3(kZParamCurveUpDirection, 0, CZVector3(std::nanf(""), 1, 0));
  cns.SetParamVct3(kZParamCurveAimAxis, 0, CZVector3());
  // The refused vectors leave the earlier values in place: the starting up axis, and the (1, 1, 1)
  // set by code 6.
  EXPECT_EQ(cns.GetUpAxis(), CZVector3(0, 1, 0));
  EXPECT_EQ(cns.GetAimAxis(), CZVector3(1, 1, 1));
  // Overlap avoidance is kept only while distributed; without a composite distribution stays off.
  cns.SetParamBool(kZParamCurveDistributed, true);
  cns.SetParamBool(kZParamCurveAvoidOverlaps, true);
  EXPECT_FALSE(cns.GetParamBool(kZParamCurveDistributed));
  EXPECT_FALSE(cns.GetParamBool(kZParamCurveAvoidOverlaps));
  cns.SetParamFloat(kZParamCurveSearchStep, 0, -3.0f);
  EXPECT_EQ(cns.GetSearchStep(), 0.0f);
  cns.SetParamBool(kZParamCurveSlide, false);
  // The slide parameter and HoldsMembers are opposites: switching sliding off is what makes the
  // constraint hold its members.
  EXPECT_TRUE(cns.HoldsMembers());
  EXPECT_FALSE(cns.IsParamAnimatable(kZParamCurveParameterization));
  EXPECT_TRUE(cns.IsParamAnimatable(kZParamCurvePosition));
  EXPECT_EQ(cns.GetParamType(kZParamCurveUpPoint), static_cast<uint32_t>(kZValueVct3));
}

namespace {

struct SZCurveForm {
  int16_t nBuild;  // of 1.5; 0 for 1.0.813
  uint8_t nFlags;
};

// A curve constraint's data as a stream of the version wrote it.
std::vector<uint8_t> CurveData(int16_t nMinor, int16_t nBuild, uint8_t nFlags, int32_t nLevel = 7000,
                               uint8_t nSide = 1, uint8_t nMode = 2) {
  CZCurveCns source;
  CZOMemoryStream out;
  out.SetVersion(1, nMinor, nBuild, 0);
  // The qualified call writes only the base class's part. The fields after it are written by hand
  // in the order of the requested version, so the reader is not tested against its own writer.
  source.CZMixableProcessor::WriteData(out);
  // Build numbers only compare within one minor version, so 813 with minor 0 is old while 100 with
  // minor 5 is not.
  const bool bOld = nMinor == 0 && nBuild < 814;
  out.WriteFloat(0.25f);
  // The old form has no flags byte: orient is a bool of its own, taken from bit 2 of nFlags, and
  // one more float stands before it. Nothing after the aim axis is written.
  if (bOld) {
    out.WriteFloat(9.0f);
    out.WriteBool((nFlags & 4) != 0);
    out.WriteFloat(1.5f);
    CZVector3(0, 0, 1).Write(out);
  } else {
    out.WriteByte(nFlags);
    out.WriteFloat(1.5f);
    // From 1.5.127 the search step and the return distance sit between the maximum distance and
    // the aim axis, so a reader that missed them would take 0.5 and 3.0 for the axis.
    if (nMinor == 5 && nBuild >= 127) {
      out.WriteFloat(0.5f);
      out.WriteFloat(3.0f);
    }
    CZVector3(0, 0, 1).Write(out);
    // Added in 1.5.126: tangent side, up mode, then three vectors of which the first is the up
    // axis. The three differ so that a swapped field shows.
    if (nMinor == 5 && nBuild >= 126) {
      out.WriteByte(nSide);
      out.WriteByte(nMode);
      CZVector3(0, 0, 2).Write(out);
      CZVector3(1, 2, 3).Write(out);
      CZVector3(0, 3, 0).Write(out);
    }
    // The spare value closes the form, followed by the level from 1.5.107 on. The test for
    // non-finite floats counts back over these last eight bytes.
    out.WriteFloat(4.0f);
    if (nMinor == 5 && nBuild >= 107) out.WriteInt32(nLevel);
  }
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

int ReadCurve(CZCurveCns& cns, const std::vector<uint8_t>& bytes, int16_t nMinor, int16_t nBuild,
              int16_t nMajor = 1) {
  // The bytes hold no version, so the caller has to pass the one they were written for. The order
  // is minor, build and then major, which is 1 unless given.
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return cns.ReadData(in);
}

}  // namespace

TEST(CZCurveCnsStreamTest, EveryFormAndItsFlags) {
  // In each flags byte bit 0 is tracking, bit 1 arc length and bit 2 orient: 0x0D is 1 + 4 + 8, so
  // it tracks and orients without arc length. Higher bits move between builds. Before 1.5.127
  // caching is on whatever the bits say.
  struct {
    int16_t nMinor, nBuild;
    uint8_t nFlags;
    bool bTrack, bArc, bOrient, bCache, bDistributed, bAvoid, bHold;
    int32_t nLevel;
  } cases[] = {
      // Before 1.0.814: orient only, the level from it.
      {0, 813, 4, true, true, true, true, false, false, false, 5000},
      {0, 813, 0, true, true, false, true, false, false, false, 2000},
      // Four flags; older than 1.5.107 the level follows orient.
      {5, 100, 0x0D, true, false, true, true, false, false, false, 5000},
      {5, 100, 0x02, false, true, false, true, false, false, false, 2000},
      {5, 110, 0x0D, true, false, true, true, false, false, false, 7000},
      // 1.5.125: distributed and avoid at bits 5 and 6.
      {5, 125, 0x61, true, false, false, true, true, true, false, 7000},
      {5, 125, 0x19, true, false, false, true, false, false, false, 7000},
      // 1.5.126: at bits 4 and 5.
      {5, 126, 0x31, true, false, false, true, true, true, false, 7000},
      // 1.5.127: cache, distributed, avoid and hold at bits 3 to 6.
      {5, 127, 0x71, true, false, false, false, true, true, true, 7000},
      {5, 127, 0x0B, true, true, false, true, false, false, false, 7000},
  };
  for (const auto& c : cases) {
    CZCurveCns back;
    ASSERT_EQ(ReadCurve(back, CurveData(c.nMinor, c.nBuild, c.nFlags), c.nMinor, c.nBuild), kZOk) << c.nBuild;
    EXPECT_EQ(back.IsTracking(), c.bTrack) << c.nBuild;
    EXPECT_EQ(back.IsArcLength(), c.bArc) << c.nBuild;
    EXPECT_EQ(back.IsOrienting(), c.bOrient) << c.nBuild;
    EXPECT_EQ(back.CachesMemberBoxes(), c.bCache) << c.nBuild;
    EXPECT_EQ(back.IsDistributed(), c.bDistributed) << c.nBuild;
    EXPECT_EQ(back.AvoidsOverlaps(), c.bAvoid) << c.nBuild;
    EXPECT_EQ(back.HoldsMembers(), c.bHold) << c.nBuild;
    // Old streams without a level give 5000 for an orienting constraint, not the 6000 that
    // switching the parameter gives.
    EXPECT_EQ(back.GetPriority(), c.nLevel) << c.nBuild;
    EXPECT_EQ(back.GetAimAxis(), CZVector3(0, 0, 1));
    EXPECT_FLOAT_EQ(back.GetParamFloat(kZParamCurveMaxDistance, 0), 1.5f);
    EXPECT_FLOAT_EQ(back.GetPosition(), 0.25f);
  }
  CZCurveCns back;
  ASSERT_EQ(ReadCurve(back, CurveData(5, 127, 0x71), 5, 127), kZOk);
  EXPECT_FLOAT_EQ(back.GetSearchStep(), 0.5f);
  EXPECT_FLOAT_EQ(back.GetReturnDistance(), 3.0f);
  EXPECT_EQ(back.GetTangentSide(), 1);
  EXPECT_EQ(back.GetUpMode(), 2);
  EXPECT_EQ(back.GetUpAxis(), CZVector3(0, 0, 2));
  EXPECT_FLOAT_EQ(back.GetParamFloat(kZParamCurveSpare, 0), 4.0f);
  // Stored indexes go through the clamps; levels are kept to 1..999999.
  struct {
    uint8_t nSide, nMode;
    int32_t nLevel;
    int32_t nSideStored, nModeStored, nLevelStored;
  } clamps[] = {{3, 4, 0, 2, 3, 1}, {255, 200, 2000000000, 2, 3, 999999}, {0, 3, -5, 0, 3, 1}};
  for (const auto& c : clamps) {
    ASSERT_EQ(ReadCurve(back, CurveData(5, 127, 0, c.nLevel, c.nSide, c.nMode), 5, 127), kZOk);
    EXPECT_EQ(back.GetTangentSide(), c.nSideStored);
    EXPECT_EQ(back.GetUpMode(), c.nModeStored);
    EXPECT_EQ(back.GetPriority(), c.nLevelStored);
  }
  // The writer's newest form reads back as written.
  CZCurveCns source;
  // Values other than the starting ones are chosen, so a field the writer dropped would not pass
  // by matching a default.
  source.SetParamLong(kZParamCurveUpMode, 0, 1);
  source.SetParamVct3(kZParamCurveUpPoint, 0, CZVector3(4, 5, 6));
  source.SetParamFloat(kZParamCurveReturnDistance, 0, 7.0f);
  source.SetLevel(4321);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZCurveCns again;
  ASSERT_EQ(ReadCurve(again, bytes, 0, 94, 5), kZOk);
  CZVector3 upPoint;
  again.GetParamVct3(kZParamCurveUpPoint, 0, upPoint);
  EXPECT_EQ(upPoint, CZVector3(4, 5, 6));
  EXPECT_EQ(again.GetUpMode(), 1);
  EXPECT_FLOAT_EQ(again.GetReturnDistance(), 7.0f);
  EXPECT_EQ(again.GetPriority(), 4321);
  // Cuts and non-finite floats are refused.
  const std::vector<uint8_t> full = CurveData(5, 127, 0x71);
  // Each shorter length is tried, from no bytes to one short of the full form, so a missing check
  // after any single field would show.
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
    CZCurveCns part;
    EXPECT_LT(ReadCurve(part, cut, 5, 127), 0) << n;
  }
  std::vector<uint8_t> nan = full;
  const float fInf = INFINITY;
  // The last eight bytes are the spare float and the four-byte level, so size - 8 is where the
  // spare starts.
  std::memcpy(&nan[full.size() - 8], &fInf, 4);  // the spare value
  EXPECT_EQ(ReadCurve(back, nan, 5, 127), kZReadError);
}

TEST_F(CZCurveCnsTest, OverlappingMembersSlideByWholeStepsToTheNearerFreePlace) {
  // The second member gives way and the first keeps its place. From 10.2 the free place at 11 is
  // 0.8 away and the one at 9 is 1.2 away, so it goes forward; from 9.8 it is the reverse. At
  // equal distances, with both on 10, it goes backward.
  CZShape* pCurve = AddLine(20);
  struct {
    float fFirst, fSecond, fExpected;
  } cases[] = {{10.0f, 10.2f, 11.0f}, {10.0f, 9.8f, 9.0f}, {10.0f, 10.0f, 9.0f}};
  for (const auto& c : cases) {
    std::vector<CZNullObject*> members;
    CZCurveCns* pCns = Distribute(pCurve, {c.fFirst, c.fSecond}, members);
    ASSERT_EQ(pCns->GetMemberCount(), 2);
    // Two members make five inputs; the same number is expected later, when two of three members
    // remain.
    EXPECT_EQ(pCns->GetNbInputs(), 5);
    Run(pCns);
    ExpectNear(StateOf(members[0])->GetPosition(), CZVector3(c.fFirst, 0, 0));
    SCOPED_TRACE(c.fSecond);
    ExpectNear(StateOf(members[1])->GetPosition(), CZVector3(c.fExpected, 0, 0));
    // Settled: the next evaluation keeps both.
    Run(pCns);
    ExpectNear(StateOf(members[1])->GetPosition(), CZVector3(c.fExpected, 0, 0));
    // Each round puts a new constraint on the same curve, so the old one is taken away first.
    m_World.m_Framework.DeleteProcessor(pCns);
  }
}

TEST_F(CZCurveCnsTest, APushedMemberReturnsWithinTheReturnDistance) {
  // The member is dragged from 5 to 8, a distance of 3. With a return distance of 12 it goes back
  // to 5. With 2 it is too far, and with 0 returning is off, so it slides to the nearest free
  // place: 7 and 9 are equally near and backward wins.
  struct {
    float fReturn;
    bool bSlide;
    float fExpected;
  } cases[] = {{12.0f, true, 5.0f}, {2.0f, true, 7.0f}, {0.0f, true, 7.0f}, {12.0f, false, 5.0f}};
  CZShape* pCurve = AddLine(20);
  for (const auto& c : cases) {
    std::vector<CZNullObject*> members;
    CZCurveCns* pCns = Distribute(pCurve, {5.0f, 8.0f}, members);
    pCns->SetParamFloat(kZParamCurveReturnDistance, 0, c.fReturn);
    pCns->SetParamBool(kZParamCurveSlide, c.bSlide);
    // This first run is needed to record 5 as the place where the member stood free; without it
    // there would be nothing to return to.
    Run(pCns);
    ExpectNear(StateOf(members[0])->GetPosition(), CZVector3(5, 0, 0));
    // Dragged onto the other, 3 along the curve from where it stood free.
    StateOf(members[0])->SetPosition(CZVector3(8, 0, 0));
    Run(pCns);
    SCOPED_TRACE(c.fReturn);
    ExpectNear(StateOf(members[0])->GetPosition(), CZVector3(c.fExpected, 0, 0));
    ExpectNear(StateOf(members[1])->GetPosition(), CZVector3(8, 0, 0));
    m_World.m_Framework.DeleteProcessor(pCns);
  }
}

TEST_F(CZCurveCnsTest, TheForwardSearchOfAnOpenCurveTriesTheStartOnce) {
  CZShape* pCurve = AddLine(10);
  std::vector<CZNullObject*> members;
  CZCurveCns* pCns = Distribute(pCurve, {9.2f}, members);
  // One run places the member on the curve before the searches are called on it directly.
  Run(pCns);
  CZCurveCnsedObjInfo* pMember = pCns->GetMember(0);
  ASSERT_NE(pMember, nullptr);
  // The first box covers x from 7 to 11, so from 9.2 each place up to the end at 10 is blocked and
  // the search jumps to the start. The second box blocks the start as well.
  CZBox3D blockers[2];
  blockers[0].AddPoint(7.0f, -1, -1);
  blockers[0].AddPoint(11.0f, 1, 1);
  blockers[1].AddPoint(-1.0f, -1, -1);
  blockers[1].AddPoint(1.0f, 1, 1);
  float fFound = -1.0f;
  // Set again before each search, so that each begins from the same place whatever the one before
  // left in the record.
  pMember->m_fPosition = 9.2f;
  ASSERT_TRUE(pCns->FindFreeForward(*pMember, blockers, 1, fFound));
  EXPECT_FLOAT_EQ(fFound, 0.0f);
  pMember->m_fPosition = 9.2f;
  // There is free room in the middle of the line, around x = 4, but after the jump only the start
  // itself is tried and the search does not walk on from it.
  EXPECT_FALSE(pCns->FindFreeForward(*pMember, blockers, 2, fFound));
  // Backward from the start, the mirror: the end once.
  blockers[0] = CZBox3D();
  blockers[0].AddPoint(-1.0f, -1, -1);
  blockers[0].AddPoint(2.0f, 1, 1);
  pMember->m_fPosition = 0.6f;
  // From 0.6 back to the start all is covered by the box from -1 to 2, and the end at 10 is clear
  // of it.
  ASSERT_TRUE(pCns->FindFreeBackward(*pMember, blockers, 1, fFound));
  EXPECT_FLOAT_EQ(fFound, 10.0f);
}

TEST_F(CZCurveCnsTest, ALongCurveWithATinyStepSearchesWithinTheCappedSteps) {
  CZShape* pCurve = AddCurve({{0, 0, 0}, {1e6f, 0, 0}}, false, 0);
  std::vector<CZNullObject*> members;
  CZCurveCns* pCns = Distribute(pCurve, {5e5f}, members);
  pCns->SetParamFloat(kZParamCurveSearchStep, 0, 1e-4f);
  // A step of 0.0001 on a length of 1000000 would need ten thousand million steps. The step is
  // raised to 100, which makes 10000 for the whole curve.
  EXPECT_FLOAT_EQ(pCns->GetEffectiveSearchStep(), 100.0f);
  Run(pCns);
  CZCurveCnsedObjInfo* pMember = pCns->GetMember(0);
  ASSERT_NE(pMember, nullptr);
  CZBox3D blocker;
  blocker.AddPoint(4e5f, -1, -1);
  blocker.AddPoint(6e5f, 1, 1);
  float fFound = -1.0f;
  pMember->m_fPosition = 0.5f;
  ASSERT_TRUE(pCns->FindFreeForward(*pMember, &blocker, 1, fFound));
  // The search starts at 500000 and goes in steps of 100. At 600000 the member's half size of 0.5
  // still reaches into the blocker, so the next step, 600100, is the first free one.
  EXPECT_NEAR(fFound * 1e6f, 600100.0f, 1.0f);
  // Everything blocked: the search ends.
  blocker.AddPoint(-1.0f, -1, -1);
  blocker.AddPoint(2e6f, 1, 1);
  pMember->m_fPosition = 0.5f;
  EXPECT_FALSE(pCns->FindNearestFree(*pMember, &blocker, 1));
  // A step that comes out below 1e-4 after the curve's scale disables the search.
  StateOf(pCurve)->SetScale(CZVector3(1e5f, 1e5f, 1e5f));
  pCns->SetParamFloat(kZParamCurveSearchStep, 0, 1e-3f);
  EXPECT_LT(pCns->GetEffectiveSearchStep(), 1e-4f);
  // There are no blockers at all, so only the step can make this fail.
  EXPECT_FALSE(pCns->FindFreeForward(*pMember, nullptr, 0, fFound));
}

TEST_F(CZCurveCnsTest, FreeSpaceIsUnboundedAlongThePlaneNormalAndObjectsReportIt) {
  CZShape* pCurve = AddLine(20);
  std::vector<CZNullObject*> members;
  CZCurveCns* pCns = Distribute(pCurve, {5.0f, 8.0f}, members);
  Run(pCns);
  CZVector3 before, after;
  members[0]->GetParamVct3(kZParamObjPlacementA, 0, before);
  members[0]->GetParamVct3(kZParamObjPlacementB, 0, after);
  // Along x: the run's start and the other member; along y: the run itself; along z: unbounded.
  EXPECT_NEAR(before[0], 4.5f, 1e-4f);
  EXPECT_NEAR(after[0], 2.0f, 1e-4f);
  EXPECT_EQ(before[1], 0.0f);
  EXPECT_EQ(after[1], 0.0f);
  // A value near the largest float stands for no limit, so code that adds to these distances has
  // to allow for it.
  EXPECT_GT(before[2], 1e38f);
  EXPECT_GT(after[2], 1e38f);
  members[1]->GetParamVct3(kZParamObjPlacementA, 0, before);
  members[1]->GetParamVct3(kZParamObjPlacementB, 0, after);
  EXPECT_NEAR(before[0], 2.0f, 1e-4f);
  EXPECT_NEAR(after[0], 11.5f, 1e-4f);
  // Hidden members and objects that are not members report nothing.
  CZNullObject* pLoose = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  pLoose->GetParamVct3(kZParamObjPlacementA, 0, before);
  // -1 on each axis means that there is no answer; it cannot be confused with a real distance,
  // which is zero or more.
  EXPECT_EQ(before, CZVector3(-1, -1, -1));
  members[1]->SetFlag(kZObjFlagVisible, false);
  // The run comes between hiding the member and asking for its free space.
  Run(pCns);
  members[1]->GetParamVct3(kZParamObjPlacementB, 0, after);
  EXPECT_EQ(after, CZVector3(-1, -1, -1));
  // Without overlap avoidance the relation is absent.
  pCns->SetParamBool(kZParamCurveAvoidOverlaps, false);
  // Asked without another run: switching avoidance off has to take effect on the answer at once.
  members[0]->GetParamVct3(kZParamObjPlacementB, 0, after);
  EXPECT_EQ(after, CZVector3(-1, -1, -1));
}

TEST_F(CZCurveCnsTest, MembersFollowTheCompositeAndDeletionsUnlinkThem) {
  CZShape* pCurve = AddLine(20);
  std::vector<CZNullObject*> members;
  CZCurveCns* pCns = Distribute(pCurve, {2.0f, 6.0f, 12.0f}, members);
  // With avoidance off, the members are only brought onto the curve, so the lift of 3 along y must
  // vanish and nothing slides.
  pCns->SetParamBool(kZParamCurveAvoidOverlaps, false);
  for (CZNullObject* p : members) StateOf(p)->SetPosition(StateOf(p)->GetPosition() + CZVector3(0, 3, 0));
  Run(pCns);
  for (CZNullObject* p : members) EXPECT_NEAR(StateOf(p)->GetPosition()[1], 0.0f, 1e-5f);
  // A deleted member's record goes; its mixer and state had told the constraint.
  m_World.m_Framework.DeleteObject(members[1], true);
  Run(pCns);
  ASSERT_EQ(pCns->GetMemberCount(), 2);
  // The remaining records keep their order, so the third member moves up to index 1.
  EXPECT_EQ(pCns->GetMember(1)->GetMemberObject(), members[2]);
  EXPECT_EQ(pCns->GetNbInputs(), 5);
  // Distribution off removes every record and the mixers left without writers.
  CZFullKS* pState = StateOf(members[0]);
  pCns->SetParamBool(kZParamCurveDistributed, false);
  EXPECT_EQ(pCns->GetMemberCount(), 0);
  EXPECT_EQ(CZFullKS::FindPoseMixer(pState, 2000), nullptr);
  // Deleting the curve's shape takes the constraint with it.
  pCns->SetParamBool(kZParamCurveDistributed, true);
  // Switching distribution on again collects the group's two remaining members at once, without an
  // evaluation.
  EXPECT_EQ(pCns->GetMemberCount(), 2);
  const int nBefore = m_World.m_pWorld->GetProcessors().GetCount();
  m_World.m_Framework.DeleteObject(pCurve, true);
  EXPECT_LT(m_World.m_pWorld->GetProcessors().GetCount(), nBefore);
  // The constraint was deleted along with the shape, so its pointer must not be used; the world's
  // list is searched by class instead.
  for (int i = 0; i < m_World.m_pWorld->GetProcessors().GetCount(); ++i)
    EXPECT_FALSE(m_World.m_pWorld->GetProcessors().GetAt(i)->IsKindOf(kZClassCurveCns));
}

TEST_F(CZCurveCnsTest, AClosedCurveSearchCrossesTheSeamOnceEachWay) {
  CZShape* pCurve = AddCurve({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true, 0);
  std::vector<CZNullObject*> members;
  CZCurveCns* pCns = Distribute(pCurve, {0.0f}, members);
  StateOf(members[0])->SetPosition(CZVector3(0, 2, 0));
  Run(pCns);
  CZCurveCnsedObjInfo* pMember = pCns->GetMember(0);
  ASSERT_NE(pMember, nullptr);
  // The position counts segments here: 3.5 is halfway along the fourth side, from (0, 4, 0) back
  // to (0, 0, 0), which is the point (0, 2, 0).
  EXPECT_NEAR(pMember->m_fPosition, 3.5f, 1e-5f);
  // Only the middle of the bottom side is free: forward over the seam it is 4 away, backward 12.
  CZBox3D blockers[4];
  blockers[0].AddPoint(-1, -1, -1);
  blockers[0].AddPoint(1, 5, 1);
  blockers[1].AddPoint(3, -1, -1);
  blockers[1].AddPoint(5, 5, 1);
  blockers[2].AddPoint(-1, 3, -1);
  blockers[2].AddPoint(5, 5, 1);
  blockers[3].AddPoint(-1, -1, -1);
  blockers[3].AddPoint(5, 5, 1);
  float fForward = -1.0f, fBackward = -1.0f;
  ASSERT_TRUE(pCns->FindFreeForward(*pMember, blockers, 3, fForward));
  EXPECT_NEAR(fForward, 0.5f, 1e-5f);
  // Put back to 3.5, so that the backward search starts from the same place as the forward one.
  pMember->m_fPosition = 3.5f;
  ASSERT_TRUE(pCns->FindFreeBackward(*pMember, blockers, 3, fBackward));
  EXPECT_NEAR(fBackward, 0.5f, 1e-5f);
  pMember->m_fPosition = 3.5f;
  // Unlike the one-way searches, which return the place through an argument, this one moves the
  // member's record: both the position along the curve and the placed point, (2, 0, 0), are
  // updated.
  ASSERT_TRUE(pCns->FindNearestFree(*pMember, blockers, 3));
  EXPECT_NEAR(pMember->m_fPosition, 0.5f, 1e-5f);
  ExpectNear(pMember->m_PlacedPosition, CZVector3(2, 0, 0));
  // Everything blocked: both walks end after one turn.
  pMember->m_fPosition = 3.5f;
  EXPECT_FALSE(pCns->FindNearestFree(*pMember, blockers + 3, 1));
  // A failed search leaves the position as it was, so the member keeps its place when nothing is
  // free.
  EXPECT_NEAR(pMember->m_fPosition, 3.5f, 1e-5f);
}

TEST_F(CZCurveCnsTest, ACloneTakesTheSettingsButStartsAtLevel2000) {
  CZShape* pCurve = AddLine(10);
  CZNullObject* pObject = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  CZNullObject* pOther = AddObject<CZNullObject>(kZClassNullObject, nullptr);
  CZCurveCns* pCns = MakeCns(StateOf(pObject), pCurve);
  // Orienting lifts the original to level 6000, which makes the clone's 2000 below a real
  // difference and not just the shared start value.
  pCns->SetParamBool(kZParamCurveOrient, true);
  pCns->SetParamFloat(kZParamCurveMaxDistance, 0, 1.5f);
  pCns->SetParamLong(kZParamCurveAimAxisCode, 0, 2);
  pCns->SetParamLong(kZParamCurveUpMode, 0, 1);
  ASSERT_EQ(pCns->GetPriority(), 6000);
  CZCurveCns* pClone = ZKindCast<CZCurveCns>(pCns->CloneTo(StateOf(pOther)));
  ASSERT_NE(pClone, nullptr);
  EXPECT_NE(pClone, pCns);
  EXPECT_EQ(pClone->GetConstrainedKS(), StateOf(pOther));
  EXPECT_EQ(pClone->GetCurveObject(), pCurve);
  EXPECT_EQ(pClone->GetPriority(), 2000);
  EXPECT_EQ(pClone->GetOutputMixer()->GetLevel(), 2000);
  // The clone still orients although its level is 2000: the flag is copied without the level
  // change that setting the parameter brings.
  EXPECT_TRUE(pClone->IsOrienting());
  EXPECT_FLOAT_EQ(pClone->GetParamFloat(kZParamCurveMaxDistance, 0), 1.5f);
  // Axis code 2 set on the original reads as (0, 0, 1) on the clone.
  EXPECT_EQ(pClone->GetAimAxis(), CZVector3(0, 0, 1));
  EXPECT_EQ(pClone->GetUpMode(), 1);
  EXPECT_TRUE(pClone->IsEnabled());
  // CloneTo has already added the clone to the world, so a caller must not add it a second time.
  EXPECT_GE(m_World.m_pWorld->GetProcessors().Find(pClone), 0);
}
