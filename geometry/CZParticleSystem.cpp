/*
 * Keeps the emission parameters of a particle effect, mirrors the simulator's world-space
 * particles into the geometry's local-space vertices, and draws a small template mesh at each live
 * particle. MarkParticlesMoved just flags the mirror as stale; the next read access that goes
 * through BeginAccess copies the particles over. In the other direction, EndAccess reports an
 * outside position write to the simulator, and LoadParticlesFromVertices carries the positions
 * back. m_bSyncing marks either copy as running, so that the access overrides do not react to it.
 * Draw does not use the vertices but reads the simulator's particles directly.
 */
#include "CZParticleSystem.h"

#include <cmath>
#include <initializer_list>

#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZProcessor.h"
#include "CZTypedValue.h"
#include "IZGeometryMaterials.h"
#include "IZGraphPort3D.h"
#include "IZParticleSimulator.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"

namespace {

// 2 pi, a full turn in radians; the constructor's spread of 0.7853982 is 45 degrees.
constexpr float kZMaxSpread = 6.2831855f;
// Half the width of the flat templates at particle size 1; Draw scales it by each particle's
// m_fSize.
constexpr float kZTemplateRadius = 0.05f;

bool IsFinite(float f) {
  return std::isfinite(f);
}

// Builds the template meshes: every triangle has its own three vertices.
class CZShapeBuilder {
 public:
  // The caller owns the buffer and must have room for every vertex added, since Add checks no
  // bound.
  explicit CZShapeBuilder(float* pVertices) : m_pOut(pVertices) {}
  void Add(float x, float y, float z, float u, float v) {
    // Five floats per vertex, position then u and v: vertex 2 starts at float 10. Draw relies on
    // this layout with its stride of 20 bytes and its texture coordinates at float 3.
    float* p = m_pOut + 5 * m_nCount++;
    p[0] = x, p[1] = y, p[2] = z, p[3] = u, p[4] = v;
  }
  int32_t GetCount() const { return m_nCount; }

