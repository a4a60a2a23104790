// The ray tracer's sampling stages: the tone-mapping samples, the main samples
// of every pixel, contrast detection, the antialiasing samples and the
// multipass passes, over the tile grid and into the accumulation planes.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "CZRayTracer.h"
#include "IZRTSampleShader.h"

namespace {

// Traces and shades samples tile by tile, adds the results to the accumulation planes and writes
// tone-mapped bytes to the image. Each stage hands its tiles or groups to a loop that calls
// RunItem, which picks the work by task. The main samples leave their hits in the tile records;
// contrast detection compares those hits and the image bytes to mark pixels, and antialiasing adds
// samples to the marked ones. Multipass then adds one jittered sample per pixel and pass. Redo and
// tile flags decide what is traced, only shaded, or left alone.
const int32_t kTile = CZRayTracer::kTileSize;

// Replaces only the light bits; the sample's other flags, which describe its own hit, stay as they
// are.
void TakeLightBits(SZRTPixelHit* pSample, const SZRTPixelHit& main) {
  pSample->m_nFlags = (pSample->m_nFlags & ~kZRTHitLightBits) | (main.m_nFlags & kZRTHitLightBits);
}

}  // namespace

// ---------------------------------------------------------------- tiles

SZRTTile CZRayTracer::TileView(int32_t nTile) {
  SZRTTile tile;
  // Tiles are numbered row by row: with 5 tiles across, tile 7 is column 2, row 1.
  int32_t tx = nTile % m_nTilesX;
  int32_t ty = nTile / m_nTilesX;
  tile.m_nIndex = nTile;
  tile.m_nX0 = tx * kTile + m_nRenderRect[0];
  tile.m_nY0 = ty * kTile + m_nRenderRect[2];
  // The last column and row may be cut short. Pixels are packed by this width and not by kTile, so
  // each index into the tile must use it as the row stride.
  tile.m_nWidth = tx == m_nTilesX - 1 ? m_nLastTileWidth : kTile;
  tile.m_nHeight = ty == m_nTilesY - 1 ? m_nLastTileHeight : kTile;
  SZRTTileRecord& record = m_TileRecords[static_cast<size_t>(nTile)];
  tile.m_pPixels = record.m_Pixels;
  tile.m_pRecord = &record;
  tile.m_pFlags = &m_TileFlags[static_cast<size_t>(nTile)];
  return tile;
}

int32_t CZRayTracer::GetTile(int32_t nIndex, SZRTTile* pTile) {
  if (nIndex < 0 || nIndex >= m_nTileCount || static_cast<size_t>(nIndex) >= m_TileRecords.size()) {
    *pTile = SZRTTile{-1, nullptr, 0, 0, 0, 0, nullptr, nullptr};
    // The caller gets an empty view with null pointers along with the -1.
    return -1;
  }
  *pTile = TileView(nIndex);
  return nIndex;
}

bool CZRayTracer::ReserveSamples(const SZRTTile& tile) const {
  SZRTTileRecord* pRecord = tile.m_pRecord;
  if (!pRecord) return false;
  // The main sample counts as one of the m_nAASamples, so 4 samples with 10 marked pixels need
  // room for 3 * 10 = 30.
  int32_t nExtra = std::max<int32_t>(m_nAASamples - 1, 0);
  int32_t nNeed = 0;
  if (m_nAAMode == 2) nNeed = nExtra * pRecord->m_nMarked;
  // Mode 3 reserves for a full tile, even for a narrower one at the edge.
  if (m_nAAMode == 3) nNeed = nExtra * SZRTTileRecord::kPixels;
  // The buffer only grows. A larger one replaces it without copying, which is fine because the
  // caller traces the samples afresh.
  if (nNeed > pRecord->m_nSampleCapacity) {
    SZRTPixelHit* pSamples = new (std::nothrow) SZRTPixelHit[static_cast<size_t>(nNeed)];
    // On failure the old buffer and its counts are untouched; AASamplesTile reports the failure
    // through m_bTaskFailed.
    if (!pSamples) return false;
    pRecord->m_pSamples.reset(pSamples);
    pRecord->m_nSampleCapacity = static_cast<uint16_t>(nNeed);
  }
  pRecord->m_nSampleCount = 0;
  return true;
}

