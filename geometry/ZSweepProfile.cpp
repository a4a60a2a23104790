/*
 * Builds a mesh by carrying a profile curve along a straight line or a path curve, with scale and
 * twist changing from start to end. The profile is flattened around its centroid, placed as one
 * ring of vertices per step, and the rings are then joined by quads and closed by optional caps.
 * New geometry is appended to what the mesh already holds. Each curve or mesh opened with
 * BeginAccess must be released by EndAccess on every way out, the early returns included.
 */
#include "ZSweepProfile.h"

#include <cmath>
#include <vector>

#include "CZCompositeGeom.h"
#include "CZKinematicStateBase.h"
#include "CZMeshSurface.h"
#include "CZObject.h"
#include "CZOri.h"
#include "CZSubdivCurve.h"
#include "ZMeshNormals.h"
#include "ZPolygonHelpers.h"

namespace {

CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
  CZVector3 c;
  c.SetCross(a, b);
  return c;
}

// Newell's normal of the closed polygon, normalised; (0, 0, 1) when degenerate.
CZVector3 NewellNormal(const std::vector<CZVector3>& p) {
  double n[3] = {0, 0, 0};
  size_t k = p.size();
  for (size_t i = 0; i < k; ++i) {
    const CZVector3& a = p[i];
    const CZVector3& b = p[(i + 1) % k];
    // Each component sums to twice the area seen along that axis. The counterclockwise unit square
    // in xy gives (0, 0, 2), hence the normal (0, 0, 1).
    n[0] += (static_cast<double>(a[1]) - b[1]) * (static_cast<double>(a[2]) + b[2]);
    n[1] += (static_cast<double>(a[2]) - b[2]) * (static_cast<double>(a[0]) + b[0]);
    n[2] += (static_cast<double>(a[0]) - b[0]) * (static_cast<double>(a[1]) + b[1]);
  }
  double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(l > 0)) return CZVector3(0, 0, 1);
  return CZVector3(static_cast<float>(n[0] / l), static_cast<float>(n[1] / l), static_cast<float>(n[2] / l));
}

// Looks up the vertex through the curve's point order; an index outside the vertex array gives the
// default vector.
CZVector3 ControlPoint(CZSubdivCurve* pCurve, int32_t nPos) {
  int32_t v = pCurve->GetPointOrderAt(nPos);
  if (v < 0 || v >= pCurve->GetVertexCount()) return CZVector3();
  const SZVertex& vertex = pCurve->GetVertices()[v];
  return CZVector3(vertex.x, vertex.y, vertex.z);
}

CZVector3 AxisOf(const CZOri& r, int i) {
  CZVector3 a;
  r.GetAxis(i, a);
  return a;
}

}  // namespace

