/*
 * Measures a pointer drag as an angle about one axis through the pivot and applies it to the
 * orientation given at the start. Begin clears the view axis, so SetView has to follow it, and
 * SetMode comes after both because it may copy an axis out of the object or reference orientation.
 * StartDrag then records the press. Drag works out the whole turn again from that press instead of
 * adding to the previous one, so bringing the pointer back undoes the turn.
 */
#include "SZRotateDragFrame.h"

#include <cmath>

#include "CZPlane.h"

namespace {

constexpr float kHalfPi = 1.5707963267948966f;

// Unit length, or zero when the vector has no length (or is not finite).
bool ToUnit(CZVector3& v) {
  // Squares are summed in double because the square of a large finite float, such as 1e30,
  // overflows a float.
  const double dLength = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                   static_cast<double>(v[2]) * v[2]);
  // The negated comparison also catches NaN, for which every ordered comparison is false.
  if (!(dLength > 0.0) || !std::isfinite(dLength)) {
    v.SetZero();
    return false;
  }
  for (int i = 0; i < 3; ++i) v[i] = static_cast<float>(v[i] / dLength);
  return true;
}

CZVector3 Unit(CZVector3 v) {
  ToUnit(v);
  return v;
}

bool IsFinite(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
  CZVector3 c;
  c.SetCross(a, b);
  return c;
}

// Coincident means that P and Q are too close to define a line. The crossing points are written
// only for touches and crosses.
enum { kLineCoincident, kLineMisses, kLineTouches, kLineCrosses };

// The infinite line through P and Q against the circle of radius R about the
// origin; two crossings come in the order met travelling from P towards Q.
int IntersectLineCircle(double px, double py, double qx, double qy, double r, double out[2][2]) {
  const double dx = qx - px;
  const double dy = qy - py;
  if (std::fabs(dx) < 1e-5 && std::fabs(dy) < 1e-5) return kLineCoincident;
  // Written as u = c v + d over the longer direction v.
  const bool bAlongY = std::fabs(dx) <= std::fabs(dy);
  // Taking the longer direction as v keeps dv away from zero and c within -1 to 1. For P (0,3), Q
  // (4,3) and radius 5, v is x, c is 0 and d is 3; disc becomes 16 and the crossings are (-4,3)
  // and (4,3).
  const double du = bAlongY ? dx : dy, dv = bAlongY ? dy : dx;
  const double pu = bAlongY ? px : py, pv = bAlongY ? py : px;
  const double c = du / dv;
  const double d = pu - c * pv;
  const double a2 = c * c + 1.0;
  const double b1 = c * d;
  const double disc = b1 * b1 - a2 * (d * d - r * r);
  if (!(disc >= 0.0)) return kLineMisses;
  const double s = std::sqrt(disc);
  double v1 = (-b1 - s) / a2, v2 = (-b1 + s) / a2;
  // The roots come in ascending v, so a line travelling towards smaller v needs them swapped.
  // ComputeTrackballAxis relies on this order: reversed points would reverse its cross product and
  // the turn.
  if (dv < 0.0) std::swap(v1, v2);
  const double v[2] = {v1, v2};
  for (int i = 0; i < 2; ++i) {
    const double u = c * v[i] + d;
    out[i][0] = bAlongY ? u : v[i];
    out[i][1] = bAlongY ? v[i] : u;
  }
  return disc == 0.0 ? kLineTouches : kLineCrosses;
}

bool IsChoiceMode(int32_t nMode) {
  return nMode == 12 || nMode == 13 || nMode == 16;
}

bool IsFixedAxisMode(int32_t nMode) {
  return (nMode >= 3 && nMode <= 11) || nMode == 15;
}

}  // namespace

tagSZRotateDragFrame::tagSZRotateDragFrame()
    : m_nMode(1),
      m_fRadius(1.0f),
      m_bPerspective(true),
      m_bAxisValid(false),
      m_nAxisIndex(-1),
      m_bRadialValid(false),
      m_fAngle(0.0f),
      m_fAngleStep(0.0f),
      m_fAngleDivisor(1.0f),
      m_bDialMode(false) {}

