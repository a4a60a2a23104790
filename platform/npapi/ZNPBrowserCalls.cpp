/*
 * Holds a private copy of the browser's function table and forwards NPN_ calls through it.
 * ZNPSetBrowserFuncs has to run first: until then the copy is zeroed, and a forwarding wrapper
 * takes its failure path. The wrappers read the same two statics without a lock, so replacing the
 * table while another thread calls through it would be a race.
 */
#include "ZNPBrowserCalls.h"

#include <cstring>

namespace {

NPNetscapeFuncs s_browser;
uint16_t s_nPluginVersion = 0;

// Where the entries start: after the two 16-bit words, at pointer alignment.
constexpr size_t kEntriesStart = offsetof(NPNetscapeFuncs, geturl);

}  // namespace

// With 8-byte pointers the entries start at byte 8. A browser size of 30 then gives 8 + (30 - 8) /
// 8 * 8 = 24 bytes: two whole entries, with the last 6 bytes dropped.
void ZNPSetBrowserFuncs(const NPNetscapeFuncs* pFuncs, size_t nKeepBytes, uint16_t nPluginVersion) {
  // Clearing first keeps pointers from an earlier, longer table from surviving a second call with
  // a shorter one.
  std::memset(&s_browser, 0, sizeof s_browser);
  // Stored before the null check, so the plug-in's own version is reported even when the table is
  // cleared.
  s_nPluginVersion = nPluginVersion;
  if (!pFuncs) return;
  // The size field is read on its own first: nothing past what the browser says it has
  // is touched.
  size_t nBytes = pFuncs->size;
  if (nBytes > nKeepBytes) nBytes = nKeepBytes;
  // Bounds the write into our record when the browser's table is longer than the one compiled
  // here.
  if (nBytes > sizeof s_browser) nBytes = sizeof s_browser;
  // This test also protects the subtraction below, which is unsigned and would wrap to a huge
  // count.
  if (nBytes < kEntriesStart) {
    // Not even the version word and the padding: only the words that fit.
    if (nBytes >= offsetof(NPNetscapeFuncs, version) + sizeof(uint16_t)) s_browser.version = pFuncs->version;
    s_browser.size = static_cast<uint16_t>(nBytes);
    return;
  }
  // Whole entries only: a pointer cut in two would be called.
  nBytes = kEntriesStart + (nBytes - kEntriesStart) / sizeof(void*) * sizeof(void*);
  std::memcpy(&s_browser, pFuncs, nBytes);
  // The copy has just brought in the browser's own size, so this must follow it to record what was
  // really kept.
  s_browser.size = static_cast<uint16_t>(nBytes);
}

const NPNetscapeFuncs& ZNPGetBrowserFuncs() {
  return s_browser;
}

int32_t ZNPBrowserMinorVersion() {
  return ZNPMinorVersion(s_browser.version);
}

// Each output is optional. The plug-in half comes from the number given to ZNPSetBrowserFuncs, the
// browser half from the copied table.
void NPN_Version(int* pPluginMajor, int* pPluginMinor, int* pNetscapeMajor, int* pNetscapeMinor) {
  if (pPluginMajor) *pPluginMajor = ZNPMajorVersion(s_nPluginVersion);
  if (pPluginMinor) *pPluginMinor = ZNPMinorVersion(s_nPluginVersion);
  if (pNetscapeMajor) *pNetscapeMajor = ZNPMajorVersion(s_browser.version);
  if (pNetscapeMinor) *pNetscapeMinor = ZNPMinorVersion(s_browser.version);
}

NPError NPN_GetURLNotify(NPP instance, const char* szURL, const char* szTarget, void* pNotifyData) {
  // The version is tested before the entry, so a browser at minor version 8 gets the
  // incompatibility error even if its table has a pointer here.
  if (ZNPBrowserMinorVersion() < 9) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (!s_browser.geturlnotify) return NPERR_GENERIC_ERROR;
  return s_browser.geturlnotify(instance, szURL, szTarget, pNotifyData);
}

NPError NPN_GetURL(NPP instance, const char* szURL, const char* szTarget) {
  if (!s_browser.geturl) return NPERR_GENERIC_ERROR;
  return s_browser.geturl(instance, szURL, szTarget);
}

NPError NPN_DestroyStream(NPP instance, NPStream* pStream, NPReason nReason) {
  if (ZNPBrowserMinorVersion() < 8) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (!s_browser.destroystream) return NPERR_GENERIC_ERROR;
  return s_browser.destroystream(instance, pStream, nReason);
}

// Null can mean a missing entry or a failed allocation in the browser; callers can't tell which.
void* NPN_MemAlloc(uint32_t nSize) {
  return s_browser.memalloc ? s_browser.memalloc(nSize) : nullptr;
}

NPError NPN_GetValue(NPP instance, NPNVariable nVariable, void* pValue) {
  if (!s_browser.getvalue) return NPERR_GENERIC_ERROR;
  return s_browser.getvalue(instance, nVariable, pValue);
}

NPError NPN_SetValue(NPP instance, NPPVariable nVariable, void* pValue) {
  if (!s_browser.setvalue) return NPERR_GENERIC_ERROR;
  return s_browser.setvalue(instance, nVariable, pValue);
}

void NPN_InvalidateRect(NPP instance, NPRect* pRect) {
  if (s_browser.invalidaterect) s_browser.invalidaterect(instance, pRect);
}

void NPN_ForceRedraw(NPP instance) {
  if (s_browser.forceredraw) s_browser.forceredraw(instance);
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* szName) {
  return s_browser.getstringidentifier ? s_browser.getstringidentifier(szName) : nullptr;
}

NPObject* NPN_CreateObject(NPP instance, NPClass* pClass) {
  return s_browser.createobject ? s_browser.createobject(instance, pClass) : nullptr;
}

NPObject* NPN_RetainObject(NPObject* pObject) {
  return s_browser.retainobject ? s_browser.retainobject(pObject) : nullptr;
}

void NPN_ReleaseObject(NPObject* pObject) {
  if (s_browser.releaseobject) s_browser.releaseobject(pObject);
}

// When the entry is missing, pResult is left unwritten, so callers must not read it after false.
bool NPN_Invoke(NPP instance, NPObject* pObject, NPIdentifier method, const NPVariant* pArgs, uint32_t nArgs,
                NPVariant* pResult) {
  if (!s_browser.invoke) return false;
  return s_browser.invoke(instance, pObject, method, pArgs, nArgs, pResult);
}

bool NPN_GetProperty(NPP instance, NPObject* pObject, NPIdentifier property, NPVariant* pResult) {
  if (!s_browser.getproperty) return false;
  return s_browser.getproperty(instance, pObject, property, pResult);
}

void NPN_ReleaseVariantValue(NPVariant* pVariant) {
  if (s_browser.releasevariantvalue) s_browser.releasevariantvalue(pVariant);
}

// A copy kept only through SetException has no entry here; the answer is then 0 and the
// destination values stay as they were.
NPBool NPN_ConvertPoint(NPP instance, double fSourceX, double fSourceY, NPCoordinateSpace nSourceSpace,
                        double* pDestX, double* pDestY, NPCoordinateSpace nDestSpace) {
  if (!s_browser.convertpoint) return 0;
  return s_browser.convertpoint(instance, fSourceX, fSourceY, nSourceSpace, pDestX, pDestY, nDestSpace);
}
