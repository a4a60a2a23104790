/*
 * Renders a camera's view of a world into an RGB image, in slices that fit a caller's time budget.
 * Start needs a configured tracer, a camera and an image size, with the camera set before the
 * size; Start and Continue then drive RunStages, and AdvanceStage decides which stage follows.
 * Redo marks tell the stages what must be rebuilt and what may be kept from an earlier run. The
 * sampling work is cut into tiles and chunks of tiles, run in a TBB arena with per-thread data or
 * on the calling thread with a single set. The lists of materials and textures hold references of
 * their own and share entries between users.
 */
#include "CZRayTracer.h"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZImageBuffer.h"
#include "CZImageMap.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZRTLight.h"
#include "CZRTMaterial.h"
#include "CZRTTexture.h"
#include "CZTextureBuffer.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "IZRTDriverHooks.h"
#include "IZViewerMgr.h"
#include "SZMultithreadingContext.h"
#include "ZPixelFormat.h"

// Kept out of the loop bodies' fast path, so that what runs on every body
// call stays small enough to inline into the loop's own task code.
#if defined(__GNUC__)
#define ZRT_COLD __attribute__((noinline, cold))
#elif defined(_MSC_VER)
#define ZRT_COLD __declspec(noinline)
#else
#define ZRT_COLD
#endif

// The body of a loop without the task pool, on the calling thread's data.
inline void CZRayTracer::TileBody(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                                  long nBegin, long nEnd) {
  // Data that was readied for this loop's buffer sizes by this tracer goes straight to work. When
  // the preparation fails the tiles are left undone and m_bTaskFailed is set, which the calling
  // thread checks after the loop.
  if ((data.m_nReadyGeneration != m_Loop.m_nGeneration || data.m_pRayTracer != this) &&
      !PrepareTaskData(data))
    return;
  if (m_Loop.m_bTileWork) RunRange(data, traversal, nBegin, nEnd);
}

// Turns loop indices into tiles. With an item list an index is a position in m_LoopItems; without
// one it is an offset from m_nFirstTile, so a first tile of 64 and a range of 0 to 8 run tiles 64
// to 71.
void CZRayTracer::RunRange(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, long nBegin,
                           long nEnd) {
  if (m_Loop.m_bItemList)
    for (long i = nBegin; i < nEnd; ++i) RunItem(data, traversal, m_LoopItems[static_cast<size_t>(i)]);
  else
    for (long i = nBegin; i < nEnd; ++i)
      RunItem(data, traversal, static_cast<int32_t>(m_Loop.m_nFirstTile + i));
}

namespace {

// Each thread's last look-up in a set of thread-local containers, so that a
// body finds its data without searching the containers again, and the loop
// number its data was last found ready for, so that a body of a later loop
// of that number need not look at the data at all. A set's number is never
// reused, so an entry of a set that is gone or cleared never matches.
struct SZRTLocalLookup {
  // Zero matches no set, because the numbering starts at 1, so a new thread's first body goes to
  // the containers.
  uint64_t m_nSets = 0;
  uint32_t m_nReadyGeneration = 0;
  CZRTTaskData_RayTracing* m_pData = nullptr;
  CZRTTaskData_Traversal* m_pTraversal = nullptr;
};
thread_local SZRTLocalLookup t_LocalLookup;
// Atomic and shared by the tracers of the process, since one thread's look-up entry may serve
// several of them in turn. Taking a number hands out the old value and steps the counter, so no
// two sets get the same one.
std::atomic<uint64_t> g_nNextSetsNumber{1};

}  // namespace

// What a loop body needs of the ray tracer beyond its fast path: the
// thread's data from the containers, made ready for the loop, then the
// range's tiles on it.
class CZRTChunkBody {
 public:
  // Works in two steps that are skipped when their result is still good: finding the thread's
  // data, which depends on the set number, and readying it, which depends on the loop's
  // generation. Both are tested again here because the caller's quick test also lets through
  // bodies that have tiles to run.
  ZRT_COLD static void Run(CZRayTracer* pTracer, SZRTTaskDataSets* pSets, uint64_t nSets,
                           uint32_t nGeneration, bool bTileWork, const tbb::blocked_range<long>& range) {
    SZRTLocalLookup& lookup = t_LocalLookup;
    if (lookup.m_nSets != nSets) {
      lookup.m_pData = &pSets->m_RayTracing.local();
      lookup.m_pTraversal = &pSets->m_Traversal.local();
      lookup.m_nSets = nSets;
      // The new data's state is unknown to this entry, and a generation number from another set
      // would say nothing about it. Nought is never a loop's generation, so the test below has to
      // look at the data itself.
      lookup.m_nReadyGeneration = 0;
    }
    if (lookup.m_nReadyGeneration != nGeneration) {
      CZRTTaskData_RayTracing& data = *lookup.m_pData;
      if ((data.m_nReadyGeneration != nGeneration || data.m_pRayTracer != pTracer) &&
          !pTracer->PrepareTaskData(data))
        return;
      // Written only after the data is known to be ready. A failed preparation returns above and
      // leaves the old number, so the next body on this thread does not take the data for ready.
      lookup.m_nReadyGeneration = nGeneration;
    }
    if (bTileWork) pTracer->RunRange(*lookup.m_pData, *lookup.m_pTraversal, range.begin(), range.end());
  }
};

namespace {

// The body of one sample stage's parallel loop. On every call it reads only
// its own copy of the loop's number and the thread's look-up entry; a body
// without tile work whose data is ready returns there. It has no linkage
// outside this file, so that the task pool's code for it can be inlined
// here in full, as for a plain loop.
class CZRTLoopBody {
 public:
  // The loop's values are copied in rather than read through the tracer, so the quick test in the
  // call operator touches no memory that other threads share.
  CZRTLoopBody(CZRayTracer* pTracer, SZRTTaskDataSets* pSets, uint64_t nSets, uint32_t nGeneration,
               bool bTileWork)
      : m_pTracer(pTracer),
        m_pSets(pSets),
        m_nSets(nSets),
        m_nGeneration(nGeneration),
        m_bTileWork(bTileWork) {}
  void operator()(const tbb::blocked_range<long>& range) const {
    const SZRTLocalLookup& lookup = t_LocalLookup;
    if (!m_bTileWork && lookup.m_nSets == m_nSets && lookup.m_nReadyGeneration == m_nGeneration) return;
    CZRTChunkBody::Run(m_pTracer, m_pSets, m_nSets, m_nGeneration, m_bTileWork, range);
  }

 private:
  CZRayTracer* m_pTracer;
  SZRTTaskDataSets* m_pSets;
  uint64_t m_nSets;
  uint32_t m_nGeneration;
  bool m_bTileWork;
};

// NaN takes the lower bound.
float ClampF(float f, float fLow, float fHigh) {
  if (!(f >= fLow)) return fLow;
  return f > fHigh ? fHigh : f;
}

// The setters compare counts unsigned: a negative count reads as a very large one.
int32_t AtMost(int32_t n, uint32_t nMax) {
  // A negative count ends at the maximum, not at nought: AtMost(-1, 1000) gives 1000, while 0 and
  // 1000 pass unchanged and 1001 becomes 1000.
  return static_cast<uint32_t>(n) > nMax ? static_cast<int32_t>(nMax) : n;
}

// For 0.1 the product is about 25.5, less the near-half 25.0, which gives 25. The offset stays
// just under a half because std::lround rounds halves away from zero: a threshold of 0 would give
// -0.5 and so -1, where it now gives 0.
int32_t ContrastByte(float fThreshold) {
  // floor(255 x threshold), worked as the nearest integer below the half step.
  return static_cast<int32_t>(std::lround(255.0 * fThreshold - 0.49999999999));
}

}  // namespace