// Besides the drag state this puts the radius back to 1 and turns dial mode off, so a caller that
// wants other values sets those fields afterwards.
void tagSZRotateDragFrame::Begin(const CZOri& objectOri, const CZVector3& pivot, float fAngleStep,
                                 float fAngleDivisor) {
  m_ObjectOri = objectOri;
  m_vPivot = pivot;
  m_fAngleStep = fAngleStep;
  m_fAngleDivisor = fAngleDivisor;
  m_fRadius = 1.0f;
  m_nMode = 1;
  m_bAxisValid = false;
  m_bRadialValid = false;
  m_nAxisIndex = -1;
  m_vAxis.SetZero();
  m_vViewAxis.SetZero();
  m_vTangent.SetZero();
  m_vStartVector.SetZero();
  m_vCurrentVector.SetZero();
  m_bDialMode = false;
  m_fAngle = 0.0f;
  m_Delta.SetIdentity();
  m_Result = m_ObjectOri;
}

void tagSZRotateDragFrame::SetView(bool bPerspective, const CZVector3& eye, const CZOri& referenceOri) {
  m_bPerspective = bPerspective;
  m_vEye = eye;
  m_ReferenceOri = referenceOri;
  m_ReferenceOri.GetZAxis(m_vViewAxis);
}

void tagSZRotateDragFrame::SetMode(int32_t nMode, const CZVector3* pCustomAxis) {
  m_nMode = nMode;
  if (nMode >= 3 && nMode <= 5) {
    m_ObjectOri.GetAxis(nMode - 3, m_vAxis);
    m_nAxisIndex = static_cast<int16_t>(nMode - 3);
  } else if (nMode >= 6 && nMode <= 8) {
    m_vAxis.SetZero();
    m_vAxis[nMode - 6] = 1.0f;
    m_nAxisIndex = static_cast<int16_t>(nMode - 6);
  } else if (nMode >= 9 && nMode <= 11) {
    m_ReferenceOri.GetAxis(nMode - 9, m_vAxis);
    m_nAxisIndex = static_cast<int16_t>(nMode - 9);
  } else if (nMode == 15) {
    CZVector3 custom = pCustomAxis ? *pCustomAxis : CZVector3();
    m_ObjectOri.Rotate(custom, m_vAxis);
    m_nAxisIndex = -1;
  }
  // Modes 0, 14 and those above 16 enter neither branch and keep the previous axis and flags; Drag
  // refuses them by mode number. Mode 2 gets its axis in StartDrag, so it has to be set before the
  // press.
  if (IsFixedAxisMode(nMode)) {
    // An axis without a direction cannot turn anything: it stays unusable.
    m_bAxisValid = IsFinite(m_vAxis) && !m_vAxis.IsZero();
    m_bRadialValid = false;
  } else if (nMode == 1 || nMode == 2 || IsChoiceMode(nMode)) {
    m_bAxisValid = false;
    m_bRadialValid = false;
    m_nAxisIndex = -1;
  }
}

bool tagSZRotateDragFrame::IsAxisChoicePending() const {
  return IsChoiceMode(m_nMode) && !m_bAxisValid;
}

void tagSZRotateDragFrame::ResetDelta() {
  m_fAngle = 0.0f;
  m_Delta.SetIdentity();
  m_Result = m_ObjectOri;
}

void tagSZRotateDragFrame::CarryToPlane(const CZVector3& point, const CZVector3& normal,
                                        CZVector3& out) const {
  CZPlane plane;
  plane.SetPointNormal(m_vPivot, Unit(normal), false);
  if (std::fabs(m_vViewAxis.Dot(plane.m_Normal)) < 1e-4f) {
    // The viewing line lies in the plane: straight onto it.
    plane.ProjectPoint(point, out);
    return;
  }
  const CZVector3 direction = m_bPerspective ? point - m_vEye : m_vViewAxis;
  // In perspective a single ray can still miss the plane although the view axis is not parallel to
  // it; the perpendicular foot then stands in.
  if (!plane.IntersectLine(point, direction, out)) plane.ProjectPoint(point, out);
}

// The direction is zero when the press lands on the pivot, and the valid flag is set even so. Drag
// therefore checks the length itself before it measures a dial angle.
void tagSZRotateDragFrame::ComputeRadialDir() {
  CZVector3 hit;
  CarryToPlane(m_vStartPoint, m_vAxis, hit);
  m_vRadialDir = Unit(hit - m_vPivot);
  m_bRadialValid = true;
}

