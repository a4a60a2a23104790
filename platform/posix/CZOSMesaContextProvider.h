// OpenGL contexts over OSMesa: Mesa's off-screen rendering into memory that the
// provider owns, with accumulation buffers when a format asks for them.
#pragma once

#include <cstdint>

#include "IZGLContextProvider.h"

class CZOSMesaContextProvider : public IZGLContextProvider {
 public:
  CZOSMesaContextProvider();

  int32_t GetPixelFormatCount() override;
  bool DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) override;
  int CreateContext(int32_t nFormat, void* pShare, void** ppContext) override;
  void DestroyContext(void* pContext) override;
  int CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight, void** ppDrawable) override;
  void DestroyDrawable(void* pDrawable) override;
  int MakeCurrent(void* pContext, void* pDrawable) override;
  int ReleaseCurrent() override;
  bool IsCurrent(void* pContext) override;
  int Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) override;
  ZGLProc GetProcAddress(const char* pName) override;
};
