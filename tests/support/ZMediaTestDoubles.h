// Media buffers that record the calls they get, for tests that need no platform player.
#pragma once

#include <string>
#include <vector>

#include "IZMovieBuffer.h"
#include "IZSoundBuffer.h"

// Imitates movie and sound playback with plain fields: transport calls append their name to an
// optional log and switch a playing flag, and no time passes by itself. Sizes, durations and load
// results are whatever the test puts in the public fields. One log can be given to several buffers
// to check the order of calls across them; it is not owned and must outlive them.
class CZRecordingMovieBuffer : public IZMovieBuffer {
 public:
  explicit CZRecordingMovieBuffer(std::vector<std::string>* pLog = nullptr) : m_pLog(pLog) {}
  int LoadFile(const CZFileSpec&) override { return Log("LoadFile", m_nLoadResult); }
  int LoadMemory(int32_t nCount, const uint8_t*, int32_t nKind) override {
    // Only the count and kind are kept; the bytes are neither read nor stored.
    m_nLoadedCount = nCount;
    m_nLoadedKind = nKind;
    return Log("LoadMemory", m_nLoadResult);
  }
  int LoadURL(const char*) override { return Log("LoadURL", m_nLoadResult); }
  void Unload() override { Log("Unload"); }
  int32_t GetWidth() override { return m_nWidth; }
  int32_t GetHeight() override { return m_nHeight; }
  float GetDuration() override { return m_fDuration; }
  int32_t GetTextureWidth() override { return m_nTexWidth; }
  int32_t GetTextureHeight() override { return m_nTexHeight; }
  const uint8_t* GetFramePixels() override { return m_pPixels; }
  // Follows the frame size alone, so a new buffer is invalid until a test sets both sides above 0,
  // whatever the load calls returned.
  bool IsValid() override { return m_nWidth > 0 && m_nHeight > 0; }
  void Play() override { Log("Play"), m_bPlaying = true; }
  // Stopping leaves m_fTime where it was; only SetTime moves it.
  void Stop() override { Log("Stop"), m_bPlaying = false; }
  void Pause() override { Log("Pause"), m_bPlaying = false; }
  void Resume() override { Log("Resume"), m_bPlaying = true; }
  bool IsPlaying() override { return m_bPlaying; }
  float GetTime() override { return m_fTime; }
  void SetTime(float f) override { Log("SetTime"), m_fTime = f; }
  bool IsLooping() override { return m_bLooping; }
  void SetLooping(bool b) override { m_bLooping = b; }
  void SetVolume(float f) override { m_fVolume = f; }
  bool IsFrameReady() override { return true; }
  // Named apart from the sound buffer's "SoundIdle", so the two can be told apart in a shared log.
  void Idle() override { Log("MovieIdle"); }
  void Task() override { Log("Task"); }

  // Passes the result through, so a load call can log and return in one statement. Without a log
  // nothing is recorded but the result is the same.
  int Log(const char* sz, int nResult = 0) {
    if (m_pLog) m_pLog->push_back(sz);
    return nResult;
  }
  std::vector<std::string>* m_pLog;
  int m_nLoadResult = 7;
  int32_t m_nLoadedCount = 0, m_nLoadedKind = 0;
  int32_t m_nWidth = 0, m_nHeight = 0, m_nTexWidth = 0, m_nTexHeight = 0;
  float m_fDuration = 0.0f, m_fTime = 0.0f, m_fVolume = 1.0f;
  const uint8_t* m_pPixels = nullptr;
  bool m_bPlaying = false, m_bLooping = false;
};

class CZRecordingSoundBuffer : public IZSoundBuffer {
 public:
  explicit CZRecordingSoundBuffer(std::vector<std::string>* pLog = nullptr) : m_pLog(pLog) {}
  // Shows up in the log as "PlayFrom 0.000000", with " loop" added when looping, because it goes
  // through PlayFrom.
  void PlayFromStart(bool bLoop) override { PlayFrom(0.0f, bLoop); }
  void PlayFrom(float f, bool bLoop) override {
    Log("PlayFrom " + std::to_string(f) + (bLoop ? " loop" : ""));
    // A negative start time is logged but leaves the buffer not playing, and stops one that was.
    m_bPlaying = f >= 0.0f;
  }
  void Stop() override { Log("Stop"), m_bPlaying = false; }
  void Pause() override { Log("Pause"), m_bPlaying = false; }
  // The loop choice is only visible in the log; no looping state is kept.
  void Resume(bool bLoop) override { Log(bLoop ? "Resume loop" : "Resume"), m_bPlaying = true; }
  bool IsPlaying() override { return m_bPlaying; }
  void Rewind() override { Log("Rewind"); }
  void SetVolume(float f) override { m_fVolume = f; }
  void SetBalance(float f) override { m_fBalance = f; }
  void Idle() override { Log("SoundIdle"); }
  float GetDuration() override { return m_fDuration; }
  // The format queries answer 0, so code under test gets no usable sample data from this buffer.
  int32_t GetSampleRate() override { return 0; }
  int32_t GetSampleCount() override { return 0; }
  int32_t GetChannelCount() override { return 0; }
  int32_t GetBitsPerSample() override { return 0; }
  int32_t GetSoundKind() override { return 0; }

  void Log(const std::string& s) {
    if (m_pLog) m_pLog->push_back(s);
  }
  std::vector<std::string>* m_pLog;
  bool m_bPlaying = false;
  float m_fVolume = 1.0f, m_fBalance = 0.0f, m_fDuration = 0.0f;
};
