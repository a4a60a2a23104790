/*
 * Dents a mesh under the pointer: vertices near the contact are pushed along one direction and
 * spread slightly outwards. Init binds a shape, Start and Release set which way the intensity
 * ramps, and Evaluate steps that ramp, follows the pointer, finds the contact and moves the
 * vertices. It works in two passes, a read pass that fills the per-vertex scratch arrays and a
 * write pass that consumes them, so both must use the same contact, direction and vertex count.
 * Distances are measured in global space, and results go back to local space before they are
 * stored.
 */
#include "CZPushSurfaceDeform.h"

#include <cmath>

#include "CZCamera.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZMatrix4.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZPlane.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"
#include "ZPlatformServices.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr uint32_t kReadCount = 0x1000;
constexpr uint32_t kReadMesh = 0x1007;
constexpr uint32_t kReadWritePositions = 0x101;

float Radius(float f) {
  // NaN fails the comparison and also ends up as 0.1; Depth turns NaN into 0 in the same way.
  return f > 0.1f ? f : 0.1f;
}
float Depth(float f) {
  return f > 0.0f ? f : 0.0f;
}
float Rate(float f) {
  // Unlike the two helpers above, this lets NaN through, which is why SetRampRates tests for it
  // first.
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}
bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Inline forms of the vector library's length and normalisation, with the
// same double-precision sums, for the loops over every face and vertex.
inline double Dot3(const CZVector3& v) {
  // Squares are summed in double because the square of a large float would overflow a float.
  return static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
         static_cast<double>(v[2]) * v[2];
}
inline float LengthOf(const CZVector3& v) {
  return static_cast<float>(std::sqrt(Dot3(v)));
}
inline void NormalizeInPlace(CZVector3& v) {
  const double dLen2 = Dot3(v);
  // Vectors already close to unit length are left as they are, and a zero vector stays zero
  // instead of being divided by 0.
  if (std::fabs(dLen2 - 1.0) >= 1e-5 && dLen2 > 0.0) {
    const double dLen = std::sqrt(dLen2);
    v.Set(static_cast<float>(v[0] / dLen), static_cast<float>(v[1] / dLen), static_cast<float>(v[2] / dLen));
  }
  // Rounding can leave a component slightly beyond 1; the clamp brings it back.
  for (int i = 0; i < 3; ++i) v[i] = v[i] > 1.0f ? 1.0f : (v[i] < -1.0f ? -1.0f : v[i]);
}

// The centre of a face: the mean of its valid corners, as the mesh gives it.
inline CZVector3 FaceCentre(const CZMeshSurface& mesh, int32_t nFace) {
  CZVector3 out;
  // Faces are numbered with the triangles first, then the quads. With 10 triangles, face 12 is
  // quad 2 and its corners start at index 8.
  const int32_t nT = mesh.GetTriangleCount();
  const bool bTriangle = nFace < nT;
  const int32_t* c = bTriangle ? mesh.GetTriangleIndices() + 3 * static_cast<size_t>(nFace)
                               : mesh.GetQuadIndices() + 4 * static_cast<size_t>(nFace - nT);
  const int n = bTriangle ? 3 : 4;
  const float w = bTriangle ? 0.33333334f : 0.25f;
  const SZVertex* pVertices = mesh.GetVertices();
  const int32_t nVertices = mesh.GetVertexCount();
  for (int k = 0; k < n; ++k) {
    if (c[k] < 0 || c[k] >= nVertices) continue;
    const SZVertex& v = pVertices[c[k]];
    out += CZVector3(v.x, v.y, v.z) * w;
  }
  return out;
}