// Leaves the tracer in the unset stage, in which Start refuses to run until Configure has been
// called. The settings here stay in force if Configure finds no world. The squared distance must
// agree with the plain one: 80000 squared is 6.4e9.
CZRayTracer::CZRayTracer()
    : m_pFramework(nullptr),
      m_pUniverse(nullptr),
      m_pViewerMgr(nullptr),
      m_pHooks(nullptr),
      m_pSampleShader(nullptr),
      m_pfnAllocate(&ZRTAllocateAligned),
      m_pfnFree(&ZRTFreeAligned),
      m_bShadows(true),
      m_nAAMode(2),
      m_fContrastThreshold(0.1f),
      m_nContrastThresholdByte(ContrastByte(0.1f)),
      m_nAASamples(5),
      m_nMaxTransmissionDepth(4),
      m_nMaxReflectionDepth(1),
      m_fReflectionFadeScale(100.0f),
      m_bAAReuseLightMask(false),
      m_bLightTracing(true),
      m_nPhotonCount(20000),
      m_fRefDistance(80000.0f),
      m_fRefDistanceSq(6.4e9f),
      m_bMultiPass(false),
      m_nPassCount(4),
      m_bFilter(false),
      m_bPixelRotation(false),
      m_nLightSampleTotal(1),
      m_fLightRadius(0.0f),
      m_nOcclusionRayTotal(0),
      m_nOcclusionFadePasses(1),
      m_fOcclusionDistance(0.1f),
      m_nGlossySampleTotal(0),
      m_bEarlyComplete(false),
      m_nQuality(0),
      m_nAppliedQuality(0),
      m_nRenderSettingsCount(0),
      m_nToneMapCount(0),
      m_nLightTracingCount(0),
      m_nMultiPassCount(0),
      m_pCamera(nullptr),
      m_nCameraChangeCount(0),
      m_nCameraStateCount(0),
      m_nViewport{0, 0, 0, 0},
      m_nMeshCount(0),
      m_nLightCount(0),
      m_nMaxMeshTreeDepth(0),
      m_nSceneTreeDepth(0),
      m_fEpsilon(1e-6f),
      m_fEpsilon4(1e-4f),
      m_fSceneSpan(100.0f),
      m_nPass(0),
      m_nLightSamplesPerPass(0),
      m_nLightSamplesAll(0),
      m_nOcclusionRaysPerPass(0),
      m_nOcclusionRaysAll(0),
      m_nPassTableSize(0),
      m_PassCounts{0, 0, 0, 0, 0},
      m_nWidth(0),
      m_nHeight(0),
      m_nRenderRect{0, -1, 0, -1},
      m_pImage(nullptr),
      m_nRowBytes(0),
      m_nTileCount(0),
      m_nTilesX(0),
      m_nTilesY(0),
      m_nLastTileWidth(0),
      m_nLastTileHeight(0),
      m_nMarkedPixels(0),
      m_nBudgetMs(0),
      m_nChunkSize(kSerialChunkSize),
      m_nCallCount(0),
      m_bYield(false),
      m_nStage(kZRTStageUnset),
      m_nStep(0),
      m_nProgress(0),
      m_bImageShown(false),
      m_bMainDone(false),
      m_bAADone(false),
      m_bRetraceChangedMain(false),
      m_bRetraceChangedAA(false),
      m_bReshadeChangedMain(false),
      m_bReshadeChangedAA(false),
      m_bMultithreaded(false),
      m_Loop(),
      m_bTaskFailed(false) {
  SetAllRedoMarks();
  m_Stats.m_nSliceMs = 0;
  m_Stats.m_nElapsedMs = 0;
}

// Free comes first because lights and shapes must let go before the lists do. The lists then drop
// just their own references, so an entry still held elsewhere outlives the tracer.
CZRayTracer::~CZRayTracer() {
  Free();
  FreeShapes();
  for (CZRTMaterial* pMaterial : m_Materials) pMaterial->Release();
  m_Materials.clear();
  for (CZRTTexture* pTexture : m_Textures) {
    // The source is given up explicitly, since a texture that somebody else still holds would not
    // reach its final release here. It stays valid afterwards but reports no source.
    pTexture->ReleaseSource();
    pTexture->Release();
  }
  m_Textures.clear();
}

// ---------------------------------------------------------------- materials

CZRTMaterial* CZRayTracer::GetMaterial(CZMaterial* pMaterial) {
  // Returns the shared entry for a scene material, made on first request, with one reference that
  // the caller must release. A null material gives null and adds nothing to the list.
  if (!pMaterial) return nullptr;
  for (CZRTMaterial* pEntry : m_Materials) {
    if (pEntry->GetSceneMaterial() == pMaterial) {
      pEntry->AddRef();
      return pEntry;
    }
  }
  CZRTMaterial* pEntry = new CZRTMaterial(pMaterial);
  // This reference belongs to the list and the one after the push_back to the caller.
  // ReleaseUnusedMaterials relies on that split: a count of 1 means that the list is the last
  // holder.
  pEntry->AddRef();
  m_Materials.push_back(pEntry);
  pEntry->AddRef();
  return pEntry;
}

// Looks for a texture of the same image first, then for one of the same material, and makes a new
// one last. Image textures do not answer to a material, so the second search can find just a
// constant one. Entries without a source are passed over in both. The caller owns one reference of
// the result.
CZRTTexture* CZRayTracer::GetTexture(CZMaterial* pMaterial, bool bImage, CZImageMap* pMap) {
  CZRTTexture* pFound = nullptr;
  if (bImage && pMap) {
    for (CZRTTexture* pEntry : m_Textures) {
      if (pEntry->HasSource() && pEntry->IsForImage(pMap)) {
        pFound = pEntry;
        break;
      }
    }
  }
  if (!pFound) {
    for (CZRTTexture* pEntry : m_Textures) {
      if (pEntry->HasSource() && pEntry->IsForMaterial(pMaterial)) {
        pFound = pEntry;
        break;
      }
    }
  }
  if (!pFound) {
    CZTextureBuffer* pBuffer = nullptr;
    if (bImage && pMap && m_pViewerMgr) {
      const char* szName = pMap->GetName();
      pBuffer = m_pViewerMgr->FindTextureBuffer(szName ? szName : "");
    }
    if (pBuffer) {
      pFound = new CZRTImageTexture(pBuffer, m_pViewerMgr);
    } else {
      // The fallback when no image is wanted, there is no map or viewer manager, or the manager
      // has no buffer of that name, so the function returns a texture in those cases too.
      pFound = new CZRTConstantTexture(pMaterial);
    }
    pFound->AddRef();
    m_Textures.push_back(pFound);
  }
  pFound->AddRef();
  return pFound;
}

void CZRayTracer::ReleaseUnusedMaterials() {
  size_t nKept = 0;
  for (CZRTMaterial* pEntry : m_Materials) {
    // Only the list still holds such an entry. Kept entries move down over the freed ones in the
    // same pass and keep their order; nKept never passes the entry being read, so nothing unread
    // is overwritten.
    if (pEntry->GetRefCount() == 1) {
      pEntry->ReleaseLinks();
      pEntry->Release();
    } else {
      m_Materials[nKept++] = pEntry;
    }
  }
  m_Materials.resize(nKept);
}

void CZRayTracer::ReleaseUnusedTextures() {
  size_t nKept = 0;
  for (CZRTTexture* pEntry : m_Textures) {
    if (pEntry->GetRefCount() == 1) {
      pEntry->ReleaseSource();
      pEntry->Release();
    } else {
      m_Textures[nKept++] = pEntry;
    }
  }
  m_Textures.resize(nKept);
}

