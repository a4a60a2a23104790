// The upgrade check: the version file's first 16 bytes against the player's
// own version, the question and the download page, and when a check is due
// under each platform's rule over settings kept in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CZFramework.h"
#include "CZRecordingWebBrowser.h"
#include "CZScriptedPlatformServices.h"
#include "CZScriptedWebBrowser.h"
#include "CZString.h"
#include "CZUpdateScheduler.h"
#include "CZUpgradeChecker.h"
#include "ZResult.h"

namespace {

// Compared character for character with the recorded alert, so the two spaces after "available."
// are part of the expectation.
const char kUpgradeQuestion[] =
    "A more recent version of the Quarvel 3D Viewer is available.  Do you wish to upgrade now?";

// Counts the requests for the download page instead of opening one, which lets a test tell "asked
// and refused" from "asked and accepted".
class CZPageOwner : public CZRecordingWebBrowser {
 public:
  void OpenPlayerDownloadPage() override { ++m_nPagesOpened; }
  int m_nPagesOpened = 0;
};

// The platform's fill, as both plug-ins do it.
class CZTestUpgradeChecker : public CZUpgradeChecker {
 public:
  int ReceiveData(int32_t nLength, const void* pBytes, int32_t* pnConsumed) override {
    return StoreVersionBytes(nLength, pBytes, pnConsumed);
  }
};

// Pads with spaces up to nSize, so the last number is followed by a blank and not by stray bytes.
// A text longer than nSize would be cut by resize; the ones used here are all shorter.
std::string Padded(const char* szText, size_t nSize) {
  std::string text(szText);
  text.resize(nSize, ' ');
  return text;
}

// Result 7 means the sixteen bytes are in, whatever the comparison or the answer gave; a refusal
// and an older version return it too. Result 0 means more bytes are needed.
TEST(CZUpgradeCheckerTest, SixteenBytesAreComparedWithThePlayerAndANewerVersionAsks) {
  // The cases place the player at 5 0 94 0: that text asks nothing and 5 0 94 1 asks. Earlier
  // numbers outweigh later ones, so 4 9 99 99 counts as older. Missing numbers read as 0, and
  // reading stops at the first thing that is not a number: "5 0 94 x 9" gives 5 0 94 0 and the 9
  // is lost.
  struct {
    const char* szFile;
    size_t nSize;
    int nAnswer;
    int nResult;
    int nConsumed;
    bool bAsked;
    bool bOpened;
    // Holds the numbers after narrowing to 16 bits. 65542 is 65536 + 6, so 6 is left and counts as
    // newer than 5. 99999999999999 is first held at 2147483647, whose low 16 bits are all ones; as
    // a signed value that is -1, which counts as older.
    int16_t nVersion[4];
  } const cases[] = {
      {"5 0 94 0", 16, kZIDYes, 7, 16, false, false, {5, 0, 94, 0}},
      {"5 0 94 1", 16, kZIDYes, 7, 16, true, true, {5, 0, 94, 1}},
      {"5 0 94 1", 16, kZIDNo, 7, 16, true, false, {5, 0, 94, 1}},
      {"6", 16, kZIDYes, 7, 16, true, true, {6, 0, 0, 0}},
      {"5 1", 16, kZIDNotShown, 7, 16, true, false, {5, 1, 0, 0}},
      {"5 0 95", 16, kZIDYes, 7, 16, true, true, {5, 0, 95, 0}},
      {"4 9 99 99", 16, kZIDYes, 7, 16, false, false, {4, 9, 99, 99}},
      {"5 0 94 x 9", 16, kZIDYes, 7, 16, false, false, {5, 0, 94, 0}},
      {"-6 0 0 0", 16, kZIDYes, 7, 16, false, false, {-6, 0, 0, 0}},
      // Numbers beyond 16 bits keep their low 16 bits; beyond 32 bits, the largest 32-bit one.
      {"65542 0 0 0", 16, kZIDYes, 7, 16, true, true, {6, 0, 0, 0}},
      {"99999999999999", 16, kZIDYes, 7, 16, false, false, {-1, 0, 0, 0}},
      {"junk", 16, kZIDYes, 7, 16, false, false, {0, 0, 0, 0}},
      // Short files never complete; long ones are read only to 16 bytes.
      {"9 9 9 9", 15, kZIDYes, 0, 15, false, false, {0, 0, 0, 0}},
      {"5 0 94 2", 20, kZIDYes, 7, 16, true, true, {5, 0, 94, 2}},
  };
  for (const auto& c : cases) {
    // Nothing hands this object to the checker, yet the question ends up in its alert list, so it
    // has to be alive while the check runs. A new one for each case starts the alert count at
    // zero.
    CZScriptedPlatformServices services;
    // Queued even where no question is expected; an unused answer goes away with this case's
    // services.
    services.QueueAnswer(c.nAnswer);
    CZPageOwner owner;
    CZTestUpgradeChecker checker;
    checker.Init(&owner, 0);
    const std::string file = Padded(c.szFile, c.nSize);
    // Starts at a value no case expects, so a count that was not written shows up.
    int32_t nConsumed = -1;
    EXPECT_EQ(checker.OnDataArrived(static_cast<int32_t>(file.size()), file.data(), &nConsumed), c.nResult)
        << c.szFile;
    EXPECT_EQ(nConsumed, c.nConsumed) << c.szFile;
    // Must be an ASSERT, because the next block indexes the first alert. A question answered with
    // kZIDNotShown still counts as one alert.
    ASSERT_EQ(services.GetAlerts().size(), c.bAsked ? 1u : 0u) << c.szFile;
    if (c.bAsked) {
      EXPECT_EQ(services.GetAlerts()[0].m_Text, kUpgradeQuestion);
      EXPECT_EQ(services.GetAlerts()[0].m_Title, "Quarvel 3D Viewer");
      // Compares only the button bits of the style; the icon bits are masked out.
      EXPECT_EQ(services.GetAlerts()[0].m_nStyle & kZMBButtonMask, kZMBYesNo);
    }
    EXPECT_EQ(owner.m_nPagesOpened, c.bOpened ? 1 : 0) << c.szFile;
    // In the 15-byte case all four stay 0 although "9 9 9 9" has already arrived: the numbers are
    // not taken from the buffer before it is full.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(checker.GetNewestVersion(i), c.nVersion[i]) << c.szFile << " " << i;
  }
}

TEST(CZUpgradeCheckerTest, ChunksFillTheBufferAndTheFileIsAskedAboutOnce) {
  CZScriptedPlatformServices services;
  CZPageOwner owner;
  CZTestUpgradeChecker checker;
  checker.Init(&owner, 0);
  EXPECT_EQ(checker.GetOwner(), &owner);
  EXPECT_EQ(checker.GetFlags(), 0);
  // Eight characters of text and sixteen spaces, delivered below as chunks of 10, 10 and 4 bytes.
  const std::string file = Padded("5 0 94 7", 24);
  int32_t nConsumed = -1;
  // These ten bytes already contain the whole text "5 0 94 7", but the question depends on the
  // byte count, so nothing may be asked yet.
  EXPECT_EQ(checker.OnDataArrived(10, file.data(), &nConsumed), 0);
  EXPECT_EQ(nConsumed, 10);
  EXPECT_EQ(checker.GetBytesHeld(), 10);
  EXPECT_TRUE(services.GetAlerts().empty());
  services.QueueAnswer(kZIDYes);
  // With 10 bytes held only 16 - 10 = 6 of this chunk fit; the other four are left unconsumed and
  // the question comes within this call.
  EXPECT_EQ(checker.OnDataArrived(10, file.data() + 10, &nConsumed), 7);
  EXPECT_EQ(nConsumed, 6);
  EXPECT_EQ(checker.GetBytesHeld(), 16);
  // Building a string from the bare pointer reads up to a zero byte, so equality with sixteen
  // characters also requires a terminator right after them.
  EXPECT_EQ(std::string(checker.GetBuffer()), file.substr(0, 16));
  EXPECT_EQ(services.GetAlerts().size(), 1u);
  EXPECT_EQ(owner.m_nPagesOpened, 1);
  // The rest of the file changes nothing.
  EXPECT_EQ(checker.OnDataArrived(4, file.data() + 20, &nConsumed), 7);
  // The result stays 7 but nothing is taken, and no second question follows.
  EXPECT_EQ(nConsumed, 0);
  EXPECT_EQ(services.GetAlerts().size(), 1u);
  // Bad chunks are errors; a checker without a player asks but opens nothing.
  CZTestUpgradeChecker lone;
  EXPECT_EQ(lone.OnDataArrived(-1, file.data(), &nConsumed), -1);
  EXPECT_EQ(lone.OnDataArrived(4, nullptr, &nConsumed), -1);
  // A null pointer is an error only together with a positive length; an empty chunk is accepted
  // and still reports that more is needed.
  EXPECT_EQ(lone.OnDataArrived(0, nullptr, &nConsumed), 0);
  services.QueueAnswer(kZIDYes);
  // Init was not called on this checker, so it has no owner to open the page on Yes. The consumed
  // count may also be null.
  EXPECT_EQ(lone.OnDataArrived(16, file.data(), nullptr), 7);
  // Both checkers ask through the same services object, so the count goes from 1 to 2.
  EXPECT_EQ(services.GetAlerts().size(), 2u);
}

TEST(CZUpgradeCheckerTest, TheSiteIsHttpsOnTheBuildsHost) {
  CZString url;
  EXPECT_TRUE(ZMakeUpgradeURL("www.maker.example", "/Downloads/QOVAPlayerVersion", &url));
  EXPECT_STREQ(url.GetText(), "https://www.maker.example/Downloads/QOVAPlayerVersion");
  // url still holds the address built above; a failing call has to empty it, not leave the old
  // text behind.
  EXPECT_FALSE(ZMakeUpgradeURL("", "/en/playerdownload.htm", &url));
  EXPECT_TRUE(url.IsEmpty());
  EXPECT_FALSE(ZMakeUpgradeURL(nullptr, "/x", &url));
  // The expectation follows the build's host, so the test holds for builds with and without one.
  EXPECT_EQ(ZGetVersionFileURL(&url), *ZGetUpgradeHost() != '\0');
  // Overwrites url, so the comparison below sees the download page and not the version file's
  // address.
  EXPECT_EQ(ZGetPlayerDownloadPageURL(&url), *ZGetUpgradeHost() != '\0');
  if (*ZGetUpgradeHost()) {
    EXPECT_EQ(std::string(url.GetText()),
              std::string("https://") + ZGetUpgradeHost() + "/en/playerdownload.htm");
  } else {
    // A build without a site checks nothing and asks nothing.
    CZScriptedPlatformServices services;
    CZScriptedWebBrowser browser;
    CZMemoryUpgradeSettings settings;
    // Puts the clock ten intervals on, so that "not due" cannot be put down to too little time
    // having passed.
    settings.SetTimeNow(kZUpgradeCheckInterval * 10);
    EXPECT_FALSE(browser.IsUpgradeCheckDue(settings, kZUpgradeRuleMac));
    EXPECT_FALSE(browser.IsUpgradeCheckDue(settings, kZUpgradeRuleWindows));
    EXPECT_TRUE(services.GetAlerts().empty());
    EXPECT_TRUE(settings.GetWriteLog().IsEmpty());
  }
}

// ---- When a check is due ----

constexpr int64_t kNow = 3000000000LL;  // seconds, past any 32-bit signed clock

// One call of the due check: the clock it sees, the answer waiting for it and the result expected.
struct SZDueStep {
  int64_t nNow;
  int nAnswer;  // -1: no question expected
  bool bDue;
};

// Runs the steps on one store; each question's answer is checked to be asked exactly then.
void RunSteps(const char* szName, int32_t nRule, CZMemoryUpgradeSettings& settings,
              const std::vector<SZDueStep>& steps) {
  // Lives for one run, so alerts are counted from zero, while the settings come from the caller
  // and carry answers and times from step to step.
  CZScriptedPlatformServices services;
  size_t nAsked = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    settings.SetTimeNow(steps[i].nNow);
    if (steps[i].nAnswer >= 0) services.QueueAnswer(steps[i].nAnswer);
    EXPECT_EQ(ZIsUpgradeCheckDue(settings, nRule, nullptr), steps[i].bDue) << szName << " step " << i;
    if (steps[i].nAnswer >= 0) ++nAsked;
    // Compared after each step, so a missing question and an unexpected one both stop the run at
    // the step that caused it.
    ASSERT_EQ(services.GetAlerts().size(), nAsked) << szName << " step " << i;
  }
}

