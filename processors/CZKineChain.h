// Kinematic chains: composites whose members are bones linked by joints, from
// the root (member 0) to the end bone that users drag and the chain updaters
// aim at. The chain itself moves nothing every frame; it holds the mode, the
// rest pose and the cache of its joints, switches the joints' free mode with
// its mode and places the end bone. CZKineChainBone is the bone object.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZCompositeObject.h"
#include "CZFlexArray.h"
#include "CZOri.h"
#include "CZUnitObject.h"
#include "CZVector3.h"

class CZFullKS;
class CZJointCns;
class CZBallJointCns;
class CZPinJointCns;

constexpr int32_t kZClassKineChainBone = 14;
constexpr int32_t kZClassKineChain = 15;
constexpr int32_t kZClassKineChain_B = 16;
constexpr int32_t kZClassKineChain_BP = 17;

constexpr int32_t kZParamChainMode = 30400000;
constexpr int32_t kZParamChainBRestOri = 30401000;
constexpr int32_t kZParamChainBPRestOri = 30402000;
constexpr int32_t kZParamChainBPRestAngle = 30402001;

// Chain modes.
constexpr int32_t kZChainModeIK = 0;
constexpr int32_t kZChainModeOff = 1;
constexpr int32_t kZChainModeRest = 2;
constexpr int32_t kZChainModeNone = 3;

// Bone roles.
constexpr int32_t kZBoneRoot = 0;
constexpr int32_t kZBoneMiddle = 1;
constexpr int32_t kZBoneEndAfterPin = 2;
constexpr int32_t kZBoneMiddleAlt = 3;
constexpr int32_t kZBoneEndAfterBall = 4;

class CZKineChain : public CZCompositeObject {
  ZDECLARE_CLASS_ID(kZClassKineChain, CZCompositeObject)

 public:
  CZKineChain();

  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  const CZBox3D* GetBBox() override;
  bool CanTranslate() override { return IsStructureEditable(); }
  bool CanRotate() override { return IsStructureEditable(); }
  bool CanScale() override { return IsStructureEditable(); }

  // Operations introduced by chains.
  virtual int GetLastJointIndex() const = 0;
  // The base only stores the mode (kept within 0..3).
  virtual void SetMode(int32_t nMode);
  virtual void CaptureRestPose() = 0;
  virtual void ApplyRestPose() = 0;

  int32_t GetMode() const { return m_nMode; }
  // The cached joint k (linking bone k and bone k + 1), building the cache
  // first; null past the cache, so callers of an incomplete chain skip.
  CZJointCns* GetJoint(int nIndex);
  CZBallJointCns* GetBallJoint();
  void CacheJoints();
  int GetCachedJointCount() const { return m_Joints.GetCount(); }
  // Whether every link of the chain has its joint.
  bool IsComplete();
  // Bone k's kinematic state, or null.
  CZFullKS* GetBoneState(int nIndex) const;
  // The end bone's position; zero without one.
  void GetEndBonePosition(CZVector3& out) const;
  // Puts the end bone there and recaptures the position offset of a group
  // constraint that follows it, so that the group does not pull it back.
  void PlaceEndBone(const CZVector3& point);
  void SetBallRotation(const CZOri& rotation);

 protected:
  bool IsStructureEditable();
  // The free mode of the chain's joints follows a new mode.
  void SetJointsFree(int32_t nMode);

  CZBox3D m_BBox;
  CZPtrFArray<CZJointCns> m_Joints;  // not owned; validated against the bones' reader lists
  bool m_bBoundsStale;
  int32_t m_nMode;
  bool m_bJointsCached;
};

class CZKineChain_B : public CZKineChain {
  ZDECLARE_CLASS_ID(kZClassKineChain_B, CZKineChain)

 public:
  int GetChunkTag() const override { return 3150; }
  int GetChunkVersion() const override { return 3151; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  void GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) override;
  void SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  int GetLastJointIndex() const override { return 0; }
  void SetMode(int32_t nMode) override;
  void CaptureRestPose() override;
  void ApplyRestPose() override;

  // False when the chain lacks its joint or bones.
  bool ComputeRestPlacement(CZVector3& pivot, CZOri& rotation, CZVector3& end);
  const CZOri& GetRestOrientation() const { return m_RestOri; }

 private:
  CZOri m_RestOri;
};

class CZKineChain_BP : public CZKineChain {
  ZDECLARE_CLASS_ID(kZClassKineChain_BP, CZKineChain)

 public:
  CZKineChain_BP() : m_fRestAngle(0.0f) {}

  int GetChunkTag() const override { return 3152; }
  int GetChunkVersion() const override { return 3153; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  void GetParamPivot(int32_t nParamID, int32_t nSpace, float* pOut3) override;
  void SetParamPivot(int32_t nParamID, int32_t nSpace, const float* pValue3) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  int GetLastJointIndex() const override { return 1; }
  void SetMode(int32_t nMode) override;
  void CaptureRestPose() override;
  void ApplyRestPose() override;

  CZPinJointCns* GetPinJoint();
  void SetPinAngle(float fAngle);
  // False when the chain lacks a joint or bone.
  bool ComputeRestPlacement(CZVector3& pivot0, CZOri& rotation0, CZVector3& pivot1, CZVector3& end);
  const CZOri& GetRestOrientation() const { return m_RestOri; }
  float GetRestAngle() const { return m_fRestAngle; }

 private:
  CZOri m_RestOri;
  float m_fRestAngle;
};

class CZKineChainBone : public CZUnitObject {
  ZDECLARE_CLASS_ID(kZClassKineChainBone, CZUnitObject)

 public:
  CZKineChainBone();

  int GetChunkTag() const override { return 3154; }
  int GetChunkVersion() const override { return 3155; }
  bool IsParamWritable(int32_t nParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return true; }
  bool IsKineChainEndBone() const override {
    return m_nRole == kZBoneEndAfterPin || m_nRole == kZBoneEndAfterBall;
  }
  const CZBox3D* GetBBox() override;
  const float* GetBSphere() override;
  bool CanTranslate() override;
  bool CanRotate() override { return CanTranslate(); }
  bool CanScale() override { return CanTranslate(); }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  int32_t GetRole() const { return m_nRole; }
  // Stored as given: roles outside 0..4 give no points.
  void SetRole(int32_t nRole) { m_nRole = nRole; }
  // The start and end points in the bone's own frame; false for roles
  // outside 0..4 or when the joints they sit on are missing.
  bool GetEndPoints(CZVector3& start, CZVector3& end);

 private:
  CZKineChain* GetChain() const;

  CZBox3D m_BBox;
  float m_fSphere[5];  // centre xyz, radius, radius squared
  int32_t m_nRole;
  bool m_bBoundsStale;
};
