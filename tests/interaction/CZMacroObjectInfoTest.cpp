// The macro-object info: mode lists, entry numbering and parameter blocks
// (links and ids that must stay put), parameter access, copies, and the
// stream's layouts and hostile counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CZIStream.h"
#include "CZMacroObjectInfo.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "SZEntityAddr.h"
#include "ZMacroObjectFixture.h"

namespace {

// Copies the values out in order, so a test can compare a whole list, order and duplicates
// included, in one EXPECT_EQ.
std::vector<int32_t> ToVector(const CZIntFArray& a) {
  std::vector<int32_t> v;
  for (int i = 0; i < a.GetCount(); ++i) v.push_back(a.GetAt(i));
  return v;
}

std::vector<int32_t> ToVector(const CZIntFArray* p) {
  return ToVector(*p);
}

class CZBytes {
 public:
  CZBytes& B(uint8_t b) {
    v.push_back(b);
    return *this;
  }
  CZBytes& S(const char* sz) {
    v.insert(v.end(), sz, sz + std::strlen(sz) + 1);
    return *this;
  }
  CZBytes& I(int32_t n) {
    uint8_t b[4];
    std::memcpy(b, &n, 4);
    v.insert(v.end(), b, b + 4);
    return *this;
  }
  CZBytes& F(float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    v.insert(v.end(), b, b + 4);
    return *this;
  }
  std::vector<uint8_t> v;
};

// The version arguments run build, minor, major, the reverse of SetVersion's order, because the
// build is what the older layouts vary. ReadInfo(info, bytes, 40) reads as 3.0.40, and
// ReadInfo(info, bytes, 0, 1, 5) as 5.1.0, the version WriteInfo writes.
int ReadInfo(CZMacroObjectInfo& info, const std::vector<uint8_t>& bytes, int16_t nBuild, int16_t nMinor = 0,
             int16_t nMajor = 3) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return info.ReadData(in);
}

// Writes as 5.1.0, so the result has to be read with the same version. The bytes are copied out
// because the stream's buffer belongs to the local stream. A failed write is reported, but the
// bytes written so far are still returned.
std::vector<uint8_t> WriteInfo(CZMacroObjectInfo& info) {
  CZOMemoryStream out;
  out.SetVersion(5, 1, 0, 0);
  EXPECT_EQ(info.WriteData(out), kZOk);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// The parameter id of setting s of the entry at the index.
int32_t EntryParam(const CZMacroObjectInfo& info, int32_t nIndex, int32_t s) {
  // The base comes from the entry's parameter block, not from its index. An id taken here
  // therefore stays with its entry when other entries are inserted or removed, while the same
  // index may later give another id.
  return info.GetEntryParamBase(nIndex) + s;
}

}  // namespace

TEST(CZMacroObjectInfoTest, ModeListsKeepKnownModesOnceInFirstOrder) {
  struct SZCase {
    const char* szText;
    bool bRotation;
    std::vector<int32_t> expected;
  };
  // In the first case Free gives 1, X-Axis 3, the repeated Free nothing, 4 itself, 99 nothing as
  // an unknown number, and Horizontal 9. Names and numbers share one list, so in the Tilt case the
  // number 9 is dropped as a repeat of Tilt.
  const SZCase cases[] = {
      {"Free X-Axis Free 4 99 Horizontal", false, {1, 3, 4, 9}},
      {"free", false, {}},  // names are case-sensitive
      {"  Back/Front   Front/Back ", false, {14, 11}},
      {"Tilt Turn 13 9 Roll", true, {9, 10, 13, 11}},
      {"X-Axis 14", true, {}},  // a translation name and number are no rotation modes
      {"", false, {}},
  };
  for (const SZCase& c : cases) {
    CZMacroObjectInfo info;
    if (c.bRotation) {
      info.SetRotationModes(c.szText);
      EXPECT_EQ(ToVector(info.GetRotationModes()), c.expected) << c.szText;
    } else {
      info.SetTranslationModes(c.szText);
      EXPECT_EQ(ToVector(info.GetTranslationModes()), c.expected) << c.szText;
    }
  }
  CZMacroObjectInfo info;
  // The parameter and the setter lead to the same state: the text reads back exactly as given,
  // while the list holds the parsed modes, 10 for Vertical and then 3. A null text empties both.
  info.SetParamString(kZParamMOTranslationModes, 0, "Vertical 3");
  EXPECT_STREQ(info.GetParamString(kZParamMOTranslationModes, 0), "Vertical 3");
  EXPECT_EQ(ToVector(info.GetTranslationModes()), (std::vector<int32_t>{10, 3}));
  info.SetTranslationModes(nullptr);
  EXPECT_STREQ(info.GetParamString(kZParamMOTranslationModes, 0), "");
  EXPECT_EQ(info.GetTranslationModes()->GetCount(), 0);
}

