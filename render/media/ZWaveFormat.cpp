#include "ZWaveFormat.h"

#include <cstring>

namespace {

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

int ZParseWave(const uint8_t* pBytes, int32_t nCount, SZWaveFormat* pOut) {
  if (!pOut) return -4;
  std::memset(pOut, 0, sizeof(*pOut));
  if (!pBytes || nCount < 12) return -4;
  if (std::memcmp(pBytes, "RIFF", 4) != 0 || std::memcmp(pBytes + 8, "WAVE", 4) != 0) return -4;
  // A RIFF size shorter than the bytes bounds the chunks; a longer one is data that never came.
  int64_t nEnd = static_cast<int64_t>(LE32(pBytes + 4)) + 8;
  if (nEnd > nCount) nEnd = nCount;
  bool bFormat = false, bData = false;
  int64_t nPos = 12;
  while (nPos + 8 <= nEnd && !(bFormat && bData)) {
    const uint8_t* pChunk = pBytes + nPos;
    int64_t nSize = LE32(pChunk + 4);
    int64_t nBody = nPos + 8;
    if (std::memcmp(pChunk, "fmt ", 4) == 0) {
      if (nSize < 16 || nBody + nSize > nEnd) return -4;
      const uint8_t* p = pBytes + nBody;
      pOut->m_nFormatTag = LE16(p);
      pOut->m_nChannels = LE16(p + 2);
      uint32_t nRate = LE32(p + 4);
      pOut->m_nBlockAlign = LE16(p + 12);
      pOut->m_nBitsPerSample = LE16(p + 14);
      if (nRate == 0 || nRate > 0x7FFFFFFFu || pOut->m_nChannels == 0 || pOut->m_nBlockAlign == 0 ||
          pOut->m_nBitsPerSample == 0)
        return -4;
      pOut->m_nSampleRate = static_cast<int32_t>(nRate);
      bFormat = true;
    } else if (std::memcmp(pChunk, "data", 4) == 0) {
      // A data chunk cut short plays what arrived.
      if (nBody + nSize > nEnd) nSize = nEnd - nBody;
      pOut->m_nDataOffset = static_cast<int32_t>(nBody);
      pOut->m_nDataSize = static_cast<int32_t>(nSize);
      bData = true;
    }
    // Chunks are padded to an even size.
    nPos = nBody + nSize + (nSize & 1);
  }
  if (!bFormat || !bData) {
    std::memset(pOut, 0, sizeof(*pOut));
    return -4;
  }
  pOut->m_nSampleCount = pOut->m_nDataSize / pOut->m_nBlockAlign;
  return 7;
}
