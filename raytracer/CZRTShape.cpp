/*
 * Ties a scene shape to its ray-tracing material, describes a mesh shared by several shapes to the
 * ray tracer, and works out how a hit point and its texture coordinates shift between neighbouring
 * pixels. A CZRTShape writes its index into the scene shape and holds one material reference for
 * its lifetime. ZComputeRayDifferentials fills the differentials of a surface record, and
 * SurfaceColour later passes them on to the material's texture lookup.
 */
#include "CZRTShape.h"

#include <cmath>

#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZMatrix2.h"
#include "CZMeshSurface.h"
#include "CZRTMaterial.h"
#include "CZRTTexture.h"
#include "CZRayTracer.h"
#include "CZShape.h"

// A fresh record is flagged as having no differentials, so texture lookups do not rely on the
// zeros until ZComputeRayDifferentials has run.
tagSZRTSurface::tagSZRTSurface()
    : m_fU(0.0f),
      m_fV(0.0f),
      m_fDuDx(0.0f),
      m_fDvDx(0.0f),
      m_fDuDy(0.0f),
      m_fDvDy(0.0f),
      m_bNoDifferentials(true) {}

// pShape must not be null. The reference that GetMaterial returns is kept and released in the
// destructor.
CZRTShape::CZRTShape(CZRayTracer& rayTracer, CZShape* pShape, int32_t nIndex, CZMaterial* pDefaultMaterial)
    : m_pMaterial(nullptr),
      m_nStateCount(0),
      m_nMaterialStamp(-1),
      m_bWasTextured(false),
      m_bTextured(false),
      m_bNeedsDerivatives(false),
      m_bClassified(false) {
  m_Shape.InitForEntity(pShape);
  pShape->SetRTIndex(nIndex);
  if (CZKinematicStateBase* pState = pShape->GetKinematicState()) m_nStateCount = pState->GetChangeCounter();
  CZMaterial* pMaterial = pShape->GetShapeMaterial();
  m_pMaterial = rayTracer.GetMaterial(pMaterial ? pMaterial : pDefaultMaterial);
}

CZRTShape::~CZRTShape() {
  if (m_pMaterial) m_pMaterial->Release();
  m_pMaterial = nullptr;
  // The index is reset before Unlink, because GetShape reads that very link; a shape that has
  // already gone is skipped.
  if (CZShape* pShape = GetShape()) pShape->SetRTIndex(-1);
  m_Shape.Unlink();
}

CZShape* CZRTShape::GetShape() const {
  return static_cast<CZShape*>(m_Shape.m_pEntity);
}

CZMeshSurface* CZRTShape::GetMesh() const {
  CZShape* pShape = GetShape();
  CZGeometry* pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  return pGeometry && pGeometry->IsKindOf(kZClassMeshSurface) ? static_cast<CZMeshSurface*>(pGeometry)
                                                              : nullptr;
}

CZKinematicStateBase* CZRTShape::GetState() const {
  CZShape* pShape = GetShape();
  return pShape ? pShape->GetKinematicState() : nullptr;
}

void CZRTShape::SetIndex(int32_t nIndex) {
  if (CZShape* pShape = GetShape()) pShape->SetRTIndex(nIndex);
}

// Takes over the caller's reference without adding one, unlike CZRTMaterial::SetTexture. The old
// material is released first, so passing the current one again needs an extra reference.
void CZRTShape::SetMaterial(CZRTMaterial* pMaterial) {
  if (m_pMaterial) m_pMaterial->Release();
  m_pMaterial = pMaterial;
}

float CZRTShape::SurfaceColour(const SZRTSurface& surface, float out[3]) const {
  if (!m_pMaterial) {
    out[0] = out[1] = out[2] = 0.0f;
    return 0.0f;
  }
  SZRTTexLookup in;
  in.m_fU = surface.m_fU;
  in.m_fV = surface.m_fV;
  in.m_bDifferentials = !surface.m_bNoDifferentials;
  in.m_fDuDx = surface.m_fDuDx;
  in.m_fDvDx = surface.m_fDvDx;
  in.m_fDuDy = surface.m_fDuDy;
  in.m_fDvDy = surface.m_fDvDy;
  return m_pMaterial->SurfaceColour(m_bTextured, in, out);
}

