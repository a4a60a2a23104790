// Outline fonts of this machine's fonts, found through fontconfig: glyph outlines
// of DejaVu Sans against FreeType's own figures for the same file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "CZFontconfigLookup.h"
#include "CZGlyphOutline.h"
#include "CZOutlineFont.h"
#include "CZTextGeom.h"
#include "IZFontLookup.h"
#include "ZStartRenderServices.h"

namespace {

// Takes coordinates of a font opened at size 2048 to em units: 2048 becomes 1.0. A font opened at
// 1024 needs twice this scale.
constexpr float kEm = 1.0f / 2048.0f;

struct SZKinds {
  int m_nOuter = 0, m_nHoles = 0;
};

// Tallies the outer and hole contours; a contour of another kind adds to neither count.
SZKinds KindsOf(const CZGlyphOutline& g) {
  SZKinds k;
  for (int32_t i = 0; i < g.GetContourCount(); ++i) {
    // A contour without points is passed over whatever its kind, so one that has been emptied no
    // longer counts.
    if (g.CountContourPoints(i) == 0) continue;
    k.m_nOuter += g.GetContour(i)->m_nKind == kZContourOuter;
    k.m_nHoles += g.GetContour(i)->m_nKind == kZContourHole;
  }
  return k;
}

// Starts inside out, with the minimum above the maximum, so the first point added sets all four
// sides. A box that got no point stays inside out.
struct SZBox {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  void Add(const CZVector2& p) {
    x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
  }
};

// The box of every point an outline holds, control points included.
SZBox BoxOf(const CZGlyphOutline& g) {
  SZBox box;
  for (int32_t i = 0; i < g.GetContourCount(); ++i) {
    const SZGlyphContour* c = g.GetContour(i);
    // The nodes form a ring, and the loop below reads a node before it tests for the end, so a
    // contour with no head must be skipped here.
    if (!c->m_pHead) continue;
    const SZGlyphNode* p = c->m_pHead;
    do {
      box.Add(p->m_Point);
      // A conic segment has one control point and a cubic has two. They must be in the box because
      // the oracle's box counts them as well.
      if (p->m_nKind == kZGlyphConic || p->m_nKind == kZGlyphCubic) box.Add(p->m_Control1);
      if (p->m_nKind == kZGlyphCubic) box.Add(p->m_Control2);
      p = p->m_pNext;
    } while (p != c->m_pHead);
  }
  return box;
}

// FreeType on the file itself, in font units: the oracle of one glyph.
struct SZOracle {
  int nContours = 0;
  double fAdvance = 0.0;  // in em
  SZBox box;              // in em
};

SZOracle OracleOf(const char* szFile, int32_t nIndex, FT_ULong nChar) {
  SZOracle o;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  EXPECT_EQ(FT_New_Face(library, szFile, nIndex, &face), 0);
  // Without scaling FreeType answers in the font's own units, so dividing by units_per_EM gives
  // em: 1024 of 2048 units is 0.5. Hinting is off because it would move the points.
  EXPECT_EQ(FT_Load_Char(face, nChar, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  const double fUnits = face->units_per_EM;
  o.nContours = face->glyph->outline.n_contours;
  o.fAdvance = face->glyph->advance.x / fUnits;
  FT_BBox cbox;
  // The control box covers all points, those off the curve included. The exact box of the curve
  // could be smaller and would not match BoxOf.
  FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
  o.box.x0 = static_cast<float>(cbox.xMin / fUnits), o.box.y0 = static_cast<float>(cbox.yMin / fUnits);
  o.box.x1 = static_cast<float>(cbox.xMax / fUnits), o.box.y1 = static_cast<float>(cbox.yMax / fUnits);
  // The glyph belongs to the face, so everything has been copied out of it by now.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return o;
}

class CZOutlineFontHostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Lookup.IsReady());
    m_pOldLookup = ZSetFontLookup(&m_Lookup);
    ASSERT_TRUE(ZFindFontFile("DejaVu Sans", false, false, m_szFile, kZFontPathSize, &m_nIndex));
    // Fontconfig answers with some other face when a family is absent. The contour counts and the
    // bold comparison below are about DejaVu Sans, so the tests are skipped then, not failed.
    if (std::string(m_szFile).find("DejaVuSans.ttf") == std::string::npos)
      GTEST_SKIP() << "DejaVu Sans is not installed (fontconfig answers " << m_szFile << ")";
    ASSERT_EQ(m_Font.Open("DejaVu Sans", 0, 2048), 7);
  }
  void TearDown() override {
    // Also runs after a skip in SetUp, when the font was never opened.
    m_Font.Close();
    ZSetFontLookup(m_pOldLookup);
  }
  CZFontconfigLookup m_Lookup;
  IZFontLookup* m_pOldLookup = nullptr;
  char m_szFile[kZFontPathSize] = {};
  int32_t m_nIndex = 0;
  CZOutlineFont m_Font;
};