 private:
  float* m_pOut;
  int32_t m_nCount = 0;
};

// A fan of 8 triangles in the z = 0 plane, 24 vertices, counter-clockwise seen from +z.
void AddDisc(CZShapeBuilder& b) {
  const float r = kZTemplateRadius;
  auto rim = [&](int32_t k) {
    double a = k * (3.141592653589793 / 4.0);
    float x = static_cast<float>(r * std::cos(a)), y = static_cast<float>(r * std::sin(a));
    // Maps -r..r to 0..1, so the texture covers the disc's bounding square: the rim point at angle
    // 0 has x = r, y = 0 and gets u = 1, v = 0.5.
    b.Add(x, y, 0.0f, (x + r) / (2 * r), (y + r) / (2 * r));
  };
  // The centre is repeated for each slice because vertices are not shared. The last slice ends at
  // k = 8, which is 360 degrees and closes the fan.
  for (int32_t k = 1; k <= 8; ++k) {
    b.Add(0.0f, 0.0f, 0.0f, 0.5f, 0.5f);
    rim(k - 1);
    rim(k);
  }
}

void AddCube(CZShapeBuilder& b) {
  // Half the edge length: the cube is 0.05 wide, half the width of the square template.
  const float h = 0.025f;
  // Outward normal, then the face's u and v axes with u x v = normal.
  static const float kFaces[6][3][3] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (const auto& f : kFaces)
    for (const auto& c : kCorners) {
      // Turns a corner's 0 or 1 into -1 or +1 along the face axes. Corner (0, 0) of the first face
      // gives h * (-1, -1, 1) = (-0.025, -0.025, 0.025).
      float s = 2.0f * c[0] - 1.0f, t = 2.0f * c[1] - 1.0f;
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = h * (f[0][k] + s * f[1][k] + t * f[2][k]);
      b.Add(p[0], p[1], p[2], c[0], c[1]);
    }
}

// A sphere of 6 segments around the y axis and 4 latitude bands: 6 cap triangles at each pole and
// 12 in each of the two middle bands, 36 triangles or 108 vertices.
void AddSphere(CZShapeBuilder& b) {
  const double r = kZTemplateRadius;
  const double kDeg = 3.141592653589793 / 180.0;
  auto point = [&](int32_t nLat, int32_t nAz, float out[3]) {
    // Latitude step 0 is the south pole, 2 the equator and 4 the north pole; each azimuth step is
    // 60 degrees.
    double phi = (-90.0 + 45.0 * nLat) * kDeg, lambda = 60.0 * nAz * kDeg;
    out[0] = static_cast<float>(r * std::cos(phi) * std::cos(lambda));
    out[1] = static_cast<float>(r * std::sin(phi));
    out[2] = static_cast<float>(r * std::cos(phi) * std::sin(lambda));
  };
  // Each triangle counter-clockwise seen from outside: the corner order is
  // turned when the face's normal points towards the centre.
  auto triangle = [&](const int32_t(&c)[3][2]) {
    float p[3][3];
    for (int k = 0; k < 3; ++k) point(c[k][0], c[k][1], p[k]);
    float e1[3], e2[3];
    for (int k = 0; k < 3; ++k) e1[k] = p[1][k] - p[0][k], e2[k] = p[2][k] - p[0][k];
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    float d = 0.0f;
    // The sum of the corners points from the centre out through the face, so a negative product
    // means that the normal points inwards. This lets the calls below list their corners in either
    // order.
    for (int k = 0; k < 3; ++k) d += n[k] * (p[0][k] + p[1][k] + p[2][k]);
    const int order[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (int k : order[d < 0.0f ? 1 : 0]) {
      const float* q = p[k];
      // The texture is projected flat along z, so the front and back halves show the same image.
      b.Add(q[0], q[1], q[2], static_cast<float>(0.5 + q[0] / (2 * r)),
            static_cast<float>(0.5 + q[1] / (2 * r)));
    }
  };
  for (int32_t j = 0; j < 6; ++j) {
    // The last segment joins back to azimuth 0.
    int32_t j1 = (j + 1) % 6;
    // At a pole every azimuth gives the same point, so one triangle per segment closes the cap.
    triangle({{4, 0}, {3, j1}, {3, j}});
    triangle({{0, 0}, {1, j}, {1, j1}});
    // Between rings lat and lat + 1 each segment is a four-sided patch, split along the diagonal
    // from (lat, j) to (lat + 1, j1).
    for (int32_t lat = 1; lat <= 2; ++lat) {
      triangle({{lat, j}, {lat, j1}, {lat + 1, j1}});
      triangle({{lat, j}, {lat + 1, j1}, {lat + 1, j}});
    }
  }
}

// The disc is the base and 8 triangles run from the rim to an apex on the z axis. The height is r
// times the square root of 3, so the slant length is 0.1, equal to the base diameter.
void AddCone(CZShapeBuilder& b) {
  AddDisc(b);
  const float r = kZTemplateRadius;
  for (int32_t k = 0; k < 8; ++k) {
    b.Add(0.0f, 0.0f, 0.08660254f, 0.5f, 1.0f);
    // u runs once around the side. The last triangle ends at u = 8/8 = 1 rather than 0, which
    // works because it has its own rim vertices.
    for (int32_t m : {k, k + 1}) {
      double a = m * (3.141592653589793 / 4.0);
      b.Add(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0.0f, m / 8.0f, 0.0f);
    }
  }
}

// Vertices per template, indexed by m_nShape. BuildShape sizes its buffers from this table, so an
// entry must equal the number of Add calls for that shape and be a multiple of 3; a smaller entry
// would let the builder write past the buffer.
const int32_t kZShapeVertexCounts[kZParticleShapeCount] = {3, 6, 6, 24, 36, 108, 48};

}  // namespace

// Particle records.

void tagSZParticle::SetDefaults() {
  m_Position.Set(0.0f, 0.0f, 0.0f);
  m_Velocity.Set(0.0f, 0.0f, 0.0f);
  m_Force.Set(0.0f, 0.0f, 0.0f);
  m_fAngle = 15.0f;
  m_fRotationSpeed = 0.0f;
  m_Axis.Set(0.0f, 0.0f, 0.0f);
  m_FieldForce.Set(0.0f, 0.0f, 0.0f);
  m_fFieldFactor = 0.5f;
  m_fRetention = 1.0f;
  m_fAge = 0.0f;
  m_fLifetime = 0.0f;
  m_Color.Set(1.0f, 1.0f, 1.0f, 1.0f);
  m_fU = m_fV = 0.0f;
  m_fSize = 1.0f;
  m_bAlive = 0;
}

// Takes over the motion, age, colour and alive flag. Angle, rotation speed, axis, size and texture
// coordinates stay those of the target.
void tagSZParticle::CopyLive(const tagSZParticle& other) {
  m_Position = other.m_Position;
  m_Velocity = other.m_Velocity;
  m_Force = other.m_Force;
  m_FieldForce = other.m_FieldForce;
  m_fFieldFactor = other.m_fFieldFactor;
  m_fRetention = other.m_fRetention;
  m_fAge = other.m_fAge;
  m_fLifetime = other.m_fLifetime;
  m_Color = other.m_Color;
  m_bAlive = other.m_bAlive;
}

// Starts a particle's life in a slot. The angle, forces, field factor, retention and texture
// coordinates are left as the slot holds them, so a caller that needs other values sets them
// itself.
void tagSZParticle::Init(float fLifetime, const CZVector3& position, const CZVector3& velocity,
                         const CZColor& color, float fSize, const CZVector3& axis, float fRotationSpeed) {
  m_fLifetime = fLifetime;
  m_Position = position;
  m_Velocity = velocity;
  m_Color = color;
  m_fSize = fSize;
  m_Axis = axis;
  m_fRotationSpeed = fRotationSpeed;
  m_bAlive = 1;
  m_fAge = 0.0f;
}

void tagSZParticle::Integrate(float dt) {
  // The position moves with the velocity from before this step. From rest with force -1 and dt
  // 0.1, the first step leaves the position and makes the velocity -0.1; the second moves it by
  // -0.01.
  m_Position += m_Velocity * dt;
  // The force acts directly as an acceleration; no mass enters.
  m_Velocity += m_Force * dt;
  // Forces are sums for one step, so they must be added anew before the next one.
  m_Force.Set(0.0f, 0.0f, 0.0f);
}

void tagSZParticle::Step(float dt) {
  // The field force is scaled and merged before Integrate, which uses up m_Force; added later it
  // would count for the following step.
  m_Force += m_FieldForce * m_fFieldFactor;
  m_FieldForce.Set(0.0f, 0.0f, 0.0f);
  Integrate(dt);
  // Applied once per step whatever dt is, so the damping per second depends on the step length:
  // 0.9 over two steps keeps 0.81 of the velocity.
  m_Velocity *= m_fRetention;
  m_fAge += dt;
  m_fAngle += dt * m_fRotationSpeed;
  // One turn is taken off per step, which is enough while a step rotates by less than 360 degrees:
  // 355 plus 0.05 s at 360 per second is 373, which becomes 13.
  if (m_fAngle > 360.0f)
    m_fAngle -= 360.0f;
  else if (m_fAngle < -360.0f)
    m_fAngle += 360.0f;
}

// The particle system.

CZParticleSystem::CZParticleSystem()
    : m_pShapeVertices(nullptr),
      m_pShapeIndices(nullptr),
      m_nShapeVertexCount(0),
      m_nShapeTriangleCount(0),
      m_nShapeVertexCapacity(0),
      m_nShapeIndexCapacity(0),
      m_pSimulator(nullptr),
      m_bVerticesStale(0),
      m_bSyncing(0),
      m_fRate(100.0f),
      m_fShortestLife(3.0f),
      m_fLongestLife(5.0f),
      m_fSize(1.0f),
      m_fInheritVelocity(0.5f),
      m_fLowSpeed(2.5f),
      m_fTopSpeed(3.0f),
      m_fRotationSpeed(360.0f),
      m_Gravity(0.0f, -1.0f, 0.0f),
      m_bConeEmission(1),
      m_fSpread(0.7853982f),
      m_nBurst(1),
      m_nShape(0),
      m_bShapeDirty(1) {}

CZParticleSystem::~CZParticleSystem() {
  FreeShape();
}

// Nulls the pointers and counts as well, so repeated calls are harmless and Draw sees that a
// template must be built.
void CZParticleSystem::FreeShape() {
  delete[] m_pShapeVertices;
  delete[] m_pShapeIndices;
  m_pShapeVertices = nullptr;
  m_pShapeIndices = nullptr;
  m_nShapeVertexCount = m_nShapeTriangleCount = 0;
  m_nShapeVertexCapacity = m_nShapeIndexCapacity = 0;
}

void CZParticleSystem::BuildShape() {
  FreeShape();
  // Cleared before the range check: an unknown shape leaves no template and a triangle count of 0,
  // on which Draw returns.
  m_bShapeDirty = 0;
  // A shape read from a stream is kept as read: only 0..6 name a template.
  if (m_nShape < 0 || m_nShape >= kZParticleShapeCount) return;
  const int32_t n = kZShapeVertexCounts[m_nShape];
  m_pShapeVertices = new float[static_cast<size_t>(n) * 5];
  m_pShapeIndices = new uint16_t[static_cast<size_t>(n)];
  CZShapeBuilder b(m_pShapeVertices);
  const float s = kZTemplateRadius;
  switch (m_nShape) {
    case 0:
    case 1:
      // An equilateral triangle with side 0.1 and its centre at the origin, so that a rotating
      // particle turns about its middle.
      b.Add(-s, -0.028868f, 0.0f, 0.0f, 0.0f);
      b.Add(s, -0.028868f, 0.0f, 1.0f, 0.0f);
      b.Add(0.0f, 0.057735f, 0.0f, 0.5f, 1.0f);
      // Shape 1 adds the same triangle upside down, which makes a six-pointed star.
      if (m_nShape == 1) {
        b.Add(0.0f, -0.057735f, 0.0f, 0.5f, 0.0f);
        b.Add(s, 0.028868f, 0.0f, 1.0f, 1.0f);
        b.Add(-s, 0.028868f, 0.0f, 0.0f, 1.0f);
      }
      break;
    case 2:
      b.Add(-s, -s, 0.0f, 0.0f, 0.0f);
      b.Add(s, -s, 0.0f, 1.0f, 0.0f);
      b.Add(s, s, 0.0f, 1.0f, 1.0f);
      b.Add(-s, -s, 0.0f, 0.0f, 0.0f);
      b.Add(s, s, 0.0f, 1.0f, 1.0f);
      b.Add(-s, s, 0.0f, 0.0f, 1.0f);
      break;
    case 3:
      AddDisc(b);
      break;
    case 4:
      AddCube(b);
      break;
    case 5:
      AddSphere(b);
      break;
    default:
      AddCone(b);
      break;
  }
  // The indices just count up because no vertex is shared; they exist for the indexed draw call.
  // 16 bits suffice for the largest template, 108 vertices.
  for (int32_t i = 0; i < n; ++i) m_pShapeIndices[i] = static_cast<uint16_t>(i);
  m_nShapeVertexCount = m_nShapeVertexCapacity = m_nShapeIndexCapacity = static_cast<uint16_t>(n);
  m_nShapeTriangleCount = static_cast<uint16_t>(n / 3);
}

// Simulator services.

int32_t CZParticleSystem::GetParticleCapacity() const {
  double dRate = m_bConeEmission ? static_cast<double>(m_nBurst) * m_fRate : m_fRate;
  double d = std::ceil(dRate * m_fLongestLife);
  // Written as a negation so that NaN also gives 0.
  if (!(d > 0.0)) return 0;
  // Capped while still a double, since converting a value too large for int32_t is undefined.
  return d > kZParticleLimit ? kZParticleLimit : static_cast<int32_t>(d);
}

// Looks at the first owner alone. Null means that there is no shape to take a frame from, and the
// callers then treat local and world coordinates as the same.
CZKinematicStateBase* CZParticleSystem::GetOwnerKinematicState() const {
  if (GetOwnerCount() == 0) return nullptr;
  CZEntity* pOwner = GetOwnerAt(0);
  if (!pOwner || !pOwner->IsKindOf(kZClassShape)) return nullptr;
  return static_cast<CZObject*>(pOwner)->GetKinematicState();
}

// Copies nothing, so several steps without a reader cost a single copy, made at the next read.
void CZParticleSystem::MarkParticlesMoved() {
  m_bVerticesStale = 1;
  m_bRegenPending = true;
}

// Writes positions only; velocities, ages and colours of the particles stay. Dead slots are
// overwritten too.
void CZParticleSystem::LoadParticlesFromVertices() {
  if (!m_pSimulator) return;
  m_bSyncing = 1;
  SZParticle* pParticles = m_pSimulator->GetParticles();
  int32_t n = m_pSimulator->GetParticleSlotCount();
  // Slots and vertices may differ in number; just the common part is copied.
  if (n > m_nNbVertices) n = m_nNbVertices;
  const CZKinematicStateBase* pState = GetOwnerKinematicState();
  for (int32_t i = 0; pParticles && i < n; ++i) {
    CZVector3 p(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
    if (pState)
      pState->LocalToGlobalPoint(p, pParticles[i].m_Position);
    else
      pParticles[i].m_Position = p;
  }
  m_bVerticesStale = 0;
  m_bSyncing = 0;
}

// Needs a simulator, which BeginAccess has checked. The write flags follow from the read flags, so
// that only the channels asked for are opened and written.
void CZParticleSystem::SyncVerticesFromParticles(uint32_t nWord) {
  m_bSyncing = 1;
  const bool bPositions = (nWord & kZAccessReadPositions) != 0;
  const bool bColors = (nWord & kZAccessReadColors) != 0;
  const bool bTexCoords = (nWord & kZAccessReadTexCoords) != 0;
  uint32_t nWrite = kZAccessWriteTopology | (bPositions ? kZAccessWritePositions : 0u) |
                    (bColors ? kZAccessWriteColors : 0u) | (bTexCoords ? kZAccessWriteTexCoords : 0u);
  // The base class is called directly, because this class's own BeginAccess would treat the call
  // as a reader's.
  CZGeometry::BeginAccess(nWrite);
  SZParticle* pParticles = m_pSimulator->GetParticles();
  int32_t n = pParticles ? m_pSimulator->GetParticleSlotCount() : 0;
  // The vertex array grows to the slot count but never shrinks here; vertices past the last slot
  // keep their values. The count is then limited again in case the insertion gave fewer.
  if (n > m_nNbVertices) InsertVertices(n - m_nNbVertices, m_nNbVertices);
  if (n > m_nNbVertices) n = m_nNbVertices;
  const CZKinematicStateBase* pState = GetOwnerKinematicState();
  auto toLocal = [&](const CZVector3& p) {
    CZVector3 out = p;
    if (pState) pState->GlobalToLocalPoint(p, out);
    return out;
  };
  if (bPositions) {
    // Dead slots sit on the first live particle, so that the box covers the live ones.
    CZVector3 substitute(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i)
      if (pParticles[i].m_bAlive) {
        substitute = toLocal(pParticles[i].m_Position);
        break;
      }
    for (int32_t i = 0; i < n; ++i) {
      CZVector3 p = pParticles[i].m_bAlive ? toLocal(pParticles[i].m_Position) : substitute;
      m_pVertices[i].x = p[0];
      m_pVertices[i].y = p[1];
      m_pVertices[i].z = p[2];
    }
  }
  for (int32_t i = 0; i < n && bColors; ++i) {
    const float* c = pParticles[i].m_Color.m_fRGBA;
    m_pVertices[i].r = c[0], m_pVertices[i].g = c[1], m_pVertices[i].b = c[2], m_pVertices[i].a = c[3];
  }
  for (int32_t i = 0; i < n && bTexCoords; ++i) {
    m_pVertices[i].u = pParticles[i].m_fU;
    m_pVertices[i].v = pParticles[i].m_fV;
  }
  CZGeometry::EndAccess();
  m_bVerticesStale = 0;
  m_pSimulator->SetReloadPending(false);
  m_bSyncing = 0;
}

void CZParticleSystem::BeginAccess(uint32_t nWord) {
  // The base class opens the caller's access first; the copy then runs as a nested access inside
  // it.
  CZGeometry::BeginAccess(nWord);
  // Pure writers do not trigger the copy. The m_bSyncing test stops a recursion should the copy
  // itself come back here, for example from InsertVertices.
  if (m_pSimulator && m_bVerticesStale && !m_bSyncing &&
      (nWord & (kZAccessReadPositions | kZAccessReadColors | kZAccessReadTexCoords)))
    SyncVerticesFromParticles(nWord);
}

void CZParticleSystem::EndAccess() {
  // The top of the stack is the word of the access being closed, so it has to be looked at before
  // the base class ends that access.
  int nDepth = m_AccessStack.GetCount();
  // Positions written from outside go back to the particles before the next step.
  if (nDepth > 0 && m_pSimulator && !m_bSyncing && (m_AccessStack.GetAt(nDepth - 1) & kZAccessWritePositions))
    m_pSimulator->SetReloadPending(true);
  CZGeometry::EndAccess();
}

// Drawing.

void CZParticleSystem::Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) {
  if (!pPort || !m_pSimulator) return;
  CZProperty* pMaterial = nullptr;
  if (GetOwnerCount() > 0 && GetOwnerAt(0) && GetOwnerAt(0)->IsObject())
    pMaterial = static_cast<CZObject*>(GetOwnerAt(0))->GetMaterial();
  if (!pMaterial) pMaterial = options.m_pDefaultMaterial;
  if (m_bShapeDirty || !m_pShapeVertices) BuildShape();
  if (m_nShapeTriangleCount == 0) return;

  IZGeometryMaterials* pMaterials = ZGetGeometryMaterials();
  const int32_t nShading = (pMaterials && pMaterial) ? pMaterials->GetShadingMode(pMaterial) : 2;
  const int32_t nMode = options.m_nRenderMode;
  // A material with shading mode 1 gives lines in render mode 0; render modes 1 and 4 and the wire
  // option give them regardless of the material.
  bool bLines = (nMode == 0 && nShading == 1) || nMode == 1 || nMode == 4 || options.m_bWire;
  // Stays false when no texture applies or binding fails; then no texture coordinates are passed
  // and nothing is unbound at the end.
  bool bBound = false;
  if (!(nMode == 0 && nShading == 1) && nMode != 1 && nMode != 4 && !options.m_bWire && pMaterials &&
      pMaterial && options.m_nPass == 0 && pMaterials->HasEnabledTexture(pMaterial))
    bBound = pMaterials->BindTexture(pMaterial, pPort);
  pPort->SetPolygonMode(bLines ? kZPolygonLines : kZPolygonFill, bLines ? kZPolygonLines : kZPolygonFill);
  if (bBound)
    pPort->SetTexCoordVertexArrays(m_pShapeVertices + 3, m_pShapeVertices, 20);
  else
    pPort->SetVertexArray(m_pShapeVertices, 20);

  // The particles are in world space: the owner's transform comes off.
  pPort->PopMatrix();
  SZParticle* pParticles = m_pSimulator->GetParticles();
  const int32_t nSlots = pParticles ? m_pSimulator->GetParticleSlotCount() : 0;
  // This kind of port is told the number of live particles before the first one is drawn, which
  // takes a separate counting pass.
  if (pPort->GetPortKind() == 9) {
    int32_t nLive = 0;
    for (int32_t i = 0; i < nSlots; ++i) nLive += pParticles[i].m_bAlive ? 1 : 0;
    pPort->ReservedHook(nLive, 0, 0);
  }
  for (int32_t i = 0; i < nSlots; ++i) {
    const SZParticle& p = pParticles[i];
    if (!p.m_bAlive) continue;
    pPort->SetColorv(p.m_Color.m_fRGBA);
    // Each particle gets its own matrix level, so that its move, turn and scale do not carry over
    // to the next one.
    pPort->PushMatrix();
    pPort->Translatev(p.m_Position);
    pPort->Rotatev(p.m_fAngle, p.m_Axis);
    pPort->Scale(p.m_fSize, p.m_fSize, p.m_fSize);
    pPort->DrawIndexedTriangles(3 * m_nShapeTriangleCount, m_pShapeIndices);
    pPort->PopMatrix();
  }
  // Option bit 8 shows the simulator's field objects as wire spheres from their bounding spheres:
  // centre in the first three floats, radius in the fourth. They are drawn here, while the owner's
  // transform is off.
  if (options.m_nOptions & 8) {
    const float fHelper[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    pPort->SetColorv(fHelper);
    for (int32_t i = 0; i < m_pSimulator->GetFieldObjectCount(); ++i) {
      CZObject* pField = m_pSimulator->GetFieldObject(i);
      const float* pSphere = pField ? pField->GetBSphere() : nullptr;
      // Skips objects without a sphere and radii that are zero, negative or NaN.
      if (!pSphere || !(pSphere[3] > 0.0f)) continue;
      pPort->PushMatrix();
      pPort->Translatev(CZVector3(pSphere[0], pSphere[1], pSphere[2]));
      ZDrawWireSphere(pPort, pSphere[3]);
      pPort->PopMatrix();
    }
  }
  if (bBound) pMaterials->UnbindTexture(pMaterial, pPort);
  // Put the owner's transform back so that the caller's pop balances.
  pPort->PushMatrix();
  if (const CZKinematicStateBase* pState = GetOwnerKinematicState()) {
    CZMatrix4 m;
    pState->GetLocalToGlobalMatrix(m);
    pPort->MultMatrix(m);
  }
}

// Parameters.

void CZParticleSystem::SetRate(float fValue) {
  float fProduct = static_cast<float>(m_nBurst) * m_fLongestLife;
  float fLimit = fProduct != 0.0f ? kZParticleLimit / fProduct : 1000.0f;
  if (!(fValue < fLimit)) fValue = fLimit;
  // Negative values are refused rather than raised to 0, and an unchanged value spares the
  // simulator a capacity check.
  if (!(fValue >= 0.0f) || fValue == m_fRate) return;
  m_fRate = fValue;
  if (m_pSimulator) m_pSimulator->CheckCapacity();
}

void CZParticleSystem::SetLongestLife(float fValue) {
  float fProduct = static_cast<float>(m_nBurst) * m_fRate;
  float fLimit = fProduct != 0.0f ? kZParticleLimit / fProduct : 50.0f;
  if (!(fValue < fLimit)) fValue = fLimit;
  // Compared after the limit was applied, so a value cut to below the shortest life is refused as
  // well. To go below it, lower the shortest life first.
  if (!(fValue >= 0.0f) || fValue == m_fLongestLife || !(fValue >= m_fShortestLife)) return;
  m_fLongestLife = fValue;
  if (m_pSimulator) m_pSimulator->CheckCapacity();
}

void CZParticleSystem::SetBurst(int32_t nValue) {
  // The same product rule solved for the burst, in integers. A rate of 100 and a life of 5 give
  // kZParticleLimit / 500, rounded down; a product below 1, such as 0.5 * 1, truncates to 0 and
  // gives 10.
  double dProduct = static_cast<double>(m_fRate) * m_fLongestLife;
  // Truncated to an integer; values outside it give the smallest limit.
  int64_t nProduct =
      std::isfinite(dProduct) ? static_cast<int64_t>(std::fmax(std::fmin(dProduct, 1e12), -1e12)) : 0;
  int64_t nLimit = nProduct != 0 ? kZParticleLimit / nProduct : 10;
  if (nValue >= nLimit) nValue = static_cast<int32_t>(nLimit);
  // When rate times life already exceeds kZParticleLimit the quotient is 0, and the call then
  // changes nothing.
  if (nValue <= 0 || nValue == m_nBurst) return;
  m_nBurst = nValue;
  if (m_pSimulator) m_pSimulator->CheckCapacity();
}

// The one list of float parameters, shared by the type query, the getter and the setter. The
// pointer allows writing past the rules, so SetParamFloat must handle each parameter that has a
// range; one added only here is stored unchecked except for NaN.
float* CZParticleSystem::FindFloat(int32_t nParamID) {
  switch (nParamID) {
    case kZParamParticleRate:
      return &m_fRate;
    case kZParamParticleShortestLife:
      return &m_fShortestLife;
    case kZParamParticleLongestLife:
      return &m_fLongestLife;
    case kZParamParticleLowSpeed:
      return &m_fLowSpeed;
    case kZParamParticleTopSpeed:
      return &m_fTopSpeed;
    case kZParamParticleSpread:
      return &m_fSpread;
    case kZParamParticleSize:
      return &m_fSize;
    case kZParamParticleRotationSpeed:
      return &m_fRotationSpeed;
    case kZParamParticleInheritVelocity:
      return &m_fInheritVelocity;
    default:
      return nullptr;
  }
}

uint32_t CZParticleSystem::GetParamType(int32_t nParamID) {
  if (FindFloat(nParamID)) return kZValueFloat;
  switch (nParamID) {
    case kZParamParticleConeEmission:
    case kZParamParticleEnabled:
      return kZValueBool;
    case kZParamParticleBurst:
    case kZParamParticleShape:
      return kZValueLong;
    case kZParamParticleGravity:
      return kZValueVct3;
    default:
      return CZGeometry::GetParamType(nParamID);
  }
}

bool CZParticleSystem::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamParticleConeEmission) return m_bConeEmission != 0;
  // The enabled state is not stored here but belongs to the simulator's processor; without one the
  // answer is false.
  if (nParamID == kZParamParticleEnabled) {
    CZProcessor* pProcessor = m_pSimulator ? m_pSimulator->GetProcessor() : nullptr;
    return pProcessor && pProcessor->IsEnabled();
  }
  return CZGeometry::GetParamBool(nParamID);
}

