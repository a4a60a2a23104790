#include "CZOrbitCamera.h"

#include <cstdlib>

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZMouseState.h"
#include "IZGraphPort3D.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "IZWindowProjector.h"
#include "ZResult.h"

namespace {

constexpr int32_t kDeadZonePixels = 4;
constexpr float kMinRadius = 1e-4f;

}  // namespace

CZOrbitCamera::CZOrbitCamera()
    : m_pCamera(nullptr),
      m_pMixer(nullptr),
      m_pPort(nullptr),
      m_bStarted(false),
      m_nMode(1),
      m_bAboutCamera(false),
      m_nPressX(0),
      m_nPressY(0) {}

CZOrbitCamera::~CZOrbitCamera() {
  Forget();
}

void CZOrbitCamera::Forget() {
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pCamera = nullptr;
  m_pMixer = nullptr;
  m_pPort = nullptr;
  m_bStarted = false;
}

void CZOrbitCamera::Reset() {
  Forget();
  IZCameraController::Reset();
}

void CZOrbitCamera::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  *ppEntity = m_pMixer;
  *pParamID = m_bAboutCamera ? kZPoseChannelOrientation : kZPoseChannelPosOri;
}

int CZOrbitCamera::GetPriority() {
  return IsOverriding() || GetBlendFlag() ? 5000 : 1000;
}

void CZOrbitCamera::Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float /*fGain*/) {
  SetOverriding(bProcessorGraphFlag);
  SetBlendFlag(bMixableGraphFlag);
}

void CZOrbitCamera::Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* pPort) {
  Forget();
  m_pCamera = pCamera;
  m_pMixer = pMixer;
  m_pPort = pPort;
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

bool CZOrbitCamera::UnprojectPointer(CZVector3& out) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  out.SetZero();
  if (!pCursor) return false;
  return ZUnprojectWindowPoint(static_cast<float>(pCursor->GetX()), static_cast<float>(pCursor->GetY()),
                               ZViewportOfPort(m_pPort), m_StartInverseViewProjection, out) != 0;
}

void CZOrbitCamera::Start() {
  if (!m_pCamera) return;
  m_StartInverseViewProjection = m_pCamera->GetInverseViewProjectionInViewport(ZViewportOfPort(m_pPort));
  CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
  m_StartRotation.SetIdentity();
  m_vStartPosition.SetZero();
  if (pState) {
    pState->GetRotation(m_StartRotation);
    m_vStartPosition = pState->GetPosition();
  }
  CZVector3 pivot;
  float fRadius = 0.0f;
  if (m_bAboutCamera) {
    // The centre of the near plane, and the smaller side of it.
    CZVector3 z;
    m_StartRotation.GetZAxis(z);
    pivot = m_vStartPosition - z * m_pCamera->GetNearClip();
    const float fSize = m_pCamera->GetViewSize();
    const float fOther = fSize * m_pCamera->GetEffectiveAspect();
    fRadius = 0.3f * (fOther < fSize ? fOther : fSize);
  } else {
    m_pCamera->GetTargetPoint(pivot);
    fRadius = 0.3f * m_pCamera->GetFocusDistance();
  }
  m_Frame.Begin(m_StartRotation, pivot, 0.0f, 1.0f);
  m_Frame.SetView(!m_pCamera->IsOrthographic(), m_vStartPosition, m_StartRotation);
  m_Frame.SetMode(m_nMode, nullptr);
  // Written so that a radius that is not a number takes the floor too.
  m_Frame.m_fRadius = fRadius > kMinRadius ? fRadius : kMinRadius;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  m_nPressX = pCursor ? pCursor->GetX() : 0;
  m_nPressY = pCursor ? pCursor->GetY() : 0;
  CZVector3 point;
  UnprojectPointer(point);
  m_Frame.StartDrag(point);
  m_bStarted = true;
}

void CZOrbitCamera::Stop() {
  m_Frame.ClearViewAxis();
  m_bStarted = false;
}

int CZOrbitCamera::Evaluate() {
  if (!m_pCamera || !m_pMixer) return kZNothingToDo;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  if (!pCursor) return kZNothingToDo;
  // The port of the press may be gone with its viewer: the gesture has no view left.
  if (pMgr->GetPrimaryGraphPort() != m_pPort) return kZNothingToDo;
  // Small motions before the axis is chosen would choose it by jitter.
  if (m_Frame.IsAxisChoicePending() && std::abs(pCursor->GetX() - m_nPressX) <= kDeadZonePixels &&
      std::abs(pCursor->GetY() - m_nPressY) <= kDeadZonePixels)
    return kZNothingToDo;
  CZVector3 point;
  UnprojectPointer(point);
  m_Frame.Drag(point);
  // The camera turns against the drag, at half the angle, so the scene
  // follows the pointer. The frame's own angle is halved rather than one
  // read back from the rotation, which would fold turns beyond a half turn.
  CZOri delta;
  if (m_Frame.m_fAngle != 0.0f && !m_Frame.m_vAxis.IsZero())
    delta.SetAxisAngle(m_Frame.m_vAxis, -0.5f * m_Frame.m_fAngle);
  CZOri orientation = m_StartRotation;
  orientation.Append(delta);
  m_pMixer->AddOrientation(orientation, GetMixWeight());
  if (!m_bAboutCamera) {
    const CZVector3& pivot = m_Frame.m_vPivot;
    CZVector3 offset;
    delta.Rotate(m_vStartPosition - pivot, offset);
    m_pMixer->AddPosition(pivot + offset, GetMixWeight());
  }
  return kZOk;
}
