#include "CZGraphPortWnded_OGL.h"

CZGraphPortWnded_OGL::CZGraphPortWnded_OGL()
    : m_pHostLayer(nullptr),
      m_pHostContext(nullptr),
      m_bInitialised(false),
      m_bStateSetUp(false),
      m_nMinSamples(0) {
  m_bWindowedClearAlpha = true;
}

CZGraphPortWnded_OGL::~CZGraphPortWnded_OGL() {
  if (m_bInitialised) Shutdown();
  DestroyContextAndDrawable();
}

int CZGraphPortWnded_OGL::Init(void* pHostLayer, int32_t nWidth, int32_t nHeight, bool bHardwareSampling,
                               bool /*bPixelFormatFlag*/, int32_t nMinSamples, int32_t nMaxSamples,
                               CZGraphPort_OGL* pAcceleratedShare, CZGraphPort_OGL* pOtherShare) {
  if (m_bInitialised) Shutdown();
  // A host layer would show frames through a presentation context; this platform has none,
  // so frames always go to the host surface.
  m_pHostLayer = pHostLayer;
  if (CreateContext(true, bHardwareSampling, nMinSamples, nMaxSamples, pAcceleratedShare, pOtherShare) != 7) {
    m_pHostLayer = nullptr;
    return -1;
  }
  m_nMinSamples = nMinSamples;
  m_bStateSetUp = false;
  m_bInitialised = true;
  m_nWidth = m_nHeight = 0;
  // The context becomes current on its first pixel buffer; without a size that is the first resize.
  if (nWidth > 0 && nHeight > 0 && Resize(nWidth, nHeight) != 7) {
    m_pHostLayer = nullptr;
    return -1;
  }
  return 7;
}

void CZGraphPortWnded_OGL::Shutdown() {
  DestroyContextAndDrawable();
  m_bInitialised = false;
  m_bStateSetUp = false;
  m_pHostLayer = nullptr;
}

void CZGraphPortWnded_OGL::SetHostContext(void* pHostContext, const SZWindowRect& /*rect*/) {
  m_pHostContext = static_cast<SZGLHostSurface*>(pHostContext);
}

void CZGraphPortWnded_OGL::BeginFrame(void* /*pFrameContext*/, bool bDepthOnly) {
  if (!m_pDrawable) return;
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
  m_GL.Flush();
  if (m_pHostContext) m_pProvider->Present(m_pContext, m_pDrawable, *m_pHostContext);
}

int CZGraphPortWnded_OGL::Resize(int32_t nWidth, int32_t nHeight) {
  if (!m_bInitialised) return -1;
  if (m_pDrawable && nWidth == m_nWidth && nHeight == m_nHeight) return 5555;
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
