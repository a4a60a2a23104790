// A ray-tracer scene for the benchmarks: a framework with one world, a
// camera, a traced material and bumpy triangle sheets placed by their own
// kinematic states.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZMaterial.h"
#include "CZMeshSurface.h"
#include "CZOri.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "SZMultithreadingContext.h"

// Builds a small scene in memory for a ray-tracing benchmark. The constructor starts the framework
// and adds the world, the camera and one material; the caller then makes geometry with Sheet and
// places it with AddShape, which gives each shape its own state from State and the one shared
// material. Everything made here is handed to the framework, so the struct keeps plain pointers
// and its destructor only tears the framework down.
struct SZBenchRTScene {
  explicit SZBenchRTScene(bool bParallel) {
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    m_pFramework->GetMultithreadingContext()->Create(bParallel);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(m_pFramework.get());
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    m_pCamera = new CZCamera();
    m_pCamera->SetUniverseMgr(m_pFramework.get());
    m_pCamera->InitWithState(State(CZVector3(0, 0, 10), CZOri()), true);
    m_pFramework->AddObject(m_pCamera, 0);
    m_pMaterial = new CZMaterial();
    m_pMaterial->SetUniverseMgr(m_pFramework.get());
    m_pFramework->AddProperty(m_pMaterial, 0);
    m_pMaterial->SetParamLong(kZParamMatRTColorMode, 0, 2);
  }
  ~SZBenchRTScene() { m_pFramework->Teardown(); }

  // Goes through m_pFramework, so the constructor can call it for the camera only once the
  // framework stands.
  CZFullKS* State(const CZVector3& position, const CZOri& rotation) {
    CZFullKS* pState = new CZFullKS();
    pState->SetUniverseMgr(m_pFramework.get());
    m_pFramework->AddProperty(pState, 0);
    pState->SetPosition(position);
    pState->SetRotation(rotation);
    return pState;
  }
  // n x n squares of two triangles over [-s, s]^2, gently waved in z.
  CZMeshSurface* Sheet(int32_t n, float s) {
    CZMeshSurface* pMesh = new CZMeshSurface();
    pMesh->SetUniverseMgr(m_pFramework.get());
    {
      // The access lives in its own scope so that it has ended before the finished mesh is added
      // to the framework below.
      CZGeometryAccess access(pMesh, kZAccessGenerate);
      int32_t nVerts = (n + 1) * (n + 1);
      pMesh->InsertVertices(nVerts, 0);
      for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) {
          SZVertex& v = pMesh->GetVertices()[j * (n + 1) + i];
          // n is the divisor, so it must be at least 1. With n = 2 and s = 1, i = 0, 1, 2 gives x
          // = -1, 0, 1.
          v.x = -s + 2 * s * i / n;
          v.y = -s + 2 * s * j / n;
          // Dividing by s gives sheets of any size the same number of waves, with a height of at
          // most 5% of s.
          v.z = 0.05f * s * std::sin(7.0f * v.x / s) * std::cos(5.0f * v.y / s);
        }
      pMesh->AddTriangles(2 * n * n);
      int32_t t = 0;
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
          int32_t a = j * (n + 1) + i;
          // Both triangles share the diagonal from a to a + n + 2 and run counter-clockwise seen
          // from +z, the camera's side. With n = 2 the square at i = 1, j = 1 has a = 4 and gives
          // 4, 5, 8 and 4, 8, 7.
          const int32_t corners[2][3] = {{a, a + 1, a + n + 2}, {a, a + n + 2, a + n + 1}};
          for (const auto& c : corners) {
            for (int k = 0; k < 3; ++k) pMesh->SetTriangleCorner(t, k, c[k]);
            ++t;
          }
        }
    }
    m_pFramework->AddDataMap(pMesh, 0);
    return pMesh;
  }
  CZShape* AddShape(CZGeometry* pGeometry, const CZVector3& position, const CZOri& rotation) {
    CZShape* pShape = new CZShape();
    pShape->SetUniverseMgr(m_pFramework.get());
    pShape->SetKinematicState(State(position, rotation));
    pShape->SetGeometry(pGeometry);
    pShape->SetMaterial(m_pMaterial, false);
    m_pFramework->AddObject(pShape, 0);
    return pShape;
  }

  std::unique_ptr<CZFramework> m_pFramework;
  CZCamera* m_pCamera = nullptr;
  CZMaterial* m_pMaterial = nullptr;
};
