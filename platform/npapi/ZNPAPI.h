// The browser plug-in interface as both plug-in layers and the test browser see it:
// the instance, stream, window, print, event and scripting records, the plug-in's and
// the browser's function tables, and the numbers they exchange. Written for this player
// from what it uses; names are the interface's published ones.
//
// Two forms share the records: the Windows form (_WIN32) and the Mac form (everything
// else; this machine's test browser plays it). They differ in the window record's
// packing and in the calling convention of the exported entry points.
#pragma once

#include <cstddef>
#include <cstdint>

// The exported entry points use the system's convention on 32-bit Windows (__stdcall);
// everything in the tables uses the C default on every target. A Windows library names
// its exports in a module definition, undecorated (NP_GetEntryPoints =
// NP_GetEntryPoints@4), so the functions themselves are not marked for export there.
#if defined(_WIN32)
#define ZNP_EXPORT_CALL __stdcall
#define ZNP_EXPORT
#else
#define ZNP_EXPORT_CALL
#define ZNP_EXPORT __attribute__((visibility("default")))
#endif

typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;
typedef char NPUTF8;
typedef void* NPIdentifier;
typedef void* NPRegion;

// Errors.
constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
constexpr NPError NPERR_INVALID_PARAM = 9;

// Why a stream ended.
constexpr NPReason NPRES_DONE = 0;
constexpr NPReason NPRES_NETWORK_ERR = 1;
constexpr NPReason NPRES_USER_BREAK = 2;

// How a stream is delivered.
constexpr uint16_t NP_NORMAL = 1;
constexpr uint16_t NP_ASFILEONLY = 4;

// Instance modes.
constexpr uint16_t NP_EMBED = 1;
constexpr uint16_t NP_FULL = 2;

// Variables the browser asks the plug-in for (NPP_GetValue) or the plug-in tells the
// browser (NPN_SetValue).
typedef int32_t NPPVariable;
enum : NPPVariable {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVpluginScriptableNPObject = 15,
  NPPVpluginDrawingModel = 1000,
  NPPVpluginEventModel = 1001,
  NPPVpluginCoreAnimationLayer = 1003
};

// Variables the plug-in asks the browser for (NPN_GetValue).
typedef int32_t NPNVariable;
enum : NPNVariable {
  NPNVnetscapeWindow = 3,
  NPNVWindowNPObject = 15,
  NPNVsupportsCoreGraphicsBool = 2001,
  NPNVsupportsCoreAnimationBool = 2003,
  NPNVsupportsCocoaBool = 3001
};

// Values of NPPVpluginDrawingModel and NPPVpluginEventModel.
enum : int32_t {
  NPDrawingModelQuickDraw = 0,
  NPDrawingModelCoreGraphics = 1,
  NPDrawingModelCoreAnimation = 3
};
enum : int32_t { NPEventModelCarbon = 0, NPEventModelCocoa = 1 };

typedef int32_t NPCoordinateSpace;
enum : NPCoordinateSpace { NPCoordinateSpacePlugin = 1, NPCoordinateSpaceFlippedScreen = 5 };

// One element: the plug-in's data and the browser's.
struct _NPP {
  void* pdata;
  void* ndata;
};
typedef _NPP* NPP;

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

struct NPByteRange {
  int32_t offset;
  uint32_t length;
  NPByteRange* next;
};

struct NPStream {
  void* pdata;  // the plug-in's
  void* ndata;  // the browser's
  const char* url;
  uint32_t end;  // total length, 0 when unknown
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

typedef int32_t NPWindowType;
enum : NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 };

// The Mac form keeps the browser's 2-byte packing of the window record.
#if !defined(_WIN32)
#pragma pack(push, 2)
#endif
struct NPWindow {
  void* window;  // child window, device context (window-less) or drawing port
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
};
#if !defined(_WIN32)
#pragma pack(pop)
#endif

struct NPFullPrint {
  NPBool pluginPrinted;  // false: the browser prints the page itself
  NPBool printOne;
  void* platformPrint;
};

struct NPEmbedPrint {
  NPWindow window;
  void* platformPrint;  // the printer's device context
};

