/*
 * Checks that an address record and the entity it names stay in agreement: the record holds an
 * entity, a parameter id and an element index, and the entity keeps a list of the records pointing
 * at it. Linking, copying or reading a record has to enter it in the target's list and take it off
 * the previous one, while resetting or destroying a target has to cut its records. The stream
 * tests share a fixture that ties one target to a fixed stream address, so bytes built by hand can
 * be compared with written ones and read back.
 */
#include "SZEntityAddr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZObjectModelTestTypes.h"

namespace {

constexpr int32_t kList = CZTestEntity::kParamList;

// Stream bytes of an address: reference, parameter id, element index.
std::vector<uint8_t> AddrBytes(int32_t nRef, int32_t nParamID, int32_t nIndex) {
  std::vector<uint8_t> bytes;
  // Low byte first, four bytes per value: 0x00100002 becomes 02 00 10 00. The cast to unsigned
  // comes before the shift, so -1 gives four FF bytes.
  for (int32_t v : {nRef, nParamID, nIndex})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return bytes;
}

TEST(SZEntityAddrTest, LinkMovesBetweenTargetsAndResetCutsLinks) {
  CZTestEntity a, b;
  SZEntityAddr addr;
  addr.Link(&a, 30000016, 2);
  EXPECT_EQ(a.GetEntityAddrCount(), 1);
  addr.Link(&b, 30000017, 1);
  EXPECT_EQ(a.GetEntityAddrCount(), 0);
  ASSERT_EQ(b.GetEntityAddrCount(), 1);
  EXPECT_EQ(b.GetEntityAddrAt(0), &addr);
  // The record has already moved to b, so resetting a must leave it alone; a stale entry in a's
  // list would cut a link that now belongs to b.
  a.Reset();
  EXPECT_EQ(addr.m_pEntity, &b);
  EXPECT_EQ(addr.m_nParamID, 30000017);

  SZEntityAddr other;
  other.Link(&b, 5, 3);
  // Both records name b under different parameters, and Reset has to cut them all and put back the
  // unlinked values: null, id -1, index 0.
  b.Reset();
  for (SZEntityAddr* p : {&addr, &other}) {
    EXPECT_EQ(p->m_pEntity, nullptr);
    EXPECT_EQ(p->m_nParamID, -1);
    EXPECT_EQ(p->m_nIndex, 0);
  }
  EXPECT_EQ(b.GetEntityAddrCount(), 0);
}

TEST(SZEntityAddrTest, SetEntityKeepsFieldsOnlyOfAnUnlinkedRecord) {
  CZTestEntity a, b;
  SZEntityAddr addr;
  // Id and index may be filled in before the entity is known; the first SetEntity keeps them.
  addr.m_nParamID = 30000016;
  addr.m_nIndex = 2;
  addr.SetEntity(&a);
  EXPECT_EQ(addr.m_nParamID, 30000016);
  EXPECT_EQ(addr.m_nIndex, 2);
  // This time the record is already linked, and its id and index described a parameter of a, so
  // they are cleared rather than carried over to b.
  addr.SetEntity(&b);
  EXPECT_EQ(addr.m_pEntity, &b);
  EXPECT_EQ(addr.m_nParamID, -1);
  EXPECT_EQ(addr.m_nIndex, 0);
  EXPECT_EQ(a.GetEntityAddrCount(), 0);

  addr.LinkParam(&a, 7);
  EXPECT_EQ(addr.m_nIndex, 0);
  EXPECT_EQ(addr.m_nParamID, 7);

  SZEntityAddr empty;
  // Copying an unlinked record must also take addr off a's list, not just clear its pointer.
  addr.CopyFrom(empty);
  EXPECT_FALSE(addr.IsLinked());
  EXPECT_EQ(a.GetEntityAddrCount(), 0);

  SZEntityAddr source;
  source.Link(&b, 9, 4);
  addr.CopyFrom(source);
  EXPECT_TRUE(addr.Equals(source));
  // The copy is an entry of its own in b's list, beside source.
  EXPECT_EQ(b.GetEntityAddrCount(), 2);
  addr.Unlink();
  source.Unlink();
}

// Each row: records at these indices of the list parameter, the change, the indices after (-1 unlinked).
struct SReindexCase {
  const char* szName;
  int nOp;  // 0 remove, 1 insert, 2 move, 3 shift
  int32_t nA, nB;
  std::vector<int32_t> before, after;
};

TEST(SZEntityAddrTest, ElementChangesReindexRecordsOfTheirParameterOnly) {
  // In "remove 2" the record at 2 is cut, 3 and 4 drop to 2 and 3, and 1 stays. In "move 1 to 3"
  // the record follows its element to 3 while 2 and 3 close up to 1 and 2; indices outside the
  // moved range keep their value. The last row holds the largest int32_t, which has to stay put
  // because adding one would overflow.
  const SReindexCase cases[] = {
      {"remove 2", 0, 2, 0, {2, 3, 4, 1}, {-1, 2, 3, 1}},
      {"insert at 1", 1, 1, 0, {0, 1, 3}, {0, 2, 4}},
      {"move 1 to 3", 2, 1, 3, {1, 2, 3, 0, 4}, {3, 1, 2, 0, 4}},
      {"move 3 to 1", 2, 3, 1, {1, 2, 3, 0, 4}, {2, 3, 1, 0, 4}},
      {"move 2 to 2", 2, 2, 2, {1, 2, 3}, {1, 2, 3}},
      {"shift from 2 by 3", 3, 2, 3, {1, 2, 5}, {1, 5, 8}},
      {"insert saturates", 1, 0, 0, {0x7FFFFFFF}, {0x7FFFFFFF}},
  };
  for (const SReindexCase& c : cases) {
    SCOPED_TRACE(c.szName);
    CZTestEntity target;
    // Sized once, before linking: the target lists the records by pointer, so they must not move
    // in memory afterwards.
    std::vector<SZEntityAddr> records(c.before.size());
    for (size_t i = 0; i < records.size(); ++i) records[i].Link(&target, kList, c.before[i]);
    // Sits at the changed index but under the next parameter id, so it shows that a change is
    // matched by parameter as well as by index.
    SZEntityAddr otherParam;
    otherParam.Link(&target, kList + 1, c.nA);
    switch (c.nOp) {
      case 0:
        target.OnParamElementRemoved(kList, c.nA);
        break;
      case 1:
        target.OnParamElementInserted(kList, c.nA);
        break;
      case 2:
        target.OnParamElementMoved(kList, c.nA, c.nB);
        break;
      case 3:
        target.ShiftParamElementLinks(kList, c.nA, c.nB);
        break;
    }
    for (size_t i = 0; i < records.size(); ++i) {
      if (c.after[i] < 0) {
        EXPECT_FALSE(records[i].IsLinked()) << i;
        // The pointer and the list are two halves of one link; a cut record must be gone from the
        // target's list too.
        EXPECT_EQ(target.FindEntityAddr(&records[i]), -1);
      } else {
        EXPECT_EQ(records[i].m_pEntity, &target) << i;
        EXPECT_EQ(records[i].m_nIndex, c.after[i]) << i;
      }
    }
    EXPECT_EQ(otherParam.m_nIndex, c.nA);
    EXPECT_EQ(otherParam.m_nParamID, kList + 1);
    target.Reset();
    for (const SZEntityAddr& r : records) EXPECT_FALSE(r.IsLinked());
    EXPECT_FALSE(otherParam.IsLinked());
  }
}

TEST(SZEntityAddrTest, RemovingAParameterUnlinksEveryRecordOfIt) {
  CZTestEntity target;
  SZEntityAddr a, b, c;
  a.Link(&target, 10, 0);
  b.Link(&target, 11, 0);
  c.Link(&target, 10, 3);
  // Both records of parameter 10 go, whatever their element index (0 and 3); the one on 11 stays
  // listed.
  target.OnParamRemoved(10);
  EXPECT_FALSE(a.IsLinked());
  EXPECT_FALSE(c.IsLinked());
  EXPECT_TRUE(b.IsLinked());
  EXPECT_EQ(target.GetEntityAddrCount(), 1);
  b.Unlink();
}

TEST(SZEntityAddrTest, ResetDropsAListedRecordThatPointsElsewhere) {
  CZTestEntity a, b;
  SZEntityAddr addr, mine;
  addr.Link(&b, 1, 0);
  mine.Link(&a, 2, 0);
  a.AddEntityAddr(&addr);  // listed at a, pointing at b
  // Reset has to empty a's list even though addr points at b. The record ends up unlinked and off
  // b's list as well, so neither entity is left listing it.
  a.Reset();
  EXPECT_EQ(a.GetEntityAddrCount(), 0);
  EXPECT_FALSE(addr.IsLinked());
  EXPECT_FALSE(mine.IsLinked());
  EXPECT_EQ(b.GetEntityAddrCount(), 0);
}

TEST(SZEntityAddrTest, DestroyingATargetWithoutResetLeavesNoDanglingRecord) {
  SZEntityAddr addr;
  {
    // The inner scope ends the target's life before the record's, so the destructor alone has to
    // cut the link.
    CZTestEntity target;
    addr.Link(&target, 3, 1);
  }
  EXPECT_FALSE(addr.IsLinked());
}

class SZEntityAddrStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same address is set on the entity and in the manager's map, so a reference written for
    // the target resolves back to it when read.
    m_Target.SetStreamAddress(0x00100002);
    m_Mgr.MapAddress(0x00100002, &m_Target);
  }
  CZFakeUniverseMgr m_Mgr;
  CZTestEntity m_Target;
};

