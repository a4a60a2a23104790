/*
 * Checks how the tracer selects scene shapes, groups them by mesh, builds its trees and traces
 * camera rays, and how it follows later edits of the scene. ZUpdateRayTraceFlags marks the shapes,
 * the shape list takes the traced ones, and the meshes and then the scene tree are built from that
 * list. A shape's place in the list and the index stored in the scene shape must agree, because a
 * hit is reported by index. After an edit the marks are renewed first, then the list, then meshes
 * and tree.
 */
#include "CZRTShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CZCamera.h"
#include "CZClipBox.h"
#include "CZLight.h"
#include "CZRTMaterial.h"
#include "CZRayTracer.h"
#include "ZRTShapeScene.h"
#include "ZRayTraceClassify.h"

namespace {

// Runs the pipeline to the end in one slice.
void RunAll(CZRayTracer& tracer) {
  // A finished pipeline is restarted before it runs again. A failed ASSERT leaves just this
  // helper, so the calling test goes on.
  if (tracer.GetStage() == kZRTStageDone) tracer.Restart(false);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
}

}  // namespace

// Being shown and being traced are separate marks. Each row changes one condition against the
// plain opaque mesh: a transparent shape or colour scheme 1 is still shown but not traced, while
// the rows from "not ray traced" on get neither mark.
TEST(CZRTShapeTest, ClassificationShowsAndTracesByFlagsMaterialAndGeometry) {
  CZRTShapeScene scene;
  CZMaterial* pTraced = scene.AddMaterial(2);
  CZMaterial* pScheme1 = scene.AddMaterial(1);
  CZMaterial* pNotRayTraced = scene.AddMaterial(2);
  pNotRayTraced->SetParamBool(kZParamMatRayTraced, false);
  CZClipBox* pClip = new CZClipBox();
  scene.m_Framework.AddDataMap(pClip, 0);
  struct {
    const char* szName;
    CZGeometry* pGeometry;
    CZMaterial* pMaterial;
    float fTransparency;
    bool bVisible;
    bool bShown, bTraced;
  } cases[] = {
      {"opaque mesh", scene.AddCube(1.0f), pTraced, 0.0f, true, true, true},
      {"just below the traced limit", scene.AddCube(1.0f), pTraced, 0.0099f, true, true, true},
      {"transparent", scene.AddCube(1.0f), pTraced, 0.01f, true, true, false},
      {"nearly invisible", scene.AddCube(1.0f), pTraced, 0.995f, true, false, false},
      {"colour scheme 1", scene.AddCube(1.0f), pScheme1, 0.0f, true, true, false},
      {"not ray traced", scene.AddCube(1.0f), pNotRayTraced, 0.0f, true, false, false},
      {"hidden", scene.AddCube(1.0f), pTraced, 0.0f, false, false, false},
      {"clip box", pClip, pTraced, 0.0f, true, false, false},
      {"no geometry", nullptr, pTraced, 0.0f, true, false, false},
      // No material of its own and no default material.
      {"no material", scene.AddCube(1.0f), nullptr, 0.0f, true, false, false},
  };
  std::vector<CZShape*> shapes;
  for (auto& c : cases) {
    CZShape* pShape = scene.AddShape(c.pGeometry, CZVector3(0, 0, 0), c.pMaterial);
    // Set on the shape, not on the material: most rows share pTraced, and the transparency of one
    // must not reach another.
    pShape->SetTransparency(c.fTransparency);
    pShape->SetFlag(kZObjFlagVisible, c.bVisible);
    shapes.push_back(pShape);
  }
  CZSpotLight* pSpot = new CZSpotLight();
  scene.m_Framework.AddObject(pSpot, 0);
  CZPointLight* pPoint = new CZPointLight();
  scene.m_Framework.AddObject(pPoint, 0);
  // Marks the whole world in one call, so the shapes and lights must be in it, with transparency
  // and visibility set, before this point.
  ZUpdateRayTraceFlags(scene.World(), nullptr);
  for (size_t i = 0; i < shapes.size(); ++i) {
    EXPECT_EQ(shapes[i]->HasRTMark(kZRTMarkShown), cases[i].bShown) << cases[i].szName;
    EXPECT_EQ(shapes[i]->HasRTMark(kZRTMarkTraced), cases[i].bTraced) << cases[i].szName;
  }
  // Lights differ by kind: the spot light is shown but not traced, and the point light gets
  // neither mark.
  EXPECT_TRUE(pSpot->HasRTMark(kZRTMarkShown));
  EXPECT_FALSE(pSpot->HasRTMark(kZRTMarkTraced));
  EXPECT_FALSE(pPoint->HasRTMark(kZRTMarkShown));
  // A default material stands in for a shape without one.
  EXPECT_TRUE(ZIsRayTraceable(shapes.back(), pTraced, ZClassifyForRayTracing(shapes.back(), pTraced)));

  // The shape list takes exactly the traced ones, in world order, and each
  // scene shape learns its index.
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 16, 8, &clock);
  RunAll(tracer);
  // Of the ten shapes the first two are left: transparency 0.0099 is just under the 0.01 that
  // shuts the third one out.
  ASSERT_EQ(tracer.GetShapes().size(), 2u);
  EXPECT_EQ(tracer.GetShapes()[0]->GetShape(), shapes[0]);
  EXPECT_EQ(tracer.GetShapes()[1]->GetShape(), shapes[1]);
  EXPECT_EQ(shapes[1]->GetRTIndex(), 1);
  // -1 marks a shape that is not in the list.
  EXPECT_EQ(shapes[2]->GetRTIndex(), -1);
  // Two shapes share one ray-tracer material: the list and both shapes hold it.
  EXPECT_EQ(tracer.GetShapes()[0]->m_pMaterial, tracer.GetShapes()[1]->m_pMaterial);
  EXPECT_EQ(tracer.GetShapes()[0]->m_pMaterial->GetRefCount(), 3);
  // Materials enter the tracer through traced shapes, so the other two scene materials have no
  // entry.
  EXPECT_EQ(tracer.GetMaterials().size(), 1u);
}

