// The process-wide pixel-format chooser of the Windows OpenGL ports: it lists the
// driver's formats (through the ARB entries of a hidden probe context when the
// driver has them), keeps those a port can use, ranks them and remembers each
// choice per (windowed, acceleration, preference, sample range).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <vector>

struct tagSZPixelFormatInfo {
  bool bSupportsOpenGL = false;
  bool bWindowDoubleBuffer = false;  // draws to a window and is double-buffered
  bool bBitmapGDI = false;           // draws to a bitmap and supports GDI
  bool bRGBA = false;
  bool bStereo = false;
  int32_t nAcceleration = 0;  // 0 none, 1 generic, 2 full
  int32_t nColorBits = 0;
  int32_t nAlphaBits = 0;
  int32_t nAccumBits = 0;
  int32_t nDepthBits = 0;
  int32_t nStencilBits = 0;
  bool bSampleBuffers = false;
  int32_t nSamples = 0;
};
typedef tagSZPixelFormatInfo SZPixelFormatInfo;

struct tagSZPixelFormatEntry {
  bool bWindowed = false;
  bool bHardwareAcceleration = false;
  int32_t nAccumPreference = 0;
  int32_t nSamples = 0;
  int32_t nFormat = -1;
  SZPixelFormatInfo info;
};
typedef tagSZPixelFormatEntry SZPixelFormatEntry;

class CZPixelFormatCache {
 public:
  CZPixelFormatCache() = default;
  virtual ~CZPixelFormatCache();
  CZPixelFormatCache(const CZPixelFormatCache&) = delete;
  CZPixelFormatCache& operator=(const CZPixelFormatCache&) = delete;

  // The pixel-format index (from 1) for the device context, or -1. Answers from the
  // cache when an earlier choice of the same kind lies in the sample range.
  int32_t ChooseFormat(HDC hDC, bool bWindowed, bool bHardwareAcceleration, int32_t nAccumPreference,
                       int32_t nMinSamples, int32_t nMaxSamples, SZPixelFormatInfo* pInfo = nullptr);
  // One choice without the cache: the best qualifying format, or -1.
  int32_t Choose(HDC hDC, bool bWindowed, bool bHardwareAcceleration, int32_t nAccumPreference,
                 int32_t nMinSamples, int32_t nMaxSamples, SZPixelFormatInfo& out);
  // 1 when a is better, -1 when b is, 0 when equal.
  static int CompareFormats(const SZPixelFormatInfo& a, const SZPixelFormatInfo& b,
                            bool bHardwareAcceleration, int32_t nAccumPreference, int32_t nMinSamples,
                            int32_t nMaxSamples);
  // How many probes the choices opened so far.
  int32_t GetProbeCount() const { return m_nProbeCount; }
  const std::vector<SZPixelFormatEntry>& GetEntries() const { return m_Entries; }

  // The process's chooser.
  static CZPixelFormatCache& Get();

 protected:
  // The system side; tests replace it with a table of formats.
  virtual bool OpenProbe(HDC hDC, bool bWindowed);
  virtual void CloseProbe();
  virtual void ListCandidates(bool bUseARB, bool bWindowed, bool bHardwareAcceleration, int32_t nMinSamples,
                              int32_t nMaxSamples, std::vector<int32_t>& out);
  virtual bool DescribeFormat(int32_t nFormat, SZPixelFormatInfo& out);
  virtual int32_t GetScreenBits();

 private:
  typedef BOOL(WINAPI* PFNChoose)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
  typedef BOOL(WINAPI* PFNAttribs)(HDC, int, int, UINT, const int*, int*);

  std::vector<SZPixelFormatEntry> m_Entries;
  int32_t m_nProbeCount = 0;
  HDC m_hQueryDC = nullptr;  // the probe's DC while it is open, else the target's
  HMODULE m_hProbeModule = nullptr;
  HWND m_hProbeWindow = nullptr;
  HDC m_hProbeDC = nullptr;
  HGLRC m_hProbeContext = nullptr;
  PFNChoose m_pChoosePixelFormatARB = nullptr;
  PFNAttribs m_pGetPixelFormatAttribivARB = nullptr;
};
