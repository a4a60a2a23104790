// The material: colour derivation, shininess, parameters and the change
// stamp, the texture layer, the port stages against a fake image map, and
// the stream in every version band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZImageMap.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "ZPixelFormat.h"

namespace {

// Exercises the material without a renderer or real images: a fake image map supplies texture
// facts from plain fields, and a recording port keeps the calls as text to be searched. Most
// checks set a parameter and then read the values derived from it, such as colours, roughness,
// transparency and the change stamp. The last test links images by stream address through a fake
// universe. The material counts as an owner of each linked map, so a test must detach or reset it
// before a map declared later goes out of scope.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Stands in for an image whose alpha range, mean colour, format and change counter a test sets
// directly. Binding and the pixel query succeed by default, so the material takes its textured
// paths.
class CZFakeImageMap : public CZImageMap {
 public:
  // The class id is a parameter because a material's environment link takes a kZClassImage object,
  // while its texture is an image map.
  explicit CZFakeImageMap(int32_t nClass = kZClassImageMap) : m_nClass(nClass) {}
  int32_t GetClassID() const override { return m_nClass; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == m_nClass || CZImageMap::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  void Load() override { ++m_nLoads; }
  bool HasPixels() override { return m_bPixels; }
  void GetMeanColor(bool, CZColor& out) override { out = m_Mean; }
  float GetMinAlpha() override { return m_fMinAlpha; }
  float GetMaxAlpha() override { return m_fMaxAlpha; }
  uint32_t GetPixelFormat() override { return m_nFormat; }
  bool BindTexture(IZGraphPort3D*, bool) override { return true; }
  void UnbindTexture(IZGraphPort3D*, bool) override {}
  int32_t GetCachedTexture(bool, bool) override { return 9; }
  bool PrepareCubeMap(IZGraphPort3D*, bool) override { return true; }
  int32_t GetChangeCounter() const override { return m_nChanges; }

  int32_t m_nClass;
  int m_nLoads = 0;
  bool m_bPixels = true;
  CZColor m_Mean = CZColor(0.5f, 0.5f, 0.5f, 1.0f);
  float m_fMinAlpha = 1.0f, m_fMaxAlpha = 1.0f;
  uint32_t m_nFormat = kZPixelRGB;
  int32_t m_nChanges = 0;
};

// Ends each call with a newline, so a search text without one cannot match across two calls.
std::string Log(const CZRecordingGraphPort& port) {
  std::string s;
  for (const std::string& c : port.m_Calls) s += c + "\n";
  return s;
}

// Alpha is left out; tests that care about it check it separately.
void ExpectRGB(const CZColor& c, float r, float g, float b, float tol = 1e-5f) {
  EXPECT_NEAR(c[0], r, tol);
  EXPECT_NEAR(c[1], g, tol);
  EXPECT_NEAR(c[2], b, tol);
}

}  // namespace

TEST(CZMaterialTest, NewMaterialAndShininessTable) {
  CZMaterial m;
  // With no glow, ambient and diffuse both equal the main colour, whose green is 200 / 255.
  ExpectRGB(m.GetAmbientColor(), 1, 0.78431374f, 0);
  ExpectRGB(m.GetDiffuseColor(), 1, 0.78431374f, 0);
  // The grey specular level is the shininess of the default roughness 0.5, as in the table below.
  ExpectRGB(m.GetSpecularColor(), 0.019876f, 0.019876f, 0.019876f, 1e-5f);
  ExpectRGB(m.GetEmissionColor(), 0, 0, 0);
  struct {
    float r, s;
  } table[] = {{0.0f, 1.0f}, {0.25f, 0.0714f}, {0.5f, 0.019876f}, {1.0f, 0.0f}};
  for (const auto& t : table) {
    EXPECT_NEAR(ZMaterialShininess(t.r), t.s, 1e-4f) << t.r;
    // The inverse is tried here for shininess strictly between 0 and 1; zero and NaN are checked
    // after the loop and both give roughness 1.
    if (t.s > 0.0f && t.s < 1.0f) {
      EXPECT_NEAR(ZMaterialRoughness(t.s), t.r, 1e-3f) << t.s;
    }
  }
  EXPECT_EQ(ZMaterialRoughness(0.0f), 1.0f);
  EXPECT_EQ(ZMaterialRoughness(kNaN), 1.0f);
}

TEST(CZMaterialTest, RecoverThenDeriveReturnsTheColours) {
  // Random main colours and glows: derive, recover, derive again.
  uint32_t seed = 12345;
  // The unsigned product wraps modulo 2^32, and the division maps it to the range 0 to 1. The
  // fixed seed makes each run use the same sequence.
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f; };
  for (int i = 0; i < 200; ++i) {
    CZColor main(next(), next(), next(), 1.0f), a, d, s, e;
    float g = next() * 0.99f;
    ZDeriveMaterialColors(main, g, 0.3f, a, d, s, e);
    CZColor back(0, 0, 0, 1), d2, e2;
    float g2 = 0;
    ZRecoverMainColor(d, e, back, g2);
    ZDeriveMaterialColors(back, g2, 0.3f, a, d2, s, e2);
    // Compares the derived colours rather than main colour and glow, since a black main colour
    // gives the same result for any glow.
    ExpectRGB(d2, d[0], d[1], d[2], 2e-5f);
    ExpectRGB(e2, e[0], e[1], e[2], 2e-5f);
  }
  CZMaterial m;
  m.SetGlow(0.25f);
  // Glow splits the main colour: 0.25 of it goes to emission and 0.75 stays in diffuse.
  ExpectRGB(m.GetDiffuseColor(), 0.75f, 0.78431374f * 0.75f, 0);
  ExpectRGB(m.GetEmissionColor(), 0.25f, 0.78431374f * 0.25f, 0);
  m.SetAlternateColors(true);
  // Leaving alternate mode recovers the main colour as diffuse plus emission, 0.75 + 0.25 = 1 for
  // red, and the glow as emission's share of that sum.
  m.SetAlternateColors(false);
  ExpectRGB(m.GetMainColor(), 1, 0.78431374f, 0);
  EXPECT_NEAR(m.GetGlow(), 0.25f, 1e-6f);
}

