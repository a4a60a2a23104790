// The Mac player against the test browser: model negotiation, windows, the drawing
// nesting of QuickDraw ports, invalidation in each model, the pointer's position, and
// the example's frame drawn through a CGL pixel buffer into the browser's bitmap.
#include "CZWebBrowserNP.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CZCAOpenGLLayer.h"
#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZMouseState.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "IZGraphPort3D.h"
#include "SZMacEvents.h"
#include "ZMacStandin.h"
#include "ZMacTestPlugin.h"
#include "ZPngEncode.h"

namespace {

// One frame of the frame loop at 30 frames a second.
constexpr uint64_t kFrameMicroseconds = 33334;

// The command-line player's reviewed picture of the example's first frame at 80 x 60:
// within 2 per channel on all but 0.1 % of the pixels; skipped on another renderer.
void CompareWithReference(const std::vector<uint8_t>& pixels) {
  const char* szRenderer = ZMacStandinGLString(0x1F01);
  const char* szVersion = ZMacStandinGLString(0x1F02);
  const std::string sRenderer = szRenderer ? szRenderer : "", sVersion = szVersion ? szVersion : "";
  // Other renderers may round edges and colours differently, so the picture is compared only when
  // both strings match exactly. Otherwise the helper returns without failing the test.
  if (sRenderer != "llvmpipe (LLVM 15.0.6, 256 bits)" ||
      sVersion != "4.5 (Compatibility Profile) Mesa 22.3.6") {
    std::printf("the reference picture is not compared on \"%s\" / \"%s\"\n", sRenderer.c_str(),
                sVersion.c_str());
    return;
  }
  std::ifstream in(std::string(QV_TOOLS_TEST_DATA) + "/example-frame.png", std::ios::binary);
  ASSERT_TRUE(in) << "reference picture missing";
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> reference;
  int32_t w = 0, h = 0;
  ASSERT_EQ(ZDecodePNG(png.data(), png.size(), &w, &h, &reference), 7);
  // The loop below indexes the reference with positions from pixels, so unequal sizes must stop
  // here. An ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(reference.size(), pixels.size());
  int nOff = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    bool bOff = false;
    // A pixel counts once however many of its channels are off. The fourth byte is not compared.
    for (size_t c = 0; c < 3; ++c) bOff |= std::abs(int(pixels[i + c]) - int(reference[i + c])) > 2;
    nOff += bOff ? 1 : 0;
  }
  // The 0.1 % limit in whole numbers: 80 x 60 is 4800 pixels, so 4 may differ (4000) but 5 may not
  // (5000).
  EXPECT_LE(nOff * 1000, w * h) << nOff << " pixels differ from the reference";
}

