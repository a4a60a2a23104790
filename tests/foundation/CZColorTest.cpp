/*
 * Checks a colour made of four float channels, from construction and packed RGB through arithmetic
 * and comparison to the binary stream form. The rule behind most cases is that an operation
 * computes freely and then brings its result back into 0 to 1. ExpectColor does most of the
 * comparing. The tests share no state, but inside a test a later step often starts from the
 * clamped value the earlier one left, so the order of calls matters.
 */
#include "CZColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

// A tolerance of 0 demands exact equality and suits results that a clamp or a plain copy produces;
// the default absorbs float rounding. A NaN channel fails at any tolerance, which is why NaN is
// tested with isnan instead.
void ExpectColor(const CZColor& c, float r, float g, float b, float a, float tol = 1e-6f) {
  EXPECT_NEAR(c[0], r, tol);
  EXPECT_NEAR(c[1], g, tol);
  EXPECT_NEAR(c[2], b, tol);
  EXPECT_NEAR(c[3], a, tol);
}

TEST(CZColorTest, ConstructionClampsButLeavesNaN) {
  ExpectColor(CZColor(2.0f, -1.0f, 0.5f, 3.0f), 1, 0, 0.5f, 1, 0);
  ExpectColor(CZColor(), 0, 0, 0, 1, 0);
  ExpectColor(kZColorBlack, 0, 0, 0, 1, 0);
  ExpectColor(kZColorWhite, 1, 1, 1, 1, 0);
  // Ordered comparisons with NaN are false, so a clamp that replaces only values below 0 or above
  // 1 lets it through.
  CZColor n(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f);
  EXPECT_TRUE(std::isnan(n[0]));
  CZColor s;
  s.Set(-0.5f, 1.5f, 0.25f, -2.0f);
  ExpectColor(s, 0, 1, 0.25f, 0, 0);
}

TEST(CZColorTest, SetRGB24) {
  CZColor c;
  // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; 0x80 is 128, and 128 / 255 is
  // 0.5019608.
  c.SetRGB24(0xFF8000);
  ExpectColor(c, 1.0f, 0.5019608f, 0.0f, 1.0f);
  EXPECT_EQ(c[0], 1.0f);   // 255 / 255 rounds just above 1 and is clamped
  c.SetRGB24(0x7F123456);  // bits above 23 are not part of the colour
  ExpectColor(c, 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1.0f);
  c.SetRGB24(-1);
  ExpectColor(c, 1, 1, 1, 1, 0);
}

TEST(CZColorTest, ArithmeticClampsEveryResult) {
  CZColor a(0.8f, 0.8f, 0.8f, 1.0f);
  a.Add(CZColor(0.5f, 0, 0, 0.5f));
  ExpectColor(a, 1, 0.8f, 0.8f, 1);

  CZColor s(0.2f, 0.5f, 1.0f, 1.0f);
  // Red gives 0.2 - 0.5 = -0.3 and is raised to 0. Alpha takes part like the others: 1 - 0.25 =
  // 0.75.
  s.Subtract(CZColor(0.5f, 0.25f, 0.0f, 0.25f));
  ExpectColor(s, 0, 0.25f, 1, 0.75f);

  CZColor m(0.5f, 1.0f, 0.25f, 1.0f);
  m.Multiply(CZColor(0.5f, 0.5f, 0.0f, 1.0f));
  ExpectColor(m, 0.25f, 0.5f, 0, 1);

  CZColor k(0.25f, 0.5f, 0.75f, 0.5f);
  k.Scale(2.0f);
  ExpectColor(k, 0.5f, 1, 1, 1);
  // Works on the clamped (0.5, 1, 1, 1), so each product is negative and ends at 0.
  k.Scale(-1.0f);
  ExpectColor(k, 0, 0, 0, 0, 0);  // black with alpha 0
}

