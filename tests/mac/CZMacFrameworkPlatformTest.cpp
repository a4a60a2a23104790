// The system-version test over the version query, and the platform's pieces.
#include "CZMacFrameworkPlatform.h"

#include <gtest/gtest.h>

#include <memory>

#include "CZMacCursor.h"
#include "ZMacStandin.h"

TEST(CZMacFrameworkPlatformTest, VersionsCompareWithTheRunningSystem) {
  ZMacStandinReset();  // 10.6.8
  // The numbers are compared major first: 10.5.9 passes although its revision is above 8, while
  // 10.6.9 fails on the revision alone. Majors 9 and -1 answer false although 10.6.8 is later.
  const struct {
    int nMajor, nMinor, nRevision;
    bool bExpected;
  } kCases[] = {{10, 6, 8, true},  {10, 6, 7, true}, {10, 5, 9, true},  {10, 7, 0, false},
                {10, 6, 9, false}, {9, 0, 0, false}, {11, 0, 0, false}, {-1, 0, 0, false}};
  for (const auto& c : kCases)
    EXPECT_EQ(c.bExpected, ZMacIsSystemVersionAtLeast(c.nMajor, c.nMinor, c.nRevision))
        << c.nMajor << "." << c.nMinor << "." << c.nRevision;
  CZMacFrameworkPlatform platform;
  EXPECT_TRUE(platform.IsSystemVersionAtLeast(10, 4, 0));
}

TEST(CZMacFrameworkPlatformTest, TheMajorVersionIsReadAsCappedDigitsAndAFailedQueryAnswersFalse) {
  ZMacStandinReset();
  // The major comes from the upper byte only, each hex digit taken as a decimal one, so the A5
  // below it plays no part.
  ZMacStandinSetGestalt(kZGestaltSystemVersion, 0x10A5);  // digits 1 and 0: major 10
  EXPECT_TRUE(ZMacIsSystemVersionAtLeast(10, 6, 8));
  ZMacStandinSetGestalt(kZGestaltSystemVersion, 0x1F00);  // a digit above 9 counts as 9: 19
  // Major 19 is above 18, which settles the answer before the minor and revision of 9 are looked
  // at.
  EXPECT_TRUE(ZMacIsSystemVersionAtLeast(18, 9, 9));
  EXPECT_FALSE(ZMacIsSystemVersionAtLeast(20, 0, 0));
  ZMacStandinSetGestalt(kZGestaltSystemVersion, 0x1068);
  // Version 10.0.0 would pass with any minor number, even zero, so a false answer can only come
  // from the failed query.
  ZMacStandinSetGestalt(kZGestaltSystemVersionMinor, 0, gestaltUndefSelectorErr);
  EXPECT_FALSE(ZMacIsSystemVersionAtLeast(10, 0, 0));
  ZMacStandinReset();
  ZMacStandinSetGestalt(kZGestaltSystemVersion, 0, gestaltUndefSelectorErr);
  EXPECT_FALSE(ZMacIsSystemVersionAtLeast(10, 0, 0));
  ZMacStandinReset();
}

TEST(CZMacFrameworkPlatformTest, PiecesOfAMainThreadPlatform) {
  CZMacFrameworkPlatform platform;
  // The 5 shows that the call writes the token and does not just leave a zero there.
  int32_t nToken = 5;
  platform.AcquirePlatformToken(&nToken);
  EXPECT_EQ(0, nToken);
  // A made-up address that is only compared. The call must replace it with null even though it
  // answers 7.
  IZSoundObject* pObject = reinterpret_cast<IZSoundObject*>(1);
  EXPECT_EQ(7, platform.OpenSoundObject(3, &pObject));
  EXPECT_EQ(nullptr, pObject);
  std::unique_ptr<IZPlatformCursor> pCursor(platform.CreatePlatformCursor());
  EXPECT_NE(nullptr, dynamic_cast<CZMacCursor*>(pCursor.get()));
}
