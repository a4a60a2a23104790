/*
 * Reads and checks the parts in front of a stream's blocks, and writes the header and table
 * entries in matching form. Reading must go in order: ReadSignature, ReadPreamble, ReadHeader,
 * then ReadBlockTable, because the preamble gives the version and header size that ReadHeader
 * checks against, and the header gives the count for the table. The header and table stay owned by
 * the reader, which answers the later questions about block sizes from them.
 */
#include "CZFileHeaderReaderZWS.h"

#include <cstring>

namespace {

const char kProductWord[] = "QOVA";
const char kKindWord[] = " Stream";
const char kKindWordI[] = " StreamI";
constexpr int kKindWordSize = 12;

// Folds just the letters a to z, so "qova" equals "QOVA" whatever the locale. Both strings must
// end in a NUL, and a shorter one differs at its end.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

}  // namespace

CZFileHeaderReaderZWS::CZFileHeaderReaderZWS()
    : m_pHeader(nullptr), m_pBlocks(nullptr), m_nBlocks(0), m_Version{-1, -1, -1, -1}, m_nHeaderSize(0) {}

CZFileHeaderReaderZWS::~CZFileHeaderReaderZWS() {
  delete[] m_pBlocks;
  delete m_pHeader;
}

int CZFileHeaderReaderZWS::ReadSignature(CZIStream& stream) {
  // Four bytes are read into five zeroed ones, so the word is terminated for the comparison.
  char word[5] = {0, 0, 0, 0, 0};
  int nResult = stream.ReadBytes(word, 4);
  if (nResult < 0) return nResult;
  return EqualsIgnoringCase(word, kProductWord) ? kZOk : kZReadError;
}

int CZFileHeaderReaderZWS::ReadPreamble(CZIStream& stream) {
  char kind[kKindWordSize + 1];
  int nResult = stream.ReadBytes(kind, kKindWordSize);
  if (nResult < 0) return nResult;
  kind[kKindWordSize] = '\0';  // the word is compared up to its first NUL
  if (!EqualsIgnoringCase(kind, stream.GetIFlag() ? kKindWordI : kKindWord)) return kZReadError;
  SZStreamVersion v{};
  if ((nResult = stream.ReadShort(v.m_nMajor)) < 0 || (nResult = stream.ReadShort(v.m_nMinor)) < 0 ||
      (nResult = stream.ReadShort(v.m_nBuild)) < 0 || (nResult = stream.ReadShort(v.m_nRevision)) < 0)
    return nResult;
  m_Version = v;
  // Later reads from this same stream choose their layout by the version set here.
  stream.SetVersion(v.m_nMajor, v.m_nMinor, v.m_nBuild, v.m_nRevision);
  stream.SetStreamMode(CZPersistContext::kModeStreamFile);
  nResult = stream.ReadInt32(m_nHeaderSize);
  if (nResult < 0) return nResult;
  // The downloader fetches H bytes next; a header larger than any writer makes is damage.
  return (m_nHeaderSize < kZStreamHeaderRecordSize || m_nHeaderSize > kZMaxStreamHeaderSize) ? kZReadError
                                                                                             : kZOk;
}

// The revision plays no part. At the upper end 5.0.94 is accepted while 5.0.95 and 5.1.0 are too
// new; at the lower end 1.0.800 is accepted and 1.0.799 is too old. Before a preamble is read the
// version is all -1, which counts as too old.
int CZFileHeaderReaderZWS::CheckVersion() const {
  const SZStreamVersion& v = m_Version;
  if (v.m_nMajor > 5) return kZVersionTooNew;
  if (v.m_nMajor == 5)
    return (v.m_nMinor > 0 || (v.m_nMinor == 0 && v.m_nBuild > 94)) ? kZVersionTooNew : kZVersionAccepted;
  if (v.m_nMajor >= 2) return kZVersionAccepted;
  if (v.m_nMajor == 1)
    return (v.m_nMinor > 0 || (v.m_nMinor == 0 && v.m_nBuild >= 800)) ? kZVersionAccepted : kZVersionTooOld;
  return kZVersionTooOld;
}

