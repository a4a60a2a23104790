/*
 * Inflates a block if needed, wraps its bytes in a memory stream and loads them into a framework.
 * The world block goes through the persister; other blocks are lists of records, each handed to
 * the data map that its reference resolves to. The world block has to be loaded first, because it
 * settles the base count, the object map and, in substitution mode, the substitution map that
 * later references go through. The reaction mode chooses both the persister call and the way
 * references resolve, so it must stay the same from the world block to the last data block.
 */
#include "CZReaderZWS.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "CZDataMap.h"
#include "CZFramework.h"
#include "CZFrameworkMgr.h"
#include "CZGeomModelingMgr.h"
#include "CZInterfacePersister.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "ZPlatformServices.h"

namespace {

constexpr int32_t kZClassGeometry = 22;
const char kSubstitutionTitle[] = "Quarvel 3D Viewer - Download Reaction [Substitution Mode]";

// The kind sits in bits 16 to 19 and the index in the low 16 bits: 0x00030005 is kind 3, index 5.
// Higher bits are ignored. The casts to unsigned keep the shift well defined for negative
// references.
int32_t KindOf(int32_t nReference) {
  return static_cast<int32_t>((static_cast<uint32_t>(nReference) >> 16) & 0xF);
}
int32_t IndexOf(int32_t nReference) {
  return static_cast<int32_t>(static_cast<uint32_t>(nReference) & 0xFFFF);
}

// The data maps that references resolve in: those of the first world.
CZDataMapPtrFArray* FirstWorldDataMaps(CZFramework* pFramework) {
  CZUniverse* pUniverse = pFramework ? pFramework->GetUniverse() : nullptr;
  CZWorld* pWorld = pUniverse ? pUniverse->GetWorld(0) : nullptr;
  return pWorld ? &pWorld->GetDataMaps() : nullptr;
}

// The index is 64 bits wide so that a mapped index plus the base count cannot wrap before the
// range check.
CZEntity* DataMapAt(CZFramework* pFramework, int64_t nIndex) {
  CZDataMapPtrFArray* pMaps = FirstWorldDataMaps(pFramework);
  if (!pMaps || nIndex < 0 || nIndex >= pMaps->GetCount()) return nullptr;
  return reinterpret_cast<CZEntity*>(pMaps->GetAt(static_cast<int>(nIndex)));
}

bool HasHostFrameworks() {
  // The framework manager is the one implementation of its interface.
  CZFrameworkMgr* pMgr = static_cast<CZFrameworkMgr*>(ZGetFrameworkMgr());
  return pMgr && pMgr->HasHostFrameworks();
}

// Needs a framework; MatchSubstitutionNames has turned away a null one before it gets here. The
// scheduler stays suspended for as long as the alert is up.
void ShowSubstitutionAlert(CZFramework* pFramework, const char* szText) {
  CZUpdateScheduler* pScheduler = pFramework->GetScheduler();
  if (pScheduler) pScheduler->Suspend();
  ZAlert(kZAlertInformation, szText, kSubstitutionTitle);
  if (pScheduler) pScheduler->Resume();
}

// An empty name does not count, or two unnamed data maps would match each other.
bool HasUsableName(const CZEntity* pEntity) {
  return pEntity && pEntity->HasPersistentName() && !pEntity->GetName().IsEmpty();
}

}  // namespace

CZReaderZWS::CZReaderZWS()
    : m_nBaseCount(0), m_nReactionMode(kReactReplace), m_pSubstitutionMap(nullptr), m_nSubstitutionCount(0) {}

CZReaderZWS::~CZReaderZWS() {
  delete[] m_pSubstitutionMap;
  m_ObjectMap.FreeBuffer();
}

