/*
 * Advances a point mass by one explicit Euler step per evaluation: the gathered forces and gravity
 * give the acceleration, the velocity in the state's motion record moves the position, and then
 * that velocity is updated. Init or ReadReferences chooses the state and the clock, and Link
 * registers the simulator with them; Unlink has to run before either pointer changes. AddForce
 * sums into m_vForce, which a completed step empties, while m_fLastStepTime carries the time from
 * one Evaluate to the next. The optional snapshot lets Evaluate put back the state's change
 * counters when its values came out the same.
 */
#include "CZRigidBodySimulator.h"

#include <cmath>

#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "IZUniverseMgr.h"

namespace {

// Also serves as "no limit" in GetMaxTimeStep. As the last step time it makes dt hugely negative,
// so the first Evaluate moves nothing and just records the time.
constexpr float kZNoStepYet = 3.4028235e38f;
// The absolute position channel of a pose mixer.
constexpr int32_t kZPoseChannelPosition = 40400000;
// The scheduler shortens steps to this while the body accelerates.
constexpr float kZAcceleratingStep = 0.01f;

bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Compares single components, not the length, with the constant that is also the shortened step:
// (0, -0.005, 0) gives false, (0, -9.8, 0) gives true. A missing record counts as no acceleration.
bool Accelerates(const SZKSMotion* pMotion) {
  if (!pMotion) return false;
  for (int c = 0; c < 3; ++c)
    if (std::fabs(pMotion->m_Acceleration[c]) >= kZAcceleratingStep) return true;
  return false;
}

}  // namespace

CZRigidBodySimulator::CZRigidBodySimulator()
    : m_pState(nullptr),
      m_pClock(nullptr),
      m_fMass(1.0f),
      m_fInverseMass(1.0f),
      m_fLinearDamping(1.0f),
      m_fAngularDamping(1.0f),
      m_fLastStepTime(kZNoStepYet),
      m_pSnapshot(nullptr) {}

CZRigidBodySimulator::~CZRigidBodySimulator() {
  FreeSnapshot();
}

// The state is registered for reading as well as writing because a step adds to the position
// already there. Unlink must mirror these calls.
void CZRigidBodySimulator::Link() {
  if (m_pClock) m_pClock->AddReaderProcessor(this);
  if (m_pState) {
    m_pState->AddReaderProcessor(this);
    m_pState->AddWriterProcessor(this);
  }
}

void CZRigidBodySimulator::Unlink() {
  if (m_pClock) m_pClock->RemoveReaderProcessor(this);
  if (m_pState) {
    m_pState->RemoveReaderProcessor(this);
    m_pState->RemoveWriterProcessor(this);
  }
}

void CZRigidBodySimulator::Reset() {
  // Must come first: Unlink needs the old pointers to take the simulator off their lists.
  Unlink();
  m_pClock = nullptr;
  m_pState = nullptr;
  FreeSnapshot();
  CZIOEntity::Reset();
}

bool CZRigidBodySimulator::ParamIDsMatch(int32_t nA, int32_t nB) const {
  if (nA == nB || nA == kZParamAll || nB == kZParamAll) return true;
  // Deliberately asymmetric: (both, mixer position) does not match while the reverse does.
  switch (nA) {
    // The linear and angular channels do not match each other, but each matches the combined one
    // in either order.
    case kZParamRigidBodyAngular:
      return nB == kZParamRigidBodyBoth;
    case kZParamRigidBodyBoth:
      return nB == kZParamRigidBodyLinear || nB == kZParamRigidBodyAngular;
    case kZParamRigidBodyLinear:
      return nB == kZParamRigidBodyBoth || nB == kZPoseChannelPosition;
    case kZPoseChannelPosition:
      return nB == kZParamRigidBodyLinear || nB == kZParamRigidBodyBoth;
    default:
      return false;
  }
}

// Graph.

void CZRigidBodySimulator::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i < 0 || i > 2) return;
  // Input 0 is the simulator itself, the entity GetDrivenChannels looks for among its writers'
  // outputs. An index out of range leaves the caller's variables untouched.
  CZEntity* pEntity = this;
  if (i == 1) pEntity = m_pClock;
  if (i == 2) pEntity = m_pState;
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZRigidBodySimulator::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pState;
  if (pParamID) *pParamID = kZParamAll;
}

