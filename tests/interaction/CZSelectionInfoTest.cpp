/*
 * Exercises the selection object: which objects it accepts, the ID and mode texts it publishes,
 * how picks are resolved, what deletions do to it, how it is read from a stream and how it draws.
 * Changes are made either directly on the selection or through the sensor, which applies an object
 * in its current mode and then fires. A gesture is bracketed by BeginChanges and EndChanges, and
 * FireChanges turns what changed into one firing. Reading the log with Fired also empties it, so
 * tests call it once after set-up to start clean.
 */
#include "CZSelectionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CZBBoxUpdater.h"
#include "CZMaterial.h"
#include "CZRecordingGraphPort.h"
#include "CZWorldStreamBuilder.h"
#include "ZSelectionFixture.h"
#include "ZSensorRecord.h"

namespace {

class CZSelectionInfoTest : public CZSelectionFixture {};

TEST_F(CZSelectionInfoTest, OneGestureSelectingTwoObjectsReportsBothAndFiresOnce) {
  CZNullObject* p3 = Null(3);
  CZNullObject* p5 = Null(5);
  m_pSelection->BeginChanges();
  m_pSelection->Select(p3);
  m_pSelection->Select(p5);
  m_pSelection->Select(p3);  // already selected: nothing more
  m_pSelection->EndChanges();
  m_pSensor->FireChanges();
  EXPECT_EQ(Selected(), "3 5");
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelNewlySelectedIDs, 0), "3 5");
  // The repeated Select of 3 must not add a second entry, so the count stays at 2 and the texts
  // list 3 once.
  EXPECT_EQ(m_pSelection->GetParamLong(kZParamSelEntryCount, 0), 2);
  EXPECT_TRUE(IsSelected(p3) && IsSelected(p5));
  EXPECT_EQ(Fired(), "changed");

  // A new gesture starts with empty change texts.
  m_pSelection->BeginChanges();
  m_pSelection->Unselect(p3);
  EXPECT_EQ(Selected(), "5");
  // Without the reset at BeginChanges this text would still say "3 5" from the gesture before, and
  // listeners would take old objects for new ones.
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelNewlySelectedIDs, 0), "");
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelUnselectedIDs, 0), "3");
  EXPECT_FALSE(IsSelected(p3));
}

TEST_F(CZSelectionInfoTest, ApplyModesOnASelectedAndAnUnselectedObject) {
  struct SZCase {
    int32_t nMode;
    bool bTargetSelected;
    const char* szSelected;
    const char* szFired;
  };
  // The selection holds 1 (and 2 when the target is selected) before the gesture.
  const SZCase cases[] = {
      {kZSelectReplace, true, "1 2", ""},
      {kZSelectReplace, false, "2", "changed"},
      {kZSelectToggle, true, "1", "changed"},
      {kZSelectToggle, false, "1 2", "changed"},
      {kZSelectAdd, true, "1 2", ""},
      {kZSelectAdd, false, "1 2", "changed"},
      {7, false, "1", ""},
  };
  CZNullObject* p1 = Null(1);
  CZNullObject* p2 = Null(2);
  for (const SZCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.nMode) + (c.bTargetSelected ? " selected" : " unselected"));
    // The objects are shared by the cases, so the selection is rebuilt from nothing for each one
    // before the mode is applied.
    m_pSelection->UnselectAll();
    m_pSelection->Select(p1);
    if (c.bTargetSelected) m_pSelection->Select(p2);
    // Drops firings left over from the set-up, so that the check below sees only those of the
    // gesture.
    Fired();
    m_pSensor->SetParamLong(kZParamSelSensorMode, 0, c.nMode);
    if (c.nMode > 2) {
      // The setter ignores the mode: the selection's own operation is asked instead.
      EXPECT_EQ(m_pSensor->GetMode(), kZSelectAdd);
      m_pSelection->BeginChanges();
      m_pSelection->ApplyToObject(p2, c.nMode);
      m_pSelection->EndChanges();
      m_pSensor->FireChanges();
    } else {
      m_pSensor->ApplyObject(p2);
    }
    EXPECT_EQ(Selected(), c.szSelected);
    EXPECT_EQ(Fired(), c.szFired);
  }
}

