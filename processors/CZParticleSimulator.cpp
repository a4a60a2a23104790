/*
 * Emits particles from a shape's kinematic state, moves them over time and pushes them out of the
 * spheres of field shapes. Evaluate drives a step in a fixed order: age and move, grow the array
 * if needed, add to the emission count, emit, then apply fields. Fields live in three parallel
 * vectors that must change together, and linking keeps the reader and writer lists in line with
 * them. Binding a particle system supplies the emitter state and the clock, without which nothing
 * is simulated. The stream code at the end also handles an older layout, with a table of
 * conversion functions for the loader.
 */
#include "CZParticleSimulator.h"

#include <algorithm>
#include <cmath>

#include "CZClock.h"
#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZMaterial.h"
#include "CZOStream.h"
#include "CZParticleSystem.h"
#include "CZPoseCns.h"
#include "CZRigidBodySimulator.h"
#include "CZShape.h"
#include "CZWorld.h"
#include "IZUniverseMgr.h"
#include "ZParticleConversion.h"
#include "ZResult.h"
#include "ZScalarHelpers.h"

namespace {

// As a last step time this makes dt negative, so the first evaluation only records the clock. As a
// longest step it means no limit.
constexpr float kZNoStepYet = 3.4028235e38f;
// The scheduler's longest step while fields push particles.
constexpr float kZFieldStep = 0.02f;
// Samples of the emitter's velocity are at least this far apart in clock time.
constexpr float kZVelocitySpacing = 0.1f;
// Push per unit of depth inside a field's sphere.
constexpr float kZFieldStrength = 350.0f;
// The geometry parameter a field's shape is read through.
constexpr int32_t kZParamGeometryPositions = 10300000;
// These class numbers sort the entities in RemoveInput and state the expected class when
// references are read.
constexpr int32_t kZClassFullKSID = 49;
constexpr int32_t kZClassShapeID = 12;
constexpr int32_t kZClassGeometryID = 22;
constexpr int32_t kZClassParticleSystemID = 41;

}  // namespace

// The seeds are fixed, so each new simulator draws the same sequence of random numbers.
CZParticleSimulator::CZParticleSimulator()
    : m_bResizeNeeded(true),
      m_pSystem(nullptr),
      m_bGeometryEdited(false),
      m_pLegacyState(nullptr),
      m_pClock(nullptr),
      m_pEmitterState(nullptr),
      m_nBodyCount(0),
      m_fLastStepTime(kZNoStepYet),
      m_fVelocityTime(kZNoStepYet),
      m_fAccumulator(0.0f) {
  m_Random.Seed(2105472u, 33565824u, 1208516706u);
}

// Binding null also clears the system's pointer back to this simulator, which would otherwise
// outlive it.
CZParticleSimulator::~CZParticleSimulator() {
  Unlink();
  ClearFields();
  BindParticleSystem(nullptr);
}

// The pointer is good only until Resize swaps in a larger array.
tagSZParticle* CZParticleSimulator::GetParticles() {
  return m_Particles.empty() ? nullptr : m_Particles.data();
}

CZObject* CZParticleSimulator::GetFieldObject(int32_t nIndex) {
  if (nIndex < 0 || nIndex >= FieldCount()) return nullptr;
  return m_FieldShapes[static_cast<size_t>(nIndex)];
}

// Links.

void CZParticleSimulator::Link() {
  if (m_pEmitterState) m_pEmitterState->AddReaderProcessor(this);
  // The particle system is this simulator's output: it goes when the system goes.
  if (m_pSystem) m_pSystem->AddWriterProcessor(this);
}

void CZParticleSimulator::Unlink() {
  if (m_pEmitterState) m_pEmitterState->RemoveReaderProcessor(this);
  if (m_pSystem) m_pSystem->RemoveWriterProcessor(this);
}

// The entry must already be in all three vectors. State and body may be null; m_nBodyCount counts
// the bodies that are not, and GetOutput numbers its outputs by it.
void CZParticleSimulator::LinkField(int i) {
  const size_t k = static_cast<size_t>(i);
  CZShape* pShape = m_FieldShapes[k];
  pShape->AddReaderProcessor(this);
  if (CZGeometry* pGeometry = pShape->GetGeometry()) pGeometry->AddReaderProcessor(this);
  if (m_FieldStates[k]) m_FieldStates[k]->AddReaderProcessor(this);
  if (m_FieldBodies[k]) {
    m_FieldBodies[k]->AddWriterProcessor(this);
    ++m_nBodyCount;
  }
}

