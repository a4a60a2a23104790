/*
 * Turns a code-page-1252 text into a 1-bit bitmap with the help of an installed rasterizer. The
 * bytes become code points, a font is opened at a pixel size, the text is measured, drawn into a
 * surface of one byte per pixel, and its ink is then packed into bits by DrawLayout. CZFontBitmap
 * builds and drops font, characters and surface within one RenderText call. CZFontVarBitmap keeps
 * them: RenderText opens the font once, UpdateText then redraws with it, and FreeAll must come
 * before another RenderText. Results are 7 for success and negative codes for failure, with 5555
 * for no text in the base class.
 */
#include "CZFontBitmap.h"

#include <cmath>
#include <cstring>
#include <new>

#include "CZImageBuffer.h"

namespace {

IZTextRasterizer* g_pTextRasterizer = nullptr;

// Code points of bytes 0x80..0x9F; the five bytes without a character keep their value.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A text's characters, or null (count 0) when it is empty or there is no memory.
uint32_t* ConvertText(const char* pText, int32_t& nCount) {
  const size_t nLength = std::strlen(pText);
  nCount = 0;
  // A text longer than kZImageMaxDimension characters is refused too, so callers can't tell it
  // from a failed allocation.
  if (nLength == 0 || nLength > static_cast<size_t>(kZImageMaxDimension)) return nullptr;
  uint32_t* pChars = new (std::nothrow) uint32_t[nLength];
  if (!pChars) return nullptr;
  for (size_t i = 0; i < nLength; ++i) pChars[i] = ZCp1252ToUnicode(static_cast<uint8_t>(pText[i]));
  nCount = static_cast<int32_t>(nLength);
  return pChars;
}

struct SLayoutSize {
  int32_t m_nWidth, m_nHeight, m_nXOrigin, m_nYOrigin, m_nAscent;
};

// The bitmap's size and origins from the bounds; false when they give no usable bitmap.
bool SizeFromBounds(const SZTextBounds& b, SLayoutSize& out) {
  // The sum is rounded, not its parts, so the size can differ from the rounded origins added up:
  // 0.4 before and 10.4 after give a width of 11 with the origin at 0.
  out.m_nWidth = ZRoundTextMeasure(b.m_fBefore + b.m_fAfter);
  out.m_nHeight = ZRoundTextMeasure(b.m_fAscent + b.m_fDescent);
  out.m_nXOrigin = ZRoundTextMeasure(b.m_fBefore);
  out.m_nYOrigin = ZRoundTextMeasure(b.m_fDescent);
  out.m_nAscent = ZRoundTextMeasure(b.m_fAscent);
  // A measure that ZRoundTextMeasure turned into 0, such as a NaN, fails here as well.
  return out.m_nWidth > 0 && out.m_nHeight > 0 && out.m_nWidth <= kZImageMaxDimension &&
         out.m_nHeight <= kZImageMaxDimension;
}

}  // namespace

IZTextRasterizer* ZSetTextRasterizer(IZTextRasterizer* pRasterizer) {
  // The previous rasterizer is handed back and not deleted, so the caller can restore it or
  // dispose of it.
  IZTextRasterizer* pOld = g_pTextRasterizer;
  g_pTextRasterizer = pRasterizer;
  return pOld;
}

IZTextRasterizer* ZGetTextRasterizer() {
  return g_pTextRasterizer;
}

bool ZAnswerInterfaceFont(const char* szFamily, float fSize, char* pFamily, int32_t nFamilySize,
                          float& fPoints, int32_t& nStyleBits) {
  // The terminator needs its own byte: a family name of 5 characters is refused with a buffer of 5
  // and accepted with 6.
  if (!szFamily || !pFamily || nFamilySize <= static_cast<int32_t>(std::strlen(szFamily))) return false;
  std::strcpy(pFamily, szFamily);
  fPoints = fSize;
  nStyleBits = 0;
  return true;
}

