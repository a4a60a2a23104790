/*
 * Checks an axis-aligned box: growing, inflating, overlap tests, its corner, face and edge
 * numbering, ray clipping and streaming. Faces 0 to 2 are the maximum sides of x, y and z and
 * faces 3 to 5 the minimum sides, a numbering shared by the face, edge and ray tests. A box counts
 * as empty when its minimum x exceeds its maximum x, and many cases check that this state survives
 * or is replaced as a whole. Outputs are often preset to impossible values to show that a refused
 * call wrote nothing.
 */
#include "CZBox3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

// The inverse of a zero direction component, used for rays parallel to an axis.
constexpr float kInf = std::numeric_limits<float>::infinity();

// With the default tolerance of 0 the comparison is exact.
void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 0.0f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// Stores the corners as given, without sorting, so the smaller coordinates must come first.
CZBox3D MakeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
  CZBox3D b;
  b.m_Min.Set(x0, y0, z0);
  b.m_Max.Set(x1, y1, z1);
  return b;
}

TEST(CZBox3DTest, EmptyBoxAndAddPoint) {
  CZBox3D b;
  EXPECT_TRUE(b.IsEmpty());
  ExpectVec(b.m_Min, 0.01f, 0, 0);
  ExpectVec(b.m_Max, -0.01f, 0, 0);
  CZVector3 size(9, 9, 9);
  b.GetSize(size);
  // The stored corners would give an x size of -0.02, so an empty box has to report zero
  // explicitly.
  ExpectVec(size, 0, 0, 0);

  // The first point replaces both corners instead of being merged with them; otherwise the empty
  // marker's 0.01 and zeros would stay inside the box. The result has no size but is not empty.
  b.AddPoint(1, 2, 3);
  EXPECT_FALSE(b.IsEmpty());
  ExpectVec(b.m_Min, 1, 2, 3);
  ExpectVec(b.m_Max, 1, 2, 3);
  b.GetSize(size);
  ExpectVec(size, 0, 0, 0);

  b.AddPoint(CZVector3(-1, 5, 3));
  b.AddPoint(4, 0, 2);
  ExpectVec(b.m_Min, -1, 0, 2);
  ExpectVec(b.m_Max, 4, 5, 3);
  float x, y, z;
  b.GetExtents(x, y, z);
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 5.0f);
  EXPECT_EQ(z, 1.0f);
  CZVector3 centre;
  b.GetCenter(centre);
  // Halfway between the corners on each axis: (-1 + 4) / 2 = 1.5 for x.
  ExpectVec(centre, 1.5f, 2.5f, 2.5f);

  b.SetEmpty();
  EXPECT_TRUE(b.IsEmpty());
  b.GetExtents(x, y, z);
  EXPECT_EQ(x, 0.0f);
}

TEST(CZBox3DTest, ExtendSetFromPointsAndAddBox) {
  CZBox3D b = MakeBox(0, 0, 0, 1, 1, 1);
  b.ExtendToPoint(2, -1, 0.5f);
  ExpectVec(b.m_Min, 0, -1, 0);
  ExpectVec(b.m_Max, 2, 1, 1);

  CZBox3D p;
  // The points are sorted axis by axis, so the minimum (1, -1, 2) takes x from the second point
  // and y from the first.
  p.SetFromPoints(CZVector3(3, -1, 2), CZVector3(1, 4, 2));
  ExpectVec(p.m_Min, 1, -1, 2);
  ExpectVec(p.m_Max, 3, 4, 2);

  CZBox3D e;
  e.AddBox(p);  // an empty box becomes a copy
  ExpectVec(e.m_Min, 1, -1, 2);
  ExpectVec(e.m_Max, 3, 4, 2);
  e.AddBox(MakeBox(-5, 0, 0, 0, 10, 1));
  ExpectVec(e.m_Min, -5, -1, 0);
  ExpectVec(e.m_Max, 3, 10, 2);
}