TEST_F(CZSelectionInfoTest, TogglingOffTheOnlyObjectReportsTheSelectionCleared) {
  CZNullObject* p4 = Null(4);
  m_pSensor->SetParamLong(kZParamSelSensorMode, 0, kZSelectToggle);
  m_pSensor->ApplyObject(p4);
  EXPECT_EQ(Fired(), "changed");
  m_pSensor->ApplyObject(p4);
  EXPECT_EQ(Selected(), "");
  // An empty result is reported as "cleared" in place of "changed", not in addition to it.
  EXPECT_EQ(Fired(), "cleared");
  // Clearing an empty selection changes nothing and fires nothing.
  m_pSensor->ClearSelection();
  EXPECT_EQ(Fired(), "");
}

TEST_F(CZSelectionInfoTest, CommonModesKeepTheFirstObjectsOrder) {
  struct SZCase {
    // One pair per object: its translation mode IDs, then its rotation mode IDs.
    std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> objects;
    const char* szTranslation;
    const char* szRotation;
  };
  const SZCase cases[] = {
      // X-Axis Free / Free Horizontal X-Axis; Roll and an unnamed 99 / everything.
      {{{{3, 1}, {11, 99}}, {{1, 9, 3}, {1, 11, 99}}}, "X-Axis Free", "Roll"},
      {{{{9, 10}, {13}}, {{3}, {13}}, {{9}, {13}}}, "", "Tilt or Turn"},
      {{{{14, 11, 5}, {}}}, "Back/Front Front/Back Z-Axis", ""},
      {{}, "", ""},
  };
  // Runs on across the cases, because objects from earlier cases stay in the world and must not
  // share an ID with later ones.
  int32_t nID = 0;
  for (const SZCase& c : cases) {
    m_pSelection->UnselectAll();
    for (const auto& modes : c.objects) {
      CZNullObject* pObject = Null(nID++);
      // Empties the lists first, so that an object holds exactly the modes of its case and none it
      // was created with.
      Info(pObject)->SetModes({}, {});
      for (int32_t n : modes.first) Info(pObject)->m_Translation.Append(n);
      for (int32_t n : modes.second) Info(pObject)->m_Rotation.Append(n);
      m_pSelection->Select(pObject);
    }
    EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelTranslationModes, 0), c.szTranslation);
    EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelRotationModes, 0), c.szRotation);
  }
  // Unselecting recomputes from the rest.
  CZNullObject* pA = Null(100);
  CZNullObject* pB = Null(101);
  Info(pA)->SetModes({3, 1}, {});
  Info(pB)->SetModes({1}, {});
  m_pSelection->UnselectAll();
  m_pSelection->Select(pA);
  m_pSelection->Select(pB);
  EXPECT_STREQ(m_pSelection->GetCommonTranslationModes().GetText(), "Free");
  // The common list had shrunk to mode 1 because of the second object. Taking modes out of that
  // list could not restore mode 3, so it has to be made again from the objects that remain.
  m_pSelection->Unselect(pB);
  EXPECT_STREQ(m_pSelection->GetCommonTranslationModes().GetText(), "X-Axis Free");
}

TEST_F(CZSelectionInfoTest, OnlyMacroObjectsAreSelected) {
  CZNullObject* pPlain = Null(-1);
  m_pSelection->Select(pPlain);
  // Null and an object without an ID are both ignored without an entry being made, and unselecting
  // something that was not selected is harmless.
  m_pSelection->Select(nullptr);
  m_pSelection->Unselect(pPlain);
  EXPECT_EQ(m_pSelection->GetEntryCount(), 0);
  EXPECT_EQ(m_pSelection->FindSelectableOwner(pPlain), nullptr);
}

