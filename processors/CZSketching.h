// Draws a freehand stroke: each evaluation brings the pointer onto the plane
// through the world origin that faces the camera and, once it has moved far
// enough, appends that point to the curve of its target shape. A run-time
// processor, never streamed; without a target it touches nothing.
#pragma once

#include "CZProcessor.h"
#include "CZVector3.h"

class CZShape;

constexpr int32_t kZClassSketching = 124;

class CZSketching : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClassSketching, CZProcessor)

 public:
  CZSketching() = default;
  ~CZSketching() override;
  CZSketching(const CZSketching&) = delete;
  CZSketching& operator=(const CZSketching&) = delete;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }
  bool IsManipulator() const override { return true; }
  int Evaluate() override;

  // The shape whose curve grows; deleting the shape deletes the sketch.
  void SetTarget(CZShape* pShape);
  CZShape* GetTarget() const { return m_pTarget; }
  // 0 or less: no snapping. A NaN or infinite step is refused.
  void SetGridStep(float fStep);
  const CZVector3& GetLastPoint() const { return m_LastPoint; }

 private:
  CZShape* m_pTarget = nullptr;  // not owned
  CZVector3 m_LastPoint{0.0f, 0.0f, 0.0f};
  float m_fMinDistanceSquared = 0.1f;
  float m_fGridStep = 0.0f;
};
