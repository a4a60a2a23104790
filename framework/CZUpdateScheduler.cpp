/*
 * Runs the frame loop on a real-time timer: OnTimer guards against re-entry and hands over to
 * Tick, which advances the clock before Evaluate compares its time with the last evaluated one and
 * picks the graph passes. The graph exists only between Bind and Stop; outside that span the calls
 * forwarded to it do nothing or return a default. Viewers set m_fFrameInterval, and the timer
 * follows it unless suspended. AdaptRate slows the timer through m_fTargetRate alone, so the
 * wanted interval stays known for the way back. Requests such as a redraw or an update are flags
 * that the next tick consumes.
 */
#include "CZUpdateScheduler.h"

#include <cmath>

#include "CZClock.h"
#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZObjectRegistry.h"
#include "CZPersistContext.h"
#include "CZProcessor.h"
#include "CZUpdateGraph.h"
#include "IZFrameServices.h"
#include "IZMediaMapNames.h"
#include "IZMovieBuffer.h"
#include "IZSoundBuffer.h"
#include "IZViewerMgr.h"
#include "IZWebIntegrationMgr.h"
#include "ZPlatformServices.h"
#include "ZResult.h"

namespace {
constexpr float kPollInterval = 0.05f;
constexpr float kHoverInterval = 0.2f;
constexpr float kAdaptInterval = 1.5f;
// Floor for the adapted rate: however slow the machine, AdaptRate asks for no timer interval
// longer than 1 / 2 = 0.5 seconds.
constexpr float kMinimumRate = 2.0f;
constexpr int kRateWindow = 10;
}  // namespace

// Only the two owned pointers need a value beforehand, because Stop deletes them; Stop then gives
// the other plain fields their first values.
CZUpdateScheduler::CZUpdateScheduler() : m_pGraph(nullptr), m_pTimer(nullptr) {
  Stop();
}

CZUpdateScheduler::~CZUpdateScheduler() {
  Stop();
}

// Leaves the timer idle: the frame interval is still kNoInterval, and adding a viewer or setting
// an interval starts it. An existing timer and graph are kept on a second call.
void CZUpdateScheduler::Bind(CZFramework* pFramework) {
  m_pFramework = pFramework;
  if (!m_pTimer) m_pTimer = new CZRealTimeTimer();
  if (!m_pGraph) m_pGraph = new CZUpdateGraph();
  m_pClock = pFramework ? pFramework->GetUniverseClock() : nullptr;
  m_fFrameInterval = kNoInterval;
  m_bRedrawAll = true;
  m_bUpdatePending = true;
  m_fSmallestStep = kNoInterval;
  // Lies so far back that the first Evaluate sees a time difference well above 1 second, which
  // rules out sub-steps and gives one full pass.
  m_fLastEvaluatedTime = -kNoInterval;
  // Both accumulators start full, so the first tick that reaches Poll or the hover pick runs it at
  // once instead of waiting out an interval.
  m_fPollAccumulator = m_fPollInterval = kPollInterval;
  m_fHoverAccumulator = m_fHoverInterval = kHoverInterval;
  m_fRateMeasureTime = ZTimeNowSeconds();
  m_nFrameCounter = 0;
}

// The timer is stopped before it is deleted, and both owned pointers become null, so a repeated
// call, as from the destructor after an explicit Stop, deletes nothing twice.
void CZUpdateScheduler::Stop() {
  RemoveTimer();
  delete m_pTimer;
  m_pTimer = nullptr;
  delete m_pGraph;
  m_pGraph = nullptr;
  m_TimerTargets.FreeBuffer();
  m_pFramework = nullptr;
  m_pClock = nullptr;
  m_Stepped.Free();
  m_Viewers.Free();
  m_nSuspendCount = 0;
  m_bViewersPaused = false;
  m_nFrameCounter = 0;
  m_bInTick = false;
  m_bRedrawAll = true;
  m_bUpdatePending = true;
  m_bSelectionDrag = false;
  m_bAutoClockControl = false;
  m_fFrameInterval = kNoInterval;
  m_fLastEvaluatedTime = -kNoInterval;
  m_fSmallestStep = kNoInterval;
  m_fPollAccumulator = 0.0f;
  m_fPollInterval = kNoInterval;
  m_fHoverAccumulator = 0.0f;
  m_fHoverInterval = kNoInterval;
  m_fRateAccumulator = 0.0f;
  m_fRateMeasureTime = 0.0f;
  m_fMeasuredRate = -1.0f;
  m_fTargetRate = 0.0f;
  m_bAdaptiveRate = false;
}

