// Chains on real states, mixers and joints, without a framework: a two-bone
// chain (root, end) on a ball joint and a three-bone arm (root, upper arm,
// forearm) on a ball joint and a pin joint whose hinge is the upper arm's Z
// axis. The upper arm runs along its own +X from the shoulder (the root's
// origin) to the elbow at (l1, 0, 0); the forearm's origin, the effector, lies
// l2 along the forearm's +X from the elbow.
#pragma once

#include <cmath>

#include "CZBallJointCns.h"
#include "CZFullKS.h"
#include "CZKineChain.h"
#include "CZKineChainUpdater.h"
#include "CZPinJointCns.h"
#include "CZPoseMixer.h"

// The frame whose X axis is the upper arm's Z axis: the pin turns about it.
inline CZOri ZHingeOnZ() {
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 1, 0), -1.5707963f);
  return r;
}

struct SZArmFixture {
  CZFullKS s0, s1, s2;
  CZPoseMixer m1, m2;
  CZBallJointCns ball;
  CZPinJointCns pin;
  CZKineChainBone b0, b1, b2;
  CZKineChain_BP chain;
  CZKineChainUpdater_BP updater;

  // bPin false leaves the pin joint unbound: the chain misses its second joint.
  void Build(float l1, float l2, float fRestAngle, bool bPin = true) {
    CZKineChainBone* bones[] = {&b0, &b1, &b2};
    CZFullKS* states[] = {&s0, &s1, &s2};
    const int32_t roles[] = {kZBoneRoot, kZBoneMiddle, kZBoneEndAfterPin};
    for (int i = 0; i < 3; ++i) {
      bones[i]->SetKinematicState(states[i]);
      bones[i]->SetRole(roles[i]);
      chain.AddMember(bones[i]);
    }
    s1.SetPosition(CZVector3(0, 0, 0));
    s2.SetPosition(CZVector3(l1 + l2, 0, 0));
    m1.Init(&s1, kZJointLevel);
    m2.Init(&s2, kZJointLevel);
    ball.Init(&s1, &s0, &m1);
    ball.SetParamVct3(kZParamBallParentPivot, 0, CZVector3(0, 0, 0));
    ball.SetParamVct3(kZParamBallChildPivot, 0, CZVector3(0, 0, 0));
    if (bPin) {
      pin.Init(&s2, &s1, &m2, false);
      pin.SetParamVct3(kZParamPinParentPivot, 0, CZVector3(l1, 0, 0));
      pin.SetParamVct3(kZParamPinChildPivot, 0, CZVector3(-l2, 0, 0));
      pin.SetParamOri(kZParamPinParentAxisFrame, 0, ZHingeOnZ());
      pin.SetParamOri(kZParamPinChildAxisFrame, 0, ZHingeOnZ());
    }
    chain.SetParamFloat(kZParamChainBPRestAngle, 0, fRestAngle);
    updater.Link(&chain);
  }
  void TearDown() {
    updater.Reset();
    ball.Reset();
    pin.Reset();
    m1.Reset();
    m2.Reset();
  }
  // One frame: the updater, then the joints place the bones.
  int Frame() {
    int nResult = updater.Evaluate();
    ball.Evaluate();
    m1.Evaluate();
    pin.Evaluate();
    m2.Evaluate();
    return nResult;
  }
};

// A quaternion applied in double precision.
inline void ZRotateDouble(const CZQuat& q, const double v[3], double out[3]) {
  const double w = q.m_fW, x = q.m_fX, y = q.m_fY, z = q.m_fZ;
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  const double a = w / n, b = x / n, c = y / n, d = z / n;
  const double m[3][3] = {{1 - 2 * (c * c + d * d), 2 * (b * c - a * d), 2 * (b * d + a * c)},
                          {2 * (b * c + a * d), 1 - 2 * (b * b + d * d), 2 * (c * d - a * b)},
                          {2 * (b * d - a * c), 2 * (c * d + a * b), 1 - 2 * (b * b + c * c)}};
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}
