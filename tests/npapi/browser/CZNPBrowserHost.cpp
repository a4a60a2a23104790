/*
 * Plays the browser for an NPAPI plug-in under test: it fills a table of browser functions, starts
 * the plug-in with it, then drives instances through windows, streams, paints, input and printing.
 * Load must succeed before NewElement, and Paint does nothing until SetWindow has made a window.
 * The host's calls to the plug-in's entry points run inside a CZNPPluginCall, which points s_pHost
 * at the calling host; through it the static table functions find the elements, objects and
 * allocations. What the plug-in asks for is noted or queued there, to be read or acted on later.
 */
#include "CZNPBrowserHost.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// The host whose table the plug-in holds; calls without an instance reach it here.
CZNPBrowserHost* s_pHost = nullptr;

// Ends the process when one call into the plug-in outlasts its time: a hung plug-in
// must fail its test, not hold the run.
class CZNPWatchdog {
 public:
  static CZNPWatchdog& Get() {
    static CZNPWatchdog s_watchdog;
    return s_watchdog;
  }
  // The step's name is kept as a pointer and read later by the watchdog thread, so it must outlive
  // the call, as string literals do. The thread starts with the first call armed.
  void Arm(const char* szStep) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = szStep;
    // A steady clock is not moved by changes to the system time. The limit is read here, so
    // SetSeconds counts from the next arming and leaves a running deadline alone.
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_nSeconds);
    m_bArmed = true;
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_wake.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bArmed = false;
  }
  // Zero or less becomes one second: a deadline of "now" would end the process the next time the
  // thread looked.
  void SetSeconds(int32_t nSeconds) { m_nSeconds = nSeconds > 0 ? nSeconds : 1; }
  ~CZNPWatchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Set under the mutex, so Run cannot miss it between its test and its wait. The join below
      // must follow outside the lock, as Run needs the mutex to leave its loop.
      m_bStop = true;
      m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait gives up the mutex while it sleeps, which lets Arm and Disarm in. With a look about
    // every 200 ms, a 60 s limit is enforced at roughly 60.2 s at the latest.
    while (!m_bStop) {
      if (m_bArmed && std::chrono::steady_clock::now() >= m_deadline) {
        std::fprintf(stderr, "test browser: the plug-in's %s did not return within %d s\n", m_step,
                     int(m_nSeconds));
        std::fflush(stderr);
        // A plain exit would run this object's destructor on this very thread, which already holds
        // the mutex and cannot join itself. _Exit runs no destructors, hence the flush before it.
        std::_Exit(3);
      }
      m_wake.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
  const char* m_step = "";
  std::chrono::steady_clock::time_point m_deadline;
  int32_t m_nSeconds = 60;
  bool m_bArmed = false;
  bool m_bStop = false;
};

// Identifiers live as long as the process, as a browser's do.
struct SZNPIdentifier {
  bool bString;
  std::string name;
  int32_t nValue;
};
// Each name has one entry, and the entry's address is the identifier, so equal names give equal
// pointers. Numbers have a map of their own: the string "7" and the number 7 are different
// identifiers.
std::map<std::string, std::unique_ptr<SZNPIdentifier>>& StringIdentifiers() {
  static std::map<std::string, std::unique_ptr<SZNPIdentifier>> s_ids;
  return s_ids;
}
std::map<int32_t, std::unique_ptr<SZNPIdentifier>>& IntIdentifiers() {
  static std::map<int32_t, std::unique_ptr<SZNPIdentifier>> s_ids;
  return s_ids;
}
NPIdentifier StringIdentifier(const char* szName) {
  if (!szName) return nullptr;
  auto& ids = StringIdentifiers();
  auto it = ids.find(szName);
  if (it == ids.end()) {
    SZNPIdentifier* pId = new SZNPIdentifier{true, szName, 0};
    it = ids.emplace(szName, std::unique_ptr<SZNPIdentifier>(pId)).first;
  }
  return it->second.get();
}
const SZNPIdentifier* IdentifierOf(NPIdentifier id) {
  return static_cast<SZNPIdentifier*>(id);
}
// The kind is lost here: the string "7" and the number 7 both give "7". Page functions are looked
// up by this text.
std::string NameOf(NPIdentifier id) {
  const SZNPIdentifier* pId = IdentifierOf(id);
  if (!pId) return "(null)";
  return pId->bString ? pId->name : std::to_string(pId->nValue);
}

std::string VariantText(const NPVariant& v) {
  switch (v.type) {
    case NPVariantType_Bool:
      return v.value.boolValue ? "true" : "false";
    case NPVariantType_Int32:
      return std::to_string(v.value.intValue);
    case NPVariantType_Double: {
      char text[64];
      // %g keeps six significant digits: 1234567.0 becomes "1.23457e+06", and 3.0 becomes "3", the
      // same text as the integer 3.
      std::snprintf(text, sizeof text, "%g", v.value.doubleValue);
      return text;
    }
    case NPVariantType_String:
      // NPAPI strings carry their length and need no closing zero, so the length decides where the
      // text ends.
      return std::string(v.value.stringValue.UTF8Characters ? v.value.stringValue.UTF8Characters : "",
                         v.value.stringValue.UTF8Length);
    case NPVariantType_Object:
      return "[object]";
    // A null value lands here too, so null and undefined arguments look alike in the recorded page
    // calls.
    default:
      return "void";
  }
}

std::string Format(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* szFormat, ...) {
  // Text beyond 511 characters is cut, so a long URL may be shortened in the notes.
  char line[512];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(line, sizeof line, szFormat, args);
  va_end(args);
  return line;
}

// The page's objects: the window with its "document", whose methods are the page
// functions.
enum class EZPageObject { kWindow, kDocument };
struct SZPageObject {
  // Must stay the first member: the outside world holds a pointer to it, and the page code casts
  // that pointer back to the whole struct.
  NPObject object;
  EZPageObject kind;
};
NPObject* AllocatePageObject(NPP, NPClass*) {
  SZPageObject* p = new SZPageObject;
  // CreateObject sets the class and the reference count after this returns. Each page object
  // starts as a window; the host's constructor turns its second one into the document.
  p->kind = EZPageObject::kWindow;
  return &p->object;
}
// Pairs with the new in the allocator; the plain free that ReleaseObject falls back on would not
// match it.
void DeallocatePageObject(NPObject* p) {
  delete reinterpret_cast<SZPageObject*>(p);
}

}  // namespace

