// The OpenGL context provider of Windows: WGL contexts of opengl32.dll (loaded at
// run time) on bitmap device contexts and on windows. Each bitmap drawable is a DIB
// section selected into its own memory DC with the chosen pixel format (the
// window-less port's with a 1-bit mask beside it); a bitmap context keeps a 1 x 1
// one for when it is made current without a drawable. A window drawable is the
// window's DC, shown by swapping buffers. Formats come from the process's
// pixel-format chooser.
#pragma once

#include "IZGLContextProvider.h"

class CZPixelFormatCache;

class CZWGLContextProvider : public IZGLContextProvider {
 public:
  // Null uses the process's chooser.
  explicit CZWGLContextProvider(CZPixelFormatCache* pCache = nullptr);
  ~CZWGLContextProvider() override;

  // 7 when opengl32.dll and its entries are there and a bitmap format exists.
  int Init();

  int32_t GetPixelFormatCount() override;
  bool DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) override;
  int ChoosePixelFormat(bool bHardwareSampling, int32_t nAccumPreference, int32_t nMinSamples,
                        int32_t nMaxSamples, int32_t& nOutFormat) override;
  int CreateContext(int32_t nFormat, void* pShare, void** ppContext) override;
  void DestroyContext(void* pContext) override;
  int CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight, void** ppDrawable) override;
  void DestroyDrawable(void* pDrawable) override;
  int MakeCurrent(void* pContext, void* pDrawable) override;
  int ReleaseCurrent() override;
  bool IsCurrent(void* pContext) override;
  int Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) override;
  ZGLProc GetProcAddress(const char* pName) override;

  int CreateMaskedDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight, void** ppDrawable) override;
  bool HasMask(void* pDrawable) override;
  int UpdateMask(void* pDrawable, const SZWindowRect& dirty, int32_t nPortWidth, int32_t nPortHeight,
                 const uint8_t* pBackground) override;
  int GetMaskPixel(void* pDrawable, int32_t x, int32_t y, int32_t nPortHeight) override;
  // The host context is a device context (HDC).
  int PresentToHost(void* pDrawable, void* pHostContext, const SZGLHostBlit& blit) override;
  // The window is an HWND.
  int CreateWindowDrawable(void* pWindow, const SZGLWindowRequest& request, void** ppDrawable,
                           bool& bAccelerated) override;
  int CreateWindowContext(void* pDrawable, void* pShare, void** ppContext) override;
  int SwapBuffers(void* pDrawable) override;

  // The largest side of a drawable.
  static constexpr int32_t kMaxSide = 16384;

 private:
  CZPixelFormatCache* m_pCache;
  void* m_pScratch = nullptr;  // a 1 x 1 bitmap DC the formats are described on
};
