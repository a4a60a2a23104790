// The memory port: an offscreen port of a requested size for generated and
// print images.
#pragma once

#include "CZGraphPort_OGL.h"

class CZGraphPortMem_OGL : public CZGraphPort_OGL {
 public:
  CZGraphPortMem_OGL();
  ~CZGraphPortMem_OGL() override;

  int Init(int32_t nWidth, int32_t nHeight, CZGraphPort_OGL* pAcceleratedShare, CZGraphPort_OGL* pOtherShare);
  void Shutdown();
  bool IsInitialised() const { return m_bInitialised; }
  // A new pixel buffer of the size in place of the old one; on failure the port shuts down.
  int CreatePixelBuffer(int32_t nWidth, int32_t nHeight);

  int GetPortKind() override { return kZPortKindMemory; }
  void BeginFrame(void* pFrameContext, bool bDepthOnly) override;
  void EndFrame(bool bPresent) override;
  void Finish() override;
  void Present() override {}
  // Always rebuilds the pixel buffer, also for an unchanged size.
  int Resize(int32_t nWidth, int32_t nHeight) override;

 private:
  bool m_bInitialised;
};