// The helpers follow a browser's order: the model answers, the element, its window, a paint, then
// the stream. Tests that need another order or a special window call the plug-in's functions
// directly with a changed copy of the window record.
class CZWebBrowserNPTest : public CZMacPluginTest {
 protected:
  // The model questions' answers: -1 an error.
  void Models(int nAnimation, int nGraphics, int nCocoa) {
    Answer(NPNVsupportsCoreAnimationBool, nAnimation);
    Answer(NPNVsupportsCoreGraphicsBool, nGraphics);
    Answer(NPNVsupportsCocoaBool, nCocoa);
  }
  // The value the player set for a variable, -1 when it set none.
  intptr_t ValueSet(NPPVariable nVariable) const {
    intptr_t n = -1;
    // The loop runs on to the end, so a variable set more than once gives its latest value.
    for (const auto& v : m_pHost->SetValues())
      if (v.nVariable == nVariable) n = intptr_t(v.nValue);
    return n;
  }
  void FeedExample() {
    SZNPStreamFeed feed;
    feed.url = "http://test.invalid/example.qvx";
    feed.bytes = ZMacExampleStream();
    m_pHost->FeedStream(m_nElement, feed);
    ASSERT_TRUE(Player()->IsReady());
  }
  // A Core Graphics element of the size, playing the example with its viewer attached.
  void PlayExample(int nCocoa, int32_t nWidth = 80, int32_t nHeight = 60, int nAnimation = 0) {
    // The answers must stand before the element is made, as its models are already settled when
    // NewElement returns.
    Models(nAnimation, 1, nCocoa);
    ASSERT_NE(nullptr, NewElement());
    ASSERT_EQ(NPERR_NO_ERROR,
              m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 3, 4, nWidth, nHeight));
    if (nAnimation > 0) {
      CZMacLayer* pLayer = nullptr;
      ASSERT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginCoreAnimationLayer, &pLayer));
      // The query hands the caller a reference of its own. The player keeps another, so the layer
      // is still there after this release.
      pLayer->Release();
    }
    // This paint comes before the stream so that the player has its drawing context by the time
    // the viewer attaches.
    m_pHost->Paint(m_nElement);
    FeedExample();
    ASSERT_TRUE(Player()->IsViewerAttached());
  }
  // A QuickDraw element over a stand-in port of a browser window, known through an update.
  void QuickDrawElement() {
    ASSERT_NE(nullptr, NewElement());
    // No model answers are given here and the browser's defaults lead to QuickDraw. The assertion
    // guards that, since the rest of the helper is about a port.
    ASSERT_EQ(NPDrawingModelQuickDraw, Player()->GetDrawingModel());
    // The rectangle is top, left, bottom, right: the window's corner is at x 30, y 20, which the
    // point tests count on.
    m_BrowserWindow = ZMacStandinCreateWindow({20, 30, 520, 730});
    m_Port = ZMacStandinCreatePort(m_BrowserWindow, 64, 48);
    m_NPPort = {m_Port, 0, 0};
    std::memset(&m_Window, 0, sizeof m_Window);
    // The record points at m_NPPort. Both are members so that the pointer stays good after this
    // helper returns.
    m_Window.window = &m_NPPort;
    m_Window.x = 5;
    m_Window.y = 6;
    m_Window.width = 64;
    m_Window.height = 48;
    m_Window.clipRect = {0, 0, 48, 64};
    ASSERT_EQ(NPERR_NO_ERROR, m_pHost->PluginFuncs().setwindow(m_pHost->Instance(m_nElement), &m_Window));
    ZNPCarbonEvent update;
    std::memset(&update, 0, sizeof update);
    update.what = ZNPCarbonUpdateEvt;
    EXPECT_EQ(0, m_pHost->PluginFuncs().event(m_pHost->Instance(m_nElement), &update));
    ASSERT_EQ(m_Port, Player()->GetPort());
    ASSERT_EQ(m_BrowserWindow, Player()->GetBrowserWindow());
  }
  void TearDown() override {
    CZMacPluginTest::TearDown();
    // The port and window go only after the base class has torn down, and the port before the
    // window it was made on. Both stay null in tests without a QuickDraw element.
    if (m_Port) ZMacStandinDestroyPort(m_Port);
    if (m_BrowserWindow) ZMacStandinDestroyWindow(m_BrowserWindow);
  }

  WindowRef m_BrowserWindow = nullptr;
  CGrafPtr m_Port = nullptr;
  NP_Port m_NPPort;
  NPWindow m_Window;
};

}  // namespace

