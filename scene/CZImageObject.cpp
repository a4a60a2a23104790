/*
 * Shows an image map as a rectangle that faces the camera, one image pixel to one port pixel.
 * Unanchored, the screen position and depth offset decide where the object stands in the world;
 * anchored, its world position decides the screen position and current depth. DrawScreenAligned
 * does this placing and refreshes the bounds, and DrawGizmo then relies on the depth and in-front
 * flag it left behind. Object and map are linked both ways, by the image pointer here and the
 * owner list there, and both ends have to change together.
 */
#include "CZImageObject.h"

#include <algorithm>
#include <cmath>

#include "CZCamera.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZImageMap.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "IZWindowProjector.h"
#include "SZDisplayOptions.h"
#include "ZDrawRoutines.h"
#include "ZResult.h"

namespace {

constexpr int32_t kFirstOutsideWorld = 4093;
constexpr float kDefaultDepthOffset = 0.0001f;

bool IsOutsideWorlds(const CZCamera* pCamera) {
  return pCamera->GetWorldIndex() >= kFirstOutsideWorld;
}

CZFullKS* StateOf(const CZObject* pObject) {
  return ZKindCast<CZFullKS>(pObject ? pObject->GetKinematicState() : nullptr);
}

CZFullKS* StateOf(const CZCamera* pCamera) {
  return ZKindCast<CZFullKS>(pCamera ? pCamera->GetKinematicState() : nullptr);
}

// The camera looks along its negative Z axis; the depth signs in DrawScreenAligned depend on this.
void CameraAxes(const CZFullKS* pState, CZVector3& x, CZVector3& y, CZVector3& z) {
  const CZOri& ori = pState->GetRotationRef();
  ori.GetXAxis(x);
  ori.GetYAxis(y);
  ori.GetZAxis(z);
}

bool IsUsable(float f) {
  return std::isfinite(f);
}

}  // namespace

// With alignments 0 and 2 the picture extends right and up from the object's position, which is
// thus its lower left corner.
CZImageObject::CZImageObject()
    : m_pImage(nullptr),
      m_bAnchored(false),
      m_bRealDepth(false),
      m_fDepthOffset(kDefaultDepthOffset),
      m_fCurrentDepth(0.0f),
      m_nHAlign(0),
      m_nVAlign(2),
      m_bBoundsStale(true),
      m_bInFront(true),
      m_fSphere{0.0f, 0.0f, 0.0f, 0.0f, 0.0f} {}

// Takes this object off the map's owner list, which would otherwise keep a pointer to a deleted
// object.
CZImageObject::~CZImageObject() {
  DetachImage();
}

void CZImageObject::Reset() {
  DetachImage();
  CZUnitObject::Reset();
}

// Setting the same image again returns early, so the object is not entered twice as an owner. Null
// just detaches.
void CZImageObject::SetImage(CZImageMap* pImage) {
  if (pImage == m_pImage) return;
  DetachImage();
  if (!pImage) return;
  m_pImage = pImage;
  m_pImage->AddOwner(this);
  m_bBoundsStale = true;
}

void CZImageObject::DetachImage() {
  if (m_pImage) {
    int n = m_pImage->FindOwner(this);
    if (n >= 0) m_pImage->RemoveOwnerAt(n);
  }
  m_pImage = nullptr;
  m_bBoundsStale = true;
}

// Called by the map's Reset while it walks its owners: only the pointer is dropped here, because
// the map removes the list entry itself. A map other than the current one is ignored.
void CZImageObject::ForgetImage(CZImageMap* pImage) {
  if (!pImage || pImage != m_pImage) return;
  m_pImage = nullptr;
  m_bBoundsStale = true;
}

// Keeps the rule that real depth is set only while the object is anchored; SetRealDepth guards the
// other side of it.
void CZImageObject::SetAnchored(bool bAnchored) {
  m_bAnchored = bAnchored;
  if (!bAnchored) m_bRealDepth = false;
}

void CZImageObject::SetRealDepth(bool bRealDepth) {
  if (m_bAnchored) m_bRealDepth = bRealDepth;
}

