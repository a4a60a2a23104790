// The plug-in's entries and callback envelopes as the browser meets them: the table
// and version rules, the answers of GetValue, and the out-of-memory path.
#include "ZMacPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZUpdateScheduler.h"
#include "CZWebBrowserNP.h"
#include "ZMacStandin.h"
#include "ZMacTestPlugin.h"
#include "ZNPBrowserCalls.h"

namespace {
// Makes the next allocations of this process fail while set (the test's own only).
int s_nFailAllocations = 0;
}  // namespace

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t nSize) {
  // A countdown, not a switch: a value of 1 makes just the next allocation fail, and those after
  // it succeed again.
  if (s_nFailAllocations > 0) {
    --s_nFailAllocations;
    throw std::bad_alloc();
  }
  // malloc may answer a request for 0 bytes with null, which would look like a failure here, so at
  // least one byte is asked for.
  void* p = std::malloc(nSize ? nSize : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// Uses the same countdown as the throwing form but reports failure as null, since this form must
// not throw.
void* operator new(size_t nSize, const std::nothrow_t&) noexcept {
  if (s_nFailAllocations > 0) {
    --s_nFailAllocations;
    return nullptr;
  }
  return std::malloc(nSize ? nSize : 1);
}
// The array forms go through the single-object forms, so an array allocation uses up the same
// countdown.
void* operator new[](size_t nSize) {
  return operator new(nSize);
}
void* operator new[](size_t nSize, const std::nothrow_t& tag) noexcept {
  return operator new(nSize, tag);
}
// Memory comes from malloc in the forms above, so the array, single and sized forms of delete must
// hand it to free.
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

TEST(ZMacPluginEntriesTest, TheTableSizeRuleAndTheVersion) {
  NPPluginFuncs funcs;
  std::memset(&funcs, 0, sizeof funcs);
  EXPECT_EQ(NPERR_NO_ERROR, ZMacGetEntryPoints(&funcs));
  EXPECT_EQ(kZNPPluginFuncsMinSize, funcs.size) << "a size of 0 is filled";
  EXPECT_EQ(24, funcs.version);
  for (void* p : {reinterpret_cast<void*>(funcs.newp), reinterpret_cast<void*>(funcs.destroy),
                  reinterpret_cast<void*>(funcs.setwindow), reinterpret_cast<void*>(funcs.newstream),
                  reinterpret_cast<void*>(funcs.destroystream), reinterpret_cast<void*>(funcs.asfile),
                  reinterpret_cast<void*>(funcs.writeready), reinterpret_cast<void*>(funcs.write),
                  reinterpret_cast<void*>(funcs.print), reinterpret_cast<void*>(funcs.event),
                  reinterpret_cast<void*>(funcs.urlnotify), reinterpret_cast<void*>(funcs.getvalue),
                  reinterpret_cast<void*>(funcs.setvalue)})
    EXPECT_NE(nullptr, p);
  EXPECT_EQ(nullptr, funcs.javaClass);
  std::memset(&funcs, 0, sizeof funcs);
  // A size that is neither 0 nor large enough is refused. The table was zeroed just before, so a
  // null newp shows that nothing was written ahead of the size check.
  funcs.size = 40;
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, ZMacGetEntryPoints(&funcs));
  EXPECT_EQ(nullptr, funcs.newp) << "a short table is left alone";
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, ZMacGetEntryPoints(nullptr));
}

// The high byte of the version is the major and the low byte the minor: 0x000D is 0.13 and too
// old, 0x000E is 0.14 and the first accepted. 0x010E has a sufficient minor but is refused for its
// major 1.
TEST(ZMacPluginEntriesTest, BrowsersOlderThanFourteenOrOfAnotherMajorAreRefusedBeforeAnythingStarts) {
  ZMacStandinReset();
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, ZMacInitialize(nullptr));
  const struct {
    uint16_t nVersion;
    NPError nExpected;
  } kCases[] = {{0x000D, NPERR_INCOMPATIBLE_VERSION_ERROR},
                {0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR},
                {0x010E, NPERR_INCOMPATIBLE_VERSION_ERROR},
                {0x000E, NPERR_NO_ERROR},
                {0x0018, NPERR_NO_ERROR}};
  for (const auto& c : kCases) {
    CZNPBrowserHost host(0);
    NPNetscapeFuncs table = *host.BrowserFuncs();
    table.version = c.nVersion;
    ZMacStandinReset();
    EXPECT_EQ(c.nExpected, ZMacInitialize(&table)) << c.nVersion;
    // EnterMovies marks the start of the services, so a refused version must leave no such call in
    // the log.
    EXPECT_EQ(c.nExpected == NPERR_NO_ERROR ? 1u : 0u, ZMacStandinCalls("EnterMovies").size()) << c.nVersion;
    if (c.nExpected == NPERR_NO_ERROR) {
      // Shutdown is called just after a successful start. It balances EnterMovies before the next
      // row starts the services again.
      EXPECT_EQ(NPERR_NO_ERROR, ZMacShutdown());
      EXPECT_EQ(1u, ZMacStandinCalls("ExitMovies").size());
    }
  }
}

