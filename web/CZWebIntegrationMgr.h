// The page's way into a running player: every framework owns one. The page's
// reads and writes of named variables arrive here through the browser-side
// player and are routed by name to player commands, download control,
// measurements, macro objects and web parameters; the result of each is kept
// for "ZLastError". Links, page calls and the calls waiting for the end of the
// tick go through the page router, which follows the player's stream address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CZArray.h"
#include "CZFileSpec.h"
#include "CZFlexArray.h"
#include "CZImageBuffer.h"
#include "CZString.h"
#include "CZWebPageRouter.h"
#include "IZWebIntegrationMgr.h"
#include "SZEntityAddr.h"

class CZDownloadRequest;
class CZEntity;
class CZFramework;
class CZObject;
class CZViewer3D;
class CZWebParam;
class CZWorld;
class IZWebBrowser;
struct SZWebParamGroup;

class CZWebIntegrationMgr : public IZWebIntegrationMgr {
 public:
  // Image qualities.
  static constexpr int32_t kQualityHighest = 0;
  static constexpr int32_t kQualityHigh = 1;
  static constexpr int32_t kQualityMedium = 2;
  static constexpr int32_t kQualityLow = 3;
  // Request priorities the page names ("Normal" is 0).
  static constexpr int32_t kPriorityHigh = 10;
  static constexpr int32_t kPriorityLow = -10;

  CZWebIntegrationMgr();
  ~CZWebIntegrationMgr() override;
  CZWebIntegrationMgr(const CZWebIntegrationMgr&) = delete;
  CZWebIntegrationMgr& operator=(const CZWebIntegrationMgr&) = delete;

  // IZWebIntegrationMgr.
  void Bind(IZUniverseMgr* pFramework) override;
  // At framework teardown: the manager's Reset.
  void Shutdown() override { Reset(); }
  void ClearWebParameters() override;
  void RemoveOrphanWebParameters() override;
  int ReadWebParameters(CZIStream& stream, int32_t nLoadMode) override;
  int WriteWebParameters(CZOStream& stream) override;
  bool PumpDownloads() override;
  int RequestStreamDownload(const char* szURL, int32_t nLoadMode, bool bFlag,
                            IZDownloadRequester* pRequester) override;
  int RequestDataDownload(const char* szURL, bool bCheck, bool bExclusive,
                          IZDownloadRequester* pRequester) override;
  int CancelRequestsOf(IZDownloadRequester* pRequester) override;
  int DetachRequester(IZDownloadRequester* pRequester) override;
  int RunPageScript(const char* szScript, SZScriptContext* pContext) override {
    return m_Router.RunPageScript(szScript, pContext);
  }
  void RunQueuedPageCalls() override { m_Router.RunQueuedPageCalls(); }
  int OpenHyperlink(const char* szURL, bool bNewWindow) override {
    return m_Router.OpenHyperlink(szURL, bNewWindow);
  }
  const char* GetStreamURL() override { return m_Router.GetStreamURL(); }
  int ResolveURL(const char* szText, CZString* pOutURL) override;
  bool IsAnyDownloadPending() override;
  void SetKeyboardFocus(bool bTake) override;

  // The player.
  void SetBrowser(IZWebBrowser* pBrowser);
  void ClearBrowser() { SetBrowser(nullptr); }
  IZWebBrowser* GetBrowser() const { return m_pBrowser; }
  // The address of the playing stream, as the player has it.
  void SetStreamURL(const char* szURL) { m_Router.SetStreamURL(szURL); }
  // Drops the page calls that wait for the end of the tick (a reload).
  void ClearPageCalls() { m_Router.ClearQueue(); }
  CZWebPageRouter& GetRouter() { return m_Router; }
  // Deletes the web parameters and groups, cancels every request, frees the
  // byte buffer and the image data kept for the page, unbinds the player.
  void Reset();

  // The page's reads and writes. A read's text points into the manager's
  // answer, valid until the next read.
  int GetVariable(const char* szName, const char** pszOut, int32_t* pnLength, CZFramework* pFramework);
  int SetVariable(const char* szName, const char* szValue, CZFramework* pFramework);
  // Player commands: names beginning "ZFunction".
  int RunFunction(const char* szName, const char* szValue, CZFramework* pFramework);

  // Macro objects: "ZMO_" commands and "ZMO[id].Property" paths; measurements:
  // names beginning "ZMeasurements_" (CZWebIntegrationMgrMacro.cpp).
  int SetMacroObjectVariable(const char* szName, const char* szValue, CZFramework* pFramework);
  int GetMacroObjectVariable(const char* szName, const char** pszOut, int32_t* pnLength,
                             CZFramework* pFramework);
  int SetMeasurementVariable(const char* szName, const char* szValue, CZFramework* pFramework);
  int GetMeasurementVariable(const char* szName, const char** pszOut, int32_t* pnLength,
                             CZFramework* pFramework);
  // The world's macro object of the id (a whole number, an index of its
  // macro-object slots), or null.
  static CZObject* FindMacroObject(const CZWorld* pWorld, const char* szID);
  // "ZMO[id].Property": the object and the property text; 7, or -1 for any
  // other form, an invalid id or an empty property.
  static int SplitMacroObjectPath(const CZWorld* pWorld, const char* szName, CZObject** ppObject,
                                  CZString* pProperty);

