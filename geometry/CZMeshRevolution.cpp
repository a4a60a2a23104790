/*
 * Turns a profile curve into a mesh by repeating its points around an axis, one copy per meridian,
 * and joining neighbouring copies with quads. The setters and ReadData keep the parameters in
 * range but move no vertices. GenerateFromProfile later reads them with the profile's points,
 * clears the mesh and fills it: vertices first, then caps and quads, which name vertices by index.
 * The axis is held as the y axis of m_AxisFrame, so the vector and the preset parameter are two
 * views of one rotation.
 */
#include "CZMeshRevolution.h"

#include <cmath>
#include <vector>

#include "CZCircleCurve.h"
#include "CZCompositeGeom.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZMeshNormals.h"
#include "ZPolygonHelpers.h"

namespace {

// The index is the value of the axis preset parameter, so reordering the table would change what a
// preset number means.
const CZVector3 kPresetAxes[6] = {CZVector3(1, 0, 0),  CZVector3(0, 1, 0),  CZVector3(0, 0, 1),
                                  CZVector3(-1, 0, 0), CZVector3(0, -1, 0), CZVector3(0, 0, -1)};

// The frame rotation turned so that its y axis points along the vector; a zero vector keeps it.
void AlignFrame(CZCoordFrame& frame, const CZVector3& axis) {
  if (axis.IsZero()) return;
  // Starting from identity makes the result depend on the vector alone, not on axes set before it.
  // The origin stays where it is.
  frame.m_Rotation.SetIdentity();
  frame.m_Rotation.AlignAxis(1, axis);
}

bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

CZMeshRevolution::CZMeshRevolution()
    : m_nSegments(8),
      m_fSweepAngle(kZMaxSweepAngle),
      m_bStartCap(false),
      m_bEndCap(false),
      m_bCloseSweep(false) {}

CZMeshRevolution::~CZMeshRevolution() {}

void CZMeshRevolution::CopyParams(const CZEntity* pSource) {
  const CZMeshRevolution* p = ZKindCast<CZMeshRevolution>(pSource);
  if (!p || p == this) return;
  m_nSegments = p->m_nSegments;
  m_fSweepAngle = p->m_fSweepAngle;
  m_bStartCap = p->m_bStartCap;
  m_bEndCap = p->m_bEndCap;
  m_bCloseSweep = p->m_bCloseSweep;
  m_AxisFrame.m_Origin = p->m_AxisFrame.m_Origin;
  m_AxisFrame.m_Rotation.Assign(p->m_AxisFrame.m_Rotation);
}

void CZMeshRevolution::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
}

void CZMeshRevolution::AssignFrom(const CZEntity* pSource) {
  // Self-assignment has to stop here, because the next line would remove the custom parameters of
  // the very object that is to be copied.
  if (pSource == this) return;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
}

uint32_t CZMeshRevolution::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamRevolutionAxis:
      return kZValueVct3;
    case kZParamRevolutionSegments:
    case kZParamRevolutionAxisPreset:
      return kZValueLong;
    case kZParamRevolutionSweep:
      return kZValueFloat;
    case kZParamRevolutionStartCap:
    case kZParamRevolutionEndCap:
    case kZParamRevolutionCloseSweep:
      return kZValueBool;
    default:
      return CZMeshSurface::GetParamType(nParamID);
  }
}

bool CZMeshRevolution::IsParamWritable(int32_t nParamID) {
  // The range covers six consecutive ids, segments to axis preset. The axis id is tested alone
  // because 10311002 lies between and goes to the base class.
  if (nParamID == kZParamRevolutionAxis ||
      (nParamID >= kZParamRevolutionSegments && nParamID <= kZParamRevolutionAxisPreset))
    return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

bool CZMeshRevolution::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamRevolutionAxisPreset) return false;
  if (nParamID == kZParamRevolutionAxis ||
      (nParamID >= kZParamRevolutionSegments && nParamID <= kZParamRevolutionCloseSweep))
    return true;
  return CZMeshSurface::IsParamAnimatable(nParamID);
}

