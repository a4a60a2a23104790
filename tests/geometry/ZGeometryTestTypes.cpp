/*
 * Implements the test doubles and mesh builders used by the geometry tests. ZBuildMesh is the
 * common base: the cube and the random mesh pass it face lists, then overwrite the placeholder
 * positions it wrote. Vertex-to-face lists come in two forms, one read from the mesh's own vertex
 * info and one recomputed from the raw index arrays, so that a test can compare them. Vertex and
 * face changes are made between BeginAccess and EndAccess in the builders and the generator.
 */
#include "ZGeometryTestTypes.h"

#include <cmath>

#include "ZMeshNormals.h"

void CZTestGeometry::AddVertices(int32_t n) {
  // Taken before the insertion, so that a second call appends and positions continue by index:
  // vertex 5 lands at (5, 10, 15).
  int32_t nFirst = GetVertexCount();
  BeginAccess(0x8100);
  InsertVertices(n, nFirst);
  for (int32_t i = nFirst; i < GetVertexCount(); ++i) {
    SZVertex& v = GetVertices()[i];
    v.x = static_cast<float>(i);
    v.y = static_cast<float>(2 * i);
    v.z = static_cast<float>(3 * i);
  }
  EndAccess();
}

void CZTestGenerator::Generate() {
  // The flag is still set if the accesses below lead back into this method, so a nested call is
  // counted. It is cleared only after the last EndAccess, which covers a regeneration triggered
  // there too.
  if (m_bInGenerate) ++m_nReentries;
  m_bInGenerate = true;
  ++m_nGenerateCalls;
  BeginAccess(0x8100);
  Clear();
  InsertVertices(m_nSides, 0);
  AddTriangles(m_nSides - 2);
  for (int32_t i = 0; i < m_nSides; ++i) {
    double fAngle = 2.0 * 3.141592653589793 * i / m_nSides;
    SZVertex& v = GetVertices()[i];
    v.x = static_cast<float>(m_fSize * std::cos(fAngle));
    v.y = static_cast<float>(m_fSize * std::sin(fAngle));
    v.z = 0.0f;
  }
  // The fan shares vertex 0: four sides give the triangles (0, 1, 2) and (0, 2, 3).
  for (int32_t t = 0; t < m_nSides - 2; ++t) ZSetTriangleCorners(this, t, 0, t + 1, t + 2, IsReversed());
  // A read inside the generator must not start another regeneration.
  BeginAccess(0x1001);
  EndAccess();
  EndAccess();
  m_bInGenerate = false;
}

void CZTestGenerator::SetSize(float fSize) {
  BeginAccess(0x20000000);
  m_fSize = fSize;
  EndAccess();
}

void CZTestMaterial::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == 20001005)
    out = m_Color;
  else
    CZProperty::GetParamColor(nParamID, nSpace, out);
}

namespace {
// The handlers are plain functions without a context argument, so they find their recorder here.
// One recorder can be active at a time; its destructor removes the handlers before clearing the
// pointer.
CZOffsetRecorder* g_pRecorder = nullptr;
void RecordGrow(CZObject* pObject, int32_t n) {
  if (g_pRecorder) g_pRecorder->m_Calls.push_back({pObject, n, true});
}
void RecordShift(CZObject* pObject, int32_t n) {
  if (g_pRecorder) g_pRecorder->m_Calls.push_back({pObject, n, false});
}
}  // namespace

CZOffsetRecorder::CZOffsetRecorder() {
  g_pRecorder = this;
  ZSetParentGeomOffsetHandlers(RecordGrow, RecordShift);
}

CZOffsetRecorder::~CZOffsetRecorder() {
  ZSetParentGeomOffsetHandlers(nullptr, nullptr);
  g_pRecorder = nullptr;
}

// Appends to whatever the mesh already holds. New faces go after the existing ones, but their
// corner indices are used as given, not shifted by the old vertex count. The x loop starts at 0
// and so rewrites earlier vertices as well.
void ZBuildMesh(CZMeshSurface& mesh, int32_t nVertices, const std::vector<std::vector<int32_t>>& triangles,
                const std::vector<std::vector<int32_t>>& quads) {
  mesh.BeginAccess(0x8100);
  mesh.InsertVertices(nVertices, mesh.GetVertexCount());
  for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) mesh.GetVertices()[i].x = static_cast<float>(i);
  int32_t nT = mesh.GetTriangleCount();
  mesh.AddTriangles(static_cast<int32_t>(triangles.size()));
  for (size_t t = 0; t < triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) mesh.SetTriangleCorner(nT + static_cast<int32_t>(t), k, triangles[t][k]);
  int32_t nQ = mesh.GetQuadCount();
  mesh.AddQuads(static_cast<int32_t>(quads.size()));
  for (size_t q = 0; q < quads.size(); ++q)
    for (int k = 0; k < 4; ++k) mesh.SetQuadCorner(nQ + static_cast<int32_t>(q), k, quads[q][k]);
  mesh.EndAccess();
}

