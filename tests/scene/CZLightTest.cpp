// Lights: effective colours, attenuation from radius and mode, the spot
// exponent, port records, gizmo boxes and the stream's older layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CZIStream.h"
#include "CZLight.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"

namespace {

// Checks light objects against values worked out by hand. The stream tests build a chunk byte by
// byte, hand it to a light through a memory stream with a chosen version, and compare what the
// light then reports; 7 is the success result and -4 the one for a chunk cut short. The gizmo
// tests draw into a recording port and count logged calls by their opening text, so the log must
// be cleared between two drawings.
class CZBytes {
 public:
  void B(uint8_t b) { v.push_back(b); }
  void F(float f) {
    uint8_t b[4];
    // Copies the float's bits in host byte order, so a value read back can be compared exactly.
    std::memcpy(b, &f, 4);
    v.insert(v.end(), b, b + 4);
  }
  std::vector<uint8_t> v;
};

// The object part of a light chunk for a stream after 3.0.42 and before.
void ObjectPart(CZBytes& b, bool bNewer342) {
  b.B(0);
  b.B(0);
  b.B(0);
  // Streams of 3.0.17 and 3.0.20 pass false and get three zero bytes without this float.
  if (bNewer342) b.F(0.0f);
}

// The length n is separate from the vector so that a caller can offer a shortened chunk. The
// version must be set before ReadData, because the layout depends on it.
int Read(CZLight& l, int a, int c, int d, const std::vector<uint8_t>& bytes, size_t n) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
  in.SetVersion(static_cast<int16_t>(a), static_cast<int16_t>(c), static_cast<int16_t>(d), 0);
  return l.ReadData(in);
}

}  // namespace

TEST(CZLightTest, EffectiveColoursAreUnclampedUnlessAsked) {
  CZDirectionalLight l;
  l.SetIntensity(3.0f);
  float f[4];
  l.GetEffectiveDiffuse(f, false);
  EXPECT_FLOAT_EQ(f[0], 3.0f);
  l.GetEffectiveDiffuse(f, true);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  l.GetEffectiveAmbient(f, false);
  // Intensity 3 times the default ambient factor 0.2.
  EXPECT_FLOAT_EQ(f[0], 0.6f);
  SZPortLight r;
  l.FillLightRecord(r);
  EXPECT_EQ(r.m_bDirectional, 1);
  EXPECT_FLOAT_EQ(r.m_Direction.m_fXYZ[2], -1.0f);
  EXPECT_FLOAT_EQ(r.m_Diffuse[0], 3.0f);  // the record is not clamped
  EXPECT_FLOAT_EQ(r.m_Ambient[1], 0.6f);
  int32_t n = l.GetChangeCounter();
  l.SetParamFloat(kZParamLightSourceRadius, 0, 0.5f);
  EXPECT_GT(l.GetChangeCounter(), n);  // the ray tracer watches it
  // A negative intensity is stored as 0.
  l.SetIntensity(-1.0f);
  EXPECT_EQ(l.GetIntensity(), 0.0f);
}

TEST(CZLightTest, RadiusAndAttenuationTable) {
  // The radius is held to at least 0.1 in these results. Mode 1 has range 3r and quadratic term 9
  // / range², mode 2 has range 9r and linear term 9 / range. Radius 0.05 in mode 1 thus counts as
  // 0.1: range 0.3, quadratic 9 / 0.09 = 100. In both modes the divisor at the range is 1 + 9 =
  // 10.
  struct {
    int32_t nMode;
    float fRadius, fRange, fLinear, fQuadratic;
  } table[] = {{0, 3.0f, 0.0f, 0.0f, 0.0f},
               {1, 3.0f, 9.0f, 0.0f, 9.0f / 81.0f},
               {2, 3.0f, 27.0f, 1.0f / 3.0f, 0},
               {1, 0.05f, 0.3f, 0.0f, 100.0f},
               {2, 0.05f, 0.9f, 10.0f, 0.0f}};
  for (const auto& t : table) {
    CZPointLight l;
    l.SetParamLong(kZParamLightAttenuation, 0, t.nMode);
    l.SetRadius(t.fRadius);
    EXPECT_NEAR(l.GetRange(), t.fRange, 1e-5f);
    EXPECT_NEAR(l.GetLinearAttenuation(), t.fLinear, 1e-4f);
    EXPECT_NEAR(l.GetQuadraticAttenuation(), t.fQuadratic, 1e-3f);
    EXPECT_EQ(l.GetConstantAttenuation(), 1.0f);
  }
  CZPointLight l;
  l.SetRange(30.0f);  // mode 0: nothing
  EXPECT_EQ(l.GetRadius(), 3.0f);
  // An excessive mode is clamped to 2, which the next step relies on: range 18 / 9 gives radius 2,
  // and the box follows.
  l.SetAttenuationMode(9);
  EXPECT_EQ(l.GetAttenuationMode(), 2);
  l.SetRange(18.0f);
  EXPECT_FLOAT_EQ(l.GetRadius(), 2.0f);
  EXPECT_FLOAT_EQ(l.GetBBox()->m_Max.m_fXYZ[0], 2.0f);
}

