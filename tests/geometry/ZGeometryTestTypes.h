// Test doubles of the geometry tests: a recording graph port, a plain
// geometry, a small generated mesh, and owner shapes with materials.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CZColor.h"
#include "CZGeometry.h"
#include "CZMeshSurface.h"
#include "CZObject.h"
#include "CZProperty.h"
#include "CZRandom.h"
#include "CZRecordingGraphPort.h"
#include "IZGraphPort3D.h"
#include "IZLineMaterial.h"
#include "SZRay.h"
#include "ZParentGeomOffsets.h"

// A plain, non-generated geometry.
class CZTestGeometry : public CZGeometry {
  ZDECLARE_CLASS_ID(9001, CZGeometry)
 public:
  void Draw(IZGraphPort3D*, const SZDisplayOptions&) override {}
  // Vertex i at (i, 2i, 3i) unless given.
  void AddVertices(int32_t n);
};

// A generated mesh: a fan of m_nSides vertices on the unit circle scaled by
// the size, with m_nSides - 2 triangles.
class CZTestGenerator : public CZMeshSurface {
  ZDECLARE_CLASS_ID(9002, CZMeshSurface)
 public:
  bool IsGenerated() const override { return true; }
  void Generate() override;
  void SetSize(float fSize);

  float m_fSize = 1.0f;
  int32_t m_nSides = 4;
  int m_nGenerateCalls = 0;
  int m_nReentries = 0;
  bool m_bInGenerate = false;
};

// Every class-50 entity is a line material to the curves.
class CZTestMaterial : public IZLineMaterial {
  ZDECLARE_CLASS_ID(50, CZProperty)
 public:
  explicit CZTestMaterial(const CZColor& color) : m_Color(color) {}
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  float GetLineWidth() const override { return m_fLineWidth; }
  void ApplyToGraphPort(IZGraphPort3D* /*pPort*/, float fTransparency) override {
    ++m_nApplied;
    m_fAppliedTransparency = fTransparency;
  }
  CZColor m_Color;
  float m_fLineWidth = 1.0f;
  int m_nApplied = 0;
  float m_fAppliedTransparency = -1.0f;
};

class CZTestShape : public CZObject {
  ZDECLARE_CLASS_ID(kZClassShape, CZObject)
 public:
  explicit CZTestShape(CZProperty* pMaterial = nullptr) : m_pMaterial(pMaterial) {}
  CZProperty* GetMaterial() override { return m_pMaterial; }
  CZProperty* m_pMaterial;
};

// Records the owner-offset calls of geometries while alive.
class CZOffsetRecorder {
 public:
  struct SCall {
    CZObject* pObject;
    int32_t nCount;
    bool bGrow;
  };
  CZOffsetRecorder();
  ~CZOffsetRecorder();
  std::vector<SCall> m_Calls;
};

// Builds a mesh from corner lists: n vertices at (i, 0, 0) and the faces.
void ZBuildMesh(CZMeshSurface& mesh, int32_t nVertices, const std::vector<std::vector<int32_t>>& triangles,
                const std::vector<std::vector<int32_t>>& quads);
// A cube of 8 shared vertices and 6 quads.
void ZBuildCube(CZMeshSurface& mesh);
// Each vertex's triangle and quad lists.
std::vector<std::vector<int32_t>> ZVertexTriangleLists(const CZMeshSurface& mesh);
std::vector<std::vector<int32_t>> ZVertexQuadLists(const CZMeshSurface& mesh);
// The same lists computed here from the index arrays, faces in ascending
// order, each set corner in turn.
std::vector<std::vector<int32_t>> ZExpectedTriangleLists(const CZMeshSurface& mesh);
std::vector<std::vector<int32_t>> ZExpectedQuadLists(const CZMeshSurface& mesh);
// Random small triangles and quads within about 10 units of the origin, each
// with its own vertices; optionally with their face normals.
void ZBuildRandomMesh(CZMeshSurface& mesh, CZRandom& r, int nTris, int nQuads, bool bFaceNormals);
// A ray between two random points, everything left to find.
SZRay ZRandomRay(CZRandom& r);
