// The Gouraud shader on a real OpenGL port, read back: a single-sided mesh
// seen from behind leaves only the background, seen from the front it covers
// its square; a mirrored two-sided lit mesh is drawn with clockwise front
// faces (so the port's own culling keeps it) and the winding is restored;
// the packed face arrays draw the pixels the padded layout drew.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZGouraudShader_HW.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZRecordingImageMap.h"
#include "CZShape.h"
#include "SZDisplayOptions.h"
#include "ZGLTestPort.h"
#include "ZMeshFixture.h"
#include "ZPixelFormat.h"

namespace {

constexpr int32_t kW = 32;
constexpr int32_t kH = 32;

// A port that can copy each array it draws into the padded layout of the
// shared stride rule (padding bytes filled with junk) before drawing it.
class CZPaddingPort : public CZGLTestPort {
 public:
  void SetInterleavedArrays(int32_t nFormat, const void* pData, int32_t nStride) override {
    m_nFormat = nFormat;
    m_pData = static_cast<const uint8_t*>(pData);
    m_nStride = nStride;
    if (!m_bPad) CZGLTestPort::SetInterleavedArrays(nFormat, pData, nStride);
  }
  void DrawArrayTriangles(int32_t nCount) override {
    Pad(3 * nCount);
    CZGLTestPort::DrawArrayTriangles(nCount);
  }
  void DrawArrayQuads(int32_t nCount) override {
    Pad(4 * nCount);
    CZGLTestPort::DrawArrayQuads(nCount);
  }

  bool m_bPad = false;

 private:
  void Pad(int32_t nVertices) {
    if (!m_bPad) return;
    int32_t nSize = ZGetVertexFormatSize(m_nFormat);
    int32_t nPadded = ZGetVertexFormatStride(m_nFormat);
    m_Padded.assign(static_cast<size_t>(nVertices) * nPadded, 0xA5);
    for (int32_t i = 0; i < nVertices; ++i)
      std::memcpy(&m_Padded[static_cast<size_t>(i) * nPadded], m_pData + static_cast<size_t>(i) * m_nStride,
                  static_cast<size_t>(nSize));
    CZGLTestPort::SetInterleavedArrays(m_nFormat, m_Padded.data(), nPadded);
  }

  int32_t m_nFormat = 0;
  const uint8_t* m_pData = nullptr;
  int32_t m_nStride = 0;
  std::vector<uint8_t> m_Padded;
};

// A 4 x 4 texture of coloured cells, made on the port at the first binding.
class CZCheckerImage : public CZRecordingImageMap {
 public:
  explicit CZCheckerImage(CZGLTestPort& port) : m_Port(port) {}
  bool BindTexture(IZGraphPort3D*, bool) override {
    ++m_nBinds;
    if (m_nTexture <= 0) {
      uint8_t pixels[4 * 4 * 4];
      for (int i = 0; i < 16; ++i) {
        pixels[4 * i] = 255;
        pixels[4 * i + 1] = static_cast<uint8_t>(i * 16);
        pixels[4 * i + 2] = static_cast<uint8_t>((i % 3) * 120);
        pixels[4 * i + 3] = static_cast<uint8_t>(255 - i * 12);
      }
      m_nTexture = m_Port.CreateTexture(4, 4, pixels);
      m_Port.GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      m_Port.GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    m_Port.BindTexture(m_nTexture);
    return m_nTexture > 0;
  }
  void UnbindTexture(IZGraphPort3D*, bool) override {
    ++m_nUnbinds;
    m_Port.GL().Disable(GL_TEXTURE_2D);
  }

 private:
  CZGLTestPort& m_Port;
  int32_t m_nTexture = 0;
};

class CZGouraudShaderGLTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_pProvider = ZMakeTestProvider(GetParam());
    ASSERT_NE(m_pProvider, nullptr) << GetParam() << " cannot start";
    ASSERT_EQ(m_Port.Init(m_pProvider.get(), kW, kH), 7);
    // A grid over NDC [-0.5, 0.5]^2 drawn with identity matrices.
    ZFillGrid(m_Mesh, 2, 0.5f);
    m_Shape.SetKinematicState(&m_State);
    m_Shape.SetGeometry(&m_Mesh);
    m_Material.SetMainColor(CZColor(1.0f, 1.0f, 1.0f, 1.0f));
    m_Shape.SetMaterial(&m_Material, false);
    m_Camera.SetKinematicState(&m_CameraState);
    m_Camera.SetOrthographic(false);
    m_Camera.SetParamLong(kZParamCamQualityMode, 0, 1);
    m_Options.m_pCamera = &m_Camera;
    m_Options.m_pDefaultMaterial = &m_Material;
  }
  void TearDown() override {
    m_Shader.ReleaseResources();
    m_Port.DestroyContextAndDrawable();
  }

