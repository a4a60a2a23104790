/*
 * Turns a scene light, or a shape with an emitting material, into the numbers a ray tracer needs,
 * and answers its shading, shadow-ray and photon requests from them. Setup reads the source,
 * passing shapes on to SetupShape, and both use SetFalloff to fit the distance curve to the
 * light's range. SetPhotonShare has to come after Setup, which clears the photon count and power.
 * The shadow-ray builders produce rays that SampleIllumination later weighs by length, direction
 * and stored weight. The stamps recorded during Setup let the two change tests tell whether it
 * must run again.
 */
#include "CZRTLight.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "CZHaltonSampler.h"
#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZRTShape.h"
#include "CZShape.h"
#include "SZLightDesc.h"
#include "ZMeshQueries.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The shading normal of a sampled point, or its face's normal where the mesh
// has no vertex normals to interpolate.
CZVector3 ShadingNormal(const SZSurfacePoint& sp) {
  return sp.m_ShadingNormal.LengthSquared() > 0.0f ? sp.m_ShadingNormal : sp.m_GeometricNormal;
}

float Mean3(const float c[3]) {
  return (c[0] + c[1] + c[2]) / 3.0f;
}

bool Finite3(const float c[3]) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// A disc point of radius r for the pair (s, t), in the plane z = 0.
CZVector3 DiscPoint(float r, float s, float t) {
  // The square root spreads points evenly over the area: t = 0.25 gives half the radius, and that
  // inner disc holds a quarter of the whole.
  float q = r * std::sqrt(std::max(0.0f, t));
  return CZVector3(q * std::cos(2.0f * kPi * s), q * std::sin(2.0f * kPi * s), 0.0f);
}

// A unit vector that takes +Z to the unit vector n (a half turn about x for -Z).
CZVector3 TurnPlusZOnto(const CZVector3& n, const CZVector3& local) {
  // Close to -Z the divisor 1 + n.z below approaches zero, so this case has to be taken first.
  if (n[2] <= -1.0f + 1e-7f) return CZVector3(local[0], -local[1], -local[2]);
  // The rotation about z x n taking +Z to n (Rodrigues with k = 1 / (1 + n.z)).
  float k = 1.0f / (1.0f + n[2]);
  // For n = (1, 0, 0), k is 1 and the local vector (0, 0, 1) comes out as (1, 0, 0). Being a pure
  // rotation, it keeps lengths, so a turned disc keeps its radius.
  float x = local[0], y = local[1], z = local[2];
  return CZVector3((1.0f - k * n[0] * n[0]) * x - k * n[0] * n[1] * y + n[0] * z,
                   -k * n[0] * n[1] * x + (1.0f - k * n[1] * n[1]) * y + n[1] * z,
                   -n[0] * x - n[1] * y + n[2] * z);
}

}  // namespace

// The seed depends on nothing but the four arguments, so the same pass, x, y and light repeat the
// same random sequence whatever the order of the calls.
void ZRTSeedAreaSampler(CZRandom& rng, int32_t nPass, int32_t x, int32_t y, int32_t nLight) {
  // Three well-mixed words of the four numbers.
  auto mix = [](uint32_t h) {
    // Each of these steps can be undone in 32-bit arithmetic, so two different inputs never mix to
    // the same word.
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
  };
  uint32_t a = mix(static_cast<uint32_t>(nPass) * 0x9E3779B9u ^ static_cast<uint32_t>(nLight));
  // Each word takes in the one before, so a change of pass or light reaches all three and a change
  // of x reaches two.
  uint32_t b = mix(static_cast<uint32_t>(x) * 0x85EBCA6Bu ^ a);
  uint32_t c = mix(static_cast<uint32_t>(y) * 0xC2B2AE35u ^ b);
  rng.Seed(a, b, c);
}

