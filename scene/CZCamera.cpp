/*
 * Turns a camera's clip planes, view size, field of view and focus into projection matrices, and
 * answers window, visibility and gizmo questions from the same values. The projection setters
 * clamp their input and mark the cached matrices stale; the viewport getters take the aspect from
 * the viewport, rebuild what is stale and return a reference to the cached matrix, in that order.
 * Placement comes from the kinematic state, whose change counter shows when a combined matrix has
 * fallen behind. The camera looks along its negative z axis, and matrices are laid out for row
 * vectors, so products read left to right. The stream readers store values directly, and ReadData
 * refreshes what is derived from them at the end.
 */
#include "CZCamera.h"

#include <cmath>

#include "CZClipBox.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZPlane.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"

namespace {

// These limits hold the half angle between 0.5 and 85 degrees, where the tangent is positive and
// finite. At a half angle of 90 degrees no finite view size would exist.
constexpr float kMinFieldOfView = 0.017453292f;  // 1 degree
constexpr float kMaxFieldOfView = 2.9670596f;    // 170 degrees
// A view size of zero would make the window empty, and UpdateProjection refuses to build from an
// empty window.
constexpr float kMinOrthoViewSize = 0.0001f;
// Smallest distance the clip setters keep between near and far, because both projections divide by
// far minus near.
constexpr float kMinFarGap = 0.1f;
// Tangents of half the smallest and half the largest field of view. SetViewSize multiplies them by
// twice the near distance to get its limits.
const float kTanHalfDegree = std::tan(0.5f * 0.017453292f);
const float kTan85Degrees = std::tan(85.0f * 0.017453292f);

bool IsFinite(float f) {
  return std::isfinite(f);
}

// (p, w) times the matrix in the row-vector layout.
void TransformHomogeneous(const float p[4], const CZMatrix4& m, float out[4]) {
  for (int j = 0; j < 4; ++j)
    out[j] = p[0] * m.m_fM[0][j] + p[1] * m.m_fM[1][j] + p[2] * m.m_fM[2][j] + p[3] * m.m_fM[3][j];
}

// Window coordinates as integers; values beyond the 32-bit range saturate.
int32_t ToPixel(double d) {
  // The comparison is written negated so that NaN lands here too and becomes 0. Casting a NaN or
  // an out-of-range double to an integer is undefined, so both ends are caught before the cast
  // below.
  if (!(d > -2147483648.0)) return d != d ? 0 : INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

// Reads an index and rejects a value outside its range.
int ReadRangedIndex(CZIStream& stream, uint32_t nRange, uint32_t& nValue) {
  // The value is checked even after a successful read, since callers store it as a mode or
  // setting. A negative stream result is passed on unchanged.
  int nResult = stream.ReadIndex(nRange, nValue);
  if (nResult < 0) return nResult;
  return nValue < nRange ? nResult : kZReadError;
}

// Reads a float that must be finite.
int ReadFiniteFloat(CZIStream& stream, float& fValue) {
  // Reads into a local first, so fValue keeps its old content when the stream fails or delivers
  // NaN or infinity.
  float f = 0.0f;
  int nResult = stream.ReadFloat(f);
  if (nResult < 0) return nResult;
  if (!IsFinite(f)) return kZReadError;
  fValue = f;
  return nResult;
}

// Value-returning form of SetCross, so that cross products can be used inside expressions.
CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
  CZVector3 c;
  c.SetCross(a, b);
  return c;
}

}  // namespace

// Render-mode numbering.

int32_t ZRenderModeFromParam(int32_t nParamValue) {
  // Indexed by the public parameter value, giving the stored mode: parameter 0 is stored as 2,
  // parameter 4 as 0. Values below the table fall back to Gouraud, values above it to the last
  // toon mode.
  static const int32_t kStored[7] = {2, 3, 4, 1, 0, 5, 6};
  if (nParamValue < 0) return kZRenderModeGouraud;
  if (nParamValue >= 7) return kZRenderModeFlatToonWhite;
  return kStored[nParamValue];
}

// Undoes ZRenderModeFromParam for the stored modes 0 to 6: stored 2 gives 0, and 0 is stored as 2
// again. Stored 7 and 8 both give 8, so 7 is accepted as a parameter but never reported. The two
// tables must be changed together.
int32_t ZRenderModeToParam(int32_t nStoredMode) {
  static const int32_t kParam[9] = {4, 3, 0, 1, 2, 5, 6, 8, 8};
  if (nStoredMode < 0 || nStoredMode > 8) return 0;
  return kParam[nStoredMode];
}

// Free projection helpers.

