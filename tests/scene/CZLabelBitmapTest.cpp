// Object labels: the bitmap an object keeps for its label text, and the quad
// and text drawn for it on a recording port, checked against the placement
// rule worked out in double precision from the camera's own window projection.
#include "CZLabelBitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CZ3DCursor.h"
#include "CZCamera.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZMouseState.h"
#include "CZNullObject.h"
#include "CZRecordingGraphPort.h"
#include "SZDisplayOptions.h"
#include "ZDrawRoutines.h"
#include "ZObjectDrawHooks.h"
#include "ZTextTestDoubles.h"

namespace {

// Stands in for the universe a cursor asks for its pointer state. Tests move m_Pointer directly,
// and clearing m_bHasPointer makes GetCursorState return null, which is the case of having no
// pointer at all.
class CZPointerUniverse : public CZFakeUniverseMgr {
 public:
  CZMouseState* GetCursorState() override { return m_bHasPointer ? &m_Pointer : nullptr; }
  CZMouseState m_Pointer;
  bool m_bHasPointer = true;
};

// The quad and text anchor the placement rule gives, in double precision.
struct SExpectedLabel {
  double x0, y0, x1, y1;
};

// Works in device coordinates, where one pixel is 2/W wide and 2/H high. For "Hi" at 100 x 100 the
// bitmap is 8 x 9 with origin 3, so d = 8 / 200 = 0.04, half a 4-pixel cell, and e = 4 * 0.02 =
// 0.08. The quad then runs from x - 0.04 to x + 0.20 and from y - 0.10 to y + 0.12, that is 12 x
// 11 pixels. nChars, W and H must not be zero.
SExpectedLabel ExpectedQuad(double x, double y, const CZFontBitmap& bitmap, int nChars, int W, int H) {
  const double d = static_cast<double>(bitmap.m_nWidth) / (nChars * static_cast<double>(W));
  const double e = (bitmap.m_nYOrigin + 1.0) * 2.0 / H;
  return {x - d, y - 2.0 / H - e, x + d + bitmap.m_nWidth * 2.0 / W,
          y + 2.0 / H - e + bitmap.m_nHeight * 2.0 / H};
}

class CZLabelBitmapTest : public ::testing::Test {
 protected:
  // The hooks and the rasterizer are shared by the whole process, so both old values are kept
  // before ours go in. The hooks must be saved before ZInstallLabelRendering changes them.
  void SetUp() override {
    m_SavedHooks = ZGetObjectDrawHooks();
    m_pOldRasterizer = ZSetTextRasterizer(&m_Rasterizer);
    m_Rasterizer.m_bInterfaceFont = true;
    m_Rasterizer.m_fDescent = 3.0f;
    ZInstallLabelRendering();
    m_CameraState.SetPosition(CZVector3(0.5f, -1.0f, 10.0f));
    m_Camera.InitWithState(&m_CameraState, true);
    m_Object.SetKinematicState(&m_ObjectState);
    m_Options.m_pCamera = &m_Camera;
  }
  // The rasterizer installed in SetUp is a member of this fixture, so the old one must be back
  // before the fixture is destroyed, or later tests would reach a dead object.
  void TearDown() override {
    m_Object.Reset();
    m_Camera.Reset();
    ZSetTextRasterizer(m_pOldRasterizer);
    ZSetObjectDrawHooks(m_SavedHooks);
  }

  // The anchor of a world point: the camera's window projection for the port, in device coordinates.
  void WindowAnchor(const CZVector3& world, int W, int H, double& x, double& y) {
    // The projection must use the size of the port drawn on. Window x from 0 to W maps to -1 to 1:
    // at W = 100, 75 gives 0.5. Window y already counts upwards, so it is not flipped.
    SZViewportRect viewport = {0, 0, W, H};
    CZVector3 window;
    // A failed ASSERT leaves only this helper, which is why callers start x and y at zero.
    ASSERT_EQ(m_Camera.WorldToWindowInViewport(world, viewport, window) != 0, true);
    x = window[0] * 2.0 / W - 1.0;
    y = window[1] * 2.0 / H - 1.0;
  }