void tagSZRotateDragFrame::StartDrag(const CZVector3& point) {
  m_vStartPoint = point;
  CZVector3 hit;
  CarryToPlane(point, m_vViewAxis, hit);
  m_vStartVector = hit - m_vPivot;
  if (m_nMode == 2) {
    CZVector3 axes[3], hits[3];
    float d[3];
    for (int i = 0; i < 3; ++i) {
      m_ObjectOri.GetAxis(i, axes[i]);
      CarryToPlane(point, axes[i], hits[i]);
      // Compares how far each hit lies from a ring of the current radius. With radius 1 and hits
      // 1.1, 0.4 and 2 away from the pivot, the differences are 0.1, 0.6 and 1, so the first axis
      // is taken.
      d[i] = std::fabs((hits[i] - m_vPivot).Length() - m_fRadius);
    }
    int nAxis = 2;
    if (d[0] < d[1] && d[0] < d[2])
      nAxis = 0;
    else if (d[1] < d[0] && d[1] < d[2])
      nAxis = 1;
    m_vAxis = axes[nAxis];
    m_nAxisIndex = static_cast<int16_t>(nAxis);
    m_vRadialDir = Unit(hits[nAxis] - m_vPivot);
    m_bAxisValid = IsFinite(m_vAxis) && !m_vAxis.IsZero();
    m_bRadialValid = true;
  } else if (IsFixedAxisMode(m_nMode)) {
    ComputeRadialDir();
  }
  // A zero tangent tells the next Drag to take a new one from the first movement after this press.
  m_vTangent.SetZero();
  m_vCurrentVector = m_vStartVector;
  m_fAngle = 0.0f;
}

void tagSZRotateDragFrame::ChooseAxis(const CZVector3& point) {
  const CZVector3 d = point - m_vStartPoint;
  // Too small a movement has no dependable direction, so the choice stays pending and Drag reports
  // no turn.
  if (std::fabs(d[0]) < 0.001f && std::fabs(d[1]) < 0.001f && std::fabs(d[2]) < 0.001f) return;
  CZVector3 first, second;
  int16_t nSecond = 1;
  if (m_nMode == 13) {
    m_ReferenceOri.GetXAxis(first);
    m_ReferenceOri.GetYAxis(second);
  } else {
    m_ObjectOri.GetXAxis(first);
    second.Set(0.0f, m_nMode == 12 ? 1.0f : 0.0f, m_nMode == 12 ? 0.0f : 1.0f);
    if (m_nMode == 16) nSecond = 2;
  }
  // The axis across the drag: the first keeps the choice unless the drag
  // runs at least 1.5 times more along it than across it.
  if (std::fabs(d.Dot(second)) * 1.2f > std::fabs(d.Dot(first)) * 0.8f) {
    m_vAxis = first;
    m_nAxisIndex = 0;
  } else {
    m_vAxis = second;
    m_nAxisIndex = nSecond;
  }
  // From here on Drag skips the choice, so the axis holds until SetMode or Begin clears the flag.
  m_bAxisValid = true;
  m_bRadialValid = false;
}

// Expects p in the plane across the view axis, so that Pythagoras gives the height: radius 1 and
// length 0.6 add 0.8 along the axis. Longer vectors are pulled back to the silhouette.
void tagSZRotateDragFrame::LiftOntoSphere(CZVector3& p) const {
  const float fLength = p.Length();
  if (m_fRadius > fLength) {
    p += m_vViewAxis * std::sqrt(m_fRadius * m_fRadius - fLength * fLength);
  } else if (fLength > m_fRadius) {
    p *= m_fRadius / fLength;
  }
}