// ---------------------------------------------------------------- timer

void CZUpdateScheduler::StartTimer(float fInterval) {
  if (m_pTimer) m_pTimer->Start(fInterval, this);
}

void CZUpdateScheduler::RemoveTimer() {
  if (m_pTimer) m_pTimer->Stop();
}

void CZUpdateScheduler::Suspend() {
  ++m_nSuspendCount;
  if (IsTimerRunning()) RemoveTimer();
}

// Uses the frame interval as it is now, so a change made during the suspension takes effect here.
// After two Suspends the first Resume leaves the count at 1 and the timer stopped. With a count
// already at 0 the timer is simply started again at the full rate, which also undoes an adapted
// one.
void CZUpdateScheduler::Resume() {
  if (m_nSuspendCount > 0) {
    --m_nSuspendCount;
    if (m_nSuspendCount > 0) return;
  }
  if (m_pTimer && m_fFrameInterval < kNoInterval) {
    m_fTargetRate = 1.0f / m_fFrameInterval;
    StartTimer(m_fFrameInterval);
  }
}

void CZUpdateScheduler::SetTimerInterval(float fInterval) {
  if (m_nSuspendCount > 0) return;
  // NaN needs its own test because it compares false with everything and would otherwise reach the
  // timer. Either case means that nothing wants frames, so the target rate drops to 0.
  if (std::isnan(fInterval) || fInterval >= kNoInterval) {
    if (IsTimerRunning()) {
      m_fTargetRate = 0.0f;
      RemoveTimer();
    }
    return;
  }
  if (IsTimerRunning()) RemoveTimer();
  // The rate is the reciprocal of the interval: 0.04 seconds gives a target of 25 ticks per
  // second.
  m_fTargetRate = 1.0f / fInterval;
  StartTimer(fInterval);
}

// Setting the counter to 0 puts the next measurement ten ticks ahead, a full window from the time
// stored here. The rate of -1 means not measured yet, and AdaptRate does not slow the timer on it.
void CZUpdateScheduler::RestartRateMeasure() {
  m_fTargetRate = m_fFrameInterval < kNoInterval ? 1.0f / m_fFrameInterval : 0.0f;
  m_fRateAccumulator = 0.0f;
  m_fRateMeasureTime = ZTimeNowSeconds();
  m_nFrameCounter = 0;
  m_fMeasuredRate = -1.0f;
}

// ---------------------------------------------------------------- viewers

void CZUpdateScheduler::PauseViewers() {
  // The flag outlasts the loop, so AddViewer can also pause a viewer that joins later.
  m_bViewersPaused = true;
  IZFrameServices* pServices = ZGetFrameServices();
  for (int i = 0; i < m_Viewers.GetCount(); ++i) pServices->PauseViewer(m_Viewers.GetAt(i));
}

void CZUpdateScheduler::ResumeViewers() {
  IZFrameServices* pServices = ZGetFrameServices();
  for (int i = 0; i < m_Viewers.GetCount(); ++i) pServices->ResumeViewer(m_Viewers.GetAt(i));
  m_bViewersPaused = false;
}

void CZUpdateScheduler::AddViewer(CZViewer* pViewer) {
  if (!pViewer || m_Viewers.Find(pViewer) >= 0) return;
  IZFrameServices* pServices = ZGetFrameServices();
  if (m_bViewersPaused) pServices->PauseViewer(pViewer);
  m_Viewers.Append(pViewer);
  // The frame interval is the minimum over the viewers, so only a faster newcomer can change it; a
  // slower one leaves the timer undisturbed.
  if (pServices->GetRedrawInterval(pViewer) < m_fFrameInterval) RecomputeFrameInterval();
}

