/*
 * Tests queries that turn a mesh into surface points: area-weighted sampling, face coordinates,
 * closest points, ray hit data and whole-mesh measures. Faces are addressed by halves, triangles
 * first and then two per quad, and a point inside one is given by the weights of its second and
 * third corners. Face normals are computed before the queries, and an optional frame carries
 * results from local to global space. Sampling runs in stages: the area table picks a half, which
 * is then sampled evenly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZMeshSurface.h"
#include "CZRandom.h"
#include "ZGeometryTestTypes.h"
#include "ZMeshNormals.h"
#include "ZMeshQueries.h"
#include "ZPlanarHelpers.h"

namespace {

class CZSampleMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9105, CZMeshSurface)
 public:
  // The flag is a member of the base class; this gives the tests a way to set it.
  void SetSingleSided(bool b) { m_bSingleSided = b; }
};

void SetPositions(CZMeshSurface& mesh, const std::vector<CZVector3>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    SZVertex& v = mesh.GetVertices()[i];
    v.x = p[i][0];
    v.y = p[i][1];
    v.z = p[i][2];
  }
}

// Moves points by an offset and doubles them about the origin first.
class CZScaleShift : public IZLocalToGlobal {
 public:
  void LocalToGlobalPointInPlace(CZVector3& p) const override { p = p * 2.0f + CZVector3(10, 0, 0); }
  // Doubling is the same in every direction and leaves normals as they are. Vectors are doubled
  // but not shifted, as an offset has no meaning for a difference of points.
  void LocalToGlobalNormalInPlace(CZVector3&) const override {}
  void LocalToGlobalVectorInPlace(CZVector3& v) const override { v *= 2.0f; }
  void GetGlobalPosition(CZVector3& out) const override { out.Set(10, 0, 0); }
};

// Triangles of areas 1 and 3 in the x-y plane.
void BuildAreas13(CZSampleMesh& mesh) {
  ZBuildMesh(mesh, 6, {{0, 1, 2}, {3, 4, 5}}, {});
  SetPositions(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {5, 0, 0}, {8, 0, 0}, {5, 2, 0}});
  ZMeshComputeFaceNormals(mesh);
}

TEST(ZMeshQueries, AreaTableAndZeroArea) {
  CZSampleMesh mesh;
  BuildAreas13(mesh);
  // The table holds running sums divided by the total: areas 1 and 3 give 1/4 and 4/4, and the
  // total 4 is returned. The frame doubles lengths, so the total becomes 16 while the fractions
  // stay the same.
  float table[2];
  EXPECT_FLOAT_EQ(ZMeshComputeAreaTable(mesh, nullptr, table), 4.0f);
  EXPECT_FLOAT_EQ(table[0], 0.25f);
  EXPECT_FLOAT_EQ(table[1], 1.0f);
  CZScaleShift frame;  // areas scale by 4
  EXPECT_FLOAT_EQ(ZMeshComputeAreaTable(mesh, &frame, table), 16.0f);
  EXPECT_FLOAT_EQ(table[0], 0.25f);

  CZSampleMesh flat;
  ZBuildMesh(flat, 3, {{0, 1, 2}}, {{0, 1, 2, 0}});  // every corner on the x axis
  // One entry for the triangle and two for the quad. With no area to divide by, the table must be
  // zeros, not NaN.
  float zeros[3] = {9, 9, 9};
  EXPECT_EQ(ZMeshComputeAreaTable(flat, nullptr, zeros), 0.0f);
  for (float f : zeros) EXPECT_EQ(f, 0.0f);
}

TEST(ZMeshQueries, SamplesAreAreaUniform) {
  CZSampleMesh mesh;
  BuildAreas13(mesh);
  float table[2];
  ZMeshComputeAreaTable(mesh, nullptr, table);
  CZRandom r;
  r.Seed(4, 5, 6);
  // Keeps 24 bits of a 32-bit draw, which a float holds exactly, so the result stays below 1.
  // Scaling all 32 bits could round up to 1.
  auto uniform = [&] { return static_cast<float>(r.Next() >> 8) * (1.0f / 16777216.0f); };
  const int kSamples = 20000;
  int nSecond = 0;
  double sx = 0.0, sy = 0.0;
  int nFirst = 0;
  for (int i = 0; i < kSamples; ++i) {
    // Values up to about 0.25 pick half 0 and the rest half 1. In the sampling call the two draws
    // may be evaluated in either order, which the statistical checks below do not notice.
    int32_t h = ZMeshPickHalf(table, 2, uniform());
    SZSurfacePoint p;
    ZMeshSamplePoint(mesh, h, uniform(), uniform(), nullptr, p);
    CZVector3 c[3], n;
    ASSERT_TRUE(ZMeshGetHalf(mesh, h, c, n));
    CZVector2 q(p.m_Position[0], p.m_Position[1]);
    EXPECT_TRUE(ZPointInTriangle2D(q, CZVector2(c[0][0], c[0][1]), CZVector2(c[1][0], c[1][1]),
                                   CZVector2(c[2][0], c[2][1])));
    EXPECT_EQ(p.m_GeometricNormal, CZVector3(0, 0, 1));
    EXPECT_EQ(p.m_TexCoord, CZVector2(0.5f, 0.5f));
    if (h == 1) {
      ++nSecond;
    } else {
      ++nFirst;
      sx += p.m_Position[0];
      sy += p.m_Position[1];
    }
  }
  // Half 1 has 3 of the 4 units of area. At 20000 samples the standard deviation is about 0.003,
  // so the margin is roughly five times that.
  EXPECT_NEAR(nSecond / double(kSamples), 0.75, 0.015);
  // Uniform inside the triangle: the mean is its centroid (2/3, 1/3).
  EXPECT_NEAR(sx / nFirst, 2.0 / 3.0, 0.02);
  EXPECT_NEAR(sy / nFirst, 1.0 / 3.0, 0.02);
}

TEST(ZMeshQueries, FacePointsAndClosestPoints) {
  CZSampleMesh mesh;
  ZBuildMesh(mesh, 4, {}, {{0, 1, 2, 3}});
  SetPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZMeshComputeFaceNormals(mesh);
  CZVector3 out;
  // The whole part of the first component names the half, so 1.9 means half 1. The others weigh
  // its second and third corners: 0.5 * (1, 1) + 0.5 * (0, 1) = (0.5, 1). Numbers below 0 or from
  // 2 up name no half and give the origin.
  ZMeshGetFacePoint(mesh, CZVector3(1.9f, 0.5f, 0.5f), out);  // half 1: corners 0, 2, 3
  EXPECT_TRUE(out.IsNearlyEqual(CZVector3(0.5f, 1.0f, 0), 1e-6f));
  ZMeshGetFacePoint(mesh, CZVector3(-1.0f, 0.5f, 0.5f), out);
  EXPECT_EQ(out, CZVector3(0, 0, 0));
  ZMeshGetFacePoint(mesh, CZVector3(2.0f, 0.5f, 0.5f), out);
  EXPECT_EQ(out, CZVector3(0, 0, 0));
  ZMeshFindClosestFacePoint(mesh, CZVector3(0.2f, 0.7f, 3.0f), out);
  EXPECT_EQ(out[0], 1.0f);  // over the second half
  CZVector3 back;
  // Converting the answer back must land below the query point, at the same x and y with z = 0.
  ZMeshGetFacePoint(mesh, out, back);
  EXPECT_TRUE(back.IsNearlyEqual(CZVector3(0.2f, 0.7f, 0), 1e-5f));

  CZSampleMesh empty;
  ZBuildMesh(empty, 3, {}, {});
  // With no faces to search, the half number is -1, which ZMeshGetFacePoint treats as no half.
  ZMeshFindClosestFacePoint(empty, CZVector3(1, 2, 3), out);
  EXPECT_EQ(out, CZVector3(-1, 0, 0));
}

TEST(ZMeshQueries, AFacePointWithItsNormalIsTheFacePointAndTheFacesOwnNormal) {
  CZSampleMesh mesh;
  ZBuildMesh(mesh, 5, {{0, 1, 4}}, {{0, 1, 2, 3}});
  // A bent quad: its halves have different normals; the triangle stands upright.
  SetPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}});
  ZMeshComputeFaceNormals(mesh);
  // One point for each half: 0 is the triangle, 1 and 2 are the halves of the quad. The exact
  // comparisons demand the same result as the separate queries, not just a close one.
  for (const CZVector3& face :
       {CZVector3(0, 0.3f, 0.3f), CZVector3(1, 0.2f, 0.5f), CZVector3(2.5f, 0.5f, 0.25f)}) {
    CZVector3 point, normal, expectedPoint, corners[3], expectedNormal;
    ZMeshGetFacePointAndNormal(mesh, face, point, normal);
    ZMeshGetFacePoint(mesh, face, expectedPoint);
    ASSERT_TRUE(ZMeshGetHalf(mesh, int32_t(face[0]), corners, expectedNormal));
    EXPECT_EQ(point, expectedPoint);
    EXPECT_EQ(normal, expectedNormal);
    CZVector3 cross;
    cross.SetCross(corners[1] - corners[0], corners[2] - corners[0]);
    cross.Normalize();
    EXPECT_TRUE(normal.IsNearlyEqual(cross, 1e-5f));
  }
  CZVector3 point(9, 9, 9), normal(9, 9, 9);
  // One triangle and one quad make three halves, so 3 is the first number past the end; both
  // outputs must be zeroed.
  ZMeshGetFacePointAndNormal(mesh, CZVector3(3.0f, 0.5f, 0.5f), point, normal);
  EXPECT_EQ(point, CZVector3(0, 0, 0));
  EXPECT_EQ(normal, CZVector3(0, 0, 0));
  ZMeshGetFacePointAndNormal(mesh, CZVector3(std::nanf(""), 0, 0), point, normal);
  EXPECT_EQ(normal, CZVector3(0, 0, 0));
}

TEST(ZMeshQueries, HitOnASecondHalfUsesItsNormalAndCorners) {
  CZSampleMesh mesh;
  ZBuildMesh(mesh, 4, {}, {{0, 1, 2, 3}});
  // A folded quad: corners 0-1-2 flat, corner 3 lifted so the halves differ.
  SetPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}});
  mesh.SetNormalMode(2);
  ZMeshComputeFaceNormals(mesh);
  SZMeshQuad& quad = mesh.GetQuads()[0];
  ASSERT_NE(quad.pCornerNormals, nullptr);
  // The stored corner normals are replaced by hand with distinct directions, so the shading normal
  // shows which slots were read.
  quad.pCornerNormals[0].Set(1, 0, 0);
  quad.pCornerNormals[1].Set(0, 1, 0);  // not used by the second half
  quad.pCornerNormals[2].Set(0, 0, 1);
  quad.pCornerNormals[3].Set(0, 0, 1);
  SZRay ray;
  ray.Set(CZVector3(0.2f, 0.7f, 5), CZVector3(0, 0, -1), 0.0f, 10.0f);
  SZRayHit hit = {};
  hit.m_nFace = kZFaceSecondHalfBit;
  hit.m_fU = 0.0f;  // weights: w0 = 1 at corner 0
  hit.m_fV = 0.0f;
  SZSurfacePoint p;
  ZMeshComputeHitSurface(mesh, hit, ray, false, false, nullptr, p);
  // The position comes from the hit weights: the ray runs through x = 0.2, y = 0.7, yet corner 0
  // is returned.
  EXPECT_EQ(p.m_Position, CZVector3(0, 0, 0));
  CZVector3 n2 = quad.vNormal2;
  n2.Normalize();
  EXPECT_TRUE(p.m_GeometricNormal.IsNearlyEqual(n2, 1e-6f));
  EXPECT_FALSE(quad.vNormal1.IsNearlyEqual(quad.vNormal2, 1e-3f));
  EXPECT_EQ(p.m_ShadingNormal, CZVector3(1, 0, 0));
  // The mean of (1, 0, 0) and (0, 0, 1), normalised, is (0.707, 0, 0.707). Reading slot 1 instead
  // of 2 would give (0.707, 0.707, 0).
  hit.m_fU = 0.5f;  // halfway between corner slots 0 and 2
  ZMeshComputeHitSurface(mesh, hit, ray, false, false, nullptr, p);
  float f = 1.0f / std::sqrt(2.0f);
  EXPECT_TRUE(p.m_ShadingNormal.IsNearlyEqual(CZVector3(f, 0, f), 1e-6f));
}

TEST(ZMeshQueries, DerivativesFollowTheTextureCoordinates) {
  CZSampleMesh mesh;
  ZBuildMesh(mesh, 3, {{0, 1, 2}}, {});
  SetPositions(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}});
  ZMeshComputeFaceNormals(mesh);
  mesh.SetTexCoordMode(1);
  SZVertex* v = mesh.GetVertices();
  v[0].u = 0;
  v[0].v = 0;
  v[1].u = 1;
  v[1].v = 0;
  v[2].u = 0;
  v[2].v = 1;
  SZRay ray;
  ray.Set(CZVector3(0.5f, 0.5f, 5), CZVector3(0, 0, -1), 0.0f, 10.0f);
  SZRayHit hit = {};
  hit.m_nFace = kZFaceTriangleBit;
  hit.m_fU = 0.25f;
  hit.m_fV = 0.125f;
  SZSurfacePoint p;
  // Going from u = 0 to 1 covers 2 units in x, and from v = 0 to 1 covers 4 in y, hence the
  // derivatives. The position is 0.25 * (2, 0) + 0.125 * (0, 4) = (0.5, 0.5).
  ZMeshComputeHitSurface(mesh, hit, ray, true, true, nullptr, p);
  EXPECT_TRUE(p.m_Position.IsNearlyEqual(CZVector3(0.5f, 0.5f, 0), 1e-6f));
  EXPECT_TRUE(p.m_TexCoord == CZVector2(0.25f, 0.125f));
  EXPECT_TRUE(p.m_dPdu.IsNearlyEqual(CZVector3(2, 0, 0), 1e-6f));
  EXPECT_TRUE(p.m_dPdv.IsNearlyEqual(CZVector3(0, 4, 0), 1e-6f));
  // Two-sided: a normal facing along the ray is turned round.
  mesh.SetSingleSided(false);
  SZRay up;
  up.Set(CZVector3(0.5f, 0.5f, -5), CZVector3(0, 0, 1), 0.0f, 10.0f);
  ZMeshComputeHitPoint(mesh, hit, up, false, nullptr, p);
  EXPECT_EQ(p.m_GeometricNormal, CZVector3(0, 0, -1));
  EXPECT_EQ(p.m_ShadingNormal, CZVector3(0, 0, -1));
}

TEST(ZMeshQueries, PlanarityCentroidWeightedAreaAndCentres) {
  CZSampleMesh square;
  ZBuildMesh(square, 4, {{0, 1, 2}, {0, 2, 3}}, {});
  SetPositions(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZMeshComputeFaceNormals(square);
  CZVector3 n;
  EXPECT_TRUE(ZMeshIsPlanar(square, nullptr, n));
  EXPECT_EQ(n, CZVector3(0, 0, 1));
  CZScaleShift frame;
  CZVector3 c;
  // The local centroid (0.5, 0.5, 0) is doubled and then shifted by 10 in x.
  ZMeshGetGlobalCentroid(square, &frame, c);
  EXPECT_TRUE(c.IsNearlyEqual(CZVector3(11, 1, 0), 1e-6f));
  ZMeshGetFaceCentre(square, 0, c);
  EXPECT_TRUE(c.IsNearlyEqual(CZVector3(2.0f / 3.0f, 1.0f / 3.0f, 0), 1e-6f));

  CZSampleMesh cube;
  ZBuildCube(cube);
  ZMeshComputeFaceNormals(cube);
  EXPECT_FALSE(ZMeshIsPlanar(cube, nullptr, n));
  EXPECT_EQ(n, CZVector3(0, 0, 1));  // the normals cancel
  // Faces turned away do not add: along z only the top counts, giving 1 and not 2. Along the
  // diagonal three faces each contribute 1 / sqrt(3), about 1.732 in all.
  EXPECT_NEAR(ZMeshComputeWeightedArea(cube, nullptr, CZVector3(0, 0, 1)), 1.0f, 1e-6f);
  float f = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(ZMeshComputeWeightedArea(cube, nullptr, CZVector3(f, f, f)), 3.0f * f, 1e-5f);
  ZMeshGetFaceCentre(cube, 1, c);  // quad 1 is z = 1
  EXPECT_TRUE(c.IsNearlyEqual(CZVector3(0.5f, 0.5f, 1), 1e-6f));

  CZSampleMesh none;
  // A mesh without faces counts as planar, and its centroid falls back to the position of the
  // frame.
  EXPECT_TRUE(ZMeshIsPlanar(none, nullptr, n));
  ZMeshGetGlobalCentroid(none, &frame, c);
  EXPECT_EQ(c, CZVector3(10, 0, 0));
}

}  // namespace
