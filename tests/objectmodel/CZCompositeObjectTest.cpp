/*
 * Checks a composite's member list, parent links, inherited state, stream form and table of vertex
 * offsets against expected values. The fixture builds composites, shapes and fake geometries that
 * share one universe, and the tests link them through inserts, removals or member lists read from
 * memory streams. Edits update the offset table step by step, while a recursive recomputation
 * derives the same table from scratch, so that comparing the two exposes a missed update. Stream
 * tests must map addresses in the universe before reading, since references are resolved there.
 * Links are cut by resetting the objects before they are destroyed.
 */
#include "CZCompositeObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZObjectTestDoubles.h"

namespace {

// The table a full recomputation gives: running sums of the members' counts,
// a nested composite counting what its own recomputation totals.
std::vector<int32_t> Recompute(const CZCompositeObject& composite) {
  std::vector<int32_t> end;
  // Starting at -1 makes each entry the index of the last vertex so far, not a count: members with
  // 5 and 3 vertices give 4 and 7. A member that adds nothing repeats the entry before it, or
  // gives -1 at the front.
  int32_t nRunning = -1;
  for (int i = 0; i < composite.GetMemberCount(); ++i) {
    CZObject* pMember = composite.GetMemberAt(i);
    int32_t n = 0;
    if (auto* pShape = ZKindCast<CZFakeShape>(pMember)) {
      // A shape that is not primary shares vertices that another shape already counts, so it adds
      // zero but still gets its own table entry.
      n = pShape->m_bPrimary ? pShape->m_nVertices : 0;
    } else if (auto* pNested = ZKindCast<CZCompositeObject>(pMember)) {
      std::vector<int32_t> nested = Recompute(*pNested);
      // The last entry is an index, so adding one turns it back into a count: a nested table of
      // {-1, 2} stands for 3 vertices. A nested composite without combined geometry adds nothing,
      // whatever its members hold.
      n = pNested->GetCombinedGeometry() && !nested.empty() ? nested.back() + 1 : 0;
    }
    nRunning += n;
    end.push_back(nRunning);
  }
  return end;
}

std::vector<int32_t> TableOf(const CZCompositeObject& composite) {
  // The cast is unchecked and the pointer is used at once, so this works only for composites that
  // were given a fake geometry. The table is returned as a copy and does not follow later edits.
  return static_cast<CZFakeCompositeGeom*>(composite.GetCombinedGeometry())->m_End;
}

// Owns every object it hands out. The raw pointers stay valid while the vectors grow, because only
// the owning pointers move, not the objects. Members are destroyed in reverse order of
// declaration, so shapes go first and the universe last.
struct CompositeFixture : ::testing::Test {
  CZObjectTestUniverse m_Universe;
  std::vector<std::unique_ptr<CZCompositeObject>> m_Composites;
  std::vector<std::unique_ptr<CZFakeCompositeGeom>> m_Geoms;
  std::vector<std::unique_ptr<CZFakeShape>> m_Shapes;

  // Passing false for bGeom gives a composite with no offset table, for tests that look only at
  // links, streams or nesting.
  CZCompositeObject* NewComposite(int32_t nKind, bool bGeom = true) {
    m_Composites.push_back(std::make_unique<CZCompositeObject>());
    CZCompositeObject* p = m_Composites.back().get();
    p->SetUniverseMgr(&m_Universe);
    p->SetGroupKind(nKind);
    if (bGeom) {
      m_Geoms.push_back(std::make_unique<CZFakeCompositeGeom>());
      p->SetCombinedGeometry(m_Geoms.back().get());
    }
    return p;
  }
  CZFakeShape* NewShape(int32_t nVertices) {
    m_Shapes.push_back(std::make_unique<CZFakeShape>());
    m_Shapes.back()->m_nVertices = nVertices;
    m_Shapes.back()->SetUniverseMgr(&m_Universe);
    return m_Shapes.back().get();
  }
  // Cuts the links between composites and shapes while both ends still exist. Without it the
  // shapes would be destroyed while composites still listed them as members.
  void TearDown() override {
    for (auto& p : m_Composites) p->Reset();
    for (auto& p : m_Shapes) p->Reset();
  }
};

}  // namespace

