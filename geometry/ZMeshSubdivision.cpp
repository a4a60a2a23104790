/*
 * Refines a mesh by splitting faces into four, and helps to thin it by finding vertices in flat
 * regions and by removing a vertex and filling the hole. A subdivision round selects faces,
 * creates the midpoints they share, then appends three faces for each split one and reuses the
 * original as the fourth. New vertices and faces go to the end, so indices gathered at the start
 * of a round stay valid. The vertices' face and edge lists must be current for partial selection,
 * flatness and rings, and partial selection also needs the vertex marks set beforehand.
 */
#include "ZMeshSubdivision.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "CZMeshSurface.h"
#include "ZMeshNormals.h"
#include "ZPolygonHelpers.h"

namespace {

// A bad index counts as unmarked, which keeps faces with such a corner out of the selection.
bool HasAllMark(const CZMeshSurface& mesh, int32_t v) {
  if (v < 0 || v >= mesh.GetVertexCount()) return false;
  return ZTestVertexMark(mesh.GetVertices()[v], kZParamVertexAll) != 0;
}

bool CornersValid(const CZMeshSurface& mesh, const int32_t* pCorners, int n) {
  for (int k = 0; k < n; ++k)
    if (pCorners[k] < 0 || pCorners[k] >= mesh.GetVertexCount()) return false;
  return true;
}

// Finds faces through the listed vertices instead of walking the whole mesh. All N corners must
// carry the mark, so faces on the rim of a marked region stay out. N is also the stride into the
// index array and has to match bTriangles: 3 with true, 4 with false.
template <int N>
void CollectMarked(CZMeshSurface& mesh, const CZLongFArray& vertices, bool bTriangles,
                   std::vector<int32_t>& out) {
  out.clear();
  const int32_t* pIndices = bTriangles ? mesh.GetTriangleIndices() : mesh.GetQuadIndices();
  int32_t nFaces = bTriangles ? mesh.GetTriangleCount() : mesh.GetQuadCount();
  // A face turns up once for each of its corners in the list; without this flag it would be
  // collected, and later split, several times.
  std::vector<bool> bSeen(static_cast<size_t>(nFaces), false);
  for (int i = 0; i < vertices.GetCount(); ++i) {
    const SZVertexInfo* pInfo = mesh.GetVertexInfo(vertices.GetAt(i));
    if (!pInfo) continue;
    const CZLongFArray& faces = bTriangles ? pInfo->m_Triangles : pInfo->m_Quads;
    for (int j = 0; j < faces.GetCount(); ++j) {
      int32_t f = faces.GetAt(j);
      if (f < 0 || f >= nFaces || bSeen[static_cast<size_t>(f)]) continue;
      const int32_t* c = pIndices + static_cast<size_t>(f) * N;
      bool bAll = true;
      for (int k = 0; k < N && bAll; ++k) bAll = HasAllMark(mesh, c[k]);
      if (!bAll) continue;
      bSeen[static_cast<size_t>(f)] = true;
      out.push_back(f);
    }
  }
}

// The faces a round works on: all (with valid corners) without a list.
void SelectFaces(CZMeshSurface& mesh, const CZLongFArray* pVertices, std::vector<int32_t>& triangles,
                 std::vector<int32_t>& quads) {
  // An empty list means the whole mesh, just like null, and ZMeshSubdividedFaceCount follows the
  // same rule. A list whose faces are not fully marked selects nothing.
  if (pVertices && pVertices->GetCount() > 0) {
    ZMeshCollectMarkedTriangles(mesh, *pVertices, triangles);
    ZMeshCollectMarkedQuads(mesh, *pVertices, quads);
    return;
  }
  triangles.clear();
  quads.clear();
  for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
    if (CornersValid(mesh, mesh.GetTriangleIndices() + 3 * static_cast<size_t>(t), 3)) triangles.push_back(t);
  for (int32_t q = 0; q < mesh.GetQuadCount(); ++q)
    if (CornersValid(mesh, mesh.GetQuadIndices() + 4 * static_cast<size_t>(q), 4)) quads.push_back(q);
}

// Sorting the ends lets two neighbouring faces find the same midpoint although they walk their
// common side in opposite directions: (7, 3) and (3, 7) both give 3 in the high word and 7 in the
// low one.
uint64_t SideKey(int32_t a, int32_t b) {
  uint32_t lo = static_cast<uint32_t>(std::min(a, b));
  uint32_t hi = static_cast<uint32_t>(std::max(a, b));
  return (static_cast<uint64_t>(lo) << 32) | hi;
}

// New vertices by side and by quad: the same numbering a V x V table would
// give, without its quadratic size.
struct SZMidpoints {
  std::unordered_map<uint64_t, int32_t> m_Sides;
  std::vector<int32_t> m_Centres;  // by quad, -1 for unselected ones
  // In creation order: entry i belongs to vertex nV + i, where nV is the vertex count before the
  // insertion.
  std::vector<std::pair<int32_t, int32_t>> m_NewSides;
  // The quads in the order of their centre vertices, which are numbered after all the side
  // midpoints.
  std::vector<int32_t> m_NewCentres;

