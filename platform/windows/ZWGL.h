// The WGL entry points of opengl32.dll, loaded when first asked for: the plug-in
// does not link the library, so a system without it still loads the plug-in.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

struct tagSZWGL {
  HMODULE hLibrary = nullptr;
  HGLRC(WINAPI* CreateContext)(HDC) = nullptr;
  BOOL(WINAPI* DeleteContext)(HGLRC) = nullptr;
  BOOL(WINAPI* MakeCurrent)(HDC, HGLRC) = nullptr;
  HGLRC(WINAPI* GetCurrentContext)() = nullptr;
  PROC(WINAPI* GetProcAddress)(LPCSTR) = nullptr;
  BOOL(WINAPI* ShareLists)(HGLRC, HGLRC) = nullptr;
};
typedef tagSZWGL SZWGL;

// The loaded entries, or null when opengl32.dll or one of them is missing.
const SZWGL* ZGetWGL();
