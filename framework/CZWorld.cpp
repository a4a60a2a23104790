/*
 * Files entities into one list per family and answers reads and writes of the world's parameters.
 * File and Unfile keep the list, the entity's filing count and its world index in step; objects
 * with macro info also enter a compact list and a slot list. The typed getters and setters switch
 * on the parameter id and pass ids they don't handle to CZCompositeObject. Settings records are
 * written through StoreIfChanged, so a record's counter moves only when a value really changes.
 * WriteData and ReadData must agree on one field order, and reading adds version tests for older
 * files.
 */
#include "CZWorld.h"

#include <algorithm>

#include "CZAction.h"
#include "CZBehavior.h"
#include "CZDataMap.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {
constexpr int32_t kLongReadLimit = 2147483647;
// One bit of a sound map's load phase mask; PropagateDeferredLoad changes this bit and keeps the
// others.
constexpr uint8_t kLoadPhaseDeferred = 0x04;

// Stores a value that differs from the field's and bumps the record's counter.
template <class T>
bool StoreIfChanged(T& field, T value, int32_t& nCounter) {
  // The comparison is exact, also for floats. A NaN never equals itself and would bump the counter
  // on every write, which is why the float setters limit the value before it gets here.
  if (field == value) return false;
  field = value;
  ++nCounter;
  return true;
}

int32_t ClampLong(int32_t nValue, int32_t nLow, int32_t nHigh) {
  return nValue < nLow ? nLow : (nValue > nHigh ? nHigh : nValue);
}

// A value that is not a number takes the lower bound, so a setting never holds one.
float ClampFloat(float fValue, float fLow, float fHigh) {
  // Written as a negated >= because every comparison with NaN is false: the negation is then true
  // and fLow is returned. A plain fValue < fLow would let NaN through both tests.
  if (!(fValue >= fLow)) return fLow;
  return fValue > fHigh ? fHigh : fValue;
}

float AtLeast(float fValue, float fLow) {
  // NaN fails the comparison and becomes fLow here too. There is no upper bound, so infinity
  // passes.
  return fValue >= fLow ? fValue : fLow;
}

// Long parameters read back as stored when in [0, 2147483646], else 2147483647.
int32_t LongForReading(int32_t nValue) {
  return (nValue >= 0 && nValue < kLongReadLimit) ? nValue : kLongReadLimit;
}

// Only a negative result counts as failure; zero and positive codes are dropped and the function
// goes on. The do-while form makes the macro a single statement, so it can follow an unbraced if,
// as in ReadData.
#define ZRETURN_IF_FAILED(expr) \
  do {                          \
    int nR_ = (expr);           \
    if (nR_ < 0) return nR_;    \
  } while (0)
}  // namespace

// These values and the Init results also serve as the defaults for loading: ReadData leaves a
// setting alone when the file is too old to hold it, apart from the two records it sets with
// InitOldFile.
CZWorld::CZWorld() : m_fSnapTolerance(0.01f), m_fTextureMappingSize(0.0f), m_fRayTracerDistance(80000.0f) {
  m_RenderSettings.Init();
  m_ToneMapSettings.Init();
  m_LightTracingSettings.Init();
  m_MultiPassSettings.Init();
  SetFlag(kZObjFlagVisible, false);
}

CZWorld::~CZWorld() {}

void CZWorld::Reset() {
  m_MacroObjectSlots.FreeBuffer();
  CZCompositeObject::Reset();
}

// One contiguous range per block: 300030xx for the world's own values, 300031xx render, 300032xx
// light tracing, 300033xx multi-pass and 300034xx tone mapping. A new id must extend its range, or
// GetParamType and IsParamWritable hand it to the composite; 30003115, for example, is outside
// today.
bool CZWorld::IsWorldParam(int32_t nParamID) {
  return (nParamID >= 30003001 && nParamID <= 30003007) || (nParamID >= 30003101 && nParamID <= 30003114) ||
         (nParamID >= 30003201 && nParamID <= 30003206) || (nParamID >= 30003301 && nParamID <= 30003310) ||
         (nParamID >= 30003401 && nParamID <= 30003407);
}

