/*
 * Writes a stored value into one element of an entity's parameter, either directly or by loading a
 * two-key map and letting an animation driver play it. Start first saves the current value, then
 * takes the timed route if there is a duration, a driver and a usable map, and the direct route
 * otherwise. Link and Unlink keep the writer and reader registrations in step with the target and
 * driver, so code that replaces either one calls Unlink before and Link after. While a transition
 * runs, the action listens for universe events so that the driver's end event leads to Stop.
 */
#include "CZSetParamValAction.h"

#include <cmath>

#include "CZAnimDriver.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "IZConstraint.h"
#include "IZUniverseMgr.h"
#include "ZTransitionKeys.h"

namespace {

// Exclusive bound of the stored interpolation index: ReadData keeps 4 and turns 5 into
// kZInterpEasedKind.
constexpr uint32_t kZInterpIndexCount = 5;
constexpr int32_t kZInterpLinearKind = 1;
constexpr int32_t kZInterpEasedKind = 3;

// The kind is checked before the cast. A null or other kind of entity gives null, and the callers
// then skip the writer registration.
CZIOEntity* AsIOEntity(CZEntity* pEntity) {
  return pEntity && pEntity->IsKindOf(kZClassIOEntity) ? static_cast<CZIOEntity*>(pEntity) : nullptr;
}

}  // namespace

CZSetParamValAction::CZSetParamValAction()
    : m_bRelative(false),
      m_pDriver(nullptr),
      m_pDriverMap(nullptr),
      m_fDuration(0.0f),
      m_nInterpolation(kZInterpEasedKind),
      m_bHasSaved(false),
      m_bTransitionRunning(false),
      m_bHandler(false) {}

// Undoes the event handler and the target link. The writer and reader registrations are undone in
// Unlink, which Reset calls.
CZSetParamValAction::~CZSetParamValAction() {
  // Owners reset first; a handler still registered must not outlive the action.
  RemoveHandler();
  m_Target.Unlink();
}

void CZSetParamValAction::Reset() {
  // Unlink needs the old target and driver to find its registrations, and Stop returns at once
  // without a target, so both must run before the fields are cleared below.
  Unlink();
  if (m_bTransitionRunning) Stop();
  RemoveHandler();
  m_Target.Unlink();
  m_pDriver = nullptr;
  m_pDriverMap = nullptr;
  m_bHasSaved = false;
  m_SavedValue.Clear();
  CZAction::Reset();
}

// Links.

void CZSetParamValAction::Link() {
  // Registers the action as writer of the target. Targets that are not IO entities can still be
  // set but get no registration.
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) RegisterAsWriter(pTarget);
  CZKeyedAnimMap* pMap = m_pDriver ? m_pDriver->GetKeyedMap() : nullptr;
  // Exactly two keys are required because Start overwrites key 0 with the old value and key 1 with
  // the new one.
  if (pMap && pMap->IsKindOf(kZClassKeyedAnimMap) && pMap->GetKeyCount() == 2) {
    RegisterAsReader(m_pDriver);
    // The driver stays disabled until Start enables it, so binding alone does not move the target.
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(m_pDriver);
    m_pDriverMap = pMap;
    return;
  }
  // Without a usable map the action sets at once.
  m_pDriver = nullptr;
  m_pDriverMap = nullptr;
}

// Works from the current fields and leaves them in place, so call it before changing m_Target or
// m_pDriver; afterwards the old registrations could not be found.
void CZSetParamValAction::Unlink() {
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) UnregisterAsWriter(pTarget);
  if (m_pDriver) UnregisterAsReader(m_pDriver);
}

void CZSetParamValAction::SetTarget(CZEntity* pEntity, int32_t nParamID, int32_t nIndex) {
  // The old target's registration goes first, then its address. A null entity leaves the action
  // without a target, and Start then does nothing.
  Unlink();
  m_Target.Unlink();
  if (pEntity) m_Target.Link(pEntity, nParamID, nIndex);
  Link();
}

void CZSetParamValAction::SetDriver(CZAnimDriver* pDriver) {
  // Stops while m_pDriver is still the old driver, so that it is the one held and disabled.
  if (m_bTransitionRunning) Stop();
  Unlink();
  m_pDriver = pDriver;
  m_pDriverMap = nullptr;
  Link();
}