TEST_F(CZSelectionInfoTest, PickTargetsClimbOutOfSelectedMacroObjects) {
  // outer (selectable) > middle (selectable) > inner (selectable) > part (plain)
  CZCompositeObject* pOuter = Group(1);
  CZCompositeObject* pMiddle = Group(2, pOuter);
  CZCompositeObject* pInner = Group(3, pMiddle);
  CZNullObject* pPart = Null(-1, pInner);
  EXPECT_EQ(m_pSelection->FindSelectableOwner(pPart), pInner);
  EXPECT_EQ(m_pSelection->FindPickTarget(pPart), pInner);
  m_pSelection->Select(pInner);
  EXPECT_EQ(m_pSelection->FindSelectedOwner(pPart), pInner);
  // The nearest owner is already selected, so the pick moves one level out. This lets repeated
  // presses on the same part walk from inner to outer groups.
  EXPECT_EQ(m_pSelection->FindPickTarget(pPart), pMiddle);
  m_pSelection->Select(pMiddle);
  EXPECT_EQ(m_pSelection->FindPickTarget(pPart), pOuter);
  // Everything up to the top selected: the object's own owner.
  m_pSelection->Select(pOuter);
  EXPECT_EQ(m_pSelection->FindPickTarget(pPart), pInner);
  // A press through the sensor in replace mode picks the enclosing one: nothing changes here.
  m_pSelection->UnselectAll();
  m_pSelection->Select(pInner);
  Fired();
  EXPECT_TRUE(m_pSensor->PickObject(pPart));
  // With 3 selected, a press on the part resolves to 2, and replace mode then drops 3.
  EXPECT_EQ(Selected(), "2");
  EXPECT_EQ(Fired(), "changed");
}

TEST_F(CZSelectionInfoTest, APickListKeepsOnlyTheOutermostTargets) {
  CZCompositeObject* pGroup = Group(10);
  CZNullObject* pA = Null(11, pGroup);
  CZNullObject* pB = Null(12, pGroup);
  CZNullObject* pOther = Null(13);
  CZNullObject* pHidden = Null(14, nullptr, false);
  CZPtrFArray<CZObject> objects, out;
  // The list mixes the order on purpose: a child before its group, another child after it, an
  // object made with a false last argument, and a repeated 13.
  for (CZObject* p :
       {static_cast<CZObject*>(pA), static_cast<CZObject*>(pOther), static_cast<CZObject*>(pGroup),
        static_cast<CZObject*>(pB), static_cast<CZObject*>(pHidden), static_cast<CZObject*>(pOther)})
    objects.Append(p);
  m_pSelection->ResolvePickList(objects, true, out);
  // 11 and 12 are covered by their group 10, 14 is left out, and the second 13 adds nothing.
  // Object 13 comes first in the result although child 11 headed the input, since 10 takes its
  // place where the group itself is listed.
  ASSERT_EQ(out.GetCount(), 2);
  EXPECT_EQ(out.GetAt(0), pOther);
  EXPECT_EQ(out.GetAt(1), pGroup);
  // Through a band: the group only, with the other object.
  m_pSensor->SelectBandObjects(&objects);
  EXPECT_EQ(Selected(), "13 10");
}