// Held through a pointer so that it stays at one address: the address of npp is the handle the
// plug-in keeps. A destroyed element's record stays in the list, so an index or an old handle goes
// on naming the same element.
struct CZNPBrowserHost::SZElement {
  _NPP npp;
  int32_t nIndex = 0;
  // Falls before NPP_Destroy is called; bReaped follows when the element's buffers are let go,
  // which may be later if an outer plug-in call is still running.
  bool bLive = true;
  bool bReaped = false;
  NPWindow window;
  EZNPWindowKind kind = EZNPWindowKind::kNone;
  void* pSystemWindow = nullptr;
  // Points into pixels, so the two must be refilled together whenever the size changes.
  SZNPPixelBuffer buffer;
  std::vector<uint8_t> pixels;
  NP_CGContext cgContext;
  int32_t nEventModel = NPEventModelCarbon;
  std::vector<NPRect> invalidations;
  // Points at a stream on FeedStream's stack and is set just while that feed runs. The next two
  // fields carry the plug-in's own ending of the stream back to the feed loop.
  NPStream* pFeeding = nullptr;
  bool bStreamEnded = false;
  NPReason nEndReason = NPRES_DONE;
  // The name and value pointers given to NPP_New point into these strings, which stay after that
  // call.
  std::vector<std::string> names, values;
};

// Keeps the count of calls into the plug-in, arms the watchdog around the outermost one
// and lets elements destroyed inside go once it has returned.
// While it runs, calls from the plug-in that name no instance reach this host.
class CZNPPluginCall {
 public:
  CZNPPluginCall(CZNPBrowserHost* pHost, int32_t* pDepth, const char* szStep,
                 std::function<void()> onOutermost)
      : m_pPrevious(s_pHost), m_pDepth(pDepth), m_onOutermost(std::move(onOutermost)) {
    s_pHost = pHost;
    // Nested calls share the time of the outermost one: a call started by a page hook during
    // NPP_Write does not restart the clock.
    if ((*m_pDepth)++ == 0) CZNPWatchdog::Get().Arm(szStep);
  }
  ~CZNPPluginCall() {
    if (--(*m_pDepth) == 0) {
      CZNPWatchdog::Get().Disarm();
      // At depth zero no plug-in frame of this host is left on the stack that could still be using
      // a dead element's buffers.
      m_onOutermost();
    }
    s_pHost = m_pPrevious;
  }

 private:
  CZNPBrowserHost* m_pPrevious;
  int32_t* m_pDepth;
  std::function<void()> m_onOutermost;
};
// Declares a local, so the call lasts to the end of the enclosing braces. The small blocks around
// many calls end it early: the watchdog is disarmed and dead elements are reaped before the result
// is used, and the next call gets its full time.
#define ZNP_PLUGIN_CALL(step) CZNPPluginCall call_(this, &m_nCallDepth, step, [this] { ReapElements(); })