TEST_F(CZWebBrowserNPTest, TheDrawingAndEventModelsFollowTheBrowsersAnswers) {
  const struct {
    int nAnimation, nGraphics, nCocoa;
    intptr_t nModelSet;  // -1: none set
    int32_t nModel;
    bool bAnimationByte;
    intptr_t nEventSet;
  } kCases[] = {
      {1, 1, 1, 3, 3, true, 1},   // Core Animation and Cocoa
      {0, 1, 0, 1, 1, false, 0},  // Core Graphics alone, Carbon
      {0, 0, -1, 0, 0, false, -1},
      {1, -1, -1, -1, 0, true, -1},  // no Core Graphics answer: QuickDraw, the byte still set
      {-1, 1, 1, 1, 1, false, 1},
  };
  for (const auto& c : kCases) {
    // A new browser for each row, so that ValueSet finds only what this row's player set.
    MakeBrowser(24);
    Models(c.nAnimation, c.nGraphics, c.nCocoa);
    CZWebBrowserNP* pPlayer = NewElement();
    ASSERT_NE(nullptr, pPlayer);
    // The value set and the model in use can differ: in the fourth row nothing is set, yet the
    // player works in QuickDraw, model 0.
    EXPECT_EQ(c.nModelSet, ValueSet(NPPVpluginDrawingModel)) << c.nAnimation << c.nGraphics;
    EXPECT_EQ(c.nModel, pPlayer->GetDrawingModel());
    EXPECT_EQ(c.bAnimationByte, pPlayer->SupportsCoreAnimation());
    EXPECT_EQ(c.nEventSet, ValueSet(NPPVpluginEventModel));
    EXPECT_EQ(c.nCocoa == 1, pPlayer->IsCocoa());
  }
}

TEST_F(CZWebBrowserNPTest, NestedQuickDrawDrawingOpensThePortOnceAndClosesAtTheOutermostEnd) {
  QuickDrawElement();
  CZWebBrowserNP* pPlayer = Player();
  // Clears the calls made by the helper's update, so that the counts below start at zero. The port
  // itself outlives the reset.
  ZMacStandinReset();
  // That update may already have clipped and synced this context, so clips and syncs are compared
  // with this starting state.
  const SZMacStandinContextState before = ZMacStandinContextState(ZMacStandinPortContext(m_Port));
  ASSERT_TRUE(pPlayer->BeginDrawing());
  ASSERT_TRUE(pPlayer->BeginDrawing());
  EXPECT_EQ(1u, ZMacStandinCalls("QDBeginCGContext").size());
  EXPECT_EQ(1, ZMacStandinOpenPortContexts());
  CGContextRef context = pPlayer->GetDrawingContext();
  SZMacStandinContextState state = ZMacStandinContextState(context);
  // One saved state after two begins: only the outermost one saves, clips and flips.
  EXPECT_EQ(1, state.nSavedStates);
  EXPECT_EQ(before.nClips + 1, state.nClips);
  EXPECT_DOUBLE_EQ(48.0, state.fTranslateY) << "the port's height";
  // Together with the translation this maps y to 48 - y, so 10 lands at 38 and y counts down from
  // the top edge.
  EXPECT_DOUBLE_EQ(-1.0, state.fScaleY) << "the y axis flipped";
  pPlayer->EndDrawing();
  EXPECT_EQ(1, ZMacStandinOpenPortContexts());
  EXPECT_TRUE(ZMacStandinCalls("QDEndCGContext").empty());
  pPlayer->EndDrawing();
  EXPECT_EQ(0, ZMacStandinOpenPortContexts());
  // The context was fetched before the end, as the player no longer gives it out afterwards.
  state = ZMacStandinContextState(context);
  EXPECT_EQ(0, state.nSavedStates);
  EXPECT_EQ(before.nSyncs + 1, state.nSyncs);
  EXPECT_EQ(nullptr, pPlayer->GetDrawingContext());
  pPlayer->EndDrawing();
  EXPECT_EQ(1u, ZMacStandinCalls("QDEndCGContext").size()) << "an unmatched end does nothing";
  // The nesting must stop at zero; with a negative count the next begin would no longer be the
  // outermost one.
  EXPECT_EQ(0, pPlayer->GetDrawingNesting());
}

