#include "CZFileSpec.h"

#include <gtest/gtest.h>

#include "CZScriptedPlatformServices.h"
#include "ZPlatformServices.h"
#include "ZResult.h"

TEST(CZFileSpecTest, PathParts) {
  struct {
    const char* szPath;
    const char* szName;
    const char* szExtension;
    const char* szParent;
  } cases[] = {
      {"/a/b/scene.qvx", "scene.qvx", "qvx", "/a/b"},
      {"/a/b.dir/file", "file", "", "/a/b.dir"},
      {"file.tar.gz", "file.tar.gz", "gz", ""},
      {"/top", "top", "", "/"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    CZFileSpec fileSpec;
    fileSpec.SetPath(c.szPath);
    EXPECT_EQ(fileSpec.IsValid(), *c.szPath != 0);
    EXPECT_STREQ(fileSpec.GetFileName(), c.szName);
    EXPECT_STREQ(fileSpec.GetExtension(), c.szExtension);
    CZFileSpec parent;
    parent.Assign(fileSpec, true);
    EXPECT_STREQ(parent.GetPath(), c.szParent) << c.szPath;
    CZFileSpec copy;
    copy.Assign(fileSpec);
    EXPECT_STREQ(copy.GetPath(), c.szPath);
  }
}

TEST(CZFileSpecTest, DeleteGoesThroughThePlatform) {
  CZScriptedPlatformServices services;
  CZFileSpec fileSpec;
  EXPECT_FALSE(fileSpec.Delete());
  fileSpec.SetPath("/tmp/x.jpg");
  EXPECT_TRUE(fileSpec.Delete());
  ASSERT_EQ(services.GetRemovedFiles().size(), 1u);
  EXPECT_EQ(services.GetRemovedFiles()[0], "/tmp/x.jpg");
  fileSpec.Clear();
  EXPECT_STREQ(fileSpec.GetPath(), "");
}

TEST(ZPlatformServicesTest, AlertsNeedTextAndTakeDefaultTitles) {
  EXPECT_EQ(ZMessageBox("no services", "t", 0), kZIDNotShown);
  CZScriptedPlatformServices services;
  EXPECT_EQ(ZMessageBox("", "t", 0), kZIDNotShown);
  EXPECT_EQ(ZMessageBox(nullptr, "t", 0), kZIDNotShown);
  services.QueueAnswer(kZIDNo);
  EXPECT_EQ(ZMessageBox("Sure?&&Really", "T", kZMBYesNo), kZIDNo);
  ZAlert(kZAlertError, "bad");
  ZAlert(kZAlertInformation, "fyi");
  ZAlert(kZAlertError, "own", "Own title");
  const auto& a = services.GetAlerts();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].m_Text, "Sure?&&Really");
  EXPECT_EQ(a[1].m_Title, "Quarvel 3D Viewer - Error");
  EXPECT_EQ(a[1].m_nStyle & kZMBIconMask, kZMBIconError);
  EXPECT_EQ(a[2].m_Title, "Quarvel 3D Viewer - Information");
  EXPECT_EQ(a[3].m_Title, "Own title");
}

TEST(ZPlatformServicesTest, AlertKindsTakeTheirButtonsIconsAndTitles) {
  CZScriptedPlatformServices services;
  services.QueueAnswer(kZIDYes);
  services.QueueAnswer(kZIDNo);
  EXPECT_EQ(ZAlert(kZAlertQuestion, "Go?"), kZIDYes);
  EXPECT_EQ(ZAlert(kZAlertQuestion, "Go?", "Asked"), kZIDNo);
  ZAlert(kZAlertNotice, "fyi");
  ZAlert(9, "plain", "Plain");
  const auto& a = services.GetAlerts();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].m_Title, "Quarvel 3D Viewer - Question");
  EXPECT_EQ(a[0].m_nStyle & kZMBButtonMask, kZMBYesNo);
  EXPECT_EQ(a[0].m_nStyle & kZMBIconMask, kZMBIconQuestion);
  EXPECT_EQ(a[1].m_Title, "Asked");
  EXPECT_EQ(a[2].m_Title, "Quarvel 3D Viewer - Information");
  EXPECT_EQ(a[2].m_nStyle & kZMBIconMask, kZMBIconInformation);
  EXPECT_EQ(a[2].m_nStyle & kZMBButtonMask, kZMBOk);
  EXPECT_EQ(a[3].m_Title, "Plain");
  EXPECT_EQ(a[3].m_nStyle, 0u);
}
