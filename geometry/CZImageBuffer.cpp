/*
 * Holds one block of pixels with its size, format and row stride, and copies, rescales and encodes
 * it. Attaching, copying and rescaling take their stride from ZImageRowBytes and refuse what it
 * rejects, so the fields keep matching the block. The buffer frees its block with delete[].
 * Rescaling goes through ZResamplePixels, and JPEG output through an encoder function that has to
 * be registered with ZSetJpegEncoder first.
 */
#include "CZImageBuffer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "ZPixelFormat.h"

namespace {
ZJpegEncoderFn g_pfnJpegEncoder = nullptr;

bool EndsWithJpg(const char* pPath) {
  const char* pDot = std::strrchr(pPath, '.');
  if (!pDot) return false;
  const char kExt[] = ".jpg";
  // Five characters include the terminating zero, so the extension must end the path: ".jpeg"
  // fails at its 'e', and a shorter one stops at its own zero.
  for (int i = 0; i < 5; ++i) {
    char c = pDot[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

// One destination channel value sampled bilinearly from the source.
struct SZAxisSample {
  // n0 and n1 are neighbouring source indexes, and fT is the weight of n1.
  int32_t n0;
  int32_t n1;
  float fT;
};

void BuildAxis(int32_t nFrom, int32_t nTo, SZAxisSample* pOut) {
  double fStep = static_cast<double>(nFrom) / nTo;
  for (int32_t i = 0; i < nTo; ++i) {
    // Maps pixel centres: from 4 to 2 the step is 2 and i = 0 gives 0.5, halfway between pixels 0
    // and 1. From 2 to 4, i = 0 gives -0.25 and is held at 0. At the far edge n1 equals n0, so the
    // weight has no effect.
    double f = (i + 0.5) * fStep - 0.5;
    if (f < 0.0) f = 0.0;
    int32_t n0 = static_cast<int32_t>(f);
    if (n0 > nFrom - 1) n0 = nFrom - 1;
    int32_t n1 = n0 + 1 < nFrom ? n0 + 1 : n0;
    pOut[i] = {n0, n1, static_cast<float>(f - n0)};
  }
}
}  // namespace

int64_t ZImageRowBytes(int32_t nWidth, int32_t nHeight, uint32_t nFormat, bool bPadRows) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth > kZImageMaxDimension || nHeight > kZImageMaxDimension) return -1;
  if (!ZIsImageBufferFormat(nFormat)) return -1;
  int64_t nRow = static_cast<int64_t>(nWidth) * ZPixelFormatBytes(nFormat);
  // Rounds up to a multiple of 4: a row of 15 bytes becomes (15 + 3) & ~3 = 16.
  if (bPadRows) nRow = (nRow + 3) & ~static_cast<int64_t>(3);
  if (nRow * nHeight > kZImageMaxBytes) return -1;
  return nRow;
}

CZImageBuffer::CZImageBuffer()
    : m_pPixels(nullptr), m_nWidth(0), m_nHeight(0), m_nFormat(0), m_bOwnsPixels(false), m_nRowBytes(0) {}

CZImageBuffer::~CZImageBuffer() {
  delete[] m_pPixels;
}

void CZImageBuffer::ReleasePixels() {
  delete[] m_pPixels;
  m_pPixels = nullptr;
  m_nWidth = m_nHeight = 0;
  m_nFormat = 0;
  m_bOwnsPixels = false;
  m_nRowBytes = 0;
}

void CZImageBuffer::AttachPixels(uint8_t* pPixels, int32_t nWidth, int32_t nHeight, uint32_t nFormat) {
  // An accepted block belongs to the buffer and must come from new uint8_t[]. A refused call
  // changes nothing and leaves the block with the caller.
  if (!pPixels) return;
  int64_t nRow = ZImageRowBytes(nWidth, nHeight, nFormat, false);
  if (nRow < 0) return;
  m_pPixels = pPixels;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nFormat = nFormat;
  m_bOwnsPixels = true;
  m_nRowBytes = static_cast<int32_t>(nRow);
}

void CZImageBuffer::CopyPixels(const uint8_t* pSource, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                               bool bFlip, bool bPadRows) {
  if (!pSource) return;
  int64_t nRow = ZImageRowBytes(nWidth, nHeight, nFormat, bPadRows);
  if (nRow < 0) return;
  int64_t nNeeded = nRow * nHeight;
  if (m_pPixels && m_bOwnsPixels) {
    // A block that is large enough is reused. Row padding is not counted, so nHave may be too low,
    // which at worst costs a new allocation.
    int64_t nHave = static_cast<int64_t>(m_nWidth) * m_nHeight * ZPixelFormatBytes(m_nFormat);
    if (nHave < nNeeded) ReleasePixels();
  }
  if (!m_pPixels) {
    m_pPixels = new (std::nothrow) uint8_t[static_cast<size_t>(nNeeded)];
    if (!m_pPixels) {
      ReleasePixels();
      return;
    }
    m_bOwnsPixels = true;
  }
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nFormat = nFormat;
  m_nRowBytes = static_cast<int32_t>(nRow);
  // The source is tightly packed; padded rows keep their padding bytes as they are.
  size_t nSourceRow = static_cast<size_t>(nWidth) * static_cast<size_t>(ZPixelFormatBytes(nFormat));
  if (!bFlip && static_cast<int64_t>(nSourceRow) == nRow) {
    std::memcpy(m_pPixels, pSource, static_cast<size_t>(nNeeded));
    return;
  }
  for (int32_t i = 0; i < nHeight; ++i) {
    int32_t nDest = bFlip ? nHeight - 1 - i : i;
    std::memcpy(m_pPixels + static_cast<size_t>(nRow) * nDest, pSource + nSourceRow * i, nSourceRow);
  }
}

int CZImageBuffer::Rescale(int32_t nWidth, int32_t nHeight, bool /*bQuality*/) {
  // Success is 7. An equal size keeps the buffer as it is, row padding included, while a real
  // rescale leaves tight rows.
  if (nWidth == m_nWidth && nHeight == m_nHeight && m_pPixels) return 7;
  if (nWidth <= 0 || nHeight <= 0) return -81;
  if (!m_pPixels || m_nWidth <= 0 || m_nHeight <= 0) return -1;
  int64_t nRow = ZImageRowBytes(nWidth, nHeight, m_nFormat, false);
  if (nRow < 0) return -81;
  int32_t bpp = ZPixelFormatBytes(m_nFormat);
  uint8_t* pNew = new (std::nothrow) uint8_t[static_cast<size_t>(nRow * nHeight)];
  if (!pNew) return -1;
  ZResamplePixels(m_pPixels, m_nWidth, m_nHeight, m_nRowBytes, bpp, pNew, nWidth, nHeight);
  // The old block goes only after the resampling has read it; the failures above leave the buffer
  // unchanged.
  delete[] m_pPixels;
  m_pPixels = pNew;
  m_bOwnsPixels = true;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nRowBytes = static_cast<int32_t>(nRow);
  return 7;
}

void ZResamplePixels(const uint8_t* pSource, int32_t nSourceWidth, int32_t nSourceHeight,
                     int32_t nSourceRowBytes, int32_t bpp, uint8_t* pTarget, int32_t nWidth,
                     int32_t nHeight) {
  if (!pSource || !pTarget || nSourceWidth <= 0 || nSourceHeight <= 0 || nWidth <= 0 || nHeight <= 0 ||
      bpp <= 0)
    return;
  std::vector<SZAxisSample> xs(static_cast<size_t>(nWidth)), ys(static_cast<size_t>(nHeight));
  BuildAxis(nSourceWidth, nWidth, xs.data());
  BuildAxis(nSourceHeight, nHeight, ys.data());
  size_t nOldRow = static_cast<size_t>(nSourceRowBytes);
  size_t nRow = static_cast<size_t>(nWidth) * static_cast<size_t>(bpp);
  for (int32_t y = 0; y < nHeight; ++y) {
    const uint8_t* pRow0 = pSource + nOldRow * ys[y].n0;
    const uint8_t* pRow1 = pSource + nOldRow * ys[y].n1;
    float fTy = ys[y].fT;
    uint8_t* pOut = pTarget + nRow * y;
    for (int32_t x = 0; x < nWidth; ++x) {
      size_t n0 = static_cast<size_t>(xs[x].n0) * bpp, n1 = static_cast<size_t>(xs[x].n1) * bpp;
      float fTx = xs[x].fT;
      for (int32_t c = 0; c < bpp; ++c) {
        // Blends each byte on its own, along x in both rows and then along y. The 0.5 added below
        // makes the cast round to nearest: 99.6 becomes 100.1 and is stored as 100.
        float fTop = pRow0[n0 + c] + (pRow0[n1 + c] - pRow0[n0 + c]) * fTx;
        float fBottom = pRow1[n0 + c] + (pRow1[n1 + c] - pRow1[n0 + c]) * fTx;
        float f = fTop + (fBottom - fTop) * fTy + 0.5f;
        pOut[static_cast<size_t>(x) * bpp + c] = static_cast<uint8_t>(f > 255.0f ? 255.0f : f);
      }
    }
  }
}

int CZImageBuffer::EncodeJpeg(int32_t nMode, uint8_t** ppBytes, int32_t* pSize) {
  return ZEncodeJpegToMemory(this, nMode, ppBytes, pSize);
}

int CZImageBuffer::EncodeJpegFile(const char* pPath, int32_t /*nMode*/) {
  if (!pPath || !EndsWithJpg(pPath)) return -1;
  return -1;
}

ZJpegEncoderFn ZSetJpegEncoder(ZJpegEncoderFn pfnEncoder) {
  // The previous encoder is returned so that a caller can put it back; passing null turns encoding
  // off.
  ZJpegEncoderFn pfnPrevious = g_pfnJpegEncoder;
  g_pfnJpegEncoder = pfnEncoder;
  return pfnPrevious;
}

int32_t ZJpegQualityForMode(int32_t nMode) {
  switch (nMode) {
    case 0:
      return 100;
    case 1:
      return 95;
    case 3:
      return 75;
    default:
      return 85;
  }
}

int ZEncodeJpegToMemory(const CZImageBuffer* pBuffer, int32_t nMode, uint8_t** ppBytes, int32_t* pSize) {
  // The outputs are reset before the checks, so a refused call leaves null and 0 instead of old
  // values.
  if (ppBytes) *ppBytes = nullptr;
  if (pSize) *pSize = 0;
  if (!ppBytes || !pSize || !pBuffer || !pBuffer->GetPixels()) return -1;
  // The encoder reads three bytes per pixel: other codes would be misread or overrun.
  if (pBuffer->GetFormat() != kZPixelRGB || !g_pfnJpegEncoder) return -1;
  return g_pfnJpegEncoder(pBuffer->GetPixels(), pBuffer->GetWidth(), pBuffer->GetHeight(),
                          pBuffer->GetRowBytes(), ZJpegQualityForMode(nMode), ppBytes, pSize);
}

uint8_t* ZNewBytes(uint8_t** ppOut, int64_t nSize) {
  uint8_t* p = nullptr;
  // The result is null for a size of zero or less, one above the limit, or when memory runs out.
  if (nSize > 0 && nSize <= kZImageMaxBytes) p = new (std::nothrow) uint8_t[static_cast<size_t>(nSize)];
  if (ppOut) *ppOut = p;
  return p;
}

void ZDeleteBytes(uint8_t** ppBlock) {
  if (!ppBlock) return;
  // Deleting null does nothing and the pointer is reset afterwards, so a second call has no
  // effect.
  delete[] * ppBlock;
  *ppBlock = nullptr;
}
