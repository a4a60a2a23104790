// Dollies the primary camera along its view axis while the user drags up or
// down (or changes the view size of an orthographic camera): a drag over the
// viewer's full height with gain 1 doubles the distance to the target, or
// brings the camera to its near clip distance. The far clip follows the
// camera. A run-time processor of one gesture, never written to a stream.
#pragma once

#include <cstdint>

#include "CZVector3.h"
#include "IZCameraController.h"

class CZZoomCamera : public IZCameraController {
  ZDECLARE_CLASS_ID(kZClassZoomCamera, IZCameraController)

 public:
  CZZoomCamera();
  ~CZZoomCamera() override;
  CZZoomCamera(const CZZoomCamera&) = delete;
  CZZoomCamera& operator=(const CZZoomCamera&) = delete;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }

  // Processor.
  bool IsManipulator() const override { return true; }
  int GetNbOutputs() override { return 2; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return IsOverriding() || GetBlendFlag() ? 2000 : 1000; }
  int Evaluate() override;

  // Camera controller; the port is not used.
  void Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float fGain) override;
  void Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* pPort) override;
  void Start() override;
  void Stop() override { m_bStarted = false; }

  float GetGain() const { return m_fGain; }
  bool IsStarted() const { return m_bStarted; }

 private:
  void Forget();

  CZCamera* m_pCamera;    // not owned; this is one of its writers
  IZPoseMixer* m_pMixer;  // not owned; this is one of its writers
  bool m_bStarted;
  float m_fGain;
  float m_fStartViewSize;
  CZVector3 m_vStartPosition;
  float m_fStartFocus;
  float m_fStartFar;
  int16_t m_nPressX;
  int16_t m_nPressY;
};