void CZSetParamValAction::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) {
  if (!m_Target.m_pEntity) return;
  // With bWholeParam the index is ignored, so the match holds whichever element is targeted;
  // otherwise the complete address must be equal.
  bool bOurs = bWholeParam ? addr.m_pEntity == m_Target.m_pEntity && addr.m_nParamID == m_Target.m_nParamID
                           : addr.Equals(m_Target);
  if (bOurs) Unlink();
}

// The driver counts as referenced just for kZParamAll. For the target, its own ParamIDsMatch
// decides whether the two ids overlap.
bool CZSetParamValAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  if (pEntity && pEntity == m_pDriver && nParamID == kZParamAll) return true;
  return pEntity && pEntity == m_Target.m_pEntity && pEntity->ParamIDsMatch(nParamID, m_Target.m_nParamID);
}

CZEntity* CZSetParamValAction::GetData(int /*i*/) {
  return m_pDriver;
}

int CZSetParamValAction::GetTargetCount() {
  return m_Target.m_pEntity ? 1 : 0;
}

CZObject* CZSetParamValAction::GetTarget(int /*i*/) {
  CZEntity* pEntity = m_Target.m_pEntity;
  // GetTargetCount can be 1 while this returns null, because a target may be an entity that is not
  // an object; callers have to check.
  return pEntity && pEntity->IsObject() ? static_cast<CZObject*>(pEntity) : nullptr;
}

// Parameters.

uint32_t CZSetParamValAction::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSetValValue:
      // The type follows whatever value is stored at the moment, so it changes with
      // SetCustomParamValue.
      return m_Value.GetType();
    case kZParamSetValRelative:
      return kZValueBool;
    case kZParamSetValDuration:
      return kZValueFloat;
    case kZParamSetValInterpolation:
      return kZValueLong;
    default:
      return CZAction::GetParamType(nParamID);
  }
}

bool CZSetParamValAction::GetParamBool(int32_t nParamID) {
  return nParamID == kZParamSetValRelative ? m_bRelative : CZAction::GetParamBool(nParamID);
}

void CZSetParamValAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSetValRelative)
    m_bRelative = bValue;
  else
    CZAction::SetParamBool(nParamID, bValue);
}

int32_t CZSetParamValAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamSetValInterpolation ? m_nInterpolation : CZAction::GetParamLong(nParamID, nSpace);
}

void CZSetParamValAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamSetValInterpolation) {
    CZAction::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  // Kinds other than 1 and 3 are ignored and the current one stays.
  if (nValue == kZInterpLinearKind || nValue == kZInterpEasedKind) m_nInterpolation = nValue;
}

float CZSetParamValAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamSetValDuration ? m_fDuration : CZAction::GetParamFloat(nParamID, nSpace);
}

void CZSetParamValAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamSetValDuration) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  if (std::isnan(fValue)) return;
  // Without a driver the duration is stored as 0, so bind the driver first: setting 2.5 beforehand
  // is lost and the action sets at once.
  m_fDuration = m_pDriver ? ZRoundToTenth(fValue) : 0.0f;
}

void CZSetParamValAction::GetCustomParamValue(int32_t nParamID, CZTypedValue& value) {
  if (nParamID == kZParamSetValValue)
    value.Assign(m_Value);
  else
    CZAction::GetCustomParamValue(nParamID, value);
}

void CZSetParamValAction::SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) {
  if (nParamID == kZParamSetValValue)
    m_Value.Assign(value);
  else
    CZAction::SetCustomParamValue(nParamID, value);
}

// Running.

void CZSetParamValAction::AddHandler() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The flag prevents a second registration. Without a manager it stays false, so a later start
  // can try again.
  if (m_bHandler || !pMgr) return;
  pMgr->AddUniverseEventHandler(this);
  m_bHandler = true;
}

void CZSetParamValAction::RemoveHandler() {
  if (!m_bHandler) return;
  // Cleared before the manager is called, so a nested call finds nothing left to remove.
  m_bHandler = false;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->RemoveUniverseEventHandler(this);
}

