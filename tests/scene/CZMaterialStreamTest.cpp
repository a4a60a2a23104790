// The material's stream part: one byte fixture per version band, decoded
// field by field, the round trip, and hostile bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CZIStream.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZOStream.h"

namespace {

struct SZV {
  int a, b, c;
  bool Older(int x, int y, int z) const {
    if (a != x) return a < x;
    if (b != y) return b < y;
    return c < z;
  }
  bool Newer(int x, int y, int z) const { return !Older(x, y, z) && !(a == x && b == y && c == z); }
};

class CZBytes {
 public:
  void B(uint8_t b) { v.push_back(b); }
  void F(float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    v.insert(v.end(), b, b + 4);
  }
  void C(float r, float g, float b, float a) {
    F(r);
    F(g);
    F(b);
    F(a);
  }
  void I(int32_t n) {
    for (int i = 0; i < 4; ++i) B(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i)));
  }
  std::vector<uint8_t> v;
};

int Read(CZMaterial& m, const SZV& ver, const std::vector<uint8_t>& bytes, size_t n) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
  in.SetVersion(static_cast<int16_t>(ver.a), static_cast<int16_t>(ver.b), static_cast<int16_t>(ver.c), 0);
  return m.ReadData(in);
}

// A layer of the current form: enabled, decal, no repeat u, repeat v,
// linear + mip-mapping, mapping 4, second mode 3, offset, rotation, scale.
void Layer(CZBytes& b, const SZV& v) {
  b.B(1);
  b.B(2);
  b.B(0);
  b.B(1);
  b.B(v.Newer(3, 0, 13) ? 3 : 1);
  if (v.Newer(4, 5, 6)) {
    b.B(4);
    b.B(3);
  } else {
    b.B(1);
  }
  b.F(0.25f);
  b.F(0.5f);
  b.F(0.75f);
  b.F(2.0f);
  b.F(4.0f);
}

// A current-layout fixture without alternate colours, in shading mode 2.
std::vector<uint8_t> Current(const SZV& v) {
  CZBytes b;
  b.B(0);  // entity part: no name, no custom parameters
  b.B(2);  // Gouraud
  if (v.Newer(3, 0, 34)) b.B(2);
  // unnamed, alternate, round joints, silhouettes, ray traced, translucent, env, emits
  if (v.Older(1, 5, 118))
    b.B(0x01);
  else if (v.Older(3, 0, 15))
    b.B(0x01 | 0x08);  // silhouettes on, round joints off
  else if (v.Older(3, 0, 16))
    b.B(0x01 | 0x08);  // ray traced off
  else if (v.Older(3, 0, 34))
    b.B(0x01 | 0x08 | 0x20);  // dropped bool set
  else if (v.Older(3, 0, 50))
    b.B(0x01 | 0x08 | 0x40);  // translucent at bit 6
  else if (v.Older(4, 5, 8))
    b.B(0x01 | 0x08 | 0x20);
  else if (v.Older(5, 0, 10))
    b.B(0x01 | 0x08 | 0x20 | 0x40);
  else
    b.B(0x01 | 0x08 | 0x20 | 0x40 | 0x80);
  b.C(0.8f, 0.4f, 0.2f, 1.0f);  // main colour
  b.F(0.25f);                   // glow
  if (v.Newer(5, 0, 91)) {
    b.F(3.0f);
    b.F(7.0f);
  }
  if (v.Newer(3, 0, 33)) b.C(0.1f, 0.2f, 0.3f, 1.0f);
  b.F(v.Older(3, 0, 34) ? 0.019876f : 0.3f);
  if (v.Newer(3, 0, 14)) {
    if (v.Newer(3, 0, 33)) {
      b.F(0.6f);
      b.I(3);
    } else {
      b.F(0.64f);  // reflectivity
    }
  }
  if (v.Newer(3, 0, 15) && v.Older(3, 0, 35)) {
    b.F(99.0f);
    b.F(99.0f);
  }
  b.F(0.4f);                    // transparency
  b.F(1.0f);                    // toon threshold
  b.C(0.5f, 0.5f, 0.5f, 1.0f);  // outline colour
  b.F(2.0f);                    // width
  b.F(0.5f);                    // offset
  Layer(b, v);
  return b.v;
}

}  // namespace

