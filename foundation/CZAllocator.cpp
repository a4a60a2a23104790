/*
 * Hands out memory in two ways: straight from the C heap or TBB's cache-aligned allocator, or as
 * pieces cut in turn from larger blocks. The pool takes its blocks from such an allocator and
 * frees no single piece. Init must come first; Allocate then moves through the current block and
 * parks full ones in the used list, Reset makes them available again, and Release gives everything
 * back.
 */
#include "CZAllocator.h"

#include <tbb/cache_aligned_allocator.h>

#include <cstdlib>

void* CZAllocator::Allocate(size_t nSize) const {
  if (m_nKind == kKindCacheAligned) return tbb::cache_aligned_allocator<uint8_t>().allocate(nSize);
  return std::malloc(nSize);
}

// The kind must be the one the block was allocated with, since the two heaps cannot free each
// other's memory. Null is ignored.
void CZAllocator::Free(void* pBlock, size_t nSize) const {
  if (!pBlock) return;
  if (m_nKind == kKindCacheAligned) {
    tbb::cache_aligned_allocator<uint8_t>().deallocate(static_cast<uint8_t*>(pBlock), nSize);
    return;
  }
  std::free(pBlock);
}

CZPoolAllocator::CZPoolAllocator()
    : m_nBlockSize(0), m_pCurrentBlock(nullptr), m_nBytesUsed(0), m_pAllocator(nullptr) {}

CZPoolAllocator::~CZPoolAllocator() {
  if (m_pCurrentBlock || m_UsedBlocks.GetCount() || m_FreeBlocks.GetCount()) Release();
}

void* CZPoolAllocator::ObtainBlock(size_t nSize) {
  return m_pAllocator->Allocate(nSize);
}

void CZPoolAllocator::FreeBlock(void* pBlock) {
  m_pAllocator->Free(pBlock, m_nBlockSize);
}

// Null selects the pool's own heap allocator; one passed in must stay alive until Release. The
// lists get the allocator before Reserve, so that their buffers come from it as well. A size of 0
// KB counts as 1.
void CZPoolAllocator::Init(CZAllocator* pAllocator, uint32_t nBlockSizeKB) {
  m_pAllocator = pAllocator ? pAllocator : &m_HeapAllocator;
  m_UsedBlocks.SetAllocator(m_pAllocator);
  m_FreeBlocks.SetAllocator(m_pAllocator);
  m_nBlockSize = (nBlockSizeKB == 0 ? 1u : nBlockSizeKB) * 1024u;
  m_UsedBlocks.Reserve(32);
  m_FreeBlocks.Reserve(32);
  m_pCurrentBlock = static_cast<uint8_t*>(ObtainBlock(m_nBlockSize));
  m_nBytesUsed = 0;
}

// Returns null before Init and after Release, when there is no current block.
void* CZPoolAllocator::Allocate(uint32_t nSize) {
  if (!m_pCurrentBlock) return nullptr;
  // Rounds up to a multiple of 8, so that the next piece starts aligned: 13 becomes 16. The sum is
  // 64-bit so that a size near the 32-bit limit cannot wrap to a small one.
  uint64_t nRounded = (static_cast<uint64_t>(nSize) + 7u) & ~static_cast<uint64_t>(7u);
  if (nRounded > m_nBlockSize) {
    // A piece larger than a block gets an allocation of its own, and the current block stays open
    // for later small ones.
    void* pPiece = ObtainBlock(static_cast<size_t>(nRounded));
    m_UsedBlocks.AppendPtr(pPiece);
    return pPiece;
  }
  // With 1024-byte blocks and 1000 bytes used, a request for 30 rounds to 32 and does not fit; the
  // last 24 bytes stay unused until the block is filled afresh.
  if (static_cast<uint64_t>(m_nBytesUsed) + nRounded > m_nBlockSize) {
    m_UsedBlocks.AppendPtr(m_pCurrentBlock);
    int nFree = m_FreeBlocks.GetCount();
    if (nFree > 0) {
      m_pCurrentBlock = static_cast<uint8_t*>(m_FreeBlocks[nFree - 1].m_pPtr);
      m_FreeBlocks.RemoveAt(nFree - 1);
    } else {
      m_pCurrentBlock = static_cast<uint8_t*>(ObtainBlock(m_nBlockSize));
    }
    m_nBytesUsed = 0;
  }
  void* pPiece = m_pCurrentBlock + m_nBytesUsed;
  m_nBytesUsed += static_cast<int32_t>(nRounded);
  return pPiece;
}

// Every piece handed out before becomes invalid, as its memory will be handed out again. Nothing
// goes back to the allocator; the current block is kept and refilled from its start.
void CZPoolAllocator::Reset() {
  int nUsed = m_UsedBlocks.GetCount();
  m_FreeBlocks.Reserve(nUsed);
  for (int i = 0; i < nUsed; ++i) m_FreeBlocks.AppendPtr(m_UsedBlocks[i].m_pPtr);
  m_UsedBlocks.RemoveAll();
  m_nBytesUsed = 0;
}

void CZPoolAllocator::Release() {
  CZAllocator* pAllocator = m_pAllocator ? m_pAllocator : &m_HeapAllocator;
  m_pAllocator = pAllocator;
  for (int i = 0; i < m_UsedBlocks.GetCount(); ++i) FreeBlock(m_UsedBlocks[i].m_pPtr);
  for (int i = 0; i < m_FreeBlocks.GetCount(); ++i) FreeBlock(m_FreeBlocks[i].m_pPtr);
  // The lists' buffers came from the same allocator; free them while it is known.
  m_UsedBlocks.FreeBuffer();
  m_FreeBlocks.FreeBuffer();
  FreeBlock(m_pCurrentBlock);
  m_pCurrentBlock = nullptr;
  m_nBytesUsed = 0;
  // Cleared last, as FreeBlock needs it; Init must run again before the pool can be used.
  m_pAllocator = nullptr;
}

uint64_t CZPoolAllocator::GetBytesHeld() const {
  uint64_t nBlocks =
      static_cast<uint64_t>(m_UsedBlocks.GetCount()) + m_FreeBlocks.GetCount() + (m_pCurrentBlock ? 1u : 0u);
  return nBlocks * m_nBlockSize;
}
