// The ray tracer's form of a scene material: linear colours and the weights
// of its reflectance model, shared by every shape that shows the material,
// and the texture it is bound to. The reflectance functions that shading and
// photon tracing call are here too.
#pragma once

#include <cstdint>

#include "CZRefCounted.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"

class CZImageMap;
class CZMaterial;
class CZRTTexture;
class CZRayTracer;
struct SZRTTexLookup;

class CZRTMaterial : public CZRefCounted {
 public:
  explicit CZRTMaterial(CZMaterial* pMaterial);

  // Null once the scene material has gone (its links are cut then).
  CZMaterial* GetSceneMaterial() const;
  CZRTTexture* GetTexture() const { return m_pTexture; }
  // Takes one reference of the texture (null unbinds).
  void SetTexture(CZRTTexture* pTexture);
  // Gives up the texture and the link to the scene material.
  void ReleaseLinks();

  // Whether the scene material's texture map is an image it can show once loaded.
  bool CanUseImage() const;
  // That image when it is loaded or loading, or null.
  CZImageMap* GetUsableImage() const;
  // Keeps a bound texture that still fits, else releases it and, when
  // creation is allowed, binds a new or shared one from the ray tracer.
  void BindTexture(CZRayTracer& rayTracer, bool bNoCreate);
  // Converts the scene material; fReferenceDistance scales emission.
  void Prepare(float fReferenceDistance);
  // The colour at a hit of a shape (bTextured: the shape shows the texture)
  // combined by the layer's blend mode; returns the coverage.
  float SurfaceColour(bool bTextured, const SZRTTexLookup& in, float out[3]) const;

  SZEntityAddr m_Material;
  CZRTTexture* m_pTexture;
  bool m_bRebind;
  int32_t m_nScheme;
  float m_cDiffuse[3];
  float m_cSpecular[3];
  float m_cEmission[3];
  bool m_bSpecularColour;
  bool m_bInvisible;
  bool m_bTransparent;
  bool m_bEmitting;
  float m_fSpecularWeight;
  float m_fTransmissionColour;
  float m_fTransparency;
  float m_fTransmission;
  int32_t m_nReflective;
  float m_fRoughness;
  float m_fDirectAdd;
  float m_fIndirectScale;
  float m_fDirectScale;
  float m_fMirror;
  float m_fDiffuse;
  float m_fDiffuseProbability;
  float m_fIndirectAlbedo;

 protected:
  ~CZRTMaterial() override;
  void OnFinalRelease() override { ReleaseLinks(); }
};

// The direct-light reflectance for unit L (to the light), V (to the viewer)
// and N; C the surface colour. Returns the Fresnel term F.
float ZEvaluateBRDF(const CZRTMaterial& material, const CZVector3& L, const CZVector3& V, const CZVector3& N,
                    const float C[3], float out[3]);
float ZMirrorReflectance(const CZRTMaterial& material, const CZVector3& V, const CZVector3& N,
                         const float C[3], float out[3]);
// Whether light passes, and its colour weight.
bool ZTransmittance(const CZRTMaterial& material, const CZVector3& V, const CZVector3& N, const float C[3],
                    float out[3]);
// A direction about unit axis A from z = cos(angle to A) and the azimuth.
CZVector3 ZHemisphereDirection(const CZVector3& A, float z, float fPhi);
// A reflected direction: diffuse about N when x < the diffuse probability,
// else from the glossy lobe about the mirror direction of D. False for a
// diffuse direction below the geometric normal Ng.
bool ZSampleGlossyDirection(const CZRTMaterial& material, const CZVector3& N, const CZVector3& Ng,
                            const CZVector3& D, float x, float s, float t, CZVector3& out);
// Russian roulette for a photon: whether it survives, its new direction and
// colour weight.
bool ZScatterPhoton(const CZRTMaterial& material, const CZVector3& N, const CZVector3& Ng, const CZVector3& D,
                    float x, float s, float t, const float C[3], CZVector3& out, float weight[3]);
