/*
 * Drives the graph port against live OpenGL contexts and compares its answers with pixels read
 * back, with state queried from OpenGL, and with matrices OpenGL computes itself. The fixture
 * makes a provider from the test parameter, initialises one port on it before each parameterised
 * test and destroys the port's context and drawable afterwards. Drawing tests set a clear colour,
 * call BeginFrame, draw, then read the pixels and compare them with positions worked out from
 * normalised device coordinates. Some tests call OpenGL directly through GL() or Proc, which
 * changes the context without telling the port; this is how they tell cached state from real
 * state. Two standalone tests use their own provider subclasses to reach a rejected context and
 * the hardware accumulation path.
 */
#include "CZGraphPort_OGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZSnapshotImage.h"
#include "ZGLTestPort.h"
#include "ZPixelFormat.h"

namespace {
// One unit of normalised device coordinates spans 32 columns and 24 rows at this size, so
// coordinates such as -0.5 fall on whole pixel edges: (-0.5 + 1) * 32 = 16. Exact pixel
// comparisons depend on that.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

class CZGraphPortGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A fatal assertion here skips the test body, so the tests can assume a started provider and a
    // current context.
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    ASSERT_EQ(m_Port.Init(m_pProvider.get(), kW, kH), 7);
    ASSERT_TRUE(m_Port.IsCurrent());
  }
  // GoogleTest calls this even when SetUp stopped at a failed assertion, so it can run on a port
  // whose Init failed or was not reached.
  void TearDown() override { m_Port.DestroyContextAndDrawable(); }

  std::vector<uint8_t> Read(uint32_t nFormat = kZPixelRGBA) {
    // The buffer starts as zeros and a failed read only records a failure, so the caller still
    // gets a buffer of full size.
    std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * ZPixelFormatBytes(nFormat));
    EXPECT_TRUE(m_Port.ReadPixels(0, 0, kW, kH, nFormat, v.data()));
    return v;
  }
  const uint8_t* At(const std::vector<uint8_t>& v, int x, int y) {
    // The factor 4 and the row length kW make this valid only for full-size RGBA reads. Row 0 is
    // the bottom row, as OpenGL returns it; x and y are not range checked.
    return &v[(static_cast<size_t>(y) * kW + x) * 4];
  }
  std::vector<float> GLMatrix(GLenum nWhich) {
    // OpenGL writes 16 floats in column-major order, which places a translation at indices 12 to
    // 14.
    std::vector<float> m(16);
    m_Port.GL().GetFloatv(nWhich, m.data());
    return m;
  }
  static std::vector<float> Flat(const CZMatrix4& m) {
    // Copies the 16 elements in memory order, so m_fM[3][0] becomes index 12 and the result can be
    // compared directly with GLMatrix.
    return std::vector<float>(&m.m_fM[0][0], &m.m_fM[0][0] + 16);
  }
  // Unit square quad over NDC [x0,x1] x [y0,y1] with identity matrices.
  void Quad(float x0, float y0, float x1, float y1) {
    // The corners run counter-clockwise when x0 < x1 and y0 < y1, which is front-facing under
    // OpenGL's default. The colour is whichever one the port has current.
    m_Port.BeginQuads();
    m_Port.AddVertex(x0, y0, 0);
    m_Port.AddVertex(x1, y0, 0);
    m_Port.AddVertex(x1, y1, 0);
    m_Port.AddVertex(x0, y1, 0);
    m_Port.End();
  }

  // OpenGL's own matrix operations, the oracle of the port's stacks.
  template <typename T>
  T Proc(const char* pName) {
    // The cast checks nothing, so T must spell out the exact parameter types and GLAPIENTRY; a
    // wrong calling convention would corrupt the call.
    return reinterpret_cast<T>(m_pProvider->GetProcAddress(pName));
  }
  void GLOrtho(double l, double r, double b, double t, double n, double f) {
    // This and the three helpers below multiply OpenGL's current matrix directly. The port's own
    // copy does not follow, so a test has to load a matrix through the port before comparing the
    // two again.
    Proc<void(GLAPIENTRY*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho")(l, r, b, t,
                                                                                                   n, f);
  }
  void GLTranslate(float x, float y, float z) {
    Proc<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat)>("glTranslatef")(x, y, z);
  }
  void GLScale(float x, float y, float z) {
    Proc<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat)>("glScalef")(x, y, z);
  }
  void GLRotate(float a, float x, float y, float z) {
    Proc<void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef")(a, x, y, z);
  }

  // Declared before m_Port so that it is destroyed after it; Init receives only a raw pointer to
  // this provider.
  std::unique_ptr<IZGLContextProvider> m_pProvider;
  CZGLTestPort m_Port;
};
}  // namespace

