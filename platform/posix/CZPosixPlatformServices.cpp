/*
 * Supplies alerts, clocks, file checks and a memory hint through POSIX calls, and installs them
 * with the rest of the start-up pieces. Elapsed time is measured from the construction of the
 * services object, while the local date comes from the wall clock. File opening and the folder
 * test are separate steps: the first judges the opened descriptor, the second compares resolved
 * paths.
 */
#include "CZPosixPlatformServices.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "CZFontconfigLookup.h"
#include "CZPosixFrameworkPlatform.h"
#include "ZOutOfMemory.h"
#include "ZResult.h"

namespace {
double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
}  // namespace

int ZDefaultAlertAnswer(uint32_t nStyle) {
  // Sets with fewer than three buttons repeat their last one, so a default index of 2 still names
  // a button of the set. Set 3 with index 1 gives kZIDNo.
  static const int kButtons[][3] = {
      {kZIDOk, kZIDOk, kZIDOk},             // OK
      {kZIDOk, kZIDCancel, kZIDCancel},     // OK, Cancel
      {kZIDAbort, kZIDRetry, kZIDIgnore},   // Abort, Retry, Ignore
      {kZIDYes, kZIDNo, kZIDCancel},        // Yes, No, Cancel
      {kZIDYes, kZIDNo, kZIDNo},            // Yes, No
      {kZIDRetry, kZIDCancel, kZIDCancel},  // Retry, Cancel
  };
  uint32_t nSet = nStyle & kZMBButtonMask;
  uint32_t nDefault = (nStyle & kZMBDefaultButtonMask) >> 8;
  // An unknown set answers OK, and an index past the third button falls back to the first.
  if (nSet > 5) return kZIDOk;
  if (nDefault > 2) nDefault = 0;
  return kButtons[nSet][nDefault];
}

CZPosixPlatformServices::CZPosixPlatformServices() : m_fStartSeconds(MonotonicSeconds()) {}

int CZPosixPlatformServices::ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) {
  if (!szText || !*szText) return kZIDNotShown;
  // The message and its informative text are separated by "&&".
  const char* szSplit = std::strstr(szText, "&&");
  if (szSplit) {
    // The precision prints only the part before the separator, and the + 2 skips the separator
    // itself.
    std::fprintf(stderr, "[%s] %.*s\n  %s\n", szTitle ? szTitle : "", static_cast<int>(szSplit - szText),
                 szText, szSplit + 2);
  } else {
    std::fprintf(stderr, "[%s] %s\n", szTitle ? szTitle : "", szText);
  }
  return ZDefaultAlertAnswer(nStyle);
}

void CZPosixPlatformServices::GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) {
  // The mask keeps the seconds non-negative in 31 bits, and the nanoseconds divide down to 0..999
  // milliseconds.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *pSeconds = static_cast<int32_t>(ts.tv_sec & 0x7FFFFFFF);
  *pMilliseconds = static_cast<int32_t>(ts.tv_nsec / 1000000);
}

double CZPosixPlatformServices::GetTimeNowSeconds() {
  return MonotonicSeconds() - m_fStartSeconds;
}

bool CZPosixPlatformServices::GetLocalDate(SZLocalDate* pOut) {
  if (!pOut) return false;
  const time_t now = time(nullptr);
  struct tm local;
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) return false;
  // struct tm counts years from 1900 and months from 0.
  pOut->m_nYear = local.tm_year + 1900;
  pOut->m_nMonth = local.tm_mon + 1;
  pOut->m_nDay = local.tm_mday;
  pOut->m_nHour = local.tm_hour;
  pOut->m_nMinute = local.tm_min;
  pOut->m_nSecond = local.tm_sec;
  return true;
}

void CZPosixPlatformServices::AdviseRandomAccess(void* pBlock, size_t nSize) {
#ifdef MADV_HUGEPAGE
  const uintptr_t kHugePage = uintptr_t(2) << 20;
  uintptr_t nBegin = reinterpret_cast<uintptr_t>(pBlock);
  // Refuses a block whose end would wrap round the address space, as nBegin + nSize is computed
  // below.
  if (!pBlock || nSize > UINTPTR_MAX - nBegin) return;
  // The start is rounded up and the end down: a block from 3 MB to 9 MB gives 4 MB to 8 MB. A
  // block without a whole huge page gives an empty range and no call.
  uintptr_t nFirst = (nBegin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t nLast = (nBegin + nSize) & ~(kHugePage - 1);
  // A refusal (no huge pages here) changes nothing the caller relies on.
  if (nFirst < nLast) (void)madvise(reinterpret_cast<void*>(nFirst), nLast - nFirst, MADV_HUGEPAGE);
#else
  (void)pBlock;
  (void)nSize;
#endif
}

std::FILE* CZPosixPlatformServices::OpenFileForReading(const char* szPath) {
  int fd = open(szPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  // The test is made on the descriptor, so it judges the very file that was opened even if the
  // path is changed meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  int nFlags = fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted only for the open; reads through the stream use ordinary blocking
  // mode.
  if (nFlags != -1) fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
  std::FILE* pFile = fdopen(fd, "rb");
  // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves it
  // to be closed here.
  if (!pFile) close(fd);
  return pFile;
}

namespace {
bool RealPath(const std::string& path, std::string* pOut) {
  // With a null buffer realpath allocates the result with malloc, hence the free below. It fails
  // for a path that does not exist.
  char* szReal = realpath(path.c_str(), nullptr);
  if (!szReal) return false;
  pOut->assign(szReal);
  std::free(szReal);
  return true;
}
}  // namespace

bool CZPosixPlatformServices::IsFileInItsFolder(const char* szPath) {
  std::string path(szPath);
  // "a/b" gives the folder "a", a bare "b" gives ".", and "/b" gives an empty string that becomes
  // "/".
  size_t nLast = path.rfind('/');
  std::string folder = nLast == std::string::npos ? std::string(".") : path.substr(0, nLast);
  if (folder.empty()) folder = "/";
  std::string realFile, realFolder;
  if (!RealPath(path, &realFile) || !RealPath(folder, &realFolder)) return false;
  // A link /data/x that leads to /etc/y resolves to the parent /etc, which differs from /data, so
  // the answer is false.
  size_t nFileLast = realFile.rfind('/');
  std::string parent = nFileLast == 0 ? std::string("/") : realFile.substr(0, nFileLast);
  return nFileLast != std::string::npos && parent == realFolder;
}

bool CZPosixPlatformServices::RemoveFile(const char* szPath) {
  return szPath && *szPath && unlink(szPath) == 0;
}

int ZStartServices() {
  // The statics live until the process ends, and a second call installs the same objects again.
  static CZPosixPlatformServices services;
  ZSetPlatformServices(&services);
  static CZFontconfigLookup fonts;
  ZSetFontLookup(fonts.IsReady() ? &fonts : nullptr);
  ZStartFrameworkPlatform();
  std::set_new_handler(ZGetNewHandler());
  return 0;
}
