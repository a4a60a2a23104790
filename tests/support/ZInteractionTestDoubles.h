// Doubles for the event entry and interaction tests: sensors that record what
// they are told into one shared log, a viewer layer whose pick the test sets,
// a host hook, and a framework interface with a cursor state and a clock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CZAction.h"
#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZKeyboardSensor.h"
#include "CZMouseSensor.h"
#include "CZMouseState.h"
#include "CZObject.h"
#include "CZSelectionInfoBase.h"
#include "CZSelectionSensorBase.h"
#include "CZTimeSensor.h"
#include "IZHostEventHook.h"
#include "IZInteractionHost.h"

// Stands in for the parts around event dispatch, so that a test can check both what was called and
// in which order. The mouse and key sensors and the action append short strings to a log the test
// owns, which must outlive them; the hook keeps a log of its own. The host, selection and universe
// doubles answer from public fields and count or store what they are asked. Return values are set
// by the test beforehand, so handled and unhandled paths can both be driven.
typedef std::vector<std::string> ZEventLog;

class CZRecMouseSensor : public CZMouseSensor {
 public:
  CZRecMouseSensor(ZEventLog* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}

  bool FireButton(int nButton, bool bPressed) override {
    // Name, event and number are joined without spaces, as in "a:press0" for a sensor named a and
    // button 0.
    m_pLog->push_back(m_szName + (bPressed ? ":press" : ":release") + std::to_string(nButton));
    return m_bFires;
  }
  bool FireOver(bool bEntering) override {
    m_pLog->push_back(m_szName + (bEntering ? ":enter" : ":leave"));
    return m_bFires;
  }
  bool FireWheel(float fDelta) override {
    // The cast drops the fraction, so 1.5 logs as "wheel1" and -0.5 as "wheel0"; use whole deltas
    // where the log must tell them apart.
    m_pLog->push_back(m_szName + ":wheel" + std::to_string(static_cast<int>(fDelta)));
    return m_bFires;
  }
  CZIOEntity* GetWatchedObject() const override { return m_pWatched; }
  int32_t GetScope() const override { return m_nScope; }
  int32_t GetCursorKind() const override { return m_nCursor; }
  bool IsBeforePicking() const override { return m_bBeforePicking; }
  // Goes through the base class's parameter, so the real sensor's enabled state is changed and not
  // a copy kept here.
  void SetEnabled(bool bEnabled) { SetParamBool(kZParamSensorEnabled, bEnabled); }

  ZEventLog* m_pLog;
  std::string m_szName;
  bool m_bFires = true;
  CZIOEntity* m_pWatched = nullptr;
  int32_t m_nScope = 0;
  int32_t m_nCursor = 7;
  bool m_bBeforePicking = false;
};

class CZRecKeySensor : public CZKeyboardSensor {
 public:
  CZRecKeySensor(ZEventLog* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}
  bool FireKey(int32_t nKey, bool bDown) override {
    m_pLog->push_back(m_szName + (bDown ? ":down" : ":up") + std::to_string(nKey));
    // The event is logged whatever m_bFires says; the flag only sets the answer the caller gets.
    return m_bFires;
  }
  void SetEnabled(bool bEnabled) { SetParamBool(kZParamSensorEnabled, bEnabled); }

  ZEventLog* m_pLog;
  std::string m_szName;
  bool m_bFires = true;
};

class CZRecUniverseSensor : public CZUniverseSensor {
 public:
  // Only counts; the base evaluation is not run, unlike in CZFakeTimeSensor.
  void Evaluate() override { ++m_nEvaluations; }
  int m_nEvaluations = 0;
};

// A time sensor that counts its evaluations.
class CZFakeTimeSensor : public CZTimeSensor {
 public:
  // The index of the new port.
  int AddPortAt(float fTime) { return AddTime(fTime, false); }
  void Evaluate() override {
    ++m_nEvaluations;
    // The real evaluation still runs, so ports added with AddPortAt keep their normal behaviour
    // while the calls are counted.
    CZTimeSensor::Evaluate();
  }
  int m_nEvaluations = 0;
};

// A previewable action recording starts, stops and restores.
class CZRecAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassAction, CZAction)

 public:
  CZRecAction(ZEventLog* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}
  void Start(float fLateness) override {
    // The callback runs before any state changes: on a first start it still sees IsRunning()
    // false, and whatever it logs comes ahead of this action's ":start".
    if (m_OnStart) m_OnStart();
    m_bRunning = true;
    m_fLateness = fLateness;
    m_pLog->push_back(m_szName + ":start");
  }
  void Stop() override {
    // No check for a running action, so stopping an idle one is logged as well.
    m_bRunning = false;
    m_pLog->push_back(m_szName + ":stop");
  }
  bool IsRunning() override { return m_bRunning; }
  float GetDuration() override { return m_fDuration; }
  bool SupportsPreview() override { return m_bPreview; }
  void RestoreSavedState() override { m_pLog->push_back(m_szName + ":restore"); }
  bool NeedsUpdateAfterStart() override { return m_bNeedsUpdate; }

  ZEventLog* m_pLog;
  std::string m_szName;
  bool m_bRunning = false;
  // Stays negative until the first Start, which tells an action never started from one started
  // with lateness 0.
  float m_fLateness = -1.0f;
  float m_fDuration = 0.0f;
  bool m_bPreview = true;
  bool m_bNeedsUpdate = false;
  std::function<void()> m_OnStart;
};

