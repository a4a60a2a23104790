/*
 * Keeps an ordered run of control points and turns it into a smooth polyline that passes through
 * them, then answers position, tangent, length and nearest-point questions on that polyline. The
 * point order holds vertex indices, so the sequence can change without moving vertices. Closing a
 * write bracket can mark the polyline and plane normal stale, and a later bracket that asks for
 * the polyline rebuilds it, which is why the queries read their cached data inside BeginAccess and
 * EndAccess. Queries by length fraction and queries by control-point parameter each locate a
 * segment in their own way, then share the same point and tangent helpers.
 */
#include "CZSubdivCurve.h"

#include <algorithm>
#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZOri.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZLineMaterial.h"

namespace {

// Segments no longer than this are treated as a single point, so that nothing divides by a length
// close to zero.
constexpr float kMinSegment = 1e-5f;
// The load phase bit that ReadData clears once the base class has read its part.
constexpr uint8_t kZPhaseMaskDeferred = 0x04;

CZVector3 VertexPosition(const SZVertex& v) {
  return CZVector3(v.x, v.y, v.z);
}

CZVector3 Normalized(CZVector3 v) {
  v.Normalize();
  return v;
}

CZVector3 CrossOf(const CZVector3& a, const CZVector3& b) {
  CZVector3 c;
  c.SetCross(a, b);
  return c;
}

}  // namespace

// Both caches start stale, so the first bracket that reads the polyline builds it and the first
// normal query computes the normal.
CZSubdivCurve::CZSubdivCurve()
    : m_fLength(0.0f),
      m_vPlaneNormal(0.0f, 0.0f, 1.0f),
      m_nSubdivLevel(0),
      m_bClosed(false),
      m_bPolylineStale(true),
      m_bNormalStale(true),
      m_fDrawLineWidth(1.0f) {}

CZSubdivCurve::~CZSubdivCurve() {}

// Drops the point order along with the cached polyline, so after this call the curve has no
// control points even if vertices remain. It suits teardown and reset, not a mere refresh, for
// which setting the stale flags is enough.
void CZSubdivCurve::FreePolyline() {
  m_PointOrder.FreeBuffer();
  m_Polyline.clear();
  m_SegmentLengths.clear();
  m_fLength = 0.0f;
  m_bPolylineStale = true;
  m_bNormalStale = true;
}

void CZSubdivCurve::Reset() {
  FreePolyline();
  CZCurve::Reset();
}

void CZSubdivCurve::Clear() {
  FreePolyline();
  CZCurve::Clear();
}

void CZSubdivCurve::RemoveCustomParams() {
  FreePolyline();
  CZCurve::RemoveCustomParams();
}

// The order is copied as raw vertex indices, so it only makes sense once the vertices themselves
// have been copied. The polyline is not copied; the stale flags make the next reader rebuild it.
void CZSubdivCurve::CopyCurveFields(const CZSubdivCurve& source) {
  // Without this test RemoveAll would empty the source before the loop reads it.
  if (&source == this) return;
  m_PointOrder.RemoveAll();
  for (int i = 0; i < source.m_PointOrder.GetCount(); ++i) m_PointOrder.Append(source.m_PointOrder.GetAt(i));
  m_nSubdivLevel = source.m_nSubdivLevel;
  m_bClosed = source.m_bClosed;
  m_bPolylineStale = true;
  m_bNormalStale = true;
}

// The base copy runs first because the order refers to its vertices. A source of another kind
// still gets the base copy but leaves the order, level and closed flag alone.
void CZSubdivCurve::CopyFrom(const CZEntity* pSource) {
  CZCurve::CopyFrom(pSource);
  if (const CZSubdivCurve* p = ZKindCast<CZSubdivCurve>(pSource)) CopyCurveFields(*p);
}

// A source of another kind, or the curve itself, leaves this curve untouched. Otherwise the old
// contents are dropped before anything is copied in.
void CZSubdivCurve::AssignFrom(const CZEntity* pSource) {
  const CZSubdivCurve* p = ZKindCast<CZSubdivCurve>(pSource);
  if (!p || p == this) return;
  RemoveCustomParams();
  CopyAllFrom(const_cast<CZSubdivCurve*>(p));
  CopyCurveFields(*p);
}

// Parameters.

uint32_t CZSubdivCurve::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamCurveLevel) return kZValueLong;
  if (nParamID == kZParamCurveClosed) return kZValueBool;
  return CZCurve::GetParamType(nParamID);
}

bool CZSubdivCurve::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamCurveClosed) return m_bClosed;
  return CZCurve::GetParamBool(nParamID);
}

void CZSubdivCurve::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamCurveClosed) {
    SetClosed(bValue);
    return;
  }
  CZCurve::SetParamBool(nParamID, bValue);
}

int32_t CZSubdivCurve::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCurveLevel) return m_nSubdivLevel;
  return CZCurve::GetParamLong(nParamID, nSpace);
}

void CZSubdivCurve::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamCurveLevel) {
    SetSubdivisionLevel(nValue);
    return;
  }
  CZCurve::SetParamLong(nParamID, nSpace, nValue);
}

// The level is clamped to 0 through kZMaxCurveLevel because each level nearly doubles the
// polyline. An unchanged level returns before the write bracket opens, which avoids a needless
// rebuild.
void CZSubdivCurve::SetSubdivisionLevel(int32_t nLevel) {
  int32_t n = nLevel < 0 ? 0 : (nLevel > kZMaxCurveLevel ? kZMaxCurveLevel : nLevel);
  if (n == m_nSubdivLevel) return;
  BeginAccess(kZAccessWriteSmoothing);
  m_nSubdivLevel = n;
  EndAccess();
}

// Opens a topology write because closing the curve adds a span from the last control point back to
// the first. Setting the same value again still opens the bracket.
void CZSubdivCurve::SetClosed(bool bClosed) {
  BeginAccess(kZAccessWriteParams | kZAccessWriteTopology);
  m_bClosed = bClosed;
  EndAccess();
}

// Access brackets.

void CZSubdivCurve::BeginAccess(uint32_t nWord) {
  CZCurve::BeginAccess(nWord);
  // The rebuild is lazy: several edits in a row cost one tessellation, paid by the first bracket
  // that asks for the polyline.
  if ((nWord & kZAccessReadPolyline) && m_bPolylineStale) Tessellate(m_nSubdivLevel);
}

