/*
 * Runs literal inputs through the string class, its string list, the grouped number formatters and
 * the bounded copy, and compares text, length and buffer size with fixed expectations. Several
 * tests walk a table and start from a string or list with old content, so a call that leaves some
 * of it behind is noticed. Formatting goes mainly through a variadic helper that hands FormatV an
 * explicit format length. The later tests cover sources that lie inside the string's own buffer
 * and lengths too large for the 32-bit size.
 */
#include "CZString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {
// Turns a variadic call into the va_list form and measures the format, since FormatV takes its
// length as an argument. strlen needs a real pointer, so the null format is tested through Format
// directly.
bool Fmt(CZString& s, const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  bool b = s.FormatV(szFormat, static_cast<int32_t>(strlen(szFormat)), args);
  va_end(args);
  return b;
}
}  // namespace

TEST(CZStringTest, BufferGrowthRule) {
  CZString s;
  EXPECT_FALSE(s.HasBuffer());
  EXPECT_STREQ(s.GetText(), "");
  // The terminator takes one byte of the buffer. At i = 30 the text has 31 characters and still
  // fits in 32 bytes; at i = 31 it needs 33 and the buffer moves to 64.
  for (int i = 0; i < 40; ++i) {
    s.AppendChar('x');
    EXPECT_EQ(s.GetBufferSize(), i < 31 ? 32 : 64) << i;
  }
  EXPECT_EQ(s.GetLength(), 40);
  CZString t;
  t.Assign("", 0);  // empty assignment to a bufferless string allocates 32
  EXPECT_EQ(t.GetBufferSize(), 32);
  // 99 characters plus the terminator give exactly 100, so an explicit reservation is not rounded
  // up to a multiple of 32.
  t.Reserve(99);
  EXPECT_EQ(t.GetBufferSize(), 100);
  t.AssignText("abc");  // fits: buffer kept
  EXPECT_EQ(t.GetBufferSize(), 100);
  // Null is not the same as empty text: it releases the buffer, whereas the empty assignment above
  // created one.
  t.AssignText(nullptr);
  EXPECT_FALSE(t.HasBuffer());
  EXPECT_EQ(t.GetBufferSize(), 0);
}

TEST(CZStringTest, LongTextsGrowGeometrically) {
  CZString s;
  int nGrowths = 0;
  int32_t nLast = 0;
  // With a fixed step of 32 bytes this loop would need about 32,768 growths. The limit below
  // allows the 2048 steps that reach 64 KB (65,536 / 32) and 64 more, so growth that stays linear
  // fails.
  for (int i = 0; i < 1 << 20; ++i) {
    s.AppendChar('a' + i % 26);
    if (s.GetBufferSize() != nLast) {
      ++nGrowths;
      nLast = s.GetBufferSize();
    }
  }
  EXPECT_EQ(s.GetLength(), 1 << 20);
  EXPECT_EQ(s[12345], 'a' + 12345 % 26);
  EXPECT_LT(nGrowths, 2048 + 64);  // 32-byte steps up to 64 KB, then a few large ones
}

