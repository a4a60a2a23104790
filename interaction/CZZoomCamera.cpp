/*
 * Converts vertical pointer travel since the press into a new view size, or into a new focus
 * distance with a matching camera shift. Setup attaches the camera and mixer, Start stores the
 * values at the press, and Evaluate works from those stored values each time, so a gesture does
 * not accumulate error. The perspective position goes through the mixer with a weight, while clip,
 * focus and view size are set on the camera directly.
 */
#include "CZZoomCamera.h"

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZMouseState.h"
#include "CZOri.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

namespace {

constexpr float kMinViewSize = 0.5f;

}  // namespace

CZZoomCamera::CZZoomCamera()
    : m_pCamera(nullptr),
      m_pMixer(nullptr),
      m_bStarted(false),
      m_fGain(1.0f),
      m_fStartViewSize(0.0f),
      m_fStartFocus(0.0f),
      m_fStartFar(0.0f),
      m_nPressX(0),
      m_nPressY(0) {}

CZZoomCamera::~CZZoomCamera() {
  Forget();
}

// Shared by the destructor, Reset and Setup: both registrations must go before the pointers are
// cleared, or the camera and mixer would keep a writer that no longer serves them.
void CZZoomCamera::Forget() {
  if (m_pCamera) m_pCamera->RemoveWriterProcessor(this);
  if (m_pMixer) m_pMixer->RemoveWriterProcessor(this);
  m_pCamera = nullptr;
  m_pMixer = nullptr;
  m_bStarted = false;
}

void CZZoomCamera::Reset() {
  Forget();
  IZCameraController::Reset();
}

void CZZoomCamera::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i == 0) {
    *ppEntity = m_pCamera;
    *pParamID = kZParamAll;
  } else if (i == 1) {
    *ppEntity = m_pMixer;
    *pParamID = kZPoseChannelPosition;
  }
}

void CZZoomCamera::Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float fGain) {
  SetOverriding(bProcessorGraphFlag);
  SetBlendFlag(bMixableGraphFlag);
  m_fGain = fGain;
}

void CZZoomCamera::Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* /*pPort*/) {
  Forget();
  m_pCamera = pCamera;
  m_pMixer = pMixer;
  if (m_pCamera) m_pCamera->AddWriterProcessor(this);
  if (m_pMixer) m_pMixer->AddWriterProcessor(this);
}

void CZZoomCamera::Start() {
  if (!m_pCamera) return;
  // Only the values of the current projection are stored, so it must not change between Start and
  // Evaluate.
  if (m_pCamera->IsOrthographic()) {
    m_fStartViewSize = m_pCamera->GetViewSize();
  } else {
    CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
    m_vStartPosition = pState ? pState->GetPosition() : CZVector3();
    m_fStartFocus = m_pCamera->GetFocusDistance();
    m_fStartFar = m_pCamera->GetFarClip();
  }
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  m_nPressX = static_cast<int16_t>(pCursor ? pCursor->GetX() : 0);
  m_nPressY = static_cast<int16_t>(pCursor ? pCursor->GetY() : 0);
  m_bStarted = true;
}

int CZZoomCamera::Evaluate() {
  if (!m_pCamera || !m_pMixer) return kZNothingToDo;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  if (!pCursor) return kZNothingToDo;
  int32_t nWidth = 0, nHeight = 0;
  pMgr->GetPrimaryViewerSize(&nWidth, &nHeight);
  // The drag is measured in viewer heights: without a height there is no measure.
  if (nHeight <= 0) return kZNothingToDo;
  // With a height of 600, a press at Y 400 and the pointer now at 100, gain 1 gives f = 0.5; a
  // start focus of 10 then becomes 15, a step of 5.
  const float f = static_cast<float>(m_nPressY - pCursor->GetY()) / static_cast<float>(nHeight) * m_fGain;
  if (m_pCamera->IsOrthographic()) {
    const float fSize = (1.0f + f) * m_fStartViewSize;
    // Written so that a size that is not a number takes the floor too.
    m_pCamera->SetViewSize(fSize > kMinViewSize ? fSize : kMinViewSize);
    return kZOk;
  }
  const float fNear = m_pCamera->GetNearClip();
  const float fScaled = (1.0f + f) * m_fStartFocus;
  // The near clip is the floor: f = -1 would otherwise put the focus distance at 0.
  const float fDistance = fScaled > fNear ? fScaled : fNear;
  const float fStep = fDistance - m_fStartFocus;
  CZOri rotation;
  if (CZKinematicStateBase* pState = m_pCamera->GetKinematicState()) pState->GetRotation(rotation);
  CZVector3 z;
  rotation.GetZAxis(z);
  m_pCamera->SetFarClip(m_fStartFar + fStep);
  m_pCamera->SetFocusDistance(fDistance);
  m_pMixer->AddPosition(m_vStartPosition + z * fStep, GetMixWeight());
  return kZOk;
}
