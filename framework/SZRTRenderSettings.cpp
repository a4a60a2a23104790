/*
 * Fills, stores and loads four settings records whose counters show a reader that something
 * changed. Each record follows the same pattern: Init sets defaults and zeroes the counters, Write
 * puts fields out in a fixed order, and Read bumps the counters and takes the fields back in that
 * order. The stream carries no field names here, so a change to one side's order or types needs
 * the same change in the other. Render settings also check the stream version, because older
 * streams lack some fields. Failures travel as negative results and stop the record at once.
 */
#include "SZRTRenderSettings.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZResult.h"

// Evaluates the expression once and leaves the calling function on a negative result; zero and
// positive results go on. The do/while wrapper makes it a single statement, so it can stand under
// an if without braces.
#define ZRETURN_IF_FAILED(expr) \
  do {                          \
    int nR_ = (expr);           \
    if (nR_ < 0) return nR_;    \
  } while (0)

namespace {

// An index stored with a count of values: the stream names it, so one at or
// above the count gives the field's default and the read goes on.
int ReadIndexOrDefault(CZIStream& stream, uint32_t nCount, int32_t nDefault, int32_t& v) {
  uint32_t u = 0;
  int nResult = stream.ReadIndex(nCount, u);
  if (nResult < 0) return nResult;
  // With a count of 9 and a default of 5, a stored 8 is kept while 9 becomes 5. The comparison is
  // unsigned, so the cast only sees values below the count.
  v = u < nCount ? static_cast<int32_t>(u) : nDefault;
  return nResult;
}

}  // namespace

int32_t ZRoundAASamples(int32_t nSamples) {
  static const int32_t kSteps[] = {1, 5, 9, 16, 256};
  // Zero passes this test and becomes 1 on the next line; only negative counts join the large ones
  // at 256.
  if (nSamples < 0 || nSamples >= 256) return 256;
  if (nSamples <= 1) return 1;
  for (int i = 1; i < 5; ++i) {
    // Stops at the first step not below the count. For 7 that is 9, with 5 before it: both are 2
    // away, so 5 wins. Between 16 and 256 the middle is 136, which still gives 16, while 137 gives
    // 256.
    if (nSamples > kSteps[i]) continue;
    // Between two steps: the nearer, the smaller on a tie.
    return (nSamples - kSteps[i - 1] <= kSteps[i] - nSamples) ? kSteps[i - 1] : kSteps[i];
  }
  return 256;
}

void tagSZRTRenderSettings::Init() {
  m_bShadows = true;
  m_nMaxTransmissionDepth = 4;
  m_nMaxReflectionDepth = 1;
  m_fReflectionFadeScale = 100.0f;
  m_nAAMode = 2;
  m_nAASamples = 5;
  m_fContrastThreshold = 0.1f;
  m_fToneClipFraction = 0.05f;
  m_bAAShadows = true;
  m_bShowProgressiveImage = true;
  m_bShowProgressBar = false;
  m_nDisplayShading = 5;
  m_nTimeSliceMs = 500;
  m_bFullShadowUpdate = true;
  m_nChangeCount = 0;
  m_nDisplayChangeCount = 0;
}

// Init zeroes both counters, so they are saved first and put back one higher. Otherwise a reader
// that remembers the last count could miss the change.
void tagSZRTRenderSettings::InitOldFile() {
  int32_t nChanges = m_nChangeCount;
  int32_t nDisplayChanges = m_nDisplayChangeCount;
  Init();
  m_fReflectionFadeScale = 170688.0f;
  m_nTimeSliceMs = 250;
  m_bFullShadowUpdate = false;
  m_nChangeCount = nChanges + 1;
  m_nDisplayChangeCount = nDisplayChanges + 1;
}

// Writes the newest layout only, with five flags and no version test; Read's version branches
// serve older streams. The change counters are not stored.
int tagSZRTRenderSettings::Write(CZOStream& stream) const {
  ZRETURN_IF_FAILED(stream.WriteFlags5(m_bShadows, m_bAAShadows, m_bShowProgressiveImage, m_bShowProgressBar,
                                       m_bFullShadowUpdate));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nMaxTransmissionDepth));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nMaxReflectionDepth));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fReflectionFadeScale));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nTimeSliceMs));
  ZRETURN_IF_FAILED(stream.WriteIndex(9, static_cast<uint32_t>(m_nDisplayShading)));
  ZRETURN_IF_FAILED(stream.WriteIndex(4, static_cast<uint32_t>(m_nAAMode)));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nAASamples));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fContrastThreshold));
  return stream.WriteFloat(m_fToneClipFraction);
}

