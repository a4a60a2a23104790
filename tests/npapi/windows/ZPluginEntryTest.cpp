// The player's plug-in DLL loaded as a Windows browser loads it: its entry points,
// callbacks and answers, headless (window-less elements and streams only).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CZNPStepScript.h"
#include "CZNPWindowsLoader.h"
#include "ZNPSharedPlugin.h"

namespace {

class ZPluginEntryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_loader.Open(QV_NPAPI_PLAYER_PLUGIN)) << m_loader.Error(); }
  CZNPWindowsLoader m_loader;
};

std::string Lines(const std::vector<std::string>& log, const std::string& prefix) {
  std::string out;
  for (const std::string& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) out += line + "\n";
  return out;
}

}  // namespace

TEST_F(ZPluginEntryTest, ExportsThePlainNamesOnly) {
  EXPECT_TRUE(m_loader.Exports("NP_GetEntryPoints"));
  EXPECT_TRUE(m_loader.Exports("NP_Initialize"));
  EXPECT_TRUE(m_loader.Exports("NP_Shutdown"));
  EXPECT_FALSE(m_loader.Exports("NP_GetEntryPoints@4"));
  EXPECT_FALSE(m_loader.Exports("_NP_Initialize@4"));
  EXPECT_FALSE(m_loader.Exports("NPP_New"));
}

TEST_F(ZPluginEntryTest, TableSizeAndVersion) {
  const uint16_t nFull = sizeof(void*) == 4 ? 60 : 120;
  struct Case {
    uint16_t nSize;
    NPError nExpected;
    uint16_t nSizeAfter;
  } cases[] = {
      {0, NPERR_NO_ERROR, nFull}, {nFull, NPERR_NO_ERROR, nFull}, {56, NPERR_INVALID_FUNCTABLE_ERROR, 56}};
  for (const Case& c : cases) {
    NPPluginFuncs funcs;
    std::memset(&funcs, 0, sizeof funcs);
    funcs.size = c.nSize;
    EXPECT_EQ(c.nExpected, m_loader.Entries().pGetEntryPoints(&funcs)) << c.nSize;
    EXPECT_EQ(c.nSizeAfter, funcs.size) << c.nSize;
    if (c.nExpected != NPERR_NO_ERROR) continue;
    EXPECT_EQ(14, funcs.version);
    EXPECT_NE(nullptr, funcs.newp);
    EXPECT_NE(nullptr, funcs.setvalue);
    EXPECT_EQ(nullptr, funcs.javaClass);
  }
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, m_loader.Entries().pGetEntryPoints(nullptr));
}

TEST_F(ZPluginEntryTest, InitializeChecksTheMajorVersionOnly) {
  CZNPBrowserHost host(19);
  NPNetscapeFuncs table = *host.BrowserFuncs();
  struct Case {
    uint16_t nVersion;
    NPError nExpected;
  } cases[] = {
      {0x0005, NPERR_NO_ERROR}, {0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR}, {0x0013, NPERR_NO_ERROR}};
  for (const Case& c : cases) {
    table.version = c.nVersion;
    EXPECT_EQ(c.nExpected, m_loader.Entries().pInitialize(&table)) << std::hex << c.nVersion;
    m_loader.Entries().pShutdown();
  }
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, m_loader.Entries().pInitialize(nullptr));
}

TEST_F(ZPluginEntryTest, GetValueAnswersNameDescriptionAndObject) {
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, m_loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew\n")) << script.Error();
  const char* szText = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, host.GetPluginValue(script.Element(), NPPVpluginNameString, &szText));
  EXPECT_STREQ("Quarvel 3D Viewer", szText);
  EXPECT_EQ(NPERR_NO_ERROR, host.GetPluginValue(script.Element(), NPPVpluginDescriptionString, &szText));
  EXPECT_STREQ("Quarvel 3D Viewer - Mozilla Plug-In v5.0.94.0", szText);
  NPObject* pObject = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, host.GetPluginValue(script.Element(), NPPVpluginScriptableNPObject, &pObject));
  ASSERT_NE(nullptr, pObject);
  host.BrowserFuncs()->releaseobject(pObject);
  for (int32_t nVariable : {3, 4, 14, 16, 0}) {
    void* pValue = nullptr;
    EXPECT_EQ(NPERR_GENERIC_ERROR, host.GetPluginValue(script.Element(), NPPVariable(nVariable), &pValue))
        << nVariable;
  }
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  EXPECT_EQ(2, host.LiveObjects());  // the page's window and document
}