TEST_F(CZWebBrowserNPTest, PointsMoveBetweenTheBrowserWindowAndTheElement) {
  QuickDrawElement();
  int16_t x = 200, y = 100;
  ASSERT_TRUE(Player()->GlobalToLocal(x, y));
  // Both the window's left edge and the element's offset in it come off: 200 - 30 - 5 = 165. For y
  // it is 100 - 20 - 6 = 74.
  EXPECT_EQ(200 - 30 - 5, x);
  EXPECT_EQ(100 - 20 - 6, y);
  Player()->LocalToGlobal(x, y);
  EXPECT_EQ(200, x);
  EXPECT_EQ(100, y);
  // A point holds the vertical value first, so this mouse is at x 80, y 90.
  ZMacStandinSetMouse({90, 80}, {0, 0});
  EXPECT_EQ(7, Player()->GetCursorPosition(x, y));
  EXPECT_EQ(80 - 30 - 5, x);
  EXPECT_EQ(90 - 20 - 6, y);
}

TEST_F(CZWebBrowserNPTest, TheCursorPositionGoesThroughConvertPointOnlyWhenTheTableReachesIt) {
  for (bool bReaches : {true, false}) {
    // The old host is destroyed before the new one is built. A single reset with new would have
    // both alive for a moment on the same platform object.
    m_pHost.reset();
    m_pHost.reset(new CZNPBrowserHost(24, &m_Platform));
    // The table now ends just before convertpoint while the version stays 24, so the size alone
    // must decide. It has to be cut before Load hands the table to the plug-in.
    if (!bReaches) m_pHost->BrowserFuncs()->size = uint16_t(offsetof(NPNetscapeFuncs, convertpoint));
    ASSERT_EQ(NPERR_NO_ERROR, m_pHost->Load(ZMacPluginEntries()));
    Models(0, 1, 1);
    ASSERT_NE(nullptr, NewElement());
    ZMacStandinSetMouse({70, 140}, {0, 0});
    // The nines show that a failed query clears both coordinates and does not leave the caller's
    // values.
    int16_t x = 9, y = 9;
    EXPECT_EQ(bReaches ? 7 : -1, Player()->GetCursorPosition(x, y));
    EXPECT_EQ(bReaches ? 140 : 0, x);
    EXPECT_EQ(bReaches ? 70 : 0, y);
    bool bCalled = false;
    for (const std::string& line : m_pHost->Log()) bCalled |= line.find("ConvertPoint 5 -> 1") == 0;
    EXPECT_EQ(bReaches, bCalled);
  }
}

TEST_F(CZWebBrowserNPTest, ACocoaDrawRectPutsTheExamplesFrameIntoTheBrowsersBitmap) {
  PlayExample(1);
  // Lets one frame period pass, so that the frame loop gets its turn before the paint.
  ZMacStandinAdvance(kFrameMicroseconds);
  ASSERT_GT(m_pHost->Paint(m_nElement), 0);
  std::vector<uint8_t> pixels;
  int32_t nW = 0, nH = 0;
  ASSERT_TRUE(m_pHost->ReadPixels(m_nElement, &pixels, &nW, &nH));
  ASSERT_EQ(80 * 60 * 4, int32_t(pixels.size()));
  // Four bytes a pixel, row by row: (79, 59) is at (59 * 80 + 79) * 4 = 19196, the last pixel of
  // 19200 bytes.
  auto At = [&](int x, int y) { return &pixels[(size_t(y) * 80 + size_t(x)) * 4]; };
  // Background in all four corners shows that the frame fills the bitmap and is not shifted or too
  // small.
  for (const auto& corner : {std::pair<int, int>{0, 0}, {79, 0}, {0, 59}, {79, 59}}) {
    const uint8_t* p = At(corner.first, corner.second);
    EXPECT_NEAR(p[0], 26, 2) << corner.first << "," << corner.second;
    EXPECT_NEAR(p[1], 38, 2);
    EXPECT_NEAR(p[2], 89, 2);
  }
  int nOrange = 0;
  // A square of 9 x 9 pixels around the centre (40, 30). The background has red near 26 and blue
  // near 89, so the red limit of 150 keeps it from counting as orange.
  for (int y = 26; y <= 34; ++y)
    for (int x = 36; x <= 44; ++x) nOrange += At(x, y)[0] > 150 && At(x, y)[2] < 100;
  EXPECT_GT(nOrange, 0) << "the box shows around the centre";
  EXPECT_EQ(NPDrawingModelCoreGraphics, Player()->GetDrawingModel());
  CompareWithReference(pixels);
}

