/*
 * Acts as a plug-in that logs the calls it gets and behaves as its embed arguments tell it. The
 * start-up functions copy the browser's table and hand out the callbacks; DummyNew then builds an
 * instance from the arguments and hangs it on npp->pdata, where the other callbacks look it up.
 * DummySetWindow is where most arguments take effect, calling back into the browser. The log and
 * the browser table are shared by all instances without a lock, so calls have to come from one
 * thread, and start-up has to precede DummyNew.
 */
#include "ZDummyPlugin.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZNPPixelBuffer.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

std::string s_log;
NPNetscapeFuncs s_browser;
bool s_bHaveBrowser = false;

void Log(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* szFormat, ...) {
  // A longer line is cut to 511 characters; vsnprintf still ends it with a null.
  char line[512];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(line, sizeof line, szFormat, args);
  va_end(args);
  s_log += line;
  s_log += '\n';
}

// Folds ASCII letters only, so the locale plays no part. The loop stops at the end of the shorter
// text, and the last comparison then tells "tru" from "true".
bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char cb = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

int32_t MinorVersion() {
  return s_bHaveBrowser ? ZNPMinorVersion(s_browser.version) : 0;
}

// One element's state. A page call may destroy the element while the plug-in is inside
// it: the state then goes when the outermost call returns.
struct SZDummyInstance {
  // Counts the calls that hold an SZCallScope, namely DummySetWindow and DummyHandleEvent.
  int32_t nCallDepth = 0;
  bool bDestroyed = false;
  bool bWindowless = false;
  bool bInvalidate = false;
  bool bRefuseWrite = false;
  // 1048576 bytes, above the 65536 a feed offers by default, so the feed's own limit sets the
  // piece size unless WriteReady says otherwise.
  int32_t nWriteReady = 1 << 20;
  // Red, green and blue from the high byte down: 0x33, 0x66, 0xCC.
  uint32_t nColor = 0x3366CC;
  std::string pageCall;
  std::string ask;
  std::string getURL;
  bool bCocoa = false;
  bool bAsFile = false;
  int32_t nWindowWidth = 0;
  int32_t nWindowHeight = 0;
};

// Per stream: bytes seen and their FNV-1a hash.
struct SZDummyStream {
  uint32_t nBytes = 0;
  uint32_t nHash = 2166136261u;
};

// Null also after DummyDestroy, which clears pdata; callbacks use this to refuse a destroyed
// element.
SZDummyInstance* Instance(NPP npp) {
  return npp ? static_cast<SZDummyInstance*>(npp->pdata) : nullptr;
}

// Keeps the instance alive during a call that may re-enter the plug-in. Say DummySetWindow raises
// the depth to 1 and its page call destroys the element: DummyDestroy sees 1 and only sets
// bDestroyed, then this destructor brings the depth to 0 and deletes. The pointer is held here
// because npp->pdata is null by then.
struct SZCallScope {
  explicit SZCallScope(NPP npp) : m_npp(npp), m_pInstance(Instance(npp)) {
    if (m_pInstance) ++m_pInstance->nCallDepth;
  }
  ~SZCallScope() {
    if (m_pInstance && --m_pInstance->nCallDepth == 0 && m_pInstance->bDestroyed) {
      Log("deferred delete");
      delete m_pInstance;
    }
  }
  NPP m_npp;
  SZDummyInstance* m_pInstance;
};

void PassBool(NPP npp, NPPVariable variable, bool bValue) {
  // A browser of minor version 12 reads a pointer to a one-byte boolean; the others the
  // value in the pointer itself.
  static NPBool s_false = 0, s_true = 1;
  // The two bytes are static, so the pointer stays valid after this function returns.
  void* pValue = MinorVersion() == 12 ? (bValue ? &s_true : &s_false)
                                      : reinterpret_cast<void*>(uintptr_t(bValue ? 1 : 0));
  NPError nErr = s_browser.setvalue(npp, variable, pValue);
  Log("NPN_SetValue %d %d -> %d", int(variable), int(bValue), int(nErr));
}

