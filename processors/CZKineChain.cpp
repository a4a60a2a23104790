/*
 * Keeps a chain of bones and the joints between them consistent, and poses the chain. Joints are
 * not stored with the chain: GetJoint finds them through the bones' reader lists, caches them and
 * checks the cache on each call, and the other methods reach joints through it. A mode change in
 * the two concrete chains frees or locks the joints, then puts the end bone back where it stands
 * so that a group constraint takes a new offset. The rest pose is held relative to the root bone;
 * ComputeRestPlacement turns it into global points, and ApplyRestPose writes it to the joints and
 * the end bone. Bones ask their chain for the joints on either side to get the two points that
 * their box, sphere and gizmo are built from.
 */
#include "CZKineChain.h"

#include <cmath>
#include <initializer_list>

#include "CZBallJointCns.h"
#include "CZBasePoseCns.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "CZPinJointCns.h"
#include "IZConstraint.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"
#include "ZKinematicRelations.h"
#include "ZProcessorStreamHelpers.h"

namespace {

// WriteData and ReadData must pass the same count, since it describes the index field to the
// stream.
constexpr uint32_t kModeCount = 4;
// Roles 0 to 4 plus one more value, 5, that stands for no role.
constexpr uint32_t kRoleCount = 6;

// Values below the range become IK and values above it become None: -2 gives 0 and 7 gives 3.
int32_t ClampMode(int32_t nMode) {
  return nMode < kZChainModeIK ? kZChainModeIK : (nMode > kZChainModeNone ? kZChainModeNone : nMode);
}

// Multiplies per component. A pivot in a bone's frame has to be scaled this way before it is
// rotated, because the bone's rotation alone does not carry its scale.
CZVector3 ScaledBy(const CZVector3& scale, const CZVector3& v) {
  return CZVector3(scale[0] * v[0], scale[1] * v[1], scale[2] * v[2]);
}

CZVector3 Rotated(const CZOri& r, const CZVector3& v) {
  CZVector3 out;
  r.Rotate(v, out);
  return out;
}

// The joint's pivots in its parent's and its child's frames.
bool JointPivots(CZJointCns* pJoint, CZVector3& parent, CZVector3& child) {
  // A ball joint holds its pivots directly, while a pin joint holds them as the origins of its two
  // axis frames.
  if (CZBallJointCns* pBall = ZKindCast<CZBallJointCns>(pJoint)) {
    parent = pBall->GetParentPivot();
    child = pBall->GetChildPivot();
    return true;
  }
  if (CZPinJointCns* pPin = ZKindCast<CZPinJointCns>(pJoint)) {
    parent = pPin->GetParentFrame().m_Origin;
    child = pPin->GetChildFrame().m_Origin;
    return true;
  }
  // The outputs are left untouched for any other kind of joint.
  return false;
}

// Accepts just the two kinds JointPivots can read, and takes null. CacheJoints relies on this test
// before it casts the processor down.
bool IsChainJoint(CZProcessor* p) {
  return p && (p->IsKindOf(kZClassBallJointCns) || p->IsKindOf(kZClassPinJointCns));
}

}  // namespace

// Chain.

CZKineChain::CZKineChain() : m_bBoundsStale(true), m_nMode(kZChainModeIK), m_bJointsCached(false) {
  m_BBox.SetEmpty();
}

// The joints are not owned, so only the pointers are dropped; the next GetJoint looks for them
// again.
void CZKineChain::Reset() {
  m_Joints.RemoveAll();
  m_bJointsCached = false;
  CZCompositeObject::Reset();
}

// A chain outside a universe has no manager to lock it and counts as editable.
bool CZKineChain::IsStructureEditable() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return !pMgr || pMgr->IsStructureEditable();
}

// Null also when the member's state is not a CZFullKS, so callers need just one test.
CZFullKS* CZKineChain::GetBoneState(int nIndex) const {
  CZObject* pBone = GetMemberAt(nIndex);
  return pBone ? ZKindCast<CZFullKS>(pBone->GetKinematicState()) : nullptr;
}

