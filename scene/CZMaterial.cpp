/*
 * Holds the look of a surface and sends it to a graphics port. Setters and parameter functions
 * change a main colour, glow and roughness, from which four lighting colours are derived, unless
 * alternate colours are on and those four are set by hand. Count records a change for
 * GetChangeStamp, while MarkTextureDirty makes the cached toon ramp rebuild at the next
 * UpdateToonRamp. When drawing, BindTexture comes before BindEnvironmentStage and unbinding goes
 * in reverse, because the environment stage picks its texture unit by whether a texture is bound.
 * The stream readers bring older layouts to the same state.
 */
#include "CZMaterial.h"

#include <cmath>
#include <initializer_list>

#include "CZCamera.h"
#include "CZIStream.h"
#include "CZImageMap.h"
#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZDisplayOptions.h"
#include "ZPixelFormat.h"
#include "ZResult.h"
#include "ZSceneReadHelpers.h"

namespace {

constexpr float kHalfPi = 1.5707964f;

// NaN fails both comparisons and comes back unchanged, so callers that may receive NaN test for it
// before clamping.
float Clamp01(float f) {
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// Ignores alpha, which matches SetRGB: a colour that differs in alpha alone would not be stored by
// it either.
bool SameRGB(const CZColor& a, const CZColor& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Keeps the target's own alpha. Opacity is held separately in m_fTransparency, so a caller's alpha
// must not slip into the material colours.
void SetRGB(CZColor& c, const CZColor& from) {
  c.Set(from[0], from[1], from[2], c[3]);
}

bool IsStoredShadingMode(int32_t n) {
  return n == kZShadingWireframe || n == kZShadingGouraud || n == kZShadingToon || n == kZShadingFlatToon ||
         n == kZShadingFlatToonVariant;
}

// Maps the parameter index 0 to 4 to the stored shading mode: index 0 is mode 2 and index 4 is
// mode 8. SetParamLong reads it forwards and GetParamLong searches it backwards, so changing the
// order changes what callers of both see.
const int32_t kShadingFromParam[5] = {2, 3, 1, 5, 8};

}  // namespace

float ZMaterialShininess(float r) {
  r = std::isnan(r) ? 0.0f : Clamp01(r);
  float c = std::cos((1.0f + (1.0f - r) / -1.06f) * kHalfPi);
  c = Clamp01(c);
  // A cosine of zero is reached at r = 1. Returning here keeps the logarithm of zero out of the
  // formula.
  if (c == 0.0f) return 0.0f;
  float s = -1.0f / (std::log(c) * 128.0f);
  return std::isnan(s) ? 1.0f : Clamp01(s);
}

// Inverse of ZMaterialShininess within the range that one does not clamp. A shininess of 1 comes
// back as about 0.024, not 0, so a round trip does not preserve the very smoothest values.
float ZMaterialRoughness(float s) {
  // Written as a negated comparison so that NaN, like zero and negative input, ends up fully
  // rough.
  if (!(s > 0.0f)) return 1.0f;
  float x = std::acos(std::exp(-1.0f / ((s < 1.0f ? s : 1.0f) * 128.0f))) / kHalfPi;
  if (x > 1.0f) return 1.0f;
  return Clamp01((1.0f - x) * -1.06f + 1.0f);
}

// Splits the main colour between reflected and emitted light, so that diffuse plus emission adds
// up to main again. With main (1, 0.5, 0) and glow 0.25, ambient and diffuse become (0.75, 0.375,
// 0) and emission (0.25, 0.125, 0). Specular is a grey of strength s. Glow may be stored above 1
// and is limited here.
void ZDeriveMaterialColors(const CZColor& main, float fGlow, float s, CZColor& ambient, CZColor& diffuse,
                           CZColor& specular, CZColor& emission) {
  float g = std::isnan(fGlow) ? 0.0f : Clamp01(fGlow);
  ambient.SetScaledRGB(main, 1.0f - g);
  diffuse.SetScaledRGB(main, 1.0f - g);
  specular.Set(s, s, s, specular[3]);
  emission.SetScaledRGB(main, g);
}

// Undoes the split of ZDeriveMaterialColors. From diffuse (0.75, 0.375, 0) and emission (0.25,
// 0.125, 0) it picks channel 1, finds the sum 0.5 and glow 0.125 / 0.5 = 0.25, then divides
// diffuse by 0.75 to get (1, 0.5, 0). The result is exact just when both colours are multiples of
// one main colour, which hand-set alternate colours need not be.
void ZRecoverMainColor(const CZColor& d, const CZColor& e, CZColor& main, float& fGlow) {
  int k = 0;
  // Moves to a later channel when either of its values exceeds either value of the current one.
  // This steers away from channels that are zero in both colours and could give no ratio.
  if (d[1] > d[0] || d[1] > e[0] || e[1] > d[0] || e[1] > e[0]) k = 1;
  if (d[2] > d[k] || d[2] > e[k] || e[2] > d[k] || e[2] > e[k]) k = 2;
  float s = d[k] + e[k];
  // Nearly black in the chosen channel: the ratio would be meaningless or a division by zero, so
  // glow is taken as none.
  if (s < 0.0001f) {
    fGlow = 0.0f;
    SetRGB(main, d);
    return;
  }
  float g = e[k] / s;
  fGlow = g;
  // Scales up whichever colour holds the larger share. The divisor is then at least 0.5, so the
  // factor stays at 2 or below and rounding errors are not blown up.
  if (g >= 0.5f)
    main.SetScaledRGB(e, 1.0f / g);
  else
    main.SetScaledRGB(d, 1.0f / (1.0f - g));
}

// Computes the two texel positions where the 128-texel ramp changes band. An angle of pi/2 gives
// 64, 0 gives 0 and pi gives 128. Shininess 1 puts the upper limit at 127 and shininess 0 at 127 -
// 6 = 121, so a rougher surface has a slightly wider highlight band.
void ZToonRampLimits(float fAngle, float fShininess, int32_t& nLower, int32_t& nUpper) {
  if (!std::isfinite(fAngle)) fAngle = kHalfPi;
  float s = std::isnan(fShininess) ? 0.0f : Clamp01(fShininess);
  int32_t k1 = 64 - static_cast<int32_t>(std::cos(fAngle) * 0.5f * 128.0f);
  int32_t k2 = 127 - static_cast<int32_t>((1.0f - s) * 128.0f * 0.05f);
  nLower = k1 < 0 ? 0 : (k1 > 128 ? 128 : k1);
  nUpper = k2 < 0 ? 0 : (k2 > 128 ? 128 : k2);
}

// ---- toon ramp ---------------------------------------------------------------

SZToonRamp::SZToonRamp()
    : m_Texels{},
      m_pFramework(nullptr),
      m_nAcceleratedTexture(-1),
      m_nOtherTexture(-1),
      m_fLowerLimit(-1.0f),
      m_fUpperLimit(-1.0f),
      m_Bands{CZColor(0, 0, 0, 1), CZColor(0, 0, 0, 1), CZColor(0, 0, 0, 1)},
      m_bStale(1),
      m_bTextureStale{1, 1} {}

// Fills the texel row from the material and the lights. The lights are not compared with those of
// the previous build, so a changed light shows up once m_bStale has been set again. A null list or
// null entries are skipped, which leaves emission as the base of the bands.
void SZToonRamp::Build(const CZMaterial& material, CZLight* const* ppLights, int32_t nLights) {
  if (!m_bStale) return;
  // Emission does not depend on lights, so it enters each band once, before the loop.
  for (CZColor& band : m_Bands) band = material.GetEmissionColor();
  for (int32_t i = 0; ppLights && i < nLights; ++i) {
    CZLight* pLight = ppLights[i];
    if (!pLight) continue;
    float f[4];
    pLight->GetEffectiveAmbient(f, true);
    CZColor a(f[0], f[1], f[2], f[3]);
    a.Multiply(material.GetAmbientColor());
    pLight->GetEffectiveDiffuse(f, true);
    CZColor d(f[0], f[1], f[2], f[3]);
    d.Multiply(material.GetDiffuseColor());
    pLight->GetEffectiveSpecular(f, true);
    CZColor s(f[0], f[1], f[2], f[3]);
    s.Multiply(material.GetSpecularColor());
    // The bands build on each other: shadow gets ambient, the middle band adds diffuse, and the
    // highlight adds diffuse and specular.
    for (CZColor& band : m_Bands) band.Add(a);
    m_Bands[1].Add(d);
    m_Bands[2].Add(d);
    m_Bands[2].Add(s);
  }
  int32_t k1 = 0, k2 = 0;
  ZToonRampLimits(material.GetToonThreshold(), material.GetShininess(), k1, k2);
  for (int32_t i = 0; i < 128; ++i) {
    // For the limits 64 and 121, texels 0 to 63 are shadow, 64 to 120 the middle band and 121 to
    // 127 highlight.
    const CZColor& c = m_Bands[i < k1 ? 0 : (i < k2 ? 1 : 2)];
    for (int j = 0; j < 3; ++j) m_Texels[i * 3 + j] = static_cast<uint8_t>(std::lround(c[j] * 255.0f));
  }
  // Kept as fractions of the ramp width for GetToonRampThresholds, for example 64 / 128 = 0.5.
  m_fLowerLimit = k1 / 128.0f;
  m_fUpperLimit = k2 / 128.0f;
  // Both uploaded copies are now out of date. Each is refreshed by the next Bind on its own kind
  // of port.
  m_bTextureStale[0] = m_bTextureStale[1] = 1;
  m_bStale = 0;
}

// Accelerated and other ports use separate texture ids, each with its own stale flag, index 0
// belonging to the accelerated one. A missing texture is created from m_Texels and an outdated one
// has its image replaced under the same id. Build must have run before, or the texels are still
// zero.
void SZToonRamp::Bind(IZGraphPort3D* pPort) {
  if (!pPort) return;
  bool bAccelerated = pPort->IsAccelerated();
  int32_t& nID = bAccelerated ? m_nAcceleratedTexture : m_nOtherTexture;
  uint8_t& bStale = m_bTextureStale[bAccelerated ? 0 : 1];
  if (nID == -1)
    nID = bAccelerated ? pPort->CreateMipmappedTexture(128, 1, m_Texels, kZPixelRGB, 3, false)
                       : pPort->CreateMipmappedTextureSw(128, 1, m_Texels, kZPixelRGB, 3, false);
  else if (bStale)
    pPort->ReplaceTextureImage(nID, 128, 1, m_Texels, kZPixelRGB);
  // Clearing the flag after a failed creation loses nothing, because the id is still -1 and the
  // next Bind tries to create it again.
  bStale = 0;
  if (nID != -1) pPort->BindTexture(nID);
  pPort->SetTextureEnvMode(1);
  pPort->SetTextureWrap(true, true);
  pPort->SetNearestFiltering(false);
}

void SZToonRamp::Unbind(IZGraphPort3D* pPort) {
  if (!pPort) return;
  // Uses the same test as Bind, so the port is asked to unbind just when Bind had a texture to
  // bind.
  int32_t nID = pPort->IsAccelerated() ? m_nAcceleratedTexture : m_nOtherTexture;
  if (nID != -1) pPort->UnbindTexture();
}

// Hands the id to the framework's deletion queue instead of deleting it here. Setting the id to -1
// makes the next Bind create a new texture from the texels still held, without another Build.
void SZToonRamp::ReleaseAccelerated() {
  if (m_nAcceleratedTexture != -1 && m_pFramework) m_pFramework->QueueTextureDeletion(m_nAcceleratedTexture);
  m_nAcceleratedTexture = -1;
}

void SZToonRamp::ReleaseUnaccelerated() {
  if (m_nOtherTexture != -1 && m_pFramework) m_pFramework->QueueSecondaryTextureDeletion(m_nOtherTexture);
  m_nOtherTexture = -1;
}

// ---- material ----------------------------------------------------------------

CZMaterial::CZMaterial()
    : m_nRTColorMode(1),
      m_nShadingMode(kZShadingGouraud),
      m_bTranslucent(0),
      m_bAlternateColors(0),
      m_MainColor(1.0f, 0.78431374f, 0.0f, 1.0f),
      m_RTColor(1.0f, 0.78431374f, 0.0f, 1.0f),
      m_fGlow(0.0f),
      m_fRoughness(0.5f),
      m_AmbientColor(0, 0, 0, 1),
      m_DiffuseColor(0, 0, 0, 1),
      m_SpecularColor(0, 0, 0, 1),
      m_EmissionColor(0, 0, 0, 1),
      m_fShininess(ZMaterialShininess(0.5f)),
      m_fTransparency(0.0f),
      m_bRampFlag(0),
      m_fToonThreshold(kHalfPi),
      m_OutlineColor(0, 0, 0, 1),
      m_fOutlineWidth(1.0f),
      m_fOutlineOffset(0.0f),
      m_bSilhouettes(1),
      m_bRoundJoints(1),
      m_fTranslucencyWeight(0.3f),
      m_nReflectionLevel(0),
      m_bRayTraced(1),
      m_fEmissionIntensity(0.0f),
      m_fEmissionRange(1.0f),
      m_bEmitsLight(0),
      m_pTextureImage(nullptr),
      m_bEnvironmentMapOn(0),
      m_pEnvironmentImage(nullptr),
      m_pToonRamp(nullptr),
      m_bUnnamed(0),
      m_bTextureBound(0),
      m_bEnvironmentStageBound(0),
      m_bTextureMipmapped(0),
      m_nChangeCounter(0),
      m_nChangeStamp(0),
      m_nStampInputs{0, 0, 0, 0} {
  // The colour members start as black placeholders and get their real values here, once the main
  // colour, glow, shininess and shading mode are set.
  UpdateDerivedColors();
  // Takes the layer's counter as already seen, so the first GetChangeStamp on an untouched
  // material does not report a change.
  m_nStampInputs[1] = m_TextureLayer.m_nChangeCounter;
}

CZMaterial::~CZMaterial() {
  // The texture ids live in the ramp, so they have to be released before it is deleted.
  if (m_pToonRamp) m_pToonRamp->ReleaseAll();
  delete m_pToonRamp;
}

void CZMaterial::Init(bool bUnnamed) {
  SetLoaded();
  m_bUnnamed = bUnnamed ? 1 : 0;
}

// Gouraud and toon use the plain split of the main colour, the other modes the roughness-based
// model. Callers skip this while alternate colours are on, because it would overwrite the four
// colours set by hand.
void CZMaterial::UpdateDerivedColors() {
  if (m_nShadingMode == kZShadingGouraud || m_nShadingMode == kZShadingToon)
    ZDeriveMaterialColors(m_MainColor, m_fGlow, m_fShininess, m_AmbientColor, m_DiffuseColor, m_SpecularColor,
                          m_EmissionColor);
  else
    DeriveColorsReflectance();
}

// Balances diffuse against specular by roughness. At r = 0, d and e are both 1, so diffuse is
// black and specular white, like a mirror. At r = 1 both are 0, so diffuse is at full strength and
// specular black. At r = 0.5 diffuse is scaled by 0.3875 and specular is about half the effective
// colour.
void CZMaterial::DeriveColorsReflectance() {
  float g = std::isnan(m_fGlow) ? 0.0f : Clamp01(m_fGlow);
  float r = m_fRoughness;
  float d = std::pow(1.0f - r, 8.0f);
  m_AmbientColor.SetScaledRGB(m_MainColor, 1.0f - g);
  m_DiffuseColor.SetScaledRGB(m_MainColor, 1.0f - std::pow(d, 4.0f));
  m_DiffuseColor.ScaleRGB(0.7f * r * r * r + 0.3f);
  m_DiffuseColor.ScaleRGB(1.0f - g);
  CZColor spec;
  // Takes the mean texture colour into the highlight. Passing false means no load is requested
  // from here, and the alpha that comes back is not used.
  GetEffectiveColor(false, m_fTransparency, spec);
  // A smooth cubic that falls from 1 at r = 0 to 0 at r = 1, with 0.5 at r = 0.5. It fades the
  // whole highlight, while d decides how far it turns from the surface colour to white.
  float e = 2.0f * r * r * r - 3.0f * r * r + 1.0f;
  spec.ScaleRGB((1.0f - d) * e);
  spec.AddScaledRGB(e * d, CZColor(1, 1, 1, 1));
  m_SpecularColor.Set(spec[0], spec[1], spec[2], 1.0f);
  m_EmissionColor.SetScaledRGB(m_MainColor, g);
}

// Concerns just the ramp's texels. Without a ramp there is nothing to mark, since a new one starts
// out stale.
void CZMaterial::MarkTextureDirty() {
  if (m_pToonRamp) m_pToonRamp->m_bStale = 1;
}

// Shininess and roughness describe one property and must be changed together. Clamping comes
// before the comparison, so setting 5 on a material already at 1 is not counted as a change.
void CZMaterial::SetShininess(float s) {
  if (std::isnan(s)) return;
  s = Clamp01(s);
  if (s == m_fShininess) return;
  m_fShininess = s;
  m_fRoughness = ZMaterialRoughness(s);
  // With alternate colours on, the four colours belong to the user and are left alone.
  if (!m_bAlternateColors) UpdateDerivedColors();
  Count();
  MarkTextureDirty();
}

void CZMaterial::SetRoughness(float r) {
  if (std::isnan(r)) return;
  r = Clamp01(r);
  if (r == m_fRoughness) return;
  m_fRoughness = r;
  m_fShininess = ZMaterialShininess(r);
  if (!m_bAlternateColors) UpdateDerivedColors();
  Count();
  MarkTextureDirty();
}

// Has no upper limit: a glow of 3 is stored as 3, while the derived colours treat it as 1. It is
// ignored with alternate colours on, where emission is set directly.
void CZMaterial::SetGlow(float g) {
  if (m_bAlternateColors || std::isnan(g)) return;
  g = g < 0.0f ? 0.0f : g;
  if (g == m_fGlow) return;
  m_fGlow = g;
  UpdateDerivedColors();
  Count();
  MarkTextureDirty();
}

// The ambient, specular and emission setters take effect with alternate colours on. Otherwise
// these colours are derived and the next derivation would overwrite the value.
void CZMaterial::SetAmbientColor(const CZColor& c) {
  if (!m_bAlternateColors || SameRGB(c, m_AmbientColor)) return;
  SetRGB(m_AmbientColor, c);
  Count();
  MarkTextureDirty();
}

void CZMaterial::SetSpecularColor(const CZColor& c) {
  if (!m_bAlternateColors || SameRGB(c, m_SpecularColor)) return;
  SetRGB(m_SpecularColor, c);
  Count();
  MarkTextureDirty();
}

void CZMaterial::SetEmissionColor(const CZColor& c) {
  if (!m_bAlternateColors || SameRGB(c, m_EmissionColor)) return;
  SetRGB(m_EmissionColor, c);
  Count();
  MarkTextureDirty();
}

// In alternate mode the value goes to the diffuse colour, which has no setter of its own, and
// ambient, specular and emission stay as they are.
void CZMaterial::SetMainColor(const CZColor& c) {
  if (m_bAlternateColors) {
    SetRGB(m_DiffuseColor, c);
  } else {
    SetRGB(m_MainColor, c);
    UpdateDerivedColors();
  }
  Count();
  MarkTextureDirty();
}

// Maps reflectivity to the smooth half of the roughness range: 0 gives 0.5, 0.25 gives 0.25 and 1
// gives 0. GetReflectivity reverses this.
void CZMaterial::SetReflectivity(float x) {
  // Outside [0, 1] the square root gave a negative roughness or NaN.
  if (std::isnan(x)) return;
  x = Clamp01(x);
  m_fRoughness = (1.0f - std::sqrt(x)) / 2.0f;
  m_fShininess = ZMaterialShininess(m_fRoughness);
  // Translucency is switched off for a transparent material or a reflectivity of 0.25 and above.
  // This reads m_fTransparency, so that value must be settled first.
  if (m_fTransparency > 0.0f || m_fRoughness <= 0.25f)
    m_bTranslucent = 0;
  else
    m_bTranslucent = m_fTranslucencyWeight > 0.0f ? 1 : 0;
  // Stronger reflection asks for a higher level: 0.6 gives 2, and 0.05 or less gives 0.
  m_nReflectionLevel = x > 0.9f ? 4 : (x > 0.5f ? 2 : (x > 0.05f ? 1 : 0));
  Count();  // consumers of the change stamp must see it
}

float CZMaterial::GetReflectivity() const {
  // Above 0.5 the term f turns negative and its square would grow again, making rough surfaces
  // look reflective.
  if (m_fRoughness >= 0.5f) return 0.0f;
  float f = 1.0f - 2.0f * m_fRoughness;
  return f * f;
}

void CZMaterial::SetShadingMode(int32_t nMode) {
  if (nMode == m_nShadingMode || !IsStoredShadingMode(nMode)) return;
  m_nShadingMode = nMode;
  // Alternate colours exist for Gouraud and toon alone. On leaving those modes the main colour and
  // glow are recovered from diffuse and emission first, since UpdateDerivedColors then overwrites
  // both.
  if (m_bAlternateColors && nMode != kZShadingGouraud && nMode != kZShadingToon) {
    ZRecoverMainColor(m_DiffuseColor, m_EmissionColor, m_MainColor, m_fGlow);
    m_bAlternateColors = 0;
    UpdateDerivedColors();
  }
  // The manager is told once mode and colours agree, so it can read the material from the
  // callback.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->OnMaterialChanged(this);
  Count();
}

// Switching on starts the four editable colours from the main colour. Switching off folds diffuse
// and emission back into main and glow, and hand-set ambient and specular values are replaced by
// derived ones.
void CZMaterial::SetAlternateColors(bool bOn) {
  if (m_nShadingMode != kZShadingGouraud && m_nShadingMode != kZShadingToon) return;
  if ((m_bAlternateColors != 0) == bOn) return;
  m_bAlternateColors = bOn ? 1 : 0;
  if (!bOn) ZRecoverMainColor(m_DiffuseColor, m_EmissionColor, m_MainColor, m_fGlow);
  ZDeriveMaterialColors(m_MainColor, m_fGlow, m_fShininess, m_AmbientColor, m_DiffuseColor, m_SpecularColor,
                        m_EmissionColor);
  Count();
  MarkTextureDirty();
}

// The first switch-on creates and loads an environment image, which is then registered with the
// manager and owned by this material. If that fails, the flag still follows the request and the
// return value alone reports the failure.
bool CZMaterial::SetEnvironmentMapOn(bool bOn) {
  if ((m_bEnvironmentMapOn != 0) == bOn) return true;
  bool bOk = true;
  if (bOn && !m_pEnvironmentImage) {
    IZUniverseMgr* pMgr = GetUniverseMgr();
    CZDataMap* pMap = pMgr ? pMgr->CreateDataMap(kZClassImage) : nullptr;
    CZImageMap* pImage = ZKindCast<CZImageMap>(pMap);
    if (pImage) pImage->Load();
    if (!pImage || !pImage->HasPixels()) {
      // The map was not added to the manager's list yet, so it is disposed of here. A non-null
      // pMap implies that pMgr exists.
      if (pMap) pMgr->DeleteDataMap(pMap);
      bOk = false;
    } else {
      pMgr->AddDataMap(pImage, GetWorldIndex());
      pImage->AddOwner(this);
      m_pEnvironmentImage = pImage;
      ++m_nChangeStamp;
    }
  }
  m_bEnvironmentMapOn = bOn ? 1 : 0;
  // Makes the remembered counter differ from the current one, so the next GetChangeStamp is sure
  // to move.
  m_nStampInputs[0] = m_nChangeCounter - 1;
  return bOk;
}

void CZMaterial::SetTransparency(float t) {
  if (std::isnan(t)) return;
  t = Clamp01(t);
  if (t == m_fTransparency) return;
  m_fTransparency = t;
  // The toon ramp stores RGB without alpha, so transparency has no effect on it and it need not be
  // marked stale.
  Count();
}

// ---- maps ------------------------------------------------------------------

void CZMaterial::LinkMap(CZImageMap*& pLink, CZImageMap* pMap) {
  // The owner entry and the link belong together. An earlier map in pLink is not unregistered
  // here, so callers pass an empty link or unregister the old map first.
  pMap->AddOwner(this);
  pLink = pMap;
  ++m_nChangeStamp;
}

// Does not replace an existing map. DetachMap has to free the link before another one can be set.
void CZMaterial::SetTextureMap(CZImageMap* pMap) {
  if (m_pTextureImage || !pMap) return;
  LinkMap(m_pTextureImage, pMap);
}

void CZMaterial::SetEnvironmentImage(CZImageMap* pImage) {
  if (m_pEnvironmentImage || !pImage) return;
  LinkMap(m_pEnvironmentImage, pImage);
}

// One call removes one owner entry, and a map that does not list this material is left as it is.
void CZMaterial::UnregisterFromMap(CZImageMap* pMap) {
  if (!pMap) return;
  int n = pMap->FindOwner(this);
  if (n >= 0) pMap->RemoveOwnerAt(n);
}

// Clears whichever links point to the map, possibly both. With bKeepOwner the map's owner list is
// not touched and remains the caller's business.
void CZMaterial::DetachMap(CZImageMap* pMap, bool bKeepOwner) {
  if (!pMap) return;
  for (CZImageMap** ppLink : {&m_pTextureImage, &m_pEnvironmentImage}) {
    if (*ppLink != pMap) continue;
    if (!bKeepOwner) UnregisterFromMap(pMap);
    *ppLink = nullptr;
    ++m_nChangeStamp;
  }
}

// ---- queries -----------------------------------------------------------------

void CZMaterial::GetEffectiveColor(bool bLoad, float t, CZColor& out) const {
  const CZColor& c = DisplayedColor();
  // A NaN transparency counts as opaque.
  float a = std::isnan(t) ? 1.0f : Clamp01(1.0f - t);
  float rgba[4] = {c[0], c[1], c[2], a};
  if (m_pTextureImage && m_TextureLayer.m_bEnabled) {
    CZColor m;
    m_pTextureImage->GetMeanColor(bLoad, m);
    switch (m_TextureLayer.m_nBlendMode) {
      case kZTexBlendModulate:
        // Modulation includes alpha, so a half-transparent texture on a half-transparent material
        // gives 0.25.
        for (int i = 0; i < 4; ++i) rgba[i] *= m[i];
        break;
      case kZTexBlendReplace:
        for (int i = 0; i < 3; ++i) rgba[i] = m[i];
        // Formats other than RGBA leave the material's own alpha in force.
        if (m_pTextureImage->GetPixelFormat() == kZPixelRGBA) rgba[3] = m[3];
        break;
      case kZTexBlendDecal:
        // The texture covers the surface by its mean alpha: at 0.25, a surface value of 0.8 and a
        // texture value of 0.4 give 0.75 * 0.8 + 0.25 * 0.4 = 0.7.
        for (int i = 0; i < 3; ++i) rgba[i] = (1.0f - m[3]) * rgba[i] + m[3] * m[i];
        break;
      default:
        break;
    }
  }
  out.Set(rgba[0], rgba[1], rgba[2], rgba[3]);
}

bool CZMaterial::TextureHasAlphaPixels() const {
  return m_pTextureImage && m_TextureLayer.m_bEnabled && m_pTextureImage->HasPixels() &&
         ZPixelFormatHasAlpha(m_pTextureImage->GetPixelFormat());
}

// Upper bound of transparency over the textured surface, found from the texture's least opaque
// pixel. When modulating, t = 0.2 and a minimum alpha of 0.5 give 1 - 0.8 * 0.5 = 0.6. When
// replacing, t plays no part. Other blend modes leave t as it is.
float CZMaterial::GetMaxTransparency(float t) const {
  if (!TextureHasAlphaPixels()) return t;
  float a = m_pTextureImage->GetMinAlpha();
  if (m_TextureLayer.m_nBlendMode == kZTexBlendModulate) return 1.0f - (1.0f - t) * a;
  if (m_TextureLayer.m_nBlendMode == kZTexBlendReplace) return 1.0f - a;
  return t;
}

// Counterpart of GetMaxTransparency, using the most opaque pixel. If both return the same value,
// transparency is uniform over the surface.
float CZMaterial::GetMinTransparency(float t) const {
  if (!TextureHasAlphaPixels()) return t;
  float a = m_pTextureImage->GetMaxAlpha();
  if (m_TextureLayer.m_nBlendMode == kZTexBlendModulate) return 1.0f - (1.0f - t) * a;
  if (m_TextureLayer.m_nBlendMode == kZTexBlendReplace) return 1.0f - a;
  return t;
}

// Folds the counters of the material, its texture layer and its two images into one number.
// Several changes between two calls move it by one step, so callers should compare stamps for
// equality and not count them.
int32_t CZMaterial::GetChangeStamp() {
  int32_t n[4] = {m_nChangeCounter, m_TextureLayer.m_nChangeCounter,
                  m_pTextureImage ? m_pTextureImage->GetChangeCounter() : m_nStampInputs[2],
                  m_pEnvironmentImage ? m_pEnvironmentImage->GetChangeCounter() : m_nStampInputs[3]};
  bool bSame = true;
  for (int i = 0; i < 4; ++i) bSame = bSame && n[i] == m_nStampInputs[i];
  if (bSame) return m_nChangeStamp;
  for (int i = 0; i < 4; ++i) m_nStampInputs[i] = n[i];
  return ++m_nChangeStamp;
}

// Gives 0 without a ramp and -1 for a ramp that has not been built yet.
void CZMaterial::GetToonRampThresholds(float& fLower, float& fUpper) const {
  fLower = m_pToonRamp ? m_pToonRamp->m_fLowerLimit : 0.0f;
  fUpper = m_pToonRamp ? m_pToonRamp->m_fUpperLimit : 0.0f;
}

// ---- graph port ----------------------------------------------------------------

void CZMaterial::ApplyToGraphPort(IZGraphPort3D* pPort, float t) {
  if (!pPort) return;
  float a = std::isnan(t) ? 1.0f : Clamp01(1.0f - t);
  if (pPort->IsLightingEnabled()) {
    // Opacity for this draw call comes from t, so it replaces the alpha stored in the diffuse
    // colour.
    CZColor diffuse(m_DiffuseColor[0], m_DiffuseColor[1], m_DiffuseColor[2], a);
    pPort->SetMaterial(m_AmbientColor, diffuse, m_SpecularColor, m_EmissionColor, m_fShininess);
  }
  // The plain colour is set in the lit case too, after the material values.
  const CZColor& c = DisplayedColor();
  float rgba[4] = {c[0], c[1], c[2], a};
  pPort->SetColorv(rgba);
}

// Loads the image on demand and sets up the layer's stage after a successful bind. A repeated call
// changes nothing and reports that the texture is bound.
bool CZMaterial::BindTexture(IZGraphPort3D* pPort) {
  if (!pPort || !m_pTextureImage || m_bTextureBound) return m_bTextureBound != 0;
  m_pTextureImage->Load();
  if (!m_pTextureImage->HasPixels()) return false;
  bool bMip = m_pTextureImage->IsKindOf(kZClassImage) && m_TextureLayer.m_bMipmapping;
  m_bTextureBound = m_pTextureImage->BindTexture(pPort, bMip) ? 1 : 0;
  // Remembered because the layer's mipmapping setting may change before UnbindTexture, which must
  // pass the same choice as the bind did.
  m_bTextureMipmapped = bMip ? 1 : 0;
  if (m_bTextureBound) m_TextureLayer.SetupTextureStage(pPort, bMip);
  return m_bTextureBound != 0;
}

void CZMaterial::UnbindTexture(IZGraphPort3D* pPort) {
  if (!m_bTextureBound) return;
  // The stage is restored even if the image has been detached since the bind, so the port does not
  // keep this material's settings.
  m_TextureLayer.RestoreTextureStage(pPort);
  if (m_pTextureImage) m_pTextureImage->UnbindTexture(pPort, m_bTextureMipmapped != 0);
  m_bTextureBound = 0;
}

namespace {
CZMaterial* DefaultMaterial(tagSZDisplayOptions* pOptions) {
  return pOptions ? ZKindCast<CZMaterial>(pOptions->m_pDefaultMaterial) : nullptr;
}
}  // namespace

// Reflects the surroundings with the image of the default material in the options, not with an
// image of m. It needs two texture units and an image with pixels. On success it leaves a matrix
// pushed on the texture stack, which UnbindEnvironmentStage pops.
bool CZMaterial::BindEnvironmentStage(CZMaterial* m, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  CZMaterial* pDefault = DefaultMaterial(pOptions);
  if (!m || !pPort || !pDefault || !pDefault->HasEnvironmentImage()) return false;
  if (pPort->GetTextureUnitCount() < 2 || m->m_bEnvironmentStageBound)
    return m && m->m_bEnvironmentStageBound;
  CZImageMap* e = pDefault->m_pEnvironmentImage;
  e->Load();
  if (!e->HasPixels()) return false;
  // The base texture occupies unit 0, so the reflection moves to unit 1. Without a base texture
  // the current unit is used.
  if (m->m_bTextureBound) pPort->SelectTextureUnit(1);
  if (e->PrepareCubeMap(pPort, true)) {
    IZUniverseMgr* pMgr = m->GetUniverseMgr();
    CZCamera* pCamera = pMgr ? pMgr->GetSecondaryCamera() : nullptr;
    float b = m->m_bTranslucent ? m->m_fTranslucencyWeight : 1.0f;
    float f = 1.0f - 2.0f * m->m_fRoughness;
    // Gives the share of the surface's own look against the reflection. Roughness 0.25 makes f =
    // 0.5 and v = 0.75. A translucent material with weight 0.3 gets 1 - 0.3 * 0.25 = 0.925, a
    // weaker reflection.
    float v = Clamp01(1.0f - b * f * f);
    int32_t nID = e->GetCachedTexture(pPort->IsAccelerated(), true);
    pPort->SetEnvironmentMap(1, nID, CZColor(v, v, v, v), 3);
    pPort->SetTextureCombiner(m->m_bTextureBound ? 3 : 1, 2, 4);
    m->m_bEnvironmentStageBound = 1;
    CZMatrix4 matrix;
    matrix.SetIdentity();
    if (pCamera && pCamera->GetKinematicState()) pCamera->GetKinematicState()->GetInverseMatrix(matrix);
    // Drops the camera's translation, because a reflection of distant surroundings depends on
    // direction alone. For the remaining rotation, the transpose is the inverse. Without a camera
    // the matrix stays the identity.
    matrix.m_fM[3][0] = matrix.m_fM[3][1] = matrix.m_fM[3][2] = 0.0f;
    matrix.m_fM[3][3] = 1.0f;
    matrix.Transpose();
    pPort->SelectTextureMatrix();
    pPort->PushMatrix();
    pPort->MultMatrix(matrix);
    pPort->SelectModelViewMatrix();
    pPort->SetLinearFiltering(true);
  }
  if (m->m_bTextureBound) pPort->SelectTextureUnit(0);
  return m->m_bEnvironmentStageBound != 0;
}

// Must run while m_bTextureBound still has the value it had during the bind. After UnbindTexture
// it would no longer select unit 1, and the matrix pop and reset would hit the wrong unit.
void CZMaterial::UnbindEnvironmentStage(CZMaterial* m, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!m) return;
  CZMaterial* pDefault = DefaultMaterial(pOptions);
  if (pPort && pDefault && pDefault->HasEnvironmentImage() && m->m_bEnvironmentStageBound) {
    pPort->SetNearestFiltering(true);
    if (m->m_bTextureBound) pPort->SelectTextureUnit(1);
    pPort->SelectTextureMatrix();
    pPort->PopMatrix();
    pPort->SelectModelViewMatrix();
    pPort->ResetTextureUnit(3);
    if (m->m_bTextureBound) pPort->SelectTextureUnit(0);
  }
  m->m_bEnvironmentStageBound = 0;
}

// Creates the ramp on first use, so materials that are never drawn with a toon ramp carry none.
// The framework is set at once because the release functions need it to queue texture deletions.
void CZMaterial::UpdateToonRamp(CZLight* const* ppLights, int32_t nLights) {
  if (!m_pToonRamp) {
    m_pToonRamp = new SZToonRamp();
    m_pToonRamp->m_pFramework = GetUniverseMgr();
  }
  m_pToonRamp->Build(*this, ppLights, nLights);
}

// Does nothing until UpdateToonRamp has created the ramp.
void CZMaterial::BindToonRamp(IZGraphPort3D* pPort) {
  if (m_pToonRamp) m_pToonRamp->Bind(pPort);
}

void CZMaterial::UnbindToonRamp(IZGraphPort3D* pPort) {
  if (m_pToonRamp) m_pToonRamp->Unbind(pPort);
}

void CZMaterial::ReleaseAcceleratedTextures() {
  if (m_pToonRamp) m_pToonRamp->ReleaseAccelerated();
}

void CZMaterial::ReleaseUnacceleratedTextures() {
  if (m_pToonRamp) m_pToonRamp->ReleaseUnaccelerated();
}

// ---- life cycle ----------------------------------------------------------------

void CZMaterial::Reset() {
  // Each owner lets go of the material (a shape then draws with the default
  // one), from the end of the list; an entry an owner leaves behind is dropped.
  while (GetOwnerCount() > 0) {
    const int nLast = GetOwnerCount() - 1;
    CZEntity* pOwner = GetOwnerAt(nLast);
    if (pOwner) pOwner->ReleaseShared(this);
    // Each pass has to shorten the list. If the owner did not remove its entry, or the entry is
    // null, it is dropped here, otherwise the loop would not end.
    if (GetOwnerCount() > nLast && GetOwnerAt(nLast) == pOwner) RemoveOwnerAt(nLast);
  }
  for (CZImageMap** ppLink : {&m_pTextureImage, &m_pEnvironmentImage}) {
    UnregisterFromMap(*ppLink);
    *ppLink = nullptr;
  }
  if (m_pToonRamp) m_pToonRamp->ReleaseAll();
  delete m_pToonRamp;
  m_pToonRamp = nullptr;
  Count();
  ++m_nChangeStamp;
  // The base class is reset last, after owners, maps and ramp have been let go.
  IZLineMaterial::Reset();
}

// Copies the derived colours too instead of computing them again, so colours set by hand survive.
// Map links, texture binding state and m_bUnnamed stay with this material. Except for the outline
// colour, the copied colours keep this material's alpha.
void CZMaterial::CopyValuesFrom(const CZMaterial& s) {
  m_nShadingMode = s.m_nShadingMode;
  m_nRTColorMode = s.m_nRTColorMode;
  m_bTranslucent = s.m_bTranslucent;
  m_bAlternateColors = s.m_bAlternateColors;
  SetRGB(m_MainColor, s.m_MainColor);
  SetRGB(m_RTColor, s.m_RTColor);
  SetRGB(m_AmbientColor, s.m_AmbientColor);
  SetRGB(m_DiffuseColor, s.m_DiffuseColor);
  SetRGB(m_SpecularColor, s.m_SpecularColor);
  SetRGB(m_EmissionColor, s.m_EmissionColor);
  m_fRoughness = s.m_fRoughness;
  m_fShininess = s.m_fShininess;
  m_fGlow = s.m_fGlow;
  m_fEmissionIntensity = s.m_fEmissionIntensity;
  m_fEmissionRange = s.m_fEmissionRange;
  m_bEmitsLight = s.m_bEmitsLight;
  m_fTransparency = s.m_fTransparency;
  m_bRampFlag = s.m_bRampFlag;
  m_fToonThreshold = s.m_fToonThreshold;
  m_OutlineColor = s.m_OutlineColor;
  m_fOutlineWidth = s.m_fOutlineWidth;
  m_fOutlineOffset = s.m_fOutlineOffset;
  m_bSilhouettes = s.m_bSilhouettes;
  m_bRoundJoints = s.m_bRoundJoints;
  m_fTranslucencyWeight = s.m_fTranslucencyWeight;
  m_nReflectionLevel = s.m_nReflectionLevel;
  m_bRayTraced = s.m_bRayTraced;
  m_TextureLayer.CopyFrom(s.m_TextureLayer);
  m_bEnvironmentMapOn = s.m_bEnvironmentMapOn;
  Count();
}

void CZMaterial::CopyFrom(const CZEntity* pSource) {
  IZLineMaterial::CopyFrom(pSource);
  const CZMaterial* s = ZKindCast<CZMaterial>(pSource);
  if (!s || s == this) return;
  CopyValuesFrom(*s);
  // Maps are shared with the source, not duplicated, and a map already linked here is kept.
  if (!m_pTextureImage && s->m_pTextureImage) LinkMap(m_pTextureImage, s->m_pTextureImage);
  if (!m_pEnvironmentImage && s->m_pEnvironmentImage) LinkMap(m_pEnvironmentImage, s->m_pEnvironmentImage);
}

// Takes over values and entity data but no maps. The test for self-assignment must come before
// RemoveCustomParams, which would otherwise wipe the source.
void CZMaterial::AssignFrom(const CZEntity* pSource) {
  const CZMaterial* s = ZKindCast<CZMaterial>(pSource);
  if (!s || s == this) return;
  RemoveCustomParams();
  CopyEntityDataFrom(pSource);
  CopyValuesFrom(*s);
}

// ---- parameters ------------------------------------------------------------------

uint32_t CZMaterial::GetParamType(int32_t nParamID) {
  if (SZTextureLayer::IsLayerParam(nParamID)) return SZTextureLayer::GetParamType(nParamID);
  switch (nParamID) {
    case kZParamMatAmbient:
    case kZParamMatSpecular:
    case kZParamMatEmission:
    case kZParamMatColor:
    case kZParamMatOutlineColor:
    case kZParamMatRTColor:
      return 21;
    case kZParamMatShininess:
    case kZParamMatGlow:
    case kZParamMatTransparency:
    case kZParamMatToonThreshold:
    case kZParamMatOutlineWidth:
    case kZParamMatOutlineOffset:
    case kZParamMatReflectivity:
    case kZParamMatConstBig:
    case kZParamMatConstOne:
    case kZParamMatRoughness:
    case kZParamMatTranslucencyWeight:
    case kZParamMatEmissionIntensity:
    case kZParamMatEmissionRange:
      return 2;
    case kZParamMatShadingMode:
    case kZParamMatReflectionLevel:
    case kZParamMatRTColorMode:
      return 3;
    case kZParamMatAlternateColors:
    case kZParamMatRampFlag:
    case kZParamMatSilhouettes:
    case kZParamMatRoundJoints:
    case kZParamMatRayTraced:
    case kZParamMatConstFalse:
    case kZParamMatTranslucent:
    case kZParamMatEnvironmentMap:
    case kZParamMatEmitsLight:
      return 1;
    default:
      return IZLineMaterial::GetParamType(nParamID);
  }
}

bool CZMaterial::IsParamWritable(int32_t nParamID) {
  if (SZTextureLayer::IsLayerParam(nParamID)) return true;
  // A range test on ids, so the parameters between kZParamMatAmbient and kZParamMatEmission must
  // stay contiguous.
  if (nParamID >= kZParamMatAmbient && nParamID <= kZParamMatEmission)
    return m_bAlternateColors && (m_nShadingMode == kZShadingGouraud || m_nShadingMode == kZShadingToon);
  // Shininess is reported as fixed because roughness is the value meant for editing, although
  // SetParamFloat still accepts it. The constants ignore writes.
  if (nParamID == kZParamMatShininess || nParamID == kZParamMatConstBig || nParamID == kZParamMatConstOne ||
      nParamID == kZParamMatConstFalse)
    return false;
  return nParamID != -2;
}

bool CZMaterial::GetParamBool(int32_t nParamID) {
  bool b = false;
  // The texture layer is asked first and answers whether the id is its own. The other parameter
  // accessors that consult the layer follow the same pattern.
  if (m_TextureLayer.GetParamBool(nParamID, b)) return b;
  switch (nParamID) {
    case kZParamMatAlternateColors:
      return m_bAlternateColors != 0;
    case kZParamMatRampFlag:
      return m_bRampFlag != 0;
    case kZParamMatSilhouettes:
      return m_bSilhouettes != 0;
    case kZParamMatRoundJoints:
      return m_bRoundJoints != 0;
    case kZParamMatRayTraced:
      return m_bRayTraced != 0;
    case kZParamMatConstFalse:
      return false;
    case kZParamMatTranslucent:
      return m_bTranslucent != 0;
    case kZParamMatEnvironmentMap:
      return m_bEnvironmentMapOn != 0;
    case kZParamMatEmitsLight:
      return m_bEmitsLight != 0;
    default:
      return IZLineMaterial::GetParamBool(nParamID);
  }
}

void CZMaterial::SetParamBool(int32_t nParamID, bool bValue) {
  if (m_TextureLayer.SetParamBool(nParamID, bValue)) return;
  uint8_t v = bValue ? 1 : 0;
  switch (nParamID) {
    case kZParamMatAlternateColors:
      SetAlternateColors(bValue);
      return;
    case kZParamMatRampFlag:
      if (m_bRampFlag != v) {
        m_bRampFlag = v;
        Count();
        MarkTextureDirty();
      }
      return;
    case kZParamMatSilhouettes:
      m_bSilhouettes = v;
      return;
    case kZParamMatRoundJoints:
      m_bRoundJoints = v;
      return;
    case kZParamMatRayTraced:
    case kZParamMatEmitsLight: {
      // The ray tracer reads these: a change must move the change stamp.
      uint8_t& b = nParamID == kZParamMatRayTraced ? m_bRayTraced : m_bEmitsLight;
      if (b != v) {
        b = v;
        Count();
      }
      return;
    }
    case kZParamMatConstFalse:
      return;
    case kZParamMatTranslucent:
      if (m_bTranslucent != v) {
        m_bTranslucent = v;
        Count();
      }
      return;
    case kZParamMatEnvironmentMap:
      SetEnvironmentMapOn(bValue);
      return;
    default:
      IZLineMaterial::SetParamBool(nParamID, bValue);
  }
}

int32_t CZMaterial::GetParamLong(int32_t nParamID, int32_t nSpace) {
  int32_t n = 0;
  if (m_TextureLayer.GetParamLong(nParamID, n)) return n;
  switch (nParamID) {
    // Translates the stored mode back to its table index, so mode 5 reads as 3. A mode missing
    // from the table reads as 0.
    case kZParamMatShadingMode:
      for (int32_t i = 0; i < 5; ++i)
        if (kShadingFromParam[i] == m_nShadingMode) return i;
      return 0;
    case kZParamMatReflectionLevel:
      return m_nReflectionLevel;
    case kZParamMatRTColorMode:
      return m_nRTColorMode;
    default:
      return IZLineMaterial::GetParamLong(nParamID, nSpace);
  }
}

void CZMaterial::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (m_TextureLayer.SetParamLong(nParamID, nValue)) return;
  switch (nParamID) {
    case kZParamMatShadingMode:
      // Clamping keeps the table access in bounds: -3 selects index 0 and 9 selects index 4.
      SetShadingMode(kShadingFromParam[nValue < 0 ? 0 : (nValue > 4 ? 4 : nValue)]);
      return;
    case kZParamMatReflectionLevel:
      nValue = nValue < 0 ? 0 : nValue;
      if (nValue != m_nReflectionLevel) {
        m_nReflectionLevel = nValue;
        Count();
      }
      return;
    case kZParamMatRTColorMode:
      // Valid modes are 1 to 3, so 0 becomes 1 and 7 becomes 3.
      nValue = nValue <= 0 ? 1 : (nValue > 3 ? 3 : nValue);
      if (nValue != m_nRTColorMode) {
        m_nRTColorMode = nValue;
        Count();
      }
      return;
    default:
      IZLineMaterial::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZMaterial::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  float f = 0.0f;
  if (m_TextureLayer.GetParamFloat(nParamID, f)) return f;
  switch (nParamID) {
    case kZParamMatShininess:
      return m_fShininess;
    case kZParamMatGlow:
      return m_fGlow;
    case kZParamMatTransparency:
      return m_fTransparency;
    case kZParamMatToonThreshold:
      return m_fToonThreshold;
    case kZParamMatOutlineWidth:
      return m_fOutlineWidth;
    case kZParamMatOutlineOffset:
      return m_fOutlineOffset;
    case kZParamMatReflectivity:
      return GetReflectivity();
    case kZParamMatConstBig:
      return 1e9f;
    case kZParamMatConstOne:
      return 1.0f;
    case kZParamMatRoughness:
      return m_fRoughness;
    case kZParamMatTranslucencyWeight:
      return m_fTranslucencyWeight;
    case kZParamMatEmissionIntensity:
      return m_fEmissionIntensity;
    case kZParamMatEmissionRange:
      return m_fEmissionRange;
    default:
      return IZLineMaterial::GetParamFloat(nParamID, nSpace);
  }
}

namespace {
// Stores a clamped value when it differs; answers whether it did.
bool StoreClamped(float& field, float v, float lo, float hi) {
  if (std::isnan(v)) return false;
  // Clamped before comparing, so writing 25 to an outline width already at 20 reports no change.
  v = v < lo ? lo : (v > hi ? hi : v);
  if (v == field) return false;
  field = v;
  return true;
}
}  // namespace

void CZMaterial::SetParamFloat(int32_t nParamID, int32_t nSpace, float v) {
  if (m_TextureLayer.SetParamFloat(nParamID, v)) return;
  switch (nParamID) {
    case kZParamMatShininess:
      SetShininess(v);
      return;
    case kZParamMatGlow:
      SetGlow(v);
      return;
    case kZParamMatTransparency:
      SetTransparency(v);
      return;
    case kZParamMatToonThreshold:
      // The threshold is an angle that decides where the shadow band ends, so the ramp must be
      // rebuilt. Infinite values and NaN are ignored.
      if (std::isfinite(v) && v != m_fToonThreshold) {
        m_fToonThreshold = v;
        Count();
        MarkTextureDirty();
      }
      return;
    case kZParamMatOutlineWidth:
      if (StoreClamped(m_fOutlineWidth, v, 0.0f, 20.0f)) Count();
      return;
    case kZParamMatOutlineOffset:
      if (StoreClamped(m_fOutlineOffset, v, 0.0f, 1.0f)) Count();
      return;
    case kZParamMatReflectivity:
      SetReflectivity(v);
      return;
    case kZParamMatConstBig:
    case kZParamMatConstOne:
      return;
    case kZParamMatRoughness:
      SetRoughness(v);
      return;
    case kZParamMatTranslucencyWeight:
      if (StoreClamped(m_fTranslucencyWeight, v, 0.0f, 1.0f)) Count();
      return;
    case kZParamMatEmissionIntensity:
    case kZParamMatEmissionRange: {
      // Area lights of the ray tracer: counted so that the stamp moves.
      float& f = nParamID == kZParamMatEmissionIntensity ? m_fEmissionIntensity : m_fEmissionRange;
      if (std::isfinite(v) && v != f) {
        f = v;
        Count();
      }
      return;
    }
    default:
      IZLineMaterial::SetParamFloat(nParamID, nSpace, v);
  }
}

void CZMaterial::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (m_TextureLayer.GetParamVct2(nParamID, out)) return;
  IZLineMaterial::GetParamVct2(nParamID, nSpace, out);
}