// The word on top of the stack belongs to the bracket being closed, so it is examined before the
// base call ends that bracket.
void CZSubdivCurve::EndAccess() {
  int nDepth = m_AccessStack.GetCount();
  if (nDepth > 0 && (m_AccessStack.GetAt(nDepth - 1) & kZAccessPolylineStaleMask)) {
    m_bPolylineStale = true;
    m_bNormalStale = true;
  }
  CZCurve::EndAccess();
}

// Points and order.

void CZSubdivCurve::InsertVertices(int32_t nCount, int32_t nAt) {
  if (nCount <= 0) return;
  int32_t nFirst = m_nNbVertices;
  CZCurve::InsertVertices(nCount, nFirst);
  // If the base class did not add exactly nCount vertices, the order is left alone, so it gains no
  // entries for vertices that do not exist.
  if (m_nNbVertices != nFirst + nCount) return;
  // A position outside the order is clamped, so a negative one inserts at the front and a large
  // one appends.
  int32_t nPos = nAt < 0 ? 0 : (nAt > m_PointOrder.GetCount() ? m_PointOrder.GetCount() : nAt);
  for (int32_t i = 0; i < nCount; ++i) m_PointOrder.Insert(nPos + i, nFirst + i);
}

CZVector3 CZSubdivCurve::ControlPoint(int32_t nOrderPos) const {
  int32_t v = m_PointOrder.GetAt(nOrderPos);
  // An order entry outside the vertices counts as the origin.
  if (!IsVertexIndexValid(v)) return CZVector3();
  return VertexPosition(m_pVertices[v]);
}

// Yields one point per order entry, with the origin standing in for an invalid index so that
// positions still match the order. With bSeparate the separate positions are used where the curve
// has them.
void CZSubdivCurve::BuildControlPolygon(std::vector<CZVector3>& out, bool bSeparate) const {
  out.clear();
  int32_t n = GetPointCount();
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = m_PointOrder.GetAt(i);
    if (!IsVertexIndexValid(v)) {
      out.push_back(CZVector3());
    } else if (bSeparate && m_pSeparatePositions) {
      out.push_back(m_pSeparatePositions[v]);
    } else {
      out.push_back(VertexPosition(m_pVertices[v]));
    }
  }
  // A closed curve repeats its first point, so n control points give n + 1 polygon points. The
  // refinement and tangent code count on this when they wrap around.
  if (m_bClosed && n > 0) out.push_back(out[0]);
}

// Each round keeps the old points at even positions and puts a new one between each pair, so b
// points become 2b - 1: 4 points become 7, then 13. Since old points survive, control point k
// stays at a fixed multiple of k in the polyline, which the span arithmetic needs. The result
// replaces both the caller's polygon and the cached polyline.
void CZSubdivCurve::RefinePolygon(std::vector<CZVector3>& p, int32_t nTimes) {
  for (int32_t t = 0; t < nTimes; ++t) {
    int32_t b = static_cast<int32_t>(p.size());
    // Fewer than two points leave no edge to split.
    if (b < 2) break;
    std::vector<CZVector3> q(static_cast<size_t>(2 * b - 1));
    for (int32_t i = 0; i < b; ++i) q[static_cast<size_t>(2 * i)] = p[static_cast<size_t>(i)];
    for (int32_t i = 0; i + 1 < b; ++i) {
      // A and D are the neighbours outside edge B-C. On a closed curve the last point equals the
      // first, so the neighbour before it is at b - 2 and the one after it is at 1. An open curve
      // reuses its own end point instead.
      const CZVector3& A = i >= 1 ? p[static_cast<size_t>(i - 1)]
                                  : (m_bClosed && b >= 2 ? p[static_cast<size_t>(b - 2)] : p[0]);
      const CZVector3& D =
          i + 2 <= b - 1 ? p[static_cast<size_t>(i + 2)] : (m_bClosed ? p[1] : p[static_cast<size_t>(b - 1)]);
      const CZVector3& B = p[static_cast<size_t>(i)];
      const CZVector3& C = p[static_cast<size_t>(i + 1)];
      CZVector3& r = q[static_cast<size_t>(2 * i + 1)];
      // The weights sum to 1, so evenly spaced points on a line stay even: for 0, 1, 2, 3 the new
      // middle value is 0.5625 + 1.125 - 0.1875 = 1.5.
      for (int k = 0; k < 3; ++k) r[k] = -0.0625f * A[k] + 0.5625f * B[k] + 0.5625f * C[k] - 0.0625f * D[k];
    }
    p.swap(q);
  }
  m_Polyline = p;
  // There is one length per segment, so this array is one shorter than a non-empty polyline, and
  // m_fLength is their sum. Later index checks against m - 1 depend on that.
  m_SegmentLengths.clear();
  m_fLength = 0.0f;
  if (m_Polyline.size() >= 2) {
    for (size_t i = 0; i + 1 < m_Polyline.size(); ++i) {
      float fLen = m_Polyline[i].DistanceTo(m_Polyline[i + 1]);
      m_SegmentLengths.push_back(fLen);
      m_fLength += fLen;
    }
  }
}

void CZSubdivCurve::Tessellate(int32_t nLevel) {
  // The base bracket is opened directly, because this class's BeginAccess is what calls Tessellate
  // when the polyline is stale.
  CZCurve::BeginAccess(0x800001);
  std::vector<CZVector3> polygon;
  BuildControlPolygon(polygon, false);
  int32_t nTimes = nLevel < 0 ? 0 : (nLevel > kZMaxCurveLevel ? kZMaxCurveLevel : nLevel);
  RefinePolygon(polygon, nTimes);
  EndAccess();
  // Cleared after the bracket ends, so that EndAccess cannot leave the new polyline marked stale.
  m_bPolylineStale = false;
}

// Edits.

