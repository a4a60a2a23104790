/*
 * Saves the framework's content as a stream file in two passes. The first writes a temporary file
 * with plain data, in which each block directly follows its table entry. The second reads it back,
 * packs the blocks flagged for it and writes the target file, with all entries gathered in one
 * table ahead of the blocks. Sizes and the block count are known only after the data is written,
 * so entries and header go out provisionally and are overwritten in place later. The On... methods
 * are called along the way as blocks and passes complete.
 */
#include "CZWriterZWS_Base.h"

#include <zlib.h>

#include <cmath>

#include "CZClock.h"
#include "CZDataMap.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZOTempFileStream.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "IZTempFileService.h"

namespace {

// The version set here is written into the preamble, and CopyCompressed takes it over from there
// for the target file. It is later than 1.5.115, so the reader expects a length in each data
// record.
void PrepareStream(CZPersistContext& stream, int32_t nKind) {
  stream.SetVersion(5, 0, 94, 0);
  stream.SetStreamMode(CZPersistContext::kModeStreamFile);
  // Every record of a stream file carries its length, so readers can skip what they do not know.
  stream.EnableBlocks(true);
  if (nKind == 0) stream.SetIFlag(true);
}

}  // namespace

CZWriterZWS_Base::CZWriterZWS_Base() : m_pFramework(nullptr), m_nBlockCount(0) {}

CZWriterZWS_Base::~CZWriterZWS_Base() {}

// With bResetClock the content is saved as it stands at the clock's start time, and the clock then
// goes back to where it was, even if the save failed. If the clock is already at its start, or
// there is no clock or scheduler, the save runs directly.
int CZWriterZWS_Base::Publish(const CZFileSpec& file, int32_t nKind, bool bResetClock, int16_t nValueA,
                              int16_t nValueB) {
  CZClock* pClock = m_pFramework ? m_pFramework->GetUniverseClock() : nullptr;
  CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
  if (bResetClock && pClock && pScheduler && pClock->GetTime() != pClock->GetStart()) {
    const float fTime = pClock->GetTime();
    m_pFramework->DeleteEditDrivers();
    // Viewers stay paused across both jumps of the clock. Each jump is followed by a forced
    // update, the first so that the saved state belongs to the start time.
    pScheduler->PauseViewers();
    pClock->GotoTime(pClock->GetStart());
    pScheduler->ForceUpdate(false);
    int nResult = SaveToFile(file, nKind, nValueA, nValueB);
    pClock->GotoTime(fTime);
    pScheduler->ForceUpdate(false);
    pScheduler->ResumeViewers();
    return nResult;
  }
  return SaveToFile(file, nKind, nValueA, nValueB);
}

int CZWriterZWS_Base::SaveToFile(const CZFileSpec& file, int32_t nKind, int16_t nValueA, int16_t nValueB) {
  OnSaveBegin();
  CZFileSpec temp;
  ZCreateTempFile(&temp, kTempPrefix);
  int nResult = kZFail;
  if (temp.IsValid()) {
    nResult = WriteTempStream(temp, nKind, nValueA, nValueB);
    if (nResult >= 0) nResult = CopyCompressed(temp, file, nKind, nValueA, nValueB);
  }
  // OnSaveEnd and the deletion of the temporary file also follow a failed pass, so each
  // OnSaveBegin gets its OnSaveEnd.
  OnSaveEnd();
  if (temp.IsValid()) temp.Delete();
  return nResult;
}

