/*
 * Routes mouse buttons, wheel, hover and keys to registered sensors, and runs the timed work of a
 * tick: delayed triggers, housekeeping and manipulation records. A press or hover that a sensor
 * answers makes it a holder in m_Pressed, m_Hover or m_KeyDowns, and the ending event goes to the
 * holders first. Bind supplies the universe manager and cursor state, and StartUserInteractions
 * must come before buttons, keys and hover are accepted. Disabling, stopping or removing a sensor
 * settles what is held. Sensors are not owned, so they must be removed before they die.
 */
#include "CZInteractionMgr.h"

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZBrowserSensor.h"
#include "CZClock.h"
#include "CZCompositeObject.h"
#include "CZFramework.h"
#include "CZKeyboardSensor.h"
#include "CZKinematicStateBase.h"
#include "CZMouseSensor.h"
#include "CZMouseState.h"
#include "CZObject.h"
#include "CZSelectionInfoBase.h"
#include "CZSelectionSensorBase.h"
#include "CZTimeSensor.h"
#include "IZInteractionHost.h"
#include "IZPoseMixer.h"

namespace {

// Accepted button numbers are 0 to 2; the same bound serves every indexed loop over m_Pressed.
constexpr int kButtonCount = 3;

constexpr int32_t kClassKSManipulator = 96;
constexpr int32_t kClassPanCamera = 98;
constexpr int32_t kClassZoomCamera = 99;
constexpr int32_t kClassOrbitCamera = 101;

bool IsManipulatorClass(CZProcessor* pProcessor) {
  return pProcessor && (pProcessor->IsKindOf(kClassKSManipulator) || pProcessor->IsKindOf(kClassPanCamera) ||
                        pProcessor->IsKindOf(kClassZoomCamera) || pProcessor->IsKindOf(kClassOrbitCamera));
}

// The kinematic state a pose mixer writes, or null.
CZKinematicStateBase* MixerStateOf(CZProcessor* pMixer) {
  // The first full kinematic state among the outputs wins; outputs without an entity are passed
  // over.
  for (int i = 0; i < pMixer->GetNbOutputs(); ++i) {
    CZEntity* pEntity = nullptr;
    int32_t nParamID = -1;
    pMixer->GetOutput(i, &pEntity, &nParamID);
    if (pEntity && pEntity->IsKindOf(kZClassFullKS)) return static_cast<CZKinematicStateBase*>(pEntity);
  }
  return nullptr;
}

// OnButton checks this before the number is used as an index into m_Pressed.
bool IsValidButton(int nButton) {
  return nButton >= 0 && nButton < kButtonCount;
}

// The next object up the first-parent chain, or null.
CZIOEntity* FirstParentOf(CZIOEntity* pEntity) {
  // Only objects have parents here, so the test must precede the downcast, and an entity of
  // another kind ends a walk.
  CZObject* pObject = pEntity && pEntity->IsObject() ? static_cast<CZObject*>(pEntity) : nullptr;
  return pObject ? pObject->GetParentAt(0) : nullptr;
}

}  // namespace

CZInteractionMgr::CZInteractionMgr()
    : m_bStarted(false),
      m_bEnabled(false),
      m_pDefaultBehavior(nullptr),
      m_pFirstGlobal(nullptr),
      m_pFallbackGlobal(nullptr),
      m_pTimeSensor(nullptr),
      m_pBrowserSensor(nullptr),
      m_pSelectionSensor(nullptr),
      m_p3DCursor(nullptr),
      m_pCursorState(nullptr),
      m_pFramework(nullptr),
      m_pUniverseMgr(nullptr),
      m_pHost(nullptr),
      m_pCursorOwner(nullptr),
      m_bFiringTriggers(false) {}

// Clear may still fire ending events if interactions are running, so the registered sensors must
// be alive at this point.
CZInteractionMgr::~CZInteractionMgr() {
  Clear();
}

void CZInteractionMgr::Bind(CZFramework* pFramework) {
  // The cast picks the other overload; without it this method would call itself. That overload
  // sets m_pFramework to null, so the assignment has to follow it.
  Bind(static_cast<IZUniverseMgr*>(pFramework));
  m_pFramework = pFramework;
}

// Bound this way there is no framework, and PickAtPointer then reports host mode as off.
void CZInteractionMgr::Bind(IZUniverseMgr* pUniverseMgr) {
  m_pFramework = nullptr;
  m_pUniverseMgr = pUniverseMgr;
  m_pCursorState = pUniverseMgr ? pUniverseMgr->GetCursorState() : nullptr;
}

void CZInteractionMgr::Unbind() {
  m_pFramework = nullptr;
  m_pUniverseMgr = nullptr;
  m_pCursorState = nullptr;
}

void CZInteractionMgr::Clear() {
  // Stopping comes first, while the sensors and the cursor state are still known, because it fires
  // releases and may reset the cursor shape.
  StopUserInteractions();
  // Repeated because StopUserInteractions returns early when nothing was started, while triggers
  // can be scheduled at any time.
  DropAllTriggers();
  DropAllManipRecords();
  for (int i = m_KeyDowns.GetCount() - 1; i >= 0; --i) DropKeyDown(i);
  for (CZMouseSensorPtrFArray& list : m_Pressed) list.FreeBuffer();
  m_Hover.FreeBuffer();
  m_UniverseSensors.Free();
  m_MouseSensors.Free();
  m_KeyboardSensors.Free();
  m_pFirstGlobal = m_pFallbackGlobal = nullptr;
  m_pTimeSensor = nullptr;
  m_pBrowserSensor = nullptr;
  m_pSelectionSensor = nullptr;
  m_p3DCursor = nullptr;
  m_pCursorOwner = nullptr;
  m_pDefaultBehavior = nullptr;
  m_bStarted = m_bEnabled = false;
  // This must stay last: the stop above reaches the cursor through the bound state.
  Unbind();
}

