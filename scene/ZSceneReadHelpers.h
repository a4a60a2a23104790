// Checked reads that the scene classes share: stream values are untrusted.
#pragma once

#include <cmath>
#include <cstdint>

#include "CZColor.h"
#include "CZIStream.h"
#include "ZResult.h"

// An index that must lie below its range.
inline int ZReadRangedIndex(CZIStream& stream, uint32_t nRange, uint32_t& nValue) {
  uint32_t n = 0;
  int nResult = stream.ReadIndex(nRange, n);
  if (nResult < 0) return nResult;
  if (n >= nRange) return kZReadError;
  nValue = n;
  return nResult;
}

// A float that must be finite (NaN would pass every later clamp).
inline int ZReadFiniteFloat(CZIStream& stream, float& fValue) {
  float f = 0.0f;
  int nResult = stream.ReadFloat(f);
  if (nResult < 0) return nResult;
  if (!std::isfinite(f)) return kZReadError;
  fValue = f;
  return nResult;
}

// Four finite floats r, g, b, a.
inline int ZReadFiniteColor(CZIStream& stream, CZColor& color) {
  float f[4];
  for (float& x : f) {
    int nResult = ZReadFiniteFloat(stream, x);
    if (nResult < 0) return nResult;
  }
  color.Set(f[0], f[1], f[2], f[3]);
  return kZOk;
}

// Four floats r, g, b, a as they stand (a light's colours are not clamped).
inline int ZReadFiniteFloats4(CZIStream& stream, float f[4]) {
  for (int i = 0; i < 4; ++i) {
    int nResult = ZReadFiniteFloat(stream, f[i]);
    if (nResult < 0) return nResult;
  }
  return kZOk;
}
