// The tone-mapping data: smoothing and the histogram against an oracle worked
// in double precision, the operators' inverse, the gamma encoding, and views
// that would divide by nothing.
#include "SZRTToneData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#ifdef _WIN32
#include "CZString.h"
#endif

namespace {

// A grid of samples with the given luminance per cell (grey colours), added
// as one group and prepared.
SZRTToneData MakeData(int32_t nMode, int32_t nWidth, int32_t nHeight,
                      const std::function<float(int32_t)>& lum, float fClip = 0.05f) {
  // The mode and the clip fraction are set before Prepare, which works out the parameters from
  // them and the merged sums. The grid is sized before the first AddSample, because a sample whose
  // index lies outside the grid is left out. The optional last argument keeps the clip at 0.05 for
  // callers that don't care.
  SZRTToneData data;
  data.m_nMode = nMode;
  data.m_fClipFraction = fClip;
  data.Resize(nWidth, nHeight);
  SZRTToneSums group;
  for (int32_t k = 0; k < nWidth * nHeight; ++k) {
    float l = lum(k);
    data.AddSample(CZVector3(l, l, l), &group, k);
  }
  data.MergeGroup(group);
  data.Prepare();
  return data;
}

// The smoothed log values of a grid, worked independently: each valid cell
// takes half its own log and half the mean of its valid neighbours in its
// 3 x 3 block, indices outside mirrored, a side of one without neighbours.
std::vector<double> SmoothedOracle(int32_t w, int32_t h, const std::vector<double>& lums) {
  // The floor applies to dim but valid cells: 0.002 counts as about 0.04, so its log is about
  // -3.22 and not -6.21. A luminance of exactly 0 never gets here, since both callers skip such
  // cells first.
  auto logOf = [](double l) { return std::log(std::max(l, 0.040000003)); };
  // With n = 4, index -1 becomes 1 and index 4 becomes 2, so the cell itself is never taken as its
  // own neighbour. A mirrored index may name a cell that is also reached directly, and that cell
  // then counts twice. The result -1 means there is no neighbour on that side.
  auto mirror = [](int32_t i, int32_t n) {
    if (i >= 0 && i < n) return i;
    if (n == 1) return -1;
    return i < 0 ? 1 : n - 2;
  };
  std::vector<double> out;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Luminance 0 marks a hole. It gives no output, so the result can be shorter than the grid
      // and its positions are not cell indices.
      if (lums[y * w + x] == 0.0) continue;
      double sum = 0.0;
      int n = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          int32_t nx = mirror(x + dx, w), ny = mirror(y + dy, h);
          if (nx < 0 || ny < 0 || lums[ny * w + nx] == 0.0) continue;
          sum += logOf(lums[ny * w + nx]);
          ++n;
        }
      double own = logOf(lums[y * w + x]);
      // Dividing by 2n takes the mean and halves it in one step. In the 3 x 3 grid with holes, the
      // corner 0.5 sees only the centre 1.0, four times through mirroring, so it becomes 0.5 * ln
      // 0.5 + 0 = -0.347. With n = 0 the cell keeps its full log, which also avoids dividing by 0.
      out.push_back(n ? 0.5 * own + sum / (2.0 * n) : own);
    }
  }
  return out;
}

// The exponent stays within 0 to 36, so the values run from 0.002 to about 167 and none is 0:
// every cell filled from here is valid. Exponents 0 to 9 lie below the 0.04 floor, so the floor is
// exercised too.
float Spread(int32_t k) {
  // Luminances over about five decades, in no particular order.
  return 0.002f * std::pow(1.37f, static_cast<float>((k * 7919) % 37));
}

}  // namespace

