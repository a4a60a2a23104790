// One stream or file to fetch: how to load it, how urgent it is, whom to tell
// and which page scripts run at its end. Shared by the web-integration queue,
// the browser-side player and each downloader working on it.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZRefCounted.h"
#include "CZString.h"

class CZFileSpec;
class IZDownloadRequester;

typedef CZPtrFArray<IZDownloadRequester> CZDownloadRequesterIPtrFArray;

class CZDownloadRequest : public CZRefCounted {
 public:
  // Load modes.
  static constexpr int32_t kLoadReplace = 0;
  static constexpr int32_t kLoadMerge = 1;
  static constexpr int32_t kLoadSubstitution = 2;
  static constexpr int32_t kLoadMergeAndConnect = 3;
  static constexpr int32_t kLoadIntoObject = 4;
  static constexpr int32_t kLoadNone = 5;
  // States.
  static constexpr int32_t kStateNew = 0;
  static constexpr int32_t kStateQueued = 1;
  static constexpr int32_t kStateStarted = 2;
  static constexpr int32_t kStateCompleted = 3;
  static constexpr int32_t kStateFailed = 4;
  static constexpr int32_t kStateCancelled = 5;

  // The creator holds the first reference.
  CZDownloadRequest();

  void Init(const char* szURL, bool bData, int32_t nLoadMode, bool bExclusive, int32_t nPriority,
            const char* szSuccessScript, const char* szErrorScript, IZDownloadRequester* pRequester);
  // 0 for a null requester, non-zero otherwise; a listed one is not added again.
  int AddRequester(IZDownloadRequester* pRequester);
  void RemoveRequester(IZDownloadRequester* pRequester);
  void SetState(int32_t nState) { m_nState = nState; }
  void NotifyProgress(float fFraction);
  void NotifyDataDownloaded(const CZFileSpec& fileSpec);
  // A pending request takes the final state; every requester is told, and the list emptied.
  void NotifyFinished(int32_t nFinalState);

  const CZString& GetURL() const { return m_URL; }
  bool IsData() const { return m_bData; }
  int32_t GetLoadMode() const { return m_nLoadMode; }
  bool IsExclusive() const { return m_bExclusive; }
  int32_t GetPriority() const { return m_nPriority; }
  const CZString& GetSuccessScript() const { return m_SuccessScript; }
  const CZString& GetErrorScript() const { return m_ErrorScript; }
  int32_t GetState() const { return m_nState; }
  int GetRequesterCount() const { return m_Requesters.GetCount(); }
  IZDownloadRequester* GetRequester(int i) const { return m_Requesters.GetAt(i); }
  int32_t GetItemIndex() const { return m_nItemIndex; }
  void SetItemIndex(int32_t nIndex) { m_nItemIndex = nIndex; }

 protected:
  void OnFinalRelease() override;
  ~CZDownloadRequest() override;

 private:
  CZString m_URL;
  bool m_bData;
  int32_t m_nLoadMode;
  bool m_bExclusive;
  int32_t m_nPriority;
  CZString m_SuccessScript;
  CZString m_ErrorScript;
  CZDownloadRequesterIPtrFArray m_Requesters;  // not owned
  int32_t m_nState;
  int32_t m_nItemIndex;
};
