// The platform's sound player as the sound map, the play-sound action and the
// frame tick drive it. WAVE sounds play through the framework's sound device;
// other kinds (MP3, MIDI) through the platform's media library where it has one.
// Owners release buffers through ZDeleteSoundBuffer.
#pragma once

#include <cstdint>

class CZSoundDevice;

class IZSoundBuffer {
 public:
  virtual ~IZSoundBuffer() {}
  virtual void PlayFromStart(bool bLoop) = 0;
  // Stores the loop flag and plays from a time; a negative time only stores the flag.
  virtual void PlayFrom(float fSeconds, bool bLoop) = 0;
  // Stop and Pause keep the position and clear looping.
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume(bool bLoop) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Rewind() = 0;
  virtual void SetVolume(float fVolume) = 0;
  virtual void SetBalance(float fBalance) = 0;
  // The frame tick's call, once per tick after drawing: a looping sound that ended starts over.
  virtual void Idle() = 0;
  virtual float GetDuration() = 0;
  virtual int32_t GetSampleRate() = 0;
  virtual int32_t GetSampleCount() = 0;
  virtual int32_t GetChannelCount() = 0;
  virtual int32_t GetBitsPerSample() = 0;
  virtual int32_t GetSoundKind() = 0;
};

// The platform's sound players.
class IZSoundBufferMaker {
 public:
  virtual ~IZSoundBufferMaker() {}
  // A loaded WAVE buffer, or null when the bytes are not a WAVE sound it can play.
  virtual IZSoundBuffer* NewWaveSoundBuffer(CZSoundDevice* pDevice, int32_t nCount,
                                            const uint8_t* pBytes) = 0;
  // A sound of kind 1 (WAVE), 2 (MP3) or 3 (MIDI) through the media library:
  // 7 with the buffer, negative (and null) when it cannot be played here.
  virtual int NewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind,
                                  IZSoundBuffer** ppOut) = 0;
  virtual void DeleteSoundBuffer(CZSoundDevice* pDevice, IZSoundBuffer* pBuffer) = 0;
};

// Installs the maker (null uninstalls); returns the previous one.
IZSoundBufferMaker* ZSetSoundBufferMaker(IZSoundBufferMaker* pMaker);
// Null without a maker or when the load fails.
IZSoundBuffer* ZNewWaveSoundBuffer(CZSoundDevice* pDevice, int32_t nCount, const uint8_t* pBytes);
// -1 without a maker.
int ZNewMediaSoundBuffer(int32_t nCount, const uint8_t* pBytes, int32_t nKind, IZSoundBuffer** ppOut);
// Nothing for null; else stops, unloads and deletes.
void ZDeleteSoundBuffer(CZSoundDevice* pDevice, IZSoundBuffer* pBuffer);
