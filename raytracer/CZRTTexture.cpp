/*
 * Turns pictures and material colours into the values the ray tracer reads at a hit.
 * CZRTImageTexture::Prepare converts a picture's bytes to linear floats and builds a chain of
 * halved levels in CZRTMipData; Sample then picks the elliptical, bilinear or nearest filter,
 * spreads the stored channels over RGBA and clamps the result. The constant texture reads its
 * material's diffuse colour at each call instead. Prepare has to come before Sample, which
 * otherwise works from white, and ReleaseSource drops the picture and its levels together.
 */
#include "CZRTTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CZImageMap.h"
#include "CZMaterial.h"
#include "CZTextureBuffer.h"
#include "IZViewerMgr.h"
#include "SZTextureLayer.h"
#include "ZPixelFormat.h"

namespace {

struct SZTap {
  int32_t m_nIndex[3];
  float m_fWeight[3];
  int32_t m_nCount;
};

// The source taps of output texel j when a side of nSize is halved.
SZTap HalvingTap(int32_t j, int32_t nSize) {
  SZTap tap;
  if (nSize < 2) {
    tap.m_nCount = 1;
    tap.m_nIndex[0] = 0;
    tap.m_fWeight[0] = 1.0f;
  } else if ((nSize & 1) == 0) {
    tap.m_nCount = 2;
    tap.m_nIndex[0] = 2 * j;
    tap.m_nIndex[1] = 2 * j + 1;
    tap.m_fWeight[0] = tap.m_fWeight[1] = 0.5f;
  } else {
    // An odd side 2n + 1 keeps every source texel's share in the result.
    const int32_t n = nSize / 2;
    const float fDenominator = float(2 * n + 1);
    // A side of 5 gives n = 2: output 0 weighs texels 0 to 2 by 2/5, 2/5, 1/5 and output 1 weighs
    // texels 2 to 4 by 1/5, 2/5, 2/5. Each set sums to 1, and the shared texel 2 also contributes
    // 2/5 in all.
    tap.m_nCount = 3;
    for (int k = 0; k < 3; ++k) tap.m_nIndex[k] = 2 * j + k;
    tap.m_fWeight[0] = float(n - j) / fDenominator;
    tap.m_fWeight[1] = float(n) / fDenominator;
    tap.m_fWeight[2] = float(j + 1) / fDenominator;
  }
  return tap;
}

int32_t HalvedSide(int32_t nSize) {
  // A side of 1 stays 1, so the shorter side waits there while the longer one is still being
  // halved.
  return nSize < 2 ? 1 : nSize / 2;
}

void InitLevel(SZRTMipLevel& level, int32_t w, int32_t h, int32_t c) {
  level.m_nWidth = w;
  level.m_nHeight = h;
  level.m_nChannels = c;
  level.m_nRowLength = w * c;
  level.m_nLastRow = int64_t(h - 1) * level.m_nRowLength;
  // The zero fill matters: Halve and the capped path of Build add weighted texels into this array.
  level.m_Floats.assign(size_t(w) * size_t(h) * size_t(c), 0.0f);
}

void Halve(const SZRTMipLevel& src, SZRTMipLevel& dst) {
  const int32_t c = src.m_nChannels;
  InitLevel(dst, HalvedSide(src.m_nWidth), HalvedSide(src.m_nHeight), c);
  std::vector<SZTap> xTaps(dst.m_nWidth);
  for (int32_t x = 0; x < dst.m_nWidth; ++x) xTaps[x] = HalvingTap(x, src.m_nWidth);
  for (int32_t y = 0; y < dst.m_nHeight; ++y) {
    const SZTap yTap = HalvingTap(y, src.m_nHeight);
    float* pOut = &dst.m_Floats[size_t(y) * dst.m_nRowLength];
    for (int32_t x = 0; x < dst.m_nWidth; ++x, pOut += c) {
      const SZTap& xTap = xTaps[x];
      for (int32_t ty = 0; ty < yTap.m_nCount; ++ty) {
        const float* pRow = &src.m_Floats[size_t(yTap.m_nIndex[ty]) * src.m_nRowLength];
        for (int32_t tx = 0; tx < xTap.m_nCount; ++tx) {
          // The filter is separable: a texel's weight is its row weight times its column weight,
          // 1/4 when both sides are even.
          const float fWeight = yTap.m_fWeight[ty] * xTap.m_fWeight[tx];
          const float* pIn = pRow + size_t(xTap.m_nIndex[tx]) * c;
          for (int32_t k = 0; k < c; ++k) pOut[k] += fWeight * pIn[k];
        }
      }
    }
  }
}

const float* Texel(const SZRTMipLevel& level, int32_t x, int32_t y) {
  return &level.m_Floats[size_t(y) * level.m_nRowLength + size_t(x) * level.m_nChannels];
}

float Clamp01(float f) {
  return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// A coordinate scaled to texels, kept finite and within int range.
float SafeScaled(float f) {
  // Only NaN differs from itself. The bound of 1e9 lies well below the int32 limit, so the later
  // cast and the + 1 for a neighbour cannot overflow.
  if (!(f == f)) return 0.0f;
  return std::max(-1.0e9f, std::min(1.0e9f, f));
}

}  // namespace

int32_t ZRTWrapTexel(int32_t n, int32_t nSize, bool bRepeat) {
  if (nSize <= 1) return 0;
  if (bRepeat) {
    int32_t m = n % nSize;
    // The remainder takes the sign of n, so -1 with a side of 4 gives -1 and is moved to texel 3.
    return m < 0 ? m + nSize : m;
  }
  return n < 0 ? 0 : (n >= nSize ? nSize - 1 : n);
}

const float* ZRTGaussianTable() {
  static const float* s_pTable = [] {
    static float table[128];
    for (int k = 0; k < 128; ++k) {
      const double r = double(k) / 128.0;
      // Here r is already the squared distance from the ellipse's centre. The second factor brings
      // the weight down to 0 at the edge: entry 0 is 1, entry 64 about 0.276 and entry 127 about
      // 0.002.
      table[k] = float(std::exp(-2.0 * r) * (1.0 - r * r));
    }
    return table;
  }();
  return s_pTable;
}

// Fills the chain from the finest level that fits in nMaxBytes down to 1 x 1. Returns false, with
// an empty chain, for missing pixels, a size that is not positive or a row stride shorter than a
// row.
bool CZRTMipData::Build(const CZTextureBuffer& buffer, int64_t nMaxBytes) {
  Clear();
  const uint8_t* pPixels = buffer.GetPixels();
  const int32_t w = buffer.GetWidth(), h = buffer.GetHeight();
  const int32_t c = ZPixelFormatBytes(buffer.GetFormat());
  if (!pPixels || w <= 0 || h <= 0 || c <= 0) return false;
  const int32_t nRowBytes = buffer.GetRowBytes() > 0 ? buffer.GetRowBytes() : w * c;
  if (int64_t(nRowBytes) < int64_t(w) * c) return false;
  m_nChannels = c;
  m_bHasAlpha = ZPixelFormatHasAlpha(buffer.GetFormat());
  m_nFullWidth = w;
  m_nFullHeight = h;
  int32_t nLevels = 1;
  // The longer side sets the count: 5 x 3 gives three levels, 5 x 3, 2 x 1 and 1 x 1.
  for (int32_t m = std::max(w, h); m > 1; m >>= 1) ++nLevels;
  m_nLevelCount = nLevels;

  // Every level's size, the halvings of each side, and the first level that
  // fits in the cap together with all coarser ones.
  std::vector<int64_t> bytes(nLevels);
  int32_t lw = w, lh = h, sx = 0, sy = 0;
  for (int32_t i = 0; i < nLevels; ++i) {
    bytes[i] = int64_t(lw) * lh * c * int64_t(sizeof(float));
    if (i + 1 < nLevels) {
      if (lw >= 2) ++sx;
      if (lh >= 2) ++sy;
      lw = HalvedSide(lw);
      lh = HalvedSide(lh);
    }
  }
  // The side divided by two to the number of its halvings, 5 / 4 = 1.25 for a side of 5;
  // Elliptical uses the width's value to turn a footprint into a level.
  m_fBaseWidth = float(w) / float(int64_t(1) << sx);
  m_fBaseHeight = float(h) / float(int64_t(1) << sy);
  int64_t nTotal = 0;
  m_nFirstLevel = nLevels - 1;
  for (int32_t i = nLevels - 1; i >= 0; --i) {
    // The coarsest level is kept even when it alone exceeds the cap. A 4 x 4 picture of four
    // channels needs 16, 64 and 256 bytes from coarse to fine, so a cap of 100 keeps the first two
    // and m_nFirstLevel becomes 1.
    if (nTotal + bytes[i] > nMaxBytes && i < nLevels - 1) break;
    nTotal += bytes[i];
    m_nFirstLevel = i;
  }

  float gamma[256];
  // Colour bytes are raised to 2.2 so that averaging works on linear light; alpha, the last
  // channel, is only scaled to 0..1.
  for (int b = 0; b < 256; ++b) gamma[b] = float(std::pow(b / 255.0, 2.2));
  SZRTMipLevel current;
  if (m_nFirstLevel == 0) {
    InitLevel(current, w, h, c);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* pIn = pPixels + size_t(y) * nRowBytes;
      float* pOut = &current.m_Floats[size_t(y) * current.m_nRowLength];
      for (int32_t x = 0; x < w; ++x) {
        for (int32_t k = 0; k < c; ++k) {
          const uint8_t b = pIn[x * c + k];
          pOut[x * c + k] = (m_bHasAlpha && k == c - 1) ? b / 255.0f : gamma[b];
        }
      }
    }
  } else {
    // The finest kept level straight from the bytes, through the same
    // separable taps as the chain, so that it equals the built one.
    // Compose the per-axis taps of m_nFirstLevel halvings.
    auto compose = [](int32_t nSize, int32_t nTimes,
                      std::vector<std::vector<std::pair<int32_t, float>>>& out) {
      // Entry j lists the source texels that reach output j, with their weights; each halving
      // merges the lists of its taps and multiplies the weights. A side of 5 halved twice ends
      // with 1/5 for each texel, texel 2 as two entries of 1/10.
      std::vector<std::vector<std::pair<int32_t, float>>> cur(nSize);
      for (int32_t i = 0; i < nSize; ++i) cur[i].push_back({i, 1.0f});
      int32_t s = nSize;
      for (int32_t t = 0; t < nTimes; ++t) {
        const int32_t ns = HalvedSide(s);
        std::vector<std::vector<std::pair<int32_t, float>>> next(ns);
        for (int32_t j = 0; j < ns; ++j) {
          const SZTap tap = HalvingTap(j, s);
          for (int32_t k = 0; k < tap.m_nCount; ++k)
            for (const auto& p : cur[tap.m_nIndex[k]])
              next[j].push_back({p.first, p.second * tap.m_fWeight[k]});
        }
        cur.swap(next);
        s = ns;
      }
      out.swap(cur);
    };
    std::vector<std::vector<std::pair<int32_t, float>>> xw, yw;
    compose(w, m_nFirstLevel, xw);
    compose(h, m_nFirstLevel, yw);
    InitLevel(current, int32_t(xw.size()), int32_t(yw.size()), c);
    // Each source row is first reduced horizontally into this line and then added with its
    // vertical weight, so the full-size picture is never expanded to floats.
    std::vector<float> line(size_t(current.m_nWidth) * c);
    for (int32_t y = 0; y < current.m_nHeight; ++y) {
      float* pOut = &current.m_Floats[size_t(y) * current.m_nRowLength];
      for (const auto& py : yw[y]) {
        const uint8_t* pIn = pPixels + size_t(py.first) * nRowBytes;
        std::fill(line.begin(), line.end(), 0.0f);
        for (int32_t x = 0; x < current.m_nWidth; ++x) {
          for (const auto& px : xw[x]) {
            const uint8_t* pTexel = pIn + size_t(px.first) * c;
            for (int32_t k = 0; k < c; ++k) {
              const uint8_t b = pTexel[k];
              line[size_t(x) * c + k] += px.second * ((m_bHasAlpha && k == c - 1) ? b / 255.0f : gamma[b]);
            }
          }
        }
        for (size_t i = 0; i < line.size(); ++i) pOut[i] += py.second * line[i];
      }
    }
  }
  m_Levels.reserve(size_t(nLevels - m_nFirstLevel));
  m_Levels.push_back(std::move(current));
  // Levels are appended from fine to coarse, which is why GetLevel can index by nLevel -
  // m_nFirstLevel.
  for (int32_t i = m_nFirstLevel + 1; i < nLevels; ++i) {
    SZRTMipLevel next;
    Halve(m_Levels.back(), next);
    m_Levels.push_back(std::move(next));
  }
  return true;
}