// Every callback without an instance, or without a player, answers its own code.
TEST_F(ZPluginEntryTest, NullInstanceAnswers) {
  CZNPBrowserHost host(19);
  ASSERT_EQ(NPERR_NO_ERROR, host.Load(m_loader.Entries()));
  const NPPluginFuncs& f = host.PluginFuncs();
  NPStream stream;
  std::memset(&stream, 0, sizeof stream);
  char byte = 0;
  _NPP empty = {nullptr, nullptr};
  for (NPP instance : {NPP(nullptr), &empty}) {
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.setwindow(instance, nullptr));
    uint16_t nType = 0;
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.newstream(instance, nullptr, &stream, 0, &nType));
    EXPECT_EQ(-1, f.writeready(instance, &stream));
    EXPECT_EQ(-1, f.write(instance, &stream, 0, 1, &byte));
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.destroystream(instance, &stream, NPRES_DONE));
    void* pValue = nullptr;
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.getvalue(instance, NPPVpluginNameString, &pValue));
    NPEvent event = {WM_PAINT, 0, 0};
    EXPECT_EQ(0, f.event(instance, &event));
    f.print(instance, nullptr);
    f.urlnotify(instance, "x", NPRES_DONE, &stream);
    f.asfile(instance, &stream, "x");
  }
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.newp(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.destroy(nullptr, nullptr));
  EXPECT_EQ(NPERR_NO_ERROR, f.destroy(&empty, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, f.setvalue(nullptr, NPNVariable(0), nullptr));
  EXPECT_EQ(NPERR_NO_ERROR, f.setvalue(&empty, NPNVariable(0), nullptr));
}

