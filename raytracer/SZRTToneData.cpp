/*
 * Gathers luminance samples of a view, derives an operator's parameters from them and maps pixel
 * colours with the result. Resize comes first, because AddSample drops indices outside the grid;
 * then groups are filled and merged, and Prepare smooths, sorts and sets up the chosen mode.
 * Smoothing replaces the merged luminance sums by those of the smoothed values, while the colour
 * sum stays as merged. Apply and Invert are const and only read what Prepare left. Logarithms are
 * natural unless a step divides by kLn2.
 */
#include "SZRTToneData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#ifdef _WIN32
#include "CZString.h"
#endif

namespace {

// Luminances below this count as this much in the logarithms.
const float kLumFloor = 0.040000003f;
// Below this span of log luminance the view is uniform: the ends would divide 0 by 0.
const float kUniformSpan = 1e-6f;
const float kLn2 = 0.69314718f;

bool IsFinite(const CZVector3& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// A neighbour index mirrored into the grid: -1 reads 1, the side reads side - 2;
// a side of one has no neighbour there (-1).
int32_t Mirror(int32_t i, int32_t nSide) {
  if (i >= 0 && i < nSide) return i;
  if (nSide < 2) return -1;
  return i < 0 ? 1 : nSide - 2;
}

}  // namespace

void tagSZRTToneSums::Reset() {
  // The extremes start inverted, so the first sample replaces them and merging an empty group
  // changes nothing.
  m_fLumMin = FLT_MAX;
  m_fLumMax = -FLT_MAX;
  m_fLogSum = 0.0f;
  m_fLumSum = 0.0f;
  m_cSum = CZVector3();
  m_nCount = 0;
}

void tagSZRTToneSums::Merge(const tagSZRTToneSums& other) {
  m_fLumMin = std::min(m_fLumMin, other.m_fLumMin);
  m_fLumMax = std::max(m_fLumMax, other.m_fLumMax);
  m_fLogSum += other.m_fLogSum;
  m_fLumSum += other.m_fLumSum;
  m_cSum = m_cSum + other.m_cSum;
  m_nCount += other.m_nCount;
}

tagSZRTToneData::tagSZRTToneData() : m_nGridWidth(0), m_nGridHeight(0) {
  ClearParameters();
  // ClearParameters leaves zeros, and a minimum of 0 would win against every positive sample, so
  // the extremes are inverted again here and in Resize.
  m_fLumMin = FLT_MAX;
  m_fLumMax = -FLT_MAX;
}

void tagSZRTToneData::ClearParameters() {
  m_fLumMin = m_fLumMax = m_fLogSum = 0.0f;
  m_nCount = 0;
  m_fLogMin = m_fLogMax = m_fLogRange = m_fBinWidth = 0.0f;
  m_fLogLow = m_fLogHigh = m_fLogSpan = 0.0f;
  std::fill(m_nBinCounts, m_nBinCounts + kBins, 0u);
  std::fill(m_fCumulative, m_fCumulative + kBins, 0.0f);
  m_fKey = m_fWhite = m_fWhiteSq = m_fScale = 0.0f;
  m_cSum = m_cAdapt = CZVector3();
  m_fLumSum = m_fExposureFactor = m_fContrastExp = 0.0f;
}

void tagSZRTToneData::Resize(int32_t nGridWidth, int32_t nGridHeight) {
  ClearParameters();
  m_fLumMin = FLT_MAX;
  m_fLumMax = -FLT_MAX;
  m_nGridWidth = std::max<int32_t>(nGridWidth, 0);
  m_nGridHeight = std::max<int32_t>(nGridHeight, 0);
  size_t nCells = static_cast<size_t>(m_nGridWidth) * static_cast<size_t>(m_nGridHeight);
  // A cell that gets no sample stays invalid, and Smooth passes over it both as a centre and as a
  // neighbour.
  m_LogValues.assign(nCells, std::log(kLumFloor));
  m_Valid.assign(nCells, 0);
  m_Smoothed.clear();
  m_Smoothed.reserve(nCells);
}

// Writes only cell k and the caller's group, so groups with different cells can run in parallel.
// The shared sums change later, in MergeGroup.
void tagSZRTToneData::AddSample(const CZVector3& colour, SZRTToneSums* pGroup, int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= m_LogValues.size() || !IsFinite(colour)) return;
  float fLum = Luminance(colour);
  float fLog = std::log(std::max(fLum, kLumFloor));
  m_LogValues[static_cast<size_t>(k)] = fLog;
  // Exactly black samples are marked invalid: they count in the group's sums but take no part in
  // smoothing, nor in the count that Prepare works with.
  m_Valid[static_cast<size_t>(k)] = fLum != 0.0f ? 1 : 0;
  pGroup->m_fLumMax = std::max(pGroup->m_fLumMax, fLum);
  if (fLum != 0.0f && fLum < pGroup->m_fLumMin) pGroup->m_fLumMin = fLum;
  pGroup->m_fLogSum += fLog;
  pGroup->m_fLumSum += fLum;
  pGroup->m_cSum = pGroup->m_cSum + colour;
  ++pGroup->m_nCount;
}

