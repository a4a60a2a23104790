/*
 * Ties a scene shape to its shared geometry and material, and caches bounding spheres and surface
 * measurements derived from them. SetGeometry and SetMaterial keep owner lists and registrations
 * in step with the two pointers, and the geometry's first owner alone carries its vertex count
 * into the offsets of parent objects. Each cache stores the vertex stamp and kinematic counters it
 * was built from; a getter compares them and recomputes what no longer matches. A key of -1 marks
 * a cache as unfilled. Vertex and face data are read while a CZGeometryAccess object is alive, so
 * its scope must enclose the reads.
 */
#include "CZShape.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CZBoundingSphere.h"
#include "CZCamera.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZImageMap.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZProperty.h"
#include "CZTextGeom.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZDisplayOptions.h"
#include "ZKinematicRelations.h"
#include "ZMeshQueries.h"
#include "ZResult.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The world index for which WorldFramework returns null, so a shape with this index sends no
// geometry-change notice.
constexpr int32_t kNoWorld = 4095;
constexpr uint32_t kCountAccess = kZAccessReadFaces;
constexpr uint32_t kSurfaceAccess = kZAccessReadPositions | kZAccessReadFaceNormals | kZAccessReadFaces;
constexpr uint8_t kLoadPhase2Bit = 0x4;

// A shape without a kinematic state is treated as if its local space were global space.
void LocalToGlobal(const CZKinematicStateBase* pState, const CZVector3& in, CZVector3& out) {
  if (pState)
    pState->LocalToGlobalPoint(in, out);
  else
    out = in;
}

}  // namespace

