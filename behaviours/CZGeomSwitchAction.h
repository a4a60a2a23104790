// Gives a shape another geometry and can put the previous one back. The
// previous geometry is remembered in an address record, saved with the action
// in the run-time stream mode.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "SZEntityAddr.h"

class CZGeometry;
class CZShape;

constexpr int32_t kZClassGeomSwitchAction = 189;
constexpr uint16_t kZChunkGeomSwitchAction = 40116;

class CZGeomSwitchAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassGeomSwitchAction, CZAction)

 public:
  CZGeomSwitchAction();
  ~CZGeomSwitchAction() override;
  CZGeomSwitchAction(const CZGeomSwitchAction&) = delete;
  CZGeomSwitchAction& operator=(const CZGeomSwitchAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkGeomSwitchAction; }
  int GetChunkVersion() const override { return kZChunkGeomSwitchAction + 1; }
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

  // Binding in code (what reading the references does).
  void Bind(CZShape* pShape, CZGeometry* pGeometry);
  // Written only with its shape and geometry: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape && m_pGeometry; }
  CZShape* GetShape() const { return m_pShape; }
  CZGeometry* GetGeometry() const { return m_pGeometry; }
  CZEntity* GetSavedGeometry() const { return m_SavedGeometry.m_pEntity; }

 private:
  void Unbind();

  CZShape* m_pShape;        // not owned; the action is its writer
  CZGeometry* m_pGeometry;  // not owned; the action is its reader
  SZEntityAddr m_SavedGeometry;
};