// The chunk tag and version are not fixed per class but follow the group kind: 102 and 103 for
// exclusive, 104 and 105 for shared, and 0 for a kind that is neither. Code that changes the kind
// therefore also changes how the object is labelled in a stream.
TEST_F(CompositeFixture, ClassFactsAndChunkTags) {
  CZCompositeObject* p = NewComposite(kZGroupExclusive, false);
  EXPECT_EQ(p->GetClassID(), 9);
  for (int32_t id : {4, 5, 6, 9}) EXPECT_TRUE(p->IsKindOf(id));
  EXPECT_FALSE(p->IsKindOf(7));
  EXPECT_TRUE(p->IsComposite());
  EXPECT_FALSE(p->IsUnitObject());
  EXPECT_EQ(p->GetChunkTag(), 102);
  EXPECT_EQ(p->GetChunkVersion(), 103);
  p->SetGroupKind(kZGroupShared);
  EXPECT_EQ(p->GetChunkTag(), 104);
  EXPECT_EQ(p->GetChunkVersion(), 105);
  p->SetGroupKind(3);
  EXPECT_EQ(p->GetChunkTag(), 0);
  EXPECT_EQ(p->GetChunkVersion(), 0);
  EXPECT_EQ(p->GetBBox(), nullptr);
}

// With a holding b and b holding c, adding a to c would close a loop through three composites and
// adding a to b one through two, so the check has to look beyond direct members. A refused add
// returns -1 and leaves both the member list and the parent list as they were.
TEST_F(CompositeFixture, CyclesAndSelfAreRefused) {
  CZCompositeObject* a = NewComposite(kZGroupShared);
  CZCompositeObject* b = NewComposite(kZGroupShared);
  CZCompositeObject* c = NewComposite(kZGroupShared);
  ASSERT_EQ(a->AddMember(b), kZOk);
  ASSERT_EQ(b->AddMember(c), kZOk);
  EXPECT_EQ(c->AddMember(a), -1);
  EXPECT_EQ(b->AddMember(a), -1);
  EXPECT_EQ(a->AddMember(a), -1);
  EXPECT_EQ(a->AddMember(nullptr), -1);
  EXPECT_EQ(c->GetMemberCount(), 0);
  EXPECT_EQ(a->GetParentCount(), 0);
}

// Inserting clamps the index: 10 in a group of three lands at 3, and -4 lands at 0. Removing does
// not clamp, since an index of 17 must not take out the last member.
TEST_F(CompositeFixture, IndicesAreClamped) {
  CZCompositeObject* g = NewComposite(kZGroupShared);
  for (int i = 0; i < 3; ++i) g->AddMember(NewShape(1));
  CZFakeShape* pLast = NewShape(1);
  CZFakeShape* pFirst = NewShape(1);
  EXPECT_EQ(g->InsertMember(pLast, 10), kZOk);
  EXPECT_EQ(g->GetMemberAt(3), pLast);
  EXPECT_EQ(g->InsertMember(pFirst, -4), kZOk);
  EXPECT_EQ(g->GetMemberAt(0), pFirst);
  int nIndex = -1;
  // Five members are held by now, so the appended one is reported at index 5.
  g->AddMember(NewShape(1), &nIndex);
  EXPECT_EQ(nIndex, 5);
  EXPECT_EQ(TableOf(*g), Recompute(*g));
  g->RemoveMemberAt(17);  // outside: nothing
  EXPECT_EQ(g->GetMemberCount(), 6);
}

