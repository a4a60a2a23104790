// A planar four-corner face: the faces that snapping compares and aligns.
// Plain record; the plane comes first so that the face can stand where a
// plane is asked for.
#pragma once

#include "CZPlane.h"
#include "CZVector3.h"

class CZOri;

class CZQuadFace {
 public:
  // Copies the corners; the centre is their mean, the plane passes through
  // corner 0 with the unit Newell normal. False when the normal vanishes (the
  // plane then has the normal (0, 0, 1)).
  bool Set(const CZVector3& c0, const CZVector3& c1, const CZVector3& c2, const CZVector3& c3);

  // Squared distance between the faces: from a corner to its projection
  // inside the other face when there is one, else between a corner and the
  // nearest point of the other face's edges. The optional outputs are the
  // corner and its partner point on the other face.
  float GetClosestDistanceSquared(const CZQuadFace& other, CZVector3* pCorner = nullptr,
                                  CZVector3* pPartner = nullptr) const;
  // Axes X along corner 1 - corner 0 (or corner 3 - corner 0), Y = normal x X, Z the normal.
  void GetOri(CZOri& out) const;

  CZPlane m_Plane;
  CZVector3 m_Corners[4];
  CZVector3 m_Center;
};
