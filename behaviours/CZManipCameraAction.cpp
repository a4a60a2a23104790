/*
 * Runs one camera controller at a time on the primary camera. Start creates it through the
 * universe manager, sets it up on a pose mixer of the camera's state and hands it to the current
 * world; EndManipulation is the single way back, shared by Stop, Reset, the destructor and the
 * removal notice. A non-null m_pController means running, and the camera and mixer pointers are
 * then set as well. Modes, switches and weight are passed on during Start, so a change made while
 * running waits for the next one.
 */
#include "CZManipCameraAction.h"

#include <cmath>
#include <initializer_list>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZCameraController.h"
#include "IZPoseMixer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

namespace {

// World indices from here on name no world (the universe level, none).
constexpr int32_t kFirstWorldlessIndex = 4093;

// Bits of the fourth byte that WriteData stores; changing a value changes how existing streams are
// read.
enum : uint8_t { kFlagOrbitPivot = 1, kFlagFirstLevel = 2, kFlagSecondLevel = 4 };

}  // namespace

int ZFindIntIndex(int32_t nValue, const int32_t* pTable, int nCount) {
  // A null table or a count of zero ends the loop at once and gives -1.
  for (int i = 0; pTable && i < nCount; ++i)
    if (pTable[i] == nValue) return i;
  return -1;
}

CZManipCameraAction::CZManipCameraAction()
    : m_nKind(0),
      m_nPanMode(1),
      m_nOrbitMode(12),
      m_bOrbitPivot(false),
      m_bFirstLevel(false),
      m_bSecondLevel(false),
      m_fWeight(1.0f),
      m_pController(nullptr),
      m_pCamera(nullptr),
      m_pMixer(nullptr) {}

CZManipCameraAction::~CZManipCameraAction() {
  // The framework holds the controller, so it would outlive the action if it were not ended here.
  EndManipulation(true);
}

void CZManipCameraAction::Reset() {
  // Comes before the base class reset, while the camera and mixer registrations can still be
  // undone.
  EndManipulation(true);
  m_nKind = 0;
  m_nPanMode = 1;
  m_nOrbitMode = 12;
  m_bOrbitPivot = false;
  m_bFirstLevel = false;
  m_bSecondLevel = false;
  m_fWeight = 1.0f;
  CZAction::Reset();
}

// Null without a camera, and also when its kinematic state is not a CZFullKS.
CZFullKS* CZManipCameraAction::GetCameraState() const {
  return m_pCamera ? ZKindCast<CZFullKS>(m_pCamera->GetKinematicState()) : nullptr;
}

void CZManipCameraAction::Start(float /*fLateness*/) {
  // A press while a manipulation runs ends that one first.
  if (m_pController) Stop();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  int32_t nClass = 0;
  // The kinds are 1, 2 and 4; any other value, including the initial 0, starts nothing.
  switch (m_nKind) {
    case kZManipCameraPan:
      nClass = kZClassPanCamera;
      break;
    case kZManipCameraZoom:
      nClass = kZClassZoomCamera;
      break;
    case kZManipCameraOrbit:
      nClass = kZClassOrbitCamera;
      break;
    default:
      return;
  }
  // The camera and its state are checked before the processor exists, so these returns have
  // nothing to undo. After creation, every early return deletes it.
  CZCamera* pCamera = pMgr->GetPrimaryCamera();
  if (!pCamera || pCamera->GetWorldIndex() >= kFirstWorldlessIndex) return;
  CZFullKS* pState = ZKindCast<CZFullKS>(pCamera->GetKinematicState());
  if (!pState) return;
  IZGraphPort3D* pPort = pMgr->GetPrimaryGraphPort();
  CZProcessor* pProcessor = pMgr->CreateProcessor(nClass);
  if (!pProcessor) return;
  // The cast below is valid only for the requested class, so a processor of another class is given
  // back.
  if (!pProcessor->IsKindOf(nClass)) {
    pMgr->DeleteProcessor(pProcessor);
    return;
  }
  IZCameraController* pController = static_cast<IZCameraController*>(pProcessor);
  pController->Init(m_bFirstLevel, m_bSecondLevel, 1.0f);
  // The mixer is requested with the controller's priority, which is why the controller has to be
  // made first.
  IZPoseMixer* pMixer = pMgr->GetPoseMixer(pState, pController->GetPriority(), true);
  if (!pMixer) {
    pMgr->DeleteProcessor(pController);
    return;
  }
  pController->Setup(pCamera, pMixer, pPort);
  // Zoom takes no mode; only orbit takes the pivot flag.
  if (m_nKind == kZManipCameraPan) {
    pController->SetMode(m_nPanMode);
  } else if (m_nKind == kZManipCameraOrbit) {
    pController->SetMode(m_nOrbitMode);
    pController->SetAboutCamera(m_bOrbitPivot);
  }
  pController->SetParamFloat(kZParamMixWeight, 0, m_fWeight);
  // Set only once nothing can fail any more, so EndManipulation may use the camera and mixer
  // without null checks.
  m_pController = pController;
  m_pCamera = pCamera;
  m_pMixer = pMixer;
  // Told when the camera or the mixer goes, so that the controller goes first.
  RegisterAsWriter(m_pCamera);
  RegisterAsWriter(m_pMixer);
  // The pointers and registrations are in place before the controller runs, so a removal during
  // its start already finds a manipulation to end.
  pMgr->AddProcessorToCurrentWorld(pController, true);
  pController->Start();
}

