/*
 * Switches a kinematic state to a stored pose and keeps what is needed to undo it. Start saves the
 * current pose, then either writes the target through ApplyPose or, given a transition time above
 * 0 and a driver, lets StartTransition fill the two keys and enable the driver. m_bRunning is true
 * only for a transition, whose end arrives through OnUniverseEvent and leads to Stop. Bind has to
 * supply the state before a start does anything.
 */
#include "CZPoseSwitchAction.h"

#include <cmath>

#include "CZBaseKSAnimDriver.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZQuat.h"
#include "CZTypedValue.h"
#include "IZConstraint.h"
#include "IZUniverseMgr.h"
#include "ZTransitionKeys.h"

namespace {

constexpr uint32_t kZInterpIndexCount = 5;
constexpr int32_t kZInterpLinearKind = 1;
constexpr int32_t kZInterpEasedKind = 3;
constexpr int32_t kZSwitchAll = kZParamAll;

constexpr int kZManipPosition = 1;
constexpr int kZManipScale = 8;
constexpr int kZManipRotation = 9;

bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

int WriteVector(CZOStream& stream, const CZVector3& v) {
  int nResult = stream.WriteFloat(v[0]);
  if (nResult >= 0) nResult = stream.WriteFloat(v[1]);
  if (nResult >= 0) nResult = stream.WriteFloat(v[2]);
  return nResult;
}

// A pose that is not made of numbers would poison the state it is written to.
int ReadVector(CZIStream& stream, CZVector3& v) {
  // Reads into a local array, so v keeps its old value unless all three floats arrive and are
  // finite.
  float f[3] = {0.0f, 0.0f, 0.0f};
  for (float& x : f) {
    int nResult = stream.ReadFloat(x);
    if (nResult < 0) return nResult;
    if (!std::isfinite(x)) return kZReadError;
  }
  v.Set(f[0], f[1], f[2]);
  return kZOk;
}

// These three tests fix the stream layout: WriteData and ReadData both ask them, so a
// rotation-only switch stores one orientation and no vectors.
bool SwitchesPosition(int32_t n) {
  return n == kZParamKSPosition || n == kZSwitchAll;
}
bool SwitchesRotation(int32_t n) {
  return n == kZParamKSRotation || n == kZSwitchAll;
}
bool SwitchesScale(int32_t n) {
  return n == kZParamKSScale || n == kZSwitchAll;
}

}  // namespace

// The switched parameter -1 matches no case in ApplyPose or RestoreSavedState, so an immediate
// start leaves the state alone until SetSwitchedParam or ReadData names a parameter.
CZPoseSwitchAction::CZPoseSwitchAction()
    : m_pState(nullptr),
      m_nSwitchedParam(-1),
      m_fTransitionTime(0.0f),
      m_nInterpolation(kZInterpEasedKind),
      m_bRelative(false),
      m_bLocal(false),
      m_pDriver(nullptr),
      m_pDriverMap(nullptr),
      m_bRunning(false),
      m_bSaved(false),
      m_bHandler(false) {}

CZPoseSwitchAction::~CZPoseSwitchAction() {
  // Owners reset first; a handler still registered must not outlive the action.
  RemoveHandler();
}

void CZPoseSwitchAction::Reset() {
  // Stop still needs the state and the driver to freeze a transition, and Unbind needs them to
  // unregister, so the pointers are cleared only afterwards.
  if (m_bRunning) Stop();
  RemoveHandler();
  Unbind();
  m_pState = nullptr;
  m_pDriver = nullptr;
  m_pDriverMap = nullptr;
  m_bSaved = false;
  CZAction::Reset();
}

// Links.

void CZPoseSwitchAction::Bind(CZFullKS* pState, CZBaseKSAnimDriver* pDriver) {
  // Ends a transition on the old links; once the pointers change, the old driver could no longer
  // be disabled from here.
  if (m_bRunning) Stop();
  Unbind();
  m_pState = pState;
  m_pDriver = nullptr;
  m_pDriverMap = nullptr;
  if (pState) RegisterAsWriter(pState);
  CZKeyedAnimMap* pMap = pDriver ? pDriver->GetKeyedMap() : nullptr;
  // StartTransition writes keys 0 and 1, so a map with another key count is refused. The state
  // stays bound and starts then switch at once.
  if (!pMap || !pMap->IsKindOf(kZClassKeyedAnimMap) || pMap->GetKeyCount() != 2) return;
  m_pDriver = pDriver;
  m_pDriverMap = pMap;
  RegisterAsReader(pDriver);
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(pDriver);
}