  int32_t Side(int32_t a, int32_t b) const {
    auto it = m_Sides.find(SideKey(a, b));
    return it == m_Sides.end() ? -1 : it->second;
  }
};

CZVector3 PositionOf(CZMeshSurface& mesh, int32_t v) {
  if (mesh.UsesSeparatePositions() && mesh.GetSeparatePositions()) return mesh.GetSeparatePositions()[v];
  const SZVertex& x = mesh.GetVertices()[v];
  return CZVector3(x.x, x.y, x.z);
}

// Writes the vertex record and, where used, the separate array, so that PositionOf and direct
// readers of the vertices see the same point.
void SetPosition(CZMeshSurface& mesh, int32_t v, const CZVector3& p) {
  SZVertex& x = mesh.GetVertices()[v];
  x.x = p[0];
  x.y = p[1];
  x.z = p[2];
  if (mesh.UsesSeparatePositions() && mesh.GetSeparatePositions()) mesh.GetSeparatePositions()[v] = p;
}

void MeanColor(const SZVertex& a, const SZVertex& b, float out[4]) {
  out[0] = (a.r + b.r) * 0.5f;
  out[1] = (a.g + b.g) * 0.5f;
  out[2] = (a.b + b.b) * 0.5f;
  out[3] = (a.a + b.a) * 0.5f;
}

// Numbers everything first and then inserts all vertices in one call. For a mesh of 8 vertices and
// one selected quad, the sides get 8 to 11 and the centre gets 12.
void CreateMidpoints(CZMeshSurface& mesh, const std::vector<int32_t>& triangles,
                     const std::vector<int32_t>& quads, SZMidpoints& mid) {
  const int32_t nV = mesh.GetVertexCount();
  int32_t nNext = nV;
  auto walk = [&](const int32_t* c, int n) {
    for (int k = 0; k < n; ++k) {
      int32_t a = c[k], b = c[(k + 1) % n];
      // An existing entry is left alone, so a side already met in another face keeps its number
      // and nNext does not advance.
      auto res = mid.m_Sides.emplace(SideKey(a, b), nNext);
      if (res.second) {
        mid.m_NewSides.emplace_back(a, b);
        ++nNext;
      }
    }
  };
  for (int32_t t : triangles) walk(mesh.GetTriangleIndices() + 3 * static_cast<size_t>(t), 3);
  for (int32_t q : quads) walk(mesh.GetQuadIndices() + 4 * static_cast<size_t>(q), 4);
  mid.m_Centres.assign(static_cast<size_t>(mesh.GetQuadCount()), -1);
  for (int32_t q : quads) {
    mid.m_Centres[static_cast<size_t>(q)] = nNext++;
    mid.m_NewCentres.push_back(q);
  }
  if (nNext == nV) return;
  mesh.InsertVertices(nNext - nV, nV);
  if (mesh.GetVertexCount() != nNext) return;

  const bool bColors = mesh.GetColorMode() == 2;
  int32_t v = nV;
  // This loop and the next must follow the numbering order above, or positions would land on the
  // wrong vertices. A new vertex sits in the middle of its straight side, so refining does not
  // smooth the shape.
  for (const auto& side : mid.m_NewSides) {
    CZVector3 p = (PositionOf(mesh, side.first) + PositionOf(mesh, side.second)) * 0.5f;
    SetPosition(mesh, v, p);
    if (bColors) {
      float c[4];
      MeanColor(mesh.GetVertices()[side.first], mesh.GetVertices()[side.second], c);
      SZVertex& x = mesh.GetVertices()[v];
      x.r = c[0], x.g = c[1], x.b = c[2], x.a = c[3];
    }
    ++v;
  }
  for (int32_t q : mid.m_NewCentres) {
    const int32_t* c = mesh.GetQuadIndices() + 4 * static_cast<size_t>(q);
    CZVector3 p =
        (PositionOf(mesh, c[0]) + PositionOf(mesh, c[1]) + PositionOf(mesh, c[2]) + PositionOf(mesh, c[3])) *
        0.25f;
    SetPosition(mesh, v, p);
    if (bColors) {
      const SZVertex* pV = mesh.GetVertices();
      float c01[4], c23[4];
      MeanColor(pV[c[0]], pV[c[1]], c01);
      MeanColor(pV[c[2]], pV[c[3]], c23);
      SZVertex& x = mesh.GetVertices()[v];
      x.r = (c01[0] + c23[0]) * 0.5f;
      x.g = (c01[1] + c23[1]) * 0.5f;
      x.b = (c01[2] + c23[2]) * 0.5f;
      x.a = (c01[3] + c23[3]) * 0.5f;
    }
    ++v;
  }
}

// Gives the target a colour object of its own instead of sharing the pointer. A source without a
// colour leaves the target unchanged.
template <class R>
void CopyFaceColor(R& dst, const R& src) {
  if (!src.pColor) return;
  if (dst.pColor)
    *dst.pColor = *src.pColor;
  else
    dst.pColor = new CZColor(*src.pColor);
}

// The original slot keeps corner c0, the first new slot takes the middle triangle and the other
// two take c1 and c2. All four keep the winding of the parent, so their normals point to the same
// side.
void SubdivideTriangle(CZMeshSurface& mesh, int32_t nTriangle, int32_t nFirstNew, const SZMidpoints& mid) {
  const int32_t* pC = mesh.GetTriangleIndices() + 3 * static_cast<size_t>(nTriangle);
  // The corners are copied out because the first call below rewrites the slot they are read from.
  int32_t c0 = pC[0], c1 = pC[1], c2 = pC[2];
  int32_t m01 = mid.Side(c0, c1), m12 = mid.Side(c1, c2), m20 = mid.Side(c2, c0);
  ZSetTriangleCorners(&mesh, nTriangle, c0, m01, m20, false);
  ZSetTriangleCorners(&mesh, nFirstNew, m01, m12, m20, false);
  ZSetTriangleCorners(&mesh, nFirstNew + 1, m01, c1, m12, false);
  ZSetTriangleCorners(&mesh, nFirstNew + 2, m12, c2, m20, false);
  // In this mode colours belong to faces, so the new ones inherit the parent's. Vertex colours,
  // mode 2, were already blended in CreateMidpoints.
  if (mesh.GetColorMode() == 1) {
    SZMeshTriangle* pT = mesh.GetTriangles();
    for (int k = 0; k < 3; ++k) CopyFaceColor(pT[nFirstNew + k], pT[nTriangle]);
  }
}

// Each child holds its parent corner in the slot that corner had before: c1 is in slot 1 of (m01,
// c1, m12, m) and c2 in slot 2 of (m, m12, c2, m23). That keeps the winding.
void SubdivideQuad(CZMeshSurface& mesh, int32_t nQuad, int32_t nFirstNew, const SZMidpoints& mid) {
  const int32_t* pC = mesh.GetQuadIndices() + 4 * static_cast<size_t>(nQuad);
  int32_t c0 = pC[0], c1 = pC[1], c2 = pC[2], c3 = pC[3];
  int32_t m01 = mid.Side(c0, c1), m12 = mid.Side(c1, c2), m23 = mid.Side(c2, c3), m30 = mid.Side(c3, c0);
  int32_t m = mid.m_Centres[static_cast<size_t>(nQuad)];
  ZSetQuadCorners(&mesh, nQuad, c0, m01, m, m30, false);
  ZSetQuadCorners(&mesh, nFirstNew, m01, c1, m12, m, false);
  ZSetQuadCorners(&mesh, nFirstNew + 1, m, m12, c2, m23, false);
  ZSetQuadCorners(&mesh, nFirstNew + 2, m30, m, m23, c3, false);
  if (mesh.GetColorMode() == 1) {
    SZMeshQuad* pQ = mesh.GetQuads();
    for (int k = 0; k < 3; ++k) CopyFaceColor(pQ[nFirstNew + k], pQ[nQuad]);
  }
}

}  // namespace

