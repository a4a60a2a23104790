// The operating-system services that the engine calls: alerts, time and file
// removal. The platform layer installs its implementation at start-up; before
// that, alerts are not shown (answer 0), time stands at zero and nothing is deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CZString;

// The machine's local calendar date and time of day.
struct SZLocalDate {
  int32_t m_nYear;    // e.g. 2026
  int32_t m_nMonth;   // 1 to 12
  int32_t m_nDay;     // 1 to 31
  int32_t m_nHour;    // 0 to 23
  int32_t m_nMinute;  // 0 to 59
  int32_t m_nSecond;  // 0 to 60
};

class IZPlatformServices {
 public:
  virtual ~IZPlatformServices() {}
  // Shows a modal alert and answers the pressed button as a message-box code;
  // 0 when nothing could be shown. The text separates message and informative
  // text with "&&".
  virtual int ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) = 0;
  // Time for stamps: only differences are used.
  virtual void GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) = 0;
  // Seconds since the services started.
  virtual double GetTimeNowSeconds() = 0;
  virtual bool RemoveFile(const char* szPath) = 0;
  // The local date now; false when the platform cannot tell.
  virtual bool GetLocalDate(SZLocalDate* pOut) {
    (void)pOut;
    return false;
  }
  // A large block about to be filled and then read at random (a ray-query
  // tree): the system may back it with large pages, which spares the address
  // translation misses of such reads. Only a hint; nothing by default.
  virtual void AdviseRandomAccess(void* pBlock, size_t nSize) {
    (void)pBlock;
    (void)nSize;
  }
  // Opens a file for binary reading; null when it cannot be opened. A platform
  // opens without waiting and refuses anything but a regular file (a pipe named
  // by a stream would block the frame loop for ever).
  virtual std::FILE* OpenFileForReading(const char* szPath) { return std::fopen(szPath, "rb"); }
  // Whether the file the path names really lies in the folder the path names
  // (a link out of the folder does not); true where the platform cannot tell.
  virtual bool IsFileInItsFolder(const char* szPath) {
    (void)szPath;
    return true;
  }
  // The path a file specifier keeps for a path text, where the platform reads path
  // texts its own way (another code page, another path syntax); false keeps the text
  // as it stands.
  virtual bool ConvertFilePath(const char* szText, CZString* pPath) {
    (void)szText;
    (void)pPath;
    return false;
  }
};

// Installs the platform's services (null uninstalls); returns the previous ones.
IZPlatformServices* ZSetPlatformServices(IZPlatformServices* pServices);
IZPlatformServices* ZGetPlatformServices();

// Answers 0 when the text is null or empty.
int ZMessageBox(const char* szText, const char* szTitle, uint32_t nStyle);
// kind 0 error, 1 information, 2 question (Yes answers 6, No 7), 3 information
// as well; a given title replaces the default one. Other kinds show a plain
// alert with the given title.
constexpr int kZAlertError = 0;
constexpr int kZAlertInformation = 1;
constexpr int kZAlertQuestion = 2;
constexpr int kZAlertNotice = 3;
int ZAlert(int nKind, const char* szText, const char* szTitle = nullptr);
float ZTimeNowSeconds();
// False before the platform is installed or when it cannot tell.
bool ZGetLocalDate(SZLocalDate* pOut);
// Passes the hint on to the installed services; nothing before they are installed.
void ZAdviseRandomAccess(void* pBlock, size_t nSize);
// Through the installed services; std::fopen before they are installed.
std::FILE* ZOpenFileForReading(const char* szPath);
// Through the installed services; true before they are installed.
bool ZIsFileInItsFolder(const char* szPath);

extern const char* const kZProductName;  // "Quarvel 3D Viewer"