SZRTPixelHit* CZRayTracer::PixelRecord(int32_t x, int32_t y, int32_t* pTile) {
  // Both ends of the render rectangle are inclusive. Contrast detection relies on the null result
  // for neighbours beyond the edge.
  if (x < m_nRenderRect[0] || x > m_nRenderRect[1] || y < m_nRenderRect[2] || y > m_nRenderRect[3])
    return nullptr;
  int32_t rx = x - m_nRenderRect[0];
  int32_t ry = y - m_nRenderRect[2];
  int32_t tx = rx / kTile;
  int32_t nTile = (ry / kTile) * m_nTilesX + tx;
  // The stride must be the tile's real width: in a last column 3 pixels wide, the pixel at column
  // 1, row 2 has index 2 * 3 + 1 = 7.
  int32_t nWidth = tx == m_nTilesX - 1 ? m_nLastTileWidth : kTile;
  *pTile = nTile;
  return &m_TileRecords[static_cast<size_t>(nTile)].m_Pixels[(ry % kTile) * nWidth + rx % kTile];
}

void CZRayTracer::ComputePixelOffsets(const SZRTTile& tile, CZRTTaskData_RayTracing& data) const {
  for (int32_t j = 0; j < tile.m_nHeight; ++j) {
    for (int32_t i = 0; i < tile.m_nWidth; ++i) {
      float* pOffsets = data.m_fPixelOffsets[j * tile.m_nWidth + i];
      if (m_bPixelRotation) {
        ZRTPixelRotation(tile.m_nX0 + i, tile.m_nY0 + j, &pOffsets[0], &pOffsets[1]);
      } else {
        // Zeros are written explicitly because the task data is reused from tile to tile and would
        // otherwise keep old values.
        pOffsets[0] = pOffsets[1] = 0.0f;
      }
    }
  }
}

// ---------------------------------------------------------------- tracing and shading

void CZRayTracer::TraceBatch(const SZRTSampleBatch& batch, CZRTTaskData_RayTracing& data,
                             CZRTTaskData_Traversal& traversal) const {
  // An installed sample shader replaces the built-in tracing entirely; the same holds for the
  // shading below.
  if (m_pSampleShader) {
    m_pSampleShader->TraceSamples(*this, batch, data, traversal);
    return;
  }
  TraceCameraSamples(batch, data, traversal);
}

void CZRayTracer::ShadeBatchAtDepth0(const SZRTSampleBatch& batch, bool bShadowMasks,
                                     CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal) const {
  if (m_pSampleShader) {
    m_pSampleShader->ShadeSamples(*this, batch, bShadowMasks, data, traversal);
    return;
  }
  ShadeCameraSamples(batch, bShadowMasks, data, traversal);
}

// ---------------------------------------------------------------- output

void CZRayTracer::OutputPixel(int32_t x, int32_t y) const {
  float w = m_Accumulation.GetWeight(x, y);
  // A pixel without weight keeps its image bytes, and the division below never sees zero. Written
  // this way, the test also rejects a NaN weight.
  if (!(w > 0.0f)) return;
  CZVector3 c = m_Accumulation.GetColour(x, y);
  // The planes hold weighted sums, so a colour sum of 3 with weight 4 gives 0.75. The tone mapping
  // works on this average.
  c = CZVector3(c[0] / w, c[1] / w, c[2] / w);
  m_ToneMapData.Apply(&c);
  ZRTEncodePixel(c, m_pImage + static_cast<int64_t>(y) * m_nRowBytes + 3 * static_cast<int64_t>(x));
}