// Sources stand before targets in the entry list, so a source added late pushes the targets up by
// one. Links to list elements must follow that shift, while parameter ids, which hang on blocks,
// must not.
TEST(CZMacroObjectInfoTest, NewSourceShiftsTargetsAndTheirLinksButKeepsTheirBlocks) {
  CZMacroObjectInfo info;
  int32_t n = -1;
  info.AddSnapEntry(false, &n);
  EXPECT_EQ(n, 0);
  SZSnapEntry* pTarget0 = info.AddSnapEntry(true, &n);
  EXPECT_EQ(n, 1);
  SZSnapEntry* pTarget1 = info.AddSnapEntry(true, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(pTarget0->GetNature(), kZSnapPointAllCorners);
  EXPECT_TRUE(pTarget0->IsTarget());
  // Taken before the insertion, while target 1 has index 2 and block 2. Later its index is 3, and
  // this id must still find it.
  const int32_t nTarget1Param = EntryParam(info, 2, kZSnapSetNature);

  SZEntityAddr toSource, toTarget;
  toSource.Link(&info, kZParamMOSnapEntries, 0);
  toTarget.Link(&info, kZParamMOSnapEntries, 1);
  SZSnapEntry* pSource1 = info.AddSnapEntry(false, &n);
  EXPECT_EQ(n, 1);  // after the last source
  EXPECT_EQ(info.GetEntryAt(1), pSource1);
  EXPECT_EQ(info.GetEntryAt(2), pTarget0);
  EXPECT_EQ(toSource.m_nIndex, 0);
  EXPECT_EQ(toTarget.m_nIndex, 2);  // moved with its target
  // The targets' parameter ids did not move; the new source took a new block.
  EXPECT_EQ(info.GetEntryByParamID(nTarget1Param), pTarget1);
  // The position in this list is the block and the value is the entry using it. The entries are
  // now source 0, source 1, target 0, target 1. Blocks 1 and 2 still belong to the targets, now
  // entries 2 and 3, and the appended block 3 belongs to entry 1, the new source.
  EXPECT_EQ(ToVector(info.GetParamBlocks()), (std::vector<int32_t>{0, 2, 3, 1}));
  EXPECT_EQ(info.GetParamElemCount(kZParamMOSnapEntries), 4);
  EXPECT_EQ(info.GetParamElemCount(kZParamMOSelectable), 1);
  // The links point into the info, so they are let go while it still exists.
  toSource.Unlink();
  toTarget.Unlink();
}

TEST(CZMacroObjectInfoTest, FreedMiddleBlockIsReusedAndOtherIdsNeverChange) {
  CZMacroObjectInfo info;
  for (int i = 0; i < 3; ++i) info.AddSnapEntry(false);
  SZSnapEntry* pFirst = info.GetEntryAt(0);
  SZSnapEntry* pLast = info.GetEntryAt(2);
  // The three ids are recorded while index and block still agree. After the removal they are the
  // means to tell whether a block was kept, freed or handed to another entry.
  const int32_t nFirstID = EntryParam(info, 0, kZSnapSetSnapDist);
  const int32_t nLastID = EntryParam(info, 2, kZSnapSetSnapDist);
  const int32_t nMiddleID = EntryParam(info, 1, kZSnapSetSnapDist);

  // Two kinds of link meet the removal: one to a setting inside the middle entry's block, and two
  // to elements of the entry list. The removed entry's links must drop; the last entry's link must
  // move from 2 to 1.
  SZEntityAddr toMiddleSetting, toMiddleElement, toLastElement;
  toMiddleSetting.Link(&info, nMiddleID, 0);
  toMiddleElement.Link(&info, kZParamMOSnapEntries, 1);
  toLastElement.Link(&info, kZParamMOSnapEntries, 2);
  // The mark is set so that the removal has something to clear. If it stayed, the next entry to
  // take this block would start out as changed.
  info.SetParamChanged(nMiddleID, 0);
  info.RemoveSnapEntry(1);
  EXPECT_FALSE(toMiddleSetting.IsLinked());
  EXPECT_FALSE(toMiddleElement.IsLinked());
  EXPECT_EQ(toLastElement.m_nIndex, 1);
  EXPECT_FALSE(info.IsParamChanged(nMiddleID, 0));
  // Block 1 is free, shown by -1, and stays in the list as a gap. Closing the gap would turn block
  // 2 into block 1 and change the ids of the last entry.
  EXPECT_EQ(ToVector(info.GetParamBlocks()), (std::vector<int32_t>{0, -1, 1}));
  EXPECT_EQ(info.GetEntryByParamID(nMiddleID), nullptr);
  ASSERT_EQ(info.GetEntryCount(), 2);

  // The new source becomes entry 2, behind the remaining two, yet takes block 1, the free one. The
  // id that once meant the middle entry now means this one, and the other two ids keep their
  // entries.
  SZSnapEntry* pNew = info.AddSnapEntry(false);
  EXPECT_EQ(info.GetEntryByParamID(nMiddleID), pNew);
  EXPECT_EQ(info.GetEntryByParamID(nFirstID), pFirst);
  EXPECT_EQ(info.GetEntryByParamID(nLastID), pLast);
  // A free id is writable, an entry's setting as its table says.
  info.RemoveSnapEntry(2);
  EXPECT_TRUE(info.IsParamWritable(nMiddleID));
  EXPECT_TRUE(info.IsParamWritable(nFirstID));
  EXPECT_FALSE(info.IsParamAnimatable(EntryParam(info, 0, kZSnapSetNature)));
  EXPECT_FALSE(info.IsParamWritable(EntryParam(info, 0, 9)));
  toLastElement.Unlink();
}

// The scene's universe records the id ranges it is told to drop, as pairs of first and last id.
// Blocks lie 100 ids apart from 20100000, so the second entry's block starts at 20100100.
TEST(CZMacroObjectInfoTest, ReleasesAreReportedWithTheBlockOffset) {
  CZMacroScene scene;
  CZNullObject* pBox = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZMacroObjectInfo* pInfo = CZMacroScene::Info(pBox);
  pInfo->AddSnapEntry(false);
  SZSnapEntry* pSecond = pInfo->AddSnapEntry(false);
  EXPECT_EQ(pSecond->GetObject(), pBox);
  EXPECT_EQ(pSecond->GetOwner(), pInfo);
  // This address is linked to a setting that depends on the nature, so it shows whether the
  // release really reaches links as well as the universe.
  SZEntityAddr toFace;
  toFace.Link(pInfo, EntryParam(*pInfo, 1, kZSnapSetBBoxFace), 0);
  // A new nature drops the links to the old arguments' settings (block 1).
  pSecond->SetNature(kZSnapPointFaceCorners);
  EXPECT_FALSE(toFace.IsLinked());
  ASSERT_EQ(scene.m_Universe.m_Removed.size(), 1u);
  // Just settings 2 to 8 of block 1 are released, that is 20100100 + 2 to 20100100 + 8. Settings
  // outside that range, the nature itself among them, keep their links.
  EXPECT_EQ(scene.m_Universe.m_Removed[0], std::make_pair(20100102, 20100108));
  // Setting the same nature again tells nobody.
  pInfo->SetParamLong(EntryParam(*pInfo, 1, kZSnapSetNature), 0, kZSnapPointFaceCorners);
  EXPECT_EQ(scene.m_Universe.m_Removed.size(), 1u);
  // Clearing reports one full range per entry, settings 0 to 25, with the last entry first. Unlike
  // a single removal in the middle it leaves no free blocks behind: the block list ends up empty.
  pInfo->ClearSnapEntries();
  EXPECT_EQ(pInfo->GetEntryCount(), 0);
  EXPECT_EQ(pInfo->GetParamBlocks().GetCount(), 0);
  ASSERT_EQ(scene.m_Universe.m_Removed.size(), 3u);
  EXPECT_EQ(scene.m_Universe.m_Removed[1], std::make_pair(20100100, 20100125));
  EXPECT_EQ(scene.m_Universe.m_Removed[2], std::make_pair(20100000, 20100025));
}

// The limit is on sources and targets together: 600 and 400 fill it, though neither side is near
// 1000 alone. Blocks are counted too and end at the same number.
TEST(CZMacroObjectInfoTest, AtMostAThousandEntries) {
  CZMacroObjectInfo info;
  for (int i = 0; i < 600; ++i) ASSERT_NE(info.AddSnapEntry(false), nullptr);
  for (int i = 0; i < 400; ++i) ASSERT_NE(info.AddSnapEntry(true), nullptr);
  // Starts at 5 so that the -1 can be seen to come from the refused call. Both ways of adding, new
  // and copied, must report the failure in the pointer and in the index.
  int32_t n = 5;
  EXPECT_EQ(info.AddSnapEntry(true, &n), nullptr);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(info.AddSnapEntryCopy(info.GetEntryAt(0), &n), nullptr);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(info.GetEntryCount(), 1000);
  EXPECT_EQ(info.GetParamBlocks().GetCount(), 1000);
}

TEST(CZMacroObjectInfoTest, OwnParametersAndTheReadOnlyFlags) {
  CZMacroObjectInfo info;
  info.SetFlag(kZMacroInfoSelectable | kZMacroInfoObstacle, true);
  info.Init();  // a run-time info starts neither selectable nor an obstacle
  EXPECT_TRUE(info.IsLoaded());
  EXPECT_EQ(info.GetFlags(), 0);
  // Four flags are set through parameters but two arrive: selected and colliding are read-only
  // there. SetColliding then shows that the colliding state can still be changed by its own method
  // and read through the parameter.
  info.SetParamBool(kZParamMOSelectable, true);
  info.SetParamBool(kZParamMOObstacle, true);
  info.SetParamBool(kZParamMOSelected, true);
  info.SetParamBool(kZParamMOColliding, true);
  EXPECT_EQ(info.GetFlags(), kZMacroInfoSelectable | kZMacroInfoObstacle);
  EXPECT_EQ(info.GetInfoFlags() & kZMacroInfoObstacle, kZMacroInfoObstacle);
  info.SetColliding(true);
  EXPECT_TRUE(info.GetParamBool(kZParamMOColliding));
  EXPECT_EQ(info.GetParamLong(kZParamMacroInfoID, 0), -1);
  // A write to a read-only parameter is ignored without an error, so the id is still -1
  // afterwards.
  info.SetParamLong(kZParamMacroInfoID, 0, 4);
  EXPECT_EQ(info.GetParamLong(kZParamMacroInfoID, 0), -1);
  EXPECT_FALSE(info.IsParamWritable(kZParamMacroInfoID));
  EXPECT_FALSE(info.IsParamWritable(kZParamMOSelected));
  EXPECT_TRUE(info.IsParamAnimatable(kZParamMOSnapEntries));
  // An id the info does not know counts as writable, while the id that stands for all parameters
  // does not.
  EXPECT_TRUE(info.IsParamWritable(12345));
  EXPECT_FALSE(info.IsParamWritable(kZParamAll));
  EXPECT_EQ(info.GetParamType(kZParamMOSnapTypes), kZValueString);
  EXPECT_EQ(info.GetParamType(kZParamMOSnapEntries), kZValueEmpty);

  // Entry changed marks go through the element index of the entry list.
  info.AddSnapEntry(false);
  // Adding an entry is not itself a parameter change, so the marks checked below come from
  // SetParamChanged alone.
  EXPECT_FALSE(info.HasChangedParams());
  info.SetParamChanged(kZParamMOSnapEntries, 0);
  EXPECT_TRUE(info.IsParamChanged(kZParamMOSnapEntries, 0));
  EXPECT_FALSE(info.IsParamChanged(kZParamMOSnapEntries, 1));
  EXPECT_TRUE(info.HasChangedParams());
  info.ClearParamChanged(kZParamMOSnapEntries, 0);
  EXPECT_FALSE(info.HasChangedParams());

  // The double space must not produce an empty type between the two. One common type is enough to
  // match: "socket" alone shares with "plug socket".
  info.SetParamString(kZParamMOSnapTypes, 0, "plug  socket");
  CZStringPtrFArray types;
  EXPECT_FALSE(info.SharesSnapType(types));
  types.Split("socket", " ", -1);
  EXPECT_TRUE(info.SharesSnapType(types));
  info.SetSnapTypes(nullptr);
  // A list that is empty on one side matches nothing on the other. Two empty lists do match, so
  // objects without types fit together.
  EXPECT_FALSE(info.SharesSnapType(types));
  types.DeleteAll();
  EXPECT_TRUE(info.SharesSnapType(types));  // both empty
}

TEST(CZMacroObjectInfoTest, CopiesAppendEntriesAndAssignReplacesThem) {
  CZMacroObjectInfo a;
  a.SetSnapTypes("plug");
  a.SetTranslationModes("Free");
  a.SetRotationModes("Turn");
  // Selected is included on purpose: a copy in memory takes it over, whereas writing to a stream
  // drops it.
  a.SetFlag(kZMacroInfoObstacle | kZMacroInfoSelected, true);
  SZSnapEntry* pSource = a.AddSnapEntry(false);
  CZStringPtrFArray items;
  items.Split("Nature=Point_Custom&PointPos=1 2 3&SnapDist=0.25", "&", -1);
  ASSERT_EQ(pSource->ParseDefinition(items), kZOk);
  a.AddSnapEntry(true)->SetParamBool(kZSnapSetSticky, true);

  CZMacroObjectInfo b;
  // Gives b an entry of its own before the copy, so that appending and replacing lead to different
  // counts: two targets after CopyFrom, one after AssignFrom.
  b.AddSnapEntry(true);
  b.CopyFrom(&a);
  EXPECT_EQ(b.GetSourceCount(), 1);
  EXPECT_EQ(b.GetTargetCount(), 2);  // the existing target stays
  EXPECT_EQ(b.GetFlags(), a.GetFlags());
  EXPECT_STREQ(b.GetSnapTypeText().GetText(), "plug");
  EXPECT_EQ(ToVector(b.GetRotationModes()), (std::vector<int32_t>{10}));
  const SZSnapEntry* pCopy = b.GetSourceAt(0);
  ASSERT_NE(pCopy, pSource);
  EXPECT_EQ(pCopy->GetNature(), kZSnapPointCustom);
  // The copy must have a frame of its own with equal contents. With a shared frame, moving the
  // point of one entry would move the other's, and both would own the same memory.
  ASSERT_NE(pCopy->GetFrame(), pSource->GetFrame());
  EXPECT_EQ(pCopy->GetFrame()->m_Origin, CZVector3(1, 2, 3));
  EXPECT_FLOAT_EQ(pCopy->GetSnapDistance(), 0.25f);
  // The copied target comes after the one b already had, so it is target 1.
  EXPECT_TRUE(b.GetTargetAt(1)->IsSticky());

  b.AssignFrom(&a);
  EXPECT_EQ(b.GetSourceCount(), 1);
  EXPECT_EQ(b.GetTargetCount(), 1);
  // Two entries and two blocks: the blocks of the entries that were replaced do not linger as free
  // ones.
  EXPECT_EQ(b.GetParamBlocks().GetCount(), 2);
}

TEST(CZMacroObjectInfoTest, WrittenInfoReadsBackWithoutSessionFlags) {
  CZMacroObjectInfo a;
  a.SetSnapTypes("plug socket");
  a.SetTranslationModes("Horizontal 3");
  a.SetRotationModes("Turn");
  a.SetFlag(kZMacroInfoSelectable | kZMacroInfoObstacle | kZMacroInfoSelected | kZMacroInfoColliding, true);
  a.AddSnapEntry(false);
  SZSnapEntry* pSource = a.AddSnapEntry(false);
  // The nature goes first because a change of nature drops the old arguments' settings. Face 4 and
  // edge direction 2 are in range and on different axes, so neither is adjusted and both must read
  // back unchanged.
  pSource->SetNature(kZSnapPointFaceMidEdges2);
  pSource->SetParamLong(kZSnapSetBBoxFace, 4);
  pSource->SetParamLong(kZSnapSetEdgeDir, 2);
  pSource->SetParamFloat(kZSnapSetUnsnapDist, 3.0f);
  pSource->SetChanged(true);
  SZSnapEntry* pTarget = a.AddSnapEntry(true);
  pTarget->SetNature(kZSnapPointCustom);
  pTarget->SetParamVct3(kZSnapSetPointPos, CZVector3(1, 0, -1));
  a.RemoveSnapEntry(0);  // leaves a free block
  // Block 0 is free, and the two remaining entries use blocks 1 and 2. The free block has to be
  // stored as well, since without it the entries would read back with other parameter ids.
  ASSERT_EQ(ToVector(a.GetParamBlocks()), (std::vector<int32_t>{-1, 0, 1}));

  const std::vector<uint8_t> bytes = WriteInfo(a);
  CZMacroObjectInfo b;
  ASSERT_EQ(ReadInfo(b, bytes, 0, 1, 5), kZOk);
  EXPECT_EQ(b.GetFlags(), kZMacroInfoSelectable | kZMacroInfoObstacle);
  EXPECT_STREQ(b.GetTranslationModeText().GetText(), "Horizontal 3");
  EXPECT_EQ(ToVector(b.GetTranslationModes()), (std::vector<int32_t>{9, 3}));
  EXPECT_EQ(ToVector(b.GetParamBlocks()), ToVector(a.GetParamBlocks()));
  ASSERT_EQ(b.GetSourceCount(), 1);
  ASSERT_EQ(b.GetTargetCount(), 1);
  EXPECT_EQ(b.GetTargetAt(0)->GetFrame()->m_Origin, CZVector3(1, 0, -1));
  EXPECT_EQ(b.GetTargetAt(0)->GetOwner(), &b);
  const SZSnapEntry* pRead = b.GetSourceAt(0);
  // The changed mark set above belongs to the session, like the selected and colliding flags, and
  // is not restored.
  EXPECT_FALSE(pRead->IsChanged());
  EXPECT_EQ(pRead->GetNature(), kZSnapPointFaceMidEdges2);
  EXPECT_EQ(pRead->GetFirstArg(), 4);
  EXPECT_EQ(pRead->GetSecondArg(), 2);
  EXPECT_FLOAT_EQ(pRead->GetUnsnapDistance(), 3.0f);
  // What was read writes the same bytes again.
  const std::vector<uint8_t> again = WriteInfo(b);
  CZMacroObjectInfo c;
  ASSERT_EQ(ReadInfo(c, again, 0, 1, 5), kZOk);
  // Compares what b and c write, two infos that both came out of a stream, so a value that drifts
  // with another round of reading and writing would show up.
  EXPECT_EQ(again, WriteInfo(c));
}

// One loop builds the same content in three layouts and adds the fields that came with builds 39
// and 40. The out-of-range values are the same in all three, so the clamping must not depend on
// the layout.
TEST(CZMacroObjectInfoTest, OlderLayoutsAndClampedArguments) {
  // Without entity data before 3.0.39, without mode texts before 3.0.40.
  for (int16_t nBuild : {38, 39, 40}) {
    CZBytes b;
    if (nBuild > 38) b.B(0);  // entity data: no name, no custom parameters
    b.B(0x17).S("a b");
    if (nBuild >= 40) b.S("Free").S("Roll");
    // One source: flags, text, nature, face, then snap distance and range. There is no unsnap
    // distance in these builds, so the reader has to fill it from the snap distance, 0.5.
    b.I(1).B(0x84).S("s").B(kZSnapPointFaceCorners).B(9).F(0.5f).F(2.0f);
    // Targets carry no distances, so the next entry follows right after the arguments. Whether an
    // entry is a target is decided by the list it stands in, not by its flag byte.
    b.I(2).B(0x03).S("t").B(kZSnapPointSingleMidEdge).B(0).B(3);
    b.B(0x00).S("").B(kZSnapLineFaceEdges2).B(1).B(7);
    // Four blocks naming entries 2, 0, 7 and 0. With three entries, 7 is out of range, and the
    // second 0 repeats an owner. Entry 1 is named by no block, and the expected list shows that
    // none is made up for it.
    b.I(4).I(2).I(0).I(7).I(0);
    CZMacroObjectInfo info;
    ASSERT_EQ(ReadInfo(info, b.v, nBuild), kZOk) << nBuild;
    EXPECT_EQ(info.GetFlags(), kZMacroInfoSelectable | kZMacroInfoObstacle) << nBuild;
    EXPECT_EQ(info.GetSnapTypes().GetCount(), 2);
    EXPECT_EQ(ToVector(info.GetTranslationModes()),
              nBuild >= 40 ? std::vector<int32_t>{1} : std::vector<int32_t>{});
    EXPECT_EQ(ToVector(info.GetRotationModes()),
              nBuild >= 40 ? std::vector<int32_t>{11} : std::vector<int32_t>{});
    const SZSnapEntry* pSource = info.GetSourceAt(0);
    ASSERT_NE(pSource, nullptr);
    EXPECT_FALSE(pSource->IsChanged());
    EXPECT_TRUE(pSource->HasFlag(kZSnapFlagMandatory));
    EXPECT_EQ(pSource->GetFirstArg(), 5);  // face 9 clamped
    EXPECT_FLOAT_EQ(pSource->GetSnapDistance(), 0.5f);
    EXPECT_FLOAT_EQ(pSource->GetDistanceRange(), 2.0f);
    EXPECT_FLOAT_EQ(pSource->GetUnsnapDistance(), 0.5f);  // before 3.0.46: the snap distance
    const SZSnapEntry* pTarget = info.GetTargetAt(0);
    EXPECT_TRUE(pTarget->IsSticky());
    // Arguments 0 and 3 lie on one axis, which would not describe an edge, so the second moves on
    // to 1.
    EXPECT_EQ(pTarget->GetSecondArg(), 1);  // -X on +X's axis moves to Y
    // A second entry whose flags say source still counts as a target.
    EXPECT_TRUE(info.GetTargetAt(1)->IsTarget());
    EXPECT_EQ(info.GetTargetAt(1)->GetSecondArg(), 2);  // axis 7 clamped to Z
    // Block 2 named no entry; block 3 a second block of entry 0: both free.
    EXPECT_EQ(ToVector(info.GetParamBlocks()), (std::vector<int32_t>{2, 0, -1, -1}));
  }
}

TEST(CZMacroObjectInfoTest, HostileCountsAndNaturesAnswerMinusFour) {
  // The part before the entries: no entity data, the selectable flag, and three empty texts for
  // snap types, translation modes and rotation modes. It is well formed in each case, so a failure
  // comes from what follows it.
  auto Prefix = [](CZBytes& b) { b.B(0).B(0x01).S("").S("").S(""); };
  struct SZCase {
    const char* szName;
    std::vector<uint8_t> bytes;
    int nExpected;
    int nSources, nTargets, nBlocks;
  };
  std::vector<SZCase> cases;
  {
    CZBytes b;
    Prefix(b);
    // One byte follows a count of over two billion. The count must be refused before room is made
    // for it.
    b.I(0x7FFFFFFF).B(0);
    cases.push_back({"huge source count", b.v, kZReadError, 0, 0, 0});
  }
  {
    CZBytes b;
    Prefix(b);
    // The count is within the entry limit, but 20 bytes cannot hold 1000 entries. They would hold
    // a first one of 15 bytes: flags, empty text, nature 0 and three floats. That no source is
    // kept shows that the count itself is refused.
    b.I(1000);
    for (int i = 0; i < 20; ++i) b.B(0);
    cases.push_back({"count beyond the bytes", b.v, kZReadError, 0, 0, 0});
  }
  {
    CZBytes b;
    Prefix(b);
    // Negative counts of sources, targets and blocks are taken as zero, and the read succeeds.
    b.I(-5).I(INT32_MIN).I(-1);
    cases.push_back({"negative counts read none", b.v, kZOk, 0, 0, 0});
  }
  {
    CZBytes b;
    Prefix(b);
    b.I(1).B(0).S("").B(13).F(1).F(1).F(1);
    cases.push_back({"nature 13", b.v, kZReadError, 0, 0, 0});
  }
  {
    CZBytes b;
    Prefix(b);
    // Reading stops at the bad nature, but the entry finished before it stays. After an error the
    // info can therefore be partly filled.
    b.I(2).B(0).S("").B(1).F(1).F(1).F(1).B(0).S("").B(200);
    cases.push_back({"nature 200 after a good entry", b.v, kZReadError, 1, 0, 0});
  }
  {
    CZBytes b;
    Prefix(b);
    b.I(0).I(0).I(1001);
    // All 1001 values are present, so the refusal comes from the limit and not from a lack of
    // bytes.
    for (int i = 0; i < 1001; ++i) b.I(0);
    cases.push_back({"1001 blocks", b.v, kZReadError, 0, 0, 0});
  }
  {
    // 600 sources, then 401 targets that would fit the bytes.
    CZBytes b;
    Prefix(b);
    b.I(600);
    for (int i = 0; i < 600; ++i) b.B(0).S("").B(1).F(1).F(1).F(1);
    b.I(401);
    // Three bytes per target, all present. The count alone is below 1000, so the reader has to add
    // the 600 sources already read: 600 + 401 = 1001.
    for (int i = 0; i < 401; ++i) b.B(1).S("").B(0);
    b.I(0);
    cases.push_back({"sources plus targets above 1000", b.v, kZReadError, 600, 0, 0});
  }
  {
    CZBytes b;
    Prefix(b);
    b.I(1).B(0).S("").B(7).F(1);  // a frame cut short
    cases.push_back({"truncated frame", b.v, kZReadError, 0, 0, 0});
  }
  for (const SZCase& c : cases) {
    CZMacroObjectInfo info;
    EXPECT_EQ(ReadInfo(info, c.bytes, 0, 1, 5), c.nExpected) << c.szName;
    EXPECT_EQ(info.GetSourceCount(), c.nSources) << c.szName;
    EXPECT_EQ(info.GetTargetCount(), c.nTargets) << c.szName;
    EXPECT_EQ(info.GetParamBlocks().GetCount(), c.nBlocks) << c.szName;
    // The flags were read before the entries and are kept when a later part fails.
    EXPECT_EQ(info.GetFlags(), kZMacroInfoSelectable) << c.szName;
  }
  // Every shorter prefix of a good stream fails cleanly.
  CZMacroObjectInfo good;
  good.SetSnapTypes("x");
  // A source with a frame and a target with arguments, so that the cuts below also fall inside
  // those longer parts.
  good.AddSnapEntry(false)->SetNature(kZSnapPointCustom);
  good.AddSnapEntry(true)->SetNature(kZSnapLineSingleEdge);
  const std::vector<uint8_t> bytes = WriteInfo(good);
  // Runs from no bytes at all to one byte short. Each cut must end in the read error, so no field,
  // the block list at the end included, may be treated as optional.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZMacroObjectInfo info;
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ReadInfo(info, cut, 0, 1, 5), kZReadError) << n;
  }
}

