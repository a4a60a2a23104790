#include "CZWGLContextProvider.h"

#include <cstring>

#include "CZPixelFormatCache.h"
#include "ZPalette332.h"
#include "ZWGL.h"

namespace {

// A DIB section in its own memory DC: 32 bits per pixel, bottom row first; for the
// window-less port also a 1-bit mask bitmap of the same size in a second memory DC.
// Or a window's DC.
struct SZWGLDrawable {
  HDC hDC = nullptr;
  HBITMAP hBitmap = nullptr;
  HGDIOBJ hOldBitmap = nullptr;
  uint8_t* pBits = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  HDC hMaskDC = nullptr;
  HBITMAP hMask = nullptr;
  uint8_t* pMaskBits = nullptr;  // 1 bit per pixel, bottom row first, rows of whole dwords
  int32_t nMaskRowBytes = 0;
  HGDIOBJ hOldMask = nullptr;
  HWND hWindow = nullptr;       // the window whose DC hDC is
  HPALETTE hPalette = nullptr;  // the 3-3-2 palette of a format that needs one
  HPALETTE hOldPalette = nullptr;
};

struct SZWGLContext {
  HGLRC hContext = nullptr;
  SZWGLDrawable* pScratch = nullptr;  // current on this when no drawable is given
};

void ZFreeDrawable(SZWGLDrawable* p) {
  if (!p) return;
  if (p->hPalette) {
    SelectPalette(p->hDC, p->hOldPalette, FALSE);
    DeleteObject(p->hPalette);
  }
  if (p->hWindow) {
    if (p->hDC) ReleaseDC(p->hWindow, p->hDC);
    delete p;
    return;
  }
  if (p->hMaskDC && p->hOldMask) SelectObject(p->hMaskDC, p->hOldMask);
  if (p->hMask) DeleteObject(p->hMask);
  if (p->hMaskDC) DeleteDC(p->hMaskDC);
  if (p->hDC && p->hOldBitmap) SelectObject(p->hDC, p->hOldBitmap);
  if (p->hBitmap) DeleteObject(p->hBitmap);
  if (p->hDC) DeleteDC(p->hDC);
  delete p;
}

// Selects and realises the 3-3-2 palette when the DC's format asks for one; false when
// that fails.
bool ZRealizePaletteIfNeeded(SZWGLDrawable* p, const PIXELFORMATDESCRIPTOR& pfd) {
  if (!(pfd.dwFlags & PFD_NEED_PALETTE)) return true;
  p->hPalette = ZRealizePalette332(p->hDC, &p->hOldPalette);
  return p->hPalette != nullptr;
}

// The port's rows from the top are the DIB's rows from nHeight - port height on: the
// port sits at the lower left of a buffer that may be larger.
struct SZDirtyBox {
  int32_t x = 0, y = 0, w = 0, h = 0;  // y in the DIB's rows from the top
  int32_t nPortX = 0, nPortY = 0;      // the box's corner on the port
};

bool ZDirtyBox(const SZWGLDrawable* p, const SZWindowRect& dirty, int32_t nPortWidth, int32_t nPortHeight,
               SZDirtyBox& out) {
  if (nPortWidth <= 0 || nPortHeight <= 0 || nPortWidth > p->nWidth || nPortHeight > p->nHeight) return false;
  const int32_t nLeft = dirty.m_nLeft < 0 ? 0 : dirty.m_nLeft;
  const int32_t nTop = dirty.m_nTop < 0 ? 0 : dirty.m_nTop;
  const int32_t nRight = dirty.m_nRight > nPortWidth ? nPortWidth : dirty.m_nRight;
  const int32_t nBottom = dirty.m_nBottom > nPortHeight ? nPortHeight : dirty.m_nBottom;
  if (nRight <= nLeft || nBottom <= nTop) return false;
  out.nPortX = nLeft;
  out.nPortY = nTop;
  out.x = nLeft;
  out.y = nTop + (p->nHeight - nPortHeight);
  out.w = nRight - nLeft;
  out.h = nBottom - nTop;
  return true;
}

// Null for a side out of range, a byte size beyond 32 bits or a failed system call;
// nothing is left allocated then.
SZWGLDrawable* ZMakeDrawable(int32_t nWidth, int32_t nHeight, int32_t nFormat) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth > CZWGLContextProvider::kMaxSide ||
      nHeight > CZWGLContextProvider::kMaxSide)
    return nullptr;
  const uint64_t nBytes = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight) * 4u;
  if (nBytes > 0xFFFFFFFFu) return nullptr;
  SZWGLDrawable* p = new SZWGLDrawable;
  p->nWidth = nWidth;
  p->nHeight = nHeight;
  p->hDC = CreateCompatibleDC(nullptr);
  if (!p->hDC) {
    ZFreeDrawable(p);
    return nullptr;
  }
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = nWidth;
  bi.bmiHeader.biHeight = nHeight;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  p->hBitmap = CreateDIBSection(p->hDC, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
  if (!p->hBitmap || !pBits) {
    ZFreeDrawable(p);
    return nullptr;
  }
  p->pBits = static_cast<uint8_t*>(pBits);
  p->hOldBitmap = SelectObject(p->hDC, p->hBitmap);
  if (!p->hOldBitmap) {
    ZFreeDrawable(p);
    return nullptr;
  }
  if (nFormat >= 0) {
    PIXELFORMATDESCRIPTOR pfd = {};
    if (::DescribePixelFormat(p->hDC, nFormat + 1, sizeof pfd, &pfd) == 0 ||
        !ZRealizePaletteIfNeeded(p, pfd) || !::SetPixelFormat(p->hDC, nFormat + 1, &pfd)) {
      ZFreeDrawable(p);
      return nullptr;
    }
  }
  return p;
}