TEST_F(CZWebBrowserNPTest, AWindowOfNoWidthIsCopiedButNotResizedAndNoWindowTearsDown) {
  PlayExample(0, 80, 60);
  IZGraphPort3D* pPort = Player()->GetViewer()->GetPort();
  ASSERT_NE(nullptr, pPort);
  // Starting from the player's own copy keeps the place and the window pointer valid, so only the
  // width is at issue.
  NPWindow window = Player()->GetWindowCopy();
  window.width = 0;
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->PluginFuncs().setwindow(m_pHost->Instance(m_nElement), &window));
  // EXPECT_EQ takes its arguments by reference, which cannot bind to a packed field, hence the
  // local copy.
  const uint32_t nCopiedWidth = Player()->GetWindowCopy().width;  // the record is packed
  EXPECT_EQ(0u, nCopiedWidth);
  // The port keeps its old width while the record already says 0.
  EXPECT_EQ(80, pPort->GetWidth());
  window.width = 50;
  window.height = 40;
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->PluginFuncs().setwindow(m_pHost->Instance(m_nElement), &window));
  // The port is fetched again because the resize may have replaced it, which would leave pPort
  // dangling.
  EXPECT_EQ(50, Player()->GetViewer()->GetPort()->GetWidth());
  EXPECT_EQ(40, Player()->GetViewer()->GetPort()->GetHeight());
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kNone, 0, 0, 0, 0));
  EXPECT_EQ(nullptr, Player()->GetFramework()) << "the player stopped for good";
  EXPECT_FALSE(Player()->HasWindowCopy());
  // No timer may stay behind, since one would still tick for a player without a framework.
  EXPECT_EQ(0, ZMacStandinTimerCount());
}

TEST_F(CZWebBrowserNPTest, InvalidationClampsToZeroAndForcesARedrawWhenAskedToNow) {
  PlayExample(0);
  // Playing the example may already have invalidated and forced redraws, so both counts are
  // compared with their values here.
  const int32_t nForced = m_pHost->ForceRedraws();
  const size_t nBefore = m_pHost->Invalidations(m_nElement).size();
  // The order is top, left, bottom, right. The browser's rectangle has unsigned 16-bit fields, in
  // which -5 would turn into 65531, so negative edges become 0.
  SZWindowRect rect = {-5, -7, 20, 30};
  Player()->InvalidateView(&rect, false);
  Player()->InvalidateView(nullptr, true);
  const auto& rects = m_pHost->Invalidations(m_nElement);
  ASSERT_EQ(nBefore + 2, rects.size());
  const NPRect& a = rects[nBefore];
  EXPECT_EQ(0, a.top);
  EXPECT_EQ(0, a.left);
  EXPECT_EQ(20, a.bottom);
  EXPECT_EQ(30, a.right);
  const NPRect& b = rects[nBefore + 1];
  EXPECT_EQ(60, b.bottom) << "the whole window";
  EXPECT_EQ(80, b.right);
  // Exactly one more: the first call, with false, must not force a redraw.
  EXPECT_EQ(nForced + 1, m_pHost->ForceRedraws());
}

