// The path checks and the file specifier's Mac parts: URLs, the HFS fallback,
// relative paths and deletion through the File Manager, on this machine's files.
#include "ZMacPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CZFileSpec.h"
#include "ZMacStandin.h"

namespace {

class ZMacPathsTest : public testing::Test {
 protected:
  void SetUp() override {
    ZMacStandinReset();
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
    std::remove(m_File.c_str());
    rmdir(m_Folder.c_str());
    EXPECT_EQ(0, ZMacStandinLiveObjects()) << "every URL and string was released";
  }
  std::string m_Folder, m_File;
};

}  // namespace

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
  EXPECT_EQ(5, ZFindLastDot("a.b/c.qvx"));
  EXPECT_EQ(4, ZFindLastDot("name"));
  EXPECT_EQ(0, ZFindLastDot(nullptr));
}

TEST_F(ZMacPathsTest, FileURLsNeedTheExactSchemeAndAParsableText) {
  CZFileSpec spec;
  EXPECT_EQ(7, ZFileSpecFromURL(("file://" + m_File).c_str(), &spec));
  EXPECT_STREQ(m_File.c_str(), spec.GetPath());
  EXPECT_EQ(-81, ZFileSpecFromURL(("FILE://" + m_File).c_str(), &spec));
  EXPECT_EQ(-81, ZFileSpecFromURL("http://host/x.qvx", &spec));
  EXPECT_EQ(-81, ZFileSpecFromURL(nullptr, &spec));
  EXPECT_EQ(-1, ZFileSpecFromURL("file:///a b.qvx", &spec));
}

TEST_F(ZMacPathsTest, APathThatNamesNoFileFallsBackToItsHFSForm) {
  CZFileSpec spec;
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
  CFURLRef url = ZMacURLRelativeTo(base, "sub/../scene.qvx");
  EXPECT_EQ(m_File, ZMacPathOfURL(url));
  CFRelease(url);
  // 3000 characters: 512, 1024 and 2048 bytes are too few, 4096 are enough.
  std::string deep = m_Folder + "/" + std::string(3000 - m_Folder.size() - 1, 'd');
  CFURLRef longURL = ZMacURLRelativeTo(base, deep.c_str());
  ZMacStandinReset();
  EXPECT_EQ(deep, ZMacPathOfURL(longURL));
  EXPECT_EQ(4u, ZMacStandinCalls("CFURLGetFileSystemRepresentation").size());
  // Past 7 doublings (65536 bytes) the path cannot be had.
  std::string tooLong = "/" + std::string(70000, 'x');
  CFURLRef huge = ZMacURLRelativeTo(base, tooLong.c_str());
  EXPECT_EQ("", ZMacPathOfURL(huge));
  EXPECT_EQ("", ZMacPathOfURL(nullptr));
  for (CFURLRef u : {longURL, huge, base}) CFRelease(u);
}

TEST_F(ZMacPathsTest, DeletionGoesThroughTheFileManager) {
  EXPECT_TRUE(ZMacFileExists(m_File.c_str()));
  EXPECT_TRUE(ZMacDeleteFile(m_File.c_str()));
  EXPECT_FALSE(ZMacFileExists(m_File.c_str()));
  EXPECT_FALSE(ZMacDeleteFile(m_File.c_str())) << "no FSRef for a missing file";
  EXPECT_FALSE(ZMacDeleteFile(""));
  EXPECT_EQ(1u, ZMacStandinCalls("FSDeleteObject").size());
}
