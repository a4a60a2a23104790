/*
 * Holds the settings of a sweep and hands them to ZSweepProfile, which receives this mesh together
 * with the profile and path objects. Parameter setters and the stream reader keep the steps
 * between 1 and 100 and refuse numbers that are not finite. GenerateFromProfile empties the mesh,
 * notes whether the profile curve is closed, and passes on a snapshot of the settings. Path
 * following is not a parameter: a copy clears it, an assignment keeps the target's own value, and
 * the stream carries it.
 */
#include "CZMeshExtrusion.h"

#include <cmath>

#include "CZCompositeGeom.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZSubdivCurve.h"
#include "CZTypedValue.h"
#include "ZGeneratorSupport.h"
#include "ZSweepProfile.h"

// The defaults describe one straight step of length 1, unscaled, untwisted and without caps. The
// profile counts as closed until a curve says otherwise.
CZMeshExtrusion::CZMeshExtrusion()
    : m_nSteps(1),
      m_fLength(1.0f),
      m_vScale(1.0f, 1.0f),
      m_vTwist(0.0f, 0.0f),
      m_bStartCap(false),
      m_bEndCap(false),
      m_bFollowPath(false),
      m_bProfileClosed(true) {}

CZMeshExtrusion::~CZMeshExtrusion() {}

// Two flags are left out on purpose. Path following is treated differently by CopyFrom and
// AssignFrom, and the closed flag is taken from the profile curve during generation.
void CZMeshExtrusion::CopyParams(const CZEntity* pSource) {
  const CZMeshExtrusion* p = ZKindCast<CZMeshExtrusion>(pSource);
  if (!p || p == this) return;
  m_nSteps = p->m_nSteps;
  m_fLength = p->m_fLength;
  m_vScale = p->m_vScale;
  m_vTwist = p->m_vTwist;
  m_bStartCap = p->m_bStartCap;
  m_bEndCap = p->m_bEndCap;
}

void CZMeshExtrusion::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  CopyParams(pSource);
  // Comes after the base copy so the result is false whatever that did. A copy follows a path only
  // once SetFollowPath is called on it.
  m_bFollowPath = false;
}

void CZMeshExtrusion::AssignFrom(const CZEntity* pSource) {
  if (pSource == this) return;
  // The surface's assignment may run the copy, which clears path following: assignment keeps it.
  bool bFollowPath = m_bFollowPath;
  RemoveCustomParams();
  CZMeshSurface::AssignFrom(pSource);
  CopyParams(pSource);
  m_bFollowPath = bFollowPath;
}

uint32_t CZMeshExtrusion::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamExtrusionTwist:
    case kZParamExtrusionScale:
      return kZValueVct2;
    case kZParamExtrusionSteps:
      return kZValueLong;
    case kZParamExtrusionLength:
      return kZValueFloat;
    case kZParamExtrusionStartCap:
    case kZParamExtrusionEndCap:
      return kZValueBool;
    default:
      return CZMeshSurface::GetParamType(nParamID);
  }
}

bool CZMeshExtrusion::IsParamWritable(int32_t nParamID) {
  // Relies on the six ids from twist to end cap being consecutive.
  if (nParamID >= kZParamExtrusionTwist && nParamID <= kZParamExtrusionEndCap) return !m_bFrozen;
  return CZMeshSurface::IsParamWritable(nParamID);
}

bool CZMeshExtrusion::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamExtrusionStartCap) return m_bStartCap;
  if (nParamID == kZParamExtrusionEndCap) return m_bEndCap;
  return CZMeshSurface::GetParamBool(nParamID);
}

void CZMeshExtrusion::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamExtrusionStartCap) {
    ZStoreGeneratorParam(this, m_bStartCap, bValue);
    return;
  }
  if (nParamID == kZParamExtrusionEndCap) {
    ZStoreGeneratorParam(this, m_bEndCap, bValue);
    return;
  }
  CZMeshSurface::SetParamBool(nParamID, bValue);
}

int32_t CZMeshExtrusion::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamExtrusionSteps) return m_nSteps;
  return CZMeshSurface::GetParamLong(nParamID, nSpace);
}

void CZMeshExtrusion::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamExtrusionSteps) {
    // Out-of-range steps are moved to the nearest bound, not refused: 0 becomes 1, 250 becomes 100
    // and 40 stays.
    ZStoreGeneratorParam(this, m_nSteps, nValue < 1 ? 1 : (nValue > 100 ? 100 : nValue));
    return;
  }
  CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
}

float CZMeshExtrusion::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamExtrusionLength) return m_fLength;
  return CZMeshSurface::GetParamFloat(nParamID, nSpace);
}

void CZMeshExtrusion::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamExtrusionLength) {
    // NaN and infinity are dropped silently, and the previous length stays in force.
    if (std::isfinite(fValue)) ZStoreGeneratorParam(this, m_fLength, fValue);
    return;
  }
  CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
}

void CZMeshExtrusion::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamExtrusionTwist) {
    out = m_vTwist;
    return;
  }
  if (nParamID == kZParamExtrusionScale) {
    out = m_vScale;
    return;
  }
  CZMeshSurface::GetParamVct2(nParamID, nSpace, out);
}