// Out-of-range values are clamped to 0..2, so 7 becomes 2 and -1 becomes 0. WriteData relies on
// this range when it casts to unsigned.
void CZImageObject::SetAlignment(int32_t nHorizontal, int32_t nVertical) {
  m_nHAlign = std::min(int32_t(2), std::max(int32_t(0), nHorizontal));
  m_nVAlign = std::min(int32_t(2), std::max(int32_t(0), nVertical));
  m_bBoundsStale = true;
}

void CZImageObject::SetScreenPosition(const CZVector2& position) {
  // A page or a stream may hand any float: a NaN would travel into the state.
  if (!IsUsable(position.m_fXY[0]) || !IsUsable(position.m_fXY[1])) return;
  m_ScreenPosition = position;
}

void CZImageObject::SetDepthOffset(float fOffset) {
  if (!IsUsable(fOffset)) return;
  m_fDepthOffset = fOffset;
}

// ---- geometry -----------------------------------------------------------------------

bool CZImageObject::GetCorners(CZCamera* pCamera, IZGraphPort3D* pPort, CZVector3& first, CZVector3& second) {
  // Gives two opposite corners in the object's own space, at z = 0 with the object's position as
  // origin. Callers must not use them when the result is false.
  first.SetZero();
  second.SetZero();
  if (!pCamera || !pPort) return false;
  float w = m_pImage ? float(m_pImage->GetWidth()) : 0.0f;
  float h = m_pImage ? float(m_pImage->GetHeight()) : 0.0f;
  float x0 = 0.0f, x1 = w, y0 = 0.0f, y1 = h;
  // Horizontal 0, 1 and 2 put the origin at the left edge, centre and right edge; vertical 0, 1
  // and 2 put it at the top edge, centre and bottom edge. A picture 100 wide with horizontal 1
  // spans -50 to 50.
  if (m_nHAlign == 1) {
    x0 = -w / 2;
    x1 = w / 2;
  } else if (m_nHAlign == 2) {
    x0 = -w;
    x1 = 0.0f;
  }
  if (m_nVAlign == 0) {
    y0 = -h;
    y1 = 0.0f;
  } else if (m_nVAlign == 1) {
    y0 = -h / 2;
    y1 = h / 2;
  }
  int32_t nPortWidth = pPort->GetWidth(), nPortHeight = pPort->GetHeight();
  // A port without a size gives no pixel size.
  if (nPortWidth <= 0 || nPortHeight <= 0) return false;
  // The size of one port pixel in world units: a view size of 2 with aspect 1.5 on a 600 x 400
  // port gives 0.005 both ways, so 100 image pixels become 0.5 units.
  float V = pCamera->GetViewSize(), A = pCamera->GetEffectiveAspect();
  float sx = V * A / float(nPortWidth), sy = V / float(nPortHeight);
  first.Set(x0 * sx, y0 * sy, 0.0f);
  second.Set(x1 * sx, y1 * sy, 0.0f);
  float N = pCamera->GetNearClip();
  // The view size holds at the near plane, so in perspective the rectangle grows with distance to
  // keep its size on screen. With near clip 1 and depth 3 the factor is 4.
  if (!pCamera->IsOrthographic() && N > 0.0f) {
    float fDepth = m_bAnchored ? m_fCurrentDepth : m_fDepthOffset;
    float f = (fDepth + N) / N;
    first *= f;
    second *= f;
  }
  return IsUsable(first[0]) && IsUsable(first[1]) && IsUsable(second[0]) && IsUsable(second[1]);
}

