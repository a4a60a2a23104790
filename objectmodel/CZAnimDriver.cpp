/*
 * Turns the reading of a time source into a map time and passes it to the typed subclass's Apply,
 * which Evaluate drives. Evaluate converts the source time with ClockToMapTime, takes off the hold
 * compensation, folds the result with CycleTime, applies it, and lets CheckEndOfRange compare it
 * with the time of the previous evaluation. Hold and Release share the held time and the
 * compensation, and GetEndClockTime counts the compensation too. When loading, ReadData must run
 * before ReadReferences, because the time parameter it reads decides whether a source reference
 * follows in the stream. Connect and Disconnect work on the current pointers, so a driver must
 * leave the lists before its source, map or target changes.
 */
#include "CZAnimDriver.h"

#include <cmath>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

// Lies below any map range, so the first evaluation after activation never counts as already past
// the end.
constexpr float kZMostNegativeFloat = -3.4028235e38f;
constexpr float kZMinSpeed = 0.01f;
// A time that lands exactly on the first or last key is not outside the range.
constexpr float kZRangeMargin = 0.0001f;
// Both counts go to the stream's index calls, so writer and reader must use the same values;
// ReadData also rejects an index that reaches them.
constexpr uint32_t kZInterpKindCount = 5;
constexpr uint32_t kZEndModeCount = 6;

// Zero and negative speeds become 0.01 as well: MapToClockTime divides by the speed, and direction
// is carried by the forward flag alone.
float ClampSpeed(float fSpeed) {
  return fSpeed >= kZMinSpeed ? fSpeed : kZMinSpeed;
}  // NaN too

}  // namespace

CZAnimDriver::CZAnimDriver() {
  RestoreDefaults(true);
}

void CZAnimDriver::RestoreDefaults(bool bAll) {
  m_pTimeSource = nullptr;
  m_nTimeParamID = kZParamNone;
  if (bAll) {
    m_bRelative = false;
    m_bKeepDriving = false;
  }
  m_fSpeed = 1.0f;
  m_fTimeOffset = 0.0f;
  m_bForward = true;
  m_bHold = false;
  m_fHeldTime = 0.0f;
  // A virtual call: from the constructor it resolves to this class's own version and gives 1,
  // while from Reset it reaches a subclass's override.
  m_nInterpKind = GetDefaultInterpKind();
  m_nPostMode = kZExtrapPlayOnce;
  m_nPreMode = kZExtrapPlayOnce;
  m_fLastTime = 0.0f;
  m_fHoldCompensation = 0.0f;
}

void CZAnimDriver::Reset() {
  RestoreDefaults(false);
  CZMixableProcessor::Reset();
}

// Sets the two fields only. The reader lists of the old and new source are untouched, so
// Disconnect belongs before this call and Connect after it.
void CZAnimDriver::SetTimeSource(CZEntity* pSource, int32_t nParamID) {
  m_pTimeSource = pSource;
  m_nTimeParamID = nParamID;
}

// Parameters.

uint32_t CZAnimDriver::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamDriverInterpKind:
    case kZParamDriverEndMode:
      return kZValueLong;
    case kZParamDriverTension:
    case kZParamDriverSpeed:
    case kZParamDriverTimeOffset:
      return kZValueFloat;
    case kZParamDriverRelative:
    case kZParamDriverCycle:
    case kZParamDriverForward:
    case kZParamDriverHold:
      return kZValueBool;
    default:
      return CZMixableProcessor::GetParamType(nParamID);
  }
}

bool CZAnimDriver::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamDriverRelative:
      return m_bRelative;
    case kZParamDriverCycle:
      return m_nPostMode == kZExtrapCycle;
    case kZParamDriverForward:
      return m_bForward;
    case kZParamDriverHold:
      return m_bHold;
    default:
      return CZMixableProcessor::GetParamBool(nParamID);
  }
}

