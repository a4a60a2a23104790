#include "CZTimeSensor.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSensorEventPort.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

const char* const kAtTimeName = "AtTime";

// The clock keeps the last tenth of its range for the end itself.
constexpr float kEndMargin = 0.1f;

}  // namespace

void CZTimeSensor::Reset() {
  ClearTimes();
  CZUniverseSensor::Reset();
}

// Parameters.

uint32_t CZTimeSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamSensorEventPorts) return kZValueFloat;
  return CZUniverseSensor::GetParamType(nParamID);
}

float CZTimeSensor::GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) {
  if (nParamID == kZParamSensorEventPorts) return GetTime(nIndex);
  return GetParamFloat(nParamID, nSpace);
}

void CZTimeSensor::SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) {
  if (nParamID == kZParamSensorEventPorts)
    SetTime(nIndex, fValue);
  else
    SetParamFloat(nParamID, nSpace, fValue);
}

// Times.

int CZTimeSensor::FindTimeSlot(float fTime) const {
  int nCount = m_Times.GetCount();
  if (nCount == 0 || std::isnan(fTime) || fTime < m_Times.GetAt(0)) return -1;
  for (int i = 0; i + 1 < nCount; ++i)
    if (fTime < m_Times.GetAt(i + 1)) return i;
  return nCount - 1;
}

int CZTimeSensor::AddTime(float fTime, bool bReuse) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  // A time that is not a number would sort nowhere: it takes the start.
  if (std::isnan(fTime)) fTime = pClock ? pClock->GetStart() : 0.0f;
  if (pClock) {
    if (fTime < pClock->GetStart()) fTime = pClock->GetStart();
    if (fTime > pClock->GetEnd()) fTime = pClock->GetEnd() - kEndMargin;
  }
  int nSlot = FindTimeSlot(fTime);
  if (bReuse && nSlot >= 0 && m_Times.GetAt(nSlot) == fTime) return nSlot;
  m_Times.Insert(nSlot + 1, fTime);
  InsertEventPort(kAtTimeName, nSlot + 1);
  return nSlot + 1;
}

CZActionTrigger* CZTimeSensor::BindActionAtTime(CZAction* pAction, float fTime) {
  int nPort = AddTime(fTime, false);
  CZActionTrigger* pTrigger = BindAction(pAction, nPort);
  // A refused action leaves no empty time behind (unbinding would remove it too).
  if (!pTrigger && GetTriggerCount(nPort) == 0 && GetEventPortCount() >= 2) RemoveTime(nPort);
  return pTrigger;
}

void CZTimeSensor::SetTime(int nIndex, float fValue) {
  int nCount = m_Times.GetCount();
  if (nIndex < 0 || nIndex >= nCount || std::isnan(fValue)) return;
  float fNew = ZRoundToTenth(fValue < 0.0f ? 0.0f : fValue);
  float fLow = nIndex > 0 ? m_Times.GetAt(nIndex - 1) : -FLT_MAX;
  float fHigh = nIndex + 1 < nCount ? m_Times.GetAt(nIndex + 1) : FLT_MAX;
  if (fLow <= fNew && fNew <= fHigh) {
    m_Times.SetAt(nIndex, fNew);
    return;
  }
  int nSlot = FindTimeSlot(fNew);
  m_Times.Insert(nSlot + 1, fNew);
  int nTo = 0;
  if (nIndex < nSlot + 1) {
    m_Times.RemoveAt(nIndex);
    nTo = nSlot;
  } else {
    m_Times.RemoveAt(nIndex + 1);
    nTo = nSlot + 1;
  }
  // The port list may be shorter than the time list (a stream): the move checks both ends.
  MoveEventPort(nIndex, nTo);
}

void CZTimeSensor::RemoveTime(int nIndex) {
  if (nIndex < 0 || nIndex >= m_Times.GetCount()) return;
  m_Times.RemoveAt(nIndex);
  RemoveEventPort(nIndex);
}

void CZTimeSensor::ClearTimes() {
  m_Times.FreeBuffer();
  ClearEventPorts();
}

bool CZTimeSensor::UnbindAction(CZAction* pAction, int nPort) {
  CZUniverseSensor::UnbindAction(pAction, nPort);
  if (GetEventPort(nPort) && GetTriggerCount(nPort) == 0 && GetEventPortCount() >= 2) RemoveTime(nPort);
  return HasTriggers();
}

bool CZTimeSensor::ClearEventTriggers(int nPort) {
  CZUniverseSensor::ClearEventTriggers(nPort);
  if (GetEventPort(nPort) && GetTriggerCount(nPort) == 0 && GetEventPortCount() >= 2) RemoveTime(nPort);
  return HasTriggers();
}

// Evaluation.

void CZTimeSensor::Evaluate() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  if (!pClock) return;
  float fNow = pClock->GetTime();
  if (!pClock->IsRunning() || !pClock->IsForward()) {
    m_fLastTime = fNow;
    return;
  }
  // A jump back (or a loop) passes every time up to now again.
  if (fNow < m_fLastTime) m_fLastTime = fNow - 10000.0f;
  float fLast = m_fLastTime;
  // The ports due are taken first: a started action may unbind itself or
  // another, which removes times and moves the later ones down the list.
  struct SZDue {
    CZSensorEventPort* pPort;
    float fLateness;
    bool bTriggered;
  };
  std::vector<SZDue> due;
  for (int i = 0; i < m_Times.GetCount() && i < GetEventPortCount(); ++i) {
    float fTime = m_Times.GetAt(i);
    if (fNow > fTime && fTime >= fLast)
      due.push_back({GetEventPort(i), fNow - fTime, GetTriggerCount(i) > 0});
  }
  m_fLastTime = fNow;
  for (const SZDue& entry : due) {
    int nPort = IndexOfEventPort(entry.pPort);
    if (nPort < 0) continue;
    FireEvent(nPort, true, entry.fLateness);
    // A port keeps the slots of triggers unbound while it fires; once it is done,
    // a time whose last action went goes as an unbind outside the firing would take it.
    nPort = IndexOfEventPort(entry.pPort);
    if (entry.bTriggered && nPort >= 0 && GetTriggerCount(nPort) == 0 && GetEventPortCount() >= 2)
      RemoveTime(nPort);
  }
}

// Stream.

int CZTimeSensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(m_Times.GetCount());
  for (int i = 0; i < m_Times.GetCount() && nResult >= 0; ++i) nResult = stream.WriteFloat(m_Times.GetAt(i));
  return nResult;
}

int CZTimeSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  if (nResult < 0) return nResult;
  int32_t nCount = 0;
  nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // Four bytes a time: a count the bytes cannot hold fails before anything is
  // reserved from it, and one reservation keeps the load linear.
  if (nCount < 0 || static_cast<int64_t>(nCount) * 4 > stream.GetBytesLeft()) return kZReadError;
  m_Times.Reserve(nCount);
  for (int32_t i = 0; i < nCount; ++i) {
    float fTime = 0.0f;
    nResult = stream.ReadFloat(fTime);
    if (nResult < 0) return nResult;
    // A time that is not a number would never fire and sorts nowhere.
    m_Times.Append(std::isnan(fTime) ? 0.0f : fTime);
  }
  return nResult;
}

int CZTimeSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  while (m_Times.GetCount() > GetEventPortCount()) m_Times.RemoveAt(m_Times.GetCount() - 1);
  return nResult;
}
