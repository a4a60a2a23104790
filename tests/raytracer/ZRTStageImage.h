// An image map whose load state a test sets by hand, and a picture decoder
// that turns any bytes into a 2 x 2 grey picture, for textures made from
// named buffers.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZImageMap.h"

class CZStageImage : public CZImageMap {
 public:
  int32_t GetClassID() const override { return kZClassImage; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassImage || CZImageMap::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  bool IsReady() const override { return m_bReady; }
  bool IsDownloading() const override { return m_bDownloading; }
  int GetLoadState() const override { return m_nLoadState; }
  void Load() override { ++m_nLoads; }
  bool HasPixels() override { return false; }
  void GetMeanColor(bool, CZColor& out) override { out = CZColor(1, 1, 1, 1); }
  float GetMinAlpha() override { return 1.0f; }
  float GetMaxAlpha() override { return 1.0f; }
  uint32_t GetPixelFormat() override { return 2; }
  bool BindTexture(IZGraphPort3D*, bool) override { return true; }
  void UnbindTexture(IZGraphPort3D*, bool) override {}

  bool m_bReady = false;
  bool m_bDownloading = false;
  int m_nLoadState = 0;
  int m_nLoads = 0;
};

inline int ZDecodeGreyPicture(const uint8_t*, int32_t, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
                              uint32_t* pFormat, float*, float*) {
  *ppPixels = new uint8_t[12];
  for (int i = 0; i < 12; ++i) (*ppPixels)[i] = 128;
  *pWidth = *pHeight = 2;
  *pFormat = 2;
  return 7;
}