TEST(CZMaterialStreamTest, EveryCurrentBandFieldByField) {
  const SZV bands[] = {{1, 0, 839}, {1, 5, 118}, {3, 0, 15}, {3, 0, 20}, {3, 0, 34}, {3, 0, 40},
                       {3, 0, 50},  {4, 6, 0},   {4, 9, 0},  {5, 0, 10}, {5, 0, 92}};
  for (const SZV& v : bands) {
    SCOPED_TRACE(testing::Message() << v.a << "." << v.b << "." << v.c);
    std::vector<uint8_t> bytes = Current(v);
    CZMaterial m;
    ASSERT_EQ(Read(m, v, bytes, bytes.size()), 7);
    EXPECT_EQ(m.GetShadingMode(), 2);
    EXPECT_EQ(m.GetRTColorMode(), v.Newer(3, 0, 34) ? 2 : 1);
    EXPECT_TRUE(m.IsUnnamed());
    EXPECT_FALSE(m.IsAlternateColors());
    EXPECT_EQ(m.HasRoundJoints(), v.Older(1, 5, 118));  // default 1 before the bool existed
    EXPECT_TRUE(m.HasSilhouettes());
    bool bRayTraced = v.Older(3, 0, 15);  // the fixtures clear it where it is stored
    EXPECT_EQ(m.IsRayTraced(), bRayTraced);
    EXPECT_EQ(m.IsEnvironmentMapOn(), !v.Older(4, 5, 8));
    EXPECT_EQ(m.EmitsLight(), !v.Older(5, 0, 10));
    EXPECT_NEAR(m.GetMainColor()[0], 0.8f, 1e-6f);
    EXPECT_NEAR(m.GetGlow(), 0.25f, 1e-6f);
    EXPECT_NEAR(m.GetEmissionColor()[0], 0.2f, 1e-6f);  // derived again
    EXPECT_EQ(m.GetEmissionIntensity(), v.Newer(5, 0, 91) ? 3.0f : 0.0f);
    EXPECT_NEAR(m.GetRTColor()[v.Newer(3, 0, 33) ? 2 : 1], v.Newer(3, 0, 33) ? 0.3f : 0.4f, 1e-6f);
    if (v.Newer(3, 0, 14) && !v.Newer(3, 0, 33)) {
      EXPECT_NEAR(m.GetRoughness(), 0.1f, 1e-5f);  // from reflectivity 0.64
      EXPECT_EQ(m.GetReflectionLevel(), 2);
    } else if (v.Newer(3, 0, 33)) {
      EXPECT_NEAR(m.GetRoughness(), 0.3f, 1e-6f);
      EXPECT_NEAR(m.GetTranslucencyWeight(), 0.6f, 1e-6f);
      EXPECT_EQ(m.GetReflectionLevel(), 3);
    } else {
      EXPECT_NEAR(m.GetShininess(), 0.019876f, 1e-6f);
      EXPECT_NEAR(m.GetRoughness(), 0.5f, 1e-3f);
    }
    EXPECT_NEAR(m.GetTransparency(), 0.4f, 1e-6f);
    EXPECT_EQ(m.GetLineWidth(), 2.0f);
    EXPECT_EQ(m.GetOutlineOffset(), 0.5f);
    const SZTextureLayer& t = m.GetTextureLayer();
    EXPECT_EQ(t.m_nBlendMode, 2);
    EXPECT_EQ(t.m_bRepeatU, 0);
    EXPECT_EQ(t.m_nMappingMode, 4);
    EXPECT_EQ(t.m_nSecondMode, v.Newer(4, 5, 6) ? 3 : 0);
    EXPECT_EQ(t.m_Scale, CZVector2(2.0f, 4.0f));
    // Truncation anywhere gives -4.
    for (size_t n = 0; n < bytes.size(); ++n) {
      CZMaterial m2;
      EXPECT_EQ(Read(m2, v, bytes, n), -4) << n;
    }
  }
}

