/*
 * Holds what the OpenGL ports share: the context and its drawable, the render state, drawing,
 * textures, matrix stacks and accumulation. CreateContext picks a pixel format and makes a
 * context; the first drawable makes it current and loads the function table m_GL;
 * SetUpContextState then brings OpenGL and the cached members to the same known values. After that
 * the cached setters skip calls that would change nothing, so state changed behind their back
 * would go unnoticed. The matrix stacks live in memory, and OpenGL holds just the top matrix of
 * each. Results are 7 for success and a negative value for failure.
 */
#include "CZGraphPort_OGL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "CZImageBuffer.h"
#include "CZSnapshotImage.h"
#include "ZPixelFormat.h"

namespace {
// Capacities count the bottom entry, so the model-view stack takes seven pushes. They must not
// exceed the sizes of the arrays they guard in PushMatrix.
constexpr int16_t kModelViewCapacity = 8;
constexpr int16_t kProjectionCapacity = 5;
constexpr int16_t kTextureCapacity = 2;
constexpr int32_t kMaxTextureUnits = 4;

bool SameColor(const CZColor& a, const CZColor& b) {
  // Compares exactly. A colour with a NaN channel never equals anything, so SetMaterial sends it
  // on every call.
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// The probe's queries over a live context.
class CZContextQueries : public IZGLProbeQueries {
 public:
  // Keeps a reference to the port's function table, so the object must not outlive the port, and
  // the context has to be current when a query runs.
  explicit CZContextQueries(const SZGLFunctions& gl) : m_GL(gl) {}
  int32_t GetMaxTextureUnits() override {
    // Starts at 1 because OpenGL leaves the variable untouched when it does not know the query.
    GLint n = 1;
    m_GL.GetIntegerv(GL_MAX_TEXTURE_UNITS, &n);
    return n;
  }
  void EnableMultisampleAndRead(int32_t& nSampleBuffers, int32_t& nSamples) override {
    // Multisampling is switched on before the counts are read and stays on; DisableMultisample is
    // there for a probe that decides against it.
    m_GL.Enable(GL_MULTISAMPLE);
    GLint nBuffers = 0, n = 0;
    m_GL.GetIntegerv(GL_SAMPLE_BUFFERS, &nBuffers);
    m_GL.GetIntegerv(GL_SAMPLES, &n);
    nSampleBuffers = nBuffers;
    nSamples = n;
  }
  void DisableMultisample() override { m_GL.Disable(GL_MULTISAMPLE); }
  float GetMaxAnisotropy() override {
    // Stays 0 where the context does not know the anisotropy query.
    GLfloat f = 0.0f;
    m_GL.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &f);
    return f;
  }

 private:
  const SZGLFunctions& m_GL;
};

// Carries the fixed part of a texture request through the untyped pointer that ProxyAccepts
// receives; only the size varies between calls.
struct SZProxyQuery {
  const SZGLFunctions* pGL;
  GLenum nProxy;
  GLint nInternal;
  GLenum nFormat;
};

bool ProxyAccepts(void* pContext, int32_t nWidth, int32_t nHeight) {
  const SZProxyQuery& q = *static_cast<const SZProxyQuery*>(pContext);
  // A proxy target checks whether such a texture would fit without storing any image. OpenGL
  // reports a width of 0 afterwards when it would refuse the request.
  q.pGL->TexImage2D(q.nProxy, 0, q.nInternal, nWidth, nHeight, 0, q.nFormat, GL_UNSIGNED_BYTE, nullptr);
  GLint nStored = 0;
  q.pGL->GetTexLevelParameteriv(q.nProxy, 0, GL_TEXTURE_WIDTH, &nStored);
  return nStored != 0;
}

// The internal format a code uploads with: its own, or its component count for the
// codes that have an OpenGL format but no internal one (single colour channels).
GLint InternalFormatOf(uint32_t nFormat) {
  // OpenGL's older texture calls accept a plain component count from 1 to 4 as an internal format.
  int32_t n = ZPixelFormatToGLInternal(nFormat);
  return n >= 0 ? n : ZPixelFormatComponents(nFormat);
}

// An image that an upload may read: a known OpenGL format and a size that stays in range.
bool IsUploadable(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat) {
  return pPixels && ZPixelFormatToGLFormat(nFormat) >= 0 && nFormat != kZPixelColorIndex3 &&
         ZImageRowBytes(nWidth, nHeight, nFormat, false) > 0;
}
}  // namespace

// Makes no OpenGL call. Sizes and matrix depths of -1 stand for a port that is not set up, and
// PushMatrix refuses to work on a negative depth. The cached material colours equal OpenGL's own
// defaults, but m_bMaterialStale still makes the first SetMaterial send everything.
CZGraphPort_OGL::CZGraphPort_OGL()
    : m_fGLVersion(0.0f),
      m_nCapabilities(0),
      m_fMaxAnisotropy(0.0f),
      m_bHardwareAccum(false),
      m_pAccumBuffer(nullptr),
      m_pScratchBuffer(nullptr),
      m_pProvider(ZGetGLContextProvider()),
      m_pContext(nullptr),
      m_nWidth(-1),
      m_nHeight(-1),
      m_bLighting(false),
      m_bTwoSidedLighting(false),
      m_bSmoothShading(false),
      m_bLineSmoothing(false),
      m_bPointSmoothing(false),
      m_bBlending(false),
      m_bBackFaceCulling(false),
      m_bColorWrites(false),
      m_bDepthWrites(false),
      m_bDepthTest(false),
      m_bScissorTest(false),
      m_fLineWidth(1.0f),
      m_fPointSize(1.0f),
      m_nBoundTextures(0),
      m_nLightLimit(0),
      m_ClearColor(0.0f, 0.0f, 0.0f, 0.0f),
      m_CachedAmbient(0.2f, 0.2f, 0.2f, 1.0f),
      m_CachedDiffuse(0.8f, 0.8f, 0.8f, 1.0f),
      m_CachedSpecular(0.0f, 0.0f, 0.0f, 1.0f),
      m_CachedEmission(0.0f, 0.0f, 0.0f, 1.0f),
      m_fCachedShininess(0.0f),
      m_bColorTracking(false),
      m_bMaterialStale(true),
      m_bAccelerated(true),
      m_nSampleCount(0),
      m_nModelViewDepth(-1),
      m_nProjectionDepth(-1),
      m_nTextureDepths{-1, -1, -1, -1},
      m_nActiveTextureUnit(0),
      m_nTextureUnits(1),
      m_pCurrentMatrix(nullptr),
      m_nCurrentStack(0),
      m_pDrawable(nullptr),
      m_nPixelFormat(-1),
      m_bWindowedClearAlpha(false) {}

// The concrete ports release drawable and context; the accumulation buffers are the base's own.
CZGraphPort_OGL::~CZGraphPort_OGL() {
  FreeAccumBuffers();
}

// ---- Context ---------------------------------------------------------------

bool CZGraphPort_OGL::IsCurrent() {
  return m_pProvider && m_pContext && m_pProvider->IsCurrent(m_pContext);
}

int CZGraphPort_OGL::MakeCurrent() {
  if (!m_pProvider || !m_pContext) return -1;
  // Before the first drawable exists this passes a null one. Whatever the provider's failure code
  // is, callers see -1.
  return m_pProvider->MakeCurrent(m_pContext, m_pDrawable) == 7 ? 7 : -1;
}

int CZGraphPort_OGL::ReleaseCurrent() {
  // A port that is not current counts as released, so another port's current context is left
  // alone.
  if (!IsCurrent()) return 7;
  return m_pProvider->ReleaseCurrent() == 7 ? 7 : -1;
}

bool CZGraphPort_OGL::DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out) {
  return m_pProvider && m_pProvider->DescribePixelFormat(nFormat, out);
}

// Returns 1 when a is better, -1 when b is better and 0 for a tie. The rules run in a fixed order:
// renderer kind, samples (only with hardware sampling), accumulation bits, depth bits. A later
// rule counts only when the earlier ones did not decide.
int CZGraphPort_OGL::ComparePixelFormats(const SZPixelFormatDesc& a, const SZPixelFormatDesc& b,
                                         bool bHardwareSampling, int32_t nAccumPreference,
                                         int32_t nMinSamples, int32_t nMaxSamples) {
  bool bSoftA = a.m_nRendererKind == 0, bSoftB = b.m_nRendererKind == 0;
  if (bSoftA != bSoftB) {
    // With hardware sampling asked the hardware renderer wins, otherwise the software one.
    bool bAWins = bHardwareSampling ? !bSoftA : bSoftA;
    return bAWins ? 1 : -1;
  }
  if (bHardwareSampling && !bSoftA && !bSoftB) {
    if (a.m_nRendererKind != b.m_nRendererKind) {
      // Between hardware renderers kind 2 beats kind 1. Any other mix of kinds falls through to
      // the sample rules.
      if (a.m_nRendererKind == 2 && b.m_nRendererKind == 1) return 1;
      if (b.m_nRendererKind == 2 && a.m_nRendererKind == 1) return -1;
    }
    // Classes: 0 none, 1 in range, 2 above the maximum; below the minimum with buffers is none too.
    auto classOf = [&](const SZPixelFormatDesc& d) {
      // With a minimum of 2 and a maximum of 4, a format with 4 samples is class 1, one with 8 is
      // class 2, and one with a single sample is class 0.
      if (!d.m_bMultisample || d.m_nSamples < nMinSamples) return 0;
      return d.m_nSamples <= nMaxSamples ? 1 : 2;
    };
    int nA = classOf(a), nB = classOf(b);
    // With no multisampling wanted the format without sample buffers wins; two
    // multisampled formats still go through the sample rules below.
    if (nMaxSamples < 2 && a.m_bMultisample != b.m_bMultisample) return a.m_bMultisample ? -1 : 1;
    {
      // Class 0 mixes formats without sample buffers and formats with too few samples. These flags
      // tell them apart: with a minimum of 4, a 2-sample format loses to one that has no sample
      // buffers at all.
      bool bBelowA = a.m_bMultisample && a.m_nSamples < nMinSamples;
      bool bBelowB = b.m_bMultisample && b.m_nSamples < nMinSamples;
      bool bNoneA = !a.m_bMultisample, bNoneB = !b.m_bMultisample;
      if (bBelowA && bNoneB) return -1;
      if (bBelowB && bNoneA) return 1;
      if (nA == 1 && nB != 1) return 1;
      if (nB == 1 && nA != 1) return -1;
      if (nA == nB) {
        if (nA == 2) {
          // Both exceed the maximum, so the one nearer to it wins: with a maximum of 4, 8 samples
          // beat 16.
          if (a.m_nSamples != b.m_nSamples) return a.m_nSamples < b.m_nSamples ? 1 : -1;
        } else if (a.m_nSamples != b.m_nSamples) {
          // Within the range more samples win, so 4 beat 2. The same rule orders two formats of
          // class 0.
          return a.m_nSamples > b.m_nSamples ? 1 : -1;
        }
      } else if (nA == 2 && nB == 0) {
        // Too many samples are still preferred to none.
        return 1;
      } else if (nB == 2 && nA == 0) {
        return -1;
      }
    }
  }
  // Only preferences 0 and 1 rank accumulation; any other (the bitmap ports ask with 2) skips it.
  if ((nAccumPreference == 0 || nAccumPreference == 1) && a.m_nAccumBits != b.m_nAccumBits) {
    bool bALarger = a.m_nAccumBits > b.m_nAccumBits;
    // Preference 1 asks for more accumulation bits and 0 for fewer. With 64 bits in a, none in b
    // and preference 0, bALarger is true, the comparison is false and b wins.
    return (nAccumPreference == 1) == bALarger ? 1 : -1;
  }
  if (a.m_nDepthBits != b.m_nDepthBits) return a.m_nDepthBits > b.m_nDepthBits ? 1 : -1;
  return 0;
}