void CZParticleSystem::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamParticleConeEmission) {
    m_bConeEmission = bValue ? 1 : 0;
    return;
  }
  if (nParamID == kZParamParticleEnabled) {
    CZProcessor* pProcessor = m_pSimulator ? m_pSimulator->GetProcessor() : nullptr;
    IZUniverseMgr* pMgr = GetUniverseMgr();
    // Switching goes through the universe manager, and a request for the present state is dropped
    // before it gets there.
    if (!pProcessor || !pMgr || pProcessor->IsEnabled() == bValue) return;
    if (bValue)
      pMgr->EnableProcessor(pProcessor);
    else
      pMgr->DisableProcessor(pProcessor);
    return;
  }
  CZGeometry::SetParamBool(nParamID, bValue);
}

int32_t CZParticleSystem::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamParticleBurst) return m_nBurst;
  if (nParamID == kZParamParticleShape) return m_nShape;
  return CZGeometry::GetParamLong(nParamID, nSpace);
}

void CZParticleSystem::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamParticleBurst) {
    SetBurst(nValue);
    return;
  }
  if (nParamID == kZParamParticleShape) {
    // Out-of-range values go to the nearest shape: -3 becomes 0. The template is rebuilt at the
    // next Draw, not here.
    if (nValue < 0) nValue = 0;
    if (nValue > kZParticleShapeCount - 1) nValue = kZParticleShapeCount - 1;
    if (nValue != m_nShape) {
      m_nShape = nValue;
      m_bShapeDirty = 1;
    }
    return;
  }
  CZGeometry::SetParamLong(nParamID, nSpace, nValue);
}

