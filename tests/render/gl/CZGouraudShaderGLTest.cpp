// The Gouraud shader on a real OpenGL port, read back: a single-sided mesh
// seen from behind leaves only the background, seen from the front it covers
// its square; a mirrored two-sided lit mesh is drawn with clockwise front
// faces (so the port's own culling keeps it) and the winding is restored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZGouraudShader_HW.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "SZDisplayOptions.h"
#include "ZGLTestPort.h"
#include "ZMeshFixture.h"
#include "ZPixelFormat.h"

namespace {

constexpr int32_t kW = 32;
constexpr int32_t kH = 32;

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
    m_CameraState.SetPosition(eye);
    m_Shader.SetChangeFlags(kZShaderCameraMoved);
    m_Port.SetClearColor(0.0f, 0.0f, 0.0f);
    m_Port.BeginFrame(nullptr, false);
    m_Port.DisableDepthTest();
    m_Shader.Render(&m_Shape, &m_Options, &m_Port);
    m_Port.Finish();
    std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * 4);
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
  CZGLTestPort m_Port;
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

INSTANTIATE_TEST_SUITE_P(Providers, CZGouraudShaderGLTest, testing::Values("EGL", "OSMesa"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
