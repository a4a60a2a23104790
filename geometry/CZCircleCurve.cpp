/*
 * Turns a few stored parameters into the control points of an arc or circle and of a rectangle.
 * Values arrive through the parameter setters, a copy or a stream. Setters and streams reject
 * non-finite floats, and segment count and sweep are clamped as well, so Generate can use the
 * fields without checking them again. Generate then replaces the whole point list inside one
 * access. Copying, streaming and unknown parameter ids involve the base class, which goes first
 * when copying and streaming.
 */
#include "CZCircleCurve.h"

#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"

namespace {

// Limits the count to 3..10000: 2 becomes 3 and 20000 becomes 10000. The lower limit also keeps
// the division by the count in Generate away from zero.
int32_t ClampSegments(int32_t n) {
  return n < 3 ? 3 : (n > 10000 ? 10000 : n);
}

// Limits the sweep to one turn in either direction and keeps its sign, so 7.0 ends as a full turn
// and -7.0 as a full turn the other way.
float ClampSweep(float f) {
  return f < -kZMaxSweepAngle ? -kZMaxSweepAngle : (f > kZMaxSweepAngle ? kZMaxSweepAngle : f);
}

// Every set of a parameter counts, equal or not; a frozen curve keeps its points.
template <class T>
void StoreAlways(CZGeometry* pGeometry, T& field, T value) {
  // Leaves before the access is opened, so there is no EndAccess to balance on this path.
  if (pGeometry->IsFrozen()) return;
  pGeometry->BeginAccess(kZAccessWriteParams);
  field = value;
  pGeometry->EndAccess();
}

// Reads into a local first, so f keeps its old value when the read fails or yields NaN or
// infinity. A successful read passes the stream's own result on.
int ReadFinite(CZIStream& stream, float& f) {
  float v = 0.0f;
  int nResult = stream.ReadFloat(v);
  if (nResult < 0) return nResult;
  if (!std::isfinite(v)) return kZReadError;
  f = v;
  return nResult;
}

}  // namespace

// Circle.

CZCircleCurve::CZCircleCurve() : m_nSegments(8), m_fRadius(1.0f), m_fSweepAngle(kZMaxSweepAngle) {}

CZCircleCurve::~CZCircleCurve() {}

// A source of another kind fails the cast and leaves the parameters as they are. Values are taken
// without clamping because the source has already limited its own.
void CZCircleCurve::CopyParams(const CZEntity* pSource) {
  const CZCircleCurve* p = ZKindCast<CZCircleCurve>(pSource);
  if (!p || p == this) return;
  m_nSegments = p->m_nSegments;
  m_fRadius = p->m_fRadius;
  m_fSweepAngle = p->m_fSweepAngle;
}

void CZCircleCurve::CopyFrom(const CZEntity* pSource) {
  CZSubdivCurve::CopyFrom(pSource);
  CopyParams(pSource);
}

// Unlike CopyFrom, this stops a self-assignment before the base class sees it.
void CZCircleCurve::AssignFrom(const CZEntity* pSource) {
  if (pSource == this) return;
  CZSubdivCurve::AssignFrom(pSource);
  CopyParams(pSource);
}

// The type named here tells which accessor pair handles the id: the count goes through the Long
// pair, radius and sweep through the Float pair.
uint32_t CZCircleCurve::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamCircleSegments) return kZValueLong;
  if (nParamID == kZParamCircleRadius || nParamID == kZParamCircleSweep) return kZValueFloat;
  return CZSubdivCurve::GetParamType(nParamID);
}

// Has to agree with StoreAlways, which drops a set on a frozen curve.
bool CZCircleCurve::IsParamWritable(int32_t nParamID) {
  if (nParamID >= kZParamCircleSegments && nParamID <= kZParamCircleSweep) return !m_bFrozen;
  return CZSubdivCurve::IsParamWritable(nParamID);
}

int32_t CZCircleCurve::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCircleSegments) return m_nSegments;
  return CZSubdivCurve::GetParamLong(nParamID, nSpace);
}

void CZCircleCurve::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamCircleSegments) {
    // An out-of-range count is adjusted, not refused: setting 1 stores 3.
    StoreAlways(this, m_nSegments, ClampSegments(nValue));
    return;
  }
  CZSubdivCurve::SetParamLong(nParamID, nSpace, nValue);
}

float CZCircleCurve::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCircleRadius) return m_fRadius;
  if (nParamID == kZParamCircleSweep) return m_fSweepAngle;
  return CZSubdivCurve::GetParamFloat(nParamID, nSpace);
}

void CZCircleCurve::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamCircleRadius || nParamID == kZParamCircleSweep) {
    // NaN would pass the clamp and reach every point.
    if (!std::isfinite(fValue)) return;
    // The radius has no range limit, only the sweep has; a negative radius puts each point on the
    // opposite side of the centre.
    if (nParamID == kZParamCircleRadius)
      StoreAlways(this, m_fRadius, fValue);
    else
      StoreAlways(this, m_fSweepAngle, ClampSweep(fValue));
    return;
  }
  CZSubdivCurve::SetParamFloat(nParamID, nSpace, fValue);
}

// The first negative result skips the remaining writes and is returned. The order of segments,
// radius and sweep must stay the same as in ReadData.
int CZCircleCurve::WriteData(CZOStream& stream) {
  int nResult = CZSubdivCurve::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteLong(m_nSegments);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRadius);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSweepAngle);
  return nResult;
}

