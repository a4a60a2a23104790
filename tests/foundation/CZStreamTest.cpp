// Input and output streams: encodings, record frames, version gates, and
// truncated or damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {
std::vector<uint8_t> Bytes(const CZOMemoryStream& out) {
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}
}  // namespace

TEST(CZStreamTest, PrimitivesAreLittleEndian) {
  CZOMemoryStream out;
  ASSERT_EQ(out.WriteChar(static_cast<int8_t>(-2)), kZOk);
  out.WriteByte(0xAB);
  out.WriteBool(true);
  out.WriteShort(-2);
  out.WriteWord(0x1234);
  out.WriteLong(-2);
  out.WriteULong(0x89ABCDEFu);
  out.WriteFloat(1.0f);
  out.WriteBytes("xy", 2);
  out.WriteCString("hi");
  out.WriteCString(nullptr);
  // WriteBytes adds no terminator, while WriteCString ends its text with a zero byte; a null text
  // is that zero byte alone. Together the fields take 25 bytes, with no padding between them.
  const std::vector<uint8_t> want = {0xFE, 0xAB, 0x01, 0xFE, 0xFF, 0x34, 0x12, 0xFE, 0xFF,
                                     0xFF, 0xFF, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x80,
                                     0x3F, 'x',  'y',  'h',  'i',  0x00, 0x00};
  EXPECT_EQ(Bytes(out), want);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  int8_t c = 0;
  uint8_t b = 0;
  bool f = false;
  int16_t sh = 0;
  uint16_t w = 0;
  int32_t l = 0;
  uint32_t ul = 0;
  float fl = 0;
  char xy[2];
  const char* szText = nullptr;
  int32_t nLength = -1;
  EXPECT_EQ(in.ReadChar(c), kZOk);
  EXPECT_EQ(c, -2);
  in.ReadByte(b);
  EXPECT_EQ(b, 0xAB);
  in.ReadBool(f);
  EXPECT_TRUE(f);
  in.ReadShort(sh);
  EXPECT_EQ(sh, -2);
  in.ReadWord(w);
  EXPECT_EQ(w, 0x1234);
  in.ReadLong(l);
  EXPECT_EQ(l, -2);
  in.ReadULong(ul);
  EXPECT_EQ(ul, 0x89ABCDEFu);
  in.ReadFloat(fl);
  EXPECT_EQ(fl, 1.0f);
  in.ReadBytes(xy, 2);
  EXPECT_EQ(std::string(xy, 2), "xy");
  EXPECT_EQ(in.ReadCString(&szText, &nLength), kZOk);
  EXPECT_STREQ(szText, "hi");
  EXPECT_EQ(nLength, 2);
  EXPECT_EQ(in.ReadCString(&szText, &nLength), kZOk);
  EXPECT_EQ(szText, nullptr);  // a null text reads back as null of length 0
  EXPECT_EQ(nLength, 0);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  // Past the end: this and every later read fails.
  EXPECT_EQ(in.ReadByte(b), kZReadError);
  // The variable still held -2 from the read above, so the 0 shows that a failed read clears its
  // output.
  EXPECT_EQ(in.ReadLong(l), kZReadError);
  EXPECT_EQ(l, 0);
  // The failure sticks: even a read of no bytes and a seek back to the start are refused, so a
  // caller may check once after several reads.
  EXPECT_EQ(in.ReadBytes(xy, 0), kZReadError);
  EXPECT_EQ(in.SeekTo(0), kZReadError);
}

TEST(CZStreamTest, BoolReadsBitZero) {
  const uint8_t data[] = {0x02, 0x03, 0xFF};
  CZIMemoryStream in(data, 3);
  // Each flag starts as the opposite of what is expected, so a read that stores nothing is caught.
  // 0x02 is non-zero but has bit 0 clear, and therefore reads as false.
  bool a = true, b = false, c = false;
  in.ReadBool(a);
  in.ReadBool(b);
  in.ReadBool(c);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_TRUE(c);
}