// ---- Starting and stopping ----

void CZInteractionMgr::StartUserInteractions() {
  // A second start changes nothing, so it does not lift an earlier disable; EnableUserInteractions
  // does that.
  if (m_bStarted) return;
  m_bStarted = m_bEnabled = true;
}

void CZInteractionMgr::EnableUserInteractions() {
  if (m_bStarted) m_bEnabled = true;
}

void CZInteractionMgr::DisableUserInteractions() {
  if (!m_bStarted || !m_bEnabled) return;
  // The flag drops before the releases fire, so a handler that feeds a button or key back in is
  // turned away. Pending triggers and manipulation records survive a disable, unlike a stop.
  m_bEnabled = false;
  ReleaseAll();
}

void CZInteractionMgr::StopUserInteractions() {
  if (!m_bStarted) return;
  m_bStarted = m_bEnabled = false;
  ReleaseAll();
  DropAllTriggers();
  DropAllManipRecords();
}

// Every held button, hover and key gets its ending event, so that no sensor
// stays pressed while interactions are off.
void CZInteractionMgr::ReleaseAll() {
  for (int b = 0; b < kButtonCount; ++b) {
    // Button holders get their release even when disabled, which differs from the keys below.
    for (int i = 0; i < m_Pressed[b].GetCount(); ++i) m_Pressed[b].GetAt(i)->FireButton(b, false);
    m_Pressed[b].RemoveAll();
  }
  for (int i = 0; i < m_Hover.GetCount(); ++i) m_Hover.GetAt(i)->FireOver(false);
  m_Hover.RemoveAll();
  // The shape is recomputed only if a sensor had set it; otherwise the cursor is left alone.
  if (m_pCursorOwner) {
    m_pCursorOwner = nullptr;
    ComputeCursor();
  }
  for (int i = m_KeyDowns.GetCount() - 1; i >= 0; --i) {
    CZKeyDownInfo* pInfo = m_KeyDowns.GetAt(i);
    // Only an enabled holder hears the key go up; the pair is forgotten either way.
    CZKeyboardSensor* pSensor = static_cast<CZKeyboardSensor*>(pInfo->m_Sensor.m_pEntity);
    if (pSensor && pSensor->IsEnabled()) pSensor->FireKey(pInfo->m_nKey, false);
  }
  for (int i = m_KeyDowns.GetCount() - 1; i >= 0; --i) DropKeyDown(i);
}

// Needs a started manager but not enabled interactions, so browser events still arrive during a
// disable.
bool CZInteractionMgr::FireBrowserSensor(int nPort) {
  if (!m_bStarted || !m_pBrowserSensor || !m_pBrowserSensor->IsEnabled()) return false;
  return m_pBrowserSensor->Fire(nPort);
}

// ---- Registration ----

void CZInteractionMgr::AddSensor(CZSensor* pSensor) {
  if (!pSensor) return;
  if (pSensor->IsKindOf(kZClassMouseSensor)) {
    CZMouseSensor* pMouse = static_cast<CZMouseSensor*>(pSensor);
    if (m_MouseSensors.Find(pMouse) < 0) m_MouseSensors.Append(pMouse);
    // Only a sensor that watches no object can be global. Scope 2 is tried before picking and
    // scope 3 after everything else has declined.
    if (!pMouse->GetWatchedObject()) {
      // The last registered of each scope wins.
      if (pMouse->GetScope() == 2) m_pFirstGlobal = pMouse;
      if (pMouse->GetScope() == 3) m_pFallbackGlobal = pMouse;
    }
  } else if (pSensor->IsKindOf(kZClassUniverseSensor)) {
    // A time sensor is a universe sensor too, so it is tested first. It goes into its own slot and
    // not into the list, or Housekeep would evaluate it twice.
    if (pSensor->IsKindOf(kZClassTimeSensor))
      m_pTimeSensor = static_cast<CZTimeSensor*>(pSensor);
    else if (m_UniverseSensors.Find(static_cast<CZUniverseSensor*>(pSensor)) < 0)
      m_UniverseSensors.Append(static_cast<CZUniverseSensor*>(pSensor));
  } else if (pSensor->IsKindOf(kZClassBrowserSensor)) {
    m_pBrowserSensor = static_cast<CZBrowserSensor*>(pSensor);
  } else if (pSensor->IsKindOf(kZClassSelectionSensor)) {
    m_pSelectionSensor = static_cast<CZSelectionSensorBase*>(pSensor);
  } else if (pSensor->IsKindOf(kZClassKeyboardSensor)) {
    CZKeyboardSensor* pKey = static_cast<CZKeyboardSensor*>(pSensor);
    if (m_KeyboardSensors.Find(pKey) < 0) m_KeyboardSensors.Append(pKey);
  }
}