int ZUnprojectWindowPoint(float x, float y, const SZViewportRect& viewport,
                          const CZMatrix4& inverseViewProjection, CZVector3& out) {
  // The result is zeroed first, so a return of 0 leaves the origin in out rather than old data.
  out.SetZero();
  if (viewport.m_nWidth <= 0 || viewport.m_nHeight <= 0) return 0;
  float fWidth = static_cast<float>(viewport.m_nWidth);
  float fHeight = static_cast<float>(viewport.m_nHeight);
  // The incoming y counts down from the top and is flipped here: with a height of 100 at offset 0,
  // y = 99 maps to -1 and y = 0 maps to 0.98. The third component of -1 places the point on the
  // near plane.
  float ndc[4] = {(x - static_cast<float>(viewport.m_nX)) * 2.0f / fWidth - 1.0f,
                  (fHeight - 1.0f - y - static_cast<float>(viewport.m_nY)) * 2.0f / fHeight - 1.0f, -1.0f,
                  1.0f};
  float h[4];
  TransformHomogeneous(ndc, inverseViewProjection, h);
  // The inverse of a perspective projection leaves w different from 1, so the point has to be
  // divided by it; w = 0 has no finite point.
  if (h[3] == 0.0f) return 0;
  out.Set(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
  return 1;
}

int ZProjectPoint(const CZVector3& point, const SZViewportRect& viewport, const CZMatrix4& viewProjection,
                  CZVector3& out) {
  // Gives x and y in window units with y growing upwards, unlike the downward y that
  // ZUnprojectWindowPoint takes, and the depth rescaled to 0 at the near plane and 1 at the far
  // plane. On a return of 0, out is zero.
  float p[4] = {point[0], point[1], point[2], 1.0f};
  float h[4];
  TransformHomogeneous(p, viewProjection, h);
  out.SetZero();
  if (h[3] == 0.0f) return 0;
  float z = h[2] / h[3];
  // Drops points outside the depth range, and NaN through the negated test. It also covers points
  // behind a perspective camera: with near 1 and far 100, a point one unit behind comes out at
  // about 3.04. x and y are not limited here.
  if (!(z >= -1.0f && z <= 1.0f)) return 0;
  out.Set(
      static_cast<float>(viewport.m_nX) + (h[0] / h[3] + 1.0f) * static_cast<float>(viewport.m_nWidth) * 0.5f,
      static_cast<float>(viewport.m_nY) +
          (h[1] / h[3] + 1.0f) * static_cast<float>(viewport.m_nHeight) * 0.5f,
      (z + 1.0f) * 0.5f);
  return 1;
}

int ZProjectBoxExtreme(const CZBox3D& box, const CZKinematicStateBase* pState, int nKind,
                       const SZViewportRect& viewport, const CZMatrix4& viewProjection, int32_t& nOutX,
                       int32_t& nOutY) {
  // Finds the projected box corner that lies furthest in one direction: kind 0 is smallest x, 1
  // largest x, 2 smallest y, 3 largest y. With another kind the first corner that projects is
  // kept. Without a state the corners are taken as global already.
  if (box.IsEmpty()) return 0;
  bool bAny = false;
  int32_t nX = 0, nY = 0;
  for (int i = 0; i < 8; ++i) {
    CZVector3 corner, window;
    box.GetCorner(i, corner);
    if (pState) pState->LocalToGlobalPointInPlace(corner);
    // Corners outside the depth range are skipped rather than clipped, so the result rests on the
    // remaining corners alone.
    if (!ZProjectPoint(corner, viewport, viewProjection, window)) continue;
    // Rounds to the nearest pixel with halves going up, so 2.5 becomes 3 and -0.5 becomes 0. The
    // comparisons below use these integers, and on a tie the earlier corner stays.
    int32_t x = ToPixel(std::floor(static_cast<double>(window[0]) + 0.5));
    int32_t y = ToPixel(std::floor(static_cast<double>(window[1]) + 0.5));
    bool bTake = !bAny;
    if (bAny) {
      switch (nKind) {
        case 0:
          bTake = x < nX;
          break;
        case 1:
          bTake = x > nX;
          break;
        case 2:
          bTake = y < nY;
          break;
        case 3:
          bTake = y > nY;
          break;
        default:
          break;
      }
    }
    if (bTake) {
      nX = x;
      nY = y;
    }
    bAny = true;
  }
  // The outputs are written only when at least one corner projected. They are also written when
  // the chosen corner lies outside the limits tested below, so a return of 0 does not mean they
  // are unchanged.
  if (!bAny) return 0;
  nOutX = nX;
  nOutY = nY;
  return nX >= 0 && nX <= viewport.m_nWidth - 1 && nY >= 0 && nY <= viewport.m_nHeight - 1 ? 1 : 0;
}

int ZProjectBoxRect(const CZBox3D& box, const CZKinematicStateBase* pState, const SZViewportRect& viewport,
                    const CZMatrix4& viewProjection, int32_t nOutMin[2], int32_t nOutMax[2]) {
  if (box.IsEmpty()) return 0;
  bool bAny = false;
  // The extent is kept as doubles until the end, so that the minimum and maximum can be rounded in
  // different directions.
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  for (int i = 0; i < 8; ++i) {
    CZVector3 corner, window;
    box.GetCorner(i, corner);
    if (pState) pState->LocalToGlobalPointInPlace(corner);
    if (!ZProjectPoint(corner, viewport, viewProjection, window)) continue;
    for (int k = 0; k < 2; ++k) {
      double v = window[k];
      if (!bAny || v < lo[k]) lo[k] = v;
      if (!bAny || v > hi[k]) hi[k] = v;
    }
    bAny = true;
  }
  if (!bAny) return 0;
  // Minimum truncated, maximum rounded up, then one pixel of margin; in 64 bits so the margin never wraps.
  int64_t nMin[2], nMax[2];
  // Last valid pixel index in each direction. An empty viewport gives -1, which the final
  // comparison turns into a return of 0.
  const int64_t nLimit[2] = {static_cast<int64_t>(viewport.m_nWidth) - 1,
                             static_cast<int64_t>(viewport.m_nHeight) - 1};
  for (int k = 0; k < 2; ++k) {
    // An extent from 10.3 to 20.2 becomes 9 to 22: truncated to 10 less one, rounded up to 21 plus
    // one.
    nMin[k] = static_cast<int64_t>(ToPixel(std::trunc(lo[k]))) - 1;
    nMax[k] = static_cast<int64_t>(ToPixel(std::ceil(hi[k]))) + 1;
    // Both axes are tested for overlap before the next loop writes anything, so a rectangle
    // rejected here leaves the caller's arrays untouched.
    if (nMax[k] < 0 || nMin[k] > nLimit[k]) return 0;
  }
  for (int k = 0; k < 2; ++k) {
    if (nMin[k] < 0) nMin[k] = 0;
    if (nMax[k] > nLimit[k]) nMax[k] = nLimit[k];
    nOutMin[k] = static_cast<int32_t>(nMin[k]);
    nOutMax[k] = static_cast<int32_t>(nMax[k]);
  }
  return nMin[0] <= nMax[0] && nMin[1] <= nMax[1] ? 1 : 0;
}

void ZLookAtMatrix(const CZVector3& eye, const CZVector3& target, const CZVector3& up, CZMatrix4& out) {
  // Points from the target back to the eye, because the view looks along negative z. Eye and
  // target must differ, and up must not be parallel to the line between them, or the cross
  // products below vanish.
  CZVector3 f = eye - target;
  f.Normalize();
  CZVector3 u = up;
  u.Normalize();
  CZVector3 s = Cross(u, f);
  s.Normalize();
  // The up vector passed in need not be perpendicular to the view direction; this one is, being
  // built from the two finished axes.
  CZVector3 u2 = Cross(f, s);
  CZMatrix4 rotation;
  // The axes go into the columns, so that a row vector times this matrix yields its dot product
  // with each axis, which is its coordinate in view space.
  for (int i = 0; i < 3; ++i) {
    rotation.m_fM[i][0] = s[i];
    rotation.m_fM[i][1] = u2[i];
    rotation.m_fM[i][2] = f[i];
    rotation.m_fM[i][3] = 0.0f;
  }
  rotation.m_fM[3][0] = rotation.m_fM[3][1] = rotation.m_fM[3][2] = 0.0f;
  rotation.m_fM[3][3] = 1.0f;
  // Translate by -eye first (row vectors: the translation is applied before the rotation).
  CZMatrix4 translation;
  // Only the translation row is set, so this relies on a new CZMatrix4 being the identity.
  translation.SetRow(3, -eye);
  out.SetProduct(translation, rotation);
}

// Construction.

CZCamera::CZCamera()
    : m_nRenderMode(kZRenderModeAllWireframe),
      m_fModeTransitionTime(0.0f),
      m_nQualityMode(2),
      m_nAAQuality(1),
      m_fReadOnlyValue(0.0f),
      m_fNear(1.0f),
      m_fFar(100.0f),
      m_fFocus(20.0f),
      m_fAspect(1.0f),
      m_fEffectiveAspect(1.0f),
      m_fViewSize(0.0f),
      m_fFieldOfView(0.0f),
      m_bPixelOffsetOn(false),
      m_fPixelOffsetX(0.0f),
      m_fPixelOffsetY(0.0f),
      m_nChangeCounter(0),
      m_bStale{true, true, true, true},
      m_nViewProjectionStateCounter(-1),
      m_nInverseViewProjectionStateCounter(-1),
      m_bOrthographic(true),
      m_nReservedSetting(4),
      m_bShowFocus(true),
      m_bLocalBBoxStale(true),
      m_bClipRect(false),
      m_bPersisted(false),
      m_nViewerIndex(-1) {
  m_Background.m_fRGBA[0] = m_Background.m_fRGBA[1] = m_Background.m_fRGBA[2] = m_Background.m_fRGBA[3] =
      0.0f;
  // The display options carry a pointer back to their camera. CopyValuesFrom has to restore it
  // after copying the record.
  m_DisplayOptions.m_pCamera = this;
  // Goes through the setter so that the field of view is derived too: size 10 at near 1 gives 2 *
  // atan(5), about 157 degrees. The view size starts at 0, so the setter's unchanged-value check
  // does not stop it.
  SetViewSize(10.0f);
  // Construction is no change the consumers have to see.
  m_nChangeCounter = 0;
  SetFlag(kZObjFlagVisible, false);
}

CZCamera::~CZCamera() {
  // Drops the link to the clip box, not the box itself.
  m_ClipBox.Unlink();
}

void CZCamera::Reset() {
  // The link goes before the base class resets its own part.
  m_ClipBox.Unlink();
  CZUnitObject::Reset();
}

// Projection settings.

float CZCamera::GetMinNearClip() const {
  // At this near distance, about 0.00573, a field of view of 1 degree gives a view size of 0.0001,
  // the same floor that orthographic cameras have. An orthographic projection does not divide by
  // near, so 0 is allowed there.
  return m_bOrthographic ? 0.0f : 4.99999987e-5f / kTanHalfDegree;
}

// To be called after a change to the clip planes, view size, field of view or aspect. Consumers
// detect such a change by comparing the counter. The increment is done unsigned because signed
// overflow is undefined; after 2147483647 the count continues at the negative end.
void CZCamera::MarkProjectionChanged() {
  m_bLocalBBoxStale = true;
  MarkMatricesStale();
  m_nChangeCounter = static_cast<int32_t>(static_cast<uint32_t>(m_nChangeCounter) + 1u);
}

// Keeps the focus between the clip planes. The old distance is not remembered: a focus pulled in
// by a nearer far plane stays there when the far plane moves out again.
void CZCamera::ClampFocus() {
  if (m_fFocus < m_fNear)
    m_fFocus = m_fNear;
  else if (m_fFocus > m_fFar)
    m_fFocus = m_fFar;
}

// Caps the aspect so that aspect times field of view stays within 170 degrees, which keeps the
// tangent of the widened angle in GetHalfSizesAt positive. At 90 degrees the limit is 170 / 90,
// about 1.89, so a viewport aspect of 2 is used as 1.89. Must run again whenever the aspect, the
// field of view or the projection kind changes.
void CZCamera::RefreshEffectiveAspect() {
  if (m_bOrthographic) {
    m_fEffectiveAspect = m_fAspect;
  } else {
    float fLimit = m_fFieldOfView > 0.0f ? kMaxFieldOfView / m_fFieldOfView : m_fAspect;
    m_fEffectiveAspect = m_fAspect < fLimit ? m_fAspect : fLimit;
  }
}

void CZCamera::ApplyNearClip(float fValue, bool bForce) {
  if (!IsFinite(fValue)) return;
  float fMin = GetMinNearClip();
  // The upper limit follows the far plane, which does not move: with far at 100, a request for 200
  // gives 99.9.
  float fNear = fValue < fMin ? fMin : (fValue < m_fFar - kMinFarGap ? fValue : m_fFar - kMinFarGap);
  // SetOrthographic forces its way past this check, since the view size must be derived anew for
  // the other projection kind even when near stays the same.
  if (!bForce && fNear == m_fNear) return;
  m_fNear = fNear;
  ClampFocus();
  // A perspective camera keeps its angle and lets the view size follow, as that size is measured
  // on the near plane: at 90 degrees, moving near from 1 to 2 changes it from 2 to 4. An
  // orthographic view size does not depend on near.
  if (!m_bOrthographic) {
    // An orthographic camera with near 0 derives a field of view of pi; a
    // perspective view size takes at most 170 degrees from it.
    float fFov = m_fFieldOfView < kMaxFieldOfView ? m_fFieldOfView : kMaxFieldOfView;
    m_fViewSize = m_fNear * 2.0f * std::tan(fFov * 0.5f);
  }
  MarkProjectionChanged();
}

void CZCamera::SetFarClip(float fValue) {
  if (!IsFinite(fValue)) return;
  // The near plane stays where it is and far gives way: with near at 1, a request for 0.5 becomes
  // 1.1.
  float fFar = fValue > m_fNear + kMinFarGap ? fValue : m_fNear + kMinFarGap;
  if (fFar == m_fFar) return;
  m_fFar = fFar;
  ClampFocus();
  MarkProjectionChanged();
}

// Does not mark the projection as changed, because the focus enters neither the projection
// matrices nor the local box; the target point and view matrix are computed afresh on each call.
void CZCamera::SetFocusDistance(float fValue) {
  if (!IsFinite(fValue)) return;
  m_fFocus = fValue;
  ClampFocus();
}

void CZCamera::SetViewSize(float fValue) {
  if (!IsFinite(fValue)) return;
  float fSize = fValue;
  if (m_bOrthographic) {
    if (fSize < kMinOrthoViewSize) fSize = kMinOrthoViewSize;
  } else {
    // The angle limits expressed as sizes on the near plane: at near 1 they run from about 0.0175
    // to 22.86.
    float fMin = m_fNear * 2.0f * kTanHalfDegree;
    float fMax = m_fNear * 2.0f * kTan85Degrees;
    if (fSize < fMin) fSize = fMin;
    if (fSize > fMax) fSize = fMax;
  }
  if (fSize == m_fViewSize) return;
  m_fViewSize = fSize;
  // Derived for orthographic cameras as well, so that a later switch to perspective has an angle
  // to start from. atan2 also copes with near 0, where it gives pi.
  m_fFieldOfView = 2.0f * std::atan2(m_fViewSize * 0.5f, m_fNear);
  RefreshEffectiveAspect();
  MarkProjectionChanged();
}

void CZCamera::SetFieldOfView(float fRadians) {
  // An orthographic camera ignores the call instead of storing the angle, as its view size is the
  // leading value.
  if (m_bOrthographic || !IsFinite(fRadians)) return;
  float fFov = fRadians < kMinFieldOfView ? kMinFieldOfView
                                          : (fRadians > kMaxFieldOfView ? kMaxFieldOfView : fRadians);
  if (fFov == m_fFieldOfView) return;
  m_fFieldOfView = fFov;
  // The view size is the height of the picture on the near plane: 90 degrees at near 1 gives 2.
  m_fViewSize = m_fNear * 2.0f * std::tan(fFov * 0.5f);
  RefreshEffectiveAspect();
  MarkProjectionChanged();
}

void CZCamera::SetOrthographic(bool bOrthographic) {
  // The flag has to change first, because the effective aspect, the near limit and the view size
  // rule all depend on it. Going to perspective from near 0 raises near to about 0.00573 before
  // the view size is taken from the angle.
  m_bOrthographic = bOrthographic;
  RefreshEffectiveAspect();
  ApplyNearClip(m_fNear, true);
}

// The offset shifts only the matrices. The local box and the change counter do not depend on it,
// so MarkProjectionChanged is not used.
void CZCamera::EnablePixelOffset(bool bOn) {
  if (bOn == m_bPixelOffsetOn) return;
  m_bPixelOffsetOn = bOn;
  MarkMatricesStale();
}

void CZCamera::SetPixelOffset(float x, float y) {
  if (!IsFinite(x) || !IsFinite(y)) return;
  m_fPixelOffsetX = x;
  m_fPixelOffsetY = y;
  MarkMatricesStale();
}

void CZCamera::SetRenderMode(int32_t nMode) {
  // An unchanged or refused mode returns before the manager is told, so it hears only of real
  // changes.
  if (nMode == m_nRenderMode || nMode < 0 || nMode > 8 || nMode == kZRenderModeNone) return;
  m_nRenderMode = nMode;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->OnCameraRenderModeChanged(this);
}

// Viewports and matrices.

void CZCamera::RefreshAspect(const SZViewportRect& viewport) {
  // Without a height there is no ratio, so the last aspect stays in use.
  if (viewport.m_nHeight <= 0) return;
  float fAspect = static_cast<float>(viewport.m_nWidth) / static_cast<float>(viewport.m_nHeight);
  // 800x600 followed by 400x300 gives the same ratio, so the matrices stay cached and the change
  // counter does not move.
  if (fAspect == m_fAspect) return;
  m_fAspect = fAspect;
  RefreshEffectiveAspect();
  MarkProjectionChanged();
}

void CZCamera::GetWindow(const SZViewportRect* pViewport, float& l, float& r, float& b, float& t) const {
  // The window on the near plane, with the view size as its height: size 10 and aspect 1.5 give -5
  // to 5 vertically and -7.5 to 7.5 horizontally.
  t = m_fViewSize * 0.5f;
  b = -t;
  r = m_fViewSize * 0.5f * m_fEffectiveAspect;
  l = -r;
  if (m_bPixelOffsetOn && pViewport && pViewport->m_nWidth > 0 && pViewport->m_nHeight > 0) {
    // Converts the offset from pixels to window units. One pixel is the window size divided by the
    // pixel count, so with size 10 and 500 rows an offset of 1 moves the window by 0.02. Opposite
    // edges move together, which keeps the size.
    float dx = m_fViewSize * m_fPixelOffsetX * m_fEffectiveAspect / static_cast<float>(pViewport->m_nWidth);
    float dy = m_fViewSize * m_fPixelOffsetY / static_cast<float>(pViewport->m_nHeight);
    l += dx;
    r += dx;
    t += dy;
    b += dy;
  }
}

void CZCamera::UpdateProjection(const SZViewportRect* pViewport) {
  if (!m_bStale[0]) return;
  float l, r, b, t;
  GetWindow(pViewport, l, r, b, t);
  float n = m_fNear, f = m_fFar;
  // An empty range or window would divide by zero. The old matrix then stays and the stale flag
  // remains set, so the next call tries again.
  if (f == n || t == b || r == l) return;
  CZMatrix4& m = m_Projection;
  m.SetZero();
  if (m_bOrthographic) {
    m.m_fM[0][0] = 2.0f / (r - l);
    m.m_fM[1][1] = 2.0f / (t - b);
    m.m_fM[2][2] = -2.0f / (f - n);
    m.m_fM[3][0] = -(r + l) / (r - l);
    m.m_fM[3][1] = -(t + b) / (t - b);
    m.m_fM[3][2] = -(f + n) / (f - n);
    m.m_fM[3][3] = 1.0f;
  } else {
    m.m_fM[0][0] = 2.0f * n / (r - l);
    m.m_fM[2][0] = (r + l) / (r - l);
    m.m_fM[1][1] = 2.0f * n / (t - b);
    m.m_fM[2][1] = (t + b) / (t - b);
    // Together with the next two entries this maps near to -1 and far to 1 after division by w =
    // -z. With near 1 and far 100, z = -100 gives 9900 / 99 = 100, and 100 / 100 = 1.
    m.m_fM[2][2] = -(f + n) / (f - n);
    m.m_fM[3][2] = -2.0f * f * n / (f - n);
    m.m_fM[2][3] = -1.0f;
  }
  m_bStale[0] = false;
}

void CZCamera::UpdateInverseProjection(const SZViewportRect& viewport) {
  // Written out directly instead of inverting m_Projection, so it neither needs that matrix nor
  // refreshes it. The stale flag is cleared only after a complete build.
  if (!m_bStale[1] || viewport.m_nWidth <= 0 || viewport.m_nHeight <= 0) return;
  float l, r, b, t;
  GetWindow(&viewport, l, r, b, t);
  float n = m_fNear, f = m_fFar;
  CZMatrix4& m = m_InverseProjection;
  if (m_bOrthographic) {
    // Built whenever the depth range is not empty, near 0 included.
    if (f == n) return;
    m.SetZero();
    m.m_fM[0][0] = (r - l) * 0.5f;
    m.m_fM[3][0] = (r + l) * 0.5f;
    m.m_fM[1][1] = (t - b) * 0.5f;
    m.m_fM[3][1] = (t + b) * 0.5f;
    m.m_fM[2][2] = -(f - n) * 0.5f;
    m.m_fM[3][2] = -(f + n) * 0.5f;
    m.m_fM[3][3] = 1.0f;
  } else {
    if (f == 0.0f || n == 0.0f) return;
    float fM = 2.0f * n;
    m.SetZero();
    m.m_fM[0][0] = (r - l) / fM;
    m.m_fM[3][0] = (r + l) / fM;
    m.m_fM[1][1] = (t - b) / fM;
    m.m_fM[3][1] = (t + b) / fM;
    m.m_fM[3][2] = -1.0f;
    // These two entries recover the depth through w: for a normalized depth of -1, w comes out as
    // 1 / n and the -1 above becomes z = -n; for a depth of 1, w is 1 / f and z becomes -f.
    m.m_fM[2][3] = -(f - n) / (f * fM);
    m.m_fM[3][3] = (f + n) / (f * fM);
  }
  m_bStale[1] = false;
}

void CZCamera::UpdateViewProjection(const SZViewportRect& viewport) {
  const CZKinematicStateBase* pState = GetKinematicState();
  // Movement of the kinematic state does not set the camera's stale flags, so its counter is
  // compared as well. -1 stands for having no state.
  int32_t nCounter = pState ? pState->GetChangeCounter() : -1;
  if (!m_bStale[2] && nCounter == m_nViewProjectionStateCounter) return;
  CZMatrix4 globalToLocal;
  if (pState) pState->GetInverseMatrix(globalToLocal);
  UpdateProjection(&viewport);
  // Global to local comes first and the projection second, as row vectors require.
  m_ViewProjection.SetProduct(globalToLocal, m_Projection);
  m_nViewProjectionStateCounter = nCounter;
  m_bStale[2] = false;
}

void CZCamera::UpdateInverseViewProjection(const SZViewportRect& viewport) {
  const CZKinematicStateBase* pState = GetKinematicState();
  int32_t nCounter = pState ? pState->GetChangeCounter() : -1;
  if (!m_bStale[3] && nCounter == m_nInverseViewProjectionStateCounter) return;
  CZMatrix4 localToGlobal;
  if (pState) pState->GetLocalToGlobalMatrix(localToGlobal);
  UpdateInverseProjection(viewport);
  // A flag still set means the inverse projection could not be built. Leaving here keeps this
  // matrix stale too, so it is not marked current with outdated content.
  if (m_bStale[1]) return;
  m_InverseViewProjection.SetProduct(m_InverseProjection, localToGlobal);
  m_nInverseViewProjectionStateCounter = nCounter;
  m_bStale[3] = false;
}

const CZMatrix4& CZCamera::GetProjection(const SZViewportRect& viewport) {
  // Has to come first, because a new ratio is what marks the matrices stale. The returned
  // reference is to the cache, so a later call with another viewport can change what the caller is
  // holding.
  RefreshAspect(viewport);
  UpdateProjection(&viewport);
  return m_Projection;
}

const CZMatrix4& CZCamera::GetInverseProjection(const SZViewportRect& viewport) {
  RefreshAspect(viewport);
  UpdateInverseProjection(viewport);
  return m_InverseProjection;
}

const CZMatrix4& CZCamera::GetViewProjection(const SZViewportRect& viewport) {
  RefreshAspect(viewport);
  UpdateViewProjection(viewport);
  return m_ViewProjection;
}

const CZMatrix4& CZCamera::GetInverseViewProjectionInViewport(const SZViewportRect& viewport) {
  RefreshAspect(viewport);
  UpdateInverseViewProjection(viewport);
  return m_InverseViewProjection;
}

// Gives the point on the near plane that lies under the window position; out is zero when the
// function returns 0.
int CZCamera::WindowToWorldInViewport(float x, float y, const SZViewportRect& viewport, CZVector3& out) {
  out.SetZero();
  if (viewport.m_nHeight <= 0) return 0;
  const CZMatrix4& inverse = GetInverseViewProjectionInViewport(viewport);
  return ZUnprojectWindowPoint(x, y, viewport, inverse, out);
}

int CZCamera::WorldToWindowInViewport(const CZVector3& point, const SZViewportRect& viewport,
                                      CZVector3& out) {
  out.SetZero();
  if (viewport.m_nHeight <= 0) return 0;
  const CZMatrix4& viewProjection = GetViewProjection(viewport);
  return ZProjectPoint(point, viewport, viewProjection, out);
}

int CZCamera::GetBoxScreenExtremeInViewport(const CZBox3D& box, const CZKinematicStateBase* pState, int nKind,
                                            const SZViewportRect& viewport, int32_t& nOutX, int32_t& nOutY) {
  const CZMatrix4& viewProjection = GetViewProjection(viewport);
  return ZProjectBoxExtreme(box, pState, nKind, viewport, viewProjection, nOutX, nOutY);
}

// Uses the focus point as target, but only its direction counts: ZLookAtMatrix normalizes it, so
// different positive focus distances give the same view.
void CZCamera::GetViewMatrix(CZMatrix4& out) const {
  CZVector3 position, x, y, z, target;
  GetFrame(position, x, y, z);
  GetTargetPoint(target);
  ZLookAtMatrix(position, target, y, out);
}

// Pushes a projection matrix that RestoreGraphPort must pop, so the two calls have to be paired.
// Without bLoadIdentity the camera's projection is multiplied onto the one already in the port.
void CZCamera::SetupGraphPort(IZGraphPort3D* pPort, bool bLoadIdentity) {
  if (!pPort) return;
  const SZViewportRect viewport = ZViewportOfPort(pPort);
  RefreshAspect(viewport);
  pPort->SelectProjectionMatrix();
  pPort->PushMatrix();
  if (bLoadIdentity) pPort->LoadIdentity();
  UpdateProjection(&viewport);
  pPort->MultMatrix(m_Projection);
  // Leaves the model-view matrix selected, which is what ApplyViewMatrix is meant to multiply
  // onto.
  pPort->SelectModelViewMatrix();
}

void CZCamera::RestoreGraphPort(IZGraphPort3D* pPort) {
  if (!pPort) return;
  pPort->SelectProjectionMatrix();
  pPort->PopMatrix();
  pPort->SelectModelViewMatrix();
}

void CZCamera::ApplyViewMatrix(IZGraphPort3D* pPort) {
  if (!pPort) return;
  CZMatrix4 view;
  GetViewMatrix(view);
  pPort->MultMatrix(view);
}

// Queries.

void CZCamera::GetFrame(CZVector3& position, CZVector3& x, CZVector3& y, CZVector3& z) const {
  const CZKinematicStateBase* pState = GetKinematicState();
  // Without a state the camera stands at the origin with the world axes, looking along negative z.
  if (!pState) {
    position.SetZero();
    x.Set(1, 0, 0);
    y.Set(0, 1, 0);
    z.Set(0, 0, 1);
    return;
  }
  position = pState->GetPosition();
  CZOri rotation;
  pState->GetRotation(rotation);
  rotation.GetXAxis(x);
  rotation.GetYAxis(y);
  rotation.GetZAxis(z);
}

void CZCamera::GetTargetPoint(CZVector3& out) const {
  CZVector3 position, x, y, z;
  GetFrame(position, x, y, z);
  // z points backwards, so a point ahead is reached by subtracting: at the origin with a focus of
  // 20 the target is (0, 0, -20).
  out = position - z * m_fFocus;
}

void CZCamera::GetNearPlaneCentre(CZVector3& out) const {
  CZVector3 position, x, y, z;
  GetFrame(position, x, y, z);
  out = position - z * m_fNear;
}

void CZCamera::ProjectToNearPlane(const CZVector3& point, CZVector3& out) const {
  CZVector3 position, x, y, z, centre, hit;
  GetFrame(position, x, y, z);
  centre = position - z * m_fNear;
  CZPlane plane;
  plane.SetPointNormal(centre, z, false);
  // Orthographic lines of sight run parallel to z through the point; perspective ones start at the
  // camera position and pass through it.
  CZVector3 direction = m_bOrthographic ? z : point - position;
  CZVector3 origin = m_bOrthographic ? point : position;
  if (!plane.IntersectLine(origin, direction, hit)) {
    // Marks the case where the line of sight does not meet the near plane, for instance when it
    // runs parallel to it.
    out.Set(-2.0f, -2.0f, -2.0f);
    return;
  }
  CZVector3 d = hit - centre;
  float fHalfWidth = m_fViewSize * m_fEffectiveAspect * 0.5f;
  float fHalfHeight = m_fViewSize * 0.5f;
  // x and y are fractions of the half window, so -1 to 1 is inside and values beyond are not
  // clamped: 2.5 units right of centre in a window 10 wide gives 0.5. The third value is the
  // signed distance along z, negative for points in front of the camera.
  out.Set(fHalfWidth > 0.0f ? d.Dot(x) / fHalfWidth : 0.0f,
          fHalfHeight > 0.0f ? d.Dot(y) / fHalfHeight : 0.0f, (point - position).Dot(z));
}

// Moves the point along its line of sight onto the plane through planePoint that faces the camera.
// When the line misses that plane, out keeps what the caller put there.
void CZCamera::IntersectViewPlane(const CZVector3& point, const CZVector3& planePoint, CZVector3& out) const {
  CZVector3 position, x, y, z, hit;
  GetFrame(position, x, y, z);
  CZPlane plane;
  plane.SetPointNormal(planePoint, z, false);
  CZVector3 direction = m_bOrthographic ? z : point - position;
  CZVector3 origin = m_bOrthographic ? point : position;
  if (plane.IntersectLine(origin, direction, hit)) out = hit;
}

bool CZCamera::IsObjectInView(CZObject* pObject) const {
  if (!pObject) return false;
  // Objects that cannot be tested count as visible: other kinds, text shapes and, below, objects
  // without a bounding sphere.
  if (!pObject->IsKindOf(12) || pObject->IsTextShape()) return true;
  const float* pSphere = pObject->GetBSphereFast();
  if (!pSphere) return true;
  CZVector3 position, x, y, z;
  GetFrame(position, x, y, z);
  // IsSphereInView expects the centre relative to the camera position, still in global axes. The
  // fourth float of the sphere is its radius.
  return IsSphereInView(CZVector3(pSphere[0], pSphere[1], pSphere[2]) - position, pSphere[3]);
}

void CZCamera::GetHalfSizesAt(float fDistance, float& a, float& b) const {
  // Returns the half height in a and the half width in b. The distance does not matter to an
  // orthographic camera.
  if (m_bOrthographic) {
    a = m_fViewSize * 0.5f;
    b = a * m_fEffectiveAspect;
    return;
  }
  float fTanHalf = std::tan(m_fFieldOfView * 0.5f);
  a = fDistance * fTanHalf;
  // Never narrower than the picture: for an effective aspect below 1 the
  // tangent of the widened angle alone falls short of the window's edge.
  float fPicture = m_fEffectiveAspect * fTanHalf;
  // At 90 degrees with aspect 0.5 the picture reaches 0.5 per unit of distance but the widened
  // angle only tan(22.5), about 0.41, so 0.5 is used; with aspect 1.5 the widened angle wins with
  // about 2.41 against 1.5.
  float fWidened = std::tan(m_fEffectiveAspect * m_fFieldOfView * 0.5f);
  b = fDistance * (fPicture > fWidened ? fPicture : fWidened);
}

bool CZCamera::IsSphereInView(const CZVector3& v, float fRadius) const {
  CZVector3 position, x, y, z;
  GetFrame(position, x, y, z);
  // Distance of the centre ahead of the camera, negative behind it.
  float b = -v.Dot(z);
  if (m_fNear > b + fRadius || b - fRadius > m_fFar) return false;
  // A large sphere can pass the depth test with its centre behind the camera: at near 1, a centre
  // one unit behind with radius 3 still reaches 2 ahead. Zero keeps the half sizes below from
  // turning negative.
  if (b < 0.0f) b = 0.0f;
  float h, w;
  GetHalfSizesAt(b, h, w);
  if (h < std::fabs(v.Dot(y)) - fRadius) return false;
  return !(w < std::fabs(v.Dot(x)) - fRadius);
}

void CZCamera::UpdateLocalBBox() {
  if (!m_bLocalBBoxStale) return;
  m_LocalBBox.SetEmpty();
  float a, b;
  // The picture does not get narrower with distance, so the far half sizes cover the near end too
  // and two opposite corners span the volume.
  GetHalfSizesAt(m_fFar, a, b);
  m_LocalBBox.AddPoint(-b, -a, -m_fNear);
  m_LocalBBox.AddPoint(b, a, -m_fFar);
  // A unit cube around the camera's own origin is added, so the box contains the camera position
  // as well as the volume in front.
  m_LocalBBox.AddPoint(-0.5f, -0.5f, -0.5f);
  m_LocalBBox.AddPoint(0.5f, 0.5f, 0.5f);
  m_bLocalBBoxStale = false;
}

// The pointer refers to the cached member, whose content changes when the box is rebuilt after a
// projection change.
const CZBox3D* CZCamera::GetBBox() {
  UpdateLocalBBox();
  return &m_LocalBBox;
}

void CZCamera::DrawGizmo(tagSZDisplayOptions* /*pOptions*/, IZGraphPort3D* pPort) {
  if (!pPort) return;
  float ny, nx, fy, fx;
  GetHalfSizesAt(m_fNear, ny, nx);
  GetHalfSizesAt(m_fFar, fy, fx);
  if (m_bShowFocus) {
    float fSize;
    if (m_bOrthographic) {
      // A tenth of half height plus half width, so the cross grows with the view: size 10 with
      // aspect 1 gives a cross 1 unit across.
      fSize = 0.1f * (nx + ny);
    } else {
      fSize = 0.1f * (m_fFocus * std::tan(m_fFieldOfView * 0.5f) +
                      std::tan(m_fEffectiveAspect * m_fFieldOfView * 0.5f) * m_fFocus);
    }
    // The unit axis cross scaled to the size at the focus point, its vertices
    // placed directly so that the port's matrices stay untouched.
    float h = 0.5f * fSize, zf = -m_fFocus;
    const float kCross[6][3] = {{-h, 0, zf}, {h, 0, zf},     {0, -h, zf},
                                {0, h, zf},  {0, 0, zf - h}, {0, 0, zf + h}};
    pPort->BeginLines();
    for (const float* p : kCross) pPort->AddVertexv(p);
    pPort->End();
  }
  // The corners run around the rectangle, so that a line loop draws its outline and not its
  // diagonals. Equal indices in both arrays belong to the same edge of the volume, which the last
  // loop relies on.
  const float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  float nearCorners[4][3], farCorners[4][3];
  for (int i = 0; i < 4; ++i) {
    nearCorners[i][0] = kSigns[i][0] * nx;
    nearCorners[i][1] = kSigns[i][1] * ny;
    nearCorners[i][2] = -m_fNear;
    farCorners[i][0] = kSigns[i][0] * fx;
    farCorners[i][1] = kSigns[i][1] * fy;
    farCorners[i][2] = -m_fFar;
  }
  pPort->BeginLineLoop();
  for (const float* p : nearCorners) pPort->AddVertexv(p);
  pPort->End();
  pPort->BeginLineLoop();
  for (const float* p : farCorners) pPort->AddVertexv(p);
  pPort->End();
  pPort->BeginLines();
  for (int i = 0; i < 4; ++i) {
    pPort->AddVertexv(nearCorners[i]);
    pPort->AddVertexv(farCorners[i]);
  }
  pPort->End();
}

// Placement, links and colours.

void CZCamera::InitWithState(CZProperty* pState, bool bPersisted) {
  SetKinematicState(pState);
  m_bPersisted = bPersisted;
}

void CZCamera::SetClipBox(CZClipBox* pClipBox) {
  // Passing null also switches clip rectangle use off. Linking a box does not switch it on, so
  // that flag has to be set separately.
  if (!pClipBox) {
    m_ClipBox.Unlink();
    m_bClipRect = false;
    return;
  }
  m_ClipBox.SetEntity(pClipBox);
}

CZClipBox* CZCamera::GetClipBox() const {
  return ZKindCast<CZClipBox>(m_ClipBox.m_pEntity);
}

void CZCamera::SetBackgroundRGB(float r, float g, float b) {
  // Makes the colour opaque, whereas a newly constructed camera has an alpha of 0.
  m_Background.Set(r, g, b, 1.0f);
}

// Changes the camera's own record and returns it by reference, so what the caller then sets stays
// in the camera.
SZDisplayOptions& CZCamera::ResetInteractionState() {
  m_DisplayOptions.m_bAuthoring = false;
  m_DisplayOptions.m_bHostEvents = false;
  m_DisplayOptions.m_nPass = kZDisplayPassDrawing;
  return m_DisplayOptions;
}

// Copying.

void CZCamera::CopyValuesFrom(const CZCamera& source) {
  // Copies settings only. The aspect, pixel offset, clip box link and placement stay this camera's
  // own, as they belong to its viewport and surroundings.
  if (&source == this) return;
  m_nRenderMode = source.m_nRenderMode;
  m_fModeTransitionTime = source.m_fModeTransitionTime;
  m_nQualityMode = source.m_nQualityMode;
  m_nAAQuality = source.m_nAAQuality;
  m_fNear = source.m_fNear;
  m_fFar = source.m_fFar;
  m_fFocus = source.m_fFocus;
  m_fViewSize = source.m_fViewSize;
  m_fFieldOfView = source.m_fFieldOfView;
  m_bOrthographic = source.m_bOrthographic;
  m_nReservedSetting = source.m_nReservedSetting;
  m_bShowFocus = source.m_bShowFocus;
  m_DisplayOptions.CopyFrom(source.m_DisplayOptions);
  // The record keeps pointing at the camera that owns it.
  m_DisplayOptions.m_pCamera = this;
  m_Background = source.m_Background;
  m_bClipRect = source.m_bClipRect;
  m_bPersisted = false;
  // The effective aspect follows the copied field of view and this camera's own aspect.
  RefreshEffectiveAspect();
  MarkProjectionChanged();
}

void CZCamera::AssignFrom(const CZEntity* pSource) {
  const CZCamera* pCamera = ZKindCast<CZCamera>(pSource);
  // The check against itself must come before the custom parameters are removed, or assigning a
  // camera to itself would lose them.
  if (!pCamera || pCamera == this) return;
  RemoveCustomParams();
  CopyObjectDataFrom(pCamera);
  CopyValuesFrom(*pCamera);
}

void CZCamera::CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) {
  // The base part is cloned whatever the source is; a source that is not a camera contributes
  // nothing more. Unlike AssignFrom, this also takes over a linked clip box.
  CZUnitObject::CloneFrom(pSource, pState);
  const CZCamera* pCamera = ZKindCast<CZCamera>(pSource);
  if (!pCamera || pCamera == this) return;
  CopyValuesFrom(*pCamera);
  if (pCamera->m_ClipBox.IsLinked()) m_ClipBox.CopyFrom(pCamera->m_ClipBox);
}

