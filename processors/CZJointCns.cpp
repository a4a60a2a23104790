/*
 * Common ground of the joints that tie a child state to a parent state and write the result to a
 * pose mixer. Bind, Reset and Retarget keep the processor lists of the states and the mixer in
 * step with the stored pointers. The file also streams the record shared by axis joints, converts
 * pivots and frames between local and world space, and sizes and colours gizmos. A free joint
 * publishes its own degree of freedom as a second output, so changing that flag must be announced
 * to the manager.
 */
#include "CZJointCns.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZPoseMixer.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZProcessorStreamHelpers.h"

namespace {

// Measures the world length of the box diagonal of the state's first owner. A box of size (3, 4,
// 0) under an unscaled state gives 5. No owner, an owner that is not an object, or an empty box
// gives 0.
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

int ReadFiniteFrame(CZIStream& stream, CZCoordFrame& out) {
  // Filled locally and copied out at the end, so a failure in the rotation does not leave a new
  // origin with an old rotation.
  CZCoordFrame frame;
  int nResult = ZReadFiniteVector(stream, frame.m_Origin);
  if (nResult >= 0) nResult = ZReadFiniteOri(stream, frame.m_Rotation);
  if (nResult < 0) return nResult;
  out = frame;
  return kZOk;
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

// The field order must match ReadAxisRecord. The free flag comes from the member here, whereas the
// reader hands it back for the caller to apply.
int CZJointCns::WriteAxisRecord(CZOStream& stream, const CZCoordFrame& parentFrame,
                                const CZCoordFrame& childFrame, float fValue, bool bLimits, float fMin,
                                float fMax) {
  int nResult = parentFrame.Write(stream);
  if (nResult >= 0) nResult = childFrame.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(fValue);
  if (nResult >= 0) nResult = stream.WriteBool(m_bFree);
  if (nResult >= 0) nResult = stream.WriteBool(bLimits);
  if (nResult >= 0) nResult = stream.WriteFloat(fMin);
  if (nResult >= 0) nResult = stream.WriteFloat(fMax);
  return nResult;
}

int CZJointCns::ReadAxisRecord(CZIStream& stream, CZCoordFrame& parentFrame, CZCoordFrame& childFrame,
                               float& fValue, bool& bFree, bool& bLimits, float& fMin, float& fMax) {
  // Everything is read into locals, so the caller's values change only once the whole record has
  // been read.
  CZCoordFrame parent, child;
  float fV = 0.0f, fLo = 0.0f, fHi = 0.0f;
  bool bF = false, bL = false;
  int nResult = ReadFiniteFrame(stream, parent);
  if (nResult >= 0) nResult = ReadFiniteFrame(stream, child);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fV);
  // Older streams carry one more float after the value. It has to be consumed, or the flags and
  // limits that follow would be read from the wrong place.
  if (nResult >= 0 && stream.IsVersionOlderThan(1, 0, 814)) {
    float fDropped = 0.0f;
    nResult = stream.ReadFloat(fDropped);
  }
  if (nResult >= 0) nResult = stream.ReadBool(bF);
  if (nResult >= 0) nResult = stream.ReadBool(bL);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fLo);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fHi);
  if (nResult < 0) return nResult;
  parentFrame = parent;
  childFrame = child;
  fValue = fV;
  bFree = bF;
  bLimits = bL;
  fMin = fLo;
  fMax = fHi;
  return kZOk;
}

void CZJointCns::SwapParentChild() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pParent = GetParentState();
  if (!pMgr || !pParent) return;
  // After the swap the former parent is the driven state, so the output needs a mixer belonging to
  // it. Without one the joint stays as it is.
  CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pParent, kZJointLevel, true));
  if (pMixer) SwapParentChild(pMixer);
}