TEST(CZColorTest, DivisionByZero) {
  CZColor d(0.5f, 0.5f, 0.5f, 1.0f);
  d.Divide(CZColor(0, 1, 2, 1));  // the constructor clamps the 2 to 1
  ExpectColor(d, 1, 0.5f, 0.5f, 1);
  // A divisor held at 2 is out of range, but Divide must still follow its rule.
  CZColor e(0.5f, 0.5f, 0.5f, 1.0f);
  CZColor divisor(0, 1, 1, 1);
  // Writing the field directly bypasses the constructor's clamp. Blue then gives 0.5 / 2 = 0.25,
  // not the 0.5 of the case above.
  divisor.m_fRGBA[2] = 2.0f;
  e.Divide(divisor);
  ExpectColor(e, 1, 0.5f, 0.25f, 1);
  // 0 / 0 and a negative zero divisor also give 1.
  CZColor z(0, 0, 0, 0);
  CZColor zeros(0, 0, 0, 0);
  zeros.m_fRGBA[1] = -0.0f;
  z.Divide(zeros);
  ExpectColor(z, 1, 1, 1, 1, 0);

  // Plain division by -0.0f would give minus infinity, which a clamp turns into 0. Expecting 1 for
  // both signs means zero has to be recognised before dividing.
  for (float f : {0.0f, -0.0f}) {
    CZColor w(0.2f, 0.3f, 0.4f, 0.5f);
    w.DivideByScalar(f);
    ExpectColor(w, 1, 1, 1, 1, 0);
  }
  CZColor h(0.2f, 0.4f, 0.6f, 0.8f);
  h.DivideByScalar(2.0f);
  ExpectColor(h, 0.1f, 0.2f, 0.3f, 0.4f);
  h.DivideByScalar(0.1f);
  ExpectColor(h, 1, 1, 1, 1);
}

TEST(CZColorTest, RGBOnlyOperationsKeepAlpha) {
  CZColor c(0.2f, 0.4f, 0.6f, 0.3f);
  c.ScaleRGB(2.0f);
  ExpectColor(c, 0.4f, 0.8f, 1.0f, 0.3f);

  CZColor d(0, 0, 0, 0.7f);
  // The source's alpha of 0.1 is ignored and the target keeps 0.7; blue reaches 1.5 and is
  // clamped.
  d.SetScaledRGB(CZColor(0.5f, 0.25f, 1.0f, 0.1f), 1.5f);
  ExpectColor(d, 0.75f, 0.375f, 1.0f, 0.7f);

  CZColor e(0.1f, 0.2f, 0.9f, 0.6f);
  // The constructor has already raised the -1 to 0, so green stays 0.2. Red is 0.1 + 0.5 * 0.4 =
  // 0.3, and blue's 1.1 is cut to 1.
  e.AddScaledRGB(0.5f, CZColor(0.4f, -1.0f, 0.4f, 1.0f));
  ExpectColor(e, 0.3f, 0.2f, 1.0f, 0.6f);
  e.AddScaledRGB(-1.0f, CZColor(1, 1, 1, 1));
  ExpectColor(e, 0, 0, 0, 0.6f);
}

TEST(CZColorTest, LerpWeighsTheFirstColourByT) {
  CZColor c;
  // The result is t * first + (1 - t) * second: red is 0.25 * 1 and blue 0.75 * 1.
  c.SetLerp(CZColor(1, 0, 0, 1), CZColor(0, 0, 1, 0), 0.25f);
  ExpectColor(c, 0.25f, 0, 0.75f, 0.25f);
  c.SetLerp(CZColor(1, 1, 1, 1), CZColor(0, 0, 0, 0), 2.0f);  // extrapolated, then clamped
  ExpectColor(c, 1, 1, 1, 1);
}

TEST(CZColorTest, SetLengthScalesAlphaTooAndKeepsBlack) {
  CZColor c(0.3f, 0.4f, 0.0f, 0.8f);  // rgb length 0.5
  // The factor is 0.25 / 0.5 = 0.5, and it also halves alpha from 0.8 to 0.4.
  c.SetLength(-0.25f);                // the sign is ignored
  ExpectColor(c, 0.15f, 0.2f, 0.0f, 0.4f);
  CZColor b(0, 0, 0, 0.5f);
  // With an rgb length of 0 there is no factor to form, so the colour, alpha included, must stay
  // as it was.
  b.SetLength(1.0f);
  ExpectColor(b, 0, 0, 0, 0.5f, 0);
}

