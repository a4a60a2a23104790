// A text rendered by GDI and drawn through a real OpenGL port under Wine: the
// pixels read back are the text bitmap's bits, placed by its origins.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "CZGdiTextRasterizer.h"
#include "CZGraphPortMem_OGL.h"
#include "CZLabelBitmap.h"
#include "CZPixelFormatCache.h"
#include "CZWGLContextProvider.h"
#include "ZDrawRoutines.h"
#include "ZPixelFormat.h"

namespace {

// Renders "Hi 3D" into a label bitmap through GDI, draws that bitmap white on black into an
// off-screen port, and compares each pixel read back with the bitmap's bit. The text rasterizer
// and the GL context provider are process-wide services, so both are installed before use and the
// old ones put back at the end. The port lives in an inner scope, so it is gone before its
// provider is uninstalled.
TEST(CZGdiTextPictureTest, ALabelsBitsDrawThroughTheGLPort) {
  CZGdiTextRasterizer rasterizer;
  IZTextRasterizer* pOldRasterizer = ZSetTextRasterizer(&rasterizer);
  CZPixelFormatCache cache;
  CZWGLContextProvider provider(&cache);
  ASSERT_EQ(provider.Init(), 7);
  IZGLContextProvider* pOldProvider = ZSetGLContextProvider(&provider);

  IZLabelBitmap* pLabel = CZLabelBitmap::Render("Hi 3D");
  ASSERT_NE(pLabel, nullptr);
  const CZFontBitmap& b = *pLabel->GetBitmap();
  ASSERT_NE(b.m_pBits, nullptr);
  const int32_t kMargin = 4;
  const int32_t W = b.m_nWidth + 2 * kMargin, H = b.m_nHeight + 2 * kMargin;
  {
    CZGraphPortMem_OGL port;
    port.SetContextProvider(&provider);
    ASSERT_EQ(port.Init(W, H, nullptr, nullptr), 7);
    port.SetClearColor(0.0f, 0.0f, 0.0f);
    port.BeginFrame(nullptr, false);
    port.DisableLighting();
    port.SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    // The raster position at whole pixels: the bitmap's lower-left corner lands at the margin.
    const float x = 2.0f * static_cast<float>(kMargin + b.m_nXOrigin) / W - 1.0f;
    // For a bottom-up picture 24 pixels high and a Y origin of 3, 2 * 7 / 24 - 1 is -0.4167, which
    // maps back to row 7. Drawing then steps down by the origin, so the lowest row lands on 4.
    const float y = 2.0f * static_cast<float>(kMargin + b.m_nYOrigin) / H - 1.0f;
    ASSERT_TRUE(ZDrawFontBitmap(&port, &b, x, y, 0.0f));
    port.EndFrame(true);
    std::vector<uint8_t> px(static_cast<size_t>(W) * H * 4);
    ASSERT_TRUE(port.ReadPixels(0, 0, W, H, kZPixelRGBA, px.data()));
    const int32_t nRowBytes = ZFontBitmapRowBytes(b.m_nWidth);
    int nInk = 0, nWrong = 0;
    for (int32_t row = 0; row < H; ++row) {
      for (int32_t col = 0; col < W; ++col) {
        const int32_t bx = col - kMargin, by = row - kMargin;
        const bool bInside = bx >= 0 && by >= 0 && bx < b.m_nWidth && by < b.m_nHeight;
        // The leftmost pixel is the top bit: bx 10 is byte 1, mask 0x20. bInside comes first, so
        // margin pixels never index the bits.
        const bool bWant = bInside && (b.m_pBits[by * nRowBytes + (bx >> 3)] & (0x80 >> (bx & 7))) != 0;
        const bool bGot = px[(static_cast<size_t>(row) * W + col) * 4] > 127;
        nWrong += bGot != bWant ? 1 : 0;
        nInk += bGot ? 1 : 0;
      }
    }
    EXPECT_EQ(nWrong, 0);
    // A blank bitmap would match a blank picture with no wrong pixel, so some ink is demanded too.
    EXPECT_GT(nInk, 10);
  }
  delete pLabel;
  ZSetGLContextProvider(pOldProvider);
  ZSetTextRasterizer(pOldRasterizer);
}

}  // namespace
