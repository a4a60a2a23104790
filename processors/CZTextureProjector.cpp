/*
 * Writes texture coordinates onto a geometry by projecting its vertices from a frame kept in the
 * geometry's local space. Evaluation first carries a moved world-space edit state into that frame,
 * then compares stamps and counters with those of the last run and stops early when nothing is
 * due. The edit state and the gizmo parts come from the universe manager, are made on first need
 * and are rebuilt whenever the mode is set. Binding enters the projector with the geometry and the
 * frame, so unbinding has to undo those entries before the pointers are dropped.
 */
#include "CZTextureProjector.h"

#include <cmath>

#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZMeshCube.h"
#include "CZMeshCylinder.h"
#include "CZMeshGrid.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZMeshTexProjection.h"
#include "ZSceneReadHelpers.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kReadFacesAccess = 0x1001;
constexpr uint32_t kCylindricalAccess = 0x201001;
constexpr float kHuge = 3.4028235e38f;

// The mode indexes the three-entry class table in CreateGizmo, so a value outside 0 to 2 would
// read past it. For example, -1 becomes 0 and 7 becomes 2.
int32_t ClampMode(int32_t nMode) {
  return nMode < 0 ? 0 : (nMode > 2 ? 2 : nMode);
}

// The texture-coordinate mode of any geometry: meshes keep one, others publish or not.
int32_t TexCoordMode(CZGeometry* pGeometry) {
  // A geometry that is not a mesh yields just 0 or 1. Evaluate projects for modes 1 to 3, so a
  // geometry that publishes no coordinates is left alone.
  if (CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(pGeometry)) return pMesh->GetTexCoordMode();
  return pGeometry->AreTexCoordsPublished() ? 1 : 0;
}

// Gives null when there is no geometry, no owner, or a first owner that is not a shape. When
// several shapes share the geometry, edits are measured against the first one alone.
CZFullKS* FirstOwnerState(CZGeometry* pGeometry) {
  if (!pGeometry || pGeometry->GetOwnerCount() < 1) return nullptr;
  CZEntity* pOwner = pGeometry->GetOwnerAt(0);
  if (!pOwner || !pOwner->IsKindOf(kZClassShape)) return nullptr;
  return ZKindCast<CZFullKS>(static_cast<CZShape*>(pOwner)->GetKinematicState());
}
}  // namespace

CZTextureProjector::~CZTextureProjector() {
  Unbind();
  DestroyGizmo();
}

// The frame holds the projector both as a reader and as an owner, and both entries must go. The
// owner list is walked from its end so that removing an entry does not shift those still to be
// visited.
void CZTextureProjector::Unbind() {
  if (m_pGeometry) LeaveGeometry(this, m_pGeometry);
  if (m_pFrame) {
    m_pFrame->RemoveReaderProcessor(this);
    for (int i = m_pFrame->GetOwnerCount() - 1; i >= 0; --i)
      if (m_pFrame->GetOwnerAt(i) == this) m_pFrame->RemoveOwnerAt(i);
  }
  m_pGeometry = nullptr;
  m_pFrame = nullptr;
}

void CZTextureProjector::Reset() {
  DestroyGizmo();
  Unbind();
  CZGeomModifier::Reset();
}

void CZTextureProjector::Bind(CZFullKS* pFrame, CZGeometry* pGeometry) {
  Unbind();
  m_pFrame = pFrame;
  if (m_pFrame) m_pFrame->AddOwner(this);
  m_pGeometry = pGeometry;
  JoinGeometry(this, m_pGeometry);
  if (m_pFrame) m_pFrame->AddReaderProcessor(this);
  // The remembered stamps belong to the previous geometry and frame and could match the new ones
  // by chance, so the flag forces the next projection.
  m_bDirty = true;
}

// Gizmo.