// An object has at most one exclusive parent, kept in front of its shared ones. Joining a second
// exclusive group therefore moves the object, while joining a shared group adds a further parent.
TEST_F(CompositeFixture, GroupKindRules) {
  CZCompositeObject* c1 = NewComposite(kZGroupExclusive);
  CZCompositeObject* c2 = NewComposite(kZGroupExclusive);
  CZCompositeObject* k = NewComposite(kZGroupShared);
  CZFakeShape* s = NewShape(4);
  ASSERT_EQ(c1->AddMember(s), kZOk);
  ASSERT_EQ(k->AddMember(s), kZOk);
  EXPECT_EQ(s->GetParentCount(), 2);
  EXPECT_EQ(s->GetParentAt(0), c1);
  EXPECT_EQ(s->GetParentAt(1), k);
  // The shape leaves c1 and c2 takes over the first parent slot. The shared parent k keeps the
  // second slot, so the count stays at 2.
  ASSERT_EQ(c2->AddMember(s), kZOk);
  EXPECT_EQ(c1->GetMemberCount(), 0);
  EXPECT_EQ(s->GetParentAt(0), c2);
  EXPECT_EQ(s->GetParentAt(1), k);
  EXPECT_EQ(s->GetParentCount(), 2);
  // Re-adding to the same exclusive group moves it, once.
  CZFakeShape* t = NewShape(2);
  c2->AddMember(t);
  // The group holds s and then t. Index 2 is meant for the list before s is taken out, so once s
  // is gone it becomes 1 and the order ends as t, s.
  c2->InsertMember(s, 2);
  EXPECT_EQ(c2->GetMemberCount(), 2);
  EXPECT_EQ(c2->GetMemberAt(1), s);
  EXPECT_EQ(s->GetParentCount(), 2);
  EXPECT_EQ(TableOf(*c2), Recompute(*c2));
  EXPECT_EQ(TableOf(*c1), Recompute(*c1));
  // A shared group holds a member once.
  EXPECT_EQ(k->AddMember(s), -1);
  EXPECT_EQ(k->GetMemberCount(), 1);
}

// The inherited depth tells how many levels above the object the transparency came from: 1 for a
// direct member and 2 for a shape inside a nested composite. Leaving the group brings back the
// object's own value with depth 0.
TEST_F(CompositeFixture, TransparencyPassesDownAndBack) {
  CZCompositeObject* g = NewComposite(kZGroupExclusive);
  CZCompositeObject* inner = NewComposite(kZGroupExclusive);
  CZFakeShape* a = NewShape(1);
  CZFakeShape* b = NewShape(1);
  b->SetTransparency(0.2f);
  g->SetTransparency(0.4f);
  g->AddMember(a);
  g->AddMember(inner);
  // The nested composite already belongs to g when b joins it, so b has to pick up the value of g
  // through its new parent. Its own 0.2 is overridden but not lost.
  inner->AddMember(b);
  EXPECT_EQ(a->GetInheritedTransparency(), 0.4f);
  EXPECT_EQ(a->GetInheritedDepth(), 1);
  EXPECT_EQ(b->GetInheritedTransparency(), 0.4f);
  EXPECT_EQ(b->GetInheritedDepth(), 2);
  g->RemoveMemberAt(0);
  EXPECT_EQ(a->GetInheritedTransparency(), 0.0f);
  EXPECT_EQ(a->GetInheritedDepth(), 0);
  inner->RemoveMemberAt(0);
  EXPECT_EQ(b->GetInheritedTransparency(), 0.2f);
  EXPECT_EQ(b->GetInheritedDepth(), 0);
  // Refreshing re-applies the members' own values.
  inner->AddMember(b);
  EXPECT_EQ(b->GetInheritedDepth(), 2);
  // The refresh puts b back to its own 0.2 and depth 0 although it is still a nested member, which
  // differs from what joining the group did.
  CZObject::RefreshTransparency(g);
  EXPECT_EQ(b->GetInheritedTransparency(), 0.2f);
  EXPECT_EQ(b->GetInheritedDepth(), 0);
}