uint32_t ZCp1252ToUnicode(uint8_t c) {
  // Outside 0x80..0x9F the byte value is already the code point: 0xE9 stays 0xE9, while 0x80
  // becomes 0x20AC.
  return (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : c;
}

int32_t ZFontBitmapRowBytes(int32_t nWidth) {
  // A width of 32 gives 4 bytes and a width of 33 needs 5, padded to 8.
  return ((nWidth + 7) / 8 + 3) & ~3;
}

int32_t ZRoundTextMeasure(float f) {
  // The test is negated because NaN fails both comparisons. The limits also keep the cast below
  // within int32_t, where an out-of-range float would be undefined.
  if (!(f > -1.0e6f && f < 1.0e6f)) return 0;  // NaN and absurd measures
  // Floor makes halves go upwards on both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
  return static_cast<int32_t>(std::floor(f + 0.5f));
}

CZFontBitmap::~CZFontBitmap() {
  FreeBits();
}

void CZFontBitmap::FreeBits() {
  // The sizes and origins keep their values; a null m_pBits is what says that there is no bitmap.
  delete[] m_pBits;
  m_pBits = nullptr;
}

int CZFontBitmap::ApplyFontAttributes(const char* pFamily, int32_t nPoints, bool bBold, bool bItalic,
                                      IZTextFont** ppFont) {
  *ppFont = nullptr;
  IZTextRasterizer* pRasterizer = ZGetTextRasterizer();
  if (!pRasterizer || !pFamily || !*pFamily || nPoints <= 0 || nPoints > 4096) return -1;
  // 12 points give 1048576, which is 16 pixels. The product needs 64 bits, since 4096 points
  // already exceed the int32_t range.
  const int64_t nFixed = (static_cast<int64_t>(nPoints) * 6291456) / 72;  // 16.16 pixels
  *ppFont = pRasterizer->OpenFont(pFamily, bBold, bItalic, static_cast<float>(nFixed) / 65536.0f);
  return *ppFont ? 7 : -1;
}

int CZFontBitmap::UseNamedFont(const char* pFontName, int32_t nStyle, float fPoints, IZTextFont** ppFont) {
  *ppFont = nullptr;
  // The lower limit of 1 matters because the size is cut to whole points below: 10.9 is opened as
  // 10, and 0.9 would become 0. NaN is refused too.
  if (!(fPoints >= 1.0f && fPoints <= 4096.0f)) return -1;
  return ApplyFontAttributes(pFontName, static_cast<int32_t>(fPoints),
                             nStyle == kZFontBold || nStyle == kZFontBoldItalic,
                             nStyle == kZFontItalic || nStyle == kZFontBoldItalic, ppFont);
}

int CZFontBitmap::UseInterfaceFont(IZTextFont** ppFont) {
  *ppFont = nullptr;
  IZTextRasterizer* pRasterizer = ZGetTextRasterizer();
  char family[256];
  float fPoints = 0.0f;
  int32_t nStyleBits = 0;
  if (!pRasterizer || !pRasterizer->GetInterfaceFont(family, sizeof(family), fPoints, nStyleBits)) return -1;
  // The name is cut at the buffer's end in case the rasterizer filled it without a terminator.
  family[sizeof(family) - 1] = 0;
  if (!(fPoints > 0.0f && fPoints <= 4096.0f)) return -1;
  // The factor 72/96 cancels the conversion in ApplyFontAttributes, so the interface size ends up
  // as pixels: 12 becomes 9 points and then 12 pixels. The cut to whole points shows at 13, which
  // gives 9.75, then 9, and again 12 pixels. A size of 1 becomes 0 and is refused there.
  return ApplyFontAttributes(family, static_cast<int32_t>(fPoints * 72.0f / 96.0f), (nStyleBits & 1) != 0,
                             (nStyleBits & 2) != 0, ppFont);
}

int CZFontBitmap::DrawLayout(IZTextFont* pFont, const uint32_t* pChars, int32_t nCount, float x, float y,
                             uint8_t* pSurface, int32_t nSurfaceWidth, int32_t nSurfaceHeight,
                             int32_t nRowBytes) {
  if (!m_pBits || !pFont || !pSurface || m_nWidth > nSurfaceWidth || m_nHeight > nSurfaceHeight ||
      nRowBytes < ZFontBitmapRowBytes(m_nWidth))
    return -1;
  // The whole surface is cleared, not just the bitmap's part, because CZFontVarBitmap passes one
  // that may be larger and still hold the previous text.
  std::memset(pSurface, 0, static_cast<size_t>(nSurfaceWidth) * static_cast<size_t>(nSurfaceHeight));
  if (!pFont->Draw(pChars, nCount, x, y, pSurface, nSurfaceWidth, nSurfaceHeight)) return -1;
  // The loop below only sets bits, so the old ones must go first; this also zeroes the padding at
  // the row ends.
  std::memset(m_pBits, 0, static_cast<size_t>(nRowBytes) * static_cast<size_t>(m_nHeight));
  for (int32_t row = 0; row < m_nHeight; ++row) {
    const uint8_t* pSrc = pSurface + static_cast<size_t>(row) * static_cast<size_t>(nSurfaceWidth);
    uint8_t* pDst = m_pBits + static_cast<size_t>(row) * static_cast<size_t>(nRowBytes);
    // Surface rows are nSurfaceWidth bytes apart even when the bitmap is narrower. Column 10 lands
    // in byte 1 with mask 0x20.
    for (int32_t col = 0; col < m_nWidth; ++col)
      if (pSrc[col]) pDst[col >> 3] |= static_cast<uint8_t>(0x80 >> (col & 7));
  }
  return 7;
}

int CZFontBitmap::RenderText(const char* pFontName, int32_t nStyle, float fPoints, const char* pText,
                             bool bInterfaceFont) {
  // This comes before FreeBits, so an empty text leaves the previous bitmap in place.
  if (!pText || !*pText) return 5555;
  FreeBits();
  int32_t nCount = 0;
  uint32_t* pChars = ConvertText(pText, nCount);
  if (!pChars) return -1;
  IZTextFont* pFont = nullptr;
  int nResult = bInterfaceFont ? UseInterfaceFont(&pFont) : UseNamedFont(pFontName, nStyle, fPoints, &pFont);
  SZTextBounds bounds;
  SLayoutSize size{};
  // pFont is set only when nResult is 7, so the order of these tests guards the Measure call.
  if (nResult == 7 && (!pFont->Measure(pChars, nCount, bounds) || !SizeFromBounds(bounds, size)))
    nResult = -1;
  if (nResult == 7) {
    m_nWidth = size.m_nWidth;
    m_nHeight = size.m_nHeight;
    m_nXOrigin = size.m_nXOrigin;
    m_nYOrigin = size.m_nYOrigin;
    m_nAscent = size.m_nAscent;
    const int32_t nRowBytes = ZFontBitmapRowBytes(m_nWidth);
    uint8_t* pSurface =
        new (std::nothrow) uint8_t[static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight)];
    m_pBits = pSurface ? new (std::nothrow) uint8_t[static_cast<size_t>(nRowBytes) * m_nHeight] : nullptr;
    // The unrounded distances before the origin and below the baseline place the ink's lower left
    // corner at the surface's corner.
    nResult = m_pBits ? DrawLayout(pFont, pChars, nCount, bounds.m_fBefore, bounds.m_fDescent, pSurface,
                                   m_nWidth, m_nHeight, nRowBytes)
                      : -1;
    delete[] pSurface;
    if (nResult != 7) FreeBits();
  }
  // The opened font belongs to this call and is deleted on success and failure alike.
  delete pFont;
  delete[] pChars;
  return nResult;
}

