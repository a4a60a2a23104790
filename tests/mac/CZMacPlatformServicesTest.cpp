// Alerts through the system's standard alerts and the microsecond clock.
#include "CZMacPlatformServices.h"

#include <gtest/gtest.h>

#include "ZMacStandin.h"
#include "ZPlatformServices.h"

namespace {

// The free functions ZMessageBox, ZAlert and ZMilliseconds go through the installed services, so
// the fixture installs its own object and keeps the old pointer. TearDown must put that pointer
// back before m_Services is destroyed, or the process would be left with a dangling one.
class CZMacPlatformServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    ZMacStandinReset();
    m_pOld = ZSetPlatformServices(&m_Services);
  }
  void TearDown() override {
    ZSetPlatformServices(m_pOld);
    EXPECT_EQ(0, ZMacStandinLiveObjects()) << "every string of an alert was released";
    ZMacStandinReset();
  }
  CZMacPlatformServices m_Services;
  IZPlatformServices* m_pOld = nullptr;
};

}  // namespace

TEST_F(CZMacPlatformServicesTest, TheTextPartsIntoMessageAndDetailAndTheCursorGoesBackToTheArrow) {
  EXPECT_EQ(1, ZMessageBox("m&&d", "title", 0));
  ASSERT_EQ(1u, ZMacStandinAlerts().size());
  const SZMacStandinAlert& a = ZMacStandinAlerts()[0];
  EXPECT_EQ("m", a.message);
  EXPECT_EQ("d", a.detail);
  EXPECT_EQ("OK", a.defaultText);
  // The Cancel text is handed over even for style 0, where the result is 1 whichever button is
  // hit, as the row {0x00, 2} further down shows.
  EXPECT_EQ("Cancel", a.cancelText);
  EXPECT_EQ(0, ZMacStandinShownCursor());
  ASSERT_FALSE(ZMacStandinCalls("InitCursor").empty());

  EXPECT_EQ(1, ZMessageBox("one&&two&&three", nullptr, 0));
  EXPECT_EQ("one", ZMacStandinAlerts()[1].message);
  EXPECT_EQ("two&&three", ZMacStandinAlerts()[1].detail) << "only the first && parts";
  EXPECT_EQ(1, ZMessageBox("plain", nullptr, 0));
  EXPECT_EQ("", ZMacStandinAlerts()[2].detail);
  // Empty and null text answer 0, which no shown alert does, so a caller can tell that nothing was
  // asked.
  EXPECT_EQ(0, m_Services.ShowAlert("", "t", 0));
  EXPECT_EQ(0, m_Services.ShowAlert(nullptr, "t", 0));
  EXPECT_EQ(3u, ZMacStandinAlerts().size()) << "an empty text shows nothing";
}

TEST_F(CZMacPlatformServicesTest, TheStyleChoosesTheKindAndTheAnswerTheResult) {
  // The upper four bits choose the kind: 1 stop, 2 and 3 caution, 4 note, others plain. The lower
  // four choose the result: 1 passes on the hit as 1 or 2, 4 turns it into 6 or 7, and others give
  // 1. So 0x31 with hit 2 is a caution alert that answers 2.
  const struct {
    uint32_t nStyle;
    DialogItemIndex nHit;
    AlertType nKind;
    int nResult;
  } kCases[] = {
      {0x10, 1, kAlertStopAlert, 1},    {0x1F, 2, kAlertStopAlert, 1},  {0x20, 1, kAlertCautionAlert, 1},
      {0x31, 2, kAlertCautionAlert, 2}, {0x41, 1, kAlertNoteAlert, 1},  {0x24, 1, kAlertCautionAlert, 6},
      {0x24, 2, kAlertCautionAlert, 7}, {0x00, 2, kAlertPlainAlert, 1}, {0x50, 1, kAlertPlainAlert, 1},
      {0x01, 2, kAlertPlainAlert, 2},   {0x04, 1, kAlertPlainAlert, 6},
  };
  for (const auto& c : kCases) {
    // One answer is queued for each alert, so a row's hit cannot slip into the next row.
    ZMacStandinAnswerAlerts({c.nHit});
    EXPECT_EQ(c.nResult, m_Services.ShowAlert("text", nullptr, c.nStyle)) << c.nStyle;
    EXPECT_EQ(c.nKind, ZMacStandinAlerts().back().nType) << c.nStyle;
  }
}

TEST_F(CZMacPlatformServicesTest, AlertKindsMapToStylesAndTheQuestionAnswersYesOrNo) {
  // The answers are used up in order: hits 1 and 2 become 6 and 7 for the two questions, and the
  // last two go to the alerts that answer 1.
  ZMacStandinAnswerAlerts({1, 2, 1, 1});
  EXPECT_EQ(6, ZAlert(kZAlertQuestion, "Go?"));
  EXPECT_EQ(7, ZAlert(kZAlertQuestion, "Go?"));
  EXPECT_EQ(1, ZAlert(kZAlertError, "Bad"));
  EXPECT_EQ(1, ZAlert(kZAlertInformation, "Note"));
  const auto& alerts = ZMacStandinAlerts();
  ASSERT_EQ(4u, alerts.size());
  EXPECT_EQ(kAlertCautionAlert, alerts[0].nType);
  EXPECT_EQ(kAlertStopAlert, alerts[2].nType);
  EXPECT_EQ(kAlertNoteAlert, alerts[3].nType);
}

TEST_F(CZMacPlatformServicesTest, TimeComesFromTheMicrosecondClock) {
  ZMacStandinSetClock(5000000000ull + 1234567);  // beyond 32 bits of microseconds
  // The division must come before the cut to 32 bits: 5001234567 / 1000 gives 5001234. Cutting
  // first would leave 706267271 microseconds and so 706267.
  EXPECT_EQ(uint32_t((5000000000ull + 1234567) / 1000), ZMilliseconds());
  EXPECT_DOUBLE_EQ(5001.234567, m_Services.GetTimeNowSeconds());
  int32_t nSeconds = 0, nMilliseconds = 0;
  m_Services.GetTimeNow(&nSeconds, &nMilliseconds);
  EXPECT_EQ(5001, nSeconds);
  // The milliseconds are the part below the second, cut and not rounded: 5001.234567 gives 5001
  // and 234.
  EXPECT_EQ(234, nMilliseconds);
  // A float near 5000 has steps of about 0.0005, hence the wide tolerance.
  EXPECT_NEAR(5001.2346f, ZTimeNowSeconds(), 0.01f);
}
