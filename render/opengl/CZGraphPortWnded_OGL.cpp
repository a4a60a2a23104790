/*
 * Draws a viewer either straight on the host's window or in an off-screen pixel buffer whose
 * frames go to a host surface. Init asks the provider for a window drawable first and hands it to
 * InitOnWindow; if the provider answers 0, it makes a plain context and lets Resize create the
 * pixel buffer. From then on m_bOnWindow decides how Resize and Present work, and the frame calls
 * do nothing while there is no drawable. Results are 7 for success, -1 for failure and 5555 for an
 * unchanged size.
 */
#include "CZGraphPortWnded_OGL.h"

#include <algorithm>

CZGraphPortWnded_OGL::CZGraphPortWnded_OGL()
    : m_pHostLayer(nullptr),
      m_pHostContext(nullptr),
      m_bInitialised(false),
      m_bStateSetUp(false),
      m_nMinSamples(0) {
  // SetClearColor reads this and clears with alpha 1 instead of 0.
  m_bWindowedClearAlpha = true;
}

CZGraphPortWnded_OGL::~CZGraphPortWnded_OGL() {
  if (m_bInitialised) Shutdown();
  DestroyContextAndDrawable();
}

int CZGraphPortWnded_OGL::Init(void* pHostLayer, int32_t nWidth, int32_t nHeight, bool bHardwareSampling,
                               bool /*bPixelFormatFlag*/, int32_t nMinSamples, int32_t nMaxSamples,
                               CZGraphPort_OGL* pAcceleratedShare, CZGraphPort_OGL* pOtherShare) {
  // CreateContext refuses to run while a context exists, so the old one has to go first.
  if (m_bInitialised) Shutdown();
  m_pHostLayer = pHostLayer;
  if (pHostLayer && m_pProvider) {
    SZGLWindowRequest request;
    request.m_bHardwareAcceleration = bHardwareSampling;
    request.m_nAccumPreference = GetAccumulationPreference();
    // A request of -2 to 0 samples becomes 0 to 0, and 4 to 2 becomes 4 to 4.
    request.m_nMinSamples = std::max(nMinSamples, 0);
    request.m_nMaxSamples = std::max(request.m_nMinSamples, nMaxSamples);
    void* pDrawable = nullptr;
    bool bAccelerated = false;
    const int nWindow = m_pProvider->CreateWindowDrawable(pHostLayer, request, &pDrawable, bAccelerated);
    if (nWindow == 7 && pDrawable)
      return InitOnWindow(pDrawable, bAccelerated, nWidth, nHeight, request.m_nMinSamples, pAcceleratedShare,
                          pOtherShare);
    if (nWindow != 0) {
      m_pHostLayer = nullptr;
      return -1;
    }
  }
  // Without window drawables a host layer would show frames through a presentation
  // context; there is none, so frames go to the host surface.
  if (CreateContext(true, bHardwareSampling, nMinSamples, nMaxSamples, pAcceleratedShare, pOtherShare) != 7) {
    m_pHostLayer = nullptr;
    return -1;
  }
  m_nMinSamples = nMinSamples;
  m_bStateSetUp = false;
  // Has to be set before the Resize below, which returns -1 without it.
  m_bInitialised = true;
  m_nWidth = m_nHeight = 0;
  // The context becomes current on its first pixel buffer; without a size that is the first resize.
  if (nWidth > 0 && nHeight > 0 && Resize(nWidth, nHeight) != 7) {
    m_pHostLayer = nullptr;
    return -1;
  }
  return 7;
}

