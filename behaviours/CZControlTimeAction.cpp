/*
 * Forwards Start and Stop to the universe manager, doing nothing without one.
 */
#include "CZControlTimeAction.h"

#include "IZUniverseMgr.h"

void CZControlTimeAction::Start(float /*fLateness*/) {
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->ResumeWorld();
}

void CZControlTimeAction::Stop() {
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->PauseWorld();
}
