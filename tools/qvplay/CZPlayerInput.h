// The pointer and key input the command-line player sends at clock times, as a
// browser would send a user's: each click, drag or key press given on the
// command line becomes pointer moves, button and key changes handed to the
// framework's event entry, which picks through the viewer's interaction host
// and offers them to the sensors. Also the loading overlay the player shows
// while a stream loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CZFramework;
class CZViewer3D;

// The engine's key code (Windows virtual-key numbering) of a key name: "A" to "Z",
// "0" to "9", "F1" to "F12", "Num0" to "Num9", "Left", "Right", "Up", "Down", "Escape",
// "Tab", "Backspace", "Enter", "Space", "Delete", "Home", "End", "PageUp", "PageDown"
// (case ignored); -1 for another name.
int32_t ZKeyCodeOfName(const char* szName);

// Progress of the stream being loaded (0 to 1): the viewer shows it in its loading overlay
// until the load ends, when the overlay goes.
void ZShowLoadProgress(CZViewer3D* pViewer, float fProgress, bool bEnded);

class CZPlayerInput {
 public:
  // A drag moves the pointer from its start to its end over this many frames.
  static constexpr int kDragFrames = 10;

  explicit CZPlayerInput(double fFrameSeconds) : m_fFrameSeconds(fFrameSeconds) {}

  // "X,Y@SECONDS", "X0,Y0:X1,Y1@SECONDS", "NAME@SECONDS": view pixels from the top-left
  // corner and the clock time of the press. False, adding nothing, for malformed text.
  bool AddClick(const char* szSpec);
  bool AddDrag(const char* szSpec);
  bool AddKey(const char* szSpec);

  // Sends every step due by the clock time (the time the frames ticked so far reached) to the
  // framework's event entry; the pointer is clipped to a view of the size. Call before each tick.
  void Send(CZFramework* pFramework, int32_t nWidth, int32_t nHeight, double fNow);
  size_t GetPendingCount() const { return m_Steps.size() - m_nNext; }

 private:
  enum EKind { kMove, kPress, kRelease, kKeyDown, kKeyUp };
  struct SStep {
    double m_fSeconds;
    EKind m_nKind;
    int32_t m_nA;  // x, or the key code
    int32_t m_nB;  // y
  };
  void Add(double fSeconds, EKind nKind, int32_t a, int32_t b);

  double m_fFrameSeconds;
  std::vector<SStep> m_Steps;  // in time order; same times keep the order they were given
  size_t m_nNext = 0;
};