// Parameters.

uint32_t CZCamera::GetParamType(int32_t nParamID) {
  // The type given here has to agree with the getter and setter that handle the id, so a new
  // parameter needs an entry in each of them.
  switch (nParamID) {
    case kZParamCamOrthographic:
    case kZParamCamShowFocus:
    case kZParamCamMaterialShading:
    case kZParamCamShown:
    case kZParamCamOptionBit26:
      return kZValueBool;
    case kZParamCamNear:
    case kZParamCamFar:
    case kZParamCamFocus:
    case kZParamCamViewSize:
    case kZParamCamFieldOfView:
    case kZParamCamTransitionTime:
    case kZParamCamReadOnlyValue:
      return kZValueFloat;
    case kZParamCamRenderMode:
    case kZParamCamQualityMode:
    case kZParamCamAAQuality:
      return kZValueLong;
    case kZParamCamBackground:
      return kZValueColor;
    default:
      return CZUnitObject::GetParamType(nParamID);
  }
}

bool CZCamera::IsParamWritable(int32_t nParamID) {
  // Refused here and ignored in SetParamFloat, while GetParamFloat still reports it.
  if (nParamID == kZParamCamReadOnlyValue) return false;
  return CZUnitObject::IsParamWritable(nParamID);
}

bool CZCamera::IsParamAnimatable(int32_t nParamID) {
  if (nParamID == kZParamCamReadOnlyValue) return false;
  return CZUnitObject::IsParamAnimatable(nParamID);
}

