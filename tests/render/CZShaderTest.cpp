// The shader base: the shading-type rule, the vertex-format tables, normal
// pre-scaling against a double-precision inverse-transpose oracle, creation by
// type, light descriptions and the wireframe shader's line style.
#include <gtest/gtest.h>

#include <cmath>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZMeshSurface.h"
#include "CZRecordingGraphPort.h"
#include "CZShader.h"
#include "CZShape.h"
#include "CZWireframeShader.h"
#include "SZDisplayOptions.h"
#include "SZLightDesc.h"
#include "ZMeshFixture.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The rows below fill this by position, so the field order is part of the table: the camera's
// mode, the world's, the material's, then the answer. {6, 3, 2, 3} reads as camera 6, world 3,
// material 2, expecting 3.
struct SCombineCase {
  int32_t nCamera, nWorld, nMaterial, nExpected;
};

}  // namespace

TEST(CZShaderTest, CombineShadingTypeTable) {
  // Camera mode 0 leaves the choice to the material and ignores the world, so {0, 3, 5} gives 5.
  // Mode 4 becomes type 1 whatever the material says. Mode 6 takes the world's mode over a
  // material of 2, but a world mode of 0 or 7 falls back to the material, and a material of 1 or 8
  // wins over a world mode of 3. Camera modes 7, 9 and -1 give 7.
  const SCombineCase cases[] = {
      {0, 0, 2, 2}, {0, 3, 5, 5}, {0, 0, 8, 8},                               // the material's own mode
      {1, 0, 2, 1}, {2, 0, 3, 2}, {3, 0, 2, 3}, {5, 0, 2, 5},  {8, 0, 2, 8},  // the camera's
      {4, 0, 2, 1}, {4, 6, 3, 1},                                             // all wireframe
      {6, 3, 2, 3}, {6, 0, 2, 2}, {6, 7, 2, 2}, {6, 5, 2, 5},  {6, 3, 1, 1},
      {6, 3, 8, 8}, {7, 0, 2, 7}, {9, 0, 2, 7}, {-1, 0, 2, 7},  // no shader
  };
  for (const SCombineCase& c : cases)
    EXPECT_EQ(ZCombineShadingType(c.nCamera, c.nWorld, c.nMaterial), c.nExpected)
        << c.nCamera << " " << c.nWorld << " " << c.nMaterial;
}

TEST(CZShaderTest, VertexSizesPaddingAndStrides) {
  const int32_t sizes[9] = {12, 24, 16, 40, 20, 32, 24, 48, 0};
  // The strides are not the next power of two above the size: 12 bytes grow to 32, not 16, while
  // 16 bytes stay 16. Code 8 is sized 0 and has stride 0.
  const int32_t strides[9] = {32, 32, 16, 64, 32, 32, 32, 64, 0};
  for (int32_t f = 0; f <= 8; ++f) {
    // Starting from -1 exposes a call that leaves the padding unwritten, because the sum with the
    // size would then miss the stride by one.
    int32_t nPadding = -1;
    EXPECT_EQ(ZGetVertexFormatSize(f, &nPadding), sizes[f]) << f;
    EXPECT_EQ(sizes[f] + nPadding, strides[f]) << f;
    EXPECT_EQ(ZGetVertexFormatStride(f), strides[f]) << f;
    EXPECT_EQ(ZGetVertexFormatSize(f), sizes[f]) << f;  // without padding: the bare size
  }
  // Unknown codes are sized 0 and padded 0 rather than divided by.
  for (int32_t f : {-1, 9, 1000}) {
    int32_t nPadding = -1;
    EXPECT_EQ(ZGetVertexFormatSize(f, &nPadding), 0);
    EXPECT_EQ(nPadding, 0);
  }
}