// Only long and bool ids are listed. Any other id inside the world's ranges is reported as float
// by the default branch, for example 30003110, so a new long or bool parameter needs its own case
// here as well as in the getter and setter.
uint32_t CZWorld::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case 30003001:
    case 30003002:
    case 30003101:
    case 30003102:
    case 30003106:
    case 30003107:
    case 30003108:
    case 30003109:
    case 30003202:
    case 30003203:
    case 30003302:
    case 30003305:
    case 30003307:
    case 30003308:
    case 30003310:
    case 30003401:
      return kZValueLong;
    case 30003103:
    case 30003104:
    case 30003105:
    case 30003111:
    case 30003112:
    case 30003201:
    case 30003301:
    case 30003303:
    case 30003304:
      return kZValueBool;
    default:
      return IsWorldParam(nParamID) ? kZValueFloat : CZCompositeObject::GetParamType(nParamID);
  }
}

// The four ids refused here report live values of the primary viewer. SetParamLong and
// SetParamFloat match this by returning without storing, so a write to them doesn't reach the
// composite either.
bool CZWorld::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamWorldViewerWidth:
    case kZParamWorldViewerHeight:
    case kZParamWorldFrameRate:
    case kZParamWorldCameraInfo:
      return false;
    default:
      return IsWorldParam(nParamID) ? true : CZCompositeObject::IsParamWritable(nParamID);
  }
}

bool CZWorld::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case 30003103:
      return m_RenderSettings.m_bAAShadows;
    case 30003104:
      return m_RenderSettings.m_bShowProgressiveImage;
    case 30003105:
      return m_RenderSettings.m_bShowProgressBar;
    case 30003111:
      return m_RenderSettings.m_bFullShadowUpdate;
    case 30003112:
      return m_RenderSettings.m_bShadows;
    case 30003201:
      return m_LightTracingSettings.m_bEnabled;
    case 30003301:
      return m_MultiPassSettings.m_bEnabled;
    case 30003303:
      return m_MultiPassSettings.m_bFilter;
    case 30003304:
      return m_MultiPassSettings.m_bPixelRotation;
    default:
      return CZCompositeObject::GetParamBool(nParamID);
  }
}

// The render record has two counters. Progressive image, progress bar and full shadow update, like
// the display shading and time slice in SetParamLong, bump m_nDisplayChangeCount; the other render
// settings bump m_nChangeCount. A new setting has to choose one of them.
void CZWorld::SetParamBool(int32_t nParamID, bool bValue) {
  SZRTRenderSettings& rs = m_RenderSettings;
  switch (nParamID) {
    case 30003103:
      StoreIfChanged(rs.m_bAAShadows, bValue, rs.m_nChangeCount);
      return;
    case 30003104:
      StoreIfChanged(rs.m_bShowProgressiveImage, bValue, rs.m_nDisplayChangeCount);
      return;
    case 30003105:
      StoreIfChanged(rs.m_bShowProgressBar, bValue, rs.m_nDisplayChangeCount);
      return;
    case 30003111:
      StoreIfChanged(rs.m_bFullShadowUpdate, bValue, rs.m_nDisplayChangeCount);
      return;
    case 30003112:
      StoreIfChanged(rs.m_bShadows, bValue, rs.m_nChangeCount);
      return;
    case 30003201:
      StoreIfChanged(m_LightTracingSettings.m_bEnabled, bValue, m_LightTracingSettings.m_nChangeCount);
      return;
    case 30003301:
      StoreIfChanged(m_MultiPassSettings.m_bEnabled, bValue, m_MultiPassSettings.m_nChangeCount);
      return;
    case 30003303:
      StoreIfChanged(m_MultiPassSettings.m_bFilter, bValue, m_MultiPassSettings.m_nChangeCount);
      return;
    case 30003304:
      StoreIfChanged(m_MultiPassSettings.m_bPixelRotation, bValue, m_MultiPassSettings.m_nChangeCount);
      return;
    default:
      CZCompositeObject::SetParamBool(nParamID, bValue);
  }
}

// Several written codes share one stored code, so a value may read back differently. Writing 2
// stores 1, which ReadDisplayShading returns as 3; writing 6 stores 7 and reads 7; -5 stores 2 and
// reads 0; 9 stores 8 and reads 8.
int32_t CZWorld::StoredDisplayShading(int32_t nWritten) {
  if (nWritten <= 0) return 2;
  switch (nWritten) {
    case 1:
      return 3;
    case 2:
    case 3:
      return 1;
    case 4:
      return 0;
    case 5:
      return 5;
    case 6:
    case 7:
      return 7;
    default:
      return 8;
  }
}

