/*
 * Plays a parsed sound by arithmetic on the clock; no sample is read after loading. While running,
 * the position is m_dPosition plus the time since m_dAnchor, so moving a running sound takes
 * setting both. Start sets the anchor and Halt folds the elapsed time into the position. Reaching
 * the end changes no state by itself: IsPlaying compares, and a looping sound goes back only when
 * Idle is called.
 */
#include "CZWaveSoundBuffer.h"

#include <cmath>

#include "ZPlatformServices.h"

CZWaveSoundBuffer::CZWaveSoundBuffer()
    : m_nSoundKind(0),
      m_nSampleRate(0),
      m_nSampleCount(0),
      m_nChannels(0),
      m_nBitsPerSample(0),
      m_bLoaded(false),
      m_bLooping(false),
      m_bRunning(false),
      m_dDuration(0.0),
      m_dPosition(0.0),
      m_dAnchor(0.0),
      m_nVolume(256),
      m_nBalance(0) {}

CZWaveSoundBuffer::~CZWaveSoundBuffer() {
  Unload();
}

double CZWaveSoundBuffer::Now() {
  IZPlatformServices* pServices = ZGetPlatformServices();
  return pServices ? pServices->GetTimeNowSeconds() : 0.0;
}

int CZWaveSoundBuffer::LoadWave(int32_t nCount, const uint8_t* pBytes) {
  // The old sound is gone even when the new bytes are refused; volume and balance stay.
  Unload();
  SZWaveFormat format;
  int nResult = ZParseWave(pBytes, nCount, &format);
  if (nResult < 0) return nResult;
  m_nSampleRate = format.m_nSampleRate;
  m_nSampleCount = format.m_nSampleCount;
  m_nChannels = format.m_nChannels;
  m_nBitsPerSample = format.m_nBitsPerSample;
  // ZParseWave refuses a zero rate, so the division holds: 22050 samples at 44100 give 0.5 s.
  m_dDuration = static_cast<double>(m_nSampleCount) / m_nSampleRate;
  m_dPosition = 0.0;
  m_bLoaded = true;
  return 7;
}

void CZWaveSoundBuffer::Unload() {
  if (m_bLoaded) Stop();
  m_bLoaded = false;
  m_bRunning = false;
  m_bLooping = false;
  m_dDuration = m_dPosition = 0.0;
  m_nSampleRate = m_nSampleCount = m_nChannels = m_nBitsPerSample = 0;
}

double CZWaveSoundBuffer::GetPosition() const {
  if (!m_bRunning) return m_dPosition;
  double d = m_dPosition + (Now() - m_dAnchor);
  // A clock that went back never plays before the start.
  if (d < 0.0) d = 0.0;
  return d > m_dDuration ? m_dDuration : d;
}

void CZWaveSoundBuffer::Start() {
  if (m_bRunning) return;
  m_dAnchor = Now();
  m_bRunning = true;
}

void CZWaveSoundBuffer::Halt() {
  if (!m_bRunning) return;
  // Read while m_bRunning is still set, or GetPosition would return the old position without the
  // elapsed time.
  m_dPosition = GetPosition();
  m_bRunning = false;
}

void CZWaveSoundBuffer::PlayFrom(float fSeconds, bool bLoop) {
  if (!m_bLoaded) return;
  m_bLooping = bLoop;
  if (IsAtEnd()) Halt();
  // Not a number counts as a time before the start: it only stores the flag.
  if (!(fSeconds >= 0.0f)) return;
  // The position is kept in units of 1/10000 s, as an unsigned 32-bit count.
  double dUnits = std::floor(static_cast<double>(fSeconds) * 10000.0);
  // Infinity is capped here too. 1.23456 s gives 12345 units, so 1.2345 s.
  if (dUnits > 4294967295.0) dUnits = 4294967295.0;
  double d = dUnits / 10000.0;
  m_dPosition = d > m_dDuration ? m_dDuration : d;
  // Start returns early when the sound is already running, so the anchor moves here.
  m_dAnchor = Now();
  Start();
}

void CZWaveSoundBuffer::Stop() {
  Halt();
  m_bLooping = false;
}

void CZWaveSoundBuffer::Resume(bool bLoop) {
  if (!m_bLoaded) return;
  m_bLooping = bLoop;
  // Resuming at the end stays there: only a looping sound plays on, after the next Idle rewinds
  // it.
  if (IsAtEnd()) Halt();
  Start();
}

bool CZWaveSoundBuffer::IsPlaying() {
  return m_bLoaded && m_bRunning && !IsAtEnd();
}

void CZWaveSoundBuffer::Rewind() {
  if (!m_bLoaded) return;
  m_dPosition = 0.0;
  m_dAnchor = Now();
}

void CZWaveSoundBuffer::SetVolume(float fVolume) {
  // NaN would pass both range tests below and has no defined integer value.
  if (std::isnan(fVolume)) return;
  if (fVolume < 0.0f) fVolume = 0.0f;
  if (fVolume > 1.0f) fVolume = 1.0f;
  m_nVolume = static_cast<int16_t>(fVolume * 256.0f);
}

void CZWaveSoundBuffer::SetBalance(float fBalance) {
  if (std::isnan(fBalance)) return;
  if (fBalance < -1.0f) fBalance = -1.0f;
  if (fBalance > 1.0f) fBalance = 1.0f;
  m_nBalance = static_cast<int16_t>(fBalance * 128.0f);
}

// Time past the end is dropped: an Idle 0.2 s late starts the loop again at 0, not at 0.2.
void CZWaveSoundBuffer::Idle() {
  // The output keeps running at the end, so going back to the start plays on.
  if (m_bLoaded && m_bLooping && m_bRunning && IsAtEnd()) Rewind();
}

float CZWaveSoundBuffer::GetDuration() {
  return m_bLoaded ? static_cast<float>(m_dDuration) : 0.0f;
}

IZSoundBuffer* CZNullSoundBufferMaker::NewWaveSoundBuffer(CZSoundDevice*, int32_t nCount,
                                                          const uint8_t* pBytes) {
  // The caller owns the result and gives it back through DeleteSoundBuffer.
  CZWaveSoundBuffer* pBuffer = new CZWaveSoundBuffer;
  if (pBuffer->LoadWave(nCount, pBytes) < 0) {
    delete pBuffer;
    return nullptr;
  }
  return pBuffer;
}

int CZNullSoundBufferMaker::NewMediaSoundBuffer(int32_t, const uint8_t*, int32_t, IZSoundBuffer** ppOut) {
  if (ppOut) *ppOut = nullptr;
  return -1;
}

void CZNullSoundBufferMaker::DeleteSoundBuffer(CZSoundDevice*, IZSoundBuffer* pBuffer) {
  if (!pBuffer) return;
  pBuffer->Stop();
  delete pBuffer;
}