// The keys start at -1 so that the first query fills each cache, whatever stamp the geometry has.
CZShape::CZShape()
    : m_pGeometry(nullptr),
      m_pMaterial(nullptr),
      m_pAreaTable(nullptr),
      m_nAreaCount(0),
      m_fSurfaceArea(0.0f),
      m_bPlanar(0),
      m_fSolidAngleFactor(0.0f),
      m_nSurfaceVertexKey(-1),
      m_nSurfaceScaleKey(-1),
      m_nSurfaceChangeKey(-1),
      m_fTightSphere{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      m_nTightVertexKey(-1),
      m_nTightChangeKey(-1),
      m_nTightScaleKey(-1),
      m_fBoxSphere{0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      m_nBoxVertexKey(-1),
      m_nBoxChangeKey(-1),
      m_nTightScans(0),
      m_nRTIndex(-1) {}

CZShape::~CZShape() {
  // Unbinding comes first because it still works on this shape's place in the geometry's owner
  // list and on its parents' offsets.
  UnbindGeometry();
  DetachFromProperty(m_pMaterial);
  m_pMaterial = nullptr;
  FreeAreaTable();
}

// ---- entity ------------------------------------------------------------------

void CZShape::Reset() {
  UnbindGeometry();
  DetachFromProperty(m_pMaterial);
  m_pMaterial = nullptr;
  FreeAreaTable();
  InvalidateSurfaceCache();
  m_Shaders.RemoveAll();
  CZUnitObject::Reset();
}

void CZShape::ReleaseShared(CZEntity* pShared) {
  if (!pShared) return;
  // Both tests run, and each setter undoes its own registration. Passing false makes SetMaterial
  // detach from the property being released.
  if (pShared == m_pMaterial) SetMaterial(nullptr, false);
  if (pShared == m_pGeometry) SetGeometry(nullptr);
  CZUnitObject::ReleaseShared(pShared);
}

void CZShape::AssignFrom(const CZEntity* pSource) {
  const CZObject* pObject = ZKindCast<CZObject>(pSource);
  // The self-test must precede RemoveCustomParams, or assigning a shape to itself would drop its
  // own parameters before copying them.
  if (!pObject || pObject == this) return;
  RemoveCustomParams();
  CopyObjectDataFrom(pObject);
  InvalidateSpheres();
}

// The order is base data, two flags, geometry reference, then a material reference that is present
// only if the second flag is set. ReadReferences depends on this exact order.
int CZShape::WriteReferences(CZOStream& stream) {
  int nResult = CZUnitObject::WriteReferences(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteFlags2(IsPrimaryGeometryOwner(), m_pMaterial != nullptr)) < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  if ((nResult = pMgr->WriteEntityReference(stream, m_pGeometry)) < 0) return nResult;
  if (!m_pMaterial) return kZOk;
  return pMgr->WriteEntityReference(stream, m_pMaterial);
}

int CZShape::ReadReferences(CZIStream& stream) {
  int nResult = CZUnitObject::ReadReferences(stream);
  if (nResult < 0) return nResult;
  bool bFirstOwner = false;
  bool bHasMaterial = false;
  if ((nResult = stream.ReadFlags2(bFirstOwner, bHasMaterial)) < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  if ((nResult = pMgr->ReadOptionalEntityReference(stream, kZClassGeometry, &pEntity)) < 0) return nResult;
  // A reference read a second time replaces the first without a stale owner entry.
  UnbindGeometry();
  if (CZGeometry* pGeometry = ZKindCast<CZGeometry>(pEntity)) {
    // The saved flag restores which sharer stood first, since shapes may be read in an order that
    // differs from the owner list. Parent offsets are not grown here, unlike in BindGeometry.
    if (bFirstOwner)
      pGeometry->InsertOwnerAt(this, 0);
    else
      pGeometry->AddOwner(this);
    m_pGeometry = pGeometry;
    InvalidateSpheres();
    InvalidateSurfaceCache();
  }
  if (!bHasMaterial) return kZOk;
  pEntity = nullptr;
  if ((nResult = pMgr->ReadEntityReference(stream, kZClassMaterial, &pEntity)) < 0) return nResult;
  if (CZMaterial* pMaterial = ZKindCast<CZMaterial>(pEntity)) {
    // Reading the same material again must not attach this shape to it a second time.
    if (pMaterial != m_pMaterial) {
      DetachFromProperty(m_pMaterial);
      m_pMaterial = pMaterial;
      AttachToProperty(pMaterial);
    }
  }
  return nResult;
}

// ---- object ------------------------------------------------------------------

bool CZShape::IsTextShape() const {
  return m_pGeometry && m_pGeometry->IsKindOf(kZClassText3D);
}

bool CZShape::IsScreenAlignedText() const {
  return IsTextShape() && m_pGeometry->GetParamBool(kZParamTextBitmapText);
}

bool CZShape::CanTranslate() {
  // Text is refused translation only when it is bitmap text and not anchored; all other shapes
  // accept it.
  if (!IsTextShape()) return true;
  return m_pGeometry->GetParamBool(kZParamTextAnchored) || !m_pGeometry->GetParamBool(kZParamTextBitmapText);
}

const CZBox3D* CZShape::GetBBox() {
  return m_pGeometry ? &m_pGeometry->GetBoundingBox() : nullptr;
}

// Takes the larger of the inherited and material values instead of combining them: 0.3 inherited
// and 0.5 in the material give 0.5. A shape without a material uses the universe's global one.
float CZShape::GetEffectiveTransparency() {
  float t = GetInheritedTransparency();
  CZProperty* pMaterial = m_pMaterial;
  if (!pMaterial) {
    IZUniverseMgr* pMgr = GetUniverseMgr();
    pMaterial = pMgr ? pMgr->GetGlobalMaterial() : nullptr;
  }
  if (CZMaterial* p = ZKindCast<CZMaterial>(pMaterial)) {
    float m = p->GetTransparency();
    if (m > t) t = m;
  }
  return t;
}

// The owner at index 0 stands for the geometry when its vertices are counted, so geometry shared
// by several shapes is counted once.
bool CZShape::IsPrimaryGeometryOwner() {
  return m_pGeometry && m_pGeometry->GetOwnerAt(0) == this;
}

int32_t CZShape::GetGeometryVertexCount() {
  if (!m_pGeometry) return 0;
  CZGeometryAccess access(m_pGeometry, kCountAccess);
  return m_pGeometry->GetVertexCount();
}

void CZShape::DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!pOptions || !pPort) return;
  // The camera's viewer index selects the shader slot. With no shader there, the geometry draws
  // itself.
  int32_t nIndex = pOptions->m_pCamera ? pOptions->m_pCamera->GetViewerIndex() : -1;
  if (IZShapeShader* pShader = GetShader(nIndex)) {
    pShader->RenderShape(this, pOptions, pPort);
    return;
  }
  if (m_pGeometry) m_pGeometry->Draw(pPort, *pOptions);
}

void CZShape::DrawVertexMarkers(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  if (!m_pGeometry || !pOptions || !pPort) return;
  bool bPicking = pOptions->m_nPass == kZDisplayPassPicking;
  // Every vertex loads its own name under the geometry's; the picker maps names back.
  if (bPicking) pPort->PushSelectionName(static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_pGeometry)));
  m_pGeometry->DrawVertexMarkers(pPort, *pOptions, IsPrimaryGeometryOwner());
  if (bPicking) pPort->PopSelectionName();
}

