/*
 * Drives two manipulators that turn pointer motion into parameter writes, one for vectors and one
 * for orientations. A holder object serves as the usual target; it keeps its values in plain
 * members and counts writes, so a test can tell a skipped write from one that stored the same
 * value. A drag runs through Setup, a pointer position for the press, Start, a second position and
 * Evaluate, after which the holder is read. The last test uses an object of the framework instead,
 * because it deletes its target.
 */
#include <gtest/gtest.h>

#include "CZNullObject.h"
#include "CZOriParamManipulator.h"
#include "CZPosParamManipulator.h"
#include "CZTypedValue.h"
#include "IZWindowProjector.h"
#include "ZCameraFixture.h"

namespace {

constexpr int32_t kParamVct2 = 9000100;
constexpr int32_t kParamVct3 = 9000101;
constexpr int32_t kParamOri = 9000102;

// An object with one 2-vector, one 3-vector and one orientation parameter, counting writes.
class CZParamHolder : public CZNullObject {
 public:
  // The value types of the three test IDs are given here; other IDs go to the base class, so the
  // holder still answers for a null object's own parameters.
  uint32_t GetParamType(int32_t nParamID) override {
    if (nParamID == kParamVct2) return kZValueVct2;
    if (nParamID == kParamVct3) return kZValueVct3;
    if (nParamID == kParamOri) return kZValueOri;
    return CZNullObject::GetParamType(nParamID);
  }
  // The accessors ignore the ID and indices, as there is just one value of each type.
  void GetParamVct2At(int32_t, int32_t, int32_t, CZVector2& out) override { out = m_v2; }
  void SetParamVct2At(int32_t, int32_t, int32_t, const CZVector2& v) override {
    m_v2 = v;
    ++m_nWrites;
  }
  void GetParamVct3At(int32_t, int32_t, int32_t, CZVector3& out) override { out = m_v3; }
  void SetParamVct3At(int32_t, int32_t, int32_t, const CZVector3& v) override {
    m_v3 = v;
    ++m_nWrites;
  }
  void GetParamOriAt(int32_t, int32_t, int32_t, CZOri& out) override { out = m_Ori; }
  void SetParamOriAt(int32_t, int32_t, int32_t, const CZOri& v) override {
    m_Ori = v;
    ++m_nWrites;
  }
  // The start values are not zero, so a manipulator that wrote the bare travel instead of start
  // plus travel would fail.
  CZVector2 m_v2{0.25f, 0.5f};
  CZVector3 m_v3{1.0f, 2.0f, 3.0f};
  CZOri m_Ori;
  int m_nWrites = 0;
};

class CZParamManipulatorTest : public CZCameraFixture {
 protected:
  template <class T>
  T* Make() {
    // T has to supply kClassID, and the cast checks that the framework made that class.
    T* p = ZKindCast<T>(m_Framework.CreateProcessor(T::kClassID));
    EXPECT_NE(p, nullptr);
    m_Framework.AddProcessorToCurrentWorld(p, true);
    m_Made.push_back(p);
    return p;
  }
  // The manipulators go first, while the holder, a member of the fixture, and the framework they
  // are registered with still exist.
  void TearDown() override {
    for (CZProcessor* p : m_Made) m_Framework.DeleteProcessor(p);
    CZCameraFixture::TearDown();
  }
  CZVector3 NearPoint(int32_t x, int32_t y) {
    CZVector3 p;
    m_pCamera->WindowToWorld(static_cast<float>(x), static_cast<float>(y), Viewport(), p);
    return p;
  }
  CZParamHolder m_Holder;
  // Deleted in TearDown, so a test whose manipulator is already gone must take it out of here.
  std::vector<CZProcessor*> m_Made;
};

TEST_F(CZParamManipulatorTest, ADragAcrossTheFullPortWidthMovesATwoVectorByOne) {
  auto* pManip = Make<CZPosParamManipulator>();
  EXPECT_TRUE(pManip->IsManipulator());
  EXPECT_FALSE(pManip->IsPersistent());
  EXPECT_EQ(pManip->GetPriority(), 2000);
  pManip->Setup(&m_Holder, kParamVct2, 0);
  EXPECT_TRUE(m_Holder.GetWriterProcessors().Contains(pManip));
  Pointer(0, 60);
  pManip->Start();
  Pointer(m_Port.m_nWidth, 60);
  EXPECT_EQ(pManip->Evaluate(), kZOk);
  EXPECT_FLOAT_EQ(m_Holder.m_v2[0], 1.25f);
  EXPECT_FLOAT_EQ(m_Holder.m_v2[1], 0.5f);
  // Up is positive; half the height is half a unit. A grid of 5 (x 0.05) snaps to quarters.
  Pointer(m_Port.m_nWidth / 2 + 3, 10);
  // The pointer is 53 of 100 pixels across: 0.25 + 0.53 = 0.78 snaps to 0.75. It is 50 pixels
  // above the press, so y becomes 0.5 + 0.5 = 1.0.
  pManip->SetGridStep(5.0f);
  pManip->Evaluate();
  EXPECT_FLOAT_EQ(m_Holder.m_v2[0], 0.75f);
  EXPECT_FLOAT_EQ(m_Holder.m_v2[1], 1.0f);
  // A port without area gives nothing to do.
  const int nWrites = m_Holder.m_nWrites;
  // Travel is measured as a fraction of the port's size, which has no meaning at width zero.
  m_Port.m_nWidth = 0;
  EXPECT_EQ(pManip->Evaluate(), kZNothingToDo);
  EXPECT_EQ(m_Holder.m_nWrites, nWrites);
  // The width is put back so that the last Evaluate has nothing to do because of Reset, not
  // because of the port.
  m_Port.m_nWidth = 100;
  pManip->Reset();
  EXPECT_FALSE(m_Holder.GetWriterProcessors().Contains(pManip));
  EXPECT_EQ(pManip->Evaluate(), kZNothingToDo);
}

TEST_F(CZParamManipulatorTest, AThreeVectorFollowsThePointersMappedWorldPoint) {
  auto* pManip = Make<CZPosParamManipulator>();
  pManip->Setup(&m_Holder, kParamVct3, 0);
  pManip->SetMapping(2.0f, CZVector3(5, 5, 5));
  Pointer(50, 50);
  pManip->Start();
  Pointer(70, 40);
  EXPECT_EQ(pManip->Evaluate(), kZOk);
  // The offset cancels out; the scale doubles the pointer's travel.
  const CZVector3 travel = (NearPoint(70, 40) - NearPoint(50, 50)) * 2.0f;
  EXPECT_NEAR(m_Holder.m_v3[0], 1.0f + travel[0], 1e-5f);
  EXPECT_NEAR(m_Holder.m_v3[1], 2.0f + travel[1], 1e-5f);
  EXPECT_NEAR(m_Holder.m_v3[2], 3.0f + travel[2], 1e-5f);
  CZEntity* pEntity = nullptr;
  int32_t nParam = 0;
  pManip->GetOutput(0, &pEntity, &nParam);
  EXPECT_EQ(pEntity, &m_Holder);
  EXPECT_EQ(nParam, kParamVct3);
}

TEST_F(CZParamManipulatorTest, AnInactiveOrientationManipulatorWritesNothing) {
  auto* pManip = Make<CZOriParamManipulator>();
  EXPECT_EQ(pManip->GetMode(), 11);
  pManip->Setup(&m_Holder, kParamOri, 0);
  EXPECT_EQ(pManip->Evaluate(), kZNothingToDo);
  EXPECT_EQ(m_Holder.m_nWrites, 0);
  // Active: a drag turns the orientation (mode 1, the trackball).
  pManip->SetMode(1);
  Pointer(50, 50);
  // Asserted, because the checks on the drag mean nothing unless the manipulator has started.
  ASSERT_TRUE(pManip->Start(CZVector3(0, 0, 0)));
  Pointer(70, 50);
  EXPECT_EQ(pManip->Evaluate(), kZOk);
  // One Evaluate makes one write, and the count must still be 1 after Stop.
  EXPECT_EQ(m_Holder.m_nWrites, 1);
  EXPECT_FALSE(m_Holder.m_Ori.IsNearlyIdentity(1e-4f));
  pManip->Stop();
  EXPECT_EQ(pManip->Evaluate(), kZNothingToDo);
  EXPECT_EQ(m_Holder.m_nWrites, 1);
}

TEST_F(CZParamManipulatorTest, ADeletedTargetTakesItsManipulatorWithIt) {
  CZNullObject* pObject = static_cast<CZNullObject*>(m_Framework.CreateObject(kZClassNullObject));
  m_Framework.AddObject(pObject, 0);
  auto* pManip = Make<CZOriParamManipulator>();
  pManip->Setup(pObject, kZParamObjTransparency, 0);
  m_Framework.DeleteObject(pObject, false);
  EXPECT_EQ(m_Framework.FindProcessorByClass(kZClassOriParamManipulator), nullptr);
  // Deleting the target has already freed the manipulator, and TearDown would otherwise delete it
  // a second time.
  m_Made.clear();
}

}  // namespace
