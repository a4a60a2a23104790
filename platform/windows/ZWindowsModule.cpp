#include "ZWindowsModule.h"

HMODULE ZGetWindowsModule() {
  HMODULE hModule = nullptr;
  // The module that holds this very function, whichever loaded it.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ZGetWindowsModule), &hModule))
    return GetModuleHandleA(nullptr);
  return hModule;
}
