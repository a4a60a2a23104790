/*
 * Loads one sound from a stream, keeps its stored bytes for saving, and plays it through a buffer
 * made for its kind. ReadData takes the kind, name and data size, then ReadSoundData takes the
 * bytes, at once or later through ReadPhaseData when load phase 2 is on; LoadBuffer turns them
 * into m_pBuffer. The kind and data size must be set before the bytes are read, because they
 * decide whether and how far the bytes are inflated. FreeBuffer undoes LoadBuffer, including its
 * share of the media budget. The playback calls do nothing while there is no buffer.
 */
#include "CZSound.h"

#include <zlib.h>

#include <cmath>
#include <new>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZSoundDevice.h"
#include "CZTypedValue.h"
#include "IZSoundBuffer.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

namespace {

// Reading and writing the kind must pass the same range, or a saved kind may not read back.
constexpr uint32_t kKindRange = 10;

// The file-name part of a path or address.
const char* FileNamePart(const char* szPath) {
  // The result points into szPath, so it lives only as long as that text. A drive colon counts as
  // a separator: both "C:\snd\a.wav" and "C:a.wav" give "a.wav", and a path ending in a separator
  // gives an empty name.
  if (!szPath) return nullptr;
  const char* szName = szPath;
  for (const char* p = szPath; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') szName = p + 1;
  return szName;
}

}  // namespace

CZSound::CZSound() : m_pBuffer(nullptr), m_nKind(0), m_nDataSize(0), m_nPriority(0) {}

CZSound::~CZSound() {
  FreeBuffer();
}

void CZSound::Reset() {
  FreeBuffer();
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(m_StoredBytes);
  m_Name.Empty();
  CZDataMap::Reset();
}

// Safe to repeat: the pointer and the byte count are both zeroed, so the same bytes are not given
// back to the budget twice.
void CZSound::FreeBuffer() {
  if (!m_pBuffer) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  ZDeleteSoundBuffer(pMgr ? pMgr->GetSoundDevice() : nullptr, m_pBuffer);
  m_pBuffer = nullptr;
  if (pMgr && m_nMediaBytes > 0) pMgr->ReleaseMediaBytes(m_nMediaBytes);
  m_nMediaBytes = 0;
}

// Replaces the current buffer. A budget refusal, a missing device and a damaged WAVE all leave the
// sound silent but return kZOk, so loading goes on; only a failed MP3 or MIDI buffer returns its
// error.
int CZSound::LoadBuffer(int32_t nCount, const uint8_t* pBytes) {
  FreeBuffer();
  // The sound keeps its samples as stored: they count against the universe's media budget.
  IZUniverseMgr* pBudget = GetUniverseMgr();
  if (pBudget && nCount > 0) {
    if (!pBudget->ReserveMediaBytes(nCount, m_Name.GetText())) return kZOk;
    // This reservation is just a probe, so that no buffer is built for a sound that does not fit.
    // The lasting one is made once the buffer exists, and the failing paths between have nothing
    // to undo.
    pBudget->ReleaseMediaBytes(nCount);
  }
  if (m_nKind == kZSoundWave) {
    IZUniverseMgr* pMgr = GetUniverseMgr();
    CZSoundDevice* pDevice = pMgr ? pMgr->GetSoundDevice() : nullptr;
    // Without a device the sound plays nothing; that is not an error.
    if (pDevice) m_pBuffer = ZNewWaveSoundBuffer(pDevice, nCount, pBytes);
    if (pDevice && !m_pBuffer && pBudget)
      pBudget->ReportMediaRefused(m_Name.GetText(), "the sound is damaged");
    // m_nMediaBytes is set only after a successful reservation, so FreeBuffer gives back exactly
    // what was taken.
    if (m_pBuffer && pBudget && pBudget->ReserveMediaBytes(nCount, m_Name.GetText())) m_nMediaBytes = nCount;
    return kZOk;
  }
  IZSoundBuffer* pBuffer = nullptr;
  int nResult = ZNewMediaSoundBuffer(nCount, pBytes, m_nKind, &pBuffer);
  if (nResult < 0) {
    // Anything the failed call left in pBuffer is deleted here, as m_pBuffer has not taken it
    // over.
    ZDeleteSoundBuffer(nullptr, pBuffer);
    if (pBudget)
      pBudget->ReportMediaRefused(m_Name.GetText(), "the sound is damaged or cannot be played here");
    return nResult;
  }
  m_pBuffer = pBuffer;
  if (pBudget && pBudget->ReserveMediaBytes(nCount, m_Name.GetText())) m_nMediaBytes = nCount;
  return nResult;
}

// Forwarding.

float CZSound::GetDuration() {
  return m_pBuffer ? m_pBuffer->GetDuration() : 0.0f;
}
void CZSound::PlayFrom(float fSeconds, bool bLoop) {
  if (m_pBuffer) m_pBuffer->PlayFrom(fSeconds, bLoop);
}
void CZSound::Rewind() {
  if (m_pBuffer) m_pBuffer->Rewind();
}
bool CZSound::IsPlaying() {
  return m_pBuffer && m_pBuffer->IsPlaying();
}
void CZSound::Stop() {
  if (m_pBuffer) m_pBuffer->Stop();
}
void CZSound::Pause() {
  if (m_pBuffer) m_pBuffer->Pause();
}
void CZSound::Resume(bool bLoop) {
  if (m_pBuffer) m_pBuffer->Resume(bLoop);
}

const char* CZSound::GetSourceName() const {
  return m_Name.IsEmpty() ? nullptr : m_Name.GetText();
}

// Parameters.

uint32_t CZSound::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSoundFileName:
      return kZValueString;
    case kZParamSoundPhased:
      return kZValueBool;
    case kZParamSoundPriority:
      return kZValueLong;
    case kZParamSoundDuration:
      return kZValueFloat;
    default:
      return CZDataMap::GetParamType(nParamID);
  }
}