TEST(CZLightTest, SpotExponentAndRoundTrip) {
  EXPECT_EQ(ZSpotExponentValue(0.0f, 1.0f), 0.0f);  // cos x <= 0 gave NaN
  EXPECT_FALSE(std::isnan(ZSpotExponentValue(0.0f, 0.0f)));
  // Spread 1: half intensity at a0.
  float v = ZSpotExponentValue(1.0f, 1.0f);
  // The exponent value is a fraction of 128. The angle is the one where cos^128 is one half, so
  // spread 1 must give a value close to 1.
  EXPECT_NEAR(std::pow(std::cos(0.103975425625185), 128.0 * v), 0.5, 1e-4);
  for (float c : {0.0f, 0.5f, 1.5707964f, 3.0f}) {
    for (float s : {0.05f, 0.3f, 0.8f, 1.0f}) {
      float e = ZSpotExponentValue(s, c);
      float s2 = ZSpotSpreadForExponent(e, c);
      // Compares exponents, not spreads, so it also holds where different spreads share one
      // exponent.
      EXPECT_NEAR(ZSpotExponentValue(s2, c), e, 1e-4f) << c << " " << s;
    }
  }
  CZSpotLight l;
  EXPECT_NEAR(l.GetExponentValue(), ZSpotExponentValue(0.8f, 1.5707964f), 1e-7f);
  l.SetExponentValue(0.3f);
  EXPECT_NEAR(l.GetExponentValue(), 0.3f, 1e-4f);
  l.SetConeAngle(1.0f);
  EXPECT_EQ(l.GetInnerAngle(), 1.0f);
  SZPortLight r;
  l.FillLightRecord(r);
  EXPECT_EQ(r.m_bSpot, 1);
  EXPECT_EQ(r.m_bPoint, 0);
  EXPECT_FLOAT_EQ(r.m_fConeAngle, 1.0f);
}

TEST(CZLightTest, StreamLayouts) {
  // 3.0.17: no ambient factor; the factor comes from the ambient colour.
  CZBytes b;
  ObjectPart(b, false);
  b.B(0x03);
  for (float f : {0.4f, 0.2f, 0.1f, 0.7f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f}) b.F(f);
  b.F(2.0f);  // intensity
  CZDirectionalLight d;
  // The ambient colour (0.4, 0.2, 0.1) is split into its largest component, 0.4, as the factor and
  // the rest as colour: green is 0.2 / 0.4 = 0.5. The stored alpha 0.7 is not kept; alpha becomes
  // 1.
  ASSERT_EQ(Read(d, 3, 0, 17, b.v, b.v.size()), 7);
  EXPECT_FLOAT_EQ(d.GetAmbientFactor(), 0.4f);
  EXPECT_FLOAT_EQ(d.GetColor(0)[1], 0.5f);
  EXPECT_FLOAT_EQ(d.GetColor(0)[3], 1.0f);
  EXPECT_TRUE(d.IsStored());  // bit 0 is kept from 1.5.108 on
  // Point light of 3.0.17: the float is the range in mode 1.
  CZBytes p = b;
  p.B(1);
  p.F(9.0f);
  CZPointLight pl;
  ASSERT_EQ(Read(pl, 3, 0, 17, p.v, p.v.size()), 7);
  // Range 9 divided by 3, the mode 1 ratio.
  EXPECT_FLOAT_EQ(pl.GetRadius(), 3.0f);
  // Spot light of 3.0.20: bool, v (spread), cone, 3 floats, int, 3 floats.
  CZBytes s;
  ObjectPart(s, false);
  s.B(0x03);
  for (int i = 0; i < 12; ++i) s.F(1.0f);
  s.F(2.0f);  // intensity
  s.F(0.2f);  // ambient factor (after 3.0.17)
  s.B(1);
  s.F(3.0f);  // radius (after 3.0.17)
  s.B(1);
  s.F(0.5f);
  s.F(1.0f);
  for (int i = 0; i < 3; ++i) s.F(0.0f);
  for (int i = 0; i < 4; ++i) s.B(0);
  for (int i = 0; i < 3; ++i) s.F(0.0f);
  CZSpotLight sl;
  ASSERT_EQ(Read(sl, 3, 0, 20, s.v, s.v.size()), 7);
  EXPECT_FLOAT_EQ(sl.GetSpread(), 0.5f);
  EXPECT_FLOAT_EQ(sl.GetConeAngle(), 1.0f);
  EXPECT_NEAR(sl.GetExponentValue(), ZSpotExponentValue(0.5f, 1.0f), 1e-7f);
  // Tries each proper prefix, the empty one included, on a new light so that no earlier read can
  // influence the result.
  for (size_t n = 0; n < s.v.size(); ++n) {
    CZSpotLight x;
    EXPECT_EQ(Read(x, 3, 0, 20, s.v, n), -4) << n;
  }
  // Current round trip.
  CZSpotLight a;
  a.SetIntensity(2.5f);
  a.SetSpread(0.3f);
  a.SetParamFloat(kZParamLightSourceRadius, 0, 0.7f);
  a.SetAttenuationMode(1);
  CZOMemoryStream out;
  out.SetVersion(5, 1, 0, 0);
  ASSERT_EQ(a.WriteData(out), 7);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZSpotLight c;
  ASSERT_EQ(Read(c, 5, 1, 0, bytes, bytes.size()), 7);
  EXPECT_EQ(c.GetIntensity(), 2.5f);
  EXPECT_EQ(c.GetSpread(), 0.3f);
  EXPECT_EQ(c.GetSourceRadius(), 0.7f);
  EXPECT_EQ(c.GetAttenuationMode(), 1);
}

