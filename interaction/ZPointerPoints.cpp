/*
 * Turns the cursor's window position into a world point through the primary camera, and rounds
 * values to a grid.
 */
#include "ZPointerPoints.h"

#include <cmath>

#include "CZCamera.h"
#include "CZMouseState.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "IZWindowProjector.h"

bool ZPointerWorldPoint(IZUniverseMgr* pMgr, CZVector3& out) {
  CZCamera* pCamera = pMgr ? pMgr->GetPrimaryCamera() : nullptr;
  IZGraphPort3D* pPort = pMgr ? pMgr->GetPrimaryGraphPort() : nullptr;
  CZMouseState* pCursor = pMgr ? pMgr->GetCursorState() : nullptr;
  if (!pCamera || !pPort || !pCursor) return false;
  CZVector3 p;
  if (!pCamera->WindowToWorld(static_cast<float>(pCursor->GetX()), static_cast<float>(pCursor->GetY()),
                              ZViewportOfPort(pPort), p))
    return false;
  out = p;
  return true;
}

bool ZPointerOnViewPlane(IZUniverseMgr* pMgr, const CZVector3& planePoint, CZVector3& out) {
  CZVector3 p;
  if (!ZPointerWorldPoint(pMgr, p)) return false;
  // The camera needs no check here, as ZPointerWorldPoint has already failed without one.
  pMgr->GetPrimaryCamera()->IntersectViewPlane(p, planePoint, out);
  return true;
}

float ZSnapToGrid(float v, float fStep) {
  // Written negated so a NaN step also leaves v alone; a step of 0.5 takes 1.3 to 1.5.
  if (!(fStep > 0.0f)) return v;
  return std::round(v / fStep) * fStep;
}
