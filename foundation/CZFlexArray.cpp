/*
 * A growable array of cells with separate count and capacity, whose storage comes from the C++
 * heap, an allocator or a block lent by someone else. m_pAllocator tells the three apart: null
 * means new and delete[], the address of g_BorrowedCells means lent cells, and anything else is
 * called for memory. Growth obtains the new block first, copies, then gives up the old one through
 * FreeCells, which also ends a loan. Appends and sorted inserts are built on InsertGap.
 */
#include "CZFlexArray.h"

#include <cstdint>
#include <cstring>

#include "CZAllocator.h"

// Also forgets the allocator, so an array reused afterwards grows on the C++ heap. The cells are
// released first, because FreeCells needs the allocator and the capacity.
void CZFlexArray::FreeBuffer() {
  if (m_pElems) FreeCells(m_pElems, m_nCapacity);
  m_pElems = nullptr;
  m_nNbElems = 0;
  m_nCapacity = 0;
  m_pAllocator = nullptr;
}

namespace {
// Marks an array whose cells belong to a block of someone else's; never allocates.
CZAllocator g_BorrowedCells;
}  // namespace

// Starts with a count of 0 whatever the cells contain. The lender keeps ownership and must keep
// the block alive while the array uses it. A null block or a capacity of 0 just leaves the array
// empty.
void CZFlexArray::BorrowCells(SZUArrayElem* pCells, int nCapacity) {
  FreeBuffer();
  if (!pCells || nCapacity <= 0) return;
  m_pElems = pCells;
  m_nCapacity = nCapacity;
  m_pAllocator = &g_BorrowedCells;
}

bool CZFlexArray::IsBorrowingCells() const {
  return m_pAllocator == &g_BorrowedCells;
}

SZUArrayElem* CZFlexArray::AllocCells(int n) {
  // An array on lent cells grows into a heap block, matching the null allocator that FreeCells
  // leaves behind.
  if (m_pAllocator && m_pAllocator != &g_BorrowedCells)
    return static_cast<SZUArrayElem*>(m_pAllocator->Allocate(static_cast<size_t>(n) * sizeof(SZUArrayElem)));
  return new SZUArrayElem[n];
}

// Must run after AllocCells and the copy when growing: it may change m_pAllocator, which decides
// how the next block is released.
void CZFlexArray::FreeCells(SZUArrayElem* p, int nCapacity) {
  if (m_pAllocator == &g_BorrowedCells) {
    // Leaving the borrowed cells: whatever the array holds next is its own heap block.
    m_pAllocator = nullptr;
    return;
  }
  if (m_pAllocator)
    m_pAllocator->Free(p, static_cast<size_t>(nCapacity) * sizeof(SZUArrayElem));
  else
    delete[] p;
}

// QuickSort tests for exactly 1 and 0 and takes any other result as less, so greater must be
// reported as 1.
int CZFlexArray::Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const {
  if (pA->m_nInt > pB->m_nInt) return 1;
  if (pA->m_nInt < pB->m_nInt) return -1;
  return 0;
}

int CZFlexArray::FindPtr(const void* p) const {
  for (int i = 0; i < m_nNbElems; ++i)
    if (m_pElems[i].m_pPtr == p) return i;
  return -1;
}

int CZFlexArray::FindInt(int32_t n) const {
  for (int i = 0; i < m_nNbElems; ++i)
    if (m_pElems[i].m_nInt == n) return i;
  return -1;
}

// Sorts the inclusive range nFirst to nLast in place; equal cells may change their relative order.
void CZFlexArray::QuickSort(int nFirst, int nLast) {
  // Three-way partitioning keeps runs of equal cells from degrading the sort.
  while (nFirst < nLast) {
    if (nLast == nFirst + 1) {
      if (Compare(&m_pElems[nFirst], &m_pElems[nLast]) == 1) {
        SZUArrayElem t = m_pElems[nFirst];
        m_pElems[nFirst] = m_pElems[nLast];
        m_pElems[nLast] = t;
      }
      return;
    }
    // Held by value, since the swaps below may move the pivot's cell.
    SZUArrayElem pivot = m_pElems[nFirst + (nLast - nFirst) / 2];
    int lt = nFirst - 1;
    int gt = nLast + 1;
    int i = nFirst;
    // Cells up to lt are less than the pivot, those from lt + 1 to i - 1 equal it, and those from
    // gt on are greater. For 3, 2, 2, 1 the pivot is 2 and the pass gives 1, 2, 2, 3 with lt = 0
    // and gt = 3, so both 2s are finished.
    while (i < gt) {
      int r = Compare(&m_pElems[i], &pivot);
      if (r == 0) {
        ++i;
      } else if (r == 1) {
        // i stays put, because the cell swapped in from the end has not been compared yet.
        --gt;
        if (i != gt) {
          SZUArrayElem t = m_pElems[i];
          m_pElems[i] = m_pElems[gt];
          m_pElems[gt] = t;
        }
      } else {
        ++lt;
        if (i != lt) {
          SZUArrayElem t = m_pElems[i];
          m_pElems[i] = m_pElems[lt];
          m_pElems[lt] = t;
        }
        ++i;
      }
    }
    // Recurse into the smaller side and loop over the larger, so depth stays logarithmic.
    if (lt - nFirst < nLast - gt) {
      if (nFirst < lt) QuickSort(nFirst, lt);
      nFirst = gt;
    } else {
      if (gt < nLast) QuickSort(gt, nLast);
      nLast = lt;
    }
  }
}

