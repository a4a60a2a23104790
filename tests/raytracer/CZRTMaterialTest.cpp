/*
 * Checks how the ray tracer turns scene materials into its own form and shades with them. Prepare
 * reduces scene parameters to weights, colours and flags, BindTexture attaches an image or
 * constant texture, and the functions for the BRDF, glossy directions and photons work from the
 * prepared fields. The tracer's lists hold one reference to each material and texture, and
 * GetMaterial and GetTexture hand the caller another. A release pass drops what the list alone
 * still holds, materials before textures, since a material keeps its texture in use.
 */
#include "CZRTMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CZColor.h"
#include "CZImageMap.h"
#include "CZMaterial.h"
#include "CZRTTexture.h"
#include "CZRayTracer.h"
#include "CZTextureBuffer.h"
#include "CZViewerMgr.h"
#include "SZTextureLayer.h"
#include "ZRTStageImage.h"
#include "ZRayTracerFixture.h"
#include "ZStartViewerServices.h"

namespace {

bool Finite3(const float v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The arguments give a direction and need no unit length: (1, 0, 1) becomes about (0.707, 0,
// 0.707). A zero vector has no direction and must not be passed.
CZVector3 Unit(float x, float y, float z) {
  CZVector3 v(x, y, z);
  v.Normalize();
  return v;
}

}  // namespace

// With r the roughness and t the transparency, the plain model puts (1 - 2 r)^2 (1 - t) into the
// mirror weight below r = 0.5 and into the direct add above it, the other being 0. So r = 0.25, t
// = 0.5 gives 0.25 x 0.5 = 0.125 as mirror.
TEST(CZRTMaterialTest, PrepareWeights) {
  struct {
    float fRoughness, fTransparency;
    bool bSpecularColour;
    float fSpecularWeight;
    int32_t nReflective;
    float fMirror, fDirectAdd;
    // A surface without a mirror weight must end with reflection level 0, even where the row asks
    // for 3 or 2.
    int32_t nReflectiveOut;
    // At 0.0099 a material still counts as opaque, though 1 - t already enters its weights; at
    // 0.995 it is transparent and invisible at once.
    bool bTransparent, bInvisible;
  } cases[] = {
      {0.5f, 0.0f, false, 0.0f, 3, 0.0f, 0.0f, 0, false, false},
      {0.25f, 0.0f, false, 0.0f, 1, 0.25f, 0.0f, 1, false, false},
      {0.25f, 0.5f, false, 0.0f, 1, 0.125f, 0.0f, 1, true, false},
      // Rough: the direct-light offset q = 1 - 4 r (1 - r), reflections off.
      {0.75f, 0.0f, false, 0.0f, 2, 0.0f, 0.25f, 0, false, false},
      {0.75f, 0.0099f, false, 0.0f, 0, 0.0f, 0.25f * (1 - 0.0099f), 0, false, false},
      {0.1f, 0.995f, false, 0.0f, 0, 0.64f * 0.005f, 0.0f, 0, true, true},
      // The specular-colour model weighs by g and transmits t (1 - g).
      {0.75f, 0.5f, true, 0.4f, 0, 0.0f, 0.25f * 0.4f, 0, true, false},
  };
  for (const auto& c : cases) {
    CZMaterial scene;
    scene.SetParamFloat(kZParamMatRoughness, 0, c.fRoughness);
    scene.SetParamFloat(kZParamMatTransparency, 0, c.fTransparency);
    scene.SetParamBool(kZParamMatTranslucent, c.bSpecularColour);
    scene.SetParamFloat(kZParamMatTranslucencyWeight, 0, c.fSpecularWeight);
    scene.SetParamLong(kZParamMatReflectionLevel, 0, c.nReflective);
    CZRTMaterial* pMaterial = new CZRTMaterial(&scene);
    pMaterial->AddRef();
    pMaterial->Prepare(1.0f);
    const std::string label = std::to_string(c.fRoughness) + " " + std::to_string(c.fTransparency);
    EXPECT_NEAR(pMaterial->m_fMirror, c.fMirror, 1e-6f) << label;
    EXPECT_NEAR(pMaterial->m_fDirectAdd, c.fDirectAdd, 1e-6f) << label;
    EXPECT_EQ(pMaterial->m_nReflective, c.nReflectiveOut) << label;
    EXPECT_EQ(pMaterial->m_bTransparent, c.bTransparent) << label;
    EXPECT_EQ(pMaterial->m_bInvisible, c.bInvisible) << label;
    // For t = 0.5 and g = 0.4 the transmission is 0.5 x 0.6 = 0.3 and the diffuse probability 0.3
    // + 0.25 x 0.4 = 0.4. The 0.25 is q at roughness 0.75, so a new specular-colour row with
    // another roughness needs another term.
    if (c.bSpecularColour) {
      EXPECT_NEAR(pMaterial->m_fTransmission, c.fTransparency * (1 - c.fSpecularWeight), 1e-6f);
      EXPECT_NEAR(pMaterial->m_fDiffuseProbability,
                  (1 - c.fTransparency) * (1 - c.fSpecularWeight) + 0.25f * c.fSpecularWeight, 1e-6f);
    }
    EXPECT_NEAR(pMaterial->m_fIndirectAlbedo, pMaterial->m_fDiffuseProbability + pMaterial->m_fIndirectScale,
                1e-6f);
    pMaterial->Release();
  }
}

TEST(CZRTMaterialTest, PrepareColoursAndEmission) {
  CZMaterial scene;
  scene.SetParamColor(kZParamMatColor, 0, CZColor(0.5f, 0.25f, 1.0f));
  scene.SetParamFloat(kZParamMatGlow, 0, 0.1f);
  CZRTMaterial* pMaterial = new CZRTMaterial(&scene);
  pMaterial->AddRef();
  pMaterial->Prepare(2.0f);
  // Expected values start from the colour the material gives back, so rounding in its storage
  // cannot fail the comparison.
  CZColor colour;
  scene.GetParamColor(kZParamMatColor, 0, colour);
  EXPECT_NEAR(pMaterial->m_cDiffuse[0], std::pow(colour[0], 2.2f), 1e-6f);
  EXPECT_NEAR(pMaterial->m_cDiffuse[1], std::pow(colour[1], 2.2f), 1e-6f);
  EXPECT_FALSE(pMaterial->m_bEmitting);
  // Glow gives emission without setting the emitting flag. Blue is 1, so a power leaves it alone
  // and 40 x 0.1 = 4 remains; the 2 passed to Prepare does not enter.
  EXPECT_NEAR(pMaterial->m_cEmission[2], 40.0f * scene.GetParamFloat(kZParamMatGlow, 0), 1e-5f);
  // Scheme 2 keeps the colours as stored.
  scene.SetParamLong(kZParamMatRTColorMode, 0, 2);
  // Light-emitting: range^2 / 2 / D^2 x intensity x 40.
  scene.SetParamFloat(kZParamMatEmissionIntensity, 0, 3.0f);
  scene.SetParamFloat(kZParamMatEmissionRange, 0, 4.0f);
  scene.SetParamBool(kZParamMatEmitsLight, true);
  pMaterial->Prepare(2.0f);
  EXPECT_NEAR(pMaterial->m_cDiffuse[0], colour[0], 1e-6f);
  EXPECT_TRUE(pMaterial->m_bEmitting);
  // With D = 2 from Prepare, 16 / 2 / 4 = 2, times 3 and 40 makes 240. The green of 0.25 is no
  // factor in it.
  EXPECT_NEAR(pMaterial->m_cEmission[1], 16.0f * 0.5f / 4.0f * 3.0f * 40.0f, 1e-3f);
  pMaterial->Release();
}

TEST(CZRTMaterialTest, SharingAndReleasePasses) {
  CZMaterial a, b;
  CZRayTracer* pRayTracer = new CZRayTracer();
  CZRTMaterial* p1 = pRayTracer->GetMaterial(&a);
  CZRTMaterial* p2 = pRayTracer->GetMaterial(&a);
  CZRTMaterial* p3 = pRayTracer->GetMaterial(&b);
  EXPECT_EQ(p1, p2);
  EXPECT_NE(p1, p3);
  EXPECT_EQ(p1->GetRefCount(), 3);  // the list and two shapes
  ASSERT_EQ(pRayTracer->GetMaterials().size(), 2u);
  // Without an image the binding is a constant texture, shared by material.
  p1->BindTexture(*pRayTracer, false);
  p3->BindTexture(*pRayTracer, false);
  EXPECT_FALSE(p1->m_bRebind);
  ASSERT_NE(p1->GetTexture(), nullptr);
  EXPECT_TRUE(p1->GetTexture()->IsForMaterial(&a));
  EXPECT_FALSE(p1->GetTexture()->IsImageBased());
  EXPECT_EQ(pRayTracer->GetTextures().size(), 2u);
  // A fitting binding is kept; no creation leaves an unfit one unbound.
  CZRTTexture* pKept = p1->GetTexture();
  p1->BindTexture(*pRayTracer, true);
  EXPECT_EQ(p1->GetTexture(), pKept);
  // p1 and p2 are one object, which keeps two references after this, the list's and p2's, and
  // survives the pass. p3 falls to the list's single one and is dropped.
  p1->Release();
  p3->Release();
  pRayTracer->ReleaseUnusedMaterials();
  ASSERT_EQ(pRayTracer->GetMaterials().size(), 1u);
  EXPECT_EQ(pRayTracer->GetMaterials()[0], p1);
  // Runs after the material pass, because the material of b held its constant texture until it was
  // dropped itself.
  pRayTracer->ReleaseUnusedTextures();
  EXPECT_EQ(pRayTracer->GetTextures().size(), 1u);
  p2->Release();
  pRayTracer->ReleaseUnusedMaterials();
  pRayTracer->ReleaseUnusedTextures();
  EXPECT_TRUE(pRayTracer->GetMaterials().empty());
  EXPECT_TRUE(pRayTracer->GetTextures().empty());
  delete pRayTracer;
}

// The fields are set by hand, not by Prepare: with scale 1 and add 0, out shows the lobe alone.
TEST(CZRTMaterialTest, BRDFStaysFiniteAtRoughnessZero) {
  CZMaterial scene;
  CZRTMaterial* pMaterial = new CZRTMaterial(&scene);
  pMaterial->AddRef();
  const float C[3] = {0.5f, 0.5f, 0.5f};
  const CZVector3 N(0, 0, 1);
  struct {
    CZVector3 L, V;
  } cases[] = {
      {Unit(0, 0, 1), Unit(0, 0, 1)},   // h = 1
      {Unit(1, 0, 0), Unit(-1, 0, 0)},  // grazing: N.V = L.N = 0
      {Unit(1, 0, 0), Unit(0, 1, 1)},   // L.N = 0
      {Unit(1, 0, 1), Unit(-1, 0, 1)},  // the mirror direction
  };
  for (float fRoughness : {0.0f, 0.3f, 1.0f}) {
    pMaterial->m_fRoughness = fRoughness;
    pMaterial->m_fDirectScale = 1.0f;
    pMaterial->m_fDirectAdd = 0.0f;
    for (const auto& c : cases) {
      float out[3];
      ZEvaluateBRDF(*pMaterial, c.L, c.V, N, C, out);
      EXPECT_TRUE(Finite3(out)) << fRoughness;
      if (fRoughness == 0.0f) {
        // Compared exactly: at roughness 0 the lobe must be 0 itself, even at h = 1 and in the
        // mirror direction, where a highlight would peak.
        EXPECT_EQ(out[0], 0.0f);
      }
    }
  }
  // The direct add survives at roughness 0: only the lobe is 0.
  pMaterial->m_fRoughness = 0.0f;
  pMaterial->m_fDirectAdd = 0.5f;
  float out[3];
  ZEvaluateBRDF(*pMaterial, Unit(0, 0, 1), Unit(0, 0, 1), N, C, out);
  EXPECT_NEAR(out[0], 0.25f, 1e-6f);
  pMaterial->Release();
}

// The second argument of ZHemisphereDirection is the cosine to the axis and the third turns the
// direction about it, so the dot product must give back the second whatever the third is. The axes
// include both poles, where a frame built from a fixed helper axis could collapse.
TEST(CZRTMaterialTest, HemisphereFramesAndGlossySamples) {
  const CZVector3 axes[] = {Unit(0, 0, 1), Unit(0, 0, -1), Unit(1, 2, 3), Unit(-1, 0, 0),
                            Unit(0.3f, -0.9f, -0.2f)};
  for (const CZVector3& A : axes) {
    const CZVector3 up = ZHemisphereDirection(A, 1.0f, 0.7f);
    EXPECT_NEAR(up.Dot(A), 1.0f, 1e-5f);
    const CZVector3 side = ZHemisphereDirection(A, 0.0f, 2.1f);
    EXPECT_NEAR(side.Dot(A), 0.0f, 1e-5f);
    EXPECT_NEAR(ZHemisphereDirection(A, 0.5f, 4.0f).Dot(A), 0.5f, 1e-5f);
  }
  CZMaterial scene;
  scene.SetParamFloat(kZParamMatRoughness, 0, 0.3f);
  CZRTMaterial* pMaterial = new CZRTMaterial(&scene);
  pMaterial->AddRef();
  pMaterial->Prepare(1.0f);
  const CZVector3 N(0, 0, 1);
  const CZVector3 D = Unit(1, 0, -1);
  // Walks the cell centres of an 8 x 8 grid: i = 0 gives s = t = 0.0625 and i = 63 gives 0.9375
  // for both.
  for (int i = 0; i < 64; ++i) {
    const float s = (i % 8 + 0.5f) / 8, t = (i / 8 + 0.5f) / 8;
    for (float x : {0.0f, 1.0f}) {
      CZVector3 out;
      EXPECT_TRUE(ZSampleGlossyDirection(*pMaterial, N, N, D, x, s, t, out));
      EXPECT_NEAR(out.Length(), 1.0f, 1e-4f);
      EXPECT_GE(out.Dot(N), -1e-5f);
    }
  }
  pMaterial->Release();
}

// At roughness 1 the diffuse probability is 1, so the surface colour alone decides in the first
// loop: black absorbs the photon, white keeps it at full weight.
TEST(CZRTMaterialTest, PhotonScatteringAbsorbsOnBlack) {
  CZMaterial scene;
  scene.SetParamFloat(kZParamMatRoughness, 0, 1.0f);  // all diffuse
  CZRTMaterial* pMaterial = new CZRTMaterial(&scene);
  pMaterial->AddRef();
  pMaterial->Prepare(1.0f);
  ASSERT_NEAR(pMaterial->m_fDiffuseProbability, 1.0f, 1e-6f);
  const CZVector3 N(0, 0, 1);
  const CZVector3 D = Unit(0.5f, 0, -1);
  const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
  for (int i = 0; i < 16; ++i) {
    const float x = (i + 0.5f) / 16;
    CZVector3 out;
    // The 7s reveal a weight that is not written: after the white call the first must be 1.
    float weight[3] = {7, 7, 7};
    EXPECT_FALSE(ZScatterPhoton(*pMaterial, N, N, D, x, 0.3f, 0.6f, black, out, weight));
    EXPECT_TRUE(ZScatterPhoton(*pMaterial, N, N, D, x, 0.3f, 0.6f, white, out, weight));
    EXPECT_NEAR(weight[0], 1.0f, 1e-6f);
    EXPECT_GE(out.Dot(N), 0.0f);
  }
  // The glossy lobe of a black mirror: no NaN weight, absorbed when M is 0.
  pMaterial->m_fDiffuseProbability = 0.0f;
  pMaterial->m_fRoughness = 0.0f;
  for (int i = 0; i < 16; ++i) {
    CZVector3 out;
    float weight[3] = {0, 0, 0};
    // Both outcomes are allowed. False means absorbed, and the weight is not looked at; true must
    // come with finite weights although colour and roughness are 0.
    if (ZScatterPhoton(*pMaterial, N, N, Unit(0, 0, -1), (i + 0.5f) / 16, 0.5f, 0.5f, black, out, weight)) {
      EXPECT_TRUE(Finite3(weight));
    }
  }
  pMaterial->Release();
}

// Drives the pipeline slice by slice to see when it asks for images. Here a return of 10 means it
// is waiting and 7 that the run is finished.
TEST(CZRTMaterialTest, TheMaterialStagesLoadWaitBindAndConvert) {
  CZRTScene scene;
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 16, 8, &clock);
  CZMaterial shown, idle;
  shown.SetParamFloat(kZParamMatRoughness, 0, 0.25f);
  CZStageImage image, idleImage;
  shown.SetTextureMap(&image);
  shown.SetParamBool(kZParamTexEnabled, true);
  idle.SetTextureMap(&idleImage);
  idle.SetParamBool(kZParamTexEnabled, true);
  CZRTMaterial* pShown = tracer.GetMaterial(&shown);  // a shape's reference
  CZRTMaterial* pIdle = tracer.GetMaterial(&idle);
  // The material stays in the tracer's list but no shape uses it, so its image must not be loaded
  // in either run below.
  pIdle->Release();  // only the list holds it
  image.m_bDownloading = true;
  // A downloading image holds the materials stage, slice after slice.
  EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 10);
  EXPECT_EQ(tracer.GetStage(), kZRTStageMaterials);
  EXPECT_EQ(tracer.Continue(3600000), 10);
  EXPECT_EQ(tracer.GetStage(), kZRTStageMaterials);
  EXPECT_EQ(image.m_nLoads, 0);
  EXPECT_EQ(idleImage.m_nLoads, 0);
  image.m_bDownloading = false;
  // With state 1 the next slice goes through without a load; with state 0, set further down, the
  // run asks for one.
  image.m_nLoadState = 1;
  EXPECT_EQ(tracer.Continue(3600000), 7);
  // Converted, and bound to a constant texture: no buffer of that name.
  EXPECT_NEAR(pShown->m_fMirror, 0.25f, 1e-6f);
  ASSERT_NE(pShown->GetTexture(), nullptr);
  EXPECT_FALSE(pShown->GetTexture()->IsImageBased());
  EXPECT_FALSE(pShown->m_bRebind);
  // The next run's first stage asks for the shown image only.
  tracer.Restart(false);
  image.m_nLoadState = 0;
  EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  EXPECT_EQ(image.m_nLoads, 1);
  EXPECT_EQ(idleImage.m_nLoads, 0);
  pShown->Release();
  // The images are declared after the materials and so destroyed before them. Detaching first
  // keeps a material from ending with a pointer to a dead image.
  shown.DetachMap(&image, false);
  idle.DetachMap(&idleImage, false);
}

