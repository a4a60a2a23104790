/*
 * Connects the browser's plug-in interface to the player objects. ZMacInitialize checks the
 * browser's version, installs its function table and starts the process-wide services, while
 * ZMacGetEntryPoints hands back the table that Callbacks builds. New makes a player and stores it
 * in the instance's pdata; later callbacks fetch it with ZMacPlayerOf and pass the work to the
 * player or to the stream functions, until Destroy clears the slot. Guarded turns an exception in
 * a callback's body into a false answer, from which the callback makes its own error result.
 */
#include "ZMacPlugin.h"

#include <cstring>

#include "CZArguments.h"
#include "CZMacCursor.h"
#include "CZWebBrowserNP.h"
#include "ZMacFrameworks.h"
#include "ZMacServices.h"
#include "ZNPBrowserCalls.h"
#include "ZNPStreams.h"
#include "ZOutOfMemory.h"
#include "ZResult.h"

namespace {

constexpr uint16_t kPluginVersion = 24;
constexpr int32_t kOldestBrowserMinor = 14;
const char* const kPluginName = "Quarvel 3D Viewer";
const char* const kPluginDescription = "Quarvel 3D Viewer - Mozilla Plug-In v5.0.94.0";
const NPBool kFalse = 0;
const NPBool kTrue = 1;

// Runs a callback body that can allocate: the retries of the out-of-memory handler
// start afresh, and whatever escapes goes to the player's out-of-memory path.
template <class F>
bool Guarded(CZWebBrowserNP* pPlayer, F&& body) {
  // The retry count is reset per call, so retries used up by an earlier callback do not count
  // against this one.
  ZResetOutOfMemoryRetries();
  try {
    body();
    return true;
  } catch (...) {
    // Catches exceptions of every type, not just std::bad_alloc, and a null player is allowed: the
    // caller then learns of the failure from the result alone.
    if (pPlayer) pPlayer->OnOutOfMemory();
    return false;
  }
}

// Builds the player in two stages: construction, where a throw gives an out-of-memory error, and
// Initialize, where a throw or a result other than kZOk gives a generic error. The instance owns a
// player only after both have succeeded.
NPError New(NPMIMEType, NPP instance, uint16_t nMode, int16_t nArgs, char* argn[], char* argv[],
            NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  // ZMacPlayerOf answers null until the last step below, so a callback that arrives during
  // construction finds no half-made player.
  instance->pdata = nullptr;
  ZResetOutOfMemoryRetries();
  CZArguments* pArguments = nullptr;
  CZWebBrowserNP* pPlayer = nullptr;
  try {
    pArguments = new CZArguments(nArgs, argn, argv);
    bool bWindowless = false;
    // GetBool's result only says that the argument was given, so the value is tested too:
    // Windowless="false" is present but does not enter the branch.
    if (pArguments->GetBool("Windowless", &bWindowless) && bWindowless) {
      NPN_SetValue(instance, NPPVpluginWindowBool, const_cast<NPBool*>(&kFalse));
      NPN_SetValue(instance, NPPVpluginTransparentBool, const_cast<NPBool*>(&kTrue));
    }
    pPlayer = new CZWebBrowserNP(instance, nMode, pArguments);
  } catch (...) {
    // When the player's constructor throws, pPlayer is still null and the language has freed its
    // memory, so only the arguments are left to delete. They are null themselves if their own
    // constructor threw.
    delete pArguments;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  // The arguments live only as long as the constructor call; the player must not keep the pointer.
  delete pArguments;
  int nResult = kZFail;
  // nResult starts as a failure and is read only when Guarded answers true. The instance's pdata
  // is still null on this path, so nothing has to be cleared there.
  if (!Guarded(pPlayer, [&] { nResult = pPlayer->Initialize(); }) || nResult != kZOk) {
    pPlayer->Teardown();
    CZWebBrowserNPBase::Destroy(pPlayer);
    return NPERR_GENERIC_ERROR;
  }
  instance->pdata = pPlayer;
  return NPERR_NO_ERROR;
}

// An instance without a player, such as one whose New failed, is no error. The player is given up
// on both paths, whether Teardown returns or throws.
NPError Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer) return NPERR_NO_ERROR;
  // Guarded is not used here, so a throw from Teardown does not call OnOutOfMemory on a player
  // that is about to go.
  ZResetOutOfMemoryRetries();
  try {
    pPlayer->Teardown();
  } catch (...) {
    instance->pdata = nullptr;
    CZWebBrowserNPBase::Destroy(pPlayer);
    return NPERR_GENERIC_ERROR;
  }
  // The slot keeps the player during Teardown, so callbacks made from there still find it. It is
  // cleared before the player is destroyed so that none can reach a dead object.
  instance->pdata = nullptr;
  CZWebBrowserNPBase::Destroy(pPlayer);
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP instance, NPWindow* pWindow) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  // The scope is opened outside the guard and closes after the return value is worked out, so it
  // also covers the OnOutOfMemory call of a failed body.
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  return Guarded(pPlayer, [&] { pPlayer->SetWindow(pWindow); }) ? NPERR_NO_ERROR : NPERR_OUT_OF_MEMORY_ERROR;
}

