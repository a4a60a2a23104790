// How a test drives the Mac stand-ins and reads what the plug-in asked of them: the
// record of calls, the clock and the event loop's timers, the answers of alerts,
// the system version, the key modifiers, resource files with cursors, windows and
// ports, the mouse, the preferences and the CGL extension string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZMacFrameworks.h"

// Every recorded call, one line each ("InstallEventLoopTimer 0 0.05", ...), oldest first.
const std::vector<std::string>& ZMacStandinLog();
// The lines that begin with the name.
std::vector<std::string> ZMacStandinCalls(const char* szName);
// Back to the state at load: log, clock, timers, answers, version, modifiers,
// resource files, preferences, mouse; live objects are kept.
void ZMacStandinReset();

// The clock behind Microseconds and GetDateTime; advancing it fires every due timer,
// in order, each at its own due time.
void ZMacStandinSetClock(uint64_t nMicroseconds);
uint64_t ZMacStandinClock();
void ZMacStandinAdvance(uint64_t nMicroseconds);
int32_t ZMacStandinTimerCount();
// The seconds-since-1904 the clock's 0 reads as.
void ZMacStandinSetDateBase(unsigned long nSeconds);

// What the alerts answer, in order (after that, the default button).
void ZMacStandinAnswerAlerts(const std::vector<DialogItemIndex>& answers);
struct SZMacStandinAlert {
  AlertType nType;
  std::string message;
  std::string detail;
  std::string defaultText;
  std::string cancelText;
};
const std::vector<SZMacStandinAlert>& ZMacStandinAlerts();

// A Gestalt answer (an error makes the selector fail). At load: 10.6.8.
void ZMacStandinSetGestalt(OSType selector, SInt32 nValue, OSErr nError = noErr);

void ZMacStandinSetKeyModifiers(UInt32 nModifiers);

// A resource file holding cursors of those ids; answers its reference number. The
// file current at load is 1 and holds none.
SInt16 ZMacStandinAddResourceFile(const std::vector<int16_t>& cursorIDs);
// The cursor shown last: 0 the arrow, else its resource id; -1 before any.
int32_t ZMacStandinShownCursor();

// A browser window with its structure bounds, a port over a bitmap context of the
// size with its clip region, and the mouse.
WindowRef ZMacStandinCreateWindow(const Rect& structureBounds);
CGrafPtr ZMacStandinCreatePort(WindowRef window, int32_t nWidth, int32_t nHeight);
CGContextRef ZMacStandinPortContext(CGrafPtr port);
void ZMacStandinDestroyPort(CGrafPtr port);
void ZMacStandinDestroyWindow(WindowRef window);
// Global (screen) position, and the position in window coordinates.
void ZMacStandinSetMouse(const Point& global, const CGPoint& inWindow);

// A context's state the plug-in changed: saved states not restored, the
// translation and y scale, the clips and flushes asked for.
struct SZMacStandinContextState {
  int32_t nSavedStates;
  CGFloat fTranslateY;
  CGFloat fScaleY;
  int32_t nClips;
  int32_t nSyncs;
};
SZMacStandinContextState ZMacStandinContextState(CGContextRef context);
// QuickDraw contexts handed out by QDBeginCGContext and not yet given back.
int32_t ZMacStandinOpenPortContexts();

// Preferences written (and synchronised), per application and key; false when absent.
bool ZMacStandinPreferenceNumber(const char* szApplication, const char* szKey, int64_t* pValue);
void ZMacStandinClearPreferences();

// Core Foundation objects alive.
int32_t ZMacStandinLiveObjects();

// A string of the GL of the current CGL context (glGetString), null without one.
const char* ZMacStandinGLString(uint32_t nName);

// Whether CGL adds the pixel-buffer extension names to the GL's own string (it does at load).
void ZMacStandinReportPixelBufferExtensions(bool bReport);