TEST_F(CZOutlineFontHostTest, GlyphsMatchTheFontFileInEmUnits) {
  // The letters cover holes (O, B, 8), two separate parts (i) and a part below the baseline (g).
  for (char c : {'O', 'i', 'B', 'g', '8'}) {
    SCOPED_TRACE(c);
    CZGlyphOutline glyph;
    m_Font.GetGlyphOutline(c, kEm, glyph);
    const SZOracle o = OracleOf(m_szFile, m_nIndex, static_cast<FT_ULong>(c));
    EXPECT_EQ(glyph.GetContourCount(), o.nContours);
    // The tolerance is about a fiftieth of a font unit at 2048 units per em, so an error of a
    // single unit fails.
    EXPECT_NEAR(glyph.GetAdvanceX(), o.fAdvance, 1e-5);
    EXPECT_EQ(glyph.GetAdvanceY(), 0.0f);
    const SZBox box = BoxOf(glyph);
    EXPECT_NEAR(box.x0, o.box.x0, 1e-5);
    EXPECT_NEAR(box.y0, o.box.y0, 1e-5);
    EXPECT_NEAR(box.x1, o.box.x1, 1e-5);
    EXPECT_NEAR(box.y1, o.box.y1, 1e-5);
    glyph.Clear();
  }
  // TrueType outer contours turn clockwise (y up).
  EXPECT_EQ(m_Font.GetOrientation(), kZOrientationNegative);
}

TEST_F(CZOutlineFontHostTest, OHasOneHoleBridgedIntoItsOuterContour) {
  CZGlyphOutline o, flat;
  m_Font.GetGlyphOutline('O', kEm, o);
  EXPECT_FALSE(o.GetOuterOrientation());
  const SZKinds k = KindsOf(o);
  EXPECT_EQ(k.m_nOuter, 1);
  EXPECT_EQ(k.m_nHoles, 1);
  o.Flatten(flat, 13.0f * kEm);
  const int32_t nSum = flat.CountContourPoints(0) + flat.CountContourPoints(1);
  // Shows that the curves were split into points, so the count below is not taken on a bare
  // handful of corners.
  EXPECT_GT(nSum, 8);
  flat.BridgeHoles();
  // A bridge is walked once towards the hole and once back, so both of its end points appear
  // twice: 20 outer and 16 hole points would give 38. Both contours are summed, so it does not
  // matter which of them holds the result.
  EXPECT_EQ(flat.CountContourPoints(0) + flat.CountContourPoints(1), nSum + 2);
  EXPECT_EQ(KindsOf(flat).m_nOuter, 1);
  EXPECT_EQ(KindsOf(flat).m_nHoles, 0);
  o.Clear();
  flat.Clear();
}

