/*
 * Checks CZObject through the concrete CZNullObject: its flag byte, numbered parameters,
 * transparency, versioned data record, reference record, macro-object info and parent links. The
 * fixture gives the object a counting universe that creates and deletes the info, so a test can
 * compare those counts with what the object holds. Stream tests write bytes into a
 * CZOMemoryStream, read them into an object at a chosen version, and check the result and the
 * bytes left over. Data is read before references, because the flag byte in the data says whether
 * an info is expected. The last two tests link the object to composites and undo the links with
 * Reset.
 */
#include "CZObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CZCompositeObject.h"
#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZObjectTestDoubles.h"
#include "CZTypedValue.h"

namespace {

// The universe is declared before the object, so it is destroyed after it. TearDown still resets
// the object while both are alive, which lets an info that a test left behind go back through the
// universe that made it.
struct ObjectFixture : ::testing::Test {
  CZObjectTestUniverse m_Universe;
  CZNullObject m_Object;
  void SetUp() override { m_Object.SetUniverseMgr(&m_Universe); }
  void TearDown() override { m_Object.Reset(); }
};

// The entity part of a data record (no name, no custom parameters), as the base writes it.
void WriteEntityPart(CZOStream& out) {
  // A hand-built data record has to begin with this, since ReadData takes the entity part before
  // the object's own fields. Without it the setting and flags would be read from the wrong bits.
  out.WriteFlags2(false, false);
}

}  // namespace

// The default byte 0x33 has bits 0, 1, 4 and 5 set, which agrees with four of the flag parameters
// answering true and the others false.
TEST_F(ObjectFixture, DefaultsAndClassFacts) {
  for (int32_t id : {30000002, 30000006, 30000008, 30000009}) EXPECT_TRUE(m_Object.GetParamBool(id)) << id;
  for (int32_t id : {30000004, 30000015, 30000005}) EXPECT_FALSE(m_Object.GetParamBool(id)) << id;
  EXPECT_EQ(m_Object.GetParamFloat(30000016, 0), 0.0f);
  EXPECT_EQ(m_Object.GetFlags(), 0x33);
  EXPECT_EQ(m_Object.GetClassID(), 8);
  for (int32_t id : {4, 5, 6, 7, 8}) EXPECT_TRUE(m_Object.IsKindOf(id)) << id;
  EXPECT_FALSE(m_Object.IsKindOf(9));
  EXPECT_TRUE(m_Object.IsObject());
  EXPECT_FALSE(m_Object.IsProperty());
  EXPECT_TRUE(m_Object.IsUnitObject());
  EXPECT_FALSE(m_Object.IsComposite());
  EXPECT_TRUE(m_Object.IsCopyable());
  EXPECT_EQ(m_Object.GetChunkTag(), 108);
  EXPECT_EQ(m_Object.GetChunkVersion(), 109);
  ASSERT_NE(m_Object.GetBBox(), nullptr);
  EXPECT_FALSE(m_Object.IsHighlighted());
  // Starts from a non-zero vector, so a zero result proves that the getter wrote its output and
  // did not just leave it alone.
  CZVector3 v(5, 5, 5);
  m_Object.GetParamVct3(30000007, 0, v);  // no kinematic state
  EXPECT_TRUE(v.IsZero());
  m_Object.GetParamVct3(30000012, 0, v);
  EXPECT_EQ(v, CZVector3(-1, -1, -1));
}

// Each row pairs an id with its value type and whether it may be written and animated. The two
// answers are separate: 30000015 is writable but not animatable, so one cannot be derived from the
// other.
TEST_F(ObjectFixture, ParameterTableAnswers) {
  struct Case {
    int32_t nID;
    uint32_t nType;
    bool bWritable, bAnimatable;
  } cases[] = {
      {30000002, kZValueBool, true, true},   {30000004, kZValueBool, true, true},
      {30000005, kZValueBool, false, false}, {30000006, kZValueBool, true, true},
      {30000007, kZValueVct3, false, false}, {30000008, kZValueBool, true, true},
      {30000009, kZValueBool, true, true},   {30000010, kZValueVct3, false, false},
      {30000013, kZValueVct3, false, false}, {30000015, kZValueBool, true, false},
      {30000016, kZValueFloat, true, true},  {30000017, kZValueFloat, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m_Object.GetParamType(c.nID), c.nType) << c.nID;
    EXPECT_EQ(m_Object.IsParamWritable(c.nID), c.bWritable) << c.nID;
    EXPECT_EQ(m_Object.IsParamAnimatable(c.nID), c.bAnimatable) << c.nID;
  }
  // Ids the class does not handle answer as for any entity.
  for (int32_t id : {30000003, 30000014}) {
    EXPECT_TRUE(m_Object.IsParamWritable(id));
    EXPECT_TRUE(m_Object.IsParamAnimatable(id));
  }
  EXPECT_FALSE(m_Object.IsParamWritable(-2));
  EXPECT_EQ(m_Object.GetParamManipKind(30000007), 8);
  EXPECT_EQ(m_Object.GetParamManipKind(30000010), 1);
  EXPECT_EQ(m_Object.GetParamManipKind(30000011), 1);
  EXPECT_EQ(m_Object.GetParamManipKind(30000002), 0);
}

