#include "CZPlayerHost.h"

#include "CZClock.h"
#include "CZFramework.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"

CZPlayerHost::~CZPlayerHost() {
  if (m_pFramework) {
    m_pFramework->Teardown();
    delete m_pFramework;
  }
}

void CZPlayerHost::PrepareNewWorld() {
  std::fprintf(m_pOut, "notify: prepare new world\n");
  if (!m_pFramework) {
    m_pFramework = new CZFramework(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
  } else if (m_pFramework->GetUniverse()->GetWorldCount() > 0) {
    m_pFramework->PauseWorld();
    m_pFramework->UnloadWorld(0);
  }
}

void CZPlayerHost::OnWorldBlockLoaded() {
  std::fprintf(m_pOut, "notify: world block loaded\n");
}

int CZPlayerHost::StartPlayer() {
  // Nothing is drawn yet: there is no viewer to attach.
  std::fprintf(m_pOut, "notify: start player\n");
  return 7;
}

void CZPlayerHost::StartClock() {
  std::fprintf(m_pOut, "notify: start clock\n");
  if (m_pFramework) m_pFramework->ResumeWorld();
}

void CZPlayerHost::StartUserInteractions() {
  std::fprintf(m_pOut, "notify: start user interactions\n");
}

void CZPlayerHost::Tick(float fSeconds) {
  if (m_pFramework && m_pFramework->GetScheduler()) m_pFramework->GetScheduler()->OnTimer(fSeconds, true);
}

void CZPlayerHost::PrintSummary() const {
  if (!m_pFramework) {
    std::fprintf(m_pOut, "universe: no framework\n");
    return;
  }
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  std::fprintf(m_pOut, "universe: %d world(s), current %d\n", pUniverse->GetWorldCount(),
               static_cast<int>(pUniverse->GetCurrentWorldIndex()));
  for (int i = 0; i < pUniverse->GetWorldCount(); ++i) {
    CZWorld* pWorld = pUniverse->GetWorld(i);
    if (!pWorld) continue;
    std::fprintf(m_pOut,
                 "world %d: %d data map(s), %d propert(ies), %d object(s), %d processor(s), %d action(s), "
                 "%d sensor(s), %d behaviour(s)\n",
                 i, pWorld->GetDataMaps().GetCount(), pWorld->GetProperties().GetCount(),
                 pWorld->GetObjects().GetCount(), pWorld->GetProcessors().GetCount(),
                 pWorld->GetActions().GetCount(), pWorld->GetSensors().GetCount(),
                 pWorld->GetBehaviors().GetCount());
  }
  CZClock* pClock = m_pFramework->GetUniverseClock();
  if (pClock)
    std::fprintf(m_pOut, "clock: time %.3f of [%.3f, %.3f], %s\n", pClock->GetTime(), pClock->GetStart(),
                 pClock->GetEnd(), pClock->IsRunning() ? "running" : "stopped");
}
