// Dents a shape's surface for as long as its event is held: the "on" edge
// makes a push-surface deformer that presses in, the "off" edge lets it spring
// back and deletes it once the surface is flat again.
#pragma once

#include <cstdint>

#include "CZDeformAction.h"

constexpr int32_t kZClassPushSurfaceAction = 177;
constexpr uint16_t kZChunkPushSurfaceAction = 40106;
constexpr int32_t kZParamPushActionFirstSize = 50008000;
constexpr int32_t kZParamPushActionSecondSize = 50008001;
constexpr int32_t kZParamPushActionDepth = 50008002;
constexpr int32_t kZParamPushActionPressRate = 50008003;
constexpr int32_t kZParamPushActionReleaseRate = 50008004;

class CZPushSurfaceAction : public CZDeformAction {
  ZDECLARE_CLASS_ID(kZClassPushSurfaceAction, CZDeformAction)

 public:
  CZPushSurfaceAction();

  int GetChunkTag() const override { return kZChunkPushSurfaceAction; }
  int GetChunkVersion() const override { return kZChunkPushSurfaceAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  void Start(float fLateness) override;

 private:
  float m_fDepth;
  float m_fSecondSize;
  float m_fFirstSize;
  float m_fPressRate;
};
