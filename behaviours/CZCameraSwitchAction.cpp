/*
 * Start remembers the primary camera and shows the action's own; RestoreSavedState, which Stop
 * also calls, puts the remembered one back. The action's camera is a plain pointer paired with a
 * writer registration, which SetCamera keeps in step. The remembered camera is a linked record,
 * filled by Start or from a stream that carries saved state.
 */
#include "CZCameraSwitchAction.h"

#include "CZCamera.h"
#include "ZSwitchRecord.h"

CZCameraSwitchAction::CZCameraSwitchAction() : m_pCamera(nullptr) {}

CZCameraSwitchAction::~CZCameraSwitchAction() {
  m_SavedCamera.Unlink();
}

void CZCameraSwitchAction::Reset() {
  if (m_pCamera) UnregisterAsWriter(m_pCamera);
  m_pCamera = nullptr;
  m_SavedCamera.Unlink();
  CZAction::Reset();
}

void CZCameraSwitchAction::SetCamera(CZCamera* pCamera) {
  // The old camera must be unregistered before the pointer to it is overwritten; null just
  // unbinds.
  if (m_pCamera) UnregisterAsWriter(m_pCamera);
  m_pCamera = pCamera;
  if (pCamera) RegisterAsWriter(pCamera);
}

CZObject* CZCameraSwitchAction::GetTarget(int /*i*/) {
  return m_pCamera;
}

void CZCameraSwitchAction::Start(float /*fLateness*/) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  CZCamera* pShown = pMgr->GetPrimaryCamera();
  // Taken before the switch, after which the manager would report the new camera.
  if (pShown) m_SavedCamera.Link(pShown, kZParamAll, 0);
  if (m_pCamera != pShown) pMgr->SetPrimaryCamera(m_pCamera);
}

void CZCameraSwitchAction::RestoreSavedState() {
  CZEntity* pSaved = m_SavedCamera.m_pEntity;
  // An empty record means there is nothing to restore, so Stop without a Start changes nothing.
  if (!pSaved) return;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->SetPrimaryCamera(static_cast<CZCamera*>(pSaved));
  m_SavedCamera.Unlink();
}

int CZCameraSwitchAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  nResult = pMgr->WriteEntityReference(stream, m_pCamera);
  if (nResult < 0 || !ZStreamCarriesSavedState(stream)) return nResult;
  return ZWriteSavedRecord(stream, m_SavedCamera, pMgr);
}

int CZCameraSwitchAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Old links go first, and the new camera is bound only after every read succeeded.
  SetCamera(nullptr);
  m_SavedCamera.Unlink();
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassCamera, &pEntity);
  if (nResult < 0) return nResult;
  if (ZStreamCarriesSavedState(stream)) {
    nResult = ZReadSavedRecord(stream, m_SavedCamera, kZClassCamera, pMgr);
    if (nResult < 0) return nResult;
  }
  SetCamera(static_cast<CZCamera*>(pEntity));
  return nResult;
}
