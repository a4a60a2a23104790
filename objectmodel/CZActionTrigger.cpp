/*
 * Ties an action to the source that fires it. An on or off edge must pass the enabled, count and
 * interval checks in Fire; the trigger mode then turns it into a start, a stop or a change of the
 * action's enabled flag. The setters for mode and kinds ask the bound action what it allows, so
 * InitForAction or Read has to bind one first. A call into the action may discard this very
 * trigger, so firing runs between Pin and Unpin, and Discard leaves the delete to the last Unpin.
 * The trigger owns neither its action nor its source.
 */
#include "CZActionTrigger.h"

#include <cfloat>

#include "CZAction.h"
#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZActionTriggerSrc.h"
#include "IZUniverseMgr.h"

namespace {

// Widths of the stream's sized indices.
constexpr uint32_t kEdgeModeCount = 4;
// Modes run from 0 (unset) to 8, hence nine values. Read and Write must pass the same counts, or
// the fields after an index may be misread.
constexpr uint32_t kTriggerModeCount = 9;
constexpr uint32_t kStartKindCount = 3;
constexpr uint32_t kStopKindCount = 7;

// The universe clock's time; false without a clock.
bool GetUniverseTime(IZUniverseMgr* pUniverseMgr, float& fNow) {
  CZClock* pClock = pUniverseMgr ? pUniverseMgr->GetUniverseClock() : nullptr;
  if (!pClock) return false;
  fNow = pClock->GetTime();
  return true;
}

// Modes 4 and 8 act like 3 and 7 but begin with the toggle set, so their first edge stops or
// disables instead of starting or enabling.
bool TogglesFromSet(int32_t nMode) {
  return nMode == 4 || nMode == 8;
}

// Delays and intervals are never negative; a value that is not a number counts as none.
float NonNegative(float fValue) {
  return fValue >= 0.0f ? fValue : 0.0f;
}

// Guarded before and after rounding, so the stored delay is neither negative nor NaN whatever the
// rounding returns.
float RoundedDelay(float fValue) {
  return NonNegative(ZRoundToTenth(NonNegative(fValue)));
}

}  // namespace

// Mode and kinds of 0 mean "not set": PerformEdge refuses mode 0, and start or stop kind 0 calls
// nothing on the action.
CZActionTrigger::CZActionTrigger()
    : m_nEdgeMode(0),
      m_nTriggerMode(0),
      m_nStartKind(0),
      m_nStopKind(0),
      m_nMaxCount(100000),
      m_nFilterValue(0),
      m_fDelay(0.0f),
      m_fMinInterval(0.0f),
      m_pAction(nullptr),
      m_pSource(nullptr),
      m_bToggle(false),
      m_nOnCount(0),
      m_nOffCount(0),
      m_fLastOnTime(FLT_MAX),
      m_fLastOffTime(FLT_MAX),
      m_nFiringDepth(0),
      m_bDiscarded(false) {}

// Owners reset a trigger before they delete it, which takes it off its action's list.
CZActionTrigger::~CZActionTrigger() {}

// Reset comes first, so the action's list no longer holds the trigger even when the delete has to
// wait. Callers must treat the pointer as gone either way.
void CZActionTrigger::Discard(CZActionTrigger* pTrigger) {
  if (!pTrigger) return;
  pTrigger->Reset();
  if (pTrigger->m_nFiringDepth > 0)
    pTrigger->m_bDiscarded = true;
  else
    delete pTrigger;
}

// May delete this, so nothing may touch a member afterwards. With nested firings only the
// outermost Unpin reaches zero.
void CZActionTrigger::Unpin() {
  if (--m_nFiringDepth == 0 && m_bDiscarded) delete this;
}

// Delay, interval, counts, last times and toggle keep their values. The firing depth must survive
// too, because Discard resets a trigger that may still be pinned.
void CZActionTrigger::Reset() {
  if (m_pAction) m_pAction->RemoveTrigger(this);
  m_pAction = nullptr;
  m_pSource = nullptr;
  m_nEdgeMode = 0;
  m_nTriggerMode = 0;
  m_nStartKind = 0;
  m_nStopKind = 0;
  m_nFilterValue = 0;
  CZEntity::Reset();
}

// A trigger without a universe manager of its own borrows the one of its action.
IZUniverseMgr* CZActionTrigger::GetFramework() const {
  if (IZUniverseMgr* pUniverseMgr = GetUniverseMgr()) return pUniverseMgr;
  return m_pAction ? m_pAction->GetUniverseMgr() : nullptr;
}

