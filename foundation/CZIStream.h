// Little-endian input streams over a file or a block of memory. Every read
// answers 7, or -4 when the data ends or the stream has failed; a failure is
// sticky, so a reader may test only its last result before going on.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CZFileSpec.h"
#include "CZPersistContext.h"
#include "ZResult.h"

// Where the bytes come from: the stream reads a window of bytes in place and
// asks its source for the window that holds a position when it runs out.
class CZIByteSource {
 public:
  virtual ~CZIByteSource() {}
  // Makes the bytes at nPos available: sets the window's start, its position
  // and its length (0 at the end of data). False on failure.
  virtual bool Fill(int64_t nPos, const uint8_t** ppWindow, int64_t* pWindowPos, int64_t* pWindowLength) = 0;
  // Total size in bytes.
  virtual int64_t GetSize() const = 0;
  // Whole data in memory, or null.
  virtual const uint8_t* GetMemory() const { return nullptr; }
};

class CZIStream : public CZPersistContext {
 public:
  CZIStream();
  ~CZIStream() override;
  CZIStream(const CZIStream&) = delete;
  CZIStream& operator=(const CZIStream&) = delete;

  bool IsOpen() const { return m_pInput != nullptr; }
  bool HasFailed() const { return m_bFailed; }
  int32_t GetPosition() const { return static_cast<int32_t>(m_nWindowPos + (m_pCur - m_pWindow)); }
  // Bytes between the position and the end of data (0 when closed or failed).
  int64_t GetBytesLeft() const {
    if (!m_pInput || m_bFailed) return 0;
    int64_t nLeft = m_nSize - (m_nWindowPos + (m_pCur - m_pWindow));
    return nLeft < 0 ? 0 : nLeft;
  }

