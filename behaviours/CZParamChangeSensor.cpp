/*
 * Fires when a watched parameter element drifts away from the value last reported. Watch and
 * ReadReferences both link the record, attach the sensor to it and arm a first evaluation, which
 * only takes the starting value. Later evaluations compare the current value with the reported one
 * and replace it when they fire. LetGo undoes the link and is called before a new one is made.
 */
#include "CZParamChangeSensor.h"

#include <cmath>

#include "CZIOEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZWatchedParam.h"

// The change sensor.

CZParamChangeSensor::~CZParamChangeSensor() {
  LetGo();
}

void CZParamChangeSensor::LetGo() {
  ZWatchedParam::Release(this, m_Watched);
}

void CZParamChangeSensor::Reset() {
  LetGo();
  CZUniverseSensor::Reset();
}

void CZParamChangeSensor::Watch(CZEntity* pEntity, int32_t nParamID, int32_t nIndex) {
  // Letting go comes before the null test, so watching null simply ends the current watch.
  LetGo();
  if (!pEntity) return;
  m_Watched.Link(pEntity, nParamID, nIndex);
  ZWatchedParam::Attach(this, m_Watched);
  m_bFirstEvaluation = true;
}

uint32_t CZParamChangeSensor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamChangeTolerance) return kZValueFloat;
  return CZUniverseSensor::GetParamType(nParamID);
}

float CZParamChangeSensor::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamChangeTolerance) return m_fTolerance;
  return CZUniverseSensor::GetParamFloat(nParamID, nSpace);
}

void CZParamChangeSensor::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  // Written as a test for >= 0 because a value that is not a number fails it and so ends up as 0
  // too.
  if (nParamID == kZParamChangeTolerance)
    m_fTolerance = fValue >= 0.0f ? fValue : 0.0f;
  else
    CZUniverseSensor::SetParamFloat(nParamID, nSpace, fValue);
}

void CZParamChangeSensor::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) {
  // The entity unlinks or renumbers the record itself afterwards.
  if (!ZWatchedParam::IsRemovalOfWatched(m_Watched, addr, bWholeParam)) return;
  // Detaching needs the entity pointer, so it happens while the record is still linked.
  if (CZIOEntity* pEntity = ZKindCast<CZIOEntity>(m_Watched.m_pEntity)) DetachFromEntity(pEntity);
}

bool CZParamChangeSensor::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  return ZWatchedParam::References(m_Watched, pEntity, nParamID);
}

void CZParamChangeSensor::Evaluate() {
  if (!m_Watched.m_pEntity) return;
  if (m_bFirstEvaluation) {
    m_bFirstEvaluation = false;
    // The starting value is stored without an event, as there is nothing earlier to compare it
    // with.
    ZWatchedParam::Read(m_Watched, m_Reported);
    return;
  }
  CZTypedValue current;
  ZWatchedParam::Read(m_Watched, current);
  // The base is the last reported value, not the previous one, so slow drift adds up: with a
  // tolerance of 0.5 and 1.0 reported, 1.3 stays silent, and 1.6 fires and becomes the new base.
  if (m_Reported.EqualsWithin(current, m_fTolerance)) return;
  // The value reported is the one that fired, whatever the triggers change.
  m_Reported.Assign(current);
  FireEvent(0, true, 0.0f);
}

int CZParamChangeSensor::WriteData(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fTolerance);
  return nResult;
}

int CZParamChangeSensor::ReadData(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadFloat(m_fTolerance);
  // As the setter: a tolerance that is not a number counts as none.
  if (std::isnan(m_fTolerance)) m_fTolerance = 0.0f;
  return nResult;
}

int CZParamChangeSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  if (nResult >= 0) nResult = m_Watched.Write(stream, GetUniverseMgr());
  return nResult;
}

int CZParamChangeSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  // The old link is released before the read fills the same record.
  LetGo();
  nResult = m_Watched.Read(stream, GetUniverseMgr());
  if (nResult < 0) return nResult;
  ZWatchedParam::Attach(this, m_Watched);
  // The reported value is not in the stream, so a loaded sensor takes a new one at its first
  // evaluation.
  m_bFirstEvaluation = true;
  return nResult;
}
