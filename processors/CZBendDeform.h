// Bends the part of a geometry that lies along the local y axis of a bend frame
// around a circle. A static bend applies only when something it depends on
// changed; in interactive mode the pointer's drag drives the angle and a
// wall-clock ramp fades the bend in and out.
#pragma once

#include "CZCoordFrame.h"
#include "CZGeomModifier.h"

class CZKinematicStateBase;

constexpr int32_t kZClassBendDeform = 111;
constexpr int32_t kZParamBendCentre = 40500000;
constexpr int32_t kZParamBendAxis = 40500001;
constexpr int32_t kZParamBendAngle = 40500002;
constexpr int32_t kZParamBendLength = 40500004;
constexpr int32_t kZParamBendMinAngle = 40500005;
constexpr int32_t kZParamBendMaxAngle = 40500006;
constexpr int32_t kZParamBendAxisPreset = 40500007;

// The preset axes 0 +X, 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z; 6 for any other.
int32_t ZAxisPresetOf(const CZVector3& axis);
CZVector3 ZAxisOfPreset(int32_t nPreset);

class CZBendDeform : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassBendDeform, CZGeomModifier)

 public:
  CZBendDeform();
  ~CZBendDeform() override;
  CZBendDeform(const CZBendDeform&) = delete;
  CZBendDeform& operator=(const CZBendDeform&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return 10404; }
  int GetChunkVersion() const override { return 10405; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override { return nParamID != kZParamAll; }
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its geometry: the reader refuses it without.
  bool IsPersistent() const override { return m_pGeometry != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  bool IsDeformer() const override { return true; }
  bool NeedsUpdate() override;
  int GetNbInputs() override { return 2; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override;

  // What the bend action drives.
  CZGeometry* GetTargetGeometry() override { return m_pGeometry; }
  void Init(CZShape* pShape) override;
  void SetRampRates(float fIn, float fOut) override;
  void Start() override;
  bool Release() override;
  void SetCentre(const CZVector3& centre) override { m_Frame.m_Origin = centre; }
  void SetDirection(const CZVector3& direction) override { SetAxis(direction); }

  // Binding in code to a geometry (what reading the references does).
  void Bind(CZGeometry* pGeometry);
  const CZCoordFrame& GetFrame() const { return m_Frame; }
  CZVector3 GetAxis() const;
  float GetIntensity() const { return m_fIntensity; }
  bool IsInteractive() const { return m_bInteractive; }
  bool IsReleasing() const { return m_bReleasing; }
  bool IsDone() const { return m_bDone; }

 private:
  void Unbind();
  void SetAxis(const CZVector3& axis);
  void UpdateDrag();
  void UpdateRamp();
  void StoreApplied();

  CZGeometry* m_pGeometry;         // not owned
  CZKinematicStateBase* m_pState;  // its first shape's; not owned, may be null
  CZCoordFrame m_Frame;
  float m_fAngle;
  float m_fMinAngle;
  float m_fMaxAngle;
  float m_fLength;
  // The values the last static evaluation applied.
  CZCoordFrame m_AppliedFrame;
  float m_fAppliedAngle;
  float m_fAppliedMinAngle;
  float m_fAppliedMaxAngle;
  float m_fAppliedLength;
  int32_t m_nAppliedRegenCount;
  bool m_bApplied;
  // Interactive state.
  CZVector3 m_LastPoint;
  CZVector3 m_DragDirection;
  float m_fReleaseAngle;
  float m_fIntensity;
  float m_fRampRate;
  float m_fRampInRate;
  float m_fRampOutRate;
  float m_fDragAmount;
  float m_fLastRampTime;
  bool m_bInteractive;
  bool m_bReleasing;
  bool m_bDone;
};