void ZBuildCube(CZMeshSurface& mesh) {
  // Vertex i has bit 0 = x, bit 1 = y, bit 2 = z; faces wound outward.
  ZBuildMesh(mesh, 8, {},
             {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
  // Replaces the placeholder positions with the bits of the index: vertex 5, binary 101, sits at
  // (1, 0, 1).
  for (int32_t i = 0; i < 8; ++i) {
    SZVertex& v = mesh.GetVertices()[i];
    v.x = static_cast<float>(i & 1);
    v.y = static_cast<float>((i >> 1) & 1);
    v.z = static_cast<float>((i >> 2) & 1);
  }
}

namespace {
std::vector<std::vector<int32_t>> Lists(const CZMeshSurface& mesh, bool bTriangles) {
  std::vector<std::vector<int32_t>> lists;
  for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    std::vector<int32_t> list;
    // A vertex without info still adds an empty list, which keeps list v belonging to vertex v.
    if (const SZVertexInfo* pInfo = mesh.GetVertexInfo(v)) {
      const CZLongFArray& a = bTriangles ? pInfo->m_Triangles : pInfo->m_Quads;
      for (int i = 0; i < a.GetCount(); ++i) list.push_back(a.GetAt(i));
    }
    lists.push_back(list);
  }
  return lists;
}
}  // namespace

std::vector<std::vector<int32_t>> ZVertexTriangleLists(const CZMeshSurface& mesh) {
  return Lists(mesh, true);
}
std::vector<std::vector<int32_t>> ZVertexQuadLists(const CZMeshSurface& mesh) {
  return Lists(mesh, false);
}

namespace {
std::vector<std::vector<int32_t>> Expected(const CZMeshSurface& mesh, const int32_t* pIndices, int32_t nFaces,
                                           int nCorners) {
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(mesh.GetVertexCount()));
  for (int32_t f = 0; f < nFaces; ++f)
    for (int k = 0; k < nCorners; ++k) {
      int32_t v = pIndices[f * nCorners + k];
      // Unset or out-of-range corners are skipped. A face that names a vertex twice is entered
      // twice in that vertex's list.
      if (v >= 0 && v < mesh.GetVertexCount()) lists[static_cast<size_t>(v)].push_back(f);
    }
  return lists;
}
}  // namespace

std::vector<std::vector<int32_t>> ZExpectedTriangleLists(const CZMeshSurface& mesh) {
  return Expected(mesh, mesh.GetTriangleIndices(), mesh.GetTriangleCount(), 3);
}
std::vector<std::vector<int32_t>> ZExpectedQuadLists(const CZMeshSurface& mesh) {
  return Expected(mesh, mesh.GetQuadIndices(), mesh.GetQuadCount(), 4);
}

namespace {
float Uniform(CZRandom& r) {
  // Of a 32-bit draw the shift keeps 24 bits, which a float holds exactly, so the largest result,
  // 16777215 / 16777216, stays below 1.
  return static_cast<float>(r.Next() >> 8) * (1.0f / 16777216.0f);
}
CZVector3 RandomPoint(CZRandom& r, float s) {
  return CZVector3((Uniform(r) - 0.5f) * s, (Uniform(r) - 0.5f) * s, (Uniform(r) - 0.5f) * s);
}
}  // namespace

void ZBuildRandomMesh(CZMeshSurface& mesh, CZRandom& r, int nTris, int nQuads, bool bFaceNormals) {
  std::vector<std::vector<int32_t>> tris, quads;
  // Runs on from triangles to quads so that no vertex is shared: two triangles and a quad use 0-2,
  // 3-5 and 6-9. The positions below must be set in this same order.
  int32_t v = 0;
  for (int i = 0; i < nTris; ++i, v += 3) tris.push_back({v, v + 1, v + 2});
  for (int i = 0; i < nQuads; ++i, v += 4) quads.push_back({v, v + 1, v + 2, v + 3});
  ZBuildMesh(mesh, v, tris, quads);
  SZVertex* p = mesh.GetVertices();
  int32_t k = 0;
  auto set = [&](const CZVector3& x) {
    p[k].x = x[0];
    p[k].y = x[1];
    p[k].z = x[2];
    ++k;
  };
  for (int i = 0; i < nTris; ++i) {
    CZVector3 c = RandomPoint(r, 10.0f);
    for (int j = 0; j < 3; ++j) set(c + RandomPoint(r, 1.5f));
  }
  for (int i = 0; i < nQuads; ++i) {
    // The corners c, c + a, c + a + b and c + b form a parallelogram, so the quad is flat up to
    // rounding.
    CZVector3 c = RandomPoint(r, 10.0f), a = RandomPoint(r, 1.0f), b = RandomPoint(r, 1.0f);
    set(c);
    set(c + a);
    set(c + a + b);
    set(c + b);
  }
  // Comes last because the normals depend on the final positions.
  if (bFaceNormals) ZMeshComputeFaceNormals(mesh);
}

SZRay ZRandomRay(CZRandom& r) {
  SZRay ray;
  CZVector3 o = RandomPoint(r, 16.0f), t = RandomPoint(r, 8.0f);
  // The direction is the plain difference of the two points, not normalised.
  ray.Set(o, t - o, 0.0f, 1e30f);
  return ray;
}
