/*
 * Writes values as little-endian bytes through a CZOByteSink that the stream owns and deletes on
 * Detach. The typed writers pass through WriteLE, while raw bytes go straight to the sink.
 * BeginBlock reserves a four-byte length when blocks are enabled, and EndBlock seeks back to fill
 * it in before it writes the tail check word. The stream holds one block start, so it tracks one
 * open block at a time.
 */
#include "CZOStream.h"

#include <cstring>
#include <vector>

// A growing block of memory written at a movable position.
class CZMemorySink final : public CZOByteSink {
 public:
  bool Write(const void* pData, int64_t n) override {
    // The stream hands out positions as int32_t, so the block may not grow past INT32_MAX bytes.
    if (n < 0 || m_nPos + n > INT32_MAX) return false;
    size_t nEnd = static_cast<size_t>(m_nPos + n);
    // The vector is not shortened, so a length patched in the middle leaves the bytes after it in
    // place.
    if (nEnd > m_Bytes.size()) m_Bytes.resize(nEnd);
    if (n > 0) std::memcpy(m_Bytes.data() + m_nPos, pData, static_cast<size_t>(n));
    m_nPos += n;
    return true;
  }
  bool Seek(int64_t nPos) override {
    // Seeking to the very end is allowed but not beyond it, so no unwritten gap can arise.
    if (nPos < 0 || nPos > static_cast<int64_t>(m_Bytes.size())) return false;
    m_nPos = nPos;
    return true;
  }
  int64_t GetPosition() const override { return m_nPos; }
  const uint8_t* GetData() const { return m_Bytes.data(); }
  int32_t GetSize() const { return static_cast<int32_t>(m_Bytes.size()); }

 private:
  std::vector<uint8_t> m_Bytes;
  int64_t m_nPos = 0;
};

CZOStream::CZOStream() : m_pOutput(nullptr), m_nBlockStart(-1) {}

CZOStream::~CZOStream() {
  Detach();
}

// Takes ownership of pOutput and deletes the sink held before, so the two must be different
// objects.
void CZOStream::Attach(CZOByteSink* pOutput) {
  Detach();
  m_pOutput = pOutput;
}

void CZOStream::Detach() {
  delete m_pOutput;
  m_pOutput = nullptr;
  m_nBlockStart = -1;
}

int32_t CZOStream::GetPosition() const {
  return m_pOutput ? static_cast<int32_t>(m_pOutput->GetPosition()) : 0;
}

// n must be 1, 2 or 4: any value but 1 and 2 reads four bytes from pValue.
int CZOStream::WriteLE(const void* pValue, int32_t n) {
  if (!m_pOutput) return kZWriteError;
  uint8_t bytes[4];
  if (n == 1) {
    std::memcpy(bytes, pValue, 1);
  } else if (n == 2) {
    // Shifting puts the low byte first whatever the machine's byte order: 0x1234 goes out as 34
    // 12.
    uint16_t v;
    std::memcpy(&v, pValue, 2);
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
  } else {
    uint32_t v;
    std::memcpy(&v, pValue, 4);
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
    bytes[2] = static_cast<uint8_t>(v >> 16);
    bytes[3] = static_cast<uint8_t>(v >> 24);
  }
  return m_pOutput->Write(bytes, n) ? kZOk : kZWriteError;
}

int CZOStream::WriteBytes(const void* pData, int32_t n) {
  if (!m_pOutput || n < 0 || (n > 0 && !pData)) return kZWriteError;
  if (n == 0) return kZOk;
  return m_pOutput->Write(pData, n) ? kZOk : kZWriteError;
}

int CZOStream::WriteCString(const char* szText) {
  if (szText && *szText) {
    int nResult = WriteBytes(szText, static_cast<int32_t>(std::strlen(szText)));
    if (nResult < 0) return nResult;
  }
  return WriteChar(static_cast<int8_t>(0));
}

// The width follows from nCount, so a reader needs the same count: 255 gives one byte, 256 to
// 65535 two, 65536 four. Bits of nValue above that width are cut off.
int CZOStream::WriteIndex(uint32_t nCount, uint32_t nValue) {
  if (nCount < 256) return WriteByte(static_cast<uint8_t>(nValue));
  if (nCount <= 65535) return WriteWord(static_cast<uint16_t>(nValue));
  return WriteULong(nValue);
}

