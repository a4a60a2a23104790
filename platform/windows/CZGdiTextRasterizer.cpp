/*
 * Measures and draws text with GDI's single-byte calls. OpenFont creates a memory device context
 * and a font and hands both to a CZGdiTextFont, whose destructor frees them. Measure and Draw turn
 * the code points into bytes, select the font into that context and put the previous object back
 * before returning. Draw renders into a 1-bit bitmap of the surface's size, reads it back and
 * writes 255 into the caller's byte-per-pixel surface where a bit is ink, leaving the other pixels
 * as they were.
 */
#include "CZGdiTextRasterizer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "CZGdiOutlineFont.h"
#include "CZImageBuffer.h"

namespace {

constexpr const char* kInterfaceFamily = "MS Sans Serif";
// The bitmap turns the interface size into points as x 72 / 96: this is 8 points.
constexpr float kInterfacePoints = 8.0f * 96.0f / 72.0f + 0.001f;

// The text as single bytes (new[], no terminator), or null.
char* ToBytes(const uint32_t* pChars, int32_t nCount) {
  // Empty text counts as a failure here, so Measure and Draw return false for it.
  if (!pChars || nCount <= 0 || nCount > kZImageMaxDimension) return nullptr;
  char* pBytes = new (std::nothrow) char[static_cast<size_t>(nCount)];
  if (!pBytes) return nullptr;
  // One code point gives exactly one byte, so nCount stays the right length for the GDI calls.
  for (int32_t i = 0; i < nCount; ++i) pBytes[i] = static_cast<char>(ZUnicodeToCp1252(pChars[i]));
  return pBytes;
}

// A monochrome DIB header with its two colour entries.
struct SZMonoInfo {
  BITMAPINFOHEADER m_Header;
  // GetDIBits writes both colour entries straight behind the header; a plain BITMAPINFO has room
  // for one only.
  RGBQUAD m_Colors[2];
};

}  // namespace

uint8_t ZUnicodeToCp1252(uint32_t nCode) {
  if (nCode < 0x80 || (nCode >= 0xA0 && nCode <= 0xFF)) return static_cast<uint8_t>(nCode);
  // Only 0x80 to 0x9F differ from Unicode, so the way back is a search: U+20AC, the euro sign, is
  // found at 0x80.
  for (uint32_t c = 0x80; c <= 0x9F; ++c)
    if (ZCp1252ToUnicode(static_cast<uint8_t>(c)) == nCode) return static_cast<uint8_t>(c);
  return '?';
}

CZGdiTextFont::~CZGdiTextFont() {
  // With the context gone first, the font cannot still be selected when it is deleted.
  if (m_hDC) DeleteDC(m_hDC);
  if (m_hFont) DeleteObject(m_hFont);
}

bool CZGdiTextFont::Measure(const uint32_t* pChars, int32_t nCount, SZTextBounds& out) {
  char* pBytes = ToBytes(pChars, nCount);
  if (!pBytes) return false;
  HGDIOBJ hOld = SelectObject(m_hDC, m_hFont);
  SIZE extent = {};
  TEXTMETRICA metrics = {};
  const bool bOk = hOld && hOld != HGDI_ERROR && GetTextExtentPoint32A(m_hDC, pBytes, nCount, &extent) &&
                   GetTextMetricsA(m_hDC, &metrics);
  if (hOld && hOld != HGDI_ERROR) SelectObject(m_hDC, hOld);
  delete[] pBytes;
  if (!bOk) return false;
  out.m_fBefore = 0.0f;
  out.m_fAfter = static_cast<float>(extent.cx);
  out.m_fDescent = static_cast<float>(metrics.tmDescent);
  // The extent's height is the whole font height: 16 with a descent of 3 leaves an ascent of 13.
  out.m_fAscent = static_cast<float>(extent.cy - metrics.tmDescent);
  return true;
}

