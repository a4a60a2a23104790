/*
 * Exercises the manager that creates and frees frameworks, shares one sound device among those
 * with the same key, and suspends and resumes their schedulers together. A counting platform is
 * installed for each fixture test, and its totals of opened and closed sounds, tokens and lock
 * depth show whether everything taken was given back. Frameworks come from the manager and must go
 * back to it before the test body ends. A last test, outside the fixture, follows the global
 * pointer to the manager.
 */
#include "CZFrameworkMgr.h"

#include <gtest/gtest.h>

#include "CZFramework.h"
#include "CZSoundDevice.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUpdateScheduler.h"
#include "IZFrameworkPlatform.h"

namespace {

// Counts the global lock's use, so that unbalanced locking shows.
class CZCountingPlatform : public CZTestFrameworkPlatform {
 public:
  // Entering raises both counters and leaving lowers only the depth. Balanced pairs therefore
  // bring m_nDepth back to 0, while m_nEnters remains as proof that the lock was used at all.
  void EnterGlobalLock() override {
    ++m_nEnters;
    ++m_nDepth;
    CZTestFrameworkPlatform::EnterGlobalLock();
  }
  void LeaveGlobalLock() override {
    --m_nDepth;
    CZTestFrameworkPlatform::LeaveGlobalLock();
  }
  int m_nEnters = 0;
  int m_nDepth = 0;
};

// m_Mgr is built with the fixture, before SetUp installs the platform, and destroyed after
// TearDown has put the old one back. Tests must therefore free their frameworks in the body if the
// platform's counters are to see it.
class CZFrameworkMgrTest : public testing::Test {
 protected:
  void SetUp() override { m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform); }
  void TearDown() override {
    EXPECT_EQ(m_Platform.m_nDepth, 0);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  CZFramework* CreateRunning(bool bHost, bool bOnDemand, int32_t nKey) {
    CZFramework* pFramework = m_Mgr.CreateFramework(bHost, bOnDemand, nKey);
    pFramework->Init(nullptr, 0, nullptr);
    return pFramework;
  }
  // Tears down first, the way an owner normally would; FreeFramework also copes with a framework
  // that is still up, which the on-demand test relies on.
  void Free(CZFramework* pFramework) {
    pFramework->Teardown();
    m_Mgr.FreeFramework(pFramework);
  }

  CZCountingPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  CZFrameworkMgr m_Mgr;
};

TEST_F(CZFrameworkMgrTest, FrameworksOfOneWindowShareItsSoundDevice) {
  CZFramework* pA = CreateRunning(false, false, 42);
  CZFramework* pB = CreateRunning(false, false, 42);
  ASSERT_NE(pA->GetSoundDevice(), nullptr);
  EXPECT_EQ(pA->GetSoundDevice(), pB->GetSoundDevice());
  // Two frameworks with key 42 give one platform open, one listed device and a count of 2.
  EXPECT_EQ(pA->GetSoundDevice()->GetRefCount(), 2);
  EXPECT_EQ(m_Platform.GetSoundOpenCount(), 1);
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 1);

  // Another window gets a device of its own.
  CZFramework* pC = CreateRunning(false, false, 7);
  ASSERT_NE(pC->GetSoundDevice(), nullptr);
  EXPECT_NE(pC->GetSoundDevice(), pA->GetSoundDevice());
  EXPECT_EQ(m_Platform.GetSoundOpenCount(), 2);

  // The pointer is taken before pA goes, to watch the shared count fall from 2 to 1 without a
  // close. Only freeing pB closes the device, and the one still listed then is that of key 7.
  CZSoundDevice* pShared = pB->GetSoundDevice();
  Free(pA);
  EXPECT_EQ(pShared->GetRefCount(), 1);
  EXPECT_EQ(m_Platform.GetSoundCloseCount(), 0);
  Free(pB);
  EXPECT_EQ(m_Platform.GetSoundCloseCount(), 1);
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 1);
  Free(pC);
  EXPECT_EQ(m_Platform.GetOpenSoundObjectCount(), 0);
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 0);
  EXPECT_GT(m_Platform.m_nEnters, 0);
}

