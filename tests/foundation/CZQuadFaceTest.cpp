#include "CZQuadFace.h"

#include <gtest/gtest.h>

#include "CZOri.h"

namespace {

void ExpectVec(const CZVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// The axis-aligned square [x0, x1] x [y0, y1] at height z, counter-clockwise seen from +Z.
CZQuadFace Square(float x0, float y0, float x1, float y1, float z) {
  CZQuadFace f;
  EXPECT_TRUE(f.Set(CZVector3(x0, y0, z), CZVector3(x1, y0, z), CZVector3(x1, y1, z), CZVector3(x0, y1, z)));
  return f;
}

TEST(CZQuadFaceTest, SetDerivesCentreAndPlane) {
  CZQuadFace f = Square(0, 0, 2, 2, 3);
  ExpectVec(f.m_Center, 1, 1, 3);
  ExpectVec(f.m_Plane.m_Normal, 0, 0, 1);
  EXPECT_FLOAT_EQ(f.m_Plane.m_fD, -3.0f);
  EXPECT_EQ(f.m_Corners[2], CZVector3(2, 2, 3));

  CZQuadFace side;  // in the plane x = 1, counter-clockwise seen from +X
  ASSERT_TRUE(side.Set(CZVector3(1, 0, 0), CZVector3(1, 2, 0), CZVector3(1, 2, 2), CZVector3(1, 0, 2)));
  ExpectVec(side.m_Plane.m_Normal, 1, 0, 0);
  EXPECT_FLOAT_EQ(side.m_Plane.m_fD, -1.0f);

  CZQuadFace flat;
  EXPECT_FALSE(flat.Set(CZVector3(1, 1, 1), CZVector3(2, 2, 2), CZVector3(3, 3, 3), CZVector3(1, 1, 1)));
  ExpectVec(flat.m_Plane.m_Normal, 0, 0, 1, 0);
  EXPECT_FLOAT_EQ(flat.m_Plane.m_fD, -1.0f);  // through corner 0
}

TEST(CZQuadFaceTest, ParallelOverlappingSquaresOneUnitApart) {
  CZQuadFace a = Square(0, 0, 1, 1, 0), b = Square(0, 0, 1, 1, 1);
  CZVector3 corner, partner;
  EXPECT_FLOAT_EQ(a.GetClosestDistanceSquared(b, &corner, &partner), 1.0f);
  EXPECT_EQ(corner, CZVector3(0, 0, 0));  // the first corner wins a tie
  ExpectVec(partner, 0, 0, 1);
  EXPECT_FLOAT_EQ(a.GetClosestDistanceSquared(b), 1.0f);  // outputs optional
}

TEST(CZQuadFaceTest, TheOtherFacesCornersCountToo) {
  // The small square's corners project into the large one; none of the large one's into the small.
  CZQuadFace big = Square(0, 0, 1, 1, 0), small = Square(0.25f, 0.25f, 0.75f, 0.75f, 0.5f);
  CZVector3 corner, partner;
  EXPECT_FLOAT_EQ(big.GetClosestDistanceSquared(small, &corner, &partner), 0.25f);
  ExpectVec(corner, 0.25f, 0.25f, 0.5f);
  ExpectVec(partner, 0.25f, 0.25f, 0.0f);
  // A later corner replaces the best only when strictly nearer: here a tilted
  // face puts its nearest corner last.
  CZQuadFace tilted;
  ASSERT_TRUE(tilted.Set(CZVector3(0.2f, 0.2f, 0.8f), CZVector3(0.8f, 0.2f, 0.8f),
                         CZVector3(0.8f, 0.8f, 0.6f), CZVector3(0.2f, 0.8f, 0.6f)));
  CZQuadFace base = Square(0, 0, 1, 1, 0);
  EXPECT_NEAR(base.GetClosestDistanceSquared(tilted, &corner, &partner), 0.36f, 1e-6);
  ExpectVec(corner, 0.8f, 0.8f, 0.6f);
}

TEST(CZQuadFaceTest, WithoutAnInsideCornerTheEdgesDecide) {
  CZQuadFace a = Square(0, 0, 1, 1, 0);
  CZVector3 corner, partner;
  // Side by side in one plane, 2 apart.
  CZQuadFace b = Square(3, 0, 4, 1, 0);
  EXPECT_FLOAT_EQ(a.GetClosestDistanceSquared(b, &corner, &partner), 4.0f);
  EXPECT_EQ(corner, CZVector3(1, 0, 0));
  ExpectVec(partner, 3, 0, 0);
  // Raised by 2: measured in the plane, then from the unprojected corner.
  CZQuadFace c = Square(3, 0, 4, 1, 2);
  EXPECT_FLOAT_EQ(a.GetClosestDistanceSquared(c, &corner, &partner), 8.0f);
  EXPECT_EQ(corner, CZVector3(1, 0, 0));
  ExpectVec(partner, 3, 0, 2);
  // The winner may be a corner of the other face against this face's edges.
  CZQuadFace d = Square(1.5f, 0.25f, 2.5f, 0.75f, 0);
  EXPECT_FLOAT_EQ(a.GetClosestDistanceSquared(d, &corner, &partner), 0.25f);
  EXPECT_EQ(corner, CZVector3(1.5f, 0.25f, 0));
  ExpectVec(partner, 1, 0.25f, 0);
}

TEST(CZQuadFaceTest, Orientation) {
  CZOri ori;
  CZVector3 x, y, z;
  CZQuadFace side;
  ASSERT_TRUE(side.Set(CZVector3(1, 0, 0), CZVector3(1, 2, 0), CZVector3(1, 2, 2), CZVector3(1, 0, 2)));
  side.GetOri(ori);
  ori.GetXAxis(x);
  ori.GetYAxis(y);
  ori.GetZAxis(z);
  ExpectVec(x, 0, 1, 0);
  ExpectVec(y, 0, 0, 1);  // normal x X
  ExpectVec(z, 1, 0, 0);

  // Corner 1 on corner 0: X runs to corner 3.
  CZQuadFace tri;
  ASSERT_TRUE(tri.Set(CZVector3(0, 0, 0), CZVector3(0, 0, 0), CZVector3(3, 3, 0), CZVector3(0, 3, 0)));
  tri.GetOri(ori);
  ori.GetXAxis(x);
  ori.GetZAxis(z);
  ExpectVec(x, 0, 1, 0);
  ExpectVec(z, 0, 0, 1);

  // No edge from corner 0: the turn from +Z onto the normal.
  CZQuadFace point;
  point.Set(CZVector3(1, 1, 1), CZVector3(1, 1, 1), CZVector3(2, 1, 1), CZVector3(1, 1, 1));
  point.m_Plane.m_Normal.Set(1, 0, 0);
  point.GetOri(ori);
  ori.GetZAxis(z);
  ExpectVec(z, 1, 0, 0);
  ori.GetYAxis(y);
  ExpectVec(y, 0, 1, 0);                 // about +Y, the shortest turn
  point.m_Plane.m_Normal.Set(0, 0, -1);  // opposite +Z: a half turn about +Y
  point.GetOri(ori);
  ori.GetXAxis(x);
  ori.GetZAxis(z);
  ExpectVec(x, -1, 0, 0);
  ExpectVec(z, 0, 0, -1);
}

}  // namespace
