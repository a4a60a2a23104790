// The dummy plug-in's library face: the interface's entry points by their published
// names (the Mac form's single "main" too), and its log for the loader that reads it.
#include "ZDummyPlugin.h"

extern "C" {

ZNP_EXPORT NPError ZNP_EXPORT_CALL NP_GetEntryPoints(NPPluginFuncs* pFuncs) {
  return ZDummyGetEntryPoints(pFuncs);
}

ZNP_EXPORT NPError ZNP_EXPORT_CALL NP_Initialize(NPNetscapeFuncs* pBrowser) {
  return ZDummyInitialize(pBrowser);
}

ZNP_EXPORT NPError ZNP_EXPORT_CALL NP_Shutdown(void) {
  return ZDummyShutdown();
}

ZNP_EXPORT const char* ZDummyPluginLog(void) {
  return ZDummyLog();
}

ZNP_EXPORT void ZDummyPluginClearLog(void) {
  ZDummyClearLog();
}

#if !defined(_WIN32)
// The older Mach-O entry is named "main", a name C++ keeps for the program's own.
#if defined(__APPLE__)
#define ZDUMMY_MAIN_SYMBOL "_main"
#else
#define ZDUMMY_MAIN_SYMBOL "main"
#endif
ZNP_EXPORT NPError ZDummyMainEntry(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs,
                                   NPP_ShutdownProcPtr* pShutdown) __asm__(ZDUMMY_MAIN_SYMBOL);
NPError ZDummyMainEntry(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs, NPP_ShutdownProcPtr* pShutdown) {
  return ZDummyMain(pBrowser, pFuncs, pShutdown);
}
#endif
}