// Returns the resulting count, unchanged for a bad index. Capacity is kept for later insertions.
int CZFlexArray::RemoveAt(int nIndex) {
  if (nIndex < 0 || nIndex >= m_nNbElems) return m_nNbElems;
  std::memmove(m_pElems + nIndex, m_pElems + nIndex + 1,
               static_cast<size_t>(m_nNbElems - nIndex - 1) * sizeof(SZUArrayElem));
  return --m_nNbElems;
}

// n is room beyond the current count, not a total. With 5 elements and capacity 8, Reserve(3) does
// nothing and Reserve(4) reallocates to 9.
void CZFlexArray::Reserve(int n) {
  if (n <= m_nCapacity - m_nNbElems) return;
  // A total past the 32-bit count does not fit: ignored, as out-of-range arguments are.
  int64_t nTotal = static_cast<int64_t>(m_nNbElems) + n;
  if (nTotal > INT32_MAX) return;
  int nNew = static_cast<int>(nTotal);
  SZUArrayElem* pNew = AllocCells(nNew);
  if (m_nNbElems > 0) std::memcpy(pNew, m_pElems, static_cast<size_t>(m_nNbElems) * sizeof(SZUArrayElem));
  if (m_pElems) FreeCells(m_pElems, m_nCapacity);
  m_pElems = pNew;
  m_nCapacity = nNew;
}

void CZFlexArray::InsertGap(int n, int nIndex) {
  if (n <= 0 || nIndex < 0 || nIndex > m_nNbElems) return;
  if (static_cast<int64_t>(m_nNbElems) + n > INT32_MAX) return;
  size_t nTail = static_cast<size_t>(m_nNbElems - nIndex) * sizeof(SZUArrayElem);
  if (m_nNbElems + n <= m_nCapacity) {
    // The ranges can overlap, so this must be memmove; the gap still holds old values that the
    // caller overwrites.
    std::memmove(m_pElems + nIndex + n, m_pElems + nIndex, nTail);
  } else {
    // Grows to the exact size needed, so appending one by one reallocates each time unless Reserve
    // made room beforehand.
    int nNew = m_nNbElems + n;
    SZUArrayElem* pNew = AllocCells(nNew);
    if (nIndex > 0) std::memcpy(pNew, m_pElems, static_cast<size_t>(nIndex) * sizeof(SZUArrayElem));
    if (nTail) std::memcpy(pNew + nIndex + n, m_pElems + nIndex, nTail);
    if (m_pElems) FreeCells(m_pElems, m_nCapacity);
    m_pElems = pNew;
    m_nCapacity = nNew;
  }
  m_nNbElems += n;
}

// Expects ascending order. An equal value goes after its equals, or is refused with index -1 when
// bUnique is set.
void CZFlexArray::InsertSortedFloat(float fValue, bool bUnique, int* pOutIndex) {
  int i = 0;
  for (; i < m_nNbElems; ++i) {
    float f = m_pElems[i].m_fFloat;
    if (bUnique && f == fValue) {
      if (pOutIndex) *pOutIndex = -1;
      return;
    }
    if (f > fValue) break;
  }
  InsertGap(1, i);
  m_pElems[i].m_pPtr = nullptr;
  m_pElems[i].m_fFloat = fValue;
  if (pOutIndex) *pOutIndex = i;
}

// Searches the whole array on each call. A pointer already present leaves the array as it was and
// reports -1.
void CZFlexArray::AppendPtrUnique(void* p, int* pOutIndex) {
  if (FindPtr(p) >= 0) {
    if (pOutIndex) *pOutIndex = -1;
    return;
  }
  if (pOutIndex) *pOutIndex = m_nNbElems;
  AppendPtr(p);
}

void CZFlexArray::AppendPtr(void* p) {
  InsertGap(1, m_nNbElems);
  m_pElems[m_nNbElems - 1].m_pPtr = p;
}

void CZFlexArray::AppendInt(int32_t n) {
  InsertGap(1, m_nNbElems);
  // Clears the pointer member before storing the integer, since InsertGap leaves the cell's old
  // contents in place.
  m_pElems[m_nNbElems - 1].m_pPtr = nullptr;
  m_pElems[m_nNbElems - 1].m_nInt = n;
}

void CZFlexArray::AppendFloat(float f) {
  InsertGap(1, m_nNbElems);
  m_pElems[m_nNbElems - 1].m_pPtr = nullptr;
  m_pElems[m_nNbElems - 1].m_fFloat = f;
}
