// What the state-watching sensors share: the object a watched kinematic state
// stands for, and the reading of a state reference with the attachment.
#pragma once

#include "CZFullKS.h"
#include "CZSensor.h"
#include "IZUniverseMgr.h"

// The state's first owner, or the state itself when it has none.
inline CZEntity* ZObjectOfState(CZFullKS* pState) {
  if (!pState) return nullptr;
  CZEntity* pOwner = pState->GetOwnerAt(0);
  return pOwner ? pOwner : pState;
}

// Reads a reference to a kinematic state; a missing or unresolved one is an error.
inline int ZReadWatchedState(CZIStream& stream, CZSensor* pSensor, CZFullKS** ppState) {
  IZUniverseMgr* pMgr = pSensor->GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pEntity);
  if (nResult < 0) return nResult;
  CZFullKS* pState = ZKindCast<CZFullKS>(pEntity);
  if (!pState) return kZReadError;
  if (*ppState) pSensor->DetachFromEntity(*ppState);
  *ppState = pState;
  pSensor->AttachToEntity(pState);
  return nResult;
}

inline int ZWriteWatchedState(CZOStream& stream, CZSensor* pSensor, CZFullKS* pState) {
  IZUniverseMgr* pMgr = pSensor->GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, pState);
}