int CZFontBitmap::RenderTextWithStandardFont(int32_t nKind, const char* pText) {
  if (nKind < 0 || nKind > 5) return -9999;
  // Style and size have no effect here, since the interface font brings its own.
  return RenderText(nullptr, kZFontPlain, 0.0f, pText, true);
}

void CZFontBitmap::Rotate90(bool bClockwise) {
  if (!m_pBits) return;
  const int32_t w = m_nWidth, h = m_nHeight;
  const int32_t nOldRowBytes = ZFontBitmapRowBytes(w);
  const int32_t nNewRowBytes = ((h - 1) / 32 + 1) * 4;
  // The trailing parentheses zero the buffer, which is needed because only ink pixels are written
  // below.
  uint8_t* pNew = new (std::nothrow) uint8_t[static_cast<size_t>(nNewRowBytes) * static_cast<size_t>(w)]();
  if (!pNew) {
    FreeBits();
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* pRow = m_pBits + static_cast<size_t>(y) * nOldRowBytes;
    for (int32_t x = 0; x < w; ++x) {
      if (!(pRow[x >> 3] & (0x80 >> (x & 7)))) continue;
      // Rows run bottom first. In a bitmap 4 wide and 2 high, the bottom right pixel (3, 0) goes
      // to (0, 0) clockwise and to (1, 3) counter-clockwise.
      const int32_t nx = bClockwise ? y : h - 1 - y;
      const int32_t ny = bClockwise ? w - 1 - x : x;
      pNew[static_cast<size_t>(ny) * nNewRowBytes + (nx >> 3)] |= static_cast<uint8_t>(0x80 >> (nx & 7));
    }
  }
  // The text origin turns with the pixels.
  const int32_t x0 = m_nXOrigin, y0 = m_nYOrigin;
  m_nXOrigin = bClockwise ? y0 : h - 1 - y0;
  m_nYOrigin = bClockwise ? w - 1 - x0 : x0;
  delete[] m_pBits;
  m_pBits = pNew;
  m_nWidth = h;
  m_nHeight = w;
}

CZFontVarBitmap::~CZFontVarBitmap() {
  FreeAll();
}

