// The process-wide out-of-memory handler.
#pragma once

#include <new>

// The handler that the start-up services install with std::set_new_handler.
std::new_handler ZGetNewHandler();

// Shows the Abort/Retry/Ignore alert with all frameworks suspended. Abort (or an
// alert that cannot be shown) ends the process with a failure status; Retry returns
// so that the allocation is tried again, at most kZMaxOutOfMemoryRetries times in a
// row; Ignore, or one failure more, throws std::bad_alloc for the callbacks to catch.
void ZNewHandler();

constexpr int kZMaxOutOfMemoryRetries = 3;

// Called at the start of each callback from the host so that an earlier
// out-of-memory episode does not use up the retries of the next one.
void ZResetOutOfMemoryRetries();

extern const char* const kZOutOfMemoryText;
extern const char* const kZOutOfMemoryTitle;
constexpr unsigned kZOutOfMemoryStyle = 0x41132;

// Shows the player's out-of-memory alert (Retry and Ignore only end the episode).
void ZReportOutOfMemory();

// Runs the body of a callback from the host: the retries start afresh, and an
// exception that escapes it (the engine expects only a failed allocation)
// shows the out-of-memory alert. False when the body did not complete.
template <class F>
bool ZRunHostEntry(F&& body) {
  ZResetOutOfMemoryRetries();
  try {
    body();
    return true;
  } catch (...) {
    ZReportOutOfMemory();
    return false;
  }
}
