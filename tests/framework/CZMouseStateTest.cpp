// The mouse state's cursor: the Windows shape table, and the platform cursor that
// follows shape changes, shows when dirty or forced and is freed by a reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZFramework.h"
#include "CZMouseState.h"
#include "CZTestFrameworkPlatform.h"
#include "IZFrameworkPlatform.h"

namespace {

class CZRecordingCursor : public IZPlatformCursor {
 public:
  explicit CZRecordingCursor(std::vector<std::string>* pLog) : m_pLog(pLog) {}
  ~CZRecordingCursor() override { m_pLog->push_back("deleted"); }
  void SetShape(int32_t nShape) override {
    m_pLog->push_back("shape " + std::to_string(nShape));
    m_bHas = nShape != 20;
  }
  void Show() override { m_pLog->push_back("show"); }
  bool HasCursor() const override { return m_bHas; }
  void Release() override {
    m_pLog->push_back("release");
    m_bHas = false;
  }
  std::vector<std::string>* m_pLog;
  bool m_bHas = false;
};

TEST(MouseStateTest, ShapesNameTheirWindowsCursorResources) {
  struct SCase {
    int32_t m_nShape;
    int32_t m_nResource;
  };
  const SCase cases[] = {{1, 119},  {2, 115},  {3, 118},   {4, 202},        {5, 201},
                         {6, 113},  {8, 116},  {9, 109},   {10, 111},       {11, 114},
                         {12, 112}, {13, 110}, {14, 120},  {15, 108},       {16, 124},
                         {17, 125}, {18, 126}, {19, 123},  {0, 0},          {7, 0},
                         {20, -1},  {-1, -1},  {1000, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
  for (const SCase& c : cases)
    EXPECT_EQ(CZMouseState::WindowsCursorResourceOf(c.m_nShape), c.m_nResource) << c.m_nShape;
}

TEST(MouseStateTest, ThePlatformCursorFollowsShapeChangesOnly) {
  std::vector<std::string> log;
  {
    CZMouseState state;
    state.SetPlatformCursor(new CZRecordingCursor(&log));
    state.RefreshCursor(false);
    // The first refresh clears the dirty flag; there is no cursor to show yet.
    EXPECT_FALSE(state.IsCursorDirty());
    state.SetCursorShape(3);
    EXPECT_TRUE(state.IsCursorDirty());
    state.RefreshCursor(false);
    EXPECT_FALSE(state.IsCursorDirty());
    // The same shape again keeps the cursor and the dirty flag.
    state.SetCursorShape(3);
    EXPECT_FALSE(state.IsCursorDirty());
    state.RefreshCursor(false);
    state.RefreshCursor(true);
    // A shape without a cursor shows nothing.
    state.SetCursorShape(20);
    state.RefreshCursor(true);
    state.Reset();
    EXPECT_EQ(state.GetCursorKind(), CZMouseState::kCursorArrow);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"shape 3", "show", "show", "shape 20", "release", "deleted"}));
}

class CZCursorFrameworkPlatform : public CZTestFrameworkPlatform {
 public:
  IZPlatformCursor* CreatePlatformCursor() override { return new CZRecordingCursor(&m_Log); }
  std::vector<std::string> m_Log;
};

TEST(MouseStateTest, EachFrameworkTakesItsCursorFromThePlatform) {
  CZCursorFrameworkPlatform platform;
  IZFrameworkPlatform* pOld = ZSetFrameworkPlatform(&platform);
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    ASSERT_NE(framework.GetCursorState(), nullptr);
    EXPECT_NE(framework.GetCursorState()->GetPlatformCursor(), nullptr);
    framework.Teardown();
  }
  EXPECT_EQ(platform.m_Log.back(), "deleted");
  ZSetFrameworkPlatform(pOld);
  // Without a platform there is none.
  CZFramework bare(false, false);
  bare.Init(nullptr, 0, nullptr);
  EXPECT_EQ(bare.GetCursorState()->GetPlatformCursor(), nullptr);
  bare.Teardown();
}

}  // namespace