// ---------------------------------------------------------------- binding

CZWorld* CZRayTracer::GetWorld() const {
  return m_pUniverse ? m_pUniverse->GetCurrentWorld() : nullptr;
}

// Marks everything for rebuilding except three partial jobs that the full ones already cover. A
// new shape list brings its material bindings with it, so RunInit would not look at the materials
// mark anyway, and tracing afresh leaves nothing to reshade.
void CZRayTracer::SetAllRedoMarks() {
  for (bool& b : m_bRedo) b = true;
  m_bRedo[kZRTRedoMaterials] = false;
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
}

void CZRayTracer::ClearPartialFlags() {
  m_bRetraceChangedMain = m_bRetraceChangedAA = false;
  m_bReshadeChangedMain = m_bReshadeChangedAA = false;
}

void CZRayTracer::Configure(CZFramework* pFramework) {
  m_pFramework = pFramework;
  m_pUniverse = pFramework ? pFramework->GetUniverse() : nullptr;
  m_pViewerMgr = pFramework ? pFramework->GetViewerMgr() : nullptr;
  m_IrradianceGrid.Reset();
  // Without a framework, universe or current world the settings keep their present values, and the
  // change counts stay with them.
  if (const CZWorld* pWorld = GetWorld()) {
    CopySettings(pWorld);
    StoreSettingCounters(pWorld);
  }
  const SZMultithreadingContext* pContext = pFramework ? pFramework->GetMultithreadingContext() : nullptr;
  m_bMultithreaded = pContext && pContext->m_nState == SZMultithreadingContext::kStateAllowed;
  // Must follow the line that sets m_bMultithreaded, which decides between the arena with
  // per-thread containers and the single set of data.
  CreateTaskData();
  m_nChunkSize = kSerialChunkSize;
  m_nStage = kZRTStageReady;
  m_nStep = 0;
  m_nProgress = 0;
  SetAllRedoMarks();
  BuildTileGrid();
}

void CZRayTracer::CopySettings(const CZWorld* pWorld) {
  const SZRTRenderSettings& rs = pWorld->GetRenderSettings();
  const SZRTToneMapSettings& tm = pWorld->GetToneMapSettings();
  const SZRTLightTracingSettings& lt = pWorld->GetLightTracingSettings();
  const SZRTMultiPassSettings& mp = pWorld->GetMultiPassSettings();
  // Copied as the world holds them, but for what would break the stages: a
  // pass count or fade below 1, a sample count off the steps, totals above
  // what the setters allow.
  float fDistance = pWorld->GetRayTracerDistance();
  m_fRefDistance = fDistance;
  m_fRefDistanceSq = fDistance * fDistance;
  m_bShadows = rs.m_bShadows;
  m_nMaxTransmissionDepth = rs.m_nMaxTransmissionDepth;
  m_nMaxReflectionDepth = rs.m_nMaxReflectionDepth;
  m_fReflectionFadeScale = rs.m_fReflectionFadeScale;
  m_nAAMode = rs.m_nAAMode;
  m_nAASamples = ZRoundAASamples(rs.m_nAASamples);
  m_fContrastThreshold = rs.m_fContrastThreshold;
  m_nContrastThresholdByte = ContrastByte(rs.m_fContrastThreshold);
  // The world says whether antialiasing samples get shadows of their own; the tracer keeps the
  // opposite, whether they reuse the light mask.
  m_bAAReuseLightMask = !rs.m_bAAShadows;
  m_ToneMapData.m_fClipFraction = ClampF(rs.m_fToneClipFraction, 0.0f, 1.0f);
  m_ToneMapData.m_nMode = tm.m_nMode;
  m_ToneMapData.m_fExposure = ClampF(tm.m_fExposure, -8.0f, 8.0f);
  m_ToneMapData.m_fContrast = ClampF(tm.m_fContrast, 0.0f, 1.0f);
  m_ToneMapData.m_fLightAdaptation = ClampF(tm.m_fLightAdaptation, 0.0f, 1.0f);
  m_ToneMapData.m_fChromaticAdaptation = ClampF(tm.m_fChromaticAdaptation, 0.0f, 1.0f);
  m_ToneMapData.m_fLowDensity = ClampF(tm.m_fLowDensity, 0.0f, 1.0f);
  m_ToneMapData.m_fHighDensity = ClampF(tm.m_fHighDensity, 0.0f, 1.0f);
  m_bLightTracing = lt.m_bEnabled;
  m_nPhotonCount = lt.m_nPhotonCount;
  m_IrradianceGrid.m_nMaxBounces = lt.m_nMaxBounces;
  m_IrradianceGrid.m_fGridResolution = ClampF(lt.m_fGridResolution, 0.0f, 1.0f);
  m_IrradianceGrid.m_fBleeding = ClampF(lt.m_fBleeding, 0.0f, 1.0f);
  m_IrradianceGrid.m_fIntensity = lt.m_fIntensity;
  m_bMultiPass = mp.m_bEnabled;
  m_nPassCount = std::max<int32_t>(mp.m_nPassCount, 1);
  m_bFilter = mp.m_bFilter;
  m_bPixelRotation = mp.m_bPixelRotation;
  m_nLightSampleTotal = AtMost(mp.m_nLightSampleTotal, 1000);
  m_fLightRadius = mp.m_fLightRadius;
  m_nOcclusionRayTotal = AtMost(mp.m_nOcclusionRayTotal, 250);
  m_nOcclusionFadePasses = std::max<int32_t>(mp.m_nOcclusionFadePasses, 1);
  m_fOcclusionDistance = mp.m_fOcclusionDistance;
  m_nGlossySampleTotal = AtMost(mp.m_nGlossySampleTotal, 500);
}

void CZRayTracer::StoreSettingCounters(const CZWorld* pWorld) {
  m_nRenderSettingsCount = pWorld->GetRenderSettings().m_nChangeCount;
  m_nToneMapCount = pWorld->GetToneMapSettings().m_nChangeCount;
  m_nLightTracingCount = pWorld->GetLightTracingSettings().m_nChangeCount;
  m_nMultiPassCount = pWorld->GetMultiPassSettings().m_nChangeCount;
}

// Leaves exactly one of the two kinds of task data in place. The loops choose their path by
// testing m_pTaskDataSets, not m_bMultithreaded, so the two must not exist together.
void CZRayTracer::CreateTaskData() {
  FreeTaskData();
  if (m_bMultithreaded) {
    m_pTaskDataSets.reset(new SZRTTaskDataSets());
    // New containers may land at the address of the old ones, so pointers cannot tell them apart.
    // The fresh number makes the threads' look-up entries, which still point into the old
    // containers, fail to match.
    m_nTaskDataSetsNumber = g_nNextSetsNumber.fetch_add(1);
    m_pArena.reset(new tbb::task_arena(tbb::info::default_concurrency()));
  } else {
    m_pSingleTaskData.reset(new SZRTSingleTaskData());
    m_pSingleTaskData->m_RayTracing.Bind(this, m_pfnAllocate, m_pfnFree);
  }
}

void CZRayTracer::FreeTaskData() {
  m_pTaskDataSets.reset();
  m_pSingleTaskData.reset();
  m_pArena.reset();
}