TEST(CZShaderTest, TailOffsetsMatchTheLayouts) {
  // Expected offsets: -1 marks "no tail" (answer 0).
  const int32_t table[8][8] = {
      {0, -1, -1, -1, -1, -1, -1, -1}, {12, 0, -1, -1, -1, -1, -1, -1}, {4, -1, 0, -1, -1, -1, -1, -1},
      {28, 16, -1, 0, -1, -1, -1, -1}, {8, -1, -1, -1, 0, -1, -1, -1},  {20, 8, -1, -1, -1, 0, -1, -1},
      {12, -1, 8, -1, -1, -1, 0, -1},  {36, 24, -1, 8, -1, -1, -1, 0},
  };
  for (int32_t f = 0; f < 8; ++f)
    for (int32_t s = 0; s < 8; ++s) {
      int32_t e = table[f][s] < 0 ? 0 : table[f][s];
      EXPECT_EQ(ZGetVertexFormatOffset(f, s), e) << f << " " << s;
      // A tail ends where the vertex ends.
      if (table[f][s] > 0) {
        // For format 3 holding format 1 the sum is 16 + 24 = 40, the full size of format 3. The
        // bare sizes are used because stride padding comes after the tail.
        EXPECT_EQ(table[f][s] + ZGetVertexFormatSize(s), ZGetVertexFormatSize(f));
      }
    }
  EXPECT_EQ(ZGetVertexFormatOffset(5, 2), 0);
  // Code 8 lies outside the 8 x 8 table, so it needs its own check.
  EXPECT_EQ(ZGetVertexFormatOffset(8, 0), 0);
}

// The prescaled normal has to cancel the later division by the scale. With scale (2, 2, 2) and
// normal (0, 0, 1) the result must be (0, 0, 2), which the division turns back into a unit vector.
// The scales include uneven and negative ones, where a single common factor could hide an error.
TEST(CZShaderTest, PrescaledNormalsComeOutUnitThroughTheInverseTranspose) {
  const CZVector3 scales[] = {{2, 2, 2}, {1, 3, 0.5f}, {-2, 1, 1}, {0.1f, 10, -4}};
  const CZVector3 normals[] = {{0, 0, 1}, {1, 1, 0}, {0.3f, -0.4f, 0.866f}};
  for (const CZVector3& s : scales)
    for (CZVector3 n : normals) {
      n.Normalize();
      CZVector3 inv(1 / s[0], 1 / s[1], 1 / s[2]);
      CZVector3 out;
      ZPrescaleNormal(ZIsNonUnitScale(s), n, s, inv, out);
      // The port multiplies by the inverse transpose of diag(s): divides by s.
      double p[3], len = 0, d[3], dlen = 0;
      for (int i = 0; i < 3; ++i) {
        p[i] = static_cast<double>(out[i]) / s[i];
        len += p[i] * p[i];
        // The reference direction comes from the input normal in double precision and never
        // touches the function's output, so a wrong direction cannot confirm itself.
        d[i] = static_cast<double>(n[i]) / s[i];
        dlen += d[i] * d[i];
      }
      EXPECT_NEAR(len, 1.0, 1e-5);
      // Same direction as the true transformed normal.
      double dot = 0;
      // The length of p was just checked to be 1, so dividing by the length of d alone already
      // gives the cosine between the two.
      for (int i = 0; i < 3; ++i) dot += p[i] * d[i] / std::sqrt(dlen);
      EXPECT_NEAR(dot, 1.0, 1e-5);
    }
  CZVector3 out;
  // The flag decides, not the scale: with false the scale of 3 is ignored and a normal of length 2
  // comes back without being normalised.
  ZPrescaleNormal(false, CZVector3(0, 2, 0), CZVector3(3, 3, 3), CZVector3(1, 1, 1), out);
  EXPECT_EQ(out, CZVector3(0, 2, 0));  // unit scale: unchanged
  ZPrescaleNormal(true, CZVector3(0, 0, 0), CZVector3(3, 1, 1), CZVector3(1 / 3.0f, 1, 1), out);
  EXPECT_EQ(out, CZVector3(0, 0, 0));  // no length: unchanged
  // Deviations of 0.0005 still count as unit scale and 0.002 no longer does, so rounding noise in
  // a scale does not switch prescaling on.
  EXPECT_FALSE(ZIsNonUnitScale(CZVector3(1.0005f, 0.9995f, 1)));
  EXPECT_TRUE(ZIsNonUnitScale(CZVector3(1.002f, 1, 1)));
  // Ordered comparisons with NaN are false, so the check must be written so that a failed
  // comparison means non-unit.
  EXPECT_TRUE(ZIsNonUnitScale(CZVector3(NAN, 1, 1)));
}

