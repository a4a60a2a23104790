// A plug-in that logs every call it receives, one line each, for the test browser.
// Its behaviour is steered by its embed arguments (names without regard to case):
//   Windowless=true    tells the browser it is window-less and transparent
//   WriteReady=N       NPP_WriteReady answers N (default 1 MiB)
//   Write=-1           NPP_Write refuses every piece
//   PageCall=F         NPP_SetWindow calls the page function F through "document"
//   Ask=TEXT           NPP_SetWindow asks a yes/no question in a message box (Windows)
//   Invalidate=true    NPP_SetWindow invalidates the whole element
//   GetURL=URL         NPP_SetWindow asks for URL with NPN_GetURLNotify
//   AsFile=true        streams are asked for as files (NP_ASFILEONLY)
//   Color=#RRGGBB      the colour a paint fills the dirty rectangle with (default #3366CC)
// Built into the tests directly (these functions) and as a library that exports the
// interface's entry points (ZDummyExports.cpp).
#pragma once

#include "ZNPAPI.h"

NPError ZDummyGetEntryPoints(NPPluginFuncs* pFuncs);
NPError ZDummyInitialize(NPNetscapeFuncs* pBrowser);
NPError ZDummyShutdown();
NPError ZDummyMain(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs, NPP_ShutdownProcPtr* pShutdown);

// The log so far, lines ending in '\n'; and its reset.
const char* ZDummyLog();
void ZDummyClearLog();