TEST_F(SZEntityAddrStreamTest, WritesAndReadsTheStreamForm) {
  SZEntityAddr addr;
  addr.Link(&m_Target, 30000016, 2);
  CZOMemoryStream out;
  ASSERT_EQ(addr.Write(out, &m_Mgr), kZOk);
  std::vector<uint8_t> expected = AddrBytes(0x00100002, 30000016, 2);
  ASSERT_EQ(out.GetSize(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), expected);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  SZEntityAddr read;
  ASSERT_EQ(read.Read(in, &m_Mgr), kZOk);
  EXPECT_TRUE(read.Equals(addr));
  // Reading links the new record like Link does, so the target now lists both.
  EXPECT_EQ(m_Target.GetEntityAddrCount(), 2);
  addr.Unlink();
  read.Unlink();
}

TEST_F(SZEntityAddrStreamTest, AnUnresolvedReferenceIsLeftUnlinkedMidStreamAndFailsAtTheEnd) {
  // A written "none" followed by the record's fields, and an unknown address.
  for (int32_t nRef : {-1, 0x00500009}) {
    std::vector<uint8_t> bytes = AddrBytes(nRef, 30000016, 2);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(5, 0, 94, 0);
    SZEntityAddr read;
    // Linked beforehand, so the read also has to drop an old link when the new reference does not
    // resolve.
    read.Link(&m_Target, 1, 1);
    ASSERT_EQ(read.Read(in, &m_Mgr), kZOk);
    EXPECT_FALSE(read.IsLinked());
    // Id and index are still taken from the stream although no entity was found; skipping them
    // would leave the next reader in the middle of this record.
    EXPECT_EQ(read.m_nParamID, 30000016);
    EXPECT_EQ(read.m_nIndex, 2);
    EXPECT_EQ(m_Target.GetEntityAddrCount(), 0);
  }
  std::vector<uint8_t> bytes = AddrBytes(0x00500009, 0, 0);
  // Only the reference remains, so the unknown address is the last thing in the stream; here the
  // read must fail instead of leaving the record quietly unlinked.
  bytes.resize(4);
  CZIMemoryStream in(bytes.data(), 4);
  SZEntityAddr read;
  EXPECT_EQ(read.Read(in, &m_Mgr), kZReadError);
  EXPECT_FALSE(read.IsLinked());

  std::vector<uint8_t> truncated = AddrBytes(0x00100002, 7, 0);
  // Ten bytes hold the reference, the id and half of the index. The reference resolves, yet the
  // failed read must not leave the record linked.
  truncated.resize(10);
  CZIMemoryStream in2(truncated.data(), 10);
  EXPECT_EQ(read.Read(in2, &m_Mgr), kZReadError);
  EXPECT_FALSE(read.IsLinked());
  EXPECT_EQ(m_Target.GetEntityAddrCount(), 0);
}

