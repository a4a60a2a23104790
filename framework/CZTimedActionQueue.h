// Host mode: while the host scrubs the universe clock, the world follows.
// From the time sensor's ports the queue knows when each previewable action
// starts and ends; moving forward fires the items passed over, moving back
// restores the state the actions saved.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "SZEntityAddr.h"

class CZAction;
class CZActionTrigger;
class CZClock;
class CZInteractionMgr;
class CZTimeSensor;

// One start or end of a previewable action.
class CZActionItem {
 public:
  SZEntityAddr m_Action;
  float m_fTime = 0.0f;
  bool m_bStart = true;
};

// What the queue needs of the update scheduler.
class IZTimedQueueScheduler {
 public:
  virtual ~IZTimedQueueScheduler() {}
  // Evaluates the update graph at the clock's time; answers its result.
  virtual int Evaluate() = 0;
  virtual bool HasActiveManipulator() = 0;
  virtual bool IsManipulationSuspended() = 0;
  virtual void SuspendManipulation() = 0;
  virtual void ResumeManipulation() = 0;
};

class CZTimedActionQueue {
 public:
  CZTimedActionQueue();
  ~CZTimedActionQueue();
  CZTimedActionQueue(const CZTimedActionQueue&) = delete;
  CZTimedActionQueue& operator=(const CZTimedActionQueue&) = delete;

  void Bind(CZInteractionMgr* pInteractionMgr, IZTimedQueueScheduler* pScheduler, CZClock* pClock);
  void Clear();
  // Answers the result of the last evaluation.
  int Run();
  void Release();

  int GetItemCount() const { return m_pCurrent ? m_pCurrent->GetCount() : 0; }
  const CZActionItem* GetItem(int nIndex) const { return m_pCurrent ? m_pCurrent->GetAt(nIndex) : nullptr; }
  float GetLastTime() const { return m_fLastTime; }
  bool IsDirty() const { return m_bDirty; }

 private:
  void ScheduleAction(CZAction* pAction, float fTime, float fFrom, float fTo);
  void ScheduleTrigger(CZActionTrigger* pTrigger, float fTime, float fFrom, float fTo, int nDepth = 0);
  static constexpr int kMaxCompositeDepth = 64;
  static constexpr int kMaxTriggerVisits = 1 << 16;
  void ScheduleTimeSensor(CZTimeSensor* pSensor, float fFrom, float fTo);
  void InsertItem(CZAction* pAction, float fTime, bool bStart);
  void Rebuild();
  bool HasDeletedAction() const;
  bool ListsDiffer() const;
  // Answers whether the item started an action.
  bool FireItem(CZActionItem* pItem, bool bFirst);
  void RestoreRange(CZActionItemPtrFArray* pList, float fFrom, float fTo);
  void FireRange(float fFrom, float fTo);
  void Evaluate();
  bool IsGuarded();
  static void FreeItems(CZActionItemPtrFArray* pList);

  CZInteractionMgr* m_pInteractionMgr;  // not owned
  IZTimedQueueScheduler* m_pScheduler;  // not owned
  CZClock* m_pClock;                    // not owned
  CZActionItemPtrFArray m_Lists[2];     // the items they hold are owned
  CZActionItemPtrFArray* m_pCurrent;    // one of the two, sorted by time; null until bound
  CZActionItemPtrFArray* m_pPrevious;   // the other
  float m_fLastTime;
  bool m_bDirty;
  int m_nLastResult;
  float m_fLastEvalTime;
  bool m_bLastEvalGuarded;
  bool m_bEvaluated;
  int m_nVisitBudget;                             // triggers the current rebuild may still visit
  CZAction* m_CompositePath[kMaxCompositeDepth];  // the composites being walked, outermost first
};