void CZKineChain::CacheJoints() {
  m_Joints.RemoveAll();
  // The cache stops at the first link without its joint, so that index k
  // always names the joint between bones k and k + 1.
  for (int i = 1; i < GetMemberCount(); ++i) {
    CZFullKS* pChild = GetBoneState(i);
    CZFullKS* pParent = GetBoneState(i - 1);
    if (!pChild || !pParent) break;
    CZJointCns* pFound = nullptr;
    // Each search resumes one past the last hit, so the loop visits every joint reading this bone
    // until one fits or the index turns negative.
    for (int n = pChild->FindReaderProcessor(kZClassJointCns, kZParamNone, 0); n >= 0 && !pFound;
         n = pChild->FindReaderProcessor(kZClassJointCns, kZParamNone, n + 1)) {
      CZProcessor* p = pChild->GetReaderProcessors().GetAt(n);
      if (!IsChainJoint(p)) continue;
      // The cast goes through the interface because CZJointCns derives from the constraint
      // template over IZJointConstraint. It is valid only after the IsChainJoint test above.
      CZJointCns* pJoint = static_cast<CZJointCns*>(static_cast<IZJointConstraint*>(p));
      // Both ends must match, because a joint reads its parent as well as its child. In a
      // three-bone chain the pin joint also reads bone 1, but it constrains bone 2, so it is
      // passed over when the joint that places bone 1 is sought.
      if (pJoint->GetConstrainedKS() == pChild && pJoint->GetReferenceKS() == pParent) pFound = pJoint;
    }
    if (!pFound) break;
    m_Joints.Append(pFound);
  }
  // Set even when the search stopped early; GetJoint notices a short cache by its count.
  m_bJointsCached = true;
}

CZJointCns* CZKineChain::GetJoint(int nIndex) {
  // A short cache is looked for again: a stream may bind the joints after
  // the first question (an updater read before them).
  const int nLinks =
      GetMemberCount() - 1 < GetLastJointIndex() + 1 ? GetMemberCount() - 1 : GetLastJointIndex() + 1;
  // The links expected are the smaller of what the bones allow and what the chain type has. A
  // CZKineChain_BP with three bones expects 2 and with two bones 1; with no bones the number is
  // -1, so the count never looks short.
  if (!m_bJointsCached || m_Joints.GetCount() < nLinks) CacheJoints();
  // A joint or bone the stream deleted leaves the reader list of the bone it
  // placed: the cache is built again rather than answer a joint that is gone.
  for (int k = 0; k < m_Joints.GetCount(); ++k) {
    CZFullKS* pChild = GetBoneState(k + 1);
    CZJointCns* pJoint = m_Joints.GetAt(k);
    // The order of these tests matters: the joint's address is looked up in the reader list before
    // the joint is called, so a deleted joint is never dereferenced.
    if (!pChild || !pChild->GetReaderProcessors().Contains(pJoint) || pJoint->GetConstrainedKS() != pChild ||
        pJoint->GetReferenceKS() != GetBoneState(k)) {
      // Rebuilding replaces the list being walked, so the loop has to end here.
      CacheJoints();
      break;
    }
  }
  // Negative indices and links past the cache give null, which lets callers loop over joints
  // without checking the chain first.
  return nIndex >= 0 && nIndex < m_Joints.GetCount() ? m_Joints.GetAt(nIndex) : nullptr;
}

// Null when the first link is missing or is held by a pin joint.
CZBallJointCns* CZKineChain::GetBallJoint() {
  return ZKindCast<CZBallJointCns>(GetJoint(0));
}

bool CZKineChain::IsComplete() {
  const int nLast = GetLastJointIndex();
  // Called for its side effect: it builds or refreshes the cache that is counted on the next line.
  GetJoint(0);
  // The last joint index is one less than the joints needed, so a CZKineChain_BP, with index 1,
  // must have 2 cached.
  return m_Joints.GetCount() > nLast && GetBoneState(nLast + 1) != nullptr;
}

