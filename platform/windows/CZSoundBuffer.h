// WAVE sounds on Windows, played from a static DirectSound buffer made on the
// framework's sound device. The bytes are parsed by the engine's own WAVE
// reader (every chunk size checked against the bytes present); only PCM is
// taken. The samples live in the DirectSound buffer alone.
#pragma once

#include <windows.h>

#include <mmsystem.h>
// mmsystem.h first: DirectSound's declarations need the wave formats.
#include <dsound.h>

#include <cstdint>

#include "CZWaveSoundBuffer.h"
#include "IZSoundBuffer.h"

class CZSoundBuffer : public IZSoundBuffer {
 public:
  CZSoundBuffer() = default;
  ~CZSoundBuffer() override { Close(); }
  CZSoundBuffer(const CZSoundBuffer&) = delete;
  CZSoundBuffer& operator=(const CZSoundBuffer&) = delete;

  // 7; -1 without a DirectSound object or when DirectSound refuses the buffer;
  // -4 for bytes that are not a PCM WAVE sound with samples. A refused sound
  // holds nothing.
  int Init(int32_t nCount, const uint8_t* pBytes, IDirectSound* pDirectSound);
  // Stops, then releases the format and the DirectSound buffer.
  void Close();

  void PlayFromStart(bool bLoop) override { PlayFrom(0.0f, bLoop); }
  void PlayFrom(float fSeconds, bool bLoop) override;
  void Stop() override;
  void Pause() override { Stop(); }
  void Resume(bool bLoop) override;
  bool IsPlaying() override;
  void Rewind() override;
  // Hundredths of a decibel: volume 1 is 0, 0 is -4000; balance -1 is -4000
  // (left), 1 is 4000. A value that is not a number keeps the setting.
  void SetVolume(float fVolume) override;
  void SetBalance(float fBalance) override;
  void Idle() override {}
  float GetDuration() override;
  int32_t GetSampleRate() override { return m_nSampleRate; }
  int32_t GetSampleCount() override { return static_cast<int32_t>(m_nSampleCount); }
  int32_t GetChannelCount() override { return m_nChannels; }
  int32_t GetBitsPerSample() override { return m_nBitsPerSample; }
  // 1 once loaded (a WAVE sound), else 0.
  int32_t GetSoundKind() override { return m_pBuffer ? 1 : 0; }

  uint32_t GetSize() const { return m_nSize; }
  IDirectSoundBuffer* GetDirectSoundBuffer() const { return m_pBuffer; }

 private:
  int CreateDirectSoundBuffer(IDirectSound* pDirectSound, const uint8_t* pSamples);

  uint32_t m_nSize = 0;
  WAVEFORMATEX m_Format = {};
  int32_t m_nSampleRate = 0;
  uint32_t m_nSampleCount = 0;
  int32_t m_nChannels = 0;
  int32_t m_nBitsPerSample = 0;
  IDirectSoundBuffer* m_pBuffer = nullptr;  // one reference, owned
};

// The sound players on Windows: a framework's WAVE sounds get DirectSound
// buffers on its device; without a DirectSound device they play into the
// null output as on every build. No media library: MP3 and MIDI answer -1.
class CZWindowsSoundBufferMaker : public IZSoundBufferMaker {
 public:
  IZSoundBuffer* NewWaveSoundBuffer(CZSoundDevice* pDevice, int32_t nCount, const uint8_t* pBytes) override;
  int NewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind,
                          IZSoundBuffer** ppOut) override;
  void DeleteSoundBuffer(CZSoundDevice* pDevice, IZSoundBuffer* pBuffer) override;

 private:
  CZNullSoundBufferMaker m_Null;
};
