/*
 * Checks how a version string, an extension list and a few live queries become a set of GL
 * capabilities, and how two pixel formats are ranked against each other. The probe gets its live
 * answers from a fake that returns preset numbers and logs each question, so a test can check the
 * outcome as well as which questions were asked and in what order. The other functions take plain
 * values, so tables of inputs and expected results cover them.
 */
#include "ZGLCapabilities.h"

#include <gtest/gtest.h>

#include <vector>

#include "CZGraphPort_OGL.h"

namespace {
// Scripted answers of a context, and what the probe asked.
class CZFakeQueries : public IZGLProbeQueries {
 public:
  // The default of 8 units lies above the 4 the probe reports at most, so a test that leaves it
  // alone still exercises the cap.
  int32_t m_nUnits = 8, m_nBuffers = 0, m_nSamples = 0;
  float m_fAnisotropy = 16.0f;
  std::vector<const char*> m_Asked;
  int32_t GetMaxTextureUnits() override {
    m_Asked.push_back("units");
    return m_nUnits;
  }
  // Switching on and reading are one question and leave one log entry; switching off is logged
  // separately, which lets a test tell a kept mode from a withdrawn one.
  void EnableMultisampleAndRead(int32_t& nBuffers, int32_t& nSamples) override {
    m_Asked.push_back("multisample on");
    nBuffers = m_nBuffers;
    nSamples = m_nSamples;
  }
  void DisableMultisample() override { m_Asked.push_back("multisample off"); }
  float GetMaxAnisotropy() override {
    m_Asked.push_back("anisotropy");
    return m_fAnisotropy;
  }
};
}  // namespace

// The number is read from the front of the string: a leading blank is skipped, a missing minor
// part counts as 0, and reading stops before a second dot, so "1.1.0" gives 1.1. Text ahead of the
// number, or a null string, gives exactly 0.
TEST(ZGLCapabilitiesTest, VersionStrings) {
  EXPECT_FLOAT_EQ(ZParseGLVersion("2.1 Mesa 22.3.6"), 2.1f);
  EXPECT_FLOAT_EQ(ZParseGLVersion("4.5 (Compatibility Profile) Mesa 22.3.6"), 4.5f);
  EXPECT_FLOAT_EQ(ZParseGLVersion("1.1.0"), 1.1f);
  EXPECT_FLOAT_EQ(ZParseGLVersion(" 3"), 3.0f);
  EXPECT_EQ(ZParseGLVersion("OpenGL ES 3.2"), 0.0f);
  EXPECT_EQ(ZParseGLVersion(nullptr), 0.0f);
}

