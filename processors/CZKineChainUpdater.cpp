/*
 * Turns the position of a chain's end bone into joint parameters: a ball rotation for the
 * one-joint kind, a ball rotation and a pin angle for the two-joint kind. Evaluate first brings
 * the joint links up to date, then returns early, copies the rest pose or calls Solve, depending
 * on the chain's mode. Solve takes the global rest placement from the chain, aims it at the target
 * and converts the result to a rotation local to bone state 0. The shared base holds the chain
 * pointer and the joined joints, which Unlink needs intact to leave the right lists.
 */
#include "CZKineChainUpdater.h"

#include <cmath>

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZJointCns.h"
#include "CZKineChain.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"
#include "ZProcessorStreamHelpers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A rest end closer than this to the shoulder gives no direction to aim.
constexpr double kMinRestReach = 1e-6;

// Rounding can push a quotient slightly past 1, where acos gives NaN. NaN is tested first because
// it would fail both comparisons and pass through unchanged.
double Cosine(double q) {
  if (std::isnan(q)) return 1.0;
  return q < -1.0 ? -1.0 : (q > 1.0 ? 1.0 : q);
}

double Distance(const CZVector3& a, const CZVector3& b) {
  const double x = double(a[0]) - double(b[0]);
  const double y = double(a[1]) - double(b[1]);
  const double z = double(a[2]) - double(b[2]);
  return std::sqrt(x * x + y * y + z * z);
}

CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
  CZVector3 c;
  c.SetCross(a, b);
  return c;
}

}  // namespace

// The law of cosines gives the inner angles of the triangle; the elbow result is its inner angle
// minus pi, so a straight arm is 0. With l1 = 3, l2 = 4, d = 5 the cosines are 0.6 and 0, giving
// about 53.13 degrees and 90 - 180 = -90 degrees. A target too close also clamps: l1 = 3, l2 = 1,
// d = 1 gives both cosines 1.5, hence 0 and -pi, fully folded.
void ZTwoBoneAngles(double l1, double l2, double d, float fRestAngle, double& dTheta1, double& dTheta2) {
  dTheta1 = 0.0;
  dTheta2 = 0.0;
  if (!(d < l1 + l2)) return;  // out of reach: straight towards the target
  dTheta1 = std::acos(Cosine((l2 * l2 - l1 * l1 - d * d) / (-2.0 * d * l1)));
  dTheta2 = std::acos(Cosine((d * d - l1 * l1 - l2 * l2) / (-2.0 * l1 * l2))) - kPi;
  const double r = fRestAngle;
  if ((r > 0.0 && r < kPi) || (r > -2.0 * kPi && r < -kPi)) {
    dTheta1 = -dTheta1;
    dTheta2 = -dTheta2;
  }
}

// Works in two turns: the rest reach is first swung about the hinge by the shoulder angle, then
// the whole is aimed from the rest reach to the target. The middle bone thus keeps its angle to
// the line of reach. On false neither output has been written.
bool ZSolveTwoBone(const CZVector3& p0, const CZOri& r0, const CZVector3& p1, const CZVector3& p2,
                   const CZVector3& t, float fRestAngle, CZOri& rotation, float& fPinAngle) {
  const double l1 = Distance(p1, p0);
  const double l2 = Distance(p2, p1);
  const double d = Distance(t, p0);
  if (!(d > 0.0)) return false;
  const CZVector3 a = p2 - p0;
  if (!(Distance(p2, p0) > kMinRestReach)) return false;
  double dTheta1 = 0.0, dTheta2 = 0.0;
  ZTwoBoneAngles(l1, l2, d, fRestAngle, dTheta1, dTheta2);
  CZVector3 n;
  r0.GetZAxis(n);
  CZOri shoulder;
  shoulder.SetAxisAngle(n, float(dTheta1));
  CZVector3 r;
  shoulder.Rotate(a, r);
  r.Normalize();
  // The bone's X axis runs along the swung direction and its Z axis stays the hinge. The three
  // axes are at right angles only if the rest reach is perpendicular to the hinge.
  rotation.SetAxes(r, Cross(n, r), n);
  CZOri aim;
  aim.SetFromTo(a, t - p0);
  rotation.Append(aim);
  fPinAngle = float(dTheta2);
  return true;
}

