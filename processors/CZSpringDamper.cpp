/*
 * Turns the distance between two states into a spring and damping force for the simulator of A.
 * Init binds the states, the simulators and the universe clock, and Link and Unlink keep the
 * registrations in step with the stored pointers. OnActivate sets a starting time and length;
 * Evaluate compares the present distance with the stored one, then stores new values for the next
 * step. Loading also ends in Init, so a spring read from a stream is bound like one built in code.
 */
#include "CZSpringDamper.h"

#include <cmath>

#include "CZBox3D.h"
#include "CZClock.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZRigidBodySimulator.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"
#include "ZProcessorStreamHelpers.h"

namespace {

// Subtracting this from a clock time gives a huge negative step, so the dt > 0 test in Evaluate
// fails until a real time has been stored.
constexpr float kZNoStepYet = 3.4028235e38f;
constexpr double kZCoincident = 1e-6;
constexpr float kZMaxStiffness = 1000.0f;
constexpr float kZMaxDamping = 200.0f;

// A NaN fails both comparisons and would come back unchanged, so the setters test for it before
// calling.
float Clamped(float f, float fMax) {
  if (f < 0.0f) return 0.0f;
  return f > fMax ? fMax : f;
}

// The global length of the bounding-box diagonal of the state's first owner object.
float OwnerSize(CZFullKS* pState) {
  if (!pState || pState->GetOwnerCount() == 0) return 0.0f;
  CZEntity* pOwner = pState->GetOwnerAt(0);
  if (!pOwner || !pOwner->IsObject()) return 0.0f;
  const CZBox3D* pBox = static_cast<CZObject*>(pOwner)->GetBBox();
  if (!pBox || pBox->IsEmpty()) return 0.0f;
  CZVector3 size;
  pBox->GetSize(size);
  // Converted as a vector, not as a point, so the state's position does not enter the length.
  pState->LocalToGlobalVectorInPlace(size);
  return size.Length();
}

}  // namespace

CZSpringDamper::CZSpringDamper()
    : m_pBodyA(nullptr),
      m_pStateA(nullptr),
      m_pBodyB(nullptr),
      m_pStateB(nullptr),
      m_pClock(nullptr),
      m_fStiffness(150.0f),
      m_fDamping(10.0f),
      m_fRestLength(0.0f),
      m_dPreviousLength(0.0),
      m_fLastStepTime(kZNoStepYet) {}

void CZSpringDamper::Link() {
  if (m_pStateA) m_pStateA->AddReaderProcessor(this);
  if (m_pStateB) m_pStateB->AddReaderProcessor(this);
  if (m_pClock) m_pClock->AddReaderProcessor(this);
  if (m_pBodyA) m_pBodyA->AddWriterProcessor(this);
  if (m_pBodyB) m_pBodyB->AddWriterProcessor(this);
}

// Must run while the pointers still name the entities joined in Link; once they are overwritten,
// the old registrations can no longer be taken back.
void CZSpringDamper::Unlink() {
  if (m_pStateA) m_pStateA->RemoveReaderProcessor(this);
  if (m_pStateB) m_pStateB->RemoveReaderProcessor(this);
  if (m_pClock) m_pClock->RemoveReaderProcessor(this);
  if (m_pBodyA) m_pBodyA->RemoveWriterProcessor(this);
  if (m_pBodyB) m_pBodyB->RemoveWriterProcessor(this);
}

void CZSpringDamper::Reset() {
  Unlink();
  m_pBodyA = m_pBodyB = nullptr;
  m_pStateA = m_pStateB = nullptr;
  m_pClock = nullptr;
  CZConstraint::Reset();
}

void CZSpringDamper::Init(CZFullKS* pStateA, CZFullKS* pStateB, CZRigidBodySimulator* pBodyA,
                          CZRigidBodySimulator* pBodyB) {
  // The former entities are left before the new ones are stored, so binding twice leaves no
  // registration behind. Without a manager the clock is null and Evaluate does nothing.
  Unlink();
  m_pStateA = pStateA;
  m_pStateB = pStateB;
  m_pBodyA = pBodyA;
  m_pBodyB = pBodyB;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  m_pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  Link();
}

// Parameters.

void CZSpringDamper::SetRestLength(float fLength) {
  if (std::isnan(fLength)) return;
  m_fRestLength = fLength > 0.0f ? fLength : 0.0f;
}

void CZSpringDamper::SetStiffness(float fStiffness) {
  if (!std::isnan(fStiffness)) m_fStiffness = Clamped(fStiffness, kZMaxStiffness);
}

void CZSpringDamper::SetDamping(float fDamping) {
  if (!std::isnan(fDamping)) m_fDamping = Clamped(fDamping, kZMaxDamping);
}

uint32_t CZSpringDamper::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSpringRestLength:
    case kZParamSpringStiffness:
    case kZParamSpringDamping:
      return kZValueFloat;
    default:
      return CZConstraint::GetParamType(nParamID);
  }
}

