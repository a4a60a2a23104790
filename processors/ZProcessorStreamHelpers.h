// Checked values that the processors' readers and setters share: stream
// values are untrusted, and NaN would pass every later clamp.
#pragma once

#include <cmath>

#include "CZIStream.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "ZResult.h"
#include "ZSceneReadHelpers.h"

inline bool ZIsFiniteVector(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline bool ZIsFiniteOri(const CZOri& r) {
  const CZQuat& q = r.GetQuat();
  return std::isfinite(q.m_fW) && std::isfinite(q.m_fX) && std::isfinite(q.m_fY) && std::isfinite(q.m_fZ);
}

// Three finite floats.
inline int ZReadFiniteVector(CZIStream& stream, CZVector3& out) {
  CZVector3 v;
  for (int k = 0; k < 3; ++k) {
    int nResult = ZReadFiniteFloat(stream, v[k]);
    if (nResult < 0) return nResult;
  }
  out = v;
  return kZOk;
}

// A rotation in its stream form whose quaternion is finite.
inline int ZReadFiniteOri(CZIStream& stream, CZOri& out) {
  CZOri r;
  int nResult = r.Read(stream);
  if (nResult < 0) return nResult;
  if (!ZIsFiniteOri(r)) return kZReadError;
  out.Assign(r);
  return kZOk;
}