// Lets the provider choose first. Its 7 with a valid index is final and so is its -1; any other
// answer leads to the search through its list of formats below.
int CZGraphPort_OGL::ChoosePixelFormat(bool bHardwareSampling, int32_t nMinSamples, int32_t nMaxSamples,
                                       int32_t& nOutFormat) {
  nOutFormat = -1;
  if (!m_pProvider) return -1;
  int32_t nMin = std::max(nMinSamples, 0);
  int32_t nMax = std::max(nMin, nMaxSamples);
  const int32_t nAccum = GetAccumulationPreference();
  const int nProviderChoice =
      m_pProvider->ChoosePixelFormat(bHardwareSampling, nAccum, nMin, nMax, nOutFormat);
  if (nProviderChoice == 7 && nOutFormat >= 0) return 7;
  // Drops whatever the provider may have written, because a negative index means that no candidate
  // has been found yet in the loop below.
  nOutFormat = -1;
  if (nProviderChoice == -1) return -1;
  // The first request: offscreen drawable, 8 alpha bits, 24 or more depth bits, no sample buffers.
  auto fits = [](const SZPixelFormatDesc& d) {
    return d.m_bFlags[0] && d.m_nAlphaBits >= 8 && d.m_nDepthBits >= 24;
  };
  int32_t nCount = m_pProvider->GetPixelFormatCount();
  SZPixelFormatDesc best;
  for (int32_t i = 0; i < nCount; ++i) {
    SZPixelFormatDesc d;
    if (!DescribePixelFormat(i, d) || !fits(d) || d.m_bMultisample) continue;
    // Hardware sampling is passed as false, so a software format beats a hardware one in this
    // pass. Only a strictly better format replaces the best one, so the earlier index wins a tie.
    if (nOutFormat < 0 || ComparePixelFormats(best, d, false, nAccum, 0, 0) < 0) {
      best = d;
      nOutFormat = i;
    }
  }
  // The format without sample buffers is required even when samples are wanted, because the second
  // pass only improves on it.
  if (nOutFormat < 0) return -1;
  if (bHardwareSampling && nMax > 1) {
    // Looks for multisampled hardware formats from the fewest samples upwards. A software pick
    // from the first pass loses to the first of them. Within one renderer kind and a range of 2 to
    // 8, a 4-sample format then replaces a 2-sample one.
    for (int32_t s = nMin; s <= nMax; ++s)
      for (int32_t i = 0; i < nCount; ++i) {
        SZPixelFormatDesc d;
        if (!DescribePixelFormat(i, d) || !fits(d) || !d.m_bMultisample || d.m_nSamples != s ||
            d.m_nRendererKind == 0)
          continue;
        if (ComparePixelFormats(best, d, true, nAccum, nMin, nMax) < 0) {
          best = d;
          nOutFormat = i;
        }
      }
  }
  return 7;
}

int32_t CZGraphPort_OGL::GetAccumulationPreference() const {
  // A preference of the port itself (0 or more) comes before the shared settings, and without
  // either the answer is 0.
  if (m_nAccumPreference >= 0) return m_nAccumPreference;
  return m_pPixelFormatSettings ? m_pPixelFormatSettings->nAccumulationPreference : 0;
}

int CZGraphPort_OGL::HasPixelBufferSupport(const char* pExtensions) {
  // OpenGL gives a null extension string when no context is current, so that case counts as
  // unsupported.
  if (!pExtensions) return -1;
  return std::strstr(pExtensions, "GL_APPLE_pixel_buffer") &&
                 std::strstr(pExtensions, "GL_EXT_texture_rectangle")
             ? 7
             : -1;
}

int CZGraphPort_OGL::CreateContext(bool bAccelerated, bool bHardwareSampling, int32_t nMinSamples,
                                   int32_t nMaxSamples, CZGraphPort_OGL* pAcceleratedShare,
                                   CZGraphPort_OGL* pOtherShare) {
  // A second context would overwrite the pointer to the first, so the old one must be destroyed
  // before this is called again.
  if (!m_pProvider || m_pContext) return -1;
  int32_t nFormat = -1;
  if (ChoosePixelFormat(bHardwareSampling, nMinSamples, nMaxSamples, nFormat) != 7) return -1;
  m_bAccelerated = bAccelerated;
  CZGraphPort_OGL* pShare = bAccelerated ? pAcceleratedShare : pOtherShare;
  // Only contexts of the same provider can share.
  void* pShareContext = (pShare && pShare->m_pProvider == m_pProvider) ? pShare->m_pContext : nullptr;
  void* pContext = nullptr;
  int nResult = m_pProvider->CreateContext(nFormat, pShareContext, &pContext);
  // If the contexts do not match, one that shares nothing is made instead. The port then works,
  // but textures and display lists of the other port are not available in it.
  if (nResult == kZGLBadMatch && pShareContext)
    nResult = m_pProvider->CreateContext(nFormat, nullptr, &pContext);
  if (nResult != 7 || !pContext) return -1;
  // The context is not current yet and m_GL may still be empty. Both wait for the first drawable.
  m_pContext = pContext;
  m_nPixelFormat = nFormat;
  return 7;
}

int CZGraphPort_OGL::CreateDrawable(int32_t nWidth, int32_t nHeight, bool bMasked) {
  if (!m_pProvider || !m_pContext || nWidth <= 0 || nHeight <= 0 || nWidth > kZImageMaxDimension ||
      nHeight > kZImageMaxDimension)
    return -1;
  void* pDrawable = nullptr;
  const int nMade = bMasked ? m_pProvider->CreateMaskedDrawable(m_nPixelFormat, nWidth, nHeight, &pDrawable)
                            : m_pProvider->CreateDrawable(m_nPixelFormat, nWidth, nHeight, &pDrawable);
  // The port's present drawable has not been touched so far, so a failure here leaves it in use.
  if (nMade != 7 || !pDrawable) return -1;
  return AdoptDrawable(pDrawable, nWidth, nHeight);
}

// Takes over the drawable: on success the port keeps it, and on failure it is destroyed here, so a
// caller must not destroy it again. A failed MakeCurrent keeps the context and the previous
// drawable; the later failures destroy them as well.
int CZGraphPort_OGL::AdoptDrawable(void* pDrawable, int32_t nWidth, int32_t nHeight) {
  if (!m_pProvider || !m_pContext || !pDrawable) return -1;
  if (m_pProvider->MakeCurrent(m_pContext, pDrawable) != 7) {
    m_pProvider->DestroyDrawable(pDrawable);
    return -1;
  }
  // The old drawable goes only after the context has moved to the new one, so the context is never
  // left on a destroyed drawable.
  if (m_pDrawable) m_pProvider->DestroyDrawable(m_pDrawable);
  m_pDrawable = pDrawable;
  // An empty Enable entry means that the function table has not been loaded yet. Later drawables
  // of the same port skip this block.
  if (!m_GL.Enable) {
    if (!m_GL.Load(m_pProvider)) {
      DestroyContextAndDrawable();
      // Emptying the table keeps the guards on m_GL honest and lets a later attempt load it again.
      m_GL = SZGLFunctions();
      return -1;
    }
    // The extension check needs a current context: the first drawable gives it one.
    const GLubyte* pExtensions = m_GL.GetString(GL_EXTENSIONS);
    if (m_pProvider->CheckRequiredExtensions(reinterpret_cast<const char*>(pExtensions)) != 7) {
      // A context that lacks them is of no use: nothing of it is left behind.
      DestroyContextAndDrawable();
      m_GL = SZGLFunctions();
      return -1;
    }
  }
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_GL.Viewport(0, 0, nWidth, nHeight);
  return 7;
}

void CZGraphPort_OGL::DestroyContextAndDrawable() {
  if (!m_pProvider) return;
  // The context is released before it and its drawable are destroyed, and only if it is this
  // port's own; another port's current context stays.
  if (IsCurrent()) m_pProvider->ReleaseCurrent();
  if (m_pDrawable) m_pProvider->DestroyDrawable(m_pDrawable);
  if (m_pContext) m_pProvider->DestroyContext(m_pContext);
  m_pDrawable = nullptr;
  m_pContext = nullptr;
  FreeAccumBuffers();
}

// Needs this port's context to be current. Every value sent to OpenGL here has to match the cached
// member set beside it, because the setters later trust those members instead of asking OpenGL.
void CZGraphPort_OGL::SetUpContextState(int32_t nMinSamples) {
  if (!m_GL.Enable) return;
  const char* pVersion = reinterpret_cast<const char*>(m_GL.GetString(GL_VERSION));
  const char* pExtensions = reinterpret_cast<const char*>(m_GL.GetString(GL_EXTENSIONS));
  CZContextQueries queries(m_GL);
  SZGLCapabilities caps;
  ZProbeGLCapabilities(pVersion, pExtensions, nMinSamples, queries, caps);
  // Without the entry point the units beyond the first cannot be selected.
  if (!m_GL.ActiveTexture) caps.m_nTextureUnits = 1;
  m_fGLVersion = caps.m_fVersion;
  m_nCapabilities = caps.m_nBits;
  m_nTextureUnits = caps.m_nTextureUnits;
  // The probe's result may be smaller than the unit that was active before, so selection starts
  // again at unit 0.
  m_nActiveTextureUnit = 0;
  m_nSampleCount = caps.m_nSampleCount;
  m_fMaxAnisotropy = caps.m_fMaxAnisotropy;

  // The alpha comes from m_bWindowedClearAlpha, so a port type has to set that flag before this
  // runs.
  SetClearColor(0.0f, 0.0f, 0.0f);
  m_GL.ClearDepth(1.0);
  m_GL.Enable(GL_DEPTH_TEST);
  m_GL.DepthMask(GL_TRUE);
  // The scissor test stays on because the frame code limits drawing to the update rectangle
  // through the scissor box.
  m_GL.Enable(GL_SCISSOR_TEST);
  m_GL.Disable(GL_CULL_FACE);
  m_GL.Disable(GL_LIGHTING);
  m_GL.Disable(GL_NORMALIZE);
  m_GL.LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  m_GL.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  // Keeps specular highlights apart from the base colour, so they are added after texturing and a
  // dark texture does not swallow them.
  if (m_nCapabilities & kZGLSeparateSpecular)
    m_GL.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  // OpenGL starts with a grey scene ambient of 0.2, which would brighten every lit surface. Zero
  // leaves ambient light to the lights alone.
  const GLfloat kNoAmbient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  m_GL.LightModelfv(GL_LIGHT_MODEL_AMBIENT, kNoAmbient);
  m_GL.Disable(GL_LINE_SMOOTH);
  m_GL.Disable(GL_POINT_SMOOTH);
  m_GL.Disable(GL_BLEND);
  m_GL.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  m_GL.ShadeModel(GL_SMOOTH);
  // SetColor relies on this mode: while tracking is on, the current colour replaces the ambient
  // and diffuse material of both sides.
  m_GL.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  m_GL.Enable(GL_COLOR_MATERIAL);
  // These members mirror the calls above. If one differed, the setter for it would take a needed
  // change for a repeated one and skip it.
  m_bDepthTest = m_bDepthWrites = m_bScissorTest = true;
  m_bBackFaceCulling = m_bLighting = m_bTwoSidedLighting = false;
  m_bLineSmoothing = m_bPointSmoothing = m_bBlending = false;
  m_bColorWrites = m_bSmoothShading = m_bColorTracking = true;

  GLint nLights = 0;
  m_GL.GetIntegerv(GL_MAX_LIGHTS, &nLights);
  // SetLight, EnableLight and DisableLight ignore any index at or above this number. It is 0 until
  // this point, so they do nothing before it.
  m_nLightLimit = nLights;
  m_GL.LineWidth(1.0f);
  m_fLineWidth = 1.0f;
  m_GL.PointSize(1.0f);
  m_fPointSize = 1.0f;
  ResetMatrixStacks();
  // Rows are packed without padding in both directions. Code that changes an alignment for one
  // call puts it back to 1.
  m_GL.PixelStorei(GL_PACK_ALIGNMENT, 1);
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);

  GLint nRed = 0, nGreen = 0, nBlue = 0, nAccumRed = 0, nAccumGreen = 0, nAccumBlue = 0;
  m_GL.GetIntegerv(GL_RED_BITS, &nRed);
  m_GL.GetIntegerv(GL_GREEN_BITS, &nGreen);
  m_GL.GetIntegerv(GL_BLUE_BITS, &nBlue);
  m_GL.GetIntegerv(GL_ACCUM_RED_BITS, &nAccumRed);
  m_GL.GetIntegerv(GL_ACCUM_GREEN_BITS, &nAccumGreen);
  m_GL.GetIntegerv(GL_ACCUM_BLUE_BITS, &nAccumBlue);
  // OpenGL's accumulation buffer is used only if each channel has at least as many bits as the
  // colour buffer, such as 16 against 8. The last test rejects a context without one; AccumLoad
  // and its partners then work in memory.
  m_bHardwareAccum = nAccumRed >= nRed && nAccumGreen >= nGreen && nAccumBlue >= nBlue && nAccumRed > 0;
}