// The browser functions of the table.
struct SZNPBrowserCalls {
  // An element already counts as live during NPP_New but no longer during NPP_Destroy, so a
  // browser call made there with the dying instance is noted and refused.
  static CZNPBrowserHost::SZElement* Live(NPP npp, const char* szName) {
    CZNPBrowserHost::SZElement* e = s_pHost ? s_pHost->ElementOf(npp) : nullptr;
    if (s_pHost && (!e || !e->bLive)) s_pHost->Note(Format("%s on a dead or unknown instance", szName));
    return e && e->bLive ? e : nullptr;
  }
  static NPError GetURL(NPP npp, const char* url, const char* target) {
    if (!Live(npp, "GetURL")) return NPERR_INVALID_INSTANCE_ERROR;
    s_pHost->Note(Format("GetURL %s %s", url ? url : "(null)", target ? target : "(null)"));
    return NPERR_NO_ERROR;
  }
  static NPError PostURL(NPP, const char*, const char*, uint32_t, const char*, NPBool) {
    s_pHost->Note("PostURL");
    return NPERR_GENERIC_ERROR;
  }
  static NPError RequestRead(NPStream*, NPByteRange*) {
    s_pHost->Note("RequestRead");
    return NPERR_GENERIC_ERROR;
  }
  static NPError NewStream(NPP, NPMIMEType, const char*, NPStream**) {
    s_pHost->Note("NewStream");
    return NPERR_GENERIC_ERROR;
  }
  static int32_t Write(NPP, NPStream*, int32_t, void*) {
    s_pHost->Note("Write");
    return -1;
  }
  // Records the end without carrying it out. FeedStream sees the flag when its current call
  // returns, leaves its loop and calls NPP_DestroyStream with this reason. A stream other than the
  // one being fed is refused.
  static NPError DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
    CZNPBrowserHost::SZElement* e = Live(npp, "DestroyStream");
    s_pHost->Note(Format("DestroyStream reason=%d", int(reason)));
    if (!e) return NPERR_INVALID_INSTANCE_ERROR;
    if (!stream || stream != e->pFeeding) return NPERR_INVALID_PARAM;
    e->bStreamEnded = true;
    e->nEndReason = reason;
    return NPERR_NO_ERROR;
  }
  static void Status(NPP, const char* message) {
    s_pHost->Note(Format("Status %s", message ? message : "(null)"));
  }
  static const char* UserAgent(NPP) { return "QuarvelTestBrowser/1.0"; }
  static void* MemAlloc(uint32_t size) {
    // malloc(0) may answer null, which the plug-in would take for lack of memory, so a zero size
    // still gets one byte.
    void* p = std::malloc(size ? size : 1);
    if (p) s_pHost->m_allocations[p] = size;
    return p;
  }
  static void MemFree(void* p) {
    if (!p) return;
    // Passing free an address it did not give, or one already freed, would corrupt the heap, so an
    // address not in the table is noted and left alone.
    auto it = s_pHost->m_allocations.find(p);
    if (it == s_pHost->m_allocations.end()) {
      s_pHost->Note("MemFree of memory the browser did not give");
      return;
    }
    s_pHost->m_allocations.erase(it);
    std::free(p);
  }
  static uint32_t MemFlush(uint32_t) { return 0; }
  static void ReloadPlugins(NPBool) { s_pHost->Note("ReloadPlugins"); }
  static void* GetJavaEnv() { return nullptr; }
  static void* GetJavaPeer(NPP) { return nullptr; }
  static NPError GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) {
    CZNPBrowserHost::SZElement* e = Live(npp, "GetURLNotify");
    if (!e) return NPERR_INVALID_INSTANCE_ERROR;
    s_pHost->Note(Format("GetURLNotify %s %s", url ? url : "(null)", target ? target : "(null)"));
    // A refused request is noted but not queued. An accepted one is not fetched here either: the
    // answer comes from a later FeedStream, whose feed has to bring notifyData back.
    if (s_pHost->m_bRefuseGetURLNotify || !url) return NPERR_GENERIC_ERROR;
    s_pHost->m_requests.push_back({e->nIndex, url, notifyData});
    return NPERR_NO_ERROR;
  }
  static NPError PostURLNotify(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*) {
    s_pHost->Note("PostURLNotify");
    return NPERR_GENERIC_ERROR;
  }
  static NPError GetValue(NPP npp, NPNVariable variable, void* value) {
    s_pHost->Note(Format("GetValue %d", int(variable)));
    if (!value) return NPERR_INVALID_PARAM;
    // A null instance is let through, as a plug-in may ask about the browser itself before it has
    // any instance.
    if (npp && !Live(npp, "GetValue")) return NPERR_INVALID_INSTANCE_ERROR;
    // Prepared answers come first, so they can also replace the window object given below. A
    // prepared error leaves the plug-in's storage untouched.
    auto it = s_pHost->m_answers.find(variable);
    if (it != s_pHost->m_answers.end()) {
      if (it->second.nError != NPERR_NO_ERROR) return it->second.nError;
      // This variable is answered with a whole pointer. Any other prepared answer is written as
      // one NPBool: a value of 5 is stored as 1.
      if (variable == NPNVnetscapeWindow)
        *static_cast<void**>(value) = reinterpret_cast<void*>(it->second.nValue);
      else
        *static_cast<NPBool*>(value) = NPBool(it->second.nValue != 0);
      return NPERR_NO_ERROR;
    }
    // The reference is counted for the plug-in, which has to release it.
    if (variable == NPNVWindowNPObject && npp) {
      *static_cast<NPObject**>(value) = RetainObject(s_pHost->m_pWindowObject);
      return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
  }
  static NPError SetValue(NPP npp, NPPVariable variable, void* value) {
    CZNPBrowserHost::SZElement* e = Live(npp, "SetValue");
    if (!e) return NPERR_INVALID_INSTANCE_ERROR;
    // Stays -1 when the pointer was not read; the record then has the argument just as it was
    // passed, which may itself be the boolean.
    int32_t nPointee = -1;
    bool bBoolVariable = variable == NPPVpluginWindowBool || variable == NPPVpluginTransparentBool;
    // This browser version reads booleans through the pointer.
    if (bBoolVariable && ZNPMinorVersion(s_pHost->m_nVersion) == 12) {
      if (!value) return NPERR_INVALID_PARAM;
      nPointee = *static_cast<const NPBool*>(value);
    }
    s_pHost->m_setValues.push_back({variable, reinterpret_cast<uintptr_t>(value), nPointee});
    s_pHost->Note(Format("SetValue %d", int(variable)));
    // The model travels as a number in the pointer itself and is not read through it. Paint uses
    // it to choose the form of its draw event where Windows events are not used.
    if (variable == NPPVpluginEventModel) e->nEventModel = int32_t(reinterpret_cast<uintptr_t>(value));
    return NPERR_NO_ERROR;
  }
  // The rectangle is queued for the next Paint. Painting at once would enter the plug-in again
  // from inside its own call.
  static void InvalidateRect(NPP npp, NPRect* rect) {
    CZNPBrowserHost::SZElement* e = Live(npp, "InvalidateRect");
    if (!e || !rect) return;
    e->invalidations.push_back(*rect);
  }
  static void InvalidateRegion(NPP, NPRegion) { s_pHost->Note("InvalidateRegion"); }
  static void ForceRedraw(NPP npp) {
    if (Live(npp, "ForceRedraw")) ++s_pHost->m_nForceRedraws;
  }
  static NPIdentifier GetStringIdentifier(const NPUTF8* name) { return StringIdentifier(name); }
  static void GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids) {
    // A null array or a count of zero or less writes nothing; a null name gives a null identifier.
    for (int32_t i = 0; names && ids && i < count; ++i) ids[i] = StringIdentifier(names[i]);
  }
  static NPIdentifier GetIntIdentifier(int32_t value) {
    auto& ids = IntIdentifiers();
    auto it = ids.find(value);
    if (it == ids.end())
      it = ids.emplace(value, std::unique_ptr<SZNPIdentifier>(new SZNPIdentifier{false, "", value})).first;
    return it->second.get();
  }
  static bool IdentifierIsString(NPIdentifier id) { return IdentifierOf(id) && IdentifierOf(id)->bString; }
  // The copy comes from MemAlloc, so the plug-in can hand it to memfree and it shows among the
  // allocations until then. The closing zero is included: "play" takes 5 bytes. A number gives
  // null.
  static NPUTF8* UTF8FromIdentifier(NPIdentifier id) {
    const SZNPIdentifier* pId = IdentifierOf(id);
    if (!pId || !pId->bString) return nullptr;
    NPUTF8* p = static_cast<NPUTF8*>(MemAlloc(uint32_t(pId->name.size() + 1)));
    if (p) std::memcpy(p, pId->name.c_str(), pId->name.size() + 1);
    return p;
  }
  // A string or null identifier gives -1, which is also the answer for the number -1;
  // IdentifierIsString tells a string apart.
  static int32_t IntFromIdentifier(NPIdentifier id) {
    const SZNPIdentifier* pId = IdentifierOf(id);
    return pId && !pId->bString ? pId->nValue : -1;
  }
  static NPObject* CreateObject(NPP npp, NPClass* aClass) {
    if (!aClass) return nullptr;
    // A class with its own allocator may return a larger struct that begins with an NPObject. The
    // class and the count are set after it, so whatever the allocator put there is overwritten.
    NPObject* p = aClass->allocate ? aClass->allocate(npp, aClass)
                                   : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    if (!p) return nullptr;
    p->_class = aClass;
    p->referenceCount = 1;
    s_pHost->m_objects[p] = true;
    return p;
  }
  static NPObject* RetainObject(NPObject* p) {
    if (p) ++p->referenceCount;
    return p;
  }
  static void ReleaseObject(NPObject* p) {
    if (!p) return;
    // The look-up comes before the object is read, since the memory of an unknown object may be
    // gone.
    if (s_pHost->m_objects.find(p) == s_pHost->m_objects.end()) {
      s_pHost->Note("ReleaseObject of an object the browser does not know");
      return;
    }
    // A count of 2 drops to 1 and the object stays; a count of 1 drops to 0 and it goes. A count
    // already at 0 is left, as the unsigned number would wrap round.
    if (p->referenceCount == 0 || --p->referenceCount > 0) return;
    // Forgotten before its deallocator runs, so a release of the same object from inside it is
    // turned away as unknown instead of freeing twice.
    s_pHost->m_objects.erase(p);
    if (p->_class && p->_class->deallocate)
      p->_class->deallocate(p);
    else
      std::free(p);
  }
  // The address is looked up first and the class read last, so a stale pointer is not followed.
  static bool Known(NPObject* obj) {
    return obj && s_pHost->m_objects.find(obj) != s_pHost->m_objects.end() && obj->_class;
  }
  static bool Invoke(NPP npp, NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count,
                     NPVariant* result) {
    CZNPBrowserHost::SZElement* e = Live(npp, "Invoke");
    if (!e || !Known(obj) || !obj->_class->invoke) return false;
    // The class's invoke receives no instance, so the element's index is left here for PageInvoke
    // to pass to the page hook.
    s_pHost->m_nInvokingElement = e->nIndex;
    return obj->_class->invoke(obj, name, args, count, result);
  }
  static bool InvokeDefault(NPP npp, NPObject* obj, const NPVariant* args, uint32_t count,
                            NPVariant* result) {
    if (!Live(npp, "InvokeDefault") || !Known(obj) || !obj->_class->invokeDefault) return false;
    return obj->_class->invokeDefault(obj, args, count, result);
  }
  // Text that runs nothing still succeeds with a void result. False means a dead instance, an
  // unknown object or no script.
  static bool Evaluate(NPP npp, NPObject* obj, NPString* script, NPVariant* result) {
    CZNPBrowserHost::SZElement* e = Live(npp, "Evaluate");
    if (result) result->type = NPVariantType_Void;
    if (!e || !Known(obj) || !script) return false;
    std::string text(script->UTF8Characters ? script->UTF8Characters : "", script->UTF8Length);
    s_pHost->m_evaluated.push_back(text);
    // A call of a page function runs it; any other text evaluates to nothing.
    size_t nParen = text.find('(');
    // "seek(4, 1)" gives the name "seek" and one recorded argument, "(4, 1)", not split further.
    // The name must match exactly, spaces included. The recorded object is left empty, which tells
    // such calls from those made through Invoke.
    std::string name = text.substr(0, nParen);
    auto it = s_pHost->m_pageFunctions.find(name);
    if (nParen == std::string::npos || it == s_pHost->m_pageFunctions.end()) return true;
    s_pHost->m_pageCalls.push_back({name, {text.substr(nParen)}, ""});
    if (it->second) it->second(e->nIndex);
    return true;
  }
  static bool GetProperty(NPP npp, NPObject* obj, NPIdentifier name, NPVariant* result) {
    if (!Live(npp, "GetProperty") || !Known(obj) || !obj->_class->getProperty) return false;
    return obj->_class->getProperty(obj, name, result);
  }
  static bool SetProperty(NPP npp, NPObject* obj, NPIdentifier name, const NPVariant* value) {
    if (!Live(npp, "SetProperty") || !Known(obj) || !obj->_class->setProperty) return false;
    return obj->_class->setProperty(obj, name, value);
  }
  static bool RemoveProperty(NPP npp, NPObject* obj, NPIdentifier name) {
    if (!Live(npp, "RemoveProperty") || !Known(obj) || !obj->_class->removeProperty) return false;
    return obj->_class->removeProperty(obj, name);
  }
  static bool HasProperty(NPP npp, NPObject* obj, NPIdentifier name) {
    if (!Live(npp, "HasProperty") || !Known(obj) || !obj->_class->hasProperty) return false;
    return obj->_class->hasProperty(obj, name);
  }
  static bool HasMethod(NPP npp, NPObject* obj, NPIdentifier name) {
    if (!Live(npp, "HasMethod") || !Known(obj) || !obj->_class->hasMethod) return false;
    return obj->_class->hasMethod(obj, name);
  }
  static void ReleaseVariantValue(NPVariant* v) {
    if (!v) return;
    if (v->type == NPVariantType_String)
      MemFree(const_cast<NPUTF8*>(v->value.stringValue.UTF8Characters));
    else if (v->type == NPVariantType_Object)
      ReleaseObject(v->value.objectValue);
    // A second release of the same variant then does nothing.
    v->type = NPVariantType_Void;
  }
  static void SetException(NPObject*, const NPUTF8* message) {
    s_pHost->Note(Format("SetException %s", message ? message : "(null)"));
  }
  static void Unused() { s_pHost->Note("a browser entry this player never calls was called"); }
  // Treats all coordinate spaces as one: (12, 7) comes back as (12, 7) whatever the pair. Either
  // output may be null.
  static NPBool ConvertPoint(NPP npp, double sx, double sy, NPCoordinateSpace from, double* dx, double* dy,
                             NPCoordinateSpace to) {
    if (!Live(npp, "ConvertPoint")) return 0;
    s_pHost->Note(Format("ConvertPoint %d -> %d", int(from), int(to)));
    if (dx) *dx = sx;
    if (dy) *dy = sy;
    return 1;
  }

  // The page objects' class.
  // The page's functions are the window's, and reached through "document" too.
  static bool PageHasMethod(NPObject*, NPIdentifier name) {
    return s_pHost->m_pageFunctions.count(NameOf(name)) > 0;
  }
  static bool PageInvoke(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count,
                         NPVariant* result) {
    if (result) result->type = NPVariantType_Void;
    if (!PageHasMethod(obj, name)) return false;
    SZNPPageCall call;
    call.function = NameOf(name);
    call.object = reinterpret_cast<SZPageObject*>(obj)->kind == EZPageObject::kWindow ? "window" : "document";
    for (uint32_t i = 0; args && i < count; ++i) call.args.push_back(VariantText(args[i]));
    // Recorded before the hook runs, so calls the hook sets off come later in the list.
    s_pHost->m_pageCalls.push_back(call);
    // The copy keeps the hook whole while it runs, even if it replaces its own entry through
    // AddPageFunction. The name is known to exist by now, so the look-up adds nothing.
    auto hook = s_pHost->m_pageFunctions[call.function];
    if (hook) hook(s_pHost->m_nInvokingElement);
    return true;
  }
  static bool PageHasProperty(NPObject* obj, NPIdentifier name) {
    return reinterpret_cast<SZPageObject*>(obj)->kind == EZPageObject::kWindow && NameOf(name) == "document";
  }
  static bool PageGetProperty(NPObject* obj, NPIdentifier name, NPVariant* result) {
    if (!result) return false;
    result->type = NPVariantType_Void;
    if (!PageHasProperty(obj, name)) return false;
    result->type = NPVariantType_Object;
    // The result carries a counted reference, which the caller gives up with releasevariantvalue.
    result->value.objectValue = RetainObject(s_pHost->m_pDocumentObject);
    return true;
  }
};

