/*
 * Checks how the processor behind the selection's bounding box picks its inputs and what box it
 * leaves on the selection. A test selects or deletes objects, calls Evaluate by hand, and then
 * reads the input list, the framework's count of input updates and the box itself. Selecting and
 * unselecting only make the inputs stale; the list is rebuilt at the next Evaluate. The tests
 * share one counter baseline, so a call to NewInputUpdates also marks where the next count starts.
 */
#include "CZSelectionBBoxUpdater.h"

#include <gtest/gtest.h>

#include "CZBox3D.h"
#include "CZOri.h"
#include "ZSelectionFixture.h"

namespace {

class CZSelectionBBoxUpdaterTest : public CZSelectionFixture {
 protected:
  void SetUp() override {
    CZSelectionFixture::SetUp();
    m_pUpdater =
        ZKindCast<CZSelectionBBoxUpdater>(m_Framework.FindProcessorByClass(kZClassSelectionBBoxUpdater));
    ASSERT_NE(m_pUpdater, nullptr);
    // The baseline is taken after the fixture has built its world, so input updates made during
    // set-up are not counted against a test.
    m_nUpdatesBefore = m_Framework.m_nInputUpdates;
  }
  // Returns the rise of the counter since the previous call and moves the baseline up to it. Two
  // calls in a row therefore give the real count and then 0, and a bare call throws away what
  // happened so far.
  int NewInputUpdates() {
    int n = m_Framework.m_nInputUpdates - m_nUpdatesBefore;
    m_nUpdatesBefore = m_Framework.m_nInputUpdates;
    return n;
  }
  // Takes the box as two corners but compares centre and size, since those are what the box is
  // asked for. Corners 2.5 and 3.5 on an axis must give centre 3 and size 1.
  void ExpectBox(const CZVector3& min, const CZVector3& max) {
    const CZBox3D* pBox = m_pSelection->GetBBox();
    CZVector3 centre, size;
    pBox->GetCenter(centre);
    pBox->GetSize(size);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(centre[i], 0.5f * (min[i] + max[i]), 1e-5f) << i;
      EXPECT_NEAR(size[i], max[i] - min[i], 1e-5f) << i;
    }
  }
  CZSelectionBBoxUpdater* m_pUpdater = nullptr;
  int m_nUpdatesBefore = 0;
};

TEST_F(CZSelectionBBoxUpdaterTest, AnEmptySelectionGivesAnEmptyBoxAndNoInputs) {
  EXPECT_EQ(m_pUpdater->GetPriority(), 11000);
  EXPECT_EQ(m_pUpdater->GetNbOutputs(), 3);
  EXPECT_EQ(m_pUpdater->Evaluate(), kZOk);
  EXPECT_TRUE(m_pSelection->GetBBox()->IsEmpty());
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 0);
  EXPECT_EQ(NewInputUpdates(), 0);
  CZEntity* pEntity = nullptr;
  int32_t nParam = 0;
  m_pUpdater->GetOutput(1, &pEntity, &nParam);
  EXPECT_EQ(pEntity, m_pSelection);
  EXPECT_EQ(nParam, kZParamObjGlobalCentre);
  // Cleared first, or the pointer from output 1 would still be there and hide whether output 3
  // wrote anything. With 3 outputs the valid indices are 0 to 2, so index 3 must leave the pointer
  // alone.
  pEntity = nullptr;
  m_pUpdater->GetOutput(3, &pEntity, &nParam);
  EXPECT_EQ(pEntity, nullptr);
  EXPECT_TRUE(m_pUpdater->IsInput(m_pSelection, kZParamAll));
  // The updater writes the box of the selection that it also reads. Only the whole-object
  // parameter counts as an input, not the size.
  EXPECT_FALSE(m_pUpdater->IsInput(m_pSelection, kZParamObjGlobalSize));
}

TEST_F(CZSelectionBBoxUpdaterTest, AGroupAndAShapeAreReadAsAWholeAndThroughStateAndGeometry) {
  // A group without combined geometry has no box of its own; it is still read as a whole.
  CZCompositeObject* pGroup = Group(1);
  CZShape* pShape = Cube(2, CZVector3(3, 2, 1), 0.5f);
  CZNullObject* pNull = Null(3);
  m_pSelection->Select(pGroup);
  m_pSelection->Select(pShape);
  m_pSelection->Select(pNull);
  EXPECT_TRUE(m_pUpdater->HasInputsChanged());
  EXPECT_EQ(m_pUpdater->Evaluate(), kZOk);
  EXPECT_EQ(NewInputUpdates(), 1);
  EXPECT_FALSE(m_pUpdater->HasInputsChanged());
  // The group gives one input and the shape gives two, its state and its geometry. The null object
  // gives none, hence 3 and not 4.
  ASSERT_EQ(m_pUpdater->GetNbInputs(), 3);
  CZEntity* pEntity = nullptr;
  int32_t nParam = 0;
  m_pUpdater->GetInput(0, &pEntity, &nParam);
  EXPECT_EQ(pEntity, pGroup);
  EXPECT_EQ(nParam, kZParamObjGlobalSize);
  m_pUpdater->GetInput(1, &pEntity, &nParam);
  EXPECT_EQ(pEntity, pShape->GetKinematicState());
  EXPECT_EQ(nParam, kZParamAll);
  m_pUpdater->GetInput(2, &pEntity, &nParam);
  EXPECT_EQ(pEntity, pShape->GetGeometry());
  EXPECT_TRUE(pShape->GetGeometry()->GetReaderProcessors().Contains(m_pUpdater));
  // Only the shape has a box so far.
  ExpectBox(CZVector3(2.5f, 1.5f, 0.5f), CZVector3(3.5f, 2.5f, 1.5f));
  // A second shape: the box is the union of both world boxes, and it is read as a state and a geometry.
  CZShape* pOther = Cube(4, CZVector3(-4, 0, 0), 1.0f);
  m_pSelection->Select(pOther);
  EXPECT_EQ(m_pUpdater->Evaluate(), kZOk);
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 5);
  EXPECT_EQ(NewInputUpdates(), 1);
  // The cube at x = -4 with half size 1 spans -5 to -3, and the first one spans 2.5 to 3.5. The
  // union runs from -5 to 3.5, which is the 8.5 checked below.
  ExpectBox(CZVector3(-5, -1, -1), CZVector3(3.5f, 2.5f, 1.5f));
  CZVector3 size;
  m_pSelection->GetParamVct3(kZParamObjGlobalSize, 3, size);
  EXPECT_NEAR(size[0], 8.5f, 1e-5f);
  // Nothing changed: no new inputs.
  m_pUpdater->Evaluate();
  EXPECT_EQ(NewInputUpdates(), 0);
}

