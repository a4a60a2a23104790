// The test browser against the dummy plug-in linked into this program: the portable
// half, which runs wherever the engine does (under Wine for both Windows targets too).
#include "CZNPBrowserHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "CZNPStepScript.h"
#include "ZDummyPlugin.h"
#include "ZNPPicture.h"
#include "ZNPScenarios.h"
#include "ZPngEncode.h"

namespace {

// The entry points as a loader finds them, with the exports' calling convention.
NPError ZNP_EXPORT_CALL LinkedGetEntryPoints(NPPluginFuncs* p) {
  return ZDummyGetEntryPoints(p);
}
NPError ZNP_EXPORT_CALL LinkedInitialize(NPNetscapeFuncs* p) {
  return ZDummyInitialize(p);
}
NPError ZNP_EXPORT_CALL LinkedShutdown() {
  return ZDummyShutdown();
}

// The three NP_ exports go through wrappers with the loader's calling convention, while pMain is
// passed as it is. One entries value therefore serves both ways of loading, and the loading call
// chooses between them.
SZNPPluginEntries LinkedDummy() {
  SZNPPluginEntries entries;
  entries.pGetEntryPoints = LinkedGetEntryPoints;
  entries.pInitialize = LinkedInitialize;
  entries.pShutdown = LinkedShutdown;
  entries.pMain = ZDummyMain;
  return entries;
}

// The plug-in's log belongs to the process and not to a host, so lines from an earlier test would
// still be there. SetUp clears it once per test. Tests that loop over several hosts clear it again
// in each pass, because they read the first matching line by index.
class CZNPBrowserHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ZDummyClearLog(); }
  std::string Log() const { return ZDummyLog(); }
};

}  // namespace

TEST_F(CZNPBrowserHostTest, EveryCallbackInTableOrder) {
  for (bool bMain : {false, true}) {
    ZDummyClearLog();
    CZNPBrowserHost host(24);
    CZNPStepScript script(&host, LinkedDummy());
    std::string text = kZNPAllCallbacksScript;
    // Replaces the four letters of the first "load" in the shared script, so the load step must
    // come before any other text containing them. The rest of the script stays the same, which
    // lets both ways of loading be held to one callback list.
    if (bMain) text.replace(text.find("load"), 4, "load main");
    ASSERT_TRUE(script.Run(text)) << script.Error();
    // Compares names and their order, not arguments. The whole log is printed on a mismatch
    // because the position of a missing callback matters most.
    EXPECT_EQ(ZNPAllCallbackNames(), ZNPCallbackNames(Log())) << Log();
    EXPECT_EQ(bMain ? "main" : "NP_GetEntryPoints size=0", ZNPLogLines(Log(), bMain ? "main" : "NP_G")[0]);
    EXPECT_EQ(1u, ZNPLogLines(Log(), "NP_Shutdown").size());
    // Two is the resting count in these tests, reached once the plug-in has handed back its window
    // and document references. A higher number means that something is still held.
    EXPECT_EQ(2, host.LiveObjects());
    EXPECT_EQ(0, host.LiveAllocations());
  }
}

TEST_F(CZNPBrowserHostTest, PluginTableSizeZeroIsFilledAndTooSmallRefused) {
  {
    CZNPBrowserHost host(24);
    // Without a size argument the plug-in sees a table size of 0, as the "size=0" log line in the
    // test above shows. It must then fill the table and write its own size and version into it.
    EXPECT_EQ(NPERR_NO_ERROR, host.Load(LinkedDummy()));
    EXPECT_EQ(kZNPPluginFuncsMinSize, host.PluginFuncs().size);
    EXPECT_EQ(24, host.PluginFuncs().version);
    EXPECT_NE(nullptr, host.PluginFuncs().setvalue);
  }
  // The last size is one byte below the minimum and pins the exact limit. A table that small has
  // no room for every callback, so the load has to fail as a whole and not fill part of the table.
  for (uint16_t nSize : {uint16_t(40), uint16_t(56), uint16_t(kZNPPluginFuncsMinSize - 1)}) {
    CZNPBrowserHost host(24);
    EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, host.Load(LinkedDummy(), false, nSize)) << nSize;
    // A refused load must leave newp null. The host then answers -1 for a new element and has no
    // callback to call.
    EXPECT_EQ(nullptr, host.PluginFuncs().newp) << nSize;
    EXPECT_EQ(-1, host.NewElement({})) << "no element without a plug-in";
  }
}