void CZAnimDriver::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamDriverRelative:
      // An unchanged value returns early, so the universe manager updates the inputs only on a
      // real change.
      if (bValue == m_bRelative) return;
      m_bRelative = bValue;
      if (GetUniverseMgr()) GetUniverseMgr()->UpdateProcessorInputs(this);
      return;
    case kZParamDriverCycle:
      // Switching cycling off selects the constant mode, not the play-once default, and overwrites
      // both modes even if they differed. The getter looks at the post mode alone.
      m_nPreMode = m_nPostMode = bValue ? kZExtrapCycle : kZExtrapConstant;
      return;
    case kZParamDriverForward:
      m_bForward = bValue;
      return;
    case kZParamDriverHold:
      // The repeat must be ignored: a second Hold would take a new held time from a source that
      // has moved on, and a second Release would measure from a stale one.
      if (bValue == m_bHold) return;
      if (bValue)
        Hold();
      else
        Release(true);
      return;
    default:
      CZMixableProcessor::SetParamBool(nParamID, bValue);
  }
}

int32_t CZAnimDriver::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamDriverInterpKind) return m_nInterpKind;
  if (nParamID == kZParamDriverEndMode) return m_nPostMode;
  return CZMixableProcessor::GetParamLong(nParamID, nSpace);
}

void CZAnimDriver::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamDriverInterpKind) {
    if (AcceptsInterpKind(nValue)) m_nInterpKind = nValue;
    return;
  }
  if (nParamID == kZParamDriverEndMode) {
    // A value outside the range is dropped and both modes keep what they had.
    if (nValue >= 0 && nValue <= kZExtrapPlayOnce) m_nPreMode = m_nPostMode = nValue;
    return;
  }
  CZMixableProcessor::SetParamLong(nParamID, nSpace, nValue);
}

float CZAnimDriver::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    // Tension lives in the map, not in the driver: without a map it reads as 0 and setting it does
    // nothing.
    case kZParamDriverTension: {
      CZKeyedAnimMap* pMap = GetKeyedMap();
      return pMap ? pMap->GetTension() : 0.0f;
    }
    case kZParamDriverSpeed:
      return m_fSpeed;
    case kZParamDriverTimeOffset:
      return m_fTimeOffset;
    default:
      return CZMixableProcessor::GetParamFloat(nParamID, nSpace);
  }
}

void CZAnimDriver::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamDriverTension:
      if (CZKeyedAnimMap* pMap = GetKeyedMap()) pMap->SetTension(fValue);
      return;
    case kZParamDriverSpeed:
      m_fSpeed = ClampSpeed(fValue);
      return;
    case kZParamDriverTimeOffset:
      m_fTimeOffset = fValue;
      return;
    default:
      CZMixableProcessor::SetParamFloat(nParamID, nSpace, fValue);
  }
}

// Time.

float CZAnimDriver::ClockToMapTime(float fClock) {
  float fMap = (fClock - m_fTimeOffset) * m_fSpeed;
  if (m_bForward) return fMap;
  CZKeyedAnimMap* pMap = GetKeyedMap();
  return (pMap ? pMap->GetDuration() : 0.0f) - fMap;
}

float CZAnimDriver::MapToClockTime(float fMap) {
  if (m_bForward) return fMap / m_fSpeed + m_fTimeOffset;
  CZKeyedAnimMap* pMap = GetKeyedMap();
  float fDuration = pMap ? pMap->GetDuration() : 0.0f;
  return (fDuration - fMap) / m_fSpeed + m_fTimeOffset;
}

float CZAnimDriver::GetStartClockTime() {
  CZKeyedAnimMap* pMap = GetKeyedMap();
  // Only play-once starts at the map's first key; the other modes start at map time 0, which is
  // the time offset on the clock.
  if (m_bForward) return MapToClockTime(m_nPreMode == kZExtrapPlayOnce && pMap ? pMap->GetStartTime() : 0.0f);
  // Played backward, the map's end is reached first. As forward, the start is
  // where the play began; holds move only the end.
  if (!pMap) return MapToClockTime(0.0f);
  return MapToClockTime(m_nPreMode == kZExtrapPlayOnce ? pMap->GetEndTime() : pMap->GetDuration());
}

