/*
 * Keeps a generated mesh in step with a profile curve and an optional path. Bind looks up the
 * geometries and placements behind the shapes and registers this processor with them. Evaluate
 * then compares their change stamps with those of the last rebuild and regenerates the target only
 * when one differs. Unbind takes every registration back and runs before a new binding, on reset
 * and on destruction. Streams hold references to the shapes alone, and reading them ends in Bind.
 */
#include "CZGeometryGenerator.h"

#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

namespace {
constexpr uint32_t kReadCurve = 0x1001;
}

CZGeometryGenerator::~CZGeometryGenerator() {
  Unbind();
}

void CZGeometryGenerator::Unbind() {
  // The target geometry doubles as the sign of being bound: Bind sets it together with the profile
  // or sets nothing. The registrations must be withdrawn before the pointers are cleared below.
  if (!m_pTargetGeometry) return;
  if (m_pProfileState) m_pProfileState->RemoveReaderProcessor(this);
  if (m_pProfileGeometry) m_pProfileGeometry->RemoveReaderProcessor(this);
  if (m_pPathState) m_pPathState->RemoveReaderProcessor(this);
  if (m_pPathGeometry) m_pPathGeometry->RemoveReaderProcessor(this);
  LeaveGeometry(this, m_pTargetGeometry);
  m_pTargetShape = m_pProfileShape = m_pPathShape = nullptr;
  m_pTargetGeometry = m_pProfileGeometry = m_pPathGeometry = nullptr;
  m_pProfileState = m_pPathState = nullptr;
}

void CZGeometryGenerator::Reset() {
  Unbind();
  CZGeomModifier::Reset();
}

void CZGeometryGenerator::Bind(CZShape* pTarget, CZShape* pProfile, CZShape* pPath) {
  // The old binding goes first, so a call without a usable target or profile leaves the generator
  // unbound.
  Unbind();
  CZGeometry* pTargetGeometry = pTarget ? pTarget->GetGeometry() : nullptr;
  CZGeometry* pProfileGeometry = pProfile ? pProfile->GetGeometry() : nullptr;
  // Without a target or a profile curve there is nothing to generate.
  if (!pTargetGeometry || !pProfileGeometry) return;
  m_pTargetShape = pTarget;
  m_pProfileShape = pProfile;
  m_pPathShape = pPath;
  m_pTargetGeometry = pTargetGeometry;
  m_pProfileGeometry = pProfileGeometry;
  m_pPathGeometry = pPath ? pPath->GetGeometry() : nullptr;
  // The states and geometries are remembered as found now. Unbind uses these same pointers, so it
  // leaves exactly the lists that were joined here.
  m_pProfileState = pProfile->GetKinematicState();
  m_pPathState = pPath ? pPath->GetKinematicState() : nullptr;
  if (m_pProfileState) m_pProfileState->AddReaderProcessor(this);
  m_pProfileGeometry->AddReaderProcessor(this);
  if (m_pPathState) m_pPathState->AddReaderProcessor(this);
  if (m_pPathGeometry) m_pPathGeometry->AddReaderProcessor(this);
  JoinGeometry(this, m_pTargetGeometry);
}