// EmitPhoton builds its directions around -Z and uses this to bring them onto the surface normal.
CZVector3 ZRTTurnMinusZOnto(const CZVector3& n, const CZVector3& local) {
  // -Z onto n is +Z onto -n; +Z onto -Z is a half turn about x, -Z onto -Z none.
  if (n[2] >= 1.0f - 1e-7f) return CZVector3(local[0], -local[1], -local[2]);
  if (n[2] <= -1.0f + 1e-7f) return local;
  return TurnPlusZOnto(-n, local);
}

// The flag decides for the object's whole life whether the source is cast to a shape or to a
// light, and nothing checks it against the entity passed in.
CZRTLight::CZRTLight(CZEntity* pSource, bool bFromShape)
    : m_bDirectional(false),
      m_bPositional(false),
      m_bSpot(false),
      m_fCosOuter(0.0f),
      m_fExponent(0.0f),
      m_fRadius(0.0f),
      m_fRange(1.0f),
      m_cColour{0.0f, 0.0f, 0.0f},
      m_bPlanar(false),
      m_nSourceStamp(0),
      m_nStateCount(0),
      m_fConeAngle(-1.0f),
      m_fRadiusSeen(-1.0f),
      m_bCastShadows(false),
      m_nGeometryCount(0),
      m_fRefDistance(1.0f),
      m_fRefDistanceSq(1.0f),
      m_fInvRefDistance(1.0f),
      m_fInvRefDistanceSq(1.0f),
      m_fSceneSpan(1.0f),
      m_fCosInner(1.0f),
      m_fArea(0.0f),
      m_fFalloff(0.0f),
      m_fMeanPower(0.0f),
      m_cIntensity{0.0f, 0.0f, 0.0f},
      m_cPower{0.0f, 0.0f, 0.0f},
      m_cPhotonPower{0.0f, 0.0f, 0.0f},
      m_nPhotons(0),
      m_nEmitted(0),
      m_bFromShape(bFromShape) {
  m_Source.InitForEntity(pSource);
  // The seed is fixed, so this generator starts with the same sequence in every light.
  m_Random.Seed(2105472u, 33565824u, 1208516706u);
}

CZRTLight::~CZRTLight() {
  m_Source.Unlink();
}

CZShape* CZRTLight::GetSourceShape() const {
  return m_bFromShape ? static_cast<CZShape*>(m_Source.m_pEntity) : nullptr;
}

// Scales the disc falloff so that its value at the range R, times a, is one half. With fRadiusSq =
// 3, R = 1 and a = 1, x is 1 - 1/2 = 0.5 and m_fFalloff becomes 1, so Falloff(1) gives 0.5.
// Setting m_fArea to zero switches Falloff to the point-light formula.
void CZRTLight::SetFalloff(float fRadiusSq, float a, float fSpan) {
  float R = m_fRange;
  float x = (1.0f - R / std::sqrt(R * R + fRadiusSq)) * a;
  // A zero radius, or one too small beside R to register in a float, ends here and avoids the
  // division by zero below.
  if (!(x != 0.0f) || !std::isfinite(x)) {
    m_fArea = 0.0f;
    return;
  }
  m_fFalloff = 0.5f / x;
  float fFar = 2.0f * fSpan;
  // For a small source seen from far away the difference from 1 rounds to zero, which would leave
  // distant surfaces black; the point formula has no such cancellation.
  if (m_fFalloff * (1.0f - fFar / std::sqrt(fFar * fFar + fRadiusSq)) == 0.0f) m_fArea = 0.0f;
}

// One infinite or NaN channel would spread through every sum it enters, so it blacks out all three
// arrays. The mean power has to be taken after this call.
void CZRTLight::DropNonFinitePower() {
  if (Finite3(m_cColour) && Finite3(m_cIntensity) && Finite3(m_cPower)) return;
  for (int k = 0; k < 3; ++k) m_cColour[k] = m_cIntensity[k] = m_cPower[k] = 0.0f;
}