int32_t CZFileHeaderReaderZWS::GetExpectedEntrySize() const {
  // True from 1.5.102 on, false for 1.5.101. This must agree with the version test in
  // ReadBlockEntry, which decides whether an entry has a flags byte; otherwise the table's size
  // and its reading would part ways.
  bool bFlags = m_Version.m_nMajor > 1 ||
                (m_Version.m_nMajor == 1 &&
                 (m_Version.m_nMinor > 5 || (m_Version.m_nMinor == 5 && m_Version.m_nBuild > 101)));
  return bFlags ? kZBlockEntrySize : kZOldBlockEntrySize;
}

int CZFileHeaderReaderZWS::ReadHeader(CZIStream& stream) {
  if (m_nHeaderSize < kZStreamHeaderRecordSize) return kZReadError;
  int32_t nStart = stream.GetPosition();
  // A repeated read replaces the earlier header, so pointers from GetHeader do not outlive it.
  delete m_pHeader;
  m_pHeader = new SZStreamHeader();
  SZStreamHeader& h = *m_pHeader;
  int r;
  if ((r = stream.ReadInt32(h.m_nBlockCount)) < 0 || (r = stream.ReadUInt32(h.m_nReserved)) < 0 ||
      (r = stream.ReadInt32(h.m_nStartPlayerBlock)) < 0 || (r = stream.ReadInt32(h.m_nStartClockBlock)) < 0 ||
      (r = stream.ReadInt32(h.m_nStartInteractionsBlock)) < 0 ||
      (r = stream.ReadByte(h.m_nReservedByte)) < 0 || (r = stream.ReadBytes(h.m_Reserved1, 6)) < 0 ||
      (r = stream.ReadShort(h.m_nCallerValueA)) < 0 || (r = stream.ReadShort(h.m_nCallerValueB)) < 0 ||
      (r = stream.ReadBytes(h.m_Reserved2, 6)) < 0 || (r = stream.ReadInt32(h.m_nEntrySize)) < 0)
    return r;
  // The table is taken as consecutive entries of their own length; a count or
  // entry size that disagrees would misplace every later block.
  if (h.m_nBlockCount < 0 || h.m_nEntrySize != GetExpectedEntrySize()) return kZReadError;
  // A header may be longer than the known record. The surplus is skipped by seeking to its
  // declared end: with a start of 24 and a size of 100, reading goes on at 124.
  if (m_nHeaderSize > kZStreamHeaderRecordSize) {
    int64_t nEnd = static_cast<int64_t>(nStart) + m_nHeaderSize;
    if (nEnd > INT32_MAX) return kZReadError;
    return stream.SeekTo(static_cast<int32_t>(nEnd));
  }
  return kZOk;
}

int CZFileHeaderReaderZWS::ReadBlockEntry(CZIStream& stream, SZBlockEntry& entry) const {
  entry = SZBlockEntry();
  int r = stream.ReadInt32(entry.m_nDeclaredSize);
  if (r < 0) return r;
  if (stream.IsVersionNewerThan(1, 5, 101)) {
    if ((r = stream.ReadByte(entry.m_nFlags)) < 0) return r;
  } else {
    // The flag is set by hand because these entries have no flags byte, and IsCompressed must
    // still answer true for them.
    entry.m_nFlags |= SZBlockEntry::kFlagCompressed;  // older blocks are all compressed
  }
  uint32_t nType = 0;
  if ((r = stream.ReadInt32(entry.m_nStoredSize)) < 0 || (r = stream.ReadIndex(8, nType)) < 0 ||
      (r = stream.ReadFloat(entry.m_fReserved1)) < 0 || (r = stream.ReadFloat(entry.m_fReserved2)) < 0)
    return r;
  entry.m_nType = static_cast<uint8_t>(nType);
  // Negative sizes would upset the byte counts taken from the entry. For a compressed entry the
  // ratio test that follows allows 10 stored bytes to declare at most 1032 * 10 + 64 = 10384; its
  // product is taken in 64 bits.
  if (entry.m_nDeclaredSize < 0 || entry.m_nStoredSize < 0 || entry.m_nDeclaredSize > kZMaxDeclaredBlockSize)
    return kZReadError;
  // Deflate expands at most about 1032:1; a larger declared size cannot be real.
  if (entry.IsCompressed() && entry.m_nDeclaredSize > 1032LL * entry.m_nStoredSize + 64) return kZReadError;
  return kZOk;
}