  // Checks the fill, the outline and the text of one drawn label.
  static void ExpectLabel(const CZRecordingGraphPort& port, const SExpectedLabel& quad, double x, double y,
                          const CZObject& object, const std::string& where) {
    SCOPED_TRACE(where);
    // Four points for the fill, then four for the outline. This is fatal because the loop below
    // indexes all eight.
    ASSERT_EQ(port.m_Points.size(), 8u);
    // Far below one pixel, which is about 0.003 at a width of 640, yet wide enough for
    // single-precision rounding.
    const double kTol = 2e-6;
    // Counter-clockwise from the lower left. The outline repeats the fill's order, so i % 4 serves
    // both: point 5 is checked against corner 1.
    const double corners[4][2] = {
        {quad.x0, quad.y0}, {quad.x1, quad.y0}, {quad.x1, quad.y1}, {quad.x0, quad.y1}};
    for (int i = 0; i < 8; ++i) {
      const CZRecordingGraphPort::SPoint& p = port.m_Points[i];
      EXPECT_NEAR(p.fXYZ[0], corners[i % 4][0], kTol) << i;
      EXPECT_NEAR(p.fXYZ[1], corners[i % 4][1], kTol) << i;
      // The fill at the quad's depth, the outline just in front, both in front of the scene.
      EXPECT_NEAR(p.fXYZ[2], i < 4 ? -0.999f : -0.9991f, 1e-6) << i;
      const CZColor& colour = i < 4 ? object.GetLabelBackgroundColor() : object.GetLabelTextColor();
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(p.fRGBA[k], colour.m_fRGBA[k]) << i;
    }
    // The text stands at the anchor, in front of the quad, in the text colour.
    const CZFontBitmap* pBitmap = object.GetLabelBitmap();
    const CZColor& text = object.GetLabelTextColor();
    int nBitmaps = 0;
    for (size_t i = 0; i < port.m_Calls.size(); ++i) {
      const std::string& call = port.m_Calls[i];
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      if (call.rfind("Bitmap", 0) != 0) continue;
      ++nBitmaps;
      const std::string size = std::to_string(pBitmap->m_nWidth) + "x" + std::to_string(pBitmap->m_nHeight);
      EXPECT_EQ(call.substr(0, call.find(" at ")),
                "Bitmap " + size + " origin 0 " + std::to_string(pBitmap->m_nYOrigin));
      float fx = 0.0f, fy = 0.0f, fz = 0.0f;
      // The 4 steps over " at " to the three coordinates. Having been through decimal text, they
      // get a looser tolerance than the points.
      ASSERT_EQ(std::sscanf(call.c_str() + call.find(" at ") + 4, "%f %f %f", &fx, &fy, &fz), 3) << call;
      EXPECT_NEAR(fx, x, 1e-5);
      EXPECT_NEAR(fy, y, 1e-5);
      EXPECT_FLOAT_EQ(fz, ZOverlayDepth(kZLabelTextDepthKind));
      // With i at 0, i - 1 would wrap round, since size_t is unsigned.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(port.m_Calls[i - 1], "Color");
    }
    // Without this count a label with no text would pass, as the loop would check nothing.
    EXPECT_EQ(nBitmaps, 1);
    // Nothing after the text changes the colour it was drawn in.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(port.GetColor()[k], text.m_fRGBA[k]);
    // Each matrix pushed while drawing must have been popped again.
    EXPECT_EQ(port.GetModelViewDepth(), 0);
    EXPECT_EQ(port.GetProjectionDepth(), 0);
  }

