// A leaf without geometry: only its own bounding box, drawn as an axis cross.
#pragma once

#include "CZBox3D.h"
#include "CZUnitObject.h"

constexpr int32_t kZClassNullObject = 8;
constexpr int kZChunkNullObject = 108;

class CZNullObject : public CZUnitObject {
  ZDECLARE_CLASS_ID(kZClassNullObject, CZUnitObject)

 public:
  CZNullObject();

  bool IsCopyable() const override { return true; }
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return kZChunkNullObject; }
  // Derived from the tag, so it follows a change there: 108 gives 109.
  int GetChunkVersion() const override { return kZChunkNullObject + 1; }
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return false; }
  // Never null, unlike the base's answer; an object whose box is still empty returns a pointer to
  // that empty box.
  const CZBox3D* GetBBox() override { return &m_BBox; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  // Hands out the member itself, so a write through this reference shows at once in GetBBox.
  CZBox3D& GetOwnBBox() { return m_BBox; }

 private:
  // Held by value, so pointers from GetBBox last only as long as the object.
  CZBox3D m_BBox;
};