void CZRTMipData::Clear() {
  m_Levels.clear();
  m_Levels.shrink_to_fit();
  m_nChannels = 0;
  m_bHasAlpha = false;
  m_nLevelCount = 0;
  m_nFirstLevel = 0;
}

const SZRTMipLevel* CZRTMipData::GetLevel(int32_t nLevel) const {
  if (nLevel < m_nFirstLevel || nLevel >= m_nLevelCount) return nullptr;
  return &m_Levels[size_t(nLevel - m_nFirstLevel)];
}

void CZRTMipData::Nearest(float u, float v, bool bRepeatU, bool bRepeatV, float* pOut) const {
  // With no levels pOut is left untouched, so the caller's preset value stands.
  if (m_Levels.empty()) return;
  const SZRTMipLevel& level = Finest();
  const int32_t x = ZRTWrapTexel(int32_t(SafeScaled(level.m_nWidth * u)), level.m_nWidth, bRepeatU);
  const int32_t y = ZRTWrapTexel(int32_t(SafeScaled(level.m_nHeight * v)), level.m_nHeight, bRepeatV);
  std::memcpy(pOut, Texel(level, x, y), sizeof(float) * size_t(m_nChannels));
}

void CZRTMipData::Bilinear(float u, float v, bool bRepeatU, bool bRepeatV, float* pOut) const {
  if (m_Levels.empty()) return;
  const SZRTMipLevel& level = Finest();
  // Texel centres lie at half-integers, so the shift by 0.5 makes the fraction the distance from
  // the lower neighbour's centre: with a width of 4, u = 0.5 gives x = 1.5 and weighs texels 1 and
  // 2 equally.
  const float x = SafeScaled(level.m_nWidth * u - 0.5f), y = SafeScaled(level.m_nHeight * v - 0.5f);
  const float s = std::floor(x), t = std::floor(y);
  const float a = x - s, b = y - t;
  const int32_t x0 = ZRTWrapTexel(int32_t(s), level.m_nWidth, bRepeatU);
  const int32_t x1 = ZRTWrapTexel(int32_t(s) + 1, level.m_nWidth, bRepeatU);
  const int32_t y0 = ZRTWrapTexel(int32_t(t), level.m_nHeight, bRepeatV);
  const int32_t y1 = ZRTWrapTexel(int32_t(t) + 1, level.m_nHeight, bRepeatV);
  const float* p00 = Texel(level, x0, y0);
  const float* p10 = Texel(level, x1, y0);
  const float* p01 = Texel(level, x0, y1);
  const float* p11 = Texel(level, x1, y1);
  for (int32_t k = 0; k < m_nChannels; ++k) {
    pOut[k] = (1 - a) * (1 - b) * p00[k] + a * (1 - b) * p10[k] + (1 - a) * b * p01[k] + a * b * p11[k];
  }
}