// Accepts more codes than StoredDisplayShading produces: stored 4 and 6 read as 3 and 7. Writing
// such a reading back changes the stored code, from 4 to 1 and from 6 to 7. An unknown code reads
// as 0, the same as stored 2.
int32_t CZWorld::ReadDisplayShading(int32_t nStored) {
  switch (nStored) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 2:
      return 0;
    case 3:
      return 1;
    case 4:
      return 3;
    case 5:
      return 5;
    case 6:
    case 7:
      return 7;
    case 8:
      return 8;
    default:
      return 0;
  }
}

int32_t CZWorld::GetParamLong(int32_t nParamID, int32_t nSpace) {
  const SZRTRenderSettings& rs = m_RenderSettings;
  const SZRTMultiPassSettings& mp = m_MultiPassSettings;
  int32_t nValue = 0;
  switch (nParamID) {
    case kZParamWorldViewerWidth:
    case kZParamWorldViewerHeight: {
      int32_t nWidth = 0;
      int32_t nHeight = 0;
      // Without a universe manager both sizes stay 0, and 0 is what the caller reads.
      if (GetUniverseMgr()) GetUniverseMgr()->GetPrimaryViewerSize(&nWidth, &nHeight);
      nValue = nParamID == kZParamWorldViewerWidth ? nWidth : nHeight;
      break;
    }
    case 30003101:
      nValue = rs.m_nMaxTransmissionDepth;
      break;
    case 30003102:
      nValue = rs.m_nMaxReflectionDepth;
      break;
    case 30003106:
      nValue = ReadDisplayShading(rs.m_nDisplayShading);
      break;
    case 30003107:
      nValue = rs.m_nTimeSliceMs;
      break;
    case 30003108:
      nValue = rs.m_nAAMode;
      break;
    case 30003109:
      nValue = rs.m_nAASamples;
      break;
    case 30003202:
      nValue = m_LightTracingSettings.m_nPhotonCount;
      break;
    case 30003203:
      nValue = m_LightTracingSettings.m_nMaxBounces;
      break;
    case 30003302:
      nValue = mp.m_nPassCount;
      break;
    case 30003305:
      nValue = mp.m_nLightSampleTotal;
      break;
    case 30003307:
      nValue = mp.m_nOcclusionRayTotal;
      break;
    case 30003308:
      nValue = mp.m_nOcclusionFadePasses;
      break;
    case 30003310:
      nValue = mp.m_nGlossySampleTotal;
      break;
    case 30003401:
      nValue = m_ToneMapSettings.m_nMode;
      break;
    default:
      return CZCompositeObject::GetParamLong(nParamID, nSpace);
  }
  // Only the world's own values pass through this filter; the composite's result is returned
  // unchanged above. A negative setting, say -1, is reported as 2147483647.
  return LongForReading(nValue);
}

