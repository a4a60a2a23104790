/*
 * Feeds little-endian reads from a window of bytes that a source, either a file buffer or a
 * caller's memory block, supplies on demand. The inline reads in the header consume the window
 * directly and drop to the slow paths here when it runs short; those use Refill to get the window
 * at the current position. A read that runs out of data goes through Fail, which empties the
 * window and marks the stream failed until it is detached or attached anew. Block calls record a
 * start and a length so that a reader can jump past whatever it did not parse.
 */
#include "CZIStream.h"

#include <cstdio>
#include <cstring>

#include "CZString.h"
#include "ZFileOffset.h"
#include "ZPlatformServices.h"

namespace {

constexpr int32_t kStringBufferStep = 1024;

// Reads a file through a window of its own.
class CZFileSource final : public CZIByteSource {
 public:
  static CZFileSource* Open(const char* szPath) {
    std::FILE* pFile = ZOpenFileForReading(szPath);
    if (!pFile) return nullptr;
    // Some systems open a folder for reading; its first read fails, so nothing can be read.
    if (std::fgetc(pFile) == EOF && std::ferror(pFile)) {
      std::fclose(pFile);
      return nullptr;
    }
    // An empty file also gives EOF above, but without the error flag, so it still opens with size
    // 0. The size stays -1 if either the seek or the tell fails, and the final seek also takes
    // back the probed byte.
    int64_t nSize = -1;
    if (ZSeekFile(pFile, 0, SEEK_END)) nSize = ZTellFile(pFile);
    if (nSize < 0 || !ZSeekFile(pFile, 0, SEEK_SET)) {
      std::fclose(pFile);
      return nullptr;
    }
    return new CZFileSource(pFile, nSize);
  }
  ~CZFileSource() override { std::fclose(m_pFile); }

  // A position equal to the size succeeds with length 0, which is how the end of data is reported.
  // Each call overwrites the one buffer, so pointers into the previous window no longer show the
  // same bytes.
  bool Fill(int64_t nPos, const uint8_t** ppWindow, int64_t* pWindowPos, int64_t* pWindowLength) override {
    if (nPos < 0 || nPos > m_nSize) return false;
    if (!ZSeekFile(m_pFile, nPos, SEEK_SET)) return false;
    size_t nRead = std::fread(m_Buffer, 1, sizeof m_Buffer, m_pFile);
    if (nRead == 0 && std::ferror(m_pFile)) return false;
    *ppWindow = m_Buffer;
    *pWindowPos = nPos;
    *pWindowLength = static_cast<int64_t>(nRead);
    return true;
  }
  int64_t GetSize() const override { return m_nSize; }

 private:
  CZFileSource(std::FILE* pFile, int64_t nSize) : m_pFile(pFile), m_nSize(nSize) {}
  std::FILE* m_pFile;
  int64_t m_nSize;
  uint8_t m_Buffer[64 * 1024];
};

// A caller's block of memory, read in place as one window.
class CZMemorySource final : public CZIByteSource {
 public:
  CZMemorySource(const uint8_t* pData, int64_t nSize) : m_pData(pData), m_nSize(nSize) {}
  // The window starts at 0 whatever position was asked for, so the stream has to work out its
  // offset from the window position.
  bool Fill(int64_t nPos, const uint8_t** ppWindow, int64_t* pWindowPos, int64_t* pWindowLength) override {
    if (nPos < 0 || nPos > m_nSize) return false;
    *ppWindow = m_pData;
    *pWindowPos = 0;
    *pWindowLength = m_nSize;
    return true;
  }
  int64_t GetSize() const override { return m_nSize; }
  const uint8_t* GetMemory() const override { return m_pData; }

 private:
  const uint8_t* m_pData;
  int64_t m_nSize;
};

// Window of a stream that has no data: a real address, so pointer differences give 0 and no null
// case is needed.
const uint8_t kNoBytes[1] = {0};

}  // namespace