TEST_F(CZSelectionInfoTest, ADeletedSelectedObjectKeepsItsIDUntilTheTextIsRebuilt) {
  CZNullObject* p7 = Null(7);
  CZNullObject* p8 = Null(8);
  CZNullObject* p9 = Null(9);
  m_pSelection->Select(p7);
  m_pSelection->Select(p8);
  m_pSelection->Select(p9);
  // Not running: the framework deletes it without unselecting.
  m_Framework.m_bStopped = true;
  m_Framework.DeleteObject(p8, false);
  m_Framework.m_bStopped = false;
  // The text is stored, not made on request, so it still names 8 after the deletion. The entry is
  // still counted as well, but it hands out null, which callers must check for.
  EXPECT_EQ(Selected(), "7 8 9");
  EXPECT_EQ(m_pSelection->GetParamLong(kZParamSelEntryCount, 0), 3);
  EXPECT_EQ(m_pSelection->GetEntryObject(1), nullptr);
  m_pSelection->Unselect(p9);
  // Unselecting 9 rebuilds the text from live objects, which drops 8 too. The count only falls
  // from 3 to 2, because the dead entry for 8 is still in the list.
  EXPECT_EQ(Selected(), "7");
  EXPECT_EQ(m_pSelection->GetParamLong(kZParamSelEntryCount, 0), 2);
  m_pSelection->BeginChanges();
  m_pSelection->UnselectAll();
  EXPECT_EQ(m_pSelection->GetParamLong(kZParamSelEntryCount, 0), 0);
  // Only 7 can be reported as unselected, since the dead entry has no object left to take an ID
  // from.
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelUnselectedIDs, 0), "7");
}

TEST_F(CZSelectionInfoTest, CommonModesForgetAnObjectDeletedSinceTheyWereMade) {
  CZNullObject* pA = Null(1);
  CZNullObject* pB = Null(2);
  CZNullObject* pC = Null(3);
  Info(pA)->SetModes({1, 3}, {});
  Info(pB)->SetModes({1}, {});
  Info(pC)->SetModes({3, 1}, {});
  m_pSelection->Select(pA);
  m_pSelection->Select(pB);
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelTranslationModes, 0), "Free");
  m_Framework.m_bStopped = true;
  m_Framework.DeleteObject(pB, false);
  m_Framework.m_bStopped = false;
  m_pSelection->Select(pC);
  // Narrowing the stored "Free" by the new object would give "Free" again. The expected text needs
  // a fresh pass over the live objects, 1 with modes 1 and 3 and then 3 with 3 and 1, in the order
  // of the first.
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelTranslationModes, 0), "Free X-Axis");
}

TEST_F(CZSelectionInfoTest, DeletionsWhileRunningUnselectAndDeferredOnesFireOnce) {
  ASSERT_TRUE(m_Framework.IsRunning());
  CZNullObject* p1 = Null(1);
  CZNullObject* p2 = Null(2);
  CZNullObject* p3 = Null(3);
  // Add mode lets the three calls build up one selection; in replace mode only the last object
  // would remain.
  m_pSensor->SetParamLong(kZParamSelSensorMode, 0, kZSelectAdd);
  for (CZNullObject* p : {p1, p2, p3}) m_pSensor->ApplyObject(p);
  Fired();
  m_Framework.DeleteObject(p1, false);
  // Unlike a deletion while stopped, this one removes the entry at once, so text and count agree.
  EXPECT_EQ(Selected(), "2 3");
  EXPECT_EQ(m_pSelection->GetEntryCount(), 2);
  // Two deletions in one tick: one batch, one firing, both ids reported.
  m_Framework.QueueEntityRemoval(p2);
  m_Framework.QueueEntityRemoval(p3);
  // The queued removals are handled together here, so their IDs land in one change text instead of
  // the second overwriting the first.
  m_Framework.ProcessDeferredRemovals();
  EXPECT_EQ(Selected(), "");
  EXPECT_STREQ(m_pSelection->GetParamString(kZParamSelUnselectedIDs, 0), "2 3");
  EXPECT_EQ(Fired(), "cleared");
  // Deleting the selection itself takes its sensor and updater with it.
  m_Framework.DeleteObject(m_pSelection, false);
  EXPECT_EQ(m_Framework.GetInteractionMgr()->GetSelectionSensor(), nullptr);
  EXPECT_EQ(m_Framework.FindProcessorByClass(kZClassSelectionBBoxUpdater), nullptr);
  // The object is gone, so the fixture's pointer is cleared to keep later code from using it.
  m_pSelection = nullptr;
}

