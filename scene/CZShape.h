// The leaf object that makes a geometry visible, with an optional material.
// This form binds the geometry and the material; drawing, the shader list,
// the cached measures and the stream form come with the rest of the shape.
#pragma once

#include "CZGeometry.h"
#include "CZUnitObject.h"

class CZShape : public CZUnitObject {
  ZDECLARE_CLASS_ID(kZClassShape, CZUnitObject)

 public:
  CZShape();
  ~CZShape() override;
  CZShape(const CZShape&) = delete;
  CZShape& operator=(const CZShape&) = delete;

  void Reset() override;
  bool IsShape() const override { return true; }
  CZProperty* GetMaterial() override { return m_pMaterial; }

  CZGeometry* GetGeometry() const { return m_pGeometry; }
  // The shape becomes an owner of the new geometry and leaves the old one.
  void SetGeometry(CZGeometry* pGeometry);
  // Nothing when the material is the current one. The shape leaves the old
  // material unless it keeps that registration, and joins the new one.
  void SetMaterial(CZProperty* pMaterial, bool bKeepOldRegistration);

 private:
  CZGeometry* m_pGeometry;  // shared; the shape is one of its owners
  CZProperty* m_pMaterial;  // shared; the shape is one of its owners
};
