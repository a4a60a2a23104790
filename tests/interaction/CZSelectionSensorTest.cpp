/*
 * Exercises a selection sensor that turns button presses and rubber-band releases into changes of
 * a bound selection. Most tests drive the fixture's sensor: they place the pointer, send a press
 * or release, then compare the selected ids and the logged events. Pressing on empty space starts
 * the band, so a press must come before any band query, drawing or release. Later tests write raw
 * records byte by byte and read them into new sensors to check bounds and failures.
 */
#include "CZSelectionSensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZRecordingGraphPort.h"
#include "ZSelectionFixture.h"
#include "ZSensorRecord.h"

namespace {

// The tests rely on the fixture's sensor starting enabled, in replace mode, with a yellow rubber
// band switched on.
class CZSelectionSensorTest : public CZSelectionFixture {};

TEST_F(CZSelectionSensorTest, InitBindsTheSelectionAndLeavesTheSensorDisabled) {
  // A local sensor is used because the fixture's one is already enabled and would hide the state
  // that Init leaves.
  CZSelectionSensor sensor;
  sensor.Init(m_pSelection);
  EXPECT_FALSE(sensor.IsEnabled());
  EXPECT_EQ(sensor.GetEventPortCount(), 2);
  EXPECT_STREQ(sensor.GetEventPortName(0), "OnSelectionChanged");
  EXPECT_STREQ(sensor.GetEventPortName(1), "OnSelectionCleared");
  EXPECT_EQ(sensor.GetWatched(0), m_pSelection);
  EXPECT_EQ(sensor.GetCursorKind(), 7);
  EXPECT_TRUE(sensor.IsRubberBand());
  EXPECT_FALSE(sensor.HasPersistentName());
  EXPECT_TRUE(sensor.IsKindOf(199) && sensor.IsKindOf(216));
  // Disabled, it consumes no press.
  EXPECT_FALSE(sensor.OnButtonDown(0, Null(1)));
  // Reset must drop the binding that Init made, so the selection reads back as null.
  sensor.Reset();
  EXPECT_EQ(sensor.GetSelection(), nullptr);
}

TEST_F(CZSelectionSensorTest, ModeAndPickSettingSettersIgnoreValuesOutOfRange) {
  // Each pair is the value set and the value then read. Rows depend on the ones before: 3 and -1
  // are refused, so the 2 from the first row stays until 0 replaces it.
  const int32_t modes[][2] = {{2, 2}, {3, 2}, {-1, 2}, {0, 0}};
  for (const auto& c : modes) {
    m_pSensor->SetParamLong(kZParamSelSensorMode, 0, c[0]);
    EXPECT_EQ(m_pSensor->GetParamLong(kZParamSelSensorMode, 0), c[1]) << c[0];
  }
  // The accepted range is 1 to 19 inclusive. 20 and 0 are ignored and leave 19 in place, which 12
  // then replaces.
  const int32_t picks[][2] = {{1, 1}, {19, 19}, {20, 19}, {0, 19}, {12, 12}};
  for (const auto& c : picks) {
    m_pSensor->SetParamLong(kZParamSelSensorPickSetting, 0, c[0]);
    EXPECT_EQ(m_pSensor->GetParamLong(kZParamSelSensorPickSetting, 0), c[1]) << c[0];
  }
  EXPECT_TRUE(m_pSensor->IsParamWritable(kZParamSelSensorMode));
  EXPECT_FALSE(m_pSensor->IsParamWritable(kZParamAll));
  CZColor bad(1, 1, 1, 1);
  bad[2] = std::numeric_limits<float>::quiet_NaN();
  m_pSensor->SetParamColor(kZParamSelSensorBandColor, 0, bad);
  EXPECT_EQ(m_pSensor->GetBandColor()[2], 0.0f);  // the yellow of the set-up stays
}

TEST_F(CZSelectionSensorTest, APressOnEmptySpaceClearsAndStartsABandOfAtLeastFourPixels) {
  m_pSelection->Select(Null(1));
  Pointer(40, 50);
  EXPECT_TRUE(m_pSensor->OnButtonDown(0, nullptr));
  EXPECT_EQ(Selected(), "");
  EXPECT_EQ(Fired(), "cleared");
  EXPECT_TRUE(m_pSensor->IsDragging());
  // x and y are the pointer position; cx, cy, w and h are the expected centre and size of the
  // band, in pixels.
  struct SZCase {
    int32_t x, y, cx, cy, w, h;
  };
  // The press stays at (40, 50). A pointer at (43, 47) spans 3 by 3 pixels, raised to 4 by 4, and
  // its centre (41.5, 48.5) is cut to (41, 48). At (20, 51) only the height of 1 is raised, while
  // the width stays 20.
  const SZCase cases[] = {{42, 52, 41, 51, 4, 4},
                          {40, 50, 40, 50, 4, 4},
                          {30, 60, 35, 55, 10, 10},
                          {43, 47, 41, 48, 4, 4},
                          {20, 51, 30, 50, 20, 4}};
  for (const SZCase& c : cases) {
    Pointer(c.x, c.y);
    int32_t cx = 0, cy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_pSensor->GetBandRect(&cx, &cy, &w, &h));
    EXPECT_EQ(cx, c.cx) << c.x << "," << c.y;
    EXPECT_EQ(cy, c.cy) << c.x << "," << c.y;
    EXPECT_EQ(w, c.w) << c.x << "," << c.y;
    EXPECT_EQ(h, c.h) << c.x << "," << c.y;
  }
  // Another button ends nothing; the left one ends the band.
  EXPECT_FALSE(m_pSensor->OnButtonUp(1, nullptr));
  EXPECT_TRUE(m_pSensor->IsDragging());
  EXPECT_TRUE(m_pSensor->OnButtonUp(0, nullptr));
  EXPECT_FALSE(m_pSensor->IsDragging());
  // With no band the answer is false, and null output pointers are accepted.
  EXPECT_FALSE(m_pSensor->GetBandRect(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(m_pSensor->OnButtonUp(0, nullptr));
}

TEST_F(CZSelectionSensorTest, PressesByModeAndBand) {
  CZNullObject* pObject = Null(6);
  // Without the band a press on empty space is not consumed; in add mode nothing is cleared.
  m_pSensor->SetParamBool(kZParamSelSensorRubberBand, false);
  m_pSensor->SetParamLong(kZParamSelSensorMode, 0, kZSelectAdd);
  EXPECT_TRUE(m_pSensor->OnButtonDown(0, pObject));
  EXPECT_FALSE(m_pSensor->OnButtonDown(0, nullptr));
  EXPECT_EQ(Selected(), "6");
  // Button 2 is not consumed even over a selectable object.
  EXPECT_FALSE(m_pSensor->OnButtonDown(2, pObject));
  // A non-selectable object is empty space.
  CZNullObject* pLocked = Null(7, nullptr, false);
  m_pSensor->SetParamLong(kZParamSelSensorMode, 0, kZSelectReplace);
  EXPECT_FALSE(m_pSensor->OnButtonDown(0, pLocked));
  // The selection is cleared although the press returned false: with the band off, clearing does
  // not count as consuming.
  EXPECT_EQ(Selected(), "");
}

TEST_F(CZSelectionSensorTest, ABandReleaseSelectsTheOutermostObjectsOrClears) {
  CZCompositeObject* pGroup = Group(20);
  CZNullObject* pA = Null(21, pGroup);
  CZNullObject* pB = Null(22, pGroup);
  Pointer(10, 10);
  ASSERT_TRUE(m_pSensor->OnButtonDown(0, nullptr));
  Pointer(60, 60);
  CZPtrFArray<CZObject> inBand;
  // One member comes before the group and one after it, so the result must not depend on the order
  // of the list.
  inBand.Append(pA);
  inBand.Append(pGroup);
  inBand.Append(pB);
  EXPECT_TRUE(m_pSensor->OnButtonUp(0, &inBand));
  EXPECT_EQ(Selected(), "20");
  // Reading the log also empties it, so this discards the events of the first band before the next
  // one starts.
  Fired();
  // A band over nothing in replace mode clears.
  ASSERT_TRUE(m_pSensor->OnButtonDown(0, nullptr));
  EXPECT_EQ(Fired(), "cleared");
  CZPtrFArray<CZObject> empty;
  EXPECT_TRUE(m_pSensor->OnButtonUp(0, &empty));
  // The press had already cleared the selection, so releasing over nothing must not report a
  // second clear.
  EXPECT_EQ(Fired(), "");
}

TEST_F(CZSelectionSensorTest, TheBandIsDrawnInDeviceCoordinatesOnlyOnAPortWithArea) {
  CZRecordingGraphPort port;
  port.m_nWidth = 200;
  port.m_nHeight = 100;
  m_pSensor->DrawBand(&port);
  EXPECT_TRUE(port.m_Calls.empty());  // no band yet
  Pointer(50, 25);
  ASSERT_TRUE(m_pSensor->OnButtonDown(0, nullptr));
  Pointer(150, 75);
  m_pSensor->DrawBand(&port);
  ASSERT_EQ(port.m_Points.size(), 4u);
  // Pixels map to -1..1 with y pointing up. The press at (50, 25) on 200 by 100 gives x = 2 * 50 /
  // 200 - 1 = -0.5 and y = 1 - 2 * 25 / 100 = 0.5; the pointer at (150, 75) gives (0.5, -0.5).
  const float expected[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(port.m_Points[i].fXYZ[0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(port.m_Points[i].fXYZ[1], expected[i][1]) << i;
    EXPECT_FLOAT_EQ(port.m_Points[i].fXYZ[2], -0.9995f);
    EXPECT_EQ(port.m_Points[i].fRGBA[0], 1.0f);  // yellow
    EXPECT_EQ(port.m_Points[i].fRGBA[2], 0.0f);
  }
  // The vertices carry red 1 but the port's current red is 0 afterwards, and both matrix stacks
  // end at depth 0, so drawing leaves neither its colour nor a pushed matrix behind.
  EXPECT_EQ(port.GetColor()[0], 0.0f);
  EXPECT_EQ(port.GetModelViewDepth(), 0);
  EXPECT_EQ(port.GetProjectionDepth(), 0);
  // Width and height are tested separately, since either one at zero or below must stop the
  // drawing before any port call.
  for (int32_t size : {0, -5}) {
    CZRecordingGraphPort flat;
    flat.m_nWidth = size;
    m_pSensor->DrawBand(&flat);
    EXPECT_TRUE(flat.m_Calls.empty()) << size;
    CZRecordingGraphPort thin;
    thin.m_nHeight = size;
    m_pSensor->DrawBand(&thin);
    EXPECT_TRUE(thin.m_Calls.empty()) << size;
  }
  // A disabled sensor draws no band.
  m_pSensor->SetParamBool(kZParamSensorEnabled, false);
  CZRecordingGraphPort off;
  m_pSensor->DrawBand(&off);
  EXPECT_TRUE(off.m_Calls.empty());
}

TEST_F(CZSelectionSensorTest, WithoutASelectionEveryGestureAnswersFalse) {
  CZSelectionSensor sensor;
  sensor.SetUniverseMgr(&m_Framework);
  // Enabling the sensor and its band leaves the missing selection as the reason for each refusal.
  sensor.SetParamBool(kZParamSensorEnabled, true);
  sensor.SetParamBool(kZParamSelSensorRubberBand, true);
  CZNullObject* pObject = Null(1);
  EXPECT_FALSE(sensor.OnButtonDown(0, pObject));
  EXPECT_FALSE(sensor.OnButtonDown(0, nullptr));
  EXPECT_FALSE(sensor.PickObject(pObject));
  // These three calls return nothing to check; they must simply get through without a selection.
  sensor.ApplyObject(pObject);
  sensor.ClearSelection();
  sensor.FireChanges();
  EXPECT_FALSE(sensor.OnButtonUp(0, nullptr));
  EXPECT_FALSE(IsSelected(pObject));
}

// The record: sensor data, mode byte, pick byte, band bool, four floats, then the reference.
std::vector<uint8_t> Record(CZSelectionSensor& base, uint8_t nMode, uint8_t nPick, float fGreen,
                            bool bReference) {
  return ZBuildSensorRecord(
      base,
      [&](CZOStream& s) {
        // The bytes are written raw, so a record can hold values that the setters would refuse.
        s.WriteByte(nMode);
        s.WriteByte(nPick);
        s.WriteBool(true);
        s.WriteFloat(0.5f);
        s.WriteFloat(fGreen);
        s.WriteFloat(0.25f);
        s.WriteFloat(1.0f);
      },
      [&](CZOStream& s) { s.WriteLong(bReference ? 0 : -1); });
}

TEST_F(CZSelectionSensorTest, ARecordReadsBackWithItsBoundsAndColour) {
  struct SZCase {
    uint8_t nMode, nPick;
    float fGreen;
    int32_t nMode2, nPick2;
    bool bOk;
  };
  const float fInf = std::numeric_limits<float>::infinity();
  // An out-of-range mode or pick byte does not fail the read but falls back to 0 or 7: {200, 20}
  // reads as mode 0, pick 7. A colour component that is infinite or NaN fails the whole record.
  const SZCase cases[] = {
      {1, 12, 0.75f, 1, 12, true}, {3, 7, 0.75f, 0, 7, true},   {200, 20, 0.75f, 0, 7, true},
      {2, 0, 0.75f, 2, 7, true},   {0, 19, fInf, 0, 19, false}, {0, 19, std::nanf(""), 0, 19, false},
  };
  for (const SZCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.nMode) + " " + std::to_string(c.nPick));
    CZSelectionSensor base;
    base.SetUniverseMgr(&m_Framework);
    std::vector<uint8_t> bytes = Record(base, c.nMode, c.nPick, c.fGreen, false);
    CZSelectionSensor sensor;
    sensor.SetUniverseMgr(&m_Framework);
    int nResult = ZReadSensorRecord(sensor, bytes);
    if (!c.bOk) {
      EXPECT_EQ(nResult, kZReadError);
      // After a failed read the sensor's contents are not checked.
      continue;
    }
    ASSERT_GE(nResult, 0);
    EXPECT_EQ(sensor.GetMode(), c.nMode2);
    EXPECT_EQ(sensor.GetPickSetting(), c.nPick2);
    EXPECT_TRUE(sensor.IsRubberBand());
    EXPECT_EQ(sensor.GetBandColor()[1], c.fGreen);
    EXPECT_EQ(sensor.GetSelection(), nullptr);  // written without one
  }
  // Every truncation of a good record fails.
  CZSelectionSensor base;
  base.SetUniverseMgr(&m_Framework);
  std::vector<uint8_t> good = Record(base, 1, 12, 0.5f, false);
  EXPECT_TRUE(ZEveryCutFails(
      good,
      [&]() {
        // Each attempt gets a new sensor, so nothing read from one cut can carry over to the next.
        CZSelectionSensor* p = new CZSelectionSensor();
        p->SetUniverseMgr(&m_Framework);
        return p;
      },
      [](CZSensor* p) { delete p; }));
}

}  // namespace