// Sets each stack to a single identity entry, in memory and in OpenGL, and ends with texture unit
// 0 and the model-view matrix selected.
void CZGraphPort_OGL::ResetMatrixStacks() {
  m_nModelViewDepth = 0;
  m_nProjectionDepth = 0;
  for (int32_t nUnit = 0; nUnit < kMaxTextureUnits; ++nUnit) {
    m_nTextureDepths[nUnit] = 0;
    m_TextureStacks[nUnit][0].SetIdentity();
    // The copies of all four units are reset, but OpenGL is called only for units that the context
    // has.
    if (nUnit >= m_nTextureUnits) continue;
    // ActiveTexture may be missing when there is a single unit. A unit above 0 gets past the check
    // before this only when the entry point was found.
    if (nUnit > 0) m_GL.ActiveTexture(GL_TEXTURE0 + nUnit);
    m_GL.MatrixMode(GL_TEXTURE);
    m_GL.LoadIdentity();
  }
  // The loop leaves the last unit active, so unit 0 is selected again to agree with
  // m_nActiveTextureUnit.
  if (m_nTextureUnits > 1) m_GL.ActiveTexture(GL_TEXTURE0);
  m_nActiveTextureUnit = 0;
  m_ProjectionStack[0].SetIdentity();
  m_GL.MatrixMode(GL_PROJECTION);
  m_GL.LoadIdentity();
  m_ModelViewStack[0].SetIdentity();
  m_GL.MatrixMode(GL_MODELVIEW);
  m_GL.LoadIdentity();
  m_nCurrentStack = GL_MODELVIEW;
  m_pCurrentMatrix = &m_ModelViewStack[0];
}

void CZGraphPort_OGL::SetClearColorRGBA(float r, float g, float b, float a) {
  // The clamp lets NaN through; a page may set any float.
  auto finite = [](float f) { return f == f ? f : 0.0f; };
  m_ClearColor = CZColor(finite(r), finite(g), finite(b), finite(a));
  // Before the function table is loaded only the member changes.
  if (m_GL.ClearColor) m_GL.ClearColor(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]);
}

void CZGraphPort_OGL::SetClearColor(float r, float g, float b) {
  SetClearColorRGBA(r, g, b, m_bWindowedClearAlpha ? 1.0f : 0.0f);
}

void CZGraphPort_OGL::FreeAccumBuffers() {
  // Deleting null is harmless, so this may run at any time. The pointers are cleared so that
  // EnsureAccumBuffers allocates again for the size of that moment.
  delete[] m_pAccumBuffer;
  delete[] m_pScratchBuffer;
  m_pAccumBuffer = nullptr;
  m_pScratchBuffer = nullptr;
}

// Reads the whole port whatever rectangle is passed, four bytes a pixel with the bottom row first.
// The caller owns the image. Null means no size yet, no loaded functions or no memory.
CZSnapshotImage* CZGraphPort_OGL::CreateSnapshot(const SZSnapshotRect* /*pRect*/) {
  if (m_nWidth <= 0 || m_nHeight <= 0 || !m_GL.ReadPixels) return nullptr;
  CZSnapshotImage* pImage = new (std::nothrow) CZSnapshotImage(m_nWidth, m_nHeight);
  if (!pImage) return nullptr;
  m_GL.ReadPixels(0, 0, m_nWidth, m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, pImage->GetBytes());
  return pImage;
}

void CZGraphPort_OGL::SetUpdateRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // The arguments run x0, x1, y0, y1, with both horizontal edges first, not as two corner points.
  ZSetPortUpdateRect(m_Rects, m_nWidth, m_nHeight, x0, x1, y0, y1);
}

void CZGraphPort_OGL::ResetUpdateRect() {
  ZResetPortUpdateRect(m_Rects, m_nWidth, m_nHeight);
}

// ---- Cached state ----------------------------------------------------------

void CZGraphPort_OGL::EnableLighting() {
  SwitchCap(m_bLighting, true, GL_LIGHTING);
}

void CZGraphPort_OGL::DisableLighting() {
  SwitchCap(m_bLighting, false, GL_LIGHTING);
}

void CZGraphPort_OGL::EnableTwoSidedLighting() {
  // Two-sided lighting is a light model value and not a capability, so SwitchCap cannot serve here
  // and the same comparison is written out.
  if (m_bTwoSidedLighting) return;
  m_bTwoSidedLighting = true;
  m_GL.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
}

void CZGraphPort_OGL::DisableTwoSidedLighting() {
  if (!m_bTwoSidedLighting) return;
  m_bTwoSidedLighting = false;
  m_GL.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
}

void CZGraphPort_OGL::SetSmoothShading() {
  if (m_bSmoothShading) return;
  m_bSmoothShading = true;
  m_GL.ShadeModel(GL_SMOOTH);
}

void CZGraphPort_OGL::SetFlatShading() {
  if (!m_bSmoothShading) return;
  m_bSmoothShading = false;
  m_GL.ShadeModel(GL_FLAT);
}

void CZGraphPort_OGL::SetPointSize(float fSize) {
  // The negated test refuses NaN along with zero and negative sizes, which OpenGL would answer
  // with an error. The old size stays in force.
  if (fSize == m_fPointSize || !(fSize > 0.0f)) return;
  m_fPointSize = fSize;
  m_GL.PointSize(fSize);
}

void CZGraphPort_OGL::SetLineWidth(float fWidth) {
  if (fWidth == m_fLineWidth || !(fWidth > 0.0f)) return;
  m_fLineWidth = fWidth;
  m_GL.LineWidth(fWidth);
}

void CZGraphPort_OGL::EnableLineSmoothing(bool bNicest) {
  // The hint is sent only when smoothing goes on. To change between nicest and fastest, smoothing
  // has to be disabled first.
  if (m_bLineSmoothing) return;
  m_bLineSmoothing = true;
  m_GL.Enable(GL_LINE_SMOOTH);
  m_GL.Hint(GL_LINE_SMOOTH_HINT, bNicest ? GL_NICEST : GL_FASTEST);
}

void CZGraphPort_OGL::DisableLineSmoothing() {
  SwitchCap(m_bLineSmoothing, false, GL_LINE_SMOOTH);
}

void CZGraphPort_OGL::EnablePointSmoothing(bool bNicest) {
  if (m_bPointSmoothing) return;
  m_bPointSmoothing = true;
  m_GL.Enable(GL_POINT_SMOOTH);
  m_GL.Hint(GL_POINT_SMOOTH_HINT, bNicest ? GL_NICEST : GL_FASTEST);
}

void CZGraphPort_OGL::DisablePointSmoothing() {
  SwitchCap(m_bPointSmoothing, false, GL_POINT_SMOOTH);
}

void CZGraphPort_OGL::ApplyColorMask() {
  GLboolean c = m_bColorWrites ? GL_TRUE : GL_FALSE;
  // Alpha writes depend on blending alone. While blending is on they are off, so translucent
  // drawing keeps the alpha that is already in the buffer. DisableColorWrites by itself stops red,
  // green and blue but not alpha.
  m_GL.ColorMask(c, c, c, m_bBlending ? GL_FALSE : GL_TRUE);
}

void CZGraphPort_OGL::EnableBlending() {
  if (m_bBlending) return;
  m_bBlending = true;
  m_GL.Enable(GL_BLEND);
  // The usual blend function is set each time blending goes on, so a choice made through
  // SetBlendFunction does not survive a DisableBlending and EnableBlending pair.
  m_GL.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  ApplyColorMask();
}

void CZGraphPort_OGL::DisableBlending() {
  if (!m_bBlending) return;
  m_bBlending = false;
  m_GL.Disable(GL_BLEND);
  // Turns alpha writes back on.
  ApplyColorMask();
}

void CZGraphPort_OGL::EnableBackFaceCulling() {
  SwitchCap(m_bBackFaceCulling, true, GL_CULL_FACE);
}

void CZGraphPort_OGL::DisableBackFaceCulling() {
  SwitchCap(m_bBackFaceCulling, false, GL_CULL_FACE);
}

void CZGraphPort_OGL::SetPolygonMode(int32_t nFront, int32_t nBack) {
  // Mode 0 draws points, 1 lines and 2 filled polygons. Any other number leaves that side as it
  // was, so -1 can be passed to change just one side.
  static const GLenum kModes[3] = {GL_POINT, GL_LINE, GL_FILL};
  if (nFront >= 0 && nFront <= 2) m_GL.PolygonMode(GL_FRONT, kModes[nFront]);
  if (nBack >= 0 && nBack <= 2) m_GL.PolygonMode(GL_BACK, kModes[nBack]);
}

void CZGraphPort_OGL::EnableColorWrites() {
  if (m_bColorWrites) return;
  m_bColorWrites = true;
  ApplyColorMask();
}

void CZGraphPort_OGL::DisableColorWrites() {
  if (!m_bColorWrites) return;
  m_bColorWrites = false;
  ApplyColorMask();
}

void CZGraphPort_OGL::EnableDepthWrites() {
  if (m_bDepthWrites) return;
  m_bDepthWrites = true;
  m_GL.DepthMask(GL_TRUE);
}

void CZGraphPort_OGL::DisableDepthWrites() {
  if (!m_bDepthWrites) return;
  m_bDepthWrites = false;
  m_GL.DepthMask(GL_FALSE);
}

