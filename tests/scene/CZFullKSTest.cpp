/*
 * Checks CZFullKS, a placement made of position, rotation and scale, against hand-worked numbers,
 * an independent double-precision oracle and its own round trips. Setters and numeric parameter
 * ids write the same stored values; a real write bumps a change counter and marks two matrices
 * stale, and conversions later rebuild the matrix they need. Further cases cover owners that
 * restrict parameters, snapshots, optional motion records, the stream form and drawing through a
 * recording port. The random cases use fixed seeds, so adding or removing a draw shifts the inputs
 * that follow it in that test.
 */
#include "CZFullKS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZTypedValue.h"
#include "ZMathsOracle.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A random state whose scale components have random signs and sizes in [0.2, 3].
void Randomize(CZFullKS& state, std::mt19937& rng) {
  // Size and sign of a scale component are drawn apart, so its magnitude stays at 0.2 or more.
  // That is well above the 0.01 clamp and keeps the inverse matrix accurate enough for the
  // round-trip tolerances.
  std::uniform_real_distribution<float> pos(-10.0f, 10.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> size(0.2f, 3.0f);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  std::bernoulli_distribution negative(0.5);
  state.SetPosition(CZVector3(pos(rng), pos(rng), pos(rng)));
  CZOri rotation;
  CZVector3 axis(unit(rng), unit(rng), unit(rng));
  // A zero axis gives no direction to rotate about, so the z axis replaces it.
  if (axis.IsZero()) axis.Set(0.0f, 0.0f, 1.0f);
  rotation.SetAxisAngle(axis, angle(rng));
  state.SetRotation(rotation);
  CZVector3 scale;
  for (int i = 0; i < 3; ++i) scale[i] = size(rng) * (negative(rng) ? -1.0f : 1.0f);
  state.SetScale(scale);
}

CZVector3 RandomVector(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-5.0f, 5.0f);
  return CZVector3(d(rng), d(rng), d(rng));
}

// The tolerance is absolute and applies per component, not to the distance between the vectors, so
// callers with larger coordinates need a larger value.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << "component " << i;
}

// The oracle's placement: R (S p) + position, from the axis and angle directly.
CZVector3 OraclePlace(const CZVector3& p, const CZVector3& pos, const CZVector3& axis, float fAngle,
                      const CZVector3& scale) {
  // Works in double so the oracle's own rounding stays far below the float tolerances. The axis is
  // divided by its length, so it must not be zero.
  double len = std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
  double r[3][3];
  zoracle::AxisAngleMatrix(axis[0] / len, axis[1] / len, axis[2] / len, fAngle, r);
  // Scale acts along the local axes before the rotation; swapping the two gives a different point
  // whenever the scale is not uniform.
  double s[3] = {double(p[0]) * scale[0], double(p[1]) * scale[1], double(p[2]) * scale[2]};
  CZVector3 out;
  for (int i = 0; i < 3; ++i) out[i] = float(r[i][0] * s[0] + r[i][1] * s[1] + r[i][2] * s[2] + pos[i]);
  return out;
}

}  // namespace