// The mask beside a colour drawable: a 1-bit bitmap of its size in its own memory DC.
// One pixel of the mask: 1 for the background colour (blackened in the colour when
// asked), 0 for every other.
inline void ZMaskPixel(uint32_t* pColor, uint8_t* pMask, int32_t x, uint32_t nBackground, bool bBlacken) {
  const uint8_t nBit = static_cast<uint8_t>(0x80u >> (x & 7));
  if ((pColor[x] & 0x00FFFFFFu) == nBackground) {
    pMask[x >> 3] |= nBit;
    if (bBlacken) pColor[x] = 0;
  } else {
    pMask[x >> 3] &= static_cast<uint8_t>(~nBit);
  }
}

// A 1-bit DIB section whose colours are black (0) and white (1): blitted onto a colour
// DC it gives what a monochrome bitmap gives there with a white background and black
// text, and its bits can be made and read in place.
bool ZAddMask(SZWGLDrawable* p) {
  p->hMaskDC = CreateCompatibleDC(nullptr);
  if (!p->hMaskDC) return false;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } bi = {};
  bi.header.biSize = sizeof bi.header;
  bi.header.biWidth = p->nWidth;
  bi.header.biHeight = p->nHeight;  // bottom-up, as the colour DIB
  bi.header.biPlanes = 1;
  bi.header.biBitCount = 1;
  bi.header.biCompression = BI_RGB;
  bi.header.biClrUsed = 2;
  bi.colors[1] = RGBQUAD{255, 255, 255, 0};
  void* pBits = nullptr;
  p->hMask =
      CreateDIBSection(p->hMaskDC, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &pBits, nullptr, 0);
  if (!p->hMask || !pBits) return false;
  p->pMaskBits = static_cast<uint8_t*>(pBits);
  p->nMaskRowBytes = ((p->nWidth + 31) / 32) * 4;
  p->hOldMask = SelectObject(p->hMaskDC, p->hMask);
  return p->hOldMask != nullptr;
}