TEST(CZBox3DTest, SetInflated) {
  CZBox3D src = MakeBox(0, 0, 0, 2, 2, 2);
  CZBox3D b;
  b.SetInflated(src, 0.5f);
  ExpectVec(b.m_Min, -0.5f, -0.5f, -0.5f);
  ExpectVec(b.m_Max, 2.5f, 2.5f, 2.5f);
  b.SetInflated(src, -1.0f);
  EXPECT_TRUE(b.IsEmpty());
  ExpectVec(b.m_Min, 0.01f, 0, 0);
  b.SetInflated(src, -0.5f);  // shrinks by a quarter of the size on each side
  ExpectVec(b.m_Min, 0.5f, 0.5f, 0.5f);
  ExpectVec(b.m_Max, 1.5f, 1.5f, 1.5f);
  // In place.
  CZBox3D c = MakeBox(0, 0, 0, 4, 2, 0);
  // Source and target are the same box, so the amounts must be worked out before a corner is
  // overwritten. Sizes 4, 2 and 0 grow by 2, 1 and 0 on each side, and the flat axis stays flat.
  c.SetInflated(c, 1.0f);
  ExpectVec(c.m_Min, -2, -1, 0);
  ExpectVec(c.m_Max, 6, 3, 0);
}

// Boxes that share only a face do intersect, but they do not overlap by 0.1. The deep box shares
// 0.5 on each axis, so a margin of 0.1 passes and 0.6 fails. An empty box fails both tests, even
// with a margin of -100 that would let distant boxes through.
TEST(CZBox3DTest, IntersectsAndOverlapsBy) {
  CZBox3D a = MakeBox(0, 0, 0, 1, 1, 1);
  CZBox3D touching = MakeBox(1, 0, 0, 2, 1, 1);
  CZBox3D deep = MakeBox(0.5f, 0.5f, 0.5f, 2, 2, 2);
  CZBox3D apartInZ = MakeBox(0, 0, 1.5f, 1, 1, 2);
  CZBox3D empty;
  EXPECT_TRUE(a.Intersects(touching));
  EXPECT_TRUE(touching.Intersects(a));
  EXPECT_FALSE(a.OverlapsBy(touching, 0.1f));
  EXPECT_TRUE(a.OverlapsBy(deep, 0.1f));
  EXPECT_FALSE(a.OverlapsBy(deep, 0.6f));
  EXPECT_FALSE(a.Intersects(apartInZ));
  EXPECT_FALSE(a.Intersects(empty));
  EXPECT_FALSE(empty.Intersects(a));
  EXPECT_FALSE(a.OverlapsBy(empty, -100.0f));
}

// Two empty boxes are equal whatever their corners hold, and an empty one never equals a filled
// one here. With sides of 100 and a tolerance of 0.01, a shift of 0.5 passes and one of 10 does
// not.
TEST(CZBox3DTest, IsRelativelyEqual) {
  CZBox3D a = MakeBox(100, 100, 100, 200, 200, 200);
  CZBox3D near = MakeBox(100.5f, 100, 100, 200, 200, 200.5f);
  CZBox3D e1, e2;
  e2.m_Min.Set(5, 0, 0);  // any box with min x > max x is empty
  e2.m_Max.Set(4, 9, 9);
  EXPECT_TRUE(e1.IsRelativelyEqual(e2, 0.01f));
  EXPECT_FALSE(e1.IsRelativelyEqual(a, 0.01f));
  EXPECT_FALSE(a.IsRelativelyEqual(e1, 0.01f));
  EXPECT_TRUE(a.IsRelativelyEqual(near, 0.01f));
  EXPECT_FALSE(a.IsRelativelyEqual(MakeBox(110, 100, 100, 200, 200, 200), 0.01f));
}

// min (1, 2, 3), max (4, 6, 9): every coordinate tells which side it is.
class CZBox3DCornersTest : public ::testing::Test {
 protected:
  // As constant enumerators these can stand in braced vector lists, where a run-time int would be
  // refused as a narrowing conversion to float.
  enum { X0 = 1, Y0 = 2, Z0 = 3, X1 = 4, Y1 = 6, Z1 = 9 };
  CZBox3D m_Box = MakeBox(X0, Y0, Z0, X1, Y1, Z1);
  // Reads as many points as are expected, so p must have room for at least that many.
  static void ExpectPoints(const CZVector3* p, const std::vector<CZVector3>& expected, const char* szWhat) {
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p[i], expected[i]) << szWhat << " point " << i;
  }
};

