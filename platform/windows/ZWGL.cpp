/*
 * Loads opengl32.dll once and hands out its WGL functions as one table, complete or not at all.
 */
#include "ZWGL.h"

namespace {

template <typename T>
bool ZLoadEntry(HMODULE hLibrary, const char* pName, T& out) {
  out = reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(hLibrary, pName)));
  return out != nullptr;
}

}  // namespace

const SZWGL* ZGetWGL() {
  static SZWGL s_WGL;
  static bool s_bTried = false, s_bLoaded = false;
  if (s_bTried) return s_bLoaded ? &s_WGL : nullptr;
  // Set before loading, so a failure is remembered and not tried again.
  s_bTried = true;
  HMODULE hLibrary = LoadLibraryA("opengl32.dll");
  if (!hLibrary) return nullptr;
  SZWGL wgl;
  wgl.hLibrary = hLibrary;
  bool bComplete = ZLoadEntry(hLibrary, "wglCreateContext", wgl.CreateContext) &&
                   ZLoadEntry(hLibrary, "wglDeleteContext", wgl.DeleteContext) &&
                   ZLoadEntry(hLibrary, "wglMakeCurrent", wgl.MakeCurrent) &&
                   ZLoadEntry(hLibrary, "wglGetCurrentContext", wgl.GetCurrentContext) &&
                   ZLoadEntry(hLibrary, "wglGetProcAddress", wgl.GetProcAddress) &&
                   ZLoadEntry(hLibrary, "wglShareLists", wgl.ShareLists);
  // One missing entry rejects the whole table, so callers need not test single pointers.
  if (!bComplete) {
    FreeLibrary(hLibrary);
    return nullptr;
  }
  // The library stays loaded from here on, as the table points into it.
  s_WGL = wgl;
  s_bLoaded = true;
  return &s_WGL;
}