void CZParticleSimulator::UnlinkField(int i) {
  const size_t k = static_cast<size_t>(i);
  CZShape* pShape = m_FieldShapes[k];
  pShape->RemoveReaderProcessor(this);
  if (CZGeometry* pGeometry = pShape->GetGeometry()) pGeometry->RemoveReaderProcessor(this);
  if (m_FieldStates[k]) m_FieldStates[k]->RemoveReaderProcessor(this);
  if (m_FieldBodies[k]) {
    m_FieldBodies[k]->RemoveWriterProcessor(this);
    --m_nBodyCount;
  }
}

// Unlinking reads the vectors, so they are emptied only afterwards.
void CZParticleSimulator::ClearFields() {
  for (int i = FieldCount() - 1; i >= 0; --i) UnlinkField(i);
  m_FieldShapes.clear();
  m_FieldStates.clear();
  m_FieldBodies.clear();
  m_nBodyCount = 0;
}

void CZParticleSimulator::Reset() {
  // Swapping with an empty vector gives the memory back; clear would keep the capacity.
  std::vector<SZParticle>().swap(m_Particles);
  m_bResizeNeeded = true;
  Unlink();
  ClearFields();
  BindParticleSystem(nullptr);
  m_pEmitterState = nullptr;
  m_pClock = nullptr;
  m_pLegacyState = nullptr;
  CZIOEntity::Reset();
}

// Accepts null to detach. The old system and state are left while the pointers still name them,
// and the old system's back pointer is cleared only if it still points here. The emitter state
// comes from the system's owner, so a system without one leaves nothing to emit from until it is
// looked up again.
void CZParticleSimulator::BindParticleSystem(CZParticleSystem* pSystem) {
  Unlink();
  if (m_pSystem && m_pSystem->GetSimulator() == this) m_pSystem->SetSimulator(nullptr);
  m_pSystem = pSystem;
  m_pEmitterState = nullptr;
  if (m_pSystem) {
    m_pSystem->SetSimulator(this);
    m_pEmitterState = ZKindCast<CZFullKS>(m_pSystem->GetOwnerKinematicState());
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) m_pClock = pMgr->GetUniverseClock();
  }
  Link();
  CheckCapacity();
}

// Refuses null and a shape already present, so a shape is found at one index at most. The state
// and the body are looked up once here and kept.
bool CZParticleSimulator::AddField(CZShape* pShape) {
  if (!pShape || std::find(m_FieldShapes.begin(), m_FieldShapes.end(), pShape) != m_FieldShapes.end())
    return false;
  m_FieldShapes.push_back(pShape);
  m_FieldStates.push_back(ZKindCast<CZFullKS>(pShape->GetKinematicState()));
  m_FieldBodies.push_back(CZRigidBodySimulator::FindForObject(pShape));
  LinkField(FieldCount() - 1);
  return true;
}

void CZParticleSimulator::RemoveFieldAt(int i) {
  // Taken before the erase below, because the body's place in the order is updated too once it has
  // lost this writer.
  CZRigidBodySimulator* pBody = m_FieldBodies[static_cast<size_t>(i)];
  UnlinkField(i);
  m_FieldShapes.erase(m_FieldShapes.begin() + i);
  m_FieldStates.erase(m_FieldStates.begin() + i);
  m_FieldBodies.erase(m_FieldBodies.begin() + i);
  // The order of evaluation changes with the inputs and outputs.
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) {
    pMgr->UpdateProcessorInputs(this);
    pMgr->UpdateProcessorInputs(pBody ? static_cast<CZProcessor*>(pBody) : this);
  }
}

bool CZParticleSimulator::RemoveField(CZShape* pShape) {
  auto it = std::find(m_FieldShapes.begin(), m_FieldShapes.end(), pShape);
  if (!pShape || it == m_FieldShapes.end()) return false;
  RemoveFieldAt(static_cast<int>(it - m_FieldShapes.begin()));
  return true;
}

// Graph.

