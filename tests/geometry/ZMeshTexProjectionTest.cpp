#include <gtest/gtest.h>

#include <vector>

#include "CZMeshSurface.h"
#include "ZGeometryTestTypes.h"
#include "ZMeshNormals.h"
#include "ZMeshTexProjection.h"

namespace {

class CZProjMesh : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9106, CZMeshSurface)
};

// A box mesh of the given size: the test cube scaled.
void BuildBox(CZProjMesh& mesh, float sx, float sy, float sz) {
  ZBuildCube(mesh);
  for (int i = 0; i < 8; ++i) {
    SZVertex& v = mesh.GetVertices()[i];
    v.x *= sx;
    v.y *= sy;
    v.z *= sz;
  }
  mesh.BeginAccess(kZAccessWritePositions);  // the box is recomputed
  mesh.EndAccess();
  ZMeshComputeFaceNormals(mesh);
}

// Which axes the planar projection follows: from two vertices that differ in one axis each.
TEST(ZMeshTexProjection, PlanarAxisChoice) {
  struct Case {
    float sx, sy, sz;
    int nU, nV;  // axes
  } cases[] = {
      {1, 1, 1, 0, 1},     // a cube projects onto x-y
      {1, 1.1f, 1, 1, 0},  // weighted 1.2, 1.21, 1: y wins, then x
      {1, 1, 2, 2, 0},    {1, 3, 2, 1, 2}, {1, 0.5f, 3, 2, 0}, {0.5f, 1, 3, 2, 1},
  };
  for (const Case& c : cases) {
    CZProjMesh mesh;
    BuildBox(mesh, c.sx, c.sy, c.sz);
    mesh.SetTexCoordMode(1);
    ZMeshProjectPlanar(mesh, 0.0f);
    const SZVertex* v = mesh.GetVertices();
    float sizes[3] = {c.sx, c.sy, c.sz};
    // Vertex 7 is the far corner: both coordinates 1. Vertex (1 << axis) is 1 along that axis only.
    EXPECT_FLOAT_EQ(v[7].u, 1.0f);
    EXPECT_FLOAT_EQ(v[7].v, 1.0f);
    EXPECT_FLOAT_EQ(v[1 << c.nU].u, 1.0f) << c.sx << " " << c.sy << " " << c.sz;
    EXPECT_FLOAT_EQ(v[1 << c.nV].v, 1.0f) << c.sx << " " << c.sy << " " << c.sz;
    // With s = 2 the coordinates are distances from the minimum over 2.
    ZMeshProjectPlanar(mesh, 2.0f);
    EXPECT_FLOAT_EQ(v[7].u, sizes[c.nU] / 2.0f);
    EXPECT_FLOAT_EQ(v[7].v, sizes[c.nV] / 2.0f);
  }
}

TEST(ZMeshTexProjection, FlatSquareAndDegenerateBox) {
  CZProjMesh mesh;
  ZBuildMesh(mesh, 4, {{0, 1, 2}, {0, 2, 3}}, {});
  float p[4][2] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
  for (int i = 0; i < 4; ++i) {
    mesh.GetVertices()[i].x = p[i][0] + 1;
    mesh.GetVertices()[i].y = p[i][1] - 1;
    mesh.GetVertices()[i].z = 0;
  }
  mesh.BeginAccess(kZAccessWritePositions);
  mesh.EndAccess();
  ASSERT_TRUE(ZMeshProjectTexCoords(mesh, 1, 0, 0.0f));
  EXPECT_EQ(mesh.GetTexCoordMode(), 1);
  EXPECT_FLOAT_EQ(mesh.GetVertices()[2].u, 1.0f);
  EXPECT_FLOAT_EQ(mesh.GetVertices()[2].v, 1.0f);
  EXPECT_FLOAT_EQ(mesh.GetVertices()[1].u, 1.0f);
  EXPECT_FLOAT_EQ(mesh.GetVertices()[1].v, 0.0f);

  CZProjMesh point;
  ZBuildMesh(point, 3, {{0, 1, 2}}, {});
  for (int i = 0; i < 3; ++i) point.GetVertices()[i].x = 0.0f;
  point.BeginAccess(kZAccessWritePositions);
  point.EndAccess();
  point.SetTexCoordMode(1);
  ZMeshProjectPlanar(point, 0.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(point.GetVertices()[i].u, 0.0f);
    EXPECT_EQ(point.GetVertices()[i].v, 0.0f);
  }
  // Kinds 0 and 4 change nothing.
  EXPECT_FALSE(ZMeshProjectTexCoords(point, 0, 0, 0.0f));
  EXPECT_FALSE(ZMeshProjectTexCoords(point, 4, 0, 0.0f));
  EXPECT_EQ(point.GetTexCoordMode(), 1);
  EXPECT_EQ(ZTexProjectionMode(3), 2);
  EXPECT_EQ(ZTexProjectionMode(4), 0);
}