// ---- geometry and material -----------------------------------------------------

IZUniverseMgr* CZShape::WorldFramework() const {
  return GetWorldIndex() != kNoWorld ? GetUniverseMgr() : nullptr;
}

// Gives up the geometry and hands first place to the next owner. If shapes A and B share 8
// vertices and A is first, A's parents are adjusted by 8, A leaves the list, then B's parents grow
// by 8. A shape that is not first leaves all offsets alone.
void CZShape::UnbindGeometry() {
  CZGeometry* pGeometry = m_pGeometry;
  if (!pGeometry) return;
  bool bFirst = pGeometry->GetOwnerAt(0) == this;
  int32_t n = 0;
  if (bFirst) {
    {
      // The inner block ends the access before the owner list is changed.
      CZGeometryAccess access(pGeometry, kCountAccess);
      n = pGeometry->GetVertexCount();
    }
    // While the shape is still the first owner, so that its composites count it.
    if (n > 0) CZObject::ShiftParentGeomOffsets(this, n);
  }
  int nIndex = pGeometry->FindOwner(this);
  if (nIndex >= 0) pGeometry->RemoveOwnerAt(nIndex);
  m_pGeometry = nullptr;
  if (bFirst && n >= 1 && pGeometry->GetOwnerCount() > 0) {
    CZEntity* pNext = pGeometry->GetOwnerAt(0);
    // The new first owner need not be a shape; the cast below relies on this test.
    if (pNext && pNext->IsKindOf(kZClassShape))
      CZObject::GrowParentGeomOffsets(static_cast<CZShape*>(pNext), n);
  }
  InvalidateSpheres();
}

// Expects that any earlier geometry has been unbound, as SetGeometry does. The shape takes index 0
// when the list is empty or led by something other than a shape; otherwise it joins behind the
// current first shape.
void CZShape::BindGeometry(CZGeometry* pGeometry) {
  if (!pGeometry) return;
  CZEntity* pFirst = pGeometry->GetOwnerAt(0);
  if (pGeometry->GetOwnerCount() == 0 || !pFirst || !pFirst->IsKindOf(kZClassShape))
    pGeometry->InsertOwnerAt(this, 0);
  else
    pGeometry->AddOwner(this);
  m_pGeometry = pGeometry;
  InvalidateSpheres();
  // A later sharer adds nothing, because the first owner's parents already count these vertices.
  if (pGeometry->GetOwnerAt(0) == this) {
    int32_t n = 0;
    {
      CZGeometryAccess access(pGeometry, kCountAccess);
      n = pGeometry->GetVertexCount();
    }
    if (n > 0) CZObject::GrowParentGeomOffsets(this, n);
  }
}

// Null is allowed and just unbinds. The early return keeps a repeated call from adding a second
// owner entry or moving the offsets.
void CZShape::SetGeometry(CZGeometry* pGeometry) {
  if (pGeometry == m_pGeometry) return;
  CZGeometry* pOld = m_pGeometry;
  UnbindGeometry();
  BindGeometry(pGeometry);
  if (IZUniverseMgr* pMgr = WorldFramework()) pMgr->OnShapeMaterialChanged(this, pOld);
}

void CZShape::InitWithStateAndGeometry(CZProperty* pState, CZGeometry* pGeometry) {
  SetKinematicState(pState);
  SetGeometry(pGeometry);
  // SetGeometry resets the sphere keys but not the surface keys, so they are cleared here.
  InvalidateSurfaceCache();
}

// With bKeepOldRegistration set, the shape stays registered with the old property, and the caller
// must account for that. The shaders are updated last, when the new material is already in place.
void CZShape::SetMaterial(CZProperty* pMaterial, bool bKeepOldRegistration) {
  if (pMaterial == m_pMaterial) return;
  CZProperty* pOld = m_pMaterial;
  if (!bKeepOldRegistration) DetachFromProperty(m_pMaterial);
  m_pMaterial = pMaterial;
  AttachToProperty(pMaterial);
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateShapeShaders(this, ZKindCast<CZMaterial>(pOld));
}

CZMaterial* CZShape::GetShapeMaterial() const {
  return ZKindCast<CZMaterial>(m_pMaterial);
}

