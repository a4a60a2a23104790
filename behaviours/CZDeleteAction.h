// A one-shot action that removes one entity from its world. While the
// framework runs the removal waits for the start of the next tick.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "SZEntityAddr.h"

constexpr int32_t kZClassDeleteAction = 198;
constexpr uint16_t kZChunkDeleteAction = 40146;

class CZDeleteAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassDeleteAction, CZAction)

 public:
  CZDeleteAction() {}
  ~CZDeleteAction() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkDeleteAction; }
  int GetChunkVersion() const override { return kZChunkDeleteAction + 1; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  void Start(float fLateness) override;
  bool IsValid() override { return m_Entity.m_pEntity != nullptr; }
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  int GetDataCount() override { return 0; }
  CZEntity* GetData(int /*i*/) override { return nullptr; }
  int GetTargetCount() override { return GetTargetObject() ? 1 : 0; }
  CZObject* GetTarget(int i) override { return i == 0 ? GetTargetObject() : nullptr; }
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode != 2; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == kZStopKindNone; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return kZStopKindNone; }

  // What reading the references does, for actions made in code.
  void SetEntity(CZIOEntity* pEntity);
  CZEntity* GetEntity() const { return m_Entity.m_pEntity; }

 private:
  CZObject* GetTargetObject() const;
  void DropEntity();

  SZEntityAddr m_Entity;  // linked while set; the action is a writer of it
};
