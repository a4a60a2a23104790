// Reading mixed primitives from a memory stream, field by field and by the
// record form, against a hand-written little-endian decode of the same bytes
// (the realistic floor) and a plain copy of them. The paired cases time each form
// and the hand decode in turn in one process and report the medians of the pairs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZBenchPairs.h"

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

uint64_t ReadFieldByField(const CZOMemoryStream& data) {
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
    nSum += w + static_cast<uint32_t>(l) + u + b + static_cast<uint16_t>(sh) + (f1 + f2 + f3 > 0) + t + b0 +
            b1 + b2;
  }
  return nSum;
}

void BM_ReadMixedPrimitives(benchmark::State& state) {
  const CZOMemoryStream& data = MixedData();
  for (auto _ : state) benchmark::DoNotOptimize(ReadFieldByField(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetSize());
}
BENCHMARK(BM_ReadMixedPrimitives)->Unit(benchmark::kMillisecond);

// The fixed fields before the text and after it, each run checked once.
uint64_t ReadRecords(const CZOMemoryStream& data) {
  CZIMemoryStream in(data.GetData(), data.GetSize());
  uint16_t w;
  int32_t l;
  float f1, f2, f3;
  uint8_t b, nFlags;
  bool t;
  uint32_t u;
  int16_t sh;
  const char* szText;
  uint64_t nSum = 0;
  while (in.GetBytesLeft() > 0) {
    in.ReadFields(w, l, f1, f2, f3, b, t, u);
    in.ReadCString(&szText);
    if (in.ReadFields(sh, nFlags) < 0) break;
    nSum += w + static_cast<uint32_t>(l) + u + b + static_cast<uint16_t>(sh) + (f1 + f2 + f3 > 0) + t +
            (nFlags & 1) + ((nFlags >> 1) & 1) + ((nFlags >> 2) & 1);
  }
  return nSum;
}

void BM_ReadMixedRecords(benchmark::State& state) {
  const CZOMemoryStream& data = MixedData();
  for (auto _ : state) benchmark::DoNotOptimize(ReadRecords(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetSize());
}
BENCHMARK(BM_ReadMixedRecords)->Unit(benchmark::kMillisecond);

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// What a careful hand-written reader of this one layout does: one bounds check
// per run of fixed fields, the text found with memchr and copied out.
uint64_t HandDecode(const CZOMemoryStream& data) {
  static char szText[1024];
  const uint8_t* p = data.GetData();
  const uint8_t* const pEnd = p + data.GetSize();
  uint64_t nSum = 0;
  while (pEnd - p >= 24) {
    uint16_t w = static_cast<uint16_t>(p[0] | (p[1] << 8));
    int32_t l = static_cast<int32_t>(Le32(p + 2));
    float f[3];
    for (int k = 0; k < 3; ++k) {
      uint32_t v = Le32(p + 6 + 4 * k);
      std::memcpy(&f[k], &v, 4);
    }
    uint8_t b = p[18];
    bool t = (p[19] & 1) != 0;
    uint32_t u = Le32(p + 20);
    p += 24;
    size_t nScan =
        static_cast<size_t>(pEnd - p) < sizeof szText ? static_cast<size_t>(pEnd - p) : sizeof szText;
    const uint8_t* pNul = static_cast<const uint8_t*>(std::memchr(p, 0, nScan));
    if (!pNul) break;
    std::memcpy(szText, p, static_cast<size_t>(pNul - p) + 1);
    p = pNul + 1;
    if (pEnd - p < 3) break;
    int16_t sh = static_cast<int16_t>(p[0] | (p[1] << 8));
    bool b0 = p[2] & 1, b1 = (p[2] >> 1) & 1, b2 = (p[2] >> 2) & 1;
    p += 3;
    benchmark::DoNotOptimize(szText);
    nSum += w + static_cast<uint32_t>(l) + u + b + static_cast<uint16_t>(sh) + (f[0] + f[1] + f[2] > 0) + t +
            b0 + b1 + b2;
  }
  return nSum;
}

void BM_HandDecodeSameBytes(benchmark::State& state) {
  const CZOMemoryStream& data = MixedData();
  for (auto _ : state) benchmark::DoNotOptimize(HandDecode(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetSize());
}
BENCHMARK(BM_HandDecodeSameBytes)->Unit(benchmark::kMillisecond);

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

// Each form of the stream's reads and the hand decode in turn, one pair an iteration;
// all three must add up alike.
template <uint64_t (*Read)(const CZOMemoryStream&)>
void BM_ReadPaired(benchmark::State& state) {
  const CZOMemoryStream& data = MixedData();
  const uint64_t nExpected = HandDecode(data);
  uint64_t nEngine = 0, nHand = 0;
  CZPairedRuns runs;
  for (auto _ : state) runs.RunPair([&] { nEngine = Read(data); }, [&] { nHand = HandDecode(data); });
  if (nEngine != nExpected || nHand != nExpected) state.SkipWithError("the reads disagree");
  runs.Report(state, "hand");
}
BENCHMARK_TEMPLATE(BM_ReadPaired, ReadFieldByField)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReadPaired, ReadRecords)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
