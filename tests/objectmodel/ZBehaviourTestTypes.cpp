/*
 * Joins the recorded play controls into one text and keeps a composite's triggers in step with its
 * sub-actions' composite parents, from adding to destruction.
 */
#include "ZBehaviourTestTypes.h"

std::string CZRecordingAction::LogText() const {
  std::string text;
  for (const std::string& entry : m_Log) {
    if (!text.empty()) text += ' ';
    text += entry;
  }
  return text;
}

CZTestCompositeAction::~CZTestCompositeAction() {
  // A virtual call in a destructor does not reach a derived class; the qualified name makes that
  // plain.
  CZTestCompositeAction::Reset();
}

void CZTestCompositeAction::Reset() {
  while (m_Triggers.GetCount() > 0) RemoveTrigger(m_Triggers.GetAt(m_Triggers.GetCount() - 1));
  m_Triggers.Free();
  CZAction::Reset();
}

void CZTestCompositeAction::RemoveTrigger(CZActionTrigger* pTrigger) {
  int i = m_Triggers.FindPtr(pTrigger);
  if (i < 0) return;
  // Taken off the list before Discard, so the list does not hold a discarded trigger.
  m_Triggers.RemoveAt(i);
  if (m_bLeavesCompositeList && pTrigger->GetAction()) pTrigger->GetAction()->RemoveCompositeParent(this);
  CZActionTrigger::Discard(pTrigger);
}

CZActionTrigger* CZTestCompositeAction::AddSubAction(CZAction* pAction) {
  CZActionTrigger* pTrigger = new CZActionTrigger();
  pTrigger->InitForAction(pAction, this);
  m_Triggers.Append(pTrigger);
  pAction->AddCompositeParent(this);
  return pTrigger;
}