// Runs the placement for one camera: it either writes the object's position from the screen
// position or reads the screen position back from it, then copies the camera's rotation. Cameras
// outside the worlds leave the object untouched.
void CZImageObject::DrawScreenAligned(CZCamera* pCamera, IZGraphPort3D* pPort) {
  if (!pCamera || IsOutsideWorlds(pCamera)) return;
  CZFullKS* pState = StateOf(this);
  CZFullKS* pCamState = StateOf(pCamera);
  if (!pState || !pCamState) return;
  CZVector3 X, Y, Z;
  CameraAxes(pCamState, X, Y, Z);
  const CZVector3& eye = pCamState->GetPosition();
  float N = pCamera->GetNearClip(), V = pCamera->GetViewSize(), A = pCamera->GetEffectiveAspect();
  bool bPerspective = !pCamera->IsOrthographic();
  if (!m_bAnchored) {
    // Screen positions run from 0 to 1 with 0.5 in the middle: with view size 2 and aspect 1.5,
    // (1, 0.5) lies 1.5 units along the camera's X axis.
    CZVector3 offset =
        X * ((m_ScreenPosition.m_fXY[0] - 0.5f) * V * A) + Y * ((m_ScreenPosition.m_fXY[1] - 0.5f) * V);
    if (bPerspective) {
      // Takes the point on the near plane and stretches it along the ray from the eye, so the
      // screen position stays put while the distance becomes N plus the depth offset. With N = 1
      // and offset 3 the whole vector is multiplied by 4.
      if (N > 0.0f) offset = (offset - Z * N) * ((N + m_fDepthOffset) / N);
    } else {
      // Parallel projection needs no stretching; moving along the view direction does not shift
      // the point on screen.
      offset = offset - Z * (m_fDepthOffset + N);
    }
    CZVector3 position = eye + offset;
    if (IsUsable(position[0]) && IsUsable(position[1]) && IsUsable(position[2]))
      pState->SetPosition(position);
    m_bInFront = true;
  } else {
    CZVector3 r = pState->GetPosition() - eye;
    // Depth counts from the near plane, not from the eye: a point 5 units ahead with near clip 1
    // has depth 4. Values within 0.01 of the plane become 0.0001.
    float fDepth = -r.Dot(Z) - N;
    if (std::fabs(fDepth) < 0.01f) fDepth = 0.0001f;
    m_fCurrentDepth = fDepth;
    float px = -r.Dot(X), py = -r.Dot(Y);
    // Level with the camera or behind it there is no screen position: the old one
    // stays and nothing is drawn.
    m_bInFront = !bPerspective || N + fDepth > 0.0f;
    if (m_bInFront && bPerspective) {
      // Projects the offset back onto the near plane, the inverse of the stretching above. At N =
      // 1 and depth 4, an offset of 2.5 to the right shrinks to 0.5; over a width of 3 that gives
      // a screen x of about 0.667.
      px *= N / (N + fDepth);
      py *= N / (N + fDepth);
    }
    float fWidth = V * A;
    if (m_bInFront && fWidth != 0.0f && V != 0.0f) {
      CZVector2 screen(0.5f - px / fWidth, 0.5f - py / V);
      if (IsUsable(screen.m_fXY[0]) && IsUsable(screen.m_fXY[1])) m_ScreenPosition = screen;
    }
  }
  CZOri rotation;
  pCamState->GetRotation(rotation);
  pState->SetRotation(rotation);
  // GetCorners already includes the pixel size, so any other scale would resize the picture.
  pState->SetScaleXYZ(1.0f, 1.0f, 1.0f);
  // Has to come last, since the bounds use the position, rotation and current depth set above.
  UpdateBounds(pCamera, pPort);
}

// The box is in the object's space, the sphere in world space. When no corners can be had, the box
// is empty, the sphere shrinks to the object's position and the stale flag stays as it was, so a
// pending update is tried again.
void CZImageObject::UpdateBounds(CZCamera* pCamera, IZGraphPort3D* pPort) {
  CZFullKS* pState = StateOf(this);
  CZVector3 first, second;
  if (!pCamera || IsOutsideWorlds(pCamera) || !pPort || !pState ||
      !GetCorners(pCamera, pPort, first, second)) {
    m_Box.SetEmpty();
    const CZVector3 at = pState ? pState->GetPosition() : CZVector3();
    m_fSphere[0] = at[0];
    m_fSphere[1] = at[1];
    m_fSphere[2] = at[2];
    m_fSphere[3] = m_fSphere[4] = 0.0f;
    return;
  }
  m_Box.SetEmpty();
  // The box takes the points before they are transformed in place to world space.
  m_Box.AddPoint(first);
  m_Box.AddPoint(second);
  pState->LocalToGlobalPointInPlace(first);
  pState->LocalToGlobalPointInPlace(second);
  CZVector3 centre = (first + second) * 0.5f;
  float fRadius = first.DistanceTo(second) * 0.5f;
  m_fSphere[0] = centre[0];
  m_fSphere[1] = centre[1];
  m_fSphere[2] = centre[2];
  // Element 3 is the radius and element 4 its square: a diagonal of 1 gives 0.5 and 0.25.
  m_fSphere[3] = fRadius;
  m_fSphere[4] = fRadius * fRadius;
  m_bBoundsStale = false;
}