// A fresh state counts no changes and its local-to-global matrix is not stale, so it can be used
// before the first write.
TEST(CZFullKSTest, DefaultsAndClassFacts) {
  CZFullKS state;
  EXPECT_EQ(state.GetClassID(), 49);
  for (int32_t id : {4, 5, 48, 49}) EXPECT_TRUE(state.IsKindOf(id)) << id;
  EXPECT_FALSE(state.IsKindOf(6));
  EXPECT_TRUE(state.IsProperty());
  EXPECT_FALSE(state.HasPersistentName());
  EXPECT_TRUE(state.IsCopyable());
  EXPECT_EQ(state.GetChunkTag(), 4002);
  EXPECT_EQ(state.GetChunkVersion(), 4003);
  EXPECT_EQ(state.GetScale(), CZVector3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(state.GetChangeCounter(), 0);
  EXPECT_FALSE(state.IsLocalToGlobalStale());
  EXPECT_EQ(state.GetMotionRecord(), nullptr);
}

// The clamp pushes magnitudes below 0.01 up to 0.01 and keeps the sign: 0.005 becomes 0.01 and
// -0.001 becomes -0.01. Negative zero goes to the positive side, giving +0.01.
TEST(CZFullKSTest, ScaleClampKeepsSignAndIgnoresNaN) {
  CZFullKS state;
  state.SetScale(CZVector3(0.005f, -0.001f, -0.0f));
  EXPECT_EQ(state.GetScale(), CZVector3(0.01f, -0.01f, 0.01f));
  EXPECT_FALSE(std::signbit(state.GetScale()[2]));
  state.SetParamFloat(20002006, 0, 0.0f);
  EXPECT_FLOAT_EQ(state.GetScale()[0], 0.01f);
  // Factors meet the stored, already clamped values (0.01, -0.01, 0.01). The products are 0, -1
  // and -0.02, and the clamp then lifts the first back to 0.01.
  state.MultiplyScale(CZVector3(0.0f, 100.0f, -2.0f));
  EXPECT_EQ(state.GetScale(), CZVector3(0.01f, -1.0f, -0.02f));
  // One NaN rejects the whole triple: the two valid 2.0 values are not stored either.
  state.SetScaleXYZ(kNaN, 2.0f, 2.0f);
  EXPECT_EQ(state.GetScale(), CZVector3(0.01f, -1.0f, -0.02f));
}

// The general counter moves for position, rotation and scale alike, the second one for scale
// alone. A write equal to the stored value moves neither, whichever setter or parameter id it
// comes through.
TEST(CZFullKSTest, SettersCountOnlyRealChanges) {
  CZFullKS state;
  state.SetPosition(CZVector3(1, 2, 3));
  state.SetPosition(CZVector3(1, 2, 3));
  EXPECT_EQ(state.GetChangeCounter(), 1);
  EXPECT_EQ(state.GetScaleChangeCounter(), 0);

  state.SetParamFloat(20002002, 0, 2.0f);
  EXPECT_EQ(state.GetChangeCounter(), 1);
  state.SetParamFloat(20002002, 0, 5.0f);
  EXPECT_EQ(state.GetChangeCounter(), 2);
  // The parameter write has already set y to 5, so this full vector matches what is stored and the
  // count stays at 2.
  state.SetPosition(CZVector3(1, 5, 3));
  EXPECT_EQ(state.GetChangeCounter(), 2);
  // Putting y back to 2 is the third change; the position on the next line is then already stored.
  // The first SetRotation makes the fourth and its repeat adds nothing.
  state.SetParamFloat(20002002, 0, 2.0f);
  state.SetPosition(CZVector3(1, 2, 3));
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), 0.5f);
  state.SetRotation(r);
  state.SetRotation(r);
  EXPECT_EQ(state.GetChangeCounter(), 4);
  EXPECT_EQ(state.GetScaleChangeCounter(), 0);
  CZOri identity;
  // Appending the identity leaves the rotation as it was, so it counts as no change.
  state.AppendRotation(identity);
  EXPECT_EQ(state.GetChangeCounter(), 4);

  state.SetScale(CZVector3(2, 2, 2));
  state.SetParamVct3(20002005, 0, CZVector3(2, 2, 2));
  EXPECT_EQ(state.GetChangeCounter(), 5);
  EXPECT_EQ(state.GetScaleChangeCounter(), 1);
  // A value that the clamp turns into the stored one is no change either.
  state.SetParamFloat(20002006, 0, 0.001f);
  // Both 0.001 and 0.002 clamp to 0.01. The first replaces the 2 stored before and counts; the
  // second finds 0.01 in place and does not.
  state.SetParamFloat(20002006, 0, 0.002f);
  EXPECT_EQ(state.GetScaleChangeCounter(), 2);
  state.MultiplyScale(CZVector3(1, 1, 1));
  EXPECT_EQ(state.GetScaleChangeCounter(), 2);
}

// A script such as exp(200)*0, or a stored value, hands the state NaN or an infinity:
// each setter keeps the value it has and counts no change.
TEST(CZFullKSTest, NonFiniteWritesAreIgnored) {
  const float kInf = std::numeric_limits<float>::infinity();
  CZOri nanRotation;
  nanRotation.SetAxisAngle(CZVector3(0, 0, 1), kNaN);
  // Each entry puts a non-finite value through a different entry point. Lambdas using kInf or
  // nanRotation capture by reference because those are locals, while kNaN has namespace scope and
  // needs no capture.
  const struct {
    const char* szWhat;
    std::function<void(CZFullKS&)> write;
  } kCases[] = {
      {"position", [](CZFullKS& s) { s.SetPosition(CZVector3(kNaN, 0, 0)); }},
      {"position inf", [&](CZFullKS& s) { s.SetPosition(CZVector3(0, kInf, 0)); }},
      {"position param", [](CZFullKS& s) { s.SetParamFloat(20002003, 0, kNaN); }},
      {"position vector param", [&](CZFullKS& s) { s.SetParamVct3(20002000, 0, CZVector3(0, 0, -kInf)); }},
      {"scale", [](CZFullKS& s) { s.SetScaleXYZ(1, kNaN, 1); }},
      {"scale param", [&](CZFullKS& s) { s.SetParamFloat(20002006, 0, kInf); }},
      {"scale factor", [&](CZFullKS& s) { s.MultiplyScale(CZVector3(kInf, 1, 1)); }},
      {"rotation", [&](CZFullKS& s) { s.SetRotation(nanRotation); }},
      {"rotation param", [&](CZFullKS& s) { s.SetParamOri(kZParamKSRotation, 0, nanRotation); }},
      {"appended rotation", [&](CZFullKS& s) { s.AppendRotation(nanRotation); }},
  };
  for (const auto& c : kCases) {
    // Every case starts from a new state with non-default values, so a setter that fell back to
    // defaults would be noticed as well as one that stored the bad value.
    CZFullKS state;
    CZOri r;
    r.SetAxisAngle(CZVector3(0, 1, 0), 0.25f);
    state.SetPosition(CZVector3(1, 2, 3));
    state.SetRotation(r);
    state.SetScale(CZVector3(2, 2, 2));
    const int32_t nChanges = state.GetChangeCounter(), nScaleChanges = state.GetScaleChangeCounter();
    c.write(state);
    EXPECT_EQ(state.GetChangeCounter(), nChanges) << c.szWhat;
    EXPECT_EQ(state.GetScaleChangeCounter(), nScaleChanges) << c.szWhat;
    EXPECT_EQ(state.GetPosition(), CZVector3(1, 2, 3)) << c.szWhat;
    EXPECT_EQ(state.GetScale(), CZVector3(2, 2, 2)) << c.szWhat;
    CZMatrix4 m;
    state.GetLocalToGlobalMatrix(m);
    // The rotation is not compared directly. A non-finite value in it would spread into the
    // matrix, which is built from the stored values, and fail here.
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) EXPECT_TRUE(std::isfinite(m.m_fM[row][col])) << c.szWhat;
  }
}

