// The test browser: it plays a browser of a chosen version towards a plug-in reached
// through a loader. It hands the plug-in a function table of its own, answers its
// questions from a script, creates elements, gives them windows, feeds them streams in
// the pieces they ask for, runs a small scripting runtime (identifiers, objects, the
// page's window object with its "document" and page functions), records invalidations
// and delivers paints, pointer and key events.
//
// It never spins: each stream is fed in a bounded number of steps, a plug-in that stops
// taking data ends its stream, and a watchdog ends the process when one call into the
// plug-in outlasts its time.
//
// Hosts nest: the one most recently made, or the one calling into its plug-in, takes
// the plug-in's calls; hosts go in the reverse order of their making.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZNPAPI.h"
#include "ZNPPixelBuffer.h"

// What a loader found in the plug-in.
struct SZNPPluginEntries {
  NP_GetEntryPointsFunc pGetEntryPoints = nullptr;
  NP_InitializeFunc pInitialize = nullptr;
  NP_ShutdownFunc pShutdown = nullptr;
  NP_MainEntryFunc pMain = nullptr;  // the Mac form's single entry
};

// The system objects the portable core cannot make: child windows, device contexts
// backed by pixels, message-box answers.
class IZNPHostPlatform {
 public:
  virtual ~IZNPHostPlatform() = default;
  // A child window of the size, or null.
  virtual void* CreateChildWindow(int32_t nWidth, int32_t nHeight) = 0;
  // A device context over a top-down 32-bit pixel block, or null. The Mac form answers
  // an NP_CGContext record (a bitmap context and its browser window).
  virtual void* CreatePixelContext(int32_t nWidth, int32_t nHeight) = 0;
  // RGBA rows, top first, of a context made above; false when unknown.
  virtual bool ReadPixels(void* pContext, std::vector<uint8_t>* pRGBA) = 0;
  // Answers given, in order, to the message boxes the plug-in opens.
  virtual void AnswerMessageBoxes(const std::vector<int32_t>& answers) = 0;
  // Delivers the system's paint to a child window.
  virtual void PaintWindow(void* pWindow) = 0;
};

// How SetWindow's window is made.
enum class EZNPWindowKind { kNone, kChild, kPixelContext, kPixelBuffer };

struct SZNPPageCall {
  std::string function;
  std::vector<std::string> args;  // each argument as text
  std::string object;             // "window" or "document" for an Invoke; empty for Evaluate
};

// A stream the test feeds.
struct SZNPStreamFeed {
  std::string url = "http://test.invalid/stream.qvx";
  std::string mime = "application/x-test";
  std::vector<uint8_t> bytes;
  bool bEndKnown = true;
  uint32_t nMaxPiece = 65536;  // never more than this in one NPP_Write
  NPReason nReason = NPRES_DONE;
  void* pNotifyData = nullptr;  // given back in NPP_URLNotify when bURLNotify
  bool bURLNotify = false;
  std::string asFile;  // file name handed to NPP_StreamAsFile when the plug-in asks for it
  // A stream the plug-in asks for as a file only gets the file alone, no NPP_Write (as
  // browsers do); false feeds it the data too.
  bool bFileOnlyWithoutWrites = false;
};

struct SZNPStreamResult {
  NPError nNewStreamError = NPERR_NO_ERROR;
  uint16_t nType = 0;
  uint32_t nDelivered = 0;  // bytes the plug-in took
  int32_t nSteps = 0;
  NPReason nReason = NPRES_DONE;  // the end given to NPP_DestroyStream
  bool bEndedByPlugin = false;    // NPN_DestroyStream during the feed
  bool bStalled = false;          // NPP_WriteReady kept answering 0
  bool bRefused = false;          // NPP_Write answered -1
};

class CZNPBrowserHost {
 public:
  // nMinorVersion: the browser's NPAPI minor version (major 0).
  explicit CZNPBrowserHost(uint16_t nMinorVersion = 24, IZNPHostPlatform* pPlatform = nullptr);
  ~CZNPBrowserHost();
  CZNPBrowserHost(const CZNPBrowserHost&) = delete;
  CZNPBrowserHost& operator=(const CZNPBrowserHost&) = delete;

  // Start-up: NP_GetEntryPoints then NP_Initialize (the Windows order), or the single
  // main entry. nTableSize is the size field of the plug-in table handed over.
  NPError Load(const SZNPPluginEntries& entries, bool bUseMain = false, uint16_t nTableSize = 0);
  NPError Unload();
  const NPPluginFuncs& PluginFuncs() const { return m_plugin; }
  // The table the plug-in gets.
  NPNetscapeFuncs* BrowserFuncs() { return &m_browser; }

  // Scripted answers to NPN_GetValue: an error, and for success a boolean or a pointer.
  void AnswerGetValue(NPNVariable nVariable, NPError nError, uintptr_t nValue = 0);
  void RefuseGetURLNotify(bool bRefuse) { m_bRefuseGetURLNotify = bRefuse; }

