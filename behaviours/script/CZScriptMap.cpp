/*
 * Keeps one script tree, evaluates it for the owners in the map's list and passes on the parameter
 * references the tree reports. A new tree comes in through SetScriptTree, which calls the owners'
 * hooks before the old tree goes and after the new one is in place. Streaming takes two steps: the
 * data part builds the tree, then the references part binds it, so ReadData must run before
 * ReadReferences. Evaluation needs both a tree and a universe manager.
 */
#include "CZScriptMap.h"

#include <cstring>

#include "CZEntity.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZScriptMapOwner.h"
#include "ZResult.h"
#include "ZScriptStream.h"
#include "ZScriptValue.h"

// Deletes the tree directly, without owner hooks; telling the owners is the work of Reset.
CZScriptMap::~CZScriptMap() {
  ZDeleteScriptTree(m_pTree);
  m_pTree = nullptr;
}

void CZScriptMap::Reset() {
  m_szSource.Empty();
  // Through the owners' hooks, so that none stays registered with the entities
  // of a tree that is gone.
  if (m_pTree) SetScriptTree(nullptr);
  // No owner keeps a map that is gone; from the end, as each leaves the list.
  for (int i = GetOwnerCount() - 1; i >= 0; --i) {
    // A hook may take further owners off the list, so the index is checked again on each round.
    if (i >= GetOwnerCount()) continue;
    CZEntity* pOwner = GetOwnerAt(i);
    if (IZScriptMapOwner* pHooks = ZGetScriptMapOwner(pOwner)) pHooks->OnScriptMapDeleted(this);
    // The hook may already have removed its owner. Comparing the entry first keeps this from
    // removing another owner that moved into the place.
    if (i < GetOwnerCount() && GetOwnerAt(i) == pOwner) RemoveOwnerAt(i);
  }
  CZDataMap::Reset();
}

bool CZScriptMap::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamScriptConvertUnits) return m_bConvertUnits;
  return CZDataMap::GetParamBool(nParamID);
}

void CZScriptMap::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamScriptConvertUnits) {
    m_bConvertUnits = bValue;
    return;
  }
  CZDataMap::SetParamBool(nParamID, bValue);
}

bool CZScriptMap::AreRefsResolved() const {
  return !m_pTree || m_pTree->AreRefsResolved();
}

int CZScriptMap::Evaluate(CZTypedValue& out) {
  IZUniverseMgr* pFramework = GetUniverseMgr();
  if (!m_pTree || !pFramework) return 0;
  const int nCode = m_pTree->Evaluate(m_bConvertUnits, out, pFramework);
  // A text read from a parameter passes the operators' limit unchecked.
  const char* szText = out.GetString();
  // On this failure out still holds the long text, so the code decides whether it may be used.
  if (szText && std::strlen(szText) > static_cast<size_t>(kZScriptMaxTextLength)) return 0;
  return nCode;
}

void CZScriptMap::ResetCaches() {
  if (m_pTree && GetUniverseMgr()) m_pTree->ResetCache();
}

int32_t CZScriptMap::GetReadRefCount() {
  return m_pTree ? m_pTree->GetReadRefCount() : 0;
}

int CZScriptMap::GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID) {
  // Without a tree the entity is cleared, but the parameter id keeps the caller's value.
  if (ppEntity) *ppEntity = nullptr;
  if (!m_pTree) return kZFail;
  return m_pTree->GetReadRef(i, ppEntity, pParamID, GetUniverseMgr());
}

int32_t CZScriptMap::GetWrittenRefCount() {
  return m_pTree ? m_pTree->GetWrittenRefCount() : 0;
}

int CZScriptMap::GetWrittenRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID) {
  if (ppEntity) *ppEntity = nullptr;
  if (!m_pTree) return kZFail;
  return m_pTree->GetWrittenRef(i, ppEntity, pParamID, GetUniverseMgr());
}

bool CZScriptMap::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  if (!pEntity || !m_pTree) return false;
  // The first pass goes through the parameters read, the second through those written. A reference
  // whose lookup fails is passed over.
  for (int nPass = 0; nPass < 2; ++nPass) {
    const int32_t n = nPass == 0 ? GetReadRefCount() : GetWrittenRefCount();
    for (int32_t i = 0; i < n; ++i) {
      CZEntity* pRef = nullptr;
      int32_t nRefParam = -1;
      const int nResult = nPass == 0 ? GetReadRef(i, &pRef, &nRefParam) : GetWrittenRef(i, &pRef, &nRefParam);
      if (nResult >= 0 && pRef == pEntity && pEntity->ParamIDsMatch(nParamID, nRefParam)) return true;
    }
  }
  return false;
}

