// The embed arguments: names without regard to case, the first of a name
// winning, typed reads, and a tree of any shape a page can make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CZArgumentNode.h"
#include "CZArguments.h"
#include "CZScriptedWebBrowser.h"

namespace {

// Owns the texts and lends them out as C strings. The pointers are good only while both vectors
// stay unchanged, so the pairs are filled in first and the object must outlive their use.
struct SZPairs {
  std::vector<std::string> m_Names, m_Values;
  std::vector<const char*> Names() const {
    std::vector<const char*> v;
    for (const std::string& s : m_Names) v.push_back(s.c_str());
    return v;
  }
  std::vector<const char*> Values() const {
    std::vector<const char*> v;
    for (const std::string& s : m_Values) v.push_back(s.c_str());
    return v;
  }
};

// The typed reads answer whether the name is present, not whether its value makes sense: "abc" as
// a float succeeds with 0, and "12x" as a long gives the leading 12.
TEST(CZArgumentsTest, NamesIgnoreCaseAndTheFirstPairWins) {
  const char* names[] = {"WINDOWLESS",      "windowless",     "HardwareAccel",
                         "TargetFrameRate", "MinHWAASamples", "Title"};
  const char* values[] = {"true", "false", "True", "abc", "12x", "Hello World"};
  CZArguments args(6, names, values);
  bool b = false;
  EXPECT_TRUE(args.GetBool("Windowless", &b));
  EXPECT_TRUE(b);
  // Present, but only "true" itself is true.
  b = true;
  // The comparison is with lower-case "true", so the value "True" reads as false although the name
  // itself matches in another case.
  EXPECT_TRUE(args.GetBool("hardwareaccel", &b));
  EXPECT_FALSE(b);
  float f = -1.0f;
  EXPECT_TRUE(args.GetFloat("TARGETFRAMERATE", &f));
  EXPECT_EQ(f, 0.0f);
  long n = 0;
  EXPECT_TRUE(args.GetLong("MinHWAASamples", &n));
  EXPECT_EQ(n, 12);
  CZString text;
  EXPECT_TRUE(args.GetString("title", &text));
  EXPECT_STREQ(text.GetText(), "Hello World");
  EXPECT_FALSE(args.GetBool("BackgroundColor", &b));
  EXPECT_FALSE(args.GetString(nullptr, &text));
  ASSERT_NE(args.GetRoot(), nullptr);
  // The first pair becomes the root, and its name is stored in lower case, which is what makes the
  // lookups ignore case.
  EXPECT_STREQ(args.GetRoot()->GetName().GetText(), "windowless");
}

TEST(CZArgumentsTest, ANegativeOrZeroCountMeansNoArguments) {
  const char* names[] = {"Windowless"};
  const char* values[] = {"true"};
  for (int16_t nCount : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
    CZArguments args(nCount, names, values);
    bool b = false;
    EXPECT_FALSE(args.GetBool("Windowless", &b)) << nCount;
    EXPECT_EQ(args.GetRoot(), nullptr);
  }
  // A positive count with null arrays must not be followed into them.
  CZArguments none(3, nullptr, nullptr);
  EXPECT_EQ(none.GetRoot(), nullptr);
  // Null names are skipped, null values read as empty.
  const char* holes[] = {nullptr, "A"};
  const char* empty[] = {"x", nullptr};
  CZArguments args(2, holes, empty);
  // Starts with a text, so that the empty result has to be written by the read.
  CZString text("unset");
  EXPECT_TRUE(args.GetString("a", &text));
  EXPECT_STREQ(text.GetText(), "");
}

TEST(CZArgumentsTest, TenThousandSortedNamesMakeAListThatIsWalkedWithoutRecursion) {
  // Sorted names give the deepest tree there is: every node a right child.
  SZPairs pairs;
  for (int i = 0; i < 10000; ++i) {
    char sz[16];
    // Padding with zeros makes text order equal to number order; without it "n10" would sort
    // before "n2".
    std::snprintf(sz, sizeof sz, "n%05d", i);
    pairs.m_Names.push_back(sz);
    pairs.m_Values.push_back(std::to_string(i));
  }
  // The same name as the first one once case is ignored. It comes last, so it must lose: the
  // lookup of N00000 below gives 0, and the tree gains no node.
  pairs.m_Names.push_back("N00000");
  pairs.m_Values.push_back("late");
  std::vector<const char*> names = pairs.Names(), values = pairs.Values();
  {
    // 10001 pairs fit the signed 16-bit count, whose limit is 32767. The inner block ends the
    // object's life here, so its destructor also has to cope with the full depth.
    CZArguments args(static_cast<int16_t>(names.size()), names.data(), values.data());
    long n = -1;
    for (int i : {0, 1, 5000, 9999}) {
      char sz[16];
      std::snprintf(sz, sizeof sz, "N%05d", i);
      ASSERT_TRUE(args.GetLong(sz, &n)) << sz;
      EXPECT_EQ(n, i);
    }
    EXPECT_FALSE(args.GetLong("n10000", &n));
    int nDepth = 0;
    // Walking right from the root visits the whole tree, as no node has a left child. The count is
    // 10000 and not 10001 because of the duplicate.
    for (const CZArgumentNode* p = args.GetRoot(); p; p = p->GetRight()) ++nDepth;
    EXPECT_EQ(nDepth, 10000);
  }
  // Reversed, the tree leans the other way.
  std::reverse(names.begin(), names.end() - 1);
  std::reverse(values.begin(), values.end() - 1);
  CZArguments reversed(static_cast<int16_t>(names.size()), names.data(), values.data());
  long n = -1;
  EXPECT_TRUE(reversed.GetLong("n00000", &n));
  EXPECT_EQ(n, 0);
}

// A colour needs the # and at least one hexadecimal digit. The digits are read as one number, so
// #FFF is 0x000FFF and not white as in a style sheet, and a longer text ends up within 24 bits.
TEST(CZArgumentsTest, TheEmbedSettingsReachThePlayer) {
  uint32_t nRGB = 0;
  struct {
    const char* szText;
    bool bRead;
    uint32_t nRGB;
  } const colors[] = {{"#FFF", true, 0x000FFF},
                      {"#1a2B3c", true, 0x1A2B3C},
                      {"#FFFFFFFFFFFFFFFFFFFF", true, 0xFFFFFF},
                      {"FFFFFF", false, 0},
                      {"#", false, 0},
                      {"#zz", false, 0}};
  for (const auto& c : colors) {
    nRGB = 0;
    EXPECT_EQ(ZParseBackgroundColor(c.szText, &nRGB), c.bRead) << c.szText;
    if (c.bRead) {
      EXPECT_EQ(nRGB, c.nRGB) << c.szText;
    }
  }

  const char* names[] = {"windowless",     "HardwareAccel",   "TargetFrameRate",        "MinHWAASamples",
                         "MaxHWAASamples", "BackgroundColor", "DisableParallelDownload"};
  // The values mix valid and unusable ones: the sample counts 300 and -5 are both out of range and
  // end as 0 below.
  const char* values[] = {"true", "true", "abc", "300", "-5", "#FF8000", "no"};
  CZArguments args(7, names, values);
  CZScriptedWebBrowser browser;
  bool bWindowless = false;
  ZApplyEmbedArguments(args, &browser, &bWindowless);
  EXPECT_TRUE(bWindowless);
  EXPECT_TRUE(browser.IsHardwareAccel());
  // A rate that is no number reads as 0: on-demand, before the framework exists.
  EXPECT_TRUE(browser.IsOnDemand());
  // The rate 0 is stored as a small positive number, not as 0, together with the on-demand state.
  EXPECT_FLOAT_EQ(browser.GetTargetFrameRate(), 0.01f);
  EXPECT_EQ(browser.GetMinHWAASamples(), 0);
  EXPECT_EQ(browser.GetMaxHWAASamples(), 0);
  ASSERT_TRUE(browser.IsBackgroundColorGiven());
  // #FF8000 splits into red 255, green 128 and blue 0, each divided by 255: 1.0, about 0.502 and
  // 0.0.
  EXPECT_FLOAT_EQ(browser.GetBackgroundColor().m_fRGBA[0], 1.0f);
  EXPECT_NEAR(browser.GetBackgroundColor().m_fRGBA[1], 128.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(browser.GetBackgroundColor().m_fRGBA[2], 0.0f);

  // "nan" is no rate: the old one stays. (Only where atof reads it as NaN; elsewhere it is 0.)
  if (!std::isnan(std::atof("nan"))) return;
  const char* nanNames[] = {"TargetFrameRate"};
  const char* nanValues[] = {"nan"};
  CZArguments nanArgs(1, nanNames, nanValues);
  CZScriptedWebBrowser other;
  // The windowless result is optional, so a caller that does not need it may pass null.
  ZApplyEmbedArguments(nanArgs, &other, nullptr);
  // 20 is the rate the browser object starts with, and it stays in continuous mode, unlike with
  // "abc" above, which reads as 0.
  EXPECT_FLOAT_EQ(other.GetTargetFrameRate(), 20.0f);
  EXPECT_FALSE(other.IsOnDemand());
  EXPECT_FALSE(other.IsBackgroundColorGiven());
}

}  // namespace