bool CZCamera::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamCamOrthographic:
      return m_bOrthographic;
    case kZParamCamShowFocus:
      return m_bShowFocus;
    case kZParamCamMaterialShading:
      // Not stored on its own: it follows from the render mode and changes with it.
      return m_nRenderMode == kZRenderModeMaterial;
    case kZParamCamShown: {
      IZUniverseMgr* pMgr = GetUniverseMgr();
      return pMgr && pMgr->IsCameraShown(this);
    }
    case kZParamCamOptionBit26:
      return (m_DisplayOptions.m_nOptions & kZDisplayOptionCameraParam) != 0;
    default:
      return CZUnitObject::GetParamBool(nParamID);
  }
}

void CZCamera::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamCamOrthographic:
      SetOrthographic(bValue);
      return;
    case kZParamCamShowFocus:
      m_bShowFocus = bValue;
      return;
    case kZParamCamMaterialShading:
      // Switching off always leads to the wireframe mode; the mode used before material shading is
      // not remembered.
      SetRenderMode(bValue ? kZRenderModeMaterial : kZRenderModeAllWireframe);
      return;
    case kZParamCamShown:
      // Only true has an effect. Hiding a camera this way does nothing, since another would have
      // to be chosen as primary.
      if (bValue) {
        if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->SetPrimaryCamera(this);
      }
      return;
    case kZParamCamOptionBit26:
      if (bValue)
        m_DisplayOptions.m_nOptions |= kZDisplayOptionCameraParam;
      else
        m_DisplayOptions.m_nOptions &= ~kZDisplayOptionCameraParam;
      return;
    default:
      CZUnitObject::SetParamBool(nParamID, bValue);
  }
}