// Goes from the window object to its "document" property and invokes the page function there with
// the one argument "dummy". What the browser hands over, both objects and the result, is released
// before leaving.
void CallPage(NPP npp, SZDummyInstance* pInstance) {
  NPObject* pWindow = nullptr;
  NPError nErr = s_browser.getvalue(npp, NPNVWindowNPObject, &pWindow);
  if (nErr != NPERR_NO_ERROR || !pWindow) {
    Log("page call: no window (%d)", int(nErr));
    return;
  }
  NPVariant document;
  // Set to Void first, so that the release at the end has nothing to free when the property could
  // not be read.
  document.type = NPVariantType_Void;
  bool bOk = s_browser.getproperty(npp, pWindow, s_browser.getstringidentifier("document"), &document);
  if (bOk && document.type == NPVariantType_Object) {
    NPVariant arg, result;
    arg.type = NPVariantType_String;
    arg.value.stringValue.UTF8Characters = "dummy";
    arg.value.stringValue.UTF8Length = 5;
    result.type = NPVariantType_Void;
    // The page function may destroy this very element. pInstance can be read afterwards only
    // because the caller's SZCallScope holds it.
    bool bCalled =
        s_browser.invoke(npp, document.value.objectValue,
                         s_browser.getstringidentifier(pInstance->pageCall.c_str()), &arg, 1, &result);
    Log("page call %s -> %d destroyed=%d", pInstance->pageCall.c_str(), int(bCalled),
        int(pInstance->bDestroyed));
    s_browser.releasevariantvalue(&result);
  } else {
    Log("page call: no document");
  }
  s_browser.releasevariantvalue(&document);
  s_browser.releaseobject(pWindow);
}

void Ask(SZDummyInstance* pInstance) {
#if defined(_WIN32)
  // Waits until the box is answered; the logged number is the system's, 6 for Yes and 7 for No.
  int nAnswer = MessageBoxA(nullptr, pInstance->ask.c_str(), "Dummy", MB_YESNO);
  Log("MessageBox %d", nAnswer);
#else
  (void)pInstance;
  Log("MessageBox none");
#endif
}

#if !defined(_WIN32)
// Fills from x0, y0 up to but not including x1, y1, clipped to the buffer: on a width of 16,
// columns -2 to 20 become 0 to 16. A rectangle wholly outside leaves the loops with nothing to do.
void FillPixels(const SZNPPixelBuffer* pBuffer, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                uint32_t nColor) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > pBuffer->nWidth) x1 = pBuffer->nWidth;
  if (y1 > pBuffer->nHeight) y1 = pBuffer->nHeight;
  for (int32_t y = y0; y < y1; ++y) {
    // Steps by nRowBytes and not by width times 4, as rows may be padded.
    uint8_t* pRow = pBuffer->pRGBA + size_t(y) * size_t(pBuffer->nRowBytes);
    for (int32_t x = x0; x < x1; ++x) {
      pRow[x * 4 + 0] = uint8_t(nColor >> 16);
      pRow[x * 4 + 1] = uint8_t(nColor >> 8);
      pRow[x * 4 + 2] = uint8_t(nColor);
      pRow[x * 4 + 3] = 255;
    }
  }
}

#endif

// The callbacks.