void CZTextureProjector::CreateGizmo() {
  // Without a manager the pointers stay null, which is why callers test them again after calling
  // this.
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  m_pEditState = ZKindCast<CZFullKS>(pMgr->CreateProperty(kZClassFullKS));
  m_pGizmoState = ZKindCast<CZFullKS>(pMgr->CreateProperty(kZClassFullKS));
  if (m_pEditState) {
    m_pEditState->Init();
    // The counter is taken after Init, so a fresh edit state does not count as edited and cannot
    // overwrite the frame.
    m_nSeenEditCount = m_pEditState->GetChangeCounter();
  }
  if (m_pGizmoState) m_pGizmoState->Init();
  // The order follows the mode: 0 cylinder, 1 grid, 2 cube. The cylinder and the cube get unit
  // sizes, so the frame's scale alone gives their drawn size.
  static const int32_t kClasses[3] = {kZClassMeshCylinder, kZClassMeshGrid, kZClassMeshCube};
  m_pGizmoMesh = ZKindCast<CZMeshSurface>(pMgr->CreateDataMap(kClasses[m_nMode]));
  if (!m_pGizmoMesh) return;
  if (m_nMode == 0) {
    m_pGizmoMesh->SetParamFloat(kZParamCylinderHeight, 0, 1.0f);
    m_pGizmoMesh->SetParamFloat(kZParamCylinderDiameter, 0, 1.0f);
    m_pGizmoMesh->SetParamBool(kZParamCylinderTopCap, false);
    m_pGizmoMesh->SetParamBool(kZParamCylinderBottomCap, false);
  } else if (m_nMode == 1) {
    m_pGizmoMesh->SetParamLong(kZParamGridColumns, 0, 2);
    m_pGizmoMesh->SetParamLong(kZParamGridRows, 0, 2);
    m_pGizmoMesh->SetParamBool(kZParamSingleSided, false);
  } else {
    m_pGizmoMesh->SetParamFloat(kZParamCubeSizeX, 0, 1.0f);
    m_pGizmoMesh->SetParamFloat(kZParamCubeSizeY, 0, 1.0f);
    m_pGizmoMesh->SetParamFloat(kZParamCubeSizeZ, 0, 1.0f);
  }
  m_pGizmoMesh->Regenerate();
}

// The parts are deleted through the manager that made them. The pointers are cleared in any case,
// so the next request builds new parts.
void CZTextureProjector::DestroyGizmo() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr) {
    if (m_pEditState) pMgr->DeleteProperty(m_pEditState);
    if (m_pGizmoState) pMgr->DeleteProperty(m_pGizmoState);
    if (m_pGizmoMesh) pMgr->DeleteDataMap(m_pGizmoMesh);
  }
  m_pEditState = nullptr;
  m_pGizmoState = nullptr;
  m_pGizmoMesh = nullptr;
}

CZFullKS* CZTextureProjector::GetEditState() {
  if (!m_pEditState) CreateGizmo();
  return m_pEditState;
}

CZMeshSurface* CZTextureProjector::GetGizmoMesh() {
  if (!m_pGizmoMesh) CreateGizmo();
  return m_pGizmoMesh;
}

// The gizmo is rebuilt even when the mode stays the same. An edit not yet carried into the frame
// is lost with the old edit state, so ApplyEditState has to run first if it matters.
void CZTextureProjector::SetMode(int32_t nMode) {
  m_nMode = ClampMode(nMode);
  DestroyGizmo();
  CreateGizmo();
  m_bDirty = true;
}