void CZRayTracer::OutputPixelWithOcclusion(int32_t x, int32_t y) const {
  float w = m_Accumulation.GetWeight(x, y);
  if (!(w > 0.0f)) return;
  CZVector3 c = m_Accumulation.GetColour(x, y);
  // Occlusion comes in gradually over the passes: with 8 fade passes, pass 2 applies a quarter of
  // it, and from pass 8 on it applies in full. The lower bound of 1 avoids a division by zero.
  float fFade =
      std::min(1.0f, static_cast<float>(m_nPass) / static_cast<float>(std::max(m_nOcclusionFadePasses, 1)));
  // Averages and darkens in one factor. With weight 4, occlusion sum 2 and fade 0.5 it is (1 - 0.5
  // * 0.5) / 4 = 0.1875.
  float f = (1.0f - m_Accumulation.GetOcclusion(x, y) / w * fFade) / w;
  c = CZVector3(c[0] * f, c[1] * f, c[2] * f);
  m_ToneMapData.Apply(&c);
  ZRTEncodePixel(c, m_pImage + static_cast<int64_t>(y) * m_nRowBytes + 3 * static_cast<int64_t>(x));
}

// ---------------------------------------------------------------- loop items

void CZRayTracer::RunItem(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal, int32_t nItem) {
  // For the tone task the item is a group of samples and not a tile.
  data.m_nTile = nItem;
  switch (m_Loop.m_nTask) {
    case kTaskMainSamples:
      MainSamplesTile(data, traversal, nItem);
      break;
    case kTaskAASamples:
      AASamplesTile(data, traversal, nItem);
      break;
    case kTaskMultiPass:
      MultiPassTile(data, traversal, nItem);
      break;
    default:
      ToneGroup(data, traversal, nItem);
      break;
  }
}

void CZRayTracer::ToneGroup(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                            int32_t nGroup) {
  const int32_t nGridWidth = m_ToneMapData.m_nGridWidth;
  const int32_t nTotal = nGridWidth * m_ToneMapData.m_nGridHeight;
  const int32_t nFirst = nGroup * 64;
  // The last group may be short: of 150 samples, group 2 starts at 128 and takes 22.
  const int32_t nCount = std::min(nTotal - nFirst, 64);
  // Each group has its own sums, so groups can run on different threads without sharing results;
  // RunToneData merges them afterwards.
  SZRTToneSums& sums = m_ToneGroups[static_cast<size_t>(nGroup)];
  sums.Reset();
  if (nCount <= 0) return;
  // One sample per tile of even column and row, through the tile's first pixel.
  SZRTSamplePoint* pPoints = data.m_Samples.m_pPoints;
  for (int32_t i = 0; i < nCount; ++i) {
    int32_t k = nFirst + i;
    // Turns a grid cell into a tile number. With a grid 3 wide over 5 tiles across, sample 4 is
    // cell column 1, row 1, giving 2 * 1 * 5 + 2 * 1 = 12, which is tile column 2, row 2.
    int32_t nTile = 2 * (k / nGridWidth) * m_nTilesX + 2 * (k % nGridWidth);
    int32_t tx = nTile % m_nTilesX;
    int32_t ty = nTile / m_nTilesX;
    pPoints[i] = SZRTSamplePoint{tx * kTile + m_nRenderRect[0], ty * kTile + m_nRenderRect[2], 0.0f, 0.0f, 0};
  }
  SZRTSampleBatch batch{nCount, pPoints, data.m_Samples.m_pHits, data.m_Samples.m_pResults};
  TraceBatch(batch, data, traversal);
  ShadeBatchAtDepth0(batch, m_bShadows, data, traversal);
  for (int32_t i = 0; i < nCount; ++i)
    m_ToneMapData.AddSample(batch.m_pResults[i].m_cColour, &sums, nFirst + i);
}