void CZRayTracer::SetBufferAllocator(ZRTAllocateFn pfnAllocate, ZRTFreeFn pfnFree) {
  m_pfnAllocate = pfnAllocate ? pfnAllocate : &ZRTAllocateAligned;
  // The pair is chosen by the allocation function alone: without one, a free function passed with
  // it is ignored and both defaults apply, so memory is not freed by the wrong partner.
  m_pfnFree = pfnAllocate ? pfnFree : &ZRTFreeAligned;
  // Buffers taken from the old allocator go back to it.
  if (m_pTaskDataSets) {
    m_pTaskDataSets->m_RayTracing.clear();
    // Clearing destroyed the per-thread data that look-up entries point to. The containers are the
    // same object as before, so a new number is what keeps a thread from using a dead pointer.
    m_nTaskDataSetsNumber = g_nNextSetsNumber.fetch_add(1);
  }
  if (m_pSingleTaskData) m_pSingleTaskData->m_RayTracing.Free();
  if (m_pSingleTaskData) m_pSingleTaskData->m_RayTracing.Bind(this, m_pfnAllocate, m_pfnFree);
}

void CZRayTracer::Free() {
  // Has to run while the camera pointer is still set, because stopping a running trace also puts
  // the camera's progress value back to 0.
  Stop();
  m_pCamera = nullptr;
  FreeLights();
  FreeShapes();
  m_nMeshCount = m_nLightCount = 0;
  m_IrradianceGrid.Reset();
  ReleaseImage();
  m_nWidth = m_nHeight = 0;
  m_TileFlags.clear();
  m_TileFlags.shrink_to_fit();
  m_TileRecords.clear();
  m_TileRecords.shrink_to_fit();
  m_Accumulation.Resize(0, 0, false);
  m_PassTable.clear();
  m_nPassTableSize = 0;
  m_nTileCount = m_nTilesX = m_nTilesY = 0;
  FreeTaskData();
  m_pFramework = nullptr;
  m_pUniverse = nullptr;
  m_pViewerMgr = nullptr;
  m_nStage = kZRTStageUnset;
}

// ---------------------------------------------------------------- camera and image

void CZRayTracer::TakeCameraFrame() {
  if (!m_pCamera) return;
  m_nCameraChangeCount = m_pCamera->GetChangeCounter();
  CZKinematicStateBase* pState = m_pCamera->GetKinematicState();
  m_nCameraStateCount = pState ? pState->GetChangeCounter() : 0;
  CZColor background = m_pCamera->GetBackgroundColor();
  m_cBackground = CZVector3(background.m_fRGBA[0], background.m_fRGBA[1], background.m_fRGBA[2]);
  UpdateCameraFrame();
}

void CZRayTracer::SetCamera(CZCamera* pCamera) {
  if (pCamera == m_pCamera) return;
  // Done before the pointer changes, so that a running trace is stopped on the old camera and it
  // is the old camera's progress that returns to 0.
  Restart(true);
  m_pCamera = pCamera;
  if (!pCamera) return;
  pCamera->SetReadOnlyValue(0.0f);
  TakeCameraFrame();
  Mark(kZRTRedoLights);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoToneData);
  ClearPartialFlags();
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
}

void CZRayTracer::ReleaseImage() {
  m_pImageBuffer.reset();
  m_pImage = nullptr;
  m_nRowBytes = 0;
}

void CZRayTracer::SetImageSize(int32_t nWidth, int32_t nHeight) {
  // Without a camera the size is not even stored, which is why SetCameraAndSize sets the camera
  // first. An unchanged size keeps the image and the finished samples.
  if (!m_pCamera || (nWidth == m_nWidth && nHeight == m_nHeight)) return;
  Restart(true);
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nViewport[0] = m_nViewport[1] = 0;
  m_nViewport[2] = nWidth;
  m_nViewport[3] = nHeight;
  // An image larger than an image buffer holds is no image at all, as an empty
  // one is; the old image goes so that nothing is ever read at the new size.
  int64_t nRowBytes = ZImageRowBytes(nWidth, nHeight, kZPixelRGB, false);
  if (nWidth <= 0 || nHeight <= 0 || nRowBytes <= 0) {
    // The new width and height stay stored, but the row length is now 0 and the image pointer
    // null, and Start refuses to run on either.
    ReleaseImage();
    m_nTileCount = m_nTilesX = m_nTilesY = 0;
    m_TileFlags.clear();
    m_TileRecords.clear();
    m_Accumulation.Resize(0, 0, m_bFilter);
    return;
  }
  TakeCameraFrame();
  Mark(kZRTRedoLights);
  Mark(kZRTRedoMainSamples);
  Mark(kZRTRedoAntialiasing);
  Mark(kZRTRedoContrast);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoPhotons);
  ClearPartialFlags();
  m_bRedo[kZRTRedoReshadeAll] = false;
  m_bRedo[kZRTRedoAllShadows] = false;
  m_nRowBytes = nRowBytes;
  if (m_pImageBuffer)
    m_pImageBuffer->ReleasePixels();
  else
    m_pImageBuffer.reset(new CZImageBuffer());
  size_t nBytes = static_cast<size_t>(nRowBytes) * static_cast<size_t>(nHeight);
  // The parentheses zero the pixels. After the attach the image buffer is the one that lets them
  // go; m_pImage is just a quick way to them and must be replaced whenever the buffer drops its
  // pixels, as happened a few lines above.
  m_pImage = new uint8_t[nBytes]();
  m_pImageBuffer->AttachPixels(m_pImage, nWidth, nHeight, kZPixelRGB);
  m_Accumulation.Resize(nWidth, nHeight, m_bFilter);
  BuildTileGrid();
}

void CZRayTracer::SetCameraAndSize(int32_t nWidth, int32_t nHeight, CZCamera* pCamera) {
  SetCamera(pCamera);
  SetImageSize(nWidth, nHeight);
}

void CZRayTracer::BuildTileGrid() {
  ComputeRenderRect();
  // The rectangle holds first and last column, then first and last row, both ends included, so the
  // initial 0 to -1 is an empty one. With a tile size of 16, 100 columns give 7 tiles of which the
  // last is 4 wide, and 96 columns give 6 with a full last one.
  int32_t nW = m_nRenderRect[1] - m_nRenderRect[0] + 1;
  int32_t nH = m_nRenderRect[3] - m_nRenderRect[2] + 1;
  if (nW <= 0 || nH <= 0) {
    m_nTilesX = m_nTilesY = m_nTileCount = 0;
    m_nLastTileWidth = m_nLastTileHeight = 0;
  } else {
    m_nTilesX = (nW + kTileSize - 1) / kTileSize;
    m_nTilesY = (nH + kTileSize - 1) / kTileSize;
    m_nTileCount = m_nTilesX * m_nTilesY;
    m_nLastTileWidth = nW % kTileSize ? nW % kTileSize : kTileSize;
    m_nLastTileHeight = nH % kTileSize ? nH % kTileSize : kTileSize;
  }
  // Flags and records are indexed by tile number, so a new grid makes the old ones meaningless,
  // even if the tile count happens to be the same.
  m_TileFlags.assign(static_cast<size_t>(m_nTileCount), 0);
  m_TileRecords.clear();
  m_TileRecords.resize(static_cast<size_t>(m_nTileCount));
  m_nMarkedPixels = 0;
}

int64_t CZRayTracer::TilePixels(long nTile) const {
  int64_t nW = (nTile % m_nTilesX == m_nTilesX - 1) ? m_nLastTileWidth : kTileSize;
  int64_t nH = (nTile / m_nTilesX == m_nTilesY - 1) ? m_nLastTileHeight : kTileSize;
  return nW * nH;
}