TEST(CZStreamTest, IndexWidthFollowsTheCount) {
  // The count alone picks the width: one byte up to 255, two up to 65535, four beyond. The width
  // is not stored, so reader and writer must pass the same count. The value is not held to the
  // count, as the first case shows with 7 against 0.
  struct {
    uint32_t nCount, nValue;
    int nBytes;
  } cases[] = {{0, 7, 1},         {255, 200, 1},     {256, 300, 2},
               {65535, 65535, 2}, {65536, 70000, 4}, {UINT32_MAX, 1u << 31, 4}};
  for (const auto& c : cases) {
    CZOMemoryStream out;
    ASSERT_EQ(out.WriteIndex(c.nCount, c.nValue), kZOk);
    EXPECT_EQ(out.GetSize(), c.nBytes) << c.nCount;
    CZIMemoryStream in(out.GetData(), out.GetSize());
    uint32_t v = 0;
    EXPECT_EQ(in.ReadIndex(c.nCount, v), kZOk);
    EXPECT_EQ(v, c.nValue);
  }
}

TEST(CZStreamTest, PackedFlags) {
  CZOMemoryStream out;
  out.WriteFlags3(true, false, true);
  out.WriteFlags8(false, true, false, false, false, false, false, true);
  out.WriteFlags2(true, true);
  // The first argument goes to bit 0: true, false, true gives 1 + 4 = 5, and flags 1 and 7 of
  // eight give 0x02 + 0x80 = 0x82.
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x05, 0x82, 0x03}));
  // The spare high bits are set in both bytes and must be ignored. The low three bits of 0xFD are
  // 1, 0, 1 from bit 0 up, and 0xFE has only bit 0 clear.
  const uint8_t data[] = {0xFD, 0xFE};
  CZIMemoryStream in(data, 2);
  bool a = false, b = true, c = false;
  EXPECT_EQ(in.ReadFlags3(a, b, c), kZOk);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
  bool f[7];
  EXPECT_EQ(in.ReadFlags7(f[0], f[1], f[2], f[3], f[4], f[5], f[6]), kZOk);
  EXPECT_FALSE(f[0]);
  for (int i = 1; i < 7; ++i) EXPECT_TRUE(f[i]);
}

TEST(CZStreamTest, LongTextsGrowTheStringBuffer) {
  // With its terminator a text of 1023 characters takes 1024 bytes and one of 1024 takes 1025, so
  // the first two lengths sit on either side of that size.
  for (size_t n : {1023u, 1024u, 5000u, 200000u}) {
    std::string text(n, 'k');
    CZOMemoryStream out;
    out.WriteCString(text.c_str());
    CZIMemoryStream in(out.GetData(), out.GetSize());
    const char* szText = nullptr;
    int32_t nLength = 0;
    ASSERT_EQ(in.ReadCString(&szText, &nLength), kZOk);
    EXPECT_EQ(nLength, static_cast<int32_t>(n));
    EXPECT_EQ(std::string(szText), text);
  }
  const uint8_t unterminated[] = {'a', 'b', 'c'};
  CZIMemoryStream in(unterminated, 3);
  // Starts non-null, so the check below shows that a text without its terminator clears the
  // pointer and hands out no partial text.
  const char* szText = "x";
  EXPECT_EQ(in.ReadCString(&szText), kZReadError);
  EXPECT_EQ(szText, nullptr);
}

namespace {
// One record: head 40, a long, a text, a float, tail 41.
void WriteRecord(CZOStream& out) {
  // The check values must be set before the head is written. No call here writes the tail by
  // itself: EndBlock does so, and with blocks enabled it also fills in the length that BeginBlock
  // left room for.
  out.SetCheckValues(40, 41);
  out.WriteHeadValue();
  out.BeginBlock();
  out.WriteLong(123456);
  out.WriteCString("body");
  out.WriteFloat(2.5f);
  out.EndBlock();
}

// Mirrors WriteRecord and returns the first negative code it meets; -100 stands apart from the
// stream's own codes and means the number was read but is wrong. With bReadAll false it stops
// after the number, as a reader that knows fewer fields would. That needs blocks enabled, since
// nothing else can carry it over the unread fields to the tail.
int ReadRecord(CZIStream& in, bool bReadAll) {
  in.SetCheckValues(40, 41);
  int r = in.CheckHeadValue();
  if (r < 0) return r;
  if ((r = in.BeginBlock()) < 0) return r;
  int32_t n = 0;
  if ((r = in.ReadLong(n)) < 0) return r;
  if (n != 123456) return -100;
  if (bReadAll) {
    const char* szText = nullptr;
    float f = 0;
    if ((r = in.ReadCString(&szText)) < 0) return r;
    if ((r = in.ReadFloat(f)) < 0) return r;
  }
  // Without blocks there is no length to skip by and SkipToBlockEnd would return kZFail, so it is
  // called only when they are enabled.
  if (in.AreBlocksEnabled() && (r = in.SkipToBlockEnd()) < 0) return r;
  return in.CheckTailValue();
}
}  // namespace

