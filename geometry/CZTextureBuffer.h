// A named, reference-counted picture that materials, image maps and image
// objects use as a texture source. It keeps the colour statistics of its
// pixels, their alpha range, optionally the encoded bytes it was made from
// (so that it can be written back into a stream), and the graph-port texture
// ids made from it, one per (accelerated port, mip-mapped) pair with a use
// count. Pictures are decoded by a service that the render library installs;
// the buffer itself holds no codec.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZImageBuffer.h"
#include "CZRefCounted.h"
#include "CZString.h"

// The picture decoder service: encoded bytes to a new[] pixel array of code 2
// (RGB) or 3 (RGBA, straight alpha), bottom row first, tightly packed. For
// code 3 it also gives the alpha range (byte / 255); other codes leave the
// alpha outputs untouched. 7, -1 when the decoder fails on a picture it
// recognises, -4 when it recognises none.
typedef int (*ZPictureDecoderFn)(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                                 int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha);
// Installs the decoder (null uninstalls); returns the previous one.
ZPictureDecoderFn ZSetPictureDecoder(ZPictureDecoderFn pfnDecoder);
ZPictureDecoderFn ZGetPictureDecoder();

// The decoder needs no start-up here; the token is kept for the frameworks
// that hold one until teardown.
int32_t ZStartImageDecoding();
void ZStopImageDecoding(int32_t nToken);

// A texel's colour by pixel-format code, components byte / 255.
CZColor ZTexelColor(const uint8_t* pTexel, uint32_t nFormat);

// Pixels to sample: a texel is pixel step bytes from the previous one (its bytes per
// pixel when 0), a row the row step from the one before; row 0 is v = 0.
struct SZTexelView {
  const uint8_t* pFirst = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int64_t nRowStep = 0;
  int64_t nPixelStep = 0;
  uint32_t nFormat = 0;
};

// Nearest or bilinear lookup with repeat or clamp per axis; white without pixels.
void ZSampleTexels(const SZTexelView& view, float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear,
                   CZColor& out, bool* pHasAlpha);

class CZTextureBuffer : public CZImageBuffer, public CZRefCounted {
 public:
  CZTextureBuffer();
  ~CZTextureBuffer() override;

  // On success sets name, pixels, size, code, alpha range and both statistics;
  // on failure changes nothing. 7, -1, -4, or the file's open error.
  int LoadFile(const char* szName, const char* szPath);
  // As LoadFile from encoded bytes; with bKeepCopy the bytes are kept too.
  int LoadData(const char* szName, int32_t nSize, const uint8_t* pBytes, bool bKeepCopy);
  // Takes a new[] pixel array over.
  void SetPixels(const char* szName, uint8_t* pPixels, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                 float fMinAlpha, float fMaxAlpha);
  void ReleasePixels() override;

  const char* GetName() const { return m_Name.GetText(); }
  float GetMinAlpha() const { return m_fMinAlpha; }
  float GetMaxAlpha() const { return m_fMaxAlpha; }
  const CZColor& GetAverageColor() const { return m_AverageColor; }
  const CZColor& GetFirstTexelColor() const { return m_FirstTexelColor; }

  bool HasTexture(bool bAccelerated, bool bMipmapped) const {
    return GetTexture(bAccelerated, bMipmapped) != -1;
  }
  int32_t GetTexture(bool bAccelerated, bool bMipmapped) const {
    return m_nTextureIDs[Slot(bAccelerated, bMipmapped)];
  }
  void SetTexture(bool bAccelerated, bool bMipmapped, int32_t nID) {
    m_nTextureIDs[Slot(bAccelerated, bMipmapped)] = nID;
  }
  void AddTextureUse(bool bAccelerated, bool bMipmapped) { ++m_nUseCounts[Slot(bAccelerated, bMipmapped)]; }
  // The remaining uses; at 0 the caller deletes the texture on its port.
  int32_t ReleaseTextureUse(bool bAccelerated, bool bMipmapped);
  int32_t GetTextureUseCount(bool bAccelerated, bool bMipmapped) const {
    return m_nUseCounts[Slot(bAccelerated, bMipmapped)];
  }

  bool GetEncodedCopy(int32_t* pSize, const uint8_t** ppBytes) const;

  void UpdateAverageColor();
  void UpdateFirstTexelColor();
  // The colour at (u, v) with repeat or clamp per axis, nearest or bilinear.
  void SampleTexel(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear, CZColor& out,
                   bool* pHasAlpha) const;

  // Through the installed decoder: 7, -1 or -4 (also without a decoder).
  static int DecodeData(int32_t nSize, const uint8_t* pBytes, uint8_t** ppPixels, int32_t* pWidth,
                        int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha);

 protected:
  void OnFinalRelease() override { ReleasePixels(); }

 private:
  static int Slot(bool bAccelerated, bool bMipmapped) {
    return bAccelerated ? (bMipmapped ? 1 : 0) : (bMipmapped ? 3 : 2);
  }
  // Takes decoded pixels over and computes the statistics.
  void Adopt(const char* szName, uint8_t* pPixels, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
             float fMinAlpha, float fMaxAlpha);

  CZString m_Name;
  float m_fMinAlpha;
  float m_fMaxAlpha;
  CZColor m_AverageColor;
  CZColor m_FirstTexelColor;
  int32_t m_nTextureIDs[4];
  int32_t m_nUseCounts[4];
  int32_t m_nEncodedSize;
  uint8_t* m_pEncodedBytes;
};
