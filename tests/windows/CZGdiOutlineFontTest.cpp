// The GDI outline fonts of 3D text: glyphs read from a real font in the system's
// native outline form, classified, and extruded into closed meshes.
#include "CZGdiOutlineFont.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "CZGlyphOutline.h"
#include "CZTextGeom.h"

namespace {

// Checks outline fonts against the real Tahoma font through GDI. The fixture opens the font at
// 2048 units, the tests fetch single glyphs and count their contours with Classify, and the last
// test installs the font service for CZTextGeom and checks the extruded mesh.
struct SGlyphCounts {
  int m_nOuter = 0, m_nHoles = 0;
};

// Counts contours by kind, passing over those without points. A contour marked as neither outer
// nor hole adds to neither count.
SGlyphCounts Classify(const CZGlyphOutline& g) {
  SGlyphCounts c;
  for (int32_t i = 0; i < g.GetContourCount(); ++i) {
    if (g.CountContourPoints(i) == 0) continue;
    c.m_nOuter += g.GetContour(i)->m_nKind == kZContourOuter ? 1 : 0;
    c.m_nHoles += g.GetContour(i)->m_nKind == kZContourHole ? 1 : 0;
  }
  return c;
}

class CZGdiOutlineFontTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_Font.Open("Tahoma", 0, 2048), 7); }
  CZGdiOutlineFont m_Font;
};

TEST_F(CZGdiOutlineFontTest, OpenAsksForTheCharacterHeightAndCloseForgetsIt) {
  LOGFONTA lf = {};
  ASSERT_EQ(GetObjectA(m_Font.GetFont(), sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
  // In a LOGFONT a negative height asks for the character height, a positive one for the cell
  // height.
  EXPECT_EQ(lf.lfHeight, -2048);
  EXPECT_EQ(m_Font.GetSize(), 2048);
  EXPECT_EQ(m_Font.GetOrientation(), 0);  // detected on the first glyph
  EXPECT_EQ(m_Font.Close(), 7);
  EXPECT_EQ(m_Font.GetFont(), nullptr);
  EXPECT_EQ(m_Font.GetSize(), 0);
  // Refuses zero, negative sizes and anything from 16385 up. INT32_MIN is tried because negating
  // it doesn't fit in 32 bits.
  for (int32_t nSize : {0, -2048, 16385, INT32_MIN}) EXPECT_EQ(m_Font.Open("Tahoma", 0, nSize), -1) << nSize;
  EXPECT_EQ(m_Font.Open(nullptr, 2, 12), 7);  // no name: the system's choice
  ASSERT_EQ(GetObjectA(m_Font.GetFont(), sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
  EXPECT_STREQ(lf.lfFaceName, "");
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
}

TEST_F(CZGdiOutlineFontTest, OIsOneOuterContourAndOneHole) {
  CZGlyphOutline o;
  // The font is open at 2048 units, so a scale of 1/2048 gives lengths in ems.
  m_Font.GetGlyphOutline('O', 1.0f / 2048.0f, o);
  EXPECT_NE(m_Font.GetOrientation(), 0);
  const SGlyphCounts c = Classify(o);
  EXPECT_EQ(c.m_nOuter, 1);
  EXPECT_EQ(c.m_nHoles, 1);
  EXPECT_GT(o.GetAdvanceX(), 0.3f);  // in ems
  EXPECT_LT(o.GetAdvanceX(), 1.5f);
}

TEST_F(CZGdiOutlineFontTest, ASpaceIsItsAdvanceOnlyAndHighCharactersAreBytes) {
  CZGlyphOutline space;
  m_Font.GetGlyphOutline(' ', 1.0f / 2048.0f, space);
  EXPECT_EQ(space.GetContourCount(), 0);
  EXPECT_GT(space.GetAdvanceX(), 0.0f);
  // A signed char of a code-page-1252 letter asks for the same glyph as its byte.
  CZGlyphOutline e1, e2;
  m_Font.GetGlyphOutline(0xE9, 1.0f / 2048.0f, e1);
  // As a signed char 0xE9 is 233 - 256 = -23, which is how a plain char in a string may arrive.
  m_Font.GetGlyphOutline(static_cast<signed char>(0xE9), 1.0f / 2048.0f, e2);
  EXPECT_GE(Classify(e1).m_nOuter, 2);  // the e and its accent
  EXPECT_EQ(Classify(e1).m_nOuter, Classify(e2).m_nOuter);
  EXPECT_FLOAT_EQ(e1.GetAdvanceX(), e2.GetAdvanceX());
}

// Puts itself in place as the outline font service for as long as it lives, then restores the one
// before.
class CZGdiOutlineService : public CZGdiOutlineFontService {
 public:
  CZGdiOutlineService() { m_pOld = ZSetOutlineFontService(this); }
  ~CZGdiOutlineService() override { ZSetOutlineFontService(m_pOld); }
  IZOutlineFontService* m_pOld;
};

TEST(CZGdiOutlineFontTextTest, ExtrudedTextBuildsAClosedMesh) {
  // Declared before the text so that it is destroyed after it.
  CZGdiOutlineService service;
  CZTextGeom text;
  text.SetParamString(kZParamTextFontName, 0, "Tahoma");
  text.SetParamBool(kZParamTextExtruded, true);
  for (const char* sz : {"O", "B", "B8 e"}) {
    SCOPED_TRACE(sz);
    text.SetParamString(kZParamTextText, 0, sz);
    text.BeginAccess(kZAccessReadEdges | kZAccessReadPositions);
    EXPECT_GT(text.GetTriangleCount(), 0);
    // Each outline point has a front and a back vertex and one side quad, so 12 points would give
    // 24 vertices and 12 quads.
    EXPECT_EQ(text.GetQuadCount() * 2, text.GetVertexCount());
    // A border edge belongs to one face only; none at all means the surface is closed.
    EXPECT_EQ(text.GetBorderEdgeCount(), 0);
    text.EndAccess();
  }
}

}  // namespace