TEST(CZStreamTest, RecordFrameWithBackPatchedLength) {
  CZOMemoryStream out;
  out.EnableBlocks(true);
  WriteRecord(out);
  EXPECT_EQ(out.GetHeadCheckValue(), 0);  // cleared after the tail
  // The length 13 is the body alone, 4 + 5 + 4 bytes, without the length field itself or the tail.
  // The head takes 2 bytes, the length 4 and the tail 2, 21 in all, which puts the tail at offset
  // 19.
  const std::vector<uint8_t> want = {40,  0,   13,  0, 0, 0, 0x40, 0xE2, 0x01, 0, 'b',
                                     'o', 'd', 'y', 0, 0, 0, 0x20, 0x40, 41,   0};
  EXPECT_EQ(Bytes(out), want);
  // A reader that knows fewer fields skips to the tail.
  for (bool bAll : {true, false}) {
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.EnableBlocks(true);
    EXPECT_EQ(ReadRecord(in, bAll), kZOk);
    EXPECT_EQ(in.GetBytesLeft(), 0);
  }
}

TEST(CZStreamTest, RecordFrameWithoutBlocks) {
  CZOMemoryStream out;
  WriteRecord(out);
  // The same record without its 4-byte length: 17 bytes instead of 21. Nothing in the data tells
  // the two forms apart, so the reader's block setting has to match the writer's.
  EXPECT_EQ(out.GetSize(), 2 + 4 + 5 + 4 + 2);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  EXPECT_EQ(ReadRecord(in, true), kZOk);
  EXPECT_EQ(in.SkipToBlockEnd(), kZFail);  // no block open
}

TEST(CZStreamTest, RecordCutAtEveryOffsetFails) {
  for (bool bBlocks : {true, false}) {
    CZOMemoryStream out;
    out.EnableBlocks(bBlocks);
    WriteRecord(out);
    const std::vector<uint8_t> whole = Bytes(out);
    // Stops one short of the whole record, so each cut loses at least the last tail byte. The
    // error has to be kZReadError: a -100 would mean that a cut number had been taken as read.
    for (size_t n = 0; n < whole.size(); ++n) {
      // A copy of exactly n bytes, so the sanitizer sees any read past its end.
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
      CZIMemoryStream in(cut.data(), static_cast<int32_t>(n));
      in.EnableBlocks(bBlocks);
      EXPECT_EQ(ReadRecord(in, true), kZReadError) << bBlocks << " " << n;
    }
  }
}

TEST(CZStreamTest, DamagedFramesFail) {
  CZOMemoryStream out;
  out.EnableBlocks(true);
  WriteRecord(out);
  std::vector<uint8_t> bytes = Bytes(out);
  // In turn: a wrong head, a wrong tail, a length of 255, a length made negative through its top
  // byte, and a length of 200. Only 15 bytes follow the length field, so both large values reach
  // past the end.
  struct {
    size_t nOffset;
    uint8_t nValue;
  } damage[] = {{0, 39}, {19, 42}, {2, 0xFF}, {5, 0x80}, {2, 200}};
  for (const auto& d : damage) {
    std::vector<uint8_t> copy = bytes;
    copy[d.nOffset] = d.nValue;
    CZIMemoryStream in(copy.data(), static_cast<int32_t>(copy.size()));
    in.EnableBlocks(true);
    // Reads only the first field, so that the damaged length is what has to carry the reader to
    // the tail.
    EXPECT_EQ(ReadRecord(in, false), kZReadError) << d.nOffset;
  }
  // A wrong tail leaves the check values for the caller to see.
  std::vector<uint8_t> copy = bytes;
  copy[19] = 7;
  CZIMemoryStream in(copy.data(), static_cast<int32_t>(copy.size()));
  in.EnableBlocks(true);
  EXPECT_EQ(ReadRecord(in, true), kZReadError);
  EXPECT_EQ(in.GetTailCheckValue(), 41);
}