// Values are limited before they are compared, so writing 12 to 30003101 while it holds 10 changes
// nothing and leaves the counter alone. Three policies are used: counts with a range are clamped,
// some have only a lower bound (10 for 30003107 becomes 50), and mode codes outside their range
// are ignored, keeping the old mode.
void CZWorld::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  SZRTRenderSettings& rs = m_RenderSettings;
  SZRTLightTracingSettings& lt = m_LightTracingSettings;
  SZRTMultiPassSettings& mp = m_MultiPassSettings;
  switch (nParamID) {
    case kZParamWorldViewerWidth:
    case kZParamWorldViewerHeight:
      return;
    case 30003101:
      StoreIfChanged(rs.m_nMaxTransmissionDepth, ClampLong(nValue, 0, 10), rs.m_nChangeCount);
      return;
    case 30003102:
      StoreIfChanged(rs.m_nMaxReflectionDepth, ClampLong(nValue, 0, 10), rs.m_nChangeCount);
      return;
    case 30003106:
      // The store must stay the left operand: with the operands swapped, a world without a
      // universe manager would not store the mode at all. The manager is told only when the stored
      // code changes, so writing 3 after 2 is silent, as both store 1.
      if (StoreIfChanged(rs.m_nDisplayShading, StoredDisplayShading(nValue), rs.m_nDisplayChangeCount) &&
          GetUniverseMgr())
        GetUniverseMgr()->OnRenderSettingsChanged();
      return;
    case 30003107:
      StoreIfChanged(rs.m_nTimeSliceMs, nValue < 50 ? 50 : nValue, rs.m_nDisplayChangeCount);
      return;
    case 30003108:
      // A mode is a choice and not an amount, so 0 or 4 is dropped and not moved to the nearest
      // valid mode.
      if (nValue >= 1 && nValue <= 3) StoreIfChanged(rs.m_nAAMode, nValue, rs.m_nChangeCount);
      return;
    case 30003109:
      // Negative requests become 0 before rounding, and rounding comes before the comparison, so a
      // request that rounds to the count already stored does not bump the counter.
      StoreIfChanged(rs.m_nAASamples, ZRoundAASamples(nValue < 0 ? 0 : nValue), rs.m_nChangeCount);
      return;
    case 30003202:
      StoreIfChanged(lt.m_nPhotonCount, nValue < 1000 ? 1000 : nValue, lt.m_nChangeCount);
      return;
    case 30003203:
      StoreIfChanged(lt.m_nMaxBounces, nValue < 1 ? 1 : nValue, lt.m_nChangeCount);
      return;
    case 30003302:
      StoreIfChanged(mp.m_nPassCount, ClampLong(nValue, 1, 100), mp.m_nChangeCount);
      return;
    case 30003305:
      StoreIfChanged(mp.m_nLightSampleTotal, ClampLong(nValue, 0, 1000), mp.m_nChangeCount);
      return;
    case 30003307:
      StoreIfChanged(mp.m_nOcclusionRayTotal, ClampLong(nValue, 0, 250), mp.m_nChangeCount);
      return;
    case 30003308:
      StoreIfChanged(mp.m_nOcclusionFadePasses, ClampLong(nValue, 1, 250), mp.m_nChangeCount);
      return;
    case 30003310:
      StoreIfChanged(mp.m_nGlossySampleTotal, ClampLong(nValue, 0, 500), mp.m_nChangeCount);
      return;
    case 30003401:
      if (nValue >= 0 && nValue <= 3)
        StoreIfChanged(m_ToneMapSettings.m_nMode, nValue, m_ToneMapSettings.m_nChangeCount);
      return;
    default:
      CZCompositeObject::SetParamLong(nParamID, nSpace, nValue);
  }
}

// Frame rate and camera info are asked from the universe manager at each call and read 0 without
// one; the other world floats are returned exactly as stored.
float CZWorld::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  switch (nParamID) {
    case kZParamWorldFrameRate:
      return pMgr ? pMgr->GetPrimaryFrameRate() : 0.0f;
    case kZParamWorldSnapTolerance:
      return m_fSnapTolerance;
    case kZParamWorldCameraInfo:
      return pMgr ? pMgr->GetPrimaryCameraInfoValue() : 0.0f;
    case kZParamWorldTextureMappingSize:
      return m_fTextureMappingSize;
    case kZParamWorldRayTracerDistance:
      return m_fRayTracerDistance;
    case 30003110:
      return m_RenderSettings.m_fContrastThreshold;
    case 30003113:
      return m_RenderSettings.m_fToneClipFraction;
    case 30003114:
      return m_RenderSettings.m_fReflectionFadeScale;
    case 30003204:
      return m_LightTracingSettings.m_fGridResolution;
    case 30003205:
      return m_LightTracingSettings.m_fBleeding;
    case 30003206:
      return m_LightTracingSettings.m_fIntensity;
    case 30003306:
      return m_MultiPassSettings.m_fLightRadius;
    case 30003309:
      return m_MultiPassSettings.m_fOcclusionDistance;
    case 30003402:
      return m_ToneMapSettings.m_fExposure;
    case 30003403:
      return m_ToneMapSettings.m_fContrast;
    case 30003404:
      return m_ToneMapSettings.m_fLightAdaptation;
    case 30003405:
      return m_ToneMapSettings.m_fChromaticAdaptation;
    case 30003406:
      return m_ToneMapSettings.m_fLowDensity;
    case 30003407:
      return m_ToneMapSettings.m_fHighDensity;
    default:
      return CZCompositeObject::GetParamFloat(nParamID, nSpace);
  }
}