// Takes the sensor out of every place that could still point at it: delayed triggers, holders,
// cursor owner, slots and lists. An enabled sensor gets its ending events on the way, a disabled
// one leaves silently.
void CZInteractionMgr::RemoveSensor(CZSensor* pSensor) {
  if (!pSensor) return;
  DropTriggersOf(pSensor);
  if (pSensor->IsKindOf(kZClassMouseSensor)) {
    CZMouseSensor* pMouse = static_cast<CZMouseSensor*>(pSensor);
    for (int b = 0; b < kButtonCount; ++b) {
      // The sensor leaves the holders before it hears the release, and one that held nothing hears
      // nothing.
      if (m_Pressed[b].Remove(pMouse) && pMouse->IsEnabled()) pMouse->FireButton(b, false);
    }
    if (m_Hover.Remove(pMouse) && pMouse->IsEnabled()) pMouse->FireOver(false);
    if (m_pCursorOwner == pMouse) {
      m_pCursorOwner = nullptr;
      ComputeCursor();
    }
    if (m_pFirstGlobal == pMouse) m_pFirstGlobal = nullptr;
    if (m_pFallbackGlobal == pMouse) m_pFallbackGlobal = nullptr;
    int i = m_MouseSensors.Find(pMouse);
    if (i >= 0) m_MouseSensors.RemoveAt(i);
  } else if (pSensor->IsKindOf(kZClassUniverseSensor)) {
    if (m_pTimeSensor == pSensor) m_pTimeSensor = nullptr;
    // A time sensor is not in this list, so for it the search finds nothing and the slot above is
    // all there is to clear.
    int i = m_UniverseSensors.Find(static_cast<CZUniverseSensor*>(pSensor));
    if (i >= 0) m_UniverseSensors.RemoveAt(i);
  } else if (pSensor->IsKindOf(kZClassBrowserSensor)) {
    if (m_pBrowserSensor == pSensor) m_pBrowserSensor = nullptr;
  } else if (pSensor->IsKindOf(kZClassSelectionSensor)) {
    if (m_pSelectionSensor == pSensor) m_pSelectionSensor = nullptr;
  } else if (pSensor->IsKindOf(kZClassKeyboardSensor)) {
    CZKeyboardSensor* pKey = static_cast<CZKeyboardSensor*>(pSensor);
    // One sensor can hold several keys, so the scan does not stop at the first match. It runs
    // downward because DropKeyDown removes the current index.
    for (int i = m_KeyDowns.GetCount() - 1; i >= 0; --i) {
      CZKeyDownInfo* pInfo = m_KeyDowns.GetAt(i);
      if (pInfo->m_Sensor.m_pEntity != pSensor) continue;
      if (pKey->IsEnabled()) pKey->FireKey(pInfo->m_nKey, false);
      DropKeyDown(i);
    }
    int i = m_KeyboardSensors.Find(pKey);
    if (i >= 0) m_KeyboardSensors.RemoveAt(i);
  }
}

CZ3DCursor* CZInteractionMgr::Get3DCursor() const {
  // GetSelf answers the most-derived object, which is the cursor itself.
  return m_p3DCursor ? static_cast<CZ3DCursor*>(m_p3DCursor->GetSelf()) : nullptr;
}

// A later cursor replaces the earlier one, and unregistering works only for the one currently
// kept.
void CZInteractionMgr::Register3DCursor(CZObject* pObject) {
  if (pObject && pObject->Is3DCursor()) m_p3DCursor = pObject;
}

void CZInteractionMgr::Unregister3DCursor(CZObject* pObject) {
  if (pObject && pObject->Is3DCursor() && m_p3DCursor == pObject) m_p3DCursor = nullptr;
}

// Null clears the slot, while a behavior that is not marked default is ignored and leaves the
// present one in place.
void CZInteractionMgr::SetDefaultBehavior(CZBehavior* pBehavior) {
  if (!pBehavior || pBehavior->IsDefault()) m_pDefaultBehavior = pBehavior;
}

void CZInteractionMgr::ForgetDefaultBehavior(CZBehavior* pBehavior) {
  if (pBehavior && pBehavior->IsDefault() && m_pDefaultBehavior == pBehavior) m_pDefaultBehavior = nullptr;
}

// ---- Buttons ----

const CZMouseSensorPtrFArray* CZInteractionMgr::GetCameraSensors() {
  CZIOEntity* pCamera = m_pHost ? m_pHost->GetPrimaryCamera() : nullptr;
  return pCamera ? &pCamera->GetMouseSensors() : nullptr;
}

// The caller must have checked m_pHost, as PickDispatch and OnWheel do. The host keeps the result
// of PickAt, and the second call reads it. Without a cursor state the pick is made at 0, 0.
CZObject* CZInteractionMgr::PickAtPointer() {
  int32_t nX = m_pCursorState ? m_pCursorState->GetX() : 0;
  int32_t nY = m_pCursorState ? m_pCursorState->GetY() : 0;
  bool bHostMode = m_pFramework && m_pFramework->IsHostMode();
  bool bHookActive = m_pUniverseMgr && m_pUniverseMgr->IsHostEventHookActive();
  m_pHost->PickAt(bHostMode, bHookActive, 1, nX, nY, 4, 4);
  return m_pHost->GetPickedObject();
}

// Delivers one button event and answers whether the sensor reacted. Only a press that the sensor
// answers makes it a holder, so one that declined may still be offered the release by the later
// stages of OnButton.
bool CZInteractionMgr::FireOne(CZMouseSensor* pSensor, int nButton, bool bDown) {
  if (!pSensor || !pSensor->IsEnabled()) return false;
  // A release reaches only the sensors that did not get it as holders.
  if (!bDown && m_Pressed[nButton].Contains(pSensor)) return false;
  if (!pSensor->FireButton(nButton, bDown)) return false;
  if (bDown) m_Pressed[nButton].AppendPtrUnique(pSensor);
  return true;
}

// nCameraStage: 0 every sensor, 1 only before-picking ones, 2 only the others.
bool CZInteractionMgr::FireButtonSensors(const CZMouseSensorPtrFArray& sensors, int nButton, bool bDown,
                                         bool bBeforePicking, bool bCameraStage) {
  bool bFired = false;
  for (int i = 0; i < sensors.GetCount(); ++i) {
    CZMouseSensor* pSensor = sensors.GetAt(i);
    // With bCameraStage false the whole list is offered the event and bBeforePicking is ignored.
    // With it true, only sensors whose own flag equals bBeforePicking take part.
    if (bCameraStage && pSensor->IsBeforePicking() != bBeforePicking) continue;
    // The |= form still calls FireOne after a hit, so every sensor of the level hears the event.
    bFired |= FireOne(pSensor, nButton, bDown);
  }
  return bFired;
}

