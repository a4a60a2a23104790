/*
 * Adds durations to time stamps of seconds and milliseconds, measures the distance between two,
 * and loads the current time from the platform services.
 */
#include "CZTimeStamp.h"

#include <gtest/gtest.h>

#include "CZScriptedPlatformServices.h"

TEST(CZTimeStampTest, AddMsCarriesMilliseconds) {
  struct {
    int32_t s;
    int16_t ms;
    uint32_t add;
    int32_t s2;
    int16_t ms2;
  } cases[] = {
      {10, 700, 1500, 12, 200},
      {0, 0, 999, 0, 999},
      {0, 999, 1, 1, 0},
      {5, 500, 0, 5, 500},
      {0, 0, 4294967295u, 4294967, 295},
      {INT32_MAX - 1, 0, 5000, INT32_MAX, 0},  // saturates rather than wrapping
  };
  // Milliseconds carry into seconds: 700 + 1500 is 2200, so 10 becomes 12 and 200 remain.
  for (const auto& c : cases) {
    CZTimeStamp t(c.s, c.ms);
    t.AddMs(c.add);
    EXPECT_EQ(t.GetSeconds(), c.s2) << c.s << " " << c.add;
    EXPECT_EQ(t.GetMilliseconds(), c.ms2) << c.s << " " << c.add;
  }
}

TEST(CZTimeStampTest, DiffMsIsSymmetricAndSaturates) {
  struct {
    CZTimeStamp a, b;
    int32_t diff;
  } cases[] = {
      {{10, 700}, {10, 700}, 0},
      {{10, 700}, {12, 200}, 1500},
      {{0, 999}, {1, 0}, 1},
      {{0, 0}, {2145338, 999}, 2145338999},
      {{0, 0}, {2145339, 0}, 2147483647},
      {{0, 500}, {INT32_MAX, 0}, 2147483647},
  };
  // Swapping the operands must not change the result. Saturation begins at a difference of 2145339
  // whole seconds.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.DiffMs(c.b), c.diff);
    EXPECT_EQ(c.b.DiffMs(c.a), c.diff);
  }
}

TEST(CZTimeStampTest, InitTakesTheServicesTimeOrZero) {
  // The services object is not passed to Init, so it has to be alive and scripted before the call.
  CZScriptedPlatformServices services;
  services.SetTime(1234, 567);
  CZTimeStamp t;
  t.Init(true);
  EXPECT_EQ(t.GetSeconds(), 1234);
  EXPECT_EQ(t.GetMilliseconds(), 567);
  t.Init(false);
  EXPECT_EQ(t.GetSeconds(), 0);
  EXPECT_EQ(t.GetMilliseconds(), 0);
}