// The reference distances are stored first because the falloff depends on them. Intensity, power
// and photon values are cleared before the source is looked up, so a missing source leaves them at
// zero.
void CZRTLight::Setup(CZCamera* pCamera, float D, float fSpan, float fDefaultRadius) {
  m_fRefDistance = D;
  m_fRefDistanceSq = D * D;
  m_fInvRefDistance = D != 0.0f ? 1.0f / D : 0.0f;
  m_fInvRefDistanceSq = m_fInvRefDistance * m_fInvRefDistance;
  m_fSceneSpan = fSpan;
  m_fArea = m_fFalloff = m_fMeanPower = 0.0f;
  for (int k = 0; k < 3; ++k) m_cIntensity[k] = m_cPower[k] = m_cPhotonPower[k] = 0.0f;
  m_nPhotons = 0;
  if (m_bFromShape) {
    SetupShape(pCamera, D, fSpan, fDefaultRadius);
    return;
  }
  CZLight* pLight = static_cast<CZLight*>(m_Source.m_pEntity);
  if (!pLight) return;
  SZLightDesc desc;
  ZExportLightDesc(pLight, pCamera, fDefaultRadius, desc);
  m_bDirectional = desc.m_bDirectional != 0;
  m_bSpot = desc.m_bSpot != 0;
  m_bPositional = !m_bDirectional;
  m_vPosition = desc.m_Position;
  m_vDirection = desc.m_Direction;
  for (int k = 0; k < 3; ++k) m_cColour[k] = desc.m_Diffuse[k];
  m_fCosOuter = m_bSpot ? desc.m_fCosHalfCone : 0.0f;
  m_fExponent = desc.m_fSpotExponent;
  m_fRadius = desc.m_fSourceRadius;
  m_fRange = m_bDirectional ? 1.0f : desc.m_fRange;
  float r = m_fRadius, R = m_fRange;
  // Ties brightness to the range: R = 10 and D = 5 give a = 100 / 50 = 2. The point falloff at
  // distance 10 is 25 / 100, so 40 * 2 * 0.25 leaves 20 times the colour there, and the disc
  // falloff reaches the same value at R.
  float a = m_bDirectional ? 1.0f : (m_fRefDistanceSq > 0.0f ? R * R / (2.0f * m_fRefDistanceSq) : 0.0f);
  m_fArea = kPi * r * r;
  SetFalloff(r * r, a, fSpan);
  for (int k = 0; k < 3; ++k) m_cIntensity[k] = 40.0f * a * m_cColour[k];
  if (m_bSpot) {
    // The cast relies on the descriptor reporting a spot only for a CZSpotLight. Its inner angle
    // is the full opening, hence the halving.
    CZSpotLight* pSpot = static_cast<CZSpotLight*>(pLight);
    m_fCosInner = std::cos(pSpot->GetInnerAngle() / 2.0f);
    // Power is intensity times the solid angle lit: a cone with m_fCosOuter = 0.5 covers 2 * pi *
    // 0.5 = pi, and the positional case below covers the full sphere of 4 * pi.
    for (int k = 0; k < 3; ++k) m_cPower[k] = 2.0f * kPi * (1.0f - m_fCosOuter) * m_cIntensity[k];
  } else if (m_bPositional) {
    for (int k = 0; k < 3; ++k) m_cPower[k] = 4.0f * kPi * m_cIntensity[k];
  } else {
    for (int k = 0; k < 3; ++k) m_cPower[k] = m_cIntensity[k];
  }
  // Directional light brings no photons.
  DropNonFinitePower();
  m_fMeanPower = m_bDirectional ? 0.0f : Mean3(m_cPower);
  m_nSourceStamp = pLight->GetChangeCounter();
  CZKinematicStateBase* pState = pLight->GetKinematicState();
  m_nStateCount = pState ? pState->GetChangeCounter() : 0;
  // The -1 for lights without a cone must match the value IsSourceReshaped uses, or each test
  // would report a change.
  m_fConeAngle = m_bSpot ? static_cast<CZSpotLight*>(pLight)->GetConeAngle() : -1.0f;
  m_fRadiusSeen = m_fRadius;
  m_bCastShadows = pLight->HasFlag(kZObjFlagCastShadows);
}

