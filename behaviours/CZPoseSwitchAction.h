// Moves an object's kinematic state to a stored pose (a position, a rotation,
// a scale, or all three), at once or as a transition played by a
// kinematic-state animation driver over a two-key map. The pose may be an
// offset from the current one, in the parent's or the object's own axes.
// Stopping an immediate switch puts the saved pose back; stopping a
// transition freezes the state where the transition is.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "IZUniverseEventHandler.h"

class CZBaseKSAnimDriver;
class CZFullKS;
class CZKeyedAnimMap;

constexpr int32_t kZClassPoseSwitchAction = 191;
constexpr uint16_t kZChunkPoseSwitchAction = 40120;

constexpr int32_t kZParamPosePosition = 50013000;
constexpr int32_t kZParamPoseRotation = 50013001;
constexpr int32_t kZParamPoseScale = 50013002;
constexpr int32_t kZParamPoseTransition = 50013003;
constexpr int32_t kZParamPoseRelative = 50013004;
constexpr int32_t kZParamPoseLocal = 50013005;
constexpr int32_t kZParamPoseInterpolation = 50013006;

class CZPoseSwitchAction : public CZAction, public IZUniverseEventHandler {
  ZDECLARE_CLASS_ID(kZClassPoseSwitchAction, CZAction)

 public:
  CZPoseSwitchAction();
  ~CZPoseSwitchAction() override;
  CZPoseSwitchAction(const CZPoseSwitchAction&) = delete;
  CZPoseSwitchAction& operator=(const CZPoseSwitchAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkPoseSwitchAction; }
  int GetChunkVersion() const override { return kZChunkPoseSwitchAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action.
  void Start(float fLateness) override;
  void Stop() override;
  float GetDuration() override { return m_fTransitionTime; }
  bool IsRunning() override { return m_bRunning; }
  int GetDataCount() override { return m_pDriver ? 1 : 0; }
  CZEntity* GetData(int i) override;
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int i) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override;
  bool NeedsUpdateAfterStart() override { return m_fTransitionTime > 0.0f; }

  // The driver's end event stops the transition; a null entity drops the handler.
  void OnUniverseEvent(CZEntity* pEntity) override;

  // Binding in code (what reading the references does): the state, and a
  // driver that is kept only with a two-key keyed map.
  void Bind(CZFullKS* pState, CZBaseKSAnimDriver* pDriver);
  // 20002000 position, 20002004 rotation, 20002005 scale, -2 all three.
  void SetSwitchedParam(int32_t nParamID) { m_nSwitchedParam = nParamID; }
  int32_t GetSwitchedParam() const { return m_nSwitchedParam; }
  // Written only with its state: the reader refuses it without.
  bool IsPersistent() const override { return m_pState != nullptr; }
  CZFullKS* GetState() const { return m_pState; }
  CZBaseKSAnimDriver* GetDriver() const { return m_pDriver; }
  bool HasSavedPose() const { return m_bSaved; }
  bool IsHandlerRegistered() const { return m_bHandler; }

  // The values a start moves to, from the state's current ones.
  CZVector3 GetTargetPosition() const;
  CZOri GetTargetRotation() const;
  CZVector3 GetTargetScale() const;

 private:
  void Unbind();
  void ApplyPose();
  void StartTransition(float fLateness);
  void CaptureGroupOffsets();
  void AddHandler();
  void RemoveHandler();
  int ReadOldData(CZIStream& stream);

  CZFullKS* m_pState;  // not owned; the action is its writer
  int32_t m_nSwitchedParam;
  CZVector3 m_vPosition;
  CZOri m_Rotation;
  CZVector3 m_vScale;
  float m_fTransitionTime;
  int32_t m_nInterpolation;
  bool m_bRelative;
  bool m_bLocal;
  CZBaseKSAnimDriver* m_pDriver;  // not owned; a world processor
  CZKeyedAnimMap* m_pDriverMap;   // not owned; the driver's map
  bool m_bRunning;
  bool m_bSaved;
  CZVector3 m_vSavedPosition;
  CZOri m_SavedRotation;
  CZVector3 m_vSavedScale;
  bool m_bHandler;  // registered as universe event handler
};
