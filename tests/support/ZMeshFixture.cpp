/*
 * Appends test geometry to a mesh. The shape builders work out positions and face indices counted
 * from zero, then pass both to ZFillMesh, which makes the changes to the mesh. That function
 * shifts each index by the vertex count found on entry, so several shapes can be put into one mesh
 * one after another.
 */
#include "ZMeshFixture.h"

#include <cmath>

#include "CZGeometryAccess.h"

void ZFillMesh(CZMeshSurface& mesh, const std::vector<CZVector3>& positions,
               const std::vector<std::vector<int32_t>>& triangles,
               const std::vector<std::vector<int32_t>>& quads) {
  // The access object lives until the function returns, so it spans the vertex writes and the
  // corner writes.
  CZGeometryAccess access(&mesh, kZAccessGenerate);
  // Must be read before the insert. On a mesh that already has 8 vertices, nBase is 8 and a face
  // index of 3 becomes vertex 11.
  int32_t nBase = mesh.GetVertexCount();
  mesh.InsertVertices(static_cast<int32_t>(positions.size()), nBase);
  for (size_t i = 0; i < positions.size(); ++i) {
    SZVertex& v = mesh.GetVertices()[nBase + i];
    v.x = positions[i][0];
    v.y = positions[i][1];
    v.z = positions[i][2];
  }
  int32_t nT = mesh.GetTriangleCount();
  mesh.AddTriangles(static_cast<int32_t>(triangles.size()));
  for (size_t t = 0; t < triangles.size(); ++t)
    for (int k = 0; k < 3; ++k)
      mesh.SetTriangleCorner(nT + static_cast<int32_t>(t), k, nBase + triangles[t][k]);
  int32_t nQ = mesh.GetQuadCount();
  mesh.AddQuads(static_cast<int32_t>(quads.size()));
  for (size_t q = 0; q < quads.size(); ++q)
    for (int k = 0; k < 4; ++k) mesh.SetQuadCorner(nQ + static_cast<int32_t>(q), k, nBase + quads[q][k]);
}

void ZFillCube(CZMeshSurface& mesh, float h) {
  // Vertex i has bit 0 = x, bit 1 = y, bit 2 = z.
  std::vector<CZVector3> p;
  // For i = 5 (binary 101) this gives (h, -h, h).
  for (int i = 0; i < 8; ++i) p.emplace_back(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
  ZFillMesh(mesh, p, {},
            {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

void ZFillGrid(CZMeshSurface& mesh, int32_t n, float s) {
  std::vector<CZVector3> p;
  for (int32_t j = 0; j <= n; ++j)
    for (int32_t i = 0; i <= n; ++i) p.emplace_back(-s + 2 * s * i / n, -s + 2 * s * j / n, 0.0f);
  std::vector<std::vector<int32_t>> quads;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      // Each row holds n + 1 points. With n = 2, i = 1, j = 1, a is 4 and the quad is {4, 5, 8,
      // 7}.
      int32_t a = j * (n + 1) + i;
      quads.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  ZFillMesh(mesh, p, {}, quads);
}

void ZFillTriangleGrid(CZMeshSurface& mesh, int32_t n, float s) {
  std::vector<CZVector3> p;
  for (int32_t j = 0; j <= n; ++j)
    for (int32_t i = 0; i <= n; ++i) p.emplace_back(-s + 2 * s * i / n, -s + 2 * s * j / n, 0.0f);
  std::vector<std::vector<int32_t>> triangles;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      int32_t a = j * (n + 1) + i;
      // Both triangles share the diagonal from a to a + n + 2 and keep the same winding.
      triangles.push_back({a, a + 1, a + n + 2});
      triangles.push_back({a, a + n + 2, a + n + 1});
    }
  ZFillMesh(mesh, p, triangles, {});
}

void ZFillTube(CZMeshSurface& mesh, int32_t n, float r, float h) {
  std::vector<CZVector3> p;
  for (int32_t i = 0; i < n; ++i) {
    float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    p.emplace_back(r * std::cos(a), r * std::sin(a), -h);
    p.emplace_back(r * std::cos(a), r * std::sin(a), h);
  }
  std::vector<std::vector<int32_t>> quads;
  for (int32_t i = 0; i < n; ++i) {
    // The last quad wraps to the first pair of points, so no seam vertices are duplicated: with n
    // = 4, i = 3 gives {6, 0, 1, 7}.
    int32_t j = (i + 1) % n;
    quads.push_back({2 * i, 2 * j, 2 * j + 1, 2 * i + 1});
  }
  ZFillMesh(mesh, p, {}, quads);
}
