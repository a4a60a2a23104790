/*
 * Projects the vertices of a box into a window and keeps the integer rectangle around them.
 * ComputeClipRect starts from inverted bounds and widens them per projected vertex, and
 * GetClipRect hands the result out. Clearing the box or removing its custom parameters drops the
 * rectangle, so it does not outlive the geometry it came from.
 */
#include "CZClipBox.h"

#include <cstdint>

#include "CZKinematicStateBase.h"
#include "CZObject.h"
#include "CZVector3.h"
#include "IZGraphPort3D.h"

namespace {
// Window coordinates as bounds; values beyond the 32-bit range saturate.
int32_t ToBound(double d) {
  // The negated test also catches NaN, which becomes 0. Converting an out-of-range double to an
  // integer is undefined, hence the limits before the cast.
  if (!(d > -2147483648.0)) return d != d ? 0 : INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}
}  // namespace

CZClipBox::CZClipBox() {
  ResetClipRect();
}

CZClipBox::~CZClipBox() {}

void CZClipBox::ResetClipRect() {
  m_bClipRectValid = false;
  m_nClipMinX = m_nClipMaxX = m_nClipMinY = m_nClipMaxY = -1;
}

// The bounds are written even when the answer is false; after a reset they are all -1.
bool CZClipBox::GetClipRect(int32_t& nMinX, int32_t& nMaxX, int32_t& nMinY, int32_t& nMaxY) const {
  nMinX = m_nClipMinX;
  nMaxX = m_nClipMaxX;
  nMinY = m_nClipMinY;
  nMaxY = m_nClipMaxY;
  return m_bClipRectValid;
}

void CZClipBox::RemoveCustomParams() {
  ResetClipRect();
  CZMeshCube::RemoveCustomParams();
}

void CZClipBox::Clear() {
  ResetClipRect();
  CZMeshCube::Clear();
}

void CZClipBox::Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) {
  static const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  if (pPort) pPort->SetColorv(kRed);
  CZMeshCube::Draw(pPort, options);
}

// An 800 wide viewport gives a minimum of 801, so a vertex inside it lowers the minimum. The test
// against INT32_MAX keeps the addition from overflowing.
void CZClipBox::SetEmptyBounds(const SZViewportRect& viewport) {
  m_nClipMinX = viewport.m_nWidth < INT32_MAX ? viewport.m_nWidth + 1 : INT32_MAX;
  m_nClipMinY = viewport.m_nHeight < INT32_MAX ? viewport.m_nHeight + 1 : INT32_MAX;
  m_nClipMaxX = m_nClipMaxY = -1;
}

void CZClipBox::ComputeClipRect(const SZViewportRect& viewport, IZWindowProjector* pCamera) {
  const CZKinematicStateBase* pState = nullptr;
  CZEntity* pOwner = GetOwnerAt(0);
  if (pOwner && pOwner->IsObject()) pState = static_cast<CZObject*>(pOwner)->GetKinematicState();

  if (!pCamera) {
    SetEmptyBounds(viewport);
    return;
  }
  // The access comes first: a box that regenerates in it clears, and so
  // resets, its rectangle, which would leave the minimum bounds at -1.
  BeginAccess(kZAccessReadPositions);
  SetEmptyBounds(viewport);
  for (int32_t i = 0; i < m_nNbVertices; ++i) {
    const SZVertex& v = m_pVertices[i];
    CZVector3 local(v.x, v.y, v.z), world, window;
    if (pState) {
      pState->LocalToGlobalPoint(local, world);
    } else {
      world = local;
    }
    // A vertex that cannot be projected is skipped. If none can, the inverted bounds remain and
    // the valid flag keeps its earlier value.
    if (!pCamera->WorldToWindow(world, viewport, window)) continue;
    float x = window.m_fXYZ[0];
    float y = window.m_fXYZ[1];
    // Minimum truncated, maximum rounded, so that the rectangle covers the corners.
    if (x < m_nClipMinX) m_nClipMinX = ToBound(x);
    // A separate test, not an else, because the first projected vertex may have to set both ends:
    // x = 10.7 gives minimum 10 and maximum 11.
    if (x > m_nClipMaxX) m_nClipMaxX = ToBound(x + 0.5);
    if (y < m_nClipMinY) m_nClipMinY = ToBound(y);
    if (y > m_nClipMaxY) m_nClipMaxY = ToBound(y + 0.5);
    m_bClipRectValid = true;
  }
  EndAccess();
}
