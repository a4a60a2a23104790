// The play-sound action against the universe clock: requests while the clock
// is stopped, the replay at its start, levels and trigger settings.
#include "CZPlaySoundAction.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZSound.h"
#include "CZSoundDevice.h"
#include "ZMediaTestDoubles.h"
#include "ZWaveFixture.h"

namespace {

using Log = std::vector<std::string>;

// Puts itself in place as the global sound buffer maker and gives the previous one back when
// destroyed. The fixture declares it before the other members, so it is in place before SetUp
// loads the sound and, as members are destroyed in reverse order, is still there while the sound
// and the action go away.
class CZOneBufferMaker : public IZSoundBufferMaker {
 public:
  CZOneBufferMaker() : m_pOld(ZSetSoundBufferMaker(this)) {}
  ~CZOneBufferMaker() override { ZSetSoundBufferMaker(m_pOld); }
  IZSoundBuffer* NewWaveSoundBuffer(CZSoundDevice*, int32_t, const uint8_t*) override {
    // Each buffer logs to the maker's own log, so calls keep their order even when SetUp loads a
    // second buffer. m_pLast is borrowed: DeleteSoundBuffer frees the buffer and leaves this
    // pointer as it was.
    m_pLast = new CZRecordingSoundBuffer(&m_Log);
    return m_pLast;
  }
  int NewMediaSoundBuffer(int32_t, const uint8_t*, int32_t, IZSoundBuffer** ppOut) override {
    *ppOut = nullptr;
    return -1;
  }
  void DeleteSoundBuffer(CZSoundDevice*, IZSoundBuffer* p) override { delete p; }
  IZSoundBufferMaker* m_pOld;
  CZRecordingSoundBuffer* m_pLast = nullptr;
  Log m_Log;
};

class CZPlaySoundActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Mgr.m_pClock = &m_Clock;
    m_Mgr.m_pSoundDevice = &m_Device;
    // The loop flag reaches the buffer only with this set: WithoutTheEventEntryTheSoundDoesNotLoop
    // clears it and sees plain "PlayFrom" and "Resume".
    m_Mgr.m_bRunning = true;
    m_Sound.SetUniverseMgr(&m_Mgr);
    m_Sound.SetKind(kZSoundWave);
    std::vector<uint8_t> wave = ZMakeWave(1, 8000, 8, 80);
    ASSERT_EQ(m_Sound.LoadBuffer(static_cast<int32_t>(wave.size()), wave.data()), 7);
    m_Action.SetUniverseMgr(&m_Mgr);
    m_Action.AttachSound(&m_Sound);
  }
  // Takes the action off the sound while both still exist. RequestsWhileStoppedReplayTheLastOne
  // also calls this by hand, so the reset has to bear being repeated.
  void TearDown() override { m_Action.Reset(); }
  void SetClock(bool bRunning) { m_Clock.SetParamBool(kZParamClockRunning, bRunning); }
  Log& Calls() { return m_Maker.m_Log; }

  CZOneBufferMaker m_Maker;
  CZFakeUniverseMgr m_Mgr;
  CZClock m_Clock;
  CZSoundDevice m_Device{1};
  CZSound m_Sound;
  CZPlaySoundAction m_Action;
};

}  // namespace

TEST_F(CZPlaySoundActionTest, StartWhileTheClockIsStoppedPlaysAtTheClockStart) {
  SetClock(false);
  m_Action.SetParamBool(kZParamPlaySoundLoop, true);
  m_Action.Start(0.25f);
  // The request is kept as play state 1 and a pending start, and the buffer hears nothing. The
  // offset 0.25 has to be kept too, since it comes back in the replayed call below.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(m_Action.GetPlayState(), 1);
  EXPECT_TRUE(m_Action.IsStartPending());
  SetClock(true);
  m_Action.OnClockStarted();
  EXPECT_EQ(Calls(), (Log{"PlayFrom 0.250000 loop"}));
  EXPECT_FALSE(m_Action.IsStartPending());
  EXPECT_TRUE(m_Action.IsRunning());
  // A clock stop pauses the sound and keeps the play state, so the start resumes it.
  Calls().clear();
  // The pause goes to the buffer while the play state stays 1. That is how the next clock start
  // knows to send "Resume loop" instead of a second "PlayFrom".
  m_Action.OnClockStopped();
  SetClock(false);
  EXPECT_EQ(m_Action.GetPlayState(), 1);
  SetClock(true);
  m_Action.OnClockStarted();
  EXPECT_EQ(Calls(), (Log{"Pause", "Resume loop"}));
}