const CZBox3D* CZImageObject::GetBBox() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Recomputed on demand for the primary camera and port, and only after a change of image or
  // alignment marked the bounds stale.
  if (m_bBoundsStale && pMgr) UpdateBounds(pMgr->GetPrimaryCamera(), pMgr->GetPrimaryGraphPort());
  return &m_Box;
}

const float* CZImageObject::GetBSphere() {
  // Called for its effect: refreshing the box also refreshes the sphere.
  GetBBox();
  return m_fSphere;
}

// Draws the picture in the drawing pass and a plain quad of the same area in other passes. It
// works with the secondary camera, whereas GetBBox uses the primary one.
void CZImageObject::DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZCamera* pCamera = pMgr ? pMgr->GetSecondaryCamera() : nullptr;
  if (!pCamera || !m_pImage || !pPort || (pOptions && pOptions->m_bOutline)) return;
  if (IsOutsideWorlds(pCamera)) {
    ZDrawAxisCross(pPort);
    return;
  }
  CZFullKS* pState = StateOf(this);
  CZFullKS* pCamState = StateOf(pCamera);
  if (!pState || !pCamState || !m_bInFront) return;
  // Loading comes first because GetCorners takes the width and height from the map.
  m_pImage->Load();
  CZVector3 first, second;
  if (!GetCorners(pCamera, pPort, first, second)) return;
  pState->LocalToGlobalPointInPlace(first);
  pState->LocalToGlobalPointInPlace(second);
  float N = pCamera->GetNearClip();
  // An anchored object without real depth keeps its place and size on screen but is drawn at the
  // depth offset from the near plane.
  if (m_bAnchored && !m_bRealDepth) {
    if (!pCamera->IsOrthographic()) {
      float fDenominator = N + m_fCurrentDepth;
      // Pulls the corners towards the eye: with N = 1, current depth 4 and offset 0.0001 the
      // factor is about 0.2. A denominator of zero or less gives 0, which collapses both corners
      // onto the eye.
      float f = fDenominator > 0.0f ? (N + m_fDepthOffset) / fDenominator : 0.0f;
      const CZVector3& eye = pCamState->GetPosition();
      first = eye + (first - eye) * f;
      second = eye + (second - eye) * f;
    } else {
      // Without perspective only the depth in camera space is replaced; x and y already give the
      // right place.
      for (CZVector3* p : {&first, &second}) {
        pCamState->GlobalToLocalPointInPlace(*p);
        (*p)[2] = -(N + m_fDepthOffset);
        pCamState->LocalToGlobalPointInPlace(*p);
      }
    }
  }
  int32_t nPass = pOptions ? pOptions->m_nPass : kZDisplayPassDrawing;
  if (nPass == kZDisplayPassDrawing) {
    CZVector3 window;
    SZViewportRect viewport = ZViewportOfPort(pPort);
    if (viewport.m_nWidth <= 0 || viewport.m_nHeight <= 0) return;
    if (!pCamera->WorldToWindow(first, viewport, window)) return;
    // Maps window coordinates to -1..1: in a viewport 600 wide, x = 300 gives 0 and x = 0 gives
    // -1. One corner is enough, as DrawPixels starts from a single raster point.
    CZVector3 raster(2.0f * window[0] / float(viewport.m_nWidth) - 1.0f,
                     2.0f * window[1] / float(viewport.m_nHeight) - 1.0f, 2.0f * window[2] - 1.0f);
    m_pImage->ApplyDrawColor(pPort);
    m_pImage->DrawPixels(pOptions, pPort, raster);
    return;
  }
  // The picking pass finds the object by its picture's area.
  pState->GlobalToLocalPointInPlace(first);
  pState->GlobalToLocalPointInPlace(second);
  // With the camera's rotation copied to the object, larger z is nearer the viewer, so the quad
  // lies just behind the nearer corner.
  float z = std::max(first[2], second[2]) - 0.0001f;
  pPort->BeginTriangleFan();
  pPort->AddVertex(first[0], first[1], z);
  pPort->AddVertex(second[0], first[1], z);
  pPort->AddVertex(second[0], second[1], z);
  pPort->AddVertex(first[0], second[1], z);
  pPort->End();
}

