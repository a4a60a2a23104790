/*
 * Creates CGL contexts and pixel buffers separately, joins them in MakeCurrent and copies the
 * finished picture to host memory in Present. Present needs the context to be current already, as
 * it reads through the GL's current state. Creation, MakeCurrent and Present return 7 on success
 * and a different code on failure. GL functions are looked up by name in the system's OpenGL
 * bundle.
 */
#include "CZCGLContextProvider.h"

#include <vector>

#include "CZGraphPort_OGL.h"
#include "ZMacFrameworks.h"
#include "ZRGBAPixelFormats.h"

namespace {
// The largest width or height CreateDrawable accepts, 16384 included.
constexpr int32_t kMaxSize = 16384;

// The GL numbers Present passes.
constexpr uint32_t kGLRGBA = 0x1908;
constexpr uint32_t kGLUnsignedByte = 0x1401;
constexpr uint32_t kGLPackAlignment = 0x0D05;

// The bundle comes from a Get function and is not released, while the created identifier string
// is. A failed lookup leaves the cache null, so the next call tries again.
CFBundleRef GLBundle() {
  static CFBundleRef s_bundle = nullptr;
  if (!s_bundle) {
    CFStringRef id =
        CFStringCreateWithCString(kCFAllocatorDefault, "com.apple.opengl", kCFStringEncodingASCII);
    s_bundle = CFBundleGetBundleWithIdentifier(id);
    if (id) CFRelease(id);
  }
  return s_bundle;
}
}  // namespace

int32_t CZCGLContextProvider::GetPixelFormatCount() {
  return ZRGBAFormatCount();
}

bool CZCGLContextProvider::DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) {
  return ZDescribeRGBAFormat(nFormat, out);
}

int CZCGLContextProvider::CreateContext(int32_t nFormat, void* pShare, void** ppContext) {
  // The output is cleared before the checks, so a failing call leaves null rather than an old
  // pointer.
  if (ppContext) *ppContext = nullptr;
  if (!ppContext || !ZRGBAFormat(nFormat)) return -1;
  const SZRGBAFormat& f = *ZRGBAFormat(nFormat);
  // A zero-terminated list in which kCGLPFAPBuffer stands alone and the other attributes are
  // followed by their value. The accumulation size covers four channels, so an nAccum of 16 asks
  // for 64 bits.
  const CGLPixelFormatAttribute attributes[] = {kCGLPFAPBuffer,
                                                kCGLPFAColorSize,
                                                24,
                                                kCGLPFAAlphaSize,
                                                8,
                                                kCGLPFADepthSize,
                                                f.nDepth,
                                                kCGLPFAStencilSize,
                                                f.nStencil,
                                                kCGLPFAAccumSize,
                                                4 * f.nAccum,
                                                0};
  CGLPixelFormatObj format = nullptr;
  int32_t nCount = 0;
  if (CGLChoosePixelFormat(attributes, &format, &nCount) != kCGLNoError || !format) return -1;
  CGLContextObj context = nullptr;
  const CGLError nError = CGLCreateContext(format, static_cast<CGLContextObj>(pShare), &context);
  // The format is needed only to create the context, and destroying it before the error check
  // covers both outcomes.
  CGLDestroyPixelFormat(format);
  // A bad-context error while sharing gets its own code, so the caller can tell it from the
  // general -1.
  if (nError != kCGLNoError || !context) return pShare && nError == kCGLBadContext ? kZGLBadMatch : -1;
  *ppContext = context;
  return 7;
}

void CZCGLContextProvider::DestroyContext(void* pContext) {
  if (pContext) CGLDestroyContext(static_cast<CGLContextObj>(pContext));
}

// The format number is only checked for existence; the buffer is RGBA whichever one is given. The
// rectangle target allows sizes that are not powers of two.
int CZCGLContextProvider::CreateDrawable(int32_t nFormat, int32_t nWidth, int32_t nHeight,
                                         void** ppDrawable) {
  if (ppDrawable) *ppDrawable = nullptr;
  if (!ppDrawable || !ZRGBAFormat(nFormat) || nWidth <= 0 || nHeight <= 0 || nWidth > kMaxSize ||
      nHeight > kMaxSize)
    return -1;
  CGLPBufferObj buffer = nullptr;
  if (CGLCreatePBuffer(nWidth, nHeight, kZGLTextureRectangle, kZGLRGBA, 0, &buffer) != kCGLNoError || !buffer)
    return -1;
  *ppDrawable = buffer;
  return 7;
}

