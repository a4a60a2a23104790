/*
 * Checks that the header reader accepts what the stream writer produces and refuses altered or
 * shortened copies. WriteContainer builds a valid container in memory, and ReadContainer takes it
 * apart in the fixed order of signature, preamble, header and block table, each step starting
 * where the one before stopped. The words fill bytes 0 to 15, the preamble ends at 24, the header
 * size H sits at 24, the header record at 28 and the table right after the header. Tests that need
 * bad input patch a good container at these offsets.
 */
#include "CZFileHeaderReaderZWS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

SZStreamHeader PlayerHeader(int32_t nBlocks) {
  SZStreamHeader h{};
  h.m_nBlockCount = nBlocks;
  h.m_nEntrySize = kZBlockEntrySize;
  return h;
}

// Preamble, header and table as the player writes them.
std::vector<uint8_t> WriteContainer(const SZStreamHeader& h, const std::vector<SZBlockEntry>& entries,
                                    int16_t nMajor = 5, int16_t nMinor = 0, int16_t nBuild = 94) {
  CZOMemoryStream out;
  // Has to come before the header is written, because the preamble carries the version.
  out.SetVersion(nMajor, nMinor, nBuild, 0);
  EXPECT_EQ(ZWriteStreamHeader(out, h), kZOk);
  for (const SZBlockEntry& e : entries) EXPECT_EQ(ZWriteBlockEntry(out, e), kZOk);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Reads the whole container the way the downloader takes it, part by part.
int ReadContainer(const std::vector<uint8_t>& bytes, CZFileHeaderReaderZWS& reader, bool bIFlag = false) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Must be set before the signature is read, as it decides which kind word is accepted.
  in.SetIFlag(bIFlag);
  int r;
  if ((r = reader.ReadSignature(in)) < 0 || (r = reader.ReadPreamble(in)) < 0 ||
      (r = reader.ReadHeader(in)) < 0 || (r = reader.ReadBlockTable(in)) < 0)
    return r;
  // Bytes left over mean that some size was misjudged, so a run without read errors still fails
  // with a code of its own.
  return in.GetBytesLeft() == 0 ? kZOk : -100;
}

// The declared size is the length after inflation, the stored size the length inside the
// container.
SZBlockEntry Entry(int32_t nDeclared, int32_t nStored, uint8_t nType, bool bCompressed) {
  SZBlockEntry e{};
  e.m_nDeclaredSize = nDeclared;
  e.m_nStoredSize = nStored;
  e.m_nType = nType;
  e.m_nFlags = bCompressed ? SZBlockEntry::kFlagCompressed : 0;
  return e;
}

}  // namespace

TEST(CZFileHeaderReaderZWSTest, PlayerWrittenContainerReadsBack) {
  SZStreamHeader h = PlayerHeader(2);
  h.m_nStartClockBlock = 1;
  h.m_nCallerValueA = -3;
  h.m_nCallerValueB = 9;
  std::vector<uint8_t> bytes = WriteContainer(h, {Entry(100, 40, 1, true), Entry(7, 7, 2, false)});
  // 24 bytes of preamble, 4 for H, 41 for the header record and 18 for each of two entries make
  // 105.
  ASSERT_EQ(bytes.size(), 28u + 41u + 2u * 18u);
  EXPECT_EQ(std::memcmp(bytes.data(), "QOVA Stream\0\0\0\0\0", 16), 0);
  EXPECT_EQ(bytes[24], 41);  // H back-patched

  CZFileHeaderReaderZWS reader;
  ASSERT_EQ(ReadContainer(bytes, reader), kZOk);
  EXPECT_EQ(reader.CheckVersion(), kZVersionAccepted);
  EXPECT_EQ(reader.GetHeaderSize(), 41);
  EXPECT_EQ(reader.GetVersion().m_nBuild, 94);
  const SZStreamHeader* p = reader.GetHeader();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_nBlockCount, 2);
  EXPECT_EQ(p->m_nStartClockBlock, 1);
  EXPECT_EQ(p->m_nCallerValueA, -3);
  EXPECT_EQ(p->m_nCallerValueB, 9);
  EXPECT_EQ(p->m_nEntrySize, 18);
  EXPECT_EQ(reader.GetStoredBlockSize(0), 40);
  EXPECT_EQ(reader.GetStoredBlockSize(1), 7);
  // Index 2 is one past the last block and -1 lies before the first; both give size 0 instead of
  // reading outside the table.
  EXPECT_EQ(reader.GetStoredBlockSize(2), 0);
  EXPECT_EQ(reader.GetStoredBlockSize(-1), 0);
  EXPECT_TRUE(reader.GetBlockEntry(0)->IsCompressed());
  EXPECT_FALSE(reader.GetBlockEntry(1)->IsCompressed());
  EXPECT_EQ(reader.GetBlockEntry(1)->m_nType, 2);
}

