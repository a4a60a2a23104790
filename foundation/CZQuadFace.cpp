/*
 * Builds a four-corner face with its centre and plane, and measures and orients such faces. The
 * distance search projects the corners of each face onto the other's plane, accepts projections
 * that land inside, and otherwise falls back to the edges. Set must run first, because the search
 * and the orientation both read the stored plane.
 */
#include "CZQuadFace.h"

#include "CZOri.h"
#include "CZSegment.h"
#include "ZPlanarHelpers.h"

bool CZQuadFace::Set(const CZVector3& c0, const CZVector3& c1, const CZVector3& c2, const CZVector3& c3) {
  m_Corners[0] = c0;
  m_Corners[1] = c1;
  m_Corners[2] = c2;
  m_Corners[3] = c3;
  m_Center = (c0 + c1 + c2 + c3) * 0.25f;
  CZVector3 normal;
  bool bValid = ZNewellNormal(4, m_Corners, normal);
  // The normal is already of unit length here, so it is not normalised again.
  m_Plane.SetPointNormal(c0, normal, false);
  return bValid;
}

namespace {

// Splits the face along the diagonal from corner 0 to corner 2, which covers a convex face; u and
// v are not used.
bool IsInsideFace(const CZVector3& p, const CZQuadFace& face) {
  float u, v;
  const CZVector3* c = face.m_Corners;
  return ZPointInTriangle3D(p, c[0], c[1], c[2], face.m_Plane, u, v) ||
         ZPointInTriangle3D(p, c[0], c[2], c[3], face.m_Plane, u, v);
}

}  // namespace

float CZQuadFace::GetClosestDistanceSquared(const CZQuadFace& other, CZVector3* pCorner,
                                            CZVector3* pPartner) const {
  const CZQuadFace* faces[2] = {this, &other};
  // projected[f][i]: corner i of face f projected onto the other face's plane.
  CZVector3 projected[2][4];
  for (int i = 0; i < 4; ++i) {
    other.m_Plane.ProjectPoint(m_Corners[i], projected[0][i]);
    m_Plane.ProjectPoint(other.m_Corners[i], projected[1][i]);
  }

  bool bFound = false;
  float fBest = 0.0f;
  CZVector3 bestCorner, bestPartner;
  for (int f = 0; f < 2; ++f) {
    const CZQuadFace& target = *faces[1 - f];
    for (int i = 0; i < 4; ++i) {
      if (!IsInsideFace(projected[f][i], target)) continue;
      float d = faces[f]->m_Corners[i].DistanceSquaredTo(projected[f][i]);
      // The strict comparison keeps the earlier candidate on a tie, so corners of this face win
      // over those of the other.
      if (!bFound || d < fBest) {
        bFound = true;
        fBest = d;
        bestCorner = faces[f]->m_Corners[i];
        bestPartner = projected[f][i];
      }
    }
  }

  if (!bFound) {
    // No corner projects into the other face: the nearest edge point to a
    // projected corner decides, measured in the plane.
    for (int f = 0; f < 2; ++f) {
      const CZQuadFace& edgeFace = *faces[1 - f];
      for (int k = 0; k < 4; ++k) {
        CZSegment edge(edgeFace.m_Corners[k], edgeFace.m_Corners[(k + 1) % 4]);
        for (int i = 0; i < 4; ++i) {
          float t;
          CZVector3 onEdge;
          float d = edge.CZSegment::GetClosestPoint(projected[f][i], t, onEdge);
          if (!bFound || d < fBest) {
            bFound = true;
            fBest = d;
            bestCorner = faces[f]->m_Corners[i];
            bestPartner = onEdge;
          }
        }
      }
    }
    // The loop ranked candidates by distance from the projected corner, which leaves out the
    // height above the plane. With a height of 3 and an in-plane gap of 4, fBest was 16 and
    // becomes 25 here.
    fBest = bestCorner.DistanceSquaredTo(bestPartner);
  }

  // The corner may belong to either face, so callers cannot assume it is one of this face's.
  if (pCorner) *pCorner = bestCorner;
  if (pPartner) *pPartner = bestPartner;
  return fBest;
}

void CZQuadFace::GetOri(CZOri& out) const {
  const CZVector3& normal = m_Plane.m_Normal;
  CZVector3 x = m_Corners[1] - m_Corners[0];
  if (x.IsZero()) x = m_Corners[3] - m_Corners[0];
  // With both edges at corner 0 collapsed there is no X direction to follow, so only the Z axis is
  // fixed.
  if (x.IsZero()) {
    out.SetFromTo(CZVector3(0.0f, 0.0f, 1.0f), normal);
    return;
  }
  x.Normalize();
  CZVector3 y;
  y.SetCross(normal, x);
  out.SetAxes(x, y, normal);
}
