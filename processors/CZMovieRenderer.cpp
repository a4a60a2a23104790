/*
 * Derives a movie's position from the clock as the time since the start less the time spent
 * paused, and corrects the player only when it strays. The action reports starts and pauses
 * through the timing methods, which only change stored times and flags; Evaluate acts on them
 * later. One flag records that the player should be resumed, so a movie stopped for another reason
 * is not started again.
 */
#include "CZMovieRenderer.h"

#include <cmath>

#include "CZClock.h"
#include "CZMovie.h"
#include "CZPlayMovieAction.h"
#include "IZMovieBuffer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

namespace {
constexpr float kNever = 3.4028235e38f;
// A player closer than this to where it should be keeps running unseeked.
constexpr float kDriftTolerance = 0.1f;
}  // namespace

CZMovieRenderer::CZMovieRenderer()
    : m_pAction(nullptr),
      m_pMovie(nullptr),
      m_bRestart(false),
      m_bPausedByRenderer(false),
      m_fLastTime(kNever),
      m_fStartTime(0.0f),
      m_fPausedTotal(0.0f),
      m_fPauseStart(0.0f) {}

void CZMovieRenderer::Reset() {
  m_pMovie = nullptr;
  IZMovieRenderer::Reset();
}

void CZMovieRenderer::Init(CZPlayMovieAction* pAction, CZMovie* pMovie) {
  m_pAction = pAction;
  m_pMovie = pMovie;
}

// GetOutput answers with m_pMovie, so the manager must be told when it changes.
void CZMovieRenderer::SetMovie(CZMovie* pMovie) {
  m_pMovie = pMovie;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

void CZMovieRenderer::GetInput(int, CZEntity** ppEntity, int32_t* pParamID) {
  if (ppEntity) *ppEntity = m_pAction;
  if (pParamID) *pParamID = kZParamAll;
}

void CZMovieRenderer::GetOutput(int, CZEntity** ppEntity, int32_t* pParamID) {
  if (ppEntity) *ppEntity = m_pMovie;
  if (pParamID) *pParamID = kZParamAll;
}

float CZMovieRenderer::ClockTime() const {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  return pClock ? pClock->GetTime() : 0.0f;
}

void CZMovieRenderer::OnActivate() {
  m_fLastTime = ClockTime();
}

void CZMovieRenderer::PauseTiming() {
  m_bRestart = false;
  m_fPauseStart = ClockTime();
}

// Needs a PauseTiming before it: a pause at 10 resumed at 14 adds 4 to the total, so the movie
// goes on from where it was. With no pause recorded, the whole clock time would be added.
void CZMovieRenderer::ResumeTiming() {
  m_fPausedTotal += ClockTime() - m_fPauseStart;
  m_fPauseStart = 0.0f;
  // The action paused the player: the next evaluation with the clock running
  // plays it on, as after a clock stop.
  m_bPausedByRenderer = true;
}

void CZMovieRenderer::ResetTiming() {
  m_bRestart = false;
  // A stopped player waits for a start, not for a resume.
  m_bPausedByRenderer = false;
  m_fPausedTotal = 0.0f;
  m_fPauseStart = 0.0f;
}

// The flag is set only if the player was really playing, so ResumeMovie leaves a stopped one
// alone.
void CZMovieRenderer::PauseMovie() {
  IZMovieBuffer* pBuffer = m_pMovie ? m_pMovie->GetBuffer() : nullptr;
  if (pBuffer && pBuffer->IsPlaying()) {
    m_pMovie->Pause();
    m_bPausedByRenderer = true;
  }
}

void CZMovieRenderer::ResumeMovie() {
  if (!m_bPausedByRenderer) return;
  if (m_pMovie) m_pMovie->Resume();
  m_bPausedByRenderer = false;
}

int CZMovieRenderer::Evaluate() {
  if (!m_pMovie) return kZOk;
  m_pMovie->Load();
  IZMovieBuffer* pBuffer = m_pMovie->GetBuffer();
  bool bLoop = m_pAction && m_pAction->GetLoop();
  if (pBuffer) {
    pBuffer->SetLooping(bLoop);
    pBuffer->SetVolume(m_pAction ? m_pAction->GetVolume() : 1.0f);
  }
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
  float t = pClock ? pClock->GetTime() : 0.0f;
  bool bRunning = pClock && pClock->IsRunning();
  // A clock standing still causes no seek, but the play and pause step below still runs.
  if (t != m_fLastTime) {
    // At t = 12 with start 5 and 3 paused, c is 4; looping over a length of 3 makes it 1.
    float c = t - m_fStartTime - m_fPausedTotal;
    float fDuration = pBuffer ? pBuffer->GetDuration() : 0.0f;
    // fmod by 0 is not a number: a movie without a length stays at 0.
    if (bLoop) c = fDuration > 0.0f ? std::fmod(c, fDuration) : 0.0f;
    // The player may run on by itself only while the clock runs at its normal rate without a jump
    // of more than one second.
    bool bKeep = pBuffer && pBuffer->IsFrameReady() && bRunning && t <= m_fLastTime + 1.0f && pClock &&
                 pClock->GetRate() == 1.0f && std::fabs(pBuffer->GetTime() - c) < kDriftTolerance;
    if (pBuffer) {
      if (!bKeep) pBuffer->SetTime(c);
      pBuffer->Idle();
    }
  }
  m_fLastTime = t;
  // A requested restart stays pending here until the clock runs forward.
  if (!bRunning || (pClock && !pClock->IsForward())) {
    PauseMovie();
  } else if (m_bRestart) {
    m_pMovie->Play();
    m_bRestart = false;
  } else {
    ResumeMovie();
  }
  return kZOk;
}