void CZWorld::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  SZRTRenderSettings& rs = m_RenderSettings;
  SZRTLightTracingSettings& lt = m_LightTracingSettings;
  SZRTMultiPassSettings& mp = m_MultiPassSettings;
  SZRTToneMapSettings& tm = m_ToneMapSettings;
  switch (nParamID) {
    case kZParamWorldFrameRate:
    case kZParamWorldCameraInfo:
      return;
    case kZParamWorldSnapTolerance:
      // NaN fails the comparison too and ends up as the minimum, 0.0001.
      m_fSnapTolerance = fValue > kMinSnapTolerance ? fValue : kMinSnapTolerance;
      return;
    case kZParamWorldTextureMappingSize:
      // This value and the ray tracer distance are stored as given, with no limit and no change
      // counter.
      m_fTextureMappingSize = fValue;
      return;
    case kZParamWorldRayTracerDistance:
      m_fRayTracerDistance = fValue;
      return;
    case 30003110:
      StoreIfChanged(rs.m_fContrastThreshold, ClampFloat(fValue, 0.0f, 1.0f), rs.m_nChangeCount);
      return;
    case 30003113:
      StoreIfChanged(rs.m_fToneClipFraction, ClampFloat(fValue, 0.0f, 1.0f), rs.m_nChangeCount);
      return;
    case 30003114:
      StoreIfChanged(rs.m_fReflectionFadeScale, AtLeast(fValue, 0.0f), rs.m_nChangeCount);
      return;
    case 30003204:
      StoreIfChanged(lt.m_fGridResolution, ClampFloat(fValue, 0.0f, 1.0f), lt.m_nChangeCount);
      return;
    case 30003205:
      StoreIfChanged(lt.m_fBleeding, ClampFloat(fValue, 0.0f, 1.0f), lt.m_nChangeCount);
      return;
    case 30003206:
      StoreIfChanged(lt.m_fIntensity, AtLeast(fValue, 0.0f), lt.m_nChangeCount);
      return;
    case 30003306:
      StoreIfChanged(mp.m_fLightRadius, AtLeast(fValue, 0.0f), mp.m_nChangeCount);
      return;
    case 30003309:
      StoreIfChanged(mp.m_fOcclusionDistance, AtLeast(fValue, 0.1f), mp.m_nChangeCount);
      return;
    case 30003402:
      // The lower bound is negative here, so a NaN exposure becomes -8 and not 0.
      StoreIfChanged(tm.m_fExposure, ClampFloat(fValue, -8.0f, 8.0f), tm.m_nChangeCount);
      return;
    case 30003403:
      StoreIfChanged(tm.m_fContrast, ClampFloat(fValue, 0.0f, 1.0f), tm.m_nChangeCount);
      return;
    case 30003404:
      StoreIfChanged(tm.m_fLightAdaptation, ClampFloat(fValue, 0.0f, 1.0f), tm.m_nChangeCount);
      return;
    case 30003405:
      StoreIfChanged(tm.m_fChromaticAdaptation, ClampFloat(fValue, 0.0f, 1.0f), tm.m_nChangeCount);
      return;
    case 30003406:
      StoreIfChanged(tm.m_fLowDensity, ClampFloat(fValue, 0.0f, 1.0f), tm.m_nChangeCount);
      return;
    case 30003407:
      StoreIfChanged(tm.m_fHighDensity, ClampFloat(fValue, 0.0f, 1.0f), tm.m_nChangeCount);
      return;
    default:
      CZCompositeObject::SetParamFloat(nParamID, nSpace, fValue);
  }
}

// Every field is written unconditionally, so this order is the newest file layout and ReadData
// must follow it step by step. A field added to one needs the same place in the other, plus a
// version test there so that older files still load.
int CZWorld::WriteData(CZOStream& stream) {
  ZRETURN_IF_FAILED(CZCompositeObject::WriteData(stream));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fSnapTolerance));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fTextureMappingSize));
  ZRETURN_IF_FAILED(stream.WriteFloat(m_fRayTracerDistance));
  ZRETURN_IF_FAILED(m_RenderSettings.Write(stream));
  ZRETURN_IF_FAILED(m_LightTracingSettings.Write(stream));
  ZRETURN_IF_FAILED(m_MultiPassSettings.Write(stream));
  return m_ToneMapSettings.Write(stream);
}

