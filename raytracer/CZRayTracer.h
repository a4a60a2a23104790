// The ray tracer of one 3D viewer: renders the viewer's camera view as a still,
// progressively, in time slices. A fixed pipeline of stages, each cut into
// chunks of 8 x 8 tiles, stops when the slice's budget is spent and resumes in
// the next slice; changes of the scene, the camera or the world's settings set
// redo marks, and the next start redoes only what they mark.
#pragma once

#include <tbb/task_arena.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "CZKdTree.h"
#include "CZMatrix4.h"
#include "CZRTShape.h"
#include "CZRTTaskData.h"
#include "CZTimeStamp.h"
#include "CZVector3.h"
#include "IZRayTracer.h"
#include "SZRTAccumulation.h"
#include "SZRTIrradianceGrid.h"
#include "SZRTRenderSettings.h"
#include "SZRTTile.h"
#include "SZRTToneData.h"
#include "ZRTSampling.h"

class CZImageMap;
class CZMaterial;
class CZRTLight;
class CZShape;
class CZRTMaterial;
class CZRTTexture;
class CZUniverse;
class CZViewerMgr;
class IZRTDriverHooks;
class IZRTSampleShader;
class IZViewerMgr;
class CZWorld;

// Stages of the pipeline and the driver's states.
enum {
  kZRTStageUnset = -4,
  kZRTStageReady = -3,
  kZRTStageDone = -2,
  kZRTStageStopped = -1,
  kZRTStageInit = 0,
  kZRTStageMaterials = 1,
  kZRTStageKdTrees = 2,
  kZRTStageLights = 3,
  kZRTStagePhotons = 4,
  kZRTStageToneData = 5,
  kZRTStageMainSamples = 6,
  kZRTStageContrast = 7,
  kZRTStageAntialiasing = 8,
  kZRTStageMultiPass = 9,
  kZRTStageFinish = 10
};

// The redo marks: set by a change, cleared by the stage that redoes the work.
enum {
  kZRTRedoShapes = 0,
  kZRTRedoMaterials,
  kZRTRedoSceneTree,
  kZRTRedoMeshTrees,
  kZRTRedoLights,
  kZRTRedoPhotons,
  kZRTRedoToneData,
  kZRTRedoMainSamples,
  kZRTRedoContrast,
  kZRTRedoAntialiasing,
  kZRTRedoStatesUnrecorded,
  kZRTRedoStampsUnrecorded,
  kZRTRedoReshadeAll,
  kZRTRedoAllShadows,
  kZRTRedoCount
};

// Progress and timing: work units and the per-thread counters merged.
typedef struct tagSZRTStats {
  SZRTTaskStats m_Units;
  int32_t m_nSliceMs;    // spent inside slices
  int32_t m_nElapsedMs;  // since the start
  CZTimeStamp m_tStart;
  int64_t m_nRenderPixels = 0;  // in the render rectangle
} SZRTStats;

class CZRayTracer : public IZRayTracer {
 public:
  static constexpr int32_t kTileSize = 8;
  static constexpr int32_t kParallelChunkSize = 256;
  static constexpr int32_t kSerialChunkSize = 50;

  CZRayTracer();
  ~CZRayTracer() override;
  CZRayTracer(const CZRayTracer&) = delete;
  CZRayTracer& operator=(const CZRayTracer&) = delete;

  // IZRayTracer.
  void Configure(CZFramework* pFramework) override;
  int Start(int32_t nBudgetMs, const uint8_t* pBackdropRGB, int32_t nBackdropWidth,
            int32_t nBackdropHeight) override;
  int Continue(int32_t nBudgetMs) override;
  void Stop() override;
  void Reset() override;
  void Free() override;
  void SetCamera(CZCamera* pCamera) override;
  void SetImageSize(int32_t nWidth, int32_t nHeight) override;
  void SetCameraAndSize(int32_t nWidth, int32_t nHeight, CZCamera* pCamera) override;
  bool DetectChanges(bool* pImageStale) override;
  bool ListMovedShapes(CZObjectPtrFArray* pOut) override;
  void ForceRedraw(bool bAll, int32_t nQuality) override;
  int32_t GetStage() const override { return m_nStage; }
  void GetProgress(int64_t* pDone, int64_t* pTotal) const override;
  CZImageBuffer* GetOutputImage() override { return m_pImageBuffer.get(); }
  bool HasPicture() const override { return m_bImageShown; }
  float GetLightValue() const override { return m_fRefDistance; }