// Bytes the plug-in received equal the fixture, whatever the pieces and whether the
// browser knows the end.
TEST_F(CZNPBrowserHostTest, StreamBytesArriveWhole) {
  // Chosen to leave a remainder for the larger pieces: 70001 is 65536 + 4465, and 10000 pieces of
  // 7 plus one byte. Both a short last piece and a second large piece are therefore covered.
  const uint32_t kSize = 70001;
  const std::vector<uint8_t> fixture = ZNPFixtureBytes(kSize);
  char expected[128];
  // The hash is computed here from the fixture and by the plug-in from what it was given, so a
  // lost, repeated or reordered piece shows up even when the byte count is right.
  std::snprintf(expected, sizeof expected, "NPP_DestroyStream reason=0 bytes=%u hash=%08x", unsigned(kSize),
                unsigned(ZNPHash(fixture)));
  struct Case {
    uint32_t nPiece;
    bool bEndKnown;
    const char* szWriteReady;
  };
  // Where the plug-in asks for 1048576 bytes, more than the whole fixture, the browser's piece
  // size decides. With 1000 against 65536, or 3 against 7, the plug-in's answer is the smaller one
  // and must win. At 1000 a time the fixture needs at least 71 writes.
  const Case cases[] = {{1, true, "1048576"},      {7, false, "1048576"}, {65536, true, "1048576"},
                        {65536, false, "1048576"}, {65536, true, "1000"}, {7, true, "3"}};
  for (const Case& c : cases) {
    ZDummyClearLog();
    CZNPBrowserHost host(19);
    ASSERT_EQ(NPERR_NO_ERROR, host.Load(LinkedDummy()));
    // Attributes reach the plug-in as name and value text, as from a page's element. The dummy
    // takes the answer it gives to NPP_WriteReady from this one.
    int32_t nElement = host.NewElement({{"WriteReady", c.szWriteReady}});
    ASSERT_GE(nElement, 0);
    SZNPStreamFeed feed;
    feed.bytes = fixture;
    feed.nMaxPiece = c.nPiece;
    feed.bEndKnown = c.bEndKnown;
    SZNPStreamResult result = host.FeedStream(nElement, feed);
    EXPECT_EQ(kSize, result.nDelivered) << c.nPiece;
    EXPECT_EQ(NPRES_DONE, result.nReason);
    ASSERT_EQ(1u, ZNPLogLines(Log(), "NPP_DestroyStream").size());
    EXPECT_EQ(expected, ZNPLogLines(Log(), "NPP_DestroyStream")[0]) << c.nPiece;
    char newStream[128];
    // A stream whose length the browser does not know is announced with an end of 0, so the
    // plug-in has to cope without a total. The bytes and the end reason must come out the same
    // either way.
    std::snprintf(newStream, sizeof newStream, "end=%u", c.bEndKnown ? unsigned(kSize) : 0u);
    EXPECT_NE(std::string::npos, ZNPLogLines(Log(), "NPP_NewStream")[0].find(newStream));
    // No piece is larger than asked for, by the browser or by the plug-in.
    uint32_t nLimit = std::min<uint32_t>(c.nPiece, uint32_t(std::atoi(c.szWriteReady)));
    // The space after NPP_Write keeps NPP_WriteReady lines out, which do not have the two numbers
    // read below.
    for (const std::string& line : ZNPLogLines(Log(), "NPP_Write ")) {
      int nOffset = 0, nLength = 0;
      // The offset is read just to get to the length behind it. Order and completeness are already
      // covered by the hash.
      ASSERT_EQ(2, std::sscanf(line.c_str(), "NPP_Write %d %d", &nOffset, &nLength));
      ASSERT_LE(uint32_t(nLength), nLimit);
    }
  }
}