TEST(CZUpgradeCheckerTest, TheMacRuleAsksOnceChecksAtOnceAfterConsentAndThenEveryTenDays) {
  {
    CZMemoryUpgradeSettings settings;
    // 864000 seconds are 10 x 86400, ten days. One second less is not due, exactly ten days is.
    // That check stores its own time, so one second later the wait has begun again.
    RunSteps("consent", kZUpgradeRuleMac, settings,
             {{kNow, kZIDYes, true},
              {kNow + 863999, -1, false},
              {kNow + 864000, -1, true},
              {kNow + 864001, -1, false}});
    // The log shows order as well as values: the answer first, then the time of the check it
    // allowed. Steps that were not due wrote nothing.
    EXPECT_EQ(std::string(settings.GetWriteLog().GetText()),
              "Enabled 1; LastCheck 3000000000; LastCheck 3000864000");
  }
  {
    // A refusal is kept: never due, never asked again.
    CZMemoryUpgradeSettings settings;
    RunSteps("refusal", kZUpgradeRuleMac, settings, {{kNow, kZIDNo, false}, {kNow * 2, -1, false}});
    // A stored "no" differs from no answer at all: the setting exists but is off, which is why the
    // second step asks nothing.
    EXPECT_TRUE(settings.HasEnabled());
    EXPECT_FALSE(settings.IsEnabled());
  }
  {
    // A question that could not be shown is no answer: nothing is stored and it asks again.
    CZMemoryUpgradeSettings settings;
    // The clock stands still, so only the answers decide. kZIDOk is neither Yes nor No and is
    // treated like a question that was not shown.
    RunSteps("not shown", kZUpgradeRuleMac, settings,
             {{kNow, kZIDNotShown, false}, {kNow, kZIDOk, false}, {kNow, kZIDYes, true}});
    EXPECT_EQ(std::string(settings.GetWriteLog().GetText()), "Enabled 1; LastCheck 3000000000");
  }
  {
    // A last check in the future is never due.
    CZMemoryUpgradeSettings settings;
    settings.WriteEnabled(true);
    // The wait counts from the stored time: kNow + 864004 is 863999 seconds after it and too
    // early, kNow + 864005 is exactly 864000.
    settings.WriteLastCheck(kNow + 5);
    RunSteps("future", kZUpgradeRuleMac, settings,
             {{kNow, -1, false}, {kNow + 864004, -1, false}, {kNow + 864005, -1, true}});
  }
  {
    CZMemoryUpgradeSettings settings;
    // With a store that fails, the rule neither asks nor reports a check as due.
    settings.SetFailing(true);
    RunSteps("failing", kZUpgradeRuleMac, settings, {{kNow, -1, false}});
  }
}