void CZTextureProjector::ApplyEditState() {
  // An untouched edit state leaves the frame as it is, so moves made directly to the frame
  // survive. With no owning shape the edit is not marked as seen and is tried again on the next
  // call.
  if (!m_pEditState || !m_pFrame || m_pEditState->GetChangeCounter() == m_nSeenEditCount) return;
  CZFullKS* pOwner = FirstOwnerState(m_pGeometry);
  if (!pOwner) return;
  CZVector3 position;
  pOwner->GlobalToLocalPoint(m_pEditState->GetPosition(), position);
  CZOri edit, rotation;
  m_pEditState->GetRotation(edit);
  CZFullKS::ToLocalRotation(pOwner, edit, rotation);
  const CZVector3& es = m_pEditState->GetScale();
  const CZVector3& os = pOwner->GetScale();
  CZVector3 scale;
  // World scale is divided by the shape's scale on each axis: 6 under a shape scaled by 2 gives 3.
  // A zero shape scale gives the largest float with the edit's sign instead of a division by zero.
  for (int k = 0; k < 3; ++k) scale[k] = os[k] != 0.0f ? es[k] / os[k] : (es[k] < 0.0f ? -kHuge : kHuge);
  // The state's setters compare first.
  m_pFrame->SetPosition(position);
  m_pFrame->SetRotation(rotation);
  m_pFrame->SetScale(scale);
  m_nSeenEditCount = m_pEditState->GetChangeCounter();
}

// The box and the frame share the geometry's local space, so no owner is involved. The new
// placement reaches Evaluate through the frame's change counter, without the dirty flag.
void CZTextureProjector::FitToGeometry() {
  if (!m_pGeometry || !m_pFrame) return;
  const CZBox3D& box = m_pGeometry->GetBoundingBox();
  if (box.IsEmpty()) return;
  const CZVector3 s = box.m_Max - box.m_Min;
  const CZVector3 c = (box.m_Max + box.m_Min) * 0.5f;
  m_pFrame->SetPosition(c);
  if (m_nMode == 0) {
    // The cylinder is 1.2 times as wide as the box in x and z but exactly as high. With a box
    // height of 4, the frame's y runs from -0.5 to 0.5 and v from 0 to 1.
    m_pFrame->SetScale(CZVector3(1.2f * s[0], s[1], 1.2f * s[2]));
  } else if (m_nMode == 1) {
    // The plane is laid across the thinnest side of the box. Sizes 1, 5, 5 give a = 1.2 and b =
    // 5.5 and take the first branch; 5, 1, 5 give a = 6 and b = 1.1 and take the second. The
    // factors settle near ties: a cube of 5 gives 6 and 5.5, passes neither test and is projected
    // along z.
    const float a = 1.2f * s[0], b = 1.1f * s[1];
    CZVector3 angles;
    bool bTurn = true;
    if (b > a && a < s[2]) {
      // A tenth of the size makes the box span 10 units in the frame: a side of 50 gives scale 5.
      // Evaluate divides the planar tiling by the same 10.
      m_pFrame->SetScale(CZVector3(s[2] / 10.0f, s[1] / 10.0f, 1.0f));
      angles.Set(0.0f, kPi / 2.0f, 0.0f);
    } else if (b < a && b < s[2]) {
      m_pFrame->SetScale(CZVector3(s[0] / 10.0f, s[2] / 10.0f, 1.0f));
      angles.Set(kPi / 2.0f, 0.0f, 0.0f);
    } else {
      m_pFrame->SetScale(CZVector3(s[0] / 10.0f, s[1] / 10.0f, 1.0f));
      bTurn = false;
    }
    CZOri rotation;
    m_pFrame->GetRotation(rotation);
    if (bTurn && rotation.GetEulerAngles() != angles) {
      rotation.SetEulerAngles(angles);
      m_pFrame->SetRotation(rotation);
    }
  } else {
    m_pFrame->SetScale(s);
  }
}

// Parameters.

uint32_t CZTextureProjector::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamProjectorGizmoVisible:
      return 1;
    case kZParamProjectorMode:
      return 3;
    case kZParamProjectorTiling:
      return 14;
    default:
      return CZGeomModifier::GetParamType(nParamID);
  }
}

bool CZTextureProjector::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamProjectorGizmoVisible || nParamID == kZParamProjectorTiling) return true;
  if (nParamID == kZParamProjectorMode) return false;
  return CZGeomModifier::IsParamAnimatable(nParamID);
}

