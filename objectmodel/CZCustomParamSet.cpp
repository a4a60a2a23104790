/*
 * Stores an entity's custom parameters as a list of owned records, searched by id and kept in
 * stream order. Reads and writes of a value go through Find and copy the value, so callers of
 * GetValue and SetValue hold no pointer into the list. Write and Read must agree on the order id,
 * name, value. Clear deletes silently, while RemoveAll first lets the owner drop its links and
 * change flags for each id.
 */
#include "CZCustomParamSet.h"

#include "CZEntity.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"

namespace {
bool IsCustomParamID(int32_t nParamID) {
  return nParamID >= kZCustomParamFirst && nParamID <= kZCustomParamLast;
}
// An entry holds at least its id and the value's type word.
constexpr int64_t kZMinEntryBytes = 8;
}  // namespace

// A linear search; should an id occur twice, the earlier entry answers.
CZCustomParamInfo* CZCustomParamSet::Find(int32_t nParamID) const {
  for (int i = 0; i < m_Params.GetCount(); ++i) {
    CZCustomParamInfo* pInfo = m_Params.GetAt(i);
    if (pInfo && pInfo->m_nID == nParamID) return pInfo;
  }
  return nullptr;
}

uint32_t CZCustomParamSet::GetParamType(int32_t nParamID) const {
  const CZCustomParamInfo* pInfo = Find(nParamID);
  return pInfo ? pInfo->m_Value.GetType() : kZValueEmpty;
}

void CZCustomParamSet::GetValue(int32_t nParamID, CZTypedValue& value) const {
  if (const CZCustomParamInfo* pInfo = Find(nParamID)) value.Assign(pInfo->m_Value);
}

void CZCustomParamSet::SetValue(int32_t nParamID, const CZTypedValue& value) {
  CZCustomParamInfo* pInfo = Find(nParamID);
  // A write can neither create a parameter nor change its type; a mismatch leaves the stored value
  // as it was.
  if (!pInfo || pInfo->m_Value.GetType() != value.GetType()) return;
  // The payload only: the stored type word (what the stream carries) stays.
  if (pInfo->m_Value.GetType() != kZValueString && pInfo->m_Value.GetType() >= kZValueVct2 &&
      !pInfo->m_Value.IsOwner())
    pInfo->m_Value.AllocPayload();
  pInfo->m_Value.CopyPayload(value);
}

int CZCustomParamSet::Write(CZOStream& stream) const {
  int nResult = stream.WriteLong(m_Params.GetCount());
  if (nResult < 0) return nResult;
  for (int i = 0; i < m_Params.GetCount(); ++i) {
    const CZCustomParamInfo* pInfo = m_Params.GetAt(i);
    nResult = stream.WriteLong(pInfo->m_nID);
    if (nResult < 0) return nResult;
    // Read tests the same mode before it expects a name.
    if (stream.GetStreamMode() == 1) {
      nResult = stream.WriteCString(pInfo->m_Name.GetText());
      if (nResult < 0) return nResult;
    }
    nResult = pInfo->m_Value.Write(stream);
    if (nResult < 0) return nResult;
  }
  return nResult;
}

int CZCustomParamSet::Read(CZIStream& stream) {
  Clear();
  int32_t nCount = 0;
  int nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // Bounds the count before Reserve allocates for it: with 80 bytes left, at most 10 entries are
  // accepted.
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kZMinEntryBytes) return kZReadError;
  m_Params.Reserve(nCount);
  for (int32_t i = 0; i < nCount && nResult >= 0; ++i) {
    CZCustomParamInfo* pInfo = new CZCustomParamInfo();
    nResult = stream.ReadLong(pInfo->m_nID);
    if (nResult >= 0 && stream.GetStreamMode() == 1) {
      const char* szName = nullptr;
      nResult = stream.ReadCString(&szName);
      if (nResult >= 0 && szName && *szName) pInfo->SetName(szName);
    }
    if (nResult >= 0) {
      nResult = pInfo->m_Value.Read(stream);
      // A value without a stream form is damage in a stream.
      if (nResult < 0) nResult = kZReadError;
    }
    // An entry with a foreign id is dropped and reading goes on; a failed one ends the loop, and
    // the entries before it stay.
    if (nResult >= 0 && IsCustomParamID(pInfo->m_nID))
      m_Params.Append(pInfo);
    else
      delete pInfo;
  }
  return nResult;
}

void CZCustomParamSet::AppendCopiesOf(const CZCustomParamSet& other) {
  if (&other == this) return;
  m_Params.Reserve(other.m_Params.GetCount());
  for (int i = 0; i < other.m_Params.GetCount(); ++i) {
    CZCustomParamInfo* pCopy = new CZCustomParamInfo();
    pCopy->CopyFrom(*other.m_Params.GetAt(i));
    m_Params.Append(pCopy);
  }
}

void CZCustomParamSet::Clear() {
  for (int i = 0; i < m_Params.GetCount(); ++i) delete m_Params.GetAt(i);
  m_Params.RemoveAll();
}

void CZCustomParamSet::RemoveAll() {
  // Dropping a parameter tells the owner's readers and writers; they may
  // reach back into the set, so each record leaves the list before it is deleted.
  while (m_Params.GetCount() > 0) {
    CZCustomParamInfo* pInfo = m_Params.GetAt(0);
    if (m_pOwner && pInfo) m_pOwner->DropParam(pInfo->m_nID);
    // The record is looked up again by pointer because DropParam may have moved or deleted it;
    // pInfo is not dereferenced until it is found.
    int i = m_Params.Find(pInfo);
    if (i < 0) continue;  // already gone
    m_Params.RemoveAt(i);
    delete pInfo;
  }
}