void CZParticleSimulator::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i < 0 || i >= GetNbInputs()) return;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  if (i == 0) {
    pEntity = m_pSystem;
  } else if (i == 1) {
    pEntity = m_pEmitterState;
  } else if (i == 2) {
    pEntity = m_pClock;
  } else {
    const size_t j = static_cast<size_t>((i - 3) / 2);
    if (i % 2 == 1) {
      pEntity = m_FieldShapes[j]->GetGeometry();
      nParamID = kZParamGeometryPositions;
    } else {
      pEntity = m_FieldStates[j];
    }
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

// Fields without a body are skipped in the numbering, and the system comes last. With bodies A,
// none, B the outputs are 0 = A, 1 = B, 2 = the system.
void CZParticleSimulator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i < 0 || i > m_nBodyCount) return;
  CZEntity* pEntity = m_pSystem;
  int32_t nParamID = kZParamAll;
  if (i < m_nBodyCount) {
    int n = 0;
    for (CZRigidBodySimulator* pBody : m_FieldBodies) {
      if (!pBody) continue;
      if (n++ == i) {
        pEntity = pBody;
        break;
      }
    }
    nParamID = kZParamRigidBodyLinear;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

bool CZParticleSimulator::IsOutput(CZEntity* pEntity, int32_t nParamID) {
  // Nothing is left to simulate without the particle system.
  return pEntity && pEntity == m_pSystem && nParamID == kZParamAll;
}

// Field entities get false here although GetInput lists them: losing one costs only its field,
// which RemoveInput takes out.
bool CZParticleSimulator::IsInput(CZEntity* pEntity, int32_t nParamID) {
  return pEntity && pEntity == m_pEmitterState && nParamID == kZParamAll;
}

// The whole field goes with its body, not just the body entry, so the vectors stay parallel.
void CZParticleSimulator::RemoveOutput(CZEntity* pEntity, int32_t nParamID) {
  if (!pEntity || nParamID != kZParamAll || !pEntity->IsKindOf(kZClassRigidBodySim)) return;
  for (int i = 0; i < FieldCount(); ++i)
    if (m_FieldBodies[static_cast<size_t>(i)] == pEntity) {
      RemoveFieldAt(i);
      return;
    }
}

// Several fields may share a state or a geometry, so those loops go through all fields. They run
// backwards because RemoveFieldAt shifts the later entries down.
void CZParticleSimulator::RemoveInput(CZEntity* pEntity, int32_t nParamID) {
  if (!pEntity || nParamID != kZParamAll) return;
  if (pEntity->IsKindOf(kZClassFullKSID)) {
    for (int i = FieldCount() - 1; i >= 0; --i)
      if (m_FieldStates[static_cast<size_t>(i)] == pEntity) RemoveFieldAt(i);
  } else if (pEntity->IsKindOf(kZClassShapeID)) {
    RemoveField(static_cast<CZShape*>(pEntity));
  } else if (pEntity->IsKindOf(kZClassGeometryID)) {
    for (int i = FieldCount() - 1; i >= 0; --i)
      if (m_FieldShapes[static_cast<size_t>(i)]->GetGeometry() == pEntity) RemoveFieldAt(i);
  }
}

float CZParticleSimulator::GetMaxTimeStep() {
  return FieldCount() > 0 ? kZFieldStep : kZNoStepYet;
}

void CZParticleSimulator::OnActivate() {
  // Starting from the current time keeps the span before activation from being simulated.
  const float t = m_pClock ? m_pClock->GetTime() : kZNoStepYet;
  m_fLastStepTime = m_fVelocityTime = t;
  // From where the emitter is: from the origin, the first sample would give an
  // emitter away from it a velocity it never had.
  if (m_pEmitterState)
    m_vVelocityPosition = m_pEmitterState->GetPosition();
  else
    m_vVelocityPosition.Set(0.0f, 0.0f, 0.0f);
  m_vEmitterVelocity.Set(0.0f, 0.0f, 0.0f);
}

// Capacity.

int32_t CZParticleSimulator::NeededCapacity() const {
  return m_pSystem ? m_pSystem->GetParticleCapacity() : 0;
}

// Only raises the flag; the array itself grows in the next evaluation that steps.
void CZParticleSimulator::CheckCapacity() {
  if (static_cast<int32_t>(m_Particles.size()) < NeededCapacity()) m_bResizeNeeded = true;
}

// Growing slots live, dead, live to five puts the live ones in slots 0 and 1 and leaves 2 to 4
// fresh.
void CZParticleSimulator::Resize() {
  const int32_t nNeeded = NeededCapacity();
  m_bResizeNeeded = false;
  if (nNeeded <= static_cast<int32_t>(m_Particles.size())) return;
  // The live particles move to the front, in slot order; the array never shrinks.
  std::vector<SZParticle> grown(static_cast<size_t>(nNeeded));
  size_t n = 0;
  for (const SZParticle& p : m_Particles)
    if (p.m_bAlive) grown[n++] = p;
  m_Particles.swap(grown);
}

// Evaluation.

float CZParticleSimulator::NextRandom() {
  return static_cast<float>(static_cast<double>(m_Random.Next()) * (1.0 / 4294967296.0));
}

// Age is tested before the move, so a particle that reaches its lifetime during a step stays alive
// until the next one. Slots freed here can be filled again in the same evaluation. Pushes from
// ApplyFields come later in the evaluation and are there for the next step at the earliest.
void CZParticleSimulator::StepParticles(float dt) {
  CZVector3 acceleration;
  m_pSystem->GetParamVct3(kZParamParticleGravity, 0, acceleration);
  for (SZParticle& p : m_Particles) {
    if (!p.m_bAlive) continue;
    if (p.m_fAge >= p.m_fLifetime) {
      p.m_bAlive = 0;
      continue;
    }
    p.m_Force += acceleration;
    p.Step(dt);
  }
}

// Moving 1 unit between t = 1 and t = 1.25 gives 1 / 0.25 = 4 units per unit of time. Samples too
// close together are dropped and the old velocity stays. A time at or before the last sample, as
// after the clock is set back, only starts a new base point.
void CZParticleSimulator::SampleEmitterVelocity(float t, const CZVector3& p) {
  if (t > m_fVelocityTime) {
    if (t <= m_fVelocityTime + kZVelocitySpacing) return;
    m_vEmitterVelocity = (p - m_vVelocityPosition) * (1.0f / (t - m_fVelocityTime));
  }
  m_fVelocityTime = t;
  m_vVelocityPosition = p;
}

// m_fAccumulator holds the emission still owed. Both modes below take off only what was really
// emitted, so fractions, and particles that found no free slot, carry over to the next evaluation.
void CZParticleSimulator::EmitParticles(float t) {
  const CZVector3 start = m_pEmitterState->GetPosition();
  SampleEmitterVelocity(t, start);
  CZParticleSystem& s = *m_pSystem;
  CZColor colour;
  if (CZMaterial* pMaterial = ZKindCast<CZMaterial>(s.GetCommonMaterial())) {
    colour = pMaterial->IsAlternateColors() ? pMaterial->GetDiffuseColor() : pMaterial->GetMainColor();
    // Alpha is the opposite of transparency, held between 0 and 1: a transparency of 0.25 gives
    // 0.75.
    const float a = 1.0f - pMaterial->GetTransparency();
    colour[3] = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
  } else {
    colour = s.GetDisplayColor();
  }
  const float fLifeMin = s.GetParamFloat(kZParamParticleShortestLife, 0);
  const float fLifeMax = s.GetParamFloat(kZParamParticleLongestLife, 0);
  const float fSpeedMin = s.GetParamFloat(kZParamParticleLowSpeed, 0);
  const float fSpeedMax = s.GetParamFloat(kZParamParticleTopSpeed, 0);
  const float fSize = s.GetParamFloat(kZParamParticleSize, 0);
  const float fSpin = s.GetParamFloat(kZParamParticleRotationSpeed, 0);
  const float fShare = s.GetParamFloat(kZParamParticleInheritVelocity, 0);
  const CZOri& rotation = m_pEmitterState->GetRotationRef();
  const CZVector3& scale = m_pEmitterState->GetScale();
  const CZVector3 inherited = m_vEmitterVelocity * fShare;
  size_t nSlot = 0;
  // The next dead slot, scanning from the last one taken; false when none is left.
  auto NextFree = [&]() {
    while (nSlot < m_Particles.size() && m_Particles[nSlot].m_bAlive) ++nSlot;
    return nSlot < m_Particles.size();
  };
  // Writes to m_Particles[nSlot], so NextFree must have just returned true. The scale is applied
  // to the direction after its rotation, and so does not follow the emitter's own axes. The
  // inherited velocity is added after that and is not scaled.
  auto Emit = [&](float fLifetime, float fSpeed, const CZVector3& direction) {
    CZVector3 velocity(direction[0] * fSpeed * scale[0], direction[1] * fSpeed * scale[1],
                       direction[2] * fSpeed * scale[2]);
    velocity += inherited;
    // Each draw lies between 0 and 1 and is mapped to between -1 and 1. The axis is passed on
    // without being normalised here.
    const float r5 = NextRandom(), r6 = NextRandom(), r7 = NextRandom();
    const CZVector3 axis(1.0f - 2.0f * r5, 1.0f - 2.0f * r6, 1.0f - 2.0f * r7);
    m_Particles[nSlot].Init(fLifetime, start, velocity, colour, fSize, axis, fSpin);
    ++nSlot;
  };
  if (s.GetParamBool(kZParamParticleConeEmission)) {
    const int32_t nMultiplier = s.GetParamLong(kZParamParticleBurst, 0);
    // In 64 bits and never more than the free slots: a stored rate far above what the
    // setters allow costs at most one pass over the slots.
    const double dWanted = std::floor(static_cast<double>(nMultiplier) * m_fAccumulator);
    // Also leaves for NaN and for a multiplier of zero or less, so the division by nMultiplier
    // below never meets zero.
    if (!(dWanted >= 1.0)) return;
    // The cap keeps the conversion to an integer in range.
    const int64_t nWanted = dWanted > 1e9 ? int64_t(1e9) : static_cast<int64_t>(dWanted);
    const float fCosHalf = std::cos(0.5f * s.GetParamFloat(kZParamParticleSpread, 0));
    int64_t k = 0;
    while (k < nWanted && NextFree()) {
      // Separate declarations draw in a fixed order, whereas calls written as arguments could be
      // evaluated in any order and change the sequence.
      const float r1 = NextRandom(), r2 = NextRandom(), r3 = NextRandom(), r4 = NextRandom();
      CZVector3 cap, direction;
      ZSampleSphericalCap(fCosHalf, r3, r4, cap);
      // The cone opens about +Y.
      rotation.Rotate(CZVector3(cap[0], cap[2], cap[1]), direction);
      Emit(fLifeMin + (fLifeMax - fLifeMin) * r1, fSpeedMin + (fSpeedMax - fSpeedMin) * r2, direction);
      ++k;
    }
    // With a multiplier of 10 and 0.75 accumulated, 7 are wanted; emitting all of them takes off
    // 0.7 and leaves 0.05. If only 3 slots were free, 0.3 is taken off.
    if (k > 0) m_fAccumulator -= static_cast<float>(static_cast<double>(k) / nMultiplier);
  } else {
    CZVector3 direction;
    rotation.GetYAxis(direction);
    // Without the cone each whole unit is one particle, sent straight along the emitter's Y axis.
    while (m_fAccumulator >= 1.0f && NextFree()) {
      const float r1 = NextRandom(), r2 = NextRandom();
      Emit(fLifeMin + (fLifeMax - fLifeMin) * r1, fSpeedMin + (fSpeedMax - fSpeedMin) * r2, direction);
      m_fAccumulator -= 1.0f;
    }
  }
}

// The push grows linearly from nothing at the sphere's surface: with radius 2 and distance 1.5 it
// is 350 * 0.5 = 175, directed away from the centre. A field's body receives the same push
// reversed for each particle inside.
void CZParticleSimulator::ApplyFields() {
  CZVector3 up;
  m_pEmitterState->GetRotationRef().GetYAxis(up);
  for (size_t f = 0; f < m_FieldShapes.size(); ++f) {
    const float* pSphere = m_FieldShapes[f]->GetBSphere();
    // Written as a negated comparison so that a NaN radius skips the field as well.
    if (!pSphere || !(pSphere[3] > 0.0f)) continue;
    const CZVector3 centre(pSphere[0], pSphere[1], pSphere[2]);
    const float r = pSphere[3];
    CZRigidBodySimulator* pBody = m_FieldBodies[f];
    for (SZParticle& p : m_Particles) {
      if (!p.m_bAlive) continue;
      const CZVector3 offset = p.m_Position - centre;
      const float d = offset.Length();
      if (!(d < r)) continue;
      // A particle exactly at the centre has no outward direction and would divide by zero, so it
      // goes along the emitter's Y axis.
      const CZVector3 u = d > 0.0f ? offset * (1.0f / d) : up;
      const CZVector3 impulse = u * (kZFieldStrength * (r - d));
      p.m_FieldForce += impulse;
      if (pBody) pBody->AddForce(impulse * -1.0f);
    }
  }
}

int CZParticleSimulator::Evaluate() {
  if (!m_pClock || !m_pSystem || !m_pEmitterState) return kZNothingToDo;
  const float t = m_pClock->GetTime();
  const float dt = t - m_fLastStepTime;
  int nResult = kZNothingToDo;
  // A jump of one unit or more, or a step back, is not simulated. The last step time is still
  // updated below, so stepping goes on normally from the new time.
  if (m_pClock->IsRunning() && m_pClock->IsForward() && dt > 0.0f && dt < 1.0f) {
    // Edited vertices are taken over before the step, so the particles move on from the edited
    // positions.
    if (m_bGeometryEdited) {
      m_pSystem->LoadParticlesFromVertices();
      m_bGeometryEdited = false;
    }
    StepParticles(dt);
    if (m_bResizeNeeded) Resize();
    // A rate of 10 over 0.25 adds 2.5; without the cone that is two particles, with 0.5 kept.
    m_fAccumulator += dt * m_pSystem->GetParamFloat(kZParamParticleRate, 0);
    // A non-finite count (a hostile stored rate) starts again from nothing.
    if (!std::isfinite(m_fAccumulator)) m_fAccumulator = 0.0f;
    EmitParticles(t);
    ApplyFields();
    m_pSystem->MarkParticlesMoved();
    nResult = kZOk;
  }
  m_fLastStepTime = t;
  return nResult;
}

// Stream.

int CZParticleSimulator::ReadData(CZIStream& stream) {
  int nResult = CZProcessor::ReadData(stream);
  if (nResult < 0) return nResult;
  // Older streams kept the particle system's own record inside this chunk.
  if (!stream.IsVersionOlderThan(1, 0, 836)) return nResult;
  // For such a stream the system must be bound before its data is read; ConvertSimulator does
  // that.
  if (!m_pSystem) return kZReadError;
  return m_pSystem->ReadData(stream);
}

// Writes the system, a flag and, if there are fields, their count and shapes. States and bodies
// are left out because AddField looks them up again from each shape. The order must match
// ReadReferences.
int CZParticleSimulator::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pSystem);
  if (nResult < 0) return nResult;
  const bool bFields = !m_FieldShapes.empty();
  nResult = stream.WriteBool(bFields);
  if (nResult < 0 || !bFields) return nResult;
  nResult = stream.WriteLong(FieldCount());
  for (size_t i = 0; nResult >= 0 && i < m_FieldShapes.size(); ++i)
    nResult = pMgr->WriteEntityReference(stream, m_FieldShapes[i]);
  return nResult;
}