void CZUpdateScheduler::RemoveViewer(CZViewer* pViewer) {
  int i = m_Viewers.Find(pViewer);
  if (i < 0) return;
  m_Viewers.RemoveAt(i);
  // The viewer is already out of the list, so the recomputation covers the rest. Exact comparison
  // works because the frame interval is a copy of a viewer's interval, not a calculated value. A
  // slower viewer did not set the minimum and can go without a timer restart.
  if (ZGetFrameServices()->GetRedrawInterval(pViewer) == m_fFrameInterval) RecomputeFrameInterval();
}

// Without viewers the result stays kNoInterval, which stops the timer. While suspended only the
// field changes, and Resume picks it up.
void CZUpdateScheduler::RecomputeFrameInterval() {
  IZFrameServices* pServices = ZGetFrameServices();
  float fInterval = kNoInterval;
  for (int i = 0; i < m_Viewers.GetCount(); ++i) {
    float f = pServices->GetRedrawInterval(m_Viewers.GetAt(i));
    if (f < fInterval) fInterval = f;
  }
  m_fFrameInterval = fInterval;
  SetTimerInterval(fInterval);
}

CZViewer* CZUpdateScheduler::GetPrimaryViewer() const {
  IZViewerMgr* pViewers = m_pFramework ? m_pFramework->GetViewerMgr() : nullptr;
  return pViewers ? pViewers->GetPrimaryViewer() : nullptr;
}

bool CZUpdateScheduler::IsOnDemand() const {
  return m_pFramework && m_pFramework->IsOnDemand();
}

// ---------------------------------------------------------------- graph

int CZUpdateScheduler::GetProcessorCount() const {
  return m_pGraph ? m_pGraph->GetNodeCount() : 0;
}

void CZUpdateScheduler::AddProcessor(CZProcessor* pProcessor, bool bEnable) {
  if (!pProcessor || !m_pGraph) return;
  m_pGraph->AddNode(pProcessor);
  if (bEnable) EnableProcessor(pProcessor);
}

// Disabling comes first, while the node still exists. The second search of m_Stepped catches a
// processor that is listed though it no longer reports itself enabled, so Evaluate cannot ask a
// removed one for its step.
void CZUpdateScheduler::RemoveProcessor(CZProcessor* pProcessor) {
  if (!pProcessor || !m_pGraph) return;
  if (pProcessor->IsEnabled()) DisableProcessor(pProcessor);
  int i = m_Stepped.Find(pProcessor);
  if (i >= 0) m_Stepped.RemoveAt(i);
  m_pGraph->DeleteNode(pProcessor);
}

// The pending flag forces a pass even if the clock stands still. Simulations also enter m_Stepped,
// once each, because their largest allowed step decides how finely Evaluate divides time.
void CZUpdateScheduler::EnableProcessor(CZProcessor* pProcessor) {
  if (!pProcessor || !m_pGraph) return;
  m_pGraph->EnableNode(pProcessor);
  m_bUpdatePending = true;
  if (pProcessor->IsSimulation() && m_Stepped.Find(pProcessor) < 0) m_Stepped.Append(pProcessor);
}

void CZUpdateScheduler::DisableProcessor(CZProcessor* pProcessor) {
  if (!pProcessor || !m_pGraph) return;
  m_pGraph->DisableNode(pProcessor);
  m_bUpdatePending = true;
  int i = m_Stepped.Find(pProcessor);
  if (i >= 0) m_Stepped.RemoveAt(i);
}

void CZUpdateScheduler::ResortProcessor(CZProcessor* pProcessor) {
  if (m_pGraph) m_pGraph->ResortNode(pProcessor);
}

void CZUpdateScheduler::DeleteEditDrivers() {
  if (m_pGraph) m_pGraph->DeleteEditDrivers(m_pFramework);
}

CZProcessor* CZUpdateScheduler::GetActiveManipulator() const {
  return m_pGraph ? m_pGraph->GetActiveManipulator() : nullptr;
}

int CZUpdateScheduler::ReadEvaluationOrder(CZIStream& stream) {
  return m_pGraph ? m_pGraph->Read(stream, m_pFramework) : kZFail;
}

int CZUpdateScheduler::WriteEvaluationOrder(CZOStream& stream) {
  return m_pGraph ? m_pGraph->Write(stream, m_pFramework) : kZFail;
}

