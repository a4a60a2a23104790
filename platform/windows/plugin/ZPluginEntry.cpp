// The plug-in DLL's face towards the browser: the library entry, the three exported
// entry points and the thirteen callbacks. Each callback checks its arguments, finds
// the element's player in the instance data and forwards; an exception that escapes
// (in practice a failed allocation) takes the player's out-of-memory path.
// Before the system headers, which name RegisterClass as a macro.
#include "CZEntityFactory.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "CZArguments.h"
#include "CZFrameworkMgr.h"
#include "CZUpgradeChecker_NP.h"
#include "CZWebBrowserNP.h"
#include "ZNPAPI.h"
#include "ZNPBrowserCalls.h"
#include "ZNPStreams.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartRayTracerServices.h"
#include "ZStartRenderServices.h"
#include "ZStartViewerServices.h"
#include "ZStartWebServices.h"
#include "ZStartWindowsServices.h"

#undef RegisterClass

namespace {

// The interface version this plug-in speaks: 0.14.
constexpr uint16_t kPluginVersion = 14;
// GetValue gives the browser pointers to these two strings, so they must outlive the call.
const char kPluginName[] = "Quarvel 3D Viewer";
const char kPluginDescription[] = "Quarvel 3D Viewer - Mozilla Plug-In v5.0.94.0";

// Stored when the DLL is attached and passed to the Windows services at start-up.
HMODULE g_hModule = nullptr;
// Owned here: created by ZPluginInit, deleted by ZPluginStop.
CZFrameworkMgr* g_pFrameworks = nullptr;
bool g_bStarted = false;
bool g_bClassesRegistered = false;  // the factory keeps them for the process

// The player New stored in the instance; null for a null instance, and before New succeeds or
// after Destroy.
CZWebBrowserNP* PlayerOf(NPP instance) {
  return instance ? static_cast<CZWebBrowserNP*>(instance->pdata) : nullptr;
}

// The window-less model's two values: browsers of minor version 12 read a pointer to a
// one-byte boolean, the others the value in the pointer itself.
void AskWindowless(NPP instance) {
  // Static, because the browser is given their addresses and not their values.
  static const NPBool s_bFalse = 0, s_bTrue = 1;
  if (ZNPBrowserMinorVersion() == 12) {
    NPN_SetValue(instance, NPPVpluginWindowBool, const_cast<NPBool*>(&s_bFalse));
    NPN_SetValue(instance, NPPVpluginTransparentBool, const_cast<NPBool*>(&s_bTrue));
  } else {
    // Here the pointer is the value: null is false for the window, 1 is true for transparency.
    NPN_SetValue(instance, NPPVpluginWindowBool, nullptr);
    NPN_SetValue(instance, NPPVpluginTransparentBool, reinterpret_cast<void*>(uintptr_t(1)));
  }
}

// Creates and initializes the player for one element. The instance data is set only at the very
// end, so callbacks that arrive during construction or Initialize find no player and are turned
// away by their own checks.
NPError New(NPMIMEType, NPP instance, uint16_t nMode, int16_t nArgs, char* argn[], char* argv[],
            NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CZArguments* pArguments = nullptr;
  try {
    pArguments = new CZArguments(nArgs, argn, argv);
  } catch (...) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  bool bWindowless = false;
  // Asked before the player exists, because a browser expects the window-less choice to be made
  // within this callback.
  if (pArguments->GetBool("Windowless", &bWindowless) && bWindowless) AskWindowless(instance);
  CZWebBrowserNP* pPlayer = nullptr;
  try {
    pPlayer = new CZWebBrowserNP(instance, nMode, pArguments);
  } catch (...) {
    delete pArguments;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  // The arguments are needed only while the constructor runs; both outcomes of the construction
  // free them.
  delete pArguments;
  int nStatus = -1;
  try {
    nStatus = pPlayer->Initialize();
  } catch (...) {
    // An exception counts as a failed status and takes the same clean-up as one.
    nStatus = -1;
  }
  // 7 is success. A player that failed is torn down and destroyed here, as Destroy would not find
  // it in the instance data.
  if (nStatus != 7) {
    pPlayer->Teardown();
    CZWebBrowserNPBase::Destroy(pPlayer);
    return NPERR_GENERIC_ERROR;
  }
  instance->pdata = pPlayer;
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CZWebBrowserNP* pPlayer = PlayerOf(instance);
  // No player is not an error: there is nothing left to destroy.
  if (!pPlayer) return NPERR_NO_ERROR;
  try {
    pPlayer->Teardown();
    // Cleared between the two steps: callbacks made during Teardown still find the player, later
    // ones cannot reach an object that is being destroyed.
    instance->pdata = nullptr;
    CZWebBrowserNPBase::Destroy(pPlayer);
  } catch (...) {
    instance->pdata = nullptr;
    return NPERR_GENERIC_ERROR;
  }
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP instance, NPWindow* pWindow) {
  CZWebBrowserNP* pPlayer = PlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  // Declared outside the try block, so the scope is still open while OnOutOfMemory runs. Print and
  // HandleEvent do the same.
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  try {
    pPlayer->SubclassWindow(pWindow);
  } catch (...) {
    pPlayer->OnOutOfMemory();
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  return NPERR_NO_ERROR;
}

NPError NewStream(NPP instance, NPMIMEType, NPStream* pStream, NPBool, uint16_t* pType) {
  if (!PlayerOf(instance)) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    return ZNPNewStream(PlayerOf(instance), pStream, pType);
  } catch (...) {
    PlayerOf(instance)->OnOutOfMemory();
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

NPError DestroyStream(NPP instance, NPStream* pStream, NPReason nReason) {
  if (!PlayerOf(instance)) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    return ZNPDestroyStream(PlayerOf(instance), pStream, nReason);
  } catch (...) {
    PlayerOf(instance)->OnOutOfMemory();
    // The stream is ending in any case, so the browser is told of no error even after a failed
    // allocation.
    return NPERR_NO_ERROR;
  }
}

void StreamAsFile(NPP instance, NPStream* pStream, const char* szFile) {
  if (!PlayerOf(instance)) return;
  try {
    ZNPStreamAsFile(PlayerOf(instance), pStream, szFile);
  } catch (...) {
    PlayerOf(instance)->OnOutOfMemory();
  }
}

int32_t WriteReady(NPP instance, NPStream* pStream) {
  // The player is passed on unchecked and may be null here, as in Write.
  return ZNPWriteReady(PlayerOf(instance), pStream);
}

int32_t Write(NPP instance, NPStream* pStream, int32_t nOffset, int32_t nLength, void* pBuffer) {
  // The body catches and takes the out-of-memory path itself.
  return ZNPWrite(PlayerOf(instance), pStream, nOffset, nLength, pBuffer);
}

void URLNotify(NPP instance, const char* szURL, NPReason nReason, void* pNotifyData) {
  // Without notify data there is no request to match the answer to, so the call is dropped.
  if (!PlayerOf(instance) || !pNotifyData) return;
  try {
    ZNPURLNotify(PlayerOf(instance), szURL, nReason, pNotifyData);
  } catch (...) {
    PlayerOf(instance)->OnOutOfMemory();
  }
}

void Print(NPP instance, NPPrint* pPrint) {
  CZWebBrowserNP* pPlayer = PlayerOf(instance);
  if (!pPlayer || !pPrint) return;
  if (pPrint->mode == NP_FULL) {
    // The browser prints the page itself.
    pPrint->print.fullPrint.pluginPrinted = 0;
    return;
  }
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  try {
    const NPWindow& window = pPrint->print.embedPrint.window;
    // For an embedded print the browser supplies the printer's device context and the element's
    // rectangle in it.
    pPlayer->PrintToDC(static_cast<HDC>(pPrint->print.embedPrint.platformPrint), window.x, window.y,
                       static_cast<int32_t>(window.width), static_cast<int32_t>(window.height));
  } catch (...) {
    pPlayer->OnOutOfMemory();
  }
}

int16_t HandleEvent(NPP instance, void* pEvent) {
  CZWebBrowserNP* pPlayer = PlayerOf(instance);
  if (!pPlayer || !pEvent) return 0;
  const NPEvent* pRecord = static_cast<const NPEvent*>(pEvent);
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  try {
    // Stays false unless the player claims the message; 0 then leaves the event to the browser.
    bool bHandled = false;
    pPlayer->HandleWindowMessage(pRecord->event, static_cast<WPARAM>(pRecord->wParam),
                                 static_cast<LPARAM>(pRecord->lParam), &bHandled);
    return bHandled ? 1 : 0;
  } catch (...) {
    pPlayer->OnOutOfMemory();
    return 0;
  }
}

// Answers the browser's questions about the plug-in. A null pValue is refused before the switch,
// as each supported case writes through it.
NPError GetValue(NPP instance, NPPVariable nVariable, void* pValue) {
  CZWebBrowserNP* pPlayer = PlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (!pValue) return NPERR_GENERIC_ERROR;
  switch (nVariable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(pValue) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(pValue) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
      try {
        *static_cast<NPObject**>(pValue) = pPlayer->GetScriptableObject();
      } catch (...) {
        // The browser still gets a defined answer, a null object, along with no error.
        pPlayer->OnOutOfMemory();
        *static_cast<NPObject**>(pValue) = nullptr;
      }
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

// Accepts any variable and ignores it; only the instance is checked.
NPError SetValue(NPP instance, NPNVariable, void*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

// Starts the services once; further calls while started do nothing. The class factory is filled
// before the framework manager is created, and the web, viewer and ray tracer services follow. An
// exception on the way is answered as out of memory and leaves g_bStarted false.
NPError ZPluginInit() {
  try {
    if (!g_bStarted) {
      // The Windows services go second: they replace the portable text, outline,
      // picture and sound forms the render services install.
      ZStartRenderServices();
      ZStartWindowsServices(g_hModule);
      // Has its own flag because ZPluginStop does not undo the registration: a browser that shuts
      // down and initializes again without unloading the DLL must not register the classes twice.
      if (!g_bClassesRegistered) {
        ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
        ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
        ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
        ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
        ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
        g_bClassesRegistered = true;
      }
      g_pFrameworks = new CZFrameworkMgr();
      ZStartWebServices();
      ZStartViewerServices();
      ZStartRayTracerServices();
      // Set last, so ZPluginStop acts only after a complete start.
      g_bStarted = true;
    }
  } catch (...) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  return NPERR_NO_ERROR;
}

// Stops in the reverse order of the start. The framework manager is deleted while the Windows and
// render services are still installed, so frameworks can use them as they go.
void ZPluginStop() {
  if (!g_bStarted) return;
  ZStopRayTracerServices();
  ZStopViewerServices();
  ZStopWebServices();
  delete g_pFrameworks;
  g_pFrameworks = nullptr;
  ZStopWindowsServices();
  ZStopRenderServices();
  g_bStarted = false;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hModule, DWORD nReason, LPVOID) {
  // Only the handle is kept. DllMain runs under the loader lock, where loading libraries or
  // starting services could deadlock, so the real start waits for NP_Initialize.
  if (nReason == DLL_PROCESS_ATTACH) g_hModule = hModule;
  return TRUE;
}

ZNP_EXPORT NPError ZNP_EXPORT_CALL NP_GetEntryPoints(NPPluginFuncs* pFuncs) {
  NPPluginFuncs callbacks;
  // Members not assigned below stay null instead of holding stack contents.
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.newp = New;
  callbacks.destroy = Destroy;
  callbacks.setwindow = SetWindow;
  callbacks.newstream = NewStream;
  callbacks.destroystream = DestroyStream;
  callbacks.asfile = StreamAsFile;
  callbacks.writeready = WriteReady;
  callbacks.write = Write;
  callbacks.print = Print;
  callbacks.event = HandleEvent;
  callbacks.urlnotify = URLNotify;
  callbacks.getvalue = GetValue;
  callbacks.setvalue = SetValue;
  // The table is built locally and copied by the helper, together with the interface version.
  return ZNPFillPluginFuncs(pFuncs, kPluginVersion, callbacks);
}

ZNP_EXPORT NPError ZNP_EXPORT_CALL NP_Initialize(NPNetscapeFuncs* pFuncs) {
  if (!pFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Only major version 0 is accepted; minor versions may differ.
  if (ZNPMajorVersion(pFuncs->version) != 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // The browser's functions are installed before the services start, so start-up code can already
  // call them.
  ZNPSetBrowserFuncs(pFuncs, kZNPTableBytesThroughSetException, kPluginVersion);
  return ZPluginInit();
}

ZNP_EXPORT NPError ZNP_EXPORT_CALL NP_Shutdown(void) {
  // The services stop while the browser's functions are still installed; only then is the table
  // cleared.
  ZPluginStop();
  ZNPSetBrowserFuncs(nullptr, 0, kPluginVersion);
  return NPERR_NO_ERROR;
}
}