TEST(CZFileHeaderReaderZWSTest, ReaderGivesTheStreamItsVersionAndMode) {
  std::vector<uint8_t> bytes = WriteContainer(PlayerHeader(0), {}, 3, 0, 7);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  CZFileHeaderReaderZWS reader;
  ASSERT_EQ(reader.ReadSignature(in), kZOk);
  ASSERT_EQ(reader.ReadPreamble(in), kZOk);
  EXPECT_EQ(in.GetStreamMode(), 2);
  // The stream now carries 3.0.7 from the preamble. The comparison is strict: it is newer than
  // 3.0.6 but not newer than itself.
  EXPECT_TRUE(in.IsVersionNewerThan(3, 0, 6));
  EXPECT_FALSE(in.IsVersionNewerThan(3, 0, 7));
  EXPECT_EQ(CZFileHeaderReaderZWS::GetPreambleSize(), 24);
}

TEST(CZFileHeaderReaderZWSTest, WordsCompareWithoutCase) {
  std::vector<uint8_t> good = WriteContainer(PlayerHeader(0), {});
  struct {
    const char* szWords;  // 16 bytes: product word and kind word
    bool bIFlag;
    bool bOk;
  } cases[] = {
      {"qova STREAM\0\0\0\0\0", false, true},
      {"QoVa stream\0junk", false, true},      // bytes after the first NUL are not compared
      {"QOVA Streamx\0\0\0\0", false, false},  // one extra letter
      {"QOVB Stream\0\0\0\0\0", false, false},
      {"QOVA StreamI\0\0\0\0", false, false},  // the I kind needs the I flag
      {"QOVA StreamI\0\0\0\0", true, true},
      {"QOVA Stream\0\0\0\0\0", true, false},
      {"QOVAxStreamabcde", false, false},  // no NUL at all
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    // Copies a fixed 16 bytes because the words contain NULs, where a string copy would stop
    // early.
    std::memcpy(bytes.data(), c.szWords, 16);
    CZFileHeaderReaderZWS reader;
    EXPECT_EQ(ReadContainer(bytes, reader, c.bIFlag) == kZOk, c.bOk) << c.szWords + 4;
  }
}