// A write marks both matrices stale, but each is rebuilt by the first conversion that needs it.
// Converting a local point refreshes local-to-global and leaves the inverse stale until a global
// point is converted.
TEST(CZFullKSTest, MatricesAreRebuiltOnlyOnDemand) {
  CZFullKS state;
  state.SetPosition(CZVector3(1, 0, 0));
  EXPECT_TRUE(state.IsLocalToGlobalStale());
  EXPECT_TRUE(state.IsGlobalToLocalStale());
  CZVector3 p(0, 0, 0);
  state.LocalToGlobalPointInPlace(p);
  EXPECT_EQ(p, CZVector3(1, 0, 0));
  EXPECT_FALSE(state.IsLocalToGlobalStale());
  EXPECT_TRUE(state.IsGlobalToLocalStale());
  state.GlobalToLocalPoint(CZVector3(1, 0, 0), p);
  EXPECT_FALSE(state.IsGlobalToLocalStale());
  ExpectNear(p, CZVector3(0, 0, 0), 1e-6f);
}

TEST(CZFullKSTest, RandomStatesAgreeWithTheOracle) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  for (int n = 0; n < 200; ++n) {
    CZFullKS state;
    CZVector3 pos = RandomVector(rng);
    // Adding 1.5 keeps z at 0.5 or more, so the axis cannot be zero and the oracle's division by
    // its length is valid.
    CZVector3 axis(unit(rng), unit(rng), unit(rng) + 1.5f);
    float fAngle = angle(rng);
    // Each component picks one of two fixed sizes with opposite signs, which mixes mirrored and
    // non-uniform scales without coming near the clamp.
    CZVector3 scale(unit(rng) > 0 ? 1.5f : -0.7f, unit(rng) > 0 ? 2.0f : -0.4f, unit(rng) > 0 ? 0.3f : -1.2f);
    CZOri r;
    r.SetAxisAngle(axis, fAngle);
    state.SetPosition(pos);
    state.SetRotation(r);
    state.SetScale(scale);
    CZVector3 p = RandomVector(rng), out;
    state.LocalToGlobalPoint(p, out);
    ExpectNear(out, OraclePlace(p, pos, axis, fAngle, scale), 2e-4f);
  }
}

