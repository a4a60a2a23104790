/*
 * Picks an OpenGL pixel format for a device context. ChooseFormat answers from m_Entries if it can
 * and otherwise calls Choose, which opens a probe, lists candidates, describes each, drops those
 * that do not qualify and keeps the best by CompareFormats. Listing and describing both work on
 * m_hQueryDC, which must be set first: OpenProbe points it at the probe window's context, Choose
 * at the caller's when the probe failed or has been closed. The two ARB pointers, set only while a
 * probe is open, decide whether the ARB entries or plain DescribePixelFormat are used.
 */
#include "CZPixelFormatCache.h"

#include <algorithm>

#include "CZGraphPort_OGL.h"
#include "ZWGL.h"

namespace {

// The WGL_ARB_pixel_format and WGL_ARB_multisample attribute names.
enum : int {
  kDrawToWindow = 0x2001,
  kDrawToBitmap = 0x2002,
  kAcceleration = 0x2003,
  kSupportGDI = 0x200F,
  kSupportOpenGL = 0x2010,
  kDoubleBuffer = 0x2011,
  kStereo = 0x2012,
  kPixelType = 0x2013,
  kColorBits = 0x2014,
  kAlphaBits = 0x201B,
  kAccumBits = 0x201D,
  kDepthBits = 0x2022,
  kStencilBits = 0x2023,
  kSampleBuffers = 0x2041,
  kSamples = 0x2042,
  kGenericAcceleration = 0x2026,
  kFullAcceleration = 0x2027,
  kTypeRGBA = 0x202B,
};

// The shared ranking works on the render layer's description: the acceleration
// levels are its renderer kinds.
SZPixelFormatDesc ZToDesc(const SZPixelFormatInfo& info) {
  SZPixelFormatDesc d;
  d.m_nRendererKind = info.nAcceleration;
  d.m_nColorBits = info.nColorBits;
  d.m_nAlphaBits = info.nAlphaBits;
  d.m_nAccumBits = info.nAccumBits;
  d.m_nDepthBits = info.nDepthBits;
  d.m_nStencilBits = info.nStencilBits;
  d.m_bMultisample = info.bSampleBuffers ? 1 : 0;
  d.m_nSamples = info.nSamples;
  d.m_bStereo = info.bStereo ? 1 : 0;
  return d;
}

}  // namespace

CZPixelFormatCache::~CZPixelFormatCache() {
  // In a destructor the call reaches this class's own CloseProbe, not an override in a derived
  // class.
  CloseProbe();
}

CZPixelFormatCache& CZPixelFormatCache::Get() {
  // Built on the first call and kept until the process ends, so its entries are shared by all who
  // use Get.
  static CZPixelFormatCache s_Cache;
  return s_Cache;
}

int CZPixelFormatCache::CompareFormats(const SZPixelFormatInfo& a, const SZPixelFormatInfo& b,
                                       bool bHardwareAcceleration, int32_t nAccumPreference,
                                       int32_t nMinSamples, int32_t nMaxSamples) {
  int n = CZGraphPort_OGL::ComparePixelFormats(ZToDesc(a), ZToDesc(b), bHardwareAcceleration,
                                               nAccumPreference, nMinSamples, nMaxSamples);
  // Reduces the result to its sign: 5 becomes 1 and -3 becomes -1.
  return (n > 0) - (n < 0);
}

int32_t CZPixelFormatCache::ChooseFormat(HDC hDC, bool bWindowed, bool bHardwareAcceleration,
                                         int32_t nAccumPreference, int32_t nMinSamples, int32_t nMaxSamples,
                                         SZPixelFormatInfo* pInfo) {
  // A range is made valid rather than refused: -1 to -1 becomes 0 to 0, and 4 to 2 becomes 4 to 4.
  int32_t nMin = std::max(nMinSamples, 0);
  int32_t nMax = std::max(nMaxSamples, nMin);
  // The first match in order of insertion wins. hDC takes no part in the match, so a format chosen
  // for one context also answers later requests of the same kind.
  for (const SZPixelFormatEntry& e : m_Entries) {
    if (e.bWindowed == bWindowed && e.bHardwareAcceleration == bHardwareAcceleration &&
        e.nAccumPreference == nAccumPreference && e.nSamples >= nMin && e.nSamples <= nMax) {
      if (pInfo) *pInfo = e.info;
      return e.nFormat;
    }
  }
  SZPixelFormatInfo info;
  int32_t nFormat = Choose(hDC, bWindowed, bHardwareAcceleration, nAccumPreference, nMin, nMax, info);
  if (nFormat < 0) return -1;  // not cached: the next request tries again
  SZPixelFormatEntry e;
  e.bWindowed = bWindowed;
  e.bHardwareAcceleration = bHardwareAcceleration;
  e.nAccumPreference = nAccumPreference;
  // The entry stores the format's sample count if it lies in the range, else the range's minimum,
  // so that the same request finds it again. For 2 to 8, a format with 4 samples is stored as 4
  // and also answers 4 to 4, but not 2 to 3. A format without sample buffers is stored as 2, and 2
  // to 8 still hits.
  bool bInside = info.bSampleBuffers && info.nSamples >= nMin && info.nSamples <= nMax;
  e.nSamples = bInside ? info.nSamples : nMin;
  e.nFormat = nFormat;
  e.info = info;
  m_Entries.push_back(e);
  if (pInfo) *pInfo = info;
  return nFormat;
}

