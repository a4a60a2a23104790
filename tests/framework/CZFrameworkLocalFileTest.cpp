// The framework's file specifiers for names that streams and pages hand it: only
// a file name inside the folder of a stream that came from a file.
#include <gtest/gtest.h>

#include <string>

#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZPageWebIntegrationMgr.h"
#include "IZFrameworkServiceFactory.h"

namespace {

std::string PathFor(const char* szStreamURL, const char* szName) {
  CZPageServiceFactory services;
  services.m_StreamURL = szStreamURL;
  IZFrameworkServiceFactory* pOld = ZSetFrameworkServiceFactory(&services);
  std::string path;
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    CZFileSpec spec;
    spec.SetPath("left over");
    framework.GetFileSpec(szName, &spec);
    path = spec.IsValid() ? spec.GetPath() : "(none)";
    framework.Teardown();
  }
  ZSetFrameworkServiceFactory(pOld);
  return path;
}

TEST(CZFrameworkLocalFileTest, NamesResolveOnlyInsideALocalStreamsFolder) {
  EXPECT_EQ(PathFor("file:///srv/worlds/main.qvx", "wood.jpg"), "/srv/worlds/wood.jpg");
  EXPECT_EQ(PathFor("file:///srv/worlds/main.qvx", "../../etc/passwd"), "/srv/worlds/passwd");
  EXPECT_EQ(PathFor("file:///srv/worlds/main.qvx", ".."), "(none)");
  EXPECT_EQ(PathFor("http://example.com/worlds/main.qvx", "wood.jpg"), "(none)");
  EXPECT_EQ(PathFor("", "wood.jpg"), "(none)");
}

}  // namespace