void CZSubdivCurve::DeleteVertices(const CZLongFArray& vertices) {
  if (vertices.GetCount() == 0) return;
  std::vector<int32_t> list;
  for (int i = 0; i < vertices.GetCount(); ++i) list.push_back(vertices.GetAt(i));
  std::sort(list.begin(), list.end());
  // A repeated index would otherwise remove a second vertex, the one that moved down into the
  // freed place.
  list.erase(std::unique(list.begin(), list.end()), list.end());
  BeginAccess(kZAccessWriteTopology);
  // Working from the highest index down keeps the pending smaller indices correct. Deleting 2 and
  // 4 from order 0 1 2 3 4 first gives 0 1 2 3, then 0 1 2, where the last 2 is the former vertex
  // 3.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    int32_t v = *it;
    if (!IsVertexIndexValid(v)) continue;
    {
      int nPos = m_PointOrder.Find(v);
      if (nPos >= 0) m_PointOrder.RemoveAt(nPos);
      // Entries above the removed vertex drop by one to follow the vertex array as it closes the
      // gap.
      for (int i = 0; i < m_PointOrder.GetCount(); ++i)
        if (m_PointOrder.GetAt(i) > v) m_PointOrder.SetAt(i, m_PointOrder.GetAt(i) - 1);
    }
    RemoveVertex(v);
  }
  EndAccess();
}

// Removes control points at which the polygon turns by no more than fAngle, in radians, and
// returns whether it marked any for deletion. An empty selection makes all vertices candidates.
bool CZSubdivCurve::Simplify(const CZLongFArray& selection, float fAngle, float fPercentage) {
  // An angle outside 0 to pi is folded back by its absolute value modulo pi, so -0.5 becomes 0.5
  // and 4 becomes about 0.86.
  if (!(fAngle >= 0.0f && fAngle <= 3.1415927f)) fAngle = std::fmod(std::fabs(fAngle), 3.1415927f);
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(fPercentage > 0.0f)) return false;
  if (fPercentage > 100.0f) fPercentage = 100.0f;
  bool bRemoved = false;
  BeginAccess(0xF101);
  int32_t n = GetPointCount();
  if (m_nNbVertices > 0 && n > 2) {
    // The percentage becomes a stride: 50 marks every second flat point, 25 every fourth. The
    // division truncates, so 30 gives 3, and any value above 50 gives 1, which marks them all.
    int32_t k = static_cast<int32_t>(100.0f / fPercentage);
    if (k < 1) k = 1;
    std::vector<int32_t> candidates;
    if (selection.GetCount() > 0) {
      for (int i = 0; i < selection.GetCount(); ++i) candidates.push_back(selection.GetAt(i));
    } else {
      for (int32_t i = 0; i < m_nNbVertices; ++i) candidates.push_back(i);
    }
    CZLongFArray marked;
    int32_t nFlat = 0;
    for (int32_t v : candidates) {
      int nPos = m_PointOrder.Find(v);
      // Skips vertices that are not in the order, for which Find yields a negative position, and
      // the first and last points, which lack a neighbour on one side. This holds for closed
      // curves too.
      if (nPos <= 0 || nPos >= n - 1) continue;
      CZVector3 p = ControlPoint(nPos);
      // Angles are measured on the unchanged polygon, because points are only marked here and
      // deleted together after the loop.
      CZVector3 e1 = p - ControlPoint(nPos - 1), e2 = ControlPoint(nPos + 1) - p;
      if (e1.GetAngle(e2) > fAngle) continue;
      ++nFlat;
      if (k == 1 || nFlat % k == 0) marked.Append(v);
    }
    if (marked.GetCount() > 0) {
      DeleteVertices(marked);
      bRemoved = true;
    }
  }
  EndAccess();
  return bRemoved;
}

// Turns the midpoints of one refinement round into real control points. The polyline cache serves
// as the work area, so its contents between these calls are a one-level result, not the curve at
// its own level.
void CZSubdivCurve::Subdivide(const CZLongFArray& /*faces*/, int32_t nTimes) {
  if (nTimes < 1) return;
  BeginAccess(0x9101);
  std::vector<CZVector3> polygon;
  BuildControlPolygon(polygon, true);
  // Taken before the refinement, which enlarges polygon; the loop below counts the original edges.
  int32_t b = static_cast<int32_t>(polygon.size());
  int32_t n = GetPointCount();
  if (b >= 2) {
    RefinePolygon(polygon, 1);
    std::vector<int32_t> oldOrder;
    for (int32_t i = 0; i < n; ++i) oldOrder.push_back(m_PointOrder.GetAt(i));
    std::vector<int32_t> added;
    for (int32_t i = 0; i + 1 < b; ++i) {
      int32_t nIndex = -1;
      // Odd positions hold the new points, since the refinement leaves the old ones at even
      // positions.
      AppendPoint(m_Polyline[static_cast<size_t>(2 * i + 1)], &nIndex);
      added.push_back(nIndex);
    }
    // The order is rebuilt with old and new points alternating. Three points on an open curve have
    // two edges and give old, new, old, new, old; on a closed curve a third new point follows the
    // last old one.
    m_PointOrder.RemoveAll();
    for (int32_t i = 0; i < n; ++i) {
      m_PointOrder.Append(oldOrder[static_cast<size_t>(i)]);
      if (static_cast<size_t>(i) < added.size()) m_PointOrder.Append(added[static_cast<size_t>(i)]);
    }
  }
  EndAccess();
}

// Only the order is mirrored, so vertex indices held elsewhere still name the same points. With an
// odd count the middle entry stays in place.
void CZSubdivCurve::Reverse() {
  BeginAccess(0x9000);
  int32_t n = GetPointCount();
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    int32_t a = m_PointOrder.GetAt(i);
    m_PointOrder.SetAt(i, m_PointOrder.GetAt(j));
    m_PointOrder.SetAt(j, a);
  }
  m_bReversed = !m_bReversed;
  EndAccess();
}

// Drawing.

float ZCurveLineWidth(const IZLineMaterial* pMaterial, bool bOutline) {
  float fWidth = pMaterial ? pMaterial->GetLineWidth() : 0.0f;
  // NaN is the one value that differs from itself, and here it counts as no width.
  if (!(fWidth == fWidth)) fWidth = 0.0f;
  if (bOutline) return fWidth >= 1.0f ? 1.3f * fWidth : 1.3f;
  return fWidth > 1.0f ? fWidth : 1.0f;
}

