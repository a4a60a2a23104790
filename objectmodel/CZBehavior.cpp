/*
 * Keeps a list of sensors and a list of actions together with the link each member holds back to
 * the behaviour, so adding, removing and loading have to change both sides. Switching the enabled
 * parameter is passed on to the listed sensors. Saving is split in two: WriteData stores the flags
 * and WriteReferences stores the lists, sensors before actions. The Read methods take everything
 * back in that same order and set the back links again.
 */
#include "CZBehavior.h"

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSensor.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

// A stream reference is one 32-bit address.
constexpr int64_t kReferenceBytes = 4;

// Whether a member is written: stream files leave out what is not saved.
bool IsWritten(const CZEntity* pEntity, const CZOStream& stream) {
  if (!pEntity) return false;
  // Outside a stream file each non-null member is written, whatever its persistence or save flag
  // says.
  if (stream.GetStreamMode() != CZPersistContext::kModeStreamFile) return true;
  return pEntity->IsPersistent() && pEntity->GetSaveFlag();
}

// The count, then the reference of each member written; the count is patched
// to the number written.
template <class T>
int WriteMembers(CZOStream& stream, IZUniverseMgr* pUniverseMgr, const CZPtrFArray<T>& members) {
  // The position has to be taken before the count goes out, because WriteInt32At returns to it.
  // With 5 members of which 2 are skipped, 5 is written first and replaced by 3 at the end.
  int32_t nCountPos = stream.GetPosition();
  int nResult = stream.WriteLong(members.GetCount());
  if (nResult < 0) return nResult;
  int32_t nWritten = 0;
  for (int i = 0; i < members.GetCount(); ++i) {
    T* pMember = members.GetAt(i);
    if (!IsWritten(pMember, stream)) continue;
    nResult = pUniverseMgr->WriteEntityReference(stream, pMember);
    if (nResult < 0) return nResult;
    ++nWritten;
  }
  // Nothing was skipped, so the first count stands; an empty list ends here with its 0 already
  // written.
  if (nWritten == members.GetCount()) return nResult;
  return stream.WriteInt32At(nCountPos, nWritten);
}

// Reads a member count and checks it against the bytes left.
int ReadMemberCount(CZIStream& stream, int32_t& nCount) {
  int nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // With 40 bytes left, at most 10 references can follow, so a count of 11 fails here before the
  // caller's loop starts.
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kReferenceBytes) return kZReadError;
  return nResult;
}

}  // namespace

CZBehavior::CZBehavior() : m_bEnabled(true), m_bDefault(false) {}

// The lists free their buffers as members; they own nothing they point at.
CZBehavior::~CZBehavior() {}

// The back links are cut while the lists still hold the pointers; once a buffer is freed its
// members can no longer be reached from here.
void CZBehavior::Reset() {
  for (int i = 0; i < m_Sensors.GetCount(); ++i) {
    CZSensor* pSensor = m_Sensors.GetAt(i);
    // AddSensor on another behaviour redirects the sensor without touching this list, so only a
    // link that still points here is cleared.
    if (pSensor && pSensor->GetBehavior() == this) pSensor->SetBehavior(nullptr);
  }
  m_Sensors.FreeBuffer();
  for (int i = 0; i < m_Actions.GetCount(); ++i)
    if (CZAction* pAction = m_Actions.GetAt(i)) pAction->RemoveBehavior(this);
  m_Actions.FreeBuffer();
  CZIOEntity::Reset();
}

uint32_t CZBehavior::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamBehaviorEnabled) return kZValueBool;
  return CZIOEntity::GetParamType(nParamID);
}

bool CZBehavior::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamBehaviorEnabled) return m_bEnabled;
  return CZIOEntity::GetParamBool(nParamID);
}

void CZBehavior::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID != kZParamBehaviorEnabled) {
    CZIOEntity::SetParamBool(nParamID, bValue);
    return;
  }
  m_bEnabled = bValue;
  // The new value goes to the sensors listed at this moment; the actions get no call.
  for (int i = 0; i < m_Sensors.GetCount(); ++i)
    if (CZSensor* pSensor = m_Sensors.GetAt(i)) pSensor->SetParamBool(kZParamSensorEnabled, bValue);
}

// Members.

bool CZBehavior::AddSensor(CZSensor* pSensor) {
  // False means null or already listed, and then neither the list nor the sensor is changed.
  if (!pSensor || m_Sensors.Contains(pSensor)) return false;
  m_Sensors.Append(pSensor);
  pSensor->SetBehavior(this);
  return true;
}

bool CZBehavior::RemoveSensor(CZSensor* pSensor) {
  if (!pSensor || !m_Sensors.Contains(pSensor)) return false;
  if (pSensor->GetBehavior() == this) pSensor->SetBehavior(nullptr);
  m_Sensors.Remove(pSensor);
  return true;
}

