/*
 * Holds an object inside or outside the outline of a target, which is a closed subdivision curve
 * or one face of the target's box. Each evaluation builds a new SZContourFrame, flattens the
 * outline and the object's footprint into one plane, asks m_Contact for a push and adds the result
 * to the pose mixer. While sliding, only the position is driven; otherwise the pose is held at
 * offsets stored relative to the target, and contact is solved again when the face changes size. A
 * new state or target needs Unlink before it, then Derive and Link.
 */
#include "CZContourCns.h"

#include <algorithm>
#include <cmath>

#include "CZCurve.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZPoseMixer.h"
#include "CZShape.h"
#include "CZSubdivCurve.h"
#include "IZUniverseMgr.h"
#include "SZVertex.h"
#include "ZPolygonHelpers.h"
#include "ZProcessorStreamHelpers.h"
#include "ZScalarHelpers.h"

namespace {

constexpr int kBoxKindFootprint = 2;
constexpr int32_t kFaceCount = 6;
constexpr uint32_t kStoredFaceCount = 8;  // the stream's index width

// Looks at the first owner alone: if that is not an object the result is null, even when a later
// owner is one.
CZObject* FirstObjectOwner(CZFullKS* pState) {
  CZEntity* pOwner = pState && pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

CZGeometry* ShapeGeometry(CZObject* pObject) {
  CZShape* pShape = pObject && pObject->IsShape() ? static_cast<CZShape*>(pObject) : nullptr;
  return pShape ? pShape->GetGeometry() : nullptr;
}

// Global, projected onto the plane and turned into its frame.
void ToPlaneFrame(const SZContourFrame& frame, CZVector3& point) {
  // The plane passes through the global origin and its normal is turned onto Z, so flattened
  // points differ only in X and Y. Their height is lost here, which is why ComputeContactPosition
  // works it out separately.
  CZVector3 projected;
  frame.m_Plane.ProjectPoint(point, projected);
  frame.m_PlaneRotation.Rotate(projected, point);
}

}  // namespace

// Frame.

void SZContourFrame::Init() {
  m_TargetBox.SetEmpty();
  m_OwnBox.SetEmpty();
  m_PlaneRotation.SetIdentity();
  m_Centroid.SetZero();
  m_bRebuildContour = true;
  m_bRebuildOwnBox = true;
}

// The order matters: the plane must be known before BuildContour can flatten points into it, and
// the face points come from the target box. A curve target supplies its own points, so the box is
// not fetched for it.
void SZContourFrame::UpdateContour(CZContourCns& cns) {
  if (!cns.m_pTargetCurve && cns.m_pTarget) cns.m_pTarget->GetBBoxOfKind(kBoxKindFootprint, m_TargetBox);
  UpdatePlane(cns);
  BuildContour(cns);
  m_bRebuildContour = false;
}

void SZContourFrame::UpdatePlane(CZContourCns& cns) {
  CZVector3 normal;
  if (cns.m_pTargetCurve)
    cns.m_pTargetCurve->GetPlaneNormal(normal);
  else
    ZAxisVector(cns.m_nFace, normal);
  if (cns.m_pTargetState) cns.m_pTargetState->LocalToGlobalNormalInPlace(normal);
  normal.Normalize();
  // Turned to the upper side, so that outlines facing opposite ways share one frame: (0, 0, -1)
  // becomes (0, 0, 1). A normal with zero Z is left as it is.
  if (normal[2] < 0.0f) normal = -normal;
  m_Plane.SetPointNormal(CZVector3(), normal, false);
  m_PlaneRotation.SetFromTo(normal, CZVector3(0.0f, 0.0f, 1.0f));
}

// Fills the constraint's contour in two passes: local points are gathered and averaged first, then
// each is made global and flattened. An open curve or an empty box yields no points, and contact
// then has no outline to work against.
void SZContourFrame::BuildContour(CZContourCns& cns) {
  CZVector3 face[4];
  int32_t nCount = 0;
  CZSubdivCurve* pCurve = ZKindCast<CZSubdivCurve>(cns.m_pTargetCurve);
  if (cns.m_pTargetCurve) {
    // Vertex positions are read only between this call and EndAccess, which follows the gathering
    // loop.
    cns.m_pTargetCurve->BeginAccess(kZAccessReadPositions);
    nCount = cns.m_pTargetCurve->IsClosed() ? cns.m_pTargetCurve->GetVertexCount() : 0;
  } else {
    nCount = 4;
    m_TargetBox.GetFace(cns.m_nFace, face);
    if (m_TargetBox.IsEmpty()) nCount = 0;
  }
  cns.ResizeContour(nCount);
  CZVector3 centroid;
  for (int32_t i = 0; i < nCount; ++i) {
    CZVector3 p;
    if (cns.m_pTargetCurve) {
      // An order entry that names no vertex, or is missing, stands at the origin.
      const int32_t nOrder = pCurve ? pCurve->GetPointCount() : 0;
      const int32_t v = pCurve && i < nOrder ? pCurve->GetPointOrderAt(i) : -1;
      if (v >= 0 && v < cns.m_pTargetCurve->GetVertexCount()) {
        const SZVertex& vertex = cns.m_pTargetCurve->GetVertices()[v];
        p.Set(vertex.x, vertex.y, vertex.z);
      }
    } else {
      p = face[i];
    }
    cns.m_pContourPoints[i] = p;
    centroid += p;
  }
  if (cns.m_pTargetCurve) cns.m_pTargetCurve->EndAccess();
  if (nCount > 0) centroid *= 1.0f / static_cast<float>(nCount);
  // The centroid is made global but not flattened, so it keeps the height of the outline.
  // ComputeContactPosition and the stored offsets both measure from it.
  if (cns.m_pTargetState) cns.m_pTargetState->LocalToGlobalPointInPlace(centroid);
  m_Centroid = centroid;
  for (int32_t i = 0; i < nCount; ++i) {
    if (cns.m_pTargetState) cns.m_pTargetState->LocalToGlobalPointInPlace(cns.m_pContourPoints[i]);
    ToPlaneFrame(*this, cns.m_pContourPoints[i]);
  }
  // A contour that fails the area test has its point order turned round, so this test settles the
  // order in which ComputePush receives the outline.
  if (nCount > 0 && !ZPolygonAreaAtLeast(cns.m_pContourPoints, nCount, 1e-5))
    ZReversePoints(cns.m_pContourPoints, nCount);
}

// The box stays empty when the footprint is off or there is no object, and ComputeContactPosition
// takes an empty box as the sign to use the object's position as a single point.
void SZContourFrame::UpdateOwnBox(CZContourCns& cns) {
  m_OwnBox.SetEmpty();
  if (cns.m_bUseFootprint && cns.m_pObject) cns.m_pObject->GetBBoxOfKind(kBoxKindFootprint, m_OwnBox);
  m_bRebuildOwnBox = false;
}

// Binding.

CZContourCns::~CZContourCns() {
  delete[] m_pContourPoints;
}

// Unlink runs first because it needs the old pointers to take this processor off their lists; once
// they are cleared the registrations could not be found again.
void CZContourCns::Reset() {
  Unlink();
  m_pObject = nullptr;
  m_pOwnGeometry = nullptr;
  m_pState = nullptr;
  m_pTarget = nullptr;
  m_pTargetCurve = nullptr;
  m_pTargetState = nullptr;
  m_pMixer = nullptr;
  delete[] m_pContourPoints;
  m_pContourPoints = nullptr;
  m_nContourPoints = 0;
  m_nOwnPoints = 0;
  CZConstraintOf<IZContourConstraint>::Reset();
}

// Works out what follows from m_pState and m_pTarget, so both must be set beforehand, and Link
// must come after it to register with the new results. Any of the derived pointers may end up
// null. The inverse pose starts from the state's present matrix, or identity without a state.
void CZContourCns::Derive() {
  m_pObject = FirstObjectOwner(m_pState);
  m_pOwnGeometry = ShapeGeometry(m_pObject);
  CZGeometry* pTargetGeometry = ShapeGeometry(m_pTarget);
  m_pTargetCurve = pTargetGeometry && pTargetGeometry->IsKindOf(kZClassSubdivisionCurve)
                       ? static_cast<CZCurve*>(pTargetGeometry)
                       : nullptr;
  m_pTargetState = m_pTarget ? ZKindCast<CZFullKS>(m_pTarget->GetKinematicState()) : nullptr;
  if (m_pState)
    m_pState->GetInverseMatrix(m_InversePose);
  else
    m_InversePose.SetIdentity();
}

// Joins the lists that Unlink leaves. The two must see the same pointers and the same
// m_bUseFootprint, or a registration is left behind on an entity this constraint no longer holds.
void CZContourCns::Link() {
  if (m_pTarget) m_pTarget->AddReaderProcessor(this);
  if (m_pTargetState) m_pTargetState->AddReaderProcessor(this);
  if (m_pTargetCurve) m_pTargetCurve->AddReaderProcessor(this);
  if (m_pState) m_pState->AddReaderProcessor(this);
  if (m_bUseFootprint && m_pOwnGeometry) m_pOwnGeometry->AddReaderProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

void CZContourCns::Unlink() {
  if (m_pTarget) m_pTarget->RemoveReaderProcessor(this);
  if (m_pTargetState) m_pTargetState->RemoveReaderProcessor(this);
  if (m_pTargetCurve) m_pTargetCurve->RemoveReaderProcessor(this);
  if (m_pState) m_pState->RemoveReaderProcessor(this);
  // Off the footprint the geometry is not joined, and may have gone.
  if (m_bUseFootprint && m_pOwnGeometry) m_pOwnGeometry->RemoveReaderProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
}

void CZContourCns::Init(CZFullKS* pState, CZObject* pTarget, CZPoseMixer* pOutput) {
  // Done before the switches change, since Unlink reads the old m_bUseFootprint to decide whether
  // the own geometry was joined.
  Unlink();
  m_bUseFootprint = true;
  m_pState = pState;
  m_pTarget = pTarget;
  m_pMixer = pOutput;
  // Every switch returns to its default here, so a caller that wants other values, as CloneTo
  // does, has to set them after Init.
  m_bKeepInside = true;
  m_Contact.SetKeepInside(true);
  m_bUseFootprint = true;
  m_bKeepHeight = false;
  m_bSliding = true;
  m_nFace = 0;
  Derive();
  Link();
}

void CZContourCns::InitContour(CZKinematicStateBase* pState, CZObject* pTarget, IZPoseMixer* pOutput) {
  Init(ZKindCast<CZFullKS>(pState), pTarget, ZKindCast<CZPoseMixer>(pOutput));
}

// Only the mixer can be replaced; the index is ignored. An entity of another kind leaves the
// constraint with no mixer.
int CZContourCns::SetOutputEntity(int /*nIndex*/, CZEntity* pEntity) {
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pMixer = ZKindCast<CZPoseMixer>(pEntity);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
  return 1;
}

// An unchanged count keeps the array and its old values, which BuildContour then overwrites in
// full. A count of zero frees it and leaves null.
void CZContourCns::ResizeContour(int32_t nCount) {
  if (nCount == m_nContourPoints) return;
  delete[] m_pContourPoints;
  m_pContourPoints = nCount > 0 ? new CZVector3[nCount] : nullptr;
  m_nContourPoints = nCount;
}

// Parameters.

void CZContourCns::SetKeepInside(bool bOn) {
  m_bKeepInside = bOn;
  // The contact solver holds its own copy of the switch, so both must change together.
  m_Contact.SetKeepInside(bOn);
}

void CZContourCns::SetUseFootprint(bool bOn) {
  if (bOn == m_bUseFootprint) return;
  if (!bOn && m_pOwnGeometry) m_pOwnGeometry->RemoveReaderProcessor(this);
  m_bUseFootprint = bOn;
  // Taken afresh: the geometry held while it was not joined may have been replaced or deleted.
  if (bOn) {
    m_pOwnGeometry = ShapeGeometry(m_pObject);
    if (m_pOwnGeometry) m_pOwnGeometry->AddReaderProcessor(this);
  }
  // The footprint switch decides whether input 4 exists and which part of the state input 2 names,
  // so the graph has to ask for the inputs again.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

// Clamped to the six faces: -1 becomes 0 and 7 becomes 5.
void CZContourCns::SetFace(int32_t nFace) {
  m_nFace = nFace < 0 ? 0 : (nFace >= kFaceCount ? kFaceCount - 1 : nFace);
}

void CZContourCns::SetSliding(bool bOn) {
  if (bOn == m_bSliding) return;
  m_bSliding = bOn;
  // The flag is already off at this point, and must be, because CaptureCurrentState does nothing
  // while sliding. The object is then held where it stands now.
  if (!bOn) CaptureCurrentState(2, kZParamAll);
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

uint32_t CZContourCns::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamContourKeepInside:
    case kZParamContourUseFootprint:
    case kZParamContourKeepHeight:
    case kZParamContourSliding:
      return kZValueBool;
    case kZParamContourFace:
      return kZValueLong;
    default:
      return CZConstraintOf<IZContourConstraint>::GetParamType(nParamID);
  }
}

// These three switches steer the contact, so they are locked while the pose is held by offsets.
// SetParamBool applies the same rule and silently drops such a write; the face and the sliding
// switch stay open.
bool CZContourCns::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamContourKeepInside:
    case kZParamContourUseFootprint:
    case kZParamContourKeepHeight:
      return m_bSliding;
    case kZParamContourFace:
    case kZParamContourSliding:
      return true;
    default:
      return CZConstraintOf<IZContourConstraint>::IsParamWritable(nParamID);
  }
}