TEST(CZFullKSTest, RandomStatesRoundTripPointsNormalsAndRays) {
  std::mt19937 rng(99);
  for (int n = 0; n < 300; ++n) {
    CZFullKS state;
    Randomize(state, rng);
    CZVector3 p = RandomVector(rng);

    // Global to local of local to global is the identity, both ways.
    CZVector3 g, back;
    state.LocalToGlobalPoint(p, g);
    state.GlobalToLocalPoint(g, back);
    ExpectNear(back, p, 1e-3f);
    // The same identity in the other order, through the in-place variants: here p is taken as a
    // global point first.
    CZVector3 v = p;
    state.GlobalToLocalPointInPlace(v);
    state.LocalToGlobalPointInPlace(v);
    ExpectNear(v, p, 1e-3f);
    // Directions ignore the position, so they have their own pair of conversions and their own
    // round trip.
    CZVector3 dir = RandomVector(rng), dirBack;
    state.LocalToGlobalVector(dir, g);
    state.GlobalToLocalVector(g, dirBack);
    ExpectNear(dirBack, dir, 1e-3f);

    // A normal stays perpendicular to every carried tangent.
    CZVector3 normal = RandomVector(rng), tangent = RandomVector(rng), t2;
    // The cross product is perpendicular to the normal, so t2 lies in the surface and can serve as
    // the tangent to carry along.
    t2.SetCross(normal, tangent);
    CZVector3 gn, gt;
    // A normal cannot be carried like a direction under non-uniform scale. With scale (2, 1, 1),
    // normal (1, 1, 0) and tangent (1, -1, 0) would become (2, 1, 0) and (2, -1, 0), whose dot
    // product is 3. Dividing the normal by the scale gives (0.5, 1, 0) and a dot product of 0.
    state.LocalToGlobalNormal(normal, gn);
    state.LocalToGlobalVector(t2, gt);
    // Dividing by both lengths turns the dot product into a cosine, so the tolerance does not
    // depend on how large the random vectors are.
    EXPECT_NEAR(gn.Dot(gt) / (gn.Length() * gt.Length()), 0.0f, 1e-4f);
    // And the normal comes back.
    state.GlobalToLocalNormalInPlace(gn);
    // The comparison includes the length, so the two normal conversions must undo each other
    // exactly and neither may normalize.
    ExpectNear(gn, normal, 1e-3f);

    // The ray parameter names the same point in both spaces.
    SZRay ray;
    ray.m_Origin = RandomVector(rng);
    ray.SetDirection(RandomVector(rng), true);
    ray.m_fTMin = 0.5f;
    ray.m_fTMax = 40.0f;
    ray.m_fNearest = 40.0f;
    SZRay local;
    // The local direction is transformed but not normalized again. That is why the limits and the
    // nearest hit can be carried over unchanged: a given t means the same point in both spaces.
    state.GlobalToLocalRay(ray, local);
    EXPECT_EQ(local.m_fTMin, 0.5f);
    EXPECT_EQ(local.m_fTMax, 40.0f);
    EXPECT_EQ(local.m_fNearest, 40.0f);
    float t = 3.7f;
    CZVector3 hitGlobal = ray.m_Origin + ray.m_Direction * t, hitLocal;
    state.GlobalToLocalPoint(hitGlobal, hitLocal);
    // The mapping is affine, so mapping origin + t * direction equals the mapped origin plus t
    // times the mapped direction.
    ExpectNear(local.m_Origin + local.m_Direction * t, hitLocal, 2e-3f);
    // Length and reciprocal must be derived again from the local direction; the values of the
    // global ray no longer fit once a scale is involved.
    EXPECT_NEAR(local.m_fLength, local.m_Direction.Length(), 1e-5f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(local.m_Reciprocal[i] * local.m_Direction[i], 1.0f, 1e-4f);
    SZRay inPlace = ray;
    state.GlobalToLocalRayInPlace(inPlace);
    ExpectNear(inPlace.m_Origin, local.m_Origin, 1e-5f);
    ExpectNear(inPlace.m_Direction, local.m_Direction, 1e-5f);
  }
}

TEST(CZFullKSTest, RayThroughScaleTwoKeepsItsLimits) {
  CZFullKS state;
  state.SetScale(CZVector3(2, 2, 2));
  SZRay ray;
  ray.m_Origin.Set(0, 0, -10);
  ray.SetDirection(CZVector3(0, 0, 1), true);
  // The limit stays 20 although local distances are halved: 20 steps of the half-length direction
  // cover 10 local units, the same stretch as 20 global ones.
  ray.m_fTMax = 20.0f;
  SZRay local;
  state.GlobalToLocalRay(ray, local);
  // Hand-computed: origin (0, 0, -5), direction (0, 0, 0.5); t = 10 reaches the origin in both.
  ExpectNear(local.m_Origin, CZVector3(0, 0, -5), 1e-6f);
  ExpectNear(local.m_Direction, CZVector3(0, 0, 0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(local.m_fLength, 0.5f);
  EXPECT_EQ(local.m_fTMax, 20.0f);
  ExpectNear(local.m_Origin + local.m_Direction * 10.0f, CZVector3(0, 0, 0), 1e-6f);
}

// With the flag set, the direction is normalized while m_fLength keeps the length it had before,
// here 2.
TEST(CZFullKSTest, SetDirectionHandlesZeroComponents) {
  SZRay ray;
  ray.SetDirection(CZVector3(0, -0.0f, 2), true);
  EXPECT_EQ(ray.m_Direction, CZVector3(0, 0, 1));
  // The reciprocal of a zero component is an infinity with the sign of that zero, so 0 and -0.0
  // give opposite infinities although they compare equal.
  EXPECT_TRUE(std::isinf(ray.m_Reciprocal[0]) && ray.m_Reciprocal[0] > 0);
  EXPECT_TRUE(std::isinf(ray.m_Reciprocal[1]) && ray.m_Reciprocal[1] < 0);
  EXPECT_FLOAT_EQ(ray.m_fLength, 2.0f);
  ExpectNear(ray.m_NegUnitDirection, CZVector3(0, 0, -1), 1e-6f);
  // A zero vector cannot be normalized; it has to stay zero and not turn into NaN through a
  // division by its length.
  ray.SetDirection(CZVector3(0, 0, 0), true);
  EXPECT_EQ(ray.m_Direction, CZVector3(0, 0, 0));
}

TEST(CZFullKSTest, TransformFromAnotherState) {
  CZFullKS a, b;
  a.SetPosition(CZVector3(5, 0, 0));
  b.SetPosition(CZVector3(0, 3, 0));
  b.SetScale(CZVector3(2, 2, 2));
  CZVector3 out;
  // (1, 1, 1) in b is (2, 5, 2) globally and (-3, 5, 2) in a.
  a.TransformPointFrom(CZVector3(1, 1, 1), b, out);
  ExpectNear(out, CZVector3(-3, 5, 2), 1e-5f);
  CZVector3 n(0, 0, 1);
  // The normal is changed in place. Its direction alone is checked, because a uniform scale in b
  // can alter its length but not where it points.
  a.TransformNormalFrom(n, b);
  EXPECT_NEAR(n[0], 0.0f, 1e-6f);
  EXPECT_NEAR(n[1], 0.0f, 1e-6f);
  EXPECT_GT(n[2], 0.0f);
}

TEST(CZFullKSTest, ApplyTransformComposesAndKeepsScaleSigns) {
  std::mt19937 rng(7);
  for (int n = 0; n < 50; ++n) {
    CZFullKS state;
    Randomize(state, rng);
    CZFullKS other;
    // The second transform has position and rotation but no scale. A non-uniform scale applied
    // after a rotation can produce shear, which position, rotation and scale cannot represent, and
    // the exact comparison below would not hold.
    other.SetPosition(RandomVector(rng));
    CZOri r;
    r.SetAxisAngle(RandomVector(rng), 0.8f);
    other.SetRotation(r);
    CZMatrix4 n4;
    other.GetLocalToGlobalMatrix(n4);
    CZMatrix4 expected, m;
    state.GetLocalToGlobalMatrix(m);
    expected.SetProduct(m, n4);
    // Taken before ApplyTransform overwrites the scale. The matrix alone does not fix the signs:
    // scale (-1, -1, 1) gives the same matrix as a half turn about z with scale (1, 1, 1). The old
    // signs must therefore guide the split.
    CZVector3 oldScale = state.GetScale();
    state.ApplyTransform(n4);
    CZMatrix4 got;
    state.GetLocalToGlobalMatrix(got);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(got.m_fM[i][j], expected.m_fM[i][j], 2e-3f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::signbit(state.GetScale()[i]), std::signbit(oldScale[i]));
  }
  // A factor flips the sign hint.
  CZFullKS state;
  CZMatrix4 identity;
  CZVector3 flip(-1, 1, 1);
  // The identity matrix contains no reflection, so the negative x scale expected here can come
  // from the factor alone.
  state.ApplyTransform(identity, &flip);
  EXPECT_LT(state.GetScale()[0], 0.0f);
}

TEST(CZFullKSTest, CopyValuesTakesMatricesOrTheirStaleness) {
  CZFullKS source, target;
  source.SetPosition(CZVector3(1, 2, 3));
  CZVector3 p;
  source.LocalToGlobalPointInPlace(p);  // local-to-global fresh, inverse stale
  // The target takes over the fresh matrix and the stale mark of the inverse. Its counters each
  // move by one and are not copied: the source's scale counter is still 0 while the target's
  // becomes 1.
  target.CopyValuesFrom(source);
  EXPECT_EQ(target.GetPosition(), CZVector3(1, 2, 3));
  EXPECT_FALSE(target.IsLocalToGlobalStale());
  EXPECT_TRUE(target.IsGlobalToLocalStale());
  EXPECT_EQ(target.GetChangeCounter(), 1);
  EXPECT_EQ(target.GetScaleChangeCounter(), 1);
  // The inverse was stale in the source, so the target has to build it from the copied values.
  target.GlobalToLocalPoint(CZVector3(1, 2, 3), p);
  ExpectNear(p, CZVector3(0, 0, 0), 1e-6f);
  CZFullKS copy;
  // The source has no motion record, so one that still exists after the assignment shows that
  // motion is neither copied nor cleared.
  copy.CreateMotionRecord();
  copy.AssignFrom(&source);
  EXPECT_EQ(copy.GetPosition(), CZVector3(1, 2, 3));
  EXPECT_NE(copy.GetMotionRecord(), nullptr);  // motion records are not copied
}

// The order of the arguments matters: 20002022 matches 20002023 but not the other way round, while
// 20002000 and 20002003 match both ways. In these cases -2 matches on either side, and an id
// outside the state's own range still matches itself.
TEST(CZFullKSTest, ParamIDsMatchFollowsTheOverlapTable) {
  CZFullKS state;
  struct Case {
    int32_t a, b;
    bool bMatch;
  } cases[] = {
      {20002001, 20002002, false}, {20002001, 20002011, true},  {20002004, 20002011, false},
      {20002000, 20002003, true},  {20002003, 20002000, true},  {20002005, 20002007, true},
      {20002006, 20002008, false}, {20002010, 20002004, true},  {20002012, 20002000, false},
      {20002022, 20002023, true},  {20002023, 20002022, false}, {20002020, 20002021, false},
      {20002013, 20002000, false}, {20002000, 20002013, false}, {20002009, 20002004, false},
      {20002000, -2, true},        {-2, 30000002, true},        {30000002, 30000002, true},
      {20002000, 20001999, false}, {20002023, 20002023, true},
  };
  for (const Case& c : cases) EXPECT_EQ(state.ParamIDsMatch(c.a, c.b), c.bMatch) << c.a << " " << c.b;
}

TEST(CZFullKSTest, ParametersReadAndWriteTheValues) {
  CZFullKS state;
  // The whole vector and its components share storage: 20002002 reads back y, and writing 7
  // through 20002003 turns (1, 2, 3) into (1, 2, 7). The second argument differs between the write
  // and the read here without affecting the result.
  state.SetParamVct3(20002000, 3, CZVector3(1, 2, 3));
  EXPECT_FLOAT_EQ(state.GetParamFloat(20002002, 0), 2.0f);
  state.SetParamFloat(20002003, 0, 7.0f);
  CZVector3 v;
  state.GetParamVct3(20002000, 0, v);
  EXPECT_EQ(v, CZVector3(1, 2, 7));
  float pivot[3] = {0, 0, 0};
  // The pivot of the rotation parameter is the state's position, so z reads as 7.
  state.GetParamPivot(20002004, 0, pivot);
  EXPECT_EQ(pivot[2], 7.0f);
  const float newPivot[3] = {4, 5, 6};
  // A pivot written through the scale id is ignored; the same write through the rotation id moves
  // the position.
  state.SetParamPivot(20002005, 0, newPivot);
  EXPECT_EQ(state.GetPosition(), CZVector3(1, 2, 7));
  state.SetParamPivot(20002004, 0, newPivot);
  EXPECT_EQ(state.GetPosition(), CZVector3(4, 5, 6));
  EXPECT_EQ(state.GetParamType(20002000), kZValueVct3);
  EXPECT_EQ(state.GetParamType(20002007), kZValueFloat);
  EXPECT_EQ(state.GetParamType(20002004), kZValueOri);
  for (int32_t id : {20002000, 20002003}) EXPECT_EQ(state.GetParamManipKind(id), 1);
  // The kinds do not follow one unbroken id range: 20002009 shares kind 9 with 20002004, although
  // 20002005 and 20002008, which lie between them, have kind 8.
  for (int32_t id : {20002004, 20002009}) EXPECT_EQ(state.GetParamManipKind(id), 9);
  for (int32_t id : {20002005, 20002008}) EXPECT_EQ(state.GetParamManipKind(id), 8);
  EXPECT_EQ(state.GetParamManipKind(20002010), 0);
  CZOri r;
  r.SetAxisAngle(CZVector3(1, 0, 0), 0.25f);
  state.SetParamOri(20002004, 0, r);
  CZOri got;
  state.GetParamOri(20002004, 0, got);
  // The rotation is about x alone, so the first Euler angle equals the axis angle whatever order
  // the angles are combined in.
  EXPECT_NEAR(got.GetEulerAngles()[0], 0.25f, 1e-5f);
}

// An owner object whose placement permissions a test sets.
class CZLockedObject : public CZNullObject {
 public:
  // Everything is allowed by default, so a test switches off just the permission it is about.
  bool m_bTranslate = true, m_bRotate = true, m_bScale = true;
  bool CanTranslate() override { return m_bTranslate; }
  bool CanRotate() override { return m_bRotate; }
  bool CanScale() override { return m_bScale; }
};

// The permissions of an owner count when it is the sole owner and is an object. With no owner, two
// owners or an owner of another kind, the position is writable but not animatable.
TEST(CZFullKSTest, WritabilityFollowsASingleObjectOwner) {
  CZFullKS state;
  // No owner: writable, not animatable.
  EXPECT_TRUE(state.IsParamWritable(20002001));
  EXPECT_FALSE(state.IsParamAnimatable(20002001));
  EXPECT_TRUE(state.IsParamAnimatable(20002013));
  EXPECT_FALSE(state.IsParamWritable(-2));

  CZLockedObject object;
  object.m_bTranslate = false;
  state.AddOwner(&object);
  EXPECT_FALSE(state.IsParamWritable(20002000));
  EXPECT_FALSE(state.IsParamAnimatable(20002003));
  EXPECT_TRUE(state.IsParamAnimatable(20002004));
  // Changed after the owner was added, and it still takes effect, so permissions are asked for at
  // the time of the query and not stored when the owner is attached.
  object.m_bScale = false;
  EXPECT_FALSE(state.IsParamWritable(20002007));
  EXPECT_TRUE(state.IsParamWritable(20002009));

  // Two owners: the owner no longer decides.
  CZLockedObject second;
  // The first object still forbids translation, yet the position becomes writable again because
  // there is no longer a single owner to ask.
  state.AddOwner(&second);
  EXPECT_TRUE(state.IsParamWritable(20002000));
  EXPECT_FALSE(state.IsParamAnimatable(20002000));

  // A single owner that is not an object.
  CZFullKS other;
  CZFullKS owner;
  other.AddOwner(&owner);
  EXPECT_TRUE(other.IsParamWritable(20002000));
  EXPECT_FALSE(other.IsParamAnimatable(20002000));
}

// A result of 1 means the counters moved but the values are still the same within tolerance. A
// result of 0 covers two situations: nothing was written, or the values really changed.
TEST(CZFullKSTest, SnapshotTellsARewriteFromAMove) {
  CZFullKS state;
  state.SetPosition(CZVector3(1, 2, 3));
  SZKSSnapshot snapshot;
  snapshot.Capture(state);
  EXPECT_EQ(snapshot.SameValuesAs(state), 0);  // nothing written since

  CZFullKS same;
  same.SetPosition(CZVector3(1, 2, 3));
  state.CopyValuesFrom(same);  // rewrites identical values, counters move
  EXPECT_EQ(snapshot.SameValuesAs(state), 1);
  // Putting the captured counts back cancels the effect of a rewrite that changed no value.
  state.SetChangeCounters(snapshot.m_nChangeCounter, snapshot.m_nScaleChangeCounter);
  EXPECT_EQ(state.GetChangeCounter(), snapshot.m_nChangeCounter);

  // The literal rounds to the float just above 1, about 1.00000012. That is a different value to
  // the setter, so the counter moves, but it lies within the snapshot's tolerance.
  state.SetPosition(CZVector3(1.0000001f, 2, 3));  // within 1e-6 relative
  EXPECT_EQ(snapshot.SameValuesAs(state), 1);
  state.SetPosition(CZVector3(1.01f, 2, 3));
  EXPECT_EQ(snapshot.SameValuesAs(state), 0);
  // Captured again so that position and counters match and the small rotation is the sole
  // difference.
  snapshot.Capture(state);
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 1, 0), 0.001f);
  state.SetRotation(r);
  EXPECT_EQ(snapshot.SameValuesAs(state), 0);
}

// Stream round trips.

namespace {

struct Bytes {
  std::vector<uint8_t> m_Data;
};

Bytes WriteState(CZFullKS& state) {
  CZOMemoryStream out;
  // A non-fatal check is needed here: the fatal ASSERT macros work only in functions returning
  // void.
  EXPECT_EQ(state.WriteData(out), kZOk);
  Bytes b;
  // The bytes are copied out because the stream, and the buffer it hands out, end with this
  // function.
  b.m_Data.assign(out.GetData(), out.GetData() + out.GetSize());
  return b;
}

}  // namespace

TEST(CZFullKSTest, StreamRoundTripWithAndWithoutMotion) {
  CZFullKS state;
  state.SetPosition(CZVector3(1, -2, 3));
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 1, 1), 1.0f);
  state.SetRotation(r);
  state.SetScale(CZVector3(-2, 0.5f, 3));
  // Written before the motion records exist, so its size is the baseline for the comparison
  // further down.
  Bytes plain = WriteState(state);

  CZFullKS read;
  CZIMemoryStream in(plain.m_Data.data(), static_cast<int32_t>(plain.m_Data.size()));
  EXPECT_EQ(read.ReadData(in), kZOk);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_EQ(read.GetPosition(), CZVector3(1, -2, 3));
  EXPECT_EQ(read.GetScale(), CZVector3(-2, 0.5f, 3));
  EXPECT_TRUE(read.GetRotationRef().IsNearlyEqual(r, 1e-5f));
  EXPECT_EQ(read.GetMotionRecord(), nullptr);
  EXPECT_EQ(read.GetSecondMotionRecord(), nullptr);
  // A whole record counts as one change on each counter, however many values it sets.
  EXPECT_EQ(read.GetChangeCounter(), 1);
  EXPECT_EQ(read.GetScaleChangeCounter(), 1);
  EXPECT_TRUE(read.IsLocalToGlobalStale());

  state.CreateMotionRecord()->m_Velocity.Set(1, 2, 3);
  state.CreateSecondMotionRecord()->m_Acceleration.Set(4, 5, 6);
  Bytes moving = WriteState(state);
  // Two records, each with a velocity and an acceleration of three 4-byte floats, add 2 * 24 = 48
  // bytes. The motion flag adds nothing, since the plain form already contains it.
  EXPECT_EQ(moving.m_Data.size(), plain.m_Data.size() + 48);
  CZFullKS read2;
  CZIMemoryStream in2(moving.m_Data.data(), static_cast<int32_t>(moving.m_Data.size()));
  EXPECT_EQ(read2.ReadData(in2), kZOk);
  EXPECT_EQ(in2.GetBytesLeft(), 0);
  ASSERT_NE(read2.GetMotionRecord(), nullptr);
  ASSERT_NE(read2.GetSecondMotionRecord(), nullptr);
  EXPECT_EQ(read2.GetMotionRecord()->m_Velocity, CZVector3(1, 2, 3));
  EXPECT_EQ(read2.GetSecondMotionRecord()->m_Acceleration, CZVector3(4, 5, 6));
  EXPECT_EQ(read2.GetScale(), CZVector3(-2, 0.5f, 3));
}

