// The upgrade check's settings in the preferences domain, and the due rule over them.
#include "CZMacUpgradeSettings.h"

#include <gtest/gtest.h>

#include "CZMacPlatformServices.h"
#include "ZMacStandin.h"
#include "ZPlatformServices.h"

namespace {
// The live-object count is checked after each test, so an object that a read or write creates and
// does not release fails the test that made it.
class CZMacUpgradeSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    ZMacStandinReset();
    m_pOld = ZSetPlatformServices(&m_Services);
  }
  void TearDown() override {
    ZSetPlatformServices(m_pOld);
    EXPECT_EQ(0, ZMacStandinLiveObjects());
    ZMacStandinReset();
  }
  CZMacPlatformServices m_Services;
  IZPlatformServices* m_pOld = nullptr;
  CZMacUpgradeSettings m_Settings;
};
}  // namespace

TEST_F(CZMacUpgradeSettingsTest, ValuesAreNumbersInTheDomainAndMissingOnesReadZero) {
  bool bEnabled = true;
  int64_t nLast = 5;
  // The reset domain holds neither key, so both reads answer 0. After the writes the same reads
  // answer 7.
  EXPECT_EQ(0, m_Settings.ReadEnabled(&bEnabled));
  EXPECT_EQ(0, m_Settings.ReadLastCheck(&nLast));
  EXPECT_EQ(7, m_Settings.WriteEnabled(true));
  EXPECT_EQ(7, m_Settings.WriteLastCheck(3755000000ll));  // above 2^31: the clock's unsigned count
  EXPECT_EQ(7, m_Settings.ReadEnabled(&bEnabled));
  EXPECT_TRUE(bEnabled);
  EXPECT_EQ(7, m_Settings.ReadLastCheck(&nLast));
  // A signed 32-bit round trip would give -539967296 here.
  EXPECT_EQ(3755000000ll, nLast);
  int64_t nStored = 0;
  // Reads the domain without the settings class, which pins the key names and the storing of true
  // as the number 1.
  ASSERT_TRUE(ZMacStandinPreferenceNumber(CZMacUpgradeSettings::kDomain, "AutoUpdate", &nStored));
  EXPECT_EQ(1, nStored);
  EXPECT_TRUE(ZMacStandinPreferenceNumber(CZMacUpgradeSettings::kDomain, "LastUpdated", &nStored));
  // Each of the two writes synchronizes once; the reads add no call.
  EXPECT_EQ(2u, ZMacStandinCalls("CFPreferencesAppSynchronize").size());
}

TEST_F(CZMacUpgradeSettingsTest, TheClockIsTheMacDateInSeconds) {
  ZMacStandinSetDateBase(3700000000ul);
  ZMacStandinSetClock(25000000);
  // The base is in seconds and the clock in microseconds: 3700000000 + 25000000 / 1000000. The sum
  // is above 2^31, so it needs the wider type.
  EXPECT_EQ(3700000025ll, m_Settings.GetTimeNow());
}