TEST(CZMaterialTest, ShadingModeAndAlternateColours) {
  CZMaterial m;
  // The parameter has its own numbering, which differs from the shading mode constants, so the two
  // must not be interchanged.
  m.SetParamLong(kZParamMatShadingMode, 0, 2);  // wireframe
  EXPECT_EQ(m.GetShadingMode(), kZShadingWireframe);
  // Wireframe excludes alternate colours in both directions: the request is ignored here, and
  // switching to wireframe later clears the flag.
  m.SetAlternateColors(true);
  EXPECT_FALSE(m.IsAlternateColors());
  m.SetParamLong(kZParamMatShadingMode, 0, 0);
  m.SetAlternateColors(true);
  EXPECT_TRUE(m.IsAlternateColors());
  m.SetShadingMode(kZShadingWireframe);
  EXPECT_FALSE(m.IsAlternateColors());
  // Too large a parameter is clamped to its last value, 4.
  m.SetParamLong(kZParamMatShadingMode, 0, 99);
  EXPECT_EQ(m.GetShadingMode(), kZShadingFlatToonVariant);
  EXPECT_EQ(m.GetParamLong(kZParamMatShadingMode, 0), 4);
}

TEST(CZMaterialTest, ReflectivityIsClampedAndCounted) {
  // Reflectivity x is clamped to 0..1 and gives roughness (1 - sqrt(x)) / 2. For 0.64 that is (1 -
  // 0.8) / 2 = 0.1; 4 counts as 1 and gives 0, -1 counts as 0 and gives 0.5.
  struct {
    float x, fRoughness;
    int32_t nLevel;
  } table[] = {{0.25f, 0.25f, 1},      {0.01f, 0.45f, 0}, {0.64f, 0.1f, 2},
               {0.95f, 0.0126603f, 4}, {4.0f, 0.0f, 4},   {-1.0f, 0.5f, 0}};
  for (const auto& t : table) {
    CZMaterial m;
    int32_t n = m.GetChangeCounter();
    m.SetParamFloat(kZParamMatReflectivity, 0, t.x);
    EXPECT_NEAR(m.GetRoughness(), t.fRoughness, 1e-5f) << t.x;
    EXPECT_EQ(m.GetReflectionLevel(), t.nLevel) << t.x;
    // The counter must move even for -1, where the resulting roughness equals the default 0.5.
    EXPECT_GT(m.GetChangeCounter(), n) << t.x;
    EXPECT_FALSE(std::isnan(m.GetShininess()));
  }
  CZMaterial m;
  m.SetParamFloat(kZParamMatReflectivity, 0, 0.25f);
  // Reading inverts the formula: (1 - 2 * 0.25)² = 0.25.
  EXPECT_NEAR(m.GetParamFloat(kZParamMatReflectivity, 0), 0.25f, 1e-5f);
}

