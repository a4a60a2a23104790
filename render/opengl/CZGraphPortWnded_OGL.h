// The windowed port: draws a plug-in's viewer that owns an area of the page.
// Where the provider has window drawables it draws on the host window and shows
// each frame by swapping buffers; elsewhere the host surface is an image in
// memory (SZGLHostSurface) that SetHostContext names.
#pragma once

#include "CZGraphPort_OGL.h"

class CZGraphPortWnded_OGL : public CZGraphPort_OGL {
 public:
  CZGraphPortWnded_OGL();
  ~CZGraphPortWnded_OGL() override;

  // 7 or a negative result; a zero size leaves the pixel buffer to the first Resize.
  int Init(void* pHostLayer, int32_t nWidth, int32_t nHeight, bool bHardwareSampling, bool bPixelFormatFlag,
           int32_t nMinSamples, int32_t nMaxSamples, CZGraphPort_OGL* pAcceleratedShare,
           CZGraphPort_OGL* pOtherShare);
  void Shutdown();
  bool IsInitialised() const { return m_bInitialised; }

  // The host context is an SZGLHostSurface of the port's size (not used on a window).
  void SetHostContext(void* pHostContext, const SZWindowRect& rect) override;
  // The window the port draws on, or null when it draws into memory surfaces.
  void* GetHostWindow() override { return m_bOnWindow ? m_pHostLayer : nullptr; }
  bool IsOnWindow() const { return m_bOnWindow; }
  void OnViewerEnabled() override {}
  void OnViewerDisabled() override {}
  int GetPortKind() override { return kZPortKindWindowed; }
  void BeginFrame(void* pFrameContext, bool bDepthOnly) override;
  void EndFrame(bool bPresent) override;
  void Finish() override;
  void Present() override;
  int Resize(int32_t nWidth, int32_t nHeight) override;

 private:
  void* m_pHostLayer;
  SZGLHostSurface* m_pHostContext;
  bool m_bInitialised;
  bool m_bStateSetUp;  // the context state is set up once the first pixel buffer makes it current
  int32_t m_nMinSamples;
  bool m_bOnWindow = false;  // the drawable is the host window's

  int InitOnWindow(void* pDrawable, bool bAccelerated, int32_t nWidth, int32_t nHeight, int32_t nMinSamples,
                   CZGraphPort_OGL* pAcceleratedShare, CZGraphPort_OGL* pOtherShare);
};
