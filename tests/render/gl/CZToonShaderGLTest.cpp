// The toon shader on a real OpenGL port, read back: the eye-space triangles
// land where the camera's projection puts the mesh, lit through the
// material's toon ramp, with the outline colour on the border.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "CZToonShader.h"
#include "SZDisplayOptions.h"
#include "SZLightDesc.h"
#include "ZGLTestPort.h"
#include "ZMeshFixture.h"
#include "ZPixelFormat.h"

namespace {

constexpr int32_t kW = 48;
constexpr int32_t kH = 48;

class CZToonShaderGLTest : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(CZToonShaderGLTest, LitToonMeshIsDrawnInEyeSpaceWithItsOutline) {
  std::unique_ptr<IZGLContextProvider> pProvider = ZMakeTestProvider(GetParam());
  ASSERT_NE(pProvider, nullptr) << GetParam() << " cannot start";
  CZGLTestPort port;
  ASSERT_EQ(port.Init(pProvider.get(), kW, kH), 7);
  CZMeshSurface mesh;
  ZFillGrid(mesh, 4, 1.0f);
  mesh.SetNormalMode(1);  // smooth: the inner edges are no creases
  CZFullKS state;
  CZMaterial material;
  material.SetMainColor(CZColor(0.2f, 0.6f, 1.0f, 1.0f));
  material.SetParamColor(kZParamMatOutlineColor, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  material.SetParamFloat(kZParamMatOutlineWidth, 0, 2.0f);
  CZShape shape;
  shape.SetKinematicState(&state);
  shape.SetGeometry(&mesh);
  shape.SetMaterial(&material, false);
  CZFullKS cameraState;
  cameraState.SetPosition(CZVector3(0.0f, 0.0f, 3.0f));
  CZCamera camera;
  camera.SetKinematicState(&cameraState);
  camera.SetOrthographic(false);
  camera.SetFieldOfView(0.9f);  // the grid covers about two thirds of the port
  CZDirectionalLight light;
  CZFullKS lightState;
  light.SetKinematicState(&lightState);
  SZLightDesc desc;
  ZExportLightDesc(&light, &camera, 0.0f, desc);
  SZDisplayOptions options;
  options.m_pCamera = &camera;
  options.m_pDefaultMaterial = &material;
  options.m_pLightDescs = &desc;
  options.m_nGLLightCount = 1;
  options.m_nLightCandidates = 1;
  CZToonShader shader;
  shader.BindToGeometry(&mesh);

  port.SetClearColor(0.0f, 0.0f, 0.0f);
  port.BeginFrame(nullptr, false);
  port.DisableDepthTest();
  port.DisableLighting();
  camera.SetupGraphPort(&port, true);
  port.LoadIdentity();
  shader.Render(&shape, &options, &port);
  camera.RestoreGraphPort(&port);
  port.Finish();
  ASSERT_EQ(shader.GetTriangleCount(), 32);
  std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * 4);
  ASSERT_TRUE(port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, v.data()));
  auto at = [&](int x, int y) { return &v[(static_cast<size_t>(y) * kW + x) * 4]; };
  // The centre is the lit body: not background, not the outline colour.
  const uint8_t* pCentre = at(kW / 2, kH / 2);
  EXPECT_GT(pCentre[0] + pCentre[1] + pCentre[2], 0);
  EXPECT_FALSE(pCentre[0] == 255 && pCentre[1] == 0 && pCentre[2] == 0);
  // The corners of the port stay background; the outline shows somewhere.
  EXPECT_EQ(at(0, 0)[0] + at(0, 0)[1] + at(0, 0)[2], 0);
  int nOutline = 0, nBody = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = at(x, y);
      if (p[0] == 255 && p[1] == 0 && p[2] == 0)
        ++nOutline;
      else if (p[0] | p[1] | p[2])
        ++nBody;
    }
  EXPECT_GT(nOutline, 0);
  EXPECT_GT(nBody, nOutline);
  GLint nMode[2] = {0, 0};
  port.GL().GetIntegerv(GL_POLYGON_MODE, nMode);
  EXPECT_EQ(nMode[0], GL_FILL);
  shader.ReleaseResources();
  port.DestroyContextAndDrawable();
}

INSTANTIATE_TEST_SUITE_P(Providers, CZToonShaderGLTest, testing::Values("EGL", "OSMesa"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
