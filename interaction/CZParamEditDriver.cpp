/*
 * Holds a list of parameter edits and plays the filled ones out in index order. Addresses and
 * values are parallel vectors, so AddEntry, DropDeadEntries and Reset change both together to keep
 * index i naming the same edit. An applied entry keeps its address with an empty value, and
 * SetValue can fill it again for another round.
 */
#include "CZParamEditDriver.h"

#include "CZIOEntity.h"

CZParamEditDriver::CZParamEditDriver() {}

// Reset unlinked the addresses; the members free the rest.
CZParamEditDriver::~CZParamEditDriver() {
  for (auto& pAddr : m_Addresses) pAddr->Unlink();
}

void CZParamEditDriver::Reset() {
  for (auto& pAddr : m_Addresses) {
    // The entity pointer is needed to withdraw as a writer, so this comes before the unlink.
    if (CZIOEntity* pIO = ZKindCast<CZIOEntity>(pAddr->m_pEntity)) pIO->RemoveWriterProcessor(this);
    pAddr->Unlink();
  }
  for (auto& pValue : m_Values) pValue->Clear();
  m_Addresses.clear();
  m_Values.clear();
  CZProcessor::Reset();
}

void CZParamEditDriver::DropDeadEntries() {
  // Walking backwards keeps the erasures from skipping entries: if 1 of 0, 1, 2 is dead, old entry
  // 2 slides into its place, but it has been checked already.
  for (size_t i = m_Addresses.size(); i-- > 0;) {
    if (m_Addresses[i]->m_pEntity) continue;
    m_Values[i]->Clear();
    m_Addresses.erase(m_Addresses.begin() + static_cast<std::ptrdiff_t>(i));
    m_Values.erase(m_Values.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int CZParamEditDriver::GetNbOutputs() {
  DropDeadEntries();
  // The first entry decides for the whole list: unless it addresses an IO entity, no outputs are
  // reported.
  if (m_Addresses.empty() || !ZKindCast<CZIOEntity>(m_Addresses[0]->m_pEntity)) return 0;
  return GetCount();
}

void CZParamEditDriver::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  const SZEntityAddr* pAddr = GetAddress(i);
  if (ppEntity) *ppEntity = pAddr ? pAddr->m_pEntity : nullptr;
  if (pParamID) *pParamID = pAddr ? pAddr->m_nParamID : kZParamNone;
}

void CZParamEditDriver::RemoveOutput(CZEntity* pEntity, int32_t /*nParamID*/) {
  if (CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity)) pIO->RemoveWriterProcessor(this);
}

int CZParamEditDriver::Evaluate() {
  DropDeadEntries();
  bool bWritten = false;
  // A write may delete an addressed entity (its entry then lies dead until the
  // next evaluation) or record new values: the walk re-reads the count and
  // empties each value before it is written.
  for (size_t i = 0; i < m_Addresses.size(); ++i) {
    SZEntityAddr& addr = *m_Addresses[i];
    CZTypedValue& stored = *m_Values[i];
    if (!addr.m_pEntity || stored.GetType() == kZValueEmpty) continue;
    // The write works from a copy so that the stored value can be emptied first. Emptying it
    // afterwards would wipe out a new value recorded for this entry during the write.
    CZTypedValue value(stored);
    stored.Clear();
    stored.SetType(kZValueEmpty);
    addr.m_pEntity->SetParamValueAt(addr.m_nParamID, addr.m_nIndex, value);
    bWritten = true;
  }
  return bWritten ? 7 : 5555;
}

// The returned index is a position, not a lasting handle: once entry 0 is dropped, the entry added
// as 2 answers to 1. Entries for the same element are not merged; they are written in order, the
// later one last.
int32_t CZParamEditDriver::AddEntry(CZEntity* pEntity, int32_t nParamID, int32_t nIndex,
                                    const CZTypedValue& value) {
  if (!pEntity) return -1;
  m_Addresses.emplace_back(new SZEntityAddr());
  m_Values.emplace_back(new CZTypedValue(value));
  m_Addresses.back()->Link(pEntity, nParamID, nIndex);
  if (CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity)) pIO->AddWriterProcessor(this);
  return GetCount() - 1;
}

void CZParamEditDriver::SetValue(int32_t i, const CZTypedValue& value) {
  if (i < 0 || i >= GetCount()) return;
  *m_Values[static_cast<size_t>(i)] = value;
}

const SZEntityAddr* CZParamEditDriver::GetAddress(int32_t i) const {
  return i >= 0 && i < GetCount() ? m_Addresses[static_cast<size_t>(i)].get() : nullptr;
}

const CZTypedValue* CZParamEditDriver::GetValue(int32_t i) const {
  return i >= 0 && i < GetCount() ? m_Values[static_cast<size_t>(i)].get() : nullptr;
}