float CZSpringDamper::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamSpringRestLength:
      return m_fRestLength;
    case kZParamSpringStiffness:
      return m_fStiffness;
    case kZParamSpringDamping:
      return m_fDamping;
    default:
      return CZConstraint::GetParamFloat(nParamID, nSpace);
  }
}

void CZSpringDamper::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamSpringRestLength:
      SetRestLength(fValue);
      break;
    case kZParamSpringStiffness:
      SetStiffness(fValue);
      break;
    case kZParamSpringDamping:
      SetDamping(fValue);
      break;
    default:
      CZConstraint::SetParamFloat(nParamID, nSpace, fValue);
  }
}

// Graph.

void CZSpringDamper::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  switch (i) {
    case 0:
      pEntity = this;
      break;
    case 1:
      pEntity = m_pStateA;
      break;
    case 2:
      pEntity = m_pStateB;
      break;
    case 3:
      pEntity = m_pClock;
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZSpringDamper::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i < 0 || i >= GetNbOutputs()) return;
  if (ppEntity) *ppEntity = i == 0 ? m_pBodyA : m_pBodyB;
  if (pParamID) *pParamID = kZParamRigidBodyLinear;
}

int CZSpringDamper::GetInputPriority(int i) {
  // State A, and state B when it has a simulator, get one less than the spring's own level: 8000 -
  // 1 = 7999.
  if (i == 1 || (i == 2 && m_pBodyB)) return GetPriority() - 1;
  return 1000000;
}

double CZSpringDamper::CurrentLength() const {
  if (!m_pStateA || !m_pStateB) return 0.0;
  return static_cast<double>((m_pStateA->GetPosition() - m_pStateB->GetPosition()).Length());
}

void CZSpringDamper::OnActivate() {
  // Restarting the time here keeps the pause before activation out of the first step.
  m_fLastStepTime = m_pClock ? m_pClock->GetTime() : kZNoStepYet;
  m_dPreviousLength = m_fRestLength;
}

int CZSpringDamper::Evaluate() {
  if (!m_pClock || !m_pStateA || !m_pStateB) return kZNothingToDo;
  const float t = m_pClock->GetTime();
  const double dLength = CurrentLength();
  const float dt = t - m_fLastStepTime;
  int nResult = kZNothingToDo;
  // The formula divides by dLength and dt, so both must be above zero. A step of one second or
  // more is left out, so a long pause or a jump in time adds no force.
  if (m_pBodyA && m_pClock->IsRunning() && m_pClock->IsForward() && dLength > kZCoincident && dt > 0.0f &&
      dt < 1.0f) {
    // Positive pushes A away from B, negative pulls it in; dividing by dLength cancels the length
    // of d below. With stiffness 150, damping 10, rest length 2, length 3, previous length 2.9 and
    // dt 0.1 this is (-150 - 10) * 0.5 / 3 = -26.7, and times a d of length 3 a pull of 80.
    const double c =
        (m_fStiffness * (m_fRestLength - dLength) - m_fDamping * (dLength - m_dPreviousLength) / dt) * 0.5 /
        dLength;
    const CZVector3 d = m_pStateA->GetPosition() - m_pStateB->GetPosition();
    m_pBodyA->AddForce(d * static_cast<float>(c));
    nResult = kZOk;
  }
  // Stored on skipped steps too, so the next speed is measured over one step and not across the
  // gap.
  m_dPreviousLength = dLength;
  m_fLastStepTime = t;
  return nResult;
}

// Makes the present distance the rest length, so the stiffness term is zero where the states now
// stand. Other parameter IDs return 0 and change nothing.
int CZSpringDamper::CaptureCurrentState(int /*nKind*/, int32_t nParamID) {
  if (nParamID != 40400000 && nParamID != 40400006 && nParamID != 40400007 && nParamID != 40400012) return 0;
  SetRestLength(static_cast<float>(CurrentLength()));
  return 1;
}

// Constraint and gizmo.

CZKinematicStateBase* CZSpringDamper::GetConstrainedKS() {
  return m_pStateA;
}

CZKinematicStateBase* CZSpringDamper::GetReferenceKS() {
  return m_pStateB;
}

void CZSpringDamper::GetGizmoPosition(CZVector3& out) {
  out.SetZero();
  if (m_pStateA && m_pStateB) out = (m_pStateA->GetPosition() + m_pStateB->GetPosition()) * 0.5f;
}

void CZSpringDamper::GetGizmoOrientation(CZOri& out) {
  out.SetIdentity();
  if (!m_pStateA || !m_pStateB) return;
  const CZVector3 d = m_pStateA->GetPosition() - m_pStateB->GetPosition();
  if (!d.IsZero()) out.SetFromTo(CZVector3(0.0f, 0.0f, 1.0f), d);
}

