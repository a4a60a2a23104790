/*
 * Compares the distance between two watched states with a threshold and passes the result, with
 * m_bInside, to FireEnterLeave. SetStates supplies the pair; Evaluate does its work only while
 * both are present. The threshold and m_bInside travel as data, the two states as references.
 */
#include "CZProximitySensor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZWatchedState.h"

void CZProximitySensor::Reset() {
  SetStates(nullptr, nullptr);
  m_fDistance = 0.0f;
  m_bInside = false;
  CZUniverseSensor::Reset();
}

void CZProximitySensor::SetStates(CZFullKS* pFirst, CZFullKS* pSecond) {
  // Both old states are detached before either new one is attached, so swapping the two or keeping
  // one of them leaves the attachments paired.
  if (m_pFirst) DetachFromEntity(m_pFirst);
  if (m_pSecond) DetachFromEntity(m_pSecond);
  m_pFirst = pFirst;
  m_pSecond = pSecond;
  if (m_pFirst) AttachToEntity(m_pFirst);
  if (m_pSecond) AttachToEntity(m_pSecond);
}

CZEntity* CZProximitySensor::GetWatched(int i) {
  if (i == 0) return ZObjectOfState(m_pFirst);
  if (i == 1) return ZObjectOfState(m_pSecond);
  return nullptr;
}

uint32_t CZProximitySensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamProximityDistance) return kZValueFloat;
  return CZUniverseSensor::GetParamType(nParamID);
}

float CZProximitySensor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamProximityDistance) return m_fDistance;
  return CZUniverseSensor::GetParamFloat(nParamID, nSpace);
}

void CZProximitySensor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamProximityDistance)
    m_fDistance = fValue > 0.0f ? fValue : 0.0f;
  else
    CZUniverseSensor::SetParamFloat(nParamID, nSpace, fValue);
}

bool CZProximitySensor::IsWithin() const {
  if (!m_pFirst || !m_pSecond) return false;
  // Strictly nearer than the threshold: with 2 set, states 1.5 apart are within and states exactly
  // 2 apart are not. A threshold of 0 is never met, even at the same spot.
  return m_fDistance > (m_pSecond->GetPosition() - m_pFirst->GetPosition()).Length();
}

void CZProximitySensor::Evaluate() {
  // IsWithin would answer false for a missing state, which could pass for a leave; returning here
  // keeps m_bInside as it was.
  if (!m_pFirst || !m_pSecond) return;
  FireEnterLeave(IsWithin(), m_bInside);
}

int CZProximitySensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDistance);
  if (nResult >= 0) nResult = stream.WriteBool(m_bInside);
  return nResult;
}

int CZProximitySensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fDistance);
  if (nResult >= 0) nResult = stream.ReadBool(m_bInside);
  return nResult;
}

int CZProximitySensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  // First, then second: ReadReferences takes them in this order, and GetWatched numbers them 0 and
  // 1 accordingly.
  if (nResult >= 0) nResult = ZWriteWatchedState(stream, this, m_pFirst);
  if (nResult >= 0) nResult = ZWriteWatchedState(stream, this, m_pSecond);
  return nResult;
}

int CZProximitySensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult >= 0) nResult = ZReadWatchedState(stream, this, &m_pFirst);
  if (nResult >= 0) nResult = ZReadWatchedState(stream, this, &m_pSecond);
  return nResult;
}