void CZGraphPort_OGL::SetDepthFunc(int32_t nFunc) {
  // The index selects less, less or equal, or equal; other numbers are ignored. The function is
  // not cached, so each valid call reaches OpenGL.
  static const GLenum kFuncs[3] = {GL_LESS, GL_LEQUAL, GL_EQUAL};
  if (nFunc >= 0 && nFunc <= 2) m_GL.DepthFunc(kFuncs[nFunc]);
}

void CZGraphPort_OGL::SwitchCap(bool& bState, bool bOn, uint32_t nCap) {
  // bState is the port's own record of the capability and is updated through the reference. Code
  // that switches a capability directly through m_GL must restore it, or the next call here may be
  // skipped wrongly.
  if (bState == bOn) return;
  bState = bOn;
  if (bOn)
    m_GL.Enable(nCap);
  else
    m_GL.Disable(nCap);
}

void CZGraphPort_OGL::EnableDepthTest() {
  SwitchCap(m_bDepthTest, true, GL_DEPTH_TEST);
}

void CZGraphPort_OGL::DisableDepthTest() {
  SwitchCap(m_bDepthTest, false, GL_DEPTH_TEST);
}

void CZGraphPort_OGL::EnableScissor() {
  SwitchCap(m_bScissorTest, true, GL_SCISSOR_TEST);
}

void CZGraphPort_OGL::DisableScissor() {
  SwitchCap(m_bScissorTest, false, GL_SCISSOR_TEST);
}

void CZGraphPort_OGL::EnableColorTracking() {
  SwitchCap(m_bColorTracking, true, GL_COLOR_MATERIAL);
}

void CZGraphPort_OGL::DisableColorTracking() {
  if (!m_bColorTracking) return;
  m_bColorTracking = false;
  // While tracking was on, OpenGL's material followed each vertex colour, including those from
  // colour arrays, which the cache does not see. The next SetMaterial therefore sends every value.
  m_bMaterialStale = true;
  m_GL.Disable(GL_COLOR_MATERIAL);
}

// ---- Drawing ---------------------------------------------------------------

void CZGraphPort_OGL::SetRasterPos(float x, float y, float z) {
  m_GL.RasterPos3f(x, y, z);
}

bool CZGraphPort_OGL::PlaceRasterPos(int32_t nWidth, int32_t nHeight, const CZVector3& position) {
  float raster[3];
  int32_t dx = 0, dy = 0;
  // Nothing has been pushed when this fails. After a true result the projection and model-view
  // stacks each hold an extra identity matrix, and the caller must call RestoreRasterMatrices.
  if (!ZPlaceRasterImage(m_nWidth, m_nHeight, nWidth, nHeight, position, raster, dx, dy)) return false;
  SelectProjectionMatrix();
  PushMatrix();
  LoadIdentity();
  SelectModelViewMatrix();
  PushMatrix();
  LoadIdentity();
  // OpenGL drops an image whose raster position lies outside the view. The position is therefore
  // set first and then moved by an empty bitmap: a dx of 5 shifts it five pixels to the left,
  // which may leave the window without making it invalid.
  m_GL.RasterPos3f(raster[0], raster[1], raster[2]);
  // An image that starts left of or below the window is still drawn, clipped.
  if (dx > 0 || dy > 0)
    m_GL.Bitmap(0, 0, 0.0f, 0.0f, static_cast<GLfloat>(-dx), static_cast<GLfloat>(-dy), nullptr);
  return true;
}

void CZGraphPort_OGL::RestoreRasterMatrices() {
  // Pops in the reverse order of PlaceRasterPos, which ended on the model-view stack. Model-view
  // is selected afterwards, whichever stack was selected before the drawing.
  PopMatrix();
  SelectProjectionMatrix();
  PopMatrix();
  SelectModelViewMatrix();
}

bool CZGraphPort_OGL::DrawBitmap(int32_t nWidth, int32_t nHeight, float fXOrigin, float fYOrigin,
                                 const uint8_t* pBits, const CZVector3& position) {
  if (!pBits || nWidth > kZImageMaxDimension || nHeight > kZImageMaxDimension) return false;
  if (!PlaceRasterPos(nWidth, nHeight, position)) return false;
  // Each bitmap row is padded to four bytes: a width of 10 needs two bytes of bits but takes four.
  // The alignment then returns to 1, which the texture and pixel uploads expect.
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  m_GL.Bitmap(nWidth, nHeight, fXOrigin, fYOrigin, 0.0f, 0.0f, pBits);
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  RestoreRasterMatrices();
  return true;
}

bool CZGraphPort_OGL::DrawPixels(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                                 const CZVector3& position) {
  int32_t nGLFormat = ZPixelFormatToGLFormat(nFormat);
  // Checked before PlaceRasterPos, so a refused image leaves the matrices alone.
  if (!pPixels || nGLFormat < 0 || nFormat == kZPixelColorIndex3 || nWidth > kZImageMaxDimension ||
      nHeight > kZImageMaxDimension)
    return false;
  if (!PlaceRasterPos(nWidth, nHeight, position)) return false;
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  m_GL.DrawPixels(nWidth, nHeight, static_cast<GLenum>(nGLFormat), GL_UNSIGNED_BYTE, pPixels);
  RestoreRasterMatrices();
  return true;
}

void CZGraphPort_OGL::BeginLineLoop() {
  // Between this and End OpenGL takes vertex data such as SetColor, SetNormal, SetTexCoord and
  // AddVertex. A call such as Enable raises an error there, yet a cached setter would still record
  // its new value, so state has to be set before Begin.
  m_GL.Begin(GL_LINE_LOOP);
}
void CZGraphPort_OGL::BeginLineStrip() {
  m_GL.Begin(GL_LINE_STRIP);
}
void CZGraphPort_OGL::BeginLines() {
  m_GL.Begin(GL_LINES);
}
void CZGraphPort_OGL::BeginPoints() {
  m_GL.Begin(GL_POINTS);
}
void CZGraphPort_OGL::BeginTriangles() {
  m_GL.Begin(GL_TRIANGLES);
}
void CZGraphPort_OGL::BeginTriangleFan() {
  m_GL.Begin(GL_TRIANGLE_FAN);
}
void CZGraphPort_OGL::BeginTrianglesAlt() {
  // Starts the same primitive as BeginTriangles.
  m_GL.Begin(GL_TRIANGLES);
}
void CZGraphPort_OGL::BeginQuads() {
  m_GL.Begin(GL_QUADS);
}
void CZGraphPort_OGL::BeginQuadStrip() {
  m_GL.Begin(GL_QUAD_STRIP);
}
void CZGraphPort_OGL::End() {
  m_GL.End();
}

void CZGraphPort_OGL::SetColor(float r, float g, float b, float a) {
  m_GL.Color4f(r, g, b, a);
  // With tracking on, OpenGL copies the colour into the ambient and diffuse material. The cache
  // follows, so that SetMaterial compares against what OpenGL really holds.
  if (m_bColorTracking) {
    m_CachedAmbient.Set(r, g, b, a);
    m_CachedDiffuse.Set(r, g, b, a);
  }
}

void CZGraphPort_OGL::SetColorv(const float* pRGBA) {
  m_GL.Color4fv(pRGBA);
  if (m_bColorTracking) {
    m_CachedAmbient.Set(pRGBA[0], pRGBA[1], pRGBA[2], pRGBA[3]);
    m_CachedDiffuse.Set(pRGBA[0], pRGBA[1], pRGBA[2], pRGBA[3]);
  }
}

void CZGraphPort_OGL::SetNormal(float x, float y, float z) {
  m_GL.Normal3f(x, y, z);
}
void CZGraphPort_OGL::SetTexCoord(float s, float t) {
  m_GL.TexCoord2f(s, t);
}
void CZGraphPort_OGL::AddVertex(float x, float y, float z) {
  m_GL.Vertex3f(x, y, z);
}
void CZGraphPort_OGL::AddVertexv(const float* pXYZ) {
  m_GL.Vertex3fv(pXYZ);
}

void CZGraphPort_OGL::DrawLineStrip(const float* pPoints, int32_t nCount) {
  if (!pPoints || nCount <= 0) return;
  // A stride of 0 means tightly packed points, three floats each.
  SetVertexArray(pPoints, 0);
  m_GL.DrawArrays(GL_LINE_STRIP, 0, nCount);
}

void CZGraphPort_OGL::SetVertexArray(const float* pPositions, int32_t nStride) {
  // Arrays left on by an earlier call would still be read by the next draw, through pointers that
  // may no longer be valid, so each of these setters switches off what it does not supply. The
  // data is not copied here: it must stay in place until the draw calls are done.
  m_GL.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  m_GL.DisableClientState(GL_COLOR_ARRAY);
  m_GL.DisableClientState(GL_NORMAL_ARRAY);
  m_GL.EnableClientState(GL_VERTEX_ARRAY);
  m_GL.VertexPointer(3, GL_FLOAT, nStride, pPositions);
}

void CZGraphPort_OGL::SetColorVertexArrays(const uint8_t* pColors, const float* pPositions, int32_t nStride) {
  m_GL.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  m_GL.DisableClientState(GL_NORMAL_ARRAY);
  m_GL.EnableClientState(GL_COLOR_ARRAY);
  m_GL.EnableClientState(GL_VERTEX_ARRAY);
  // Colours are four unsigned bytes per vertex. They share one stride with the positions, so both
  // arrays need the same spacing.
  m_GL.ColorPointer(4, GL_UNSIGNED_BYTE, nStride, pColors);
  m_GL.VertexPointer(3, GL_FLOAT, nStride, pPositions);
}

void CZGraphPort_OGL::SetTexCoordVertexArrays(const float* pTexCoords, const float* pPositions,
                                              int32_t nStride) {
  m_GL.DisableClientState(GL_COLOR_ARRAY);
  m_GL.DisableClientState(GL_NORMAL_ARRAY);
  m_GL.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  m_GL.EnableClientState(GL_VERTEX_ARRAY);
  m_GL.TexCoordPointer(2, GL_FLOAT, nStride, pTexCoords);
  m_GL.VertexPointer(3, GL_FLOAT, nStride, pPositions);
}

void CZGraphPort_OGL::SetTexCoordColorVertexArrays(const float* pTexCoords, const uint8_t* pColors,
                                                   const float* pPositions, int32_t nStride) {
  // One stride serves all three arrays, which suits interleaved vertices: two floats, four colour
  // bytes and three floats make a stride of 24.
  m_GL.DisableClientState(GL_NORMAL_ARRAY);
  m_GL.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  m_GL.EnableClientState(GL_COLOR_ARRAY);
  m_GL.EnableClientState(GL_VERTEX_ARRAY);
  m_GL.TexCoordPointer(2, GL_FLOAT, nStride, pTexCoords);
  m_GL.ColorPointer(4, GL_UNSIGNED_BYTE, nStride, pColors);
  m_GL.VertexPointer(3, GL_FLOAT, nStride, pPositions);
}

void CZGraphPort_OGL::SetInterleavedArrays(int32_t nFormat, const void* pData, int32_t nStride) {
  // The index selects the layout of one vertex; 6, for example, is two texture floats, four colour
  // bytes and three position floats. OpenGL's call switches the client arrays on and off itself,
  // so none are left over from the setters above.
  static const GLenum kFormats[8] = {GL_V3F,     GL_N3F_V3F,     GL_C4UB_V3F,     GL_C4F_N3F_V3F,
                                     GL_T2F_V3F, GL_T2F_N3F_V3F, GL_T2F_C4UB_V3F, GL_T2F_C4F_N3F_V3F};
  if (nFormat < 0 || nFormat > 7) return;
  m_GL.InterleavedArrays(kFormats[nFormat], nStride, pData);
}