  // Stops what runs; done becomes ready. With bClear the image is no longer
  // shown and the main and antialiasing samples count as not done. Returns bClear.
  bool Restart(bool bClear);
  // Re-reads the world's settings through the setters when a record changed:
  // 1 then, else 0 (also without a current world).
  int ApplySettings();
  // The photon quality (0 normal, 1 high); the high one lasts one image.
  void SetQuality(int32_t nQuality);
  // The multipass stage stops after the pass in progress.
  void SetEarlyComplete(bool bEarly) { m_bEarlyComplete = bEarly; }

  // The setters of the settings copies: each clamps, and when the value
  // changes restarts and marks what the change makes stale.
  void SetRefDistance(float fDistance);
  void SetShadows(bool bOn);
  void SetMaxTransmissionDepth(int32_t nDepth);
  void SetMaxReflectionDepth(int32_t nDepth);
  void SetReflectionFadeScale(float fScale);
  void SetAAMode(int32_t nMode);
  void SetAASamples(int32_t nSamples);
  void SetContrastThreshold(float fThreshold);
  void SetAAShadows(bool bOn);
  void SetToneClipFraction(float fFraction);
  void SetToneMapSettings(const SZRTToneMapSettings& settings);
  void SetLightTracing(bool bOn);
  void SetPhotonCount(int32_t nCount);
  void SetMaxBounces(int32_t nBounces);
  void SetGridResolution(float fResolution);
  void SetBleeding(float fBleeding);
  void SetIntensity(float fIntensity);
  void SetMultiPass(bool bOn);
  void SetPassCount(int32_t nCount);
  void SetFilter(bool bOn);
  void SetPixelRotation(bool bOn);
  void SetLightSampleTotal(int32_t nTotal);
  void SetLightRadius(float fRadius);
  void SetOcclusionRayTotal(int32_t nTotal);
  void SetOcclusionFadePasses(int32_t nPasses);
  void SetOcclusionDistance(float fDistance);
  void SetGlossySampleTotal(int32_t nTotal);

  // The clock and the stage observer (null: the platform's clock).
  void SetHooks(IZRTDriverHooks* pHooks) { m_pHooks = pHooks; }
  // Where the per-thread buffers take their memory (null: cache-aligned memory).
  void SetBufferAllocator(ZRTAllocateFn pfnAllocate, ZRTFreeFn pfnFree);

  CZCamera* GetCamera() const { return m_pCamera; }

  // Tiles and sampling.
  // What traces and shades the camera samples (null: the ray tracer's own
  // tracing and shading).
  void SetSampleShader(IZRTSampleShader* pShader) { m_pSampleShader = pShader; }
  // The work a sample stage's loop body does on one tile, for yardsticks that
  // run it in loops of their own: tile nTile of the main samples, or with
  // bPass of the pass in progress, on data the caller bound and reserved as
  // the bodies' (GetBatchCapacity(), the deeper depth, the lights, the light
  // samples per pass). Counts nothing; nTile must be in the grid.
  void RunTileWork(bool bPass, CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                   int32_t nTile) {
    data.m_nTile = nTile;
    if (bPass)
      MultiPassTile(data, traversal, nTile);
    else
      MainSamplesTile(data, traversal, nTile);
  }
  // The view of tile nIndex: its index, or -1 (empty view) outside the grid.
  int32_t GetTile(int32_t nIndex, SZRTTile* pTile);
  // Sizes a tile's sample list for its antialiasing samples and empties it;
  // false when memory could not be had.
  bool ReserveSamples(const SZRTTile& tile) const;
  // Takes the tiles that antialiasing redoes (all of them with bAll) out of
  // the last selection of pixels.
  void ClearAAMarks(bool bAll);
  // Clamps, gamma encodes and stores a colour as R, G, B bytes.
  static void EncodePixel(const CZVector3& colour, uint8_t* pRGB) { ZRTEncodePixel(colour, pRGB); }
  const SZRTToneData& GetToneData() const { return m_ToneMapData; }
  const SZRTAccumulation& GetAccumulation() const { return m_Accumulation; }
  int32_t GetMarkedPixels() const { return m_nMarkedPixels; }
  const SZRTPassCounts& GetPassCounts() const { return m_PassCounts; }
  const std::vector<SZRTPassEntry>& GetPassTable() const { return m_PassTable; }
  int32_t GetLightSamplesPerPass() const { return m_nLightSamplesPerPass; }
  const CZVector3& GetBackgroundHDR() const { return m_cBackgroundHDR; }