void CZMaterial::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (m_TextureLayer.SetParamVct2(nParamID, value)) return;
  IZLineMaterial::SetParamVct2(nParamID, nSpace, value);
}

void CZMaterial::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  switch (nParamID) {
    case kZParamMatAmbient:
      out = m_AmbientColor;
      return;
    case kZParamMatSpecular:
      out = m_SpecularColor;
      return;
    case kZParamMatEmission:
      out = m_EmissionColor;
      return;
    case kZParamMatColor:
      out = DisplayedColor();
      return;
    case kZParamMatOutlineColor:
      out = m_OutlineColor;
      return;
    case kZParamMatRTColor:
      out = m_RTColor;
      return;
    default:
      IZLineMaterial::GetParamColor(nParamID, nSpace, out);
  }
}

void CZMaterial::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  switch (nParamID) {
    case kZParamMatAmbient:
      SetAmbientColor(value);
      return;
    case kZParamMatSpecular:
      SetSpecularColor(value);
      return;
    case kZParamMatEmission:
      SetEmissionColor(value);
      return;
    case kZParamMatColor:
      SetMainColor(value);
      return;
    case kZParamMatOutlineColor:
      // Compares alpha as well, so a change of alpha alone is stored and counted, unlike
      // kZParamMatRTColor below, which works on RGB.
      for (int i = 0; i < 4; ++i)
        if (value[i] != m_OutlineColor[i]) {
          m_OutlineColor = value;
          Count();
          return;
        }
      return;
    case kZParamMatRTColor:
      if (!SameRGB(value, m_RTColor)) {
        SetRGB(m_RTColor, value);
        Count();
      }
      return;
    default:
      IZLineMaterial::SetParamColor(nParamID, nSpace, value);
  }
}

