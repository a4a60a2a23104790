// Toon and flat toon shaders through a recording port: vertex slots per
// normal mode, the frustum outcodes, the 16-bit slot limit and its flat
// fallback, the band nudge, the outline threshold and round joints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "CZCamera.h"
#include "CZFlatToonShader.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZRecordingGraphPort.h"
#include "CZShape.h"
#include "CZToonShader.h"
#include "SZDisplayOptions.h"
#include "SZLightDesc.h"
#include "ZMeshFixture.h"

namespace {

struct SScene {
  CZMeshSurface mesh;
  CZFullKS state;
  CZMaterial material;
  CZShape shape;
  CZFullKS cameraState;
  CZCamera camera;
  SZDisplayOptions options;
  CZRecordingGraphPort port;

  explicit SScene(const CZVector3& eye) {
    shape.SetKinematicState(&state);
    shape.SetGeometry(&mesh);
    shape.SetMaterial(&material, false);
    cameraState.SetPosition(eye);
    camera.SetKinematicState(&cameraState);
    camera.SetOrthographic(false);
    options.m_pCamera = &camera;
    options.m_pDefaultMaterial = &material;
  }
  void Frame(CZShader& shader) {
    port.m_Calls.clear();
    shader.Render(&shape, &options, &port);
  }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(port.m_Calls.begin(), port.m_Calls.end(),
                                          [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
};

}  // namespace

TEST(CZToonShaderTest, CreationByTypeGivesTheToonClasses) {
  struct SCase {
    int32_t nType, nClass, nAnswered;
  };
  for (SCase c : {SCase{3, 57, 3}, SCase{5, 58, 5}, SCase{8, 58, 8}}) {
    CZShader* p = ZCreateShader(c.nType, nullptr);
    ASSERT_NE(p, nullptr) << c.nType;
    EXPECT_EQ(p->GetClassID(), c.nClass);
    EXPECT_TRUE(p->IsKindOf(52));
    EXPECT_EQ(p->GetShadingType(), c.nAnswered);
    EXPECT_TRUE(p->SupportsShadingType(c.nAnswered));
    EXPECT_FALSE(p->SupportsShadingType(c.nAnswered == 5 ? 8 : 5));
    delete p;
  }
}

TEST(CZToonShaderTest, ACubeGetsOneSlotPerCornerFlatAndAtMostTwoPerVertexSmooth) {
  struct SCase {
    int32_t nMode;
    int32_t nMin, nMax;
  };
  for (SCase c : {SCase{0, 24, 24}, SCase{1, 8, 16}}) {
    SScene s(CZVector3(5, 4, 3));
    ZFillCube(s.mesh, 1.0f);
    s.mesh.SetNormalMode(c.nMode);
    s.mesh.SetParamBool(kZParamSingleSided, false);
    CZToonShader shader;
    shader.BindToGeometry(&s.mesh);
    s.Frame(shader);
    EXPECT_EQ(shader.GetTriangleCount(), 12) << c.nMode;
    EXPECT_GE(shader.GetVerticesUsed(), c.nMin) << c.nMode;
    EXPECT_LE(shader.GetVerticesUsed(), c.nMax) << c.nMode;
    // Every triangle names a slot in use, and slots of one vertex keep its position.
    const uint16_t* p = shader.GetTriangleIndices();
    for (int32_t i = 0; i < 3 * shader.GetTriangleCount(); ++i) ASSERT_LT(p[i], shader.GetVerticesUsed());
    for (int32_t v = 0; v < 8; ++v)
      for (int32_t n = shader.GetLinks()[v].nNext; n >= 0; n = shader.GetLinks()[n].nNext) {
        EXPECT_EQ(shader.GetVertices()[n].x, shader.GetVertices()[v].x);
        EXPECT_EQ(shader.GetVertices()[n].z, shader.GetVertices()[v].z);
      }
    EXPECT_TRUE(s.Count("IndexedTriangles 12") == 1) << c.nMode;
  }
  // Single-sided: the three back faces are culled.
  SScene s(CZVector3(5, 4, 3));
  ZFillCube(s.mesh, 1.0f);
  s.mesh.SetNormalMode(0);
  CZToonShader shader;
  shader.BindToGeometry(&s.mesh);
  s.Frame(shader);
  EXPECT_EQ(shader.GetTriangleCount(), 6);
}

TEST(CZToonShaderTest, FacesOutsideTheFrustumGiveNoTrianglesAndNoEdges) {
  SScene s(CZVector3(0, 0, 5));
  ZFillCube(s.mesh, 1.0f);
  s.mesh.SetParamBool(kZParamSingleSided, false);
  CZToonShader shader;
  shader.BindToGeometry(&s.mesh);
  s.Frame(shader);
  ASSERT_GT(shader.GetTriangleCount(), 0);
  EXPECT_GT(shader.GetSilhouetteCount(), 0);
  // Far to the side: every vertex is right of the view.
  s.state.SetPosition(CZVector3(1000, 0, 0));
  s.Frame(shader);
  EXPECT_EQ(shader.GetTriangleCount(), 0);
  EXPECT_EQ(s.Count("IndexedTriangles"), 0);
  // Behind the camera: every vertex is nearer than the near plane.
  s.state.SetPosition(CZVector3(0, 0, 20));
  s.Frame(shader);
  EXPECT_EQ(shader.GetTriangleCount(), 0);
}

TEST(CZToonShaderTest, SlotCapacityIsClampedAndLargeMeshesDrawFlatToon) {
  // 70,000 vertices: more than 16-bit slots can name.
  SScene s(CZVector3(0, 0, 5));
  ZFillTriangleGrid(s.mesh, 264, 1.0f);  // 265 x 265 = 70,225 vertices
  ASSERT_GT(s.mesh.GetVertexCount(), 65534);
  {
    CZGeometryAccess access(&s.mesh, kZAccessReadFaces | kZAccessReadHardEdges);
    EXPECT_EQ(CZToonShader::ComputeSlotCapacity(s.mesh, false), CZToonShader::kMaxSlots);
  }
  CZToonShader shader;
  shader.BindToGeometry(&s.mesh);
  s.Frame(shader);
  EXPECT_EQ(shader.GetTriangleCount(), 0);
  ASSERT_NE(shader.GetFallback(), nullptr);
  EXPECT_EQ(shader.GetFallback()->GetTriangleCount(), 2 * 264 * 264);
  EXPECT_EQ(s.Count("ArrayTriangles 139392"), 1);
  EXPECT_EQ(s.Count("IndexedTriangles"), 0);
  shader.ReleaseResources();
  EXPECT_EQ(shader.GetFallback(), nullptr);
  // 33,000 vertices, where a 16-bit capacity sum used to wrap: slots stay in range.
  SScene m(CZVector3(0, 0, 5));
  ZFillTriangleGrid(m.mesh, 181, 1.0f);  // 33,124 vertices, 65,522 triangles
  m.mesh.SetParamBool(kZParamSingleSided, false);
  m.mesh.SetNormalMode(0);
  CZToonShader big;
  big.BindToGeometry(&m.mesh);
  m.Frame(big);
  EXPECT_EQ(big.GetVertexCapacity(), CZToonShader::kMaxSlots);
  EXPECT_EQ(big.GetTriangleCount(), 2 * 181 * 181);
  const uint16_t* p = big.GetTriangleIndices();
  for (int32_t i = 0; i < 3 * big.GetTriangleCount(); ++i) ASSERT_LT(p[i], big.GetVerticesUsed());
}

TEST(CZToonShaderTest, LightingOnABandThresholdIsNudgedBelowIt) {
  SScene s(CZVector3(0, 0, 5));
  ZFillGrid(s.mesh, 1, 1.0f);  // one quad facing the camera
  s.mesh.SetNormalMode(0);
  // A directional light whose lighting of the +z normal is (N.L + 1) / 2 x intensity = intensity.
  CZDirectionalLight light;
  CZFullKS lightState;
  light.SetKinematicState(&lightState);
  SZLightDesc desc;
  ZExportLightDesc(&light, &s.camera, 0.0f, desc);
  s.options.m_pLightDescs = &desc;
  s.options.m_nGLLightCount = 1;
  s.options.m_nLightCandidates = 1;
  CZToonShader shader;
  shader.BindToGeometry(&s.mesh);
  s.Frame(shader);  // the material builds its ramp, and with it the band limits
  float fLower = 0, fUpper = 0;
  s.material.GetToonRampThresholds(fLower, fUpper);
  ASSERT_GT(fLower, 0.01f);
  light.SetIntensity(fLower + 0.0004f);
  ZExportLightDesc(&light, &s.camera, 0.0f, desc);
  shader.SetChangeFlags(kZShaderLightMoved);
  s.Frame(shader);
  ASSERT_GT(shader.GetTriangleCount(), 0);
  EXPECT_NEAR(shader.GetVertices()[0].s, fLower - 0.001f, 1e-6f);
  EXPECT_EQ(shader.GetVertices()[0].t, 1.0f);
  // Away from the thresholds the value is the lighting itself.
  light.SetIntensity(fLower + 0.01f);
  ZExportLightDesc(&light, &s.camera, 0.0f, desc);
  shader.SetChangeFlags(kZShaderLightMoved);
  s.Frame(shader);
  EXPECT_NEAR(shader.GetVertices()[0].s, fLower + 0.01f, 1e-5f);
  EXPECT_EQ(s.Count("TexCoordVertexArrays"), 1);
  // An emitter's description has no light object: it lights through the emitter constants.
  SZLightDesc emitter;
  emitter.m_bPositional = 1;
  emitter.m_fRange = 0.0f;  // no falloff, and no division by zero
  emitter.m_CameraPosition = CZVector3(0, 0, 0);
  s.options.m_pLightDescs = &emitter;
  shader.SetChangeFlags(kZShaderLightSetChanged);
  s.Frame(shader);
  EXPECT_TRUE(std::isfinite(shader.GetVertices()[0].s));
  EXPECT_GT(shader.GetVertices()[0].s, 0.5f);
}

namespace {

struct SOutlineCase {
  float fWidth;
  bool bRound;
  int nLines, nPoints, nOffsets;
};

}  // namespace

TEST(CZToonShaderTest, FlatToonOutlinesFromATenthAndRoundJointsAboveOne) {
  const SOutlineCase cases[] = {
      {0.09f, true, 0, 0, 0}, {0.1f, false, 1, 0, 1}, {1.0f, true, 1, 0, 1}, {2.0f, true, 1, 1, 1}};
  for (const SOutlineCase& c : cases) {
    SScene s(CZVector3(0.2f, 0.1f, 5));
    ZFillGrid(s.mesh, 2, 1.0f);
    s.material.SetParamFloat(kZParamMatOutlineWidth, 0, c.fWidth);
    s.material.SetParamBool(kZParamMatSilhouettes, true);
    s.material.SetParamBool(kZParamMatRoundJoints, c.bRound);
    CZFlatToonShader shader(false);
    shader.BindToGeometry(&s.mesh);
    s.options.m_nStage = kZDisplayStageFill;
    s.Frame(shader);
    EXPECT_EQ(s.Count("PolygonOffset 1 1"), c.nOffsets) << c.fWidth;
    EXPECT_EQ(s.Count("ArrayQuads 4"), 1) << c.fWidth;
    s.options.m_nStage = kZDisplayStageOutlines;
    s.Frame(shader);
    EXPECT_EQ(s.Count("ArrayLines 8"), c.nLines) << c.fWidth;  // the grid's border
    EXPECT_EQ(s.Count("ArrayPoints"), c.nPoints) << c.fWidth;
    EXPECT_EQ(s.Count("ArrayQuads"), 0) << c.fWidth;
  }
}

TEST(CZToonShaderTest, ToonOutlinesAlwaysDrawTheirJoints) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.material.SetParamFloat(kZParamMatOutlineWidth, 0, 1.0f);
  CZToonShader shader;
  shader.BindToGeometry(&s.mesh);
  s.Frame(shader);
  EXPECT_EQ(shader.GetSilhouetteCount(), 8);
  EXPECT_EQ(s.Count("IndexedLines 8"), 1);
  EXPECT_EQ(s.Count("IndexedPoints 16"), 1);
  // Below a tenth: no lines; in the outline pass the faces are drawn as lines.
  s.material.SetParamFloat(kZParamMatOutlineWidth, 0, 0.05f);
  s.options.m_bOutline = true;
  s.Frame(shader);
  EXPECT_EQ(s.Count("IndexedLines"), 0);
  EXPECT_EQ(s.Count("PolygonMode 1 1"), 1);
  EXPECT_EQ(s.Count("PolygonMode 2 2"), 1);  // and back to filled
}