// Chooses, describes and sets a format of the window's DC (SetPixelFormat answers
// true for the format the window already has); false on any failure.
bool ZSelectWindowFormat(CZPixelFormatCache& cache, SZWGLDrawable* p, bool bHardware,
                         int32_t nAccumPreference, int32_t nMinSamples, int32_t nMaxSamples,
                         bool& bAccelerated) {
  const int32_t nFormat =
      cache.ChooseFormat(p->hDC, true, bHardware, nAccumPreference, nMinSamples, nMaxSamples);
  if (nFormat < 1) return false;
  PIXELFORMATDESCRIPTOR pfd = {};
  if (::DescribePixelFormat(p->hDC, nFormat, sizeof pfd, &pfd) == 0) return false;
  bAccelerated = !(pfd.dwFlags & PFD_GENERIC_FORMAT);
  if (!ZRealizePaletteIfNeeded(p, pfd)) return false;
  if (!::SetPixelFormat(p->hDC, nFormat, &pfd)) {
    SelectPalette(p->hDC, p->hOldPalette, FALSE);
    DeleteObject(p->hPalette);
    p->hPalette = p->hOldPalette = nullptr;
    return false;
  }
  return true;
}

}  // namespace

CZWGLContextProvider::CZWGLContextProvider(CZPixelFormatCache* pCache)
    : m_pCache(pCache ? pCache : &CZPixelFormatCache::Get()) {}

CZWGLContextProvider::~CZWGLContextProvider() {
  ZFreeDrawable(static_cast<SZWGLDrawable*>(m_pScratch));
}

int CZWGLContextProvider::Init() {
  if (!ZGetWGL()) return -1;
  if (!m_pScratch) m_pScratch = ZMakeDrawable(1, 1, -1);
  return m_pScratch && GetPixelFormatCount() > 0 ? 7 : -1;
}

int32_t CZWGLContextProvider::GetPixelFormatCount() {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(m_pScratch);
  if (!p) return 0;
  int n = ::DescribePixelFormat(p->hDC, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
  return n > 0 ? n : 0;
}

bool CZWGLContextProvider::DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(m_pScratch);
  if (!p || nFormat < 0) return false;
  PIXELFORMATDESCRIPTOR pfd = {};
  if (::DescribePixelFormat(p->hDC, nFormat + 1, sizeof pfd, &pfd) == 0) return false;
  out = SZPixelFormatDesc();
  const bool bUsable = (pfd.dwFlags & PFD_SUPPORT_OPENGL) && (pfd.dwFlags & PFD_DRAW_TO_BITMAP) &&
                       (pfd.dwFlags & PFD_SUPPORT_GDI) && pfd.iPixelType == PFD_TYPE_RGBA;
  out.m_bFlags[0] = out.m_bFlags[1] = out.m_bFlags[2] = out.m_bFlags[3] = bUsable ? 1 : 0;
  out.m_bStereo = (pfd.dwFlags & PFD_STEREO) ? 1 : 0;
  out.m_nRendererKind = (pfd.dwFlags & PFD_GENERIC_FORMAT)        ? 0
                        : (pfd.dwFlags & PFD_GENERIC_ACCELERATED) ? 1
                                                                  : 2;
  out.m_nColorBits = pfd.cColorBits;
  out.m_nAlphaBits = pfd.cAlphaBits;
  out.m_nAccumBits = pfd.cAccumBits;
  out.m_nDepthBits = pfd.cDepthBits;
  out.m_nStencilBits = pfd.cStencilBits;
  return true;
}

// Every drawable of this provider is a bitmap: the bitmap request of the ports
// (no acceleration, preference 2, no samples), whatever the port asked.
int CZWGLContextProvider::ChoosePixelFormat(bool, int32_t, int32_t, int32_t, int32_t& nOutFormat) {
  nOutFormat = -1;
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(m_pScratch);
  if (!p) return -1;
  int32_t nFormat = m_pCache->ChooseFormat(p->hDC, false, false, 2, 0, 0);
  if (nFormat < 1) return -1;
  nOutFormat = nFormat - 1;
  return 7;
}

