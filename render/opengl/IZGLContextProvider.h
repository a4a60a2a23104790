// What a platform does for the OpenGL ports: it describes its pixel formats,
// creates contexts (with sharing) and drawables of a size, makes them current,
// checks the extensions it needs, presents a drawable into a host surface and
// looks GL entry points up. The ports do everything else in portable code.
// Contexts and drawables are opaque to the ports.
#pragma once

#include <cstdint>

#include "IZGraphPort3D.h"

// Why a context could not share with the one asked for; the port then tries
// again without sharing.
constexpr int kZGLBadMatch = 10009;

// The description of one candidate pixel format.
struct tagSZPixelFormatDesc {
  uint8_t m_bFlags[4] = {0, 0, 0, 0};  // each: the format can render into an offscreen drawable
  uint8_t m_bStereo = 0;
  int32_t m_nRendererKind = 0;  // 0 software renderer, 2 hardware renderer
  int32_t m_nColorBits = 0;     // red, green and blue together
  int32_t m_nAlphaBits = 0;
  int32_t m_nAccumBits = 0;  // red, green and blue together
  int32_t m_nDepthBits = 0;
  int32_t m_nStencilBits = 0;
  uint8_t m_bMultisample = 0;  // at least one sample buffer
  int32_t m_nSamples = 0;
};
typedef tagSZPixelFormatDesc SZPixelFormatDesc;

// A host's memory surface that Present copies a frame into: rows of RGBA bytes,
// top row first.
struct tagSZGLHostSurface {
  uint8_t* m_pPixels = nullptr;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nRowBytes = 0;
};
typedef tagSZGLHostSurface SZGLHostSurface;

typedef void (*ZGLProc)();

// How a window-less frame goes into a host's device context: the dirty rectangle of
// a port of nPortWidth x nPortHeight (at the drawable's lower left), drawn at the
// element rectangle of the host, stretched when the sizes differ.
struct tagSZGLHostBlit {
  SZWindowRect m_Dirty = {0, 0, 0, 0};
  int32_t m_nPortWidth = 0;
  int32_t m_nPortHeight = 0;
  int32_t m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;
  bool m_bMask = true;  // the mask keeps the page where the scene shows background
};
typedef tagSZGLHostBlit SZGLHostBlit;

// What a windowed port asks of the pixel format on its window.
struct tagSZGLWindowRequest {
  bool m_bHardwareAcceleration = false;
  int32_t m_nAccumPreference = 2;
  int32_t m_nMinSamples = 0;
  int32_t m_nMaxSamples = 0;
};
typedef tagSZGLWindowRequest SZGLWindowRequest;

class IZGLContextProvider {
 public:
  virtual ~IZGLContextProvider() {}

  // Pixel formats are numbered 0 .. count - 1.
  virtual int32_t GetPixelFormatCount() = 0;
  virtual bool DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) = 0;
  // The provider's own choice of format: 7 with nOutFormat, -1 when nothing fits, 0
  // to let the port search the described formats (the default).
  virtual int ChoosePixelFormat(bool /*bHardwareSampling*/, int32_t /*nAccumPreference*/,
                                int32_t /*nMinSamples*/, int32_t /*nMaxSamples*/, int32_t& /*nOutFormat*/) {
    return 0;
  }
  // 7 with a new context, kZGLBadMatch when it cannot share with pShare, -1 otherwise.
  virtual int CreateContext(int32_t nFormat, void* pShare, void** ppContext) = 0;
  virtual void DestroyContext(void* pContext) = 0;
  // 7 with a drawable of that size for contexts of the format, -1 otherwise.
  virtual int CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight, void** ppDrawable) = 0;
  virtual void DestroyDrawable(void* pDrawable) = 0;
  virtual int MakeCurrent(void* pContext, void* pDrawable) = 0;
  // Clears the calling thread's current context; 7 or -1.
  virtual int ReleaseCurrent() = 0;
  virtual bool IsCurrent(void* pContext) = 0;
  // 7 when the current context has the extensions this platform's ports need, -1 otherwise.
  virtual int CheckRequiredExtensions(const char* /*pExtensions*/) { return 7; }
  // Copies the drawable's current frame into a host surface (the context is current); 7 or -1.
  virtual int Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) = 0;
  // A GL entry point by its full name ("glEnable"), or null.
  virtual ZGLProc GetProcAddress(const char* pName) = 0;

  // Window-less drawables with a transparency mask beside the colour. The defaults
  // are those of a provider whose hosts are memory surfaces: no mask, no host DCs.
  virtual int CreateMaskedDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight, void** ppDrawable) {
    return CreateDrawable(nFormat, nWidth, nHeight, ppDrawable);
  }
  virtual bool HasMask(void* /*pDrawable*/) { return false; }
  // After a finished frame: the mask of the dirty rectangle (rows from the top of the
  // port) from the background colour (RGB bytes); 7, -1, or 0 without a mask.
  virtual int UpdateMask(void* /*pDrawable*/, const SZWindowRect& /*dirty*/, int32_t /*nPortWidth*/,
                         int32_t /*nPortHeight*/, const uint8_t* /*pBackground*/) {
    return 0;
  }
  // 1 over a scene pixel of the mask, 0 over background, -1 without a mask.
  virtual int GetMaskPixel(void* /*pDrawable*/, int32_t /*x*/, int32_t /*y*/, int32_t /*nPortHeight*/) {
    return -1;
  }
  // Draws the presented frame into a host's device context; 7 or -1, or 0 when this
  // provider's hosts are memory surfaces (the port then copies into an SZGLHostSurface).
  virtual int PresentToHost(void* /*pDrawable*/, void* /*pHostContext*/, const SZGLHostBlit& /*blit*/) {
    return 0;
  }

  // Drawables on a host window, with a pixel format the provider chooses for the
  // request: 7 (bAccelerated: the format is not a generic one), -1, or 0 when this
  // provider has none (the windowed port then draws into memory surfaces).
  virtual int CreateWindowDrawable(void* /*pWindow*/, const SZGLWindowRequest& /*request*/,
                                   void** /*ppDrawable*/, bool& /*bAccelerated*/) {
    return 0;
  }
  // A context for a window drawable's format, sharing with pShare where it can; 7 or -1.
  virtual int CreateWindowContext(void* /*pDrawable*/, void* /*pShare*/, void** /*ppContext*/) { return -1; }
  // Shows a window drawable's frame: 7 or -1, 0 for a drawable that is not a window's.
  virtual int SwapBuffers(void* /*pDrawable*/) { return 0; }
};

// The provider that new ports use (the platform installs it at start-up); null
// uninstalls. Returns the previous one.
IZGLContextProvider* ZSetGLContextProvider(IZGLContextProvider* pProvider);
IZGLContextProvider* ZGetGLContextProvider();
