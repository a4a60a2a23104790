/*
 * Computes update rectangles, image placement, texture sizes and matrices from plain arguments,
 * and keeps no state of its own. Window rectangles count rows down from the top with exclusive
 * right and bottom edges, while the update columns and rows, the scissor box and the snapshot
 * count up from the bottom, so those paths flip y with the port height. Setting an update
 * rectangle first saves the last one, and the union of the two becomes the dirty rectangle. The
 * matrix builders fill a matrix that the multiplication can then put in front of the current one.
 */
#include "ZGraphPortRules.h"

#include <algorithm>
#include <cmath>

#include "CZMatrix4.h"
#include "CZVector3.h"

namespace {
// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// coordinate.
int16_t ToInt16(int64_t n) {
  return static_cast<int16_t>(std::max<int64_t>(INT16_MIN, std::min<int64_t>(INT16_MAX, n)));
}

// Gives 1 for n at or below 1. The 64-bit counter lets the doubling pass the largest int32_t
// without overflowing.
int64_t NextPowerOfTwo(int64_t n) {
  int64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

bool ZIsWindowRectEmpty(const SZWindowRect& rect) {
  return rect.m_nBottom <= rect.m_nTop || rect.m_nRight <= rect.m_nLeft;
}

SZWindowRect ZUnionWindowRects(const SZWindowRect& a, const SZWindowRect& b) {
  if (ZIsWindowRectEmpty(a)) return b;
  if (ZIsWindowRectEmpty(b)) return a;
  SZWindowRect out;
  out.m_nTop = std::min(a.m_nTop, b.m_nTop);
  out.m_nLeft = std::min(a.m_nLeft, b.m_nLeft);
  out.m_nBottom = std::max(a.m_nBottom, b.m_nBottom);
  out.m_nRight = std::max(a.m_nRight, b.m_nRight);
  return out;
}

// On a port of 100 x 50, columns 10..19 and rows 0..4 give left 10, right 20, top 50 - 4 - 1 = 45
// and bottom 50, a size of 10 x 5.
void ZSetPortUpdateRect(SZPortUpdateRects& rects, int32_t W, int32_t H, int32_t x0, int32_t x1, int32_t y0,
                        int32_t y1) {
  // Must come before the update rectangle is overwritten, because the dirty union below needs the
  // old one.
  rects.m_Previous = rects.m_Update;
  if (x0 >= W || x1 < 0 || y0 >= H || y1 < 0) {
    rects.m_Update = {0, 0, 0, 0};
    rects.m_nUpdateWidth = rects.m_nUpdateHeight = 0;
    rects.m_Dirty = rects.m_Previous;
  } else {
    int64_t nLeft = std::max(x0, 0);
    // The + 1 turns the inclusive last column into an exclusive edge; widening first keeps the sum
    // in 64 bits.
    int64_t nRight = static_cast<int64_t>(std::min(x1, W - 1)) + 1;
    int64_t nTop = static_cast<int64_t>(H) - std::min(y1, H - 1) - 1;
    int64_t nBottom = static_cast<int64_t>(H) - std::max(y0, 0);
    rects.m_Update = {ToInt16(nTop), ToInt16(nLeft), ToInt16(nBottom), ToInt16(nRight)};
    rects.m_nUpdateWidth = rects.m_Update.m_nRight - rects.m_Update.m_nLeft;
    rects.m_nUpdateHeight = rects.m_Update.m_nBottom - rects.m_Update.m_nTop;
    rects.m_Dirty = ZUnionWindowRects(rects.m_Previous, rects.m_Update);
  }
  rects.m_nDirtyWidth = rects.m_Dirty.m_nRight - rects.m_Dirty.m_nLeft;
  rects.m_nDirtyHeight = rects.m_Dirty.m_nBottom - rects.m_Dirty.m_nTop;
}

// The previous rectangle is left alone; the next set call replaces it with the whole port stored
// here. A negative size counts as 0.
void ZResetPortUpdateRect(SZPortUpdateRects& rects, int32_t W, int32_t H) {
  int16_t nW = ToInt16(std::max(W, 0)), nH = ToInt16(std::max(H, 0));
  rects.m_Update = {0, 0, nH, nW};
  rects.m_Dirty = rects.m_Update;
  rects.m_nUpdateWidth = rects.m_nDirtyWidth = nW;
  rects.m_nUpdateHeight = rects.m_nDirtyHeight = nH;
}

// For a port 480 high, top 10 and bottom 30 give y = 480 - 30 = 450 and a height of 20.
void ZWindowRectToScissor(const SZWindowRect& rect, int32_t nPortHeight, int32_t out[4]) {
  if (ZIsWindowRectEmpty(rect)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  out[0] = rect.m_nLeft;
  out[1] = nPortHeight - rect.m_nBottom;
  out[2] = rect.m_nRight - rect.m_nLeft;
  out[3] = rect.m_nBottom - rect.m_nTop;
}

SZSnapshotRect ZWindowRectToSnapshot(const SZWindowRect& rect, int32_t nPortHeight) {
  SZSnapshotRect out;
  out.m_fX = rect.m_nLeft;
  out.m_fY = static_cast<float>(nPortHeight - rect.m_nBottom);
  out.m_fWidth = static_cast<float>(rect.m_nRight - rect.m_nLeft);
  out.m_fHeight = static_cast<float>(rect.m_nBottom - rect.m_nTop);
  return out;
}

bool ZPlaceRasterImage(int32_t W, int32_t H, int32_t nWidth, int32_t nHeight, const CZVector3& position,
                       float outRaster[3], int32_t& nShiftX, int32_t& nShiftY) {
  // The shifts are zeroed before the first return, so the caller reads defined values on failure
  // too.
  nShiftX = nShiftY = 0;
  float x = position[0], y = position[1], z = position[2];
  // A NaN position would pass every comparison below.
  if (!std::isfinite(x) || !std::isfinite(y) || std::isnan(z)) return false;
  if (nWidth <= 0 || nHeight <= 0) return false;
  if (x < -1.0f) {
    // Half the port size converts device units to pixels, and 0.5 rounds: x = -1.5 with W = 200
    // gives 50. The limit of 2e9 keeps the value within int32_t before the cast.
    nShiftX = static_cast<int32_t>(std::min(2e9, (-1.0 - x) * W * 0.5 + 0.5));
    x = -1.0f;
  }
  if (y < -1.0f) {
    nShiftY = static_cast<int32_t>(std::min(2e9, (-1.0 - y) * H * 0.5 + 0.5));
    y = -1.0f;
  }
  // An image shifted by its full width or height lies wholly off the left or bottom edge.
  if (nShiftX >= nWidth || nShiftY >= nHeight || x > 1.0f || y > 1.0f) return false;
  outRaster[0] = x;
  outRaster[1] = y;
  outRaster[2] = std::max(-1.0f, std::min(1.0f, z));
  return true;
}

int ZProbeTextureSize(int32_t nWidth, int32_t nHeight, int32_t nMaxSize, bool bCubeMap,
                      ZTextureSizeTest pfnTest, void* pContext, int32_t& nOutWidth, int32_t& nOutHeight) {
  nOutWidth = nOutHeight = 0;
  if (nWidth <= 0 || nHeight <= 0 || nMaxSize <= 0 || !pfnTest) return -1;
  int32_t w = static_cast<int32_t>(std::min<int64_t>(NextPowerOfTwo(nWidth), nMaxSize));
  int32_t h = static_cast<int32_t>(std::min<int64_t>(NextPowerOfTwo(nHeight), nMaxSize));
  // The larger side is halved first, then the sides take turns. A 300 x 200 image starts at 512 x
  // 256 when the maximum allows it, then tries 256 x 256 and 256 x 128.
  bool bWidthNext = nWidth > nHeight;
  while (w > 0 && h > 0) {
    if (pfnTest(pContext, w, h)) {
      nOutWidth = w;
      nOutHeight = h;
      return 7;
    }
    if (bCubeMap) {
      w /= 2;
      h /= 2;
    } else {
      if (bWidthNext)
        w /= 2;
      else
        h /= 2;
      bWidthNext = !bWidthNext;
    }
  }
  return -1;
}

void ZSetTranslationMatrix(CZMatrix4& out, float x, float y, float z) {
  out.SetIdentity();
  out.m_fM[3][0] = x;
  out.m_fM[3][1] = y;
  out.m_fM[3][2] = z;
}

void ZSetScaleMatrix(CZMatrix4& out, float x, float y, float z) {
  out.SetIdentity();
  out.m_fM[0][0] = x;
  out.m_fM[1][1] = y;
  out.m_fM[2][2] = z;
}

// Rows hold the images of the axes: 90 degrees about z puts 1 in [0][1], so x turns to y. The
// identity set first is the result for a refused axis or angle.
void ZSetRotationMatrix(CZMatrix4& out, float fDegrees, float ax, float ay, float az) {
  out.SetIdentity();
  double fLength =
      std::sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay + static_cast<double>(az) * az);
  // The negated comparison also catches a NaN length, which a plain test for <= 0 would let
  // through.
  if (!(fLength > 0.0) || !std::isfinite(fLength) || !std::isfinite(fDegrees)) return;
  double x = ax / fLength, y = ay / fLength, z = az / fLength;
  double fRadians = fDegrees * 3.14159265358979323846 / 180.0;
  double c = std::cos(fRadians), s = std::sin(fRadians), t = 1.0 - c;
  out.m_fM[0][0] = static_cast<float>(x * x * t + c);
  out.m_fM[0][1] = static_cast<float>(x * y * t + z * s);
  out.m_fM[0][2] = static_cast<float>(x * z * t - y * s);
  out.m_fM[1][0] = static_cast<float>(x * y * t - z * s);
  out.m_fM[1][1] = static_cast<float>(y * y * t + c);
  out.m_fM[1][2] = static_cast<float>(y * z * t + x * s);
  out.m_fM[2][0] = static_cast<float>(x * z * t + y * s);
  out.m_fM[2][1] = static_cast<float>(y * z * t - x * s);
  out.m_fM[2][2] = static_cast<float>(z * z * t + c);
}

void ZPortMultMatrix(CZMatrix4& current, const CZMatrix4& m) {
  // The product is built apart because each row reads all of the current matrix; writing in place
  // would mix old and new values.
  CZMatrix4 result;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float f = 0.0f;
      for (int k = 0; k < 4; ++k) f += m.m_fM[i][k] * current.m_fM[k][j];
      result.m_fM[i][j] = f;
    }
  current = result;
}