// Leaves the pointers set: the caller must overwrite them right after, or a second call would
// unregister the same links again.
void CZPoseSwitchAction::Unbind() {
  if (m_pState) UnregisterAsWriter(m_pState);
  if (m_pDriver) UnregisterAsReader(m_pDriver);
}

CZEntity* CZPoseSwitchAction::GetData(int /*i*/) {
  return m_pDriver;
}

CZObject* CZPoseSwitchAction::GetTarget(int /*i*/) {
  // The state is a property: the object it places stands for it.
  CZEntity* pOwner = m_pState ? m_pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

// Parameters.

uint32_t CZPoseSwitchAction::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPosePosition:
    case kZParamPoseScale:
      return kZValueVct3;
    case kZParamPoseRotation:
      return kZValueOri;
    case kZParamPoseTransition:
      return kZValueFloat;
    case kZParamPoseRelative:
    case kZParamPoseLocal:
      return kZValueBool;
    case kZParamPoseInterpolation:
      return kZValueLong;
    default:
      return CZAction::GetParamType(nParamID);
  }
}

bool CZPoseSwitchAction::IsParamWritable(int32_t nParamID) {
  // Matches SetParamBool, which ignores the relative flag while local is on. The range test below
  // relies on the pose ids being consecutive, 50013000 to 50013006.
  if (nParamID == kZParamPoseRelative) return !m_bLocal;
  if (nParamID >= kZParamPosePosition && nParamID <= kZParamPoseInterpolation) return true;
  return nParamID != kZParamAll;
}

bool CZPoseSwitchAction::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamPoseRelative) return m_bRelative;
  if (nParamID == kZParamPoseLocal) return m_bLocal;
  return CZAction::GetParamBool(nParamID);
}

void CZPoseSwitchAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamPoseRelative) {
    if (!m_bLocal) m_bRelative = bValue;
  } else if (nParamID == kZParamPoseLocal) {
    // Local implies relative. Turning local off leaves relative on, so the pose remains an offset,
    // now along the parent's axes.
    m_bLocal = bValue;
    if (bValue) m_bRelative = true;
  } else {
    CZAction::SetParamBool(nParamID, bValue);
  }
}

int32_t CZPoseSwitchAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamPoseInterpolation ? m_nInterpolation : CZAction::GetParamLong(nParamID, nSpace);
}

void CZPoseSwitchAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamPoseInterpolation) {
    CZAction::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  if (nValue == kZInterpLinearKind || nValue == kZInterpEasedKind) m_nInterpolation = nValue;
}

float CZPoseSwitchAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamPoseTransition ? m_fTransitionTime : CZAction::GetParamFloat(nParamID, nSpace);
}

void CZPoseSwitchAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamPoseTransition) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  if (std::isnan(fValue)) return;
  // Without a driver nothing could play a transition, so the time becomes 0; bind the driver
  // before setting the time. ReadData writes the field directly and does not depend on that order.
  m_fTransitionTime = m_pDriver ? ZRoundToTenth(fValue) : 0.0f;
}

void CZPoseSwitchAction::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamPosePosition)
    out = m_vPosition;
  else if (nParamID == kZParamPoseScale)
    out = m_vScale;
  else
    CZAction::GetParamVct3(nParamID, nSpace, out);
}

void CZPoseSwitchAction::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID != kZParamPosePosition && nParamID != kZParamPoseScale) {
    CZAction::SetParamVct3(nParamID, nSpace, value);
    return;
  }
  if (!IsFinite(value)) return;
  (nParamID == kZParamPosePosition ? m_vPosition : m_vScale) = value;
}

void CZPoseSwitchAction::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID == kZParamPoseRotation)
    out.Assign(m_Rotation);
  else
    CZAction::GetParamOri(nParamID, nSpace, out);
}

void CZPoseSwitchAction::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID == kZParamPoseRotation)
    m_Rotation.Assign(value);
  else
    CZAction::SetParamOri(nParamID, nSpace, value);
}

int CZPoseSwitchAction::GetParamManipKind(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPosePosition:
      return kZManipPosition;
    case kZParamPoseRotation:
      return kZManipRotation;
    case kZParamPoseScale:
      return kZManipScale;
    default:
      return 0;
  }
}

// Target values.

