/*
 * Compares the rotation of one kinematic state with a stored rotation and reports when the answer
 * changes. SetState ties the sensor to the state it reads, Evaluate does the comparison within the
 * tolerance, and m_bInside carries the side last known from one evaluation to the next. The stored
 * rotation, the tolerance and that side go into the data part of the stream, the state into the
 * reference part.
 */
#include "CZOrientationSensor.h"

#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZWatchedState.h"

void CZOrientationSensor::Reset() {
  // Goes through SetState so that the sensor is detached from the old state before the pointer is
  // lost.
  SetState(nullptr);
  m_Rotation.SetIdentity();
  m_fTolerance = kDefaultTolerance;
  m_bInside = false;
  CZUniverseSensor::Reset();
}

void CZOrientationSensor::SetState(CZFullKS* pState) {
  if (m_pState) DetachFromEntity(m_pState);
  m_pState = pState;
  if (m_pState) AttachToEntity(m_pState);
}

// What is reported as watched is the object the state belongs to, not the state itself; an index
// other than 0 gives null.
CZEntity* CZOrientationSensor::GetWatched(int i) {
  return i == 0 ? ZObjectOfState(m_pState) : nullptr;
}

uint32_t CZOrientationSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamOrientationRotation) return kZValueOri;
  if (nParamID == kZParamOrientationTolerance) return kZValueFloat;
  return CZUniverseSensor::GetParamType(nParamID);
}

float CZOrientationSensor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamOrientationTolerance) return m_fTolerance;
  return CZUniverseSensor::GetParamFloat(nParamID, nSpace);
}

void CZOrientationSensor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamOrientationTolerance) {
    CZUniverseSensor::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A tolerance that is not a number passes both bounds: it is ignored.
  if (std::isnan(fValue)) return;
  // Two rotations are never more than half a turn apart, so pi is the widest useful angle: -0.5 is
  // stored as 0, and 4.0 as 3.1415927.
  if (fValue < 0.0f)
    m_fTolerance = 0.0f;
  else if (fValue > kPi)
    m_fTolerance = kPi;
  else
    m_fTolerance = fValue;
}

void CZOrientationSensor::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID == kZParamOrientationRotation)
    out.Assign(m_Rotation);
  else
    CZUniverseSensor::GetParamOri(nParamID, nSpace, out);
}

void CZOrientationSensor::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID == kZParamOrientationRotation)
    m_Rotation.Assign(value);
  else
    CZUniverseSensor::SetParamOri(nParamID, nSpace, value);
}

void CZOrientationSensor::Evaluate() {
  if (!m_pState) return;
  CZOri rotation;
  m_pState->GetRotation(rotation);
  // The old side goes in with the new answer because the events mark a crossing; staying on one
  // side is not one.
  FireEnterLeave(rotation.IsNearlyEqual(m_Rotation, m_fTolerance), m_bInside);
}

int CZOrientationSensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  if (nResult >= 0) nResult = m_Rotation.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fTolerance);
  // The side is saved so that a loaded sensor goes on from it and does not take an unchanged
  // rotation for a crossing.
  if (nResult >= 0) nResult = stream.WriteBool(m_bInside);
  return nResult;
}

int CZOrientationSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  if (nResult >= 0) nResult = m_Rotation.Read(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fTolerance);
  if (nResult >= 0) nResult = stream.ReadBool(m_bInside);
  return nResult;
}

int CZOrientationSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  if (nResult >= 0) nResult = ZWriteWatchedState(stream, this, m_pState);
  return nResult;
}

int CZOrientationSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult >= 0) nResult = ZReadWatchedState(stream, this, &m_pState);
  return nResult;
}