float CZRigidBodySimulator::GetMaxTimeStep() {
  if (!m_pState) return kZNoStepYet;
  // Uses the accelerations held in the records, so forces still waiting in m_vForce do not shorten
  // the step yet.
  if (Accelerates(m_pState->GetMotionRecord()) || Accelerates(m_pState->GetSecondMotionRecord()))
    return kZAcceleratingStep;
  return kZNoStepYet;
}

void CZRigidBodySimulator::OnActivate() {
  // Starting from the current time keeps the inactive period out of the first dt.
  m_fLastStepTime = m_pClock ? m_pClock->GetTime() : kZNoStepYet;
  // A record that already exists is left alone, so the body carries on with the velocity stored
  // there.
  if (m_pState && !m_pState->GetMotionRecord()) {
    SZKSMotion* pLinear = m_pState->CreateMotionRecord();
    m_pState->CreateSecondMotionRecord();
    if (pLinear) {
      pLinear->m_Velocity.SetZero();
      pLinear->m_Acceleration.SetZero();
    }
  }
  m_vForce.SetZero();
  CZFullKS::SwitchActiveWriter(m_pState, nullptr);
}

void CZRigidBodySimulator::OnDeactivate() {
  CZFullKS::SwitchActiveWriter(m_pState, this);
}

int CZRigidBodySimulator::Evaluate() {
  if (!m_pClock || !m_pState) return kZNothingToDo;
  const float t = m_pClock->GetTime();
  const float dt = t - m_fLastStepTime;
  int nResult = kZNothingToDo;
  // A stopped or reversed clock, or a gap of a whole second or more, moves nothing. Forces
  // gathered so far then stay in m_vForce until a step uses them.
  if (m_pClock->IsRunning() && m_pClock->IsForward() && dt > 0.0f && dt < 1.0f) {
    SZKSMotion* pLinear = m_pState->GetMotionRecord();
    if (!pLinear) {
      // Not activated: make the records as activation does.
      pLinear = m_pState->CreateMotionRecord();
      m_pState->CreateSecondMotionRecord();
      pLinear->m_Velocity.SetZero();
      pLinear->m_Acceleration.SetZero();
    }
    // With force 10, inverse mass 0.5 and gravity -9.8 along one axis this gives 5 - 9.8 = -4.8.
    pLinear->m_Acceleration = m_vForce * m_fInverseMass + m_vGravity;
    m_vForce.SetZero();
    // The position moves with the velocity from before this step. From rest, with acceleration
    // -10, dt 0.1 and damping 1, the first step leaves the position and sets the velocity to -1;
    // the second moves it by -0.1. Damping multiplies once per step whatever dt is.
    const CZVector3 v = pLinear->m_Velocity;
    m_pState->SetPosition(m_pState->GetPosition() + v * dt);
    pLinear->m_Velocity = (v + pLinear->m_Acceleration * dt) * m_fLinearDamping;
    nResult = kZOk;
  }
  // Recorded even when no step was taken, so that a pause or a rewind is not made up for in one
  // large step later.
  m_fLastStepTime = t;
  // If the values equal the captured ones, the captured counters go back and the step does not
  // show as a change; otherwise the new values become the basis for the next comparison.
  if (m_pSnapshot) {
    if (m_pSnapshot->SameValuesAs(*m_pState))
      m_pState->SetChangeCounters(m_pSnapshot->m_nChangeCounter, m_pSnapshot->m_nScaleChangeCounter);
    else
      m_pSnapshot->Capture(*m_pState);
  }
  return nResult;
}

// The active-writer role.

void CZRigidBodySimulator::EnsureSnapshot() {
  // An existing snapshot is kept as it is, not captured again.
  if (m_pSnapshot || !m_pState) return;
  m_pSnapshot = new SZKSSnapshot();
  m_pSnapshot->Capture(*m_pState);
}

void CZRigidBodySimulator::FreeSnapshot() {
  delete m_pSnapshot;
  m_pSnapshot = nullptr;
}

