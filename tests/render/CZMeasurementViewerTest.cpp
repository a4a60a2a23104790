// The measurement viewer without a context: number formats, the page's
// dimension text, the print set-up it refuses, which objects a print takes
// and the layout of the view in the printable area.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "CZCamera.h"
#include "CZCompositeObject.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZMeasurementViewer.h"
#include "CZNullObject.h"
#include "CZRecordingGraphPort.h"
#include "CZUniverse.h"
#include "CZWorld.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ZFormatMeasurementTest, DecimalAndFractionStyles) {
  struct Case {
    float fValue;
    float fScale;
    const char* szStyle;
    const char* szText;
  } cases[] = {
      {2.53f, 1.0f, "I.4", "2 1/2"},
      {2.97f, 1.0f, "I.4", "3"},
      {2.0f, 1.0f, "I.4", "2"},
      {2.1875f, 1.0f, "I.4", "2 3/16"},
      {1.25f, 1.0f, "M.2", "1.25"},
      {2.6f, 1.0f, "M.0", "3"},
      {200.0f, 80.0f, "M.1", "2.5"},
      {4.0f, 0.25f, "M.0", "4"},  // a scale below 1 counts as 1
      {1.5f, 1.0f, "I.0", "2"},
      {kNaN, 1.0f, "M.2", ""},
      {std::numeric_limits<float>::infinity(), 1.0f, "I.3", ""},
  };
  for (const Case& c : cases) {
    CZString text;
    ZFormatMeasurement(c.fValue, c.fScale, c.szStyle, text);
    EXPECT_STREQ(text.GetText(), c.szText) << c.fValue << " " << c.szStyle;
  }
  // Far past the integers a fraction could be written with: whole units, no overflow.
  CZString text;
  ZFormatMeasurement(3e38f, 1.0f, "I.4", text);
  EXPECT_EQ(text.GetLength(), 39);
  EXPECT_EQ(text.GetText()[0], '3');
}

TEST(ZParseFractionStyleTest, KindAndDigitAreTakenWhereTheyAre) {
  struct Case {
    const char* szText;
    const char* szStyle;
    bool bValid;
  } cases[] = {
      {"M.2", "M.2", true},   {"I.4", "I.4", true}, {"X.5", "M.5", false}, {"I.x", "I.0", false},
      {"I.44", "I.4", false}, {"", "M.0", false},   {"M", "M.0", false},
  };
  for (const Case& c : cases) {
    CZString style;
    EXPECT_EQ(ZParseFractionStyle(c.szText, style), c.bValid) << c.szText;
    EXPECT_STREQ(style.GetText(), c.szStyle) << c.szText;
  }
  CZString style;
  EXPECT_FALSE(ZParseFractionStyle(nullptr, style));
  EXPECT_STREQ(style.GetText(), "M.0");
}