  int ReadChar(int8_t& v) { return ReadLE(&v, 1); }
  int ReadChar(char& v) { return ReadLE(&v, 1); }
  int ReadByte(uint8_t& v) { return ReadLE(&v, 1); }
  int ReadBool(bool& v) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    v = (b & 1) != 0;
    return nResult;
  }
  int ReadShort(int16_t& v) { return ReadLE(&v, 2); }
  int ReadUShort(uint16_t& v) { return ReadLE(&v, 2); }
  int ReadWord(uint16_t& v) { return ReadLE(&v, 2); }
  int ReadLong(int32_t& v) { return ReadLE(&v, 4); }
  int ReadInt32(int32_t& v) { return ReadLE(&v, 4); }
  int ReadSLong(int32_t& v) { return ReadLE(&v, 4); }
  int ReadInt(int32_t& v) { return ReadLE(&v, 4); }
  int ReadULong(uint32_t& v) { return ReadLE(&v, 4); }
  int ReadUInt32(uint32_t& v) { return ReadLE(&v, 4); }
  int ReadFloat(float& v) { return ReadLE(&v, 4); }
  int ReadBytes(void* pDest, int32_t n);
  // Text up to its NUL into the stream's own buffer: the out text stays valid
  // until the next ReadCString and is null for an empty text.
  int ReadCString(const char** ppText, int32_t* pLength = nullptr) {
    // The common case: the whole text and its NUL are in the window and fit the buffer.
    if (!m_bFailed) {
      const int64_t nAvail = m_pEnd - m_pCur;
      const size_t nScan = static_cast<size_t>(nAvail < m_nStringBufferSize ? nAvail : m_nStringBufferSize);
      if (const void* pNul = std::memchr(m_pCur, 0, nScan)) {
        const int32_t n = static_cast<int32_t>(static_cast<const uint8_t*>(pNul) - m_pCur);
        std::memcpy(m_pStringBuffer, m_pCur, static_cast<size_t>(n) + 1);
        m_pCur += n + 1;
        if (ppText) *ppText = n > 0 ? m_pStringBuffer : nullptr;
        if (pLength) *pLength = n;
        return kZOk;
      }
    }
    return ReadCStringSlow(ppText, pLength);
  }
  // An unsigned index 1, 2 or 4 bytes wide, by a count both sides share.
  int ReadIndex(uint32_t nCount, uint32_t& v);
  int ReadIndex(uint32_t nCount, int32_t& v);
  // Up to eight flags packed in one byte, the first in bit 0.
  int ReadFlags2(bool& b0, bool& b1) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1;
    return nResult;
  }
  int ReadFlags3(bool& b0, bool& b1, bool& b2) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1, b2 = (b >> 2) & 1;
    return nResult;
  }
  int ReadFlags4(bool& b0, bool& b1, bool& b2, bool& b3) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1, b2 = (b >> 2) & 1, b3 = (b >> 3) & 1;
    return nResult;
  }
  int ReadFlags5(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1, b2 = (b >> 2) & 1, b3 = (b >> 3) & 1, b4 = (b >> 4) & 1;
    return nResult;
  }
  int ReadFlags6(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1, b2 = (b >> 2) & 1, b3 = (b >> 3) & 1, b4 = (b >> 4) & 1, b5 = (b >> 5) & 1;
    return nResult;
  }
  int ReadFlags7(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5, bool& b6) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1, b2 = (b >> 2) & 1, b3 = (b >> 3) & 1, b4 = (b >> 4) & 1, b5 = (b >> 5) & 1;
    b6 = (b >> 6) & 1;
    return nResult;
  }
  int ReadFlags8(bool& b0, bool& b1, bool& b2, bool& b3, bool& b4, bool& b5, bool& b6, bool& b7) {
    uint8_t b = 0;
    int nResult = ReadLE(&b, 1);
    b0 = b & 1, b1 = (b >> 1) & 1, b2 = (b >> 2) & 1, b3 = (b >> 3) & 1, b4 = (b >> 4) & 1, b5 = (b >> 5) & 1;
    b6 = (b >> 6) & 1, b7 = (b >> 7) & 1;
    return nResult;
  }

  // A record of fixed-size fields (bytes, bools, 16- and 32-bit integers,
  // floats), in order: the bytes they need are checked once and then decoded
  // without a check per field. On a shortfall nothing is taken, every field is
  // zero and the result is -4, as a failed single read gives.
  template <class... T>
  int ReadFields(T&... fields) {
    constexpr int32_t n = (0 + ... + FieldSize<T>());
    if (m_pEnd - m_pCur >= n && !m_bFailed) {
      const uint8_t* p = m_pCur;
      (DecodeField(p, fields), ...);
      m_pCur += n;
      return kZOk;
    }
    // The slow path fills a copy, decoded here, so that the fields' addresses never
    // leave this call and they may stay in registers.
    uint8_t bytes[n];
    const int nResult = ReadRecordSlow(bytes, n);
    const uint8_t* p = bytes;
    (DecodeField(p, fields), ...);
    return nResult;
  }

  // A run of N floats, as ReadFields reads them: checked once, all or nothing.
  template <int N>
  int ReadFloats(float (&values)[N]) {
    static_assert(N > 0, "at least one float");
    if (m_pEnd - m_pCur >= 4 * N && !m_bFailed) {
      for (int i = 0; i < N; ++i) DecodeLE(&values[i], m_pCur + 4 * i, 4);
      m_pCur += 4 * N;
      return kZOk;
    }
    uint8_t bytes[4 * N];
    const int nResult = ReadRecordSlow(bytes, 4 * N);
    for (int i = 0; i < N; ++i) DecodeLE(&values[i], bytes + 4 * i, 4);
    return nResult;
  }

  // Record frame.
  int CheckHeadValue();
  int BeginBlock();
  int SkipToBlockEnd();
  int CheckTailValue();
  int32_t GetBlockStart() const { return m_nBlockStart; }
  int32_t GetBlockLength() const { return m_nBlockLength; }

  int SeekTo(int32_t nPos);
  int Skip(int32_t n) { return n < 0 ? Fail() : SeekTo(GetPosition() + n); }

  // A pointer to the next n bytes, advancing past them; null when the stream is
  // not in memory, is closed, or holds fewer than n bytes.
  virtual const uint8_t* GetDataPointer(int32_t n);

 protected:
  void Attach(CZIByteSource* pInput);
  void Detach();
  int Fail();
  const uint8_t* GetSourceMemory() const { return m_pInput ? m_pInput->GetMemory() : nullptr; }

 private:
  // The fast path takes the bytes from the window; the rest refills it.
  int ReadLE(void* pDest, int32_t n) {
    if (m_pEnd - m_pCur >= n && !m_bFailed) {
      DecodeLE(pDest, m_pCur, n);
      m_pCur += n;
      return kZOk;
    }
    return ReadSlow(pDest, n);
  }
  // Assembled byte by byte so that the result is the same on any host; inline
  // so that the fast path compiles to a plain load.
  static void DecodeLE(void* pDest, const uint8_t* pSrc, int32_t n) {
    if (n == 1) {
      *static_cast<uint8_t*>(pDest) = pSrc[0];
    } else if (n == 2) {
      uint16_t v = static_cast<uint16_t>(pSrc[0] | (pSrc[1] << 8));
      std::memcpy(pDest, &v, 2);
    } else {
      uint32_t v = static_cast<uint32_t>(pSrc[0]) | (static_cast<uint32_t>(pSrc[1]) << 8) |
                   (static_cast<uint32_t>(pSrc[2]) << 16) | (static_cast<uint32_t>(pSrc[3]) << 24);
      std::memcpy(pDest, &v, 4);
    }
  }
  int ReadSlow(void* pDest, int32_t n);
  int ReadRaw(void* pDest, int32_t n);
  bool Refill();
  int ReadCStringSlow(const char** ppText, int32_t* pLength);

  template <class T>
  static constexpr int32_t FieldSize() {
    static_assert(std::is_arithmetic<T>::value && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                  "a record field is 1, 2 or 4 bytes");
    return static_cast<int32_t>(sizeof(T));
  }
  static void DecodeField(const uint8_t*& p, bool& v) { v = (*p++ & 1) != 0; }
  template <class T>
  static void DecodeField(const uint8_t*& p, T& v) {
    DecodeLE(&v, p, static_cast<int32_t>(sizeof(T)));
    p += sizeof(T);
  }
  // The bytes of a record that straddles the window (a file stream), or zeros and
  // -4 when the data cannot hold it all (nothing is taken then).
  int ReadRecordSlow(uint8_t* pBytes, int32_t n);

  CZIByteSource* m_pInput;  // owned
  const uint8_t* m_pWindow;
  const uint8_t* m_pCur;
  const uint8_t* m_pEnd;
  int64_t m_nWindowPos;
  int64_t m_nSize;  // the source's, kept while attached
  bool m_bFailed;
  char* m_pStringBuffer;
  int32_t m_nStringBufferSize;
  int32_t m_nBlockStart;
  int32_t m_nBlockLength;
};

class CZIFileStream : public CZIStream {
 public:
  CZIFileStream() {}
  ~CZIFileStream() override { Close(); }
  // 7, or -12345 when the file cannot be opened.
  int Open(const CZFileSpec& fileSpec);
  void Close();
  const CZFileSpec& GetFileSpec() const { return m_Spec; }

 private:
  CZFileSpec m_Spec;
};

// Reads a caller's block of memory in place; the caller keeps it alive and
// unchanged while the stream is open.
class CZIMemoryStream : public CZIStream {
 public:
  CZIMemoryStream() {}
  CZIMemoryStream(const void* pData, int32_t nSize) { Open(pData, nSize); }
  ~CZIMemoryStream() override { Close(); }
  int Open(const void* pData, int32_t nSize);
  void Close() { Detach(); }
  const uint8_t* GetDataPointer(int32_t n) override;
};

// Single byte fields.
inline int ZReadByte(CZIStream& stream, int8_t& v) {
  return stream.ReadChar(v);
}
inline int ZReadByte(CZIStream& stream, uint8_t& v) {
  int8_t c = 0;
  int nResult = stream.ReadChar(c);
  v = static_cast<uint8_t>(c);
  return nResult;
}
