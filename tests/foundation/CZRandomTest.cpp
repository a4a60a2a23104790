#include "CZRandom.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CZRandomTest, SeedRaisesToTheMinimums) {
  CZRandom r;
  r.Seed(0, 0, 0);
  EXPECT_EQ(r.m_nS1, 2u);
  EXPECT_EQ(r.m_nS2, 8u);
  EXPECT_EQ(r.m_nS3, 16u);
  r.Seed(5, 7, 100);
  EXPECT_EQ(r.m_nS1, 5u);
  EXPECT_EQ(r.m_nS2, 8u);
  EXPECT_EQ(r.m_nS3, 100u);
  CZRandom d;  // a new generator is usable at once
  EXPECT_EQ(d.m_nS1, 2u);
}

TEST(CZRandomTest, StepsByHand) {
  // From the minimum seeds (worked out bit by bit): these three outputs are
  // the seeds the particle system and the ray tracer start from.
  CZRandom r;
  r.Seed(0, 0, 0);
  EXPECT_EQ(r.Next(), 2105472u);  // 8192 ^ 128 ^ 2097152
  EXPECT_EQ(r.m_nS1, 8192u);
  EXPECT_EQ(r.m_nS2, 128u);
  EXPECT_EQ(r.m_nS3, 2097152u);
  EXPECT_EQ(r.Next(), 33565824u);  // 33554560 ^ 2048 ^ 9216 (s3's first term shifts out)
  EXPECT_EQ(r.Next(), 1208516706u);

  // The top bit exercises the right-shifted terms alone.
  r.Seed(0x80000000u, 0x80000000u, 0x80000000u);
  EXPECT_EQ(r.Next(), 0x00101040u);
  EXPECT_EQ(r.m_nS1, 0x00001000u);
  EXPECT_EQ(r.m_nS2, 0x00000040u);
  EXPECT_EQ(r.m_nS3, 0x00100000u);
}

TEST(CZRandomTest, SameSeedSameSequenceAndNoShortCycle) {
  CZRandom a, b;
  a.Seed(12345, 67890, 13579);
  b.Seed(12345, 67890, 13579);
  std::set<uint32_t> seen;
  for (int i = 0; i < 10000; ++i) {
    uint32_t n = a.Next();
    ASSERT_EQ(n, b.Next());
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 9990u);
}

}  // namespace