bool CZMeshRevolution::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamRevolutionStartCap) return m_bStartCap;
  if (nParamID == kZParamRevolutionEndCap) return m_bEndCap;
  if (nParamID == kZParamRevolutionCloseSweep) return m_bCloseSweep;
  return CZMeshSurface::GetParamBool(nParamID);
}

void CZMeshRevolution::SetParamBool(int32_t nParamID, bool bValue) {
  bool* pField = nParamID == kZParamRevolutionStartCap     ? &m_bStartCap
                 : nParamID == kZParamRevolutionEndCap     ? &m_bEndCap
                 : nParamID == kZParamRevolutionCloseSweep ? &m_bCloseSweep
                                                           : nullptr;
  if (pField) {
    ZStoreGeneratorParam(this, *pField, bValue);
    return;
  }
  CZMeshSurface::SetParamBool(nParamID, bValue);
}

// Compares the frame's present y axis with the table, so an axis set as a vector is recognised as
// a preset too. The tolerance absorbs rounding in the rotation; 6 means that no preset matches.
int32_t CZMeshRevolution::GetAxisPreset() const {
  CZVector3 axis;
  GetAxis(axis);
  for (int i = 0; i < 6; ++i)
    if (axis.IsNearlyEqual(kPresetAxes[i], 0.001f)) return i;
  return 6;
}

int32_t CZMeshRevolution::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamRevolutionSegments) return m_nSegments;
  if (nParamID == kZParamRevolutionAxisPreset) return GetAxisPreset();
  return CZMeshSurface::GetParamLong(nParamID, nSpace);
}

void CZMeshRevolution::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamRevolutionSegments) {
    ZStoreGeneratorParam(this, m_nSegments, nValue < 2 ? 2 : (nValue > 100 ? 100 : nValue));
    return;
  }
  if (nParamID == kZParamRevolutionAxisPreset) {
    if (m_bFrozen) return;
    BeginAccess(kZAccessWriteParams);
    // The values 0 and 2 to 5 index the table directly. 1 and anything outside 0 to 6, such as -3
    // or 9, reach the last branch and give +y.
    if (nValue == 0 || (nValue >= 2 && nValue <= 5)) {
      AlignFrame(m_AxisFrame, kPresetAxes[nValue]);
    } else if (nValue == 6) {
      // 6 asks for an axis that is no preset. One that already is none stays as it is; a preset is
      // moved to the diagonal, so that GetAxisPreset then answers 6.
      if (GetAxisPreset() != 6) AlignFrame(m_AxisFrame, CZVector3(1, 1, 1));
    } else {
      AlignFrame(m_AxisFrame, kPresetAxes[1]);
    }
    EndAccess();
    return;
  }
  CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
}

float CZMeshRevolution::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamRevolutionSweep) return m_fSweepAngle;
  return CZMeshSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshRevolution::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamRevolutionSweep) {
    // A NaN would pass the clamp and every angle: it changes nothing.
    if (std::isnan(fValue)) return;
    float f =
        fValue < -kZMaxSweepAngle ? -kZMaxSweepAngle : (fValue > kZMaxSweepAngle ? kZMaxSweepAngle : fValue);
    ZStoreGeneratorParam(this, m_fSweepAngle, f);
    return;
  }
  CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
}

void CZMeshRevolution::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamRevolutionAxis) {
    GetAxis(out);
    return;
  }
  CZMeshSurface::GetParamVct3(nParamID, nSpace, out);
}

void CZMeshRevolution::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID == kZParamRevolutionAxis) {
    if (m_bFrozen || !IsFinite(value)) return;
    CZVector3 axis;
    GetAxis(axis);
    // An unchanged axis returns before the write access opens, so it is not counted as a parameter
    // write.
    if (axis == value) return;
    BeginAccess(kZAccessWriteParams);
    AlignFrame(m_AxisFrame, value);
    EndAccess();
    return;
  }
  CZMeshSurface::SetParamVct3(nParamID, nSpace, value);
}

