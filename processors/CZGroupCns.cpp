/*
 * Closes the pose constraint's own range of parameters to outside writes, and copies a group
 * constraint onto another state with the same reference and flags.
 */
#include "CZGroupCns.h"

#include "CZFullKS.h"
#include "CZPoseMixer.h"
#include "IZUniverseMgr.h"

bool CZGroupCns::IsParamWritable(int32_t nParamID) {
  if (nParamID >= kZParamPoseCnsPosition && nParamID <= kZParamPoseCnsFollowsScale) return false;
  return CZBasePoseCns::IsParamWritable(nParamID);
}

IZConstraint* CZGroupCns::CloneTo(CZKinematicStateBase* pTarget) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pState = ZKindCast<CZFullKS>(pTarget);
  if (!pMgr || !pState) return nullptr;
  CZGroupCns* pClone = ZKindCast<CZGroupCns>(pMgr->CreateProcessor(kZClassGroupCns));
  if (!pClone) return nullptr;
  // The clone must write to the mixer of its own target state, at the group level, not to this
  // constraint's mixer.
  CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pState, 1000, true));
  pClone->Init(GetReference(), pMixer, true);
  pClone->SetFlags(GetFlags());
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}
