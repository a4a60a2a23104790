// Doubles for the behaviour, trigger and sensor tests: a framework that
// records scheduled triggers and answers a settable clock, an action that
// records the play controls it receives, a bare sensor, a composite action
// and a trigger owner that lists nothing.
#pragma once

#include <string>
#include <vector>

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZArray.h"
#include "CZFakeUniverseMgr.h"
#include "CZSensor.h"
#include "IZActionTriggerSrc.h"

class CZClock;

class CZRecordingUniverseMgr : public CZFakeUniverseMgr {
 public:
  struct SZScheduled {
    CZActionTrigger* m_pTrigger;
    bool m_bOn;
    float m_fDelay;
  };

  bool IsRunning() override { return m_bRunning; }
  bool IsHostEventHookActive() override { return m_bHookActive; }
  CZClock* GetUniverseClock() override { return m_pClock; }
  CZBehavior* GetDefaultBehavior() override { return m_pDefaultBehavior; }
  void ScheduleTrigger(CZActionTrigger* pTrigger, bool bOn, float fDelay) override {
    m_Scheduled.push_back({pTrigger, bOn, fDelay});
  }

  bool m_bRunning = false;
  bool m_bHookActive = false;
  CZClock* m_pClock = nullptr;
  CZBehavior* m_pDefaultBehavior = nullptr;
  std::vector<SZScheduled> m_Scheduled;
};

// Accepts every setting unless told otherwise and logs each play control by name.
class CZRecordingAction : public CZAction {
  ZDECLARE_CLASS_ID(9101, CZAction)

 public:
  void Start(float fLateness) override {
    m_Log.push_back("Start");
    m_Lateness.push_back(fLateness);
    m_bPlaying = true;
    m_bPausedNow = false;
  }
  void Resume() override { Record("Resume", true, false); }
  void ResumeBackward() override { Record("ResumeBackward", true, false); }
  void Stop() override { Record("Stop", false, false); }
  void Pause() override { Record("Pause", false, true); }
  void GotoStart() override { m_Log.push_back("GotoStart"); }
  void GotoEnd() override { m_Log.push_back("GotoEnd"); }
  bool IsRunning() override { return m_bPlaying; }
  bool IsPaused() override { return m_bPausedNow; }
  bool IsEdgeModeAllowed(int32_t) override { return m_bAllowEdgeModes; }
  bool IsStartKindAllowed(int32_t) override { return true; }
  bool IsStopKindAllowed(int32_t) override { return m_bAllowStopKinds; }
  int32_t GetDefaultEdgeMode() override { return m_nDefaultEdgeMode; }
  int32_t GetDefaultTriggerMode() override { return m_nDefaultTriggerMode; }
  int32_t GetDefaultStopKind() override { return m_nDefaultStopKind; }
  bool SupportsPreview() override { return m_bPreview; }

  // The log as one text: "Start Stop Start".
  std::string LogText() const;

  std::vector<std::string> m_Log;
  std::vector<float> m_Lateness;
  bool m_bPlaying = false;
  bool m_bPausedNow = false;
  bool m_bAllowEdgeModes = true;
  bool m_bAllowStopKinds = true;
  bool m_bPreview = false;
  int32_t m_nDefaultEdgeMode = 0;
  int32_t m_nDefaultTriggerMode = 1;
  int32_t m_nDefaultStopKind = 2;

 private:
  void Record(const char* szName, bool bPlaying, bool bPaused) {
    m_Log.push_back(szName);
    m_bPlaying = bPlaying;
    m_bPausedNow = bPaused;
  }
};

// A sensor class of its own: only the base's behaviour.
class CZRecordingSensor : public CZSensor {
  ZDECLARE_CLASS_ID(9102, CZSensor)
};

// Owns one trigger per sub-action entry; removing a trigger takes the composite
// off the sub-action's composite parents.
class CZTestCompositeAction : public CZAction, public IZActionTriggerSrc {
  ZDECLARE_CLASS_ID(9103, CZAction)

 public:
  ~CZTestCompositeAction() override;
  bool IsComposite() const override { return true; }
  int GetSubTriggerCount() override { return m_Triggers.GetCount(); }
  CZActionTrigger* GetSubTriggerAt(int nIndex) override { return m_Triggers.GetAt(nIndex); }
  void Reset() override;

  int IndexOfTrigger(const CZActionTrigger* pTrigger) const override { return m_Triggers.FindPtr(pTrigger); }
  void RemoveTrigger(CZActionTrigger* pTrigger) override;
  bool IsEventPort() const override { return false; }
  int GetEventIndex() const override { return 0; }
  CZSensor* GetSensor() const override { return nullptr; }

  CZActionTrigger* AddSubAction(CZAction* pAction);
  // When false, removing a trigger leaves the composites list alone.
  bool m_bLeavesCompositeList = true;

 private:
  CZPtrArray<CZActionTrigger> m_Triggers;
};

// An owner that lists none of the triggers that name it as their source.
class CZDeafTriggerSrc : public IZActionTriggerSrc {
 public:
  int IndexOfTrigger(const CZActionTrigger*) const override { return -1; }
  void RemoveTrigger(CZActionTrigger*) override { ++m_nRemoveCalls; }
  bool IsEventPort() const override { return false; }
  int GetEventIndex() const override { return 0; }
  CZSensor* GetSensor() const override { return nullptr; }
  int m_nRemoveCalls = 0;
};
