// Blends the weighted contributions that the writers of one evaluation level
// make to one kinematic state, and writes the result into the state once per
// evaluation. Mixers of one state run in ascending level order: an absolute
// contribution at a higher level replaces the lower levels' result for its
// component, a relative one applies on top of it.
#pragma once

#include <cstdint>

#include "CZOri.h"
#include "CZVector3.h"
#include "IZPoseMixer.h"

class CZFullKS;
struct tagSZKSSnapshot;

// The rigid-body simulator's position channel, which counts as the absolute position channel.
constexpr int32_t kZParamRigidBodyPosition = 40302000;

class CZPoseMixer : public IZPoseMixer {
  ZDECLARE_CLASS_ID(kZClassPoseMixer, CZProcessor)
 public:
  CZPoseMixer();
  ~CZPoseMixer() override;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 10500; }
  int GetChunkVersion() const override { return 10501; }
  bool ParamIDsMatch(int32_t nA, int32_t nB) const override;
  uint32_t GetParamType(int32_t nParamID) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Processor.
  bool IsKSController() const override { return true; }
  int GetNbInputs() override { return m_nLevel <= 1000 ? 1 : 2; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return m_nLevel; }
  int GetInputPriority(int i) override { return i == 0 ? 1000000 : m_nLevel - 1; }
  void OnActivate() override;
  int Evaluate() override;
  void OnDeactivate() override;

  // Contributions.
  void AddPosition(const CZVector3& position, float fWeight) override;
  void AddRelativePosition(const CZVector3& offset, float fWeight) override;
  void AddOrientation(const CZOri& rotation, float fWeight) override;
  void AddOrientationQuat(const CZQuat& rotation, float fWeight) override;
  void AddRelativeOrientation(const CZOri& rotation, float fWeight) override;
  void AddScale(const CZVector3& scale, float fWeight) override;
  void AddRelativeScale(const CZVector3& factors, float fWeight) override;

  // Binding.
  void Init(CZFullKS* pState, int32_t nLevel) override;
  void Link();
  void Unlink();
  // Written only with its state: the reader refuses it without.
  bool IsPersistent() const override { return m_pState != nullptr; }
  CZFullKS* GetState() const override { return m_pState; }
  int32_t GetLevel() const override { return m_nLevel; }

  // The snapshot that the top-level writer of a state keeps.
  void EnsureSnapshot() override;
  void ReleaseSnapshot() override;
  bool HasSnapshot() const override { return m_pSnapshot != nullptr; }
  void SyncSnapshot();
  // Keeps exactly the top-level mixer of the state holding a snapshot (the
  // highest level among its mixers and rigid-body simulators, the first in
  // the writer list on ties); the excluded mixer takes no part.
  static void SwitchActiveWriter(CZFullKS* pState, CZPoseMixer* pExcluded);

  // Which components the enabled writers of this mixer drive.
  void GetDrivenChannels(bool bSkipChainMembers, bool& bPosition, bool& bOrientation, bool& bScale) override;

 private:
  void EmptyAccumulators();

  CZFullKS* m_pState;  // not owned
  int32_t m_nLevel;
  int32_t m_nOutputParam;
  // Absolute contributions: running weighted means.
  CZVector3 m_vPosition;
  float m_fPositionWeight;
  CZOri m_Orientation;
  float m_fOrientationWeight;
  CZVector3 m_vScale;
  float m_fScaleWeight;
  // Relative contributions: the weighted sums (the product of powered
  // rotations), their total weight and their count.
  CZVector3 m_vRelPosition;
  float m_fRelPositionWeight;
  int32_t m_nRelPositionCount;
  CZOri m_RelOrientation;
  float m_fRelOrientationWeight;
  int32_t m_nRelOrientationCount;
  CZVector3 m_vRelScale;
  float m_fRelScaleWeight;
  int32_t m_nRelScaleCount;
  tagSZKSSnapshot* m_pSnapshot;  // owned
};
