/*
 * Two exporters fill the same record, one from a light and one from a light-emitting shape, and
 * both end in PlaceDesc, which writes position and direction in global and camera space.
 * ZFillLightRecordFromDesc then turns a record into the graph port's form, working out the falloff
 * from the range and the cone angle from its cosine. Fields that do not apply to a source are left
 * untouched, so a record should start out fresh.
 */
#include "SZLightDesc.h"

#include <cmath>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// A zero vector stays zero instead of being divided by its length.
void Normalized(CZVector3& v) {
  if (v.LengthSquared() > 0.0f) v.Normalize();
}

// Position and direction fields for a state, in global and camera space.
void PlaceDesc(const CZFullKS* pState, const CZFullKS* pCameraState, bool bPositional, bool bDirected,
               const CZVector3& localAxis, SZLightDesc& out) {
  // Without a kinematic state the placement fields keep whatever the record held before.
  if (!pState) return;
  if (bPositional) {
    out.m_Position = pState->GetPosition();
    if (pCameraState) pCameraState->GlobalToLocalPoint(out.m_Position, out.m_CameraPosition);
  }
  if (bDirected) {
    pState->LocalToGlobalVector(localAxis, out.m_Direction);
    Normalized(out.m_Direction);
    if (pCameraState) {
      pCameraState->GlobalToLocalVector(out.m_Direction, out.m_CameraDirection);
      Normalized(out.m_CameraDirection);
    }
  }
}

const CZFullKS* CameraState(CZCamera* pCamera) {
  return pCamera ? ZKindCast<CZFullKS>(pCamera->GetKinematicState()) : nullptr;
}

}  // namespace

void ZExportLightDesc(CZLight* pLight, CZCamera* pCamera, float fDefaultSourceRadius, SZLightDesc& out) {
  if (!pLight) return;
  out.m_pLight = pLight;
  bool bSpot = pLight->IsKindOf(kZClassSpotLight);
  // A spot light is also a point light by class, as the range cast below relies on; testing for
  // spot first keeps the two flags apart.
  bool bPoint = !bSpot && pLight->IsKindOf(kZClassPointLight);
  bool bDirectional = pLight->IsKindOf(kZClassDirectionalLight);
  float rgba[4];
  pLight->GetEffectiveAmbient(rgba, false);
  for (int i = 0; i < 3; ++i) out.m_Ambient[i] = rgba[i];
  pLight->GetEffectiveDiffuse(rgba, false);
  for (int i = 0; i < 3; ++i) out.m_Diffuse[i] = rgba[i];
  pLight->GetEffectiveSpecular(rgba, false);
  for (int i = 0; i < 3; ++i) out.m_Specular[i] = rgba[i];
  float fRadius = pLight->GetSourceRadius();
  out.m_fSourceRadius = fRadius != 0.0f ? fRadius : fDefaultSourceRadius;
  out.m_bDirectional = bDirectional ? 1 : 0;
  out.m_bPositional = bPoint || bSpot ? 1 : 0;
  out.m_bSpot = bSpot ? 1 : 0;
  out.m_fRange = 1.0f;
  out.m_fCosHalfCone = 0.0f;
  out.m_fSpotExponent = 0.0f;
  if (bSpot) {
    const CZSpotLight* pSpot = static_cast<const CZSpotLight*>(pLight);
    // The cone angle is the full opening: pi/2 gives cos(pi/4), about 0.707, and pi gives 0.
    float c = std::cos(pSpot->GetConeAngle() * 0.5f);
    // A cone above pi would give a negative cosine; NaN falls to 0 too.
    out.m_fCosHalfCone = c > 0.0f ? c : 0.0f;
    // Scales the exponent to GL units: 0.5 becomes 64.
    out.m_fSpotExponent = pSpot->GetExponentValue() * 128.0f;
  }
  if (bPoint || bSpot) out.m_fRange = static_cast<const CZPointLight*>(pLight)->GetRadius();
  // Lights shine along their local -Z axis, whereas an emitting shape uses +Z.
  PlaceDesc(ZKindCast<CZFullKS>(pLight->GetKinematicState()), CameraState(pCamera), bPoint || bSpot,
            bDirectional || bSpot, CZVector3(0.0f, 0.0f, -1.0f), out);
}