  // Shading: what the built-in sample shader does. Camera rays of the batch's
  // points into their hit records through the scene tree.
  void TraceCameraSamples(const SZRTSampleBatch& batch, CZRTTaskData_RayTracing& data,
                          CZRTTaskData_Traversal& traversal) const;
  // Surface data of the hits, their light bits when bShadowMasks, and
  // ShadeBatch at depth 0 into the batch's results.
  void ShadeCameraSamples(const SZRTSampleBatch& batch, bool bShadowMasks, CZRTTaskData_RayTracing& data,
                          CZRTTaskData_Traversal& traversal) const;
  // Shades nCount samples at depth nDepth and recurses for their secondary
  // rays; pPoints are the depth-0 batch's points, which the results' pixel
  // indices name.
  void ShadeBatch(int32_t nCount, SZRTPixelHit* pHits, const SZRTSurface* pSurfaces, const SZRay* pRays,
                  SZRTSampleResult* pResults, CZRTTaskData_RayTracing& data,
                  CZRTTaskData_Traversal& traversal, int32_t nDepth, const SZRTSamplePoint* pPoints) const;
  // The local part of ShadeBatch; counts the samples that spawn each kind of ray.
  void ShadeLocal(int32_t nCount, SZRTPixelHit* pHits, const SZRTSurface* pSurfaces, const SZRay* pRays,
                  SZRTSampleResult* pResults, CZRTTaskData_RayTracing& data,
                  CZRTTaskData_Traversal& traversal, int32_t nDepth, const SZRTSamplePoint* pPoints,
                  int32_t* pTransmissions, int32_t* pReflections) const;
  // Bits 0..28 of the hit records: which lights each sample sees.
  void ComputeShadowMasks(int32_t nCount, SZRTPixelHit* pHits, const SZRTSampleResult* pResults,
                          const SZRTSurface* pSurfaces, CZRTTaskData_RayTracing& data,
                          CZRTTaskData_Traversal& traversal) const;
  // Multipass: the area samples of light nLight for one sample, each with its
  // shadow test and light colour, into the task data's light samples;
  // returns their count.
  int32_t SampleLightForSample(int32_t nLight, const SZRTSurface& surface, const SZRTPixelHit& hit,
                               const SZRTSampleResult& result, SZRTLightCache& cache,
                               CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                               const SZRTSamplePoint* pPoints) const;

  // The shared ray-tracer material of a scene material, created when missing;
  // one reference for the caller (the list holds its own).
  CZRTMaterial* GetMaterial(CZMaterial* pMaterial);
  // A shared texture for the material (an image texture of the map when it
  // can be found, else a constant one); one reference for the caller.
  CZRTTexture* GetTexture(CZMaterial* pMaterial, bool bImage, CZImageMap* pMap);
  // Lets go of the entries that only the lists still hold.
  void ReleaseUnusedMaterials();
  void ReleaseUnusedTextures();
  const std::vector<CZRTMaterial*>& GetMaterials() const { return m_Materials; }
  const std::vector<CZRTTexture*>& GetTextures() const { return m_Textures; }

