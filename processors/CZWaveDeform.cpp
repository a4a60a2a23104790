/*
 * Moves the vertices of a shape's geometry along a sine wave that travels in x as the clock
 * advances. Binding takes the geometry from the shape and joins the geometry and the clock as
 * inputs, so a change of time or of a setting can lead to a new evaluation. Meshes are displaced
 * along their vertex normals, while other geometry gets the wave as its z coordinate. Setters and
 * stream reading apply the same limits, which Evaluate relies on when it divides by the
 * wavelength.
 */
#include "CZWaveDeform.h"

#include <cmath>

#include "CZClock.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZMeshSurface.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr float kMinWavelength = 0.0001f;
constexpr uint32_t kMeshAccess = 0x103;
constexpr uint32_t kCurveAccess = 0x101;

// Negative values become 0. The frequency goes through this limit too, so the wave can stand still
// but not run backwards.
float Amplitude(float f) {
  return f > 0.0f ? f : 0.0f;
}
float Wavelength(float f) {
  return f > kMinWavelength ? f : kMinWavelength;
}
}  // namespace

CZWaveDeform::~CZWaveDeform() {
  Unbind();
}

// The geometry and the clock are left before their pointers are cleared. The shape was never
// joined, so its pointer is just dropped.
void CZWaveDeform::Unbind() {
  LeaveGeometry(this, m_pGeometry);
  if (m_pClock) m_pClock->RemoveReaderProcessor(this);
  m_pShape = nullptr;
  m_pGeometry = nullptr;
  m_pClock = nullptr;
}

void CZWaveDeform::Reset() {
  Unbind();
  CZGeomModifier::Reset();
}

void CZWaveDeform::Bind(CZShape* pShape, CZClock* pClock) {
  Unbind();
  m_pShape = pShape;
  // The geometry is looked up once, at binding; evaluation uses this pointer and does not ask the
  // shape again.
  m_pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  m_pClock = pClock;
  JoinGeometry(this, m_pGeometry);
  if (m_pClock) m_pClock->AddReaderProcessor(this);
}

uint32_t CZWaveDeform::GetParamType(int32_t nParamID) {
  // Treats the ids from amplitude to length as one run, so an id added between them would also
  // report this type.
  if (nParamID >= kZParamWaveAmplitude && nParamID <= kZParamWaveLength) return 2;
  return CZGeomModifier::GetParamType(nParamID);
}

float CZWaveDeform::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamWaveAmplitude:
      return m_fAmplitude;
    case kZParamWaveFrequency:
      return m_fFrequency;
    case kZParamWaveLength:
      return m_fWavelength;
    default:
      return CZGeomModifier::GetParamFloat(nParamID, nSpace);
  }
}

void CZWaveDeform::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID < kZParamWaveAmplitude || nParamID > kZParamWaveLength) {
    CZGeomModifier::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // NaN fails each comparison, so the limits would turn it into 0 or the smallest wavelength; the
  // old value is kept instead.
  if (std::isnan(fValue)) return;
  if (nParamID == kZParamWaveAmplitude) m_fAmplitude = Amplitude(fValue);
  if (nParamID == kZParamWaveFrequency) m_fFrequency = Amplitude(fValue);
  if (nParamID == kZParamWaveLength) m_fWavelength = Wavelength(fValue);
}

int CZWaveDeform::WriteData(CZOStream& stream) {
  int nResult = CZGeomModifier::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fAmplitude);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fFrequency);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fWavelength);
  return nResult;
}

int CZWaveDeform::ReadData(CZIStream& stream) {
  int nResult = CZGeomModifier::ReadData(stream);
  float fAmplitude = 0.0f, fFrequency = 0.0f, fWavelength = 0.0f;
  if (nResult >= 0) nResult = stream.ReadFloat(fAmplitude);
  if (nResult >= 0) nResult = stream.ReadFloat(fFrequency);
  if (nResult >= 0) nResult = stream.ReadFloat(fWavelength);
  if (nResult < 0) return nResult;
  // Tested before any member is set, so a refused stream leaves the current wave unchanged.
  if (!std::isfinite(fAmplitude) || !std::isfinite(fFrequency) || !std::isfinite(fWavelength))
    return kZReadError;
  // The setters' rules hold for stored values too: a zero wavelength would divide by zero.
  m_fAmplitude = Amplitude(fAmplitude);
  m_fFrequency = Amplitude(fFrequency);
  m_fWavelength = Wavelength(fWavelength);
  return nResult;
}

int CZWaveDeform::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pShape);
}

int CZWaveDeform::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pShape = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
  if (nResult < 0) return nResult;
  // Only the shape is stored. The geometry follows from it, and the clock is the universe's own.
  Bind(static_cast<CZShape*>(pShape), pMgr->GetUniverseClock());
  return nResult;
}

void CZWaveDeform::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pGeometry;
      break;
    case 2:
      pEntity = m_pClock;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZWaveDeform::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

int CZWaveDeform::Evaluate() {
  if (!m_pGeometry) return kZOk;
  const double fTime = m_pClock ? m_pClock->GetTime() : 0.0;
  // The phase moves the wave towards +x. With amplitude 2, wavelength 4 and frequency 0.5, x = 1
  // is a crest of height 2 at time 0; at time 0.5 the phase is a quarter turn and the crest is at
  // x = 2.
  const double fPhase = fTime * m_fFrequency * kTwoPi;
  const double fK = kTwoPi / m_fWavelength;
  const double fAmplitude = m_fAmplitude;
  const bool bMesh = m_pGeometry->IsKindOf(kZClassMeshSurface);
  CZDeclaredWriteAccess access(m_pGeometry, bMesh ? kMeshAccess : kCurveAccess);
  SZVertex* pVertices = m_pGeometry->GetVertices();
  const int32_t nCount = m_pGeometry->GetVertexCount();
  // Every vertex moves.
  m_pGeometry->DeclarePositionsWritten(0, nCount);
  for (int32_t i = 0; i < nCount; ++i) {
    SZVertex& v = pVertices[i];
    // Computed before x is changed below, so all three components of a vertex use the same offset.
    const double h = fAmplitude * std::sin(fK * v.x - fPhase);
    if (bMesh) {
      v.x = static_cast<float>(v.x + h * v.nx);
      v.y = static_cast<float>(v.y + h * v.ny);
      v.z = static_cast<float>(v.z + h * v.nz);
    } else {
      // The offset replaces z outright; the vertex's former z is not kept.
      v.z = static_cast<float>(h);
    }
  }
  return kZOk;
}