void CZKineChain::GetEndBonePosition(CZVector3& out) const {
  // The bone after the last joint: bone 1 in CZKineChain_B and bone 2 in CZKineChain_BP.
  CZFullKS* pEnd = GetBoneState(GetLastJointIndex() + 1);
  if (pEnd)
    out = pEnd->GetPosition();
  else
    out.SetZero();
}

void CZKineChain::PlaceEndBone(const CZVector3& point) {
  // A point that is not finite is dropped here, before it can reach the state or the group's
  // offset.
  if (GetMemberCount() == 0 || !ZIsFiniteVector(point)) return;
  CZFullKS* pState = GetBoneState(GetMemberCount() - 1);
  if (!pState) return;
  // The position must be set before the offsets are captured; the other way round the group would
  // keep the offset of the old place and pull the bone back.
  pState->SetPosition(point);
  IZGroupConstraint* pGroup = CZFullKS::FindGroupCns(pState);
  if (pGroup && pGroup->IsEnabled() && pGroup->GetParamBool(kZParamPoseCnsPositionOn))
    pGroup->CaptureOffsets(kZParamKSPosition);
}

// Goes through the joint's parameter rather than its fields; does nothing without a ball joint.
void CZKineChain::SetBallRotation(const CZOri& rotation) {
  if (CZBallJointCns* pBall = GetBallJoint()) pBall->SetParamOri(kZParamBallRotation, 0, rotation);
}

void CZKineChain::SetMode(int32_t nMode) {
  m_nMode = ClampMode(nMode);
}

void CZKineChain::SetJointsFree(int32_t nMode) {
  // None leaves the joints in whatever free mode they had.
  if (nMode == kZChainModeNone) return;
  // Only Off frees the joints; IK and Rest both clear free mode. A free joint has a second output,
  // its own degree of freedom, so this also changes what the joints write.
  const bool bFree = nMode == kZChainModeOff;
  for (int k = 0; k <= GetLastJointIndex(); ++k)
    if (CZJointCns* pJoint = GetJoint(k)) pJoint->SetFree(bFree);
}

uint32_t CZKineChain::GetParamType(int32_t nParamID) {
  return nParamID == kZParamChainMode ? kZValueLong : CZCompositeObject::GetParamType(nParamID);
}

int32_t CZKineChain::GetParamLong(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamChainMode ? m_nMode : CZCompositeObject::GetParamLong(nParamID, nSpace);
}

// Calls the virtual SetMode, so a mode set as a parameter also switches the joints in the concrete
// chains.
void CZKineChain::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamChainMode)
    SetMode(ClampMode(nValue));
  else
    CZCompositeObject::SetParamLong(nParamID, nSpace, nValue);
}

int CZKineChain::WriteData(CZOStream& stream) {
  int nResult = CZCompositeObject::WriteData(stream);
  if (nResult < 0) return nResult;
  return stream.WriteIndex(kModeCount, static_cast<uint32_t>(m_nMode));
}

int CZKineChain::ReadData(CZIStream& stream) {
  int nResult = CZCompositeObject::ReadData(stream);
  if (nResult < 0) return nResult;
  // The mode is stored directly and not through SetMode: while reading, the joints may not be
  // bound yet, and loading must not switch them or touch the end bone.
  uint32_t nMode = 0;
  nResult = stream.ReadIndex(kModeCount, nMode);
  if (nResult < 0) return nResult;
  // The byte has room for more than the four modes.
  m_nMode = nMode > uint32_t(kZChainModeNone) ? kZChainModeNone : static_cast<int32_t>(nMode);
  return kZOk;
}

const CZBox3D* CZKineChain::GetBBox() {
  // Recomputed on every request: the bones move every frame.
  m_BBox.SetFromPoints(CZVector3(-0.5f, -0.5f, -0.5f), CZVector3(0.5f, 0.5f, 0.5f));
  const CZFullKS* pOwn = ZKindCast<CZFullKS>(GetKinematicState());
  for (int i = 0; i < GetMemberCount(); ++i) {
    CZObject* pMember = GetMemberAt(i);
    if (!pMember) continue;
    ZBoxAccumulateTransformed(pMember->GetBBox(), ZKindCast<CZFullKS>(pMember->GetKinematicState()), m_BBox,
                              pOwn);
  }
  return &m_BBox;
}