  bool GetRedoMark(int32_t nMark) const { return m_bRedo[nMark]; }
  int32_t GetStep() const { return m_nStep; }
  int32_t GetProgressItem() const { return m_nProgress; }
  int32_t GetPass() const { return m_nPass; }
  int32_t GetChunkSize() const { return m_nChunkSize; }
  bool IsMultithreaded() const { return m_bMultithreaded; }
  bool IsMainDone() const { return m_bMainDone; }
  bool IsAADone() const { return m_bAADone; }
  int32_t GetTileCount() const { return m_nTileCount; }
  int32_t GetTilesX() const { return m_nTilesX; }
  int32_t GetTilesY() const { return m_nTilesY; }
  int32_t GetLastTileWidth() const { return m_nLastTileWidth; }
  int32_t GetLastTileHeight() const { return m_nLastTileHeight; }
  const std::vector<uint8_t>& GetTileFlags() const { return m_TileFlags; }
  int32_t GetWidth() const { return m_nWidth; }
  int32_t GetHeight() const { return m_nHeight; }
  int64_t GetRowBytes() const { return m_nRowBytes; }
  const uint8_t* GetImage() const { return m_pImage; }
  const SZRTStats& GetStats() const { return m_Stats; }
  const SZRTTaskDataSets* GetTaskDataSets() const { return m_pTaskDataSets.get(); }
  const SZRTSingleTaskData* GetSingleTaskData() const { return m_pSingleTaskData.get(); }
  // Samples a tile's batch buffers must hold: max(64, (AA samples - 1) x 64).
  int32_t GetBatchCapacity() const { return m_nAASamples > 2 ? (m_nAASamples - 1) * 64 : 64; }

  // The settings copies.
  float GetRefDistance() const { return m_fRefDistance; }
  float GetRefDistanceSq() const { return m_fRefDistanceSq; }
  bool GetShadows() const { return m_bShadows; }
  int32_t GetAAMode() const { return m_nAAMode; }
  int32_t GetAASamples() const { return m_nAASamples; }
  float GetContrastThreshold() const { return m_fContrastThreshold; }
  int32_t GetContrastThresholdByte() const { return m_nContrastThresholdByte; }
  int32_t GetMaxTransmissionDepth() const { return m_nMaxTransmissionDepth; }
  int32_t GetMaxReflectionDepth() const { return m_nMaxReflectionDepth; }
  float GetReflectionFadeScale() const { return m_fReflectionFadeScale; }
  bool GetAAReuseLightMask() const { return m_bAAReuseLightMask; }
  bool GetLightTracing() const { return m_bLightTracing; }
  int32_t GetPhotonCount() const { return m_nPhotonCount; }
  const SZRTIrradianceGrid& GetIrradianceGrid() const { return m_IrradianceGrid; }
  const SZRTToneMapData& GetToneMapData() const { return m_ToneMapData; }
  bool GetMultiPass() const { return m_bMultiPass; }
  int32_t GetPassCount() const { return m_nPassCount; }
  bool GetFilter() const { return m_bFilter; }
  bool GetPixelRotation() const { return m_bPixelRotation; }
  int32_t GetLightSampleTotal() const { return m_nLightSampleTotal; }
  float GetLightRadius() const { return m_fLightRadius; }
  int32_t GetOcclusionRayTotal() const { return m_nOcclusionRayTotal; }
  int32_t GetOcclusionFadePasses() const { return m_nOcclusionFadePasses; }
  float GetOcclusionDistance() const { return m_fOcclusionDistance; }
  int32_t GetGlossySampleTotal() const { return m_nGlossySampleTotal; }
  int32_t GetQuality() const { return m_nQuality; }
  int32_t GetAppliedQuality() const { return m_nAppliedQuality; }

  // The converted scene.
  // Frees the old shapes and makes one for every traced object of the world.
  void BuildShapeList();
  // Keeps the shapes still traced, appends the newly traced ones; pRemap (when
  // given) receives old index -> new index, -1 for a removed shape.
  void UpdateShapeList(std::vector<int32_t>* pRemap);
  // One mesh per distinct geometry, in shape order.
  void BuildMeshes();
  void BuildSceneTree();
  void ComputeSceneMeasures();
  void RecordShapeStates();
  // A read access on every mesh geometry around the stages that trace.
  void OpenMeshes();
  void CloseMeshes();
  // Every material is refreshed on its shapes; with bNoCreate no new
  // texture is made.
  void RebindMaterials(bool bNoCreate);
  // Texture use of the shapes and their material stamps.
  void ClassifyShapes();
  void UpdateCameraFrame();
  void ComputeRayFrame();
  // The camera ray of a pixel with its offsets (length of the unnormalised
  // direction in the ray's m_fLength).
  void MakeCameraRay(float x, float y, float ox, float oy, SZRay& ray) const;
  // The two offset rays of a camera ray, one pixel over in x and in y.
  void ComputeRayDifferentialRays(const SZRay& ray, CZVector3& originX, CZVector3& directionX,
                                  CZVector3& originY, CZVector3& directionY) const;
  // Traces a ray against the scene tree; on a hit the shape's index and the
  // surface there (with differentials for the shapes that need them, when
  // the ray is a camera ray).
  bool TraceRay(SZRay& ray, CZRTTaskData_Traversal& traversal, SZRayHit& hit, int32_t& nShape,
                SZRTSurface* pSurface, bool bCameraRay) const;
  // The surface at a hit of shape nShape.
  void ComputeSurface(int32_t nShape, const SZRayHit& hit, const SZRay& ray, bool bCameraRay,
                      SZRTSurface& out) const;
  // Mesh trees with the build parameters, spread over the task pool.
  void BuildMeshTrees();