// Bits 0, 1 and 2 of the index choose the maximum of x, y and z. Index 5 is binary 101, hence (X1,
// Y0, Z1).
TEST_F(CZBox3DCornersTest, CornersByIndexBits) {
  CZVector3 c[8];
  m_Box.GetCorners(c);
  ExpectPoints(c,
               {{X0, Y0, Z0},
                {X1, Y0, Z0},
                {X0, Y1, Z0},
                {X1, Y1, Z0},
                {X0, Y0, Z1},
                {X1, Y0, Z1},
                {X0, Y1, Z1},
                {X1, Y1, Z1}},
               "corners");
  CZVector3 keep(7, 7, 7);
  // An index outside 0 to 7 leaves the output as it was.
  m_Box.GetCorner(8, keep);
  m_Box.GetCorner(-1, keep);
  EXPECT_EQ(keep, CZVector3(7, 7, 7));
}

// The order of the corners gives the outward direction: on face 0 the first step runs along +y and
// the next along +z, and y cross z points along +x, out of the box.
TEST_F(CZBox3DCornersTest, FacesCounterClockwiseFromOutside) {
  const std::vector<CZVector3> kFaces[6] = {
      {{X1, Y0, Z0}, {X1, Y1, Z0}, {X1, Y1, Z1}, {X1, Y0, Z1}},
      {{X0, Y1, Z0}, {X0, Y1, Z1}, {X1, Y1, Z1}, {X1, Y1, Z0}},
      {{X0, Y0, Z1}, {X1, Y0, Z1}, {X1, Y1, Z1}, {X0, Y1, Z1}},
      {{X0, Y0, Z0}, {X0, Y0, Z1}, {X0, Y1, Z1}, {X0, Y1, Z0}},
      {{X0, Y0, Z0}, {X1, Y0, Z0}, {X1, Y0, Z1}, {X0, Y0, Z1}},
      {{X0, Y0, Z0}, {X0, Y1, Z0}, {X1, Y1, Z0}, {X1, Y0, Z0}},
  };
  for (int f = 0; f < 6; ++f) {
    CZVector3 out[4];
    m_Box.GetFace(f, out);
    std::string what = "face " + std::to_string(f);
    ExpectPoints(out, kFaces[f], what.c_str());
  }
  CZVector3 keep[4];
  keep[0].Set(7, 7, 7);
  m_Box.GetFace(6, keep);
  m_Box.GetFace(-1, keep);
  EXPECT_EQ(keep[0], CZVector3(7, 7, 7));
}