CZVector3 CZPoseSwitchAction::GetTargetPosition() const {
  if (!m_pState) return m_vPosition;
  const CZVector3& c = m_pState->GetPosition();
  // Local turns the offset by the state before adding the current position; relative adds it as it
  // is. From (5, 0, 0) a relative (0, 1, 0) gives (5, 1, 0). The live position is read on each
  // call, so asking again after the move would give (5, 2, 0).
  if (m_bLocal) {
    CZVector3 v = m_vPosition;
    m_pState->LocalToGlobalVectorInPlace(v);
    return v + c;
  }
  return m_bRelative ? m_vPosition + c : m_vPosition;
}

CZOri CZPoseSwitchAction::GetTargetRotation() const {
  CZOri r;
  r.Assign(m_Rotation);
  if (!m_pState || (!m_bLocal && !m_bRelative)) return r;
  CZOri c;
  m_pState->GetRotation(c);
  // Local: a turn about the object's own axes (the pose first); relative: about the parent's.
  if (m_bLocal)
    r.Append(c);
  else
    r.Prepend(c);
  return r;
}

CZVector3 CZPoseSwitchAction::GetTargetScale() const {
  // Scale offsets add, they do not multiply: a relative 0.5 on a current 1 gives 1.5, and 0
  // changes nothing. SetParamBool turns relative on with local, so a local pose set there is an
  // offset here too.
  if (!m_pState || !m_bRelative) return m_vScale;
  return m_vScale + m_pState->GetScale();
}

// Running.

void CZPoseSwitchAction::AddHandler() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The flag keeps a restart from registering the handler twice; without a manager it stays false,
  // so a later call can try again.
  if (m_bHandler || !pMgr) return;
  pMgr->AddUniverseEventHandler(this);
  m_bHandler = true;
}

void CZPoseSwitchAction::RemoveHandler() {
  if (!m_bHandler) return;
  // Cleared before the manager is called, so a nested call returns at once.
  m_bHandler = false;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->RemoveUniverseEventHandler(this);
}

// Belongs after each direct write of the pose, so that a group constraint found for the state
// takes its offsets from the new pose.
void CZPoseSwitchAction::CaptureGroupOffsets() {
  if (IZGroupConstraint* pCns = CZFullKS::FindGroupCns(m_pState)) pCns->CaptureAllOffsets();
}

void CZPoseSwitchAction::ApplyPose() {
  // Start has checked the state. An unknown parameter leaves through the default case, so no
  // offsets are captured for a pose that did not change.
  switch (m_nSwitchedParam) {
    case kZParamKSPosition:
      m_pState->SetPosition(GetTargetPosition());
      break;
    case kZParamKSRotation:
      m_pState->SetRotation(GetTargetRotation());
      break;
    case kZParamKSScale:
      m_pState->SetScale(GetTargetScale());
      break;
    case kZSwitchAll:
      // All three as stored: relative and local play no part.
      m_pState->SetPosition(m_vPosition);
      m_pState->SetRotation(m_Rotation);
      m_pState->SetScale(m_vScale);
      break;
    default:
      return;
  }
  CaptureGroupOffsets();
}

// Key 0 gets the pose Start has just saved, key 1 the target, computed while the state is still
// unmoved. The driver and its map must be bound.
void CZPoseSwitchAction::StartTransition(float fLateness) {
  ZSetTransitionKeyTimes(m_pDriverMap, m_fTransitionTime);
  switch (m_nSwitchedParam) {
    case kZParamKSRotation:
      m_pDriverMap->SetParamOriAt(kZParamKeyValue, 0, kZSpaceLocal, m_SavedRotation);
      m_pDriverMap->SetParamOriAt(kZParamKeyValue, 1, kZSpaceLocal, GetTargetRotation());
      break;
    case kZParamKSScale:
      m_pDriverMap->SetParamVct3At(kZParamKeyValue, 0, kZSpaceLocal, m_vSavedScale);
      m_pDriverMap->SetParamVct3At(kZParamKeyValue, 1, kZSpaceLocal, GetTargetScale());
      break;
    case kZParamKSPosition:
      m_pDriverMap->SetParamVct3At(kZParamKeyValue, 0, kZSpaceLocal, m_vSavedPosition);
      m_pDriverMap->SetParamVct3At(kZParamKeyValue, 1, kZSpaceLocal, GetTargetPosition());
      break;
    default:
      break;
  }
  // The GetTarget methods have already added any offset, so the keys hold final values and the
  // driver must not take them as relative.
  m_pDriver->SetReferenceObject(nullptr);
  m_pDriver->SetParamBool(kZParamDriverRelative, false);
  // The driver keeps the kinds it accepts: the orientation driver refuses 2 and 4.
  m_pDriver->SetParamLong(kZParamDriverInterpKind, 0, m_nInterpolation);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  float t = pClock ? pClock->GetTime() : 0.0f;
  if (std::isnan(fLateness)) fLateness = 0.0f;
  // Stop leaves the driver held, so a repeated start has to release it.
  m_pDriver->Release(false);
  m_pDriver->SetForward(true);
  // Lateness moves the beginning back: at clock time 10 and a lateness of 0.25 the offset is 9.75,
  // as if the transition had begun a quarter of a second ago.
  m_pDriver->SetTimeOffset(t - fLateness);
  if (!m_pDriver->IsEnabled() && pMgr) pMgr->EnableProcessor(m_pDriver);
  AddHandler();
}