// SurfaceColour writes the colour to out and returns the coverage. The scene colour is grey, so
// values read from channel 0 can be compared with channel 1.
TEST(CZRTMaterialTest, SurfaceColourByBlendMode) {
  CZMaterial scene;
  scene.SetParamColor(kZParamMatColor, 0, CZColor(0.5f, 0.5f, 0.5f));
  scene.SetParamFloat(kZParamMatTransparency, 0, 0.5f);  // the constant texel has alpha
  CZRTMaterial* pMaterial = new CZRTMaterial(&scene);
  pMaterial->AddRef();
  pMaterial->Prepare(1.0f);
  CZRTConstantTexture* pTexture = new CZRTConstantTexture(&scene);
  pTexture->AddRef();
  pMaterial->SetTexture(pTexture);
  // The test gives up its reference at once, so SetTexture must have taken one: the texture is
  // sampled below.
  pTexture->Release();
  const float d = pMaterial->m_cDiffuse[0];
  const float texel = scene.GetDiffuseColor()[0];
  const float alpha = scene.GetDiffuseColor()[3];
  // Here d is about 0.5^2.2 = 0.218. With texel and alpha at 0.5, decal gives 0.5 x 0.218 + 0.5 x
  // 0.5 = 0.359 at full coverage, while replace and modulate return alpha as coverage. Mode 5, or
  // no texture, leaves d at coverage 1.
  struct {
    int32_t nBlend;
    bool bTextured;
    float fColour, fCoverage;
  } cases[] = {
      {kZTexBlendReplace, true, texel, alpha},
      {kZTexBlendDecal, true, (1 - alpha) * d + alpha * texel, 1.0f},
      {kZTexBlendModulate, true, d * texel, alpha},
      {5, true, d, 1.0f},
      {kZTexBlendReplace, false, d, 1.0f},
  };
  for (const auto& c : cases) {
    scene.GetTextureLayer().m_nBlendMode = c.nBlend;
    float out[3];
    const float fCoverage = pMaterial->SurfaceColour(c.bTextured, SZRTTexLookup(), out);
    EXPECT_NEAR(out[1], c.fColour, 1e-6f) << c.nBlend << " " << c.bTextured;
    EXPECT_NEAR(fCoverage, c.fCoverage, 1e-6f) << c.nBlend << " " << c.bTextured;
  }
  // An invisible material covers nothing.
  scene.SetParamFloat(kZParamMatTransparency, 0, 1.0f);
  // Prepare has to run again, as that is where the invisible flag is derived.
  pMaterial->Prepare(1.0f);
  float out[3];
  EXPECT_EQ(pMaterial->SurfaceColour(true, SZRTTexLookup(), out), 0.0f);
  pMaterial->Release();
}