struct NPPrint {
  uint16_t mode;
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
};

// The Windows event record of a window-less element.
struct NPEvent {
  uint16_t event;
  uintptr_t wParam;
  uintptr_t lParam;
};

// The Carbon event record.
enum : uint16_t { ZNPCarbonNullEvent = 0, ZNPCarbonUpdateEvt = 6 };
struct ZNPPoint {
  int16_t v;
  int16_t h;
};
struct ZNPCarbonEvent {
  uint16_t what;
  uintptr_t message;
  uint32_t when;
  ZNPPoint where;
  uint16_t modifiers;
};

// The Cocoa event record: the draw-rect kind, the pointer kinds and the key kinds. The
// characters are the browser's string objects; this player reads them as text.
typedef int32_t NPCocoaEventType;
enum : NPCocoaEventType { NPCocoaEventDrawRect = 1 };
struct NPCocoaEvent {
  NPCocoaEventType type;
  uint32_t version;
  union {
    struct {
      uint32_t modifierFlags;
      double pluginX;
      double pluginY;
      int32_t buttonNumber;
      int32_t clickCount;
      double deltaX;
      double deltaY;
      double deltaZ;
    } mouse;
    struct {
      uint32_t modifierFlags;
      const char* characters;
      const char* charactersIgnoringModifiers;
      NPBool isARepeat;
      uint16_t keyCode;
    } key;
    struct {
      void* context;  // the Core Graphics context
      double x;
      double y;
      double width;
      double height;
    } draw;
  } data;
};

// The window of the Core Graphics model and the port of the QuickDraw model.
struct NP_CGContext {
  void* context;
  void* window;
};
struct NP_Port {
  void* port;
  int32_t portx;
  int32_t porty;
};

// Scripting.
struct NPObject;
struct NPClass;

struct NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
};

typedef int32_t NPVariantType;
enum : NPVariantType {
  NPVariantType_Void = 0,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6
};

struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

enum : uint32_t { NP_CLASS_STRUCT_VERSION = 3 };

struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

// The plug-in's callbacks.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef void (*NPP_ShutdownProcPtr)(void);

struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;  // the class reference: always null here
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
};

// The browser's functions.
typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                      const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* target,
                                           void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* target, uint32_t len,
                                            const char* buf, NPBool file, void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                       const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName);
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
typedef NPBool (*NPN_ConvertPointProcPtr)(NPP instance, double sourceX, double sourceY,
                                          NPCoordinateSpace sourceSpace, double* destX, double* destY,
                                          NPCoordinateSpace destSpace);
// A browser entry this player never calls: only its place in the table matters.
typedef void (*NPN_UnusedProcPtr)(void);

struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;  // major in the high byte, minor in the low byte
  NPN_GetURLProcPtr geturl;
  NPN_PostURLProcPtr posturl;
  NPN_RequestReadProcPtr requestread;
  NPN_NewStreamProcPtr newstream;
  NPN_WriteProcPtr write;
  NPN_DestroyStreamProcPtr destroystream;
  NPN_StatusProcPtr status;
  NPN_UserAgentProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  NPN_ReloadPluginsProcPtr reloadplugins;
  NPN_GetJavaEnvProcPtr getJavaEnv;
  NPN_GetJavaPeerProcPtr getJavaPeer;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_InvalidateRegionProcPtr invalidateregion;
  NPN_ForceRedrawProcPtr forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_GetIntIdentifierProcPtr getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  NPN_IntFromIdentifierProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_EvaluateProcPtr evaluate;
  NPN_GetPropertyProcPtr getproperty;
  NPN_SetPropertyProcPtr setproperty;
  NPN_RemovePropertyProcPtr removeproperty;
  NPN_HasPropertyProcPtr hasproperty;
  NPN_HasMethodProcPtr hasmethod;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  NPN_SetExceptionProcPtr setexception;
  // PushPopupsEnabledState, PopPopupsEnabledState, Enumerate, PluginThreadAsyncCall,
  // Construct, GetValueForURL, SetValueForURL, GetAuthenticationInfo, ScheduleTimer,
  // UnscheduleTimer, PopUpContextMenu.
  NPN_UnusedProcPtr unused[11];
  NPN_ConvertPointProcPtr convertpoint;
};

