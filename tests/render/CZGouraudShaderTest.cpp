// The Gouraud shader through a recording port: the smallest format and the
// tail offset, component-wise rebuilds, software culling, the picking pass,
// vertex alpha, mirrored winding and the outline pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZGouraudShader_HW.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZRecordingGraphPort.h"
#include "CZRecordingImageMap.h"
#include "CZShape.h"
#include "SZDisplayOptions.h"
#include "ZMeshFixture.h"

namespace {

// Wires a mesh, its state and a material into one shape, drawn by the shader under test for a
// camera at the given eye. The port logs its calls as strings, so a test changes something, calls
// Frame, and then reads the log, the arrays and the write counts.
struct SScene {
  CZMeshSurface mesh;
  CZFullKS state;
  CZMaterial material;  // outlives the shape that is one of its owners
  CZShape shape;
  CZFullKS cameraState;
  CZCamera camera;
  SZDisplayOptions options;
  CZGouraudShader_HW shader;
  CZRecordingGraphPort port;

  explicit SScene(const CZVector3& eye) {
    shape.SetKinematicState(&state);
    shape.SetGeometry(&mesh);
    shape.SetMaterial(&material, false);
    cameraState.SetPosition(eye);
    camera.SetKinematicState(&cameraState);
    camera.SetOrthographic(false);
    camera.SetParamLong(kZParamCamQualityMode, 0, 1);  // no edge lines unless a test asks
    options.m_pCamera = &camera;
    options.m_pDefaultMaterial = &material;
    shape.SetShader(0, &shader);
    camera.SetViewerIndex(0);
  }
  // The shader is declared after the shape and so is destroyed before it. Detaching it here leaves
  // the shape no pointer to a dead shader.
  ~SScene() { shape.SetShader(0, nullptr); }
  // Clearing the log first makes Called and Index speak of the latest frame alone. The shader's
  // write counts are not reset and keep adding up.
  void Frame() {
    port.m_Calls.clear();
    shape.DrawGizmo(&options, &port);
  }
  bool Called(const std::string& s) const {
    return std::find(port.m_Calls.begin(), port.m_Calls.end(), s) != port.m_Calls.end();
  }
  // Gives the place of the first matching call, or -1 if there is none. As -1 sorts before every
  // real place, an order check must also make sure that the earlier call exists.
  int Index(const std::string& s) const {
    auto it = std::find(port.m_Calls.begin(), port.m_Calls.end(), s);
    return it == port.m_Calls.end() ? -1 : static_cast<int>(it - port.m_Calls.begin());
  }
  // Returns a copy in the order positions, normals, colours, texture coordinates, so a result kept
  // from before a frame can be subtracted from one taken after it.
  std::vector<int32_t> Writes() const {
    const int32_t* p = shader.GetWriteCounts();
    return {p[0], p[1], p[2], p[3]};
  }
};

// Copies the bytes out, because reading a float through a cast byte pointer could break alignment
// and aliasing rules.
float FloatAt(const uint8_t* p, int32_t nOffset) {
  float f;
  std::memcpy(&f, p + nOffset, sizeof(f));
  return f;
}

}  // namespace

// A lit vertex is 24 bytes, 12 of normal and then 12 of position. Unlit drawing needs a subset of
// that, so the shader keeps the array and moves only the start pointer, while the stride stays 24.
TEST(CZGouraudShaderTest, LightingOffKeepsTheArraysAndOnAgainRewritesOnlyNormals) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.port.EnableLighting();
  s.Frame();
  EXPECT_EQ(s.shader.GetCurrentFormat(), kZVertexN3F_V3F);
  EXPECT_EQ(s.shader.GetQuadCount(), 4);
  EXPECT_EQ(s.Writes(), (std::vector<int32_t>{1, 1, 0, 0}));
  EXPECT_TRUE(s.Called("Interleaved 1 24"));
  EXPECT_TRUE(s.Called("ArrayQuads 4"));
  const uint8_t* pArray = s.shader.GetQuadArray();

  s.port.DisableLighting();
  s.Frame();
  EXPECT_EQ(s.shader.GetCurrentFormat(), kZVertexN3F_V3F);  // kept
  EXPECT_EQ(s.shader.GetWantedFormat(), kZVertexV3F);
  EXPECT_EQ(s.Writes(), (std::vector<int32_t>{1, 1, 0, 0}));  // nothing rebuilt
  EXPECT_TRUE(s.Called("Interleaved 0 24"));
  EXPECT_EQ(s.port.m_pLastArrays, pArray + 12);  // positions of each 24-byte vertex

  s.port.EnableLighting();
  s.Frame();
  EXPECT_EQ(s.shader.GetQuadArray(), pArray);
  // The position count stays at 1 and the array's address is unchanged, so the normals were
  // rewritten in place.
  EXPECT_EQ(s.Writes(), (std::vector<int32_t>{1, 2, 0, 0}));  // normals only
  EXPECT_EQ(s.port.m_pLastArrays, pArray);
  EXPECT_NEAR(FloatAt(pArray, 8), 1.0f, 1e-6f);  // the grid's +z normal
}