// A feature counts when either the version or an extension name provides it. Units are reported as
// 1 without multitexturing, whatever the context answers. Multisampling needs a buffer, more than
// one sample and at least the requested minimum; otherwise its bit is clear and the sample count
// is 0.
TEST(ZGLCapabilitiesTest, ProbeTable) {
  struct Case {
    const char* pVersion;
    const char* pExtensions;
    int32_t nUnits, nBuffers, nSamples, nMinSamples;
    uint8_t nBits;
    int32_t nUnitsOut, nSampleCount;
  };
  const Case cases[] = {
      // 1.1 with multitexturing by extension and 8 units: capped at 4.
      {"1.1", "GL_ARB_multitexture", 8, 0, 0, 0, kZGLMultitexture, 4, 0},
      {"1.1", "", 8, 0, 0, 0, 0, 1, 0},
      {"1.1 vendor", "GL_EXT_separate_specular_color SGIS_texture_edge_clamp GL_EXT_texture3D GL_EXT_bgra", 2,
       0, 0, 0, kZGLSeparateSpecular | kZGLEdgeClamp | kZGLTexture3D | kZGLBgra, 1, 0},
      {"1.2", "", 2, 0, 0, 0, kZGLSeparateSpecular | kZGLEdgeClamp | kZGLTexture3D | kZGLBgra, 1, 0},
      {"1.3", "", 2, 0, 0, 0, 0x7F & ~kZGLMultisampling, 2, 0},
      // Multisampling asked with minimum 4 on a context with 2 samples: off.
      {"1.3", "", 4, 1, 2, 4, 0x7F & ~kZGLMultisampling, 4, 0},
      {"1.3", "", 4, 1, 4, 4, 0x7F, 4, 4},
      {"1.1", "GL_ARB_multisample GL_EXT_texture_cube_map", 1, 1, 1, 0, kZGLCubeMaps, 1, 0},
      {"1.1", "GL_ARB_multisample", 1, 0, 8, 0, 0, 1, 0},
      {"1.1", "GL_EXT_texture_filter_anisotropic GL_ARB_texture_cube_map", 1, 0, 0, 0,
       kZGLAnisotropic | kZGLCubeMaps, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pVersion << " [" << c.pExtensions << "] min " << c.nMinSamples);
    CZFakeQueries queries;
    queries.m_nUnits = c.nUnits;
    queries.m_nBuffers = c.nBuffers;
    queries.m_nSamples = c.nSamples;
    SZGLCapabilities caps;
    ZProbeGLCapabilities(c.pVersion, c.pExtensions, c.nMinSamples, queries, caps);
    // The whole mask is compared, so a bit set by mistake fails the row just as a missing one
    // does.
    EXPECT_EQ(caps.m_nBits, c.nBits);
    EXPECT_EQ(caps.m_nTextureUnits, c.nUnitsOut);
    EXPECT_EQ(caps.m_nSampleCount, c.nSampleCount);
    // The fake would answer 16 in every row, so 0 here shows that the limit is not taken over
    // without the anisotropic bit.
    EXPECT_EQ(caps.m_fMaxAnisotropy, (c.nBits & kZGLAnisotropic) ? 16.0f : 0.0f);
  }
  // Multisampling is switched on to read it, and off again when it does not qualify.
  CZFakeQueries queries;
  queries.m_nBuffers = 1;
  queries.m_nSamples = 2;
  SZGLCapabilities caps;
  ZProbeGLCapabilities("1.1", "GL_ARB_multisample", 4, queries, caps);
  // Neither units nor anisotropy appear, because version 1.1 with this extension list offers
  // neither feature.
  EXPECT_EQ(queries.m_Asked, (std::vector<const char*>{"multisample on", "multisample off"}));
}

