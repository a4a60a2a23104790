// The pointer's cursor: the shape's resource from the plug-in's resource file, the
// arrow otherwise, with the resource file that was current made current again.
#include "CZMacCursor.h"

#include <gtest/gtest.h>

#include "CZMouseState.h"
#include "ZMacStandin.h"

namespace {
class CZMacCursorTest : public testing::Test {
 protected:
  void SetUp() override { ZMacStandinReset(); }
  void TearDown() override {
    // The saved file is set back to 0 separately. A number left here would break the test that
    // expects no GetCursor call without a saved file.
    ZSetSavedResourceFile(0);
    ZMacStandinReset();
  }
};
}  // namespace

TEST_F(CZMacCursorTest, AShapeShowsItsCursorFromTheSavedResourceFile) {
  const SInt16 nPlugin = ZMacStandinAddResourceFile({29901, 29906, 29907, 29918});
  ZSetSavedResourceFile(nPlugin);
  // Shapes 1 to 6 show resource 29900 + shape. From 8 on it is one less, 29899 + shape, so 19
  // gives 29918. Shape 7, zero and negative shapes show the arrow, recorded as 0.
  const struct {
    int32_t nShape, nShown;
  } kCases[] = {{1, 29901}, {6, 29906}, {8, 29907}, {19, 29918}, {7, 0}, {0, 0}, {-3, 0}};
  for (const auto& c : kCases) {
    CZMacCursor cursor;
    cursor.SetShape(c.nShape);
    cursor.Show();
    EXPECT_EQ(c.nShown, ZMacStandinShownCursor()) << c.nShape;
    EXPECT_EQ(1, CurResFile()) << "the browser's resource file is current again";
  }
}

TEST_F(CZMacCursorTest, AMissingCursorShowsTheArrowAndForgetsTheResource) {
  const SInt16 nPlugin = ZMacStandinAddResourceFile({29901});
  ZSetSavedResourceFile(nPlugin);
  const SInt16 nBrowser = ZMacStandinAddResourceFile({});
  UseResFile(nBrowser);
  CZMacCursor cursor;
  // Shape 2 stands for 29902, which the file lacks. SetShape does no lookup, so the number can be
  // read until Show fails to find it and clears it.
  cursor.SetShape(2);
  EXPECT_EQ(29902, cursor.GetResource());
  cursor.Show();
  EXPECT_EQ(0, ZMacStandinShownCursor());
  EXPECT_EQ(0, cursor.GetResource());
  EXPECT_EQ(nBrowser, CurResFile());
  // The first of the three calls is the test's own, above. The other two are Show's switch to the
  // plug-in's file and back.
  const auto uses = ZMacStandinCalls("UseResFile");
  ASSERT_EQ(3u, uses.size());
  EXPECT_EQ("UseResFile " + std::to_string(nPlugin), uses[1]);
  EXPECT_EQ("UseResFile " + std::to_string(nBrowser), uses[2]);
}

TEST_F(CZMacCursorTest, WithoutASavedResourceFileOrResourceTheArrowShows) {
  CZMacCursor cursor;
  cursor.SetShape(3);
  cursor.Show();
  EXPECT_EQ(0, ZMacStandinShownCursor());
  EXPECT_TRUE(ZMacStandinCalls("GetCursor").empty());
  // Shapes from 20 on keep the resource the state had.
  ZSetSavedResourceFile(ZMacStandinAddResourceFile({29903}));
  // The 29903 from shape 3 outlived a Show without a saved file; only a lookup that finds nothing
  // clears the number.
  cursor.SetShape(20);
  EXPECT_EQ(29903, cursor.GetResource());
  EXPECT_EQ(29903, cursor.GetPreviousResource());
  cursor.Show();
  EXPECT_EQ(29903, ZMacStandinShownCursor());
}

TEST_F(CZMacCursorTest, TheMouseStateDrivesItsCursor) {
  ZSetSavedResourceFile(ZMacStandinAddResourceFile({29904}));
  CZMouseState state;
  state.SetPlatformCursor(new CZMacCursor());
  state.SetCursorShape(4);
  state.RefreshCursor(false);
  EXPECT_EQ(29904, ZMacStandinShownCursor());
  // The file still has 29904, so the arrow here comes from shape 7 and not from a missing
  // resource.
  state.SetCursorShape(7);
  state.RefreshCursor(false);
  EXPECT_EQ(0, ZMacStandinShownCursor());
}