// The clip of 0.05 covers 50 of the 1000 samples. Half of them, 25, are skipped from the top index
// 999, which gives 999 - 25 = 974. The low end skips nothing and is the smallest smoothed value.
TEST(SZRTToneDataTest, TheBrightEndBeforeTheEndsSkipsHalfTheClippedSamples) {
  // 1000 samples with clip 0.05: the value at index 974 of the sorted smoothed values.
  const int32_t w = 40, h = 25;
  std::vector<double> lums(w * h);
  for (int32_t k = 0; k < w * h; ++k) lums[k] = Spread(k);
  SZRTToneData data = MakeData(1, w, h, [](int32_t k) { return Spread(k); });
  std::vector<double> oracle = SmoothedOracle(w, h, lums);
  // Both ends are picked by rank, so the oracle has to be in ascending order before it is indexed.
  std::sort(oracle.begin(), oracle.end());
  ASSERT_EQ(data.m_nCount, 1000u);
  EXPECT_NEAR(data.m_fLogHigh, oracle[974], 1e-5);
  EXPECT_NEAR(data.m_fLogLow, oracle[0], 1e-5);
  // The histogram counts every sorted value below its bin's upper edge.
  double fLogMin = std::log(std::max(std::exp(oracle.front()), 0.040000003));
  // The range between the smallest and largest smoothed value is split into 100 equal bins. Ten
  // widths above the minimum is therefore the upper edge of bin 9, the last one summed below.
  double fWidth = (std::log(std::max(std::exp(oracle.back()), 0.040000003)) - fLogMin) / 100.0;
  uint32_t nBelowTenth = 0;
  for (double v : oracle) nBelowTenth += v < fLogMin + 10.0 * fWidth - 1e-4 ? 1 : 0;
  uint32_t nFirstTen = 0;
  for (int i = 0; i < 10; ++i) nFirstTen += data.m_nBinCounts[i];
  // A value lying almost on the bin edge may fall on either side in single precision, so the two
  // counts may differ by up to 2.
  EXPECT_NEAR(nFirstTen, nBelowTenth, 2u);
  EXPECT_FLOAT_EQ(data.m_fCumulative[99], 1.0f);
}

TEST(SZRTToneDataTest, SmoothingMirrorsTheBordersAndKeepsALoneSample) {
  struct SZRow {
    const char* szName;
    int32_t w, h;
    std::vector<double> lums;
  };
  // Zeros are holes. In the row of one, the last cell 3.0 has a hole on its left and, mirrored,
  // the same hole on its right, so it keeps its own log. Both valid cells of the column of one do
  // so for the same reason.
  const SZRow rows[] = {
      {"3 x 3 with holes", 3, 3, {0.5, 0.0, 2.0, 0.0, 1.0, 0.0, 4.0, 0.0, 8.0}},
      {"a row of one", 4, 1, {0.5, 1.5, 0.0, 3.0}},
      {"a column of one", 1, 3, {0.2, 0.0, 6.0}},
      {"a lone valid sample", 3, 2, {0.0, 0.0, 0.0, 0.0, 7.0, 0.0}},
      {"two wide", 2, 2, {1.0, 2.0, 3.0, 4.0}},
  };
  for (const SZRow& row : rows) {
    SCOPED_TRACE(row.szName);
    SZRTToneData data = MakeData(
        1, row.w, row.h, [&](int32_t k) { return static_cast<float>(row.lums[static_cast<size_t>(k)]); });
    std::vector<double> oracle = SmoothedOracle(row.w, row.h, row.lums);
    std::sort(oracle.begin(), oracle.end());
    // The sizes must agree before the loop indexes both arrays. The element-by-element comparison
    // with the sorted oracle also requires m_Smoothed to be in ascending order after Prepare.
    ASSERT_EQ(data.m_Smoothed.size(), oracle.size());
    double fLogSum = 0.0;
    for (size_t i = 0; i < oracle.size(); ++i) {
      EXPECT_NEAR(data.m_Smoothed[i], oracle[i], 1e-5);
      fLogSum += oracle[i];
    }
    // The extremes are the exponentials of the smoothed ends, not the raw brightest and darkest
    // samples. The tolerance is relative because the exponential magnifies an error in the log in
    // proportion to the value.
    EXPECT_NEAR(data.m_fLumMax, std::exp(oracle.back()), 1e-4 * std::exp(oracle.back()));
    EXPECT_NEAR(data.m_fLumMin, std::exp(oracle.front()), 1e-4 * std::exp(oracle.front()));
  }
}