// The grid's normal is +z and the eye is at z = -5, so all four quads face away and are dropped
// before they reach the port.
TEST(CZGouraudShaderTest, SingleSidedSeenFromBehindDrawsNoFacesUntilMadeTwoSided) {
  SScene s(CZVector3(0.2f, 0.1f, -5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.port.EnableLighting();
  s.Frame();
  EXPECT_EQ(s.shader.GetQuadCount(), 0);
  // The search is for part of a name, so it rules out quad and line arrays alike.
  for (const std::string& c : s.port.m_Calls) EXPECT_EQ(c.find("Array"), std::string::npos) << c;
  s.mesh.SetParamBool(kZParamSingleSided, false);
  s.Frame();
  EXPECT_EQ(s.shader.GetQuadCount(), 4);
  EXPECT_TRUE(s.Called("ArrayQuads 4"));
  EXPECT_TRUE(s.Called("TwoSided 1"));
  // Two-sided lighting is switched off again within the frame, so it does not leak into whatever
  // is drawn next.
  EXPECT_TRUE(s.Called("TwoSided 0"));
}

// The mesh is two-sided, lit and has edges wanted, so a drawing pass would set two-sided lighting
// and polygon offset. Their absence is then due to the pass alone.
TEST(CZGouraudShaderTest, PickingPassSendsPositionsOnly) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.mesh.SetParamBool(kZParamSingleSided, false);
  s.camera.SetParamLong(kZParamCamQualityMode, 0, 0);  // edges wanted
  s.port.EnableLighting();
  s.options.m_nPass = kZDisplayPassPicking;
  s.Frame();
  // The stride is still that of the lit vertex, but format 0 is sent in place of 1, so the normals
  // in the array are skipped.
  EXPECT_TRUE(s.Called("Interleaved 0 24"));
  EXPECT_FALSE(s.Called("Interleaved 1 24"));
  for (const std::string& c : s.port.m_Calls) {
    EXPECT_EQ(c.find("TwoSided"), std::string::npos) << c;
    EXPECT_EQ(c.find("PolygonOffset"), std::string::npos) << c;
    EXPECT_EQ(c.find("BindTexture"), std::string::npos) << c;
  }
  // The drawing pass of the same shape has both.
  s.options.m_nPass = kZDisplayPassDrawing;
  s.Frame();
  EXPECT_TRUE(s.Called("TwoSided 1"));
  EXPECT_TRUE(s.Called("PolygonOffset 1 1"));
  EXPECT_TRUE(s.Called("PolygonOffset off"));
}

TEST(CZGouraudShaderTest, HalfTransparentVertexColoursCarryHalfAlpha) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.mesh.SetColorMode(2);
  {
    // The block ends the write access before the frame reads the mesh.
    CZGeometryAccess access(&s.mesh, kZAccessWriteColors);
    for (int32_t i = 0; i < s.mesh.GetVertexCount(); ++i) {
      SZVertex& v = s.mesh.GetVertices()[i];
      v.r = 0.2f;
      v.g = 0.4f;
      v.b = 0.6f;
      v.a = 1.0f;
    }
  }
  s.shape.SetTransparency(0.5f);
  s.port.EnableLighting();
  s.Frame();
  ASSERT_EQ(s.shader.GetCurrentFormat(), kZVertexC4F_N3F_V3F);
  ASSERT_EQ(s.shader.GetQuadCount(), 4);
  // Four quads of four corners make 16 vertices. Each has 40 bytes: four colour floats, three of
  // normal and three of position, so offset 4 is green and offset 12 alpha.
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t* v = s.shader.GetQuadArray() + i * 40;
    EXPECT_FLOAT_EQ(FloatAt(v, 12), 0.5f) << i;
    EXPECT_FLOAT_EQ(FloatAt(v, 4), 0.4f) << i;
  }
  // Unlit: bytes, rebuilt in C4UB_V3F with alpha round(0.5 x 255).
  s.port.DisableLighting();
  s.Frame();
  // Byte colours cannot be read out of an array of float colours, so here switching the light off
  // does change the current format, unlike in the test without colours.
  ASSERT_EQ(s.shader.GetCurrentFormat(), kZVertexC4UB_V3F);
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t* v = s.shader.GetQuadArray() + i * 16;
    EXPECT_EQ(v[3], 128) << i;
    // Green is 0.4 x 255 = 102, in the second of the four colour bytes.
    EXPECT_EQ(v[1], 102) << i;
  }
}

