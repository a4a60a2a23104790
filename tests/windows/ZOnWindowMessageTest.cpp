// Window messages through the framework's event entry: the answer decides whether
// the browser's window procedure sees the message too.
#include <gtest/gtest.h>

#include <windows.h>

#include "CZMouseState.h"
#include "ZOnWindowMessage.h"
#include "ZWindowsInputFixture.h"

namespace {

// Sends hand-made window messages to ZOnWindowMessage and checks three things: the answer, the
// mouse state and what the recording hook received. An answer of 1 means the engine took the
// message, and 0 leaves it to the browser's window procedure. Each test builds a CZInputFramework,
// which starts bound with its hook active; some then unbind it, hold a download pending or disable
// interactions to see the answer change.
LPARAM Point(int x, int y) {
  // Each coordinate goes through a signed 16-bit value, so a negative one keeps its bits: -3
  // becomes the word FFFD, which the receiver must read back as signed.
  return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

int Send(CZInputFramework& f, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  // The window handle is null, so there is no window to convert positions against and they arrive
  // as sent.
  return ZOnWindowMessage(&f.m_Framework, nullptr, nMessage, wParam, lParam);
}

TEST(OnWindowMessageTest, InputTable) {
  CZInputFramework f;
  CZMouseState* pMouse = f.m_Framework.GetCursorState();
  // The wheel: one notch either way is a step of one.
  EXPECT_EQ(Send(f, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(120)), Point(5, 6)), 1);
  // The wheel distance sits in the high word and is signed. A notch is 120, so -120 gives -1 and
  // -240 gives -2.
  EXPECT_EQ(Send(f, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), Point(5, 6)), 1);
  EXPECT_EQ(Send(f, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), Point(5, 6)), 1);
  ASSERT_EQ(f.m_Hook.m_Wheel.size(), 3u);
  EXPECT_FLOAT_EQ(f.m_Hook.m_Wheel[0], 1.0f);
  EXPECT_FLOAT_EQ(f.m_Hook.m_Wheel[1], -1.0f);
  EXPECT_FLOAT_EQ(f.m_Hook.m_Wheel[2], -2.0f);

  // Buttons: positions as delivered (window-less), flags, double clicks.
  EXPECT_EQ(Send(f, WM_RBUTTONDOWN, MK_RBUTTON, Point(-3, 40)), 1);
  EXPECT_EQ(pMouse->GetX(), -3);
  EXPECT_EQ(pMouse->GetY(), 40);
  // The engine numbers the buttons 0 for left, 1 for middle and 2 for right.
  EXPECT_TRUE(pMouse->IsButtonDown(2));
  EXPECT_EQ(Send(f, WM_RBUTTONUP, 0, Point(7, 8)), 1);
  EXPECT_FALSE(pMouse->IsButtonDown(2));
  // A double-click message stands in for the press: the log shows it as a down marked double,
  // followed by an ordinary up.
  EXPECT_EQ(Send(f, WM_MBUTTONDBLCLK, MK_MBUTTON, Point(1, 1)), 1);
  EXPECT_EQ(Send(f, WM_MBUTTONUP, 0, Point(1, 1)), 1);
  // A move takes the button flags from wParam.
  EXPECT_EQ(Send(f, WM_MOUSEMOVE, MK_LBUTTON | MK_MBUTTON, Point(30, 31)), 0);
  // The move answered 0, so the browser sees it too, but the state was still updated. Left and
  // middle are down although no press was sent for this move.
  EXPECT_TRUE(pMouse->IsButtonDown(0));
  EXPECT_TRUE(pMouse->IsButtonDown(1));
  EXPECT_FALSE(pMouse->IsButtonDown(2));
  EXPECT_EQ(pMouse->GetX(), 30);
  EXPECT_EQ(pMouse->GetY(), 31);
  EXPECT_EQ(Send(f, WM_KEYUP, 'A', 0), 1);
  // Anything else is not the engine's.
  EXPECT_EQ(Send(f, WM_PAINT, 0, 0), 0);
  // Neither the move nor the paint message left an entry. Wheel steps are kept in m_Wheel, not in
  // this log.
  EXPECT_EQ(f.m_Hook.m_Log, (std::vector<std::string>{"button2 down", "button2 up", "button1 down double",
                                                      "button1 up", "key65 up"}));
  // The hook's answer is the message's.
  f.m_Hook.m_bAnswer = false;
  EXPECT_EQ(Send(f, WM_KEYDOWN, 'B', 0), 0);
}

