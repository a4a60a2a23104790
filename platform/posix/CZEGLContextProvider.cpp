/*
 * Gives OpenGL rendering without a window: it opens Mesa's surfaceless EGL display, draws into
 * pbuffers and copies the pixels into host memory. Init must succeed first, because it fills
 * m_Configs, and a format number elsewhere is an index into that list. A caller then creates a
 * context and a drawable, makes them current, draws, and calls Present on the same thread. Methods
 * with an int result return 7 for success and a different value for failure. Contexts are plain
 * EGL handles, while drawables are heap records that must go back to DestroyDrawable.
 */
#include "CZEGLContextProvider.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Supplies the platform constant when the installed EGL headers lack it.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace {
// One drawable: a pbuffer and its size.
struct SZEGLDrawable {
  // The size is kept beside the surface because Present checks the host surface against it and
  // uses it to flip the rows.
  EGLSurface pSurface;
  int32_t nWidth;
  int32_t nHeight;
};

// A failed query reads as 0, so a configuration that can't be queried fails the mask tests in
// Init.
int32_t Attrib(EGLDisplay display, EGLConfig config, EGLint nName) {
  EGLint n = 0;
  return eglGetConfigAttrib(display, config, nName, &n) ? n : 0;
}

// Software rasterisers of Mesa, by the renderer string.
bool IsSoftwareRenderer(const char* pRenderer) {
  return pRenderer && (std::strstr(pRenderer, "llvmpipe") || std::strstr(pRenderer, "softpipe") ||
                       std::strstr(pRenderer, "swrast") || std::strstr(pRenderer, "Software"));
}
}  // namespace

CZEGLContextProvider::CZEGLContextProvider() : m_pDisplay(nullptr), m_nRendererKind(0) {}

