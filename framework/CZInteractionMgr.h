// The interaction manager of one framework: it files the sensors of the loaded
// worlds by kind, decides which sensors get a button, wheel, key or hover
// event, remembers which sensors hold a pressed button or key so that exactly
// they get the release, chooses the cursor and fires delayed triggers.
// The default behaviour takes the actions and sensors that have none.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZFlexArray.h"
#include "SZEntityAddr.h"

class CZ3DCursor;
class CZActionTrigger;
class CZBehavior;
class CZBrowserSensor;
class CZFramework;
class CZIOEntity;
class CZKeyboardSensor;
class CZMouseSensor;
class CZMouseState;
class CZObject;
class CZProcessor;
class CZSelectionSensorBase;
class CZSensor;
class CZTimeSensor;
class CZUniverseSensor;
class IZInteractionHost;
class IZUniverseMgr;

// A keyboard sensor that fired on a key press and waits for the release.
class CZKeyDownInfo {
 public:
  SZEntityAddr m_Sensor;
  int32_t m_nKey = 0;
};

// A trigger that fires at a universe-clock time.
class CZTriggerInfo {
 public:
  SZEntityAddr m_Trigger;
  float m_fFireTime = 0.0f;
  bool m_bOn = true;
  bool m_bDone = false;
};

// A manipulator's hold on a kinematic state, with the state's change counter
// when it was recorded.
class CZKSManipRecord {
 public:
  SZEntityAddr m_Manipulator;
  SZEntityAddr m_State;
  int32_t m_nChangeCounter = 0;
};

class CZInteractionMgr {
 public:
  CZInteractionMgr();
  ~CZInteractionMgr();
  CZInteractionMgr(const CZInteractionMgr&) = delete;
  CZInteractionMgr& operator=(const CZInteractionMgr&) = delete;

  void Bind(CZFramework* pFramework);
  // The framework interface alone (the clock, the cursor state, the mode).
  void Bind(IZUniverseMgr* pUniverseMgr);
  void Unbind();
  // Teardown: stops interactions and forgets every registration.
  void Clear();
  // The viewer layer's picking and capture services; null means no primary viewer.
  void SetHost(IZInteractionHost* pHost) { m_pHost = pHost; }
  IZInteractionHost* GetHost() const { return m_pHost; }

  void StartUserInteractions();
  void EnableUserInteractions();
  void DisableUserInteractions();
  void StopUserInteractions();
  bool AreUserInteractionsOn() const { return m_bStarted; }
  bool AreUserInteractionsEnabled() const { return m_bStarted && m_bEnabled; }

  void AddSensor(CZSensor* pSensor);
  void RemoveSensor(CZSensor* pSensor);
  int GetMouseSensorCount() const { return m_MouseSensors.GetCount(); }
  CZTimeSensor* GetTimeSensor() const { return m_pTimeSensor; }
  CZSelectionSensorBase* GetSelectionSensor() const { return m_pSelectionSensor; }
  CZBrowserSensor* GetBrowserSensor() const { return m_pBrowserSensor; }
  CZMouseSensor* GetFirstGlobalSensor() const { return m_pFirstGlobal; }
  CZMouseSensor* GetFallbackGlobalSensor() const { return m_pFallbackGlobal; }

  // The object as its own class (the cursor class lives with the scene).
  CZ3DCursor* Get3DCursor() const;
  void Register3DCursor(CZObject* pObject);
  void Unregister3DCursor(CZObject* pObject);
  CZBehavior* GetDefaultBehavior() const { return m_pDefaultBehavior; }
  // Null forgets the default.
  void SetDefaultBehavior(CZBehavior* pBehavior);
  void ForgetDefaultBehavior(CZBehavior* pBehavior);
  // Manipulators (and pan, zoom and orbit cameras) whose pose mixers move states.
  void RecordManipulator(CZProcessor* pProcessor);
  void DropManipRecords(CZProcessor* pProcessor);
  void RefreshManipRecords(CZProcessor* pProcessor);
  bool HasObjectBeenManipulated(CZObject* pObject);
  // Whether a recorded state changed; the flag tells whether its first owner is a camera.
  bool HasManipRecordChanged(bool* pCameraMoved);
  int GetManipRecordCount() const { return m_ManipRecords.GetCount(); }
  CZFramework* GetFramework() const { return m_pFramework; }

