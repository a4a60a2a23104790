/*
 * Turns browser deliveries of arbitrary size into whole parts of a stream and acts on each part
 * once it is complete. OnDataArrived runs ProcessData, which alternates FetchBytes with ParsePart
 * for the header parts or LoadCurrentBlock for blocks. Each of those steps sets up the next part
 * through NeedBytes or NeedBlock before the loop fetches again. Uncompressed parts collect in
 * m_pBuffer, while compressed blocks go through m_Inflater. Callbacks made during a load may close
 * the downloader, so owner and buffers are handled with that in mind.
 */
#include "CZDownloaderZWS.h"

#include <cstring>

#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZUpdateScheduler.h"
#include "IZWebBrowser.h"
#include "ZOutOfMemory.h"
#include "ZPlatformServices.h"

namespace {

const char kTooOldText[] =
    "The version of the file you are trying to load is no longer supported by the Quarvel 3D Viewer.";
// A part's buffer grows with the bytes that arrive, doubling (to at least this
// much) and never past the part's size: a large part fed in small pieces is
// copied a logarithmic number of times, and a hostile size reserves at most
// twice the bytes that did arrive.
constexpr int64_t kBufferStep = 64 * 1024;

}  // namespace

CZDownloaderZWS::CZDownloaderZWS()
    : m_pOwner(nullptr),
      m_pRequest(nullptr),
      m_nBytesReceived(0),
      m_nState(kStateInitial),
      m_nBlockIndex(0),
      m_nBytesNeeded(4),
      m_nBytesGathered(0),
      m_pBuffer(nullptr),
      m_nBufferCapacity(0),
      m_nExpectedTotal(0),
      m_bInflating(false),
      m_nStatus(kStatusIdle),
      m_bIFlag(false) {}

CZDownloaderZWS::~CZDownloaderZWS() {
  FreeBuffer();
  if (m_pRequest) m_pRequest->Release();
}

void CZDownloaderZWS::Init(IZWebBrowser* pOwner, CZDownloadRequest* pRequest) {
  m_pOwner = pOwner;
  // The new reference is taken before the old one is dropped, so passing the request already held
  // cannot destroy it in between.
  if (pRequest) pRequest->AddRef();
  if (m_pRequest) m_pRequest->Release();
  m_pRequest = pRequest;
  m_Reader.SetReactionMode(pRequest ? pRequest->GetLoadMode() : CZReaderZWS::kReactReplace);
  m_nStatus = kStatusRunning;
}

void CZDownloaderZWS::Close() {
  m_pOwner = nullptr;
  FreeBuffer();
  m_Inflater.Release();
  m_bInflating = false;
  if (m_pRequest) {
    CZDownloadRequest* pRequest = m_pRequest;
    // The member is cleared first, so code that runs during the Release finds no request here.
    m_pRequest = nullptr;
    pRequest->Release();
  }
  m_nStatus = kStatusIdle;
}

void CZDownloaderZWS::Cancel(bool bForgetOwner) {
  m_nStatus = kStatusCancelled;
  if (bForgetOwner) m_pOwner = nullptr;
}

void CZDownloaderZWS::FreeBuffer() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_nBufferCapacity = 0;
}

void CZDownloaderZWS::NeedBytes(int32_t nBytes) {
  m_nBytesNeeded = nBytes;
  m_nBytesGathered = 0;
  // Copying is the default for a part, so NeedBlock must switch inflating on after this call, not
  // before it.
  m_bInflating = false;
}

void CZDownloaderZWS::NeedBlock(int32_t nBlock) {
  NeedBytes(m_Reader.GetStoredBlockSize(nBlock));
  const SZBlockEntry* pEntry = m_Reader.GetBlockEntry(nBlock);
  if (pEntry && pEntry->IsCompressed()) {
    m_Inflater.Begin(pEntry->m_nDeclaredSize);
    m_bInflating = true;
  }
}