bool CZTextureProjector::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamProjectorGizmoVisible) return m_bShowGizmo;
  return CZGeomModifier::GetParamBool(nParamID);
}

void CZTextureProjector::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamProjectorGizmoVisible) {
    m_bShowGizmo = bValue;
    return;
  }
  CZGeomModifier::SetParamBool(nParamID, bValue);
}

int32_t CZTextureProjector::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamProjectorMode) return m_nMode;
  return CZGeomModifier::GetParamLong(nParamID, nSpace);
}

void CZTextureProjector::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamProjectorMode) {
    CZGeomModifier::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  // The fit depends on the mode, so the mode is set first. ReadData calls SetMode alone, which
  // keeps a stored frame where it was placed.
  SetMode(nValue);
  FitToGeometry();
}

void CZTextureProjector::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamProjectorTiling) {
    out = m_Tiling;
    return;
  }
  CZGeomModifier::GetParamVct2(nParamID, nSpace, out);
}

void CZTextureProjector::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (nParamID != kZParamProjectorTiling) {
    CZGeomModifier::SetParamVct2(nParamID, nSpace, value);
    return;
  }
  // A tiling that is not finite is ignored, since it multiplies the coordinates of every projected
  // vertex.
  if (!std::isfinite(value[0]) || !std::isfinite(value[1])) return;
  m_Tiling = value;
  m_bDirty = true;
}

// Stream.

int CZTextureProjector::WriteData(CZOStream& stream) {
  int nResult = CZGeomModifier::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteBool(m_bShowGizmo);
  if (nResult >= 0) nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nMode));
  if (nResult >= 0) nResult = stream.WriteFloat(m_Tiling[0]);
  if (nResult >= 0) nResult = stream.WriteFloat(m_Tiling[1]);
  return nResult;
}

// The fields are read in the order WriteData wrote them and go into locals first, so a stream that
// fails midway leaves the settings unchanged. SetMode then marks the projection as due.
int CZTextureProjector::ReadData(CZIStream& stream) {
  int nResult = CZGeomModifier::ReadData(stream);
  bool bShow = true;
  uint32_t nMode = 0;
  float u = 0.0f, v = 0.0f;
  if (nResult >= 0) nResult = stream.ReadBool(bShow);
  if (nResult >= 0) nResult = stream.ReadIndex(3, nMode);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, u);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, v);
  if (nResult < 0) return nResult;
  m_bShowGizmo = bShow;
  m_Tiling.Set(u, v);
  // An index byte may hold any value: the setter's clamp holds for it too.
  SetMode(nMode > 2 ? 2 : static_cast<int32_t>(nMode));
  return nResult;
}

int CZTextureProjector::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pFrame);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pGeometry);
  return nResult;
}

int CZTextureProjector::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pFrame = nullptr;
  CZEntity* pGeometry = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pFrame);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassGeometry, &pGeometry);
  if (nResult < 0) return nResult;
  // The old binding is replaced only after both references were read without an error.
  Bind(static_cast<CZFullKS*>(pFrame), static_cast<CZGeometry*>(pGeometry));
  return nResult;
}

// Evaluation.

void CZTextureProjector::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // The projector lists itself as an input, beside the geometry and the frame it reads. The
  // geometry is also its output. An index out of range leaves the caller's variables untouched.
  CZEntity* const inputs[3] = {this, m_pGeometry, m_pFrame};
  if (i < 0 || i >= 3) return;
  if (ppEntity) *ppEntity = inputs[i];
  if (pParamID) *pParamID = kZParamAll;
}

void CZTextureProjector::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

