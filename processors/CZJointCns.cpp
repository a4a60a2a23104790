#include "CZJointCns.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZPoseMixer.h"
#include "IZUniverseMgr.h"

namespace {

float GlobalBoxSize(CZFullKS* pState) {
  CZEntity* pOwner = pState && pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  CZObject* pObject = pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
  const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
  if (!pBox || pBox->IsEmpty()) return 0.0f;
  CZVector3 size;
  pBox->GetSize(size);
  pState->LocalToGlobalVectorInPlace(size);
  return size.Length();
}

}  // namespace

int CZJointCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraintOf<IZJointConstraint>::WriteData(stream);
  if (nResult < 0) return nResult;
  return stream.WriteBool(m_bChainMember);
}

int CZJointCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraintOf<IZJointConstraint>::ReadData(stream);
  if (nResult < 0) return nResult;
  return stream.ReadBool(m_bChainMember);
}

void CZJointCns::SwapParentChild() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pParent = GetParentState();
  if (!pMgr || !pParent) return;
  CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pParent, kZJointLevel, true));
  if (pMixer) SwapParentChild(pMixer);
}

float CZJointCns::GizmoSize(CZFullKS* pChild, CZFullKS* pParent, float fFactor) const {
  const float s = fFactor * (GlobalBoxSize(pChild) + GlobalBoxSize(pParent));
  return s == 0.0f ? 1.0f : s;
}

void CZJointCns::Retarget(CZProcessor* pSelf, CZPoseMixer*& pMixer, CZPoseMixer* pNew) {
  if (pMixer == pNew) return;
  if (pMixer) pMixer->RemoveWriterProcessor(pSelf);
  pMixer = pNew;
  if (pMixer) pMixer->AddWriterProcessor(pSelf);
}

void CZJointCns::TellInputsChanged() {
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}