bool CZGdiTextFont::Draw(const uint32_t* pChars, int32_t nCount, float x, float y, uint8_t* pSurface,
                         int32_t nWidth, int32_t nHeight) {
  if (!pSurface || nWidth <= 0 || nHeight <= 0 || nWidth > kZImageMaxDimension ||
      nHeight > kZImageMaxDimension || !std::isfinite(x) || !std::isfinite(y))
    return false;
  char* pBytes = ToBytes(pChars, nCount);
  if (!pBytes) return false;
  const int32_t nRowBytes = ZFontBitmapRowBytes(nWidth);
  uint8_t* pRows = new (std::nothrow) uint8_t[static_cast<size_t>(nRowBytes) * static_cast<size_t>(nHeight)];
  HBITMAP hBitmap = pRows ? CreateBitmap(nWidth, nHeight, 1, 1, nullptr) : nullptr;
  bool bOk = hBitmap != nullptr;
  // From here each step runs only if the one before worked, and failures fall through to the
  // shared cleanup below.
  HGDIOBJ hOldBitmap = bOk ? SelectObject(m_hDC, hBitmap) : nullptr;
  bOk = bOk && hOldBitmap && hOldBitmap != HGDI_ERROR;
  HGDIOBJ hOldFont = bOk ? SelectObject(m_hDC, m_hFont) : nullptr;
  bOk = bOk && hOldFont && hOldFont != HGDI_ERROR;
  TEXTMETRICA metrics = {};
  bOk = bOk && GetTextMetricsA(m_hDC, &metrics);
  if (bOk) {
    RECT all = {0, 0, nWidth, nHeight};
    // A bitmap created without bits has undefined contents, so it is blacked out first.
    FillRect(m_hDC, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkColor(m_hDC, RGB(0, 0, 0));
    SetTextColor(m_hDC, RGB(255, 255, 255));
    SetTextAlign(m_hDC, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    // The surface counts rows from the bottom, GDI from the top.
    const int nLeft = static_cast<int>(std::lround(x));
    // TA_TOP places the top of the cell, while y is the baseline. Height 100, y 20 and ascent 12
    // give top 68, so the baseline is at row 80 from the top.
    const int nTop = nHeight - static_cast<int>(std::lround(y)) - metrics.tmAscent;
    bOk = TextOutA(m_hDC, nLeft, nTop, pBytes, nCount) != 0;
  }
  if (hOldFont && hOldFont != HGDI_ERROR) SelectObject(m_hDC, hOldFont);
  // GetDIBits and DeleteObject both need the bitmap to be out of the context.
  if (hOldBitmap && hOldBitmap != HGDI_ERROR) SelectObject(m_hDC, hOldBitmap);
  SZMonoInfo info = {};
  if (bOk) {
    info.m_Header.biSize = sizeof(BITMAPINFOHEADER);
    info.m_Header.biWidth = nWidth;
    info.m_Header.biHeight = nHeight;  // rows bottom-up
    info.m_Header.biPlanes = 1;
    info.m_Header.biBitCount = 1;
    bOk = GetDIBits(m_hDC, hBitmap, 0, static_cast<UINT>(nHeight), pRows,
                    reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == nHeight;
  }
  if (bOk) {
    // The text is white: the index whose colour entry is white is ink.
    const RGBQUAD& one = info.m_Colors[1];
    // XOR with 0xFF flips the bits when index 1 is black, so ink is a set bit either way.
    const uint8_t nInk = (one.rgbRed | one.rgbGreen | one.rgbBlue) != 0 ? 0 : 0xFF;
    for (int32_t row = 0; row < nHeight; ++row) {
      const uint8_t* pSrc = pRows + static_cast<size_t>(row) * nRowBytes;
      uint8_t* pDst = pSurface + static_cast<size_t>(row) * nWidth;
      for (int32_t col = 0; col < nWidth; ++col) {
        // The leftmost pixel is the high bit: column 10 is byte 1, mask 0x20.
        const bool bSet = ((pSrc[col >> 3] ^ nInk) & (0x80 >> (col & 7))) != 0;
        if (bSet) pDst[col] = 255;
      }
    }
  }
  if (hBitmap) DeleteObject(hBitmap);
  delete[] pRows;
  delete[] pBytes;
  return bOk;
}

IZTextFont* CZGdiTextRasterizer::OpenFont(const char* pFamily, bool bBold, bool bItalic, float fPixels) {
  // Written as a negated range so that NaN is refused too.
  if (!(fPixels >= 1.0f && fPixels <= 4096.0f)) return nullptr;
  // Rounding to whole points can change the size: 14 pixels are 10.5 points, rounded to 11, which
  // become 15 pixels.
  const int nPoints = static_cast<int>(std::lround(fPixels * 72.0 / 96.0));
  const int nSize = MulDiv(nPoints, 96, 72);
  if (nSize < 1 || nSize > kZGdiFontMaxSize) return nullptr;
  HDC hDC = CreateCompatibleDC(nullptr);
  if (!hDC) return nullptr;
  LOGFONTA lf;
  CZGdiOutlineFont::FillLogFont(pFamily, (bItalic ? 1 : 0) | (bBold ? 2 : 0), nSize, lf);
  HFONT hFont = CreateFontIndirectA(&lf);
  if (!hFont) {
    DeleteDC(hDC);
    return nullptr;
  }
  CZGdiTextFont* pFont = new (std::nothrow) CZGdiTextFont(hDC, hFont);
  // The handles have no owner until the font object exists, so they are freed here.
  if (!pFont) {
    DeleteObject(hFont);
    DeleteDC(hDC);
  }
  return pFont;
}

bool CZGdiTextRasterizer::GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints,
                                           int32_t& nStyleBits) {
  return ZAnswerInterfaceFont(kInterfaceFamily, kInterfacePoints, pFamily, nFamilySize, fPoints, nStyleBits);
}