float CZParticleSystem::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (float* p = FindFloat(nParamID)) return *p;
  return CZGeometry::GetParamFloat(nParamID, nSpace);
}

void CZParticleSystem::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  float* p = FindFloat(nParamID);
  if (!p) {
    CZGeometry::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // A NaN from a page is refused by every setter.
  if (std::isnan(fValue)) return;
  switch (nParamID) {
    case kZParamParticleRate:
      SetRate(fValue);
      break;
    case kZParamParticleLongestLife:
      SetLongestLife(fValue);
      break;
    case kZParamParticleShortestLife:
      // Each end of the life and speed ranges is checked against the other, so the order of calls
      // matters. With speeds 2.5 to 3, setting the low speed to 4 is refused until the top speed
      // has been raised.
      if (fValue >= 0.0f && fValue <= m_fLongestLife) *p = fValue;
      break;
    case kZParamParticleLowSpeed:
      if (fValue >= 0.0f && fValue <= m_fTopSpeed) *p = fValue;
      break;
    case kZParamParticleTopSpeed:
      if (fValue >= 0.0f && fValue >= m_fLowSpeed) *p = fValue;
      break;
    // Spread and size are clamped, unlike the range pairs above, which refuse a bad value.
    case kZParamParticleSpread:
      *p = fValue < 0.0f ? 0.0f : fValue > kZMaxSpread ? kZMaxSpread : fValue;
      break;
    case kZParamParticleSize:
      *p = fValue < 0.0f ? 0.0f : fValue;
      break;
    default:
      *p = fValue;
      break;
  }
}

