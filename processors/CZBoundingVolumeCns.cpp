/*
 * Routes two switch parameters by the ids given at construction, so derived constraints need no
 * accessors of their own, and passes other ids on to CZTwoStateCns. The same two switches follow
 * the base data in the stream and go to a clone through their setters.
 */
#include "CZBoundingVolumeCns.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

uint32_t CZBoundingVolumeCns::GetParamType(int32_t nParamID) {
  if (nParamID == m_nInsideParamID || nParamID == m_nOwnVolumeParamID) return kZValueBool;
  return CZTwoStateCns::GetParamType(nParamID);
}

bool CZBoundingVolumeCns::GetParamBool(int32_t nParamID) {
  if (nParamID == m_nInsideParamID) return m_bInside;
  if (nParamID == m_nOwnVolumeParamID) return m_bUseOwnVolume;
  return CZTwoStateCns::GetParamBool(nParamID);
}

void CZBoundingVolumeCns::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == m_nInsideParamID)
    SetInside(bValue);
  else if (nParamID == m_nOwnVolumeParamID)
    SetUseOwnVolume(bValue);
  else
    CZTwoStateCns::SetParamBool(nParamID, bValue);
}

IZConstraint* CZBoundingVolumeCns::CloneTo(CZKinematicStateBase* pState) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pFullKS = ZKindCast<CZFullKS>(pState);
  if (!pMgr || !pFullKS) return nullptr;
  CZProcessor* pProcessor = pMgr->CreateProcessor(GetClassID());
  // GetClassID names the concrete class, so the cast is made only once IsKindOf confirms it;
  // otherwise the clone is given up before anything is bound or added to the world.
  CZBoundingVolumeCns* pClone = pProcessor && pProcessor->IsKindOf(GetClassID())
                                    ? static_cast<CZBoundingVolumeCns*>(pProcessor)
                                    : nullptr;
  if (!pClone) return nullptr;
  // The clone keeps this constraint's target but writes to the new state's own mixer, taken at the
  // level GetPriority returns.
  pClone->Init(pFullKS, m_pTarget, ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pFullKS, GetPriority(), true)));
  pClone->SetUseOwnVolume(m_bUseOwnVolume);
  pClone->SetInside(m_bInside);
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

int CZBoundingVolumeCns::WriteData(CZOStream& stream) {
  int nResult = CZTwoStateCns::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFlags2(m_bInside, m_bUseOwnVolume);
  return nResult;
}

int CZBoundingVolumeCns::ReadData(CZIStream& stream) {
  int nResult = CZTwoStateCns::ReadData(stream);
  if (nResult < 0) return nResult;
  // Read into locals first, so a failed read leaves both switches as they were.
  bool bInside = false, bOwnVolume = true;
  nResult = stream.ReadFlags2(bInside, bOwnVolume);
  if (nResult < 0) return nResult;
  m_bInside = bInside;
  m_bUseOwnVolume = bOwnVolume;
  return kZOk;
}