// The normal mode picks the base word, and the colour mode and derivatives add bits: normal mode 2
// with colour mode 1 gives 0x4100D. One shape that needs derivatives sets the bit for the whole
// mesh, since all its shapes share this word.
uint32_t CZRTMesh::GetAccessWord() const {
  if (!m_pMesh) return 0;
  uint32_t nWord = 0x1005;
  if (m_pMesh->GetNormalMode() == 1) nWord = 0x1007;
  if (m_pMesh->GetNormalMode() == 2) nWord = 0x100D;
  if (m_pMesh->GetColorMode() == 1) nWord |= 0x40000;
  if (m_pMesh->GetColorMode() == 2) nWord |= 0x10000;
  for (const CZRTShape* pShape : m_Shapes) {
    if (pShape->m_bNeedsDerivatives) {
      nWord |= 0x20000;
      break;
    }
  }
  return nWord;
}

uint32_t CZRTMesh::GetBuildItemCount() const {
  if (!m_pMesh) return 0;
  // A quad counts as two triangles: 10 triangles and 3 quads make 16 items.
  return static_cast<uint32_t>(m_pMesh->GetTriangleCount()) +
         2u * static_cast<uint32_t>(m_pMesh->GetQuadCount());
}

namespace {

// Where the ray meets the plane through P with normal N, less P; zero when the
// ray runs along the plane.
CZVector3 PlaneOffset(const CZVector3& P, const CZVector3& N, const CZVector3& origin,
                      const CZVector3& direction) {
  float fDen = N.Dot(direction);
  if (fDen == 0.0f || !std::isfinite(fDen)) return CZVector3(0.0f, 0.0f, 0.0f);
  // For the plane z = 0 with P at the origin, a ray from (0.1, 0, 5) along -Z has t = -5 / -1 = 5
  // and gives the offset (0.1, 0, 0). The check below catches a quotient that overflows on a
  // nearly parallel ray.
  float t = N.Dot(P - origin) / fDen;
  if (!std::isfinite(t)) return CZVector3(0.0f, 0.0f, 0.0f);
  return origin + direction * t - P;
}

}  // namespace

// Position and shading normal must be set beforehand, and with bTexCoords also m_dPdu and m_dPdv.
// Without bTexCoords the texture derivatives keep their old values, though the record still ends
// up marked as having differentials.
void ZComputeRayDifferentials(SZRTSurface& surface, const CZVector3& originX, const CZVector3& directionX,
                              const CZVector3& originY, const CZVector3& directionY, bool bTexCoords) {
  const CZVector3& P = surface.m_Position;
  const CZVector3& N = surface.m_ShadingNormal;
  surface.m_dPdx = PlaneOffset(P, N, originX, directionX);
  surface.m_dPdy = PlaneOffset(P, N, originY, directionY);
  if (bTexCoords) {
    // The two axes along which the plane is least foreshortened.
    float ax = std::fabs(N[0]), ay = std::fabs(N[1]), az = std::fabs(N[2]);
    int a = 0, b = 1;
    if (ax > ay && ax > az) {
      a = 1;
      b = 2;
    } else if (ay > az) {
      a = 0;
      b = 2;
    }
    // An offset is dPdu * du + dPdv * dv, three equations for two unknowns. Dropping the axis
    // where the normal is largest leaves a 2x2 system whose inverse yields du and dv; a normal of
    // (0.1, 0.9, 0.2) keeps x and z.
    CZMatrix2 m(surface.m_dPdu[a], surface.m_dPdv[a], surface.m_dPdu[b], surface.m_dPdv[b]);
    if (m.Invert()) {
      surface.m_fDuDx = m.m_f00 * surface.m_dPdx[a] + m.m_f01 * surface.m_dPdx[b];
      surface.m_fDvDx = m.m_f10 * surface.m_dPdx[a] + m.m_f11 * surface.m_dPdx[b];
      surface.m_fDuDy = m.m_f00 * surface.m_dPdy[a] + m.m_f01 * surface.m_dPdy[b];
      surface.m_fDvDy = m.m_f10 * surface.m_dPdy[a] + m.m_f11 * surface.m_dPdy[b];
    } else {
      // Degenerate texture coordinates cannot be inverted; the identity makes one pixel step span
      // a full unit of u or v.
      surface.m_fDuDx = 1.0f;
      surface.m_fDvDx = 0.0f;
      surface.m_fDuDy = 0.0f;
      surface.m_fDvDy = 1.0f;
    }
  }
  surface.m_bNoDifferentials = false;
}
