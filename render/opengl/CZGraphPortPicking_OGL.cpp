/*
 * Finds what lies in a small region by OpenGL selection, which records names instead of drawing
 * pixels, so a drawable of 1 by 1 is enough. BeginSelection enters that mode, the caller draws
 * with names pushed and loaded, and EndSelection leaves it and returns the hits. m_bSelecting
 * keeps the steps in order: no nested start, and no name calls outside.
 */
#include "CZGraphPortPicking_OGL.h"

#include <cmath>

CZGraphPortPicking_OGL::CZGraphPortPicking_OGL()
    : m_bInitialised(false), m_bSelecting(false), m_nPickWidth(0), m_nPickHeight(0) {
  m_bAccelerated = false;
}

CZGraphPortPicking_OGL::~CZGraphPortPicking_OGL() {
  if (m_bInitialised) Shutdown();
  DestroyContextAndDrawable();
}

int CZGraphPortPicking_OGL::Init(CZGraphPort_OGL* pShare) {
  if (m_bInitialised) Shutdown();
  if (CreateContext(false, false, 0, 0, pShare, pShare) != 7) return -1;
  if (CreateDrawable(1, 1) != 7) {
    DestroyContextAndDrawable();
    return -1;
  }
  SetUpContextState(0);
  m_bInitialised = true;
  return 7;
}

void CZGraphPortPicking_OGL::Shutdown() {
  if (m_bSelecting && m_GL.RenderMode && IsCurrent()) m_GL.RenderMode(GL_RENDER);
  m_bSelecting = false;
  DestroyContextAndDrawable();
  m_bInitialised = false;
}

void CZGraphPortPicking_OGL::SetPickRegion(int32_t nWidth, int32_t nHeight) {
  m_nPickWidth = nWidth;
  m_nPickHeight = nHeight;
}

void CZGraphPortPicking_OGL::MultPickMatrix(double x, double y, double fWidth, double fHeight,
                                            const int32_t viewport[4]) {
  if (!m_pCurrentMatrix || !viewport || !(fWidth > 0.0) || !(fHeight > 0.0) || !std::isfinite(x) ||
      !std::isfinite(y))
    return;
  // The pick box of the utility library: the region around (x, y) fills the clip volume.
  Translate(static_cast<float>((viewport[2] - 2.0 * (x - viewport[0])) / fWidth),
            static_cast<float>((viewport[3] - 2.0 * (y - viewport[1])) / fHeight), 0.0f);
  // With viewport 0, 0, 800, 600, the point (200, 300) and a 4 by 4 region, x is scaled by 200 and
  // moved by 100: the point's -0.5 becomes 0, the middle.
  Scale(static_cast<float>(viewport[2] / fWidth), static_cast<float>(viewport[3] / fHeight), 1.0f);
  const GLenum nQuery = m_nCurrentStack == GL_PROJECTION ? GL_PROJECTION_MATRIX
                        : m_nCurrentStack == GL_TEXTURE  ? GL_TEXTURE_MATRIX
                                                         : GL_MODELVIEW_MATRIX;
  // Reads the product back so that the port's own copy matches OpenGL's matrix.
  m_GL.GetFloatv(nQuery, &m_pCurrentMatrix->m_fM[0][0]);
}

void CZGraphPortPicking_OGL::BeginSelection(int32_t nBufferSize, uint32_t* pBuffer) {
  if (!m_pDrawable || !pBuffer || nBufferSize <= 0 || m_bSelecting) return;
  // OpenGL needs the buffer before it enters selection mode and may write to it until
  // EndSelection, so it must live that long.
  m_GL.SelectBuffer(nBufferSize, pBuffer);
  m_GL.RenderMode(GL_SELECT);
  m_GL.InitNames();
  m_bSelecting = true;
}

int32_t CZGraphPortPicking_OGL::EndSelection() {
  if (!m_bSelecting) return 0;
  m_bSelecting = false;
  // Gives the number of hit records, or -1 when the buffer was too small for them.
  return m_GL.RenderMode(GL_RENDER);
}

void CZGraphPortPicking_OGL::EndFrame(bool /*bPresent*/) {
  if (m_pDrawable) m_GL.Finish();
}

void CZGraphPortPicking_OGL::Finish() {
  if (m_pDrawable) m_GL.Finish();
}

// OpenGL keeps names only in selection mode; outside it they would be errors.
void CZGraphPortPicking_OGL::LoadSelectionName(int32_t nName) {
  if (m_bSelecting) m_GL.LoadName(static_cast<GLuint>(nName));
}

// InitNames leaves the name stack empty and LoadName needs an entry to replace, so a push comes
// first.
void CZGraphPortPicking_OGL::PushSelectionName(int32_t nName) {
  if (m_bSelecting) m_GL.PushName(static_cast<GLuint>(nName));
}

void CZGraphPortPicking_OGL::PopSelectionName() {
  if (m_bSelecting) m_GL.PopName();
}
