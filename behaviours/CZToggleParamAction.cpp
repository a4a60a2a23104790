/*
 * Writes one of two stored values through an entity address and keeps the value it replaced for a
 * later restore. Start, Stop and RestoreSavedState all go through Write, which also refreshes the
 * group constraint of a CZFullKS target. The address is bound by SetTarget or ReadReferences, and
 * both move the writer registration along with it when the target is an IO entity. In the stream,
 * the values belong to the data part and the address to the reference part.
 */
#include "CZToggleParamAction.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "IZConstraint.h"
#include "IZUniverseMgr.h"

namespace {

// Writer registration is done here for IO entities alone, so callers register or unregister only
// on a non-null answer. A null entity also gives null.
CZIOEntity* AsIOEntity(CZEntity* pEntity) {
  return pEntity && pEntity->IsKindOf(kZClassIOEntity) ? static_cast<CZIOEntity*>(pEntity) : nullptr;
}

}  // namespace

CZToggleParamAction::CZToggleParamAction() : m_fReserved(0.0f), m_bHasSaved(false) {}

CZToggleParamAction::~CZToggleParamAction() {
  m_Target.Unlink();
}

void CZToggleParamAction::Reset() {
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) UnregisterAsWriter(pTarget);
  m_Target.Unlink();
  m_bHasSaved = false;
  m_SavedValue.Clear();
  CZAction::Reset();
}

void CZToggleParamAction::SetTarget(CZEntity* pEntity, int32_t nParamID, int32_t nIndex) {
  // The old target is unregistered while the address still names it, before Unlink and the new
  // binding.
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) UnregisterAsWriter(pTarget);
  m_Target.Unlink();
  if (!pEntity) return;
  m_Target.Link(pEntity, nParamID, nIndex);
  if (CZIOEntity* pTarget = AsIOEntity(pEntity)) RegisterAsWriter(pTarget);
}

void CZToggleParamAction::OnIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) {
  if (!m_Target.m_pEntity) return;
  bool bOurs = bWholeParam ? addr.m_pEntity == m_Target.m_pEntity && addr.m_nParamID == m_Target.m_nParamID
                           : addr.Equals(m_Target);
  if (!bOurs) return;
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) UnregisterAsWriter(pTarget);
}

bool CZToggleParamAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  // The element index plays no part, so a query matches whichever element of the parameter is
  // written. The ids are compared by the entity's own ParamIDsMatch, not by plain equality.
  return pEntity && pEntity == m_Target.m_pEntity && pEntity->ParamIDsMatch(nParamID, m_Target.m_nParamID);
}

CZObject* CZToggleParamAction::GetTarget(int /*i*/) {
  CZEntity* pEntity = m_Target.m_pEntity;
  return pEntity && pEntity->IsObject() ? static_cast<CZObject*>(pEntity) : nullptr;
}

// Parameters.

uint32_t CZToggleParamAction::GetParamType(int32_t nParamID) {
  // The type follows whatever value is stored at the moment; the parameter id does not fix it.
  if (nParamID == kZParamToggleOnValue) return m_OnValue.GetType();
  if (nParamID == kZParamToggleOffValue) return m_OffValue.GetType();
  return CZAction::GetParamType(nParamID);
}

void CZToggleParamAction::GetCustomParamValue(int32_t nParamID, CZTypedValue& value) {
  if (nParamID == kZParamToggleOnValue)
    value.Assign(m_OnValue);
  else if (nParamID == kZParamToggleOffValue)
    value.Assign(m_OffValue);
  else
    CZAction::GetCustomParamValue(nParamID, value);
}

void CZToggleParamAction::SetCustomParamValue(int32_t nParamID, const CZTypedValue& value) {
  if (nParamID == kZParamToggleOnValue)
    m_OnValue.Assign(value);
  else if (nParamID == kZParamToggleOffValue)
    m_OffValue.Assign(value);
  else
    CZAction::SetCustomParamValue(nParamID, value);
}