void CZGraphPort_OGL::DrawIndexedPoints(int32_t nCount, const uint16_t* pIndices) {
  // Indices are 16 bits wide, so one call can reach vertices 0 to 65535 of the current arrays.
  if (nCount > 0 && pIndices) m_GL.DrawElements(GL_POINTS, nCount, GL_UNSIGNED_SHORT, pIndices);
}

void CZGraphPort_OGL::DrawIndexedLines(int32_t nCount, const uint16_t* pIndices) {
  // Counts lines, not indices: 5 lines read 10 indices. The upper limit keeps the doubled count
  // within 32 bits.
  if (nCount > 0 && nCount <= INT32_MAX / 2 && pIndices)
    m_GL.DrawElements(GL_LINES, 2 * nCount, GL_UNSIGNED_SHORT, pIndices);
}

void CZGraphPort_OGL::DrawIndexedTriangles(int32_t nCount, const uint16_t* pIndices) {
  // Each triangle reads three indices, so the limit is a third of the largest count.
  if (nCount > 0 && nCount <= INT32_MAX / 3 && pIndices)
    m_GL.DrawElements(GL_TRIANGLES, 3 * nCount, GL_UNSIGNED_SHORT, pIndices);
}

void CZGraphPort_OGL::DrawArrayPoints(int32_t nCount) {
  if (nCount > 0) m_GL.DrawArrays(GL_POINTS, 0, nCount);
}

void CZGraphPort_OGL::DrawArrayLines(int32_t nCount) {
  if (nCount > 0 && nCount <= INT32_MAX / 2) m_GL.DrawArrays(GL_LINES, 0, 2 * nCount);
}

void CZGraphPort_OGL::DrawArrayTriangles(int32_t nCount) {
  if (nCount > 0 && nCount <= INT32_MAX / 3) m_GL.DrawArrays(GL_TRIANGLES, 0, 3 * nCount);
}

void CZGraphPort_OGL::DrawArrayQuads(int32_t nCount) {
  // Here too the count is in primitives: 3 quads draw the first 12 vertices of the arrays.
  if (nCount > 0 && nCount <= INT32_MAX / 4) m_GL.DrawArrays(GL_QUADS, 0, 4 * nCount);
}

// ---- Display lists ---------------------------------------------------------

int32_t CZGraphPort_OGL::CreateDisplayList() {
  GLuint n = m_GL.GenLists(1);
  // OpenGL returns 0 when it cannot make a list. That becomes -1, and the other list methods
  // ignore names that are not positive, so a failed result can be passed to them.
  return n == 0 ? -1 : static_cast<int32_t>(n);
}

void CZGraphPort_OGL::DeleteDisplayList(int32_t nList) {
  if (nList > 0) m_GL.DeleteLists(static_cast<GLuint>(nList), 1);
}

void CZGraphPort_OGL::BeginDisplayList(int32_t nList, bool bExecute) {
  // Cached setters leave out commands that match the state at the time of recording, so the list
  // holds only the changes that were needed then.
  if (nList > 0) m_GL.NewList(static_cast<GLuint>(nList), bExecute ? GL_COMPILE_AND_EXECUTE : GL_COMPILE);
}

void CZGraphPort_OGL::EndDisplayList() {
  m_GL.EndList();
}

void CZGraphPort_OGL::CallDisplayList(int32_t nList) {
  if (nList > 0) m_GL.CallList(static_cast<GLuint>(nList));
}

// ---- Lights and materials --------------------------------------------------

void CZGraphPort_OGL::SetLight(int32_t nIndex, const SZPortLight& light) {
  if (nIndex < 0 || nIndex >= m_nLightLimit) return;
  GLenum nLight = GL_LIGHT0 + static_cast<GLenum>(nIndex);
  GLfloat position[4];
  if (light.m_bDirectional) {
    // For a directional light OpenGL wants the vector towards the light with a fourth component of
    // 0, while m_Direction points the way the light shines. A light shining along (0, 0, -1) is
    // sent as (0, 0, 1, 0).
    position[0] = -light.m_Direction[0];
    position[1] = -light.m_Direction[1];
    position[2] = -light.m_Direction[2];
    position[3] = 0.0f;
  } else {
    position[0] = light.m_Position[0];
    position[1] = light.m_Position[1];
    position[2] = light.m_Position[2];
    position[3] = 1.0f;
  }
  // OpenGL transforms the position, and the spot direction below, by the model-view matrix of this
  // moment. The matrix for the light's space has to be loaded before the call.
  m_GL.Lightfv(nLight, GL_POSITION, position);
  if (light.m_bSpot) {
    const GLfloat direction[3] = {light.m_Direction[0], light.m_Direction[1], light.m_Direction[2]};
    m_GL.Lightfv(nLight, GL_SPOT_DIRECTION, direction);
    // OpenGL refuses a cut-off outside 0..90 (other than 180) and an exponent outside 0..128.
    float fCutOff = static_cast<float>(0.5 * light.m_fConeAngle * 180.0 / 3.14159265358979323846);
    // The cone angle is the full angle in radians and OpenGL wants half of it in degrees: pi / 3
    // gives 30. The negated comparison also turns NaN into 0.
    if (!(fCutOff >= 0.0f)) fCutOff = 0.0f;
    if (fCutOff > 90.0f) fCutOff = 90.0f;
    // An exponent value of 0 to 1 is spread over OpenGL's range, so 0.5 becomes 64.
    float fExponent = 128.0f * light.m_fExponentValue;
    if (!(fExponent >= 0.0f)) fExponent = 0.0f;
    if (fExponent > 128.0f) fExponent = 128.0f;
    m_GL.Lightf(nLight, GL_SPOT_CUTOFF, fCutOff);
    m_GL.Lightf(nLight, GL_SPOT_EXPONENT, fExponent);
  } else {
    // A cut-off of 180 turns the spot effect off. It is sent each time because the same light
    // index may have been a spot before.
    m_GL.Lightf(nLight, GL_SPOT_CUTOFF, 180.0f);
    m_GL.Lightf(nLight, GL_SPOT_EXPONENT, 0.0f);
  }
  if (light.m_bPoint || light.m_bSpot) {
    // OpenGL refuses negative attenuation. With 0 as the first argument std::max also returns 0
    // for NaN, so the order of the arguments matters.
    m_GL.Lightf(nLight, GL_CONSTANT_ATTENUATION, std::max(0.0f, light.m_fConstantAttenuation));
    m_GL.Lightf(nLight, GL_LINEAR_ATTENUATION, std::max(0.0f, light.m_fLinearAttenuation));
    m_GL.Lightf(nLight, GL_QUADRATIC_ATTENUATION, std::max(0.0f, light.m_fQuadraticAttenuation));
  } else {
    // Factors of 1, 0 and 0 mean no loss over distance and clear what an earlier point or spot
    // light left on this index.
    m_GL.Lightf(nLight, GL_CONSTANT_ATTENUATION, 1.0f);
    m_GL.Lightf(nLight, GL_LINEAR_ATTENUATION, 0.0f);
    m_GL.Lightf(nLight, GL_QUADRATIC_ATTENUATION, 0.0f);
  }
  m_GL.Lightfv(nLight, GL_AMBIENT, light.m_Ambient);
  m_GL.Lightfv(nLight, GL_DIFFUSE, light.m_Diffuse);
  m_GL.Lightfv(nLight, GL_SPECULAR, light.m_Specular);
}

void CZGraphPort_OGL::EnableLight(int32_t nIndex) {
  if (nIndex >= 0 && nIndex < m_nLightLimit) m_GL.Enable(GL_LIGHT0 + static_cast<GLenum>(nIndex));
}

void CZGraphPort_OGL::DisableLight(int32_t nIndex) {
  if (nIndex >= 0 && nIndex < m_nLightLimit) m_GL.Disable(GL_LIGHT0 + static_cast<GLenum>(nIndex));
}

void CZGraphPort_OGL::SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                                  const CZColor& emission, float fShininess) {
  // Sends only the parts that differ from the cache, unless m_bMaterialStale says that the cache
  // no longer reflects OpenGL.
  bool bAmbient = m_bMaterialStale || !SameColor(ambient, m_CachedAmbient);
  bool bDiffuse = m_bMaterialStale || !SameColor(diffuse, m_CachedDiffuse);
  if (bAmbient) {
    m_CachedAmbient = ambient;
    if (bDiffuse) {
      m_CachedDiffuse = diffuse;
      // Equal ambient and diffuse colours go out in one call instead of two.
      if (SameColor(m_CachedAmbient, m_CachedDiffuse)) {
        m_GL.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, m_CachedAmbient.m_fRGBA);
      } else {
        m_GL.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m_CachedAmbient.m_fRGBA);
        m_GL.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m_CachedDiffuse.m_fRGBA);
      }
    } else {
      m_GL.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m_CachedAmbient.m_fRGBA);
    }
  } else if (bDiffuse) {
    m_CachedDiffuse = diffuse;
    m_GL.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m_CachedDiffuse.m_fRGBA);
  }
  if (m_bMaterialStale || !SameColor(specular, m_CachedSpecular)) {
    m_CachedSpecular = specular;
    m_GL.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m_CachedSpecular.m_fRGBA);
  }
  if (m_bMaterialStale || !SameColor(emission, m_CachedEmission)) {
    m_CachedEmission = emission;
    m_GL.Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, m_CachedEmission.m_fRGBA);
  }
  // NaN would never compare equal and would be sent every time; OpenGL wants 0..128.
  float fShine = fShininess == fShininess ? std::max(0.0f, std::min(1.0f, fShininess)) : 0.0f;
  // The cache holds the clamped value from 0 to 1, before scaling: a shininess of 0.25 is compared
  // as 0.25 and sent as 32.
  if (m_bMaterialStale || fShine != m_fCachedShininess) {
    m_fCachedShininess = fShine;
    m_GL.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, fShine * 128.0f);
  }
  // Cleared last, because each test above reads it.
  m_bMaterialStale = false;
}

// ---- Textures --------------------------------------------------------------

int CZGraphPort_OGL::ProbeTextureSize(int32_t nWidth, int32_t nHeight, uint32_t nFormat, bool bCubeMap,
                                      int32_t& nOutWidth, int32_t& nOutHeight) {
  // Finds a size at which the context accepts the image. The result can differ from the requested
  // size, and the callers then resample. Both outputs are 0 when the format is unknown.
  nOutWidth = nOutHeight = 0;
  int32_t nGLFormat = ZPixelFormatToGLFormat(nFormat);
  if (nGLFormat < 0) return -1;
  GLint nMax = 0;
  m_GL.GetIntegerv(bCubeMap ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &nMax);
  // The query lives on the stack; ZProbeTextureSize gets its address along with ProxyAccepts,
  // which unpacks it for each size that is tried.
  SZProxyQuery query = {&m_GL,
                        static_cast<GLenum>(bCubeMap ? GL_PROXY_TEXTURE_CUBE_MAP : GL_PROXY_TEXTURE_2D),
                        InternalFormatOf(nFormat), static_cast<GLenum>(nGLFormat)};
  return ZProbeTextureSize(nWidth, nHeight, nMax, bCubeMap, &ProxyAccepts, &query, nOutWidth, nOutHeight);
}