void tagSZRotateDragFrame::ComputeTrackballAxis() {
  CZOri toView;
  // In this frame the view axis is Z, so the start and current vectors can be compared by x and y
  // alone.
  toView.SetFromTo(CZVector3(0.0f, 0.0f, 1.0f), m_vViewAxis);
  CZVector3 a, b;
  toView.InverseRotate(m_vStartVector, a);
  toView.InverseRotate(m_vCurrentVector, b);
  double hits[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  const int nKind = IntersectLineCircle(a[0], a[1], b[0], b[1], m_fRadius, hits);
  if (nKind == kLineCoincident) {
    m_bAxisValid = false;
    m_bRadialValid = false;
    return;
  }
  if (nKind == kLineMisses || nKind == kLineTouches) {
    // Outside the silhouette: roll about the view axis with the pointer's turn about the centre.
    m_vAxis = m_vViewAxis;
    if (!(static_cast<double>(a[0]) * b[1] - static_cast<double>(a[1]) * b[0] > 0.0)) m_vAxis = -m_vAxis;
    m_bAxisValid = !m_vAxis.IsZero();
  } else {
    double q[2][2] = {{hits[0][0], hits[0][1]}, {hits[1][0], hits[1][1]}};
    const double ex = hits[1][0] - hits[0][0], ey = hits[1][1] - hits[0][1];
    const double dChord = std::sqrt(ex * ex + ey * ey);
    // The chord's ends lie on the silhouette, where lifting adds nothing and their cross product
    // would run along the view axis or vanish. Points 1e-4 either side of the midpoint give an
    // axis across the drag instead: a chord from (-1,0) to (1,0) on radius 1 yields +Y.
    if (dChord >= 2e-4) {
      // Two points close about the chord's midpoint.
      const double mx = 0.5 * (hits[0][0] + hits[1][0]), my = 0.5 * (hits[0][1] + hits[1][1]);
      const double sx = ex / dChord * 1e-4, sy = ey / dChord * 1e-4;
      q[0][0] = mx - sx;
      q[0][1] = my - sy;
      q[1][0] = mx + sx;
      q[1][1] = my + sy;
    }
    CZVector3 q1, q2;
    toView.Rotate(CZVector3(static_cast<float>(q[0][0]), static_cast<float>(q[0][1]), 0.0f), q1);
    toView.Rotate(CZVector3(static_cast<float>(q[1][0]), static_cast<float>(q[1][1]), 0.0f), q2);
    LiftOntoSphere(q1);
    LiftOntoSphere(q2);
    m_vAxis = Cross(q1, q2);
    m_bAxisValid = ToUnit(m_vAxis);
  }
  if (m_bAxisValid) ComputeRadialDir();
}

void tagSZRotateDragFrame::Drag(const CZVector3& point) {
  CZVector3 hit;
  CarryToPlane(point, m_vViewAxis, hit);
  m_vCurrentVector = hit - m_vPivot;
  const bool bRotates = (m_nMode >= 1 && m_nMode <= 13) || m_nMode == 15 || m_nMode == 16;
  if (!bRotates) {
    ResetDelta();
    return;
  }
  if (m_nMode == 1) {
    ComputeTrackballAxis();
  } else if (IsChoiceMode(m_nMode) && !m_bAxisValid) {
    ChooseAxis(point);
    if (m_bAxisValid) ComputeRadialDir();
  }
  if (!m_bAxisValid) {
    ResetDelta();
    return;
  }
  const CZVector3 drag = m_vCurrentVector - m_vStartVector;
  float fAngle = 0.0f;
  if (m_nMode == 1) {
    // A drag as long as the radius turns by a quarter turn.
    fAngle = drag.Length() * kHalfPi / m_fRadius;
  } else {
    if (m_vTangent.IsZero()) {
      CZVector3 tangent = drag;
      if (!ToUnit(tangent)) {
        ResetDelta();
        return;
      }
      // Flipping the tangent when the first movement runs backwards about the axis keeps the sign
      // right-handed: such a drag then projects to a negative angle.
      if (m_vAxis.Dot(Cross(m_vStartPoint - m_vPivot, point - m_vPivot)) < 0.0f) tangent = -tangent;
      m_vTangent = tangent;
    }
    if (m_bDialMode) {
      CarryToPlane(point, m_vAxis, hit);
      const CZVector3 c = Unit(hit - m_vPivot);
      // Unit returns length one or zero, so 0.9 merely tells a usable direction from a point on
      // the pivot.
      if (m_vRadialDir.LengthSquared() < 0.9f || c.LengthSquared() < 0.9f) {
        ResetDelta();
        return;
      }
      fAngle = m_vRadialDir.GetSignedAngle(c, m_vAxis);
    } else {
      fAngle = drag.Dot(m_vTangent) * kHalfPi / m_fRadius;
    }
  }
  // A zero (or unusable) radius measures nothing.
  if (!std::isfinite(fAngle)) {
    ResetDelta();
    return;
  }
  if (m_fAngleDivisor > 0.0f) fAngle /= m_fAngleDivisor;
  // Rounds to the nearest step, halves away from zero: with step 0.1, 0.26 becomes 0.3 and -0.26
  // becomes -0.3. The divisor comes first, so the reported angle is a multiple of the step.
  if (m_fAngleStep > 0.0f) {
    const float fSteps = fAngle / m_fAngleStep;
    fAngle = m_fAngleStep * std::trunc(fAngle > 0.0f ? fSteps + 0.5f : fSteps - 0.5f);
  }
  m_fAngle = fAngle;
  m_Delta.SetAxisAngle(Unit(m_vAxis), fAngle);
  m_Result = m_ObjectOri;
  m_Result.Append(m_Delta);
}