void ZExportShapeLightDesc(CZShape* pShape, CZCamera* pCamera, float fSourceRadius, SZLightDesc& out) {
  if (!pShape) return;
  out.m_pLight = nullptr;
  CZMaterial* pMaterial = ZKindCast<CZMaterial>(pShape->GetMaterial());
  CZColor c(1.0f, 1.0f, 1.0f, 1.0f);
  float fIntensity = 1.0f;
  out.m_fRange = 0.0f;
  if (pMaterial) {
    pMaterial->GetEffectiveColor(true, 0.0f, c);
    fIntensity = pMaterial->GetEmissionIntensity();
    out.m_fRange = pMaterial->GetEmissionRange();
  }
  for (int i = 0; i < 3; ++i) out.m_Ambient[i] = out.m_Diffuse[i] = out.m_Specular[i] = c[i] * fIntensity;
  out.m_fSourceRadius = fSourceRadius;
  float f = 0.0f;
  if (CZGeometry* pGeometry = pShape->GetGeometry()) {
    // The access must stay open while the factor is computed, so both share this block.
    CZGeometryAccess access(pGeometry, kZAccessReadFaces | kZAccessReadFaceNormals | kZAccessReadPositions);
    f = pShape->GetSolidAngleFactor();
  }
  out.m_bDirectional = 0;
  // An exact comparison: any factor other than 4 pi, including the 0 of a shape without geometry,
  // makes the emitter a spot.
  out.m_bPositional = f == 4.0f * kPi ? 1 : 0;
  out.m_bSpot = out.m_bPositional ? 0 : 1;
  out.m_fCosHalfCone = 0.0f;
  out.m_fSpotExponent = f == kPi ? 1.0f / 128.0f : 0.0f;
  PlaceDesc(ZKindCast<CZFullKS>(pShape->GetKinematicState()), CameraState(pCamera), true, true,
            CZVector3(0.0f, 0.0f, 1.0f), out);
}

void ZFillLightRecordFromDesc(const SZLightDesc& desc, tagSZPortLight& out) {
  out.m_bDirectional = desc.m_bDirectional;
  out.m_bPoint = desc.m_bPositional;
  out.m_bSpot = desc.m_bSpot;
  // The diffuse colour serves all three terms, so a record exported from a light would lose its
  // own ambient and specular colours here.
  for (int i = 0; i < 3; ++i) out.m_Ambient[i] = out.m_Diffuse[i] = out.m_Specular[i] = desc.m_Diffuse[i];
  out.m_Ambient[3] = out.m_Diffuse[3] = out.m_Specular[3] = 1.0f;
  out.m_fConstantAttenuation = 1.0f;
  out.m_fLinearAttenuation = 0.0f;
  // For a range of 2, r3 is 6 and the quadratic term 9/36 = 0.25; at distance 6 the intensity is 1
  // / (1 + 0.25 * 36) = 0.1.
  float r3 = 3.0f * desc.m_fRange;
  // A range of 0 (or NaN) would divide by zero: no falloff then.
  out.m_fQuadraticAttenuation = r3 > 0.0f && std::isfinite(r3) ? 9.0f / (r3 * r3) : 0.0f;
  float c = desc.m_fCosHalfCone;
  // Keeps the cosine inside the domain of acos; NaN becomes 0, which gives a cone of pi.
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : (c == c ? c : 0.0f));
  out.m_fConeAngle = 2.0f * std::acos(c);
  out.m_fExponentValue = desc.m_fSpotExponent;
  out.m_Position = desc.m_Position;
  out.m_Direction = desc.m_Direction;
}
