#include "ZPngPaeth.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

// x86-64 always has SSE2; other machines take the plain loop.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QV_PAETH_SSE2 1
#else
#define QV_PAETH_SSE2 0
#endif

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

namespace {

// The first row predicts from the left neighbour only.
void UnfilterFirstRow(uint8_t* pRow, size_t nRow, size_t bpp) {
  for (size_t j = bpp; j < nRow; ++j) pRow[j] = static_cast<uint8_t>(pRow[j] + pRow[j - bpp]);
}

void UnfilterRowScalar(uint8_t* pRow, const uint8_t* pUp, size_t nRow, size_t bpp) {
  for (size_t j = 0; j < bpp && j < nRow; ++j) pRow[j] = static_cast<uint8_t>(pRow[j] + pUp[j]);
  for (size_t j = bpp; j < nRow; ++j)
    pRow[j] = static_cast<uint8_t>(pRow[j] + Predict(pRow[j - bpp], pUp[j], pUp[j - bpp]));
}

#if QV_PAETH_SSE2
inline __m128i Load16(const uint8_t* p, size_t bpp) {
  int32_t v = 0;
  std::memcpy(&v, p, bpp);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

inline __m128i Abs16(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// One pixel of 3 or 4 bytes in 16-bit lanes; a and c carry the left and upper-left
// neighbours from one pixel of the row to the next.
template <size_t kBpp>
inline void UnfilterPixel(uint8_t* pPixel, const uint8_t* pUp, __m128i& a, __m128i& c) {
  const __m128i mask = _mm_set1_epi16(0xFF);
  __m128i b = Load16(pUp, kBpp);
  __m128i x = Load16(pPixel, kBpp);
  __m128i pa = _mm_sub_epi16(b, c);  // p - a
  __m128i pb = _mm_sub_epi16(a, c);  // p - b
  __m128i pc = Abs16(_mm_add_epi16(pa, pb));
  pa = Abs16(pa);
  pb = Abs16(pb);
  __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
  __m128i nearest = Select(_mm_cmpeq_epi16(smallest, pa), a, Select(_mm_cmpeq_epi16(smallest, pb), b, c));
  a = _mm_and_si128(_mm_add_epi16(nearest, x), mask);
  int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
  std::memcpy(pPixel, &v, kBpp);
  c = b;
}

// K rows at once along a diagonal: row k works one pixel behind row k - 1, whose
// pixel above it is then done. The rows' chains of left neighbours are
// independent, so the processor overlaps them.
template <size_t kBpp, int K>
void UnfilterRowsSse2(uint8_t* pFirst, size_t nRow, size_t nPixels) {
  __m128i a[K], c[K];
  for (int k = 0; k < K; ++k) a[k] = c[k] = _mm_setzero_si128();
  for (size_t t = 0; t < nPixels + K - 1; ++t)
    for (int k = 0; k < K; ++k) {
      if (t < size_t(k) || t - k >= nPixels) continue;
      uint8_t* pPixel = pFirst + size_t(k) * nRow + (t - k) * kBpp;
      UnfilterPixel<kBpp>(pPixel, pPixel - nRow, a[k], c[k]);
    }
}

// As above with two rows of the diagonal in one register, a pixel of each in its
// half: 2K rows, the register of pair k holding rows 2k and 2k + 1. A half whose
// row has not started yet is fed zeros, which keeps its neighbours at zero.
template <size_t kBpp, int K>
void UnfilterRowPairsSse2(uint8_t* pFirst, size_t nRow, size_t nPixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mask = _mm_set1_epi16(0xFF);
  __m128i a[K], c[K];
  for (int k = 0; k < K; ++k) a[k] = c[k] = zero;
  const ptrdiff_t nWidth = static_cast<ptrdiff_t>(nPixels);
  for (ptrdiff_t t = 0; t < nWidth + 2 * K - 1; ++t)
    for (int k = 0; k < K; ++k) {
      ptrdiff_t j0 = t - 2 * k, j1 = j0 - 1;
      bool b0 = j0 >= 0 && j0 < nWidth, b1 = j1 >= 0 && j1 < nWidth;
      if (!b0 && !b1) continue;
      // Only pixels inside their rows are addressed.
      uint8_t* p0 = b0 ? pFirst + size_t(2 * k) * nRow + size_t(j0) * kBpp : nullptr;
      uint8_t* p1 = b1 ? pFirst + size_t(2 * k + 1) * nRow + size_t(j1) * kBpp : nullptr;
      int32_t up0 = 0, up1 = 0, x0 = 0, x1 = 0;
      if (b0) {
        std::memcpy(&up0, p0 - nRow, kBpp);
        std::memcpy(&x0, p0, kBpp);
      }
      if (b1) {
        std::memcpy(&up1, p1 - nRow, kBpp);
        std::memcpy(&x1, p1, kBpp);
      }
      __m128i b = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(up0), _mm_cvtsi32_si128(up1)), zero);
      __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(x0), _mm_cvtsi32_si128(x1)), zero);
      __m128i pa = _mm_sub_epi16(b, c[k]);
      __m128i pb = _mm_sub_epi16(a[k], c[k]);
      __m128i pc = Abs16(_mm_add_epi16(pa, pb));
      pa = Abs16(pa);
      pb = Abs16(pb);
      __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
      __m128i nearest =
          Select(_mm_cmpeq_epi16(smallest, pa), a[k], Select(_mm_cmpeq_epi16(smallest, pb), b, c[k]));
      a[k] = _mm_and_si128(_mm_add_epi16(nearest, x), mask);
      c[k] = b;
      __m128i packed = _mm_packus_epi16(a[k], a[k]);
      if (b0) {
        int32_t v = _mm_cvtsi128_si32(packed);
        std::memcpy(p0, &v, kBpp);
      }
      if (b1) {
        int32_t v = _mm_cvtsi128_si32(_mm_srli_si128(packed, 4));
        std::memcpy(p1, &v, kBpp);
      }
    }
}