TEST(ZMacPluginEntriesTest, GetURLNotifyOnAnOldBrowserAnswersEightWithoutACall) {
  CZNPBrowserHost host(8);
  // The table is installed directly, without loading the plug-in, and the host behind it has minor
  // version 8. The wrapper must refuse by itself, so the host's log stays empty.
  ZNPSetBrowserFuncs(host.BrowserFuncs(), kZNPTableBytesThroughConvertPoint, 24);
  _NPP npp = {nullptr, nullptr};
  EXPECT_EQ(NPERR_INCOMPATIBLE_VERSION_ERROR, NPN_GetURLNotify(&npp, "http://h/x.qvx", nullptr, nullptr));
  EXPECT_TRUE(host.Log().empty());
  // The host is a local object, so its table is taken out again before the host goes away.
  ZNPSetBrowserFuncs(nullptr, 0, 24);
}

class ZMacPluginCallbackTest : public CZMacPluginTest {};

TEST_F(ZMacPluginCallbackTest, GetValueAnswersTheNamesTheObjectAndTheLayerOnlyForALiveInstance) {
  ASSERT_NE(nullptr, NewElement());
  const char* szText = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginNameString, &szText));
  EXPECT_STREQ("Quarvel 3D Viewer", szText);
  EXPECT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginDescriptionString, &szText));
  EXPECT_STREQ("Quarvel 3D Viewer - Mozilla Plug-In v5.0.94.0", szText);
  NPObject* pObject = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginScriptableNPObject, &pObject));
  ASSERT_NE(nullptr, pObject);
  // GetValue gives the caller a reference of its own to the scriptable object, which has to be
  // given back.
  m_pHost->BrowserFuncs()->releaseobject(pObject);
  CZMacLayer* pLayer = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginCoreAnimationLayer, &pLayer));
  ASSERT_NE(nullptr, pLayer);
  EXPECT_EQ(pLayer, Player()->GetCoreAnimationLayer()) << "made once";
  // One reference belongs to the player and one was added for the caller of GetValue. The Release
  // below gives back the caller's; the player's must stay.
  EXPECT_EQ(2, pLayer->GetRetainCount()) << "the player's and the browser's";
  pLayer->Release();
  int nValue = 0;
  EXPECT_EQ(NPERR_GENERIC_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginDrawingModel, &nValue));
  NPPluginFuncs funcs = m_pHost->PluginFuncs();
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, funcs.getvalue(nullptr, NPPVpluginNameString, &szText));
  // An instance whose plug-in data is null, that is, one without a player. The entries must check
  // for this as well as for a null instance.
  _NPP empty = {nullptr, nullptr};
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, funcs.getvalue(&empty, NPPVpluginNameString, &szText));
  EXPECT_EQ(NPERR_NO_ERROR, funcs.destroy(&empty, nullptr)) << "no player: nothing to destroy";
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, funcs.destroy(nullptr, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, funcs.setvalue(nullptr, NPNVWindowNPObject, nullptr));
  // The two entries below have no error code to return, so they use their own values: 0 for an
  // event not handled and -1 for a failed write.
  EXPECT_EQ(0, funcs.event(&empty, nullptr));
  EXPECT_EQ(-1, funcs.write(&empty, nullptr, 0, 0, nullptr));
}

TEST_F(ZMacPluginCallbackTest, AWindowlessElementTellsTheBrowserThroughPointersToBytes) {
  ASSERT_NE(nullptr, NewElement({{"Windowless", "true"}}));
  EXPECT_TRUE(Player()->IsWindowless());
  const auto& values = m_pHost->SetValues();
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(NPPVpluginWindowBool, values[0].nVariable);
  // The value is an address, not the flag itself. It is read here after the plug-in's call has
  // returned, so the byte it points to has to outlive that call.
  EXPECT_EQ(0, *reinterpret_cast<const NPBool*>(values[0].nValue));
  EXPECT_EQ(NPPVpluginTransparentBool, values[1].nVariable);
  EXPECT_EQ(1, *reinterpret_cast<const NPBool*>(values[1].nValue));
}

TEST_F(ZMacPluginCallbackTest, FullPagePrintingIsLeftToTheBrowser) {
  ASSERT_NE(nullptr, NewElement());
  // Starts as 1, so that the 0 expected below has to come from the print call.
  NPBool bPrinted = 1;
  m_pHost->Print(m_nElement, NP_FULL, &bPrinted);
  EXPECT_EQ(0, bPrinted);
}