// ---- stream ------------------------------------------------------------------------

namespace {

// Stops at the first failed write and returns that error.
int WriteColor(CZOStream& stream, const CZColor& c) {
  int nResult = kZOk;
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.WriteFloat(c[i]);
  return nResult;
}

}  // namespace

// The order of fields is the file format and must match ReadDataCurrent. Shininess is not written,
// because the reader computes it from roughness.
int CZMaterial::WriteData(CZOStream& stream) {
  int nResult = IZLineMaterial::WriteData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteIndex(9, static_cast<uint32_t>(m_nShadingMode))) < 0) return nResult;
  if ((nResult = stream.WriteIndex(4, static_cast<uint32_t>(m_nRTColorMode))) < 0) return nResult;
  // The flags precede the colours because m_bAlternateColors tells the reader which of the two
  // colour layouts follows.
  if ((nResult = stream.WriteFlags8(m_bUnnamed, m_bAlternateColors, m_bRoundJoints, m_bSilhouettes,
                                    m_bRayTraced, m_bTranslucent, m_bEnvironmentMapOn, m_bEmitsLight)) < 0)
    return nResult;
  if (m_bAlternateColors) {
    for (const CZColor* c : {&m_AmbientColor, &m_DiffuseColor, &m_SpecularColor, &m_EmissionColor})
      if ((nResult = WriteColor(stream, *c)) < 0) return nResult;
  } else {
    if ((nResult = WriteColor(stream, m_MainColor)) < 0) return nResult;
    for (float f : {m_fGlow, m_fEmissionIntensity, m_fEmissionRange})
      if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  }
  if ((nResult = WriteColor(stream, m_RTColor)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fRoughness)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fTranslucencyWeight)) < 0) return nResult;
  if ((nResult = stream.WriteInt32(m_nReflectionLevel)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fTransparency)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fToonThreshold)) < 0) return nResult;
  if ((nResult = WriteColor(stream, m_OutlineColor)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fOutlineWidth)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fOutlineOffset)) < 0) return nResult;
  return m_TextureLayer.Write(stream);
}

