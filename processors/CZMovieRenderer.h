// Keeps a movie in step with the universe clock while a play-movie action
// plays it: works out where the movie should be from the clock, re-seeks the
// player when it drifts, loops by modulo, and pauses or resumes the player as
// the clock stops and runs. It is never written to a stream.
#pragma once

#include <cstdint>

#include "IZMovieRenderer.h"

class CZMovieRenderer : public IZMovieRenderer {
  ZDECLARE_CLASS_ID(kZClassMovieRenderer, IZMovieRenderer)

 public:
  CZMovieRenderer();

  void Reset() override;
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }
  int GetNbInputs() override { return 1; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  bool IsTimeDependent() override { return true; }
  void OnActivate() override;
  int Evaluate() override;

  void Init(CZPlayMovieAction* pAction, CZMovie* pMovie) override;
  void SetMovie(CZMovie* pMovie) override;
  void Restart() override { m_bRestart = true; }
  void SetStartTime(float fClockTime) override { m_fStartTime = fClockTime; }
  void PauseTiming() override;
  void ResumeTiming() override;
  void ResetTiming() override;
  void PauseMovie() override;
  void ResumeMovie() override;

  float GetStartTime() const { return m_fStartTime; }
  float GetPausedTotal() const { return m_fPausedTotal; }
  bool IsRestartRequested() const { return m_bRestart; }
  bool IsPausedByRenderer() const { return m_bPausedByRenderer; }

 private:
  float ClockTime() const;

  CZPlayMovieAction* m_pAction;  // not owned
  CZMovie* m_pMovie;             // not owned
  bool m_bRestart;
  bool m_bPausedByRenderer;
  float m_fLastTime;
  float m_fStartTime;
  float m_fPausedTotal;
  float m_fPauseStart;
};