// Either condition is enough: key 0 gives no device outside on-demand mode, and on-demand mode
// gives none even with the usable key 42.
TEST_F(CZFrameworkMgrTest, KeyZeroAndOnDemandModeGiveNoDevice) {
  CZFramework* pNoKey = CreateRunning(false, false, 0);
  CZFramework* pOnDemand = CreateRunning(false, true, 42);
  EXPECT_EQ(pNoKey->GetSoundDevice(), nullptr);
  EXPECT_EQ(pOnDemand->GetSoundDevice(), nullptr);
  EXPECT_EQ(pOnDemand->IsOnDemand(), true);
  EXPECT_EQ(m_Platform.GetSoundOpenCount(), 0);
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 0);
  Free(pNoKey);
  Free(pOnDemand);
}

TEST_F(CZFrameworkMgrTest, AFailedOpenLeavesTheFrameworkRunningSilent) {
  m_Platform.SetSoundOpenFails(true);
  CZFramework* pFramework = CreateRunning(false, false, 42);
  EXPECT_EQ(pFramework->GetSoundDevice(), nullptr);
  EXPECT_TRUE(pFramework->IsRunning());
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 0);
  // The failed record was not listed: the next framework opens afresh.
  m_Platform.SetSoundOpenFails(false);
  CZFramework* pSecond = CreateRunning(false, false, 42);
  ASSERT_NE(pSecond->GetSoundDevice(), nullptr);
  // The count is 1 and not 2: the framework whose open failed does not join the device that a
  // later one opens under the same key.
  EXPECT_EQ(pSecond->GetSoundDevice()->GetRefCount(), 1);
  Free(pFramework);
  Free(pSecond);
  EXPECT_EQ(m_Platform.GetOpenSoundObjectCount(), 0);
}

TEST_F(CZFrameworkMgrTest, ReleasingNullIsIgnored) {
  m_Mgr.ReleaseSoundDevice(nullptr);
  CZSoundDevice* pDevice = m_Mgr.AcquireSoundDevice(5);
  ASSERT_NE(pDevice, nullptr);
  // A second acquire of key 5 returns the same device and counts again, so the first release
  // leaves it listed and only the second closes it.
  EXPECT_EQ(m_Mgr.AcquireSoundDevice(5), pDevice);
  m_Mgr.ReleaseSoundDevice(pDevice);
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 1);
  m_Mgr.ReleaseSoundDevice(pDevice);
  EXPECT_EQ(m_Mgr.GetSoundDeviceCount(), 0);
  EXPECT_EQ(m_Platform.GetOpenSoundObjectCount(), 0);
}

TEST_F(CZFrameworkMgrTest, HostModeForcesOnDemandOffAndIsListedApart) {
  EXPECT_FALSE(m_Mgr.HasHostFrameworks());
  CZFramework* pHost = m_Mgr.CreateFramework(true, true, 0);
  EXPECT_TRUE(pHost->IsHostMode());
  EXPECT_FALSE(pHost->IsOnDemand());
  EXPECT_TRUE(m_Mgr.HasHostFrameworks());
  EXPECT_EQ(m_Mgr.GetHostFrameworkCount(), 1);
  EXPECT_EQ(m_Mgr.GetPlayerFrameworkCount(), 0);
  // A host-mode framework attaches the device even when on-demand was asked.
  CZFramework* pHostWithSound = m_Mgr.CreateFramework(true, true, 9);
  // Init has not run on this framework, so the device was attached by CreateFramework itself.
  EXPECT_NE(pHostWithSound->GetSoundDevice(), nullptr);
  CZFramework* pPlayer = m_Mgr.CreateFramework(false, true, 0);
  EXPECT_TRUE(pPlayer->IsOnDemand());
  EXPECT_EQ(m_Mgr.GetPlayerFrameworkCount(), 1);
  m_Mgr.FreeFramework(pHost);
  m_Mgr.FreeFramework(pHostWithSound);
  EXPECT_FALSE(m_Mgr.HasHostFrameworks());
  m_Mgr.FreeFramework(pPlayer);
  EXPECT_EQ(m_Mgr.GetPlayerFrameworkCount(), 0);
}

