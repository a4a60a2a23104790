/*
 * Watches the loaded state of one entity and fires when it changes from not loaded to loaded.
 * SetEntity attaches the sensor and records the present state, which each Evaluate compares with
 * the new one.
 */
#include "CZDownloadSensor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"

void CZDownloadSensor::Reset() {
  SetEntity(nullptr);
  m_bSeenLoaded = false;
  CZUniverseSensor::Reset();
}

void CZDownloadSensor::SetEntity(CZIOEntity* pEntity) {
  if (m_pEntity) DetachFromEntity(m_pEntity);
  m_pEntity = pEntity;
  // Starting from the present state keeps an entity that is already loaded from firing at the next
  // Evaluate.
  m_bSeenLoaded = m_pEntity && m_pEntity->IsLoaded();
  if (m_pEntity) AttachToEntity(m_pEntity);
}

void CZDownloadSensor::Evaluate() {
  if (!m_pEntity) return;
  bool bLoaded = m_pEntity->IsLoaded();
  if (!m_bSeenLoaded && bLoaded) {
    // Set before firing, so an Evaluate reached from the event does not fire again.
    m_bSeenLoaded = true;
    FireEvent(0, true, 0.0f);
    return;
  }
  // Falling back to not loaded arms the sensor again: loaded, not loaded, loaded fires a second
  // time.
  m_bSeenLoaded = bLoaded;
}

int CZDownloadSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pEntity);
}

int CZDownloadSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassIOEntity, &pEntity);
  if (nResult < 0) return nResult;
  CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity);
  if (!pIO) return kZReadError;
  SetEntity(pIO);
  return nResult;
}