// A plug-in that takes nothing, or refuses the data, ends its stream in bounded steps.
TEST_F(CZNPBrowserHostTest, StreamThatStopsEndsInBoundedSteps) {
  struct Case {
    const char* szName;
    const char* szValue;
    // True where the plug-in never has room for data, false where it answers a write with an
    // error. The two outcomes exclude each other, so one flag gives the expected value of both
    // result fields.
    bool bStalled;
  };
  // A WriteReady of 0 or less means no room, and a browser that kept asking would loop forever. A
  // negative answer from NPP_Write is the plug-in's way to refuse the stream.
  for (const Case& c :
       {Case{"WriteReady", "0", true}, Case{"WriteReady", "-5", true}, Case{"Write", "-1", false}}) {
    ZDummyClearLog();
    CZNPBrowserHost host(24);
    ASSERT_EQ(NPERR_NO_ERROR, host.Load(LinkedDummy()));
    int32_t nElement = host.NewElement({{c.szName, c.szValue}});
    SZNPStreamFeed feed;
    feed.bytes = ZNPFixtureBytes(1000);
    SZNPStreamResult result = host.FeedStream(nElement, feed);
    EXPECT_EQ(c.bStalled, result.bStalled) << c.szName << c.szValue;
    EXPECT_EQ(!c.bStalled, result.bRefused);
    EXPECT_EQ(0u, result.nDelivered);
    // The bound does not depend on the 1000 bytes offered: the host has to give up after a few
    // fruitless calls.
    EXPECT_LE(result.nSteps, 8);
    EXPECT_EQ(NPRES_NETWORK_ERR, result.nReason);
    // The plug-in must still get its NPP_DestroyStream, with reason 1 for NPRES_NETWORK_ERR. A
    // refused write counts no bytes, so all three cases print the same line.
    EXPECT_EQ("NPP_DestroyStream reason=1 bytes=0 hash=811c9dc5", ZNPLogLines(Log(), "NPP_DestroyStream")[0]);
    bool bLogged = false;
    // This reads the host's own log, not the plug-in's: giving up on a stream has to be noted on
    // the browser side too.
    for (const std::string& line : host.Log()) bLogged |= line.find("; ended") != std::string::npos;
    EXPECT_TRUE(bLogged);
  }
}

TEST_F(CZNPBrowserHostTest, ElementDestroyedInPageCallLeavesHostClean) {
  CZNPBrowserHost host(24);
  CZNPStepScript script(&host, LinkedDummy());
  // The page function is registered before the element exists. The plug-in then calls Kill from
  // inside one of its own callbacks, so NPP_Destroy arrives while that callback is still on the
  // stack, which is the case under test.
  ASSERT_TRUE(script.Run(R"(
    load
    page Kill destroy
    new PageCall=Kill
    window pixels 0 0 4 4
  )")) << script.Error();
  ASSERT_EQ(1u, host.PageCalls().size());
  EXPECT_EQ("Kill", host.PageCalls()[0].function);
  EXPECT_EQ(std::vector<std::string>{"dummy"}, host.PageCalls()[0].args);
  EXPECT_FALSE(host.IsLive(script.Element()));
  EXPECT_EQ(0, host.ZombieElements());
  EXPECT_EQ(2, host.LiveObjects()) << "the window and document references were given back";
  EXPECT_EQ(0, host.LiveAllocations());
  EXPECT_EQ(1u, ZNPLogLines(Log(), "NPP_Destroy").size());
  // The plug-in may not free its instance while an outer callback still uses it. It notes the
  // destruction and deletes once the call has unwound, exactly once.
  EXPECT_EQ(1u, ZNPLogLines(Log(), "deferred delete").size());
  // The page call itself still succeeds, and the plug-in sees on its return that the element went
  // away in the meantime.
  EXPECT_EQ("page call Kill -> 1 destroyed=1", ZNPLogLines(Log(), "page call")[0]);
  // Later calls for the element are not made.
  EXPECT_EQ(0, host.Paint(script.Element()));
  SZNPStreamFeed feed;
  // An empty feed is enough here, since the dead element is turned away before a stream is opened.
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, host.FeedStream(script.Element(), feed).nNewStreamError);
}