int CZMeshRevolution::GetParamManipKind(int32_t nParamID) {
  return nParamID == kZParamRevolutionSweep ? 10 : 0;
}

int CZMeshRevolution::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = m_AxisFrame.Write(stream);
  if (nResult >= 0) nResult = stream.WriteLong(m_nSegments);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSweepAngle);
  if (nResult >= 0) nResult = stream.WriteBool(m_bStartCap);
  if (nResult >= 0) nResult = stream.WriteBool(m_bEndCap);
  if (nResult >= 0) nResult = stream.WriteBool(m_bCloseSweep);
  return nResult;
}

int CZMeshRevolution::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  if (nResult >= 0) nResult = m_AxisFrame.Read(stream);
  if (nResult >= 0 && !IsFinite(m_AxisFrame.m_Origin)) nResult = kZReadError;
  int32_t nSegments = 0;
  if (nResult >= 0) nResult = stream.ReadLong(nSegments);
  // The segments bound the meridians made: kept within the setter's range.
  if (nResult >= 0) m_nSegments = nSegments < 2 ? 2 : (nSegments > 100 ? 100 : nSegments);
  float fSweep = 0.0f;
  if (nResult >= 0) nResult = stream.ReadFloat(fSweep);
  // A NaN fails both comparisons of the clamp below and would be stored, so a sweep that is not
  // finite ends the read with an error.
  if (nResult >= 0 && !std::isfinite(fSweep)) nResult = kZReadError;
  if (nResult >= 0)
    m_fSweepAngle =
        fSweep < -kZMaxSweepAngle ? -kZMaxSweepAngle : (fSweep > kZMaxSweepAngle ? kZMaxSweepAngle : fSweep);
  if (nResult >= 0) nResult = stream.ReadBool(m_bStartCap);
  if (nResult >= 0) nResult = stream.ReadBool(m_bEndCap);
  if (nResult >= 0) nResult = stream.ReadBool(m_bCloseSweep);
  return nResult;
}