bool CZDownloaderZWS::GetProgress(float* pFraction) const {
  // The total is 0 until the block table is read, and it covers blocks just up to the one that
  // starts the clock. With 1000 expected, 250 received gives 0.25, while 1001 received gives false
  // because loading has gone past that block.
  if (m_nExpectedTotal == 0 || m_nExpectedTotal < m_nBytesReceived) return false;
  *pFraction = static_cast<float>(static_cast<double>(m_nBytesReceived) / m_nExpectedTotal);
  return true;
}

int CZDownloaderZWS::FetchFromMemory(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) {
  if (m_nBytesNeeded < 0 || nConsumed > nAvailable) return kZFail;
  // Takes the smaller of what the part lacks and what the delivery still holds: with 100 needed,
  // 60 gathered and 25 left to consume, 25 bytes are taken and the part stays incomplete.
  uint32_t nWanted = static_cast<uint32_t>(m_nBytesNeeded - m_nBytesGathered);
  uint32_t nCopy = nAvailable - nConsumed < nWanted ? nAvailable - nConsumed : nWanted;
  if (m_bInflating) {
    // No copy and no part buffer: the pieces go into inflate as they are.
    m_Inflater.Feed(pData + nConsumed, nCopy);
    return TakePiece(nCopy, nConsumed);
  }
  int32_t nTarget = m_nBytesGathered + static_cast<int32_t>(nCopy);
  // For a part of 200000 bytes arriving 50000 at a time, the capacity goes to 65536, then 131072,
  // then 200000, where doubling to 262144 is cut to the part's size. A part of zero bytes still
  // gets a one-byte buffer, so the parser has a valid pointer.
  if (!m_pBuffer || nTarget > m_nBufferCapacity) {
    int64_t nCapacity = static_cast<int64_t>(m_nBufferCapacity) * 2;
    if (nCapacity < kBufferStep) nCapacity = kBufferStep;
    if (nCapacity < nTarget) nCapacity = nTarget;
    if (nCapacity > m_nBytesNeeded) nCapacity = m_nBytesNeeded;
    uint8_t* pNew = new uint8_t[nCapacity > 0 ? nCapacity : 1];
    if (m_pBuffer) std::memcpy(pNew, m_pBuffer, static_cast<size_t>(m_nBytesGathered));
    delete[] m_pBuffer;
    m_pBuffer = pNew;
    m_nBufferCapacity = static_cast<int32_t>(nCapacity);
  }
  if (nCopy > 0) std::memcpy(m_pBuffer + m_nBytesGathered, pData + nConsumed, nCopy);
  return TakePiece(nCopy, nConsumed);
}

int CZDownloaderZWS::TakePiece(uint32_t nCopy, uint32_t& nConsumed) {
  m_nBytesReceived += nCopy;
  m_nBytesGathered += static_cast<int32_t>(nCopy);
  nConsumed += nCopy;
  // Just the gathered count is reset; m_nBytesNeeded must keep the part's size, as ParsePart uses
  // it for the length of its stream. A part of zero bytes is complete at once.
  if (m_nBytesGathered >= m_nBytesNeeded) {
    m_nBytesGathered = 0;
    return kZOk;
  }
  return 0;
}

int CZDownloaderZWS::OnDataArrived(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) {
  // This value stands if an exception ends the load before ProcessData returns.
  int nResult = kZFail;
  ZRunHostEntry([&] { nResult = ProcessData(nAvailable, pData, nConsumed); });
  return nResult;
}

int CZDownloaderZWS::ProcessData(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) {
  nConsumed = 0;
  if (nAvailable == 0) return kZOk;
  int nResult = kZOk;
  bool bClockStarted = false;
  // One delivery may complete several parts, so the loop runs until the bytes run out, a step
  // fails or the stream is done. An incomplete part ends it too, since its result 0 differs from
  // kZOk; the next delivery resumes in the same state. Bytes after the last block stay unconsumed.
  while (m_nState != kStateDone && nResult == kZOk) {
    if (m_nState < kStateInitial || m_nState > kStateDone) {
      nResult = kZFail;
      break;
    }
    // The constructor already asked for the 4 bytes of the product word, so this step needs no
    // NeedBytes.
    if (m_nState == kStateInitial) {
      m_nState = kStateProductWord;
      continue;
    }
    nResult = FetchBytes(nAvailable, pData, nConsumed);
    if (nResult != kZOk) break;
    if (m_nState == kStateBlocks)
      nResult = LoadCurrentBlock(&bClockStarted);
    else
      nResult = ParsePart(m_nState);
  }
  // Done once after the loop, so the loading of further blocks from the same delivery falls before
  // the restart. The owner is tested again because a callback may have cleared it.
  if (bClockStarted && m_pOwner) {
    CZFramework* pFramework = m_pOwner->GetFramework();
    if (pFramework && pFramework->GetScheduler()) {
      pFramework->GetScheduler()->RestartRateMeasure();
      pFramework->GetScheduler()->RestartTimer();
    }
  }
  return nResult;
}

