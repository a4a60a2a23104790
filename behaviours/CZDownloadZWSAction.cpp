/*
 * Requests the download of a stream and follows it through the requester callbacks. Start passes
 * the action itself to the framework; OnDownloadProgress and OnDownloadFinished then update the
 * progress and status parameters, which cannot be set from outside. m_nLoadMode is the mode chosen
 * for the next request, while m_nRequestMode keeps the mode of the one running. In into-object
 * mode the action also needs a target object, which it links and registers with as a writer.
 */
#include "CZDownloadZWSAction.h"

#include <cmath>

#include "CZDownloadRequest.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {
constexpr int32_t kModeIntoObject = CZDownloadRequest::kLoadIntoObject;
constexpr int32_t kModeNone = CZDownloadRequest::kLoadNone;
}  // namespace

CZDownloadZWSAction::CZDownloadZWSAction()
    : m_nLoadMode(0), m_bFlag(false), m_fProgress(0.0f), m_nStatus(kStatusIdle), m_nRequestMode(kModeNone) {}

CZDownloadZWSAction::~CZDownloadZWSAction() {
  // A download must never report to a freed action, nor the target keep a freed writer.
  if (m_nStatus == kStatusDownloading) {
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->CancelDownloadsOf(this);
  }
  DropTarget();
}

void CZDownloadZWSAction::Reset() {
  // What happens to a running request depends on the mode it was started with, since m_nLoadMode
  // may have been changed after Start.
  if (m_nStatus == kStatusDownloading) {
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) {
      // An into-object load needs the action; any other load goes on without it.
      if (m_nRequestMode == kModeIntoObject)
        pMgr->CancelDownloadsOf(this);
      else
        pMgr->DetachRequester(this);
    }
  }
  DropTarget();
  m_URL.Empty();
  m_nLoadMode = 0;
  m_bFlag = false;
  m_fProgress = 0.0f;
  m_nStatus = kStatusIdle;
  m_nRequestMode = kModeNone;
  CZAction::Reset();
}

CZObject* CZDownloadZWSAction::GetTargetObject() const {
  return ZKindCast<CZObject>(m_Target.m_pEntity);
}

void CZDownloadZWSAction::DropTarget() {
  // Comes before Unlink because the target is found through the link. Without a target only the
  // link is cleared.
  if (CZObject* pTarget = GetTargetObject()) UnregisterAsWriter(pTarget);
  m_Target.Unlink();
}

void CZDownloadZWSAction::SetIntoObject(CZObject* pTarget) {
  DropTarget();
  // The mode changes even for a null target; IsValid then answers false and Start does nothing
  // until an object is set.
  m_nLoadMode = kModeIntoObject;
  if (!pTarget) return;
  m_Target.InitForEntity(pTarget);
  RegisterAsWriter(pTarget);
}

// Parameters.

bool CZDownloadZWSAction::IsParamWritable(int32_t nParamID) {
  // Progress and status are results of the download, so they are refused here and ignored by the
  // setters.
  if (nParamID == kZParamDownloadProgress || nParamID == kZParamDownloadStatus) return false;
  return CZAction::IsParamWritable(nParamID);
}

bool CZDownloadZWSAction::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamDownloadProgress || nParamID == kZParamDownloadStatus) return false;
  return CZAction::IsParamAnimatable(nParamID);
}

uint32_t CZDownloadZWSAction::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamDownloadURL:
      return kZValueString;
    case kZParamDownloadLoadMode:
    case kZParamDownloadStatus:
      return kZValueLong;
    case kZParamDownloadProgress:
      return kZValueFloat;
    case kZParamDownloadFlag:
      return kZValueBool;
    default:
      return CZAction::GetParamType(nParamID);
  }
}

bool CZDownloadZWSAction::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamDownloadFlag) return m_bFlag;
  return CZAction::GetParamBool(nParamID);
}

void CZDownloadZWSAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamDownloadFlag)
    m_bFlag = bValue;
  else
    CZAction::SetParamBool(nParamID, bValue);
}

int32_t CZDownloadZWSAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamDownloadLoadMode) return m_nLoadMode;
  if (nParamID == kZParamDownloadStatus) return m_nStatus;
  return CZAction::GetParamLong(nParamID, nSpace);
}

void CZDownloadZWSAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  // Values outside 0 to kModeNone are dropped silently, and once the mode is into-object this
  // setter no longer changes it.
  if (nParamID == kZParamDownloadLoadMode) {
    // Into-object comes only from the stream, with its target.
    if (m_nLoadMode != kModeIntoObject && nValue >= 0 && nValue <= kModeNone && nValue != kModeIntoObject)
      m_nLoadMode = nValue;
    return;
  }
  if (nParamID == kZParamDownloadStatus) return;
  CZAction::SetParamLong(nParamID, nSpace, nValue);
}

float CZDownloadZWSAction::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamDownloadProgress) return m_fProgress;
  return CZAction::GetParamFloat(nParamID, nSpace);
}

void CZDownloadZWSAction::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamDownloadProgress) return;
  CZAction::SetParamFloat(nParamID, nSpace, fValue);
}

const char* CZDownloadZWSAction::GetParamString(int32_t nParamID, int32_t nSpace) {
  // Callers get an empty string instead of null when no text is held.
  if (nParamID == kZParamDownloadURL) return m_URL.GetText() ? m_URL.GetText() : "";
  return CZAction::GetParamString(nParamID, nSpace);
}

void CZDownloadZWSAction::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParamDownloadURL)
    m_URL.AssignText(szValue ? szValue : "");
  else
    CZAction::SetParamString(nParamID, nSpace, szValue);
}

// Running.

void CZDownloadZWSAction::Start(float /*fLateness*/) {
  const char* szURL = m_URL.GetText();
  if (!szURL || !*szURL) return;
  // One request at a time: a second Start leaves the running download and its progress alone.
  if (m_nStatus == kStatusDownloading) return;
  if (m_nLoadMode == kModeIntoObject && !GetTargetObject()) return;
  // A stream may store a mode no request knows.
  if (m_nLoadMode < 0 || m_nLoadMode > kModeNone) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  // The state is set before the request is made, so that callbacks arriving during the call find
  // it ready and are not overwritten afterwards.
  m_fProgress = 0.0f;
  m_nStatus = kStatusDownloading;
  m_nRequestMode = m_nLoadMode;
  // If OnDownloadFinished already ran inside this call, the status is no longer downloading and
  // the check below leaves its result in place.
  int nResult = pMgr->RequestStreamDownload(szURL, m_nLoadMode, m_bFlag, this);
  // Refused at once: no finish notice will come, so the action must not wait for one.
  if (nResult < 0 && m_nStatus == kStatusDownloading) {
    m_nStatus = kStatusFailed;
    m_nRequestMode = kModeNone;
  }
}

bool CZDownloadZWSAction::IsValid() {
  return !(m_nLoadMode == kModeIntoObject && !GetTargetObject());
}

bool CZDownloadZWSAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // While the framework runs the target is not reported as a reference; otherwise only the object
  // as a whole counts.
  if (pMgr && pMgr->IsRunning()) return false;
  return pEntity && pEntity == m_Target.m_pEntity && nParamID == kZParamAll;
}

void CZDownloadZWSAction::OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) {
  // The mode is kept, so an into-object action that loses its target answers invalid and does not
  // start.
  if (pEntity && pEntity == m_Target.m_pEntity && nParamID == kZParamAll) DropTarget();
}

// IZDownloadRequester.