TEST_F(CZNPBrowserHostTest, WindowlessFlagsFollowBrowserVersion) {
  // The version decides how a boolean is passed to NPN_SetValue, whose value argument is a void
  // pointer. For minor version 12 the plug-in passes the address of a boolean, for 19 the boolean
  // itself in place of the pointer.
  for (uint16_t nMinor : {uint16_t(12), uint16_t(19)}) {
    CZNPBrowserHost host(nMinor);
    ASSERT_EQ(NPERR_NO_ERROR, host.Load(LinkedDummy()));
    ASSERT_GE(host.NewElement({{"Windowless", "true"}}), 0);
    std::vector<CZNPBrowserHost::SZSetValue> flags;
    // The plug-in may set other variables as well, so just the two flags are kept, in the order
    // they were set.
    for (const auto& v : host.SetValues())
      if (v.nVariable == NPPVpluginWindowBool || v.nVariable == NPPVpluginTransparentBool) flags.push_back(v);
    ASSERT_EQ(2u, flags.size());
    EXPECT_EQ(NPPVpluginWindowBool, flags[0].nVariable);
    EXPECT_EQ(NPPVpluginTransparentBool, flags[1].nVariable);
    // With 12 the host reads what the pointer points at, 0 for windowed and 1 for transparent.
    // With 19 the pointer value itself is 0 or 1, and reading through it would access address 0 or
    // 1.
    if (nMinor == 12) {
      EXPECT_EQ(0, flags[0].nPointee);
      EXPECT_EQ(1, flags[1].nPointee);
    } else {
      EXPECT_EQ(0u, flags[0].nValue);
      EXPECT_EQ(1u, flags[1].nValue);
    }
  }
}

TEST_F(CZNPBrowserHostTest, GetURLNotifyCanBeRefused) {
  for (bool bRefuse : {false, true}) {
    ZDummyClearLog();
    CZNPBrowserHost host(24);
    CZNPStepScript script(&host, LinkedDummy());
    // The refusal has to stand in the script before the load and the element, so that it is in
    // force when the plug-in asks.
    ASSERT_TRUE(script.Run(std::string(bRefuse ? "refuse-geturlnotify\n" : "") +
                           "load\nnew GetURL=http://test.invalid/more.qvx\nwindow pixels 0 0 2 2\n"))
        << script.Error();
    // A refused request is not recorded, so a test cannot go on to answer it by mistake.
    EXPECT_EQ(bRefuse ? 0u : 1u, host.Requests().size());
    // The number after the arrow is the NPError the plug-in got back: 0 for success, 1 for
    // NPERR_GENERIC_ERROR.
    EXPECT_EQ(std::string("NPN_GetURLNotify http://test.invalid/more.qvx -> ") + (bRefuse ? "1" : "0"),
              ZNPLogLines(Log(), "NPN_GetURLNotify")[0]);
  }
}

// Invalidations are recorded, then painted into the element's pixels, which are read
// back and written as a picture.
TEST_F(CZNPBrowserHostTest, InvalidatedAreaIsPaintedAndReadBack) {
  CZNPBrowserHost host(24);
  // Set before the script runs, so the answer is in place for whatever the plug-in asks while it
  // is loaded and its element is made.
  host.AnswerGetValue(NPNVsupportsCocoaBool, NPERR_NO_ERROR, 1);
  CZNPStepScript script(&host, LinkedDummy());
  ASSERT_TRUE(script.Run("load\nnew Invalidate=true Color=#FF8000\nwindow pixels 0 0 6 4\n"))
      << script.Error();
  ASSERT_EQ(1u, host.Invalidations(script.Element()).size());
  // The rectangle covers the whole 6 by 4 window, so every pixel is expected to be painted below.
  EXPECT_EQ(4, host.Invalidations(script.Element())[0].bottom);
  EXPECT_EQ(6, host.Invalidations(script.Element())[0].right);
#if defined(_WIN32)
  // The Windows form paints through a device context (windows/): a pixel buffer is not one.
  EXPECT_EQ(1, host.Paint(script.Element()));
#else
  EXPECT_EQ(1, host.Paint(script.Element()));
  // Painting uses up the recorded areas. If they stayed, a later check could not tell a new
  // invalidation from an old one.
  EXPECT_TRUE(host.Invalidations(script.Element()).empty());
  std::vector<uint8_t> rgba;
  int32_t nWidth = 0, nHeight = 0;
  ASSERT_TRUE(host.ReadPixels(script.Element(), &rgba, &nWidth, &nHeight));
  // Four bytes per pixel: 6 * 4 * 4 = 96.
  ASSERT_EQ(6u * 4u * 4u, rgba.size());
  // Each step is one pixel, compared with the three parts of #FF8000. Its fourth byte is not
  // checked here, but it takes part in the comparison after the PNG round trip.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(0xFF, rgba[i]);
    ASSERT_EQ(0x80, rgba[i + 1]);
    ASSERT_EQ(0x00, rgba[i + 2]);
  }
  std::string path = ::testing::TempDir() + "npapi-painted.png";
  ASSERT_EQ(7, ZNPWritePNG(path, rgba, nWidth, nHeight));
  std::FILE* pFile = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, pFile);
  std::vector<uint8_t> png(4096);
  // The buffer shrinks to the bytes actually read, so the decoder gets the file's true length. The
  // picture holds 96 bytes of pixels, so 4096 leaves ample room for the file.
  png.resize(std::fread(png.data(), 1, png.size(), pFile));
  std::fclose(pFile);
  // The bytes are in memory by now, so the file can go before the remaining checks. A failed
  // assertion below then leaves nothing in the temporary directory.
  std::remove(path.c_str());
  std::vector<uint8_t> decoded;
  int32_t w = 0, h = 0;
  ASSERT_EQ(7, ZDecodePNG(png.data(), png.size(), &w, &h, &decoded));
  EXPECT_EQ(rgba, decoded);
