#include "ZRadicalInverse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ZRadicalInverseTest, KnownAnswers) {
  // Closed forms of the digit series (the digits go on as k mod b past the index's own).
  struct Case {
    int32_t nIndex, nBase;
    double dValue;
  } cases[] = {
      {0, 2, 1.0 / 3.0},                         // 0.0101...
      {1, 2, 5.0 / 6.0},                         // digits 1, 1, 0, 1, 0, 1 ...
      {2, 2, 1.0 / 12.0},                        // 0, 0, 0, 1, 0, 1 ...
      {1, 3, 369.0 / 702.0},                     // 1, 1, 2, then 0, 1, 2 repeating
      {7, 5, 0.4 + 1.0 / 25.0 + 194.0 / 3124.0}  // 7 = 12 in base 5: 2, 2, then k mod 5
  };
  for (const Case& c : cases) {
    float f = ZRadicalInverse(c.nIndex, c.nBase);
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.dValue)) << c.nIndex << " base " << c.nBase;
  }
  EXPECT_NEAR(ZRadicalInverse(0, 2), 0.33333334f, 1e-8);
  EXPECT_NEAR(ZRadicalInverse(1, 2), 0.8333333f, 1e-7);
  EXPECT_NEAR(ZRadicalInverse(2, 2), 0.083333336f, 1e-8);
  EXPECT_NEAR(ZRadicalInverse(1, 3), 0.5256410f, 1e-7);
}

TEST(ZRadicalInverseTest, ResultsStayInsideTheUnitInterval) {
  for (int nBase : {2, 3, 5, 7, 433}) {
    for (int32_t n : {0, 1, 2, 3, 100, 65535, 1 << 20, 0x7FFFFFFF}) {
      float f = ZRadicalInverse(n, nBase);
      EXPECT_GT(f, 0.0f) << n << " base " << nBase;
      EXPECT_LT(f, 1.0f) << n << " base " << nBase;
    }
  }
}

TEST(ZRadicalInverseTest, WrappedIndexAndBadBases) {
  // An index past 2^31 - 1 is read as unsigned, so it still gives a valid value.
  float f = ZRadicalInverse(-1, 2);  // 0xFFFFFFFF: 1, 0, 1, 0 ... for 32 digits, then k mod 2
  EXPECT_NEAR(f, 2.0 / 3.0, 1e-6);
  float g = ZRadicalInverse(static_cast<int32_t>(0x80000000u), 3);
  EXPECT_GT(g, 0.0f);
  EXPECT_LT(g, 1.0f);
  // Base 1 would never end and base 0 would divide by zero.
  for (int nBase : {1, 0, -3}) EXPECT_EQ(ZRadicalInverse(5, nBase), 0.0f) << nBase;
}

TEST(ZRadicalInverseTest, PrimeTable) {
  EXPECT_EQ(kZPrimes[0], 2);
  EXPECT_EQ(kZPrimes[78], 401);
  EXPECT_EQ(kZPrimes[79], 409);
  EXPECT_EQ(kZPrimes[80], 419);
  EXPECT_EQ(kZPrimes[kZPrimeCount - 1], 433);
  // Every entry is the next prime after the one before it.
  for (int i = 1; i < kZPrimeCount; ++i) {
    for (int32_t n = kZPrimes[i - 1] + 1; n <= kZPrimes[i]; ++n) {
      bool bPrime = true;
      for (int32_t d = 2; d * d <= n; ++d)
        if (n % d == 0) bPrime = false;
      EXPECT_EQ(bPrime, n == kZPrimes[i]) << n;
    }
  }
}

}  // namespace