namespace {
// The first flag lands in bit 0, so {true, false, true} packs to 5.
uint8_t PackFlags(std::initializer_list<bool> flags) {
  uint8_t b = 0;
  int i = 0;
  for (bool f : flags) b = static_cast<uint8_t>(b | ((f ? 1 : 0) << i++));
  return b;
}
}  // namespace

int CZOStream::WriteFlags2(bool b0, bool b1) {
  return WriteByte(PackFlags({b0, b1}));
}
int CZOStream::WriteFlags3(bool b0, bool b1, bool b2) {
  return WriteByte(PackFlags({b0, b1, b2}));
}
int CZOStream::WriteFlags4(bool b0, bool b1, bool b2, bool b3) {
  return WriteByte(PackFlags({b0, b1, b2, b3}));
}
int CZOStream::WriteFlags5(bool b0, bool b1, bool b2, bool b3, bool b4) {
  return WriteByte(PackFlags({b0, b1, b2, b3, b4}));
}
int CZOStream::WriteFlags6(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5) {
  return WriteByte(PackFlags({b0, b1, b2, b3, b4, b5}));
}
int CZOStream::WriteFlags7(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6) {
  return WriteByte(PackFlags({b0, b1, b2, b3, b4, b5, b6}));
}
int CZOStream::WriteFlags8(bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6, bool b7) {
  return WriteByte(PackFlags({b0, b1, b2, b3, b4, b5, b6, b7}));
}

int CZOStream::BeginBlock() {
  if (!AreBlocksEnabled()) {
    m_nBlockStart = -1;
    return kZOk;
  }
  // Zero reserves the length field, and the block start is the position just after it.
  int nResult = WriteInt32(0);
  m_nBlockStart = nResult < 0 ? -1 : GetPosition();
  return nResult;
}

int CZOStream::EndBlock() {
  if (AreBlocksEnabled()) {
    int nResult = PatchOpenBlockLength();
    if (nResult < 0) return nResult;
  }
  int nResult = WriteWord(GetTailCheckValue());
  ClearCheckValues();
  return nResult;
}

int CZOStream::PatchOpenBlockLength() {
  // The length field occupies the four bytes before the block start; -1 means that no block is
  // open.
  if (m_nBlockStart < 4) return kZWriteError;
  // With a block start of 24 and the position at 100, the value 76 goes to position 20.
  int nResult = WriteInt32At(m_nBlockStart - 4, GetPosition() - m_nBlockStart);
  m_nBlockStart = -1;
  return nResult;
}

// The length leaves out its own four bytes: a field at 20 with the position at 50 gets 26.
int CZOStream::PatchBlockLength(int32_t nFieldPos) {
  return WriteInt32At(nFieldPos, GetPosition() - nFieldPos - 4);
}

int CZOStream::WriteInt32At(int32_t nPos, int32_t nValue) {
  int32_t nHere = GetPosition();
  int nResult = Seek(nPos);
  if (nResult >= 0) nResult = WriteInt32(nValue);
  // Returning even after a failed write lets later output go on from where it was.
  int nBack = Seek(nHere);
  return nResult < 0 ? nResult : nBack;
}

int CZOStream::Seek(int32_t nPos) {
  if (!m_pOutput) return kZWriteError;
  return m_pOutput->Seek(nPos) ? kZOk : kZWriteError;
}

int CZOFileStream::Open(const CZFileSpec&) {
  // Neither deliverable writes stream files.
  Close();
  return kZFail;
}

void CZOFileStream::Close() {
  Detach();
  m_Spec.Clear();
}

// m_pSink is a second, typed pointer to the sink; the base class owns it and frees it in its
// destructor.
CZOMemoryStream::CZOMemoryStream() : m_pSink(new CZMemorySink) {
  Attach(m_pSink);
}

CZOMemoryStream::~CZOMemoryStream() {}

// The pointer holds until a later write makes the vector grow and move its storage.
const uint8_t* CZOMemoryStream::GetData() const {
  return m_pSink->GetData();
}

int32_t CZOMemoryStream::GetSize() const {
  return m_pSink->GetSize();
}