void CZGraphPort_OGL::UploadLevel(GLenum nTarget, GLint nLevel, int32_t nWidth, int32_t nHeight,
                                  uint32_t nFormat, const uint8_t* pPixels) {
  // Source rows have no padding. A row of three RGB pixels is 9 bytes, and an alignment of 4 would
  // make OpenGL step 12. The image goes to the texture bound to the target, so callers bind first.
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  m_GL.TexImage2D(nTarget, nLevel, InternalFormatOf(nFormat), nWidth, nHeight, 0,
                  static_cast<GLenum>(ZPixelFormatToGLFormat(nFormat)), GL_UNSIGNED_BYTE, pPixels);
}

int CZGraphPort_OGL::UploadTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                                   int32_t nBytesPerPixel, int32_t nTexture) {
  // The byte count per pixel sets the row length and buffer size below, so it has to agree with
  // the format.
  if (!IsUploadable(nWidth, nHeight, pPixels, nFormat) || nBytesPerPixel != ZPixelFormatBytes(nFormat))
    return -1;
  m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nTexture));
  int32_t w = 0, h = 0;
  if (ProbeTextureSize(nWidth, nHeight, nFormat, false, w, h) != 7) return -1;
  // The common case uploads the caller's pixels without a copy.
  if (w == nWidth && h == nHeight) {
    UploadLevel(GL_TEXTURE_2D, 0, w, h, nFormat, pPixels);
    return 7;
  }
  std::vector<uint8_t> scaled;
  try {
    // Widening to size_t first keeps the product from overflowing 32 bits.
    scaled.resize(static_cast<size_t>(w) * h * nBytesPerPixel);
  } catch (...) {
    return -1;
  }
  ZResamplePixels(pPixels, nWidth, nHeight, nWidth * nBytesPerPixel, nBytesPerPixel, scaled.data(), w, h);
  // OpenGL copies the pixels during the call, so the temporary buffer may go when the method
  // returns.
  UploadLevel(GL_TEXTURE_2D, 0, w, h, nFormat, scaled.data());
  return 7;
}

namespace {
// Builds a full chain from level 0 down to 1 x 1, halving with a box filter, and
// hands each level to the upload. The utility library of old did the same, but its
// own OpenGL calls would bypass the provider's entry points.
template <typename Upload>
bool BuildMipmaps(const uint8_t* pPixels, int32_t w, int32_t h, int32_t bpp, Upload upload) {
  // Works on its own copy of level 0, because the two buffers trade places at each step.
  std::vector<uint8_t> level(pPixels, pPixels + static_cast<size_t>(w) * h * bpp), next;
  for (int32_t nLevel = 0;; ++nLevel) {
    if (!upload(nLevel, w, h, level.data())) return false;
    // Tested after the upload, so the 1 x 1 level is included: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1,
    // four levels in all.
    if (w == 1 && h == 1) return true;
    // The shorter side stays at 1 while the longer one goes on halving.
    int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    next.assign(static_cast<size_t>(nw) * nh * bpp, 0);
    for (int32_t y = 0; y < nh; ++y)
      for (int32_t x = 0; x < nw; ++x)
        for (int32_t c = 0; c < bpp; ++c) {
          // The clamp matters when a side is already 1: both sample positions fall on the same row
          // or column, which is then counted twice.
          int32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
          int32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
          auto at = [&](int32_t xx, int32_t yy) {
            return static_cast<int32_t>(level[(static_cast<size_t>(yy) * w + xx) * bpp + c]);
          };
          // Adding 2 before the division rounds to the nearest value: 1, 1, 2 and 2 sum to 6, and
          // (6 + 2) / 4 gives 2.
          next[(static_cast<size_t>(y) * nw + x) * bpp + c] =
              static_cast<uint8_t>((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
        }
    level.swap(next);
    w = nw;
    h = nh;
  }
}
}  // namespace

int CZGraphPort_OGL::UploadMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                            uint32_t nFormat, int32_t nTexture) {
  if (!IsUploadable(nWidth, nHeight, pPixels, nFormat)) return -1;
  m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nTexture));
  int32_t bpp = ZPixelFormatBytes(nFormat);
  int32_t w = 0, h = 0;
  if (ProbeTextureSize(nWidth, nHeight, nFormat, false, w, h) != 7) return -1;
  std::vector<uint8_t> base;
  // Points at the caller's pixels unless a resampled base replaces them below.
  const uint8_t* pBase = pPixels;
  if (w != nWidth || h != nHeight) {
    base.resize(static_cast<size_t>(w) * h * bpp);
    ZResamplePixels(pPixels, nWidth, nHeight, nWidth * bpp, bpp, base.data(), w, h);
    pBase = base.data();
  }
  bool bDone = BuildMipmaps(pBase, w, h, bpp, [&](int32_t nLevel, int32_t lw, int32_t lh, const uint8_t* p) {
    UploadLevel(GL_TEXTURE_2D, nLevel, lw, lh, nFormat, p);
    // The error state is read after each level, so the chain stops at the first one that OpenGL
    // refuses.
    return m_GL.GetError() == GL_NO_ERROR;
  });
  return bDone ? 7 : -1;
}

int CZGraphPort_OGL::UploadPackedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                         int32_t nTexture) {
  m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nTexture));
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Bytes alpha, red, green, blue read as one little-endian integer hold blue
  // in the top byte: BGRA in 8-8-8-8 order.
  m_GL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, nWidth, nHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, pPixels);
  return 7;
}

int32_t CZGraphPort_OGL::CreateMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                                uint32_t nFormat, int32_t nBytesPerPixel, bool bMipmapped) {
  // Checked before a name is generated, so a refused image costs no texture name.
  if (!IsUploadable(nWidth, nHeight, pPixels, nFormat)) return -1;
  GLuint nName = 0;
  m_GL.GenTextures(1, &nName);
  if (nName == 0) return -1;
  int nResult =
      bMipmapped
          ? UploadMipmappedTexture(nWidth, nHeight, pPixels, nFormat, static_cast<int32_t>(nName))
          : UploadTexture(nWidth, nHeight, pPixels, nFormat, nBytesPerPixel, static_cast<int32_t>(nName));
  if (nResult != 7) {
    // A name whose upload failed is given back, so -1 never leaves a texture behind.
    m_GL.DeleteTextures(1, &nName);
    return -1;
  }
  // The new texture stays bound. OpenGL's default minifying filter expects mipmaps, so after a
  // plain upload SetLinearFiltering(false) or SetNearestFiltering(false) has to follow before the
  // texture can be drawn.
  return static_cast<int32_t>(nName);
}

void CZGraphPort_OGL::DeleteTexture(int32_t nTexture) {
  // Lets the -1 of a failed creation be passed in without effect.
  if (nTexture <= 0) return;
  GLuint nName = static_cast<GLuint>(nTexture);
  m_GL.DeleteTextures(1, &nName);
}

void CZGraphPort_OGL::ReplaceTextureImage(int32_t nTexture, int32_t nWidth, int32_t nHeight,
                                          const uint8_t* pPixels, uint32_t nFormat) {
  if (nTexture <= 0 || !IsUploadable(nWidth, nHeight, pPixels, nFormat)) return;
  m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nTexture));
  int32_t w = 0, h = 0;
  // Never resamples: if the context does not take exactly this size, the old image stays. Only
  // level 0 is replaced, so smaller levels of a mipmapped texture keep their former content.
  if (ProbeTextureSize(nWidth, nHeight, nFormat, false, w, h) != 7 || w != nWidth || h != nHeight) return;
  UploadLevel(GL_TEXTURE_2D, 0, w, h, nFormat, pPixels);
}

int32_t CZGraphPort_OGL::CreateTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) {
  // Only the size is checked. The pixels may be null, which creates a texture to be filled later
  // by UpdateTexture.
  if (nWidth <= 0 || nHeight <= 0 || nWidth > kZImageMaxDimension || nHeight > kZImageMaxDimension) return -1;
  GLuint nName = 0;
  m_GL.GenTextures(1, &nName);
  if (nName == 0) return -1;
  if (UploadPackedTexture(nWidth, nHeight, pPixels, static_cast<int32_t>(nName)) != 7) {
    m_GL.DeleteTextures(1, &nName);
    return -1;
  }
  return static_cast<int32_t>(nName);
}

void CZGraphPort_OGL::UpdateTexture(int32_t nTexture, int32_t nWidth, int32_t nHeight,
                                    const uint8_t* pPixels) {
  if (nTexture <= 0) return;
  // The texture is bound even when there are no pixels to upload, and it stays bound afterwards.
  m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nTexture));
  if (pPixels && nWidth > 0 && nHeight > 0 && nWidth <= kZImageMaxDimension && nHeight <= kZImageMaxDimension)
    UploadPackedTexture(nWidth, nHeight, pPixels, nTexture);
}

void CZGraphPort_OGL::BindTexture(int32_t nTexture) {
  // Counts binds that have not been undone, so each call needs its UnbindTexture. A name that is
  // not positive binds OpenGL's default texture 0 but is counted as well.
  ++m_nBoundTextures;
  m_GL.BindTexture(GL_TEXTURE_2D, nTexture > 0 ? static_cast<GLuint>(nTexture) : 0);
  m_GL.Enable(GL_TEXTURE_2D);
}

void CZGraphPort_OGL::UnbindTexture() {
  m_GL.Disable(GL_TEXTURE_2D);
  m_GL.BindTexture(GL_TEXTURE_2D, 0);
  --m_nBoundTextures;
}

void CZGraphPort_OGL::SetTextureEnvMode(int32_t nMode) {
  // Mode 0 multiplies the texture with the surface colour, 1 replaces it and 2 lays the texture
  // over it by its alpha. Other numbers change nothing.
  static const GLint kModes[3] = {GL_MODULATE, GL_REPLACE, GL_DECAL};
  if (nMode >= 0 && nMode <= 2) m_GL.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, kModes[nMode]);
}

void CZGraphPort_OGL::SetTextureWrap(bool bRepeatS, bool bRepeatT) {
  // Plain GL_CLAMP mixes the border colour into the edge under linear filtering; clamping to the
  // edge avoids that where the context offers it.
  GLint nClamp = (m_nCapabilities & kZGLEdgeClamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, bRepeatS ? GL_REPEAT : nClamp);
  m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, bRepeatT ? GL_REPEAT : nClamp);
}

void CZGraphPort_OGL::SetLinearFiltering(bool bMipmapped) {
  m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (bMipmapped) {
    // Needs the complete chain of levels. A texture uploaded without mipmaps would be drawn as if
    // texturing were off.
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    if (m_nCapabilities & kZGLAnisotropic)
      m_GL.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, m_fMaxAnisotropy);
  } else {
    m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  // This hint belongs to the context and not to the texture, so the last filtering call sets it
  // for everything drawn afterwards.
  m_GL.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_DONT_CARE);
}

void CZGraphPort_OGL::SetNearestFiltering(bool bMipmapped) {
  m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  m_GL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     bMipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  m_GL.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void CZGraphPort_OGL::SetTextureBorderColor(const float* pRGBA) {
  if (pRGBA) m_GL.TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, pRGBA);
}

void CZGraphPort_OGL::EnableSphereMap() {
  // Sphere mapping derives both texture coordinates from the normal and the view direction, so the
  // geometry needs normals, and texture coordinates given for S and T are ignored while it is on.
  m_GL.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  m_GL.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  m_GL.Enable(GL_TEXTURE_GEN_S);
  m_GL.Enable(GL_TEXTURE_GEN_T);
}

void CZGraphPort_OGL::DisableSphereMap() {
  m_GL.Disable(GL_TEXTURE_GEN_S);
  m_GL.Disable(GL_TEXTURE_GEN_T);
}