void CZMeshRevolution::GenerateFromProfile(CZObject* pProfileObject, CZObject* /*pPath*/) {
  CZSubdivCurve* pProfile = ZKindCast<CZSubdivCurve>(ZGetShapeGeometry(pProfileObject));
  BeginAccess(kZAccessGenerate);
  // Clearing changes the faces: counted as a topology write.
  BeginAccess(kZAccessWriteTopology);
  Clear();
  EndAccess();
  // Without a curve to turn, the mesh stays cleared and does not keep its last shape.
  if (!pProfile) {
    EndAccess();
    return;
  }
  pProfile->BeginAccess(kZAccessReadFaces | kZAccessReadPositions);
  const CZKinematicStateBase* pState = pProfileObject->GetKinematicState();
  int32_t n = pProfile->GetPointCount();
  if (n > pProfile->GetVertexCount()) n = pProfile->GetVertexCount();
  const bool bFullTurn = std::fabs(static_cast<double>(m_fSweepAngle)) >= kZFullTurnThreshold;
  // A full turn needs no extra meridian at its end, since the last sector wraps to the first. With
  // 8 segments it has 8 meridians and 8 sectors; a half turn has 9 meridians and 8 sectors, or 9
  // with m_bCloseSweep, whose extra sector joins the last meridian to the first.
  const int32_t nMeridians = bFullTurn ? m_nSegments : m_nSegments + 1;
  const int32_t nSectors = bFullTurn ? m_nSegments : (m_bCloseSweep ? nMeridians : m_nSegments);
  const float fStep = m_fSweepAngle / static_cast<float>(m_nSegments);
  bool bProfileClosed = pProfile->IsClosed();
  bool bStartCap = m_bStartCap, bEndCap = m_bEndCap;
  // A closed profile has no end points to cover, and the ends of an open partial sweep trace arcs
  // that do not close into a ring.
  if (bProfileClosed || (!bFullTurn && !m_bCloseSweep)) bStartCap = bEndCap = false;

  if (n >= 1) {
    const int32_t v0 = GetVertexCount();
    InsertVertices(n * nMeridians, v0);
    if (GetVertexCount() == v0 + n * nMeridians) {
      // Vertices are stored meridian by meridian: with n = 5, point 2 of meridian 3 is v0 + 17.
      auto vertex = [&](int32_t j, int32_t i) { return v0 + j * n + i; };
      for (int32_t j = 0; j < nMeridians; ++j) {
        float theta = static_cast<float>(j) * fStep;
        float c = std::cos(theta), s = std::sin(theta);
        for (int32_t i = 0; i < n; ++i) {
          int32_t v = pProfile->GetPointOrderAt(i);
          CZVector3 p;
          if (v >= 0 && v < pProfile->GetVertexCount()) {
            const SZVertex& pv = pProfile->GetVertices()[v];
            p.Set(pv.x, pv.y, pv.z);
          }
          // The point goes to global space first, when there is a state, and then into the axis
          // frame, because the turn below is about that frame's own y axis.
          if (pState) pState->LocalToGlobalPointInPlace(p);
          m_AxisFrame.ToLocal(p);
          // The height p[1] stays and x turns towards z. At a quarter turn, c = 0 and s = 1, so
          // (2, 5, 0) becomes (0, 5, 2).
          CZVector3 turned(p[0] * c - p[2] * s, p[1], p[0] * s + p[2] * c), world;
          m_AxisFrame.ToWorld(turned, world);
          SZVertex& out = m_pVertices[vertex(j, i)];
          out.x = world[0];
          out.y = world[1];
          out.z = world[2];
          if (m_pSeparatePositions) m_pSeparatePositions[vertex(j, i)] = world;
        }
      }
      std::vector<int32_t> polygon(static_cast<size_t>(nSectors));
      // A polygon of 8 corners takes 6 triangles; one of 2 has nothing to fill. Caps survive the
      // test above just when sectors and meridians are equal in number, so each meridian gives one
      // corner.
      if (bStartCap && nSectors > 2) {
        int32_t t = GetTriangleCount();
        AddTriangles(nSectors - 2);
        for (int32_t j = 0; j < nSectors; ++j) polygon[static_cast<size_t>(j)] = vertex(j % nMeridians, 0);
        ZMeshStripTriangulate(*this, t, polygon.data(), nSectors, !m_bReversed, nullptr);
      }
      // The end ring runs round in the same direction as the start ring, so it takes the opposite
      // winding flag to make the two caps face away from each other.
      if (bEndCap && nSectors > 2) {
        int32_t t = GetTriangleCount();
        AddTriangles(nSectors - 2);
        for (int32_t j = 0; j < nSectors; ++j)
          polygon[static_cast<size_t>(j)] = vertex(j % nMeridians, n - 1);
        ZMeshStripTriangulate(*this, t, polygon.data(), nSectors, m_bReversed, nullptr);
      }
      int32_t q = GetQuadCount();
      // An open profile of 4 points with 8 sectors gives 3 * 8 = 24 quads; a closed one gets 8
      // more, from the last point back to the first.
      AddQuads((n - 1) * nSectors + (bProfileClosed ? nSectors : 0));
      for (int32_t i = 0; i + 1 < n; ++i)
        for (int32_t j = 0; j < nSectors; ++j) {
          int32_t j2 = (j + 1) % nMeridians;
          ZSetQuadCorners(this, q++, vertex(j, i + 1), vertex(j, i), vertex(j2, i), vertex(j2, i + 1),
                          m_bReversed);
        }
      if (bProfileClosed)
        for (int32_t j = 0; j < nSectors; ++j) {
          int32_t j2 = (j + 1) % nMeridians;
          ZSetQuadCorners(this, q++, vertex(j, 0), vertex(j, n - 1), vertex(j2, n - 1), vertex(j2, 0),
                          m_bReversed);
        }
    }
  }
  EndAccess();
  pProfile->EndAccess();
}
