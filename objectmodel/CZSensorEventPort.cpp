#include "CZSensorEventPort.h"

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSensor.h"
#include "IZUniverseMgr.h"

namespace {

// The smallest stream form of a trigger: four one-byte indices, four 32-bit
// fields and the action reference.
constexpr int64_t kMinTriggerBytes = 4 + 4 * 4 + 4;

// Removes the trigger from its action's list before it is deleted (once its
// operation under way, if any, returns).
void DeleteTrigger(CZActionTrigger* pTrigger) {
  CZActionTrigger::Discard(pTrigger);
}

}  // namespace

CZSensorEventPort::CZSensorEventPort()
    : m_pSensor(nullptr), m_bChanged(false), m_bActive(false), m_nFiringDepth(0), m_bDeletePending(false) {}

CZSensorEventPort::~CZSensorEventPort() {
  ClearTriggers();
}

void CZSensorEventPort::Init(CZSensor* pSensor, const char* szName) {
  m_pSensor = pSensor;
  if (szName)
    m_Name.AssignText(szName);
  else
    m_Name.Empty();
}

void CZSensorEventPort::Detach() {
  m_pSensor = nullptr;
  m_Name.Empty();
}

int CZSensorEventPort::IndexOfTrigger(const CZActionTrigger* pTrigger) const {
  return m_Triggers.FindPtr(pTrigger);
}

void CZSensorEventPort::RemoveTrigger(CZActionTrigger* pTrigger) {
  int i = m_Triggers.FindPtr(pTrigger);
  if (i < 0) return;
  // While the port fires, the slot is emptied in place so that the walk neither
  // skips nor repeats a trigger; the empty slots go when the walk ends.
  if (m_nFiringDepth > 0)
    m_Triggers.SetAt(i, nullptr);
  else
    m_Triggers.RemoveAt(i);
  DeleteTrigger(pTrigger);
}

void CZSensorEventPort::DropEmptySlots() {
  for (int i = m_Triggers.GetCount() - 1; i >= 0; --i)
    if (!m_Triggers.GetAt(i)) m_Triggers.RemoveAt(i);
}

int CZSensorEventPort::GetEventIndex() const {
  return m_pSensor ? m_pSensor->IndexOfEventPort(this) : -1;
}

CZActionTrigger* CZSensorEventPort::GetTriggerAt(int nIndex) const {
  if (nIndex < 0 || nIndex >= m_Triggers.GetCount()) return nullptr;
  return m_Triggers.GetAt(nIndex);
}

CZActionTrigger* CZSensorEventPort::FindTriggerOf(const CZAction* pAction) const {
  for (int i = 0; i < m_Triggers.GetCount(); ++i) {
    CZActionTrigger* pTrigger = m_Triggers.GetAt(i);
    if (pTrigger && pTrigger->GetAction() == pAction) return pTrigger;
  }
  return nullptr;
}

CZActionTrigger* CZSensorEventPort::CreateTrigger(CZAction* pAction) {
  if (!pAction || FindTriggerOf(pAction)) return nullptr;
  CZActionTrigger* pTrigger = new CZActionTrigger();
  if (m_pSensor) pTrigger->SetUniverseMgr(m_pSensor->GetUniverseMgr());
  pTrigger->InitForAction(pAction, this);
  m_Triggers.Append(pTrigger);
  return pTrigger;
}

void CZSensorEventPort::ClearTriggers() {
  if (m_nFiringDepth > 0) {
    for (int i = 0; i < m_Triggers.GetCount(); ++i) {
      CZActionTrigger* pTrigger = m_Triggers.GetAt(i);
      m_Triggers.SetAt(i, nullptr);
      DeleteTrigger(pTrigger);
    }
    return;
  }
  while (m_Triggers.GetCount() > 0) {
    CZActionTrigger* pTrigger = m_Triggers.GetAt(0);
    m_Triggers.RemoveAt(0);
    DeleteTrigger(pTrigger);
  }
  m_Triggers.Free();
}

void CZSensorEventPort::RemoveTriggerOf(CZAction* pAction) {
  if (CZActionTrigger* pTrigger = FindTriggerOf(pAction)) RemoveTrigger(pTrigger);
}

// Firing.