void CZRayTracer::MainSamplesTile(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                                  int32_t nTile) {
  SZRTTile tile = TileView(nTile);
  const uint8_t nFlags = *tile.m_pFlags;
  const bool bPartial = m_bRetraceChangedMain || m_bReshadeChangedMain;
  // In a full update each tile is retraced; in a partial one only the flagged tiles are.
  const bool bRetrace = m_bRedo[kZRTRedoMainSamples] && (!bPartial || (nFlags & kZRTTileRetrace));
  // Shadow masks are computed for new hits or on request. Otherwise shading uses the light bits
  // already stored in the hits.
  const bool bShadows = m_bShadows && (bRetrace || m_bRedo[kZRTRedoAllShadows]);
  const bool bShade = bRetrace || bShadows || m_bRedo[kZRTRedoReshadeAll] ||
                      (m_bReshadeChangedMain && (nFlags & kZRTTileReshade)) ||
                      (m_bRetraceChangedMain && (nFlags & kZRTTileRetrace));
  // A tile with nothing to do keeps its accumulated colours and its image bytes.
  if (!bShade) return;
  if (m_bMultiPass) ComputePixelOffsets(tile, data);
  SZRTSamplePoint* pPoints = data.m_Samples.m_pPoints;
  const int32_t nPixels = tile.m_nWidth * tile.m_nHeight;
  for (int32_t p = 0; p < nPixels; ++p)
    pPoints[p] =
        SZRTSamplePoint{tile.m_nX0 + p % tile.m_nWidth, tile.m_nY0 + p / tile.m_nWidth, 0.0f, 0.0f, p};
  // The hits go into the tile's own record, so a later call can shade them again without tracing,
  // and contrast detection can compare them.
  SZRTSampleBatch batch{nPixels, pPoints, tile.m_pPixels, data.m_Samples.m_pResults};
  if (bRetrace) TraceBatch(batch, data, traversal);
  ShadeBatchAtDepth0(batch, bShadows, data, traversal);
  for (int32_t p = 0; p < nPixels; ++p) {
    // Set starts the pixel over with its main sample alone; the antialiasing and multipass stages
    // add theirs on top.
    m_Accumulation.Set(pPoints[p].m_nX, pPoints[p].m_nY, batch.m_pResults[p], 0.0f, 0.0f);
    OutputPixel(pPoints[p].m_nX, pPoints[p].m_nY);
  }
}