TEST(CZRTMaterialTest, AGoneSceneMaterialLeavesNoLink) {
  CZRayTracer tracer;
  CZMaterial* pScene = new CZMaterial();
  CZRTMaterial* pMaterial = tracer.GetMaterial(pScene);
  pMaterial->BindTexture(tracer, false);
  ASSERT_NE(pMaterial->GetTexture(), nullptr);
  CZRTTexture* pTexture = pMaterial->GetTexture();
  EXPECT_TRUE(pTexture->HasSource());
  delete pScene;
  // The scene material cut both links: nothing points at it any more.
  EXPECT_EQ(pMaterial->GetSceneMaterial(), nullptr);
  EXPECT_FALSE(pTexture->HasSource());
  // Prepare must get through without a source, and BindTexture, with nothing left to bind for,
  // must let the old texture go.
  pMaterial->Prepare(1.0f);
  pMaterial->BindTexture(tracer, false);
  EXPECT_EQ(pMaterial->GetTexture(), nullptr);
  pMaterial->Release();
  tracer.ReleaseUnusedMaterials();
  tracer.ReleaseUnusedTextures();
  EXPECT_TRUE(tracer.GetMaterials().empty());
  EXPECT_TRUE(tracer.GetTextures().empty());
}

// Image textures are found by name, not by material: a and b both ask for grey and get one object,
// which takes a single reference to the buffer.
TEST(CZRTMaterialTest, ImageTexturesAreSharedByNameAndGivenBack) {
  ZStartViewerServices();
  // The old decoder is kept so that it can be put back at the end. The inner block makes the
  // tracer and scene go before the services stop.
  ZPictureDecoderFn pfnOld = ZSetPictureDecoder(ZDecodeGreyPicture);
  {
    CZRTScene scene;
    CZViewerMgr* pMgr = CZViewerMgr::Of(&scene.m_Framework);
    ASSERT_NE(pMgr, nullptr);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CZTextureBuffer* pBuffer = pMgr->GetTextureBufferFromData("grey", 4, bytes, false);
    ASSERT_NE(pBuffer, nullptr);
    const int32_t nBase = pBuffer->GetRefCount();
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 8, 8, &clock);
    CZStageImage image, missing;
    image.SetName("grey");
    missing.SetName("absent");
    CZMaterial a, b;
    CZRTTexture* pFirst = tracer.GetTexture(&a, true, &image);
    CZRTTexture* pSecond = tracer.GetTexture(&b, true, &image);
    CZRTTexture* pConstant = tracer.GetTexture(&a, true, &missing);
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_TRUE(pFirst->IsImageBased());
    EXPECT_TRUE(pFirst->IsForImage(&image));
    EXPECT_FALSE(pFirst->IsForImage(&missing));
    EXPECT_FALSE(pConstant->IsImageBased());  // no buffer of that name
    EXPECT_EQ(pBuffer->GetRefCount(), nBase + 1);
    pFirst->Prepare();
    float out[4];
    bool bHasAlpha = true;
    pFirst->Sample(SZRTTexLookup(), a.GetTextureLayer(), out, &bHasAlpha);
    // Grey level 128 is linearised: (128 / 255)^2.2 is about 0.220.
    EXPECT_NEAR(out[0], std::pow(128 / 255.0f, 2.2f), 1e-5f);
    EXPECT_FALSE(bHasAlpha);
    // pFirst and pSecond are the same object with a reference each; both must go before the pass
    // can free it.
    pFirst->Release();
    pSecond->Release();
    pConstant->Release();
    // The release pass gives the buffer back to the manager.
    tracer.ReleaseUnusedTextures();
    EXPECT_TRUE(tracer.GetTextures().empty());
    EXPECT_EQ(pBuffer->GetRefCount(), nBase);
    pMgr->ReleaseTextureBuffer(pBuffer);
  }
  ZSetPictureDecoder(pfnOld);
  ZStopViewerServices();
}