bool CZContourCns::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamContourKeepInside:
      return m_bKeepInside;
    case kZParamContourUseFootprint:
      return m_bUseFootprint;
    case kZParamContourKeepHeight:
      return m_bKeepHeight;
    case kZParamContourSliding:
      return m_bSliding;
    default:
      return CZConstraintOf<IZContourConstraint>::GetParamBool(nParamID);
  }
}

void CZContourCns::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamContourKeepInside:
      if (m_bSliding) SetKeepInside(bValue);
      break;
    case kZParamContourUseFootprint:
      if (m_bSliding) SetUseFootprint(bValue);
      break;
    case kZParamContourKeepHeight:
      if (m_bSliding) SetKeepHeight(bValue);
      break;
    case kZParamContourSliding:
      SetSliding(bValue);
      break;
    default:
      CZConstraintOf<IZContourConstraint>::SetParamBool(nParamID, bValue);
  }
}

int32_t CZContourCns::GetParamLong(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamContourFace ? m_nFace
                                        : CZConstraintOf<IZContourConstraint>::GetParamLong(nParamID, nSpace);
}

void CZContourCns::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamContourFace)
    SetFace(nValue);
  else
    CZConstraintOf<IZContourConstraint>::SetParamLong(nParamID, nSpace, nValue);
}