int CZReaderZWS::DecompressBlock(int32_t nStoredSize, const uint8_t* pStored, int32_t nDeclaredSize,
                                 uint8_t** ppNewBuffer) {
  *ppNewBuffer = nullptr;
  // A null pointer is accepted only together with a stored size of 0.
  if (nStoredSize < 0 || nDeclaredSize < 0 || (!pStored && nStoredSize > 0)) return kZFail;
  // The buffer grows with what inflating really produces, up to the declared
  // size; a block that would produce more is refused as soon as it tries. So a
  // block that declares much and inflates to little never costs its declared size.
  // It starts at a few times the stored bytes, which have arrived: a usual
  // block then inflates without growing, and a hostile one reserves little.
  constexpr int64_t kFirstSize = 64 * 1024;
  constexpr int64_t kFirstRatio = 4;
  // Example: 10000 stored bytes give 40000, raised to 65536. With a declared size of 100000 the
  // buffer starts at 65536; with 500 it starts at 500. The product is taken in 64 bits because
  // four times a large stored size does not fit in 32.
  int64_t nFirst = static_cast<int64_t>(nStoredSize) * kFirstRatio;
  if (nFirst < kFirstSize) nFirst = kFirstSize;
  int32_t nCapacity = nDeclaredSize < nFirst ? nDeclaredSize : static_cast<int32_t>(nFirst);
  // A block that inflates to nothing still gets a buffer, so that the caller has one.
  uint8_t* pBuffer = new uint8_t[nCapacity > 0 ? nCapacity : 1];
  *ppNewBuffer = pBuffer;

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return kZFail;
  zs.next_in = const_cast<Bytef*>(pStored ? pStored : pBuffer);
  zs.avail_in = static_cast<uInt>(nStoredSize);
  int32_t nProduced = 0;
  int nResult = kZFail;
  // Each pass inflates into the room left, then grows the buffer if it is full. With 100000
  // declared and a first buffer of 65536, the second buffer is 100000, as doubling would
  // overshoot; once that is full, further passes offer only the spare byte.
  for (;;) {
    uint8_t spare = 0;
    // At the declared size, one spare byte tells whether more output would follow.
    bool bFull = nProduced == nDeclaredSize;
    zs.next_out = bFull ? &spare : pBuffer + nProduced;
    zs.avail_out = bFull ? 1u : static_cast<uInt>(nCapacity - nProduced);
    uInt nRoom = zs.avail_out;
    int nZ = inflate(&zs, Z_NO_FLUSH);
    int32_t nOut = static_cast<int32_t>(nRoom - zs.avail_out);
    if (bFull && nOut > 0) break;  // more than declared
    nProduced += nOut;
    // The end of the deflate stream counts as success only at the declared size, so a block that
    // comes out short is refused as well.
    if (nZ == Z_STREAM_END) {
      if (nProduced == nDeclaredSize) nResult = kZOk;
      break;
    }
    // Stop on errors and on input that ends before the stream does.
    if ((nZ != Z_OK && nZ != Z_BUF_ERROR) || (zs.avail_in == 0 && zs.avail_out > 0)) break;
    // Z_BUF_ERROR only means that inflate could not go on with the room or input it had, so the
    // loop gets here after it too. Doubling in 64 bits cannot overflow, and the declared size caps
    // the result.
    if (nProduced == nCapacity && nCapacity < nDeclaredSize) {
      int64_t nGrown = static_cast<int64_t>(nCapacity) * 2;
      int32_t nNew = nGrown < nDeclaredSize ? static_cast<int32_t>(nGrown) : nDeclaredSize;
      uint8_t* pGrown = new uint8_t[nNew];
      std::memcpy(pGrown, pBuffer, static_cast<size_t>(nProduced));
      // The caller's pointer has to follow each growth, because the caller frees whatever it finds
      // there, even after a failure.
      delete[] pBuffer;
      pBuffer = pGrown;
      *ppNewBuffer = pBuffer;
      nCapacity = nNew;
    }
  }
  inflateEnd(&zs);
  return nResult;
}

int CZReaderZWS::LoadBlock(int32_t nBlock, uint8_t*& pBuffer, CZFramework* pFramework, bool bIFlag,
                           IZDownloadRequester* pRequester) {
  uint8_t* pStored = pBuffer;
  // Cleared before anything can fail, so no return leaves the caller with a pointer to freed
  // memory.
  pBuffer = nullptr;
  const SZBlockEntry* pEntry = GetBlockEntry(nBlock);
  if (!pEntry) {
    delete[] pStored;
    return kZFail;
  }
  // For an uncompressed block both pointers name the same buffer, which the delete after ReadBlock
  // frees once. For a compressed block the stored bytes go right after inflating and that last
  // delete frees the inflated copy.
  uint8_t* pDecoded = pStored;
  int32_t nLength = pEntry->m_nDeclaredSize;
  if (pEntry->IsCompressed()) {
    int nResult = DecompressBlock(pEntry->m_nStoredSize, pStored, pEntry->m_nDeclaredSize, &pDecoded);
    delete[] pStored;
    if (nResult != kZOk) {
      delete[] pDecoded;
      return kZFail;
    }
  } else if (pEntry->m_nStoredSize < nLength) {
    // Only the stored bytes arrived: never read past them.
    nLength = pEntry->m_nStoredSize;
  }

  int nResult = ReadBlock(*pEntry, pDecoded, nLength, pFramework, bIFlag, pRequester);
  delete[] pDecoded;
  return nResult;
}

