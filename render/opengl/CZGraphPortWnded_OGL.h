// The windowed port: draws a plug-in's viewer that owns an area of the page
// and shows each frame in the host's drawing surface. Here the host surface is
// an image in memory (SZGLHostSurface) that SetHostContext names.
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

  // The host context is an SZGLHostSurface of the port's size.
  void SetHostContext(void* pHostContext, const SZWindowRect& rect) override;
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
};