// Graph.

int CZContourCns::GetNbInputs() {
  return m_bUseFootprint && m_pOwnGeometry ? 5 : 4;
}

void CZContourCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pTargetState;
      break;
    case 2:
      pEntity = m_pState;
      // Without the footprint, contact is taken from the position alone, so that is all this input
      // asks for.
      if (!m_bUseFootprint) nParamID = kZParamKSPosition;
      break;
    case 3:
      // The outline's source is chosen from the most specific down: the curve itself, then the
      // vertices of the target's geometry, then the global size of a target that has none.
      if (m_pTargetCurve) {
        pEntity = m_pTargetCurve;
      } else if (CZGeometry* pGeometry = ShapeGeometry(m_pTarget)) {
        pEntity = pGeometry;
        nParamID = kZParamVertexAll;
      } else {
        pEntity = m_pTarget;
        nParamID = kZParamObjGlobalSize;
      }
      break;
    case 4:
      // The own geometry is an input only when GetNbInputs reports five; otherwise the caller's
      // variables are left untouched, as for an index out of range.
      if (!m_bUseFootprint || !m_pOwnGeometry) return;
      pEntity = m_pOwnGeometry;
      nParamID = kZParamVertexAll;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZContourCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pMixer;
  // Sliding leaves rotation free and drives position alone, while held offsets drive both.
  // SetSliding therefore has the graph updated when the mode changes.
  if (pParamID) *pParamID = m_bSliding ? kZPoseChannelPosition : kZPoseChannelPosOri;
}