// One flag in the stream stands for both records, so a state owning just one must still write two.
// Scale comes after them, and a missing record would shift the bytes it is read from.
TEST(CZFullKSTest, AStateWithOneMotionRecordStaysInStep) {
  for (bool bFirst : {true, false}) {
    CZFullKS state;
    state.SetScale(CZVector3(4, 5, 6));
    if (bFirst) {
      state.CreateMotionRecord()->m_Velocity.Set(7, 8, 9);
    } else {
      state.CreateSecondMotionRecord()->m_Velocity.Set(7, 8, 9);
    }
    Bytes bytes = WriteState(state);
    CZFullKS read;
    CZIMemoryStream in(bytes.m_Data.data(), static_cast<int32_t>(bytes.m_Data.size()));
    EXPECT_EQ(read.ReadData(in), kZOk) << bFirst;
    EXPECT_EQ(in.GetBytesLeft(), 0) << bFirst;
    EXPECT_EQ(read.GetScale(), CZVector3(4, 5, 6)) << bFirst;
    // Both exist after reading, the missing one as zeros.
    ASSERT_NE(read.GetMotionRecord(), nullptr);
    ASSERT_NE(read.GetSecondMotionRecord(), nullptr);
    const SZKSMotion* pKept = bFirst ? read.GetMotionRecord() : read.GetSecondMotionRecord();
    const SZKSMotion* pZero = bFirst ? read.GetSecondMotionRecord() : read.GetMotionRecord();
    EXPECT_EQ(pKept->m_Velocity, CZVector3(7, 8, 9));
    EXPECT_TRUE(pZero->m_Velocity.IsZero());
  }
}