int CZTextureProjector::Evaluate() {
  if (!m_pGeometry || !m_pFrame) return kZNothingToDo;
  // The edit state has to exist before ApplyEditState, which does nothing without one.
  if (!m_pEditState) CreateGizmo();
  ApplyEditState();
  CZGeometryAccess access(m_pGeometry, kReadFacesAccess);
  if (!m_bDirty && m_pGeometry->GetVertexStamp() == m_nSeenVertexCount &&
      m_pGeometry->GetTopologyStamp() == m_nSeenTopologyCount &&
      m_pFrame->GetChangeCounter() == m_nSeenFrameCount)
    return kZOk;
  const int32_t nTexMode = TexCoordMode(m_pGeometry);
  // The dirty flag stays set here, so the projection remains due until the geometry has texture
  // coordinates.
  if (nTexMode < 1 || nTexMode > 3) return kZOk;
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  switch (m_nMode) {
    case 0:
      // The seam needs coordinates per face corner, which are written through the mesh class, so
      // other geometry is skipped in this mode.
      if (pMesh) ProjectCylindrical(pMesh);
      break;
    case 1:
      ZProjectPlanarUVs(m_pGeometry, m_pFrame, 2, m_Tiling[0] / 10.0f, m_Tiling[1] / 10.0f);
      break;
    case 2:
      ZProjectBoxUVs(pMesh, m_pFrame, m_Tiling[0], m_Tiling[1]);
      break;
    default:
      return kZFail;
  }
  m_bDirty = false;
  // The stamps are read after projecting, so the projector's own writes count as seen and do not
  // trigger another run.
  m_nSeenVertexCount = m_pGeometry->GetVertexStamp();
  m_nSeenTopologyCount = m_pGeometry->GetTopologyStamp();
  m_nSeenFrameCount = m_pFrame->GetChangeCounter();
  return kZOk;
}

void CZTextureProjector::ProjectCylindrical(CZMeshSurface* pMesh) {
  CZGeometryAccess access(pMesh, kCylindricalAccess);
  // Corner coordinates from an earlier run are dropped and the mesh goes back to mode 1. It moves
  // to mode 3 again only if a face crosses the seam this time.
  pMesh->FreeCornerTexCoords();
  pMesh->SetTexCoordMode(1);
  const bool bPublished = pMesh->AreTexCoordsPublished();
  SZVertex* pVertices = pMesh->GetVertices();
  const int32_t nVertices = pMesh->GetVertexCount();
  const float tu = m_Tiling[0], tv = m_Tiling[1];
  bool bSwitched = false;
  float uvs[8];
  // One face: the vertex coordinates, then per-corner ones where it straddles the seam.
  auto face = [&](int32_t nFace, const int32_t* pCorners, int nCorners, bool bQuad) {
    float u[4] = {}, v[4] = {};
    // Starts below any possible u, so the first valid corner sets the maximum.
    float e = -1.0f;
    for (int k = 0; k < nCorners; ++k) {
      const int32_t n = pCorners[k];
      if (n < 0 || n >= nVertices) continue;
      CZVector3 p(pVertices[n].x, pVertices[n].y, pVertices[n].z);
      m_pFrame->GlobalToLocalPointInPlace(p);
      // The angle around the y axis, mapped from -pi..pi to 0..1. A point on +z gives 0.5 and one
      // on +x gives 0.75; the seam, where 1 meets 0, lies along -z.
      u[k] = std::fabs(std::atan2(p[0], p[2]) + kPi) / (2.0f * kPi);
      v[k] = p[1] + 0.5f;
      if (bPublished) {
        // A vertex shared by several faces is written once for each of them, with the same value,
        // since it depends on the vertex alone.
        pVertices[n].u = u[k] * tu;
        pVertices[n].v = v[k] * tv;
      }
      if (u[k] > e) e = u[k];
    }
    // A corner more than half a turn behind the largest u lies across the seam and is moved on by
    // one turn. Corners at 0.95, 0.02 and 0.97 become 0.95, 1.02 and 0.97, so the face does not
    // run backwards through the whole texture.
    bool bSeam = false;
    for (int k = 0; k < nCorners; ++k)
      if (std::fabs(u[k] - e) > 0.5f) {
        u[k] += 1.0f;
        bSeam = true;
      }
    if (!bSeam) return;
    // The mode changes once, before the first corner coordinates are stored, and not at all for a
    // mesh without a seam face.
    if (!bSwitched) {
      pMesh->SetTexCoordMode(3);
      bSwitched = true;
    }
    for (int k = 0; k < nCorners; ++k) {
      // The turn is added before tiling, so with a tiling of 3 the corner at 1.02 gets 3.06.
      uvs[2 * k] = u[k] * tu;
      uvs[2 * k + 1] = v[k] * tv;
    }
    if (bQuad)
      pMesh->SetQuadCornerUVs(nFace, uvs);
    else
      pMesh->SetTriangleCornerUVs(nFace, uvs, false);
  };
  // Triangles take three indices each and quads four, so triangle 5 starts at index 15 and quad 5
  // at index 20.
  for (int32_t t = 0; t < pMesh->GetTriangleCount(); ++t)
    face(t, pMesh->GetTriangleIndices() + 3 * static_cast<size_t>(t), 3, false);
  for (int32_t q = 0; q < pMesh->GetQuadCount(); ++q)
    face(q, pMesh->GetQuadIndices() + 4 * static_cast<size_t>(q), 4, true);
}