NPError NewStream(NPP instance, NPMIMEType, NPStream* pStream, NPBool, uint16_t* pType) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (!pStream) return NPERR_INVALID_PARAM;
  // Starts as an error, so a body that leaves it unset cannot report success. The lambda returns
  // nothing; results come out through captured variables.
  NPError nError = NPERR_GENERIC_ERROR;
  if (!Guarded(pPlayer, [&] { nError = ZNPNewStream(pPlayer, pStream, pType); }))
    return NPERR_OUT_OF_MEMORY_ERROR;
  return nError;
}

NPError DestroyStream(NPP instance, NPStream* pStream, NPReason nReason) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (!pStream) return NPERR_INVALID_PARAM;
  NPError nError = NPERR_GENERIC_ERROR;
  if (!Guarded(pPlayer, [&] { nError = ZNPDestroyStream(pPlayer, pStream, nReason); }))
    return NPERR_OUT_OF_MEMORY_ERROR;
  return nError;
}

void StreamAsFile(NPP instance, NPStream* pStream, const char* szFileName) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer || !pStream) return;
  Guarded(pPlayer, [&] { ZNPStreamAsFile(pPlayer, pStream, szFileName); });
}

int32_t WriteReady(NPP instance, NPStream* pStream) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer || !pStream) return -1;
  return ZNPWriteReady(pPlayer, pStream);
}

// Answers the number of bytes taken. A negative result tells the browser to end the stream, so -1
// serves for a missing player, a missing stream and an exception alike.
int32_t Write(NPP instance, NPStream* pStream, int32_t nOffset, int32_t nLength, void* pBuffer) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer || !pStream) return -1;
  int32_t nTaken = -1;
  if (!Guarded(pPlayer, [&] { nTaken = ZNPWrite(pPlayer, pStream, nOffset, nLength, pBuffer); })) return -1;
  return nTaken;
}

void Print(NPP instance, NPPrint* pPrint) {
  if (!ZMacPlayerOf(instance) || !pPrint) return;
  // The browser prints a full-page element itself; embedded printing draws nothing.
  if (pPrint->mode == NP_FULL) pPrint->print.fullPrint.pluginPrinted = 0;
}

// Answers 1 only when the player handled the event; with no player or after an exception the
// answer is 0, which leaves the event to the browser.
int16_t HandleEvent(NPP instance, void* pEvent) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer) return 0;
  CZWebBrowserNPBase::CZCallScope scope(pPlayer);
  bool bHandled = false;
  if (!Guarded(pPlayer, [&] { bHandled = pPlayer->HandleEvent(pEvent); })) return 0;
  return bHandled ? 1 : 0;
}

void URLNotify(NPP instance, const char* szURL, NPReason nReason, void* pNotifyData) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  // The notify data is the pointer given with the request and handed back by the browser. Without
  // it the notice cannot be matched to a request, so it is dropped.
  if (!pPlayer || !pNotifyData) return;
  Guarded(pPlayer, [&] { ZNPURLNotify(pPlayer, szURL, nReason, pNotifyData); });
}