TEST_F(CompositeFixture, CountsAndFlagPropagation) {
  CZCompositeObject* g = NewComposite(kZGroupExclusive);
  CZCompositeObject* inner = NewComposite(kZGroupExclusive);
  g->AddMember(NewShape(1));
  g->AddMember(inner);
  for (int i = 0; i < 3; ++i) inner->AddMember(NewShape(1));
  // This parameter counts through all levels: two direct members plus the three inside the nested
  // composite make 5. The next one counts direct members only.
  EXPECT_EQ(g->GetParamLong(30002007, 0), 5);
  EXPECT_EQ(g->GetParamLong(30002008, 0), 2);
  EXPECT_TRUE(g->ContainsMember(inner->GetMemberAt(2)));
  EXPECT_FALSE(inner->ContainsMember(g));
  // The member count is derived from the list, so writing it has no effect.
  g->SetParamLong(30002008, 0, 9);
  EXPECT_EQ(g->GetParamLong(30002008, 0), 2);

  g->SetParamBool(30000002, false);
  g->SetParamBool(30000009, false);
  // Unlike the two flags set before it, this one stays on the group and must not reach nested
  // shapes.
  g->SetParamBool(30000004, true);
  // The four objects sample each level: the group, a direct shape, the nested composite and a
  // shape inside that.
  for (CZObject* p :
       {static_cast<CZObject*>(g), g->GetMemberAt(0), static_cast<CZObject*>(inner), inner->GetMemberAt(1)}) {
    EXPECT_FALSE(p->GetParamBool(30000002));
    EXPECT_FALSE(p->GetParamBool(30000009));
  }
  EXPECT_TRUE(g->GetParamBool(30000004));
  EXPECT_FALSE(inner->GetMemberAt(1)->GetParamBool(30000004));

  // Mode and the switch set after it are passed on to nested composites, and the switch has to
  // travel in both directions, on and off.
  g->SetParamLong(30002005, 0, 2);
  EXPECT_EQ(inner->GetMode(), 2);
  g->SetParamBool(30002004, true);
  EXPECT_TRUE(inner->GetParamBool(30002004));
  g->SetParamBool(30002004, false);
  EXPECT_FALSE(inner->GetParamBool(30002004));
}

TEST_F(CompositeFixture, SharedGeometryCountsOnceAndTableFollowsVertexChanges) {
  CZCompositeObject* g = NewComposite(kZGroupShared);
  CZCompositeObject* inner = NewComposite(kZGroupShared);
  CZFakeShape* owner = NewShape(5);
  CZFakeShape* sharer = NewShape(5);
  sharer->m_bPrimary = false;
  g->AddMember(owner);
  g->AddMember(inner);
  inner->AddMember(sharer);
  inner->AddMember(NewShape(3));
  // The sharer adds nothing, so its entry stays at -1, and the 3 vertices after it end at index 2.
  // In the outer table the owner ends at 4 and the nested total of 3 brings the end to 7.
  EXPECT_EQ(TableOf(*inner), (std::vector<int32_t>{-1, 2}));
  EXPECT_EQ(TableOf(*g), (std::vector<int32_t>{4, 7}));
  // The shape's geometry gains two vertices, then loses four.
  CZFakeShape* three = static_cast<CZFakeShape*>(inner->GetMemberAt(1));
  // The shape's own count is changed first and the difference is reported afterwards. The report
  // must travel through the inner composite to the outer one, where the end moves from 7 to 9.
  three->m_nVertices = 5;
  CZObject::GrowParentGeomOffsets(three, 2);
  EXPECT_EQ(TableOf(*g), (std::vector<int32_t>{4, 9}));
  three->m_nVertices = 1;
  // The amount is given as a positive number to take away: going from 5 vertices to 1 is a shift
  // of 4. That leaves {-1, 0} inside and {4, 5} outside.
  CZObject::ShiftParentGeomOffsets(three, 4);
  EXPECT_EQ(TableOf(*inner), Recompute(*inner));
  EXPECT_EQ(TableOf(*g), Recompute(*g));
  // The non-primary owner's changes move nothing.
  CZObject::GrowParentGeomOffsets(sharer, 10);
  EXPECT_EQ(TableOf(*inner), Recompute(*inner));
}

