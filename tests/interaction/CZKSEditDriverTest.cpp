// The kinematic-state edit driver: the channel of its edited kinds, entries
// that start from their state's pose, a release committing two objects, the
// single driver that one state's property edits share, and mixers that go.
#include "CZKSEditDriver.h"

#include <cmath>
#include <limits>

#include "SZEntityAddr.h"
#include "ZEditDriverFixture.h"

namespace {

// One rotation, either sign of the quaternion.
bool SameRotation(const CZOri& a, const CZQuat& b) {
  const CZQuat& q = a.GetQuat();
  return std::fabs(q.m_fW * b.m_fW + q.m_fX * b.m_fX + q.m_fY * b.m_fY + q.m_fZ * b.m_fZ) > 1.0f - 1e-6f;
}

class CZKSEditDriverTest : public CZEditDriverFixture {
 protected:
  // One evaluation of the driver and of the mixers it writes.
  void Step(CZKSEditDriver* pDriver) {
    EXPECT_EQ(pDriver->Evaluate(), 7);
    for (int32_t i = 0; i < pDriver->GetCount(); ++i)
      if (IZPoseMixer* pMixer = pDriver->GetMixer(i)) pMixer->Evaluate();
  }
  int CountDrivers(IZPoseMixer* pMixer) {
    int n = 0;
    for (int i = 0; i < pMixer->GetWriterProcessors().GetCount(); ++i)
      if (ZKindCast<CZKSEditDriver>(pMixer->GetWriterProcessors().GetAt(i))) ++n;
    return n;
  }
};

TEST_F(CZKSEditDriverTest, TheChannelFollowsTheEditedKinds) {
  struct {
    bool bPosition, bOrientation, bScale;
    int32_t nChannel;
  } const cases[] = {
      {true, false, false, 40400000}, {true, true, false, 40400006},   {true, false, true, 40400007},
      {true, true, true, 40400012},   {false, true, false, 40400002},  {false, true, true, 40400008},
      {false, false, true, 40400004}, {false, false, false, 40400012},
  };
  CZFullKS* pState = NewState(CZVector3(), CZVector3(1, 1, 1));
  for (const auto& c : cases) {
    CZKSEditDriver* pDriver = New<CZKSEditDriver>(kZClassKSEditDriver);
    pDriver->Init();
    EXPECT_EQ(pDriver->AddMixer(Mixer(pState)), 0);
    if (c.bPosition) pDriver->SetPosition(0, CZVector3(1, 2, 3));
    if (c.bOrientation) pDriver->SetOrientationEuler(0, CZVector3(0.1f, 0, 0));
    if (c.bScale) pDriver->SetScale(0, CZVector3(2, 2, 2));
    CZEntity* pOutput = nullptr;
    int32_t nChannel = 0;
    pDriver->GetOutput(0, &pOutput, &nChannel);
    EXPECT_EQ(nChannel, c.nChannel);
    EXPECT_EQ(pOutput, Mixer(pState));
    EXPECT_EQ(pDriver->GetNbOutputs(), 1);
    m_Framework.DeleteProcessor(pDriver);
  }
}

TEST_F(CZKSEditDriverTest, SettersIgnoreIndicesPastTheEntriesAndNonFiniteValues) {
  CZFullKS* pState = NewState(CZVector3(5, 0, 0), CZVector3(1, 1, 1));
  CZKSEditDriver* pDriver = New<CZKSEditDriver>(kZClassKSEditDriver);
  pDriver->Init();
  pDriver->SetCount(2);
  pDriver->SetMixer(0, Mixer(pState));
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  pDriver->SetPosition(3, CZVector3(1, 2, 3));
  pDriver->SetPosition(2, CZVector3(1, 2, 3));
  pDriver->SetPosition(-1, CZVector3(1, 2, 3));
  pDriver->SetPosition(0, CZVector3(fNaN, 0, 0));
  pDriver->SetScale(1, CZVector3(0, INFINITY, 0));
  pDriver->SetOrientationEuler(0, CZVector3(0, fNaN, 0));
  pDriver->SetMixer(2, Mixer(pState));
  EXPECT_EQ(pDriver->GetCount(), 2);
  EXPECT_FALSE(pDriver->IsPositionEdited());
  EXPECT_FALSE(pDriver->IsOrientationEdited());
  EXPECT_FALSE(pDriver->IsScaleEdited());
  // Entry 1 has no mixer: nothing is written for it, and the state keeps its pose.
  pDriver->SetPosition(1, CZVector3(9, 9, 9));
  Step(pDriver);
  EXPECT_TRUE(pState->GetPosition() == CZVector3(5, 0, 0));
  // SetCount never shrinks.
  pDriver->SetCount(1);
  EXPECT_EQ(pDriver->GetCount(), 2);
  m_Framework.DeleteProcessor(pDriver);
}

TEST_F(CZKSEditDriverTest, AReleaseOfTwoObjectsWritesTheSecondsUnsetKindsFromItsOwnPose) {
  CZFullKS* pFirst = NewState(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZFullKS* pSecond = NewState(CZVector3(4, 0, 0), CZVector3(2, 3, 4));
  CZOri turned;
  turned.SetEuler(0.0f, 0.0f, 0.5f);
  pSecond->SetRotation(turned);
  CZKSEditDriver* pDriver = New<CZKSEditDriver>(kZClassKSEditDriver);
  pDriver->Init();
  const int32_t i0 = pDriver->AddMixer(Mixer(pFirst));
  const int32_t i1 = pDriver->AddMixer(Mixer(pSecond));
  CZOri committed;
  committed.SetEuler(0.3f, 0.0f, 0.0f);
  pDriver->SetPosition(i0, CZVector3(1, 1, 1));
  pDriver->SetOrientation(i0, committed);
  pDriver->SetPosition(i1, CZVector3(7, 0, 0));
  pDriver->SetScale(i0, CZVector3(5, 5, 5));
  m_Framework.AddProcessorToCurrentWorld(pDriver, true);
  Step(pDriver);
  Step(pDriver);
  EXPECT_TRUE(pFirst->GetPosition().IsNearlyEqual(CZVector3(1, 1, 1), 1e-6f));
  EXPECT_TRUE(SameRotation(Rotation(pFirst), committed.GetQuat()));
  EXPECT_TRUE(pSecond->GetPosition().IsNearlyEqual(CZVector3(7, 0, 0), 1e-6f));
  // The orientation kind is the driver's: the second entry writes the identity.
  EXPECT_TRUE(SameRotation(Rotation(pSecond), CZQuat()));
  // Its scale was never set: it stays the state's own instead of an undefined value.
  EXPECT_TRUE(pSecond->GetScale().IsNearlyEqual(CZVector3(2, 3, 4), 1e-6f));
  EXPECT_TRUE(pFirst->GetScale().IsNearlyEqual(CZVector3(5, 5, 5), 1e-6f));
}

TEST_F(CZKSEditDriverTest, PropertyEditsOfOneStateShareOneDriver) {
  CZFullKS* pState = NewState(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  // What the page's setter does for each write of a state's position.
  auto write = [&](const CZVector3& value) {
    IZPoseMixer* pMixer = Mixer(pState);
    CZKSEditDriver* pDriver = CZKSEditDriver::FindStateDriver(pMixer);
    if (!pDriver) {
      pDriver = New<CZKSEditDriver>(kZClassKSEditDriver);
      pDriver->Init();
      pDriver->SetCount(1);
      pDriver->SetMixer(0, pMixer);
      pDriver->MarkAsStateDriver();
      m_Framework.AddProcessorToCurrentWorld(pDriver, true);
    }
    pDriver->SetPosition(0, value);
    return pDriver;
  };
  EXPECT_EQ(CZKSEditDriver::FindStateDriver(Mixer(pState)), nullptr);
  CZKSEditDriver* pFirst = write(CZVector3(2, 0, 0));
  CZKSEditDriver* pSecond = write(CZVector3(6, 0, 0));
  EXPECT_EQ(pFirst, pSecond);
  EXPECT_EQ(CountDrivers(Mixer(pState)), 1);
  Step(pSecond);
  EXPECT_TRUE(pState->GetPosition().IsNearlyEqual(CZVector3(6, 0, 0), 1e-6f));
  // A release's driver on the same mixer is never taken for the state's.
  CZKSEditDriver* pRelease = New<CZKSEditDriver>(kZClassKSEditDriver);
  pRelease->Init();
  pRelease->AddMixer(Mixer(pState));
  m_Framework.DeleteProcessor(pFirst);
  EXPECT_EQ(CZKSEditDriver::FindStateDriver(Mixer(pState)), nullptr);
  m_Framework.DeleteProcessor(pRelease);
}

TEST_F(CZKSEditDriverTest, AMixerThatGoesTakesOnlyItsEntries) {
  CZFullKS* pFirst = NewState(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZFullKS* pSecond = NewState(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZKSEditDriver* pShared = New<CZKSEditDriver>(kZClassKSEditDriver);
  pShared->Init();
  pShared->AddMixer(Mixer(pFirst));
  pShared->AddMixer(Mixer(pSecond));
  pShared->SetPosition(1, CZVector3(3, 0, 0));
  m_Framework.AddProcessorToCurrentWorld(pShared, true);
  CZKSEditDriver* pAlone = New<CZKSEditDriver>(kZClassKSEditDriver);
  pAlone->Init();
  pAlone->AddMixer(Mixer(pFirst));
  m_Framework.AddProcessorToCurrentWorld(pAlone, true);
  SZEntityAddr aloneAddr;
  aloneAddr.InitForEntity(pAlone);

  m_Framework.DeleteProperty(pFirst);
  // The driver of the first state alone went with its mixer; the shared one
  // keeps writing the second state.
  EXPECT_EQ(aloneAddr.m_pEntity, nullptr);
  EXPECT_EQ(pShared->GetMixer(0), nullptr);
  ASSERT_NE(pShared->GetMixer(1), nullptr);
  Step(pShared);
  EXPECT_TRUE(pSecond->GetPosition().IsNearlyEqual(CZVector3(3, 0, 0), 1e-6f));
  aloneAddr.Unlink();
}

}  // namespace
