// Plays a sound map of the world with the universe clock: what it is asked to
// do while the clock is stopped takes effect when the clock runs again.
#pragma once

#include <cstdint>

#include "CZAction.h"

class CZClock;
class CZSound;

constexpr int32_t kZClassPlaySoundAction = 176;
constexpr uint16_t kZChunkPlaySoundAction = 40100;

constexpr int32_t kZParamPlaySoundLoop = 50009000;
constexpr int32_t kZParamPlaySoundVolume = 50009001;
constexpr int32_t kZParamPlaySoundBalance = 50009002;

class CZPlaySoundAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassPlaySoundAction, CZAction)

 public:
  // What the action was last told.
  static constexpr int kStateStopped = 0;
  static constexpr int kStatePlaying = 1;
  static constexpr int kStatePaused = 2;

  CZPlaySoundAction();
  ~CZPlaySoundAction() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkPlaySoundAction; }
  int GetChunkVersion() const override { return kZChunkPlaySoundAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  void Start(float fLateness) override;
  void Resume() override;
  void Stop() override;
  void Pause() override;
  void GotoStart() override;
  float GetDuration() override;
  bool IsRunning() override;
  bool IsPaused() override { return m_bPaused; }
  void OnClockStarted() override;
  void OnClockStopped() override;
  int GetDataCount() override { return 1; }
  CZEntity* GetData(int /*i*/) override;
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStartKindAllowed(int32_t /*nStartKind*/) override { return true; }
  bool IsStopKindAllowed(int32_t nStopKind) override {
    return nStopKind != 0 && nStopKind != 3 && nStopKind != 5;
  }
  int32_t GetDefaultStopKind() override { return 2; }
  bool SupportsPreview() override { return true; }
  void RestoreSavedState() override {}
  bool NeedsUpdateAfterStart() override { return false; }

  // Binds the action to a map it then plays (marks the action loaded).
  virtual void AttachSound(CZSound* pSound);
  // A loaded map that takes the place of the old one.
  void SetSound(CZSound* pSound);
  // Written only with its sound: the reader refuses it without.
  bool IsPersistent() const override { return m_pSound != nullptr; }
  CZSound* GetSound() const { return m_pSound; }

  // NaN is ignored (the clamp would let it through).
  void SetVolume(float fVolume);
  void SetBalance(float fBalance);
  float GetVolume() const { return m_fVolume; }
  float GetBalance() const { return m_fBalance; }
  bool GetLoop() const { return m_bLoop; }
  int GetPlayState() const { return m_nPlayState; }
  bool IsStartPending() const { return m_bStartPending; }

 private:
  CZClock* GetClock() const;
  bool IsClockRunning() const;
  void BindSound();
  void UnbindSound();
  void PassLevels();

  CZSound* m_pSound;  // not owned; the action is its reader and one of its owners
  float m_fVolume;
  float m_fBalance;
  bool m_bLoop;
  bool m_bPaused;
  bool m_bStartPending;
  int m_nPlayState;
  float m_fPendingLateness;
};