// For data that is already inflated. The table entry supplies only the block type here; the length
// is the one the caller passes.
int CZReaderZWS::LoadInflatedBlock(int32_t nBlock, const uint8_t* pData, int32_t nLength,
                                   CZFramework* pFramework, bool bIFlag, IZDownloadRequester* pRequester) {
  const SZBlockEntry* pEntry = GetBlockEntry(nBlock);
  if (!pEntry || !pData || nLength < 0) return kZFail;
  return ReadBlock(*pEntry, pData, nLength, pFramework, bIFlag, pRequester);
}

// Both ways of loading a block end here. The memory stream knows nothing of the file, so it needs
// the version from the preamble: ReadObjectDataBlock decides by it whether records carry a length.
int CZReaderZWS::ReadBlock(const SZBlockEntry& entry, const uint8_t* pData, int32_t nLength,
                           CZFramework* pFramework, bool bIFlag, IZDownloadRequester* pRequester) {
  int nResult;
  // Emptied first, so that a note from an earlier block is not taken for this one's.
  m_FailureNote.Empty();
  {
    CZIMemoryStream stream(pData, nLength);
    stream.SetVersion(m_Version.m_nMajor, m_Version.m_nMinor, m_Version.m_nBuild, m_Version.m_nRevision);
    stream.SetStreamMode(CZPersistContext::kModeStreamFile);
    stream.EnableBlocks(true);
    if (bIFlag) stream.SetIFlag(true);
    if (entry.m_nType == kZBlockTypeWorld) {
      nResult = LoadWorldBlock(stream, pFramework, pRequester);
      if (nResult < 0 && pFramework && pFramework->GetPersister())
        m_FailureNote.AssignText(pFramework->GetPersister()->GetFailureNote());
    } else {
      // Stays at -1 until the first record begins, which lets the note tell a bad record count
      // from a bad record. Records count from 0: damage in the third one gives "record 2: damaged
      // or cut short".
      m_nRecordIndex = -1;
      nResult = ReadObjectDataBlock(stream, entry.m_nType, pFramework);
      if (nResult < 0) {
        m_FailureNote.AssignText(m_nRecordIndex < 0 ? "the record count" : "record ");
        if (m_nRecordIndex >= 0) m_FailureNote.AppendLong(m_nRecordIndex);
        m_FailureNote.AppendText(nResult == kZReadError ? ": damaged or cut short" : ": refused");
      }
    }
    stream.Close();
  }
  return nResult;
}

int CZReaderZWS::LoadWorldBlock(CZIStream& stream, CZFramework* pFramework, IZDownloadRequester* pRequester) {
  if (!pFramework || !pFramework->GetUniverse() || !pFramework->GetPersister()) return kZFail;
  CZUniverse* pUniverse = pFramework->GetUniverse();
  // Counted before the persister adds anything, so the base count is the index of the first data
  // map the block brings in. With no current world the count set earlier stays.
  if (pUniverse->GetCurrentWorldIndex() != CZUniverse::kNoWorld) {
    CZWorld* pCurrent = pUniverse->GetCurrentWorld();
    m_nBaseCount = pCurrent ? pCurrent->GetDataMaps().GetCount() : 0;
  }
  CZInterfacePersister* pPersister = pFramework->GetPersister();
  switch (m_nReactionMode) {
    case kReactReplace: {
      int nResult = pPersister->ReadWorld(stream);
      // Outside host mode the load lists are cleared whether or not the read succeeded.
      if (!pFramework->IsHostMode()) pPersister->ClearLoadLists();
      return nResult;
    }
    case kReactMerge:
      return pPersister->MergeWorld(stream, 0, false, &m_ObjectMap);
    case kReactMergeAndConnect:
      return pPersister->MergeWorld(stream, 0, true, &m_ObjectMap);
    case kReactSubstitution: {
      // The matching needs the data maps this read has just added, and it must be done before any
      // data block, whose references go through the table it builds.
      int nResult = pPersister->ReadForSubstitution(stream, &m_ObjectMap);
      // Whether any name matched does not change the block's result.
      if (nResult >= 0) MatchSubstitutionNames(pFramework, pUniverse->GetCurrentWorld());
      return nResult;
    }
    case kReactIntoObject:
      return pPersister->ReadIntoObject(stream, 0, pRequester, &m_ObjectMap);
    default:
      return kZFail;
  }
}