// Averages the texels under the ellipse that the derivatives span: it limits the axis ratio,
// chooses a level by the shorter axis, then sums over the ellipse's bounding box with Gaussian
// weights. NaN lengths fall back to Bilinear.
void CZRTMipData::Elliptical(const SZRTTexLookup& in, bool bRepeatU, bool bRepeatV, float* pOut) const {
  if (m_Levels.empty()) return;
  float dudx = in.m_fDuDx, dvdx = in.m_fDvDx, dudy = in.m_fDuDy, dvdy = in.m_fDvDy;
  const float w = float(m_nFullWidth), h = float(m_nFullHeight);
  float lx = std::hypot(w * dudx, h * dvdx), ly = std::hypot(w * dudy, h * dvdy);
  if (!(lx == lx) || !(ly == ly)) {
    Bilinear(in.m_fU, in.m_fV, bRepeatU, bRepeatV, pOut);
    return;
  }
  // Very thin footprints are widened: their boxes would be long and their
  // level too fine for the long axis.
  if (lx > 6.0f * ly) {
    // The ratio is limited to 6: lengths of 60 and 5 texels scale the short one by 2, to 10.
    const float s = ly > 0.0f ? lx / (6.0f * ly) : 0.0f;
    if (s > 0.0f) {
      dudy *= s;
      dvdy *= s;
    } else {
      // A zero short axis has no direction to scale, so one is made perpendicular to the long axis
      // in texel space, at a sixth of its length; h / w and w / h convert between the units of the
      // two sides.
      dudy = -dvdx / 6.0f * (h / w);
      dvdy = dudx / 6.0f * (w / h);
    }
    ly = lx / 6.0f;
  } else if (ly > 6.0f * lx) {
    const float s = lx > 0.0f ? ly / (6.0f * lx) : 0.0f;
    if (s > 0.0f) {
      dudx *= s;
      dvdx *= s;
    } else {
      dudx = -dvdy / 6.0f * (h / w);
      dvdx = dudy / 6.0f * (w / h);
    }
    lx = ly / 6.0f;
  }
  const float m = std::min(lx, ly);
  // With a width of 256 the base is 1, so a short axis of 8 texels gives level 3, where it spans
  // one texel.
  float fLevel = m > 0.0f ? std::log2(m / m_fBaseWidth) : 0.0f;
  fLevel = std::max(0.0f, std::min(fLevel, float(m_nLevelCount - 1)));
  int32_t nLevel = std::max(m_nFirstLevel, int32_t(std::floor(fLevel)));
  const SZRTMipLevel& level = m_Levels[size_t(nLevel - m_nFirstLevel)];
  if (nLevel == m_nLevelCount - 1) {
    // The last level is a single texel, so there is nothing to filter.
    std::memcpy(pOut, Texel(level, 0, 0), sizeof(float) * size_t(m_nChannels));
    return;
  }
  const float W = float(level.m_nWidth), H = float(level.m_nHeight);
  dudx *= W;
  dudy *= W;
  dvdx *= H;
  dvdy *= H;
  // The added 1 gives the ellipse a radius of at least one texel, so a tiny footprint still
  // reaches texels and fDet stays above zero. Dividing by fDet scales the quadratic form to 1 on
  // the ellipse's edge.
  float A = dvdx * dvdx + dvdy * dvdy + 1.0f;
  float C = dudx * dudx + dudy * dudy + 1.0f;
  float B = -2.0f * (dudx * dvdx + dudy * dvdy);
  const float fDet = A * C - B * B * 0.25f;
  A /= fDet;
  B /= fDet;
  C /= fDet;
  const float F = 4.0f * A * C - B * B;
  const float u0 = SafeScaled(W * in.m_fU - 0.5f), v0 = SafeScaled(H * in.m_fV - 0.5f);
  // Half extents of the ellipse's box; with zero derivatives A = C = 1, B = 0 and F = 4, so both
  // are 1.
  const float du = 2.0f * std::sqrt(F * C) / F, dv = 2.0f * std::sqrt(F * A) / F;
  const int32_t x0 = int32_t(std::ceil(u0 - du)), x1 = int32_t(std::floor(u0 + du));
  const int32_t y0 = int32_t(std::ceil(v0 - dv)), y1 = int32_t(std::floor(v0 + dv));
  const float* pTable = ZRTGaussianTable();
  float sum[4] = {0, 0, 0, 0};
  float fWeights = 0.0f;
  for (int32_t y = y0; y <= y1; ++y) {
    const float fy = float(y) - v0;
    const int32_t ty = ZRTWrapTexel(y, level.m_nHeight, bRepeatV);
    for (int32_t x = x0; x <= x1; ++x) {
      const float fx = float(x) - u0;
      const float e = A * fx * fx + B * fx * fy + C * fy * fy;
      if (!(e < 1.0f)) continue;
      const float fWeight = pTable[std::min(127, int32_t(128.0f * e))];
      const float* pTexel = Texel(level, ZRTWrapTexel(x, level.m_nWidth, bRepeatU), ty);
      for (int32_t k = 0; k < m_nChannels && k < 4; ++k) sum[k] += fWeight * pTexel[k];
      fWeights += fWeight;
    }
  }
  if (!(fWeights > 0.0f)) {
    Bilinear(in.m_fU, in.m_fV, bRepeatU, bRepeatV, pOut);
    return;
  }
  // Dividing by the sum of the weights leaves a flat picture's value unchanged, however many
  // texels the ellipse covers.
  for (int32_t k = 0; k < m_nChannels; ++k) pOut[k] = k < 4 ? sum[k] / fWeights : 0.0f;
}

