// Cursors by shape: the library's own cursor resources, the shared system arrow,
// none out of range.
#include <gtest/gtest.h>

#include <windows.h>

#include "CZMouseState.h"
#include "CZWindowsCursor.h"
#include "CZWindowsFrameworkPlatform.h"
#include "ZWindowsModule.h"

namespace {

TEST(WindowsCursorTest, EveryShapeLoadsItsCursorFromTheLibrarysModule) {
  for (int32_t nShape = 1; nShape < 20; ++nShape) {
    if (nShape == 7) continue;
    CZWindowsCursor cursor(ZGetWindowsModule());
    cursor.SetShape(nShape);
    ASSERT_TRUE(cursor.HasCursor()) << nShape;
    EXPECT_FALSE(cursor.IsShared());
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor.GetCursor(), &info)) << nShape;
    EXPECT_FALSE(info.fIcon);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
  }
}

TEST(WindowsCursorTest, TheArrowIsSharedAndShapesOutOfRangeHaveNoCursor) {
  CZWindowsCursor cursor(ZGetWindowsModule());
  HCURSOR hArrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  for (int32_t nShape : {0, 7}) {
    cursor.SetShape(nShape);
    EXPECT_EQ(cursor.GetCursor(), hArrow) << nShape;
    EXPECT_TRUE(cursor.IsShared());
  }
  for (int32_t nShape : {20, -1, 9999}) {
    cursor.SetShape(nShape);
    EXPECT_FALSE(cursor.HasCursor()) << nShape;
  }
  // Replacing the shared arrow leaves it alive.
  cursor.SetShape(0);
  cursor.SetShape(3);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(hArrow, &info));
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
}

TEST(WindowsCursorTest, TheMouseStateShowsItsShapesCursorAndKeepsItForTheSameShape) {
  CZWindowsFrameworkPlatform platform;
  CZMouseState state;
  state.SetPlatformCursor(platform.CreatePlatformCursor());
  auto* pCursor = static_cast<CZWindowsCursor*>(state.GetPlatformCursor());
  ASSERT_NE(pCursor, nullptr);
  // The arrow of a new state has no cursor of its own: the window class's shows.
  EXPECT_FALSE(pCursor->HasCursor());
  state.SetCursorShape(4);
  EXPECT_TRUE(state.IsCursorDirty());
  const HCURSOR hFirst = pCursor->GetCursor();
  ASSERT_NE(hFirst, nullptr);
  state.RefreshCursor(false);
  EXPECT_FALSE(state.IsCursorDirty());
  EXPECT_EQ(GetCursor(), hFirst);
  // The same shape again changes nothing: same cursor, still clean.
  state.SetCursorShape(4);
  EXPECT_FALSE(state.IsCursorDirty());
  EXPECT_EQ(pCursor->GetCursor(), hFirst);
  // A reset frees the cursor.
  state.Reset();
  EXPECT_FALSE(pCursor->HasCursor());
  SetCursor(nullptr);
}

}  // namespace