  SZObjectDrawHooks m_SavedHooks;
  CZCellRasterizer m_Rasterizer;
  IZTextRasterizer* m_pOldRasterizer = nullptr;
  // The kinematic states are declared before the camera and object that point to them, so they are
  // destroyed after them.
  CZFullKS m_CameraState;
  CZCamera m_Camera;
  CZFullKS m_ObjectState;
  CZNullObject m_Object;
  SZDisplayOptions m_Options;
};

TEST_F(CZLabelBitmapTest, SetLabelKeepsOneRenderingOfTheCurrentText) {
  EXPECT_EQ(m_Object.GetLabelBitmap(), nullptr);
  m_Object.SetLabel("Hi");
  const CZFontBitmap* pBitmap = m_Object.GetLabelBitmap();
  ASSERT_NE(pBitmap, nullptr);
  // Two cells of 4 x 6 over a descent of 3.
  EXPECT_EQ(pBitmap->m_nWidth, 8);
  EXPECT_EQ(pBitmap->m_nHeight, 9);
  EXPECT_EQ(pBitmap->m_nYOrigin, 3);
  ASSERT_NE(pBitmap->m_pBits, nullptr);

  m_Object.SetLabel("Label");
  ASSERT_NE(m_Object.GetLabelBitmap(), nullptr);
  // Five cells of 4 pixels. The bitmap is fetched again because the earlier pointer belongs to the
  // previous label.
  EXPECT_EQ(m_Object.GetLabelBitmap()->m_nWidth, 20);

  struct {
    const char* szName;
    void (*pfnClear)(CZNullObject&);
  } const kClears[] = {
      {"empty text", [](CZNullObject& o) { o.SetLabel(""); }},
      {"null text", [](CZNullObject& o) { o.SetLabel(nullptr); }},
      {"reset", [](CZNullObject& o) { o.Reset(); }},
  };
  for (const auto& c : kClears) {
    // Set afresh for each case, so every clear has a bitmap to remove.
    m_Object.SetLabel("Label");
    c.pfnClear(m_Object);
    EXPECT_EQ(m_Object.GetLabelBitmap(), nullptr) << c.szName;
    EXPECT_TRUE(m_Object.GetLabel().IsEmpty()) << c.szName;
  }
}

TEST_F(CZLabelBitmapTest, TextThatCannotBeRenderedKeepsNoBitmapAndDrawsNothing) {
  // Starts from a good bitmap, so a failed rendering must also drop the old one rather than leave
  // "Hi" showing for "Again".
  m_Object.SetLabel("Hi");
  // No interface font: the label font cannot be opened.
  m_Rasterizer.m_bInterfaceFont = false;
  m_Object.SetLabel("Again");
  EXPECT_STREQ(m_Object.GetLabel().GetText(), "Again");
  EXPECT_EQ(m_Object.GetLabelBitmap(), nullptr);
  CZRecordingGraphPort port;
  m_Object.DrawLabel(&m_Options, &port);
  EXPECT_TRUE(port.m_Calls.empty());

  // Without the scene layer's renderer installed an object keeps only its text.
  m_Rasterizer.m_bInterfaceFont = true;
  // The font is available again, so the empty hooks alone explain the missing bitmap. TearDown
  // puts the saved hooks back.
  ZSetObjectDrawHooks(SZObjectDrawHooks());
  m_Object.SetLabel("Hi");
  EXPECT_STREQ(m_Object.GetLabel().GetText(), "Hi");
  EXPECT_EQ(m_Object.GetLabelBitmap(), nullptr);
}

TEST_F(CZLabelBitmapTest, QuadSurroundsTheTextAtTheProjectedPosition) {
  struct {
    int W, H;
    const char* szText;
    bool bPerspective;
    CZVector3 position;
  } const kCases[] = {
      {100, 100, "Hi", false, CZVector3(0.0f, 0.0f, 0.0f)},
      {640, 480, "Label", false, CZVector3(2.0f, 1.5f, -3.0f)},
      {37, 23, "x", false, CZVector3(-1.0f, 0.25f, 4.0f)},
      {320, 200, "Far", true, CZVector3(1.0f, -0.5f, -20.0f)},
      {50, 400, "Tall", true, CZVector3(0.45f, 0.7f, 0.0f)},
  };
  for (const auto& c : kCases) {
    const std::string where = std::to_string(c.W) + "x" + std::to_string(c.H) + " " + c.szText;
    // Set both ways because the cases share one camera and would otherwise inherit the previous
    // projection.
    m_Camera.SetOrthographic(c.bPerspective ? false : true);
    if (c.bPerspective) m_Camera.SetFieldOfView(0.8f);
    m_ObjectState.SetPosition(c.position);
    m_Object.SetLabel(c.szText);
    // Four different components, so swapped channels would show up.
    m_Object.SetLabelTextColor(CZColor(0.25f, 0.5f, 0.0f, 1.0f));
    ASSERT_NE(m_Object.GetLabelBitmap(), nullptr) << where;
    CZRecordingGraphPort port;
    port.m_nWidth = c.W;
    port.m_nHeight = c.H;
    double x = 0.0, y = 0.0;
    WindowAnchor(c.position, c.W, c.H, x, y);
    m_Object.DrawLabel(&m_Options, &port);
    ExpectLabel(port,
                ExpectedQuad(x, y, *m_Object.GetLabelBitmap(), static_cast<int>(std::string(c.szText).size()),
                             c.W, c.H),
                x, y, m_Object, where);
  }
}

TEST_F(CZLabelBitmapTest, CursorLabelStandsBesideThePointerWithoutACamera) {
  CZPointerUniverse universe;
  CZ3DCursor cursor;
  cursor.SetUniverseMgr(&universe);
  cursor.SetLabel("Pick");
  ASSERT_NE(cursor.GetLabelBitmap(), nullptr);
  struct {
    int W, H, px, py;
  } const kCases[] = {{100, 50, 10, 20}, {640, 480, 0, 10}, {33, 77, 20, 70}};
  for (const auto& c : kCases) {
    universe.m_Pointer.SetPosition(c.px, c.py, nullptr);
    CZRecordingGraphPort port;
    port.m_nWidth = c.W;
    port.m_nHeight = c.H;
    // Pointer pixels count from the top; the label sits 5 pixels right of and above the pointer.
    const double x = (c.px + 5.0) * 2.0 / c.W - 1.0;
    // Subtracted from 1 because pointer y grows downwards. For pointer (10, 20) on 100 x 50, x =
    // 15 * 2 / 100 - 1 = -0.7 and y = 1 - 15 * 2 / 50 = 0.4.
    const double y = 1.0 - (c.py - 5.0) * 2.0 / c.H;
    SZDisplayOptions noCamera;
    cursor.DrawLabel(&noCamera, &port);
    ExpectLabel(port, ExpectedQuad(x, y, *cursor.GetLabelBitmap(), 4, c.W, c.H), x, y, cursor,
                std::to_string(c.px) + "," + std::to_string(c.py));
  }
  // Without a pointer there is no place for it.
  universe.m_bHasPointer = false;
  CZRecordingGraphPort port;
  // These options do have a camera, so the cursor must not fall back to projecting a world
  // position.
  cursor.DrawLabel(&m_Options, &port);
  EXPECT_TRUE(port.m_Calls.empty());
  cursor.Reset();
}

TEST_F(CZLabelBitmapTest, NothingIsDrawnWithoutCameraOrPortArea) {
  m_Object.SetLabel("Hi");
  SZDisplayOptions noCamera;
  struct {
    const char* szName;
    SZDisplayOptions* pOptions;
    int W, H;
  } const kCases[] = {
      {"no camera", &noCamera, 100, 100},
      {"no options", nullptr, 100, 100},
      {"zero width", &m_Options, 0, 100},
      {"zero height", &m_Options, 100, 0},
  };
  for (const auto& c : kCases) {
    CZRecordingGraphPort port;
    port.m_nWidth = c.W;
    port.m_nHeight = c.H;
    m_Object.DrawLabel(c.pOptions, &port);
    // An empty log rules out state changes as well as drawing.
    EXPECT_TRUE(port.m_Calls.empty()) << c.szName;
  }
  // There is no log to inspect here; returning without a crash is the whole check.
  m_Object.DrawLabel(&m_Options, nullptr);
}

TEST_F(CZLabelBitmapTest, LabelIsDrawnUnlitAndLeavesLightingAsItWas) {
  m_Object.SetLabel("Hi");
  CZRecordingGraphPort port;
  port.EnableLighting();
  // EnableLighting is logged too, and would otherwise be the first call found below.
  port.m_Calls.clear();
  m_Object.DrawLabel(&m_Options, &port);
  // Fatal, because front() and back() are undefined on an empty vector.
  ASSERT_FALSE(port.m_Calls.empty());
  // Lighting goes off in the very first call and on in the very last, so the quad and text between
  // them are all drawn unlit.
  EXPECT_EQ(port.m_Calls.front(), "Lighting 0");
  EXPECT_EQ(port.m_Calls.back(), "Lighting 1");
  EXPECT_TRUE(port.IsLightingEnabled());
}

}  // namespace
