// The movie buffer of this machine: it plays animated GIFs from memory or from
// a local file, on the engine's clock (the platform's seconds). Frames are
// composed on the GIF's canvas by their disposal rules and scaled into frame
// memory of power-of-two size (at most 512) as the 32-bit alpha, red, green,
// blue pixels that the graph port's texture upload takes, bottom row first.
// Other movie kinds need a movie library, which this machine does not have.
#pragma once

#include <cstdint>
#include <vector>

#include "IZMovieBuffer.h"

class CZGifMovieBuffer : public IZMovieBuffer {
 public:
  // Limits against hostile data: canvas pixels, frames, decoded bytes in all.
  static constexpr int64_t kMaxCanvasPixels = 4096 * 4096;
  static constexpr int32_t kMaxFrames = 10000;
  static constexpr int64_t kMaxDecodedBytes = 256 * 1024 * 1024;
  static constexpr int32_t kMaxTextureSize = 512;

  CZGifMovieBuffer();
  ~CZGifMovieBuffer() override;
  CZGifMovieBuffer(const CZGifMovieBuffer&) = delete;
  CZGifMovieBuffer& operator=(const CZGifMovieBuffer&) = delete;

  int LoadFile(const CZFileSpec& spec) override;
  int LoadMemory(int32_t nCount, const uint8_t* pBytes, int32_t nKind) override;
  // A movie is never opened from an address here: addresses come through the browser.
  int LoadURL(const char* szURL) override;
  void Unload() override;
  int32_t GetWidth() override { return m_nWidth; }
  int32_t GetHeight() override { return m_nHeight; }
  float GetDuration() override { return static_cast<float>(m_dDuration); }
  int32_t GetTextureWidth() override { return m_nTexWidth; }
  int32_t GetTextureHeight() override { return m_nTexHeight; }
  const uint8_t* GetFramePixels() override { return m_Frame.empty() ? nullptr : m_Frame.data(); }
  bool IsValid() override { return m_nWidth > 0 && m_nHeight > 0; }
  void Play() override;
  void Stop() override;
  void Pause() override { Stop(); }
  void Resume() override { Play(); }
  bool IsPlaying() override { return m_bPlaying; }
  float GetTime() override { return static_cast<float>(CurrentTime()); }
  void SetTime(float fSeconds) override;
  bool IsLooping() override { return m_bLooping; }
  void SetLooping(bool bLoop) override { m_bLooping = bLoop; }
  void SetVolume(float fVolume) override;
  bool IsFrameReady() override { return true; }
  void Idle() override;
  void Task() override { Idle(); }

  int64_t GetDecodedBytes() override;
  int32_t GetFrameCount() const { return static_cast<int32_t>(m_Frames.size()); }
  // The frame shown now (-1 without a movie).
  int32_t GetShownFrame() const { return m_nShown; }
  int16_t GetOutputVolume() const { return m_nVolume; }

 private:
  struct SZFrame {
    int32_t m_nLeft, m_nTop, m_nWidth, m_nHeight;
    int32_t m_nDisposal;
    int32_t m_nTransparent;           // -1: none
    double m_dStart;                  // seconds from the movie's start
    std::vector<uint32_t> m_Palette;  // 0xRRGGBB
    std::vector<uint8_t> m_Indices;   // top row first
  };

  static double Now();
  int Decode(const uint8_t* pBytes, int32_t nCount);
  double CurrentTime() const;
  int32_t FrameAt(double dTime) const;
  void ShowFrame(int32_t nFrame);
  void Compose(int32_t nFrame);
  void Scale();

  int32_t m_nWidth, m_nHeight;
  int32_t m_nTexWidth, m_nTexHeight;
  double m_dDuration;
  bool m_bLoaded;
  bool m_bLooping;
  bool m_bPlaying;
  double m_dTime;    // movie time when it last started, stopped or moved
  double m_dAnchor;  // the clock's time then
  int16_t m_nVolume;
  std::vector<SZFrame> m_Frames;
  std::vector<uint32_t> m_Canvas;  // 0xAARRGGBB, top row first
  std::vector<uint32_t> m_Saved;   // the canvas before a frame that restores it
  int32_t m_nComposed;             // the last frame drawn on the canvas; -1 none
  int32_t m_nShown;
  std::vector<uint8_t> m_Frame;  // the frame memory
};

// Makes the GIF player for kind 9; nothing for other kinds.
class CZGifMovieBufferMaker : public IZMovieBufferMaker {
 public:
  IZMovieBuffer* NewMovieBuffer(int32_t nKind) override;
};