TEST(CZMaterialTest, WhichSettersMoveTheStamp) {
  // Each row pairs one setter with whether it must move the stamp. Setting a value already held, a
  // NaN, or a specular colour outside alternate mode must leave it alone.
  struct {
    const char* szName;
    void (*pfnSet)(CZMaterial&);
    bool bMoves;
  } table[] = {
      {"transparency", [](CZMaterial& m) { m.SetParamFloat(kZParamMatTransparency, 0, 0.5f); }, true},
      {"reflectivity", [](CZMaterial& m) { m.SetParamFloat(kZParamMatReflectivity, 0, 0.3f); }, true},
      {"ray traced", [](CZMaterial& m) { m.SetParamBool(kZParamMatRayTraced, false); }, true},
      {"emission intensity", [](CZMaterial& m) { m.SetParamFloat(kZParamMatEmissionIntensity, 0, 2); }, true},
      {"emission range", [](CZMaterial& m) { m.SetParamFloat(kZParamMatEmissionRange, 0, 3); }, true},
      {"emits light", [](CZMaterial& m) { m.SetParamBool(kZParamMatEmitsLight, true); }, true},
      {"layer rotation", [](CZMaterial& m) { m.SetParamFloat(kZParamTexRotation, 0, 1); }, true},
      {"silhouettes", [](CZMaterial& m) { m.SetParamBool(kZParamMatSilhouettes, false); }, false},
      {"constant", [](CZMaterial& m) { m.SetParamFloat(kZParamMatConstBig, 0, 5); }, false},
      {"same roughness", [](CZMaterial& m) { m.SetRoughness(0.5f); }, false},
      {"NaN roughness", [](CZMaterial& m) { m.SetRoughness(kNaN); }, false},
      {"specular outside alternate", [](CZMaterial& m) { m.SetSpecularColor(CZColor(1, 0, 0)); }, false},
  };
  for (const auto& t : table) {
    CZMaterial m;
    int32_t n = m.GetChangeStamp();
    // A second read before the setter proves that asking for the stamp does not itself move it.
    EXPECT_EQ(m.GetChangeStamp(), n);
    t.pfnSet(m);
    EXPECT_EQ(m.GetChangeStamp() != n, t.bMoves) << t.szName;
  }
  CZMaterial m;
  CZFakeImageMap map;
  m.SetTextureMap(&map);
  int32_t n = m.GetChangeStamp();
  EXPECT_EQ(m.GetChangeStamp(), n);
  // The map changes without telling the material, so the stamp has to take in the map's own
  // counter when it is read.
  map.m_nChanges++;
  EXPECT_EQ(m.GetChangeStamp(), n + 1);
  // The map is declared after the material and is destroyed first, so the material must let go of
  // it here.
  m.DetachMap(&map, false);
  EXPECT_EQ(map.GetOwnerCount(), 0);
}

TEST(CZMaterialTest, TexturedColourAndTransparency) {
  CZMaterial m;
  CZFakeImageMap map;
  map.m_nFormat = kZPixelRGBA;
  map.m_fMinAlpha = 0.2f;
  map.m_fMaxAlpha = 0.9f;
  map.m_Mean = CZColor(0.5f, 1.0f, 0.0f, 0.5f);
  m.SetTextureMap(&map);
  EXPECT_EQ(map.GetOwnerCount(), 1);
  // Transparency is one minus alpha, so the smallest alpha 0.2 gives the maximum 0.8 and the
  // largest alpha 0.9 gives the minimum 0.1.
  EXPECT_NEAR(m.GetMaxTransparency(0.0f), 0.8f, 1e-6f);
  EXPECT_NEAR(m.GetMinTransparency(0.0f), 0.1f, 1e-6f);
  CZColor c;
  m.GetEffectiveColor(false, 0.0f, c);
  // The default blend multiplies: red 1 times the mean 0.5.
  EXPECT_NEAR(c[0], 0.5f, 1e-6f);
  EXPECT_NEAR(c[3], 0.5f, 1e-6f);
  m.SetParamLong(kZParamTexBlendMode, 0, 2);  // decal
  m.GetEffectiveColor(false, 0.0f, c);
  // Decal mixes by the mean alpha 0.5: 1 * 0.5 + 0.5 * 0.5 = 0.75. The texture's alpha then no
  // longer affects transparency, so 0.3 comes back unchanged.
  EXPECT_NEAR(c[0], 0.75f, 1e-6f);
  EXPECT_NEAR(m.GetMaxTransparency(0.3f), 0.3f, 1e-6f);
  m.SetParamBool(kZParamTexEnabled, false);
  EXPECT_NEAR(m.GetMaxTransparency(0.3f), 0.3f, 1e-6f);
  m.Reset();
  EXPECT_EQ(map.GetOwnerCount(), 0);
  EXPECT_EQ(m.GetTextureMap(), nullptr);
}