// The reserve is the larger of 100 and a third of the world's object count, rounded down: 302 / 3
// gives 100 and 303 / 3 gives 101. It follows the objects, not the shapes that end up traced; the
// ones added here have no geometry.
TEST(CZRTShapeTest, ShapeListReservesAThirdOfLargeWorlds) {
  const struct {
    int nObjects;
    size_t nReserved;
  } cases[] = {{10, 100}, {302, 100}, {303, 101}, {600, 200}};
  for (const auto& c : cases) {
    CZRTShapeScene scene;
    // The camera is one object of the world.
    for (int i = 1; i < c.nObjects; ++i) scene.AddShape(nullptr, CZVector3(0, 0, 0), nullptr);
    ASSERT_EQ(scene.World()->GetObjects().GetCount(), c.nObjects);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 8, 8, &clock);
    tracer.BuildShapeList();
    EXPECT_EQ(tracer.GetShapeCapacity(), c.nReserved) << c.nObjects;
  }
}

// Shapes are grouped by the identity of their geometry, not by its content: the two cubes are
// equal in size but make two meshes. Groups stand in the order in which their geometry is first
// met, so pShared comes first, with shapes 0 and 2.
TEST(CZRTShapeTest, MeshesGroupShapesByGeometry) {
  CZRTShapeScene scene;
  CZMaterial* pMaterial = scene.AddMaterial();
  CZMeshSurface* pShared = scene.AddCube(1.0f);
  CZMeshSurface* pOwn = scene.AddCube(1.0f);
  scene.AddShape(pShared, CZVector3(-3, 0, 0), pMaterial);
  scene.AddShape(pOwn, CZVector3(0, 0, 0), pMaterial);
  scene.AddShape(pShared, CZVector3(3, 0, 0), pMaterial);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  RunAll(tracer);
  ASSERT_EQ(tracer.GetMeshes().size(), 2u);
  EXPECT_EQ(tracer.GetMeshes()[0]->m_pMesh, pShared);
  ASSERT_EQ(tracer.GetMeshes()[0]->m_Shapes.size(), 2u);
  EXPECT_EQ(tracer.GetMeshes()[0]->m_Shapes[1], tracer.GetShapes()[2]);
  EXPECT_EQ(tracer.GetMeshes()[1]->m_pMesh, pOwn);
  EXPECT_EQ(tracer.GetMeshes()[1]->m_Shapes.size(), 1u);
  // The mesh trees were built with the mesh parameters; the accesses around
  // the stages are balanced.
  EXPECT_EQ(tracer.GetMeshTreeParams().m_nLeafItemLimit, 2u);
  EXPECT_EQ(tracer.GetMeshTreeParams().m_fIntersectionCost, 80.0f);
  EXPECT_EQ(pShared->GetAccessDepth(), 0);
  // Per-vertex normals: positions, both normals and faces.
  EXPECT_EQ(tracer.GetMeshes()[0]->GetAccessWord(), 0x1007u);
}