// The surfaceless display is one per process and shared by every provider that
// opens it: terminating it here would pull it from under the others.
CZEGLContextProvider::~CZEGLContextProvider() {
  // Only unbinds what is current on the calling thread. Contexts and drawables handed out earlier
  // are not destroyed here.
  if (m_pDisplay) eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

int CZEGLContextProvider::Init() {
  if (m_pDisplay) return 7;
  // This is an extension function, so its address is looked up at run time; without it there is no
  // surfaceless display to open.
  auto pfnGetPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!pfnGetPlatformDisplay) return -1;
  EGLDisplay display = pfnGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return -1;
  EGLint nMajor = 0, nMinor = 0;
  if (!eglInitialize(display, &nMajor, &nMinor)) return -1;
  // EGL starts each thread on OpenGL ES, so desktop OpenGL has to be chosen explicitly.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    return -1;
  }
  EGLint nCount = 0;
  // The first call only asks for the count, which sizes the array for the second.
  eglGetConfigs(display, nullptr, 0, &nCount);
  std::vector<EGLConfig> configs(nCount > 0 ? static_cast<size_t>(nCount) : 0);
  if (nCount > 0) eglGetConfigs(display, configs.data(), nCount, &nCount);
  // Must be set before the probe below, since CreateContext, CreateDrawable and MakeCurrent refuse
  // to work with a null display.
  m_pDisplay = display;

  // The renderer kind: ask a throw-away context of the first usable configuration.
  for (EGLConfig config : configs) {
    // Keeps configurations that offer desktop OpenGL, pbuffers and RGB colour. Skipped ones take
    // no slot, so a format number is the position among those kept, not EGL's own position.
    if (!(Attrib(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT)) continue;
    if (!(Attrib(display, config, EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT)) continue;
    if (Attrib(display, config, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER) continue;
    SConfig entry;
    entry.pConfig = config;
    SZPixelFormatDesc& d = entry.desc;
    d.m_bFlags[0] = d.m_bFlags[1] = d.m_bFlags[2] = d.m_bFlags[3] = 1;
    // Alpha is counted separately: 8 bits each of red, green, blue and alpha give 24 colour bits
    // and 8 alpha bits.
    d.m_nColorBits = Attrib(display, config, EGL_RED_SIZE) + Attrib(display, config, EGL_GREEN_SIZE) +
                     Attrib(display, config, EGL_BLUE_SIZE);
    d.m_nAlphaBits = Attrib(display, config, EGL_ALPHA_SIZE);
    d.m_nDepthBits = Attrib(display, config, EGL_DEPTH_SIZE);
    d.m_nStencilBits = Attrib(display, config, EGL_STENCIL_SIZE);
    d.m_bMultisample = Attrib(display, config, EGL_SAMPLE_BUFFERS) > 0;
    d.m_nSamples = Attrib(display, config, EGL_SAMPLES);
    m_Configs.push_back(entry);
  }
  if (!m_Configs.empty()) {
    void* pContext = nullptr;
    void* pDrawable = nullptr;
    // The chain stops at the first failure. Both pointers are still null or valid at that point,
    // so the cleanup below can test each one.
    if (CreateContext(0, nullptr, &pContext) == 7 && CreateDrawable(0, 1, 1, &pDrawable) == 7 &&
        MakeCurrent(pContext, pDrawable) == 7) {
      // The renderer string can only be read while a context is current, hence the 1 by 1
      // drawable.
      auto pfnGetString =
          reinterpret_cast<const unsigned char* (*)(unsigned int)>(GetProcAddress("glGetString"));
      const char* pRenderer = pfnGetString ? reinterpret_cast<const char*>(pfnGetString(0x1F01)) : nullptr;
      // A missing string gives 0, the same as a software renderer, and so does a probe that failed
      // earlier.
      m_nRendererKind = (pRenderer && !IsSoftwareRenderer(pRenderer)) ? 2 : 0;
    }
    // Released first, because EGL puts off destroying a context or surface that is still current.
    ReleaseCurrent();
    if (pDrawable) DestroyDrawable(pDrawable);
    if (pContext) DestroyContext(pContext);
  }
  // The descriptions were stored before the probe ran, so the result is filled in afterwards.
  // Format 0 answers for all of them.
  for (SConfig& entry : m_Configs) entry.desc.m_nRendererKind = m_nRendererKind;
  return m_Configs.empty() ? -1 : 7;
}

// Leaves the output untouched when the format number is out of range.
bool CZEGLContextProvider::DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) {
  if (nFormat < 0 || nFormat >= GetPixelFormatCount()) return false;
  out = m_Configs[static_cast<size_t>(nFormat)].desc;
  return true;
}

int CZEGLContextProvider::CreateContext(int32_t nFormat, void* pShare, void** ppContext) {
  if (ppContext) *ppContext = nullptr;
  if (!m_pDisplay || !ppContext || nFormat < 0 || nFormat >= GetPixelFormatCount()) return -1;
  // The chosen API is per-thread state in EGL, and this may run on a different thread from Init.
  eglBindAPI(EGL_OPENGL_API);
  // The compatibility profile keeps the older fixed-function calls available.
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context =
      eglCreateContext(m_pDisplay, m_Configs[static_cast<size_t>(nFormat)].pConfig,
                       pShare ? static_cast<EGLContext>(pShare) : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    // The error is read straight away, since another EGL call would overwrite it. With a share
    // context, a mismatch gets its own code so the caller can tell it from other failures.
    EGLint nError = eglGetError();
    return (pShare && (nError == EGL_BAD_MATCH || nError == EGL_BAD_CONTEXT)) ? kZGLBadMatch : -1;
  }
  *ppContext = context;
  return 7;
}

void CZEGLContextProvider::DestroyContext(void* pContext) {
  if (m_pDisplay && pContext) eglDestroyContext(m_pDisplay, static_cast<EGLContext>(pContext));
}

// The output is nulled before the checks, so a failed call never leaves a stale pointer. Width and
// height must both be at least 1.
int CZEGLContextProvider::CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight,
                                         void** ppDrawable) {
  if (ppDrawable) *ppDrawable = nullptr;
  if (!m_pDisplay || !ppDrawable || nFormat < 0 || nFormat >= GetPixelFormatCount() || nWidth <= 0 ||
      nHeight <= 0)
    return -1;
  const EGLint attributes[] = {EGL_WIDTH, nWidth, EGL_HEIGHT, nHeight, EGL_NONE};
  EGLSurface surface =
      eglCreatePbufferSurface(m_pDisplay, m_Configs[static_cast<size_t>(nFormat)].pConfig, attributes);
  if (surface == EGL_NO_SURFACE) return -1;
  *ppDrawable = new SZEGLDrawable{surface, nWidth, nHeight};
  return 7;
}