// Collects what the enabled writers of this simulator drive. Separate linear and angular outputs
// set the first two flags but not bAll, which takes an output on kZParamAll.
void CZRigidBodySimulator::GetDrivenChannels(bool& bLinear, bool& bAngular, bool& bAll) {
  bLinear = bAngular = bAll = false;
  const CZProcessorPtrFArray& writers = GetWriterProcessors();
  for (int i = 0; i < writers.GetCount(); ++i) {
    CZProcessor* p = writers.GetAt(i);
    if (!p || !p->IsEnabled()) continue;
    for (int k = 0; k < p->GetNbOutputs(); ++k) {
      CZEntity* pEntity = nullptr;
      int32_t nParamID = kZParamNone;
      p->GetOutput(k, &pEntity, &nParamID);
      if (pEntity != this) continue;
      const bool bAny = nParamID == kZParamAll;
      bLinear = bLinear || bAny || nParamID == kZParamRigidBodyLinear || nParamID == kZParamRigidBodyBoth;
      bAngular = bAngular || bAny || nParamID == kZParamRigidBodyAngular || nParamID == kZParamRigidBodyBoth;
      bAll = bAll || bAny;
      // kZParamAll sets all three flags, so nothing further can change the result.
      if (bAngular && bAll) return;
    }
  }
}

void CZRigidBodySimulator::Init(CZObject* pObject) {
  Unlink();
  // The snapshot describes the previous state and would be compared with the wrong one.
  FreeSnapshot();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  m_pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  m_pState = pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
  Link();
}

CZRigidBodySimulator* CZRigidBodySimulator::FindForObject(CZObject* pObject) {
  if (!pObject) return nullptr;
  CZFullKS* pState = ZKindCast<CZFullKS>(pObject->GetKinematicState());
  if (!pState) return nullptr;
  return ZKindCast<CZRigidBodySimulator>(pState->GetWriterProcessor(kZClassRigidBodySim, kZParamAll));
}

// Setters: NaN would spread through every later step.

void CZRigidBodySimulator::SetLinearDamping(float fDamping) {
  if (std::isfinite(fDamping)) m_fLinearDamping = fDamping;
}

void CZRigidBodySimulator::SetGravity(const CZVector3& gravity) {
  if (IsFinite(gravity)) m_vGravity = gravity;
}

void CZRigidBodySimulator::SetMass(float fMass) {
  if (!std::isfinite(fMass)) return;
  // A mass of 0 keeps the inverse mass; so does one whose inverse overflows.
  if (fMass != 0.0f && std::isfinite(1.0f / fMass)) m_fInverseMass = 1.0f / fMass;
  // The two can differ: after 4 and then 0 the mass reads 0 while the inverse stays 0.25, and
  // Evaluate works with the inverse.
  m_fMass = fMass;
}

void CZRigidBodySimulator::AddForce(const CZVector3& force) {
  if (IsFinite(force)) m_vForce += force;
}

// Stream.

int CZRigidBodySimulator::WriteData(CZOStream& stream) {
  int nResult = CZProcessor::WriteData(stream);
  if (nResult < 0) return nResult;
  // ReadData takes the six floats in exactly this order: gravity, mass, linear damping, angular
  // damping.
  for (int c = 0; c < 3; ++c)
    if ((nResult = stream.WriteFloat(m_vGravity[c])) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fMass)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fLinearDamping)) < 0) return nResult;
  return stream.WriteFloat(m_fAngularDamping);
}

int CZRigidBodySimulator::ReadData(CZIStream& stream) {
  int nResult = CZProcessor::ReadData(stream);
  if (nResult < 0) return nResult;
  // All six values are read and checked before a member of this class changes, so a failed read
  // leaves the old settings.
  float f[6];
  for (float& v : f) {
    if ((nResult = stream.ReadFloat(v)) < 0) return nResult;
    if (!std::isfinite(v)) return kZReadError;
  }
  const float fMass = f[3];
  if (fMass != 0.0f && !std::isfinite(1.0f / fMass)) return kZReadError;
  m_vGravity.Set(f[0], f[1], f[2]);
  m_fMass = fMass;
  if (fMass != 0.0f) m_fInverseMass = 1.0f / fMass;
  m_fLinearDamping = f[4];
  m_fAngularDamping = f[5];
  return kZOk;
}

int CZRigidBodySimulator::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pState);
}

int CZRigidBodySimulator::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  Unlink();
  m_pState = nullptr;
  CZEntity* pState = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pState);
  m_pClock = pMgr->GetUniverseClock();
  if (nResult < 0) return nResult;
  m_pState = ZKindCast<CZFullKS>(pState);
  // A reference that resolves to no full kinematic state is an error, matching IsPersistent, which
  // keeps a simulator without a state from being written.
  if (!m_pState) return kZReadError;
  Link();
  return kZOk;
}
