/*
 * Turns click, drag and key texts into a time-ordered list of steps and replays them into a
 * framework as its clock advances. The adding methods parse the whole text before they queue
 * anything, so malformed text leaves the list as it was. m_nNext divides m_Steps into steps
 * already sent and steps pending: Add inserts only into the pending part, and Send moves the
 * border forward. The loading overlay function is independent of that list.
 */
#include "CZPlayerInput.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZMouseState.h"
#include "CZViewer3D.h"

namespace {

constexpr int kLeftButton = 0;
// Times and places beyond these are typing mistakes, not input.
constexpr double kMaxSeconds = 1000000.0 / 30.0;
// Small enough that the casts to int32_t in ParsePoint lose nothing.
constexpr long kMaxCoordinate = 65535;

struct SZKeyName {
  const char* m_szName;
  int32_t m_nCode;
};
const SZKeyName kNamedKeys[] = {{"Left", 37},   {"Up", 38},      {"Right", 39},    {"Down", 40},
                                {"Escape", 27}, {"Tab", 9},      {"Backspace", 8}, {"Enter", 13},
                                {"Space", 32},  {"Delete", 46},  {"Home", 36},     {"End", 35},
                                {"PageUp", 33}, {"PageDown", 34}};

bool SameText(const std::string& a, const char* b) {
  // Equal lengths are settled first, which keeps the index within b.
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A whole decimal number from 0 to nMax, and nothing else.
bool ParseCount(const std::string& s, long nMax, long* pOut) {
  // strtol by itself would accept leading spaces and a sign, so the first character has to be a
  // digit.
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  char* pEnd = nullptr;
  const long n = std::strtol(s.c_str(), &pEnd, 10);
  // Trailing text leaves pEnd short of the end, and an overflowing number comes back as LONG_MAX,
  // which is above nMax.
  if (*pEnd || n < 0 || n > nMax) return false;
  *pOut = n;
  return true;
}

// Splits at the first comma, so "1,2,3" fails because "2,3" is not a number; the outputs are
// written only when both halves parse.
bool ParsePoint(const std::string& s, int32_t* pX, int32_t* pY) {
  const size_t nComma = s.find(',');
  long x = 0, y = 0;
  if (nComma == std::string::npos || !ParseCount(s.substr(0, nComma), kMaxCoordinate, &x) ||
      !ParseCount(s.substr(nComma + 1), kMaxCoordinate, &y))
    return false;
  *pX = static_cast<int32_t>(x);
  *pY = static_cast<int32_t>(y);
  return true;
}

// Splits "WHAT@SECONDS" at its last '@'.
bool SplitTime(const char* szSpec, std::string* pWhat, double* pSeconds) {
  if (!szSpec) return false;
  const std::string s(szSpec);
  const size_t nAt = s.rfind('@');
  // An empty time is refused here, but an empty part before the '@' passes and is left for the
  // point or key parser to reject.
  if (nAt == std::string::npos || nAt + 1 >= s.size()) return false;
  const std::string sTime = s.substr(nAt + 1);
  char* pEnd = nullptr;
  const double f = std::strtod(sTime.c_str(), &pEnd);
  // NaN fails both comparisons.
  if (*pEnd || !(f >= 0.0 && f <= kMaxSeconds)) return false;
  *pWhat = s.substr(0, nAt);
  *pSeconds = f;
  return true;
}

}  // namespace

int32_t ZKeyCodeOfName(const char* szName) {
  if (!szName || !*szName) return -1;
  const std::string s(szName);
  const unsigned char c = static_cast<unsigned char>(s[0]);
  // Letters give their capital's code: "b" and "B" are both 66.
  if (s.size() == 1 && std::isalpha(c)) return std::toupper(c);
  if (s.size() == 1 && std::isdigit(c)) return c;
  long n = 0;
  // "F1" gives 112 and "F12" gives 123; "F0" and "F13" fall outside the range, and a lone "F" was
  // already taken as a letter.
  if (s.size() >= 2 && (s[0] == 'F' || s[0] == 'f') && ParseCount(s.substr(1), 12, &n) && n >= 1)
    return static_cast<int32_t>(111 + n);
  if (s.size() == 4 && SameText(s.substr(0, 3), "Num") && std::isdigit(static_cast<unsigned char>(s[3])))
    return 96 + (s[3] - '0');
  for (const SZKeyName& key : kNamedKeys)
    if (SameText(s, key.m_szName)) return key.m_nCode;
  return -1;
}

void ZShowLoadProgress(CZViewer3D* pViewer, float fProgress, bool bEnded) {
  if (!pViewer) return;
  pViewer->SetLoadingProgress(fProgress);
  // The test reads the progress back from the viewer, and bEnded removes the overlay even if the
  // load stopped short of 1.
  if (bEnded || pViewer->GetLoadingProgress() >= 1.0f)
    pViewer->ClearDisplayFlags(kZViewOptionLoading);
  else
    pViewer->SetDisplayFlags(kZViewOptionLoading);
}

void CZPlayerInput::Add(double fSeconds, EKind nKind, int32_t a, int32_t b) {
  // After every step of the same time or earlier that is still to be sent.
  auto it = std::upper_bound(m_Steps.begin() + static_cast<std::ptrdiff_t>(m_nNext), m_Steps.end(), fSeconds,
                             [](double f, const SStep& step) { return f < step.m_fSeconds; });
  // A step whose time has already passed lands at the front of the pending part and goes out with
  // the next Send.
  m_Steps.insert(it, SStep{fSeconds, nKind, a, b});
}

bool CZPlayerInput::AddClick(const char* szSpec) {
  std::string sWhat;
  double fSeconds = 0.0;
  int32_t x = 0, y = 0;
  if (!SplitTime(szSpec, &sWhat, &fSeconds) || !ParsePoint(sWhat, &x, &y)) return false;
  // The move and the press share one time and Add keeps their order, so the pointer is in place
  // before the button goes down.
  Add(fSeconds, kMove, x, y);
  Add(fSeconds, kPress, x, y);
  // The button comes up a frame later, as a user's click does.
  Add(fSeconds + m_fFrameSeconds, kRelease, x, y);
  return true;
}

bool CZPlayerInput::AddDrag(const char* szSpec) {
  std::string sWhat;
  double fSeconds = 0.0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!SplitTime(szSpec, &sWhat, &fSeconds)) return false;
  const size_t nColon = sWhat.find(':');
  if (nColon == std::string::npos || !ParsePoint(sWhat.substr(0, nColon), &x0, &y0) ||
      !ParsePoint(sWhat.substr(nColon + 1), &x1, &y1))
    return false;
  Add(fSeconds, kMove, x0, y0);
  Add(fSeconds, kPress, x0, y0);
  for (int i = 1; i <= kDragFrames; ++i) {
    // Multiplying before dividing keeps the steps even and makes the last one land exactly on the
    // end: from 0 to 100, step 3 gives 30 and step 10 gives 100.
    const int32_t x = x0 + static_cast<int32_t>((static_cast<int64_t>(x1) - x0) * i / kDragFrames);
    const int32_t y = y0 + static_cast<int32_t>((static_cast<int64_t>(y1) - y0) * i / kDragFrames);
    Add(fSeconds + i * m_fFrameSeconds, kMove, x, y);
  }
  // Has the same time as the last move but is added after it, so the button comes up at the end
  // point.
  Add(fSeconds + kDragFrames * m_fFrameSeconds, kRelease, x1, y1);
  return true;
}

