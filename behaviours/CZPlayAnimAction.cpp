/*
 * Plays, pauses and stops an animation driver on behalf of a trigger, and can put the driven value
 * back afterwards. SetDriver holds and disables the driver and registers the action with it and
 * its target. Play sets the direction and time offset, enables the driver and starts listening for
 * universe events, which end the play through Stop. Continue resumes from a held position, and
 * ResumeIn chooses between the two. Start may save the driven value first for RestoreSavedState.
 * Several parameters are not stored here but passed on to the driver.
 */
#include "CZPlayAnimAction.h"

#include <cfloat>
#include <cmath>

#include "CZAnimDriver.h"
#include "CZBaseKSAnimDriver.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap.h"
#include "CZMixableProcessor.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "IZConstraint.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"

namespace {

// The driver's parameter behind a forwarded id, or 0.
int32_t DriverParamOf(int32_t nParamID) {
  // Zero means that the id is not forwarded; the accessors test for it and then fall back to their
  // own answer or the base class.
  switch (nParamID) {
    case kZParamPlayInterpKind:
      return kZParamDriverInterpKind;
    case kZParamPlayEndMode:
      return kZParamDriverEndMode;
    case kZParamPlayRelative:
      return kZParamDriverRelative;
    case kZParamPlaySpeed:
      return kZParamDriverSpeed;
    case kZParamPlayWeight:
      return kZParamMixWeight;
    case kZParamPlayUseReference:
      return kZParamDriverUseReference;
    default:
      return 0;
  }
}

// The kinematic state a pose mixer writes, or null.
CZEntity* MixerStateOf(CZProcessor* pMixer) {
  // The first output that is a kinematic state wins. The locals start afresh for each output, so
  // one that fills in nothing is skipped.
  for (int i = 0; i < pMixer->GetNbOutputs(); ++i) {
    CZEntity* pEntity = nullptr;
    int32_t nParamID = -1;
    pMixer->GetOutput(i, &pEntity, &nParamID);
    if (pEntity && pEntity->IsKindOf(kZClassFullKS)) return pEntity;
  }
  return nullptr;
}

// Accepts null, so a driver's target can be passed in without a test.
CZIOEntity* AsIOEntity(CZEntity* pEntity) {
  return pEntity && pEntity->IsKindOf(kZClassIOEntity) ? static_cast<CZIOEntity*>(pEntity) : nullptr;
}

}  // namespace

CZPlayAnimAction::CZPlayAnimAction()
    : m_pDriver(nullptr),
      m_fStartReference(FLT_MAX),
      m_bSaved(false),
      m_bRunning(false),
      m_bPaused(false),
      m_bForward(true),
      m_bHandler(false) {}

CZPlayAnimAction::~CZPlayAnimAction() {
  // Owners reset first; a handler still registered must not outlive the action.
  RemoveHandler();
}

// Finds the target through the driver, so it has to run before m_pDriver is replaced. The pointer
// itself is left for the caller to change.
void CZPlayAnimAction::ReleaseDriver() {
  if (!m_pDriver) return;
  UnregisterAsReader(m_pDriver);
  if (CZIOEntity* pTarget = AsIOEntity(m_pDriver->GetTarget())) UnregisterAsWriter(pTarget);
}

void CZPlayAnimAction::Reset() {
  ReleaseDriver();
  // Stop still needs the driver to hold and disable it, so the pointer is cleared only further
  // down.
  if (m_bRunning) Stop();
  RemoveHandler();
  m_pDriver = nullptr;
  m_bSaved = false;
  m_SavedValue.Clear();
  CZAction::Reset();
}

void CZPlayAnimAction::SetDriver(CZAnimDriver* pDriver) {
  // Stops the old driver while m_pDriver still points to it; otherwise it would stay enabled with
  // no action in charge.
  if (m_bRunning) Stop();
  ReleaseDriver();
  m_pDriver = pDriver;
  if (!pDriver) return;
  // Nothing plays until a trigger starts the action.
  if (pDriver->IsEnabled()) {
    pDriver->Hold();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(pDriver);
  }
  RegisterAsReader(pDriver);
  if (CZIOEntity* pTarget = AsIOEntity(pDriver->GetTarget())) RegisterAsWriter(pTarget);
}

// Parameters: the forwarded ones answer nothing (type 0) without a driver.

uint32_t CZPlayAnimAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamPlayKeepDriving) return kZValueBool;
  if (int32_t nDriverID = DriverParamOf(nParamID)) return m_pDriver ? m_pDriver->GetParamType(nDriverID) : 0;
  return CZAction::GetParamType(nParamID);
}