// "Windowless=true" asks for the window-less model: a browser of minor version 12 reads
// pointers to one-byte booleans, the others the values themselves.
TEST_F(ZPluginEntryTest, WindowlessRequestByBrowserVersion) {
  struct Case {
    uint16_t nMinor;
    const char* szArguments;
    size_t nValues;
    uintptr_t nWindow, nTransparent;  // the pointer arguments for plain values
    int32_t nWindowByte, nTransparentByte;
  } cases[] = {
      {12, "Windowless=true", 2, 0, 0, 0, 1},
      {19, "Windowless=true", 2, 0, 1, -1, -1},
      {19, "Windowless=TRUE", 0, 0, 0, -1, -1},
      {19, "Windowless=false", 0, 0, 0, -1, -1},
      {19, "", 0, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    CZNPBrowserHost host(c.nMinor);
    CZNPStepScript script(&host, m_loader.Entries());
    ASSERT_TRUE(script.Run(std::string("load\nnew ") + c.szArguments + "\ndestroy\n")) << script.Error();
    const auto& values = host.SetValues();
    ASSERT_EQ(c.nValues, values.size()) << c.nMinor << " " << c.szArguments;
    if (!c.nValues) continue;
    EXPECT_EQ(NPPVpluginWindowBool, values[0].nVariable);
    EXPECT_EQ(NPPVpluginTransparentBool, values[1].nVariable);
    EXPECT_EQ(c.nWindowByte, values[0].nPointee);
    EXPECT_EQ(c.nTransparentByte, values[1].nPointee);
    if (c.nWindowByte < 0) {
      EXPECT_EQ(c.nWindow, values[0].nValue);
      EXPECT_EQ(c.nTransparent, values[1].nValue);
    }
  }
}

// After the element's own stream, a stream the plug-in did not ask for is ended at once.
TEST_F(ZPluginEntryTest, SecondStreamWithoutNotifyDataIsDestroyed) {
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, m_loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew Windowless=true\nwindow dib 0 0 32 24\n")) << script.Error();
  SZNPStreamFeed source;
  source.bytes = ZNPSharedTestStream();
  source.nMaxPiece = 1000;
  SZNPStreamResult first = host.FeedStream(script.Element(), source);
  EXPECT_EQ(NPERR_NO_ERROR, first.nNewStreamError);
  EXPECT_EQ(source.bytes.size(), first.nDelivered) << Lines(host.Log(), "");
  EXPECT_FALSE(first.bEndedByPlugin);
  SZNPStreamFeed second = source;
  second.url = "http://test.invalid/other.qvx";
  SZNPStreamResult result = host.FeedStream(script.Element(), second);
  EXPECT_TRUE(result.bEndedByPlugin);
  EXPECT_EQ(NPRES_USER_BREAK, result.nReason);
  EXPECT_EQ(0u, result.nDelivered);
  EXPECT_EQ("DestroyStream reason=2\n", Lines(host.Log(), "DestroyStream"));
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  EXPECT_EQ(2, host.LiveObjects());  // the page's window and document
  EXPECT_EQ(0, host.LiveAllocations());
}

TEST_F(ZPluginEntryTest, FullPagePrintLeavesThePageToTheBrowser) {
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, m_loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew Windowless=true\nwindow dib 0 0 16 16\n")) << script.Error();
  NPBool bPrinted = 1;
  host.Print(script.Element(), NP_FULL, &bPrinted);
  EXPECT_EQ(0, bPrinted);
  // An embedded print without a scene draws nothing and keeps the element.
  host.Print(script.Element(), NP_EMBED);
  EXPECT_TRUE(host.IsLive(script.Element()));
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
}

// The page's variables answer through the scriptable object once the player runs.
TEST_F(ZPluginEntryTest, WindowlessStreamPlaysAndPaints) {
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, m_loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew Windowless=true\nwindow dib 0 0 32 24\n")) << script.Error();
  SZNPStreamFeed source;
  source.bytes = ZNPSharedTestStream();
  source.nMaxPiece = 700;
  SZNPStreamResult result = host.FeedStream(script.Element(), source);
  EXPECT_EQ(source.bytes.size(), result.nDelivered);
  EXPECT_FALSE(result.bRefused);
  EXPECT_GE(host.Paint(script.Element()), 1);
  // A pointer press reaches the player as a window-less event.
  host.Pointer(script.Element(), 4, 4, true);
  host.Pointer(script.Element(), 4, 4, false);
  EXPECT_TRUE(host.IsLive(script.Element()));
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  EXPECT_EQ(2, host.LiveObjects());  // the page's window and document
}

namespace {

// The command-line player's examples, written by the native build; the Windows check
// names them in QV_EXAMPLE_STREAM and QV_INPUT_EXAMPLE_STREAM. Empty when not named.
std::vector<uint8_t> ExampleStream(std::string* pWhy, const char* szVariable = "QV_EXAMPLE_STREAM") {
  const char* szPath = std::getenv(szVariable);
  if (!szPath || !*szPath) {
    *pWhy = std::string(szVariable) + " names no example stream (scripts/check-windows.sh sets it)";
    return {};
  }
  std::vector<uint8_t> bytes;
  if (std::FILE* pFile = std::fopen(szPath, "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(pFile);
  }
  if (bytes.empty()) *pWhy = std::string("cannot read ") + szPath;
  return bytes;
}

// Runs the thread's messages (the frame loop's timers) for about the time given: a few
// frames, while the example's box is still nearly opaque.
void RunMessages(int32_t nMilliseconds) {
  for (int32_t i = 0; i < nMilliseconds / 10; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
}

// The page under a window-less element, as the browser redraws it before each paint:
// the element's device context filled with one colour.
constexpr COLORREF kPageColour = RGB(0x30, 0xC0, 0x50);
void DrawPage(CZNPBrowserHost& host, int32_t nElement) {
  const NPWindow* pWindow = host.WindowRecord(nElement);
  if (!pWindow || !pWindow->window) return;
  HBRUSH hBrush = CreateSolidBrush(kPageColour);
  RECT all = {pWindow->x, pWindow->y, pWindow->x + int32_t(pWindow->width),
              pWindow->y + int32_t(pWindow->height)};
  FillRect(static_cast<HDC>(pWindow->window), &all, hBrush);
  DeleteObject(hBrush);
  GdiFlush();
}
bool IsPage(const uint8_t* p) {
  return p[0] == GetRValue(kPageColour) && p[1] == GetGValue(kPageColour) && p[2] == GetBValue(kPageColour);
}

std::string StringOf(const NPVariant& v) {
  if (v.type != NPVariantType_String) return "(not a string)";
  return std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
}

}  // namespace

// The whole road in the browser: the example arrives in the pieces the plug-in asks for,
// plays, and its first frame is painted into the host's DIB over the page: the page at
// the corners (the mask keeps it where the scene shows background), the box's orange at
// the centre. The page then reads the last result.
TEST_F(ZPluginEntryTest, ExamplePlaysWindowlessAndPaintsIntoTheHostDib) {
  std::string why;
  std::vector<uint8_t> example = ExampleStream(&why);
  if (example.empty() && why.find(" names no ") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(example.empty()) << why;
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, m_loader.Entries());
  const int32_t kW = 96, kH = 72;
  ASSERT_TRUE(script.Run("load\nnew Windowless=true\nwindow dib 0 0 96 72\n")) << script.Error();
  SZNPStreamFeed source;
  source.bytes = example;
  source.nMaxPiece = 1u << 30;  // the plug-in's WriteReady sizes the pieces
  SZNPStreamResult result = host.FeedStream(script.Element(), source);
  ASSERT_EQ(example.size(), result.nDelivered);
  ASSERT_FALSE(result.bRefused);
  // The frame loop's first frames: painted as soon as one was drawn.
  std::vector<uint8_t> rgba;
  int32_t nWidth = 0, nHeight = 0;
  for (int i = 0; i < 150; ++i) {
    RunMessages(20);
    DrawPage(host, script.Element());
    EXPECT_GE(host.Paint(script.Element()), 1);
    ASSERT_TRUE(host.ReadPixels(script.Element(), &rgba, &nWidth, &nHeight));
    if (!IsPage(&rgba[(size_t(kH / 2) * kW + kW / 2) * 4])) break;
  }
  ASSERT_EQ(kW, nWidth);
  ASSERT_EQ(kH, nHeight);
  auto At = [&](int32_t x, int32_t y) { return &rgba[(size_t(y) * kW + x) * 4]; };
  // Where the scene shows its background the mask keeps the page.
  for (const auto& corner : {std::pair<int, int>{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
    const uint8_t* p = At(corner.first, corner.second);
    EXPECT_TRUE(IsPage(p)) << corner.first << "," << corner.second << ": " << int(p[0]) << " " << int(p[1])
                           << " " << int(p[2]);
  }
  const uint8_t* pCentre = At(kW / 2, kH / 2);
  EXPECT_GT(pCentre[0], 120) << int(pCentre[0]) << " " << int(pCentre[1]) << " " << int(pCentre[2]);
  EXPECT_GT(int(pCentre[0]), int(pCentre[2]) + 60);
  EXPECT_GT(int(pCentre[0]), int(pCentre[1]));

  NPObject* pObject = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, host.GetPluginValue(script.Element(), NPPVpluginScriptableNPObject, &pObject));
  ASSERT_NE(nullptr, pObject);
  NPVariant arg;
  arg.type = NPVariantType_String;
  arg.value.stringValue.UTF8Characters = "ZLastError";
  arg.value.stringValue.UTF8Length = 10;
  NPVariant answer;
  answer.type = NPVariantType_Void;
  NPIdentifier name = host.BrowserFuncs()->getstringidentifier("GetWebParam");
  ASSERT_TRUE(pObject->_class->invoke(pObject, name, &arg, 1, &answer));
  EXPECT_EQ("7", StringOf(answer));
  host.BrowserFuncs()->releasevariantvalue(&answer);
  host.BrowserFuncs()->releaseobject(pObject);
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  EXPECT_EQ(0, host.LiveAllocations());
}

// What a browser reads from the file before it loads it.
TEST(ZPluginVersionTest, VersionResourceNamesThePlugIn) {
  const char* szPath = QV_NPAPI_PLAYER_PLUGIN;
  DWORD nHandle = 0;
  const DWORD nSize = GetFileVersionInfoSizeA(szPath, &nHandle);
  ASSERT_GT(nSize, 0u);
  std::vector<char> info(nSize);
  ASSERT_TRUE(GetFileVersionInfoA(szPath, 0, nSize, info.data()));
  VS_FIXEDFILEINFO* pFixed = nullptr;
  UINT nFixed = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&pFixed), &nFixed));
  EXPECT_EQ(DWORD((5 << 16) | 0), pFixed->dwFileVersionMS);
  EXPECT_EQ(DWORD(94 << 16), pFixed->dwFileVersionLS);
  EXPECT_EQ(pFixed->dwFileVersionMS, pFixed->dwProductVersionMS);
  EXPECT_EQ(pFixed->dwFileVersionLS, pFixed->dwProductVersionLS);
  EXPECT_EQ(DWORD(VFT_DLL), pFixed->dwFileType);
  EXPECT_EQ(DWORD(VOS__WINDOWS32), pFixed->dwFileOS);
  const std::pair<const char*, const char*> keys[] = {
      {"CompanyName", "Tessaline"},
      {"FileDescription", "Quarvel 3D Viewer for WEB - Mozilla Plug-In v5.0.94.0"},
      {"FileOpenName", "Quarvel 3D Viewer streams (*.qvx)"},
      {"FileVersion", "5.0.94.0"},
      {"InternalName", "QuarvelPlayerNP for WEB"},
      {"MIMEType", "application/x-QuarvelPlayerStream-WEB"},
      {"OriginalFilename", "NPQuarvelPlayer_WEB.dll"},
      {"ProductName", "Quarvel 3D Viewer for WEB"},
      {"ProductVersion", "5.0.94.0"},
  };
  for (const auto& key : keys) {
    char* szValue = nullptr;
    UINT nLength = 0;
    const std::string sub = std::string("\\StringFileInfo\\040904e4\\") + key.first;
    ASSERT_TRUE(VerQueryValueA(info.data(), sub.c_str(), reinterpret_cast<void**>(&szValue), &nLength))
        << key.first;
    EXPECT_STREQ(key.second, szValue) << key.first;
  }
  struct SZTranslation {
    WORD nLanguage, nCodePage;
  }* pTranslation = nullptr;
  UINT nLength = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&pTranslation), &nLength));
  EXPECT_EQ(0x409, pTranslation->nLanguage);
  EXPECT_EQ(1252, pTranslation->nCodePage);
}

