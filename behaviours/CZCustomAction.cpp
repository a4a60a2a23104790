/*
 * Run evaluates a script and writes the result to one parameter of a target entity. Around that,
 * the action keeps itself listed as an owner of the script map, as a writer of the target, and as
 * a reader or writer of the IO entities the script refers to. Link and Unlink find those entities
 * through the current script and target, so Unlink must run before either pointer changes and Link
 * after both are set.
 */
#include "CZCustomAction.h"

#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZScriptMap.h"
#include "CZTypedValue.h"
#include "IZConstraint.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

void CZCustomAction::Reset() {
  // Must come first: it walks the references of the script and target that are cleared below.
  Unlink();
  if (m_pScript) {
    const int nPos = m_pScript->FindOwner(this);
    if (nPos >= 0) m_pScript->RemoveOwnerAt(nPos);
  }
  m_pScript = nullptr;
  m_pTarget = nullptr;
  CZAction::Reset();
}

void CZCustomAction::SetScript(CZScriptMap* pMap, CZIOEntity* pTarget, int32_t nParamID, int32_t nIndex,
                               int32_t nUnit) {
  Unlink();
  // Setting the same map again keeps its owner entry; only a different map, or null, gives it up.
  if (m_pScript && m_pScript != pMap) {
    const int nPos = m_pScript->FindOwner(this);
    if (nPos >= 0) m_pScript->RemoveOwnerAt(nPos);
  }
  // Skipped when the map is unchanged, so the action is not added as an owner twice.
  if (pMap && m_pScript != pMap) pMap->AddOwner(this);
  m_pScript = pMap;
  m_pTarget = pTarget;
  m_nParamID = nParamID;
  m_nIndex = nIndex;
  m_nUnit = nUnit;
  Link();
}

void CZCustomAction::OnScriptMapDeleted(CZScriptMap* pMap) {
  if (!pMap || pMap != m_pScript) return;
  // The references are reached through the map, so they are unlinked while the pointer is still
  // set. The target and its writer registration stay.
  UnlinkScriptRefs();
  const int nPos = m_pScript->FindOwner(this);
  if (nPos >= 0) m_pScript->RemoveOwnerAt(nPos);
  m_pScript = nullptr;
}

void CZCustomAction::ReleaseShared(CZEntity* pShared) {
  if (pShared && pShared == m_pScript) OnScriptMapDeleted(m_pScript);
}

bool CZCustomAction::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pFramework = GetUniverseMgr();
  return pFramework && pFramework->ShouldDeleteDependentScripts() && nParamID != kZParamAll;
}

bool CZCustomAction::IsValid() {
  // Whether the map has a script is not asked here; Run tests that itself.
  return m_pScript && m_pScript->AreRefsResolved() && m_pTarget;
}

bool CZCustomAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  // Answers for the target parameter only, not for what the script refers to.
  return m_pTarget && pEntity == m_pTarget && m_pTarget->ParamIDsMatch(nParamID, m_nParamID);
}

void CZCustomAction::OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) {
  // Drops the whole script tree, not just the one reference; the map itself stays set.
  if (m_pScript && m_pScript->HasScript() && m_pScript->ReferencesParam(pEntity, nParamID))
    m_pScript->SetScriptTree(nullptr);
}

CZObject* CZCustomAction::GetTarget(int) {
  // The target may be any IO entity; only an object is one here.
  return ZKindCast<CZObject>(m_pTarget);
}

void CZCustomAction::Run() {
  if (!m_pScript || !m_pScript->HasScript() || !m_pTarget) return;
  CZTypedValue value;
  // A failed evaluation leaves the target's parameter as it was.
  if (!m_pScript->EvaluateForParam(m_pTarget, m_nParamID, m_nUnit, value)) return;
  m_pTarget->SetParamValueAt(m_nParamID, m_nIndex, value);
  // The group keeps the member where the new value puts it.
  if (m_pTarget->IsKindOf(kZClassFullKS))
    if (IZGroupConstraint* pCns = CZFullKS::FindGroupCns(static_cast<CZFullKS*>(m_pTarget)))
      pCns->CaptureOffsets(m_nParamID);
}