TEST_F(CZWebBrowserNPTest, CoreAnimationDrawsThroughItsLayerWhichInvalidationAndDetachingReach) {
  PlayExample(1, 80, 60, 1);
  CZMacLayer* pRoot = Player()->GetCoreAnimationLayer();
  ASSERT_EQ(1u, pRoot->GetSublayers().size());
  CZCAOpenGLLayer* pLayer = static_cast<CZCAOpenGLLayer*>(pRoot->GetSublayers()[0]);
  ASSERT_TRUE(pLayer->IsOpenGLLayer());
  EXPECT_EQ(Player(), pLayer->GetPlugin());
  // The position is the layer's centre, so a width of 80 gives 40.
  EXPECT_DOUBLE_EQ(40.0, pLayer->GetPosition().x);
  EXPECT_DOUBLE_EQ(60.0, pLayer->GetBounds().size.height);
  // Both flags let the layer grow and shrink with the root layer.
  EXPECT_EQ(kCALayerWidthSizable | kCALayerHeightSizable, pLayer->GetAutoresizingMask());
  EXPECT_FALSE(pLayer->IsOpaque());
  EXPECT_NE(nullptr, pLayer->CopyCGLContext()) << "the viewer's port context";
  // A plain layer beside it is left alone.
  CZMacLayer* pOther = new CZMacLayer();
  pRoot->AddSublayer(pOther);
  // The root layer holds its own reference after AddSublayer, so the one from new can go and
  // pOther stays usable.
  pOther->Release();
  const size_t nBefore = m_pHost->Invalidations(m_nElement).size();
  Player()->InvalidateView(nullptr, false);
  // In this model an invalidation becomes a display request to the player's own layer, and the
  // browser gets no rectangle.
  EXPECT_EQ(1, pLayer->GetDisplayRequests());
  EXPECT_EQ(0, pOther->GetDisplayRequests());
  EXPECT_EQ(nBefore, m_pHost->Invalidations(m_nElement).size()) << "the rectangle is not used";
  pLayer->Display();  // the compositor draws the layer
  Player()->DetachViewer();
  // Detaching takes out the player's layer only; removing all sublayers would lose the plain one
  // too.
  ASSERT_EQ(1u, pRoot->GetSublayers().size());
  EXPECT_EQ(pOther, pRoot->GetSublayers()[0]);
  EXPECT_FALSE(Player()->IsViewerAttached());
}

TEST_F(CZWebBrowserNPTest, CarbonKeysReachTheFrameworkTranslatedAndUnknownKeysGiveZero) {
  PlayExample(0);
  CZEventMgr* pEvents = Player()->GetFramework()->GetEventMgr();
  ASSERT_NE(nullptr, pEvents);
  // The message has the key code in the second byte and the character in the lowest.
  m_pHost->Key(m_nElement, (0x7E << 8) | 30);  // up arrow
  m_pHost->Key(m_nElement, (0x00 << 8) | 'a');
  m_pHost->Key(m_nElement, (0x66 << 8) | 16);  // no engine key
  const auto& keys = pEvents->GetPressedKeys();
  // The unknown key is entered as 0 and not dropped, so there are three entries in the order
  // pressed.
  ASSERT_EQ(3, keys.GetCount());
  EXPECT_EQ(38, keys.GetAt(0));
  // The letter arrives as 65, the capital A, although the message carried a small one.
  EXPECT_EQ(65, keys.GetAt(1));
  EXPECT_EQ(0, keys.GetAt(2));
}

TEST_F(CZWebBrowserNPTest, AWindowlessElementBlitsItsFrameAtTheWindowsPlace) {
  Models(0, 1, 1);
  ASSERT_NE(nullptr, NewElement({{"Windowless", "true"}}));
  // The browser's bitmap is the whole page area; the element's window starts at (20, 10).
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 20, 10, 60, 40));
  NPWindow window = Player()->GetWindowCopy();
  // The place (20, 10) stays, so the window now covers x 20 to 59 and y 10 to 39 and ends at the
  // bitmap's far corner.
  window.width = 40;
  window.height = 30;
  window.clipRect = {0, 0, 30, 40};
  // Goes to the plug-in directly, so that the browser's bitmap keeps its 60 x 40 pixels.
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->PluginFuncs().setwindow(m_pHost->Instance(m_nElement), &window));
  m_pHost->Paint(m_nElement);
  FeedExample();
  ASSERT_TRUE(Player()->IsViewerAttached());
  ZMacStandinAdvance(100000);
  m_pHost->Paint(m_nElement);
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(m_pHost->ReadPixels(m_nElement, &pixels, nullptr, nullptr));
  ASSERT_EQ(size_t(60 * 40 * 4), pixels.size());
  auto At = [&](int x, int y) { return &pixels[(size_t(y) * 60 + size_t(x)) * 4]; };
  EXPECT_EQ(0, At(5, 5)[2]) << "nothing left of and above the window";
  // This is the pixel just left of the window in its last row, so a frame placed one column too
  // far left would show here.
  EXPECT_EQ(0, At(19, 39)[2]);
  EXPECT_NEAR(At(20, 10)[2], 89, 2) << "the background at the window's corner";
  EXPECT_NEAR(At(59, 39)[2], 89, 2) << "and at the far corner of the bitmap";
}