void CZTextureProjector::OnDeactivate() {
  // The projected coordinates would be lost to the next regeneration.
  if (m_pGeometry && m_pGeometry->IsGenerated() && !m_pGeometry->IsFrozen()) m_pGeometry->SetFrozen(true);
}

void CZTextureProjector::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_bShowGizmo || !m_pGeometry || !m_pFrame) return;
  if (!m_pGizmoMesh) CreateGizmo();
  if (!m_pGizmoMesh || !m_pGizmoState) return;
  // Pending edits are applied here as well, so the gizmo follows the editor without waiting for an
  // evaluation.
  ApplyEditState();
  SZDisplayOptions options;
  for (int i = 0; i < m_pGeometry->GetOwnerCount(); ++i) {
    // The first owner is drawn brighter because edits are converted relative to it; the others
    // show the same projection through their own placement.
    if (i == 0)
      pPort->SetColor(0.0f, 1.0f, 1.0f, 1.0f);
    else
      pPort->SetColor(0.0f, 0.4f, 0.4f, 1.0f);
    CZEntity* pOwner = m_pGeometry->GetOwnerAt(i);
    CZFullKS* pOwnerState = pOwner && pOwner->IsKindOf(kZClassShape)
                                ? ZKindCast<CZFullKS>(static_cast<CZShape*>(pOwner)->GetKinematicState())
                                : nullptr;
    if (!pOwnerState) continue;
    // The frame carried into the owner's placement.
    CZVector3 position;
    pOwnerState->LocalToGlobalPoint(m_pFrame->GetPosition(), position);
    CZOri ownerRotation, frameRotation, rotation;
    pOwnerState->GetRotation(ownerRotation);
    m_pFrame->GetRotation(frameRotation);
    rotation.SetProduct(ownerRotation, frameRotation);
    const CZVector3& os = pOwnerState->GetScale();
    const CZVector3& fs = m_pFrame->GetScale();
    // One gizmo state serves all owners and is overwritten for each, so its matrix is fetched only
    // after all three values are set. The scale product reverses the division in ApplyEditState: 2
    // times 3 gives 6 again.
    m_pGizmoState->SetPosition(position);
    m_pGizmoState->SetRotation(rotation);
    m_pGizmoState->SetScale(CZVector3(os[0] * fs[0], os[1] * fs[1], os[2] * fs[2]));
    CZMatrix4 m;
    m_pGizmoState->GetLocalToGlobalMatrix(m);
    pPort->PushMatrix();
    pPort->MultMatrix(m);
    m_pGizmoMesh->Draw(pPort, options);
    pPort->PopMatrix();
  }
}
