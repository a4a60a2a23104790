/*
 * Decides whether an upgrade check is due, builds the addresses it needs, and judges the version
 * file as it arrives. The due decision reads consent first, then the last check time, and stores
 * the new time before it answers yes. Arriving chunks go through OnDataArrived to the platform's
 * ReceiveData, which can fill the shared buffer through StoreVersionBytes; once the buffer is full
 * the text is parsed, compared with the player's version and, if newer, put to the user. Init has
 * to supply the owner before data arrives, or a yes opens no page.
 */
#include "CZUpgradeChecker.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "CZFramework.h"
#include "IZWebBrowser.h"
#include "ZPlatformServices.h"
#include "ZResult.h"

#ifndef QV_UPGRADE_HOST
#define QV_UPGRADE_HOST ""
#endif

namespace {

const char kVersionFilePath[] = "/Downloads/QOVAPlayerVersion";
const char kDownloadPagePath[] = "/en/playerdownload.htm";
const char kUpgradeQuestion[] =
    "A more recent version of the Quarvel 3D Viewer is available.  Do you wish to upgrade now?";
const char kUpgradeTitle[] = "Quarvel 3D Viewer";
const char kConsentQuestionMac[] =
    "Would you like the Quarvel 3D Viewer to periodically check for newer versions of the Player on the "
    "Tessaline website?";
const char kConsentQuestionWindows[] =
    "Would you like the Quarvel 3D Viewer to periodically check for newer versions\nof the Player on the "
    "Tessaline website?";
const char kConsentTitle[] = "Quarvel 3D Viewer Auto-upgrade";

// Asks for consent with the playing framework's timer stopped, so no tick
// runs under the modal question.
int AskConsent(const char* szQuestion, CZFramework* pPlaying) {
  if (pPlaying) pPlaying->SuspendTimer();
  const int nAnswer = ZAlert(kZAlertQuestion, szQuestion, kConsentTitle);
  if (pPlaying) pPlaying->ResumeTimer();
  return nAnswer;
}

void Log(CZString& log, const char* szName, int64_t nValue) {
  // The separator goes before each entry but the first, as in "Enabled 1; LastCheck 864000".
  const std::string entry = std::string(log.IsEmpty() ? "" : "; ") + szName + " " + std::to_string(nValue);
  log.AppendText(entry.c_str());
}

// Due once the interval has passed since the last check; a last check in the
// future (a clock set back) is never due. Now becomes the last check.
bool DueSince(IZUpgradeSettings& settings, int64_t nLast) {
  const int64_t nNow = settings.GetTimeNow();
  // With a last check at 1000000, the first due moment is 1864000.
  if (nNow < nLast || nNow - nLast < kZUpgradeCheckInterval) return false;
  // If the time cannot be stored the check is not due; otherwise it would come up again on every
  // run.
  return settings.WriteLastCheck(nNow) == kZOk;
}

bool IsDueMac(IZUpgradeSettings& settings, CZFramework* pPlaying) {
  bool bEnabled = false;
  const int nRead = settings.ReadEnabled(&bEnabled);
  // Negative means the store failed, which must not be taken for a missing answer: that would ask
  // the user again.
  if (nRead < 0) return false;
  if (nRead != kZOk) {
    // Only a clear answer is stored: a question that could not be shown asks again next time.
    const int nAnswer = AskConsent(kConsentQuestionMac, pPlaying);
    if (nAnswer != kZIDYes && nAnswer != kZIDNo) return false;
    bEnabled = nAnswer == kZIDYes;
    if (settings.WriteEnabled(bEnabled) != kZOk) return false;
  }
  if (!bEnabled) return false;
  int64_t nLast = 0;
  const int nTime = settings.ReadLastCheck(&nLast);
  if (nTime < 0) return false;
  // No stored time counts as zero, so any clock reading of 864000 or more makes the first check
  // due at once.
  if (nTime != kZOk) nLast = 0;
  return DueSince(settings, nLast);
}

bool IsDueWindows(IZUpgradeSettings& settings, CZFramework* pPlaying) {
  bool bEnabled = false;
  // Now is the starting value because the first run both stores it and compares against it below;
  // the ten days have then barely begun, so that run is not due.
  int64_t nLast = settings.GetTimeNow();
  const int nRead = settings.ReadEnabled(&bEnabled);
  if (nRead < 0) return false;
  if (nRead != kZOk) {
    // The first run asks and stores now as the last check, then the answer.
    bEnabled = AskConsent(kConsentQuestionWindows, pPlaying) == kZIDYes;
    // The time is written before the answer: if this fails, no consent is on record and the next
    // run asks again.
    if (settings.WriteLastCheck(nLast) != kZOk) return false;
    if (settings.WriteEnabled(bEnabled) != kZOk) return false;
  } else if (bEnabled && settings.ReadLastCheck(&nLast) != kZOk) {
    return false;
  }
  // Without consent DueSince is not called, so the stored time stays as it was.
  return bEnabled && DueSince(settings, nLast);
}

}  // namespace