TEST_F(ObjectFixture, FlagParametersSetTheirBits) {
  m_Object.SetParamBool(30000004, true);
  m_Object.SetParamBool(30000002, false);
  m_Object.SetParamBool(30000009, false);
  m_Object.SetParamBool(30000005, true);  // read-only
  // Worked out: 0x33 without 0x01 and 0x20 is 0x12, and adding 0x04 gives 0x16. The write to the
  // read-only 30000005 must leave no trace in the byte.
  EXPECT_EQ(m_Object.GetFlags(), (0x33 & ~0x01 & ~0x20) | 0x04);
  EXPECT_FALSE(m_Object.GetParamBool(30000005));
  // Marking the object does not show through 30000005, which stays false before and after.
  m_Object.SetMarked(true);
  EXPECT_TRUE(m_Object.IsMarked());
  EXPECT_FALSE(m_Object.GetParamBool(30000005));
}

// With inherited depth 0 the object's own transparency also becomes the inherited one. A value set
// from a greater depth stays in force, whatever the object itself is given.
TEST_F(ObjectFixture, TransparencyIsClampedAndInheritedValuesWin) {
  // Values above 1 are cut to 1, so 1.7 is stored as 1.0.
  m_Object.SetParamFloat(30000016, 0, 1.7f);
  EXPECT_EQ(m_Object.GetTransparency(), 1.0f);
  EXPECT_EQ(m_Object.GetInheritedTransparency(), 1.0f);
  EXPECT_EQ(m_Object.GetInheritedDepth(), 0);
  m_Object.SetInheritedTransparency(0.25f, 0);  // marks a change that a repeat must not undo
  // The own value is 1.0 already, so this write changes nothing and must not push 1.0 over the
  // 0.25 set above.
  m_Object.SetParamFloat(30000016, 0, 1.0f);
  EXPECT_EQ(m_Object.GetInheritedTransparency(), 0.25f);
  // NaN compares false with everything, so a plain range check could let it through. It has to end
  // up as 0, and as a real change from 1.0 it reaches the inherited value too.
  m_Object.SetParamFloat(30000016, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m_Object.GetTransparency(), 0.0f);
  EXPECT_EQ(m_Object.GetInheritedTransparency(), 0.0f);

  // An ancestor two levels up keeps its value in force.
  m_Object.SetInheritedTransparency(0.6f, 2);
  // The own value is stored as 0.3, but depth 2 outranks it, so the inherited answer remains 0.6.
  m_Object.SetTransparency(0.3f);
  EXPECT_EQ(m_Object.GetTransparency(), 0.3f);
  EXPECT_EQ(m_Object.GetInheritedTransparency(), 0.6f);
  EXPECT_EQ(m_Object.GetInheritedDepth(), 2);
  EXPECT_EQ(m_Object.GetParamFloat(30000017, 0), 0.0f);  // the base effective answer
}

