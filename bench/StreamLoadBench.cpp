// Loading a ~50 MB stream through the progressive downloader in 16 KB pieces,
// against zlib's inflate alone on the same blocks and a plain copy of the same
// bytes. Block 0 is a small world written by the persister; every other block
// holds compressed geometry-like records for data maps the world does not have,
// so the reader passes over each by its length once the block is inflated.
// A second stream holds one 64 MB block, fed in the same pieces, against
// inflating that block alone. The paired cases time the load and the inflate
// in turn in one process and report the medians of the pairs.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "CZAnimKey.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFileHeaderReaderZWS.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMemoryDownloaderZWS.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#include "CZPosixPlatformServices.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZWebBrowser.h"
#include "ZBenchPairs.h"
#include "ZBenchStream.h"
#include "ZBenchStreamInflate.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

constexpr uint32_t kPieceBytes = 16 * 1024;
// One block of 64 MB inflated, in as many records.
constexpr int kLargeBlockRecords = 64 * 1024 * 1024 / (kFloatsPerRecord * 4 + 8);

// The world block and one data block of 64 MB inflated.
const SZBenchStream& LargeBlockStream() {
  static SZBenchStream* s_pStream = [] {
    ZStartServices();
    RegisterPlayerClasses();
    auto* p = new SZBenchStream;
    p->m_Blocks.push_back(Compressed(WorldBlockBytes(), kZBlockTypeWorld));
    p->m_Blocks.push_back(Compressed(GeometryBlockBytes(0, kLargeBlockRecords), 2));
    Assemble(p);
    return p;
  }();
  return *s_pStream;
}

// The smallest browser side: one framework, made when the world arrives.
class CZBenchHost : public IZWebBrowser {
 public:
  CZBenchHost() : m_pFramework(nullptr) {}
  ~CZBenchHost() {
    if (m_pFramework) {
      m_pFramework->Teardown();
      delete m_pFramework;
    }
  }
  CZBenchHost(const CZBenchHost&) = delete;
  CZBenchHost& operator=(const CZBenchHost&) = delete;

  CZFramework* GetFramework() override { return m_pFramework; }
  void PrepareNewWorld() override {
    if (!m_pFramework) {
      m_pFramework = new CZFramework(false, false);
      m_pFramework->Init(nullptr, 0, nullptr);
    }
  }
  bool OnWorldBlockLoaded() override { return false; }
  int StartPlayer() override { return kZOk; }
  void StartClock() override {
    if (m_pFramework) m_pFramework->ResumeWorld();
  }
  void StartUserInteractions() override {}
  // Nothing else of a browser is asked for while a stream loads from memory.
  void OnDownloadProgress(CZDownloadRequest*, float) override {}
  void OnDataDownloaded(CZDownloadRequest*, const CZFileSpec&) override {}
  void OnDownloadFinished(CZDownloadRequest*, int32_t) override {}
  void StopPlayer() override {}
  void StopClock() override {}
  void StopUserInteractions() override {}
  void SetPlaying(bool) override {}
  void RunQueuedScript() override {}
  int CallPageFunction(const SZPageCall&, SZScriptContext*) override { return kZFail; }
  int OpenURL(const char*, bool) override { return kZFail; }
  int StartDownload(CZDownloadRequest*) override { return kZFail; }
  int CancelDownload(CZDownloadRequest*) override { return kZFail; }
  int LoadStreamURL() override { return 0; }
  void OpenPlayerDownloadPage() override {}
  bool IsDownloadInProgress() override { return false; }
  int ResolveURL(const char*, CZString*) override { return kZFail; }
  void SetKeyboardFocus(bool) override {}
  void CancelAllDownloads(bool) override {}
  int AttachViewer() override { return kZFail; }
  void DetachViewer() override {}
  bool CheckForUpgrade() override { return false; }

 private:
  CZFramework* m_pFramework;  // owned
};

