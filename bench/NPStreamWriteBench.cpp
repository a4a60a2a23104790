// The ~50 MB stream of the stream-load benchmark through the plug-in's Write body, in
// the pieces WriteReady asks for but never more than 8 KiB or 64 KiB at once (as
// browsers deliver), against a plain copy of the same pieces plus zlib's inflate of the
// same blocks, and against the engine's downloader fed the same pieces directly. The
// paired cases time the plug-in's Write and the copy plus inflate in turn in one
// process and report the medians of the pairs.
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
#include "CZDownloadRequest.h"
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
#include "CZWebBrowserNPBase.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZWebBrowser.h"
#include "ZBenchPairs.h"
#include "ZBenchStream.h"
#include "ZBenchStreamInflate.h"
#include "ZNPBrowserCalls.h"
#include "ZNPStreams.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

// A player with no window: it takes the stream and starts nothing that draws.
class CZBenchPlayer : public CZWebBrowserNPBase {
 public:
  explicit CZBenchPlayer(NPP instance) : CZWebBrowserNPBase(instance, NP_EMBED) {}
  int StartPlayer() override { return kZOk; }
  // Keeps the state before passing the call on, so that WriteOnce can read it after the stream has
  // been destroyed.
  void OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) override {
    m_nFinalState = nState;
    CZWebBrowserNPBase::OnDownloadFinished(pRequest, nState);
  }
  void SetKeyboardFocus(bool) override {}
  int AttachViewer() override { return kZOk; }
  void DetachViewer() override {}
  bool CheckForUpgrade() override { return false; }
  void SetMouseCapture(bool) override {}
  void InvalidateView(const SZWindowRect*, bool) override {}
  void GetViewScreenRect(SZWindowRect& out) override { GetViewRect(out); }
  void GetViewRect(SZWindowRect& out) override { out = {0, 0, 60, 80}; }
  int GetCursorPosition(int16_t& x, int16_t& y) override {
    x = y = 0;
    return kZFail;
  }
  // Stays -1 until a download reports that it has finished.
  int32_t m_nFinalState = -1;
};

// The browser as far as the stream bodies reach it: its version word.
void InstallBrowser() {
  // Static, so the table's address stays valid after this function returns. Apart from size and
  // version its entries are zero, so the function pointers are null and no browser function can be
  // called through it.
  static NPNetscapeFuncs s_browser = [] {
    NPNetscapeFuncs b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.version = 24;
    return b;
  }();
  ZNPSetBrowserFuncs(&s_browser, kZNPTableBytesThroughConvertPoint, 24);
}

// Loaded means one world holding three objects, which is what the bench stream must produce. The
// order of the tests matters: the framework may be null, and world 0 is fetched only once the
// count is known to be 1.
bool Loaded(CZFramework* pFramework) {
  return pFramework && pFramework->GetUniverse()->GetWorldCount() == 1 &&
         pFramework->GetUniverse()->GetWorld(0)->GetObjects().GetCount() == 3;
}

// One stream through the Write body in pieces of at most nCap; false unless it loaded.
bool WriteOnce(const SZBenchStream& s, int32_t nCap) {
  // The instance lives on this stack frame and is tied to the player both ways, through the
  // constructor and pdata. The player therefore has to be destroyed before the function returns.
  _NPP npp = {nullptr, nullptr};
  CZBenchPlayer* pPlayer = new CZBenchPlayer(&npp);
  npp.pdata = pPlayer;
  NPStream stream;
  std::memset(&stream, 0, sizeof stream);
  stream.url = "http://bench.invalid/w/main.qvx";
  // The stream announces its full length up front, as a browser does when the server has sent a
  // content length.
  stream.end = static_cast<uint32_t>(s.m_Bytes.size());
  uint16_t nType = 0;
  // Only NP_NORMAL will do, since the loop below delivers the data by pushing it through Write.
  bool bOk = ZNPNewStream(pPlayer, &stream, &nType) == NPERR_NO_ERROR && nType == NP_NORMAL;
  const int32_t nSize = static_cast<int32_t>(s.m_Bytes.size());
  int32_t nPos = 0;
  while (bOk && nPos < nSize) {
    // A piece is the smallest of what WriteReady asks for, the cap and what is left. If it asks
    // for 100000 with a cap of 8192 and 5000 bytes left, 5000 are offered. An answer of zero or
    // less ends the loop, which would otherwise spin without moving nPos.
    int32_t n = ZNPWriteReady(pPlayer, &stream);
    if (n <= 0) break;
    if (n > nCap) n = nCap;
    if (n > nSize - nPos) n = nSize - nPos;
    // Write may take fewer bytes than offered. nPos moves by what was taken, so the rest is
    // offered again on the next pass. A negative result or zero stops the loop, and the size test
    // below then turns that into a failure.
    const int32_t nTaken = ZNPWrite(pPlayer, &stream, nPos, n, const_cast<uint8_t*>(s.m_Bytes.data()) + nPos);
    if (nTaken <= 0) break;
    nPos += nTaken;
  }
  // The world is inspected while the player still has its framework. The final state is read only
  // after ZNPDestroyStream, and both must be right for the run to count.
  bOk = bOk && nPos == nSize && Loaded(pPlayer->GetFramework());
  ZNPDestroyStream(pPlayer, &stream, NPRES_DONE);
  bOk = bOk && pPlayer->m_nFinalState == CZDownloadRequest::kStateCompleted;
  // Teardown comes before Destroy, and pdata is cleared in between so that the instance doesn't
  // keep a pointer to a deleted player.
  pPlayer->Teardown();
  npp.pdata = nullptr;
  CZWebBrowserNPBase::Destroy(pPlayer);
  return bOk;
}

