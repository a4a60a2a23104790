/*
 * Checks an image map that draws a string in one colour, using a test rasterizer that counts how
 * often a font is opened and records the last pixel size asked for. Setting text, font, size or
 * style only stores the value; Load does the rendering and keeps the bitmap until a change makes
 * it stale. The load state tells these stages apart: 2 when a rendering is due, 1 when it is done,
 * 0 when it failed. Copying is the exception and renders at once. The last test writes the object
 * to a memory stream, reads it back, and then feeds the reader damaged and shortened data.
 */
#include "CZ2DText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CZFontBitmap.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZResult.h"
#include "ZTextTestDoubles.h"

namespace {

class CZ2DTextTest : public ::testing::Test {
 protected:
  // The rasterizer is a global setting that points into this fixture, so TearDown must put the old
  // one back before the member is destroyed.
  void SetUp() override { m_pOld = ZSetTextRasterizer(&m_Rasterizer); }
  void TearDown() override { ZSetTextRasterizer(m_pOld); }
  // "Cell" is a family the test rasterizer can open. Size and style stay at their defaults, 8 and
  // 0.
  static void MakeHello(CZ2DText& text) {
    text.SetFontName("Cell");
    text.SetText("Hello");
  }
  CZCellRasterizer m_Rasterizer;
  IZTextRasterizer* m_pOld = nullptr;
};

TEST_F(CZ2DTextTest, DefaultsAndIdentity) {
  CZ2DText text;
  EXPECT_EQ(text.GetClassID(), 129);
  EXPECT_TRUE(text.IsKindOf(129));
  EXPECT_TRUE(text.IsKindOf(kZClassImageMap));
  EXPECT_TRUE(text.IsDataMap());
  EXPECT_EQ(text.GetParamLong(kZParam2DTextPointSize, 0), 8);
  EXPECT_EQ(text.GetParamLong(kZParam2DTextStyle, 0), 0);
  EXPECT_STREQ(text.GetParamString(kZParam2DTextFontName, 0), "");
  EXPECT_STREQ(text.GetParamString(kZParam2DTextText, 0), "");
  CZColor c;
  text.GetParamColor(kZParam2DTextColor, 0, c);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], 1.0f);
  EXPECT_EQ(text.GetLoadState(), 2);  // a rendering is due from birth
  EXPECT_FALSE(text.HasPixels());
  EXPECT_EQ(text.GetWidth(), 0);
  EXPECT_EQ(text.GetPixelFormat(), 8u);
  // With nothing rendered there is no texture to bind, and the answer is false.
  EXPECT_FALSE(text.BindTexture(nullptr, false));
  EXPECT_FALSE(text.IsParamWritable(kZParam2DTextFontName));
  EXPECT_TRUE(text.IsParamAnimatable(kZParam2DTextText));
  EXPECT_FALSE(text.IsParamAnimatable(kZParam2DTextPointSize));
  EXPECT_EQ(text.GetParamType(kZParam2DTextColor), kZValueColor);
}

TEST_F(CZ2DTextTest, LoadRendersLazilyOnce) {
  CZ2DText text;
  MakeHello(text);
  // The setters have not touched the rasterizer; the first open comes from Load.
  EXPECT_EQ(m_Rasterizer.m_nOpens, 0);
  text.Load();
  ASSERT_TRUE(text.HasPixels());
  EXPECT_EQ(text.GetLoadState(), 1);
  EXPECT_EQ(text.GetWidth(), 20);
  EXPECT_EQ(text.GetHeight(), 6);
  // The state is already 1, so a second Load must not open the font again.
  text.Load();
  EXPECT_EQ(m_Rasterizer.m_nOpens, 1);
}