namespace {
// Matches by prefix, so a call logged with arguments still counts under its bare name.
int Count(const CZRecordingGraphPort& port, const std::string& prefix) {
  int n = 0;
  for (const std::string& c : port.m_Calls) n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}
}  // namespace

TEST(CZLightTest, GizmosAndTheirBoxes) {
  CZRecordingGraphPort port;
  CZDirectionalLight d;
  d.DrawGizmo(nullptr, &port);
  EXPECT_EQ(Count(port, "PushMatrix"), 4);  // one arrow head per line
  EXPECT_EQ(Count(port, "PopMatrix"), 4);
  EXPECT_EQ(Count(port, "Rotate -90 1 0 0"), 4);
  EXPECT_FLOAT_EQ(d.GetBBox()->m_Min.m_fXYZ[2], -1.2f);

  port.m_Calls.clear();
  CZPointLight p;
  p.DrawGizmo(nullptr, &port);  // radius 3: two spheres and the axes
  EXPECT_EQ(Count(port, "PushMatrix"), 5);
  EXPECT_EQ(Count(port, "PushMatrix"), Count(port, "PopMatrix"));
  port.m_Calls.clear();
  p.SetRadius(0.3f);
  p.DrawGizmo(nullptr, &port);
  EXPECT_EQ(Count(port, "PushMatrix"), 3);
  // The box does not shrink with the radius below a half extent of 0.5.
  EXPECT_FLOAT_EQ(p.GetBBox()->m_Max.m_fXYZ[1], 0.5f);

  port.m_Calls.clear();
  CZSpotLight s;
  s.DrawGizmo(nullptr, &port);
  EXPECT_EQ(Count(port, "PushMatrix"), Count(port, "PopMatrix"));
  const CZBox3D* pBox = s.GetBBox();
  // The gizmo's length is 0.2 times the default radius 3, so 0.6; half the cone angle gives the
  // width, here 0.7071 * 0.6 = 0.424.
  float w = std::sin(1.5707964f / 2.0f) * 0.2f * 3.0f;
  EXPECT_NEAR(pBox->m_Max.m_fXYZ[0], w, 1e-6f);
  EXPECT_NEAR(pBox->m_Min.m_fXYZ[2], -std::cos(1.5707964f / 2.0f) * 0.6f, 1e-6f);
  s.SetConeAngle(1.0f);
  // Changing the cone must also refresh the box: sin(0.5) * 0.6 is about 0.288.
  EXPECT_NEAR(s.GetBBox()->m_Max.m_fXYZ[0], std::sin(0.5f) * 0.6f, 1e-6f);
}