float CZSpringDamper::GetGizmoSize() {
  const float fSum = OwnerSize(m_pStateA) + OwnerSize(m_pStateB);
  // With no measurable owner, the size 1 keeps the box and the helix from shrinking to nothing.
  return fSum > 0.0f ? 0.3f * fSum : 1.0f;
}

void CZSpringDamper::UpdateGizmoBounds() {
  // The box is centred on the midpoint with z along the spring: at length 4 and gizmo size 1 it
  // reaches 0.1 to each side and 2 to each end.
  const float w = 0.1f * GetGizmoSize();
  const float h = 0.5f * static_cast<float>(CurrentLength());
  m_GizmoBounds.SetEmpty();
  m_GizmoBounds.ExtendToPoint(CZVector3(-w, -w, -h));
  m_GizmoBounds.ExtendToPoint(CZVector3(w, w, h));
  m_bGizmoBoundsStale = false;
}

void CZSpringDamper::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_pStateA || !m_pStateB) return;
  const CZVector3& a = m_pStateA->GetPosition();
  const CZVector3& b = m_pStateB->GetPosition();
  const CZVector3 d = b - a;
  if (d.IsZero()) return;
  if (IsParamChanged(kZParamSpringRestLength, 0))
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  else
    pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
  ZDrawSegment(pPort, a, a + d * 0.4f);
  ZDrawSegment(pPort, a + d * 0.6f, b);
  const float r = 0.1f * GetGizmoSize();
  CZOri turn;
  turn.SetFromTo(CZVector3(0.0f, 0.0f, 1.0f), d);
  CZMatrix4 frame;
  frame.SetTRS(a + d * 0.4f, turn, CZVector3(1.0f, 1.0f, 1.0f));
  pPort->PushMatrix();
  pPort->MultMatrix(frame);
  pPort->Translate(-r, 0.0f, 0.0f);
  // Five turns share the middle fifth left by the two segments: at distance 10 each is 0.2 * 10 /
  // 5 = 0.4 long. The loop's unit step along z passes through this scale and so moves on by one
  // turn.
  pPort->Scale(r, r, 0.2f * d.Length() / 5.0f);
  for (int i = 0; i < 5; ++i) {
    ZDrawHelix(pPort, 1.0f, 48);
    pPort->Translate(0.0f, 0.0f, 1.0f);
  }
  pPort->PopMatrix();
}

// Stream.

int CZSpringDamper::WriteData(CZOStream& stream) {
  int nResult = CZConstraint::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fStiffness);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDamping);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fRestLength);
  return nResult;
}

int CZSpringDamper::ReadData(CZIStream& stream) {
  int nResult = CZConstraint::ReadData(stream);
  if (nResult < 0) return nResult;
  // The three are read in the order WriteData uses, and before any is set, so a failed read leaves
  // the old settings. The setters then apply their ranges: a stored stiffness of 5000 becomes
  // 1000.
  float f[3];
  for (float& v : f)
    if ((nResult = ZReadFiniteFloat(stream, v)) < 0) return nResult;
  SetStiffness(f[0]);
  SetDamping(f[1]);
  SetRestLength(f[2]);
  return kZOk;
}

int CZSpringDamper::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pStateA);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pStateB);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pBodyA);
  // Tells the reader whether a fourth reference follows.
  if (nResult >= 0) nResult = stream.WriteBool(m_pBodyB != nullptr);
  if (nResult >= 0 && m_pBodyB) nResult = pMgr->WriteEntityReference(stream, m_pBodyB);
  return nResult;
}

int CZSpringDamper::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pStateA = nullptr;
  CZEntity* pStateB = nullptr;
  CZEntity* pBodyA = nullptr;
  CZEntity* pBodyB = nullptr;
  bool bHasBodyB = false;
  int nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pStateA);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pStateB);
  if (nResult >= 0) nResult = pMgr->ReadEntityReference(stream, kZClassRigidBodySim, &pBodyA);
  if (nResult >= 0) nResult = stream.ReadBool(bHasBodyB);
  if (nResult >= 0 && bHasBodyB) nResult = pMgr->ReadEntityReference(stream, kZClassRigidBodySim, &pBodyB);
  if (nResult < 0) return nResult;
  CZFullKS* pA = ZKindCast<CZFullKS>(pStateA);
  CZFullKS* pB = ZKindCast<CZFullKS>(pStateB);
  CZRigidBodySimulator* pSimA = ZKindCast<CZRigidBodySimulator>(pBodyA);
  CZRigidBodySimulator* pSimB = ZKindCast<CZRigidBodySimulator>(pBodyB);
  // An announced body B of the wrong kind fails the read like a missing state. Init comes after
  // this test, so a refused stream leaves the old binding whole; the clock is not in the stream,
  // as Init fetches it.
  if (!pA || !pB || !pSimA || (bHasBodyB && !pSimB)) return kZReadError;
  Init(pA, pB, pSimA, pSimB);
  return kZOk;
}
