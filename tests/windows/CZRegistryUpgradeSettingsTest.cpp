// The upgrade-check settings in the registry of the current user (the test prefix's
// own), through the Windows due rule. Each test works on a player key of its own
// below the maker key and deletes it afterwards; one takes the player's real key.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "CZRegistryUpgradeSettings.h"
#include "CZScriptedPlatformServices.h"
#include "CZUpgradeChecker.h"
#include "ZResult.h"

namespace {

const char kQuestion[] =
    "Would you like the Quarvel 3D Viewer to periodically check for newer versions\nof the Player on the "
    "Tessaline website?";

// Settings whose clock is set by hand.
class CZClockedRegistrySettings : public CZRegistryUpgradeSettings {
 public:
  explicit CZClockedRegistrySettings(const char* szKey) : CZRegistryUpgradeSettings(szKey) {}
  int64_t GetTimeNow() override { return m_nNow; }
  int WriteEnabled(bool bEnabled) override {
    m_Writes += "AutoUpgrade;";
    return CZRegistryUpgradeSettings::WriteEnabled(bEnabled);
  }
  int WriteLastCheck(int64_t nSeconds) override {
    m_Writes += "Time;";
    return CZRegistryUpgradeSettings::WriteLastCheck(nSeconds);
  }
  int64_t m_nNow = 2000000000;
  std::string m_Writes;
};

class RegistryUpgradeSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_Key = std::string("QOVAPlayerTest_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    DeleteKey();
  }
  void TearDown() override {
    DeleteKey();
    // The maker key goes with its last player key (another test's may still be there).
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tessaline");
  }
  void DeleteKey() {
    const std::string path = std::string("Software\\Tessaline\\") + m_Key;
    RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
  }
  void WriteValue(const char* szName, DWORD nType, const void* pBytes, DWORD nSize) {
    const std::string path = std::string("Software\\Tessaline\\") + m_Key;
    HKEY hKey = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, szName, 0, nType, static_cast<const BYTE*>(pBytes), nSize), ERROR_SUCCESS);
    RegCloseKey(hKey);
  }
  void WriteTime(int64_t nSeconds) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(nSeconds) >> (8 * i));
    WriteValue("Time", REG_BINARY, bytes, 8);
  }
  void WriteEnabled(uint8_t n) { WriteValue("AutoUpgrade", REG_BINARY, &n, 1); }
  std::string m_Key;
};

TEST_F(RegistryUpgradeSettingsTest, TheFirstRunAsksAndStoresTheTimeThenTheAnswer) {
  CZScriptedPlatformServices alerts;
  alerts.QueueAnswer(kZIDYes);
  CZClockedRegistrySettings settings(m_Key.c_str());
  bool bEnabled = true;
  EXPECT_EQ(settings.ReadEnabled(&bEnabled), 0);
  // The question stores now as the last check: the first check comes ten days later.
  EXPECT_FALSE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr));
  ASSERT_EQ(alerts.GetAlerts().size(), 1u);
  EXPECT_EQ(alerts.GetAlerts()[0].m_Text, kQuestion);
  EXPECT_EQ(alerts.GetAlerts()[0].m_Title, "Quarvel 3D Viewer Auto-upgrade");
  EXPECT_EQ(settings.m_Writes, "Time;AutoUpgrade;");
  EXPECT_EQ(settings.ReadEnabled(&bEnabled), kZOk);
  EXPECT_TRUE(bEnabled);
  int64_t nLast = 0;
  EXPECT_EQ(settings.ReadLastCheck(&nLast), kZOk);
  EXPECT_EQ(nLast, settings.m_nNow);
  // Asked once only.
  EXPECT_FALSE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr));
  EXPECT_EQ(alerts.GetAlerts().size(), 1u);
}