void CZParticleSystem::GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) {
  if (nParamID == kZParamParticleGravity) {
    out = m_Gravity;
    return;
  }
  CZGeometry::GetParamVct3(nParamID, nSpace, out);
}

void CZParticleSystem::SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) {
  if (nParamID == kZParamParticleGravity) {
    // All or nothing: one non-finite component leaves the whole vector as it was.
    if (IsFinite(value[0]) && IsFinite(value[1]) && IsFinite(value[2])) m_Gravity = value;
    return;
  }
  CZGeometry::SetParamVct3(nParamID, nSpace, value);
}

// Life cycle.

void CZParticleSystem::Reset() {
  // Drops the template only; the emission parameters are not touched here.
  FreeShape();
  m_bShapeDirty = 1;
  CZGeometry::Reset();
}

void CZParticleSystem::RemoveCustomParams() {
  FreeShape();
  m_bShapeDirty = 1;
  CZGeometry::RemoveCustomParams();
}

// Copies settings, not the simulator or its particles.
void CZParticleSystem::CopyParams(const CZParticleSystem& source) {
  m_fRate = source.m_fRate;
  m_fShortestLife = source.m_fShortestLife;
  m_fLongestLife = source.m_fLongestLife;
  m_fSize = source.m_fSize;
  m_fInheritVelocity = source.m_fInheritVelocity;
  m_fLowSpeed = source.m_fLowSpeed;
  m_fTopSpeed = source.m_fTopSpeed;
  m_fRotationSpeed = source.m_fRotationSpeed;
  m_Gravity = source.m_Gravity;
  m_bConeEmission = source.m_bConeEmission;
  m_fSpread = source.m_fSpread;
  m_nBurst = source.m_nBurst;
  // Must come before the assignment below, or the difference would be gone and the old template
  // would stay in use.
  if (m_nShape != source.m_nShape) m_bShapeDirty = 1;
  m_nShape = source.m_nShape;
}

