/*
 * Checks 4x4 matrices that act on row vectors, with the translation in row 3, against
 * double-precision results from zoracle. The zoracle rotations and CZMatrix3 are in column-vector
 * form, so a rotation is transposed on its way into a CZMatrix4. Products, transforms built from
 * translation, rotation and scale, their inverses and their decomposition are each compared within
 * a tolerance, while stream contents must match exactly. The random generators have fixed seeds,
 * so each run sees the same matrices.
 */
#include "CZMatrix4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "CZIStream.h"
#include "CZMatrix3.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "ZMathsOracle.h"

namespace {

CZMatrix4 FromDouble(const double m[4][4]) {
  CZMatrix4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m_fM[r][c] = static_cast<float>(m[r][c]);
  return out;
}

void ExpectNear(const CZMatrix4& a, const double b[4][4], double dTol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m_fM[r][c], b[r][c], dTol) << r << "," << c;
}

void RandomMatrix(std::mt19937& rng, double m[4][4]) {
  std::uniform_real_distribution<double> d(-2.0, 2.0);
  // Each value is rounded to float before it is stored as double, so FromDouble loses nothing and
  // the two products start from identical inputs.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(d(rng));
}

TEST(CZMatrix4Test, ProductsAgainstPlainMultiply) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    double a[4][4], b[4][4], ab[4][4], ba[4][4];
    RandomMatrix(rng, a);
    RandomMatrix(rng, b);
    zoracle::Mul4(a, b, ab);
    zoracle::Mul4(b, a, ba);
    CZMatrix4 ma = FromDouble(a), mb = FromDouble(b), out;
    out.SetProduct(ma, mb);
    ExpectNear(out, ab, 1e-5);
    CZMatrix4 m = ma;
    m.Multiply(mb);
    ExpectNear(m, ab, 1e-5);
    m = ma;
    m.PreMultiply(mb);
    ExpectNear(m, ba, 1e-5);
    m = ma;
    m.SetProduct(m, mb);  // aliasing the output
    ExpectNear(m, ab, 1e-5);
  }
}

TEST(CZMatrix4Test, ProductTransformsByAThenB) {
  CZMatrix4 move, scale, both;
  move.SetRow(3, CZVector3(1, 2, 3));
  scale.SetIdentity();
  for (int i = 0; i < 3; ++i) scale.m_fM[i][i] = 2.0f;
  // The left factor acts first: the origin moves to (1, 2, 3) and is then doubled to (2, 4, 6).
  // With the factors swapped, scaling leaves the origin alone and only the move shows.
  both.SetProduct(move, scale);
  CZVector3 p;
  p.SetTransformedPoint(CZVector3(0, 0, 0), both);
  EXPECT_EQ(p, CZVector3(2, 4, 6));
  both.SetProduct(scale, move);
  p.SetTransformedPoint(CZVector3(0, 0, 0), both);
  EXPECT_EQ(p, CZVector3(1, 2, 3));
}

TEST(CZMatrix4Test, TransposeRowsAndRotationPart) {
  CZMatrix4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m_fM[r][c] = static_cast<float>(r * 4 + c);
  CZMatrix4 t;
  t.SetTransposed(m);
  EXPECT_EQ(t.m_fM[0][3], 12.0f);
  EXPECT_TRUE(t.EqualsTransposed(m, 0.0f));
  // This element was 9 and becomes 9.5, so the difference is exactly 0.5. The tolerance is
  // inclusive: 0.25 fails and 0.5 passes.
  t.m_fM[1][2] += 0.5f;
  EXPECT_FALSE(t.EqualsTransposed(m, 0.25f));
  EXPECT_TRUE(t.EqualsTransposed(m, 0.5f));
  t.Transpose();
  // Transposing carried the added 0.5 from [1][2] to [2][1], so it has to be taken off there
  // before comparing with m.
  t.m_fM[2][1] -= 0.5f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m_fM[r][c], m.m_fM[r][c]);

  // 90 degrees about Z in column-vector form; the row-vector form turns x to y as well.
  CZMatrix3 rz;
  rz.m_fM[0][0] = 0;
  rz.m_fM[0][1] = -1;
  rz.m_fM[1][0] = 1;
  rz.m_fM[1][1] = 0;
  CZMatrix4 r;
  // The translation goes in first, so that the checks below can show that SetRotationPart leaves
  // row 3 alone.
  r.SetRow(3, CZVector3(5, 6, 7));
  r.SetRotationPart(rz);
  CZVector3 d;
  d.SetTransformedDirection(CZVector3(1, 0, 0), r);
  EXPECT_EQ(d, CZVector3(0, 1, 0));
  EXPECT_EQ(r.m_fM[3][0], 5.0f);  // the translation is kept
  EXPECT_EQ(r.m_fM[3][3], 1.0f);
  CZMatrix4 z;
  z.SetZero();
  EXPECT_EQ(z.m_fM[3][3], 0.0f);
}