TEST(CZStringTest, SubstringsAndRanges) {
  struct {
    int nKind;  // 0 substring, 1 range
    const char* szText;
    // a is the start; b is a character count for a substring and an exclusive end for a range. A
    // negative substring start counts from the end and stops at 0: -2 in "hello" is 3, giving "l".
    // A negative range start becomes 0, but a negative end counts back, so 1 to -1 means 1 to 4
    // and gives "ell".
    int32_t a, b;
    const char* szWant;
  } cases[] = {
      {0, "hello", 3, 10, "lo"}, {0, "hello", -2, 1, "l"},   {0, "hello", -9, 2, "he"},
      {0, "hello", 5, 1, ""},    {0, "hello", 1, 0, ""},     {0, "hello", 1, -3, ""},
      {0, nullptr, 0, 3, ""},    {1, "hello", 1, -1, "ell"}, {1, "hello", -4, 2, "he"},
      {1, "hello", 3, 99, "lo"}, {1, "hello", 3, 3, ""},     {1, "hello", 1, -9, ""},
      {1, "", 0, 5, ""},
  };
  for (const auto& c : cases) {
    CZString s("previous");
    if (c.nKind == 0)
      s.AssignSubstring(c.szText, c.a, c.b);
    else
      s.AssignRange(c.szText, c.a, c.b);
    EXPECT_STREQ(s.GetText(), c.szWant) << c.nKind << " " << (c.szText ? c.szText : "null") << " " << c.a;
    EXPECT_EQ(s.GetLength(), static_cast<int32_t>(strlen(c.szWant)));
  }
  CZString self("abcdef");
  // Source and destination share one buffer, so the copy has to cope with overlapping bytes: three
  // characters move from offset 2 to offset 0.
  self.AssignSubstring(self.GetText(), 2, 3);  // a substring of itself
  EXPECT_STREQ(self.GetText(), "cde");
  self.Append(self.GetText(), self.GetLength());  // doubling itself across a regrowth
  EXPECT_STREQ(self.GetText(), "cdecde");
  CZString atMost;
  // The count is an upper limit. 3 cuts the text short, while 5 takes the two characters of "xy"
  // and stops at its terminator instead of reading on.
  atMost.AssignAtMost("abcdef", 3);
  EXPECT_STREQ(atMost.GetText(), "abc");
  atMost.AppendAtMost("xy", 5);
  EXPECT_STREQ(atMost.GetText(), "abcxy");
  atMost.AssignAtMost("abc", 0);
  EXPECT_TRUE(atMost.IsEmpty());
}

TEST(CZStringTest, FindReverseFindSearch) {
  CZString s("abcb");
  // The search starts at the given index. A negative start means 0, and a start past the end finds
  // no "b", yet the null pattern is treated as empty and matches at the length, 4.
  EXPECT_EQ(s.Find("b", 10), -1);
  EXPECT_EQ(s.Find("b", 0), 1);
  EXPECT_EQ(s.Find("b", 2), 3);
  EXPECT_EQ(s.Find("b", -5), 1);
  EXPECT_EQ(s.Find("", 2), 2);
  EXPECT_EQ(s.Find(nullptr, 10), 4);
  EXPECT_EQ(s.Find("zz", 0), -1);
  // Here the index is the last position where a match may begin. From 2 the nearest "b" is at 1,
  // and a start of 10 is pulled back, so "cb" is found at 2.
  EXPECT_EQ(s.ReverseFind("b", 10), 3);
  EXPECT_EQ(s.ReverseFind("b", 2), 1);
  EXPECT_EQ(s.ReverseFind("cb", 10), 2);
  EXPECT_EQ(s.ReverseFind("a", 0), 0);
  EXPECT_EQ(s.ReverseFind("abcbx", 10), -1);
  EXPECT_EQ(s.ReverseFind("", 3), 3);
  EXPECT_STREQ(s.Search("cb"), "cb");
  EXPECT_EQ(s.Search("x"), nullptr);
  EXPECT_EQ(s.Search(""), s.GetText());
  CZString empty;
  EXPECT_EQ(empty.Find("a", 0), -1);
  EXPECT_EQ(empty.ReverseFind("a", 0), -1);
  // Without a buffer the result is the empty text, not the null pointer that a failed search gives
  // above.
  EXPECT_STREQ(empty.Search("a"), "");
}

TEST(CZStringTest, EditingInPlace) {
  // Matches are taken from left to right without overlap: the first two letters become "b" and the
  // third is left over.
  CZString s("aaa");
  s.ReplaceAll("aa", "b");
  EXPECT_STREQ(s.GetText(), "ba");
  s.AssignText("one two one");
  s.ReplaceAll("one", nullptr);
  EXPECT_STREQ(s.GetText(), " two ");
  s.ReplaceAll("", "x");
  s.ReplaceAll("zz", "x");
  EXPECT_STREQ(s.GetText(), " two ");
  s.AssignText("a.b");
  // The replacement contains the pattern, so the scan has to go on behind the inserted text;
  // rescanning it would find new dots without end.
  s.ReplaceAll(".", "...");
  EXPECT_STREQ(s.GetText(), "a...b");
  s.ReplaceChar('.', '/');
  EXPECT_STREQ(s.GetText(), "a///b");
  s.AssignText(" \t\r\n mixed Case\xE9 \v\f");
  s.Trim();
  EXPECT_STREQ(s.GetText(), "mixed Case\xE9");
  s.MakeUpper();
  EXPECT_STREQ(s.GetText(), "MIXED CASE\xE9");
  s.MakeLower();
  EXPECT_STREQ(s.GetText(), "mixed case\xE9");
  s.AssignText("   \t ");
  s.Trim();
  EXPECT_TRUE(s.IsEmpty());
  s.AssignText("x\xA0");  // bytes of 128 and above are never white space
  s.TrimRight();
  EXPECT_EQ(s.GetLength(), 2);
}

