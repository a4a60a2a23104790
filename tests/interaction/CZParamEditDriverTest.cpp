// The parameter edit driver: each recorded value is applied once, an entry
// whose entity went is dropped unwritten while the others stay, and a write
// that deletes another entry's entity leaves a walk that stays in bounds.
#include "CZParamEditDriver.h"

#include "CZKSEditDriver.h"
#include "ZEditDriverFixture.h"

namespace {

// A processor whose mix weight a test writes; a write may delete another processor.
class CZWeightTarget : public CZKSEditDriver {
 public:
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override {
    ++m_nWrites;
    CZKSEditDriver::SetParamFloat(nParamID, nSpace, fValue);
    if (m_pDoomed) {
      CZProcessor* pDoomed = m_pDoomed;
      m_pDoomed = nullptr;
      GetUniverseMgr()->DeleteProcessor(pDoomed);
    }
  }
  int m_nWrites = 0;
  CZProcessor* m_pDoomed = nullptr;
};

class CZParamEditDriverTest : public CZEditDriverFixture {
 protected:
  CZWeightTarget* NewTarget() {
    CZWeightTarget* p = new CZWeightTarget();
    p->SetUniverseMgr(&m_Framework);
    return p;
  }
  static CZTypedValue Float(float f) {
    CZTypedValue v;
    v.SetFloat(f);
    return v;
  }
};

TEST_F(CZParamEditDriverTest, AValueIsAppliedOnce) {
  CZWeightTarget* pTarget = NewTarget();
  CZParamEditDriver* pDriver = New<CZParamEditDriver>(kZClassParamEditDriver);
  EXPECT_EQ(pDriver->AddEntry(nullptr, kZParamMixWeight, 0, Float(0.5f)), -1);
  EXPECT_EQ(pDriver->AddEntry(pTarget, kZParamMixWeight, 0, Float(0.25f)), 0);
  EXPECT_EQ(pTarget->GetWriterProcessors().Find(pDriver), 0);
  EXPECT_EQ(pDriver->GetNbOutputs(), 1);
  CZEntity* pOutput = nullptr;
  int32_t nParamID = 0;
  pDriver->GetOutput(0, &pOutput, &nParamID);
  EXPECT_EQ(pOutput, pTarget);
  EXPECT_EQ(nParamID, kZParamMixWeight);

  EXPECT_EQ(pDriver->Evaluate(), 7);
  EXPECT_EQ(pTarget->GetMixWeight(), 0.25f);
  EXPECT_EQ(pDriver->GetValue(0)->GetType(), kZValueEmpty);
  pTarget->SetParamFloat(kZParamMixWeight, 0, 0.75f);
  EXPECT_EQ(pDriver->Evaluate(), 5555);
  EXPECT_EQ(pTarget->GetMixWeight(), 0.75f);
  EXPECT_EQ(pTarget->m_nWrites, 2);
  // A new value is applied once again.
  pDriver->SetValue(0, Float(0.125f));
  EXPECT_EQ(pDriver->Evaluate(), 7);
  EXPECT_EQ(pDriver->Evaluate(), 5555);
  EXPECT_EQ(pTarget->GetMixWeight(), 0.125f);

  // The driver leaves its targets' writer lists when it goes.
  m_Framework.DeleteProcessor(pDriver);
  EXPECT_EQ(pTarget->GetWriterProcessors().GetCount(), 0);
  m_Framework.DeleteProcessor(pTarget);
}

TEST_F(CZParamEditDriverTest, AnEntryWhoseEntityWentIsDroppedUnwritten) {
  CZWeightTarget* pKept = NewTarget();
  CZWeightTarget* pGone = NewTarget();
  CZParamEditDriver* pDriver = New<CZParamEditDriver>(kZClassParamEditDriver);
  SZEntityAddr driverAddr;
  driverAddr.InitForEntity(pDriver);
  pDriver->AddEntry(pGone, kZParamMixWeight, 0, Float(0.5f));
  pDriver->AddEntry(pKept, kZParamMixWeight, 0, Float(0.5f));
  m_Framework.DeleteProcessor(pGone);
  ASSERT_EQ(driverAddr.m_pEntity, pDriver);  // one target going does not take the driver
  EXPECT_EQ(pDriver->Evaluate(), 7);
  EXPECT_EQ(pDriver->GetCount(), 1);
  EXPECT_EQ(pDriver->GetAddress(0)->m_pEntity, pKept);
  EXPECT_EQ(pKept->GetMixWeight(), 0.5f);
  // Its only entry gone, the driver has no outputs.
  m_Framework.DeleteProcessor(pKept);
  EXPECT_EQ(pDriver->GetNbOutputs(), 0);
  EXPECT_EQ(pDriver->GetCount(), 0);
  EXPECT_EQ(pDriver->Evaluate(), 5555);
  driverAddr.Unlink();
  m_Framework.DeleteProcessor(pDriver);
}

TEST_F(CZParamEditDriverTest, AWriteThatDeletesALaterEntrysEntitySkipsIt) {
  CZWeightTarget* pFirst = NewTarget();
  CZWeightTarget* pSecond = NewTarget();
  CZWeightTarget* pThird = NewTarget();
  pFirst->m_pDoomed = pSecond;
  CZParamEditDriver* pDriver = New<CZParamEditDriver>(kZClassParamEditDriver);
  pDriver->AddEntry(pFirst, kZParamMixWeight, 0, Float(0.5f));
  pDriver->AddEntry(pSecond, kZParamMixWeight, 0, Float(0.5f));
  pDriver->AddEntry(pThird, kZParamMixWeight, 0, Float(0.5f));
  EXPECT_EQ(pDriver->Evaluate(), 7);
  EXPECT_EQ(pFirst->m_nWrites, 1);
  EXPECT_EQ(pThird->m_nWrites, 1);
  EXPECT_EQ(pDriver->GetNbOutputs(), 2);
  m_Framework.DeleteProcessor(pDriver);
  m_Framework.DeleteProcessor(pFirst);
  m_Framework.DeleteProcessor(pThird);
}

}  // namespace
