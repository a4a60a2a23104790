/*
 * Keeps weighted sums of samples per pixel in three parallel planes that share one cell index.
 * Splat turns a sample into one to four cell weights and Put stores each share, either overwriting
 * or adding. Resize must run before samples are stored.
 */
#include "SZRTAccumulation.h"

#include <cmath>

void tagSZRTAccumulation::Resize(int32_t nWidth, int32_t nHeight, bool bFilter) {
  if (nWidth < 0) nWidth = 0;
  if (nHeight < 0) nHeight = 0;
  // A repeated call with the same settings keeps the sums; starting over then takes Clear.
  if (nWidth == m_nWidth && nHeight == m_nHeight && bFilter == m_bFilter && !m_Weight.empty()) return;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_bFilter = bFilter;
  m_nBorder = bFilter ? 1 : 0;
  m_nStrideWidth = nWidth + 2 * m_nBorder;
  m_nStrideHeight = nHeight + 2 * m_nBorder;
  size_t nCells = static_cast<size_t>(m_nStrideWidth) * static_cast<size_t>(m_nStrideHeight);
  if (nWidth == 0 || nHeight == 0) nCells = 0;
  m_Weight.assign(nCells, 0.0f);
  m_Colour.assign(nCells, CZVector3());
  m_Occlusion.assign(nCells, 0.0f);
}

void tagSZRTAccumulation::Clear() {
  std::fill(m_Weight.begin(), m_Weight.end(), 0.0f);
  std::fill(m_Colour.begin(), m_Colour.end(), CZVector3());
  std::fill(m_Occlusion.begin(), m_Occlusion.end(), 0.0f);
}

// Colour and occlusion are stored multiplied by w, so a mean needs division by the summed weight.
void tagSZRTAccumulation::Put(int64_t nCell, float w, const SZRTSampleResult& result, bool bAdd) {
  size_t i = static_cast<size_t>(nCell);
  const CZVector3& c = result.m_cColour;
  CZVector3 weighted(w * c[0], w * c[1], w * c[2]);
  if (bAdd) {
    m_Weight[i] += w;
    m_Colour[i] = m_Colour[i] + weighted;
    m_Occlusion[i] += w * result.m_fOcclusion;
  } else {
    m_Weight[i] = w;
    m_Colour[i] = weighted;
    m_Occlusion[i] = w * result.m_fOcclusion;
  }
}

void tagSZRTAccumulation::Splat(int32_t x, int32_t y, const SZRTSampleResult& result, float a, float b,
                                bool bAdd) {
  if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
  if (!m_bFilter) {
    Put(Cell(x, y), 1.0f, result, bAdd);
    return;
  }
  // The four weights sum to 1: a = 0.25, b = -0.5 gives 0.375 here, 0.125 right, 0.125 diagonal
  // and 0.375 at y - 1.
  float fa = std::fabs(a);
  float fb = std::fabs(b);
  int32_t sx = a > 0.0f ? 1 : -1;
  int32_t sy = b > 0.0f ? 1 : -1;
  Put(Cell(x, y), (1.0f - fa) * (1.0f - fb), result, bAdd);
  // Zero shares are skipped because overwriting would wipe a neighbour the sample doesn't touch.
  if (fa * (1.0f - fb) != 0.0f) Put(Cell(x + sx, y), fa * (1.0f - fb), result, bAdd);
  if (fa * fb != 0.0f) Put(Cell(x + sx, y + sy), fa * fb, result, bAdd);
  if ((1.0f - fa) * fb != 0.0f) Put(Cell(x, y + sy), (1.0f - fa) * fb, result, bAdd);
}
