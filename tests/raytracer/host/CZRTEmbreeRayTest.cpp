// Camera and shadow rays of the ray tracer's scene against the same
// triangles in Embree 3, as an independent oracle.
#include <gtest/gtest.h>

#ifdef QV_HAVE_EMBREE
#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

#include "CZOri.h"
#include "CZRTShape.h"
#include "CZRayTracer.h"
#include "ZRTShapeScene.h"

namespace {

// Each shape's faces in world space, in face-code order: triangles, then
// the two halves of every quad.
struct SZEmbreeScene {
  // The struct owns the device and the scene. Build makes new ones without releasing earlier ones
  // and appends to m_FaceCodes, so it is meant to run once per object.
  RTCDevice m_Device = nullptr;
  RTCScene m_Scene = nullptr;
  std::vector<std::vector<uint32_t>> m_FaceCodes;  // per geometry: prim -> face code

  // The null checks let an object that was never built be destroyed. The scene goes before the
  // device it was made on.
  ~SZEmbreeScene() {
    if (m_Scene) rtcReleaseScene(m_Scene);
    if (m_Device) rtcReleaseDevice(m_Device);
  }
  // Copies the mesh of each tracer shape into an Embree geometry of its own. The tracer must
  // already hold its shapes, so this follows Start.
  void Build(const CZRayTracer& tracer) {
    m_Device = rtcNewDevice("threads=1");
    m_Scene = rtcNewScene(m_Device);
    for (const CZRTShape* pShape : tracer.GetShapes()) {
      CZMeshSurface* pMesh = pShape->GetMesh();
      CZKinematicStateBase* pState = pShape->GetState();
      std::vector<CZVector3> positions;
      for (int32_t i = 0; i < pMesh->GetVertexCount(); ++i) {
        const SZVertex& v = pMesh->GetVertices()[i];
        CZVector3 p(v.x, v.y, v.z);
        // Embree gets world-space points, so one world ray serves all shapes and its distances
        // compare directly with the tracer's. A shape without a state keeps its mesh coordinates.
        if (pState) pState->LocalToGlobalPointInPlace(p);
        positions.push_back(p);
      }
      std::vector<unsigned> indices;
      std::vector<uint32_t> codes;
      for (int32_t t = 0; t < pMesh->GetTriangleCount(); ++t) {
        for (int c = 0; c < 3; ++c)
          indices.push_back(static_cast<unsigned>(pMesh->GetTriangleIndices()[3 * t + c]));
        // The bit keeps triangle 0 and quad 0 of one mesh from sharing a code.
        codes.push_back(static_cast<uint32_t>(t) | kZFaceTriangleBit);
      }
      for (int32_t q = 0; q < pMesh->GetQuadCount(); ++q) {
        const int32_t* pQ = pMesh->GetQuadIndices() + 4 * q;
        // The quad is cut along the diagonal from corner 0 to corner 2, and each half pushes one
        // code to keep codes and primitives in step. Quad 5 gives the codes 5 and 5 |
        // kZFaceSecondHalfBit. Another diagonal would give points the wrong half.
        for (int c : {0, 1, 2}) indices.push_back(static_cast<unsigned>(pQ[c]));
        codes.push_back(static_cast<uint32_t>(q));
        for (int c : {0, 2, 3}) indices.push_back(static_cast<unsigned>(pQ[c]));
        codes.push_back(static_cast<uint32_t>(q) | kZFaceSecondHalfBit);
      }
      RTCGeometry geometry = rtcNewGeometry(m_Device, RTC_GEOMETRY_TYPE_TRIANGLE);
      float* pV = static_cast<float*>(rtcSetNewGeometryBuffer(
          geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), positions.size()));
      for (size_t i = 0; i < positions.size(); ++i)
        for (int k = 0; k < 3; ++k) pV[3 * i + k] = positions[i][k];
      // The count here is in triangles, not indices: 12 indices make 4 items of three.
      unsigned* pI = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
          geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), indices.size() / 3));
      for (size_t i = 0; i < indices.size(); ++i) pI[i] = indices[i];
      rtcCommitGeometry(geometry);
      rtcAttachGeometry(m_Scene, geometry);  // ids follow the shapes
      // The scene keeps its own reference after the attach, so this drops only the local one.
      rtcReleaseGeometry(geometry);
      m_FaceCodes.push_back(codes);
    }
    // Embree answers rays only once the scene is committed, after the last geometry is attached.
    rtcCommitScene(m_Scene);
  }
  // Finds the nearest hit between the ray's own minimum and fFar. On a hit, rh holds the distance
  // in tfar along with the shape, the primitive and its u and v.
  bool Intersect(const SZRay& ray, float fFar, RTCRayHit& rh) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rh = RTCRayHit();
    rh.ray.org_x = ray.m_Origin[0];
    rh.ray.org_y = ray.m_Origin[1];
    rh.ray.org_z = ray.m_Origin[2];
    rh.ray.dir_x = ray.m_Direction[0];
    rh.ray.dir_y = ray.m_Direction[1];
    rh.ray.dir_z = ray.m_Direction[2];
    rh.ray.tnear = ray.m_fTMin;
    rh.ray.tfar = fFar;
    // The reset above left the mask at zero, which would match no geometry where Embree is built
    // with ray masks.
    rh.ray.mask = 0xFFFFFFFFu;
    // Zero is a valid geometry id, so without this a miss would read as a hit on the first shape.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(m_Scene, &context, &rh);
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
  }
};

