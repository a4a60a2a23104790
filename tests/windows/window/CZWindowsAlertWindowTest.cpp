// Alerts and window coordinates that need a window server (run in Xvfb): a hook on
// the message box reads what it shows and presses one of its buttons.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "CZMouseState.h"
#include "CZWindowsPlatformServices.h"
#include "ZOnWindowMessage.h"
#include "ZPlatformServices.h"
#include "ZWindowsInputFixture.h"

namespace {

// What the last message box showed, and the button the hook presses.
struct SZShownBox {
  std::string m_Text;
  std::string m_Title;
  int m_nPress = IDOK;
  int m_nBoxes = 0;
  HWND m_hAnswered = nullptr;  // a box is answered once, however often it is activated
};
SZShownBox g_Box;
HHOOK g_hHook = nullptr;

// Once the box runs its own loop (its texts are set by then) it is read and answered.
void CALLBACK OnBoxShown(HWND hBox, UINT, UINT_PTR nID, DWORD) {
  KillTimer(hBox, nID);
  if (hBox == g_Box.m_hAnswered) return;
  g_Box.m_hAnswered = hBox;
  char sz[1024] = {};
  // The box's text is its static control 0xFFFF.
  GetDlgItemTextA(hBox, 0xFFFF, sz, sizeof sz);
  g_Box.m_Text = sz;
  GetWindowTextA(hBox, sz, sizeof sz);
  g_Box.m_Title = sz;
  ++g_Box.m_nBoxes;
  PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(g_Box.m_nPress, BN_CLICKED), 0);
}

LRESULT CALLBACK OnBox(int nCode, WPARAM wParam, LPARAM lParam) {
  HWND hBox = reinterpret_cast<HWND>(wParam);
  if (nCode == HCBT_ACTIVATE && hBox != g_Box.m_hAnswered) SetTimer(hBox, 1, 10, OnBoxShown);
  // A later box may get the handle of an earlier one.
  if (nCode == HCBT_DESTROYWND && hBox == g_Box.m_hAnswered) g_Box.m_hAnswered = nullptr;
  return CallNextHookEx(g_hHook, nCode, wParam, lParam);
}

class WindowsAlertTest : public testing::Test {
 protected:
  void SetUp() override {
    g_Box = SZShownBox();
    g_hHook = SetWindowsHookExA(WH_CBT, OnBox, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hHook, nullptr);
    m_pOld = ZSetPlatformServices(&m_Services);
  }
  void TearDown() override {
    ZSetPlatformServices(m_pOld);
    UnhookWindowsHookEx(g_hHook);
  }
  CZWindowsPlatformServices m_Services;
  IZPlatformServices* m_pOld = nullptr;
};

TEST_F(WindowsAlertTest, TwoPartsShowAsParagraphsWithAnEmptyLineBetween) {
  EXPECT_EQ(ZMessageBox("a&&b", "Title", kZMBOk), IDOK);
  EXPECT_EQ(g_Box.m_nBoxes, 1);
  EXPECT_EQ(g_Box.m_Text, "a\n\nb");
  EXPECT_EQ(g_Box.m_Title, "Title");
  // Wine's box does not show MB_TOPMOST in its window style; the style asked for is
  // checked without a window (AlertsAreTopmostAndModalToTheTask).
  // No text, no box.
  EXPECT_EQ(ZMessageBox("", "Title", kZMBOk), kZIDNotShown);
  EXPECT_EQ(g_Box.m_nBoxes, 1);
}

TEST_F(WindowsAlertTest, AQuestionAnswersYesOrNo) {
  g_Box.m_nPress = IDYES;
  EXPECT_EQ(ZAlert(kZAlertQuestion, "Go on?"), kZIDYes);
  EXPECT_EQ(g_Box.m_Title, "Quarvel 3D Viewer - Question");
  g_Box.m_nPress = IDNO;
  EXPECT_EQ(ZAlert(kZAlertQuestion, "Go on?"), kZIDNo);
  g_Box.m_nPress = IDOK;
  EXPECT_EQ(ZAlert(kZAlertError, "Broken"), kZIDOk);
  EXPECT_EQ(g_Box.m_Title, "Quarvel 3D Viewer - Error");
  EXPECT_EQ(ZAlert(kZAlertNotice, "Note", "Own title"), kZIDOk);
  EXPECT_EQ(g_Box.m_Title, "Own title");
}

HWND MakeWindow(HWND hParent, int x, int y) {
  return CreateWindowExA(0, "STATIC", "", (hParent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, 200, 200,
                         hParent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

TEST(WindowToViewerPointTest, APointMovesFromTheMessageWindowToTheViewersWindow) {
  CZInputFramework f;
  HWND hTop = MakeWindow(nullptr, 50, 60);
  ASSERT_NE(hTop, nullptr);
  HWND hMessage = MakeWindow(hTop, 0, 0);
  HWND hView = MakeWindow(hTop, 30, 40);
  ASSERT_NE(hMessage, nullptr);
  ASSERT_NE(hView, nullptr);
  POINT point = {};
  // The port has no window yet: as delivered.
  ZWindowToViewerPoint(100, 100, hMessage, f.m_pViewer, &point);
  EXPECT_EQ(point.x, 100);
  EXPECT_EQ(point.y, 100);
  f.m_Port.m_hWindow = hView;
  ZWindowToViewerPoint(100, 100, hMessage, f.m_pViewer, &point);
  EXPECT_EQ(point.x, 70);
  EXPECT_EQ(point.y, 60);
  // The same window: as delivered.
  ZWindowToViewerPoint(100, 100, hView, f.m_pViewer, &point);
  EXPECT_EQ(point.x, 100);
  // A move through the entry stores the viewer's point.
  EXPECT_EQ(ZOnWindowMessage(&f.m_Framework, hMessage, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100)), 0);
  EXPECT_EQ(f.m_Framework.GetCursorState()->GetX(), 70);
  EXPECT_EQ(f.m_Framework.GetCursorState()->GetY(), 60);
  // The wheel's screen position lands in the viewer's client area.
  POINT origin = {0, 0};
  ClientToScreen(hView, &origin);
  EXPECT_EQ(ZOnWindowMessage(&f.m_Framework, hMessage, WM_MOUSEWHEEL, MAKEWPARAM(0, 120),
                             MAKELPARAM(origin.x + 5, origin.y + 6)),
            1);
  EXPECT_EQ(f.m_Framework.GetCursorState()->GetX(), 5);
  EXPECT_EQ(f.m_Framework.GetCursorState()->GetY(), 6);
  DestroyWindow(hTop);
}

}  // namespace