// Parameters shared by the two chains: the rest orientation and its pivot.

namespace {

// The rest orientation is held relative to the root bone. For global space the root's rotation is
// combined with it; without a root the stored value is returned as it is.
void GetRestOri(CZKineChain& chain, const CZOri& rest, int32_t nSpace, CZOri& out) {
  CZFullKS* pRoot = chain.GetBoneState(0);
  if (nSpace == CZJointCns::kGlobalSpace && pRoot) {
    pRoot->GetRotation(out);
    out.Prepend(rest);
  } else {
    out.Assign(rest);
  }
}

// The inverse of GetRestOri: a global value is brought into the root bone's frame before it is
// stored. Values that are not finite leave the old one in place.
void SetRestOri(CZKineChain& chain, CZOri& rest, int32_t nSpace, const CZOri& value) {
  if (!ZIsFiniteOri(value)) return;
  if (nSpace == CZJointCns::kGlobalSpace)
    CZFullKS::ToLocalRotation(chain.GetBoneState(0), value, rest);
  else
    rest.Assign(value);
}

// The rest orientation has no pivot of its own and borrows the ball joint's pivot on the root
// bone. Without a ball joint the output is not written, so the caller should set it beforehand.
void GetRestPivot(CZKineChain& chain, int32_t nSpace, float* pOut3) {
  CZBallJointCns* pBall = chain.GetBallJoint();
  if (!pOut3 || !pBall) return;
  CZVector3 v;
  pBall->GetParamVct3(kZParamBallParentPivot, nSpace, v);
  for (int k = 0; k < 3; ++k) pOut3[k] = v[k];
}

// Moves the ball joint's own parent pivot, so the change affects the joint and not just the rest
// pose.
void SetRestPivot(CZKineChain& chain, int32_t nSpace, const float* pValue3) {
  CZBallJointCns* pBall = chain.GetBallJoint();
  if (!pValue3 || !pBall) return;
  pBall->SetParamVct3(kZParamBallParentPivot, nSpace, CZVector3(pValue3[0], pValue3[1], pValue3[2]));
}

}  // namespace

// Two bones and a ball joint.

uint32_t CZKineChain_B::GetParamType(int32_t nParamID) {
  return nParamID == kZParamChainBRestOri ? kZValueOri : CZKineChain::GetParamType(nParamID);
}

bool CZKineChain_B::IsParamWritable(int32_t nParamID) {
  // The structure lock comes first and overrides every parameter, including those of the base
  // classes.
  if (!IsStructureEditable()) return false;
  if (nParamID == kZParamChainBRestOri) return true;
  return CZKineChain::IsParamWritable(nParamID);
}

void CZKineChain_B::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID == kZParamChainBRestOri)
    GetRestOri(*this, m_RestOri, nSpace, out);
  else
    CZKineChain::GetParamOri(nParamID, nSpace, out);
}

void CZKineChain_B::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID == kZParamChainBRestOri)
    SetRestOri(*this, m_RestOri, nSpace, value);
  else
    CZKineChain::SetParamOri(nParamID, nSpace, value);
}

int CZKineChain_B::GetParamManipKind(int32_t nParamID) {
  return nParamID == kZParamChainBRestOri ? 9 : CZKineChain::GetParamManipKind(nParamID);
}

void CZKineChain_B::GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) {
  if (nParamID == kZParamChainBRestOri)
    GetRestPivot(*this, nSpace, pOut3);
  else
    CZKineChain::GetParamPivot(nParamID, nSpace, pOut3);
}

void CZKineChain_B::SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) {
  if (nParamID == kZParamChainBRestOri)
    SetRestPivot(*this, nSpace, pValue3);
  else
    CZKineChain::SetParamPivot(nParamID, nSpace, pValue3);
}

int CZKineChain_B::WriteData(CZOStream& stream) {
  int nResult = CZKineChain::WriteData(stream);
  if (nResult < 0) return nResult;
  // Follows the base data; ReadData must take the fields in this same order.
  return m_RestOri.Write(stream);
}

