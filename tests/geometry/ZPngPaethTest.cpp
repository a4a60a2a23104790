/*
 * Checks the in-place Paeth filter against a plain integer version of the predictor, then undoes
 * it and expects the original bytes back. Pixels of one to four bytes are covered.
 */
#include "ZPngPaeth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {
// The predictor written out from the PNG definition, on ints.
int Reference(int a, int b, int c) {
  // Ints are needed because p can run from -255 to 510. Ties favour a, then b: for a = 0, b = 3, c
  // = 2, p is 1, pa and pc are both 1, and a is returned.
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}
}  // namespace

TEST(ZPngPaethTest, FilterMatchesTheDefinitionAndRoundTripsForOneToFourBytes) {
  for (int bpp = 1; bpp <= 4; ++bpp) {
    SCOPED_TRACE(bpp);
    const int w = 7, rows = 5, n = w * bpp;
    std::vector<uint8_t> original(static_cast<size_t>(n * rows));
    uint32_t seed = 1234u + bpp;
    for (uint8_t& b : original) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    std::vector<uint8_t> filtered = original;
    ZPngFilterPaeth(filtered.data(), w, rows, bpp);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < n; ++j) {
        int a = j >= bpp ? original[i * n + j - bpp] : 0;
        int b = i > 0 ? original[(i - 1) * n + j] : 0;
        int c = (i > 0 && j >= bpp) ? original[(i - 1) * n + j - bpp] : 0;
        // Neighbours come from the unfiltered copy, with 0 beyond the left or top edge. The cast
        // wraps modulo 256, so 3 - 5 is stored as 254.
        ASSERT_EQ(filtered[i * n + j], static_cast<uint8_t>(original[i * n + j] - Reference(a, b, c)));
      }
    EXPECT_NE(filtered, original);
    ZPngUnfilterPaeth(filtered.data(), w, rows, bpp);
    EXPECT_EQ(filtered, original);
  }
}

TEST(ZPngPaethTest, BadArgumentsDoNothing) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4};
  ZPngFilterPaeth(nullptr, 2, 2, 1);
  ZPngFilterPaeth(bytes.data(), 0, 2, 1);
  ZPngUnfilterPaeth(bytes.data(), 2, -1, 1);
  ZPngUnfilterPaeth(bytes.data(), 2, 2, 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
}
