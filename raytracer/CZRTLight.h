// One light of the ray-traced image: a scene light or a shape whose material
// emits light, with its power and falloff, the direct light and shadow rays
// that shading asks for, and the photons that the photon stage shoots.
#pragma once

#include <cstdint>

#include "CZRandom.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"
#include "SZRay.h"

class CZCamera;
class CZEntity;
class CZHaltonSampler;
class CZShape;
struct tagSZRTSurface;

// A ray toward or from a light, with the weight of the sample it carries.
typedef struct tagSZRTLightRay {
  SZRay m_Ray;
  float m_fWeight;
} SZRTLightRay;

class CZRTLight {
 public:
  static constexpr int32_t kMaxLights = 29;

  // A scene light, or (bFromShape) an emitting shape.
  CZRTLight(CZEntity* pSource, bool bFromShape);
  ~CZRTLight();
  CZRTLight(const CZRTLight&) = delete;
  CZRTLight& operator=(const CZRTLight&) = delete;

  // Fills the light data from the source and derives power and falloff; D
  // the reference distance, fSpan the scene's span.
  void Setup(CZCamera* pCamera, float D, float fSpan, float fDefaultRadius);
  // The light's photons out of nPhotonCount, by its share of the total mean
  // power; none when the total is not positive.
  void SetPhotonShare(float fTotalMeanPower, int32_t nPhotonCount);
  // The falloff at distance d.
  float Falloff(float d) const;
  // The spot factor for the cosine c between the light's axis and a
  // direction from it; 0 outside the outer cone, 1 for other lights.
  float SpotFactor(float c) const;
  // Direct light at P and the unit direction to the light; false for none.
  bool Illuminate(const CZVector3& P, float out[3], CZVector3& toLight) const;
  // The light an area sample ray carries; false when it carries none.
  bool SampleIllumination(const SZRTLightRay& sample, float out[3]) const;
  // The shadow ray of a surface point; false when the light cannot reach it.
  bool MakeShadowRay(const tagSZRTSurface& surface, float fGap, bool bSingleSided, SZRTLightRay& out) const;
  // Area sample rays of a pixel for one pass: pSamples holds nSamples (s, t)
  // pairs; rng is the calling thread's generator. Returns how many were made.
  int32_t SampleArea(const tagSZRTSurface& surface, float fGap, bool bSingleSided, const float* pSamples,
                     int32_t nSamples, CZRandom& rng, SZRTLightRay* pOut) const;
  // One photon: its ray (near distance fEpsilon) and its power.
  void EmitPhoton(CZHaltonSampler& sampler, float fEpsilon, SZRay& ray, float power[3]);

  // Whether the source's parameters changed since Setup: its own stamp (the
  // material's for an emitting shape). Call only while the source stands.
  bool IsSourceChanged() const;
  // Whether its shape of light changed since Setup: the spot cone, the
  // radius, the cast-shadows flag, or an emitter's geometry.
  bool IsSourceReshaped(CZCamera* pCamera, float fDefaultRadius) const;

  // Null once the source has gone.
  CZEntity* GetSource() const { return m_Source.m_pEntity; }
  CZShape* GetSourceShape() const;

  SZEntityAddr m_Source;
  // The light data.
  bool m_bDirectional;
  bool m_bPositional;
  bool m_bSpot;
  float m_fCosOuter;
  float m_fExponent;
  float m_fRadius;
  float m_fRange;
  CZVector3 m_vPosition;
  CZVector3 m_vDirection;
  float m_cColour[3];
  bool m_bPlanar;  // emitting shapes
  // Derived values.
  int32_t m_nSourceStamp;
  int32_t m_nStateCount;
  float m_fConeAngle;
  float m_fRadiusSeen;
  bool m_bCastShadows;
  int32_t m_nGeometryCount;
  float m_fRefDistance;
  float m_fRefDistanceSq;
  float m_fInvRefDistance;
  float m_fInvRefDistanceSq;
  float m_fSceneSpan;
  float m_fCosInner;
  float m_fArea;
  float m_fFalloff;
  float m_fMeanPower;
  float m_cIntensity[3];
  float m_cPower[3];
  float m_cPhotonPower[3];
  int32_t m_nPhotons;
  int32_t m_nEmitted;
  bool m_bFromShape;
  CZRandom m_Random;

 private:
  void SetupShape(CZCamera* pCamera, float D, float fSpan, float fDefaultRadius);
  // Area falloff normalisation for a squared radius; the area is dropped
  // (inverse-square falloff) where it would give nothing.
  void SetFalloff(float fRadiusSq, float a, float fSpan);
  // A light whose colour, intensity or power is not finite lights nothing.
  void DropNonFinitePower();
};

// Seeds a thread's generator for the area samples of one light at one pixel
// in one pass: the same samples whichever thread takes the pixel.
void ZRTSeedAreaSampler(CZRandom& rng, int32_t nPass, int32_t x, int32_t y, int32_t nLight);

// A unit direction whose local -Z axis is turned onto the unit vector n.
CZVector3 ZRTTurnMinusZOnto(const CZVector3& n, const CZVector3& local);
