/*
 * Renders OpenGL in plain memory through OSMesa and copies finished frames to a host surface. A
 * format number selects an entry of the shared RGBA table, which sizes the context's depth,
 * stencil and accumulation buffers. A drawable is a block of pixels that MakeCurrent binds to a
 * context; Present then needs that same context still current. Creation methods hand out untyped
 * pointers that the caller returns to the matching destroy method.
 */
#include "CZOSMesaContextProvider.h"

#include <GL/osmesa.h>

#include <cstring>
#include <new>
#include <vector>

#include "ZRGBAPixelFormats.h"

namespace {
// OSMesa draws straight into this vector's storage once bound, so the vector must not be resized
// while its drawable is current.
struct SZOSMesaDrawable {
  int32_t nWidth;
  int32_t nHeight;
  std::vector<uint8_t> pixels;  // RGBA, bottom row first
};
}  // namespace

CZOSMesaContextProvider::CZOSMesaContextProvider() {}

int32_t CZOSMesaContextProvider::GetPixelFormatCount() {
  return ZRGBAFormatCount();
}

bool CZOSMesaContextProvider::DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) {
  return ZDescribeRGBAFormat(nFormat, out);
}

int CZOSMesaContextProvider::CreateContext(int32_t nFormat, void* pShare, void** ppContext) {
  // The output is cleared before the checks, so a refused call leaves null rather than an old
  // pointer.
  if (ppContext) *ppContext = nullptr;
  if (!ppContext || !ZRGBAFormat(nFormat)) return -1;
  const SZRGBAFormat& f = *ZRGBAFormat(nFormat);
  OSMesaContext context =
      OSMesaCreateContextExt(OSMESA_RGBA, f.nDepth, f.nStencil, f.nAccum, static_cast<OSMesaContext>(pShare));
  // OSMesa does not say why a shared context failed: let the caller try without sharing.
  if (!context) return pShare ? kZGLBadMatch : -1;
  *ppContext = context;
  return 7;
}

void CZOSMesaContextProvider::DestroyContext(void* pContext) {
  if (pContext) OSMesaDestroyContext(static_cast<OSMesaContext>(pContext));
}

int CZOSMesaContextProvider::CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight,
                                            void** ppDrawable) {
  if (ppDrawable) *ppDrawable = nullptr;
  // The limit bounds one drawable at 16384 x 16384 x 4 bytes, which is 1 GiB; the product is
  // formed in size_t because it would overflow int32_t.
  if (!ppDrawable || !ZRGBAFormat(nFormat) || nWidth <= 0 || nHeight <= 0 || nWidth > 16384 ||
      nHeight > 16384)
    return -1;
  SZOSMesaDrawable* p = new (std::nothrow) SZOSMesaDrawable;
  if (!p) return -1;
  p->nWidth = nWidth;
  p->nHeight = nHeight;
  // The nothrow new covers only the struct; the vector's own allocation can still throw, and is
  // turned into -1 here.
  try {
    p->pixels.assign(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 4u, 0);
  } catch (...) {
    delete p;
    return -1;
  }
  *ppDrawable = p;
  return 7;
}

void CZOSMesaContextProvider::DestroyDrawable(void* pDrawable) {
  SZOSMesaDrawable* p = static_cast<SZOSMesaDrawable*>(pDrawable);
  if (!p) return;
  OSMesaContext current = OSMesaGetCurrentContext();
  // A current context may still point at these pixels. The buffer address tells whether it does,
  // and it is then unbound before the memory goes away.
  if (current) {
    void* pBuffer = nullptr;
    GLint w = 0, h = 0, nFormat = 0;
    if (OSMesaGetColorBuffer(current, &w, &h, &nFormat, &pBuffer) && pBuffer == p->pixels.data())
      OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  }
  delete p;
}

int CZOSMesaContextProvider::MakeCurrent(void* pContext, void* pDrawable) {
  SZOSMesaDrawable* p = static_cast<SZOSMesaDrawable*>(pDrawable);
  if (!pContext || !p) return -1;
  return OSMesaMakeCurrent(static_cast<OSMesaContext>(pContext), p->pixels.data(), GL_UNSIGNED_BYTE,
                           p->nWidth, p->nHeight)
             ? 7
             : -1;
}

int CZOSMesaContextProvider::ReleaseCurrent() {
  // Having nothing current already counts as released, so repeated calls succeed.
  if (!OSMesaGetCurrentContext()) return 7;
  return OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0) ? 7 : -1;
}

bool CZOSMesaContextProvider::IsCurrent(void* pContext) {
  return pContext && OSMesaGetCurrentContext() == static_cast<OSMesaContext>(pContext);
}

int CZOSMesaContextProvider::Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) {
  SZOSMesaDrawable* p = static_cast<SZOSMesaDrawable*>(pDrawable);
  if (!p || !IsCurrent(pContext) || !target.m_pPixels || target.m_nWidth != p->nWidth ||
      target.m_nHeight != p->nHeight || target.m_nRowBytes < 4 * target.m_nWidth)
    return -1;
  // Pending drawing must reach the pixel memory before it is copied.
  auto pfnFinish = reinterpret_cast<void (*)()>(OSMesaGetProcAddress("glFinish"));
  if (pfnFinish) pfnFinish();
  size_t nRow = static_cast<size_t>(p->nWidth) * 4u;
  // Rows are stored bottom first and the host wants the top first, so they are swapped: with a
  // height of 3, target row 0 takes source row 2. Target rows may be longer than nRow; their
  // padding is left untouched.
  for (int32_t y = 0; y < p->nHeight; ++y)
    std::memcpy(target.m_pPixels + static_cast<size_t>(target.m_nRowBytes) * y,
                p->pixels.data() + nRow * static_cast<size_t>(p->nHeight - 1 - y), nRow);
  return 7;
}

ZGLProc CZOSMesaContextProvider::GetProcAddress(const char* pName) {
  return pName ? reinterpret_cast<ZGLProc>(OSMesaGetProcAddress(pName)) : nullptr;
}