void tagSZRTToneData::MergeGroup(const SZRTToneSums& group) {
  SZRTToneSums sums;
  sums.m_fLumMin = m_fLumMin;
  sums.m_fLumMax = m_fLumMax;
  sums.m_fLogSum = m_fLogSum;
  sums.m_fLumSum = m_fLumSum;
  sums.m_cSum = m_cSum;
  sums.m_nCount = m_nCount;
  sums.Merge(group);
  m_fLumMin = sums.m_fLumMin;
  m_fLumMax = sums.m_fLumMax;
  m_fLogSum = sums.m_fLogSum;
  m_fLumSum = sums.m_fLumSum;
  m_cSum = sums.m_cSum;
  m_nCount = sums.m_nCount;
}

// Rebuilds the luminance statistics from smoothed logarithms. Reading m_LogValues and writing
// m_Smoothed keeps the result independent of the scan order. m_cSum is left alone because the
// photoreceptor setup still needs the merged colour.
void tagSZRTToneData::Smooth() {
  m_fLumMin = FLT_MAX;
  m_fLumMax = -FLT_MAX;
  m_fLogSum = m_fLumSum = 0.0f;
  m_nCount = 0;
  m_Smoothed.clear();
  const int32_t nW = m_nGridWidth;
  const int32_t nH = m_nGridHeight;
  for (int32_t y = 0; y < nH; ++y) {
    for (int32_t x = 0; x < nW; ++x) {
      size_t k = static_cast<size_t>(y) * nW + x;
      if (!m_Valid[k]) continue;
      float fSum = 0.0f;
      int32_t nNeighbours = 0;
      // Mirroring at a border reads some cells more than once. At the corner (0, 0) the cell (1,
      // 0) counts twice and (1, 1) four times, so a border sample can still have eight neighbours.
      // The sample's own value and the mean of its valid neighbours weigh one half each.
      for (int32_t dy = -1; dy <= 1; ++dy) {
        int32_t ny = Mirror(y + dy, nH);
        if (ny < 0) continue;
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          int32_t nx = Mirror(x + dx, nW);
          if (nx < 0) continue;
          size_t j = static_cast<size_t>(ny) * nW + nx;
          if (!m_Valid[j]) continue;
          fSum += m_LogValues[j];
          ++nNeighbours;
        }
      }
      // Without a valid neighbour the sample keeps its own value.
      float s = nNeighbours ? 0.5f * m_LogValues[k] + fSum / (2.0f * nNeighbours) : m_LogValues[k];
      m_Smoothed.push_back(s);
      m_fLogSum += s;
      float fLum = std::exp(s);
      m_fLumMin = std::min(m_fLumMin, fLum);
      m_fLumMax = std::max(m_fLumMax, fLum);
      m_fLumSum += fLum;
      ++m_nCount;
    }
  }
}

// Needs at least one smoothed sample, which Prepare makes sure of: front() and the divisions by n
// have no meaning for an empty list.
void tagSZRTToneData::BuildHistogram() {
  const size_t n = m_Smoothed.size();
  m_fLogMin = std::log(std::max(m_fLumMin, kLumFloor));
  m_fLogMax = std::log(std::max(m_fLumMax, kLumFloor));
  m_fLogRange = m_fLogMax - m_fLogMin;
  m_fBinWidth = m_fLogRange / kBins;
  std::sort(m_Smoothed.begin(), m_Smoothed.end());
  m_fLogLow = m_Smoothed.front();
  // Half the clip fraction is passed over at the bright end. With 1000 samples and 0.05, nClipped
  // is 25 and the bright end is element 974. The bound n - 1 keeps the index from going below 0.
  size_t nClipped = static_cast<size_t>(static_cast<float>(n) * m_fClipFraction) / 2;
  m_fLogHigh = m_Smoothed[n - std::min(nClipped, n - 1) - 1];
  m_fLogSpan = m_fLogHigh - m_fLogLow;
  // The values are sorted, so j moves forward once across all bins, each of which takes what lies
  // below its upper edge.
  size_t j = 0;
  uint32_t nRunning = 0;
  for (int32_t i = 0; i < kBins; ++i) {
    float fEdge = m_fLogMin + static_cast<float>(i + 1) * m_fBinWidth;
    uint32_t nCount = 0;
    while (j < n && m_Smoothed[j] < fEdge) {
      ++nCount;
      ++j;
    }
    m_nBinCounts[i] = nCount;
    nRunning += nCount;
    m_fCumulative[i] = static_cast<float>(nRunning) / static_cast<float>(n);
  }
  // A sample equal to the maximum is not below the last edge, so the running share can end under
  // 1. Setting it closes the distribution.
  m_fCumulative[kBins - 1] = 1.0f;
}