CZKinematicStateBase* CZContourCns::GetConstrainedKS() {
  return m_pState;
}

CZKinematicStateBase* CZContourCns::GetReferenceKS() {
  return m_pTargetState;
}

// Evaluation.

void CZContourCns::ComputeContactPosition(const SZContourFrame& frame, CZVector3& out) {
  const CZVector3& p = m_pState->GetPosition();
  const CZVector3& n = frame.m_Plane.m_Normal;
  CZVector3 height;
  // The shift along the normal that brings the position level with the centroid. With normal (0,
  // 0, 1), position at Z 7 and centroid at Z 2, it is (0, 0, -5). With the height kept it stays
  // zero.
  if (!m_bKeepHeight) height = n * -n.Dot(p - frame.m_Centroid);
  float fOwnSize = 0.0f;
  // Three cases: no outline gives no own points; no footprint gives the position as one point;
  // otherwise four corners of the object's box stand for it.
  if (m_nContourPoints <= 0) {
    m_nOwnPoints = 0;
  } else if (!m_bUseFootprint || frame.m_OwnBox.IsEmpty()) {
    m_nOwnPoints = 1;
    m_OwnPoints[0] = p;
  } else {
    CZVector3 size;
    frame.m_OwnBox.GetSize(size);
    const CZVector3& scale = m_pState->GetScale();
    // The largest scaled side of the box, absolute so that a mirrored scale still counts.
    // ComputePush receives it as the object's size; it stays zero in the single-point case.
    for (int k = 0; k < 3; ++k) fOwnSize = std::max(fOwnSize, std::fabs(size[k] * scale[k]));
    CZMatrix4 toGlobal;
    m_pState->GetLocalToGlobalMatrix(toGlobal);
    CZVector3 local;
    // Dotting the normal with each matrix row expresses it along the object's own axes, so the box
    // face chosen next is the one most nearly parallel to the contact plane, however the object is
    // turned.
    for (int k = 0; k < 3; ++k)
      local[k] = n[0] * toGlobal.m_fM[k][0] + n[1] * toGlobal.m_fM[k][1] + n[2] * toGlobal.m_fM[k][2];
    frame.m_OwnBox.GetFace(local.GetDominantAxis(), m_OwnPoints);
    const bool bComposite = m_pObject && m_pObject->IsComposite();
    CZMatrix4 m;
    // Corners of a composite object also pass through the product of the current matrix and
    // m_InversePose, the inverse of the pose this constraint last applied or, before that, of the
    // one found at binding.
    if (bComposite) m.SetProduct(toGlobal, m_InversePose);
    for (CZVector3& corner : m_OwnPoints) {
      if (bComposite) corner.TransformPointInPlace(m);
      m_pState->LocalToGlobalPointInPlace(corner);
    }
    m_nOwnPoints = 4;
  }
  for (int32_t i = 0; i < m_nOwnPoints; ++i) ToPlaneFrame(frame, m_OwnPoints[i]);
  CZVector3 push;
  m_Contact.ComputePush(m_OwnPoints, m_nOwnPoints, fOwnSize, m_pContourPoints, m_nContourPoints, push);
  // The push was found in the flattened frame, so it is turned back to global axes before being
  // added to the position.
  frame.m_PlaneRotation.InverseRotateInPlace(push);
  out = p;
  if (!m_bKeepHeight) out += height;
  out += push;
}

