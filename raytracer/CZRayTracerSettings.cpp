// The ray tracer's setters of its settings copies: each clamps once more, and
// a real change restarts (keeping the image on screen or clearing it) and marks
// what must be redone.
#include <algorithm>
#include <cmath>

#include "CZRayTracer.h"
#include "CZWorld.h"

namespace {

float ClampF(float f, float fLow, float fHigh) {
  // The negated comparison is also true for NaN, so a NaN setting becomes fLow instead of slipping
  // through both tests: with the limits 0 and 1, NaN gives 0 and 1.5 gives 1.
  if (!(f >= fLow)) return fLow;
  return f > fHigh ? fHigh : f;
}

// The comparison is unsigned, so a negative n counts as a huge number and becomes nMax, not 0:
// AtMost(-1, 10) sees 4294967295 and returns 10, while AtMost(0, 10) stays 0.
int32_t AtMost(int32_t n, uint32_t nMax) {
  return static_cast<uint32_t>(n) > nMax ? static_cast<int32_t>(nMax) : n;
}

constexpr bool kKeep = false;
constexpr bool kClear = true;

}  // namespace

// What a change of shading depth or shadows makes stale: every tile's shading
// and the tone-mapping statistics; the image is not shown until redone.
void CZRayTracer::MarkReshadeAll() {
  Mark(kZRTRedoReshadeAll);
  Mark(kZRTRedoToneData);
  m_bImageShown = false;
}

// What a change of the antialiasing settings makes stale.
void CZRayTracer::MarkAntialiasing() {
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoAntialiasing);
  m_bAADone = false;
}

// What a change of the multipass sampling makes stale.
void CZRayTracer::MarkPasses() {
  Mark(kZRTRedoReshadeAll);
  m_bImageShown = false;
}

// Copies the world's settings into the tracer and returns 1, or returns 0 without touching
// anything when there is no world or when all four change counters still equal the stored ones. A
// moved counter alone restarts nothing, since the setters that restart first compare the clamped
// value with their own copy.
int CZRayTracer::ApplySettings() {
  CZWorld* pWorld = GetWorld();
  if (!pWorld) return 0;
  const SZRTRenderSettings& rs = pWorld->GetRenderSettings();
  const SZRTToneMapSettings& tm = pWorld->GetToneMapSettings();
  const SZRTLightTracingSettings& lt = pWorld->GetLightTracingSettings();
  const SZRTMultiPassSettings& mp = pWorld->GetMultiPassSettings();
  if (rs.m_nChangeCount == m_nRenderSettingsCount && tm.m_nChangeCount == m_nToneMapCount &&
      lt.m_nChangeCount == m_nLightTracingCount && mp.m_nChangeCount == m_nMultiPassCount)
    return 0;
  SetRefDistance(pWorld->GetRayTracerDistance());
  SetShadows(rs.m_bShadows);
  SetMaxTransmissionDepth(rs.m_nMaxTransmissionDepth);
  SetMaxReflectionDepth(rs.m_nMaxReflectionDepth);
  SetReflectionFadeScale(rs.m_fReflectionFadeScale);
  SetAAMode(rs.m_nAAMode);
  SetAASamples(rs.m_nAASamples);
  SetContrastThreshold(rs.m_fContrastThreshold);
  SetAAShadows(rs.m_bAAShadows);
  SetToneClipFraction(rs.m_fToneClipFraction);
  SetToneMapSettings(tm);
  SetLightTracing(lt.m_bEnabled);
  SetPhotonCount(lt.m_nPhotonCount);
  SetMaxBounces(lt.m_nMaxBounces);
  SetGridResolution(lt.m_fGridResolution);
  SetBleeding(lt.m_fBleeding);
  SetIntensity(lt.m_fIntensity);
  SetMultiPass(mp.m_bEnabled);
  SetPassCount(mp.m_nPassCount);
  SetFilter(mp.m_bFilter);
  SetPixelRotation(mp.m_bPixelRotation);
  SetLightSampleTotal(mp.m_nLightSampleTotal);
  SetLightRadius(mp.m_fLightRadius);
  // Has to come before SetOcclusionFadePasses, which limits its value by the ray total stored
  // here. In the other order the fade passes would be limited by the previous total.
  SetOcclusionRayTotal(mp.m_nOcclusionRayTotal);
  SetOcclusionFadePasses(mp.m_nOcclusionFadePasses);
  SetOcclusionDistance(mp.m_fOcclusionDistance);
  SetGlossySampleTotal(mp.m_nGlossySampleTotal);
  StoreSettingCounters(pWorld);
  return 1;
}

void CZRayTracer::SetRefDistance(float fDistance) {
  fDistance = std::max(1.0f, fDistance);  // NaN takes 1
  if (fDistance == m_fRefDistance) return;
  Restart(kKeep);
  m_fRefDistance = fDistance;
  // ShadeLocal scales the emission of emitting shapes by this square, so the two fields have to
  // change together.
  m_fRefDistanceSq = fDistance * fDistance;
}