TEST_F(CZSelectionInfoTest, ADragTakesTheSelectedObjectsThatAllowItsChannelAndMode) {
  CZNullObject* pFree = Null(1);
  CZNullObject* pHorizontal = Null(2);
  CZNullObject* pLocked = Null(3);
  Info(pFree)->SetModes({1, 3}, {1});
  Info(pHorizontal)->SetModes({9}, {10});
  Info(pLocked)->SetModes({}, {});
  CZPtrFArray<CZObject> out;
  m_pSelection->CollectManipulable(kZManipChannelPosition, 1, 1, out);
  EXPECT_EQ(out.GetCount(), 0);  // nothing selected
  // Selected in this order because the results are compared by position: the scale case expects
  // the same sequence back.
  for (CZNullObject* p : {pLocked, pHorizontal, pFree}) m_pSelection->Select(p);
  struct SZCase {
    int32_t nChannel, nMove, nRotation;
    std::vector<CZObject*> expected;
  };
  const SZCase cases[] = {
      {kZManipChannelPosition, 1, 0, {pFree}},
      {kZManipChannelPosition, 9, 0, {pHorizontal}},
      {kZManipChannelPosition, 5, 0, {}},
      {kZManipChannelOrientation, 1, 10, {pHorizontal}},
      {kZManipChannelScale, 0, 0, {pLocked, pHorizontal, pFree}},
      {20002001, 1, 1, {}},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.nChannel);
    // The same array is used for all rows, so the call has to empty it before filling it, or the
    // counts would add up.
    m_pSelection->CollectManipulable(c.nChannel, c.nMove, c.nRotation, out);
    ASSERT_EQ(out.GetCount(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < out.GetCount(); ++i) EXPECT_EQ(out.GetAt(i), c.expected[static_cast<size_t>(i)]);
  }
}

TEST_F(CZSelectionInfoTest, ADeletedMaterialLeavesTheSelectionWithoutOne) {
  CZProperty* pMaterial = m_Framework.CreateProperty(kZClassMaterial);
  m_Framework.AddProperty(pMaterial, 0);
  m_pSelection->SetMaterial(pMaterial, false);
  EXPECT_EQ(m_pSelection->GetMaterial(), pMaterial);
  // The selection counts as an owner of the material, and deleting the material has to clear its
  // pointer, or drawing below would go through a dead one.
  EXPECT_EQ(pMaterial->GetOwnerCount(), 1);
  m_Framework.DeleteProperty(pMaterial);
  EXPECT_EQ(m_pSelection->GetMaterial(), nullptr);
  CZShape* pShape = Cube(1, CZVector3(0, 0, 0), 1.0f);
  m_pSelection->Select(pShape);
  SZDisplayOptions options;
  CZRecordingGraphPort port;
  m_pSelection->DrawGizmo(&options, &port);  // draws with no material at all
  EXPECT_FALSE(port.m_Points.empty());
}

TEST_F(CZSelectionInfoTest, ParametersAndTheirWritability) {
  EXPECT_FALSE(m_pSelection->IsParamWritable(kZParamSelSelectedIDs));
  EXPECT_FALSE(m_pSelection->IsParamWritable(kZParamSelEntryCount));
  EXPECT_TRUE(m_pSelection->IsParamWritable(kZParamSelDrawBox));
  EXPECT_TRUE(m_pSelection->IsParamAnimatable(kZParamSelAlertColor));
  m_pSelection->SetParamBool(kZParamSelDrawCorners, false);
  EXPECT_FALSE(m_pSelection->GetParamBool(kZParamSelDrawCorners));
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  m_pSelection->SetParamColor(kZParamSelAlertColor, 0, CZColor(0.0f, 1.0f, 0.0f, 1.0f));
  CZColor bad;
  // One component that is not a number is enough to refuse the whole colour. The green set before
  // must still read 1.
  bad[0] = fNaN;
  m_pSelection->SetParamColor(kZParamSelAlertColor, 0, bad);
  CZColor out;
  m_pSelection->GetParamColor(kZParamSelAlertColor, 0, out);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_TRUE(m_pSelection->IsSelectionInfo());
  EXPECT_FALSE(m_pSelection->CanTranslate());
}

