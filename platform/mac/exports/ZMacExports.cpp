// The plug-in library's only exports: the interface's three entry points and the
// older single "main" of Mach-O plug-ins.
#include "ZMacPlugin.h"

extern "C" {

ZNP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pFuncs) {
  return ZMacGetEntryPoints(pFuncs);
}

ZNP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* pBrowser) {
  return ZMacInitialize(pBrowser);
}

ZNP_EXPORT NPError NP_Shutdown(void) {
  return ZMacShutdown();
}

// C++ keeps the name "main" for the program's own: the entry takes it through its
// symbol name.
#if defined(__APPLE__)
#define ZMAC_MAIN_SYMBOL "_main"
#else
#define ZMAC_MAIN_SYMBOL "main"
#endif
ZNP_EXPORT NPError ZMacMainEntry(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs,
                                 NPP_ShutdownProcPtr* pShutdown) __asm__(ZMAC_MAIN_SYMBOL);
NPError ZMacMainEntry(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs, NPP_ShutdownProcPtr* pShutdown) {
  return ZMacMain(pBrowser, pFuncs, pShutdown);
}
}