TEST(OnWindowMessageTest, ALostButtonUpSendsAReleaseBeforeTheNextPress) {
  CZInputFramework f;
  EXPECT_EQ(Send(f, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 2)), 1);
  // The second press arrives with no release between, as when the button goes up outside the
  // window. Two messages therefore give three log entries.
  EXPECT_EQ(Send(f, WM_LBUTTONDOWN, MK_LBUTTON, Point(3, 4)), 1);
  EXPECT_EQ(f.m_Hook.m_Log, (std::vector<std::string>{"button0 down", "button0 up", "button0 down"}));
  EXPECT_TRUE(f.m_Framework.GetEventMgr()->IsButtonPressed(0));
}

TEST(OnWindowMessageTest, KeyRepeatsAreDroppedBeforeBindingAndDeliveredAfter) {
  // Bit 30 of a key message's lParam is set when the key was already down, which marks a repeat.
  const LPARAM kRepeat = LPARAM(1) << 30;
  CZInputFramework f;
  EXPECT_EQ(Send(f, WM_KEYDOWN, 'K', kRepeat), 1);
  f.Unbind();
  // Once unbound the repeat answers 0 and never reaches the hook, while the fresh press of L below
  // still does.
  EXPECT_EQ(Send(f, WM_KEYDOWN, 'K', kRepeat), 0);
  EXPECT_EQ(Send(f, WM_KEYDOWN, 'L', 0), 1);
  EXPECT_EQ(f.m_Hook.m_Log, (std::vector<std::string>{"key75 down", "key76 down"}));
}

TEST(OnWindowMessageTest, ClicksAreTheBrowsersWhileADownloadWaitsOrOnDemand) {
  {
    CZInputFramework f;
    ASSERT_NE(f.m_Factory.m_pWeb, nullptr);
    // While a download is pending both the click and the key are left to the browser.
    f.m_Factory.m_pWeb->m_bPending = true;
    EXPECT_EQ(Send(f, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 2)), 0);
    EXPECT_EQ(Send(f, WM_KEYDOWN, 'A', 0), 0);
    f.m_Factory.m_pWeb->m_bPending = false;
    // Bound with interactions disabled.
    f.m_Framework.GetInteractionMgr()->DisableUserInteractions();
    EXPECT_EQ(Send(f, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 2)), 0);
    // None of the three messages so far reached the hook.
    EXPECT_TRUE(f.m_Hook.m_Log.empty());
    f.m_Framework.GetInteractionMgr()->EnableUserInteractions();
    // Enabling interactions again is enough for the same click to be taken.
    EXPECT_EQ(Send(f, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 2)), 1);
  }
  // An on-demand framework leaves the click to the browser although the fixture sets it up like
  // the others.
  CZInputFramework onDemand(true);
  ASSERT_TRUE(onDemand.m_Framework.IsOnDemand());
  EXPECT_EQ(Send(onDemand, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 2)), 0);
  EXPECT_TRUE(onDemand.m_Hook.m_Log.empty());
  // Without a framework nothing is handled.
  EXPECT_EQ(ZOnWindowMessage(nullptr, nullptr, WM_LBUTTONDOWN, MK_LBUTTON, Point(1, 2)), 0);
}

TEST(OnWindowMessageTest, SetCursorAppliesTheEnginesCursorButLeavesTheArrowToTheBrowser) {
  CZInputFramework f;
  CZMouseState* pMouse = f.m_Framework.GetCursorState();
  ASSERT_EQ(pMouse->GetCursorKind(), CZMouseState::kCursorArrow);
  EXPECT_EQ(Send(f, WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 0);
  // A new shape marks the cursor dirty until it is applied. The message over the caption does not
  // apply it, so the mark stays; the one over the client area applies it and clears the mark.
  pMouse->SetCursorShape(3);
  EXPECT_TRUE(pMouse->IsCursorDirty());
  // Outside the client area: the browser's.
  EXPECT_EQ(Send(f, WM_SETCURSOR, 0, MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)), 0);
  EXPECT_TRUE(pMouse->IsCursorDirty());
  EXPECT_EQ(Send(f, WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_FALSE(pMouse->IsCursorDirty());
  // Not bound: the browser's.
  f.Unbind();
  EXPECT_EQ(Send(f, WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 0);
}

TEST(OnWindowMessageTest, WithoutWindowsAPointStaysAsDelivered) {
  CZInputFramework f;
  POINT point = {};
  // The viewer's port has no window by default, so neither side offers anything to convert with.
  // The second call leaves out the viewer altogether.
  ZWindowToViewerPoint(12, -7, nullptr, f.m_pViewer, &point);
  EXPECT_EQ(point.x, 12);
  EXPECT_EQ(point.y, -7);
  ZWindowToViewerPoint(12, -7, nullptr, nullptr, &point);
  EXPECT_EQ(point.x, 12);
  EXPECT_EQ(point.y, -7);
}

}  // namespace
