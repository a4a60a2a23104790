#include "CZWGLContextProvider.h"

#include <cstring>

#include "CZPixelFormatCache.h"
#include "ZWGL.h"

namespace {

// A DIB section in its own memory DC: 32 bits per pixel, bottom row first.
struct SZWGLDrawable {
  HDC hDC = nullptr;
  HBITMAP hBitmap = nullptr;
  HGDIOBJ hOldBitmap = nullptr;
  uint8_t* pBits = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
};

struct SZWGLContext {
  HGLRC hContext = nullptr;
  SZWGLDrawable* pScratch = nullptr;  // current on this when no drawable is given
};

void ZFreeDrawable(SZWGLDrawable* p) {
  if (!p) return;
  if (p->hDC && p->hOldBitmap) SelectObject(p->hDC, p->hOldBitmap);
  if (p->hBitmap) DeleteObject(p->hBitmap);
  if (p->hDC) DeleteDC(p->hDC);
  delete p;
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
        !::SetPixelFormat(p->hDC, nFormat + 1, &pfd)) {
      ZFreeDrawable(p);
      return nullptr;
    }
  }
  return p;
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