TEST(CZRTShapeTest, SceneTreeDepthAndMeasuresFollowTheShapes) {
  const struct {
    int nShapes;
    uint32_t nDepth;
  } cases[] = {{1, 2}, {1000, 20}};
  // The cubes have side 1. With 1000 of them, spaced by 2, x covers ten columns and y a hundred
  // rows, so the longest side of the box is 99 x 2 + 1 = 199.
  for (const auto& c : cases) {
    CZRTShapeScene scene;
    CZMaterial* pMaterial = scene.AddMaterial();
    CZMeshSurface* pCube = scene.AddCube(0.5f);
    for (int i = 0; i < c.nShapes; ++i)
      scene.AddShape(pCube,
                     CZVector3(static_cast<float>(i % 10) * 2.0f, static_cast<float>(i / 10) * 2.0f, 0),
                     pMaterial);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 8, 8, &clock);
    RunAll(tracer);
    EXPECT_EQ(tracer.GetSceneTreeParams().m_nMaxDepth, c.nDepth) << c.nShapes;
    EXPECT_EQ(tracer.GetSceneTreeParams().m_nMaxBadSplits, 2u);
    // The largest side of the scene's box.
    float fSide = c.nShapes == 1 ? 1.0f : 199.0f;
    // The tolerances grow with the scene, as float rounding does with larger coordinates. For side
    // 199 the two epsilons are 0.000199 and 0.0199, and the span is 398.
    EXPECT_NEAR(tracer.GetEpsilon(), 1e-6f * fSide, 1e-9f) << c.nShapes;
    EXPECT_NEAR(tracer.GetEpsilon4(), 1e-4f * fSide, 1e-7f) << c.nShapes;
    EXPECT_NEAR(tracer.GetSceneSpan(), 2.0f * fSide, 1e-3f) << c.nShapes;
  }
}

TEST(CZRTShapeTest, CameraRaysSpanTheViewAndHitTheShapeInFront) {
  CZRTShapeScene scene;
  scene.m_pCamera->SetOrthographic(false);
  CZMaterial* pMaterial = scene.AddMaterial();
  CZShape* pNear = scene.AddShape(scene.AddCube(3.0f), CZVector3(0, 0, 0), pMaterial);
  scene.AddShape(scene.AddCube(3.0f), CZVector3(0, 0, -10), pMaterial);
  CZStepClock clock;
  CZRayTracer tracer;
  const int32_t w = 32, h = 24;
  scene.Configure(&tracer, false, w, h, &clock);
  RunAll(tracer);
  // The spans run between the first and the last pixel; row 0 is the bottom.
  SZRay ray;
  tracer.MakeCameraRay(static_cast<float>(w - 1), 0.0f, 0.0f, 0.0f, ray);
  // A pixel lies x / w of the way along the span, so pixel 31 of 32 is at 31/32 of it and not at
  // its end.
  CZVector3 expected = tracer.GetCorner() + tracer.GetSpanX() * (static_cast<float>(w - 1) / w);
  // m_fLength keeps the length the direction had before it was made a unit vector.
  EXPECT_NEAR(ray.m_fLength, expected.Length(), 1e-4f);
  CZVector3 unit = expected / expected.Length();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ray.m_Direction[k], unit[k], 1e-5f);
  EXPECT_GT(tracer.GetSpanX()[0], 0.0f);
  EXPECT_GT(tracer.GetSpanY()[1], 0.0f);
  EXPECT_EQ(ray.m_nCullMode, kZCullFront);

  // The middle pixel's ray meets the near cube's front face at z = 3.
  CZRTTaskData_Traversal traversal;
  // The stacks are sized before the first trace. A run leaves the meshes closed, so they are
  // opened around the trace calls and closed again after them.
  traversal.SizeStacks(64, 64);
  tracer.OpenMeshes();
  tracer.MakeCameraRay(w / 2.0f, h / 2.0f, 0.0f, 0.0f, ray);
  SZRayHit hit;
  int32_t nShape = -1;
  SZRTSurface surface;
  ASSERT_TRUE(tracer.TraceRay(ray, traversal, hit, nShape, &surface, true));
  EXPECT_EQ(nShape, pNear->GetRTIndex());
  // Distance along the unit direction times its z part is the depth covered: from the eye at z =
  // 10 to the face at z = 3 it is -7. The far cube's front face, at z = -7, would give -17.
  EXPECT_NEAR(ray.m_fNearest * ray.m_Direction[2], -7.0f, 1e-3f);
  EXPECT_NEAR(surface.m_Position[2], 3.0f, 1e-4f);
  EXPECT_NEAR(surface.m_GeometricNormal[2], 1.0f, 1e-4f);
  // Untextured: no differentials.
  EXPECT_TRUE(surface.m_bNoDifferentials);
  // A ray beside both cubes misses.
  tracer.MakeCameraRay(0.0f, 0.0f, 0.0f, 0.0f, ray);
  EXPECT_FALSE(tracer.TraceRay(ray, traversal, hit, nShape, nullptr, true));
  tracer.CloseMeshes();
}