// Mixes inserts, removals, vertex changes and moves between groups, and compares every group's
// table after every step, so a failure names the seed and the first step that broke it. Each seed
// fixes the engine's sequence of numbers.
TEST_F(CompositeFixture, RandomEditsKeepTheTableEqualToARecomputation) {
  for (unsigned nSeed = 1; nSeed <= 12; ++nSeed) {
    std::mt19937 rng(nSeed);
    CZCompositeObject* root = NewComposite(kZGroupExclusive);
    std::vector<CZCompositeObject*> groups = {root};
    std::vector<CZFakeShape*> shapes;
    for (int step = 0; step < 400; ++step) {
      int nOp = std::uniform_int_distribution<int>(0, 5)(rng);
      CZCompositeObject* g = groups[std::uniform_int_distribution<size_t>(0, groups.size() - 1)(rng)];
      // The range goes one below and two above the last valid member index, so clamping is
      // exercised along with ordinary positions.
      int nAt = std::uniform_int_distribution<int>(-1, g->GetMemberCount() + 1)(rng);
      if (nOp <= 1) {
        CZFakeShape* s = NewShape(std::uniform_int_distribution<int>(0, 9)(rng));
        s->m_bPrimary = std::bernoulli_distribution(0.8)(rng);
        shapes.push_back(s);
        g->InsertMember(s, nAt);
      } else if (nOp == 2 && groups.size() < 8) {
        CZCompositeObject* nested = NewComposite(std::bernoulli_distribution(0.5)(rng) ? 1 : 2);
        groups.push_back(nested);
        g->InsertMember(nested, nAt);
      } else if (nOp == 3 && g->GetMemberCount() > 0) {
        g->RemoveMemberAt(std::uniform_int_distribution<int>(0, g->GetMemberCount() - 1)(rng));
      } else if (nOp == 4 && !shapes.empty()) {
        // The chosen shape may have been removed from its group earlier, in which case the change
        // has no parent table to reach.
        CZFakeShape* s = shapes[std::uniform_int_distribution<size_t>(0, shapes.size() - 1)(rng)];
        int32_t n = std::uniform_int_distribution<int>(1, 4)(rng);
        // Shrinking is chosen only when the shape has at least n vertices, so the count never
        // drops below zero.
        if (std::bernoulli_distribution(0.5)(rng) || s->m_nVertices < n) {
          s->m_nVertices += n;
          CZObject::GrowParentGeomOffsets(s, n);
        } else {
          s->m_nVertices -= n;
          CZObject::ShiftParentGeomOffsets(s, n);
        }
      } else if (nOp == 5 && groups.size() > 1) {
        // Move a group (or shape) into another group; cycles are refused.
        CZCompositeObject* other = groups[std::uniform_int_distribution<size_t>(1, groups.size() - 1)(rng)];
        // The result is not checked because a refusal is a valid outcome here, for instance when
        // the group would go into itself or into its own member. The tables must match either way.
        // The root is left out of the choice and so is never nested.
        g->InsertMember(other, nAt);
      }
      for (CZCompositeObject* p : groups)
        ASSERT_EQ(TableOf(*p), Recompute(*p)) << "seed " << nSeed << " step " << step;
    }
    // Every walk ends.
    EXPECT_GE(root->CountAllMembers(), 0);
  }
}

// A member without a stream address cannot be named in the stream, so it is left out of both the
// list and the count. Writing 3 here would make a reader expect a reference that is not there.
TEST_F(CompositeFixture, WrittenMemberListSkipsUnaddressedMembers) {
  CZCompositeObject* g = NewComposite(kZGroupShared, false);
  CZFakeShape* a = NewShape(1);
  CZFakeShape* b = NewShape(1);
  CZFakeShape* c = NewShape(1);
  a->SetStreamAddress(11);
  c->SetStreamAddress(13);
  g->AddMember(a);
  g->AddMember(b);
  g->AddMember(c);
  CZOMemoryStream out;
  ASSERT_EQ(g->WriteReferences(out), kZOk);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  int32_t v[5] = {};
  for (int32_t& n : v) in.ReadLong(n);
  // State none, geometry none, count 2, then the two addresses.
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[2], 2);
  EXPECT_EQ(v[3], 11);
  EXPECT_EQ(v[4], 13);
  EXPECT_EQ(in.GetBytesLeft(), 0);
}