TEST(CZShaderTest, CreationByTypeAndTheClassTable) {
  // Callers must expect null: type 7, the "no shader" answer of the combining rule, creates
  // nothing, and neither do 4 and 6, which are camera modes resolved to another type first.
  for (int32_t t : {0, 4, 6, 7, 9, -1}) EXPECT_EQ(ZCreateShader(t, nullptr), nullptr) << t;
  CZShader* pGouraud = ZCreateShader(2, nullptr);
  ASSERT_NE(pGouraud, nullptr);
  EXPECT_EQ(pGouraud->GetClassID(), 54);
  EXPECT_TRUE(pGouraud->SupportsShadingType(6));
  EXPECT_FALSE(pGouraud->SupportsShadingType(1));
  // The created shader belongs to the caller, who deletes it.
  delete pGouraud;
  CZShader* pWire = ZCreateShader(1, nullptr);
  ASSERT_NE(pWire, nullptr);
  EXPECT_EQ(pWire->GetClassID(), 56);
  EXPECT_TRUE(pWire->IsKindOf(52));
  EXPECT_FALSE(pWire->IsKindOf(54));
  EXPECT_EQ(pWire->GetShadingType(), 1);
  EXPECT_TRUE(pWire->SupportsShadingType(1));
  EXPECT_TRUE(pWire->SupportsShadingType(4));
  EXPECT_FALSE(pWire->SupportsShadingType(2));
  EXPECT_EQ(pWire->GetChangeFlags(), 255);
  EXPECT_EQ(pWire->GetNext(), nullptr);
  EXPECT_EQ(pWire->GetPrevious(), nullptr);
  // Nothing has been drawn yet, so releasing must cope with having nothing to release.
  pWire->ReleaseResources();
  delete pWire;
}

TEST(CZShaderTest, ShapeSlotsBindTheShaderToTheGeometry) {
  CZMeshCube cube;
  CZShape shape;
  shape.SetGeometry(&cube);
  CZWireframeShader a, b;
  // Cleared first, so that the 255 checked below can only come from binding the shader to the
  // shape.
  a.ClearChangeFlags();
  shape.SetShader(5, &a);  // past the end: appended as the last entry
  EXPECT_EQ(shape.GetShaderCount(), 1);
  EXPECT_EQ(shape.GetShader(0), &a);
  EXPECT_EQ(a.GetGeometry(), &cube);
  EXPECT_EQ(a.GetChangeFlags(), 255);
  shape.SetShader(1, &b);
  // Setting null empties the slot but keeps it, so b stays at index 1. RemoveShaderAt further down
  // closes the gap instead and moves b to index 0.
  shape.SetShader(0, nullptr);
  EXPECT_EQ(shape.GetShader(0), nullptr);
  EXPECT_EQ(shape.GetShader(1)->AsShader(), &b);
  EXPECT_EQ(shape.GetShader(-1), nullptr);
  EXPECT_EQ(shape.GetShader(2), nullptr);
  shape.RemoveShaderAt(0);
  EXPECT_EQ(shape.GetShader(0), &b);
  // The shaders were declared after the shape and are destroyed before it, so the slots are
  // emptied while both still exist.
  shape.Reset();
  EXPECT_EQ(shape.GetShaderCount(), 0);  // emptied, not deleted: b lives on the stack
}

namespace {

struct SWidthCase {
  float fMaterialWidth;
  bool bOutline;
  float fExpected;
};

}  // namespace