NPError DummyNew(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                 NPSavedData*) {
  Log("NPP_New %s mode=%d argc=%d", pluginType ? pluginType : "(null)", int(mode), int(argc));
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  SZDummyInstance* pInstance = new SZDummyInstance;
  // Names are compared without case, unknown ones are ignored, and the last of a repeated name
  // wins.
  for (int16_t i = 0; i < argc; ++i) {
    const char* szName = argn[i] ? argn[i] : "";
    const char* szValue = argv[i] ? argv[i] : "";
    if (SameText(szName, "Windowless")) pInstance->bWindowless = SameText(szValue, "true");
    if (SameText(szName, "Invalidate")) pInstance->bInvalidate = SameText(szValue, "true");
    if (SameText(szName, "AsFile")) pInstance->bAsFile = SameText(szValue, "true");
    // Given back unchanged on each NPP_WriteReady, so 0 makes a plug-in that never takes data.
    if (SameText(szName, "WriteReady")) pInstance->nWriteReady = std::atoi(szValue);
    if (SameText(szName, "Write")) pInstance->bRefuseWrite = std::atoi(szValue) < 0;
    if (SameText(szName, "PageCall")) pInstance->pageCall = szValue;
    if (SameText(szName, "Ask")) pInstance->ask = szValue;
    if (SameText(szName, "GetURL")) pInstance->getURL = szValue;
    if (SameText(szName, "Color") && szValue[0] == '#')
      pInstance->nColor = uint32_t(std::strtoul(szValue + 1, nullptr, 16));
  }
  // Set before the browser is called below, so a callback arriving during those calls finds its
  // instance.
  instance->pdata = pInstance;
#if !defined(_WIN32)
  // The Mac form takes the Cocoa event model where the browser has it.
  NPBool bCocoa = 0;
  // Both answers are needed: the browser must have the Cocoa model and must also accept the
  // choice. Otherwise the instance stays with Carbon, and DummyHandleEvent reads its events as
  // that record.
  if (s_browser.getvalue(instance, NPNVsupportsCocoaBool, &bCocoa) == NPERR_NO_ERROR && bCocoa) {
    NPError nErr = s_browser.setvalue(instance, NPPVpluginEventModel,
                                      reinterpret_cast<void*>(uintptr_t(NPEventModelCocoa)));
    pInstance->bCocoa = nErr == NPERR_NO_ERROR;
  }
  Log("event model %s", pInstance->bCocoa ? "cocoa" : "carbon");
#endif
  if (pInstance->bWindowless) {
    PassBool(instance, NPPVpluginWindowBool, false);
    PassBool(instance, NPPVpluginTransparentBool, true);
  }
  return NPERR_NO_ERROR;
}

NPError DummyDestroy(NPP instance, NPSavedData**) {
  Log("NPP_Destroy");
  SZDummyInstance* pInstance = Instance(instance);
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  // Cleared in either case, so later callbacks for this element find no instance, even while the
  // state waits for an outer call to end.
  instance->pdata = nullptr;
  if (pInstance) {
    if (pInstance->nCallDepth > 0)
      pInstance->bDestroyed = true;
    else
      delete pInstance;
  }
  return NPERR_NO_ERROR;
}

// Runs the scripted actions on each non-null window, not just the first. The page call comes last
// because it may destroy the element; after it only the scope touches the instance.
NPError DummySetWindow(NPP instance, NPWindow* window) {
  SZCallScope scope(instance);
  SZDummyInstance* pInstance = scope.m_pInstance;
  if (!pInstance) return NPERR_INVALID_INSTANCE_ERROR;
  if (!window) {
    Log("NPP_SetWindow null");
    return NPERR_NO_ERROR;
  }
  Log("NPP_SetWindow %d %d %u %u type=%d", int(window->x), int(window->y), unsigned(window->width),
      unsigned(window->height), int(window->type));
  pInstance->nWindowWidth = int32_t(window->width);
  pInstance->nWindowHeight = int32_t(window->height);
  if (pInstance->bInvalidate) {
    // NPRect is ordered top, left, bottom, right, so the height comes before the width: a window
    // 16 wide and 8 high gives 0, 0, 8, 16.
    NPRect rect = {0, 0, uint16_t(window->height), uint16_t(window->width)};
    s_browser.invalidaterect(instance, &rect);
  }
  if (!pInstance->getURL.empty()) {
    // The notify data is the address of the instance's own string: non-null, and still owned by
    // the instance, so nobody may free it.
    NPError nErr = s_browser.geturlnotify(instance, pInstance->getURL.c_str(), nullptr, &pInstance->getURL);
    Log("NPN_GetURLNotify %s -> %d", pInstance->getURL.c_str(), int(nErr));
  }
  if (!pInstance->ask.empty()) Ask(pInstance);
  if (!pInstance->pageCall.empty()) CallPage(instance, pInstance);
  return NPERR_NO_ERROR;
}