void CZRayTracer::AASamplesTile(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                                int32_t nTile) {
  SZRTTile tile = TileView(nTile);
  const uint8_t nFlags = *tile.m_pFlags;
  const bool bPartial = m_bRetraceChangedAA || m_bReshadeChangedAA;
  const bool bRetrace = m_bRedo[kZRTRedoAntialiasing] && (!bPartial || (nFlags & kZRTTileAntialias));
  const bool bShadows = m_bShadows && (bRetrace || m_bRedo[kZRTRedoAllShadows]);
  const bool bProcess = bRetrace || bShadows || m_bRedo[kZRTRedoReshadeAll] ||
                        (m_bReshadeChangedAA && (nFlags & kZRTTileReshade)) ||
                        (m_bRetraceChangedAA && (nFlags & kZRTTileRetrace));
  if (!bProcess) return;
  const float(*pPositions)[2] = nullptr;
  const int32_t nExtra = ZRTGetAAPositions(m_nAASamples, &pPositions);
  SZRTTileRecord* pRecord = tile.m_pRecord;
  // Space is reserved only for new samples. When the tile is merely shaded again, the stored hits
  // are needed and must not be dropped.
  if (bRetrace && !ReserveSamples(tile)) {
    // Tiles may run on several threads, so the failure is passed on through an atomic flag; no
    // other data depends on it, so relaxed order is enough.
    m_bTaskFailed.store(true, std::memory_order_relaxed);
    return;
  }
  // The samples follow the selected pixels in row order, each pixel's in table order.
  const int32_t nLimit = std::min<int32_t>(data.m_Samples.m_nCapacity,
                                           bRetrace ? pRecord->m_nSampleCapacity : pRecord->m_nSampleCount);
  SZRTSamplePoint* pPoints = data.m_Samples.m_pPoints;
  int32_t nSamples = 0;
  const int32_t nPixels = tile.m_nWidth * tile.m_nHeight;
  for (int32_t p = 0; p < nPixels; ++p) {
    // Selection and order must repeat those of the run that traced the samples, because on a
    // shading-only run each point is paired with the stored hit at the same index.
    if (m_nAAMode != 3 && !(tile.m_pPixels[p].m_nFlags & kZRTHitMarked)) continue;
    for (int32_t e = 0; e < nExtra && nSamples + 1 <= nLimit; ++e) {
      // Table positions are shifted to be relative to the main sample, which has offset 0: a
      // position of 0.75 becomes 0.25.
      pPoints[nSamples++] = SZRTSamplePoint{tile.m_nX0 + p % tile.m_nWidth, tile.m_nY0 + p / tile.m_nWidth,
                                            pPositions[e][0] - 0.5f, pPositions[e][1] - 0.5f, p};
    }
  }
  if (nSamples == 0) return;
  SZRTSampleBatch batch{nSamples, pPoints, pRecord->m_pSamples.get(), data.m_Samples.m_pResults};
  if (bRetrace) {
    TraceBatch(batch, data, traversal);
    // Records how many hits are valid; a later shading-only run takes this as its limit.
    pRecord->m_nSampleCount = static_cast<uint16_t>(nSamples);
  }
  bool bMasks = false;
  if (bShadows) {
    // Either each sample gets its own shadow masks, or it takes over the light bits of its pixel's
    // main hit, which saves the shadow work.
    if (!m_bAAReuseLightMask)
      bMasks = true;
    else
      for (int32_t i = 0; i < nSamples; ++i)
        TakeLightBits(&batch.m_pHits[i], tile.m_pPixels[pPoints[i].m_nPixel]);
  }
  ShadeBatchAtDepth0(batch, bMasks, data, traversal);
  for (int32_t i = 0; i < nSamples; ++i) {
    const SZRTSamplePoint& point = pPoints[i];
    m_Accumulation.Add(point.m_nX, point.m_nY, batch.m_pResults[i], point.m_fOffsetX, point.m_fOffsetY);
    // A pixel's samples are contiguous, so it is written once, after its last sample has been
    // added.
    if (i + 1 == nSamples || pPoints[i + 1].m_nPixel != point.m_nPixel) OutputPixel(point.m_nX, point.m_nY);
  }
}

void CZRayTracer::MultiPassTile(CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal,
                                int32_t nTile) {
  SZRTTile tile = TileView(nTile);
  ComputePixelOffsets(tile, data);
  SZRTPassEntry entry{0.0f, 0.0f, 0.0f, 0.0f};
  // A pass number outside the table leaves the entry at zero and does not read past the end.
  if (m_nPass >= 0 && static_cast<size_t>(m_nPass) < m_PassTable.size())
    entry = m_PassTable[static_cast<size_t>(m_nPass)];
  SZRTSamplePoint* pPoints = data.m_Samples.m_pPoints;
  const int32_t nPixels = tile.m_nWidth * tile.m_nHeight;
  for (int32_t p = 0; p < nPixels; ++p) {
    float jx = entry.m_fBase3;
    float jy = entry.m_fBase5;
    if (m_bPixelRotation) {
      jx = ZRTRotate(jx, data.m_fPixelOffsets[p][0]);
      jy = ZRTRotate(jy, data.m_fPixelOffsets[p][0]);
    }
    pPoints[p] = SZRTSamplePoint{tile.m_nX0 + p % tile.m_nWidth, tile.m_nY0 + p / tile.m_nWidth, jx - 0.5f,
                                 jy - 0.5f, p};
  }
  // The pass's hit records stay in the task data: the tile's are the main samples'.
  SZRTSampleBatch batch{nPixels, pPoints, data.m_Samples.m_pHits, data.m_Samples.m_pResults};
  TraceBatch(batch, data, traversal);
  // Without light samples direct light comes from the lights as in the main
  // pass, so the hits need their light bits as the main pass computes them.
  ShadeBatchAtDepth0(batch, m_bShadows && m_nLightSamplesPerPass == 0, data, traversal);
  for (int32_t p = 0; p < nPixels; ++p) {
    const SZRTSamplePoint& point = pPoints[p];
    if (m_bFilter)
      m_Accumulation.Add(point.m_nX, point.m_nY, batch.m_pResults[p], point.m_fOffsetX, point.m_fOffsetY);
    else
      m_Accumulation.Add(point.m_nX, point.m_nY, batch.m_pResults[p], 0.0f, 0.0f);
  }
  // A filtered sample can also add to neighbouring pixels, so the rewritten area grows by one
  // pixel on each side, clamped to the image. Pixels there without weight are skipped by the
  // output method.
  const int32_t nWiden = m_bFilter ? 1 : 0;
  const int32_t x0 = std::max(tile.m_nX0 - nWiden, 0);
  const int32_t x1 = std::min(tile.m_nX0 + tile.m_nWidth - 1 + nWiden, m_nWidth - 1);
  const int32_t y0 = std::max(tile.m_nY0 - nWiden, 0);
  const int32_t y1 = std::min(tile.m_nY0 + tile.m_nHeight - 1 + nWiden, m_nHeight - 1);
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) OutputPixelWithOcclusion(x, y);
}