void CZUpdateScheduler::SetStoreEvaluationOrder(bool bStore) {
  if (m_pGraph) m_pGraph->SetStoreEvaluationOrder(bStore);
}

bool CZUpdateScheduler::GetStoreEvaluationOrder() const {
  return m_pGraph && m_pGraph->GetStoreEvaluationOrder();
}

void CZUpdateScheduler::SetRestoringOrder(bool bRestoring) {
  if (m_pGraph) m_pGraph->SetRestoringOrder(bRestoring);
}

bool CZUpdateScheduler::IsRestoringOrder() const {
  return m_pGraph && m_pGraph->IsRestoringOrder();
}

bool CZUpdateScheduler::CanWriteEvaluationOrder(int32_t nStreamMode) const {
  // The page's switch decides; only stream files carry the order.
  return nStreamMode == CZPersistContext::kModeStreamFile && m_pGraph && m_pGraph->GetStoreEvaluationOrder();
}

// An order is restored only into an empty graph, where no existing nodes have to be merged with
// it.
bool CZUpdateScheduler::CanRestoreEvaluationOrder(int32_t nStreamMode) const {
  return m_pGraph && nStreamMode == CZPersistContext::kModeStreamFile && m_pGraph->GetNodeCount() == 0;
}

void CZUpdateScheduler::SuspendManipulation() {
  if (m_pGraph) m_pGraph->SuspendManipulation();
}

void CZUpdateScheduler::ResumeManipulation() {
  if (m_pGraph) m_pGraph->ResumeManipulation();
}

bool CZUpdateScheduler::IsManipulationSuspended() const {
  return m_pGraph && m_pGraph->IsManipulationSuspended();
}

void CZUpdateScheduler::AddClockUsers(int32_t nDelta) {
  if (m_pGraph) m_pGraph->AddClockUsers(nDelta);
}

int32_t CZUpdateScheduler::GetClockUsers() const {
  return m_pGraph ? m_pGraph->GetClockUsers() : 0;
}

// Leaves the clock running, since automatic control may have stopped it for lack of users. The
// early return keeps a clock untouched that was not under this control. Clearing the pending step
// lets time go on from where it stood, without a leftover jump.
void CZUpdateScheduler::DisableAutoClockControl() {
  if (!m_bAutoClockControl) return;
  m_bAutoClockControl = false;
  if (m_pClock && !m_pClock->IsRunning()) {
    m_pClock->SetParamBool(kZParamClockRunning, true);
    m_pClock->SetPendingStep(0.0f);
  }
}

// ---------------------------------------------------------------- tick

void CZUpdateScheduler::OnTimer(float fSeconds, bool bFromTimer) {
  if (m_bInTick) return;
  // Released on every way out, an escaping exception too: otherwise no tick would ever run again.
  struct SZTickGuard {
    bool& m_bFlag;
    ~SZTickGuard() { m_bFlag = false; }
  } guard{m_bInTick};
  m_bInTick = true;
  // Wraps to 0 instead of overflowing after years of ticks.
  m_nFrameCounter = static_cast<int32_t>((static_cast<uint32_t>(m_nFrameCounter) + 1u) & 0x7FFFFFFFu);
  Tick(fSeconds, bFromTimer);
  // Page calls the tick asked for run now, still inside the guard: page code
  // never runs inside the passes that fired them.
  if (m_pFramework)
    if (IZWebIntegrationMgr* pWeb = m_pFramework->GetWebIntegrationMgr()) pWeb->RunQueuedPageCalls();
}