TEST(ZMeasurementLabelKindTest, LabelGoesWhereThereIsRoom) {
  struct Case {
    float w, a, b, l;
    int32_t nKind;
  } cases[] = {
      {10, 0, 40, 0, kZLabelCentred},    // the segment holds its label
      {30, 100, 20, 10, kZLabelBefore},  // short, between a longer previous and a shorter next
      {30, 60, 20, 10, kZLabelCentred},  // more than a quarter of the previous
      {30, 0, 20, 40, kZLabelCentred},   // more than a quarter of the next
      {30, 0, 20, 100, kZLabelAfter},    // a long next segment takes the room after
      {30, 0, 20, 0, kZLabelCentred},    // alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZMeasurementLabelKind(c.w, c.a, c.b, c.l), c.nKind)
        << c.w << " " << c.a << " " << c.b << " " << c.l;
}

TEST(CZMeasurementViewerTest, IdentityAndDefaults) {
  CZMeasurementViewer viewer;
  EXPECT_EQ(viewer.GetClassID(), kZClassMeasurementViewer);
  for (int32_t nID : {kZClassMeasurementViewer, kZClassOffscreenViewer, kZClassViewer3D, kZClassViewer})
    EXPECT_TRUE(viewer.IsKindOf(nID)) << nID;
  EXPECT_TRUE(viewer.IsOffscreen());
  const SZMeasurementSettings& s = viewer.GetSettings();
  EXPECT_EQ(s.m_nImageWidth, 1000);
  EXPECT_EQ(s.m_nImageHeight, 750);
  EXPECT_NEAR(s.m_fPointsToPixels, 100.0f / 72.0f, 1e-6f);
  EXPECT_STREQ(s.m_FontName.GetText(), "Arial");
  EXPECT_STREQ(s.m_FractionStyle.GetText(), "M.0");
  EXPECT_EQ(s.m_fFormatScale, 80.0f);
  EXPECT_EQ(viewer.GetViewpointPosition(), CZVector3(0.0f, 0.0f, 5000000.0f));
  EXPECT_EQ(viewer.GetViewpointDirection(), CZVector3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(viewer.GetViewpointUp(), CZVector3(0.0f, 1.0f, 0.0f));
  EXPECT_FALSE(viewer.AreObjectsReady());
}

TEST(CZMeasurementViewerTest, DimensionTextReplacesTheStacks) {
  CZMeasurementViewer viewer;
  viewer.SetMeasurements("stack=N 10 20 string=0 100 100 50 string=5 stack=e 1 2 0 -3 0 0 string= 7 8 9 ");
  const SZMeasurementSettings& s = viewer.GetSettings();
  ASSERT_EQ(s.m_Stacks.GetCount(), 2);
  const SZMeasurementStack& north = *s.m_Stacks.GetAt(0);
  EXPECT_EQ(north.m_nMarginSide, kZMarginNorth);
  EXPECT_EQ(north.m_fOriginX, 10.0f);
  EXPECT_EQ(north.m_fOriginY, 20.0f);
  EXPECT_EQ(north.m_Direction, CZVector2(0.0f, 0.0f));  // no direction given
  EXPECT_EQ(north.m_nOutward, 1);
  EXPECT_EQ(north.m_nTextSide, 1);
  ASSERT_EQ(north.m_Strings.GetCount(), 2);
  ASSERT_EQ(north.m_Strings.GetAt(0)->GetCount(), 2);
  EXPECT_EQ(north.m_Strings.GetAt(0)->GetAt(1)->m_fStart, 100.0f);
  EXPECT_EQ(north.m_Strings.GetAt(0)->GetAt(1)->m_fLength, 50.0f);
  EXPECT_EQ(north.m_Strings.GetAt(1)->GetCount(), 0);  // an unpaired value is ignored
  const SZMeasurementStack& east = *s.m_Stacks.GetAt(1);
  EXPECT_EQ(east.m_nMarginSide, kZMarginEast);
  EXPECT_NEAR(east.m_Direction[1], -1.0f, 1e-6f);  // normalised
  EXPECT_EQ(east.m_nOutward, 0);
  EXPECT_EQ(east.m_nTextSide, 0);
  ASSERT_EQ(east.m_Strings.GetCount(), 1);
  ASSERT_EQ(east.m_Strings.GetAt(0)->GetCount(), 1);  // blanks around a string are not values
  EXPECT_EQ(east.m_Strings.GetAt(0)->GetAt(0)->m_fStart, 7.0f);

  // Sides by their first letter; anything else is west. A trailing blank before
  // "string=" does not clear the last flag given.
  struct Case {
    const char* szText;
    int32_t nSide;
  } sides[] = {{"stack=S 0 0 1 0 1 string=1 2", kZMarginSouth},
               {"stack=west", kZMarginWest},
               {"stack=Q", kZMarginWest},
               {"stack=n 0 0 1 0 1 1 string=1 2", kZMarginNorth}};
  for (const Case& c : sides) {
    viewer.SetMeasurements(c.szText);
    ASSERT_EQ(viewer.GetSettings().m_Stacks.GetCount(), 1) << c.szText;
    EXPECT_EQ(viewer.GetSettings().m_Stacks.GetAt(0)->m_nMarginSide, c.nSide) << c.szText;
    EXPECT_EQ(viewer.GetSettings().m_Stacks.GetAt(0)->m_nOutward, 1) << c.szText;
  }

  // Hostile numbers read as 0: nothing the layout multiplies may be NaN or infinite.
  viewer.SetMeasurements("stack=W nan inf 1e999 nan 1 string=nan 1e40 -inf 3");
  const SZMeasurementStack& hostile = *viewer.GetSettings().m_Stacks.GetAt(0);
  EXPECT_EQ(hostile.m_fOriginX, 0.0f);
  EXPECT_EQ(hostile.m_fOriginY, 0.0f);
  EXPECT_EQ(hostile.m_Direction, CZVector2(1.0f, 0.0f));  // zero normalises to (1, 0)
  ASSERT_EQ(hostile.m_Strings.GetAt(0)->GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::isfinite(hostile.m_Strings.GetAt(0)->GetAt(i)->m_fStart));
    EXPECT_TRUE(std::isfinite(hostile.m_Strings.GetAt(0)->GetAt(i)->m_fLength));
  }
  viewer.SetMeasurements("");
  EXPECT_EQ(viewer.GetSettings().m_Stacks.GetCount(), 0);
  viewer.SetMeasurements(nullptr);
  EXPECT_EQ(viewer.GetSettings().m_Stacks.GetCount(), 0);
}

TEST(CZMeasurementViewerTest, RefusedPageValuesKeepTheOldOnes) {
  CZMeasurementViewer viewer;
  ASSERT_EQ(viewer.SetPrintSize(640, 480, 144.0f), 7);
  struct Case {
    int32_t w, h;
    float fResolution;
  } refused[] = {{0, 480, 72.0f},    {640, 0, 72.0f},  {8193, 480, 72.0f},
                 {640, 8193, 72.0f}, {-5, 480, 72.0f}, {640, 480, 0.0f},
                 {640, 480, -72.0f}, {640, 480, kNaN}, {640, 480, std::numeric_limits<float>::infinity()}};
  for (const Case& c : refused) {
    EXPECT_EQ(viewer.SetPrintSize(c.w, c.h, c.fResolution), -1)
        << c.w << " x " << c.h << " " << c.fResolution;
    EXPECT_EQ(viewer.GetSettings().m_nImageWidth, 640);
    EXPECT_EQ(viewer.GetSettings().m_nImageHeight, 480);
    EXPECT_EQ(viewer.GetSettings().m_fPointsToPixels, 2.0f);
  }
  EXPECT_EQ(viewer.SetPrintSize(8192, 1, 72.0f), 7);
  EXPECT_EQ(viewer.GetSettings().m_fPointsToPixels, 1.0f);

  viewer.SetTextProperties("DejaVu Sans", 9, CZColor(1, 0, 0), "I.3", 0.5f);
  EXPECT_STREQ(viewer.GetSettings().m_FontName.GetText(), "DejaVu Sans");
  EXPECT_STREQ(viewer.GetSettings().m_FractionStyle.GetText(), "I.3");
  EXPECT_EQ(viewer.GetSettings().m_fFormatScale, 1.0f);
  viewer.SetTextProperties("x", 9, CZColor(1, 0, 0), "M.2", kNaN);
  EXPECT_EQ(viewer.GetSettings().m_fFormatScale, 1.0f);

  viewer.SetStringLayout(10.0f, 20.0f, CZColor(0, 1, 0), CZColor(0, 0, 1));
  viewer.SetStringLayout(kNaN, -1.0f, CZColor(kNaN, 0, 0), CZColor(0, kNaN, 0));
  EXPECT_EQ(viewer.GetSettings().m_fStringHeight, 10.0f);
  EXPECT_EQ(viewer.GetSettings().m_fStringSpace, 20.0f);
  EXPECT_EQ(viewer.GetSettings().m_LineColor[1], 1.0f);
  EXPECT_EQ(viewer.GetSettings().m_TickColor[2], 1.0f);

  viewer.SetPrintViewpoint(CZVector3(1, 2, 3), CZVector3(0, -1, 0), CZVector3(0, 0, 1));
  viewer.SetPrintViewpoint(CZVector3(kNaN, 0, 0), CZVector3(0, kNaN, 0), CZVector3(0, 0, kNaN));
  EXPECT_EQ(viewer.GetViewpointPosition(), CZVector3(1, 2, 3));
  EXPECT_EQ(viewer.GetViewpointDirection(), CZVector3(0, -1, 0));
  EXPECT_EQ(viewer.GetViewpointUp(), CZVector3(0, 0, 1));
}

// A world with the viewer's camera in it, and objects with boxes of their own.
class CZMeasurementLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
    m_pCamera = new CZCamera();
    m_pCamera->InitWithState(State(), true);
    m_Framework.AddObject(m_pCamera, 0);
    m_Viewer.Init(false, &m_Framework);
    m_Viewer.SetCamera(m_pCamera);
    ASSERT_EQ(m_Viewer.SetPrintSize(1000, 750, 72.0f), 7);
    m_Viewer.SetStringLayout(8.0f, 10.0f, CZColor(), CZColor());
  }
  void TearDown() override {
    m_Viewer.DetachOwner();
    m_Framework.Teardown();
  }
  CZFullKS* State() {
    CZFullKS* pState = new CZFullKS();
    m_Framework.AddProperty(pState, 0);
    return pState;
  }
  CZNullObject* Box(const CZVector3& lo, const CZVector3& hi, CZCompositeObject* pParent = nullptr) {
    CZNullObject* pObject = new CZNullObject();
    pObject->SetKinematicState(State());
    pObject->GetOwnBBox().SetFromPoints(lo, hi);
    m_Framework.AddObject(pObject, 0);
    if (pParent) pParent->AddMember(pObject);
    return pObject;
  }
  CZCompositeObject* Group(bool bMacro) {
    CZCompositeObject* pGroup = new CZCompositeObject();
    pGroup->SetKinematicState(State());
    pGroup->SetFlag(kZObjFlagMacroInfo, bMacro);
    m_Framework.AddObject(pGroup, 0);
    return pGroup;
  }
  // The set-up of a rendering, over a port that draws nothing.
  void Render() {
    CZRecordingGraphPort port;
    m_Viewer.AttachPort(&port, kZPortKindMemory);
    m_Viewer.RenderToImageBuffer(false, false, true, 0, nullptr);
    m_Viewer.ReleasePort();
  }
  CZFullKS* CameraState() { return static_cast<CZFullKS*>(m_pCamera->GetKinematicState()); }

  CZFramework m_Framework{false, false};
  CZCamera* m_pCamera = nullptr;
  CZMeasurementViewer m_Viewer;
};