namespace {
// Filled by position in the order of NPClass. The null entries are invalidate, invokeDefault,
// setProperty, removeProperty, enumerate and construct; the table's functions test an entry before
// calling it, so setting a page property, for one, answers false.
NPClass s_pageClass = {NP_CLASS_STRUCT_VERSION,
                       AllocatePageObject,
                       DeallocatePageObject,
                       nullptr,
                       SZNPBrowserCalls::PageHasMethod,
                       SZNPBrowserCalls::PageInvoke,
                       nullptr,
                       SZNPBrowserCalls::PageHasProperty,
                       SZNPBrowserCalls::PageGetProperty,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};
}  // namespace

CZNPBrowserHost::CZNPBrowserHost(uint16_t nMinorVersion, IZNPHostPlatform* pPlatform)
    : m_nVersion(nMinorVersion), m_pPlatform(pPlatform), m_pPrevious(s_pHost) {
  // Must come before the page objects are created below, as CreateObject registers them with
  // s_pHost. The former host was saved in the initializer list.
  s_pHost = this;
  std::memset(&m_plugin, 0, sizeof m_plugin);
  std::memset(&m_browser, 0, sizeof m_browser);
  // By size and version a plug-in judges which entries of the table it may use.
  m_browser.size = sizeof m_browser;
  m_browser.version = nMinorVersion;
  m_browser.geturl = SZNPBrowserCalls::GetURL;
  m_browser.posturl = SZNPBrowserCalls::PostURL;
  m_browser.requestread = SZNPBrowserCalls::RequestRead;
  m_browser.newstream = SZNPBrowserCalls::NewStream;
  m_browser.write = SZNPBrowserCalls::Write;
  m_browser.destroystream = SZNPBrowserCalls::DestroyStream;
  m_browser.status = SZNPBrowserCalls::Status;
  m_browser.uagent = SZNPBrowserCalls::UserAgent;
  m_browser.memalloc = SZNPBrowserCalls::MemAlloc;
  m_browser.memfree = SZNPBrowserCalls::MemFree;
  m_browser.memflush = SZNPBrowserCalls::MemFlush;
  m_browser.reloadplugins = SZNPBrowserCalls::ReloadPlugins;
  m_browser.getJavaEnv = SZNPBrowserCalls::GetJavaEnv;
  m_browser.getJavaPeer = SZNPBrowserCalls::GetJavaPeer;
  m_browser.geturlnotify = SZNPBrowserCalls::GetURLNotify;
  m_browser.posturlnotify = SZNPBrowserCalls::PostURLNotify;
  m_browser.getvalue = SZNPBrowserCalls::GetValue;
  m_browser.setvalue = SZNPBrowserCalls::SetValue;
  m_browser.invalidaterect = SZNPBrowserCalls::InvalidateRect;
  m_browser.invalidateregion = SZNPBrowserCalls::InvalidateRegion;
  m_browser.forceredraw = SZNPBrowserCalls::ForceRedraw;
  m_browser.getstringidentifier = SZNPBrowserCalls::GetStringIdentifier;
  m_browser.getstringidentifiers = SZNPBrowserCalls::GetStringIdentifiers;
  m_browser.getintidentifier = SZNPBrowserCalls::GetIntIdentifier;
  m_browser.identifierisstring = SZNPBrowserCalls::IdentifierIsString;
  m_browser.utf8fromidentifier = SZNPBrowserCalls::UTF8FromIdentifier;
  m_browser.intfromidentifier = SZNPBrowserCalls::IntFromIdentifier;
  m_browser.createobject = SZNPBrowserCalls::CreateObject;
  m_browser.retainobject = SZNPBrowserCalls::RetainObject;
  m_browser.releaseobject = SZNPBrowserCalls::ReleaseObject;
  m_browser.invoke = SZNPBrowserCalls::Invoke;
  m_browser.invokeDefault = SZNPBrowserCalls::InvokeDefault;
  m_browser.evaluate = SZNPBrowserCalls::Evaluate;
  m_browser.getproperty = SZNPBrowserCalls::GetProperty;
  m_browser.setproperty = SZNPBrowserCalls::SetProperty;
  m_browser.removeproperty = SZNPBrowserCalls::RemoveProperty;
  m_browser.hasproperty = SZNPBrowserCalls::HasProperty;
  m_browser.hasmethod = SZNPBrowserCalls::HasMethod;
  m_browser.releasevariantvalue = SZNPBrowserCalls::ReleaseVariantValue;
  m_browser.setexception = SZNPBrowserCalls::SetException;
  // Filled so that a stray call leaves a note instead of jumping through a null pointer.
  for (NPN_UnusedProcPtr& p : m_browser.unused) p = SZNPBrowserCalls::Unused;
  m_browser.convertpoint = SZNPBrowserCalls::ConvertPoint;

  m_pWindowObject = SZNPBrowserCalls::CreateObject(nullptr, &s_pageClass);
  m_pDocumentObject = SZNPBrowserCalls::CreateObject(nullptr, &s_pageClass);
  reinterpret_cast<SZPageObject*>(m_pDocumentObject)->kind = EZPageObject::kDocument;
}

