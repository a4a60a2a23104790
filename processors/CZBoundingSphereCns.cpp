/*
 * Keeps a constrained state's object inside or outside the bounding sphere of a reference object
 * by moving it along the line between the centres. Bind caches the first object behind each state,
 * after Init and after the references are read; it joins no geometry, so it can be repeated
 * freely. EvaluateSphere chooses the point to move and the distance limit, PlaceAgainstSphere
 * solves for the new place, and the result goes to the pose mixer as a position.
 */
#include "CZBoundingSphereCns.h"

#include <algorithm>
#include <cmath>

#include "CZBoundingBoxCns.h"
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

namespace {

CZObject* FirstObjectOwner(CZFullKS* pState) {
  CZEntity* pOwner = pState && pState->GetOwnerCount() > 0 ? pState->GetOwnerAt(0) : nullptr;
  return pOwner && pOwner->IsObject() ? static_cast<CZObject*>(pOwner) : nullptr;
}

CZGeometry* ShapeGeometry(CZObject* pObject) {
  return pObject && pObject->IsShape() ? static_cast<CZShape*>(pObject)->GetGeometry() : nullptr;
}

// The centre is used as it is, with no object matrix applied, so the sphere must already be in the
// space the port draws in.
void DrawSphereAt(IZGraphPort3D* pPort, const float* pSphere) {
  CZMatrix4 at;
  at.SetTRS(CZVector3(pSphere[0], pSphere[1], pSphere[2]), CZOri(), CZVector3(1.0f, 1.0f, 1.0f));
  pPort->PushMatrix();
  pPort->MultMatrix(at);
  ZDrawWireSphere(pPort, pSphere[3]);
  pPort->PopMatrix();
}

}  // namespace

void CZBoundingSphereCns::Bind() {
  m_pObject = FirstObjectOwner(m_pConstrained);
  m_pReferenceObject = FirstObjectOwner(m_pTarget);
}

void CZBoundingSphereCns::Init(CZFullKS* pConstrained, CZFullKS* pReference, CZPoseMixer* pOutput) {
  CZTwoStateCns::Init(pConstrained, pReference, pOutput);
  m_bInside = false;
  m_bUseOwnVolume = true;
  Bind();
}

void CZBoundingSphereCns::Reset() {
  m_pObject = nullptr;
  m_pReferenceObject = nullptr;
  CZBoundingVolumeCns::Reset();
}

int CZBoundingSphereCns::ReadReferences(CZIStream& stream) {
  int nResult = CZBoundingVolumeCns::ReadReferences(stream);
  if (nResult >= 0) Bind();
  return nResult;
}

void CZBoundingSphereCns::SetUseOwnVolume(bool bOn) {
  if (bOn == m_bUseOwnVolume) return;
  m_bUseOwnVolume = bOn;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The input list depends on the flag only when the constrained object is a shape, so for others
  // there is nothing to rebuild.
  if (pMgr && m_pObject && m_pObject->IsShape()) pMgr->UpdateProcessorInputs(this);
}

// Parameters.

// Graph: the box constraint's scheme, with shapes in place of geometries.

int CZBoundingSphereCns::GetNbInputs() {
  // These tests must match those in GetInput, or the count and the slots would disagree. They ask
  // for a shape, not a geometry, so a shape without one still takes a slot, filled with null.
  const bool bOwn = m_bUseOwnVolume && m_pObject && m_pObject->IsShape();
  const bool bReference = m_pReferenceObject && m_pReferenceObject->IsShape();
  return 3 + (bOwn ? 1 : 0) + (bReference ? 1 : 0);
}

void CZBoundingSphereCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  const bool bOwn = m_bUseOwnVolume && m_pObject && m_pObject->IsShape();
  const bool bReference = m_pReferenceObject && m_pReferenceObject->IsShape();
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pConstrained;
      if (!bOwn) nParamID = kZParamKSPosition;
      break;
    case 2:
      pEntity = m_pTarget;
      if (!bReference) nParamID = kZParamKSPosition;
      break;
    case 3:
      pEntity = ShapeGeometry(bOwn ? m_pObject : m_pReferenceObject);
      nParamID = kZParamVertexAll;
      break;
    case 4:
      pEntity = ShapeGeometry(m_pReferenceObject);
      nParamID = kZParamVertexAll;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZBoundingSphereCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  GetMixerOutput(i, kZPoseChannelPosition, ppEntity, pParamID);
}