// The record as a world chunk carries it: the object data, then the flags and colour.
std::vector<uint8_t> SelectionRecord(CZSelectionInfo& selection, int16_t nMajor, int16_t nMinor,
                                     int16_t nBuild, const float* pColor) {
  CZOMemoryStream stream;
  ZPrepareStreamFile(stream, nMajor, nMinor, nBuild);
  // The qualified call writes the base object's part only, so that the flags and colour after it
  // can be laid out by hand for a chosen build, including builds without a colour.
  selection.CZUnitObject::WriteData(stream);
  // The two flags come back as draw box false and draw corners true, which the reading test
  // checks.
  stream.WriteFlags2(false, true);
  // A null colour writes nothing at all, which is the layout of the older record.
  for (int i = 0; pColor && i < 4; ++i) stream.WriteFloat(pColor[i]);
  const uint8_t* p = stream.GetData();
  return std::vector<uint8_t>(p, p + stream.GetSize());
}

TEST_F(CZSelectionInfoTest, TheDataReadsTheColourOnlyAfter3045AndRefusesNonFiniteOnes) {
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const float bad[4] = {0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f};
  struct SZCase {
    int16_t nBuild;
    const float* pColor;
    int nExpected;
    float fGreen;
  };
  // Build 45 has no colour, so green keeps its starting value 0. Build 46 carries one and reads 1.
  // The infinite component in the last row must make the read fail.
  const SZCase cases[] = {{45, nullptr, kZOk, 0.0f}, {46, green, kZOk, 1.0f}, {46, bad, kZReadError, 0.0f}};
  for (const SZCase& c : cases) {
    SCOPED_TRACE(c.nBuild);
    CZSelectionInfo source, target;
    std::vector<uint8_t> bytes = SelectionRecord(source, 3, 0, c.nBuild, c.pColor);
    CZWorldStreamReader reader(bytes, 3, 0, c.nBuild);
    int nResult = target.ReadData(reader.Stream());
    // Failures are folded into one value, so a case only tells success from failure and does not
    // depend on the exact negative code.
    EXPECT_EQ(nResult < 0 ? kZReadError : kZOk, c.nExpected);
    if (nResult < 0) continue;
    EXPECT_EQ(reader.Stream().GetBytesLeft(), 0);
    EXPECT_FALSE(target.GetParamBool(kZParamSelDrawBox));
    EXPECT_TRUE(target.GetParamBool(kZParamSelDrawCorners));
    CZColor color;
    target.GetParamColor(kZParamSelAlertColor, 0, color);
    EXPECT_EQ(color[1], c.fGreen);
  }
}

TEST_F(CZSelectionInfoTest, DrawsOneObjectsBoxInItsAlertColourOrEveryObjectsCorners) {
  CZShape* pA = Cube(1, CZVector3(0, 0, 0), 1.0f);
  CZShape* pB = Cube(2, CZVector3(5, 0, 0), 1.0f);
  SZDisplayOptions options;
  CZRecordingGraphPort none;
  m_pSelection->DrawGizmo(&options, &none);
  EXPECT_TRUE(none.m_Calls.empty());
  m_pSelection->Select(pA);
  Info(pA)->SetBit(kZMacroInfoColliding, true);
  CZRecordingGraphPort one;
  m_pSelection->DrawGizmo(&options, &one);
  ASSERT_FALSE(one.m_Points.empty());
  // The alert colour while the object collides, drawn in the object's frame (no corners for one).
  for (const auto& point : one.m_Points) {
    EXPECT_EQ(point.fRGBA[0], 1.0f);
    EXPECT_EQ(point.fRGBA[1], 0.0f);
  }
  m_pSelection->Select(pB);
  // Nothing evaluates the box updater in this test, so the box over both objects is brought up to
  // date by hand before drawing.
  m_pSelection->UpdateBBox();
  m_pSelection->SetParamBool(kZParamSelDrawBox, false);
  CZRecordingGraphPort several;
  // An unusual width is set first, so that the check after drawing shows it was restored and not
  // merely left at its default.
  several.SetLineWidth(3.0f);
  m_pSelection->DrawGizmo(&options, &several);
  // Corners for each object, each inside its own frame; the line width comes back.
  int nPushes = 0;
  for (const std::string& call : several.m_Calls) nPushes += call == "PushMatrix";
  // One push per selected object. The model view depth of 0 below shows that the pushes were
  // matched by pops.
  EXPECT_EQ(nPushes, 2);
  EXPECT_EQ(several.GetLineWidth(), 3.0f);
  EXPECT_EQ(several.GetModelViewDepth(), 0);
}

}  // namespace

