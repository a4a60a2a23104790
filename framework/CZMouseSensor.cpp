/*
 * Fires sensor ports from button, pointer and wheel input, and keeps the link to the watched
 * object along with the role, cursor shape and camera priority. Presses and pointer entry pass
 * through the modifier filter, while releases, pointer exit and wheel steps do not.
 * SetWatchedObject and ForgetWatched are where the link changes, and they pair each attach with a
 * detach. Loading takes two steps: ReadData restores the role, then ReadReferences uses it to
 * decide whether an object reference follows in the stream.
 */
#include "CZMouseSensor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

constexpr uint32_t kShapeValueCount = 20;
constexpr uint32_t kRoleValueCount = 4;
constexpr int kButtonCount = 3;

const char* const kWheelForwardName = "OnWheelForward";
const char* const kWheelBackwardName = "OnWheelBackward";

}  // namespace

CZMouseSensor::CZMouseSensor()
    : m_pWatched(nullptr), m_nRole(kRoleNone), m_nCursorShape(kCursorDefault), m_bCameraPriority(false) {}

// Detaches from the watched object first, so that it does not keep a pointer to a destroyed
// sensor.
CZMouseSensor::~CZMouseSensor() {
  ForgetWatched();
}

// Does nothing when no object is watched, so it can be called repeatedly. The role is left as it
// is; callers set it themselves.
void CZMouseSensor::ForgetWatched() {
  if (!m_pWatched) return;
  DetachFromEntity(m_pWatched);
  m_pWatched = nullptr;
}

// The old object is released before the new one is attached, so the sensor is attached to at most
// one. The role is stored even when nothing gets attached: role 1 with a null object leaves the
// role at 1 and the watched pointer null.
void CZMouseSensor::SetWatchedObject(CZIOEntity* pObject, int32_t nRole) {
  ForgetWatched();
  m_nRole = nRole;
  if (nRole != kRoleObject || !pObject) return;
  m_pWatched = pObject;
  AttachToEntity(pObject);
}

void CZMouseSensor::Reset() {
  m_nCursorShape = kCursorDefault;
  ForgetWatched();
  m_nRole = kRoleNone;
  CZSensor::Reset();
}

// Parameters.

uint32_t CZMouseSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamMouseCursorShape) return kZValueLong;
  if (nParamID == kZParamMouseCameraPriority) return kZValueBool;
  return CZSensor::GetParamType(nParamID);
}

bool CZMouseSensor::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamMouseCameraPriority) return m_bCameraPriority;
  return CZSensor::GetParamBool(nParamID);
}

void CZMouseSensor::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamMouseCameraPriority)
    m_bCameraPriority = bValue;
  else
    CZSensor::SetParamBool(nParamID, bValue);
}

int32_t CZMouseSensor::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamMouseCursorShape) return m_nCursorShape;
  return CZSensor::GetParamLong(nParamID, nSpace);
}

void CZMouseSensor::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamMouseCursorShape) {
    CZSensor::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  // Accepts 1 to 19. Any other value, such as 0 or 20, is ignored without notice and the earlier
  // shape stays.
  if (nValue >= 1 && nValue < static_cast<int32_t>(kShapeValueCount)) m_nCursorShape = nValue;
}

// Triggers.

bool CZMouseSensor::UnbindAction(CZAction* pAction, int nPort) {
  CZSensor::UnbindAction(pAction, nPort);
  if (HasTriggers()) return true;
  m_nCursorShape = kCursorDefault;
  return false;
}

// Follows the same rule as UnbindAction: the shape is reset only once no port has triggers, and
// the answer tells whether some remain.
bool CZMouseSensor::ClearEventTriggers(int nPort) {
  CZSensor::ClearEventTriggers(nPort);
  if (HasTriggers()) return true;
  m_nCursorShape = kCursorDefault;
  return false;
}

// Firing.

int32_t CZMouseSensor::GetModifiers() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  const int32_t* pModifiers = pMgr ? pMgr->GetKeyModifiers() : nullptr;
  return pModifiers ? *pModifiers : 0;
}

