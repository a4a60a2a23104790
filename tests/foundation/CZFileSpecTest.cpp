/*
 * Checks how a file specifier splits, converts and copies paths, how it deletes, measures, reads
 * and opens files, and how the alert functions fill in titles and styles. Platform work goes to a
 * services object that takes effect by being constructed in the test, without being passed to the
 * calls. The scripted one records removals and alerts and hands out queued answers, so no dialog
 * needs a user. Only the size and reading test works on real files, in a temporary folder it
 * creates and removes.
 */
#include "CZFileSpec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CZScriptedPlatformServices.h"
#include "ZPlatformServices.h"
#include "ZResult.h"

TEST(CZFileSpecTest, PathParts) {
  // An extension is what follows the last dot of the file name, so the dot in "b.dir" does not
  // count and "file.tar.gz" gives "gz". The parent of "/top" keeps its slash, while a bare name
  // has an empty parent.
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
    // With true, Assign takes the source's parent folder; without it, the whole path.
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
  // An empty specifier has nothing to delete. The single entry expected below also shows that this
  // call left no removal on record.
  EXPECT_FALSE(fileSpec.Delete());
  fileSpec.SetPath("/tmp/x.jpg");
  EXPECT_TRUE(fileSpec.Delete());
  ASSERT_EQ(services.GetRemovedFiles().size(), 1u);
  EXPECT_EQ(services.GetRemovedFiles()[0], "/tmp/x.jpg");
  fileSpec.Clear();
  EXPECT_STREQ(fileSpec.GetPath(), "");
}

namespace {

// Services that spell paths their own way: "vol:dir:file" texts become "/vol/dir/file";
// any other text is kept as it stands.
class CZPathConvertingServices : public CZScriptedPlatformServices {
 public:
  // Returning false leaves pPath unwritten and tells the caller to keep its own text. The count
  // goes up first, so refused conversions are counted too.
  bool ConvertFilePath(const char* szText, CZString* pPath) override {
    ++m_nConversions;
    std::string text = szText;
    if (text.find(':') == std::string::npos) return false;
    for (char& c : text)
      if (c == ':') c = '/';
    pPath->AssignText(("/" + text).c_str());
    return true;
  }
  int m_nConversions = 0;
};

}  // namespace

TEST(CZFileSpecTest, SetPathTakesThePlatformsSpellingOfAPathText) {
  CZPathConvertingServices services;
  // Empty and null texts expect 0 conversions: they must be handled before the platform is asked,
  // since the override above builds a std::string from its argument and cannot take null.
  const struct {
    const char* szText;
    const char* szPath;
    int nConversions;
  } kCases[] = {
      {"vol:dir:scene.qvx", "/vol/dir/scene.qvx", 1},
      {"/already/posix.qvx", "/already/posix.qvx", 1},
      {"", "", 0},
      {nullptr, "", 0},
  };
  for (const auto& c : kCases) {
    services.m_nConversions = 0;
    CZFileSpec fileSpec;
    // Starts from a non-empty path, so the empty and null rows prove that the old path is dropped.
    // This call converts as well, hence the second reset of the counter.
    fileSpec.SetPath("x:y");
    services.m_nConversions = 0;
    fileSpec.SetPath(c.szText);
    EXPECT_STREQ(fileSpec.GetPath(), c.szPath) << (c.szText ? c.szText : "null");
    EXPECT_EQ(services.m_nConversions, c.nConversions) << (c.szText ? c.szText : "null");
    EXPECT_STREQ(fileSpec.GetFileName(), std::strrchr(c.szPath, '/') ? std::strrchr(c.szPath, '/') + 1 : "");
  }
  // A path the platform gave, and a copy of a specifier, are not converted again.
  CZFileSpec native;
  // The colon survives because a native path skips conversion altogether.
  native.SetNativePath("a:b");
  EXPECT_STREQ(native.GetPath(), "a:b");
  CZFileSpec converted;
  converted.SetPath("a:b");
  services.m_nConversions = 0;
  CZFileSpec copy;
  copy.Assign(converted);
  EXPECT_STREQ(copy.GetPath(), "/a/b");
  EXPECT_EQ(services.m_nConversions, 0);
}