// Which pixels a traced cube covers must match the camera's own projection
// (the one OpenGL draws with), in both projections.
TEST(CZRTShapeTest, TracedSilhouetteMatchesTheCameraProjection) {
  // The camera's projection supplies the expected rectangle, and each pixel's ray is judged
  // against it, so a wrong ray origin, span or pixel scale shows up as wrong pixels.
  const struct {
    const char* szName;
    bool bOrthographic;
  } cases[] = {{"perspective", false}, {"orthographic", true}};
  for (const auto& c : cases) {
    CZRTShapeScene scene;
    CZCamera* pCamera = scene.m_pCamera;
    pCamera->SetOrthographic(c.bOrthographic);
    if (c.bOrthographic)
      pCamera->SetViewSize(8.0f);
    else
      pCamera->SetFieldOfView(0.6f);
    CZMaterial* pMaterial = scene.AddMaterial();
    // Off centre, so that a wrong ray origin also shifts the picture.
    const CZVector3 centre(1.5f, -0.75f, 0.0f);
    const float fHalf = 1.0f;
    scene.AddShape(scene.AddCube(fHalf), centre, pMaterial);
    CZStepClock clock;
    CZRayTracer tracer;
    const int32_t w = 64, h = 48;
    scene.Configure(&tracer, false, w, h, &clock);
    RunAll(tracer);
    // The front face bounds the silhouette in both projections.
    SZViewportRect viewport = {0, 0, w, h};
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int k = 0; k < 4; ++k) {
      // Bits 0 and 1 of k pick the signs for x and y, while z stays on the front face: k = 1 gives
      // (2.5, -1.75, 1).
      CZVector3 corner = centre + CZVector3(k & 1 ? fHalf : -fHalf, k & 2 ? fHalf : -fHalf, fHalf);
      CZVector3 window;
      ASSERT_EQ(pCamera->WorldToWindowInViewport(corner, viewport, window), 1) << c.szName;
      x0 = std::min(x0, window[0]);
      x1 = std::max(x1, window[0]);
      y0 = std::min(y0, window[1]);
      y1 = std::max(y1, window[1]);
    }
    // The inner zone loses a pixel on each side, so the rectangle must be wide enough for pixels
    // to remain there to be tested.
    ASSERT_GT(x1 - x0, 8.0f) << c.szName;
    CZRTTaskData_Traversal traversal;
    traversal.SizeStacks(64, 64);
    tracer.OpenMeshes();
    int nWrong = 0, nHits = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // The window point a pixel's ray passes through (row 0 at the bottom).
        float px = static_cast<float>(x) * (w - 1) / w, py = static_cast<float>(y) * (h - 1) / h;
        // A band of one pixel on either side of each edge is left undecided, since a small error
        // may tip such a ray either way. The scaled position matters too: pixel 63 looks through
        // window x = 63 x 63 / 64, about 62.02.
        bool bInside = px > x0 + 1.0f && px < x1 - 1.0f && py > y0 + 1.0f && py < y1 - 1.0f;
        bool bOutside = px < x0 - 1.0f || px > x1 + 1.0f || py < y0 - 1.0f || py > y1 + 1.0f;
        SZRay ray;
        tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
        SZRayHit hit;
        int32_t nShape = -1;
        SZRTSurface surface;
        bool bHit = tracer.TraceRay(ray, traversal, hit, nShape, &surface, true);
        nHits += bHit;
        if ((bInside && !bHit) || (bOutside && bHit)) ++nWrong;
        // What lies inside is the front face.
        if (bInside && bHit) {
          EXPECT_NEAR(surface.m_Position[2], fHalf, 1e-4f) << c.szName;
        }
      }
    }
    tracer.CloseMeshes();
    EXPECT_EQ(nWrong, 0) << c.szName;
    // A rectangle a by b that grows by one pixel on each side gains 2 (a + b) + 4 pixels, which is
    // the error allowed here. The count also covers the undecided band, which nWrong passes over.
    EXPECT_NEAR(nHits, (x1 - x0) * (y1 - y0), 2.0f * ((x1 - x0) + (y1 - y0)) + 4.0f) << c.szName;
  }
}

