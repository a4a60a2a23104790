// What a stream can do to the traced scene while an image is under way:
// delete or replace each kind of entity the converted scene refers to between
// slices, and hostile values in the scene from the start. Each must end in a
// finished, finite picture (the sanitizer build catches stale reads).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "CZLight.h"
#include "CZOri.h"
#include "CZRTShape.h"
#include "CZRayTracer.h"
#include "CZTextureBuffer.h"
#include "CZViewerMgr.h"
#include "ZPixelFormat.h"
#include "ZRTShapeScene.h"
#include "ZRTStageImage.h"
#include "ZStartViewerServices.h"

namespace {

// NaN compares false with everything, itself included, so a range test such as x < 0 lets it
// through; that makes it the harshest value to feed the scene.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A grid under a cube lit by a sun and a point light, traced with the
// defaults (photons, antialiasing) at a small size.
struct SZLifeScene {
  // Builds the whole scene before any tracer sees it. Parameter 30003301 picks the multipass mode
  // and 30003302 sets two passes. Every pointer kept below refers to something registered with the
  // scene's framework, which is how the tests can delete it later.
  explicit SZLifeScene(bool bMultiPass) {
    // A perspective view, so that the field of view matters to the picture and the NaN cases for
    // it have something to upset.
    scene.m_pCamera->SetOrthographic(false);
    scene.m_pCamera->SetFieldOfView(0.8f);
    scene.SetParam(30003301, bMultiPass);
    scene.SetParam(30003302, 2);
    pSun = new CZDirectionalLight();
    CZFullKS* pState = scene.AddState(CZVector3(0, 0, 5));
    CZOri tilt;
    tilt.SetAxisAngle(CZVector3(0, 1, 0), 0.4f);
    pState->SetRotation(tilt);
    pSun->SetKinematicState(pState);
    const float white[4] = {1, 1, 1, 1};
    pSun->SetColor(1, white);
    scene.m_Framework.AddObject(pSun, 0);
    pPoint = new CZPointLight();
    pPoint->SetKinematicState(scene.AddState(CZVector3(1, 1, 4)));
    pPoint->SetColor(1, white);
    scene.m_Framework.AddObject(pPoint, 0);
    pGridMesh = new CZMeshSurface();
    // The same order as in NewMesh: the mesh gets its manager first, is then filled, and only then
    // is added as a data map.
    pGridMesh->SetUniverseMgr(&scene.m_Framework);
    ZFillGrid(*pGridMesh, 6, 3.0f);
    scene.m_Framework.AddDataMap(pGridMesh, 0);
    pGrid = scene.AddShape(pGridMesh, CZVector3(0, 0, 0), scene.AddMaterial());
    pCubeMesh = scene.AddCube(0.6f);
    pCubeMaterial = scene.AddMaterial();
    // At z 1.2 the cube hangs between the grid at z 0 and the lights at z 4 and 5.
    pCube = scene.AddShape(pCubeMesh, CZVector3(0.3f, -0.2f, 1.2f), pCubeMaterial);
    pCube->SetCastShadows(true);
  }
  // Makes a further mesh for SetGeometry. A callback that does nothing gives a registered mesh
  // without faces. pCubeMesh is not updated, so after a replacement it still names the first cube,
  // which stays registered.
  CZMeshSurface* NewMesh(const std::function<void(CZMeshSurface&)>& fill) {
    CZMeshSurface* pMesh = new CZMeshSurface();
    pMesh->SetUniverseMgr(&scene.m_Framework);
    fill(*pMesh);
    scene.m_Framework.AddDataMap(pMesh, 0);
    return pMesh;
  }