void CZSubdivCurve::Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) {
  if (!pPort) return;
  // The owning object's material, else the display options' default one.
  CZObject* pOwner = nullptr;
  if (CZEntity* pEntity = GetOwnerAt(0))
    if (pEntity->IsObject()) pOwner = static_cast<CZObject*>(pEntity);
  IZLineMaterial* pMaterial = pOwner ? ZKindCast<IZLineMaterial>(pOwner->GetMaterial()) : nullptr;
  if (!pMaterial) pMaterial = ZKindCast<IZLineMaterial>(options.m_pDefaultMaterial);
  m_fDrawLineWidth = ZCurveLineWidth(pMaterial, options.m_bOutline);
  const float fOldWidth = pPort->GetLineWidth();
  pPort->SetLineWidth(m_fDrawLineWidth);
  if (pMaterial) pMaterial->ApplyToGraphPort(pPort, pOwner ? pOwner->GetEffectiveTransparency() : 0.0f);
  // The bracket comes before the empty test because opening it may be what fills m_Polyline.
  BeginAccess(kZAccessReadPolyline | kZAccessReadPositions);
  if (!m_Polyline.empty()) {
    // A plain strip also closes a closed curve, since its polyline ends on a repeat of the first
    // point.
    pPort->BeginLineStrip();
    for (const CZVector3& point : m_Polyline) pPort->AddVertexv(point.m_fXYZ);
    pPort->End();
  }
  EndAccess();
  pPort->SetLineWidth(fOldWidth);
}

// Marks the ends so that the direction can be seen: an open curve starts green and ends magenta,
// while a closed one starts white and has no end colour. A single point gets only the start
// colour.
void CZSubdivCurve::DrawVertexMarkers(IZGraphPort3D* pPort, const SZDisplayOptions& options,
                                      bool bIsFirstOwner) {
  CZCurve::DrawVertexMarkers(pPort, options, bIsFirstOwner);
  if (!pPort) return;
  static const float kGreen[4] = {0, 1, 0, 1}, kWhite[4] = {1, 1, 1, 1}, kMagenta[4] = {1, 0, 1, 1},
                     kBlue[4] = {0, 0, 1, 1}, kLightBlue[4] = {0.2f, 0.7f, 1, 1};
  pPort->SetPointSize(6.0f);
  BeginAccess(kZAccessReadPositions);
  int32_t n = GetPointCount();
  if (n > 0) {
    pPort->BeginPoints();
    for (int32_t i = 0; i < n; ++i) {
      int32_t v = m_PointOrder.GetAt(i);
      if (!IsVertexIndexValid(v)) continue;
      // Vertices that carry marks are left out of this pass.
      if (m_pVertices[v].pInfo && m_pVertices[v].pInfo->nMarks != 0) continue;
      const float* pColor = (IsGenerated() && !m_bFrozen) ? kLightBlue : kBlue;
      if (i == 0) pColor = m_bClosed ? kWhite : kGreen;
      if (i == n - 1 && i > 0 && !m_bClosed) pColor = kMagenta;
      pPort->SetColorv(pColor);
      const float fXYZ[3] = {m_pVertices[v].x, m_pVertices[v].y, m_pVertices[v].z};
      pPort->AddVertexv(fXYZ);
    }
    pPort->End();
  }
  EndAccess();
  pPort->SetPointSize(1.0f);
}

// Stream.

int CZSubdivCurve::WriteData(CZOStream& stream) {
  int nResult = CZCurve::WriteData(stream);
  if (nResult < 0) return nResult;
  int32_t n = GetPointCount();
  if ((nResult = stream.WriteLong(n)) < 0) return nResult;
  for (int32_t i = 0; i < n; ++i)
    if ((nResult = stream.WriteLong(m_PointOrder.GetAt(i))) < 0) return nResult;
  if ((nResult = stream.WriteLong(m_nSubdivLevel)) < 0) return nResult;
  return stream.WriteBool(m_bClosed);
}

int CZSubdivCurve::ReadData(CZIStream& stream) {
  int nResult = CZCurve::ReadData(stream);
  // The phase bit is cleared and the caches are marked stale before the result is tested, so this
  // also happens when the base read fails.
  SetLoadPhaseMask(static_cast<uint8_t>(GetLoadPhaseMask() & ~kZPhaseMaskDeferred));
  m_bPolylineStale = m_bNormalStale = true;
  if (nResult < 0) return nResult;
  int32_t n = 0;
  if ((nResult = stream.ReadLong(n)) < 0) return nResult;
  // Each entry takes 4 bytes, so a count that the remaining stream cannot hold is rejected before
  // memory is reserved for it. The 64-bit product cannot overflow.
  if (n < 0 || static_cast<int64_t>(n) * 4 > stream.GetBytesLeft()) return kZReadError;
  // A generated curve that stored only its parameters rebuilds its order with its points.
  bool bRegenerates = IsGenerated() && !m_bFrozen;
  // Entries are gathered here first, so a bad index or short read leaves the existing order
  // unchanged. A regenerating curve still reads its entries, to move the stream on to the level,
  // but does not keep them.
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    if ((nResult = stream.ReadLong(v)) < 0) return nResult;
    if (!bRegenerates && !IsVertexIndexValid(v)) return kZReadError;
    order.push_back(v);
  }
  m_PointOrder.RemoveAll();
  if (!bRegenerates)
    for (int32_t v : order) m_PointOrder.Append(v);
  int32_t nLevel = 0;
  if ((nResult = stream.ReadLong(nLevel)) < 0) return nResult;
  // Clamped as in SetSubdivisionLevel, so a stored level cannot ask for an oversized polyline.
  m_nSubdivLevel = nLevel < 0 ? 0 : (nLevel > kZMaxCurveLevel ? kZMaxCurveLevel : nLevel);
  bool bClosed = false;
  if ((nResult = stream.ReadBool(bClosed)) < 0) return nResult;
  m_bClosed = bClosed;
  return nResult;
}

// Query helpers.

int32_t CZSubdivCurve::GetSpanCount() const {
  int32_t n = GetPointCount();
  return m_bClosed ? n : n - 1;
}

// Span k covers the polyline segments from k times the step up to the next multiple; with a step
// of 4, span 1 sums segments 4 to 7. The range is clipped to existing segments, and 64-bit
// products keep a large k from overflowing.
float CZSubdivCurve::GetSpanLength(int32_t k) const {
  int32_t m = GetPolylineCount();
  int64_t nFirst = static_cast<int64_t>(k) * GetStep();
  int64_t nEnd = std::min<int64_t>(nFirst + GetStep(), m - 1);
  float fSum = 0.0f;
  for (int64_t j = std::max<int64_t>(nFirst, 0); j < nEnd; ++j)
    fSum += m_SegmentLengths[static_cast<size_t>(j)];
  return fSum;
}