TEST(CZMacroObjectInfoTest, ObjectsReachTheirInfoAndItsEntriesFollowTheObject) {
  CZMacroScene scene;
  CZNullObject* pBox = scene.AddBox(CZVector3(), CZVector3(1, 1, 1));
  CZMacroObjectInfo* pInfo = CZMacroScene::Info(pBox);
  ASSERT_NE(pInfo, nullptr);
  EXPECT_EQ(pInfo->GetClassID(), 51);
  // The info answers to its own class id and to those of its base classes.
  EXPECT_TRUE(pInfo->IsKindOf(48));
  EXPECT_TRUE(pInfo->IsKindOf(4));
  EXPECT_EQ(pInfo->GetChunkTag(), 4200);
  EXPECT_EQ(pInfo->GetChunkVersion(), 4201);
  SZSnapEntry* pEntry = pInfo->AddSnapEntry(false);
  EXPECT_EQ(pEntry->GetObject(), pBox);
  // Owner and object are two things: the entry's object follows the info at once, without the
  // entry being touched, while its owner remains the info that holds it.
  pInfo->SetOwnerObject(nullptr);
  EXPECT_EQ(pEntry->GetObject(), nullptr);
  EXPECT_EQ(pEntry->GetOwner(), pInfo);  // the holding info stays the owner
  pInfo->SetOwnerObject(pBox);
  // Switching the macro flag off deletes the info with its entries (ASan checks).
  pBox->SetMacroObjectInfo(false);
  EXPECT_EQ(pBox->GetMacroObjectInfo(), nullptr);
}