namespace {
// The order in which the six faces are stacked in the source image, from first to last. Both cube
// map uploads index the pixel column with it.
const GLenum kCubeFaces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                              GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                              GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X};
}  // namespace

int CZGraphPort_OGL::UploadCubeMap(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat,
                                   int32_t nBytesPerPixel, int32_t nTexture) {
  // The faces form one column of 6 * nFaceSize rows. Bounding the face size by a sixth of the
  // largest dimension keeps that height in range.
  if (!(m_nCapabilities & kZGLCubeMaps) || nFaceSize <= 0 || nFaceSize > kZImageMaxDimension / 6 ||
      !IsUploadable(nFaceSize, 6 * nFaceSize, pPixels, nFormat) ||
      nBytesPerPixel != ZPixelFormatBytes(nFormat))
    return -1;
  m_GL.BindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(nTexture));
  int32_t s = 0, sh = 0;
  // Cube faces are square, so only s is used from here on.
  if (ProbeTextureSize(nFaceSize, nFaceSize, nFormat, true, s, sh) != 7) return -1;
  std::vector<uint8_t> scaled;
  const uint8_t* pColumn = pPixels;
  if (s != nFaceSize) {
    scaled.resize(static_cast<size_t>(s) * 6 * s * nBytesPerPixel);
    // Resamples the whole column in one go: faces of 100 turn a 100 x 600 column into 64 x 384
    // when the context accepts 64.
    ZResamplePixels(pPixels, nFaceSize, 6 * nFaceSize, nFaceSize * nBytesPerPixel, nBytesPerPixel,
                    scaled.data(), s, 6 * s);
    pColumn = scaled.data();
  }
  size_t nFaceBytes = static_cast<size_t>(s) * s * nBytesPerPixel;
  // Face i starts i whole faces into the column: with s at 64 and four bytes a pixel, every 16384
  // bytes.
  for (int i = 0; i < 6; ++i) UploadLevel(kCubeFaces[i], 0, s, s, nFormat, pColumn + nFaceBytes * i);
  // Only level 0 exists, so the minifying filter must not ask for mipmaps.
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLint nClamp = (m_nCapabilities & kZGLEdgeClamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, nClamp);
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, nClamp);
  // Cube lookups use a third coordinate, so wrapping is set for R too.
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, nClamp);
  return 7;
}

int CZGraphPort_OGL::UploadCubeMapMipmaps(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat,
                                          int32_t nBytesPerPixel, int32_t nTexture) {
  if (!(m_nCapabilities & kZGLCubeMaps) || nFaceSize <= 0 || nFaceSize > kZImageMaxDimension / 6 ||
      !IsUploadable(nFaceSize, 6 * nFaceSize, pPixels, nFormat) ||
      nBytesPerPixel != ZPixelFormatBytes(nFormat))
    return -1;
  // Prepares the column in the same way as UploadCubeMap; the difference is the chain of levels
  // made for each face.
  m_GL.BindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(nTexture));
  int32_t s = 0, sh = 0;
  if (ProbeTextureSize(nFaceSize, nFaceSize, nFormat, true, s, sh) != 7) return -1;
  std::vector<uint8_t> scaled;
  const uint8_t* pColumn = pPixels;
  if (s != nFaceSize) {
    scaled.resize(static_cast<size_t>(s) * 6 * s * nBytesPerPixel);
    ZResamplePixels(pPixels, nFaceSize, 6 * nFaceSize, nFaceSize * nBytesPerPixel, nBytesPerPixel,
                    scaled.data(), s, 6 * s);
    pColumn = scaled.data();
  }
  size_t nFaceBytes = static_cast<size_t>(s) * s * nBytesPerPixel;
  for (int i = 0; i < 6; ++i) {
    GLenum nFace = kCubeFaces[i];
    // Every face needs its full chain before the texture can be used. A failure may leave some
    // faces uploaded; CreateCubeMap then deletes the whole texture.
    bool bDone = BuildMipmaps(pColumn + nFaceBytes * i, s, s, nBytesPerPixel,
                              [&](int32_t nLevel, int32_t lw, int32_t lh, const uint8_t* p) {
                                UploadLevel(nFace, nLevel, lw, lh, nFormat, p);
                                return m_GL.GetError() == GL_NO_ERROR;
                              });
    if (!bDone) return -1;
  }
  // This filter blends between levels, which works because each face now has its chain down to 1 x
  // 1.
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLint nClamp = (m_nCapabilities & kZGLEdgeClamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, nClamp);
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, nClamp);
  m_GL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, nClamp);
  return 7;
}

int32_t CZGraphPort_OGL::CreateCubeMap(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat,
                                       int32_t nBytesPerPixel, bool bMipmapped) {
  // Tested here as well as in the uploads, so that no name is generated on a context without cube
  // maps.
  if (!(m_nCapabilities & kZGLCubeMaps)) return -1;
  GLuint nName = 0;
  m_GL.GenTextures(1, &nName);
  if (nName == 0) return -1;
  int32_t nTexture = static_cast<int32_t>(nName);
  int nResult = bMipmapped ? UploadCubeMapMipmaps(nFaceSize, pPixels, nFormat, nBytesPerPixel, nTexture)
                           : UploadCubeMap(nFaceSize, pPixels, nFormat, nBytesPerPixel, nTexture);
  if (nResult != 7) {
    // The uploads also validate the size and format, so an image they refuse ends here and its
    // unused name is released.
    m_GL.DeleteTextures(1, &nName);
    return -1;
  }
  return nTexture;
}

bool CZGraphPort_OGL::HasCubeMapMultitexture() {
  return (m_nCapabilities & kZGLMultitexture) && (m_nCapabilities & kZGLCubeMaps);
}

void CZGraphPort_OGL::SelectTextureUnit(int32_t nUnit) {
  // With a single unit ActiveTexture may be missing, so this has to return before reaching it.
  if (m_nTextureUnits <= 1 || nUnit == m_nActiveTextureUnit || nUnit < 0 || nUnit >= m_nTextureUnits) return;
  // m_pCurrentMatrix is not moved along. After a change of unit, SelectTextureMatrix has to be
  // called before the texture matrix is used.
  m_nActiveTextureUnit = nUnit;
  m_GL.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(nUnit));
}

void CZGraphPort_OGL::SetEnvironmentMap(int32_t nCombineMode, int32_t nTexture, const CZColor& constant,
                                        int32_t nKind) {
  if (nKind == kZTexKindCubeMap) {
    if (!(m_nCapabilities & kZGLCubeMaps)) return;
    // A texture of -1 keeps the one that is already bound on this unit.
    if (nTexture != -1) m_GL.BindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(nTexture));
    m_GL.Enable(GL_TEXTURE_CUBE_MAP);
    // A reflection vector needs all three coordinates to pick a cube face and a point on it, while
    // the sphere map below gets by with S and T.
    m_GL.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    m_GL.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    m_GL.TexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    m_GL.Enable(GL_TEXTURE_GEN_S);
    m_GL.Enable(GL_TEXTURE_GEN_T);
    m_GL.Enable(GL_TEXTURE_GEN_R);
  } else {
    if (nTexture != -1) m_GL.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nTexture));
    m_GL.Enable(GL_TEXTURE_2D);
    if (nKind == kZTexKindSphereMap) EnableSphereMap();
  }
  m_GL.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  // Mode 0 multiplies sources 0 and 1. Mode 1 mixes them by source 2: where it is 1 only source 0
  // shows, where it is 0 only source 1. Another mode keeps the earlier setting. SetTextureCombiner
  // chooses the sources.
  if (nCombineMode == 0) m_GL.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
  if (nCombineMode == 1) m_GL.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
  m_GL.TexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
  m_GL.TexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
  m_GL.TexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
  // The colour that a source set to kZCombinerConstant reads.
  m_GL.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant.m_fRGBA);
}

void CZGraphPort_OGL::SetTextureCombiner(int32_t nSource0, int32_t nSource1, int32_t nSource2) {
  // Source 0, 1 and 2 of the active unit, in the same order as the arguments.
  const GLenum kNames[3] = {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB};
  const int32_t nSources[3] = {nSource0, nSource1, nSource2};
  for (int i = 0; i < 3; ++i) {
    // A code that matches none of the cases is skipped, which leaves that source as it was.
    int32_t n = nSources[i];
    GLint nValue;
    if (n == kZCombinerPrimaryColor)
      nValue = GL_PRIMARY_COLOR;
    else if (n == kZCombinerTexture)
      nValue = GL_TEXTURE;
    else if (n == kZCombinerPrevious)
      nValue = GL_PREVIOUS;
    else if (n == kZCombinerConstant)
      nValue = GL_CONSTANT;
    else if (n >= kZCombinerUnit0 && n <= m_nTextureUnits + 4)
      nValue = static_cast<GLint>(GL_TEXTURE0 + (n - kZCombinerUnit0));
    else
      continue;
    m_GL.TexEnvi(GL_TEXTURE_ENV, kNames[i], nValue);
  }
}

void CZGraphPort_OGL::ResetTextureUnit(int32_t nKind) {
  m_GL.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
  // The kind should be the one given to SetEnvironmentMap, because it decides which texture target
  // and which coordinate generation are switched off on the active unit.
  if (nKind == kZTexKind2D || nKind == kZTexKind2DAlt || nKind == kZTexKindSphereMap) {
    m_GL.Disable(GL_TEXTURE_2D);
    m_GL.BindTexture(GL_TEXTURE_2D, 0);
    if (nKind == kZTexKindSphereMap) DisableSphereMap();
  } else if (nKind == kZTexKindCubeMap && (m_nCapabilities & kZGLCubeMaps)) {
    m_GL.Disable(GL_TEXTURE_CUBE_MAP);
    m_GL.Disable(GL_TEXTURE_GEN_S);
    m_GL.Disable(GL_TEXTURE_GEN_T);
    m_GL.Disable(GL_TEXTURE_GEN_R);
    m_GL.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
  }
}

// ---- Matrix stacks ---------------------------------------------------------

void CZGraphPort_OGL::LoadCurrentMatrix() {
  // Replaces OpenGL's matrix with the copy in memory. It acts on the mode selected last, so
  // MatrixMode and m_pCurrentMatrix have to change together.
  m_GL.LoadMatrixf(&m_pCurrentMatrix->m_fM[0][0]);
}

void CZGraphPort_OGL::SelectModelViewMatrix() {
  m_GL.MatrixMode(GL_MODELVIEW);
  m_nCurrentStack = GL_MODELVIEW;
  // The depth is -1 before set-up; the maximum then picks entry 0 instead of reading in front of
  // the array.
  m_pCurrentMatrix = &m_ModelViewStack[std::max<int16_t>(m_nModelViewDepth, 0)];
}

void CZGraphPort_OGL::SelectProjectionMatrix() {
  m_GL.MatrixMode(GL_PROJECTION);
  m_nCurrentStack = GL_PROJECTION;
  m_pCurrentMatrix = &m_ProjectionStack[std::max<int16_t>(m_nProjectionDepth, 0)];
}

void CZGraphPort_OGL::SelectTextureMatrix() {
  m_GL.MatrixMode(GL_TEXTURE);
  m_nCurrentStack = GL_TEXTURE;
  // Each texture unit has its own stack, and the active unit at the time of this call decides
  // which one is used.
  int32_t nUnit = m_nActiveTextureUnit;
  m_pCurrentMatrix = &m_TextureStacks[nUnit][std::max<int16_t>(m_nTextureDepths[nUnit], 0)];
}