// The change is counted before reading, so the stamp moves even if reading stops halfway with some
// fields already replaced.
int CZMaterial::ReadData(CZIStream& stream) {
  Count();
  if (stream.IsVersionOlderThan(1, 0, 819)) return ReadDataBefore819(stream);
  if (stream.IsVersionOlderThan(1, 0, 839)) return ReadDataBefore839(stream);
  return ReadDataCurrent(stream);
}

namespace {

// On failure nMode keeps its previous value.
int ReadShadingMode(CZIStream& stream, int32_t& nMode) {
  uint32_t n = 0;
  int nResult = ZReadRangedIndex(stream, 9, n);
  if (nResult >= 0) nMode = static_cast<int32_t>(n);
  return nResult;
}

// Reads a float clamped to [lo, hi].
int ReadClamped(CZIStream& stream, float& f, float lo, float hi) {
  float v = 0.0f;
  int nResult = ZReadFiniteFloat(stream, v);
  if (nResult >= 0) f = v < lo ? lo : (v > hi ? hi : v);
  return nResult;
}

}  // namespace

int CZMaterial::ReadDataCurrent(CZIStream& stream) {
  // Negative means that the stream held no reflectivity. A value is present in versions 3.0.15 to
  // 3.0.33.
  float fReflectivity = -1.0f;
  int nResult = IZLineMaterial::ReadData(stream);
  if (nResult >= 0) nResult = ReadShadingMode(stream, m_nShadingMode);
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 34)) {
    uint32_t n = 0;
    nResult = ZReadRangedIndex(stream, 4, n);
    // 0 is not a valid mode and is read as 1.
    if (nResult >= 0) m_nRTColorMode = n == 0 ? 1 : static_cast<int32_t>(n);
  }
  // Starts from the current values, so flags that an older version did not store stay as they are.
  // The order is the one used by WriteFlags8.
  bool b[8] = {m_bUnnamed != 0,   m_bAlternateColors != 0, m_bRoundJoints != 0,      m_bSilhouettes != 0,
               m_bRayTraced != 0, m_bTranslucent != 0,     m_bEnvironmentMapOn != 0, m_bEmitsLight != 0};
  if (nResult >= 0) {
    // Receives a flag stored from 3.0.16 to 3.0.49 that no longer has a field. It must still be
    // read, or the flags after it would shift.
    bool bDropped = false;
    if (stream.IsVersionOlderThan(1, 5, 118))
      nResult = stream.ReadFlags2(b[0], b[1]);
    else if (stream.IsVersionOlderThan(3, 0, 15))
      nResult = stream.ReadFlags4(b[0], b[1], b[2], b[3]);
    else if (stream.IsVersionOlderThan(3, 0, 16))
      nResult = stream.ReadFlags5(b[0], b[1], b[2], b[3], b[4]);
    else if (stream.IsVersionOlderThan(3, 0, 34))
      nResult = stream.ReadFlags6(b[0], b[1], b[2], b[3], b[4], bDropped);
    else if (stream.IsVersionOlderThan(3, 0, 50))
      nResult = stream.ReadFlags7(b[0], b[1], b[2], b[3], b[4], bDropped, b[5]);
    else if (stream.IsVersionOlderThan(4, 5, 8))
      nResult = stream.ReadFlags6(b[0], b[1], b[2], b[3], b[4], b[5]);
    else if (stream.IsVersionOlderThan(5, 0, 10))
      nResult = stream.ReadFlags7(b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
    else
      nResult = stream.ReadFlags8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    if (nResult >= 0) {
      uint8_t* fields[8] = {&m_bUnnamed,   &m_bAlternateColors, &m_bRoundJoints,      &m_bSilhouettes,
                            &m_bRayTraced, &m_bTranslucent,     &m_bEnvironmentMapOn, &m_bEmitsLight};
      for (int i = 0; i < 8; ++i) *fields[i] = b[i] ? 1 : 0;
    }
  }
  if (nResult >= 0) {
    if (m_bAlternateColors) {
      for (CZColor* c : {&m_AmbientColor, &m_DiffuseColor, &m_SpecularColor, &m_EmissionColor})
        if (nResult >= 0) nResult = ZReadFiniteColor(stream, *c);
    } else {
      nResult = ZReadFiniteColor(stream, m_MainColor);
      // The upper bound is close to the largest float, so in effect just negative glow is
      // corrected.
      if (nResult >= 0) nResult = ReadClamped(stream, m_fGlow, 0.0f, 3.4e38f);
      if (nResult >= 0 && stream.IsVersionNewerThan(5, 0, 91)) {
        nResult = ZReadFiniteFloat(stream, m_fEmissionIntensity);
        if (nResult >= 0) nResult = ZReadFiniteFloat(stream, m_fEmissionRange);
      }
    }
  }
  if (nResult >= 0) {
    if (stream.IsVersionNewerThan(3, 0, 33))
      nResult = ZReadFiniteColor(stream, m_RTColor);
    else
      SetRGB(m_RTColor, DisplayedColor());
  }
  if (nResult >= 0) {
    float f = 0.0f;
    nResult = ReadClamped(stream, f, 0.0f, 1.0f);
    // Before 3.0.34 this float is a shininess, later a roughness. Either way both members are set
    // as a pair.
    if (nResult >= 0 && stream.IsVersionOlderThan(3, 0, 34)) {
      m_fShininess = f;
      m_fRoughness = ZMaterialRoughness(f);
    } else if (nResult >= 0) {
      m_fRoughness = f;
      m_fShininess = ZMaterialShininess(f);
    }
  }
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 14)) {
    float x = 0.0f;
    nResult = ZReadFiniteFloat(stream, x);
    if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 33)) {
      m_fTranslucencyWeight = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
      int32_t n = 0;
      nResult = stream.ReadInt32(n);
      if (nResult >= 0) m_nReflectionLevel = n < 0 ? 0 : n;
    } else if (nResult >= 0) {
      fReflectivity = x;
    }
  }
  // Versions 3.0.16 to 3.0.34 store two more floats, which are read and discarded to keep the
  // stream position right.
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 15) && stream.IsVersionOlderThan(3, 0, 35)) {
    float f = 0.0f;
    nResult = stream.ReadFloat(f);
    if (nResult >= 0) nResult = stream.ReadFloat(f);
  }
  if (nResult >= 0) nResult = ReadClamped(stream, m_fTransparency, 0.0f, 1.0f);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, m_fToonThreshold);
  if (nResult >= 0) nResult = ZReadFiniteColor(stream, m_OutlineColor);
  if (nResult >= 0) nResult = ReadClamped(stream, m_fOutlineWidth, 0.0f, 20.0f);
  if (nResult >= 0) nResult = ReadClamped(stream, m_fOutlineOffset, 0.0f, 1.0f);
  // Held back until now because SetReflectivity looks at the transparency, which is read after it.
  // It also replaces the roughness read above.
  if (fReflectivity >= 0.0f) SetReflectivity(fReflectivity);
  if (nResult < 0) return nResult;
  if ((nResult = m_TextureLayer.Read(stream)) < 0) return nResult;
  // Colours set by hand are kept as read in Gouraud and toon. In other modes they are folded into
  // main colour and glow, as SetShadingMode does.
  if (m_bAlternateColors) {
    if (m_nShadingMode == kZShadingGouraud || m_nShadingMode == kZShadingToon) return kZOk;
    ZRecoverMainColor(m_DiffuseColor, m_EmissionColor, m_MainColor, m_fGlow);
    m_bAlternateColors = 0;
  }
  // Runs last because the derivation needs main colour, glow, roughness and texture layer
  // together.
  UpdateDerivedColors();
  return kZOk;
}

