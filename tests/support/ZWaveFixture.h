// WAVE files built by code for the sound tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline void ZPutLE(std::vector<uint8_t>& v, uint32_t n, int nBytes) {
  for (int i = 0; i < nBytes; ++i) v.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

inline void ZPutTag(std::vector<uint8_t>& v, const char* sz) {
  v.insert(v.end(), sz, sz + 4);
}

// A PCM WAVE of silent frames; an extra chunk of odd length before the data
// when asked, to exercise the padding rule.
inline std::vector<uint8_t> ZMakeWave(int nChannels, uint32_t nRate, int nBits, uint32_t nFrames,
                                      bool bOddChunk = false) {
  std::vector<uint8_t> v;
  uint32_t nAlign = static_cast<uint32_t>(nChannels * nBits / 8);
  uint32_t nData = nAlign * nFrames;
  ZPutTag(v, "RIFF");
  ZPutLE(v, 0, 4);  // patched below
  ZPutTag(v, "WAVE");
  ZPutTag(v, "fmt ");
  ZPutLE(v, 16, 4);
  ZPutLE(v, 1, 2);
  ZPutLE(v, static_cast<uint32_t>(nChannels), 2);
  ZPutLE(v, nRate, 4);
  ZPutLE(v, nRate * nAlign, 4);
  ZPutLE(v, nAlign, 2);
  ZPutLE(v, static_cast<uint32_t>(nBits), 2);
  if (bOddChunk) {
    ZPutTag(v, "LIST");
    ZPutLE(v, 3, 4);
    v.insert(v.end(), {'a', 'b', 'c', 0});  // 3 bytes and the pad
  }
  ZPutTag(v, "data");
  ZPutLE(v, nData, 4);
  v.insert(v.end(), nData, 0);
  uint32_t nRiff = static_cast<uint32_t>(v.size() - 8);
  std::memcpy(&v[4], &nRiff, 4);  // little-endian hosts only build fixtures
  return v;
}