TEST(CZStreamTest, PatchBlockLengthAndWriteAt) {
  CZOMemoryStream out;
  out.WriteLong(0);
  out.WriteBytes("abcde", 5);
  // The argument is the offset of the length field. The value stored is the distance from the end
  // of that field to the current position, 9 - 4 = 5, and the position then returns to where it
  // was.
  EXPECT_EQ(out.PatchBlockLength(0), kZOk);
  EXPECT_EQ(out.GetPosition(), 9);
  // Overwrites the four bytes at offsets 5 to 8, which held "bcde", and leaves the 'a' before them
  // alone.
  EXPECT_EQ(out.WriteInt32At(5, -1), kZOk);
  EXPECT_EQ(out.GetPosition(), 9);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{5, 0, 0, 0, 'a', 0xFF, 0xFF, 0xFF, 0xFF}));
  // A patch can only change bytes already written; one beyond the end fails and leaves the
  // position unchanged.
  EXPECT_EQ(out.WriteInt32At(100, 1), kZWriteError);
  EXPECT_EQ(out.GetPosition(), 9);
}

TEST(CZStreamTest, VersionGates) {
  // Major decides first, then minor, then build: 1.6.0 is newer than 1.5.122 despite its lower
  // build, and 1.4.999 is older despite its higher one. The rows 1.5.122 and 1.5.114 match a limit
  // exactly and show that newer and older are strict while at most includes the limit.
  struct {
    int16_t major, minor, build;
    bool newer1_5_122, older1_5_114, atMost1_5_122;
  } cases[] = {
      {1, 5, 122, false, false, true}, {1, 5, 123, true, false, false}, {1, 6, 0, true, false, false},
      {1, 4, 999, false, true, true},  {1, 5, 114, false, false, true}, {0, 9, 900, false, true, true},
      {5, 0, 94, true, false, false},
  };
  for (const auto& c : cases) {
    CZIMemoryStream in;
    in.SetVersion(c.major, c.minor, c.build, 77);
    EXPECT_EQ(in.IsVersionNewerThan(1, 5, 122), c.newer1_5_122);
    EXPECT_EQ(in.IsVersionOlderThan(1, 5, 114), c.older1_5_114);
    EXPECT_EQ(in.IsVersionAtMost(1, 5, 122), c.atMost1_5_122);
  }
  CZIMemoryStream in;
  in.SetVersion(2, 0, 0, 0);
  in.SetFirstVersion(1, 0, 0, 0);
  EXPECT_TRUE(in.IsVersionNewerThan(1, 5, 0));
  // Switches the gates to the other stored version: 2.0.0 passed as newer than 1.5.0, and 1.0.0
  // does not.
  in.SelectFirstVersion(true);
  EXPECT_FALSE(in.IsVersionNewerThan(1, 5, 0));
}

TEST(CZStreamTest, DataPointerAndSeeks) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  CZIMemoryStream in(data, 6);
  // The pointer leads straight into the caller's buffer, without a copy, and the position moves on
  // as if the bytes had been read. It is good only as long as that buffer lives.
  const uint8_t* p = in.GetDataPointer(2);
  ASSERT_EQ(p, data);
  EXPECT_EQ(in.GetPosition(), 2);
  // Asking for 5 bytes with 4 left gives null but, unlike a read past the end, does not fail the
  // stream: the next request still succeeds.
  EXPECT_EQ(in.GetDataPointer(5), nullptr);  // past the end
  EXPECT_EQ(in.GetPosition(), 2);
  EXPECT_EQ(in.GetDataPointer(4), data + 2);
  // A request for no bytes at the very end is allowed and gives the address just past the data,
  // which must not be read through.
  EXPECT_EQ(in.GetDataPointer(0), data + 6);
  EXPECT_EQ(in.SeekTo(1), kZOk);
  uint8_t b = 0;
  in.ReadByte(b);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(in.GetBytesLeft(), 4);
  // A seek beyond the end fails the stream for good, so the read after it is refused although 4
  // bytes were left.
  EXPECT_EQ(in.SeekTo(7), kZReadError);
  EXPECT_EQ(in.ReadByte(b), kZReadError);
  CZIMemoryStream closed;
  EXPECT_EQ(closed.GetDataPointer(0), nullptr);
  EXPECT_EQ(closed.ReadByte(b), kZReadError);
}

