#include "ZPngPaeth.h"

#include <cstdlib>
#include <vector>

namespace {
inline uint8_t Predict(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Bytes in one row, or 0 when the arguments make no image.
size_t RowBytes(const uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel) {
  if (!pRows || nWidth <= 0 || nRows <= 0 || nBytesPerPixel <= 0) return 0;
  return static_cast<size_t>(nWidth) * static_cast<size_t>(nBytesPerPixel);
}
}  // namespace

void ZPngFilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel) {
  size_t nRow = RowBytes(pRows, nWidth, nRows, nBytesPerPixel);
  if (nRow == 0) return;
  size_t bpp = static_cast<size_t>(nBytesPerPixel);
  // Predictors use the unfiltered neighbours: keep the previous row's original bytes.
  std::vector<uint8_t> previous(nRow, 0), current(nRow);
  for (int32_t i = 0; i < nRows; ++i) {
    uint8_t* pRow = pRows + nRow * static_cast<size_t>(i);
    for (size_t j = 0; j < nRow; ++j) current[j] = pRow[j];
    for (size_t j = 0; j < nRow; ++j) {
      int a = j >= bpp ? current[j - bpp] : 0;
      int b = i > 0 ? previous[j] : 0;
      int c = (j >= bpp && i > 0) ? previous[j - bpp] : 0;
      pRow[j] = static_cast<uint8_t>(current[j] - Predict(a, b, c));
    }
    previous.swap(current);
  }
}

void ZPngUnfilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel) {
  size_t nRow = RowBytes(pRows, nWidth, nRows, nBytesPerPixel);
  if (nRow == 0) return;
  size_t bpp = static_cast<size_t>(nBytesPerPixel);
  for (int32_t i = 0; i < nRows; ++i) {
    uint8_t* pRow = pRows + nRow * static_cast<size_t>(i);
    const uint8_t* pUp = i > 0 ? pRow - nRow : nullptr;
    for (size_t j = 0; j < nRow; ++j) {
      int a = j >= bpp ? pRow[j - bpp] : 0;
      int b = pUp ? pUp[j] : 0;
      int c = (pUp && j >= bpp) ? pUp[j - bpp] : 0;
      pRow[j] = static_cast<uint8_t>(pRow[j] + Predict(a, b, c));
    }
  }
}