// The shape's placement, or the identity without a state.
struct SZPlacement {
  // The identity fallback lets callers use the same code for a shape without a state, where local
  // and global space coincide.
  explicit SZPlacement(CZKinematicStateBase* pState) {
    if (pState) {
      pState->GetLocalToGlobalMatrix(m_ToGlobal);
      pState->GetInverseMatrix(m_ToLocal);
    } else {
      m_ToGlobal.SetIdentity();
      m_ToLocal.SetIdentity();
    }
  }
  CZVector3 Point(const CZVector3& p) const {
    CZVector3 out;
    out.SetTransformedPoint(p, m_ToGlobal);
    return out;
  }
  CZVector3 Normal(const CZVector3& n) const {
    // Normals go through the inverse matrix so that they stay perpendicular to the surface under
    // uneven scale: with x scaled by 2, (1, 1, 0) becomes (0.5, 1, 0). The result is not unit
    // length; FindContact normalises it, and Evaluate needs only the sign of a dot product.
    const float x = n[0], y = n[1], z = n[2];
    const auto& m = m_ToLocal.m_fM;
    return CZVector3(m[0][0] * x + m[0][1] * y + m[0][2] * z, m[1][0] * x + m[1][1] * y + m[1][2] * z,
                     m[2][0] * x + m[2][1] * y + m[2][2] * z);
  }
  CZVector3 LocalPoint(const CZVector3& q) const {
    CZVector3 out;
    out.SetTransformedPoint(q, m_ToLocal);
    return out;
  }
  CZMatrix4 m_ToGlobal;
  CZMatrix4 m_ToLocal;
};
}  // namespace

CZPushSurfaceDeform::~CZPushSurfaceDeform() {
  Unbind();
}

void CZPushSurfaceDeform::Unbind() {
  // Both registrations are undone while the pointers still say where they were made.
  LeaveGeometry(this, m_pGeometry);
  if (m_pState) m_pState->RemoveReaderProcessor(this);
  m_pShape = nullptr;
  m_pGeometry = nullptr;
  m_pState = nullptr;
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(m_Marks);
  std::vector<float>().swap(m_Radial);
  std::vector<float>().swap(m_Axial);
}

void CZPushSurfaceDeform::Reset() {
  Unbind();
  CZGeomModifier::Reset();
}

void CZPushSurfaceDeform::Init(CZShape* pShape) {
  // Runs before the checks, so a null shape or one without geometry leaves the modifier unbound
  // rather than tied to the old shape.
  Unbind();
  if (!pShape || !pShape->GetGeometry()) return;
  m_pShape = pShape;
  m_pGeometry = pShape->GetGeometry();
  m_pState = pShape->GetKinematicState();
  JoinGeometry(this, m_pGeometry);
  if (m_pState) m_pState->AddReaderProcessor(this);
  int32_t nCount = 0;
  {
    // The inner block ends this access as soon as the count is read.
    CZGeometryAccess access(m_pGeometry, kReadCount);
    nCount = m_pGeometry->GetVertexCount();
  }
  GrowScratch(nCount);
}

void CZPushSurfaceDeform::GrowScratch(int32_t nCount) {
  // The size of m_Marks stands for all three arrays, so they must always be resized together.
  if (nCount <= 0 || static_cast<size_t>(nCount) <= m_Marks.size()) return;
  // Geometric growth: a geometry that keeps growing costs no reallocation per vertex.
  size_t n = m_Marks.size() * 2;
  // From 100 entries, a need for 101 grows to 200, while a need for 500 grows straight to 500.
  if (n < static_cast<size_t>(nCount)) n = static_cast<size_t>(nCount);
  m_Marks.resize(n);
  m_Radial.resize(n);
  m_Axial.resize(n);
}

void CZPushSurfaceDeform::SetRampRates(float fIn, float fOut) {
  // Each rate is checked alone: a NaN keeps the old value of that rate and does not block the
  // other.
  if (!std::isnan(fIn)) m_fRampInRate = Rate(fIn);
  if (!std::isnan(fOut)) m_fRampOutRate = Rate(fOut);
}

void CZPushSurfaceDeform::Start() {
  // The intensity is not reset, so a restart during a fade continues from the present depth.
  m_fRampRate = m_fRampInRate;
  m_bReleasing = false;
  m_bDone = false;
}

// Returns true when there is nothing to fade and the modifier is finished at once. False means the
// dent is still visible and UpdateRamp will report the end later.
bool CZPushSurfaceDeform::Release() {
  m_fRampRate = -m_fRampOutRate;
  if (m_fIntensity > 0.0f) {
    m_bReleasing = true;
    return false;
  }
  m_bDone = true;
  return true;
}

uint32_t CZPushSurfaceDeform::GetParamType(int32_t nParamID) {
  // The range test, repeated in SetParamFloat, relies on the push parameter ids being consecutive.
  if (nParamID >= kZParamPushDentRadius && nParamID <= kZParamPushDepth) return 2;
  return CZGeomModifier::GetParamType(nParamID);
}