TEST_F(RegistryUpgradeSettingsTest, TheRealKeyHoldsTheValuesAsTheRegistryShowsThem) {
  // The player's own key in the test prefix, deleted before and after.
  const char kPath[] = "Software\\Tessaline\\QOVAPlayer";
  RegDeleteKeyA(HKEY_CURRENT_USER, kPath);
  CZRegistryUpgradeSettings settings;
  EXPECT_EQ(settings.GetKeyPath(), kPath);
  ASSERT_EQ(settings.WriteLastCheck(0x0102030405060708LL), kZOk);
  ASSERT_EQ(settings.WriteEnabled(true), kZOk);
  HKEY hKey = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kPath, 0, KEY_READ, &hKey), ERROR_SUCCESS);
  uint8_t bytes[16] = {};
  DWORD nType = 0, nSize = sizeof bytes;
  ASSERT_EQ(RegQueryValueExA(hKey, "Time", nullptr, &nType, bytes, &nSize), ERROR_SUCCESS);
  EXPECT_EQ(nType, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(nSize, 8u);
  EXPECT_EQ(bytes[0], 0x08);
  EXPECT_EQ(bytes[7], 0x01);
  nSize = sizeof bytes;
  ASSERT_EQ(RegQueryValueExA(hKey, "AutoUpgrade", nullptr, &nType, bytes, &nSize), ERROR_SUCCESS);
  EXPECT_EQ(nType, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(nSize, 1u);
  EXPECT_EQ(bytes[0], 1);
  RegCloseKey(hKey);
  // Now is seconds since 1970: after 2024 began.
  EXPECT_GT(settings.GetTimeNow(), 1704067200LL);
  RegDeleteKeyA(HKEY_CURRENT_USER, kPath);
}

TEST_F(RegistryUpgradeSettingsTest, AnAnswerOfNoIsNeverDueNorAskedAgain) {
  CZScriptedPlatformServices alerts;
  WriteEnabled(0);
  WriteTime(0);
  CZClockedRegistrySettings settings(m_Key.c_str());
  EXPECT_FALSE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr));
  EXPECT_TRUE(alerts.GetAlerts().empty());
}

TEST_F(RegistryUpgradeSettingsTest, DueTenDaysAfterTheLastCheckAndNeverInTheFuture) {
  CZScriptedPlatformServices alerts;
  CZClockedRegistrySettings settings(m_Key.c_str());
  WriteEnabled(1);
  const int64_t nNow = settings.m_nNow;
  struct SCase {
    int64_t m_nLast;
    bool m_bDue;
  };
  const SCase cases[] = {{nNow - 863999, false}, {nNow - 864000, true}, {nNow + 5, false}};
  for (const SCase& c : cases) {
    WriteTime(c.m_nLast);
    EXPECT_EQ(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr), c.m_bDue) << nNow - c.m_nLast;
    int64_t nStored = 0;
    ASSERT_EQ(settings.ReadLastCheck(&nStored), kZOk);
    // A due check stores now as the last one.
    EXPECT_EQ(nStored, c.m_bDue ? nNow : c.m_nLast);
  }
  EXPECT_TRUE(alerts.GetAlerts().empty());
}

TEST_F(RegistryUpgradeSettingsTest, ValuesOfTheWrongTypeOrSizeDisableTheCheck) {
  CZScriptedPlatformServices alerts;
  CZClockedRegistrySettings settings(m_Key.c_str());
  // A 4-byte time.
  WriteEnabled(1);
  const uint32_t nShort = 5;
  WriteValue("Time", REG_BINARY, &nShort, 4);
  int64_t nLast = 0;
  EXPECT_EQ(settings.ReadLastCheck(&nLast), kZFail);
  EXPECT_FALSE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr));
  // An 8-byte time that is not binary.
  const uint64_t nWide = 0;
  WriteValue("Time", REG_QWORD, &nWide, 8);
  EXPECT_FALSE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr));
  // Consent stored as a number, or in two bytes: not agreed, and not asked again.
  WriteTime(0);
  const DWORD nDword = 1;
  WriteValue("AutoUpgrade", REG_DWORD, &nDword, 4);
  bool bEnabled = true;
  EXPECT_EQ(settings.ReadEnabled(&bEnabled), kZOk);
  EXPECT_FALSE(bEnabled);
  const uint16_t nTwo = 1;
  WriteValue("AutoUpgrade", REG_BINARY, &nTwo, 2);
  EXPECT_FALSE(ZIsUpgradeCheckDue(settings, kZUpgradeRuleWindows, nullptr));
  EXPECT_TRUE(alerts.GetAlerts().empty());
}

}  // namespace
