// Tells the user when a newer player exists. A small version file on the
// maker's site holds the newest version as four numbers; the checker collects
// its first 16 bytes, compares them with the player's own version and, when
// the file names a newer one, asks whether to open the player download page.
// Whether a check is due at all is decided from two persisted settings (the
// user's consent, asked once, and the time of the last check), behind a small
// interface each platform implements over its own store.
#pragma once

#include <cstdint>

#include "CZString.h"

class CZFramework;
class IZWebBrowser;

// The persisted upgrade-check settings. Reads answer 7 with the value, 0 when
// the setting does not exist yet, -1 when the store could not be read; writes
// answer 7 or -1.
class IZUpgradeSettings {
 public:
  virtual int ReadEnabled(bool* pbEnabled) = 0;
  virtual int WriteEnabled(bool bEnabled) = 0;
  // Seconds in the store's own clock (see GetTimeNow).
  virtual int ReadLastCheck(int64_t* pnSeconds) = 0;
  virtual int WriteLastCheck(int64_t nSeconds) = 0;
  // Now, in the clock the last-check time is kept in.
  virtual int64_t GetTimeNow() = 0;

 protected:
  ~IZUpgradeSettings() {}
};

// The settings in memory: tests, and players without a persistent store.
class CZMemoryUpgradeSettings : public IZUpgradeSettings {
 public:
  int ReadEnabled(bool* pbEnabled) override;
  int WriteEnabled(bool bEnabled) override;
  int ReadLastCheck(int64_t* pnSeconds) override;
  int WriteLastCheck(int64_t nSeconds) override;
  int64_t GetTimeNow() override { return m_nNow; }

  void SetTimeNow(int64_t nSeconds) { m_nNow = nSeconds; }
  void ClearEnabled() { m_bHasEnabled = false; }
  void ClearLastCheck() { m_bHasLastCheck = false; }
  bool HasEnabled() const { return m_bHasEnabled; }
  bool IsEnabled() const { return m_bEnabled; }
  bool HasLastCheck() const { return m_bHasLastCheck; }
  int64_t GetLastCheck() const { return m_nLastCheck; }
  // A store that fails: reads and writes answer -1.
  void SetFailing(bool bFailing) { m_bFailing = bFailing; }
  // Every write in order: "Enabled 1", "LastCheck 864000".
  const CZString& GetWriteLog() const { return m_WriteLog; }

 private:
  bool m_bHasEnabled = false;
  bool m_bEnabled = false;
  bool m_bHasLastCheck = false;
  int64_t m_nLastCheck = 0;
  int64_t m_nNow = 0;
  bool m_bFailing = false;
  CZString m_WriteLog;
};

// How often a check may run, and the two platforms' rules for it.
constexpr int64_t kZUpgradeCheckInterval = 864000;  // ten days, in seconds
// Mac: consent asked once; the first check comes at once after consent.
constexpr int32_t kZUpgradeRuleMac = 0;
// Windows: the question stores the time too, so the first check comes ten days later.
constexpr int32_t kZUpgradeRuleWindows = 1;

// Whether a check is due under the rule; when it is, now is stored as the last
// check. The consent question is asked when the store has no answer yet; a
// playing framework's timer is suspended around it (null: not playing). Any
// failing store call answers not due.
bool ZIsUpgradeCheckDue(IZUpgradeSettings& settings, int32_t nRule, CZFramework* pPlaying);

// The maker's site, given at build time; "" when none was given, and then no
// check runs and no page is opened.
const char* ZGetUpgradeHost();
// "https://" host path into pOut; false (and pOut emptied) without a host.
bool ZMakeUpgradeURL(const char* szHost, const char* szPath, CZString* pOut);
// The version file and the player download page on the build's host.
bool ZGetVersionFileURL(CZString* pOut);
bool ZGetPlayerDownloadPageURL(CZString* pOut);

class CZUpgradeChecker {
 public:
  static constexpr int32_t kBufferSize = 16;
  // The player's own version.
  static constexpr int16_t kPlayerVersion[4] = {5, 0, 94, 0};

  CZUpgradeChecker();
  virtual ~CZUpgradeChecker();
  CZUpgradeChecker(const CZUpgradeChecker&) = delete;
  CZUpgradeChecker& operator=(const CZUpgradeChecker&) = delete;

  // Binds the checker to its player; both platforms pass flag 0.
  void Init(IZWebBrowser* pOwner, int32_t nFlags);
  // The platform's fill of the version buffer: 7 when all 16 bytes are held,
  // else 0; a negative answer is an error. pnConsumed grows by the bytes taken.
  virtual int ReceiveData(int32_t nLength, const void* pBytes, int32_t* pnConsumed) = 0;
  // One chunk of the version file: the consumed count starts at 0, ReceiveData
  // runs, and once 16 bytes are held the version is compared and, when newer,
  // the user asked. Answers ReceiveData's result.
  int OnDataArrived(int32_t nLength, const void* pBytes, int32_t* pnConsumed);

  // "%d %d %d %d" over the 16 bytes; missing numbers count as 0.
  static void ParseVersion(const char* szText, int16_t pnVersion[4]);
  static bool IsNewerThanPlayer(const int16_t pnVersion[4]);

  IZWebBrowser* GetOwner() const { return m_pOwner; }
  int32_t GetFlags() const { return m_nFlags; }
  int32_t GetBytesHeld() const { return m_nBytesHeld; }
  const char* GetBuffer() const { return m_szBuffer; }
  int16_t GetNewestVersion(int i) const { return i >= 0 && i < 4 ? m_nNewest[i] : 0; }

 protected:
  // The common fill a platform's ReceiveData uses: copies at most the bytes
  // still missing, adds them to pnConsumed; 7 when 16 bytes are held, else 0;
  // -1 for a negative length or missing bytes.
  int StoreVersionBytes(int32_t nLength, const void* pBytes, int32_t* pnConsumed);

 private:
  IZWebBrowser* m_pOwner;  // not owned
  int32_t m_nFlags;
  char m_szBuffer[kBufferSize + 1];
  int32_t m_nBytesHeld;
  int16_t m_nNewest[4];
  bool m_bCompared;  // the version file is compared and asked about once
};