// Button numbers double as port numbers, so the range check also keeps a stray button from firing
// the pointer or wheel ports: button 3 would otherwise hit kPortOver.
bool CZMouseSensor::FireButton(int nButton, bool bPressed) {
  if (nButton < 0 || nButton >= kButtonCount) return false;
  if (bPressed) return FireEventFiltered(nButton, true, GetModifiers(), 0.0f);
  return FireEvent(nButton, false, 0.0f);
}

bool CZMouseSensor::FireOver(bool bEntering) {
  if (bEntering) return FireEventFiltered(kPortOver, true, GetModifiers(), 0.0f);
  return FireEvent(kPortOver, false, 0.0f);
}

// Only the sign of the step matters: 0.5 and 3.0 each fire the forward port once. The wheel has no
// off event, and a step of zero fires nothing.
bool CZMouseSensor::FireWheel(float fDelta) {
  if (fDelta > 0.0f) return FireEvent(kPortWheelForward, true, 0.0f);
  if (fDelta < 0.0f) return FireEvent(kPortWheelBackward, true, 0.0f);
  return false;
}

// Stream.

int CZMouseSensor::WriteData(CZOStream& stream) {
  int nResult = CZSensor::WriteData(stream);
  // The shape goes back as it was read, even outside 1-19.
  if (nResult >= 0) nResult = stream.WriteIndex(kShapeValueCount, static_cast<uint32_t>(m_nCursorShape));
  if (nResult >= 0) nResult = stream.WriteIndex(kRoleValueCount, static_cast<uint32_t>(m_nRole));
  if (nResult >= 0) nResult = stream.WriteBool(m_bCameraPriority);
  return nResult;
}

int CZMouseSensor::ReadData(CZIStream& stream) {
  int nResult = CZSensor::ReadData(stream);
  if (nResult < 0) return nResult;
  uint32_t nShape = 0;
  uint32_t nRole = 0;
  nResult = stream.ReadIndex(kShapeValueCount, nShape);
  if (nResult >= 0) nResult = stream.ReadIndex(kRoleValueCount, nRole);
  if (nResult < 0) return nResult;
  // Shape and role are stored only after both reads succeed, so a failure in either leaves the old
  // pair in place. The shape is not range-checked here, unlike in SetParamLong.
  m_nCursorShape = static_cast<int32_t>(nShape);
  m_nRole = static_cast<int32_t>(nRole);
  // Streams that are not newer than 1.5.114 carry no camera priority, so it is cleared first
  // rather than left over from earlier use.
  m_bCameraPriority = false;
  if (stream.IsVersionNewerThan(1, 5, 114)) nResult = stream.ReadBool(m_bCameraPriority);
  return nResult;
}

int CZMouseSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZSensor::WriteReferences(stream);
  // Only role 1 is followed by an object reference. ReadReferences makes the same test, and the
  // two must agree or the reader loses its place in the stream.
  if (nResult < 0 || m_nRole != kRoleObject) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? pMgr->WriteEntityReference(stream, m_pWatched) : kZWriteError;
}

int CZMouseSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZSensor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  // The wheel ports came later; older sensors get them after their own ports.
  if (stream.IsVersionOlderThan(4, 5, 3)) {
    // Ports are addressed by position, so forward must be added before backward: after the four
    // ports 0-3 they become 4 and 5, as FireWheel expects.
    AddEventPort(kWheelForwardName);
    AddEventPort(kWheelBackwardName);
  }
  int32_t nRole = m_nRole;
  // Drops a link left from before the load, so that a role without an object ends up watching
  // nothing.
  ForgetWatched();
  m_nRole = nRole;
  if (m_nRole != kRoleObject) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  // The class asked for here is what the cast to CZIOEntity below relies on. A null entity is
  // accepted by SetWatchedObject, which then attaches nothing.
  nResult = pMgr->ReadEntityReference(stream, kZClassIOEntity, &pEntity);
  if (nResult < 0) return nResult;
  SetWatchedObject(static_cast<CZIOEntity*>(pEntity), kRoleObject);
  return nResult;
}
