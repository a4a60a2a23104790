// Turns the primary camera about a pivot while the user drags: its target
// point, or a point just in front of it. The rotation comes from a rotation
// drag frame; the camera turns against the drag at half the frame's angle, so
// that the scene follows the pointer. A run-time processor of one gesture,
// never written to a stream.
#pragma once

#include <cstdint>

#include "CZMatrix4.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "IZCameraController.h"
#include "SZRotateDragFrame.h"

class CZOrbitCamera : public IZCameraController {
  ZDECLARE_CLASS_ID(kZClassOrbitCamera, IZCameraController)

 public:
  CZOrbitCamera();
  ~CZOrbitCamera() override;
  CZOrbitCamera(const CZOrbitCamera&) = delete;
  CZOrbitCamera& operator=(const CZOrbitCamera&) = delete;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }

  // Processor.
  bool IsManipulator() const override { return true; }
  void DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* /*pPort*/) override {}
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override;
  int Evaluate() override;

  // Camera controller.
  void Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float fGain) override;
  void Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* pPort) override;
  void SetMode(int32_t nMode) override { m_nMode = nMode; }
  void SetAboutCamera(bool bAboutCamera) override { m_bAboutCamera = bAboutCamera; }
  void Start() override;
  void Stop() override;

  int32_t GetMode() const { return m_nMode; }
  bool IsAboutCamera() const { return m_bAboutCamera; }
  bool IsStarted() const { return m_bStarted; }
  const SZRotateDragFrame& GetFrame() const { return m_Frame; }

 private:
  void Forget();
  // The pointer on the near plane, through the matrix kept from the press.
  bool UnprojectPointer(CZVector3& out);

  CZCamera* m_pCamera;     // not owned
  IZPoseMixer* m_pMixer;   // not owned; this is one of its writers
  IZGraphPort3D* m_pPort;  // not owned
  bool m_bStarted;
  int32_t m_nMode;
  bool m_bAboutCamera;
  SZRotateDragFrame m_Frame;
  CZOri m_StartRotation;
  CZVector3 m_vStartPosition;
  CZMatrix4 m_StartInverseViewProjection;
  int32_t m_nPressX;
  int32_t m_nPressY;
};