void CZManipCameraAction::Stop() {
  EndManipulation(true);
}

// Does nothing when idle, so callers need not check first. Pass false when the mixer itself is
// being removed.
void CZManipCameraAction::EndManipulation(bool bDropMixers) {
  if (!m_pController) return;
  IZCameraController* pController = m_pController;
  CZFullKS* pState = GetCameraState();
  // Cleared before anything else is called, so if the calls below lead back here, the nested call
  // returns at the first test.
  m_pController = nullptr;
  UnregisterAsWriter(m_pCamera);
  UnregisterAsWriter(m_pMixer);
  m_pMixer = nullptr;
  pController->Stop();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr) {
    // The controller was set up on the mixer, so it is deleted before unused mixers are cleared
    // away.
    pMgr->DeleteProcessor(pController);
    if (bDropMixers && pState) pMgr->RemoveUnusedPoseMixers(pState);
  }
  m_pCamera = nullptr;
}

bool CZManipCameraAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  // Both pointers are null while idle; the test of pEntity keeps a null argument from matching
  // them.
  if (pEntity && (pEntity == m_pCamera || pEntity == m_pMixer)) return false;
  return CZAction::ReferencesParam(pEntity, nParamID);
}

void CZManipCameraAction::OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) {
  // Only the removal of a whole entity counts, not that of a single parameter.
  if (!m_pController || nParamID != kZParamAll || !pEntity) return;
  // A mixer on its way out is not deleted a second time.
  if (pEntity == m_pMixer)
    EndManipulation(false);
  else if (pEntity == m_pCamera)
    EndManipulation(true);
}

uint32_t CZManipCameraAction::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamManipCamOrbitMode:
    case kZParamManipCamPanMode:
      return kZValueLong;
    case kZParamManipCamFirstLevel:
    case kZParamManipCamSecondLevel:
      return kZValueBool;
    case kZParamManipCamWeight:
      return kZValueFloat;
    default:
      return CZAction::GetParamType(nParamID);
  }
}

bool CZManipCameraAction::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamManipCamFirstLevel) return m_bFirstLevel;
  if (nParamID == kZParamManipCamSecondLevel) return m_bSecondLevel;
  return CZAction::GetParamBool(nParamID);
}

// Turning one switch off leaves the other alone, so both may be off.
void CZManipCameraAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamManipCamFirstLevel) {
    m_bFirstLevel = bValue;
    if (bValue) m_bSecondLevel = false;
  } else if (nParamID == kZParamManipCamSecondLevel) {
    m_bSecondLevel = bValue;
    if (bValue) m_bFirstLevel = false;
  } else {
    CZAction::SetParamBool(nParamID, bValue);
  }
}

int32_t CZManipCameraAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamManipCamOrbitMode) return m_nOrbitMode;
  if (nParamID == kZParamManipCamPanMode) return m_nPanMode;
  return CZAction::GetParamLong(nParamID, nSpace);
}

void CZManipCameraAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  // Stored unchanged: a mode the controllers do not know moves nothing.
  if (nParamID == kZParamManipCamOrbitMode)
    m_nOrbitMode = nValue;
  else if (nParamID == kZParamManipCamPanMode)
    m_nPanMode = nValue;
  else
    CZAction::SetParamLong(nParamID, nSpace, nValue);
}

float CZManipCameraAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamManipCamWeight) return m_fWeight;
  return CZAction::GetParamFloat(nParamID, nSpace);
}

void CZManipCameraAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamManipCamWeight) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // Stored unchanged, except a value that is not a number.
  if (!std::isnan(fValue)) m_fWeight = fValue;
}

int CZManipCameraAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult < 0) return nResult;
  const uint8_t nFlags =
      static_cast<uint8_t>((m_bOrbitPivot ? kFlagOrbitPivot : 0) | (m_bFirstLevel ? kFlagFirstLevel : 0) |
                           (m_bSecondLevel ? kFlagSecondLevel : 0));
  // The order is kind, pan mode, orbit mode, flags, and ReadData relies on it. A fresh action
  // writes 0, 1, 12, 0 and then the weight 1.0. With one byte each, only values from 0 to 255
  // survive a round trip.
  for (uint8_t nByte : {static_cast<uint8_t>(m_nKind), static_cast<uint8_t>(m_nPanMode),
                        static_cast<uint8_t>(m_nOrbitMode), nFlags}) {
    nResult = stream.WriteByte(nByte);
    if (nResult < 0) return nResult;
  }
  return stream.WriteFloat(m_fWeight);
}

int CZManipCameraAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  // Everything is read into locals first, so a failure part way leaves the members of this class
  // as they were.
  uint8_t bytes[4] = {0, 0, 0, 0};
  for (uint8_t& nByte : bytes) {
    nResult = stream.ReadByte(nByte);
    if (nResult < 0) return nResult;
  }
  float fWeight = 1.0f;
  nResult = stream.ReadFloat(fWeight);
  if (nResult < 0) return nResult;
  // An infinite weight or a NaN fails the read before any member is assigned.
  if (!std::isfinite(fWeight)) return kZReadError;
  m_nKind = bytes[0];
  m_nPanMode = bytes[1];
  m_nOrbitMode = bytes[2];
  m_bOrbitPivot = (bytes[3] & kFlagOrbitPivot) != 0;
  m_bFirstLevel = (bytes[3] & kFlagFirstLevel) != 0;
  m_bSecondLevel = (bytes[3] & kFlagSecondLevel) != 0;
  m_fWeight = fWeight;
  return nResult;
}
