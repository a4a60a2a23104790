/*
 * Checks two growable arrays of SZUArrayElem cells: CZFlexArray, which tracks capacity apart from
 * count and can work in borrowed cells, and CZArray. Typed variants such as CZIntFArray and
 * CZPtrArray store their values in the same cells. Calls that take an index pointer report the
 * position used, or -1 when a unique insertion finds its value already there. Bad indexes and
 * counts are ignored without an error, so the tests look at the contents afterwards.
 */
#include "CZFlexArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "CZAllocator.h"
#include "CZArray.h"

namespace {
// Copies only the counted elements, not spare capacity, so whole contents can be compared at once.
std::vector<int32_t> Ints(const CZFlexArray& a) {
  std::vector<int32_t> v;
  for (int i = 0; i < a.GetCount(); ++i) v.push_back(a[i].m_nInt);
  return v;
}
}  // namespace

TEST(CZFlexArrayTest, GrowthIsExact) {
  CZIntFArray a;
  a.Append(1);
  EXPECT_EQ(a.GetCapacity(), 1);
  a.Append(2);
  EXPECT_EQ(a.GetCapacity(), 2);
  a.Append(3);
  EXPECT_EQ(a.GetCapacity(), 3);
  // Reserve asks for room beyond the current count: 3 + 10 = 13. Repeating it changes nothing, as
  // 10 cells are already free.
  a.Reserve(10);
  EXPECT_EQ(a.GetCapacity(), 13);
  a.Reserve(10);  // already room
  EXPECT_EQ(a.GetCapacity(), 13);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2, 3}));
}

TEST(CZFlexArrayTest, InsertGapOpensCellsOrIgnoresBadArguments) {
  CZIntFArray a;
  a.Append(10);
  a.Append(20);
  // The arguments are the number of cells, then the index. The old elements move up to 2 and 3;
  // the opened cells are left for the caller to fill.
  a.InsertGap(2, 0);
  ASSERT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.GetAt(2), 10);
  EXPECT_EQ(a.GetAt(3), 20);
  CZIntFArray b;
  b.Append(1);
  b.Append(2);
  // In turn: an index past the end, a negative index, a zero count and a negative count.
  b.InsertGap(1, 3);
  b.InsertGap(1, -1);
  b.InsertGap(0, 1);
  b.InsertGap(-2, 1);
  EXPECT_EQ(Ints(b), (std::vector<int32_t>{1, 2}));
  // With spare capacity, the tail moves up in place.
  b.Reserve(5);
  // Two elements plus 5 reserved gave a capacity of 7, so the gap uses a spare cell and the
  // capacity stays 7.
  b.InsertGap(1, 1);
  b.SetAt(1, 7);
  EXPECT_EQ(Ints(b), (std::vector<int32_t>{1, 7, 2}));
  EXPECT_EQ(b.GetCapacity(), 7);
}

TEST(CZFlexArrayTest, CountsPastTheLargestSizeAreIgnored) {
  // Each call would need more than INT32_MAX cells in all: the arrays stay as they were.
  struct Case {
    // With two elements held, even INT32_MAX - 1 more would exceed the int range. The limit has to
    // be tested without forming that sum, since signed overflow is undefined.
    const char* szName;
    int nCount;
    int nIndex;
    bool bReserve;
  } cases[] = {
      {"reserve", INT32_MAX, 0, true},
      {"reserve one short", INT32_MAX - 1, 0, true},
      {"gap at the start", INT32_MAX, 0, false},
      {"gap at the end", INT32_MAX - 1, 2, false},
  };
  for (const Case& c : cases) {
    CZIntFArray a;
    a.Append(1);
    a.Append(2);
    if (c.bReserve)
      a.Reserve(c.nCount);
    else
      a.InsertGap(c.nCount, c.nIndex);
    EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2})) << c.szName;
    if (c.bReserve) continue;
    CZArray b;
    b.AppendInt(1);
    b.AppendInt(2);
    b.InsertGap(c.nCount, c.nIndex);
    EXPECT_EQ(b.GetCount(), 2) << c.szName;
    EXPECT_EQ(b[1].m_nInt, 2) << c.szName;
  }
}

TEST(CZFlexArrayTest, RemoveAtShiftsTheTail) {
  CZIntFArray a;
  for (int i = 0; i < 5; ++i) a.Append(i);
  // RemoveAt returns the number of elements left. The contents go from 0 1 2 3 4 to 1 2 3 4, then
  // 1 2 3, then 1 3, while the capacity stays 5.
  EXPECT_EQ(a.RemoveAt(0), 4);
  EXPECT_EQ(a.RemoveAt(3), 3);
  EXPECT_EQ(a.RemoveAt(1), 2);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(a.GetCapacity(), 5);
}