NPError DummyNewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) {
  Log("NPP_NewStream %s %s end=%u seekable=%d notify=%d", type ? type : "(null)",
      stream && stream->url ? stream->url : "(null)", stream ? unsigned(stream->end) : 0u, int(seekable),
      int(stream && stream->notifyData));
  if (!Instance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
  if (!stream) return NPERR_INVALID_PARAM;
  // Owned by the stream until DummyDestroyStream deletes it.
  stream->pdata = new SZDummyStream;
  if (stype) *stype = Instance(instance)->bAsFile ? NP_ASFILEONLY : NP_NORMAL;
  return NPERR_NO_ERROR;
}

// Frees the stream's state even when the instance is already gone, and only then reports the
// invalid instance. A stream without state logs zero bytes and a zero hash.
NPError DummyDestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  SZDummyStream* pStream = stream ? static_cast<SZDummyStream*>(stream->pdata) : nullptr;
  Log("NPP_DestroyStream reason=%d bytes=%u hash=%08x", int(reason), pStream ? unsigned(pStream->nBytes) : 0u,
      pStream ? unsigned(pStream->nHash) : 0u);
  if (stream) stream->pdata = nullptr;
  delete pStream;
  return Instance(instance) ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

void DummyStreamAsFile(NPP, NPStream*, const char* fname) {
  Log("NPP_StreamAsFile %s", fname ? fname : "(null)");
}

int32_t DummyWriteReady(NPP instance, NPStream* stream) {
  Log("NPP_WriteReady");
  SZDummyInstance* pInstance = Instance(instance);
  if (!pInstance || !stream) return -1;
  return pInstance->nWriteReady;
}

// The hash carries on from piece to piece, so 100 bytes taken as 60 and 40 end with the same value
// as in one write. The offset is logged but not used.
int32_t DummyWrite(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
  Log("NPP_Write %d %d", int(offset), int(len));
  SZDummyInstance* pInstance = Instance(instance);
  SZDummyStream* pStream = stream ? static_cast<SZDummyStream*>(stream->pdata) : nullptr;
  // An empty write may come with a null buffer; it is accepted and answers 0.
  if (!pInstance || !pStream || len < 0 || (len > 0 && !buffer)) return -1;
  // Refuses before anything is counted, so the totals logged at the stream's end leave these bytes
  // out.
  if (pInstance->bRefuseWrite) return -1;
  const uint8_t* pBytes = static_cast<const uint8_t*>(buffer);
  for (int32_t i = 0; i < len; ++i) {
    pStream->nHash ^= pBytes[i];
    pStream->nHash *= 16777619u;
  }
  pStream->nBytes += uint32_t(len);
  return len;
}

void DummyPrint(NPP, NPPrint* platformPrint) {
  Log("NPP_Print mode=%d", platformPrint ? int(platformPrint->mode) : -1);
  // Zero tells the browser that the plug-in did not take over full-page printing, which leaves the
  // browser to print the page itself.
  if (platformPrint && platformPrint->mode == NP_FULL) platformPrint->print.fullPrint.pluginPrinted = 0;
}

#if defined(_WIN32)
// A window-less paint carries the device context in wParam and a pointer to the rectangle in
// lParam; without either, nothing is drawn and the event counts as not handled.
int16_t PaintWindows(SZDummyInstance* pInstance, const NPEvent* pEvent) {
  HDC hdc = reinterpret_cast<HDC>(pEvent->wParam);
  const RECT* pRect = reinterpret_cast<const RECT*>(pEvent->lParam);
  if (!hdc || !pRect) return 0;
  uint32_t c = pInstance->nColor;
  HBRUSH hBrush = CreateSolidBrush(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
  int nFilled = FillRect(hdc, pRect, hBrush);
  DeleteObject(hBrush);
  // GDI may hold drawing back in a batch. Flushing makes the pixels final before the browser reads
  // the bitmap's memory directly.
  GdiFlush();
  Log("painted %ld %ld %ld %ld -> %d", long(pRect->left), long(pRect->top), long(pRect->right),
      long(pRect->bottom), nFilled);
  return 1;
}
#endif

// Answers 1 for an event it handled and 0 otherwise. The record behind the pointer has no common
// header, so its type follows from the platform and, on the Mac form, from the event model agreed
// on in DummyNew.
int16_t DummyHandleEvent(NPP instance, void* event) {
  SZCallScope scope(instance);
  SZDummyInstance* pInstance = scope.m_pInstance;
  if (!pInstance || !event) {
    Log("NPP_HandleEvent none");
    return 0;
  }
#if defined(_WIN32)
  const NPEvent* pEvent = static_cast<const NPEvent*>(event);
  Log("NPP_HandleEvent %u %lu %lu", unsigned(pEvent->event), static_cast<unsigned long>(pEvent->wParam),
      static_cast<unsigned long>(pEvent->lParam & 0xFFFFFFFFu));
  if (pEvent->event == kZNPWinPaint) return PaintWindows(pInstance, pEvent);
  // Of the input messages, key down and left button down count as handled; button up and moves do
  // not.
  return pEvent->event == kZNPWinKeyDown || pEvent->event == kZNPWinLButtonDown ? 1 : 0;
#else
  // The Mac form: the event model taken in NPP_New decides the record.
  const NPCocoaEvent* pCocoa = static_cast<const NPCocoaEvent*>(event);
  if (pInstance->bCocoa) {
    if (pCocoa->type != NPCocoaEventDrawRect) {
      Log("NPP_HandleEvent cocoa %d", int(pCocoa->type));
      return 0;
    }
    const SZNPPixelBuffer* pBuffer = static_cast<const SZNPPixelBuffer*>(pCocoa->data.draw.context);
    Log("NPP_HandleEvent draw %d %d %d %d", int(pCocoa->data.draw.x), int(pCocoa->data.draw.y),
        int(pCocoa->data.draw.width), int(pCocoa->data.draw.height));
    // Only a context with the test buffer's tag is painted.
    if (!pBuffer || pBuffer->nTag != kZNPPixelBufferTag) return 0;
    int32_t x = int32_t(pCocoa->data.draw.x), y = int32_t(pCocoa->data.draw.y);
    // Turns origin and size into edges: x 4 with width 8 fills columns 4 to 11.
    FillPixels(pBuffer, x, y, x + int32_t(pCocoa->data.draw.width), y + int32_t(pCocoa->data.draw.height),
               pInstance->nColor);
    return 1;
  }
  const ZNPCarbonEvent* pCarbon = static_cast<const ZNPCarbonEvent*>(event);
  if (pCarbon->what == ZNPCarbonUpdateEvt) {
    Log("NPP_HandleEvent carbon update");
    return 0;
  }
  Log("NPP_HandleEvent carbon %u %lu %d %d", unsigned(pCarbon->what),
      static_cast<unsigned long>(pCarbon->message), int(pCarbon->where.h), int(pCarbon->where.v));
  return pCarbon->what == kZNPCarbonKeyDown || pCarbon->what == kZNPCarbonMouseDown ? 1 : 0;
#endif
}

void DummyURLNotify(NPP, const char* url, NPReason reason, void* notifyData) {
  // Logs whether notify data came and not its address, which would differ from run to run.
  Log("NPP_URLNotify %s reason=%d notify=%d", url ? url : "(null)", int(reason), int(notifyData != nullptr));
}

NPError DummyGetValue(NPP instance, NPPVariable variable, void* ret_value) {
  Log("NPP_GetValue %d", int(variable));
  if (!Instance(instance)) return NPERR_INVALID_INSTANCE_ERROR;
  // The name is a string literal, so the caller must not free it.
  if (variable == NPPVpluginNameString && ret_value) {
    *static_cast<const char**>(ret_value) = "Dummy logging plug-in";
    return NPERR_NO_ERROR;
  }
  return NPERR_GENERIC_ERROR;
}

NPError DummySetValue(NPP instance, NPNVariable variable, void*) {
  Log("NPP_SetValue %d", int(variable));
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

// Fits the shutdown type, which returns nothing, by dropping the error.
void DummyShutdownProc() {
  ZDummyShutdown();
}

}  // namespace

NPError ZDummyGetEntryPoints(NPPluginFuncs* pFuncs) {
  Log("NP_GetEntryPoints size=%d", pFuncs ? int(pFuncs->size) : -1);
  NPPluginFuncs callbacks;
  // Slots not assigned below stay null.
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.newp = DummyNew;
  callbacks.destroy = DummyDestroy;
  callbacks.setwindow = DummySetWindow;
  callbacks.newstream = DummyNewStream;
  callbacks.destroystream = DummyDestroyStream;
  callbacks.asfile = DummyStreamAsFile;
  callbacks.writeready = DummyWriteReady;
  callbacks.write = DummyWrite;
  callbacks.print = DummyPrint;
  callbacks.event = DummyHandleEvent;
  callbacks.urlnotify = DummyURLNotify;
  callbacks.getvalue = DummyGetValue;
  callbacks.setvalue = DummySetValue;
  NPError nErr = ZNPFillPluginFuncs(pFuncs, 24, callbacks);
  if (nErr != NPERR_NO_ERROR) Log("NP_GetEntryPoints -> %d", int(nErr));
  return nErr;
}

// Refuses a missing table or a major version other than 0 before touching s_browser, so a failed
// start leaves the earlier state as it was.
NPError ZDummyInitialize(NPNetscapeFuncs* pBrowser) {
  Log("NP_Initialize version=%d.%d size=%d", pBrowser ? ZNPMajorVersion(pBrowser->version) : -1,
      pBrowser ? ZNPMinorVersion(pBrowser->version) : -1, pBrowser ? int(pBrowser->size) : -1);
  if (!pBrowser) return NPERR_INVALID_FUNCTABLE_ERROR;
  if (ZNPMajorVersion(pBrowser->version) != 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // Only the entries the browser's table holds are taken.
  std::memset(&s_browser, 0, sizeof s_browser);
  // The smaller size rules: a longer table is cut to what s_browser can hold, and a shorter one
  // leaves the zeroed entries at the end null.
  size_t nSize = pBrowser->size < sizeof s_browser ? pBrowser->size : sizeof s_browser;
  std::memcpy(&s_browser, pBrowser, nSize);
  s_bHaveBrowser = true;
  return NPERR_NO_ERROR;
}

// The log is kept, so it can still be read after shutdown.
NPError ZDummyShutdown() {
  Log("NP_Shutdown");
  s_bHaveBrowser = false;
  return NPERR_NO_ERROR;
}

// Takes the browser's table first and leaves pFuncs untouched if that fails. The shutdown function
// is handed out only when both halves succeeded.
NPError ZDummyMain(NPNetscapeFuncs* pBrowser, NPPluginFuncs* pFuncs, NPP_ShutdownProcPtr* pShutdown) {
  Log("main");
  NPError nErr = ZDummyInitialize(pBrowser);
  if (nErr != NPERR_NO_ERROR) return nErr;
  nErr = ZDummyGetEntryPoints(pFuncs);
  if (nErr == NPERR_NO_ERROR && pShutdown) *pShutdown = DummyShutdownProc;
  return nErr;
}

// The pointer is into the live log: the next logged line or a clear may invalidate it, so a caller
// that keeps the text has to copy it.
const char* ZDummyLog() {
  return s_log.c_str();
}

void ZDummyClearLog() {
  s_log.clear();
}