bool CZSound::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSoundPhased:
    case kZParamSoundPriority:
      return true;
    case kZParamSoundFileName:
    case kZParamSoundDuration:
      return false;
    default:
      return CZDataMap::IsParamWritable(nParamID);
  }
}

bool CZSound::IsParamAnimatable(int32_t nParamID) {
  // The range test relies on the four sound parameter ids being consecutive, from file name to
  // duration.
  if (nParamID >= kZParamSoundFileName && nParamID <= kZParamSoundDuration) return false;
  return CZDataMap::IsParamAnimatable(nParamID);
}

void CZSound::SetPhased(bool bOn) {
  uint8_t nMask = GetLoadPhaseMask();
  // Bit 4 is 1 << 2, the bit of load phase 2; the other phases keep theirs. A mask of 3 becomes 7
  // when switched on, and 7 becomes 3 when switched off.
  SetLoadPhaseMask(bOn ? static_cast<uint8_t>(nMask | 4) : static_cast<uint8_t>(nMask & ~4));
}

bool CZSound::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamSoundPhased) return SupportsLoadPhase(2);
  return CZDataMap::GetParamBool(nParamID);
}

void CZSound::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSoundPhased) {
    SetPhased(bValue);
    return;
  }
  CZDataMap::SetParamBool(nParamID, bValue);
}

int32_t CZSound::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSoundPriority) return m_nPriority;
  return CZDataMap::GetParamLong(nParamID, nSpace);
}

void CZSound::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamSoundPriority) {
    m_nPriority = nValue;
    return;
  }
  CZDataMap::SetParamLong(nParamID, nSpace, nValue);
}

float CZSound::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSoundDuration) return GetDuration();
  return CZDataMap::GetParamFloat(nParamID, nSpace);
}

