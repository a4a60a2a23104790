/*
 * Turns a scene material's parameters into the weights of a reflectance model, then evaluates or
 * samples that model for shading and photon tracing. Prepare fills the colour and weight fields
 * from the linked scene material; SurfaceColour and the free reflectance functions only read them,
 * so Prepare has to run first and again after the material changes. The texture is chosen
 * separately by BindTexture, and the binding owns one reference until SetTexture or ReleaseLinks
 * gives it up. Random numbers and the surface colour come in as arguments, so the sampling
 * functions keep no state between calls.
 */
#include "CZRTMaterial.h"

#include <algorithm>
#include <cmath>

#include "CZColor.h"
#include "CZImageMap.h"
#include "CZMaterial.h"
#include "CZOri.h"
#include "CZRTTexture.h"
#include "CZRayTracer.h"
#include "SZTextureLayer.h"

namespace {

constexpr float kZPi = 3.14159265358979f;

// The comparisons are ordered so that a NaN fails the first one and comes out as 0.
float Clamp01(float f) {
  return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}
float Pow5(float f) {
  const float f2 = f * f;
  return f2 * f2 * f;
}

}  // namespace

CZRTMaterial::CZRTMaterial(CZMaterial* pMaterial)
    : m_pTexture(nullptr),
      m_bRebind(true),
      m_nScheme(0),
      m_cDiffuse{0, 0, 0},
      m_cSpecular{0, 0, 0},
      m_cEmission{0, 0, 0},
      m_bSpecularColour(false),
      m_bInvisible(false),
      m_bTransparent(false),
      m_bEmitting(false),
      m_fSpecularWeight(1.0f),
      m_fTransmissionColour(0.0f),
      m_fTransparency(0.0f),
      m_fTransmission(0.0f),
      m_nReflective(0),
      m_fRoughness(0.0f),
      m_fDirectAdd(0.0f),
      m_fIndirectScale(1.0f),
      m_fDirectScale(1.0f),
      m_fMirror(0.0f),
      m_fDiffuse(0.0f),
      m_fDiffuseProbability(0.0f),
      m_fIndirectAlbedo(0.0f) {
  m_Material.InitForEntity(pMaterial);
}

CZMaterial* CZRTMaterial::GetSceneMaterial() const {
  return static_cast<CZMaterial*>(m_Material.m_pEntity);
}

// Runs the same release as OnFinalRelease; a second pass cannot release the texture twice, because
// the first leaves m_pTexture null and SetTexture then returns at once.
CZRTMaterial::~CZRTMaterial() {
  ReleaseLinks();
}

// The new texture gains its reference before the old one loses its own, and the member is already
// switched when Release runs. Setting the bound texture again changes no count.
void CZRTMaterial::SetTexture(CZRTTexture* pTexture) {
  if (pTexture == m_pTexture) return;
  if (pTexture) pTexture->AddRef();
  CZRTTexture* pOld = m_pTexture;
  m_pTexture = pTexture;
  if (pOld) pOld->Release();
}

void CZRTMaterial::ReleaseLinks() {
  SetTexture(nullptr);
  m_Material.Unlink();
}

bool CZRTMaterial::CanUseImage() const {
  CZMaterial* pMaterial = GetSceneMaterial();
  if (!pMaterial) return false;
  CZImageMap* pMap = pMaterial->GetTextureMap();
  const SZTextureLayer& layer = pMaterial->GetTextureLayer();
  if (!pMap || !layer.m_bEnabled) return false;
  // In colour mode 2 a sphere-mapped image is refused, so BindTexture then looks for a texture
  // made for the material itself.
  if (pMaterial->GetRTColorMode() == 2 && layer.m_nMappingMode == kZTexMappingSphere) return false;
  return pMap->IsKindOf(kZClassImage);
}

CZImageMap* CZRTMaterial::GetUsableImage() const {
  if (!CanUseImage()) return nullptr;
  CZImageMap* pMap = GetSceneMaterial()->GetTextureMap();
  return pMap->GetLoadState() != 0 ? pMap : nullptr;
}

