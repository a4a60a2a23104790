// The yardstick the stream benchmarks set beside a load: zlib alone inflating
// every block of the bench stream.
#pragma once

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "ZBenchStream.h"

// Every block inflated into out, which holds the largest block; false if one fails.
inline bool ZInflateBenchBlocks(const SZBenchStream& s, std::vector<uint8_t>& out) {
  for (const SZBenchBlock& b : s.m_Blocks) {
    uLongf n = static_cast<uLongf>(b.m_nDeclaredSize);
    if (uncompress(out.data(), &n, b.m_Stored.data(), static_cast<uLong>(b.m_Stored.size())) != Z_OK)
      return false;
    benchmark::DoNotOptimize(out.data());
  }
  benchmark::ClobberMemory();
  return true;
}