void ZMeshCollectMarkedTriangles(CZMeshSurface& mesh, const CZLongFArray& vertices,
                                 std::vector<int32_t>& out) {
  CollectMarked<3>(mesh, vertices, true, out);
}

void ZMeshCollectMarkedQuads(CZMeshSurface& mesh, const CZLongFArray& vertices, std::vector<int32_t>& out) {
  CollectMarked<4>(mesh, vertices, false, out);
}

// The forecast is for a single round. Each split face becomes four, a gain of three: 100 faces
// with 10 selected give 130, and a whole mesh of 100 gives 400.
int64_t ZMeshSubdividedFaceCount(CZMeshSurface& mesh, const CZLongFArray* pVertices) {
  int64_t nFaces = static_cast<int64_t>(mesh.GetTriangleCount()) + mesh.GetQuadCount();
  if (!pVertices || pVertices->GetCount() == 0) return 4 * nFaces;
  std::vector<int32_t> triangles, quads;
  ZMeshCollectMarkedTriangles(mesh, *pVertices, triangles);
  ZMeshCollectMarkedQuads(mesh, *pVertices, quads);
  return nFaces + 3 * static_cast<int64_t>(triangles.size() + quads.size());
}

// Faces are selected afresh in each round, because the previous one replaced them. Without a list
// the valid faces grow fourfold per round, so two rounds turn 100 into 1600.
void ZMeshSubdivideStep(CZMeshSurface& mesh, const CZLongFArray* pVertices, int32_t nTimes) {
  for (; nTimes > 0; --nTimes) {
    std::vector<int32_t> triangles, quads;
    SelectFaces(mesh, pVertices, triangles, quads);
    if (triangles.empty() && quads.empty()) return;
    const int32_t nT = mesh.GetTriangleCount();
    const int32_t nQ = mesh.GetQuadCount();
    const int64_t nNewT = 3 * static_cast<int64_t>(triangles.size());
    const int64_t nNewQ = 3 * static_cast<int64_t>(quads.size());
    // The index arrays take three entries per triangle and four per quad, and this keeps their
    // length within 31 bits. The test stands before the first change, so a round that is too large
    // leaves the mesh as the last one left it.
    if (nT + nNewT > std::numeric_limits<int32_t>::max() / 3 ||
        nQ + nNewQ > std::numeric_limits<int32_t>::max() / 4)
      return;

    SZMidpoints mid;
    CreateMidpoints(mesh, triangles, quads, mid);
    if (nNewT > 0) {
      mesh.AddTriangles(static_cast<int32_t>(nNewT));
      if (mesh.GetTriangleCount() != nT + nNewT) return;
      // The k-th selected triangle owns the three slots from nT + 3k on: with nT = 10, the second
      // one fills 13, 14 and 15.
      for (size_t k = 0; k < triangles.size(); ++k)
        SubdivideTriangle(mesh, triangles[k], nT + 3 * static_cast<int32_t>(k), mid);
    }
    if (nNewQ > 0) {
      mesh.AddQuads(static_cast<int32_t>(nNewQ));
      if (mesh.GetQuadCount() != nQ + nNewQ) return;
      for (size_t k = 0; k < quads.size(); ++k)
        SubdivideQuad(mesh, quads[k], nQ + 3 * static_cast<int32_t>(k), mid);
    }
  }
}