// A bound texture stays only if its source still exists and matches what is wanted now: the usable
// image if there is one, else the material. An image that becomes usable later therefore displaces
// a texture bound for the material.
void CZRTMaterial::BindTexture(CZRayTracer& rayTracer, bool bNoCreate) {
  CZMaterial* pMaterial = GetSceneMaterial();
  CZImageMap* pImage = GetUsableImage();
  bool bKept = false;
  if (m_pTexture && m_pTexture->HasSource()) {
    bKept = pImage ? m_pTexture->IsForImage(pImage) : m_pTexture->IsForMaterial(pMaterial);
  }
  if (!bKept) {
    SetTexture(nullptr);
    if (!bNoCreate && pMaterial) {
      CZRTTexture* pTexture = rayTracer.GetTexture(pMaterial, pImage != nullptr, pImage);
      SetTexture(pTexture);
      if (pTexture) pTexture->Release();  // the caller's reference, now held by the binding
    }
  }
  // Cleared on every path, even when bNoCreate has left the material without a texture.
  m_bRebind = false;
}

void CZRTMaterial::Prepare(float fReferenceDistance) {
  CZMaterial* pMaterial = GetSceneMaterial();
  // With the scene material gone, the values of the last Prepare stay in force.
  if (!pMaterial) return;
  CZMaterial& M = *pMaterial;
  m_nScheme = M.GetParamLong(kZParamMatRTColorMode, 0);
  m_bSpecularColour = M.GetParamBool(kZParamMatTranslucent);
  CZColor diffuse, specular;
  M.GetParamColor(kZParamMatColor, 0, diffuse);
  M.GetParamColor(kZParamMatRTColor, 0, specular);
  for (int k = 0; k < 3; ++k) {
    if (m_nScheme == 2) {
      m_cDiffuse[k] = diffuse[k];
      m_cSpecular[k] = specular[k];
    } else {
      // Outside scheme 2 the colours are decoded with a 2.2 gamma, so 0.5 becomes about 0.218.
      // Negative components are cut to 0 first, since pow of a negative base with this exponent is
      // NaN.
      m_cDiffuse[k] = std::pow(std::max(0.0f, diffuse[k]), 2.2f);
      m_cSpecular[k] = std::pow(std::max(0.0f, specular[k]), 2.2f);
    }
  }
  const float fIntensity = M.GetParamFloat(kZParamMatEmissionIntensity, 0);
  float fEmission;
  if (fIntensity > 0.0f && M.GetParamBool(kZParamMatEmitsLight)) {
    const float fRange = M.GetParamFloat(kZParamMatEmissionRange, 0);
    const float D = fReferenceDistance;
    // Emission grows with the square of range over reference distance: a range equal to D at
    // intensity 1 gives 0.5 * 40 = 20, twice that range gives 80. A zero distance gives no
    // emission instead of a division by zero, yet the material still counts as emitting.
    fEmission = D != 0.0f ? fRange * fRange * 0.5f / (D * D) * fIntensity * 40.0f : 0.0f;
    m_bEmitting = true;
  } else {
    fEmission = 40.0f * M.GetParamFloat(kZParamMatGlow, 0);
    m_bEmitting = false;
  }
  for (float& f : m_cEmission) f = fEmission;

  const float r = M.GetParamFloat(kZParamMatRoughness, 0);
  m_fRoughness = r;
  const float g = m_bSpecularColour ? M.GetParamFloat(kZParamMatTranslucencyWeight, 0) : 1.0f;
  m_fSpecularWeight = g;
  m_nReflective = M.GetParamLong(kZParamMatReflectionLevel, 0);
  // This equals (1 - 2r) squared: 1 at r = 0, 0 at r = 0.5 and 1 again at r = 1. Below 0.5 it is
  // the mirror share, from 0.5 up the flat diffuse share, and both vanish at 0.5, so the change of
  // branch makes no jump. For r = 0.25 the mirror gets 0.25; for r = 0.75 m_fDirectAdd gets 0.25
  // and the lobe 0.75.
  const float q = 1.0f - 4.0f * r * (1.0f - r);
  if (r < 0.5f) {
    m_fDirectAdd = 0.0f;
    m_fDirectScale = 1.0f;
    m_fMirror = q;
    // With a reflection level the mirror share is taken out of the indirect part, so the two sum
    // to 1; without one the indirect part keeps the whole weight.
    m_fIndirectScale = m_nReflective > 0 ? 1.0f - q : 1.0f;
  } else {
    m_fMirror = 0.0f;
    m_fDirectAdd = q;
    m_fIndirectScale = m_fDirectScale = 1.0f - q;
    m_nReflective = 0;
  }
  const float t = M.GetParamFloat(kZParamMatTransparency, 0);
  auto scaleTerms = [this](float s) {
    m_fDirectAdd *= s;
    m_fDirectScale *= s;
    m_fMirror *= s;
    m_fIndirectScale *= s;
  };
  if (m_bSpecularColour) {
    // Read before scaleTerms multiplies the member by g, because the probability below applies g
    // itself.
    const float f = m_fDirectAdd;
    scaleTerms(g);
    m_fTransmissionColour = 1.0f - g;
    m_fTransparency = t;
    m_fTransmission = t * (1.0f - g);
    m_fDiffuse = (1.0f - t) * (1.0f - g);
    // With r = 0.75, g = 0.6 and t = 0.5, m_fDiffuse is 0.5 * 0.4 = 0.2 and the probability 0.2 +
    // 0.25 * 0.6 = 0.35. The indirect scale is 0.75 * 0.6 = 0.45, so the albedo is 0.8 and the
    // transmission holds the other 0.2.
    m_fDiffuseProbability = m_fDiffuse + f * g;
  } else {
    m_fTransmissionColour = m_fTransparency = m_fTransmission = t;
    scaleTerms(1.0f - t);
    m_fDiffuse = m_fDiffuseProbability = m_fDirectAdd;
  }
  m_fIndirectAlbedo = m_fDiffuseProbability + m_fIndirectScale;
  m_bTransparent = m_fTransparency >= 0.01f;
  // Tests the transmission, not the transparency: a translucent material with a noticeable
  // specular weight stays visible even at t = 1.
  m_bInvisible = m_fTransmission > 0.99f;
}

