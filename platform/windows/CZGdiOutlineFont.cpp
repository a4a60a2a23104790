/*
 * Reads glyph outlines from a GDI font and passes their native bytes to the portable converter.
 * Open makes the font handle; each glyph request then borrows the screen's device context, selects
 * the font, reads the bytes and puts the context back. The contour direction is measured once per
 * opened font and given to the converter with every glyph. Close resets that measurement along
 * with the handle.
 */
#include "CZGdiOutlineFont.h"

#include <cmath>
#include <cstring>
#include <new>

#include "CZGlyphOutline.h"
#include "ZConvertGlyphOutline.h"
#include "ZResult.h"

namespace {

// No glyph outline of a font at the largest size comes near this.
constexpr DWORD kMaxOutlineBytes = 16u << 20;

MAT2 IdentityMatrix() {
  MAT2 m = {};
  m.eM11.value = 1;
  m.eM22.value = 1;
  return m;
}

// The native outline of a character in the font selected into the device
// context: its bytes (new[]) and their count, the metrics filled in. The count
// is 0 for a glyph without contours, negative when it cannot be read.
int64_t ReadNativeOutline(HDC hDC, uint8_t nCharacter, GLYPHMETRICS& metrics, uint8_t** ppBytes) {
  *ppBytes = nullptr;
  const MAT2 matrix = IdentityMatrix();
  // The call without a buffer only reports the size needed; the second call below fetches the
  // data.
  const DWORD nSize = GetGlyphOutlineA(hDC, nCharacter, GGO_NATIVE, &metrics, 0, nullptr, &matrix);
  if (nSize == GDI_ERROR) return -1;
  if (nSize == 0) return 0;
  if (nSize > kMaxOutlineBytes) return -1;
  uint8_t* pBytes = new (std::nothrow) uint8_t[nSize];
  if (!pBytes) return -1;
  const DWORD nRead = GetGlyphOutlineA(hDC, nCharacter, GGO_NATIVE, &metrics, nSize, pBytes, &matrix);
  if (nRead == GDI_ERROR || nRead == 0) {
    delete[] pBytes;
    return -1;
  }
  *ppBytes = pBytes;
  // The count never exceeds the allocation, so the converter stays inside the buffer.
  return nRead < nSize ? nRead : nSize;
}

}  // namespace

CZGdiOutlineFont::CZGdiOutlineFont() : m_hFont(nullptr), m_Metrics(), m_nOrientation(0), m_nSize(0) {}

CZGdiOutlineFont::~CZGdiOutlineFont() {
  Close();
}

void CZGdiOutlineFont::FillLogFont(const char* szName, int32_t nStyle, int32_t nSize, LOGFONTA& out) {
  std::memset(&out, 0, sizeof(out));
  out.lfHeight = -nSize;  // a character height, not a cell height
  out.lfWeight = FW_NORMAL;
  out.lfOutPrecision = OUT_TT_PRECIS;
  out.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  out.lfQuality = PROOF_QUALITY;
  out.lfPitchAndFamily = 0x36;
  if (nStyle == 1 || nStyle == 3) out.lfItalic = 1;
  if (nStyle == 2 || nStyle == 3) out.lfWeight = FW_BOLD;
  if (szName) {
    const size_t nMax = sizeof(out.lfFaceName) - 1;
    size_t n = 0;
    while (n < nMax && szName[n]) ++n;
    std::memcpy(out.lfFaceName, szName, n);
    out.lfFaceName[n] = 0;
  }
}

int CZGdiOutlineFont::Open(const char* szFamily, int32_t nStyle, int32_t nSize) {
  Close();
  // The previous font is already closed here, so a refused size leaves no font open.
  if (nSize < 1 || nSize > kZGdiFontMaxSize) return kZFail;
  HDC hScreen = GetDC(nullptr);
  LOGFONTA lf;
  FillLogFont(szFamily, nStyle, nSize, lf);
  // GDI substitutes a near match for an unknown face name, so a valid handle does not prove that
  // the named face is installed.
  m_hFont = CreateFontIndirectA(&lf);
  if (hScreen) ReleaseDC(nullptr, hScreen);
  m_nSize = nSize;
  m_nOrientation = 0;
  return m_hFont ? kZOk : kZFail;
}

int CZGdiOutlineFont::Close() {
  if (m_hFont) DeleteObject(m_hFont);
  m_hFont = nullptr;
  m_nOrientation = 0;
  m_nSize = 0;
  return kZOk;
}

int32_t CZGdiOutlineFont::DetectOrientation() {
  if (!m_hFont) return 0;
  HDC hScreen = GetDC(nullptr);
  if (!hScreen) return 0;
  HGDIOBJ hOld = SelectObject(hScreen, m_hFont);
  GLYPHMETRICS metrics = {};
  uint8_t* pBytes = nullptr;
  const int64_t nSize = ReadNativeOutline(hScreen, 'I', metrics, &pBytes);
  // The old font goes back before the context is released, since a font still selected into a
  // context cannot be deleted properly.
  SelectObject(hScreen, hOld);
  ReleaseDC(nullptr, hScreen);
  int32_t nOrientation = 0;
  if (nSize > 0) {
    CZGlyphOutline letter;
    SZNativeGlyphRecord record;
    // The scale of 1 is enough here, as only the sign of the area is used.
    ZConvertGlyphOutline(record, static_cast<uint32_t>(nSize), pBytes, 1.0f, letter);
    if (letter.GetContourCount() > 0 && letter.CountContourPoints(0) > 0)
      nOrientation = letter.GetSignedArea(0) >= 0.0 ? 1 : 2;
    letter.Clear();
  }
  delete[] pBytes;
  return nOrientation;
}

void CZGdiOutlineFont::GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) {
  out.Clear();
  if (!m_hFont || !std::isfinite(fScale)) return;
  // Zero means not yet known, so a failed measurement is tried again at the next glyph. It runs
  // before this method takes its own device context, because it borrows and releases one itself.
  if (m_nOrientation == 0) m_nOrientation = DetectOrientation();
  HDC hScreen = GetDC(nullptr);
  if (!hScreen) return;
  HGDIOBJ hOld = SelectObject(hScreen, m_hFont);
  uint8_t* pBytes = nullptr;
  // Characters are asked for by their unsigned byte value.
  const int64_t nSize = ReadNativeOutline(hScreen, static_cast<uint8_t>(nCharacter), m_Metrics, &pBytes);
  // The bytes and metrics are already copied out, so the conversion below needs no device context.
  SelectObject(hScreen, hOld);
  ReleaseDC(nullptr, hScreen);
  SZNativeGlyphRecord record;
  record.m_nOrientation = m_nOrientation;
  record.m_nCellIncX = m_Metrics.gmCellIncX;
  record.m_nCellIncY = m_Metrics.gmCellIncY;
  if (nSize > 0) {
    ZConvertGlyphOutline(record, static_cast<uint32_t>(nSize), pBytes, fScale, out);
  } else if (nSize == 0) {
    // A glyph without contours, such as a space, must still move the pen: a cell increment of 10
    // at scale 0.5 advances by 5. A negative size sets nothing, and the outline stays as cleared
    // above.
    out.SetAdvance(static_cast<float>(record.m_nCellIncX) * fScale,
                   static_cast<float>(record.m_nCellIncY) * fScale);
  }
  delete[] pBytes;
}

IZOutlineFont* CZGdiOutlineFontService::CreateOutlineFont() {
  // The new font has no handle yet; until Open succeeds its glyph requests give empty outlines.
  return new CZGdiOutlineFont();
}