TEST_F(CZOutlineFontHostTest, IStaysTwoOutersAndSpaceIsAdvanceOnly) {
  CZGlyphOutline i, flat, space;
  m_Font.GetGlyphOutline('i', kEm, i);
  EXPECT_EQ(KindsOf(i).m_nOuter, 2);
  EXPECT_EQ(KindsOf(i).m_nHoles, 0);
  i.Flatten(flat, 13.0f * kEm);
  const int32_t n0 = flat.CountContourPoints(0), n1 = flat.CountContourPoints(1);
  // With no hole there is nothing to bridge, and both parts must keep their points.
  flat.BridgeHoles();
  EXPECT_EQ(flat.CountContourPoints(0), n0);
  EXPECT_EQ(flat.CountContourPoints(1), n1);
  m_Font.GetGlyphOutline(' ', kEm, space);
  EXPECT_EQ(space.GetContourCount(), 0);
  EXPECT_NEAR(space.GetAdvanceX(), OracleOf(m_szFile, m_nIndex, ' ').fAdvance, 1e-5);
  EXPECT_GT(space.GetAdvanceX(), 0.0f);
  // A NaN scale leaves the outline empty rather than full of NaN.
  m_Font.GetGlyphOutline('i', std::nanf(""), i);
  // The outline still held the two contours from above, so the failed load has to remove the old
  // glyph too.
  EXPECT_EQ(i.GetContourCount(), 0);
  flat.Clear();
}

TEST_F(CZOutlineFontHostTest, StylesOpenTheirOwnFacesAndReopeningStartsAfresh) {
  CZOutlineFont bold;
  // Style 2 is bold: its advance is checked below against the file found with the bold flag set.
  ASSERT_EQ(bold.Open("DejaVu Sans", 2, 2048), 7);
  CZGlyphOutline plainO, boldO;
  m_Font.GetGlyphOutline('O', kEm, plainO);
  bold.GetGlyphOutline('O', kEm, boldO);
  // The bold O is wider: its advance is the bold file's.
  char szBold[kZFontPathSize];
  int32_t nBold = 0;
  ASSERT_TRUE(ZFindFontFile("DejaVu Sans", true, false, szBold, kZFontPathSize, &nBold));
  EXPECT_NEAR(boldO.GetAdvanceX(), OracleOf(szBold, nBold, 'O').fAdvance, 1e-5);
  EXPECT_GT(boldO.GetAdvanceX(), plainO.GetAdvanceX());
  // A second Open replaces the face; sizes out of range load no glyph.
  for (int32_t nSize : {0, -3, kZOutlineFontMaxSize + 1}) {
    // Open still answers 7 for a bad size. The caller notices only by the empty outline, which
    // also replaces the glyph held before.
    ASSERT_EQ(bold.Open("DejaVu Sans", 0, nSize), 7);
    bold.GetGlyphOutline('O', kEm, boldO);
    EXPECT_EQ(boldO.GetContourCount(), 0) << nSize;
  }
  ASSERT_EQ(bold.Open("DejaVu Sans", 0, 1024), 7);
  // At half the size the coordinates are half as large, so the doubled scale gives the same em
  // values. The style is plain again, hence the comparison with plainO.
  bold.GetGlyphOutline('O', 2.0f * kEm, boldO);
  EXPECT_NEAR(boldO.GetAdvanceX(), plainO.GetAdvanceX(), 1e-5);
  plainO.Clear();
  boldO.Clear();
}

TEST_F(CZOutlineFontHostTest, TextGeometryBuildsItsMeshThroughTheInstalledService) {
  // The fixture installs only the lookup, so the services are started here and stopped before
  // TearDown takes the lookup away.
  ZStartRenderServices();
  CZTextGeom text;
  text.SetParamString(kZParamTextFontName, 0, "DejaVu Sans");
  text.SetParamBool(kZParamTextExtruded, true);
  text.SetParamString(kZParamTextText, 0, "B8 e");
  text.BeginAccess(kZAccessReadEdges | kZAccessReadPositions);
  EXPECT_GT(text.GetTriangleCount(), 0);
  // No border edge means the extruded mesh is closed, the walls inside the holes of B, 8 and e
  // included.
  EXPECT_EQ(text.GetBorderEdgeCount(), 0);
  text.EndAccess();
  ZStopRenderServices();
}

}  // namespace