float CZRTMaterial::SurfaceColour(bool bTextured, const SZRTTexLookup& in, float out[3]) const {
  if (m_bInvisible) {
    out[0] = out[1] = out[2] = 0.0f;
    return 0.0f;
  }
  for (int k = 0; k < 3; ++k) out[k] = m_cDiffuse[k];
  const CZMaterial* pMaterial = GetSceneMaterial();
  if (!bTextured || !pMaterial) return 1.0f;
  const SZTextureLayer& layer = pMaterial->GetTextureLayer();
  const int32_t nBlend = layer.m_nBlendMode;
  if (nBlend != kZTexBlendReplace && nBlend != kZTexBlendDecal && nBlend != kZTexBlendModulate) return 1.0f;
  // White stands in when no texture is bound: modulate then leaves the material's colour as it is,
  // while replace and decal give white.
  float texel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  bool bHasAlpha = false;
  if (m_pTexture) m_pTexture->Sample(in, layer, texel, &bHasAlpha);
  const float fAlpha = bHasAlpha ? texel[3] : 1.0f;
  switch (nBlend) {
    case kZTexBlendReplace:
      for (int k = 0; k < 3; ++k) out[k] = texel[k];
      return fAlpha;
    case kZTexBlendDecal:
      // Alpha mixes the two colours here and is used up by that, so the coverage is 1. A diffuse
      // 0.8 under a texel 0.4 with alpha 0.25 gives 0.6 + 0.1 = 0.7.
      for (int k = 0; k < 3; ++k) out[k] = (1.0f - fAlpha) * m_cDiffuse[k] + fAlpha * texel[k];
      return 1.0f;
    default:
      for (int k = 0; k < 3; ++k) out[k] = m_cDiffuse[k] * texel[k];
      return fAlpha;
  }
}