int CZWGLContextProvider::CreateContext(int32_t nFormat, void* pShare, void** ppContext) {
  if (ppContext) *ppContext = nullptr;
  const SZWGL* pWGL = ZGetWGL();
  if (!ppContext || !pWGL || nFormat < 0) return -1;
  SZWGLDrawable* pScratch = ZMakeDrawable(1, 1, nFormat);
  if (!pScratch) return -1;
  HGLRC hContext = pWGL->CreateContext(pScratch->hDC);
  if (!hContext) {
    ZFreeDrawable(pScratch);
    return -1;
  }
  // A refused share leaves an unshared context: the port works, only without the shared lists.
  if (pShare) pWGL->ShareLists(static_cast<SZWGLContext*>(pShare)->hContext, hContext);
  SZWGLContext* pContext = new SZWGLContext;
  pContext->hContext = hContext;
  pContext->pScratch = pScratch;
  *ppContext = pContext;
  return 7;
}

void CZWGLContextProvider::DestroyContext(void* pContext) {
  SZWGLContext* p = static_cast<SZWGLContext*>(pContext);
  if (!p) return;
  const SZWGL* pWGL = ZGetWGL();
  if (pWGL) {
    if (pWGL->GetCurrentContext() == p->hContext) pWGL->MakeCurrent(nullptr, nullptr);
    pWGL->DeleteContext(p->hContext);
  }
  ZFreeDrawable(p->pScratch);
  delete p;
}

int CZWGLContextProvider::CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight,
                                         void** ppDrawable) {
  if (ppDrawable) *ppDrawable = nullptr;
  if (!ppDrawable || nFormat < 0) return -1;
  SZWGLDrawable* p = ZMakeDrawable(nWidth, nHeight, nFormat);
  if (!p) return -1;
  *ppDrawable = p;
  return 7;
}

void CZWGLContextProvider::DestroyDrawable(void* pDrawable) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  const SZWGL* pWGL = ZGetWGL();
  // A context current on the drawable's DC lets go of it first.
  if (p && pWGL && pWGL->GetCurrentContext()) {
    HDC hCurrent = nullptr;
    typedef HDC(WINAPI * PFNCurrentDC)();
    PFNCurrentDC pCurrentDC = reinterpret_cast<PFNCurrentDC>(
        reinterpret_cast<void*>(::GetProcAddress(pWGL->hLibrary, "wglGetCurrentDC")));
    if (pCurrentDC) hCurrent = pCurrentDC();
    if (hCurrent == p->hDC) pWGL->MakeCurrent(nullptr, nullptr);
  }
  ZFreeDrawable(p);
}

int CZWGLContextProvider::MakeCurrent(void* pContext, void* pDrawable) {
  SZWGLContext* pC = static_cast<SZWGLContext*>(pContext);
  const SZWGL* pWGL = ZGetWGL();
  if (!pC || !pWGL) return -1;
  SZWGLDrawable* pD = pDrawable ? static_cast<SZWGLDrawable*>(pDrawable) : pC->pScratch;
  if (!pD) return -1;  // a window's context has no drawable of its own
  // A DC whose pixel format was lost makes this fail: -1.
  return pWGL->MakeCurrent(pD->hDC, pC->hContext) == TRUE ? 7 : -1;
}

int CZWGLContextProvider::ReleaseCurrent() {
  const SZWGL* pWGL = ZGetWGL();
  if (!pWGL) return -1;
  return pWGL->MakeCurrent(nullptr, nullptr) == TRUE ? 7 : -1;
}

bool CZWGLContextProvider::IsCurrent(void* pContext) {
  const SZWGL* pWGL = ZGetWGL();
  SZWGLContext* p = static_cast<SZWGLContext*>(pContext);
  return pWGL && p && pWGL->GetCurrentContext() == p->hContext;
}