CZNPBrowserHost::~CZNPBrowserHost() {
  // Another host may have been made and gone since this one: the clean-up is this one's.
  s_pHost = this;
  // Instances end before the shut-down, since a plug-in takes no instance calls after it. The
  // allocations go last, because the plug-in may still free some of its own during both.
  for (size_t i = 0; i < m_elements.size(); ++i)
    if (m_elements[i]->bLive) DestroyElement(int32_t(i));
  if (m_bLoaded) Unload();
  SZNPBrowserCalls::ReleaseObject(m_pDocumentObject);
  SZNPBrowserCalls::ReleaseObject(m_pWindowObject);
  // What the plug-in left behind is the browser's to free when the page goes.
  for (auto& object : m_objects) (void)object;
  for (auto& allocation : m_allocations) std::free(allocation.first);
  s_pHost = m_pPrevious;
}

void CZNPBrowserHost::SetStepTimeout(int32_t nSeconds) {
  CZNPWatchdog::Get().SetSeconds(nSeconds);
}

NPError CZNPBrowserHost::Load(const SZNPPluginEntries& entries, bool bUseMain, uint16_t nTableSize) {
  m_entries = entries;
  // Wiped on each load, so an entry the plug-in does not fill is null. The size set next is what
  // the plug-in is told it has room for, which lets a caller present a shorter table.
  std::memset(&m_plugin, 0, sizeof m_plugin);
  m_plugin.size = nTableSize;
  NPError nErr;
  ZNP_PLUGIN_CALL("start-up");
  // One entry point takes both tables and returns the shut-down function, or two separate ones are
  // used. If start-up fails, m_bLoaded stays false: NewElement then refuses and Unload calls
  // nothing.
  if (bUseMain) {
    if (!entries.pMain) return NPERR_INVALID_PLUGIN_ERROR;
    nErr = entries.pMain(&m_browser, &m_plugin, &m_pMainShutdown);
  } else {
    if (!entries.pGetEntryPoints || !entries.pInitialize) return NPERR_INVALID_PLUGIN_ERROR;
    nErr = entries.pGetEntryPoints(&m_plugin);
    // Initialization is skipped when the entry points could not be had, and that first error is
    // the one returned.
    if (nErr == NPERR_NO_ERROR) nErr = entries.pInitialize(&m_browser);
  }
  m_bLoaded = nErr == NPERR_NO_ERROR;
  Note(Format("loaded -> %d", int(nErr)));
  return nErr;
}

NPError CZNPBrowserHost::Unload() {
  if (!m_bLoaded) return NPERR_NO_ERROR;
  // Cleared before the call, so an Unload made from inside the shut-down returns at once, and
  // NewElement refuses from here on.
  m_bLoaded = false;
  ZNP_PLUGIN_CALL("shut-down");
  // The function given by the single entry point comes before the separate one, and is dropped
  // after use so that a later load starts without it.
  if (m_pMainShutdown) {
    m_pMainShutdown();
    m_pMainShutdown = nullptr;
    return NPERR_NO_ERROR;
  }
  return m_entries.pShutdown ? m_entries.pShutdown() : NPERR_NO_ERROR;
}

void CZNPBrowserHost::AnswerGetValue(NPNVariable nVariable, NPError nError, uintptr_t nValue) {
  m_answers[nVariable] = {nError, nValue};
}

// Destroyed elements are found as well; callers that go on to the plug-in test bLive themselves.
CZNPBrowserHost::SZElement* CZNPBrowserHost::Element(int32_t nElement) const {
  if (nElement < 0 || size_t(nElement) >= m_elements.size()) return nullptr;
  return m_elements[size_t(nElement)].get();
}