// The axis argument changes the order of the corners, not the face. The four points form two rows
// of two instead of a loop around the outline: face 0 with axis 0 steps in z first, then moves on
// in y. An axis and the one three higher give the same order, so each face lists all six axes in
// two groups.
TEST_F(CZBox3DCornersTest, OrientedFaces) {
  struct Case {
    int nFace;
    std::vector<int> axes;
    std::vector<CZVector3> corners;
  } cases[] = {
      {0, {0, 2, 3, 5}, {{X1, Y0, Z0}, {X1, Y0, Z1}, {X1, Y1, Z0}, {X1, Y1, Z1}}},
      {0, {1, 4}, {{X1, Y0, Z1}, {X1, Y1, Z1}, {X1, Y0, Z0}, {X1, Y1, Z0}}},
      {1, {0, 3}, {{X0, Y1, Z1}, {X1, Y1, Z1}, {X0, Y1, Z0}, {X1, Y1, Z0}}},
      {1, {1, 2, 4, 5}, {{X0, Y1, Z0}, {X0, Y1, Z1}, {X1, Y1, Z0}, {X1, Y1, Z1}}},
      {2, {0, 3}, {{X0, Y0, Z1}, {X1, Y0, Z1}, {X0, Y1, Z1}, {X1, Y1, Z1}}},
      {2, {1, 2, 4, 5}, {{X0, Y0, Z1}, {X0, Y1, Z1}, {X1, Y0, Z1}, {X1, Y1, Z1}}},
      {3, {0, 2, 3, 5}, {{X0, Y0, Z0}, {X0, Y0, Z1}, {X0, Y1, Z0}, {X0, Y1, Z1}}},
      {3, {1, 4}, {{X0, Y0, Z0}, {X0, Y1, Z0}, {X0, Y0, Z1}, {X0, Y1, Z1}}},
      {4, {0, 3}, {{X0, Y0, Z0}, {X1, Y0, Z0}, {X0, Y0, Z1}, {X1, Y0, Z1}}},
      {4, {1, 2, 4, 5}, {{X0, Y0, Z0}, {X0, Y0, Z1}, {X1, Y0, Z0}, {X1, Y0, Z1}}},
      {5, {0, 3}, {{X0, Y0, Z0}, {X1, Y0, Z0}, {X0, Y1, Z0}, {X1, Y1, Z0}}},
      {5, {1, 2, 4, 5}, {{X0, Y0, Z0}, {X0, Y1, Z0}, {X1, Y0, Z0}, {X1, Y1, Z0}}},
  };
  for (const Case& c : cases) {
    for (int nAxis : c.axes) {
      CZVector3 out[4];
      m_Box.GetFaceOriented(c.nFace, nAxis, out);
      std::string what = "face " + std::to_string(c.nFace) + " axis " + std::to_string(nAxis);
      ExpectPoints(out, c.corners, what.c_str());
    }
  }
}

TEST_F(CZBox3DCornersTest, EdgesOfEveryFacePair) {
  CZVector3 out[2];
  m_Box.GetEdge(0, 1, out);
  ExpectPoints(out, {{X1, Y1, Z0}, {X1, Y1, Z1}}, "faces 0 1");
  m_Box.GetEdge(2, 4, out);
  ExpectPoints(out, {{X0, Y0, Z1}, {X1, Y0, Z1}}, "faces 2 4");

  // Every pair against the corners that lie on both faces, ordered along the free axis.
  CZVector3 corners[8];
  m_Box.GetCorners(corners);
  // Tells whether a corner lies on face f: f % 3 is the axis, and values below 3 mean the maximum
  // side. Exact comparison works because the corners are copies of the box's own coordinates.
  auto onFace = [this](const CZVector3& p, int f) {
    int a = f % 3;
    return p[a] == (f < 3 ? m_Box.m_Max[a] : m_Box.m_Min[a]);
  };
  for (int f1 = 0; f1 < 6; ++f1) {
    for (int f2 = 0; f2 < 6; ++f2) {
      // -7 lies outside the box, so an untouched output can be told from a real edge.
      CZVector3 edge[2] = {CZVector3(-7, -7, -7), CZVector3(-7, -7, -7)};
      m_Box.GetEdge(f1, f2, edge);
      std::string what = "faces " + std::to_string(f1) + " " + std::to_string(f2);
      // A face paired with itself or with its opposite has no single edge in common.
      if (f1 % 3 == f2 % 3) {
        ExpectPoints(edge, {{-7, -7, -7}, {-7, -7, -7}}, what.c_str());  // nothing written
        continue;
      }
      std::vector<CZVector3> shared;
      for (const CZVector3& c : corners)
        if (onFace(c, f1) && onFace(c, f2)) shared.push_back(c);
      ASSERT_EQ(shared.size(), 2u);
      // The axes 0, 1 and 2 add up to 3, so subtracting the two fixed ones leaves the axis the
      // edge runs along: faces 0 and 1 give 3 - 0 - 1 = 2, which is z.
      int nFree = 3 - f1 % 3 - f2 % 3;
      // The edge must start at its lower end whichever face is named first, so the reference is
      // put in that order.
      std::sort(shared.begin(), shared.end(),
                [nFree](const CZVector3& a, const CZVector3& b) { return a[nFree] < b[nFree]; });
      ExpectPoints(edge, shared, what.c_str());
    }
  }
}