  const CZRTShapeList& GetShapes() const { return m_Shapes; }
  // What the last incremental update of the shape list did to the indices.
  const std::vector<int32_t>& GetShapeRemap() const { return m_ShapeRemap; }
  size_t GetShapeCapacity() const { return m_Shapes.capacity(); }
  const std::vector<CZRTMesh*>& GetMeshes() const { return m_Meshes; }
  const CZKdTree& GetSceneTree() const { return m_SceneTree; }
  const SZKdTreeBuildParams& GetSceneTreeParams() const { return m_SceneTreeParams; }
  const SZKdTreeBuildParams& GetMeshTreeParams() const { return m_MeshTreeParams; }
  int32_t GetMaxMeshTreeDepth() const { return m_nMaxMeshTreeDepth; }
  float GetEpsilon() const { return m_fEpsilon; }
  float GetEpsilon4() const { return m_fEpsilon4; }
  float GetSceneSpan() const { return m_fSceneSpan; }
  const CZVector3& GetEye() const { return m_vEye; }
  const CZVector3& GetCorner() const { return m_vCorner; }
  const CZVector3& GetSpanX() const { return m_vSpanX; }
  const CZVector3& GetSpanY() const { return m_vSpanY; }
  const int32_t* GetRenderRect() const { return m_nRenderRect; }
  const SZKdTreeBuildStats& GetMeshBuildStats() const { return m_MeshBuildStats; }
  // The default material of the viewer manager, or null.
  CZMaterial* GetDefaultMaterial() const;

  // Lights.
  void BuildLightList();
  const std::vector<CZRTLight*>& GetLights() const { return m_Lights; }
  // The photon stage traces at most this many photons between clock checks.
  static constexpr int32_t kPhotonsPerCheck = 4096;

 private:
  enum { kTaskMainSamples = 0, kTaskAASamples, kTaskMultiPass, kTaskToneData };
  friend class CZRTChunkBody;