TEST_F(CZ2DTextTest, UnchangedSizeNeitherUnloadsNorCounts) {
  CZ2DText text;
  MakeHello(text);
  text.Load();
  const int32_t nCounter = text.GetChangeCounter();
  const CZFontBitmap* pBitmap = text.GetBitmap();
  // These are the values already stored. Setting them again must keep the very same bitmap and
  // leave the change counter alone, or the text would be rendered anew for nothing.
  text.SetParamLong(kZParam2DTextPointSize, 0, 8);
  text.SetParamLong(kZParam2DTextStyle, 0, 0);
  EXPECT_EQ(text.GetBitmap(), pBitmap);
  EXPECT_EQ(text.GetChangeCounter(), nCounter);
  EXPECT_EQ(text.GetLoadState(), 1);

  // A real change drops the bitmap at once, counts exactly one change and makes a rendering due.
  // From here on pBitmap must not be used.
  text.SetParamLong(kZParam2DTextPointSize, 0, 12);
  EXPECT_EQ(text.GetBitmap(), nullptr);
  EXPECT_EQ(text.GetChangeCounter(), nCounter + 1);
  EXPECT_EQ(text.GetLoadState(), 2);
}

TEST_F(CZ2DTextTest, ColourChangeCountsButKeepsBitmap) {
  CZ2DText text;
  MakeHello(text);
  text.Load();
  const int32_t nCounter = text.GetChangeCounter();
  // The colour is not part of the rendered bits, so the bitmap stays. The change still counts, and
  // the mean colour follows: the new red has no green in it.
  text.SetParamColor(kZParam2DTextColor, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(text.HasPixels());
  EXPECT_EQ(text.GetChangeCounter(), nCounter + 1);
  CZColor mean;
  text.GetMeanColor(false, mean);
  EXPECT_EQ(mean[1], 0.0f);
}

TEST_F(CZ2DTextTest, MissingFontGivesNoBitmap) {
  // "Missing" is a family the rasterizer does not open: fontconfig on this machine always
  // falls back to some face, so the case is made by the rasterizer answering none.
  CZ2DText text;
  text.SetFontName("No Such Family");
  text.SetText("Hello");
  text.Load();
  EXPECT_FALSE(text.HasPixels());
  // State 0 means that a rendering was tried and failed, unlike the 2 of a text that has not been
  // loaded yet.
  EXPECT_EQ(text.GetLoadState(), 0);
  EXPECT_EQ(text.GetWidth(), 0);

  // Without any rasterizer installed the same holds.
  ZSetTextRasterizer(nullptr);
  CZ2DText other;
  MakeHello(other);
  other.Load();
  EXPECT_FALSE(other.HasPixels());
  ZSetTextRasterizer(&m_Rasterizer);
}

TEST_F(CZ2DTextTest, EmptyTextKeepsAnEmptyBitmap) {
  CZ2DText text;
  text.SetFontName("Cell");
  text.Load();
  // An empty text is a success, not a failure: there is a bitmap, but its width is 0. HasPixels
  // therefore does not promise a width above zero.
  EXPECT_TRUE(text.HasPixels());
  EXPECT_EQ(text.GetWidth(), 0);
}

TEST_F(CZ2DTextTest, PointSizeIsClampedWhenRenderingOnly) {
  struct SZCase {
    int32_t nStored;
    float fPixels;  // points x 4 / 3
  };
  // Sizes are held to 1 to 1000 points and then turned into pixels: 12 gives 16, 0 counts as 1 and
  // gives 1.33, 1001 counts as 1000 and gives 1333.33. The largest case would overflow 32 bits if
  // it were multiplied by 4 before the limit is applied.
  const SZCase kCases[] = {{-5, 4.0f / 3.0f},
                           {0, 4.0f / 3.0f},
                           {1, 4.0f / 3.0f},
                           {12, 16.0f},
                           {1000, 4000.0f / 3.0f},
                           {1001, 4000.0f / 3.0f},
                           {2000000000, 4000.0f / 3.0f}};
  for (const SZCase& c : kCases) {
    CZ2DText text;
    MakeHello(text);
    text.SetParamLong(kZParam2DTextPointSize, 0, c.nStored);
    text.Load();
    EXPECT_NEAR(m_Rasterizer.m_fLastPixels, c.fPixels, 1e-3f) << c.nStored;
    // The limit applies to the rendering alone; the parameter still reads back as it was set.
    EXPECT_EQ(text.GetParamLong(kZParam2DTextPointSize, 0), c.nStored);
  }
}

TEST_F(CZ2DTextTest, CopyTakesEverythingAndRendersAtOnce) {
  CZ2DText source;
  MakeHello(source);
  source.SetParamLong(kZParam2DTextPointSize, 0, 12);
  source.SetParamLong(kZParam2DTextStyle, 0, 2);
  source.SetParamColor(kZParam2DTextColor, 0, CZColor(0.0f, 0.5f, 1.0f, 1.0f));
  CZ2DText copy;
  // No Load follows, yet the copy has pixels at the end: copying renders by itself, so the
  // rasterizer must be installed by then.
  copy.CopyTextFrom(&source);
  EXPECT_STREQ(copy.GetText(), "Hello");
  EXPECT_STREQ(copy.GetFontName(), "Cell");
  EXPECT_EQ(copy.GetPointSize(), 12);
  EXPECT_EQ(copy.GetStyle(), 2);
  EXPECT_EQ(copy.GetColor()[1], 0.5f);
  EXPECT_TRUE(copy.HasPixels());
}

TEST_F(CZ2DTextTest, CopyOntoItselfClears) {
  CZ2DText text;
  MakeHello(text);
  text.Load();
  // Copying a text onto itself does not leave it as it was: text, font name and bitmap are all
  // gone afterwards. A caller that might pass the same object has to check for that first.
  text.CopyTextFrom(&text);
  EXPECT_STREQ(text.GetText(), "");
  EXPECT_STREQ(text.GetFontName(), "");
  EXPECT_FALSE(text.HasPixels());
}

TEST_F(CZ2DTextTest, ResetClearsTextAndFont) {
  CZ2DText text;
  MakeHello(text);
  text.Load();
  text.Reset();
  EXPECT_STREQ(text.GetText(), "");
  EXPECT_STREQ(text.GetFontName(), "");
  EXPECT_FALSE(text.HasPixels());
}

TEST_F(CZ2DTextTest, StreamRoundTripKeepsTheFileNamePart) {
  CZ2DText source;
  // Only the part after the last slash survives the round trip, here "title.txt".
  source.SetName("pictures/labels/title.txt");
  MakeHello(source);
  source.SetParamLong(kZParam2DTextPointSize, 0, 5000);  // kept as stored
  source.SetParamLong(kZParam2DTextStyle, 0, 3);
  source.SetParamColor(kZParam2DTextColor, 0, CZColor(0.25f, 0.5f, 0.75f, 1.0f));
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  CZ2DText copy;
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The reader is given the same version as the writer.
  in.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(copy.ReadData(in), kZOk);
  // The reader must take exactly the bytes that were written, or whatever follows in a longer
  // stream would be read from the wrong place.
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_STREQ(copy.GetName(), "title.txt");
  EXPECT_STREQ(copy.GetText(), "Hello");
  EXPECT_STREQ(copy.GetFontName(), "Cell");
  EXPECT_EQ(copy.GetPointSize(), 5000);
  EXPECT_EQ(copy.GetStyle(), 3);
  EXPECT_EQ(copy.GetColor()[2], 0.75f);
  copy.Load();
  EXPECT_NEAR(m_Rasterizer.m_fLastPixels, 4000.0f / 3.0f, 1e-3f);  // rendered at 1000 points

  // The tail is style (1), size (4), colour (16).
  const size_t nStyleAt = bytes.size() - 21;
  std::vector<uint8_t> badStyle = bytes;
  // Style 3 passed the round trip above, so 4 is the first value past the accepted ones.
  badStyle[nStyleAt] = 4;
  std::vector<uint8_t> badColour = bytes;
  const float fNaN = std::nanf("");
  // The colour is four floats in the last 16 bytes, so 8 bytes from the end is the third one,
  // blue. One component that is not a number is enough to refuse the data.
  std::memcpy(&badColour[bytes.size() - 8], &fNaN, 4);
  for (const std::vector<uint8_t>* pHostile : {&badStyle, &badColour}) {
    CZ2DText target;
    CZIMemoryStream hostile(pHostile->data(), static_cast<int32_t>(pHostile->size()));
    hostile.SetVersion(5, 0, 94, 0);
    EXPECT_EQ(target.ReadData(hostile), kZReadError);
  }
  // Cuts the data at each length from 0 to one byte short of the whole, so an end inside any field
  // is met. Any negative result will do here, not just kZReadError.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZ2DText target;
    CZIMemoryStream cut(bytes.data(), static_cast<int32_t>(n));
    cut.SetVersion(5, 0, 94, 0);
    EXPECT_LT(target.ReadData(cut), 0) << n;
  }
}

}  // namespace