// Compares for inequality rather than order, so a counter that wraps round is still noticed. A
// missing source or material counts as unchanged.
bool CZRTLight::IsSourceChanged() const {
  if (m_bFromShape) {
    CZShape* pShape = GetSourceShape();
    CZMaterial* pMaterial = pShape ? pShape->GetShapeMaterial() : nullptr;
    return pMaterial && pMaterial->GetChangeStamp() != m_nSourceStamp;
  }
  CZLight* pLight = static_cast<CZLight*>(m_Source.m_pEntity);
  return pLight && pLight->GetChangeCounter() != m_nSourceStamp;
}

// Covers what alters the light's extent or its shadows. For a light the descriptor is exported
// again, because its source radius is worked out from the camera and the default radius passed in.
bool CZRTLight::IsSourceReshaped(CZCamera* pCamera, float fDefaultRadius) const {
  if (m_bFromShape) {
    CZShape* pShape = GetSourceShape();
    CZGeometry* pGeometry = pShape ? pShape->GetGeometry() : nullptr;
    if (!pGeometry) return false;
    return pGeometry->GetVertexStamp() + pGeometry->GetTopologyStamp() != m_nGeometryCount ||
           pShape->HasFlag(kZObjFlagCastShadows) != m_bCastShadows;
  }
  CZLight* pLight = static_cast<CZLight*>(m_Source.m_pEntity);
  if (!pLight) return false;
  SZLightDesc desc;
  ZExportLightDesc(pLight, pCamera, fDefaultRadius, desc);
  float fCone = desc.m_bSpot ? static_cast<CZSpotLight*>(pLight)->GetConeAngle() : -1.0f;
  return fCone != m_fConeAngle || desc.m_fSourceRadius != m_fRadiusSeen ||
         pLight->HasFlag(kZObjFlagCastShadows) != m_bCastShadows;
}

void CZRTLight::SetupShape(CZCamera* pCamera, float D, float fSpan, float fDefaultRadius) {
  CZShape* pShape = GetSourceShape();
  CZMaterial* pMaterial = pShape ? pShape->GetShapeMaterial() : nullptr;
  CZGeometry* pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  // Leaving here keeps the zero intensity and power that Setup has just written.
  if (!pMaterial || !pGeometry) return;
  SZLightDesc desc;
  ZExportShapeLightDesc(pShape, pCamera, fDefaultRadius, desc);
  m_bDirectional = m_bSpot = false;
  m_bPositional = true;
  CZVector3 centre, facing;
  // The emission centre and facing of the surface; the colour as the viewer lights with it.
  m_bPlanar = pShape->GetEmitterFrame(centre, facing);
  m_vPosition = centre;
  m_vDirection = facing;
  for (int k = 0; k < 3; ++k) m_cColour[k] = desc.m_Diffuse[k];
  float b = pShape->GetSolidAngleFactor();
  // The solid-angle factor picks the area seen from a distance: the weighted area along the facing
  // for pi, half the surface for 2 * pi, a quarter otherwise. A sphere of radius r shows why a
  // quarter fits: 4 * pi * r^2 / 4 is the area of its round outline.
  float fArea;
  if (std::fabs(b - kPi) < 1e-3f)
    fArea = pShape->GetWeightedArea(m_vDirection);
  else if (std::fabs(b - 2.0f * kPi) < 1e-3f)
    fArea = pShape->GetSurfaceArea() * 0.5f;
  else
    fArea = pShape->GetSurfaceArea() * 0.25f;
  m_fRange = pMaterial->GetEmissionRange();
  m_fRadius = 0.0f;
  float R = m_fRange;
  float a = D != 0.0f ? R * R / (2.0f * D * D) : 0.0f;
  m_fArea = std::isfinite(fArea) ? std::max(0.0f, fArea) : 0.0f;
  // Dividing by pi gives the squared radius of a disc with the same area, the form in which
  // Falloff uses it too.
  SetFalloff(m_fArea / kPi, a, fSpan);
  for (int k = 0; k < 3; ++k) {
    m_cIntensity[k] = 40.0f * a * m_cColour[k];
    m_cPower[k] = b * m_cIntensity[k];
  }
  DropNonFinitePower();
  m_fMeanPower = Mean3(m_cPower);
  m_nSourceStamp = pMaterial->GetChangeStamp();
  m_nGeometryCount = pGeometry->GetVertexStamp() + pGeometry->GetTopologyStamp();
  CZKinematicStateBase* pState = pShape->GetKinematicState();
  m_nStateCount = pState ? pState->GetChangeCounter() : 0;
  m_fConeAngle = m_fRadiusSeen = -1.0f;
  m_bCastShadows = pShape->HasFlag(kZObjFlagCastShadows);
}