  CZWorld* GetWorld() const;
  void SetAllRedoMarks();
  void Mark(int32_t nMark) { m_bRedo[nMark] = true; }
  void ClearPartialFlags();
  void MarkReshadeAll();
  void MarkAntialiasing();
  void MarkPasses();
  void CopySettings(const CZWorld* pWorld);
  void StoreSettingCounters(const CZWorld* pWorld);
  void CreateTaskData();
  void FreeTaskData();
  void TakeCameraFrame();
  void ReleaseImage();
  void BuildTileGrid();
  bool AAInUse() const { return m_nAAMode != 1 && m_nAASamples >= 2; }
  void Now(CZTimeStamp* pNow) const;
  void CheckTime(bool bForce);
  void AdvanceStage();
  void PublishProgress();
  int64_t ComputeTotalUnits() const;
  int RunStages(int32_t nBudgetMs);
  // Stage 0: asks for the texture images that the materials in use can show.
  void RequestTextureImages();
  void RunInit();
  void RunMaterials();
  void RunKdTrees();
  void RunLights();
  void RunPhotons();
  void RunToneData();
  void RunMainSamples();
  void RunContrast();
  void RunAntialiasing();
  void RunMultiPass();
  void RunFinish();
  // Runs the chunks of a sample stage until its tiles are done (true) or the
  // slice ends or a body failed (false).
  bool RunChunkLoop(int32_t nTask);
  void RunTiles(int32_t nTask, long nBegin, long nEnd);
  // One body over items [nBegin, nEnd) without the task pool, on the calling thread's data.
  void TileBody(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, long nBegin, long nEnd);
  // The items [nBegin, nEnd) of the loop in progress, on data made ready for it.
  void RunRange(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, long nBegin, long nEnd);
  // The work of one item of a loop: a tile of a sample stage, or a group of
  // tone samples.
  void RunItem(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, int32_t nItem);
  void MainSamplesTile(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, int32_t nTile);
  void AASamplesTile(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, int32_t nTile);
  void MultiPassTile(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, int32_t nTile);
  void ToneGroup(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, int32_t nGroup);
  // The seam to tracing and shading.
  void TraceBatch(const SZRTSampleBatch& batch, CZRTTaskData_RayTracing& data,
                  CZRTTaskData_Traversal& traversal) const;
  void ShadeBatchAtDepth0(const SZRTSampleBatch& batch, bool bShadowMasks, CZRTTaskData_RayTracing& data,
                          CZRTTaskData_Traversal& traversal) const;
  // What shading reads of the shapes, worked out before the sample stages:
  // the scene-tree item of each shape and the areas of emitting ones.
  void PrepareShading();
  // A hit record naming a shape that can still be shaded.
  bool IsShadedHit(const SZRTPixelHit& hit) const;
  // Traces a secondary ray into a hit record and surface; pCache (or null)
  // the shape tried first, replaced by what the scene tree answers.
  bool TraceSecondary(SZRay& ray, const SZRTPixelHit& parent, int32_t* pCache,
                      CZRTTaskData_Traversal& traversal, SZRTPixelHit& out, SZRTSurface& surface) const;
  // Whether something casting shadows lies on a ray toward a light, trying
  // and then updating the light's last occluder.
  bool IsOccluded(SZRay& ray, const SZRTPixelHit& hit, SZRTLightCache& cache,
                  CZRTTaskData_Traversal& traversal) const;
  // The pass sample pair (s, t) of table entry nIndex for the batch's sample,
  // rotated by its pixel's offset.
  void PassSamplePair(int32_t nIndex, const SZRTSamplePoint& point, const CZRTTaskData_RayTracing& data,
                      float* pS, float* pT) const;
  // The tile's view without bounds check; the loops know their indices.
  SZRTTile TileView(int32_t nTile);
  // Pixel rotation offsets of the tile's pixels into the task data.
  void ComputePixelOffsets(const SZRTTile& tile, CZRTTaskData_RayTracing& data) const;
  // Colour sum / weight, tone mapped and encoded into the image.
  void OutputPixel(int32_t x, int32_t y) const;
  // The same, with the ambient occlusion of the passes so far.
  void OutputPixelWithOcclusion(int32_t x, int32_t y) const;
  void ComputePassCounts();
  void DetectContrast();
  // The hit record of pixel (x, y) of the render rectangle, null outside it.
  SZRTPixelHit* PixelRecord(int32_t x, int32_t y, int32_t* pTile);
  // Runs one loop over the first nCount of the loop's items.
  void RunItems(long nCount);
  // Runs tiles nBegin..nEnd - 1 on the task pool in checkerboard phase order
  // between neighbours: a tile starts once its neighbours of earlier phases
  // in the range are done, so that every shared cell sums in phase order
  // without a barrier after each phase.
  void RunPhasedItems(long nBegin, long nEnd);
  // Binds the thread's data and grows its buffers; false when memory failed.
  bool PrepareTaskData(CZRTTaskData_RayTracing& data) const;
  int64_t TilePixels(long nTile) const;
  int64_t RangePixels(long nBegin, long nEnd) const;
  void ResetThreadStats();
  void MergeThreadStats();
  bool CheckCamera();
  bool CheckLights();
  bool CheckVisibility(bool* pImageStale);
  bool CheckGeometry();
  bool CheckMaterials(bool* pImageStale);

  // Bindings.
  CZFramework* m_pFramework;
  CZUniverse* m_pUniverse;
  IZViewerMgr* m_pViewerMgr;
  IZRTDriverHooks* m_pHooks;
  IZRTSampleShader* m_pSampleShader;
  ZRTAllocateFn m_pfnAllocate;
  ZRTFreeFn m_pfnFree;

