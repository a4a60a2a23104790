/*
 * Turns a picture file or a block of bytes into a new[] block of RGB or RGBA pixels by way of
 * GDI+. A file path or an in-memory stream first becomes a GDI+ bitmap; both routes end in
 * ZReadBitmapPixels, which locks the bitmap, measures its alpha and copies the rows.
 * ZDecodeWindowsPicture chooses between this route and the portable decoder from the first bytes.
 * GDI+ must be running before a bitmap is made: the token functions start and stop it, and share
 * one locked list that ties small numbers to start-ups.
 */
#include "ZGdiplusImage.h"

#include <objidl.h>
// objidl.h first: the GDI+ declarations need IStream.
#include <gdiplus.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "CZCriticalSection.h"
#include "CZFileSpec.h"
#include "CZImageBuffer.h"
#include "ZPictureDecode.h"
#include "ZPixelFormat.h"
#include "ZResult.h"

namespace {

namespace gp = Gdiplus::DllExports;

// The framework tokens and the start-ups they stand for.
struct SZTokens {
  // Guards both the list and the next number.
  CZCriticalSection m_Lock;
  // Each number handed out, with the token GDI+ itself gave for that start-up.
  std::vector<std::pair<int32_t, ULONG_PTR>> m_Entries;
  // Starts at 1, since 0 tells the caller that the start-up failed.
  int32_t m_nNext = 1;
};

SZTokens& Tokens() {
  static SZTokens s_Tokens;
  return s_Tokens;
}

// Frees a GDI+ bitmap on every path out.
class CZBitmapHolder {
 public:
  CZBitmapHolder() = default;
  ~CZBitmapHolder() {
    if (m_pBitmap) gp::GdipDisposeImage(m_pBitmap);
  }
  CZBitmapHolder(const CZBitmapHolder&) = delete;
  CZBitmapHolder& operator=(const CZBitmapHolder&) = delete;
  // For the GDI+ call that creates the bitmap. Use it on an empty holder: a bitmap already held
  // would be overwritten without being disposed.
  Gdiplus::GpBitmap** Out() { return &m_pBitmap; }
  Gdiplus::GpBitmap* Get() const { return m_pBitmap; }

 private:
  Gdiplus::GpBitmap* m_pBitmap = nullptr;
};

}  // namespace

ULONG_PTR ZStartGdiplus() {
  Gdiplus::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  // With the background thread left to GDI+, the start-up needs no output structure, hence the
  // null third argument below.
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  ULONG_PTR nToken = 0;
  if (Gdiplus::GdiplusStartup(&nToken, &input, nullptr) != Gdiplus::Ok) nToken = 0;
  return nToken;
}

void ZStopGdiplus(ULONG_PTR nToken) {
  if (nToken) Gdiplus::GdiplusShutdown(nToken);
}

int32_t ZAcquireGdiplusToken() {
  // GDI+ is started before the lock is taken, so the lock covers only the list and the counter.
  const ULONG_PTR nStarted = ZStartGdiplus();
  if (!nStarted) return 0;
  SZTokens& tokens = Tokens();
  CZCriticalSectionGuard guard(tokens.m_Lock);
  const int32_t nToken = tokens.m_nNext;
  // After INT32_MAX the count returns to 1, which avoids signed overflow and keeps 0 for failure.
  tokens.m_nNext = tokens.m_nNext == INT32_MAX ? 1 : tokens.m_nNext + 1;
  tokens.m_Entries.emplace_back(nToken, nStarted);
  return nToken;
}