TEST(CZShaderTest, WireframeLineWidthAndColourFromTheMaterial) {
  // The material's width is raised to at least 1 before the outline factor of 1.3 is applied: 0.5
  // becomes 1 and then 1.3, whereas the other order would give 0.65 and end at 1.
  const SWidthCase cases[] = {
      {0.5f, false, 1.0f}, {0.5f, true, 1.3f}, {2.0f, false, 2.0f}, {2.0f, true, 2.6f}};
  for (const SWidthCase& c : cases) {
    CZMeshCube cube;
    cube.Regenerate();
    CZMaterial material;
    material.SetParamFloat(kZParamMatOutlineWidth, 0, c.fMaterialWidth);
    material.SetMainColor(CZColor(0.25f, 0.5f, 0.75f, 1.0f));
    CZShape shape;
    shape.SetGeometry(&cube);
    shape.SetMaterial(&material, false);
    // The material's colour has alpha 1, so the alpha of 0 expected below shows that the shape's
    // transparency decides it.
    shape.SetTransparency(1.0f);
    CZCamera camera;
    camera.SetRenderMode(0);
    SZDisplayOptions options;
    options.m_pCamera = &camera;
    options.m_bOutline = c.bOutline;
    CZWireframeShader shader;
    shape.SetShader(0, &shader);
    camera.SetViewerIndex(0);
    CZRecordingGraphPort port;
    // A width of 3 matches no expected width, which makes the restoring call at the end
    // recognisable. The log is cleared afterwards so that index 0 is the shader's own first call.
    port.SetLineWidth(3.0f);
    port.m_Calls.clear();
    shape.DrawGizmo(&options, &port);
    ASSERT_GE(port.m_Calls.size(), 3u);
    EXPECT_EQ(port.m_Calls[0], "LineWidth " + CZRecordingGraphPort::Num(c.fExpected));
    EXPECT_EQ(port.m_Calls[1], "Color");
    ASSERT_FALSE(port.m_Points.empty());
    const float* rgba = port.m_Points[0].fRGBA;
    EXPECT_FLOAT_EQ(rgba[0], 0.25f);
    EXPECT_FLOAT_EQ(rgba[2], 0.75f);
    EXPECT_EQ(rgba[3], 0.0f);                       // a fully transparent shape: alpha 0
    EXPECT_EQ(port.m_Calls.back(), "LineWidth 3");  // restored
    shape.SetShader(0, nullptr);
  }
  // All-wireframe mode: the viewer's width and colour stay.
  CZMeshCube cube;
  cube.Regenerate();
  CZShape shape;
  shape.SetGeometry(&cube);
  CZCamera camera;
  camera.SetRenderMode(4);
  camera.SetViewerIndex(0);
  SZDisplayOptions options;
  options.m_pCamera = &camera;
  CZWireframeShader shader;
  shape.SetShader(0, &shader);
  CZRecordingGraphPort port;
  shape.DrawGizmo(&options, &port);
  // This loop would also pass on an empty log, which is why the check after it demands that
  // something was drawn.
  for (const std::string& s : port.m_Calls) {
    EXPECT_EQ(s.find("LineWidth"), std::string::npos) << s;
    EXPECT_EQ(s.find("Color"), std::string::npos) << s;
  }
  EXPECT_FALSE(port.m_Calls.empty());  // the geometry drew
}

TEST(CZShaderTest, LightDescriptionsOfLights) {
  CZFullKS state;
  state.SetPosition(CZVector3(1, 2, 3));
  CZSpotLight spot;
  spot.SetKinematicState(&state);
  // Half of 3.5 is 1.75, whose cosine is about -0.18; the description holds 0 instead. The
  // exponent set next is scaled by 128, so 0.5 becomes 64.
  spot.SetConeAngle(3.5f);  // above pi
  spot.SetExponentValue(0.5f);
  SZLightDesc d;
  ZExportLightDesc(&spot, nullptr, 0.25f, d);
  EXPECT_EQ(d.m_pLight, &spot);
  EXPECT_EQ(d.m_bSpot, 1);
  EXPECT_EQ(d.m_bPositional, 1);
  EXPECT_EQ(d.m_bDirectional, 0);
  EXPECT_EQ(d.m_fCosHalfCone, 0.0f);  // never negative
  EXPECT_FLOAT_EQ(d.m_fSpotExponent, 64.0f);
  EXPECT_FLOAT_EQ(d.m_fSourceRadius, 0.25f);
  EXPECT_EQ(d.m_Position, CZVector3(1, 2, 3));
  EXPECT_NEAR(d.m_Direction[2], -1.0f, 1e-6f);
  CZDirectionalLight sun;
  SZLightDesc e;
  // A marker value, so that a write to the position of a directional light would show.
  e.m_Position = CZVector3(9, 9, 9);
  ZExportLightDesc(&sun, nullptr, 0.0f, e);
  EXPECT_EQ(e.m_bDirectional, 1);
  EXPECT_EQ(e.m_fRange, 1.0f);
  EXPECT_EQ(e.m_Position, CZVector3(9, 9, 9));  // left as it was
}