// Steps across the version borders of the flag field: up to 3.0.14 it is three packed bools, from
// 3.0.15 to 3.0.35 five, and from 3.0.36 a whole byte. The builds in the table sit on both sides
// of each border.
TEST_F(ObjectFixture, FlagVersionGates) {
  struct Case {
    int nBuild;  // of version 3.0.x
    int nBools;  // packed bools written (0: the whole byte)
    bool b[5];
    uint8_t nByte;
    // The whole flag byte after reading. For build 14 with true, false, false: bit 0 is set, bit 2
    // is clear, bit 1 is set because b2 is false, and the default 0x30 stays, which gives 0x33.
    // For build 35 with false and four trues: 0x04, 0x10 and 0x20 give 0x34.
    uint8_t nExpected;
  } cases[] = {
      // Three bools: bit 0 = b0, bit 2 = b1, bit 1 = not b2; bits 4 and 5 keep their defaults.
      {14, 3, {true, false, false}, 0, 0x33},
      {14, 3, {false, true, true}, 0, 0x34},
      // Five bools: b3 is bit 4, b4 goes to the shadow flag.
      {15, 5, {true, false, false, false, false}, 0, 0x03},
      {35, 5, {false, true, true, true, true}, 0, 0x34},
      // The whole byte.
      {36, 0, {}, 0x05, 0x05},
      {42, 0, {}, 0x3F & ~0x08, 0x37},
  };
  for (const Case& c : cases) {
    CZOMemoryStream out;
    WriteEntityPart(out);
    // The second argument is the setting that GetSetting must answer below. It comes before the
    // flags in every version tested here.
    out.WriteIndex(4, 2);
    if (c.nBools == 3) {
      out.WriteFlags3(c.b[0], c.b[1], c.b[2]);
    } else if (c.nBools == 5) {
      out.WriteFlags5(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4]);
    } else {
      out.WriteByte(c.nByte);
    }
    CZNullObject object;
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(3, 0, static_cast<int16_t>(c.nBuild), 0);
    EXPECT_EQ(object.ReadData(in), kZOk) << c.nBuild;
    // Nothing may be left over: a reader that chose the wrong layout could still get the flags
    // right by luck, but would stop at another place.
    EXPECT_EQ(in.GetBytesLeft(), 0) << c.nBuild;
    EXPECT_EQ(object.GetFlags(), c.nExpected) << c.nBuild;
    EXPECT_EQ(object.GetSetting(), 2);
  }
}

// Reads the same bytes at the last build without a transparency and the first build with one. At
// 3.0.42 the four bytes of the float remain and the default 0.0 stands.
TEST_F(ObjectFixture, TransparencyGate) {
  for (int nBuild : {42, 43}) {
    CZOMemoryStream out;
    WriteEntityPart(out);
    out.WriteIndex(4, 0);
    out.WriteByte(0x33);
    out.WriteFloat(0.75f);
    CZNullObject object;
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(3, 0, static_cast<int16_t>(nBuild), 0);
    EXPECT_EQ(object.ReadData(in), kZOk);
    // 3.0.42 carries no transparency: the float stays unread.
    EXPECT_EQ(in.GetBytesLeft(), nBuild == 42 ? 4 : 0);
    EXPECT_EQ(object.GetTransparency(), nBuild == 42 ? 0.0f : 0.75f);
  }
}

TEST_F(ObjectFixture, DataRoundTripAndMalformedSetting) {
  m_Object.SetParamBool(30000004, true);
  m_Object.SetTransparency(0.5f);
  m_Object.SetSetting(3);
  CZOMemoryStream out;
  // Writer and reader are set to the same version, because the version decides the layout on the
  // reading side.
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(m_Object.WriteData(out), kZOk);
  CZNullObject read;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  EXPECT_EQ(read.ReadData(in), kZOk);
  EXPECT_EQ(read.GetFlags(), m_Object.GetFlags());
  EXPECT_EQ(read.GetTransparency(), 0.5f);
  EXPECT_EQ(read.GetSetting(), 3);
  // Every truncation fails cleanly.
  for (int32_t n = 0; n < out.GetSize(); ++n) {
    // A fresh object for each prefix, from 0 bytes up to one byte short of the record, so no field
    // of an earlier read can hide a missing one.
    CZNullObject cut;
    CZIMemoryStream part(out.GetData(), n);
    part.SetVersion(5, 0, 94, 0);
    EXPECT_EQ(cut.ReadData(part), kZReadError) << n;
  }
}