// Needs a live player even for the two fixed strings. Those point to static text, which the
// browser must not free. A variable not listed here gives a generic error and leaves pValue
// untouched.
NPError GetValue(NPP instance, NPPVariable nVariable, void* pValue) {
  CZWebBrowserNP* pPlayer = ZMacPlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (!pValue) return NPERR_INVALID_PARAM;
  switch (nVariable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(pValue) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(pValue) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      NPObject* pObject = nullptr;
      if (!Guarded(pPlayer, [&] { pObject = pPlayer->GetScriptableObject(); }))
        return NPERR_OUT_OF_MEMORY_ERROR;
      *static_cast<NPObject**>(pValue) = pObject;
      return NPERR_NO_ERROR;
    }
    case NPPVpluginCoreAnimationLayer: {
      CZMacLayer* pLayer = nullptr;
      if (!Guarded(pPlayer, [&] { pLayer = pPlayer->GetCoreAnimationLayer(); }))
        return NPERR_OUT_OF_MEMORY_ERROR;
      // The browser takes a reference of its own.
      *static_cast<void**>(pValue) = pLayer ? pLayer->Retain() : nullptr;
      return NPERR_NO_ERROR;
    }
  }
  return NPERR_GENERIC_ERROR;
}

NPError SetValue(NPP instance, NPNVariable, void*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPPluginFuncs Callbacks() {
  NPPluginFuncs callbacks;
  // Zeroing first leaves every callback not assigned below null. The version is not set here but
  // passed separately by ZMacGetEntryPoints.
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
  return callbacks;
}

}  // namespace

CZWebBrowserNP* ZMacPlayerOf(NPP instance) {
  // The cast from void* is unchecked, so pdata must hold exactly a CZWebBrowserNP pointer, as New
  // stores it, and not a pointer to one of its bases.
  return instance ? static_cast<CZWebBrowserNP*>(instance->pdata) : nullptr;
}

NPError ZMacGetEntryPoints(NPPluginFuncs* pFuncs) {
  return ZNPFillPluginFuncs(pFuncs, kPluginVersion, Callbacks());
}

NPError ZPluginInit() {
  // The current resource file can change once other code opens files, so it is read before any
  // service starts.
  ZSetSavedResourceFile(CurResFile());
  try {
    return static_cast<NPError>(ZStartMacServices());
  } catch (...) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

void ZMacStopServices() {
  ZStopMacServices();
}

NPError ZMacInitialize(NPNetscapeFuncs* pBrowser) {
  if (!pBrowser) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The version packs the major number in the high byte and the minor in the low one: 0x000E is
  // 0.14 and passes, 0x000D is too old, and 0x0113 fails on its major number 1. A refusal comes
  // before any state is changed.
  if (ZNPMajorVersion(pBrowser->version) != 0 || ZNPMinorVersion(pBrowser->version) < kOldestBrowserMinor)
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  ZNPSetBrowserFuncs(pBrowser, kZNPTableBytesThroughConvertPoint, kPluginVersion);
  return ZPluginInit();
}

NPError ZMacShutdown() {
  // The services stop while the browser's table is still installed, so their shutdown can still
  // call the browser. Swapping the two lines would take that away.
  ZMacStopServices();
  ZNPSetBrowserFuncs(nullptr, 0, kPluginVersion);
  return NPERR_NO_ERROR;
}

NPError ZMacMain(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs, NPP_ShutdownProcPtr* pShutdown) {
  const NPError nError = ZMacInitialize(pBrowser);
  if (nError != NPERR_NO_ERROR) return nError;
  const NPError nFill = ZMacGetEntryPoints(pFuncs);
  if (nFill != NPERR_NO_ERROR) return nFill;
  // The procedure returns nothing, so it receives ZMacStopServices and not ZMacShutdown, which
  // returns an NPError.
  if (pShutdown) *pShutdown = &ZMacStopServices;
  return NPERR_NO_ERROR;
}
