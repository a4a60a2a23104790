/*
 * Turns a GL version string and extension string into a capability record. The record is reset
 * first, then each feature bit is set when the version is high enough or the extension string
 * names the feature; anisotropy goes by the extension string alone. The context is queried only
 * behind such a check, and multisampling is switched on for a trial and off again if it falls
 * short.
 */
#include "ZGLCapabilities.h"

#include <algorithm>
#include <cstring>

namespace {
bool Has(const char* pExtensions, const char* pName) {
  // A null string counts as no extensions. The match is by substring, so EXT_bgra is also found
  // inside GL_EXT_bgra.
  return pExtensions && std::strstr(pExtensions, pName) != nullptr;
}
}  // namespace

float ZParseGLVersion(const char* pVersion) {
  if (!pVersion) return 0.0f;
  const char* p = pVersion;
  while (*p == ' ' || *p == '\t') ++p;
  double f = 0.0;
  bool bDigits = false;
  while (*p >= '0' && *p <= '9') {
    f = f * 10.0 + (*p++ - '0');
    bDigits = true;
  }
  if (*p == '.') {
    ++p;
    double fScale = 0.1;
    while (*p >= '0' && *p <= '9') {
      f += (*p++ - '0') * fScale;
      fScale *= 0.1;
      // Digits after the point count too, so ".5" parses as 0.5, while "." alone gives 0.
      bDigits = true;
    }
  }
  return bDigits ? static_cast<float>(f) : 0.0f;
}

void ZProbeGLCapabilities(const char* pVersion, const char* pExtensions, int32_t nMinSamples,
                          IZGLProbeQueries& queries, SZGLCapabilities& out) {
  out = SZGLCapabilities();
  out.m_fVersion = ZParseGLVersion(pVersion);
  // Compare with a little slack: 1.2 read as a float is not exactly 1.2.
  bool b12 = out.m_fVersion >= 1.2f - 1e-4f, b13 = out.m_fVersion >= 1.3f - 1e-4f;
  if (b12 || Has(pExtensions, "GL_EXT_separate_specular_color")) out.m_nBits |= kZGLSeparateSpecular;
  if (b12 || Has(pExtensions, "SGIS_texture_edge_clamp")) out.m_nBits |= kZGLEdgeClamp;
  if (b12 || Has(pExtensions, "EXT_texture3D")) out.m_nBits |= kZGLTexture3D;
  if (b12 || Has(pExtensions, "EXT_bgra")) out.m_nBits |= kZGLBgra;
  out.m_nTextureUnits = 1;
  if (b13 || Has(pExtensions, "GL_ARB_multitexture")) {
    out.m_nBits |= kZGLMultitexture;
    // Clamped to 1 to 4: a context reporting 8 units yields 4, one reporting 0 yields 1.
    out.m_nTextureUnits = std::max(1, std::min(queries.GetMaxTextureUnits(), 4));
  }
  if (b13 || Has(pExtensions, "GL_ARB_multisample")) {
    int32_t nBuffers = 0, nSamples = 0;
    queries.EnableMultisampleAndRead(nBuffers, nSamples);
    if (nBuffers <= 0 || nSamples < 2 || nSamples < nMinSamples) {
      // The query above left multisampling on, so a rejected result has to switch it off.
      queries.DisableMultisample();
    } else {
      out.m_nSampleCount = nSamples;
      out.m_nBits |= kZGLMultisampling;
    }
  }
  if (b13 || Has(pExtensions, "GL_ARB_texture_cube_map") || Has(pExtensions, "GL_EXT_texture_cube_map"))
    out.m_nBits |= kZGLCubeMaps;
  if (Has(pExtensions, "GL_EXT_texture_filter_anisotropic")) {
    out.m_fMaxAnisotropy = queries.GetMaxAnisotropy();
    out.m_nBits |= kZGLAnisotropic;
  }
}