// In replace mode the index in the reference is used directly. In the merging modes and the
// into-object mode it goes through the object map, whose entries count from the first added map:
// if entry 5 holds 2 and the base count is 10, reference 0x00030005 gives data map 12. A negative
// entry or an index past the map gives null, which ReadObjectDataBlock handles as an object it
// cannot place.
CZEntity* CZReaderZWS::ResolveReference(int32_t nReference, CZFramework* pFramework) const {
  switch (m_nReactionMode) {
    case kReactReplace:
      if (KindOf(nReference) != kKindDataMap) return nullptr;
      return DataMapAt(pFramework, IndexOf(nReference));
    case kReactMerge:
    case kReactMergeAndConnect:
    case kReactIntoObject: {
      if (KindOf(nReference) != kKindDataMap) return nullptr;
      int32_t nIndex = IndexOf(nReference);
      if (nIndex >= m_ObjectMap.GetCount()) return nullptr;
      int32_t m = m_ObjectMap.GetAt(nIndex);
      if (m < 0) return nullptr;
      return DataMapAt(pFramework, static_cast<int64_t>(m) + m_nBaseCount);
    }
    case kReactSubstitution:
      return MapObjectReference(nReference, pFramework);
    default:
      return nullptr;
  }
}

// The block is a record count, then for each record a reference, a length in versions after
// 1.5.115, and the data that the data map reads for itself.
int CZReaderZWS::ReadObjectDataBlock(CZIStream& stream, int nPhase, CZFramework* pFramework) {
  const bool bLengths = stream.IsVersionNewerThan(1, 5, 115);
  int32_t nCount = 0;
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Every record holds at least its reference (and its length).
  const int64_t nRecordMin = bLengths ? 8 : 4;
  // Refuses a count the remaining bytes cannot hold: 1000 records with lengths need at least 8000
  // bytes. The product is 64 bits wide, so a huge count cannot wrap past the check.
  if (nCount < 0 || nCount * nRecordMin > stream.GetBytesLeft()) return kZReadError;

  nResult = kZOk;
  for (int32_t i = 0; i < nCount && nResult >= 0; ++i) {
    m_nRecordIndex = i;
    int32_t nReference = 0;
    int32_t nLength = 0;
    int32_t nAfterLength = 0;
    // A record's reference and its length are read as one.
    if ((nResult = bLengths ? stream.ReadFields(nReference, nLength) : stream.ReadInt32(nReference)) < 0)
      return nResult;
    if (bLengths) {
      // With this check the end of the record lies inside the stream, so the seeks below cannot go
      // past it or overflow.
      if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
      nAfterLength = stream.GetPosition();
    }
    CZEntity* pEntity = ResolveReference(nReference, pFramework);
    if (pEntity) {
      if (!pEntity->IsKindOf(kZClassDataMap)) return kZFail;
      // After a successful read nothing here moves the stream, so ReadPhase must leave it exactly
      // at the end of the record.
      nResult = pEntity->ReadPhase(stream, nPhase, 0, 0);
      if (nResult == kZNothingToDo) {
        // A data map without this phase left its record unread: passed over
        // by its length, or the records after it cannot be found.
        if (!bLengths) return kZFail;
        // Seeks to an absolute position counted from just after the length field. A failed seek
        // ends the loop through nResult.
        nResult = stream.SeekTo(nAfterLength + nLength);
        continue;
      }
      if (nResult >= 0 && pEntity->IsKindOf(kZClassGeometry) && pFramework->GetGeomModelingMgr())
        pFramework->GetGeomModelingMgr()->FlagDependentsPending(pEntity);
    } else if (bLengths) {
      // An object this player cannot place is passed over.
      nResult = stream.SeekTo(nAfterLength + nLength);
    } else {
      // Without a length there is no way to find the next record, so the whole block fails.
      return kZFail;
    }
  }
  // Any other non-negative result of the last record is reported as kZOk.
  return nResult < 0 ? nResult : kZOk;
}

