// The Windows player's pieces that need no window server: the print bitmap's size and
// the invalidations it sends the browser.
#include "CZWebBrowserNP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CZArguments.h"
#include "ZNPBrowserCalls.h"

namespace {

// The browser callback is a plain function with no link to the fixture, so its calls are collected
// here in order. SetUp empties the list because it outlives each test.
std::vector<NPRect> g_Invalidated;

void RecordInvalidate(NPP, NPRect* pRect) {
  // The rectangle is copied, as the pointer may not outlast the call. A null one is stored as all
  // nines, which matches no expected entry and so fails the comparison.
  g_Invalidated.push_back(pRect ? *pRect : NPRect{9, 9, 9, 9});
}

class CZWebBrowserNPTest : public testing::Test {
 protected:
  void SetUp() override {
    g_Invalidated.clear();
    std::memset(&m_Table, 0, sizeof m_Table);
    m_Table.size = sizeof m_Table;
    m_Table.version = 19;
    m_Table.invalidaterect = RecordInvalidate;
    ZNPSetBrowserFuncs(&m_Table, kZNPTableBytesThroughSetException, 14);
  }
  void TearDown() override { ZNPSetBrowserFuncs(nullptr, 0, 14); }
  NPNetscapeFuncs m_Table;
  _NPP m_Instance = {nullptr, nullptr};
};

}  // namespace

TEST(ZPrintBitmapSizeTest, ShrinksByTenthsUntilNeitherSideExceedsTheLimit) {
  struct Case {
    int32_t w, h, nMax, nOutW, nOutH;
  } cases[] = {
      {2000, 1000, 512, 508, 254},  // 13 steps of 0.9
      {512, 512, 512, 512, 512},   {513, 10, 512, 461, 9}, {100, 3000, 512, 16, 500},
      {1, 1, 512, 1, 1},           {0, 0, 512, 0, 0},      {-5, 40, 512, 0, 40},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    ZPrintBitmapSize(c.w, c.h, c.nMax, &w, &h);
    EXPECT_EQ(c.nOutW, w) << c.w << "x" << c.h;
    EXPECT_EQ(c.nOutH, h) << c.w << "x" << c.h;
  }
}

TEST_F(CZWebBrowserNPTest, InvalidationsRaiseNegativeSidesToZero) {
  CZWebBrowserNP* pPlayer = new CZWebBrowserNP(&m_Instance, NP_EMBED, nullptr);
  // No window yet: the whole element is an empty rectangle.
  pPlayer->InvalidateView(nullptr, false);
  // The order is top, left, bottom, right. NPRect sides are unsigned 16-bit, so an unraised -3
  // would turn into 65533.
  SZWindowRect rect = {-3, -5, 20, 30};
  pPlayer->InvalidateView(&rect, false);
  NPWindow window = {
      reinterpret_cast<void*>(uintptr_t(0x10)), 4, 6, 64, 48, {0, 0, 48, 64}, NPWindowTypeDrawable};
  // A window-less element: the record's device context is kept, nothing is subclassed.
  CZWebBrowserNP* pWindowless = nullptr;
  {
    const char* names[] = {"Windowless"};
    const char* values[] = {"true"};
    CZArguments args(1, names, values);
    // The arguments die with this block, so the player has to take what it needs during
    // construction.
    pWindowless = new CZWebBrowserNP(&m_Instance, NP_EMBED, &args);
  }
  ASSERT_TRUE(pWindowless->IsWindowless());
  pWindowless->SubclassWindow(&window);
  EXPECT_EQ(nullptr, pWindowless->GetPluginWindow());
  pWindowless->InvalidateView(nullptr, false);
  SZWindowRect view = {};
  pWindowless->GetViewRect(view);
  // The view starts at 0 although the window record is at (4, 6): it is relative to the element.
  EXPECT_EQ(0, view.m_nLeft);
  EXPECT_EQ(64, view.m_nRight);
  EXPECT_EQ(48, view.m_nBottom);
  // Fatal on a mismatch, because the loop below indexes three entries.
  ASSERT_EQ(3u, g_Invalidated.size());
  const uint16_t expected[3][4] = {{0, 0, 0, 0}, {0, 0, 20, 30}, {0, 0, 48, 64}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], g_Invalidated[i].top) << i;
    EXPECT_EQ(expected[i][1], g_Invalidated[i].left) << i;
    EXPECT_EQ(expected[i][2], g_Invalidated[i].bottom) << i;
    EXPECT_EQ(expected[i][3], g_Invalidated[i].right) << i;
  }
  pWindowless->Teardown();
  CZWebBrowserNPBase::Destroy(pWindowless);
  pPlayer->Teardown();
  CZWebBrowserNPBase::Destroy(pPlayer);
}
