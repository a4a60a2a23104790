/*
 * Plays a sound in step with the universe clock by keeping the wanted play state apart from what
 * the sound is really doing. Start, resume, stop and pause record the wanted state in any case,
 * but touch the sound only while the clock runs. When the clock starts, the recorded state is
 * applied to the sound, and a start that had to wait is made then with its stored lateness. Volume
 * and balance are kept here and passed to the sound's buffer before playing.
 */
#include "CZPlaySoundAction.h"

#include <cmath>

#include "CZClock.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSound.h"
#include "CZTypedValue.h"
#include "IZSoundBuffer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

CZPlaySoundAction::CZPlaySoundAction()
    : m_pSound(nullptr),
      m_fVolume(1.0f),
      m_fBalance(0.0f),
      m_bLoop(false),
      m_bPaused(false),
      m_bStartPending(false),
      m_nPlayState(kStateStopped),
      m_fPendingLateness(0.0f) {}

CZPlaySoundAction::~CZPlaySoundAction() {
  UnbindSound();
}

void CZPlaySoundAction::Reset() {
  // Runs while m_pSound still points at the old sound, because UnbindSound needs it to remove the
  // reader and owner entries.
  UnbindSound();
  m_pSound = nullptr;
  m_fVolume = 1.0f;
  m_fBalance = 0.0f;
  m_bLoop = false;
  m_bPaused = false;
  m_bStartPending = false;
  m_nPlayState = kStateStopped;
  m_fPendingLateness = 0.0f;
  CZAction::Reset();
}

CZClock* CZPlaySoundAction::GetClock() const {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? pMgr->GetUniverseClock() : nullptr;
}

bool CZPlaySoundAction::IsClockRunning() const {
  CZClock* pClock = GetClock();
  return pClock && pClock->IsRunning();
}

void CZPlaySoundAction::BindSound() {
  if (!m_pSound) return;
  RegisterAsReader(m_pSound);
  m_pSound->AddOwner(this);
}

void CZPlaySoundAction::UnbindSound() {
  if (!m_pSound) return;
  UnregisterAsReader(m_pSound);
  int i = m_pSound->FindOwner(this);
  if (i >= 0) m_pSound->RemoveOwnerAt(i);
}

void CZPlaySoundAction::AttachSound(CZSound* pSound) {
  SetLoaded();
  UnbindSound();
  m_pSound = pSound;
  BindSound();
}

void CZPlaySoundAction::SetSound(CZSound* pSound) {
  UnbindSound();
  m_pSound = pSound;
  BindSound();
}

CZEntity* CZPlaySoundAction::GetData(int) {
  return m_pSound;
}

// Called before playing starts or continues, so that the buffer has this action's levels whatever
// it held before. Without a sound or a buffer the levels simply stay stored here.
void CZPlaySoundAction::PassLevels() {
  IZSoundBuffer* pBuffer = m_pSound ? m_pSound->GetBuffer() : nullptr;
  if (!pBuffer) return;
  pBuffer->SetVolume(m_fVolume);
  pBuffer->SetBalance(m_fBalance);
}

void CZPlaySoundAction::SetVolume(float fVolume) {
  // Comparisons with a value that is not a number are false, so it would pass the clamp below
  // unchanged; it is dropped here instead. Other values are held to 0 to 1, so 1.5 is stored as
  // 1.0.
  if (std::isnan(fVolume)) return;
  m_fVolume = fVolume < 0.0f ? 0.0f : (fVolume > 1.0f ? 1.0f : fVolume);
  if (IZSoundBuffer* pBuffer = m_pSound ? m_pSound->GetBuffer() : nullptr) pBuffer->SetVolume(m_fVolume);
}

void CZPlaySoundAction::SetBalance(float fBalance) {
  if (std::isnan(fBalance)) return;
  // Balance is held to -1 to 1, so -3 becomes -1.
  m_fBalance = fBalance < -1.0f ? -1.0f : (fBalance > 1.0f ? 1.0f : fBalance);
  if (IZSoundBuffer* pBuffer = m_pSound ? m_pSound->GetBuffer() : nullptr) pBuffer->SetBalance(m_fBalance);
}

// Playback.

void CZPlaySoundAction::Start(float fLateness) {
  // Read once, so that the choice to play now and the choice to wait below rest on the same
  // answer.
  bool bClock = IsClockRunning();
  if (bClock && m_pSound) {
    PassLevels();
    // The loop flag counts only while the manager runs. Otherwise the sound plays once, and only
    // if the clock goes forward; with a backward clock nothing is played.
    IZUniverseMgr* pMgr = GetUniverseMgr();
    // A late start skips the part of the sound that is already past.
    if (pMgr && pMgr->IsRunning())
      m_pSound->PlayFrom(fLateness, m_bLoop);
    else if (GetClock()->IsForward())
      m_pSound->PlayFrom(fLateness, false);
    m_bPaused = false;
  }
  // Set even when nothing was played. With a stopped clock, Start(0.25) leaves the state playing,
  // the start pending and 0.25 stored, and OnClockStarted then calls Start(0.25).
  m_nPlayState = kStatePlaying;
  if (!bClock) m_bStartPending = true;
  m_fPendingLateness = fLateness;
}