// The order matters: the clock moves before the graph is evaluated, input follows the new state,
// drawing shows the result, and viewer deletions are flushed only after drawing. In on-demand mode
// rate control, polling, drawing and media service are left out, while the clock and graph still
// advance.
void CZUpdateScheduler::Tick(float fSeconds, bool bFromTimer) {
  CZFramework* pFramework = m_pFramework;
  if (!pFramework) return;
  IZFrameServices* pServices = ZGetFrameServices();
  bool bRunning = pFramework->IsRunning();
  bool bOnDemand = IsOnDemand();
  // A looping clock at its end restarts the stream instead of wrapping; with
  // no browser to reload, the tick goes on and the clock wraps.
  if (bRunning && m_pClock && m_pClock->IsRunning() && m_pClock->IsLooping() &&
      m_pClock->GetTime() + fSeconds > m_pClock->GetEnd() && pServices->ReloadStream())
    return;
  if (bFromTimer && bRunning) pFramework->ProcessDeferredRemovals();
  // The world stays frozen while downloads are being started.
  IZWebIntegrationMgr* pWeb = pFramework->GetWebIntegrationMgr();
  if (pWeb && pWeb->PumpDownloads()) return;
  // Walked from last to first, so a target that removes itself does not disturb those still to be
  // called.
  for (int i = m_TimerTargets.GetCount() - 1; i >= 0; --i) m_TimerTargets.GetAt(i)->OnTimer(fSeconds, false);
  if (!bOnDemand) {
    MeasureRate();
    if (m_bAdaptiveRate) AdaptRate(fSeconds);
    Poll(fSeconds);
  }
  if (m_pClock && m_pClock->IsRunning()) {
    // Adds to the pending step instead of replacing it, so time already waiting there is kept.
    m_pClock->SetPendingStep(m_pClock->GetPendingStep() + fSeconds);
    m_pClock->Evaluate();
  }
  if (bRunning) {
    Evaluate();
    ProcessInput(fSeconds);
  }
  IZViewerMgr* pViewers = pFramework->GetViewerMgr();
  if (pViewers) pViewers->CheckLightsAndCameras();
  if (!bOnDemand) DrawViewers(fSeconds);
  if (pViewers) pViewers->FlushDeletions();
  if (!bOnDemand) {
    if (CZObjectRegistry* pRegistry = pFramework->GetObjectRegistry()) {
      // Every media buffer runs once per tick, after drawing.
      for (int i = 0; i < pRegistry->GetMovies().GetCount(); ++i) {
        CZDataMap* pMovie = pRegistry->GetMovies().GetAt(i);
        if (IZMovieBuffer* pBuffer = ZGetMovieBufferOf(pMovie)) pBuffer->Task();
        pServices->ServiceMovie(pMovie);
      }
      for (int i = 0; i < pRegistry->GetSounds().GetCount(); ++i) {
        CZDataMap* pSound = pRegistry->GetSounds().GetAt(i);
        if (IZSoundBuffer* pBuffer = ZGetSoundBufferOf(pSound)) pBuffer->Idle();
        pServices->ServiceSound(pSound);
      }
    }
  }
  if (m_bAutoClockControl && m_pClock) {
    // Delayed triggers count as well as clock users, since they too need time to pass. The clock
    // is touched only when the need changes, and the cleared pending step keeps the switch from
    // causing a jump in time.
    bool bNeeded = GetClockUsers() > 0 || pServices->HasPendingDelayedTriggers(m_pFramework);
    if (bNeeded != m_pClock->IsRunning()) {
      m_pClock->SetParamBool(kZParamClockRunning, bNeeded);
      m_pClock->SetPendingStep(0.0f);
    }
  }
}