// Brings a parameter of a closed curve into one turn of n spans. With n = 4, 5.25 becomes 1.25 and
// -0.25 becomes 3.75.
float CZSubdivCurve::WrapParameter(float u) const {
  int32_t n = GetPointCount();
  if (n <= 0 || !std::isfinite(u)) return u;
  double t = std::trunc(static_cast<double>(u));
  double k = std::fmod(t, static_cast<double>(n));
  double r = static_cast<double>(u) - t;
  if (k < 0 || r < 0) {
    // For negative input one whole unit moves from k to r. With n = 4 and u = -1.5, k goes from -1
    // to 2 and r from -0.5 to 0.5, which gives 2.5.
    k += n - 1;
    r += 1;
  }
  return static_cast<float>(k + r);
}

// Keeps the part of f within one turn: 1.25 becomes 0.25 and -0.25 becomes 0.75. Exactly 1 becomes
// 0, which is the same point on a closed curve.
float CZSubdivCurve::WrapFraction(float f) const {
  if (!std::isfinite(f)) return f;
  float r = f - std::trunc(f);
  return r < 0.0f ? r + 1.0f : r;
}

// Finds the segment i that contains distance d, and the length c at which it starts. With segment
// lengths 2 and 3, d = 4 gives i = 1 and c = 2. A distance exactly on a joint stays in the earlier
// segment, a negative one stays in segment 0, and one past the end gives i = m - 1, which the
// helpers treat as beyond the curve.
void CZSubdivCurve::LocateLength(float d, int32_t& i, float& c) const {
  int32_t m = GetPolylineCount();
  i = 0;
  c = 0.0f;
  while (i < m - 1 && d > c + m_SegmentLengths[static_cast<size_t>(i)]) {
    c += m_SegmentLengths[static_cast<size_t>(i)];
    ++i;
  }
}

// The whole part of u picks a span between control points and the fraction is a share of that
// span's length, not of the whole curve. Closed curves are expected to arrive here already
// wrapped.
void CZSubdivCurve::LocateParameter(float u, int32_t& i, float& c, float& d) const {
  int32_t n = GetPointCount();
  int32_t m = GetPolylineCount();
  i = 0;
  c = 0.0f;
  d = 0.0f;
  if (n < 2 || m_SegmentLengths.empty()) return;
  if (!m_bClosed && u < 0.0f) {
    // A negative d with i and c at zero makes PointOnPolyline extend the first segment backwards.
    d = u / static_cast<float>(n - 1) * m_fLength;
    return;
  }
  if (!m_bClosed && std::trunc(u) >= n - 1) {
    i = m - 1;
    c = m_fLength;
    // Past the end, d grows in proportion to u: with 5 points and length 8, u = 5 gives d = 10,
    // which is 2 beyond the end.
    d = u / static_cast<float>(n - 1) * m_fLength;
    return;
  }
  // Stops NaN and infinities before the integer conversion below, which is undefined for them.
  if (!std::isfinite(u)) return;
  int32_t k = static_cast<int32_t>(std::trunc(u));
  float r = u - static_cast<float>(k);
  int32_t step = GetStep();
  int64_t nStart = std::min<int64_t>(m - 1, static_cast<int64_t>(k) * step);
  i = static_cast<int32_t>(nStart);
  for (int32_t j = 0; j < i; ++j) c += m_SegmentLengths[static_cast<size_t>(j)];
  float fSpan = 0.0f;
  for (int32_t j = i; j < i + step && j < m - 1; ++j) fSpan += m_SegmentLengths[static_cast<size_t>(j)];
  d = r * fSpan + c;
  // The walk stays within the span's own segments. A whole-number u gives d equal to c, so it
  // lands at the start of its span, where LocateLength would choose the end of the segment before.
  while (i < nStart + step && i < m - 1 && d > c + m_SegmentLengths[static_cast<size_t>(i)]) {
    c += m_SegmentLengths[static_cast<size_t>(i)];
    ++i;
  }
}

// Interpolates within segment i. The ratio is not clamped, so a negative d continues backwards
// along the first segment.
void CZSubdivCurve::PointOnPolyline(float d, int32_t i, float c, CZVector3& out) const {
  int32_t m = GetPolylineCount();
  if (m == 0) {
    out.SetZero();
    return;
  }
  const std::vector<CZVector3>& P = m_Polyline;
  if (i < m - 1) {
    float fLen = m_SegmentLengths[static_cast<size_t>(i)];
    if (fLen > kMinSegment)
      out = P[static_cast<size_t>(i)] +
            (P[static_cast<size_t>(i + 1)] - P[static_cast<size_t>(i)]) * ((d - c) / fLen);
    else
      out = P[static_cast<size_t>(i)];
    return;
  }
  // Beyond the end the last segment is extended: if its length is 2 and d is 1 past the total,
  // half of the segment is added to the last point.
  if (m > 1 && m_SegmentLengths[static_cast<size_t>(m - 2)] > kMinSegment) {
    out =
        P[static_cast<size_t>(m - 1)] + (P[static_cast<size_t>(m - 1)] - P[static_cast<size_t>(m - 2)]) *
                                            ((d - m_fLength) / m_SegmentLengths[static_cast<size_t>(m - 2)]);
  } else {
    out = P[static_cast<size_t>(m - 1)];
  }
}

// Inside a segment the tangent is that segment's direction. Within a ten-thousandth of either end,
// nSide chooses between the two segments that meet there or averages them. A segment too short to
// have a direction gives the x axis.
void CZSubdivCurve::TangentOnPolyline(float d, int32_t i, float c, int nSide, CZVector3& out) const {
  int32_t m = GetPolylineCount();
  const std::vector<CZVector3>& P = m_Polyline;
  auto at = [&](int32_t k) -> const CZVector3& { return P[static_cast<size_t>(k)]; };
  // At or past the end, the last segment's direction is used whatever nSide asks for.
  if (i >= m - 1) {
    if (m < 2 || m_SegmentLengths[static_cast<size_t>(m - 2)] <= kMinSegment)
      out.Set(1, 0, 0);
    else
      out = Normalized(at(m - 1) - at(m - 2));
    return;
  }
  float fLen = m_SegmentLengths[static_cast<size_t>(i)];
  if (fLen <= kMinSegment) {
    out.Set(1, 0, 0);
    return;
  }
  CZVector3 e = at(i + 1) - at(i);
  float t = (d - c) / fLen;
  CZVector3 v = e;
  if (t < 1e-4f) {
    bool bHasPrev = i >= 1 || m_bClosed;
    if (bHasPrev && m >= 2) {
      // On a closed curve the first segment is preceded by the last one, from m - 2 to m - 1, as
      // the final point repeats the first.
      CZVector3 prev = i >= 1 ? at(i) - at(i - 1) : at(m - 1) - at(m - 2);
      if (nSide == kZTangentIncoming)
        v = prev;
      else if (nSide == kZTangentAverage)
        v = (prev + e) * 0.5f;
    }
  } else if (t > 0.9999f) {
    bool bHasNext = i < m - 2 || m_bClosed;
    if (bHasNext) {
      CZVector3 next = i < m - 2 ? at(i + 2) - at(i + 1) : at(1) - at(0);
      if (nSide == kZTangentOutgoing)
        v = next;
      else if (nSide == kZTangentAverage)
        v = (next + e) * 0.5f;
    }
  }
  out = Normalized(v);
}

