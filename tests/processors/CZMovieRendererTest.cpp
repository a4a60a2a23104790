// The movie renderer and the play-movie action on a scripted universe clock:
// start offsets, looping by modulo, the drift tolerance, clock stops and pauses.
#include "CZMovieRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZMovie.h"
#include "CZPlayMovieAction.h"
#include "ZMediaTestDoubles.h"

namespace {

// Makes real renderers, as the framework's factory would.
class CZRendererMgr : public CZFakeUniverseMgr {
 public:
  // Knows the renderer class alone and returns null for others. The count lets a test show that no
  // renderer was made.
  CZProcessor* CreateProcessor(int32_t nClassID) override {
    if (nClassID != kZClassMovieRenderer) return nullptr;
    auto* p = new CZMovieRenderer;
    p->SetUniverseMgr(this);
    ++m_nCreated;
    return p;
  }
  // Keeps no list of processors: the tests evaluate the renderer themselves through At.
  void AddProcessorToCurrentWorld(CZProcessor* p, bool bEnable) override {
    if (bEnable) EnableProcessor(p);
  }
  void DeleteProcessor(CZProcessor* p) override { delete p; }
  int m_nCreated = 0;
};

// Installs itself as the global buffer maker while it lives and puts the old one back when
// destroyed. The buffers it makes write into its m_Log, so it has to outlive them; m_pLast is only
// a borrowed pointer to the newest one.
class CZOneMovieMaker : public IZMovieBufferMaker {
 public:
  CZOneMovieMaker() : m_pOld(ZSetMovieBufferMaker(this)) {}
  ~CZOneMovieMaker() override { ZSetMovieBufferMaker(m_pOld); }
  IZMovieBuffer* NewMovieBuffer(int32_t) override {
    m_pLast = new CZRecordingMovieBuffer(&m_Log);
    // The loop and duration checks below count on these 4 seconds.
    m_pLast->m_fDuration = 4.0f;
    return m_pLast;
  }
  IZMovieBufferMaker* m_pOld;
  CZRecordingMovieBuffer* m_pLast = nullptr;
  std::vector<std::string> m_Log;
};

class CZMovieRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Mgr.m_pClock = &m_Clock;
    m_Movie.SetUniverseMgr(&m_Mgr);
    uint8_t b[4] = {0, 0, 0, 0};
    ASSERT_EQ(m_Movie.LoadFromMemory(4, b, 9), 7);
    m_Action.SetUniverseMgr(&m_Mgr);
    m_Action.AttachMovie(&m_Movie);
    m_Clock.SetParamFloat(kZParamClockEnd, 0, 100.0f);
    m_Clock.SetParamBool(kZParamClockRunning, true);
  }
  // Resets the action while the movie, clock and manager it uses are all still alive.
  void TearDown() override { m_Action.Reset(); }
  // Null until the action has started with a movie, so At may be called only after Start.
  CZMovieRenderer* Renderer() { return static_cast<CZMovieRenderer*>(m_Action.GetRenderer()); }
  CZRecordingMovieBuffer* Player() { return m_Maker.m_pLast; }
  // Stands in for one frame: the clock moves first, then the renderer reads it. Calling it again
  // with the same time lets the renderer notice a clock that was stopped or started.
  void At(float t) {
    m_Clock.SetTime(t);
    Renderer()->Evaluate();
  }

  // Declared first and so destroyed last, after the members that may still hold its buffers.
  CZOneMovieMaker m_Maker;
  CZRendererMgr m_Mgr;
  CZClock m_Clock;
  CZMovie m_Movie;
  CZPlayMovieAction m_Action;
};

}  // namespace

TEST_F(CZMovieRendererTest, OffsetStartAndLoopingByModulo) {
  // Looping is on unless switched off, as the duration check in the last test shows.
  m_Action.SetParamBool(kZParamPlayMovieLoop, false);
  m_Clock.SetTime(10.0f);
  m_Action.Start(2.0f);
  ASSERT_NE(Renderer(), nullptr);
  EXPECT_TRUE(m_Action.IsRunning());
  // The offset moves the start back: 10 - 2 = 8, so at clock time 11 the movie stands at 11 - 8 =
  // 3.
  EXPECT_FLOAT_EQ(Renderer()->GetStartTime(), 8.0f);
  At(11.0f);
  EXPECT_FLOAT_EQ(Player()->m_fTime, 3.0f);
  EXPECT_TRUE(Player()->IsPlaying());
  EXPECT_FALSE(Renderer()->IsRestartRequested());
  // Looping: a 4 s movie started at 8 is at 1 at clock time 17.
  m_Action.SetParamBool(kZParamPlayMovieLoop, true);
  At(17.0f);
  // 17 - 8 = 9 seconds have passed, which is two full rounds of 4 and 1 second more.
  EXPECT_FLOAT_EQ(Player()->m_fTime, 1.0f);
  EXPECT_TRUE(Player()->m_bLooping);
}