  // Download control: names beginning "ZDownloadQVX_" and "ZDownload_".
  int SetStreamDownloadVariable(const char* szName, const char* szValue, CZFramework* pFramework);
  int SetDownloadVariable(const char* szName, const char* szValue);
  // The queued request the pump starts next: the highest priority, among
  // equals the oldest, whose URL is not being downloaded; -1 when none.
  int NextStartableRequest() const;

  // The download requests' road from the player to their requesters.
  void ForwardProgress(CZDownloadRequest* pRequest, float fFraction);
  void ForwardDownloadedData(CZDownloadRequest* pRequest, const CZFileSpec& file);
  // Ends a request the manager holds with its final state; others are ignored.
  void FinishRequest(CZDownloadRequest* pRequest, int32_t nState);
  // Empties the queue and the started list without page callbacks; started
  // requests are cancelled in the player.
  void CancelAllRequests();
  bool IsParallelDownloadAllowed() const { return m_bParallelDownloads; }
  void SetParallelDownloadAllowed(bool bAllowed) { m_bParallelDownloads = bAllowed; }

  // Grows the byte buffer to at least the size; its contents are not kept.
  void EnsureByteBuffer(int32_t nSize);
  const uint8_t* GetByteBuffer() const { return m_pByteBuffer; }
  int32_t GetByteBufferSize() const { return m_nByteBufferSize; }

  // The stream request settings, the queue's flags and the image-server pause.
  int32_t GetStreamLoadMode() const { return m_nStreamLoadMode; }
  int32_t GetStreamPriority() const { return m_nStreamPriority; }
  bool IsStartFlagSet() const { return m_bStartFlag; }
  bool IsPumpRunning() const { return m_bPumpRunning; }
  bool IsDrawingPaused() const { return m_bDrawingPaused; }

  // Web parameters. A new bound parameter, or -1 with null when binding fails.
  int CreateWebParam(CZEntity* pEntity, int32_t nParamID, int32_t nIndex, int32_t nUnit, CZWebParam** ppOut);
  // Takes the parameter over into the list and, for a group index of 0 or
  // more, into that group (the next index makes a new group), as a world block
  // does; for code that builds worlds. -1, the parameter not taken, for a null
  // one or a group index beyond the next.
  int AppendWebParam(CZWebParam* pParam, int32_t nGroup);
  int ReadWebParameterGroups(CZIStream& stream, int32_t nLoadMode, int32_t nFirst, int32_t nCount);
  int WriteWebParameterGroups(CZOStream& stream);
  // The parameters a page name stands for; a dotted object path gives one
  // temporary parameter, which the caller deletes after use.
  void ResolveWebParameter(const char* szName, CZPtrFArray<CZWebParam>* pOut, bool* pbTemporary,
                           CZFramework* pFramework);
  // The entity and parameter a property of an object names; false when none.
  bool ResolvePropertyPath(CZEntity* pObject, const char* szProperty, CZEntity** ppEntity, int32_t* pParamID);
  // The occurrence-th entity of that persistent name among the object's parts
  // and the processors, actions and sensors acting on it; null when none.
  CZEntity* FindChildByName(CZEntity* pObject, const char* szName, int32_t nOccurrence);
  // The number between the first "[" and the next "]", both overwritten with
  // zero bytes; 0 when either is missing.
  static int32_t ParseNameIndex(char* szText);
  int GetWebParamCount() const { return m_WebParams.GetCount(); }
  CZWebParam* GetWebParam(int i) const { return m_WebParams.GetAt(i); }
  SZWebParamGroup* GetWebParamGroup(int i) const { return m_WebParamGroups.GetAt(i); }

  // Player commands beyond the command words: the ray tracer's redraw.
  int ForceRayTracingRedraw(const char* szOptions, CZFramework* pFramework);

  // Generated images. GenerateImage renders into the buffer; the two answers
  // give the JPEG bytes as Base64 text or as a handle and size of a kept block.
  int GenerateImage(CZFramework* pFramework, const char* szOptions, CZImageBuffer* pImage, bool bPrint);
  int GetImageStream(const char* szOptions, const char** pszOut, int32_t* pnLength, CZFramework* pFramework,
                     bool bPrint);
  int GetImageDataByRef(const char* szOptions, const char** pszOut, int32_t* pnLength,
                        CZFramework* pFramework, bool bPrint);
  int GenerateImageFile(const char* szPath, const char* szOptions, CZFramework* pFramework);
  CZImageBuffer& GetImageBuffer() { return m_ImageBuffer; }
  // The JPEG block kept for the page, null when none.
  const uint8_t* GetPageImageData() const { return m_pPageImageData; }
  int32_t GetPageImageSize() const { return m_nPageImageSize; }

