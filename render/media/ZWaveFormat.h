// Reads the format of WAVE (RIFF) data: every chunk size is checked against
// the bytes that are there, so truncated or hostile data is refused, never overread.
#pragma once

#include <cstdint>

struct SZWaveFormat {
  int32_t m_nFormatTag;  // 1 PCM, 3 float, ...
  int32_t m_nChannels;
  int32_t m_nSampleRate;  // samples per second
  int32_t m_nBlockAlign;  // bytes per sample frame
  int32_t m_nBitsPerSample;
  int32_t m_nSampleCount;  // sample frames in the data chunk
  int32_t m_nDataOffset;   // where the samples start
  int32_t m_nDataSize;     // bytes of samples
};

// 7, or -4 when the bytes are not a WAVE sound with a usable format and data.
int ZParseWave(const uint8_t* pBytes, int32_t nCount, SZWaveFormat* pOut);
