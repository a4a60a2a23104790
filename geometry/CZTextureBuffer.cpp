/*
 * Turns encoded picture bytes into a pixel array with colour statistics, and looks colours up in
 * it. A load runs from LoadFile through LoadData to DecodeData, which calls the one installed
 * decoder, and ends in Adopt, where SetPixels joins too. Adopt attaches the pixels before it
 * computes the statistics, because these read the attached pixels and format. Sampling and
 * statistics share two steps: bytes become components in byte order, then ShapeColor turns those
 * into a colour. Loading needs a decoder installed first; SetPixels does not.
 */
#include "CZTextureBuffer.h"

#include <cmath>
#include <cstring>

#include "CZFileSpec.h"
#include "CZIStream.h"
#include "ZPixelFormat.h"
#include "ZResult.h"

namespace {

// Shared by all buffers. While it is null, DecodeData returns kZReadError.
ZPictureDecoderFn g_pfnDecoder = nullptr;

// Row step of the buffer's pixel array.
int64_t RowStep(int32_t nWidth, int32_t nRowBytes, int32_t nBytesPerPixel) {
  // A stored row size wins because rows may be padded: 3 RGB pixels with 12 row bytes step by 12,
  // not 9. The cast keeps the product from overflowing 32 bits.
  return nRowBytes > 0 ? nRowBytes : static_cast<int64_t>(nWidth) * nBytesPerPixel;
}

// A coordinate into [0, 1): the fractional part with repeat, else clamped.
// Non-finite coordinates read as 0 (NaN would pass every clamp).
float WrapCoordinate(float c, bool bRepeat) {
  if (!std::isfinite(c)) return 0.0f;
  if (bRepeat) {
    // trunc rounds toward zero, so a negative coordinate leaves a negative fraction that needs the
    // added 1: -0.25 becomes 0.75, while 2.25 becomes 0.25.
    float f = c - std::trunc(c);
    if (f < 0.0f) f += 1.0f;
    return f;
  }
  return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

int32_t ClampIndex(int32_t n, int32_t nCount) {
  return n < 0 ? 0 : (n >= nCount ? nCount - 1 : n);
}

// Bilinear neighbours along one axis and the weight of the second.
void BilinearAxis(float c, int32_t nCount, bool bRepeat, int32_t& n0, int32_t& n1, float& t) {
  // Texel centres lie at half positions, hence the 0.5. With 4 texels, c = 0.5 gives f = 1.5, so
  // texels 1 and 2 weigh half each.
  float f = c * static_cast<float>(nCount) - 0.5f;
  if (f >= 0.0f) {
    n0 = ClampIndex(static_cast<int32_t>(std::floor(f)), nCount);
    t = f - static_cast<float>(n0);
    n1 = n0 == nCount - 1 ? (bRepeat ? 0 : nCount - 1) : n0 + 1;
  } else {
    // Left of the first centre the partner is the last texel with repeat, else texel 0 itself.
    // With 4 texels, c = 0.1 gives f = -0.1, so texel 0 has weight 0.9 and its partner 0.1.
    n0 = bRepeat ? nCount - 1 : 0;
    n1 = 0;
    t = f + 1.0f;
  }
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Components of one texel (byte / 255), in the byte order of the code.
void TexelComponents(const uint8_t* p, int32_t nBytes, float c[4]) {
  // Components the format lacks are set to 0, so callers can average or blend all four without
  // checking the format.
  for (int i = 0; i < 4; ++i) c[i] = i < nBytes ? p[i] * (1.0f / 255.0f) : 0.0f;
}

// The colour of per-byte components in the shape of the code.
CZColor ShapeColor(const float c[4], uint32_t nFormat) {
  switch (nFormat) {
    case kZPixelRGB:
      return CZColor(c[0], c[1], c[2], 1.0f);
    case kZPixelRGBA:
      return CZColor(c[0], c[1], c[2], c[3]);
    case kZPixelRed:
      return CZColor(c[0], 0.0f, 0.0f, 1.0f);
    case kZPixelGreen:
      return CZColor(0.0f, c[0], 0.0f, 1.0f);
    case kZPixelBlue:
      return CZColor(0.0f, 0.0f, c[0], 1.0f);
    case kZPixelAlpha:
      return CZColor(0.0f, 0.0f, 0.0f, c[0]);
    case kZPixelLuminance:
      return CZColor(c[0], c[0], c[0], 1.0f);
    case kZPixelLuminanceAlpha:
      return CZColor(c[0], c[0], c[0], c[1]);
    default:
      return CZColor(1.0f, 1.0f, 1.0f, 1.0f);
  }
}

}  // namespace

ZPictureDecoderFn ZSetPictureDecoder(ZPictureDecoderFn pfnDecoder) {
  ZPictureDecoderFn pfnOld = g_pfnDecoder;
  g_pfnDecoder = pfnDecoder;
  return pfnOld;
}

ZPictureDecoderFn ZGetPictureDecoder() {
  return g_pfnDecoder;
}

int32_t ZStartImageDecoding() {
  return 0;
}

void ZStopImageDecoding(int32_t) {}

CZColor ZTexelColor(const uint8_t* pTexel, uint32_t nFormat) {
  int32_t nBytes = ZPixelFormatBytes(nFormat);
  if (!pTexel || nBytes <= 0) return CZColor(1.0f, 1.0f, 1.0f, 1.0f);
  float c[4];
  TexelComponents(pTexel, nBytes, c);
  return ShapeColor(c, nFormat);
}

CZTextureBuffer::CZTextureBuffer()
    : m_fMinAlpha(1.0f),
      m_fMaxAlpha(1.0f),
      m_AverageColor(1.0f, 1.0f, 1.0f, 1.0f),
      m_FirstTexelColor(1.0f, 1.0f, 1.0f, 1.0f),
      m_nTextureIDs{-1, -1, -1, -1},
      m_nUseCounts{0, 0, 0, 0},
      m_nEncodedSize(0),
      m_pEncodedBytes(nullptr) {
  // The creator holds this first reference and has to release it.
  AddRef();
}

CZTextureBuffer::~CZTextureBuffer() {
  delete[] m_pEncodedBytes;
}

void CZTextureBuffer::ReleasePixels() {
  m_Name.AssignText(nullptr);
  m_fMinAlpha = m_fMaxAlpha = 1.0f;
  m_AverageColor.Set(1.0f, 1.0f, 1.0f, 1.0f);
  m_FirstTexelColor.Set(1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < 4; ++i) {
    // The ids are only forgotten here; no port is called, so textures must be deleted on their
    // port before this runs.
    m_nTextureIDs[i] = -1;
    m_nUseCounts[i] = 0;
  }
  m_nEncodedSize = 0;
  delete[] m_pEncodedBytes;
  // Cleared because the destructor deletes this pointer again.
  m_pEncodedBytes = nullptr;
  CZImageBuffer::ReleasePixels();
}

int CZTextureBuffer::DecodeData(int32_t nSize, const uint8_t* pBytes, uint8_t** ppPixels, int32_t* pWidth,
                                int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  if (!pBytes || nSize <= 0 || !g_pfnDecoder) return kZReadError;
  uint8_t* pPixels = nullptr;
  int32_t nWidth = 0, nHeight = 0;
  uint32_t nFormat = 0;
  int nResult = g_pfnDecoder(pBytes, nSize, &pPixels, &nWidth, &nHeight, &nFormat, pMinAlpha, pMaxAlpha);
  if (nResult < 0) return nResult;
  // The decoder is outside code: take only what an image buffer can hold.
  int64_t nRow = ZImageRowBytes(nWidth, nHeight, nFormat, false);
  // Checked before any size or pixel output is written, so a refused picture leaves those
  // untouched. The product is 64-bit, so a huge size cannot wrap below the limit.
  if (!pPixels || (nFormat != kZPixelRGB && nFormat != kZPixelRGBA) || nRow < 0 ||
      nRow * nHeight > kZPictureMaxDecodedBytes) {
    delete[] pPixels;
    return -1;
  }
  *ppPixels = pPixels;
  *pWidth = nWidth;
  *pHeight = nHeight;
  *pFormat = nFormat;
  return kZOk;
}

void CZTextureBuffer::Adopt(const char* szName, uint8_t* pPixels, int32_t nWidth, int32_t nHeight,
                            uint32_t nFormat, float fMinAlpha, float fMaxAlpha) {
  // The qualified call bypasses this class's override, so texture ids and use counts outlive the
  // change of pixels.
  CZImageBuffer::ReleasePixels();
  AttachPixels(pPixels, nWidth, nHeight, nFormat);
  // Ownership passes to this method even when the attach is refused, so callers must not free the
  // array afterwards.
  if (m_pPixels != pPixels) delete[] pPixels;  // refused by the image buffer
  m_Name.AssignText(szName);
  m_fMinAlpha = fMinAlpha;
  m_fMaxAlpha = fMaxAlpha;
  UpdateAverageColor();
  UpdateFirstTexelColor();
}

int CZTextureBuffer::LoadData(const char* szName, int32_t nSize, const uint8_t* pBytes, bool bKeepCopy) {
  uint8_t* pPixels = nullptr;
  int32_t nWidth = 0, nHeight = 0;
  uint32_t nFormat = 0;
  // These defaults stand for RGB pictures, for which the decoder leaves the alpha range alone.
  float fMinAlpha = 1.0f, fMaxAlpha = 1.0f;
  int nResult = DecodeData(nSize, pBytes, &pPixels, &nWidth, &nHeight, &nFormat, &fMinAlpha, &fMaxAlpha);
  // Nothing in the buffer has changed up to this point, so a failed load keeps the previous
  // picture.
  if (nResult < 0) return nResult;
  Adopt(szName, pPixels, nWidth, nHeight, nFormat, fMinAlpha, fMaxAlpha);
  if (bKeepCopy) {
    delete[] m_pEncodedBytes;
    m_pEncodedBytes = new uint8_t[nSize];
    std::memcpy(m_pEncodedBytes, pBytes, static_cast<size_t>(nSize));
    m_nEncodedSize = nSize;
  }
  return kZOk;
}

int CZTextureBuffer::LoadFile(const char* szName, const char* szPath) {
  CZFileSpec spec;
  spec.SetPath(szPath);
  CZIFileStream in;
  int nResult = in.Open(spec);
  if (nResult < 0) return nResult;
  int64_t nSize = in.GetBytesLeft();
  // The 64-bit length is bounded before it is narrowed to int32_t for the read.
  if (nSize <= 0 || nSize > kZPictureMaxDecodedBytes) return kZReadError;
  uint8_t* pBytes = new uint8_t[static_cast<size_t>(nSize)];
  nResult = in.ReadBytes(pBytes, static_cast<int32_t>(nSize));
  if (nResult >= 0) nResult = LoadData(szName, static_cast<int32_t>(nSize), pBytes, false);
  delete[] pBytes;
  return nResult;
}

void CZTextureBuffer::SetPixels(const char* szName, uint8_t* pPixels, int32_t nWidth, int32_t nHeight,
                                uint32_t nFormat, float fMinAlpha, float fMaxAlpha) {
  Adopt(szName, pPixels, nWidth, nHeight, nFormat, fMinAlpha, fMaxAlpha);
}

int32_t CZTextureBuffer::ReleaseTextureUse(bool bAccelerated, bool bMipmapped) {
  int nSlot = Slot(bAccelerated, bMipmapped);
  // The id is cleared with the last use, so a caller that must delete the texture has to fetch the
  // id before this call.
  if (m_nUseCounts[nSlot] == 1) m_nTextureIDs[nSlot] = -1;
  return --m_nUseCounts[nSlot];
}

bool CZTextureBuffer::GetEncodedCopy(int32_t* pSize, const uint8_t** ppBytes) const {
  if (!m_pEncodedBytes) return false;
  if (pSize) *pSize = m_nEncodedSize;
  // The buffer keeps ownership: the pointer is good only until ReleasePixels or the next load that
  // keeps a copy.
  if (ppBytes) *ppBytes = m_pEncodedBytes;
  return true;
}

void CZTextureBuffer::UpdateAverageColor() {
  int32_t nBytes = ZPixelFormatBytes(m_nFormat);
  if (!m_pPixels || m_nFormat > kZPixelLuminanceAlpha || nBytes <= 0 || m_nWidth <= 0 || m_nHeight <= 0) {
    m_AverageColor.Set(1.0f, 1.0f, 1.0f, 1.0f);
    return;
  }
  double fSums[4] = {0, 0, 0, 0};
  int64_t nStep = RowStep(m_nWidth, m_nRowBytes, nBytes);
  for (int32_t y = 0; y < m_nHeight; ++y) {
    const uint8_t* p = m_pPixels + y * nStep;
    for (int32_t x = 0; x < m_nWidth; ++x, p += nBytes)
      for (int32_t i = 0; i < nBytes && i < 4; ++i) fSums[i] += p[i];
  }
  // Including 255 here scales the sums to 0..1 in one division: two texels with red 255 and 0 give
  // 255 / 510 = 0.5.
  double fCount = static_cast<double>(m_nWidth) * m_nHeight * 255.0;
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(fSums[i] / fCount);
  m_AverageColor = ShapeColor(c, m_nFormat);
}

void CZTextureBuffer::UpdateFirstTexelColor() {
  if (!m_pPixels) {
    m_FirstTexelColor.Set(1.0f, 1.0f, 1.0f, 1.0f);
    return;
  }
  if (m_nFormat > kZPixelLuminanceAlpha) return;
  m_FirstTexelColor = ZTexelColor(m_pPixels, m_nFormat);
}

void ZSampleTexels(const SZTexelView& view, float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear,
                   CZColor& out, bool* pHasAlpha) {
  int32_t nBytes = ZPixelFormatBytes(view.nFormat);
  const int32_t w = view.nWidth, h = view.nHeight;
  if (!view.pFirst || nBytes <= 0 || w <= 0 || h <= 0) {
    out.Set(1.0f, 1.0f, 1.0f, 1.0f);
    if (pHasAlpha) *pHasAlpha = false;
    return;
  }
  u = WrapCoordinate(u, bRepeatU);
  v = WrapCoordinate(v, bRepeatV);
  const int64_t nPixelStep = view.nPixelStep > 0 ? view.nPixelStep : nBytes;
  auto Texel = [&](int32_t x, int32_t y) { return view.pFirst + y * view.nRowStep + x * nPixelStep; };
  float c[4];
  if (!bBilinear) {
    // The upper edge needs its own case: clamping can return exactly 1, which belongs to the last
    // texel.
    int32_t x = u >= 1.0f ? w - 1 : ClampIndex(static_cast<int32_t>(std::floor(u * w)), w);
    int32_t y = v >= 1.0f ? h - 1 : ClampIndex(static_cast<int32_t>(std::floor(v * h)), h);
    TexelComponents(Texel(x, y), nBytes, c);
  } else {
    int32_t x0, x1, y0, y1;
    float tx, ty;
    BilinearAxis(u, w, bRepeatU, x0, x1, tx);
    BilinearAxis(v, h, bRepeatV, y0, y1, ty);
    float c00[4], c10[4], c01[4], c11[4];
    TexelComponents(Texel(x0, y0), nBytes, c00);
    TexelComponents(Texel(x1, y0), nBytes, c10);
    TexelComponents(Texel(x0, y1), nBytes, c01);
    TexelComponents(Texel(x1, y1), nBytes, c11);
    // Blends along u within each row, then along v between the rows. This happens on raw
    // components, before ShapeColor fills in constants such as alpha 1.
    for (int i = 0; i < 4; ++i)
      c[i] = ((1 - tx) * c00[i] + tx * c10[i]) * (1 - ty) + ((1 - tx) * c01[i] + tx * c11[i]) * ty;
  }
  out = ShapeColor(c, view.nFormat);
  // Tells whether the format carries alpha, not whether this sample is transparent.
  if (pHasAlpha) *pHasAlpha = ZPixelFormatHasAlpha(view.nFormat);
}

void CZTextureBuffer::SampleTexel(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear,
                                  CZColor& out, bool* pHasAlpha) const {
  SZTexelView view;
  view.pFirst = m_pPixels;
  view.nWidth = m_nWidth;
  view.nHeight = m_nHeight;
  view.nFormat = m_nFormat;
  // The pixel step stays 0, which makes the sampler use the format's bytes per pixel.
  view.nRowStep = RowStep(m_nWidth, m_nRowBytes, ZPixelFormatBytes(m_nFormat));
  ZSampleTexels(view, u, v, bRepeatU, bRepeatV, bBilinear, out, pHasAlpha);
}