  int32_t GetLastResult() const { return m_nLastResult; }
  bool IsStrict() const { return m_bStrict; }
  int32_t GetImageQuality() const { return m_nImageQuality; }
  int GetWebParamGroupCount() const { return m_WebParamGroups.GetCount(); }
  CZDownloadRequestPtrFArray& GetQueue() { return m_Queue; }
  const CZDownloadRequestPtrFArray& GetStarted() const { return m_Started; }
  const CZString& GetDownloadStreamURL() const { return m_DownloadStreamURL; }
  const CZString& GetSuccessScript() const { return m_SuccessScript; }
  const CZString& GetErrorScript() const { return m_ErrorScript; }
  const CZString& GetEmptyQueueScript() const { return m_EmptyQueueScript; }

 private:
  // The result of a handler as the page sees it: the code itself in strict
  // mode, else 7 for success and 0 for anything else.
  int Answer(int nCode) const;
  // Stores the code and answers it.
  int Fail(int nCode);
  int Reply(const char* szText, const char** pszOut, int32_t* pnLength);
  int SetWebParameter(const char* szName, const char* szValue, CZFramework* pFramework);
  int GetWebParameter(const char* szName, const char** pszOut, int32_t* pnLength, CZFramework* pFramework);
  // The command words of the name "ZFunction", and the longer names.
  int RunCommandWord(const char* szWord, CZFramework* pFramework);
  int RunLongFunction(const char* szName, const char* szValue, CZFramework* pFramework);
  int SetImageServerMode(bool bOn, CZFramework* pFramework);
  void FreePageImageData();
  // What a page name stands for: the listed parameters it names, added to the
  // list (false), or the entity and parameter of a dotted object path (true).
  bool ResolvePageName(const char* szName, CZPtrFArray<CZWebParam>* pOut, CZEntity** ppEntity,
                       int32_t* pParamID, CZFramework* pFramework);
  // The page reads orientations in degrees, everything else as stored.
  static int32_t PathUnit(CZEntity* pEntity, int32_t nParamID);
  // The object the last cached path led to, while names and memberships are unchanged.
  CZEntity* FindCachedPath(const char* szName, size_t nLength, CZWorld* pWorld) const;
  void KeepCachedPath(const char* szName, size_t nLength, CZWorld* pWorld, CZEntity* pObject);
  void ForgetCachedPath();
  void EnqueueRequest(CZDownloadRequest* pRequest);
  // A request's script (or the empty-queue one) to the page, the item index in
  // place of its marker; nothing for an empty one.
  void RunRequestScript(const CZString& script, int32_t nItemIndex);

  CZPtrFArray<CZWebParam> m_WebParams;  // owned, in stream order
  IZWebBrowser* m_pBrowser;             // not owned
  int32_t m_nLastResult;
  bool m_bStrict;
  CZPtrFArray<SZWebParamGroup> m_WebParamGroups;  // owned
  CZString m_DownloadStreamURL;
  int32_t m_nStreamLoadMode;
  int32_t m_nStreamPriority;
  CZString m_SuccessScript;
  CZString m_ErrorScript;
  CZString m_EmptyQueueScript;
  CZDownloadRequestPtrFArray m_Queue;    // ascending priority; one reference each
  CZDownloadRequestPtrFArray m_Started;  // the queued ones handed to the player; no references
  bool m_bStartFlag;
  bool m_bPumpRunning;
  bool m_bParallelDownloads;
  CZString m_Answer;
  uint8_t* m_pByteBuffer;  // owned
  int32_t m_nByteBufferSize;
  CZIOEntityPtrFArray m_ScratchEntities;  // reused by object-name searches
  bool m_bDrawingPaused;
  CZImageBuffer m_ImageBuffer;
  CZFileSpec m_LastImageFile;
  int32_t m_nImageQuality;
  uint8_t* m_pPageImageData;  // owned
  int32_t m_nPageImageSize;
  uint32_t m_nPageImageHandle = 0;
  // Bumped whenever web parameters are deleted: a walk over them stops then.
  uint32_t m_nParamGeneration;
  // The object part of the last dotted path walked only through members, and where it led.
  CZString m_CachedPath;
  SZEntityAddr m_CachedWorld;
  SZEntityAddr m_CachedObject;
  uint32_t m_nCachedEpoch = 0;
  CZFramework* m_pFramework;  // the framework that owns the manager
  CZWebPageRouter m_Router;
};