// One load of the stream in pieces of 16 KB; false unless the world arrived whole.
bool LoadOnce(const SZBenchStream& s) {
  CZBenchHost host;
  CZMemoryDownloaderZWS downloader;
  downloader.Init(&host, nullptr);
  int nResult = kZOk;
  for (size_t nPos = 0; nPos < s.m_Bytes.size() && nResult >= 0; nPos += kPieceBytes) {
    const size_t n = s.m_Bytes.size() - nPos < kPieceBytes ? s.m_Bytes.size() - nPos : kPieceBytes;
    uint32_t nConsumed = 0;
    nResult = downloader.OnDataArrived(static_cast<uint32_t>(n), s.m_Bytes.data() + nPos, nConsumed);
  }
  const bool bLoaded = nResult >= 0 && downloader.GetStatus() == CZDownloaderZWS::kStatusCompleted &&
                       host.GetFramework() && host.GetFramework()->GetUniverse()->GetWorldCount() == 1 &&
                       host.GetFramework()->GetUniverse()->GetWorld(0)->GetObjects().GetCount() == 3;
  downloader.Close();
  return bLoaded;
}

void LoadThroughDownloader(benchmark::State& state, const SZBenchStream& s) {
  for (auto _ : state) {
    if (!LoadOnce(s)) {
      state.SkipWithError("the stream did not load");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.m_Bytes.size()));
}
void InflateBlocksAlone(benchmark::State& state, const SZBenchStream& s) {
  std::vector<uint8_t> out(static_cast<size_t>(s.m_nLargestBlock));
  for (auto _ : state) {
    if (!ZInflateBenchBlocks(s, out)) {
      state.SkipWithError("uncompress failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.m_Bytes.size()));
}

// The load and the inflate alone in turn, one pair an iteration.
void LoadPaired(benchmark::State& state, const SZBenchStream& s) {
  std::vector<uint8_t> out(static_cast<size_t>(s.m_nLargestBlock));
  CZPairedRuns runs;
  bool bOk = true;
  for (auto _ : state)
    runs.RunPair([&] { bOk = LoadOnce(s) && bOk; }, [&] { bOk = ZInflateBenchBlocks(s, out) && bOk; });
  if (!bOk) state.SkipWithError("the stream did not load");
  runs.Report(state, "inflate");
}

void BM_LoadPaired(benchmark::State& state) {
  LoadPaired(state, Stream());
}
BENCHMARK(BM_LoadPaired)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_LoadLargeBlockPaired(benchmark::State& state) {
  LoadPaired(state, LargeBlockStream());
}
BENCHMARK(BM_LoadLargeBlockPaired)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_LoadThroughDownloader(benchmark::State& state) {
  LoadThroughDownloader(state, Stream());
}
BENCHMARK(BM_LoadThroughDownloader)->Unit(benchmark::kMillisecond);

void BM_InflateBlocksAlone(benchmark::State& state) {
  InflateBlocksAlone(state, Stream());
}
BENCHMARK(BM_InflateBlocksAlone)->Unit(benchmark::kMillisecond);

// One 64 MB block in 16 KB pieces: the part buffer grows from nothing to the
// whole stored block while the pieces arrive.
void BM_LoadLargeBlockThroughDownloader(benchmark::State& state) {
  LoadThroughDownloader(state, LargeBlockStream());
}
BENCHMARK(BM_LoadLargeBlockThroughDownloader)->Unit(benchmark::kMillisecond);

void BM_InflateLargeBlockAlone(benchmark::State& state) {
  InflateBlocksAlone(state, LargeBlockStream());
}
BENCHMARK(BM_InflateLargeBlockAlone)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  const SZBenchStream& s = Stream();
  std::vector<uint8_t> copy(s.m_Bytes.size());
  for (auto _ : state) {
    for (size_t nPos = 0; nPos < s.m_Bytes.size(); nPos += kPieceBytes) {
      const size_t n = s.m_Bytes.size() - nPos < kPieceBytes ? s.m_Bytes.size() - nPos : kPieceBytes;
      std::memcpy(copy.data() + nPos, s.m_Bytes.data() + nPos, n);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.m_Bytes.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