float CZPushSurfaceDeform::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamPushDentRadius:
      return m_fDentRadius;
    case kZParamPushContactRadius:
      return m_fContactRadius;
    case kZParamPushDepth:
      return m_fDepth;
    default:
      return CZGeomModifier::GetParamFloat(nParamID, nSpace);
  }
}

void CZPushSurfaceDeform::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID < kZParamPushDentRadius || nParamID > kZParamPushDepth) {
    CZGeomModifier::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A NaN leaves the old value; the helpers would otherwise turn it into their minimum.
  if (std::isnan(fValue)) return;
  if (nParamID == kZParamPushDentRadius) m_fDentRadius = Radius(fValue);
  if (nParamID == kZParamPushContactRadius) m_fContactRadius = Radius(fValue);
  if (nParamID == kZParamPushDepth) m_fDepth = Depth(fValue);
}

int CZPushSurfaceDeform::WriteData(CZOStream& stream) {
  int nResult = CZGeomModifier::WriteData(stream);
  // Each write runs only if the one before it succeeded. ReadData expects the same order: contact
  // radius, dent radius, depth, intensity, point, direction.
  if (nResult >= 0) nResult = stream.WriteFloat(m_fContactRadius);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDentRadius);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDepth);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fIntensity);
  if (nResult >= 0) nResult = m_PushPoint.Write(stream);
  if (nResult >= 0) nResult = m_PushDirection.Write(stream);
  return nResult;
}

int CZPushSurfaceDeform::ReadData(CZIStream& stream) {
  int nResult = CZGeomModifier::ReadData(stream);
  // Values go into locals first, so a short stream or a non-finite number leaves this class's
  // fields as they were.
  float fContact = 0.0f, fDent = 0.0f, fDepth = 0.0f, fIntensity = 0.0f;
  CZVector3 point, direction;
  if (nResult >= 0) nResult = stream.ReadFloat(fContact);
  if (nResult >= 0) nResult = stream.ReadFloat(fDent);
  if (nResult >= 0) nResult = stream.ReadFloat(fDepth);
  if (nResult >= 0) nResult = stream.ReadFloat(fIntensity);
  if (nResult >= 0) nResult = point.Read(stream);
  if (nResult >= 0) nResult = direction.Read(stream);
  if (nResult < 0) return nResult;
  if (!std::isfinite(fContact) || !std::isfinite(fDent) || !std::isfinite(fDepth) ||
      !std::isfinite(fIntensity) || !IsFinite(point) || !IsFinite(direction))
    return kZReadError;
  m_fContactRadius = fContact;
  m_fDentRadius = fDent;
  m_fDepth = fDepth;
  m_fIntensity = fIntensity;
  m_PushPoint = point;
  m_PushDirection = direction;
  return nResult;
}

int CZPushSurfaceDeform::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pShape);
}

int CZPushSurfaceDeform::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pShape = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
  if (nResult < 0) return nResult;
  Init(static_cast<CZShape*>(pShape));
  return nResult;
}

void CZPushSurfaceDeform::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // The geometry is both an input here and the only output, because the deformation is made in
  // place. The state is an input because its placement affects every distance.
  CZEntity* pEntity = nullptr;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pGeometry;
      break;
    case 2:
      pEntity = m_pState;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZPushSurfaceDeform::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

void CZPushSurfaceDeform::UpdateRamp() {
  // A false result is taken as the end of the ramp, in or out; the event then tells the universe
  // that this modifier is done.
  if (!StepRamp(ZTimeNowSeconds(), m_fLastRampTime, m_fRampRate, m_fIntensity)) {
    m_bReleasing = false;
    m_bDone = true;
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->PostUniverseEvent(this);
  }
}

void CZPushSurfaceDeform::UpdatePointer() {
  // During the fade the dent stays where it was last pushed instead of following the pointer.
  if (m_bReleasing) return;
  CZVector3 point;
  CZCamera* pCamera = UnprojectPointer(GetUniverseMgr(), point);
  if (!pCamera) return;
  // Under an orthographic camera all view rays are parallel, so the direction comes from the
  // camera axis; in perspective it runs from the camera to the pointer's point.
  CZVector3 direction = pCamera->IsOrthographic() ? -CameraAxis(pCamera, 2) : point - CameraPosition(pCamera);
  direction.Normalize();
  // Only finite results are stored, so a degenerate ray keeps the last usable push.
  if (!IsFinite(point) || !IsFinite(direction)) return;
  m_PushPoint = point;
  m_PushDirection = direction;
}