TEST(CZStreamTest, FileStreams) {
  // Names of our own in the system's temporary folder, on every system.
  namespace fs = std::filesystem;
  const fs::path tempDir = fs::temp_directory_path();
  const std::string suffix = std::to_string(std::random_device()());
  const std::string path = (tempDir / ("qv_stream_test" + suffix)).string();
  const char* szPath = path.c_str();
  std::vector<uint8_t> bytes(200000);
  // As 7 is odd, the pattern repeats only every 256 bytes, so a read that is off by a few bytes
  // gives a different value.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  FILE* pFile = std::fopen(szPath, "wb");
  ASSERT_NE(pFile, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), pFile), bytes.size());
  std::fclose(pFile);

  CZFileSpec fileSpec;
  fileSpec.SetPath(szPath);
  CZIFileStream in;
  ASSERT_EQ(in.Open(fileSpec), kZOk);
  EXPECT_STREQ(in.GetFileSpec().GetPath(), szPath);
  EXPECT_EQ(in.GetDataPointer(4), nullptr);  // not in memory
  // Reads across the stream's internal windows.
  uint32_t v = 0;
  // 50000 reads of 4 bytes use up the 200000 exactly, so the single byte asked for afterwards has
  // to fail.
  for (int i = 0; i < 50000; ++i) {
    ASSERT_EQ(in.ReadULong(v), kZOk);
    // Puts the value together low byte first, apart from the stream's own code. The top byte is
    // made unsigned before its shift, since 24 places could push a set bit into the sign of an
    // int.
    uint32_t want = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                    (uint32_t(bytes[4 * i + 3]) << 24);
    ASSERT_EQ(v, want) << i;
  }
  EXPECT_EQ(in.ReadByte(*reinterpret_cast<uint8_t*>(&v)), kZReadError);
  in.Close();
  // The read past the end had failed the stream; closing and opening it again makes the same
  // object usable.
  ASSERT_EQ(in.Open(fileSpec), kZOk);
  EXPECT_EQ(in.SeekTo(150001), kZOk);
  uint8_t b = 0;
  in.ReadByte(b);
  EXPECT_EQ(b, bytes[150001]);
  // Goes back almost to the start after a read near offset 150000, so the stream must not answer
  // from the bytes it loaded last.
  EXPECT_EQ(in.SeekTo(3), kZOk);
  in.ReadByte(b);
  EXPECT_EQ(b, bytes[3]);
  in.Close();
  std::remove(szPath);

  CZFileSpec missing;
  missing.SetPath("/nonexistent/dir/file.qvx");
  EXPECT_EQ(in.Open(missing), kZOpenFailed);
  EXPECT_FALSE(in.IsOpen());
  // A folder cannot be read as a file.
  const fs::path folderPath = tempDir / ("qv_stream_dir" + suffix);
  ASSERT_TRUE(fs::create_directory(folderPath));
  CZFileSpec folder;
  folder.SetPath(folderPath.string().c_str());
  EXPECT_EQ(in.Open(folder), kZOpenFailed);
  EXPECT_FALSE(in.IsOpen());
  fs::remove(folderPath);
  // The output file stream never opens: stream files are not written.
  CZOFileStream out;
  EXPECT_EQ(out.Open(fileSpec), kZFail);
  EXPECT_EQ(out.WriteLong(1), kZWriteError);
}

namespace {

// One record of every field width, read with one check and field by field.
struct SZMixedRecord {
  uint16_t w = 0;
  int32_t l = 0;
  float f = 0;
  uint8_t b = 0;
  bool t = false;
  int16_t s = 0;
  uint32_t u = 0;
  int8_t c = 0;
  // The float is compared by its bits, because the generated bytes can form a NaN, which is not
  // equal to itself.
  bool operator==(const SZMixedRecord& o) const {
    return w == o.w && l == o.l && std::memcmp(&f, &o.f, 4) == 0 && b == o.b && t == o.t && s == o.s &&
           u == o.u && c == o.c;
  }
};
// Added up from the field widths, 19 bytes, because sizeof would also count the padding the
// compiler puts between the members.
constexpr int32_t kMixedRecordBytes = 2 + 4 + 4 + 1 + 1 + 2 + 4 + 1;

// The types of the arguments set the width of each field, so their order has to match ReadOneByOne
// exactly.
int ReadAsRecord(CZIStream& in, SZMixedRecord& r) {
  return in.ReadFields(r.w, r.l, r.f, r.b, r.t, r.s, r.u, r.c);
}

int ReadOneByOne(CZIStream& in, SZMixedRecord& r) {
  int n = in.ReadWord(r.w);
  // Error codes are negative, so the minimum keeps a failure even though the remaining reads still
  // run.
  n = std::min(n, in.ReadLong(r.l));
  n = std::min(n, in.ReadFloat(r.f));
  n = std::min(n, in.ReadByte(r.b));
  n = std::min(n, in.ReadBool(r.t));
  n = std::min(n, in.ReadShort(r.s));
  n = std::min(n, in.ReadULong(r.u));
  n = std::min(n, in.ReadChar(r.c));
  return n;
}

}  // namespace