TEST_F(CompositeFixture, CyclicMemberListInAStreamStillLoadsAndWalksEnd) {
  CZCompositeObject* a = NewComposite(kZGroupShared, false);
  CZCompositeObject* b = NewComposite(kZGroupShared, false);
  CZFakeShape* s = NewShape(2);
  // Addresses 1 to 3 stand for the two composites and the shape, and must be mapped before the
  // lists that use them are read.
  m_Universe.MapAddress(1, a);
  m_Universe.MapAddress(2, b);
  m_Universe.MapAddress(3, s);
  auto refs = [](std::initializer_list<int32_t> members) {
    auto out = std::make_unique<CZOMemoryStream>();
    out->WriteLong(-1);  // kinematic state
    out->WriteLong(-1);  // combined geometry
    out->WriteLong(static_cast<int32_t>(members.size()));
    for (int32_t n : members) out->WriteLong(n);
    return out;
  };
  // a holds b and s; b holds a (a cycle) and itself.
  auto ra = refs({2, 3});
  // By the time this list is read, a already holds b, so a is refused as a cycle and b as its own
  // member. Only the shape is kept.
  auto rb = refs({1, 2, 3});
  CZIMemoryStream ia(ra->GetData(), ra->GetSize());
  CZIMemoryStream ib(rb->GetData(), rb->GetSize());
  EXPECT_EQ(a->ReadReferences(ia), kZOk);
  EXPECT_EQ(b->ReadReferences(ib), kZOk);
  // Refused members are still consumed from the stream and do not turn the result into an error,
  // so whatever follows the list would be read from the right place.
  EXPECT_EQ(ib.GetBytesLeft(), 0);
  EXPECT_EQ(a->GetMemberCount(), 2);
  EXPECT_EQ(b->GetMemberCount(), 1);
  EXPECT_EQ(b->GetMemberAt(0), s);
  // The shape is reached twice, directly and through b, and is counted both times: b, s and s
  // again make 3.
  EXPECT_EQ(a->CountAllMembers(), 3);
  EXPECT_FALSE(b->ContainsMember(a));
  EXPECT_EQ(s->GetParentCount(), 2);
}

// A bad count is caught up front and leaves the group empty, while a bad reference is found only
// on the way and leaves the members before it in place. A caller that gets a read error can
// therefore not assume an empty group.
TEST_F(CompositeFixture, MalformedMemberListsFail) {
  CZCompositeObject* a = NewComposite(kZGroupShared, false);
  CZFakeShape* s = NewShape(2);
  m_Universe.MapAddress(3, s);
  // Counts that are negative or larger than the bytes left are refused before any member.
  for (int32_t nCount : {-1, 1000000, 2}) {
    CZOMemoryStream out;
    out.WriteLong(-1);
    out.WriteLong(-1);
    out.WriteLong(nCount);
    out.WriteLong(3);
    CZIMemoryStream in(out.GetData(), out.GetSize());
    EXPECT_EQ(a->ReadReferences(in), kZReadError) << nCount;
  }
  EXPECT_EQ(a->GetMemberCount(), 0);
  // Reading stops at the first reference that does not resolve; what was read stays.
  CZOMemoryStream out;
  out.WriteLong(-1);
  out.WriteLong(-1);
  out.WriteLong(3);
  out.WriteLong(3);
  out.WriteLong(99);
  out.WriteLong(3);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  // The first reference resolves and is kept, 99 is not mapped and ends the read, and the third is
  // never reached.
  EXPECT_EQ(a->ReadReferences(in), kZReadError);
  EXPECT_EQ(a->GetMemberCount(), 1);
}