CZNPBrowserHost::SZElement* CZNPBrowserHost::ElementOf(NPP npp) const {
  if (!npp) return nullptr;
  // Compares addresses and reads nothing through npp, so a stale or foreign handle simply finds no
  // match.
  for (const auto& e : m_elements)
    if (&e->npp == npp) return e.get();
  return nullptr;
}

bool CZNPBrowserHost::IsLive(int32_t nElement) const {
  SZElement* e = Element(nElement);
  return e && e->bLive;
}

NPP CZNPBrowserHost::Instance(int32_t nElement) const {
  SZElement* e = Element(nElement);
  return e ? &e->npp : nullptr;
}

const NPWindow* CZNPBrowserHost::WindowRecord(int32_t nElement) const {
  SZElement* e = Element(nElement);
  return e && e->kind != EZNPWindowKind::kNone ? &e->window : nullptr;
}

// Counts elements destroyed while a plug-in call was still running, for instance from a page hook
// during NPP_Write. One destroyed outside any call is reaped before DestroyElement returns and is
// not seen here.
int32_t CZNPBrowserHost::ZombieElements() const {
  int32_t n = 0;
  for (const auto& e : m_elements)
    if (!e->bLive && !e->bReaped) ++n;
  return n;
}

void CZNPBrowserHost::ReapElements() {
  for (auto& e : m_elements) {
    if (e->bLive || e->bReaped) continue;
    // The pixels are the large part, up to 256 MiB for one element. clear alone would keep that
    // memory, hence shrink_to_fit.
    e->pixels.clear();
    e->pixels.shrink_to_fit();
    e->invalidations.clear();
    e->bReaped = true;
  }
}

int32_t CZNPBrowserHost::NewElement(const std::vector<std::pair<std::string, std::string>>& args,
                                    const char* szMime, uint16_t nMode, NPError* pError) {
  // Set first, so the early return below already carries an error.
  if (pError) *pError = NPERR_GENERIC_ERROR;
  if (!m_bLoaded || !m_plugin.newp) return -1;
  std::unique_ptr<SZElement> e(new SZElement);
  std::memset(&e->window, 0, sizeof e->window);
  std::memset(&e->buffer, 0, sizeof e->buffer);
  std::memset(&e->cgContext, 0, sizeof e->cgContext);
  e->npp.pdata = nullptr;
  e->npp.ndata = e.get();
  e->nIndex = int32_t(m_elements.size());
  for (const auto& arg : args) {
    e->names.push_back(arg.first);
    e->values.push_back(arg.second);
  }
  // The pointers are taken after all strings are in place: a growing vector moves its strings, and
  // short ones hold their characters inside themselves, so earlier pointers would dangle.
  std::vector<char*> argn, argv;
  for (size_t i = 0; i < args.size(); ++i) {
    argn.push_back(&e->names[i][0]);
    argv.push_back(&e->values[i][0]);
  }
  SZElement* p = e.get();
  // Listed before NPP_New runs, so browser calls the plug-in makes from inside it find a live
  // element.
  m_elements.push_back(std::move(e));
  std::string mime = szMime ? szMime : "";
  NPError nErr;
  {
    ZNP_PLUGIN_CALL("NPP_New");
    nErr = m_plugin.newp(&mime[0], &p->npp, nMode, int16_t(args.size()), argn.data(), argv.data(), nullptr);
  }
  if (pError) *pError = nErr;
  if (nErr != NPERR_NO_ERROR) {
    // A failed instance gets no NPP_Destroy. Its place stays taken: if the first element fails at
    // index 0, the next one is 1. It must be reaped here, because the plug-in call above ended
    // while it still counted as live.
    p->bLive = false;
    ReapElements();
    return -1;
  }
  return p->nIndex;
}

NPError CZNPBrowserHost::DestroyElement(int32_t nElement) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return NPERR_INVALID_INSTANCE_ERROR;
  // From here the element takes no more calls; its record goes once no plug-in call runs.
  e->bLive = false;
  NPSavedData* pSaved = nullptr;
  NPError nErr;
  {
    ZNP_PLUGIN_CALL("NPP_Destroy");
    nErr = m_plugin.destroy ? m_plugin.destroy(&e->npp, &pSaved) : NPERR_NO_ERROR;
  }
  // The saved data is dropped, not kept for a later instance. Both blocks must come from the
  // browser's memalloc, or MemFree just notes them; buf goes first, as its pointer lies in the
  // other block.
  if (pSaved) {
    SZNPBrowserCalls::MemFree(pSaved->buf);
    SZNPBrowserCalls::MemFree(pSaved);
  }
  Note(Format("element %d destroyed -> %d", int(nElement), int(nErr)));
  return nErr;
}

NPError CZNPBrowserHost::SetWindow(int32_t nElement, EZNPWindowKind kind, int32_t x, int32_t y,
                                   int32_t nWidth, int32_t nHeight) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return NPERR_INVALID_INSTANCE_ERROR;
  // Makes no window: the plug-in gets a null one, and position and size are ignored.
  if (kind == EZNPWindowKind::kNone) {
    ZNP_PLUGIN_CALL("NPP_SetWindow");
    return m_plugin.setwindow(&e->npp, nullptr);
  }
  // The upper limit keeps the size within the 16-bit clipRect and the byte count in range: 8192 x
  // 8192 x 4 is 268,435,456.
  if (nWidth <= 0 || nHeight <= 0 || nWidth > 8192 || nHeight > 8192) return NPERR_INVALID_PARAM;
  void* pWindow = nullptr;
  NPWindowType type = NPWindowTypeWindow;
  switch (kind) {
    case EZNPWindowKind::kChild:
      pWindow = m_pPlatform ? m_pPlatform->CreateChildWindow(nWidth, nHeight) : nullptr;
      break;
    case EZNPWindowKind::kPixelContext:
      pWindow = m_pPlatform ? m_pPlatform->CreatePixelContext(nWidth, nHeight) : nullptr;
      type = NPWindowTypeDrawable;
#if !defined(_WIN32)
      // The Mac form's platform answers a Core Graphics window record; draw events
      // carry its context.
      if (pWindow) e->cgContext = *static_cast<const NP_CGContext*>(pWindow);
#endif
      break;
    case EZNPWindowKind::kPixelBuffer:
      // Four bytes a pixel: 100 x 50 gives rows of 400 bytes and 20,000 zero bytes in all. assign
      // may move the storage, so the buffer record is written anew each time, and earlier pixels
      // are lost.
      e->pixels.assign(size_t(nWidth) * size_t(nHeight) * 4, 0);
      e->buffer = {kZNPPixelBufferTag, nWidth, nHeight, nWidth * 4, e->pixels.data()};
      e->cgContext.context = &e->buffer;
      e->cgContext.window = &e->buffer;
      pWindow = &e->cgContext;
      type = NPWindowTypeDrawable;
      break;
    case EZNPWindowKind::kNone:
      break;
  }
  // Reached without a platform, or when it made nothing. The element's record is changed just
  // below this point, so an earlier window stays in force.
  if (!pWindow) {
    Note("SetWindow: this platform cannot make that window");
    return NPERR_GENERIC_ERROR;
  }
  e->kind = kind;
  e->pSystemWindow = pWindow;
  e->window.window = pWindow;
  e->window.x = x;
  e->window.y = y;
  e->window.width = uint32_t(nWidth);
  e->window.height = uint32_t(nHeight);
  // The order is top, left, bottom, right, so the height comes before the width.
  e->window.clipRect = {0, 0, uint16_t(nHeight), uint16_t(nWidth)};
  e->window.type = type;
  ZNP_PLUGIN_CALL("NPP_SetWindow");
  return m_plugin.setwindow(&e->npp, &e->window);
}