// The axes of a face's corner coordinates: vertex 7 against corner 0's vertex.
void FaceAxes(CZProjMesh& mesh, int32_t nQuad, float sizes[3], int& nU, int& nV) {
  const SZMeshQuad& quad = mesh.GetQuads()[nQuad];
  ASSERT_NE(quad.pCornerTexCoords, nullptr);
  const int32_t* c = mesh.GetQuadIndices() + 4 * nQuad;
  nU = nV = -1;
  for (int k = 0; k < 4; ++k) {
    const SZVertex& v = mesh.GetVertices()[c[k]];
    const float p[3] = {v.x, v.y, v.z};
    for (int a = 0; a < 3; ++a) {
      if (p[a] != 0.0f && quad.pCornerTexCoords[k][0] == 1.0f && sizes[a] > 0) {
        // u is 1 exactly where the vertex is at the far side of that axis.
        bool bAll = true;
        for (int j = 0; j < 4; ++j) {
          const SZVertex& w = mesh.GetVertices()[c[j]];
          const float q[3] = {w.x, w.y, w.z};
          bAll = bAll && ((q[a] != 0.0f) == (quad.pCornerTexCoords[j][0] == 1.0f));
        }
        if (bAll) nU = a;
      }
      if (p[a] != 0.0f && quad.pCornerTexCoords[k][1] == 1.0f) {
        bool bAll = true;
        for (int j = 0; j < 4; ++j) {
          const SZVertex& w = mesh.GetVertices()[c[j]];
          const float q[3] = {w.x, w.y, w.z};
          bAll = bAll && ((q[a] != 0.0f) == (quad.pCornerTexCoords[j][1] == 1.0f));
        }
        if (bAll) nV = a;
      }
    }
  }
}

TEST(ZMeshTexProjection, BoxProjectionsPickAxesPerFace) {
  // Quads of the test cube: 1 faces +z, 3 faces +y, 5 faces +x.
  struct Case {
    int nKind, nVariant;
    float sx, sy, sz;
    int z[2], y[2], x[2];
  } cases[] = {
      {2, 0, 3, 2, 1, {0, 1}, {0, 2}, {1, 2}},  // ex > ey > ez
      {2, 1, 3, 2, 1, {0, 1}, {0, 2}, {2, 1}},  // bit 1: the first-ranked axis (x) swaps
      {2, 4, 3, 2, 1, {1, 0}, {0, 2}, {1, 2}},  // bit 4: the third (z)
      {2, 0, 1, 2, 3, {1, 0}, {2, 0}, {2, 1}},  // ranks z, y, x
      {3, 0, 3, 2, 1, {0, 1}, {0, 2}, {2, 1}}, {3, 7, 3, 2, 1, {1, 0}, {2, 0}, {1, 2}},
  };
  for (const Case& c : cases) {
    CZProjMesh mesh;
    BuildBox(mesh, c.sx, c.sy, c.sz);
    ASSERT_TRUE(ZMeshProjectTexCoords(mesh, c.nKind, c.nVariant, 0.0f));
    EXPECT_EQ(mesh.GetTexCoordMode(), 2);
    float sizes[3] = {c.sx, c.sy, c.sz};
    int u, v;
    FaceAxes(mesh, 1, sizes, u, v);
    EXPECT_EQ(u, c.z[0]) << c.nKind << " " << c.nVariant;
    EXPECT_EQ(v, c.z[1]) << c.nKind << " " << c.nVariant;
    FaceAxes(mesh, 3, sizes, u, v);
    EXPECT_EQ(u, c.y[0]) << c.nKind << " " << c.nVariant;
    EXPECT_EQ(v, c.y[1]) << c.nKind << " " << c.nVariant;
    FaceAxes(mesh, 5, sizes, u, v);
    EXPECT_EQ(u, c.x[0]) << c.nKind << " " << c.nVariant;
    EXPECT_EQ(v, c.x[1]) << c.nKind << " " << c.nVariant;
  }
}

}  // namespace