TEST(CZShaderTest, PortLightRecordOfAnEmitter) {
  SZLightDesc d;
  d.m_bSpot = 1;
  d.m_fCosHalfCone = 0.0f;
  d.m_fSpotExponent = 1.0f / 128.0f;
  d.m_fRange = 2.0f;
  d.m_Diffuse[0] = 0.5f;
  d.m_Diffuse[1] = 0.25f;
  d.m_Diffuse[2] = 1.0f;
  SZPortLight r;
  ZFillLightRecordFromDesc(d, r);
  EXPECT_EQ(r.m_bSpot, 1);
  EXPECT_FLOAT_EQ(r.m_fConeAngle, kPi);
  EXPECT_FLOAT_EQ(r.m_fExponentValue, 1.0f / 128.0f);
  EXPECT_FLOAT_EQ(r.m_Specular[1], 0.25f);
  EXPECT_FLOAT_EQ(r.m_Ambient[2], 1.0f);
  EXPECT_EQ(r.m_Ambient[3], 1.0f);
  // Intensity at three times the range is 10 %.
  float fAt = 1.0f / (r.m_fConstantAttenuation + r.m_fQuadraticAttenuation * 36.0f);
  // At distance 6 the divisor must be 10. With a constant term of 1 the quadratic term is 9 / 36 =
  // 0.25, the inverse square of the range 2.
  EXPECT_NEAR(fAt, 0.1f, 1e-6f);
  d.m_fRange = 0.0f;
  ZFillLightRecordFromDesc(d, r);
  // The record is reused from above, so a zero range has to overwrite the old quadratic term and
  // must not be divided by.
  EXPECT_EQ(r.m_fQuadraticAttenuation, 0.0f);
}

TEST(CZShaderTest, LightDescriptionsOfEmittingShapes) {
  struct SCase {
    void (*pfnFill)(CZMeshSurface&);
    uint8_t bPositional, bSpot;
    float fExponent;
  };
  const SCase cases[] = {
      {[](CZMeshSurface& m) { ZFillCube(m, 1.0f); }, 1, 0, 0.0f},              // closed: a point light
      {[](CZMeshSurface& m) { ZFillTube(m, 8, 1.0f, 1.0f); }, 0, 1, 0.0f},     // open: a 180-degree spot
      {[](CZMeshSurface& m) { ZFillGrid(m, 2, 1.0f); }, 0, 1, 1.0f / 128.0f},  // planar: cosine falloff
  };
  for (const SCase& c : cases) {
    CZMeshSurface mesh;
    c.pfnFill(mesh);
    CZFullKS state;
    state.SetPosition(CZVector3(0, 2, 0));
    CZMaterial material;
    material.SetMainColor(CZColor(0.5f, 0.25f, 1.0f, 1.0f));
    material.SetParamFloat(kZParamMatEmissionIntensity, 0, 2.0f);
    material.SetParamFloat(kZParamMatEmissionRange, 0, 3.0f);
    CZShape shape;
    shape.SetKinematicState(&state);
    shape.SetGeometry(&mesh);
    shape.SetMaterial(&material, false);
    SZLightDesc d;
    ZExportShapeLightDesc(&shape, nullptr, 0.5f, d);
    EXPECT_EQ(d.m_pLight, nullptr);
    EXPECT_EQ(d.m_bDirectional, 0);
    EXPECT_EQ(d.m_bPositional, c.bPositional);
    EXPECT_EQ(d.m_bSpot, c.bSpot);
    EXPECT_EQ(d.m_fCosHalfCone, 0.0f);
    EXPECT_FLOAT_EQ(d.m_fSpotExponent, c.fExponent);
    EXPECT_FLOAT_EQ(d.m_fRange, material.GetEmissionRange());
    EXPECT_FLOAT_EQ(d.m_fSourceRadius, 0.5f);
    EXPECT_EQ(d.m_Position, CZVector3(0, 2, 0));
    // Emitting shapes shine along their local +z, while the unrotated spot light in the earlier
    // test points along -z.
    EXPECT_NEAR(d.m_Direction[2], 1.0f, 1e-6f);  // the local +z axis
    EXPECT_FLOAT_EQ(d.m_Diffuse[1], d.m_Ambient[1]);
    // The ratio of red to green, 0.5 to 0.25, survives any common intensity factor, so the check
    // does not depend on how the intensity enters.
    EXPECT_FLOAT_EQ(d.m_Diffuse[0], 2.0f * d.m_Diffuse[1]);
    SZPortLight r;
    ZFillLightRecordFromDesc(d, r);
    EXPECT_NEAR(r.m_fConeAngle, kPi, 1e-6f);  // 180 degrees for every emitter
  }
}