void CZPlaySoundAction::Resume() {
  if (IsClockRunning() && m_pSound) {
    PassLevels();
    IZUniverseMgr* pMgr = GetUniverseMgr();
    m_pSound->Resume(pMgr && pMgr->IsRunning() ? m_bLoop : false);
    m_bPaused = false;
  }
  // No start is marked as pending here, so unless one was already waiting, the next clock start
  // continues the sound instead of starting it afresh.
  m_nPlayState = kStatePlaying;
}

void CZPlaySoundAction::Stop() {
  if (IsClockRunning() && m_pSound) {
    m_pSound->Stop();
    m_bPaused = false;
  }
  // Recorded even with a stopped clock; OnClockStarted then calls Stop again, this time reaching
  // the sound.
  m_nPlayState = kStateStopped;
}

void CZPlaySoundAction::Pause() {
  if (IsClockRunning() && m_pSound) {
    m_pSound->Pause();
    // Set only when the sound was really told to pause, whereas m_nPlayState below records the
    // wish in any case.
    m_bPaused = true;
  }
  m_nPlayState = kStatePaused;
}

void CZPlaySoundAction::GotoStart() {
  if (m_pSound) m_pSound->Rewind();
}

float CZPlaySoundAction::GetDuration() {
  if (!m_pSound) return 0.0f;
  // A looping sound has no end of its own, so the clock's end time stands for its length.
  if (m_bLoop) {
    CZClock* pClock = GetClock();
    return pClock ? pClock->GetEnd() : 0.0f;
  }
  return m_pSound->GetDuration();
}

// Asks the sound itself, so the answer can differ from m_nPlayState, for example while a start
// waits for the clock.
bool CZPlaySoundAction::IsRunning() {
  return m_pSound && m_pSound->IsPlaying();
}

void CZPlaySoundAction::OnClockStarted() {
  switch (m_nPlayState) {
    case kStatePlaying:
      if (m_bStartPending) {
        // Cleared before the call, because Start sets the flag again if it finds the clock not
        // running.
        m_bStartPending = false;
        Start(m_fPendingLateness);
      } else {
        Resume();
      }
      break;
    case kStatePaused:
      Pause();
      break;
    default:
      Stop();
      break;
  }
}

// Pauses the sound directly and not through this class's Pause, which would record the paused
// state and keep the next clock start from resuming.
void CZPlaySoundAction::OnClockStopped() {
  // The play state stays, so the next clock start resumes the sound.
  if (IsRunning() && !IsPaused()) m_pSound->Pause();
}

// Parameters.

uint32_t CZPlaySoundAction::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamPlaySoundLoop:
      return kZValueBool;
    case kZParamPlaySoundVolume:
    case kZParamPlaySoundBalance:
      return kZValueFloat;
    default:
      return CZAction::GetParamType(nParamID);
  }
}

bool CZPlaySoundAction::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamPlaySoundLoop) return m_bLoop;
  return CZAction::GetParamBool(nParamID);
}

void CZPlaySoundAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamPlaySoundLoop) {
    // Takes effect at the next start or resume, since the flag is handed to the sound only there.
    m_bLoop = bValue;
    return;
  }
  CZAction::SetParamBool(nParamID, bValue);
}

float CZPlaySoundAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamPlaySoundVolume) return m_fVolume;
  if (nParamID == kZParamPlaySoundBalance) return m_fBalance;
  return CZAction::GetParamFloat(nParamID, nSpace);
}

// Volume and balance go through their setters, so they are clamped and reach the buffer at once.
void CZPlaySoundAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamPlaySoundVolume)
    SetVolume(fValue);
  else if (nParamID == kZParamPlaySoundBalance)
    SetBalance(fValue);
  else
    CZAction::SetParamFloat(nParamID, nSpace, fValue);
}

// Stream.

int CZPlaySoundAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteBool(m_bLoop);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fVolume);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fBalance);
  return nResult;
}

int CZPlaySoundAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult >= 0) nResult = stream.ReadBool(m_bLoop);
  // Streams older than 1.0.816 end after the loop flag, so both levels keep their values.
  if (nResult < 0 || stream.IsVersionOlderThan(1, 0, 816)) return nResult;
  // Both levels are read into locals first, so a failure at the balance leaves the stored volume
  // unchanged too.
  float fVolume = 1.0f, fBalance = 0.0f;
  nResult = stream.ReadFloat(fVolume);
  if (nResult >= 0) nResult = stream.ReadFloat(fBalance);
  if (nResult < 0) return nResult;
  // Read without clamping; a value that is not a number keeps the default.
  if (!std::isnan(fVolume)) m_fVolume = fVolume;
  if (!std::isnan(fBalance)) m_fBalance = fBalance;
  return nResult;
}

int CZPlaySoundAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? pMgr->WriteEntityReference(stream, m_pSound) : kZWriteError;
}

int CZPlaySoundAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassSound, &pEntity);
  if (nResult < 0) return nResult;
  // Reached only after a successful read, so an error keeps the current sound bound. An entity of
  // another kind ends as null, and BindSound then does nothing.
  UnbindSound();
  m_pSound = pEntity && pEntity->IsKindOf(kZClassSound) ? static_cast<CZSound*>(pEntity) : nullptr;
  BindSound();
  return nResult;
}