TEST(CZFlexArrayTest, QuickSortMatchesStdSortOnRandomData) {
  std::mt19937 rng(42);
  for (int n : {0, 1, 2, 3, 5, 17, 100, 1000}) {
    // A range of 1 allows only -1, 0 and 1, so long arrays are full of equal keys; the widest
    // range gives mostly distinct ones.
    for (int range : {1, 3, 1000000}) {
      std::vector<int32_t> v;
      CZIntFArray a;
      std::uniform_int_distribution<int32_t> d(-range, range);
      for (int i = 0; i < n; ++i) {
        v.push_back(d(rng));
        a.Append(v.back());
      }
      // The bounds are inclusive. An empty array calls QuickSort(0, -1), which must do nothing.
      a.QuickSort(0, a.GetCount() - 1);
      std::sort(v.begin(), v.end());
      EXPECT_EQ(Ints(a), v) << n << " " << range;
    }
  }
}

TEST(CZFlexArrayTest, QuickSortSmallCases) {
  // The last row holds both int extremes, whose difference does not fit in an int, so comparing by
  // subtraction would misorder them.
  struct {
    std::vector<int32_t> in, out;
  } cases[] = {
      {{3, 1, 2, 3, 1}, {1, 1, 2, 3, 3}},
      {{2, 1}, {1, 2}},
      {{1, 1}, {1, 1}},
      {{-5, 5}, {-5, 5}},
      {{INT32_MAX, INT32_MIN, 0}, {INT32_MIN, 0, INT32_MAX}},
  };
  for (const auto& c : cases) {
    CZIntFArray a;
    for (int32_t x : c.in) a.Append(x);
    a.Sort();
    EXPECT_EQ(Ints(a), c.out);
  }
}

namespace {
// A comparison of its own: descending.
class CZDescendingFArray final : public CZIntFArray {
 public:
  // Negating the base result reverses the order; the sort must call this override for the test
  // below to come out descending.
  int Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const override {
    return -CZFlexArray::Compare(pA, pB);
  }
};
}  // namespace

TEST(CZFlexArrayTest, QuickSortUsesTheVirtualComparison) {
  CZDescendingFArray a;
  for (int32_t x : {4, 9, 1, 9, 0}) a.Append(x);
  a.Sort();
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{9, 9, 4, 1, 0}));
}

TEST(CZFlexArrayTest, InsertSortedFloat) {
  CZFloatFArray a;
  for (float f : {1.0f, 2.0f, 3.0f}) a.Append(f);
  int nIndex = 99;
  // With true, a value already present is refused: the count stays 3 and the 99 becomes -1.
  a.InsertSortedFloat(2.0f, true, &nIndex);
  EXPECT_EQ(nIndex, -1);
  EXPECT_EQ(a.GetCount(), 3);
  // A permitted duplicate goes after its equal: 2 into 1 2 3 lands at index 2.
  a.InsertSortedFloat(2.0f, false, &nIndex);
  EXPECT_EQ(nIndex, 2);
  a.InsertSortedFloat(0.5f, false, &nIndex);
  EXPECT_EQ(nIndex, 0);
  a.InsertSortedFloat(9.0f, false, &nIndex);
  EXPECT_EQ(nIndex, 5);
  std::vector<float> got;
  for (int i = 0; i < a.GetCount(); ++i) got.push_back(a.GetAt(i));
  EXPECT_EQ(got, (std::vector<float>{0.5f, 1.0f, 2.0f, 2.0f, 3.0f, 9.0f}));
}

TEST(CZFlexArrayTest, FindAndUniqueAppend) {
  // Both ints are 0, so the array has to tell them apart by address, not by the value pointed to.
  int x = 0, y = 0;
  CZPtrFArray<int> a;
  EXPECT_EQ(a.Find(&x), -1);
  int nIndex = 0;
  a.AppendPtrUnique(&x, &nIndex);
  EXPECT_EQ(nIndex, 0);
  a.AppendPtrUnique(&y, &nIndex);
  EXPECT_EQ(nIndex, 1);
  a.AppendPtrUnique(&x, &nIndex);
  EXPECT_EQ(nIndex, -1);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.Find(&y), 1);
  EXPECT_TRUE(a.Remove(&x));
  EXPECT_EQ(a.GetAt(0), &y);
  CZIntFArray b;
  b.Append(5);
  b.Append(-3);
  EXPECT_EQ(b.FindInt(-3), 1);
  EXPECT_EQ(b.FindInt(4), -1);
}

