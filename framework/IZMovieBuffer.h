// The platform's movie player as the movie map, the movie renderer, the
// play-movie action and the frame tick drive it. The frame memory is texture
// width x texture height pixels in the layout the graph port's texture upload
// takes; each platform layer supplies the player and installs its maker.
#pragma once

#include <cstdint>

class CZFileSpec;

class IZMovieBuffer {
 public:
  virtual ~IZMovieBuffer() {}
  // 7, or negative on failure (the caller then unloads and deletes the buffer).
  virtual int LoadFile(const CZFileSpec& spec) = 0;
  // The buffer keeps its own copy of the bytes.
  virtual int LoadMemory(int32_t nCount, const uint8_t* pBytes, int32_t nKind) = 0;
  // A movie the platform streams itself; size and duration may come later.
  virtual int LoadURL(const char* szURL) = 0;
  // Stops and frees everything; the buffer can load again.
  virtual void Unload() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual float GetDuration() = 0;
  virtual int32_t GetTextureWidth() = 0;
  virtual int32_t GetTextureHeight() = 0;
  virtual const uint8_t* GetFramePixels() = 0;
  virtual bool IsValid() = 0;
  virtual void Play() = 0;
  // Stop keeps the current time.
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool IsPlaying() = 0;
  virtual float GetTime() = 0;
  // Clamped to [0, duration].
  virtual void SetTime(float fSeconds) = 0;
  virtual bool IsLooping() = 0;
  virtual void SetLooping(bool bLoop) = 0;
  virtual void SetVolume(float fVolume) = 0;
  // True when the movie runs on its own clock once started.
  virtual bool IsFrameReady() = 0;
  virtual void Idle() = 0;
  // The frame tick's call, once per tick after drawing.
  virtual void Task() = 0;
  // The memory the decoded movie holds, for the universe's media budget.
  virtual int64_t GetDecodedBytes() { return int64_t(GetTextureWidth()) * GetTextureHeight() * 4; }
};

// Makes the platform's movie player for a kind (5 to 9); null when there is none.
class IZMovieBufferMaker {
 public:
  virtual ~IZMovieBufferMaker() {}
  virtual IZMovieBuffer* NewMovieBuffer(int32_t nKind) = 0;
};

// Installs the maker (null uninstalls); returns the previous one.
IZMovieBufferMaker* ZSetMovieBufferMaker(IZMovieBufferMaker* pMaker);
// Null without a maker.
IZMovieBuffer* ZNewMovieBuffer(int32_t nKind);