// Averages the faces near the push line that face against it, and from them derives the direction
// and starting point of the dent. On false, the outputs hold the plain push point and direction.
bool CZPushSurfaceDeform::FindContact(CZMeshSurface* pMesh, float fRadius, CZVector3& contact,
                                      CZVector3& direction) {
  const CZVector3 P = m_PushPoint;
  const CZVector3 D = m_PushDirection;
  const SZPlacement placement(m_pState);
  CZVector3 sum(0.0f, 0.0f, 0.0f), nearest;
  int32_t nCounted = 0;
  float fNearest = 0.0f;
  const int32_t nTriangles = pMesh->GetTriangleCount();
  const int32_t nFaces = pMesh->GetFaceCount();
  for (int32_t f = 0; f < nFaces; ++f) {
    CZVector3 local;
    if (f < nTriangles) {
      local = pMesh->GetTriangles()[f].vNormal;
    } else {
      const SZMeshQuad& quad = pMesh->GetQuads()[f - nTriangles];
      // A quad has one normal per half; their sum needs no halving because it is normalised below.
      local = quad.vNormal1 + quad.vNormal2;
    }
    CZVector3 n = placement.Normal(local);
    NormalizeInPlace(n);
    // Keeps faces turned against the push. The negated test also drops faces whose normal is NaN.
    if (!(n.Dot(D) < 0.0f)) continue;
    const CZVector3 centre = placement.Point(FaceCentre(*pMesh, f));
    const CZVector3 w = centre - P;
    // Distance from the push line, which needs D to be unit length. With D = (0, 0, 1) and w = (3,
    // 0, 4), the part along D is 4, the rest is (3, 0, 0) and h is 3.
    const float h = LengthOf(w - D * w.Dot(D));
    if (!(h < fRadius)) continue;
    // Unit normals are summed, so a small face counts as much as a large one.
    sum += n;
    if (nCounted == 0 || h < fNearest) {
      fNearest = h;
      nearest = centre;
    }
    ++nCounted;
  }
  if (nCounted == 0) {
    contact = P;
    direction = D;
    return false;
  }
  CZVector3 N = sum;
  N.Normalize();
  // The summed normals face against D, so the flip normally applies and the dent goes into the
  // surface.
  direction = N.Dot(D) > 0.0f ? N : -N;
  CZPlane plane;
  // The surface is approximated by a plane with the mean normal through the face centre closest to
  // the push line.
  plane.SetPointNormal(nearest, N, false);
  CZVector3 X;
  if (!plane.IntersectLine(P, D, X) || !IsFinite(X)) {
    contact = P;
    direction = D;
    return false;
  }
  // Steps back from the hit along the new direction by the distance between hit and push point.
  // With P at the origin, X = (0, 0, 10) and direction (0.6, 0, 0.8), the contact is (-6, 0, 2),
  // so the axis of the dent still passes through X.
  contact = X - direction * (X - P).Length();
  return true;
}