TEST_F(SZEntityAddrStreamTest, AReferenceOfTheWrongClassIsNeverTaken) {
  // Starts non-null so that the null afterwards proves the failed read cleared it.
  CZEntity* pEntity = &m_Target;
  std::vector<uint8_t> bytes = AddrBytes(0x00100002, 0, 0);
  CZIMemoryStream in(bytes.data(), 4);
  EXPECT_EQ(m_Mgr.ReadEntityReference(in, 9999, &pEntity), kZReadError);
  EXPECT_EQ(pEntity, nullptr);
}

TEST_F(SZEntityAddrStreamTest, TheOptionalFormReadsBackAWrittenNone) {
  CZOMemoryStream out;
  ASSERT_EQ(m_Mgr.WriteEntityReference(out, nullptr), kZOk);
  ASSERT_EQ(m_Mgr.WriteEntityReference(out, &m_Target), kZOk);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZEntity* pEntity = &m_Target;
  EXPECT_EQ(m_Mgr.ReadOptionalEntityReference(in, kZClassEntity, &pEntity), kZOk);
  EXPECT_EQ(pEntity, nullptr);
  EXPECT_EQ(m_Mgr.ReadOptionalEntityReference(in, kZClassEntity, &pEntity), kZOk);
  EXPECT_EQ(pEntity, &m_Target);
  // The two references are used up, so this read meets the end of the stream: an error, unlike the
  // written none, though both give null.
  EXPECT_EQ(m_Mgr.ReadOptionalEntityReference(in, kZClassEntity, &pEntity), kZReadError);
  EXPECT_EQ(pEntity, nullptr);
}