TEST(CZFullKSTest, TruncatedStreamFailsButKeepsTheInvariants) {
  CZFullKS state;
  state.SetScale(CZVector3(3, 3, 3));
  Bytes bytes = WriteState(state);
  // Tries each proper prefix, from the empty stream up to one byte short of the full record.
  for (size_t n = 0; n < bytes.m_Data.size(); ++n) {
    CZFullKS read;
    read.SetScaleXYZ(0.5f, 0.5f, 0.5f);
    int nBefore = read.GetChangeCounter();
    CZIMemoryStream in(bytes.m_Data.data(), static_cast<int32_t>(n));
    EXPECT_EQ(read.ReadData(in), kZReadError) << n;
    // A failed read still counts as a change and leaves the matrix stale, because some values may
    // have been replaced before the data ran out.
    EXPECT_EQ(read.GetChangeCounter(), nBefore + 1);
    EXPECT_TRUE(read.IsLocalToGlobalStale());
    // Whatever part of the scale was read, no component may end up below the 0.01 minimum, or the
    // inverse could no longer be built.
    for (int i = 0; i < 3; ++i) EXPECT_GE(std::fabs(read.GetScale()[i]), 0.01f);
  }
  // With motion records: every cut leaves both records or neither.
  state.CreateMotionRecord();
  state.CreateSecondMotionRecord();
  Bytes moving = WriteState(state);
  for (size_t n = 0; n < moving.m_Data.size(); ++n) {
    CZFullKS read;
    CZIMemoryStream in(moving.m_Data.data(), static_cast<int32_t>(n));
    EXPECT_EQ(read.ReadData(in), kZReadError) << n;
    // Comparing the two null tests accepts both outcomes, none or two records, and rejects a state
    // left with just one.
    EXPECT_EQ(read.GetMotionRecord() == nullptr, read.GetSecondMotionRecord() == nullptr) << n;
  }
}