// Takes over the caller's reference to the buffer: none is added here, and ReleaseSource gives it
// back. The viewer manager is only borrowed and must outlive that release.
CZRTImageTexture::CZRTImageTexture(CZTextureBuffer* pBuffer, IZViewerMgr* pViewerMgr)
    : m_pBuffer(pBuffer), m_pViewerMgr(pViewerMgr), m_fMean{1, 1, 1, 1}, m_nFormat(0) {
  if (m_pBuffer) m_nFormat = m_pBuffer->GetFormat();
}

CZRTImageTexture::~CZRTImageTexture() {
  ReleaseSource();
}

void CZRTImageTexture::ReleaseSource() {
  if (m_pBuffer) {
    CZTextureBuffer* pBuffer = m_pBuffer;
    // Cleared before the release, so a second call, such as the destructor's after an explicit
    // one, releases nothing.
    m_pBuffer = nullptr;
    if (m_pViewerMgr) {
      m_pViewerMgr->ReleaseTextureBuffer(pBuffer);
    } else {
      pBuffer->Release();
    }
  }
  m_Mip.Clear();
}

bool CZRTImageTexture::IsForImage(const CZImageMap* pMap) const {
  if (!m_pBuffer || !pMap) return false;
  const char* szMap = pMap->GetName();
  const char* szBuffer = m_pBuffer->GetName();
  return std::strcmp(szMap ? szMap : "", szBuffer ? szBuffer : "") == 0;
}

