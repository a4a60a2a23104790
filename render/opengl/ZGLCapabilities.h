// The capability probe of an OpenGL port, as a pure function over the version
// and extension strings and a few queries, so that it can be checked against a
// table as well as against a real context.
#pragma once

#include <cstdint>

// Capability bits.
constexpr uint8_t kZGLSeparateSpecular = 0x01;
constexpr uint8_t kZGLEdgeClamp = 0x02;
constexpr uint8_t kZGLMultitexture = 0x04;
constexpr uint8_t kZGLMultisampling = 0x08;
constexpr uint8_t kZGLCubeMaps = 0x10;
constexpr uint8_t kZGLTexture3D = 0x20;
constexpr uint8_t kZGLBgra = 0x40;
constexpr uint8_t kZGLAnisotropic = 0x80;

// What the probe asks of the context, only when the strings say it may.
class IZGLProbeQueries {
 public:
  virtual int32_t GetMaxTextureUnits() = 0;
  // Switches multisampling on and reads the sample buffers and samples.
  virtual void EnableMultisampleAndRead(int32_t& nSampleBuffers, int32_t& nSamples) = 0;
  virtual void DisableMultisample() = 0;
  virtual float GetMaxAnisotropy() = 0;

 protected:
  ~IZGLProbeQueries() {}
};

struct tagSZGLCapabilities {
  float m_fVersion = 0.0f;
  uint8_t m_nBits = 0;
  int32_t m_nTextureUnits = 1;
  int32_t m_nSampleCount = 0;
  float m_fMaxAnisotropy = 0.0f;
};
typedef tagSZGLCapabilities SZGLCapabilities;

// The leading number of a version string, as atof reads it in the C locale; 0 for none.
float ZParseGLVersion(const char* pVersion);
void ZProbeGLCapabilities(const char* pVersion, const char* pExtensions, int32_t nMinSamples,
                          IZGLProbeQueries& queries, SZGLCapabilities& out);