// Projects x onto each segment in turn. For a segment from 0 to 4 on the x axis and x at (1, 2,
// 0), t is 4 / 16 = 0.25 and the candidate is (1, 0, 0). Ties keep the earlier segment, and an
// empty polyline gives the origin and segment 0.
void CZSubdivCurve::ClosestPointOnPolyline(const CZVector3& x, CZVector3& point, int32_t& nSegment) const {
  int32_t m = GetPolylineCount();
  float fBest = 3.4028235e38f;
  nSegment = 0;
  point = m > 0 ? m_Polyline[0] : CZVector3();
  for (int32_t j = 0; j + 1 < m; ++j) {
    const CZVector3& a = m_Polyline[static_cast<size_t>(j)];
    const CZVector3& b = m_Polyline[static_cast<size_t>(j + 1)];
    CZVector3 e = b - a;
    float q = e.Dot(e);
    CZVector3 candidate;
    // A squared length under 0.001 counts as a point, which avoids dividing by a tiny q; its start
    // is the candidate.
    float t = q < 0.001f ? -1.0f : e.Dot(x - a) / q;
    if (q < 0.001f || t < 0.0f)
      candidate = a;
    else if (t > 1.0f)
      candidate = b;
    else
      candidate = a + e * t;
    float fDist = x.DistanceTo(candidate);
    if (fDist < fBest) {
      fBest = fDist;
      point = candidate;
      nSegment = j;
    }
  }
}

// Queries.

void CZSubdivCurve::GetPointAtLength(float f, CZVector3& out) {
  BeginAccess(kZAccessReadPolyline);
  if (m_bClosed) f = WrapFraction(f);
  float d = f * m_fLength, c = 0.0f;
  int32_t i = 0;
  LocateLength(d, i, c);
  PointOnPolyline(d, i, c, out);
  EndAccess();
}

void CZSubdivCurve::GetTangentAtLength(float f, int nSide, CZVector3& out) {
  BeginAccess(kZAccessReadPolyline);
  if (m_bClosed) f = WrapFraction(f);
  float d = f * m_fLength, c = 0.0f;
  int32_t i = 0;
  LocateLength(d, i, c);
  TangentOnPolyline(d, i, c, nSide, out);
  EndAccess();
}

// Locates the segment once for both results, so point and tangent belong to the same place.
void CZSubdivCurve::GetPointAndTangentAtLength(float f, int nSide, CZVector3& point, CZVector3& tangent) {
  BeginAccess(kZAccessReadPolyline);
  if (m_bClosed) f = WrapFraction(f);
  float d = f * m_fLength, c = 0.0f;
  int32_t i = 0;
  LocateLength(d, i, c);
  PointOnPolyline(d, i, c, point);
  TangentOnPolyline(d, i, c, nSide, tangent);
  EndAccess();
}

// Gives the inverse of GetPointAtLength: the length before the nearest segment plus the distance
// into it, over the total. With no usable length f stays 0.
void CZSubdivCurve::GetClosestLength(const CZVector3& point, float& f) {
  BeginAccess(kZAccessReadPolyline);
  f = 0.0f;
  if (GetPolylineCount() >= 2 && m_fLength != 0.0f) {
    CZVector3 q;
    int32_t s = 0;
    ClosestPointOnPolyline(point, q, s);
    float fSum = 0.0f;
    for (int32_t j = 0; j < s; ++j) fSum += m_SegmentLengths[static_cast<size_t>(j)];
    f = (fSum + q.DistanceTo(m_Polyline[static_cast<size_t>(s)])) / m_fLength;
  }
  EndAccess();
}

// Here u counts control points, so 1.5 lies halfway along the length of the second span. Wrapping
// comes first because LocateParameter does not wrap.
void CZSubdivCurve::GetPoint(float u, CZVector3& out) {
  BeginAccess(kZAccessReadPolyline | kZAccessReadPositions);
  if (m_bClosed) u = WrapParameter(u);
  int32_t i = 0;
  float c = 0.0f, d = 0.0f;
  LocateParameter(u, i, c, d);
  PointOnPolyline(d, i, c, out);
  EndAccess();
}

void CZSubdivCurve::GetTangent(float u, int nSide, CZVector3& out) {
  BeginAccess(kZAccessReadPolyline | kZAccessReadPositions);
  if (m_bClosed) u = WrapParameter(u);
  int32_t i = 0;
  float c = 0.0f, d = 0.0f;
  LocateParameter(u, i, c, d);
  TangentOnPolyline(d, i, c, nSide, out);
  EndAccess();
}

void CZSubdivCurve::GetPointAndTangent(float u, int nSide, CZVector3& point, CZVector3& tangent) {
  BeginAccess(kZAccessReadPolyline | kZAccessReadPositions);
  if (m_bClosed) u = WrapParameter(u);
  int32_t i = 0;
  float c = 0.0f, d = 0.0f;
  LocateParameter(u, i, c, d);
  PointOnPolyline(d, i, c, point);
  TangentOnPolyline(d, i, c, nSide, tangent);
  EndAccess();
}