float ZEvaluateBRDF(const CZRTMaterial& material, const CZVector3& L, const CZVector3& V, const CZVector3& N,
                    const float C[3], float out[3]) {
  CZVector3 H = L + V;
  H.Normalize();
  // Schlick's weight without the base reflectance, which is blended in per channel below: 0 when L
  // and V coincide, rising to 1 at grazing angles.
  const float F = Pow5(Clamp01(1.0f - H.Dot(L)));
  const float a = std::fabs(N.Dot(V)), c = std::fabs(L.Dot(N)), h = H.Dot(N);
  const float r = material.m_fRoughness;
  float u = 0.0f;
  // A perfect mirror reflects no direct light from a point: the lobe's terms
  // are 0/0 exactly where they would not be 0.
  if (r > 0.0f) {
    // A GGX-style lobe, with Z as the distribution and G as the shadowing of each direction. At r
    // = 0.5 with all cosines 1, d is 0.5, Z is 2 and u about 0.5. The 1e-4 keeps the divisor above
    // zero when both directions graze the surface.
    const float d = 1.0f + r * h * h - h * h;
    const float Z = r / (d * d);
    auto G = [r](float x) { return x / (r - r * x + x); };
    u = G(a) * G(c) * Z / (4.0f * (c + a - c * a) + 1e-4f);
    if (!std::isfinite(u)) u = 0.0f;
  }
  u = u * material.m_fDirectScale + material.m_fDirectAdd;
  for (int k = 0; k < 3; ++k) {
    if (material.m_bSpecularColour) {
      const float S = material.m_cSpecular[k];
      out[k] = (S + (1.0f - S) * F) * u + (1.0f - F) * material.m_fDiffuse * C[k];
    } else {
      out[k] = (C[k] + (1.0f - C[k]) * F) * u;
    }
  }
  return F;
}

float ZMirrorReflectance(const CZRTMaterial& material, const CZVector3& V, const CZVector3& N,
                         const float C[3], float out[3]) {
  // A viewer behind N gives a negative cosine, which the clamp turns into F = 1, full reflectance.
  // Even with m_fMirror at 0, the term F remains.
  const float F = Pow5(Clamp01(1.0f - N.Dot(V)));
  for (int k = 0; k < 3; ++k) {
    const float base = material.m_fMirror * (material.m_bSpecularColour ? material.m_cSpecular[k] : C[k]);
    out[k] = base + (1.0f - base) * F;
  }
  return F;
}

bool ZTransmittance(const CZRTMaterial& material, const CZVector3& V, const CZVector3& N, const float C[3],
                    float out[3]) {
  const float a = 1.0f - std::fabs(N.Dot(V));
  const float b = Pow5(a);
  // Seen exactly edge-on, the Fresnel term takes everything and nothing passes. At a cosine of
  // 0.5, b is 1/32 and about 97% of the weight is kept.
  if (b == 1.0f) return false;
  for (int k = 0; k < 3; ++k) {
    float f = material.m_bSpecularColour
                  ? material.m_fTransmissionColour * material.m_cSpecular[k] + material.m_fTransparency * C[k]
                  : material.m_fTransmissionColour * C[k];
    out[k] = f * (1.0f - b);
  }
  return true;
}

CZVector3 ZHemisphereDirection(const CZVector3& A, float z, float fPhi) {
  z = std::max(-1.0f, std::min(1.0f, z));
  const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
  CZVector3 local(s * std::cos(fPhi), s * std::sin(fPhi), z);
  // An axis along Z needs no rotation, and for -Z the turn from +Z would have no unique axis;
  // flipping the sign keeps the angle to A.
  if (A[0] == 0.0f && A[1] == 0.0f) {
    if (A[2] < 0.0f) local[2] = -local[2];
    return local;
  }
  CZOri rotation;
  rotation.SetFromTo(CZVector3(0, 0, 1), A);
  CZVector3 out;
  rotation.RotateVector(local, out);
  return out;
}