TEST_F(ObjectFixture, MacroObjectInfoThroughTheParameter) {
  m_Object.SetParamBool(30000015, true);
  ASSERT_NE(m_Object.GetMacroObjectInfo(), nullptr);
  auto* pInfo = static_cast<CZFakeMacroObjectInfo*>(m_Object.GetMacroObjectInfo());
  EXPECT_EQ(pInfo->m_nInitCalls, 1);
  // The fake starts with 0x11 and its Init clears just those bits, so 0 shows that Init ran on the
  // new info.
  EXPECT_EQ(pInfo->m_nFlags, 0u);
  EXPECT_EQ(pInfo->m_pOwnerObject, &m_Object);
  EXPECT_EQ(pInfo->FindOwner(&m_Object), 0);
  EXPECT_TRUE(m_Object.GetParamBool(30000015));
  EXPECT_EQ(m_Universe.m_nMacroAdds, 1);
  pInfo->m_nFlags = kZMacroInfoSelected;
  EXPECT_TRUE(m_Object.IsHighlighted());

  // The player cannot drop it through the parameter.
  m_Object.SetParamBool(30000015, false);
  // Without the host hook the write of false is ignored: the same info stays in place and nothing
  // is deleted.
  EXPECT_EQ(m_Object.GetMacroObjectInfo(), pInfo);
  // With the host hook it can.
  m_Universe.m_bHostHook = true;
  m_Object.SetParamBool(30000015, false);
  EXPECT_EQ(m_Object.GetMacroObjectInfo(), nullptr);
  EXPECT_FALSE(m_Object.GetParamBool(30000015));
  // The info goes back through the universe's DeleteProperty, which counts it, and is not simply
  // forgotten by the object.
  EXPECT_EQ(m_Universe.m_nDeleted, 1);
}

TEST_F(ObjectFixture, CopyObjectFlagsTakesTheInfoToo) {
  CZNullObject source;
  source.SetUniverseMgr(&m_Universe);
  source.SetMacroObjectInfo(true);
  // 0x42 shares no bit with the 0x11 that Init clears, so finding it in the copy shows that the
  // flags came from the source's info.
  static_cast<CZFakeMacroObjectInfo*>(source.GetMacroObjectInfo())->m_nFlags = 0x42;
  source.SetFlag(0x3F & ~0x08, false);
  source.SetFlag(kZObjFlag2 | kZObjFlag4, true);
  source.SetSetting(1);
  m_Object.CopyObjectFlagsFrom(&source);
  EXPECT_EQ(m_Object.GetFlags(), kZObjFlag2 | kZObjFlag4 | kZObjFlagMacroInfo);
  EXPECT_EQ(m_Object.GetSetting(), 1);
  ASSERT_NE(m_Object.GetMacroObjectInfo(), nullptr);
  // The copy must have an info of its own. Sharing one pointer would have both objects hand the
  // same info back on Reset.
  EXPECT_NE(m_Object.GetMacroObjectInfo(), source.GetMacroObjectInfo());
  EXPECT_EQ(m_Object.GetMacroObjectInfo()->GetInfoFlags(), 0x42u);
  // The source has its own info to give back, and TearDown resets m_Object alone.
  source.Reset();
}

TEST_F(ObjectFixture, FlaggedInfoWithoutItsReferenceIsCleared) {
  // The data says "has info"; the references name no kinematic state and no info.
  CZOMemoryStream data;
  WriteEntityPart(data);
  data.WriteIndex(4, 0);
  data.WriteByte(0x33 | kZObjFlagMacroInfo);
  data.WriteFloat(0.0f);
  CZIMemoryStream in(data.GetData(), data.GetSize());
  in.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(m_Object.ReadData(in), kZOk);
  EXPECT_TRUE(m_Object.HasFlag(kZObjFlagMacroInfo));

  CZOMemoryStream refs;
  // The first long stands for the kinematic state and the second for the info; -1 means there is
  // none.
  refs.WriteLong(-1);
  refs.WriteLong(-1);
  CZIMemoryStream inRefs(refs.GetData(), refs.GetSize());
  EXPECT_EQ(m_Object.ReadReferences(inRefs), kZOk);
  EXPECT_EQ(inRefs.GetBytesLeft(), 0);
  // The flag came from the data, but no info was bound, so reading the references has to clear it.
  // Flag and pointer must agree again afterwards.
  EXPECT_FALSE(m_Object.HasFlag(kZObjFlagMacroInfo));
  EXPECT_EQ(m_Object.GetMacroObjectInfo(), nullptr);

  // Even with the flag forced back on and no info, Reset does not touch a null info.
  m_Object.SetFlag(kZObjFlagMacroInfo, true);
  m_Object.Reset();
  EXPECT_FALSE(m_Object.HasFlag(kZObjFlagMacroInfo));
  EXPECT_EQ(m_Universe.m_nDeleted, 0);
}