void CZPoseSwitchAction::Start(float fLateness) {
  if (!m_pState) return;
  // All three parts are saved whichever is switched, and before ApplyPose, or the new pose would
  // be saved as the old one. A further start replaces the saved pose.
  m_vSavedPosition = m_pState->GetPosition();
  m_pState->GetRotation(m_SavedRotation);
  m_vSavedScale = m_pState->GetScale();
  m_bSaved = true;
  if (m_fTransitionTime > 0.0f && m_pDriver) {
    StartTransition(fLateness);
    m_bRunning = true;
  } else {
    ApplyPose();
    // An immediate switch is over when Start returns; m_bSaved alone tells Stop that there is
    // something to put back.
    m_bRunning = false;
  }
}

void CZPoseSwitchAction::Stop() {
  if (!m_pState) return;
  // A running transition is frozen whatever its time says now: the time may
  // have been set to 0 while it ran, and a driver left enabled would
  // overwrite any restore.
  if (m_bRunning && m_pDriver) {
    // Freezing leaves m_bSaved set, so a direct call of RestoreSavedState can still bring the old
    // pose back.
    m_pDriver->Hold();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(m_pDriver);
    RemoveHandler();
  } else if (m_bRunning || !(m_fTransitionTime > 0.0f && m_pDriver)) {
    RestoreSavedState();
  }
  m_bRunning = false;
}

void CZPoseSwitchAction::RestoreSavedState() {
  if (!m_bSaved || !m_pState) return;
  // Only the switched part goes back; changes made to the other parts since the start are kept.
  switch (m_nSwitchedParam) {
    case kZParamKSPosition:
      m_pState->SetPosition(m_vSavedPosition);
      break;
    case kZParamKSRotation:
      m_pState->SetRotation(m_SavedRotation);
      break;
    case kZParamKSScale:
      m_pState->SetScale(m_vSavedScale);
      break;
    case kZSwitchAll:
      m_pState->SetPosition(m_vSavedPosition);
      m_pState->SetRotation(m_SavedRotation);
      m_pState->SetScale(m_vSavedScale);
      break;
    default:
      return;
  }
  // One start allows one restore, so a second Stop cannot overwrite what has moved the state
  // since.
  m_bSaved = false;
  CaptureGroupOffsets();
}

void CZPoseSwitchAction::OnUniverseEvent(CZEntity* pEntity) {
  if (!pEntity) {
    if (m_bRunning)
      Stop();
    else
      RemoveHandler();
    return;
  }
  // Events of other entities are ignored, as are those of the driver while no transition runs.
  if (pEntity == m_pDriver && pEntity->IsKindOf(kZClassAnimDriver) && m_bRunning) Stop();
}

// Stream.

int CZPoseSwitchAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  // Goes first because the reader needs it to know which pose values follow.
  if (nResult >= 0) nResult = stream.WriteLong(m_nSwitchedParam);
  if (nResult >= 0 && SwitchesPosition(m_nSwitchedParam)) nResult = WriteVector(stream, m_vPosition);
  if (nResult >= 0 && SwitchesRotation(m_nSwitchedParam)) nResult = m_Rotation.Write(stream);
  if (nResult >= 0 && SwitchesScale(m_nSwitchedParam)) nResult = WriteVector(stream, m_vScale);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fTransitionTime);
  if (nResult >= 0) nResult = stream.WriteIndex(kZInterpIndexCount, static_cast<uint32_t>(m_nInterpolation));
  if (nResult >= 0) nResult = stream.WriteFlags2(m_bRelative, m_bLocal);
  // ReadData repeats this mode and version test; the two must change together, or the reader loses
  // its place in the stream.
  if (nResult < 0 || stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  nResult = stream.WriteBool(m_bSaved);
  if (nResult < 0 || !m_bSaved) return nResult;
  nResult = WriteVector(stream, m_vSavedPosition);
  if (nResult >= 0) nResult = m_SavedRotation.Write(stream);
  if (nResult >= 0) nResult = WriteVector(stream, m_vSavedScale);
  return nResult;
}