int32_t CZPixelFormatCache::Choose(HDC hDC, bool bWindowed, bool bHardwareAcceleration,
                                   int32_t nAccumPreference, int32_t nMinSamples, int32_t nMaxSamples,
                                   SZPixelFormatInfo& out) {
  // Clamped again because Choose can be called without ChooseFormat.
  int32_t nMin = std::max(nMinSamples, 0);
  int32_t nMax = std::max(nMaxSamples, nMin);
  // Counts attempts, including those where the probe fails to open.
  ++m_nProbeCount;
  const bool bProbe = OpenProbe(hDC, bWindowed);
  // A failed OpenProbe can leave a window, context or module behind. CloseProbe frees them and
  // clears the ARB pointers, so the search below uses plain GDI calls on the target.
  if (!bProbe) {
    CloseProbe();
    m_hQueryDC = hDC;
  }
  const int32_t nScreenBits = GetScreenBits();
  // The colour depth must equal the screen's exactly: on a 32-bit screen a 24-bit format is
  // dropped. A windowed port needs a double-buffered window format, any other a bitmap format with
  // GDI support.
  auto qualifies = [&](const SZPixelFormatInfo& info) {
    const bool bKind = bWindowed ? info.bWindowDoubleBuffer : info.bBitmapGDI;
    return info.bSupportsOpenGL && info.bRGBA && !info.bStereo && info.nColorBits == nScreenBits &&
           info.nAlphaBits >= 8 && bKind;
  };
  auto search = [&](SZPixelFormatInfo& best) {
    std::vector<int32_t> candidates;
    ListCandidates(true, bWindowed, bHardwareAcceleration, nMin, nMax, candidates);
    // When the driver's filtered list is empty, for instance because no format has enough samples,
    // every format number is tried and qualifies does the filtering.
    if (candidates.empty() && nMax > 0)
      ListCandidates(false, bWindowed, bHardwareAcceleration, nMin, nMax, candidates);
    int32_t nBest = -1;
    for (int32_t nFormat : candidates) {
      SZPixelFormatInfo info;
      if (!DescribeFormat(nFormat, info) || !qualifies(info)) continue;
      // Only a strictly better format replaces the best, so among equals the first listed stays.
      if (nBest < 0 || CompareFormats(best, info, bHardwareAcceleration, nAccumPreference, nMin, nMax) < 0) {
        nBest = nFormat;
        best = info;
      }
    }
    return nBest;
  };
  SZPixelFormatInfo best;
  int32_t nBest = search(best);
  // Must come before the check on the target: it clears the ARB pointers, so DescribeFormat then
  // asks the target through DescribePixelFormat.
  CloseProbe();
  if (bProbe) {
    // The probe is a window: where a memory DC numbers its formats otherwise (Wine does),
    // the probe's choice is no format of the target's, and the target's own formats decide.
    m_hQueryDC = hDC;
    SZPixelFormatInfo onTarget;
    // onTarget serves only as a test. It carries no sample counts, so best keeps the probe's
    // fuller description when the format passes.
    if (nBest < 0 || !DescribeFormat(nBest, onTarget) || !qualifies(onTarget)) {
      best = SZPixelFormatInfo();
      nBest = search(best);
    }
  }
  // The context belongs to the caller and is not kept past this call.
  m_hQueryDC = nullptr;
  // out is left untouched when nothing qualified.
  if (nBest >= 0) out = best;
  return nBest;
}