void CZContourCns::ApplyContact(const SZContourFrame& frame, CZVector3& out) {
  ComputeContactPosition(frame, out);
  CZOri rotation;
  m_pState->GetRotation(rotation);
  // Kept for the next evaluation, where composite corners need it. It uses the new position with
  // the state's present rotation and scale, since contact does not turn the object.
  m_InversePose.SetInverseTRS(out, rotation, m_pState->GetScale());
  m_pMixer->AddPosition(out, GetMixWeight());
}

// The reverse of CaptureOffsets: the stored offset is turned by the target's rotation and added to
// the centroid. With offset (2, 0, 0), centroid (10, 0, 0) and the target turned 180 degrees about
// Z, the position is (8, 0, 0). State, target state and mixer are used unchecked, so IsBound must
// have passed.
void CZContourCns::ApplyOffsets(const SZContourFrame& frame) {
  const CZOri& target = m_pTargetState->GetRotationRef();
  CZVector3 position;
  target.Rotate(m_OffsetPosition, position);
  position += frame.m_Centroid;
  CZOri rotation;
  rotation.SetProduct(target, m_OffsetRotation);
  m_pMixer->AddPosition(position, GetMixWeight());
  m_pMixer->AddOrientation(rotation, GetMixWeight());
  m_InversePose.SetInverseTRS(position, rotation, m_pState->GetScale());
}