CZSensor* CZActionTrigger::GetSourceSensor() const {
  return (m_pSource && m_pSource->IsEventPort()) ? m_pSource->GetSensor() : nullptr;
}

// Settings.

void CZActionTrigger::InitForAction(CZAction* pAction, IZActionTriggerSrc* pSource) {
  SetLoaded();
  // Leaves the old action's list before rebinding; binding the same action again is harmless
  // because AddTrigger ignores duplicates.
  if (m_pAction && m_pAction != pAction) m_pAction->RemoveTrigger(this);
  m_pAction = pAction;
  m_pSource = pSource;
  if (!pAction) return;
  int32_t nEdgeMode = pAction->GetDefaultEdgeMode();
  // An action may refuse its own default, as the base CZAction does for edge modes and stop kinds;
  // the setting then keeps its earlier value.
  if (pAction->IsEdgeModeAllowed(nEdgeMode)) m_nEdgeMode = nEdgeMode;
  SetTriggerMode(pAction->GetDefaultTriggerMode());
  // Mode 1 is the fallback when the default was refused and no mode was set before.
  if (m_nTriggerMode == 0) SetTriggerMode(1);
  int32_t nStartKind = pAction->GetDefaultStartKind();
  if (pAction->IsStartKindAllowed(nStartKind)) m_nStartKind = nStartKind;
  int32_t nStopKind = pAction->GetDefaultStopKind();
  if (pAction->IsStopKindAllowed(nStopKind)) m_nStopKind = nStopKind;
  pAction->AddTrigger(this);
}

// Setting a mode also restarts the toggle, even when the mode is the same as before. A refused
// mode changes nothing.
bool CZActionTrigger::SetTriggerMode(int32_t nMode) {
  if (!m_pAction || !m_pAction->IsTriggerModeAllowed(nMode)) return false;
  m_nTriggerMode = nMode;
  m_bToggle = TogglesFromSet(nMode);
  return true;
}

void CZActionTrigger::CopySettings(const CZActionTrigger& other) {
  if (m_pAction) {
    // Each setting is taken only if this trigger's own action allows it, as the other trigger may
    // be bound to a different action.
    if (m_pAction->IsEdgeModeAllowed(other.m_nEdgeMode)) m_nEdgeMode = other.m_nEdgeMode;
    SetTriggerMode(other.m_nTriggerMode);
    if (m_nTriggerMode == 0) SetTriggerMode(1);
    if (m_pAction->IsStartKindAllowed(other.m_nStartKind)) m_nStartKind = other.m_nStartKind;
    if (m_pAction->IsStopKindAllowed(other.m_nStopKind)) m_nStopKind = other.m_nStopKind;
  }
  // Filter bits are merged, not replaced: 1 and 4 give 5.
  m_nFilterValue |= other.m_nFilterValue;
  m_fDelay = RoundedDelay(other.m_fDelay);
  m_fMinInterval = NonNegative(other.m_fMinInterval);
  m_nMaxCount = other.m_nMaxCount;
}

uint32_t CZActionTrigger::GetParamType(int32_t nParamID) {
  // Relies on the ids from edge mode to max count being consecutive and all long; an id of another
  // type must not be placed between them.
  if (nParamID >= kZParamTriggerEdgeMode && nParamID <= kZParamTriggerMaxCount) return kZValueLong;
  if (nParamID == kZParamTriggerDelay || nParamID == kZParamTriggerMinInterval) return kZValueFloat;
  return CZEntity::GetParamType(nParamID);
}

int32_t CZActionTrigger::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamTriggerEdgeMode:
      return m_nEdgeMode;
    case kZParamTriggerMode:
      return m_nTriggerMode;
    case kZParamTriggerStartKind:
      return m_nStartKind;
    case kZParamTriggerStopKind:
      return m_nStopKind;
    case kZParamTriggerFilter:
      return m_nFilterValue;
    case kZParamTriggerMaxCount:
      return m_nMaxCount;
    default:
      return CZEntity::GetParamLong(nParamID, nSpace);
  }
}

void CZActionTrigger::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  switch (nParamID) {
    case kZParamTriggerEdgeMode:
      if (m_pAction && m_pAction->IsEdgeModeAllowed(nValue)) m_nEdgeMode = nValue;
      return;
    case kZParamTriggerMode:
      SetTriggerMode(nValue);
      return;
    case kZParamTriggerStartKind:
      if (m_pAction && m_pAction->IsStartKindAllowed(nValue)) m_nStartKind = nValue;
      return;
    case kZParamTriggerStopKind:
      if (m_pAction && m_pAction->IsStopKindAllowed(nValue)) m_nStopKind = nValue;
      return;
    case kZParamTriggerFilter:
      m_nFilterValue = nValue;
      return;
    case kZParamTriggerMaxCount:
      // Zero is accepted and blocks every edge, since Fire refuses once the count has reached the
      // maximum. Negative values are ignored.
      if (nValue >= 0) m_nMaxCount = nValue;
      return;
    default:
      CZEntity::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZActionTrigger::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamTriggerDelay) return m_fDelay;
  if (nParamID == kZParamTriggerMinInterval) return m_fMinInterval;
  return CZEntity::GetParamFloat(nParamID, nSpace);
}