namespace {

class CZSelectionGroupBoxTest : public CZSelectionFixture {
 protected:
  // Counts the box updaters that write to an object and checks that they are bound to it and
  // enabled. The search returns the index of the next match from i on, or a negative value when
  // there is none. With a single match at 0 it counts 1, goes on from 1, gets -1 and stops.
  int BoxUpdatersOf(CZObject* pObject) {
    int n = 0;
    for (int i = 0; (i = pObject->FindWriterProcessor(kZClassBBoxUpdater, -1, i)) >= 0; ++i) {
      auto* pUpdater = ZKindCast<CZBBoxUpdater>(pObject->GetWriterProcessors().GetAt(i));
      EXPECT_NE(pUpdater, nullptr);
      if (!pUpdater) continue;
      EXPECT_EQ(pUpdater->GetComposite(), pObject);
      EXPECT_TRUE(pUpdater->IsEnabled());
      ++n;
    }
    return n;
  }
};

TEST_F(CZSelectionGroupBoxTest, ASelectedGroupGetsOneBoxUpdater) {
  CZCompositeObject* pGroup = Group(1);
  // The cube has no ID, so it cannot be selected by itself; it is there to give the group a member
  // with a state and a geometry.
  Cube(-1, CZVector3(2, 0, 0), 0.5f, pGroup);
  CZNullObject* pNull = Null(2);
  m_pSelection->Select(pGroup);
  m_pSelection->Select(pNull);
  EXPECT_EQ(BoxUpdatersOf(pGroup), 1);
  // A null object has no members to enclose, so selecting it must not create an updater.
  EXPECT_EQ(pNull->FindWriterProcessor(kZClassBBoxUpdater, -1, 0), -1);
  // It follows the group's member.
  auto* pUpdater = ZKindCast<CZBBoxUpdater>(m_Framework.FindProcessorByClass(kZClassBBoxUpdater));
  ASSERT_NE(pUpdater, nullptr);
  EXPECT_EQ(pUpdater->GetMemberStates().GetCount(), 1);
  EXPECT_EQ(pUpdater->GetMemberGeometries().GetCount(), 1);
  // Selected again, the group keeps the one it has.
  m_pSelection->UnselectAll();
  m_pSelection->Select(pGroup);
  EXPECT_EQ(BoxUpdatersOf(pGroup), 1);
  // A group with its own updater from the stream gets none more.
  CZCompositeObject* pOther = Group(3);
  auto* pOwn = ZKindCast<CZBBoxUpdater>(m_Framework.CreateProcessor(kZClassBBoxUpdater));
  ASSERT_NE(pOwn, nullptr);
  // The updater is bound to its group before it joins the framework and before the group is
  // selected, so that Select finds it among the group's writers and makes no second one.
  pOwn->Init(pOther);
  m_Framework.AddProcessor(pOwn, 0, true);
  m_pSelection->Select(pOther);
  EXPECT_EQ(BoxUpdatersOf(pOther), 1);
}

}  // namespace
