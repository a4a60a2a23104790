/*
 * Keeps an ordered list of event ports, each holding triggers that lead to actions, and fires them
 * on request. The sensor owns its ports: they are made when added or read, and each leaves through
 * DeletePort. Ports are addressed by index, so inserting, removing or moving one shifts others,
 * and the sensor reports such changes through the OnParam calls. Most methods find their port
 * through GetEventPort, whose null result turns a bad index into a harmless no-op or a default
 * answer.
 */
#include "CZSensor.h"

#include <vector>

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSensorEventPort.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

// The smallest stream form of a port: its trigger count and an empty name.
constexpr int64_t kMinPortBytes = 4 + 1;

// Stands in for the name when the index is bad, so GetEventPortName returns a string in that case
// and not null.
const char* const kInvalidEventName = "InvalidEvent";

}  // namespace

// Enabled from the start, which is also the state a new sensor keeps when it is read from a stream
// too old to store the flag.
CZSensor::CZSensor() : m_bEnabled(true), m_pBehavior(nullptr) {}

CZSensor::~CZSensor() {
  // Owners reset a sensor first; the ports it still has are its own.
  while (m_Ports.GetCount() > 0) {
    // Works from the end, so no remaining port has to move, and takes each port off the list
    // before deleting it.
    CZSensorEventPort* pPort = m_Ports.GetAt(m_Ports.GetCount() - 1);
    m_Ports.RemoveAt(m_Ports.GetCount() - 1);
    DeletePort(pPort);
  }
}

// The triggers are cleared and the port detached before it is handed to DeleteWhenIdle. Callers
// must not use the pointer afterwards, and they remove it from the list themselves. Null is
// accepted.
void CZSensor::DeletePort(CZSensorEventPort* pPort) {
  if (!pPort) return;
  pPort->ClearTriggers();
  pPort->Detach();
  pPort->DeleteWhenIdle();
}

void CZSensor::Reset() {
  // Runs before the base reset, so the notice that the ports are gone is sent while the base part
  // is still intact.
  ClearEventPorts();
  CZIOEntity::Reset();
}

// Parameters.

uint32_t CZSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamSensorEventPorts) return kZValueEmpty;
  if (nParamID == kZParamSensorEnabled) return kZValueBool;
  return CZIOEntity::GetParamType(nParamID);
}

bool CZSensor::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamSensorEventPorts || nParamID == kZParamAll) return false;
  return CZIOEntity::IsParamAnimatable(nParamID);
}

int CZSensor::GetParamElemCount(int32_t nParamID) {
  if (nParamID == kZParamSensorEventPorts) return m_Ports.GetCount();
  return CZIOEntity::GetParamElemCount(nParamID);
}

bool CZSensor::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamSensorEnabled) return m_bEnabled;
  return CZIOEntity::GetParamBool(nParamID);
}

void CZSensor::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSensorEnabled)
    m_bEnabled = bValue;
  else
    CZIOEntity::SetParamBool(nParamID, bValue);
}

// For the event parameter the changed mark is kept in the port itself, so each event has its own;
// an index without a port is ignored.
void CZSensor::SetParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamSensorEventPorts) {
    CZIOEntity::SetParamChanged(nParamID, nIndex);
    return;
  }
  if (CZSensorEventPort* pPort = GetEventPort(nIndex)) pPort->SetChanged(true);
}

void CZSensor::ClearParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamSensorEventPorts) {
    CZIOEntity::ClearParamChanged(nParamID, nIndex);
    return;
  }
  if (CZSensorEventPort* pPort = GetEventPort(nIndex)) pPort->SetChanged(false);
}

bool CZSensor::IsParamChanged(int32_t nParamID, int32_t nIndex) {
  if (nParamID != kZParamSensorEventPorts) return CZIOEntity::IsParamChanged(nParamID, nIndex);
  CZSensorEventPort* pPort = GetEventPort(nIndex);
  // An index without a port counts as unchanged.
  return pPort && pPort->IsChanged();
}

// Event ports.

int CZSensor::AddEventPort(const char* szName) {
  CZSensorEventPort* pPort = new CZSensorEventPort();
  pPort->Init(this, szName);
  int nIndex = 0;
  // Appending shifts no existing index, and no insertion notice is sent.
  m_Ports.Append(pPort, &nIndex);
  return nIndex;
}

