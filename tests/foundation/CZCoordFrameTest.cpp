/*
 * Checks a coordinate frame that takes points to world space by rotating and then adding the
 * origin, and back by the reverse steps, together with its stream form. A bounding sphere's
 * clearing and copying are tested here too.
 */
#include "CZCoordFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CZBoundingSphere.h"
#include "CZIStream.h"
#include "CZOStream.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// Shared fixture: local (1, 0, 0) turns into (0, 1, 0), and adding the origin gives world (1, 3,
// 3).
CZCoordFrame QuarterTurnAboutZ() {
  CZCoordFrame f;
  f.m_Origin.Set(1, 2, 3);
  f.m_Rotation.SetAxisAngle(CZVector3(0, 0, 1), kPi / 2);  // x -> y, y -> -x
  return f;
}

TEST(CZCoordFrameTest, WorldAndLocal) {
  CZCoordFrame f = QuarterTurnAboutZ();
  CZVector3 w;
  f.ToWorld(CZVector3(1, 0, 0), w);
  ExpectVec(w, 1, 3, 3);
  f.ToWorld(CZVector3(0, 2, 1), w);
  ExpectVec(w, -1, 2, 4);
  // The one-argument form overwrites its point. It takes off the origin, leaving (-2, 0, 1), then
  // turns back to (0, 2, 1).
  f.ToLocal(w);
  ExpectVec(w, 0, 2, 1);
  CZVector3 d;
  f.RotateDirection(CZVector3(1, 0, 0), d);  // no translation
  ExpectVec(d, 0, 1, 0);
  CZVector3 p(5, 2, 3);  // in place, as its own output
  // The new x comes from the old y and the new y from the old x, so ToWorld must read its whole
  // input before writing when both arguments are the same vector.
  f.ToWorld(p, p);
  ExpectVec(p, -1, 7, 6, 1e-5f);
}

TEST(CZCoordFrameTest, StreamRoundTripAndTruncation) {
  CZCoordFrame f;
  f.m_Origin.Set(1.5f, -2, 3);
  f.m_Rotation.SetEuler(0.1f, 0.2f, 0.3f);
  CZOMemoryStream out;
  ASSERT_EQ(f.Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 12 + 13);  // origin, then the rotation's flags byte and Euler angles
  float fX;
  std::memcpy(&fX, out.GetData(), 4);
  EXPECT_EQ(fX, 1.5f);
  EXPECT_EQ(out.GetData()[12], 1);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZCoordFrame back;
  ASSERT_EQ(back.Read(in), kZOk);
  EXPECT_EQ(back.m_Origin, f.m_Origin);
  EXPECT_TRUE(back.m_Rotation.Equals(f.m_Rotation));
  // Here only the error code is promised; what a failed Read leaves in the frame is not checked,
  // unlike for a colour.
  for (int32_t n = 0; n < out.GetSize(); ++n) {
    CZIMemoryStream cut(out.GetData(), n);
    CZCoordFrame partial;
    EXPECT_EQ(partial.Read(cut), kZReadError) << n;
  }
}

TEST(CZBoundingSphereTest, ClearAndAssign) {
  CZBoundingSphere s;
  ExpectVec(s.m_Center, 0, 0, 0, 0);
  EXPECT_EQ(s.m_fRadius, 0.0f);
  EXPECT_EQ(s.m_fRadiusSquared, 0.0f);
  CZBoundingSphere t;
  t.m_Center.Set(1, 2, 3);
  t.m_fRadius = 2;
  // The squared radius is a field of its own, so code that sets the radius by hand sets both.
  t.m_fRadiusSquared = 4;
  s.Assign(t);
  ExpectVec(s.m_Center, 1, 2, 3, 0);
  EXPECT_EQ(s.m_fRadiusSquared, 4.0f);
  s.Clear();
  ExpectVec(s.m_Center, 0, 0, 0, 0);
  EXPECT_EQ(s.m_fRadius, 0.0f);
  EXPECT_EQ(s.m_fRadiusSquared, 0.0f);
}

}  // namespace