TEST_F(CZMovieRendererTest, DriftBelowATenthIsNotReseeked) {
  m_Action.SetParamBool(kZParamPlayMovieLoop, false);
  m_Clock.SetTime(0.0f);
  m_Action.Start(0.0f);
  At(1.0f);
  struct SZCase {
    float fClock;
    float fPlayer;
    bool bSeek;
  };
  // The order matters, as each clock step counts from the case before. A drift of 0.05 is left
  // alone; 2.0 - 1.9 is no longer below a tenth and seeks. The last case has no drift at all and
  // seeks only because the clock went from 2.0 to 3.5, while the steps of 0.5 before it were
  // accepted.
  const SZCase cases[] = {{1.5f, 1.45f, false}, {2.0f, 1.9f, true}, {3.5f, 3.5f, true} /* a jump of 1.5 s */};
  for (const SZCase& c : cases) {
    // Puts the player where it would have run to by itself, then clears the log so that only calls
    // from this evaluation count.
    Player()->m_fTime = c.fPlayer;
    Player()->m_pLog->clear();
    At(c.fClock);
    // The test for an empty log comes first because front() on an empty vector is undefined.
    bool bSeeked = !Player()->m_pLog->empty() && Player()->m_pLog->front() == "SetTime";
    EXPECT_EQ(bSeeked, c.bSeek) << c.fClock;
  }
}

TEST_F(CZMovieRendererTest, ClockStopsAndActionPausesKeepThePlace) {
  m_Action.SetParamBool(kZParamPlayMovieLoop, false);
  m_Clock.SetTime(0.0f);
  m_Action.Start(0.0f);
  At(1.0f);
  EXPECT_TRUE(Player()->IsPlaying());
  // Stopping the clock pauses the playing movie; starting it resumes it.
  m_Clock.SetParamBool(kZParamClockRunning, false);
  At(1.0f);
  EXPECT_FALSE(Player()->IsPlaying());
  // This flag marks a pause caused by the clock, which the renderer may lift itself when the clock
  // runs again.
  EXPECT_TRUE(Renderer()->IsPausedByRenderer());
  m_Clock.SetParamBool(kZParamClockRunning, true);
  At(1.0f);
  EXPECT_TRUE(Player()->IsPlaying());
  // Pausing the action for 5 s continues where it paused.
  m_Action.Pause();
  EXPECT_FALSE(m_Action.IsRunning());
  EXPECT_TRUE(m_Action.IsPaused());
  m_Clock.SetTime(6.0f);
  m_Action.Resume();
  // Paused at 1 and resumed at 6 gives 5 seconds, which are taken off the movie time: 6.5 - 5 =
  // 1.5.
  EXPECT_FLOAT_EQ(Renderer()->GetPausedTotal(), 5.0f);
  At(6.5f);
  EXPECT_FLOAT_EQ(Player()->m_fTime, 1.5f);
  EXPECT_TRUE(Player()->IsPlaying()) << "a resumed movie plays on";
  EXPECT_FALSE(Renderer()->IsPausedByRenderer());
  // Resumed while the clock stands, it plays when the clock runs again.
  m_Action.Pause();
  m_Clock.SetParamBool(kZParamClockRunning, false);
  m_Action.Resume();
  At(6.5f);
  EXPECT_FALSE(Player()->IsPlaying());
  m_Clock.SetParamBool(kZParamClockRunning, true);
  At(7.0f);
  EXPECT_TRUE(Player()->IsPlaying());
  m_Action.Stop();
  // Stopping clears the paused time, so it cannot shift a later run.
  EXPECT_FLOAT_EQ(Renderer()->GetPausedTotal(), 0.0f);
  EXPECT_FALSE(m_Action.IsRunning());
}

TEST_F(CZMovieRendererTest, WithoutAMovieNothingIsCreated) {
  // A second action without a movie; the one from the fixture is never started here, so the count
  // of 0 also shows that attaching a movie creates no renderer.
  CZPlayMovieAction action;
  action.SetUniverseMgr(&m_Mgr);
  action.Start(0.0f);
  action.Resume();
  EXPECT_EQ(action.GetRenderer(), nullptr);
  EXPECT_EQ(m_Mgr.m_nCreated, 0);
  EXPECT_EQ(action.GetDuration(), 0.0f);
  EXPECT_FALSE(action.IsStopKindAllowed(3));
  EXPECT_FALSE(action.IsStopKindAllowed(5));
  // A looping movie reports the clock's end; otherwise the player's duration.
  EXPECT_EQ(m_Action.GetDuration(), m_Clock.GetEnd());
  m_Action.SetParamBool(kZParamPlayMovieLoop, false);
  // The 4 seconds come from the recording buffer, without the action having been started.
  EXPECT_EQ(m_Action.GetDuration(), 4.0f);
}