bool CZShape::IsLightEmitterCandidate() const {
  if (!m_pGeometry || !m_pGeometry->IsKindOf(kZClassMeshSurface)) return false;
  CZMaterial* pMaterial = GetShapeMaterial();
  if (!pMaterial || pMaterial->IsTranslucent()) return false;
  // NaN fails both tests.
  return pMaterial->GetEmissionIntensity() >= 0.0001f && pMaterial->GetEmissionRange() > 0.0f;
}

bool CZShape::IsLightEmitter() const {
  // The candidate test must run first: it guarantees a non-null material for the call after it.
  return IsLightEmitterCandidate() && GetShapeMaterial()->GetParamBool(kZParamMatEmitsLight);
}

// ---- shader slots --------------------------------------------------------------

void CZShape::SetShader(int32_t nIndex, IZShapeShader* pShader) {
  if (nIndex < 0) return;
  // An index past the end uses one new slot at the end, whatever its size: with 2 slots, index 5
  // is stored in slot 2. A null shader empties a slot without removing it.
  if (nIndex >= m_Shaders.GetCount()) {
    m_Shaders.Append(nullptr);
    nIndex = m_Shaders.GetCount() - 1;
  }
  m_Shaders.SetAt(nIndex, pShader);
  if (pShader) pShader->BindToGeometry(m_pGeometry);
}

void CZShape::RemoveShaderAt(int32_t nIndex) {
  if (nIndex >= 0 && nIndex < m_Shaders.GetCount()) m_Shaders.RemoveAt(nIndex);
}

// ---- bounding spheres ----------------------------------------------------------

void CZShape::InvalidateSpheres() {
  // The scale and change keys are reset along with the vertex key, but -1 in the vertex key alone
  // is enough to force a recompute.
  m_nTightVertexKey = m_nTightChangeKey = m_nTightScaleKey = -1;
  m_nBoxVertexKey = m_nBoxChangeKey = -1;
}

// Needs a geometry. The change counter is left out on purpose: moving the shape leaves the radius
// as it was, so RefreshTightCentre can update the centre without scanning the vertices.
bool CZShape::TightKeysMatchShape(CZKinematicStateBase* pState) const {
  int32_t nScaleKey = pState ? pState->GetScaleChangeCounter() : 0;
  return m_nTightVertexKey != -1 && m_nTightVertexKey == m_pGeometry->GetVertexStamp() &&
         m_nTightScaleKey == nScaleKey;
}

void CZShape::RefreshTightCentre(CZKinematicStateBase* pState) {
  int32_t nChangeKey = pState ? pState->GetChangeCounter() : 0;
  if (nChangeKey == m_nTightChangeKey) return;
  CZVector3 c;
  // The stored local centre is what makes this cheap: one point is transformed instead of every
  // vertex.
  LocalToGlobal(pState, m_TightLocalCentre, c);
  for (int i = 0; i < 3; ++i) m_fTightSphere[i] = c[i];
  m_nTightChangeKey = nChangeKey;
}

