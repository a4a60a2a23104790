/*
 * Queues one entity for removal when started. SetEntity links the entity and registers the action
 * as its writer, and DropEntity undoes both; reading, resetting and destroying all go through
 * these two, so link and registration stay in step.
 */
#include "CZDeleteAction.h"

#include "CZIOEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "IZUniverseMgr.h"

CZDeleteAction::~CZDeleteAction() {
  DropEntity();
}

void CZDeleteAction::Reset() {
  DropEntity();
  CZAction::Reset();
}

void CZDeleteAction::DropEntity() {
  // The writer is taken off before Unlink, while m_Entity still gives the entity.
  if (CZIOEntity* pEntity = ZKindCast<CZIOEntity>(m_Entity.m_pEntity)) UnregisterAsWriter(pEntity);
  m_Entity.Unlink();
}

void CZDeleteAction::SetEntity(CZIOEntity* pEntity) {
  DropEntity();
  if (!pEntity) return;
  m_Entity.InitForEntity(pEntity);
  RegisterAsWriter(pEntity);
}

CZObject* CZDeleteAction::GetTargetObject() const {
  // Null when the entity is not a CZObject: it can still be removed by Start, but the action then
  // reports no target.
  return ZKindCast<CZObject>(m_Entity.m_pEntity);
}

void CZDeleteAction::Start(float /*fLateness*/) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && m_Entity.m_pEntity) pMgr->QueueEntityRemoval(m_Entity.m_pEntity);
}

bool CZDeleteAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  // Only the entity as a whole counts as referenced, not one of its parameters.
  return pEntity && pEntity == m_Entity.m_pEntity && nParamID == kZParamAll;
}

int CZDeleteAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_Entity.m_pEntity);
}

int CZDeleteAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  // An action without an entity writes "none": it reads back as such.
  nResult = pMgr->ReadOptionalEntityReference(stream, kZClassIOEntity, &pEntity);
  if (nResult < 0) return nResult;
  // A null entity, or one that is not an IO entity, leaves the action with none.
  SetEntity(ZKindCast<CZIOEntity>(pEntity));
  return nResult;
}