void CZRayTracer::SetShadows(bool bOn) {
  if (bOn == m_bShadows) return;
  Restart(kKeep);
  m_bShadows = bOn;
  MarkReshadeAll();
  // Only switching on needs the shadows themselves redone: with m_bShadows off, ShadeLocal ignores
  // the light bits of the hits.
  if (bOn) Mark(kZRTRedoAllShadows);
}

void CZRayTracer::SetMaxTransmissionDepth(int32_t nDepth) {
  nDepth = AtMost(nDepth, 10);
  // The test follows the clamping, so an out-of-range request that clamps to the current depth
  // restarts nothing: with a depth of 10 in force, asking for 25 returns here.
  if (nDepth == m_nMaxTransmissionDepth) return;
  Restart(kKeep);
  m_nMaxTransmissionDepth = nDepth;
  MarkReshadeAll();
}

void CZRayTracer::SetMaxReflectionDepth(int32_t nDepth) {
  nDepth = AtMost(nDepth, 10);
  if (nDepth == m_nMaxReflectionDepth) return;
  Restart(kKeep);
  m_nMaxReflectionDepth = nDepth;
  MarkReshadeAll();
}

void CZRayTracer::SetReflectionFadeScale(float fScale) {
  // NaN becomes 0 here. A scale of 0 leaves no fade distance in ShadeLocal, so outside the glossy
  // passes ShadeBatch fades mirror reflections out completely.
  fScale = std::max(0.0f, fScale);
  if (fScale == m_fReflectionFadeScale) return;
  Restart(kClear);
  m_fReflectionFadeScale = fScale;
  MarkReshadeAll();
}

void CZRayTracer::SetAAMode(int32_t nMode) {
  if (nMode == m_nAAMode) return;
  Restart(kKeep);
  m_nAAMode = nMode;
  MarkAntialiasing();
}

void CZRayTracer::SetAASamples(int32_t nSamples) {
  // Rounded before the comparison, so two requests that round to the same sample count do not
  // restart the image.
  nSamples = ZRoundAASamples(nSamples);
  if (nSamples == m_nAASamples) return;
  Restart(kKeep);
  m_nAASamples = nSamples;
  MarkAntialiasing();
}

void CZRayTracer::SetContrastThreshold(float fThreshold) {
  fThreshold = ClampF(fThreshold, 0.0f, 1.0f);
  if (fThreshold == m_fContrastThreshold) return;
  Restart(kKeep);
  m_fContrastThreshold = fThreshold;
  // The offset just under one half turns rounding to nearest into rounding down while whole
  // products keep their value: 0.5 gives 127.5 and is stored as 127, 1.0 gives 254.50000000001 and
  // is stored as 255, and 0 stays 0.
  m_nContrastThresholdByte = static_cast<int32_t>(std::lround(255.0 * fThreshold - 0.49999999999));
  MarkAntialiasing();
}

void CZRayTracer::SetAAShadows(bool bOn) {
  // The field holds the opposite of the setting, so bOn equal to the negated field means that
  // nothing changes.
  if (bOn == !m_bAAReuseLightMask) return;
  Restart(kKeep);
  m_bAAReuseLightMask = !bOn;
  // MarkAntialiasing is not used here because it would mark the contrast as well, and this switch
  // leaves the contrast threshold and its byte form alone.
  Mark(kZRTRedoAntialiasing);
  m_bAADone = false;
}

// Written straight into the tone-mapping data, with no comparison, restart or mark.
void CZRayTracer::SetToneClipFraction(float fFraction) {
  m_ToneMapData.m_fClipFraction = ClampF(fFraction, 0.0f, 1.0f);
}

void CZRayTracer::SetToneMapSettings(const SZRTToneMapSettings& tm) {
  // Output pixels use these at once; nothing is restarted.
  m_ToneMapData.m_nMode = tm.m_nMode;
  // The one range here that reaches below 0; a NaN exposure becomes -8, the low end.
  m_ToneMapData.m_fExposure = ClampF(tm.m_fExposure, -8.0f, 8.0f);
  m_ToneMapData.m_fContrast = ClampF(tm.m_fContrast, 0.0f, 1.0f);
  m_ToneMapData.m_fLightAdaptation = ClampF(tm.m_fLightAdaptation, 0.0f, 1.0f);
  m_ToneMapData.m_fChromaticAdaptation = ClampF(tm.m_fChromaticAdaptation, 0.0f, 1.0f);
  m_ToneMapData.m_fLowDensity = ClampF(tm.m_fLowDensity, 0.0f, 1.0f);
  m_ToneMapData.m_fHighDensity = ClampF(tm.m_fHighDensity, 0.0f, 1.0f);
}

void CZRayTracer::SetLightTracing(bool bOn) {
  if (bOn == m_bLightTracing) return;
  Restart(kClear);
  m_bLightTracing = bOn;
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoLights);
  Mark(kZRTRedoReshadeAll);
}

void CZRayTracer::SetPhotonCount(int32_t nCount) {
  // A signed maximum, so negative counts become 1000 here, unlike the settings that go through
  // AtMost, where they become the upper limit.
  nCount = std::max<int32_t>(nCount, 1000);
  if (nCount == m_nPhotonCount) return;
  Restart(kClear);
  m_nPhotonCount = nCount;
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoLights);
  Mark(kZRTRedoReshadeAll);
}