// No objects: the fixed default box, 416000 x 336000, fitted into the page less both
// west stacks (2 and 3 strings of 10 pixels); the left offset is the last stack's.
TEST_F(CZMeasurementLayoutTest, TwoWestStacksShareTheLeftMargin) {
  m_Viewer.SetMeasurements("stack=W string=0 1 string=0 1 stack=W string=0 1 string=0 1 string=0 1");
  // The print camera is a top-level object of the world too: its frustum does not count.
  Render();
  const SZMeasurementSettings& s = m_Viewer.GetSettings();
  const double pw = 996.0 - 50.0, ph = 746.0;
  ASSERT_LT(416000.0 / 336000.0, pw / ph);  // fitted by height
  const double fScale = ph / 336000.0;
  EXPECT_NEAR(s.m_fModelToPixels, fScale, 1e-9);
  const double ox = (1000.0 - pw) / 2.0 - 30.0, oy = (750.0 - ph) / 2.0;
  // The camera looks down -z from (0, 0, 5000000): the global origin is on its axis.
  EXPECT_NEAR(s.m_fOffsetX, -ox, 1e-3);
  EXPECT_NEAR(s.m_fOffsetY, -oy, 1e-3);
  EXPECT_NEAR(m_pCamera->GetViewSize(), 750.0 / fScale, 1.0);
  EXPECT_TRUE(m_pCamera->IsOrthographic());
  const CZVector3& position = CameraState()->GetPosition();
  EXPECT_NEAR(position.m_fXYZ[0], ox / fScale, 1e-2);
  EXPECT_NEAR(position.m_fXYZ[1], oy / fScale, 1e-2);
  EXPECT_EQ(position.m_fXYZ[2], 5000000.0f);
  // A second set-up starts again from the viewpoint: nothing drifts.
  Render();
  EXPECT_NEAR(CameraState()->GetPosition().m_fXYZ[0], ox / fScale, 1e-2);
}

