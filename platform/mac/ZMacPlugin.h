// The Mac plug-in's face to the browser: the bodies of its four exported entries, the
// plug-in's function table and the envelope of every callback (argument checks, the
// guard that sends a failed allocation to the player's out-of-memory path, results).
#pragma once

#include "ZNPAPI.h"

class CZWebBrowserNP;

// NP_GetEntryPoints: null or a table below the size rule -> 3; a size of 0 is set;
// version 24 and every callback filled; 0.
NPError ZMacGetEntryPoints(NPPluginFuncs* pFuncs);
// NP_Initialize: null -> 3; a browser older than 0.14 or of another major -> 8;
// the browser's table is copied, then ZPluginInit's result.
NPError ZMacInitialize(NPNetscapeFuncs* pBrowser);
// NP_Shutdown: stops the services; 0.
NPError ZMacShutdown();
// The older single entry: NP_Initialize, then the table filled as NP_GetEntryPoints
// fills it, and the shutdown procedure.
NPError ZMacMain(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs, NPP_ShutdownProcPtr* pShutdown);

// Saves the current resource file (the plug-in's own) and starts the services; an
// exception -> 5.
NPError ZPluginInit();
void ZMacStopServices();

// The player of an instance, null without one.
CZWebBrowserNP* ZMacPlayerOf(NPP instance);