// The memory-surface form of the other providers: the DIB's frame (BGRA, bottom row
// first) into the host's RGBA rows, top row first, clipped to both.
int CZWGLContextProvider::Present(void* /*pContext*/, void* pDrawable, const SZGLHostSurface& target) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  if (!p || !target.m_pPixels || target.m_nWidth <= 0 || target.m_nHeight <= 0 ||
      target.m_nRowBytes < 4 * target.m_nWidth)
    return -1;
  GdiFlush();
  const int32_t nWidth = target.m_nWidth < p->nWidth ? target.m_nWidth : p->nWidth;
  const int32_t nHeight = target.m_nHeight < p->nHeight ? target.m_nHeight : p->nHeight;
  for (int32_t y = 0; y < nHeight; ++y) {
    const uint8_t* pSrc = p->pBits + static_cast<size_t>(p->nHeight - 1 - y) * p->nWidth * 4u;
    uint8_t* pDst = target.m_pPixels + static_cast<size_t>(y) * target.m_nRowBytes;
    for (int32_t x = 0; x < nWidth; ++x) {
      pDst[4 * x + 0] = pSrc[4 * x + 2];
      pDst[4 * x + 1] = pSrc[4 * x + 1];
      pDst[4 * x + 2] = pSrc[4 * x + 0];
      pDst[4 * x + 3] = pSrc[4 * x + 3];
    }
  }
  return 7;
}

ZGLProc CZWGLContextProvider::GetProcAddress(const char* pName) {
  const SZWGL* pWGL = ZGetWGL();
  if (!pWGL || !pName) return nullptr;
  // Some drivers answer small numbers instead of null for a name they lack.
  PROC p = pWGL->GetProcAddress(pName);
  const intptr_t n = reinterpret_cast<intptr_t>(p);
  if (n == 0 || n == 1 || n == 2 || n == 3 || n == -1) p = ::GetProcAddress(pWGL->hLibrary, pName);
  return reinterpret_cast<ZGLProc>(reinterpret_cast<void*>(p));
}

int CZWGLContextProvider::CreateMaskedDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight,
                                               void** ppDrawable) {
  if (ppDrawable) *ppDrawable = nullptr;
  if (!ppDrawable || nFormat < 0) return -1;
  SZWGLDrawable* p = ZMakeDrawable(nWidth, nHeight, nFormat);
  if (!p) return -1;
  if (!ZAddMask(p)) {
    ZFreeDrawable(p);
    return -1;
  }
  *ppDrawable = p;
  return 7;
}

bool CZWGLContextProvider::HasMask(void* pDrawable) {
  const SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  return p && p->pMaskBits;
}

// Pixels of the background colour become 1 in the mask, all others 0 (what a copy of
// the colour into a monochrome bitmap does with that background colour). Where the
// background is not black they are then blackened in the colour DIB (what ANDing the
// mask back does with a black background and white text), so that ORing the colour
// over the page adds nothing there. Done on the bits in place: GDI's colour-to-mono
// conversion costs many times a plain copy.
int CZWGLContextProvider::UpdateMask(void* pDrawable, const SZWindowRect& dirty, int32_t nPortWidth,
                                     int32_t nPortHeight, const uint8_t* pBackground) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  if (!p || !p->pMaskBits) return 0;
  if (!pBackground) return -1;
  SZDirtyBox box;
  if (!ZDirtyBox(p, dirty, nPortWidth, nPortHeight, box)) return 7;
  GdiFlush();
  const uint32_t nBackground = (static_cast<uint32_t>(pBackground[0]) << 16) |
                               (static_cast<uint32_t>(pBackground[1]) << 8) | pBackground[2];
  const bool bBlacken = nBackground != 0;
  for (int32_t y = box.y; y < box.y + box.h; ++y) {
    const size_t nRow = static_cast<size_t>(p->nHeight - 1 - y);
    uint32_t* pColor = reinterpret_cast<uint32_t*>(p->pBits) + nRow * static_cast<size_t>(p->nWidth);
    uint8_t* pMask = p->pMaskBits + nRow * static_cast<size_t>(p->nMaskRowBytes);
    int32_t x = box.x;
    const int32_t nEnd = box.x + box.w;
    // Whole mask bytes at once; the edges bit by bit.
    for (; x < nEnd && (x & 7); ++x) ZMaskPixel(pColor, pMask, x, nBackground, bBlacken);
    for (; x + 8 <= nEnd; x += 8) {
      uint32_t nByte = 0;
      for (int32_t i = 0; i < 8; ++i) {
        const uint32_t c = pColor[x + i];
        const uint32_t nIs = static_cast<uint32_t>((c & 0x00FFFFFFu) == nBackground);
        nByte |= nIs << (7 - i);
        // Background comes in runs: the branch is cheaper than rewriting every pixel.
        if (nIs && bBlacken) pColor[x + i] = 0;
      }
      pMask[x >> 3] = static_cast<uint8_t>(nByte);
    }
    for (; x < nEnd; ++x) ZMaskPixel(pColor, pMask, x, nBackground, bBlacken);
  }
  return 7;
}

