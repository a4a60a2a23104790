/*
 * Checks glyph outlines and the text mesh built from them, using the real DejaVu Sans file. The
 * fixture opens the font for the outline tests, which count contours before and after flattening
 * and hole bridging. The mesh test instead installs a font service, through which CZTextGeom can
 * get its own font. All tests are skipped when the font file is absent.
 */
#include <gtest/gtest.h>

#include "CZGlyphOutline.h"
#include "CZTextGeom.h"
#include "ZFreeTypeTestFont.h"

namespace {

class CZDejaVuService : public IZOutlineFontService {
 public:
  // Installs this object as the outline font service and keeps the previous one, which the
  // destructor puts back so that later tests see the old service.
  CZDejaVuService() { m_pOld = ZSetOutlineFontService(this); }
  ~CZDejaVuService() override { ZSetOutlineFontService(m_pOld); }
  IZOutlineFont* CreateOutlineFont() override { return new CZFreeTypeTestFont(ZDejaVuSansPath()); }
  IZOutlineFontService* m_pOld;
};

struct SZGlyphCounts {
  int nOuter = 0, nHoles = 0;
};

SZGlyphCounts Classify(const CZGlyphOutline& g) {
  SZGlyphCounts c;
  for (int32_t i = 0; i < g.GetContourCount(); ++i) {
    // A bridged hole keeps its index but has no points left, so empty contours must not be
    // counted.
    if (g.CountContourPoints(i) == 0) continue;
    c.nOuter += g.GetContour(i)->m_nKind == kZContourOuter ? 1 : 0;
    c.nHoles += g.GetContour(i)->m_nKind == kZContourHole ? 1 : 0;
  }
  return c;
}

class CZDejaVuGlyphTest : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so Open is not reached with a null path and the test body does
    // not run.
    if (!ZDejaVuSansPath()) GTEST_SKIP() << "DejaVu Sans is not installed";
    ASSERT_EQ(m_Font.Open("DejaVu Sans", 0, 2048), 7);
  }
  CZFreeTypeTestFont m_Font{ZDejaVuSansPath()};
};

TEST_F(CZDejaVuGlyphTest, OIsOneOuterAndOneHoleBridgedIntoOneContour) {
  CZGlyphOutline o, flat;
  m_Font.GetGlyphOutline('O', 1.0f / 2048.0f, o);
  SZGlyphCounts c = Classify(o);
  EXPECT_EQ(c.nOuter, 1);
  EXPECT_EQ(c.nHoles, 1);
  o.Flatten(flat, 13.0f / 2048.0f);
  int32_t nSum = flat.CountContourPoints(0) + flat.CountContourPoints(1);
  flat.BridgeHoles();
  // The bridge runs to the hole and back, so its two end points appear twice: 40 outer and 20 hole
  // points would become 62.
  EXPECT_EQ(flat.CountContourPoints(0) + flat.CountContourPoints(1), nSum + 2);
  EXPECT_EQ(Classify(flat).nHoles, 0);
  EXPECT_EQ(Classify(flat).nOuter, 1);
}

TEST_F(CZDejaVuGlyphTest, ITwoOutersUnchangedAndSpaceIsAdvanceOnly) {
  CZGlyphOutline i, flat;
  m_Font.GetGlyphOutline('i', 1.0f / 2048.0f, i);
  EXPECT_EQ(Classify(i).nOuter, 2);
  EXPECT_EQ(Classify(i).nHoles, 0);
  i.Flatten(flat, 13.0f / 2048.0f);
  int32_t n0 = flat.CountContourPoints(0), n1 = flat.CountContourPoints(1);
  flat.BridgeHoles();
  EXPECT_EQ(flat.CountContourPoints(0), n0);
  EXPECT_EQ(flat.CountContourPoints(1), n1);

  CZGlyphOutline space;
  m_Font.GetGlyphOutline(' ', 1.0f / 2048.0f, space);
  EXPECT_EQ(space.GetContourCount(), 0);
  EXPECT_GT(space.GetAdvanceX(), 0.0f);
}

TEST_F(CZDejaVuGlyphTest, ExtrudedTextBuildsAClosedMesh) {
  // Declared before the text so that it is destroyed after it and stays installed for the text's
  // whole life.
  CZDejaVuService service;
  CZTextGeom text;
  text.SetParamString(kZParamTextFontName, 0, "DejaVu Sans");
  text.SetParamBool(kZParamTextExtruded, true);
  for (const char* sz : {"O", "B", "B8 e"}) {
    SCOPED_TRACE(sz);
    text.SetParamString(kZParamTextText, 0, sz);
    text.BeginAccess(kZAccessReadEdges | kZAccessReadPositions);
    EXPECT_GT(text.GetTriangleCount(), 0);
    // An outline of n points has n side quads and n vertices on each of two faces: 30 points give
    // 30 quads and 60 vertices.
    EXPECT_EQ(text.GetQuadCount() * 2, text.GetVertexCount());
    EXPECT_EQ(text.GetBorderEdgeCount(), 0);
    text.EndAccess();
  }
}

}  // namespace
