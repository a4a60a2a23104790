/*
 * Assembles stream bytes for tests in little-endian order: a fixed header, a table with one entry
 * per block, the block bytes, then any trailing bytes. The version decides the entry layout, and
 * the size helpers share the builder's version check and compression, so their results match the
 * bytes it writes. Deltas falsify selected size fields while the payload stays whole.
 */
#include "ZStreamFixture.h"

#include <zlib.h>

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& out, int32_t v) {
  // Shifting an unsigned copy keeps negative values well defined: -1 becomes four 0xFF bytes.
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
}

// The comparison is strict: 1.5.101 has no flags byte, while 1.5.102, 1.6.0 and 2.0.0 have one.
bool HasFlagsByte(const SZFixtureStream& s) {
  if (s.m_nMajor != 1) return s.m_nMajor > 1;
  if (s.m_nMinor != 5) return s.m_nMinor > 5;
  return s.m_nBuild > 101;
}

std::vector<uint8_t> Stored(const SZFixtureBlock& b) {
  if (!b.m_bCompress) return b.m_Bytes;
  // compressBound gives the worst-case size; compress2 then replaces n with the real length, and
  // the resize trims the buffer to it.
  uLongf n = compressBound(static_cast<uLong>(b.m_Bytes.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, b.m_Bytes.data(), static_cast<uLong>(b.m_Bytes.size()), 9);
  out.resize(n);
  return out;
}

}  // namespace

std::vector<int32_t> ZFixtureStoredSizes(const SZFixtureStream& s) {
  std::vector<int32_t> sizes;
  for (const SZFixtureBlock& b : s.m_Blocks) sizes.push_back(static_cast<int32_t>(Stored(b).size()));
  return sizes;
}

int32_t ZFixturePrefixSize(const SZFixtureStream& s) {
  int32_t nEntry = HasFlagsByte(s) ? 18 : 17;
  // 28 is 16 word bytes, four 16-bit version numbers and the 32-bit 41. Those 41 bytes run from
  // the block count through the entry size.
  return 28 + 41 + nEntry * static_cast<int32_t>(s.m_Blocks.size());
}

std::vector<uint8_t> ZBuildFixtureStream(const SZFixtureStream& s) {
  std::vector<uint8_t> out;
  const char kWords[17] = "QOVA Stream";  // product word, kind word NUL-padded to 16
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(kWords[i]));
  Put16(out, s.m_nMajor);
  Put16(out, s.m_nMinor);
  Put16(out, s.m_nBuild);
  Put16(out, s.m_nRevision);
  Put32(out, 41);
  const bool bFlags = HasFlagsByte(s);
  Put32(out, static_cast<int32_t>(s.m_Blocks.size()));
  Put32(out, 0);
  Put32(out, s.m_nStartPlayer);
  Put32(out, s.m_nStartClock);
  Put32(out, s.m_nStartInteractions);
  out.insert(out.end(), 7, 0);  // reserved byte and six reserved bytes
  Put16(out, 0);
  Put16(out, 0);
  out.insert(out.end(), 6, 0);
  Put32(out, bFlags ? 18 : 17);
  // The table comes before the block data, so the stored bytes wait here until the last entry is
  // written.
  std::vector<std::vector<uint8_t>> stored;
  for (const SZFixtureBlock& b : s.m_Blocks) {
    stored.push_back(Stored(b));
    // Only the size before compression can lie: 100 bytes with a delta of -1 declare 99, while the
    // stored size below stays true.
    Put32(out, static_cast<int32_t>(b.m_Bytes.size()) + b.m_nDeclaredDelta);
    if (bFlags) out.push_back(b.m_bCompress ? 1 : 0);
    Put32(out, static_cast<int32_t>(stored.back().size()));
    out.push_back(b.m_nType);
    Put32(out, 0);
    Put32(out, 0);
  }
  for (const std::vector<uint8_t>& b : stored) out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), s.m_Trailing.begin(), s.m_Trailing.end());
  return out;
}

std::vector<uint8_t> ZBuildDataBlock(const std::vector<SZFixtureRecord>& records, bool bLengths) {
  std::vector<uint8_t> out;
  Put32(out, static_cast<int32_t>(records.size()));
  for (const SZFixtureRecord& r : records) {
    Put32(out, r.m_nReference);
    // The length covers the data alone, not the reference or the length field. Ten bytes with a
    // delta of 5 announce 15.
    if (bLengths) Put32(out, static_cast<int32_t>(r.m_Data.size()) + r.m_nLengthDelta);
    out.insert(out.end(), r.m_Data.begin(), r.m_Data.end());
  }
  return out;
}
