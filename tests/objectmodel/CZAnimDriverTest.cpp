/*
 * Checks animation drivers, which read a time from a source entity, turn it into a keyed map's
 * time through speed, offset and direction, and write the interpolated value to a target. The
 * fixture wires one float driver to a test entity acting as clock and to a manager that records
 * posted events, so a test sets a source time, evaluates, and looks at the target and the events.
 * Drivers link themselves into the objects they use, so a driver is reset before those objects are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZAnimDriver.h"
#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Bool.h"
#include "CZKeyedAnimMap_Color.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZKeyedAnimMap_Long.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"

namespace {

constexpr int32_t kZTestParam = 7001;

// A data map used as time source and as target: one float, one colour.
class CZTestValueEntity : public CZDataMap {
  ZDECLARE_CLASS_ID(9901, CZDataMap)
 public:
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override {
    return nParamID == kZTestParam ? m_fValue : CZDataMap::GetParamFloat(nParamID, nSpace);
  }
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override {
    if (nParamID != kZTestParam) return CZDataMap::SetParamFloat(nParamID, nSpace, fValue);
    m_fValue = fValue;
    // Only float and colour writes are counted; the other setters just store, so m_nWrites says
    // nothing about them.
    ++m_nWrites;
  }
  void GetParamColor(int32_t, int32_t, CZColor& out) override { out = m_cValue; }
  void SetParamColor(int32_t, int32_t, const CZColor& value) override {
    m_cValue = value;
    ++m_nWrites;
  }
  int32_t GetParamLong(int32_t, int32_t) override { return m_nValue; }
  void SetParamLong(int32_t, int32_t, int32_t nValue) override { m_nValue = nValue; }
  void GetParamOri(int32_t, int32_t, CZOri& out) override { out.Assign(m_Ori); }
  void SetParamOri(int32_t, int32_t nSpace, const CZOri& value) override {
    m_Ori.Assign(value);
    m_nSpace = nSpace;
  }
  void GetParamVct3(int32_t, int32_t, CZVector3& out) override { out = m_vValue; }
  void SetParamVct3(int32_t, int32_t nSpace, const CZVector3& value) override {
    m_vValue = value;
    m_nSpace = nSpace;
  }
  void SetParamBool(int32_t, bool bValue) override { m_bValue = bValue; }
  float m_fValue = 0.0f;
  int32_t m_nValue = 0;
  bool m_bValue = false;
  CZOri m_Ori;
  CZVector3 m_vValue;
  int32_t m_nSpace = -1;
  CZColor m_cValue;
  int m_nWrites = 0;
};

class CZRecordingUniverseMgr : public CZFakeUniverseMgr {
 public:
  void PostUniverseEvent(CZEntity* pEntity) override { m_Events.push_back(pEntity); }
  bool IsRunning() override { return m_bRunning; }
  CZClock* GetUniverseClock() override { return &m_Clock; }
  std::vector<CZEntity*> m_Events;
  bool m_bRunning = true;
  CZClock m_Clock;
};

// Callers list the keys in ascending time. Tangents are computed once at the end, when each key
// has its neighbours in the map.
void FillFloat(CZKeyedAnimMap_Float& map, const std::vector<std::pair<float, float>>& keys) {
  for (const auto& k : keys) {
    auto* pKey = static_cast<CZAnimKey_Float*>(map.CreateKey());
    pKey->m_nValueMode = kZKeyValueHeld;
    pKey->m_fTime = k.first;
    pKey->m_fValue = k.second;
    map.AppendKey(pKey);
  }
  map.UpdateAllTangents();
}

struct DriverFixture : public ::testing::Test {
  void SetUp() override {
    driver.SetUniverseMgr(&mgr);
    driver.SetTimeSource(&clock, kZTestParam);
  }
  // Unlinks the driver while the fixture's map and entities still exist. It runs after the test
  // body, so a test that binds a local map has to reset the driver itself.
  void TearDown() override { driver.Reset(); }
  // Plays the driver at one source time.
  int At(float t) {
    clock.m_fValue = t;
    return driver.Evaluate();
  }
  CZRecordingUniverseMgr mgr;
  CZTestValueEntity clock, target;
  CZKeyedAnimMap_Float map;
  CZFloatAnimDriver driver;
};

}  // namespace

TEST_F(DriverFixture, ClassAndDefaults) {
  for (int32_t id : {84, 82, 61, 60, 5, 4}) EXPECT_TRUE(driver.IsKindOf(id)) << id;
  EXPECT_EQ(driver.GetChunkTag(), 10604);
  EXPECT_EQ(driver.GetInterpKind(), 1);
  EXPECT_EQ(driver.GetPostExtrapolation(), 5);
  EXPECT_EQ(driver.GetSpeed(), 1.0f);
  CZBoolAnimDriver b;
  EXPECT_EQ(b.GetInterpKind(), 0);
  EXPECT_TRUE(driver.IsTimeDependent());
  EXPECT_TRUE(driver.YieldsToManipulator());
}

// Map time is (clock - offset) * speed going forward, and that result counted back from the map's
// end going backward. With speed 2 and offset 1, clock 3 gives (3 - 1) * 2 = 4 forward and 10 - 4
// = 6 backward.
TEST_F(DriverFixture, TimeMappingRoundTripsBothWays) {
  FillFloat(map, {{0, 0}, {10, 1}});
  driver.Bind(&map, &target, kZTestParam);
  driver.SetParamFloat(kZParamDriverSpeed, 0, 2.0f);
  driver.SetTimeOffset(1.0f);
  EXPECT_EQ(driver.ClockToMapTime(3.0f), 4.0f);
  driver.SetForward(false);
  EXPECT_EQ(driver.ClockToMapTime(3.0f), 6.0f);
  for (bool bForward : {true, false}) {
    driver.SetForward(bForward);
    for (float c : {-3.0f, 0.0f, 1.0f, 2.5f, 7.25f, 100.0f}) {
      EXPECT_FLOAT_EQ(driver.MapToClockTime(driver.ClockToMapTime(c)), c) << bForward;
      EXPECT_FLOAT_EQ(driver.ClockToMapTime(driver.MapToClockTime(c)), c) << bForward;
    }
  }
  // Backward, the play-once range runs from the map's end to its start and keeps its length.
  driver.SetForward(false);
  EXPECT_FLOAT_EQ(driver.GetStartClockTime(), 1.0f);
  // Ten units of map at speed 2 take 5 units of clock, and the offset of 1 puts the end at 6.
  EXPECT_FLOAT_EQ(driver.GetEndClockTime(), 6.0f);
  driver.SetForward(true);
  EXPECT_FLOAT_EQ(driver.GetStartClockTime(), 1.0f);
  EXPECT_FLOAT_EQ(driver.GetEndClockTime(), 6.0f);
  EXPECT_FLOAT_EQ(driver.GetClockDuration(), 5.0f);
  // With end mode 0 the play has no end of its own, so the universe clock's end is returned
  // instead.
  driver.SetPostExtrapolation(0);
  EXPECT_EQ(driver.GetEndClockTime(), mgr.m_Clock.GetEnd());
}

TEST_F(DriverFixture, SettingsAreNarrowedOrClamped) {
  // The mapping to map time multiplies by the speed and its inverse divides by it, so zero is
  // raised to 0.01.
  driver.SetParamFloat(kZParamDriverSpeed, 0, 0.0f);
  EXPECT_EQ(driver.GetSpeed(), 0.01f);
  driver.SetParamFloat(kZParamDriverSpeed, 0, std::nanf(""));
  EXPECT_EQ(driver.GetSpeed(), 0.01f);
  driver.SetParamLong(kZParamDriverEndMode, 0, 6);
  EXPECT_EQ(driver.GetPostExtrapolation(), 5);
  driver.SetParamBool(kZParamDriverCycle, true);
  EXPECT_EQ(driver.GetPreExtrapolation(), 2);
  EXPECT_TRUE(driver.GetParamBool(kZParamDriverCycle));
  driver.SetParamLong(kZParamDriverInterpKind, 0, 5);
  EXPECT_EQ(driver.GetInterpKind(), 1);
  driver.SetParamLong(kZParamDriverInterpKind, 0, 2);
  EXPECT_EQ(driver.GetInterpKind(), 2);
  CZColorAnimDriver colour;
  // Which interpolation kinds are valid depends on the driver class: the float driver takes 2,
  // while the colour driver ends up at 1 but takes 3.
  colour.SetParamLong(kZParamDriverInterpKind, 0, 2);
  EXPECT_EQ(colour.GetInterpKind(), 1);
  colour.SetParamLong(kZParamDriverInterpKind, 0, 3);
  EXPECT_EQ(colour.GetInterpKind(), 3);
  EXPECT_FALSE(driver.IsParamAnimatable(kZParamAll));
  EXPECT_TRUE(driver.IsParamAnimatable(kZParamDriverSpeed));
}

// The range from 1 to 3 has length 2, and whole lengths are added or removed until the time lies
// inside: 3.5 becomes 1.5, 0.5 becomes 2.5, and 11.25 less five lengths is 1.25. The end belongs
// to the range, so 3 stays 3.
TEST_F(DriverFixture, CyclingFoldsIntoTheRange) {
  FillFloat(map, {{1, 0}, {3, 1}});
  driver.Bind(&map, &target, kZTestParam);
  driver.SetParamBool(kZParamDriverCycle, true);
  for (bool bForward : {true, false}) {
    driver.SetForward(bForward);
    EXPECT_FLOAT_EQ(driver.CycleTime(3.5f), 1.5f);
    EXPECT_FLOAT_EQ(driver.CycleTime(0.5f), 2.5f);
    EXPECT_EQ(driver.CycleTime(3.0f), 3.0f);
    EXPECT_FLOAT_EQ(driver.CycleTime(11.25f), 1.25f);
  }
  // One key gives a range of length zero, which can't be folded; times on both sides yield the
  // key's time.
  CZKeyedAnimMap_Float one;
  FillFloat(one, {{2, 5}});
  driver.Bind(&one, &target, kZTestParam);
  EXPECT_EQ(driver.CycleTime(-7.0f), 2.0f);
  EXPECT_EQ(driver.CycleTime(9.0f), 2.0f);
  driver.Reset();  // before the local map goes
}

// A play-once driver posts one event when it passes the end at 7. The sample at 7.00005 lies
// barely past the end, and the later ones must not report the same crossing again.
TEST_F(DriverFixture, PlayOnceReportsTheEndOnce) {
  FillFloat(map, {{5, 0}, {7, 10}});
  driver.Bind(&map, &target, kZTestParam);
  driver.OnActivate();
  for (float t : {6.9f, 7.00005f, 7.1f, 7.5f, 8.0f}) EXPECT_EQ(At(t), kZOk);
  ASSERT_EQ(mgr.m_Events.size(), 1u);
  EXPECT_EQ(mgr.m_Events[0], &driver);
  EXPECT_EQ(target.m_fValue, 10.0f);  // the end value, written once more at the crossing
  // Back across the start: one more.
  for (float t : {6.0f, 5.0f, 4.5f, 4.0f}) At(t);
  EXPECT_EQ(mgr.m_Events.size(), 2u);
}

// While the source is before the offset of 5 there is no once-only rule: both evaluations post an
// event.
TEST_F(DriverFixture, SourceBeforeOffsetPostsEveryTime) {
  FillFloat(map, {{0, 0}, {2, 10}});
  driver.Bind(&map, &target, kZTestParam);
  driver.SetTimeOffset(5.0f);
  driver.SetPostExtrapolation(0);
  At(1.0f);
  At(2.0f);
  EXPECT_EQ(mgr.m_Events.size(), 2u);
}

// Source time 0.5 lies before the first key at 1. The default pre mode leaves the target alone, so
// the -1 survives; mode 0 holds the first key's value, 4.
TEST_F(DriverFixture, PreModeConstantWritesFirstValueElseNothing) {
  FillFloat(map, {{1, 4}, {2, 10}});
  driver.Bind(&map, &target, kZTestParam);
  target.m_fValue = -1.0f;
  At(0.5f);
  EXPECT_EQ(target.m_fValue, -1.0f);
  EXPECT_EQ(target.m_nWrites, 0);
  driver.SetPreExtrapolation(0);
  At(0.5f);
  EXPECT_EQ(target.m_fValue, 4.0f);
}

// Both keys hold 2, so the sum shows only how often it was applied. The driver reads the target,
// adds and writes back: 3 becomes 5, then 7, although the source time hasn't moved.
TEST_F(DriverFixture, RelativeAddsToTheTargetEachTick) {
  FillFloat(map, {{0, 2}, {10, 2}});
  driver.Bind(&map, &target, kZTestParam);
  driver.SetParamBool(kZParamDriverRelative, true);
  EXPECT_EQ(driver.GetNbInputs(), 3);
  target.m_fValue = 3.0f;
  At(1.0f);
  EXPECT_EQ(target.m_fValue, 5.0f);
  At(1.0f);
  EXPECT_EQ(target.m_fValue, 7.0f);
}

TEST_F(DriverFixture, HoldAndRelease) {
  FillFloat(map, {{0, 0}, {10, 10}});
  driver.Bind(&map, &target, kZTestParam);
  // Set before holding, because the hold freezes the play at the source time of that moment.
  clock.m_fValue = 1.2f;
  driver.SetParamBool(kZParamDriverHold, true);
  At(6.2f);
  EXPECT_FLOAT_EQ(target.m_fValue, 1.2f);
  // Releasing with true keeps the play continuous: the 5 units spent held (1.2 to 6.2) are
  // subtracted from then on, so source 7.2 plays map time 2.2.
  driver.Release(true);
  At(6.2f);
  EXPECT_FLOAT_EQ(target.m_fValue, 1.2f);
  At(7.2f);
  EXPECT_FLOAT_EQ(target.m_fValue, 2.2f);
  driver.Hold();
  // Releasing with false drops that shift, and source 7.2 plays 7.2 again.
  driver.Release(false);
  At(7.2f);
  EXPECT_FLOAT_EQ(target.m_fValue, 7.2f);
}

// Map, target and time source are all needed; with one missing, Evaluate returns kZNothingToDo and
// leaves the target untouched.
TEST_F(DriverFixture, UnresolvedDriverWritesNothing) {
  FillFloat(map, {{0, 1}, {1, 1}});
  EXPECT_EQ(At(0.5f), kZNothingToDo);  // no map, no target
  driver.Bind(&map, nullptr, kZTestParam);
  EXPECT_EQ(At(0.5f), kZNothingToDo);
  CZFloatAnimDriver lone;
  lone.Bind(&map, &target, kZTestParam);
  EXPECT_EQ(lone.Evaluate(), kZNothingToDo);  // no time source
  EXPECT_EQ(target.m_nWrites, 0);
  lone.Reset();
}

// Binding registers the driver on the other side as well: as an owner in the map and as a writer
// of the target. Reset undoes this, or they would keep a pointer to a driver that is gone.
TEST_F(DriverFixture, GraphLinks) {
  FillFloat(map, {{0, 1}, {1, 1}});
  driver.Bind(&map, &target, kZTestParam);
  EXPECT_EQ(map.FindOwner(&driver), 0);
  EXPECT_EQ(target.GetWriterProcessors().GetCount(), 1);
  EXPECT_EQ(clock.GetReaderProcessors().GetCount(), 1);
  EXPECT_TRUE(driver.IsOutput(&target, kZTestParam));
  EXPECT_TRUE(driver.IsOutput(&target, kZParamAll));
  EXPECT_FALSE(driver.IsOutput(&target, kZTestParam + 1));
  EXPECT_TRUE(driver.IsInput(&map, kZParamAll));
  EXPECT_TRUE(driver.IsInput(&clock, kZParamAll));
  EXPECT_FALSE(driver.IsInput(&target, kZParamAll));
  driver.Reset();
  EXPECT_EQ(map.FindOwner(&driver), -1);
  EXPECT_EQ(target.GetWriterProcessors().GetCount(), 0);
}

// References are stored as stream addresses, so map, target and source each get one before
// writing, and the manager turns these back into objects on reading.
TEST_F(DriverFixture, StreamRoundTrip) {
  FillFloat(map, {{0, 1}, {1, 2}});
  map.SetStreamAddress(0x11);
  target.SetStreamAddress(0x12);
  clock.SetStreamAddress(0x13);
  mgr.MapAddress(0x11, &map);
  mgr.MapAddress(0x12, &target);
  mgr.MapAddress(0x13, &clock);
  driver.Bind(&map, &target, kZTestParam);
  driver.SetParamFloat(kZParamDriverSpeed, 0, 3.0f);
  driver.SetParamLong(kZParamDriverEndMode, 0, 2);
  CZOMemoryStream out;
  ASSERT_EQ(driver.WriteData(out), kZOk);
  ASSERT_EQ(driver.WriteReferences(out), kZOk);
  std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  CZFloatAnimDriver back;
  back.SetUniverseMgr(&mgr);
  ASSERT_EQ(back.ReadData(in), kZOk);
  ASSERT_EQ(back.ReadReferences(in), kZOk);
  EXPECT_EQ(back.GetSpeed(), 3.0f);
  // Only the end mode was set to 2, yet the pre mode reads 2 as well: cycling applies to both
  // ends.
  EXPECT_EQ(back.GetPreExtrapolation(), 2);
  EXPECT_EQ(back.GetTimeSource(), &clock);
  EXPECT_EQ(back.GetKeyedMap(), &map);
  EXPECT_EQ(back.GetTarget(), &target);
  EXPECT_EQ(back.GetTargetParamID(), kZTestParam);
  // The fixture's driver is still owner 0 of the same map, so the copy becomes owner 1.
  EXPECT_EQ(map.FindOwner(&back), 1);
  back.Reset();

  // Truncations never crash and leave the driver unconnected.
  for (size_t n = 0; n < data.size(); ++n) {
    CZIMemoryStream cut(data.data(), static_cast<int32_t>(n));
    CZFloatAnimDriver part;
    part.SetUniverseMgr(&mgr);
    int nResult = part.ReadData(cut);
    if (nResult >= 0) nResult = part.ReadReferences(cut);
    EXPECT_LT(nResult, 0) << n;
    EXPECT_EQ(part.Evaluate(), kZNothingToDo);
    part.Reset();
  }
}

// A clock read through kZParamClockTime is left out of the references, and the time parameter then
// reads back as -1.
TEST_F(DriverFixture, ClockSourceWritesNoReference) {
  CZClock localClock;
  driver.SetTimeSource(&localClock, kZParamClockTime);
  CZOMemoryStream out;
  ASSERT_EQ(driver.WriteData(out), kZOk);
  // Both parts go to one stream, so the reference part is measured by the growth from here: two
  // references of 4 bytes.
  int32_t nDataSize = out.GetSize();
  // Only the (unset) map and target follow: no time-source reference.
  EXPECT_EQ(driver.WriteReferences(out), kZOk);
  EXPECT_EQ(out.GetSize() - nDataSize, 8);
  std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  CZFloatAnimDriver back;
  back.SetUniverseMgr(&mgr);
  ASSERT_EQ(back.ReadData(in), kZOk);
  EXPECT_EQ(back.GetTimeParamID(), -1);
  driver.Reset();  // before the local clock goes
}

TEST_F(DriverFixture, ColourDriverHoldsForKindTwoFromStream) {
  CZKeyedAnimMap_Color cmap;
  for (float t : {0.0f, 1.0f}) {
    auto* k = static_cast<CZAnimKey_Color*>(cmap.CreateKey());
    // Giving a colour key its own value also clears that value, so this has to precede the
    // assignment.
    k->SetValueShared(false);
    k->m_fTime = t;
    k->m_cValue = CZColor(t, 0.0f, 0.0f, 1.0f);
    cmap.AppendKey(k);
  }
  CZColorAnimDriver colour;
  colour.SetUniverseMgr(&mgr);
  colour.SetTimeSource(&clock, kZTestParam);
  colour.Bind(&cmap, &target, kZTestParam);
  clock.m_fValue = 0.5f;
  colour.Evaluate();
  EXPECT_FLOAT_EQ(target.m_cValue[0], 0.5f);
  colour.Reset();
}

TEST_F(DriverFixture, TypedDriversWriteTheirValues) {
  // Long, relative: the sum saturates.
  CZKeyedAnimMap_Long lmap;
  for (float t : {0.0f, 1.0f}) {
    auto* k = static_cast<CZAnimKey_Long*>(lmap.CreateKey());
    k->SetValueShared(false);
    k->m_fTime = t;
    k->m_nValue = 2000000000;
    lmap.AppendKey(k);
  }
  CZLongAnimDriver longDriver;
  longDriver.SetUniverseMgr(&mgr);
  longDriver.SetTimeSource(&clock, kZTestParam);
  longDriver.Bind(&lmap, &target, kZTestParam);
  longDriver.SetParamBool(kZParamDriverRelative, true);
  clock.m_fValue = 0.5f;
  target.m_nValue = 2000000000;
  longDriver.Evaluate();
  // 2000000000 + 2000000000 exceeds the 32-bit range; the sum stops at the largest value and
  // doesn't wrap to a negative one.
  EXPECT_EQ(target.m_nValue, 2147483647);
  longDriver.Reset();

  // Orientation, relative: the animated rotation, then the current one.
  CZKeyedAnimMap_Ori omap;
  for (float t : {0.0f, 1.0f}) {
    auto* k = static_cast<CZAnimKey_Ori*>(omap.CreateKey());
    k->SetValueShared(false);
    k->m_fTime = t;
    k->m_pOri->SetEuler(0, 0, 0.4f);
    omap.AppendKey(k);
  }
  CZOriAnimDriver oriDriver;
  oriDriver.SetUniverseMgr(&mgr);
  oriDriver.SetTimeSource(&clock, kZTestParam);
  oriDriver.Bind(&omap, &target, kZTestParam);
  oriDriver.SetParamBool(kZParamDriverRelative, true);
  target.m_Ori.SetEuler(0, 0, 0.3f);
  oriDriver.Evaluate();
  // The two turns share an axis, so their angles add, 0.4 + 0.3 = 0.7, in whichever order they are
  // applied.
  EXPECT_NEAR(target.m_Ori.GetEulerAngles()[2], 0.7f, 1e-5f);
  EXPECT_EQ(target.m_nSpace, 2);
  oriDriver.Reset();

  // 3-vector: the space is passed through.
  CZKeyedAnimMap_Vct3 vmap;
  auto* vk = static_cast<CZAnimKey_Vct3*>(vmap.CreateKey());
  vk->SetValueShared(false);
  vk->m_vValue.Set(1, 2, 3);
  vmap.AppendKey(vk);
  CZVct3AnimDriver vDriver;
  vDriver.SetUniverseMgr(&mgr);
  vDriver.SetTimeSource(&clock, kZTestParam);
  vDriver.Bind(&vmap, &target, kZTestParam);
  vDriver.SetSpace(3);
  // End mode 0 gives the play no end of its own, so a map with a single key still writes at source
  // time 0.5.
  vDriver.SetPostExtrapolation(0);
  vDriver.Evaluate();
  EXPECT_EQ(target.m_vValue[2], 3.0f);
  EXPECT_EQ(target.m_nSpace, 3);
  vDriver.Reset();

  // Bool.
  CZKeyedAnimMap_Bool bmap;
  auto* bk = static_cast<CZAnimKey_Bool*>(bmap.CreateKey());
  bk->SetValueShared(false);
  bk->m_bValue = true;
  bmap.AppendKey(bk);
  CZBoolAnimDriver bDriver;
  bDriver.SetUniverseMgr(&mgr);
  bDriver.SetTimeSource(&clock, kZTestParam);
  bDriver.Bind(&bmap, &target, kZTestParam);
  bDriver.SetPostExtrapolation(0);
  bDriver.Evaluate();
  EXPECT_TRUE(target.m_bValue);
  // A map of another class leaves the driver unbound.
  bDriver.Bind(&vmap, &target, kZTestParam);
  EXPECT_EQ(bDriver.GetKeyedMap(), nullptr);
  bDriver.Reset();
}

TEST_F(DriverFixture, OrientationDriverReadsKindTwoAsLinear) {
  CZOriAnimDriver oriDriver;
  oriDriver.SetUniverseMgr(&mgr);
  CZOMemoryStream out;
  // A float driver accepts kind 2, so it can supply a data part with a kind the orientation driver
  // doesn't keep; reading must still succeed and yield 1.
  CZFloatAnimDriver source;
  source.SetParamLong(kZParamDriverInterpKind, 0, 2);
  ASSERT_EQ(source.WriteData(out), kZOk);
  out.WriteIndex(7, 2);  // the space an orientation driver adds
  std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  ASSERT_EQ(oriDriver.ReadData(in), kZOk);
  EXPECT_EQ(oriDriver.GetInterpKind(), 1);
}

// Time spent held lengthens the play. Held at 2 and released at 5, a range of 10 ends at 10 + 3 =
// 13; released at 25 it ends at 10 + 23 = 33. The start stays at 0 because it lies before the
// pause.
TEST_F(DriverFixture, APlayOnceRangeHeldAndReleasedEndsWhereThePlayReallyEnds) {
  FillFloat(map, {{0, 0}, {10, 10}});
  driver.Bind(&map, &target, kZTestParam);
  struct {
    bool m_bForward;
    float m_fHoldAt, m_fReleaseAt;
    float m_fWantEnd;
    float m_fLastValue;  // the played value at the end
  } cases[] = {
      {true, 2.0f, 5.0f, 13.0f, 10.0f},
      {false, 2.0f, 5.0f, 13.0f, 0.0f},
      // Held for longer than the whole range.
      {false, 2.0f, 25.0f, 33.0f, 0.0f},
      {true, 2.0f, 25.0f, 33.0f, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "forward " << c.m_bForward << " released at " << c.m_fReleaseAt);
    driver.SetForward(c.m_bForward);
    // This pair clears the shift left by the previous case, as a release with false drops it.
    driver.Hold();
    driver.Release(false);
    clock.m_fValue = c.m_fHoldAt;
    driver.Hold();
    clock.m_fValue = c.m_fReleaseAt;
    driver.Release(true);
    float fStart = driver.GetStartClockTime();
    float fEnd = driver.GetEndClockTime();
    EXPECT_FLOAT_EQ(fStart, 0.0f);
    EXPECT_FLOAT_EQ(fEnd, c.m_fWantEnd);
    EXPECT_LE(fStart, fEnd);
    // The played value reaches the range's last key exactly at the end time.
    At(fEnd - 0.5f);
    // In the first case the source is 12.5 here, less 3 held units is 9.5; backward that counts
    // from the end, 10 - 9.5 = 0.5.
    EXPECT_FLOAT_EQ(target.m_fValue, c.m_bForward ? 9.5f : 0.5f);
    At(fEnd);
    EXPECT_FLOAT_EQ(target.m_fValue, c.m_fLastValue);
  }
}