int CZPushSurfaceDeform::Evaluate() {
  // Stepped before any early return, so the ramp goes on and can end even when there is no mesh or
  // contact.
  UpdateRamp();
  if (!(m_fIntensity > 0.0f)) return kZOk;
  CZMeshSurface* pMesh = ZKindCast<CZMeshSurface>(m_pGeometry);
  if (!pMesh) return kZOk;
  const SZPlacement placement(m_pState);
  CZVector3 C, d;
  float c = 0.0f, b = 0.0f, f = 0.0f, u = 0.0f;
  int32_t nCount = 0, nMarked = 0;
  {
    CZGeometryAccess access(pMesh, kReadMesh);
    nCount = pMesh->GetVertexCount();
    if (nCount <= 0) return kZOk;
    const CZBox3D box = pMesh->GetBoundingBox();
    const CZVector3 bmin = placement.Point(box.m_Min), bmax = placement.Point(box.m_Max);
    // Radii and depth are fractions of the global box diagonal: with s = 10, a depth of 0.2 at
    // intensity 0.5 gives c = 1.
    const float s = (bmax - bmin).Length();
    const float a = s * m_fContactRadius;
    b = s * m_fDentRadius;
    c = s * m_fDepth * m_fIntensity;
    // Must come before FindContact, which reads the point and direction it stores.
    UpdatePointer();
    if (!FindContact(pMesh, a, C, d)) return kZOk;
    const float f0 = (bmin - C).Dot(d), f1 = (bmax - C).Dot(d);
    // The farther of the two box corners along d, plus the push depth, caps how far a vertex may
    // travel. Corners at 4 and 9 with c = 1 give f = 10, so a vertex at 9.5 moves 0.5 at most.
    f = (f0 > f1 ? f0 : f1) + c;
    // The vertex count can have grown since binding.
    GrowScratch(nCount);
    const SZVertex* pVertices = pMesh->GetVertices();
    for (int32_t i = 0; i < nCount; ++i) {
      const SZVertex& v = pVertices[i];
      const CZVector3 q = placement.Point(CZVector3(v.x, v.y, v.z));
      const CZVector3 w = q - C;
      // Splits the offset from the contact into t along the axis and r away from it; the write
      // pass reuses both.
      const float t = w.Dot(d);
      const float r = LengthOf(w - d * t);
      m_Axial[i] = t;
      m_Radial[i] = r;
      // The arrays are reused between evaluations, so an old mark has to be cleared before the
      // radius test can skip the vertex.
      m_Marks[i] = 0;
      if (!(r < b)) continue;
      // The largest radius found inside b, taken before the facing test, so it can come from a
      // vertex that is not marked. It sets where the falloff reaches zero.
      if (r > u) u = r;
      // Only vertices beyond the contact whose normals face the push are moved; the far side of a
      // closed mesh stays put.
      if (t > 0.0f && placement.Normal(CZVector3(v.nx, v.ny, v.nz)).Dot(d) < 0.0f) {
        m_Marks[i] = 1;
        ++nMarked;
      }
    }
  }
  if (nMarked == 0) return kZOk;
  // Opened only when some vertex will move, and after the read access has ended with its block.
  CZDeclaredWriteAccess access(pMesh, kReadWritePositions);
  SZVertex* pVertices = pMesh->GetVertices();
  // The count is the one the marks were taken for.
  if (pMesh->GetVertexCount() < nCount) nCount = pMesh->GetVertexCount();
  for (int32_t i = 0; i < nCount; ++i) {
    if (!m_Marks[i]) continue;
    SZVertex& v = pVertices[i];
    const float t = m_Axial[i];
    const float r = m_Radial[i];
    CZVector3 q = placement.Point(CZVector3(v.x, v.y, v.z));
    // What remains after removing the axial part points away from the axis and has length r.
    const CZVector3 radial = q - C - d * t;
    // With every marked vertex on the axis there is no falloff: full depth, no bulge.
    float k = u > 0.0f ? (std::cos(r * kPi / u) * 0.5f + 0.5f) * c : c;
    // Here k is c on the axis, c / 2 at r = u / 2 and 0 at r = u. The cap then shortens it, and a
    // vertex already past f does not move along the axis.
    const float fLimit = f - t > 0.0f ? f - t : 0.0f;
    if (fLimit < k) k = fLimit;
    q += d * k;
    if (r > 0.0f && u > 0.0f) {
      // Dividing by r makes radial a unit vector, hence the test for r > 0. The outward shift is
      // 0.075 u times the intensity near the axis, peaks at 0.15 u times the intensity at r = u /
      // 3 and falls to 0 at r = u.
      const float g = u * 0.15f * m_fIntensity * (std::sin(r * 3.0f * kPi / 2.0f / u) * 0.5f + 0.5f) / r;
      q += radial * g;
    }
    // The vertices are stored in local space, so the moved global point goes back through the
    // inverse matrix.
    const CZVector3 p = placement.LocalPoint(q);
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    // Every changed vertex is declared to the mesh one by one; unmarked ones are skipped above and
    // not reported.
    pMesh->DeclarePositionWritten(i);
  }
  return kZOk;
}
