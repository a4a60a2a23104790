/*
 * Keeps one global pointer to the frame services and falls back to a static null form, so
 * ZGetFrameServices never returns null. The null form passes input work to the framework's event
 * and interaction managers, and does nothing when the framework or manager is missing.
 */
#include "IZFrameServices.h"

#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"

namespace {
CZNullFrameServices g_NullFrameServices;
IZFrameServices* g_pFrameServices = nullptr;
}  // namespace

// Nothing is deleted here, so both objects stay the caller's concern. Passing the returned pointer
// back later restores the earlier state, null included.
IZFrameServices* ZSetFrameServices(IZFrameServices* pServices) {
  IZFrameServices* pOld = g_pFrameServices;
  g_pFrameServices = pServices;
  return pOld;
}

IZFrameServices* ZGetFrameServices() {
  return g_pFrameServices ? g_pFrameServices : &g_NullFrameServices;
}

void CZNullFrameServices::ReleaseButtonsUp(CZFramework* pFramework) {
  if (CZEventMgr* pEvents = pFramework ? pFramework->GetEventMgr() : nullptr) pEvents->ReleaseStuckButtons();
}

void CZNullFrameServices::HoverPick(CZFramework* pFramework) {
  if (CZEventMgr* pEvents = pFramework ? pFramework->GetEventMgr() : nullptr) pEvents->HoverPick();
}

void CZNullFrameServices::FireDueTriggers(CZFramework* pFramework, float) {
  // The manager compares fire times with the universe clock itself; its per-tick
  // housekeeping belongs to the same input step.
  if (CZInteractionMgr* pInteraction = pFramework ? pFramework->GetInteractionMgr() : nullptr) {
    pInteraction->FireDueTriggers();
    pInteraction->Housekeep();
  }
}

bool CZNullFrameServices::HasPendingDelayedTriggers(CZFramework* pFramework) {
  CZInteractionMgr* pInteraction = pFramework ? pFramework->GetInteractionMgr() : nullptr;
  return pInteraction && pInteraction->GetDelayedTriggerCount() > 0;
}