// Evaluation.

bool CZBoundingSphereCns::PlaceAgainstSphere(const CZVector3& x, const CZVector3& z, float d,
                                             CZVector3& out) const {
  // Moves x along the line from z until it is d away, and returns false with out untouched if x
  // already satisfies the limit. Outside with d = 3 and e = 1.5, v is doubled.
  const CZVector3 v = x - z;
  const float e = v.Length();
  if (!m_bInside) {
    if (!(d > e)) return false;
    // Coinciding centres give no direction and would divide by zero, so +X is chosen.
    out = e == 0.0f ? z + CZVector3(d, 0.0f, 0.0f) : z + v * (d / e);
    return true;
  }
  // A limit of zero leaves only the centre itself, so this reports a placement even when x is
  // already there. Below, d < e ensures that e is not zero.
  if (d == 0.0f) {
    out = z;
    return true;
  }
  if (!(d < e)) return false;
  out = z + v * (d / e);
  return true;
}

int CZBoundingSphereCns::EvaluateSphere() {
  if (!m_pConstrained || !m_pTarget || !m_pMixer) return kZNothingToDo;
  const float* pS = m_pReferenceObject ? m_pReferenceObject->GetBSphere() : nullptr;
  const CZVector3& p = m_pConstrained->GetPosition();
  CZVector3 z, target;
  float d = 0.0f;
  if (pS && pS[3] > 0.0f) {
    z.Set(pS[0], pS[1], pS[2]);
    const float fR = pS[3];
    const float* pOwn = m_bUseOwnVolume && m_pObject ? m_pObject->GetBSphere() : nullptr;
    if (pOwn && pOwn[3] > 0.0f) {
      const CZVector3 c(pOwn[0], pOwn[1], pOwn[2]);
      // Outside, the centres must be at least the sum of the radii apart; inside, at most the
      // difference. Radii 5 and 2 give 7 and 3. An own sphere larger than the reference gets 0 and
      // is centred.
      const float fLimit = m_bInside ? std::max(0.0f, fR - pOwn[3]) : fR + pOwn[3];
      CZVector3 placed;
      if (!PlaceAgainstSphere(c, z, fLimit, placed)) return kZNothingToDo;
      // The limit was solved for the own sphere's centre, so the object's position takes the same
      // shift.
      m_pMixer->AddPosition(placed - c + p, GetMixWeight());
      return kZOk;
    }
    d = fR;
  } else {
    // Without a reference sphere, inside means exactly at the reference's position, as d is still
    // 0.
    if (!m_bInside) return kZNothingToDo;
    z = m_pTarget->GetPosition();
  }
  if (!PlaceAgainstSphere(p, z, d, target)) return kZNothingToDo;
  m_pMixer->AddPosition(target, GetMixWeight());
  return kZOk;
}

// Gizmo.

void CZBoundingSphereCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_pConstrained || !m_pTarget) return;
  pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
  const float* pOwn = m_pObject ? m_pObject->GetBSphere() : nullptr;
  const bool bOwnSphere = pOwn && m_bUseOwnVolume && pOwn[3] > 0.0f;
  if (bOwnSphere) DrawSphereAt(pPort, pOwn);
  const float* pS = m_pReferenceObject ? m_pReferenceObject->GetBSphere() : nullptr;
  if (!pS || !(pS[3] > 0.0f)) return;
  DrawSphereAt(pPort, pS);
  if (m_bInside) return;
  const CZVector3 z(pS[0], pS[1], pS[2]);
  const CZVector3 start = bOwnSphere ? CZVector3(pOwn[0], pOwn[1], pOwn[2]) : m_pConstrained->GetPosition();
  // Sized by the own sphere's diameter even when the own volume is off; without a sphere, by 0.3
  // of the distance to the reference centre.
  const float fLength = pOwn && pOwn[3] > 0.0f ? 2.0f * pOwn[3] : 0.3f * (z - start).Length();
  ZDrawBoundingArrow(pPort, start, z, fLength);
}

// Constraint.

// Stream form.
