// What a composite object uses of its combined geometry: the table of one
// cumulative end index per member (the index of the member's last vertex in
// the concatenation of the members' vertices) and the bounding volumes. The
// geometry itself belongs to the geometry library; this abstract layer lets
// composites keep the table in step without linking to it.
#pragma once

#include <cstdint>

#include "CZDataMap.h"

class CZBox3D;
class CZObject;

constexpr int32_t kZClassCompositeGeom = 23;

class CZCompositeGeomBase : public CZDataMap {
 public:
  static constexpr int32_t kClassID = kZClassCompositeGeom;

  // With an object: stores it and registers it as owner; with null: forgets it.
  virtual void SetOwnerObject(CZObject* pObject) = 0;
  // Last end index + 1, or 0 without entries.
  virtual int32_t GetTotalVertexCount() const = 0;
  virtual int GetPartCount() const = 0;
  virtual int32_t GetEndIndexAt(int nIndex) const = 0;
  virtual void SetEndIndexAt(int nIndex, int32_t nEndIndex) = 0;
  // Inserts at min(at, count) (0 for a negative at) an entry spanning n vertices.
  virtual void InsertPart(int32_t n, int nAt) = 0;
  // Removes the entry; later entries move down by its span.
  virtual void RemovePartAt(int nIndex) = 0;
  virtual void ShiftOffsetsUp(int nFirst, int32_t n) = 0;
  virtual void ShiftOffsetsDown(int nFirst, int32_t n) = 0;
  // The members' box in the composite's frame; the box of the members a kind selects.
  virtual const CZBox3D* ComputeBoundingBox() = 0;
  virtual void ComputeBoundingBoxOfKind(int nKind, CZBox3D& out) = 0;
  // {centre xyz, radius, radius squared}.
  virtual const float* ComputeBoundingSphere() = 0;
};