TEST_P(CZGraphPortGLTest, ProbeAndInitialStateMatchTheContext) {
  const char* pVersion = reinterpret_cast<const char*>(m_Port.GL().GetString(GL_VERSION));
  ASSERT_NE(pVersion, nullptr);
  EXPECT_FLOAT_EQ(m_Port.GetGLVersion(), ZParseGLVersion(pVersion));
  EXPECT_GE(m_Port.GetGLVersion(), 1.3f);
  uint8_t nBits = m_Port.GetCapabilities();
  EXPECT_TRUE(nBits & kZGLMultitexture);
  EXPECT_TRUE(nBits & kZGLCubeMaps);
  EXPECT_TRUE(nBits & kZGLEdgeClamp);
  GLint nUnits = 0;
  m_Port.GL().GetIntegerv(GL_MAX_TEXTURE_UNITS, &nUnits);
  // The port uses at most four units: a context with 8 gives 4, one with 2 gives 2.
  EXPECT_EQ(m_Port.GetTextureUnitCount(), std::min(nUnits, 4));
  EXPECT_TRUE(m_Port.HasCubeMapMultitexture());
  GLint nLights = 0;
  m_Port.GL().GetIntegerv(GL_MAX_LIGHTS, &nLights);
  EXPECT_EQ(m_Port.GetLightLimit(), nLights);
  // Units beyond the count, and the active one, select nothing.
  GLint nActive = 0;
  // Selecting the last unit first gives the ignored calls below something to disturb: with four
  // units the active one is GL_TEXTURE0 + 3, not the initial GL_TEXTURE0.
  m_Port.SelectTextureUnit(m_Port.GetTextureUnitCount() - 1);
  m_Port.GL().GetIntegerv(GL_ACTIVE_TEXTURE, &nActive);
  EXPECT_EQ(nActive, static_cast<GLint>(GL_TEXTURE0 + m_Port.GetTextureUnitCount() - 1));
  m_Port.SelectTextureUnit(5);
  m_Port.SelectTextureUnit(-1);
  m_Port.GL().GetIntegerv(GL_ACTIVE_TEXTURE, &nActive);
  EXPECT_EQ(nActive, static_cast<GLint>(GL_TEXTURE0 + m_Port.GetTextureUnitCount() - 1));
  m_Port.SelectTextureUnit(0);
  EXPECT_FALSE(m_Port.IsMultisampling());
  EXPECT_EQ(m_Port.GetSampleCount(), 0);
  // The initialiser's answer is kept even though the renderer is software.
  EXPECT_FALSE(m_Port.IsAccelerated());
  EXPECT_TRUE(m_Port.IsDepthTest() && m_Port.IsDepthWrites() && m_Port.IsScissor() && m_Port.IsColorWrites());
  EXPECT_TRUE(m_Port.IsSmoothShading() && m_Port.IsColorTracking());
  EXPECT_FALSE(m_Port.IsLightingEnabled() || m_Port.IsBlending() || m_Port.IsBackFaceCulling());
  GLint nAlignment = 0;
  m_Port.GL().GetIntegerv(GL_UNPACK_ALIGNMENT, &nAlignment);
  // With alignment 1, OpenGL reads image rows without padding. Under its default of 4, a row of
  // five RGB pixels, 15 bytes, would be taken as 16 and the following rows would shift.
  EXPECT_EQ(nAlignment, 1);
  EXPECT_EQ(m_Port.GetModelViewDepth(), 0);
  EXPECT_EQ(m_Port.GetProjectionDepth(), 0);
  // OpenGL keeps an error flag set until it is read, so one check at the end covers the calls made
  // before it in the test.
  EXPECT_EQ(m_Port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(m_Port.ReleaseCurrent(), 7);
  EXPECT_FALSE(m_Port.IsCurrent());
  // Releasing a port that is already released succeeds as well, and MakeCurrent can still bring it
  // back.
  EXPECT_EQ(m_Port.ReleaseCurrent(), 7);
  EXPECT_EQ(m_Port.MakeCurrent(), 7);
  EXPECT_TRUE(m_Port.IsCurrent());
}

TEST_P(CZGraphPortGLTest, ClearAndAFlatQuadReadBackExactly) {
  // A NaN component clears as 0; the others are clamped.
  m_Port.SetClearColor(NAN, 2.0f, -1.0f);
  m_Port.BeginFrame(nullptr, false);
  std::vector<uint8_t> clamped = Read();
  EXPECT_EQ(At(clamped, 0, 0)[0], 0);
  EXPECT_EQ(At(clamped, 0, 0)[1], 255);
  EXPECT_EQ(At(clamped, 0, 0)[2], 0);
  m_Port.SetClearColor(0.2f, 0.4f, 0.6f);
  m_Port.BeginFrame(nullptr, false);
  // Without the depth test, the quad's visibility does not depend on what the depth buffer holds.
  m_Port.DisableDepthTest();
  m_Port.SetFlatShading();
  m_Port.SetColor(1.0f, 0.0f, 0.5f, 1.0f);
  Quad(-0.5f, -0.5f, 0.5f, 0.5f);  // columns 16..47, rows 12..35
  m_Port.Finish();
  std::vector<uint8_t> pixels = Read();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool bInside = x >= 16 && x < 48 && y >= 12 && y < 36;
      const uint8_t* p = At(pixels, x, y);
      if (bInside) {
        // The fatal form stops at the first wrong pixel instead of reporting up to 3072 of them.
        ASSERT_EQ(p[0], 255) << x << "," << y;
        ASSERT_EQ(p[1], 0);
        // 0.5 * 255 is 127.5, which is expected to be stored as 128.
        ASSERT_EQ(p[2], 128);
      } else {
        // The background is the clear colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives
        // 153.
        ASSERT_EQ(p[0], 51) << x << "," << y;
        ASSERT_EQ(p[1], 102);
        ASSERT_EQ(p[2], 153);
      }
    }
  // The provider presents the frame into a host surface top row first.
  std::vector<uint8_t> host(static_cast<size_t>(kW) * kH * 4);
  SZGLHostSurface surface;
  surface.m_pPixels = host.data();
  surface.m_nWidth = kW;
  surface.m_nHeight = kH;
  surface.m_nRowBytes = 4 * kW;
  ASSERT_EQ(m_pProvider->Present(m_Port.GetContext(), m_Port.GetDrawable(), surface), 7);
  // The host surface runs top to bottom and the read runs bottom to top, so host row 0 is compared
  // with read row 47.
  for (int y = 0; y < kH; ++y)
    ASSERT_EQ(0, std::memcmp(&host[static_cast<size_t>(y) * kW * 4], At(pixels, 0, kH - 1 - y), 4 * kW)) << y;
  // A surface 65 pixels wide no longer matches the drawable, and Present must refuse it.
  surface.m_nWidth = kW + 1;
  EXPECT_EQ(m_pProvider->Present(m_Port.GetContext(), m_Port.GetDrawable(), surface), -1);
  // The snapshot reads the same frame back as RGBA, bottom row first.
  std::unique_ptr<CZSnapshotImage> pSnapshot(m_Port.CreateSnapshot(nullptr));
  ASSERT_NE(pSnapshot, nullptr);
  ASSERT_EQ(pSnapshot->GetWidth(), kW);
  EXPECT_EQ(0, std::memcmp(pSnapshot->GetBytes(), pixels.data(), pixels.size()));
  // The update rectangle limits the next frame's drawing to its scissor box.
  m_Port.SetClearColor(0.0f, 0.0f, 0.0f);
  // The upper bounds are inclusive: 0 to 7 makes a box of 8 by 8 pixels, so pixel 7 is drawn and
  // pixel 8 is not.
  m_Port.SetUpdateRect(0, 7, 0, 7);
  m_Port.BeginFrame(nullptr, false);
  Quad(-1.0f, -1.0f, 1.0f, 1.0f);
  std::vector<uint8_t> partial = Read();
  EXPECT_EQ(At(partial, 3, 3)[0], 255);
  EXPECT_EQ(At(partial, 7, 7)[0], 255);
  // These two pixels held red 51 and 255 in the frame before, so a zero also shows that
  // BeginFrame's clear reaches beyond the update rectangle.
  EXPECT_EQ(At(partial, 8, 3)[0], 0);
  EXPECT_EQ(At(partial, 20, 20)[0], 0);
  // An empty update rectangle gives an empty scissor box: nothing is drawn.
  m_Port.SetUpdateRect(-1, -1, -1, -1);
  // The clear colour is still black, so blue at the tested pixel could come only from one of these
  // quads.
  m_Port.SetColor(0.0f, 0.0f, 1.0f, 1.0f);
  Quad(-1.0f, -1.0f, 1.0f, 1.0f);
  m_Port.BeginFrame(nullptr, false);
  Quad(-1.0f, -1.0f, 1.0f, 1.0f);
  EXPECT_EQ(At(Read(), 30, 30)[2], 0);
}