// Offers the event to the picked object and its first parents, then to the selection sensor, then
// to the sensors of the selection. Answers false at once without a viewer or during a selection
// drag.
bool CZInteractionMgr::PickDispatch(int nButton, bool bDown) {
  if (!m_pHost || !m_pHost->HasPrimaryViewer()) return false;
  if (m_pSelectionSensor && m_pSelectionSensor->IsDragging()) return false;
  CZObject* pPicked = PickAtPointer();
  for (CZIOEntity* pEntity = pPicked; pEntity; pEntity = FirstParentOf(pEntity)) {
    // The nearest level that reacts ends the dispatch, so a press on an object with its own sensor
    // does not change the selection.
    if (FireButtonSensors(pEntity->GetMouseSensors(), nButton, bDown, false, false)) return true;
  }
  bool bReacted = false;
  if (bDown && m_pSelectionSensor && m_pSelectionSensor->IsEnabled()) {
    // Called with a null object as well, when nothing lies under the pointer.
    bReacted = m_pSelectionSensor->OnButtonDown(nButton, pPicked);
    if (bReacted) {
      m_pHost->RequestUpdate();
      m_pHost->RequestRedraw();
    }
    if (m_pSelectionSensor->IsDragging()) m_pHost->SetSelectionDragging(true);
  }
  bool bSelectionFired = false;
  CZSelectionInfoBase* pSelection = m_pSelectionSensor ? m_pSelectionSensor->GetSelectionInfo() : nullptr;
  // Tested after the selection sensor has reacted, so an object selected by this very press can
  // already fire the selection's sensors. A drag that has just begun rules this out.
  if (pPicked && pSelection && !m_pSelectionSensor->IsDragging() && pSelection->FindSelectedOwner(pPicked)) {
    CZMouseSensor* pCursorSensor = nullptr;
    const CZMouseSensorPtrFArray& sensors = pSelection->GetMouseSensors();
    for (int i = 0; i < sensors.GetCount(); ++i) {
      CZMouseSensor* pSensor = sensors.GetAt(i);
      if (!FireOne(pSensor, nButton, bDown)) continue;
      bSelectionFired = true;
      // The first firing sensor with a special shape supplies the cursor.
      if (!pCursorSensor && pSensor->GetCursorKind() != CZMouseSensor::kCursorDefault)
        pCursorSensor = pSensor;
    }
    // bReacted is set on a press only, so a release never changes the shape here.
    if (bReacted && pCursorSensor) {
      if (m_pCursorState) m_pCursorState->SetCursorShape(pCursorSensor->GetCursorKind());
      m_pCursorOwner = pCursorSensor;
    }
  }
  return bReacted || bSelectionFired;
}

// A press runs through the stages scope 2, early camera sensors, picking, late camera sensors and
// scope 3. The two early stages do not stop the rest, but from picking on the first stage that
// reacts ends it. A release goes to the holders first and then to the stages, under the conditions
// below. The answer says whether anything reacted.
bool CZInteractionMgr::OnButton(int nButton, bool bDown) {
  if (!AreUserInteractionsEnabled() || !IsValidButton(nButton)) return false;
  const CZMouseSensorPtrFArray* pCamera = GetCameraSensors();
  if (bDown) {
    bool bEarly = FireOne(m_pFirstGlobal, nButton, true);
    if (pCamera) bEarly |= FireButtonSensors(*pCamera, nButton, true, true, true);
    if (PickDispatch(nButton, true)) return true;
    if (pCamera && FireButtonSensors(*pCamera, nButton, true, false, true)) return true;
    if (FireOne(m_pFallbackGlobal, nButton, true)) return true;
    // No later stage reacted, so the answer rests on the early ones: a press taken only by the
    // scope 2 sensor still counts as handled.
    return bEarly;
  }

  // The holders first; every other stage skips them, so each gets one release.
  // A holder disabled since the press still gets its release (as the tick's
  // housekeeping would give it), so that none stays pressed.
  bool bHeld = false;
  for (int i = 0; i < m_Pressed[nButton].GetCount(); ++i) {
    CZMouseSensor* pSensor = m_Pressed[nButton].GetAt(i);
    // Fired directly because FireOne refuses a release to a holder. The answer of a disabled
    // holder is not counted, so the later stages can still run.
    bool bFired = pSensor->FireButton(nButton, false);
    if (pSensor->IsEnabled()) bHeld |= bFired;
  }
  bool bSelection = false;
  // Only button 0 ends a selection drag; releasing another button leaves the drag running.
  if (nButton == 0 && m_pSelectionSensor && m_pSelectionSensor->IsDragging()) {
    int32_t nX = 0, nY = 0, nWidth = 0, nHeight = 0;
    if (m_pSelectionSensor->GetBandRect(&nX, &nY, &nWidth, &nHeight) && m_pHost &&
        m_pHost->HasPrimaryViewer()) {
      CZPtrFArray<CZObject> picked;
      m_pHost->PickInRect(nX, nY, nWidth, nHeight, &picked);
      bSelection = m_pSelectionSensor->OnButtonUp(nButton, &picked);
    } else {
      // Without a band rectangle or a viewer the sensor still gets its button up, with no objects,
      // so that the drag can end.
      bSelection = m_pSelectionSensor->OnButtonUp(nButton, nullptr);
    }
    if (bSelection && m_pHost) {
      m_pHost->RequestUpdate();
      m_pHost->RequestRedraw();
    }
    // Asked again after the button up, because the host's flag follows what the sensor now
    // reports.
    if (!m_pSelectionSensor->IsDragging() && m_pHost) m_pHost->SetSelectionDragging(false);
  }
  bool bOthers = FireOne(m_pFirstGlobal, nButton, false);
  if (pCamera) bOthers |= FireButtonSensors(*pCamera, nButton, false, true, true);
  // A release answered by a holder or by the selection is not offered to picking, the late camera
  // sensors or scope 3. The early stages above hear it in either case.
  if (!bHeld && !bSelection) {
    bool bLate = PickDispatch(nButton, false);
    if (!bLate) {
      if (pCamera) bLate |= FireButtonSensors(*pCamera, nButton, false, false, true);
      bLate |= FireOne(m_pFallbackGlobal, nButton, false);
    }
    bOthers |= bLate;
  }
  // Emptied last, since FireOne reads this list during the stages above to keep a holder from
  // getting a second release.
  m_Pressed[nButton].RemoveAll();
  return bHeld || bSelection || bOthers;
}

