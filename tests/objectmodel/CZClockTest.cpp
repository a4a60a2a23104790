/*
 * Checks a clock's parameter setters, its stepping and its stream record. A step is first stored
 * as pending and consumed by the next tick of a running clock, which scales it by the rate, moves
 * the time in the current direction and wraps or clamps it at the range. The parameter setters
 * round and limit what they are given, while a stream can also supply a rate and a negative start.
 * Setting the time or starting the clock discards a pending step.
 */
#include "CZClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"

namespace {

// The end is set before the start because a start is held at least 1 below the current end, and
// the time follows once its range is known. Running comes before direction, since direction reads
// as false until the clock runs.
void MakeRunning(CZClock& clock, float fStart, float fEnd, float fTime, bool bForward, bool bLoop) {
  clock.SetParamFloat(kZParamClockEnd, 0, fEnd);
  clock.SetParamFloat(kZParamClockStart, 0, fStart);
  clock.SetTime(fTime);
  clock.SetParamBool(kZParamClockRunning, true);
  clock.SetParamBool(kZParamClockForward, bForward);
  clock.SetParamBool(kZParamClockLoop, bLoop);
}

// A clock record as the writer lays it out: processor data, time, rate, three
// flags, start, end.
void WriteRecord(CZOStream& out, float fTime, float fRate, bool bRunning, bool bForward, bool bLoop,
                 float fStart, float fEnd) {
  // The qualified call writes just the base class part; the clock's own fields follow by hand.
  // That allows values the setters refuse, such as a negative start or not-a-number.
  CZClock processor;
  processor.CZProcessor::WriteData(out);
  out.WriteFloat(fTime);
  out.WriteFloat(fRate);
  out.WriteBool(bRunning);
  out.WriteBool(bForward);
  out.WriteBool(bLoop);
  out.WriteFloat(fStart);
  out.WriteFloat(fEnd);
}

}  // namespace

TEST(CZClockTest, DefaultsAndClassFacts) {
  CZClock clock;
  EXPECT_EQ(clock.GetParamFloat(kZParamClockTime, 0), 0.0f);
  EXPECT_EQ(clock.GetParamFloat(kZParamClockStart, 0), 0.0f);
  EXPECT_EQ(clock.GetParamFloat(kZParamClockEnd, 0), 120.0f);
  EXPECT_FALSE(clock.GetParamBool(kZParamClockRunning));
  EXPECT_TRUE(clock.GetParamBool(kZParamClockLoop));
  EXPECT_FALSE(clock.GetParamBool(kZParamClockForward));  // false until it runs
  clock.SetParamBool(kZParamClockRunning, true);
  EXPECT_TRUE(clock.GetParamBool(kZParamClockForward));
  EXPECT_EQ(clock.GetClassID(), 59);
  for (int32_t id : {4, 5, 59, 60}) EXPECT_TRUE(clock.IsKindOf(id));
  EXPECT_FALSE(clock.HasPersistentName());
  EXPECT_EQ(clock.GetChunkTag(), 10000);
  EXPECT_EQ(clock.GetChunkVersion(), 10001);
  EXPECT_EQ(clock.GetNbOutputs(), 1);
  CZEntity* pEntity = nullptr;
  int32_t nParam = 0;
  clock.GetOutput(0, &pEntity, &nParam);
  EXPECT_EQ(pEntity, &clock);
  EXPECT_EQ(nParam, -2);
  EXPECT_EQ(clock.GetPriority(), 2000);
  for (int32_t id = kZParamClockTime; id <= kZParamClockLoop; ++id) EXPECT_FALSE(clock.IsParamAnimatable(id));
  EXPECT_FALSE(clock.IsParamAnimatable(-2));
  EXPECT_EQ(clock.GetParamType(kZParamClockEnd), kZValueFloat);
  EXPECT_EQ(clock.GetParamType(kZParamClockLoop), kZValueBool);
}

