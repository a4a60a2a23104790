/*
 * Plays PCM wave data from memory through DirectSound. CZWindowsSoundBufferMaker creates
 * CZSoundBuffer objects when the device has a DirectSound object and passes the work to m_Null
 * otherwise. Init parses the wave, fills m_Format and m_nSize and copies the samples into a new
 * DirectSound buffer; playback and control then work on m_pBuffer and do nothing while it is null.
 * Close brings the object back to its empty state, and Init starts with it, so an object can be
 * loaded again.
 */
#include "CZSoundBuffer.h"

#include <cmath>
#include <cstring>

#include "CZDirectSoundObject.h"
#include "CZSoundDevice.h"
#include "ZResult.h"
#include "ZWaveFormat.h"

namespace {

constexpr int32_t kFormatPcm = 1;
// DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2
constexpr DWORD kBufferFlags = 0x100C2;

IDirectSound* DirectSoundOf(CZSoundDevice* pDevice) {
  if (!pDevice) return nullptr;
  // A device with another kind of sound object gives null here, which sends NewWaveSoundBuffer to
  // m_Null.
  CZDirectSoundObject* pObject = dynamic_cast<CZDirectSoundObject*>(pDevice->GetSoundObject());
  return pObject ? pObject->GetDirectSound() : nullptr;
}

}  // namespace

int CZSoundBuffer::Init(int32_t nCount, const uint8_t* pBytes, IDirectSound* pDirectSound) {
  Close();
  if (!pDirectSound) return kZFail;
  SZWaveFormat wave;
  // The upper limits make sure the casts to WORD below lose nothing.
  if (ZParseWave(pBytes, nCount, &wave) < 0 || wave.m_nFormatTag != kFormatPcm || wave.m_nDataSize <= 0 ||
      wave.m_nChannels > 0xFFFF || wave.m_nBlockAlign > 0xFFFF || wave.m_nBitsPerSample > 0xFFFF)
    return kZReadError;
  m_Format.wFormatTag = WAVE_FORMAT_PCM;
  m_Format.nChannels = static_cast<WORD>(wave.m_nChannels);
  m_Format.nSamplesPerSec = static_cast<DWORD>(wave.m_nSampleRate);
  // Multiplied in 64 bits, then cut to a DWORD: 44100 Hz with 4-byte blocks gives 176400 bytes per
  // second.
  m_Format.nAvgBytesPerSec = static_cast<DWORD>(static_cast<uint64_t>(wave.m_nSampleRate) *
                                                static_cast<uint32_t>(wave.m_nBlockAlign));
  m_Format.nBlockAlign = static_cast<WORD>(wave.m_nBlockAlign);
  m_Format.wBitsPerSample = static_cast<WORD>(wave.m_nBitsPerSample);
  m_Format.cbSize = 0;
  m_nSize = static_cast<uint32_t>(wave.m_nDataSize);
  // Reads m_Format and m_nSize, so both must be set before this call.
  if (CreateDirectSoundBuffer(pDirectSound, pBytes + wave.m_nDataOffset) != kZOk) {
    Close();
    return kZFail;
  }
  m_nSampleRate = wave.m_nSampleRate;
  // Counts blocks across all channels: 176400 bytes in 4-byte blocks are 44100 samples.
  m_nSampleCount = m_nSize / m_Format.nBlockAlign;
  m_nChannels = wave.m_nChannels;
  m_nBitsPerSample = wave.m_nBitsPerSample;
  return kZOk;
}

int CZSoundBuffer::CreateDirectSoundBuffer(IDirectSound* pDirectSound, const uint8_t* pSamples) {
  DSBUFFERDESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(DSBUFFERDESC);
  // The pan and volume flags are what allow SetPan and SetVolume to work on this buffer.
  desc.dwFlags = kBufferFlags;
  desc.dwBufferBytes = m_nSize;
  desc.lpwfxFormat = &m_Format;
  IDirectSoundBuffer* pBuffer = nullptr;
  if (FAILED(pDirectSound->CreateSoundBuffer(&desc, &pBuffer, nullptr)) || !pBuffer) return kZFail;
  void* pRegion = nullptr;
  DWORD nRegion = 0;
  // The lock starts at 0 and spans the whole buffer, so it cannot wrap and no second region is
  // asked for.
  bool bOk = SUCCEEDED(pBuffer->Lock(0, m_nSize, &pRegion, &nRegion, nullptr, nullptr, 0)) && pRegion;
  if (bOk) {
    // The samples are copied, so the caller's bytes are not needed after Init.
    std::memcpy(pRegion, pSamples, nRegion < m_nSize ? nRegion : m_nSize);
    bOk = SUCCEEDED(pBuffer->Unlock(pRegion, nRegion, nullptr, 0));
  }
  // Full volume, centred: both must be settable, or the sound could not be controlled.
  bOk = bOk && SUCCEEDED(pBuffer->SetVolume(0)) && SUCCEEDED(pBuffer->SetPan(0));
  if (!bOk) {
    pBuffer->Release();
    return kZFail;
  }
  // Stored only once every step has worked; until then the buffer is released here on failure.
  m_pBuffer = pBuffer;
  return kZOk;
}