// Near a triangle's edge, where the two tests may rightly disagree.
bool NearEdge(float u, float v) {
  // The third barycentric weight is 1 - u - v. At u = 0.5 and v = 0.4995 it is 0.0005, which
  // counts as near the edge. A quad's diagonal is an edge here too.
  const float e = 1e-3f;
  return u < e || v < e || 1.0f - u - v < e;
}

}  // namespace

TEST(CZRTEmbreeRayTest, CameraAndShadowRaysAgreeWithEmbree) {
  CZRTShapeScene scene;
  CZMaterial* pMaterial = scene.AddMaterial();
  CZMeshSurface* pFloor = new CZMeshSurface();
  ZFillTriangleGrid(*pFloor, 8, 6.0f);
  scene.m_Framework.AddDataMap(pFloor, 0);
  scene.AddShape(pFloor, CZVector3(0, 0, -2), pMaterial);
  CZMeshSurface* pCube = scene.AddCube(1.0f);
  scene.AddShape(pCube, CZVector3(-1.5f, 0.5f, 0), pMaterial);
  CZShape* pTurned = scene.AddShape(pCube, CZVector3(1.5f, -0.5f, -0.5f), pMaterial);
  CZOri turn;
  turn.SetEuler(0.3f, 0.5f, 0.7f);
  static_cast<CZFullKS*>(pTurned->GetKinematicState())->SetRotation(turn);
  // Uneven scale on top of the rotation makes lengths along a ray differ between local and world
  // space, so a distance left in local units would show up below.
  static_cast<CZFullKS*>(pTurned->GetKinematicState())->SetScale(CZVector3(0.8f, 1.3f, 0.6f));
  // A closed mesh only: the camera rays test front faces, Embree every face.
  scene.AddShape(scene.AddCube(0.6f), CZVector3(0.2f, 2.5f, -0.8f), pMaterial);

  scene.m_pCamera->SetOrthographic(false);
  scene.m_pCamera->SetFieldOfView(0.9f);
  CZStepClock clock;
  CZRayTracer tracer;
  const int32_t w = 96, h = 72;
  scene.Configure(&tracer, false, w, h, &clock);
  ASSERT_EQ(tracer.Start(3600000, nullptr, 0, 0), 7);
  ASSERT_EQ(tracer.GetShapes().size(), 4u);
  SZEmbreeScene embree;
  embree.Build(tracer);
  // Rounding error grows with the size of the coordinates, so the tolerance follows the scene's
  // span.
  const float fTolerance = 1e-5f * tracer.GetSceneSpan();
  CZRTTaskData_Traversal traversal;
  traversal.SizeStacks(64, 64);
  tracer.OpenMeshes();
  int nHits = 0, nMisses = 0, nEdgeDisagreements = 0, nShadowed = 0;
  const CZVector3 light(3.0f, 4.0f, 8.0f);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      SZRay ray;
      tracer.MakeCameraRay(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, ray);
      // TraceRay writes its result into the ray, so Embree's copy is taken first.
      SZRay copy = ray;
      SZRayHit hit;
      int32_t nShape = -1;
      SZRTSurface surface;
      bool bOurs = tracer.TraceRay(ray, traversal, hit, nShape, &surface, true);
      RTCRayHit rh;
      bool bTheirs = embree.Intersect(copy, 1e30f, rh);
      if (bOurs != bTheirs) {
        // Only a ray through an edge may be found by one and not the other.
        ASSERT_TRUE(bTheirs ? NearEdge(rh.hit.u, rh.hit.v) : NearEdge(hit.m_fU, hit.m_fV))
            << x << "," << y << " ours " << bOurs;
        ++nEdgeDisagreements;
        continue;
      }
      if (!bOurs) {
        ++nMisses;
        continue;
      }
      ++nHits;
      EXPECT_NEAR(ray.m_fNearest, rh.ray.tfar, fTolerance) << x << "," << y;
      // Near an edge two neighbouring faces may tie, so shape and face are compared only well
      // inside a triangle.
      if (!NearEdge(rh.hit.u, rh.hit.v)) {
        EXPECT_EQ(static_cast<uint32_t>(nShape), rh.hit.geomID) << x << "," << y;
        EXPECT_EQ(hit.m_nFace, embree.m_FaceCodes[rh.hit.geomID][rh.hit.primID]) << x << "," << y;
      }
      // The shadow ray from the light toward the hit, ending a gap before it.
      SZRay shadow;
      CZVector3 v = surface.m_Position - light;
      float fLength = v.Length();
      // Dividing by the length makes the ray parameter a world distance. The gap keeps the lit
      // surface from blocking its own ray.
      shadow.Set(light, v / fLength, 0.0f, fLength - tracer.GetEpsilon4() * 10.0f);
      shadow.m_fNearest = shadow.m_fTMax;
      // Embree also counts faces seen from behind, so culling is switched off to ask both sides
      // the same question.
      shadow.m_nCullMode = kZCullNone;
      SZRay shadowCopy = shadow;
      bool bBlocked = tracer.GetSceneTree().IntersectAny(shadow, -1, traversal.m_Query, nullptr);
      RTCRayHit srh;
      bool bEmbreeBlocked = embree.Intersect(shadowCopy, shadowCopy.m_fTMax, srh);
      if (bBlocked != bEmbreeBlocked) {
        // The tracer's query hands back no u and v here, so a blocker that it alone finds is only
        // counted, against the limit at the end.
        EXPECT_TRUE(bEmbreeBlocked ? NearEdge(srh.hit.u, srh.hit.v) : true) << "shadow " << x << "," << y;
        ++nEdgeDisagreements;
      }
      nShadowed += bBlocked ? 1 : 0;
    }
  }
  tracer.CloseMeshes();
  // The view holds both hits and misses, some points in shadow, and the
  // disagreements stay rare.
  EXPECT_GT(nHits, w * h / 4);
  EXPECT_GT(nMisses, 0);
  EXPECT_GT(nShadowed, 0);
  // 96 x 72 / 200 is 34 in integers, so up to 33 disagreements pass. A pixel adds at most one,
  // since a camera-ray disagreement skips the shadow ray.
  EXPECT_LT(nEdgeDisagreements, w * h / 200);
}

#endif