// Running.

void CZToggleParamAction::Write(const CZTypedValue& value) {
  // There is no null check here: the three callers test the target first, and a new caller must do
  // the same.
  CZEntity* pEntity = m_Target.m_pEntity;
  // The value goes in before CaptureOffsets, which would otherwise capture the member's old
  // placement.
  pEntity->SetParamValueAt(m_Target.m_nParamID, m_Target.m_nIndex, value);
  if (!pEntity->IsKindOf(kZClassFullKS)) return;
  // The group keeps the member where the new value puts it.
  if (IZGroupConstraint* pCns = CZFullKS::FindGroupCns(static_cast<CZFullKS*>(pEntity)))
    pCns->CaptureOffsets(m_Target.m_nParamID);
}

void CZToggleParamAction::Start(float /*fLateness*/) {
  CZEntity* pEntity = m_Target.m_pEntity;
  if (!pEntity) return;
  // The read must precede the write, or the on value itself would be saved. With 0.3 in the
  // parameter, on 1 and off 0, Start saves 0.3 and writes 1, Stop writes 0 and RestoreSavedState
  // writes 0.3. A second Start after that Stop would save 0 instead.
  pEntity->GetParamValueAt(m_Target.m_nParamID, m_Target.m_nIndex, m_SavedValue);
  m_bHasSaved = true;
  Write(m_OnValue);
}

void CZToggleParamAction::Stop() {
  if (m_Target.m_pEntity) Write(m_OffValue);
}

void CZToggleParamAction::RestoreSavedState() {
  if (!m_bHasSaved) return;
  if (m_Target.m_pEntity) Write(m_SavedValue);
  // Cleared even when the target is gone, so a saved value is used at most once.
  m_bHasSaved = false;
}

// Stream.

int CZToggleParamAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = m_OnValue.Write(stream);
  if (nResult >= 0) nResult = m_OffValue.Write(stream);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fReserved);
  // ReadData tests the same mode and version before it looks for the saved value; change both
  // together, or reader and writer disagree on the layout.
  if (nResult < 0 || stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  nResult = stream.WriteBool(m_bHasSaved);
  if (nResult < 0 || !m_bHasSaved) return nResult;
  // A value without stream form is written as its type alone; not an error.
  m_SavedValue.Write(stream);
  return kZOk;
}

int CZToggleParamAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  m_bHasSaved = false;
  nResult = m_OnValue.Read(stream);
  if (nResult >= 0) nResult = m_OffValue.Read(stream);
  // Streams older than 1.0.837 carry one more byte here. It is read and dropped so that the float
  // after it lines up.
  if (nResult >= 0 && stream.IsVersionOlderThan(1, 0, 837)) {
    uint8_t nOldFlag = 0;
    nResult = stream.ReadByte(nOldFlag);
  }
  if (nResult >= 0) nResult = stream.ReadFloat(m_fReserved);
  if (nResult < 0 || stream.GetStreamMode() != 1 || !stream.IsVersionNewerThan(1, 0, 837)) return nResult;
  bool bSaved = false;
  nResult = stream.ReadBool(bSaved);
  if (nResult < 0 || !bSaved) return nResult;
  // A saved value that can't be read counts as none: m_bHasSaved stays false and loading still
  // succeeds.
  if (m_SavedValue.Read(stream) < 0) {
    m_SavedValue.Clear();
    return kZOk;
  }
  m_bHasSaved = true;
  return nResult;
}

int CZToggleParamAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  return pMgr ? m_Target.Write(stream, pMgr) : kZWriteError;
}

int CZToggleParamAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) UnregisterAsWriter(pTarget);
  nResult = m_Target.Read(stream, pMgr);
  if (nResult < 0) return nResult;
  if (CZIOEntity* pTarget = AsIOEntity(m_Target.m_pEntity)) RegisterAsWriter(pTarget);
  return nResult;
}