// Takes the entry out under the lock and shuts GDI+ down after leaving it. A number that is not in
// the list leaves nStarted at 0, which ZStopGdiplus ignores.
void ZReleaseGdiplusToken(int32_t nToken) {
  ULONG_PTR nStarted = 0;
  {
    SZTokens& tokens = Tokens();
    CZCriticalSectionGuard guard(tokens.m_Lock);
    for (size_t i = 0; i < tokens.m_Entries.size(); ++i) {
      if (tokens.m_Entries[i].first != nToken) continue;
      nStarted = tokens.m_Entries[i].second;
      tokens.m_Entries.erase(tokens.m_Entries.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  ZStopGdiplus(nStarted);
}

int ZReadBitmapPixels(void* pBitmapIn, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
                      uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  Gdiplus::GpBitmap* pBitmap = static_cast<Gdiplus::GpBitmap*>(pBitmapIn);
  if (!pBitmap || !ppPixels || !pWidth || !pHeight || !pFormat || !pMinAlpha || !pMaxAlpha) return kZFail;
  UINT nWidth = 0, nHeight = 0, nFlags = 0;
  if (gp::GdipGetImageWidth(pBitmap, &nWidth) != Gdiplus::Ok ||
      gp::GdipGetImageHeight(pBitmap, &nHeight) != Gdiplus::Ok || nWidth == 0 || nHeight == 0)
    return kZFail;
  if (gp::GdipGetImageFlags(pBitmap, &nFlags) != Gdiplus::Ok) return kZFail;
  // The flag picks the format GDI+ converts to while locking: 4 bytes a pixel with alpha, 3
  // without.
  const bool bAlpha = (nFlags & Gdiplus::ImageFlagsHasAlpha) != 0;
  const int32_t nBytes = bAlpha ? 4 : 3;
  // Sizes in 64 bits, refused past the image-buffer limits before the lock converts anything.
  if (nWidth > static_cast<UINT>(kZImageMaxDimension) || nHeight > static_cast<UINT>(kZImageMaxDimension))
    return kZFail;
  const int64_t nRow = static_cast<int64_t>(nWidth) * nBytes;
  const int64_t nTotal = nRow * static_cast<int64_t>(nHeight);
  if (nTotal > kZPictureMaxDecodedBytes) return kZFail;
  Gdiplus::GpRect rect(0, 0, static_cast<INT>(nWidth), static_cast<INT>(nHeight));
  Gdiplus::BitmapData data = {};
  if (gp::GdipBitmapLockBits(pBitmap, &rect, Gdiplus::ImageLockModeRead,
                             bAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB, &data) != Gdiplus::Ok)
    return kZFail;
  // The stride is negative when rows lie bottom up in memory, so its magnitude is compared. It may
  // exceed the row: 5 pixels of 3 bytes need 15, padded to a stride of 16.
  const int64_t nStride = data.Stride < 0 ? -static_cast<int64_t>(data.Stride) : data.Stride;
  if (data.Width != nWidth || data.Height != nHeight || data.Stride == 0 || !data.Scan0 || nStride < nRow) {
    gp::GdipBitmapUnlockBits(pBitmap, &data);
    return kZFail;
  }
  const uint8_t* pFirst = static_cast<const uint8_t*>(data.Scan0);
  // The bottom picture row first.
  auto Row = [&](UINT y) { return pFirst + static_cast<ptrdiff_t>(nHeight - 1 - y) * data.Stride; };
  // The start values are reversed so that the first pixel sets both. A smallest alpha of 51 is
  // reported as 51 / 255 = 0.2.
  uint8_t nMin = 255, nMax = 0;
  if (bAlpha) {
    for (UINT y = 0; y < nHeight; ++y) {
      const uint8_t* pSrc = Row(y);
      for (UINT x = 0; x < nWidth; ++x, pSrc += 4) {
        if (pSrc[3] < nMin) nMin = pSrc[3];
        if (pSrc[3] > nMax) nMax = pSrc[3];
      }
    }
  }
  // Palette pictures may carry the alpha flag with every pixel opaque: they are RGB.
  const bool bKeepAlpha = bAlpha && nMin < 255;
  // An opaque picture locked at 4 bytes a pixel is written at 3, so the copy below steps source
  // and destination separately.
  const int32_t nOutBytes = bKeepAlpha ? 4 : 3;
  const int64_t nOutTotal = static_cast<int64_t>(nWidth) * nOutBytes * static_cast<int64_t>(nHeight);
  // The block passes to the caller, who frees it with delete[]. From the lock onwards, each way
  // out must unlock the bitmap.
  uint8_t* pPixels = new (std::nothrow) uint8_t[static_cast<size_t>(nOutTotal)];
  if (!pPixels) {
    gp::GdipBitmapUnlockBits(pBitmap, &data);
    return kZFail;
  }
  for (UINT y = 0; y < nHeight; ++y) {
    const uint8_t* pSrc = Row(y);
    // Output rows are packed, without the padding of the stride.
    uint8_t* pDst = pPixels + static_cast<size_t>(y) * nWidth * static_cast<size_t>(nOutBytes);
    for (UINT x = 0; x < nWidth; ++x, pSrc += nBytes, pDst += nOutBytes) {
      // GDI+ keeps a pixel in memory as blue, green, red, alpha; the output begins with red.
      pDst[0] = pSrc[2];
      pDst[1] = pSrc[1];
      pDst[2] = pSrc[0];
      if (bKeepAlpha) pDst[3] = pSrc[3];
    }
  }
  *ppPixels = pPixels;
  *pWidth = static_cast<int32_t>(nWidth);
  *pHeight = static_cast<int32_t>(nHeight);
  *pFormat = bKeepAlpha ? kZPixelRGBA : kZPixelRGB;
  *pMinAlpha = bKeepAlpha ? static_cast<float>(nMin) / 255.0f : 1.0f;
  *pMaxAlpha = bKeepAlpha ? static_cast<float>(nMax) / 255.0f : 1.0f;
  gp::GdipBitmapUnlockBits(pBitmap, &data);
  return kZOk;
}

int ZDecodeImageFile(const CZFileSpec& file, uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
                     uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  const char* szPath = file.GetPath();
  if (!szPath || !*szPath) return kZFail;
  // A length of -1 makes the count include the terminating null, so the buffer is a complete C
  // string.
  const int nWide = MultiByteToWideChar(CP_THREAD_ACP, 0, szPath, -1, nullptr, 0);
  if (nWide <= 0) return kZFail;
  std::vector<WCHAR> wide(static_cast<size_t>(nWide));
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, szPath, -1, wide.data(), nWide) != nWide) return kZFail;
  CZBitmapHolder bitmap;
  if (gp::GdipCreateBitmapFromFile(wide.data(), bitmap.Out()) != Gdiplus::Ok) return kZFail;
  return ZReadBitmapPixels(bitmap.Get(), ppPixels, pWidth, pHeight, pFormat, pMinAlpha, pMaxAlpha);
}

int ZDecodeImageMemory(int32_t nSize, const uint8_t* pBytes, uint8_t** ppPixels, int32_t* pWidth,
                       int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  if (!pBytes || nSize <= 0) return kZFail;
  IStream* pStream = nullptr;
  // TRUE makes the stream own its memory, which goes with the last Release.
  if (CreateStreamOnHGlobal(nullptr, TRUE, &pStream) != S_OK || !pStream) return kZFail;
  int nResult = kZFail;
  ULONG nWritten = 0;
  if (pStream->Write(pBytes, static_cast<ULONG>(nSize), &nWritten) == S_OK &&
      nWritten == static_cast<ULONG>(nSize)) {
    // The inner block disposes the bitmap before the stream is released, as GDI+ may still read
    // from the stream while the bitmap lives.
    CZBitmapHolder bitmap;
    if (gp::GdipCreateBitmapFromStream(pStream, bitmap.Out()) == Gdiplus::Ok)
      nResult = ZReadBitmapPixels(bitmap.Get(), ppPixels, pWidth, pHeight, pFormat, pMinAlpha, pMaxAlpha);
  }
  pStream->Release();
  return nResult;
}

// Four bytes settle BMP and both TIFF byte orders, GIF needs six. The TIFF marks contain a zero
// byte, so memcmp is used rather than a string compare.
bool ZIsGdiplusPicture(const uint8_t* p, int32_t n) {
  if (!p || n < 4) return false;
  if (p[0] == 'B' && p[1] == 'M') return true;
  if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return true;
  return std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0;
}

int ZDecodeWindowsPicture(const uint8_t* pBytes, int32_t nSize, uint8_t** ppPixels, int32_t* pWidth,
                          int32_t* pHeight, uint32_t* pFormat, float* pMinAlpha, float* pMaxAlpha) {
  // Null or very short input has no signature here and goes to the portable decoder. Note that
  // ZDecodeImageMemory takes the size first.
  if (ZIsGdiplusPicture(pBytes, nSize))
    return ZDecodeImageMemory(nSize, pBytes, ppPixels, pWidth, pHeight, pFormat, pMinAlpha, pMaxAlpha);
  return ZDecodePicture(pBytes, nSize, ppPixels, pWidth, pHeight, pFormat, pMinAlpha, pMaxAlpha);
}