int CZKineChain_B::ReadData(CZIStream& stream) {
  int nResult = CZKineChain::ReadData(stream);
  if (nResult < 0) return nResult;
  return ZReadFiniteOri(stream, m_RestOri);
}

void CZKineChain_B::SetMode(int32_t nMode) {
  nMode = ClampMode(nMode);
  // Setting the current mode again does nothing, so joints freed or locked by other code are not
  // switched back.
  if (nMode == m_nMode) return;
  m_nMode = nMode;
  SetJointsFree(nMode);
  CZVector3 end;
  // The end bone is put back at its present position, which does not move it but makes the group
  // constraint capture its offset anew. The test is needed: with just a root, GetEndBonePosition
  // gives zero and PlaceEndBone would send the last member, the root, to the origin.
  if (GetBoneState(1)) {
    GetEndBonePosition(end);
    PlaceEndBone(end);
  }
}

void CZKineChain_B::CaptureRestPose() {
  // Without a ball joint the earlier rest orientation is kept.
  if (CZBallJointCns* pBall = GetBallJoint()) m_RestOri.Assign(pBall->GetJointRotation());
}

bool CZKineChain_B::ComputeRestPlacement(CZVector3& pivot, CZOri& rotation, CZVector3& end) {
  CZBallJointCns* pBall = GetBallJoint();
  CZFullKS* pRoot = GetBoneState(0);
  CZFullKS* pEnd = GetBoneState(1);
  // Returns before any output is written, so on false the arguments hold what the caller put
  // there.
  if (!pBall || !pRoot || !pEnd) return false;
  pRoot->LocalToGlobalPoint(pBall->GetParentPivot(), pivot);
  pRoot->GetRotation(rotation);
  rotation.Prepend(m_RestOri);
  // The child pivot must land on the joint's pivot, so the bone's origin lies back from it by the
  // scaled and rotated child pivot. With the pivot at (0, 0, 5), no rotation, scale 2 and child
  // pivot (0, 0, 1), the end bone goes to (0, 0, 3).
  end = pivot - Rotated(rotation, ScaledBy(pEnd->GetScale(), pBall->GetChildPivot()));
  return true;
}

void CZKineChain_B::ApplyRestPose() {
  CZVector3 pivot, end;
  CZOri rotation;
  // An incomplete chain is left wholly as it was, rather than turned at the joint without its end
  // bone being placed.
  if (!ComputeRestPlacement(pivot, rotation, end)) return;
  SetBallRotation(m_RestOri);
  PlaceEndBone(end);
}

// Three bones, a ball joint and a pin joint.

uint32_t CZKineChain_BP::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamChainBPRestOri) return kZValueOri;
  if (nParamID == kZParamChainBPRestAngle) return kZValueFloat;
  return CZKineChain::GetParamType(nParamID);
}

bool CZKineChain_BP::IsParamWritable(int32_t nParamID) {
  if (!IsStructureEditable()) return false;
  if (nParamID == kZParamChainBPRestOri || nParamID == kZParamChainBPRestAngle) return true;
  return CZKineChain::IsParamWritable(nParamID);
}

float CZKineChain_BP::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamChainBPRestAngle ? m_fRestAngle : CZKineChain::GetParamFloat(nParamID, nSpace);
}

void CZKineChain_BP::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamChainBPRestAngle) {
    CZKineChain::SetParamFloat(nParamID, nSpace, fValue);
  } else if (std::isfinite(fValue)) {
    m_fRestAngle = fValue;
  }
}

void CZKineChain_BP::GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) {
  if (nParamID == kZParamChainBPRestOri)
    GetRestOri(*this, m_RestOri, nSpace, out);
  else
    CZKineChain::GetParamOri(nParamID, nSpace, out);
}

void CZKineChain_BP::SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) {
  if (nParamID == kZParamChainBPRestOri)
    SetRestOri(*this, m_RestOri, nSpace, value);
  else
    CZKineChain::SetParamOri(nParamID, nSpace, value);
}