bool CZPlayAnimAction::IsParamAnimatable(int32_t nParamID) {
  if (int32_t nDriverID = DriverParamOf(nParamID))
    return m_pDriver && m_pDriver->IsParamAnimatable(nDriverID);
  // Ids that are not forwarded count as animatable without asking the base class; only the id for
  // all parameters is excluded.
  return nParamID != kZParamAll;
}

bool CZPlayAnimAction::GetParamBool(int32_t nParamID) {
  // This is the driver's yielding flag turned round: a driver that yields to a manipulator does
  // not keep driving. Without a driver the answer is false.
  if (nParamID == kZParamPlayKeepDriving) return m_pDriver && !m_pDriver->YieldsToManipulator();
  if (int32_t nDriverID = DriverParamOf(nParamID)) return m_pDriver && m_pDriver->GetParamBool(nDriverID);
  return CZAction::GetParamBool(nParamID);
}

void CZPlayAnimAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamPlayKeepDriving) {
    if (m_pDriver) m_pDriver->SetKeepDriving(bValue);
    return;
  }
  if (int32_t nDriverID = DriverParamOf(nParamID)) {
    if (m_pDriver) m_pDriver->SetParamBool(nDriverID, bValue);
    return;
  }
  CZAction::SetParamBool(nParamID, bValue);
}

int32_t CZPlayAnimAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (int32_t nDriverID = DriverParamOf(nParamID))
    return m_pDriver ? m_pDriver->GetParamLong(nDriverID, nSpace) : 0;
  return CZAction::GetParamLong(nParamID, nSpace);
}

void CZPlayAnimAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (int32_t nDriverID = DriverParamOf(nParamID)) {
    if (m_pDriver) m_pDriver->SetParamLong(nDriverID, nSpace, nValue);
    return;
  }
  CZAction::SetParamLong(nParamID, nSpace, nValue);
}

float CZPlayAnimAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (int32_t nDriverID = DriverParamOf(nParamID))
    return m_pDriver ? m_pDriver->GetParamFloat(nDriverID, nSpace) : 0.0f;
  return CZAction::GetParamFloat(nParamID, nSpace);
}

void CZPlayAnimAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (int32_t nDriverID = DriverParamOf(nParamID)) {
    if (m_pDriver) m_pDriver->SetParamFloat(nDriverID, nSpace, fValue);
    return;
  }
  CZAction::SetParamFloat(nParamID, nSpace, fValue);
}

// Playing.

float CZPlayAnimAction::GetClockTime() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  return pClock ? pClock->GetTime() : 0.0f;
}

void CZPlayAnimAction::AddHandler() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The flag makes repeated plays register the action once, so that one removal is enough.
  if (m_bHandler || !pMgr) return;
  pMgr->AddUniverseEventHandler(this);
  m_bHandler = true;
}

void CZPlayAnimAction::RemoveHandler() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!m_bHandler) return;
  // Cleared before the manager is called, and also when there is no manager, so the action never
  // counts as registered after this.
  m_bHandler = false;
  if (pMgr) pMgr->RemoveUniverseEventHandler(this);
}

void CZPlayAnimAction::Play(bool bForward, float fLateness) {
  if (!m_pDriver) return;
  // Both directions count from now: a backward play starts at the map's end,
  // which the driver's reversed map time gives for the same offset.
  float t = GetClockTime();
  // A lateness that is not a number would spread into the time offset.
  if (std::isnan(fLateness)) fLateness = 0.0f;
  // The hold is dropped without keeping its position, because the offset set below starts the play
  // anew; Continue passes true to keep it.
  m_pDriver->Release(false);
  m_pDriver->SetParamBool(kZParamDriverForward, bForward);
  // The offset lies in the past by the lateness, so a late start catches up: at clock time 10.0
  // with a lateness of 0.25 it is 9.75, and the play is already 0.25 in.
  m_pDriver->SetParamFloat(kZParamDriverTimeOffset, 0, t - fLateness);
  // Both SetDriver and Stop leave the driver disabled, so a play has to enable it again.
  if (!m_pDriver->IsEnabled()) {
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->EnableProcessor(m_pDriver);
  }
  AddHandler();
  m_bRunning = true;
  m_fStartReference = t;
  m_bPaused = false;
  m_bForward = bForward;
}