// The target is also an input, since its own generation parameters can call for a rebuild. It is
// read at level 999, just below the output's 1000. An index outside 0..4 leaves the caller's
// values untouched, while a path slot yields null when there is no path.
void CZGeometryGenerator::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  switch (i) {
    case 0:
      pEntity = m_pProfileState;
      break;
    case 1:
      pEntity = m_pProfileGeometry;
      break;
    case 2:
      pEntity = m_pPathState;
      break;
    case 3:
      pEntity = m_pPathGeometry;
      break;
    case 4:
      pEntity = m_pTargetGeometry;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZGeometryGenerator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pTargetGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

int CZGeometryGenerator::Evaluate() {
  if (!m_pTargetGeometry || !m_pProfileGeometry) return kZOk;
  // A profile or path curve with pending changes regenerates as its access opens.
  m_pTargetGeometry->BeginAccess(kZAccessGeneratorOutput);
  m_pProfileGeometry->BeginAccess(kReadCurve);
  if (m_pPathGeometry) m_pPathGeometry->BeginAccess(kReadCurve);
  // The stamps are read only after all accesses are open, because opening one can regenerate a
  // curve and move its stamps.
  const int32_t nGeneration = m_pTargetGeometry->GetParamStamp();
  const int32_t nProfileVertices = m_pProfileGeometry->GetVertexStamp();
  const int32_t nProfileTopology = m_pProfileGeometry->GetTopologyStamp();
  const int32_t nProfilePlacement = m_pProfileState ? m_pProfileState->GetChangeCounter() : 0;
  const int32_t nPathVertices = m_pPathGeometry ? m_pPathGeometry->GetVertexStamp() : 0;
  const int32_t nPathTopology = m_pPathGeometry ? m_pPathGeometry->GetTopologyStamp() : 0;
  const int32_t nPathPlacement = m_pPathState ? m_pPathState->GetChangeCounter() : 0;
  // Any difference counts, not just a larger number: a seen profile stamp of 4 against a current 5
  // or 3 rebuilds the mesh.
  bool bOutOfDate = nGeneration != m_nSeenGeneration || nProfileVertices != m_nSeenProfileVertices ||
                    nProfileTopology != m_nSeenProfileTopology ||
                    nProfilePlacement != m_nSeenProfilePlacement;
  if (m_pPathGeometry)
    bOutOfDate = bOutOfDate || nPathVertices != m_nSeenPathVertices || nPathTopology != m_nSeenPathTopology;
  if (m_pPathState) bOutOfDate = bOutOfDate || nPathPlacement != m_nSeenPathPlacement;
  if (bOutOfDate) {
    m_pTargetGeometry->RegenerateFromProfile(m_pProfileShape, m_pPathShape);
    // The target's stamp is read again because a rebuild may move it; keeping the earlier value
    // could then make the next evaluation rebuild for nothing. The curves' stamps are those the
    // rebuild was based on.
    m_nSeenGeneration = m_pTargetGeometry->GetParamStamp();
    m_nSeenProfileVertices = nProfileVertices;
    m_nSeenProfileTopology = nProfileTopology;
    m_nSeenProfilePlacement = nProfilePlacement;
    m_nSeenPathVertices = nPathVertices;
    m_nSeenPathTopology = nPathTopology;
    m_nSeenPathPlacement = nPathPlacement;
  }
  // Every access opened above is closed here, the path's under the same condition as its opening.
  m_pTargetGeometry->EndAccess();
  m_pProfileGeometry->EndAccess();
  if (m_pPathGeometry) m_pPathGeometry->EndAccess();
  return kZOk;
}

int CZGeometryGenerator::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pTargetShape);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pProfileShape);
  // The flag tells the reader whether a third reference follows, so a missing path takes no
  // reference in the stream.
  if (nResult >= 0) nResult = stream.WriteBool(m_pPathShape != nullptr);
  if (nResult >= 0 && m_pPathShape) nResult = pMgr->WriteEntityReference(stream, m_pPathShape);
  return nResult;
}

int CZGeometryGenerator::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Unbinding before the first read means a failed read leaves the generator unbound, not tied to
  // its former shapes.
  Unbind();
  CZEntity* pTarget = nullptr;
  CZEntity* pProfile = nullptr;
  CZEntity* pPath = nullptr;
  bool bPath = false;
  int nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pTarget);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pProfile);
  if (nResult >= 0) nResult = stream.ReadBool(bPath);
  if (nResult >= 0 && bPath) nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pPath);
  if (nResult < 0) return nResult;
  Bind(static_cast<CZShape*>(pTarget), static_cast<CZShape*>(pProfile), static_cast<CZShape*>(pPath));
  return nResult;
}