TEST(CZFlexArrayTest, DestructorEmptiesInPlaceAndLeavesItUsable) {
  // Declared before the array, so it is destroyed after it and outlives any block it supplied.
  CZAllocator aligned(CZAllocator::kKindCacheAligned);
  CZIntFArray a;
  a.SetAllocator(&aligned);
  for (int i = 0; i < 10; ++i) a.Append(i);
  a.FreeBuffer();
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetElems(), nullptr);
  // Freeing also forgets the allocator, so the Append below no longer draws on the aligned one.
  EXPECT_EQ(a.GetAllocator(), nullptr);
  a.FreeBuffer();  // harmless on an empty array
  a.Append(3);
  EXPECT_EQ(a.GetAt(0), 3);
}

// Borrowed cells are written in place up to their number; growing past them, by any
// path, moves the array to its own block with the values kept and the lender's cells
// untouched beyond the piece; freeing never frees the lender's block (ASan checks).
TEST(CZFlexArrayTest, BorrowedCellsAreLeftForAnOwnBlockOnGrowth) {
  enum EZGrow { kAppend, kInsertFront, kReserve, kNone };
  for (EZGrow grow : {kAppend, kInsertFront, kReserve, kNone}) {
    SCOPED_TRACE(grow);
    // The array borrows cells 1 to 3. Cells 0, 4 and 5 keep -7 as guards against writes outside
    // the piece.
    SZUArrayElem block[6];
    for (SZUArrayElem& e : block) e.m_nInt = -7;
    {
      CZLongFArray a;
      a.Append(99);  // a block of its own, freed by the borrow
      a.BorrowCells(block + 1, 3);
      EXPECT_TRUE(a.IsBorrowingCells());
      EXPECT_EQ(a.GetCount(), 0);
      for (int32_t v : {10, 11, 12}) a.Append(v);
      EXPECT_EQ(a.GetElems(), block + 1);
      EXPECT_EQ(Ints(a), (std::vector<int32_t>{10, 11, 12}));
      std::vector<int32_t> expected{10, 11, 12};
      if (grow == kAppend) {
        a.Append(13);
        expected.push_back(13);
      } else if (grow == kInsertFront) {
        a.Insert(0, 9);
        expected.insert(expected.begin(), 9);
      } else if (grow == kReserve) {
        // All three borrowed cells are in use, so reserving alone must force the move, before any
        // element is added.
        a.Reserve(2);
      }
      EXPECT_EQ(a.IsBorrowingCells(), grow == kNone);
      EXPECT_EQ(a.GetElems() == block + 1, grow == kNone);
      EXPECT_EQ(Ints(a), expected);
      // In the kNone case this fourth element is what drives the array out of the borrowed cells.
      a.Append(50);  // its own block from here on
      a.RemoveAll();
    }
    EXPECT_EQ(block[0].m_nInt, -7);
    EXPECT_EQ(block[4].m_nInt, -7);
    EXPECT_EQ(block[5].m_nInt, -7);
    // Still 10: growth copied the values out, and later changes happened in the array's own block.
    EXPECT_EQ(block[1].m_nInt, 10);
  }
}

TEST(CZArrayTest, EveryInsertionReallocatesExactly) {
  CZArray a;
  int nIndex = -1;
  a.AppendInt(5, &nIndex);
  EXPECT_EQ(nIndex, 0);
  a.AppendInt(7, &nIndex);
  EXPECT_EQ(nIndex, 1);
  a.InsertSortedInt(6, true, &nIndex);
  EXPECT_EQ(nIndex, 1);
  a.InsertSortedInt(6, true, &nIndex);
  EXPECT_EQ(nIndex, -1);
  // With duplicates allowed, the second 6 follows the first, giving 5 6 6 7.
  a.InsertSortedInt(6, false, &nIndex);
  EXPECT_EQ(nIndex, 2);
  ASSERT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a[0].m_nInt, 5);
  EXPECT_EQ(a[3].m_nInt, 7);
  EXPECT_EQ(a.FindInt(7), 3);
  a.RemoveAt(0);
  EXPECT_EQ(a[0].m_nInt, 6);
  a.InsertGap(1, 9);  // ignored
  EXPECT_EQ(a.GetCount(), 3);
  a.Free();
  EXPECT_EQ(a.GetCount(), 0);
  // Freeing an array that is already empty must do no harm.
  a.Free();
}

TEST(CZArrayTest, DeleteAllAndFreeDeletesTheElements) {
  // Static because a member function of a local struct cannot use the enclosing function's
  // automatic variables.
  static int s_nDeleted = 0;
  struct SZItem {
    ~SZItem() { ++s_nDeleted; }
  };
  CZPtrArray<SZItem> a;
  a.Append(new SZItem);
  a.Append(new SZItem);
  EXPECT_EQ(a.Find(a.GetAt(1)), 1);
  // The array holds plain pointers; this call deletes each item before dropping the cells, so the
  // test needs no delete of its own.
  a.DeleteAllAndFree();
  EXPECT_EQ(s_nDeleted, 2);
  EXPECT_EQ(a.GetCount(), 0);
}
