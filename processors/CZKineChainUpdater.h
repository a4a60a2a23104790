// The inverse-kinematics solvers of the kinematic chains. Each runs at level
// 9000 for one chain: it reads where the end bone has been put by every writer
// below it and writes the joints' rotation parameters so that the chain
// reaches for that point; the joints, at level 10000, then place the bones.
#pragma once

#include <cstdint>

#include "CZOri.h"
#include "CZProcessor.h"
#include "CZVector3.h"

class CZJointCns;
class CZKineChain;
class CZKineChain_B;
class CZKineChain_BP;

constexpr int32_t kZClassKineChainUpdater_B = 79;
constexpr int32_t kZClassKineChainUpdater_BP = 80;
constexpr int32_t kZChainUpdaterLevel = 9000;

// The answer of an updater whose chain is in mode 3 (no automatic behaviour).
constexpr int kZChainUpdaterIdle = 3;

// The shoulder and elbow angles of a two-bone chain by the law of cosines:
// bone lengths l1, l2, the distance d from the shoulder to the target (d > 0).
// The quotients are taken in double, so zero lengths give infinities that
// clamp, and a NaN cosine counts as 1: the chain ends up straight or folded.
// With a rest angle in (0, pi) or (-2 pi, -pi) both angles are negated, so the
// elbow bends as it does at rest.
void ZTwoBoneAngles(double l1, double l2, double d, float fRestAngle, double& dTheta1, double& dTheta2);

// The analytic solve of a ball-and-pin chain: shoulder pivot p0, rest rotation
// r0 of the middle bone (its Z axis the hinge), elbow pivot p1 and rest end p2
// (all global), target t. Out: the middle bone's global rotation and the pin
// angle. False when the target is on the shoulder or the rest end is (nothing
// to aim then).
bool ZSolveTwoBone(const CZVector3& p0, const CZOri& r0, const CZVector3& p1, const CZVector3& p2,
                   const CZVector3& t, float fRestAngle, CZOri& rotation, float& fPinAngle);

// The shared part of both updaters: the chain reference, linking and the
// processor answers that do not depend on the chain kind.
class CZKineChainUpdater : public CZProcessor {
 public:
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its chain: the reader refuses it without.
  bool IsPersistent() const override { return m_pChain != nullptr; }
  int GetPriority() override { return kZChainUpdaterLevel; }

  // Joins the reader lists of the chain and its joints and the writer lists
  // of the joints; Unlink leaves them.
  void Link();
  void Unlink();
  // Joins the chain's joints again when they are not those joined: a stream
  // may bind them after this updater's references.
  void RefreshLinks();
  CZKineChain* GetChain() const { return m_pChain; }

 protected:
  // Binds the chain: the kind's own Link checks its class.
  void Bind(CZKineChain* pChain);
  virtual int32_t GetChainClassID() const = 0;
  int JointCount() const;
  // The chain's state of bone k or joint k, for the graph.
  CZEntity* BoneState(int k) const;
  CZEntity* Joint(int k) const;

  CZKineChain* m_pChain = nullptr;                // not owned; joined as a reader
  CZJointCns* m_pLinked[2] = {nullptr, nullptr};  // the joints joined at Link
};

class CZKineChainUpdater_B : public CZKineChainUpdater {
  ZDECLARE_CLASS_ID(kZClassKineChainUpdater_B, CZKineChainUpdater)

 public:
  int GetChunkTag() const override { return 10280; }
  int GetChunkVersion() const override { return 10281; }
  int GetNbInputs() override { return 4; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetInputPriority(int i) override;
  int Evaluate() override;

  void Link(CZKineChain_B* pChain);
  // The one-joint aim.
  int Solve();

 protected:
  int32_t GetChainClassID() const override { return 16; }
};

class CZKineChainUpdater_BP : public CZKineChainUpdater {
  ZDECLARE_CLASS_ID(kZClassKineChainUpdater_BP, CZKineChainUpdater)

 public:
  int GetChunkTag() const override { return 10282; }
  int GetChunkVersion() const override { return 10283; }
  int GetNbInputs() override { return 6; }
  int GetNbOutputs() override { return 2; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetInputPriority(int i) override;
  int Evaluate() override;

  void Link(CZKineChain_BP* pChain);
  // The two-joint solve.
  int Solve();

 protected:
  int32_t GetChainClassID() const override { return 17; }
};