// A failure midway leaves the fields read so far replaced and the rest as they were. The counters
// are bumped before the first read, so even a partial load counts as a change.
int tagSZRTRenderSettings::Read(CZIStream& stream) {
  ++m_nChangeCount;
  ++m_nDisplayChangeCount;
  int nResult = kZOk;
  // The tests run from newest to oldest, as a newer stream would also satisfy the lower bound.
  // Flags an older stream lacks keep their present values: the shadow switch up to 3.0.53, and the
  // full shadow update also up to 3.0.52. The record therefore needs values before it is read.
  if (stream.IsVersionNewerThan(3, 0, 53)) {
    nResult = stream.ReadFlags5(m_bShadows, m_bAAShadows, m_bShowProgressiveImage, m_bShowProgressBar,
                                m_bFullShadowUpdate);
  } else if (stream.IsVersionNewerThan(3, 0, 52)) {
    nResult =
        stream.ReadFlags4(m_bAAShadows, m_bShowProgressiveImage, m_bShowProgressBar, m_bFullShadowUpdate);
  } else {
    nResult = stream.ReadFlags3(m_bAAShadows, m_bShowProgressiveImage, m_bShowProgressBar);
  }
  ZRETURN_IF_FAILED(nResult);
  ZRETURN_IF_FAILED(stream.ReadLong(m_nMaxTransmissionDepth));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nMaxReflectionDepth));
  if (stream.IsVersionNewerThan(5, 0, 1)) {
    ZRETURN_IF_FAILED(stream.ReadFloat(m_fReflectionFadeScale));
  } else {
    // The same distance InitOldFile sets, not the 100 that Init gives new records.
    m_fReflectionFadeScale = 170688.0f;
  }
  ZRETURN_IF_FAILED(stream.ReadLong(m_nTimeSliceMs));
  ZRETURN_IF_FAILED(ReadIndexOrDefault(stream, 9, 5, m_nDisplayShading));
  // Older streams hold no bytes for these three fields, so reading them would shift everything
  // after. They keep their earlier values.
  if (stream.IsVersionNewerThan(3, 0, 52)) {
    ZRETURN_IF_FAILED(ReadIndexOrDefault(stream, 4, 2, m_nAAMode));
    ZRETURN_IF_FAILED(stream.ReadLong(m_nAASamples));
    ZRETURN_IF_FAILED(stream.ReadFloat(m_fContrastThreshold));
  }
  if (stream.IsVersionNewerThan(5, 0, 0)) {
    ZRETURN_IF_FAILED(stream.ReadFloat(m_fToneClipFraction));
  }
  return kZOk;
}

void tagSZRTToneMapSettings::Init() {
  m_nMode = 1;
  m_fExposure = 0.0f;
  m_fContrast = 0.0f;
  m_fLightAdaptation = 1.0f;
  m_fChromaticAdaptation = 0.0f;
  m_fLowDensity = 0.0f;
  m_fHighDensity = 0.0f;
  m_nChangeCount = 0;
}

int tagSZRTToneMapSettings::Write(CZOStream& stream) const {
  ZRETURN_IF_FAILED(stream.WriteIndex(4, static_cast<uint32_t>(m_nMode)));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fExposure));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fContrast));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fLightAdaptation));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fChromaticAdaptation));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fLowDensity));
  return stream.WriteFloat(m_fHighDensity);
}

int tagSZRTToneMapSettings::Read(CZIStream& stream) {
  ++m_nChangeCount;
  // A mode of 4 or above falls back to 1, the value Init sets.
  ZRETURN_IF_FAILED(ReadIndexOrDefault(stream, 4, 1, m_nMode));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fExposure));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fContrast));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fLightAdaptation));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fChromaticAdaptation));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fLowDensity));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fHighDensity));
  return kZOk;
}

void tagSZRTLightTracingSettings::Init() {
  m_bEnabled = true;
  m_nPhotonCount = 20000;
  m_nMaxBounces = 4;
  m_fGridResolution = 0.07f;
  m_fBleeding = 0.5f;
  m_fIntensity = 0.0f;
  m_nChangeCount = 0;
}

// Differs from Init only in the bounce limit, 10 instead of 4, and in carrying the counter on
// instead of restarting it.
void tagSZRTLightTracingSettings::InitOldFile() {
  int32_t nChanges = m_nChangeCount;
  Init();
  m_nMaxBounces = 10;
  m_nChangeCount = nChanges + 1;
}

// The intensity is not part of the stored record, so Read leaves it at whatever it was before.
int tagSZRTLightTracingSettings::Write(CZOStream& stream) const {
  ZRETURN_IF_FAILED(stream.WriteBool(m_bEnabled));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nPhotonCount));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nMaxBounces));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fGridResolution));
  return stream.WriteFloat(m_fBleeding);
}

int tagSZRTLightTracingSettings::Read(CZIStream& stream) {
  ++m_nChangeCount;
  ZRETURN_IF_FAILED(stream.ReadBool(m_bEnabled));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nPhotonCount));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nMaxBounces));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fGridResolution));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fBleeding));
  return kZOk;
}

void tagSZRTMultiPassSettings::Init() {
  m_bEnabled = false;
  m_nPassCount = 0;
  m_bFilter = false;
  m_bPixelRotation = false;
  m_nLightSampleTotal = 1;
  m_fLightRadius = 0.0f;
  m_nOcclusionRayTotal = 0;
  m_nOcclusionFadePasses = 1;
  m_fOcclusionDistance = 0.0f;
  m_nGlossySampleTotal = 0;
  m_nChangeCount = 0;
}

int tagSZRTMultiPassSettings::Write(CZOStream& stream) const {
  // The three switches go out together ahead of the numbers, although the struct keeps the pass
  // count between them; Read takes them in this same grouping.
  ZRETURN_IF_FAILED(stream.WriteFlags3(m_bEnabled, m_bFilter, m_bPixelRotation));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nPassCount));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nLightSampleTotal));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fLightRadius));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nOcclusionRayTotal));
  ZRETURN_IF_FAILED(stream.WriteLong(m_nOcclusionFadePasses));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fOcclusionDistance));
  return stream.WriteLong(m_nGlossySampleTotal);
}

int tagSZRTMultiPassSettings::Read(CZIStream& stream) {
  ++m_nChangeCount;
  ZRETURN_IF_FAILED(stream.ReadFlags3(m_bEnabled, m_bFilter, m_bPixelRotation));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nPassCount));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nLightSampleTotal));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fLightRadius));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nOcclusionRayTotal));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nOcclusionFadePasses));
  ZRETURN_IF_FAILED(stream.ReadFloat(m_fOcclusionDistance));
  ZRETURN_IF_FAILED(stream.ReadLong(m_nGlossySampleTotal));
  return kZOk;
}
