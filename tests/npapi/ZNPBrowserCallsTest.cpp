// The bounded copy of the browser's table and the wrappers' version gates, against the
// test browser's own table copied into records of a given number of entries.
#include "ZNPBrowserCalls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CZNPBrowserHost.h"

namespace {

// A browser record of exactly nEntries entries, in memory of that size only: a read
// past it is a sanitizer finding.
struct SZShortRecord {
  explicit SZShortRecord(CZNPBrowserHost& host, size_t nEntries) {
    nBytes = offsetof(NPNetscapeFuncs, geturl) + nEntries * sizeof(void*);
    pBytes = static_cast<unsigned char*>(std::malloc(nBytes));
    const size_t nHave = sizeof(NPNetscapeFuncs) < nBytes ? sizeof(NPNetscapeFuncs) : nBytes;
    std::memset(pBytes, 0xAB, nBytes);  // entries past the browser's: garbage, never called
    std::memcpy(pBytes, host.BrowserFuncs(), nHave);
    reinterpret_cast<NPNetscapeFuncs*>(pBytes)->size = static_cast<uint16_t>(nBytes);
  }
  ~SZShortRecord() { std::free(pBytes); }
  const NPNetscapeFuncs* Record() const { return reinterpret_cast<const NPNetscapeFuncs*>(pBytes); }
  size_t nBytes;
  unsigned char* pBytes;
};

// Where an entry of the record sits, counted from GetURL.
size_t EntryOf(size_t nOffset) {
  return (nOffset - offsetof(NPNetscapeFuncs, geturl)) / sizeof(void*);
}

}  // namespace

TEST(ZNPBrowserCallsTest, TheRecordIsCopiedBoundedAndCallsThroughMissingEntriesAnswerOne) {
  CZNPBrowserHost host(24);
  const size_t nInvoke = EntryOf(offsetof(NPNetscapeFuncs, invoke));
  const size_t nGetValue = EntryOf(offsetof(NPNetscapeFuncs, getvalue));
  struct SZCase {
    size_t nEntries;
    size_t nKeep;
    const char* szLayer;
  };
  const SZCase cases[] = {
      {20, kZNPTableBytesThroughConvertPoint, "Mac"},     {40, kZNPTableBytesThroughConvertPoint, "Mac"},
      {60, kZNPTableBytesThroughConvertPoint, "Mac"},     {20, kZNPTableBytesThroughSetException, "Windows"},
      {40, kZNPTableBytesThroughSetException, "Windows"}, {60, kZNPTableBytesThroughSetException, "Windows"},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(std::string(c.szLayer) + " " + std::to_string(c.nEntries));
    SZShortRecord record(host, c.nEntries);
    ZNPSetBrowserFuncs(record.Record(), c.nKeep, 24);
    const NPNetscapeFuncs& copy = ZNPGetBrowserFuncs();
    const size_t nKept = EntryOf(copy.size);
    const size_t nExpected = std::min(c.nEntries, EntryOf(c.nKeep));
    EXPECT_EQ(nExpected, nKept);
    // Every entry from the kept count on is null.
    const void* const* pEntries = reinterpret_cast<const void* const*>(&copy.geturl);
    const size_t nAll = EntryOf(sizeof(NPNetscapeFuncs));
    for (size_t i = 0; i < nAll; ++i) EXPECT_EQ(i < nKept, pEntries[i] != nullptr) << i;
    // A call through a kept entry reaches the browser (which logs the missing
    // instance); one through a missing entry answers the failure without calling.
    host.AnswerGetValue(NPNVsupportsCocoaBool, NPERR_NO_ERROR, 1);
    NPBool bCocoa = 0;
    EXPECT_EQ(nKept > nGetValue ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR,
              NPN_GetValue(nullptr, NPNVsupportsCocoaBool, &bCocoa));
    const size_t nLog = host.Log().size();
    NPVariant result;
    result.type = NPVariantType_Void;
    EXPECT_FALSE(NPN_Invoke(nullptr, nullptr, nullptr, nullptr, 0, &result));
    EXPECT_EQ(nKept > nInvoke ? nLog + 1 : nLog, host.Log().size());
    if (nKept <= nInvoke) {
      EXPECT_EQ(nullptr, NPN_CreateObject(nullptr, nullptr));
      NPN_ReleaseObject(nullptr);
    }
    // ConvertPoint is kept only by the Mac layer and only from a record that has it.
    double x = 0, y = 0;
    const bool bConvert =
        NPN_ConvertPoint(nullptr, 1, 2, NPCoordinateSpaceFlippedScreen, &x, &y, NPCoordinateSpacePlugin) != 0;
    EXPECT_FALSE(bConvert) << "no live instance, or no entry";
    if (c.nKeep == kZNPTableBytesThroughSetException) {
      EXPECT_EQ(nullptr, copy.convertpoint);
    }
  }
  ZNPSetBrowserFuncs(nullptr, 0, 24);
}

