// Switches one element of one parameter of an entity between two stored
// values: a start writes the on value, a stop the off value. Its default
// trigger mode makes the events of one port alternate between the two. The
// value overwritten by the last start is kept for the preview's restore.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZTypedValue.h"
#include "SZEntityAddr.h"

constexpr int32_t kZClassToggleParamAction = 180;
constexpr uint16_t kZChunkToggleParamAction = 40112;

constexpr int32_t kZParamToggleOnValue = 50003000;
constexpr int32_t kZParamToggleOffValue = 50003001;

class CZToggleParamAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassToggleParamAction, CZAction)

 public:
  CZToggleParamAction();
  ~CZToggleParamAction() override;
  CZToggleParamAction(const CZToggleParamAction&) = delete;
  CZToggleParamAction& operator=(const CZToggleParamAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkToggleParamAction; }
  int GetChunkVersion() const override { return kZChunkToggleParamAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetCustomParamValue(int32_t nParamID, CZTypedValue& value) override;
  void SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with a target and both values set: an unset value has no stream form.
  bool IsPersistent() const override {
    return m_Target.m_pEntity != nullptr && m_OnValue.GetType() != kZValueEmpty &&
           m_OffValue.GetType() != kZValueEmpty;
  }

  // Action.
  void Start(float fLateness) override;
  void Stop() override;
  bool IsRunning() override { return false; }
  bool IsValid() override { return m_Target.m_pEntity != nullptr; }
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) override;
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  int GetTargetCount() override { return m_Target.m_pEntity ? 1 : 0; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultTriggerMode() override { return 3; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override;
  bool NeedsUpdateAfterStart() override { return false; }

  // Binding in code (what reading the references does).
  void SetTarget(CZEntity* pEntity, int32_t nParamID, int32_t nIndex);
  const SZEntityAddr& GetTargetAddr() const { return m_Target; }
  bool HasSavedValue() const { return m_bHasSaved; }
  float GetReserved() const { return m_fReserved; }

 private:
  void Write(const CZTypedValue& value);

  SZEntityAddr m_Target;
  CZTypedValue m_OnValue;
  CZTypedValue m_OffValue;
  float m_fReserved;  // kept in the stream only
  CZTypedValue m_SavedValue;
  bool m_bHasSaved;
};
