/*
 * Keeps the world in step with a clock the host moves freely, by starting, stopping and restoring
 * previewable actions. Bind comes first; each Run then compares the clock with the time of the
 * previous Run. If the list is dirty or an action in it has gone, Run swaps the two lists and
 * rebuilds the current one from the time sensor's triggers. A forward move fires the items between
 * the two times, while a backward move or a changed list restores saved states and fires again
 * from the clock's start.
 */
#include "CZTimedActionQueue.h"

#include "CZAction.h"
#include "CZActionTrigger.h"
#include "CZClock.h"
#include "CZInteractionMgr.h"
#include "CZTimeSensor.h"
#include "ZResult.h"

namespace {

// FireItem stops a running action of these two kinds at its end item and leaves other kinds
// running.
constexpr int32_t kClassPlaySoundAction = 176;
constexpr int32_t kClassPlayMovieAction = 183;

// The unchecked cast holds because InsertItem fills the address from a CZAction. A null entity
// passes through, so callers test the result.
CZAction* ActionOf(const CZActionItem* pItem) {
  return static_cast<CZAction*>(pItem->m_Action.m_pEntity);
}

}  // namespace

CZTimedActionQueue::CZTimedActionQueue()
    : m_pInteractionMgr(nullptr),
      m_pScheduler(nullptr),
      m_pClock(nullptr),
      m_pCurrent(nullptr),
      m_pPrevious(nullptr),
      m_fLastTime(0.0f),
      m_bDirty(true),
      m_nLastResult(kZOk),
      m_fLastEvalTime(0.0f),
      m_bLastEvalGuarded(false),
      m_bEvaluated(false),
      m_nVisitBudget(kMaxTriggerVisits),
      m_CompositePath() {}

CZTimedActionQueue::~CZTimedActionQueue() {
  Release();
}

// The dirty flag makes the next Run rebuild even if the clock has not moved. The previous list is
// empty then, so a first Run that finds items fires them from the clock's start up to now.
void CZTimedActionQueue::Bind(CZInteractionMgr* pInteractionMgr, IZTimedQueueScheduler* pScheduler,
                              CZClock* pClock) {
  Release();
  m_pInteractionMgr = pInteractionMgr;
  m_pScheduler = pScheduler;
  m_pClock = pClock;
  m_fLastTime = pClock ? pClock->GetTime() : 0.0f;
  m_bDirty = true;
  m_pCurrent = &m_Lists[0];
  m_pPrevious = &m_Lists[1];
}

// Null is accepted because Clear can run before Bind, when neither list pointer is set.
void CZTimedActionQueue::FreeItems(CZActionItemPtrFArray* pList) {
  if (!pList) return;
  for (int i = 0; i < pList->GetCount(); ++i) {
    CZActionItem* pItem = pList->GetAt(i);
    pItem->m_Action.Unlink();
    delete pItem;
  }
  pList->RemoveAll();
}

// With the previous list emptied too, the next Run has nothing to restore and fires the rebuilt
// items from the clock's start.
void CZTimedActionQueue::Clear() {
  FreeItems(m_pCurrent);
  FreeItems(m_pPrevious);
  m_bDirty = true;
}

// Goes through m_Lists and not the two pointers, so it also works on a queue that was never bound.
void CZTimedActionQueue::Release() {
  for (CZActionItemPtrFArray& list : m_Lists) {
    FreeItems(&list);
    list.FreeBuffer();
  }
  m_pCurrent = m_pPrevious = nullptr;
}

// ---- Scheduling ----

void CZTimedActionQueue::InsertItem(CZAction* pAction, float fTime, bool bStart) {
  CZActionItem* pItem = new CZActionItem();
  pItem->m_Action.InitForEntity(pAction);
  pItem->m_fTime = fTime;
  pItem->m_bStart = bStart;
  // Before the first later item: items of one time keep their order.
  int i = 0;
  while (i < m_pCurrent->GetCount() && m_pCurrent->GetAt(i)->m_fTime <= fTime) ++i;
  // With items at 1, 2, 2 and 5, a new item at 2 goes in at index 3.
  m_pCurrent->Insert(i, pItem);
}

// Start and end are tested against the range separately. The end is cut to the clock's end: on a
// clock ending at 10, an action that starts at 8 and lasts 5 ends at 10, not 13, so its end item
// still lies in range.
void CZTimedActionQueue::ScheduleAction(CZAction* pAction, float fTime, float fFrom, float fTo) {
  if (!pAction || !pAction->SupportsPreview()) return;
  if (fFrom <= fTime && fTime <= fTo) InsertItem(pAction, fTime, true);
  float fDuration = pAction->GetDuration();
  if (fDuration > 0.0f) {
    float fEnd = fTime + fDuration;
    if (m_pClock && m_pClock->GetEnd() < fEnd) fEnd = m_pClock->GetEnd();
    if (fFrom <= fEnd && fEnd <= fTo) InsertItem(pAction, fEnd, false);
  }
}