void tagSZRTToneData::FindEnds() {
  const float fMean = static_cast<float>(m_Smoothed.size()) / kBins;
  auto Window = [this](int32_t i) {
    uint32_t nSum = m_nBinCounts[i];
    if (i > 0) nSum += m_nBinCounts[i - 1];
    if (i < kBins - 1) nSum += m_nBinCounts[i + 1];
    return static_cast<float>(nSum);
  };
  int32_t nDark = kBins - 1;
  for (int32_t j = 0; j < kBins - 1; ++j) {
    if (Window(j) >= 3.0f * fMean * m_fLowDensity) {
      nDark = j;
      break;
    }
  }
  int32_t nBright = 0;
  for (int32_t i = kBins - 1; i > 0; --i) {
    if (Window(i) >= 3.0f * fMean * m_fHighDensity) {
      nBright = i;
      break;
    }
  }
  // Bin centres replace the ends that BuildHistogram took from the sorted values.
  m_fLogLow = m_fLogMin + (static_cast<float>(nDark) + 0.5f) * m_fBinWidth;
  m_fLogHigh = m_fLogMin + (static_cast<float>(nBright) + 0.5f) * m_fBinWidth;
  m_fLogSpan = m_fLogHigh - m_fLogLow;
}

void tagSZRTToneData::SetUpPhotographic() {
  const float n = static_cast<float>(m_nCount);
  float fLav = std::max(std::exp(m_fLogSum / n), 0.001f);
  BuildHistogram();
  FindEnds();
  // From here on the average and both ends are base 2 logarithms, so a difference of 1 is a
  // doubling of luminance. A log average midway between the ends gives a key of 0.18, one at the
  // bright end 0.72 and one at the dark end 0.045.
  float l = std::log2(fLav);
  float lo = m_fLogLow / kLn2;
  float hi = m_fLogHigh / kLn2;
  // A uniform view has no spread to place the key by.
  m_fKey =
      std::fabs(m_fLogSpan) < kUniformSpan ? 0.18f : 0.18f * std::pow(4.0f, (2.0f * l - hi - lo) / (hi - lo));
  // Each unit of exposure doubles the scale. The divisor rises with the average from 0.7 towards
  // 6.7 and is 3.7 at l = 2.5.
  m_fScale = m_fKey * std::exp2(m_fExposure) / (6.0f / (1.0f + std::exp(-0.5f * (l - 2.5f))) + 0.7f);
  // A spread of five doublings gives a white of 1.5, and each further doubling doubles it.
  m_fWhite = 1.5f * std::exp2(hi - lo - 5.0f);
  m_fWhiteSq = m_fWhite * m_fWhite;
}