int CZKineChain_BP::GetParamManipKind(int32_t nParamID) {
  return nParamID == kZParamChainBPRestOri ? 9 : CZKineChain::GetParamManipKind(nParamID);
}

void CZKineChain_BP::GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) {
  if (nParamID == kZParamChainBPRestOri)
    GetRestPivot(*this, nSpace, pOut3);
  else
    CZKineChain::GetParamPivot(nParamID, nSpace, pOut3);
}

void CZKineChain_BP::SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) {
  if (nParamID == kZParamChainBPRestOri)
    SetRestPivot(*this, nSpace, pValue3);
  else
    CZKineChain::SetParamPivot(nParamID, nSpace, pValue3);
}

int CZKineChain_BP::WriteData(CZOStream& stream) {
  int nResult = CZKineChain::WriteData(stream);
  if (nResult >= 0) nResult = m_RestOri.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRestAngle);
  return nResult;
}

int CZKineChain_BP::ReadData(CZIStream& stream) {
  int nResult = CZKineChain::ReadData(stream);
  if (nResult < 0) return nResult;
  // Both values are read into locals and stored together, so a stream that fails at the angle does
  // not leave a new orientation beside an old angle.
  CZOri rest;
  float fAngle = 0.0f;
  nResult = ZReadFiniteOri(stream, rest);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fAngle);
  if (nResult < 0) return nResult;
  m_RestOri.Assign(rest);
  m_fRestAngle = fAngle;
  return kZOk;
}

CZPinJointCns* CZKineChain_BP::GetPinJoint() {
  // The cache stops at the first gap, so this is null when the ball joint's link is missing, even
  // if the pin joint exists.
  return ZKindCast<CZPinJointCns>(GetJoint(1));
}

void CZKineChain_BP::SetPinAngle(float fAngle) {
  if (CZPinJointCns* pPin = GetPinJoint()) pPin->SetAngle(fAngle);
}

void CZKineChain_BP::SetMode(int32_t nMode) {
  nMode = ClampMode(nMode);
  if (nMode == m_nMode) return;
  m_nMode = nMode;
  SetJointsFree(nMode);
  CZVector3 end;
  // Same recapture as in CZKineChain_B, but the end is bone 2. With only two bones the call would
  // move bone 1 to the origin.
  if (GetBoneState(2)) {
    GetEndBonePosition(end);
    PlaceEndBone(end);
  }
}

void CZKineChain_BP::CaptureRestPose() {
  // The two joints are captured independently; a missing one keeps its earlier rest value.
  if (CZBallJointCns* pBall = GetBallJoint()) m_RestOri.Assign(pBall->GetJointRotation());
  if (CZPinJointCns* pPin = GetPinJoint()) m_fRestAngle = pPin->GetAngle();
}

bool CZKineChain_BP::ComputeRestPlacement(CZVector3& pivot0, CZOri& rotation0, CZVector3& pivot1,
                                          CZVector3& end) {
  CZBallJointCns* pBall = GetBallJoint();
  CZPinJointCns* pPin = GetPinJoint();
  CZFullKS* pRoot = GetBoneState(0);
  CZFullKS* pMiddle = GetBoneState(1);
  CZFullKS* pEnd = GetBoneState(2);
  if (!pBall || !pPin || !pRoot || !pMiddle || !pEnd) return false;
  pRoot->LocalToGlobalPoint(pBall->GetParentPivot(), pivot0);
  pRoot->GetRotation(rotation0);
  rotation0.Prepend(m_RestOri);
  // Both pivots are in the middle bone's frame, so their difference, scaled and rotated, leads
  // from the first joint to the second. With pivot0 at (0, 0, 10), no rotation, scale 1, ball
  // child pivot (0, 1, 0) and pin parent origin (0, -1, 0), pivot1 is (0, -2, 10).
  pivot1 = pivot0 + Rotated(rotation0, ScaledBy(pMiddle->GetScale(),
                                                pPin->GetParentFrame().m_Origin - pBall->GetChildPivot()));
  // The pin is taken to turn about bone 1's Z axis.
  CZOri bend, rotation1;
  bend.SetAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), m_fRestAngle);
  // The bend is about the middle bone's own axis, so it is combined with rotation0 to give the end
  // bone's global rotation; swapping the factors would bend about a global axis.
  rotation1.SetProduct(rotation0, bend);
  // Steps back from the pin to the end bone's origin. Continuing the example with a rest angle of
  // 0 and pin child origin (0, 1, 0), the end is (0, -3, 10).
  end = pivot1 - Rotated(rotation1, ScaledBy(pEnd->GetScale(), pPin->GetChildFrame().m_Origin));
  return true;
}