void CZCustomAction::LinkScriptRefs(bool bLink) {
  if (!m_pScript) return;
  // An entity's reader and writer lists hold the action once: a reference to an
  // entity met before changes nothing, so a script with very many references
  // needs no list of the entities seen.
  for (int nPass = 0; nPass < 2; ++nPass) {
    // Pass 0 handles the references the script reads, pass 1 those it writes.
    const int32_t n = nPass == 0 ? m_pScript->GetReadRefCount() : m_pScript->GetWrittenRefCount();
    for (int32_t i = 0; i < n; ++i) {
      CZEntity* pEntity = nullptr;
      int32_t nParamID = -1;
      if (nPass == 0)
        m_pScript->GetReadRef(i, &pEntity, &nParamID);
      else
        m_pScript->GetWrittenRef(i, &pEntity, &nParamID);
      CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity);
      if (!pIO) continue;
      if (nPass == 0) {
        if (bLink)
          RegisterAsReader(pIO);
        else
          UnregisterAsReader(pIO);
      } else if (bLink) {
        RegisterAsWriter(pIO);
      } else {
        UnregisterAsWriter(pIO);
      }
    }
  }
}

void CZCustomAction::LinkScriptRefs() {
  LinkScriptRefs(true);
}

void CZCustomAction::UnlinkScriptRefs() {
  LinkScriptRefs(false);
}

void CZCustomAction::Link() {
  // The target is written by Run itself, so it is registered even when the script does not name
  // it.
  if (m_pTarget) RegisterAsWriter(m_pTarget);
  LinkScriptRefs();
}

void CZCustomAction::Unlink() {
  if (m_pTarget) UnregisterAsWriter(m_pTarget);
  UnlinkScriptRefs();
}

int CZCustomAction::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pFramework = GetUniverseMgr();
  if (!pFramework) return kZWriteError;
  // Script, target, parameter, index, unit: ReadReferences expects this order, and the same 10 in
  // the index call for the unit.
  int nResult = pFramework->WriteEntityReference(stream, m_pScript);
  if (nResult < 0) return nResult;
  nResult = pFramework->WriteEntityReference(stream, m_pTarget);
  if (nResult < 0) return nResult;
  nResult = stream.WriteSLong(m_nParamID);
  if (nResult < 0) return nResult;
  nResult = stream.WriteInt32(m_nIndex);
  if (nResult < 0) return nResult;
  return stream.WriteIndex(10, static_cast<uint32_t>(m_nUnit));
}

int CZCustomAction::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pFramework = GetUniverseMgr();
  if (!pFramework) return kZReadError;
  // Map and target may have been saved as none (-1): they read back as none,
  // and the action is then not valid.
  CZEntity* pMap = nullptr;
  int nResult = pFramework->ReadOptionalEntityReference(stream, kZClassScriptMap, &pMap);
  if (nResult < 0) return nResult;
  m_pScript = ZKindCast<CZScriptMap>(pMap);
  // SetScript is not used here, so the owner entry that Reset later removes is made by hand.
  if (m_pScript) m_pScript->AddOwner(this);
  CZEntity* pTarget = nullptr;
  nResult = pFramework->ReadOptionalEntityReference(stream, kZClassIOEntity, &pTarget);
  if (nResult < 0) return nResult;
  m_pTarget = ZKindCast<CZIOEntity>(pTarget);
  uint32_t nParamID = 0;
  nResult = stream.ReadUInt32(nParamID);
  if (nResult < 0) return nResult;
  // The cast brings back negative ids: 4294967295 becomes -1.
  m_nParamID = static_cast<int32_t>(nParamID);
  nResult = stream.ReadInt32(m_nIndex);
  if (nResult < 0) return nResult;
  nResult = stream.ReadIndex(10, m_nUnit);
  if (nResult < 0) return nResult;
  // Linking waits until everything is read, so an earlier failure returns without any reader or
  // writer registration made here.
  Link();
  return nResult;
}