namespace {

// The glossy lobe about the mirror direction R of D; false when neither
// azimuth stays above both normals (out is then R).
bool GlossyLobe(const CZRTMaterial& material, const CZVector3& N, const CZVector3& Ng, const CZVector3& D,
                float s, float fPhi, CZVector3& R, CZVector3& out) {
  R = D - N * (2.0f * D.Dot(N));
  const float r = material.m_fRoughness;
  const float k = Clamp01(1.0f + N.Dot(D));
  // Larger e means a tighter lobe. Head-on k is 0 and e is 0.5 / r: for r = 0.5 the exponent is
  // 1/2, so s = 0.25 gives z = 0.5. Towards grazing the divisor shrinks to 1e-4 and the lobe
  // closes on R. At r = 0 head-on, e is infinite, the exponent 0 and z 1, the pure mirror
  // direction.
  const float e = 0.5f / (r - Pow5(k) * (r - 1e-4f));
  const float z = std::pow(s, 1.0f / (e * e + 1.0f));
  out = ZHemisphereDirection(R, z, fPhi);
  if (out.Dot(N) >= 0.0f && out.Dot(Ng) >= 0.0f) return true;
  out = ZHemisphereDirection(R, z, fPhi + kZPi);
  if (out.Dot(N) >= 0.0f && out.Dot(Ng) >= 0.0f) return true;
  out = R;
  return false;
}

}  // namespace

bool ZSampleGlossyDirection(const CZRTMaterial& material, const CZVector3& N, const CZVector3& Ng,
                            const CZVector3& D, float x, float s, float t, CZVector3& out) {
  const float fPhi = 2.0f * kZPi * t;
  if (x < material.m_fDiffuseProbability) {
    // The cosine 1 - s is uniform, so directions spread evenly over the hemisphere and are not
    // cosine-weighted.
    out = ZHemisphereDirection(N, 1.0f - s, fPhi);
    return out.Dot(Ng) >= 0.0f;
  }
  CZVector3 R;
  // The result is ignored because out already holds R when the lobe fails; ZScatterPhoton instead
  // absorbs the photon in that case.
  GlossyLobe(material, N, Ng, D, s, fPhi, R, out);
  return true;
}

bool ZScatterPhoton(const CZRTMaterial& material, const CZVector3& N, const CZVector3& Ng, const CZVector3& D,
                    float x, float s, float t, const float C[3], CZVector3& out, float weight[3]) {
  const float P = material.m_fDiffuseProbability;
  const float fPhi = 2.0f * kZPi * t;
  if (x < P) {
    const float d = (C[0] + C[1] + C[2]) / 3.0f;
    // A black surface absorbs every photon (and C / d is undefined).
    if (!(d > 0.0f) || x / P > d) return false;
    out = ZHemisphereDirection(N, 1.0f - s, fPhi);
    if (out.Dot(Ng) < 0.0f) return false;
    for (int k = 0; k < 3; ++k) weight[k] = C[k] / d;
    return true;
  }
  CZVector3 R;
  if (!GlossyLobe(material, N, Ng, D, s, fPhi, R, out)) return false;
  CZVector3 H = D + out;
  H.Normalize();
  const float F = Pow5(Clamp01(1.0f - H.Dot(D)));
  float I[3];
  for (int k = 0; k < 3; ++k) I[k] = C[k] + (1.0f - C[k]) * F;
  const float M = (I[0] + I[1] + I[2]) / 3.0f;
  // The rest of x is stretched to 0..1 in the same way: P = 0.2 and x = 0.6 give 0.5, so the
  // photon survives if M is at least 0.5.
  if (!(M > 0.0f) || (x - P) / (1.0f - P) > M) return false;
  for (int k = 0; k < 3; ++k) weight[k] = I[k] / M;
  return true;
}
