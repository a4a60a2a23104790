// Binds one event source (a sensor's event port or a composite action) to one
// action: decides what the source's on and off edges do to the action, after
// a delay, limited by a maximum count and a minimum interval per edge.
#pragma once

#include <cstdint>

#include "CZEntity.h"

class CZAction;
class CZIStream;
class CZOStream;
class CZSensor;
class IZActionTriggerSrc;
class IZUniverseMgr;

constexpr int32_t kZClassActionTrigger = 174;

constexpr int32_t kZParamTriggerEdgeMode = 70000001;
constexpr int32_t kZParamTriggerMode = 70000002;
constexpr int32_t kZParamTriggerStartKind = 70000003;
constexpr int32_t kZParamTriggerStopKind = 70000004;
constexpr int32_t kZParamTriggerFilter = 70000005;
constexpr int32_t kZParamTriggerMaxCount = 70000006;
constexpr int32_t kZParamTriggerDelay = 70000007;
constexpr int32_t kZParamTriggerMinInterval = 70000008;

class CZActionTrigger : public CZEntity {
  ZDECLARE_CLASS_ID(kZClassActionTrigger, CZEntity)

 public:
  CZActionTrigger();
  ~CZActionTrigger() override;

  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  bool IsReservedKind() const override { return false; }
  bool HasPersistentName() const override { return false; }
  // Takes the trigger off its action's list and clears the modes and kinds;
  // delay, interval, max count and the counters stay.
  void Reset() override;

  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  // Each value is stored only when the bound action accepts it.
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;

  // Binds the trigger to the action with the action's defaults.
  void InitForAction(CZAction* pAction, IZActionTriggerSrc* pSource);
  // Accepted only with an action that allows the mode.
  bool SetTriggerMode(int32_t nMode);
  void CopySettings(const CZActionTrigger& other);

  // The edge operations; lateness is the seconds by which the operation is late.
  // The actions they start may unbind, reset or discard the trigger: it stays
  // alive until the outermost operation returns.
  bool FireOn(float fLateness);
  bool FireOff(float fLateness);
  void DoStart(float fLateness);
  void DoStop();

  // How owners delete a trigger they created with new: resets it, then deletes
  // it at once, or when its edge operation under way returns.
  static void Discard(CZActionTrigger* pTrigger);
  bool IsFiring() const { return m_nFiringDepth > 0; }

  // The stream form its source writes and reads for it.
  int Write(CZOStream& stream, IZUniverseMgr* pUniverseMgr);
  int Read(CZIStream& stream, IZActionTriggerSrc* pSource, IZUniverseMgr* pUniverseMgr);

  CZSensor* GetSourceSensor() const;
  CZAction* GetAction() const { return m_pAction; }
  IZActionTriggerSrc* GetSource() const { return m_pSource; }
  int32_t GetEdgeMode() const { return m_nEdgeMode; }
  int32_t GetTriggerMode() const { return m_nTriggerMode; }
  int32_t GetStartKind() const { return m_nStartKind; }
  int32_t GetStopKind() const { return m_nStopKind; }
  int32_t GetMaxCount() const { return m_nMaxCount; }
  int32_t GetFilterValue() const { return m_nFilterValue; }
  float GetDelay() const { return m_fDelay; }
  float GetMinInterval() const { return m_fMinInterval; }
  bool GetToggleState() const { return m_bToggle; }
  int32_t GetOnCount() const { return m_nOnCount; }
  int32_t GetOffCount() const { return m_nOffCount; }
  float GetLastOnTime() const { return m_fLastOnTime; }
  float GetLastOffTime() const { return m_fLastOffTime; }

 private:
  // The framework the trigger answers to: its own, else its action's.
  IZUniverseMgr* GetFramework() const;
  void SetActionEnabled(bool bEnabled);
  // The operation of one edge of the mode; false when the mode has none.
  bool PerformEdge(bool bOn, float fLateness);
  bool Fire(bool bOn, float fLateness);
  void DoStartPinned(float fLateness);
  void DoStopPinned();
  void Pin() { ++m_nFiringDepth; }
  // Deletes the trigger when it was discarded while pinned: nothing may touch it afterwards.
  void Unpin();

  int32_t m_nEdgeMode;
  int32_t m_nTriggerMode;
  int32_t m_nStartKind;
  int32_t m_nStopKind;
  int32_t m_nMaxCount;
  int32_t m_nFilterValue;
  float m_fDelay;
  float m_fMinInterval;
  CZAction* m_pAction;            // not owned; the trigger is in its trigger list
  IZActionTriggerSrc* m_pSource;  // the owner
  bool m_bToggle;
  int32_t m_nOnCount;
  int32_t m_nOffCount;
  float m_fLastOnTime;
  float m_fLastOffTime;
  int32_t m_nFiringDepth;
  bool m_bDiscarded;
};