// ---- Settings in memory ----

int CZMemoryUpgradeSettings::ReadEnabled(bool* pbEnabled) {
  if (m_bFailing || !pbEnabled) return kZFail;
  // Nothing stored yet: the caller's variable is left untouched and keeps its default.
  if (!m_bHasEnabled) return 0;
  *pbEnabled = m_bEnabled;
  return kZOk;
}

int CZMemoryUpgradeSettings::WriteEnabled(bool bEnabled) {
  if (m_bFailing) return kZFail;
  m_bHasEnabled = true;
  m_bEnabled = bEnabled;
  Log(m_WriteLog, "Enabled", bEnabled ? 1 : 0);
  return kZOk;
}

int CZMemoryUpgradeSettings::ReadLastCheck(int64_t* pnSeconds) {
  if (m_bFailing || !pnSeconds) return kZFail;
  if (!m_bHasLastCheck) return 0;
  *pnSeconds = m_nLastCheck;
  return kZOk;
}

int CZMemoryUpgradeSettings::WriteLastCheck(int64_t nSeconds) {
  if (m_bFailing) return kZFail;
  m_bHasLastCheck = true;
  m_nLastCheck = nSeconds;
  Log(m_WriteLog, "LastCheck", nSeconds);
  return kZOk;
}

// ---- The due decision and the site ----

bool ZIsUpgradeCheckDue(IZUpgradeSettings& settings, int32_t nRule, CZFramework* pPlaying) {
  // Any rule value other than the Windows one gets the Mac rule.
  return nRule == kZUpgradeRuleWindows ? IsDueWindows(settings, pPlaying) : IsDueMac(settings, pPlaying);
}

const char* ZGetUpgradeHost() {
  return QV_UPGRADE_HOST;
}

bool ZMakeUpgradeURL(const char* szHost, const char* szPath, CZString* pOut) {
  if (!pOut) return false;
  // Emptied before the checks, so a failed call cannot leave an earlier address behind.
  pOut->AssignText("");
  if (!szHost || !*szHost || !szPath) return false;
  pOut->AssignText("https://");
  pOut->AppendText(szHost);
  pOut->AppendText(szPath);
  return true;
}

bool ZGetVersionFileURL(CZString* pOut) {
  return ZMakeUpgradeURL(ZGetUpgradeHost(), kVersionFilePath, pOut);
}

bool ZGetPlayerDownloadPageURL(CZString* pOut) {
  return ZMakeUpgradeURL(ZGetUpgradeHost(), kDownloadPagePath, pOut);
}

// ---- The checker ----

constexpr int16_t CZUpgradeChecker::kPlayerVersion[4];

CZUpgradeChecker::CZUpgradeChecker()
    : m_pOwner(nullptr),
      m_nFlags(0),
      m_szBuffer{},
      m_nBytesHeld(0),
      m_nNewest{0, 0, 0, 0},
      m_bCompared(false) {}

