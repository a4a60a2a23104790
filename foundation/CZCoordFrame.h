// A coordinate frame: an origin and a rotation, converting points between
// world and local coordinates.
#pragma once

#include "CZOri.h"
#include "CZVector3.h"

class CZIStream;
class CZOStream;

class CZCoordFrame {
 public:
  // R p + origin.
  void ToWorld(const CZVector3& p, CZVector3& out) const;
  // p = R^T (p - origin), in place.
  void ToLocal(CZVector3& p) const;
  // R v.
  void RotateDirection(const CZVector3& v, CZVector3& out) const;

  // The origin as three floats, then the rotation's stream form.
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  CZVector3 m_Origin;
  CZOri m_Rotation;
};