TEST_P(CZGraphPortGLTest, MatricesEqualWhatOpenGLComputes) {
  m_Port.SelectProjectionMatrix();
  m_Port.LoadIdentity();
  // Resets OpenGL's matrix directly, so that glOrtho multiplies an identity and the read-back is
  // the pure projection.
  m_Port.GL().LoadIdentity();
  GLOrtho(-2, 3, -1, 4, 0.5, 10);
  std::vector<float> glOrtho = GLMatrix(GL_PROJECTION_MATRIX);
  CZMatrix4 ortho;
  std::memcpy(&ortho.m_fM[0][0], glOrtho.data(), sizeof(float) * 16);
  // Starting from an identity makes the product equal to ortho itself. The port's copy and the
  // matrix it sends must then agree bit for bit.
  m_Port.LoadIdentity();
  m_Port.MultMatrix(ortho);
  EXPECT_EQ(GLMatrix(GL_PROJECTION_MATRIX), Flat(*m_Port.GetCurrentMatrix()));
  m_Port.SelectModelViewMatrix();

  // OpenGL's own matrix operations are the oracle; the port's loads must match them.
  struct Step {
    int nKind;  // 0 translate, 1 rotate, 2 scale
    // a is the angle in degrees and is used only by rotations; x, y and z hold the offset, the
    // axis or the factors.
    float a, x, y, z;
  };
  // The steps mix axes that are not of unit length, a mirroring scale and a negative angle. Each
  // step multiplies the result of those before it, so a wrong multiplication order shows up too.
  const Step steps[] = {
      {0, 0, 1, 2, 3}, {1, 30, 1, 2, 3}, {2, 0, 2, -1, 0.5f}, {1, -75, 0, 0, 5}, {0, 0, -4, 0, 1}};
  std::vector<float> expected(16);
  {
    // Compute with GL's matrix stack on the side, then restore the port's load.
    m_Port.GL().LoadIdentity();
    for (const Step& s : steps) {
      if (s.nKind == 0) GLTranslate(s.x, s.y, s.z);
      if (s.nKind == 1) GLRotate(s.a, s.x, s.y, s.z);
      if (s.nKind == 2) GLScale(s.x, s.y, s.z);
    }
    expected = GLMatrix(GL_MODELVIEW_MATRIX);
  }
  // Loading through the port also overwrites the matrix that the direct OpenGL calls left in the
  // context.
  m_Port.LoadIdentity();
  for (const Step& s : steps) {
    if (s.nKind == 0) m_Port.Translate(s.x, s.y, s.z);
    if (s.nKind == 1) m_Port.Rotate(s.a, s.x, s.y, s.z);
    if (s.nKind == 2) m_Port.Scale(s.x, s.y, s.z);
  }
  std::vector<float> got = GLMatrix(GL_MODELVIEW_MATRIX);
  // What the port sends must equal its own copy exactly. Against OpenGL's result a small tolerance
  // is needed, because the two may round their rotation arithmetic differently.
  EXPECT_EQ(got, Flat(*m_Port.GetCurrentMatrix()));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;

  // Push, translate, pop restores the previous matrix in OpenGL too.
  m_Port.PushMatrix();
  m_Port.Translate(1, 0, 0);
  m_Port.PopMatrix();
  // Comparing OpenGL's matrix, not just the port's, shows that PopMatrix reloads the context.
  EXPECT_EQ(GLMatrix(GL_MODELVIEW_MATRIX), got);

  // The axis is normalised.
  m_Port.LoadIdentity();
  // An axis of length 2 has to give exactly the matrix of the unit axis; used unscaled, it would
  // distort the rotation.
  m_Port.Rotate(90, 0, 0, 2);
  std::vector<float> twice = GLMatrix(GL_MODELVIEW_MATRIX);
  m_Port.LoadIdentity();
  m_Port.Rotatev(90, CZVector3(0, 0, 1));
  EXPECT_EQ(GLMatrix(GL_MODELVIEW_MATRIX), twice);
  EXPECT_EQ(m_Port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(CZGraphPortGLTest, PushesPastCapacityAndPopsBelowZeroAreIgnored) {
  struct Stack {
    // A pointer to a base class method, so one loop can select each of the three stacks on the
    // derived test port.
    void (CZGraphPort_OGL::*pfnSelect)();
    int nCapacity;
  };
  for (const Stack& s :
       {Stack{&CZGraphPort_OGL::SelectModelViewMatrix, 8}, Stack{&CZGraphPort_OGL::SelectProjectionMatrix, 5},
        Stack{&CZGraphPort_OGL::SelectTextureMatrix, 2}}) {
    (m_Port.*s.pfnSelect)();
    m_Port.LoadIdentity();
    // Twelve exceeds all three capacities, so every stack sees both accepted and ignored pushes.
    for (int i = 0; i < 12; ++i) {
      m_Port.PushMatrix();
      m_Port.Translate(1, 0, 0);
    }
    // The first push copies level 0; then each level adds one more translation.
    EXPECT_EQ(m_Port.GetCurrentMatrix()->m_fM[3][0], 12.0f);
    // There are more pops than accepted pushes. The surplus must leave level 0 alone, which still
    // holds the identity loaded above.
    for (int i = 0; i < 12; ++i) m_Port.PopMatrix();
    // Level 0 was pushed before any translation; the ignored pushes wrote nothing past the top.
    EXPECT_EQ(m_Port.GetCurrentMatrix()->m_fM[3][0], 0.0f) << s.nCapacity;
    // The capacity also serves as the key that picks the matching OpenGL query.
    std::vector<float> loaded = GLMatrix(s.nCapacity == 8   ? GL_MODELVIEW_MATRIX
                                         : s.nCapacity == 5 ? GL_PROJECTION_MATRIX
                                                            : GL_TEXTURE_MATRIX);
    EXPECT_EQ(loaded, Flat(CZMatrix4()));
    EXPECT_EQ(m_Port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  m_Port.SelectModelViewMatrix();
  EXPECT_EQ(m_Port.GetModelViewDepth(), 0);
  EXPECT_EQ(m_Port.GetProjectionDepth(), 0);
}

TEST_P(CZGraphPortGLTest, FourAccumulatedFramesOfAQuarterGiveTheirMean) {
  // No accumulation buffer is available here, so this test exercises the port's own substitute for
  // it.
  EXPECT_FALSE(m_Port.HasHardwareAccumulation());
  // Without a load, add and return do nothing.
  m_Port.SetClearColor(1.0f, 1.0f, 1.0f);
  m_Port.BeginFrame(nullptr, false);
  m_Port.AccumAdd(0.25f);
  m_Port.AccumReturn(1.0f);
  // Had the add and return taken effect, white at a weight of a quarter would have come back as
  // about 64.
  EXPECT_EQ(Read()[0], 255);

  const float values[4][3] = {{0.0f, 0.1f, 1.0f}, {0.2f, 0.3f, 1.0f}, {0.6f, 0.5f, 0.0f}, {1.0f, 0.9f, 0.0f}};
  for (int k = 0; k < 4; ++k) {
    m_Port.SetClearColor(values[k][0], values[k][1], values[k][2]);
    m_Port.BeginFrame(nullptr, false);
    // The load starts a new sum and the later frames add to it. The weights total 1, so returning
    // with factor 1 gives the mean.
    if (k == 0)
      m_Port.AccumLoad(0.25f);
    else
      m_Port.AccumAdd(0.25f);
  }
  m_Port.AccumReturn(1.0f);
  m_Port.Finish();
  std::vector<uint8_t> pixels = Read();
  for (int c = 0; c < 3; ++c) {
    double fMean = 0;
    // Each frame is rounded to 8 bits before it is weighted, so the expected value rounds first as
    // well. For red that is (0 + 51 + 153 + 255) / 4 = 114.75, and a difference of one step is
    // allowed.
    for (int k = 0; k < 4; ++k) fMean += std::round(values[k][c] * 255.0) / 4.0;
    for (int y = 0; y < kH; y += 7)
      for (int x = 0; x < kW; x += 5)
        EXPECT_NEAR(At(pixels, x, y)[c], fMean, 1.0) << c << " at " << x << "," << y;
  }
  // The return leaves identity matrices with the model-view stack current.
  EXPECT_EQ(Flat(*m_Port.GetCurrentMatrix()), Flat(CZMatrix4()));
}

TEST_P(CZGraphPortGLTest, TexturesAreProbedScaledAndReplacedOnlyAtTheProbedSize) {
  // Every byte is the same, so scaling the image cannot change its colour and a drawn pixel must
  // read exactly 200.
  std::vector<uint8_t> image(300 * 100 * 3, 200);
  int32_t nTexture = m_Port.CreateMipmappedTexture(300, 100, image.data(), kZPixelRGB, 3, false);
  ASSERT_GT(nTexture, 0);
  m_Port.BindTexture(nTexture);
  EXPECT_TRUE(m_Port.IsTextureBound());
  GLint w = 0, h = 0;
  m_Port.GL().GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  m_Port.GL().GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  // Each side grows to the next power of two: 300 to 512 and 100 to 128.
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 128);
  m_Port.UnbindTexture();
  EXPECT_FALSE(m_Port.IsTextureBound());

  // Replacing with 300 x 100 does nothing; with 512 x 128 it replaces the level.
  std::vector<uint8_t> red(512 * 128 * 3, 0);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  m_Port.ReplaceTextureImage(nTexture, 300, 100, red.data(), kZPixelRGB);
  m_Port.SetClearColor(0, 0, 0);
  m_Port.BeginFrame(nullptr, false);
  m_Port.DisableDepthTest();
  m_Port.BindTexture(nTexture);
  // In replace mode the texture's colour is written as it is, not multiplied by the port's current
  // colour.
  m_Port.SetTextureEnvMode(kZTexEnvReplace);
  m_Port.SetNearestFiltering(false);
  // Covers the whole port with whatever texture is bound, so callers bind first. Each texture
  // coordinate is set before the vertex it belongs to.
  auto drawTextured = [&] {
    m_Port.BeginQuads();
    m_Port.SetTexCoord(0, 0);
    m_Port.AddVertex(-1, -1, 0);
    m_Port.SetTexCoord(1, 0);
    m_Port.AddVertex(1, -1, 0);
    m_Port.SetTexCoord(1, 1);
    m_Port.AddVertex(1, 1, 0);
    m_Port.SetTexCoord(0, 1);
    m_Port.AddVertex(-1, 1, 0);
    m_Port.End();
  };
  drawTextured();
  // Still the original grey; 255 would mean that the call with the unscaled size had been
  // accepted.
  EXPECT_EQ(At(Read(), 10, 10)[0], 200);
  m_Port.ReplaceTextureImage(nTexture, 512, 128, red.data(), kZPixelRGB);
  drawTextured();
  std::vector<uint8_t> replaced = Read();
  EXPECT_EQ(At(replaced, 10, 10)[0], 255);
  EXPECT_EQ(At(replaced, 10, 10)[1], 0);
  m_Port.UnbindTexture();
  m_Port.DeleteTexture(nTexture);

  // 32-bit alpha, red, green, blue pixels land as red, green, blue.
  std::vector<uint8_t> argb(4 * 4 * 4);
  // Four different byte values make any swap of channels visible, including alpha landing in a
  // colour channel.
  for (size_t i = 0; i < argb.size(); i += 4) {
    argb[i] = 0x11;
    argb[i + 1] = 0xC0;
    argb[i + 2] = 0x40;
    argb[i + 3] = 0x20;
  }
  int32_t nPacked = m_Port.CreateTexture(4, 4, argb.data());
  ASSERT_GT(nPacked, 0);
  m_Port.BindTexture(nPacked);
  m_Port.SetNearestFiltering(false);
  drawTextured();
  std::vector<uint8_t> packed = Read();
  const uint8_t* p = At(packed, 30, 20);
  EXPECT_EQ(p[0], 0xC0);
  EXPECT_EQ(p[1], 0x40);
  EXPECT_EQ(p[2], 0x20);
  m_Port.UnbindTexture();
  m_Port.DeleteTexture(nPacked);

  // Mip-mapped, and a cube map of six faces.
  int32_t nMipmapped = m_Port.CreateMipmappedTexture(300, 100, image.data(), kZPixelRGB, 3, true);
  EXPECT_GT(nMipmapped, 0);
  m_Port.DeleteTexture(nMipmapped);
  // Six faces of 8 x 8 RGBA pixels follow one another in a single buffer of 1536 bytes.
  std::vector<uint8_t> faces(6 * 8 * 8 * 4, 99);
  int32_t nCube = m_Port.CreateCubeMap(8, faces.data(), kZPixelRGBA, 4, false);
  EXPECT_GT(nCube, 0);
  m_Port.DeleteTexture(nCube);
  // A colour-index format is refused with -1, and the check below shows that the refusal leaves no
  // OpenGL error behind.
  EXPECT_EQ(m_Port.CreateMipmappedTexture(4, 4, image.data(), kZPixelColorIndex3, 3, false), -1);
  EXPECT_EQ(m_Port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(CZGraphPortGLTest, BitmapsArePlacedAndClippedAtTheEdges) {
  // A 40 x 4 bitmap with every bit set (rows padded to 4 bytes: 8 bytes per row).
  std::vector<uint8_t> bits(8 * 4, 0);
  for (int row = 0; row < 4; ++row)
    for (int b = 0; b < 5; ++b) bits[row * 8 + b] = 0xFF;
  m_Port.SetClearColor(0, 0, 0);
  m_Port.BeginFrame(nullptr, false);
  m_Port.SetColor(0.0f, 1.0f, 0.0f, 1.0f);
  // At x = -1.5 on a 64-wide port the bitmap starts 16 pixels left of the window.
  EXPECT_TRUE(m_Port.DrawBitmap(40, 4, 0, 0, bits.data(), CZVector3(-1.5f, 0.0f, 0.0f)));
  // x = 1.5 maps to column 80, past the right edge at 64. Nothing would be visible, so the call
  // returns false.
  EXPECT_FALSE(m_Port.DrawBitmap(40, 4, 0, 0, bits.data(), CZVector3(1.5f, 0.0f, 0.0f)));
  // Eight columns from -16 end at -9, so this bitmap lies wholly to the left. The 40-wide one from
  // the same place reaches column 23.
  EXPECT_FALSE(m_Port.DrawBitmap(8, 4, 0, 0, bits.data(), CZVector3(-1.5f, 0.0f, 0.0f)));
  m_Port.Finish();
  std::vector<uint8_t> pixels = Read();
  for (int x = 0; x < kW; ++x)
    for (int y = 20; y < 30; ++y) {
      // The visible part is columns 0 to 23, since -16 + 40 = 24. A y of 0 maps to row 24, and
      // four rows end at 27.
      bool bLit = x < 24 && y >= 24 && y < 28;
      EXPECT_EQ(At(pixels, x, y)[1], bLit ? 255 : 0) << x << "," << y;
    }
  // The placement leaves the matrices as it found them.
  EXPECT_EQ(m_Port.GetModelViewDepth(), 0);
  EXPECT_EQ(m_Port.GetProjectionDepth(), 0);

  // A pixel block the same way, from below the window.
  std::vector<uint8_t> block(4 * 10 * 3, 0);
  // Sets every third byte from offset 2, which makes the RGB block pure blue and easy to tell from
  // the green bitmap.
  for (size_t i = 2; i < block.size(); i += 3) block[i] = 255;
  EXPECT_TRUE(m_Port.DrawPixels(4, 10, block.data(), kZPixelRGB, CZVector3(0.0f, -1.25f, 0.0f)));
  m_Port.Finish();
  pixels = Read();
  // 0.25 x 48 / 2 = 6 rows below the window: rows 0..3 are drawn at columns 32..35.
  EXPECT_EQ(At(pixels, 33, 3)[2], 255);
  // The block's ten rows start at -6 and end at 3, so row 4 is the first one above it.
  EXPECT_EQ(At(pixels, 33, 4)[2], 0);
}

TEST_P(CZGraphPortGLTest, MaterialsAndLightsGoThroughTheCache) {
  // While colour tracking is on, OpenGL takes material colours from the current colour, so values
  // sent by SetMaterial would not persist.
  m_Port.DisableColorTracking();
  CZColor ambient(0.1f, 0.2f, 0.3f, 1.0f), diffuse(0.4f, 0.5f, 0.6f, 1.0f), black(0, 0, 0, 1);
  m_Port.SetMaterial(ambient, diffuse, black, black, 0.5f);
  GLfloat f[4];
  GLfloat fShininess = 0;
  // Every query writes to the shared array f; a single-valued one such as GL_SHININESS fills only
  // f[0].
  auto getMaterial = [&](GLenum nWhat) {
    typedef void(GLAPIENTRY * PFNGetMaterialfv)(GLenum, GLenum, GLfloat*);
    auto pfn = reinterpret_cast<PFNGetMaterialfv>(m_pProvider->GetProcAddress("glGetMaterialfv"));
    pfn(GL_FRONT, nWhat, f);
  };
  getMaterial(GL_DIFFUSE);
  EXPECT_FLOAT_EQ(f[1], 0.5f);
  getMaterial(GL_SHININESS);
  fShininess = f[0];
  // The port's shininess is a fraction of OpenGL's maximum of 128: 0.5 * 128 = 64.
  EXPECT_FLOAT_EQ(fShininess, 64.0f);
  // Changed behind the port's back: the same material again sends nothing.
  const GLfloat kOther[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  m_Port.GL().Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kOther);
  m_Port.SetMaterial(ambient, diffuse, black, black, 0.5f);
  getMaterial(GL_DIFFUSE);
  // The direct value of 0.9 survives because SetMaterial compares with its cache, not with the
  // context.
  EXPECT_FLOAT_EQ(f[1], 0.9f);
  // Tracking switched off again makes the cache stale: everything is sent.
  m_Port.EnableColorTracking();
  m_Port.DisableColorTracking();
  m_Port.SetMaterial(ambient, diffuse, black, black, 0.5f);
  getMaterial(GL_DIFFUSE);
  EXPECT_FLOAT_EQ(f[1], 0.5f);

  // Switches too: an unchanged value makes no call.
  auto isEnabled = Proc<GLboolean(GLAPIENTRY*)(GLenum)>("glIsEnabled");
  m_Port.EnableLighting();
  EXPECT_TRUE(isEnabled(GL_LIGHTING));
  m_Port.GL().Disable(GL_LIGHTING);
  m_Port.EnableLighting();
  // The port still believes lighting is on, so its second enable does not reach OpenGL.
  EXPECT_FALSE(isEnabled(GL_LIGHTING));
  // The disable changes the cached value, so the enable after it is a real change and is sent.
  m_Port.DisableLighting();
  m_Port.EnableLighting();
  EXPECT_TRUE(isEnabled(GL_LIGHTING));
  // Blending turns alpha writes off while it is on.
  GLboolean mask[4];
  m_Port.EnableBlending();
  typedef void(GLAPIENTRY * PFNGetBooleanv)(GLenum, GLboolean*);
  Proc<PFNGetBooleanv>("glGetBooleanv")(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[1] && mask[2]);
  EXPECT_FALSE(mask[3]);
  // This has to switch off all the channels, not only the colour ones that blending had left on.
  m_Port.DisableColorWrites();
  Proc<PFNGetBooleanv>("glGetBooleanv")(GL_COLOR_WRITEMASK, mask);
  EXPECT_FALSE(mask[0] || mask[3]);
  // Colour writes return while blending is still on; alpha writes are expected once blending is
  // off as well.
  m_Port.EnableColorWrites();
  m_Port.DisableBlending();
  Proc<PFNGetBooleanv>("glGetBooleanv")(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[3]);

  SZPortLight spot;
  spot.m_bSpot = 1;
  spot.m_Position = CZVector3(1, 2, 3);
  spot.m_Direction = CZVector3(0, 0, -1);
  // The cone angle is the full opening in radians and OpenGL's cutoff is half of it in degrees: pi
  // / 3 is 60 degrees, so 30 is expected.
  spot.m_fConeAngle = 3.14159265f / 3.0f;
  // Scaled like the shininess: 0.5 * 128 gives the exponent of 64 checked below.
  spot.m_fExponentValue = 0.5f;
  spot.m_fLinearAttenuation = 0.25f;
  m_Port.SelectModelViewMatrix();
  // OpenGL transforms a light's position by the model-view matrix current when it is set. With an
  // identity, the values read back are those passed in.
  m_Port.LoadIdentity();
  m_Port.SetLight(1, spot);
  typedef void(GLAPIENTRY * PFNGetLightfv)(GLenum, GLenum, GLfloat*);
  auto getLight = reinterpret_cast<PFNGetLightfv>(m_pProvider->GetProcAddress("glGetLightfv"));
  getLight(GL_LIGHT1, GL_SPOT_CUTOFF, f);
  EXPECT_NEAR(f[0], 30.0f, 1e-4f);
  getLight(GL_LIGHT1, GL_SPOT_EXPONENT, f);
  EXPECT_FLOAT_EQ(f[0], 64.0f);
  getLight(GL_LIGHT1, GL_POSITION, f);
  EXPECT_FLOAT_EQ(f[2], 3.0f);
  // A fourth component of 1 marks a light at a position; the directional light below must have 0.
  EXPECT_FLOAT_EQ(f[3], 1.0f);
  getLight(GL_LIGHT1, GL_LINEAR_ATTENUATION, f);
  EXPECT_FLOAT_EQ(f[0], 0.25f);
  SZPortLight sun;
  sun.m_bDirectional = 1;
  sun.m_Direction = CZVector3(0, -1, 0);
  m_Port.SetLight(0, sun);
  getLight(GL_LIGHT0, GL_POSITION, f);
  // OpenGL wants the vector towards a directional light, so a light shining along (0, -1, 0) is
  // stored as (0, 1, 0).
  EXPECT_FLOAT_EQ(f[1], 1.0f);
  EXPECT_FLOAT_EQ(f[3], 0.0f);
  EXPECT_EQ(m_Port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(CZGraphPortGLTest, ResizeAndSharedContexts) {
  // Resizing to the current size has a result of its own, distinct from the 7 of a resize that
  // takes effect.
  EXPECT_EQ(m_Port.Resize(kW, kH), 5555);
  EXPECT_EQ(m_Port.Resize(32, 16), 7);
  EXPECT_EQ(m_Port.GetWidth(), 32);
  GLint viewport[4];
  m_Port.GL().GetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 32);
  EXPECT_EQ(viewport[3], 16);
  SZPortRect rect;
  m_Port.GetRect(rect);
  EXPECT_EQ(rect.m_nRight, 32);
  EXPECT_EQ(rect.m_nBottom, 16);

  // A second port shares the first one's textures.
  std::vector<uint8_t> image(4 * 4 * 3, 7);
  int32_t nTexture = m_Port.CreateMipmappedTexture(4, 4, image.data(), kZPixelRGB, 3, false);
  ASSERT_GT(nTexture, 0);
  CZGLTestPort second;
  // The last argument names the port whose textures are shared; both ports use the same provider.
  ASSERT_EQ(second.Init(m_pProvider.get(), 8, 8, false, &m_Port), 7);
  second.BindTexture(nTexture);
  GLint w = 0;
  second.GL().GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  // The texture was created only through the first port, so reading its width of 4 here proves
  // that the name is shared.
  EXPECT_EQ(w, 4);
  second.UnbindTexture();
  second.DestroyContextAndDrawable();
  // Brings the first port's context back after the second is gone, so TearDown starts with it
  // current.
  EXPECT_EQ(m_Port.MakeCurrent(), 7);
}

// Each string selects a provider in ZMakeTestProvider and also becomes the test name's suffix, so
// it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Providers, CZGraphPortGLTest, testing::Values("EGL", "OSMesa"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// A provider whose platform needs the Mac pixel-buffer extensions, which Mesa lacks.
class CZPixelBufferOnlyProvider : public CZOSMesaContextProvider {
 public:
  // Everything else comes from the OSMesa provider, so this check is the only difference from the
  // plain provider accepted below.
  int CheckRequiredExtensions(const char* pExtensions) override {
    return CZGraphPort_OGL::HasPixelBufferSupport(pExtensions);
  }
};

TEST(CZGraphPortGLExtensionTest, AContextWithoutTheProvidersExtensionsIsNotKept) {
  CZPixelBufferOnlyProvider provider;
  CZGLTestPort port;
  // The extension string can be read only from a working context, so the failure comes after
  // creation; the checks that follow require that context and drawable not to be kept.
  EXPECT_EQ(port.Init(&provider, 8, 8), -1);
  EXPECT_EQ(port.GetContext(), nullptr);
  EXPECT_EQ(port.GetDrawable(), nullptr);
  EXPECT_FALSE(port.IsCurrent());
  // The plain provider accepts the same context.
  CZOSMesaContextProvider plain;
  CZGLTestPort accepted;
  EXPECT_EQ(accepted.Init(&plain, 8, 8), 7);
}

// OSMesa's format with an accumulation buffer as the only one offered, so that
// the port accumulates with OpenGL's own buffer.
class CZAccumOnlyProvider : public CZOSMesaContextProvider {
 public:
  // An index into the base provider's own list, not into the one-entry list shown to the port.
  static constexpr int32_t kAccumFormat = 3;
  int32_t GetPixelFormatCount() override { return 1; }
  bool DescribePixelFormat(int32_t n, SZPixelFormatDesc& out) override {
    // The port's index 0 stands for the base's index 3. The two create methods below apply the
    // same mapping, so the description, context and drawable agree on one format; any other index
    // fails without reaching the base.
    return n == 0 && CZOSMesaContextProvider::DescribePixelFormat(kAccumFormat, out);
  }
  int CreateContext(int32_t n, void* pShare, void** ppContext) override {
    return n == 0 ? CZOSMesaContextProvider::CreateContext(kAccumFormat, pShare, ppContext) : -1;
  }
  int CreateDrawable(int32_t n, int32_t w, int32_t h, void** ppDrawable) override {
    return n == 0 ? CZOSMesaContextProvider::CreateDrawable(kAccumFormat, w, h, ppDrawable) : -1;
  }
};

TEST(CZGraphPortGLAccumTest, HardwareAccumulationGivesTheMeanToo) {
  CZAccumOnlyProvider provider;
  CZGLTestPort port;
  ASSERT_EQ(port.Init(&provider, 16, 8), 7);
  // Without this the test could pass through the substitute path and say nothing about OpenGL's
  // buffer.
  ASSERT_TRUE(port.HasHardwareAccumulation());
  const float values[4] = {0.0f, 0.2f, 0.6f, 1.0f};
  for (int k = 0; k < 4; ++k) {
    // Green runs opposite to red, so the two means differ: 114.75 for red and (255 + 204 + 102 +
    // 0) / 4 = 140.25 for green. Swapped channels would therefore be noticed.
    port.SetClearColor(values[k], 1.0f - values[k], 0.5f);
    port.BeginFrame(nullptr, false);
    if (k == 0)
      port.AccumLoad(0.25f);
    else
      port.AccumAdd(0.25f);
  }
  port.AccumReturn(1.0f);
  port.Finish();
  std::vector<uint8_t> pixels(16 * 8 * 3);
  ASSERT_TRUE(port.ReadPixels(0, 0, 16, 8, kZPixelRGB, pixels.data()));
  double fRed = 0, fGreen = 0;
  for (float v : values) {
    fRed += std::round(v * 255.0) / 4.0;
    fGreen += std::round((1.0f - v) * 255.0) / 4.0;
  }
  EXPECT_NEAR(pixels[0], fRed, 1.0);
  EXPECT_NEAR(pixels[1], fGreen, 1.0);
  // Blue is 0.5 in all four frames, so its mean is the single-frame value, 127.5 rounded to 128.
  EXPECT_NEAR(pixels[2], 128, 1.0);
  EXPECT_EQ(port.GL().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}