// Takes two steps: the object map turns the reference into the m-th added data map, and the
// substitution map turns m into an index in the world. With a base count of 10 and m = 2, the
// result is map 12 if its name matched nothing, or map 4 if it was matched with the older map 4.
CZEntity* CZReaderZWS::MapObjectReference(int32_t nReference, CZFramework* pFramework) const {
  if (KindOf(nReference) != kKindDataMap) return nullptr;
  int32_t nIndex = IndexOf(nReference);
  if (nIndex >= m_ObjectMap.GetCount()) return nullptr;
  int32_t m = m_ObjectMap.GetAt(nIndex);
  if (m < 0 || m >= m_nSubstitutionCount) return nullptr;
  return DataMapAt(pFramework, m_pSubstitutionMap[m]);
}

// Data maps below the base count were there before the read; those from it on came with the block.
// Each named newcomer is compared with all the older ones, and a match copies its content into the
// older map and points its table entry there.
bool CZReaderZWS::MatchSubstitutionNames(CZFramework* pFramework, CZWorld* pWorld) {
  delete[] m_pSubstitutionMap;
  m_pSubstitutionMap = nullptr;
  m_nSubstitutionCount = 0;
  if (!pFramework || !pWorld) return false;
  CZDataMapPtrFArray& maps = pWorld->GetDataMaps();
  const int32_t b = m_nBaseCount;
  const int32_t n = maps.GetCount();
  // With a base count outside the list the table stays empty, so MapObjectReference gives null for
  // each reference.
  if (b < 0 || b > n) return false;
  m_nSubstitutionCount = n - b;
  m_pSubstitutionMap = new int32_t[m_nSubstitutionCount > 0 ? m_nSubstitutionCount : 1];
  const bool bHosts = HasHostFrameworks();
  bool bMatched = false;
  int32_t nClashes = 0;
  for (int32_t k = 0; k < m_nSubstitutionCount; ++k) {
    // Each entry starts by naming the added map itself: with 13 maps and a base count of 10 the
    // table begins as 10, 11, 12.
    m_pSubstitutionMap[k] = b + k;
    CZEntity* q = reinterpret_cast<CZEntity*>(maps.GetAt(b + k));
    if (!HasUsableName(q)) continue;
    for (int32_t j = 0; j < b; ++j) {
      CZEntity* r = reinterpret_cast<CZEntity*>(maps.GetAt(j));
      if (!HasUsableName(r) || !r->GetName().Equals(q->GetName().GetText())) continue;
      if (q->IsCopyable() && q->GetClassID() == r->GetClassID()) {
        // The search goes on after a match. If several older maps share the name, each receives
        // the content, but the table keeps the last one, which alone gets the later data blocks.
        m_pSubstitutionMap[k] = j;
        r->AssignFrom(q);
        bMatched = true;
      } else {
        // Mesh surfaces of different classes take each other's mesh in the
        // geometry library, which this layer cannot reach: a clash here.
        if (++nClashes == 1 && bHosts) {
          CZString text(r->GetName().GetText());
          text.AppendText(
              " in the downloaded stream has the same name as a different type of element in the current "
              "world.&&Please verify names or change the reaction mode, then try again.");
          ShowSubstitutionAlert(pFramework, text.GetText());
        }
      }
    }
  }
  // The first clash was shown by name when it was found, so this alert counts the others: four
  // clashes give "3 other element(s)".
  if (nClashes > 1 && bHosts) {
    char szText[400];
    std::snprintf(szText, sizeof(szText), "%d%s", nClashes - 1,
                  " other element(s) in the downloaded stream have the same name as different types of "
                  "elements in the current world.&&Please verify names or change the reaction mode, then "
                  "try again.");
    ShowSubstitutionAlert(pFramework, szText);
  }
  if (!bMatched && bHosts)
    ShowSubstitutionAlert(pFramework,
                          "Element names in the downloaded stream\ndo not match any names in the current "
                          "world.\nPlease verify names or change the reaction mode, then try again.");
  return bMatched;
}
