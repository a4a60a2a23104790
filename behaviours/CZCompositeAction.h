// An action whose only content is an ordered list of triggers on other
// actions: a start fires all of them, one at random, the next in sequence or
// the next in a cycle; a stop makes the same selection with the off edge. The
// composite owns its triggers and is their source, beside the sensors' ports.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZArray.h"
#include "IZActionTriggerSrc.h"

constexpr int32_t kZClassCompositeAction = 175;
constexpr uint16_t kZChunkCompositeAction = 40134;

// Selection mode: 1 all, 2 random, 3 sequence, 4 cycle.
constexpr int32_t kZParamCompositeMode = 50000500;

class CZCompositeAction : public CZAction, public IZActionTriggerSrc {
  ZDECLARE_CLASS_ID(kZClassCompositeAction, CZAction)

 public:
  enum { kModeAll = 1, kModeRandom = 2, kModeSequence = 3, kModeCycle = 4 };

  CZCompositeAction();
  ~CZCompositeAction() override;
  CZCompositeAction(const CZCompositeAction&) = delete;
  CZCompositeAction& operator=(const CZCompositeAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkCompositeAction; }
  int GetChunkVersion() const override { return kZChunkCompositeAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action.
  bool IsComposite() const override { return true; }
  void Start(float fLateness) override;
  void Stop() override;
  float GetDuration() override;
  bool IsRunning() override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsTriggerModeAllowed(int32_t /*nTriggerMode*/) override { return true; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultTriggerMode() override { return 1; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  int GetSubTriggerCount() override { return m_Triggers.GetCount(); }
  CZActionTrigger* GetSubTriggerAt(int nIndex) override;
  int32_t GetCompositeMode() override { return m_nMode; }

  // IZActionTriggerSrc.
  int IndexOfTrigger(const CZActionTrigger* pTrigger) const override { return m_Triggers.FindPtr(pTrigger); }
  void RemoveTrigger(CZActionTrigger* pTrigger) override;
  bool IsEventPort() const override { return false; }
  int GetEventIndex() const override { return 0; }
  CZSensor* GetSensor() const override { return nullptr; }
  CZCompositeAction* GetCompositeAction() override { return this; }

  // The first trigger whose action is the given one, or -1.
  int IndexOfAction(const CZAction* pAction) const;
  // Takes the composite off the sub-action's parents, resets and deletes the
  // trigger; the current index stays as it is.
  void RemoveTriggerAt(int nIndex);
  // A new trigger on the action with the action's defaults (building in code).
  CZActionTrigger* AddSubAction(CZAction* pAction);
  // Fires the trigger now, or schedules it with the framework when its delay
  // exceeds the lateness.
  void FireTrigger(int nIndex, bool bOn, float fLateness);
  void FireSelection(bool bOn, float fLateness);

  int32_t GetMode() const { return m_nMode; }
  int32_t GetCurrentIndex() const { return m_nCurrent; }

 private:
  CZPtrArray<CZActionTrigger> m_Triggers;  // owned, in firing order
  int32_t m_nMode;
  int32_t m_nCurrent;  // fired last by modes 2 to 4; -1 before
  // Set while the composite fires (a start reached again synchronously, through
  // a cycle of composites, returns at once) and while it walks its sub-actions
  // for a duration or a running state (a stream may make the tree a cycle).
  bool m_bFiring;
  bool m_bWalking;
};