// The text buffer exists from the start because the inline ReadCString copies into it without a
// check. A block start or length of -1 means no block.
CZIStream::CZIStream()
    : m_pInput(nullptr),
      m_pWindow(kNoBytes),
      m_pCur(kNoBytes),
      m_pEnd(kNoBytes),
      m_nWindowPos(0),
      m_nSize(0),
      m_bFailed(false),
      m_pStringBuffer(new char[kStringBufferStep]),
      m_nStringBufferSize(kStringBufferStep),
      m_nBlockStart(-1),
      m_nBlockLength(-1) {}

CZIStream::~CZIStream() {
  Detach();
  delete[] m_pStringBuffer;
}

// Takes ownership of the source, which must not be null. If the first fill fails the stream stays
// open but failed.
void CZIStream::Attach(CZIByteSource* pInput) {
  Detach();
  m_pInput = pInput;
  m_bFailed = false;
  m_nWindowPos = 0;
  m_nSize = pInput->GetSize();
  const uint8_t* pWindow = nullptr;
  int64_t nPos = 0;
  int64_t nLength = 0;
  if (!m_pInput->Fill(0, &pWindow, &nPos, &nLength)) {
    Fail();
    return;
  }
  m_pWindow = m_pCur = pWindow;
  m_pEnd = pWindow + nLength;
  m_nWindowPos = nPos;
}

void CZIStream::Detach() {
  delete m_pInput;
  m_pInput = nullptr;
  m_pWindow = m_pCur = m_pEnd = kNoBytes;
  m_nWindowPos = 0;
  m_nSize = 0;
  m_bFailed = false;
  m_nBlockStart = -1;
  m_nBlockLength = -1;
}

// Returns the error code so that callers can fail and return in one statement.
int CZIStream::Fail() {
  // Keeps the position but empties the window, so every later read takes the slow path.
  m_nWindowPos += m_pCur - m_pWindow;
  m_pWindow = m_pCur = m_pEnd = kNoBytes;
  m_bFailed = true;
  return kZReadError;
}

// Leaves marking the failure to the caller. The new window is adopted only once it is known to
// hold the position: after 65536 bytes of a file are used up, it asks for position 65536, and a
// length of 0 there means the end.
bool CZIStream::Refill() {
  if (!m_pInput || m_bFailed) return false;
  int64_t nPos = m_nWindowPos + (m_pCur - m_pWindow);
  const uint8_t* pWindow = nullptr;
  int64_t nWindowPos = 0;
  int64_t nLength = 0;
  if (!m_pInput->Fill(nPos, &pWindow, &nWindowPos, &nLength)) return false;
  if (nPos < nWindowPos || nPos >= nWindowPos + nLength) return false;  // end of data
  m_pWindow = pWindow;
  m_pEnd = pWindow + nLength;
  m_pCur = pWindow + (nPos - nWindowPos);
  m_nWindowPos = nWindowPos;
  return true;
}

// Copies across as many windows as needed: with 1 byte left, a 4-byte read takes it, refills and
// takes 3 more. On a shortfall the bytes already copied stay and the rest are zeroed.
int CZIStream::ReadRaw(void* pDest, int32_t n) {
  uint8_t* pOut = static_cast<uint8_t*>(pDest);
  int32_t nLeft = n;
  while (nLeft > 0) {
    if (m_bFailed) {
      std::memset(pOut, 0, static_cast<size_t>(nLeft));
      return kZReadError;
    }
    int64_t nAvail = m_pEnd - m_pCur;
    if (nAvail == 0) {
      if (!Refill()) {
        std::memset(pOut, 0, static_cast<size_t>(nLeft));
        return Fail();
      }
      continue;
    }
    int32_t nTake = nAvail < nLeft ? static_cast<int32_t>(nAvail) : nLeft;
    std::memcpy(pOut, m_pCur, static_cast<size_t>(nTake));
    m_pCur += nTake;
    pOut += nTake;
    nLeft -= nTake;
  }
  return kZOk;
}

// The size must be 1, 2 or 4, as DecodeLE treats any size other than 1 or 2 as 4.
int CZIStream::ReadSlow(void* pDest, int32_t n) {
  uint8_t bytes[4];
  int nResult = ReadRaw(bytes, n);
  DecodeLE(pDest, bytes, n);
  return nResult;
}