void CZGraphPort_OGL::PushMatrix() {
  // Pushes happen only in memory and OpenGL's own stacks are not used, so the limits are the
  // capacities at the top and not those of the driver.
  int16_t* pDepth = nullptr;
  int16_t nCapacity = 0;
  CZMatrix4* pStack = nullptr;
  if (m_nCurrentStack == GL_MODELVIEW) {
    pDepth = &m_nModelViewDepth;
    nCapacity = kModelViewCapacity;
    pStack = m_ModelViewStack;
  } else if (m_nCurrentStack == GL_PROJECTION) {
    pDepth = &m_nProjectionDepth;
    nCapacity = kProjectionCapacity;
    pStack = m_ProjectionStack;
  } else if (m_nCurrentStack == GL_TEXTURE) {
    pDepth = &m_nTextureDepths[m_nActiveTextureUnit];
    nCapacity = kTextureCapacity;
    pStack = m_TextureStacks[m_nActiveTextureUnit];
  }
  // A push past the capacity is ignored: it would write past the stack.
  if (!pDepth || *pDepth < 0 || *pDepth + 1 >= nCapacity) return;
  // The new top starts as a copy of the old one. OpenGL already holds that matrix, so nothing has
  // to be sent.
  pStack[*pDepth + 1] = pStack[*pDepth];
  ++*pDepth;
  m_pCurrentMatrix = &pStack[*pDepth];
}

void CZGraphPort_OGL::PopMatrix() {
  int16_t* pDepth = nullptr;
  CZMatrix4* pStack = nullptr;
  if (m_nCurrentStack == GL_MODELVIEW) {
    pDepth = &m_nModelViewDepth;
    pStack = m_ModelViewStack;
  } else if (m_nCurrentStack == GL_PROJECTION) {
    pDepth = &m_nProjectionDepth;
    pStack = m_ProjectionStack;
  } else if (m_nCurrentStack == GL_TEXTURE) {
    pDepth = &m_nTextureDepths[m_nActiveTextureUnit];
    pStack = m_TextureStacks[m_nActiveTextureUnit];
  }
  // A pop on the bottom entry is ignored, so the stack always keeps at least one matrix.
  if (!pDepth || *pDepth <= 0) return;
  --*pDepth;
  m_pCurrentMatrix = &pStack[*pDepth];
  // OpenGL still has the matrix that was just dropped, so the restored one must be loaded.
  LoadCurrentMatrix();
}

void CZGraphPort_OGL::LoadIdentity() {
  // No stack is selected before the first set-up.
  if (!m_pCurrentMatrix) return;
  m_GL.LoadIdentity();
  m_pCurrentMatrix->SetIdentity();
}

void CZGraphPort_OGL::MultMatrix(const CZMatrix4& m) {
  if (!m_pCurrentMatrix) return;
  // The product is computed in memory and loaded whole, so the copy and OpenGL's matrix cannot
  // drift apart through rounding.
  ZPortMultMatrix(*m_pCurrentMatrix, m);
  LoadCurrentMatrix();
}

void CZGraphPort_OGL::Scale(float x, float y, float z) {
  // m_ScratchMatrix is shared by Scale, Rotate and Translate and holds its value only until the
  // next of these calls.
  ZSetScaleMatrix(m_ScratchMatrix, x, y, z);
  MultMatrix(m_ScratchMatrix);
}

void CZGraphPort_OGL::Rotate(float fDegrees, float x, float y, float z) {
  ZSetRotationMatrix(m_ScratchMatrix, fDegrees, x, y, z);
  MultMatrix(m_ScratchMatrix);
}

void CZGraphPort_OGL::Translate(float x, float y, float z) {
  ZSetTranslationMatrix(m_ScratchMatrix, x, y, z);
  MultMatrix(m_ScratchMatrix);
}

// ---- Accumulation ----------------------------------------------------------

bool CZGraphPort_OGL::EnsureAccumBuffers() {
  // The two buffers exist together or not at all. Existing ones are taken as they are, so whoever
  // changes the port's size has to free them.
  if (m_pAccumBuffer && m_pScratchBuffer) return true;
  if (m_nWidth <= 0 || m_nHeight <= 0) return false;
  // Three floats a pixel: a 640 x 480 port needs 921600 floats in each buffer.
  size_t n = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight) * 3u;
  FreeAccumBuffers();
  m_pAccumBuffer = new (std::nothrow) float[n];
  m_pScratchBuffer = new (std::nothrow) float[n];
  if (!m_pAccumBuffer || !m_pScratchBuffer) {
    // If only one allocation succeeded it is released, so the other accumulation methods never see
    // half a pair.
    FreeAccumBuffers();
    return false;
  }
  return true;
}

void CZGraphPort_OGL::ReadFrameRGB(float* pOut) {
  m_GL.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Writes width * height * 3 floats, the size EnsureAccumBuffers allocates, with the bottom row
  // first.
  m_GL.ReadPixels(0, 0, m_nWidth, m_nHeight, GL_RGB, GL_FLOAT, pOut);
}

void CZGraphPort_OGL::AccumLoad(float fScale) {
  // Starts a series: load, any number of adds, then return. Averaging four passes can use
  // AccumLoad(0.25), three times AccumAdd(0.25) and AccumReturn(1).
  if (m_bHardwareAccum) {
    m_GL.Accum(GL_LOAD, fScale);
    return;
  }
  if (!EnsureAccumBuffers()) return;
  ReadFrameRGB(m_pAccumBuffer);
  if (fScale != 1.0f) {
    size_t n = static_cast<size_t>(m_nWidth) * m_nHeight * 3u;
    for (size_t i = 0; i < n; ++i) m_pAccumBuffer[i] *= fScale;
  }
}

void CZGraphPort_OGL::AccumAdd(float fScale) {
  if (m_bHardwareAccum) {
    m_GL.Accum(GL_ACCUM, fScale);
    return;
  }
  // Without an earlier AccumLoad there is nothing to add to, so the call does nothing. The same
  // holds after a resize has freed the buffers.
  if (!m_pAccumBuffer || !m_pScratchBuffer) return;
  // The frame goes to the scratch buffer first, because reading it into the accumulation buffer
  // would overwrite the sum.
  ReadFrameRGB(m_pScratchBuffer);
  size_t n = static_cast<size_t>(m_nWidth) * m_nHeight * 3u;
  if (fScale == 1.0f) {
    for (size_t i = 0; i < n; ++i) m_pAccumBuffer[i] += m_pScratchBuffer[i];
  } else {
    for (size_t i = 0; i < n; ++i) m_pAccumBuffer[i] += fScale * m_pScratchBuffer[i];
  }
}

void CZGraphPort_OGL::AccumReturn(float fScale) {
  if (m_bHardwareAccum) {
    m_GL.Accum(GL_RETURN, fScale);
    return;
  }
  if (!m_pAccumBuffer || !m_pScratchBuffer) return;
  const float* pSource = m_pAccumBuffer;
  if (fScale != 1.0f) {
    size_t n = static_cast<size_t>(m_nWidth) * m_nHeight * 3u;
    // The scaled copy goes to the scratch buffer, so the sum stays intact and further passes can
    // still be added.
    for (size_t i = 0; i < n; ++i) m_pScratchBuffer[i] = fScale * m_pAccumBuffer[i];
    pSource = m_pScratchBuffer;
  }
  // Identity matrices make (-1, -1) the lower left corner of the window. The current projection
  // and model-view matrices are overwritten and not restored, so the caller has to load its own
  // again before drawing.
  SelectProjectionMatrix();
  LoadIdentity();
  SelectModelViewMatrix();
  LoadIdentity();
  m_GL.RasterPos3f(-1.0f, -1.0f, 0.0f);
  // The drawn pixels go through the depth test at the depth of the raster position. Clearing the
  // depth first lets them cover the whole scene; the scissor box still limits both steps.
  m_GL.Clear(GL_DEPTH_BUFFER_BIT);
  m_GL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  m_GL.DrawPixels(m_nWidth, m_nHeight, GL_RGB, GL_FLOAT, pSource);
}

// ---- Port operations of shaders and viewers --------------------------------

void CZGraphPort_OGL::EnablePolygonOffsetFill(float fFactor, float fUnits) {
  m_GL.Enable(GL_POLYGON_OFFSET_FILL);
  // A positive offset pushes filled polygons back in depth, so that lines drawn on the same
  // surface are not hidden by it.
  m_GL.PolygonOffset(fFactor, fUnits);
}

void CZGraphPort_OGL::DisablePolygonOffsetFill() {
  m_GL.Disable(GL_POLYGON_OFFSET_FILL);
}

void CZGraphPort_OGL::SetFrontFaceClockwise(bool bClockwise) {
  // Decides which winding counts as the front, and with it what back-face culling removes and
  // which side two-sided lighting treats as the back.
  m_GL.FrontFace(bClockwise ? GL_CW : GL_CCW);
}

void CZGraphPort_OGL::SetBlendFunction(int32_t nFunction) {
  // Has an effect only while blending is on. EnableBlending sets its own function when it switches
  // blending on, so this call belongs after it. Other values leave the function alone.
  if (nFunction == kZBlendReplace) m_GL.BlendFunc(GL_ONE, GL_ZERO);
  if (nFunction == kZBlendSourceAlpha) m_GL.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void CZGraphPort_OGL::EnableDithering() {
  // Dithering has no cached member, so both calls reach OpenGL every time.
  m_GL.Enable(GL_DITHER);
}
void CZGraphPort_OGL::DisableDithering() {
  m_GL.Disable(GL_DITHER);
}

bool CZGraphPort_OGL::ReadPixels(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                                 uint8_t* pOut) {
  // Refuses a rectangle that reaches outside the port instead of clipping it. The sums are made in
  // 64 bits, so a large x plus a width cannot wrap around and pass the test.
  if (!pOut || (nFormat != kZPixelRGB && nFormat != kZPixelRGBA) || nWidth <= 0 || nHeight <= 0 || x < 0 ||
      y < 0 || static_cast<int64_t>(x) + nWidth > m_nWidth || static_cast<int64_t>(y) + nHeight > m_nHeight)
    return false;
  // Rows come out without padding, so pOut needs width * height * 3 bytes for RGB or four per
  // pixel for RGBA. The y coordinate counts from the bottom row.
  m_GL.PixelStorei(GL_PACK_ALIGNMENT, 1);
  m_GL.ReadPixels(x, y, nWidth, nHeight, nFormat == kZPixelRGB ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, pOut);
  return true;
}

void CZGraphPort_OGL::ClearWholePort(bool bDepthOnly) {
  if (!m_GL.Clear) return;
  // OpenGL's clear obeys the scissor box, which may still hold the last frame's update rectangle,
  // so the box is opened to the whole port first. It stays that way until ScissorToUpdateRect
  // narrows it.
  m_GL.Scissor(0, 0, m_nWidth, m_nHeight);
  m_GL.Clear(bDepthOnly ? GL_DEPTH_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void CZGraphPort_OGL::ScissorToUpdateRect() {
  if (!m_GL.Scissor) return;
  int32_t box[4];
  // The port's height is needed because window rectangles count rows from the top and OpenGL's
  // scissor box counts them from the bottom.
  ZWindowRectToScissor(m_Rects.m_Update, m_nHeight, box);
  m_GL.Scissor(box[0], box[1], box[2], box[3]);
}
