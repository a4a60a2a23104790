/*
 * Moves a constrained state so that its object stays inside or outside the oriented box of a
 * reference object, and hands the new position to the pose mixer. Bind finds the objects and
 * geometries behind the two states and joins the geometries as a reader; it runs after Init and
 * after the references are read. EvaluateBox then works with the object's box, its bounding sphere
 * or its bare position, using FitSphere for the last two. m_InversePose carries the inverse of the
 * previous pose from one evaluation to the next, for composite objects.
 */
#include "CZBoundingBoxCns.h"

#include <algorithm>
#include <cmath>

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZPoseMixer.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZVertex.h"
#include "ZDrawRoutines.h"
#include "ZKinematicRelations.h"

namespace {

// Looks at the first owner only: if that is not an object the result is null, even when later
// owners are.
CZObject* FirstObjectOwner(CZFullKS* pState) {
  CZEntity* pOwner = pState && pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

CZGeometry* ShapeGeometry(CZObject* pObject) {
  return pObject && pObject->IsShape() ? static_cast<CZShape*>(pObject)->GetGeometry() : nullptr;
}

bool UsableBox(const CZBox3D* pBox) {
  return pBox && !pBox->IsEmpty();
}

}  // namespace

void ZDrawBoundingArrow(IZGraphPort3D* pPort, const CZVector3& start, const CZVector3& end, float fLength) {
  ZDrawSegment(pPort, start, end);
  const CZVector3 d = end - start;
  // A zero-length line gives no direction to turn the pyramid to, so only the segment is drawn.
  if (d.IsZero()) return;
  CZOri turn;
  turn.SetFromTo(CZVector3(0.0f, 1.0f, 0.0f), d);
  CZMatrix4 frame;
  frame.SetTRS((start + end) * 0.5f, turn, CZVector3(0.5f, 1.0f, 0.5f));
  pPort->PushMatrix();
  pPort->MultMatrix(frame);
  ZDrawWirePyramid(pPort, 0.3f * fLength);
  pPort->PopMatrix();
}

// Binding.

void CZBoundingBoxCns::UnlinkGeometries() {
  // Without the own volume the own geometry is not joined, and may have gone.
  if (UsesOwnGeometry()) m_pOwnGeometry->RemoveReaderProcessor(this);
  if (m_pReferenceGeometry) m_pReferenceGeometry->RemoveReaderProcessor(this);
}

// Unlinking first keeps a repeated call from joining the same geometry twice. The inverse pose
// starts from the current pose, so a composite object that has not moved since shows no change at
// its first evaluation.
void CZBoundingBoxCns::Bind() {
  UnlinkGeometries();
  m_pObject = FirstObjectOwner(m_pConstrained);
  m_pOwnGeometry = ShapeGeometry(m_pObject);
  m_pReferenceObject = FirstObjectOwner(m_pTarget);
  m_pReferenceGeometry = ShapeGeometry(m_pReferenceObject);
  if (m_pConstrained)
    m_pConstrained->GetInverseMatrix(m_InversePose);
  else
    m_InversePose.SetIdentity();
  if (m_pReferenceGeometry) m_pReferenceGeometry->AddReaderProcessor(this);
  if (UsesOwnGeometry()) m_pOwnGeometry->AddReaderProcessor(this);
}

void CZBoundingBoxCns::Init(CZFullKS* pConstrained, CZFullKS* pReference, CZPoseMixer* pOutput) {
  // Cleared because Bind unlinks again and would otherwise remove this reader a second time. The
  // flags are set before Bind, which tests m_bUseOwnVolume.
  UnlinkGeometries();
  m_pOwnGeometry = nullptr;
  m_pReferenceGeometry = nullptr;
  CZTwoStateCns::Init(pConstrained, pReference, pOutput);
  m_bInside = false;
  m_bUseOwnVolume = true;
  Bind();
}

void CZBoundingBoxCns::Reset() {
  // Comes before the pointers are cleared and the base is reset, as unlinking reads both the
  // pointers and m_bUseOwnVolume.
  UnlinkGeometries();
  m_pObject = nullptr;
  m_pOwnGeometry = nullptr;
  m_pReferenceObject = nullptr;
  m_pReferenceGeometry = nullptr;
  CZBoundingVolumeCns::Reset();
}

int CZBoundingBoxCns::ReadReferences(CZIStream& stream) {
  int nResult = CZBoundingVolumeCns::ReadReferences(stream);
  if (nResult >= 0) Bind();
  return nResult;
}

void CZBoundingBoxCns::SetUseOwnVolume(bool bOn) {
  if (bOn == m_bUseOwnVolume) return;
  if (!bOn && m_pOwnGeometry) m_pOwnGeometry->RemoveReaderProcessor(this);
  m_bUseOwnVolume = bOn;
  // Taken afresh: the geometry held while it was not joined may have been replaced or deleted.
  if (bOn) {
    m_pOwnGeometry = ShapeGeometry(m_pObject);
    if (m_pOwnGeometry) m_pOwnGeometry->AddReaderProcessor(this);
  }
  // Called after the flag and pointer are final, because the number and order of inputs depend on
  // them.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

// Parameters.

// Graph.

int CZBoundingBoxCns::GetNbInputs() {
  // Three fixed inputs plus up to two geometries. The geometries fill the slots from 3 without a
  // gap: with only the reference geometry there are 4 inputs and GetInput(3) returns it.
  return 3 + (UsesOwnGeometry() ? 1 : 0) + (m_pReferenceGeometry ? 1 : 0);
}

void CZBoundingBoxCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pConstrained;
      if (!UsesOwnGeometry()) nParamID = kZParamKSPosition;
      break;
    case 2:
      pEntity = m_pTarget;
      if (!m_pReferenceGeometry) nParamID = kZParamKSPosition;
      break;
    case 3:
      pEntity = UsesOwnGeometry() ? m_pOwnGeometry : m_pReferenceGeometry;
      nParamID = kZParamVertexAll;
      break;
    case 4:
      pEntity = m_pReferenceGeometry;
      nParamID = kZParamVertexAll;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZBoundingBoxCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  GetMixerOutput(i, kZPoseChannelPosition, ppEntity, pParamID);
}

// Evaluation.

int CZBoundingBoxCns::NothingToDo() {
  // No position is written, so the inverse is taken from the pose as it stands and the next
  // evaluation measures from there. The caller has already checked m_pConstrained.
  m_pConstrained->GetInverseMatrix(m_InversePose);
  return kZNothingToDo;
}

bool CZBoundingBoxCns::FitSphere(const CZBox3D& q, const CZVector3& c, float r, CZVector3& out) const {
  if (m_bInside) {
    CZVector3 k, size;
    q.GetCenter(k);
    q.GetSize(size);
    m_pTarget->LocalToGlobalPointInPlace(k);
    const CZVector3& scale = m_pTarget->GetScale();
    const CZOri& rotation = m_pTarget->GetRotationRef();
    CZVector3 d = c - k;
    rotation.InverseRotateInPlace(d);
    bool bClamped = false;
    for (int a = 0; a < 3; ++a) {
      // The sphere's centre may go as far as the half extent less the radius: size 4 and radius
      // 0.5 allow 1.5 either way, so an offset of 2 becomes 1.5. A sphere too large for the box
      // gets 0 and is centred on that axis. The absolute value covers negative scales.
      const float m = std::max(0.0f, std::fabs(size[a] * scale[a]) * 0.5f - r);
      if (d[a] > m) {
        d[a] = m;
        bClamped = true;
      } else if (d[a] < -m) {
        d[a] = -m;
        bClamped = true;
      }
    }
    if (!bClamped) return false;
    // The clamping was done along the box's own axes, so the offset is turned back before it is
    // added to the global centre.
    rotation.RotateInPlace(d);
    out = k + d;
    return true;
  }
  CZVector3 contact, push;
  if (!ZBoxPointPush(q, m_pTarget, c, r, contact, push) || push.IsZero()) return false;
  out = c - push;
  return true;
}

int CZBoundingBoxCns::EvaluateBox() {
  if (!m_pConstrained || !m_pTarget || !m_pMixer) return kZNothingToDo;
  const CZBox3D* pQ = m_pReferenceObject ? m_pReferenceObject->GetBBox() : nullptr;
  const CZVector3& p = m_pConstrained->GetPosition();
  CZVector3 target;
  const bool bComposite = m_pObject && m_pObject->IsComposite();
  if (!UsableBox(pQ)) {
    // Without a usable reference box there is nothing to stay outside of, but staying inside
    // shrinks to sitting on the reference's position.
    if (!m_bInside) return NothingToDo();
    target = m_pTarget->GetPosition();
  } else {
    const CZBox3D q = *pQ;
    // At most one own volume is fetched: the box for outside, the sphere for inside. If it is
    // missing or empty, the last branch treats the object as a point of radius 0.
    const CZBox3D* pOwnBox = m_bUseOwnVolume && !m_bInside && m_pObject ? m_pObject->GetBBox() : nullptr;
    const float* pSphere = m_bUseOwnVolume && m_bInside && m_pObject ? m_pObject->GetBSphere() : nullptr;
    if (UsableBox(pOwnBox)) {
      CZBox3D own = *pOwnBox;
      if (bComposite) {
        CZMatrix4 toGlobal, m;
        m_pConstrained->GetLocalToGlobalMatrix(toGlobal);
        m.SetProduct(toGlobal, m_InversePose);
        ZBoxTransformBy(*pOwnBox, m, own);
      }
      CZVector3 s;
      if (!ZBoxOverlapSeparation(own, m_pConstrained, q, m_pTarget, s)) return NothingToDo();
      target = p - s;
    } else if (pSphere && pSphere[3] > 0.0f) {
      CZVector3 c(pSphere[0], pSphere[1], pSphere[2]);
      if (bComposite) {
        CZMatrix4 toGlobal, m;
        m_pConstrained->GetLocalToGlobalMatrix(toGlobal);
        m.SetProduct(m_InversePose, toGlobal);
        c.TransformPointInPlace(m);
      }
      CZVector3 fitted;
      if (!FitSphere(q, c, pSphere[3], fitted)) return NothingToDo();
      // The sphere's centre need not be the object's position, so the object takes the centre's
      // shift and not the fitted centre itself.
      target = p + (fitted - c);
    } else if (!FitSphere(q, p, 0.0f, target)) {
      return NothingToDo();
    }
  }
  CZOri rotation;
  m_pConstrained->GetRotation(rotation);
  m_InversePose.SetInverseTRS(target, rotation, m_pConstrained->GetScale());
  m_pMixer->AddPosition(target, GetMixWeight());
  return kZOk;
}

// Gizmo.

void CZBoundingBoxCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_pConstrained || !m_pTarget) return;
  pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
  const float* pSphere = m_pObject ? m_pObject->GetBSphere() : nullptr;
  const bool bOwnSphere = pSphere && m_bUseOwnVolume && pSphere[3] > 0.0f;
  if (bOwnSphere) {
    pPort->PushMatrix();
    CZMatrix4 at;
    at.SetTRS(CZVector3(pSphere[0], pSphere[1], pSphere[2]), CZOri(), CZVector3(1.0f, 1.0f, 1.0f));
    pPort->MultMatrix(at);
    ZDrawWireSphere(pPort, pSphere[3]);
    pPort->PopMatrix();
  }
  const CZBox3D* pQ = m_pReferenceObject ? m_pReferenceObject->GetBBox() : nullptr;
  if (!UsableBox(pQ)) return;
  CZVector3 centre, size;
  pQ->GetCenter(centre);
  pQ->GetSize(size);
  m_pTarget->LocalToGlobalPointInPlace(centre);
  CZMatrix4 frame, scaled;
  m_pTarget->GetLocalToGlobalMatrix(frame);
  // The translation row is replaced by the box's global centre, as the cube is drawn around its
  // own origin while the box may lie off the object's.
  frame.SetRow(3, centre);
  scaled.SetTRS(CZVector3(), CZOri(), size);
  scaled.Multiply(frame);
  pPort->PushMatrix();
  pPort->MultMatrix(scaled);
  ZDrawWireCube(pPort, 1.0f);
  pPort->PopMatrix();
  if (m_bInside) return;
  const CZVector3 start =
      bOwnSphere ? CZVector3(pSphere[0], pSphere[1], pSphere[2]) : m_pConstrained->GetPosition();
  const float fLength = pSphere ? 2.0f * pSphere[3] : 0.3f * (centre - start).Length();
  ZDrawBoundingArrow(pPort, start, centre, fLength);
}

// Constraint.

// Stream form.