int CZDownloaderZWS::ParsePart(int32_t nState) {
  int nResult;
  {
    // The stream reads straight from m_pBuffer, so the inner scope ends its life before FreeBuffer
    // runs. Its length is fixed here, before a case below replaces m_nBytesNeeded with the size of
    // the next part.
    CZIMemoryStream stream(m_pBuffer, m_nBytesNeeded);
    if (m_bIFlag) stream.SetIFlag(true);
    switch (nState) {
      case kStateProductWord:
        nResult = m_Reader.ReadSignature(stream);
        if (nResult == kZOk) {
          NeedBytes(CZFileHeaderReaderZWS::GetPreambleSize());
          m_nState = kStatePreamble;
        }
        break;
      case kStatePreamble:
        nResult = m_Reader.ReadPreamble(stream);
        if (nResult != kZOk) break;
        switch (m_Reader.CheckVersion()) {
          case kZVersionTooOld:
            ZAlert(kZAlertError, kTooOldText, kZProductName);
            nResult = kZFail;
            break;
          case kZVersionTooNew:
            nResult = kZFail;
            break;
          default:
            NeedBytes(m_Reader.GetHeaderSize());
            m_nState = kStateHeader;
        }
        break;
      case kStateHeader:
        nResult = m_Reader.ReadHeader(stream);
        if (nResult == kZOk) {
          const SZStreamHeader* pHeader = m_Reader.GetHeader();
          // The product is taken in 64 bits, since a count of 2000000000 with entries of even 2
          // bytes would overflow 32. It must be checked before it is narrowed for NeedBytes.
          int64_t nTable = static_cast<int64_t>(pHeader->m_nEntrySize) * pHeader->m_nBlockCount;
          if (nTable > kZMaxDeclaredBlockSize) {
            nResult = kZReadError;
            break;
          }
          NeedBytes(static_cast<int32_t>(nTable));
          m_nState = kStateBlockTable;
        }
        break;
      case kStateBlockTable: {
        const SZStreamVersion& v = m_Reader.GetVersion();
        // Each part gets a new stream that knows nothing of the preamble, and the layout of a
        // table entry depends on the version.
        stream.SetVersion(v.m_nMajor, v.m_nMinor, v.m_nBuild, v.m_nRevision);
        nResult = m_Reader.ReadBlockTable(stream);
        if (nResult != kZOk) break;
        const int32_t nBlocks = m_Reader.GetBlockCount();
        const int32_t nClock = m_Reader.GetHeader()->m_nStartClockBlock;
        uint64_t nTotal = m_nBytesReceived;
        // Sums what must arrive before the clock starts: with 100 bytes received, stored blocks of
        // 400, 500 and 900 and clock block 1, the total is 1000. A negative clock block adds
        // nothing, and one past the end adds every block.
        for (int32_t i = 0; i <= nClock && i < nBlocks; ++i) nTotal += m_Reader.GetStoredBlockSize(i);
        m_nExpectedTotal = nTotal > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nTotal);
        m_nBlockIndex = 0;
        if (nBlocks > 0) {
          NeedBlock(0);
          m_nState = kStateBlocks;
        } else {
          // Nothing to load: the stream is complete.
          NeedBytes(1);
          m_nState = kStateDone;
          m_nStatus = kStatusCompleted;
        }
        break;
      }
      default:
        nResult = kZFail;
    }
    stream.Close();
  }
  FreeBuffer();
  return nResult;
}