// The offset rays of a camera ray land where the neighbouring pixels' rays
// do: parallel offsets for an orthographic camera, rays from the eye else.
TEST(CZRTShapeTest, OffsetRaysFollowTheNeighbouringPixels) {
  // The tolerance is a fraction of the distance between neighbouring pixels' points on the plane.
  // Perspective is allowed 2 percent; parallel rays are shifted evenly and have to match far more
  // closely.
  const struct {
    const char* szName;
    bool bOrthographic;
    float fTolerance;
  } cases[] = {{"perspective", false, 2e-2f}, {"orthographic", true, 1e-4f}};
  for (const auto& c : cases) {
    CZRTShapeScene scene;
    scene.m_pCamera->SetOrthographic(c.bOrthographic);
    if (c.bOrthographic)
      scene.m_pCamera->SetViewSize(8.0f);
    else
      scene.m_pCamera->SetFieldOfView(0.6f);
    scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, 0), scene.AddMaterial());
    CZStepClock clock;
    CZRayTracer tracer;
    const int32_t w = 64, h = 48;
    scene.Configure(&tracer, false, w, h, &clock);
    RunAll(tracer);
    // Where a ray meets the plane z = 0.
    auto onPlane = [](const CZVector3& origin, const CZVector3& direction) {
      // Solves origin z + s x direction z = 0 for s: from z = 4 with direction z = -1, s is 4. A
      // ray parallel to the plane would divide by zero, so it must not be passed.
      return origin + direction * (-origin[2] / direction[2]);
    };
    SZRay ray, right, up;
    tracer.MakeCameraRay(40.0f, 30.0f, 0.0f, 0.0f, ray);
    tracer.MakeCameraRay(41.0f, 30.0f, 0.0f, 0.0f, right);
    tracer.MakeCameraRay(40.0f, 31.0f, 0.0f, 0.0f, up);
    CZVector3 ox, dx, oy, dy;
    // Gets the finished ray and no pixel position, so its offset rays are checked against those
    // made for column 41 and row 31.
    tracer.ComputeRayDifferentialRays(ray, ox, dx, oy, dy);
    CZVector3 hitPoint = onPlane(ray.m_Origin, ray.m_Direction);
    CZVector3 expectedX = onPlane(right.m_Origin, right.m_Direction) - hitPoint;
    CZVector3 expectedY = onPlane(up.m_Origin, up.m_Direction) - hitPoint;
    CZVector3 gotX = onPlane(ox, dx) - hitPoint, gotY = onPlane(oy, dy) - hitPoint;
    // With no distance between the neighbouring points the relative limits below would mean
    // nothing.
    ASSERT_GT(expectedX.Length(), 1e-3f) << c.szName;
    EXPECT_LT((gotX - expectedX).Length(), c.fTolerance * expectedX.Length()) << c.szName;
    EXPECT_LT((gotY - expectedY).Length(), c.fTolerance * expectedY.Length()) << c.szName;
    if (c.bOrthographic) {
      // For parallel rays the origin alone shifts, so the directions must be equal to the last
      // bit.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(dx[k], ray.m_Direction[k]) << c.szName;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(dy[k], ray.m_Direction[k]) << c.szName;
    }
  }
}

