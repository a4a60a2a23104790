#include "ZConvertGlyphOutline.h"

#include <cmath>

#include "CZGlyphOutline.h"

namespace {

constexpr uint32_t kCurveHeaderSize = 4;
constexpr uint32_t kPointSize = 8;

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The byte count of the polygon at nPos, or 0 when it does not lie wholly inside the buffer.
uint32_t PolygonSize(uint32_t nSize, const uint8_t* pBuffer, uint32_t nPos) {
  if (nSize - nPos < kZNativePolygonHeaderSize) return 0;
  const uint32_t cb = ReadU32(pBuffer + nPos);
  if (cb < kZNativePolygonHeaderSize || cb > nSize - nPos) return 0;
  return cb;
}

struct SZPointReader {
  float m_fScale;
  CZVector2 operator()(const uint8_t* p) const {
    const float x = static_cast<float>(static_cast<int32_t>(ReadU32(p))) * (1.0f / 65536.0f);
    const float y = static_cast<float>(static_cast<int32_t>(ReadU32(p + 4))) * (1.0f / 65536.0f);
    return CZVector2(x * m_fScale, y * m_fScale);
  }
};

// One curve record of n points at pPoints (all inside its polygon).
void AddCurve(uint16_t nType, const uint8_t* pPoints, uint32_t n, const SZPointReader& point,
              CZGlyphOutline& out) {
  if (n == 0) return;
  switch (nType) {
    case kZNativeLine:
      for (uint32_t i = 0; i < n; ++i) out.LineTo(point(pPoints + i * kPointSize));
      break;
    case kZNativeQSpline: {
      const CZVector2 end = point(pPoints + (n - 1) * kPointSize);
      // A single point has no control: it is a line to it.
      if (n == 1) {
        out.LineTo(end);
        break;
      }
      // Between two successive controls the curve passes through their midpoint.
      for (uint32_t k = 0; k + 2 < n; ++k) {
        const CZVector2 c = point(pPoints + k * kPointSize);
        const CZVector2 next = point(pPoints + (k + 1) * kPointSize);
        out.ConicTo(c, CZVector2((c[0] + next[0]) * 0.5f, (c[1] + next[1]) * 0.5f));
      }
      out.ConicTo(point(pPoints + (n - 2) * kPointSize), end);
      break;
    }
    case kZNativeCSpline:
      // Two controls and the end point; a shorter record has no curve, only its end.
      if (n >= 3)
        out.CubicTo(point(pPoints), point(pPoints + kPointSize), point(pPoints + 2 * kPointSize));
      else
        out.LineTo(point(pPoints + (n - 1) * kPointSize));
      break;
    default:
      break;
  }
}

}  // namespace

int32_t ZCountGlyphContours(uint32_t nSize, const uint8_t* pBuffer) {
  if (!pBuffer) return 0;
  int32_t nCount = 0;
  for (uint32_t nPos = 0; nPos < nSize;) {
    const uint32_t cb = PolygonSize(nSize, pBuffer, nPos);
    if (cb == 0) break;
    ++nCount;
    nPos += cb;
  }
  return nCount;
}

void ZConvertGlyphOutline(const SZNativeGlyphRecord& record, uint32_t nSize, const uint8_t* pBuffer,
                          float fScale, CZGlyphOutline& out) {
  out.Clear();
  // A non-finite scale would fill the outline with NaN: it stays empty instead.
  if (!std::isfinite(fScale)) return;
  const int32_t nContours = ZCountGlyphContours(nSize, pBuffer);
  out.SetContourCount(nContours);
  out.SetOuterOrientation(record.m_nOrientation == 1);
  out.ClearNodes();
  const SZPointReader point = {fScale};
  uint32_t nPos = 0;
  for (int32_t i = 0; i < nContours; ++i) {
    const uint32_t cb = PolygonSize(nSize, pBuffer, nPos);
    if (cb == 0) break;
    out.MoveTo(point(pBuffer + nPos + 8));
    const uint32_t nEnd = nPos + cb;
    uint32_t nCurve = nPos + kZNativePolygonHeaderSize;
    while (nEnd - nCurve >= kCurveHeaderSize) {
      const uint16_t nType = ReadU16(pBuffer + nCurve);
      const uint32_t nClaimed = ReadU16(pBuffer + nCurve + 2);
      nCurve += kCurveHeaderSize;
      // A record claiming more points than its polygon holds stops at the polygon's end.
      const uint32_t nHeld = (nEnd - nCurve) / kPointSize;
      const uint32_t n = nClaimed < nHeld ? nClaimed : nHeld;
      AddCurve(nType, pBuffer + nCurve, n, point, out);
      nCurve += n * kPointSize;
      if (n < nClaimed) break;
    }
    nPos = nEnd;
  }
  out.SetAdvance(static_cast<float>(record.m_nCellIncX) * fScale,
                 static_cast<float>(record.m_nCellIncY) * fScale);
  out.ClassifyContours();
}