TEST(CZMatrix4Test, TRSMatchesScaleRotateTranslate) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f), pos(-10.0f, 10.0f), sc(0.2f, 4.0f);
  for (int i = 0; i < 50; ++i) {
    float ex = angle(rng), ey = angle(rng), ez = angle(rng);
    // The negative y scale makes each transform a mirroring one as well.
    CZVector3 t(pos(rng), pos(rng), pos(rng)), s(sc(rng), -sc(rng), sc(rng));
    CZOri rot;
    rot.SetEuler(ex, ey, ez);
    CZMatrix4 m;
    m.SetTRS(t, rot, s);
    double r[3][3];
    zoracle::EulerMatrix(ex, ey, ez, r);
    CZVector3 p(pos(rng), pos(rng), pos(rng)), out;
    out.SetTransformedPoint(p, m);
    for (int k = 0; k < 3; ++k) {
      double dExpected = t[k];
      // The reference scales the point, rotates it and then translates it, using r as a
      // column-vector matrix: out = t + r * (s * p).
      for (int j = 0; j < 3; ++j) dExpected += r[k][j] * s[j] * p[j];
      EXPECT_NEAR(out[k], dExpected, 1e-4);
    }
    EXPECT_EQ(m.m_fM[0][3], 0.0f);
    EXPECT_EQ(m.m_fM[3][3], 1.0f);
  }
}

TEST(CZMatrix4Test, TRSTimesInverseTRSIsIdentityWithNonUniformScale) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f), pos(-10.0f, 10.0f);
  const CZVector3 scales[] = {{2.0f, 0.5f, -3.0f}, {0.1f, 7.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
  for (const CZVector3& s : scales)
    for (int i = 0; i < 20; ++i) {
      CZOri rot;
      rot.SetEuler(angle(rng), angle(rng), angle(rng));
      CZVector3 t(pos(rng), pos(rng), pos(rng));
      CZMatrix4 m, inv, prod;
      m.SetTRS(t, rot, s);
      inv.SetInverseTRS(t, rot, s);
      const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
      // A one-sided check could miss a wrong order of the inverse's steps, so the product is taken
      // both ways round.
      prod.SetProduct(m, inv);
      ExpectNear(prod, kIdentity, 1e-5);
      prod.SetProduct(inv, m);
      ExpectNear(prod, kIdentity, 1e-5);
    }
}

TEST(CZMatrix4Test, DecomposeTRSRoundTrip) {
  CZOri rot;
  rot.SetEuler(0.3f, -0.7f, 1.1f);
  CZVector3 t(1, -2, 3), s(2, 0.5f, 4);
  CZMatrix4 m;
  m.SetTRS(t, rot, s);
  CZVector3 t2, s2;
  CZOri rot2;
  m.DecomposeTRS(t2, rot2, s2);
  EXPECT_EQ(t2, t);
  EXPECT_TRUE(s2.IsNearlyEqual(s, 1e-5f));
  EXPECT_EQ(rot2.GetFlags() & CZOri::kQuatStale, 0);  // holds a quaternion
  // A float quaternion resolves the angle of a difference only to about 1e-3.
  EXPECT_TRUE(rot2.IsNearlyEqual(rot, 2e-3f));
  EXPECT_TRUE(rot2.GetQuat().EqualsWithin(rot.GetQuat(), 1e-6f));
}

TEST(CZMatrix4Test, DecomposeTRSMinimumScaleAndSignHint) {
  CZOri rot;
  rot.SetEuler(0.3f, -0.7f, 1.1f);
  CZMatrix4 m;
  m.SetTRS(CZVector3(0, 0, 0), rot, CZVector3(1, 2, 3));
  CZMatrix4 flat = m;
  // A zero row has no length to take as a scale, so the decomposition reports the minimum of 0.01
  // for that axis.
  flat.SetRow(1, CZVector3(0, 0, 0));
  CZVector3 t, s;
  CZOri r;
  flat.DecomposeTRS(t, r, s);
  EXPECT_FLOAT_EQ(s[1], 0.01f);

  CZVector3 sPlain, sHinted;
  CZOri rPlain, rHinted;
  const CZVector3 hint(1, -1, 1);
  m.DecomposeTRS(t, rPlain, sPlain);
  // The signs of a scale cannot be read from row lengths, which are 1, 2 and 3 here. The hint
  // supplies them, so y comes back as -2.
  m.DecomposeTRS(t, rHinted, sHinted, &hint);
  EXPECT_NEAR(sHinted[1], -2.0f, 1e-5);
  EXPECT_NEAR(sHinted[0], 1.0f, 1e-5);
  // The hinted rotation's second column is the plain one's, reversed.
  CZVector3 yPlain, yHinted;
  rPlain.GetMatrix().GetColumn(1, yPlain);
  rHinted.GetMatrix().GetColumn(1, yHinted);
  EXPECT_TRUE(yHinted.IsNearlyEqual(-yPlain, 1e-5f));
}

TEST(CZMatrix4Test, StreamRoundTripAndTruncation) {
  CZMatrix4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m_fM[r][c] = static_cast<float>(r * 4 + c) * 0.5f;
  CZOMemoryStream out;
  ASSERT_EQ(m.Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 64);
  float f;
  // Elements are stored row by row, four bytes each, so [1][3] is element 7 at byte 28 and holds 7
  // * 0.5.
  std::memcpy(&f, out.GetData() + 4 * 7, 4);  // row 1, column 3
  EXPECT_EQ(f, 3.5f);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZMatrix4 back;
  ASSERT_EQ(back.Read(in), kZOk);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back.m_fM[r][c], m.m_fM[r][c]);
  // 60 bytes hold 15 of the 16 floats, so the read fails on the last one.
  CZIMemoryStream shortIn(out.GetData(), 60);
  CZMatrix4 cut;
  EXPECT_EQ(cut.Read(shortIn), kZReadError);
  // The stream holds 0.5 for this element, so a zero shows that the floats read before the failure
  // were not stored.
  EXPECT_EQ(cut.m_fM[0][1], 0.0f);  // still the identity
}

}  // namespace
