// The outline font and the text rasterizer without the machine's fonts: what
// reaches the font lookup, and what comes back when it finds nothing usable.
#include "CZOutlineFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CZFontBitmap.h"
#include "CZGlyphOutline.h"
#include "IZFontLookup.h"
#include "ZStartRenderServices.h"

namespace {

// One call to the lookup, kept as the arguments arrived. The tests read it to tell a request that
// got as far as the lookup from one turned down earlier.
struct SZAsk {
  std::string m_Family;
  bool m_bBold;
  bool m_bItalic;
};

// Answers a fixed path (or nothing) and records what it was asked.
class CZScriptedFontLookup : public IZFontLookup {
 public:
  // Installs itself as the current lookup for its own lifetime; the destructor puts the previous
  // one back. Nested instances must therefore be destroyed in reverse order.
  CZScriptedFontLookup() { m_pOld = ZSetFontLookup(this); }
  ~CZScriptedFontLookup() override { ZSetFontLookup(m_pOld); }
  bool FindFont(const char* szFamily, bool bBold, bool bItalic, char* pPath, int32_t nPathSize,
                int32_t* pFaceIndex) override {
    // Recorded before the answer is chosen, so a lookup that finds nothing still counts as asked.
    // The family goes into a std::string and must not be null.
    m_Asks.push_back({szFamily, bBold, bItalic});
    // Claims success with no zero byte anywhere in the buffer and leaves the face index unset, so
    // the caller has to check the path itself.
    if (m_bUnterminated) {
      std::memset(pPath, 'x', static_cast<size_t>(nPathSize));
      return true;
    }
    // The terminator needs a byte too: a path of nPathSize - 1 characters is the longest that
    // fits. On refusal neither output is written.
    if (m_Answer.empty() || m_Answer.size() >= static_cast<size_t>(nPathSize)) return false;
    std::memcpy(pPath, m_Answer.c_str(), m_Answer.size() + 1);
    *pFaceIndex = m_nIndex;
    return true;
  }
  std::vector<SZAsk> m_Asks;
  std::string m_Answer;
  int32_t m_nIndex = 0;
  bool m_bUnterminated = false;
  IZFontLookup* m_pOld;
};

constexpr const char* kNoSuchFile = "no-such-directory/no-such-font.ttf";

// The codes are compared as whole values, not as bits: -1 has every bit set, yet asks for neither
// bold nor italic.
TEST(CZOutlineFontTest, StyleCodesReachTheLookupAsBoldAndItalic) {
  CZScriptedFontLookup lookup;
  lookup.m_Answer = kNoSuchFile;
  const struct {
    int32_t nStyle;
    bool bBold, bItalic;
  } cases[] = {{0, false, false}, {1, false, true},  {2, true, false},
               {3, true, true},   {4, false, false}, {-1, false, false}};
  for (const auto& c : cases) {
    CZOutlineFont font;
    // Emptied for each case, so that entry 0 is the request of this style.
    lookup.m_Asks.clear();
    // The lookup names a file that does not exist: nothing opens.
    EXPECT_EQ(font.Open("Some Family", c.nStyle, 2048), -1) << c.nStyle;
    EXPECT_FALSE(font.IsOpen());
    ASSERT_EQ(lookup.m_Asks.size(), 1u) << c.nStyle;
    EXPECT_EQ(lookup.m_Asks[0].m_Family, "Some Family");
    EXPECT_EQ(lookup.m_Asks[0].m_bBold, c.bBold) << c.nStyle;
    EXPECT_EQ(lookup.m_Asks[0].m_bItalic, c.bItalic) << c.nStyle;
  }
}

TEST(CZOutlineFontTest, NamesThatAreNoFamilyNeverReachTheLookup) {
  CZScriptedFontLookup lookup;
  lookup.m_Answer = kNoSuchFile;
  // 255 characters is the longest name passed on. Both lengths make Open return -1, so only the
  // count of requests shows where each one stopped.
  const std::string longName(256, 'a'), longestName(255, 'a');
  for (const char* sz : {static_cast<const char*>(nullptr), "", longName.c_str()}) {
    CZOutlineFont font;
    EXPECT_EQ(font.Open(sz, 0, 2048), -1);
  }
  EXPECT_TRUE(lookup.m_Asks.empty());
  CZOutlineFont font;
  EXPECT_EQ(font.Open(longestName.c_str(), 0, 2048), -1);
  EXPECT_EQ(lookup.m_Asks.size(), 1u);
}

TEST(CZOutlineFontTest, NothingFoundLeavesAClosedFontAndEmptyGlyphs) {
  // No lookup at all, a lookup that finds nothing, and one that writes no terminated path.
  for (int nCase = 0; nCase < 3; ++nCase) {
    SCOPED_TRACE(nCase);
    // Dies at the end of each pass and so restores the previous lookup. Case 0 creates none and
    // has to restore it by hand.
    std::unique_ptr<CZScriptedFontLookup> pLookup;
    IZFontLookup* pOld = nullptr;
    if (nCase == 0) {
      pOld = ZSetFontLookup(nullptr);
    } else {
      pLookup.reset(new CZScriptedFontLookup());
      pLookup->m_bUnterminated = nCase == 2;
    }
    char szPath[kZFontPathSize];
    // Starts at a value other than 0, so the check below proves that a failed search resets the
    // index.
    int32_t nIndex = 5;
    EXPECT_FALSE(ZFindFontFile("DejaVu Sans", false, false, szPath, kZFontPathSize, &nIndex));
    EXPECT_EQ(szPath[0], 0);
    EXPECT_EQ(nIndex, 0);
    CZOutlineFont font;
    EXPECT_EQ(font.Open("DejaVu Sans", 0, 2048), -1);
    EXPECT_EQ(font.GetOrientation(), kZOrientationUnknown);
    CZGlyphOutline glyph;
    // Set beforehand to show that a closed font clears the glyph it is given instead of leaving
    // old values in it.
    glyph.SetAdvance(3.0f, 4.0f);
    font.GetGlyphOutline('O', 1.0f / 2048.0f, glyph);
    EXPECT_EQ(glyph.GetContourCount(), 0);
    EXPECT_EQ(glyph.GetAdvanceX(), 0.0f);
    EXPECT_EQ(font.Close(), 7);
    EXPECT_EQ(font.GetSize(), 0);
    if (nCase == 0) ZSetFontLookup(pOld);
  }
}

TEST(CZOutlineFontTest, FilesThatAreNoFontsDoNotOpen) {
  // Noise, and a TrueType header that claims more tables than the file holds.
  const std::vector<uint8_t> noise(64, 0xFF);
  const std::vector<uint8_t> header = {0x00, 0x01, 0x00, 0x00, 0x7F, 0xFF, 0x00, 0x80,
                                       0x00, 0x0F, 0x00, 0x00, 'g',  'l',  'y',  'f',
                                       0,    0,    0,    0,    0x7F, 0xFF, 0xFF, 0xF0};
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "qv-outline-font-test.ttf";
  CZScriptedFontLookup lookup;
  lookup.m_Answer = file.string();
  for (const std::vector<uint8_t>* pBytes : {&noise, &header}) {
    {
      // The inner block closes the stream, so the bytes are on disk before Open reads them.
      // Truncating matters on the second pass: 24 bytes replace 64, and no noise may remain behind
      // them.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(pBytes->data()), static_cast<std::streamsize>(pBytes->size()));
    }
    CZOutlineFont font;
    EXPECT_EQ(font.Open("Broken", 2, 2048), -1) << pBytes->size();
    EXPECT_FALSE(font.IsOpen());
    // A face index the file does not have opens nothing either.
    lookup.m_nIndex = 3;
    EXPECT_EQ(font.Open("Broken", 0, 2048), -1);
    // Back to face 0, or the next file would be refused for its index and its contents would go
    // untested.
    lookup.m_nIndex = 0;
  }
  std::filesystem::remove(file);
}

TEST(CZOutlineFontTest, RenderServicesInstallTheOutlineFontsAndTheRasterizerAsksTheLookup) {
  // Installed before the services start; the requests counted below show that starting them leaves
  // this lookup in place.
  CZScriptedFontLookup lookup;
  ZStartRenderServices();
  IZOutlineFontService* pService = ZGetOutlineFontService();
  ASSERT_NE(pService, nullptr);
  std::unique_ptr<IZOutlineFont> pFont(pService->CreateOutlineFont());
  ASSERT_NE(pFont, nullptr);
  EXPECT_EQ(pFont->Open("Bold Face", 2, 2048), -1);
  // Without a usable face the rasterizer draws nothing.
  CZFontBitmap bitmap;
  EXPECT_EQ(bitmap.RenderTextWithFont("Plain Face", kZFontItalic, 18.0f, "Hg"), -1);
  // One request from Open and one from the rasterizer, in that order: both paths share the same
  // lookup.
  ASSERT_EQ(lookup.m_Asks.size(), 2u);
  EXPECT_TRUE(lookup.m_Asks[0].m_bBold);
  EXPECT_EQ(lookup.m_Asks[1].m_Family, "Plain Face");
  EXPECT_TRUE(lookup.m_Asks[1].m_bItalic);
  EXPECT_FALSE(lookup.m_Asks[1].m_bBold);
  // The font made by the service is still alive here and is destroyed only after the services have
  // stopped.
  ZStopRenderServices();
  EXPECT_EQ(ZGetOutlineFontService(), nullptr);
}

}  // namespace