int32_t CZCamera::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamCamRenderMode:
      // Parameter values use the public numbering, so both directions go through the conversion
      // tables.
      return ZRenderModeToParam(m_nRenderMode);
    case kZParamCamQualityMode:
      return m_nQualityMode;
    case kZParamCamAAQuality:
      return m_nAAQuality;
    default:
      return CZUnitObject::GetParamLong(nParamID, nSpace);
  }
}

void CZCamera::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  switch (nParamID) {
    case kZParamCamRenderMode:
      SetRenderMode(ZRenderModeFromParam(nValue));
      return;
    case kZParamCamQualityMode:
      // Limited to 0 to 3, although the stream's index has room for 4 as well.
      m_nQualityMode = nValue < 0 ? 0 : (nValue > 3 ? 3 : nValue);
      return;
    case kZParamCamAAQuality:
      // Zero and negative values become 1, larger ones stop at 3.
      m_nAAQuality = nValue <= 0 ? 1 : (nValue > 3 ? 3 : nValue);
      return;
    default:
      CZUnitObject::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZCamera::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamCamNear:
      return m_fNear;
    case kZParamCamFar:
      return m_fFar;
    case kZParamCamFocus:
      return m_fFocus;
    case kZParamCamViewSize:
      return m_fViewSize;
    case kZParamCamFieldOfView:
      return m_fFieldOfView;
    case kZParamCamTransitionTime:
      return m_fModeTransitionTime;
    case kZParamCamReadOnlyValue:
      return m_fReadOnlyValue;
    default:
      return CZUnitObject::GetParamFloat(nParamID, nSpace);
  }
}

