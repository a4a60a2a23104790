// Turns a pointer drag into a rotation about a pivot under one of the rotation
// constraint modes 0 to 16. The owner feeds it world points on the pointer's
// viewing ray and the camera's placement, and reads back the rotation since
// the press, alone (the delta) or applied to the start orientation (the
// result). It reads nothing itself and owns nothing but its values.
//
// Modes: 0 and 14 none; 1 trackball; 2 the object axis whose ring passes
// nearest the press; 3-5 object X, Y, Z; 6-8 world X, Y, Z; 9-11 reference
// X, Y, Z; 12 object X or world Y, 13 reference X or Y, 16 object X or world
// Z, chosen by the first drag; 15 a custom axis in the object's frame; above
// 16 stored, no rotation.
#pragma once

#include <cstdint>

#include "CZOri.h"
#include "CZVector3.h"

struct tagSZRotateDragFrame {
  tagSZRotateDragFrame();

  // The object orientation, pivot, angle step (0 free) and divisor (used when positive).
  void Begin(const CZOri& objectOri, const CZVector3& pivot, float fAngleStep, float fAngleDivisor);
  // The view: perspective rays start at the eye, orthographic ones run along the view axis.
  void SetView(bool bPerspective, const CZVector3& eye, const CZOri& referenceOri);
  // The custom axis is read only for mode 15 (may be null otherwise).
  void SetMode(int32_t nMode, const CZVector3* pCustomAxis);
  void StartDrag(const CZVector3& point);
  void Drag(const CZVector3& point);
  void GetDelta(CZOri& out) const { out = m_Delta; }
  void GetResult(CZOri& out) const { out = m_Result; }
  bool IsAxisChoicePending() const;
  void ResetDelta();
  void ClearViewAxis() { m_vViewAxis.SetZero(); }

  int32_t m_nMode;
  CZOri m_ObjectOri;
  CZVector3 m_vPivot;
  float m_fRadius;
  bool m_bPerspective;
  CZVector3 m_vEye;
  CZOri m_ReferenceOri;
  CZVector3 m_vViewAxis;
  CZVector3 m_vStartPoint;
  CZVector3 m_vTangent;
  CZVector3 m_vStartVector;
  CZVector3 m_vCurrentVector;
  CZVector3 m_vAxis;
  bool m_bAxisValid;
  int16_t m_nAxisIndex;
  CZVector3 m_vRadialDir;
  bool m_bRadialValid;
  float m_fAngle;
  float m_fAngleStep;
  float m_fAngleDivisor;
  bool m_bDialMode;
  CZOri m_Delta;
  CZOri m_Result;

 private:
  // Where the viewing line through the point meets the plane through the pivot with the normal.
  void CarryToPlane(const CZVector3& point, const CZVector3& normal, CZVector3& out) const;
  // The radial direction of the start point for the current axis.
  void ComputeRadialDir();
  void ChooseAxis(const CZVector3& point);
  void ComputeTrackballAxis();
  // A vector from the pivot onto the front half of the sphere.
  void LiftOntoSphere(CZVector3& p) const;
};
typedef tagSZRotateDragFrame SZRotateDragFrame;