// This layout stores the four lighting colours in any case, so main colour and glow are recovered
// from them when alternate colours are off.
int CZMaterial::ReadDataBefore839(CZIStream& stream) {
  int nResult = IZLineMaterial::ReadData(stream);
  if (nResult >= 0) nResult = ReadShadingMode(stream, m_nShadingMode);
  for (CZColor* c : {&m_AmbientColor, &m_DiffuseColor, &m_SpecularColor, &m_EmissionColor})
    if (nResult >= 0) nResult = ZReadFiniteColor(stream, *c);
  float f = 0.0f;
  if (nResult >= 0) nResult = ReadClamped(stream, f, 0.0f, 1.0f);
  if (nResult < 0) return nResult;
  m_fShininess = f;
  m_fRoughness = ZMaterialRoughness(f);
  if ((nResult = ZReadFiniteFloat(stream, m_fToonThreshold)) < 0) return nResult;
  if ((nResult = ZReadFiniteColor(stream, m_OutlineColor)) < 0) return nResult;
  if ((nResult = ReadClamped(stream, m_fOutlineWidth, 0.0f, 20.0f)) < 0) return nResult;
  if ((nResult = ReadClamped(stream, m_fOutlineOffset, 0.0f, 1.0f)) < 0) return nResult;
  bool bUnnamed = false, bAlternate = false;
  if ((nResult = stream.ReadFlags2(bUnnamed, bAlternate)) < 0) return nResult;
  m_bUnnamed = bUnnamed ? 1 : 0;
  m_bAlternateColors = bAlternate ? 1 : 0;
  if (!m_bAlternateColors) ZRecoverMainColor(m_DiffuseColor, m_EmissionColor, m_MainColor, m_fGlow);
  SetRGB(m_RTColor, DisplayedColor());
  // Transparency was stored as diffuse alpha: an alpha of 0.7 becomes 0.3. The alpha is then set
  // to 1, so opacity is held in one place.
  m_fTransparency = Clamp01(1.0f - m_DiffuseColor[3]);
  m_DiffuseColor[3] = 1.0f;
  return m_TextureLayer.Read(stream);
}

