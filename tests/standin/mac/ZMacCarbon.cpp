// The event loop's timers on a controllable clock, standard alerts with scripted
// answers, the system version, key modifiers, cursors in resource files, windows
// and QuickDraw ports over bitmap contexts, the mouse and the movie toolbox.
#include <algorithm>
#include <memory>

#include "ZMacStandinState.h"

// ---- Event-loop timers ----

struct SZMacEventLoop {};
struct SZMacEventLoopTimer {
  EventLoopTimerUPP proc;
  void* pUserData;
  uint64_t nInterval;  // microseconds; 0 fires once
  uint64_t nDue;
  bool bRemoved;
};

namespace {
// The list holds pointers, so a callback may install timers and make the vector grow without
// disturbing the one being fired.
std::vector<SZMacEventLoopTimer*>& Timers() {
  static std::vector<SZMacEventLoopTimer*> s_timers;
  return s_timers;
}
SZMacEventLoop s_mainLoop;
// Tells RemoveEventLoopTimer not to delete a timer that ZMacStandinAdvance is still using.
SZMacEventLoopTimer* s_pFiring = nullptr;  // the timer whose callback runs
}  // namespace

void ZMacStandinResetTimers() {
  for (SZMacEventLoopTimer* p : Timers()) delete p;
  Timers().clear();
}

EventLoopRef GetMainEventLoop() {
  return &s_mainLoop;
}

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc) {
  return proc;
}

// Arguments are in seconds, and the first firing counts from the current clock. Nothing fires
// here, even with a delay of 0; that waits for ZMacStandinAdvance.
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fFirstFire, EventTimerInterval fInterval,
                               EventLoopTimerUPP proc, void* pUserData, EventLoopTimerRef* pOutTimer) {
  ZMacNote(ZMacFormat("InstallEventLoopTimer %g %g", fFirstFire, fInterval));
  // The negated comparisons also turn away NaN, which a plain "less than zero" test would let
  // through.
  if (!loop || !proc || !pOutTimer || !(fFirstFire >= 0) || !(fInterval >= 0)) return -50;
  SZMacEventLoopTimer* p = new SZMacEventLoopTimer;
  p->proc = proc;
  p->pUserData = pUserData;
  // Adding 0.5 rounds to the nearest microsecond: 0.05 s becomes 50000. An interval under half a
  // microsecond becomes 0 and so makes a timer that fires once.
  p->nInterval = uint64_t(fInterval * 1e6 + 0.5);
  p->nDue = ZMacState().nClock + uint64_t(fFirstFire * 1e6 + 0.5);
  p->bRemoved = false;
  Timers().push_back(p);
  *pOutTimer = p;
  return noErr;
}

// Looks the pointer up in the list before reading through it, so an unknown or already deleted
// timer gives -50. A one-shot timer is marked removed before its callback runs, so removing it
// from there gives -50 as well.
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer) {
  ZMacNote("RemoveEventLoopTimer");
  auto& timers = Timers();
  auto it = std::find(timers.begin(), timers.end(), timer);
  if (!timer || it == timers.end() || timer->bRemoved) return -50;
  // A timer removed from inside its own callback goes once the callback returns.
  timer->bRemoved = true;
  if (timer != s_pFiring) {
    timers.erase(it);
    delete timer;
  }
  return noErr;
}

// Skips timers marked as removed but not yet deleted, such as a one-shot timer during its own
// callback.
int32_t ZMacStandinTimerCount() {
  int32_t n = 0;
  for (SZMacEventLoopTimer* p : Timers())
    if (!p->bRemoved) ++n;
  return n;
}

// Moves the clock without firing anything. Timers whose time has passed wait for the next
// ZMacStandinAdvance.
void ZMacStandinSetClock(uint64_t nMicroseconds) {
  ZMacState().nClock = nMicroseconds;
}