// Clips rays against the unit cube. The three results start at -99, so a test can tell whether a
// call wrote them.
class CZBox3DClipRayTest : public ::testing::Test {
 protected:
  CZBox3D m_Unit = MakeBox(0, 0, 0, 1, 1, 1);
  float m_fNear = -99.0f, m_fFar = -99.0f;
  int m_nFace = -99;
  // Takes the inverse of the direction, not the direction itself; tn and tf bound the part of the
  // ray that is considered.
  bool Clip(const CZVector3& o, const CZVector3& inv, float tn, float tf) {
    return m_Unit.ClipRay(o, inv, tn, tf, m_fNear, m_fFar, &m_nFace);
  }
};

TEST_F(CZBox3DClipRayTest, AlongAnAxisWithInfiniteInverses) {
  // Distances are (boundary - origin) x inverse: entry (0 + 5) x 1 = 5 and exit (1 + 5) x 1 = 6.
  // On y and z the origin lies strictly between the sides, so an infinity of either sign gives an
  // unlimited range and narrows nothing. The face reported is the one the ray leaves through.
  ASSERT_TRUE(Clip({-5, 0.5f, 0.5f}, {1, kInf, -kInf}, 0, 100));
  EXPECT_EQ(m_fNear, 5.0f);
  EXPECT_EQ(m_fFar, 6.0f);
  EXPECT_EQ(m_nFace, 0);

  ASSERT_TRUE(Clip({5, 0.5f, 0.5f}, {-1, kInf, kInf}, 0, 100));  // along -X
  EXPECT_EQ(m_fNear, 4.0f);
  EXPECT_EQ(m_fFar, 5.0f);
  EXPECT_EQ(m_nFace, 3);
}

// From inside, the entry distance is negative and the start of the interval is kept instead. The z
// case with inverse 4 leaves at (1 - 0.75) x 4 = 1.
TEST_F(CZBox3DClipRayTest, OriginInside) {
  struct Case {
    CZVector3 inv;
    float fFar;
    int nFace;
  } cases[] = {
      // exit distance = (boundary - origin) x inverse
      {{1, kInf, kInf}, 0.5f, 0},  {{kInf, 2, kInf}, 1.0f, 1},    {{kInf, -kInf, 4}, 1.0f, 2},
      {{-4, kInf, kInf}, 2.0f, 3}, {{-kInf, -2, -kInf}, 1.0f, 4}, {{kInf, kInf, -1}, 0.75f, 5},
  };
  for (const Case& c : cases) {
    CZVector3 o(0.5f, 0.5f, 0.75f);
    ASSERT_TRUE(Clip(o, c.inv, 0, 100)) << c.nFace;
    EXPECT_EQ(m_fNear, 0.0f) << c.nFace;  // the entry lies behind the origin
    EXPECT_EQ(m_fFar, c.fFar) << c.nFace;
    EXPECT_EQ(m_nFace, c.nFace);
  }
  // The box ends beyond the interval: nothing narrowed the far end.
  ASSERT_TRUE(Clip({0.5f, 0.5f, 0.5f}, {1, kInf, kInf}, 0.1f, 0.2f));
  EXPECT_EQ(m_fNear, 0.1f);
  EXPECT_EQ(m_fFar, 0.2f);
  // 7 is no face number: the ray would leave at 0.5, but the interval already ends at 0.2, so no
  // side set the exit.
  EXPECT_EQ(m_nFace, 7);
}

TEST_F(CZBox3DClipRayTest, OriginOnASlabBoundaryOfAParallelAxis) {
  // 0 x inf is NaN: the axis the ray runs along in its boundary plane must not
  // empty the interval nor claim the exit.
  for (float y : {0.0f, 1.0f}) {
    // At y = 0 the lower side gives 0 x inf, which is NaN, and at y = 1 the upper side does.
    // Comparisons with NaN are false, so the order of operands in a minimum or maximum decides
    // whether the NaN gets through.
    ASSERT_TRUE(Clip({-5, y, 0.5f}, {1, kInf, kInf}, 0, 100)) << y;
    EXPECT_EQ(m_fNear, 5.0f);
    EXPECT_EQ(m_fFar, 6.0f);
    EXPECT_EQ(m_nFace, 0);
  }
}