int CZParticleSimulator::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // Everything is left first, and the lists are joined again only at the end, once all references
  // have been read.
  Unlink();
  ClearFields();
  m_pClock = nullptr;
  CZEntity* pEntity = nullptr;
  int nResult = kZOk;
  if (!stream.IsVersionOlderThan(1, 0, 836)) {
    nResult = pMgr->ReadEntityReference(stream, kZClassParticleSystemID, &pEntity);
    if (nResult < 0) return nResult;
    CZParticleSystem* pSystem = ZKindCast<CZParticleSystem>(pEntity);
    if (!pSystem) return kZReadError;
    BindParticleSystem(pSystem);
    // Binding has just linked the system and state; this undoes it so that the Link at the end
    // does not join them twice.
    Unlink();
  } else {
    nResult = pMgr->ReadEntityReference(stream, kZClassFullKSID, &pEntity);
    if (nResult < 0) return nResult;
    // Kept for ConvertEmitter, which uses it as the source of the new pose constraint.
    m_pLegacyState = ZKindCast<CZFullKS>(pEntity);
    // The converted particle system's shape may have got its state since binding.
    if (m_pSystem) m_pEmitterState = ZKindCast<CZFullKS>(m_pSystem->GetOwnerKinematicState());
  }
  bool bFields = false;
  nResult = stream.ReadBool(bFields);
  if (nResult < 0) return nResult;
  if (bFields) {
    int32_t nCount = 0;
    nResult = stream.ReadLong(nCount);
    if (nResult < 0) return nResult;
    // Each field is one four-byte reference: a count beyond the bytes left is damage.
    if (nCount > 0 && int64_t(nCount) * 4 > stream.GetBytesLeft()) return kZReadError;
    // The shapes are collected first, so an error halfway through leaves no partial set of fields.
    // A negative count reads as no fields.
    std::vector<CZShape*> shapes;
    shapes.reserve(nCount > 0 ? static_cast<size_t>(nCount) : 0u);
    for (int32_t i = 0; i < nCount; ++i) {
      nResult = pMgr->ReadEntityReference(stream, kZClassShapeID, &pEntity);
      if (nResult < 0) return nResult;
      CZShape* pShape = ZKindCast<CZShape>(pEntity);
      if (!pShape) return kZReadError;
      shapes.push_back(pShape);
    }
    m_FieldShapes.reserve(shapes.size());
    m_FieldStates.reserve(shapes.size());
    m_FieldBodies.reserve(shapes.size());
    for (CZShape* pShape : shapes) AddField(pShape);
  }
  m_pClock = pMgr->GetUniverseClock();
  Link();
  return kZOk;
}