// Box diagonals of 3 and 2 with a factor of 0.1 give 0.5. When neither state has a box the sum is
// 0, and a size of 1 keeps the gizmo visible.
float CZJointCns::GizmoSize(CZFullKS* pChild, CZFullKS* pParent, float fFactor) const {
  const float s = fFactor * (GlobalBoxSize(pChild) + GlobalBoxSize(pParent));
  return s == 0.0f ? 1.0f : s;
}

// The mixer pointer is passed by reference and replaced between leaving the old list and joining
// the new one. Either side may be null.
void CZJointCns::Retarget(CZProcessor* pSelf, CZPoseMixer*& pMixer, CZPoseMixer* pNew) {
  if (pMixer == pNew) return;
  if (pMixer) pMixer->RemoveWriterProcessor(pSelf);
  pMixer = pNew;
  if (pMixer) pMixer->AddWriterProcessor(pSelf);
}

void CZJointCns::TellInputsChanged() {
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

void CZJointCns::Reset() {
  // Unlink works from the stored pointers, so it has to run before they are cleared.
  Unlink();
  m_pChild = nullptr;
  m_pParent = nullptr;
  m_pMixer = nullptr;
  CZConstraintOf<IZJointConstraint>::Reset();
}

void CZJointCns::Bind(CZFullKS* pChild, CZFullKS* pParent, CZPoseMixer* pOutput) {
  // The old objects are left before the pointers change; afterwards they could no longer be
  // reached. Link and Unlink skip null pointers, so a partial binding is allowed.
  Unlink();
  m_pChild = pChild;
  m_pParent = pParent;
  m_pMixer = pOutput;
  Link();
}

void CZJointCns::Link() {
  if (m_pChild) m_pChild->AddReaderProcessor(this);
  if (m_pParent) m_pParent->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

void CZJointCns::Unlink() {
  if (m_pChild) m_pChild->RemoveReaderProcessor(this);
  if (m_pParent) m_pParent->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

int CZJointCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  // If the cast yields null, the joint leaves its old mixer and has no output; the call still
  // returns 1.
  Retarget(this, m_pMixer, ZKindCast<CZPoseMixer>(pEntity));
  return 1;
}

CZKinematicStateBase* CZJointCns::GetConstrainedKS() {
  return m_pChild;
}

CZKinematicStateBase* CZJointCns::GetReferenceKS() {
  return m_pParent;
}

void CZJointCns::SetFree(bool bFree) {
  if (bFree == m_bFree) return;
  m_bFree = bFree;
  // The flag decides whether GetOutput offers a second output, so the manager has to refresh its
  // view of this processor.
  TellInputsChanged();
}

// Runs only when bit 2 of the kind is set: kind 3 passes, kind 1 returns 0. The result says
// whether anything was recaptured and stays 1 even when both parts were.
int CZJointCns::RecaptureChild(int nKind, int32_t nParamID) {
  if (!(nKind & 2) || !m_pMixer) return 0;
  int nRecaptured = 0;
  if (m_pMixer->ParamIDsMatch(nParamID, kZPoseChannelAll)) {
    RecaptureChildPivot();
    nRecaptured = 1;
  }
  if (m_pMixer->ParamIDsMatch(nParamID, kZPoseChannelOrientation)) {
    RecaptureChildAxisFrame();
    nRecaptured = 1;
  }
  return nRecaptured;
}

// Graph.

void CZJointCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  switch (i) {
    case 0:
      // The joint is its own first input, so its own parameters take part in the graph like those
      // of the two states.
      pEntity = this;
      break;
    case 1:
      pEntity = m_pParent;
      break;
    case 2:
      pEntity = m_pChild;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

// Output 1 exists only while the joint is free; otherwise, and for other indices, the caller's
// values stay untouched.
void CZJointCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i == 0) {
    if (ppEntity) *ppEntity = m_pMixer;
    if (pParamID) *pParamID = kZPoseChannelPosOri;
  } else if (i == 1 && m_bFree) {
    if (ppEntity) *ppEntity = this;
    if (pParamID) *pParamID = GetDOFParam(1);
  }
}

// References.

int CZJointCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // ReadReferences asks the same question to undo this order, so the answer must be the same on
  // writing and reading.
  const bool bParentFirst = IsParentWrittenFirst();
  int nResult = pMgr->WriteEntityReference(stream, bParentFirst ? m_pParent : m_pChild);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, bParentFirst ? m_pChild : m_pParent);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMixer);
  return nResult;
}

int CZJointCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pChild = nullptr;
  CZEntity* pParent = nullptr;
  CZEntity* pMixer = nullptr;
  const bool bParentFirst = IsParentWrittenFirst();
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, bParentFirst ? &pParent : &pChild);
  if (nResult >= 0)
    nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, bParentFirst ? &pChild : &pParent);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  CZFullKS* pChildKS = ZKindCast<CZFullKS>(pChild);
  CZFullKS* pParentKS = ZKindCast<CZFullKS>(pParent);
  CZPoseMixer* pPoseMixer = ZKindCast<CZPoseMixer>(pMixer);
  // All three objects are required. Bind comes last, so a failure up to this point leaves the
  // present binding in place.
  if (!pChildKS || !pParentKS || !pPoseMixer) return kZReadError;
  Bind(pChildKS, pParentKS, pPoseMixer);
  return kZOk;
}

// Parameters.

void CZJointCns::GetPivot(const CZVector3& pivot, const CZFullKS* pState, bool bGlobal, CZVector3& out) {
  out = pivot;
  if (bGlobal && pState) pState->LocalToGlobalPointInPlace(out);
}

// Ignores values that are not finite. A global value is brought into the state's space; without a
// state it is stored unchanged.
void CZJointCns::SetPivot(CZVector3& pivot, const CZFullKS* pState, bool bGlobal, const CZVector3& value) {
  if (!ZIsFiniteVector(value)) return;
  if (bGlobal && pState)
    pState->GlobalToLocalPoint(value, pivot);
  else
    pivot = value;
}

void CZJointCns::GetFrame(const CZOri& frame, const CZFullKS* pState, bool bGlobal, CZOri& out) {
  out.Assign(frame);
  if (bGlobal && pState) {
    CZOri space;
    pState->GetRotation(space);
    // The state's rotation is appended after the local frame, which takes the frame from the
    // state's space to the world.
    out.Append(space);
  }
}

void CZJointCns::SetFrame(CZOri& frame, const CZFullKS* pState, bool bGlobal, const CZOri& value) {
  if (bGlobal)
    CZFullKS::ToLocalRotation(pState, value, frame);
  else
    frame.Assign(value);
}

bool CZJointCns::IsUsableDirection(const CZVector3& v) {
  // A zero vector is finite but points nowhere, so both tests are needed.
  return ZIsFiniteVector(v) && !v.IsZero();
}

void CZJointCns::Rotation(const CZFullKS* pState, CZOri& out) {
  if (pState)
    pState->GetRotation(out);
  else
    out.SetIdentity();
}

void CZJointCns::SetGizmoColor(IZGraphPort3D* pPort, bool bMarked, float r, float g, float b) {
  if (bMarked)
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  else
    pPort->SetColor(r, g, b, 1.0f);
}

void CZJointCns::GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) {
  const int32_t nPivot = PivotParamOf(nParamID);
  // A parameter without a matching pivot leaves the output array unwritten, so callers should not
  // count on it being filled.
  if (!pOut3 || nPivot == kZParamNone) return;
  CZVector3 v;
  GetParamVct3(nPivot, nSpace, v);
  for (int k = 0; k < 3; ++k) pOut3[k] = v[k];
}

void CZJointCns::SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) {
  const int32_t nPivot = PivotParamOf(nParamID);
  if (!pValue3 || nPivot == kZParamNone) return;
  // Going through SetParamVct3 gives the array form the same handling as a direct write of the
  // pivot parameter.
  SetParamVct3(nPivot, nSpace, CZVector3(pValue3[0], pValue3[1], pValue3[2]));
}