// Stores position and rotation relative to the target, so that they follow when it moves or turns.
// The face size is stored with them because Evaluate compares against it to decide whether the
// offsets still apply.
void CZContourCns::CaptureOffsets(const SZContourFrame& frame, const CZVector3& position,
                                  const CZOri& rotation) {
  CZVector3 offset = position - frame.m_Centroid;
  m_pTargetState->GetRotationRef().InverseRotateInPlace(offset);
  m_OffsetPosition = offset;
  CZFullKS::ToLocalRotation(m_pTargetState, rotation, m_OffsetRotation);
  GetFaceSize(frame, m_FaceSize);
}

void CZContourCns::GetFaceSize(const SZContourFrame& frame, CZVector2& out) const {
  out = CZVector2(0.0f, 0.0f);
  // Curves have no face to measure and report zero, so a change in the curve's shape does not by
  // itself discard the offsets.
  if (m_pTargetCurve || !m_pTargetState) return;
  CZVector3 size;
  frame.m_TargetBox.GetSize(size);
  if (frame.m_TargetBox.IsEmpty()) size.SetZero();
  const CZVector3& scale = m_pTargetState->GetScale();
  // Faces three apart share an axis, and the size is taken along the other two. Face 4 gives a =
  // 1, b = 2 and c = 0, so the result is the scaled Z and X extents. Scaling the target therefore
  // counts as a change of size.
  const int a = m_nFace % 3;
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  out = CZVector2(size[b] * scale[b], size[c] * scale[c]);
}

int CZContourCns::Evaluate() {
  if (!IsBound()) return kZNothingToDo;
  SZContourFrame frame;
  frame.Init();
  frame.UpdateContour(*this);
  CZVector3 position;
  if (m_bSliding) {
    frame.UpdateOwnBox(*this);
    ApplyContact(frame, position);
    return kZOk;
  }
  CZVector2 size;
  GetFaceSize(frame, size);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  const float fTolerance = pMgr ? pMgr->GetSnapTolerance() : 0.0f;
  // Both sides must differ by less than the tolerance. With a tolerance of 0.1 and a stored size
  // of 10 by 4, a face of 10 by 4.05 keeps the offsets and one of 10 by 5 does not. Without a
  // manager the tolerance is zero, the strict test fails and contact is solved each time.
  if (std::fabs(size[0] - m_FaceSize[0]) < fTolerance && std::fabs(size[1] - m_FaceSize[1]) < fTolerance) {
    ApplyOffsets(frame);
    return kZOk;
  }
  // The face changed size: contact again and keep the new offsets.
  frame.UpdateOwnBox(*this);
  ApplyContact(frame, position);
  CZOri rotation;
  m_pState->GetRotation(rotation);
  CaptureOffsets(frame, position, rotation);
  return kZOk;
}