// Scans all vertices, so the caller must hold position access, and must store the keys afterwards.
void CZShape::ComputeTightSphere(CZKinematicStateBase* pState) {
  ++m_nTightScans;
  int32_t n = m_pGeometry->GetVertexCount();
  const SZVertex* pVertices = m_pGeometry->GetVertices();
  // Without vertices the sphere shrinks to a point of radius 0 at the state's position.
  if (n <= 0 || !pVertices) {
    m_TightLocalCentre = CZVector3();
    CZVector3 c;
    if (pState) c = pState->GetPosition();
    for (int i = 0; i < 3; ++i) m_fTightSphere[i] = c[i];
    m_fTightSphere[3] = m_fTightSphere[4] = 0.0f;
    return;
  }
  CZVector3 scale = pState ? pState->GetScale() : CZVector3(1.0f, 1.0f, 1.0f);
  // Equal scale on all axes keeps a sphere a sphere, so the scan can run on local points and scale
  // the radius at the end. Unequal scale would turn it into an ellipsoid, so the points are made
  // global first.
  bool bUniform = scale[0] == scale[1] && scale[1] == scale[2];
  std::vector<CZVector3> points(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    CZVector3 p(pVertices[i].x, pVertices[i].y, pVertices[i].z);
    if (bUniform)
      points[i] = p;
    else
      LocalToGlobal(pState, p, points[i]);
  }
  // Ritter's sphere: the widest of the three axis-extreme pairs, then growth.
  int32_t nMin[3] = {0, 0, 0};
  int32_t nMax[3] = {0, 0, 0};
  for (int32_t i = 1; i < n; ++i)
    for (int a = 0; a < 3; ++a) {
      if (points[i][a] < points[nMin[a]][a])
        nMin[a] = i;
      else if (points[i][a] > points[nMax[a]][a])
        nMax[a] = i;
    }
  float d[3];
  for (int a = 0; a < 3; ++a) d[a] = points[nMin[a]].DistanceSquaredTo(points[nMax[a]]);
  // The values are squared diameters, and dividing by 4 gives the squared radius. When x and y tie
  // for widest, the z pair is used; the start may then be small, but the growth pass still takes
  // in the points left outside.
  float r2 =
      d[0] > d[1] && d[0] > d[2] ? d[0] / 4.0f : (d[1] > d[0] && d[1] > d[2] ? d[1] / 4.0f : d[2] / 4.0f);
  CZVector3 c;
  // The centre is the middle of the box around the points, not the midpoint of the chosen pair.
  for (int a = 0; a < 3; ++a) c[a] = (points[nMin[a]][a] + points[nMax[a]][a]) * 0.5f;
  float r = std::sqrt(r2);
  // The scan alternates between the two halves of the vertex list. Five vertices give h = 3 and
  // the order 0, 3, 1, 4, 2; index 5 is skipped.
  int32_t h = (n + 1) / 2;
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t k = 0; k < 2; ++k) {
      int32_t j = k == 0 ? i : h + i;
      if (j >= n) continue;
      const CZVector3& p = points[j];
      float dd = c.DistanceSquaredTo(p);
      if (!(dd > r2)) continue;
      float dist = std::sqrt(dd);
      // The grown sphere touches the outside point and the far side of the old sphere. With r = 2
      // and a point at distance 4, the radius becomes 3 and the centre moves 1 towards the point.
      // The distance cannot be zero here, since it exceeds the old radius.
      float rNew = (r + dist) * 0.5f;
      c = (c * rNew + p * (dist - rNew)) / dist;
      r = rNew;
      r2 = r * r;
    }
  }
  if (bUniform) {
    m_TightLocalCentre = c;
    CZVector3 g;
    LocalToGlobal(pState, c, g);
    for (int a = 0; a < 3; ++a) m_fTightSphere[a] = g[a];
    // The absolute value keeps the radius positive under mirroring: scale -2 and local radius 3
    // give 6.
    r *= std::fabs(scale[0]);
  } else {
    for (int a = 0; a < 3; ++a) m_fTightSphere[a] = c[a];
    if (pState)
      pState->GlobalToLocalPoint(c, m_TightLocalCentre);
    else
      m_TightLocalCentre = c;
  }
  // Layout shared by both sphere arrays: centre in 0 to 2, radius in 3, squared radius in 4.
  m_fTightSphere[3] = r;
  m_fTightSphere[4] = r * r;
}

// The result points into this object and is overwritten by later queries, so a caller that needs
// to keep it must copy the five floats.
const float* CZShape::GetBSphere() {
  CZKinematicStateBase* pState = GetKinematicState();
  if (!m_pGeometry) {
    CZVector3 c;
    if (pState) c = pState->GetPosition();
    for (int i = 0; i < 3; ++i) m_fTightSphere[i] = c[i];
    m_fTightSphere[3] = m_fTightSphere[4] = 0.0f;
    return m_fTightSphere;
  }
  CZGeometryAccess access(m_pGeometry, kZAccessReadPositions);
  if (TightKeysMatchShape(pState)) {
    RefreshTightCentre(pState);
    return m_fTightSphere;
  }
  ComputeTightSphere(pState);
  // Keys are written after the computation. A missing state counts as 0, matching the comparison
  // in TightKeysMatchShape.
  m_nTightVertexKey = m_pGeometry->GetVertexStamp();
  m_nTightChangeKey = pState ? pState->GetChangeCounter() : 0;
  m_nTightScaleKey = pState ? pState->GetScaleChangeCounter() : 0;
  return m_fTightSphere;
}