bool CZRTImageTexture::HasPixels() const {
  return m_pBuffer && m_pBuffer->GetPixels();
}

void CZRTImageTexture::Prepare() {
  if (!HasPixels()) return;
  m_nFormat = m_pBuffer->GetFormat();
  // A built chain is kept, while the format and the mean are read anew at each call.
  if (!m_Mip.IsBuilt()) m_Mip.Build(*m_pBuffer);
  const CZColor& mean = m_pBuffer->GetAverageColor();
  // The mean gets the same 2.2 power as the texels, 0.5 becoming about 0.218; negative values are
  // cut to 0 first, since pow would give NaN.
  for (int k = 0; k < 3; ++k) m_fMean[k] = float(std::pow(std::max(0.0f, mean[k]), 2.2f));
  m_fMean[3] = mean[3];
}

void CZRTImageTexture::Sample(const SZRTTexLookup& in, const SZTextureLayer& layer, float outRGBA[4],
                              bool* pHasAlpha) const {
  // A sphere-mapped layer takes the picture's mean whatever the coordinates, so it needs no
  // levels.
  if (layer.m_nMappingMode == kZTexMappingSphere) {
    for (int k = 0; k < 4; ++k) outRGBA[k] = Clamp01(m_fMean[k]);
    if (pHasAlpha) *pHasAlpha = ZPixelFormatHasAlpha(m_nFormat);
    return;
  }
  if (pHasAlpha) *pHasAlpha = m_Mip.HasAlpha();
  float c[4] = {1, 1, 1, 1};
  // The filters write as many floats as there are channels and c holds four, hence the limit.
  if (m_Mip.IsBuilt() && m_Mip.GetChannels() <= 4) {
    // Differentials win over the layer's filtering flag, which decides only between bilinear and
    // nearest.
    if (in.m_bDifferentials) {
      m_Mip.Elliptical(in, layer.m_bRepeatU != 0, layer.m_bRepeatV != 0, c);
    } else if (layer.m_bLinearFiltering) {
      m_Mip.Bilinear(in.m_fU, in.m_fV, layer.m_bRepeatU != 0, layer.m_bRepeatV != 0, c);
    } else {
      m_Mip.Nearest(in.m_fU, in.m_fV, layer.m_bRepeatU != 0, layer.m_bRepeatV != 0, c);
    }
  }
  float r = 1, g = 1, b = 1, a = 1;
  switch (m_nFormat) {
    case kZPixelRGB:
      r = c[0], g = c[1], b = c[2];
      break;
    case kZPixelRGBA:
      r = c[0], g = c[1], b = c[2], a = c[3];
      break;
    // One-channel pictures fill their own channel, as the rasteriser shows them.
    case kZPixelRed:
      r = c[0], g = 0, b = 0;
      break;
    case kZPixelGreen:
      r = 0, g = c[0], b = 0;
      break;
    case kZPixelBlue:
      r = 0, g = 0, b = c[0];
      break;
    case kZPixelAlpha:
      r = g = b = 0, a = c[0];
      break;
    case kZPixelLuminance:
      r = g = b = c[0];
      break;
    case kZPixelLuminanceAlpha:
      r = g = b = c[0], a = c[1];
      break;
    default:
      break;
  }
  outRGBA[0] = Clamp01(r);
  outRGBA[1] = Clamp01(g);
  outRGBA[2] = Clamp01(b);
  outRGBA[3] = Clamp01(a);
}