TEST(CZRTShapeTest, RayDifferentialsOnAPlane) {
  // The world offsets are the same in each row, dP/dx = (0.5, 0, 0) and dP/dy = (0, 0.25, 0);
  // expressing them in the texture axes gives the four derivatives. With dP/du = (0.5, 0, 0),
  // du/dx is 0.5 / 0.5 = 1. The axes (1, 0, 0) and (2, 0, 0) are parallel and have no unique
  // solution, hence the fixed result.
  struct {
    CZVector3 dPdu, dPdv;
    float fDuDx, fDvDx, fDuDy, fDvDy;
  } cases[] = {
      // Texture axes along x and y: du/dx follows dP/dx.
      {CZVector3(1, 0, 0), CZVector3(0, 1, 0), 0.5f, 0.0f, 0.0f, 0.25f},
      // u twice as fast along x.
      {CZVector3(0.5f, 0, 0), CZVector3(0, 1, 0), 1.0f, 0.0f, 0.0f, 0.25f},
      // A singular frame falls back to the identity.
      {CZVector3(1, 0, 0), CZVector3(2, 0, 0), 1.0f, 0.0f, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SZRTSurface surface;
    surface.m_Position = CZVector3(0, 0, 0);
    surface.m_ShadingNormal = CZVector3(0, 0, 1);
    surface.m_dPdu = c.dPdu;
    surface.m_dPdv = c.dPdv;
    // Offset rays from (0, 0, 4) meeting the plane at (0.5, 0, 0) and (0, 0.25, 0).
    CZVector3 origin(0, 0, 4);
    // The directions need no unit length: one step of (0.5, 0, -4) from z = 4 lands on the plane
    // at x = 0.5.
    ZComputeRayDifferentials(surface, origin, CZVector3(0.5f, 0, -4), origin, CZVector3(0, 0.25f, -4), true);
    EXPECT_FALSE(surface.m_bNoDifferentials);
    EXPECT_NEAR(surface.m_dPdx[0], 0.5f, 1e-6f);
    EXPECT_NEAR(surface.m_dPdy[1], 0.25f, 1e-6f);
    EXPECT_NEAR(surface.m_fDuDx, c.fDuDx, 1e-5f);
    EXPECT_NEAR(surface.m_fDvDx, c.fDvDx, 1e-5f);
    EXPECT_NEAR(surface.m_fDuDy, c.fDuDy, 1e-5f);
    EXPECT_NEAR(surface.m_fDvDy, c.fDvDy, 1e-5f);
  }
  // An offset ray along the plane gives no offset.
  SZRTSurface surface;
  surface.m_ShadingNormal = CZVector3(0, 0, 1);
  // Both directions are at right angles to the normal, so finding the plane would divide by zero;
  // zero offsets must come out instead of infinity or NaN.
  ZComputeRayDifferentials(surface, CZVector3(0, 0, 1), CZVector3(1, 0, 0), CZVector3(0, 0, 1),
                           CZVector3(0, 1, 0), false);
  EXPECT_EQ(surface.m_dPdx, CZVector3(0, 0, 0));
  EXPECT_EQ(surface.m_dPdy, CZVector3(0, 0, 0));
}

// The map is indexed by the old list position and holds the new one, or -1 for a shape that has
// left. Survivors close up in their old order and new shapes follow: old shape 2 moves to 1 and
// the new cube gets 2.
TEST(CZRTShapeTest, IncrementalUpdateKeepsRemapsAndAppends) {
  CZRTShapeScene scene;
  CZMaterial* pMaterial = scene.AddMaterial();
  std::vector<CZShape*> shapes;
  for (int i = 0; i < 4; ++i)
    shapes.push_back(scene.AddShape(scene.AddCube(0.5f), CZVector3(i * 2.0f, 0, 0), pMaterial));
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  RunAll(tracer);
  ASSERT_EQ(tracer.GetShapes().size(), 4u);
  // Shape 1 turns transparent, shape 3 is deleted, a new one appears.
  shapes[1]->SetTransparency(0.5f);
  // shapes[3] must not be used after this; the list update has to find the loss without it.
  scene.m_Framework.DeleteObject(shapes[3], false);
  CZShape* pNew = scene.AddShape(scene.AddCube(0.5f), CZVector3(0, 3, 0), pMaterial);
  // Comes before the list update, which goes by the marks: they tell it that shape 1 leaves and
  // that the new one enters.
  ZUpdateRayTraceFlags(scene.World(), nullptr);
  std::vector<int32_t> map;
  tracer.UpdateShapeList(&map);
  EXPECT_EQ(map, (std::vector<int32_t>{0, -1, 1, -1}));
  ASSERT_EQ(tracer.GetShapes().size(), 3u);
  EXPECT_EQ(tracer.GetShapes()[1]->GetShape(), shapes[2]);
  EXPECT_EQ(shapes[2]->GetRTIndex(), 1);
  EXPECT_EQ(shapes[1]->GetRTIndex(), -1);
  EXPECT_EQ(tracer.GetShapes()[2]->GetShape(), pNew);
  EXPECT_EQ(pNew->GetRTIndex(), 2);
  // The rebuilt scene traces the new shape.
  tracer.BuildMeshes();
  tracer.BuildSceneTree();
  // Each listed shape is one item of the tree, so the count must follow the list.
  EXPECT_EQ(tracer.GetSceneTree().GetItemCount(), 3u);
}

// DetectChanges compares the scene with what was last converted. It returns true after an edit,
// and once a new run has taken the edit in, the next call returns false.
TEST(CZRTShapeTest, ChangesOfTheConvertedSceneAreDetected) {
  CZRTShapeScene scene;
  CZMaterial* pMaterial = scene.AddMaterial();
  CZShape* pA = scene.AddShape(scene.AddCube(0.5f), CZVector3(-1, 0, 0), pMaterial);
  CZShape* pB = scene.AddShape(scene.AddCube(0.5f), CZVector3(1, 0, 0), pMaterial);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 8, 8, &clock);
  RunAll(tracer);
  bool bStale = false;
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
  CZObjectPtrFArray moved;
  EXPECT_FALSE(tracer.ListMovedShapes(&moved));

  // A move: listed, and the scene tree is marked.
  static_cast<CZFullKS*>(pB->GetKinematicState())->SetPosition(CZVector3(2, 0, 0));
  // Listing the moved shapes must not use up the change: DetectChanges, called after it, still has
  // to report the move.
  EXPECT_TRUE(tracer.ListMovedShapes(&moved));
  ASSERT_EQ(moved.GetCount(), 1);
  EXPECT_EQ(moved.GetAt(0), pB);
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  EXPECT_TRUE(tracer.GetRedoMark(kZRTRedoSceneTree));
  RunAll(tracer);
  EXPECT_FALSE(tracer.DetectChanges(&bStale));

  // A shape turning transparent leaves the list; after the image is done the
  // update is incremental and its index map kept.
  pA->SetTransparency(0.5f);
  // ZUpdateRayTraceFlags is not called here, so DetectChanges itself has to notice the new
  // transparency and update the list. In the map, old shape 0 is gone and old shape 1 is now 0.
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  ASSERT_EQ(tracer.GetShapes().size(), 1u);
  EXPECT_EQ(tracer.GetShapes()[0]->GetShape(), pB);
  EXPECT_EQ(tracer.GetShapeRemap(), (std::vector<int32_t>{-1, 0}));
  RunAll(tracer);
  EXPECT_EQ(tracer.GetSceneTree().GetItemCount(), 1u);
  // A deleted shape goes too, and nothing is left that points at it.
  scene.m_Framework.DeleteObject(pB, false);
  EXPECT_TRUE(tracer.DetectChanges(&bStale));
  EXPECT_TRUE(tracer.GetShapes().empty());
  // A scene with no traced shape left must still run through to the end.
  RunAll(tracer);
  EXPECT_FALSE(tracer.DetectChanges(&bStale));
}