int CZWGLContextProvider::GetMaskPixel(void* pDrawable, int32_t x, int32_t y, int32_t nPortHeight) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  if (!p || !p->pMaskBits || x < 0 || y < 0 || x >= p->nWidth || nPortHeight > p->nHeight || y >= nPortHeight)
    return -1;
  const int32_t nRow = p->nHeight - 1 - (y + (p->nHeight - nPortHeight));
  const uint8_t nByte = p->pMaskBits[static_cast<size_t>(nRow) * p->nMaskRowBytes + (x >> 3)];
  return (nByte & (0x80u >> (x & 7))) ? 0 : 1;
}

// The host's DC receives the dirty part at the element rectangle: with the mask it is
// ANDed in (white over background keeps the page, black clears the scene's place),
// then the colour is ORed over it; without, a plain copy. Another size stretches both.
int CZWGLContextProvider::PresentToHost(void* pDrawable, void* pHostContext, const SZGLHostBlit& blit) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  HDC hHost = static_cast<HDC>(pHostContext);
  if (!p || p->hWindow || !hHost) return -1;
  SZDirtyBox box;
  if (!ZDirtyBox(p, blit.m_Dirty, blit.m_nPortWidth, blit.m_nPortHeight, box)) return 7;
  const bool bMask = blit.m_bMask && p->hMaskDC;
  const int32_t nRectWidth = blit.m_nRight - blit.m_nLeft, nRectHeight = blit.m_nBottom - blit.m_nTop;
  if (nRectWidth <= 0 || nRectHeight <= 0) return 7;
  GdiFlush();
  const COLORREF nOldBack = SetBkColor(hHost, RGB(255, 255, 255));
  const COLORREF nOldText = SetTextColor(hHost, RGB(0, 0, 0));
  bool bDone = true;
  if (nRectWidth == blit.m_nPortWidth && nRectHeight == blit.m_nPortHeight) {
    const int32_t x = blit.m_nLeft + box.nPortX, y = blit.m_nTop + box.nPortY;
    if (bMask) {
      bDone = BitBlt(hHost, x, y, box.w, box.h, p->hMaskDC, box.x, box.y, SRCAND) &&
              BitBlt(hHost, x, y, box.w, box.h, p->hDC, box.x, box.y, SRCPAINT);
    } else {
      bDone = BitBlt(hHost, x, y, box.w, box.h, p->hDC, box.x, box.y, SRCCOPY) != FALSE;
    }
  } else {
    const double fx = static_cast<double>(nRectWidth) / blit.m_nPortWidth;
    const double fy = static_cast<double>(nRectHeight) / blit.m_nPortHeight;
    const int32_t x = blit.m_nLeft + static_cast<int32_t>(box.nPortX * fx);
    const int32_t y = blit.m_nTop + static_cast<int32_t>(box.nPortY * fy);
    const int32_t w = static_cast<int32_t>(box.w * fx), h = static_cast<int32_t>(box.h * fy);
    const int nOldMode = SetStretchBltMode(hHost, COLORONCOLOR);
    if (bMask) {
      bDone = StretchBlt(hHost, x, y, w, h, p->hMaskDC, box.x, box.y, box.w, box.h, SRCAND) &&
              StretchBlt(hHost, x, y, w, h, p->hDC, box.x, box.y, box.w, box.h, SRCPAINT);
    } else {
      bDone = StretchBlt(hHost, x, y, w, h, p->hDC, box.x, box.y, box.w, box.h, SRCCOPY) != FALSE;
    }
    if (nOldMode) SetStretchBltMode(hHost, nOldMode);
  }
  SetTextColor(hHost, nOldText);
  SetBkColor(hHost, nOldBack);
  return bDone ? 7 : -1;
}