void CZCamera::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamCamNear:
      SetNearClip(fValue);
      return;
    case kZParamCamFar:
      SetFarClip(fValue);
      return;
    case kZParamCamFocus:
      SetFocusDistance(fValue);
      return;
    case kZParamCamViewSize:
      SetViewSize(fValue);
      return;
    case kZParamCamFieldOfView:
      SetFieldOfView(fValue);
      return;
    case kZParamCamTransitionTime:
      // NaN and infinity leave the old time in place; negative times become 0.
      if (IsFinite(fValue)) m_fModeTransitionTime = fValue > 0.0f ? fValue : 0.0f;
      return;
    case kZParamCamReadOnlyValue:
      return;
    default:
      CZUnitObject::SetParamFloat(nParamID, nSpace, fValue);
  }
}

void CZCamera::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == kZParamCamBackground) {
    out = m_Background;
    return;
  }
  CZUnitObject::GetParamColor(nParamID, nSpace, out);
}

void CZCamera::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID == kZParamCamBackground) {
    // The components are checked before anything is assigned, so one bad component rejects the
    // whole colour instead of leaving half of it.
    for (float f : value.m_fRGBA)
      if (!IsFinite(f)) return;
    m_Background = value;
    return;
  }
  CZUnitObject::SetParamColor(nParamID, nSpace, value);
}