// Selects vertices enclosed by faces whose normals nearly agree across each shared edge, then
// thins the selection to roughly the share fRatio.
void ZMeshSelectFlatVertices(CZMeshSurface& mesh, const CZLongFArray* pVertices, float fAngle, float fRatio,
                             std::vector<int32_t>& out) {
  out.clear();
  if (!(fRatio > 0.0f)) return;
  const float c = std::cos(fAngle);
  // A ratio of 0.25 gives a step of 4, so the 4th, 8th and 12th flat vertices are taken. Rounding
  // down favours more vertices: 0.4 gives a step of 2, which takes half of them.
  const double dStep = std::floor(1.0 / static_cast<double>(fRatio));
  const int64_t nStep = dStep > 2147483647.0 ? 2147483647 : static_cast<int64_t>(dStep);
  int64_t nCounter = 0;
  const int32_t nT = mesh.GetTriangleCount();
  auto faceNormal = [&](int32_t f, CZVector3& n) {
    if (f < nT)
      n = mesh.GetTriangles()[f].vNormal;
    else
      n = mesh.GetQuads()[f - nT].vNormal1;
  };
  auto consider = [&](int32_t v) {
    const SZVertexInfo* pInfo = mesh.GetVertexInfo(v);
    if (!pInfo) return;
    // Around an enclosed vertex there are as many edges as faces, while one on a border has an
    // extra edge, such as 5 edges for 4 faces. Border vertices are skipped, as removing them would
    // change the outline.
    if (pInfo->m_Edges.GetCount() != pInfo->m_Triangles.GetCount() + pInfo->m_Quads.GetCount()) return;
    for (int i = 0; i < pInfo->m_Edges.GetCount(); ++i) {
      int32_t e = pInfo->m_Edges.GetAt(i);
      if (e < 0 || e >= mesh.GetEdgeCount()) continue;
      const SZMeshEdge& edge = mesh.GetEdges()[e];
      if (edge.nFace1 == -1) continue;
      CZVector3 n0, n1;
      faceNormal(edge.nFace0, n0);
      faceNormal(edge.nFace1, n1);
      // The dot product of unit normals is the cosine of their angle and grows as the angle
      // shrinks, so one edge bent by fAngle or more rules the vertex out.
      if (!(c < n0.Dot(n1))) return;
    }
    if (nStep == 1 || (nCounter + 1) % nStep == 0) out.push_back(v);
    // Counts flat vertices only, so the ratio refers to them and not to all vertices considered.
    ++nCounter;
  };
  if (pVertices && pVertices->GetCount() > 0) {
    for (int i = 0; i < pVertices->GetCount(); ++i) consider(pVertices->GetAt(i));
  } else {
    for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) consider(v);
  }
}

