/*
 * Drags the manipulable objects of a linked selection by lending them to the base manipulation
 * action. Start asks the selection which objects allow the current parameter and modes, registers
 * this action as a writer of each, and then starts the base action. m_Eligible holds these objects
 * for one drag and also backs the object-list overrides; Stop, Reset and a failed start empty it
 * again. The selection link outlasts a drag and is what the reference methods save and restore.
 */
#include "CZManipSelectionAction.h"

#include "CZSelectionInfo.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

CZManipSelectionAction::CZManipSelectionAction() {
  // Positions turn about the box centre of what is dragged.
  SetParamLong(kZParamManipObjPivotKind, 0, 2);
}

CZManipSelectionAction::~CZManipSelectionAction() {
  m_Selection.Unlink();
}

void CZManipSelectionAction::SetSelection(CZSelectionInfo* pSelection) {
  m_Selection.InitForEntity(pSelection);
}

CZSelectionInfo* CZManipSelectionAction::GetSelection() const {
  return ZKindCast<CZSelectionInfo>(m_Selection.m_pEntity);
}

CZObject* CZManipSelectionAction::GetTargetEntity() {
  return GetSelection();
}

void CZManipSelectionAction::ForgetEligible() {
  // Unregistering may tell others: walk a copy.
  CZObjectPtrFArray eligible;
  for (int i = 0; i < m_Eligible.GetCount(); ++i) eligible.Append(m_Eligible.GetAt(i));
  // The list is emptied before the first unregistration, so a call back into this action finds no
  // object still listed.
  m_Eligible.RemoveAll();
  for (int i = 0; i < eligible.GetCount(); ++i) UnregisterAsWriter(eligible.GetAt(i));
}

void CZManipSelectionAction::Reset() {
  m_Selection.Unlink();
  CZManipObjectAction::Reset();
  ForgetEligible();
}

void CZManipSelectionAction::Start(float fLateness) {
  // Stop also gives back the objects of the running drag, so they are not registered twice.
  if (IsRunning()) Stop();
  ForgetEligible();
  CZSelectionInfo* pSelection = GetSelection();
  if (!pSelection) return;
  pSelection->CollectManipulable(GetManipulatedParam(), GetParamLong(kZParamManipObjTranslationMode, 0),
                                 GetParamLong(kZParamManipObjRotationMode, 0), m_Eligible);
  for (int i = 0; i < m_Eligible.GetCount(); ++i) RegisterAsWriter(m_Eligible.GetAt(i));
  CZManipObjectAction::Start(fLateness);
  // Nothing could be attached: no release will come to end it.
  if (!IsRunning()) ForgetEligible();
}

void CZManipSelectionAction::Stop() {
  // The base action stops while the objects are still listed and registered.
  CZManipObjectAction::Stop();
  ForgetEligible();
}

bool CZManipSelectionAction::ReferencesParam(CZEntity* pEntity, int32_t nParamID) {
  // The objects are only borrowed from the selection for one drag.
  CZObject* pObject = ZKindCast<CZObject>(pEntity);
  if (pObject && m_Eligible.FindPtr(pObject) >= 0) return false;
  return CZManipObjectAction::ReferencesParam(pEntity, nParamID);
}

void CZManipSelectionAction::OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) {
  // Removal of a single parameter leaves the object in the drag.
  if (nParamID == kZParamAll) {
    CZObject* pObject = ZKindCast<CZObject>(pEntity);
    const int i = pObject ? m_Eligible.FindPtr(pObject) : -1;
    if (i >= 0) m_Eligible.RemoveAt(i);
  }
  CZManipObjectAction::OnEntityRemoved(pEntity, nParamID);
}

int CZManipSelectionAction::WriteReferences(CZOStream& stream) {
  // ReadReferences must keep this order: base references first, then the selection.
  int nResult = CZManipObjectAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_Selection.m_pEntity);
}

int CZManipSelectionAction::ReadReferences(CZIStream& stream) {
  int nResult = CZManipObjectAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  if ((nResult = pMgr->ReadEntityReference(stream, kZClassSelectionInfo, &pEntity)) < 0) return nResult;
  SetSelection(ZKindCast<CZSelectionInfo>(pEntity));
  return nResult;
}