void CZSoundBuffer::Close() {
  if (m_pBuffer) {
    m_pBuffer->Stop();
    m_pBuffer->Release();
  }
  m_pBuffer = nullptr;
  m_nSize = 0;
  m_Format = WAVEFORMATEX();
  m_nSampleRate = 0;
  m_nSampleCount = 0;
  m_nChannels = 0;
  m_nBitsPerSample = 0;
}

void CZSoundBuffer::PlayFrom(float fSeconds, bool bLoop) {
  // The negated test also turns away NaN.
  if (!m_pBuffer || !(fSeconds >= 0.0f)) return;
  const double dStart = static_cast<double>(m_nSampleRate) * static_cast<double>(fSeconds);
  // The start must lie before the last sample: in a one-second sound at 44100 Hz, 1.0 gives 44100,
  // which is not below 44099, so nothing happens.
  if (!(dStart < static_cast<double>(m_nSampleCount) - 1.0)) return;
  const int64_t nStart = static_cast<int64_t>(dStart);
  DWORD nStatus = 0;
  if (FAILED(m_pBuffer->GetStatus(&nStatus))) return;
  // Samples to bytes: 0.5 s at 44100 Hz, 16 bits and 2 channels is sample 22050, byte 88200.
  const int64_t nPosition = static_cast<int64_t>(m_nBitsPerSample) * m_nChannels * nStart / 8;
  if (nPosition < 0 || nPosition >= m_nSize) return;
  m_pBuffer->SetCurrentPosition(static_cast<DWORD>(nPosition));
  // A playing buffer just goes on from the new position, and bLoop has no effect on it.
  if (nStatus & DSBSTATUS_PLAYING) return;
  m_pBuffer->Play(0, 0, bLoop ? DSBPLAY_LOOPING : 0);
}

void CZSoundBuffer::Stop() {
  if (m_pBuffer) m_pBuffer->Stop();
}

void CZSoundBuffer::Resume(bool bLoop) {
  if (!m_pBuffer) return;
  DWORD nStatus = 0;
  if (SUCCEEDED(m_pBuffer->GetStatus(&nStatus)) && (nStatus & DSBSTATUS_PLAYING)) return;
  // Starts at the buffer's current position, which Stop does not reset; Rewind does that.
  m_pBuffer->Play(0, 0, bLoop ? DSBPLAY_LOOPING : 0);
}

bool CZSoundBuffer::IsPlaying() {
  if (!m_pBuffer) return false;
  DWORD nStatus = 0;
  // If the status cannot be read, the sound counts as playing.
  if (FAILED(m_pBuffer->GetStatus(&nStatus))) return true;
  return (nStatus & DSBSTATUS_PLAYING) != 0;
}

void CZSoundBuffer::Rewind() {
  if (m_pBuffer) m_pBuffer->SetCurrentPosition(0);
}

void CZSoundBuffer::SetVolume(float fVolume) {
  if (!m_pBuffer || std::isnan(fVolume)) return;
  const float f = fVolume < 0.0f ? 0.0f : (fVolume > 1.0f ? 1.0f : fVolume);
  // DirectSound takes hundredths of a decibel: 1 gives 0, 0.5 gives -2000 (-20 dB) and 0 gives
  // -4000 (-40 dB).
  m_pBuffer->SetVolume(static_cast<LONG>((f - 1.0f) * 4000.0f));
}

void CZSoundBuffer::SetBalance(float fBalance) {
  if (!m_pBuffer || std::isnan(fBalance)) return;
  const float f = fBalance < -1.0f ? -1.0f : (fBalance > 1.0f ? 1.0f : fBalance);
  // The sign picks the side: -1 gives -4000, which lowers the right channel by 40 dB.
  m_pBuffer->SetPan(static_cast<LONG>(f * 4000.0f));
}

float CZSoundBuffer::GetDuration() {
  // The rate is 0 until Init succeeds and after Close, so this also prevents a division by zero.
  if (m_nSampleRate < 1) return 0.0f;
  return static_cast<float>(m_nSampleCount) / static_cast<float>(m_nSampleRate);
}

IZSoundBuffer* CZWindowsSoundBufferMaker::NewWaveSoundBuffer(CZSoundDevice* pDevice, int32_t nCount,
                                                             const uint8_t* pBytes) {
  IDirectSound* pDirectSound = DirectSoundOf(pDevice);
  if (!pDirectSound) return m_Null.NewWaveSoundBuffer(pDevice, nCount, pBytes);
  CZSoundBuffer* pBuffer = new CZSoundBuffer();
  // Once DirectSound is there, data that cannot be loaded gives null and not a buffer from m_Null.
  if (pBuffer->Init(nCount, pBytes, pDirectSound) != kZOk) {
    delete pBuffer;
    return nullptr;
  }
  return pBuffer;
}

int CZWindowsSoundBufferMaker::NewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind,
                                                   IZSoundBuffer** ppOut) {
  return m_Null.NewMediaSoundBuffer(nCount, pBytes, nKind, ppOut);
}

void CZWindowsSoundBufferMaker::DeleteSoundBuffer(CZSoundDevice* pDevice, IZSoundBuffer* pBuffer) {
  // The cast tells which maker a buffer came from; a null pBuffer also goes to m_Null.
  CZSoundBuffer* pDirect = dynamic_cast<CZSoundBuffer*>(pBuffer);
  if (!pDirect) {
    m_Null.DeleteSoundBuffer(pDevice, pBuffer);
    return;
  }
  pDirect->Close();
  delete pDirect;
}