// ---- Wheel ----

bool CZInteractionMgr::FireWheelOne(CZMouseSensor* pSensor, float fDelta) {
  // FireWheel is reached only for an enabled sensor. The wheel has no ending event, so no holder
  // is recorded.
  return pSensor && pSensor->IsEnabled() && pSensor->FireWheel(fDelta);
}

bool CZInteractionMgr::FireWheelSensors(const CZMouseSensorPtrFArray& sensors, float fDelta,
                                        int nCameraStage) {
  bool bFired = false;
  for (int i = 0; i < sensors.GetCount(); ++i) {
    CZMouseSensor* pSensor = sensors.GetAt(i);
    // Stage 1 keeps the before-picking sensors, stage 2 the others, and stage 0 passes both tests
    // and takes the whole list.
    if (nCameraStage == 1 && !pSensor->IsBeforePicking()) continue;
    if (nCameraStage == 2 && pSensor->IsBeforePicking()) continue;
    bFired |= FireWheelOne(pSensor, fDelta);
  }
  return bFired;
}

bool CZInteractionMgr::OnWheel(float fDelta) {
  // The wheel reaches the sensors whether or not interactions are enabled.
  const CZMouseSensorPtrFArray* pCamera = GetCameraSensors();
  bool bEarly = FireWheelOne(m_pFirstGlobal, fDelta);
  if (pCamera) bEarly |= FireWheelSensors(*pCamera, fDelta, 1);
  // During a selection drag the pick is skipped, but the global and camera sensors still get the
  // wheel.
  bool bDragging = m_pSelectionSensor && m_pSelectionSensor->IsDragging();
  if (m_pHost && m_pHost->HasPrimaryViewer() && !bDragging) {
    CZObject* pPicked = PickAtPointer();
    for (CZIOEntity* pEntity = pPicked; pEntity; pEntity = FirstParentOf(pEntity)) {
      // As with buttons, the nearest level that reacts ends the walk, and the late camera and
      // scope 3 sensors then hear nothing.
      if (FireWheelSensors(pEntity->GetMouseSensors(), fDelta, 0)) return true;
    }
    CZSelectionInfoBase* pSelection = m_pSelectionSensor ? m_pSelectionSensor->GetSelectionInfo() : nullptr;
    if (pPicked && pSelection && pSelection->FindSelectedOwner(pPicked) &&
        FireWheelSensors(pSelection->GetMouseSensors(), fDelta, 0))
      return true;
  }
  if (pCamera && FireWheelSensors(*pCamera, fDelta, 2)) return true;
  if (FireWheelOne(m_pFallbackGlobal, fDelta)) return true;
  // The early sensors have not stopped the others; their reaction only decides the answer when
  // nobody after them reacted.
  return bEarly;
}

// ---- Keys ----

bool CZInteractionMgr::OnKey(int32_t nKey, bool bDown) {
  if (!AreUserInteractionsEnabled()) return false;
  bool bHandled = false;
  CZPtrFArray<CZKeyboardSensor> holders;
  if (!bDown) {
    for (int i = m_KeyDowns.GetCount() - 1; i >= 0; --i) {
      CZKeyDownInfo* pInfo = m_KeyDowns.GetAt(i);
      if (pInfo->m_nKey != nKey) continue;
      CZKeyboardSensor* pSensor = static_cast<CZKeyboardSensor*>(pInfo->m_Sensor.m_pEntity);
      if (pSensor) {
        // Noted even when disabled, so the loop below cannot give the release to a holder a second
        // time.
        holders.AppendPtrUnique(pSensor);
        if (pSensor->IsEnabled()) bHandled |= pSensor->FireKey(nKey, false);
      }
      DropKeyDown(i);
    }
    // A release that a holder answered is its alone: the press paired them.
    if (bHandled) return true;
  }
  for (int i = 0; i < m_KeyboardSensors.GetCount(); ++i) {
    CZKeyboardSensor* pSensor = m_KeyboardSensors.GetAt(i);
    // A holder already had its release above.
    if (!pSensor->IsEnabled() || holders.Contains(pSensor)) continue;
    if (!pSensor->FireKey(nKey, bDown)) continue;
    bHandled = true;
    if (bDown) {
      // The link is tested for null wherever the record is read, so a pair whose sensor has gone
      // is dropped without an event.
      CZKeyDownInfo* pInfo = new CZKeyDownInfo();
      pInfo->m_Sensor.InitForEntity(pSensor);
      pInfo->m_nKey = nKey;
      m_KeyDowns.Append(pInfo);
    }
  }
  return bHandled;
}