// Fields are replaced one at a time as they are read, so a failure at the radius leaves the new
// segment count beside the old radius and sweep.
int CZCircleCurve::ReadData(CZIStream& stream) {
  int nResult = CZSubdivCurve::ReadData(stream);
  int32_t nSegments = 0;
  if (nResult >= 0) nResult = stream.ReadLong(nSegments);
  if (nResult >= 0) m_nSegments = ClampSegments(nSegments);
  if (nResult >= 0) nResult = ReadFinite(stream, m_fRadius);
  // The sweep passes through a local so that the field never holds an unclamped value.
  float fSweep = 0.0f;
  if (nResult >= 0) nResult = ReadFinite(stream, fSweep);
  if (nResult >= 0) m_fSweepAngle = ClampSweep(fSweep);
  return nResult;
}

// Eight segments over a full turn give 8 points 45 degrees apart on a closed curve. Four segments
// over half a turn give 5 points, at 0, 45, 90, 135 and 180 degrees, and the closing call is
// skipped.
void CZCircleCurve::Generate() {
  float fStep = m_fSweepAngle / static_cast<float>(m_nSegments);
  BeginAccess(kZAccessGenerate);
  Clear();
  double w = std::fabs(static_cast<double>(m_fSweepAngle));
  // An arc needs one more point than it has segments to reach its end. On a full turn that point
  // would fall on the first one, so it is left out.
  int32_t nCount = m_nSegments + (w < kZFullTurnThreshold ? 1 : 0);
  // Reversal keeps the start at angle zero and steps the other way round.
  if (m_bReversed) fStep = -fStep;
  for (int32_t i = 0; i < nCount; ++i) {
    // The angle comes from the index, not from a running sum, so rounding errors do not pile up
    // over thousands of segments.
    double theta = static_cast<double>(static_cast<float>(i) * fStep);
    double r = m_fRadius;
    AppendPoint(
        CZVector3(static_cast<float>(r * std::cos(theta)), static_cast<float>(r * std::sin(theta)), 0.0f));
  }
  if (w > kZFullTurnThreshold) SetClosed(true);
  EndAccess();
}

// Rectangle.

CZRectangleCurve::CZRectangleCurve() : m_fWidth(4.0f), m_fHeight(2.0f) {}

CZRectangleCurve::~CZRectangleCurve() {}

void CZRectangleCurve::CopyParams(const CZEntity* pSource) {
  const CZRectangleCurve* p = ZKindCast<CZRectangleCurve>(pSource);
  if (!p || p == this) return;
  m_fWidth = p->m_fWidth;
  m_fHeight = p->m_fHeight;
}

void CZRectangleCurve::CopyFrom(const CZEntity* pSource) {
  CZSubdivCurve::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZRectangleCurve::AssignFrom(const CZEntity* pSource) {
  if (pSource == this) return;
  CZSubdivCurve::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZRectangleCurve::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamRectangleWidth || nParamID == kZParamRectangleHeight) return kZValueFloat;
  return CZSubdivCurve::GetParamType(nParamID);
}

// Width and height follow the same rule as the circle's parameters: a frozen curve refuses them.
bool CZRectangleCurve::IsParamWritable(int32_t nParamID) {
  if (nParamID == kZParamRectangleWidth || nParamID == kZParamRectangleHeight) return !m_bFrozen;
  return CZSubdivCurve::IsParamWritable(nParamID);
}

float CZRectangleCurve::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamRectangleWidth) return m_fWidth;
  if (nParamID == kZParamRectangleHeight) return m_fHeight;
  return CZSubdivCurve::GetParamFloat(nParamID, nSpace);
}

void CZRectangleCurve::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamRectangleWidth || nParamID == kZParamRectangleHeight) {
    if (!std::isfinite(fValue)) return;
    // The conditional yields the field itself, not a copy, so StoreAlways can write through the
    // reference.
    StoreAlways(this, nParamID == kZParamRectangleWidth ? m_fWidth : m_fHeight, fValue);
    return;
  }
  CZSubdivCurve::SetParamFloat(nParamID, nSpace, fValue);
}

int CZRectangleCurve::WriteData(CZOStream& stream) {
  int nResult = CZSubdivCurve::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fWidth);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fHeight);
  return nResult;
}

// If the height fails to read, the new width is already in place.
int CZRectangleCurve::ReadData(CZIStream& stream) {
  int nResult = CZSubdivCurve::ReadData(stream);
  if (nResult >= 0) nResult = ReadFinite(stream, m_fWidth);
  if (nResult >= 0) nResult = ReadFinite(stream, m_fHeight);
  return nResult;
}

// Corners lie half a side from the origin. The default 4 by 2 gives (2,1), (-2,1), (-2,-1),
// (2,-1), counterclockwise seen from positive z.
void CZRectangleCurve::Generate() {
  float hw = 0.5f * m_fWidth, hh = 0.5f * m_fHeight;
  const CZVector3 kCorners[4] = {CZVector3(hw, hh, 0), CZVector3(-hw, hh, 0), CZVector3(-hw, -hh, 0),
                                 CZVector3(hw, -hh, 0)};
  BeginAccess(kZAccessGenerate);
  Clear();
  // Reversal walks the same corners from the last, so the curve then starts at (hw, -hh).
  for (int i = 0; i < 4; ++i) AppendPoint(kCorners[m_bReversed ? 3 - i : i]);
  SetClosed(true);
  EndAccess();
}
