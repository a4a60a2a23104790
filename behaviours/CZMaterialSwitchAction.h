// Gives a shape another material and can put the previous one back (or take
// the material away again from a shape that had none). The previous material
// is remembered in an address record, saved with the action in the run-time
// stream mode.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "SZEntityAddr.h"

class CZShape;

constexpr int32_t kZClassMaterialSwitchAction = 190;
constexpr uint16_t kZChunkMaterialSwitchAction = 40118;

class CZMaterialSwitchAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassMaterialSwitchAction, CZAction)

 public:
  CZMaterialSwitchAction();
  ~CZMaterialSwitchAction() override;
  CZMaterialSwitchAction(const CZMaterialSwitchAction&) = delete;
  CZMaterialSwitchAction& operator=(const CZMaterialSwitchAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkMaterialSwitchAction; }
  int GetChunkVersion() const override { return kZChunkMaterialSwitchAction + 1; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action.
  void Start(float fLateness) override;
  void Stop() override { RestoreSavedState(); }
  int GetDataCount() override { return 1; }
  CZEntity* GetData(int i) override;
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override;

  // Binding in code (what reading the references does); the material is a
  // material property (class 50).
  void Bind(CZShape* pShape, CZProperty* pMaterial);
  // Written only with its shape and material: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape && m_pMaterial; }
  CZShape* GetShape() const { return m_pShape; }
  CZProperty* GetMaterial() const { return m_pMaterial; }
  CZEntity* GetSavedMaterial() const { return m_SavedMaterial.m_pEntity; }
  bool HadNoMaterial() const { return m_bHadNoMaterial; }

 private:
  void Unbind();

  CZShape* m_pShape;        // not owned; the action is its writer
  CZProperty* m_pMaterial;  // not owned; the action is its reader
  SZEntityAddr m_SavedMaterial;
  bool m_bHadNoMaterial;
};