int CZFileHeaderReaderZWS::ReadBlockTable(CZIStream& stream) {
  if (!m_pHeader) return kZReadError;
  int32_t nCount = m_pHeader->m_nBlockCount;
  // Entries are allocated only for a table the data can hold.
  if (nCount < 0 || static_cast<int64_t>(nCount) * GetExpectedEntrySize() > stream.GetBytesLeft())
    return kZReadError;
  delete[] m_pBlocks;
  // An empty table still gets one element, but m_nBlocks stays 0, so GetBlockEntry gives null for
  // it. If an entry fails to read, the ones after it keep their initial values.
  m_pBlocks = new SZBlockEntry[nCount > 0 ? nCount : 1]();
  m_nBlocks = nCount;
  for (int32_t i = 0; i < nCount; ++i) {
    int r = ReadBlockEntry(stream, m_pBlocks[i]);
    if (r < 0) return r;
  }
  return kZOk;
}

const SZBlockEntry* CZFileHeaderReaderZWS::GetBlockEntry(int32_t nBlock) const {
  if (!m_pHeader || !m_pBlocks || nBlock < 0 || nBlock >= m_nBlocks) return nullptr;
  return &m_pBlocks[nBlock];
}

int32_t CZFileHeaderReaderZWS::GetStoredBlockSize(int32_t nBlock) const {
  const SZBlockEntry* p = GetBlockEntry(nBlock);
  // A block outside the table counts as 0 bytes, so callers that need to tell it from an empty
  // block must use GetBlockEntry.
  return p ? p->m_nStoredSize : 0;
}

int ZWriteStreamHeader(CZOStream& stream, const SZStreamHeader& h) {
  // The zeroed array pads the word to its fixed 12 bytes, and ReadPreamble compares up to the
  // first of those NULs.
  char kind[kKindWordSize] = {};
  const char* szKind = stream.GetIFlag() ? kKindWordI : kKindWord;
  std::memcpy(kind, szKind, std::strlen(szKind));
  const SZStreamVersion& v = stream.GetVersion();
  int r;
  if ((r = stream.WriteBytes(kProductWord, 4)) < 0 || (r = stream.WriteBytes(kind, kKindWordSize)) < 0 ||
      (r = stream.WriteShort(v.m_nMajor)) < 0 || (r = stream.WriteShort(v.m_nMinor)) < 0 ||
      (r = stream.WriteShort(v.m_nBuild)) < 0 || (r = stream.WriteShort(v.m_nRevision)) < 0)
    return r;
  // The header size is not known yet, so its position is kept, 0 is written there, and
  // PatchBlockLength fills it in once the record is out.
  int32_t nSizeField = stream.GetPosition();
  if ((r = stream.WriteInt32(0)) < 0 || (r = stream.WriteInt32(h.m_nBlockCount)) < 0 ||
      (r = stream.WriteUInt32(h.m_nReserved)) < 0 || (r = stream.WriteInt32(h.m_nStartPlayerBlock)) < 0 ||
      (r = stream.WriteInt32(h.m_nStartClockBlock)) < 0 ||
      (r = stream.WriteInt32(h.m_nStartInteractionsBlock)) < 0 ||
      (r = stream.WriteByte(h.m_nReservedByte)) < 0 || (r = stream.WriteBytes(h.m_Reserved1, 6)) < 0 ||
      (r = stream.WriteShort(h.m_nCallerValueA)) < 0 || (r = stream.WriteShort(h.m_nCallerValueB)) < 0 ||
      (r = stream.WriteBytes(h.m_Reserved2, 6)) < 0 || (r = stream.WriteInt32(h.m_nEntrySize)) < 0)
    return r;
  return stream.PatchBlockLength(nSizeField);
}

int ZWriteBlockEntry(CZOStream& stream, const SZBlockEntry& e) {
  int r;
  // The flags byte is written whatever the stream's version, which is the layout ReadBlockEntry
  // expects for versions after 1.5.101. The field order must stay the same as there.
  if ((r = stream.WriteInt32(e.m_nDeclaredSize)) < 0 || (r = stream.WriteByte(e.m_nFlags)) < 0 ||
      (r = stream.WriteInt32(e.m_nStoredSize)) < 0 || (r = stream.WriteIndex(8, e.m_nType)) < 0 ||
      (r = stream.WriteFloat(e.m_fReserved1)) < 0 || (r = stream.WriteFloat(e.m_fReserved2)) < 0)
    return r;
  return kZOk;
}