// WGL gives out extension addresses only while a context is current, hence the window, its format
// and a context. Every failure returns at once and leaves what was made so far to CloseProbe. True
// means that both ARB entries and m_hQueryDC are set.
bool CZPixelFormatCache::OpenProbe(HDC /*hDC*/, bool bWindowed) {
  const SZWGL* pWGL = ZGetWGL();
  if (!pWGL) return false;
  // With flags 0 this takes a reference on the program's module, which FreeLibrary in CloseProbe
  // gives back.
  if (!GetModuleHandleExA(0, nullptr, &m_hProbeModule)) return false;
  // STATIC is a class the system provides, so none has to be registered.
  m_hProbeWindow = CreateWindowExA(0, "STATIC", "", 9, 0, 0, 1, 1, nullptr, nullptr, m_hProbeModule, nullptr);
  if (!m_hProbeWindow) return false;
  m_hProbeDC = GetDC(m_hProbeWindow);
  if (!m_hProbeDC) return false;
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = 40;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (bWindowed ? 0 : PFD_DRAW_TO_BITMAP);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = static_cast<BYTE>(GetDeviceCaps(m_hProbeDC, BITSPIXEL));
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 32;
  int nFormat = ::ChoosePixelFormat(m_hProbeDC, &pfd);
  // A window's pixel format can be set only once, so this is done on a throwaway window and never
  // on the caller's.
  if (nFormat <= 0 || !::SetPixelFormat(m_hProbeDC, nFormat, &pfd)) return false;
  m_hProbeContext = pWGL->CreateContext(m_hProbeDC);
  if (!m_hProbeContext || pWGL->MakeCurrent(m_hProbeDC, m_hProbeContext) != TRUE) return false;
  m_pChoosePixelFormatARB =
      reinterpret_cast<PFNChoose>(reinterpret_cast<void*>(pWGL->GetProcAddress("wglChoosePixelFormatARB")));
  m_pGetPixelFormatAttribivARB = reinterpret_cast<PFNAttribs>(
      reinterpret_cast<void*>(pWGL->GetProcAddress("wglGetPixelFormatAttribivARB")));
  if (!m_pChoosePixelFormatARB || !m_pGetPixelFormatAttribivARB) return false;
  m_hQueryDC = m_hProbeDC;
  return true;
}

// Copes with a half-open probe and with repeated calls, since each handle is tested and then
// cleared. It does not touch m_hQueryDC; Choose sets that afterwards.
void CZPixelFormatCache::CloseProbe() {
  const SZWGL* pWGL = ZGetWGL();
  if (m_hProbeContext && pWGL) {
    // Only the probe's own context is taken off the thread; a different current context stays.
    if (pWGL->GetCurrentContext() == m_hProbeContext) pWGL->MakeCurrent(nullptr, nullptr);
    pWGL->DeleteContext(m_hProbeContext);
  }
  m_hProbeContext = nullptr;
  // ReleaseDC needs the window, so it comes before DestroyWindow.
  if (m_hProbeDC) ReleaseDC(m_hProbeWindow, m_hProbeDC);
  m_hProbeDC = nullptr;
  if (m_hProbeWindow) DestroyWindow(m_hProbeWindow);
  m_hProbeWindow = nullptr;
  if (m_hProbeModule) FreeLibrary(m_hProbeModule);
  m_hProbeModule = nullptr;
  m_pChoosePixelFormatARB = nullptr;
  m_pGetPixelFormatAttribivARB = nullptr;
}

int32_t CZPixelFormatCache::GetScreenBits() {
  HDC hScreen = GetDC(nullptr);
  if (!hScreen) return 0;
  int32_t nBits = GetDeviceCaps(hScreen, BITSPIXEL);
  ReleaseDC(nullptr, hScreen);
  return nBits;
}

