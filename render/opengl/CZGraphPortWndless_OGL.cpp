#include "CZGraphPortWndless_OGL.h"

#include "ZPixelFormat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

CZGraphPortWndless_OGL::CZGraphPortWndless_OGL()
    : m_bInitialised(false), m_bFrameReady(false), m_nHostOption(0), m_nBufferWidth(0), m_nBufferHeight(0) {}

CZGraphPortWndless_OGL::~CZGraphPortWndless_OGL() {
  if (m_bInitialised) Shutdown();
  DestroyContextAndDrawable();
}

int CZGraphPortWndless_OGL::Init(int32_t nWidth, int32_t nHeight, CZGraphPort_OGL* pShare,
                                 uint8_t nHostOption, int32_t nMinSamples) {
  if (m_bInitialised) Shutdown();
  m_nHostOption = nHostOption;
  m_nMinSamples = nMinSamples < 0 ? 0 : nMinSamples;
  if (CreateContext(false, false, 0, 0, pShare, pShare) != 7) return -1;
  if (CreateDrawable(nWidth, nHeight, m_bUseMask) != 7) {
    Shutdown();
    return -1;
  }
  m_nBufferWidth = nWidth;
  m_nBufferHeight = nHeight;
  ResetUpdateRect();
  SetUpContextState(0);
  m_bInitialised = true;
  return 7;
}

void CZGraphPortWndless_OGL::Shutdown() {
  DestroyContextAndDrawable();
  m_bInitialised = false;
  m_bFrameReady = false;
  m_nBufferWidth = m_nBufferHeight = 0;
}

int CZGraphPortWndless_OGL::Resize(int32_t nWidth, int32_t nHeight) {
  if (!m_bInitialised) return -1;
  if (nWidth == m_nWidth && nHeight == m_nHeight) return 5555;
  if (nWidth <= 0 || nHeight <= 0) return -1;
  m_bFrameReady = false;
  if (nWidth > m_nBufferWidth || nHeight > m_nBufferHeight) {
    // A larger port needs a larger pixel buffer: outside the old one nothing would be defined.
    const int32_t nNewWidth = std::max(nWidth, m_nBufferWidth),
                  nNewHeight = std::max(nHeight, m_nBufferHeight);
    if (CreateDrawable(nNewWidth, nNewHeight, m_bUseMask) != 7) {
      Shutdown();
      return -1;
    }
    m_nBufferWidth = nNewWidth;
    m_nBufferHeight = nNewHeight;
  }
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_GL.Viewport(0, 0, nWidth, nHeight);
  ResetUpdateRect();
  FreeAccumBuffers();
  return 7;
}

void CZGraphPortWndless_OGL::BeginFrame(void* /*pFrameContext*/, bool bDepthOnly) {
  if (!m_pDrawable) return;
  if (!ZIsWindowRectEmpty(m_Rects.m_Dirty)) {
    int32_t box[4];
    ZWindowRectToScissor(m_Rects.m_Dirty, m_nHeight, box);
    m_GL.Scissor(box[0], box[1], box[2], box[3]);
    if (bDepthOnly) {
      m_GL.Clear(GL_DEPTH_BUFFER_BIT);
    } else {
      m_GL.Disable(GL_DITHER);
      m_GL.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      m_GL.Enable(GL_DITHER);
      // The exact colour the clear left in the buffer: the mask tells background by it.
      if (m_bUseMask && m_pProvider->HasMask(m_pDrawable)) {
        m_GL.PixelStorei(GL_PACK_ALIGNMENT, 1);
        m_GL.ReadPixels(box[0], box[1], 1, 1, GL_RGB, GL_UNSIGNED_BYTE, m_Background);
      }
    }
  }
  ScissorToUpdateRect();
}

void CZGraphPortWndless_OGL::EndFrame(bool bPresent) {
  if (!m_pDrawable) return;
  m_GL.Finish();
  if (bPresent) Present();
}

void CZGraphPortWndless_OGL::Finish() {
  if (m_pDrawable) m_GL.Finish();
}

void CZGraphPortWndless_OGL::Present() {
  if (m_pDrawable && m_bUseMask && !ZIsWindowRectEmpty(m_Rects.m_Dirty))
    m_pProvider->UpdateMask(m_pDrawable, m_Rects.m_Dirty, m_nWidth, m_nHeight, m_Background);
  m_bFrameReady = true;
}

bool CZGraphPortWndless_OGL::ContainsPoint(int32_t x, int32_t y) {
  const SZWindowRect& r = m_Rects.m_Dirty;
  if (ZIsWindowRectEmpty(r) || x < r.m_nLeft || x >= r.m_nRight || y < r.m_nTop || y >= r.m_nBottom)
    return false;
  // Over a background pixel the page gets the click.
  if (m_bUseMask && m_pDrawable) {
    const int nPixel = m_pProvider->GetMaskPixel(m_pDrawable, x, y, m_nHeight);
    if (nPixel >= 0) return nPixel == 1;
  }
  return true;
}

void CZGraphPortWndless_OGL::SetHostContext(void* pHostContext, const SZWindowRect& rect) {
  if (!m_bFrameReady || !pHostContext || !m_pDrawable || ZIsWindowRectEmpty(rect)) return;
  SZGLHostBlit blit;
  blit.m_Dirty = m_Rects.m_Dirty;
  blit.m_nPortWidth = m_nWidth;
  blit.m_nPortHeight = m_nHeight;
  blit.m_nLeft = rect.m_nLeft;
  blit.m_nTop = rect.m_nTop;
  blit.m_nRight = rect.m_nRight;
  blit.m_nBottom = rect.m_nBottom;
  blit.m_bMask = m_bUseMask && m_pProvider->HasMask(m_pDrawable);
  if (m_pProvider->PresentToHost(m_pDrawable, pHostContext, blit) != 0) return;
  SZGLHostSurface* pHost = static_cast<SZGLHostSurface*>(pHostContext);
  if (!pHost->m_pPixels) return;
  // Another port may have drawn or picked since this frame: read back from this port's own buffer.
  if (MakeCurrent() != 7) return;
  // Only the rectangle being repainted is read back, clipped to the port and the host surface.
  const int32_t nLeft = std::max<int32_t>(rect.m_nLeft, 0);
  const int32_t nTop = std::max<int32_t>(rect.m_nTop, 0);
  const int32_t nRight = std::min<int32_t>({rect.m_nRight, m_nWidth, pHost->m_nWidth});
  const int32_t nBottom = std::min<int32_t>({rect.m_nBottom, m_nHeight, pHost->m_nHeight});
  // Row bytes against the width in 64 bits: four times a huge width would wrap past the check.
  if (nRight <= nLeft || nBottom <= nTop || pHost->m_nRowBytes < 4 * static_cast<int64_t>(pHost->m_nWidth))
    return;
  const int32_t nWidth = nRight - nLeft, nHeight = nBottom - nTop;
  std::vector<uint8_t> rows;
  try {
    rows.resize(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 4u);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!ReadPixels(nLeft, m_nHeight - nBottom, nWidth, nHeight, kZPixelRGBA, rows.data())) return;
  // Read-back rows rise from the rectangle's bottom; the host's rows run from the top.
  for (int32_t j = 0; j < nHeight; ++j) {
    const int32_t nHostRow = nBottom - 1 - j;
    std::memcpy(pHost->m_pPixels + static_cast<size_t>(pHost->m_nRowBytes) * nHostRow + 4u * nLeft,
                rows.data() + static_cast<size_t>(j) * nWidth * 4u, static_cast<size_t>(nWidth) * 4u);
  }
}