bool CZSensorEventPort::FireTrigger(CZActionTrigger* pTrigger, bool bOn, float fLateness,
                                    IZUniverseMgr* pUniverseMgr) {
  if (!pTrigger) return false;
  int32_t nMode = pTrigger->GetTriggerMode();
  if (pUniverseMgr && pUniverseMgr->IsHostEventHookActive()) {
    // While the host previews, only plays that can be previewed run, and nothing
    // enables or disables actions.
    CZAction* pAction = pTrigger->GetAction();
    if (!pAction || !pAction->SupportsPreview() || (nMode >= 5 && nMode <= 8)) return false;
  }
  bool bOnOperation = true;
  switch (pTrigger->GetEdgeMode()) {
    case 1:
      if (!bOn) return false;
      break;
    case 2:
      // The flag is the one the previous event of the port left.
      if (bOn && m_bActive) return false;
      bOnOperation = bOn;
      break;
    case 3:
      if (bOn) return false;
      break;
    default:
      bOnOperation = bOn;
      break;
  }
  float fDelay = pTrigger->GetDelay();
  if (fDelay > fLateness) {
    if (!pUniverseMgr) return false;
    pUniverseMgr->ScheduleTrigger(pTrigger, bOnOperation, fDelay - fLateness);
    return true;
  }
  float fLate = fLateness - fDelay;
  return bOnOperation ? pTrigger->FireOn(fLate) : pTrigger->FireOff(fLate);
}

bool CZSensorEventPort::FireMatching(bool bOn, bool bFiltered, int32_t nValue, float fLateness,
                                     IZUniverseMgr* pUniverseMgr) {
  int nFired = 0;
  // The walk covers the triggers listed when the event came: removals only
  // empty slots until the outermost walk ends, so none is skipped, and a trigger
  // added meanwhile (an action that binds itself again) waits for the next event.
  ++m_nFiringDepth;
  const int nListed = m_Triggers.GetCount();
  for (int i = 0; i < nListed && i < m_Triggers.GetCount(); ++i) {
    CZActionTrigger* pTrigger = m_Triggers.GetAt(i);
    if (!pTrigger || (bFiltered && pTrigger->GetFilterValue() != nValue)) continue;
    if (FireTrigger(pTrigger, bOn, fLateness, pUniverseMgr)) ++nFired;
  }
  m_bActive = bOn && nFired > 0;
  if (--m_nFiringDepth == 0) {
    DropEmptySlots();
    if (m_bDeletePending) delete this;
  }
  return nFired > 0;
}

void CZSensorEventPort::DeleteWhenIdle() {
  if (m_nFiringDepth > 0)
    m_bDeletePending = true;
  else
    delete this;
}

bool CZSensorEventPort::FireAll(bool bOn, float fLateness, IZUniverseMgr* pUniverseMgr) {
  return FireMatching(bOn, false, 0, fLateness, pUniverseMgr);
}

bool CZSensorEventPort::FireFiltered(bool bOn, int32_t nValue, float fLateness, IZUniverseMgr* pUniverseMgr) {
  return FireMatching(bOn, true, nValue, fLateness, pUniverseMgr);
}

// Stream form: the trigger count, the triggers, the name.

int CZSensorEventPort::Write(CZOStream& stream, IZUniverseMgr* pUniverseMgr) {
  int nResult = stream.WriteLong(m_Triggers.GetCount());
  if (nResult < 0) return nResult;
  for (int i = 0; i < m_Triggers.GetCount(); ++i) {
    nResult = m_Triggers.GetAt(i)->Write(stream, pUniverseMgr);
    if (nResult < 0) return nResult;
  }
  return stream.WriteCString(m_Name.GetText());
}

int CZSensorEventPort::Read(CZIStream& stream, CZSensor* pSensor, IZUniverseMgr* pUniverseMgr) {
  int32_t nCount = 0;
  int nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kMinTriggerBytes) return kZReadError;
  for (int32_t i = 0; i < nCount; ++i) {
    CZActionTrigger* pTrigger = new CZActionTrigger();
    pTrigger->SetUniverseMgr(pUniverseMgr);
    nResult = pTrigger->Read(stream, this, pUniverseMgr);
    if (nResult < 0) {
      // Reset first: a trigger that got as far as its action must leave its list.
      DeleteTrigger(pTrigger);
      return nResult;
    }
    m_Triggers.Append(pTrigger);
  }
  const char* szName = nullptr;
  nResult = stream.ReadCString(&szName);
  if (nResult < 0) return nResult;
  Init(pSensor, szName);
  return nResult;
}
