// Slides the primary camera parallel to its view while the user drags, so
// that the point under the pointer stays under it: the pointer is carried
// onto the plane through the camera's target facing the view, and the camera
// moves against the drag. A run-time processor of one gesture, never written
// to a stream.
//
// Modes: 1 free; 3 along the camera's X only; 4 along its Y only; 5 along
// its view axis by the sum of the drag's world x and y; others do not move.
#pragma once

#include <cstdint>

#include "CZMatrix4.h"
#include "CZPlane.h"
#include "CZVector3.h"
#include "IZCameraController.h"

class CZPanCamera : public IZCameraController {
  ZDECLARE_CLASS_ID(kZClassPanCamera, IZCameraController)

 public:
  CZPanCamera();
  ~CZPanCamera() override;
  CZPanCamera(const CZPanCamera&) = delete;
  CZPanCamera& operator=(const CZPanCamera&) = delete;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }

  // Processor.
  bool IsManipulator() const override { return true; }
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return IsOverriding() || GetBlendFlag() ? 2000 : 1000; }
  int Evaluate() override;

  // Camera controller.
  void Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float fGain) override;
  void Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* pPort) override;
  void SetMode(int32_t nMode) override { m_nMode = nMode; }
  void Start() override;
  void Stop() override { m_bStarted = false; }

  int32_t GetMode() const { return m_nMode; }
  bool IsStarted() const { return m_bStarted; }
  const CZVector3& GetStartHit() const { return m_vStartHit; }

 private:
  void Forget();
  // Where the pointer's viewing line meets the pan plane.
  void GetPointerHit(CZVector3& out);

  CZCamera* m_pCamera;     // not owned
  IZPoseMixer* m_pMixer;   // not owned; this is one of its writers
  IZGraphPort3D* m_pPort;  // not owned
  bool m_bStarted;
  int32_t m_nMode;
  CZVector3 m_vStartPosition;
  CZVector3 m_vViewAxis;
  CZPlane m_PanPlane;
  CZMatrix4 m_StartInverseViewProjection;
  CZVector3 m_vStartHit;
};