// Shared part.

void CZKineChainUpdater::Reset() {
  Unlink();
  m_pChain = nullptr;
  CZProcessor::Reset();
}

// The old chain is left before the pointer changes; afterwards its lists could no longer be
// reached.
void CZKineChainUpdater::Bind(CZKineChain* pChain) {
  Unlink();
  m_pChain = pChain;
  Link();
}

int CZKineChainUpdater::JointCount() const {
  return m_pChain ? m_pChain->GetLastJointIndex() + 1 : 0;
}

// The bound of 2 is the size of m_pLinked. A joint still missing is stored as null, so
// RefreshLinks sees a difference once it is there.
void CZKineChainUpdater::Link() {
  if (!m_pChain) return;
  m_pChain->AddReaderProcessor(this);
  for (int k = 0; k < JointCount() && k < 2; ++k) {
    m_pLinked[k] = m_pChain->GetJoint(k);
    if (!m_pLinked[k]) continue;
    m_pLinked[k]->AddReaderProcessor(this);
    m_pLinked[k]->AddWriterProcessor(this);
  }
}

void CZKineChainUpdater::Unlink() {
  if (m_pChain) m_pChain->RemoveReaderProcessor(this);
  // The joints joined at Link: deleting one of them deletes this updater first.
  for (CZJointCns*& pJoint : m_pLinked) {
    if (pJoint) {
      pJoint->RemoveReaderProcessor(this);
      pJoint->RemoveWriterProcessor(this);
    }
    pJoint = nullptr;
  }
}

// Runs at each evaluation, so the lists are left alone while the pointers match.
void CZKineChainUpdater::RefreshLinks() {
  if (!m_pChain) return;
  bool bSame = true;
  for (int k = 0; k < JointCount() && k < 2; ++k) bSame = bSame && m_pLinked[k] == m_pChain->GetJoint(k);
  if (bSame) return;
  Unlink();
  Link();
}

CZEntity* CZKineChainUpdater::BoneState(int k) const {
  return m_pChain ? m_pChain->GetBoneState(k) : nullptr;
}

CZEntity* CZKineChainUpdater::Joint(int k) const {
  return m_pChain ? m_pChain->GetJoint(k) : nullptr;
}

int CZKineChainUpdater::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pChain);
}

// The class is checked before Bind, so a failed read leaves the earlier binding in place.
int CZKineChainUpdater::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, GetChainClassID(), &pEntity);
  if (nResult < 0) return nResult;
  CZKineChain* pChain = ZKindCast<CZKineChain>(pEntity);
  if (!pChain || !pChain->IsKindOf(GetChainClassID())) return kZReadError;
  Bind(pChain);
  return kZOk;
}

// One joint.

void CZKineChainUpdater_B::Link(CZKineChain_B* pChain) {
  Bind(pChain);
}

void CZKineChainUpdater_B::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = m_pChain;
      break;
    case 1:
      pEntity = BoneState(0);
      break;
    case 2:
      pEntity = BoneState(1);
      nParamID = kZParamKSPosScale;
      break;
    case 3:
      pEntity = Joint(0);
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

void CZKineChainUpdater_B::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = Joint(0);
  if (pParamID) *pParamID = kZParamAll;
}

// The end bone is read as it stands at this updater's level, before the joints place it. The joint
// gets one level less because this updater itself writes it at 9000.
int CZKineChainUpdater_B::GetInputPriority(int i) {
  if (i == 2) return kZChainUpdaterLevel;
  if (i == 3) return kZChainUpdaterLevel - 1;
  return 1000000;
}

// Links are refreshed before the mode is looked at, so they are kept current even for a chain that
// is switched off.
int CZKineChainUpdater_B::Evaluate() {
  CZKineChain_B* pChain = ZKindCast<CZKineChain_B>(m_pChain);
  if (!pChain) return kZNothingToDo;
  RefreshLinks();
  switch (pChain->GetMode()) {
    case kZChainModeOff:
      return kZNothingToDo;
    case kZChainModeNone:
      return kZChainUpdaterIdle;
    default:
      break;
  }
  if (!pChain->IsComplete()) return kZNothingToDo;
  if (pChain->GetMode() == kZChainModeRest) {
    pChain->SetBallRotation(pChain->GetRestOrientation());
    return kZOk;
  }
  return Solve();
}

