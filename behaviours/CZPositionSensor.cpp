/*
 * Tests on each Evaluate whether a watched state lies inside a sphere and hands the answer, with
 * m_bInside, to FireEnterLeave. SetState has to name the state first; without one Evaluate does
 * nothing. The centre, the radius and m_bInside are streamed as data, the state as a reference.
 */
#include "CZPositionSensor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZWatchedState.h"

void CZPositionSensor::Reset() {
  // Detaches from the watched state while the pointer is still known.
  SetState(nullptr);
  m_Centre = CZVector3(0.0f, 0.0f, 0.0f);
  m_fRadius = kDefaultRadius;
  m_bInside = false;
  CZUniverseSensor::Reset();
}

void CZPositionSensor::SetState(CZFullKS* pState) {
  // The old state is detached before the pointer is replaced, so attachments stay paired even when
  // the same state is set again. m_bInside is not touched.
  if (m_pState) DetachFromEntity(m_pState);
  m_pState = pState;
  if (m_pState) AttachToEntity(m_pState);
}

CZEntity* CZPositionSensor::GetWatched(int i) {
  return i == 0 ? ZObjectOfState(m_pState) : nullptr;
}

uint32_t CZPositionSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamPositionCentre) return kZValueVct3;
  if (nParamID == kZParamPositionRadius) return kZValueFloat;
  return CZUniverseSensor::GetParamType(nParamID);
}

float CZPositionSensor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamPositionRadius) return m_fRadius;
  return CZUniverseSensor::GetParamFloat(nParamID, nSpace);
}

void CZPositionSensor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamPositionRadius)
    m_fRadius = fValue > 0.0f ? fValue : 0.0f;
  else
    CZUniverseSensor::SetParamFloat(nParamID, nSpace, fValue);
}

void CZPositionSensor::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamPositionCentre)
    out = m_Centre;
  else
    CZUniverseSensor::GetParamVct3(nParamID, nSpace, out);
}

void CZPositionSensor::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  // A centre that is not a number is never approached: stored as it is.
  if (nParamID == kZParamPositionCentre)
    m_Centre = value;
  else
    CZUniverseSensor::SetParamVct3(nParamID, nSpace, value);
}

void CZPositionSensor::Evaluate() {
  if (!m_pState) return;
  // The comparison is strict: with radius 0.01 a distance of 0.004 is inside and exactly 0.01 is
  // outside. A NaN distance compares false and counts as outside.
  FireEnterLeave(m_fRadius > (m_pState->GetPosition() - m_Centre).Length(), m_bInside);
}

int CZPositionSensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  for (int i = 0; i < 3 && nResult >= 0; ++i) nResult = stream.WriteFloat(m_Centre[i]);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRadius);
  // Stored so that a loaded sensor goes on from the side it was last on.
  if (nResult >= 0) nResult = stream.WriteBool(m_bInside);
  return nResult;
}

int CZPositionSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  for (int i = 0; i < 3 && nResult >= 0; ++i) nResult = stream.ReadFloat(m_Centre[i]);
  // Read without the clamp of SetParamFloat; a negative or NaN radius still never exceeds a
  // length, so the state counts as outside.
  if (nResult >= 0) nResult = stream.ReadFloat(m_fRadius);
  if (nResult >= 0) nResult = stream.ReadBool(m_bInside);
  return nResult;
}

int CZPositionSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  if (nResult >= 0) nResult = ZWriteWatchedState(stream, this, m_pState);
  return nResult;
}

int CZPositionSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult >= 0) nResult = ZReadWatchedState(stream, this, &m_pState);
  return nResult;
}
