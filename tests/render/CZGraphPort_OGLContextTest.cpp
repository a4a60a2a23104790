// Context creation and pixel-format choice of the OpenGL port over a scripted
// provider: no GL context is made, so these run everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZGraphPort_OGL.h"

namespace {
class CZScriptedProvider : public IZGLContextProvider {
 public:
  std::vector<SZPixelFormatDesc> m_Formats;
  std::vector<std::string> m_Calls;
  bool m_bRefuseSharing = false;
  int m_nNextContext = 1;

  int32_t GetPixelFormatCount() override { return static_cast<int32_t>(m_Formats.size()); }
  bool DescribePixelFormat(int32_t n, SZPixelFormatDesc& out) override {
    if (n < 0 || n >= GetPixelFormatCount()) return false;
    out = m_Formats[static_cast<size_t>(n)];
    return true;
  }
  int CreateContext(int32_t nFormat, void* pShare, void** ppContext) override {
    m_Calls.push_back("create " + std::to_string(nFormat) + (pShare ? " shared" : ""));
    if (pShare && m_bRefuseSharing) return kZGLBadMatch;
    *ppContext = reinterpret_cast<void*>(static_cast<intptr_t>(m_nNextContext++));
    return 7;
  }
  void DestroyContext(void*) override { m_Calls.push_back("destroy"); }
  int CreateDrawable(int32_t, int32_t, int32_t, void**) override { return -1; }
  void DestroyDrawable(void*) override {}
  int MakeCurrent(void*, void*) override { return 7; }
  int ReleaseCurrent() override { return 7; }
  bool IsCurrent(void*) override { return false; }
  int Present(void*, void*, const SZGLHostSurface&) override { return -1; }
  ZGLProc GetProcAddress(const char*) override { return nullptr; }
};

SZPixelFormatDesc Format(bool bOffscreen, int32_t nAlpha, int32_t nDepth, int32_t nAccum, int32_t nSamples,
                         int32_t nKind) {
  SZPixelFormatDesc d;
  d.m_bFlags[0] = bOffscreen ? 1 : 0;
  d.m_nAlphaBits = nAlpha;
  d.m_nDepthBits = nDepth;
  d.m_nAccumBits = nAccum;
  d.m_bMultisample = nSamples > 0 ? 1 : 0;
  d.m_nSamples = nSamples;
  d.m_nRendererKind = nKind;
  return d;
}

class CZContextTestPort : public CZGraphPort_OGL {
 public:
  void BeginFrame(void*, bool) override {}
  void EndFrame(bool) override {}
  void Finish() override {}
  void Present() override {}
  int Resize(int32_t, int32_t) override { return -1; }
  void Forget() { m_pContext = nullptr; }
};
}  // namespace

TEST(CZGraphPort_OGLContextTest, ChoosePixelFormat) {
  CZScriptedProvider provider;
  provider.m_Formats = {
      Format(false, 8, 24, 0, 0, 2),  // 0: no offscreen drawable
      Format(true, 0, 24, 0, 0, 2),   // 1: no alpha
      Format(true, 8, 16, 0, 0, 2),   // 2: shallow depth
      Format(true, 8, 24, 48, 0, 2),  // 3: accumulation
      Format(true, 8, 24, 0, 0, 2),   // 4: the plain choice
      Format(true, 8, 32, 0, 0, 2),   // 5: deeper still wins
      Format(true, 8, 24, 0, 4, 2),   // 6: 4 samples
      Format(true, 8, 24, 0, 8, 2),   // 7: 8 samples
  };
  CZContextTestPort port;
  port.SetContextProvider(&provider);
  int32_t nFormat = -1;
  ASSERT_EQ(port.ChoosePixelFormat(false, 0, 0, nFormat), 7);
  EXPECT_EQ(nFormat, 5);
  // Without hardware sampling, or with a maximum of 1, no multisample format is tried.
  ASSERT_EQ(port.ChoosePixelFormat(false, 2, 8, nFormat), 7);
  EXPECT_EQ(nFormat, 5);
  ASSERT_EQ(port.ChoosePixelFormat(true, 0, 1, nFormat), 7);
  EXPECT_EQ(nFormat, 5);
  ASSERT_EQ(port.ChoosePixelFormat(true, 2, 8, nFormat), 7);
  EXPECT_EQ(nFormat, 7);
  ASSERT_EQ(port.ChoosePixelFormat(true, 2, 4, nFormat), 7);
  EXPECT_EQ(nFormat, 6);
  provider.m_Formats.resize(3);
  EXPECT_EQ(port.ChoosePixelFormat(false, 0, 0, nFormat), -1);
  EXPECT_EQ(nFormat, -1);
}

TEST(CZGraphPort_OGLContextTest, CreationSharesByAnswerAndRetriesABadMatchWithoutSharing) {
  CZScriptedProvider provider;
  provider.m_Formats = {Format(true, 8, 24, 0, 0, 0)};
  CZContextTestPort accelerated, other, third;
  for (CZContextTestPort* p : {&accelerated, &other, &third}) p->SetContextProvider(&provider);
  ASSERT_EQ(accelerated.CreateContext(true, false, 0, 0, nullptr, nullptr), 7);
  EXPECT_TRUE(accelerated.IsAccelerated());
  // A port of the other answer shares with the first of its own list (none here).
  ASSERT_EQ(other.CreateContext(false, false, 0, 0, &accelerated, nullptr), 7);
  EXPECT_FALSE(other.IsAccelerated());
  // Sharing refused: the port tries again on its own.
  provider.m_bRefuseSharing = true;
  ASSERT_EQ(third.CreateContext(true, false, 0, 0, &accelerated, &other), 7);
  EXPECT_EQ(provider.m_Calls,
            (std::vector<std::string>{"create 0", "create 0", "create 0 shared", "create 0"}));
  EXPECT_NE(third.GetContext(), nullptr);
  // A drawable that cannot be made leaves the port without one.
  EXPECT_EQ(third.CreateDrawable(16, 16), -1);
  EXPECT_EQ(third.GetDrawable(), nullptr);
  for (CZContextTestPort* p : {&accelerated, &other, &third}) p->Forget();

  CZContextTestPort none;
  none.SetContextProvider(nullptr);
  EXPECT_EQ(none.CreateContext(true, false, 0, 0, nullptr, nullptr), -1);
  EXPECT_EQ(none.MakeCurrent(), -1);
  EXPECT_FALSE(none.IsCurrent());
  EXPECT_EQ(none.ReleaseCurrent(), 7);
  // Before any initialisation the port is -1 x -1 and its update rectangle empty.
  none.SetUpdateRect(0, 10, 0, 10);
  SZWindowRect dirty;
  none.GetDirtyRect(dirty);
  EXPECT_TRUE(ZIsWindowRectEmpty(dirty));
  EXPECT_EQ(none.GetWidth(), -1);
}