void CZKineChain_BP::ApplyRestPose() {
  CZVector3 pivot0, pivot1, end;
  CZOri rotation0;
  if (!ComputeRestPlacement(pivot0, rotation0, pivot1, end)) return;
  // The joints get the stored rest values and the end bone the point computed from those same
  // values, so the two agree.
  SetBallRotation(m_RestOri);
  SetPinAngle(m_fRestAngle);
  PlaceEndBone(end);
}

// Bone.

CZKineChainBone::CZKineChainBone() : m_nRole(kZBoneRoot), m_bBoundsStale(true) {
  m_BBox.SetEmpty();
  for (float& f : m_fSphere) f = 0.0f;
}

bool CZKineChainBone::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && !pMgr->IsStructureEditable()) return false;
  return CZUnitObject::IsParamWritable(nParamID);
}

// CanRotate and CanScale return this answer too, so the lock covers all three.
bool CZKineChainBone::CanTranslate() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return !pMgr || pMgr->IsStructureEditable();
}

int CZKineChainBone::WriteData(CZOStream& stream) {
  int nResult = CZUnitObject::WriteData(stream);
  if (nResult < 0) return nResult;
  // Roles outside the index's range are written as they would read back: none.
  const uint32_t nRole = m_nRole >= 0 && uint32_t(m_nRole) < kRoleCount ? uint32_t(m_nRole) : kRoleCount - 1;
  return stream.WriteIndex(kRoleCount, nRole);
}

int CZKineChainBone::ReadData(CZIStream& stream) {
  int nResult = CZUnitObject::ReadData(stream);
  if (nResult < 0) return nResult;
  uint32_t nRole = 0;
  nResult = stream.ReadIndex(kRoleCount, nRole);
  if (nResult < 0) return nResult;
  // Kept as read, without a clamp: GetEndPoints refuses roles above 4, so such a bone simply has
  // no points.
  m_nRole = static_cast<int32_t>(nRole);
  return kZOk;
}

// A bone may have several parents; the first one that is a chain is taken.
CZKineChain* CZKineChainBone::GetChain() const {
  for (int i = 0; i < GetParentCount(); ++i)
    if (CZKineChain* pChain = ZKindCast<CZKineChain>(GetParentAt(i))) return pChain;
  return nullptr;
}

bool CZKineChainBone::GetEndPoints(CZVector3& start, CZVector3& end) {
  // Zeroed before any test, because GetBSphere uses the points without looking at the result.
  start.SetZero();
  end.SetZero();
  if (m_nRole < kZBoneRoot || m_nRole > kZBoneEndAfterBall) return false;
  CZKineChain* pChain = GetChain();
  if (!pChain) return false;
  // The bone's place in the chain names its joints: bone i hangs on joint i - 1 and carries joint
  // i. Bone 1 of a CZKineChain_BP starts at joint 0's child pivot and ends at joint 1's parent
  // pivot.
  const int i = pChain->FindMember(this);
  if (i < 0) return false;
  CZVector3 parent, child;
  // The start point: the pivot of the joint to the parent bone, in this bone.
  if (m_nRole != kZBoneRoot) {
    if (!JointPivots(pChain->GetJoint(i - 1), parent, child)) return false;
    start = child;
  }
  // The end point: the pivot of the joint to the child bone, or the origin of an end bone.
  if (m_nRole == kZBoneRoot || m_nRole == kZBoneMiddle || m_nRole == kZBoneMiddleAlt) {
    // A failure here returns false with start already set.
    if (!JointPivots(pChain->GetJoint(i), parent, child)) return false;
    end = parent;
  }
  return true;
}

