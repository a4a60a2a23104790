// The module (DLL or program) this library is linked into: its resources hold the cursors.
#pragma once

#include <windows.h>

HMODULE ZGetWindowsModule();