// The old layout is ten floats in a row: position, four quaternion components, scale. It holds no
// parameter, time or flags, so they are set to what it stands for: all three parts, at once,
// absolute.
int CZPoseSwitchAction::ReadOldData(CZIStream& stream) {
  int nResult = ReadVector(stream, m_vPosition);
  if (nResult < 0) return nResult;
  float q[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  for (float& x : q) {
    nResult = stream.ReadFloat(x);
    if (nResult < 0) return nResult;
    if (!std::isfinite(x)) return kZReadError;
  }
  m_Rotation.SetQuat(CZQuat(q[0], q[1], q[2], q[3]));
  nResult = ReadVector(stream, m_vScale);
  if (nResult < 0) return nResult;
  m_nSwitchedParam = kZSwitchAll;
  m_fTransitionTime = 0.0f;
  m_bRelative = false;
  m_bLocal = false;
  return nResult;
}

int CZPoseSwitchAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  // Set again only after the whole saved pose is read, so a failed read leaves nothing half read
  // for RestoreSavedState.
  m_bSaved = false;
  if (stream.IsVersionOlderThan(1, 0, 827)) return ReadOldData(stream);
  nResult = stream.ReadLong(m_nSwitchedParam);
  if (nResult >= 0 && SwitchesPosition(m_nSwitchedParam)) nResult = ReadVector(stream, m_vPosition);
  if (nResult >= 0 && SwitchesRotation(m_nSwitchedParam)) nResult = m_Rotation.Read(stream);
  if (nResult >= 0 && SwitchesScale(m_nSwitchedParam)) nResult = ReadVector(stream, m_vScale);
  if (nResult < 0) return nResult;
  float fTime = 0.0f;
  nResult = stream.ReadFloat(fTime);
  if (nResult < 0) return nResult;
  // A time that is not a number never starts a transition.
  m_fTransitionTime = std::isnan(fTime) ? 0.0f : fTime;
  if (stream.IsVersionNewerThan(3, 0, 26)) {
    uint32_t nKind = 0;
    nResult = stream.ReadIndex(kZInterpIndexCount, nKind);
    if (nResult < 0) return nResult;
    // A stored file may carry an index the setter would not take: it reads as the default.
    m_nInterpolation = nKind < kZInterpIndexCount ? static_cast<int32_t>(nKind) : kZInterpEasedKind;
  }
  nResult = stream.ReadFlags2(m_bRelative, m_bLocal);
  if (nResult < 0 || stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  bool bSaved = false;
  nResult = stream.ReadBool(bSaved);
  if (nResult < 0 || !bSaved) return nResult;
  nResult = ReadVector(stream, m_vSavedPosition);
  if (nResult >= 0) nResult = m_SavedRotation.Read(stream);
  if (nResult >= 0) nResult = ReadVector(stream, m_vSavedScale);
  if (nResult < 0) return nResult;
  m_bSaved = true;
  return nResult;
}

int CZPoseSwitchAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = pMgr->WriteEntityReference(stream, m_pState);
  if (nResult >= 0) nResult = stream.WriteBool(m_pDriver != nullptr);
  if (nResult >= 0 && m_pDriver) nResult = pMgr->WriteEntityReference(stream, m_pDriver);
  return nResult;
}

int CZPoseSwitchAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Drops the old links first, which also stops a running transition; a failure below then leaves
  // the action unbound instead of tied to its former state.
  Bind(nullptr, nullptr);
  CZEntity* pState = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pState);
  if (nResult < 0) return nResult;
  CZEntity* pDriver = nullptr;
  // Streams up to 1.0.826 have no driver entry; ReadData sends the same ones to ReadOldData, which
  // sets the time to 0.
  if (stream.IsVersionNewerThan(1, 0, 826)) {
    bool bDriver = false;
    nResult = stream.ReadBool(bDriver);
    if (nResult < 0) return nResult;
    if (bDriver) {
      nResult = pMgr->ReadEntityReference(stream, kZClassBaseKSAnimDriver, &pDriver);
      if (nResult < 0) return nResult;
    }
  }
  // Bind repeats the key-count check, so a driver with an unsuitable map is dropped without a read
  // error.
  Bind(static_cast<CZFullKS*>(pState), static_cast<CZBaseKSAnimDriver*>(pDriver));
  return nResult;
}