// Releases the link before deleting the record that contains it. Callers loop downward, because
// the later indices shift.
void CZInteractionMgr::DropKeyDown(int nIndex) {
  CZKeyDownInfo* pInfo = m_KeyDowns.GetAt(nIndex);
  pInfo->m_Sensor.Unlink();
  delete pInfo;
  m_KeyDowns.RemoveAt(nIndex);
}

// ---- Hover and cursor ----

bool CZInteractionMgr::OnHover(CZObject* pObject, bool bEntering) {
  if (!AreUserInteractionsEnabled()) return false;
  bool bFired = false;
  if (!bEntering) {
    for (int i = 0; i < m_Hover.GetCount(); ++i) {
      CZMouseSensor* pSensor = m_Hover.GetAt(i);
      if (pSensor->IsEnabled()) bFired |= pSensor->FireOver(false);
    }
    // The list is emptied whether or not anyone answered, so no hover outlasts the leave event.
    m_Hover.RemoveAll();
  }
  CZMouseSensor* pCandidate = nullptr;
  if (!bFired) {
    // The object, its first-parent chain, then the selection when the object
    // belongs to a selectable macro object; the first level where a sensor
    // fires ends the walk.
    CZSelectionInfoBase* pSelection = m_pSelectionSensor && !m_pSelectionSensor->IsDragging()
                                          ? m_pSelectionSensor->GetSelectionInfo()
                                          : nullptr;
    bool bSelectionTried = false;
    for (CZIOEntity* pEntity = pObject; pEntity && !bFired;) {
      // A copy: firing may start actions that change the entity's sensors.
      CZMouseSensorPtrFArray sensors;
      const CZMouseSensorPtrFArray& level = pEntity->GetMouseSensors();
      for (int i = 0; i < level.GetCount(); ++i) sensors.Append(level.GetAt(i));
      for (int i = 0; i < sensors.GetCount(); ++i) {
        CZMouseSensor* pSensor = sensors.GetAt(i);
        if (!pSensor->IsEnabled()) continue;
        // Offered before the sensor fires and whatever it answers, so a sensor can set the cursor
        // without reacting to the hover.
        if (bEntering) OfferCursorCandidate(pSensor, &pCandidate);
        if (!pSensor->FireOver(bEntering)) continue;
        bFired = true;
        if (bEntering) m_Hover.AppendPtrUnique(pSensor);
      }
      // After the selection has been tried the walk ends, since the selection is always the last
      // level.
      pEntity = bSelectionTried ? nullptr : FirstParentOf(pEntity);
      // Reached once the parent chain is used up without a reaction; the flag keeps the selection
      // from being tried twice.
      if (!pEntity && !bSelectionTried && !bFired) {
        bSelectionTried = true;
        if (pObject && pSelection && pSelection->FindSelectableOwner(pObject)) pEntity = pSelection;
      }
    }
  }
  if (bEntering && pCandidate) {
    if (m_pCursorState) m_pCursorState->SetCursorShape(pCandidate->GetCursorKind());
    // The owner is remembered so that its removal or disabling restores the default cursor.
    m_pCursorOwner = pCandidate;
  } else {
    m_pCursorOwner = nullptr;
    ComputeCursor();
  }
  return bFired;
}

void CZInteractionMgr::OfferCursorCandidate(CZMouseSensor* pSensor, CZMouseSensor** ppCandidate) {
  int32_t nShape = pSensor->GetCursorKind();
  // Kind 0 means the sensor has no say in the shape. For kinds 0, kCursorDefault, A and B offered
  // in turn, the default is taken, gives way to A, and B is refused.
  if (nShape == 0) return;
  // A special shape found first stays; the arrow gives way to a later shape.
  if (!*ppCandidate || (*ppCandidate)->GetCursorKind() == CZMouseSensor::kCursorDefault)
    *ppCandidate = pSensor;
}

void CZInteractionMgr::ComputeCursor() {
  if (m_pCursorState) m_pCursorState->SetCursorShape(GetDefaultCursor());
}

// Decides the shape when no hovered sensor does: the enabled selection sensor if it has a special
// shape, then the first enabled camera sensor with one, then the enabled scope 3 sensor, then the
// arrow.
int32_t CZInteractionMgr::GetDefaultCursor() {
  if (m_pSelectionSensor && m_pSelectionSensor->IsEnabled() &&
      m_pSelectionSensor->GetCursorKind() != CZMouseSensor::kCursorDefault)
    return m_pSelectionSensor->GetCursorKind();
  if (const CZMouseSensorPtrFArray* pCamera = GetCameraSensors()) {
    for (int i = 0; i < pCamera->GetCount(); ++i) {
      CZMouseSensor* pSensor = pCamera->GetAt(i);
      int32_t nShape = pSensor->GetCursorKind();
      if (pSensor->IsEnabled() && nShape != 0 && nShape != CZMouseSensor::kCursorDefault) return nShape;
    }
  }
  if (m_pFallbackGlobal && m_pFallbackGlobal->IsEnabled() && m_pFallbackGlobal->GetCursorKind() != 0)
    return m_pFallbackGlobal->GetCursorKind();
  return CZMouseSensor::kCursorDefault;
}

// Goes straight to the arrow, unlike ComputeCursor, which would let the selection, camera or scope
// 3 sensor choose.
void CZInteractionMgr::ResetCursor() {
  m_pCursorOwner = nullptr;
  if (m_pCursorState) m_pCursorState->SetCursorShape(CZMouseSensor::kCursorDefault);
}

// ---- Delayed triggers and housekeeping ----

