/*
 * Turns a half index, or the face code of a ray hit, into three corners, three weights and a
 * stored normal, and derives hit points, samples, areas and closest points from them. GetHalf is
 * the shared decoder, and the weights that go with it belong to corners 0, 1 and 2 of the half.
 * Values are read in local space and mapped by an optional frame, a null frame leaving them local.
 * The face-point functions and the closest-point search open mesh access themselves; the others
 * read the arrays directly and count on the caller for current normals. Sampling by area runs from
 * ZMeshComputeAreaTable through ZMeshPickHalf to ZMeshSamplePoint.
 */
#include "ZMeshQueries.h"

#include <cmath>
#include <utility>

#include "CZGeometry.h"
#include "CZMatrix2.h"
#include "CZMeshSurface.h"
#include "SZVertex.h"
#include "ZPolygonHelpers.h"

namespace {

CZVector3 Position(const CZMeshSurface& mesh, int32_t v) {
  const SZVertex& x = mesh.GetVertices()[v];
  return CZVector3(x.x, x.y, x.z);
}

void ToGlobalPoint(const IZLocalToGlobal* pFrame, CZVector3& p) {
  if (pFrame) pFrame->LocalToGlobalPointInPlace(p);
}
// Normals have a mapping apart from vectors because a non-uniform scale would tilt a normal that
// is mapped like an edge. The hit, sample and weighted-area code normalizes after this call, as a
// frame may change the length.
void ToGlobalNormal(const IZLocalToGlobal* pFrame, CZVector3& n) {
  if (pFrame) pFrame->LocalToGlobalNormalInPlace(n);
}
void ToGlobalVector(const IZLocalToGlobal* pFrame, CZVector3& v) {
  if (pFrame) pFrame->LocalToGlobalVectorInPlace(v);
}

// A half's corner vertices, its three corner slots in the face (0, 1, 2 or 0, 2, 3),
// its stored normal and the face's records.
struct SZHalf {
  int32_t m_nVertex[3];
  // Indexes the per-corner arrays of the whole face, so the second half of a quad reads slots 2
  // and 3 for its last two corners.
  int m_nSlot[3];
  // Borrowed from the face record, like the two pointers below, so a half must not be kept across
  // a change to the face arrays.
  const CZVector3* m_pNormal;
  const CZVector3* m_pCornerNormals;
  const CZVector2* m_pCornerTexCoords;
};

// With 10 triangles, half 13 gives k = 3, hence quad 1 and, k being odd, its second half. On
// failure the half may already be partly filled, so callers must drop it.
bool GetHalf(CZMeshSurface& mesh, int32_t nHalf, SZHalf& half) {
  int32_t nT = mesh.GetTriangleCount();
  const int32_t* c;
  if (nHalf < 0) return false;
  if (nHalf < nT) {
    c = mesh.GetTriangleIndices() + 3 * static_cast<size_t>(nHalf);
    const SZMeshTriangle& t = mesh.GetTriangles()[nHalf];
    half = {{c[0], c[1], c[2]}, {0, 1, 2}, &t.vNormal, t.pCornerNormals, t.pCornerTexCoords};
  } else {
    int64_t k = int64_t(nHalf) - nT;
    int32_t q = static_cast<int32_t>(k / 2);
    if (q >= mesh.GetQuadCount()) return false;
    c = mesh.GetQuadIndices() + 4 * static_cast<size_t>(q);
    const SZMeshQuad& quad = mesh.GetQuads()[q];
    if (k % 2 == 0)
      half = {{c[0], c[1], c[2]}, {0, 1, 2}, &quad.vNormal1, quad.pCornerNormals, quad.pCornerTexCoords};
    else
      half = {{c[0], c[2], c[3]}, {0, 2, 3}, &quad.vNormal2, quad.pCornerNormals, quad.pCornerTexCoords};
  }
  // Corner indices are checked here once, which lets the callers read positions and vertex normals
  // without tests of their own.
  for (int i = 0; i < 3; ++i)
    if (half.m_nVertex[i] < 0 || half.m_nVertex[i] >= mesh.GetVertexCount()) return false;
  return true;
}

// The half a face code names.
int32_t HalfOfCode(const CZMeshSurface& mesh, uint32_t nCode) {
  // The code numbers triangles and quads separately. With 10 triangles, quad 1 with the
  // second-half bit set becomes 10 + 2 + 1 = 13.
  int32_t i = static_cast<int32_t>(nCode & kZFaceIndexMask);
  if (nCode & kZFaceTriangleBit) return i;
  int64_t h = int64_t(mesh.GetTriangleCount()) + 2 * int64_t(i) + ((nCode & kZFaceSecondHalfBit) ? 1 : 0);
  // An index that does not fit becomes -1, which GetHalf rejects.
  return h > INT32_MAX ? -1 : static_cast<int32_t>(h);
}

CZVector3 Weighted(const CZVector3 v[3], const float w[3]) {
  return v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
}

// Shading normal by normal mode: 1 vertex normals, 2 corner normals, else the face's.
CZVector3 ShadingNormal(CZMeshSurface& mesh, const SZHalf& half, const float w[3]) {
  CZVector3 n[3];
  switch (mesh.GetNormalMode()) {
    case 1:
      for (int i = 0; i < 3; ++i) {
        const SZVertex& x = std::as_const(mesh).GetVertices()[half.m_nVertex[i]];
        n[i].Set(x.nx, x.ny, x.nz);
      }
      // The blend of unit normals is shorter than 1 where they differ, so callers normalize it,
      // after the mapping to global space where there is one.
      return Weighted(n, w);
    case 2:
      if (half.m_pCornerNormals) {
        for (int i = 0; i < 3; ++i) n[i] = half.m_pCornerNormals[half.m_nSlot[i]];
        return Weighted(n, w);
      }
      return *half.m_pNormal;
    default:
      return *half.m_pNormal;
  }
}

// Mode 3 prefers the corner coordinates and falls back to the vertex ones when the face has none;
// mode 2 without corner data gives zeros. The three corner values also go back through uv, because
// the derivatives are built from their differences.
CZVector2 TexCoordAt(CZMeshSurface& mesh, const SZHalf& half, const float w[3], CZVector2 uv[3]) {
  int nMode = mesh.GetTexCoordMode();
  bool bCorner = (nMode == 2 || nMode == 3) && half.m_pCornerTexCoords;
  for (int i = 0; i < 3; ++i) {
    if (bCorner) {
      uv[i] = half.m_pCornerTexCoords[half.m_nSlot[i]];
    } else if (nMode == 1 || nMode == 3) {
      const SZVertex& x = std::as_const(mesh).GetVertices()[half.m_nVertex[i]];
      uv[i].Set(x.u, x.v);
    } else {
      uv[i].SetZero();
    }
  }
  return uv[0] * w[0] + uv[1] * w[1] + uv[2] * w[2];
}

// The corners are mapped before the cross product, since under a non-uniform scale the change in
// area depends on how the triangle is oriented.
float GlobalArea(const CZVector3 corners[3], const IZLocalToGlobal* pFrame) {
  CZVector3 g[3] = {corners[0], corners[1], corners[2]};
  for (CZVector3& p : g) ToGlobalPoint(pFrame, p);
  CZVector3 c;
  c.SetCross(g[1] - g[0], g[2] - g[0]);
  return 0.5f * c.Length();
}

}  // namespace

