// Gives a material another colour while it runs and puts the material's colour
// back when it stops. It is made by class id only; its creator gives it the
// material and the shift colour.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZColor.h"

class CZMaterial;

constexpr int32_t kZClassColorShiftAction = 187;

class CZColorShiftAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassColorShiftAction, CZAction)

 public:
  CZColorShiftAction();
  ~CZColorShiftAction() override;
  CZColorShiftAction(const CZColorShiftAction&) = delete;
  CZColorShiftAction& operator=(const CZColorShiftAction&) = delete;

  void Reset() override;
  void Start(float fLateness) override;
  void Stop() override;
  // The material is no object: the target list names nothing, the data list the material.
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int /*i*/) override { return nullptr; }
  int GetDataCount() override { return 1; }
  CZEntity* GetData(int i) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }

  // The action writes the material while it is set.
  void SetMaterial(CZMaterial* pMaterial);
  CZMaterial* GetMaterial() const { return m_pMaterial; }
  void SetShiftColor(const CZColor& color) { m_ShiftColor = color; }
  const CZColor& GetShiftColor() const { return m_ShiftColor; }
  const CZColor& GetSavedColor() const { return m_SavedColor; }

 private:
  CZMaterial* m_pMaterial;  // not owned
  CZColor m_ShiftColor;
  CZColor m_SavedColor;
};