// Halves round away from zero, so 0.25 gives 0.3 and -0.25 gives -0.3. The very large values must
// come back unchanged, which a detour through a 32-bit integer would break; not-a-number passes
// through as it is.
TEST(CZClockTest, RoundToTenth) {
  struct Case {
    float fIn, fOut;
  } cases[] = {{3.26f, 3.3f}, {3.24f, 3.2f}, {0.25f, 0.3f}, {-0.25f, -0.3f}, {-3.26f, -3.3f},
               {0.0f, 0.0f},  {9.5f, 9.5f},  {0.04f, 0.0f}, {1e12f, 1e12f},  {-1e30f, -1e30f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ZRoundToTenth(c.fIn), c.fOut) << c.fIn;
  EXPECT_TRUE(std::isnan(ZRoundToTenth(std::numeric_limits<float>::quiet_NaN())));
}

// Start and end stay at least 1 apart: with end 10 a start of 9.5 becomes 9, and with start 5 an
// end of 5.4 becomes 6. Moving the start doesn't move the time, so those rows still expect time 0
// with a start of 9 or 2.3.
TEST(CZClockTest, SetterTable) {
  struct Case {
    const char* szWhat;
    float fStart, fEnd;
    int32_t nParam;
    float fValue;
    float fTime, fNewStart, fNewEnd;
  } cases[] = {
      {"time rounds", 0, 120, kZParamClockTime, 3.26f, 3.3f, 0, 120},
      {"time clamps high", 0, 120, kZParamClockTime, 200, 120, 0, 120},
      {"time clamps low", 5, 120, kZParamClockTime, 1, 5, 5, 120},
      {"start lowered below end", 0, 10, kZParamClockStart, 9.5f, 0, 9, 10},
      {"start negative ignored", 2, 10, kZParamClockStart, -1, 2, 2, 10},
      {"start rounds", 0, 10, kZParamClockStart, 2.26f, 0, 2.3f, 10},
      {"end raised above start", 5, 120, kZParamClockEnd, 5.4f, 5, 5, 6},
      {"end below one ignored", 0, 120, kZParamClockEnd, 0.5f, 0, 0, 120},
      {"end rounds", 0, 120, kZParamClockEnd, 30.04f, 0, 0, 30},
  };
  for (const Case& c : cases) {
    CZClock clock;
    clock.SetParamFloat(kZParamClockEnd, 0, c.fEnd);
    clock.SetParamFloat(kZParamClockStart, 0, c.fStart);
    clock.SetTime(c.fStart);
    // Setting the time through its parameter must discard this step, or the next tick would move
    // away from the chosen time.
    if (c.nParam == kZParamClockTime) clock.SetPendingStep(0.7f);
    clock.SetParamFloat(c.nParam, 0, c.fValue);
    EXPECT_FLOAT_EQ(clock.GetTime(), c.fTime) << c.szWhat;
    EXPECT_FLOAT_EQ(clock.GetStart(), c.fNewStart) << c.szWhat;
    EXPECT_FLOAT_EQ(clock.GetEnd(), c.fNewEnd) << c.szWhat;
    if (c.nParam == kZParamClockTime) {
      EXPECT_EQ(clock.GetPendingStep(), 0.0f) << c.szWhat;
    }
  }
}

TEST(CZClockTest, RunningToggleDropsThePendingStep) {
  CZClock clock;
  clock.SetPendingStep(0.5f);
  clock.SetParamBool(kZParamClockRunning, false);  // no change: kept
  EXPECT_EQ(clock.GetPendingStep(), 0.5f);
  // A stopped clock returns 5555 and keeps the pending step instead of consuming it.
  EXPECT_EQ(clock.Tick(), 5555);
  EXPECT_EQ(clock.GetPendingStep(), 0.5f);
  clock.SetParamBool(kZParamClockRunning, true);
  EXPECT_EQ(clock.GetPendingStep(), 0.0f);
  clock.SetPendingStep(0.5f);
  clock.SetTime(3.33f);  // no rounding
  EXPECT_FLOAT_EQ(clock.GetTime(), 3.33f);
  EXPECT_EQ(clock.GetPendingStep(), 0.0f);
  clock.SetPendingStep(0.5f);
  // Unlike SetTime, this rounds to tenths, so 3.33 becomes 3.3.
  clock.GotoTime(3.33f);
  EXPECT_FLOAT_EQ(clock.GetTime(), 3.3f);
  EXPECT_EQ(clock.GetPendingStep(), 0.0f);
}

// A time beyond the range is shifted by one range length and then clamped: 9.5 + 1 = 10.5 less 10
// gives 0.5, but 5 + 25 = 30 less 10 is still 20 and ends at 10. Backward in the range 2 to 10, 5
// - 25 = -20 plus 8 is -12 and ends at 2. Reaching the end exactly is no overrun, so 10 stays.
TEST(CZClockTest, TickTable) {
  struct Case {
    const char* szWhat;
    float fStart, fEnd, fTime;
    bool bForward, bLoop;
    float fStep, fRate, fExpected;
  } cases[] = {
      {"forward", 0, 10, 2, true, true, 1.5f, 1, 3.5f},
      {"forward wraps", 0, 10, 9.5f, true, true, 1, 1, 0.5f},
      {"forward clamps without loop", 0, 10, 9.5f, true, false, 1, 1, 10},
      {"forward exactly to the end stays", 0, 10, 9, true, true, 1, 1, 10},
      {"backward", 0, 10, 5, false, true, 0.5f, 1, 4.5f},
      {"backward wraps", 0, 10, 0.2f, false, true, 0.5f, 1, 9.7f},
      {"backward clamps without loop", 0, 10, 0.2f, false, false, 0.5f, 1, 0},
      {"overshoot forward wraps once then clamps", 0, 10, 5, true, true, 25, 1, 10},
      {"overshoot backward wraps once then clamps", 2, 10, 5, false, true, 25, 1, 2},
      {"rate scales the step", 0, 10, 1, true, true, 1, 3, 4},
      {"wrap honours the start", 4, 10, 9, true, true, 2, 1, 5},
  };
  for (const Case& c : cases) {
    CZClock clock;
    MakeRunning(clock, c.fStart, c.fEnd, c.fTime, c.bForward, c.bLoop);
    // The rate comes only from a stream.
    if (c.fRate != 1.0f) {
      CZOMemoryStream out;
      WriteRecord(out, c.fTime, c.fRate, true, c.bForward, c.bLoop, c.fStart, c.fEnd);
      CZIMemoryStream in(out.GetData(), out.GetSize());
      ASSERT_EQ(clock.ReadClockData(in, false), kZOk);
      ASSERT_EQ(clock.GetRate(), c.fRate);
    }
    // Set after the record is read, because reading clears a pending step.
    clock.SetPendingStep(c.fStep);
    EXPECT_EQ(clock.Tick(), kZOk) << c.szWhat;
    EXPECT_NEAR(clock.GetTime(), c.fExpected, 1e-5f) << c.szWhat;
    EXPECT_EQ(clock.GetPendingStep(), 0.0f) << c.szWhat;
    EXPECT_TRUE(clock.IsRunning()) << c.szWhat;
    // The tick above used the step up, so evaluating again must not move the time further.
    EXPECT_EQ(clock.Evaluate(), kZOk);  // a zero step changes nothing
    EXPECT_NEAR(clock.GetTime(), c.fExpected, 1e-5f) << c.szWhat;
  }
}

TEST(CZClockTest, StreamRoundTripAndMerge) {
  // A range with a negative start, which only a stream can give.
  CZOMemoryStream out;
  WriteRecord(out, 12.5f, 2.0f, true, false, false, -5.0f, 60.0f);

  CZClock copy;
  copy.SetPendingStep(1.0f);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  ASSERT_EQ(copy.ReadClockData(in, false), kZOk);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_EQ(copy.GetTime(), 12.5f);
  EXPECT_EQ(copy.GetStart(), -5.0f);
  EXPECT_EQ(copy.GetEnd(), 60.0f);
  EXPECT_TRUE(copy.IsRunning());
  EXPECT_FALSE(copy.IsForward());
  EXPECT_FALSE(copy.IsLooping());
  EXPECT_EQ(copy.GetRate(), 2.0f);
  EXPECT_EQ(copy.GetPendingStep(), 0.0f);
  // Written back, the record is the same bytes.
  CZOMemoryStream again;
  ASSERT_EQ(copy.WriteData(again), kZOk);
  ASSERT_EQ(again.GetSize(), out.GetSize());
  EXPECT_EQ(std::memcmp(again.GetData(), out.GetData(), static_cast<size_t>(out.GetSize())), 0);

  // Merging keeps time, rate and flags and only widens the range.
  CZClock merged;
  merged.SetTime(7.0f);
  CZIMemoryStream in2(out.GetData(), out.GetSize());
  // The ranges 0 to 120 and -5 to 60 combine to -5 to 120: the lower start and the higher end. A
  // running clock in the record doesn't start this one.
  ASSERT_EQ(merged.ReadClockData(in2, true), kZOk);
  EXPECT_EQ(merged.GetStart(), -5.0f);
  EXPECT_EQ(merged.GetEnd(), 120.0f);
  EXPECT_EQ(merged.GetTime(), 7.0f);
  EXPECT_EQ(merged.GetRate(), 1.0f);
  EXPECT_FALSE(merged.IsRunning());
  EXPECT_TRUE(merged.IsLooping());

  // Every truncation fails cleanly.
  for (int32_t n = 0; n < out.GetSize(); ++n) {
    // Lengths run from empty to one byte short of the full record, so a cut inside each field is
    // covered.
    CZClock cut;
    CZIMemoryStream part(out.GetData(), n);
    EXPECT_EQ(cut.ReadClockData(part, false), kZReadError) << n;
  }
}

// Ordered comparisons with not-a-number are false, so a clamp alone can let it through, and once
// in the time it would spread through later sums.
TEST(CZClockTest, NotANumberNeverSticks) {
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  // Through the page's parameters: the old value stays.
  for (int32_t nParam : {kZParamClockTime, kZParamClockStart, kZParamClockEnd}) {
    CZClock clock;
    clock.SetTime(4.0f);
    clock.SetParamFloat(nParam, 0, fNaN);
    EXPECT_EQ(clock.GetTime(), 4.0f) << nParam;
    EXPECT_EQ(clock.GetStart(), 0.0f) << nParam;
    EXPECT_EQ(clock.GetEnd(), 120.0f) << nParam;
  }
  CZClock stepped;
  stepped.SetParamBool(kZParamClockRunning, true);
  stepped.SetTime(2.0f);
  stepped.SetPendingStep(fNaN);
  // The bad step is not applied, and the time keeps its last good value.
  stepped.Tick();
  EXPECT_EQ(stepped.GetTime(), 2.0f);

  // From a stream: a record with any such field is damaged, for a merge too.
  struct {
    const char* szField;
    float fTime, fRate, fStart, fEnd;
  } cases[] = {
      {"time", fNaN, 1, 0, 60},
      {"rate", 1, fNaN, 0, 60},
      {"start", 1, 1, fNaN, 60},
      {"end", 1, 1, 0, fNaN},
  };
  for (const auto& c : cases) {
    // A merge doesn't take over time or rate, yet a bad value there still marks the whole record
    // as damaged.
    for (bool bMerge : {false, true}) {
      CZOMemoryStream out;
      WriteRecord(out, c.fTime, c.fRate, true, true, true, c.fStart, c.fEnd);
      CZClock clock;
      CZIMemoryStream in(out.GetData(), out.GetSize());
      EXPECT_EQ(clock.ReadClockData(in, bMerge), kZReadError) << c.szField << " merge " << bMerge;
      EXPECT_FALSE(std::isnan(clock.GetTime())) << c.szField;
      EXPECT_FALSE(std::isnan(clock.GetRate())) << c.szField;
      EXPECT_FALSE(std::isnan(clock.GetStart())) << c.szField;
      EXPECT_FALSE(std::isnan(clock.GetEnd())) << c.szField;
    }
  }
}