namespace {
// The plug-in's Write with the first allocation inside it failing, while armed.
NPP_WriteProcPtr s_pRealWrite = nullptr;
bool s_bFailNextWrite = false;
// Arms the countdown for one call of the real Write. The flag is cleared first, so later writes
// run normally, and the countdown is zeroed afterwards, so a failure that was not used up cannot
// hit the test's own allocations.
int32_t FailingWrite(NPP instance, NPStream* pStream, int32_t nOffset, int32_t nLength, void* pBuffer) {
  s_nFailAllocations = s_bFailNextWrite ? 1 : 0;
  s_bFailNextWrite = false;
  const int32_t nTaken = s_pRealWrite(instance, pStream, nOffset, nLength, pBuffer);
  s_nFailAllocations = 0;
  return nTaken;
}
// Stands in for the plug-in's own entry: it lets the real one fill the table, remembers its Write
// and puts FailingWrite in its place, so the browser calls the wrapper without knowing.
NPError EntriesWithFailingWrite(NPPluginFuncs* pFuncs) {
  const NPError nError = ZMacGetEntryPoints(pFuncs);
  s_pRealWrite = pFuncs->write;
  pFuncs->write = FailingWrite;
  return nError;
}
}  // namespace

TEST_F(ZMacPluginCallbackTest, AFailedAllocationInWriteAlertsStopsTheTimerAndLaterEventsAreIgnored) {
  SZNPPluginEntries entries = ZMacPluginEntries();
  entries.pGetEntryPoints = EntriesWithFailingWrite;
  // The browser made by SetUp was loaded with the ordinary entries. It is destroyed in a separate
  // step, because reset with a new host would build the second one before the first had gone.
  m_pHost.reset();
  m_pHost.reset(new CZNPBrowserHost(24, &m_Platform));
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->Load(entries));
  Answer(NPNVsupportsCoreGraphicsBool, 1);
  ASSERT_NE(nullptr, NewElement());
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 0, 0, 40, 30));
  // The window, this paint and the first stream bring the player to the playing state, in which
  // its frame timer exists. Without that there would be no timer for the failure to stop.
  m_pHost->Paint(m_nElement);
  SZNPStreamFeed feed;
  feed.url = "http://test.invalid/example.qvx";
  feed.bytes = ZMacExampleStream();
  m_pHost->FeedStream(m_nElement, feed);
  ASSERT_TRUE(Player()->IsReady());
  ASSERT_TRUE(Player()->IsPlaying());
  EXPECT_EQ(1, ZMacStandinTimerCount()) << "the frame loop runs on the event loop";

  ZMacStandinReset();
  ZMacStandinSetKeyModifiers(0);
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  pRequest->Init("http://test.invalid/next.qvx", false, CZDownloadRequest::kLoadMerge, false, 0, nullptr,
                 nullptr, nullptr);
  // 7 is the success result. The download appears as one request in the browser's record, whose
  // notify data is needed below.
  ASSERT_EQ(7, Player()->StartDownload(pRequest));
  ASSERT_EQ(1u, m_pHost->Requests().size());
  SZNPStreamFeed next;
  next.url = "http://test.invalid/next.qvx";
  next.bytes = ZMacExampleStream();
  // The notify data ties this stream to the request just made, so the bytes go to that download
  // instead of starting an unrelated one.
  next.pNotifyData = m_pHost->Requests()[0].pNotifyData;
  next.bURLNotify = true;
  // Set as late as possible, because the first Write after it uses it up.
  s_bFailNextWrite = true;
  const SZNPStreamResult result = m_pHost->FeedStream(m_nElement, next);
  EXPECT_TRUE(result.bRefused);
  ASSERT_TRUE(Player()->IsOutOfMemory());
  ASSERT_EQ(1u, ZMacStandinAlerts().size());
  EXPECT_EQ("The Quarvel 3D Viewer has run out of memory.", ZMacStandinAlerts()[0].message);
  EXPECT_EQ(kAlertStopAlert, ZMacStandinAlerts()[0].nType);
  EXPECT_EQ(0, ZMacStandinTimerCount()) << "the update timer was removed";
  ZMacStandinReset();
  // The player still exists, but a click is now answered with 0, and neither it nor the paint
  // reaches MoviesTask.
  EXPECT_EQ(0, m_pHost->Pointer(m_nElement, 5, 5, true));
  m_pHost->Paint(m_nElement);
  EXPECT_TRUE(ZMacStandinCalls("MoviesTask").empty()) << "events are not looked at";
  // Gives back the test's own reference, held until here so that the request outlives the failed
  // download.
  pRequest->Release();
}