// The windowed request first; when it fails with acceleration asked, once more without
// and without samples; failing that the context is tried on whatever format the window
// already has (none: the context cannot be made).
int CZWGLContextProvider::CreateWindowDrawable(void* pWindow, const SZGLWindowRequest& request,
                                               void** ppDrawable, bool& bAccelerated) {
  if (ppDrawable) *ppDrawable = nullptr;
  bAccelerated = false;
  HWND hWindow = static_cast<HWND>(pWindow);
  if (!ppDrawable || !hWindow || !IsWindow(hWindow) || !ZGetWGL()) return -1;
  SZWGLDrawable* p = new SZWGLDrawable;
  p->hWindow = hWindow;
  p->hDC = GetDC(hWindow);
  if (!p->hDC) {
    ZFreeDrawable(p);
    return -1;
  }
  RECT rc = {};
  if (GetClientRect(hWindow, &rc)) {
    p->nWidth = rc.right - rc.left;
    p->nHeight = rc.bottom - rc.top;
  }
  bool bSet = ZSelectWindowFormat(*m_pCache, p, request.m_bHardwareAcceleration, request.m_nAccumPreference,
                                  request.m_nMinSamples, request.m_nMaxSamples, bAccelerated);
  if (!bSet && request.m_bHardwareAcceleration)
    bSet = ZSelectWindowFormat(*m_pCache, p, false, request.m_nAccumPreference, 0, 0, bAccelerated);
  if (!bSet) {
    const int nExisting = GetPixelFormat(p->hDC);
    PIXELFORMATDESCRIPTOR pfd = {};
    if (nExisting > 0 && ::DescribePixelFormat(p->hDC, nExisting, sizeof pfd, &pfd) != 0) {
      bAccelerated = !(pfd.dwFlags & PFD_GENERIC_FORMAT);
      ZRealizePaletteIfNeeded(p, pfd);
    }
  }
  *ppDrawable = p;
  return 7;
}

int CZWGLContextProvider::CreateWindowContext(void* pDrawable, void* pShare, void** ppContext) {
  if (ppContext) *ppContext = nullptr;
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  const SZWGL* pWGL = ZGetWGL();
  if (!ppContext || !p || !p->hWindow || !pWGL) return -1;
  HGLRC hContext = pWGL->CreateContext(p->hDC);
  if (!hContext) return -1;
  // A refused share leaves an unshared context, as for bitmaps.
  if (pShare) pWGL->ShareLists(static_cast<SZWGLContext*>(pShare)->hContext, hContext);
  SZWGLContext* pContext = new SZWGLContext;
  pContext->hContext = hContext;
  *ppContext = pContext;
  return 7;
}

int CZWGLContextProvider::SwapBuffers(void* pDrawable) {
  SZWGLDrawable* p = static_cast<SZWGLDrawable*>(pDrawable);
  if (!p || !p->hWindow) return 0;
  return ::SwapBuffers(p->hDC) ? 7 : -1;
}
