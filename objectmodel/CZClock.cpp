/*
 * Advances a time value by a step stored beforehand and keeps it between a start and an end.
 * SetPendingStep stores the step, Evaluate calls Tick, and a running Tick uses the step once and
 * clears it, so a new step is needed before each tick that is to move the time. Values set through
 * the float parameters are rounded to tenths, while SetTime takes them as they are. WriteData and
 * ReadClockData depend on one field order and must change together.
 */
#include "CZClock.h"

#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"

// 1.26 gives 12.6 + 0.5 = 13.1, cut to 13, so 1.3; -1.26 gives -1.3 in the same way. Not a number
// comes out unchanged, so callers test for it.
float ZRoundToTenth(float fValue) {
  // Truncation in float: no integer conversion, so any magnitude is safe.
  float fTenths = fValue >= 0.0f ? fValue / 0.1f + 0.5f : fValue / 0.1f - 0.5f;
  return std::trunc(fTenths) * 0.1f;
}

CZClock::CZClock()
    : m_fTime(0.0f),
      m_fPendingStep(0.0f),
      m_fRate(1.0f),
      m_bRunning(false),
      m_bForward(true),
      m_bLoop(true),
      m_fStart(0.0f),
      m_fEnd(120.0f) {}

int CZClock::Tick() {
  if (!m_bRunning) return kZNothingToDo;
  float fDelta = m_fPendingStep * m_fRate;
  // An infinite step times a rate of 0 is not a number; it counts as no step, or m_fTime would be
  // lost for good.
  if (std::isnan(fDelta)) fDelta = 0.0f;
  if (m_bForward) {
    m_fTime += fDelta;
    // With a range of 0 to 120, time 119.5 and a step of 1 give 120.5, which wraps to 0.5. A time
    // exactly at the end does not wrap yet.
    if (m_bLoop && m_fTime > m_fEnd) m_fTime = m_fTime - m_fEnd + m_fStart;
  } else {
    m_fTime -= fDelta;
    // The mirror case: 0.25 minus 1 is -0.75, which wraps to 119.25 in a range of 0 to 120.
    if (m_bLoop && m_fTime < m_fStart) m_fTime = m_fEnd - (m_fStart - m_fTime);
  }
  // A step longer than the range wraps once and then ends at the boundary.
  if (m_fTime < m_fStart) m_fTime = m_fStart;
  if (m_fTime > m_fEnd) m_fTime = m_fEnd;
  // Cleared so that a second tick without a new step leaves the time where it is.
  m_fPendingStep = 0.0f;
  return kZOk;
}

void CZClock::SetTime(float fTime) {
  // Not a number would pass both clamps and stick for ever: the time stays.
  if (std::isnan(fTime)) return;
  if (fTime < m_fStart) fTime = m_fStart;
  if (fTime > m_fEnd) fTime = m_fEnd;
  m_fTime = fTime;
  // A step stored before the jump must not move the time on from its new place.
  m_fPendingStep = 0.0f;
}

void CZClock::GotoTime(float fTime) {
  SetTime(ZRoundToTenth(fTime));
}

void CZClock::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // Output 0 is the only one; for another index the caller's variables stay untouched.
  if (i != 0) return;
  if (ppEntity) *ppEntity = this;
  if (pParamID) *pParamID = kZParamAll;
}

uint32_t CZClock::GetParamType(int32_t nParamID) {
  // The range tests rely on the order of the IDs: time, start, end, then running, forward, loop. A
  // new ID placed among them would take its neighbours' type.
  if (nParamID >= kZParamClockTime && nParamID <= kZParamClockEnd) return kZValueFloat;
  if (nParamID >= kZParamClockRunning && nParamID <= kZParamClockLoop) return kZValueBool;
  return CZProcessor::GetParamType(nParamID);
}

bool CZClock::IsParamAnimatable(int32_t nParamID) {
  if (nParamID >= kZParamClockTime && nParamID <= kZParamClockLoop) return false;
  return CZProcessor::IsParamAnimatable(nParamID);
}

bool CZClock::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamClockRunning:
      return m_bRunning;
    case kZParamClockForward:
      // A stopped clock reports false here even when its stored direction is forward; IsForward
      // gives the stored flag.
      return m_bRunning && m_bForward;
    case kZParamClockLoop:
      return m_bLoop;
    default:
      return CZProcessor::GetParamBool(nParamID);
  }
}

