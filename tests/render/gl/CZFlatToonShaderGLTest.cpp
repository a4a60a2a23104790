// The white-fill flat toon shader on a real OpenGL port, read back: a white
// body and black outlines whatever the material's colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFlatToonShader.h"
#include "CZFullKS.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "SZDisplayOptions.h"
#include "ZGLTestPort.h"
#include "ZMeshFixture.h"
#include "ZPixelFormat.h"

namespace {

// On 32 pixels NDC -0.5 falls at (-0.5 + 1) / 2 * 32 = 8 and 0.5 at 24, so the quad covers pixels
// 8 to 23 each way.
constexpr int32_t kW = 32;
constexpr int32_t kH = 32;

// The parameter is the name of the context provider, taken from the list at the end.
class CZFlatToonShaderGLTest : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(CZFlatToonShaderGLTest, WhiteFillVariantDrawsAWhiteBodyWithBlackOutlines) {
  std::unique_ptr<IZGLContextProvider> pProvider = ZMakeTestProvider(GetParam());
  ASSERT_NE(pProvider, nullptr) << GetParam() << " cannot start";
  CZGLTestPort port;
  ASSERT_EQ(port.Init(pProvider.get(), kW, kH), 7);
  CZMeshSurface mesh;
  ZFillGrid(mesh, 1, 0.5f);  // one quad over NDC [-0.5, 0.5]^2, identity matrices
  CZFullKS state;
  CZMaterial material;
  // Red body and green outline are colours this variant must ignore; either one on the port is
  // counted in nOther.
  material.SetMainColor(CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  material.SetParamColor(kZParamMatOutlineColor, 0, CZColor(0.0f, 1.0f, 0.0f, 1.0f));
  material.SetParamFloat(kZParamMatOutlineWidth, 0, 3.0f);
  material.SetParamBool(kZParamMatSilhouettes, true);
  CZShape shape;
  shape.SetKinematicState(&state);
  shape.SetGeometry(&mesh);
  shape.SetMaterial(&material, false);
  CZFullKS cameraState;
  cameraState.SetPosition(CZVector3(0.1f, 0.1f, 5.0f));
  CZCamera camera;
  camera.SetKinematicState(&cameraState);
  camera.SetOrthographic(false);
  SZDisplayOptions options;
  options.m_pCamera = &camera;
  options.m_pDefaultMaterial = &material;
  CZFlatToonShader shader(true);
  shader.BindToGeometry(&mesh);

  // Blue differs from white, black and both material colours, so background pixels can be told
  // apart from a leak.
  port.SetClearColor(0.0f, 0.0f, 1.0f);
  port.BeginFrame(nullptr, false);
  port.DisableDepthTest();
  port.DisableLighting();
  // The depth test is off, so whatever is drawn later lies on top: the outline stage must follow
  // the fill for the black to cover the white edge.
  options.m_nStage = kZDisplayStageFill;
  shader.Render(&shape, &options, &port);
  options.m_nStage = kZDisplayStageOutlines;
  shader.Render(&shape, &options, &port);
  port.Finish();
  std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * 4);
  ASSERT_TRUE(port.ReadPixels(0, 0, kW, kH, kZPixelRGBA, v.data()));
  auto at = [&](int x, int y) { return &v[(static_cast<size_t>(y) * kW + x) * 4]; };
  int nWhite = 0, nBlack = 0, nOther = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = at(x, y);
      // The comparison is exact, so a blended shade between two colours also counts as other.
      if (p[0] == 255 && p[1] == 255 && p[2] == 255)
        ++nWhite;
      else if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        ++nBlack;
      else if (!(p[0] == 0 && p[1] == 0 && p[2] == 255))
        ++nOther;  // neither body, outline nor background: a material colour leaked
    }
  EXPECT_EQ(nOther, 0);
  EXPECT_GT(nWhite, 0);
  EXPECT_GT(nBlack, 0);
  // The centre lies far from the 3-pixel outline, so it shows the plain fill.
  const uint8_t* pCentre = at(16, 16);
  EXPECT_EQ(pCentre[0], 255);
  EXPECT_EQ(pCentre[2], 255);
  const uint8_t* pEdge = at(8, 16);  // on the quad's left edge, under the outline
  EXPECT_EQ(pEdge[0], 0);
  EXPECT_EQ(pEdge[1], 0);
  EXPECT_EQ(pEdge[2], 0);
  // Pixel 1 is well outside the quad, which starts at 8, and must keep the clear colour.
  const uint8_t* pCorner = at(1, 1);
  EXPECT_EQ(pCorner[2], 255);
  EXPECT_EQ(pCorner[0], 0);
  // The shader lets go of its resources while the context still exists.
  shader.ReleaseResources();
  port.DestroyContextAndDrawable();
}

// The provider name becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Providers, CZFlatToonShaderGLTest, testing::Values("EGL", "OSMesa"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
