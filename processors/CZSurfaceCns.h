// Keeps a point attached to an object on the surface of a shape's geometry:
// at a stored face coordinate, or at the surface point nearest the attachment
// point (tracking), optionally only within a maximum distance of the surface,
// and optionally turning one of the object's axes onto the surface normal.
#pragma once

#include <cstdint>

#include "CZConstraint.h"

class CZFullKS;
class CZPoseMixer;
class CZShape;
class CZSurface;

constexpr int32_t kZClassSurfaceCns = 73;

constexpr int32_t kZParamSurfAttachPoint = 40213000;
constexpr int32_t kZParamSurfAimAxis = 40213001;
constexpr int32_t kZParamSurfAimAxisCode = 40213002;
constexpr int32_t kZParamSurfOrient = 40213003;
constexpr int32_t kZParamSurfMaxDistance = 40213004;
constexpr int32_t kZParamSurfFacePoint = 40213005;
constexpr int32_t kZParamSurfTrack = 40213006;

class CZSurfaceCns : public CZConstraint {
  ZDECLARE_CLASS_ID(kZClassSurfaceCns, CZConstraint)

 public:
  CZSurfaceCns();

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return 10224; }
  int GetChunkVersion() const override { return 10225; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  // Written only with its state, surface object and mixer: the reader refuses it without.
  bool IsPersistent() const override { return m_pConstrained && m_pSurfaceObject && m_pMixer; }

  // Processor.
  bool YieldsToManipulator() const override { return false; }
  int GetNbInputs() override { return 4; }
  int GetNbOutputs() override { return m_bTrack ? 2 : 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return m_nLevel; }
  int GetInputPriority(int i) override { return i == 3 ? m_nLevel - 1 : 1000000; }
  int Evaluate() override;
  int SetOutputEntity(int nIndex, CZEntity* pEntity) override;

  // Constraint.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;
  CZKinematicStateBase* GetConstrainedKS() override;
  CZKinematicStateBase* GetReferenceKS() override;
  int GetAllowedTranslation(CZTypedValue& value) override;

  // Binds the constraint; the stream's references do the same.
  void Init(CZFullKS* pConstrained, CZShape* pSurfaceObject, CZPoseMixer* pOutput);
  int EvaluateSurface();
  void TrackFacePoint();
  void SetOrient(bool bOrient);
  void SetTrack(bool bTrack);

  CZPoseMixer* GetOutputMixer() const { return m_pMixer; }
  const CZVector3& GetAttachPoint() const { return m_AttachPoint; }
  const CZVector3& GetAimAxis() const { return m_AimAxis; }
  const CZVector3& GetFacePoint() const { return m_FacePoint; }
  bool IsOrienting() const { return m_bOrient; }
  bool IsTracking() const { return m_bTrack; }
  float GetMaxDistance() const { return m_fMaxDistance; }

 private:
  void Link();
  void Unlink();
  // The level moved: the framework moves the constraint to that level's mixer.
  void TellInputsChanged();

  CZFullKS* m_pConstrained = nullptr;   // not owned; joined as a reader
  CZShape* m_pSurfaceObject = nullptr;  // not owned; joined as a reader, so its deletion takes this along
  CZSurface* m_pSurface = nullptr;      // not owned; joined as a reader
  CZFullKS* m_pSurfaceState = nullptr;  // not owned; joined as a reader
  CZPoseMixer* m_pMixer = nullptr;      // not owned; joined as a writer
  int32_t m_nLevel;
  CZVector3 m_AttachPoint;
  CZVector3 m_AimAxis;
  CZVector3 m_FacePoint;
  bool m_bOrient;
  float m_fMaxDistance;
  bool m_bTrack;
};