int CZWriterZWS_Base::WriteTempStream(const CZFileSpec& tempFile, int32_t nKind, int16_t nValueA,
                                      int16_t nValueB) {
  m_nBlockCount = 0;
  if (!m_pFramework || !m_pFramework->GetPersister()) return kZFail;
  CZOTempFileStream stream;
  PrepareStream(stream, nKind);
  int nResult = stream.Open(tempFile);
  if (nResult < 0) return nResult;

  SZStreamHeader header = {};
  header.m_nCallerValueA = nValueA;
  header.m_nCallerValueB = nValueB;
  // The entry size as a written entry measures it.
  SZBlockEntry blank = {};
  // Written at the start only to measure it: the position afterwards is the entry size, 18. The
  // header then goes over it, its 69 bytes (28 of preamble, 41 of record) covering the trial
  // entry.
  if ((nResult = WriteBlockEntry(stream, blank)) < 0) return nResult;
  header.m_nEntrySize = stream.GetPosition();
  if ((nResult = stream.Seek(0)) < 0) return nResult;
  if ((nResult = WriteHeader(stream, header)) < 0) return nResult;

  // Must come before the data blocks, which are written only for data maps whose save flag is set.
  MarkObjectsToSave();
  nResult = WriteWorldBlock(stream);
  if (nResult >= 0) {
    OnWorldBlockWritten();
    // The world is block 0, counted before the data blocks so that OnEntityDataWritten gets 1 for
    // the first of them.
    ++m_nBlockCount;
    nResult = WriteAllEntityDataBlocks(stream, 2);
  } else {
    ++m_nBlockCount;
  }
  if (nResult >= 0) {
    // Until here the header in the file says 0 blocks; the real count goes in only when all blocks
    // were written.
    header.m_nBlockCount = m_nBlockCount;
    nResult = RewriteHeader(stream, header);
  }
  stream.Close();
  return nResult;
}

int CZWriterZWS_Base::WriteWorldBlock(CZOStream& stream) {
  const int32_t nEntryPos = stream.GetPosition();
  SZBlockEntry entry = {};
  entry.m_nType = kZBlockTypeWorld;
  // In the temporary file this flag only tells CopyCompressed to pack the block; the bytes that
  // follow are plain.
  entry.m_nFlags = SZBlockEntry::kFlagCompressed;
  int nResult = WriteBlockEntry(stream, entry);
  if (nResult < 0) return nResult;
  const int32_t nStart = stream.GetPosition();
  nResult = m_pFramework->GetPersister()->WriteWorld(stream);
  if (nResult < 0) return nResult;
  // The entry itself is not counted. If the entry starts right after the 69 header bytes, the data
  // starts at 87, and a stream ending at 1087 gives a size of 1000.
  entry.m_nDeclaredSize = stream.GetPosition() - nStart;
  // The temporary stream holds the bytes as they are.
  entry.m_nStoredSize = entry.m_nDeclaredSize;
  return RewriteBlockEntry(stream, nEntryPos, entry);
}

// Goes through the data maps three times, so that blocks lie in the file in the order of GetMode,
// 0 before 1 before 2. A data map with any other value gets no block.
int CZWriterZWS_Base::WriteAllEntityDataBlocks(CZOStream& stream, int nPhase) {
  int nResult = kZOk;
  for (int32_t nPriority = 0; nPriority <= 2 && nResult >= 0; ++nPriority)
    nResult = WriteEntityDataBlocks(stream, nPhase, nPriority);
  return nResult;
}

int CZWriterZWS_Base::WriteEntityDataBlocks(CZOStream& stream, int nPhase, int32_t nPriority) {
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  if (!pUniverse) return kZOk;
  for (int w = 0; w < pUniverse->GetWorldCount(); ++w) {
    CZWorld* pWorld = pUniverse->GetWorld(w);
    if (!pWorld) continue;
    CZDataMapPtrFArray& maps = pWorld->GetDataMaps();
    for (int i = 0; i < maps.GetCount(); ++i) {
      CZEntity* pMap = reinterpret_cast<CZEntity*>(maps.GetAt(i));
      if (!pMap->IsPersistent() || !pMap->GetSaveFlag() || !pMap->SupportsLoadPhase(nPhase) ||
          pMap->GetMode() != nPriority)
        continue;
      // Each data map gets a block of its own, holding a record count of 1, its reference, a
      // length and its data. The three fields take 12 bytes, so 100 bytes of data make a declared
      // size of 112.
      const int32_t nEntryPos = stream.GetPosition();
      SZBlockEntry entry = {};
      entry.m_nType = static_cast<uint8_t>(nPhase);
      int nResult = WriteBlockEntry(stream, entry);
      const int32_t nStart = stream.GetPosition();
      int32_t nLengthField = 0;
      // The data map clears this when its data would not shrink.
      bool bCompressible = true;
      if (nResult >= 0) nResult = stream.WriteInt32(1);
      if (nResult >= 0) nResult = stream.WriteInt32(pMap->GetStreamAddress());
      if (nResult >= 0) {
        nLengthField = stream.GetPosition();
        nResult = stream.WriteInt32(0);
      }
      if (nResult >= 0) nResult = pMap->WritePhase(stream, nPhase, 0, 0, &bCompressible);
      // The length was written as 0 because it is known only once the data map has written its
      // data.
      if (nResult >= 0) nResult = stream.PatchBlockLength(nLengthField);
      if (nResult >= 0) {
        entry.m_nDeclaredSize = stream.GetPosition() - nStart;
        entry.m_nStoredSize = entry.m_nDeclaredSize;
        entry.m_nFlags = bCompressible ? SZBlockEntry::kFlagCompressed : 0;
        nResult = RewriteBlockEntry(stream, nEntryPos, entry);
      }
      // Called and counted even when writing this block failed; the error is returned right after.
      OnEntityDataWritten(pMap, m_nBlockCount, nPriority);
      ++m_nBlockCount;
      if (nResult < 0) return nResult;
    }
  }
  return kZOk;
}

