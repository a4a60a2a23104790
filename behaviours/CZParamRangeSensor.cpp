/*
 * Tests whether a watched parameter element lies between two typed bounds and reports each change
 * of the answer. Watch and ReadReferences link and attach the watched record and arm a first
 * evaluation. Evaluate then only notes the side at first, and afterwards passes the new answer and
 * the old side to FireEnterLeave. The bounds are set as custom values and streamed with the data,
 * while the watched record is streamed with the references.
 */
#include "CZParamRangeSensor.h"

#include "CZIOEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZWatchedParam.h"

CZParamRangeSensor::~CZParamRangeSensor() {
  // Ends the watch so that the entity does not keep a link to a sensor that is gone.
  LetGo();
}

void CZParamRangeSensor::LetGo() {
  ZWatchedParam::Release(this, m_Watched);
}

void CZParamRangeSensor::Reset() {
  LetGo();
  CZUniverseSensor::Reset();
}

void CZParamRangeSensor::Watch(CZEntity* pEntity, int32_t nParamID, int32_t nIndex) {
  LetGo();
  if (!pEntity) return;
  m_Watched.Link(pEntity, nParamID, nIndex);
  ZWatchedParam::Attach(this, m_Watched);
  m_bFirstEvaluation = true;
}

uint32_t CZParamRangeSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamRangeMinimum || nParamID == kZParamRangeMaximum) return m_Minimum.GetType();
  return CZUniverseSensor::GetParamType(nParamID);
}

// The bounds have no fixed type of their own, so they travel as whole typed values and not through
// the accessors for one type.
void CZParamRangeSensor::GetCustomParamValue(int32_t nParamID, CZTypedValue& value) {
  if (nParamID == kZParamRangeMinimum)
    value.Assign(m_Minimum);
  else if (nParamID == kZParamRangeMaximum)
    value.Assign(m_Maximum);
  else
    CZUniverseSensor::GetCustomParamValue(nParamID, value);
}

void CZParamRangeSensor::SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) {
  if (nParamID == kZParamRangeMinimum)
    m_Minimum.Assign(value);
  else if (nParamID == kZParamRangeMaximum)
    m_Maximum.Assign(value);
  else
    CZUniverseSensor::SetCustomParamValue(nParamID, value);
}

void CZParamRangeSensor::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) {
  if (!ZWatchedParam::IsRemovalOfWatched(m_Watched, addr, bWholeParam)) return;
  if (CZIOEntity* pEntity = ZKindCast<CZIOEntity>(m_Watched.m_pEntity)) DetachFromEntity(pEntity);
}

bool CZParamRangeSensor::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  return ZWatchedParam::References(m_Watched, pEntity, nParamID);
}

// Reads the element afresh at each call and keeps nothing, so the caller decides what becomes of
// the old side.
bool CZParamRangeSensor::IsValueInRange() const {
  CZTypedValue current;
  ZWatchedParam::Read(m_Watched, current);
  return current.IsInRange(m_Minimum, m_Maximum);
}

void CZParamRangeSensor::Evaluate() {
  if (!m_Watched.m_pEntity) return;
  if (m_bFirstEvaluation) {
    m_bFirstEvaluation = false;
    // With bounds 2 and 5, a first value of 3 only sets the side to inside; a later 7 then fires
    // port 1, and a return to 4 fires port 0.
    m_bInside = IsValueInRange();
    return;
  }
  FireEnterLeave(IsValueInRange(), m_bInside);
}

int CZParamRangeSensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  // The minimum goes before the maximum, and ReadData relies on that order.
  if (nResult >= 0) nResult = m_Minimum.Write(stream);
  if (nResult >= 0) nResult = m_Maximum.Write(stream);
  return nResult;
}

int CZParamRangeSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  if (nResult >= 0) nResult = m_Minimum.Read(stream);
  if (nResult >= 0) nResult = m_Maximum.Read(stream);
  return nResult;
}

int CZParamRangeSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  if (nResult >= 0) nResult = m_Watched.Write(stream, GetUniverseMgr());
  return nResult;
}

int CZParamRangeSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  // Must precede the read, which replaces the record that the release works on.
  LetGo();
  nResult = m_Watched.Read(stream, GetUniverseMgr());
  if (nResult < 0) return nResult;
  ZWatchedParam::Attach(this, m_Watched);
  // The side is not streamed, so it is taken again from the value found after loading.
  m_bFirstEvaluation = true;
  return nResult;
}