void CZSubdivCurve::GetClosestParameter(const CZVector3& point, float& u) {
  BeginAccess(kZAccessReadPolyline);
  u = 0.0f;
  if (GetPolylineCount() >= 2 && m_fLength != 0.0f) {
    CZVector3 q;
    int32_t s = 0;
    ClosestPointOnPolyline(point, q, s);
    int32_t step = GetStep();
    // Integer division turns the polyline segment into its span. With a step of 4, segment 6 lies
    // in span 1, and only segments 4 and 5 precede it there.
    int32_t k = s / step;
    float fSum = 0.0f;
    for (int32_t j = k * step; j < s; ++j) fSum += m_SegmentLengths[static_cast<size_t>(j)];
    float fSpan = GetSpanLength(k);
    float fPart = fSum + q.DistanceTo(m_Polyline[static_cast<size_t>(s)]);
    // A span without length yields its starting control point instead of dividing by zero.
    u = static_cast<float>(k) + (fSpan > 0.0f ? fPart / fSpan : 0.0f);
  }
  EndAccess();
}

// Adds the part of the lower span after b, the part of the upper span before a, and the whole
// spans between. From 0.5 to 2.25 with spans of length 4 this is 2 + 1 + 4 = 7.
float CZSubdivCurve::GetLengthBetween(float u1, float u2, bool bForward) {
  BeginAccess(kZAccessReadPolyline | kZAccessReadPositions);
  float a = std::max(u1, u2), b = std::min(u1, u2);
  float fLength = 0.0f;
  if (a > b) {
    int32_t nSpans = GetSpanCount();
    int32_t kb = static_cast<int32_t>(std::trunc(b)), ka = static_cast<int32_t>(std::trunc(a));
    float rb = b - static_cast<float>(kb), ra = a - static_cast<float>(ka);
    // Spans outside the curve have no length.
    auto span = [&](int32_t k) { return k >= 0 && k < nSpans ? GetSpanLength(k) : 0.0f; };
    if (kb < ka) {
      fLength = rb == 0.0f ? span(kb) : span(kb) * (1.0f - rb);
      if (ra > 0.0f) fLength += ra * span(ka);
      for (int32_t k = kb + 1; k < ka; ++k) fLength += span(k);
    } else {
      fLength = span(kb) * (ra - rb);
    }
    // On a closed curve, going forward from the larger parameter, or backward from the smaller,
    // passes the start point, so the answer is the rest of the loop.
    if (m_bClosed && ((bForward && u1 > u2) || (!bForward && u1 < u2))) fLength = m_fLength - fLength;
  }
  EndAccess();
  return fLength;
}

// Moves along the curve by a length and returns the new parameter, measuring span by span because
// spans differ in length. A distance that is zero, negative or not finite returns u unchanged.
float CZSubdivCurve::AdvanceParameter(float u, float fDistance, bool bForward) {
  BeginAccess(kZAccessReadPolyline | kZAccessReadPositions);
  int32_t n = GetPointCount();
  float fResult = u;
  if (n >= 2 && fDistance > 0.0f && std::isfinite(u) && std::isfinite(fDistance) && m_fLength > 0.0f) {
    int32_t nLast = n - 1;
    // The next control point, wrapping on a closed curve and staying at the end of an open one.
    auto next = [&](int32_t k) {
      if (bForward) return k + 1 > nLast ? (m_bClosed ? 0 : nLast) : k + 1;
      return k - 1 < 0 ? (m_bClosed ? nLast : 0) : k - 1;
    };
    if (m_bClosed) {
      u = WrapParameter(u);
      // Whole turns add nothing: travel the rest only.
      fDistance = std::fmod(fDistance, m_fLength);
    }
    float D = fDistance;
    int32_t k = static_cast<int32_t>(std::trunc(u));
    float r = u - static_cast<float>(k);
    int32_t j = 0;
    bool bDone = false;
    if (r > 0.0f) {
      float L = GetSpanLength(k);
      // R is what is left of the current span in the travel direction. A start between control
      // points uses this up first, so that the walk below begins on a control point.
      float R = L * (bForward ? 1.0f - r : r);
      if (D < R) {
        fResult = L > 0.0f ? (bForward ? u + D / L : u - D / L) : u;
        bDone = true;
      } else {
        D -= R;
        // Forward travel ends this step at the next control point. Backward travel ends at the
        // span's own start, which k already names.
        if (bForward) k = next(k);
        j = next(k);
      }
    } else {
      j = next(k);
    }
    if (!bDone) {
      float L = 0.0f;
      // An open curve's end maps to itself: the walk stops there after one look.
      for (int32_t nGuard = 0; j != k && nGuard <= n; ++nGuard) {
        // A span is named by its lower control point: k when moving forward, j when moving
        // backward. With spans of 4 on a closed curve of 4 points, going 7 forward from 0.5 uses
        // 2, then 4, and ends at 2.25; going 3 backward from 2.5 uses 2 and ends at 1.75.
        L = GetSpanLength(bForward ? k : j);
        if (D < L) break;
        D -= L;
        k = j;
        j = next(j);
      }
      if (bForward)
        fResult = L > 0.0f ? static_cast<float>(k) + D / L : static_cast<float>(k);
      else
        fResult = L > 0.0f ? static_cast<float>(j) + (L - D) / L : static_cast<float>(j);
    }
  }
  EndAccess();
  return fResult;
}

// Sums products over the edges of the control polygon (Newell's method), so the points need not be
// exactly coplanar. The result is cached until the stale flag is set again.
void CZSubdivCurve::GetPlaneNormal(CZVector3& out) {
  if (m_bNormalStale) {
    BeginAccess(kZAccessReadPositions);
    int32_t n = GetPointCount();
    double nx = 0, ny = 0, nz = 0;
    if (n > 0) {
      CZVector3 p = ControlPoint(0);
      // The modulo below brings in the edge from the last point to the first, which only a closed
      // curve has.
      int32_t nEnd = m_bClosed ? n : n - 1;
      for (int32_t i = 1; i <= nEnd; ++i) {
        CZVector3 q = ControlPoint(i % n);
        // A counter-clockwise unit square in the xy plane sums to (0, 0, 2), twice its area, which
        // normalises to (0, 0, 1). Doubles limit the rounding error in the differences.
        nx += (static_cast<double>(p[1]) - q[1]) * (static_cast<double>(p[2]) + q[2]);
        ny += (static_cast<double>(p[2]) - q[2]) * (static_cast<double>(p[0]) + q[0]);
        nz += (static_cast<double>(p[0]) - q[0]) * (static_cast<double>(p[1]) + q[1]);
        p = q;
      }
    }
    double l2 = nx * nx + ny * ny + nz * nz;
    if (l2 > 0) {
      double l = std::sqrt(l2);
      m_vPlaneNormal.Set(static_cast<float>(nx / l), static_cast<float>(ny / l), static_cast<float>(nz / l));
    } else {
      // A zero sum, as for points all in one place, has no direction, so the z axis is used.
      m_vPlaneNormal.Set(0, 0, 1);
    }
    m_bNormalStale = false;
    EndAccess();
  }
  out = m_vPlaneNormal;
}