TEST_F(CZWebBrowserNPTest, TheFrameRateSetsTheRedrawIntervalAndTheRateStaysFixed) {
  for (uint16_t nMinor : {uint16_t(24), uint16_t(14)}) {
    MakeBrowser(nMinor);
    Models(0, 1, 0);
    ASSERT_NE(nullptr, NewElement({{"TargetFrameRate", "20"}}));
    ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 0, 0, 40, 30));
    m_pHost->Paint(m_nElement);
    FeedExample();
    ASSERT_TRUE(Player()->IsViewerAttached());
    // The interval is the inverse of the rate: 1 / 20 = 0.05 s.
    EXPECT_FLOAT_EQ(0.05f, Player()->GetViewer()->GetRedrawInterval());
    EXPECT_FALSE(Player()->GetFramework()->GetScheduler()->IsAdaptiveRate());
  }
  // The adaptive rate is for browsers of minor version 12, which are refused before
  // any element is made.
  m_pHost.reset();
  m_pHost.reset(new CZNPBrowserHost(12, &m_Platform));
  EXPECT_EQ(NPERR_INCOMPATIBLE_VERSION_ERROR, m_pHost->Load(ZMacPluginEntries()));
}

TEST_F(CZWebBrowserNPTest, CocoaPointerEventsReachTheFrameworkAfterTheFirstDraw) {
  Models(0, 1, 1);
  ASSERT_NE(nullptr, NewElement());
  NPCocoaEvent event;
  // Zeroed so that the fields not set below hold no chance values.
  std::memset(&event, 0, sizeof event);
  event.type = kZCocoaMouseMoved;
  event.data.mouse.pluginX = 12;
  event.data.mouse.pluginY = 7;
  NPP npp = m_pHost->Instance(m_nElement);
  EXPECT_EQ(0, m_pHost->PluginFuncs().event(npp, &event)) << "no context yet: nothing to do";
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 0, 0, 40, 30));
  m_pHost->Paint(m_nElement);
  ASSERT_NE(nullptr, Player()->GetDrawingContext());
  // The same event as before, now with a context. Its coordinates are already the element's own,
  // so 12 and 7 arrive unchanged.
  m_pHost->PluginFuncs().event(npp, &event);
  CZMouseState* pMouse = Player()->GetFramework()->GetCursorState();
  ASSERT_NE(nullptr, pMouse);
  EXPECT_EQ(12, pMouse->GetX());
  EXPECT_EQ(7, pMouse->GetY());
}

TEST_F(CZWebBrowserNPTest, AGLWithoutThePixelBufferExtensionsGivesNoPortAndNoPlayer) {
  // Switched off before the element is made, and back on at the end for tests that need a port.
  ZMacStandinReportPixelBufferExtensions(false);
  Models(0, 1, 1);
  ASSERT_NE(nullptr, NewElement());
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 0, 0, 40, 30));
  m_pHost->Paint(m_nElement);
  // The stream itself still becomes ready, which the helper asserts; it is the viewer that fails
  // to start.
  FeedExample();
  EXPECT_FALSE(Player()->IsViewerAttached());
  EXPECT_EQ(nullptr, Player()->GetViewer()) << "the player start failed with the port";
  EXPECT_FALSE(ZMacStandinCalls("CGLDestroyContext").empty()) << "the unusable context went";
  ZMacStandinReportPixelBufferExtensions(true);
}

