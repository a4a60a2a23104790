// Where the pointer is in the world, as the pointer-driven manipulators read
// it at each evaluation: through the primary camera and its port.
#pragma once

#include "CZVector3.h"

class IZUniverseMgr;

// The world point under the pointer on the near plane; false without a
// primary camera, port or pointer (out is then left as it is).
bool ZPointerWorldPoint(IZUniverseMgr* pMgr, CZVector3& out);
// That point carried along its viewing line onto the view plane through the plane point.
bool ZPointerOnViewPlane(IZUniverseMgr* pMgr, const CZVector3& planePoint, CZVector3& out);
// v snapped to a grid of the step, halves away from zero; a step that is not positive leaves v.
float ZSnapToGrid(float v, float fStep);