const CZBox3D* CZKineChainBone::GetBBox() {
  m_BBox.SetEmpty();
  CZVector3 s, e;
  // Without both points the box stays empty.
  if (!GetEndPoints(s, e)) return &m_BBox;
  if (m_nRole == kZBoneRoot) {
    // The root has no joint to a parent, so it gets a unit cube around the pivot it carries rather
    // than a box along its length.
    m_BBox.SetFromPoints(e - CZVector3(0.5f, 0.5f, 0.5f), e + CZVector3(0.5f, 0.5f, 0.5f));
  } else {
    const float l = (e - s).Length();
    // The corners are widened by the same fractions of the length that DrawGizmo uses. For a bone
    // from (0, 0, 0) to (10, 0, 0) they are (0, 1, 0.5) and (10, -1, -0.5).
    m_BBox.SetFromPoints(s + CZVector3(0.0f, 0.1f * l, 0.05f * l), e - CZVector3(0.0f, 0.1f * l, 0.05f * l));
  }
  return &m_BBox;
}

const float* CZKineChainBone::GetBSphere() {
  CZVector3 s, e;
  GetEndPoints(s, e);
  CZVector3 c = (s + e) * 0.5f;
  // The points are in the bone's frame, so the centre is taken to global space; a bone without a
  // state keeps its local centre.
  if (CZKinematicStateBase* pState = GetKinematicState()) pState->LocalToGlobalPointInPlace(c);
  const float r = 0.5f * (e - s).Length();
  for (int k = 0; k < 3; ++k) m_fSphere[k] = c[k];
  m_fSphere[3] = r;
  m_fSphere[4] = r * r;
  return m_fSphere;
}

namespace {

void LineLoop(IZGraphPort3D* pPort, const CZVector3& a, const CZVector3& b, const CZVector3& c,
              const CZVector3& d) {
  pPort->BeginLineLoop();
  for (const CZVector3* p : {&a, &b, &c, &d}) pPort->AddVertex((*p)[0], (*p)[1], (*p)[2]);
  pPort->End();
}

void AxisCrossAt(IZGraphPort3D* pPort, const CZVector3& at) {
  // The push and pop keep the translation from affecting what is drawn afterwards.
  pPort->PushMatrix();
  pPort->Translatev(at);
  ZDrawAxisCross(pPort);
  pPort->PopMatrix();
}

}  // namespace

void CZKineChainBone::DrawGizmo(tagSZDisplayOptions* /*pOptions*/, IZGraphPort3D* pPort) {
  CZVector3 s, e;
  if (!pPort || !GetEndPoints(s, e)) return;
  if (m_nRole == kZBoneRoot) {
    AxisCrossAt(pPort, e);
    return;
  }
  const float l = (e - s).Length();
  // The widest part sits a tenth of the way along the bone. For a bone from (0, 0, 0) to (10, 0,
  // 0), m is (1, 0, 0), with corners at 1 on either side in Y and 0.5 in Z.
  const CZVector3 m = s + (e - s) * 0.1f;
  const CZVector3 yp = m + CZVector3(0.0f, 0.1f * l, 0.0f), ym = m - CZVector3(0.0f, 0.1f * l, 0.0f);
  const CZVector3 zp = m + CZVector3(0.0f, 0.0f, 0.05f * l), zm = m - CZVector3(0.0f, 0.0f, 0.05f * l);
  // The first two loops are flat outlines from start to end through the Y and the Z corners; the
  // third joins the four corners in a ring, which makes the shape read as solid.
  LineLoop(pPort, s, yp, e, ym);
  LineLoop(pPort, s, zm, e, zp);
  LineLoop(pPort, yp, zm, ym, zp);
  // An end bone's end point is its own origin, so the cross marks the point that PlaceEndBone
  // sets.
  if (IsKineChainEndBone()) AxisCrossAt(pPort, e);
}
