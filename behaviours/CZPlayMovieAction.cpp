/*
 * Keeps one movie and one renderer in step: the action holds the settings and the paused flag,
 * while the renderer does the timed playing as a processor of the universe manager. The first
 * start or resume creates the renderer, and later calls enable or disable the same one, so it
 * outlives a stop. Clock events reach the movie through the renderer and leave the action's own
 * state as it is. The movie is not owned, so each change of movie pairs an unbind of the old one
 * with a bind of the new.
 */
#include "CZPlayMovieAction.h"

#include <cmath>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZMovie.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZMovieBuffer.h"
#include "IZMovieRenderer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

CZPlayMovieAction::CZPlayMovieAction()
    : m_pMovie(nullptr), m_pRenderer(nullptr), m_fVolume(1.0f), m_bLoop(true), m_bPaused(false) {}

// The renderer is deleted through the manager that created it, and left alone when there is no
// manager any more.
CZPlayMovieAction::~CZPlayMovieAction() {
  UnbindMovie();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (m_pRenderer && pMgr) pMgr->DeleteProcessor(m_pRenderer);
}

void CZPlayMovieAction::Reset() {
  // Must come before the pointer is cleared, because UnbindMovie works on m_pMovie and does not
  // null it itself.
  UnbindMovie();
  m_pMovie = nullptr;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (m_pRenderer && pMgr) pMgr->DeleteProcessor(m_pRenderer);
  m_pRenderer = nullptr;
  m_fVolume = 1.0f;
  m_bLoop = true;
  m_bPaused = false;
  CZAction::Reset();
}

void CZPlayMovieAction::BindMovie() {
  if (!m_pMovie) return;
  RegisterAsReader(m_pMovie);
  m_pMovie->AddOwner(this);
}

void CZPlayMovieAction::UnbindMovie() {
  if (!m_pMovie) return;
  UnregisterAsReader(m_pMovie);
  // The owner list is addressed by index, so the entry is looked up first; a negative index means
  // this action is not listed.
  int i = m_pMovie->FindOwner(this);
  if (i >= 0) m_pMovie->RemoveOwnerAt(i);
}

void CZPlayMovieAction::AttachMovie(CZMovie* pMovie) {
  SetLoaded();
  UnbindMovie();
  m_pMovie = pMovie;
  BindMovie();
}

void CZPlayMovieAction::SetMovie(CZMovie* pMovie) {
  UnbindMovie();
  m_pMovie = pMovie;
  BindMovie();
  // CreateRenderer passes the movie on only at creation, so a renderer that already exists has to
  // be told of the change.
  if (m_pRenderer) m_pRenderer->SetMovie(pMovie);
}

CZEntity* CZPlayMovieAction::GetData(int) {
  return m_pMovie;
}

// Returns true at once when a renderer exists, so Start and Resume can call it each time. It
// returns false without a manager or when no processor of the right kind can be made.
bool CZPlayMovieAction::CreateRenderer() {
  if (m_pRenderer) return true;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return false;
  CZProcessor* pProcessor = pMgr->CreateProcessor(kZClassMovieRenderer);
  if (!pProcessor) return false;
  // The kind is checked before the static_cast below; a processor of another kind is handed back
  // to the manager instead of being kept.
  if (!pProcessor->IsKindOf(kZClassMovieRenderer)) {
    pMgr->DeleteProcessor(pProcessor);
    return false;
  }
  m_pRenderer = static_cast<IZMovieRenderer*>(pProcessor);
  m_pRenderer->Init(this, m_pMovie);
  pMgr->AddProcessorToCurrentWorld(m_pRenderer, true);
  return true;
}

void CZPlayMovieAction::Start(float fLateness) {
  if (!m_pMovie) return;
  m_bPaused = false;
  if (!CreateRenderer()) return;
  m_pRenderer->Restart();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZClock* pClock = pMgr->GetUniverseClock();
  // The start time is moved back by the lateness, so a late start joins the movie further in:
  // clock time 12.0 with lateness 0.5 gives 11.5. A lateness that is not a number counts as 0, and
  // so does the time of a missing clock.
  m_pRenderer->SetStartTime((pClock ? pClock->GetTime() : 0.0f) - (std::isnan(fLateness) ? 0.0f : fLateness));
  pMgr->EnableProcessor(m_pRenderer);
}