void CZTimedActionQueue::ScheduleTrigger(CZActionTrigger* pTrigger, float fTime, float fFrom, float fTo,
                                         int nDepth) {
  CZAction* pAction = pTrigger ? pTrigger->GetAction() : nullptr;
  if (!pAction) return;
  // A stream may nest composites into cycles or wide trees: the walk has a budget.
  if (m_nVisitBudget <= 0) return;
  // Spent across the whole rebuild, since only Rebuild refills it; once it is used up, the
  // remaining triggers are left out.
  --m_nVisitBudget;
  // Delays add up through nested composites: a port at 2, a composite delayed by 1 and a
  // sub-trigger delayed by 3 give 6.
  float fActionTime = fTime + pTrigger->GetDelay();
  if (!pAction->IsComposite()) {
    ScheduleAction(pAction, fActionTime, fFrom, fTo);
    return;
  }
  // A composite met again inside itself adds nothing new.
  if (nDepth >= kMaxCompositeDepth) return;
  for (int i = 0; i < nDepth; ++i)
    if (m_CompositePath[i] == pAction) return;
  // The first nDepth entries are the ancestors of this trigger. A sibling overwrites the slot, so
  // one composite may still appear in two separate branches.
  m_CompositePath[nDepth] = pAction;
  // A composite that fires all its triggers is scheduled whole; one that picks
  // a trigger at each start is represented by its first.
  int nCount = pAction->GetCompositeMode() == 1 ? pAction->GetSubTriggerCount() : 1;
  if (nCount > pAction->GetSubTriggerCount()) nCount = pAction->GetSubTriggerCount();
  for (int i = 0; i < nCount; ++i)
    ScheduleTrigger(pAction->GetSubTriggerAt(i), fActionTime, fFrom, fTo, nDepth + 1);
}

void CZTimedActionQueue::ScheduleTimeSensor(CZTimeSensor* pSensor, float fFrom, float fTo) {
  // Only ports with a time take part (a stream's lists may differ in length).
  for (int p = 0; p < pSensor->GetEventPortCount() && p < pSensor->GetTimeCount(); ++p) {
    float fTime = pSensor->GetTime(p);
    // The times ascend, so no later port can qualify. Ports before fFrom are still walked, because
    // a delay or a duration can bring their items into the range.
    if (fTime > fTo) break;
    for (int t = 0; t < pSensor->GetTriggerCount(p); ++t)
      ScheduleTrigger(pSensor->GetTrigger(t, p), fTime, fFrom, fTo);
  }
}

// Expects an empty current list, which Run provides by freeing the old previous list and swapping
// it in.
void CZTimedActionQueue::Rebuild() {
  m_pCurrent->Reserve(100);
  m_nVisitBudget = kMaxTriggerVisits;
  CZTimeSensor* pSensor = m_pInteractionMgr ? m_pInteractionMgr->GetTimeSensor() : nullptr;
  if (pSensor && m_pClock) ScheduleTimeSensor(pSensor, m_pClock->GetStart(), m_pClock->GetEnd());
}

bool CZTimedActionQueue::HasDeletedAction() const {
  for (int i = 0; i < m_pCurrent->GetCount(); ++i) {
    if (!m_pCurrent->GetAt(i)->m_Action.m_pEntity) return true;
  }
  return false;
}

// Compares position by position with exact times, so the same items in another order count as a
// change.
bool CZTimedActionQueue::ListsDiffer() const {
  if (m_pCurrent->GetCount() != m_pPrevious->GetCount()) return true;
  for (int i = 0; i < m_pCurrent->GetCount(); ++i) {
    const CZActionItem* pA = m_pCurrent->GetAt(i);
    const CZActionItem* pB = m_pPrevious->GetAt(i);
    if (pA->m_fTime != pB->m_fTime || pA->m_bStart != pB->m_bStart ||
        pA->m_Action.m_pEntity != pB->m_Action.m_pEntity)
      return true;
  }
  return false;
}

// ---- Firing and restoring ----

bool CZTimedActionQueue::IsGuarded() {
  return m_pScheduler && m_pScheduler->HasActiveManipulator() && !m_pScheduler->IsManipulationSuspended();
}

void CZTimedActionQueue::Evaluate() {
  if (!m_pScheduler) return;
  m_nLastResult = m_pScheduler->Evaluate();
  m_bEvaluated = true;
  // The time and the suspension state are kept for FireRange, which decides from them whether a
  // closing evaluation is needed.
  m_fLastEvalTime = m_pClock ? m_pClock->GetTime() : 0.0f;
  m_bLastEvalGuarded = m_pScheduler->IsManipulationSuspended();
}