// Checking the whole size first makes a record all or nothing, whereas ReadRaw alone would hand
// over the part that was there.
int CZIStream::ReadRecordSlow(uint8_t* pBytes, int32_t n) {
  if (m_bFailed || n > GetBytesLeft()) {
    std::memset(pBytes, 0, static_cast<size_t>(n));
    if (!m_bFailed) Fail();
    return kZReadError;
  }
  return ReadRaw(pBytes, n);
}

// Zero bytes must still report an earlier failure, which the loop in ReadRaw would never reach.
int CZIStream::ReadBytes(void* pDest, int32_t n) {
  if (n < 0) return Fail();
  if (n == 0) return m_bFailed ? kZReadError : kZOk;
  return ReadRaw(pDest, n);
}

// Gathers the text window by window until a NUL turns up, with i counting the bytes kept so far.
int CZIStream::ReadCStringSlow(const char** ppText, int32_t* pLength) {
  int32_t i = 0;
  for (;;) {
    if (m_bFailed) break;
    if (m_pCur == m_pEnd && !Refill()) {
      Fail();
      break;
    }
    const uint8_t* pNul =
        static_cast<const uint8_t*>(std::memchr(m_pCur, 0, static_cast<size_t>(m_pEnd - m_pCur)));
    int64_t nChunk = (pNul ? pNul : m_pEnd) - m_pCur;
    // The extra 1 is for the NUL. With 1000 bytes kept and a chunk of 100, 1101 are needed and a
    // 1024-byte buffer must grow; the sum is 64-bit so that it cannot wrap before the limit test.
    int64_t nNeeded = static_cast<int64_t>(i) + nChunk + 1;
    if (nNeeded > INT32_MAX) {
      Fail();
      break;
    }
    if (nNeeded > m_nStringBufferSize) {
      int32_t nSize = m_nStringBufferSize;
      while (nSize < nNeeded) nSize = ZGrowTextBufferSize(nSize, 0, kStringBufferStep);
      char* pNew = new char[nSize];
      std::memcpy(pNew, m_pStringBuffer, static_cast<size_t>(i));
      delete[] m_pStringBuffer;
      m_pStringBuffer = pNew;
      m_nStringBufferSize = nSize;
    }
    std::memcpy(m_pStringBuffer + i, m_pCur, static_cast<size_t>(nChunk));
    i += static_cast<int32_t>(nChunk);
    m_pCur += nChunk;
    if (pNul) {
      ++m_pCur;  // the NUL
      m_pStringBuffer[i] = '\0';
      if (ppText) *ppText = i > 0 ? m_pStringBuffer : nullptr;
      if (pLength) *pLength = i;
      return kZOk;
    }
  }
  // Without a NUL the partial text is dropped and the caller gets null and length 0.
  if (ppText) *ppText = nullptr;
  if (pLength) *pLength = 0;
  return kZReadError;
}

// The width follows the count, not the value: 255 gives one byte, 256 two, 65536 four. The writer
// must have used the same count, or every later read is out of step.
int CZIStream::ReadIndex(uint32_t nCount, uint32_t& v) {
  if (nCount < 256) {
    uint8_t b = 0;
    int nResult = ReadByte(b);
    v = b;
    return nResult;
  }
  if (nCount <= 65535) {
    uint16_t w = 0;
    int nResult = ReadWord(w);
    v = w;
    return nResult;
  }
  return ReadULong(v);
}

int CZIStream::ReadIndex(uint32_t nCount, int32_t& v) {
  uint32_t u = 0;
  int nResult = ReadIndex(nCount, u);
  v = static_cast<int32_t>(u);
  return nResult;
}

// A mismatch returns the error without marking the stream failed, so this result has to be tested
// itself; later reads would carry on.
int CZIStream::CheckHeadValue() {
  uint16_t v = 0;
  int nResult = ReadWord(v);
  if (nResult < 0) return nResult;
  return v == GetHeadCheckValue() ? nResult : kZReadError;
}

