#include "ZStartWindowsServices.h"

#include <new>

#include "CZGdiOutlineFont.h"
#include "CZGdiTextRasterizer.h"
#include "CZSoundBuffer.h"
#include "CZTextureBuffer.h"
#include "CZWGLContextProvider.h"
#include "CZWindowsFrameworkPlatform.h"
#include "CZWindowsPlatformServices.h"
#include "CZWindowsTimerPlatform.h"
#include "IZFontLookup.h"
#include "IZOutlineFont.h"
#include "IZSoundBuffer.h"
#include "ZGdiplusImage.h"
#include "ZOutOfMemory.h"
#include "ZPlatformServices.h"

namespace {
CZWindowsPlatformServices* g_pServices = nullptr;
CZWindowsFrameworkPlatform* g_pFrameworkPlatform = nullptr;
CZWindowsTimerPlatform* g_pTimers = nullptr;
CZWGLContextProvider* g_pGLProvider = nullptr;
CZGdiTextRasterizer g_TextRasterizer;
CZGdiOutlineFontService g_OutlineFonts;
CZWindowsSoundBufferMaker g_SoundMaker;
}  // namespace

int ZStartWindowsServices(HMODULE hModule) {
  if (g_pServices) return 0;
  g_pServices = new CZWindowsPlatformServices();
  g_pFrameworkPlatform = new CZWindowsFrameworkPlatform(hModule);
  g_pTimers = new CZWindowsTimerPlatform();
  ZSetPlatformServices(g_pServices);
  ZSetFrameworkPlatform(g_pFrameworkPlatform);
  ZSetRealTimeTimerPlatform(g_pTimers);
  // Without opengl32.dll or a bitmap format no port can open: the provider stays out.
  g_pGLProvider = new CZWGLContextProvider();
  if (g_pGLProvider->Init() == 7) {
    ZSetGLContextProvider(g_pGLProvider);
  } else {
    delete g_pGLProvider;
    g_pGLProvider = nullptr;
  }
  // GDI opens fonts by face name itself, so no font lookup is needed: text bitmaps
  // and 3D text's outlines come from GDI, BMP, GIF and TIFF pictures from GDI+.
  // Installed after the render services, these replace their FreeType forms.
  ZSetFontLookup(nullptr);
  ZSetTextRasterizer(&g_TextRasterizer);
  ZSetOutlineFontService(&g_OutlineFonts);
  ZSetPictureDecoder(&ZDecodeWindowsPicture);
  // WAVE sounds of a framework with a sound device play through DirectSound.
  ZSetSoundBufferMaker(&g_SoundMaker);
  std::set_new_handler(ZGetNewHandler());
  return 0;
}

void ZStopWindowsServices() {
  if (!g_pServices) return;
  if (g_pGLProvider && ZGetGLContextProvider() == g_pGLProvider) ZSetGLContextProvider(nullptr);
  if (ZGetTextRasterizer() == &g_TextRasterizer) ZSetTextRasterizer(nullptr);
  if (ZGetOutlineFontService() == &g_OutlineFonts) ZSetOutlineFontService(nullptr);
  if (ZGetPictureDecoder() == &ZDecodeWindowsPicture) ZSetPictureDecoder(nullptr);
  IZSoundBufferMaker* pMaker = ZSetSoundBufferMaker(nullptr);
  if (pMaker != &g_SoundMaker) ZSetSoundBufferMaker(pMaker);
  delete g_pGLProvider;
  g_pGLProvider = nullptr;
  if (ZGetRealTimeTimerPlatform() == g_pTimers) ZSetRealTimeTimerPlatform(nullptr);
  if (ZGetFrameworkPlatform() == g_pFrameworkPlatform) ZSetFrameworkPlatform(nullptr);
  if (ZGetPlatformServices() == g_pServices) ZSetPlatformServices(nullptr);
  delete g_pTimers;
  delete g_pFrameworkPlatform;
  delete g_pServices;
  g_pTimers = nullptr;
  g_pFrameworkPlatform = nullptr;
  g_pServices = nullptr;
}

CZWindowsPlatformServices* ZGetWindowsPlatformServices() {
  return g_pServices;
}

CZWindowsFrameworkPlatform* ZGetWindowsFrameworkPlatform() {
  return g_pFrameworkPlatform;
}

CZWindowsTimerPlatform* ZGetWindowsTimerPlatform() {
  return g_pTimers;
}