float CZInteractionMgr::GetClockTime() {
  CZClock* pClock = m_pUniverseMgr ? m_pUniverseMgr->GetUniverseClock() : nullptr;
  // Without a clock the time stands at 0, so a trigger with a positive delay scheduled then does
  // not come due until a clock is there.
  return pClock ? pClock->GetTime() : 0.0f;
}

void CZInteractionMgr::ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelaySeconds) {
  if (!pTrigger) return;
  CZTriggerInfo* pInfo = new CZTriggerInfo();
  pInfo->m_Trigger.InitForEntity(pTrigger);
  // Stored as an absolute time: at clock 10 a delay of 0.5 gives 10.5. Even a delay of 0 waits for
  // the next FireDueTriggers.
  pInfo->m_fFireTime = GetClockTime() + fDelaySeconds;
  pInfo->m_bOn = bOn;
  m_Triggers.Append(pInfo);
}

// Works in two passes: the first fires and only marks records as done, the second deletes them. No
// record is removed while triggers fire, so the indices stay valid although a handler may schedule
// or drop triggers.
void CZInteractionMgr::FireDueTriggers() {
  float fNow = GetClockTime();
  // Records scheduled while firing wait for the next tick.
  int nCount = m_Triggers.GetCount();
  m_bFiringTriggers = true;
  for (int i = 0; i < nCount; ++i) {
    CZTriggerInfo* pInfo = m_Triggers.GetAt(i);
    if (pInfo->m_bDone) continue;
    CZActionTrigger* pTrigger = static_cast<CZActionTrigger*>(pInfo->m_Trigger.m_pEntity);
    if (!pTrigger) {
      pInfo->m_bDone = true;
      continue;
    }
    if (pInfo->m_fFireTime > fNow) continue;
    // How far past its due time the trigger fires: due at 10.5 and fired at 10.75, it is told
    // 0.25.
    float fLateness = fNow - pInfo->m_fFireTime;
    // Unlinked and marked before the call, so a handler that drops triggers meets a finished
    // record and it cannot fire again.
    pInfo->m_Trigger.Unlink();
    pInfo->m_bDone = true;
    if (pInfo->m_bOn)
      pTrigger->FireOn(fLateness);
    else
      pTrigger->FireOff(fLateness);
  }
  m_bFiringTriggers = false;
  // The whole list is swept, including records added during the firing, because a handler may have
  // marked those as done too.
  for (int i = m_Triggers.GetCount() - 1; i >= 0; --i) {
    CZTriggerInfo* pInfo = m_Triggers.GetAt(i);
    if (!pInfo->m_bDone) continue;
    pInfo->m_Trigger.Unlink();
    delete pInfo;
    m_Triggers.RemoveAt(i);
  }
}

void CZInteractionMgr::DropTriggersOf(CZSensor* pSensor) {
  for (int i = m_Triggers.GetCount() - 1; i >= 0; --i) {
    CZTriggerInfo* pInfo = m_Triggers.GetAt(i);
    CZActionTrigger* pTrigger = static_cast<CZActionTrigger*>(pInfo->m_Trigger.m_pEntity);
    // A record whose trigger has gone is dropped along with those of this sensor.
    if (pTrigger && pTrigger->GetSourceSensor() != pSensor) continue;
    pInfo->m_Trigger.Unlink();
    // While the records are being fired, the firing pass drops them.
    if (m_bFiringTriggers) {
      pInfo->m_bDone = true;
      continue;
    }
    delete pInfo;
    m_Triggers.RemoveAt(i);
  }
}

void CZInteractionMgr::DropAllTriggers() {
  for (int i = m_Triggers.GetCount() - 1; i >= 0; --i) {
    CZTriggerInfo* pInfo = m_Triggers.GetAt(i);
    pInfo->m_Trigger.Unlink();
    // Deleting now would pull records away from under the loop in FireDueTriggers, which still
    // counts up to its starting size.
    if (m_bFiringTriggers) {
      pInfo->m_bDone = true;
      continue;
    }
    delete pInfo;
    m_Triggers.RemoveAt(i);
  }
}

// Ends what disabled sensors still hold, then evaluates the time sensor and the universe sensors.
// The first part runs even when nothing is started, so a sensor disabled during a press does not
// stay pressed.
void CZInteractionMgr::Housekeep() {
  for (int b = 0; b < kButtonCount; ++b) {
    for (int i = m_Pressed[b].GetCount() - 1; i >= 0; --i) {
      CZMouseSensor* pSensor = m_Pressed[b].GetAt(i);
      if (pSensor->IsEnabled()) continue;
      pSensor->FireButton(b, false);
      m_Pressed[b].RemoveAt(i);
    }
  }
  bool bOwnerGone = false;
  for (int i = m_Hover.GetCount() - 1; i >= 0; --i) {
    CZMouseSensor* pSensor = m_Hover.GetAt(i);
    if (pSensor->IsEnabled()) continue;
    pSensor->FireOver(false);
    m_Hover.RemoveAt(i);
    // Only noted here, so the cursor is recomputed once, after all disabled sensors have left the
    // hover list.
    if (pSensor == m_pCursorOwner) bOwnerGone = true;
  }
  if (bOwnerGone) {
    m_pCursorOwner = nullptr;
    ComputeCursor();
  }
  for (int i = m_KeyDowns.GetCount() - 1; i >= 0; --i) {
    CZKeyDownInfo* pInfo = m_KeyDowns.GetAt(i);
    CZKeyboardSensor* pSensor = static_cast<CZKeyboardSensor*>(pInfo->m_Sensor.m_pEntity);
    // An enabled sensor keeps its key. A disabled one gets the key up, and a pair without a sensor
    // is simply dropped.
    if (pSensor && pSensor->IsEnabled()) continue;
    if (pSensor) pSensor->FireKey(pInfo->m_nKey, false);
    DropKeyDown(i);
  }
  // Evaluation asks for a started manager, not enabled interactions, so time and universe sensors
  // go on during a disable.
  if (!m_bStarted) return;
  if (m_pTimeSensor && m_pTimeSensor->IsEnabled()) m_pTimeSensor->Evaluate();
  // A sensor firing may register or unregister sensors: the count is read each round.
  for (int i = 0; i < m_UniverseSensors.GetCount(); ++i) {
    CZUniverseSensor* pSensor = m_UniverseSensors.GetAt(i);
    if (pSensor->IsEnabled()) pSensor->Evaluate();
  }
}