// The exported entry points.
typedef NPError(ZNP_EXPORT_CALL* NP_GetEntryPointsFunc)(NPPluginFuncs* pFuncs);
typedef NPError(ZNP_EXPORT_CALL* NP_InitializeFunc)(NPNetscapeFuncs* bFuncs);
typedef NPError(ZNP_EXPORT_CALL* NP_ShutdownFunc)(void);
// The single entry of the older Mac plug-ins.
typedef NPError (*NP_MainEntryFunc)(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs,
                                    NPP_ShutdownProcPtr* unloadProc);

// The number of entries of the browser's table that the layers copy: GetURL to
// SetException.
constexpr int32_t kZNPBrowserEntriesCopied = 40;

// The smallest plug-in table the browser may hand over: the 60 bytes that the table has
// on 32-bit targets, and the whole record where pointers are wider (a 60-byte buffer
// there cannot take the pointers the plug-in writes).
constexpr uint16_t kZNPPluginFuncsMinSize =
    sizeof(void*) == 4 ? uint16_t(60) : uint16_t(sizeof(NPPluginFuncs));

// NP_GetEntryPoints' check and fill, shared by both layers: null or a size field below
// kZNPPluginFuncsMinSize -> NPERR_INVALID_FUNCTABLE_ERROR; a size field of 0 is set to
// kZNPPluginFuncsMinSize. Then the version and every callback of `callbacks` are copied
// and the class reference cleared; the size field otherwise stays as the browser gave it.
NPError ZNPFillPluginFuncs(NPPluginFuncs* pFuncs, uint16_t nVersion, const NPPluginFuncs& callbacks);

// Browser version word parts.
inline int32_t ZNPMajorVersion(uint16_t nVersion) {
  return nVersion >> 8;
}
inline int32_t ZNPMinorVersion(uint16_t nVersion) {
  return nVersion & 0xFF;
}

// The layouts a browser relies on, on every target.
static_assert(sizeof(NPPluginFuncs) == (sizeof(void*) == 4 ? 60 : 120),
              "plug-in table: two 16-bit words and fourteen pointers");
static_assert(offsetof(NPPluginFuncs, newp) == (sizeof(void*) == 4 ? 4 : 8), "");
static_assert(offsetof(NPPluginFuncs, setvalue) == (sizeof(void*) == 4 ? 56 : 112), "");
static_assert(sizeof(NPNetscapeFuncs) == sizeof(void*) * 53,
              "browser table: two 16-bit words, 40 entries, 11 unused slots, ConvertPoint");
static_assert(offsetof(NPNetscapeFuncs, setexception) == sizeof(void*) * 40, "");
static_assert(offsetof(NPNetscapeFuncs, convertpoint) == sizeof(void*) * 52, "");
static_assert(sizeof(_NPP) == 2 * sizeof(void*), "");
static_assert(sizeof(NPRect) == 8, "");
static_assert(sizeof(NPEvent) == 3 * sizeof(void*), "16-bit message, pointer-sized parameters");
static_assert(offsetof(NPEvent, wParam) == sizeof(void*), "");
static_assert(sizeof(NPObject) == 2 * sizeof(void*), "");
static_assert(sizeof(NPString) == 2 * sizeof(void*), "");
static_assert(sizeof(void*) == 4 || sizeof(NPVariant) == 24, "");
static_assert(sizeof(NPClass) == 13 * sizeof(void*), "version word and twelve entries");
static_assert(offsetof(NPStream, end) == 3 * sizeof(void*), "");
static_assert(offsetof(NPWindow, x) == sizeof(void*), "");
static_assert(offsetof(NPWindow, clipRect) == sizeof(void*) + 16, "");
#if defined(_WIN32)
static_assert(sizeof(NPWindow) == (sizeof(void*) == 4 ? 32 : 40), "");
#else
static_assert(sizeof(NPWindow) == sizeof(void*) + 28, "2-byte packed");
#endif
