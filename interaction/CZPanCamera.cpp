/*
 * Turns a pointer drag into camera positions and hands them to a pose mixer as one weighted
 * contribution. Setup binds camera, mixer and port; Start freezes the view of the press, meaning
 * the eye, view axis, inverse view-projection and pan plane; Evaluate measures the present pointer
 * against that frozen view. Since the view is frozen, the camera's own motion during the drag does
 * not feed back into the hit point.
 */
#include "CZPanCamera.h"

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZMouseState.h"
#include "CZOri.h"
#include "IZGraphPort3D.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "IZWindowProjector.h"
#include "ZResult.h"

CZPanCamera::CZPanCamera()
    : m_pCamera(nullptr), m_pMixer(nullptr), m_pPort(nullptr), m_bStarted(false), m_nMode(1) {}

CZPanCamera::~CZPanCamera() {
  Forget();
}

void CZPanCamera::Forget() {
  // The mixer lists this processor as a writer, so it has to be taken off while the mixer pointer
  // is still held.
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pCamera = nullptr;
  m_pMixer = nullptr;
  m_pPort = nullptr;
  m_bStarted = false;
}

void CZPanCamera::Reset() {
  Forget();
  IZCameraController::Reset();
}

void CZPanCamera::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  *ppEntity = m_pMixer;
  *pParamID = kZPoseChannelPosition;
}

// Either flag raises GetPriority from 1000 to 2000. The gain has no effect on the drag.
void CZPanCamera::Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float /*fGain*/) {
  SetOverriding(bProcessorGraphFlag);
  SetBlendFlag(bMixableGraphFlag);
}

void CZPanCamera::Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* pPort) {
  Forget();
  m_pCamera = pCamera;
  m_pMixer = pMixer;
  m_pPort = pPort;
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

void CZPanCamera::GetPointerHit(CZVector3& out) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  CZVector3 p;
  if (pCursor)
    ZUnprojectWindowPoint(static_cast<float>(pCursor->GetX()), static_cast<float>(pCursor->GetY()),
                          ZViewportOfPort(m_pPort), m_StartInverseViewProjection, p);
  const bool bOrthographic = m_pCamera && m_pCamera->IsOrthographic();
  // Orthographic viewing lines run parallel to the view axis; perspective ones pass from the eye
  // of the press through the unprojected point. If the line gives no intersection, that point
  // itself serves as the hit.
  const CZVector3 direction = bOrthographic ? m_vViewAxis : p - m_vStartPosition;
  if (!m_PanPlane.IntersectLine(p, direction, out)) out = p;
}

void CZPanCamera::Start() {
  if (!m_pCamera) return;
  CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
  CZOri rotation;
  m_vStartPosition.SetZero();
  if (pState) {
    m_vStartPosition = pState->GetPosition();
    pState->GetRotation(rotation);
  }
  m_StartInverseViewProjection = m_pCamera->GetInverseViewProjectionInViewport(ZViewportOfPort(m_pPort));
  rotation.GetZAxis(m_vViewAxis);
  CZVector3 target;
  m_pCamera->GetTargetPoint(target);
  m_PanPlane.SetPointNormal(target, m_vViewAxis, true);
  // Has to follow the steps above: the hit is computed from the start position, view axis, matrix
  // and plane they set.
  GetPointerHit(m_vStartHit);
  m_bStarted = true;
}

int CZPanCamera::Evaluate() {
  if (!m_pCamera || !m_pMixer) return kZNothingToDo;
  // The port of the press may be gone with its viewer: the gesture has no view left.
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr || pMgr->GetPrimaryGraphPort() != m_pPort) return kZNothingToDo;
  CZVector3 hit;
  GetPointerHit(hit);
  const CZVector3 d = hit - m_vStartHit;
  // The axes of modes 3 to 5 come from the camera's present rotation, while the hits use the view
  // of the press.
  CZOri rotation;
  if (CZKinematicStateBase* pState = m_pCamera->GetKinematicState()) pState->GetRotation(rotation);
  CZVector3 axis;
  CZVector3 offset;
  switch (m_nMode) {
    case 1:
      offset = d;
      break;
    case 3:
      rotation.GetXAxis(axis);
      offset = axis * d.Dot(axis);
      break;
    case 4:
      rotation.GetYAxis(axis);
      offset = axis * d.Dot(axis);
      break;
    case 5:
      // Along the view axis by the world x and y of the drag summed.
      rotation.GetZAxis(axis);
      // A drag of (2, 1, 0) gives an offset of 3 along the axis, and the camera ends 3 units back
      // from its start, because the offset is subtracted below.
      offset = axis * (d[0] + d[1]);
      break;
    default:
      break;
  }
  m_pMixer->AddPosition(m_vStartPosition - offset, GetMixWeight());
  return kZOk;
}
