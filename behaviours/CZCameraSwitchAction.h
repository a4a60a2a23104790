// Makes a camera the primary viewer's camera and can put the previous one
// back. The previous camera is remembered in an address record, saved with
// the action in the run-time stream mode, so that a world written in the
// middle of a preview can still be restored.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "SZEntityAddr.h"

class CZCamera;

constexpr int32_t kZClassCameraSwitchAction = 193;
constexpr uint16_t kZChunkCameraSwitchAction = 40130;

class CZCameraSwitchAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassCameraSwitchAction, CZAction)

 public:
  CZCameraSwitchAction();
  ~CZCameraSwitchAction() override;
  CZCameraSwitchAction(const CZCameraSwitchAction&) = delete;
  CZCameraSwitchAction& operator=(const CZCameraSwitchAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkCameraSwitchAction; }
  int GetChunkVersion() const override { return kZChunkCameraSwitchAction + 1; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action.
  void Start(float fLateness) override;
  void Stop() override { RestoreSavedState(); }
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override;

  // Binding in code (what reading the references does).
  void SetCamera(CZCamera* pCamera);
  // Written only with its camera: the reader refuses it without.
  bool IsPersistent() const override { return m_pCamera != nullptr; }
  CZCamera* GetCamera() const { return m_pCamera; }
  CZEntity* GetSavedCamera() const { return m_SavedCamera.m_pEntity; }

 private:
  CZCamera* m_pCamera;  // not owned; the action is its writer
  SZEntityAddr m_SavedCamera;
};