TEST_F(CompositeFixture, ReferencesBindTheCombinedGeometry) {
  CZCompositeObject* g = NewComposite(kZGroupExclusive, false);
  CZFakeCompositeGeom geom;
  m_Universe.MapAddress(40, &geom);
  CZFakeShape* s = NewShape(3);
  m_Universe.MapAddress(3, s);
  CZOMemoryStream out;
  out.WriteLong(-1);
  out.WriteLong(40);
  out.WriteLong(1);
  out.WriteLong(3);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  EXPECT_EQ(g->ReadReferences(in), kZOk);
  EXPECT_EQ(geom.m_pOwnerObject, g);
  // Reading makes room for the member but does not count its vertices yet, so the entry stays at
  // -1. The separate update is needed to reach 2, the last index of 3 vertices.
  EXPECT_EQ(geom.m_End, (std::vector<int32_t>{-1}));
  g->UpdateGeometryOffsets();
  EXPECT_EQ(geom.m_End, (std::vector<int32_t>{2}));
  // The geometry is a local variable and is gone before the fixture's teardown runs, so the
  // composite has to let go of it here.
  g->Reset();
  EXPECT_EQ(geom.m_pOwnerObject, nullptr);
  EXPECT_EQ(s->GetParentCount(), 0);
}

// Resetting a composite in the middle of a tree unlinks it in both directions. The outer table
// starts as {3, 5} for 4 and 2 vertices, and must close the gap once the nested group is gone.
TEST_F(CompositeFixture, ResetLeavesParentsAndMembersClean) {
  CZCompositeObject* outer = NewComposite(kZGroupShared);
  CZCompositeObject* g = NewComposite(kZGroupExclusive);
  CZFakeShape* s = NewShape(4);
  g->AddMember(s);
  outer->AddMember(g);
  outer->AddMember(NewShape(2));
  EXPECT_EQ(TableOf(*outer), (std::vector<int32_t>{3, 5}));
  g->Reset();
  EXPECT_EQ(s->GetParentCount(), 0);
  EXPECT_EQ(g->GetParentCount(), 0);
  EXPECT_EQ(outer->GetMemberCount(), 1);
  EXPECT_EQ(TableOf(*outer), Recompute(*outer));
}

// The cap limits how many composites may lie on one path, and plain objects do not count towards
// it. It has to hold whether a chain grows at its lower end or gains a new top, so both the levels
// above and those below a new link matter.
TEST_F(CompositeFixture, NestingStopsAtTheDepthCap) {
  constexpr int kCap = CZCompositeObject::kMaxNestingDepth;
  // Built from the top down, as members and from the bottom up, as a stream's references resolve.
  std::vector<CZCompositeObject*> chain;
  for (int i = 0; i < kCap + 3; ++i) chain.push_back(NewComposite(kZGroupExclusive, false));
  for (int i = 1; i < kCap; ++i) ASSERT_EQ(chain[i - 1]->AddMember(chain[i]), kZOk) << i;
  EXPECT_EQ(chain[kCap - 1]->AddMember(chain[kCap]), -1) << "one composite too deep";
  // A plain object may still go into the deepest composite.
  EXPECT_EQ(chain[kCap - 1]->AddMember(NewShape(1)), kZOk);
  // Below the top lie kCap - 1 composites and the one shape, which together make kCap.
  EXPECT_EQ(chain[0]->CountAllMembers(), kCap);
  EXPECT_TRUE(chain[0]->ContainsMember(chain[kCap - 1]));
  chain[0]->SetMemberFlag(kZObjFlagVisible, false);
  EXPECT_FALSE(chain[kCap - 1]->HasFlag(kZObjFlagVisible));

  // From a stream: composite i names composite i - 1 as its member.
  std::vector<CZCompositeObject*> read;
  for (int i = 0; i < kCap + 3; ++i) {
    read.push_back(NewComposite(kZGroupExclusive, false));
    m_Universe.MapAddress(1000 + i, read.back());
  }
  int nHeld = 0;
  for (int i = 1; i < kCap + 3; ++i) {
    CZOMemoryStream out;
    out.WriteLong(-1);
    out.WriteLong(-1);
    out.WriteLong(1);
    out.WriteLong(1000 + i - 1);
    CZIMemoryStream in(out.GetData(), out.GetSize());
    // Dropping a member that would nest too deep is not a read error, so this holds for the
    // refused link as well.
    EXPECT_EQ(read[i]->ReadReferences(in), kZOk);
    nHeld += read[i]->GetMemberCount();
  }
  // Only the member that would nest too deep is dropped, which ends the chain there.
  EXPECT_EQ(nHeld, kCap + 1);
  EXPECT_EQ(read[kCap]->GetMemberCount(), 0);
  EXPECT_EQ(read[kCap - 1]->CountAllMembers(), kCap - 1);
}