void CZRayTracer::SetMaxBounces(int32_t nBounces) {
  nBounces = std::max<int32_t>(nBounces, 1);
  if (nBounces == m_IrradianceGrid.m_nMaxBounces) return;
  Restart(kClear);
  m_IrradianceGrid.m_nMaxBounces = nBounces;
  // The bounce, resolution and bleeding setters mark the photons but not kZRTRedoLights, which the
  // photon count and the light tracing switch mark in addition.
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoReshadeAll);
}

void CZRayTracer::SetGridResolution(float fResolution) {
  fResolution = ClampF(fResolution, 0.0f, 1.0f);
  if (fResolution == m_IrradianceGrid.m_fGridResolution) return;
  Restart(kClear);
  m_IrradianceGrid.m_fGridResolution = fResolution;
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoReshadeAll);
}

void CZRayTracer::SetBleeding(float fBleeding) {
  fBleeding = ClampF(fBleeding, 0.0f, 1.0f);
  if (fBleeding == m_IrradianceGrid.m_fBleeding) return;
  Restart(kClear);
  m_IrradianceGrid.m_fBleeding = fBleeding;
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoReshadeAll);
}

void CZRayTracer::SetIntensity(float fIntensity) {
  fIntensity = std::max(0.0f, fIntensity);
  if (fIntensity == m_IrradianceGrid.m_fIntensity) return;
  Restart(kClear);
  m_IrradianceGrid.m_fIntensity = fIntensity;
  // The photons are not marked: a new intensity asks for new tone data and shading only.
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoReshadeAll);
}

void CZRayTracer::SetMultiPass(bool bOn) {
  if (bOn == m_bMultiPass) return;
  // Switching multipass on clears the image, while switching it off keeps the present one on
  // screen.
  Restart(bOn ? kClear : kKeep);
  m_bMultiPass = bOn;
}

void CZRayTracer::SetPassCount(int32_t nCount) {
  nCount = AtMost(nCount, 100);
  // Runs after AtMost, which has already turned a negative count into 100, so only 0 to 3 are
  // raised here: 2 gives 4, -1 gives 100 and 500 gives 100.
  nCount = std::max<int32_t>(nCount, 4);
  if (nCount == m_nPassCount) return;
  Restart(kClear);
  m_nPassCount = nCount;
  MarkPasses();
}

void CZRayTracer::SetFilter(bool bOn) {
  if (bOn == m_bFilter) return;
  Restart(kClear);
  m_bFilter = bOn;
}

void CZRayTracer::SetPixelRotation(bool bOn) {
  if (bOn == m_bPixelRotation) return;
  Restart(kClear);
  m_bPixelRotation = bOn;
}

void CZRayTracer::SetLightSampleTotal(int32_t nTotal) {
  nTotal = AtMost(nTotal, 1000);
  if (nTotal == m_nLightSampleTotal) return;
  Restart(kClear);
  m_nLightSampleTotal = nTotal;
  MarkPasses();
}

void CZRayTracer::SetLightRadius(float fRadius) {
  fRadius = ClampF(fRadius, 0.1f, 250000.0f);
  if (fRadius == m_fLightRadius) return;
  Restart(kClear);
  m_fLightRadius = fRadius;
  MarkPasses();
}

void CZRayTracer::SetOcclusionRayTotal(int32_t nTotal) {
  nTotal = AtMost(nTotal, 250);
  if (nTotal == m_nOcclusionRayTotal) return;
  Restart(kClear);
  m_nOcclusionRayTotal = nTotal;
  MarkPasses();
}

void CZRayTracer::SetOcclusionFadePasses(int32_t nPasses) {
  nPasses = AtMost(nPasses, 250);
  // There cannot be more fade passes than occlusion rays: with a total of 16, a request for 40
  // becomes 16. A total of 0 skips this limit, which would otherwise force the passes to 0 and
  // lose the request.
  if (m_nOcclusionRayTotal != 0) nPasses = AtMost(nPasses, static_cast<uint32_t>(m_nOcclusionRayTotal));
  if (nPasses == m_nOcclusionFadePasses) return;
  Restart(kKeep);
  m_nOcclusionFadePasses = nPasses;
}

void CZRayTracer::SetOcclusionDistance(float fDistance) {
  fDistance = ClampF(fDistance, 0.1f, 1e9f);
  if (fDistance == m_fOcclusionDistance) return;
  Restart(kClear);
  m_fOcclusionDistance = fDistance;
  MarkPasses();
}

void CZRayTracer::SetGlossySampleTotal(int32_t nTotal) {
  // A total of 0 is allowed and switches the glossy passes off in the shading code; a negative
  // total becomes 500.
  nTotal = AtMost(nTotal, 500);
  if (nTotal == m_nGlossySampleTotal) return;
  Restart(kClear);
  m_nGlossySampleTotal = nTotal;
  MarkPasses();
}
