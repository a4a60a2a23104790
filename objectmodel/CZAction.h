// Base of all actions: the play controls that triggers drive, and the checks
// and defaults by which an action shapes the triggers bound to it.
#pragma once

#include "CZArray.h"
#include "CZFlexArray.h"
#include "CZIOEntity.h"

class CZActionTrigger;
class CZObject;

constexpr int32_t kZClassAction = 173;

// Reads false; writing true starts the action, false stops it when it allows a plain stop.
constexpr int32_t kZParamActionRunning = 50000001;

// Stop kind of actions that cannot be stopped.
constexpr int32_t kZStopKindNone = 4;

class CZAction : public CZIOEntity {
 public:
  static constexpr int32_t kClassID = kZClassAction;
  CZAction();
  ~CZAction() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassAction || CZIOEntity::IsKindOf(nClassID);
  }
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return true; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;

  virtual bool IsComposite() const { return false; }
  // Lateness: the seconds by which the start is late. Every action class
  // answers it; the base does nothing so that a bare action stays usable.
  virtual void Start(float /*fLateness*/) {}
  virtual void StartBackward() {}
  virtual void Resume() {}
  virtual void ResumeBackward() {}
  virtual void Stop() {}
  virtual void Pause() {}
  virtual void GotoStart() {}
  virtual void GotoEnd() {}
  virtual float GetDuration() { return 0.0f; }
  virtual bool IsRunning() { return false; }
  virtual bool IsPaused() { return false; }
  virtual void OnClockStarted() {}
  virtual void OnClockStopped() {}
  virtual bool IsValid() { return true; }
  // Told that a parameter (or one element) of an entity the action uses is going away.
  virtual void OnIndexedParamRemoved(SZEntityAddr& /*addr*/, bool /*bWholeParam*/) {}
  virtual bool ReferencesParam(CZEntity* /*pEntity*/, int32_t nParamID) { return nParamID == kZParamAll; }
  virtual void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) {}
  virtual int GetDataCount() { return 0; }
  virtual CZEntity* GetData(int /*i*/) { return nullptr; }
  virtual int GetTargetCount() { return 0; }
  virtual CZObject* GetTarget(int /*i*/) { return nullptr; }
  // What a trigger bound to this action may be set to.
  virtual bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) { return false; }
  virtual bool IsTriggerModeAllowed(int32_t nTriggerMode);
  virtual bool IsStartKindAllowed(int32_t nStartKind) { return nStartKind == 1; }
  virtual bool IsStopKindAllowed(int32_t /*nStopKind*/) { return false; }
  virtual int32_t GetDefaultEdgeMode() { return 1; }
  virtual int32_t GetDefaultTriggerMode() { return 1; }
  virtual int32_t GetDefaultStartKind() { return 1; }
  virtual int32_t GetDefaultStopKind() { return 1; }
  virtual bool SupportsPreview() { return false; }
  virtual void RestoreSavedState() {}
  virtual bool NeedsUpdateAfterStart() { return false; }
  // The triggers a composite action owns, one per sub-action entry; other
  // actions own none. Behaviours walk action trees through them, and an action
  // leaving its composite parents finds its entries there.
  virtual int GetSubTriggerCount() { return 0; }
  // A composite's selection (1 all triggers, 2 random, 3 sequence, 4 cycle); 0 for other actions.
  virtual int32_t GetCompositeMode() { return 0; }
  virtual CZActionTrigger* GetSubTriggerAt(int /*nIndex*/) { return nullptr; }

  void RegisterAsReader(CZIOEntity* pEntity);
  void UnregisterAsReader(CZIOEntity* pEntity);
  void RegisterAsWriter(CZIOEntity* pEntity);
  void UnregisterAsWriter(CZIOEntity* pEntity);

  // The triggers that target the action (their sources own them).
  void AddTrigger(CZActionTrigger* pTrigger);
  void RemoveTrigger(CZActionTrigger* pTrigger);
  int GetTriggerCount() const { return m_Triggers.GetCount(); }
  CZActionTrigger* GetTriggerAt(int nIndex) const;

  // The composite actions that contain the action, one entry per sub-action
  // entry; the composites keep the list.
  void AddCompositeParent(CZAction* pComposite) { m_Composites.Append(pComposite); }
  // Removes one entry of the composite when it is there.
  void RemoveCompositeParent(CZAction* pComposite);
  int GetCompositeCount() const { return m_Composites.GetCount(); }
  CZAction* GetCompositeAt(int nIndex) const;
  // While composites contain the action, the last of them drops its first entry of it.
  void RemoveFromComposites();

  // The behaviours the action belongs to; behaviours keep the list.
  void AddBehavior(CZBehavior* pBehavior) { m_Behaviors.AppendPtrUnique(pBehavior); }
  void RemoveBehavior(CZBehavior* pBehavior) { m_Behaviors.Remove(pBehavior); }
  const CZBehaviorPtrFArray& GetBehaviors() const { return m_Behaviors; }

  // Only triggers change it: a disabled action ignores the triggers that cannot enable it.
  bool IsEnabled() const { return m_bEnabled; }
  void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }

 private:
  CZPtrArray<CZActionTrigger> m_Triggers;  // not owned
  CZPtrArray<CZAction> m_Composites;       // not owned
  CZBehaviorPtrFArray m_Behaviors;         // not owned
  bool m_bEnabled;
};