template <size_t kBpp>
void UnfilterRowsSse2(uint8_t* pFirst, size_t nRow, int32_t nCount) {
  size_t nPixels = nRow / kBpp;
  int32_t i = 0;
  for (; i + 8 <= nCount; i += 8) UnfilterRowPairsSse2<kBpp, 4>(pFirst + size_t(i) * nRow, nRow, nPixels);
  for (; i + 4 <= nCount; i += 4) UnfilterRowsSse2<kBpp, 4>(pFirst + size_t(i) * nRow, nRow, nPixels);
  for (; i < nCount; ++i) UnfilterRowsSse2<kBpp, 1>(pFirst + size_t(i) * nRow, nRow, nPixels);
}
#endif

// Rows after the first, each with the row above it already reversed.
void UnfilterRows(uint8_t* pFirst, size_t nRow, int32_t nCount, size_t bpp) {
#if QV_PAETH_SSE2
  if (bpp == 4) return UnfilterRowsSse2<4>(pFirst, nRow, nCount);
  if (bpp == 3) return UnfilterRowsSse2<3>(pFirst, nRow, nCount);
#endif
  for (int32_t i = 0; i < nCount; ++i) {
    uint8_t* pRow = pFirst + nRow * static_cast<size_t>(i);
    UnfilterRowScalar(pRow, pRow - nRow, nRow, bpp);
  }
}

}  // namespace

void ZPngUnfilterPaeth(uint8_t* pRows, int32_t nWidth, int32_t nRows, int32_t nBytesPerPixel) {
  size_t nRow = RowBytes(pRows, nWidth, nRows, nBytesPerPixel);
  if (nRow == 0) return;
  UnfilterFirstRow(pRows, nRow, static_cast<size_t>(nBytesPerPixel));
  if (nRows > 1) UnfilterRows(pRows + nRow, nRow, nRows - 1, static_cast<size_t>(nBytesPerPixel));
}