void CZPixelFormatCache::ListCandidates(bool bUseARB, bool bWindowed, bool bHardwareAcceleration,
                                        int32_t nMinSamples, int32_t nMaxSamples, std::vector<int32_t>& out) {
  out.clear();
  if (!m_hQueryDC) return;
  // With a null descriptor the call just returns the highest format number, which also sizes the
  // array below.
  int nCount = ::DescribePixelFormat(m_hQueryDC, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
  if (nCount <= 0) return;
  if (!bUseARB || !m_pChoosePixelFormatARB) {
    for (int i = 1; i <= nCount; ++i) out.push_back(i);
    return;
  }
  // Samples are requested only with hardware acceleration and a maximum above 1; otherwise formats
  // without sample buffers are asked for.
  const bool bMultisample = bHardwareAcceleration && nMaxSamples > 1;
  // Name and value pairs, ended by a single 0. Only the minimum sample count is passed; the
  // maximum is left to the ranking.
  const int kAttributes[] = {kSupportOpenGL,
                             1,
                             bWindowed ? kDrawToWindow : kDrawToBitmap,
                             1,
                             bWindowed ? kDoubleBuffer : kSupportGDI,
                             1,
                             kPixelType,
                             kTypeRGBA,
                             kColorBits,
                             GetScreenBits(),
                             kAlphaBits,
                             8,
                             kStereo,
                             0,
                             kSampleBuffers,
                             bMultisample ? 1 : 0,
                             kSamples,
                             bMultisample ? nMinSamples : 0,
                             0};
  std::vector<int> formats(static_cast<size_t>(nCount));
  UINT nFound = 0;
  // out was cleared above, so a failed call reads as an empty list.
  if (!m_pChoosePixelFormatARB(m_hQueryDC, kAttributes, nullptr, static_cast<UINT>(nCount), formats.data(),
                               &nFound))
    return;
  // The driver may report more matches than the array holds.
  nFound = std::min<UINT>(nFound, static_cast<UINT>(nCount));
  out.assign(formats.begin(), formats.begin() + nFound);
}

bool CZPixelFormatCache::DescribeFormat(int32_t nFormat, SZPixelFormatInfo& out) {
  if (!m_hQueryDC) return false;
  // DescribePixelFormat knows nothing of samples, so on that path the sample fields keep these
  // defaults.
  out = SZPixelFormatInfo();
  if (m_pGetPixelFormatAttribivARB) {
    // The order here fixes the indices into v below: v[1] is kDrawToWindow and v[3] is
    // kDoubleBuffer. Change both together.
    const int kNames[15] = {kSupportOpenGL, kDrawToWindow, kDrawToBitmap, kDoubleBuffer,  kSupportGDI,
                            kPixelType,     kStereo,       kAcceleration, kColorBits,     kAlphaBits,
                            kAccumBits,     kDepthBits,    kStencilBits,  kSampleBuffers, kSamples};
    int v[15] = {};
    if (!m_pGetPixelFormatAttribivARB(m_hQueryDC, nFormat, 0, 15, kNames, v)) return false;
    out.bSupportsOpenGL = v[0] != 0;
    out.bWindowDoubleBuffer = v[1] != 0 && v[3] != 0;
    out.bBitmapGDI = v[2] != 0 && v[4] != 0;
    out.bRGBA = v[5] == kTypeRGBA;
    out.bStereo = v[6] != 0;
    out.nAcceleration = v[7] == kFullAcceleration ? 2 : v[7] == kGenericAcceleration ? 1 : 0;
    out.nColorBits = v[8];
    out.nAlphaBits = v[9];
    out.nAccumBits = v[10];
    out.nDepthBits = v[11];
    out.nStencilBits = v[12];
    out.bSampleBuffers = v[13] > 0;
    out.nSamples = v[14];
    return true;
  }
  PIXELFORMATDESCRIPTOR pfd = {};
  // Also fails for a number the context does not have, which is how Choose notices that a probe's
  // choice does not fit the target.
  if (::DescribePixelFormat(m_hQueryDC, nFormat, sizeof pfd, &pfd) == 0) return false;
  out.bSupportsOpenGL = (pfd.dwFlags & PFD_SUPPORT_OPENGL) != 0;
  out.bWindowDoubleBuffer = (pfd.dwFlags & PFD_DRAW_TO_WINDOW) && (pfd.dwFlags & PFD_DOUBLEBUFFER);
  out.bBitmapGDI = (pfd.dwFlags & PFD_DRAW_TO_BITMAP) && (pfd.dwFlags & PFD_SUPPORT_GDI);
  out.bRGBA = pfd.iPixelType == PFD_TYPE_RGBA;
  out.bStereo = (pfd.dwFlags & PFD_STEREO) != 0;
  out.nAcceleration = (pfd.dwFlags & PFD_GENERIC_FORMAT)        ? 0
                      : (pfd.dwFlags & PFD_GENERIC_ACCELERATED) ? 1
                                                                : 2;
  out.nColorBits = pfd.cColorBits;
  out.nAlphaBits = pfd.cAlphaBits;
  out.nAccumBits = pfd.cAccumBits;
  out.nDepthBits = pfd.cDepthBits;
  out.nStencilBits = pfd.cStencilBits;
  return true;
}