TEST(SZRTToneDataTest, InvertThenApplyGivesTheColourBack) {
  const CZVector3 colours[] = {CZVector3(0.2f, 0.4f, 0.6f), CZVector3(1.0f, 1.0f, 1.0f),
                               CZVector3(0.9f, 0.05f, 0.3f), CZVector3(0.01f, 0.02f, 0.0f)};
  for (int32_t nMode : {0, 1, 2}) {
    for (float fExposure : {0.0f, 1.5f, -2.0f}) {
      SZRTToneData data;
      data.m_nMode = nMode;
      data.m_fExposure = fExposure;
      data.Resize(12, 9);
      SZRTToneSums group;
      for (int32_t k = 0; k < 108; ++k) {
        float l = Spread(k);
        // The three channels differ, so the parameters come from tinted samples and not from greys
        // alone.
        data.AddSample(CZVector3(l, 0.8f * l, 1.2f * l), &group, k);
      }
      data.MergeGroup(group);
      data.Prepare();
      for (const CZVector3& c : colours) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << nMode << " exposure " << fExposure << " colour " << c[0]);
        CZVector3 x = c;
        data.Invert(&x);
        data.Apply(&x);
        // The absolute part of the tolerance is needed for the channel that is 0, where a relative
        // one would allow no error at all.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(x[ch], c[ch], 2e-5f + 2e-5f * c[ch]);
      }
    }
  }
}

TEST(SZRTToneDataTest, ModeZeroScalesByAFortieth) {
  SZRTToneData data = MakeData(0, 4, 4, Spread);
  CZVector3 c(40.0f, 20.0f, 0.0f);
  data.Apply(&c);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_EQ(data.m_fKey, 0.0f);
  EXPECT_EQ(data.m_fWhiteSq, 0.0f);
}

TEST(SZRTToneDataTest, ThePhotographicKeyFollowsTheEndsOfTheHistogram) {
  // Two luminances in halves of an 8 x 8 grid; the key and the white point
  // worked from the operator's formulas with the smoothed values of the oracle.
  const int32_t w = 8, h = 8;
  std::vector<double> lums(w * h);
  // The left four columns hold 0.5 and the right four 8. Smoothing blends columns 3 and 4
  // symmetrically, so the log average stays at log 2 and the average luminance is 2.
  for (int32_t k = 0; k < w * h; ++k) lums[k] = (k % w) < 4 ? 0.5 : 8.0;
  SZRTToneData data = MakeData(2, w, h, [&](int32_t k) { return static_cast<float>(lums[k]); });
  std::vector<double> s = SmoothedOracle(w, h, lums);
  std::sort(s.begin(), s.end());
  double logSum = 0.0;
  for (double v : s) logSum += v;
  double lav = std::max(std::exp(logSum / s.size()), 0.001);
  double logMin = s.front(), width = (s.back() - s.front()) / 100.0;
  // Both densities 0: the ends are the centres of the first and last bins.
  double lo = (logMin + 0.5 * width) / std::log(2.0), hi = (logMin + 99.5 * width) / std::log(2.0);
  double l = std::log2(lav);
  // Here l = 1, lo = -0.98 and hi = 2.98 in powers of two. The exponent is (2 - 2.98 + 0.98) /
  // 3.96 = 0, so the key is 0.18. The scale is then about 0.18 / 2.625 = 0.0686, and the white
  // point 1.5 * 2^(3.96 - 5), about 0.73.
  double key = 0.18 * std::pow(4.0, (2 * l - hi - lo) / (hi - lo));
  double scale = key / (6.0 / (1.0 + std::exp(-0.5 * (l - 2.5))) + 0.7);
  double white = 1.5 * std::pow(2.0, hi - lo - 5.0);
  EXPECT_NEAR(data.m_fKey, key, 1e-4 * key);
  EXPECT_NEAR(data.m_fScale, scale, 1e-4 * scale);
  EXPECT_NEAR(data.m_fWhite, white, 1e-4 * white);
  // The ends above are in base 2 while the stored span is a natural log, hence the factor: 3.96 *
  // ln 2 is about 2.745.
  EXPECT_NEAR(data.m_fLogSpan, (hi - lo) * std::log(2.0), 1e-4);
}

TEST(SZRTToneDataTest, ExposureScalesModesOneAndTwoAndDividesTheIntensityOfThree) {
  for (int32_t nMode : {1, 2, 3}) {
    SCOPED_TRACE(nMode);
    SZRTToneData plain = MakeData(nMode, 10, 10, Spread);
    SZRTToneData brighter;
    brighter.m_nMode = nMode;
    brighter.m_fExposure = 1.0f;
    // This matches the default clip of MakeData, so that only the exposure is meant to set the two
    // apart.
    brighter.m_fClipFraction = 0.05f;
    brighter.Resize(10, 10);
    SZRTToneSums group;
    for (int32_t k = 0; k < 100; ++k)
      brighter.AddSample(CZVector3(Spread(k), Spread(k), Spread(k)), &group, k);
    brighter.MergeGroup(group);
    brighter.Prepare();
    if (nMode == 3) {
      EXPECT_NEAR(brighter.m_fExposureFactor, plain.m_fExposureFactor / std::exp(1.0f), 1e-6f);
    } else {
      // Exposure counts in powers of two here, so 1 doubles the scale, whereas mode 3 above uses
      // powers of e.
      EXPECT_NEAR(brighter.m_fScale, 2.0f * plain.m_fScale, 1e-6f * plain.m_fScale);
    }
  }
}