// Fires due timers in order of time, with the clock set to each one's moment. With a first firing
// at 100000 and an interval of 50000, advancing from 0 by 200000 calls back at 100000, 150000 and
// 200000.
void ZMacStandinAdvance(uint64_t nMicroseconds) {
  const uint64_t nEnd = ZMacState().nClock + nMicroseconds;
  for (;;) {
    SZMacEventLoopTimer* pNext = nullptr;
    // Searched afresh after every callback, since a callback can add or remove timers. On equal
    // times the strict comparison picks the one installed first.
    for (SZMacEventLoopTimer* p : Timers())
      if (!p->bRemoved && p->nDue <= nEnd && (!pNext || p->nDue < pNext->nDue)) pNext = p;
    if (!pNext) break;
    // A timer can be overdue after ZMacStandinSetClock. Taking the larger value keeps the clock
    // from running backwards: due at 300 with the clock at 500, it fires at 500.
    ZMacState().nClock = std::max(ZMacState().nClock, pNext->nDue);
    // Settled before the callback, so the callback sees the timer's next state. The next time is
    // counted from the due time and not from the clock, which keeps a periodic timer on its grid.
    if (pNext->nInterval == 0)
      pNext->bRemoved = true;
    else
      pNext->nDue += pNext->nInterval;
    s_pFiring = pNext;
    pNext->proc(pNext, pNext->pUserData);
    s_pFiring = nullptr;
    // True for a one-shot timer and for one removed by its own callback. Only now is nothing using
    // it any more.
    if (pNext->bRemoved) {
      auto& timers = Timers();
      timers.erase(std::find(timers.begin(), timers.end(), pNext));
      delete pNext;
    }
  }
  // The last firing may lie before the end of the span, so the clock still has to cover the rest.
  ZMacState().nClock = nEnd;
}

// ---- Alerts ----

struct SZMacDialog {
  // The texts and type gathered at creation, kept until RunStandardAlert records them.
  SZMacStandinAlert alert;
};

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* pParams, uint32_t nVersion) {
  if (!pParams) return -50;
  *pParams = AlertStdCFStringAlertParamRec();
  pParams->version = nVersion;
  pParams->movable = true;
  pParams->defaultButton = kAlertStdAlertOKButton;
  pParams->cancelButton = 0;
  return noErr;
}

OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* pParams, DialogRef* pOutAlert) {
  ZMacNote(ZMacFormat("CreateStandardAlert %d", int(type)));
  // The main message is required, while the explanation and the button texts may be missing and
  // then keep their initial values.
  if (!pOutAlert || !error) return -50;
  SZMacDialog* p = new SZMacDialog;
  p->alert.nType = type;
  p->alert.message = error->text;
  if (explanation) p->alert.detail = explanation->text;
  if (pParams && pParams->defaultText) p->alert.defaultText = pParams->defaultText->text;
  if (pParams && pParams->cancelText) p->alert.cancelText = pParams->cancelText->text;
  *pOutAlert = p;
  return noErr;
}

// Shows nothing: it records the alert and returns the scripted answer. The dialog is deleted here,
// so a reference can be run only once.
OSStatus RunStandardAlert(DialogRef alert, void*, DialogItemIndex* pOutItemHit) {
  ZMacNote("RunStandardAlert");
  if (!alert) return -50;
  SZMacStandinState& s = ZMacState();
  s.alerts.push_back(alert->alert);
  DialogItemIndex nHit = kAlertStdAlertOKButton;
  // Answers are used up in the order given. Once the list is empty, the OK button is reported.
  if (!s.answers.empty()) {
    nHit = s.answers.front();
    s.answers.erase(s.answers.begin());
  }
  delete alert;
  if (pOutItemHit) *pOutItemHit = nHit;
  return noErr;
}

// Replaces answers still waiting from an earlier call; it does not add to them.
void ZMacStandinAnswerAlerts(const std::vector<DialogItemIndex>& answers) {
  ZMacState().answers = answers;
}

const std::vector<SZMacStandinAlert>& ZMacStandinAlerts() {
  return ZMacState().alerts;
}

// ---- System version and keys ----

OSErr Gestalt(OSType selector, SInt32* pResponse) {
  ZMacNote(ZMacFormat("Gestalt %c%c%c%c", char(selector >> 24), char(selector >> 16), char(selector >> 8),
                      char(selector)));
  if (!pResponse) return -50;
  // Values set by ZMacStandinSetGestalt win over the built-in ones. A scripted error is returned
  // with the response left untouched.
  auto& answers = ZMacState().gestalt;
  auto it = answers.find(selector);
  if (it != answers.end()) {
    if (it->second.second != noErr) return it->second.second;
    *pResponse = it->second.first;
    return noErr;
  }
  // The combined value 0x1068 and the separate parts 10, 6 and 8 describe the same system, so a
  // change to one needs the others changed too.
  switch (selector) {
    case kZGestaltSystemVersion:
      *pResponse = 0x1068;
      return noErr;
    case kZGestaltSystemVersionMajor:
      *pResponse = 10;
      return noErr;
    case kZGestaltSystemVersionMinor:
      *pResponse = 6;
      return noErr;
    case kZGestaltSystemVersionBugFix:
      *pResponse = 8;
      return noErr;
  }
  return gestaltUndefSelectorErr;
}