void CZSound::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  // The duration comes from the buffer, so a write is dropped.
  if (nParamID == kZParamSoundDuration) return;
  CZDataMap::SetParamFloat(nParamID, nSpace, fValue);
}

const char* CZSound::GetParamString(int32_t nParamID, int32_t nSpace) {
  // No sound here has a file specifier, so it has no file name.
  if (nParamID == kZParamSoundFileName) return nullptr;
  return CZDataMap::GetParamString(nParamID, nSpace);
}

void CZSound::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  CZDataMap::SetParamString(nParamID, nSpace, szValue);
}

// Stream.

int CZSound::ReadSoundData(CZIStream& stream) {
  // Layout: a byte count, then that many bytes. m_nKind and m_nDataSize must already hold the
  // values read by ReadData or ReadOldData.
  int32_t nCount = 0;
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  std::vector<uint8_t>().swap(m_StoredBytes);
  if (nCount == 0) return kZOk;
  // Checked before the pointer is requested, so a damaged count cannot reach past the stream.
  if (nCount < 0 || nCount > stream.GetBytesLeft()) return kZReadError;
  const uint8_t* pBytes = stream.GetDataPointer(nCount);
  // A stream that cannot give the bytes in place loads nothing.
  if (!pBytes) return stream.Skip(nCount);
  bool bCompressed = stream.IsVersionOlderThan(1, 0, 831) || m_nKind == kZSoundWave;
  if (!bCompressed) {
    m_StoredBytes.assign(pBytes, pBytes + nCount);
    // Other kinds keep their bytes for saving but get no buffer.
    if (m_nKind != kZSoundMP3 && m_nKind != kZSoundMIDI) return kZOk;
    return LoadBuffer(nCount, pBytes);
  }
  // The stored size decides the allocation: it must fit what the bytes can inflate to.
  if (m_nDataSize <= 0 || m_nDataSize > kMaxDataSize || m_nDataSize > kMaxInflation * nCount) {
    m_nDataSize = 0;
    return kZReadError;
  }
  uint8_t* pBlock = new (std::nothrow) uint8_t[static_cast<size_t>(m_nDataSize)];
  if (!pBlock) {
    m_nDataSize = 0;
    return -1;
  }
  // uncompress takes the block's capacity in nLength and returns the inflated length there, which
  // may be smaller and then becomes the data size.
  uLongf nLength = static_cast<uLongf>(m_nDataSize);
  if (uncompress(pBlock, &nLength, pBytes, static_cast<uLong>(nCount)) != Z_OK) {
    delete[] pBlock;
    m_nDataSize = 0;
    // The bytes were all taken: the sound is named and left silent, the stream loads.
    if (IZUniverseMgr* pMgr = GetUniverseMgr())
      pMgr->ReportMediaRefused(m_Name.GetText(), "the sound is damaged");
    return kZOk;
  }
  m_nDataSize = static_cast<int32_t>(nLength);
  // Only bytes that inflated are kept: the data size written with them must let them read again.
  m_StoredBytes.assign(pBytes, pBytes + nCount);
  // Sounds older than the kind field are WAVE.
  if (stream.IsVersionOlderThan(1, 0, 831)) m_nKind = kZSoundWave;
  nResult = LoadBuffer(m_nDataSize, pBlock);
  // The buffer has its own copy of the samples, so the block can go whatever LoadBuffer returned.
  delete[] pBlock;
  return nResult;
}

int CZSound::WriteSoundData(CZOStream& stream) {
  // The bytes as they were read, in the form the reader takes for the kind (compressed
  // for WAVE); the count is written for every kind, as the reader always reads one.
  int nResult = stream.WriteInt32(static_cast<int32_t>(m_StoredBytes.size()));
  if (nResult >= 0 && !m_StoredBytes.empty())
    nResult = stream.WriteBytes(m_StoredBytes.data(), static_cast<int32_t>(m_StoredBytes.size()));
  return nResult;
}