void CZPlayAnimAction::Continue(bool bForward) {
  if (!m_pDriver) return;
  // The direction first: the release then measures the held position in the
  // new direction, so that the play goes on from there either way.
  m_pDriver->SetParamBool(kZParamDriverForward, bForward);
  m_pDriver->Release(true);
  m_bPaused = false;
  m_bForward = bForward;
}

// Starts anew when nothing runs or the play is past its end, and otherwise goes on from the
// current position. With an end at clock time 15, a call at 12 turns or continues the play where
// it is, while a call at 16 starts it from the beginning of the given direction.
void CZPlayAnimAction::ResumeIn(bool bForward) {
  if (!m_pDriver) return;
  if (!m_bRunning) {
    Play(bForward, 0.0f);
  } else if (m_bPaused) {
    Continue(bForward);
  } else if (GetClockTime() <= m_pDriver->GetEndClockTime()) {
    // Still inside the current play (by the time elapsed since its offset):
    // go on from the current position.
    m_pDriver->Hold();
    // Continue measures from a held position, which is why a play still in motion is held just
    // before.
    Continue(bForward);
  } else {
    Play(bForward, 0.0f);
  }
}

void CZPlayAnimAction::Start(float fLateness) {
  if (!m_pDriver) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The value has to be saved before Play lets the driver write over it, and is saved only while
  // the host's event hook is active.
  if (pMgr && pMgr->IsHostEventHookActive()) SaveDrivenValue();
  Play(true, fLateness);
}

void CZPlayAnimAction::StartBackward() {
  // Unlike Start, this saves no driven value, so a later restore uses whatever Start last saved.
  Play(false, 0.0f);
}

void CZPlayAnimAction::Stop() {
  if (m_pDriver) {
    m_pDriver->Hold();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(m_pDriver);
  }
  RemoveHandler();
  m_bRunning = false;
  // FLT_MAX marks that no play has a start time, as in the constructor.
  m_fStartReference = FLT_MAX;
  m_bPaused = false;
}

void CZPlayAnimAction::Pause() {
  if (!m_bRunning || !m_pDriver) return;
  m_pDriver->Hold();
  // The action still counts as running, with the driver enabled and the handler registered, which
  // is how ResumeIn knows to continue and not to start again.
  m_bPaused = true;
}

// Applies the value at the map's start directly, with the driver's own extrapolation kinds; the
// running and paused flags stay as they are.
void CZPlayAnimAction::GotoStart() {
  if (m_pDriver)
    m_pDriver->Apply(m_pDriver->GetMapStartTime(), m_pDriver->GetPreExtrapolation(),
                     m_pDriver->GetPostExtrapolation());
}

void CZPlayAnimAction::GotoEnd() {
  if (m_pDriver)
    m_pDriver->Apply(m_pDriver->GetMapEndTime(), m_pDriver->GetPreExtrapolation(),
                     m_pDriver->GetPostExtrapolation());
}

float CZPlayAnimAction::GetDuration() {
  // Measured between the driver's clock times, not between the map times that GotoStart and
  // GotoEnd use.
  return m_pDriver ? m_pDriver->GetEndClockTime() - m_pDriver->GetStartClockTime() : 0.0f;
}

void CZPlayAnimAction::OnUniverseEvent(CZEntity* pEntity) {
  // An event without an entity ends everything: Stop removes the handler as part of its work, and
  // an action that is not running removes it alone.
  if (!pEntity) {
    if (m_bRunning)
      Stop();
    else
      RemoveHandler();
    return;
  }
  // The handler can be told of other entities, so only an event for the action's own driver ends
  // the play.
  if (pEntity == m_pDriver && pEntity->IsKindOf(kZClassAnimDriver) && m_bRunning) Stop();
}

// Links.

bool CZPlayAnimAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  if (!m_pDriver) return false;
  // The driver itself matches only as a whole; for the target, the entity decides whether the two
  // parameter ids mean the same.
  if (pEntity == m_pDriver && nParamID == kZParamAll) return true;
  CZEntity* pTarget = m_pDriver->GetTarget();
  return pTarget && pEntity == pTarget && pTarget->ParamIDsMatch(nParamID, m_pDriver->GetTargetParamID());
}

CZEntity* CZPlayAnimAction::GetData(int /*i*/) {
  return m_pDriver;
}

CZObject* CZPlayAnimAction::GetTarget(int /*i*/) {
  CZEntity* pTarget = m_pDriver ? m_pDriver->GetTarget() : nullptr;
  return pTarget && pTarget->IsObject() ? static_cast<CZObject*>(pTarget) : nullptr;
}