// Works in luminances divided by 40, the factor that Apply and Invert use when no operator is
// chosen.
void tagSZRTToneData::SetUpHistogramGuided() {
  const float n = static_cast<float>(m_nCount);
  float fLav = std::max(std::exp(m_fLogSum / n), 0.001f) / 40.0f;
  BuildHistogram();
  float fLmax = m_fLumMax / 40.0f;
  float a = std::log(std::max(m_fLumMin / 40.0f, 0.001f));
  float b = std::log(std::max(fLmax, 0.001f));
  m_fKey = fLav / (1.0f + fLav) + (1.0f - 1.0f / (1.0f + fLav)) * std::log(1.0f + fLav);
  // The last division by 40 is there because Apply multiplies undivided luminances by this scale.
  m_fScale = m_fKey * std::exp2(m_fExposure) / fLav / 40.0f;
  // The share of samples that should lie below the white point: a clip fraction of 0.05 gives
  // 0.975.
  float q = std::min(std::max((1.0f - m_fClipFraction) * 0.5f + 0.5f, 0.0f), 1.0f);
  int32_t i = 0;
  while (i < kBins - 1 && m_fCumulative[i] < q) ++i;
  float fBefore = i > 0 ? m_fCumulative[i - 1] : 0.0f;  // nothing lies before bin 0
  float fStep = m_fCumulative[i] - m_fCumulative[std::max(i - 1, 0)];
  // Interpolates within the bin that reaches q. Shares of 0.97 before and 0.98 after it give u =
  // 0.5. Bin 0 has a step of 0 here and yields its lower edge.
  float u = fStep > 0.0f ? (q - fBefore) / fStep : 0.0f;
  float fEdge = a + static_cast<float>(i) * (b - a) / kBins;
  float fNext = a + static_cast<float>(i + 1) * (b - a) / kBins;
  float A = std::exp(fEdge + u * (fNext - fEdge));
  // Blends the percentile A with three times the maximum. B is 1/8 for fLmax = 1 and fades quickly
  // for brighter views, which leaves A. The floor of 0.001 keeps the white from being 0, which
  // Apply takes as no operator.
  float B = 1.0f / ((fLmax + 1.0f) * (fLmax + 1.0f) * (fLmax + 1.0f));
  m_fWhite = std::max(A * (1.0f - B) + 3.0f * fLmax * B, 0.001f);
  m_fWhiteSq = m_fWhite * m_fWhite;
}

void tagSZRTToneData::SetUpPhotoreceptor() {
  const float n = static_cast<float>(m_nCount);
  // The sums become means in place. Smooth rebuilds the luminance sums at each Prepare but not
  // m_cSum, so this mode counts on one Prepare for each set of merged samples.
  m_fLumSum /= n;
  m_cSum = CZVector3(m_cSum[0] / n, m_cSum[1] / n, m_cSum[2] / n);
  m_fLogSum /= n;
  BuildHistogram();
  FindEnds();
  m_fExposureFactor = std::exp(-m_fExposure);
  // A uniform view has no spread; an average above the bright end no contrast to gain.
  float k = std::fabs(m_fLogSpan) < kUniformSpan ? 1.0f : (m_fLogHigh - m_fLogSum) / m_fLogSpan;
  // A negative base with a fractional exponent would give NaN.
  k = std::max(k, 0.0f);
  // A contrast of 0 asks for a derived exponent, from 0.3 at k = 0 to 1 at k = 1; k = 0.5 gives
  // about 0.57.
  m_fContrastExp = m_fContrast != 0.0f ? m_fContrast : 0.7f * std::pow(k, 1.4f) + 0.3f;
  const float c = m_fChromaticAdaptation;
  for (int ch = 0; ch < 3; ++ch) m_cAdapt[ch] = c * m_cSum[ch] + (1.0f - c) * m_fLumSum;
}

void tagSZRTToneData::Prepare() {
  Smooth();
  // No valid sample means nothing to divide by. The cleared m_fWhiteSq then makes Apply and Invert
  // leave colours unchanged in modes 1 and 2.
  if (m_nCount == 0) {
    ClearParameters();
    return;
  }
  switch (m_nMode) {
    case 1:
      SetUpHistogramGuided();
      break;
    case 2:
      SetUpPhotographic();
      break;
    case 3:
      SetUpPhotoreceptor();
      break;
    default:
      m_fKey = m_fWhite = m_fWhiteSq = m_fScale = 0.0f;
      m_cAdapt = CZVector3();
      m_fExposureFactor = m_fContrastExp = 0.0f;
      break;
  }
}

void tagSZRTToneData::Apply(CZVector3* pColour) const {
  CZVector3& c = *pColour;
  float fLum = Luminance(c);
  if (m_nMode == 1 || m_nMode == 2) {
    if (m_fWhiteSq == 0.0f || fLum == 0.0f) return;
    float fLs = fLum * m_fScale;
    // A scaled luminance equal to the white maps to exactly 1, and brighter ones go above it. One
    // factor for all channels keeps their ratios.
    float f = (fLs * (1.0f + fLs / m_fWhiteSq) / (1.0f + fLs)) / fLum;
    c = CZVector3(c[0] * f, c[1] * f, c[2] * f);
  } else if (m_nMode == 3) {
    const float h = m_fLightAdaptation;
    const float d = m_fChromaticAdaptation;
    for (int ch = 0; ch < 3; ++ch) {
      float x = c[ch];
      // The adaptation level blends the view's average with the pixel itself. fLum was taken
      // before the loop, so channels already replaced do not affect the later ones.
      float I = ((1.0f - h) * m_cAdapt[ch] + h * (d * x + (1.0f - d) * fLum)) * m_fExposureFactor;
      c[ch] = x / (x + std::pow(I, m_fContrastExp));
    }
  } else {
    c = CZVector3(c[0] * 0.025f, c[1] * 0.025f, c[2] * 0.025f);
  }
}

