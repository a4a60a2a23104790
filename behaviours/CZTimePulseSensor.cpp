/*
 * Compares the universe clock with a window on each evaluation and fires events for entering, for
 * periods completed and for leaving. Evaluate carries two pieces of state between calls: whether
 * the clock was inside, and how many periods were already counted. The number of periods is
 * recomputed from the elapsed time, and the difference from the stored count decides how many
 * pulses are due. The float setters reshape the window around whole periods, while values from a
 * stream are taken as they are.
 */
#include "CZTimePulseSensor.h"

#include <cmath>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

// Whole periods in the span, cut toward zero.
float WholePeriods(float fSpan, float fPeriod) {
  // A span of 95 with a period of 10 gives 9.
  return std::trunc(fSpan / fPeriod);
}

// The quotient is taken in single precision like the rest of the timing; its
// whole part is then saturated into the count's range (a clock jump or a tiny
// stored period must not overflow).
int32_t PulsesIn(float fElapsed, float fPeriod) {
  double dPulses = std::trunc(static_cast<double>(fElapsed / fPeriod));
  // Written as a negation so that a quotient that is not a number also yields 0.
  if (!(dPulses > 0.0)) return 0;
  if (dPulses >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(dPulses);
}

}  // namespace

CZTimePulseSensor::CZTimePulseSensor()
    : m_fStart(0.0f),
      m_fEnd(100.0f),
      m_fPeriod(10.0f),
      m_bSingleStep(true),
      m_bInside(false),
      m_nPulseCount(0) {}

// Parameters.

uint32_t CZTimePulseSensor::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPulseStart:
    case kZParamPulseEnd:
    case kZParamPulsePeriod:
      return kZValueFloat;
    case kZParamPulseSingleStep:
      return kZValueBool;
    default:
      return CZUniverseSensor::GetParamType(nParamID);
  }
}

bool CZTimePulseSensor::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamPulseSingleStep) return m_bSingleStep;
  return CZUniverseSensor::GetParamBool(nParamID);
}

void CZTimePulseSensor::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamPulseSingleStep)
    m_bSingleStep = bValue;
  else
    CZUniverseSensor::SetParamBool(nParamID, bValue);
}

float CZTimePulseSensor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamPulseStart:
      return m_fStart;
    case kZParamPulseEnd:
      return m_fEnd;
    case kZParamPulsePeriod:
      return m_fPeriod;
    default:
      return CZUniverseSensor::GetParamFloat(nParamID, nSpace);
  }
}

void CZTimePulseSensor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamPulseStart && nParamID != kZParamPulseEnd && nParamID != kZParamPulsePeriod) {
    CZUniverseSensor::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A page may hand anything: a value (or a window) that is not finite is ignored.
  if (!std::isfinite(fValue)) return;
  // The floored period is the divisor below, so a smaller or zero period from a stream cannot
  // cause a division by zero.
  float fPeriod = GetEffectivePeriod();
  float fStart = m_fStart;
  float fEnd = m_fEnd;
  if (nParamID == kZParamPulseStart) {
    float v = ZRoundToTenth(fValue);
    if (!(v < m_fEnd)) return;
    // Moving the start shifts the window and keeps its number of periods: with 0 to 100 and a
    // period of 10, a start of 25 gives an end of 125.
    fEnd = v + fPeriod * WholePeriods(m_fEnd - m_fStart, fPeriod);
    fStart = v;
  } else if (nParamID == kZParamPulseEnd) {
    float v = ZRoundToTenth(fValue);
    if (!(v > m_fStart)) return;
    // The end is cut back to a whole period: from start 0 with a period of 10, 57 becomes 50.
    fEnd = m_fStart + fPeriod * WholePeriods(v - m_fStart, fPeriod);
  } else if (fValue < kMinPeriod) {
    m_fPeriod = kMinPeriod;
    return;
  } else {
    fPeriod = fValue;
    // The window shrinks to fit the new period: 0 to 100 with a period of 30 ends at 90.
    fEnd = m_fStart + fValue * WholePeriods(m_fEnd - m_fStart, fValue);
  }
  // Large inputs can overflow the computed end. Nothing has been stored yet, so start, end and
  // period all keep their old values.
  if (!std::isfinite(fEnd)) return;
  m_fStart = fStart;
  m_fEnd = fEnd;
  m_fPeriod = fPeriod;
}

// Evaluation.

void CZTimePulseSensor::FirePair(int nPort) {
  FireEvent(0, true, 0.0f);
  FireEvent(nPort, true, 0.0f);
}

void CZTimePulseSensor::Evaluate() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  if (!pClock) return;
  float t = pClock->GetTime();
  bool bWithin = m_fStart <= t && t < m_fEnd;
  // With the clock stopped or running backward the state is tracked silently. A clock that gets
  // inside this way fires no start event when it later runs forward.
  if (!pClock->IsRunning() || !pClock->IsForward()) {
    m_bInside = bWithin;
    if (!m_bInside) m_nPulseCount = 0;
    return;
  }
  if (!m_bInside) {
    if (!bWithin) return;
    m_bInside = true;
    m_nPulseCount = 0;
    FireEvent(1, true, 0.0f);
    FireEvent(0, true, 0.0f);
    // In single-step mode pulses wait for the next evaluation; otherwise those already due follow
    // at once, such as three on entering at 35 from start 0 with a period of 10.
    if (m_bSingleStep) return;
  }
  bool bClosing = !bWithin;
  float fElapsed = 0.0f;
  if (bClosing) {
    m_bInside = false;
    // Stopping 0.01 short keeps the exclusive end from counting as a pulse: 0 to 100 with a period
    // of 10 gives 9. Single-step mode uses 0, so leaving fires no late pulses.
    fElapsed = m_bSingleStep ? 0.0f : (m_fEnd - 0.01f) - m_fStart;
  } else {
    fElapsed = t - m_fStart;
  }
  int32_t nPulses = PulsesIn(fElapsed, GetEffectivePeriod());
  if (nPulses > m_nPulseCount) {
    int64_t nDue = static_cast<int64_t>(nPulses) - m_nPulseCount;
    // If the count is 2 and the clock jumps to 5 periods, single-step mode fires one pulse and the
    // other mode three.
    if (m_bSingleStep) nDue = 1;
    if (nDue > kMaxPulsesPerEvaluation) nDue = kMaxPulsesPerEvaluation;
    for (int64_t i = 0; i < nDue; ++i) FirePair(2);
  }
  // The count takes the full number even when fewer pulses were fired, so skipped ones are not
  // made up later. It can also fall when the clock was set back inside the window, and those
  // pulses then fire again.
  m_nPulseCount = nPulses;
  if (bClosing) {
    m_nPulseCount = 0;
    FirePair(3);
  }
}

// Stream.

int CZTimePulseSensor::WriteData(CZOStream& stream) {
  // The inside flag and the pulse count are not part of the stream; ReadData expects the same four
  // values in this order.
  int nResult = CZUniverseSensor::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fStart);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fEnd);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fPeriod);
  if (nResult >= 0) nResult = stream.WriteBool(m_bSingleStep);
  return nResult;
}

int CZTimePulseSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  // Stored as read: evaluation applies the period's floor itself.
  if (nResult >= 0) nResult = stream.ReadFloat(m_fStart);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fEnd);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fPeriod);
  if (nResult >= 0) nResult = stream.ReadBool(m_bSingleStep);
  return nResult;
}