// Callers loop up to this count, so the 0 for an overflow makes them do nothing instead of running
// over wrapped indices.
int32_t ZMeshHalfCount(const CZMeshSurface& mesh) {
  int64_t n = int64_t(mesh.GetTriangleCount()) + 2 * int64_t(mesh.GetQuadCount());
  return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

bool ZMeshGetHalf(CZMeshSurface& mesh, int32_t nHalf, CZVector3 corners[3], CZVector3& normal) {
  SZHalf half;
  if (!GetHalf(mesh, nHalf, half)) return false;
  for (int i = 0; i < 3; ++i) corners[i] = Position(mesh, half.m_nVertex[i]);
  normal = *half.m_pNormal;
  return true;
}

void ZMeshGetFacePoint(CZMeshSurface& mesh, const CZVector3& facePoint, CZVector3& out) {
  out.SetZero();
  float x = facePoint[0];
  // This must come before the cast, as converting a float outside the int32_t range is undefined.
  // The constant rounds to 2^31 as a float, the first value that does not fit.
  if (!(x >= 0.0f) || x >= 2147483647.0f) return;  // negative, NaN or out of range
  // Face normals are not requested: ZMeshGetHalf copies the stored one into n, but it is not used
  // here.
  mesh.BeginAccess(kZAccessReadFaces | kZAccessReadPositions);
  CZVector3 c[3], n;
  if (ZMeshGetHalf(mesh, static_cast<int32_t>(x), c, n))
    out = c[0] + (c[1] - c[0]) * facePoint[1] + (c[2] - c[0]) * facePoint[2];
  mesh.EndAccess();
}

void ZMeshGetFacePointAndNormal(CZMeshSurface& mesh, const CZVector3& facePoint, CZVector3& outPoint,
                                CZVector3& outNormal) {
  outPoint.SetZero();
  outNormal.SetZero();
  float x = facePoint[0];
  if (!(x >= 0.0f) || x >= 2147483647.0f) return;  // negative, NaN or out of range
  mesh.BeginAccess(kZAccessReadFaces | kZAccessReadFaceNormals | kZAccessReadPositions);
  CZVector3 c[3], n;
  if (ZMeshGetHalf(mesh, static_cast<int32_t>(x), c, n)) {
    outPoint = c[0] + (c[1] - c[0]) * facePoint[1] + (c[2] - c[0]) * facePoint[2];
    outNormal = n;
  }
  mesh.EndAccess();
}

// Scans the halves in order and keeps the first of equally close ones, as the comparison is
// strict. The result can be fed straight to ZMeshGetFacePoint, where u and v weigh the edges from
// corner 0 to corners 1 and 2.
void ZMeshFindClosestFacePoint(CZMeshSurface& mesh, const CZVector3& point, CZVector3& out) {
  out.Set(-1.0f, 0.0f, 0.0f);
  mesh.BeginAccess(kZAccessReadFaces | kZAccessReadFaceNormals | kZAccessReadPositions);
  float fBest = 3.4028235e38f;
  int32_t nHalves = ZMeshHalfCount(mesh);
  for (int32_t h = 0; h < nHalves && fBest > 0.0f; ++h) {
    CZVector3 c[3], n;
    if (!ZMeshGetHalf(mesh, h, c, n)) continue;
    float u, v;
    float d = ZClosestPointOnTriangle(point, c[0], c[1], c[2], n, u, v);
    if (d < fBest) {
      fBest = d;
      out.Set(static_cast<float>(h), u, v);
    }
  }
  mesh.EndAccess();
}

// Interpolates in local space and maps the results at the end. A face code that names no valid
// half leaves the default-constructed point. The ray direction is compared with mapped normals, so
// it has to be in global space.
void ZMeshComputeHitSurface(CZMeshSurface& mesh, const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                            bool bDerivatives, const IZLocalToGlobal* pFrame, SZSurfacePoint& out) {
  out = SZSurfacePoint();
  SZHalf half;
  if (!GetHalf(mesh, HalfOfCode(mesh, hit.m_nFace), half)) return;
  float w[3] = {1.0f - (hit.m_fU + hit.m_fV), hit.m_fU, hit.m_fV};
  CZVector3 c[3];
  for (int i = 0; i < 3; ++i) c[i] = Position(mesh, half.m_nVertex[i]);
  CZVector3 p = Weighted(c, w), geometric = *half.m_pNormal, shading = ShadingNormal(mesh, half, w);
  CZVector2 uv[3], texCoord;
  if (bTexCoord) texCoord = TexCoordAt(mesh, half, w, uv);
  CZVector3 dPdu, dPdv;
  if (bTexCoord && bDerivatives) {
    // Solves e1 = du1 * dPdu + dv1 * dPdv, and the same for e2, by inverting the matrix of texture
    // edges. Texture edges (2, 0) and (0, 4) give dPdu = e1 / 2 and dPdv = e2 / 4.
    CZMatrix2 m(uv[1][0] - uv[0][0], uv[1][1] - uv[0][1], uv[2][0] - uv[0][0], uv[2][1] - uv[0][1]);
    CZVector3 e1 = c[1] - c[0], e2 = c[2] - c[0];
    if (m.Invert()) {
      dPdu = e1 * m.m_f00 + e2 * m.m_f01;
      dPdv = e1 * m.m_f10 + e2 * m.m_f11;
    } else {
      // Texture edges that are parallel or zero have no inverse. The unit first edge and a
      // direction perpendicular to it and to the shading normal then serve as tangents.
      dPdu = e1;
      dPdu.Normalize();
      CZVector3 s = shading;
      s.Normalize();
      dPdv.SetCross(s, dPdu);
    }
  }
  ToGlobalPoint(pFrame, p);
  ToGlobalNormal(pFrame, shading);
  shading.Normalize();
  ToGlobalNormal(pFrame, geometric);
  geometric.Normalize();
  // A positive dot product means the normal points away from the ray's origin, so a two-sided
  // surface turns it round. The two normals are tested separately, as an interpolated one can face
  // the other way at grazing angles.
  if (!mesh.IsSingleSided()) {
    if (shading.Dot(ray.m_Direction) > 0.0f) shading = -shading;
    if (geometric.Dot(ray.m_Direction) > 0.0f) geometric = -geometric;
  }
  ToGlobalVector(pFrame, dPdu);
  ToGlobalVector(pFrame, dPdv);
  out.m_Position = p;
  out.m_ShadingNormal = shading;
  out.m_GeometricNormal = geometric;
  if (bTexCoord) {
    out.m_TexCoord = texCoord;
    out.m_dPdu = dPdu;
    out.m_dPdv = dPdv;
  }
}

// The cheaper relative of ZMeshComputeHitSurface: it blends no normals and computes no
// derivatives, so both normals of the result are the face's own.
void ZMeshComputeHitPoint(CZMeshSurface& mesh, const SZRayHit& hit, const SZRay& ray, bool bTexCoord,
                          const IZLocalToGlobal* pFrame, SZSurfacePoint& out) {
  out = SZSurfacePoint();
  SZHalf half;
  if (!GetHalf(mesh, HalfOfCode(mesh, hit.m_nFace), half)) return;
  float w[3] = {1.0f - (hit.m_fU + hit.m_fV), hit.m_fU, hit.m_fV};
  CZVector3 c[3];
  for (int i = 0; i < 3; ++i) c[i] = Position(mesh, half.m_nVertex[i]);
  CZVector3 p = Weighted(c, w), geometric = *half.m_pNormal;
  CZVector2 uv[3];
  if (bTexCoord) out.m_TexCoord = TexCoordAt(mesh, half, w, uv);
  ToGlobalPoint(pFrame, p);
  ToGlobalNormal(pFrame, geometric);
  geometric.Normalize();
  if (!mesh.IsSingleSided() && geometric.Dot(ray.m_Direction) > 0.0f) geometric = -geometric;
  out.m_Position = p;
  out.m_ShadingNormal = geometric;
  out.m_GeometricNormal = geometric;
}

void ZMeshSamplePoint(CZMeshSurface& mesh, int32_t nHalf, float r1, float r2, const IZLocalToGlobal* pFrame,
                      SZSurfacePoint& out) {
  out = SZSurfacePoint();
  SZHalf half;
  if (!GetHalf(mesh, nHalf, half)) return;
  // The square root spreads samples evenly by area; using r1 directly would crowd them near corner
  // 1. For r1 = 0.25 and r2 = 0.5, s is 0.5 and the weights are 0.25, 0.5 and 0.25.
  float s = std::sqrt(r1);
  float w[3] = {1.0f - ((1.0f - s) + s * r2), 1.0f - s, s * r2};
  CZVector3 c[3];
  for (int i = 0; i < 3; ++i) c[i] = Position(mesh, half.m_nVertex[i]);
  CZVector3 p = Weighted(c, w), shading = ShadingNormal(mesh, half, w), geometric = *half.m_pNormal;
  ToGlobalPoint(pFrame, p);
  ToGlobalNormal(pFrame, shading);
  shading.Normalize();
  ToGlobalNormal(pFrame, geometric);
  geometric.Normalize();
  out.m_Position = p;
  out.m_ShadingNormal = shading;
  out.m_GeometricNormal = geometric;
  out.m_TexCoord.Set(0.5f, 0.5f);
}

float ZMeshComputeAreaTable(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame, float* pTable) {
  int32_t nHalves = ZMeshHalfCount(mesh);
  if (!pTable) return 0.0f;
  // Summed in double so that tiny halves still count late in a large mesh. Areas 1, 3 and 4 give
  // the table 0.125, 0.5, 1. A half that cannot be decoded repeats the entry before it and so gets
  // no share of the range.
  double dTotal = 0.0;
  for (int32_t h = 0; h < nHalves; ++h) {
    CZVector3 c[3], n;
    if (ZMeshGetHalf(mesh, h, c, n)) dTotal += GlobalArea(c, pFrame);
    pTable[h] = static_cast<float>(dTotal);
  }
  float fTotal = static_cast<float>(dTotal);
  // A mesh without area has no distribution: zeros, not 0 / 0.
  for (int32_t h = 0; h < nHalves; ++h) pTable[h] = fTotal > 0.0f ? pTable[h] / fTotal : 0.0f;
  return fTotal;
}

// With the table 0.125, 0.5, 1, an r of 0.125 picks half 1 and 0.6 picks half 2. The last entry is
// not compared, so an r of 1 or more, or a table of zeros, ends on the last half.
int32_t ZMeshPickHalf(const float* pTable, int32_t nHalves, float r) {
  if (!pTable || nHalves <= 0) return -1;
  int32_t lo = 0, hi = nHalves - 1;
  while (lo < hi) {  // the first entry above r
    int32_t mid = lo + (hi - lo) / 2;
    if (pTable[mid] > r)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Adds area times cosine for the halves facing the direction, while those facing away add nothing.
// For a unit direction, a half of area 2 tilted by 60 degrees adds 1. Halves hidden behind others
// still count.
float ZMeshComputeWeightedArea(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame,
                               const CZVector3& direction) {
  double dSum = 0.0;
  int32_t nHalves = ZMeshHalfCount(mesh);
  for (int32_t h = 0; h < nHalves; ++h) {
    CZVector3 c[3], n;
    if (!ZMeshGetHalf(mesh, h, c, n)) continue;
    ToGlobalNormal(pFrame, n);
    n.Normalize();
    float d = n.Dot(direction);
    if (d > 0.0f) dSum += double(GlobalArea(c, pFrame)) * d;
  }
  return static_cast<float>(dSum);
}

// The plain mean of the vertices, not weighted by area, so densely meshed regions pull it towards
// them. Without vertices the frame's own position stands in.
void ZMeshGetGlobalCentroid(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame, CZVector3& out) {
  int32_t n = mesh.GetVertexCount();
  if (n <= 0 || !std::as_const(mesh).GetVertices()) {
    if (pFrame)
      pFrame->GetGlobalPosition(out);
    else
      out.SetZero();
    return;
  }
  double sum[3] = {0.0, 0.0, 0.0};
  for (int32_t v = 0; v < n; ++v) {
    CZVector3 p = Position(mesh, v);
    ToGlobalPoint(pFrame, p);
    for (int i = 0; i < 3; ++i) sum[i] += p[i];
  }
  out.Set(static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n));
}

// Only the directions of the stored normals are compared, each with that of the first face, so
// parallel faces at different heights pass too. The normal is the direction of the summed normals,
// and it is set even when the answer is false.
bool ZMeshIsPlanar(CZMeshSurface& mesh, const IZLocalToGlobal* pFrame, CZVector3& normal) {
  normal.Set(0.0f, 0.0f, 1.0f);
  int32_t nT = mesh.GetTriangleCount(), nQ = mesh.GetQuadCount();
  if (nT + int64_t(nQ) == 0) return true;
  const CZVector3& reference = nT > 0 ? mesh.GetTriangles()[0].vNormal : mesh.GetQuads()[0].vNormal1;
  bool bPlanar = true;
  CZVector3 sum;
  for (int32_t t = 0; t < nT; ++t) {
    const CZVector3& n = mesh.GetTriangles()[t].vNormal;
    bPlanar = bPlanar && n.IsNearlyEqual(reference, 1e-6f);
    sum += n;
  }
  for (int32_t q = 0; q < nQ; ++q) {
    const SZMeshQuad& quad = mesh.GetQuads()[q];
    bPlanar = bPlanar && quad.vNormal1.IsNearlyEqual(reference, 1e-6f) &&
              quad.vNormal2.IsNearlyEqual(reference, 1e-6f);
    sum += quad.vNormal1;
    sum += quad.vNormal2;
  }
  // Normals of opposite faces can cancel out, and a zero sum has no direction to normalize.
  if (sum.IsZero())
    sum.Set(0.0f, 0.0f, 1.0f);
  else
    sum.Normalize();
  ToGlobalNormal(pFrame, sum);
  normal = sum;
  return bPlanar;
}

// Here a quad counts as one face: with 10 triangles, face 12 is quad 2, whereas half 12 is the
// first half of quad 1.
void ZMeshGetFaceCentre(CZMeshSurface& mesh, int32_t nFace, CZVector3& out) {
  out.SetZero();
  int32_t nT = mesh.GetTriangleCount();
  if (nFace < 0 || nFace >= mesh.GetFaceCount()) return;
  bool bTriangle = nFace < nT;
  const int32_t* c = bTriangle ? mesh.GetTriangleIndices() + 3 * static_cast<size_t>(nFace)
                               : mesh.GetQuadIndices() + 4 * static_cast<size_t>(nFace - nT);
  int n = bTriangle ? 3 : 4;
  float w = bTriangle ? 0.33333334f : 0.25f;
  for (int k = 0; k < n; ++k)
    if (c[k] >= 0 && c[k] < mesh.GetVertexCount()) out += Position(mesh, c[k]) * w;
}