TEST(SZRTToneDataTest, ViewsWithoutSpreadStayFinite) {
  struct SZRow {
    const char* szName;
    int32_t w, h;
    float fLum;
  };
  const SZRow rows[] = {{"all black", 6, 5, 0.0f},
                        {"uniform", 6, 5, 0.7f},
                        {"one sample", 1, 1, 3.0f},
                        {"one black sample", 1, 1, 0.0f}};
  for (const SZRow& row : rows) {
    for (int32_t nMode : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << row.szName << " mode " << nMode);
      // Equal luminances give a histogram of zero width, and black ones give no samples, so the
      // span and the count are both possible zero divisors.
      SZRTToneData data = MakeData(nMode, row.w, row.h, [&](int32_t) { return row.fLum; });
      for (float f : {data.m_fKey, data.m_fWhite, data.m_fWhiteSq, data.m_fScale, data.m_fLogSpan,
                      data.m_fContrastExp, data.m_fExposureFactor, data.m_cAdapt[0], data.m_fLogSum})
        EXPECT_TRUE(std::isfinite(f));
      CZVector3 c(0.3f, 0.5f, 0.1f);
      data.Apply(&c);
      for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(std::isfinite(c[ch]));
      CZVector3 b(0.3f, 0.5f, 0.1f);
      data.Invert(&b);
      for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(std::isfinite(b[ch]));
      if (row.fLum == 0.0f) {
        // No valid sample: every parameter 0, the photographic operators leave colours alone.
        EXPECT_EQ(data.m_nCount, 0u);
        EXPECT_EQ(data.m_fKey, 0.0f);
        EXPECT_EQ(data.m_fWhiteSq, 0.0f);
        EXPECT_EQ(data.m_fLumMax, 0.0f);
        // Mode 0 is left out because it still divides by 40 without any samples.
        if (nMode == 1 || nMode == 2) {
          EXPECT_FLOAT_EQ(c[1], 0.5f);
        }
      } else {
        if (nMode == 2) {
          EXPECT_FLOAT_EQ(data.m_fKey, 0.18f);
        }
        if (nMode == 3) {
          EXPECT_FLOAT_EQ(data.m_fContrastExp, 1.0f);  // k = 1
        }
      }
    }
  }
}

TEST(SZRTToneDataTest, SamplesThatAreNotFiniteAreLeftOut) {
  SZRTToneData data;
  data.Resize(2, 1);
  SZRTToneSums group;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  data.AddSample(CZVector3(nan, 0.5f, 0.5f), &group, 0);
  data.AddSample(CZVector3(0.5f, inf, 0.5f), &group, 1);
  // This lands in the cell whose infinite sample was just refused. It must still count, so a
  // refused sample may not block its cell.
  data.AddSample(CZVector3(1.0f, 1.0f, 1.0f), &group, 1);
  data.AddSample(CZVector3(1.0f, 1.0f, 1.0f), &group, 2);  // outside the grid
  EXPECT_EQ(group.m_nCount, 1u);
  EXPECT_EQ(data.m_Valid[0], 0);
  EXPECT_EQ(data.m_Valid[1], 1);
  // One NaN or infinity added to a running sum would stay in it, so finite sums show that the
  // refused samples were kept out before summing.
  EXPECT_TRUE(std::isfinite(group.m_fLogSum));
  EXPECT_TRUE(std::isfinite(group.m_cSum[0]));
}