// A selection holding one macro object, selected or only selectable.
class CZFakeSelectionInfo : public CZSelectionInfoBase {
  ZDECLARE_CLASS_ID(kZClassSelectionInfo, CZSelectionInfoBase)

 public:
  // Clearing m_bSelected makes the macro object selectable but not selected: this returns null
  // while FindSelectableOwner still finds it.
  CZObject* FindSelectedOwner(CZObject* pPicked) override { return m_bSelected ? Owner(pPicked) : nullptr; }
  CZObject* FindSelectableOwner(CZObject* pPicked) override { return Owner(pPicked); }
  CZObject* Owner(CZObject* pPicked) {
    // Null for an empty pick or one outside the macro object's hierarchy; otherwise the owner is
    // returned, not the picked part.
    return pPicked && pPicked->HasAncestor(m_pMacro) ? m_pMacro : nullptr;
  }
  CZObject* m_pMacro = nullptr;
  bool m_bSelected = true;
};

class CZFakeSelectionSensor : public CZSelectionSensorBase {
  ZDECLARE_CLASS_ID(kZClassSelectionSensor, CZSelectionSensorBase)

 public:
  CZSelectionInfoBase* GetSelectionInfo() const override { return m_pInfo; }
  bool OnButtonDown(int, CZObject*) override {
    // Assigned on each press, so a press with m_bStartsDrag off also ends an earlier drag. The
    // drag does not depend on m_bReacts, which only sets the answer.
    m_bDragging = m_bStartsDrag;
    return m_bReacts;
  }
  CZSelectionInfoBase* m_pInfo = nullptr;
  bool m_bReacts = false;
  bool m_bStartsDrag = false;
};

class CZFakeInteractionHost : public IZInteractionHost {
 public:
  bool HasPrimaryViewer() override { return m_bViewer; }
  // Without a viewer this is false even though m_bReady is on by default.
  bool IsPrimaryViewerReady() override { return m_bViewer && m_bReady; }
  bool IsCursorInView() override { return m_bInView; }
  void SetMouseCapture(bool bCapture) override { m_Captures.push_back(bCapture); }
  CZIOEntity* GetPrimaryCamera() override { return m_pCamera; }
  int PickAt(bool, bool, int32_t, int32_t, int32_t, int32_t nWidth, int32_t nHeight) override {
    // The position is ignored and the pick result is fixed. What was hit comes from m_pPicked,
    // which the test sets beforehand.
    ++m_nPicks;
    m_nPickWidth = nWidth;
    m_nPickHeight = nHeight;
    return 7;
  }
  CZObject* GetPickedObject() override { return m_pPicked; }
  void PickInRect(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                  CZPtrFArray<CZObject>* pOut) override {
    m_BandRect = {nX, nY, nWidth, nHeight};
    // The objects are handed over as listed, with no test against the rectangle; only the last
    // rectangle is kept for checking.
    for (CZObject* pObject : m_InRect) pOut->Append(pObject);
  }
  void SetKeyboardFocus(bool bFocus) override { m_bFocus = bFocus; }
  void RequestUpdate() override { ++m_nUpdates; }
  void RequestRedraw() override { ++m_nRedraws; }
  void SetSelectionDragging(bool bDragging) override { m_bSelectionDragging = bDragging; }

  bool m_bViewer = true;
  bool m_bReady = true;
  bool m_bInView = true;
  CZIOEntity* m_pCamera = nullptr;
  CZObject* m_pPicked = nullptr;
  // The whole sequence of capture and release requests, so a test can check that they pair up.
  std::vector<bool> m_Captures;
  int m_nPicks = 0;
  int32_t m_nPickWidth = 0;
  int32_t m_nPickHeight = 0;
  bool m_bFocus = false;
  int m_nUpdates = 0;
  int m_nRedraws = 0;
  bool m_bSelectionDragging = false;
  std::vector<CZObject*> m_InRect;  // what a rectangle pick finds
  std::vector<int32_t> m_BandRect;  // the last rectangle asked for: centre and size
};

class CZRecHook : public IZHostEventHook {
 public:
  bool OnButton(int nButton, bool bDown, bool bDouble) override {
    // A double press of button 0 logs as "hook:button0downx2".
    m_Log.push_back("hook:button" + std::to_string(nButton) + (bDown ? "down" : "up") +
                    (bDouble ? "x2" : ""));
    return m_bHandles;
  }
  bool OnKey(int32_t nKey, bool bDown) override {
    m_Log.push_back("hook:key" + std::to_string(nKey) + (bDown ? "down" : "up"));
    return m_bHandles;
  }
  bool OnWheel(float fDelta) override {
    m_Log.push_back("hook:wheel" + std::to_string(static_cast<int>(fDelta)));
    return m_bHandles;
  }
  bool OnHover(CZObject*, bool bEntering) override {
    m_Log.push_back(bEntering ? "hook:enter" : "hook:leave");
    return m_bHandles;
  }
  ZEventLog m_Log;
  // Off by default, so the hook reports events as not handled until a test turns this on.
  bool m_bHandles = false;
};

class CZEventUniverse : public CZFakeUniverseMgr {
 public:
  // The same member is returned on each call, so changes persist between calls and the pointer is
  // valid only as long as this object lives.
  CZMouseState* GetCursorState() override { return &m_Cursor; }
  CZClock* GetUniverseClock() override { return &m_Clock; }
  CZMouseState m_Cursor;
  CZClock m_Clock;
};