// Each test asks whether the file is new enough to contain the field; skipping one that is present
// would shift everything read after it. A 4.0.0 file, for instance, holds the snap tolerance and
// the render and light tracing records, while the other settings keep their current values. A
// failed read returns at once and leaves the fields already read in place.
int CZWorld::ReadData(CZIStream& stream) {
  int nResult = CZCompositeObject::ReadData(stream);
  if (nResult < 0) return nResult;
  if (stream.IsVersionNewerThan(3, 0, 46)) ZRETURN_IF_FAILED(stream.ReadFloat(m_fSnapTolerance));
  if (stream.IsVersionNewerThan(4, 5, 6)) ZRETURN_IF_FAILED(stream.ReadFloat(m_fTextureMappingSize));
  if (stream.IsVersionNewerThan(5, 0, 8)) ZRETURN_IF_FAILED(stream.ReadFloat(m_fRayTracerDistance));
  if (stream.IsVersionNewerThan(3, 0, 50)) {
    ZRETURN_IF_FAILED(m_RenderSettings.Read(stream));
    ZRETURN_IF_FAILED(m_LightTracingSettings.Read(stream));
  } else {
    // Files without these records get the old-file values, replacing whatever the records held
    // before.
    m_RenderSettings.InitOldFile();
    m_LightTracingSettings.InitOldFile();
  }
  // The same version test as for the ray tracer distance, but the two cannot be merged, because
  // the render and light tracing records lie between them in the stream.
  if (stream.IsVersionNewerThan(5, 0, 8)) ZRETURN_IF_FAILED(m_MultiPassSettings.Read(stream));
  if (stream.IsVersionNewerThan(5, 0, 91)) ZRETURN_IF_FAILED(m_ToneMapSettings.Read(stream));
  // Returns the composite's own result, so a positive code from it reaches the caller.
  return nResult;
}

// Sound maps filed in this world get the deferred bit set or cleared, the rest of the mask staying
// as it was: 0x03 becomes 0x07 when deferring and 0x03 again afterwards. The composite then
// handles its own part.
void CZWorld::PropagateDeferredLoad(bool bDeferred) {
  for (int i = 0; i < m_DataMaps.GetCount(); ++i) {
    CZDataMap* pMap = m_DataMaps.GetAt(i);
    if (!pMap || !pMap->IsKindOf(kZClassSound)) continue;
    uint8_t nMask = pMap->GetLoadPhaseMask();
    pMap->SetLoadPhaseMask(
        static_cast<uint8_t>(bDeferred ? (nMask | kLoadPhaseDeferred) : (nMask & ~kLoadPhaseDeferred)));
  }
  CZCompositeObject::PropagateDeferredLoad(bDeferred);
}

void CZWorld::PropagateMode(int32_t nMode) {
  for (int i = 0; i < m_DataMaps.GetCount(); ++i) {
    CZDataMap* pMap = m_DataMaps.GetAt(i);
    if (pMap && pMap->IsKindOf(kZClassSound)) pMap->SetMode(nMode);
  }
  CZCompositeObject::PropagateMode(nMode);
}

// Duplicates are not rejected: an entity filed twice has two entries and two filings, and needs
// two removals. Capacity is raised ahead of the append, by 64 at first and by the current count
// once that is larger, so a full list of 128 gets room for 128 more.
template <class T>
void CZWorld::File(CZPtrFArray<T>& list, T* pEntity) {
  if (!pEntity) return;
  if (list.GetCount() >= list.GetCapacity()) list.Reserve(std::max(kGrowBy, list.GetCount()));
  list.Append(pEntity);
  pEntity->AddFiling();
  pEntity->SetWorldIndex(GetWorldIndex());
}

// Takes out one entry and one filing per call. pEntity must not be null, because its filing state
// is read before the search. When the entity is not in the list, kZFail is returned and neither
// list nor entity is changed.
template <class T>
int CZWorld::Unfile(CZPtrFArray<T>& list, T* pEntity) {
  // The first entry is the one removed. An entity filed once has one entry at
  // most (lists only lose entries behind the world's back), so it is looked for
  // from the end, where unloading takes entities; one filed more often, or
  // never, from the start.
  int i = -1;
  if (pEntity->IsFiledOnce()) {
    for (int j = list.GetCount() - 1; j >= 0; --j)
      if (list.GetAt(j) == pEntity) {
        i = j;
        break;
      }
  } else {
    i = list.Find(pEntity);
  }
  if (i < 0) return kZFail;
  list.RemoveAt(i);
  pEntity->RemoveFiling();
  pEntity->SetWorldIndex(kZWorldNone);
  return kZOk;
}