TEST_F(ObjectFixture, ReferencesBindTheInfo) {
  // The object deletes its info through the framework on Reset.
  auto* pInfo = new CZFakeMacroObjectInfo();
  pInfo->SetStreamAddress(0x00110002);
  m_Universe.MapAddress(0x00110002, pInfo);
  // Stands in for a data record that was read before and announced an info.
  m_Object.SetFlag(kZObjFlagMacroInfo, true);
  CZOMemoryStream refs;
  refs.WriteLong(-1);
  refs.WriteLong(0x00110002);
  CZIMemoryStream in(refs.GetData(), refs.GetSize());
  EXPECT_EQ(m_Object.ReadReferences(in), kZOk);
  EXPECT_EQ(m_Object.GetMacroObjectInfo(), pInfo);
  EXPECT_EQ(pInfo->m_pOwnerObject, &m_Object);
  EXPECT_EQ(pInfo->FindOwner(&m_Object), 0);

  // Written back: the state (none) and the info's address.
  CZOMemoryStream out;
  EXPECT_EQ(m_Object.WriteReferences(out), kZOk);
  // Two longs of four bytes each.
  ASSERT_EQ(out.GetSize(), 8);
  CZIMemoryStream back(out.GetData(), out.GetSize());
  int32_t a = 0, b = 0;
  back.ReadLong(a);
  back.ReadLong(b);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 0x00110002);

  // A wrong class in the info slot fails and leaves no info behind.
  CZNullObject other;
  other.SetUniverseMgr(&m_Universe);
  other.SetFlag(kZObjFlagMacroInfo, true);
  // Address 7 leads to a plain object, so the lookup succeeds but the class of what it finds does
  // not fit the info slot.
  m_Universe.MapAddress(7, &m_Object);
  CZOMemoryStream bad;
  bad.WriteLong(-1);
  bad.WriteLong(7);
  CZIMemoryStream inBad(bad.GetData(), bad.GetSize());
  EXPECT_EQ(other.ReadReferences(inBad), kZReadError);
  EXPECT_FALSE(other.HasFlag(kZObjFlagMacroInfo));
  other.Reset();
  // Reset here, not just in TearDown, so that the deletion can be counted. TearDown then resets
  // the object a second time, which must do no harm.
  m_Object.Reset();
  EXPECT_EQ(m_Universe.m_nDeleted, 1);
}

TEST_F(ObjectFixture, ResetEndsWhenAParentDoesNotHoldTheObject) {
  CZCompositeObject holder, stranger;
  holder.SetGroupKind(kZGroupShared);
  ASSERT_EQ(holder.AddMember(&m_Object), kZOk);
  // A parent entry whose composite never took the object in.
  m_Object.AddParent(&stranger);
  m_Object.AddParent(nullptr);
  // Holder, stranger and the null entry all count as parents.
  EXPECT_EQ(m_Object.GetParentCount(), 3);
  // Neither the stranger nor the null entry will take the object out of a member list, so a Reset
  // that waited for the composites to shorten the parent list would not finish. It has to drop
  // such entries itself, and still leave the real holder's list.
  m_Object.Reset();
  EXPECT_EQ(m_Object.GetParentCount(), 0);
  EXPECT_EQ(holder.GetMemberCount(), 0);
}

TEST_F(ObjectFixture, AncestorsAndMarks) {
  CZCompositeObject inner, outer;
  ASSERT_EQ(inner.AddMember(&m_Object), kZOk);
  ASSERT_EQ(outer.AddMember(&inner), kZOk);
  EXPECT_TRUE(m_Object.HasAncestor(&outer));
  EXPECT_TRUE(m_Object.HasAncestor(&inner));
  EXPECT_FALSE(inner.HasAncestor(&m_Object));
  EXPECT_FALSE(m_Object.HasMarkedParent());
  // The qualified call skips any override in the composite, so the mark lands on outer without
  // being passed to its members. HasMarkedParent must therefore find it two levels up.
  outer.CZObject::SetMarked(true);
  EXPECT_TRUE(m_Object.HasMarkedParent());
  outer.SetMarked(false);
  EXPECT_FALSE(m_Object.IsMarked());
  EXPECT_FALSE(inner.IsMarked());
  // Both composites go out of scope before the fixture's object, so they are taken apart here,
  // from the top down.
  outer.Reset();
  inner.Reset();
}