  CZRTShapeScene scene;
  // Plain pointers that own nothing and are not reset when a change deletes their target. Each
  // scene therefore takes one change only, and no code may use a pointer after its entity has been
  // deleted.
  CZDirectionalLight* pSun = nullptr;
  CZPointLight* pPoint = nullptr;
  CZMeshSurface* pGridMesh = nullptr;
  CZMeshSurface* pCubeMesh = nullptr;
  CZMaterial* pCubeMaterial = nullptr;
  CZShape* pGrid = nullptr;
  CZShape* pCube = nullptr;
};

// Every accumulated pixel and every image byte read; colours finite.
void ExpectFinitePicture(const CZRayTracer& tracer) {
  // A failed ASSERT leaves this helper only, not the test that called it; the caller goes on to
  // its next step.
  ASSERT_NE(tracer.GetImage(), nullptr);
  const SZRTAccumulation& acc = tracer.GetAccumulation();
  int nBad = 0;
  unsigned nSum = 0;
  for (int32_t y = 0; y < tracer.GetHeight(); ++y) {
    for (int32_t x = 0; x < tracer.GetWidth(); ++x) {
      const CZVector3 c = acc.GetColour(x, y);
      const float w = acc.GetWeight(x, y);
      // Adds at most one for each pixel, however many of its values are bad, so a broken picture
      // gives one failure with a pixel count (at most 432 for 24 x 18) instead of hundreds of
      // messages.
      nBad += !(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(w));
      // Rows are stepped by GetRowBytes and not by three times the width, so padding at a row's
      // end does no harm.
      const uint8_t* p = tracer.GetImage() + y * tracer.GetRowBytes() + 3 * x;
      nSum += p[0] + p[1] + p[2];
    }
  }
  EXPECT_EQ(nBad, 0);
  // Holds for any unsigned sum. Its purpose is to use nSum, so that the byte reads in the loop are
  // not idle work.
  EXPECT_GE(nSum, 0u);
}

// Runs slice by slice; the change is made once the tracer reaches the stage.
int32_t TraceWithChange(CZRayTracer& tracer, int32_t nStage, const std::function<void()>& change) {
  // With 0 as the first argument the run comes back between slices: 10 means that work remains, 7
  // that the picture is finished, -1 that the tracer refused or stopped.
  int32_t rc = tracer.Start(0, nullptr, 0, 0);
  bool bDone = false;
  // The bound turns a run that never ends into a returned 10, which fails the caller's check
  // instead of hanging the test.
  for (int i = 0; i < 20000 && rc == 10; ++i) {
    // Tests for "at least", not "equal", because one slice may carry the run past a stage, or a
    // mode may not have it. This relies on the stage constants rising in the order the stages run.
    if (!bDone && tracer.GetStage() >= nStage) {
      change();
      bDone = true;
    }
    rc = tracer.Continue(0);
  }
  // A run that ended before the stage meets the change at its restart.
  if (!bDone) change();
  // When the change came only after the loop, this result describes the untouched scene; the
  // caller's restart is then what tests the change.
  return rc;
}

}  // namespace

// Scenes and tracers are locals of the test bodies, so they are destroyed before TearDown stops
// the services they were built under.
class CZRayTracerLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ZStartViewerServices(); }
  void TearDown() override { ZStopViewerServices(); }
};

