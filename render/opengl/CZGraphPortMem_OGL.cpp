/*
 * Draws offscreen with a context of its own, reporting 7 for success and -1 for failure. Init
 * creates the context before the pixel buffer and sets the state last; frames and resizes need
 * what it made.
 */
#include "CZGraphPortMem_OGL.h"

CZGraphPortMem_OGL::CZGraphPortMem_OGL() : m_bInitialised(false) {}

CZGraphPortMem_OGL::~CZGraphPortMem_OGL() {
  if (m_bInitialised) Shutdown();
  DestroyContextAndDrawable();
}

int CZGraphPortMem_OGL::Init(int32_t nWidth, int32_t nHeight, CZGraphPort_OGL* pAcceleratedShare,
                             CZGraphPort_OGL* pOtherShare) {
  if (m_bInitialised) Shutdown();
  if (CreateContext(false, false, 0, 0, pAcceleratedShare, pOtherShare) != 7) return -1;
  if (CreatePixelBuffer(nWidth, nHeight) != 7) return -1;
  ResetUpdateRect();
  SetUpContextState(0);
  m_bInitialised = true;
  return 7;
}

void CZGraphPortMem_OGL::Shutdown() {
  DestroyContextAndDrawable();
  m_bInitialised = false;
}

int CZGraphPortMem_OGL::CreatePixelBuffer(int32_t nWidth, int32_t nHeight) {
  if (CreateDrawable(nWidth, nHeight) != 7) {
    // The context goes too, so after a failed Resize the port needs Init again.
    Shutdown();
    return -1;
  }
  return 7;
}

int CZGraphPortMem_OGL::Resize(int32_t nWidth, int32_t nHeight) {
  const int nResult = m_pContext ? CreatePixelBuffer(nWidth, nHeight) : -1;
  if (nResult == 7) ResetUpdateRect();
  FreeAccumBuffers();
  return nResult;
}

void CZGraphPortMem_OGL::BeginFrame(void* /*pFrameContext*/, bool bDepthOnly) {
  if (!m_pDrawable) return;
  // Clearing comes first because OpenGL confines a clear to the scissor box.
  ClearWholePort(bDepthOnly);
  ScissorToUpdateRect();
}

void CZGraphPortMem_OGL::EndFrame(bool /*bPresent*/) {
  // A flush only sends the commands on; Finish waits until they are done.
  if (m_pDrawable) m_GL.Flush();
}

void CZGraphPortMem_OGL::Finish() {
  if (m_pDrawable) m_GL.Finish();
}