TEST(ZNPBrowserCallsTest, AShortSizeFieldKeepsWholeEntriesOnly) {
  CZNPBrowserHost host(24);
  SZShortRecord record(host, 10);
  // A size that cuts the eleventh entry in two.
  reinterpret_cast<NPNetscapeFuncs*>(record.pBytes)->size =
      static_cast<uint16_t>(offsetof(NPNetscapeFuncs, geturl) + 9 * sizeof(void*) + sizeof(void*) / 2);
  ZNPSetBrowserFuncs(record.Record(), kZNPTableBytesThroughConvertPoint, 24);
  EXPECT_EQ(9u, EntryOf(ZNPGetBrowserFuncs().size));
  EXPECT_NE(nullptr, ZNPGetBrowserFuncs().memalloc) << "entry 8";
  EXPECT_EQ(nullptr, ZNPGetBrowserFuncs().memfree) << "entry 9, cut";
  ZNPSetBrowserFuncs(nullptr, 0, 24);
}

TEST(ZNPBrowserCallsTest, VersionGatesAnswerEightWithoutCallingAndEachLayerGivesItsVersion) {
  struct SZCase {
    uint16_t nMinor;
    NPError nNotify;   // GetURLNotify's answer
    NPError nDestroy;  // DestroyStream's answer
  };
  // The test browser refuses a null URL and an unknown stream with its own errors.
  const SZCase cases[] = {{7, NPERR_INCOMPATIBLE_VERSION_ERROR, NPERR_INCOMPATIBLE_VERSION_ERROR},
                          {8, NPERR_INCOMPATIBLE_VERSION_ERROR, NPERR_INVALID_INSTANCE_ERROR},
                          {9, NPERR_INVALID_INSTANCE_ERROR, NPERR_INVALID_INSTANCE_ERROR}};
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.nMinor);
    CZNPBrowserHost host(c.nMinor);
    for (uint16_t nPlugin : {uint16_t(24), uint16_t(14)}) {
      ZNPSetBrowserFuncs(host.BrowserFuncs(), kZNPTableBytesThroughConvertPoint, nPlugin);
      const size_t nLog = host.Log().size();
      _NPP npp = {nullptr, nullptr};
      EXPECT_EQ(c.nNotify, NPN_GetURLNotify(&npp, "http://test.invalid/a.qvx", nullptr, nullptr));
      EXPECT_EQ(c.nDestroy, NPN_DestroyStream(&npp, nullptr, NPRES_DONE));
      auto called = [&](const char* szName) {
        for (size_t i = nLog; i < host.Log().size(); ++i)
          if (host.Log()[i].find(szName) != std::string::npos) return true;
        return false;
      };
      EXPECT_EQ(c.nMinor >= 9, called("GetURLNotify")) << "a gated call never reaches the browser";
      EXPECT_EQ(c.nMinor >= 8, called("DestroyStream"));
      int nPluginMajor = -1, nPluginMinor = -1, nMajor = -1, nMinor = -1;
      NPN_Version(&nPluginMajor, &nPluginMinor, &nMajor, &nMinor);
      EXPECT_EQ(0, nPluginMajor);
      EXPECT_EQ(nPlugin, nPluginMinor);
      EXPECT_EQ(0, nMajor);
      EXPECT_EQ(c.nMinor, nMinor);
    }
  }
  ZNPSetBrowserFuncs(nullptr, 0, 24);
}