void CZActionTrigger::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamTriggerDelay)
    m_fDelay = RoundedDelay(fValue);
  else if (nParamID == kZParamTriggerMinInterval)
    m_fMinInterval = NonNegative(fValue);
  else
    CZEntity::SetParamFloat(nParamID, nSpace, fValue);
}

// Firing.

void CZActionTrigger::SetActionEnabled(bool bEnabled) {
  // Needs a bound action, which Fire has checked. The toggle mirrors the enabled flag so that
  // modes 7 and 8 can alternate.
  m_pAction->SetEnabled(bEnabled);
  m_bToggle = bEnabled;
}

// Modes 1 and 2 start on one edge and stop on the other, 5 and 6 enable and disable likewise.
// Modes 3, 4, 7 and 8 ignore the edge's direction and alternate: in mode 3 an on edge starts and
// the following off edge stops.
bool CZActionTrigger::PerformEdge(bool bOn, float fLateness) {
  switch (m_nTriggerMode) {
    case 1:
      bOn ? DoStartPinned(fLateness) : DoStopPinned();
      return true;
    case 2:
      bOn ? DoStopPinned() : DoStartPinned(fLateness);
      return true;
    case 3:
    case 4:
      m_bToggle ? DoStopPinned() : DoStartPinned(fLateness);
      return true;
    case 5:
      SetActionEnabled(bOn);
      return true;
    case 6:
      SetActionEnabled(!bOn);
      return true;
    case 7:
    case 8:
      SetActionEnabled(!m_bToggle);
      return true;
    default:
      return false;
  }
}

bool CZActionTrigger::FireOn(float fLateness) {
  Pin();
  // The result is held in a local because Unpin may delete the trigger.
  bool bFired = Fire(true, fLateness);
  Unpin();
  return bFired;
}

bool CZActionTrigger::FireOff(float fLateness) {
  Pin();
  bool bFired = Fire(false, fLateness);
  Unpin();
  return bFired;
}

bool CZActionTrigger::Fire(bool bOn, float fLateness) {
  if (!m_pAction) return false;
  // Only the modes whose edge may enable the action pass a disabled one.
  int32_t nEnabling = bOn ? 5 : 6;
  if (!m_pAction->IsEnabled() && m_nTriggerMode != nEnabling && m_nTriggerMode != 7 && m_nTriggerMode != 8)
    return false;
  // On and off edges are counted and timed separately. These references are written after the
  // action has run, which is valid only because FireOn and FireOff hold a pin.
  int32_t& nCount = bOn ? m_nOnCount : m_nOffCount;
  float& fLastTime = bOn ? m_fLastOnTime : m_fLastOffTime;
  if (nCount >= m_nMaxCount) return false;
  // Fetched before the action runs: a reset during PerformEdge may clear the action it is reached
  // through.
  IZUniverseMgr* pUniverseMgr = GetFramework();
  bool bRunning = pUniverseMgr && pUniverseMgr->IsRunning();
  // The interval counts only while the universe runs. With an interval of 2 and a last time of 10,
  // an edge at 11.5 is refused and one at 12 passes; so does one at 3, after the clock was set
  // back.
  float fNow = 0.0f;
  // The last time starts as the largest float, so the first edge always passes.
  if (bRunning && GetUniverseTime(pUniverseMgr, fNow) && fNow >= fLastTime &&
      fNow - fLastTime < m_fMinInterval)
    return false;
  if (!PerformEdge(bOn, fLateness)) return false;
  // Edges outside a running universe use up no count but still record their time. bRunning was
  // read before the action ran, so an action that stops the universe is still counted.
  if (bRunning) ++nCount;
  if (GetUniverseTime(pUniverseMgr, fNow)) fLastTime = fNow;
  return true;
}

// Starts directly, past the enabled, count and interval checks of Fire.
void CZActionTrigger::DoStart(float fLateness) {
  Pin();
  DoStartPinned(fLateness);
  Unpin();
}

void CZActionTrigger::DoStop() {
  Pin();
  DoStopPinned();
  Unpin();
}