TEST(CZStreamTest, RecordFieldsMatchSingleReadsAndFailWhole) {
  // Three records of 19 bytes and 5 more, 62 in all, so the fourth read below is cut short at
  // every length tried.
  std::vector<uint8_t> bytes(3 * kMixedRecordBytes + 5);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  // Every length of data: whole records read as the single reads do; a cut
  // record reads as zeros, takes nothing and fails the stream for good.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    CZIMemoryStream a(bytes.data(), static_cast<int32_t>(n));
    CZIMemoryStream b(bytes.data(), static_cast<int32_t>(n));
    for (int k = 0; k < 4; ++k) {
      SZMixedRecord ra, rb;
      // A leftover value that a failed read has to clear; the comparison with a fresh all-zero
      // record would otherwise fail.
      ra.l = 99;
      int nA = ReadAsRecord(a, ra);
      // For n = 40 records 0 and 1 fit, as they end at 19 and 38. Record 2 would need 57 bytes and
      // fails, and so does the one after it.
      const bool bWhole = static_cast<size_t>((k + 1) * kMixedRecordBytes) <= n;
      if (bWhole) {
        ASSERT_EQ(nA, kZOk) << n << " " << k;
        ASSERT_EQ(ReadOneByOne(b, rb), kZOk);
        EXPECT_TRUE(ra == rb) << n << " " << k;
        EXPECT_EQ(a.GetPosition(), b.GetPosition());
      } else {
        EXPECT_EQ(nA, kZReadError) << n << " " << k;
        EXPECT_TRUE(ra == SZMixedRecord()) << n << " " << k;
        EXPECT_TRUE(a.HasFailed());
        uint8_t x = 1;
        EXPECT_EQ(a.ReadByte(x), kZReadError);
        EXPECT_EQ(x, 0);
      }
    }
  }
  // A bool field reads bit 0 only, as ReadBool does.
  const uint8_t flags[] = {0xFE, 0x03};
  CZIMemoryStream in(flags, 2);
  bool t0 = true, t1 = false;
  EXPECT_EQ(in.ReadFields(t0, t1), kZOk);
  EXPECT_FALSE(t0);
  EXPECT_TRUE(t1);
}

TEST(CZStreamTest, RecordFieldsAcrossFileWindows) {
  namespace fs = std::filesystem;
  const std::string path =
      (fs::temp_directory_path() / ("qv_record_test" + std::to_string(std::random_device()()))).string();
  const char* szPath = path.c_str();
  std::vector<uint8_t> bytes(3 * 65536 + 100);
  // The first term alone repeats every 256 bytes. The second shifts the pattern every 512, so data
  // from a wrong part of the file does not look the same.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  FILE* pFile = std::fopen(szPath, "wb");
  ASSERT_NE(pFile, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), pFile), bytes.size());
  std::fclose(pFile);
  CZFileSpec fileSpec;
  fileSpec.SetPath(szPath);
  CZIFileStream a, b;
  ASSERT_EQ(a.Open(fileSpec), kZOk);
  ASSERT_EQ(b.Open(fileSpec), kZOk);
  // Records of 19 bytes straddle every window boundary on the way.
  int nRecords = 0;
  for (;;) {
    SZMixedRecord ra, rb;
    int nA = ReadAsRecord(a, ra);
    // The end of the data is what ends the loop, so the count checked afterwards shows that it did
    // not stop early.
    if (nA < 0) break;
    ASSERT_EQ(ReadOneByOne(b, rb), kZOk);
    ASSERT_TRUE(ra == rb) << nRecords;
    ++nRecords;
  }
  // 196708 bytes hold 10353 records of 19 with one byte over, and that last byte makes the final
  // read fail.
  EXPECT_EQ(nRecords, static_cast<int>(bytes.size() / kMixedRecordBytes));
  a.Close();
  b.Close();
  std::remove(szPath);
}