void CZParticleSystem::CopyFrom(const CZEntity* pSource) {
  CZGeometry::CopyFrom(pSource);
  const CZParticleSystem* pSystem = ZKindCast<CZParticleSystem>(pSource);
  // A source of another kind gives its geometry part only.
  if (pSystem && pSystem != this) CopyParams(*pSystem);
}

void CZParticleSystem::AssignFrom(const CZEntity* pSource) {
  const CZParticleSystem* pSystem = ZKindCast<CZParticleSystem>(pSource);
  // Has to precede RemoveCustomParams, since assigning an object to itself would otherwise strip
  // it first.
  if (pSource == this) return;
  RemoveCustomParams();
  const CZGeometry* pGeometry = ZKindCast<CZGeometry>(pSource);
  if (pGeometry) CopyAllFrom(const_cast<CZGeometry*>(pGeometry));
  if (pSystem) CopyParams(*pSystem);
}

// Stream.

int CZParticleSystem::WriteData(CZOStream& stream) {
  int nResult = CZGeometry::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRate);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fShortestLife);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fLongestLife);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fLowSpeed);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fTopSpeed);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fInheritVelocity);
  if (nResult >= 0) nResult = stream.WriteBool(m_bConeEmission != 0);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSpread);
  if (nResult >= 0) nResult = stream.WriteInt32(m_nBurst);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fSize);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRotationSpeed);
  for (int k = 0; k < 3 && nResult >= 0; ++k) nResult = stream.WriteFloat(m_Gravity[k]);
  if (nResult >= 0) nResult = stream.WriteIndex(kZParticleShapeCount, static_cast<uint32_t>(m_nShape));
  return nResult;
}