// ---- parameters ----------------------------------------------------------------------

namespace {
// Relies on the object's parameter ids forming one unbroken range from anchored to real depth; an
// id outside it is handed to the base class.
bool IsOwnParam(int32_t n) {
  return n >= kZParamImgObjAnchored && n <= kZParamImgObjRealDepth;
}
}  // namespace

uint32_t CZImageObject::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamImgObjAnchored:
    case kZParamImgObjRealDepth:
      return kZValueBool;
    case kZParamImgObjDepthOffset:
    case kZParamImgObjCurrentDepth:
      return kZValueFloat;
    case kZParamImgObjScreenPos:
      return kZValueVct2;
    case kZParamImgObjHAlign:
    case kZParamImgObjVAlign:
      return kZValueLong;
    default:
      return CZUnitObject::GetParamType(nParamID);
  }
}

// Whatever the current mode computes or ignores is read-only: the screen position while anchored,
// the depth offset while real depth is used, and the current depth at all times.
bool CZImageObject::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamImgObjDepthOffset:
      return !(m_bAnchored && m_bRealDepth);
    case kZParamImgObjScreenPos:
      return !m_bAnchored;
    case kZParamImgObjCurrentDepth:
      return false;
    case kZParamImgObjRealDepth:
      return m_bAnchored;
    default:
      return IsOwnParam(nParamID) || CZUnitObject::IsParamWritable(nParamID);
  }
}

// For the object's own parameters this follows IsParamWritable, so the answer changes when the
// object is anchored or released.
bool CZImageObject::IsParamAnimatable(int32_t nParamID) {
  return IsOwnParam(nParamID) ? IsParamWritable(nParamID) : CZUnitObject::IsParamAnimatable(nParamID);
}

bool CZImageObject::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamImgObjAnchored) return m_bAnchored;
  if (nParamID == kZParamImgObjRealDepth) return m_bRealDepth;
  return CZUnitObject::GetParamBool(nParamID);
}

void CZImageObject::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamImgObjAnchored)
    SetAnchored(bValue);
  else if (nParamID == kZParamImgObjRealDepth)
    SetRealDepth(bValue);
  else
    CZUnitObject::SetParamBool(nParamID, bValue);
}

int32_t CZImageObject::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamImgObjHAlign) return m_nHAlign;
  if (nParamID == kZParamImgObjVAlign) return m_nVAlign;
  return CZUnitObject::GetParamLong(nParamID, nSpace);
}

void CZImageObject::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamImgObjHAlign)
    SetAlignment(nValue, m_nVAlign);
  else if (nParamID == kZParamImgObjVAlign)
    SetAlignment(m_nHAlign, nValue);
  else
    CZUnitObject::SetParamLong(nParamID, nSpace, nValue);
}

float CZImageObject::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamImgObjDepthOffset) return m_fDepthOffset;
  if (nParamID == kZParamImgObjCurrentDepth) return m_fCurrentDepth;
  return CZUnitObject::GetParamFloat(nParamID, nSpace);
}

// A write to the current depth is dropped here and does not reach the base class.
void CZImageObject::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID == kZParamImgObjDepthOffset)
    SetDepthOffset(fValue);
  else if (nParamID != kZParamImgObjCurrentDepth)
    CZUnitObject::SetParamFloat(nParamID, nSpace, fValue);
}

