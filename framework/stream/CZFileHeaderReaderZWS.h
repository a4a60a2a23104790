// The ".qvx" container: a 28-byte preamble (product word, kind word, format
// version, header size), the header record, the block table, then the blocks.
#pragma once

#include <cstdint>

#include "CZIStream.h"
#include "CZOStream.h"

// The header record: 41 bytes as written.
struct tagSZStreamHeader {
  int32_t m_nBlockCount;
  uint32_t m_nReserved;
  int32_t m_nStartPlayerBlock;
  int32_t m_nStartClockBlock;
  int32_t m_nStartInteractionsBlock;
  uint8_t m_nReservedByte;
  uint8_t m_Reserved1[6];
  int16_t m_nCallerValueA;
  int16_t m_nCallerValueB;
  uint8_t m_Reserved2[6];
  int32_t m_nEntrySize;
};
typedef tagSZStreamHeader SZStreamHeader;

// One block-table entry: 18 bytes, or 17 without the flags byte in streams up to 1.5.101.
struct tagSZBlockEntry {
  static constexpr uint8_t kFlagCompressed = 0x1;

  int32_t m_nDeclaredSize;  // after decompression
  uint8_t m_nFlags;
  int32_t m_nStoredSize;  // bytes in the file
  uint8_t m_nType;        // 1 the world block; else the load phase whose data it holds
  float m_fReserved1;
  float m_fReserved2;

  bool IsCompressed() const { return (m_nFlags & kFlagCompressed) != 0; }
};
typedef tagSZBlockEntry SZBlockEntry;

constexpr int32_t kZStreamHeaderRecordSize = 41;
constexpr int32_t kZBlockEntrySize = 18;
constexpr int32_t kZOldBlockEntrySize = 17;
constexpr int32_t kZStreamPreambleSize = 28;
// Limits no writer reaches, so that a hostile stream cannot ask for a huge buffer.
constexpr int32_t kZMaxStreamHeaderSize = 4096;
// The largest size one block may declare: 256 MiB. Deflate expands about
// 1032:1, so a small file could otherwise make the player allocate gigabytes.
constexpr int32_t kZMaxDeclaredBlockSize = 256 << 20;
constexpr uint8_t kZBlockTypeWorld = 1;

// Version classes of CheckVersion.
constexpr int kZVersionTooOld = 3;
constexpr int kZVersionAccepted = 4;
constexpr int kZVersionTooNew = 6;

class CZFileHeaderReaderZWS {
 public:
  CZFileHeaderReaderZWS();
  virtual ~CZFileHeaderReaderZWS();
  CZFileHeaderReaderZWS(const CZFileHeaderReaderZWS&) = delete;
  CZFileHeaderReaderZWS& operator=(const CZFileHeaderReaderZWS&) = delete;

  // The 4-byte product word, "QOVA" in any case.
  int ReadSignature(CZIStream& stream);
  // The kind word, the version (given to the stream, with the stream-file mode) and H.
  int ReadPreamble(CZIStream& stream);
  int CheckVersion() const;
  // The header record; ends after the H bytes of the record.
  int ReadHeader(CZIStream& stream);
  int ReadBlockTable(CZIStream& stream);
  int ReadBlockEntry(CZIStream& stream, SZBlockEntry& entry) const;
  // 0 when the header or the table is missing or the index is out of range.
  int32_t GetStoredBlockSize(int32_t nBlock) const;
  static int32_t GetPreambleSize() { return 24; }

  const SZStreamHeader* GetHeader() const { return m_pHeader; }
  const SZBlockEntry* GetBlockEntry(int32_t nBlock) const;
  int32_t GetBlockCount() const { return m_pBlocks ? m_nBlocks : 0; }
  int32_t GetHeaderSize() const { return m_nHeaderSize; }
  const SZStreamVersion& GetVersion() const { return m_Version; }
  // Bytes of one table entry for the version read.
  int32_t GetExpectedEntrySize() const;

 protected:
  SZStreamHeader* m_pHeader;
  SZBlockEntry* m_pBlocks;
  int32_t m_nBlocks;
  SZStreamVersion m_Version;
  int32_t m_nHeaderSize;
};

// The writing counterparts, by the output stream's I flag and format version.
// Writes the preamble and the header record, back-patches H and ends after the record.
int ZWriteStreamHeader(CZOStream& stream, const SZStreamHeader& header);
// Always with the flags byte.
int ZWriteBlockEntry(CZOStream& stream, const SZBlockEntry& entry);