// Counts a range's pixels without visiting its tiles. Take 3 by 2 tiles of size 16, a last column
// 4 wide and a last row 10 high, and the range 1 to 5: the first row gives (32 + 4 - 16) x 16 =
// 320, the second 32 x 10 = 320, together 640. The range end is exclusive.
int64_t CZRayTracer::RangePixels(long nBegin, long nEnd) const {
  // Row by row of the tile grid: full tiles, and the narrower last column.
  int64_t nPixels = 0;
  long nTile = nBegin;
  while (nTile < nEnd) {
    long nRow = nTile / m_nTilesX;
    long nRowEnd = std::min<long>((nRow + 1) * m_nTilesX, nEnd);
    int64_t nWidth = static_cast<int64_t>(nRowEnd - nTile) * kTileSize;
    if (nRowEnd == (nRow + 1) * m_nTilesX) nWidth += m_nLastTileWidth - kTileSize;
    nPixels += nWidth * (nRow == m_nTilesY - 1 ? m_nLastTileHeight : kTileSize);
    nTile = nRowEnd;
  }
  return nPixels;
}

// ---------------------------------------------------------------- entry points

void CZRayTracer::Now(CZTimeStamp* pNow) const {
  // Deadlines and statistics take their time from here, so hooks that supply a clock control both
  // together.
  if (m_pHooks)
    m_pHooks->GetNow(pNow);
  else
    pNow->SetNow();
}

// Returns -8 while a trace is running, -1 when something needed is missing or a stage failed, 7
// when the image is finished and 10 when Continue has more to do. A stopped or finished tracer is
// refused as well until Reset or Restart has made it ready.
int CZRayTracer::Start(int32_t nBudgetMs, const uint8_t* pBackdropRGB, int32_t nBackdropWidth,
                       int32_t nBackdropHeight) {
  if (m_nStage >= 0) return -8;
  if (m_nStage != kZRTStageReady || !m_pCamera || m_nWidth <= 0 || m_nHeight <= 0 || m_nRowBytes <= 0 ||
      !m_pImage)
    return -1;
  // A backdrop is copied as one block, so its rows must have the same length in bytes as the
  // image's, with any padding included.
  size_t nBytes = static_cast<size_t>(m_nRowBytes) * static_cast<size_t>(m_nHeight);
  // A backdrop of another size would be read past its end or misplaced.
  if (pBackdropRGB && nBackdropWidth == m_nWidth && nBackdropHeight == m_nHeight)
    std::memcpy(m_pImage, pBackdropRGB, nBytes);
  else
    std::memset(m_pImage, 0, nBytes);
  Now(&m_Stats.m_tStart);
  m_Stats.m_Units.Reset();
  m_Stats.m_nSliceMs = 0;
  m_Stats.m_nElapsedMs = 0;
  // Must come before the stages run: the estimate reads the redo marks, which the stages take down
  // as they finish their work.
  m_Stats.m_Units.m_nTotalUnits = ComputeTotalUnits();
  PublishProgress();
  m_bYield = false;
  m_nCallCount = 0;
  AdvanceStage();
  if (RunStages(nBudgetMs) < 0) return -1;
  return m_nStage == kZRTStageDone ? 7 : 10;
}

int CZRayTracer::Continue(int32_t nBudgetMs) {
  if (m_nStage == kZRTStageDone) return 7;
  if (m_nStage < 0) return -1;
  // A yield left from the last slice would make RunStages skip the sampling stages without doing
  // anything.
  m_bYield = false;
  m_nCallCount = 0;
  CZTimeStamp tBegin;
  Now(&tBegin);
  int nResult = RunStages(nBudgetMs);
  CZTimeStamp tEnd;
  Now(&tEnd);
  m_Stats.m_nSliceMs += tEnd.DiffMs(tBegin);
  m_Stats.m_nElapsedMs = tEnd.DiffMs(m_Stats.m_tStart);
  if (nResult < 0) return -1;
  return m_nStage == kZRTStageDone ? 7 : 10;
}

// Ends a running trace but leaves the redo marks alone, so work not yet done is still marked for a
// later run. Does nothing when no trace is running.
void CZRayTracer::Stop() {
  if (m_nStage < 0) return;
  m_nStage = kZRTStageStopped;
  CZTimeStamp tNow;
  Now(&tNow);
  m_Stats.m_nElapsedMs = tNow.DiffMs(m_Stats.m_tStart);
  if (m_pCamera) m_pCamera->SetReadOnlyValue(0.0f);
}

void CZRayTracer::Reset() {
  Stop();
  if (m_nStage == kZRTStageUnset) return;
  m_nStage = kZRTStageReady;
  m_nProgress = 0;
  m_bYield = false;
  m_nCallCount = 0;
}

// A finished trace becomes ready for Start at once, while a running one is left stopped and needs
// Reset as well. With bClear the results on show no longer count as done; without it they remain
// usable as a base for a partial redraw.
bool CZRayTracer::Restart(bool bClear) {
  if (m_nStage >= 0) {
    Stop();
  } else if (m_nStage == kZRTStageDone) {
    Reset();
  }
  if (bClear) {
    m_bImageShown = false;
    m_bMainDone = false;
    m_bAADone = false;
  }
  return bClear;
}

void CZRayTracer::GetProgress(int64_t* pDone, int64_t* pTotal) const {
  if (pDone) *pDone = m_Stats.m_Units.m_nDoneUnits;
  if (pTotal) *pTotal = m_Stats.m_Units.m_nTotalUnits;
}

void CZRayTracer::PublishProgress() {
  if (!m_pCamera) return;
  int64_t nTotal = m_Stats.m_Units.m_nTotalUnits;
  float fProgress =
      nTotal > 0 ? static_cast<float>(static_cast<double>(m_Stats.m_Units.m_nDoneUnits) / nTotal) : 0.0f;
  m_pCamera->SetReadOnlyValue(fProgress);
}

// The weights must match the units that RunTiles adds per tile. For 100 tiles with every mark set,
// antialiasing in mode 2 and no multi-pass the sum is 2000 + 4000 + 100 + 7000 + 3500, plus 1, so
// 16601. The final 1 keeps the total above nought even for an empty grid, so progress has a valid
// divisor.
int64_t CZRayTracer::ComputeTotalUnits() const {
  int64_t nTiles = m_nTileCount;
  int64_t nTotal = 20 * nTiles;
  if (m_bRedo[kZRTRedoMainSamples]) nTotal += 40 * nTiles;
  if (m_bMultiPass) {
    nTotal += 20 * nTiles * m_nPassCount;
    nTotal += nTotal / 100;
  } else if (AAInUse()) {
    if (m_nAAMode == 2 && m_bRedo[kZRTRedoContrast]) nTotal += nTiles;
    if (m_bRedo[kZRTRedoAntialiasing]) nTotal += 70 * nTiles;
    nTotal += 35 * nTiles;
  }
  return nTotal + 1;
}

void CZRayTracer::ForceRedraw(bool bAll, int32_t nQuality) {
  // Comes before the new marks and keeps the finished results, but SetQuality may still clear them
  // when it switches back to quality 0.
  Restart(false);
  m_nQuality = nQuality;
  SetQuality(nQuality);
  Mark(kZRTRedoLights);
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoReshadeAll);
  Mark(kZRTRedoSceneTree);
  if (bAll) {
    Mark(kZRTRedoMainSamples);
    Mark(kZRTRedoAntialiasing);
    Mark(kZRTRedoContrast);
  }
  m_bRedo[kZRTRedoAllShadows] = false;
  ClearPartialFlags();
}