TEST(CZUpgradeCheckerTest, TheWindowsRuleStoresTheTimeWithTheAnswerSoTheFirstCheckComesTenDaysLater) {
  {
    CZMemoryUpgradeSettings settings;
    // Consent at kNow counts as the last check, so that step is not due. The repeated kNow +
    // 864000 is not due either, because the step before it stored that same time.
    RunSteps("consent", kZUpgradeRuleWindows, settings,
             {{kNow, kZIDYes, false},
              {kNow + 863999, -1, false},
              {kNow + 864000, -1, true},
              {kNow + 864000, -1, false}});
    // Here the time is written before the answer, the reverse of the Mac rule. Under this rule
    // consent without a time is never due, as the "no time" run shows.
    EXPECT_EQ(std::string(settings.GetWriteLog().GetText()),
              "LastCheck 3000000000; Enabled 1; LastCheck 3000864000");
  }
  {
    CZMemoryUpgradeSettings settings;
    RunSteps("refusal", kZUpgradeRuleWindows, settings, {{kNow, kZIDNo, false}, {kNow * 2, -1, false}});
    EXPECT_FALSE(settings.IsEnabled());
  }
  {
    CZMemoryUpgradeSettings settings;
    settings.WriteEnabled(true);
    // kNow + 864000 lies only 863999 seconds after this stored time, so the second step is still
    // too early.
    settings.WriteLastCheck(kNow + 1);
    RunSteps("future", kZUpgradeRuleWindows, settings, {{kNow, -1, false}, {kNow + 864000, -1, false}});
  }
  {
    // Consent without a stored time disables the check.
    CZMemoryUpgradeSettings settings;
    settings.WriteEnabled(true);
    RunSteps("no time", kZUpgradeRuleWindows, settings, {{kNow, -1, false}});
  }
  {
    CZMemoryUpgradeSettings settings;
    settings.SetFailing(true);
    RunSteps("failing", kZUpgradeRuleWindows, settings, {{kNow, -1, false}});
  }
  CZScriptedPlatformServices services;
  CZMemoryUpgradeSettings settings;
  services.QueueAnswer(kZIDYes);
  // The result is ignored; this call is made only to record the consent question for the checks on
  // its text, title and icon.
  ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr);
  ASSERT_EQ(services.GetAlerts().size(), 1u);
  EXPECT_EQ(
      services.GetAlerts()[0].m_Text,
      "Would you like the Quarvel 3D Viewer to periodically check for newer versions\nof the Player on the "
      "Tessaline website?");
  EXPECT_EQ(services.GetAlerts()[0].m_Title, "Quarvel 3D Viewer Auto-upgrade");
  EXPECT_EQ(services.GetAlerts()[0].m_nStyle & kZMBIconMask, kZMBIconQuestion);
}

