// Presses a dent into a mesh where the pointer's ray meets it, faded in and
// out on the wall clock; started and released by the push-surface action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CZGeomModifier.h"

class CZKinematicStateBase;
class CZMeshSurface;

constexpr int32_t kZClassPushSurfaceDeform = 102;
constexpr int32_t kZParamPushDentRadius = 40501000;
constexpr int32_t kZParamPushContactRadius = 40501001;
constexpr int32_t kZParamPushDepth = 40501002;

class CZPushSurfaceDeform : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassPushSurfaceDeform, CZGeomModifier)

 public:
  CZPushSurfaceDeform() = default;
  ~CZPushSurfaceDeform() override;
  CZPushSurfaceDeform(const CZPushSurfaceDeform&) = delete;
  CZPushSurfaceDeform& operator=(const CZPushSurfaceDeform&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return 10400; }
  int GetChunkVersion() const override { return 10401; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its shape: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  bool IsManipulator() const override { return true; }
  bool IsDeformer() const override { return true; }
  int GetNbInputs() override { return 3; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override;

  // What the push action drives.
  CZGeometry* GetTargetGeometry() override { return m_pGeometry; }
  void Init(CZShape* pShape) override;
  void SetRampRates(float fIn, float fOut) override;
  void Start() override;
  bool Release() override;

  float GetIntensity() const { return m_fIntensity; }
  bool IsReleasing() const { return m_bReleasing; }
  bool IsDone() const { return m_bDone; }
  const CZVector3& GetPushPoint() const { return m_PushPoint; }
  const CZVector3& GetPushDirection() const { return m_PushDirection; }
  size_t GetScratchSize() const { return m_Marks.size(); }
  // The pusher's ray as a stored deformer holds it; kept while no camera gives one.
  void SetPushRay(const CZVector3& point, const CZVector3& direction) {
    m_PushPoint = point;
    m_PushDirection = direction;
  }

 private:
  void Unbind();
  void UpdateRamp();
  void UpdatePointer();
  bool FindContact(CZMeshSurface* pMesh, float fRadius, CZVector3& contact, CZVector3& direction);
  void GrowScratch(int32_t nCount);

  CZShape* m_pShape = nullptr;  // none owned
  CZGeometry* m_pGeometry = nullptr;
  CZKinematicStateBase* m_pState = nullptr;
  float m_fContactRadius = 0.2f;
  float m_fDentRadius = 0.2f;
  float m_fDepth = 0.2f;
  float m_fRampInRate = 0.5f;
  float m_fRampOutRate = 0.5f;
  float m_fLastRampTime = 3.4028235e38f;
  bool m_bReleasing = false;
  bool m_bDone = true;
  float m_fIntensity = 0.0f;
  float m_fRampRate = 0.0f;
  CZVector3 m_PushPoint{0.0f, 0.0f, 0.0f};
  CZVector3 m_PushDirection{0.0f, 0.0f, -1.0f};
  // One entry per vertex: the mark, the radial and the axial distance.
  std::vector<uint8_t> m_Marks;
  std::vector<float> m_Radial;
  std::vector<float> m_Axial;
};