TEST_F(CZFrameworkMgrTest, AnOnDemandFrameworkIsTornDownAndFreedLikeAnyOther) {
  CZFramework* pFramework = CreateRunning(false, true, 0);
  // The interval has to come before RestartTimer, since a framework without one has no timer to
  // start.
  pFramework->GetScheduler()->SetFrameInterval(0.04f);
  pFramework->GetScheduler()->RestartTimer();
  ASSERT_TRUE(pFramework->GetScheduler()->IsTimerRunning());
  EXPECT_EQ(m_Platform.GetTokenBalance(), 1);
  // Freed without the caller's Teardown: the manager tears it down itself, so
  // its timer stops and the platform token comes back; the sanitizer build
  // sees that nothing of it is left behind.
  m_Mgr.FreeFramework(pFramework);
  EXPECT_EQ(m_Mgr.GetPlayerFrameworkCount(), 0);
  EXPECT_EQ(m_Platform.GetTokenBalance(), 0);
}

TEST_F(CZFrameworkMgrTest, NestedSuspensionsNeedAsManyResumes) {
  CZFramework* pHost = m_Mgr.CreateFramework(true, false, 0);
  pHost->Init(nullptr, 0, nullptr);
  CZFramework* pPlayer = CreateRunning(false, false, 0);
  CZFramework* pIdle = CreateRunning(false, false, 0);
  pHost->GetScheduler()->SetFrameInterval(0.02f);
  pHost->GetScheduler()->RestartTimer();
  pPlayer->GetScheduler()->SetFrameInterval(0.05f);
  pPlayer->GetScheduler()->RestartTimer();

  // The suspend count runs 1, 2, 1, 0 over the next four calls, and the timers return only at 0.
  // Each scheduler comes back with its own interval: 0.02 for the host and 0.05 for the player,
  // whose target rate is 1 / 0.05 = 20.
  m_Mgr.SuspendAll();
  EXPECT_FALSE(pHost->GetScheduler()->IsTimerRunning());
  EXPECT_FALSE(pPlayer->GetScheduler()->IsTimerRunning());
  EXPECT_TRUE(pPlayer->GetScheduler()->AreViewersPaused());
  m_Mgr.SuspendAll();
  m_Mgr.ResumeAll();
  EXPECT_FALSE(pHost->GetScheduler()->IsTimerRunning());
  EXPECT_FALSE(pPlayer->GetScheduler()->IsTimerRunning());
  m_Mgr.ResumeAll();
  EXPECT_TRUE(pHost->GetScheduler()->IsTimerRunning());
  EXPECT_FLOAT_EQ(pHost->GetScheduler()->GetTimerInterval(), 0.02f);
  EXPECT_TRUE(pPlayer->GetScheduler()->IsTimerRunning());
  EXPECT_FLOAT_EQ(pPlayer->GetScheduler()->GetTimerInterval(), 0.05f);
  EXPECT_FLOAT_EQ(pPlayer->GetScheduler()->GetTargetRate(), 20.0f);
  EXPECT_FALSE(pPlayer->GetScheduler()->AreViewersPaused());
  // A framework without a frame interval has no timer to restart.
  EXPECT_FALSE(pIdle->GetScheduler()->IsTimerRunning());
  // A resume too many changes nothing.
  m_Mgr.ResumeAll();
  // The count stops at 0. At -1, the next suspend would only bring it back to 0 and stop nothing.
  EXPECT_EQ(pPlayer->GetScheduler()->GetSuspendCount(), 0);
  EXPECT_TRUE(pPlayer->GetScheduler()->IsTimerRunning());
  Free(pHost);
  Free(pPlayer);
  Free(pIdle);
}

// Kept out of the fixture because the fixture's own manager would already be the global one, and
// the first check needs none to exist.
TEST(CZFrameworkMgrGlobalTest, TheManagerIsTheProcessGlobalWhileItLives) {
  EXPECT_EQ(ZGetFrameworkMgr(), nullptr);
  {
    CZFrameworkMgr mgr;
    EXPECT_EQ(ZGetFrameworkMgr(), &mgr);
    EXPECT_EQ(ZGetFrameworkMgrInstance(), &mgr);
    EXPECT_EQ(ZGetFrameworkMgrObject(), &mgr);
  }
  EXPECT_EQ(ZGetFrameworkMgr(), nullptr);
  EXPECT_EQ(ZGetFrameworkMgrObject(), nullptr);
}

}  // namespace