TEST(CZStringTest, ToLong) {
  struct {
    const char* szText;
    bool bOk;
    int32_t nValue;
  } cases[] = {
      {"42", true, 42},
      {"  -17xyz", true, -17},
      {"+5", true, 5},
      {"", false, 0},
      {"abc", false, 0},
      {"-", false, 0},
      {"2147483647", true, INT32_MAX},
      {"99999999999", true, INT32_MAX},
      {"-99999999999", true, INT32_MIN},
  };
  // Digits after optional white space and a sign are enough for success, trailing characters are
  // ignored, and values outside the int32_t range saturate. The number is compared on success
  // alone, so nothing is promised about it after a failure.
  for (const auto& c : cases) {
    CZString s(c.szText);
    int32_t n = 0;
    EXPECT_EQ(s.ToLong(&n), c.bOk) << c.szText;
    if (c.bOk) {
      EXPECT_EQ(n, c.nValue) << c.szText;
    }
  }
}

TEST(CZStringTest, FormatVCases) {
  CZString s;
  EXPECT_TRUE(Fmt(s, "%5s|%-5s|%.2s", "ab", "cd", "xyz"));
  EXPECT_STREQ(s.GetText(), "   ab|cd   |xy");
  // The zero flag pads text as well as numbers. Together with the minus flag below it has no
  // effect, and spaces follow the text.
  EXPECT_TRUE(Fmt(s, "%05s", "ab"));
  EXPECT_STREQ(s.GetText(), "000ab");
  EXPECT_TRUE(Fmt(s, "%-05s|", "ab"));
  EXPECT_STREQ(s.GetText(), "ab   |");
  EXPECT_TRUE(Fmt(s, "%lld", static_cast<long long>(INT64_MIN)));
  EXPECT_STREQ(s.GetText(), "-9223372036854775808");
  EXPECT_TRUE(Fmt(s, "%ld|%d|%x|%05d", static_cast<int32_t>(-7), 12, 255u, 42));
  EXPECT_STREQ(s.GetText(), "-7|12|ff|00042");
  EXPECT_TRUE(Fmt(s, "%.3f %g %e", 3.14159, 0.5, 1000.0));
  EXPECT_STREQ(s.GetText(), "3.142 0.5 1.000000e+03");
  EXPECT_TRUE(Fmt(s, "100%% %s", nullptr));
  EXPECT_STREQ(s.GetText(), "100% (null)");
  // A zero character ends the text as seen through GetText, so the "b" behind it does not show.
  EXPECT_TRUE(Fmt(s, "a%cb", 0));
  EXPECT_STREQ(s.GetText(), "a");
  EXPECT_TRUE(Fmt(s, "[%c]", 'z'));
  EXPECT_STREQ(s.GetText(), "[z]");
  // Unknown conversion letters are copied with their percent sign and count as success, unlike the
  // refused forms in the table below.
  EXPECT_TRUE(Fmt(s, "%k%m"));
  EXPECT_STREQ(s.GetText(), "%k%m");

  // Formats that end with false, keeping what came before.
  struct {
    const char* szFormat;
    const char* szKept;
  } failures[] = {
      {"x%hd", "x"},   {"x%lf", "x"}, {"x%ls", "x"},    {"x%lc", "x"},    {"x%n", "x"},
      {"x%p", "x"},    {"x%*d", "x"}, {"x%S", "x"},     {"x%", "x"},      {"x%-", "x"},
      {"x%I64d", "x"}, {"x%zu", "x"}, {"x%2000d", "x"}, {"x%1024s", "x"}, {"x%.1100f", "x"},
  };
  // The leading x shows that output made before the refused conversion is kept. Width 1024 is
  // refused here, while 1023 passes further down.
  for (const auto& f : failures) {
    EXPECT_FALSE(Fmt(s, f.szFormat, 1, 2)) << f.szFormat;
    EXPECT_STREQ(s.GetText(), f.szKept) << f.szFormat;
  }
  EXPECT_FALSE(s.Format(nullptr));
  CZString empty("x");
  EXPECT_TRUE(Fmt(empty, ""));
  EXPECT_TRUE(empty.IsEmpty());
  // A piece of 1023 characters fits; a text argument may be longer than that.
  EXPECT_TRUE(Fmt(s, "%1023d", 1));
  EXPECT_EQ(s.GetLength(), 1023);
  std::string big(5000, 'q');
  EXPECT_TRUE(Fmt(s, "<%s>", big.c_str()));
  EXPECT_EQ(s.GetLength(), 5002);
}