// A large exclusive group built by appends, inserts at random places and moves
// of members already held, with a shared group holding every third member too;
// its members then reset in several orders. After every step the members are
// what the same steps give on a plain copy, and each one is found where it is.
TEST_F(CompositeFixture, LargeGroupsKeepTheOrderOfAPlainCopyThroughEveryOrder) {
  constexpr int kCount = 2500;
  enum EZOrder { kLastFirst, kFirstFirst, kRandom };
  for (EZOrder order : {kLastFirst, kFirstFirst, kRandom}) {
    SCOPED_TRACE(order);
    CZCompositeObject* c = NewComposite(kZGroupExclusive);
    CZCompositeObject* k = NewComposite(kZGroupShared, false);
    std::vector<CZObject*> model, shared;
    // The same seed for each order means that the same group is built every time, and only the
    // order of the resets differs.
    std::mt19937 random(9);
    // A fatal assertion inside a lambda leaves only the lambda, so a mismatch stops this
    // comparison but not the test around it.
    auto expectEqual = [&](const CZCompositeObject& group, const std::vector<CZObject*>& expected) {
      ASSERT_EQ(group.GetMemberCount(), static_cast<int>(expected.size()));
      for (size_t j = 0; j < expected.size(); ++j)
        ASSERT_EQ(group.GetMemberAt(static_cast<int>(j)), expected[j]);
    };
    for (int i = 0; i < kCount; ++i) {
      // Counts cycle through 1, 2 and 3, so a member at the wrong place usually changes the offset
      // table as well.
      CZFakeShape* s = NewShape(1 + i % 3);
      if (i % 3 == 0) {
        ASSERT_EQ(c->AddMember(s), kZOk);
        model.push_back(s);
      } else {
        // The extra one allows the position after the last member. The first pass appends, so the
        // list is never empty here.
        int n = static_cast<int>(random() % (model.size() + 1));
        ASSERT_EQ(c->InsertMember(s, n), kZOk);
        model.insert(model.begin() + n, s);
      }
      if (i % 3 == 1) {
        ASSERT_EQ(k->AddMember(s), kZOk);
        shared.push_back(s);
      }
      if (i % 50 == 49) {
        // A member moved within the group: taken out, then put at the index asked,
        // one less when it stood before it.
        int nOld = static_cast<int>(random() % model.size());
        int nNew = static_cast<int>(random() % (model.size() + 1));
        CZObject* m = model[static_cast<size_t>(nOld)];
        ASSERT_EQ(c->InsertMember(m, nNew), kZOk);
        // Moving from 2 to 5 ends at 4, because the members behind the old place have slid down by
        // one. Moving from 5 to 2 ends at 2.
        model.erase(model.begin() + nOld);
        model.insert(model.begin() + (nOld < nNew ? nNew - 1 : nNew), m);
      }
    }
    expectEqual(*c, model);
    expectEqual(*k, shared);
    EXPECT_EQ(TableOf(*c), Recompute(*c));
    std::vector<CZObject*> left = model;
    while (!left.empty()) {
      size_t n = order == kLastFirst ? left.size() - 1 : order == kFirstFirst ? 0 : random() % left.size();
      CZObject* m = left[n];
      if (n % 7 == 3) {
        EXPECT_EQ(c->FindMember(m), static_cast<int>(n));
      }
      // The member itself is reset, not removed through the group, so it has to find and leave
      // both the exclusive group and, where it belongs to one, the shared group.
      m->Reset();
      left.erase(left.begin() + static_cast<long>(n));
      auto it = std::find(shared.begin(), shared.end(), m);
      if (it != shared.end()) shared.erase(it);
      EXPECT_EQ(c->FindMember(m), -1);
      expectEqual(*c, left);
      expectEqual(*k, shared);
    }
    EXPECT_EQ(TableOf(*c), Recompute(*c));
  }
}
