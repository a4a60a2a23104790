// Lets the user orbit, pan or zoom the primary viewer's camera with the
// pointer: started by a trigger (a press, typically), it creates one camera
// controller of the interaction library on the camera's pose mixer and lets it
// follow the pointer until the action stops (the release), when the
// controller is ended and deleted. A start during a running manipulation
// ends the running one first.
#pragma once

#include <cstdint>

#include "CZAction.h"

class CZCamera;
class CZFullKS;
class IZCameraController;
class IZPoseMixer;

constexpr int32_t kZClassManipCameraAction = 186;
constexpr uint16_t kZChunkManipCameraAction = 40114;

constexpr int32_t kZParamManipCamOrbitMode = 50005000;
constexpr int32_t kZParamManipCamPanMode = 50005001;
// Two exclusive switches: setting one true clears the other.
constexpr int32_t kZParamManipCamFirstLevel = 50005002;
constexpr int32_t kZParamManipCamSecondLevel = 50005003;
constexpr int32_t kZParamManipCamWeight = 50005004;

// Kinds of manipulation.
constexpr int32_t kZManipCameraPan = 1;
constexpr int32_t kZManipCameraZoom = 2;
constexpr int32_t kZManipCameraOrbit = 4;

// The first index whose entry equals the value, or -1.
int ZFindIntIndex(int32_t nValue, const int32_t* pTable, int nCount);

class CZManipCameraAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassManipCameraAction, CZAction)

 public:
  CZManipCameraAction();
  ~CZManipCameraAction() override;
  CZManipCameraAction(const CZManipCameraAction&) = delete;
  CZManipCameraAction& operator=(const CZManipCameraAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkManipCameraAction; }
  int GetChunkVersion() const override { return kZChunkManipCameraAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Action.
  void Start(float fLateness) override;
  void Stop() override;
  bool IsRunning() override { return m_pController != nullptr; }
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode == 2; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultEdgeMode() override { return 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  // The camera and its mixer going away end the manipulation, not the action.
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) override;

  // What only the stream sets, and the run-time state.
  void SetKind(int32_t nKind) { m_nKind = nKind; }
  int32_t GetKind() const { return m_nKind; }
  void SetOrbitPivotFlag(bool bSet) { m_bOrbitPivot = bSet; }
  bool GetOrbitPivotFlag() const { return m_bOrbitPivot; }
  IZCameraController* GetController() const { return m_pController; }
  CZCamera* GetCamera() const { return m_pCamera; }

 private:
  // Ends the drag and deletes the controller; the camera's unused mixers go
  // too unless the mixer is itself being deleted.
  void EndManipulation(bool bDropMixers);
  CZFullKS* GetCameraState() const;

  int32_t m_nKind;
  int32_t m_nPanMode;
  int32_t m_nOrbitMode;
  bool m_bOrbitPivot;
  bool m_bFirstLevel;
  bool m_bSecondLevel;
  float m_fWeight;
  IZCameraController* m_pController;  // made and deleted through the framework
  CZCamera* m_pCamera;                // not owned; the action is its writer while it runs
  IZPoseMixer* m_pMixer;              // not owned; the action is its writer while it runs
};