void CZSetParamValAction::CaptureGroupOffsets() {
  CZEntity* pEntity = m_Target.m_pEntity;
  if (!pEntity || !pEntity->IsKindOf(kZClassFullKS)) return;
  // The group keeps the member where the new value puts it.
  if (IZGroupConstraint* pCns = CZFullKS::FindGroupCns(static_cast<CZFullKS*>(pEntity)))
    pCns->CaptureOffsets(m_Target.m_nParamID);
}

void CZSetParamValAction::Start(float fLateness) {
  CZEntity* pEntity = m_Target.m_pEntity;
  if (!pEntity) return;
  // Must precede any write: this value is the first key of a transition, the base of a relative
  // one and what RestoreSavedState puts back.
  pEntity->GetParamValueAt(m_Target.m_nParamID, m_Target.m_nIndex, m_SavedValue);
  m_bHasSaved = true;
  if (m_fDuration > 0.0f && m_pDriver && m_pDriverMap) {
    CZTypedValue value(m_Value);
    // A relative transition ends at saved plus stored value: from 3 with a value of 2 the keys
    // become 3 and 5.
    if (m_bRelative) value.Add(m_SavedValue);
    ZSetTransitionKeyTimes(m_pDriverMap, m_fDuration);
    m_pDriverMap->SetParamValueAt(kZParamKeyValue, 0, m_SavedValue);
    m_pDriverMap->SetParamValueAt(kZParamKeyValue, 1, value);
    m_pDriver->SetParamLong(kZParamDriverInterpKind, 0, m_nInterpolation);
    IZUniverseMgr* pMgr = GetUniverseMgr();
    CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
    float t = pClock ? pClock->GetTime() : 0.0f;
    if (std::isnan(fLateness)) fLateness = 0.0f;
    m_pDriver->Release(false);
    m_pDriver->SetForward(true);
    // Backdates the transition by the lateness: at clock time 10 with a lateness of 0.25 the
    // offset is 9.75. Keys, direction and offset are all in place before the driver is enabled
    // below.
    m_pDriver->SetTimeOffset(t - fLateness);
    if (!m_pDriver->IsEnabled() && pMgr) pMgr->EnableProcessor(m_pDriver);
    // Needed to hear the driver's end event, which is what calls Stop when the transition has
    // played out.
    AddHandler();
    m_bTransitionRunning = true;
    return;
  }
  // Repeated relative starts add up: 3 with a value of 2 gives 5, then 7, and the saved value is
  // then 5, so a restore undoes just the last start.
  if (m_bRelative)
    pEntity->AddToParamValueAt(m_Target.m_nParamID, m_Target.m_nIndex, m_Value);
  else
    pEntity->SetParamValueAt(m_Target.m_nParamID, m_Target.m_nIndex, m_Value);
  CaptureGroupOffsets();
  m_bTransitionRunning = false;
}

void CZSetParamValAction::Stop() {
  if (!m_Target.m_pEntity) return;
  // A running transition is frozen whatever its duration says now: the
  // duration may have been set to 0 while it ran, and a driver left enabled
  // would overwrite any restore.
  if (m_bTransitionRunning && m_pDriver) {
    // The saved value is kept here, so RestoreSavedState can still undo a frozen transition later.
    m_pDriver->Hold();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(m_pDriver);
    RemoveHandler();
    m_bTransitionRunning = false;
    return;
  }
  // A timed action that is not running has nothing to freeze, and its end value must stay. Going
  // on from here would put the old value back after a finished transition.
  if (!m_bTransitionRunning && m_fDuration > 0.0f && m_pDriver) return;
  RestoreSavedState();
  m_bTransitionRunning = false;
}

// Works once for each saved value: the flag is cleared at the end, so a second call changes
// nothing until another Start.
void CZSetParamValAction::RestoreSavedState() {
  if (!m_bHasSaved) return;
  if (CZEntity* pEntity = m_Target.m_pEntity) {
    pEntity->SetParamValueAt(m_Target.m_nParamID, m_Target.m_nIndex, m_SavedValue);
    CaptureGroupOffsets();
  }
  m_bHasSaved = false;
}

void CZSetParamValAction::OnUniverseEvent(CZEntity* pEntity) {
  if (!pEntity) {
    // Stop is used for a running transition because it also holds and disables the driver, besides
    // removing the handler.
    if (m_bTransitionRunning)
      Stop();
    else
      RemoveHandler();
    return;
  }
  // Events from other entities are ignored, as are the driver's own when no transition is running.
  if (pEntity == m_pDriver && pEntity->IsKindOf(kZClassAnimDriver) && m_bTransitionRunning) Stop();
}

