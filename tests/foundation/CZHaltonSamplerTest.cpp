#include "CZHaltonSampler.h"

#include <gtest/gtest.h>

#include "ZRadicalInverse.h"

namespace {

TEST(CZHaltonSamplerTest, FixedDimensionSamplesAdvanceTheIndex) {
  CZHaltonSampler s;
  float x, y, z, w;
  s.Next2D(x, y);
  EXPECT_EQ(s.GetIndex(), 1);
  EXPECT_EQ(s.GetCursor(), 2);
  EXPECT_FLOAT_EQ(x, 5.0f / 6.0f);
  EXPECT_FLOAT_EQ(y, static_cast<float>(369.0 / 702.0));
  s.Next3D(x, y, z);
  EXPECT_EQ(s.GetIndex(), 2);
  EXPECT_EQ(s.GetCursor(), 3);
  EXPECT_FLOAT_EQ(x, 1.0f / 12.0f);
  EXPECT_EQ(z, ZRadicalInverse(2, 5));
  s.Next4D(x, y, z, w);
  EXPECT_EQ(s.GetIndex(), 3);
  EXPECT_EQ(s.GetCursor(), 4);
  EXPECT_EQ(w, ZRadicalInverse(3, 7));
  s.Reset();
  s.Next2D(x, y);
  EXPECT_EQ(s.GetIndex(), 1);
  EXPECT_FLOAT_EQ(x, 5.0f / 6.0f);
}

// The bases that the n-th NextPrimePair uses, told apart by the values they give.
void ExpectPair(CZHaltonSampler& s, int32_t nBaseA, int32_t nBaseB, int nCall) {
  float a, b;
  s.NextPrimePair(a, b);
  EXPECT_EQ(a, ZRadicalInverse(s.GetIndex(), nBaseA)) << "call " << nCall;
  EXPECT_EQ(b, ZRadicalInverse(s.GetIndex(), nBaseB)) << "call " << nCall;
}

TEST(CZHaltonSamplerTest, PrimePairsFromAnEvenCursorWrapAfter401And409) {
  CZHaltonSampler s;
  float x, y;
  s.Next2D(x, y);
  s.Next2D(x, y);
  s.NextSample();  // index 3, cursor 0
  EXPECT_EQ(s.GetIndex(), 3);
  EXPECT_EQ(s.GetCursor(), 0);
  for (int i = 1; i <= 40; ++i) ExpectPair(s, kZPrimes[2 * i - 2], kZPrimes[2 * i - 1], i);
  EXPECT_EQ(s.GetCursor(), 80);
  // The 40th pair used 401 and 409; the 41st starts again at 2 and 3.
  ExpectPair(s, 2, 3, 41);
  EXPECT_EQ(s.GetCursor(), 2);
  EXPECT_EQ(s.GetIndex(), 3);  // pairs never move the index
}

TEST(CZHaltonSamplerTest, PrimePairsFromAnOddCursorWrapAfter409And419) {
  CZHaltonSampler s;
  float x, y, z;
  s.Next3D(x, y, z);  // cursor 3: the first pair is (7, 11)
  ExpectPair(s, 7, 11, 1);
  for (int i = 2; i <= 38; ++i) ExpectPair(s, kZPrimes[2 * i + 1], kZPrimes[2 * i + 2], i);
  ExpectPair(s, 409, 419, 39);
  EXPECT_EQ(s.GetCursor(), 81);
  ExpectPair(s, 2, 3, 40);
  // After Next2D the pairs go on with (5, 7).
  s.Next2D(x, y);
  ExpectPair(s, 5, 7, 1);
  ExpectPair(s, 11, 13, 2);
}

}  // namespace