// One negative scale factor turns the winding of every face around, so the port is told that
// clockwise is the front for the draw and set back afterwards.
TEST(CZGouraudShaderTest, MirroredTwoSidedLitMeshDrawsClockwiseAndRestores) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.mesh.SetParamBool(kZParamSingleSided, false);
  s.state.SetScale(CZVector3(-1, 1, 1));
  s.port.EnableLighting();
  s.Frame();
  int nCW = s.Index("FrontFaceCW 1");
  int nDraw = s.Index("ArrayQuads 4");
  int nCCW = s.Index("FrontFaceCW 0");
  // Without this check a missing call, at -1, would pass the order test on the next line.
  ASSERT_GE(nCW, 0);
  EXPECT_LT(nCW, nDraw);
  EXPECT_LT(nDraw, nCCW);
  // An even number of mirrors keeps the winding.
  s.state.SetScale(CZVector3(-1, -1, 1));
  s.Frame();
  EXPECT_FALSE(s.Called("FrontFaceCW 1"));
}

namespace {

// Names one change and says by how much each write count must rise in the frame after it.
struct SRebuildCase {
  const char* szChange;
  std::vector<int32_t> expectedDelta;  // positions, normals, colours, uvs
};

}  // namespace

TEST(CZGouraudShaderTest, EachChangeRewritesOnlyItsComponent) {
  // Scale rewrites the normals but not the positions, and a move rewrites nothing, so the
  // positions in the array stay in the mesh's own space.
  const SRebuildCase cases[] = {
      {"colour", {0, 0, 1, 0}}, {"transparency", {0, 0, 1, 0}}, {"scale", {0, 1, 0, 0}},
      {"vertex", {1, 0, 0, 0}}, {"move", {0, 0, 0, 0}},         {"nothing", {0, 0, 0, 0}},
  };
  for (const SRebuildCase& c : cases) {
    // A new scene for each case keeps an earlier change from showing in a later count.
    SScene s(CZVector3(0.2f, 0.1f, 5));
    ZFillGrid(s.mesh, 2, 1.0f);
    s.mesh.SetParamBool(kZParamSingleSided, false);  // no culling: positions alone may change
    s.mesh.SetColorMode(2);
    s.port.EnableLighting();
    s.Frame();
    std::vector<int32_t> before = s.Writes();
    const uint8_t* pArray = s.shader.GetQuadArray();
    // The name "nothing" matches no branch below, so that case draws a second frame with no change
    // at all.
    std::string change = c.szChange;
    if (change == "colour") {
      CZGeometryAccess access(&s.mesh, kZAccessWriteColors);
      s.mesh.GetVertices()[0].r = 0.5f;
    } else if (change == "transparency") {
      s.shape.SetTransparency(0.25f);
    } else if (change == "scale") {
      s.state.SetScale(CZVector3(2, 1, 1));
    } else if (change == "vertex") {
      CZGeometryAccess access(&s.mesh, kZAccessWritePositions);
      s.mesh.GetVertices()[0].z = 0.5f;
    } else if (change == "move") {
      s.state.SetPosition(CZVector3(1, 0, 0));
    }
    s.Frame();
    std::vector<int32_t> after = s.Writes();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k] - before[k], c.expectedDelta[k]) << c.szChange << " " << k;
    // The same address shows that the array was updated in place and not allocated again.
    EXPECT_EQ(s.shader.GetQuadArray(), pArray) << c.szChange;
  }
}