// The loader's conversions of streams older than 1.0.836.

namespace {

// Ties the separately created entities together as an emitter shape. Nothing is changed unless all
// five have the expected class. The shape gets the system as its geometry before the bind, because
// binding asks the system for its owner's state.
int ConvertSimulator(CZEntity* pSimulatorEntity, CZDataMap* pSystemMap, CZProperty* pStateProperty,
                     CZProperty* pMaterialProperty, CZObject* pShapeObject) {
  CZParticleSimulator* pSimulator = ZKindCast<CZParticleSimulator>(pSimulatorEntity);
  CZParticleSystem* pSystem = ZKindCast<CZParticleSystem>(pSystemMap);
  CZFullKS* pState = ZKindCast<CZFullKS>(pStateProperty);
  CZMaterial* pMaterial = ZKindCast<CZMaterial>(pMaterialProperty);
  CZShape* pShape = ZKindCast<CZShape>(pShapeObject);
  // Entities of other classes registered under these ids stay as they are, unbound.
  if (!pSimulator || !pSystem || !pState || !pMaterial || !pShape) return kZNothingToDo;
  pState->Init();
  pMaterial->Init(false);
  pShape->SetGeometry(pSystem);
  pShape->SetMaterial(pMaterial, false);
  pSimulator->BindParticleSystem(pSystem);
  return kZOk;
}

CZEntity* ParticleSystemOf(CZEntity* pSimulatorEntity) {
  CZParticleSimulator* pSimulator = ZKindCast<CZParticleSimulator>(pSimulatorEntity);
  return pSimulator ? pSimulator->GetParticleSystem() : nullptr;
}

// Makes the first owner's shape follow the old emitter state through a pose constraint. It needs
// the legacy state that ReadReferences stores, so it has to run after the references are read. The
// shape joins the world even if one of the later steps cannot be done.
void ConvertEmitter(CZEntity* pSimulatorEntity, CZWorld* pWorld, IZUniverseMgr* pMgr) {
  CZParticleSimulator* pSimulator = ZKindCast<CZParticleSimulator>(pSimulatorEntity);
  CZParticleSystem* pSystem = pSimulator ? pSimulator->GetParticleSystem() : nullptr;
  if (!pSystem || !pWorld || !pMgr || pSystem->GetOwnerCount() == 0) return;
  CZShape* pShape = ZKindCast<CZShape>(pSystem->GetOwnerAt(0));
  if (!pShape) return;
  pWorld->AddMember(pShape);
  CZFullKS* pState = ZKindCast<CZFullKS>(pShape->GetKinematicState());
  CZFullKS* pSource = pSimulator->GetLegacyState();
  if (!pState || !pSource) return;
  IZPoseMixer* pMixer = pMgr->GetPoseMixer(pState, 2000, true);
  if (!pMixer) return;
  CZPoseCns* pPose = ZKindCast<CZPoseCns>(pMgr->CreateProcessor(kZClassPoseCns));
  if (!pPose) return;
  pPose->InitPose(pSource, pMixer, false);
  pPose->SetGenerated(false);
  // Position and orientation follow only as far as the shape may move or turn; its scale is left
  // alone.
  pPose->SetPositionEnabled(pShape->CanTranslate());
  pPose->SetOrientationEnabled(pShape->CanRotate());
  pPose->SetScaleEnabled(false);
  pMgr->AddProcessorToCurrentWorld(pPose, true);
}

const SZParticleConversion kConversion = {&ConvertSimulator, &ParticleSystemOf, &ConvertEmitter};

}  // namespace

// The table is static, so callers may keep the pointer and must not free it.
const SZParticleConversion* ZParticleSimulatorConversion() {
  return &kConversion;
}
