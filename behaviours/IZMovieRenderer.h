// What the play-movie action asks of the movie renderer, the processor that
// keeps a movie in step with the universe clock. The renderer lives in the
// processors library; the action makes it through the framework's factory
// (class id 123) and drives it through this base.
#pragma once

#include <cstdint>

#include "CZProcessor.h"

class CZMovie;
class CZPlayMovieAction;

constexpr int32_t kZClassMovieRenderer = 123;

class IZMovieRenderer : public CZProcessor {
 public:
  // Stores the action and the movie (no list registration).
  virtual void Init(CZPlayMovieAction* pAction, CZMovie* pMovie) = 0;
  // Another movie; the framework re-sorts the renderer.
  virtual void SetMovie(CZMovie* pMovie) = 0;
  // The player starts at the next evaluation.
  virtual void Restart() = 0;
  virtual void SetStartTime(float fClockTime) = 0;
  virtual void PauseTiming() = 0;
  virtual void ResumeTiming() = 0;
  virtual void ResetTiming() = 0;
  // The clock stopped or runs again.
  virtual void PauseMovie() = 0;
  virtual void ResumeMovie() = 0;
};