void CZRayTracer::SetQuality(int32_t nQuality) {
  nQuality = std::min<int32_t>(std::max<int32_t>(nQuality, 0), 1);
  m_nQuality = nQuality;
  // Compares with the quality whose photon settings are in force, not with m_nQuality, which
  // AdvanceStage sets back to 0 after the photon stage. Asking for quality 1 twice therefore does
  // not throw the photons away.
  if (nQuality == m_nAppliedQuality) return;
  m_nAppliedQuality = nQuality;
  // The quality replaces the world's photon settings, in both directions.
  m_IrradianceGrid.m_fGridResolution = nQuality == 1 ? 0.1f : 0.07f;
  m_nPhotonCount = nQuality == 1 ? 200000 : 20000;
  Mark(kZRTRedoPhotons);
  Mark(kZRTRedoToneData);
  Mark(kZRTRedoLights);
  Restart(nQuality == 0);
}

// ---------------------------------------------------------------- stages

void CZRayTracer::CheckTime(bool bForce) {
  // Unforced calls read the clock once in m_nChunkSize calls: with a chunk size of 4, three calls
  // return early and the fourth looks. The yield flag is only raised here; Start and Continue take
  // it down.
  if (bForce) {
    m_nCallCount = 0;
  } else {
    m_nCallCount = (m_nCallCount + 1) % std::max<int32_t>(m_nChunkSize, 1);
    if (m_nCallCount != 0) return;
  }
  CZTimeStamp tNow;
  Now(&tNow);
  if (m_tDeadline.GetSeconds() < tNow.GetSeconds() ||
      (m_tDeadline.GetSeconds() == tNow.GetSeconds() &&
       m_tDeadline.GetMilliseconds() < tNow.GetMilliseconds()))
    m_bYield = true;
}

// With multi-pass the main samples lead straight to the multi-pass stage and then to the finish;
// otherwise the stages follow by number and antialiasing leads to the finish. Stepping by one
// relies on the stage values being in running order. A stopped or unset tracer stays where it is.
void CZRayTracer::AdvanceStage() {
  int32_t nLeaving = m_nStage;
  if (nLeaving == kZRTStageReady) {
    m_nStage = kZRTStageInit;
  } else if (nLeaving == kZRTStageFinish) {
    m_nStage = kZRTStageDone;
  } else if (nLeaving < 0) {
    return;
  } else {
    int32_t nNext = nLeaving + 1;
    if (nLeaving == kZRTStagePhotons) m_nQuality = 0;
    if (nLeaving == kZRTStageMainSamples) {
      m_bMainDone = true;
      m_bImageShown = true;
      m_bRetraceChangedMain = m_bReshadeChangedMain = false;
      if (m_bMultiPass) nNext = kZRTStageMultiPass;
    }
    if (m_bMultiPass && nLeaving == kZRTStageMultiPass) nNext = kZRTStageFinish;
    if (!m_bMultiPass && nLeaving == kZRTStageAntialiasing) nNext = kZRTStageFinish;
    if ((!m_bMultiPass && nLeaving == kZRTStageAntialiasing) ||
        (m_bMultiPass && nLeaving == kZRTStageMultiPass)) {
      m_bAADone = true;
      m_bImageShown = true;
      // The last samples are in, so the marks for partial work have served their purpose; left
      // standing, they would steer the next run by the changes of this one.
      std::fill(m_TileFlags.begin(), m_TileFlags.end(), 0);
      m_bRedo[kZRTRedoReshadeAll] = false;
      m_bRedo[kZRTRedoAllShadows] = false;
      m_bRetraceChangedAA = m_bReshadeChangedAA = false;
    }
    m_nStage = nNext;
  }
  // Tells RunChunkLoop that a new stage begins, so that it starts at tile 0 instead of where the
  // last stage ended.
  m_nStep = 0;
  if (m_pHooks) m_pHooks->OnStageEntered(m_nStage);
}

// Runs as many stages as the budget allows. A stage that completes advances m_nStage, so the next
// test in the row picks up its successor in the same slice. The stages up to the lights ignore the
// yield flag and run to their end; from the photons on, a raised flag leaves the work to the next
// call.
int CZRayTracer::RunStages(int32_t nBudgetMs) {
  m_nBudgetMs = nBudgetMs;
  Now(&m_tDeadline);
  m_tDeadline.AddMs(static_cast<uint32_t>(std::max<int32_t>(nBudgetMs, 0)));
  m_bTaskFailed = false;
  if (m_nStage == kZRTStageInit) RunInit();
  if (m_nStage == kZRTStageMaterials) RunMaterials();
  // False while RunMaterials still waits for an image, which ends the slice without opening the
  // meshes.
  if (m_nStage > kZRTStageMaterials) {
    OpenMeshes();
    if (m_nStage == kZRTStageKdTrees) RunKdTrees();
    if (m_nStage == kZRTStageLights) RunLights();
    if (m_nStage == kZRTStagePhotons && !m_bYield) RunPhotons();
    if (m_nStage == kZRTStageToneData && !m_bYield) RunToneData();
    if (m_nStage == kZRTStageMainSamples && !m_bYield) RunMainSamples();
    if (m_nStage == kZRTStageContrast && !m_bYield) RunContrast();
    if (m_nStage == kZRTStageAntialiasing && !m_bYield) RunAntialiasing();
    if (m_nStage == kZRTStageMultiPass && !m_bYield) RunMultiPass();
    if (m_nStage == kZRTStageFinish) RunFinish();
    CloseMeshes();
  }
  if (m_bTaskFailed) {
    // A body could not get its buffers: the pipeline stops here, on this thread.
    m_bTaskFailed = false;
    Stop();
    return -1;
  }
  PublishProgress();
  return 7;
}

void CZRayTracer::RequestTextureImages() {
  for (CZRTMaterial* pEntry : m_Materials) {
    if (pEntry->GetRefCount() < 2) continue;  // used by no shape
    CZMaterial* pMaterial = pEntry->GetSceneMaterial();
    CZImageMap* pMap = pMaterial ? pMaterial->GetTextureMap() : nullptr;
    // Asks for images that are neither here nor on their way. RunMaterials later waits for those
    // downloads before it binds anything.
    if (!pMap || pMap->IsReady() || pMap->IsDownloading()) continue;
    if (pEntry->CanUseImage()) pMap->Load();
  }
}

void CZRayTracer::RunInit() {
  TakeCameraFrame();
  ComputeRayFrame();
  RequestTextureImages();
  ResetThreadStats();
  m_nChunkSize = m_bMultithreaded ? kParallelChunkSize : kSerialChunkSize;
  if (m_bRedo[kZRTRedoShapes]) {
    // A new shape list: bindings and stamps come with it.
    BuildShapeList();
    BuildMeshes();
    m_bRedo[kZRTRedoShapes] = false;
    m_bRedo[kZRTRedoMaterials] = false;
  } else if (m_bRedo[kZRTRedoMaterials]) {
    RebindMaterials(false);
  }
  AdvanceStage();
}

void CZRayTracer::RunMaterials() {
  // A texture still arriving holds the stage until a later slice.
  for (CZRTMaterial* pEntry : m_Materials) {
    CZMaterial* pMaterial = pEntry->GetSceneMaterial();
    CZImageMap* pMap = pMaterial ? pMaterial->GetTextureMap() : nullptr;
    // Returning without advancing keeps the stage, so the next Continue asks again. The caller
    // sees an unfinished trace, not an error.
    if (pMap && pMap->IsDownloading()) return;
  }
  for (CZRTMaterial* pEntry : m_Materials) {
    if (pEntry->GetSceneMaterial()) pEntry->BindTexture(*this, false);
  }
  // After the binding, when textures that were just replaced have lost their users, and before
  // Prepare, so that no work goes into pictures nobody uses.
  ReleaseUnusedTextures();
  for (CZRTTexture* pEntry : m_Textures) {
    if (pEntry->HasSource()) pEntry->Prepare();
  }
  for (CZRTMaterial* pEntry : m_Materials) {
    if (pEntry->GetSceneMaterial()) pEntry->Prepare(m_fRefDistance);
  }
  ClassifyShapes();
  m_bRedo[kZRTRedoStampsUnrecorded] = false;
  AdvanceStage();
}

