// OpenGL contexts on the Mac: CGL contexts drawing into CGL pixel buffers (rectangle
// textures), the GL's entry points from its framework bundle. A context must offer
// the pixel-buffer extensions the graph port checks for.
#pragma once

#include <cstdint>

#include "IZGLContextProvider.h"

class CZCGLContextProvider : public IZGLContextProvider {
 public:
  int32_t GetPixelFormatCount() override;
  bool DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) override;
  int CreateContext(int32_t nFormat, void* pShare, void** ppContext) override;
  void DestroyContext(void* pContext) override;
  int CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight, void** ppDrawable) override;
  void DestroyDrawable(void* pDrawable) override;
  int MakeCurrent(void* pContext, void* pDrawable) override;
  int ReleaseCurrent() override;
  bool IsCurrent(void* pContext) override;
  int CheckRequiredExtensions(const char* pExtensions) override;
  // Reads the pixel buffer back into the host surface, top row first.
  int Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) override;
  ZGLProc GetProcAddress(const char* pName) override;
};