  // Render settings.
  bool m_bShadows;
  int32_t m_nAAMode;
  float m_fContrastThreshold;
  int32_t m_nContrastThresholdByte;
  int32_t m_nAASamples;
  int32_t m_nMaxTransmissionDepth;
  int32_t m_nMaxReflectionDepth;
  float m_fReflectionFadeScale;
  bool m_bAAReuseLightMask;
  // Light tracing.
  bool m_bLightTracing;
  int32_t m_nPhotonCount;
  // Distances.
  float m_fRefDistance;
  float m_fRefDistanceSq;
  // Multipass.
  bool m_bMultiPass;
  int32_t m_nPassCount;
  bool m_bFilter;
  bool m_bPixelRotation;
  int32_t m_nLightSampleTotal;
  float m_fLightRadius;
  int32_t m_nOcclusionRayTotal;
  int32_t m_nOcclusionFadePasses;
  float m_fOcclusionDistance;
  int32_t m_nGlossySampleTotal;
  bool m_bEarlyComplete;
  // Quality.
  int32_t m_nQuality;
  int32_t m_nAppliedQuality;
  // Change copies.
  int32_t m_nRenderSettingsCount;
  int32_t m_nToneMapCount;
  int32_t m_nLightTracingCount;
  int32_t m_nMultiPassCount;

  // Camera.
  CZCamera* m_pCamera;
  int32_t m_nCameraChangeCount;
  int32_t m_nCameraStateCount;
  int32_t m_nViewport[4];
  CZMatrix4 m_ViewProjection;
  CZMatrix4 m_InverseViewProjection;
  CZVector3 m_vEye;
  CZVector3 m_vCorner;
  CZVector3 m_vViewAxis;
  bool m_bOrthographicRays = false;
  CZVector3 m_vSpanX;
  CZVector3 m_vSpanY;
  CZVector3 m_cBackground;
  CZVector3 m_cBackgroundHDR;

  // Scene.
  int32_t m_nMeshCount;
  int32_t m_nLightCount;
  int32_t m_nMaxMeshTreeDepth;
  int32_t m_nSceneTreeDepth;
  SZKdTreeBuildStats m_MeshBuildStats;
  SZKdTreeQueryStats m_MeshQueries;
  SZKdTreeQueryStats m_SceneQueries;
  float m_fEpsilon;
  float m_fEpsilon4;
  float m_fSceneSpan;
  SZRTIrradianceGrid m_IrradianceGrid;

  // Passes.
  int32_t m_nPass;
  int32_t m_nLightSamplesPerPass;
  int32_t m_nLightSamplesAll;
  int32_t m_nOcclusionRaysPerPass;
  int32_t m_nOcclusionRaysAll;
  int32_t m_nPassTableSize;
  SZRTPassCounts m_PassCounts;
  std::vector<SZRTPassEntry> m_PassTable;

  // Image.
  int32_t m_nWidth;
  int32_t m_nHeight;
  int32_t m_nRenderRect[4];  // xmin, xmax, ymin, ymax
  std::unique_ptr<CZImageBuffer> m_pImageBuffer;
  uint8_t* m_pImage;  // the image buffer's pixels
  int64_t m_nRowBytes;
  SZRTToneData m_ToneMapData;
  SZRTAccumulation m_Accumulation;
  std::vector<SZRTToneSums> m_ToneGroups;

  // Tiles.
  int32_t m_nTileCount;
  int32_t m_nTilesX;
  int32_t m_nTilesY;
  int32_t m_nLastTileWidth;
  int32_t m_nLastTileHeight;
  std::vector<uint8_t> m_TileFlags;
  std::vector<SZRTTileRecord> m_TileRecords;
  int32_t m_nMarkedPixels;
  // The items of the loop in progress: a chunk's tiles, one checkerboard phase
  // of them with the tent filter, or the tone groups.
  std::vector<int32_t> m_LoopItems;
  // For the phased loop: how many earlier-phase neighbours each item still
  // waits for, and the items that wait for none.
  std::unique_ptr<std::atomic<int32_t>[]> m_pItemWaits;
  long m_nItemWaitCapacity = 0;
  std::vector<int32_t> m_LoopRoots;