TEST(CZFullKSTest, ReadClampsAStoredTinyScale) {
  // A hand-built record: entity flags byte, position, no motion, rotation, scale (0.001, -0.0, 5).
  CZOMemoryStream out;
  // The fields must be written in exactly the order ReadData expects; the false flag after the
  // position tells it that no motion data follows.
  ASSERT_EQ(out.WriteFlags2(false, false), kZOk);
  for (float f : {0.0f, 0.0f, 0.0f}) out.WriteFloat(f);
  out.WriteBool(false);
  CZOri identity;
  identity.Write(out);
  for (float f : {0.001f, -0.0f, 5.0f}) out.WriteFloat(f);
  CZFullKS read;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  EXPECT_EQ(read.ReadData(in), kZOk);
  // Stored scales pass the same clamp as the setters: 0.001 and -0.0 both become 0.01, and 5 is
  // left alone.
  EXPECT_EQ(read.GetScale(), CZVector3(0.01f, 0.01f, 5.0f));
}

TEST(CZFullKSTest, PortMatrixPushMultipliesByTheStateAndPopRestores) {
  CZFullKS state;
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), 0.5f);
  state.SetPosition(CZVector3(1, 2, 3));
  state.SetRotation(r);
  state.SetScale(CZVector3(2, 1, 1));
  CZRecordingGraphPort port;
  // A parent matrix other than the identity reveals a push that replaces the current matrix or
  // multiplies in the wrong order.
  port.Translate(5, 0, 0);
  // A copy by value, so that it keeps the parent matrix while the port's stack changes.
  const CZMatrix4 before = port.GetModelView();
  const int32_t nDepth = port.GetModelViewDepth();
  state.PushGraphPortMatrix(&port);
  EXPECT_EQ(port.GetModelViewDepth(), nDepth + 1);
  // A local point lands where the parent matrix takes the state's global point.
  CZVector3 local(1, 1, 1), global, expected, drawn;
  state.LocalToGlobalPoint(local, global);
  expected.SetTransformedPoint(global, before);
  drawn.SetTransformedPoint(local, port.GetModelView());
  ExpectNear(drawn, expected, 1e-5f);
  CZFullKS::PopGraphPortMatrix(&port);
  EXPECT_EQ(port.GetModelViewDepth(), nDepth);
  // Exact equality is expected because popping brings back the saved matrix and does not undo the
  // multiplication arithmetically.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_EQ(port.GetModelView().m_fM[row][col], before.m_fM[row][col]);
  // No port: nothing happens.
  state.PushGraphPortMatrix(nullptr);
  CZFullKS::PopGraphPortMatrix(nullptr);
}

