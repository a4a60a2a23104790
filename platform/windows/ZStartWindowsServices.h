// Plug-in start-up on Windows: installs the platform services (message-box alerts,
// time, files, the local date), the framework's platform pieces (the global lock,
// the token, sound objects, cursors), the frame loop's system timers and the
// out-of-memory handler. The DLL entry passes its own module, whose resources hold
// the cursors; null takes the module this library is linked into.
#pragma once

#include <windows.h>

class CZRealTimeTimer;
class CZWindowsFrameworkPlatform;
class CZWindowsPlatformServices;
class CZWindowsTimerPlatform;

// Answers 0, as the start-up entry of the plug-in layers does. A second call
// changes nothing.
int ZStartWindowsServices(HMODULE hModule = nullptr);
// Uninstalls what the start-up installed (the DLL's unload).
void ZStopWindowsServices();

CZWindowsPlatformServices* ZGetWindowsPlatformServices();
CZWindowsFrameworkPlatform* ZGetWindowsFrameworkPlatform();
CZWindowsTimerPlatform* ZGetWindowsTimerPlatform();