TEST(CZStreamTest, FloatRunsMatchSingleReadsInMemoryAndAcrossFileWindows) {
  // Runs of 3 and of 16 floats against single reads: every length of data in
  // memory, then a file whose windows the runs straddle.
  std::vector<uint8_t> bytes(3 * 65536 + 40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 29 + (i >> 7));
  // Takes one run from a and the same floats one at a time from b, then returns the run's result
  // so the loops below can count runs until the data ends. Both streams must start at the same
  // position.
  auto Compare = [](CZIStream& a, CZIStream& b, bool bSixteen) {
    float run[16] = {}, single[16] = {};
    const int n = bSixteen ? 16 : 3;
    int nRun = 0;
    if (bSixteen) {
      nRun = a.ReadFloats(run);
    } else {
      // ReadFloats is given no count and goes by the type of the array, so a run of three needs an
      // array of its own. It starts at 1.0, which shows that a failed run really writes zeros.
      float three[3] = {1.0f, 1.0f, 1.0f};
      nRun = a.ReadFloats(three);
      std::copy(three, three + 3, run);
    }
    int nSingle = kZOk;
    // Near the end some single reads may still succeed where the run takes nothing, so on failure
    // only the result codes are compared and not the values.
    for (int i = 0; i < n; ++i) nSingle = std::min(nSingle, b.ReadFloat(single[i]));
    if (nRun == kZOk) {
      EXPECT_EQ(nSingle, kZOk);
      // Compared as bytes, since the pattern can form NaNs, which would differ from themselves as
      // floats.
      EXPECT_EQ(std::memcmp(run, single, sizeof(float) * n), 0);
    } else {
      // A run that the data cannot hold reads as zeros and fails the stream.
      EXPECT_EQ(nRun, kZReadError);
      EXPECT_EQ(nSingle, kZReadError);
      for (int i = 0; i < n; ++i) EXPECT_EQ(run[i], 0.0f);
      EXPECT_TRUE(a.HasFailed());
    }
    return nRun;
  };
  for (bool bSixteen : {false, true}) {
    for (int32_t nSize = 0; nSize <= 70; ++nSize) {
      CZIMemoryStream a(bytes.data(), nSize), b(bytes.data(), nSize);
      int nRuns = 0;
      while (Compare(a, b, bSixteen) == kZOk) ++nRuns;
      // For 70 bytes that is 5 runs of 12 or a single run of 64; below 64 bytes the long run never
      // succeeds.
      EXPECT_EQ(nRuns, nSize / (bSixteen ? 64 : 12)) << nSize;
    }
  }
  namespace fs = std::filesystem;
  const std::string path =
      (fs::temp_directory_path() / ("qv_float_run_test" + std::to_string(std::random_device()()))).string();
  FILE* pFile = std::fopen(path.c_str(), "wb");
  ASSERT_NE(pFile, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), pFile), bytes.size());
  std::fclose(pFile);
  CZFileSpec fileSpec;
  fileSpec.SetPath(path.c_str());
  for (bool bSixteen : {false, true}) {
    CZIFileStream a, b;
    ASSERT_EQ(a.Open(fileSpec), kZOk);
    ASSERT_EQ(b.Open(fileSpec), kZOk);
    // 12 and 64 bytes a run, after a 2-byte start: runs straddle every window boundary.
    uint16_t w = 0;
    ASSERT_EQ(a.ReadWord(w), kZOk);
    ASSERT_EQ(b.ReadWord(w), kZOk);
    int nRuns = 0;
    while (Compare(a, b, bSixteen) == kZOk) ++nRuns;
    // After the 2-byte start 196646 bytes remain: 16387 runs of 12 with 2 bytes over, or 3072 runs
    // of 64 with 38 over.
    EXPECT_EQ(nRuns, static_cast<int>((bytes.size() - 2) / (bSixteen ? 64 : 12)));
  }
  std::remove(path.c_str());
}