TEST_F(CZBox3DClipRayTest, MissesLeaveTheOutputs) {
  // At y = 2 both sides lie below the origin, so both distances are minus infinity and the
  // interval becomes empty.
  EXPECT_FALSE(Clip({-5, 2, 0.5f}, {1, kInf, kInf}, 0, 100));   // beside the box, parallel to x
  EXPECT_FALSE(Clip({-5, 0.5f, 0.5f}, {1, kInf, kInf}, 0, 4));  // the interval ends before it
  EXPECT_FALSE(Clip({-5, 0.5f, 0.5f}, {1, kInf, kInf}, 7, 100));
  // The box lies behind the origin, with both x distances negative (-6 and -5), before the
  // interval starts.
  EXPECT_FALSE(Clip({-5, 0.5f, 0.5f}, {-1, kInf, kInf}, 0, 100));  // pointing away
  EXPECT_EQ(m_fNear, -99.0f);
  EXPECT_EQ(m_fFar, -99.0f);
  EXPECT_EQ(m_nFace, -99);
  CZBox3D empty;
  EXPECT_FALSE(empty.ClipRay({0, 0, 0}, {1, 1, 1}, 0, 100, m_fNear, m_fFar));
}

// The three axes give the same exit distance, 2. A later axis has to be strictly nearer to take
// over the face, so the first one, x, keeps it.
TEST_F(CZBox3DClipRayTest, DiagonalKeepsTheFirstAxisThatNarrowed) {
  ASSERT_TRUE(Clip({-1, -1, -1}, {1, 1, 1}, 0, 100));
  EXPECT_EQ(m_fNear, 1.0f);
  EXPECT_EQ(m_fFar, 2.0f);
  EXPECT_EQ(m_nFace, 0);  // y and z exit at the same distance, not earlier
  float tn, tf;
  EXPECT_TRUE(m_Unit.ClipRay({-1, -1, -1}, {1, 1, 1}, 0, 100, tn, tf));  // without a face output
  EXPECT_EQ(tf, 2.0f);
  const float inv[3] = {2, 2, 2};  // the inverse as a ray record keeps it
  EXPECT_TRUE(m_Unit.ClipRay({-1, -1, -1}, inv, 0, 100, tn, tf));
  // Doubling the inverse doubles the distances, from 1 and 2 to 2 and 4.
  EXPECT_EQ(tn, 2.0f);
  EXPECT_EQ(tf, 4.0f);
}

// The stored form is six 4-byte floats, the minimum corner before the maximum, 24 bytes in all.
TEST(CZBox3DStreamTest, RoundTripAndTruncation) {
  CZBox3D b = MakeBox(-1.5f, 2, 3.25f, 4, 5.5f, 6);
  CZOMemoryStream out;
  ASSERT_EQ(b.Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 24);
  float f[6];
  std::memcpy(f, out.GetData(), 24);
  EXPECT_EQ(f[0], -1.5f);  // min then max
  EXPECT_EQ(f[3], 4.0f);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZBox3D back;
  ASSERT_EQ(back.Read(in), kZOk);
  EXPECT_EQ(back.m_Min, b.m_Min);
  EXPECT_EQ(back.m_Max, b.m_Max);
  // Cuts the data at each shorter length. The box must stay empty after the failed read: a minimum
  // x of -1.5 stored early would fall below the old maximum of -0.01 and make it look filled.
  for (int32_t n = 0; n < 24; ++n) {
    CZIMemoryStream cut(out.GetData(), n);
    CZBox3D keep;
    EXPECT_EQ(keep.Read(cut), kZReadError) << n;
    EXPECT_TRUE(keep.IsEmpty()) << n;
  }
}

}  // namespace