  // Time.
  int32_t m_nBudgetMs;
  CZTimeStamp m_tDeadline;
  int32_t m_nChunkSize;
  int32_t m_nCallCount;
  bool m_bYield;

  // State.
  int32_t m_nStage;
  int32_t m_nStep;
  int32_t m_nProgress;
  bool m_bImageShown;
  bool m_bMainDone;
  bool m_bAADone;
  bool m_bRedo[kZRTRedoCount];
  bool m_bRetraceChangedMain;
  bool m_bRetraceChangedAA;
  bool m_bReshadeChangedMain;
  bool m_bReshadeChangedAA;

  // Parallel work.
  bool m_bMultithreaded;
  std::unique_ptr<tbb::task_arena> m_pArena;
  std::unique_ptr<SZRTTaskDataSets> m_pTaskDataSets;
  // Numbers the sets and each clearing of them, for the bodies' look-ups.
  uint64_t m_nTaskDataSetsNumber = 0;
  std::unique_ptr<SZRTSingleTaskData> m_pSingleTaskData;
  // What the bodies of the loop in progress read.
  struct {
    int32_t m_nCapacity;
    int32_t m_nDepthLevels;
    int32_t m_nTask;
    bool m_bTileWork;
    // A body's item i is tile m_LoopItems[i], or without the list tile m_nFirstTile + i.
    bool m_bItemList;
    long m_nFirstTile;
    int32_t m_nUnitsPerTile;
    int32_t m_nSampleCounter;
    int64_t m_nSamplesPerPixel;
    // The buffer sizes the bodies need, and a number that changes with them:
    // data prepared under the current number needs no further look.
    int32_t m_nLights;
    int32_t m_nLightSamples;
    uint32_t m_nGeneration;
  } m_Loop;
  // Set by a body that could not get its buffers; the calling thread stops the pipeline.
  mutable std::atomic<bool> m_bTaskFailed;

  SZRTStats m_Stats;

  // Shared materials and textures, one reference held by each list.
  std::vector<CZRTMaterial*> m_Materials;
  std::vector<CZRTTexture*> m_Textures;

  // The converted scene: the shapes (owned), the meshes (owned), the scene
  // tree over the shapes and what its queries ask of them.
  void FreeShapes();
  void FreeMeshes();
  void FreeLights();
  // Flags the tiles under a newly traced shape for retracing and antialiasing.
  void FlagShapeTiles(CZShape* pShape);
  // Carries the tiles' hit records through the old -> new shape map; a tile
  // that saw a removed shape is reset and flagged for retracing and antialiasing.
  void RemapTileRecords(const std::vector<int32_t>& map);
  // The render rectangle: the camera's clip-box window rectangle clamped to
  // the image, else the whole image; empty without an image.
  void ComputeRenderRect();
  // Sets nBits on every tile whose pixels (and with bSamples its antialiasing
  // samples) hit, reflect or transmit a shape marked in shapes; the tile count.
  int32_t FlagTilesSeeing(const std::vector<bool>& shapes, bool bSamples, uint8_t nBits);
  // The traversal data of the calling thread.
  CZRTTaskData_Traversal* CallerTraversal();
  CZRTShapeList m_Shapes;
  std::vector<CZRTMesh*> m_Meshes;
  bool m_bMeshesOpen = false;
  std::unique_ptr<CZRTSceneHost> m_pSceneHost;
  CZKdTree m_SceneTree;
  SZKdTreeBuildParams m_SceneTreeParams = {};
  SZKdTreeBuildParams m_MeshTreeParams = {};
  SZKdTreeBuildStats m_SceneBuildStats;
  // Old index -> new index of the last incremental shape update (-1 removed),
  // for the tiles' records of hits.
  std::vector<int32_t> m_ShapeRemap;
  // Scene-tree item position -> shape index.
  std::vector<int32_t> m_SceneItemShapes;
  std::vector<CZRTLight*> m_Lights;
  // Shape index -> scene-tree item (-1 none), and each emitting shape's area.
  std::vector<int32_t> m_ShapeItems;
  std::vector<float> m_ShapeAreas;
};