// A view from the side: the page's up need not be square to the direction.
TEST_F(CZMeasurementLayoutTest, SideViewFitsTheBoxSeenFromTheSide) {
  Box(CZVector3(-1.0f, -10.0f, -3.0f), CZVector3(1.0f, 10.0f, 3.0f));
  m_Viewer.SetPrintViewpoint(CZVector3(100.0f, 0.0f, 0.0f), CZVector3(-2.0f, 0.0f, 0.0f),
                             CZVector3(0.5f, 2.0f, 0.0f));
  Render();
  // Seen along -x with y up, the box is 6 wide (z) and 20 high (y).
  EXPECT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, 746.0 / 20.0, 1e-3);
  EXPECT_NEAR(m_pCamera->GetNearClip(), 0.9 * 99.0, 1e-2);
  EXPECT_NEAR(m_pCamera->GetFarClip(), 1.1 * 101.0, 1e-2);
}

TEST_F(CZMeasurementLayoutTest, DegenerateSelectionsAndMarginsGiveAFiniteScale) {
  CZNullObject* pObject = Box(CZVector3(5.0f, 1.0f, 0.0f), CZVector3(5.0f, 1.0f, 0.0f));
  struct Case {
    CZVector3 lo, hi;
    const char* szStacks;
    double fScale;  // 0: only finite and positive
  } cases[] = {
      {CZVector3(0, 1, 0), CZVector3(10, 1, 0), "", 996.0 / 10.0},  // flat: no height
      {CZVector3(2, 0, 0), CZVector3(2, 5, 0), "", 746.0 / 5.0},    // no width
      {CZVector3(5, 1, 0), CZVector3(5, 1, 0), "", 0.0},            // a point
      // Margins wider than the page leave one pixel.
      {CZVector3(0, 0, 0), CZVector3(10, 10, 0),
       "stack=W string=0 1 string=0 1 stack=E string=0 1 "
       "string=0 1 string=0 1 string=0 1 string=0 1",
       0.1},
  };
  for (const Case& c : cases) {
    pObject->GetOwnBBox().SetFromPoints(c.lo, c.hi);
    m_Viewer.SetMeasurements(c.szStacks);
    m_Viewer.SetStringLayout(8.0f, 200.0f, CZColor(), CZColor());
    Render();
    const float f = m_Viewer.GetSettings().m_fModelToPixels;
    EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << f;
    if (c.fScale > 0.0) {
      EXPECT_NEAR(f, c.fScale, 1e-3 * c.fScale);
    }
    EXPECT_TRUE(std::isfinite(m_Viewer.GetSettings().m_fOffsetX));
    EXPECT_TRUE(std::isfinite(m_pCamera->GetViewSize()));
  }
}

