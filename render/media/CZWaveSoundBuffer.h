// The WAVE sound buffer of this machine: it plays into a null output, keeping
// the play state, the position, the volume and the balance on the engine's
// clock (the platform's seconds), so that everything a caller can ask of a
// playing sound answers as it would with a device.
#pragma once

#include <cstdint>

#include "IZSoundBuffer.h"
#include "ZWaveFormat.h"

class CZWaveSoundBuffer : public IZSoundBuffer {
 public:
  CZWaveSoundBuffer();
  ~CZWaveSoundBuffer() override;
  CZWaveSoundBuffer(const CZWaveSoundBuffer&) = delete;
  CZWaveSoundBuffer& operator=(const CZWaveSoundBuffer&) = delete;

  // 7, or -4 for bytes that are not a WAVE sound.
  int LoadWave(int32_t nCount, const uint8_t* pBytes);
  void Unload();

  void PlayFromStart(bool bLoop) override { PlayFrom(0.0f, bLoop); }
  void PlayFrom(float fSeconds, bool bLoop) override;
  void Stop() override;
  void Pause() override { Stop(); }
  void Resume(bool bLoop) override;
  bool IsPlaying() override;
  void Rewind() override;
  void SetVolume(float fVolume) override;
  void SetBalance(float fBalance) override;
  void Idle() override;
  float GetDuration() override;
  int32_t GetSampleRate() override { return m_nSampleRate; }
  int32_t GetSampleCount() override { return m_nSampleCount; }
  int32_t GetChannelCount() override { return m_nChannels; }
  int32_t GetBitsPerSample() override { return m_nBitsPerSample; }
  int32_t GetSoundKind() override { return m_nSoundKind; }

  bool IsLoaded() const { return m_bLoaded; }
  bool IsLooping() const { return m_bLooping; }
  // Seconds from the start of the sound.
  double GetPosition() const;
  // The output's settings: volume 0..256, balance -128..128.
  int16_t GetOutputVolume() const { return m_nVolume; }
  int16_t GetOutputBalance() const { return m_nBalance; }

 private:
  static double Now();
  bool IsAtEnd() const { return GetPosition() >= m_dDuration; }
  void Start();
  void Halt();

  int32_t m_nSoundKind;
  int32_t m_nSampleRate;
  int32_t m_nSampleCount;
  int32_t m_nChannels;
  int32_t m_nBitsPerSample;
  bool m_bLoaded;
  bool m_bLooping;
  bool m_bRunning;  // the output's rate is not 0
  double m_dDuration;
  double m_dPosition;  // where the sound was when it last started or halted
  double m_dAnchor;    // the clock's time then
  int16_t m_nVolume;
  int16_t m_nBalance;
};

// The sound players of this machine: WAVE on the null output; no media library,
// so MP3 and MIDI sounds cannot be played (-1).
class CZNullSoundBufferMaker : public IZSoundBufferMaker {
 public:
  IZSoundBuffer* NewWaveSoundBuffer(CZSoundDevice* pDevice, int32_t nCount, const uint8_t* pBytes) override;
  int NewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind,
                          IZSoundBuffer** ppOut) override;
  void DeleteSoundBuffer(CZSoundDevice* pDevice, IZSoundBuffer* pBuffer) override;
};