TEST(CZStringTest, SplitAndJoin) {
  struct {
    const char* szText;
    const char* szSep;
    int nMax;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,b,", ",", -1, {"a", "b", ""}},
      {",a", ",", -1, {"", "a"}},
      {"", ",", -1, {""}},
      {"a,b,c", ",", 2, {"a", "b"}},
      {"a,b,c", ",", 3, {"a", "b", "c"}},
      {"a,,b", ",", -1, {"a", "", "b"}},
      {"a--b--", "--", -1, {"a", "b", ""}},
      {"abc", "", -1, {"abc"}},
      {"abc", nullptr, 5, {"abc"}},
      {"abc", ",", 0, {}},
      {nullptr, ",", -1, {}},
  };
  // Text with n separators gives n + 1 pieces, empty ones included, so "a,b," ends in an empty
  // piece. The limit drops what lies beyond it: "a,b,c" with 2 gives "a" and "b", not "b,c". An
  // empty or null separator leaves the text whole.
  for (const auto& c : cases) {
    CZStringPtrFArray list;
    list.AppendText("stale");
    EXPECT_EQ(list.Split(c.szText, c.szSep, c.nMax), static_cast<int>(c.pieces.size()));
    ASSERT_EQ(list.GetCount(), static_cast<int>(c.pieces.size()));
    for (size_t i = 0; i < c.pieces.size(); ++i)
      EXPECT_EQ(c.pieces[i], list.GetAt(static_cast<int>(i))->GetText());
  }
  CZStringPtrFArray list;
  list.Split("x y  z", " ", -1);
  CZString joined("old");
  list.Join("+", joined);
  EXPECT_STREQ(joined.GetText(), "x+y++z");
}

TEST(CZStringTest, StringListSortsByText) {
  CZStringPtrFArray list;
  list.AppendText("b");
  list.Append(new CZString);  // no text
  list.AppendText("a");
  list.AppendText("B");
  // Order is by byte value: the string without text comes first, then 'B' (66), 'a' (97) and 'b'
  // (98).
  list.Sort();
  EXPECT_STREQ(list.GetAt(0)->GetText(), "");
  EXPECT_STREQ(list.GetAt(1)->GetText(), "B");
  EXPECT_STREQ(list.GetAt(2)->GetText(), "a");
  EXPECT_STREQ(list.GetAt(3)->GetText(), "b");
}

