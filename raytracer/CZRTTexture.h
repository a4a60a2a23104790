// The ray tracer's textures: a shared, reference-counted source of surface
// colour. An image texture keeps its picture as linear floating-point mip
// levels for nearest, bilinear and elliptical weighted-average lookups; a
// constant texture answers its material's colour.
#pragma once

#include <cstdint>
#include <vector>

#include "CZRefCounted.h"
#include "SZEntityAddr.h"

class CZImageMap;
class CZMaterial;
class CZTextureBuffer;
class IZViewerMgr;
struct SZTextureLayer;

// A lookup's input: image coordinates (after the layer's transform) and,
// with bDifferentials, their derivatives along the two screen axes.
struct SZRTTexLookup {
  float m_fU = 0.0f;
  float m_fV = 0.0f;
  bool m_bDifferentials = false;
  float m_fDuDx = 0.0f, m_fDvDx = 0.0f, m_fDuDy = 0.0f, m_fDvDy = 0.0f;
};

struct SZRTMipLevel {
  std::vector<float> m_Floats;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nChannels = 0;
  int32_t m_nRowLength = 0;  // floats per row
  int64_t m_nLastRow = 0;    // offset of the last row, in floats
};

// The mip chain of one picture. Levels finer than the byte cap allows are
// dropped, so that one huge picture cannot take the machine's memory; the
// lookups then start at the first kept level.
class CZRTMipData {
 public:
  static constexpr int64_t kMaxBytes = int64_t(256) << 20;

  // False when the buffer has no pixels or an unknown format.
  bool Build(const CZTextureBuffer& buffer, int64_t nMaxBytes = kMaxBytes);
  void Clear();
  bool IsBuilt() const { return !m_Levels.empty(); }

  int32_t GetChannels() const { return m_nChannels; }
  bool HasAlpha() const { return m_bHasAlpha; }
  int32_t GetLevelCount() const { return m_nLevelCount; }
  int32_t GetFirstLevel() const { return m_nFirstLevel; }
  // Null for a dropped or missing level.
  const SZRTMipLevel* GetLevel(int32_t nLevel) const;
  float GetBaseWidth() const { return m_fBaseWidth; }
  float GetBaseHeight() const { return m_fBaseHeight; }

  // Channel values into pOut (GetChannels() floats).
  void Nearest(float u, float v, bool bRepeatU, bool bRepeatV, float* pOut) const;
  void Bilinear(float u, float v, bool bRepeatU, bool bRepeatV, float* pOut) const;
  void Elliptical(const SZRTTexLookup& in, bool bRepeatU, bool bRepeatV, float* pOut) const;

 private:
  const SZRTMipLevel& Finest() const { return m_Levels.front(); }

  std::vector<SZRTMipLevel> m_Levels;  // from m_nFirstLevel on
  int32_t m_nChannels = 0;
  bool m_bHasAlpha = false;
  int32_t m_nLevelCount = 0;
  int32_t m_nFirstLevel = 0;
  int32_t m_nFullWidth = 0;
  int32_t m_nFullHeight = 0;
  float m_fBaseWidth = 0.0f;
  float m_fBaseHeight = 0.0f;
};

// Wraps an integer texel coordinate: repeat takes it modulo the size, else it
// is clamped to 0..size - 1.
int32_t ZRTWrapTexel(int32_t n, int32_t nSize, bool bRepeat);
// The elliptical filter's weight table: entry k = exp(-2k/128) (1 - (k/128)^2).
const float* ZRTGaussianTable();

class CZRTTexture : public CZRefCounted {
 public:
  virtual void ReleaseSource() = 0;
  virtual bool HasSource() const = 0;
  virtual bool IsForMaterial(const CZMaterial* /*pMaterial*/) const { return false; }
  virtual bool IsForImage(const CZImageMap* /*pMap*/) const { return false; }
  virtual void Prepare() {}
  virtual bool IsImageBased() const = 0;
  virtual bool HasPixels() const = 0;
  // The RGBA colour, clamped to 0..1, and whether it carries alpha.
  virtual void Sample(const SZRTTexLookup& in, const SZTextureLayer& layer, float outRGBA[4],
                      bool* pHasAlpha) const = 0;

 protected:
  ~CZRTTexture() override {}
};

class CZRTImageTexture : public CZRTTexture {
 public:
  // Takes over one reference of the buffer, given back through the manager.
  CZRTImageTexture(CZTextureBuffer* pBuffer, IZViewerMgr* pViewerMgr);

  void ReleaseSource() override;
  bool HasSource() const override { return m_pBuffer != nullptr; }
  bool IsForImage(const CZImageMap* pMap) const override;
  void Prepare() override;
  bool IsImageBased() const override { return true; }
  bool HasPixels() const override;
  void Sample(const SZRTTexLookup& in, const SZTextureLayer& layer, float outRGBA[4],
              bool* pHasAlpha) const override;

  const CZRTMipData& GetMipData() const { return m_Mip; }
  CZTextureBuffer* GetBuffer() const { return m_pBuffer; }

 protected:
  ~CZRTImageTexture() override;
  void OnFinalRelease() override { ReleaseSource(); }

 private:
  CZTextureBuffer* m_pBuffer;
  IZViewerMgr* m_pViewerMgr;
  CZRTMipData m_Mip;
  float m_fMean[4];
  uint32_t m_nFormat;
};

class CZRTConstantTexture : public CZRTTexture {
 public:
  explicit CZRTConstantTexture(CZMaterial* pMaterial);

  void ReleaseSource() override { m_Material.Unlink(); }
  bool HasSource() const override { return m_Material.IsLinked(); }
  bool IsForMaterial(const CZMaterial* pMaterial) const override;
  bool IsImageBased() const override { return false; }
  bool HasPixels() const override { return false; }
  void Sample(const SZRTTexLookup& in, const SZTextureLayer& layer, float outRGBA[4],
              bool* pHasAlpha) const override;

 protected:
  ~CZRTConstantTexture() override { m_Material.Unlink(); }

 private:
  // Cut by the scene material when it goes.
  SZEntityAddr m_Material;
};
