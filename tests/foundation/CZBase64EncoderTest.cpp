/*
 * Checks the encoder against fixed vectors and against a second, simpler encoder written here. The
 * tests go through a helper that checks status, pointer and length before handing back a copy of
 * the text, except the one for a refused count. Much of the attention goes to line breaks, which
 * depend on complete three-byte groups only.
 */
#include "CZBase64Encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZResult.h"

namespace {

// Empty input must also give a non-null, terminated text. The length starts at -1, so an encoder
// that leaves it unset fails the comparison with strlen.
std::string Encode(CZBase64Encoder& encoder, const std::string& bytes) {
  const char* szText = nullptr;
  int32_t nLength = -1;
  EXPECT_EQ(kZOk, encoder.Encode(bytes.data(), static_cast<int32_t>(bytes.size()), &szText, &nLength));
  EXPECT_NE(nullptr, szText);
  EXPECT_EQ(strlen(szText), static_cast<size_t>(nLength));
  return std::string(szText, nLength);
}

// Independent oracle: the plain RFC 4648 encoding, with CR LF inserted after
// every 76 characters of complete groups.
std::string Reference(const std::string& bytes) {
  static const char* kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0, nLine = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts stop bytes from 0x80 up from being sign-extended into the other bits. "foo" is 66
    // 6F 6F, which splits into 25, 38, 61, 47 and reads "Zm9v".
    unsigned v =
        (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlpha[(v >> s) & 63];
    // A line is 19 groups, or 57 bytes. The break follows at once, even when no data comes after
    // it.
    if ((nLine += 4) == 76) {
      out += "\r\n";
      nLine = 0;
    }
  }
  size_t r = bytes.size() - i;
  // One or two bytes remain, with zero bits in place of the missing ones: "f" gives 25 and 32,
  // then two pads, "Zg==".
  if (r) {
    unsigned v = (unsigned char)bytes[i] << 16 | (r == 2 ? (unsigned char)bytes[i + 1] << 8 : 0);
    out += kAlpha[(v >> 18) & 63];
    out += kAlpha[(v >> 12) & 63];
    out += r == 2 ? kAlpha[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TEST(CZBase64EncoderTest, Rfc4648Vectors) {
  const struct {
    const char* szIn;
    const char* szOut;
  } kCases[] = {{"", ""},
                {"f", "Zg=="},
                {"fo", "Zm8="},
                {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="},
                {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"},
                {"abc", "YWJj"}};
  CZBase64Encoder encoder;
  for (const auto& c : kCases) EXPECT_EQ(c.szOut, Encode(encoder, c.szIn)) << c.szIn;
}

TEST(CZBase64EncoderTest, HighBytesAreUnsigned) {
  CZBase64Encoder encoder;
  EXPECT_EQ("gA==", Encode(encoder, std::string("\x80", 1)));
  EXPECT_EQ("gP8=", Encode(encoder, std::string("\x80\xFF", 2)));
  EXPECT_EQ("////", Encode(encoder, std::string("\xFF\xFF\xFF", 3)));
  // The explicit length is needed because the bytes are zeros, which would otherwise end the
  // string at once.
  EXPECT_EQ("AAA=", Encode(encoder, std::string("\0\0", 2)));
}

TEST(CZBase64EncoderTest, LineBreaks) {
  CZBase64Encoder encoder;
  std::string b57(57, 'x');
  std::string t57 = Encode(encoder, b57);
  ASSERT_EQ(78u, t57.size());
  EXPECT_EQ("\r\n", t57.substr(76));
  EXPECT_EQ(std::string::npos, t57.substr(0, 76).find('\r'));

  std::string t58 = Encode(encoder, std::string(58, 'x'));
  // 76 characters, 2 for the break and 4 for the padded last group.
  ASSERT_EQ(82u, t58.size());
  EXPECT_EQ("\r\n", t58.substr(76, 2));
  EXPECT_EQ("eA==", t58.substr(78));

  std::string t114 = Encode(encoder, std::string(114, 'x'));
  ASSERT_EQ(156u, t114.size());
  EXPECT_EQ("\r\n", t114.substr(76, 2));
  EXPECT_EQ("\r\n", t114.substr(154, 2));

  // One byte short of a full line: no break at all.
  EXPECT_EQ(76u, Encode(encoder, std::string(56, 'x')).size());
}

TEST(CZBase64EncoderTest, MatchesReferenceForEveryLengthUpTo400) {
  CZBase64Encoder encoder;
  std::string bytes;
  for (int n = 0; n <= 400; ++n) {
    EXPECT_EQ(Reference(bytes), Encode(encoder, bytes)) << n;
    // Grows the input after the check, so length 0 is covered too. The odd step of 37 visits all
    // 256 byte values before repeating.
    bytes += static_cast<char>((n * 37 + 11) & 0xFF);
  }
}

TEST(CZBase64EncoderTest, RefusesNegativeCount) {
  CZBase64Encoder encoder;
  const char* szText = nullptr;
  int32_t nLength = 0;
  EXPECT_EQ(kZFail, encoder.Encode("abc", -1, &szText, &nLength));
}

}  // namespace