bool CZBehavior::AddAction(CZAction* pAction) {
  if (!pAction || m_Actions.Contains(pAction)) return false;
  m_Actions.Append(pAction);
  pAction->AddBehavior(this);
  return true;
}

bool CZBehavior::RemoveAction(CZAction* pAction) {
  if (!pAction || !m_Actions.Contains(pAction)) return false;
  pAction->RemoveBehavior(this);
  m_Actions.Remove(pAction);
  return true;
}

// Descends even when the action itself was refused as already present or absent, so sub-actions
// attached to a known composite since the last walk are still reached. Results from deeper levels
// are dropped.
bool CZBehavior::WalkActionTree(CZAction* pAction, bool bAdd, CZActionPtrFArray& walked) {
  if (!pAction) return false;
  bool bResult = bAdd ? AddAction(pAction) : RemoveAction(pAction);
  // Only composites are remembered in the walked list. A simple action met twice is turned away by
  // AddAction or RemoveAction the second time.
  if (!pAction->IsComposite() || walked.Contains(pAction)) return bResult;
  walked.Append(pAction);
  for (int i = 0; i < pAction->GetSubTriggerCount(); ++i)
    if (CZActionTrigger* pTrigger = pAction->GetSubTriggerAt(i))
      WalkActionTree(pTrigger->GetAction(), bAdd, walked);
  return bResult;
}

bool CZBehavior::AddActionTree(CZAction* pAction) {
  CZActionPtrFArray walked;
  return WalkActionTree(pAction, true, walked);
}

bool CZBehavior::RemoveActionTree(CZAction* pAction) {
  CZActionPtrFArray walked;
  return WalkActionTree(pAction, false, walked);
}

void CZBehavior::CollectTopLevelActions(CZActionPtrFArray& actions) const {
  for (int i = 0; i < m_Actions.GetCount(); ++i) {
    CZAction* pAction = m_Actions.GetAt(i);
    if (pAction && pAction->GetCompositeCount() == 0) actions.Append(pAction);
  }
}

void CZBehavior::InitAsDefault(bool bDefault) {
  // The loaded mark is set for either value of bDefault; the flag itself also decides
  // HasPersistentName.
  SetLoaded();
  m_bDefault = bDefault;
}

// Stream.

int CZBehavior::WriteData(CZOStream& stream) {
  int nResult = CZIOEntity::WriteData(stream);
  if (nResult < 0) return nResult;
  // Both flags go out in one call, and ReadFlags2 must name them in the same order.
  return stream.WriteFlags2(m_bEnabled, m_bDefault);
}

int CZBehavior::ReadData(CZIStream& stream) {
  int nResult = CZIOEntity::ReadData(stream);
  if (nResult < 0) return nResult;
  return stream.ReadFlags2(m_bEnabled, m_bDefault);
}

int CZBehavior::WriteReferences(CZOStream& stream) {
  int nResult = CZIOEntity::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pUniverseMgr = GetUniverseMgr();
  if (!pUniverseMgr) return kZWriteError;
  nResult = WriteMembers(stream, pUniverseMgr, m_Sensors);
  if (nResult < 0) return nResult;
  return WriteMembers(stream, pUniverseMgr, m_Actions);
}

int CZBehavior::ReadReferences(CZIStream& stream) {
  int nResult = CZIOEntity::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pUniverseMgr = GetUniverseMgr();
  if (!pUniverseMgr) return kZReadError;
  int32_t nCount = 0;
  nResult = ReadMemberCount(stream, nCount);
  if (nResult < 0) return nResult;
  for (int32_t i = 0; i < nCount; ++i) {
    CZEntity* pEntity = nullptr;
    nResult = pUniverseMgr->ReadEntityReference(stream, kZClassSensor, &pEntity);
    if (nResult < 0) return nResult;
    // A reference that gives no sensor is passed over and the loop goes on; only a negative result
    // stops the reading.
    if (CZSensor* pSensor = ZKindCast<CZSensor>(pEntity)) {
      // As in AddSensor, the list holds a sensor once and the sensor is pointed back here.
      m_Sensors.AppendPtrUnique(pSensor);
      pSensor->SetBehavior(this);
    }
  }
  // The second count belongs to the actions and is checked against the bytes that remain after the
  // sensors.
  nResult = ReadMemberCount(stream, nCount);
  if (nResult < 0) return nResult;
  for (int32_t i = 0; i < nCount; ++i) {
    CZEntity* pEntity = nullptr;
    nResult = pUniverseMgr->ReadEntityReference(stream, kZClassAction, &pEntity);
    if (nResult < 0) return nResult;
    if (CZAction* pAction = ZKindCast<CZAction>(pEntity)) {
      m_Actions.AppendPtrUnique(pAction);
      pAction->AddBehavior(this);
    }
  }
  return nResult;
}
