// The curve interface: where a curve is at a curve parameter or a fraction of
// its arc length, the nearest curve point, arc lengths between parameters and
// the parameter reached by travelling along it. Sweeps, generators, the curve
// constraint and the editors use it; CZSubdivCurve implements it.
#pragma once

#include "CZGeometry.h"

class CZOri;

constexpr int32_t kZClassCurve = 35;

// Sides of a tangent at a polyline point.
constexpr int kZTangentIncoming = 0;
constexpr int kZTangentOutgoing = 1;
constexpr int kZTangentAverage = 2;

class CZCurve : public CZGeometry {
  ZDECLARE_CLASS_ID(kZClassCurve, CZGeometry)

 public:
  // A curve has no volume.
  void UpdateBoxVolume() override {
    m_fVolume = 0.0f;
    m_nFlags &= static_cast<uint8_t>(~kZGeomVolumeDirty);
  }

  // f: arc length over the total, wrapped into [0, 1) on closed curves.
  virtual void GetPointAtLength(float f, CZVector3& out) = 0;
  virtual void GetTangentAtLength(float f, int nSide, CZVector3& out) = 0;
  virtual void GetPointAndTangentAtLength(float f, int nSide, CZVector3& point, CZVector3& tangent) = 0;
  virtual void GetClosestLength(const CZVector3& point, float& f) = 0;
  // u: the span index plus the arc-length fraction inside the span.
  virtual void GetPoint(float u, CZVector3& out) = 0;
  virtual void GetTangent(float u, int nSide, CZVector3& out) = 0;
  virtual void GetPointAndTangent(float u, int nSide, CZVector3& point, CZVector3& tangent) = 0;
  virtual void GetClosestParameter(const CZVector3& point, float& u) = 0;
  virtual float AdvanceParameter(float u, float fDistance, bool bForward) = 0;
  virtual float GetLengthBetween(float u1, float u2, bool bForward) = 0;
  virtual void GetPlaneNormal(CZVector3& out) = 0;
  virtual bool IsClosed() const = 0;
};