template <class T>
void CZWorld::Restamp(CZPtrFArray<T>& list) {
  for (int i = 0; i < list.GetCount(); ++i)
    if (T* pEntity = list.GetAt(i)) pEntity->SetWorldIndex(GetWorldIndex());
}

// The world's own index must be set first, since Restamp copies it from GetWorldIndex into the
// entities. The macro lists are not walked: an object that AddObject put there is also in
// m_Objects. A new family list has to be added here.
void CZWorld::Renumber(int32_t nIndex) {
  SetWorldIndex(nIndex);
  Restamp(m_Behaviors);
  Restamp(m_Sensors);
  Restamp(m_Actions);
  Restamp(m_Processors);
  Restamp(m_Objects);
  Restamp(m_Properties);
  Restamp(m_DataMaps);
}

void CZWorld::AddBehavior(CZBehavior* pBehavior) {
  File(m_Behaviors, pBehavior);
}
void CZWorld::AddSensor(CZSensor* pSensor) {
  File(m_Sensors, pSensor);
}
void CZWorld::AddAction(CZAction* pAction) {
  File(m_Actions, pAction);
}
void CZWorld::AddProcessor(CZProcessor* pProcessor) {
  File(m_Processors, pProcessor);
}
void CZWorld::AddObject(CZObject* pObject) {
  // File checks for null itself, but the flag test below dereferences the object. The flag is read
  // only at this moment; an object that gains macro info later has to be announced through
  // AddMacroObject.
  if (!pObject) return;
  File(m_Objects, pObject);
  if (pObject->HasFlag(kZObjFlagMacroInfo)) AddMacroObject(pObject);
}
void CZWorld::AddProperty(CZProperty* pProperty) {
  File(m_Properties, pProperty);
}
void CZWorld::AddDataMap(CZDataMap* pDataMap) {
  File(m_DataMaps, pDataMap);
}

int CZWorld::RemoveBehavior(CZBehavior* pBehavior) {
  return Unfile(m_Behaviors, pBehavior);
}
int CZWorld::RemoveSensor(CZSensor* pSensor) {
  return Unfile(m_Sensors, pSensor);
}
int CZWorld::RemoveAction(CZAction* pAction) {
  return Unfile(m_Actions, pAction);
}
int CZWorld::RemoveProcessor(CZProcessor* pProcessor) {
  return Unfile(m_Processors, pProcessor);
}
int CZWorld::RemoveObject(CZObject* pObject) {
  int nResult = Unfile(m_Objects, pObject);
  // The macro lists are touched only if the object was really filed here, so a failed removal
  // leaves them as they were.
  if (nResult >= 0) RemoveMacroObject(pObject);
  return nResult;
}
int CZWorld::RemoveProperty(CZProperty* pProperty) {
  return Unfile(m_Properties, pProperty);
}
int CZWorld::RemoveDataMap(CZDataMap* pDataMap) {
  return Unfile(m_DataMaps, pDataMap);
}

void CZWorld::AddMacroObject(CZObject* pObject) {
  // An object is filed once, however often it is announced.
  if (!pObject || m_MacroObjects.Contains(pObject)) return;
  // Both lists grow together but shrink differently: m_MacroObjects closes its gaps, while the
  // slot list keeps them. A new object gets a slot at the end, even when earlier slots are null.
  m_MacroObjects.Append(pObject);
  m_MacroObjectSlots.Append(pObject);
}

void CZWorld::RemoveMacroObject(CZObject* pObject) {
  if (!pObject || !m_MacroObjects.Remove(pObject)) return;
  // The info does not keep the slot index yet: the slot is searched for.
  int nSlot = m_MacroObjectSlots.Find(pObject);
  // The slot is emptied and not removed, so the indices of later objects stay valid. With A, B and
  // C in slots 0 to 2, removing B leaves A, null, C; adding B again puts it in slot 3.
  if (nSlot >= 0) m_MacroObjectSlots.SetAt(nSlot, nullptr);
}

// Walks backwards, so a processor filed later hides an earlier one of the same class. Ids are
// compared for equality, without IsKindOf, so a derived class with its own id doesn't match.
// Returns null when none is found.
CZProcessor* CZWorld::FindProcessorByClass(int32_t nClassID) const {
  for (int i = m_Processors.GetCount() - 1; i >= 0; --i) {
    CZProcessor* pProcessor = m_Processors.GetAt(i);
    if (pProcessor && pProcessor->GetClassID() == nClassID) return pProcessor;
  }
  return nullptr;
}