// A unit box fitted by height less two south strings: 726 pixels a unit, so far origins and lengths leave the
// finite range; those stacks and segments are not drawn, the rest is.
TEST_F(CZMeasurementLayoutTest, DimensionsCarriedPastTheFiniteRangeAreLeftOut) {
  Box(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  m_Viewer.SetStringLayout(8.0f, 10.0f, CZColor(1, 0, 0), CZColor(0, 0, 1));
  m_Viewer.SetMeasurements("stack=S 3e38 0 1 0 string=0 1 stack=S 0 0 1 0 string=0 3e38 0 2");
  CZRecordingGraphPort port;
  m_Viewer.AttachPort(&port, kZPortKindMemory);
  m_Viewer.RenderToImageBuffer(false, false, true, 0, nullptr);
  m_Viewer.ReleasePort();
  ASSERT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, 726.0f, 1e-3f);
  int nLine = 0;
  for (const CZRecordingGraphPort::SPoint& p : port.m_Points) {
    for (float f : p.fXYZ) EXPECT_TRUE(std::isfinite(f));
    if (p.fRGBA[0] == 1.0f && p.fRGBA[2] == 0.0f) ++nLine;
  }
  EXPECT_EQ(nLine, 2);  // the (0, 2) segment's line alone
}

// Which objects a print takes, seen in the fit: each object is a unit box at its own x,
// so the fitted scale tells the span of the list (996 pixels across it).
TEST_F(CZMeasurementLayoutTest, PrintTakesVisibleUnitObjectsAndTheChosenMacroObjects) {
  auto At = [](float x) {
    return std::pair<CZVector3, CZVector3>(CZVector3(x, 0, 0), CZVector3(x + 1, 1, 1));
  };
  auto Add = [&](float x, CZCompositeObject* pParent = nullptr) {
    return Box(At(x).first, At(x).second, pParent);
  };
  Add(0.0f);
  Add(-50.0f)->SetFlag(kZObjFlagVisible, false);
  CZCompositeObject* pGroup = Group(false);
  Add(10.0f, pGroup);
  CZCompositeObject* pMemberMacro = Group(true);
  pGroup->AddMember(pMemberMacro);
  Add(100.0f, pMemberMacro);
  CZCompositeObject* pTopMacro = Group(true);
  Add(20.0f, pTopMacro);
  CZWorld* pWorld = m_Framework.GetUniverse()->GetWorld(0);
  ASSERT_EQ(pWorld->GetMacroObjects().GetCount(), 2);
  EXPECT_EQ(m_Viewer.RenderToImageBuffer(false, false, true, 0, nullptr), -1);  // no port

  CZRecordingGraphPort port;
  m_Viewer.AttachPort(&port, kZPortKindMemory);
  struct Case {
    const char* szList;  // null: no list given
    float fScale;
  } cases[] = {
      // Visible unit objects at any depth; a member that is a macro object of its own is
      // left out, a top-level one is printed.
      {nullptr, 996.0f / 21.0f},
      // Whole integer tokens inside [0, count) only (the top-level macro object alone is
      // one unit high: fitted by height); macro objects are descended whole.
      {"1 7 -1 x 1.5", 746.0f},
      {"0 1", 996.0f / 81.0f},
  };
  for (const Case& c : cases) {
    if (c.szList) {
      m_Viewer.SetMacroObjectList(c.szList);
      EXPECT_TRUE(m_Viewer.AreObjectsReady());
    }
    m_Viewer.RenderToImageBuffer(false, false, true, 0, nullptr);
    EXPECT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, c.fScale, 1e-3f) << (c.szList ? c.szList : "");
    // The list lives for one rendering.
    EXPECT_FALSE(m_Viewer.AreObjectsReady());
    EXPECT_EQ(m_Viewer.GetPrintItemCount(), 0);
  }
  EXPECT_EQ(port.GetWidth(), 1000);
  EXPECT_EQ(port.GetHeight(), 750);

  // A macro object removed between the choice and the rendering is not printed: the
  // indices are resolved again then (the member macro object is index 0 alone now).
  m_Viewer.SetMacroObjectList("1 0");
  ASSERT_EQ(m_Viewer.GetPrintItemCount(), 2);
  pWorld->RemoveMacroObject(pTopMacro);
  m_Viewer.RenderToImageBuffer(false, false, true, 0, nullptr);
  EXPECT_NEAR(m_Viewer.GetSettings().m_fModelToPixels, 746.0f, 1e-3f);
  m_Viewer.SetMacroObjectList("0");
  m_Viewer.DetachOwner();
  EXPECT_FALSE(m_Viewer.AreObjectsReady());
  EXPECT_EQ(m_Viewer.GetPrintItemCount(), 0);
  m_Viewer.ReleasePort();
}

}  // namespace