// A single joint can only turn, so the distance to the target has no effect. With the pivot at the
// origin, the rest end at (2, 0, 0) and the target at (0, 5, 0), the rest rotation is turned a
// quarter turn about Z.
int CZKineChainUpdater_B::Solve() {
  CZKineChain_B* pChain = ZKindCast<CZKineChain_B>(m_pChain);
  CZVector3 p, e, t;
  CZOri rest;
  if (!pChain || !pChain->ComputeRestPlacement(p, rest, e)) return kZNothingToDo;
  pChain->GetEndBonePosition(t);
  const CZVector3 d = t - p;
  // Neither a target on the pivot nor a rest end on it gives a direction.
  if (!(d.Length() > 0.0f) || !(Distance(e, p) > kMinRestReach)) return kZOk;
  CZOri s, global, local;
  s.SetFromTo(e - p, d);
  global.SetProduct(s, rest);
  CZFullKS::ToLocalRotation(pChain->GetBoneState(0), global, local);
  pChain->SetBallRotation(local);
  return kZOk;
}

// Ball and pin.

void CZKineChainUpdater_BP::Link(CZKineChain_BP* pChain) {
  Bind(pChain);
}

void CZKineChainUpdater_BP::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamAll;
  switch (i) {
    case 0:
      pEntity = m_pChain;
      break;
    case 1:
      pEntity = BoneState(0);
      break;
    case 2:
      pEntity = BoneState(1);
      nParamID = kZParamKSScale;
      break;
    case 3:
      pEntity = BoneState(2);
      nParamID = kZParamKSPosScale;
      break;
    case 4:
      pEntity = Joint(0);
      break;
    case 5:
      pEntity = Joint(1);
      break;
    default:
      return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = nParamID;
}

// The output number is also the joint number: 0 is the ball, 1 the pin.
void CZKineChainUpdater_BP::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0 && i != 1) return;
  if (ppEntity) *ppEntity = Joint(i);
  if (pParamID) *pParamID = kZParamAll;
}

int CZKineChainUpdater_BP::GetInputPriority(int i) {
  if (i == 2 || i == 3) return kZChainUpdaterLevel;
  if (i == 4 || i == 5) return kZChainUpdaterLevel - 1;
  return 1000000;
}

int CZKineChainUpdater_BP::Evaluate() {
  CZKineChain_BP* pChain = ZKindCast<CZKineChain_BP>(m_pChain);
  if (!pChain) return kZNothingToDo;
  RefreshLinks();
  switch (pChain->GetMode()) {
    case kZChainModeOff:
      return kZNothingToDo;
    case kZChainModeNone:
      return kZChainUpdaterIdle;
    default:
      break;
  }
  if (!pChain->IsComplete()) return kZNothingToDo;
  if (pChain->GetMode() == kZChainModeRest) {
    pChain->SetBallRotation(pChain->GetRestOrientation());
    pChain->SetPinAngle(pChain->GetRestAngle());
    return kZOk;
  }
  return Solve();
}

// The rest angle goes into the solve only to choose the side the elbow bends to.
int CZKineChainUpdater_BP::Solve() {
  CZKineChain_BP* pChain = ZKindCast<CZKineChain_BP>(m_pChain);
  CZVector3 p0, p1, p2, t;
  CZOri r0;
  if (!pChain || !pChain->ComputeRestPlacement(p0, r0, p1, p2)) return kZNothingToDo;
  pChain->GetEndBonePosition(t);
  CZOri global, local;
  float fPin = 0.0f;
  // Without a direction both joints keep their last parameters, and the evaluation still counts as
  // done.
  if (!ZSolveTwoBone(p0, r0, p1, p2, t, pChain->GetRestAngle(), global, fPin)) return kZOk;
  CZFullKS::ToLocalRotation(pChain->GetBoneState(0), global, local);
  pChain->SetBallRotation(local);
  pChain->SetPinAngle(fPin);
  return kZOk;
}