void CZRayTracer::RunKdTrees() {
  if (m_bRedo[kZRTRedoMeshTrees]) {
    BuildMeshTrees();
    m_bRedo[kZRTRedoMeshTrees] = false;
  }
  if (m_bRedo[kZRTRedoSceneTree]) {
    BuildSceneTree();
    ComputeSceneMeasures();
    m_bRedo[kZRTRedoSceneTree] = false;
    RecordShapeStates();
  } else {
    m_SceneQueries.Reset();
  }
  AdvanceStage();
}

void CZRayTracer::RunLights() {
  if (m_bRedo[kZRTRedoLights]) {
    BuildLightList();
    m_bRedo[kZRTRedoLights] = false;
  }
  for (CZRTLight* pLight : m_Lights) pLight->m_nEmitted = 0;
  if (m_pTaskDataSets) {
    // No loop runs at this point, so the calling thread may walk through the other threads' data
    // without a lock.
    for (CZRTTaskData_RayTracing& data : m_pTaskDataSets->m_RayTracing) data.ResetLightCaches();
  } else if (m_pSingleTaskData) {
    m_pSingleTaskData->m_RayTracing.ResetLightCaches();
  }
  ComputePassCounts();
  // The trees and lights were built without regard to the budget, so the clock is read at once; if
  // time is up, the photons wait for the next slice.
  CheckTime(true);
  AdvanceStage();
}

void CZRayTracer::RunFinish() {
  // The total is an estimate with one unit to spare, so the count is set to it here and the
  // published progress ends at exactly 1.
  m_Stats.m_Units.m_nDoneUnits = m_Stats.m_Units.m_nTotalUnits;
  AdvanceStage();
}

// Works through the tiles chunk by chunk and keeps its place in m_nProgress across slices. With
// 100 tiles and a chunk size of 32 the chunks end at 32, 64, 96 and 100. If time runs out with the
// last chunk it returns false, and the next call returns true at once.
bool CZRayTracer::RunChunkLoop(int32_t nTask) {
  if (m_nStep == 0) {
    m_nProgress = 0;
    m_nStep = 1;
  }
  while (!m_bYield) {
    if (m_nProgress >= m_nTileCount) return true;
    long nBegin = m_nProgress;
    long nEnd = std::min<long>(nBegin + m_nChunkSize, m_nTileCount);
    RunTiles(nTask, nBegin, nEnd);
    // Progress is not moved on, so the failed chunk does not count as done.
    if (m_bTaskFailed) return false;
    m_nProgress = static_cast<int32_t>(nEnd);
    CheckTime(true);
  }
  return false;
}

void CZRayTracer::RunTiles(int32_t nTask, long nBegin, long nEnd) {
  // What every body of the loop needs, worked out once on this thread.
  int32_t nCapacity = GetBatchCapacity();
  int32_t nDepthLevels = std::max(m_nMaxTransmissionDepth, m_nMaxReflectionDepth);
  // The generation changes only with what the buffers' sizes depend on. Chunks with the same needs
  // keep their number, and threads that are ready for it skip the preparation.
  if (m_Loop.m_nGeneration == 0 || nCapacity != m_Loop.m_nCapacity || nDepthLevels != m_Loop.m_nDepthLevels ||
      m_nLightCount != m_Loop.m_nLights || m_nLightSamplesPerPass != m_Loop.m_nLightSamples) {
    m_Loop.m_nCapacity = nCapacity;
    m_Loop.m_nDepthLevels = nDepthLevels;
    m_Loop.m_nLights = m_nLightCount;
    m_Loop.m_nLightSamples = m_nLightSamplesPerPass;
    if (++m_Loop.m_nGeneration == 0) m_Loop.m_nGeneration = 1;  // nought is no data's
  }
  switch (nTask) {
    case kTaskMainSamples:
      // 60 is the 20 units of the base plus the 40 that ComputeTotalUnits adds when main samples
      // are redone; for antialiasing, 105 is likewise 35 plus 70.
      m_Loop.m_nUnitsPerTile = m_bRedo[kZRTRedoMainSamples] ? 60 : 20;
      m_Loop.m_nSampleCounter = kZRTCountMainSamples;
      m_Loop.m_nSamplesPerPixel = 1;
      break;
    case kTaskAASamples:
      m_Loop.m_nUnitsPerTile = m_bRedo[kZRTRedoAntialiasing] ? 105 : 35;
      m_Loop.m_nSampleCounter = kZRTCountAASamples;
      m_Loop.m_nSamplesPerPixel = m_nAASamples - 1;
      break;
    case kTaskToneData:
      m_Loop.m_nUnitsPerTile = 0;
      m_Loop.m_nSampleCounter = kZRTCountMainSamples;
      m_Loop.m_nSamplesPerPixel = 0;
      break;
    default:
      m_Loop.m_nUnitsPerTile = m_bRedo[kZRTRedoMainSamples] ? 60 : 20;
      m_Loop.m_nSampleCounter = kZRTCountPassSamples;
      m_Loop.m_nSamplesPerPixel = 1;
      break;
  }
  m_Loop.m_nTask = nTask;
  m_Loop.m_bTileWork = !m_pHooks || m_pHooks->RunsTileWork();
  ResetThreadStats();
  // With the tent filter a tile's samples add into its neighbours' border
  // cells: the chunk then runs in four checkerboard phases, so that no two
  // bodies of one loop share a cell and every cell sums in the same order
  // whatever the number of threads.
  const bool bPhases = m_bFilter && (nTask == kTaskAASamples || nTask == kTaskMultiPass) && m_nTilesX > 0;
  if (!bPhases) {
    // The bodies take the chunk's tiles straight from their range.
    m_Loop.m_nFirstTile = nBegin;
    m_Loop.m_bItemList = false;
    RunItems(nEnd - nBegin);
  } else if (m_pTaskDataSets) {
    m_Loop.m_bItemList = true;
    RunPhasedItems(nBegin, nEnd);
  } else {
    m_Loop.m_bItemList = true;
    for (int32_t nPhase = 0; nPhase < 4 && !m_bTaskFailed; ++nPhase) {
      m_LoopItems.clear();
      for (long t = nBegin; t < nEnd; ++t) {
        // The phase comes from the parity of column and row. In a grid 4 tiles wide, tiles 0, 1, 4
        // and 5 have phases 0, 1, 2 and 3. Tiles of one phase are at least two columns or two rows
        // apart, so they are never neighbours.
        int32_t nTilePhase = static_cast<int32_t>((t % m_nTilesX) % 2 + 2 * ((t / m_nTilesX) % 2));
        if (nTilePhase == nPhase) m_LoopItems.push_back(static_cast<int32_t>(t));
      }
      RunItems(static_cast<long>(m_LoopItems.size()));
    }
  }
  MergeThreadStats();
  // Every tile of a loop that did not fail was run: its counts are the
  // chunk's, added here rather than by every body.
  if (!m_bTaskFailed && nTask != kTaskToneData) {
    m_Stats.m_Units.m_nCounters[m_Loop.m_nSampleCounter] +=
        RangePixels(nBegin, nEnd) * m_Loop.m_nSamplesPerPixel;
    m_Stats.m_Units.m_nCounters[kZRTCountTiles] += nEnd - nBegin;
    m_Stats.m_Units.m_nDoneUnits += (nEnd - nBegin) * m_Loop.m_nUnitsPerTile;
  }
}