  // Draws one frame from the eye point; answers the pixels that are not background.
  int DrawFrom(const CZVector3& eye) {
    std::vector<uint8_t> v;
    return DrawFrom(eye, v);
  }
  int DrawFrom(const CZVector3& eye, std::vector<uint8_t>& v) {
    m_CameraState.SetPosition(eye);
    m_Shader.SetChangeFlags(kZShaderCameraMoved);
    m_Port.SetClearColor(0.0f, 0.0f, 0.0f);
    m_Port.BeginFrame(nullptr, false);
    m_Port.DisableDepthTest();
    m_Shader.Render(&m_Shape, &m_Options, &m_Port);
    m_Port.Finish();
    v.assign(static_cast<size_t>(kW) * kH * 4, 0);
    EXPECT_TRUE(m_Port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, v.data()));
    int n = 0;
    for (size_t i = 0; i < v.size(); i += 4)
      if (v[i] | v[i + 1] | v[i + 2]) ++n;
    return n;
  }
  void Light() {
    SZPortLight light;
    light.m_bDirectional = 1;
    light.m_Direction = CZVector3(0, 0, -1);
    for (int i = 0; i < 3; ++i) light.m_Diffuse[i] = 1.0f;
    m_Port.SetLight(0, light);
    m_Port.EnableLight(0);
    m_Port.EnableLighting();
  }

  std::unique_ptr<IZGLContextProvider> m_pProvider;
  CZPaddingPort m_Port;
  CZMeshSurface m_Mesh;
  CZFullKS m_State;
  CZMaterial m_Material;  // outlives the shape that is one of its owners
  CZShape m_Shape;
  CZFullKS m_CameraState;
  CZCamera m_Camera;
  SZDisplayOptions m_Options;
  CZGouraudShader_HW m_Shader;
};

}  // namespace

TEST_P(CZGouraudShaderGLTest, SingleSidedMeshSeenFromBehindLeavesOnlyBackground) {
  m_Shader.BindToGeometry(&m_Mesh);
  Light();
  EXPECT_EQ(DrawFrom(CZVector3(0.1f, 0.1f, -5.0f)), 0);
  // From the front the grid covers its quarter of the port.
  EXPECT_EQ(DrawFrom(CZVector3(0.1f, 0.1f, 5.0f)), (kW / 2) * (kH / 2));
  EXPECT_EQ(DrawFrom(CZVector3(0.1f, 0.1f, -5.0f)), 0);
}

TEST_P(CZGouraudShaderGLTest, MirroredTwoSidedLitMeshDrawsClockwiseAndRestoresCounterClockwise) {
  m_Mesh.SetParamBool(kZParamSingleSided, false);
  m_State.SetScale(CZVector3(-1.0f, 1.0f, 1.0f));
  m_Shader.BindToGeometry(&m_Mesh);
  Light();
  // The viewer would carry the mirror in the model-view; the port's culling
  // then keeps the faces only if they count as clockwise fronts.
  m_Port.SelectModelViewMatrix();
  m_Port.LoadIdentity();
  m_Port.Scale(-1.0f, 1.0f, 1.0f);
  m_Port.EnableBackFaceCulling();
  EXPECT_EQ(DrawFrom(CZVector3(0.1f, 0.1f, 5.0f)), (kW / 2) * (kH / 2));
  GLint nFront = 0;
  m_Port.GL().GetIntegerv(GL_FRONT_FACE, &nFront);
  EXPECT_EQ(nFront, GL_CCW);
  // Unmirrored, the same faces are counter-clockwise already.
  m_State.SetScale(CZVector3(1.0f, 1.0f, 1.0f));
  m_Port.LoadIdentity();
  EXPECT_EQ(DrawFrom(CZVector3(0.1f, 0.1f, 5.0f)), (kW / 2) * (kH / 2));
}