void CZImageObject::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamImgObjScreenPos)
    out = m_ScreenPosition;
  else
    CZUnitObject::GetParamVct2At(nParamID, nIndex, nSpace, out);
}

void CZImageObject::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) {
  if (nParamID == kZParamImgObjScreenPos)
    SetScreenPosition(value);
  else
    CZUnitObject::SetParamVct2At(nParamID, nIndex, nSpace, value);
}

int CZImageObject::GetParamManipKind(int32_t nParamID) {
  return nParamID == kZParamImgObjScreenPos ? 1 : CZUnitObject::GetParamManipKind(nParamID);
}

// ---- stream --------------------------------------------------------------------------

int CZImageObject::WriteData(CZOStream& stream) {
  int nResult = CZUnitObject::WriteData(stream);
  if (nResult < 0) return nResult;
  // Streams before 3.0.30 have room for the anchored flag only. The order and widths of all fields
  // must match ReadData.
  if (stream.IsVersionOlderThan(3, 0, 30))
    nResult = stream.WriteBool(m_bAnchored);
  else
    nResult = stream.WriteFlags2(m_bAnchored, m_bRealDepth);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDepthOffset);
  if (nResult >= 0) nResult = stream.WriteFloat(m_ScreenPosition.m_fXY[0]);
  if (nResult >= 0) nResult = stream.WriteFloat(m_ScreenPosition.m_fXY[1]);
  if (nResult >= 0) nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nHAlign));
  if (nResult >= 0) nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nVAlign));
  return nResult;
}

int CZImageObject::ReadData(CZIStream& stream) {
  int nResult = CZUnitObject::ReadData(stream);
  if (nResult < 0) return nResult;
  bool bAnchored = false, bRealDepth = false;
  if (stream.IsVersionOlderThan(3, 0, 30)) {
    nResult = stream.ReadBool(bAnchored);
    // One flag stands for both in older streams, so an anchored object from them is drawn at its
    // real depth.
    bRealDepth = bAnchored;
  } else {
    nResult = stream.ReadFlags2(bAnchored, bRealDepth);
  }
  float fOffset = 0.0f, x = 0.0f, y = 0.0f;
  uint32_t nH = 0, nV = 0;
  if (nResult >= 0) nResult = stream.ReadFloat(fOffset);
  if (nResult >= 0) nResult = stream.ReadFloat(x);
  if (nResult >= 0) nResult = stream.ReadFloat(y);
  if (nResult >= 0) nResult = stream.ReadIndex(3, nH);
  if (nResult >= 0) nResult = stream.ReadIndex(3, nV);
  // Values go into locals first, so a failed read leaves this class's fields as they were.
  if (nResult < 0) return nResult;
  // Anchoring has to precede real depth, because SetRealDepth does nothing on an unanchored
  // object.
  SetAnchored(bAnchored);
  SetRealDepth(bRealDepth);
  SetDepthOffset(fOffset);
  SetScreenPosition(CZVector2(x, y));
  // Limited while still unsigned: a huge index becomes 2, whereas casting first could make it
  // negative and clamp it to 0.
  SetAlignment(static_cast<int32_t>(std::min(nH, 2u)), static_cast<int32_t>(std::min(nV, 2u)));
  return nResult;
}

int CZImageObject::WriteReferences(CZOStream& stream) {
  int nResult = CZUnitObject::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The reference is written through the universe manager, so an object without one reports a
  // write error.
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pImage);
}

// Links the image after the base class's references are read. SetImage also enters this object as
// an owner, which is how the map's Reset finds it later.
int CZImageObject::ReadReferences(CZIStream& stream) {
  int nResult = CZUnitObject::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  nResult = pMgr->ReadOptionalEntityReference(stream, kZClassImageMap, &pEntity);
  if (nResult < 0) return nResult;
  // A missing image leaves the one the object has.
  if (CZImageMap* pImage = ZKindCast<CZImageMap>(pEntity)) SetImage(pImage);
  return nResult;
}