int CZContourCns::CaptureCurrentState(int /*nKind*/, int32_t nParamID) {
  if (m_bSliding || !IsBound()) return 0;
  // A change that touches neither position nor orientation leaves the offsets alone. SetSliding
  // passes kZParamAll to reach the capture below.
  if (!m_pMixer->ParamIDsMatch(nParamID, kZPoseChannelPosition) &&
      !m_pMixer->ParamIDsMatch(nParamID, kZPoseChannelOrientation))
    return 0;
  SZContourFrame frame;
  frame.Init();
  frame.UpdateContour(*this);
  CZOri rotation;
  // The state's present pose is captured as it is, without solving contact first. Evaluate, by
  // contrast, captures the position that contact has just given.
  m_pState->GetRotation(rotation);
  CaptureOffsets(frame, m_pState->GetPosition(), rotation);
  return 1;
}

// Constraint.

bool CZContourCns::IsEngaged() {
  // With the height kept there is no distance to judge by, so the constraint counts as engaged
  // even before it is bound.
  if (m_bKeepHeight) return true;
  if (!IsBound()) return false;
  SZContourFrame frame;
  frame.Init();
  frame.UpdateContour(*this);
  // The frame's own box stays empty: the question is asked of the object's position.
  CZVector3 contact;
  ComputeContactPosition(frame, contact);
  // Separate radii for engaging and releasing. With a first radius of 5 and a second of 8, an
  // object 6 from its contact stays engaged if already enabled but does not become so otherwise.
  // The test is strict, so a distance equal to the radius does not engage.
  const float r = IsEnabled() ? GetSecondRadius() : GetFirstRadius();
  return r * r > m_pState->GetPosition().DistanceSquaredTo(contact);
}

int CZContourCns::GetAllowedTranslation(CZTypedValue& value) {
  ZEmptyTypedValue(value);
  if (m_pTargetCurve) return kZLimitNone;
  return m_bSliding ? kZLimitAlongSegment : kZLimitFixed;
}

// The constraint is kept, not removed, and set to slide, so stored offsets no longer hold the
// object in place. Turning sliding off later captures new ones.
void CZContourCns::SuspendForManipulation(bool& bRemove) {
  bRemove = false;
  SetSliding(true);
}

IZConstraint* CZContourCns::CloneTo(CZKinematicStateBase* pTarget) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZFullKS* pState = ZKindCast<CZFullKS>(pTarget);
  if (!pMgr || !pState) return nullptr;
  CZContourCns* pClone = ZKindCast<CZContourCns>(pMgr->CreateProcessor(kZClassContourCns));
  if (!pClone) return nullptr;
  // The mixer belongs to the new state, while the target is shared with this constraint.
  CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(pMgr->GetPoseMixer(pState, 2000, true));
  pClone->Init(pState, m_pTarget, pMixer);
  pClone->SetUseFootprint(m_bUseFootprint);
  pClone->SetKeepInside(m_bKeepInside);
  pClone->SetKeepHeight(m_bKeepHeight);
  pClone->SetFace(m_nFace);
  // Copied as they stand: the clone takes this one's offsets, not new ones.
  pClone->m_bSliding = m_bSliding;
  // The flag above is set directly because SetSliding(false) would capture offsets from the
  // clone's own pose and call for an input update. The stored values matter only when not sliding.
  if (!m_bSliding) {
    pClone->m_OffsetPosition = m_OffsetPosition;
    pClone->m_OffsetRotation = m_OffsetRotation;
    pClone->m_FaceSize = m_FaceSize;
  }
  pMgr->AddProcessorToCurrentWorld(pClone, true);
  return pClone;
}

// Stream form.

int CZContourCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraintOf<IZContourConstraint>::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFlags4(m_bKeepInside, m_bUseFootprint, m_bKeepHeight, m_bSliding);
  if (nResult >= 0) nResult = stream.WriteIndex(kStoredFaceCount, static_cast<uint32_t>(m_nFace));
  // Offsets are written only when they are in use, so the sliding flag must come earlier in the
  // stream for ReadData to know whether they follow.
  if (nResult >= 0 && !m_bSliding) {
    nResult = m_OffsetPosition.Write(stream);
    if (nResult >= 0) nResult = m_OffsetRotation.Write(stream);
    if (nResult >= 0) nResult = stream.WriteFloat(m_FaceSize[0]);
    if (nResult >= 0) nResult = stream.WriteFloat(m_FaceSize[1]);
  }
  return nResult;
}

int CZContourCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraintOf<IZContourConstraint>::ReadData(stream);
  if (nResult >= 0) {
    // The flags grew with the format: one ignored integer up to 3.0.24, two flags up to 3.0.37,
    // three up to 3.0.47, then four. A 3.0.40 stream thus has three flags and a face but no
    // offsets. Switches a stream lacks keep their present values.
    if (!stream.IsVersionNewerThan(3, 0, 24)) {
      int32_t nIgnored = 0;
      nResult = stream.ReadInt(nIgnored);
    } else if (!stream.IsVersionNewerThan(3, 0, 37)) {
      nResult = stream.ReadFlags2(m_bKeepInside, m_bUseFootprint);
    } else if (!stream.IsVersionNewerThan(3, 0, 47)) {
      nResult = stream.ReadFlags3(m_bKeepInside, m_bUseFootprint, m_bKeepHeight);
    } else {
      nResult = stream.ReadFlags4(m_bKeepInside, m_bUseFootprint, m_bKeepHeight, m_bSliding);
    }
  }
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 37)) {
    // An index for eight names six faces: the setter's clamp holds for stored values too.
    int32_t nFace = 0;
    nResult = stream.ReadIndex(kStoredFaceCount, nFace);
    if (nResult >= 0) SetFace(nFace);
  }
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 47) && !m_bSliding) {
    CZVector3 offset;
    CZOri rotation;
    CZVector2 size;
    nResult = ZReadFiniteVector(stream, offset);
    if (nResult >= 0) nResult = ZReadFiniteOri(stream, rotation);
    if (nResult >= 0) nResult = ZReadFiniteFloat(stream, size[0]);
    if (nResult >= 0) nResult = ZReadFiniteFloat(stream, size[1]);
    // Offset, rotation and size are taken over together or not at all, so a stream that breaks off
    // midway cannot mix old and new offsets.
    if (nResult >= 0) {
      m_OffsetPosition = offset;
      m_OffsetRotation = rotation;
      m_FaceSize = size;
    }
  }
  // The flags were read straight into the members, past SetKeepInside, so the solver's copy is
  // brought level here, even after a failed read.
  m_Contact.SetKeepInside(m_bKeepInside);
  return nResult < 0 ? nResult : kZOk;
}

int CZContourCns::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // State, target, mixer: ReadReferences expects this order.
  int nResult = pMgr->WriteEntityReference(stream, m_pState);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pTarget);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pMixer);
  return nResult;
}

int CZContourCns::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pState = nullptr;
  CZEntity* pTarget = nullptr;
  CZEntity* pMixer = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pState);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassObject, &pTarget);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassPoseMixer, &pMixer);
  if (nResult < 0) return nResult;
  CZFullKS* pFullKS = ZKindCast<CZFullKS>(pState);
  CZObject* pObject = ZKindCast<CZObject>(pTarget);
  CZPoseMixer* pPoseMixer = ZKindCast<CZPoseMixer>(pMixer);
  // All three must be present and of the right kind. The check comes before Unlink, so a failed
  // read leaves the existing binding and its registrations intact.
  if (!pFullKS || !pObject || !pPoseMixer) return kZReadError;
  Unlink();
  m_pState = pFullKS;
  m_pTarget = pObject;
  m_pMixer = pPoseMixer;
  Derive();
  Link();
  return kZOk;
}
