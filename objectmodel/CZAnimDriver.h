// The processor that plays a keyed animation map onto one output: it turns
// the time of its time source into map time (speed, offset, direction), folds
// it into the map's range when cycling, freezes it while held, samples the map
// and writes the value; a play-once driver reports leaving the range through a
// universe event.
#pragma once

#include <cstdint>

#include "CZMixableProcessor.h"

class CZKeyedAnimMap;

constexpr int32_t kZClassAnimDriver = 82;

constexpr int32_t kZParamDriverInterpKind = 40100000;
constexpr int32_t kZParamDriverTension = 40100001;
constexpr int32_t kZParamDriverRelative = 40100002;
constexpr int32_t kZParamDriverCycle = 40100003;
constexpr int32_t kZParamDriverSpeed = 40100004;
constexpr int32_t kZParamDriverTimeOffset = 40100005;
constexpr int32_t kZParamDriverForward = 40100006;
constexpr int32_t kZParamDriverHold = 40100007;
constexpr int32_t kZParamDriverEndMode = 40100008;

// Extrapolation mode 0: the end keys' values are written outside the range.
constexpr int kZExtrapConstantMode = 0;

class CZAnimDriver : public CZMixableProcessor {
 public:
  static constexpr int32_t kClassID = kZClassAnimDriver;
  CZAnimDriver();
  ~CZAnimDriver() override {}

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassAnimDriver || CZMixableProcessor::IsKindOf(nClassID);
  }

  virtual CZKeyedAnimMap* GetKeyedMap() = 0;
  virtual CZEntity* GetTarget() = 0;
  virtual int32_t GetTargetParamID() = 0;
  virtual void Apply(float fTime, int nPreMode, int nPostMode) = 0;
  virtual float GetMapStartTime() = 0;
  virtual float GetMapEndTime() = 0;
  // Join (leave) the reader and writer lists of the time source, map and target.
  virtual void Connect();
  virtual void Disconnect();

  // Entity.
  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override { return nParamID != kZParamAll; }
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Processor.
  bool YieldsToManipulator() const override { return !m_bKeepDriving; }
  int GetNbInputs() override { return 1; }
  int GetNbOutputs() override { return 0; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int /*i*/, CZEntity** /*ppEntity*/, int32_t* /*pParamID*/) override {}
  bool IsOutput(CZEntity* pEntity, int32_t nParamID) override;
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveOutput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  void RemoveInput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  bool IsTimeDependent() override { return true; }
  void OnActivate() override;
  // 7, or 5555 when the time source, map or target is missing (nothing is written).
  int Evaluate() override;
  void OnDeactivate() override {}
  int CaptureCurrentState(int nKind, int32_t nParamID) override;

  // Plain field access.
  void SetTimeOffset(float fOffset) { m_fTimeOffset = fOffset; }
  float GetTimeOffset() const { return m_fTimeOffset; }
  void SetForward(bool bForward) { m_bForward = bForward; }
  bool IsForward() const { return m_bForward; }
  void SetPreExtrapolation(int nMode) { m_nPreMode = nMode; }
  int GetPreExtrapolation() const { return m_nPreMode; }
  void SetPostExtrapolation(int nMode) { m_nPostMode = nMode; }
  int GetPostExtrapolation() const { return m_nPostMode; }
  int GetInterpKind() const { return m_nInterpKind; }
  float GetSpeed() const { return m_fSpeed; }
  bool IsRelative() const { return m_bRelative; }
  bool IsHeld() const { return m_bHold; }
  float GetLastTime() const { return m_fLastTime; }
  CZEntity* GetTimeSource() const { return m_pTimeSource; }
  int32_t GetTimeParamID() const { return m_nTimeParamID; }
  void SetTimeSource(CZEntity* pSource, int32_t nParamID);
  void SetKeepDriving(bool bKeep) { m_bKeepDriving = bKeep; }

  // Time conversions; MapToClockTime is the inverse of ClockToMapTime.
  float ClockToMapTime(float fClock);
  float MapToClockTime(float fMap);
  float CycleTime(float fMap);
  // The clock times at which the map's range starts and stops playing.
  float GetStartClockTime();
  float GetEndClockTime();
  float GetClockDuration() { return GetEndClockTime() - GetStartClockTime(); }

  void Hold();
  void Release(bool bKeepPosition);
  void ApplyAtMapStart() { Apply(GetMapStartTime(), m_nPreMode, m_nPostMode); }
  void ApplyAtMapEnd() { Apply(GetMapEndTime(), m_nPreMode, m_nPostMode); }
  void CheckEndOfRange(float fTime);

 protected:
  // The defaults of the constructor and the reset (the reset keeps the
  // relative and keep-driving flags).
  void RestoreDefaults(bool bAll);
  virtual int32_t GetDefaultInterpKind() const { return 1; }
  // Whether a typed driver accepts the interpolation kind (0 to 4 in the base).
  virtual bool AcceptsInterpKind(int32_t nKind) const { return nKind >= 0 && nKind < 5; }
  // The map, target (and any further input) are set: the driver can be evaluated.
  virtual bool IsResolved() { return m_pTimeSource && GetKeyedMap() && GetTarget(); }
  float GetSourceTime();
  // What Apply does at map time t: skip (-1), write the first value (0), the
  // last value (1), or sample the map (2).
  enum { kZApplySkip = -1, kZApplyFirst = 0, kZApplyLast = 1, kZApplySample = 2 };
  int ClassifyApplyTime(float fTime, int nPreMode, int nPostMode) {
    if (fTime < GetMapStartTime()) return nPreMode == kZExtrapConstantMode ? kZApplyFirst : kZApplySkip;
    if (fTime > GetMapEndTime()) return nPostMode == kZExtrapConstantMode ? kZApplyLast : kZApplySkip;
    return kZApplySample;
  }
  // The map's value at map time t by the rule above; false when t is skipped.
  // For maps that answer their value (float, long, bool)...
  template <class TMap, class TValue>
  bool SampleValue(TMap* pMap, float fTime, int nPreMode, int nPostMode, TValue& out) {
    switch (ClassifyApplyTime(fTime, nPreMode, nPostMode)) {
      case kZApplyFirst:
        out = pMap->GetFirstValue();
        return true;
      case kZApplyLast:
        out = pMap->GetLastValue();
        return true;
      case kZApplySample:
        out = pMap->GetValueAt(fTime, GetInterpKind(), nPreMode, nPostMode);
        return true;
      default:
        return false;
    }
  }
  // ...and for maps that fill an out value.
  template <class TMap, class TValue>
  bool SampleInto(TMap* pMap, float fTime, int nPreMode, int nPostMode, TValue& out) {
    switch (ClassifyApplyTime(fTime, nPreMode, nPostMode)) {
      case kZApplyFirst:
        pMap->GetFirstValue(out);
        return true;
      case kZApplyLast:
        pMap->GetLastValue(out);
        return true;
      case kZApplySample:
        pMap->GetValueAt(fTime, GetInterpKind(), nPreMode, nPostMode, out);
        return true;
      default:
        return false;
    }
  }
  void SetInterpKindField(int32_t nKind) { m_nInterpKind = nKind; }

 private:
  CZEntity* m_pTimeSource;  // not owned
  int32_t m_nTimeParamID;
  bool m_bRelative;
  float m_fSpeed;
  float m_fTimeOffset;
  bool m_bForward;
  bool m_bHold;
  float m_fHeldTime;
  int32_t m_nInterpKind;
  int32_t m_nPostMode;
  int32_t m_nPreMode;
  float m_fLastTime;
  float m_fHoldCompensation;
  bool m_bKeepDriving;
};