void CZScriptMap::CallOwnerHooks(bool bAfter) {
  // The count is taken once; an owner leaving the list makes later cells read null.
  const int n = GetOwnerCount();
  for (int i = 0; i < n; ++i) {
    IZScriptMapOwner* pOwner = ZGetScriptMapOwner(GetOwnerAt(i));
    if (!pOwner) continue;
    if (bAfter)
      pOwner->OnScriptTreeChanged(this);
    else
      pOwner->OnScriptTreeChanging(this);
  }
}

void CZScriptMap::SetScriptTree(CZJSNode* pTree) {
  // The first hooks still see the old tree, so owners can work with its references before it is
  // deleted.
  CallOwnerHooks(false);
  // Setting the same tree again must not delete it; the hooks run all the same.
  if (m_pTree != pTree) ZDeleteScriptTree(m_pTree);
  m_pTree = pTree;
  CallOwnerHooks(true);
}

// The value is overwritten even when the answer is false, so callers must not use it then.
bool CZScriptMap::EvaluateForParam(CZEntity* pTarget, int32_t nParamID, int32_t nUnit, CZTypedValue& value) {
  if (!HasScript() || !pTarget) return false;
  const int nCode = Evaluate(value);
  const uint32_t nType = pTarget->GetParamType(nParamID) & kZValueTypeMask;
  if (!ZScriptSucceeded(nCode) || !ZScriptCanConvert(value.GetType(), nType)) return false;
  ZScriptConvert(value, nType);
  // The unit conversion comes after the type conversion, so it works on the parameter's own type.
  // A unit of 0 means there is nothing to convert.
  if (m_bConvertUnits && nUnit != 0) value.FromDisplayUnit(nUnit);
  return true;
}

// --- Stream ------------------------------------------------------------------

int CZScriptMap::WriteData(CZOStream& stream) {
  int nResult = kZOk;
  // The source text is stored in stream mode 1 alone. ReadData makes the same test, and the two
  // must stay alike or the following flags are misread.
  if (stream.GetStreamMode() == 1) {
    nResult = stream.WriteCString(m_szSource.GetText());
    if (nResult < 0) return nResult;
  }
  // A tree with unbound references is not written, so that no stream holds a
  // tree without its references part.
  const bool bTree = m_pTree && m_pTree->AreRefsResolved();
  nResult = stream.WriteFlags2(m_bConvertUnits, bTree);
  if (nResult < 0 || !bTree) return nResult;
  return ZWriteScriptNode(stream, m_pTree);
}

int CZScriptMap::ReadData(CZIStream& stream) {
  int nResult = kZOk;
  if (stream.GetStreamMode() == 1) {
    const char* szSource = nullptr;
    nResult = stream.ReadCString(&szSource);
    if (nResult < 0) return nResult;
    m_szSource.AssignText(szSource ? szSource : "");
  }
  bool bTree = false;
  // Streams up to 4.5.3 hold one flag, for the tree; the unit flag then keeps the value it has.
  // Newer ones hold both, read into locals so that a failed read changes no member.
  if (stream.IsVersionNewerThan(4, 5, 3)) {
    bool bConvertUnits = true;
    nResult = stream.ReadFlags2(bConvertUnits, bTree);
    if (nResult < 0) return nResult;
    m_bConvertUnits = bConvertUnits;
  } else {
    nResult = stream.ReadBool(bTree);
    if (nResult < 0) return nResult;
  }
  if (!bTree) return nResult;
  CZJSNode* pTree = nullptr;
  nResult = ZReadScriptNode(stream, &pTree);
  if (nResult < 0) return nResult;
  // The map owns the tree from here on; its references are read later, by ReadReferences.
  SetScriptTree(pTree);
  return nResult;
}

int CZScriptMap::WriteReferences(CZOStream& stream) {
  // The same condition as in WriteData, so the two parts agree on whether a tree was stored.
  if (!m_pTree || !m_pTree->AreRefsResolved()) return kZNothingToDo;
  return m_pTree->WriteRefs(stream, GetUniverseMgr());
}

int CZScriptMap::ReadReferences(CZIStream& stream) {
  if (!m_pTree) return kZNothingToDo;
  // Binding changes which entities the tree refers to though the tree itself stays, so the owners
  // are called around it as for a new tree, even if reading fails.
  CallOwnerHooks(false);
  const int nResult = m_pTree->ReadRefs(stream, GetUniverseMgr());
  CallOwnerHooks(true);
  return nResult;
}