void CZActionTrigger::DoStartPinned(float fLateness) {
  if (m_pAction) {
    if (m_nStartKind == 1)
      m_pAction->Start(fLateness);
    else if (m_nStartKind == 2)
      m_pAction->Resume();
  }
  // Set even without an action or start kind, and after the call that may have discarded the
  // trigger, so the caller must hold a pin.
  m_bToggle = true;
}

void CZActionTrigger::DoStopPinned() {
  // Kept in a local because the first call on the action may reset this trigger and clear
  // m_pAction before the second.
  if (CZAction* pAction = m_pAction) {
    switch (m_nStopKind) {
      case 1:
        if (!pAction->IsPaused()) pAction->Pause();
        break;
      case 2:
        pAction->Stop();
        break;
      case 3:
        if (!pAction->IsPaused()) pAction->Pause();
        pAction->ResumeBackward();
        break;
      case 5:
        pAction->GotoEnd();
        pAction->Stop();
        break;
      case 6:
        pAction->GotoStart();
        pAction->Stop();
        break;
      // Kinds 0 and 4 (kZStopKindNone) leave the action alone, yet the toggle is still cleared.
      default:
        break;
    }
  }
  m_bToggle = false;
}

// Stream form.

int CZActionTrigger::Write(CZOStream& stream, IZUniverseMgr* pUniverseMgr) {
  // Checked first, so a missing manager fails before anything is written.
  if (!pUniverseMgr) return kZWriteError;
  // The order of the fields is the stream format and must match Read. The action's reference comes
  // last.
  int nResult = stream.WriteIndex(kEdgeModeCount, static_cast<uint32_t>(m_nEdgeMode));
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kTriggerModeCount, static_cast<uint32_t>(m_nTriggerMode));
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kStartKindCount, static_cast<uint32_t>(m_nStartKind));
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kStopKindCount, static_cast<uint32_t>(m_nStopKind));
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(m_nFilterValue);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(m_nMaxCount);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fDelay);
  if (nResult < 0) return nResult;
  nResult = stream.WriteFloat(m_fMinInterval);
  if (nResult < 0) return nResult;
  return pUniverseMgr->WriteEntityReference(stream, m_pAction);
}

// Values go straight into the members because the action the setters would ask is only read at the
// end. A failure midway leaves the fields read so far in place.
int CZActionTrigger::Read(CZIStream& stream, IZActionTriggerSrc* pSource, IZUniverseMgr* pUniverseMgr) {
  int32_t nValue = 0;
  int nResult = stream.ReadIndex(kEdgeModeCount, nValue);
  if (nResult < 0) return nResult;
  m_nEdgeMode = nValue;
  nResult = stream.ReadIndex(kTriggerModeCount, nValue);
  if (nResult < 0) return nResult;
  m_nTriggerMode = nValue;
  m_bToggle = TogglesFromSet(nValue);
  nResult = stream.ReadIndex(kStartKindCount, nValue);
  if (nResult < 0) return nResult;
  m_nStartKind = nValue;
  nResult = stream.ReadIndex(kStopKindCount, nValue);
  if (nResult < 0) return nResult;
  // Before 1.5.106 the stored kind 2 meant "go to start, then stop".
  if (nValue == 2 && stream.IsVersionOlderThan(1, 5, 106)) nValue = 6;
  m_nStopKind = nValue;
  nResult = stream.ReadLong(m_nFilterValue);
  if (nResult < 0) return nResult;
  nResult = stream.ReadLong(m_nMaxCount);
  if (nResult < 0) return nResult;
  nResult = stream.ReadFloat(m_fDelay);
  if (nResult < 0) return nResult;
  // As through the setters: a delay or interval that is negative or not a number counts as none.
  m_fDelay = NonNegative(m_fDelay);
  nResult = stream.ReadFloat(m_fMinInterval);
  if (nResult < 0) return nResult;
  m_fMinInterval = NonNegative(m_fMinInterval);
  // Reported only after the plain fields have been consumed from the stream.
  if (!pUniverseMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  // A trigger written without an action reads back without one.
  nResult = pUniverseMgr->ReadOptionalEntityReference(stream, kZClassAction, &pEntity);
  if (nResult < 0) return nResult;
  CZAction* pAction = ZKindCast<CZAction>(pEntity);
  // Without an action in the stream, any earlier action and source stay bound.
  if (pAction) {
    if (m_pAction && m_pAction != pAction) m_pAction->RemoveTrigger(this);
    m_pAction = pAction;
    pAction->AddTrigger(this);
    m_pSource = pSource;
  }
  return nResult;
}
