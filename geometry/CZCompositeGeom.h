// The combined geometry of a composite object: no vertices of its own, but the
// table that numbers the members' vertices end to end (one cumulative end
// index per member), the members' bounding box and sphere, and the vertex,
// triangle and quad totals as read-only parameters.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZCompositeGeomBase.h"
#include "CZFlexArray.h"

class CZCompositeObject;
class CZGeometry;
class CZObject;

constexpr int32_t kZParamCompositeVertexCount = 10301000;
constexpr int32_t kZParamCompositeTriangleCount = 10301001;
constexpr int32_t kZParamCompositeQuadCount = 10301002;

// The geometry of a shape member. Shapes live in a later layer, which installs
// the accessor; until then shapes count no faces.
typedef CZGeometry* (*ZShapeGeometryFn)(CZObject* pShape);
void ZSetShapeGeometryAccessor(ZShapeGeometryFn pfnAccessor);
// The geometry of a shape through the installed accessor; null without one.
CZGeometry* ZGetShapeGeometry(CZObject* pShape);

class CZCompositeGeom : public CZCompositeGeomBase {
  ZDECLARE_CLASS_ID(kZClassCompositeGeom, CZCompositeGeomBase)

 public:
  CZCompositeGeom();
  ~CZCompositeGeom() override;

  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 20218; }
  int GetChunkVersion() const override { return 20219; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;

  // CZCompositeGeomBase.
  void SetOwnerObject(CZObject* pObject) override;
  int32_t GetTotalVertexCount() const override;
  int GetPartCount() const override { return m_EndIndices.GetCount(); }
  int32_t GetEndIndexAt(int nIndex) const override;
  void SetEndIndexAt(int nIndex, int32_t nEndIndex) override;
  void InsertPart(int32_t n, int nAt) override;
  void RemovePartAt(int nIndex) override;
  void ShiftOffsetsUp(int nFirst, int32_t n) override;
  void ShiftOffsetsDown(int nFirst, int32_t n) override;
  const CZBox3D* ComputeBoundingBox() override;
  void ComputeBoundingBoxOfKind(int nKind, CZBox3D& out) override;
  const float* ComputeBoundingSphere() override;

  void RebuildEndIndices();
  void AppendPart(int32_t n);
  int32_t CountMemberTriangles() const;
  int32_t CountMemberQuads() const;

  CZCompositeObject* GetOwnerObject() const { return m_pOwner; }
  const CZBox3D& GetBox() const { return m_BBox; }
  const float* GetSphere() const { return m_fBSphere; }

 private:
  CZBox3D m_BBox;
  float m_fBSphere[5];  // centre xyz, radius, radius squared (global)
  CZLongFArray m_EndIndices;
  CZCompositeObject* m_pOwner;  // not owned; also data-map owner 0
};