TEST_F(CZWebBrowserNPTest, TheScreenRectIsTheViewOffsetByTheWindowAndACarbonWindowOfNoPointerTearsDown) {
  PlayExample(0, 80, 60);
  m_pHost->Paint(m_nElement);
  SZWindowRect view = {0, 0, 0, 0};
  Player()->GetViewRect(view);
  EXPECT_EQ(60, view.m_nBottom);
  EXPECT_EQ(80, view.m_nRight);
  SZWindowRect screen = {0, 0, 0, 0};
  Player()->GetViewScreenRect(screen);
  // The browser window's structure starts at (100, 40), the element at (3, 4) in it.
  EXPECT_EQ(44, screen.m_nTop);
  EXPECT_EQ(103, screen.m_nLeft);
  EXPECT_EQ(104, screen.m_nBottom);
  EXPECT_EQ(183, screen.m_nRight);
  NPWindow window = Player()->GetWindowCopy();
  // The size is still 80 x 60, so in a Carbon element the missing pointer alone ends the player.
  window.window = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->PluginFuncs().setwindow(m_pHost->Instance(m_nElement), &window));
  EXPECT_EQ(nullptr, Player()->GetFramework());
}

TEST_F(CZWebBrowserNPTest, TeardownLetsGoOfTheLayersAndAnUpdateForAnotherContextDrawsNothing) {
  PlayExample(0, 40, 30);
  NPP npp = m_pHost->Instance(m_nElement);
  // A made-up context address, usable only because nothing may be drawn into it. The browser
  // window is the real one, so the context alone differs.
  NP_CGContext other = {reinterpret_cast<void*>(0x10), Player()->GetBrowserWindow()};
  NPWindow window = Player()->GetWindowCopy();
  window.window = &other;
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->PluginFuncs().setwindow(npp, &window));
  // Clears the log, so that the calls counted below belong to the update alone.
  ZMacStandinReset();
  ZNPCarbonEvent update;
  std::memset(&update, 0, sizeof update);
  update.what = ZNPCarbonUpdateEvt;
  EXPECT_EQ(0, m_pHost->PluginFuncs().event(npp, &update));
  EXPECT_TRUE(ZMacStandinCalls("setNeedsDisplay").empty());
  EXPECT_EQ(1u, ZMacStandinCalls("MoviesTask").size()) << "only the movies' turn";
  EXPECT_TRUE(ZMacStandinCalls("GetWindowBounds").empty()) << "no frame was drawn for it";

  // A second browser for the Core Animation half, as the first player had Core Animation turned
  // off.
  MakeBrowser(24);
  Models(1, 1, 1);
  ASSERT_NE(nullptr, NewElement());
  CZMacLayer* pLayer = nullptr;
  // This reference is kept, unlike in PlayExample, so that the layer can still be examined once
  // the element is gone.
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginCoreAnimationLayer, &pLayer));
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->SetWindow(m_nElement, EZNPWindowKind::kPixelContext, 0, 0, 40, 30));
  EXPECT_DOUBLE_EQ(40.0, pLayer->GetFrame().size.width) << "the root layer follows the window";
  m_pHost->Paint(m_nElement);
  FeedExample();
  ASSERT_TRUE(Player()->IsViewerAttached());
  ASSERT_EQ(1u, pLayer->GetSublayers().size());
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->DestroyElement(m_nElement));
  EXPECT_EQ(1, pLayer->GetRetainCount()) << "only the browser's reference is left";
  pLayer->Release();
  // Dropping the last reference also frees what hung below it, so zero shows that the viewer's
  // sublayer was not leaked either.
  EXPECT_EQ(0, CZMacLayer::LiveLayers());
}