void CZCGLContextProvider::DestroyDrawable(void* pDrawable) {
  if (pDrawable) CGLDestroyPBuffer(static_cast<CGLPBufferObj>(pDrawable));
}

int CZCGLContextProvider::MakeCurrent(void* pContext, void* pDrawable) {
  if (!pContext || !pDrawable) return -1;
  CGLContextObj context = static_cast<CGLContextObj>(pContext);
  // The buffer is attached before the context becomes current; if attaching fails, the current
  // context stays as it was.
  if (CGLSetPBuffer(context, static_cast<CGLPBufferObj>(pDrawable), 0, 0, 0) != kCGLNoError) return -1;
  return CGLSetCurrentContext(context) == kCGLNoError ? 7 : -1;
}

int CZCGLContextProvider::ReleaseCurrent() {
  return CGLSetCurrentContext(nullptr) == kCGLNoError ? 7 : -1;
}

bool CZCGLContextProvider::IsCurrent(void* pContext) {
  // The null test matters because CGL also reports null when no context is current.
  return pContext && CGLGetCurrentContext() == static_cast<CGLContextObj>(pContext);
}

int CZCGLContextProvider::CheckRequiredExtensions(const char* pExtensions) {
  return CZGraphPort_OGL::HasPixelBufferSupport(pExtensions);
}

int CZCGLContextProvider::Present(void* pContext, void* pDrawable, const SZGLHostSurface& target) {
  // Host rows may be longer than the picture but not shorter: a width of 100 needs at least 400
  // bytes.
  if (!pDrawable || !IsCurrent(pContext) || !target.m_pPixels || target.m_nWidth <= 0 ||
      target.m_nHeight <= 0 || target.m_nRowBytes < 4 * target.m_nWidth)
    return -1;
  auto pfnFinish = reinterpret_cast<void (*)()>(GetProcAddress("glFinish"));
  auto pfnPixelStore = reinterpret_cast<void (*)(uint32_t, int32_t)>(GetProcAddress("glPixelStorei"));
  auto pfnRead = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*)>(
      GetProcAddress("glReadPixels"));
  if (!pfnFinish || !pfnPixelStore || !pfnRead) return -1;
  pfnFinish();
  // Rows must arrive unpadded to fit the buffer below. With an alignment of 8, a row of three
  // pixels would take 16 bytes instead of 12. The setting remains 1 afterwards.
  pfnPixelStore(kGLPackAlignment, 1);
  // The GL's rows go bottom first; the host's top first.
  const size_t nRow = static_cast<size_t>(target.m_nWidth) * 4u;
  std::vector<uint8_t> rows(nRow * static_cast<size_t>(target.m_nHeight));
  pfnRead(0, 0, target.m_nWidth, target.m_nHeight, kGLRGBA, kGLUnsignedByte, rows.data());
  // Row y comes from row height - 1 - y: with three rows, host row 0 takes GL row 2. Stepping by
  // m_nRowBytes leaves padding in the host's rows untouched.
  for (int32_t y = 0; y < target.m_nHeight; ++y)
    std::copy(rows.begin() + static_cast<ptrdiff_t>(nRow * static_cast<size_t>(target.m_nHeight - 1 - y)),
              rows.begin() + static_cast<ptrdiff_t>(nRow * static_cast<size_t>(target.m_nHeight - y)),
              target.m_pPixels + static_cast<size_t>(target.m_nRowBytes) * static_cast<size_t>(y));
  return 7;
}

ZGLProc CZCGLContextProvider::GetProcAddress(const char* pName) {
  if (!pName) return nullptr;
  CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, pName, kCFStringEncodingASCII);
  void* p = CFBundleGetFunctionPointerForName(GLBundle(), name);
  if (name) CFRelease(name);
  return reinterpret_cast<ZGLProc>(p);
}