TEST(CZMaterialTest, ToonRampLimitsAndBands) {
  int32_t k1 = 0, k2 = 0;
  ZToonRampLimits(1.5707964f, 1.0f, k1, k2);
  EXPECT_EQ(k1, 64);
  EXPECT_EQ(k2, 127);
  // A NaN or infinite angle yields the same first limit as a quarter turn, 64. The second limit
  // depends on shininess: 121 at 0 and 127 at 1.
  ZToonRampLimits(kNaN, 0.0f, k1, k2);
  EXPECT_EQ(k1, 64);
  EXPECT_EQ(k2, 121);
  ZToonRampLimits(std::numeric_limits<float>::infinity(), 0.0f, k1, k2);
  EXPECT_EQ(k1, 64);
  ZToonRampLimits(3.14159265f, 1.0f, k1, k2);
  EXPECT_EQ(k1, 128);
  CZMaterial m;
  m.SetShininess(1.0f);
  CZDirectionalLight light;
  CZLight* lights[1] = {&light};
  m.UpdateToonRamp(lights, 1);
  float lo = 0, hi = 0;
  m.GetToonRampThresholds(lo, hi);
  // The thresholds are the two limits divided by the 128 texels of the ramp, 64 / 128 and 127 /
  // 128.
  EXPECT_FLOAT_EQ(lo, 0.5f);
  EXPECT_FLOAT_EQ(hi, 127.0f / 128.0f);
  const SZToonRamp* r = m.GetToonRamp();
  // Band 1: ambient 0.2 x ambient colour; band 3 is white-clamped.
  EXPECT_EQ(r->m_Texels[0], 51);
  // Texels are three bytes each, so this is the red of the last one. The first texel's 51 is 0.2 *
  // 255.
  EXPECT_EQ(r->m_Texels[127 * 3], 255);
  CZRecordingGraphPort port;
  m.BindToonRamp(&port);
  EXPECT_NE(Log(port).find("TexEnvMode 1"), std::string::npos);
}

TEST(CZMaterialTest, PortApplyAndTextureStage) {
  CZMaterial m;
  CZRecordingGraphPort port;
  port.EnableLighting();
  m.ApplyToGraphPort(&port, 0.25f);
  EXPECT_NE(Log(port).find("Material "), std::string::npos);
  CZFakeImageMap map;
  m.SetTextureMap(&map);
  m.GetTextureLayer().SetParamFloat(kZParamTexRotation, 1.5707964f);
  // Drops the calls from applying the material, so the log below begins with the texture stage.
  port.m_Calls.clear();
  EXPECT_TRUE(m.BindTexture(&port));
  const std::string log = Log(port);
  EXPECT_NE(log.find("TextureMatrix"), std::string::npos);
  // The layer keeps its rotation in radians, while the port is given degrees.
  EXPECT_NE(log.find("Rotate 90"), std::string::npos) << log;
  m.UnbindTexture(&port);
  EXPECT_NE(Log(port).find("LoadIdentity"), std::string::npos);
  EXPECT_FALSE(m.SetEnvironmentMapOn(true));  // no image data maps can be made yet
  m.Reset();
}

TEST(SZTextureLayerTest, ParametersAndTransform) {
  SZTextureLayer t;
  // The sphere mapping flag is another view of mapping mode 4: setting it selects 4, and choosing
  // mode 2 makes it read false.
  t.SetParamBool(kZParamTexSphereMapping, true);
  EXPECT_EQ(t.m_nMappingMode, 4);
  t.SetParamLong(kZParamTexMappingMode, 2);
  bool b = true;
  t.GetParamBool(kZParamTexSphereMapping, b);
  EXPECT_FALSE(b);
  // Each scale component is kept at least 0.01 from zero with its sign preserved. A NaN component
  // leaves the old value while the other one is still taken.
  t.SetScale(CZVector2(0.0f, -0.001f));
  EXPECT_EQ(t.m_Scale, CZVector2(0.01f, -0.01f));
  t.SetScale(CZVector2(kNaN, 2.0f));
  EXPECT_EQ(t.m_Scale, CZVector2(0.01f, 2.0f));
  SZTextureLayer u;
  u.SetScale(CZVector2(2, 2));
  u.SetParamFloat(kZParamTexRotation, 1.5707964f);
  u.SetParamVct2(kZParamTexOffset, CZVector2(0.5f, 0.0f));
  CZVector2 out;
  // (1, 0) divided by scale 2 is (0.5, 0), a quarter turn makes it (0, 0.5), and the offset brings
  // it to (0.5, 0.5).
  u.TransformUV(CZVector2(1, 0), out);
  EXPECT_NEAR(out.m_fXY[0], 0.5f, 1e-6f);
  EXPECT_NEAR(out.m_fXY[1], 0.5f, 1e-6f);
  const float d[4] = {1, 0, 0, 1};
  float o[4];
  // Derivatives get the same scale and rotation but no offset: (1, 0) becomes (0, 0.5) and (0, 1)
  // becomes (-0.5, 0).
  u.TransformUVWithDerivatives(CZVector2(1, 0), d, out, o);
  EXPECT_NEAR(o[0], 0.0f, 1e-6f);
  EXPECT_NEAR(o[1], 0.5f, 1e-6f);
  EXPECT_NEAR(o[2], -0.5f, 1e-6f);
  EXPECT_NEAR(o[3], 0.0f, 1e-6f);
}

