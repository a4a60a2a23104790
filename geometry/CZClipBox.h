// A box generator whose projected corners give the window rectangle that a
// camera redraws when its clip flag is set. The box itself draws in red.
#pragma once

#include "CZMeshCube.h"
#include "IZWindowProjector.h"

constexpr int32_t kZClassClipBox = 28;

class CZClipBox : public CZMeshCube {
  ZDECLARE_CLASS_ID(kZClassClipBox, CZMeshCube)

 public:
  CZClipBox();
  ~CZClipBox() override;

  bool IsCopyable() const override { return false; }
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 20216; }
  int GetChunkVersion() const override { return 20217; }
  void RemoveCustomParams() override;
  void Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) override;
  bool IsGenerated() const override { return true; }
  void Clear() override;

  void ResetClipRect();
  // Copies the bounds out; answers whether a rectangle was computed since the last reset.
  bool GetClipRect(int32_t& nMinX, int32_t& nMaxX, int32_t& nMinY, int32_t& nMaxY) const;
  // The window rectangle covering the box's projected corners. The corners are
  // carried to world space by the first owner's kinematic state; a box without
  // an owner (or whose owner has no state) takes its own frame as the world.
  void ComputeClipRect(const SZViewportRect& viewport, IZWindowProjector* pCamera);

 private:
  // Minimum bounds past the viewport, maximum bounds -1; the valid flag stays.
  void SetEmptyBounds(const SZViewportRect& viewport);

  bool m_bClipRectValid;
  int32_t m_nClipMinX;
  int32_t m_nClipMaxX;
  int32_t m_nClipMinY;
  int32_t m_nClipMaxY;
};