// An index equal to the count is allowed and adds at the end. With ports A, B, C, inserting at 1
// gives A, new, B, C. The notice goes out only after the gap is filled, so a listener never meets
// an empty cell.
void CZSensor::InsertEventPort(const char* szName, int nIndex) {
  if (nIndex < 0 || nIndex > m_Ports.GetCount()) return;
  CZSensorEventPort* pPort = new CZSensorEventPort();
  pPort->Init(this, szName);
  m_Ports.InsertGap(1, nIndex);
  m_Ports.SetAt(nIndex, pPort);
  OnParamElementInserted(kZParamSensorEventPorts, nIndex);
}

void CZSensor::RemoveEventPort(int nIndex) {
  CZSensorEventPort* pPort = GetEventPort(nIndex);
  if (!pPort) return;
  DeletePort(pPort);
  m_Ports.RemoveAt(nIndex);
  // By now the later ports have moved down: after removing port 1 of three, the former port 2
  // answers to index 1.
  OnParamElementRemoved(kZParamSensorEventPorts, nIndex);
}

// The target index is the port's final position, counted after its removal. With A, B, C, D,
// moving 0 to 2 first leaves B, C, D and then gives B, C, A, D. Moving to the same place sends no
// notice.
void CZSensor::MoveEventPort(int nFrom, int nTo) {
  CZSensorEventPort* pPort = GetEventPort(nFrom);
  if (!pPort || nTo < 0 || nTo >= m_Ports.GetCount() || nFrom == nTo) return;
  m_Ports.RemoveAt(nFrom);
  m_Ports.InsertGap(1, nTo);
  m_Ports.SetAt(nTo, pPort);
  OnParamElementMoved(kZParamSensorEventPorts, nFrom, nTo);
}

// Sends one notice for the whole parameter instead of one per port, and none when the list is
// already empty.
void CZSensor::ClearEventPorts() {
  if (m_Ports.GetCount() == 0) return;
  for (int i = 0; i < m_Ports.GetCount(); ++i) DeletePort(m_Ports.GetAt(i));
  m_Ports.Free();
  OnParamRemoved(kZParamSensorEventPorts);
}

const char* CZSensor::GetEventPortName(int nIndex) const {
  CZSensorEventPort* pPort = GetEventPort(nIndex);
  return pPort ? pPort->GetName() : kInvalidEventName;
}

// The range check the other port methods rely on; they pass an index on unchecked and test for
// null.
CZSensorEventPort* CZSensor::GetEventPort(int nIndex) const {
  if (nIndex < 0 || nIndex >= m_Ports.GetCount()) return nullptr;
  return m_Ports.GetAt(nIndex);
}

// Triggers.

CZActionTrigger* CZSensor::FindTrigger(const CZAction* pAction, int nPort) const {
  CZSensorEventPort* pPort = GetEventPort(nPort);
  return pPort ? pPort->FindTriggerOf(pAction) : nullptr;
}

CZActionTrigger* CZSensor::GetTrigger(int nTrigger, int nPort) const {
  CZSensorEventPort* pPort = GetEventPort(nPort);
  return pPort ? pPort->GetTriggerAt(nTrigger) : nullptr;
}

CZAction* CZSensor::GetTriggerAction(int nTrigger, int nPort) const {
  CZActionTrigger* pTrigger = GetTrigger(nTrigger, nPort);
  return pTrigger ? pTrigger->GetAction() : nullptr;
}

int CZSensor::GetTriggerCount(int nPort) const {
  CZSensorEventPort* pPort = GetEventPort(nPort);
  return pPort ? pPort->GetTriggerCount() : 0;
}

bool CZSensor::HasTriggers() const {
  for (int i = 0; i < m_Ports.GetCount(); ++i)
    if (m_Ports.GetAt(i)->GetTriggerCount() > 0) return true;
  return false;
}

// Returns null when nothing was bound: for a null action, a bad port, an action of another
// behaviour or one that belongs to a composite.
CZActionTrigger* CZSensor::BindAction(CZAction* pAction, int nPort) {
  CZSensorEventPort* pPort = GetEventPort(nPort);
  if (!pAction || !pPort) return nullptr;
  // A sensor triggers only actions of its own behaviour, and never the
  // sub-actions of a composite, which the composite plays.
  if (!pAction->GetBehaviors().Contains(m_pBehavior)) return nullptr;
  if (pAction->GetCompositeCount() > 0) return nullptr;
  return pPort->CreateTrigger(pAction);
}

