/*
 * Compares the rate that the universe manager measures with a stored threshold and remembers which
 * side it was on, so an event fires on a change of side and not on every evaluation. The threshold
 * is the one value this class adds to the stream; the remembered side is neither written nor
 * touched by the setter.
 */
#include "CZFrameRateSensor.h"

#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

uint32_t CZFrameRateSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamFrameRateThreshold) return kZValueFloat;
  return CZUniverseSensor::GetParamType(nParamID);
}

float CZFrameRateSensor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamFrameRateThreshold) return m_fThreshold;
  return CZUniverseSensor::GetParamFloat(nParamID, nSpace);
}

void CZFrameRateSensor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamFrameRateThreshold) {
    CZUniverseSensor::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A NaN fails this comparison too, so one test covers both refused cases.
  if (fValue >= 0.0f) m_fThreshold = fValue;
}

void CZFrameRateSensor::Evaluate() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  float fRate = pMgr->GetPrimaryFrameRate();
  // Nothing measured yet (or no viewer); a rate that is not a number tells nothing either.
  if (fRate == 0.0f || std::isnan(fRate)) return;
  if (m_bFirstEvaluation) {
    m_bFirstEvaluation = false;
    // No hysteresis here: with a threshold of 20, a first rate of exactly 20 counts as above.
    m_bAbove = m_fThreshold - fRate <= 0.0f;
    return;
  }
  // With a threshold of 20, port 0 needs 21 or more and port 1 needs less than 19; between them
  // the state holds.
  if (!m_bAbove && fRate >= m_fThreshold + kHysteresis) {
    m_bAbove = true;
    FireEvent(0, true, 0.0f);
  } else if (m_bAbove && fRate < m_fThreshold - kHysteresis) {
    m_bAbove = false;
    FireEvent(1, true, 0.0f);
  }
}

int CZFrameRateSensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fThreshold);
  return nResult;
}

int CZFrameRateSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fThreshold);
  return nResult;
}
