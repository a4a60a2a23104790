// Screen texts as 1-bit bitmaps for the port's DrawBitmap: rows bottom first,
// each (width + 7) / 8 bytes rounded up to a multiple of 4, most significant
// bit first, a set bit is ink. Texts arrive as code-page-1252 bytes. The
// bitmap is plain data; laying out and rasterising a font is a service that
// the rendering layer installs (IZTextRasterizer).
#pragma once

#include <cstdint>

// Style codes.
constexpr int32_t kZFontPlain = 0;
constexpr int32_t kZFontItalic = 1;
constexpr int32_t kZFontBold = 2;
constexpr int32_t kZFontBoldItalic = 3;

// The unjustified bounds of a laid-out text, in pixels.
struct tagSZTextBounds {
  float m_fBefore = 0.0f;  // from the left edge of the ink to the origin
  float m_fAfter = 0.0f;   // from the origin to the right edge
  float m_fAscent = 0.0f;
  float m_fDescent = 0.0f;
};
typedef tagSZTextBounds SZTextBounds;

// A face opened at a size (the rasterizer's own object).
class IZTextFont {
 public:
  virtual ~IZTextFont() {}
  // Characters are Unicode code points.
  virtual bool Measure(const uint32_t* pChars, int32_t nCount, SZTextBounds& out) = 0;
  // Draws the text without antialiasing into a coverage surface of width x height bytes,
  // bottom row first, a non-zero byte is ink; the origin at (x, y) from the bottom-left corner.
  virtual bool Draw(const uint32_t* pChars, int32_t nCount, float x, float y, uint8_t* pSurface,
                    int32_t nWidth, int32_t nHeight) = 0;
};

class IZTextRasterizer {
 public:
  virtual ~IZTextRasterizer() {}
  // A font found by its family name only (never a path), bold and italic as asked, at a
  // size in pixels; null when none is found.
  virtual IZTextFont* OpenFont(const char* pFamily, bool bBold, bool bItalic, float fPixels) = 0;
  // The interface font: its family name (copied into pFamily, at most nFamilySize bytes with
  // the terminator), size in points and style bits (1 bold, 2 italic). False without one.
  virtual bool GetInterfaceFont(char* pFamily, int32_t nFamilySize, float& fPoints, int32_t& nStyleBits) = 0;
};

// The rasterizer the rendering layer installs at start-up; null uninstalls. Returns the previous one.
IZTextRasterizer* ZSetTextRasterizer(IZTextRasterizer* pRasterizer);
IZTextRasterizer* ZGetTextRasterizer();
// A rasterizer's GetInterfaceFont answer for its fixed family and size, plain style:
// false, with nothing written, when the family and terminator do not fit.
bool ZAnswerInterfaceFont(const char* szFamily, float fSize, char* pFamily, int32_t nFamilySize,
                          float& fPoints, int32_t& nStyleBits);

// Code page 1252 to Unicode.
uint32_t ZCp1252ToUnicode(uint8_t c);
// Row bytes of a 1-bit row of a width: ((width + 7) / 8 + 3) rounded down to a multiple of 4.
int32_t ZFontBitmapRowBytes(int32_t nWidth);
// Rounding of a measure to whole pixels (half away from zero for positive values).
int32_t ZRoundTextMeasure(float f);

class CZFontBitmap {
 public:
  CZFontBitmap() = default;
  // Owners free the bits first; the destructor also frees what is left so nothing leaks.
  virtual ~CZFontBitmap();
  CZFontBitmap(const CZFontBitmap&) = delete;
  CZFontBitmap& operator=(const CZFontBitmap&) = delete;

  // 7, -1 (no font, no rasterizer or no memory) or 5555 for a null or empty text.
  virtual int RenderText(const char* pFontName, int32_t nStyle, float fPoints, const char* pText,
                         bool bInterfaceFont);
  int RenderTextWithFont(const char* pFontName, int32_t nStyle, float fPoints, const char* pText) {
    return RenderText(pFontName, nStyle, fPoints, pText, false);
  }
  // -9999 for a kind below 0 or above 5; the kind does not change the font.
  int RenderTextWithStandardFont(int32_t nKind, const char* pText);
  void FreeBits();
  void Rotate90(bool bClockwise);

  // Font set-up: 7 with the font in *ppFont, or -1.
  static int UseNamedFont(const char* pFontName, int32_t nStyle, float fPoints, IZTextFont** ppFont);
  static int UseInterfaceFont(IZTextFont** ppFont);
  // The size in points becomes pixels as 16.16 (points x 96 x 65536 / 72, integer arithmetic).
  static int ApplyFontAttributes(const char* pFamily, int32_t nPoints, bool bBold, bool bItalic,
                                 IZTextFont** ppFont);
  // Rasterises the text into the surface and copies its ink into the bits; 7 or -1.
  int DrawLayout(IZTextFont* pFont, const uint32_t* pChars, int32_t nCount, float x, float y,
                 uint8_t* pSurface, int32_t nSurfaceWidth, int32_t nSurfaceHeight, int32_t nRowBytes);

  uint8_t* m_pBits = nullptr;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nXOrigin = 0;
  int32_t m_nYOrigin = 0;
  int32_t m_nAscent = 0;
};

// A text that changes often (a loading percentage): font, characters and drawing surface
// are kept, so a text that does not outgrow them is rendered without allocating.
class CZFontVarBitmap : public CZFontBitmap {
 public:
  CZFontVarBitmap() = default;
  ~CZFontVarBitmap() override;

  // -1 when the object already has a surface, font, characters or bits, or the text is null.
  int RenderText(const char* pFontName, int32_t nStyle, float fPoints, const char* pText,
                 bool bInterfaceFont) override;
  int UpdateText(const char* pText);
  void Reset();
  void FreeAll();

  uint8_t* m_pSurface = nullptr;
  int32_t m_nRowBytes = 0;
  IZTextFont* m_pFont = nullptr;  // the style
  uint32_t* m_pChars = nullptr;   // the layout's characters
  int32_t m_nSurfaceWidth = 0;
  int32_t m_nSurfaceHeight = 0;
  int32_t m_nCharCapacity = 0;
  bool m_bLayout = false;
};