void ZSweepProfile(CZMeshSurface* pMesh, const CZKinematicStateBase* pFallbackState,
                   const void* /*pFacePolygon*/, CZObject* pProfileShape, CZObject* pPathShape,
                   const SZSweepSettings& settings) {
  if (!pMesh) return;
  CZSubdivCurve* pProfile = ZKindCast<CZSubdivCurve>(ZGetShapeGeometry(pProfileShape));
  if (!pProfile) return;
  pProfile->BeginAccess(kZAccessReadFaces | kZAccessReadPositions);
  int32_t n = pProfile->GetPointCount();
  if (n > pProfile->GetVertexCount()) n = pProfile->GetVertexCount();
  if (n < 1) {
    pProfile->EndAccess();
    return;
  }
  pMesh->BeginAccess(kZAccessGenerate | kZAccessReadPositions);
  const CZKinematicStateBase* pProfileState = pProfileShape->GetKinematicState();
  // The fallback supplies position and rotation only; scale is taken from the profile's own state
  // or else stays 1.
  const CZKinematicStateBase* pState = pProfileState ? pProfileState : pFallbackState;

  // Flatten the profile onto the xy plane around its centroid.
  std::vector<CZVector3> profile;
  for (int32_t j = 0; j < n; ++j) profile.push_back(ControlPoint(pProfile, j));
  CZVector3 normal = NewellNormal(profile);
  CZVector3 centre;
  ZComputeCentroid(n, profile.data(), centre);
  // Turned to the +z side, so the sweep direction does not depend on the order in which the
  // profile was drawn.
  if (normal.Dot(CZVector3(0, 0, 1)) < 0.0f) normal = -normal;
  CZOri r0;
  r0.SetFromTo(normal, CZVector3(0, 0, 1));
  CZVector3 scale = pProfileState ? pProfileState->GetScale() : CZVector3(1, 1, 1);
  for (CZVector3& p : profile) {
    CZVector3 d = p - centre;
    // Scaling happens along the profile's own axes and so has to come before the rotation.
    for (int k = 0; k < 3; ++k) d[k] *= scale[k];
    r0.Rotate(d, p);
  }

  CZSubdivCurve* pPath = nullptr;
  if (settings.m_bUsePath) pPath = ZKindCast<CZSubdivCurve>(ZGetShapeGeometry(pPathShape));
  // If the path is switched off or is not a subdivision curve, the sweep runs straight along the
  // profile's normal.
  bool bPath = pPath != nullptr;
  const CZKinematicStateBase* pPathState = bPath ? pPathShape->GetKinematicState() : nullptr;

  CZVector3 origin = centre;
  CZOri frame;
  CZVector3 startNormal, endNormal;
  int32_t N = settings.m_nSegments;
  if (!bPath) {
    if (pState) pState->LocalToGlobalPointInPlace(origin);
    CZVector3 x;
    // These axes undo the flattening, so a ring returns to the profile's original plane before the
    // state's rotation is applied.
    r0.InverseRotate(CZVector3(1, 0, 0), x);
    CZVector3 y = Cross(normal, x);
    frame.SetAxes(x, y, normal);
    if (pState) {
      CZOri rotation, combined;
      pState->GetRotation(rotation);
      combined.SetProduct(rotation, frame);
      frame = combined;
    }
    startNormal = normal;
    if (pState) pState->LocalToGlobalVectorInPlace(startNormal);
    endNormal = startNormal;
  } else {
    pPath->BeginAccess(kZAccessReadPositions);
    // Along a path there is one ring per control point, and the segment count of the settings is
    // ignored.
    N = pPath->GetPointCount() - 1;
    if (N > pPath->GetVertexCount() - 1) N = pPath->GetVertexCount() - 1;
  }
  if (N < 1) {
    pMesh->EndAccess();
    pProfile->EndAccess();
    if (bPath) pPath->EndAccess();
    return;
  }

  const bool bProfileClosed = settings.m_bProfileClosed;
  const int32_t R = N + 1;
  const int32_t nEdges = bProfileClosed ? n : n - 1;
  int64_t nQuads = static_cast<int64_t>(N) * nEdges;
  bool bCaps = bProfileClosed;
  bool bBand = false;
  // A closed path needs one more strip of quads from the last ring to the first and has no ends to
  // cap.
  if (bPath && pPath->IsClosed()) {
    nQuads += nEdges;
    bCaps = false;
    bBand = true;
  } else if (n < 3) {
    bCaps = false;
  }
  const bool bStartCap = bCaps && settings.m_bStartCap;
  const bool bEndCap = bCaps && settings.m_bEndCap;

  const int32_t v0 = pMesh->GetVertexCount();
  pMesh->InsertVertices(R * n, v0);
  // If the mesh did not grow by the full amount, leave before anything is written.
  if (pMesh->GetVertexCount() != v0 + R * n) {
    pMesh->EndAccess();
    pProfile->EndAccess();
    if (bPath) pPath->EndAccess();
    return;
  }
  // All rings of one profile point lie side by side: with N = 2 and so R = 3, ring 1 of point 2 is
  // v0 + 1 + 6 = v0 + 7.
  auto vertex = [&](int32_t ring, int32_t j) { return v0 + ring + j * R; };
  // Fetched after the insertion, so that the array covers the new vertices.
  SZVertex* pVertices = pMesh->GetVertices();
  CZVector3* pSeparate = pMesh->UsesSeparatePositions() ? pMesh->GetSeparatePositions() : nullptr;

  CZOri running;
  for (int32_t k = 0; k <= N; ++k) {
    float s = settings.m_fScaleStart +
              static_cast<float>(k) * (settings.m_fScaleEnd - settings.m_fScaleStart) / static_cast<float>(N);
    float theta = settings.m_fTwistStart + static_cast<float>(k) *
                                               (settings.m_fTwistEnd - settings.m_fTwistStart) /
                                               static_cast<float>(N);
    float fOffset = 0.0f;
    if (!bPath) {
      // A zero scale would divide by zero: its ring sits at the origin.
      fOffset = s != 0.0f ? (settings.m_fLength / static_cast<float>(N) * static_cast<float>(k)) / s : 0.0f;
    } else {
      float f = 0.0f;
      pPath->GetClosestLength(ControlPoint(pPath, k), f);
      CZVector3 point;
      if (k == 0) {
        pPath->GetFrameAtLength(f, point, running);
      } else {
        CZVector3 tangent;
        pPath->GetPointAndTangentAtLength(f, kZTangentAverage, point, tangent);
        CZOri turn, carried;
        // Each later frame is the previous one turned from its old tangent onto the new one. This
        // carries the orientation along the path, so rings must be computed in order.
        turn.SetFromTo(AxisOf(running, 0), tangent);
        carried.SetProduct(turn, running);
        running = carried;
      }
      origin = point;
      if (pPathState) pPathState->LocalToGlobalPointInPlace(origin);
      // The path's tangent becomes the frame's z axis, which sets the flat profile across the
      // path.
      frame.SetAxes(AxisOf(running, 1), AxisOf(running, 2), AxisOf(running, 0));
      if (pPathState) {
        CZOri rotation, combined;
        pPathState->GetRotation(rotation);
        combined.SetProduct(rotation, frame);
        frame = combined;
      }
      CZVector3 capNormal = AxisOf(running, 0);
      if (pPathState) pPathState->LocalToGlobalVectorInPlace(capNormal);
      if (k == 0) startNormal = capNormal;
      if (k == N) endNormal = capNormal;
    }
    float c = std::cos(theta), sn = std::sin(theta);
    for (int32_t j = 0; j < n; ++j) {
      const CZVector3& p = profile[static_cast<size_t>(j)];
      CZVector3 t(c * p[0] - sn * p[1], sn * p[0] + c * p[1], p[2] + fOffset);
      // The scale also multiplies z, which is why the offset was divided by it: length 10, N = 5,
      // k = 2 and scale 0.5 give 4 / 0.5 = 8, and then 4 again.
      t *= s;
      CZVector3 world;
      frame.Rotate(t, world);
      world += origin;
      SZVertex& v = pVertices[vertex(k, j)];
      v.x = world[0];
      v.y = world[1];
      v.z = world[2];
      if (pSeparate) pSeparate[vertex(k, j)] = world;
    }
  }

  const bool bReversed = pMesh->IsReversed();
  std::vector<int32_t> polygon(static_cast<size_t>(n));
  if (bStartCap) {
    int32_t t = pMesh->GetTriangleCount();
    // A polygon of n corners splits into n - 2 triangles. The caps reuse the ring's vertices, and
    // their reverse flags are opposite because both normals follow the sweep.
    pMesh->AddTriangles(n - 2);
    for (int32_t j = 0; j < n; ++j) polygon[static_cast<size_t>(j)] = vertex(0, j);
    ZMeshEarClipPolygon(*pMesh, t, polygon.data(), n, startNormal, !bReversed, nullptr);
  }
  if (bEndCap) {
    int32_t t = pMesh->GetTriangleCount();
    pMesh->AddTriangles(n - 2);
    for (int32_t j = 0; j < n; ++j) polygon[static_cast<size_t>(j)] = vertex(N, j);
    ZMeshEarClipPolygon(*pMesh, t, polygon.data(), n, endNormal, bReversed, nullptr);
  }
  int32_t q = pMesh->GetQuadCount();
  pMesh->AddQuads(static_cast<int32_t>(nQuads));
  // The modulo joins the last profile point to the first; for an open profile nEdges is n - 1, so
  // it never wraps.
  for (int32_t s = 0; s < N; ++s)
    for (int32_t j = 0; j < nEdges; ++j)
      ZSetQuadCorners(pMesh, q++, vertex(s + 1, j), vertex(s, j), vertex(s, (j + 1) % n),
                      vertex(s + 1, (j + 1) % n), bReversed);
  // Closes the loop, with ring 0 standing in for the ring after N.
  if (bBand)
    for (int32_t j = 0; j < nEdges; ++j)
      ZSetQuadCorners(pMesh, q++, vertex(0, j), vertex(N, j), vertex(N, (j + 1) % n), vertex(0, (j + 1) % n),
                      bReversed);
  pMesh->EndAccess();
  pProfile->EndAccess();
  if (bPath) pPath->EndAccess();
}