int CZWriterZWS_Base::WriteHeader(CZOStream& stream, const SZStreamHeader& header) {
  return ZWriteStreamHeader(stream, header);
}

int CZWriterZWS_Base::RewriteHeader(CZOStream& stream, const SZStreamHeader& header) {
  // Remembers the end and returns to it, so that a later write goes on after the blocks rather
  // than over them.
  const int32_t nEnd = stream.GetPosition();
  int nResult = stream.Seek(0);
  if (nResult >= 0) nResult = WriteHeader(stream, header);
  if (nResult >= 0) nResult = stream.Seek(nEnd);
  return nResult;
}

int CZWriterZWS_Base::WriteBlockEntry(CZOStream& stream, const SZBlockEntry& entry) {
  return ZWriteBlockEntry(stream, entry);
}

// Safe to do in place because entries have a fixed size: the new one covers exactly the old one
// and leaves the data behind it untouched.
int CZWriterZWS_Base::RewriteBlockEntry(CZOStream& stream, int32_t nPos, const SZBlockEntry& entry) {
  const int32_t nEnd = stream.GetPosition();
  int nResult = stream.Seek(nPos);
  if (nResult >= 0) nResult = WriteBlockEntry(stream, entry);
  if (nResult >= 0) nResult = stream.Seek(nEnd);
  return nResult;
}

// Sets flags for the current world only and clears none. WriteEntityDataBlocks goes through all
// worlds, so a data map of another world is written only if its flag was already set.
void CZWriterZWS_Browser::MarkObjectsToSave() {
  CZWorld* pWorld = m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr;
  if (!pWorld) return;
  for (int i = 0; i < pWorld->GetDataMaps().GetCount(); ++i)
    reinterpret_cast<CZEntity*>(pWorld->GetDataMaps().GetAt(i))->SetSaveFlag(true);
  for (int i = 0; i < pWorld->GetProperties().GetCount(); ++i)
    reinterpret_cast<CZEntity*>(pWorld->GetProperties().GetAt(i))->SetSaveFlag(true);
  for (int i = 0; i < pWorld->GetActions().GetCount(); ++i)
    reinterpret_cast<CZEntity*>(pWorld->GetActions().GetAt(i))->SetSaveFlag(true);
  for (int i = 0; i < pWorld->GetSensors().GetCount(); ++i)
    reinterpret_cast<CZEntity*>(pWorld->GetSensors().GetAt(i))->SetSaveFlag(true);
}

