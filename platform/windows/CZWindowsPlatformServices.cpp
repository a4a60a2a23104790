/*
 * Answers requests for alerts, time, date and files with Win32 calls. The constructor picks the
 * clock once by recording a start count and a rate; GetTimeNowSeconds measures from that start,
 * while GetTimeNow reads the tick count on its own. An alert's text and style pass through two
 * free functions before the box opens.
 */
#include "CZWindowsPlatformServices.h"

#include <windows.h>

#include <io.h>

#include <cstring>

#include "ZResult.h"

std::string ZMessageBoxText(const char* szText) {
  std::string text;
  if (!szText) return text;
  for (const char* p = szText; *p;) {
    // Pairs are taken from the left, so "A&&&B" gives A, an empty line, then "&B"; a single & is
    // copied.
    if (p[0] == '&' && p[1] == '&') {
      text += "\n\n";
      p += 2;
    } else {
      text += *p++;
    }
  }
  return text;
}

uint32_t ZMessageBoxStyle(uint32_t nStyle) {
  nStyle |= MB_TOPMOST;
  // MB_APPLMODAL is zero, so a caller asking for it is treated like one that chose nothing.
  if ((nStyle & MB_MODEMASK) == 0) nStyle |= MB_TASKMODAL;
  return nStyle;
}

CZWindowsPlatformServices::CZWindowsPlatformServices() : m_nStartCount(0), m_fCountsPerSecond(1000.0) {
  LARGE_INTEGER frequency, count;
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&count)) {
    m_fCountsPerSecond = static_cast<double>(frequency.QuadPart);
    m_nStartCount = count.QuadPart;
  } else {
    // The rate stays 1000.0 here, which tells GetTimeNowSeconds that the start is in tick-count
    // milliseconds.
    m_nStartCount = static_cast<int64_t>(GetTickCount64());
  }
}

int CZWindowsPlatformServices::ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) {
  if (!szText || !*szText) return kZIDNotShown;
  const std::string text = ZMessageBoxText(szText);
  return MessageBoxA(nullptr, text.c_str(), szTitle ? szTitle : "", ZMessageBoxStyle(nStyle));
}

void CZWindowsPlatformServices::GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) {
  // 12345 ticks give 12 s and 345 ms; the mask keeps the seconds from turning negative.
  const ULONGLONG nTicks = GetTickCount64();
  *pSeconds = static_cast<int32_t>((nTicks / 1000) & 0x7FFFFFFF);
  *pMilliseconds = static_cast<int32_t>(nTicks % 1000);
}

double CZWindowsPlatformServices::GetTimeNowSeconds() {
  LARGE_INTEGER count;
  if (m_fCountsPerSecond != 1000.0 && QueryPerformanceCounter(&count))
    return static_cast<double>(count.QuadPart - m_nStartCount) / m_fCountsPerSecond;
  return static_cast<double>(static_cast<int64_t>(GetTickCount64()) - m_nStartCount) / 1000.0;
}

bool CZWindowsPlatformServices::RemoveFile(const char* szPath) {
  return szPath && *szPath && DeleteFileA(szPath) != 0;
}

bool CZWindowsPlatformServices::GetLocalDate(SZLocalDate* pOut) {
  if (!pOut) return false;
  SYSTEMTIME local;
  GetLocalTime(&local);
  pOut->m_nYear = local.wYear;
  pOut->m_nMonth = local.wMonth;
  pOut->m_nDay = local.wDay;
  pOut->m_nHour = local.wHour;
  pOut->m_nMinute = local.wMinute;
  pOut->m_nSecond = local.wSecond;
  return true;
}

void CZWindowsPlatformServices::AdviseRandomAccess(void* /*pBlock*/, size_t /*nSize*/) {}

std::FILE* CZWindowsPlatformServices::OpenFileForReading(const char* szPath) {
  const DWORD nAttributes = GetFileAttributesA(szPath);
  if (nAttributes == INVALID_FILE_ATTRIBUTES || (nAttributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  std::FILE* pFile = std::fopen(szPath, "rb");
  if (!pFile) return nullptr;
  const HANDLE hFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pFile)));
  // Path attributes may not reveal a pipe or device, so the open handle is asked; fclose closes
  // that handle too.
  if (hFile == INVALID_HANDLE_VALUE || GetFileType(hFile) != FILE_TYPE_DISK) {
    std::fclose(pFile);
    return nullptr;
  }
  return pFile;
}
