#include "ZWaveFormat.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr int32_t kFormatPcm = 1;
constexpr int32_t kFormatMsAdpcm = 2;
constexpr int32_t kFormatFloat = 3;
constexpr int32_t kFormatALaw = 6;
constexpr int32_t kFormatMuLaw = 7;
constexpr int32_t kFormatImaAdpcm = 0x11;
constexpr int32_t kFormatExtensible = 0xFFFE;

// Sample frames in the first nBytes of one ADPCM block: each channel's header
// holds the first one (MS: two) samples, then every byte two more.
int64_t AdpcmSamplesIn(int32_t nFormatTag, int64_t nBytes, int32_t nChannels) {
  int64_t nHeader = (nFormatTag == kFormatMsAdpcm ? 7 : 4) * int64_t(nChannels);
  if (nBytes < nHeader) return 0;
  int64_t nSamples = (nBytes - nHeader) * 2 / nChannels;
  return nSamples + (nFormatTag == kFormatMsAdpcm ? 2 : 1);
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
  int64_t nSamplesPerBlock = 0, nFactSamples = -1;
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
      // Compressed blocks name how many sample frames each holds.
      if (nSize >= 20 && LE16(p + 16) >= 2) nSamplesPerBlock = LE16(p + 18);
      bFormat = true;
    } else if (std::memcmp(pChunk, "fact", 4) == 0 && nSize >= 4 && nBody + 4 <= nEnd) {
      nFactSamples = LE32(pBytes + nBody);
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
  int32_t nTag = pOut->m_nFormatTag;
  // One frame a block.
  if (nTag == kFormatPcm || nTag == kFormatFloat || nTag == kFormatALaw || nTag == kFormatMuLaw ||
      nTag == kFormatExtensible) {
    pOut->m_nSampleCount = pOut->m_nDataSize / pOut->m_nBlockAlign;
    return 7;
  }
  if (nTag != kFormatMsAdpcm && nTag != kFormatImaAdpcm) {
    // A block of another coding holds an unknown number of frames: only its own count tells.
    if (nFactSamples < 0) {
      std::memset(pOut, 0, sizeof(*pOut));
      return -4;
    }
    pOut->m_nSampleCount = static_cast<int32_t>(nFactSamples > 0x7FFFFFFF ? 0x7FFFFFFF : nFactSamples);
    return 7;
  }
  // ADPCM: whole blocks of the named size, then what the last, shorter block holds.
  int64_t nFull = AdpcmSamplesIn(nTag, pOut->m_nBlockAlign, pOut->m_nChannels);
  if (nSamplesPerBlock <= 0 || nSamplesPerBlock > nFull) nSamplesPerBlock = nFull;
  if (nSamplesPerBlock <= 0) {
    std::memset(pOut, 0, sizeof(*pOut));
    return -4;
  }
  int64_t nBlocks = pOut->m_nDataSize / pOut->m_nBlockAlign;
  int64_t nRest = pOut->m_nDataSize % pOut->m_nBlockAlign;
  int64_t nSamples =
      nBlocks * nSamplesPerBlock + std::min(nSamplesPerBlock, AdpcmSamplesIn(nTag, nRest, pOut->m_nChannels));
  // The fact chunk, where there is one, drops the padding of the last block.
  if (nFactSamples >= 0 && nFactSamples < nSamples) nSamples = nFactSamples;
  pOut->m_nSampleCount = static_cast<int32_t>(nSamples > 0x7FFFFFFF ? 0x7FFFFFFF : nSamples);
  return 7;
}
