// Dents a shape's surface for as long as its event is held: the "on" edge
// makes a push-surface deformer that presses in, the "off" edge lets it spring
// back and deletes it once the surface is flat again.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "IZUniverseEventHandler.h"
#include "SZEntityAddr.h"

class CZShape;
class IZGeomModifier;

constexpr int32_t kZClassPushSurfaceAction = 177;
constexpr uint16_t kZChunkPushSurfaceAction = 40106;
constexpr int32_t kZParamPushActionFirstSize = 50008000;
constexpr int32_t kZParamPushActionSecondSize = 50008001;
constexpr int32_t kZParamPushActionDepth = 50008002;
constexpr int32_t kZParamPushActionPressRate = 50008003;
constexpr int32_t kZParamPushActionReleaseRate = 50008004;

class CZPushSurfaceAction : public CZAction, public IZUniverseEventHandler {
  ZDECLARE_CLASS_ID(kZClassPushSurfaceAction, CZAction)

 public:
  CZPushSurfaceAction();
  ~CZPushSurfaceAction() override;
  CZPushSurfaceAction(const CZPushSurfaceAction&) = delete;
  CZPushSurfaceAction& operator=(const CZPushSurfaceAction&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkPushSurfaceAction; }
  int GetChunkVersion() const override { return kZChunkPushSurfaceAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its shape: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  void Start(float fLateness) override;
  void Stop() override;
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode == 2; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultEdgeMode() override { return 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }

  // The deformer's end event finishes the release; a null entity finishes too.
  void OnUniverseEvent(CZEntity* pEntity) override;

  // Binding in code (what reading the references does).
  void SetShape(CZShape* pShape);
  CZShape* GetShape() const { return m_pShape; }
  IZGeomModifier* GetDeformer() const;
  bool IsReleasing() const { return m_bReleasing; }

 private:
  void Finish();
  void RemoveHandler();

  CZShape* m_pShape;  // not owned; the action is its writer
  float m_fDepth;
  float m_fSecondSize;
  float m_fFirstSize;
  float m_fPressRate;
  float m_fReleaseRate;
  SZEntityAddr m_Deformer;  // the push deformer, made and deleted through the framework
  bool m_bReleasing;
  bool m_bHandler;
};