// Shares photons by mean power: of 1000 photons, a light with mean power 3 out of a total of 12
// gets 250, each carrying 1/250 of its power.
void CZRTLight::SetPhotonShare(float fTotalMeanPower, int32_t nPhotonCount) {
  m_nPhotons = 0;
  for (float& f : m_cPhotonPower) f = 0.0f;
  // All-directional light has no mean power to share out.
  if (!(fTotalMeanPower > 0.0f) || !std::isfinite(fTotalMeanPower) || nPhotonCount <= 0) return;
  double dPhotons = static_cast<double>(nPhotonCount) * m_fMeanPower / fTotalMeanPower;
  // A share below one photon, or a NaN, emits nothing.
  if (!(dPhotons >= 1.0)) return;
  // Converting a double beyond the int32_t range is undefined, so the limit is applied before the
  // cast. The fraction is cut off, but the power is divided by the final count, so rounding loses
  // none of it.
  m_nPhotons = dPhotons >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                               : static_cast<int32_t>(dPhotons);
  for (int k = 0; k < 3; ++k) m_cPhotonPower[k] = m_cPower[k] / static_cast<float>(m_nPhotons);
}

// With an area the value levels off at m_fFalloff as d goes to zero instead of growing without
// bound. The point formula gives 1 at the reference distance and a quarter at twice that, with
// zero distance answered by 0.
float CZRTLight::Falloff(float d) const {
  if (m_fArea != 0.0f) return (1.0f - d / std::sqrt(m_fArea / kPi + d * d)) * m_fFalloff;
  return d != 0.0f ? m_fRefDistanceSq / (d * d) : 0.0f;
}

// Takes the cosine of the angle from the spot's axis. With outer 0.5, inner 0.9 and exponent 2, c
// = 0.7 gives (0.2 / 0.4)^2 = 0.25.
float CZRTLight::SpotFactor(float c) const {
  if (!m_bSpot) return 1.0f;
  if (!(c >= m_fCosOuter)) return 0.0f;
  // An inner cosine not above the outer one means a hard edge, and returning here also avoids
  // dividing by zero.
  if (c >= m_fCosInner || m_fCosInner <= m_fCosOuter) return 1.0f;
  return std::pow((c - m_fCosOuter) / (m_fCosInner - m_fCosOuter), m_fExponent);
}

// Gives the light arriving at P with no shadow test, treating the source as a single point. False
// means that nothing arrives or that P coincides with the source; toLight is a unit vector for
// lights that have a position.
bool CZRTLight::Illuminate(const CZVector3& P, float out[3], CZVector3& toLight) const {
  if (m_bDirectional) {
    toLight = -m_vDirection;
    for (int k = 0; k < 3; ++k) out[k] = m_cColour[k];
    return true;
  }
  if (m_bFromShape) {
    CZVector3 v = m_vPosition - P;
    float fLength = v.Length();
    if (!(fLength > 0.0f)) return false;
    toLight = v / fLength;
    // The emitter's cosine is cut at zero, so a point behind its facing gets black but still a
    // true result.
    float e = std::max(0.0f, -toLight.Dot(m_vDirection)) * Falloff(fLength);
    for (int k = 0; k < 3; ++k) out[k] = e * m_cIntensity[k];
    return true;
  }
  CZVector3 v = m_vPosition - P;
  float fLengthSq = v.LengthSquared();
  if (!(fLengthSq > 0.0f)) return false;
  float fLength = std::sqrt(fLengthSq);
  toLight = v / fLength;
  float e = Falloff(fLength);
  if (m_bSpot) {
    // The sign is turned because toLight runs towards the light while m_vDirection runs away from
    // it.
    float f = SpotFactor(-toLight.Dot(m_vDirection));
    if (f <= 0.0f) return false;
    e *= f;
  }
  for (int k = 0; k < 3; ++k) out[k] = e * m_cIntensity[k];
  return true;
}

