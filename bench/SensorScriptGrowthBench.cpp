// Loads whose size a stream sets: a time sensor's times and a sensor's event
// ports read from their stream records, and a walk over every reference of a
// script (what a custom action does when it links to the entities its script
// reads). Each runs with 10^4 and 10^5 elements: ten times the input should
// cost at most twelve times the time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "CZCustomAction.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZScriptMap.h"
#include "CZTimeSensor.h"

namespace {

void Prepare(CZPersistContext& context) {
  context.SetStreamMode(2);
  context.SetVersion(5, 0, 94, 0);
}

std::vector<uint8_t> BytesOf(const CZOMemoryStream& out) {
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// The data part of a time sensor with n ascending times.
std::vector<uint8_t> TimesRecord(int n) {
  CZOMemoryStream out;
  Prepare(out);
  CZTimeSensor blank;
  blank.CZUniverseSensor::WriteData(out);
  out.WriteLong(n);
  for (int i = 0; i < n; ++i) out.WriteFloat(static_cast<float>(i) * 0.01f);
  return BytesOf(out);
}

// The references part of a sensor with n ports, each without triggers.
std::vector<uint8_t> PortsRecord(int n) {
  CZOMemoryStream empty;
  Prepare(empty);
  CZTimeSensor blank;
  blank.WriteReferences(empty);
  std::vector<uint8_t> bytes = BytesOf(empty);
  bytes.resize(bytes.size() - 4);  // the port count closes the part
  CZOMemoryStream out;
  Prepare(out);
  out.WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  out.WriteLong(n);
  for (int i = 0; i < n; ++i) {
    out.WriteLong(0);
    out.WriteCString("AtTime");
  }
  return BytesOf(out);
}

void BM_TimeSensorTimes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<uint8_t> bytes = TimesRecord(n);
  for (auto _ : state) {
    CZTimeSensor sensor;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    Prepare(in);
    int nResult = sensor.ReadData(in);
    if (nResult < 0 || sensor.GetTimeCount() != n) state.SkipWithError("times not read");
    benchmark::DoNotOptimize(nResult);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SensorPorts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<uint8_t> bytes = PortsRecord(n);
  for (auto _ : state) {
    CZTimeSensor sensor;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    Prepare(in);
    int nResult = sensor.ReadReferences(in);
    if (nResult < 0 || sensor.GetEventPortCount() != n) state.SkipWithError("ports not read");
    benchmark::DoNotOptimize(nResult);
    state.PauseTiming();
    sensor.Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScriptReferenceWalk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Each entity is read by ten references in a row, as a script reads several
  // parameters of one object.
  const int nEntities = n / 10;
  std::vector<std::unique_ptr<CZNullObject>> objects;
  objects.reserve(static_cast<size_t>(nEntities));
  for (int i = 0; i < nEntities; ++i) objects.emplace_back(new CZNullObject());
  CZJSNode* pRoot = ZCreateScriptNode(kZClassJSArgumentList);
  pRoot->GrowChildren(n);
  for (int i = 0; i < n; ++i) {
    auto* pRef = static_cast<CZJSNode_WorldIdentifier*>(ZCreateScriptNode(kZClassJSWorldIdentifier));
    pRef->Bind(objects[static_cast<size_t>(i / 10)].get(), kZParamObjTransparency, 0);
    pRoot->SetChildAt(i, pRef);
  }
  CZScriptMap map;
  map.SetScriptTree(pRoot);
  CZCustomAction action;
  for (auto _ : state) {
    // Linking walks every reference and registers with each distinct entity.
    action.SetScript(&map, nullptr, kZParamObjTransparency, 0, 0);
    action.SetScript(nullptr, nullptr, kZParamObjTransparency, 0, 0);
  }
  if (objects.back()->GetReaderActions().GetCount() != 0) state.SkipWithError("still linked");
  state.SetItemsProcessed(state.iterations() * n);
  action.Reset();
  map.Reset();
}

BENCHMARK(BM_TimeSensorTimes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SensorPorts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptReferenceWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The heap keeps what an iteration frees: each iteration then measures the load,
// not the pages the allocator hands back to the system and takes again.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