// Prefers the tight sphere if it is still valid, but never scans vertices to get one; otherwise it
// returns a sphere made from the bounding box. The same shape can therefore yield different
// spheres before and after a GetBSphere call.
const float* CZShape::GetBSphereFast() {
  if (!m_pGeometry) return GetBSphere();
  CZKinematicStateBase* pState = GetKinematicState();
  CZGeometryAccess access(m_pGeometry, kZAccessReadPositions);
  if (TightKeysMatchShape(pState)) {
    RefreshTightCentre(pState);
    return m_fTightSphere;
  }
  int32_t nChangeKey = pState ? pState->GetChangeCounter() : 0;
  // This sphere is kept in global space with no local centre, so any change of the state, even a
  // plain move, rebuilds it.
  if (m_nBoxVertexKey != m_pGeometry->GetVertexStamp() || m_nBoxChangeKey != nChangeKey ||
      m_nBoxVertexKey == -1) {
    CZBoundingSphere sphere;
    ZBoxGetBoundingSphere(&m_pGeometry->GetBoundingBox(), pState, sphere);
    for (int i = 0; i < 3; ++i) m_fBoxSphere[i] = sphere.m_Center[i];
    m_fBoxSphere[3] = sphere.m_fRadius;
    m_fBoxSphere[4] = sphere.m_fRadiusSquared;
    m_nBoxVertexKey = m_pGeometry->GetVertexStamp();
    m_nBoxChangeKey = nChangeKey;
  }
  return m_fBoxSphere;
}

// ---- surface cache -------------------------------------------------------------

void CZShape::AllocAreaTable(int32_t nCount) {
  FreeAreaTable();
  if (nCount <= 0) return;
  m_pAreaTable = static_cast<float*>(std::calloc(static_cast<size_t>(nCount), sizeof(float)));
  // The count is set only after a successful allocation, so a failed one looks like an empty table
  // and FindFaceByArea returns -1.
  if (m_pAreaTable) m_nAreaCount = nCount;
}

void CZShape::FreeAreaTable() {
  std::free(m_pAreaTable);
  m_pAreaTable = nullptr;
  m_nAreaCount = 0;
}

