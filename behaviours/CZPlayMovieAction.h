// Plays a movie map with the universe clock through a movie renderer that it
// creates on first use and switches on and off as the movie starts, pauses,
// resumes and stops.
#pragma once

#include <cstdint>

#include "CZAction.h"

class CZMovie;
class IZMovieRenderer;

constexpr int32_t kZClassPlayMovieAction = 183;
constexpr uint16_t kZChunkPlayMovieAction = 40142;

constexpr int32_t kZParamPlayMovieLoop = 50012000;
constexpr int32_t kZParamPlayMovieVolume = 50012001;

class CZPlayMovieAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassPlayMovieAction, CZAction)

 public:
  CZPlayMovieAction();
  ~CZPlayMovieAction() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkPlayMovieAction; }
  int GetChunkVersion() const override { return kZChunkPlayMovieAction + 1; }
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
  bool NeedsUpdateAfterStart() override { return true; }

  virtual void AttachMovie(CZMovie* pMovie);
  void SetMovie(CZMovie* pMovie);
  // Written only with its movie: the reader refuses it without.
  bool IsPersistent() const override { return m_pMovie != nullptr; }
  CZMovie* GetMovie() const { return m_pMovie; }
  IZMovieRenderer* GetRenderer() const { return m_pRenderer; }
  float GetVolume() const { return m_fVolume; }
  bool GetLoop() const { return m_bLoop; }

 private:
  bool CreateRenderer();
  void BindMovie();
  void UnbindMovie();

  CZMovie* m_pMovie;             // not owned; the action is its reader and one of its owners
  IZMovieRenderer* m_pRenderer;  // made and deleted through the framework
  float m_fVolume;
  bool m_bLoop;
  bool m_bPaused;
};