// Accepted versions run from 1.0.800 to 5.0.94, both included. Major is compared first, then
// minor, then build, and a later part counts only when the earlier ones are equal. So 1.1.0 passes
// with build 0, and 5.-1.200 passes because minor -1 is already below 0.
TEST(CZFileHeaderReaderZWSTest, VersionClasses) {
  struct {
    int16_t major, minor, build;
    int nClass;
  } cases[] = {
      {1, 0, 799, kZVersionTooOld}, {1, 0, 800, kZVersionAccepted}, {1, 1, 0, kZVersionAccepted},
      {2, 0, 0, kZVersionAccepted}, {4, 9, 999, kZVersionAccepted}, {5, 0, 94, kZVersionAccepted},
      {5, 0, 95, kZVersionTooNew},  {5, 1, 0, kZVersionTooNew},     {6, 0, 0, kZVersionTooNew},
      {0, 9, 999, kZVersionTooOld}, {-1, 0, 0, kZVersionTooOld},    {5, -1, 200, kZVersionAccepted},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = WriteContainer(PlayerHeader(0), {}, c.major, c.minor, c.build);
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    CZFileHeaderReaderZWS reader;
    ASSERT_EQ(reader.ReadSignature(in), kZOk);
    // Succeeds for refused versions too; only CheckVersion tells them apart, so a caller has to
    // ask it.
    ASSERT_EQ(reader.ReadPreamble(in), kZOk);
    EXPECT_EQ(reader.CheckVersion(), c.nClass) << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(CZFileHeaderReaderZWSTest, OldStreamsHaveEntriesWithoutFlags) {
  // Build 101 is the last one here without a flags byte, which makes its entries 17 bytes long
  // instead of 18.
  for (int16_t nBuild : {101, 102}) {
    bool bOld = nBuild == 101;
    SZStreamHeader h = PlayerHeader(2);
    h.m_nEntrySize = bOld ? 17 : 18;
    CZOMemoryStream out;
    out.SetVersion(1, 5, nBuild, 0);
    ZWriteStreamHeader(out, h);
    // Entries are written field by field to control the layout: 4 + 1 + 4 + 1 + 4 + 4 = 18 bytes,
    // or 17 without the flags.
    for (int i = 0; i < 2; ++i) {
      out.WriteInt32(50 + i);
      if (!bOld) out.WriteByte(0);
      out.WriteInt32(30 + i);
      out.WriteByte(1);
      out.WriteFloat(0);
      out.WriteFloat(0);
    }
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
    CZFileHeaderReaderZWS reader;
    ASSERT_EQ(ReadContainer(bytes, reader), kZOk) << nBuild;
    // An entry without flags counts as compressed, while build 102 stores a flags byte of 0 and so
    // does not.
    EXPECT_EQ(reader.GetBlockEntry(1)->IsCompressed(), bOld);
    EXPECT_EQ(reader.GetBlockEntry(1)->m_nDeclaredSize, 51);
    EXPECT_EQ(reader.GetStoredBlockSize(1), 31);
  }
}

TEST(CZFileHeaderReaderZWSTest, LargerHeaderSizeSkipsTheExtraBytes) {
  std::vector<uint8_t> bytes = WriteContainer(PlayerHeader(1), {Entry(3, 3, 1, false)});
  bytes[24] = 45;
  // H now says 45, four more than the record, and these four bytes fill the gap. If they were not
  // skipped, the table would start at 0xAA and the sizes would be wrong.
  bytes.insert(bytes.begin() + 28 + 41, {0xAA, 0xBB, 0xCC, 0xDD});
  CZFileHeaderReaderZWS reader;
  ASSERT_EQ(ReadContainer(bytes, reader), kZOk);
  EXPECT_EQ(reader.GetStoredBlockSize(0), 3);
}

// A compressed block may declare at most 1032 times its stored size, the highest ratio deflate can
// reach, plus 64. Ten stored bytes allow 10384 and refuse 10385; zero stored bytes still allow 64.
TEST(CZFileHeaderReaderZWSTest, DeclaredSizesBeyondInflationAreRefused) {
  // The compressed case with a thousandth of the limit stored would pass the ratio rule, so only
  // the 256 MiB cap can refuse it. No block data is written, so huge sizes cost no memory here.
  struct {
    int32_t nDeclared, nStored;
    bool bCompressed, bOk;
  } cases[] = {
      {1032 * 10 + 64, 10, true, true},
      {1032 * 10 + 65, 10, true, false},
      {64, 0, true, true},
      {65, 0, true, false},
      // One block may declare 256 MiB at most.
      {kZMaxDeclaredBlockSize, kZMaxDeclaredBlockSize, false, true},
      {kZMaxDeclaredBlockSize + 1, kZMaxDeclaredBlockSize + 1, false, false},
      {kZMaxDeclaredBlockSize + 1, kZMaxDeclaredBlockSize / 1000, true, false},
      {1 << 30, 1 << 30, false, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes =
        WriteContainer(PlayerHeader(1), {Entry(c.nDeclared, c.nStored, 1, c.bCompressed)});
    CZFileHeaderReaderZWS reader;
    EXPECT_EQ(ReadContainer(bytes, reader) == kZOk, c.bOk) << c.nDeclared << " " << c.nStored;
  }
}

TEST(CZFileHeaderReaderZWSTest, DamagedHeadersFail) {
  std::vector<uint8_t> good = WriteContainer(PlayerHeader(1), {Entry(3, 3, 1, false)});
  // Multi-byte values are little-endian, so 0x01, 0x10 reads as 4097. Offset 28 + 37 is the last
  // field of the 41-byte record, and 28 + 41 + 5 lies past the first entry's declared size and
  // flags byte.
  struct {
    size_t nOffset;
    std::vector<uint8_t> bytes;
  } damage[] = {
      {24, {40, 0, 0, 0}},                  // header smaller than its record
      {24, {0x01, 0x10, 0, 0}},             // header larger than any writer makes
      {24, {0xFF, 0xFF, 0xFF, 0xFF}},       // negative header size
      {28, {0xFF, 0xFF, 0xFF, 0xFF}},       // negative block count
      {28, {0xFF, 0xFF, 0xFF, 0x7F}},       // a table the data cannot hold
      {28 + 37, {17, 0, 0, 0}},             // entry size of the wrong version
      {28 + 41, {0xFF, 0xFF, 0xFF, 0xFF}},  // negative declared size
      {28 + 41 + 5, {0, 0, 0, 0x80}},       // negative stored size
  };
  for (const auto& d : damage) {
    std::vector<uint8_t> bytes = good;
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<long>(d.nOffset));
    CZFileHeaderReaderZWS reader;
    // Asks for the read error itself, so a run that merely leaves bytes over does not count as a
    // refusal.
    EXPECT_EQ(ReadContainer(bytes, reader), kZReadError) << d.nOffset;
  }
  // Tries every shorter length, from an empty stream to one byte short, so that a cut inside any
  // field is covered.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    CZFileHeaderReaderZWS reader;
    EXPECT_EQ(ReadContainer(cut, reader), kZReadError) << n;
  }
}