// Neighbours come in the order of the face lists, not in order around the vertex, and the corner
// opposite in a quad is included. Code that needs a polygon has to sort them, as
// ZMeshRetriangulateHole does.
void ZMeshGetVertexRing(CZMeshSurface& mesh, int32_t nVertex, std::vector<int32_t>& out) {
  out.clear();
  const SZVertexInfo* pInfo = mesh.GetVertexInfo(nVertex);
  if (!pInfo) return;
  auto add = [&](int32_t w) {
    if (w == nVertex || w < 0 || w >= mesh.GetVertexCount()) return;
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  };
  for (int i = 0; i < pInfo->m_Triangles.GetCount(); ++i) {
    int32_t t = pInfo->m_Triangles.GetAt(i);
    if (t < 0 || t >= mesh.GetTriangleCount()) continue;
    for (int k = 0; k < 3; ++k) add(mesh.GetTriangleIndices()[3 * static_cast<size_t>(t) + k]);
  }
  for (int i = 0; i < pInfo->m_Quads.GetCount(); ++i) {
    int32_t q = pInfo->m_Quads.GetAt(i);
    if (q < 0 || q >= mesh.GetQuadCount()) continue;
    for (int k = 0; k < 4; ++k) add(mesh.GetQuadIndices()[4 * static_cast<size_t>(q) + k]);
  }
}

