// What the sampling stages ask of the scene: trace camera samples into hit
// records, and turn hit records into shaded colours. Without one the ray
// tracer traces its scene tree and shades by its materials and lights.
#pragma once

#include "SZRTSampleBatch.h"

class CZRayTracer;
class CZRTTaskData_RayTracing;
class CZRTTaskData_Traversal;

class IZRTSampleShader {
 public:
  virtual ~IZRTSampleShader() {}
  // Traces each point's camera ray into its hit record; a miss leaves shape -1.
  virtual void TraceSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch,
                            CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal) = 0;
  // Surface data for the hits, their light bits when bShadowMasks (bits 0..28
  // replaced, the others kept), and shading at depth 0 into the results.
  virtual void ShadeSamples(const CZRayTracer& tracer, const SZRTSampleBatch& batch, bool bShadowMasks,
                            CZRTTaskData_RayTracing& data, CZRTTaskData_Traversal& traversal) = 0;
};

// The ray tracer's own tracing and shading as a sample shader.
IZRTSampleShader& ZRTSceneSampleShader();
