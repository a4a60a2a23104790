// Allocation strategies shared by arrays and pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CZFlexArray.h"

// Kind 1 takes cache-aligned memory from the task-pool library (so per-thread
// arrays never share a cache line); every other kind uses the C heap.
class CZAllocator {
 public:
  static constexpr int32_t kKindHeap = 0;
  static constexpr int32_t kKindCacheAligned = 1;

  explicit CZAllocator(int32_t nKind = kKindHeap) : m_nKind(nKind) {}

  void* Allocate(size_t nSize) const;
  void Free(void* pBlock, size_t nSize) const;

  int32_t GetKind() const { return m_nKind; }

 private:
  int32_t m_nKind;
};

// Bump allocator over blocks of a fixed size: hands out 8-byte-aligned pieces
// that are never freed one by one, only all at once by Reset or Release.
class CZPoolAllocator {
 public:
  CZPoolAllocator();
  ~CZPoolAllocator();
  CZPoolAllocator(const CZPoolAllocator&) = delete;
  CZPoolAllocator& operator=(const CZPoolAllocator&) = delete;

  // A null allocator means the C heap. 0 KB gives 1024-byte blocks.
  void Init(CZAllocator* pAllocator, uint32_t nBlockSizeKB);
  // Null when the pool is not initialised.
  void* Allocate(uint32_t nSize);
  void Reset();
  void Release();
  uint64_t GetBytesHeld() const;

  uint32_t GetBlockSize() const { return m_nBlockSize; }
  bool IsInitialized() const { return m_pCurrentBlock != nullptr; }

 private:
  void* ObtainBlock(size_t nSize);
  void FreeBlock(void* pBlock);

  uint32_t m_nBlockSize;
  uint8_t* m_pCurrentBlock;
  int32_t m_nBytesUsed;
  CZFlexArray m_UsedBlocks;
  CZFlexArray m_FreeBlocks;
  CZAllocator* m_pAllocator;
  CZAllocator m_HeapAllocator;  // stands in when Init is given no allocator
};
