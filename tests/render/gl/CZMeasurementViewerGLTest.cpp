// Print images read back from a real context: a 2 x 2 square fitted into a
// 200 x 150 page at 72 dpi (one pixel a point), with one dimension string in
// the south or the west margin. The expected places are worked out from the
// page layout by hand in each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CZCamera.h"
#include "CZFontconfigLookup.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZImageBuffer.h"
#include "CZMeasurementViewer.h"
#include "CZMeshCube.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZFontLookup.h"
#include "ZGLTestPort.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"

namespace {

constexpr int32_t kW = 200;
constexpr int32_t kH = 150;

// A green 2 x 2 square in its XY plane, with the box that says so.
class CZSquareShape : public CZShape {
 public:
  CZSquareShape() { m_Box.SetFromPoints(CZVector3(-1.0f, -1.0f, -0.1f), CZVector3(1.0f, 1.0f, 0.1f)); }
  const CZBox3D* GetBBox() override { return &m_Box; }
  float GetEffectiveTransparency() override { return 0.0f; }
  void DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D* pPort) override {
    pPort->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    pPort->BeginQuads();
    pPort->AddVertex(-1.0f, -1.0f, 0.0f);
    pPort->AddVertex(1.0f, -1.0f, 0.0f);
    pPort->AddVertex(1.0f, 1.0f, 0.0f);
    pPort->AddVertex(-1.0f, 1.0f, 0.0f);
    pPort->End();
  }
  CZBox3D m_Box;
};

enum EZInk { kBackground, kSquare, kLine, kTick, kOther };

class CZMeasurementViewerGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The labels' font is found through this machine's font lookup.
    m_pOldFonts = ZSetFontLookup(&m_Fonts);
    ZStartRenderServices();
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    ASSERT_EQ(m_Port.Init(m_pProvider.get(), 1, 1), 7);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
    m_pCamera = new CZCamera();
    m_pCamera->InitWithState(State(), true);
    m_pCamera->SetRenderMode(kZRenderModeGouraud);
    m_pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);  // no outlines, no antialiasing
    m_Framework.AddObject(m_pCamera, 0);
    CZMeshCube* pCube = new CZMeshCube();  // the framework owns it
    m_Framework.AddDataMap(pCube, 0);
    CZSquareShape* pSquare = new CZSquareShape();
    pSquare->SetGeometry(pCube);
    pSquare->SetKinematicState(State());
    m_Framework.AddObject(pSquare, 0);
    m_Viewer.Init(false, &m_Framework);
    m_Viewer.AttachPort(&m_Port, kZPortKindMemory);
    m_Viewer.SetCamera(m_pCamera);
    ASSERT_EQ(m_Viewer.SetPrintSize(kW, kH, 72.0f), 7);
    ASSERT_EQ(m_Port.GetWidth(), kW);
    m_Viewer.SetTextProperties("DejaVu Sans", 9, CZColor(), "M.0", 1.0f);
    m_Viewer.SetStringLayout(8.0f, 30.0f, CZColor(1.0f, 0.0f, 0.0f), CZColor(0.0f, 0.0f, 1.0f));
  }
  void TearDown() override {
    m_Viewer.DetachOwner();
    m_Viewer.ReleasePort();
    m_Framework.Teardown();
    ZStopRenderServices();
    ZSetFontLookup(m_pOldFonts);
  }
  CZFullKS* State() {
    CZFullKS* pState = new CZFullKS();
    m_Framework.AddProperty(pState, 0);
    return pState;
  }
  void Render() {
    ASSERT_EQ(m_Viewer.RenderToImageBuffer(false, false, true, 0, &m_Image), 7);
    ASSERT_EQ(m_Image.GetWidth(), kW);
    ASSERT_EQ(m_Image.GetHeight(), kH);
  }
  // The ink at a column and a row counted from the bottom of the page.
  EZInk InkAt(int x, int y) const {
    const uint8_t* p = m_Image.GetPixels() + (kH - 1 - y) * m_Image.GetRowBytes() + 3 * x;
    auto Is = [p](int r, int g, int b) {
      return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
    };
    if (Is(242, 242, 242)) return kBackground;
    if (Is(0, 255, 0)) return kSquare;
    if (Is(255, 0, 0)) return kLine;
    if (Is(0, 0, 255)) return kTick;
    return kOther;
  }
  // Whether the ink is found within a pixel of the place (a line on a pixel edge may fall
  // on either side).
  bool InkNear(int x, int y, EZInk ink) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (x + dx >= 0 && x + dx < kW && y + dy >= 0 && y + dy < kH && InkAt(x + dx, y + dy) == ink)
          return true;
    return false;
  }
  int CountInk(int x0, int x1, int y0, int y1, EZInk ink) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += InkAt(x, y) == ink ? 1 : 0;
    return n;
  }

  CZFontconfigLookup m_Fonts;
  IZFontLookup* m_pOldFonts = nullptr;
  std::unique_ptr<IZGLContextProvider> m_pProvider;
  CZGLTestPort m_Port;
  CZFramework m_Framework{false, false};
  CZCamera* m_pCamera = nullptr;
  CZMeasurementViewer m_Viewer;
  CZImageBuffer m_Image;
};