// The input example: a press beside the box leaves it; a press on it reaches the box's
// mouse sensor, whose animation moves the box out of the view (the page shows there).
TEST_F(ZPluginEntryTest, APressOnTheBoxReachesItsMouseSensor) {
  std::string why;
  std::vector<uint8_t> stream = ExampleStream(&why, "QV_INPUT_EXAMPLE_STREAM");
  if (stream.empty() && why.find(" names no ") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(stream.empty()) << why;
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  CZNPStepScript script(&host, m_loader.Entries());
  const int32_t kW = 80, kH = 60;
  ASSERT_TRUE(script.Run("load\nnew Windowless=true\nwindow dib 0 0 80 60\n")) << script.Error();
  SZNPStreamFeed source;
  source.bytes = stream;
  source.nMaxPiece = 1u << 30;
  ASSERT_EQ(stream.size(), host.FeedStream(script.Element(), source).nDelivered);
  std::vector<uint8_t> rgba;
  int32_t nWidth = 0, nHeight = 0;
  // The centre's colour once painted after about nMilliseconds of frames.
  auto CentreAfter = [&](int32_t nMilliseconds) {
    RunMessages(nMilliseconds);
    DrawPage(host, script.Element());
    host.Paint(script.Element());
    EXPECT_TRUE(host.ReadPixels(script.Element(), &rgba, &nWidth, &nHeight));
    const uint8_t* p = &rgba[(size_t(kH / 2) * kW + kW / 2) * 4];
    return std::make_pair(int(p[0]), int(p[2]));
  };
  auto IsRed = [](std::pair<int, int> c) { return c.first > 200 && c.second < 60; };
  // The box gone: the background, where the mask shows the page.
  auto IsGone = [](std::pair<int, int> c) {
    return c.first == GetRValue(kPageColour) && c.second == GetBValue(kPageColour);
  };
  std::pair<int, int> centre = {0, 0};
  for (int i = 0; i < 150 && !IsRed(centre); ++i) centre = CentreAfter(20);
  ASSERT_TRUE(IsRed(centre)) << centre.first << " " << centre.second;
  host.Pointer(script.Element(), 2, 2, true);
  CentreAfter(40);
  host.Pointer(script.Element(), 2, 2, false);
  centre = CentreAfter(400);
  EXPECT_TRUE(IsRed(centre)) << "beside: " << centre.first << " " << centre.second;
  host.Pointer(script.Element(), kW / 2, kH / 2, true);
  CentreAfter(40);
  host.Pointer(script.Element(), kW / 2, kH / 2, false);
  for (int i = 0; i < 100 && !IsGone(centre); ++i) centre = CentreAfter(20);
  EXPECT_TRUE(IsGone(centre)) << "on the box: " << centre.first << " " << centre.second;
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  EXPECT_EQ(0, host.LiveAllocations());
}

namespace {

// The page's SetWebParam through the element's scriptable object; false when refused.
bool SetWebParam(CZNPBrowserHost& host, NPObject* pObject, const char* szName, const char* szValue) {
  NPVariant args[2];
  args[0].type = args[1].type = NPVariantType_String;
  args[0].value.stringValue.UTF8Characters = szName;
  args[0].value.stringValue.UTF8Length = uint32_t(std::strlen(szName));
  args[1].value.stringValue.UTF8Characters = szValue;
  args[1].value.stringValue.UTF8Length = uint32_t(std::strlen(szValue));
  NPVariant answer;
  answer.type = NPVariantType_Void;
  const bool bDone = pObject->_class->invoke(pObject, host.BrowserFuncs()->getstringidentifier("SetWebParam"),
                                             args, 2, &answer);
  host.BrowserFuncs()->releasevariantvalue(&answer);
  return bDone;
}

}  // namespace

// A stream download the page starts: the browser is asked for it with the downloader as
// notify data, and once it has arrived the page's success callback is called through
// the window object as Invoke("Notify", [-1]).
TEST_F(ZPluginEntryTest, APageDownloadEndsInItsSuccessCallback) {
  std::string why;
  std::vector<uint8_t> example = ExampleStream(&why);
  if (example.empty() && why.find(" names no ") != std::string::npos) GTEST_SKIP() << why;
  ASSERT_FALSE(example.empty()) << why;
  CZNPWindowsPlatform platform;
  CZNPBrowserHost host(19, &platform);
  host.AddPageFunction("Notify");
  CZNPStepScript script(&host, m_loader.Entries());
  ASSERT_TRUE(script.Run("load\nnew Windowless=true\nwindow dib 0 0 32 24\n")) << script.Error();
  SZNPStreamFeed source;
  source.bytes = example;
  source.nMaxPiece = 1u << 30;
  ASSERT_EQ(example.size(), host.FeedStream(script.Element(), source).nDelivered);
  NPObject* pObject = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, host.GetPluginValue(script.Element(), NPPVpluginScriptableNPObject, &pObject));
  ASSERT_NE(nullptr, pObject);
  EXPECT_TRUE(SetWebParam(host, pObject, "ZDownload_SuccessCallback", "Notify(TOREPLACE_ITEMINDEX)"));
  // Requests start as they come, not buffered until the page says so.
  EXPECT_TRUE(SetWebParam(host, pObject, "ZDownload_DisableBufferingMode", "1"));
  EXPECT_TRUE(SetWebParam(host, pObject, "ZDownloadQVX_Mode", "Replace"));
  EXPECT_TRUE(SetWebParam(host, pObject, "ZDownloadQVX_URL", "http://test.invalid/next.qvx"));
  EXPECT_TRUE(SetWebParam(host, pObject, "ZDownloadQVX_Start", "1"));
  for (int i = 0; i < 100 && host.Requests().empty(); ++i) RunMessages(20);
  ASSERT_EQ(1u, host.Requests().size()) << Lines(host.Log(), "");
  const CZNPBrowserHost::SZRequest request = host.Requests()[0];
  EXPECT_EQ("http://test.invalid/next.qvx", request.url);
  ASSERT_NE(nullptr, request.pNotifyData);
  SZNPStreamFeed next;
  next.url = request.url;
  next.bytes = example;
  next.nMaxPiece = 1u << 30;
  next.pNotifyData = request.pNotifyData;
  next.bURLNotify = true;
  SZNPStreamResult result = host.FeedStream(script.Element(), next);
  EXPECT_EQ(example.size(), result.nDelivered);
  for (int i = 0; i < 100 && host.PageCalls().empty(); ++i) RunMessages(20);
  ASSERT_EQ(1u, host.PageCalls().size())
      << result.nType << " " << result.bRefused << " " << result.nReason << "\n"
      << Lines(host.Log(), "");
  EXPECT_EQ("Notify", host.PageCalls()[0].function);
  EXPECT_EQ("window", host.PageCalls()[0].object);
  ASSERT_EQ(1u, host.PageCalls()[0].args.size());
  EXPECT_EQ("-1", host.PageCalls()[0].args[0]);
  host.BrowserFuncs()->releaseobject(pObject);
  ASSERT_TRUE(script.Run("destroy\nunload\n")) << script.Error();
  EXPECT_EQ(0, host.LiveAllocations());
}