// Chooses between sub-steps, one full pass and nothing. Sub-steps need a simulation with a limit,
// a clock going forward at rate 1 and an advance of less than 1 second; a longer jump gets a
// single pass. If the time is unchanged, no update is pending and no manipulator is active,
// neither a pass nor event dispatch takes place.
void CZUpdateScheduler::Evaluate() {
  if (!m_pGraph) return;
  float fSmallest = kNoInterval;
  for (int i = 0; i < m_Stepped.GetCount(); ++i) {
    float f = m_Stepped.GetAt(i)->GetMaxTimeStep();
    // A step of 0, below 0 or not a number would never finish: it is ignored.
    if (f > 0.0f && f < fSmallest) fSmallest = f;
  }
  m_fSmallestStep = fSmallest;
  float fTime = m_pClock ? m_pClock->GetTime() : 0.0f;
  float fDelta = fTime - m_fLastEvaluatedTime;
  if (fSmallest < kNoInterval && m_pClock && m_pClock->IsForward() && m_pClock->GetRate() == 1.0f &&
      fDelta > 0.0f && fDelta < 1.0f) {
    // Tick has already moved the clock to the new time, so it is set back here and covers the same
    // span again in small steps, letting each pass see its own time.
    m_pClock->SetTime(m_fLastEvaluatedTime);
    // Rounding up keeps each step within the limit: an advance of 0.05 with a limit of 0.02 gives
    // 2.5, so 3 steps of about 0.0167. The cap is tested on the double, before the conversion,
    // because a tiny limit could give a count too large for an int. At the cap the steps may
    // exceed the limit.
    double fCount = std::ceil(static_cast<double>(fDelta) / fSmallest);
    int nSteps = fCount >= kMaxSubSteps ? kMaxSubSteps : (fCount < 1.0 ? 1 : static_cast<int>(fCount));
    float fStep = fDelta / static_cast<float>(nSteps);
    for (int i = 0; i < nSteps; ++i) {
      if (m_pClock->IsRunning()) {
        m_pClock->SetPendingStep(m_pClock->GetPendingStep() + fStep);
        m_pClock->Evaluate();
      }
      // Only the last step, which reaches the new time, runs the full pass; the ones before it run
      // the graph's sub-step pass.
      if (i < nSteps - 1) {
        m_pGraph->SubStepPass(m_pFramework);
      } else {
        m_pGraph->FullPass(m_pFramework);
      }
    }
  } else if (fTime != m_fLastEvaluatedTime || m_bUpdatePending || m_pGraph->GetActiveManipulator()) {
    m_pGraph->FullPass(m_pFramework);
  } else {
    m_fLastEvaluatedTime = fTime;
    m_bUpdatePending = false;
    return;
  }
  if (m_pFramework && m_pFramework->GetEventMgr()) m_pFramework->GetEventMgr()->DispatchUniverseEvents();
  m_fLastEvaluatedTime = m_pClock ? m_pClock->GetTime() : 0.0f;
  m_bUpdatePending = false;
}

// Evaluates at once and returns kZOk, unless the host's event hook is active: then it returns 0
// and the pending flag makes the next Evaluate run a pass.
int CZUpdateScheduler::ForceUpdate(bool /*bForce*/) {
  m_bUpdatePending = true;
  if (!m_pFramework || !m_pFramework->IsHostEventHookActive()) {
    Evaluate();
    return kZOk;
  }
  // The timed action queue of host frameworks is not part of the player.
  return 0;
}

// Averages over ten ticks to even out single slow ones: ten ticks in 0.5 seconds give a rate of
// 20. If no time has elapsed the old rate stays, which avoids a division by zero.
void CZUpdateScheduler::MeasureRate() {
  if (m_nFrameCounter % kRateWindow != 0) return;
  float fNow = ZTimeNowSeconds();
  float fElapsed = fNow - m_fRateMeasureTime;
  if (fElapsed > 0.0f) m_fMeasuredRate = kRateWindow / fElapsed;
  m_fRateMeasureTime = fNow;
}

void CZUpdateScheduler::AdaptRate(float fSeconds) {
  m_fRateAccumulator += fSeconds;
  if (m_fRateAccumulator < kAdaptInterval) return;
  m_fRateAccumulator = 0.0f;
  if (!(m_fFrameInterval < kNoInterval) || !(m_fFrameInterval > 0.0f)) return;
  // With a target of 30, a measured 24 is below the 27 tolerated, so the timer slows to 24. At the
  // next check 24 is no longer below 21.6, and the other branch tries the full rate again. While
  // suspended only the target changes, as starting the timer would break the suspension.
  if (m_fMeasuredRate > 0.0f && m_fMeasuredRate < 0.9f * m_fTargetRate) {
    m_fTargetRate = m_fMeasuredRate > kMinimumRate ? m_fMeasuredRate : kMinimumRate;
    if (m_nSuspendCount == 0) StartTimer(1.0f / m_fTargetRate);
  } else if (m_fTargetRate < 1.0f / m_fFrameInterval - 0.01f) {
    // The margin of 0.01 in the test above keeps rounding differences from restarting the timer
    // when it already runs at full rate.
    m_fTargetRate = 1.0f / m_fFrameInterval;
    if (m_nSuspendCount == 0) StartTimer(m_fFrameInterval);
  }
}

