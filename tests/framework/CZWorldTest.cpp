/*
 * Checks how a world clamps and counts parameter writes, reads and writes its data part in old and
 * current stream versions, and files the entities given to it, and how a universe keeps its worlds
 * and its clock. Parameter tests run one table row at a time against a fresh world and compare
 * change counters before and after the write. Stream tests build the bytes by hand behind version
 * gates and let the world read them back. The fixture swaps the framework's platform and service
 * factory for test doubles, so it must restore the old ones once the framework is down. Filing
 * tests mostly use entities that they own themselves and take out of the world again.
 */
#include "CZWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CZClock.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZTestFrameworkPlatform.h"
#include "CZTypedValue.h"
#include "CZUniverse.h"
#include "IZFrameworkPlatform.h"
#include "ZFrameworkTestDoubles.h"

namespace {

// The values double as indices into SZCounters, so their order must match the initialiser in
// CountersOf. Slot 0 belongs to kNone and stays 0, which is why the loops over counters start at
// kRender.
enum EZCounter { kNone, kRender, kDisplay, kLight, kMulti, kTone };
enum EZKind { kLong, kFloat, kBool };

struct SZCounters {
  int32_t n[6];
};

// Takes a copy of the counters, so a later write to the world cannot alter the earlier snapshot it
// is compared with.
SZCounters CountersOf(const CZWorld& world) {
  return {{0, world.GetRenderSettings().m_nChangeCount, world.GetRenderSettings().m_nDisplayChangeCount,
           world.GetLightTracingSettings().m_nChangeCount, world.GetMultiPassSettings().m_nChangeCount,
           world.GetToneMapSettings().m_nChangeCount}};
}

class CZWorldTest : public testing::Test {
 protected:
  // Both setters hand back what was installed before, which TearDown needs. The doubles go in
  // before Init so that the framework starts up with them in place.
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    m_Framework.Init(nullptr, 0, nullptr);
  }
  // Undoes SetUp in reverse: the framework comes down while the doubles are still installed, and
  // after that the previous factory and platform return for later tests.
  void TearDown() override {
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  // Counts log entries equal to the whole text, not those that merely contain it.
  int CountCalls(const char* szCall) const {
    int n = 0;
    for (const std::string& s : m_Services.m_Log.m_Calls) n += s == szCall ? 1 : 0;
    return n;
  }

  // The doubles are declared before the framework and are therefore destroyed after it.
  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  CZFramework m_Framework{false, false};
};

// One write and its outcome. Doubles carry all three kinds: a bool is 0 or 1, and any int32_t, up
// to 2147483647, is held exactly.
struct SZParamRow {
  int32_t nID;
  EZKind eKind;
  double fWrite;
  double fRead;
  EZCounter eCounter;
  // False when the stored value ends up the same as the default, or when no counter is tied to the
  // parameter. Writing 4 to 30003108 falls back to 2, which a new world already holds, so nothing
  // is counted.
  bool bBumps;
};

// Every world parameter: the value written, the value read back, which
// counter an effective change moves and whether this write is one.
const SZParamRow kParamRows[] = {
    {30003004, kFloat, 0.0, 0.0001, kNone, false},
    {30003004, kFloat, 0.5, 0.5, kNone, false},
    {30003004, kFloat, -3.0, 0.0001, kNone, false},
    {30003004, kFloat, 0.0001, 0.0001, kNone, false},
    {30003006, kFloat, -2.5, -2.5, kNone, false},
    {30003007, kFloat, 5.0, 5.0, kNone, false},
    {30003101, kLong, -3, 0, kRender, true},
    {30003101, kLong, 11, 10, kRender, true},
    {30003101, kLong, 4, 4, kRender, false},
    {30003102, kLong, 7, 7, kRender, true},
    {30003102, kLong, 50, 10, kRender, true},
    {30003103, kBool, 0, 0, kRender, true},
    {30003103, kBool, 1, 1, kRender, false},
    {30003104, kBool, 0, 0, kDisplay, true},
    {30003105, kBool, 1, 1, kDisplay, true},
    {30003106, kLong, 2, 3, kDisplay, true},
    {30003106, kLong, 3, 3, kDisplay, true},
    {30003106, kLong, 4, 4, kDisplay, true},
    {30003106, kLong, 5, 5, kDisplay, false},
    {30003106, kLong, 1, 1, kDisplay, true},
    {30003106, kLong, 0, 0, kDisplay, true},
    {30003106, kLong, -1, 0, kDisplay, true},
    {30003106, kLong, 6, 7, kDisplay, true},
    {30003106, kLong, 7, 7, kDisplay, true},
    {30003106, kLong, 8, 8, kDisplay, true},
    {30003106, kLong, 9, 8, kDisplay, true},
    {30003107, kLong, 10, 50, kDisplay, true},
    {30003107, kLong, 1000, 1000, kDisplay, true},
    {30003108, kLong, 4, 2, kRender, false},
    {30003108, kLong, 0, 2, kRender, false},
    {30003108, kLong, 3, 3, kRender, true},
    {30003108, kLong, 2, 2, kRender, false},
    {30003109, kLong, 3, 1, kRender, true},
    {30003109, kLong, 7, 5, kRender, false},
    {30003109, kLong, 12, 9, kRender, true},
    {30003109, kLong, 13, 16, kRender, true},
    {30003109, kLong, 136, 16, kRender, true},
    {30003109, kLong, 137, 256, kRender, true},
    {30003109, kLong, 1000, 256, kRender, true},
    {30003109, kLong, -4, 1, kRender, true},
    {30003110, kFloat, 2.0, 1.0, kRender, true},
    {30003110, kFloat, -1.0, 0.0, kRender, true},
    {30003110, kFloat, 0.1f, 0.1f, kRender, false},
    {30003111, kBool, 0, 0, kDisplay, true},
    {30003112, kBool, 0, 0, kRender, true},
    {30003113, kFloat, 1.5, 1.0, kRender, true},
    {30003114, kFloat, -5.0, 0.0, kRender, true},
    {30003114, kFloat, 100.0, 100.0, kRender, false},
    {30003201, kBool, 0, 0, kLight, true},
    {30003202, kLong, 500, 1000, kLight, true},
    {30003202, kLong, -5, 1000, kLight, true},
    {30003202, kLong, 20000, 20000, kLight, false},
    {30003202, kLong, 2147483647, 2147483647, kLight, true},
    {30003203, kLong, 0, 1, kLight, true},
    {30003203, kLong, -2, 1, kLight, true},
    {30003203, kLong, 4, 4, kLight, false},
    {30003204, kFloat, 2.0, 1.0, kLight, true},
    {30003205, kFloat, -1.0, 0.0, kLight, true},
    {30003206, kFloat, -1.0, 0.0, kLight, false},
    {30003206, kFloat, 2.0, 2.0, kLight, true},
    {30003301, kBool, 1, 1, kMulti, true},
    {30003302, kLong, 0, 1, kMulti, true},
    {30003302, kLong, 200, 100, kMulti, true},
    {30003302, kLong, 50, 50, kMulti, true},
    {30003303, kBool, 1, 1, kMulti, true},
    {30003304, kBool, 1, 1, kMulti, true},
    {30003305, kLong, -1, 0, kMulti, true},
    {30003305, kLong, 1000, 1000, kMulti, true},
    {30003305, kLong, 5000, 1000, kMulti, true},
    {30003305, kLong, 1, 1, kMulti, false},
    {30003306, kFloat, -1.0, 0.0, kMulti, false},
    {30003306, kFloat, 0.5, 0.5, kMulti, true},
    {30003307, kLong, 300, 250, kMulti, true},
    {30003307, kLong, -1, 0, kMulti, false},
    {30003308, kLong, 0, 1, kMulti, false},
    {30003308, kLong, 300, 250, kMulti, true},
    {30003309, kFloat, 0.0, 0.1f, kMulti, true},
    {30003309, kFloat, 5.0, 5.0, kMulti, true},
    {30003310, kLong, 600, 500, kMulti, true},
    {30003310, kLong, -3, 0, kMulti, false},
    {30003401, kLong, 4, 1, kTone, false},
    {30003401, kLong, -1, 1, kTone, false},
    {30003401, kLong, 3, 3, kTone, true},
    {30003401, kLong, 1, 1, kTone, false},
    {30003402, kFloat, 10.0, 8.0, kTone, true},
    {30003402, kFloat, -10.0, -8.0, kTone, true},
    {30003403, kFloat, 2.0, 1.0, kTone, true},
    {30003404, kFloat, 2.0, 1.0, kTone, false},
    {30003404, kFloat, -1.0, 0.0, kTone, true},
    {30003405, kFloat, 0.5, 0.5, kTone, true},
    {30003406, kFloat, -1.0, 0.0, kTone, false},
    {30003407, kFloat, 3.0, 1.0, kTone, true},
};

// Casts to the type the parameter takes, so the world receives a float such as 0.0001f and not the
// wider double from the table.
void Write(CZWorld& world, const SZParamRow& row) {
  switch (row.eKind) {
    case kLong:
      world.SetParamLong(row.nID, 0, static_cast<int32_t>(row.fWrite));
      break;
    case kFloat:
      world.SetParamFloat(row.nID, 0, static_cast<float>(row.fWrite));
      break;
    case kBool:
      world.SetParamBool(row.nID, row.fWrite != 0.0);
      break;
  }
}

double Read(CZWorld& world, const SZParamRow& row) {
  switch (row.eKind) {
    case kLong:
      return world.GetParamLong(row.nID, 0);
    case kFloat:
      return world.GetParamFloat(row.nID, 0);
    case kBool:
      return world.GetParamBool(row.nID) ? 1.0 : 0.0;
  }
  // The switch covers every enumerator, but an enum variable may formally hold other values, so
  // the function still needs a return here.
  return 0.0;
}

// A new world for each row makes the defaults the starting point, so bBumps doesn't depend on the
// order of the rows.
TEST_F(CZWorldTest, EveryParameterClampsAndCountsOnlyRealChanges) {
  for (const SZParamRow& row : kParamRows) {
    SCOPED_TRACE(testing::Message() << row.nID << " <- " << row.fWrite);
    CZWorld world;
    world.SetUniverseMgr(&m_Framework);
    EXPECT_TRUE(world.IsParamWritable(row.nID));
    uint32_t nType = row.eKind == kLong ? kZValueLong : (row.eKind == kFloat ? kZValueFloat : kZValueBool);
    EXPECT_EQ(world.GetParamType(row.nID), nType);
    SZCounters before = CountersOf(world);
    Write(world, row);
    // Floats are compared with a tolerance of a few units in the last place, after narrowing both
    // sides; longs and bools must match exactly.
    if (row.eKind == kFloat) {
      EXPECT_FLOAT_EQ(static_cast<float>(Read(world, row)), static_cast<float>(row.fRead));
    } else {
      // The rows for 30003109 follow the nearest of 1, 5, 9, 16 and 256, with ties going down: 3
      // gives 1, 7 gives 5, 12 gives 9, 13 gives 16, and 136, halfway between 16 and 256, gives 16
      // while 137 gives 256.
      EXPECT_EQ(Read(world, row), row.fRead);
    }
    SZCounters after = CountersOf(world);
    // Checks the other counters too: a change must move its own counter by exactly one and leave
    // the rest alone.
    for (int c = kRender; c <= kTone; ++c) {
      int32_t nExpected = (c == row.eCounter && row.bBumps) ? 1 : 0;
      EXPECT_EQ(after.n[c] - before.n[c], nExpected) << "counter " << c;
    }
    // The same write again changes nothing.
    Write(world, row);
    // The comparison has to be made on the clamped value, not on the one passed in. Writing 11 to
    // 30003101 stores 10; writing 11 again must find 10 already there and count nothing.
    SZCounters again = CountersOf(world);
    for (int c = kRender; c <= kTone; ++c) EXPECT_EQ(again.n[c], after.n[c]) << "counter " << c;
  }
}

// Writes to these parameters are dropped without an error, so 640 written to 30003001 still reads
// as 0. Their types are reported all the same.
TEST_F(CZWorldTest, ReadOnlyParametersIgnoreWritesAndAnswerTheViewer) {
  CZWorld world;
  world.SetUniverseMgr(&m_Framework);
  for (int32_t nID : {30003001, 30003002, 30003003, 30003005})
    EXPECT_FALSE(world.IsParamWritable(nID)) << nID;
  world.SetParamLong(30003001, 0, 640);
  world.SetParamFloat(30003003, 0, 30.0f);
  world.SetParamFloat(30003005, 0, 2.0f);
  EXPECT_EQ(world.GetParamLong(30003001, 0), 0);
  EXPECT_EQ(world.GetParamLong(30003002, 0), 0);
  EXPECT_EQ(world.GetParamFloat(30003003, 0), 0.0f);
  EXPECT_EQ(world.GetParamFloat(30003005, 0), 0.0f);
  EXPECT_EQ(world.GetParamType(30003001), kZValueLong);
  EXPECT_EQ(world.GetParamType(30003003), kZValueFloat);
}

TEST_F(CZWorldTest, ADisplayShadingChangeTellsTheViewers) {
  CZWorld world;
  world.SetUniverseMgr(&m_Framework);
  world.SetParamLong(30003106, 0, 5);  // the default: no change
  EXPECT_EQ(CountCalls("viewer.OnRenderSettingsChanged"), 0);
  // Code 2 is stored as 1, which differs from the default 5, so the viewers are told. Code 3 is
  // also stored as 1, so the next write changes nothing and the count stays at one.
  world.SetParamLong(30003106, 0, 2);
  world.SetParamLong(30003106, 0, 3);  // stores 1 again
  EXPECT_EQ(CountCalls("viewer.OnRenderSettingsChanged"), 1);
}

// Parameter 30003106 uses one set of codes outside and another in storage. The two tables are not
// exact inverses: 0 is stored as 2 and reads back as 0, but 2 is stored as 1 and reads back as 3,
// because 2 and 3 share a stored value.
TEST(CZWorldShadingTest, TheModeCodeTranslatesBothWays) {
  const int32_t kStored[] = {2, 3, 1, 1, 0, 5, 7, 7, 8, 8};  // for 0..9
  for (int32_t v = 0; v <= 9; ++v) EXPECT_EQ(CZWorld::StoredDisplayShading(v), kStored[v]) << v;
  // Negative codes are treated like 0, and 0 is stored as 2.
  EXPECT_EQ(CZWorld::StoredDisplayShading(-7), 2);
  // Stored values 4, 6 and 9 have an answer although no code in the table above is stored as any
  // of them.
  const int32_t kRead[] = {4, 3, 0, 1, 3, 5, 7, 7, 8, 0};  // for 0..9
  for (int32_t v = 0; v <= 9; ++v) EXPECT_EQ(CZWorld::ReadDisplayShading(v), kRead[v]) << v;
}

// The parameter table and the stream test rely on these values: a row that counts no change is one
// that writes the default, and a field absent from an old stream is often expected to keep it.
TEST(CZWorldDefaultsTest, ANewWorldHoldsTheDefaults) {
  CZWorld world;
  EXPECT_EQ(world.GetClassID(), kZClassWorld);
  for (int32_t nID : {4, 5, 6, 9, 10}) EXPECT_TRUE(world.IsKindOf(nID)) << nID;
  EXPECT_FALSE(world.IsKindOf(7));
  EXPECT_TRUE(world.IsWorld());
  EXPECT_TRUE(world.IsComposite());
  EXPECT_FALSE(world.CanTranslate());
  EXPECT_FALSE(world.CanRotate());
  EXPECT_FALSE(world.CanScale());
  EXPECT_FALSE(world.HasPersistentName());
  EXPECT_EQ(world.GetChunkTag(), 106);
  EXPECT_EQ(world.GetChunkVersion(), 107);
  EXPECT_FALSE(world.HasFlag(kZObjFlagVisible));
  EXPECT_FLOAT_EQ(world.GetSnapTolerance(), 0.01f);
  EXPECT_EQ(world.GetTextureMappingSize(), 0.0f);
  EXPECT_FLOAT_EQ(world.GetRayTracerDistance(), 80000.0f);
  EXPECT_EQ(world.GetRenderSettings().m_nAASamples, 5);
  EXPECT_EQ(world.GetLightTracingSettings().m_nPhotonCount, 20000);
  EXPECT_EQ(world.GetToneMapSettings().m_nMode, 1);
  EXPECT_EQ(world.GetMultiPassSettings().m_nOcclusionFadePasses, 1);
}

// The comparison is strict, so a gate names the last version without the field: 3.0.46 fails
// NewerThan(3, 0, 46) and 3.0.47 passes. The build matters only when major and minor are equal, so
// 4.5.6 passes the same gate on its major number alone.
struct SZVersion {
  int nMajor, nMinor, nBuild;
  bool NewerThan(int a, int b, int c) const {
    if (nMajor != a) return nMajor > a;
    if (nMinor != b) return nMinor > b;
    return nBuild > c;
  }
};

// The world data part as a stream of that version carries it, written field
// by field from the format's gates (the object part first, as it is written).
void WriteWorldAs(CZOStream& out, const SZVersion& v) {
  // The qualified call writes just the composite part and bypasses the world's own WriteData,
  // whose fields are then written by hand below.
  CZWorld prototype;
  // A fatal assertion returns from this function alone, and the calling test carries on; it also
  // requires the function to return void.
  ASSERT_GE(prototype.CZCompositeObject::WriteData(out), 0);
  if (v.NewerThan(3, 0, 46)) out.WriteFloat(0.5f);
  if (v.NewerThan(4, 5, 6)) out.WriteFloat(2.0f);
  if (v.NewerThan(5, 0, 8)) out.WriteFloat(123.0f);
  if (v.NewerThan(3, 0, 50)) {
    // The newest gate has to be tested first, since a version such as 5.0.9 passes all of them.
    // 3.0.54 gets five flags, 3.0.53 gets four and 3.0.51 gets three.
    if (v.NewerThan(3, 0, 53)) {
      out.WriteFlags5(false, false, false, true, false);
    } else if (v.NewerThan(3, 0, 52)) {
      out.WriteFlags4(false, false, true, false);
    } else {
      out.WriteFlags3(false, false, true);
    }
    out.WriteLong(7);
    out.WriteLong(3);
    if (v.NewerThan(5, 0, 1)) out.WriteFloat(42.0f);
    out.WriteLong(300);
    // The 6 is the stored shading code; the reader is expected to put it into m_nDisplayShading as
    // it is, without the translation used for parameter writes.
    out.WriteIndex(9, 6);
    // These three fields sit in the middle of the block, so a reader that misses this gate would
    // take every later field from the wrong place.
    if (v.NewerThan(3, 0, 52)) {
      out.WriteIndex(4, 3);
      out.WriteLong(16);
      out.WriteFloat(0.3f);
    }
    if (v.NewerThan(5, 0, 0)) out.WriteFloat(0.2f);
    out.WriteBool(false);
    out.WriteLong(5000);
    out.WriteLong(6);
    out.WriteFloat(0.2f);
    out.WriteFloat(0.7f);
  }
  // The multi-pass block begins with the same version as the ray tracer distance above, but lies
  // after the render and light settings.
  if (v.NewerThan(5, 0, 8)) {
    out.WriteFlags3(true, true, false);
    out.WriteLong(10);
    out.WriteLong(20);
    out.WriteFloat(0.5f);
    out.WriteLong(30);
    out.WriteLong(2);
    out.WriteFloat(0.4f);
    out.WriteLong(8);
  }
  if (v.NewerThan(5, 0, 91)) {
    out.WriteIndex(4, 2);
    // The reader takes the last of these six, 0.6, as the high density.
    for (float f : {1.0f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) out.WriteFloat(f);
  }
}

TEST(CZWorldStreamTest, TheDataPartReadsEachFieldFromItsVersionOn) {
  // The versions come in pairs on either side of a gate, such as 3.0.46 and 3.0.47 or 5.0.91 and
  // 5.0.92. A new gate needs its own pair here as well as its branch in WriteWorldAs.
  const SZVersion kVersions[] = {{3, 0, 46}, {3, 0, 47}, {3, 0, 50}, {3, 0, 51}, {3, 0, 53}, {3, 0, 54},
                                 {4, 5, 6},  {4, 5, 7},  {5, 0, 8},  {5, 0, 9},  {5, 0, 91}, {5, 0, 92}};
  for (const SZVersion& v : kVersions) {
    SCOPED_TRACE(testing::Message() << v.nMajor << "." << v.nMinor << "." << v.nBuild);
    CZOMemoryStream out;
    WriteWorldAs(out, v);
    CZIMemoryStream in(out.GetData(), out.GetSize());
    // The version is not part of the bytes, so it must be set before ReadData, whose gates depend
    // on it.
    in.SetVersion(static_cast<int16_t>(v.nMajor), static_cast<int16_t>(v.nMinor),
                  static_cast<int16_t>(v.nBuild), 0);
    CZWorld world;
    ASSERT_GE(world.ReadData(in), 0);
    // Nothing may be left over: a gate that is off by one build would leave bytes behind, or run
    // out of them, even if the values checked below happened to match.
    EXPECT_EQ(in.GetBytesLeft(), 0);

    EXPECT_FLOAT_EQ(world.GetSnapTolerance(), v.NewerThan(3, 0, 46) ? 0.5f : 0.01f);
    EXPECT_FLOAT_EQ(world.GetTextureMappingSize(), v.NewerThan(4, 5, 6) ? 2.0f : 0.0f);
    EXPECT_FLOAT_EQ(world.GetRayTracerDistance(), v.NewerThan(5, 0, 8) ? 123.0f : 80000.0f);
    const SZRTRenderSettings& rs = world.GetRenderSettings();
    const SZRTLightTracingSettings& lt = world.GetLightTracingSettings();
    // Reading counts as one change for each of these groups, however many fields were read, and
    // also for 3.0.46, whose stream carries none of them.
    EXPECT_EQ(rs.m_nChangeCount, 1);
    EXPECT_EQ(rs.m_nDisplayChangeCount, 1);
    EXPECT_EQ(lt.m_nChangeCount, 1);
    if (v.NewerThan(3, 0, 50)) {
      EXPECT_TRUE(rs.m_bShowProgressBar);
      EXPECT_FALSE(rs.m_bShowProgressiveImage);
      EXPECT_EQ(rs.m_nMaxTransmissionDepth, 7);
      EXPECT_EQ(rs.m_nTimeSliceMs, 300);
      EXPECT_EQ(rs.m_nDisplayShading, 6);
      EXPECT_EQ(rs.m_bShadows, !v.NewerThan(3, 0, 53));  // only the five-flag form carries it
      // Streams up to 3.0.52 carry no mode, and the reader then settles on 2.
      EXPECT_EQ(rs.m_nAAMode, v.NewerThan(3, 0, 52) ? 3 : 2);
      EXPECT_FLOAT_EQ(rs.m_fReflectionFadeScale, v.NewerThan(5, 0, 1) ? 42.0f : 170688.0f);
      EXPECT_FLOAT_EQ(rs.m_fToneClipFraction, v.NewerThan(5, 0, 0) ? 0.2f : 0.05f);
      EXPECT_EQ(lt.m_nPhotonCount, 5000);
      EXPECT_EQ(lt.m_nMaxBounces, 6);
    } else {
      // Old files imply their own defaults.
      EXPECT_FLOAT_EQ(rs.m_fReflectionFadeScale, 170688.0f);
      EXPECT_EQ(rs.m_nTimeSliceMs, 250);
      EXPECT_FALSE(rs.m_bFullShadowUpdate);
      EXPECT_EQ(lt.m_nMaxBounces, 10);
      EXPECT_EQ(lt.m_nPhotonCount, 20000);
    }
    EXPECT_EQ(world.GetMultiPassSettings().m_nPassCount, v.NewerThan(5, 0, 8) ? 10 : 0);
    // Unlike the three counters above, this one stays at 0 when the stream has no multi-pass
    // block.
    EXPECT_EQ(world.GetMultiPassSettings().m_nChangeCount, v.NewerThan(5, 0, 8) ? 1 : 0);
    EXPECT_EQ(world.GetToneMapSettings().m_nMode, v.NewerThan(5, 0, 91) ? 2 : 1);
    EXPECT_FLOAT_EQ(world.GetToneMapSettings().m_fHighDensity, v.NewerThan(5, 0, 91) ? 0.6f : 0.0f);
  }
}

// Most of the values differ from the defaults, so a field that was skipped on writing or reading
// would show up. Shading code 4 passes through both translations: it is stored as 0 and must read
// as 4 again.
TEST(CZWorldStreamTest, TheCurrentFormRoundTripsAndTruncationFails) {
  CZWorld source;
  source.SetParamFloat(30003004, 0, 0.25f);
  source.SetParamFloat(30003007, 0, 900.0f);
  source.SetParamLong(30003109, 0, 9);
  source.SetParamLong(30003106, 0, 4);
  source.SetParamLong(30003302, 0, 12);
  source.SetParamFloat(30003402, 0, -2.0f);
  source.SetParamBool(30003201, false);
  CZOMemoryStream out;
  ASSERT_GE(source.WriteData(out), 0);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  // Version 5.0.94 lies beyond every gate in WriteWorldAs, so the reader expects all the fields.
  in.SetVersion(5, 0, 94, 0);
  CZWorld copy;
  ASSERT_GE(copy.ReadData(in), 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  for (int32_t nID : {30003004, 30003007, 30003402})
    EXPECT_EQ(copy.GetParamFloat(nID, 0), source.GetParamFloat(nID, 0));
  for (int32_t nID : {30003109, 30003106, 30003302})
    EXPECT_EQ(copy.GetParamLong(nID, 0), source.GetParamLong(nID, 0));
  EXPECT_FALSE(copy.GetParamBool(30003201));

  // Every cut short of the whole part is a read error, never a crash.
  for (int32_t nSize = 0; nSize < out.GetSize(); ++nSize) {
    CZIMemoryStream cut(out.GetData(), nSize);
    cut.SetVersion(5, 0, 94, 0);
    CZWorld target;
    // Each length from 0 to one byte short of the whole is tried on a new world. The check is not
    // fatal, so a failure at one length doesn't hide those at others.
    EXPECT_LT(target.ReadData(cut), 0) << nSize;
  }
}

// The first entry reserves room for 64, and the 65th, which no longer fits, raises the capacity to
// 128.
TEST(CZWorldFilingTest, ListsGrowBySixtyFourEntries) {
  CZWorld world;
  std::vector<CZTestProcessor*> processors;
  for (int i = 0; i < 65; ++i) {
    processors.push_back(new CZTestProcessor());
    world.AddProcessor(processors.back());
    if (i == 0) {
      EXPECT_EQ(world.GetProcessors().GetCapacity(), 64);
    }
  }
  EXPECT_EQ(world.GetProcessors().GetCapacity(), 128);
  // Filing also tells the processor which world it belongs to; removal sets that back to
  // kZWorldNone, and a second removal is an error.
  EXPECT_EQ(processors[64]->GetWorldIndex(), world.GetWorldIndex());
  EXPECT_EQ(world.RemoveProcessor(processors[3]), kZOk);
  EXPECT_EQ(processors[3]->GetWorldIndex(), kZWorldNone);
  EXPECT_LT(world.RemoveProcessor(processors[3]), 0);
  for (CZTestProcessor* p : processors) delete p;
}

TEST(CZWorldFilingTest, FindProcessorByClassTakesTheLastOfExactlyThatClass) {
  CZWorld world;
  CZTestProcessor first(300);
  CZTestProcessor other(301);
  CZTestProcessor last(300);
  world.AddProcessor(&first);
  world.AddProcessor(&other);
  world.AddProcessor(&last);
  EXPECT_EQ(world.FindProcessorByClass(300), &last);
  // The base class ID finds nothing, because the lookup compares the exact class and does not ask
  // IsKindOf.
  EXPECT_EQ(world.FindProcessorByClass(kZClassProcessor), nullptr);
  world.RemoveProcessor(&last);
  EXPECT_EQ(world.FindProcessorByClass(300), &first);
  // These processors are declared after the world and destroyed before it, so they are taken out
  // by hand first and the world is not left holding pointers to dead objects.
  world.RemoveProcessor(&first);
  world.RemoveProcessor(&other);
}

// Macro objects are held twice: in a list that closes up on removal, and in a slot table whose
// positions stay fixed. AddObject files a flagged object in both, while the unflagged one gets no
// slot.
TEST(CZWorldFilingTest, MacroObjectsKeepTheirSlotsWhenOthersLeave) {
  CZWorld world;
  CZNullObject a;
  CZNullObject b;
  CZNullObject plain;
  a.SetFlag(kZObjFlagMacroInfo, true);
  b.SetFlag(kZObjFlagMacroInfo, true);
  world.AddObject(&a);
  world.AddObject(&plain);
  world.AddObject(&b);
  world.AddMacroObject(&a);  // announced again: filed once
  ASSERT_EQ(world.GetMacroObjects().GetCount(), 2);
  EXPECT_EQ(world.FindMacroObjectSlot(&b), 1);
  world.RemoveObject(&a);
  EXPECT_EQ(world.GetMacroObjects().GetCount(), 1);
  ASSERT_EQ(world.GetMacroObjectSlots().GetCount(), 2);
  // The slot of a is emptied and not removed. If the table closed up, b would move from slot 1 to
  // slot 0 and a slot number kept elsewhere would point to the wrong object.
  EXPECT_EQ(world.GetMacroObjectSlots().GetAt(0), nullptr);
  EXPECT_EQ(world.FindMacroObjectSlot(&b), 1);
  EXPECT_EQ(world.FindMacroObjectSlot(&a), -1);
  world.RemoveObject(&plain);
  world.RemoveObject(&b);
  // Removals leave empty slots behind, and it is Reset that brings the table back to zero length.
  world.Reset();
  EXPECT_EQ(world.GetMacroObjectSlots().GetCount(), 0);
  for (CZObject* p : std::vector<CZObject*>{&a, &b}) p->SetFlag(kZObjFlagMacroInfo, false);
}

// Mode and deferred loading are passed on to data maps of class kZClassSound; the map of class 22
// is there to show that others are left alone.
TEST(CZWorldFilingTest, SoundsFollowTheWorldsModeAndDeferredLoading) {
  CZWorld world;
  CZTestDataMap sound(kZClassSound);
  CZTestDataMap other(22);
  world.AddDataMap(&sound);
  world.AddDataMap(&other);
  world.PropagateMode(3);
  EXPECT_EQ(sound.GetMode(), 3);
  EXPECT_EQ(world.GetMode(), 3);
  EXPECT_NE(other.GetMode(), 3);
  // The whole mask is kept for the comparison, so a change to any bit of the other map is noticed,
  // not just to 0x04.
  uint8_t nOtherMask = other.GetLoadPhaseMask();
  world.PropagateDeferredLoad(true);
  EXPECT_TRUE(sound.GetLoadPhaseMask() & 0x04);
  EXPECT_EQ(other.GetLoadPhaseMask(), nOtherMask);
  world.PropagateDeferredLoad(false);
  EXPECT_FALSE(sound.GetLoadPhaseMask() & 0x04);
  world.RemoveDataMap(&sound);
  world.RemoveDataMap(&other);
}

// An index of 4095 means that there is no current world. The first world added becomes the current
// one by itself, and adding a second doesn't change that.
TEST(CZUniverseTest, RemovingTheCurrentWorldMovesToTheFirstRemaining) {
  CZUniverse universe;
  EXPECT_EQ(universe.GetCurrentWorldIndex(), 4095);
  EXPECT_EQ(universe.GetCurrentWorld(), nullptr);
  CZWorld first;
  CZWorld second;
  EXPECT_EQ(universe.AddWorld(&first), 0);
  EXPECT_EQ(universe.AddWorld(&second), 1);
  EXPECT_EQ(second.GetWorldIndex(), 1);
  EXPECT_EQ(universe.GetCurrentWorld(), &first);
  EXPECT_EQ(universe.RemoveWorld(&first), kZOk);
  EXPECT_EQ(first.GetWorldIndex(), kZWorldNone);
  // The second world moves from index 1 to 0 when the first leaves, so the current index is 0
  // before and after but names a different world.
  EXPECT_EQ(universe.GetCurrentWorldIndex(), 0);
  EXPECT_EQ(universe.GetCurrentWorld(), &second);
  EXPECT_EQ(second.GetWorldIndex(), 0);  // renumbered to its new place
  EXPECT_LT(universe.RemoveWorld(&first), 0);
  EXPECT_EQ(universe.RemoveWorld(&second), kZOk);
  EXPECT_EQ(universe.GetCurrentWorldIndex(), 4095);
  EXPECT_EQ(universe.GetCurrentWorld(), nullptr);
}

TEST(CZUniverseTest, RemovingAnEarlierWorldKeepsTheCurrentOne) {
  CZUniverse universe;
  CZWorld first;
  CZWorld second;
  universe.AddWorld(&first);
  universe.AddWorld(&second);
  // With the second world current at index 1, removing the first shifts it to 0. The current index
  // has to follow, or it would point past the one world that remains.
  universe.SetCurrentWorldIndex(1);
  universe.RemoveWorld(&first);
  EXPECT_EQ(universe.GetCurrentWorld(), &second);
  universe.RemoveWorld(&second);
}

}  // namespace

namespace {

// The writer and the reader must agree on the framing: blocks are enabled on both streams, and the
// reading side gets its version set before ReadClock.
TEST(CZUniverseClockTest, TheClockRecordRoundTripsInItsFrame) {
  CZClock clock;
  clock.SetParamFloat(kZParamClockEnd, 0, 30.0f);
  clock.SetParamFloat(kZParamClockTime, 0, 12.3f);
  clock.SetParamBool(kZParamClockLoop, false);
  CZUniverse universe;
  CZOMemoryStream unused;
  EXPECT_LT(universe.WriteClock(unused), 0) << "no clock bound";
  universe.SetClock(&clock);
  CZOMemoryStream out;
  out.EnableBlocks(true);
  ASSERT_GE(universe.WriteClock(out), 0);
  // Writing the clock also gives it a stream address. The constant doesn't fit a positive int32_t,
  // hence the unsigned literal and the cast.
  EXPECT_EQ(clock.GetStreamAddress(), static_cast<int32_t>(0xFFD20000u));

  CZClock copy;
  CZUniverse reader;
  reader.SetClock(&copy);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  in.EnableBlocks(true);
  ASSERT_GE(reader.ReadClock(in, false), 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  EXPECT_FLOAT_EQ(copy.GetEnd(), 30.0f);
  EXPECT_FLOAT_EQ(copy.GetTime(), 12.3f);
  EXPECT_FALSE(copy.IsLooping());

  // A damaged head or tail value is a read error.
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  for (size_t nAt : {size_t{0}, bytes.size() - 1}) {
    std::vector<uint8_t> damaged = bytes;
    // Flipping all eight bits guarantees a different byte whatever was there. Each pass starts
    // from a new copy, so the first and the last byte are damaged separately and each must be
    // noticed alone.
    damaged[nAt] ^= 0xFF;
    CZIMemoryStream bad(damaged.data(), static_cast<int32_t>(damaged.size()));
    bad.SetVersion(5, 0, 94, 0);
    bad.EnableBlocks(true);
    CZClock target;
    reader.SetClock(&target);
    EXPECT_LT(reader.ReadClock(bad, false), 0) << nAt;
  }
  reader.ClearClock();
  EXPECT_EQ(reader.GetClock(), nullptr);
}

}  // namespace

// Large lists, some entities filed twice, emptied in several orders: after every
// removal the list is what erasing the entity's first entry from a plain copy gives.
TEST(CZWorldFilingTest, LargeListsLoseTheFirstEntryInEveryRemovalOrder) {
  // Tests removal against a simple model: a vector from which the first matching entry is erased.
  // The world's list must match it in content and order, however the removal is carried out.
  constexpr int kCount = 3000;
  enum EZOrder { kLastFirst, kFirstFirst, kRandom };
  for (EZOrder order : {kLastFirst, kFirstFirst, kRandom}) {
    SCOPED_TRACE(order);
    CZWorld world;
    std::vector<std::unique_ptr<CZTestProcessor>> owned;
    std::vector<CZProcessor*> model;
    for (int i = 0; i < kCount; ++i) {
      owned.push_back(std::make_unique<CZTestProcessor>());
      world.AddProcessor(owned.back().get());
      model.push_back(owned.back().get());
      // Every 400th is filed again later, so that it has two entries.
      if (i % 400 == 7 && i > 400) {
        // At i = 407 processor 7 is filed again, at 807 processor 407, and so on up to 2807. That
        // makes seven processors with two entries and 3007 entries in all.
        world.AddProcessor(owned[static_cast<size_t>(i - 400)].get());
        model.push_back(owned[static_cast<size_t>(i - 400)].get());
      }
    }
    // A fixed seed gives the same random order on each run, so a failure can be repeated.
    std::mt19937 random(3);
    while (!model.empty()) {
      size_t k = order == kLastFirst ? model.size() - 1 : order == kFirstFirst ? 0 : random() % model.size();
      CZProcessor* p = model[k];
      // For a processor filed twice this must succeed twice, although the first removal has
      // already set its world index to kZWorldNone. Removal therefore can't use that index to
      // decide whether the entity is still in the list.
      ASSERT_EQ(world.RemoveProcessor(p), kZOk);
      // The position picked may be the second entry of a processor, but the first one goes: with
      // the last entry chosen each time, a processor filed twice loses its earlier place and keeps
      // the later one for now.
      model.erase(std::find(model.begin(), model.end(), p));
      EXPECT_EQ(p->GetWorldIndex(), kZWorldNone);
      const CZProcessorPtrFArray& list = world.GetProcessors();
      ASSERT_EQ(list.GetCount(), static_cast<int>(model.size()));
      // The whole list is compared after each removal, about 4.5 million comparisons per order.
      // The fatal check stops at the first difference, which would otherwise be repeated for
      // nearly every later entry.
      for (size_t j = 0; j < model.size(); ++j) ASSERT_EQ(list.GetAt(static_cast<int>(j)), model[j]) << j;
    }
    // The list is empty by now, and removing from an empty list must report an error as well.
    EXPECT_LT(world.RemoveProcessor(owned[0].get()), 0);
  }
}