TEST_F(CZSelectionBBoxUpdaterTest, TurnedAndScaledShapesGiveTheUnionOfTheirCarriedCorners) {
  const float angles[][3] = {{0.3f, -1.1f, 2.0f}, {0.0f, 0.0f, 0.7853982f}, {1.2f, 0.4f, -0.2f}};
  // The last row mirrors x with a negative scale, so a carried corner that was the minimum becomes
  // the maximum. Carrying only the two extreme corners would not survive this or the rotations.
  const float scales[][3] = {{2.0f, 0.5f, 1.5f}, {1.0f, 1.0f, 1.0f}, {-1.0f, 3.0f, 0.25f}};
  CZBox3D expected;
  for (int i = 0; i < 3; ++i) {
    CZShape* pShape = Cube(i, CZVector3(static_cast<float>(i) * 2.0f, -1.0f, 0.5f), 0.5f + 0.25f * i);
    CZFullKS* pState = ZKindCast<CZFullKS>(pShape->GetKinematicState());
    CZOri rotation;
    rotation.SetEuler(angles[i][0], angles[i][1], angles[i][2]);
    pState->SetRotation(rotation);
    pState->SetScale(CZVector3(scales[i][0], scales[i][1], scales[i][2]));
    m_pSelection->Select(pShape);
    // The oracle: every corner carried by the state, one by one.
    CZVector3 corners[8];
    pShape->GetBBox()->GetCorners(corners);
    for (CZVector3& c : corners) {
      pState->LocalToGlobalPointInPlace(c);
      expected.AddPoint(c);
    }
  }
  m_pUpdater->Evaluate();
  CZVector3 centre, size;
  expected.GetCenter(centre);
  expected.GetSize(size);
  ExpectBox(centre - size * 0.5f, centre + size * 0.5f);
}

TEST_F(CZSelectionBBoxUpdaterTest, UnselectingTheOnlyShapeRebuildsAtTheNextEvaluation) {
  CZShape* pShape = Cube(5, CZVector3(1, 1, 1), 1.0f);
  m_pSelection->Select(pShape);
  m_pUpdater->Evaluate();
  NewInputUpdates();
  m_pSelection->Unselect(pShape);
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 2);  // lazily: the gesture does not touch the updater
  EXPECT_TRUE(m_pUpdater->HasInputsChanged());
  m_pUpdater->Evaluate();
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 0);
  EXPECT_EQ(NewInputUpdates(), 1);
  EXPECT_FALSE(pShape->GetKinematicState()->GetReaderProcessors().Contains(m_pUpdater));
  EXPECT_TRUE(m_pSelection->GetBBox()->IsEmpty());
}

TEST_F(CZSelectionBBoxUpdaterTest, RemovedInputsLeaveTheirListsAndDeletedObjectsAreSkipped) {
  CZCompositeObject* pGroup = Group(1);
  CZShape* pShape = Cube(2, CZVector3(0, 0, 0), 1.0f);
  m_pSelection->Select(pGroup);
  m_pSelection->Select(pShape);
  m_pUpdater->Evaluate();
  NewInputUpdates();
  // The geometry going away takes the state input with it.
  m_pUpdater->RemoveInput(pShape->GetGeometry(), kZParamObjGlobalSize);
  // The size parameter does not match how the geometry was registered, so nothing is removed. The
  // second call names the whole object and takes two inputs at once, 3 down to 1, leaving the
  // group.
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 3);
  m_pUpdater->RemoveInput(pShape->GetGeometry(), kZParamAll);
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 1);
  EXPECT_EQ(NewInputUpdates(), 1);
  m_pUpdater->RemoveInput(pShape, kZParamAll);  // in no list
  EXPECT_EQ(NewInputUpdates(), 0);
  // Deleting the selected shape while not running leaves an entry without object.
  m_Framework.m_bStopped = true;
  m_Framework.DeleteObject(pShape, false);
  m_Framework.m_bStopped = false;
  // The entry of the deleted shape still counts next to the group's, so Evaluate has to step over
  // an entry whose object is gone.
  EXPECT_EQ(m_pSelection->GetEntryCount(), 2);
  m_Framework.DeleteObject(pGroup, false);
  EXPECT_EQ(m_pUpdater->Evaluate(), kZOk);
  EXPECT_EQ(m_pUpdater->GetNbInputs(), 0);
  EXPECT_TRUE(m_pSelection->GetBBox()->IsEmpty());
}

}  // namespace