// While the clock is stopped a request changes just the play state (0 stopped, 1 playing, 2
// paused), and the clock start sends one call for the state reached. Start then pause ends at 2,
// so the buffer gets "Pause" and never a "PlayFrom".
TEST_F(CZPlaySoundActionTest, RequestsWhileStoppedReplayTheLastOne) {
  struct SZCase {
    const char* szWhat;
    int nOps;  // 1 start, 2 pause, 3 stop, 4 resume, in order
    int nOps2;
    int nState;
    Log expected;
  };
  const SZCase cases[] = {
      {"pause then stop", 2, 3, 0, {"Stop"}},
      {"start then pause", 1, 2, 2, {"Pause"}},
      {"stop then resume", 3, 4, 1, {"Resume loop"}},
  };
  for (const SZCase& c : cases) {
    // The rows share one fixture, so each is set up and torn down by hand to begin with a newly
    // attached action.
    SetUp();
    m_Action.SetParamBool(kZParamPlaySoundLoop, true);
    SetClock(false);
    for (int n : {c.nOps, c.nOps2}) {
      if (n == 1) m_Action.Start(0.0f);
      if (n == 2) m_Action.Pause();
      if (n == 3) m_Action.Stop();
      if (n == 4) m_Action.Resume();
    }
    EXPECT_EQ(m_Action.GetPlayState(), c.nState) << c.szWhat;
    EXPECT_TRUE(Calls().empty()) << c.szWhat;
    SetClock(true);
    m_Action.OnClockStarted();
    EXPECT_EQ(Calls(), c.expected) << c.szWhat;
    TearDown();
    // Cleared after the teardown, so that calls made by the reset cannot show up in the next row.
    m_Maker.m_Log.clear();
  }
}

TEST_F(CZPlaySoundActionTest, WithoutTheEventEntryTheSoundDoesNotLoop) {
  m_Mgr.m_bRunning = false;
  SetClock(true);
  m_Action.SetParamBool(kZParamPlaySoundLoop, true);
  m_Action.Start(0.0f);
  m_Action.Resume();
  EXPECT_EQ(Calls(), (Log{"PlayFrom 0.000000", "Resume"}));
}

TEST_F(CZPlaySoundActionTest, LevelsAreClampedPassedOnAndNaNIgnored) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  m_Action.SetParamFloat(kZParamPlaySoundVolume, 0, 1.5f);
  m_Action.SetParamFloat(kZParamPlaySoundBalance, 0, -3.0f);
  EXPECT_EQ(m_Action.GetVolume(), 1.0f);
  EXPECT_EQ(m_Action.GetBalance(), -1.0f);
  // The buffer must have received the clamped levels (1.5 becomes 1, -3 becomes -1), not the
  // requested ones.
  ASSERT_NE(m_Maker.m_pLast, nullptr);
  EXPECT_EQ(m_Maker.m_pLast->m_fVolume, 1.0f);
  EXPECT_EQ(m_Maker.m_pLast->m_fBalance, -1.0f);
  m_Action.SetParamFloat(kZParamPlaySoundVolume, 0, kNaN);
  m_Action.SetParamFloat(kZParamPlaySoundBalance, 0, kNaN);
  EXPECT_EQ(m_Action.GetVolume(), 1.0f);
  EXPECT_EQ(m_Action.GetBalance(), -1.0f);
}

TEST_F(CZPlaySoundActionTest, DurationTriggerSettingsAndBinding) {
  m_Maker.m_pLast->m_fDuration = 3.0f;
  EXPECT_EQ(m_Action.GetDuration(), 3.0f);
  m_Action.SetParamBool(kZParamPlaySoundLoop, true);
  // A looping sound has no end of its own, so the duration changes from the buffer's 3 seconds to
  // the clock's end.
  EXPECT_EQ(m_Action.GetDuration(), m_Clock.GetEnd());
  for (int32_t n : {0, 3, 5}) EXPECT_FALSE(m_Action.IsStopKindAllowed(n)) << n;
  for (int32_t n : {1, 2, 4}) EXPECT_TRUE(m_Action.IsStopKindAllowed(n)) << n;
  EXPECT_EQ(m_Action.GetDefaultStopKind(), 2);
  EXPECT_EQ(m_Sound.FindOwner(&m_Action), 0);
  // The index does not have to be 0: 7 also gives the attached sound.
  EXPECT_EQ(m_Action.GetData(7), &m_Sound);
  m_Action.Reset();
  EXPECT_EQ(m_Sound.FindOwner(&m_Action), -1);
  EXPECT_EQ(m_Action.GetSound(), nullptr);
  // Without a sound nothing happens and nothing is created.
  m_Action.Start(0.0f);
  EXPECT_EQ(m_Action.GetDuration(), 0.0f);
  EXPECT_FALSE(m_Action.IsRunning());
}