  // Dispatch from the event entry; each answers whether the event was handled.
  bool OnButton(int nButton, bool bDown);
  bool OnKey(int32_t nKey, bool bDown);
  bool OnWheel(float fDelta);
  bool OnHover(CZObject* pObject, bool bEntering);
  // Shows the default cursor.
  void ComputeCursor();
  // The selection sensor's shape when enabled and not the arrow; else the first
  // enabled camera sensor's shape that is neither 0 nor 7; else the fallback
  // sensor's when enabled and not 0; else 7.
  int32_t GetDefaultCursor();
  void ResetCursor();

  // The web integration's stream-loading moments (0 a stream download completed,
  // 1 a replacing stream's world block loaded): fires that port of the browser
  // sensor while interactions are started and the sensor is enabled.
  bool FireBrowserSensor(int nPort);

  void ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelaySeconds);
  int GetDelayedTriggerCount() const { return m_Triggers.GetCount(); }
  // Per tick while started.
  void FireDueTriggers();
  void Housekeep();

  int GetPressedCount(int nButton) const {
    return nButton >= 0 && nButton < 3 ? m_Pressed[nButton].GetCount() : 0;
  }
  int GetHoverCount() const { return m_Hover.GetCount(); }
  int GetKeyDownCount() const { return m_KeyDowns.GetCount(); }
  CZMouseSensor* GetCursorOwner() const { return m_pCursorOwner; }

 private:
  // Fires the sensors of one stage; a sensor that fires on a press joins the
  // pressed list of the button, one already there is skipped on a release.
  bool FireButtonSensors(const CZMouseSensorPtrFArray& sensors, int nButton, bool bDown, bool bBeforePicking,
                         bool bCameraStage);
  bool FireOne(CZMouseSensor* pSensor, int nButton, bool bDown);
  bool PickDispatch(int nButton, bool bDown);
  bool FireWheelSensors(const CZMouseSensorPtrFArray& sensors, float fDelta, int nCameraStage);
  bool FireWheelOne(CZMouseSensor* pSensor, float fDelta);
  CZObject* PickAtPointer();
  // Every enabled sensor of a visited hover level: the first with a non-zero
  // shape becomes the candidate, replaced only while the candidate shows the arrow.
  static void OfferCursorCandidate(CZMouseSensor* pSensor, CZMouseSensor** ppCandidate);
  const CZMouseSensorPtrFArray* GetCameraSensors();
  void ReleaseAll();
  void DropTriggersOf(CZSensor* pSensor);
  void DropAllTriggers();
  void DropKeyDown(int nIndex);
  float GetClockTime();
  void DropManipRecord(int nIndex);
  void DropDeadManipRecords();
  void DropAllManipRecords();

  bool m_bStarted;
  bool m_bEnabled;
  CZBehavior* m_pDefaultBehavior;  // not owned; a world's behaviour
  CZPtrArray<CZUniverseSensor> m_UniverseSensors;
  CZPtrArray<CZMouseSensor> m_MouseSensors;
  CZMouseSensor* m_pFirstGlobal;
  CZMouseSensor* m_pFallbackGlobal;
  CZPtrArray<CZKeyboardSensor> m_KeyboardSensors;
  CZTimeSensor* m_pTimeSensor;
  CZBrowserSensor* m_pBrowserSensor;
  CZSelectionSensorBase* m_pSelectionSensor;
  CZObject* m_p3DCursor;         // not owned; a world's object
  CZMouseState* m_pCursorState;  // the framework's
  CZFramework* m_pFramework;     // not owned
  IZUniverseMgr* m_pUniverseMgr;
  IZInteractionHost* m_pHost;
  CZMouseSensorPtrFArray m_Pressed[3];  // left, middle, right
  CZMouseSensorPtrFArray m_Hover;
  CZMouseSensor* m_pCursorOwner;
  CZKeyDownInfoPtrFArray m_KeyDowns;        // owned
  CZTriggerInfoPtrFArray m_Triggers;        // owned
  CZKSManipRecordPtrFArray m_ManipRecords;  // owned
  bool m_bFiringTriggers;
};