// ---------------------------------------------------------------- stages

void CZRayTracer::ComputePassCounts() {
  m_PassCounts = ZRTComputePassCounts(m_bMultiPass, m_nPassCount, m_nLightCount, m_nLightSampleTotal,
                                      m_nOcclusionRayTotal, m_nGlossySampleTotal);
  m_nLightSamplesPerPass = m_PassCounts.m_nLightSamplesPerPass;
  m_nLightSamplesAll = m_PassCounts.m_nLightSamplesAll;
  m_nOcclusionRaysPerPass = m_PassCounts.m_nOcclusionRaysPerPass;
  m_nOcclusionRaysAll = m_PassCounts.m_nOcclusionRaysAll;
  // The table is rebuilt only when more entries are needed; a smaller count uses the front of the
  // existing one.
  if (m_PassCounts.m_nTableEntries > m_nPassTableSize) {
    ZRTBuildPassTable(&m_PassTable, m_PassCounts.m_nTableEntries);
    m_nPassTableSize = m_PassCounts.m_nTableEntries;
  }
}

void CZRayTracer::RunToneData() {
  PrepareShading();
  if (m_bRedo[kZRTRedoToneData]) {
    m_nPass = -1;
    // The background is black while the tone samples are traced, because its value before tone
    // mapping can only be found once the tone data is ready.
    m_cBackgroundHDR = CZVector3();
    // Rounded up so that an odd count keeps its last even column or row: 5 tiles across give 3
    // cells, for columns 0, 2 and 4.
    m_ToneMapData.Resize((m_nTilesX + 1) / 2, (m_nTilesY + 1) / 2);
    int32_t nSamples = m_ToneMapData.m_nGridWidth * m_ToneMapData.m_nGridHeight;
    int32_t nGroups = (nSamples + 63) / 64;
    m_ToneGroups.assign(static_cast<size_t>(nGroups), SZRTToneSums());
    if (nGroups > 0) RunTiles(kTaskToneData, 0, nGroups);
    // The redo flag stays set and the stage does not advance, so unfinished sums are never merged.
    if (m_bTaskFailed) return;
    // In group order, whatever thread traced which group.
    for (const SZRTToneSums& group : m_ToneGroups) m_ToneMapData.MergeGroup(group);
    m_ToneMapData.Prepare();
    m_bRedo[kZRTRedoToneData] = false;
  }
  // Done even when the tone data is kept, as the background may have changed. Inverting the
  // mapping lets the later tone mapping bring back the colour that was set.
  m_cBackgroundHDR = m_cBackground;
  m_ToneMapData.Invert(&m_cBackgroundHDR);
  CheckTime(false);
  AdvanceStage();
}