TEST(CZColorTest, ShiftForContrast) {
  CZColor c(0.2f, 0.2f, 0.2f, 1.0f);
  // Against a dark channel the result is 0.2 + 0.6 * 0.1 = 0.26; against the light one below it is
  // (1 - 0.2) - 0.6 * (1 - 0.9) = 0.74.
  c.ShiftForContrast(CZColor(0.1f, 0.1f, 0.1f, 1.0f));
  ExpectColor(c, 0.26f, 0.26f, 0.26f, 1.0f);
  CZColor d(0.2f, 0.2f, 0.2f, 1.0f);
  d.ShiftForContrast(CZColor(0.9f, 0.9f, 0.9f, 1.0f));
  ExpectColor(d, 0.74f, 0.74f, 0.74f, 1.0f);
  // Per channel, 0.5 counts as light; alpha only clamped.
  CZColor e(1.0f, 0.0f, 0.9f, 0.4f);
  e.ShiftForContrast(CZColor(0.5f, 0.49f, 1.0f, 0.0f));
  ExpectColor(e, 0.0f, 0.294f, 0.1f, 0.4f);  // red: (1 - 1) - 0.3 clamped
}

TEST(CZColorTest, Comparisons) {
  CZColor red(1, 0, 0, 1), green(0, 1, 0, 1);
  EXPECT_EQ(red.Compare(green), 0);  // equal sums, though not equal
  EXPECT_FALSE(red.Equals(green));
  EXPECT_EQ(red.Compare(red), 0);
  EXPECT_EQ(red.Compare(CZColor(1, 1, 0, 1)), -1);
  EXPECT_EQ(CZColor(1, 1, 0, 1).Compare(red), 1);
  EXPECT_EQ(red.Compare(CZColor(1, 0, 0, 0)), 0);  // alpha is not in the sums

  EXPECT_TRUE(red.EqualsWithin(CZColor(0.95f, 0.04f, 0, 1), 0.06f));
  EXPECT_FALSE(red.EqualsWithin(CZColor(0.5f, 0, 0, 1), 0.5f));   // strict
  EXPECT_FALSE(red.EqualsWithin(CZColor(1, 0, 0, 0.9f), 0.05f));  // alpha counts

  CZColor lo(0.1f, 0.1f, 0.1f, 0.1f), hi(0.5f, 0.5f, 0.5f, 1.0f);
  // Both bounds are inclusive: red equals the lower limit, green and alpha the upper. The next
  // colour fails on alpha alone.
  EXPECT_TRUE(CZColor(0.1f, 0.5f, 0.3f, 1.0f).IsInRange(lo, hi));
  EXPECT_FALSE(CZColor(0.3f, 0.3f, 0.3f, 0.05f).IsInRange(lo, hi));
}

TEST(CZColorTest, StreamRoundTripClampAndTruncation) {
  CZOMemoryStream out;
  CZColor c(0.25f, 0.5f, 0.75f, 1.0f);
  ASSERT_EQ(c.Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 16);
  float f;
  std::memcpy(&f, out.GetData() + 4, 4);
  EXPECT_EQ(f, 0.5f);  // red, green, blue, alpha in order
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZColor back;
  ASSERT_EQ(back.Read(in), kZOk);
  EXPECT_TRUE(back.Equals(c));

  // Out-of-range values from a stream are clamped as they arrive.
  const float raw[4] = {2.0f, -1.0f, 0.5f, 7.0f};
  uint8_t bytes[16];
  std::memcpy(bytes, raw, 16);
  CZIMemoryStream wild(bytes, 16);
  ASSERT_EQ(back.Read(wild), kZOk);
  ExpectColor(back, 1, 0, 0.5f, 1, 0);

  // Every cut from 0 to 15 bytes must fail without touching the colour, so Read may store channels
  // only once all 16 bytes have arrived.
  for (int32_t n = 0; n < 16; ++n) {
    CZIMemoryStream cut(out.GetData(), n);
    CZColor keep(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(keep.Read(cut), kZReadError) << n;
    ExpectColor(keep, 0.1f, 0.2f, 0.3f, 0.4f, 0);
  }
}

}  // namespace