int CZWriterZWS_Browser::CopyCompressed(const CZFileSpec& tempFile, const CZFileSpec& targetFile,
                                        int32_t nKind, int16_t /*nValueA*/, int16_t /*nValueB*/) {
  CZIFileStream input;
  if (input.Open(tempFile) < 0) return kZFail;
  CZOTempFileStream output;
  if (output.Open(targetFile) < 0) {
    input.Close();
    return kZCannotWrite;
  }
  // Has to match what PrepareStream did for the same kind, and has to be set before the first byte
  // is read or written.
  if (nKind == 0) {
    input.SetIFlag(true);
    output.SetIFlag(true);
  }
  // The three reads must run in this order, each starting where the one before ended; after them
  // the input stands at the first block's entry.
  CZFileHeaderReaderZWS reader;
  int nResult = reader.ReadSignature(input);
  if (nResult >= 0) nResult = reader.ReadPreamble(input);
  if (nResult >= 0) nResult = reader.ReadHeader(input);
  if (nResult < 0) return nResult;
  const SZStreamVersion& v = reader.GetVersion();
  output.SetVersion(v.m_nMajor, v.m_nMinor, v.m_nBuild, v.m_nRevision);
  output.SetStreamMode(CZPersistContext::kModeStreamFile);
  const SZStreamHeader header = *reader.GetHeader();
  if ((nResult = WriteHeader(output, header)) < 0) return nResult;

  const int32_t nTablePos = output.GetPosition();
  const int32_t nBlocks = header.m_nBlockCount;
  const int32_t nEntrySize = header.m_nEntrySize;
  // Every block has at least its entry in the temporary stream.
  if (nBlocks < 0 || static_cast<int64_t>(nBlocks) * nEntrySize > input.GetBytesLeft()) return kZReadError;
  SZBlockEntry* pEntries = new SZBlockEntry[nBlocks > 0 ? nBlocks : 1]();
  // Reserves the table with zeros, since stored sizes are known only after packing. Three blocks
  // of 18 bytes take 54, so after a 69-byte header the first block starts at 123.
  for (int64_t i = 0; i < static_cast<int64_t>(nBlocks) * nEntrySize && nResult >= 0; ++i)
    nResult = output.WriteByte(0);

  for (int32_t i = 0; i < nBlocks && nResult >= 0; ++i) {
    SZBlockEntry& e = pEntries[i];
    if ((nResult = reader.ReadBlockEntry(input, e)) < 0) break;
    // Checked before the buffer is allocated, so a wrong size cannot ask for more than the file
    // holds.
    if (e.m_nDeclaredSize > input.GetBytesLeft()) {
      nResult = kZReadError;
      break;
    }
    uint8_t* pBytes = new uint8_t[e.m_nDeclaredSize > 0 ? e.m_nDeclaredSize : 1];
    nResult = input.ReadBytes(pBytes, e.m_nDeclaredSize);
    const uint8_t* pOut = pBytes;
    int32_t nOut = e.m_nDeclaredSize;
    uint8_t* pPacked = nullptr;
    if (nResult >= 0 && e.IsCompressed()) {
      // Data that does not shrink comes out of zlib slightly larger, so the buffer gets 1 percent
      // and 12 bytes more: 1000 bytes get room for 1022.
      double fBound = std::floor(1.01 * e.m_nDeclaredSize + 12.0);
      if (fBound < 0.0) fBound = 0.0;
      if (fBound > 4294967295.0) fBound = 4294967295.0;
      uLongf nPacked = static_cast<uLongf>(fBound);
      pPacked = new uint8_t[nPacked > 0 ? nPacked : 1];
      // nPacked goes in as the room available and comes back as the packed length.
      if (compress2(pPacked, &nPacked, pBytes, static_cast<uLong>(e.m_nDeclaredSize), 9) != Z_OK) {
        nResult = kZFail;
      } else {
        pOut = pPacked;
        nOut = static_cast<int32_t>(nPacked);
      }
    }
    if (nResult >= 0) {
      const int32_t nPos = output.GetPosition();
      nResult = output.WriteBytes(pOut, nOut);
      if (nResult >= 0) {
        OnBlockCopied(i, nPos, nOut);
        // Only the stored size changes; the declared size stays the plain length, which
        // DecompressBlock demands exactly when the block is loaded.
        e.m_nStoredSize = nOut;
      }
    }
    delete[] pPacked;
    delete[] pBytes;
  }
  // Fills the reserved table now that the sizes are known: with the table at 69, entry 2 goes to
  // 105. After an error the loop does not run and the entries not reached stay zero.
  for (int32_t i = 0; i < nBlocks && nResult >= 0; ++i)
    nResult = RewriteBlockEntry(output, nTablePos + i * nEntrySize, pEntries[i]);
  delete[] pEntries;
  output.Close();
  input.Close();
  return nResult;
}