float CZAnimDriver::GetEndClockTime() {
  CZKeyedAnimMap* pMap = GetKeyedMap();
  // Example at speed 1, offset 0, keys from 0 to 10, held for 2 seconds: forward the compensation
  // is 2 and the end moves from clock 10 to 12. Backward the compensation is -2, and map time -2
  // converts to clock 12 as well.
  if (m_nPostMode == kZExtrapPlayOnce && pMap) {
    // The played time is the map time less the hold compensation, in both directions.
    if (m_bForward) return MapToClockTime(pMap->GetEndTime() + m_fHoldCompensation);
    return MapToClockTime(pMap->GetStartTime() + m_fHoldCompensation);
  }
  // Outside play-once the map sets no end, so the universe clock's end is used, or 0 without a
  // clock.
  CZClock* pClock = GetUniverseMgr() ? GetUniverseMgr()->GetUniverseClock() : nullptr;
  return pClock ? pClock->GetEnd() : 0.0f;
}

// Folds only on a side whose mode is cycle; other times pass through unchanged. With a range of 2
// to 6, time 7 becomes 3 and time 1 becomes 5. The forward and backward distances differ by
// exactly one range length, so the remainder is the same.
float CZAnimDriver::CycleTime(float fMap) {
  const float fStart = GetMapStartTime();
  const float fEnd = GetMapEndTime();
  if (fMap < fStart && m_nPreMode == kZExtrapCycle) {
    // A range of zero length would make fmod return NaN.
    if (fStart == fEnd) return fStart;
    double d = m_bForward ? static_cast<double>(fStart) - fMap : static_cast<double>(fEnd) - fMap;
    return static_cast<float>(fEnd - std::fmod(d, static_cast<double>(fEnd) - fStart));
  }
  if (fMap > fEnd && m_nPostMode == kZExtrapCycle) {
    if (fStart == fEnd) return fEnd;
    double d = m_bForward ? static_cast<double>(fMap) - fEnd : static_cast<double>(fMap) - fStart;
    return static_cast<float>(fStart + std::fmod(d, static_cast<double>(fEnd) - fStart));
  }
  return fMap;
}

float CZAnimDriver::GetSourceTime() {
  return m_pTimeSource ? m_pTimeSource->GetParamFloat(m_nTimeParamID, kZSpaceLocal) : 0.0f;
}

// Stores the played time, with earlier holds already taken off, so that Evaluate can use it
// without further correction.
void CZAnimDriver::Hold() {
  m_fHeldTime = ClockToMapTime(GetSourceTime()) - m_fHoldCompensation;
  m_bHold = true;
}

// Keeping the position makes the compensation equal to the current map time less the held time.
// Held at 3 and released at map time 5, it becomes 2, so map time 6 plays 4. Otherwise earlier
// holds are forgotten too and play jumps to the uncompensated time.
void CZAnimDriver::Release(bool bKeepPosition) {
  if (bKeepPosition)
    m_fHoldCompensation += ClockToMapTime(GetSourceTime()) - m_fHoldCompensation - m_fHeldTime;
  else
    m_fHoldCompensation = 0.0f;
  m_bHold = false;
}

// Evaluation.

void CZAnimDriver::OnActivate() {
  m_fLastTime = kZMostNegativeFloat;
}