CZRTConstantTexture::CZRTConstantTexture(CZMaterial* pMaterial) {
  m_Material.InitForEntity(pMaterial);
}

bool CZRTConstantTexture::IsForMaterial(const CZMaterial* pMaterial) const {
  // The null test keeps an empty link from matching a null argument.
  return pMaterial && m_Material.m_pEntity == static_cast<const CZEntity*>(pMaterial);
}

void CZRTConstantTexture::Sample(const SZRTTexLookup&, const SZTextureLayer&, float outRGBA[4],
                                 bool* pHasAlpha) const {
  // The cast holds because the constructor links nothing but a CZMaterial. An empty link gives
  // opaque white.
  const CZMaterial* pMaterial = static_cast<const CZMaterial*>(m_Material.m_pEntity);
  if (!pMaterial) {
    outRGBA[0] = outRGBA[1] = outRGBA[2] = outRGBA[3] = 1.0f;
    if (pHasAlpha) *pHasAlpha = false;
    return;
  }
  const CZColor& colour = pMaterial->GetDiffuseColor();
  for (int k = 0; k < 4; ++k) outRGBA[k] = Clamp01(colour[k]);
  // This flag follows the transparency, from 0.01 up, and not the alpha written above.
  if (pHasAlpha) *pHasAlpha = pMaterial->GetTransparency() >= 0.01f;
}
