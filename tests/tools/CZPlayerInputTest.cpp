// The player's input options: key names, the forms --click, --drag and --key
// accept, and the pointer and key steps each becomes at its clock times.
#include "CZPlayerInput.h"

#include <gtest/gtest.h>

#include <string>

#include "CZFramework.h"
#include "CZMouseState.h"

namespace {

TEST(CZPlayerInputTest, KeyNamesGiveTheEnginesKeyCodes) {
  struct SCase {
    const char* m_szName;
    int32_t m_nCode;
  } const cases[] = {{"A", 65},    {"z", 90},     {"0", 48},     {"9", 57},        {"F1", 112},
                     {"f12", 123}, {"F13", -1},   {"F0", -1},    {"Num7", 103},    {"Left", 37},
                     {"DOWN", 40}, {"Space", 32}, {"Enter", 13}, {"PageDown", 34}, {"", -1},
                     {"AB", -1},   {"Esc", -1},   {"Numx", -1}};
  for (const SCase& c : cases) EXPECT_EQ(ZKeyCodeOfName(c.m_szName), c.m_nCode) << c.m_szName;
  EXPECT_EQ(ZKeyCodeOfName(nullptr), -1);
}

TEST(CZPlayerInputTest, MalformedSpecificationsAddNothing) {
  CZPlayerInput input(0.1);
  for (const char* sz : {"1,2", "1,2@", "@1", "1;2@1", "1,@1", ",2@1", "-1,2@1", "1,2@-1", "1,2@nan",
                         "1,2@1x", "1, 2@1", "1,2@99999999", "70000,1@0"})
    EXPECT_FALSE(input.AddClick(sz)) << sz;
  for (const char* sz : {"1,2@1", "1,2:3@1", "1,2:3,4", "1,2-3,4@1"}) EXPECT_FALSE(input.AddDrag(sz)) << sz;
  for (const char* sz : {"Q", "Nope@1", "@1", "A@"}) EXPECT_FALSE(input.AddKey(sz)) << sz;
  EXPECT_FALSE(input.AddClick(nullptr));
  EXPECT_EQ(input.GetPendingCount(), 0u);
}

// A drag presses at its start, moves a tenth of the way each frame and lets go at its end;
// a click's button comes up a frame after it went down; nothing goes before its time.
TEST(CZPlayerInputTest, StepsGoToTheFrameworkAtTheirClockTimes) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZMouseState* pCursor = framework.GetCursorState();
  ASSERT_NE(pCursor, nullptr);
  CZPlayerInput input(0.1);
  ASSERT_TRUE(input.AddDrag("10,20:110,220@0.5"));
  ASSERT_TRUE(input.AddClick("7,8@0.2"));
  ASSERT_TRUE(input.AddKey("A@0.2"));
  EXPECT_EQ(input.GetPendingCount(), 2u + CZPlayerInput::kDragFrames + 1u + 3u + 2u);
  input.Send(&framework, 320, 240, 0.1);
  EXPECT_EQ(input.GetPendingCount(), 18u);
  input.Send(&framework, 320, 240, 0.2);
  EXPECT_EQ(pCursor->GetX(), 7);
  EXPECT_EQ(pCursor->GetY(), 8);
  EXPECT_TRUE(pCursor->IsButtonDown(0));
  input.Send(&framework, 320, 240, 0.3);
  EXPECT_FALSE(pCursor->IsButtonDown(0));
  input.Send(&framework, 320, 240, 0.5);
  EXPECT_EQ(pCursor->GetX(), 10);
  EXPECT_EQ(pCursor->GetY(), 20);
  EXPECT_TRUE(pCursor->IsButtonDown(0));
  input.Send(&framework, 320, 240, 0.6);
  EXPECT_EQ(pCursor->GetX(), 20);
  EXPECT_EQ(pCursor->GetY(), 40);
  // The end lies below the view: the pointer stays on its last row.
  input.Send(&framework, 320, 200, 1.5);
  EXPECT_EQ(pCursor->GetX(), 110);
  EXPECT_EQ(pCursor->GetY(), 199);
  EXPECT_FALSE(pCursor->IsButtonDown(0));
  EXPECT_EQ(input.GetPendingCount(), 0u);
  framework.Teardown();
}

}  // namespace