void CZRayTracer::RunMainSamples() {
  // Only at the first step, so that a call resuming after a pause does not resize the planes again
  // in mid-stage.
  if (m_nStep == 0) m_Accumulation.Resize(m_nWidth, m_nHeight, m_bFilter);
  m_nPass = 0;
  // A false result means the loop has not finished; the redo flag must stay set, because the
  // remaining tiles still read it.
  if (!RunChunkLoop(kTaskMainSamples)) return;
  m_bRedo[kZRTRedoMainSamples] = false;
  AdvanceStage();
}

void CZRayTracer::ClearAAMarks(bool bAll) {
  m_nMarkedPixels = 0;
  const bool bPartial = m_bRetraceChangedAA || m_bReshadeChangedAA;
  for (int32_t t = 0; t < m_nTileCount; ++t) {
    uint8_t& nFlags = m_TileFlags[static_cast<size_t>(t)];
    SZRTTileRecord& record = m_TileRecords[static_cast<size_t>(t)];
    if (bAll || !bPartial || (nFlags & kZRTTileAntialias)) {
      nFlags |= kZRTTileTakesPart;
      for (SZRTPixelHit& hit : record.m_Pixels) hit.m_nFlags &= ~kZRTHitMarked;
      record.m_nSampleCount = 0;
      record.m_nMarked = 0;
    } else {
      nFlags &= static_cast<uint8_t>(~kZRTTileTakesPart);
      // Tiles that keep their marks are counted here, while DetectContrast adds only those taking
      // part, so no mark is counted twice.
      m_nMarkedPixels += record.m_nMarked;
    }
  }
}

