// The window-less port: renders off screen; the finished frame goes to the
// browser when it paints the window-less plug-in (SetHostContext with the
// rectangle to repaint).
#pragma once

#include "CZGraphPort_OGL.h"

class CZGraphPortWndless_OGL : public CZGraphPort_OGL {
 public:
  CZGraphPortWndless_OGL();
  ~CZGraphPortWndless_OGL() override;

  // The minimum sample count is kept for the platforms whose window-less drawables
  // multisample; this one renders without.
  int Init(int32_t nWidth, int32_t nHeight, CZGraphPort_OGL* pShare, uint8_t nHostOption,
           int32_t nMinSamples = 0);
  int32_t GetMinSampleCount() const { return m_nMinSamples; }
  void Shutdown();
  bool IsInitialised() const { return m_bInitialised; }
  bool IsFrameReady() const { return m_bFrameReady; }

  // Draws the ready frame into the host at the element rectangle: the provider's host
  // device context where it has them, else an SZGLHostSurface the rectangle of which is
  // copied.
  void SetHostContext(void* pHostContext, const SZWindowRect& rect) override;
  int GetPortKind() override { return kZPortKindWindowless; }
  void BeginFrame(void* pFrameContext, bool bDepthOnly) override;
  void EndFrame(bool bPresent) override;
  void Finish() override;
  void Present() override;
  int Resize(int32_t nWidth, int32_t nHeight) override;
  bool ContainsPoint(int32_t x, int32_t y) override;

  // Without the mask the frame covers the page where it is drawn; set before Init.
  void SetUseMask(bool bUseMask) { m_bUseMask = bUseMask; }
  bool IsUsingMask() const { return m_bUseMask; }
  // The background colour the last frame's clear left (RGB bytes).
  const uint8_t* GetBackgroundPixel() const { return m_Background; }

  int32_t GetBufferWidth() const { return m_nBufferWidth; }
  int32_t GetBufferHeight() const { return m_nBufferHeight; }

 private:
  bool m_bInitialised;
  bool m_bFrameReady;
  uint8_t m_nHostOption;
  int32_t m_nMinSamples = 0;
  int32_t m_nBufferWidth;  // the pixel buffer's size: it only grows
  int32_t m_nBufferHeight;
  bool m_bUseMask = true;
  uint8_t m_Background[4] = {0, 0, 0, 0};
};