// Rules apply in order: renderer kind, samples, accumulation, depth. With hardware sampling and a
// range of 2 to 8, formats in range come first, more samples winning; then those above it, fewer
// winning; then no multisampling; then those below the minimum. So 8 beats 16, and 16 beats 32.
// With a maximum of 1 or less, no multisampling comes first.
TEST(CZGraphPort_OGLTest, ComparePixelFormatsTable) {
  // Kind 0 is the software renderer in these rows; the kind decides before depth, so a 16-bit
  // format can beat a 32-bit one.
  auto format = [](int32_t nKind, bool bMulti, int32_t nSamples, int32_t nAccum, int32_t nDepth) {
    SZPixelFormatDesc d;
    d.m_nRendererKind = nKind;
    d.m_bMultisample = bMulti ? 1 : 0;
    d.m_nSamples = nSamples;
    d.m_nAccumBits = nAccum;
    d.m_nDepthBits = nDepth;
    return d;
  };
  struct Case {
    const char* pName;
    SZPixelFormatDesc a, b;
    bool bHardwareSampling;
    int32_t nMin, nMax, nAccumPreference;
    int nSign;  // sign of the result: negative when b wins
  };
  const Case cases[] = {
      {"software wins without hardware sampling", format(2, false, 0, 0, 24), format(0, false, 0, 0, 24),
       false, 0, 0, 0, -1},
      {"hardware wins with hardware sampling", format(0, false, 0, 0, 24), format(2, false, 0, 0, 24), true,
       2, 4, 0, -1},
      {"kind 2 beats kind 1", format(1, true, 4, 0, 24), format(2, true, 4, 0, 24), true, 2, 4, 0, -1},
      {"no multisampling wanted: none beats some", format(2, true, 4, 0, 24), format(2, false, 0, 0, 24),
       true, 0, 1, 0, -1},
      {"below the minimum loses to none", format(2, false, 0, 0, 24), format(2, true, 2, 0, 24), true, 4, 8,
       0, 1},
      {"in range beats none", format(2, false, 0, 0, 24), format(2, true, 4, 0, 24), true, 2, 8, 0, -1},
      {"in range beats above", format(2, true, 16, 0, 24), format(2, true, 8, 0, 24), true, 2, 8, 0, -1},
      {"two in range: more samples", format(2, true, 2, 0, 24), format(2, true, 8, 0, 24), true, 2, 8, 0, -1},
      {"above beats none", format(2, false, 0, 0, 24), format(2, true, 16, 0, 24), true, 2, 8, 0, -1},
      {"two above: fewer samples", format(2, true, 16, 0, 24), format(2, true, 32, 0, 24), true, 2, 8, 0, 1},
      {"smaller accumulation wins with preference 0", format(0, false, 0, 48, 24), format(0, false, 0, 0, 24),
       false, 0, 0, 0, -1},
      {"larger accumulation wins with preference 1", format(0, false, 0, 48, 24), format(0, false, 0, 0, 24),
       false, 0, 0, 1, 1},
      {"then the deeper depth buffer", format(0, false, 0, 0, 16), format(0, false, 0, 0, 24), false, 0, 0, 0,
       -1},
      {"equal", format(0, false, 0, 0, 24), format(0, false, 0, 0, 24), false, 0, 0, 0, 0},
      {"with acceleration full 4 samples beats generic 8", format(1, true, 8, 0, 24),
       format(2, true, 4, 0, 24), true, 2, 4, 0, -1},
      {"without acceleration unaccelerated beats accelerated", format(2, true, 4, 64, 32),
       format(0, false, 0, 0, 16), false, 0, 0, 2, -1},
      {"samples (2, 4): 4 beats 8", format(2, true, 8, 0, 24), format(2, true, 4, 0, 24), true, 2, 4, 0, -1},
      {"samples (2, 4): 8 beats none", format(2, false, 0, 0, 24), format(2, true, 8, 0, 24), true, 2, 4, 0,
       -1},
      {"samples (0, 0): none beats some", format(2, true, 4, 0, 24), format(2, false, 0, 0, 24), true, 0, 0,
       0, -1},
      // Two multisampled formats with a maximum of 1 or less still rank by samples.
      {"samples (0, 1): both above, fewer wins", format(2, true, 8, 0, 16), format(2, true, 4, 0, 16), true,
       0, 1, 0, -1},
      {"preference 2 ignores accumulation", format(0, false, 0, 0, 16), format(0, false, 0, 64, 24), false, 0,
       0, 2, -1},
      {"preference 2: equal but for accumulation", format(0, false, 0, 0, 24), format(0, false, 0, 64, 24),
       false, 0, 0, 2, 0},
      {"preference 3 ignores accumulation", format(0, false, 0, 64, 24), format(0, false, 0, 0, 24), false, 0,
       0, 3, 0},
      // Software renderers skip the sampling rules even when asked.
      {"software pair ignores samples", format(0, true, 8, 0, 24), format(0, false, 0, 0, 32), true, 2, 8, 0,
       -1},
  };
  for (const Case& c : cases) {
    // The accumulation preference goes before the sample range here, unlike in the struct. All
    // three are integers, so a swapped pair would still compile.
    int n = CZGraphPort_OGL::ComparePixelFormats(c.a, c.b, c.bHardwareSampling, c.nAccumPreference, c.nMin,
                                                 c.nMax);
    // Just the sign is compared, so the size of the result is free to change: -3 becomes 0 - 1 =
    // -1.
    EXPECT_EQ((n > 0) - (n < 0), c.nSign) << c.pName;
  }
  // Both answers are non-zero, so a caller has to compare the value and not test it as a truth
  // value.
  EXPECT_EQ(CZGraphPort_OGL::HasPixelBufferSupport("GL_APPLE_pixel_buffer GL_EXT_texture_rectangle"), 7);
  EXPECT_EQ(CZGraphPort_OGL::HasPixelBufferSupport("GL_EXT_texture_rectangle"), -1);
  EXPECT_EQ(CZGraphPort_OGL::HasPixelBufferSupport(nullptr), -1);
}