void CZPlayMovieAction::Resume() {
  if (!m_pMovie) return;
  // Tested before the flag is cleared, since the timing continues only after a real pause. A
  // resume without one just enables the renderer.
  if (m_bPaused && m_pRenderer) m_pRenderer->ResumeTiming();
  m_bPaused = false;
  if (!CreateRenderer()) return;
  GetUniverseMgr()->EnableProcessor(m_pRenderer);
}

void CZPlayMovieAction::Stop() {
  if (m_pMovie) {
    m_pMovie->Stop();
    m_bPaused = false;
  }
  if (m_pRenderer) {
    m_pRenderer->ResetTiming();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(m_pRenderer);
  }
}

void CZPlayMovieAction::Pause() {
  if (m_pMovie) {
    m_pMovie->Pause();
    m_bPaused = true;
  }
  if (m_pRenderer) {
    m_pRenderer->PauseTiming();
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->DisableProcessor(m_pRenderer);
  }
}

// A looping movie has no end of its own, so it counts as long as the clock's end time; otherwise
// the buffer's length is used, or 0 without a buffer.
float CZPlayMovieAction::GetDuration() {
  if (!m_pMovie) return 0.0f;
  if (m_bLoop) {
    IZUniverseMgr* pMgr = GetUniverseMgr();
    CZClock* pClock = pMgr ? pMgr->GetUniverseClock() : nullptr;
    return pClock ? pClock->GetEnd() : 0.0f;
  }
  IZMovieBuffer* pBuffer = m_pMovie->GetBuffer();
  return pBuffer ? pBuffer->GetDuration() : 0.0f;
}

bool CZPlayMovieAction::IsRunning() {
  return m_pRenderer && m_pRenderer->IsEnabled();
}

void CZPlayMovieAction::OnClockStarted() {
  if (m_pRenderer) m_pRenderer->ResumeMovie();
}

void CZPlayMovieAction::OnClockStopped() {
  if (m_pRenderer) m_pRenderer->PauseMovie();
}

uint32_t CZPlayMovieAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamPlayMovieLoop) return kZValueBool;
  if (nParamID == kZParamPlayMovieVolume) return kZValueFloat;
  return CZAction::GetParamType(nParamID);
}

bool CZPlayMovieAction::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamPlayMovieLoop) return m_bLoop;
  return CZAction::GetParamBool(nParamID);
}

void CZPlayMovieAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamPlayMovieLoop)
    m_bLoop = bValue;
  else
    CZAction::SetParamBool(nParamID, bValue);
}

float CZPlayMovieAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamPlayMovieVolume) return m_fVolume;
  return CZAction::GetParamFloat(nParamID, nSpace);
}

void CZPlayMovieAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamPlayMovieVolume) {
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
    return;
  }
  // Stored unchanged, except a value that is not a number.
  if (!std::isnan(fValue)) m_fVolume = fValue;
}

int CZPlayMovieAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteBool(m_bLoop);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fVolume);
  return nResult;
}

int CZPlayMovieAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadBool(m_bLoop);
  // Streams older than 1.0.835 hold no volume after the loop flag, so reading ends here and
  // m_fVolume keeps its value.
  if (nResult < 0 || stream.IsVersionOlderThan(1, 0, 835)) return nResult;
  float fVolume = 1.0f;
  nResult = stream.ReadFloat(fVolume);
  if (nResult >= 0 && !std::isnan(fVolume)) m_fVolume = fVolume;
  return nResult;
}

int CZPlayMovieAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? pMgr->WriteEntityReference(stream, m_pMovie) : kZWriteError;
}

int CZPlayMovieAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassMovie, &pEntity);
  if (nResult < 0) return nResult;
  // The old movie is let go only after the reference was read without error, so a failed read
  // leaves the current binding in place. An entity that is not a movie ends as null.
  UnbindMovie();
  m_pMovie = pEntity && pEntity->IsKindOf(kZClassMovie) ? static_cast<CZMovie*>(pEntity) : nullptr;
  BindMovie();
  return nResult;
}