// Each referenced kind deleted or replaced at several points of the run: the
// image still finishes, a restarted run sees the change and finishes too.
TEST_F(CZRayTracerLifetimeTest, EntitiesDeletedOrReplacedBetweenSlices) {
  // The change is a function of the scene because every combination builds its own: most changes
  // destroy something and could not be applied twice.
  struct SZChange {
    const char* szName;
    std::function<void(SZLifeScene&)> apply;
  };
  const std::vector<SZChange> changes = {
      {"the cube's object deleted", [](SZLifeScene& s) { s.scene.m_Framework.DeleteObject(s.pCube, false); }},
      {"the cube's mesh replaced by a larger one",
       [](SZLifeScene& s) {
         s.pCube->SetGeometry(s.NewMesh([](CZMeshSurface& m) { ZFillGrid(m, 9, 1.0f); }));
       }},
      {"the cube's mesh replaced by an empty one",
       [](SZLifeScene& s) { s.pCube->SetGeometry(s.NewMesh([](CZMeshSurface&) {})); }},
      {"the cube's mesh emptied", [](SZLifeScene& s) { s.pCubeMesh->Clear(); }},
      {"the cube's mesh refilled with fewer faces",
       [](SZLifeScene& s) {
         // The mesh object stays the same and only its contents shrink, so a face or vertex number
         // remembered from the full cube may now lie past the end.
         s.pCubeMesh->Clear();
         ZFillTriangleGrid(*s.pCubeMesh, 1, 0.5f);
       }},
      {"the cube's mesh deleted", [](SZLifeScene& s) { s.scene.m_Framework.DeleteDataMap(s.pCubeMesh); }},
      {"the grid's mesh deleted", [](SZLifeScene& s) { s.scene.m_Framework.DeleteDataMap(s.pGridMesh); }},
      {"the cube's material deleted",
       [](SZLifeScene& s) { s.scene.m_Framework.DeleteProperty(s.pCubeMaterial); }},
      {"the sun deleted", [](SZLifeScene& s) { s.scene.m_Framework.DeleteObject(s.pSun, false); }},
      {"the point light replaced by a sun",
       [](SZLifeScene& s) {
         // One light goes and another comes, so the count stays at two while the kind differs.
         // Comparing counts alone would miss this change.
         s.scene.m_Framework.DeleteObject(s.pPoint, false);
         CZDirectionalLight* pSun = new CZDirectionalLight();
         pSun->SetKinematicState(s.scene.AddState(CZVector3(0, 0, 3)));
         s.scene.m_Framework.AddObject(pSun, 0);
       }},
      {"the lights' colours and intensity NaN",
       [](SZLifeScene& s) {
         // The sun gets its NaN through the colour and the point light through the intensity, so
         // both inputs are covered in one run.
         const float nan4[4] = {kNaN, kNaN, kNaN, kNaN};
         s.pSun->SetColor(1, nan4);
         s.pPoint->SetIntensity(kNaN);
       }},
      {"the camera's field of view NaN", [](SZLifeScene& s) { s.scene.m_pCamera->SetFieldOfView(kNaN); }},
      {"every shape deleted",
       [](SZLifeScene& s) {
         s.scene.m_Framework.DeleteObject(s.pCube, false);
         s.scene.m_Framework.DeleteObject(s.pGrid, false);
       }},
  };
  // The world unloaded under a running image, its camera let go first as the
  // viewer manager does: the run stops or ends, and a new start refuses.
  for (int32_t nStage : {kZRTStageKdTrees, kZRTStagePhotons, kZRTStageMainSamples, kZRTStageMultiPass}) {
    SCOPED_TRACE(testing::Message() << "world unloaded at stage " << nStage);
    // The declaration order matters here and in the loops below: locals die in reverse, so the
    // tracer goes before the clock and the scene it was configured with.
    SZLifeScene s(true);
    CZStepClock clock;
    CZRayTracer tracer;
    s.scene.Configure(&tracer, false, 24, 18, &clock);
    const int32_t rc = TraceWithChange(tracer, nStage, [&] {
      tracer.SetCamera(nullptr);
      s.scene.m_Framework.UnloadWorld(0);
    });
    // A finished picture is accepted because the run may complete before or despite the unloading.
    // A 10 would mean that the slice limit was used up.
    EXPECT_TRUE(rc == 7 || rc == -1) << rc;
    tracer.Restart(false);
    EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), -1);
  }
  // Two modes, eight stages and thirteen changes make 208 scenes, each traced twice: once with the
  // change under way and once from a restart.
  for (bool bMultiPass : {false, true}) {
    for (int32_t nStage :
         {kZRTStageKdTrees, kZRTStageLights, kZRTStagePhotons, kZRTStageToneData, kZRTStageMainSamples,
          kZRTStageContrast, kZRTStageAntialiasing, kZRTStageMultiPass}) {
      for (const SZChange& change : changes) {
        SCOPED_TRACE(testing::Message()
                     << change.szName << ", stage " << nStage << ", multipass " << bMultiPass);
        SZLifeScene s(bMultiPass);
        CZStepClock clock;
        CZRayTracer tracer;
        s.scene.Configure(&tracer, false, 24, 18, &clock);
        const int32_t rc = TraceWithChange(tracer, nStage, [&] { change.apply(s); });
        // Unlike the unloaded world above, losing a single entity must not stop the run, so -1 is
        // a failure here.
        EXPECT_EQ(rc, 7);
        ExpectFinitePicture(tracer);
        tracer.Restart(false);
        // The large first argument lets the run end within one call, so 7 is expected at once,
        // without a Continue loop.
        EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
        ExpectFinitePicture(tracer);
      }
    }
  }
}