int CZAnimDriver::Evaluate() {
  // A driver whose references did not resolve has nothing to play.
  if (!IsResolved()) return kZNothingToDo;
  float fTime;
  // The held time is still applied at each evaluation, but no end-of-range check is made.
  if (m_bHold) {
    fTime = CycleTime(m_fHeldTime);
    Apply(fTime, m_nPreMode, m_nPostMode);
  } else {
    fTime = CycleTime(ClockToMapTime(GetSourceTime()) - m_fHoldCompensation);
    Apply(fTime, m_nPreMode, m_nPostMode);
    CheckEndOfRange(fTime);
  }
  // Must come after CheckEndOfRange, which needs the previous evaluation's time to detect a
  // crossing.
  m_fLastTime = fTime;
  return kZOk;
}

void CZAnimDriver::CheckEndOfRange(float fTime) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  // Tested on the raw source time and ahead of the mode test, so it holds for each end mode and
  // repeats while the source is before the offset.
  if (GetSourceTime() < m_fTimeOffset) {
    pMgr->PostUniverseEvent(this);
    return;
  }
  if (m_nPostMode != kZExtrapPlayOnce) return;
  const float fStart = GetMapStartTime();
  const float fEnd = GetMapEndTime();
  if (fTime > fEnd + kZRangeMargin) {
    // The previous time was already past the end, so the exit has been reported.
    if (m_fLastTime > fEnd + kZRangeMargin) return;
    // By the rule of ClassifyApplyTime, play-once skips times outside the range. If evaluations
    // fall at 1.97 and 2.03 with the end at 2, the end value would not be written without this.
    if (pMgr->IsRunning()) ApplyAtMapEnd();
    pMgr->PostUniverseEvent(this);
    return;
  }
  // Reports only the crossing: the previous time must not have been below the start. After
  // activation the last time is far below it, so a driver that begins there reports nothing here.
  if (fTime < fStart - kZRangeMargin && m_fLastTime >= fStart - kZRangeMargin) pMgr->PostUniverseEvent(this);
}

int CZAnimDriver::CaptureCurrentState(int /*nKind*/, int32_t /*nParamID*/) {
  // Only an authoring host captures states; the player has none.
  return 0;
}

// Graph links.

void CZAnimDriver::Connect() {
  if (CZIOEntity* pSource = ZKindCast<CZIOEntity>(m_pTimeSource)) pSource->AddReaderProcessor(this);
  if (CZKeyedAnimMap* pMap = GetKeyedMap()) {
    pMap->AddReaderProcessor(this);
    pMap->AddOwner(this);
  }
  if (CZIOEntity* pTarget = ZKindCast<CZIOEntity>(GetTarget())) pTarget->AddWriterProcessor(this);
}

void CZAnimDriver::Disconnect() {
  if (CZIOEntity* pSource = ZKindCast<CZIOEntity>(m_pTimeSource)) pSource->RemoveReaderProcessor(this);
  if (CZKeyedAnimMap* pMap = GetKeyedMap()) {
    pMap->RemoveReaderProcessor(this);
    int nPos = pMap->FindOwner(this);
    if (nPos >= 0) pMap->RemoveOwnerAt(nPos);
  }
  if (CZIOEntity* pTarget = ZKindCast<CZIOEntity>(GetTarget())) pTarget->RemoveWriterProcessor(this);
}

void CZAnimDriver::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // For any other index the caller's variables stay as they were.
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pTimeSource;
  if (pParamID) *pParamID = m_nTimeParamID;
}

bool CZAnimDriver::IsOutput(CZEntity* pEntity, int32_t nParamID) {
  CZEntity* pTarget = GetTarget();
  return pTarget && pEntity == pTarget && pTarget->ParamIDsMatch(nParamID, GetTargetParamID());
}

bool CZAnimDriver::IsInput(CZEntity* pEntity, int32_t nParamID) {
  // Without the null test, a null entity would match a missing time source or map. The map counts
  // as an input here although GetInput reports only the time source.
  if (nParamID != kZParamAll || !pEntity) return false;
  return pEntity == m_pTimeSource || pEntity == static_cast<CZEntity*>(GetKeyedMap());
}

// Stream.

