// What the command-line player tells its user about a load: why a file cannot
// be read, what a refused stream got wrong, and when progress is worth a line.
#pragma once

#include <cstdint>
#include <string>

class CZDownloaderZWS;

// Why the file cannot be read ("no such file", "it is a folder", "it is larger
// than N MiB", "it cannot be opened"); empty when it can be read.
std::string ZUnreadableFileReason(const char* szPath, uint64_t nMaxBytes);

// The sentence for a load the downloader refused: "not a stream file", "made by
// a newer version", "the stream is damaged (block 3)" and so on.
std::string ZRefusedStreamText(CZDownloaderZWS& downloader);

// The sentence for bytes that ended before the stream did.
std::string ZEndedEarlyText(uint64_t nBytes);

// Lets a progress line through at most once per interval of seconds, and always
// the one that reaches the whole.
class CZProgressThrottle {
 public:
  explicit CZProgressThrottle(double fInterval = 0.1) : m_fInterval(fInterval) {}
  bool Admit(double fNow, float fFraction);

 private:
  double m_fInterval;
  double m_fLastTime = 0.0;
  float m_fLastFraction = -1.0f;
  bool m_bAny = false;
};
