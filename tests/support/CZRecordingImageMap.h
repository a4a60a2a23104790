// An image map that has pixels at once and counts its texture bindings, for
// the drawing tests of materials and shaders.
#pragma once

#include <cstdint>

#include "CZImageMap.h"
#include "ZPixelFormat.h"

class CZRecordingImageMap : public CZImageMap {
 public:
  int32_t GetClassID() const override { return kZClassImageMap; }
  void* GetSelf() override { return this; }
  void Load() override {}
  bool HasPixels() override { return true; }
  uint32_t GetPixelFormat() override { return kZPixelRGB; }
  float GetMinAlpha() override { return m_fMinAlpha; }
  float GetMaxAlpha() override { return m_fMaxAlpha; }
  void GetMeanColor(bool, CZColor& out) override { out = CZColor(0.5f, 0.5f, 0.5f, 1.0f); }
  bool BindTexture(IZGraphPort3D*, bool) override {
    ++m_nBinds;
    return true;
  }
  void UnbindTexture(IZGraphPort3D*, bool) override { ++m_nUnbinds; }

  int m_nBinds = 0;
  int m_nUnbinds = 0;
  float m_fMinAlpha = 1.0f;
  float m_fMaxAlpha = 1.0f;
};