// One south string under the square, from its bottom-left corner along x, strings going
// down (outward 0). Printable: 196 x (146 - 30); scale 116 / 2 = 58 pixels a unit;
// ox = 2, oy = 17 - 30 = -13, so the origin sits at (-2, +13) from the page centre
// (100, 75): the square covers columns 40..156 and rows 30..146. The stack's base is
// (-60, -45); its first row is -(30 - 8 + 4) = -26: the line lies on row 75 - 71 = 4
// from x = 40 to 156, with ticks 8 high there. The label "2" (the length in units) is
// centred above the line: its baseline 2 pixels above it, centred on column 98.
TEST_P(CZMeasurementViewerGLTest, SouthStringLiesUnderTheFittedSquare) {
  m_Viewer.SetMeasurements("stack=S -1 -1 1 0 0 1 string=0 2");
  Render();
  EXPECT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, 58.0f, 1e-3f);
  EXPECT_NEAR(m_Viewer.GetSettings().m_fOffsetX, -2.0f, 1e-2f);
  EXPECT_NEAR(m_Viewer.GetSettings().m_fOffsetY, 13.0f, 1e-2f);
  // The square where the layout puts it, the print background around it.
  EXPECT_EQ(InkAt(98, 88), kSquare);
  for (int x : {42, 154}) EXPECT_EQ(InkAt(x, 88), kSquare) << x;
  for (int y : {32, 144}) EXPECT_EQ(InkAt(98, y), kSquare) << y;
  for (int x : {37, 159}) EXPECT_EQ(InkAt(x, 88), kBackground) << x;
  for (int y : {27, 149}) EXPECT_EQ(InkAt(98, y), kBackground) << y;
  // The dimension line between the ticks, nothing of it beyond them.
  for (int x : {50, 80, 120, 150}) EXPECT_TRUE(InkNear(x, 4, kLine)) << x;
  for (int x : {30, 165}) EXPECT_FALSE(InkNear(x, 4, kLine)) << x;
  for (int x : {40, 156})
    for (int y : {2, 6}) EXPECT_TRUE(InkNear(x, y, kTick)) << x << ", " << y;
  // The ticks end 4 above the line.
  EXPECT_EQ(CountInk(30, 86, 10, 28, kTick), 0);
  EXPECT_EQ(CountInk(110, 170, 10, 28, kTick), 0);
  // The label over the line's middle, in the tick colour, clear of the square.
  EXPECT_GT(CountInk(92, 104, 6, 20, kTick), 4);
}

// One west string along the square's left side, going up from its bottom-left corner
// and outward (west). Printable: (196 - 30) x 146; scale 146 / 2 = 73; ox = 17 - 30 =
// -13, oy = 2: the origin at (+13, -2), the square over columns 40..186, rows 0..146.
// Base (-60, -75); the row at +26 turned a quarter left lies on column 100 - 86 = 14,
// from row 0 to 146. The label, centred, turned to read upwards, sits west of the line.
TEST_P(CZMeasurementViewerGLTest, WestStringRunsUpTheLeftMarginWithATurnedLabel) {
  m_Viewer.SetMeasurements("stack=W -1 -1 0 1 1 1 string=0 2");
  Render();
  EXPECT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, 73.0f, 1e-3f);
  EXPECT_EQ(InkAt(113, 73), kSquare);
  EXPECT_EQ(InkAt(42, 73), kSquare);
  EXPECT_EQ(InkAt(37, 73), kBackground);
  EXPECT_EQ(InkAt(113, 149), kBackground);
  for (int y : {20, 50, 100, 130}) EXPECT_TRUE(InkNear(14, y, kLine)) << y;
  for (int x : {11, 17}) EXPECT_TRUE(InkNear(x, 146, kTick)) << x;
  // The label west of the line around the middle row; none east of it.
  EXPECT_GT(CountInk(0, 12, 62, 84, kTick), 4);
  EXPECT_EQ(CountInk(16, 38, 10, 140, kTick), 0);
  // The page asked for nothing else: another rendering without a list prints the same.
  Render();
  EXPECT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, 73.0f, 1e-3f);
  EXPECT_TRUE(InkNear(14, 73, kLine));
}

INSTANTIATE_TEST_SUITE_P(Providers, CZMeasurementViewerGLTest, testing::Values("EGL", "OSMesa"));

}  // namespace