bool CZNPBrowserHost::ReadPixels(int32_t nElement, std::vector<uint8_t>* pRGBA, int32_t* pWidth,
                                 int32_t* pHeight) {
  SZElement* e = Element(nElement);
  if (!e || !pRGBA) return false;
  if (pWidth) *pWidth = int32_t(e->window.width);
  if (pHeight) *pHeight = int32_t(e->window.height);
  // The bytes are copied as the plug-in left them. A child window has no pixels to give and ends
  // in false.
  if (e->kind == EZNPWindowKind::kPixelBuffer) {
    *pRGBA = e->pixels;
    return true;
  }
  if (e->kind == EZNPWindowKind::kPixelContext && m_pPlatform)
    return m_pPlatform->ReadPixels(e->pSystemWindow, pRGBA);
  return false;
}

SZNPStreamResult CZNPBrowserHost::FeedStream(int32_t nElement, const SZNPStreamFeed& feed) {
  SZNPStreamResult result;
  SZElement* e = Element(nElement);
  // One feed at a time for an element, as it has room for a single running stream; a hook may feed
  // another element meanwhile.
  if (!e || !e->bLive || e->pFeeding) {
    result.nNewStreamError = NPERR_INVALID_INSTANCE_ERROR;
    return result;
  }
  NPStream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.ndata = e;
  stream.url = feed.url.c_str();
  // Zero tells the plug-in that the length is not known beforehand.
  stream.end = feed.bEndKnown ? uint32_t(feed.bytes.size()) : 0;
  stream.notifyData = feed.pNotifyData;
  e->pFeeding = &stream;
  e->bStreamEnded = false;
  e->nEndReason = NPRES_DONE;
  std::string mime = feed.mime;
  uint16_t nType = NP_NORMAL;
  {
    ZNP_PLUGIN_CALL("NPP_NewStream");
    result.nNewStreamError = m_plugin.newstream(&e->npp, &mime[0], &stream, 0, &nType);
  }
  result.nType = nType;
  // A stream the plug-in did not accept gets neither NPP_DestroyStream nor NPP_URLNotify.
  if (result.nNewStreamError != NPERR_NO_ERROR) {
    e->pFeeding = nullptr;
    return result;
  }
  // Every productive step moves at least one byte; a plug-in that takes nothing for a
  // few steps in a row has stopped, and its stream ends.
  const uint32_t nSize = uint32_t(feed.bytes.size());
  // Zero would make each piece empty and the loop idle, so it becomes one byte.
  const uint32_t nPiece = feed.nMaxPiece ? feed.nMaxPiece : 1;
  const int32_t kMaxIdleSteps = 8;
  // Caps slow streams that keep resetting the idle count. For 10 bytes the cap is 10 + 16 + 2 = 28
  // steps: a plug-in that takes one byte after every seven idle steps has 3 bytes when the feed
  // counts as stalled.
  const int64_t nMaxSteps = int64_t(nSize) + 2 * kMaxIdleSteps + 2;
  int32_t nIdle = 0;
  NPReason nReason = feed.nReason;
  // Starting at the end skips the loop: the plug-in gets the file alone, yet all bytes count as
  // delivered.
  uint32_t nOffset = nType == NP_ASFILEONLY && feed.bFileOnlyWithoutWrites ? nSize : 0;
  while (nOffset < nSize && e->bLive && !e->bStreamEnded) {
    if (result.nSteps >= nMaxSteps) {
      result.bStalled = true;
      break;
    }
    ++result.nSteps;
    int32_t nReady;
    {
      ZNP_PLUGIN_CALL("NPP_WriteReady");
      nReady = m_plugin.writeready(&e->npp, &stream);
    }
    // The call may have destroyed the element or ended the stream, and no data may follow either.
    if (!e->bLive || e->bStreamEnded) break;
    if (nReady <= 0) {
      if (++nIdle >= kMaxIdleSteps) {
        result.bStalled = true;
        Note(Format("stream %s: the plug-in took nothing for %d steps; ended", stream.url, int(nIdle)));
        break;
      }
      continue;
    }
    // With 10 bytes, pieces of at most 4 and a plug-in ready for 100, the writes are 4, 4 and 2
    // bytes.
    uint32_t n = std::min(std::min(uint32_t(nReady), nPiece), nSize - nOffset);
    int32_t nTaken;
    {
      ZNP_PLUGIN_CALL("NPP_Write");
      nTaken = m_plugin.write(&e->npp, &stream, int32_t(nOffset), int32_t(n),
                              const_cast<uint8_t*>(feed.bytes.data()) + nOffset);
    }
    if (nTaken < 0) {
      result.bRefused = true;
      Note(Format("stream %s: the plug-in refused the data at %u; ended", stream.url, unsigned(nOffset)));
      break;
    }
    if (nTaken == 0) {
      if (++nIdle >= kMaxIdleSteps) {
        result.bStalled = true;
        Note(Format("stream %s: the plug-in took nothing for %d steps; ended", stream.url, int(nIdle)));
        break;
      }
      continue;
    }
    nIdle = 0;
    // A plug-in may report more than it was offered; the cap keeps the offset from passing the
    // end. If it took less, the rest is offered again.
    nOffset += std::min(uint32_t(nTaken), n);
  }
  result.nDelivered = nOffset;
  // The plug-in's own reason wins, then a network error for a stream cut short, then the reason
  // the feed asked for. An element destroyed with bytes left also counts as cut short.
  if (e->bStreamEnded) {
    result.bEndedByPlugin = true;
    nReason = e->nEndReason;
  } else if (result.bRefused || result.bStalled || nOffset < nSize) {
    nReason = NPRES_NETWORK_ERR;
  }
  // The file is offered just after complete data and before NPP_DestroyStream, while the stream is
  // still valid for the plug-in. An empty body counts as complete.
  if (e->bLive && nOffset == nSize && !result.bEndedByPlugin && (nType == NP_ASFILEONLY || nType == 3)) {
    std::string file = feed.asFile.empty() ? "stream.tmp" : feed.asFile;
    ZNP_PLUGIN_CALL("NPP_StreamAsFile");
    m_plugin.asfile(&e->npp, &stream, file.c_str());
  }
  if (e->bLive) {
    ZNP_PLUGIN_CALL("NPP_DestroyStream");
    m_plugin.destroystream(&e->npp, &stream, nReason);
  }
  result.nReason = nReason;
  // Cleared before NPP_URLNotify, so a new feed to this element may start from inside it, while
  // ending the finished stream again is refused.
  e->pFeeding = nullptr;
  if (e->bLive && feed.bURLNotify) {
    ZNP_PLUGIN_CALL("NPP_URLNotify");
    m_plugin.urlnotify(&e->npp, stream.url, nReason, feed.pNotifyData);
  }
  return result;
}

