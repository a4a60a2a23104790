// The 3D viewer the viewer manager keeps for pictures of the scene: it renders
// into a memory port for the page's image generation and for printing, and is
// never drawn by the scheduler.
#pragma once

#include "CZViewer3D.h"

constexpr int32_t kZClassOffscreenViewer = 220;

class CZOffscreenViewer : public CZViewer3D {
 public:
  static constexpr int32_t kClassID = kZClassOffscreenViewer;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassOffscreenViewer || CZViewer3D::IsKindOf(nClassID);
  }
  int32_t GetClassID() const override { return kZClassOffscreenViewer; }
  void* GetSelf() override { return this; }
  bool IsOffscreen() const override { return true; }
};