// Records whether the framework's timer was suspended while the question showed.
class CZSuspendProbe : public CZScriptedPlatformServices {
 public:
  int ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) override {
    // Read before passing the call on, while the question counts as showing. m_pFramework is used
    // without a null check, so it must be set before anything asks.
    m_nSuspendDuringQuestion = m_pFramework->GetScheduler()->GetSuspendCount();
    return CZScriptedPlatformServices::ShowAlert(szText, szTitle, nStyle);
  }
  CZFramework* m_pFramework = nullptr;
  // Stays -1 until a question comes.
  int32_t m_nSuspendDuringQuestion = -1;
};

TEST(CZUpgradeCheckerTest, APlayingFrameworkIsSuspendedAroundTheConsentQuestion) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  ASSERT_NE(framework.GetScheduler(), nullptr);
  // The starting count is taken as found, so the test depends only on the change.
  const int32_t nBefore = framework.GetScheduler()->GetSuspendCount();
  CZSuspendProbe probe;
  // The probe is declared after the framework and destroyed before it, so this plain pointer stays
  // valid.
  probe.m_pFramework = &framework;
  probe.QueueAnswer(kZIDYes);
  CZMemoryUpgradeSettings settings;
  settings.SetTimeNow(kNow);
  EXPECT_TRUE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleMac, &framework));
  // Exactly one suspension during the question, and the old count afterwards: each suspend must be
  // paired with a resume, or the timer would stay stopped once the user had answered.
  EXPECT_EQ(probe.m_nSuspendDuringQuestion, nBefore + 1);
  EXPECT_EQ(framework.GetScheduler()->GetSuspendCount(), nBefore);
  framework.Teardown();
}

}  // namespace
