/*
 * Keeps the record of one fetch and passes its events on to the requesters listed with it. Init
 * fills in the target, load options and scripts and puts the request in the queued state; the
 * Notify methods then walk the list in the order it was filled. NotifyFinished closes the cycle by
 * fixing the final state and emptying the list, so a requester must be added again to hear of
 * anything later.
 */
#include "CZDownloadRequest.h"

#include "IZDownloadRequester.h"

CZDownloadRequest::CZDownloadRequest()
    : m_bData(false),
      m_nLoadMode(kLoadNone),
      m_bExclusive(false),
      m_nPriority(0),
      m_nState(kStateNew),
      m_nItemIndex(-1) {
  // This is the creator's reference, so the creator owes one Release.
  AddRef();
}

CZDownloadRequest::~CZDownloadRequest() {}

void CZDownloadRequest::Init(const char* szURL, bool bData, int32_t nLoadMode, bool bExclusive,
                             int32_t nPriority, const char* szSuccessScript, const char* szErrorScript,
                             IZDownloadRequester* pRequester) {
  m_URL.AssignText(szURL);
  m_bData = bData;
  m_nLoadMode = nLoadMode;
  m_bExclusive = bExclusive;
  m_nPriority = nPriority;
  m_SuccessScript.AssignText(szSuccessScript);
  m_ErrorScript.AssignText(szErrorScript);
  m_nState = kStateQueued;
  if (pRequester) m_Requesters.Append(pRequester);
}

int CZDownloadRequest::AddRequester(IZDownloadRequester* pRequester) {
  if (!pRequester) return 0;
  // A requester listed twice would get each event twice.
  if (!m_Requesters.Contains(pRequester)) m_Requesters.Append(pRequester);
  return 1;
}

void CZDownloadRequest::RemoveRequester(IZDownloadRequester* pRequester) {
  if (pRequester) m_Requesters.Remove(pRequester);
}

void CZDownloadRequest::NotifyProgress(float fFraction) {
  for (int i = 0; i < m_Requesters.GetCount(); ++i) m_Requesters.GetAt(i)->OnDownloadProgress(fFraction);
}

void CZDownloadRequest::NotifyDataDownloaded(const CZFileSpec& fileSpec) {
  for (int i = 0; i < m_Requesters.GetCount(); ++i) m_Requesters.GetAt(i)->OnDataDownloaded(fileSpec);
}

void CZDownloadRequest::NotifyFinished(int32_t nFinalState) {
  // A request that ends while still queued has failed or been cancelled as
  // surely as a started one: it must not go on looking queued.
  if (m_nState == kStateQueued || m_nState == kStateStarted) m_nState = nFinalState;
  // A requester told of the end may drop itself from the list.
  CZDownloadRequesterIPtrFArray requesters;
  for (int i = 0; i < m_Requesters.GetCount(); ++i) requesters.Append(m_Requesters.GetAt(i));
  m_Requesters.RemoveAll();
  // The stored state is sent, not the argument: a request already at kStateCompleted (3) that is
  // then ended with kStateCancelled (5) still reports 3.
  for (int i = 0; i < requesters.GetCount(); ++i) requesters.GetAt(i)->OnDownloadFinished(m_nState);
}

void CZDownloadRequest::OnFinalRelease() {
  m_URL.AssignText(nullptr);
  m_bData = false;
  m_bExclusive = false;
  m_SuccessScript.AssignText(nullptr);
  m_ErrorScript.AssignText(nullptr);
  // The requesters are not owned, so just the list's own storage goes.
  m_Requesters.FreeBuffer();
  m_nLoadMode = kLoadNone;
  m_nState = kStateNew;
}
