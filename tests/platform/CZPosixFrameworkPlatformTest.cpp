/*
 * Exercises the POSIX framework platform both by direct calls and through the free functions that
 * reach whichever platform is installed. The first test follows sound objects through opening,
 * forced failure and closing by the platform's own counters. The second installs the platform,
 * checks the lock, the tokens and the version query, then repeats some calls with none installed
 * and puts the old platform back.
 */
#include "CZPosixFrameworkPlatform.h"

#include <gtest/gtest.h>

#include "ZResult.h"

TEST(CZPosixFrameworkPlatformTest, SoundObjectsCountOpensAndCanBeMadeToFail) {
  CZPosixFrameworkPlatform platform;
  IZSoundObject* pObject = nullptr;
  ASSERT_EQ(platform.OpenSoundObject(12, &pObject), kZOk);
  ASSERT_NE(pObject, nullptr);
  platform.SetSoundOpenFails(true);
  // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
  // failed open clears the out pointer.
  IZSoundObject* pFailed = reinterpret_cast<IZSoundObject*>(&platform);
  EXPECT_LT(platform.OpenSoundObject(12, &pFailed), 0);
  EXPECT_EQ(pFailed, nullptr);
  EXPECT_EQ(platform.GetSoundOpenCount(), 1);
  platform.CloseSoundObject(pObject);
  platform.CloseSoundObject(nullptr);
  // Closing null is not counted, so two calls give one close.
  EXPECT_EQ(platform.GetSoundCloseCount(), 1);
  EXPECT_EQ(platform.GetOpenSoundObjectCount(), 0);
}

TEST(CZPosixFrameworkPlatformTest, TheGlobalLockNestsAndTokensBalance) {
  CZPosixFrameworkPlatform platform;
  IZFrameworkPlatform* pOld = ZSetFrameworkPlatform(&platform);
  {
    CZGlobalLockGuard outer;
    CZGlobalLockGuard inner;  // the same thread may take it again
  }
  int32_t nToken = -1;
  ZAcquirePlatformToken(&nToken);
  EXPECT_EQ(nToken, 0);
  EXPECT_EQ(platform.GetTokenBalance(), 1);
  ZReleasePlatformToken(nToken);
  EXPECT_EQ(platform.GetTokenBalance(), 0);
  EXPECT_TRUE(ZIsSystemVersionAtLeast(10, 5, 6));
  ZSetFrameworkPlatform(pOld);
  // Without a platform: no version qualifies and the sound object holds nothing.
  ZSetFrameworkPlatform(nullptr);
  EXPECT_FALSE(ZIsSystemVersionAtLeast(10, 5, 6));
  IZSoundObject* pObject = nullptr;
  EXPECT_EQ(ZOpenSoundObject(3, &pObject), kZOk);
  EXPECT_EQ(pObject, nullptr);
  ZSetFrameworkPlatform(pOld);
}
