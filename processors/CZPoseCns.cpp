/*
 * Decides what may be edited on a pose link, copies the link to another state and draws it. Edit
 * rights come from the object that owns the constrained state, so they follow that object's own
 * translate, rotate and scale permissions. A copy shares the reference but writes through the
 * level 2000 mixer of its new state. The gizmo methods all derive from the positions of the two
 * linked states and fall back to a neutral result, or draw nothing, when either is absent.
 */
#include "CZPoseCns.h"

#include "CZFullKS.h"
#include "CZObject.h"
#include "CZPoseMixer.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"

namespace {

// Looks at owner 0 only: a state whose first owner is not an object yields null even if a later
// owner is one. The count is tested before the owner is fetched, and IsObject before the downcast.
CZObject* FirstObjectOwner(CZFullKS* pState) {
  CZEntity* pOwner = pState && pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

// The length of an object's box size carried to global space by its state.
float GlobalBoxSize(CZFullKS* pState) {
  // A null state gives a null object and so a null box, which returns 0 before pState is used for
  // the transform.
  CZObject* pObject = FirstObjectOwner(pState);
  const CZBox3D* pBox = pObject ? pObject->GetBBox() : nullptr;
  if (!pBox || pBox->IsEmpty()) return 0.0f;
  CZVector3 size;
  pBox->GetSize(size);
  pState->LocalToGlobalVectorInPlace(size);
  return size.Length();
}

}  // namespace

CZObject* CZPoseCns::ConstrainedObject() const {
  return FirstObjectOwner(GetConstrainedState());
}

// Position, orientation and scale need an owning object that permits the matching change; without
// an owner they are read-only. The three on/off switches do not depend on the owner.
bool CZPoseCns::IsParamWritable(int32_t nParamID) {
  CZObject* pObject = ConstrainedObject();
  switch (nParamID) {
    case kZParamPoseCnsPosition:
      return pObject && pObject->CanTranslate();
    case kZParamPoseCnsOrientation:
      return pObject && pObject->CanRotate();
    case kZParamPoseCnsScale:
      return pObject && pObject->CanScale();
    case kZParamPoseCnsPositionOn:
    case kZParamPoseCnsOrientationOn:
    case kZParamPoseCnsScaleOn:
      return true;
    default:
      return CZBasePoseCns::IsParamWritable(nParamID);
  }
}

int CZPoseCns::GetParamManipKind(int32_t nParamID) {
  if (nParamID == kZParamPoseCnsPosition) return 1;
  if (nParamID == kZParamPoseCnsOrientation) return 9;
  return 0;
}

// The orientation turns about the link's position, read in the space the caller asked for. For any
// other id the output array is left untouched.
void CZPoseCns::GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) {
  if (nParamID != kZParamPoseCnsOrientation || !pOut3) return;
  CZVector3 pivot;
  GetParamVct3(kZParamPoseCnsPosition, nSpace, pivot);
  for (int k = 0; k < 3; ++k) pOut3[k] = pivot[k];
}

// Moving the pivot of the orientation therefore writes the position parameter itself; there is no
// separate pivot value.
void CZPoseCns::SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) {
  if (nParamID != kZParamPoseCnsOrientation || !pValue3) return;
  SetParamVct3(kZParamPoseCnsPosition, nSpace, CZVector3(pValue3[0], pValue3[1], pValue3[2]));
}

IZConstraint* CZPoseCns::CloneTo(CZKinematicStateBase* pTarget) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pState = ZKindCast<CZFullKS>(pTarget);
  // Checked before anything is created, so a target that is not a CZFullKS leaves no processor
  // behind.
  if (!pMgr || !pState) return nullptr;
  CZPoseCns* pClone = ZKindCast<CZPoseCns>(pMgr->CreateProcessor(kZClassPoseCns));
  if (!pClone) return nullptr;
  CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pState, 2000, true));
  pClone->Init(GetReference(), pMixer, true);
  // The component switches are copied after Init and before the clone joins the world, so it
  // enters the world with the same components enabled as this link.
  pClone->SetPositionEnabled((GetFlags() & kZPoseCnsPosition) != 0);
  pClone->SetOrientationEnabled((GetFlags() & kZPoseCnsOrientation) != 0);
  pClone->SetScaleEnabled((GetFlags() & kZPoseCnsScale) != 0);
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

void CZPoseCns::GetGizmoPosition(CZVector3& out) {
  CZFullKS* pState = GetConstrainedState();
  if (!pState || !GetReference()) {
    out.SetZero();
    return;
  }
  // Null pointers mark the outputs that are not wanted; the other two gizmo methods ask the same
  // helper for the orientation and the box.
  ZGizmoFrameBetween(pState->GetPosition(), GetReference()->GetPosition(), &out, nullptr, nullptr);
}

void CZPoseCns::GetGizmoOrientation(CZOri& out) {
  CZFullKS* pState = GetConstrainedState();
  // Set first, so a missing end leaves the identity.
  out.SetIdentity();
  if (pState && GetReference())
    ZGizmoFrameBetween(pState->GetPosition(), GetReference()->GetPosition(), nullptr, &out, nullptr);
}

void CZPoseCns::UpdateGizmoBounds() {
  CZFullKS* pState = GetConstrainedState();
  m_GizmoBounds.SetEmpty();
  if (pState && GetReference())
    ZGizmoFrameBetween(pState->GetPosition(), GetReference()->GetPosition(), nullptr, nullptr,
                       &m_GizmoBounds);
}

void CZPoseCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  CZFullKS* pState = GetConstrainedState();
  CZFullKS* pReference = GetReference();
  if (!pPort || !pState || !pReference) return;
  // The gizmo scales with both objects: global box lengths 4 and 6 give s = 1.5, hence a cube size
  // of 0.3 and a tripod size of 1.2. With no usable box on either side the sum is 0 and s becomes
  // 1, so the gizmo does not vanish.
  float s = 0.15f * (GlobalBoxSize(pState) + GlobalBoxSize(pReference));
  if (s == 0.0f) s = 1.0f;
  const bool bPositionMarked = (GetFlags() & kZPoseCnsPosition) && IsParamChanged(kZParamPoseCnsPosition, 0);
  if (bPositionMarked)
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  else
    pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
  // Both ends are global positions, so the line is drawn before the local frame is pushed.
  ZDrawSegment(pPort, pReference->GetPosition(), pState->GetPosition());
  CZOri rotation;
  GetTargetOrientation(rotation);
  CZMatrix4 frame;
  // Unit scale keeps the state's own scale from stretching the cube and tripod. The rotation is
  // the target orientation, not the one the state has now.
  frame.SetTRS(pState->GetPosition(), rotation, CZVector3(1.0f, 1.0f, 1.0f));
  pPort->PushMatrix();
  pPort->MultMatrix(frame);
  if (bPositionMarked) ZDrawWireCube(pPort, 0.2f * s);
  if (GetFlags() & kZPoseCnsOrientation)
    ZDrawAxisTripod(pPort, 0.8f * s, 0.0f, IsParamChanged(kZParamPoseCnsOrientation, 0));
  pPort->PopMatrix();
}
