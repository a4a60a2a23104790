// The plug-in's side of the browser's functions: one process-wide copy of the browser's
// table and the thin wrappers every other part of the plug-in calls through. The copy is
// bounded by both tables' sizes; an entry the browser did not give stays null, and its
// wrapper answers a generic error (or null, false, nothing) without calling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZNPAPI.h"

// How much of the browser's table a layer keeps: the Windows layer GetURL to
// SetException, the Mac layer through ConvertPoint.
constexpr size_t kZNPTableBytesThroughSetException = offsetof(NPNetscapeFuncs, setexception) + sizeof(void*);
constexpr size_t kZNPTableBytesThroughConvertPoint = sizeof(NPNetscapeFuncs);

// Copies min(the browser's size field, nKeepBytes, our record) bytes, whole entries
// only; everything later is null. nPluginVersion is what NPN_Version reports for the
// plug-in (major in the high byte). A null table clears the copy.
void ZNPSetBrowserFuncs(const NPNetscapeFuncs* pFuncs, size_t nKeepBytes, uint16_t nPluginVersion);
// The copy as it stands.
const NPNetscapeFuncs& ZNPGetBrowserFuncs();
// The browser's NPAPI minor version, from the copy.
int32_t ZNPBrowserMinorVersion();

void NPN_Version(int* pPluginMajor, int* pPluginMinor, int* pNetscapeMajor, int* pNetscapeMinor);
NPError NPN_GetURLNotify(NPP instance, const char* szURL, const char* szTarget, void* pNotifyData);
NPError NPN_GetURL(NPP instance, const char* szURL, const char* szTarget);
NPError NPN_DestroyStream(NPP instance, NPStream* pStream, NPReason nReason);
void* NPN_MemAlloc(uint32_t nSize);
NPError NPN_GetValue(NPP instance, NPNVariable nVariable, void* pValue);
NPError NPN_SetValue(NPP instance, NPPVariable nVariable, void* pValue);
void NPN_InvalidateRect(NPP instance, NPRect* pRect);
void NPN_ForceRedraw(NPP instance);
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* szName);
NPObject* NPN_CreateObject(NPP instance, NPClass* pClass);
NPObject* NPN_RetainObject(NPObject* pObject);
void NPN_ReleaseObject(NPObject* pObject);
bool NPN_Invoke(NPP instance, NPObject* pObject, NPIdentifier method, const NPVariant* pArgs, uint32_t nArgs,
                NPVariant* pResult);
bool NPN_GetProperty(NPP instance, NPObject* pObject, NPIdentifier property, NPVariant* pResult);
void NPN_ReleaseVariantValue(NPVariant* pVariant);
NPBool NPN_ConvertPoint(NPP instance, double fSourceX, double fSourceY, NPCoordinateSpace nSourceSpace,
                        double* pDestX, double* pDestY, NPCoordinateSpace nDestSpace);