// The floor: the same bytes copied in pieces of the cap, and every block inflated.
bool CopyAndInflateOnce(const SZBenchStream& s, size_t nCap, std::vector<uint8_t>& copy,
                        std::vector<uint8_t>& out) {
  for (size_t nPos = 0; nPos < s.m_Bytes.size(); nPos += nCap) {
    // The last piece is cut to the remainder: 20000 bytes with a cap of 8192 are copied as 8192,
    // 8192 and 3616. The copy buffer must be at least as large as the stream.
    const size_t n = s.m_Bytes.size() - nPos < nCap ? s.m_Bytes.size() - nPos : nCap;
    std::memcpy(copy.data() + nPos, s.m_Bytes.data() + nPos, n);
  }
  // Makes the compiler assume the copied bytes are read, so it can't drop the memcpy calls whose
  // result nothing here uses.
  benchmark::ClobberMemory();
  return ZInflateBenchBlocks(s, out);
}

void BM_WriteThroughPlugin(benchmark::State& state) {
  const SZBenchStream& s = Stream();
  InstallBrowser();
  for (auto _ : state) {
    if (!WriteOnce(s, static_cast<int32_t>(state.range(0)))) {
      state.SkipWithError("the stream did not load");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.m_Bytes.size()));
}
BENCHMARK(BM_WriteThroughPlugin)->Arg(8 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// The engine's downloader alone, fed the same pieces.
class CZBenchHost : public IZWebBrowser {
 public:
  CZBenchHost() : m_pFramework(nullptr) {}
  // The framework is torn down before it is deleted. It is null if the stream never got as far as
  // asking for a world.
  ~CZBenchHost() {
    if (m_pFramework) {
      m_pFramework->Teardown();
      delete m_pFramework;
    }
  }
  // Copying is ruled out because two hosts holding the same framework would both delete it.
  CZBenchHost(const CZBenchHost&) = delete;
  CZBenchHost& operator=(const CZBenchHost&) = delete;

  CZFramework* GetFramework() override { return m_pFramework; }
  // Creates the framework on the first call and keeps it on later ones, so GetFramework returns
  // null until a world has been asked for.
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

void BM_DownloaderAlone(benchmark::State& state) {
  const SZBenchStream& s = Stream();
  const uint32_t nCap = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // The host is declared before the downloader, so it is destroyed after it and the framework
    // outlives the downloader that loads into it.
    CZBenchHost host;
    CZMemoryDownloaderZWS downloader;
    downloader.Init(&host, nullptr);
    const uint32_t nSize = static_cast<uint32_t>(s.m_Bytes.size());
    uint32_t nPos = 0;
    int nResult = kZOk;
    while (nPos < nSize && nResult >= 0) {
      // Plays the part of WriteReady: the bytes still missing from what the downloader wants next.
      // When nothing is missing, one byte is offered so that the loop still moves on. The 64-bit
      // type keeps the difference signed for that test.
      int64_t n = downloader.GetBytesNeeded() - downloader.GetBytesGathered();
      if (n <= 0) n = 1;
      if (n > nCap) n = nCap;
      if (n > nSize - nPos) n = nSize - nPos;
      uint32_t nConsumed = 0;
      nResult = downloader.OnDataArrived(static_cast<uint32_t>(n), s.m_Bytes.data() + nPos, nConsumed);
      // Without this break, a call that succeeds but consumes nothing would repeat for ever. The
      // status test after the loop catches the unfinished load.
      if (nConsumed == 0) break;
      nPos += nConsumed;
    }
    if (nResult < 0 || downloader.GetStatus() != CZDownloaderZWS::kStatusCompleted ||
        !Loaded(host.GetFramework())) {
      state.SkipWithError("the stream did not load");
      break;
    }
    downloader.Close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.m_Bytes.size()));
}
BENCHMARK(BM_DownloaderAlone)->Arg(8 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

void BM_MemcpyAndInflate(benchmark::State& state) {
  const SZBenchStream& s = Stream();
  std::vector<uint8_t> copy(s.m_Bytes.size());
  // Sized for the largest block so that one buffer serves them all. Both buffers are allocated
  // before the loop, which keeps allocation out of the measured time.
  std::vector<uint8_t> out(static_cast<size_t>(s.m_nLargestBlock));
  for (auto _ : state) {
    if (!CopyAndInflateOnce(s, static_cast<size_t>(state.range(0)), copy, out)) {
      state.SkipWithError("uncompress failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.m_Bytes.size()));
}
BENCHMARK(BM_MemcpyAndInflate)->Arg(8 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// The Write body and the copy plus inflate in turn, one pair an iteration.
void BM_WritePaired(benchmark::State& state) {
  const SZBenchStream& s = Stream();
  InstallBrowser();
  const int32_t nCap = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> copy(s.m_Bytes.size());
  std::vector<uint8_t> out(static_cast<size_t>(s.m_nLargestBlock));
  CZPairedRuns runs;
  bool bOk = true;
  // The work stands to the left of && on purpose. With bOk first, one failure would short-circuit
  // the later calls and the remaining pairs would time nothing. Failure is reported once, after
  // the loop.
  for (auto _ : state)
    runs.RunPair([&] { bOk = WriteOnce(s, nCap) && bOk; },
                 [&] { bOk = CopyAndInflateOnce(s, static_cast<size_t>(nCap), copy, out) && bOk; });
  if (!bOk) state.SkipWithError("the stream did not load");
  runs.Report(state, "copy_inflate");
}
BENCHMARK(BM_WritePaired)->Arg(8 * 1024)->Arg(64 * 1024)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
