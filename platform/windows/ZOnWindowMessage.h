// The Windows input entry of a framework's event manager: a plug-in window's
// message (or a window-less element's event) becomes the engine's button, wheel
// and key events, the pointer position of the framework's mouse state and its
// cursor. Answers 1 when the message was handled, 0 when the browser's own window
// procedure should see it too.
#pragma once

#include <windows.h>

#include <cstdint>

class CZFramework;
class CZViewer;

// The message window is null for a window-less element: positions then stay in the
// coordinates the browser delivered.
int ZOnWindowMessage(CZFramework* pFramework, HWND hMessageWindow, UINT nMessage, WPARAM wParam,
                     LPARAM lParam);

// The point (x, y) of the message window's client area in the client area of the
// window the viewer's port draws into, when both windows are known and differ;
// else (x, y) as it is.
void ZWindowToViewerPoint(int32_t nX, int32_t nY, HWND hMessageWindow, CZViewer* pViewer, POINT* pOut);

// One notch of the wheel (120) is a step of 1.
constexpr float kZWheelStepPerUnit = 0.008333334f;