// The result does not tell whether the action was bound. It says whether the sensor still has a
// trigger on some port, so it can be true even when this port is now empty.
bool CZSensor::UnbindAction(CZAction* pAction, int nPort) {
  if (CZSensorEventPort* pPort = GetEventPort(nPort)) pPort->RemoveTriggerOf(pAction);
  return HasTriggers();
}

bool CZSensor::ClearEventTriggers(int nPort) {
  if (CZSensorEventPort* pPort = GetEventPort(nPort)) pPort->ClearTriggers();
  return HasTriggers();
}

// Gives false for an index without a port, otherwise what the port reports.
bool CZSensor::FireEvent(int nPort, bool bOn, float fLateness) {
  CZSensorEventPort* pPort = GetEventPort(nPort);
  return pPort && pPort->FireAll(bOn, fLateness, GetUniverseMgr());
}

bool CZSensor::FireEventFiltered(int nPort, bool bOn, int32_t nValue, float fLateness) {
  CZSensorEventPort* pPort = GetEventPort(nPort);
  return pPort && pPort->FireFiltered(bOn, nValue, fLateness, GetUniverseMgr());
}

void CZSensor::AttachToEntity(CZIOEntity* pEntity) {
  if (pEntity) pEntity->AddSensor(this);
}

void CZSensor::DetachFromEntity(CZIOEntity* pEntity) {
  if (pEntity) pEntity->RemoveSensor(this);
}

// Stream.

int CZSensor::WriteData(CZOStream& stream) {
  int nResult = CZIOEntity::WriteData(stream);
  if (nResult < 0) return nResult;
  return stream.WriteBool(m_bEnabled);
}

// For an older stream m_bEnabled is left as it was, not forced to a value.
int CZSensor::ReadData(CZIStream& stream) {
  int nResult = CZIOEntity::ReadData(stream);
  if (nResult < 0) return nResult;
  // Streams up to 1.5.110 did not store the flag.
  if (!stream.IsVersionNewerThan(1, 5, 110)) return nResult;
  return stream.ReadBool(m_bEnabled);
}

int CZSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZIOEntity::WriteReferences(stream);
  if (nResult < 0) return nResult;
  // The count goes first because ReadReferences checks it against the bytes left before it creates
  // a port.
  nResult = stream.WriteLong(m_Ports.GetCount());
  if (nResult < 0) return nResult;
  for (int i = 0; i < m_Ports.GetCount(); ++i) {
    nResult = m_Ports.GetAt(i)->Write(stream, GetUniverseMgr());
    if (nResult < 0) return nResult;
  }
  return nResult;
}

int CZSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZIOEntity::ReadReferences(stream);
  if (nResult < 0) return nResult;
  int32_t nCount = 0;
  nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // A port takes at least 5 bytes, so with 12 bytes left at most 2 can follow and a count of 3 is
  // refused. This comes before the reserve below, which would otherwise allocate whatever a
  // damaged count asks for.
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kMinPortBytes) return kZReadError;
  // The list grows once by all the ports read, not once per port: the count
  // (bounded by the bytes above) may be large.
  std::vector<CZSensorEventPort*> read;
  read.reserve(static_cast<size_t>(nCount));
  for (int32_t i = 0; i < nCount; ++i) {
    CZSensorEventPort* pPort = new CZSensorEventPort();
    nResult = pPort->Read(stream, this, GetUniverseMgr());
    // Only the port that failed is deleted. Those read before it still join the list below, so the
    // sensor owns them and they are released with it, while the error is still returned.
    if (nResult < 0) {
      DeletePort(pPort);
      break;
    }
    read.push_back(pPort);
  }
  // Ports already present keep their indices; those read follow them. With 2 present and 3 read,
  // the new ones take 2, 3 and 4.
  const int nFirst = m_Ports.GetCount();
  m_Ports.InsertGap(static_cast<int>(read.size()), nFirst);
  for (size_t i = 0; i < read.size(); ++i) m_Ports.SetAt(nFirst + static_cast<int>(i), read[i]);
  return nResult;
}