void CZClock::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamClockRunning:
      // Setting the state it already has keeps the pending step; only a real change drops it.
      if (bValue != m_bRunning) {
        m_bRunning = bValue;
        m_fPendingStep = 0.0f;
      }
      return;
    case kZParamClockForward:
      m_bForward = bValue;
      return;
    case kZParamClockLoop:
      m_bLoop = bValue;
      return;
    default:
      CZProcessor::SetParamBool(nParamID, bValue);
  }
}

float CZClock::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamClockTime:
      return m_fTime;
    case kZParamClockStart:
      return m_fStart;
    case kZParamClockEnd:
      return m_fEnd;
    default:
      return CZProcessor::GetParamFloat(nParamID, nSpace);
  }
}

void CZClock::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamClockTime:
      GotoTime(fValue);
      return;
    case kZParamClockStart: {
      float f = ZRoundToTenth(fValue);
      // Written as a negated test so that not a number, which fails every comparison, is refused
      // along with negative values.
      if (!(f >= 0.0f)) return;
      // The range stays at least 1 second long: with an end of 120, a start of 119.7 becomes 119.
      if (f > m_fEnd - 1.0f) f = m_fEnd - 1.0f;
      m_fStart = f;
      return;
    }
    case kZParamClockEnd: {
      float f = ZRoundToTenth(fValue);
      if (!(f >= 1.0f)) return;
      // With a start of 30, an end of 12 is raised to 31.
      if (f < m_fStart + 1.0f) f = m_fStart + 1.0f;
      m_fEnd = f;
      return;
    }
    default:
      CZProcessor::SetParamFloat(nParamID, nSpace, fValue);
  }
}

int CZClock::WriteData(CZOStream& stream) {
  int nResult = CZProcessor::WriteData(stream);
  if (nResult < 0) return nResult;
  // The order is time, rate, three flags, start, end. The pending step is not saved.
  const float fBefore[2] = {m_fTime, m_fRate};
  for (float f : fBefore) {
    nResult = stream.WriteFloat(f);
    if (nResult < 0) return nResult;
  }
  const bool bFlags[3] = {m_bRunning, m_bForward, m_bLoop};
  for (bool b : bFlags) {
    nResult = stream.WriteBool(b);
    if (nResult < 0) return nResult;
  }
  nResult = stream.WriteFloat(m_fStart);
  if (nResult < 0) return nResult;
  return stream.WriteFloat(m_fEnd);
}

int CZClock::ReadClockData(CZIStream& stream, bool bMerge) {
  m_fPendingStep = 0.0f;
  int nResult = CZProcessor::ReadData(stream);
  if (nResult < 0) return nResult;
  // A field that is not a number is a damaged record: reading stops there, as
  // at any failing read, and the field keeps its value.
  auto readNumber = [&stream](float& fOut) {
    int n = stream.ReadFloat(fOut);
    return (n >= 0 && std::isnan(fOut)) ? kZReadError : n;
  };
  float fTime = 0.0f, fRate = 0.0f, fStart = 0.0f, fEnd = 0.0f;
  bool bRunning = false, bForward = false, bLoop = false;
  // Each field is read into a local first, so a merge still moves past the fields it ignores.
  // After a failure the fields already stored keep their new values.
  if ((nResult = readNumber(fTime)) < 0) return nResult;
  if (!bMerge) m_fTime = fTime;
  if ((nResult = readNumber(fRate)) < 0) return nResult;
  if (!bMerge) m_fRate = fRate;
  if ((nResult = stream.ReadBool(bRunning)) < 0) return nResult;
  if (!bMerge) m_bRunning = bRunning;
  if ((nResult = stream.ReadBool(bForward)) < 0) return nResult;
  if (!bMerge) m_bForward = bForward;
  if ((nResult = stream.ReadBool(bLoop)) < 0) return nResult;
  if (!bMerge) m_bLoop = bLoop;
  if ((nResult = readNumber(fStart)) < 0) return nResult;
  // Merging a stored range of 10 to 200 into 0 to 120 gives 0 to 200.
  if (!bMerge) {
    m_fStart = fStart;
  } else if (fStart < m_fStart) {
    m_fStart = fStart;
  }
  if ((nResult = readNumber(fEnd)) < 0) return nResult;
  if (!bMerge) {
    m_fEnd = fEnd;
  } else if (fEnd > m_fEnd) {
    m_fEnd = fEnd;
  }
  return nResult;
}
