// Plays one animation driver on demand: forward from the beginning, backward
// from the end, paused and continued in either direction, sent to its start
// or end, or stopped. The driver stays disabled while nothing plays; the
// driver's end event stops the action. Six driver parameters are reachable
// under the action's own ids, and a preview start saves the driven value so
// that the host can put it back.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZTypedValue.h"
#include "IZUniverseEventHandler.h"

class CZAnimDriver;

constexpr int32_t kZClassPlayAnimAction = 182;
constexpr uint16_t kZChunkPlayAnimAction = 40102;

// Forwarded to the driver (interpolation kind, end mode, relative flag, speed,
// mix weight, reference flag of the kinematic-state drivers).
constexpr int32_t kZParamPlayInterpKind = 50014000;
constexpr int32_t kZParamPlayEndMode = 50014001;
constexpr int32_t kZParamPlayRelative = 50014002;
constexpr int32_t kZParamPlaySpeed = 50014003;
constexpr int32_t kZParamPlayWeight = 50014004;
constexpr int32_t kZParamPlayUseReference = 50014005;
// The animation keeps driving while the object is manipulated.
constexpr int32_t kZParamPlayKeepDriving = 50014006;

class CZPlayAnimAction : public CZAction, public IZUniverseEventHandler {
  ZDECLARE_CLASS_ID(kZClassPlayAnimAction, CZAction)

 public:
  CZPlayAnimAction();
  ~CZPlayAnimAction() override;
  CZPlayAnimAction(const CZPlayAnimAction&) = delete;
  CZPlayAnimAction& operator=(const CZPlayAnimAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkPlayAnimAction; }
  int GetChunkVersion() const override { return kZChunkPlayAnimAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action. Without a driver every operation does nothing.
  void Start(float fLateness) override;
  void StartBackward() override;
  void Resume() override { ResumeIn(true); }
  void ResumeBackward() override { ResumeIn(false); }
  void Stop() override;
  void Pause() override;
  void GotoStart() override;
  void GotoEnd() override;
  float GetDuration() override;
  bool IsRunning() override { return m_bRunning; }
  bool IsPaused() override { return m_bPaused; }
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override {}
  int GetDataCount() override { return 1; }
  CZEntity* GetData(int /*i*/) override;
  int GetTargetCount() override { return 1; }
  CZObject* GetTarget(int /*i*/) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStartKindAllowed(int32_t /*nStartKind*/) override { return true; }
  bool IsStopKindAllowed(int32_t /*nStopKind*/) override { return true; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override;
  bool NeedsUpdateAfterStart() override { return true; }

  // The driver's end event stops the play; a null entity drops the handler.
  void OnUniverseEvent(CZEntity* pEntity) override;

  // Binds a driver in code (what reading the references does): a driver
  // that is enabled is held and disabled.
  void SetDriver(CZAnimDriver* pDriver);
  // Written only with its driver: the reader refuses it without.
  bool IsPersistent() const override;
  CZAnimDriver* GetDriver() const { return m_pDriver; }
  bool IsForward() const { return m_bForward; }
  bool HasSavedValue() const { return m_bSaved; }

 private:
  void Play(bool bForward, float fLateness);
  void Continue(bool bForward);
  void ResumeIn(bool bForward);
  void ReleaseDriver();
  // The entity and parameter the driver writes, through a pose mixer to its state.
  bool ResolveDriven(CZEntity** ppEntity, int32_t* pParamID);
  void SaveDrivenValue();
  void AddHandler();
  void RemoveHandler();
  float GetClockTime();

  CZAnimDriver* m_pDriver;  // not owned; a world processor
  float m_fStartReference;
  CZTypedValue m_SavedValue;
  bool m_bSaved;
  bool m_bRunning;
  bool m_bPaused;
  bool m_bForward;
  bool m_bHandler;  // registered as universe event handler
};
