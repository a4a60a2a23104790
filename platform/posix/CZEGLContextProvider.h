// OpenGL contexts over EGL on Mesa's surfaceless platform: pbuffer drawables and
// compatibility-profile desktop GL contexts, with no display server and no GPU.
#pragma once

#include <cstdint>
#include <vector>

#include "IZGLContextProvider.h"

class CZEGLContextProvider : public IZGLContextProvider {
 public:
  CZEGLContextProvider();
  ~CZEGLContextProvider() override;

  // Opens the surfaceless display and reads its configurations; 7 or -1.
  int Init();
  bool IsReady() const { return m_pDisplay != nullptr; }

  int32_t GetPixelFormatCount() override { return static_cast<int32_t>(m_Configs.size()); }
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

 private:
  struct SConfig {
    void* pConfig;
    SZPixelFormatDesc desc;
  };
  void* m_pDisplay;
  std::vector<SConfig> m_Configs;
  int32_t m_nRendererKind;
};