TEST(CZFileSpecTest, SizeWholeReadsAndOpening) {
  namespace fs = std::filesystem;
  // The random suffix keeps runs apart; create_directory returns false for a folder that already
  // exists, which stops the test.
  const fs::path folder =
      fs::temp_directory_path() / ("qv_filespec_test" + std::to_string(std::random_device()()));
  ASSERT_TRUE(fs::create_directory(folder));
  const std::string full = (folder / "full.bin").string();
  const std::string empty = (folder / "empty.bin").string();
  // 70000 bytes is more than a 16-bit count can hold, and the changing pattern exposes misplaced
  // blocks.
  std::vector<uint8_t> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  std::FILE* pFile = std::fopen(full.c_str(), "wb");
  ASSERT_NE(pFile, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), pFile), bytes.size());
  std::fclose(pFile);
  pFile = std::fopen(empty.c_str(), "wb");
  ASSERT_NE(pFile, nullptr);
  std::fclose(pFile);

  // An empty file and a missing one both report size 0 and fail ReadAll; only OpenFile tells them
  // apart.
  const struct {
    std::string path;
    int64_t nSize;
    int nReadAll;
    bool bOpens;
  } kCases[] = {
      {full, 70000, kZOk, true},
      {empty, 0, kZFail, true},
      {(folder / "missing.bin").string(), 0, kZFail, false},
      {"", 0, kZFail, false},
  };
  for (const auto& c : kCases) {
    CZFileSpec fileSpec;
    fileSpec.SetPath(c.path.c_str());
    EXPECT_EQ(fileSpec.GetSize(), c.nSize) << c.path;
    // Both outputs start with junk, so the 0 and null expected after a failure must have been
    // written by ReadAll. The pointer is only a non-null marker and is never read through.
    int64_t nSize = -5;
    uint8_t* pBytes = reinterpret_cast<uint8_t*>(&nSize);
    EXPECT_EQ(fileSpec.ReadAll(&nSize, &pBytes), c.nReadAll) << c.path;
    EXPECT_EQ(nSize, c.nReadAll == kZOk ? c.nSize : 0) << c.path;
    if (c.nReadAll == kZOk) {
      ASSERT_NE(pBytes, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(pBytes, pBytes + nSize), bytes);
    } else {
      EXPECT_EQ(pBytes, nullptr) << c.path;
    }
    // The caller owns the buffer and frees it with delete[], which does nothing for the null of a
    // failed read.
    delete[] pBytes;
    std::FILE* pOpened = fileSpec.OpenFile("rb");
    EXPECT_EQ(pOpened != nullptr, c.bOpens) << c.path;
    if (pOpened) std::fclose(pOpened);
  }
  // Writing through the specifier, then reading the new contents back.
  CZFileSpec fileSpec;
  fileSpec.SetPath(empty.c_str());
  pFile = fileSpec.OpenFile("wb");
  ASSERT_NE(pFile, nullptr);
  std::fputs("qv", pFile);
  std::fclose(pFile);
  EXPECT_EQ(fileSpec.GetSize(), 2);
  EXPECT_EQ(fileSpec.OpenFile(nullptr), nullptr);
  int64_t nSize = 0;
  // The file now holds two bytes, so this failure comes from the missing buffer pointer, not from
  // an empty file.
  EXPECT_EQ(fileSpec.ReadAll(&nSize, nullptr), kZFail);
  fs::remove_all(folder);
}

TEST(ZPlatformServicesTest, AlertsNeedTextAndTakeDefaultTitles) {
  // Needs to run before the services object below exists: without one, nothing is shown and the
  // result says so.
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
  // One message box and three alerts; the empty and null texts left no record. The doubled
  // ampersand reaches the services unchanged.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].m_Text, "Sure?&&Really");
  EXPECT_EQ(a[1].m_Title, "Quarvel 3D Viewer - Error");
  EXPECT_EQ(a[1].m_nStyle & kZMBIconMask, kZMBIconError);
  EXPECT_EQ(a[2].m_Title, "Quarvel 3D Viewer - Information");
  EXPECT_EQ(a[3].m_Title, "Own title");
}

TEST(ZPlatformServicesTest, AlertKindsTakeTheirButtonsIconsAndTitles) {
  CZScriptedPlatformServices services;
  // Answers are handed out in the order queued, one for each question.
  services.QueueAnswer(kZIDYes);
  services.QueueAnswer(kZIDNo);
  EXPECT_EQ(ZAlert(kZAlertQuestion, "Go?"), kZIDYes);
  EXPECT_EQ(ZAlert(kZAlertQuestion, "Go?", "Asked"), kZIDNo);
  ZAlert(kZAlertNotice, "fyi");
  // Kind 9 gets style 0, with neither icon nor button bits, and uses the title given.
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