void CZRayTracer::DetectContrast() {
  // Half of the eight neighbours is enough, since each pair is reached from one of its ends: pixel
  // (5,5) looks at (6,5), and is itself looked at from (4,5).
  static const int32_t kNeighbours[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  auto Mark = [this](SZRTPixelHit* pHit, int32_t nTile) {
    // A marked pixel is passed over so that m_nMarked counts it once, and a tile not taking part
    // keeps its old marks, to which its stored samples belong.
    if ((pHit->m_nFlags & kZRTHitMarked) || !(m_TileFlags[static_cast<size_t>(nTile)] & kZRTTileTakesPart))
      return;
    pHit->m_nFlags |= kZRTHitMarked;
    ++m_TileRecords[static_cast<size_t>(nTile)].m_nMarked;
  };
  auto Differs = [this](const SZRTPixelHit& a, const SZRTPixelHit& b, int32_t xa, int32_t ya, int32_t xb,
                        int32_t yb) {
    // Different shapes count as an edge whatever their colours.
    if (a.m_nShape != b.m_nShape) return true;
    bool bHitsDiffer = a.m_nFace != b.m_nFace || a.m_nReflectionShape != b.m_nReflectionShape ||
                       a.m_nTransmissionShape != b.m_nTransmissionShape ||
                       (m_bShadows && (a.m_nFlags & kZRTHitLightBits) != (b.m_nFlags & kZRTHitLightBits));
    // Pixels whose hits agree are not marked even if their colours differ, so a pattern within one
    // face draws no extra samples.
    if (!bHitsDiffer) return false;
    const uint8_t* pa = m_pImage + static_cast<int64_t>(ya) * m_nRowBytes + 3 * static_cast<int64_t>(xa);
    const uint8_t* pb = m_pImage + static_cast<int64_t>(yb) * m_nRowBytes + 3 * static_cast<int64_t>(xb);
    // One channel is enough, and the threshold is inclusive: with a threshold of 16, bytes 100 and
    // 116 differ.
    for (int ch = 0; ch < 3; ++ch)
      if (std::abs(static_cast<int32_t>(pa[ch]) - static_cast<int32_t>(pb[ch])) >= m_nContrastThresholdByte)
        return true;
    return false;
  };
  for (int32_t t = 0; t < m_nTileCount; ++t) {
    SZRTTile tile = TileView(t);
    for (int32_t p = 0; p < tile.m_nWidth * tile.m_nHeight; ++p) {
      const int32_t x = tile.m_nX0 + p % tile.m_nWidth;
      const int32_t y = tile.m_nY0 + p / tile.m_nWidth;
      SZRTPixelHit* pHit = &tile.m_pPixels[p];
      for (const auto& d : kNeighbours) {
        int32_t nOther = -1;
        SZRTPixelHit* pOther = PixelRecord(x + d[0], y + d[1], &nOther);
        if (!pOther) continue;
        // With both ends already marked the comparison could change nothing, so it is skipped.
        if ((pHit->m_nFlags & kZRTHitMarked) && (pOther->m_nFlags & kZRTHitMarked)) continue;
        if (!Differs(*pHit, *pOther, x, y, x + d[0], y + d[1])) continue;
        Mark(pHit, t);
        Mark(pOther, nOther);
      }
    }
    m_Stats.m_Units.m_nDoneUnits += 1;
    m_Stats.m_Units.m_nCounters[kZRTCountContrastPixels] += tile.m_nWidth * tile.m_nHeight;
  }
  // Counted once detection is over, so that pixels a later tile marks in an
  // earlier one count too.
  for (int32_t t = 0; t < m_nTileCount; ++t)
    if (m_TileFlags[static_cast<size_t>(t)] & kZRTTileTakesPart)
      m_nMarkedPixels += m_TileRecords[static_cast<size_t>(t)].m_nMarked;
}

void CZRayTracer::RunContrast() {
  if (m_bRedo[kZRTRedoContrast]) {
    const int32_t nW = m_nRenderRect[1] - m_nRenderRect[0] + 1;
    const int32_t nH = m_nRenderRect[3] - m_nRenderRect[2] + 1;
    // In the other cases all marks are cleared, so that none from an earlier setting remain.
    if (m_nAAMode == 2 && m_nAASamples >= 2 && nW > 1 && nH > 1) {
      ClearAAMarks(false);
      DetectContrast();
    } else {
      ClearAAMarks(true);
    }
    m_bRedo[kZRTRedoContrast] = false;
  }
  AdvanceStage();
}

void CZRayTracer::RunAntialiasing() {
  const bool bRun =
      m_nAASamples >= 2 && ((m_nAAMode == 2 && m_nMarkedPixels > 0) || (m_nAAMode == 3 && m_nTileCount > 0));
  // Tested only at the first step; once the loop has begun, later calls go on with it.
  if (m_nStep == 0 && !bRun) {
    // The units of the skipped stage are still added as done, so that the count does not fall
    // short of them.
    if (m_nAAMode != 1 && m_nAASamples >= 2)
      m_Stats.m_Units.m_nDoneUnits += 70 * static_cast<int64_t>(m_nTileCount);
    m_bRedo[kZRTRedoAntialiasing] = false;
    AdvanceStage();
    return;
  }
  if (!RunChunkLoop(kTaskAASamples)) return;
  m_bRedo[kZRTRedoAntialiasing] = false;
  AdvanceStage();
}

void CZRayTracer::RunMultiPass() {
  // Pass 0 was the main samples, so the extra passes start at 1.
  if (m_nStep == 0) m_nPass = 1;
  while (!m_bYield) {
    if (!RunChunkLoop(kTaskMultiPass)) return;
    // The last pass is inclusive: an m_nPassCount of 4 runs passes 1 to 4. An early completion
    // ends the stage after the current pass, and its request is then cleared.
    if (m_nPass >= m_nPassCount || m_bEarlyComplete) {
      m_bEarlyComplete = false;
      AdvanceStage();
      return;
    }
    ++m_nPass;
    // The next pass must start again from the first tile.
    m_nProgress = 0;
  }
}
