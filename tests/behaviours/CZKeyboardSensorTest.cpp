// The keyboard sensor: the key groups, filtered presses and unfiltered
// releases, the pairing of presses with releases by the interaction manager,
// and the stream form with the group derived for old streams.
#include "CZKeyboardSensor.h"

#include <gtest/gtest.h>

#include "CZInteractionMgr.h"
#include "CZOStream.h"
#include "CZWorldStreamBuilder.h"
#include "ZSensorTestFixture.h"

namespace {

// The table pins down each group at its edges: the first and last key, a neighbour just outside,
// and the port order where it differs from the key order. In group 1 the port is the key less 65,
// so 90 gives 25, and 65 + 256 is cut to 65 and gives 0. Group 4 counts 96 to 105 as ports 0 to 9
// and then follows an order of its own. A result of -1 means that the group has no such key, or
// that there is no such group.
TEST(CZKeyboardSensorKeysTest, KeysMapToThePortsOfTheirGroup) {
  struct {
    int32_t nGroup;
    int32_t nKey;
    int nPort;
  } const cases[] = {
      {1, 65, 0},   {1, 90, 25},  {1, 97, -1}, {1, 48, -1},  {1, 65 + 256, 0},  // low 8 bits only
      {2, 38, 0},   {2, 40, 1},   {2, 39, 2},  {2, 37, 3},   {2, 36, -1},      {3, 48, 0},   {3, 57, 9},
      {3, 96, -1},  {4, 96, 0},   {4, 105, 9}, {4, 110, 10}, {4, 107, 11},     {4, 109, 12}, {4, 106, 13},
      {4, 111, 14}, {4, 108, -1}, {5, 112, 0}, {5, 123, 11}, {5, 124, -1},     {6, 27, 0},   {6, 9, 1},
      {6, 8, 2},    {6, 13, 3},   {6, 32, 4},  {6, 46, 5},   {6, 36, 6},       {6, 35, 7},   {6, 33, 8},
      {6, 34, 9},   {6, 65, -1},  {0, 65, -1}, {7, 65, -1},  {-1, 65, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CZKeyboardSensor::PortOfKey(c.nGroup, c.nKey), c.nPort) << c.nGroup << " " << c.nKey;
}

class CZKeyboardSensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (CZKeyboardSensor* p : {&m_First, &m_Second}) {
      // The 26 ports match group 1, whose keys 65 to 90 use ports 0 to 25.
      m_World.Adopt(p, 26);
      p->SetKeyGroup(1);
    }
    m_Mgr.Bind(&m_World.m_Universe);
    m_Mgr.StartUserInteractions();
    // m_First is added before m_Second, and the logs below show key events arriving in that order.
    m_Mgr.AddSensor(&m_First);
    m_Mgr.AddSensor(&m_Second);
  }
  void TearDown() override { m_Mgr.Clear(); }
  CZSensorWorld m_World;
  CZKeyboardSensor m_First, m_Second;
  CZInteractionMgr m_Mgr;
};

TEST_F(CZKeyboardSensorTest, DownIsFilteredByTheModifiersAndUpIsNot) {
  m_World.Bind(&m_First, 1, m_World.AddAction("plain"), 0);
  // Both actions hang on port 1, the port of B, and differ in the modifiers they ask for. With
  // modifiers 1 the press starts just the second one.
  m_World.Bind(&m_First, 1, m_World.AddAction("command"), 1);
  m_World.m_Universe.m_nKeyModifiers = 1;
  EXPECT_TRUE(m_First.FireKey('B', true));
  // C belongs to the group but nothing is bound to its port 2. The lower-case b is 98, outside 65
  // to 90, so it has no port.
  EXPECT_FALSE(m_First.FireKey('C', true));
  EXPECT_FALSE(m_First.FireKey('b', true));
  EXPECT_TRUE(m_First.FireKey('B', false));
  // The release stops both actions, even the one that was not started: the modifiers may have
  // changed while the key was held, so filtering a release could leave an action running.
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"command:start", "plain:stop", "command:stop"}));
  EXPECT_EQ(m_First.GetClassID(), 202);
  EXPECT_EQ(m_First.GetChunkTag(), 40502);
  EXPECT_EQ(m_First.GetChunkVersion(), 40503);
  EXPECT_EQ(m_First.GetWatchedCount(), 0);
  m_First.Reset();
  EXPECT_EQ(m_First.GetKeyGroup(), 0);
}

TEST_F(CZKeyboardSensorTest, PressesPairWithReleasesAndADisabledHolderGetsItsReleaseAtTheTick) {
  m_World.Bind(&m_First, 0, m_World.AddAction("first"));
  m_World.Bind(&m_Second, 0, m_World.AddAction("second"));
  EXPECT_TRUE(m_Mgr.OnKey('A', true));
  // A pair is one key with one sensor, so a single key held by two sensors counts as 2.
  EXPECT_EQ(m_Mgr.GetKeyDownCount(), 2);
  m_First.SetParamBool(kZParamSensorEnabled, false);
  m_World.m_Log.clear();
  // Disabling sends nothing by itself. Housekeep finds the disabled holder, sends the release it
  // would otherwise miss and drops its pair, taking the count from 2 to 1.
  m_Mgr.Housekeep();
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"first:stop"}));
  EXPECT_EQ(m_Mgr.GetKeyDownCount(), 1);
  m_World.m_Log.clear();
  // The remaining holder fired on the release: delivery ends there.
  EXPECT_TRUE(m_Mgr.OnKey('A', false));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"second:stop"}));
  EXPECT_EQ(m_Mgr.GetKeyDownCount(), 0);
  // A release with no remembered press goes to every enabled sensor.
  m_First.SetParamBool(kZParamSensorEnabled, true);
  m_World.m_Log.clear();
  EXPECT_TRUE(m_Mgr.OnKey('A', false));
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"first:stop", "second:stop"}));
  // Unregistering a holder sends its release first.
  EXPECT_TRUE(m_Mgr.OnKey('A', true));
  m_World.m_Log.clear();
  m_Mgr.RemoveSensor(&m_Second);
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"second:stop"}));
  // The pair of the other holder is untouched by the removal.
  EXPECT_EQ(m_Mgr.GetKeyDownCount(), 1);
}