// With blocks disabled no length is read, and the -1 marks make SkipToBlockEnd answer kZFail.
int CZIStream::BeginBlock() {
  if (!AreBlocksEnabled()) {
    m_nBlockStart = -1;
    m_nBlockLength = -1;
    return kZOk;
  }
  int32_t nLength = 0;
  int nResult = ReadInt32(nLength);
  if (nResult < 0) return nResult;
  // A length that the data cannot hold is damage, found here rather than at the skip.
  if (nLength < 0 || nLength > GetBytesLeft()) return kZReadError;
  // Taken after the length field, so the length counts only the bytes that follow it.
  m_nBlockStart = GetPosition();
  m_nBlockLength = nLength;
  return nResult;
}

// Works from either side of the end: start 100 and length 40 lead to 140 whether the reader
// stopped short or went too far.
int CZIStream::SkipToBlockEnd() {
  if (m_nBlockStart < 0 || m_nBlockLength < 0) return kZFail;
  int64_t nEnd = static_cast<int64_t>(m_nBlockStart) + m_nBlockLength;
  if (nEnd > INT32_MAX) return Fail();
  if (GetPosition() == nEnd && !m_bFailed) return kZOk;
  return SeekTo(static_cast<int32_t>(nEnd));
}

// The check values are cleared only after a match; a mismatch or a failed read leaves them set.
int CZIStream::CheckTailValue() {
  uint16_t v = 0;
  int nResult = ReadWord(v);
  if (nResult < 0) return nResult;
  if (v != GetTailCheckValue()) return kZReadError;
  ClearCheckValues();
  return nResult;
}

// A move inside the current window only shifts the cursor; anything else asks the source. The
// position just past the last byte is allowed, hence the > in the range tests where Refill has >=.
int CZIStream::SeekTo(int32_t nPos) {
  if (!m_pInput || m_bFailed) return kZReadError;
  if (nPos < 0 || nPos > m_pInput->GetSize()) return Fail();
  int64_t nLength = m_pEnd - m_pWindow;
  if (nPos >= m_nWindowPos && nPos <= m_nWindowPos + nLength) {
    m_pCur = m_pWindow + (nPos - m_nWindowPos);
    return kZOk;
  }
  const uint8_t* pWindow = nullptr;
  int64_t nWindowPos = 0;
  if (!m_pInput->Fill(nPos, &pWindow, &nWindowPos, &nLength)) return Fail();
  if (nPos < nWindowPos || nPos > nWindowPos + nLength) return Fail();
  m_pWindow = pWindow;
  m_pEnd = pWindow + nLength;
  m_pCur = pWindow + (nPos - nWindowPos);
  m_nWindowPos = nWindowPos;
  return kZOk;
}

const uint8_t* CZIStream::GetDataPointer(int32_t) {
  return nullptr;
}

// The path is recorded only after a successful open, so a failed one leaves the stream closed with
// an empty spec.
int CZIFileStream::Open(const CZFileSpec& fileSpec) {
  Close();
  CZFileSource* pSource = CZFileSource::Open(fileSpec.GetPath());
  if (!pSource) return kZOpenFailed;
  Attach(pSource);
  m_Spec.Assign(fileSpec);
  return kZOk;
}

void CZIFileStream::Close() {
  Detach();
  m_Spec.Clear();
}

// Null with size 0 is accepted and gives an open, empty stream.
int CZIMemoryStream::Open(const void* pData, int32_t nSize) {
  Close();
  if (nSize < 0 || (!pData && nSize > 0)) return kZFail;
  Attach(new CZMemorySource(pData ? static_cast<const uint8_t*>(pData) : kNoBytes, nSize));
  return kZOk;
}

const uint8_t* CZIMemoryStream::GetDataPointer(int32_t n) {
  if (!IsOpen() || HasFailed() || n < 0 || n > GetBytesLeft()) return nullptr;
  // Saved before SeekTo moves the position, since the result points at the old one.
  int32_t nPos = GetPosition();
  const uint8_t* p = nullptr;
  // The whole block is one window, so the bytes lie in place at the position.
  if (SeekTo(nPos + n) == kZOk) p = GetSourceMemory() + nPos;
  return p;
}
