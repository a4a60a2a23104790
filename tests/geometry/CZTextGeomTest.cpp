/*
 * Checks a 3D text geometry against fake services, so glyph shapes, bitmap sizes and font opens
 * are known numbers. The fake font and text services install themselves on construction and put
 * the former service back on destruction, which makes the order of declaration in a test matter.
 * Outline tests set parameters, run a short read access to get the mesh up to date, then count
 * vertices, triangles and opens. Stream tests feed written or hand-built bytes to a fresh object
 * under a chosen version. The bitmap test reads the sizes the text service recorded and the calls
 * a recording port received.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZGlyphOutline.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTextGeom.h"
#include "CZTypedValue.h"
#include "IZOutlineFont.h"
#include "IZTextBitmap.h"
#include "ZGeometryTestTypes.h"
#include "ZResult.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Every glyph is a square ring of side 1 em (0.5 em hole), advance 1.25 em;
// a space has no contours. Coordinates are in 1/2048 em before the scale.
class CZFakeFont : public IZOutlineFont {
 public:
  explicit CZFakeFont(int* pOpens, bool bOpens) : m_pOpens(pOpens), m_bOpens(bOpens) {}
  int Open(const char*, int32_t, int32_t nSize) override {
    // Counted before the result is known, so a failed open counts too; the empty-text test relies
    // on this when it expects 2.
    ++*m_pOpens;
    m_nSize = nSize;
    return m_bOpens ? kZOk : -1;
  }
  int Close() override { return kZOk; }
  void GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) override {
    out.Clear();
    // Set before the early return below, so a space still moves the pen although it has no
    // contours. With a scale of 1/2048 the advance is 1.25.
    out.SetAdvance(1.25f * 2048 * fScale, 0.0f);
    if (nCharacter == ' ') return;
    out.SetContourCount(2);
    out.SetOuterOrientation(true);
    float s = 2048 * fScale;
    const float outer[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Runs clockwise while the outer square runs counter-clockwise. The filled area is 1 - 0.5 x
    // 0.5 = 0.75 square em, the figure the area checks expect.
    const float hole[4][2] = {{0.25f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.25f}};
    out.MoveTo(CZVector2(outer[0][0] * s, outer[0][1] * s));
    for (int k = 1; k < 4; ++k) out.LineTo(CZVector2(outer[k][0] * s, outer[k][1] * s));
    out.MoveTo(CZVector2(hole[0][0] * s, hole[0][1] * s));
    // Starts at 1 because MoveTo has placed point 0. The edge back to the start is not added, so a
    // contour has exactly four points and the vertex counts in the tests hold.
    for (int k = 1; k < 4; ++k) out.LineTo(CZVector2(hole[k][0] * s, hole[k][1] * s));
    out.ClassifyContours();
  }
  // Points at the service's m_nOpens, so the count outlives the font. The service must therefore
  // outlive the fonts it creates.
  int* m_pOpens;
  bool m_bOpens;
  int32_t m_nSize = 0;
};

// Declare it before the text under test: locals die in reverse order, so the text goes first,
// while this service and its counter still exist.
class CZFakeFontService : public IZOutlineFontService {
 public:
  CZFakeFontService() { m_pOld = ZSetOutlineFontService(this); }
  ~CZFakeFontService() override { ZSetOutlineFontService(m_pOld); }
  IZOutlineFont* CreateOutlineFont() override { return new CZFakeFont(&m_nOpens, m_bOpens); }
  IZOutlineFontService* m_pOld;
  int m_nOpens = 0;
  bool m_bOpens = true;
};

class CZFakeBitmap : public IZTextBitmap {
 public:
  // A row takes 4 bytes whatever the width, so the usual 12 rows give 48 bytes, all 0xFF.
  CZFakeBitmap(int32_t w, int32_t h) : m_nWidth(w), m_nHeight(h), m_Bits(static_cast<size_t>(4 * h), 0xFF) {}
  int32_t GetWidth() const override { return m_nWidth; }
  int32_t GetHeight() const override { return m_nHeight; }
  int32_t GetXOrigin() const override { return 0; }
  int32_t GetYOrigin() const override { return 2; }
  const uint8_t* GetBits() const override { return m_Bits.data(); }
  int32_t m_nWidth, m_nHeight;
  std::vector<uint8_t> m_Bits;
};

class CZFakeTextService : public IZTextService {
 public:
  CZFakeTextService() { m_pOld = ZSetTextService(this); }
  ~CZFakeTextService() override { ZSetTextService(m_pOld); }
  // Size and family are recorded before the check for empty text, so a request that yields no
  // bitmap is logged as well. The family must not be null, as it becomes a std::string. The width
  // is 10 pixels per byte of text: "Hi" gives 20 x 12. The fake keeps no pointer to the bitmap it
  // returns.
  IZTextBitmap* RenderTextWithFont(const char* szFamily, int32_t, int32_t nSize,
                                   const char* szText) override {
    m_Sizes.push_back(nSize);
    m_Families.push_back(szFamily);
    if (!szText || !*szText) return nullptr;
    return new CZFakeBitmap(10 * static_cast<int32_t>(std::strlen(szText)), 12);
  }
  void ProjectToFocusPlane(CZCamera*, const CZVector3& world, CZVector3& out) override { out = world * 0.1f; }
  IZTextService* m_pOld;
  std::vector<int32_t> m_Sizes;
  std::vector<std::string> m_Families;
};

// Opening the access with these flags brings the mesh up to date if a parameter has changed;
// without a change it costs no font open.
void Build(CZTextGeom& text) {
  text.BeginAccess(kZAccessReadFaces | kZAccessReadPositions);
  text.EndAccess();
}

// Area seen from direction z of the triangles whose corners all have the given z.
double AreaAt(const CZTextGeom& t, float z) {
  // Sums signed areas, positive for counter-clockwise corners: (0,0), (1,0), (0,1) gives 0.5 x (1
  // x 1 - 0 x 0) = 0.5. The exact comparison of z works because the depths used, 0 and -0.25, have
  // exact float values.
  double d = 0.0;
  for (int32_t i = 0; i < t.GetTriangleCount(); ++i) {
    const int32_t* c = t.GetTriangleIndices() + 3 * i;
    const SZVertex* v = t.GetVertices();
    if (v[c[0]].z != z || v[c[1]].z != z || v[c[2]].z != z) continue;
    d += 0.5 * ((v[c[1]].x - v[c[0]].x) * (v[c[2]].y - v[c[0]].y) -
                (v[c[2]].x - v[c[0]].x) * (v[c[1]].y - v[c[0]].y));
  }
  return d;
}

TEST(CZTextGeomTest, EmptyTextOpensNoFontAndBuildsNothing) {
  CZFakeFontService fonts;
  CZTextGeom text;
  for (int32_t id : {4, 5, 22, 24, 25, 40, 125}) EXPECT_TRUE(text.IsKindOf(id)) << id;
  EXPECT_EQ(text.GetChunkTag(), 20282);
  Build(text);
  EXPECT_EQ(fonts.m_nOpens, 0);
  EXPECT_EQ(text.GetVertexCount(), 0);
  text.SetParamString(kZParamTextText, 0, "A");
  Build(text);
  EXPECT_EQ(fonts.m_nOpens, 1);
  Build(text);
  EXPECT_EQ(fonts.m_nOpens, 1);  // nothing changed: no rebuild
  text.SetParamString(kZParamTextText, 0, "");
  Build(text);
  // Empty text does not reach a font, so the count stays at 1, yet the mesh of the earlier "A"
  // must be gone.
  EXPECT_EQ(fonts.m_nOpens, 1);
  EXPECT_EQ(text.GetVertexCount(), 0);
  // A font that does not open leaves the mesh empty.
  fonts.m_bOpens = false;
  text.SetParamString(kZParamTextText, 0, "B");
  Build(text);
  EXPECT_EQ(fonts.m_nOpens, 2);
  EXPECT_EQ(text.GetVertexCount(), 0);
}

TEST(CZTextGeomTest, ExtrudedSquareWithAHoleGivesTwoAVerticesTwoBTrianglesAndAQuads) {
  CZFakeFontService fonts;
  CZTextGeom text;
  text.SetParamString(kZParamTextText, 0, "A");
  Build(text);
  // A = 4 + 4 + 2 bridge points in one contour, B = A - 2.
  EXPECT_EQ(text.GetVertexCount(), 10);
  EXPECT_EQ(text.GetTriangleCount(), 8);
  EXPECT_EQ(text.GetQuadCount(), 0);
  // The absolute value leaves the winding of a flat glyph open; the extruded case below compares
  // signs.
  EXPECT_NEAR(std::fabs(AreaAt(text, 0.0f)), 0.75, 1e-6);

  text.SetParamBool(kZParamTextExtruded, true);
  text.SetParamFloat(kZParamTextDepth, 0, 0.25f);
  Build(text);
  // The second cap doubles the vertices and triangles. The walls add one quad for each of the 10
  // contour edges and no vertices of their own, or the count would exceed 20.
  EXPECT_EQ(text.GetVertexCount(), 20);
  EXPECT_EQ(text.GetTriangleCount(), 16);
  EXPECT_EQ(text.GetQuadCount(), 10);
  // Front and back face opposite ways.
  double dFront = AreaAt(text, 0.0f), dBack = AreaAt(text, -0.25f);
  EXPECT_NEAR(std::fabs(dFront), 0.75, 1e-6);
  EXPECT_NEAR(dFront, -dBack, 1e-6);

  // Two glyphs and a space: the pen moves by each advance.
  text.SetParamBool(kZParamTextExtruded, false);
  text.SetParamString(kZParamTextText, 0, "A A");
  Build(text);
  // Two flat glyphs of 10 vertices; the space adds none.
  EXPECT_EQ(text.GetVertexCount(), 20);
  float fMaxX = 0.0f;
  for (int32_t i = 0; i < text.GetVertexCount(); ++i) fMaxX = std::fmax(fMaxX, text.GetVertices()[i].x);
  // The pen stands at 1.25 after the first glyph and 2.5 after the space, and the last square is 1
  // wide, so the right edge is at 3.5.
  EXPECT_FLOAT_EQ(fMaxX, 2.5f + 1.0f);
}

TEST(CZTextGeomTest, ParameterRules) {
  CZTextGeom text;
  EXPECT_FLOAT_EQ(text.GetParamFloat(kZParamTextQuality, 0), 0.75f);
  text.SetParamFloat(kZParamTextQuality, 0, 1.0f);
  // Quality runs against flatness: 1 gives the smallest value, 0.5, and 0 gives 200.5.
  EXPECT_FLOAT_EQ(text.GetFlatness(), 0.5f);
  EXPECT_FLOAT_EQ(text.GetParamFloat(kZParamTextQuality, 0), 1.0f);
  text.SetParamFloat(kZParamTextQuality, 0, 0.0f);
  EXPECT_FLOAT_EQ(text.GetFlatness(), 200.5f);
  // On layer 0 the screen z stays negative, so a request for 1 ends at -0.99. NaN must not get
  // through either.
  text.SetParamFloat(kZParamTextScreenZ, 0, 1.0f);
  EXPECT_FLOAT_EQ(text.GetScreenZ(), -0.99f);
  text.SetParamFloat(kZParamTextScreenZ, 0, NAN);
  EXPECT_FLOAT_EQ(text.GetScreenZ(), -0.99f);
  // Layers are limited to 0 and 1, so 5 becomes 1 and -2 becomes 0. A change of layer also carries
  // the screen z to that layer's side, from -0.99 to 0.99 and back.
  text.SetParamLong(kZParamTextLayer, 0, 5);
  EXPECT_EQ(text.GetLayer(), 1);
  EXPECT_FLOAT_EQ(text.GetScreenZ(), 0.99f);
  text.SetParamLong(kZParamTextLayer, 0, -2);
  EXPECT_EQ(text.GetLayer(), 0);
  EXPECT_FLOAT_EQ(text.GetScreenZ(), -0.99f);
  text.SetParamLong(kZParamTextAlignment, 0, 7);
  EXPECT_EQ(text.GetParamLong(kZParamTextAlignment, 0), 2);
  EXPECT_STREQ(text.GetParamString(kZParamTextFontName, 0), "");
  EXPECT_EQ(text.GetParamType(kZParamTextScreenPos), kZValueVct2);
  EXPECT_EQ(text.GetParamType(kZParamTextColor), kZValueColor);
  // The flag does not block the setter: the stream and bitmap tests set the font name through
  // SetParamString.
  EXPECT_FALSE(text.IsParamWritable(kZParamTextFontName));
  EXPECT_TRUE(text.IsParamAnimatable(kZParamTextText));
  EXPECT_FALSE(text.IsParamAnimatable(kZParamTextBitmapSize));
  EXPECT_EQ(text.GetParamManipKind(kZParamTextScreenPos), 1);
  EXPECT_EQ(text.GetParamManipKind(kZParamTextText), 0);
}

TEST(CZTextGeomTest, SameTextOnAFrozenTextUnfreezesAndRebuilds) {
  CZFakeFontService fonts;
  CZTextGeom text;
  text.SetParamString(kZParamTextText, 0, "A");
  Build(text);
  text.SetFrozen(true);
  int32_t nRegens = text.GetRegenCount();
  // The same string again would look like no change, but on a frozen text it has to lift the
  // freeze and cause a second build, hence two font opens.
  text.SetParamString(kZParamTextText, 0, "A");
  EXPECT_FALSE(text.IsFrozen());
  Build(text);
  EXPECT_GT(text.GetRegenCount(), nRegens);
  EXPECT_EQ(fonts.m_nOpens, 2);
}

// A template, so that one helper serves both input and output streams.
template <class Stream>
void SetVersion(Stream& s, int16_t nMajor, int16_t nMinor, int16_t nBuild) {
  s.SetVersion(nMajor, nMinor, nBuild, 0);
}

// Writes the lowest byte first: 1000000 is 0x000F4240 and becomes 40 42 0F 00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies the bit pattern instead of converting the value: 0.5 is 0x3F000000 and becomes 00 00 00
// 3F.
void PutFloat(Bytes& b, float f) {
  uint32_t v = 0;
  std::memcpy(&v, &f, sizeof v);
  Put32(b, v);
}
// The extra 1 takes in the terminating zero, so "Serif" takes 6 bytes.
void PutText(Bytes& b, const char* sz) {
  b.insert(b.end(), sz, sz + std::strlen(sz) + 1);
}

TEST(CZTextGeomTest, StreamRoundTripsWithEmbeddedOutlines) {
  CZFakeFontService fonts;
  CZTextGeom text;
  text.SetParamString(kZParamTextFontName, 0, "DejaVu Sans");
  text.SetParamString(kZParamTextText, 0, "AA");
  text.SetParamBool(kZParamTextEmbedOutlines, true);
  text.SetParamLong(kZParamTextAlignment, 0, 1);
  text.SetParamColor(kZParamTextColor, 0, CZColor(0.5f, 0.25f, 1.0f, 1.0f));
  Build(text);
  // Outlines are kept per character, not per distinct glyph: "AA" holds two.
  ASSERT_EQ(text.GetOutlineCount(), 2);
  CZOMemoryStream out;
  SetVersion(out, 5, 0, 94);
  ASSERT_EQ(text.WriteData(out), kZOk);
  EXPECT_TRUE(text.AreOutlinesEmbedded());
  Bytes bytes(out.GetData(), out.GetData() + out.GetSize());

  CZTextGeom back;
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  SetVersion(in, 5, 0, 94);
  ASSERT_EQ(back.ReadData(in), kZOk);
  EXPECT_STREQ(back.GetText(), "AA");
  EXPECT_STREQ(back.GetParamString(kZParamTextFontName, 0), "DejaVu Sans");
  EXPECT_EQ(back.GetParamLong(kZParamTextAlignment, 0), 1);
  CZColor c;
  back.GetParamColor(kZParamTextColor, 0, c);
  EXPECT_EQ(c[1], 0.25f);
  // The build takes its outlines from the font, as the stream's are released.
  EXPECT_EQ(back.GetVertexCount(), 20);
  // One open for the written text and one for the text read back, which has its mesh without a
  // call to Build.
  EXPECT_EQ(fonts.m_nOpens, 2);

  // Tries each proper prefix, from no bytes to one byte short, on a fresh object. All must fail,
  // so no field at the end of the stream may be optional.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZTextGeom cut;
    CZIMemoryStream part(bytes.data(), static_cast<int32_t>(n));
    SetVersion(part, 5, 0, 94);
    EXPECT_LT(cut.ReadData(part), 0) << n;
  }
  // An outline count the bytes left cannot hold.
  CZOMemoryStream head;
  SetVersion(head, 5, 0, 94);
  CZTextGeom plain;
  plain.SetParamBool(kZParamTextEmbedOutlines, true);  // no text: no outlines
  ASSERT_EQ(plain.WriteData(head), kZOk);
  Bytes b(head.GetData(), head.GetData() + head.GetSize());
  ASSERT_GE(b.size(), 4u);
  b.resize(b.size() - 4);  // the outline count 0
  Put32(b, 1000000);
  // The padding lets the count itself be read in full, so the failure has to come after it and not
  // from a missing count.
  b.resize(b.size() + 100, 0);
  CZTextGeom hostileText;
  CZIMemoryStream h(b.data(), static_cast<int32_t>(b.size()));
  SetVersion(h, 5, 0, 94);
  EXPECT_EQ(hostileText.ReadData(h), kZReadError);
}

TEST(CZTextGeomTest, Version1_0_823HasNoDepthAndTakesTheOldFlatness) {
  CZFakeFontService fonts;
  Bytes b = {0x01, 0x00};  // entity part
  b.push_back(0x00);       // geometry flags: nothing stored
  b.push_back(1);          // surface: single-sided
  PutText(b, "Serif");
  b.push_back(2);  // bold
  Put32(b, 12);
  PutText(b, "A");
  b.push_back(0x02);  // anchored
  PutFloat(b, 50.0f);
  PutFloat(b, 0.5f);  // screen z: back layer
  PutFloat(b, 0.25f);
  PutFloat(b, 0.75f);
  CZTextGeom text;
  CZIMemoryStream in(b.data(), static_cast<int32_t>(b.size()));
  // The version decides which fields the reader expects, so it must be set before ReadData.
  SetVersion(in, 1, 0, 823);
  ASSERT_EQ(text.ReadData(in), kZOk);
  CZVector2 pos;
  text.GetParamVct2At(kZParamTextScreenPos, 0, 0, pos);
  EXPECT_EQ(pos[0], 0.25f);
  EXPECT_EQ(pos[1], 0.75f);
  // No 13 was written above, so this value is not read as such from the stream.
  EXPECT_EQ(text.GetFlatness(), 13.0f);
  EXPECT_EQ(text.GetLayer(), 1);
  // The stored 0.5 is used for its sign, which picks layer 1; the value itself becomes 0.99.
  EXPECT_FLOAT_EQ(text.GetScreenZ(), 0.99f);
  EXPECT_FALSE(text.IsScaledWithViewer());
  EXPECT_EQ(text.GetParamLong(kZParamTextFontStyle, 0), 2);
  EXPECT_EQ(text.GetVertexCount(), 10);
}

class CZPortUniverseMgr : public CZFakeUniverseMgr {
 public:
  IZGraphPort3D* GetPrimaryGraphPort() override { return m_pPort; }
  // Not owned. The test declares the port before the manager, so the port lives longer.
  IZGraphPort3D* m_pPort = nullptr;
};

TEST(CZTextGeomTest, BitmapTextSitsAtItsAnchorAndDrawsThroughTheTextService) {
  CZFakeTextService service;
  CZFakeFontService fonts;
  CZRecordingGraphPort port;
  port.Resize(400, 300);
  CZPortUniverseMgr mgr;
  mgr.m_pPort = &port;
  CZTextGeom text;
  text.SetUniverseMgr(&mgr);
  text.SetParamBool(kZParamTextBitmapText, true);
  EXPECT_FALSE(text.IsGenerated());
  text.SetParamString(kZParamTextFontName, 0, "DejaVu Sans");
  text.SetParamString(kZParamTextText, 0, "Hi");
  // The bitmap is there straight after the setters, with no Build call, and no outline font is
  // opened for it.
  ASSERT_NE(text.GetBitmap(), nullptr);
  EXPECT_EQ(fonts.m_nOpens, 0);
  EXPECT_EQ(service.m_Families.back(), "DejaVu Sans");
  text.SetParamBool(kZParamTextAnchored, false);
  // Screen positions run from 0 to 1 while the anchor runs from -1 to 1, so 0.5 lands at 0. One
  // pixel is therefore 2/400 wide and 2/300 high.
  text.SetParamVct2At(kZParamTextScreenPos, 0, 0, CZVector2(0.5f, 0.5f));
  text.SetParamLong(kZParamTextAlignment, 0, 1);
  CZVector3 a;
  text.GetBitmapAnchor(a);
  EXPECT_FLOAT_EQ(a[0], -20.0f / 400.0f);  // centred: half the width to the left
  EXPECT_FLOAT_EQ(a[1], 0.0f);
  EXPECT_FLOAT_EQ(a[2], -0.99f);
  const CZBox3D& box = text.GetBoundingBox();
  // 20 pixels x 2/400. Likewise the y origin of 2 pixels puts the bottom at -4/300, and 12 rows
  // make the height 24/300.
  EXPECT_FLOAT_EQ(box.m_Max[0] - box.m_Min[0], 40.0f / 400.0f);
  EXPECT_FLOAT_EQ(box.m_Min[1], -4.0f / 300.0f);
  EXPECT_FLOAT_EQ(box.m_Max[1] - box.m_Min[1], 24.0f / 300.0f);

  // The port height changes: the bitmap follows at size 8 x 300 / 300.
  SZDisplayOptions options;
  text.Draw(&port, options);
  EXPECT_EQ(service.m_Sizes.back(), 8);
  bool bDrawn = false;
  // rfind with position 0 can match at the start alone, so this tests for a prefix.
  for (const std::string& s : port.m_Calls) bDrawn = bDrawn || s.rfind("Bitmap", 0) == 0;
  EXPECT_TRUE(bDrawn);
  // The picking pass draws the box as a fan; a camera outside a world draws nothing.
  port.m_Calls.clear();
  options.m_nPass = 2;
  text.Draw(&port, options);
  EXPECT_EQ(port.m_Calls.front(), "BeginTriangleFan");
  port.m_Calls.clear();
  options.m_nCameraWorld = 4093;
  text.Draw(&port, options);
  EXPECT_TRUE(port.m_Calls.empty());
  // A giant point size from a page is bounded.
  text.SetParamLong(kZParamTextBitmapSize, 0, 2000000000);
  // The setter renders again at once, so the last recorded size already shows the limit of 1000.
  EXPECT_EQ(service.m_Sizes.back(), 1000);
}

}  // namespace