// Reads the layout before 1.5.116. The kind is present only after 1.0.830; stream mode 1 then
// holds just the name, and mode 2 just the data size and bytes.
int CZSound::ReadOldData(CZIStream& stream) {
  if (stream.IsVersionAtMost(1, 0, 530) && stream.GetStreamMode() == 1) SetPhased(true);
  int nResult = CZDataMap::ReadData(stream);
  if (nResult < 0) return nResult;
  if (stream.IsVersionNewerThan(1, 0, 830)) {
    nResult = stream.ReadIndex(kKindRange, m_nKind);
    if (nResult < 0) return nResult;
  } else {
    m_nKind = kZSoundWave;
  }
  if (stream.GetStreamMode() == 1) {
    nResult = m_Name.Read(stream);
    if (nResult >= 0) m_Name.AssignText(FileNamePart(CZString(m_Name).GetText()));
    return nResult;
  }
  if (stream.GetStreamMode() != 2) return kZUnknownTag;
  nResult = stream.ReadInt32(m_nDataSize);
  if (nResult < 0) return nResult;
  // With phase 2 on, the bytes are not in this block; ReadPhaseData reads them.
  if (!SupportsLoadPhase(2)) nResult = ReadSoundData(stream);
  return nResult;
}

int CZSound::ReadData(CZIStream& stream) {
  // Dropped before either layout is read, so a failed or name-only read leaves no old samples
  // behind.
  FreeBuffer();
  std::vector<uint8_t>().swap(m_StoredBytes);
  if (stream.IsVersionOlderThan(1, 5, 116)) return ReadOldData(stream);
  int nResult = CZDataMap::ReadData(stream);
  if (nResult < 0) return nResult;
  nResult = stream.ReadIndex(kKindRange, m_nKind);
  if (nResult < 0) return nResult;
  nResult = m_Name.Read(stream);
  if (nResult < 0) return nResult;
  // The temporary CZString lives until the statement ends, so the pointer into it stays valid
  // while AssignText changes m_Name.
  m_Name.AssignText(FileNamePart(CZString(m_Name).GetText()));
  if (stream.GetStreamMode() != 2) return nResult;
  nResult = stream.ReadInt32(m_nDataSize);
  if (nResult < 0) return nResult;
  if (!SupportsLoadPhase(2)) nResult = ReadSoundData(stream);
  return nResult;
}

// The field order must match ReadData: base data, kind, name, then in stream mode 2 the data size
// and, without phase 2, the bytes.
int CZSound::WriteData(CZOStream& stream) {
  int nResult = CZDataMap::WriteData(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kKindRange, static_cast<uint32_t>(m_nKind));
  if (nResult < 0) return nResult;
  nResult = m_Name.Write(stream);
  if (nResult < 0 || stream.GetStreamMode() != 2) return nResult;
  // The size goes with the kept bytes: for WAVE it bounds what they inflate to.
  nResult = stream.WriteInt32(m_StoredBytes.empty() ? 0 : m_nDataSize);
  if (nResult < 0) return nResult;
  if (!SupportsLoadPhase(2)) nResult = WriteSoundData(stream);
  return nResult;
}

int CZSound::WritePhaseData(CZOStream& stream, int nPhase, int32_t, int32_t, void* pData) {
  // The flag is set for every phase, even one that writes nothing here.
  if (pData) *static_cast<bool*>(pData) = true;
  if (nPhase != 2) return kZNothingToDo;
  return WriteSoundData(stream);
}

int CZSound::ReadPhaseData(CZIStream& stream, int nPhase, int32_t, int32_t) {
  if (nPhase != 2) return kZNothingToDo;
  int nResult = ReadSoundData(stream);
  // Marked as loaded only when the bytes were read without an error; a damaged WAVE counts as read
  // and stays silent.
  if (nResult >= 0) SetLoaded();
  return nResult;
}