void ZMacStandinSetGestalt(OSType selector, SInt32 nValue, OSErr nError) {
  ZMacState().gestalt[selector] = {nValue, nError};
}

UInt32 GetCurrentKeyModifiers() {
  ZMacNote("GetCurrentKeyModifiers");
  return ZMacState().nModifiers;
}

void ZMacStandinSetKeyModifiers(UInt32 nModifiers) {
  ZMacState().nModifiers = nModifiers;
}

// ---- Cursors and resource files ----

namespace {
// One loaded cursor per id, alive for the process as system resources are.
Cursor* LoadedCursor(int16_t nID) {
  // Holding each cursor through its own pointer keeps the addresses handed out valid when the
  // vector grows.
  static std::vector<std::unique_ptr<Cursor>> s_cursors;
  for (size_t i = 0; i < s_cursors.size(); ++i)
    if (s_cursors[i]->nResourceID == nID) return s_cursors[i].get();
  s_cursors.emplace_back(new Cursor{nID});
  return s_cursors.back().get();
}
}  // namespace

void InitCursor() {
  ZMacNote("InitCursor");
  ZMacState().nShownCursor = 0;
}

CursHandle GetCursor(int16_t nID) {
  ZMacNote(ZMacFormat("GetCursor %d", int(nID)));
  static Cursor* s_handle = nullptr;
  SZMacStandinState& s = ZMacState();
  // Only the current resource file is searched. A cursor in another file is not found until
  // UseResFile selects that file.
  auto it = s.resourceFiles.find(s.nCurrentResFile);
  if (it == s.resourceFiles.end() || std::find(it->second.begin(), it->second.end(), nID) == it->second.end())
    return nullptr;
  s_handle = LoadedCursor(nID);
  return &s_handle;
}

void SetCursor(const Cursor* pCursor) {
  // A null cursor is logged as -1 and leaves the shown cursor as it was.
  ZMacNote(ZMacFormat("SetCursor %d", pCursor ? int(pCursor->nResourceID) : -1));
  if (pCursor) ZMacState().nShownCursor = pCursor->nResourceID;
}

SInt16 CurResFile() {
  return ZMacState().nCurrentResFile;
}

void UseResFile(SInt16 nRefNum) {
  ZMacNote(ZMacFormat("UseResFile %d", int(nRefNum)));
  ZMacState().nCurrentResFile = nRefNum;
}

SInt16 ZMacStandinAddResourceFile(const std::vector<int16_t>& cursorIDs) {
  SZMacStandinState& s = ZMacState();
  // Takes the lowest free number from 2 upwards. The new file does not become current by being
  // added.
  SInt16 nRef = 2;
  while (s.resourceFiles.count(nRef)) ++nRef;
  s.resourceFiles[nRef] = cursorIDs;
  return nRef;
}

int32_t ZMacStandinShownCursor() {
  return ZMacState().nShownCursor;
}

// ---- Windows, ports, the mouse ----

struct SZMacWindow {
  Rect structure;
};
// Owns its bitmap context, which goes with the port, but only refers to the window, which is
// destroyed separately. nOpen is 0 or 1.
struct SZMacPort {
  WindowRef window;
  CGContextRef context;
  int32_t nWidth;
  int32_t nHeight;
  int32_t nOpen;
};
struct SZMacRegion {
  Rect bounds;
};

WindowRef ZMacStandinCreateWindow(const Rect& structureBounds) {
  return new SZMacWindow{structureBounds};
}

void ZMacStandinDestroyWindow(WindowRef window) {
  delete window;
}

CGrafPtr ZMacStandinCreatePort(WindowRef window, int32_t nWidth, int32_t nHeight) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // The null pointer lets the context allocate its own pixels. Four bytes a pixel make a row of a
  // 10-pixel-wide port 40 bytes long.
  CGContextRef context = CGBitmapContextCreate(nullptr, size_t(nWidth), size_t(nHeight), 8,
                                               size_t(nWidth) * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  return new SZMacPort{window, context, nWidth, nHeight, 0};
}