// Saving and restoring the driven value.

bool CZPlayAnimAction::ResolveDriven(CZEntity** ppEntity, int32_t* pParamID) {
  *ppEntity = m_pDriver ? m_pDriver->GetTarget() : nullptr;
  *pParamID = m_pDriver ? m_pDriver->GetTargetParamID() : 0;
  if (!*ppEntity) return false;
  if (!(*ppEntity)->IsKindOf(kZClassPoseMixer)) return true;
  // A pose mixer stands for its kinematic state.
  *ppEntity = MixerStateOf(static_cast<CZProcessor*>(*ppEntity));
  // The value is read from and written to the state, not the mixer, so the mixer's channel is
  // translated to the state's parameter: the position channel becomes kZParamKSPosition. Other ids
  // pass through unchanged.
  switch (*pParamID) {
    case kZPoseChannelPosition:
      *pParamID = kZParamKSPosition;
      break;
    case kZPoseChannelOrientation:
      *pParamID = kZParamKSRotation;
      break;
    case kZPoseChannelScale:
      *pParamID = kZParamKSScale;
      break;
    default:
      break;
  }
  return *ppEntity != nullptr;
}

void CZPlayAnimAction::SaveDrivenValue() {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = 0;
  if (!ResolveDriven(&pEntity, &nParamID)) return;
  // Overwrites an earlier saved value, so a restore goes back to the latest save only.
  pEntity->GetParamValueAt(nParamID, 0, m_SavedValue);
  m_bSaved = true;
}

void CZPlayAnimAction::RestoreSavedState() {
  if (!m_bSaved) return;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = 0;
  // The target is looked up again and not remembered from the save, so the driver must still lead
  // to the same parameter.
  if (ResolveDriven(&pEntity, &nParamID)) {
    pEntity->SetParamValueAt(nParamID, 0, m_SavedValue);
    // The group keeps the member where the restored value puts it.
    if (pEntity->IsKindOf(kZClassFullKS))
      if (IZGroupConstraint* pCns = CZFullKS::FindGroupCns(static_cast<CZFullKS*>(pEntity)))
        pCns->CaptureOffsets(nParamID);
  }
  // Cleared even when no target was found, so each saved value is used for at most one restore.
  m_bSaved = false;
}

// Stream.

int CZPlayAnimAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  // ReadData tests the same mode and version; the two must agree, or the reader would take other
  // data for the flag.
  if (nResult < 0 || stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  nResult = stream.WriteBool(m_bSaved);
  if (nResult >= 0 && m_bSaved) nResult = m_SavedValue.Write(stream);
  return nResult;
}

int CZPlayAnimAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  // Cleared before the early returns, so a stream that carries no saved value leaves none behind
  // from before.
  m_bSaved = false;
  if (stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  bool bSaved = false;
  nResult = stream.ReadBool(bSaved);
  if (nResult < 0 || !bSaved) return nResult;
  // A value whose type has no stream form was written as its type alone.
  if (m_SavedValue.Read(stream) < 0) {
    // What was read in part is dropped and loading goes on; the action only loses its ability to
    // restore.
    m_SavedValue.Clear();
    return kZOk;
  }
  m_bSaved = true;
  return nResult;
}

int CZPlayAnimAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? pMgr->WriteEntityReference(stream, m_pDriver) : kZWriteError;
}

bool CZPlayAnimAction::IsPersistent() const {
  // The stream holds just a reference to the driver, so the action is worth writing only when the
  // driver is written too.
  return m_pDriver && m_pDriver->IsPersistent();
}

int CZPlayAnimAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassAnimDriver, &pEntity);
  if (nResult < 0) return nResult;
  CZAnimDriver* pDriver = static_cast<CZAnimDriver*>(pEntity);
  // Old streams stored 0 for "play once".
  if (stream.IsVersionOlderThan(1, 0, 832)) {
    // Each side is converted on its own: a driver with 0 before and another kind after has only
    // the first changed.
    if (pDriver->GetPreExtrapolation() == 0) pDriver->SetPreExtrapolation(kZExtrapPlayOnce);
    if (pDriver->GetPostExtrapolation() == 0) pDriver->SetPostExtrapolation(kZExtrapPlayOnce);
  }
  // Goes through SetDriver so that a loaded driver gets the same registrations and the same
  // disabled start as one set in code.
  SetDriver(pDriver);
  return nResult;
}