// Stream.

int CZSetParamValAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteBool(m_bRelative);
  if (nResult >= 0) nResult = m_Value.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDuration);
  if (nResult >= 0) nResult = stream.WriteIndex(kZInterpIndexCount, static_cast<uint32_t>(m_nInterpolation));
  // The saved value is written just in stream mode 1 and for versions after 1.0.837. ReadData
  // tests the same condition, and the two must stay equal or later reads lose their place.
  if (nResult < 0 || stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  nResult = stream.WriteBool(m_bHasSaved);
  if (nResult < 0 || !m_bHasSaved) return nResult;
  // A value without stream form is written as its type alone; not an error.
  m_SavedValue.Write(stream);
  return kZOk;
}

int CZSetParamValAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  // Cleared before anything is read, so a failed read cannot leave an old saved value ready to be
  // restored.
  m_bHasSaved = false;
  nResult = stream.ReadBool(m_bRelative);
  if (nResult >= 0) nResult = m_Value.Read(stream);
  if (nResult < 0) return nResult;
  // Streams up to 1.0.808 hold no duration and therefore load as an instant set.
  m_fDuration = 0.0f;
  if (stream.IsVersionNewerThan(1, 0, 808)) {
    float fDuration = 0.0f;
    nResult = stream.ReadFloat(fDuration);
    if (nResult < 0) return nResult;
    // A duration that is not a number never starts a transition.
    m_fDuration = std::isnan(fDuration) ? 0.0f : fDuration;
  }
  if (stream.IsVersionNewerThan(3, 0, 26)) {
    uint32_t nKind = 0;
    nResult = stream.ReadIndex(kZInterpIndexCount, nKind);
    if (nResult < 0) return nResult;
    // A stored file may carry an index the setter would not take: it reads as the default.
    m_nInterpolation = nKind < kZInterpIndexCount ? static_cast<int32_t>(nKind) : kZInterpEasedKind;
  }
  if (stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  bool bSaved = false;
  nResult = stream.ReadBool(bSaved);
  if (nResult < 0 || !bSaved) return nResult;
  // An unreadable saved value is not treated as an error: the action loads without one, and
  // RestoreSavedState then does nothing.
  if (m_SavedValue.Read(stream) < 0) {
    m_SavedValue.Clear();
    return kZOk;
  }
  m_bHasSaved = true;
  return nResult;
}

int CZSetParamValAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = m_Target.Write(stream, pMgr);
  // The flag tells the reader whether a driver reference follows, so it must be written even when
  // there is none.
  if (nResult >= 0) nResult = stream.WriteBool(m_pDriver != nullptr);
  if (nResult >= 0 && m_pDriver) nResult = pMgr->WriteEntityReference(stream, m_pDriver);
  return nResult;
}

int CZSetParamValAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Drops the registrations of the old target and driver before m_Target is overwritten by the
  // read.
  Unlink();
  m_pDriver = nullptr;
  m_pDriverMap = nullptr;
  nResult = m_Target.Read(stream, pMgr);
  if (nResult < 0) return nResult;
  if (stream.IsVersionNewerThan(1, 0, 808)) {
    bool bDriver = false;
    nResult = stream.ReadBool(bDriver);
    if (nResult < 0) return nResult;
    if (bDriver) {
      CZEntity* pEntity = nullptr;
      nResult = pMgr->ReadEntityReference(stream, kZClassAnimDriver, &pEntity);
      if (nResult < 0) return nResult;
      m_pDriver = static_cast<CZAnimDriver*>(pEntity);
      // For these older streams both extrapolations are set to play once, whatever the driver held
      // before.
      if (stream.IsVersionOlderThan(1, 0, 837)) {
        m_pDriver->SetPreExtrapolation(kZExtrapPlayOnce);
        m_pDriver->SetPostExtrapolation(kZExtrapPlayOnce);
      }
    }
  }
  // Runs last because it needs both target and driver. It also drops a driver that lacks a two-key
  // map.
  Link();
  return nResult;
}