TEST(CZMaterialTest, ReferencesLinkBothImagesAndOldStreamsOnlyTheTexture) {
  CZFakeUniverseMgr universe;
  CZFakeImageMap texture, environment(kZClassImage);
  // The streams store addresses, not pointers; the universe turns 5 and 6 back into these two
  // objects, so it must be set on a material before its references are read.
  universe.MapAddress(5, &texture);
  universe.MapAddress(6, &environment);
  // Builds one flag byte followed by little-endian 32-bit addresses. Bit 0 announces the texture
  // and bit 1 the environment image, in that order.
  auto bytes = [](uint8_t nFlags, std::initializer_list<int32_t> addresses) {
    std::vector<uint8_t> v = {nFlags};
    for (int32_t a : addresses)
      for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(a) >> (8 * i)));
    return v;
  };
  std::vector<uint8_t> both = bytes(0x03, {5, 6});
  CZMaterial m;
  m.SetUniverseMgr(&universe);
  CZIMemoryStream in(both.data(), static_cast<int32_t>(both.size()));
  in.SetVersion(5, 0, 0, 0);
  int32_t nStamp = m.GetChangeStamp();
  ASSERT_EQ(m.ReadReferences(in), 7);
  EXPECT_EQ(m.GetTextureMap(), &texture);
  EXPECT_EQ(m.GetEnvironmentImage(), &environment);
  EXPECT_EQ(environment.GetOwnerCount(), 1);
  EXPECT_GT(m.GetChangeStamp(), nStamp);
  // 4.9.0: one flag byte; the environment is never linked from it.
  std::vector<uint8_t> old = bytes(0x01, {5});
  CZMaterial m2;
  m2.SetUniverseMgr(&universe);
  CZIMemoryStream in2(old.data(), static_cast<int32_t>(old.size()));
  in2.SetVersion(4, 9, 0, 0);
  ASSERT_EQ(m2.ReadReferences(in2), 7);
  EXPECT_EQ(m2.GetTextureMap(), &texture);
  EXPECT_EQ(m2.GetEnvironmentImage(), nullptr);
  // A reference to the wrong class is refused.
  std::vector<uint8_t> wrong = bytes(0x02, {5});
  CZMaterial m3;
  m3.SetUniverseMgr(&universe);
  CZIMemoryStream in3(wrong.data(), static_cast<int32_t>(wrong.size()));
  in3.SetVersion(5, 0, 0, 0);
  // The flag announces an environment image, but address 5 is the texture map, so the read fails
  // and no link is made.
  EXPECT_EQ(m3.ReadReferences(in3), -4);
  EXPECT_EQ(m3.GetEnvironmentImage(), nullptr);
  // Writing gives the same bytes back.
  CZOMemoryStream out;
  // At this point neither image has been given a stream address, and the write need only succeed.
  // The bytes are compared after addresses 5 and 6 are set.
  ASSERT_EQ(m.WriteReferences(out), 7);
  texture.SetStreamAddress(5);
  environment.SetStreamAddress(6);
  CZOMemoryStream out2;
  ASSERT_EQ(m.WriteReferences(out2), 7);
  EXPECT_EQ(std::vector<uint8_t>(out2.GetData(), out2.GetData() + out2.GetSize()), both);
  m.Reset();
  // Both materials own the texture, so its owner count reaches zero only after both resets.
  m2.Reset();
  EXPECT_EQ(texture.GetOwnerCount(), 0);
}