int CZDownloaderZWS::LoadCurrentBlock(bool* pClockStarted) {
  const bool bReplace = m_Reader.GetReactionMode() == CZReaderZWS::kReactReplace;
  // The world is prepared before block 0 is read, and the framework is asked for afterwards, so
  // the load uses the one the owner has by then.
  if (m_nBlockIndex == 0 && bReplace && m_pOwner) m_pOwner->PrepareNewWorld();

  CZFramework* pFramework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
  IZDownloadRequester* pRequester =
      (m_pRequest && m_pRequest->GetRequesterCount() > 0) ? m_pRequest->GetRequester(0) : nullptr;
  int nResult;
  if (m_bInflating) {
    if (m_Inflater.Finish() != kZOk) return kZFail;
    // The block's bytes are this call's while they are read: a Close from a callback
    // meanwhile cannot free them. They go back to the inflater for the next block.
    class CZHeldBlock {
     public:
      explicit CZHeldBlock(CZBlockInflater& inflater) : m_Inflater(inflater) {
        m_pBytes = inflater.HandOver(&m_nCapacity);
      }
      ~CZHeldBlock() { m_Inflater.TakeBack(m_pBytes, m_nCapacity); }
      CZHeldBlock(const CZHeldBlock&) = delete;
      CZHeldBlock& operator=(const CZHeldBlock&) = delete;

     private:
      CZBlockInflater& m_Inflater;
      uint8_t* m_pBytes = nullptr;  // owned until given back
      int32_t m_nCapacity = 0;
    };
    // Size and pointer are read before HandOver gives the buffer away. The holder ends with this
    // branch, so the buffer is back before NeedBlock begins the next block.
    const int32_t nSize = m_Inflater.GetSize();
    const uint8_t* pBytes = m_Inflater.GetData();
    CZHeldBlock held(m_Inflater);
    if (pFramework) pFramework->SetCurrentDownloadRequest(m_pRequest);
    nResult = m_Reader.LoadInflatedBlock(m_nBlockIndex, pBytes, nSize, pFramework, m_bIFlag, pRequester);
  } else {
    // The member is cleared before the call, so a Close during the load cannot free these bytes;
    // from here on the downloader no longer frees them itself.
    uint8_t* pBlock = m_pBuffer;
    m_pBuffer = nullptr;
    m_nBufferCapacity = 0;
    if (pFramework) pFramework->SetCurrentDownloadRequest(m_pRequest);
    nResult = m_Reader.LoadBlock(m_nBlockIndex, pBlock, pFramework, m_bIFlag, pRequester);
  }
  // Reset before the result is looked at, so a failed load leaves no current request behind.
  if (pFramework) pFramework->SetCurrentDownloadRequest(nullptr);
  if (nResult != kZOk) return nResult;

  // The owner is tested anew, as the load may have led to Close. One block can trigger several
  // starts, and then the player comes before interactions and the clock. If StartPlayer fails, the
  // block index does not advance.
  if (bReplace && m_pOwner) {
    const SZStreamHeader* pHeader = m_Reader.GetHeader();
    if (m_nBlockIndex == pHeader->m_nStartPlayerBlock) {
      nResult = m_pOwner->StartPlayer();
      if (nResult != kZOk) return nResult;
    }
    if (m_nBlockIndex == pHeader->m_nStartInteractionsBlock) m_pOwner->StartUserInteractions();
    if (m_nBlockIndex == pHeader->m_nStartClockBlock) {
      m_pOwner->StartClock();
      *pClockStarted = true;
    }
    if (m_nBlockIndex == 0) m_pOwner->OnWorldBlockLoaded();
  }

  ++m_nBlockIndex;
  if (m_nBlockIndex < m_Reader.GetBlockCount()) {
    NeedBlock(m_nBlockIndex);
  } else {
    NeedBytes(1);
    m_nState = kStateDone;
    m_nStatus = kStatusCompleted;
    // The stream's last block is in: its output buffer is not wanted again.
    m_Inflater.Release();
  }
  return kZOk;
}