bool CZRTLight::SampleIllumination(const SZRTLightRay& sample, float out[3]) const {
  // The ray's far end stands in for the distance to the light, so d is shorter than the true
  // distance by the gap used when the ray was built.
  float d = sample.m_Ray.m_fTMax;
  if (m_bFromShape) {
    float e = Falloff(d) * sample.m_fWeight;
    for (int k = 0; k < 3; ++k) out[k] = e * m_cIntensity[k];
    return true;
  }
  if (m_bDirectional) {
    for (int k = 0; k < 3; ++k) out[k] = m_cColour[k];
    return true;
  }
  if (d == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    return true;
  }
  float e = Falloff(d);
  if (m_bSpot) {
    // No sign change here, unlike in Illuminate: these rays already run from the light to the
    // surface.
    float f = SpotFactor(sample.m_Ray.m_Direction.Dot(m_vDirection));
    if (f <= 0.0f) return false;
    e *= f;
  }
  for (int k = 0; k < 3; ++k) out[k] = e * m_cIntensity[k];
  return true;
}

namespace {

void SetShadowRay(SZRay& ray, const CZVector3& origin, const CZVector3& direction, float fNear, float fFar) {
  ray = SZRay();
  ray.m_Origin = origin;
  ray.SetDirection(direction, true);
  ray.m_fTMin = fNear;
  ray.m_fTMax = fFar;
  ray.m_fNearest = fFar;
  ray.m_nLeaveObject = ray.m_nLeaveFace = -1;
  ray.m_nCullMode = kZCullNone;
}

}  // namespace

// Builds a ray from the light to the surface that stops fGap short, so the surface itself does not
// count as a blocker. False means the light cannot reach the point and no ray needs tracing.
bool CZRTLight::MakeShadowRay(const SZRTSurface& surface, float fGap, bool bSingleSided,
                              SZRTLightRay& out) const {
  const CZVector3& P = surface.m_Position;
  const CZVector3& N = surface.m_GeometricNormal;
  out.m_fWeight = 1.0f;
  if (m_bDirectional) {
    // A light direction that agrees with the normal arrives from behind, which a single-sided
    // surface does not show.
    if (bSingleSided && m_vDirection.Dot(N) >= 0.0f) return false;
    // Directional light has no position, so the ray starts one scene span upstream of the point.
    SetShadowRay(out.m_Ray, P - m_vDirection * m_fSceneSpan, m_vDirection, 0.0f, m_fSceneSpan - fGap);
    return true;
  }
  CZVector3 v = P - m_vPosition;
  float fLength = v.Length();
  if (!(fLength > 0.0f)) return false;
  CZVector3 unit = v / fLength;
  if (bSingleSided && v.Dot(N) >= 0.0f) return false;
  if (!m_bFromShape) {
    if (m_bSpot && SpotFactor(unit.Dot(m_vDirection)) <= 0.0f) return false;
    SetShadowRay(out.m_Ray, m_vPosition, unit, 0.0f, fLength - fGap);
    return true;
  }
  if (m_bPlanar) {
    if (v.Dot(m_vDirection) <= 0.0f) return false;
  } else if (CZShape* pShape = GetSourceShape()) {
    // From P toward the centre against the emitter's own mesh: the light
    // leaves through a surface facing P, else the shape hides its centre.
    CZGeometry* pGeometry = pShape->GetGeometry();
    if (pGeometry && pGeometry->IsKindOf(kZClassMeshSurface)) {
      CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(pGeometry);
      SZRay toward;
      SetShadowRay(toward, P, -unit, 0.0f, m_fSceneSpan);
      toward.m_nCullMode = kZCullFront;
      // Without a kinematic state the world-space ray is used unchanged; otherwise it is moved
      // into the mesh's own space before the faces are tested.
      SZRay local = toward;
      CZKinematicStateBase* pState = pShape->GetKinematicState();
      if (pState) pState->GlobalToLocalRay(toward, local);
      SZRayHit hit = {};
      if (pMesh->IntersectAllFaces(local, true, &hit)) {
        SZSurfacePoint point;
        pMesh->ComputeHitPoint(hit, local, false, pState, point);
        CZVector3 toP = P - point.m_Position;
        if (ShadingNormal(point).Dot(toP) <= 0.0f || point.m_GeometricNormal.Dot(toP) <= 0.0f) return false;
      }
    }
  }
  // SampleIllumination multiplies by this cosine between the emitter's facing and the ray.
  out.m_fWeight = unit.Dot(m_vDirection);
  SetShadowRay(out.m_Ray, m_vPosition, unit, fGap, fLength - fGap);
  return true;
}

