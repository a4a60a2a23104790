// Builds ".qvx" container bytes by hand for the stream tests: a chosen version,
// marker indices and blocks (stored or compressed, with sizes that may lie),
// and entity data blocks with or without record lengths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SZFixtureBlock {
  uint8_t m_nType = 2;
  std::vector<uint8_t> m_Bytes;  // the block's bytes before compression
  bool m_bCompress = false;
  int32_t m_nDeclaredDelta = 0;  // added to the declared size the entry gives
};

struct SZFixtureStream {
  int16_t m_nMajor = 5, m_nMinor = 0, m_nBuild = 94, m_nRevision = 0;
  int32_t m_nStartPlayer = 0, m_nStartClock = 0, m_nStartInteractions = 0;
  std::vector<SZFixtureBlock> m_Blocks;
  std::vector<uint8_t> m_Trailing;  // bytes after the last block
};

// The whole file; entries carry the flags byte only after 1.5.101.
std::vector<uint8_t> ZBuildFixtureStream(const SZFixtureStream& stream);
// The bytes up to the end of the block table.
int32_t ZFixturePrefixSize(const SZFixtureStream& stream);
// Stored size of each block as the builder writes it.
std::vector<int32_t> ZFixtureStoredSizes(const SZFixtureStream& stream);

struct SZFixtureRecord {
  int32_t m_nReference;
  std::vector<uint8_t> m_Data;
  int32_t m_nLengthDelta = 0;  // added to the record length written
};
std::vector<uint8_t> ZBuildDataBlock(const std::vector<SZFixtureRecord>& records, bool bLengths);
// An object reference to data map i of world 0.
inline int32_t ZDataMapReference(int32_t i) {
  return static_cast<int32_t>((3u << 16) | static_cast<uint32_t>(i & 0xFFFF));
}