// Stream.

int CZCamera::WriteData(CZOStream& stream) {
  int nResult = CZUnitObject::WriteData(stream);
  if (nResult < 0) return nResult;
  // ReadDataCurrent reads these fields in the same order and with the same index ranges, so both
  // must change together. An index outside its range is replaced by a fallback, here 4, because
  // the reader would reject the whole object over it.
  uint32_t nMode = m_nRenderMode >= 0 && m_nRenderMode < 9 ? static_cast<uint32_t>(m_nRenderMode) : 4u;
  if ((nResult = stream.WriteIndex(9, nMode)) < 0) return nResult;
  if ((nResult = stream.WriteFloat(m_fModeTransitionTime)) < 0) return nResult;
  uint32_t nQuality = m_nQualityMode >= 0 && m_nQualityMode < 5 ? static_cast<uint32_t>(m_nQualityMode) : 2u;
  if ((nResult = stream.WriteIndex(5, nQuality)) < 0) return nResult;
  uint32_t nAA = m_nAAQuality >= 0 && m_nAAQuality < 4 ? static_cast<uint32_t>(m_nAAQuality) : 1u;
  if ((nResult = stream.WriteIndex(4, nAA)) < 0) return nResult;
  const float fValues[5] = {m_fNear, m_fFar, m_fFocus, m_fViewSize, m_fFieldOfView};
  for (float f : fValues)
    if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  // The order of the four flags is part of the format; ReadFlags4 takes them back in this order.
  if ((nResult = stream.WriteFlags4(m_bOrthographic, m_bShowFocus, m_bClipRect, m_bPersisted)) < 0)
    return nResult;
  uint32_t nReserved =
      m_nReservedSetting >= 0 && m_nReservedSetting < 5 ? static_cast<uint32_t>(m_nReservedSetting) : 4u;
  if ((nResult = stream.WriteIndex(5, nReserved)) < 0) return nResult;
  if ((nResult = m_DisplayOptions.Write(stream)) < 0) return nResult;
  for (float f : m_Background.m_fRGBA)
    if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  return kZOk;
}