void CZEGLContextProvider::DestroyDrawable(void* pDrawable) {
  SZEGLDrawable* p = static_cast<SZEGLDrawable*>(pDrawable);
  if (!p) return;
  if (m_pDisplay) {
    // Unbinding a surface that is current on this thread lets EGL free it at once instead of
    // waiting for its release.
    if (eglGetCurrentSurface(EGL_DRAW) == p->pSurface)
      eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_pDisplay, p->pSurface);
  }
  delete p;
}

// A null drawable binds the context without a surface, which works only where EGL supports that. A
// null context is refused; unbinding goes through ReleaseCurrent.
int CZEGLContextProvider::MakeCurrent(void* pContext, void* pDrawable) {
  if (!m_pDisplay || !pContext) return -1;
  SZEGLDrawable* p = static_cast<SZEGLDrawable*>(pDrawable);
  EGLSurface surface = p ? p->pSurface : EGL_NO_SURFACE;
  return eglMakeCurrent(m_pDisplay, surface, surface, static_cast<EGLContext>(pContext)) ? 7 : -1;
}

int CZEGLContextProvider::ReleaseCurrent() {
  if (!m_pDisplay) return -1;
  return eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) ? 7 : -1;
}

// Looks at the calling thread only. The null test matters because with nothing current EGL also
// returns null, which would compare equal.
bool CZEGLContextProvider::IsCurrent(void* pContext) {
  return pContext && eglGetCurrentContext() == static_cast<EGLContext>(pContext);
}

// Nothing is scaled or clipped: the host surface must match the drawable's size exactly. Rows need
// at least 4 bytes per pixel, so a width of 640 needs 2560 bytes or more.
int CZEGLContextProvider::Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) {
  SZEGLDrawable* p = static_cast<SZEGLDrawable*>(pDrawable);
  if (!p || !IsCurrent(pContext) || !target.m_pPixels || target.m_nWidth != p->nWidth ||
      target.m_nHeight != p->nHeight || target.m_nRowBytes < 4 * target.m_nWidth)
    return -1;
  typedef void (*PFNReadPixels)(int, int, int, int, unsigned int, unsigned int, void*);
  typedef void (*PFNPixelStorei)(unsigned int, int);
  auto pfnRead = reinterpret_cast<PFNReadPixels>(GetProcAddress("glReadPixels"));
  auto pfnStore = reinterpret_cast<PFNPixelStorei>(GetProcAddress("glPixelStorei"));
  if (!pfnRead || !pfnStore) return -1;
  // Reading one row at a time flips the image and allows padded host rows. At height 3, host row 0
  // takes OpenGL row 2 and host row 2 takes row 0. The alignment stays set in the context
  // afterwards.
  pfnStore(0x0D05 /* pack alignment */, 1);
  // OpenGL reads bottom row first; the host surface is top row first.
  for (int32_t y = 0; y < p->nHeight; ++y)
    pfnRead(0, p->nHeight - 1 - y, p->nWidth, 1, 0x1908 /* RGBA */, 0x1401 /* unsigned byte */,
            target.m_pPixels + static_cast<size_t>(target.m_nRowBytes) * y);
  return 7;
}

// EGL may return an address even for a function the driver does not support, so a non-null result
// alone does not prove support.
ZGLProc CZEGLContextProvider::GetProcAddress(const char* pName) {
  return pName ? reinterpret_cast<ZGLProc>(eglGetProcAddress(pName)) : nullptr;
}