int CZMaterial::ReadDataBefore819(CZIStream& stream) {
  // The oldest layout has neither shading mode nor alternate flag, so both are set explicitly, in
  // case this object held other values before.
  m_nShadingMode = kZShadingGouraud;
  m_bAlternateColors = 0;
  int nResult = IZLineMaterial::ReadData(stream);
  for (CZColor* c : {&m_AmbientColor, &m_DiffuseColor, &m_SpecularColor, &m_EmissionColor})
    if (nResult >= 0) nResult = ZReadFiniteColor(stream, *c);
  float f = 0.0f;
  if (nResult >= 0) nResult = ReadClamped(stream, f, 0.0f, 1.0f);
  if (nResult < 0) return nResult;
  m_fShininess = f;
  m_fRoughness = ZMaterialRoughness(f);
  bool bUnnamed = false;
  if ((nResult = stream.ReadBool(bUnnamed)) < 0) return nResult;
  m_bUnnamed = bUnnamed ? 1 : 0;
  ZRecoverMainColor(m_DiffuseColor, m_EmissionColor, m_MainColor, m_fGlow);
  SetRGB(m_RTColor, m_MainColor);
  m_fTransparency = Clamp01(1.0f - m_DiffuseColor[3]);
  m_DiffuseColor[3] = 1.0f;
  return m_TextureLayer.Read(stream);
}