namespace {
bool IsClock(const CZEntity* pEntity) {
  return pEntity && pEntity->IsKindOf(kZClassClock);
}
}  // namespace

// The order of the fields must match ReadData. The hold flag, held time and compensation are not
// written here.
int CZAnimDriver::WriteData(CZOStream& stream) {
  int nResult = CZMixableProcessor::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fSpeed);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fTimeOffset);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFlags3(m_bForward, m_bRelative, m_bKeepDriving);
  if (nResult < 0) return nResult;
  // A driver on a clock (or on none) is reloaded on the universe clock.
  int32_t nTimeParam = (!m_pTimeSource || IsClock(m_pTimeSource)) ? kZParamNone : m_nTimeParamID;
  nResult = stream.WriteInt32(nTimeParam);
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kZInterpKindCount, static_cast<uint32_t>(m_nInterpKind));
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kZEndModeCount, static_cast<uint32_t>(m_nPostMode));
  if (nResult < 0) return nResult;
  return stream.WriteIndex(kZEndModeCount, static_cast<uint32_t>(m_nPreMode));
}

int CZAnimDriver::ReadData(CZIStream& stream) {
  int nResult = CZMixableProcessor::ReadData(stream);
  if (nResult < 0) return nResult;
  float fSpeed = 1.0f;
  nResult = stream.ReadFloat(fSpeed);
  if (nResult < 0) return nResult;
  // The speed divides map times: kept at 0.01 or more as the setter keeps it.
  m_fSpeed = ClampSpeed(fSpeed);
  nResult = stream.ReadFloat(m_fTimeOffset);
  if (nResult < 0) return nResult;
  nResult = stream.ReadFlags3(m_bForward, m_bRelative, m_bKeepDriving);
  if (nResult < 0) return nResult;
  uint32_t nTimeParam = 0;
  nResult = stream.ReadULong(nTimeParam);
  if (nResult < 0) return nResult;
  m_nTimeParamID = static_cast<int32_t>(nTimeParam);
  uint32_t nKind = 0, nPost = 0, nPre = 0;
  nResult = stream.ReadIndex(kZInterpKindCount, nKind);
  if (nResult < 0) return nResult;
  nResult = stream.ReadIndex(kZEndModeCount, nPost);
  if (nResult < 0) return nResult;
  nResult = stream.ReadIndex(kZEndModeCount, nPre);
  if (nResult < 0) return nResult;
  // Checked before any of the three is stored, so a bad index leaves them unchanged; the speed,
  // offset, flags and time parameter have been replaced by then.
  if (nKind >= kZInterpKindCount || nPost >= kZEndModeCount || nPre >= kZEndModeCount) return kZReadError;
  m_nInterpKind = static_cast<int32_t>(nKind);
  m_nPostMode = static_cast<int32_t>(nPost);
  m_nPreMode = static_cast<int32_t>(nPre);
  return kZOk;
}

int CZAnimDriver::WriteReferences(CZOStream& stream) {
  // The same test as in WriteData: no reference is written exactly when the stored time parameter
  // is kZParamNone, which is how the reader knows not to expect one.
  if (!m_pTimeSource || IsClock(m_pTimeSource)) return kZNothingToDo;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? pMgr->WriteEntityReference(stream, m_pTimeSource) : kZWriteError;
}

int CZAnimDriver::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Cleared first, so a failed read leaves the driver without a source and the base IsResolved
  // reports false.
  m_pTimeSource = nullptr;
  if (!pMgr) return kZReadError;
  if (m_nTimeParamID == kZParamNone) {
    m_pTimeSource = pMgr->GetUniverseClock();
    // Replaces the kZParamNone marker with the parameter GetSourceTime must ask the clock for.
    m_nTimeParamID = kZParamClockTime;
    return kZOk;
  }
  CZEntity* pSource = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassIOEntity, &pSource);
  if (nResult < 0) return nResult;
  m_pTimeSource = pSource;
  return kZOk;
}