// Sorts the ring by angle around the vertex normal and ear-clips the resulting polygon. The vertex
// and its old faces are still there afterwards; the caller has to delete them, or they would
// overlap the new triangles.
void ZMeshRetriangulateHole(CZMeshSurface& mesh, int32_t nVertex) {
  std::vector<int32_t> ring;
  ZMeshGetVertexRing(mesh, nVertex, ring);
  if (ring.size() <= 2) return;
  CZVector3 p = PositionOf(mesh, nVertex);
  CZVector3 n;
  ZMeshGetVertexNormal(mesh, nVertex, mesh.AreVertexNormalsDirty(), n);
  CZVector3 ref;
  // The direction to the first ring vertex, flattened into the plane of the normal, serves as
  // angle zero for the others.
  n.GetPerpendicular(PositionOf(mesh, ring[0]) - p, ref);
  // By angle around the normal; equal angles keep their ring order.
  std::vector<std::pair<float, int32_t>> sorted;
  sorted.emplace_back(0.0f, ring[0]);
  for (size_t i = 1; i < ring.size(); ++i) {
    CZVector3 perp;
    n.GetPerpendicular(PositionOf(mesh, ring[i]) - p, perp);
    float a = ref.GetSignedAngle(perp, n);
    // Inserting before the first larger angle keeps the list sorted. A negative angle lands ahead
    // of ring[0], which merely moves the starting point of the closed polygon.
    auto it = std::find_if(sorted.begin(), sorted.end(),
                           [a](const std::pair<float, int32_t>& e) { return e.first > a; });
    sorted.insert(it, std::make_pair(a, ring[i]));
  }
  std::vector<int32_t> polygon;
  for (const auto& e : sorted) polygon.push_back(e.second);
  int32_t nFirst = mesh.GetTriangleCount();
  // A polygon of n corners needs n - 2 triangles, so a ring of 6 appends 4. They must exist before
  // the ear clipping, which only fills reserved slots.
  int32_t nCount = static_cast<int32_t>(polygon.size()) - 2;
  mesh.AddTriangles(nCount);
  if (mesh.GetTriangleCount() != nFirst + nCount) return;
  ZMeshEarClipPolygon(mesh, nFirst, polygon.data(), static_cast<int32_t>(polygon.size()), n, false, nullptr);
}

// The order matters: quads become triangles, the hole is filled, and the vertex goes last, because
// its position, normal and face lists determine the ring.
void ZMeshRemoveVertexAndRetriangulate(CZMeshSurface& mesh, int32_t nVertex) {
  const SZVertexInfo* pInfo = mesh.GetVertexInfo(nVertex);
  if (!pInfo) return;
  if (pInfo->m_Quads.GetCount() > 0) {
    // A copy of the list is handed over, since splitting the quads can change the vertex's own
    // list while it is being read.
    CZLongFArray quads;
    for (int i = 0; i < pInfo->m_Quads.GetCount(); ++i) quads.Append(pInfo->m_Quads.GetAt(i));
    ZMeshTriangulateQuads(mesh, &quads);
  }
  ZMeshRetriangulateHole(mesh, nVertex);
  // Deleting the vertex deletes the faces that use it and renumbers the rest.
  CZLongFArray vertices;
  vertices.Append(nVertex);
  mesh.DeleteVertices(vertices);
}
