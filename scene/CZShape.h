// The leaf object that makes a geometry visible: one geometry, an optional
// material and one shader per camera linked to the viewer manager. It keeps
// cached measures of its geometry in global space: a tight bounding sphere, a
// cheaper sphere around the transformed box, and a surface cache (face-area
// table, total area, mean normal, centroid, planarity, solid-angle factor)
// through which a light-emitting shape acts as an area light. Only the first
// owner of a geometry counts its vertices in its composites.
//
// Shader slots: the shaders belong to the render library above this one, so
// the shape holds them as IZShapeShader pointers (IZShapeShader.h), indexed by
// the camera's linked-camera index. The viewer manager creates, replaces and
// deletes them; the shape only holds them and never deletes one. Entries may
// be null.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZGeometry.h"
#include "CZUnitObject.h"
#include "CZVector3.h"
#include "IZShapeShader.h"

class CZCamera;
class CZMaterial;
struct tagSZSurfacePoint;

typedef CZPtrFArray<IZShapeShader> CZShapeShaderPtrFArray;

// The chunk of a shape.
constexpr int kZChunkShape = 3200;

class CZShape : public CZUnitObject {
  ZDECLARE_CLASS_ID(kZClassShape, CZUnitObject)

 public:
  CZShape();
  ~CZShape() override;
  CZShape(const CZShape&) = delete;
  CZShape& operator=(const CZShape&) = delete;

  // Entity.
  void Reset() override;
  // A deleted geometry leaves the shape drawing nothing; a deleted material,
  // drawing with the default one.
  void ReleaseShared(CZEntity* pShared) override;
  bool IsCopyable() const override { return true; }
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return kZChunkShape; }
  int GetChunkVersion() const override { return kZChunkShape + 1; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Object.
  void CloneFrom(const CZObject* /*pSource*/, CZKinematicStateBase* /*pState*/) override {}
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return true; }
  bool IsKineChainBone() const override { return false; }
  bool IsTextShape() const override;
  const CZBox3D* GetBBox() override;
  const float* GetBSphere() override;
  const float* GetBSphereFast() override;
  bool CanTranslate() override;
  bool CanRotate() override { return !IsScreenAlignedText(); }
  bool CanScale() override { return !IsScreenAlignedText(); }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  bool IsScreenAlignedText() const override;
  float GetEffectiveTransparency() override;
  CZProperty* GetMaterial() override { return m_pMaterial; }
  bool IsPrimaryGeometryOwner() override;
  int32_t GetGeometryVertexCount() override;
  // The shape's part of a composite's mode and deferred-load propagation.
  void ApplyMode(int32_t nValue) override;
  void ApplyDeferredLoad(bool bOn) override;

  // Operations of the shape, after the inherited ones.
  virtual void AllocAreaTable(int32_t nCount);
  virtual void FreeAreaTable();
  // The face (triangle, or half of a quad) whose cumulative area first
  // reaches the fraction x; -1 for an empty table.
  virtual int32_t FindFaceByArea(float x) const;

  // Geometry. The shape becomes an owner of the new geometry and leaves the
  // old one, handing the count of its vertices on to the next shape owner.
  CZGeometry* GetGeometry() const { return m_pGeometry; }
  void SetGeometry(CZGeometry* pGeometry);
  void ReleaseGeometry() { SetGeometry(nullptr); }
  void InitWithStateAndGeometry(CZProperty* pState, CZGeometry* pGeometry);

  // Nothing when the material is the current one. The shape leaves the old
  // material unless it keeps that registration, and joins the new one.
  void SetMaterial(CZProperty* pMaterial, bool bKeepOldRegistration);
  CZMaterial* GetShapeMaterial() const;
  // A mesh shape whose own material may make it emit light: emission not
  // switched off (parameter 20001024), a strength of at least 0.0001 and a
  // range above 0. An emitter also has the material's emission switch on.
  bool IsLightEmitterCandidate() const;
  bool IsLightEmitter() const;

  // Shader slots, by linked-camera index. An index at or past the end appends
  // one entry. A non-null shader is pointed at the shape's geometry with all
  // its change flags set.
  void SetShader(int32_t nIndex, IZShapeShader* pShader);
  IZShapeShader* GetShader(int32_t nIndex) const {
    return nIndex >= 0 && nIndex < m_Shaders.GetCount() ? m_Shaders.GetAt(nIndex) : nullptr;
  }
  int32_t GetShaderCount() const { return m_Shaders.GetCount(); }
  // Removes one entry (the later ones move down), without deleting the shader.
  void RemoveShaderAt(int32_t nIndex);
  // Empties the list without deleting the shaders.
  void ClearShaders() { m_Shaders.RemoveAll(); }

  // Vertex markers of the geometry, each vertex named in the picking pass.
  void DrawVertexMarkers(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort);

  // Surface measures; each refreshes the surface cache first.
  float GetSurfaceArea();
  float GetSolidAngleFactor();
  bool GetSurfaceNormal(CZVector3& out);
  bool GetEmitterFrame(CZVector3& centroid, CZVector3& normal);
  // A point on the surface for an area fraction and two uniform numbers, in
  // global space; false without a mesh or faces.
  bool SamplePointOnSurface(float fFraction, float u, float v, tagSZSurfacePoint& out);
  float GetWeightedArea(const CZVector3& direction);

  // Cached values, for tests and the ray tracer.
  int32_t GetAreaTableCount() const { return m_nAreaCount; }
  const float* GetAreaTable() const { return m_pAreaTable; }
  const CZVector3& GetTightSphereLocalCentre() const { return m_TightLocalCentre; }
  // How many times the tight sphere was recomputed from the vertices.
  int32_t GetTightSphereScanCount() const { return m_nTightScans; }
  void InvalidateSurfaceCache();

  // The index of the shape's record in the ray tracer's shape list, -1 none.
  int32_t GetRTIndex() const { return m_nRTIndex; }
  void SetRTIndex(int32_t nIndex) { m_nRTIndex = nIndex; }

 private:
  void UnbindGeometry();
  void BindGeometry(CZGeometry* pGeometry);
  void InvalidateSpheres();
  void RefreshSurfaceCache();
  void ComputeTightSphere(CZKinematicStateBase* pState);
  bool TightKeysMatchShape(CZKinematicStateBase* pState) const;
  void RefreshTightCentre(CZKinematicStateBase* pState);
  // The framework of the shape when it lives in a world, else null.
  IZUniverseMgr* WorldFramework() const;

  CZGeometry* m_pGeometry;           // shared; the shape is one of its owners
  CZProperty* m_pMaterial;           // shared; the shape is one of its owners
  CZShapeShaderPtrFArray m_Shaders;  // not owned
  float* m_pAreaTable;
  int32_t m_nAreaCount;
  float m_fSurfaceArea;
  CZVector3 m_SurfaceNormal;
  CZVector3 m_SurfaceCentroid;
  uint8_t m_bPlanar;
  float m_fSolidAngleFactor;
  int32_t m_nSurfaceVertexKey;
  int32_t m_nSurfaceScaleKey;
  int32_t m_nSurfaceChangeKey;
  float m_fTightSphere[5];  // centre xyz, radius, radius squared
  CZVector3 m_TightLocalCentre;
  int32_t m_nTightVertexKey;
  int32_t m_nTightChangeKey;
  int32_t m_nTightScaleKey;
  float m_fBoxSphere[5];
  int32_t m_nBoxVertexKey;
  int32_t m_nBoxChangeKey;
  int32_t m_nTightScans;
  int32_t m_nRTIndex;
};