int CZFontVarBitmap::RenderText(const char* pFontName, int32_t nStyle, float fPoints, const char* pText,
                                bool bInterfaceFont) {
  // A second call is refused until FreeAll; after Reset the font is still open, so UpdateText is
  // the way to continue.
  if (m_pSurface || m_pFont || m_bLayout || m_pBits || !pText) return -1;
  m_nWidth = 0;
  m_nHeight = 0;
  const int nResult =
      bInterfaceFont ? UseInterfaceFont(&m_pFont) : UseNamedFont(pFontName, nStyle, fPoints, &m_pFont);
  if (nResult != 7) return nResult;
  m_bLayout = true;
  // The font stays open if this fails, so a later UpdateText can still succeed.
  return UpdateText(pText);
}

int CZFontVarBitmap::UpdateText(const char* pText) {
  if (!m_pFont || !m_bLayout) return -1;
  // An empty text counts as success here and leaves no bitmap, unlike the 5555 of the base class.
  if (!pText || !*pText) {
    Reset();
    return 7;
  }
  const size_t nLength = std::strlen(pText);
  if (nLength > static_cast<size_t>(kZImageMaxDimension)) {
    Reset();
    return -1;
  }
  const int32_t nCount = static_cast<int32_t>(nLength);
  // The character array only grows, and the old one is released after the new one exists.
  if (nCount > m_nCharCapacity) {
    uint32_t* pChars = new (std::nothrow) uint32_t[nLength];
    if (!pChars) {
      Reset();
      return -1;
    }
    delete[] m_pChars;
    m_pChars = pChars;
    m_nCharCapacity = nCount;
  }
  for (int32_t i = 0; i < nCount; ++i) m_pChars[i] = ZCp1252ToUnicode(static_cast<uint8_t>(pText[i]));
  SZTextBounds bounds;
  SLayoutSize size{};
  if (!m_pFont->Measure(m_pChars, nCount, bounds) || !SizeFromBounds(bounds, size)) {
    Reset();
    return -1;
  }
  // Either dimension being too small replaces the surface by one of exactly the new size: 50 x 10
  // followed by a 40 x 12 text becomes 40 x 12, so a later text 50 wide allocates again.
  if (!m_pSurface || m_nSurfaceWidth < size.m_nWidth || m_nSurfaceHeight < size.m_nHeight) {
    delete[] m_pSurface;
    m_pSurface = new (std::nothrow) uint8_t[static_cast<size_t>(size.m_nWidth) * size.m_nHeight];
    m_nSurfaceWidth = m_pSurface ? size.m_nWidth : 0;
    m_nSurfaceHeight = m_pSurface ? size.m_nHeight : 0;
    if (!m_pSurface) {
      Reset();
      return -1;
    }
  }
  const int32_t nRowBytes = ZFontBitmapRowBytes(size.m_nWidth);
  // Widths that share a row size reuse the bits: 20 and 30 pixels both take 4 bytes. The
  // comparison needs the previous values, so the members are updated only afterwards.
  if (!m_pBits || nRowBytes != m_nRowBytes || size.m_nHeight != m_nHeight) {
    FreeBits();
    m_pBits = new (std::nothrow) uint8_t[static_cast<size_t>(nRowBytes) * size.m_nHeight];
    if (!m_pBits) {
      Reset();
      return -1;
    }
  }
  m_nRowBytes = nRowBytes;
  m_nWidth = size.m_nWidth;
  m_nHeight = size.m_nHeight;
  m_nXOrigin = size.m_nXOrigin;
  m_nYOrigin = size.m_nYOrigin;
  // The surface's own size is passed, not the bitmap's, because it gives the distance between
  // rows.
  return DrawLayout(m_pFont, m_pChars, nCount, bounds.m_fBefore, bounds.m_fDescent, m_pSurface,
                    m_nSurfaceWidth, m_nSurfaceHeight, m_nRowBytes);
}

void CZFontVarBitmap::Reset() {
  // Font, characters and m_bLayout survive, so UpdateText works again straight after this.
  m_nWidth = 0;
  m_nHeight = 0;
  m_nRowBytes = 0;
  FreeBits();
  delete[] m_pSurface;
  m_pSurface = nullptr;
  m_nSurfaceWidth = 0;
  m_nSurfaceHeight = 0;
}

void CZFontVarBitmap::FreeAll() {
  Reset();
  delete m_pFont;
  m_pFont = nullptr;
  delete[] m_pChars;
  m_pChars = nullptr;
  m_nCharCapacity = 0;
  m_bLayout = false;
}
