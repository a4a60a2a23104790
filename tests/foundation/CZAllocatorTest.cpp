#include "CZAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(CZAllocatorTest, CacheAlignedKindGivesCacheLineAlignedBlocks) {
  CZAllocator aligned(CZAllocator::kKindCacheAligned);
  for (size_t n : {1u, 7u, 64u, 1000u}) {
    void* p = aligned.Allocate(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << n;
    aligned.Free(p, n);
  }
  CZAllocator heap;
  void* p = heap.Allocate(16);
  ASSERT_NE(p, nullptr);
  heap.Free(p, 16);
}

TEST(CZPoolAllocatorTest, PiecesAreAlignedAndPackedWithinABlock) {
  CZPoolAllocator pool;
  pool.Init(nullptr, 0);
  EXPECT_EQ(pool.GetBlockSize(), 1024u);
  uint8_t* a = static_cast<uint8_t*>(pool.Allocate(1));
  uint8_t* b = static_cast<uint8_t*>(pool.Allocate(0));
  uint8_t* c = static_cast<uint8_t*>(pool.Allocate(13));
  uint8_t* d = static_cast<uint8_t*>(pool.Allocate(8));
  EXPECT_EQ(b - a, 8);   // 1 byte takes 8
  EXPECT_EQ(c, b);       // 0 bytes does not advance
  EXPECT_EQ(d - c, 16);  // 13 rounds to 16
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 8, 0u);
  EXPECT_EQ(pool.GetBytesHeld(), 1024u);
  pool.Release();
  EXPECT_FALSE(pool.IsInitialized());
  EXPECT_EQ(pool.Allocate(8), nullptr);
}

TEST(CZPoolAllocatorTest, ResetReusesFreeBlocksFromTheLastListedBackwards) {
  CZPoolAllocator pool;
  pool.Init(nullptr, 1);
  // Fill four blocks: the first three go to the used list in order.
  void* blocks[4];
  for (int i = 0; i < 4; ++i) {
    blocks[i] = pool.Allocate(1024);
  }
  EXPECT_EQ(pool.GetBytesHeld(), 4u * 1024u);
  pool.Reset();
  EXPECT_EQ(pool.GetBytesHeld(), 4u * 1024u);
  // The current block (blocks[3]) stays current; its room is reused first.
  EXPECT_EQ(pool.Allocate(1024), blocks[3]);
  // Then the free list from its end: blocks[2], blocks[1], blocks[0].
  EXPECT_EQ(pool.Allocate(1024), blocks[2]);
  EXPECT_EQ(pool.Allocate(1024), blocks[1]);
  EXPECT_EQ(pool.Allocate(1024), blocks[0]);
  EXPECT_EQ(pool.GetBytesHeld(), 4u * 1024u);
  // Nothing free now: a fresh block.
  void* fresh = pool.Allocate(8);
  for (void* b : blocks) EXPECT_NE(fresh, b);
  EXPECT_EQ(pool.GetBytesHeld(), 5u * 1024u);
  pool.Release();
}

TEST(CZPoolAllocatorTest, OversizePieceIsRecordedAndLaterServesAsABlock) {
  CZPoolAllocator pool;
  pool.Init(nullptr, 1);
  void* current = pool.Allocate(8);
  void* big = pool.Allocate(5000);
  EXPECT_NE(big, nullptr);
  // The oversize piece does not disturb the current block.
  EXPECT_EQ(static_cast<uint8_t*>(pool.Allocate(8)), static_cast<uint8_t*>(current) + 8);
  EXPECT_EQ(pool.GetBytesHeld(), 2u * 1024u);  // counted as one block
  pool.Reset();
  // Filling the current block moves on to the free list, where the big piece sits.
  pool.Allocate(1024);
  EXPECT_EQ(pool.Allocate(1024), big);
  pool.Release();
}

TEST(CZPoolAllocatorTest, CacheAlignedAllocatorBacksTheBlocks) {
  CZAllocator aligned(CZAllocator::kKindCacheAligned);
  CZPoolAllocator pool;
  pool.Init(&aligned, 2);
  void* p = pool.Allocate(3000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  for (int i = 0; i < 100; ++i) pool.Allocate(100);
  pool.Reset();
  for (int i = 0; i < 100; ++i) pool.Allocate(100);
  pool.Release();
}
