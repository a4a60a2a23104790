// A stand-in for the ray tracer's tracing and shading: a flat scene given as
// functions of the sample position (pixel plus ray offset), so that tests can
// work out every pixel's expected hit and colour on their own. It notes what
// the stages asked of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "CZRTTaskData.h"
#include "CZRayTracer.h"
#include "IZRTSampleShader.h"

class CZSceneShaderDouble : public IZRTSampleShader {
 public:
  // Shape at a position, -1 for nothing; the face of a hit; a hit's colour.
  std::function<int32_t(float, float)> m_Shape = [](float, float) { return 0; };
  std::function<int32_t(float, float)> m_Face = [](float, float) { return 0; };
  std::function<CZVector3(int32_t, float, float)> m_Colour = [](int32_t, float, float) {
    return CZVector3(1.0f, 1.0f, 1.0f);
  };
  // The light bits the shadow masks give a hit.
  std::function<uint32_t(float, float)> m_LightBits = [](float, float) { return 1u; };
  // The occlusion every hit reports.
  float m_fOcclusion = 0.0f;

  void TraceSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, CZRTTaskData_RayTracing&,
                    CZRTTaskData_Traversal&) override {
    Note(tracer.GetPass());
    for (int32_t i = 0; i < batch.m_nCount; ++i) {
      float x = 0, y = 0;
      Position(batch.m_pPoints[i], &x, &y);
      SZRTPixelHit& hit = batch.m_pHits[i];
      hit.Clear();
      hit.m_nShape = m_Shape(x, y);
      if (hit.m_nShape >= 0) {
        hit.m_nFace = m_Face(x, y);
        hit.m_fDistance = 1.0f;
      }
    }
    if (tracer.GetPass() == -1) {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_TonePoints.insert(m_TonePoints.end(), batch.m_pPoints, batch.m_pPoints + batch.m_nCount);
    }
  }

  void ShadeSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, bool bShadowMasks,
                    CZRTTaskData_RayTracing&, CZRTTaskData_Traversal&) override {
    for (int32_t i = 0; i < batch.m_nCount; ++i) {
      const SZRTSamplePoint& point = batch.m_pPoints[i];
      float x = 0, y = 0;
      Position(point, &x, &y);
      SZRTPixelHit& hit = batch.m_pHits[i];
      bool bAASample = tracer.GetPass() == 0 && (point.m_fOffsetX != 0.0f || point.m_fOffsetY != 0.0f);
      if (bShadowMasks && hit.m_nShape >= 0)
        hit.m_nFlags = (hit.m_nFlags & ~kZRTHitLightBits) | (m_LightBits(x, y) & kZRTHitLightBits);
      if (bAASample) {
        m_nAASamplesShaded.fetch_add(1);
        if (bShadowMasks) m_nAASamplesMasked.fetch_add(1);
        // Without masks of its own a sample carries its pixel's main light bits.
        if (!bShadowMasks && hit.m_nShape >= 0 &&
            (hit.m_nFlags & kZRTHitLightBits) !=
                (m_LightBits(static_cast<float>(point.m_nX), static_cast<float>(point.m_nY)) &
                 kZRTHitLightBits))
          m_nAASamplesWrongBits.fetch_add(1);
      }
      SZRTSampleResult& result = batch.m_pResults[i];
      result.Clear();
      result.m_nPixel = i;
      result.m_cColour = hit.m_nShape < 0 ? tracer.GetBackgroundHDR() : m_Colour(hit.m_nShape, x, y);
      if (hit.m_nShape >= 0) result.m_fOcclusion = m_fOcclusion;
    }
  }

  static void Position(const SZRTSamplePoint& point, float* pX, float* pY) {
    *pX = static_cast<float>(point.m_nX) + point.m_fOffsetX;
    *pY = static_cast<float>(point.m_nY) + point.m_fOffsetY;
  }

  int32_t MaxPass() const { return m_nMaxPass.load(); }

  std::vector<SZRTSamplePoint> m_TonePoints;
  std::atomic<int64_t> m_nAASamplesShaded{0};
  std::atomic<int64_t> m_nAASamplesMasked{0};
  std::atomic<int64_t> m_nAASamplesWrongBits{0};

 private:
  void Note(int32_t nPass) {
    int32_t nSeen = m_nMaxPass.load();
    while (nPass > nSeen && !m_nMaxPass.compare_exchange_weak(nSeen, nPass)) {
    }
  }

  std::atomic<int32_t> m_nMaxPass{-2};
  std::mutex m_Mutex;
};