// Finds the first entry that is not below x, relying on entries that rise with the index. For
// entries 0.1, 0.2, 0.9, 1.0 and x = 0.5 the guess is 2; the first loop steps back to 1, the
// second forward to 2. NaN is treated as 0.
int32_t CZShape::FindFaceByArea(float x) const {
  int32_t n = m_nAreaCount;
  if (n <= 0 || !m_pAreaTable) return -1;
  // The guess must stay inside the table: a negative fraction read before it.
  if (!(x > 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  // The guess is close when faces have similar areas, which keeps the walks short. For x = 1 the
  // product is n, one past the end, so it is cut to n - 1.
  double fGuess = std::floor(static_cast<double>(n) * x);
  int32_t i = fGuess >= static_cast<double>(n - 1) ? n - 1 : static_cast<int32_t>(fGuess);
  while (i > 0 && m_pAreaTable[i] >= x) --i;
  while (x > m_pAreaTable[i] && i < n - 1) ++i;
  return i;
}

void CZShape::InvalidateSurfaceCache() {
  m_bPlanar = 0;
  m_nSurfaceVertexKey = m_nSurfaceScaleKey = m_nSurfaceChangeKey = -1;
}

// Does nothing for geometry that is not a mesh surface, leaving the cached values as they were.
void CZShape::RefreshSurfaceCache() {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return;
  CZKinematicStateBase* pState = GetKinematicState();
  CZGeometryAccess access(pMesh, kSurfaceAccess);
  int32_t nScaleKey = pState ? pState->GetScaleChangeCounter() : 0;
  int32_t nChangeKey = pState ? pState->GetChangeCounter() : 0;
  if (m_nSurfaceVertexKey != -1 && m_nSurfaceVertexKey == pMesh->GetVertexStamp() &&
      m_nSurfaceScaleKey == nScaleKey) {
    // A pure move keeps areas and planarity; only the global centroid follows it.
    if (nChangeKey != m_nSurfaceChangeKey) {
      pMesh->GetGlobalCentroid(pState, m_SurfaceCentroid);
      m_nSurfaceChangeKey = nChangeKey;
    }
    return;
  }
  // Each quad takes two table entries and each triangle one: 3 quads and 2 triangles need 8. The
  // sum is made in 64 bits, and a count beyond int32 yields no table and an area of 0.
  int64_t nHalves = 2 * static_cast<int64_t>(pMesh->GetQuadCount()) + pMesh->GetTriangleCount();
  AllocAreaTable(nHalves > INT32_MAX ? 0 : static_cast<int32_t>(nHalves));
  m_fSurfaceArea = m_pAreaTable ? pMesh->ComputeAreaTable(pState, m_pAreaTable, m_nAreaCount) : 0.0f;
  m_bPlanar = pMesh->IsPlanar(pState, m_SurfaceNormal) ? 1 : 0;
  // The factor is pi for a flat surface, 2 pi for a curved or bent one with border edges, and 4 pi
  // for one without any. Edge access is opened only when the surface is not planar.
  if (m_bPlanar) {
    m_fSolidAngleFactor = kPi;
  } else {
    CZGeometryAccess edges(pMesh, kZAccessReadEdges);
    m_fSolidAngleFactor = pMesh->GetBorderEdgeCount() != 0 ? 2.0f * kPi : 4.0f * kPi;
  }
  pMesh->GetGlobalCentroid(pState, m_SurfaceCentroid);
  // Stored last, once every value they vouch for has been computed.
  m_nSurfaceVertexKey = pMesh->GetVertexStamp();
  m_nSurfaceScaleKey = nScaleKey;
  m_nSurfaceChangeKey = nChangeKey;
}

float CZShape::GetSurfaceArea() {
  RefreshSurfaceCache();
  return m_fSurfaceArea;
}

float CZShape::GetSolidAngleFactor() {
  RefreshSurfaceCache();
  return m_fSolidAngleFactor;
}

// The normal is copied out in both cases; callers must check the result, which is false for a
// surface that is not planar.
bool CZShape::GetSurfaceNormal(CZVector3& out) {
  RefreshSurfaceCache();
  out = m_SurfaceNormal;
  return m_bPlanar != 0;
}

bool CZShape::GetEmitterFrame(CZVector3& centroid, CZVector3& normal) {
  RefreshSurfaceCache();
  centroid = m_SurfaceCentroid;
  normal = m_SurfaceNormal;
  return m_bPlanar != 0;
}

// fFraction picks the face in proportion to its area, while u and v place the point within it.
// Returns false, with out untouched, if there is no mesh or no area table.
bool CZShape::SamplePointOnSurface(float fFraction, float u, float v, tagSZSurfacePoint& out) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return false;
  RefreshSurfaceCache();
  // This is a table index, in which a quad counts as two entries, not a plain face number.
  int32_t nFace = FindFaceByArea(fFraction);
  if (nFace < 0) return false;
  // RefreshSurfaceCache released its own access on return, so the sampling needs a new one.
  CZGeometryAccess access(pMesh, kSurfaceAccess);
  pMesh->SamplePoint(nFace, u, v, GetKinematicState(), out);
  return true;
}

// Computed afresh on each call, since the result depends on the direction passed in; the surface
// cache is not used.
float CZShape::GetWeightedArea(const CZVector3& direction) {
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return 0.0f;
  CZGeometryAccess access(pMesh, kSurfaceAccess);
  return pMesh->ComputeWeightedArea(GetKinematicState(), direction);
}

// ---- propagation ---------------------------------------------------------------

void CZShape::ApplyMode(int32_t nValue) {
  SetMode(nValue);
  // Geometry and texture may be shared, so the mode set here also reaches other shapes that use
  // them. Geometry other than a mesh surface keeps its mode.
  if (m_pGeometry && m_pGeometry->IsKindOf(kZClassMeshSurface)) m_pGeometry->SetMode(nValue);
  if (CZMaterial* pMaterial = GetShapeMaterial())
    if (CZImageMap* pImage = pMaterial->GetTextureMap()) pImage->SetMode(nValue);
}

void CZShape::ApplyDeferredLoad(bool bOn) {
  auto apply = [bOn](CZEntity* pEntity) {
    // Changes one bit and keeps the rest: a mask of 0x3 becomes 0x7 when switched on, and 0x3
    // again when switched off.
    uint8_t nMask = pEntity->GetLoadPhaseMask();
    pEntity->SetLoadPhaseMask(
        static_cast<uint8_t>(bOn ? (nMask | kLoadPhase2Bit) : (nMask & ~kLoadPhase2Bit)));
  };
  apply(this);
  if (m_pGeometry && m_pGeometry->IsKindOf(kZClassMeshSurface)) apply(m_pGeometry);
  if (CZMaterial* pMaterial = GetShapeMaterial())
    if (CZImageMap* pImage = pMaterial->GetTextureMap()) apply(pImage);
}