// Each row deletes something pVictim refers to after the tracer has converted it. Without geometry
// or material the shape is no longer traced, as no default material steps in; without its
// kinematic state it stays in the list.
TEST(CZRTShapeTest, DeletingWhatTheShapesReferToLeavesNothingDangling) {
  const struct {
    const char* szName;
    int nDelete;  // 0 the geometry, 1 the material, 2 the kinematic state
    size_t nShapesAfter;
  } cases[] = {{"geometry", 0, 1}, {"material", 1, 1}, {"state", 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    CZRTShapeScene scene;
    CZMaterial* pShared = scene.AddMaterial();
    CZMaterial* pOwn = scene.AddMaterial();
    CZMeshSurface* pMesh = scene.AddCube(0.5f);
    CZShape* pVictim = scene.AddShape(pMesh, CZVector3(-1, 0, 0), pOwn);
    // Shares neither mesh nor material with the victim, so this shape has to survive each row.
    scene.AddShape(scene.AddCube(0.5f), CZVector3(1, 0, 0), pShared);
    CZStepClock clock;
    CZRayTracer tracer;
    scene.Configure(&tracer, false, 16, 16, &clock);
    RunAll(tracer);
    ASSERT_EQ(tracer.GetShapes().size(), 2u);
    ASSERT_EQ(tracer.GetMaterials().size(), 2u);
    if (c.nDelete == 0) scene.m_Framework.DeleteEntity(pMesh);
    if (c.nDelete == 1) scene.m_Framework.DeleteEntity(pOwn);
    if (c.nDelete == 2) scene.m_Framework.DeleteEntity(pVictim->GetKinematicState());
    bool bStale = false;
    tracer.DetectChanges(&bStale);
    RunAll(tracer);
    EXPECT_EQ(tracer.GetShapes().size(), c.nShapesAfter);
    // Whatever is left traces; a material nobody uses is let go.
    for (const CZRTShape* pShape : tracer.GetShapes()) {
      ASSERT_NE(pShape->GetShape(), nullptr);
      ASSERT_NE(pShape->GetMesh(), nullptr);
    }
    // A count of 1 would be the list's own reference; more than that means a shape still uses the
    // material.
    for (const CZRTMaterial* pMaterial : tracer.GetMaterials()) EXPECT_GT(pMaterial->GetRefCount(), 1);
    EXPECT_FALSE(tracer.DetectChanges(&bStale));
  }
}

TEST(CZRTShapeTest, ANewShapeFlagsTheTilesUnderItsBox) {
  CZRTShapeScene scene;
  scene.m_pCamera->SetOrthographic(false);
  scene.m_pCamera->SetFieldOfView(0.9f);
  CZMaterial* pMaterial = scene.AddMaterial();
  scene.AddShape(scene.AddCube(0.5f), CZVector3(0, 0, 0), pMaterial);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 64, 64, &clock);
  RunAll(tracer);
  // 64 x 64 pixels make 8 x 8 tiles of 8 pixels a side, with tile i in column i % 8 and row i / 8.
  // The finished run must leave no flag up, or the flags counted below would not come from the new
  // shape.
  ASSERT_EQ(tracer.GetTileCount(), 64);
  for (uint8_t n : tracer.GetTileFlags()) ASSERT_EQ(n, 0);
  // A small cube in the view's upper right: its tiles only, there.
  scene.AddShape(scene.AddCube(0.3f), CZVector3(2.0f, 2.0f, 0), pMaterial);
  ZUpdateRayTraceFlags(scene.World(), nullptr);
  // Null is allowed when the caller wants no index map. The update flags the tiles as it adds the
  // shape, with no new run in between.
  tracer.UpdateShapeList(nullptr);
  ASSERT_EQ(tracer.GetShapes().size(), 2u);
  int nFlagged = 0;
  for (int32_t i = 0; i < 64; ++i) {
    uint8_t n = tracer.GetTileFlags()[i];
    if (n == 0) continue;
    ++nFlagged;
    EXPECT_EQ(n, 0x03) << i;
    // Row 0 is the bottom of the view.
    EXPECT_GE(i % 8, 4) << i;
    EXPECT_GE(i / 8, 4) << i;
  }
  EXPECT_GT(nFlagged, 0);
  // The upper right quarter holds 4 x 4 = 16 tiles, so flagging the whole of it would be too
  // coarse for so small a cube.
  EXPECT_LT(nFlagged, 16);
}