int CZParticleSystem::ReadData(CZIStream& stream) {
  int nResult = kZOk;
  // Streams from 1.0.836 on begin with the geometry block; older ones have none and start with the
  // rate.
  if (stream.IsVersionNewerThan(1, 0, 835)) {
    nResult = CZGeometry::ReadData(stream);
    if (nResult < 0) return nResult;
  }
  // Values are kept as read (the setters' rules depend on their order); only
  // a non-finite value keeps the one held.
  auto readFloat = [&](float& field) {
    float f = 0.0f;
    nResult = stream.ReadFloat(f);
    if (nResult >= 0 && IsFinite(f)) field = f;
    return nResult >= 0;
  };
  if (!readFloat(m_fRate) || !readFloat(m_fShortestLife) || !readFloat(m_fLongestLife)) return nResult;
  // Older streams hold a colour at this place, which goes to the owner's material. The four floats
  // are read even without a material, or every later field would be read from the wrong position.
  if (stream.IsVersionOlderThan(1, 0, 836)) {
    float c[4];
    for (int k = 0; k < 4; ++k)
      if ((nResult = stream.ReadFloat(c[k])) < 0) return nResult;
    CZEntity* pOwner = GetOwnerCount() > 0 ? GetOwnerAt(0) : nullptr;
    CZProperty* pMaterial =
        (pOwner && pOwner->IsObject()) ? static_cast<CZObject*>(pOwner)->GetMaterial() : nullptr;
    if (pMaterial && ZGetGeometryMaterials())
      ZGetGeometryMaterials()->SetMainColor(pMaterial, CZColor(c[0], c[1], c[2], c[3]));
  }
  if (!readFloat(m_fLowSpeed) || !readFloat(m_fTopSpeed) || !readFloat(m_fInheritVelocity)) return nResult;
  bool bCone = false;
  if ((nResult = stream.ReadBool(bCone)) < 0) return nResult;
  m_bConeEmission = bCone ? 1 : 0;
  if (!readFloat(m_fSpread)) return nResult;
  if ((nResult = stream.ReadInt32(m_nBurst)) < 0) return nResult;
  if (!readFloat(m_fSize) || !readFloat(m_fRotationSpeed)) return nResult;
  for (int k = 0; k < 3; ++k)
    if (!readFloat(m_Gravity[k])) return nResult;
  int32_t nShape = 0;
  if ((nResult = stream.ReadIndex(kZParticleShapeCount, nShape)) < 0) return nResult;
  // The template is kept when the shape read is the one already held.
  if (nShape != m_nShape) m_bShapeDirty = 1;
  m_nShape = nShape;
  return nResult;
}
