/*
 * Gives projectors without an inverse a default that zeroes the point and answers false, and turns
 * a port's edge-based rectangle into an origin and a size.
 */
#include "IZWindowProjector.h"

#include "CZVector3.h"
#include "IZGraphPort3D.h"

bool IZWindowProjector::WindowToWorld(float, float, const SZViewportRect&, CZVector3& out) {
  out.Set(0.0f, 0.0f, 0.0f);
  return false;
}

SZViewportRect ZViewportOfPort(IZGraphPort3D* pPort) {
  SZViewportRect viewport = {0, 0, 0, 0};
  if (!pPort) return viewport;
  SZPortRect rect;
  pPort->GetRect(rect);
  viewport.m_nX = rect.m_nLeft;
  viewport.m_nY = rect.m_nTop;
  viewport.m_nWidth = rect.m_nRight - rect.m_nLeft;
  viewport.m_nHeight = rect.m_nBottom - rect.m_nTop;
  return viewport;
}
