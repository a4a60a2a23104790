/*
 * Holds an object at a set distance from its target by proposing a position to the pose mixer.
 * Evaluation takes the vector from target to object, rescales it to the stored distance and hands
 * the result to the mixer with the constraint's weight. The last usable direction is kept, and
 * saved with the distance, so that an object sitting on its target still has a way out. Parameter
 * writes, capture and loading all store the distance through SetDistance.
 */
#include "CZDistCns.h"

#include <cmath>
#include <initializer_list>

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "ZDrawRoutines.h"
#include "ZProcessorStreamHelpers.h"

namespace {

constexpr float kDegenerate = 1e-6f;

}  // namespace

CZDistCns::CZDistCns() : m_fDistance(0.0f), m_LastDirection(1.0f, 0.0f, 0.0f) {}

void CZDistCns::SetDistance(float fDistance) {
  // NaN needs its own test: the comparison below is false for NaN and would turn it into 0.
  if (std::isnan(fDistance)) return;
  m_fDistance = fDistance > 0.0f ? fDistance : 0.0f;
}

uint32_t CZDistCns::GetParamType(int32_t nParamID) {
  return nParamID == kZParamDistDistance ? kZValueFloat : CZConstraint::GetParamType(nParamID);
}

float CZDistCns::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  return nParamID == kZParamDistDistance ? m_fDistance : CZConstraint::GetParamFloat(nParamID, nSpace);
}

void CZDistCns::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamDistDistance)
    SetDistance(fValue);
  else
    CZConstraint::SetParamFloat(nParamID, nSpace, fValue);
}

void CZDistCns::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  GetStateInput(i, kZParamKSPosition, kZParamKSPosition, ppEntity, pParamID);
}

void CZDistCns::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  GetMixerOutput(i, kZPoseChannelPosition, ppEntity, pParamID);
}

int CZDistCns::Evaluate() {
  return EvaluateDistance();
}

// For a target at the origin, an object at (3, 0, 4) and a distance of 10, the vector of length 5
// becomes (6, 0, 8).
int CZDistCns::EvaluateDistance() {
  if (!m_pConstrained || !m_pTarget || !m_pMixer) return kZNothingToDo;
  const CZVector3& t = m_pTarget->GetPosition();
  CZVector3 v = m_pConstrained->GetPosition() - t;
  // A vector this short gives no reliable direction, so the last good one stands in. It need not
  // be normalised because SetLength rescales it.
  if (v.IsNearlyZero(kDegenerate))
    v = m_LastDirection;
  else
    m_LastDirection = v;
  v.SetLength(m_fDistance);
  m_pMixer->AddPosition(t + v, GetMixWeight());
  return kZOk;
}

// Takes the present separation as the new distance, so the object can stay where it is. Without a
// mixer the parameter ID is compared directly. Returns 1 when captured, else 0.
int CZDistCns::CaptureCurrentState(int /*nKind*/, int32_t nParamID) {
  bool bMatch = m_pMixer ? m_pMixer->ParamIDsMatch(nParamID, kZPoseChannelPosition)
                         : (nParamID == kZParamAll || nParamID == kZPoseChannelPosition);
  if (!bMatch || !m_pConstrained || !m_pTarget) return 0;
  SetDistance((m_pConstrained->GetPosition() - m_pTarget->GetPosition()).Length());
  return 1;
}

void CZDistCns::DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* pPort) {
  if (!pPort || !m_pConstrained || !m_pTarget) return;
  if (IsParamChanged(kZParamDistDistance, 0))
    pPort->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
  else
    pPort->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
  const CZVector3& p = m_pConstrained->GetPosition();
  const CZVector3& t = m_pTarget->GetPosition();
  ZDrawSegment(pPort, p, t);
  // Coincident points give no direction to turn the pyramids to.
  if (p == t) return;
  const CZVector3 middle = (p + t) * 0.5f;
  const CZVector3 d = t - p;
  const float fSize = 0.1f * d.Length();
  // With the points 10 apart, the two pyramids have size 1 and sit 1.5 either side of the middle,
  // their +Y axes turned away from each other.
  for (float fSide : {1.0f, -1.0f}) {
    CZOri turn;
    turn.SetFromTo(CZVector3(0.0f, 1.0f, 0.0f), d * fSide);
    CZMatrix4 frame;
    frame.SetTRS(middle + d * (0.15f * fSide), turn, CZVector3(0.5f, 1.0f, 0.5f));
    pPort->PushMatrix();
    pPort->MultMatrix(frame);
    ZDrawWirePyramid(pPort, fSize);
    pPort->PopMatrix();
  }
}

int CZDistCns::WriteData(CZOStream& stream) {
  int nResult = CZConstraint::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDistance);
  if (nResult >= 0) nResult = m_LastDirection.Write(stream);
  return nResult;
}

int CZDistCns::ReadData(CZIStream& stream) {
  int nResult = CZConstraint::ReadData(stream);
  if (nResult < 0) return nResult;
  // Both values go into locals first, so a failed read leaves the distance and direction as they
  // were.
  float fDistance = 0.0f;
  CZVector3 direction;
  nResult = ZReadFiniteFloat(stream, fDistance);
  if (nResult < 0) return nResult;
  // A direction that is not finite or nearly zero would leave an object on
  // its target with nowhere to go: it starts along +X instead.
  nResult = stream.ReadFloat(direction[0]);
  if (nResult >= 0) nResult = stream.ReadFloat(direction[1]);
  if (nResult >= 0) nResult = stream.ReadFloat(direction[2]);
  if (nResult < 0) return nResult;
  SetDistance(fDistance);
  if (!ZIsFiniteVector(direction) || direction.IsNearlyZero(kDegenerate)) direction.Set(1.0f, 0.0f, 0.0f);
  m_LastDirection = direction;
  return kZOk;
}