CGContextRef ZMacStandinPortContext(CGrafPtr port) {
  return port ? port->context : nullptr;
}

void ZMacStandinDestroyPort(CGrafPtr port) {
  if (!port) return;
  CGContextRelease(port->context);
  delete port;
}

// The region code is only logged; whichever is asked for, the structure bounds come back.
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, Rect* pOutBounds) {
  ZMacNote(ZMacFormat("GetWindowBounds %d", int(region)));
  if (!window || !pOutBounds) return -5600;
  *pOutBounds = window->structure;
  return noErr;
}

WindowRef GetWindowFromPort(CGrafPtr port) {
  ZMacNote("GetWindowFromPort");
  return port ? port->window : nullptr;
}

// A Rect lists top, left, bottom, right, which is why the height comes before the width. A null
// port gives an empty rectangle.
Rect* GetPortBounds(CGrafPtr port, Rect* pOutRect) {
  if (!pOutRect) return nullptr;
  *pOutRect = port ? Rect{0, 0, int16_t(port->nHeight), int16_t(port->nWidth)} : Rect{0, 0, 0, 0};
  return pOutRect;
}

RgnHandle NewRgn() {
  // A handle is a pointer to a pointer, so there are two allocations, and DisposeRgn frees both,
  // inner one first.
  SZMacRegion** p = new SZMacRegion*;
  *p = new SZMacRegion{{0, 0, 0, 0}};
  return p;
}

void DisposeRgn(RgnHandle region) {
  if (!region) return;
  delete *region;
  delete region;
}

RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle region) {
  ZMacNote("GetPortClipRegion");
  // The clip is the whole port, as no other clip is kept.
  if (region && port) (*region)->bounds = {0, 0, int16_t(port->nHeight), int16_t(port->nWidth)};
  return region;
}

OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* pOutContext) {
  ZMacNote("QDBeginCGContext");
  if (!port || !pOutContext) return -50;
  if (port->nOpen > 0) return -50;  // one context per port at a time
  ++port->nOpen;
  // Counts over all ports, next to the port's own count, so that a test can see a begin without
  // its end.
  ++ZMacState().nOpenPortContexts;
  *pOutContext = port->context;
  return noErr;
}

OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* pContext) {
  ZMacNote("QDEndCGContext");
  // An end must match a begin on the same port and bring back the same context; otherwise neither
  // count changes. On success the caller's pointer is cleared.
  if (!port || !pContext || *pContext != port->context || port->nOpen == 0) return -50;
  --port->nOpen;
  --ZMacState().nOpenPortContexts;
  *pContext = nullptr;
  return noErr;
}

int32_t ZMacStandinOpenPortContexts() {
  return ZMacState().nOpenPortContexts;
}

void GetGlobalMouse(Point* pOut) {
  ZMacNote("GetGlobalMouse");
  if (pOut) *pOut = ZMacState().globalMouse;
}

// The window position is a value of its own, not derived from the global one, so
// ZMacStandinSetMouse takes both. Any space other than the window's gets the global position, with
// h as x and v as y.
OSStatus HIGetMousePosition(HICoordinateSpace space, void*, CGPoint* pOut) {
  ZMacNote(ZMacFormat("HIGetMousePosition %u", unsigned(space)));
  if (!pOut) return -50;
  const SZMacStandinState& s = ZMacState();
  *pOut = space == kHICoordSpaceWindow ? s.windowMouse
                                       : CGPoint{double(s.globalMouse.h), double(s.globalMouse.v)};
  return noErr;
}

void ZMacStandinSetMouse(const Point& global, const CGPoint& inWindow) {
  ZMacState().globalMouse = global;
  ZMacState().windowMouse = inWindow;
}

// ---- The movie toolbox: nothing plays here ----

OSErr EnterMovies() {
  ZMacNote("EnterMovies");
  return noErr;
}

void ExitMovies() {
  ZMacNote("ExitMovies");
}

void MoviesTask(void*, long nMaxMilliseconds) {
  ZMacNote(ZMacFormat("MoviesTask %ld", nMaxMilliseconds));
}