void CZDownloadZWSAction::OnDownloadProgress(float fFraction) {
  // A NaN would pass both comparisons of the clamp below and be stored as the progress; 1.2 is
  // stored as 1 and -0.1 as 0.
  if (std::isnan(fFraction)) return;
  m_fProgress = fFraction < 0.0f ? 0.0f : (fFraction > 1.0f ? 1.0f : fFraction);
}

void CZDownloadZWSAction::OnDataDownloaded(const CZFileSpec& /*fileSpec*/) {}

void CZDownloadZWSAction::OnDownloadFinished(int32_t nState) {
  // A completed download goes back to idle and any other end state counts as failed; Start accepts
  // both. The progress keeps its last value until the next Start resets it.
  m_nStatus = nState == CZDownloadRequest::kStateCompleted ? kStatusIdle : kStatusFailed;
  m_nRequestMode = kModeNone;
}

void CZDownloadZWSAction::GetTargetObject(SZEntityAddr* pOutAddr) {
  if (!pOutAddr) return;
  // With no target the caller's address is cleared, so it does not keep what it held before.
  if (GetTargetObject())
    pOutAddr->CopyFrom(m_Target);
  else
    pOutAddr->Unlink();
}

void CZDownloadZWSAction::SetLoadedObject(CZObject* pObject) {
  // The object replaced loses this action as its writer before the loaded one is linked and
  // registered; a null object leaves the action without a target.
  DropTarget();
  if (!pObject) return;
  m_Target.SetEntity(pObject);
  RegisterAsWriter(pObject);
}

// Stream.

int CZDownloadZWSAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteCString(m_URL.GetText() ? m_URL.GetText() : "");
  if (nResult >= 0) nResult = stream.WriteByte(static_cast<uint8_t>(m_nLoadMode));
  // ReadData makes the same version test. The two must agree, or whatever follows in the stream is
  // read from the wrong place.
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 10)) nResult = stream.WriteBool(m_bFlag);
  return nResult;
}

int CZDownloadZWSAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  const char* szURL = nullptr;
  nResult = stream.ReadCString(&szURL);
  if (nResult < 0) return nResult;
  m_URL.AssignText(szURL ? szURL : "");
  uint8_t nMode = 0;
  nResult = stream.ReadByte(nMode);
  if (nResult < 0) return nResult;
  // The byte is taken unchecked; Start is where a mode outside the known range is refused.
  m_nLoadMode = nMode;
  // Streams of that window numbered the merge modes one lower.
  if (stream.IsVersionNewerThan(1, 5, 109) && stream.IsVersionOlderThan(1, 5, 120)) {
    // The else matters: a stored 1 becomes 3 and must not go on to become 4. A stored 2 stays as
    // it is.
    if (m_nLoadMode == 1)
      m_nLoadMode = 3;
    else if (m_nLoadMode == 3)
      m_nLoadMode = 4;
  }
  if (stream.IsVersionNewerThan(3, 0, 10)) nResult = stream.ReadBool(m_bFlag);
  return nResult;
}

int CZDownloadZWSAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  // Only an into-object action has a target in the stream. The reader decides by its own
  // m_nLoadMode, so ReadData must have set the mode before ReadReferences runs.
  if (m_nLoadMode != kModeIntoObject) return kZNothingToDo;
  return m_Target.Write(stream, GetUniverseMgr());
}

int CZDownloadZWSAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  if (m_nLoadMode != kModeIntoObject) return kZNothingToDo;
  // The old target has to be released before Read fills the address, as it could not be found
  // afterwards to unregister the writer.
  DropTarget();
  nResult = m_Target.Read(stream, GetUniverseMgr());
  if (nResult < 0) return nResult;
  if (m_Target.m_pEntity && !GetTargetObject()) {
    // Only an object can be replaced by a loaded root.
    m_Target.Unlink();
    return kZReadError;
  }
  // Registration waits until the entity is known to be an object; a reference that read back empty
  // registers nothing.
  if (CZObject* pTarget = GetTargetObject()) RegisterAsWriter(pTarget);
  return nResult;
}
