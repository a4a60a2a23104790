// Reading mixed primitives from a memory stream, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

constexpr int kTargetBytes = 50 * 1024 * 1024;

// One pattern of fields as a world record might hold them: 32 bytes a round.
const CZOMemoryStream& MixedData() {
  static CZOMemoryStream* s_pOut = [] {
    auto* pOut = new CZOMemoryStream;
    for (int i = 0; pOut->GetSize() < kTargetBytes; ++i) {
      pOut->WriteWord(static_cast<uint16_t>(i));
      pOut->WriteLong(i * 7);
      pOut->WriteFloat(i * 0.5f);
      pOut->WriteFloat(i * 0.25f);
      pOut->WriteFloat(i * 0.125f);
      pOut->WriteByte(static_cast<uint8_t>(i));
      pOut->WriteBool(i & 1);
      pOut->WriteULong(static_cast<uint32_t>(i));
      pOut->WriteCString("node");
      pOut->WriteShort(static_cast<int16_t>(-i));
      pOut->WriteFlags3(true, false, i & 2);
    }
    return pOut;
  }();
  return *s_pOut;
}

void BM_ReadMixedPrimitives(benchmark::State& state) {
  const CZOMemoryStream& data = MixedData();
  for (auto _ : state) {
    CZIMemoryStream in(data.GetData(), data.GetSize());
    uint16_t w;
    int32_t l;
    float f1, f2, f3;
    uint8_t b;
    bool t, b0, b1, b2;
    uint32_t u;
    int16_t sh;
    const char* szText;
    uint64_t nSum = 0;
    while (in.GetBytesLeft() > 0) {
      in.ReadWord(w);
      in.ReadLong(l);
      in.ReadFloat(f1);
      in.ReadFloat(f2);
      in.ReadFloat(f3);
      in.ReadByte(b);
      in.ReadBool(t);
      in.ReadULong(u);
      in.ReadCString(&szText);
      in.ReadShort(sh);
      if (in.ReadFlags3(b0, b1, b2) < 0) break;
      nSum += w + static_cast<uint32_t>(l) + u + b + static_cast<uint16_t>(sh) + (f1 + f2 + f3 > 0);
    }
    benchmark::DoNotOptimize(nSum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetSize());
}
BENCHMARK(BM_ReadMixedPrimitives)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  const CZOMemoryStream& data = MixedData();
  std::vector<uint8_t> copy(static_cast<size_t>(data.GetSize()));
  for (auto _ : state) {
    std::memcpy(copy.data(), data.GetData(), copy.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetSize());
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
