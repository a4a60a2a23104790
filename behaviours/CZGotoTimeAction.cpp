/*
 * Stores a target time and moves the universe clock to it on Start. The clock is not part of the
 * stream: BindClock fetches it from the universe manager, either when the references are read or
 * when called from code, and until then Start does nothing.
 */
#include "CZGotoTimeAction.h"

#include <cmath>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

void CZGotoTimeAction::Reset() {
  // Must come before the pointer is cleared, or the registration could no longer be undone.
  if (m_pClock) UnregisterAsWriter(m_pClock);
  m_fTime = 0.0f;
  m_pClock = nullptr;
  CZAction::Reset();
}

uint32_t CZGotoTimeAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamGotoTime) return kZValueFloat;
  return CZAction::GetParamType(nParamID);
}

float CZGotoTimeAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamGotoTime) return m_fTime;
  return CZAction::GetParamFloat(nParamID, nSpace);
}

// The value kept may differ from the one written: 2.34 is kept as 2.3.
void CZGotoTimeAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamGotoTime) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A page may write anything: a value that is not a number is ignored.
  if (!std::isnan(fValue)) m_fTime = ZRoundToTenth(fValue);
}

// Can be called again, since the previous registration is dropped first. Without a manager the
// action ends up with no clock.
void CZGotoTimeAction::BindClock() {
  if (m_pClock) UnregisterAsWriter(m_pClock);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  m_pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  if (m_pClock) RegisterAsWriter(m_pClock);
}

void CZGotoTimeAction::Start(float /*fLateness*/) {
  // Forward only: an earlier or equal time does nothing.
  if (m_pClock && m_fTime > m_pClock->GetTime()) m_pClock->GotoTime(m_fTime);
}

int CZGotoTimeAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  return nResult < 0 ? nResult : stream.WriteFloat(m_fTime);
}

int CZGotoTimeAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  // Taken as stored: the rounding is the setter's.
  return nResult < 0 ? nResult : stream.ReadFloat(m_fTime);
}

int CZGotoTimeAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  // This result is not negative, so callers that test for less than zero take it as success.
  return nResult < 0 ? nResult : kZNothingToDo;
}

int CZGotoTimeAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  // Reached only if the base class read its part; on failure an earlier binding stays.
  BindClock();
  return kZNothingToDo;
}