void tagSZRTToneData::Invert(CZVector3* pColour) const {
  CZVector3& c = *pColour;
  float f = 40.0f;
  if (m_nMode == 1 || m_nMode == 2) {
    float fLum = Luminance(c);
    const float w = m_fWhiteSq;
    if (w == 0.0f || fLum == 0.0f) return;
    double L = fLum;
    // The positive root of the quadratic that Apply's curve gives for the scaled luminance; L = 1
    // returns the white. For L below 1 and a large w the two terms nearly cancel, which double
    // withstands better than float.
    double fRoot = std::sqrt((L * L - 2.0 * L + 1.0) * w * w + 4.0 * L * w);
    f = static_cast<float>((fRoot + w * (L - 1.0)) * 0.5 / m_fScale / L);
  } else if (m_nMode == 3) {
    // This mode is not solved backwards but scaled by the largest smoothed luminance.
    f = m_fLumMax;
  }
  c = CZVector3(c[0] * f, c[1] * f, c[2] * f);
}

#ifdef _WIN32
void tagSZRTToneData::AppendStatusText(CZString* pText, uint32_t nElapsedMs) const {
  static const char* const kNames[4] = {"Off", "R-02", "R-03", "R-05"};
  const char* szName = m_nMode >= 0 && m_nMode < 4 ? kNames[m_nMode] : kNames[0];
  CZString line;
  if (nElapsedMs == 0) {
    line.Format("ToneMp: [%s, Hi=%.0f, m=%.2f, M=%.2f, Avg=%.2f, Key=%.2f, Lwht=%.2f, Nb=%lu]; ", szName,
                static_cast<double>(m_fClipFraction), static_cast<double>(m_fLumMin),
                static_cast<double>(m_fLumMax), static_cast<double>(m_fLogSum), static_cast<double>(m_fKey),
                static_cast<double>(m_fWhite), static_cast<unsigned long>(m_nCount));
  } else {
    line.Format("ToneMp: [%s, Hi=%.0f, m=%.2f, M=%.2f, Avg=%.2f, Key=%.2f, Lwht=%.2f, Nb=%lu, t=%lu ms]; ",
                szName, static_cast<double>(m_fClipFraction), static_cast<double>(m_fLumMin),
                static_cast<double>(m_fLumMax), static_cast<double>(m_fLogSum), static_cast<double>(m_fKey),
                static_cast<double>(m_fWhite), static_cast<unsigned long>(m_nCount),
                static_cast<unsigned long>(nElapsedMs));
  }
  pText->AppendText(line.GetText());
}
#endif

namespace {

// The smallest value that encodes as byte k (k = 1..255): byte k covers the
// values whose gamma-encoded x 255 rounds to k, so a search of these bounds
// gives what the power and the rounding would.
struct SZGammaBounds {
  float m_fBounds[255];
  SZGammaBounds() {
    for (int k = 1; k <= 255; ++k) m_fBounds[k - 1] = static_cast<float>(std::pow((k - 0.5) / 255.0, 2.2));
  }
};

uint8_t EncodeChannel(float x, const SZGammaBounds& gamma) {
  if (!(x > 0.0f)) return 0;  // NaN too
  if (x >= 1.0f) return 255;
  // The number of bounds at or below x is the byte itself. The bound of 128 is 0.5 to the power
  // 2.2, about 0.2176, and that of 129 about 0.2214, so 0.22 encodes as 128.
  return static_cast<uint8_t>(std::upper_bound(gamma.m_fBounds, gamma.m_fBounds + 255, x) - gamma.m_fBounds);
}

}  // namespace

void ZRTEncodePixel(const CZVector3& colour, uint8_t* pRGB) {
  static const SZGammaBounds gamma;
  for (int ch = 0; ch < 3; ++ch) pRGB[ch] = EncodeChannel(colour[ch], gamma);
}