  // Elements, by index. NewElement answers the index (or -1 with the error in *pError).
  int32_t NewElement(const std::vector<std::pair<std::string, std::string>>& args,
                     const char* szMime = "application/x-test", uint16_t nMode = NP_EMBED,
                     NPError* pError = nullptr);
  NPError DestroyElement(int32_t nElement);
  bool IsLive(int32_t nElement) const;
  NPP Instance(int32_t nElement) const;
  // The window record the element was last given, or null.
  const NPWindow* WindowRecord(int32_t nElement) const;
  NPError SetWindow(int32_t nElement, EZNPWindowKind kind, int32_t x, int32_t y, int32_t nWidth,
                    int32_t nHeight);
  // RGBA rows of the element's pixel context or buffer.
  bool ReadPixels(int32_t nElement, std::vector<uint8_t>* pRGBA, int32_t* pWidth, int32_t* pHeight);

  SZNPStreamResult FeedStream(int32_t nElement, const SZNPStreamFeed& feed);
  // The requests made with NPN_GetURLNotify, oldest first.
  struct SZRequest {
    int32_t nElement;
    std::string url;
    void* pNotifyData;
  };
  const std::vector<SZRequest>& Requests() const { return m_requests; }

  // Paints the invalidated rectangles (or the whole element when none was recorded)
  // with the form's paint event; answers the number of paint events delivered.
  int32_t Paint(int32_t nElement);
  int16_t Pointer(int32_t nElement, int32_t x, int32_t y, bool bDown);
  int16_t Key(int32_t nElement, int32_t nCode);
  void Print(int32_t nElement, uint16_t nMode, NPBool* pPluginPrinted = nullptr);
  NPError GetPluginValue(int32_t nElement, NPPVariable nVariable, void* pValue);
  NPError SetPluginValue(int32_t nElement, NPNVariable nVariable, void* pValue);

  // The page: functions of the window, reached through "document" too (each Invoke
  // recorded), with an optional hook.
  void AddPageFunction(const std::string& name, std::function<void(int32_t nElement)> hook = {});
  const std::vector<SZNPPageCall>& PageCalls() const { return m_pageCalls; }
  const std::vector<std::string>& Evaluated() const { return m_evaluated; }

  // What the plug-in told the browser.
  const std::vector<NPRect>& Invalidations(int32_t nElement) const;
  int32_t ForceRedraws() const { return m_nForceRedraws; }
  struct SZSetValue {
    NPPVariable nVariable;
    uintptr_t nValue;  // the pointer argument itself
    int32_t nPointee;  // the byte it points at for a browser that passes pointers, else -1
  };
  const std::vector<SZSetValue>& SetValues() const { return m_setValues; }
  // Every browser function the plug-in called, one line each.
  const std::vector<std::string>& Log() const { return m_log; }

  // Clean-up state: objects, variants' memory and elements still alive.
  int32_t LiveObjects() const { return int32_t(m_objects.size()); }
  int32_t LiveAllocations() const { return int32_t(m_allocations.size()); }
  int32_t ZombieElements() const;

  // A call into the plug-in that lasts longer than this ends the process.
  static void SetStepTimeout(int32_t nSeconds);

  // The browser's side of the plug-in interface, reached through the table.
  struct SZElement;

 private:
  friend struct SZNPBrowserCalls;
  SZElement* Element(int32_t nElement) const;
  SZElement* ElementOf(NPP npp) const;
  void Note(const std::string& line) { m_log.push_back(line); }
  void ReapElements();

  uint16_t m_nVersion;
  IZNPHostPlatform* m_pPlatform;
  CZNPBrowserHost* m_pPrevious;  // the host made before this one, current again after it
  NPNetscapeFuncs m_browser;
  NPPluginFuncs m_plugin;
  SZNPPluginEntries m_entries;
  NPP_ShutdownProcPtr m_pMainShutdown = nullptr;
  bool m_bLoaded = false;
  bool m_bRefuseGetURLNotify = false;
  struct SZAnswer {
    NPError nError;
    uintptr_t nValue;
  };
  std::map<NPNVariable, SZAnswer> m_answers;
  std::vector<std::unique_ptr<SZElement>> m_elements;
  int32_t m_nCallDepth = 0;
  std::vector<SZRequest> m_requests;
  std::vector<SZSetValue> m_setValues;
  std::vector<std::string> m_log;
  std::vector<SZNPPageCall> m_pageCalls;
  std::vector<std::string> m_evaluated;
  std::map<std::string, std::function<void(int32_t)>> m_pageFunctions;
  std::map<NPObject*, bool> m_objects;
  std::map<void*, uint32_t> m_allocations;
  NPObject* m_pWindowObject = nullptr;
  NPObject* m_pDocumentObject = nullptr;
  int32_t m_nForceRedraws = 0;
  int32_t m_nInvokingElement = -1;
};