TEST_F(CZKeyboardSensorTest, StoppingInteractionsReleasesTheEnabledHoldersAndForgetsEveryPair) {
  m_World.Bind(&m_First, 0, m_World.AddAction("first"));
  m_World.Bind(&m_Second, 0, m_World.AddAction("second"));
  EXPECT_TRUE(m_Mgr.OnKey('A', true));
  m_First.SetParamBool(kZParamSensorEnabled, false);
  m_World.m_Log.clear();
  // No Housekeep runs between disabling m_First and stopping, so its pair is still held here. It
  // is dropped without a release, while the enabled holder gets one.
  m_Mgr.StopUserInteractions();
  EXPECT_EQ(m_World.m_Log, (ZEventLog{"second:stop"}));
  EXPECT_EQ(m_Mgr.GetKeyDownCount(), 0);
}

class CZKeyboardSensorStreamTest : public ::testing::Test {
 protected:
  // An old record: entity data only (no enabled byte), no group, the given ports.
  std::vector<uint8_t> OldRecord(int nPorts) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, 1, 0, 829);
    CZKeyboardSensor source;
    source.SetUniverseMgr(&m_Universe);
    // The qualified call passes over the sensor's own WriteData, leaving out the fields that an
    // old record does not have.
    EXPECT_GE(source.CZIOEntity::WriteData(stream), 0);
    // The ports must exist before WriteReferences, because the reader learns their number from
    // that part and derives the group from it.
    for (int i = 0; i < nPorts; ++i) source.AddEventPort("k");
    EXPECT_GE(source.WriteReferences(stream), 0);
    const uint8_t* p = stream.GetData();
    return std::vector<uint8_t>(p, p + stream.GetSize());
  }
  int Read(CZKeyboardSensor& sensor, const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor,
           int16_t nBuild) {
    CZWorldStreamReader reader(bytes, nMajor, nMinor, nBuild);
    sensor.SetUniverseMgr(&m_Universe);
    int nResult = sensor.ReadData(reader.Stream());
    if (nResult >= 0) nResult = sensor.ReadReferences(reader.Stream());
    // A successful read has to use up the record exactly; bytes left over would mean that reader
    // and writer disagree about the layout.
    EXPECT_TRUE(nResult < 0 || reader.Stream().GetBytesLeft() == 0);
    return nResult;
  }
  CZEventUniverse m_Universe;
};

TEST_F(CZKeyboardSensorStreamTest, OldStreamsDeriveTheGroupFromThePortCount) {
  struct {
    int nPorts;
    int nResult;
    int32_t nGroup;
  } const cases[] = {{26, 7, 1}, {4, 7, 2}, {10, 7, -1}, {0, 7, -1}};
  for (const auto& c : cases) {
    CZKeyboardSensor copy;
    int nResult = Read(copy, OldRecord(c.nPorts), 1, 0, 829);
    if (c.nGroup < 0) {
      EXPECT_EQ(nResult, kZFail) << c.nPorts;
    } else {
      EXPECT_GE(nResult, 0) << c.nPorts;
      EXPECT_EQ(copy.GetKeyGroup(), c.nGroup);
    }
    copy.Reset();
  }
}

TEST_F(CZKeyboardSensorStreamTest, CurrentStreamsCarryTheGroup) {
  CZKeyboardSensor source;
  source.SetUniverseMgr(&m_Universe);
  source.SetKeyGroup(4);
  // Group 4 uses ports 0 to 14, hence 15.
  for (int i = 0; i < 15; ++i) source.AddEventPort("k");
  CZOMemoryStream stream;
  ZPrepareStreamFile(stream, 5, 0, 94);
  ASSERT_GE(source.WriteData(stream), 0);
  ASSERT_GE(source.WriteReferences(stream), 0);
  const uint8_t* p = stream.GetData();
  std::vector<uint8_t> bytes(p, p + stream.GetSize());
  CZKeyboardSensor copy;
  ASSERT_GE(Read(copy, bytes, 5, 0, 94), 0);
  EXPECT_EQ(copy.GetKeyGroup(), 4);
  EXPECT_EQ(copy.GetEventPortCount(), 15);
  // Cuts the record at every length from empty to one byte short. Each must give an error,
  // whichever field the cut falls in.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZKeyboardSensor cut;
    EXPECT_LT(Read(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                   5, 0, 94),
              0);
    cut.Reset();
  }
  copy.Reset();
  source.Reset();
}

}  // namespace