// Writes two presence flags and then the references that exist, texture first. References go
// through the manager, so a linked map without a manager is an error.
int CZMaterial::WriteReferences(CZOStream& stream) {
  int nResult = stream.WriteFlags2(m_pTextureImage != nullptr, m_pEnvironmentImage != nullptr);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  for (CZImageMap* pMap : {m_pTextureImage, m_pEnvironmentImage}) {
    if (!pMap) continue;
    if (!pMgr) return kZWriteError;
    if ((nResult = pMgr->WriteEntityReference(stream, pMap)) < 0) return nResult;
  }
  return kZOk;
}

int CZMaterial::ReadReferences(CZIStream& stream) {
  bool bTexture = false, bEnvironment = false;
  // Before 5.0.0 there was a single flag for the texture, and bEnvironment stays false.
  int nResult = stream.IsVersionOlderThan(5, 0, 0) ? stream.ReadBool(bTexture)
                                                   : stream.ReadFlags2(bTexture, bEnvironment);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if ((bTexture || bEnvironment) && !pMgr) return kZReadError;
  const bool bLinked[2] = {bTexture, bEnvironment};
  const int32_t nClass[2] = {kZClassImageMap, kZClassImage};
  CZImageMap** ppLinks[2] = {&m_pTextureImage, &m_pEnvironmentImage};
  for (int i = 0; i < 2; ++i) {
    if (!bLinked[i]) continue;
    CZEntity* pEntity = nullptr;
    if ((nResult = pMgr->ReadEntityReference(stream, nClass[i], &pEntity)) < 0) return nResult;
    CZImageMap* pMap = ZKindCast<CZImageMap>(pEntity);
    // Skips a map that is already linked, which would otherwise be registered as owned a second
    // time. An entity that is not an image map leaves the link as it was. A different map replaces
    // the old one, which is unregistered first.
    if (pMap && *ppLinks[i] != pMap) {
      UnregisterFromMap(*ppLinks[i]);
      LinkMap(*ppLinks[i], pMap);
    }
  }
  return kZOk;
}