// Works on the straight lines between control points, not on the smooth polyline. It reports the
// control point nearer along the best line, and whether x falls before or after it in the order.
void CZSubdivCurve::FindClosestSegment(const CZVector3& x, int32_t& nVertex, int32_t& nPosition,
                                       bool& bBefore) {
  nVertex = 0;
  nPosition = 0;
  bBefore = false;
  BeginAccess(kZAccessReadPositions);
  int32_t n = GetPointCount();
  if (m_nNbVertices >= 2 && n >= 2 && !(m_fLength < 0.001f)) {
    float fBest = 3.4028235e38f, fBestT = 0.0f;
    int32_t nBest = 0;
    for (int32_t j = 0; j + 1 < n; ++j) {
      CZVector3 a = ControlPoint(j), b = ControlPoint(j + 1);
      CZVector3 e = b - a;
      float q = e.Dot(e);
      // Kept unclamped, because values below 0 or above 1 tell the code below that x lies off an
      // end of the line.
      float t = q < 0.001f ? 0.0f : e.Dot(x - a) / q;
      CZVector3 candidate = (q < 0.001f || t < 0.0f) ? a : (t > 1.0f ? b : a + e * t);
      float fDist = x.DistanceTo(candidate);
      if (fDist < fBest) {
        fBest = fDist;
        fBestT = t;
        nBest = j;
      }
    }
    // With t = 0.75 the later point is reported and x is before it; with 0.25 the earlier point is
    // reported and x is after it. Above 1 x falls after the later point, and below 0 before the
    // earlier one.
    if (fBestT > 0.5f) {
      nPosition = nBest + 1;
      bBefore = fBestT <= 1.0f;
    } else {
      nPosition = nBest;
      bBefore = fBestT < 0.0f;
    }
    nVertex = m_PointOrder.GetAt(nPosition);
  }
  EndAccess();
}

// Builds axes from the tangent T and a neighbouring segment F, which together span the plane in
// which the curve bends. The segment before or after the current one serves as F, so the frame
// follows the local bend.
void CZSubdivCurve::GetFrameAtLength(float f, CZVector3& point, CZOri& rotation) {
  point.SetZero();
  rotation.SetIdentity();
  if (m_Polyline.empty()) return;
  BeginAccess(kZAccessReadPolyline);
  int32_t m = GetPolylineCount();
  const std::vector<CZVector3>& P = m_Polyline;
  auto at = [&](int32_t k) -> const CZVector3& { return P[static_cast<size_t>(k)]; };
  CZVector3 T, F;
  bool bFrame = false;
  // At least two segments are needed for T and F to come from different ones; this also keeps the
  // at(2) and at(m - 3) reads in range.
  if (m > 2) {
    if (m_bClosed) f = WrapFraction(f);
    float d = f * m_fLength, c = 0.0f;
    int32_t i = 0;
    LocateLength(d, i, c);
    if (i >= m - 1) {
      // Beyond the end of an open curve.
      float fLast = m_SegmentLengths[static_cast<size_t>(m - 2)];
      T = (at(m - 1) - at(m - 2)) * (fLast > 0.0f ? (d - m_fLength) / fLast : 0.0f);
      point = at(m - 1) + T;
      F = at(m - 2) - at(m - 3);
      // Exactly at the end the extension has no length, so the last segment supplies the
      // direction. The point has already been set by then.
      if (T.LengthSquared() < 1e-10f) T = at(m - 1) - at(m - 2);
      bFrame = true;
    } else if (m_SegmentLengths[static_cast<size_t>(i)] <= kMinSegment) {
      // A segment this short has no direction, so only the point is set and the rotation stays the
      // identity.
      point = at(i);
    } else {
      float t = (d - c) / m_SegmentLengths[static_cast<size_t>(i)];
      CZVector3 e = at(i + 1) - at(i);
      if (t < 1e-4f) {
        point = at(i);
        if (i >= 1)
          T = (e + (at(i) - at(i - 1))) * 0.5f;
        else if (m_bClosed)
          T = (e + (at(m - 1) - at(m - 2))) * 0.5f;
        else
          T = e;
      } else if (t > 0.9999f) {
        point = at(i + 1);
        if (i + 2 <= m - 1)
          T = (e + (at(i + 2) - at(i + 1))) * 0.5f;
        else if (m_bClosed)
          T = (e + (at(1) - at(0))) * 0.5f;
        else
          T = e;
      } else {
        point = at(i) + e * t;
        T = e;
      }
      if (t > 0.9999f) {
        if (i + 2 <= m - 1)
          F = at(i + 2) - at(i + 1);
        else if (m_bClosed)
          F = at(1) - at(0);
        else
          F = at(m - 2) - at(m - 3);
      } else if (i >= 1) {
        F = at(i) - at(i - 1);
      } else if (m_bClosed && t < 1e-4f) {
        F = at(m - 1) - at(m - 2);
      } else {
        // The first segment has none before it on an open curve, so the second one shows the bend.
        F = at(2) - at(1);
      }
      bFrame = true;
    }
  } else {
    point = at(0);
    if (m == 2 && (at(1) - at(0)).LengthSquared() >= 1e-5f) {
      T = at(1) - at(0);
      F.SetZero();
      bFrame = true;
    }
  }
  if (bFrame) {
    CZVector3 N = CrossOf(T, F);
    // On a straight stretch T and F are parallel and their cross product vanishes, so a
    // perpendicular to T is chosen instead. T = (1, 0, 0) gives N = (0, 1, 0), and a T along z
    // gives an N along y.
    if (N.LengthSquared() < 1e-5f) {
      if (T[0] != 0.0f || T[1] != 0.0f)
        N.Set(-T[1], T[0], 0.0f);
      else
        N.Set(0.0f, T[2], 0.0f);
    }
    T.Normalize();
    N.Normalize();
    CZVector3 B = CrossOf(T, N);
    B.Normalize();
    rotation.SetAxes(T, N, B);
  }
  EndAccess();
}