TEST(CZGouraudShaderTest, OutlinePassDrawsSilhouettesAfterAFreshFacing) {
  // A two-sided cube with edge lines: the facing values are not needed for
  // culling, yet the edges read them, so a camera move must refresh them.
  SScene s(CZVector3(5, 4, 3));
  ZFillCube(s.mesh, 1.0f);
  s.mesh.SetParamBool(kZParamSingleSided, false);
  s.camera.SetParamLong(kZParamCamQualityMode, 0, 0);
  s.port.EnableLighting();
  s.Frame();
  ASSERT_TRUE(s.shader.AreEdgesWanted());
  // From (5, 4, 3) three faces of the cube are visible, and their outline is a hexagon of six
  // edges.
  EXPECT_EQ(s.shader.GetFaceEdgeCache().m_nSilhouettes, 6);
  s.options.m_bOutline = true;
  s.Frame();
  EXPECT_TRUE(s.Called("LineWidth 0.1"));
  EXPECT_TRUE(s.Called("Interleaved 1 32"));
  EXPECT_TRUE(s.Called("ArrayLines 6"));
  // The width goes back to 1 after the lines, so later drawing does not inherit the thin one.
  EXPECT_GT(s.Index("LineWidth 1"), s.Index("ArrayLines 6"));
  EXPECT_FALSE(s.Called("ArrayQuads 6"));  // the outline pass draws no faces
  // Face-on, the silhouette is the square of the front face.
  s.cameraState.SetPosition(CZVector3(0, 0, 5));
  // The test moves the camera through its state and raises the flag by hand, which has the facing
  // values worked out again for the new eye.
  s.shader.SetChangeFlags(kZShaderCameraMoved);
  s.Frame();
  EXPECT_EQ(s.shader.GetFaceEdgeCache().m_nSilhouettes, 4);
  EXPECT_TRUE(s.Called("ArrayLines 4"));
}

TEST(CZGouraudShaderTest, ReleaseResourcesFreesEverythingAndTheNextFrameRebuilds) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 2, 1.0f);
  s.port.EnableLighting();
  s.Frame();
  // Nothing else changes between the two frames, so the second must rebuild from the missing array
  // alone.
  s.shader.ReleaseResources();
  EXPECT_EQ(s.shader.GetQuadArray(), nullptr);
  EXPECT_EQ(s.shader.GetCurrentFormat(), kZVertexNone);
  s.Frame();
  EXPECT_EQ(s.shader.GetQuadCount(), 4);
  EXPECT_TRUE(s.Called("ArrayQuads 4"));
}

TEST(CZGouraudShaderTest, TexturedMeshesCarryTheirCoordinatesAndBindTheTexture) {
  SScene s(CZVector3(0.2f, 0.1f, 5));
  ZFillGrid(s.mesh, 1, 1.0f);
  s.mesh.SetTexCoordMode(1);
  {
    CZGeometryAccess access(&s.mesh, kZAccessWriteTexCoords);
    for (int32_t i = 0; i < s.mesh.GetVertexCount(); ++i) {
      // Each of the four vertices gets a different u, from 0 to 0.75, so the order in which the
      // corners were written can be read back.
      s.mesh.GetVertices()[i].u = 0.25f * static_cast<float>(i);
      s.mesh.GetVertices()[i].v = 0.5f;
    }
  }
  CZRecordingImageMap image;
  s.material.SetTextureMap(&image);
  s.material.GetTextureLayer().SetParamBool(kZParamTexEnabled, true);
  s.port.EnableLighting();
  s.Frame();
  ASSERT_EQ(s.shader.GetCurrentFormat(), kZVertexT2F_N3F_V3F);
  // 32 bytes hold two floats of texture coordinates, three of normal and three of position.
  EXPECT_TRUE(s.Called("Interleaved 5 32"));
  EXPECT_EQ(image.m_nBinds, 1);
  EXPECT_EQ(image.m_nUnbinds, 1);
  // Quad corners 0, 1, 3, 2 of the grid: the vertex coordinates in that order.
  const uint8_t* p = s.shader.GetQuadArray();
  const float expected[4] = {0.0f, 0.25f, 0.75f, 0.5f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(FloatAt(p + k * 32, 0), expected[k]) << k;
    EXPECT_FLOAT_EQ(FloatAt(p + k * 32, 4), 0.5f) << k;
  }
  // Sphere mapping generates the coordinates: none in the arrays, the map switched on and off.
  s.material.GetTextureLayer().SetParamBool(kZParamTexSphereMapping, true);
  s.Frame();
  EXPECT_EQ(s.shader.GetWantedFormat(), kZVertexN3F_V3F);
  EXPECT_TRUE(s.Called("SphereMap 1"));
  EXPECT_TRUE(s.Called("SphereMap 0"));
  // The image's counter runs on across frames, so 2 means one bind in each.
  EXPECT_EQ(image.m_nBinds, 2);
  // The image is declared after the scene and is destroyed first, so the material must let go of
  // it here.
  s.material.SetTextureMap(nullptr);
}