TEST(CZRTShapeTest, RaysPassAShapeDeletedWhileTheTreeStands) {
  CZRTShapeScene scene;
  scene.m_pCamera->SetOrthographic(false);
  scene.m_pCamera->SetFieldOfView(0.9f);
  CZMaterial* pMaterial = scene.AddMaterial();
  CZShape* pNear = scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, 0), pMaterial);
  CZShape* pFar = scene.AddShape(scene.AddCube(1.0f), CZVector3(0, 0, -5), pMaterial);
  CZStepClock clock;
  CZRayTracer tracer;
  scene.Configure(&tracer, false, 16, 16, &clock);
  RunAll(tracer);
  CZRTTaskData_Traversal traversal;
  traversal.SizeStacks(64, 64);
  SZRay ray;
  SZRayHit hit;
  int32_t nShape = -1;
  tracer.MakeCameraRay(8.0f, 8.0f, 0.0f, 0.0f, ray);
  // The meshes are not opened here and the last argument is false, where the tests that call
  // OpenMeshes themselves pass true.
  ASSERT_TRUE(tracer.TraceRay(ray, traversal, hit, nShape, nullptr, false));
  EXPECT_EQ(nShape, pNear->GetRTIndex());
  // The tree still names the deleted shape's item; the ray goes on to the far one.
  scene.m_Framework.DeleteObject(pNear, false);
  // The ray is made anew because the first trace left its hit distance, about 9, in m_fNearest,
  // and the far cube lies farther away than that.
  tracer.MakeCameraRay(8.0f, 8.0f, 0.0f, 0.0f, ray);
  // Neither the list nor the tree is rebuilt after the deletion, so the traversal itself has to
  // skip the dead item and go on, not stop there or report a miss.
  ASSERT_TRUE(tracer.TraceRay(ray, traversal, hit, nShape, nullptr, false));
  EXPECT_EQ(nShape, pFar->GetRTIndex());
  // From the eye at z = 10 to the far cube's front face at z = -4 is a depth of 14.
  EXPECT_NEAR(ray.m_fNearest * -ray.m_Direction[2], 14.0f, 1e-3f);
}