TEST(CZFullKSTest, AxesAreTintedWithArrowsWhileTheStateOrItsOwnerIsMarked) {
  const struct {
    const char* szWhat;
    bool bMarkState, bMarkOwner;
    float fTint;
    bool bArrows;
  } kCases[] = {
      {"unmarked", false, false, 0.0f, false},
      {"state marked", true, false, 0.5f, true},
      {"owner marked", false, true, 0.5f, true},
  };
  for (const auto& c : kCases) {
    CZFullKS state;
    CZNullObject owner;
    state.AddOwner(&owner);
    if (c.bMarkState) state.SetParamChanged(kZParamAll, 0);
    if (c.bMarkOwner) owner.SetParamChanged(kZParamAll, 0);
    CZRecordingGraphPort port;
    state.DrawAxes(&port);
    // Three axis lines with two endpoints each make six points, and arrowheads add more. The check
    // is fatal because the lines below index into the list.
    ASSERT_GE(port.m_Points.size(), 6u) << c.szWhat;
    // The x axis: red with the tint in green and blue, from the origin to (1, 0, 0).
    EXPECT_FLOAT_EQ(port.m_Points[1].fXYZ[0], 1.0f) << c.szWhat;
    EXPECT_FLOAT_EQ(port.m_Points[0].fRGBA[0], 1.0f) << c.szWhat;
    EXPECT_FLOAT_EQ(port.m_Points[0].fRGBA[1], c.fTint) << c.szWhat;
    EXPECT_EQ(port.m_Points.size() > 6u, c.bArrows) << c.szWhat;
    // Detaches the owner while both objects exist; owner is declared after state and so is
    // destroyed first.
    state.RemoveOwnerAt(0);
  }
}