TEST(CZStringTest, GroupedNumbers) {
  struct {
    int64_t n;
    const char* szWant;
  } signedCases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {1000000001, "1,000,000,001"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
  };
  CZString s;
  for (const auto& c : signedCases) {
    ZFormatSignedGrouped(c.n, s);
    EXPECT_STREQ(s.GetText(), c.szWant);
  }
  ZFormatUnsignedGrouped(UINT64_MAX, s);
  EXPECT_STREQ(s.GetText(), "18,446,744,073,709,551,615");

  struct {
    double f;
    int nDecimals;
    bool bOk;
    const char* szWant;
  } doubleCases[] = {
      {1234.5, 6, true, "1,234.5"}, {-0.25, 6, true, "-0.25"}, {5.0, 6, true, "5"},
      {0.0, 6, false, ""},          {1.001, 3, true, "1"},     {2.675, 2, true, "2.67"},
      {0.0000001, 6, false, ""},    {1e16, 2, false, ""},      {1234567.125, 20, true, "1,234,567.125"},
      {0.5, 0, false, ""},          {12.5, -3, true, "12"},    {std::nan(""), 6, false, ""},
      {-1e300, 2, false, ""},
  };
  // Decimals are cut, not rounded: 1.001 is stored slightly below that value, so three decimals
  // leave 1.000, and the trailing zeros go. A value that is cut down to zero, such as 0.5 with no
  // decimals, returns false and must still clear the stale text.
  for (const auto& c : doubleCases) {
    s.AssignText("stale");
    EXPECT_EQ(ZFormatDoubleGrouped(c.f, c.nDecimals, s), c.bOk) << c.f;
    EXPECT_STREQ(s.GetText(), c.szWant) << c.f;
  }
}

TEST(CZStringTest, StreamRoundTripAndStrNCopy) {
  CZOMemoryStream out;
  CZString a("text"), none;
  ASSERT_EQ(a.Write(out), kZOk);
  ASSERT_EQ(none.Write(out), kZOk);
  // Four characters and a terminator for the first text, a lone terminator for the second.
  ASSERT_EQ(out.GetSize(), 6);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZString b("x"), c("y");
  EXPECT_EQ(b.Read(in), kZOk);
  EXPECT_STREQ(b.GetText(), "text");
  EXPECT_EQ(c.Read(in), kZOk);
  EXPECT_FALSE(c.HasBuffer());  // an empty stored text frees the buffer
  CZString d("kept");
  EXPECT_EQ(d.Read(in), kZReadError);
  EXPECT_STREQ(d.GetText(), "kept");

  char buf[4] = {'z', 'z', 'z', 'z'};
  // The terminator is written behind the copied characters, so a count of 3 needs a destination of
  // 4 bytes.
  ZStrNCopy(buf, "abcdef", 3);
  EXPECT_STREQ(buf, "abc");
  ZStrNCopy(buf, nullptr, 3);
  EXPECT_STREQ(buf, "");
  ZStrNCopy(buf, "q", 0);
  EXPECT_STREQ(buf, "");
  ZStrNCopy(nullptr, "q", 3);
}

TEST(CZStringTest, FormatWithArgumentsInsideItsOwnText) {
  // Long enough that the result outgrows the first buffer and reallocates.
  CZString s("a text of some length that will be repeated a few times over");
  const std::string sOld = s.GetText();
  // The arguments point into the buffer that receives the result, so the old text has to stay
  // readable until the last argument is copied.
  EXPECT_TRUE(s.Format("[%s|%s|%s]", s.GetText(), s.GetText(), s.GetText()));
  EXPECT_EQ(std::string(s.GetText()), "[" + sOld + "|" + sOld + "|" + sOld + "]");
  CZString t("%d-%s");
  EXPECT_TRUE(t.Format(t.GetText(), 5, t.GetText()));
  EXPECT_STREQ(t.GetText(), "5-%d-%s");
}

TEST(CZStringTest, LengthsPastTheLargestSizeAreIgnored) {
  CZString s("keep");
  s.Reserve(INT32_MAX);
  EXPECT_STREQ(s.GetText(), "keep");
  s.Assign("ab", INT32_MAX);
  EXPECT_STREQ(s.GetText(), "keep");
  EXPECT_EQ(s.GetLength(), 4);
  CZString empty;
  empty.Assign("ab", INT32_MAX);
  EXPECT_EQ(empty.GetLength(), 0);
  // The count alone is representable, but 4 + 2147483645 is not, so the sum has to be checked
  // without overflowing.
  s.Append("xy", INT32_MAX - 2);
  EXPECT_STREQ(s.GetText(), "keep");
}