int32_t CZNPBrowserHost::Paint(int32_t nElement) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive || e->kind == EZNPWindowKind::kNone) return 0;
  std::vector<NPRect> rects = e->invalidations;
  // Taken and cleared before the plug-in paints, so areas it invalidates while painting wait for
  // the next Paint.
  e->invalidations.clear();
  // With nothing invalidated, the whole window is painted.
  if (rects.empty()) rects.push_back({0, 0, uint16_t(e->window.height), uint16_t(e->window.width)});
  if (e->kind == EZNPWindowKind::kChild) {
    if (m_pPlatform) m_pPlatform->PaintWindow(e->pSystemWindow);
    return 1;
  }
  int32_t nDelivered = 0;
  for (const NPRect& r : rects) {
    // A paint may destroy the element; the remaining rectangles are then dropped and do not count
    // in the result.
    if (!e->bLive) break;
#if defined(_WIN32)
    // Moves the rectangle from the element's to the window's coordinates: with the element at x =
    // 10, a left edge of 5 becomes 15.
    SZNPWinRect rect = {e->window.x + r.left, e->window.y + r.top, e->window.x + r.right,
                        e->window.y + r.bottom};
    NPEvent event = {kZNPWinPaint, reinterpret_cast<uintptr_t>(e->pSystemWindow),
                     reinterpret_cast<uintptr_t>(&rect)};
    ZNP_PLUGIN_CALL("NPP_HandleEvent (paint)");
    m_plugin.event(&e->npp, &event);
#else
    ZNP_PLUGIN_CALL("NPP_HandleEvent (paint)");
    if (e->nEventModel == NPEventModelCocoa) {
      NPCocoaEvent event;
      std::memset(&event, 0, sizeof event);
      event.type = NPCocoaEventDrawRect;
      event.data.draw.context = e->cgContext.context;
      event.data.draw.x = r.left;
      event.data.draw.y = r.top;
      event.data.draw.width = r.right - r.left;
      event.data.draw.height = r.bottom - r.top;
      m_plugin.event(&e->npp, &event);
    } else {
      // This form carries no rectangle, so several invalidated areas give the same update event
      // several times.
      ZNPCarbonEvent event;
      std::memset(&event, 0, sizeof event);
      event.what = ZNPCarbonUpdateEvt;
      event.message = reinterpret_cast<uintptr_t>(e->cgContext.window);
      m_plugin.event(&e->npp, &event);
    }
#endif
    ++nDelivered;
  }
  return nDelivered;
}

int16_t CZNPBrowserHost::Pointer(int32_t nElement, int32_t x, int32_t y, bool bDown) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return 0;
  ZNP_PLUGIN_CALL("NPP_HandleEvent (pointer)");
#if defined(_WIN32)
  // y goes in the upper 16 bits and x in the lower: (10, 20) gives 20 x 65536 + 10 = 1310730. The
  // masks keep a negative x from spilling into y.
  NPEvent event = {bDown ? kZNPWinLButtonDown : kZNPWinLButtonUp, bDown ? 1u : 0u,
                   uintptr_t((uint32_t(y & 0xFFFF) << 16) | uint32_t(x & 0xFFFF))};
#else
  ZNPCarbonEvent event;
  std::memset(&event, 0, sizeof event);
  event.what = bDown ? kZNPCarbonMouseDown : kZNPCarbonMouseUp;
  // y comes first, and the element's position is added: (5, 6) in a window at (30, 40) gives {46,
  // 35}.
  event.where = {int16_t(y + e->window.y), int16_t(x + e->window.x)};
#endif
  return m_plugin.event(&e->npp, &event);
}

// Sends a press with no release after it. The code is passed on unchanged, so it must be one that
// the platform's events use.
int16_t CZNPBrowserHost::Key(int32_t nElement, int32_t nCode) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return 0;
  ZNP_PLUGIN_CALL("NPP_HandleEvent (key)");
#if defined(_WIN32)
  NPEvent event = {kZNPWinKeyDown, uintptr_t(nCode), 1};
#else
  ZNPCarbonEvent event;
  std::memset(&event, 0, sizeof event);
  event.what = kZNPCarbonKeyDown;
  event.message = uintptr_t(nCode);
#endif
  return m_plugin.event(&e->npp, &event);
}

void CZNPBrowserHost::Print(int32_t nElement, uint16_t nMode, NPBool* pPluginPrinted) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return;
  NPPrint print;
  std::memset(&print, 0, sizeof print);
  print.mode = nMode;
  if (nMode == NP_FULL) {
    // Starts at 1, so a plug-in that clears the flag can be told from one that leaves it alone.
    print.print.fullPrint.pluginPrinted = 1;
  } else {
    // The plug-in gets a copy of the record, so nothing it changes there reaches the element's own
    // window.
    print.print.embedPrint.window = e->window;
  }
  {
    ZNP_PLUGIN_CALL("NPP_Print");
    m_plugin.print(&e->npp, &print);
  }
  if (pPluginPrinted) *pPluginPrinted = print.print.fullPrint.pluginPrinted;
}

// The storage behind pValue must fit the variable asked for, as the plug-in writes to it directly.
NPError CZNPBrowserHost::GetPluginValue(int32_t nElement, NPPVariable nVariable, void* pValue) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return NPERR_INVALID_INSTANCE_ERROR;
  ZNP_PLUGIN_CALL("NPP_GetValue");
  return m_plugin.getvalue(&e->npp, nVariable, pValue);
}

// A second function of the same name replaces the first. An empty hook still makes the function
// exist: calls to it are recorded and succeed.
void CZNPBrowserHost::AddPageFunction(const std::string& name, std::function<void(int32_t nElement)> hook) {
  m_pageFunctions[name] = std::move(hook);
}

// Refers to the live list, which Paint and reaping empty, so copy it to keep it. An unknown index
// gives a shared empty list, so the reference stays valid.
const std::vector<NPRect>& CZNPBrowserHost::Invalidations(int32_t nElement) const {
  static const std::vector<NPRect> s_none;
  SZElement* e = Element(nElement);
  return e ? e->invalidations : s_none;
}

NPError CZNPBrowserHost::SetPluginValue(int32_t nElement, NPNVariable nVariable, void* pValue) {
  SZElement* e = Element(nElement);
  if (!e || !e->bLive) return NPERR_INVALID_INSTANCE_ERROR;
  ZNP_PLUGIN_CALL("NPP_SetValue");
  return m_plugin.setvalue(&e->npp, nVariable, pValue);
}
