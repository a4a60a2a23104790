// The player's stream address: a picture the stream names by file name opens
// beside the stream file, whatever characters the folder's path holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZPlayerHost.h"
#include "CZString.h"
#include "CZWebIntegrationMgr.h"
#include "ZLocalStreamURL.h"
#include "ZMediaURL.h"
#include "ZStartWebServices.h"

namespace {

std::string Resolve(const char* szName, const std::string& sStreamURL) {
  CZString path;
  if (ZResolveLocalMediaPath(szName, sStreamURL.c_str(), &path) != 7) return "(refused)";
  return path.GetText() ? path.GetText() : "";
}

TEST(ZLocalStreamURLTest, PicturesOpenBesideTheStreamFile) {
  const std::string sRoot = std::filesystem::temp_directory_path().generic_string();
  struct SZCase {
    const char* m_szFolder;
    const char* m_szName;
    const char* m_szExpectedFile;  // inside the folder
  };
  const SZCase cases[] = {
      {"scenes", "pic.png", "pic.png"},         {"my scenes", "pic.png", "pic.png"},
      {"100% scenes", "pic.png", "pic.png"},    {"sc\xc3\xa8nes", "pic.png", "pic.png"},
      {"scenes", "../../etc/passwd", "passwd"}, {"scenes", "C:\\windows\\pic.png", "pic.png"},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.m_szFolder);
    const std::string sFolder = sRoot + "/" + c.m_szFolder;
    const std::string sURL = ZLocalStreamURL((sFolder + "/./world.qvx").c_str());
    ASSERT_EQ(sURL.rfind("file:///", 0), 0u) << sURL;
    EXPECT_EQ(sURL.find(' '), std::string::npos) << sURL;
    EXPECT_EQ(Resolve(c.m_szName, sURL),
              (std::filesystem::path(sFolder) / c.m_szExpectedFile).lexically_normal().generic_string());
  }
}

TEST(ZLocalStreamURLTest, ARelativeStreamPathBecomesAbsoluteAndNoPathGivesNoAddress) {
  const std::string sURL = ZLocalStreamURL("world.qvx");
  const std::string sExpected =
      (std::filesystem::current_path() / "pic.png").lexically_normal().generic_string();
  EXPECT_EQ(Resolve("pic.png", sURL), sExpected);
  EXPECT_EQ(ZLocalStreamURL(""), "");
  EXPECT_EQ(ZLocalStreamURL(nullptr), "");
  // The built-in example has no address: no file is ever opened for it.
  EXPECT_EQ(Resolve("pic.png", ""), "(refused)");
}

// The player's framework gets the web subsystem's manager, which carries the address.
TEST(ZLocalStreamURLTest, ThePlayersManagerKnowsTheAddress) {
  CZFrameworkMgr frameworks;
  ZStartWebServices();
  std::FILE* pSink = std::tmpfile();
  ASSERT_NE(pSink, nullptr);
  {
    CZPlayerHost host(pSink);
    // A stream address must name a stream.
    EXPECT_EQ(host.SetStreamURL(ZLocalStreamURL("/tmp/world.txt").c_str()), -1);
    ASSERT_EQ(host.SetStreamURL(ZLocalStreamURL("/tmp/world.qvx").c_str()), 7);
    // The first stream's first block makes the framework.
    host.PrepareNewWorld();
    ASSERT_NE(host.GetFramework(), nullptr);
    CZWebIntegrationMgr* pWeb = host.GetWebIntegrationMgr();
    ASSERT_NE(pWeb, nullptr);
    EXPECT_STREQ(pWeb->GetStreamURL(), "file:///tmp/world.qvx");
    EXPECT_EQ(frameworks.GetPlayerFrameworkCount(), 1);
    // No page: links and downloads are refused.
    EXPECT_EQ(host.OpenURL("http://example.com/", true), -1);
    EXPECT_EQ(host.LoadStreamURL(), -8);
  }
  EXPECT_EQ(frameworks.GetPlayerFrameworkCount(), 0);
  std::fclose(pSink);
  ZStopWebServices();
}

}  // namespace