// Reads two floats per sample and needs room in pOut for nSamples rays. Rejected samples leave no
// gap, so the returned count can be lower than nSamples, down to zero.
int32_t CZRTLight::SampleArea(const SZRTSurface& surface, float fGap, bool bSingleSided,
                              const float* pSamples, int32_t nSamples, CZRandom& rng,
                              SZRTLightRay* pOut) const {
  const CZVector3& P = surface.m_Position;
  const CZVector3& N = surface.m_GeometricNormal;
  int32_t nOut = 0;
  CZKinematicStateBase* pState = nullptr;
  if (CZEntity* pSource = GetSource()) {
    if (!m_bFromShape) pState = static_cast<CZLight*>(pSource)->GetKinematicState();
  }
  for (int32_t i = 0; i < nSamples; ++i) {
    float s = pSamples[2 * i], t = pSamples[2 * i + 1];
    CZVector3 point;
    float fWeight = 1.0f;
    if (m_bFromShape) {
      CZShape* pShape = GetSourceShape();
      if (!pShape) return nOut;
      // A surface point takes three numbers and the sample pair holds two, so the third is drawn
      // from rng and scaled by 2^-32 into the unit interval.
      float fFraction = static_cast<float>(rng.Next() * (1.0 / 4294967296.0));
      SZSurfacePoint sp;
      if (!pShape->SamplePointOnSurface(fFraction, t, s, sp)) continue;
      CZVector3 v = P - sp.m_Position;
      float fLength = v.Length();
      if (!(fLength > 0.0f)) continue;
      CZVector3 unit = v / fLength;
      CZVector3 normal = ShadingNormal(sp);
      // The interpolated normal can face P while the actual face looks away, so both must agree.
      if (normal.Dot(unit) <= 0.0f || sp.m_GeometricNormal.Dot(unit) <= 0.0f) continue;
      if (bSingleSided && v.Dot(N) >= 0.0f) continue;
      fWeight = unit.Dot(normal);
      point = sp.m_Position;
    } else {
      CZVector3 disc = DiscPoint(m_fRadius, s, t);
      if (m_bSpot) {
        point = disc;
        if (pState)
          pState->LocalToGlobalPointInPlace(point);
        else
          point += m_vPosition;
      } else if (m_bPositional) {
        // The disc is turned to face P, so a positional light shows its full radius from every
        // side.
        CZVector3 axis = P - m_vPosition;
        float fAxis = axis.Length();
        CZVector3 n = fAxis > 0.0f ? axis / fAxis : CZVector3(0.0f, 0.0f, 1.0f);
        point = TurnPlusZOnto(n, disc) + m_vPosition;
      } else {
        point = disc;
        if (pState) pState->LocalToGlobalVectorInPlace(point);
        // The disc is set one scene span upstream of P, which gives parallel light a small spread
        // of directions.
        point += P - m_vDirection * m_fSceneSpan;
      }
    }
    CZVector3 v = P - point;
    float fLength = v.Length();
    if (!(fLength > 0.0f)) continue;
    CZVector3 unit = v / fLength;
    // Shape samples have already passed their facing tests above, so only lights are tested here.
    if (!m_bFromShape) {
      if (bSingleSided && v.Dot(N) >= 0.0f) continue;
      if (m_bSpot && SpotFactor(unit.Dot(m_vDirection)) <= 0.0f) continue;
    }
    SZRTLightRay& ray = pOut[nOut++];
    SetShadowRay(ray.m_Ray, point, unit, 0.0f, fLength - fGap);
    ray.m_fWeight = fWeight;
  }
  return nOut;
}