bool CZTimedActionQueue::FireItem(CZActionItem* pItem, bool bFirst) {
  CZAction* pAction = ActionOf(pItem);
  if (!pAction) return false;
  if (pItem->m_bStart) {
    if (pAction->IsRunning()) return false;
    // The first start at a given time needs the world evaluated at that time; later starts of the
    // same group share that evaluation.
    if (bFirst) Evaluate();
    pAction->Start(0.0f);
    return true;
  }
  // Sounds and movies play on; other actions end by themselves.
  if (pAction->IsRunning() &&
      (pAction->IsKindOf(kClassPlaySoundAction) || pAction->IsKindOf(kClassPlayMovieAction)))
    pAction->Stop();
  return false;
}

// Walks backwards so that the state saved by the earliest action is put back last and wins over
// states saved after it.
void CZTimedActionQueue::RestoreRange(CZActionItemPtrFArray* pList, float fFrom, float fTo) {
  for (int i = pList->GetCount() - 1; i >= 0; --i) {
    CZActionItem* pItem = pList->GetAt(i);
    CZAction* pAction = ActionOf(pItem);
    if (!pItem->m_bStart || !pAction || pItem->m_fTime < fFrom || pItem->m_fTime > fTo) continue;
    if (pAction->IsRunning()) pAction->Stop();
    pAction->RestoreSavedState();
  }
}

// Both bounds are included, and items of equal time form one group. With items at 1, 1 and 3 and a
// range from 0 to 2, the first two fire with the clock at 1 and the third is skipped.
void CZTimedActionQueue::FireRange(float fFrom, float fTo) {
  if (!m_pClock) return;
  float fT0 = m_pClock->GetTime();
  bool bGuard = IsGuarded();
  bool bSuspended = false;
  if (!m_pCurrent->IsEmpty() && bGuard) {
    m_pScheduler->SuspendManipulation();
    bSuspended = true;
  }
  m_bEvaluated = false;
  int i = 0;
  while (i < m_pCurrent->GetCount()) {
    float fTime = m_pCurrent->GetAt(i)->m_fTime;
    int nEnd = i;
    while (nEnd < m_pCurrent->GetCount() && m_pCurrent->GetAt(nEnd)->m_fTime == fTime) ++nEnd;
    if (fFrom <= fTime && fTime <= fTo) {
      m_pClock->SetTime(fTime);
      bool bFirst = true;
      bool bNeedsUpdate = false;
      for (int k = i; k < nEnd; ++k) {
        CZActionItem* pItem = m_pCurrent->GetAt(k);
        if (FireItem(pItem, bFirst)) bFirst = false;
        CZAction* pAction = ActionOf(pItem);
        if (pAction && pAction->NeedsUpdateAfterStart()) bNeedsUpdate = true;
      }
      if (bNeedsUpdate) {
        bool bAround = bGuard && !bSuspended && fTime != fT0;
        if (bAround) m_pScheduler->SuspendManipulation();
        Evaluate();
        if (bAround) m_pScheduler->ResumeManipulation();
      }
    }
    i = nEnd;
  }
  if (bSuspended) m_pScheduler->ResumeManipulation();
  // The last evaluation counts as final only if it ran at the original clock time with
  // manipulation not suspended. Otherwise the clock is put back and the graph evaluated once more.
  if (!m_bEvaluated || m_fLastEvalTime != fT0 || m_bLastEvalGuarded) {
    m_pClock->SetTime(fT0);
    Evaluate();
  }
}

int CZTimedActionQueue::Run() {
  if (!m_pCurrent || !m_pClock) return kZOk;
  float fNow = m_pClock->GetTime();
  float fStart = m_pClock->GetStart();
  float fRangeStart = fNow;
  bool bRangeChosen = false;
  if (m_bDirty || HasDeletedAction()) {
    FreeItems(m_pPrevious);
    CZActionItemPtrFArray* pSwap = m_pPrevious;
    m_pPrevious = m_pCurrent;
    m_pCurrent = pSwap;
    if (IsGuarded()) Evaluate();
    Rebuild();
    m_bDirty = false;
    if (ListsDiffer()) {
      // The old list tells which starts to undo up to the last time; the new list is then replayed
      // from the clock's start.
      RestoreRange(m_pPrevious, fStart, m_fLastTime);
      fRangeStart = fStart;
      bRangeChosen = true;
    }
  }
  if (!bRangeChosen) {
    if (fNow > m_fLastTime) {
      fRangeStart = m_fLastTime;
    } else if (fNow < m_fLastTime) {
      // Going from 5 back to 2 restores the starts up to 5, then fires again from the clock's
      // start to 2.
      RestoreRange(m_pCurrent, fStart, m_fLastTime);
      fRangeStart = fStart;
    } else {
      Evaluate();
      m_fLastTime = fNow;
      return m_nLastResult;
    }
  }
  FireRange(fRangeStart, fNow);
  m_fLastTime = fNow;
  return m_nLastResult;
}
