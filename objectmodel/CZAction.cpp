#include "CZAction.h"

#include "CZActionTrigger.h"
#include "CZTypedValue.h"
#include "IZActionTriggerSrc.h"

CZAction::CZAction() : m_bEnabled(true) {}

// The three lists free their buffers as members; they own nothing they point at.
CZAction::~CZAction() {}

bool CZAction::IsTriggerModeAllowed(int32_t nTriggerMode) {
  if (GetDefaultStopKind() != kZStopKindNone) return true;
  // An action that cannot be stopped is only started, or enabled and disabled.
  return nTriggerMode == 1 || (nTriggerMode >= 5 && nTriggerMode <= 8);
}

uint32_t CZAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamActionRunning) return kZValueBool;
  return CZIOEntity::GetParamType(nParamID);
}

bool CZAction::GetParamBool(int32_t nParamID) {
  // The running parameter is a command: it never reads true.
  if (nParamID == kZParamActionRunning) return false;
  return CZIOEntity::GetParamBool(nParamID);
}

void CZAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID != kZParamActionRunning) {
    CZIOEntity::SetParamBool(nParamID, bValue);
    return;
  }
  if (bValue)
    Start(0.0f);
  else if (IsStopKindAllowed(2))
    Stop();
}

void CZAction::RegisterAsReader(CZIOEntity* pEntity) {
  if (pEntity) pEntity->AddReaderAction(this);
}
void CZAction::UnregisterAsReader(CZIOEntity* pEntity) {
  if (pEntity) pEntity->RemoveReaderAction(this);
}
void CZAction::RegisterAsWriter(CZIOEntity* pEntity) {
  if (pEntity) pEntity->AddWriterAction(this);
}
void CZAction::UnregisterAsWriter(CZIOEntity* pEntity) {
  if (pEntity) pEntity->RemoveWriterAction(this);
}

void CZAction::AddTrigger(CZActionTrigger* pTrigger) {
  if (pTrigger && m_Triggers.FindPtr(pTrigger) < 0) m_Triggers.Append(pTrigger);
}

void CZAction::RemoveTrigger(CZActionTrigger* pTrigger) {
  int i = m_Triggers.FindPtr(pTrigger);
  if (i >= 0) m_Triggers.RemoveAt(i);
}

CZActionTrigger* CZAction::GetTriggerAt(int nIndex) const {
  if (nIndex < 0 || nIndex >= m_Triggers.GetCount()) return nullptr;
  return m_Triggers.GetAt(nIndex);
}

void CZAction::RemoveCompositeParent(CZAction* pComposite) {
  // The last occurrence: the list is walked from its end.
  for (int i = m_Composites.GetCount() - 1; i >= 0; --i) {
    if (m_Composites.GetAt(i) == pComposite) {
      m_Composites.RemoveAt(i);
      return;
    }
  }
}

CZAction* CZAction::GetCompositeAt(int nIndex) const {
  if (nIndex < 0 || nIndex >= m_Composites.GetCount()) return nullptr;
  return m_Composites.GetAt(nIndex);
}

void CZAction::RemoveFromComposites() {
  while (m_Composites.GetCount() > 0) {
    int nCount = m_Composites.GetCount();
    CZAction* pComposite = m_Composites.GetAt(nCount - 1);
    CZActionTrigger* pEntry = nullptr;
    for (int i = 0; pComposite && !pEntry && i < pComposite->GetSubTriggerCount(); ++i) {
      CZActionTrigger* pTrigger = pComposite->GetSubTriggerAt(i);
      if (pTrigger && pTrigger->GetAction() == this) pEntry = pTrigger;
    }
    if (pEntry) {
      IZActionTriggerSrc* pSource = pEntry->GetSource();
      // The composite drops the entry and its parent record, resets and deletes the trigger.
      if (pSource && pSource->IndexOfTrigger(pEntry) >= 0)
        pSource->RemoveTrigger(pEntry);
      else
        pEntry->Reset();
    }
    // A composite that kept its record (or holds no entry of the action) is dropped here, so the loop ends.
    if (m_Composites.GetCount() >= nCount) m_Composites.RemoveAt(m_Composites.GetCount() - 1);
  }
  m_Composites.Free();
}

void CZAction::Reset() {
  while (m_Triggers.GetCount() > 0) {
    int nCount = m_Triggers.GetCount();
    CZActionTrigger* pTrigger = m_Triggers.GetAt(0);
    IZActionTriggerSrc* pSource = pTrigger ? pTrigger->GetSource() : nullptr;
    if (pSource && pSource->IndexOfTrigger(pTrigger) >= 0) {
      // The owner resets the trigger (which takes it off this list) and deletes it.
      pSource->RemoveTrigger(pTrigger);
    } else if (pTrigger) {
      // An owner that does not list the trigger would leave it here forever:
      // detach it; whoever holds it still deletes it.
      pTrigger->Reset();
    }
    if (m_Triggers.GetCount() >= nCount) m_Triggers.RemoveAt(0);
  }
  m_Triggers.Free();
  RemoveFromComposites();
  CZIOEntity::Reset();
}