// Writes a ray even when no light can leave: a directional light or a failed surface sample keeps
// fScale at 0 and so gives a photon without power.
void CZRTLight::EmitPhoton(CZHaltonSampler& sampler, float fEpsilon, SZRay& ray, float power[3]) {
  CZVector3 origin = m_vPosition, direction(0.0f, 0.0f, 1.0f);
  float fScale = 0.0f;
  if (m_bFromShape) {
    float f, u, v;
    sampler.Next3D(f, u, v);
    SZSurfacePoint sp;
    CZShape* pShape = GetSourceShape();
    if (pShape && pShape->SamplePointOnSurface(f, u, v, sp)) {
      float s, t;
      sampler.NextPrimePair(s, t);
      // Favours directions near the normal in proportion to their cosine: s = 0.25 gives a cosine
      // of 0.5 and a sideways part of about 0.866.
      float q = std::sqrt(std::max(0.0f, 1.0f - s));
      CZVector3 local(q * std::cos(2.0f * kPi * t), q * std::sin(2.0f * kPi * t), -std::sqrt(s));
      direction = ZRTTurnMinusZOnto(ShadingNormal(sp), local);
      origin = sp.m_Position;
      // A hemisphere around the interpolated normal can dip below the real face; such photons get
      // no power.
      fScale = direction.Dot(sp.m_GeometricNormal) > 0.0f ? 1.0f : 0.0f;
    }
  } else if (m_bSpot) {
    float s, t;
    sampler.Next2D(s, t);
    // Taking z evenly between 1 and the outer cosine covers the cone evenly by solid angle:
    // m_fCosOuter = 0.5 and s = 0.5 give z = 0.75.
    float z = (m_fCosOuter - 1.0f) * s + 1.0f;
    float q = std::sqrt(std::max(0.0f, 1.0f - z * z));
    direction = CZVector3(q * std::cos(2.0f * kPi * t), q * std::sin(2.0f * kPi * t), -z);
    CZLight* pLight = static_cast<CZLight*>(GetSource());
    if (CZKinematicStateBase* pState = pLight ? pLight->GetKinematicState() : nullptr)
      pState->LocalToGlobalVectorInPlace(direction);
    // Restores unit length in case the light's transform contains a scale.
    direction.Normalize();
    fScale = SpotFactor(z);
  } else if (m_bPositional) {
    float s, t;
    sampler.Next2D(s, t);
    // An even z from 1 down to -1 covers the whole sphere evenly, without crowding at the poles.
    float z = 1.0f - 2.0f * s;
    float q = std::sqrt(std::max(0.0f, 1.0f - z * z));
    direction = CZVector3(q * std::cos(2.0f * kPi * t), q * std::sin(2.0f * kPi * t), z);
    fScale = 1.0f;
  }
  for (int k = 0; k < 3; ++k) power[k] = m_cPhotonPower[k] * fScale;
  ray = SZRay();
  ray.m_Origin = origin;
  ray.SetDirection(direction, true);
  // Starting fEpsilon along the ray keeps the photon from hitting the surface it leaves.
  ray.m_fTMin = fEpsilon;
  ray.m_fTMax = FLT_MAX;
  ray.m_fNearest = FLT_MAX;
  ray.m_nLeaveObject = ray.m_nLeaveFace = -1;
  ray.m_nCullMode = kZCullFront;
  // Counts photons without power as well.
  ++m_nEmitted;
}
