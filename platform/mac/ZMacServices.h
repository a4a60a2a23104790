// The Mac plug-in's process-wide services: started once when the browser initialises
// the plug-in, stopped when it unloads it.
#pragma once

class CZCGLContextProvider;
class CZMacFrameworkPlatform;
class CZMacPlatformServices;
class CZMacTimerPlatform;

// Starts the movie toolbox and installs the engine's out-of-memory handler, the
// platform services, the framework's platform pieces, the event-loop timers, the CGL
// contexts, the stored classes, the framework manager and the web and viewer
// services. Answers 0; a second call changes nothing.
int ZStartMacServices();
// Uninstalls what the start-up installed and ends the movie toolbox.
void ZStopMacServices();

CZMacPlatformServices* ZGetMacPlatformServices();
CZMacFrameworkPlatform* ZGetMacFrameworkPlatform();
CZMacTimerPlatform* ZGetMacTimerPlatform();
CZCGLContextProvider* ZGetCGLContextProvider();