// Runs indices 0 to nCount - 1, which RunRange maps to tiles, so m_Loop and m_LoopItems must be
// filled in before and left alone until it returns. The call comes back when the whole loop is
// over.
void CZRayTracer::RunItems(long nCount) {
  if (nCount <= 0) return;
  if (m_pTaskDataSets) {
    CZRTLoopBody body(this, m_pTaskDataSets.get(), m_nTaskDataSetsNumber, m_Loop.m_nGeneration,
                      m_Loop.m_bTileWork);
    m_pArena->execute([&] {
      tbb::task_group_context context;
      tbb::parallel_for(tbb::blocked_range<long>(0, nCount, 1), body, tbb::auto_partitioner(), context);
    });
  } else if (m_pSingleTaskData) {
    TileBody(m_pSingleTaskData->m_RayTracing, m_pSingleTaskData->m_Traversal, 0, nCount);
  }
}

// Gives the result of the four phases without a pause between them. A tile waits just for those
// neighbours of an earlier phase that lie in the range, so neighbours still add to shared cells in
// phase order while distant tiles run freely. Waits lead from higher to lower phases, so they
// cannot form a circle and at least one tile can start.
void CZRayTracer::RunPhasedItems(long nBegin, long nEnd) {
  const long nCount = nEnd - nBegin;
  if (nCount <= 0 || m_nTilesX <= 0) return;
  // The array is kept between chunks and only grows; the entries a chunk uses are written afresh
  // below.
  if (m_nItemWaitCapacity < nCount) {
    m_pItemWaits.reset(new std::atomic<int32_t>[static_cast<size_t>(nCount)]);
    m_nItemWaitCapacity = nCount;
  }
  const long nTilesX = m_nTilesX;
  const long nTilesY = m_nTilesY;
  auto Phase = [nTilesX](long t) { return (t % nTilesX) % 2 + 2 * ((t / nTilesX) % 2); };
  // Calls f for each of tile t's up to eight neighbours in the range.
  auto ForNeighbours = [=](long t, auto&& f) {
    const long tx = t % nTilesX;
    const long ty = t / nTilesX;
    for (long dy = -1; dy <= 1; ++dy)
      for (long dx = -1; dx <= 1; ++dx) {
        // Column and row are tested separately, since the tile number alone would make the last
        // tile of one row a neighbour of the first tile of the next.
        if ((dx == 0 && dy == 0) || tx + dx < 0 || tx + dx >= nTilesX || ty + dy < 0 || ty + dy >= nTilesY)
          continue;
        const long n = (ty + dy) * nTilesX + tx + dx;
        if (n >= nBegin && n < nEnd) f(n);
      }
  };
  m_LoopItems.clear();
  m_LoopRoots.clear();
  for (long t = nBegin; t < nEnd; ++t) {
    m_LoopItems.push_back(static_cast<int32_t>(t));
    int32_t nWaits = 0;
    // In a 4 by 4 grid run as one range, tile 0 waits for nobody, tile 1 for tiles 0 and 2, and
    // tile 5, in phase 3, for all eight tiles around it.
    ForNeighbours(t, [&](long n) { nWaits += Phase(n) < Phase(t) ? 1 : 0; });
    m_pItemWaits[static_cast<size_t>(t - nBegin)].store(nWaits, std::memory_order_relaxed);
    if (nWaits == 0) m_LoopRoots.push_back(static_cast<int32_t>(t - nBegin));
  }
  CZRTLoopBody body(this, m_pTaskDataSets.get(), m_nTaskDataSetsNumber, m_Loop.m_nGeneration,
                    m_Loop.m_bTileWork);
  std::atomic<int32_t>* pWaits = m_pItemWaits.get();
  m_pArena->execute([&] {
    tbb::task_group_context context;
    tbb::parallel_for_each(
        m_LoopRoots.begin(), m_LoopRoots.end(),
        [&](int32_t i, tbb::feeder<int32_t>& feeder) {
          body(tbb::blocked_range<long>(i, i + 1));
          // The last earlier neighbour to finish hands a tile on; its writes
          // are then seen by the tile's body.
          const long t = nBegin + i;
          ForNeighbours(t, [&](long n) {
            // fetch_sub returns the value before the subtraction, so 1 means that the count has
            // just reached 0. Exactly one neighbour sees that, so a tile is handed on once. A body
            // that gave up for lack of memory still counts down here, so the loop ends in that
            // case too.
            if (Phase(n) > Phase(t) &&
                pWaits[static_cast<size_t>(n - nBegin)].fetch_sub(1, std::memory_order_acq_rel) == 1)
              feeder.add(static_cast<int32_t>(n - nBegin));
          });
        },
        context);
  });
}

bool CZRayTracer::PrepareTaskData(CZRTTaskData_RayTracing& data) const {
  // Cleared first, so that data whose buffers could not be had is not taken for ready by a later
  // body.
  data.m_nReadyGeneration = 0;
  if (data.m_pRayTracer != this) data.Bind(this, m_pfnAllocate, m_pfnFree);
  // Memory is not to be had here: the body gives up its tiles quietly and the
  // calling thread stops the pipeline after the loop.
  if (m_bTaskFailed.load(std::memory_order_relaxed) ||
      !data.Reserve(m_Loop.m_nCapacity, m_Loop.m_nDepthLevels, m_Loop.m_nLights, m_Loop.m_nLightSamples)) {
    m_bTaskFailed.store(true, std::memory_order_relaxed);
    return false;
  }
  data.m_nReadyGeneration = m_Loop.m_nGeneration;
  return true;
}

// Called before each chunk because MergeThreadStats adds the full per-thread counts to the totals;
// counts left from the chunk before would be added a second time.
void CZRayTracer::ResetThreadStats() {
  if (m_pTaskDataSets) {
    for (CZRTTaskData_Traversal& data : m_pTaskDataSets->m_Traversal) {
      data.m_MeshQueries.Reset();
      data.m_SceneQueries.Reset();
    }
    for (CZRTTaskData_RayTracing& data : m_pTaskDataSets->m_RayTracing) data.m_Stats.Reset();
  } else if (m_pSingleTaskData) {
    m_pSingleTaskData->m_Traversal.m_MeshQueries.Reset();
    m_pSingleTaskData->m_Traversal.m_SceneQueries.Reset();
    m_pSingleTaskData->m_RayTracing.m_Stats.Reset();
  }
}

// Must run after the loop has ended, when no body writes to its thread's counts any more.
void CZRayTracer::MergeThreadStats() {
  if (m_pTaskDataSets) {
    for (CZRTTaskData_Traversal& data : m_pTaskDataSets->m_Traversal) {
      m_MeshQueries.Add(data.m_MeshQueries, false);
      m_SceneQueries.Add(data.m_SceneQueries, false);
    }
    for (CZRTTaskData_RayTracing& data : m_pTaskDataSets->m_RayTracing) m_Stats.m_Units.Add(data.m_Stats);
  } else if (m_pSingleTaskData) {
    m_MeshQueries.Add(m_pSingleTaskData->m_Traversal.m_MeshQueries, false);
    m_SceneQueries.Add(m_pSingleTaskData->m_Traversal.m_SceneQueries, false);
    m_Stats.m_Units.Add(m_pSingleTaskData->m_RayTracing.m_Stats);
  }
  // The averages are worked out from the summed counts, so they have to wait until the last
  // thread's share is in.
  m_MeshQueries.ComputeAverages();
  m_SceneQueries.ComputeAverages();
}
