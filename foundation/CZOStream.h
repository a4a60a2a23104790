// Little-endian output streams. Every write answers 7, or -5 on failure.
#pragma once

#include <cstdint>

#include "CZFileSpec.h"
#include "CZPersistContext.h"
#include "ZResult.h"

// Where the bytes go.
class CZOByteSink {
 public:
  virtual ~CZOByteSink() {}
  virtual bool Write(const void* pData, int64_t n) = 0;
  virtual bool Seek(int64_t nPos) = 0;
  virtual int64_t GetPosition() const = 0;
};

class CZOStream : public CZPersistContext {
 public:
  CZOStream();
  ~CZOStream() override;
  CZOStream(const CZOStream&) = delete;
  CZOStream& operator=(const CZOStream&) = delete;

  bool IsOpen() const { return m_pOutput != nullptr; }
  int32_t GetPosition() const;

  int WriteChar(int8_t v) { return WriteLE(&v, 1); }
  int WriteChar(char v) { return WriteLE(&v, 1); }
  int WriteByte(uint8_t v) { return WriteLE(&v, 1); }
  int WriteBool(bool v) {
    uint8_t b = v ? 1 : 0;
    return WriteLE(&b, 1);
  }
  int WriteShort(int16_t v) { return WriteLE(&v, 2); }
  int WriteUShort(uint16_t v) { return WriteLE(&v, 2); }
  int WriteWord(uint16_t v) { return WriteLE(&v, 2); }
  int WriteLong(int32_t v) { return WriteLE(&v, 4); }
  int WriteInt32(int32_t v) { return WriteLE(&v, 4); }
  int WriteSLong(int32_t v) { return WriteLE(&v, 4); }
  int WriteInt(int32_t v) { return WriteLE(&v, 4); }
  int WriteULong(uint32_t v) { return WriteLE(&v, 4); }
  int WriteUInt32(uint32_t v) { return WriteLE(&v, 4); }
  int WriteFloat(float v) { return WriteLE(&v, 4); }
  int WriteBytes(const void* pData, int32_t n);
  // The text's bytes and a NUL; a null text writes only the NUL.
  int WriteCString(const char* szText);
  int WriteIndex(uint32_t nCount, uint32_t nValue);
  int WriteFlags2(bool b0, bool b1);
  int WriteFlags3(bool b0, bool b1, bool b2);
  int WriteFlags4(bool b0, bool b1, bool b2, bool b3);
  int WriteFlags5(bool b0, bool b1, bool b2, bool b3, bool b4);
  int WriteFlags6(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5);
  int WriteFlags7(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6);
  int WriteFlags8(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6, bool b7);

  // Record frame.
  int WriteHeadValue() { return WriteWord(GetHeadCheckValue()); }
  int BeginBlock();
  int EndBlock();
  int PatchOpenBlockLength();
  int PatchBlockLength(int32_t nFieldPos);
  int WriteInt32At(int32_t nPos, int32_t nValue);
  int Seek(int32_t nPos);
  int32_t GetBlockStart() const { return m_nBlockStart; }

 protected:
  void Attach(CZOByteSink* pOutput);
  void Detach();

 private:
  int WriteLE(const void* pValue, int32_t n);

  CZOByteSink* m_pOutput;  // owned
  int32_t m_nBlockStart;
};

// The output file stream never opens a file: neither deliverable writes stream files.
class CZOFileStream : public CZOStream {
 public:
  CZOFileStream() {}
  ~CZOFileStream() override { Close(); }
  int Open(const CZFileSpec& fileSpec);
  void Close();

 private:
  CZFileSpec m_Spec;
};

// Writes into a growing block of memory that the stream owns (stream fixtures,
// and data handed on in memory).
class CZOMemoryStream : public CZOStream {
 public:
  CZOMemoryStream();
  ~CZOMemoryStream() override;
  const uint8_t* GetData() const;
  int32_t GetSize() const;

 private:
  class CZMemorySink* m_pSink;
};

inline int ZWriteByte(CZOStream& stream, int8_t v) {
  return stream.WriteChar(v);
}
inline int ZWriteByte(CZOStream& stream, uint8_t v) {
  return stream.WriteChar(static_cast<int8_t>(v));
}