int CZGraphPortWnded_OGL::InitOnWindow(void* pDrawable, bool bAccelerated, int32_t nWidth, int32_t nHeight,
                                       int32_t nMinSamples, CZGraphPort_OGL* pAcceleratedShare,
                                       CZGraphPort_OGL* pOtherShare) {
  // The context shares with the ports of its own kind, and only within one provider.
  CZGraphPort_OGL* pShare = bAccelerated ? pAcceleratedShare : pOtherShare;
  void* pShareContext =
      (pShare && pShare->GetContextProvider() == m_pProvider) ? pShare->GetContext() : nullptr;
  void* pContext = nullptr;
  if (m_pProvider->CreateWindowContext(pDrawable, pShareContext, &pContext) != 7 || !pContext) {
    // The drawable is not yet in m_pDrawable, so DestroyContextAndDrawable would miss it.
    m_pProvider->DestroyDrawable(pDrawable);
    m_pHostLayer = nullptr;
    return -1;
  }
  m_pContext = pContext;
  m_bAccelerated = bAccelerated;
  m_nPixelFormat = -1;
  // AdoptDrawable destroys the drawable when the context cannot be made current on it.
  if (AdoptDrawable(pDrawable, std::max(nWidth, 0), std::max(nHeight, 0)) != 7) {
    DestroyContextAndDrawable();
    m_pHostLayer = nullptr;
    return -1;
  }
  m_bOnWindow = true;
  m_nMinSamples = nMinSamples;
  // AdoptDrawable has made the context current, so its state can be set up at once.
  SetUpContextState(nMinSamples);
  m_bStateSetUp = true;
  ResetUpdateRect();
  m_bInitialised = true;
  return 7;
}

void CZGraphPortWnded_OGL::Shutdown() {
  DestroyContextAndDrawable();
  m_bInitialised = false;
  m_bStateSetUp = false;
  m_bOnWindow = false;
  m_pHostLayer = nullptr;
}

void CZGraphPortWnded_OGL::SetHostContext(void* pHostContext, const SZWindowRect& /*rect*/) {
  // Keeps only the pointer, so the surface must outlive every Present that uses it.
  m_pHostContext = static_cast<SZGLHostSurface*>(pHostContext);
}

void CZGraphPortWnded_OGL::BeginFrame(void* /*pFrameContext*/, bool bDepthOnly) {
  if (!m_pDrawable) return;
  // The clear covers the whole port; the scissor then limits the frame's drawing to the update
  // rectangle.
  ClearWholePort(bDepthOnly);
  ScissorToUpdateRect();
}

void CZGraphPortWnded_OGL::EndFrame(bool bPresent) {
  if (!m_pDrawable) return;
  if (bPresent)
    Present();
  else
    m_GL.Flush();
}

void CZGraphPortWnded_OGL::Finish() {
  if (m_pDrawable) m_GL.Finish();
}

void CZGraphPortWnded_OGL::Present() {
  if (!m_pDrawable) return;
  if (m_bOnWindow) {
    m_pProvider->SwapBuffers(m_pDrawable);
    return;
  }
  m_GL.Flush();
  // With no host surface named the frame is drawn but not shown.
  if (m_pHostContext) m_pProvider->Present(m_pContext, m_pDrawable, *m_pHostContext);
}

int CZGraphPortWnded_OGL::Resize(int32_t nWidth, int32_t nHeight) {
  if (!m_bInitialised) return -1;
  if (m_pDrawable && nWidth == m_nWidth && nHeight == m_nHeight) return 5555;
  if (m_bOnWindow) {
    // The window's drawable follows the window: only the port's view of it changes.
    if (nWidth <= 0 || nHeight <= 0 || MakeCurrent() != 7) return -1;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_GL.Viewport(0, 0, nWidth, nHeight);
    ResetUpdateRect();
    // These buffers were sized for the old port and would be reused as they are; the next
    // accumulation allocates new ones.
    FreeAccumBuffers();
    return 7;
  }
  // A failure, a zero size included, shuts the whole port down, so Init must run again.
  if (CreateDrawable(nWidth, nHeight) != 7) {
    Shutdown();
    return -1;
  }
  if (!m_bStateSetUp) {
    SetUpContextState(m_nMinSamples);
    m_bStateSetUp = true;
  }
  ResetUpdateRect();
  FreeAccumBuffers();
  return 7;
}