TEST(CZMaterialStreamTest, Before839AndBefore819) {
  // 1.0.830, alternate colours off: main colour and glow are recovered.
  CZBytes b;
  b.B(0);
  b.B(3);
  b.C(0.6f, 0.3f, 0.0f, 1.0f);  // ambient
  b.C(0.6f, 0.3f, 0.0f, 0.5f);  // diffuse
  b.C(0.1f, 0.1f, 0.1f, 1.0f);  // specular
  b.C(0.2f, 0.1f, 0.0f, 1.0f);  // emission
  b.F(0.5f);                    // shininess
  b.F(1.0f);
  b.C(0, 0, 0, 1);
  b.F(1.0f);
  b.F(0.0f);
  b.B(0x00);
  // layer of 1.0.805 to 3.0.13: enabled, modulate, repeat, repeat, linear, sphere, offset, rotation, scale
  // (4, 0.5)
  for (uint8_t x : {1, 0, 1, 1, 1, 0}) b.B(x);
  for (float f : {0.0f, 0.0f, 0.0f, 4.0f, 0.5f}) b.F(f);
  CZMaterial m;
  ASSERT_EQ(Read(m, {1, 0, 830}, b.v, b.v.size()), 7);
  EXPECT_EQ(m.GetShadingMode(), 3);
  EXPECT_NEAR(m.GetMainColor()[0], 0.8f, 1e-6f);
  EXPECT_NEAR(m.GetMainColor()[1], 0.4f, 1e-6f);
  EXPECT_NEAR(m.GetGlow(), 0.25f, 1e-6f);
  EXPECT_NEAR(m.GetTransparency(), 0.5f, 1e-6f);
  EXPECT_EQ(m.GetDiffuseColor()[3], 1.0f);
  EXPECT_NEAR(m.GetShininess(), 0.5f, 1e-6f);
  EXPECT_EQ(m.GetTextureLayer().m_Scale, CZVector2(4.0f, 0.5f));  // 1.0.805 on: as stored

  // 1.0.810: no shading mode, one unnamed byte.
  CZBytes c;
  c.B(0);
  c.C(0.6f, 0.3f, 0.0f, 1.0f);
  c.C(0.6f, 0.3f, 0.0f, 0.75f);
  c.C(0.1f, 0.1f, 0.1f, 1.0f);
  c.C(0.2f, 0.1f, 0.0f, 1.0f);
  c.F(0.25f);
  c.B(1);
  for (uint8_t x : {1, 3, 1, 1, 0, 1})
    c.B(x);  // blend byte 3 keeps modulate; linear forced on at <= 800 only
  for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f}) c.F(f);
  CZMaterial m2;
  ASSERT_EQ(Read(m2, {1, 0, 810}, c.v, c.v.size()), 7);
  EXPECT_EQ(m2.GetShadingMode(), 2);
  EXPECT_TRUE(m2.IsUnnamed());
  EXPECT_NEAR(m2.GetTransparency(), 0.25f, 1e-6f);
  EXPECT_EQ(m2.GetTextureLayer().m_nBlendMode, 0);
  EXPECT_EQ(m2.GetTextureLayer().m_nMappingMode, 4);
  EXPECT_EQ(m2.GetTextureLayer().m_bLinearFiltering, 0);
  CZMaterial m3;
  ASSERT_EQ(Read(m3, {1, 0, 800}, c.v, c.v.size()), 7);
  EXPECT_EQ(m3.GetTextureLayer().m_bLinearFiltering, 1);
  for (size_t n = 0; n < c.v.size(); ++n) {
    CZMaterial m4;
    EXPECT_EQ(Read(m4, {1, 0, 810}, c.v, n), -4) << n;
  }
}

TEST(CZMaterialStreamTest, RoundTripAndHostileBytes) {
  CZMaterial a;
  a.SetParamLong(kZParamMatShadingMode, 0, 1);  // toon
  a.SetAlternateColors(true);
  a.SetSpecularColor(CZColor(0.3f, 0.2f, 0.1f));
  a.SetParamFloat(kZParamMatTransparency, 0, 0.3f);
  a.SetParamBool(kZParamMatEmitsLight, true);
  a.SetParamBool(kZParamMatRampFlag, true);
  a.GetTextureLayer().SetParamLong(kZParamTexSecondMode, 5);
  CZOMemoryStream out;
  out.SetVersion(5, 1, 0, 0);
  ASSERT_EQ(a.WriteData(out), 7);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZMaterial b;
  ASSERT_EQ(Read(b, {5, 1, 0}, bytes, bytes.size()), 7);
  EXPECT_EQ(b.GetShadingMode(), 3);
  EXPECT_TRUE(b.IsAlternateColors());
  EXPECT_NEAR(b.GetSpecularColor()[0], 0.3f, 1e-6f);
  EXPECT_NEAR(b.GetTransparency(), 0.3f, 1e-6f);
  EXPECT_TRUE(b.EmitsLight());
  EXPECT_FALSE(b.GetRampFlag());  // not streamed
  EXPECT_EQ(b.GetTextureLayer().m_nSecondMode, 5);
  // Shading mode 9 is out of range; a NaN transparency is refused.
  std::vector<uint8_t> bad = bytes;
  bad[1] = 9;
  CZMaterial c;
  EXPECT_EQ(Read(c, {5, 1, 0}, bad, bad.size()), -4);
  bad = Current({5, 0, 92});
  float fNaN = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&bad[4 + 16 + 12 + 16 + 4 + 8], &fNaN, 4);  // the transparency
  CZMaterial d;
  EXPECT_EQ(Read(d, {5, 0, 92}, bad, bad.size()), -4);
  EXPECT_FALSE(std::isnan(d.GetTransparency()));
}
