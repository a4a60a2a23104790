/*
 * Runs the memory, windowless, windowed and picking ports and the overlay routines on real OpenGL
 * contexts, and checks pixels, sizes and return codes. Each port gets the fixture's counting
 * provider before Init, because it makes its context and pixel buffers through it. Frames run from
 * BeginFrame through drawing to EndFrame, and are then read with ReadPixels or found in an
 * SHostImage that stands for the host's surface. Throughout, 7 means success, -1 failure and 5555
 * a resize to the size already set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZFontBitmap.h"
#include "CZFontconfigLookup.h"
#include "CZGraphPortMem_OGL.h"
#include "CZGraphPortPicking_OGL.h"
#include "CZGraphPortWnded_OGL.h"
#include "CZGraphPortWndless_OGL.h"
#include "IZFontLookup.h"
#include "ZDrawRoutines.h"
#include "ZGLTestPort.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"

namespace {

// Forwards to a real provider and counts the drawables it makes.
class CZCountingProvider : public IZGLContextProvider {
 public:
  // The real provider is borrowed, not owned, and must outlive this wrapper.
  explicit CZCountingProvider(IZGLContextProvider* p) : m_p(p) {}
  int32_t GetPixelFormatCount() override { return m_p->GetPixelFormatCount(); }
  bool DescribePixelFormat(int32_t n, SZPixelFormatDesc& out) override {
    return m_p->DescribePixelFormat(n, out);
  }
  int CreateContext(int32_t n, void* pShare, void** pp) override { return m_p->CreateContext(n, pShare, pp); }
  void DestroyContext(void* p) override { m_p->DestroyContext(p); }
  int CreateDrawable(int32_t n, int32_t w, int32_t h, void** pp) override {
    // Counted before the call is forwarded, so an attempt that fails counts as well.
    ++m_nDrawables;
    m_nLastWidth = w;
    m_nLastHeight = h;
    return m_p->CreateDrawable(n, w, h, pp);
  }
  void DestroyDrawable(void* p) override { m_p->DestroyDrawable(p); }
  int MakeCurrent(void* c, void* d) override { return m_p->MakeCurrent(c, d); }
  int ReleaseCurrent() override { return m_p->ReleaseCurrent(); }
  bool IsCurrent(void* c) override { return m_p->IsCurrent(c); }
  int CheckRequiredExtensions(const char* p) override { return m_p->CheckRequiredExtensions(p); }
  int Present(void* c, void* d, const SZGLHostSurface& t) override { return m_p->Present(c, d, t); }
  ZGLProc GetProcAddress(const char* p) override { return m_p->GetProcAddress(p); }

  IZGLContextProvider* m_p;
  // Tests save this count and compare it after a Resize to learn whether the pixel buffer was made
  // anew.
  int m_nDrawables = 0;
  int32_t m_nLastWidth = 0, m_nLastHeight = 0;
};

// An image that a test owns as the host's drawing surface: RGBA rows, top row first.
struct SHostImage {
  // The surface points into this object's own pixels, so a copy of the struct would still refer to
  // the pixels of the source. The fill byte marks what a port has not touched.
  SHostImage(int32_t w, int32_t h, uint8_t fill) : m_Pixels(static_cast<size_t>(w) * h * 4, fill) {
    m_Surface.m_pPixels = m_Pixels.data();
    m_Surface.m_nWidth = w;
    m_Surface.m_nHeight = h;
    m_Surface.m_nRowBytes = 4 * w;
  }
  // Window coordinates: origin top-left.
  const uint8_t* At(int x, int y) const {
    return &m_Pixels[(static_cast<size_t>(y) * m_Surface.m_nWidth + x) * 4];
  }
  std::vector<uint8_t> m_Pixels;
  SZGLHostSurface m_Surface;
};

// With both matrices at identity the corners at -1 and 1 reach the edges of the port, and without
// lighting the colour arrives unchanged. Both matrices stay at identity afterwards.
void FillPort(CZGraphPort_OGL& port, float r, float g, float b) {
  port.SelectProjectionMatrix();
  port.LoadIdentity();
  port.SelectModelViewMatrix();
  port.LoadIdentity();
  port.DisableLighting();
  port.SetColor(r, g, b, 1.0f);
  port.BeginQuads();
  port.AddVertex(-1, -1, 0);
  port.AddVertex(1, -1, 0);
  port.AddVertex(1, 1, 0);
  port.AddVertex(-1, 1, 0);
  port.End();
}

// Channels must match exactly; the last argument names the checked spot in a failure message.
void ExpectRGBA(const uint8_t* p, int r, int g, int b, int a, const std::string& where) {
  EXPECT_EQ(p[0], r) << where;
  EXPECT_EQ(p[1], g) << where;
  EXPECT_EQ(p[2], b) << where;
  EXPECT_EQ(p[3], a) << where;
}

class CZGraphPortVariantsTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_pReal = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pReal, nullptr) << GetParam() << " cannot start";
    m_pProvider = std::make_unique<CZCountingProvider>(m_pReal.get());
  }
  template <class TPort>
  void Use(TPort& port) {
    // Must come before Init, which asks the provider for the context.
    port.SetContextProvider(m_pProvider.get());
  }
  // Declared before the wrapper, so it is destroyed after the wrapper that points to it.
  std::unique_ptr<IZGLContextProvider> m_pReal;
  std::unique_ptr<CZCountingProvider> m_pProvider;
};

}  // namespace

TEST_P(CZGraphPortVariantsTest, MemoryPortRebuildsItsPixelBufferOnEveryResize) {
  CZGraphPortMem_OGL port;
  Use(port);
  EXPECT_EQ(port.Resize(8, 8), -1);  // not initialised
  ASSERT_EQ(port.Init(32, 24, nullptr, nullptr), 7);
  EXPECT_EQ(port.GetPortKind(), 2);
  EXPECT_FALSE(port.IsAccelerated());
  // Init has made its own drawables by now, so the checks below count from this number.
  const int nMade = m_pProvider->m_nDrawables;
  EXPECT_EQ(port.Resize(32, 24), 7);  // the same size still rebuilds
  EXPECT_EQ(m_pProvider->m_nDrawables, nMade + 1);
  ASSERT_EQ(port.Resize(40, 20), 7);
  EXPECT_EQ(port.GetWidth(), 40);
  EXPECT_EQ(port.GetHeight(), 20);
  port.SetClearColor(0.0f, 1.0f, 0.0f);
  port.BeginFrame(nullptr, false);
  // The order is left, right, bottom, top with inclusive bounds counted from the bottom: 20
  // columns by 10 rows of the 40 x 20 port.
  port.SetUpdateRect(0, 19, 0, 9);  // the left half, bottom half in window terms
  port.BeginFrame(nullptr, false);
  // The quad spans the whole port, so the green left around the rectangle shows that drawing is
  // cut to it.
  FillPort(port, 1.0f, 0.0f, 0.0f);
  port.EndFrame(true);
  port.Finish();
  std::vector<uint8_t> px(40 * 20 * 4);
  // Rows come bottom first: index (5 * 40 + 5) * 4 is column 5, row 5 from the bottom.
  ASSERT_TRUE(port.ReadPixels(0, 0, 40, 20, kZPixelRGBA, px.data()));
  ExpectRGBA(&px[(5 * 40 + 5) * 4], 255, 0, 0, 255, "inside the update rectangle");
  // The memory port clears to alpha 0, so only drawn pixels are opaque.
  ExpectRGBA(&px[(5 * 40 + 30) * 4], 0, 255, 0, 0, "cleared, outside it");
  ExpectRGBA(&px[(15 * 40 + 5) * 4], 0, 255, 0, 0, "above it");
  EXPECT_EQ(port.Resize(0, 10), -1);  // a failed rebuild shuts the port down
  EXPECT_FALSE(port.IsInitialised());
  EXPECT_EQ(port.Resize(10, 10), -1);
  ASSERT_EQ(port.Init(16, 16, nullptr, nullptr), 7);  // and it can start again
  // A failed Init on a running port also shuts it down, and its context goes with it.
  EXPECT_EQ(port.Init(0, 16, nullptr, nullptr), -1);
  EXPECT_FALSE(port.IsInitialised());
  EXPECT_EQ(port.GetContext(), nullptr);
}

TEST_P(CZGraphPortVariantsTest, WindowlessPortGrowsItsBufferAndRepaintsOnlyTheRectangle) {
  CZGraphPortWndless_OGL port;
  Use(port);
  ASSERT_EQ(port.Init(32, 24, nullptr, 1), 7);
  EXPECT_EQ(port.GetPortKind(), 5);
  // Unlike the memory port, an unchanged size rebuilds nothing.
  EXPECT_EQ(port.Resize(32, 24), 5555);
  const int nMade = m_pProvider->m_nDrawables;
  ASSERT_EQ(port.Resize(16, 12), 7);  // smaller: the buffer stays
  EXPECT_EQ(m_pProvider->m_nDrawables, nMade);
  ASSERT_EQ(port.Resize(64, 20), 7);  // wider: a buffer that holds the port
  EXPECT_EQ(m_pProvider->m_nDrawables, nMade + 1);
  // Each side of the buffer keeps the larger of its old size and the port's: 64 over 32 in width,
  // 24 over 20 in height. The port itself is 64 x 20.
  EXPECT_EQ(port.GetBufferWidth(), 64);
  EXPECT_EQ(port.GetBufferHeight(), 24);
  EXPECT_EQ(port.GetWidth(), 64);

  port.SetClearColor(0.0f, 0.0f, 1.0f);
  port.BeginFrame(nullptr, false);
  FillPort(port, 1.0f, 1.0f, 0.0f);
  SHostImage host(64, 20, 7);
  // The fields are top, left, bottom, right, and the last two are exclusive: row 6 and column 64
  // are outside in the checks below.
  SZWindowRect whole = {0, 0, 20, 64};
  // EndFrame with false closes the frame without presenting it, so the host call that follows has
  // nothing to copy.
  port.EndFrame(false);
  port.SetHostContext(&host.m_Surface, whole);  // no frame presented yet
  ExpectRGBA(host.At(63, 0), 7, 7, 7, 7, "before Present");
  port.EndFrame(true);
  EXPECT_TRUE(port.IsFrameReady());
  // A repaint of a rectangle reads back and writes only that rectangle.
  SZWindowRect part = {2, 40, 6, 64};  // top 2, left 40, bottom 6, right 64
  // SetHostContext both sets the surface and, once a frame is ready, repaints the given rectangle
  // at once.
  port.SetHostContext(&host.m_Surface, part);
  ExpectRGBA(host.At(63, 2), 255, 255, 0, 255, "top-right corner of the grown port");
  ExpectRGBA(host.At(40, 5), 255, 255, 0, 255, "bottom-left of the rectangle");
  ExpectRGBA(host.At(39, 3), 7, 7, 7, 7, "left of the rectangle");
  ExpectRGBA(host.At(50, 6), 7, 7, 7, 7, "below the rectangle");
  ExpectRGBA(host.At(50, 1), 7, 7, 7, 7, "above the rectangle");
  SZWindowRect hostile = {-5, -5, 300, 300};  // clipped to port and surface
  port.SetHostContext(&host.m_Surface, hostile);
  ExpectRGBA(host.At(0, 19), 255, 255, 0, 255, "bottom-left");

  // After a resize and before the next Present nothing is drawn.
  ASSERT_EQ(port.Resize(60, 20), 7);
  // The buffer was large enough to stay, yet its old picture no longer counts as a frame.
  EXPECT_FALSE(port.IsFrameReady());
  SHostImage fresh(60, 20, 9);
  // The rectangle still names 64 columns from before the resize; with no frame ready not even the
  // 60 columns that exist are written.
  port.SetHostContext(&fresh.m_Surface, whole);
  ExpectRGBA(fresh.At(10, 10), 9, 9, 9, 9, "after Resize");
}

TEST_P(CZGraphPortVariantsTest, WindowlessPortTakesSidesUpToTheImageLimitAndHostRowsThatHoldTheirWidth) {
  {
    CZGraphPortWndless_OGL port;
    Use(port);
    // The largest side is 16384, so this is one past it. The inner scope ends this port before the
    // next one starts.
    EXPECT_EQ(port.Init(16385, 2, nullptr, 1), -1);
  }
  CZGraphPortWndless_OGL port;
  Use(port);
  ASSERT_EQ(port.Init(16384, 2, nullptr, 1), 7);
  port.BeginFrame(nullptr, false);
  FillPort(port, 0.0f, 1.0f, 0.0f);
  port.EndFrame(true);
  // The last column of the widest port reaches the host.
  SHostImage host(16384, 2, 3);
  // Only the last four columns, 16380 to 16383, are repainted.
  const SZWindowRect right = {0, 16380, 2, 16384};
  port.SetHostContext(&host.m_Surface, right);
  ExpectRGBA(host.At(16383, 1), 0, 255, 0, 255, "last column");
  ExpectRGBA(host.At(16379, 1), 3, 3, 3, 3, "left of the rectangle");
  // Rows too short for the surface's width (or a width whose row bytes would overflow) get nothing.
  for (const int32_t nWidth : {16384, 0x40000001}) {
    SHostImage small(8, 2, 5);
    // The image really has 8 pixels in a row of 32 bytes. A width of 16384 needs 65536 bytes, and
    // 0x40000001 * 4 is 0x100000004, which cut to 32 bits is 4 and would seem to fit.
    small.m_Surface.m_nWidth = nWidth;
    small.m_Surface.m_nRowBytes = 32;
    const SZWindowRect left = {0, 0, 2, 8};
    // The rectangle itself would fit the short rows; still the surface must be refused as a whole,
    // so that all bytes keep the value 5.
    port.SetHostContext(&small.m_Surface, left);
    for (const uint8_t b : small.m_Pixels) ASSERT_EQ(b, 5) << "short rows of width " << nWidth;
  }
  // Past the limit the pixel buffer cannot grow: the port shuts down.
  EXPECT_EQ(port.Resize(16384, 3), 7);
  EXPECT_EQ(port.Resize(16385, 3), -1);
  // Even a small size is refused now, because the failed growth ended the port.
  EXPECT_EQ(port.Resize(16, 3), -1);
}

TEST_P(CZGraphPortVariantsTest, WindowlessPortClearsAndContainsOnlyTheDirtyRectangle) {
  CZGraphPortWndless_OGL port;
  Use(port);
  ASSERT_EQ(port.Init(40, 20, nullptr, 0), 7);
  port.SetClearColor(1.0f, 0.0f, 0.0f);
  port.BeginFrame(nullptr, false);  // whole port dirty: all red
  port.EndFrame(true);
  port.SetUpdateRect(0, 9, 0, 19);    // left quarter
  port.SetUpdateRect(30, 39, 0, 19);  // dirty: left and right quarter together, the whole width
  // The dirty rectangle joins the last two update rectangles: columns 0 to 9 with 30 to 39 give 0
  // to 39, and 30 to 39 given twice leaves just that quarter.
  port.SetUpdateRect(30, 39, 0, 19);  // dirty: the right quarter only
  port.SetClearColor(0.0f, 1.0f, 0.0f);
  // BeginFrame clears only the dirty part, so the red of the first frame must survive between the
  // quarters.
  port.BeginFrame(nullptr, false);
  port.EndFrame(true);
  std::vector<uint8_t> px(40 * 20 * 4);
  ASSERT_TRUE(port.ReadPixels(0, 0, 40, 20, kZPixelRGBA, px.data()));
  ExpectRGBA(&px[(10 * 40 + 35) * 4], 0, 255, 0, 0, "dirty, cleared again");
  ExpectRGBA(&px[(10 * 40 + 15) * 4], 255, 0, 0, 0, "not dirty, kept");
  // Points are tested against the dirty rectangle, not the port: column 15 is on the port but not
  // dirty, and row 20 is one past the last row.
  EXPECT_TRUE(port.ContainsPoint(35, 5));
  EXPECT_FALSE(port.ContainsPoint(15, 5));
  EXPECT_FALSE(port.ContainsPoint(35, 20));
}

TEST_P(CZGraphPortVariantsTest, WindowedPortWaitsForASizeAndPresentsIntoTheHostSurface) {
  CZGraphPortWnded_OGL port;
  Use(port);
  // A size of 0 x 0 is accepted here: the context is made and the pixel buffer waits for the first
  // Resize.
  ASSERT_EQ(port.Init(nullptr, 0, 0, false, false, 0, 0, nullptr, nullptr), 7);
  EXPECT_EQ(port.GetPortKind(), 3);
  EXPECT_TRUE(port.IsAccelerated());
  EXPECT_EQ(port.GetDrawable(), nullptr);  // no pixel buffer before a size
  EXPECT_EQ(m_pProvider->m_nDrawables, 0);
  port.BeginFrame(nullptr, false);  // nothing to draw into: nothing happens
  port.EndFrame(true);
  ASSERT_EQ(port.Resize(24, 16), 7);
  EXPECT_NE(port.GetDrawable(), nullptr);
  EXPECT_EQ(port.Resize(24, 16), 5555);
  SHostImage host(24, 16, 0);
  // An empty rectangle repaints nothing, so this only hands over the surface into which
  // EndFrame(true) presents.
  SZWindowRect none = {0, 0, 0, 0};
  port.SetHostContext(&host.m_Surface, none);
  port.SetClearColor(0.0f, 0.0f, 1.0f);
  port.SetUpdateRect(0, 11, 0, 15);  // the left half
  port.BeginFrame(nullptr, false);
  FillPort(port, 1.0f, 0.0f, 0.0f);
  port.EndFrame(true);
  ExpectRGBA(host.At(3, 3), 255, 0, 0, 255, "drawn");
  // Column 20 is outside the update rectangle yet has the clear colour: here the clear reaches the
  // whole port while the quad is cut to columns 0 to 11. The alpha is 1, where the memory port
  // leaves 0.
  ExpectRGBA(host.At(20, 3), 0, 0, 255, 255, "cleared with alpha 1");
  EXPECT_EQ(port.Resize(-1, 5), -1);  // a failed resize shuts the port down
  EXPECT_FALSE(port.IsInitialised());
  EXPECT_EQ(port.Resize(24, 16), -1);
  // After the failure a new Init starts the port again, this time with a size.
  ASSERT_EQ(port.Init(nullptr, 8, 8, false, false, 0, 0, nullptr, nullptr), 7);
  EXPECT_EQ(port.GetWidth(), 8);
}

TEST_P(CZGraphPortVariantsTest, PickingPortFindsTheTriangleUnderThePickBox) {
  // The picking port starts from another initialised port. Declared first, that port is destroyed
  // last.
  CZGraphPortMem_OGL share;
  Use(share);
  ASSERT_EQ(share.Init(8, 8, nullptr, nullptr), 7);
  CZGraphPortPicking_OGL port;
  Use(port);
  ASSERT_EQ(port.Init(&share), 7);
  EXPECT_EQ(port.GetPortKind(), 6);
  EXPECT_FALSE(port.IsAccelerated());
  // The size of a picking port is set through SetPickRegion, and Resize is refused.
  EXPECT_EQ(port.Resize(10, 10), -1);
  const uint8_t texel[4] = {1, 2, 3, 4};
  // All four ways of making a texture are refused with -1.
  EXPECT_EQ(port.CreateTexture(1, 1, texel), -1);
  EXPECT_EQ(port.CreateMipmappedTexture(1, 1, texel, kZPixelRGBA, 4, true), -1);
  EXPECT_EQ(port.CreateTextureSw(1, 1, texel), -1);
  EXPECT_EQ(port.CreateMipmappedTextureSw(1, 1, texel, kZPixelRGBA, 4, false), -1);
  constexpr int32_t kW = 64, kH = 48;
  port.SetPickRegion(kW, kH);
  SZPortRect rect;
  port.GetRect(rect);
  EXPECT_EQ(port.GetWidth(), kW);
  EXPECT_EQ(port.GetHeight(), kH);
  EXPECT_EQ(rect.m_nRight, kW);
  EXPECT_EQ(rect.m_nBottom, kH);

  // Two triangles in the left and right halves of the view, names 7 and 9.
  auto pick = [&](int32_t x, int32_t y, std::vector<uint32_t>& buffer) {
    buffer.assign(8192, 0);
    EXPECT_EQ(port.MakeCurrent(), 7);
    port.BeginSelection(8192, buffer.data());
    // LoadSelectionName replaces the top of the name stack and OpenGL takes that for an error on
    // an empty one, so a first name is pushed.
    port.PushSelectionName(0);
    port.SelectProjectionMatrix();
    port.LoadIdentity();
    const int32_t viewport[4] = {0, 0, kW, kH};
    // The window counts y from the top and OpenGL from the bottom: y 24 on 48 rows becomes 48 - 24
    // - 1 = 23.
    port.MultPickMatrix(x, kH - y - 1, 3.0, 3.0, viewport);
    port.SelectModelViewMatrix();
    port.LoadIdentity();
    port.LoadSelectionName(7);
    port.BeginTriangles();
    port.AddVertex(-0.9f, -0.9f, 0);
    port.AddVertex(-0.1f, -0.9f, 0);
    port.AddVertex(-0.5f, 0.9f, 0);
    port.End();
    // A name can only change between primitives, not between Begin and End, so each triangle has
    // its own pair.
    port.LoadSelectionName(9);
    port.BeginTriangles();
    port.AddVertex(0.1f, -0.9f, 0);
    port.AddVertex(0.9f, -0.9f, 0);
    port.AddVertex(0.5f, 0.9f, 0);
    port.End();
    int32_t nHits = port.EndSelection();
    // The pick matrix is taken off again, or it would stay in the projection for later drawing.
    port.SelectProjectionMatrix();
    port.LoadIdentity();
    port.SelectModelViewMatrix();
    // OpenGL answers a negative count when the hits overflow the buffer; that is treated here as
    // no hit.
    return nHits < 0 ? 0 : nHits;
  };
  std::vector<uint32_t> buffer;
  ASSERT_EQ(pick(16, 24, buffer), 1);  // the middle of the left triangle
  EXPECT_EQ(buffer[0], 1u);            // one name on the stack
  // A hit record is the name count, the nearest and farthest depth, then the names, so the first
  // name is at index 3.
  EXPECT_EQ(buffer[3], 7u);
  ASSERT_EQ(pick(48, 30, buffer), 1);
  EXPECT_EQ(buffer[3], 9u);
  // Row 2 is near NDC y 0.9, where the triangles have narrowed to their tips at x -0.5 and 0.5,
  // far from the box at 0.
  EXPECT_EQ(pick(32, 2, buffer), 0);  // between them, near the top
  EXPECT_EQ(port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The pick matrix is the utility library's: translate, then scale the box onto the clip volume.
  port.SelectProjectionMatrix();
  port.LoadIdentity();
  const int32_t viewport[4] = {0, 0, kW, kH};
  port.MultPickMatrix(16.0, 24.0, 3.0, 3.0, viewport);
  const CZMatrix4& m = *port.GetCurrentMatrix();
  // The scale is the viewport over the box: 64 / 3 in x and 48 / 3 = 16 in y.
  EXPECT_NEAR(m.m_fM[0][0], 64.0f / 3.0f, 1e-4);
  EXPECT_NEAR(m.m_fM[1][1], 16.0f, 1e-4);
  // The translation is the viewport size less twice the centre, over the box: (64 - 2 * 16) / 3 in
  // x and (48 - 2 * 24) / 3 = 0 in y.
  EXPECT_NEAR(m.m_fM[3][0], (64.0f - 32.0f) / 3.0f, 1e-4);
  EXPECT_NEAR(m.m_fM[3][1], 0.0f, 1e-4);
  std::vector<float> gl(16);
  port.GL().GetFloatv(GL_PROJECTION_MATRIX, gl.data());
  // The port's own copy of the matrix must equal OpenGL's entry by entry in memory order, with no
  // transposing.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(gl[i], (&m.m_fM[0][0])[i]);
  port.LoadIdentity();
  port.SelectModelViewMatrix();
  // Names outside a selection make no OpenGL error.
  port.LoadSelectionName(3);
  port.PopSelectionName();
  EXPECT_EQ(port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  port.Shutdown();
  EXPECT_FALSE(port.IsInitialised());
  // After Shutdown ending a selection is still allowed and reports no hits.
  EXPECT_EQ(port.EndSelection(), 0);
}

TEST_P(CZGraphPortVariantsTest, OverlayRoutinesAndTextOnARealPort) {
  // The interface font is found through this machine's font lookup.
  CZFontconfigLookup fonts;
  IZFontLookup* pOldFonts = ZSetFontLookup(&fonts);
  // Puts the former lookup back even when an ASSERT leaves the test early. It is declared after
  // fonts, so it runs while fonts still exists.
  struct SZRestore {
    IZFontLookup* p;
    ~SZRestore() { ZSetFontLookup(p); }
  } restore{pOldFonts};
  ZStartRenderServices();
  CZGraphPortMem_OGL port;
  Use(port);
  ASSERT_EQ(port.Init(64, 48, nullptr, nullptr), 7);
  port.SetClearColor(0.0f, 0.0f, 0.0f);
  port.BeginFrame(nullptr, false);
  // Filled and outlined in front of a quad at depth 0: fill first, outline on top.
  FillPort(port, 0.0f, 0.0f, 1.0f);
  // On 64 x 48 pixels the corners at -0.5 and 0.5 give columns 16 to 47 and rows 12 to 35.
  ZDrawOverlayRect(&port, -0.5f, -0.5f, 0.5f, 0.5f, 2, true, true, CZColor(0, 1, 0, 1), CZColor(1, 0, 0, 1));
  CZFontBitmap text;
  ASSERT_EQ(text.RenderTextWithStandardFont(0, "T\xB0"), 7);
  port.SetColor(1.0f, 1.0f, 1.0f, 1.0f);
  // The text starts at y 0.6, above the rectangle's top edge at 0.5, so neither covers the other
  // and the white pixels can be counted.
  ASSERT_TRUE(ZDrawOverlayText(&port, &text, -0.95f, 0.6f, 1));
  port.EndFrame(false);
  port.Finish();
  // Both matrix stacks are back at depth 0, so the overlay routines have popped whatever they
  // pushed.
  EXPECT_EQ(port.GetModelViewDepth(), 0);
  EXPECT_EQ(port.GetProjectionDepth(), 0);
  std::vector<uint8_t> px(64 * 48 * 4);
  ASSERT_TRUE(port.ReadPixels(0, 0, 64, 48, kZPixelRGBA, px.data()));
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 64 + x) * 4]; };
  ExpectRGBA(at(32, 24), 255, 0, 0, 255, "fill");
  ExpectRGBA(at(2, 2), 0, 0, 255, 255, "quad behind");
  int nOutline = 0, nWhite = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = at(x, y);
      // Each comparison adds 1 or 0, and only exact colours count.
      nOutline += p[0] == 0 && p[1] == 255 && p[2] == 0;
      nWhite += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  // The perimeter is 2 * (32 + 24) = 112 pixels, so even a line one pixel wide would pass 100.
  EXPECT_GT(nOutline, 100);  // the perimeter of the 32 x 24 pixels, on top of the fill
  // Every ink bit of the text is one white pixel on the port.
  int nInk = 0;
  // Each row of the bitmap starts on a new byte, with the leftmost pixel in the highest bit: x 10
  // is byte 1, shifted right by 5.
  const int nRowBytes = ZFontBitmapRowBytes(text.m_nWidth);
  for (int y = 0; y < text.m_nHeight; ++y)
    for (int x = 0; x < text.m_nWidth; ++x)
      nInk += (text.m_pBits[y * nRowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
  // Guards the next check, which an empty bitmap and a port without text would also satisfy with 0
  // equal to 0.
  EXPECT_GT(nInk, 10);
  EXPECT_EQ(nWhite, nInk);
  ZStopRenderServices();
}

// The whole set runs once on each provider, whose name ends the test's name.
INSTANTIATE_TEST_SUITE_P(Providers, CZGraphPortVariantsTest, testing::Values("EGL", "OSMesa"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