TEST_F(SZEntityAddrStreamTest, OldStreamsRemapParticleSystemParameters) {
  CZTestMaterial material;
  CZTestShape shape;
  shape.m_pMaterial = &material;
  CZTestParticleSystem system;
  // The material is reached from the particle system through its owning shape, so this link is
  // needed for the colour address to be redirected.
  system.AddOwner(&shape);
  system.SetStreamAddress(0x00100005);
  m_Mgr.MapAddress(0x00100005, &system);

  // Builds below 836 are remapped. At 835, 40000001 becomes 40301015 on the same system, 40301003
  // moves to the material as 20001005, and 40301004 is left as it is; at 836 the ids stay
  // unchanged.
  struct SCase {
    int16_t nBuild;
    int32_t nParamID;
    CZEntity* pExpectedEntity;
    int32_t nExpectedID;
  } cases[] = {
      {835, 40000001, &system, 40301015},   {836, 40000001, &system, 40000001},
      {835, 40301003, &material, 20001005}, {836, 40301003, &system, 40301003},
      {835, 40301004, &system, 40301004},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.nParamID);
    std::vector<uint8_t> bytes = AddrBytes(0x00100005, c.nParamID, 0);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(1, 0, c.nBuild, 0);
    SZEntityAddr addr;
    ASSERT_EQ(addr.Read(in, &m_Mgr), kZOk);
    EXPECT_EQ(addr.m_pEntity, c.pExpectedEntity);
    EXPECT_EQ(addr.m_nParamID, c.nExpectedID);
    // Position 0 shows that the record is listed at the entity it was redirected to; the Unlink
    // below empties the list for the next row.
    EXPECT_EQ(c.pExpectedEntity->FindEntityAddr(&addr), 0);
    addr.Unlink();
  }
  // A shape without material leaves the colour address on the particle system.
  shape.m_pMaterial = nullptr;
  std::vector<uint8_t> bytes = AddrBytes(0x00100005, 40301003, 0);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Build 800 is old enough for the remap, so the missing material is what keeps the id unchanged.
  in.SetVersion(1, 0, 800, 0);
  SZEntityAddr addr;
  ASSERT_EQ(addr.Read(in, &m_Mgr), kZOk);
  EXPECT_EQ(addr.m_pEntity, &system);
  EXPECT_EQ(addr.m_nParamID, 40301003);
  addr.Unlink();
}

}  // namespace

// Many records naming one entity, relinked and cut in several orders: after
// every step the entity lists them as a plain copy of the same steps does.
TEST(SZEntityAddrTest, ManyRecordsOnOneEntityKeepTheirOrderThroughEveryCutOrder) {
  constexpr int kCount = 2000;
  enum EZOrder { kLastFirst, kFirstFirst, kRandom };
  for (EZOrder order : {kLastFirst, kFirstFirst, kRandom}) {
    SCOPED_TRACE(order);
    CZTestEntity target, other;
    std::vector<SZEntityAddr> records(kCount);
    std::vector<const SZEntityAddr*> model;
    for (SZEntityAddr& r : records) {
      r.InitForEntity(&target);
      model.push_back(&r);
    }
    // Every 100th record moves to another entity and back: it is listed last again.
    for (int i = 50; i < kCount; i += 100) {
      // The round trip takes the record out of the middle of the list and appends it, which the
      // model repeats with erase and push_back.
      records[static_cast<size_t>(i)].InitForEntity(&other);
      records[static_cast<size_t>(i)].InitForEntity(&target);
      model.erase(std::find(model.begin(), model.end(), &records[static_cast<size_t>(i)]));
      model.push_back(&records[static_cast<size_t>(i)]);
    }
    // A fixed seed gives the same cut order on each run, so a failure can be repeated.
    std::mt19937 random(4);
    auto expectListed = [&] {
      ASSERT_EQ(target.GetEntityAddrCount(), static_cast<int>(model.size()));
      for (size_t j = 0; j < model.size(); ++j)
        ASSERT_EQ(target.GetEntityAddrAt(static_cast<int>(j)), model[j]);
    };
    expectListed();
    while (!model.empty()) {
      size_t n = order == kLastFirst ? model.size() - 1 : order == kFirstFirst ? 0 : random() % model.size();
      // The model stores const pointers for comparison only; the records themselves are not const,
      // so casting back is allowed.
      const_cast<SZEntityAddr*>(model[n])->Unlink();
      model.erase(model.begin() + static_cast<long>(n));
      // Compares in full at 1940, 1843 and so on down to 0 records; doing so after each of the
      // 2000 cuts would take about two million comparisons.
      if (model.size() % 97 == 0) expectListed();
    }
    EXPECT_EQ(target.GetEntityAddrCount(), 0);
    EXPECT_EQ(other.GetEntityAddrCount(), 0);
  }
}