void CZMeshExtrusion::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (nParamID == kZParamExtrusionTwist || nParamID == kZParamExtrusionScale) {
    // The reference lets twist and scale share the checks and the write below.
    CZVector2& field = nParamID == kZParamExtrusionTwist ? m_vTwist : m_vScale;
    // One bad component rejects the whole pair, so a half-updated pair cannot occur.
    if (m_bFrozen || !std::isfinite(value.m_fXY[0]) || !std::isfinite(value.m_fXY[1])) return;
    // Writing the same pair again returns before the write access opens, so it does not count as a
    // change.
    if (field.m_fXY[0] == value.m_fXY[0] && field.m_fXY[1] == value.m_fXY[1]) return;
    BeginAccess(kZAccessWriteParams);
    field = value;
    EndAccess();
    return;
  }
  CZMeshSurface::SetParamVct2(nParamID, nSpace, value);
}

int CZMeshExtrusion::GetParamManipKind(int32_t nParamID) {
  return nParamID == kZParamExtrusionTwist ? 10 : 0;
}

// Equal start and end twist turns the whole profile by one angle, so (0.5, 0.5) passes while (0,
// 0.5) does not. The comparison is exact, and freezing the mesh or following a path also makes
// this false.
bool CZMeshExtrusion::HasGeneratedFaces() const {
  return IsGenerated() && !m_bFrozen && !m_bFollowPath && m_vTwist.m_fXY[0] == m_vTwist.m_fXY[1];
}

int CZMeshExtrusion::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteLong(m_nSteps);
  // The order is length, scale start and end, twist start and end. ReadData's pointer list must
  // keep the same order, or values land in the wrong fields.
  const float fValues[5] = {m_fLength, m_vScale.m_fXY[0], m_vScale.m_fXY[1], m_vTwist.m_fXY[0],
                            m_vTwist.m_fXY[1]};
  for (float f : fValues)
    if (nResult >= 0) nResult = stream.WriteFloat(f);
  if (nResult >= 0) nResult = stream.WriteBool(m_bStartCap);
  if (nResult >= 0) nResult = stream.WriteBool(m_bEndCap);
  if (nResult >= 0) nResult = stream.WriteBool(m_bFollowPath);
  return nResult;
}

int CZMeshExtrusion::ReadData(CZIStream& stream) {
  int nResult = CZMeshSurface::ReadData(stream);
  // Read into a local so that a failed read leaves the current step count alone.
  int32_t nSteps = 0;
  if (nResult >= 0) nResult = stream.ReadLong(nSteps);
  // The steps bound the rings a sweep makes: kept within the setter's range.
  if (nResult >= 0) m_nSteps = nSteps < 1 ? 1 : (nSteps > 100 ? 100 : nSteps);
  float* const pValues[5] = {&m_fLength, &m_vScale.m_fXY[0], &m_vScale.m_fXY[1], &m_vTwist.m_fXY[0],
                             &m_vTwist.m_fXY[1]};
  for (float* p : pValues) {
    if (nResult < 0) break;
    float f = 0.0f;
    nResult = stream.ReadFloat(f);
    // A number that is not finite becomes a read error. It is not stored, while values read before
    // it remain.
    if (nResult >= 0 && !std::isfinite(f)) nResult = kZReadError;
    if (nResult >= 0) *p = f;
  }
  if (nResult >= 0) nResult = stream.ReadBool(m_bStartCap);
  if (nResult >= 0) nResult = stream.ReadBool(m_bEndCap);
  if (nResult >= 0) nResult = stream.ReadBool(m_bFollowPath);
  return nResult;
}

void CZMeshExtrusion::GenerateFromProfile(CZObject* pProfile, CZObject* pPath) {
  // Clearing changes the faces: counted as a topology write.
  BeginAccess(kZAccessWriteTopology);
  Clear();
  // Closed here so the clearing is complete before the sweep begins with its own work on the mesh.
  EndAccess();
  // Stays null when the first owner is missing or is not an object. The IsObject test is what
  // makes the static cast below valid.
  const CZKinematicStateBase* pFallback = nullptr;
  CZEntity* pOwner = GetOwnerAt(0);
  if (pOwner && pOwner->IsObject()) pFallback = static_cast<CZObject*>(pOwner)->GetKinematicState();
  // If the profile's geometry is not a curve, the flag keeps its earlier value, which is true on a
  // new extrusion.
  if (CZCurve* pCurve = ZKindCast<CZCurve>(ZGetShapeGeometry(pProfile)))
    m_bProfileClosed = pCurve->IsClosed();
  SZSweepSettings settings;
  settings.m_nSegments = m_nSteps;
  settings.m_fLength = m_fLength;
  settings.m_fScaleStart = m_vScale.m_fXY[0];
  settings.m_fScaleEnd = m_vScale.m_fXY[1];
  settings.m_fTwistStart = m_vTwist.m_fXY[0];
  settings.m_fTwistEnd = m_vTwist.m_fXY[1];
  settings.m_bStartCap = m_bStartCap;
  settings.m_bEndCap = m_bEndCap;
  // The path object is passed in either case, and this flag tells the sweep whether to use it.
  settings.m_bUsePath = m_bFollowPath;
  settings.m_bProfileClosed = m_bProfileClosed;
  ZSweepProfile(this, pFallback, nullptr, pProfile, pPath, settings);
}
