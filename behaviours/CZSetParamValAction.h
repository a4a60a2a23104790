// Sets one element of one parameter of an entity to a stored value, at once
// or as a timed transition played by an animation driver over a two-key map.
// Stopping an instant set puts the previous value back; stopping a transition
// freezes it where it is. The value overwritten by the last start is kept for
// the preview's restore.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZTypedValue.h"
#include "IZUniverseEventHandler.h"
#include "SZEntityAddr.h"

class CZAnimDriver;
class CZKeyedAnimMap;

constexpr int32_t kZClassSetParamValAction = 181;
constexpr uint16_t kZChunkSetParamValAction = 40128;

constexpr int32_t kZParamSetValValue = 50004000;
constexpr int32_t kZParamSetValRelative = 50004001;
constexpr int32_t kZParamSetValDuration = 50004002;
constexpr int32_t kZParamSetValInterpolation = 50004003;

class CZSetParamValAction : public CZAction, public IZUniverseEventHandler {
  ZDECLARE_CLASS_ID(kZClassSetParamValAction, CZAction)

 public:
  CZSetParamValAction();
  ~CZSetParamValAction() override;
  CZSetParamValAction(const CZSetParamValAction&) = delete;
  CZSetParamValAction& operator=(const CZSetParamValAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkSetParamValAction; }
  int GetChunkVersion() const override { return kZChunkSetParamValAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetCustomParamValue(int32_t nParamID, CZTypedValue& value) override;
  void SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with a target and a value set: an unset value has no stream form.
  bool IsPersistent() const override {
    return m_Target.m_pEntity != nullptr && m_Value.GetType() != kZValueEmpty;
  }

  // Action.
  void Start(float fLateness) override;
  void Stop() override;
  float GetDuration() override { return m_fDuration; }
  bool IsRunning() override { return m_bTransitionRunning; }
  bool IsValid() override { return m_Target.m_pEntity != nullptr; }
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) override;
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  int GetDataCount() override { return m_pDriver ? 1 : 0; }
  CZEntity* GetData(int i) override;
  int GetTargetCount() override;
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override;
  bool NeedsUpdateAfterStart() override { return m_fDuration > 0.0f; }

  // The driver's end event stops the transition; a null entity drops the handler.
  void OnUniverseEvent(CZEntity* pEntity) override;

  // Binding in code (what reading the references does): the target element,
  // and a driver that is kept only with a two-key keyed map.
  void SetTarget(CZEntity* pEntity, int32_t nParamID, int32_t nIndex);
  void SetDriver(CZAnimDriver* pDriver);
  CZAnimDriver* GetDriver() const { return m_pDriver; }
  const SZEntityAddr& GetTargetAddr() const { return m_Target; }
  bool HasSavedValue() const { return m_bHasSaved; }
  const CZTypedValue& GetSavedValue() const { return m_SavedValue; }
  bool IsHandlerRegistered() const { return m_bHandler; }

 private:
  void Link();
  void Unlink();
  void CaptureGroupOffsets();
  void AddHandler();
  void RemoveHandler();

  SZEntityAddr m_Target;
  CZTypedValue m_Value;
  bool m_bRelative;
  CZAnimDriver* m_pDriver;       // not owned; a world processor
  CZKeyedAnimMap* m_pDriverMap;  // not owned; the driver's map
  float m_fDuration;
  int32_t m_nInterpolation;
  CZTypedValue m_SavedValue;
  bool m_bHasSaved;
  bool m_bTransitionRunning;
  bool m_bHandler;  // registered as universe event handler
};