// Hostile scenes from the start: no shapes, a mesh without faces, degenerate
// and non-finite faces, NaN light and camera values.
TEST_F(CZRayTracerLifetimeTest, HostileScenesGiveAFinitePicture) {
  // Just below the largest float, about 3.4e38. Each coordinate is finite, but the width of the
  // triangle, 3e38 - (-3e38) = 6e38, overflows to infinity.
  const float kHuge = 3e38f;
  struct SZCase {
    const char* szName;
    std::function<void(SZLifeScene&)> apply;
  };
  const std::vector<SZCase> cases = {
      {"no shapes",
       [](SZLifeScene& s) {
         s.scene.m_Framework.DeleteObject(s.pCube, false);
         s.scene.m_Framework.DeleteObject(s.pGrid, false);
       }},
      {"a mesh without faces", [](SZLifeScene& s) { s.pCubeMesh->Clear(); }},
      {"degenerate faces",
       [](SZLifeScene& s) {
         s.pCube->SetGeometry(s.NewMesh([](CZMeshSurface& m) {
           // Vertices 0 and 1 coincide, so face {0, 1, 2} has no area; {1, 2, 3} lies on the line
           // x = y = z; {0, 0, 0} is a single point. The entry with four indices runs along the
           // same line.
           ZFillMesh(m, {CZVector3(0, 0, 0), CZVector3(0, 0, 0), CZVector3(1, 1, 1), CZVector3(2, 2, 2)},
                     {{0, 1, 2}, {1, 2, 3}, {0, 0, 0}}, {{0, 1, 2, 3}});
         }));
       }},
      {"NaN vertices",
       [](SZLifeScene& s) {
         s.pCube->SetGeometry(s.NewMesh([](CZMeshSurface& m) {
           // The first three vertices carry their NaN in x, y and z in turn, so each axis of a
           // bounding box meets one. Every face uses at least two of them.
           ZFillMesh(
               m, {CZVector3(kNaN, 0, 0), CZVector3(0, kNaN, 0), CZVector3(1, 1, kNaN), CZVector3(0, 1, 0)},
               {{0, 1, 2}, {1, 2, 3}, {0, 1, 3}}, {});
         }));
       }},
      {"huge vertices",
       [kHuge](SZLifeScene& s) {
         s.pCube->SetGeometry(s.NewMesh([kHuge](CZMeshSurface& m) {
           ZFillMesh(m,
                     {CZVector3(-kHuge, -kHuge, 0), CZVector3(kHuge, -kHuge, 0), CZVector3(0, kHuge, kHuge)},
                     {{0, 1, 2}}, {});
         }));
       }},
      {"NaN light colours",
       [](SZLifeScene& s) {
         const float nan4[4] = {kNaN, kNaN, kNaN, kNaN};
         s.pSun->SetColor(1, nan4);
         s.pPoint->SetColor(1, nan4);
       }},
      {"NaN light intensities",
       [](SZLifeScene& s) {
         s.pSun->SetIntensity(kNaN);
         s.pPoint->SetIntensity(kNaN);
         s.pPoint->SetSourceRadius(kNaN);
       }},
      {"infinite light intensities",
       [](SZLifeScene& s) {
         // Infinity takes another path than NaN: it passes a test such as "greater than zero", and
         // turns into NaN only later, for instance when multiplied by zero.
         s.pSun->SetIntensity(std::numeric_limits<float>::infinity());
         s.pPoint->SetIntensity(std::numeric_limits<float>::infinity());
       }},
      {"NaN field of view", [](SZLifeScene& s) { s.scene.m_pCamera->SetFieldOfView(kNaN); }},
      {"NaN near clip", [](SZLifeScene& s) { s.scene.m_pCamera->SetNearClip(kNaN); }},
      {"NaN camera position",
       [](SZLifeScene& s) {
         // The cast is unchecked and holds only while the scene's camera keeps a CZFullKS as its
         // kinematic state.
         static_cast<CZFullKS*>(s.scene.m_pCamera->GetKinematicState())
             ->SetPosition(CZVector3(kNaN, 0, kNaN));
       }},
  };
  for (bool bMultiPass : {false, true}) {
    for (const SZCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.szName << ", multipass " << bMultiPass);
      SZLifeScene s(bMultiPass);
      // Applied before Configure and Start, so the tracer meets the bad values when it first reads
      // the scene, not in the middle of a run.
      c.apply(s);
      CZStepClock clock;
      CZRayTracer tracer;
      s.scene.Configure(&tracer, false, 24, 18, &clock);
      int32_t rc = tracer.Start(0, nullptr, 0, 0);
      for (int i = 0; i < 20000 && rc == 10; ++i) rc = tracer.Continue(0);
      EXPECT_EQ(rc, 7);
      ExpectFinitePicture(tracer);
    }
  }
}