#endif
}

TEST_F(CZNPBrowserHostTest, PointerAndKeysReachThePlugin) {
  CZNPBrowserHost host(24);
  CZNPStepScript script(&host, LinkedDummy());
  // The element sits at 10, 20 and the pointer at 3, 4 inside it. The expected events differ by
  // platform in whether that origin is added.
  ASSERT_TRUE(script.Run("load\nnew\nwindow pixels 10 20 8 8\npointer 3 4\nkey 65\n")) << script.Error();
  std::vector<std::string> events = ZNPLogLines(Log(), "NPP_HandleEvent");
  // One pointer step makes two events, a press and a release, and the key step makes one.
  ASSERT_EQ(3u, events.size());
#if defined(_WIN32)
  // Positions are relative to the element and packed into one number, y in the high 16 bits: 4 *
  // 65536 + 3 = 262147. 513 and 514 are the left button's down and up messages, 256 is a key
  // press.
  EXPECT_EQ("NPP_HandleEvent 513 1 262147", events[0]);
  EXPECT_EQ("NPP_HandleEvent 514 0 262147", events[1]);
  EXPECT_EQ("NPP_HandleEvent 256 65 1", events[2]);
#else
  // Positions include the element's origin: 10 + 3 = 13 and 20 + 4 = 24. Kinds 1, 2 and 3 are the
  // Carbon mouse down, mouse up and key down events.
  EXPECT_EQ("NPP_HandleEvent carbon 1 0 13 24", events[0]);
  EXPECT_EQ("NPP_HandleEvent carbon 2 0 13 24", events[1]);
  EXPECT_EQ("NPP_HandleEvent carbon 3 65 0 0", events[2]);
#endif
}

// Each end reason reaches NPP_DestroyStream and NPP_URLNotify as given; a stream asked
// for as a file gets its file once complete.
TEST_F(CZNPBrowserHostTest, StreamEndsWithEachReason) {
  for (NPReason nReason : {NPRES_DONE, NPRES_NETWORK_ERR, NPRES_USER_BREAK}) {
    ZDummyClearLog();
    CZNPBrowserHost host(24);
    CZNPStepScript script(&host, LinkedDummy());
    ASSERT_TRUE(script.Run("load\nnew AsFile=true\nstream 30 piece=7 notify asfile=got.bin reason=" +
                           std::to_string(nReason)))
        << script.Error();
    ASSERT_EQ(1u, script.Streams().size());
    // The type is the plug-in's choice, made in NPP_NewStream because of the AsFile attribute, and
    // the host reports it back in the stream's result.
    EXPECT_EQ(NP_ASFILEONLY, script.Streams()[0].nType);
    std::string reason = "reason=" + std::to_string(nReason);
    EXPECT_NE(std::string::npos, ZNPLogLines(Log(), "NPP_DestroyStream")[0].find(reason));
    EXPECT_NE(std::string::npos, ZNPLogLines(Log(), "NPP_URLNotify")[0].find(reason));
    // Expected for all three reasons: the script's asfile option hands over the name even when the
    // stream is ended with an error or a user break.
    EXPECT_EQ("NPP_StreamAsFile got.bin", ZNPLogLines(Log(), "NPP_StreamAsFile")[0]);
  }
}