bool CZPlayerInput::AddKey(const char* szSpec) {
  std::string sWhat;
  double fSeconds = 0.0;
  if (!SplitTime(szSpec, &sWhat, &fSeconds)) return false;
  const int32_t nKey = ZKeyCodeOfName(sWhat.c_str());
  if (nKey < 0) return false;
  Add(fSeconds, kKeyDown, nKey, 0);
  Add(fSeconds + m_fFrameSeconds, kKeyUp, nKey, 0);
  return true;
}

void CZPlayerInput::Send(CZFramework* pFramework, int32_t nWidth, int32_t nHeight, double fNow) {
  CZEventMgr* pEvents = pFramework ? pFramework->GetEventMgr() : nullptr;
  CZMouseState* pCursor = pFramework ? pFramework->GetCursorState() : nullptr;
  // Nothing is consumed here, so the steps stay pending until a framework can take them.
  if (!pEvents || !pCursor) return;
  // The limits are inclusive: 640 x 480 gives 0, 0, 639, 479. A view without a size passes no
  // rectangle at all.
  const int32_t rect[4] = {0, 0, nWidth > 0 ? nWidth - 1 : 0, nHeight > 0 ? nHeight - 1 : 0};
  // The small margin keeps rounding in the summed frame times from delaying a step by a frame.
  while (m_nNext < m_Steps.size() && m_Steps[m_nNext].m_fSeconds <= fNow + 1e-6) {
    // Copied, with the index already moved on, so the step stays valid even if m_Steps grows
    // during the calls below.
    const SStep step = m_Steps[m_nNext++];
    switch (step.m_nKind) {
      case kMove:
        pCursor->SetPosition(step.m_nA, step.m_nB, nWidth > 0 && nHeight > 0 ? rect : nullptr);
        break;
      case kPress:
      case kRelease:
        // The platform's button state goes first: the tick releases a button it does not hold.
        pCursor->SetButtonDown(kLeftButton, step.m_nKind == kPress);
        pEvents->OnButton(kLeftButton, step.m_nKind == kPress, false);
        break;
      case kKeyDown:
      case kKeyUp:
        pEvents->OnKey(step.m_nA, step.m_nKind == kKeyDown);
        break;
    }
  }
}