void CZUpdateScheduler::Poll(float fSeconds) {
  m_fPollAccumulator += fSeconds;
  if (m_fPollAccumulator < m_fPollInterval) return;
  IZFrameServices* pServices = ZGetFrameServices();
  CZMouseState* pCursor = m_pFramework ? m_pFramework->GetCursorState() : nullptr;
  CZViewer* pPrimary = GetPrimaryViewer();
  int32_t nX = 0;
  int32_t nY = 0;
  int32_t rect[4] = {0, 0, 0, 0};
  // The position is updated before RefreshCursor below, and only if the query succeeds, so a
  // failed one leaves the last known position.
  if (pPrimary && pCursor && pServices->GetCursorPosition(pPrimary, &nX, &nY, rect))
    pCursor->SetPosition(nX, nY, rect);
  pServices->ReleaseButtonsUp(m_pFramework);
  if (pCursor) pCursor->RefreshCursor(false);
  // Restarts from 0 and drops any excess, so a long tick leads to one poll and not to several in a
  // row. Ticks of 0.03 seconds poll on every second one.
  m_fPollAccumulator = 0.0f;
}

// With user interactions off, neither triggers nor hover picks run, and hover time does not build
// up. In on-demand mode due triggers still fire, but the hover pick is left out.
void CZUpdateScheduler::ProcessInput(float fSeconds) {
  CZInteractionMgr* pInteraction = m_pFramework ? m_pFramework->GetInteractionMgr() : nullptr;
  if (!pInteraction || !pInteraction->AreUserInteractionsOn()) return;
  IZFrameServices* pServices = ZGetFrameServices();
  pServices->FireDueTriggers(m_pFramework, fSeconds);
  if (IsOnDemand()) return;
  m_fHoverAccumulator += fSeconds;
  if (m_fHoverAccumulator >= m_fHoverInterval) {
    pServices->HoverPick(m_pFramework);
    m_fHoverAccumulator = 0.0f;
  }
}

// A viewer is drawn when its redraw interval has passed and its turn has come. A pending full
// redraw skips the interval test and leaves both divisors at 1, so each viewer able to draw does
// so in this frame.
void CZUpdateScheduler::DrawViewers(float fSeconds) {
  IZFrameServices* pServices = ZGetFrameServices();
  CZViewer* pPrimary = GetPrimaryViewer();
  int nPrimary = 1;
  int nSecondary = 1;
  if (!m_bRedrawAll) {
    if ((m_pClock && m_pClock->IsRunning()) || HasActiveManipulator() || m_bSelectionDrag) {
      nSecondary = 2;
    } else {
      // Idle: the viewers take turns on 1 frame in 10 (primary) or 20.
      nSecondary = 20;
      nPrimary = pPrimary && pServices->NeedsContinuousRedraw(pPrimary) ? 1 : 10;
    }
  }
  bool bHostMode = m_pFramework && m_pFramework->IsHostMode();
  bool bHookActive = m_pFramework && m_pFramework->IsHostEventHookActive();
  for (int i = 0; i < m_Viewers.GetCount(); ++i) {
    CZViewer* pViewer = m_Viewers.GetAt(i);
    if (!pServices->CanDraw(pViewer)) continue;
    float fAccumulated = pServices->GetAccumulatedTime(pViewer) + fSeconds;
    pServices->SetAccumulatedTime(pViewer, fAccumulated);
    if (fAccumulated < pServices->GetRedrawInterval(pViewer) && !m_bRedrawAll) continue;
    // Only 3D viewers other than the primary use the secondary divisor; viewers that are not 3D
    // keep the primary's cadence.
    int nDivisor = pServices->Is3DViewer(pViewer) && pViewer != pPrimary ? nSecondary : nPrimary;
    // Adding the index spreads the load over frames: with a divisor of 20, viewer 3 draws at
    // counter 17 and 37, viewer 4 at 16 and 36. A skipped viewer keeps its accumulated time and
    // stays due. The 64-bit sum cannot overflow near the counter's maximum.
    if ((static_cast<int64_t>(i) + m_nFrameCounter) % nDivisor != 0) continue;
    pServices->Draw(pViewer, bHostMode, bHookActive);
    pServices->SetAccumulatedTime(pViewer, 0.0f);
  }
  m_bRedrawAll = false;
}
