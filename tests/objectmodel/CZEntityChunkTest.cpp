/*
 * Builds the expected bytes of an entity chunk by hand, compares them with what the entity writes,
 * and reads them back into a second entity. A chunk is a tag, an optional block length, a body and
 * a tail value. Version, mode, blocks and options do not appear in those bytes, so Configure has
 * to set up the writing and the reading stream alike. Read starts behind the tag, so a test
 * consumes the tag or leaves it out first. Further tests cover references, version differences,
 * custom parameters, damaged input and loading in phases.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CZCustomParamSet.h"
#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "ZObjectModelTestTypes.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Low byte first, so the tag 0x0A50 becomes 0x50, 0x0A whatever the byte order of the host.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The terminating NUL is the only end mark, as no length goes in front: "ab" becomes 0x61, 0x62,
// 0x00.
void PutText(Bytes& b, const char* sz) {
  while (*sz) b.push_back(static_cast<uint8_t>(*sz++));
  b.push_back(0);
}

// The settings that shape a chunk: mode 1 adds the mode byte and the authoring flag, bBlocks adds
// the length, option bit 0 turns on the data part and bit 1 the references.
struct SConfig {
  int32_t nMode;
  bool bBlocks;
  uint16_t nOptions;
};

template <class Stream>
void Configure(Stream& s, const SConfig& c, int16_t nMajor = 5, int16_t nMinor = 0, int16_t nBuild = 94) {
  s.SetVersion(nMajor, nMinor, nBuild, 0);
  s.SetStreamMode(c.nMode);
  s.EnableBlocks(c.bBlocks);
  s.SetOptionFlags(c.nOptions);
}

// The chunk of a test entity named "ab" with mode 2 and no custom parameters, by hand.
Bytes ExpectedChunk(const SConfig& c, bool bPersistentName) {
  // The body is collected first because the block length in front of it needs its final size. With
  // mode 1, blocks, options 1 and a persistent name it is 2, 2, 1, 'a', 'b', 0, 1: seven bytes, in
  // a chunk of 2 + 4 + 7 + 2 = 15.
  Bytes body;
  body.push_back(2);  // load-phase mask
  if (c.nMode == 1) body.push_back(2);
  // Option bit 1 has no branch here: the entity has no reference, so options 2 give the same bytes
  // as options 0.
  if (c.nOptions & 1) {
    body.push_back(bPersistentName ? 1 : 0);
    if (bPersistentName) PutText(body, "ab");
    if (c.nMode == 1) body.push_back(1);  // authoring flag
  }
  Bytes chunk;
  Put16(chunk, 0x0A50);
  // The length counts the body alone, neither itself nor the tail value.
  if (c.bBlocks) Put32(chunk, static_cast<uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  Put16(chunk, 0x0A51);
  return chunk;
}

Bytes Written(CZOMemoryStream& out) {
  return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

TEST(CZEntityChunkTest, ByteImagesOverModeBlocksAndOptions) {
  for (int32_t nMode : {0, 1, 2})
    for (bool bBlocks : {false, true})
      for (uint16_t nOptions : {0, 1, 2, 3})
        for (bool bPersistentName : {true, false}) {
          SConfig c{nMode, bBlocks, nOptions};
          SCOPED_TRACE(testing::Message() << "mode " << nMode << " blocks " << bBlocks << " options "
                                          << nOptions << " name " << bPersistentName);
          CZTestEntity entity;
          entity.m_bPersistentName = bPersistentName;
          entity.SetName("ab");
          entity.SetMode(2);
          CZOMemoryStream out;
          Configure(out, c);
          ASSERT_EQ(entity.Write(out), kZOk);
          Bytes bytes = Written(out);
          EXPECT_EQ(bytes, ExpectedChunk(c, bPersistentName));

          CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
          Configure(in, c);
          uint16_t nTag = 0;
          // Consumes the tag, because Read expects the stream to stand right behind it.
          ASSERT_EQ(in.ReadWord(nTag), kZOk);
          EXPECT_EQ(nTag, 0x0A50);
          CZTestEntity read;
          read.m_bPersistentName = bPersistentName;
          ASSERT_EQ(read.Read(in), kZOk);
          EXPECT_TRUE(read.IsLoaded());
          EXPECT_EQ(in.GetBytesLeft(), 0);
          // The mode is in the bytes only for stream mode 1; otherwise the new entity keeps its
          // initial 0.
          EXPECT_EQ(read.GetMode(), nMode == 1 ? 2 : 0);
          EXPECT_STREQ(read.GetName().GetText(), (nOptions & 1) && bPersistentName ? "ab" : "");
          EXPECT_EQ(in.GetTailCheckValue(), 0);
        }
}

TEST(CZEntityChunkTest, TheReferencesPartOnlyWithItsOptionFlag) {
  CZFakeUniverseMgr mgr;
  CZTestEntity target;
  // The writer stores this address in place of the pointer, and the reader gets the pointer back
  // through the manager's map, so both must use the same number.
  target.SetStreamAddress(0x00100003);
  mgr.MapAddress(0x00100003, &target);
  for (uint16_t nOptions : {0, 1, 2, 3}) {
    SCOPED_TRACE(nOptions);
    SConfig c{2, false, nOptions};
    CZTestEntity entity;
    entity.SetUniverseMgr(&mgr);
    entity.m_bWithReference = true;
    entity.m_Ref.Link(&target, 30000016, 1);
    CZOMemoryStream out;
    Configure(out, c);
    ASSERT_EQ(entity.Write(out), kZOk);
    Bytes expected;
    Put16(expected, 0x0A50);
    expected.push_back(2);
    // Flags with the name bit, then the lone NUL of an empty name.
    if (nOptions & 1) expected.insert(expected.end(), {1, 0});
    if (nOptions & 2) {
      Put32(expected, 0x00100003);
      Put32(expected, 30000016);
      Put32(expected, 1);
    }
    Put16(expected, 0x0A51);
    Bytes bytes = Written(out);
    EXPECT_EQ(bytes, expected);

    CZIMemoryStream in(bytes.data() + 2, static_cast<int32_t>(bytes.size()) - 2);
    Configure(in, c);
    CZTestEntity read;
    read.SetUniverseMgr(&mgr);
    read.m_bWithReference = true;
    ASSERT_EQ(read.Read(in), kZOk);
    EXPECT_EQ(read.m_Ref.m_pEntity, (nOptions & 2) ? &target : nullptr);
    // With options 0 and 1 this record was never linked, so Unlink runs on an empty one too.
    // Cutting both links lets the next pass start with a target nothing points at.
    read.m_Ref.Unlink();
    entity.m_Ref.Unlink();
  }
}

TEST(CZEntityChunkTest, AnEmptyPersistentNameIsWrittenAsASingleNul) {
  CZTestEntity entity;
  CZOMemoryStream out;
  Configure(out, SConfig{2, false, 1});
  // WriteData yields the data part alone, without tag, phase mask or tail.
  ASSERT_EQ(entity.WriteData(out), kZOk);
  EXPECT_EQ(Written(out), (Bytes{1, 0}));
}

// The data part "flags 0x03, 'ab'" read under both sides of the flags gate.
TEST(CZEntityChunkTest, TheFlagsByteGainsTheCustomBitAfter1_5_122) {
  Bytes chunk;
  chunk.push_back(2);
  chunk.push_back(3);
  PutText(chunk, "ab");
  Put16(chunk, 0x0A51);
  {
    CZIMemoryStream in(chunk.data(), static_cast<int32_t>(chunk.size()));
    // At 1.5.122 bit 1 of the flags value 3 is ignored: the name is read, the tail follows at once
    // and no parameter set is created.
    Configure(in, SConfig{2, false, 1}, 1, 5, 122);
    CZTestEntity read;
    ASSERT_EQ(read.Read(in), kZOk);
    EXPECT_STREQ(read.GetName().GetText(), "ab");
    EXPECT_EQ(read.GetCustomParamSet(), nullptr);
  }
  {
    // Read as two flags, the tail value becomes the start of a custom parameter count.
    CZIMemoryStream in(chunk.data(), static_cast<int32_t>(chunk.size()));
    Configure(in, SConfig{2, false, 1}, 1, 5, 123);
    CZTestEntity read;
    // The count needs four bytes, but only the two of the tail are left.
    EXPECT_EQ(read.Read(in), kZReadError);
    EXPECT_FALSE(read.IsLoaded());
  }
}

TEST(CZEntityChunkTest, CustomParametersTravelInTheDataPart) {
  Bytes chunk;
  chunk.push_back(2);
  chunk.push_back(3);
  PutText(chunk, "ab");
  // One entry: the count, the parameter id, the type word and the raw bits of the value.
  Put32(chunk, 1);
  Put32(chunk, 10500001);
  Put32(chunk, 2);           // float
  Put32(chunk, 0x3FC00000);  // 1.5f
  Put16(chunk, 0x0A51);
  CZIMemoryStream in(chunk.data(), static_cast<int32_t>(chunk.size()));
  Configure(in, SConfig{2, false, 1}, 1, 5, 123);
  CZTestEntity read;
  ASSERT_EQ(read.Read(in), kZOk);
  EXPECT_FLOAT_EQ(read.GetParamFloat(10500001, 0), 1.5f);

  CZOMemoryStream out;
  Configure(out, SConfig{2, false, 1});
  ASSERT_EQ(read.Write(out), kZOk);
  Bytes expected;
  Put16(expected, 0x0A50);
  // The input already ends with the tail, so only the tag is missing. Equality also shows that
  // 5.0.94 writes the layout that 1.5.123 reads.
  expected.insert(expected.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(Written(out), expected);
}

TEST(CZEntityChunkTest, DamagedChunksFailWithReadError) {
  SConfig c{1, true, 3};
  CZTestEntity entity;
  entity.SetName("ab");
  CZOMemoryStream out;
  Configure(out, c);
  ASSERT_EQ(entity.Write(out), kZOk);
  const Bytes all = Written(out);
  // Thirteen bytes: length 7 in bytes 0 to 3, phase mask in 4, mode in 5, flags in 6, "ab" with
  // its NUL in 7 to 9, authoring flag in 10, tail in 11 and 12. The offsets used below depend on
  // this layout.
  const Bytes good(all.begin() + 2, all.end());  // without the tag

  struct SDamage {
    const char* szName;
    Bytes bytes;
  };
  std::vector<SDamage> cases;
  Bytes wrongTail = good;
  wrongTail.back() ^= 0x01;
  cases.push_back({"wrong tail", wrongTail});
  Bytes extra = good;
  extra.insert(extra.end() - 2, 0x00);
  // Raising the length from 7 to 8 keeps it in step with the data, so the failure comes from the
  // surplus byte and not from a length mismatch.
  extra[0] += 1;  // block length covers the extra byte
  cases.push_back({"extra byte in the data part", extra});
  Bytes badMode = good;
  badMode[5] = 3;
  cases.push_back({"mode outside 0 to 2", badMode});
  Bytes longBlock = good;
  longBlock[0] = 0x7F;
  cases.push_back({"block longer than the data", longBlock});
  // Cuts at each length from 0 to 12, so the empty stream is covered and the intact chunk is not.
  for (size_t n = 0; n < good.size(); ++n)
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + n)});

  for (const SDamage& d : cases) {
    SCOPED_TRACE(testing::Message() << d.szName << " " << d.bytes.size());
    CZIMemoryStream in(d.bytes.data(), static_cast<int32_t>(d.bytes.size()));
    Configure(in, c);
    CZTestEntity read;
    EXPECT_EQ(read.Read(in), kZReadError);
    EXPECT_FALSE(read.IsLoaded());
  }
}

TEST(CZEntityChunkTest, LoadPhases) {
  SConfig c{2, true, 3};
  // An unsupported phase touches nothing.
  Bytes junk{1, 2, 3, 4};
  CZIMemoryStream in(junk.data(), 4);
  Configure(in, c);
  CZTestEntity entity;
  // The phase number is a bit number in the mask. The initial mask 2 holds phase 1 only, while 6
  // holds phases 1 and 2.
  EXPECT_EQ(entity.ReadPhase(in, 2, 0, 0), kZNothingToDo);
  EXPECT_EQ(in.GetPosition(), 0);
  CZOMemoryStream none;
  EXPECT_EQ(entity.WritePhase(none, 3, 0, 0, nullptr), kZNothingToDo);
  EXPECT_EQ(none.GetSize(), 0);

  // Phases 1 and 2: the chunk read leaves the entity incomplete.
  entity.SetLoadPhaseMask(6);
  CZOMemoryStream out;
  Configure(out, c);
  ASSERT_EQ(entity.WritePhase(out, 1, 0, 0, nullptr), kZOk);
  // Remembers where the phase 2 section begins, to cut it out here and to end the last stream
  // before it.
  int32_t nPhase2 = out.GetSize();
  ASSERT_EQ(entity.WritePhase(out, 2, 0, 0, nullptr), kZOk);
  Bytes bytes = Written(out);
  Bytes phase2(bytes.begin() + nPhase2, bytes.end());
  // Without content the section is just tag and tail; even with blocks on it has no length.
  EXPECT_EQ(phase2, (Bytes{0x50, 0x0A, 0x51, 0x0A}));

  CZIMemoryStream back(bytes.data(), static_cast<int32_t>(bytes.size()));
  Configure(back, c);
  uint16_t nTag = 0;
  // Only phase 1 needs the tag consumed beforehand; ReadPhase for phase 2 checks its own head.
  ASSERT_EQ(back.ReadWord(nTag), kZOk);
  CZTestEntity read;
  read.SetLoadPhaseMask(6);
  ASSERT_EQ(read.ReadPhase(back, 1, 0, 0), kZOk);
  EXPECT_EQ(read.GetLoadPhaseMask(), 6);
  EXPECT_FALSE(read.IsLoaded());
  EXPECT_EQ(read.ReadPhase(back, 2, 0, 0), kZOk);
  EXPECT_EQ(back.GetBytesLeft(), 0);

  // A phase section with the wrong head fails.
  Bytes wrongHead{0x52, 0x0A, 0x51, 0x0A};
  CZIMemoryStream bad(wrongHead.data(), 4);
  Configure(bad, c);
  EXPECT_EQ(read.ReadPhase(bad, 2, 0, 0), kZReadError);

  // With phase 1 only, ReadPhase(1) completes the entity.
  CZIMemoryStream again(bytes.data(), nPhase2);
  Configure(again, c);
  ASSERT_EQ(again.ReadWord(nTag), kZOk);
  CZTestEntity single;
  single.SetLoadPhaseMask(2);
  // The chunk stores mask 6; the mask read from it decides.
  EXPECT_EQ(single.ReadPhase(again, 1, 0, 0), kZOk);
  // Mask 6 from the chunk has replaced the 2 set above, so phase 2 is still due and the entity
  // stays incomplete.
  EXPECT_FALSE(single.IsLoaded());
}

}  // namespace