CZUpgradeChecker::~CZUpgradeChecker() {}

void CZUpgradeChecker::Init(IZWebBrowser* pOwner, int32_t nFlags) {
  m_pOwner = pOwner;
  m_nFlags = nFlags;
}

int CZUpgradeChecker::StoreVersionBytes(int32_t nLength, const void* pBytes, int32_t* pnConsumed) {
  // The consumed count is also the offset at which copying starts, so it has to lie within the
  // chunk.
  if (nLength < 0 || (nLength > 0 && !pBytes) || !pnConsumed || *pnConsumed < 0 || *pnConsumed > nLength)
    return kZFail;
  // The copy is limited by the room left and by the bytes left in the chunk. With 10 bytes held
  // and a fresh chunk of 9, 6 are copied, the consumed count becomes 6 and the answer is 7; the
  // other 3 stay unconsumed.
  int32_t nCount = kBufferSize - m_nBytesHeld;
  if (nCount > nLength - *pnConsumed) nCount = nLength - *pnConsumed;
  if (nCount > 0) {
    std::memcpy(m_szBuffer + m_nBytesHeld, static_cast<const char*>(pBytes) + *pnConsumed,
                static_cast<size_t>(nCount));
    m_nBytesHeld += nCount;
    *pnConsumed += nCount;
  }
  return m_nBytesHeld == kBufferSize ? kZOk : 0;
}

int CZUpgradeChecker::OnDataArrived(int32_t nLength, const void* pBytes, int32_t* pnConsumed) {
  int32_t nConsumed = 0;
  const int nResult = ReceiveData(nLength, pBytes, &nConsumed);
  if (pnConsumed) *pnConsumed = nConsumed;
  // The platform's answer alone is not enough: the held count, which only StoreVersionBytes
  // advances, must confirm a full buffer before it is parsed.
  if (nResult != kZOk || m_nBytesHeld != kBufferSize || m_bCompared) return nResult;
  // Set before the question is shown, so a chunk that arrives while it is open cannot ask a second
  // time.
  m_bCompared = true;
  // The array has one byte beyond the 16 for this terminator, which strtol needs in order to stop.
  m_szBuffer[kBufferSize] = '\0';
  ParseVersion(m_szBuffer, m_nNewest);
  if (!IsNewerThanPlayer(m_nNewest)) return nResult;
  if (ZAlert(kZAlertQuestion, kUpgradeQuestion, kUpgradeTitle) == kZIDYes && m_pOwner)
    m_pOwner->OpenPlayerDownloadPage();
  return nResult;
}

void CZUpgradeChecker::ParseVersion(const char* szText, int16_t pnVersion[4]) {
  // As "%d %d %d %d" reads, but with a defined result for numbers out of range.
  for (int i = 0; i < 4; ++i) pnVersion[i] = 0;
  const char* p = szText;
  for (int i = 0; p && i < 4; ++i) {
    char* pEnd = nullptr;
    long n = std::strtol(p, &pEnd, 10);
    // No number here ends the parse and leaves the rest at 0: "5.1" gives 5 0 0 0, because ".1" is
    // not an integer.
    if (pEnd == p) break;
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    // After the clamp only the low 16 bits are kept, read as signed: 65541 becomes 5 and 40000
    // becomes -25536.
    pnVersion[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFFu));
    p = pEnd;
  }
}

bool CZUpgradeChecker::IsNewerThanPlayer(const int16_t pnVersion[4]) {
  // The first differing number decides, from the left: against 5 0 94 0, the version 5 1 0 0 is
  // newer although its third number is smaller, and 4 9 99 9 is older. Equal versions are not
  // newer.
  for (int i = 0; i < 4; ++i)
    if (pnVersion[i] != kPlayerVersion[i]) return pnVersion[i] > kPlayerVersion[i];
  return false;
}