int CZCamera::ReadRenderMode(CZIStream& stream, bool bMapWireframe) {
  uint32_t nMode = 0;
  int nResult = ReadRangedIndex(stream, 9, nMode);
  if (nResult < 0) return nResult;
  // 7 is never stored: the previous mode stays, as SetRenderMode keeps it.
  if (nMode == static_cast<uint32_t>(kZRenderModeNone)) return nResult;
  // The flag is set for the oldest layout that stores a mode, where a stored 1 is turned into
  // kZRenderModeAllWireframe.
  m_nRenderMode = bMapWireframe && nMode == 1 ? kZRenderModeAllWireframe : static_cast<int32_t>(nMode);
  return nResult;
}

// The part every layout shares from the five floats on; the quality mode of
// the old layouts comes from the display options' extra byte.
int CZCamera::ReadFromFloats(CZIStream& stream) {
  float* const pValues[5] = {&m_fNear, &m_fFar, &m_fFocus, &m_fViewSize, &m_fFieldOfView};
  int nResult = kZOk;
  // Values go straight into the members, so a failure part way leaves the earlier ones replaced.
  // ReadData refreshes the derived values in that case too.
  for (float* p : pValues)
    if ((nResult = ReadFiniteFloat(stream, *p)) < 0) return nResult;
  // The flags are read into locals that start with the present values, and the members change only
  // once the read has succeeded.
  bool bOrtho = m_bOrthographic, bShowFocus = m_bShowFocus, bClipRect = m_bClipRect;
  if ((nResult = stream.ReadFlags3(bOrtho, bShowFocus, bClipRect)) < 0) return nResult;
  m_bOrthographic = bOrtho;
  m_bShowFocus = bShowFocus;
  m_bClipRect = bClipRect;
  uint32_t nReserved = 0;
  if ((nResult = ReadRangedIndex(stream, 5, nReserved)) < 0) return nResult;
  m_nReservedSetting = static_cast<int32_t>(nReserved);
  uint8_t nExtra = 0;
  nResult = m_DisplayOptions.ReadOld(stream, &nExtra);
  if (nResult < 0) return nResult;
  if (m_DisplayOptions.m_nMode > 3) return kZReadError;
  // Only the lowest bit counts, so these layouts can produce quality 1 or 2 and no other value.
  m_nQualityMode = (nExtra & 1) ? 2 : 1;
  CZColor background = m_Background;
  for (float& f : background.m_fRGBA)
    if ((nResult = ReadFiniteFloat(stream, f)) < 0) return nResult;
  m_Background = background;
  return kZOk;
}

int CZCamera::ReadDataBefore819(CZIStream& stream) {
  int nResult = CZUnitObject::ReadData(stream);
  if (nResult >= 0) nResult = ReadFromFloats(stream);
  // This layout stores no render mode, so it is derived from the display options. It has to follow
  // ReadFromFloats, which reads them.
  m_nRenderMode = m_DisplayOptions.m_nMode == 1 ? kZRenderModeAllWireframe : kZRenderModeMaterial;
  return nResult;
}

// Covers 1.0.819 up to 1.0.827: the render mode comes first, then the part shared with the older
// layout.
int CZCamera::ReadDataBefore828(CZIStream& stream, bool bMapWireframe) {
  int nResult = CZUnitObject::ReadData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = ReadRenderMode(stream, bMapWireframe)) < 0) return nResult;
  return ReadFromFloats(stream);
}

int CZCamera::ReadDataCurrent(CZIStream& stream) {
  int nResult = CZUnitObject::ReadData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = ReadRenderMode(stream, false)) < 0) return nResult;
  // Fields added to the format later are read only from streams new enough to hold them; otherwise
  // the following bytes would be taken for the wrong field. The defaults set in ReadData then
  // remain.
  if (stream.IsVersionNewerThan(1, 5, 120)) {
    float fTime = 0.0f;
    if ((nResult = ReadFiniteFloat(stream, fTime)) < 0) return nResult;
    m_fModeTransitionTime = fTime;
  }
  uint32_t nIndex = 0;
  if ((nResult = ReadRangedIndex(stream, 5, nIndex)) < 0) return nResult;
  m_nQualityMode = static_cast<int32_t>(nIndex);
  if (stream.IsVersionNewerThan(1, 5, 122)) {
    if ((nResult = ReadRangedIndex(stream, 4, nIndex)) < 0) return nResult;
    m_nAAQuality = static_cast<int32_t>(nIndex);
  }
  float* const pValues[5] = {&m_fNear, &m_fFar, &m_fFocus, &m_fViewSize, &m_fFieldOfView};
  for (float* p : pValues)
    if ((nResult = ReadFiniteFloat(stream, *p)) < 0) return nResult;
  bool bOrtho = m_bOrthographic, bShowFocus = m_bShowFocus, bClipRect = m_bClipRect,
       bPersisted = m_bPersisted;
  // Before 1.5.108 there were three flags. The fourth then keeps the value the member already has.
  if (stream.IsVersionOlderThan(1, 5, 108))
    nResult = stream.ReadFlags3(bOrtho, bShowFocus, bClipRect);
  else
    nResult = stream.ReadFlags4(bOrtho, bShowFocus, bClipRect, bPersisted);
  if (nResult < 0) return nResult;
  m_bOrthographic = bOrtho;
  m_bShowFocus = bShowFocus;
  m_bClipRect = bClipRect;
  m_bPersisted = bPersisted;
  if ((nResult = ReadRangedIndex(stream, 5, nIndex)) < 0) return nResult;
  m_nReservedSetting = static_cast<int32_t>(nIndex);
  if ((nResult = m_DisplayOptions.Read(stream)) < 0) return nResult;
  if (m_DisplayOptions.m_nMode > 3) return kZReadError;
  // Read into a copy, so a failure in the middle does not leave a mixed colour.
  CZColor background = m_Background;
  for (float& f : background.m_fRGBA)
    if ((nResult = ReadFiniteFloat(stream, f)) < 0) return nResult;
  m_Background = background;
  return kZOk;
}

int CZCamera::ReadData(CZIStream& stream) {
  // Streams without these fields leave the defaults, and so does a read that fails before them.
  m_fModeTransitionTime = 0.0f;
  // Set before the version is chosen because the older readers do not touch it.
  m_nAAQuality = 1;
  int nResult;
  if (stream.IsVersionOlderThan(1, 0, 819))
    nResult = ReadDataBefore819(stream);
  else if (stream.IsVersionOlderThan(1, 0, 823))
    nResult = ReadDataBefore828(stream, true);
  else if (stream.IsVersionOlderThan(1, 0, 828))
    nResult = ReadDataBefore828(stream, false);
  else
    nResult = ReadDataCurrent(stream);
  if (stream.IsVersionAtMost(1, 0, 800)) m_DisplayOptions.m_nOptions |= kZDisplayOptionOldStream;
  // The settings came in as stored; the derived aspect and every cache follow them.
  RefreshEffectiveAspect();
  MarkProjectionChanged();
  return nResult;
}

int CZCamera::WriteReferences(CZOStream& stream) {
  int nResult = CZUnitObject::WriteReferences(stream);
  if (nResult < 0) return nResult;
  CZClipBox* pClipBox = GetClipBox();
  if ((nResult = stream.WriteBool(pClipBox != nullptr)) < 0) return nResult;
  if (!pClipBox) return kZOk;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, pClipBox);
}

int CZCamera::ReadReferences(CZIStream& stream) {
  int nResult = CZUnitObject::ReadReferences(stream);
  if (nResult < 0) return nResult;
  bool bLinked = false;
  if ((nResult = stream.ReadBool(bLinked)) < 0) return nResult;
  if (!bLinked) return kZOk;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadEntityReference(stream, kZClassClipBox, &pEntity);
  if (nResult < 0) return nResult;
  if (CZClipBox* pClipBox = ZKindCast<CZClipBox>(pEntity)) SetClipBox(pClipBox);
  return nResult;
}
