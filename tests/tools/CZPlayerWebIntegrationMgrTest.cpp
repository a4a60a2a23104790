// The player's stream address: a picture the stream names by file name opens
// beside the stream file, whatever characters the folder's path holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CZPlayerWebIntegrationMgr.h"
#include "CZString.h"
#include "ZMediaURL.h"

namespace {

// Folds success and refusal into one string so tests can compare either directly. Any result other
// than 7 counts as a refusal, and a null text becomes an empty string because std::string must not
// be built from null.
std::string Resolve(const char* szName, const std::string& sStreamURL) {
  CZString path;
  if (ZResolveLocalMediaPath(szName, sStreamURL.c_str(), &path) != 7) return "(refused)";
  return path.GetText() ? path.GetText() : "";
}

TEST(CZPlayerWebIntegrationMgrTest, PicturesOpenBesideTheStreamFile) {
  const std::string sRoot = std::filesystem::temp_directory_path().generic_string();
  struct SZCase {
    const char* m_szFolder;
    const char* m_szName;
    const char* m_szExpectedFile;  // inside the folder
  };
  // The folders try a space, a bare percent sign and UTF-8 bytes, which must survive the trip into
  // an address and back. The last two names carry directories of their own, and only their final
  // component may remain.
  const SZCase cases[] = {
      {"scenes", "pic.png", "pic.png"},         {"my scenes", "pic.png", "pic.png"},
      {"100% scenes", "pic.png", "pic.png"},    {"sc\xc3\xa8nes", "pic.png", "pic.png"},
      {"scenes", "../../etc/passwd", "passwd"}, {"scenes", "C:\\windows\\pic.png", "pic.png"},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.m_szFolder);
    const std::string sFolder = sRoot + "/" + c.m_szFolder;
    // The extra "/./" must vanish from the result: with a root of /tmp, the first case expects
    // /tmp/scenes/pic.png. The test creates no folder or picture, so only path text is compared.
    const std::string sURL = ZLocalStreamURL((sFolder + "/./world.qvx").c_str());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    ASSERT_EQ(sURL.rfind("file:///", 0), 0u) << sURL;
    EXPECT_EQ(sURL.find(' '), std::string::npos) << sURL;
    EXPECT_EQ(Resolve(c.m_szName, sURL),
              (std::filesystem::path(sFolder) / c.m_szExpectedFile).lexically_normal().generic_string());
  }
}

TEST(CZPlayerWebIntegrationMgrTest, ARelativeStreamPathBecomesAbsoluteAndNoPathGivesNoAddress) {
  const std::string sURL = ZLocalStreamURL("world.qvx");
  // Both the address and this expectation depend on the current directory, so it must not change
  // between them.
  const std::string sExpected =
      (std::filesystem::current_path() / "pic.png").lexically_normal().generic_string();
  EXPECT_EQ(Resolve("pic.png", sURL), sExpected);
  EXPECT_EQ(ZLocalStreamURL(""), "");
  EXPECT_EQ(ZLocalStreamURL(nullptr), "");
  // The built-in example has no address: no file is ever opened for it.
  EXPECT_EQ(Resolve("pic.png", ""), "(refused)");
}

TEST(CZPlayerWebIntegrationMgrTest, TheFactoryMakesTheManagerThatKnowsTheAddress) {
  CZPlayerServiceFactory factory("file:///tmp/world.qvx");
  EXPECT_EQ(factory.CreateViewerMgr(), nullptr);
  // The caller owns the returned manager and deletes it below.
  IZWebIntegrationMgr* pMgr = factory.CreateWebIntegrationMgr();
  ASSERT_NE(pMgr, nullptr);
  EXPECT_STREQ(pMgr->GetStreamURL(), "file:///tmp/world.qvx");
  delete pMgr;
}

}  // namespace