// ---- Manipulation records ----

void CZInteractionMgr::RecordManipulator(CZProcessor* pProcessor) {
  if (!m_bStarted || !IsManipulatorClass(pProcessor)) return;
  for (int i = 0; i < pProcessor->GetNbOutputs(); ++i) {
    CZEntity* pEntity = nullptr;
    int32_t nParamID = -1;
    pProcessor->GetOutput(i, &pEntity, &nParamID);
    if (!pEntity || !pEntity->IsKindOf(kZClassPoseMixer)) continue;
    CZKinematicStateBase* pState = MixerStateOf(static_cast<CZProcessor*>(pEntity));
    if (!pState) continue;
    CZKSManipRecord* pRecord = new CZKSManipRecord();
    pRecord->m_Manipulator.InitForEntity(pProcessor);
    pRecord->m_State.InitForEntity(pState);
    // This is the baseline for later comparison: recorded at 41, a state whose counter now reads
    // 42 has been changed since.
    pRecord->m_nChangeCounter = pState->GetChangeCounter();
    m_ManipRecords.Append(pRecord);
  }
}

// Both links are released before the record is deleted. Callers walk downward, as the removal
// shifts the records behind it.
void CZInteractionMgr::DropManipRecord(int nIndex) {
  CZKSManipRecord* pRecord = m_ManipRecords.GetAt(nIndex);
  pRecord->m_Manipulator.Unlink();
  pRecord->m_State.Unlink();
  delete pRecord;
  m_ManipRecords.RemoveAt(nIndex);
}

// A record is useless once either its manipulator or its state has gone, because there is nothing
// left to compare.
void CZInteractionMgr::DropDeadManipRecords() {
  for (int i = m_ManipRecords.GetCount() - 1; i >= 0; --i) {
    CZKSManipRecord* pRecord = m_ManipRecords.GetAt(i);
    if (!pRecord->m_Manipulator.m_pEntity || !pRecord->m_State.m_pEntity) DropManipRecord(i);
  }
}

void CZInteractionMgr::DropAllManipRecords() {
  for (int i = m_ManipRecords.GetCount() - 1; i >= 0; --i) DropManipRecord(i);
}

void CZInteractionMgr::DropManipRecords(CZProcessor* pProcessor) {
  if (!IsManipulatorClass(pProcessor)) return;
  for (int i = m_ManipRecords.GetCount() - 1; i >= 0; --i) {
    CZKSManipRecord* pRecord = m_ManipRecords.GetAt(i);
    // Dead records are swept here as well, whichever manipulator they belonged to.
    if (!pRecord->m_Manipulator.m_pEntity || !pRecord->m_State.m_pEntity ||
        pRecord->m_Manipulator.m_pEntity == pProcessor)
      DropManipRecord(i);
  }
}

// Dropping first avoids duplicates and makes the present counters the new baseline. When
// interactions are not started nothing is recorded, and only the drop takes effect.
void CZInteractionMgr::RefreshManipRecords(CZProcessor* pProcessor) {
  DropManipRecords(pProcessor);
  RecordManipulator(pProcessor);
}

bool CZInteractionMgr::HasObjectBeenManipulated(CZObject* pObject) {
  DropDeadManipRecords();
  // An object without a kinematic state has nothing a manipulator could have moved, so the answer
  // is false.
  if (!pObject || !pObject->GetKinematicState()) return false;
  for (int i = 0; i < m_ManipRecords.GetCount(); ++i) {
    CZKSManipRecord* pRecord = m_ManipRecords.GetAt(i);
    if (pRecord->m_State.m_pEntity != pObject->GetKinematicState()) continue;
    auto* pState = static_cast<CZKinematicStateBase*>(pRecord->m_State.m_pEntity);
    // An unchanged record does not settle the matter: another manipulator may have recorded the
    // same state earlier with a lower counter, so the loop goes on.
    if (pState->GetChangeCounter() != pRecord->m_nChangeCounter) return true;
  }
  return false;
}

bool CZInteractionMgr::HasManipRecordChanged(bool* pCameraMoved) {
  // Cleared up front, so the caller gets a defined value even when no record has changed. The
  // pointer may be null.
  if (pCameraMoved) *pCameraMoved = false;
  for (int i = 0; i < m_ManipRecords.GetCount(); ++i) {
    CZKSManipRecord* pRecord = m_ManipRecords.GetAt(i);
    auto* pState = static_cast<CZKinematicStateBase*>(pRecord->m_State.m_pEntity);
    // Dead records are skipped here and left in the list, unlike in HasObjectBeenManipulated,
    // which drops them first.
    if (!pState || !pRecord->m_Manipulator.m_pEntity ||
        pState->GetChangeCounter() == pRecord->m_nChangeCounter)
      continue;
    CZEntity* pOwner = pState->GetOwnerAt(0);
    if (pCameraMoved)
      *pCameraMoved = pOwner && pOwner->IsObject() && static_cast<CZObject*>(pOwner)->IsCamera();
    return true;
  }
  return false;
}
