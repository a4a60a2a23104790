// The path checks and the file specifier's Mac parts: URLs, the HFS fallback,
// relative paths and deletion through the File Manager, on this machine's files.
#include "ZMacPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CZFileSpec.h"
#include "CZMacPlatformServices.h"
#include "CZNPBrowserHost.h"
#include "ZMacPlugin.h"
#include "ZMacStandin.h"
#include "ZResult.h"

namespace {

// Gives a test its own folder holding one four-byte file, scene.qvx, so size and content checks
// have known answers.
class ZMacPathsTest : public testing::Test {
 protected:
  void SetUp() override {
    ZMacStandinReset();
    // mkdtemp writes the folder's real name over the X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char szFolder[] = "/tmp/qv_macpaths_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szFolder));
    m_Folder = szFolder;
    m_File = m_Folder + "/scene.qvx";
    std::FILE* f = std::fopen(m_File.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("data", f);
    std::fclose(f);
  }
  void TearDown() override {
    // The result is ignored because a test may already have deleted the file. rmdir removes just
    // an empty folder, so a test that makes further files must delete them itself.
    std::remove(m_File.c_str());
    rmdir(m_Folder.c_str());
    EXPECT_EQ(0, ZMacStandinLiveObjects()) << "every URL and string was released";
  }
  // The file's path as an HFS path on the start-up volume.
  static std::string HFSPathOf(const std::string& path) {
    // The leading slash turns into the colon after the volume name: /tmp/a/scene.qvx becomes
    // Macintosh HD:tmp:a:scene.qvx.
    std::string hfs = "Macintosh HD" + path;
    for (char& c : hfs)
      if (c == '/') c = ':';
    return hfs;
  }
  std::string m_Folder, m_File;
};

}  // namespace

// A single leading slash still counts as relative, while a double slash or backslash, a drive
// letter and the known schemes in either case do not. A colon alone decides nothing: httpx:/y and
// 1:x pass. Null and empty texts are refused.
TEST_F(ZMacPathsTest, RelativeLocalPathsAndTheLastDot) {
  const struct {
    const char* szText;
    bool bRelative;
  } kCases[] = {{"scene.qvx", true},
                {"/abs/scene.qvx", true},
                {"a/b", true},
                {nullptr, false},
                {"", false},
                {"//server/x", false},
                {"\\\\server\\x", false},
                {"C:scene", false},
                {"FILE:///x", false},
                {"Http://h/x", false},
                {"ftp:x", false},
                {"https:", false},
                {"httpx:/y", true},
                {"1:x", true}};
  for (const auto& c : kCases)
    EXPECT_EQ(c.bRelative, ZIsRelativeLocalPath(c.szText)) << (c.szText ? c.szText : "null");
  // The result is an index from 0, and the last dot is the sixth character here. Without a dot the
  // length comes back, 4 for "name", so the text from that index on is an empty extension.
  EXPECT_EQ(5, ZFindLastDot("a.b/c.qvx"));
  EXPECT_EQ(4, ZFindLastDot("name"));
  EXPECT_EQ(0, ZFindLastDot(nullptr));
}

TEST_F(ZMacPathsTest, FileURLsNeedTheExactSchemeAndAParsableText) {
  CZFileSpec spec;
  // 7 is the success result. The path begins with its own slash, so the URL has three in a row.
  EXPECT_EQ(7, ZFileSpecFromURL(("file://" + m_File).c_str(), &spec));
  EXPECT_STREQ(m_File.c_str(), spec.GetPath());
  EXPECT_EQ(-81, ZFileSpecFromURL(("FILE://" + m_File).c_str(), &spec));
  EXPECT_EQ(-81, ZFileSpecFromURL("http://host/x.qvx", &spec));
  EXPECT_EQ(-81, ZFileSpecFromURL(nullptr, &spec));
  EXPECT_EQ(-1, ZFileSpecFromURL("file:///a b.qvx", &spec));
}

TEST_F(ZMacPathsTest, APathThatNamesNoFileFallsBackToItsHFSForm) {
  CZFileSpec spec;
  // The POSIX reading is tried first and kept when it names a file; the HFS reading matters just
  // when it does not.
  ZMacSetFileSpecPath(&spec, m_File.c_str());
  EXPECT_STREQ(m_File.c_str(), spec.GetPath());
  // The same file as the start-up volume's HFS path.
  std::string hfs = "Macintosh HD" + m_File;
  for (char& c : hfs)
    if (c == '/') c = ':';
  ZMacSetFileSpecPath(&spec, hfs.c_str());
  EXPECT_STREQ(m_File.c_str(), spec.GetPath());
  // Neither form names a file: the POSIX form stays.
  ZMacSetFileSpecPath(&spec, (m_Folder + "/missing.qvx").c_str());
  EXPECT_EQ(m_Folder + "/missing.qvx", spec.GetPath());
}

TEST_F(ZMacPathsTest, RelativePathsResolveAgainstTheBaseAndLongPathsGrowTheBuffer) {
  CZFileSpec spec;
  ZMacSetFileSpecPath(&spec, m_Folder.c_str());
  CFURLRef base = ZMacURLOfPath(m_Folder.c_str());
  ASSERT_NE(nullptr, base);
  // No folder "sub" exists on disk, so the ".." has to be resolved in the text and not by looking
  // at the file system.
  CFURLRef url = ZMacURLRelativeTo(base, "sub/../scene.qvx");
  EXPECT_EQ(m_File, ZMacPathOfURL(url));
  CFRelease(url);
  // 3000 characters: 512, 1024 and 2048 bytes are too few, 4096 are enough.
  std::string deep = m_Folder + "/" + std::string(3000 - m_Folder.size() - 1, 'd');
  CFURLRef longURL = ZMacURLRelativeTo(base, deep.c_str());
  // Clears the call log, so that the conversion of the short URL above is not counted among the
  // four attempts below.
  ZMacStandinReset();
  EXPECT_EQ(deep, ZMacPathOfURL(longURL));
  EXPECT_EQ(4u, ZMacStandinCalls("CFURLGetFileSystemRepresentation").size());
  // Past 7 doublings (65536 bytes) the path cannot be had.
  std::string tooLong = "/" + std::string(70000, 'x');
  // With its slash the path has 70001 characters, more than the largest buffer holds. The answer
  // is an empty string, not a shortened path, and a null URL gives the same.
  CFURLRef huge = ZMacURLRelativeTo(base, tooLong.c_str());
  EXPECT_EQ("", ZMacPathOfURL(huge));
  EXPECT_EQ("", ZMacPathOfURL(nullptr));
  for (CFURLRef u : {longURL, huge, base}) CFRelease(u);
}

TEST_F(ZMacPathsTest, DeletionGoesThroughTheFileManager) {
  EXPECT_TRUE(ZMacFileExists(m_File.c_str()));
  EXPECT_TRUE(ZMacDeleteFile(m_File.c_str()));
  EXPECT_FALSE(ZMacFileExists(m_File.c_str()));
  // The second deletion and the empty path both fail before the File Manager is asked to delete
  // anything, which is why the log below holds a single FSDeleteObject call.
  EXPECT_FALSE(ZMacDeleteFile(m_File.c_str())) << "no FSRef for a missing file";
  EXPECT_FALSE(ZMacDeleteFile(""));
  EXPECT_EQ(1u, ZMacStandinCalls("FSDeleteObject").size());
}

TEST_F(ZMacPathsTest, TheStartedPlugInReadsPathTextsTheMacWay) {
  // "café.qvx" on disk; the engine names it in Windows Latin-1.
  const std::string utf8Name = m_Folder + "/caf\xC3\xA9.qvx";
  std::FILE* f = std::fopen(utf8Name.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  // The byte E9 is the Latin-1 letter and is not valid UTF-8 on its own, so the name matches the
  // file on disk only after conversion to the two bytes C3 A9.
  const std::string latin1Name = m_Folder + "/caf\xE9.qvx";
  CZNPBrowserHost host(0);
  NPNetscapeFuncs table = *host.BrowserFuncs();
  // Major version 0 in the high byte and minor version 24 in the low byte, which replaces the
  // host's minor version 0 so that ZMacInitialize accepts the table.
  table.version = 0x0018;
  // From here until ZMacShutdown, SetPath reads a text the Mac way. The rows below depend on it,
  // and so does the contrast at the end of the test.
  ASSERT_EQ(NPERR_NO_ERROR, ZMacInitialize(&table));
  const struct {
    std::string text;
    std::string path;
  } kCases[] = {
      {m_File, m_File},
      {HFSPathOf(m_File), m_File},
      {latin1Name, utf8Name},
      {m_Folder + "/sub/../scene.qvx", m_File},
      {m_Folder + "/missing.qvx", m_Folder + "/missing.qvx"},
  };
  for (const auto& c : kCases) {
    CZFileSpec spec;
    spec.SetPath(c.text.c_str());
    EXPECT_EQ(c.path, spec.GetPath()) << c.text;
  }
  // The file named by its HFS path reads through the specifier.
  CZFileSpec spec;
  spec.SetPath(HFSPathOf(m_File).c_str());
  EXPECT_EQ(4, spec.GetSize());
  int64_t nSize = 0;
  uint8_t* pBytes = nullptr;
  ASSERT_EQ(kZOk, spec.ReadAll(&nSize, &pBytes));
  EXPECT_EQ("data", std::string(reinterpret_cast<char*>(pBytes), static_cast<size_t>(nSize)));
  // ReadAll hands the array over to its caller, who frees it with the array form of delete.
  delete[] pBytes;
  // A file URL's path is the system's own: it is kept without a second reading.
  ZMacStandinReset();
  EXPECT_EQ(7, ZFileSpecFromURL(("file://" + m_File).c_str(), &spec));
  EXPECT_EQ(m_File, spec.GetPath());
  EXPECT_TRUE(ZMacStandinCalls("CFURLCreateWithFileSystemPath").empty());
  // The shutdown has to come before the next SetPath, which shows that the Mac reading ends with
  // the services: the HFS text then stays unconverted.
  EXPECT_EQ(NPERR_NO_ERROR, ZMacShutdown());
  // Without the Mac services a path text is kept as it stands.
  spec.SetPath(HFSPathOf(m_File).c_str());
  EXPECT_EQ(HFSPathOf(m_File), spec.GetPath());
  std::remove(utf8Name.c_str());
}

TEST_F(ZMacPathsTest, TheFileSystemSpecificationOfAFileOrOnlyItsName) {
  struct stat file, folder;
  // The expected numbers come from stat on the same file and folder, since they differ between
  // machines and runs.
  ASSERT_EQ(0, stat(m_File.c_str(), &file));
  ASSERT_EQ(0, stat(m_Folder.c_str(), &folder));
  FSSpec fs;
  CZFileSpec spec;
  spec.SetNativePath(m_File.c_str());
  ZMacStandinReset();
  EXPECT_EQ(noErr, ZMacFillFSSpec(spec, &fs));
  EXPECT_EQ(1u, ZMacStandinCalls("FSGetCatalogInfo").size());
  // The volume number is the low 15 bits of the device number, negated, so it fits the 16-bit
  // field.
  EXPECT_EQ(-static_cast<int32_t>(file.st_dev & 0x7FFF), fs.vRefNum);
  // The parent is the folder's inode, not the file's, cut to 31 bits so that it stays non-negative
  // in a signed 32-bit field.
  EXPECT_EQ(static_cast<SInt32>(folder.st_ino & 0x7FFFFFFF), fs.parID);
  // The name is a Pascal string: its length is in byte 0 and its characters start at byte 1, with
  // no terminating zero to rely on.
  EXPECT_EQ("scene.qvx", std::string(reinterpret_cast<char*>(fs.name + 1), fs.name[0]));
  // No such file: the name alone, in Mac Roman, cut at 63 characters.
  const std::string longName = std::string(70, 'n') + ".qvx";
  const struct {
    std::string path;
    std::string name;
  } kCases[] = {
      {m_Folder + "/missing.qvx", "missing.qvx"},
      {m_Folder + "/caf\xC3\xA9.qvx", "caf\xE9.qvx"},
      {m_Folder + "/" + longName, longName.substr(0, 63)},
      {m_Folder + "/\xC4\x80.qvx", ""},  // a character Mac Roman lacks
      {"", ""},
  };
  for (const auto& c : kCases) {
    // Filled with a pattern first, so that the zero volume, zero parent and name length checked
    // below must have been written by the call.
    std::memset(&fs, 0x5A, sizeof fs);
    spec.SetNativePath(c.path.c_str());
    EXPECT_EQ(fnfErr, ZMacFillFSSpec(spec, &fs)) << c.path;
    EXPECT_EQ(0, fs.vRefNum) << c.path;
    EXPECT_EQ(0, fs.parID) << c.path;
    EXPECT_EQ(c.name, std::string(reinterpret_cast<char*>(fs.name + 1), fs.name[0])) << c.path;
  }
  EXPECT_EQ(paramErr, ZMacFillFSSpec(spec, nullptr));
}