TEST(SZRTToneDataTest, EncodePixelClampsAndGammaEncodes) {
  struct SZRow {
    float fIn;
    uint8_t nOut;
  };
  const SZRow rows[] = {{-1.0f, 0},
                        {0.0f, 0},
                        {1.2f, 255},
                        {1.0f, 255},
                        {0.5f, 186},
                        {0.1f, 90},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 255}};
  for (const SZRow& row : rows) {
    SCOPED_TRACE(row.fIn);
    // No row expects 7, so a byte that was not written fails the comparison.
    uint8_t rgb[3] = {7, 7, 7};
    // The third channel gets the negated input, so the row with -1 also tests 255 there, while
    // infinity tests 0.
    ZRTEncodePixel(CZVector3(row.fIn, 0.5f, -row.fIn), rgb);
    EXPECT_EQ(rgb[0], row.nOut);
    EXPECT_EQ(rgb[1], 186);
    double expect =
        std::round(std::pow(std::min(std::max(-static_cast<double>(row.fIn), 0.0), 1.0), 1.0 / 2.2) * 255);
    // NaN passes through the min and max above, and converting it to uint8_t would be undefined,
    // so the expected byte is set by hand.
    if (std::isnan(row.fIn)) expect = 0;
    EXPECT_EQ(rgb[2], static_cast<uint8_t>(expect));
  }
}

TEST(SZRTToneDataTest, EncodePixelAgreesWithThePowerAcrossTheRange) {
  // Every byte is reached, and each value encodes as the rounded power would
  // but at the very edges between two bytes.
  int nMismatches = 0;
  std::vector<int> seen(256, 0);
  for (int i = 0; i <= 200000; ++i) {
    // The step of 5e-6 is fine enough for the dark end, where byte 1 covers only about 1.1e-6 to
    // 1.2e-5.
    float x = static_cast<float>(i) / 200000.0f;
    uint8_t rgb[3];
    ZRTEncodePixel(CZVector3(x, x, x), rgb);
    ++seen[rgb[0]];
    double exact = std::pow(static_cast<double>(x), 1.0 / 2.2) * 255.0;
    long n = std::lround(exact);
    if (n != rgb[0]) {
      ++nMismatches;
      // A differing byte is accepted only where the exact value lies within 1e-4 of a half, the
      // point at which rounding flips.
      EXPECT_NEAR(exact - std::floor(exact), 0.5, 1e-4) << x;
    }
  }
  EXPECT_LT(nMismatches, 5);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

#ifdef _WIN32
TEST(SZRTToneDataTest, TheStatusLineNamesTheOperatorAndItsFigures) {
  // With 16 cells of 0.5, Avg is the sum of the logs, 16 * ln 0.5 = -11.09, and not a mean. The
  // span is 0, so the white point is 1.5 / 32 = 0.047, printed as 0.05. A time of 0 leaves out the
  // t field.
  SZRTToneData data = MakeData(2, 4, 4, [](int32_t) { return 0.5f; });
  CZString text;
  text.AppendText("RT; ");
  data.AppendStatusText(&text, 0);
  data.AppendStatusText(&text, 1250);
  const char szLine[] = "ToneMp: [R-03, Hi=0, m=0.50, M=0.50, Avg=-11.09, Key=0.18, Lwht=0.05, Nb=16";
  CZString expected;
  expected.AppendText("RT; ");
  expected.AppendText(szLine);
  expected.AppendText("]; ");
  expected.AppendText(szLine);
  expected.AppendText(", t=1250 ms]; ");
  EXPECT_STREQ(text.GetText(), expected.GetText());
}
#endif

TEST(SZRTToneDataTest, APhotoreceptorAverageAboveTheBrightEndGivesTheLeastContrast) {
  // Most samples dark, the rest spread thinly over the bright decades: with a
  // high density the bright end falls among the dark ones, below the log average.
  SZRTToneData data;
  data.m_nMode = 3;
  data.m_fHighDensity = 1.0f;
  data.Resize(20, 20);
  SZRTToneSums group;
  for (int32_t k = 0; k < 400; ++k) {
    // The first 280 cells are equal and the other 120 climb evenly in log by almost 10. Before
    // smoothing, the log average is about -3.0 + 0.3 * 4.96 = -1.5, well above the dark level of
    // -3.0.
    float l = k < 280 ? 0.05f : 0.05f * std::exp(static_cast<float>(k - 280) / 120.0f * 10.0f);
    data.AddSample(CZVector3(l, l, l), &group, k);
  }
  data.MergeGroup(group);
  data.Prepare();
  // This is the premise of the test: unless the bright end lies below the average, the exponent
  // checked next would say nothing about this case.
  ASSERT_LT(data.m_fLogHigh, data.m_fLogSum);  // the log average, in this mode
  EXPECT_FLOAT_EQ(data.m_fContrastExp, 0.3f);
  CZVector3 c(0.5f, 0.2f, 0.9f);
  data.Apply(&c);
  for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(std::isfinite(c[ch]));
}