// The browser's scripting runtime as a plug-in sees it through the table.
TEST_F(CZNPBrowserHostTest, ScriptingRuntime) {
  CZNPBrowserHost host(24);
  ASSERT_EQ(NPERR_NO_ERROR, host.Load(LinkedDummy()));
  int32_t nElement = host.NewElement({});
  NPP npp = host.Instance(nElement);
  NPNetscapeFuncs* b = host.BrowserFuncs();

  NPIdentifier id = b->getstringidentifier("GetWebParam");
  // The same text must always give the same identifier, since plug-ins compare identifiers as
  // plain values and not by their text.
  EXPECT_EQ(id, b->getstringidentifier("GetWebParam"));
  EXPECT_NE(id, b->getstringidentifier("SetWebParam"));
  EXPECT_TRUE(b->identifierisstring(id));
  NPUTF8* szName = b->utf8fromidentifier(id);
  EXPECT_STREQ("GetWebParam", szName);
  // The name is a copy in the browser's memory and has to go back through memfree, not through the
  // C library's free.
  b->memfree(szName);
  NPIdentifier seven = b->getintidentifier(7);
  EXPECT_FALSE(b->identifierisstring(seven));
  EXPECT_EQ(7, b->intfromidentifier(seven));

  // An object of the plug-in's class lives until its last release.
  static int s_nDeallocated;
  // The counter is static so that the lambda below captures nothing and can become the plain
  // function pointer NPClass needs. Being static it survives a repeated run, hence the reset.
  s_nDeallocated = 0;
  // With allocate left null the host makes the object's memory itself. The deallocate below
  // releases it with std::free, so the host has to take it from malloc.
  NPClass pluginClass = {};
  pluginClass.structVersion = NP_CLASS_STRUCT_VERSION;
  pluginClass.deallocate = [](NPObject* p) {
    ++s_nDeallocated;
    std::free(p);
  };
  // The count goes 1 on creation, 2 after the retain, 1 after the first release and 0 after the
  // second, and deallocate may run just at that last step.
  NPObject* pObject = b->createobject(npp, &pluginClass);
  ASSERT_NE(nullptr, pObject);
  EXPECT_EQ(1u, pObject->referenceCount);
  EXPECT_EQ(pObject, b->retainobject(pObject));
  b->releaseobject(pObject);
  EXPECT_EQ(0, s_nDeallocated);
  b->releaseobject(pObject);
  EXPECT_EQ(1, s_nDeallocated);

  // The page: window, its "document", a page function called and evaluated.
  int32_t nHooked = -1;
  host.AddPageFunction("OnLoaded", [&nHooked](int32_t n) { nHooked = n; });
  NPObject* pWindow = nullptr;
  // The window comes with a reference the caller owns, as does the object in the document variant.
  // Both are given back below, before the object count is checked.
  ASSERT_EQ(NPERR_NO_ERROR, b->getvalue(npp, NPNVWindowNPObject, &pWindow));
  NPVariant document;
  ASSERT_TRUE(b->getproperty(npp, pWindow, b->getstringidentifier("document"), &document));
  ASSERT_EQ(NPVariantType_Object, document.type);
  EXPECT_TRUE(b->hasmethod(npp, document.value.objectValue, b->getstringidentifier("OnLoaded")));
  EXPECT_FALSE(b->hasmethod(npp, document.value.objectValue, b->getstringidentifier("Other")));
  NPVariant args[3], result;
  args[0].type = NPVariantType_Int32;
  args[0].value.intValue = 5;
  args[1].type = NPVariantType_Bool;
  args[1].value.boolValue = true;
  args[2].type = NPVariantType_Double;
  args[2].value.doubleValue = 1.5;
  EXPECT_TRUE(
      b->invoke(npp, document.value.objectValue, b->getstringidentifier("OnLoaded"), args, 3, &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
  // The hook gets the number of the element the call came from, which lets one page function serve
  // several elements.
  EXPECT_EQ(nElement, nHooked);
  // The 14 counts the script's characters without the terminator, as NPString lengths do.
  NPString script = {"OnLoaded('x');", 14};
  EXPECT_TRUE(b->evaluate(npp, document.value.objectValue, &script, &result));
  // The invoke and the evaluated script each count as a page call, but just the second one adds to
  // the evaluated texts. Arguments are recorded as text whatever their type was.
  ASSERT_EQ(2u, host.PageCalls().size());
  EXPECT_EQ((std::vector<std::string>{"5", "true", "1.5"}), host.PageCalls()[0].args);
  EXPECT_EQ(std::vector<std::string>{"OnLoaded('x');"}, host.Evaluated());
  b->releasevariantvalue(&document);
  b->releaseobject(pWindow);
  EXPECT_EQ(2, host.LiveObjects());

  // Strings the plug-in made with the browser's memory go back through the variant.
  NPVariant text;
  text.type = NPVariantType_String;
  char* pChars = static_cast<char*>(b->memalloc(3));
  // Copies three bytes to include the terminator, while the length set next is 2 and leaves it
  // out.
  std::memcpy(pChars, "ab", 3);
  text.value.stringValue = {pChars, 2};
  EXPECT_EQ(1, host.LiveAllocations());
  // Releasing the variant frees the characters, so the plug-in must not pass them to memfree as
  // well. The variant becomes void and no longer offers the freed text.
  b->releasevariantvalue(&text);
  EXPECT_EQ(0, host.LiveAllocations());
  EXPECT_EQ(NPVariantType_Void, text.type);
}

// A host made and gone inside another's life leaves the outer one working and clean.
TEST_F(CZNPBrowserHostTest, NestedHostsEachTakeTheirOwnCalls) {
  // Browser functions such as memalloc take neither a host nor an instance, so the hosts
  // themselves must settle who gets a call. Both also load the same linked plug-in.
  CZNPBrowserHost outer(24);
  ASSERT_EQ(NPERR_NO_ERROR, outer.Load(LinkedDummy()));
  int32_t nElement = outer.NewElement({{"PageCall", "Hello"}});
  outer.AddPageFunction("Hello");
  {
    // Has another version than the outer host, and ends with this block while the outer element is
    // still alive.
    CZNPBrowserHost inner(19);
    ASSERT_EQ(NPERR_NO_ERROR, inner.Load(LinkedDummy()));
    ASSERT_GE(inner.NewElement({}), 0);
  }
  // The plug-in makes its page call after the inner host is gone. It must land in the outer host,
  // which proves that the inner teardown did not take the browser's functions with it.
  ASSERT_EQ(NPERR_NO_ERROR, outer.SetWindow(nElement, EZNPWindowKind::kPixelBuffer, 0, 0, 2, 2));
  EXPECT_EQ(1u, outer.PageCalls().size());
  EXPECT_EQ(2, outer.LiveObjects());
}

namespace {

// A plug-in whose NPP_New does not come back in time (it gives up after a while, so a
// broken watchdog fails the test instead of holding it).
NPError SlowNew(NPMIMEType, NPP, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  // Twenty seconds against a limit of one leaves a wide margin on a slow machine.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  return NPERR_NO_ERROR;
}
NPError ZNP_EXPORT_CALL SlowGetEntryPoints(NPPluginFuncs* p) {
  // All callbacks but newp stay null, which is enough because the run ends inside NPP_New.
  NPPluginFuncs callbacks = {};
  callbacks.newp = SlowNew;
  return ZNPFillPluginFuncs(p, 24, callbacks);
}
// Reports success without doing anything, so that the load goes through and the element's creation
// is reached.
NPError ZNP_EXPORT_CALL SlowInitialize(NPNetscapeFuncs*) {
  return NPERR_NO_ERROR;
}

}  // namespace

TEST(CZNPBrowserHostDeathTest, CallThatOutlastsItsTimeEndsTheRun) {
  // In this style the child process starts the test program afresh instead of continuing from a
  // fork, which matters when threads are involved. The one second limit and the exit with code 3
  // stay in the child, so the other tests are not affected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CZNPBrowserHost::SetStepTimeout(1);
        CZNPBrowserHost host(24);
        SZNPPluginEntries entries;
        entries.pGetEntryPoints = SlowGetEntryPoints;
        entries.pInitialize = SlowInitialize;
        host.Load(entries);
        host.NewElement({});
      },
      ::testing::ExitedWithCode(3), "NPP_New did not return within 1 s");
}
