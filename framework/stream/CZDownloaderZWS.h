// The progressive downloader of one stream: a state machine fed piece by piece
// with the bytes the browser delivers, asking for exactly the bytes each part
// needs (product word, preamble, header record, block table, then one block
// after another) and handing each block to its reader as soon as it is complete.
#pragma once

#include <cstdint>

#include "CZBlockInflater.h"
#include "CZReaderZWS.h"

class CZDownloadRequest;
class IZWebBrowser;

class CZDownloaderZWS {
 public:
  // Downloader states.
  static constexpr int32_t kStateInitial = 0;
  static constexpr int32_t kStateProductWord = 1;
  static constexpr int32_t kStatePreamble = 2;
  static constexpr int32_t kStateHeader = 3;
  static constexpr int32_t kStateBlockTable = 4;
  static constexpr int32_t kStateBlocks = 5;
  static constexpr int32_t kStateDone = 6;
  // Status.
  static constexpr int32_t kStatusIdle = 0;
  static constexpr int32_t kStatusRunning = 2;
  static constexpr int32_t kStatusCompleted = 3;
  static constexpr int32_t kStatusFailed = 4;
  static constexpr int32_t kStatusCancelled = 5;

  CZDownloaderZWS();
  virtual ~CZDownloaderZWS();
  CZDownloaderZWS(const CZDownloaderZWS&) = delete;
  CZDownloaderZWS& operator=(const CZDownloaderZWS&) = delete;

  virtual void Close();
  virtual void Cancel(bool bForgetOwner);
  // Moves min(needed - gathered, available - consumed) bytes into the part's
  // buffer; 7 (gathered reset to 0) when the part is complete, else 0.
  virtual int FetchBytes(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed) = 0;

  void Init(IZWebBrowser* pOwner, CZDownloadRequest* pRequest);
  // 7 when every part reached was completed, 0 when the current one is still
  // incomplete (all offered bytes taken), or the first negative result. A host
  // entry: an exception escaping the load shows the out-of-memory alert and answers -1.
  int OnDataArrived(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed);

  int32_t GetState() const { return m_nState; }
  int32_t GetStatus() const { return m_nStatus; }
  int32_t GetBlockIndex() const { return m_nBlockIndex; }
  int32_t GetBytesNeeded() const { return m_nBytesNeeded; }
  int32_t GetBytesGathered() const { return m_nBytesGathered; }
  uint32_t GetBytesReceived() const { return m_nBytesReceived; }
  uint32_t GetExpectedTotal() const { return m_nExpectedTotal; }
  // The load progress, received / expected, once the expected total is known
  // and not below what was received; false before.
  bool GetProgress(float* pFraction) const;
  IZWebBrowser* GetOwner() const { return m_pOwner; }
  CZDownloadRequest* GetRequest() const { return m_pRequest; }
  CZReaderZWS& GetReader() { return m_Reader; }
  void SetIFlag(bool bSet) { m_bIFlag = bSet; }

 protected:
  // What every FetchBytes does with bytes in memory: a compressed block's go
  // straight into inflate, any other part's are copied into the part's buffer.
  int FetchFromMemory(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed);
  // Counts a piece taken in: kZOk once the part is whole, else 0.
  int TakePiece(uint32_t nCopy, uint32_t& nConsumed);

 private:
  int ProcessData(uint32_t nAvailable, const uint8_t* pData, uint32_t& nConsumed);
  int ParsePart(int32_t nState);
  int LoadCurrentBlock(bool* pClockStarted);
  void NeedBytes(int32_t nBytes);
  // Asks for block i's stored bytes; a compressed block inflates as they arrive.
  void NeedBlock(int32_t nBlock);
  void FreeBuffer();

  IZWebBrowser* m_pOwner;         // not owned
  CZDownloadRequest* m_pRequest;  // one reference from Init to Close
  uint32_t m_nBytesReceived;
  int32_t m_nState;
  int32_t m_nBlockIndex;
  int32_t m_nBytesNeeded;
  int32_t m_nBytesGathered;
  uint8_t* m_pBuffer;  // owned
  int32_t m_nBufferCapacity;
  uint32_t m_nExpectedTotal;
  CZReaderZWS m_Reader;
  CZBlockInflater m_Inflater;  // its output buffer serves every block of the stream
  bool m_bInflating;           // the current part is a compressed block
  int32_t m_nStatus;
  bool m_bIFlag;
};