// The cube's picture under a running image: its buffer's pixels replaced by a
// larger or smaller picture or released, the image map taken off the
// material, the buffer's last holder let go.
TEST_F(CZRayTracerLifetimeTest, TexturePicturesChangedBetweenSlices) {
  // The decoder is a setting outside the scene, so the previous one is kept and put back at the
  // end of the test.
  ZPictureDecoderFn pfnOld = ZSetPictureDecoder(ZDecodeGreyPicture);
  struct SZChange {
    const char* szName;
    std::function<void(CZTextureBuffer*, CZMaterial*, CZImageMap*)> apply;
  };
  // Gives the buffer a new n x n picture of four bytes a pixel: 16384 bytes for 64, 4 for 1. The
  // array is handed to SetPixels and not freed here. The bytes step by 7 and wrap at 256, so byte
  // 37 holds 259 - 256 = 3.
  const auto resize = [](CZTextureBuffer* pBuffer, int32_t n) {
    uint8_t* pPixels = new uint8_t[static_cast<size_t>(n) * n * 4];
    for (int32_t i = 0; i < n * n * 4; ++i) pPixels[i] = static_cast<uint8_t>(i * 7);
    pBuffer->SetPixels("grey", pPixels, n, n, kZPixelRGBA, 0.0f, 1.0f);
  };
  const std::vector<SZChange> changes = {
      {"pixels grown", [&](CZTextureBuffer* p, CZMaterial*, CZImageMap*) { resize(p, 64); }},
      {"pixels shrunk", [&](CZTextureBuffer* p, CZMaterial*, CZImageMap*) { resize(p, 1); }},
      {"pixels released", [](CZTextureBuffer* p, CZMaterial*, CZImageMap*) { p->ReleasePixels(); }},
      {"image map detached",
       [](CZTextureBuffer*, CZMaterial* pMaterial, CZImageMap* pMap) { pMaterial->DetachMap(pMap, false); }},
  };
  for (int32_t nStage : {kZRTStageKdTrees, kZRTStageMainSamples, kZRTStageMultiPass}) {
    for (const SZChange& change : changes) {
      SCOPED_TRACE(testing::Message() << change.szName << ", stage " << nStage);
      // Lives on the stack and is declared before the scene, so it outlives the material and the
      // tracer that refer to it.
      CZStageImage image;
      // The same name as the buffer requested below, which ties this image map to that buffer's
      // pixels.
      image.SetName("grey");
      image.m_nLoadState = 1;
      image.m_bReady = true;
      SZLifeScene s(true);
      CZViewerMgr* pMgr = CZViewerMgr::Of(&s.scene.m_Framework);
      ASSERT_NE(pMgr, nullptr);
      const uint8_t bytes[4] = {1, 2, 3, 4};
      // This call gives the test its own hold on the buffer, which keeps pBuffer usable until the
      // change has been applied.
      CZTextureBuffer* pBuffer = pMgr->GetTextureBufferFromData("grey", 4, bytes, false);
      ASSERT_NE(pBuffer, nullptr);
      s.pCubeMaterial->SetTextureMap(&image);
      s.pCubeMaterial->SetParamBool(kZParamTexEnabled, true);
      CZStepClock clock;
      CZRayTracer tracer;
      s.scene.Configure(&tracer, false, 24, 18, &clock);
      const int32_t rc = TraceWithChange(tracer, nStage, [&] {
        bool bTextured = false;
        // Guards against an empty test: if no converted shape were textured, changing the picture
        // would touch nothing the tracer reads.
        for (const CZRTShape* pShape : tracer.GetShapes()) bTextured |= pShape->m_bTextured;
        EXPECT_TRUE(bTextured);
        // Must come before the release, since three of the changes still write to or empty the
        // buffer through this pointer.
        change.apply(pBuffer, s.pCubeMaterial, &image);
        // The test's own hold goes: the ray tracer's is the last.
        pMgr->ReleaseTextureBuffer(pBuffer);
        pBuffer = nullptr;
      });
      EXPECT_EQ(rc, 7);
      ExpectFinitePicture(tracer);
      tracer.Restart(false);
      // The restarted run has to manage without the test's hold on the buffer, and in one round
      // without the image map.
      EXPECT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
      ExpectFinitePicture(tracer);
      // Takes the stack image off the material before the round ends. In the "image map detached"
      // round it is already off.
      s.pCubeMaterial->DetachMap(&image, false);
    }
  }
  ZSetPictureDecoder(pfnOld);
}