TEST_P(CZGouraudShaderGLTest, PackedArraysDrawThePixelsOfThePaddedLayout) {
  struct SCase {
    const char* szName;
    bool bTriangles, bLit, bColoured, bTextured;
    int32_t nFormat;
  };
  const SCase kCases[] = {
      {"lit quads", false, true, false, false, kZVertexN3F_V3F},
      {"lit triangles", true, true, false, false, kZVertexN3F_V3F},
      {"unlit", true, false, false, false, kZVertexV3F},
      {"lit textured", false, true, false, true, kZVertexT2F_N3F_V3F},
      {"lit vertex-coloured", true, true, true, false, kZVertexC4F_N3F_V3F},
      {"unlit vertex-coloured", false, false, true, false, kZVertexC4UB_V3F},
      {"unlit coloured textured", true, false, true, true, kZVertexT2F_C4UB_V3F},
      {"lit coloured textured", false, true, true, true, kZVertexT2F_C4F_N3F_V3F},
  };
  CZCheckerImage image(m_Port);
  for (const SCase& c : kCases) {
    CZMeshSurface mesh;  // single-sided: culled here face by face
    if (c.bTriangles)
      ZFillTriangleGrid(mesh, 3, 0.5f);
    else
      ZFillGrid(mesh, 3, 0.5f);
    mesh.SetColorMode(c.bColoured ? 2 : 0);
    mesh.SetTexCoordMode(c.bTextured ? 1 : 0);
    {
      CZGeometryAccess access(&mesh, kZAccessWriteColors | kZAccessWriteTexCoords);
      for (int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
        SZVertex& v = mesh.GetVertices()[i];
        v.r = 0.1f * static_cast<float>(i % 9);
        v.g = 1.0f - 0.07f * static_cast<float>(i);
        v.b = 0.5f;
        v.a = 1.0f;
        v.u = v.x + 0.5f;
        v.v = v.y + 0.5f;
      }
    }
    m_Shape.SetGeometry(&mesh);
    m_Material.SetTextureMap(c.bTextured ? &image : nullptr);
    m_Material.GetTextureLayer().SetParamBool(kZParamTexEnabled, c.bTextured);
    if (c.bLit)
      Light();
    else
      m_Port.DisableLighting();
    std::vector<uint8_t> frames[2];
    for (int nPad = 0; nPad < 2; ++nPad) {
      CZGouraudShader_HW shader;
      shader.BindToGeometry(&mesh);
      m_Port.m_bPad = nPad == 1;
      m_CameraState.SetPosition(CZVector3(0.1f, 0.1f, 5.0f));
      m_Port.SetClearColor(0.0f, 0.0f, 0.0f);
      m_Port.BeginFrame(nullptr, false);
      m_Port.DisableDepthTest();
      shader.Render(&m_Shape, &m_Options, &m_Port);
      m_Port.Finish();
      frames[nPad].assign(static_cast<size_t>(kW) * kH * 4, 0);
      EXPECT_TRUE(m_Port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, frames[nPad].data()));
      EXPECT_EQ(shader.GetCurrentFormat(), c.nFormat) << c.szName;
      shader.ReleaseResources();
    }
    m_Port.m_bPad = false;
    m_Shape.SetGeometry(&m_Mesh);  // before this case's mesh goes
    int nCovered = 0;
    for (size_t i = 0; i < frames[0].size(); i += 4)
      if (frames[0][i] | frames[0][i + 1] | frames[0][i + 2]) ++nCovered;
    EXPECT_EQ(nCovered, (kW / 2) * (kH / 2)) << c.szName;
    EXPECT_EQ(frames[0], frames[1]) << c.szName;
  }
  m_Material.SetTextureMap(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Providers, CZGouraudShaderGLTest, testing::Values("EGL", "OSMesa"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
