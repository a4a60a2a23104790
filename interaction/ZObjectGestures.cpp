/*
 * Works out the geometry of rotating and scaling a group of dragged objects. ZComputeGestureBox
 * comes first, since its size and centre feed the pivot, the rotation radius and the scale
 * factors; the pivot then goes into ZRotateTarget or ZScaleTarget for each target. Targets are
 * computed from their start values and the whole drag, not from the previous step, so errors do
 * not pile up. The functions keep no state: the only value carried between steps is the drag
 * direction, which lives in the caller's variable.
 */
#include "ZObjectGestures.h"

#include <cmath>

#include "CZFullKS.h"

namespace {

constexpr float kZLargestFloat = 3.4028235e38f;
// Box sides thinner than this give no scale factor.
constexpr float kZThinnestSide = 0.001f;

// Keeps the magnitude of a scale component at least the minimum, with its start sign.
float AtLeastMinimum(float fValue, float fStart) {
  // The sign comes from the start scale so a mirrored object stays mirrored: a start of -2 shrunk
  // to -0.004 becomes -0.01.
  return std::fabs(fValue) < kZMinimumScale ? std::copysign(kZMinimumScale, fStart) : fValue;
}

bool IsOneAxisMode(int32_t nMode) {
  return nMode >= kZScaleModeX && nMode <= kZScaleModeZ;
}

}  // namespace

void ZComputeGestureBox(CZFullKS* const* ppStates, const CZBox3D* const* ppLocalBoxes, int32_t nCount,
                        SZGestureBox& out) {
  // Cleared first, because the early returns below leave the box at zero size and centre.
  out.m_vSize.SetZero();
  out.m_vCentre.SetZero();
  if (nCount == 1) {
    const CZBox3D* pBox = ppLocalBoxes[0];
    if (!ppStates[0] || !pBox || pBox->IsEmpty()) return;
    CZVector3 size;
    pBox->GetSize(size);
    const CZVector3& scale = ppStates[0]->GetScale();
    // The size stays along the object's own axes, unlike the world-aligned union below; fabs
    // covers mirrored (negative) scales.
    for (int i = 0; i < 3; ++i) out.m_vSize[i] = std::fabs(size[i] * scale[i]);
    pBox->GetCenter(out.m_vCentre);
    ppStates[0]->LocalToGlobalPointInPlace(out.m_vCentre);
    return;
  }
  CZBox3D world;
  for (int32_t n = 0; n < nCount; ++n) {
    const CZBox3D* pBox = ppLocalBoxes[n];
    if (!ppStates[n] || !pBox || pBox->IsEmpty()) continue;
    // All eight corners are carried over, since after a rotation a different corner may be the
    // extreme one.
    CZVector3 corners[8];
    pBox->GetCorners(corners);
    for (CZVector3& corner : corners) {
      ppStates[n]->LocalToGlobalPointInPlace(corner);
      world.AddPoint(corner);
    }
  }
  if (world.IsEmpty()) return;
  world.GetSize(out.m_vSize);
  world.GetCenter(out.m_vCentre);
}

bool ZPivotTurnsPositions(int32_t nPivotKind, int32_t nObjects, const CZVector3& pivotPoint) {
  switch (nPivotKind) {
    case 2:
    case 4:
      return true;
    case 3:
      return nObjects == 1;
    case 5:
      // For one object the pivot point is local, so zero is its own origin and turning about it
      // moves nothing.
      return nObjects != 1 || !pivotPoint.IsZero();
    default:
      return false;
  }
}

int32_t ZRotationChannel(int32_t nPivotKind, int32_t nObjects, const CZVector3& pivotPoint) {
  return ZPivotTurnsPositions(nPivotKind, nObjects, pivotPoint) ? 40400006 : 40400002;
}

void ZComputePivot(int32_t nPivotKind, int32_t nObjects, const CZVector3& pivotPoint, const CZFullKS* pFirst,
                   const SZGestureBox& box, CZVector3& out) {
  // The box centre stays the answer for other kinds, for kind 5 with several objects, and when
  // there is no first state.
  out = box.m_vCentre;
  const bool bFirstFrame = nPivotKind == 3 || (nPivotKind == 5 && nObjects == 1);
  if (bFirstFrame && pFirst) {
    pFirst->LocalToGlobalPoint(pivotPoint, out);
  } else if (nPivotKind == 4) {
    out = pivotPoint;
  }
}

float ZRotationRadius(int32_t nObjects, const SZGestureBox& box, const CZVector3& pivot) {
  float fRadius = box.m_vSize.Length() * 0.5f;
  // Widened so a sphere about an off-centre pivot still encloses the box: size (2, 2, 1) gives
  // 1.5, and a pivot 2 away makes it 3.5.
  if (nObjects == 1) fRadius += (pivot - box.m_vCentre).Length();
  // NaN falls to the floor as well.
  return fRadius > 1e-4f ? fRadius : 1e-4f;
}

void ZRotateTarget(const CZOri& delta, const CZQuat& startRotation, const CZVector3& startPosition,
                   const CZVector3& pivot, bool bTurnPositions, CZQuat& rotation, CZVector3& position) {
  CZOri turned;
  turned.SetQuat(startRotation);
  turned.AppendQuat(delta.GetQuat());
  rotation = turned.GetQuat();
  position = startPosition;
  if (!bTurnPositions) return;
  CZVector3 arm;
  delta.Rotate(startPosition - pivot, arm);
  position = pivot + arm;
}

void ZComputeScaleFactors(int32_t nMode, const CZVector3& start, const CZVector3& current,
                          const CZVector3& pivot, const CZVector3 axes[3], const CZVector3& boxSize,
                          float fIncrement, CZVector3& direction, float factors[3]) {
  factors[0] = factors[1] = factors[2] = 0.0f;
  const CZVector3 drag = current - start;
  if (nMode == kZScaleModePerAxis || nMode == kZScaleModeUniform) {
    for (int i = 0; i < 3; ++i) {
      // A thin or NaN side leaves factor 0, so that axis adds no growth.
      if (!(boxSize[i] > kZThinnestSide)) continue;
      // The factor is a relative change: a drag of 1 along a side of 4 gives 0.25, later a growth
      // of 1.25. A drag begun on the negative side of the pivot is flipped, so pulling outwards
      // grows on both sides.
      factors[i] = drag.Dot(axes[i]) / boxSize[i];
      if ((start - pivot).Dot(axes[i]) < 0.0f) factors[i] = -factors[i];
    }
    if (nMode == kZScaleModeUniform) {
      // Skipped thin sides count as 0 in the mean: 0.3, 0.3 and 0 give 0.2.
      const float fMean = (factors[0] + factors[1] + factors[2]) / 3.0f;
      factors[0] = factors[1] = factors[2] = fMean;
    }
  } else if (IsOneAxisMode(nMode)) {
    const int k = nMode - kZScaleModeX;
    if (direction.IsZero() && !drag.IsZero()) {
      direction = drag;
      direction.Normalize();
      // Dragging towards the pivot shrinks.
      if ((current - pivot).Length() < (start - pivot).Length()) direction = -direction;
    }
    // Projecting on the stored direction makes the factor change sign when the pointer goes back
    // past the start.
    if (!direction.IsZero() && boxSize[k] > kZThinnestSide) factors[k] = drag.Dot(direction) / boxSize[k];
  }
  if (fIncrement > 0.0f) {
    // With an increment of 0.25, a factor of 0.3 snaps to 0.25 and 0.4 to 0.5.
    for (int i = 0; i < 3; ++i) factors[i] = std::round(factors[i] / fIncrement) * fIncrement;
  }
}

void ZScaleTarget(int32_t nMode, bool bKeepVolume, int32_t nObjects, const float factors[3],
                  const CZVector3 axes[3], const CZOri& rotation, const CZVector3& startScale,
                  const CZVector3& startPosition, const CZVector3& pivot, CZVector3& scale,
                  CZVector3& position) {
  const CZVector3& z = startScale;
  scale = z;
  const bool bAllAxes = nMode == kZScaleModePerAxis || nMode == kZScaleModeUniform;
  const bool bOneAxis = IsOneAxisMode(nMode);
  if (bAllAxes || bOneAxis) {
    // The frame axes in the object's own axes, components made positive.
    CZVector3 local[3];
    for (int i = 0; i < 3; ++i) {
      rotation.InverseRotate(axes[i], local[i]);
      for (int j = 0; j < 3; ++j) local[i][j] = std::fabs(local[i][j]);
    }
    for (int j = 0; j < 3; ++j) {
      if (bOneAxis && j != nMode - kZScaleModeX) continue;
      const float a = factors[0] * local[0][j] + factors[1] * local[1][j] + factors[2] * local[2][j];
      // Growth stops at zero, so a factor of -1.3 ends at the minimum scale instead of mirroring
      // the object.
      const float fGrowth = 1.0f + a > 0.0f ? 1.0f + a : 0.0f;
      scale[j] = AtLeastMinimum(z[j] * fGrowth, z[j]);
    }
  }
  if (bKeepVolume && bOneAxis && nObjects == 1) {
    const int k = nMode - kZScaleModeX;
    const int j1 = (k + 1) % 3;
    const int j2 = (k + 2) % 3;
    // Growing one axis by 4 halves the other two, as 4 * 0.5 * 0.5 = 1. The root is valid because
    // scale[k] keeps the sign of z[k] and is never zero.
    const float g = std::sqrt(z[k] / scale[k]);
    scale[j1] = z[j1] * g;
    scale[j2] = z[j2] * g;
    // Once a cross axis hits the minimum, the dragged axis is cut back to what the volume allows.
    // From (1, 0.02, 0.02), a growth of 9 would need cross axes of 0.0067; they are raised to 0.01
    // and the dragged axis ends at 0.0004 / 0.0001 = 4.
    if (std::fabs(scale[j1]) < kZMinimumScale || std::fabs(scale[j2]) < kZMinimumScale) {
      scale[j1] = AtLeastMinimum(scale[j1], z[j1]);
      scale[j2] = AtLeastMinimum(scale[j2], z[j2]);
      const float fVolume = std::fabs(z[0] * z[1] * z[2]);
      scale[k] = AtLeastMinimum(std::copysign(fVolume / std::fabs(scale[j1] * scale[j2]), z[k]), z[k]);
    }
  }
  if (nObjects == 1) {
    // Each component scales by its own ratio in the object's axes: a single object stays where it is.
    CZVector3 arm;
    rotation.InverseRotate(startPosition - pivot, arm);
    for (int j = 0; j < 3; ++j) {
      // The ratio uses the final scale, so limits and kept volume also move the object. A zero
      // start scale takes a finite ratio because infinity times a zero arm would be NaN.
      const float fRatio = z[j] != 0.0f ? scale[j] / z[j] : std::copysign(kZLargestFloat, scale[j]);
      arm[j] *= fRatio;
    }
    rotation.RotateInPlace(arm);
    position = pivot + arm;
  } else {
    position = startPosition;
    for (int j = 0; j < 3; ++j) {
      const float fGrowth = 1.0f + factors[j] > 0.0f ? 1.0f + factors[j] : 0.0f;
      // Spreads each coordinate from the pivot: pivot 2, start 6 and factor 0.5 give 2 + 4 * 1.5 =
      // 8. Zero growth stops the object at the pivot.
      position[j] = pivot[j] + (startPosition[j] - pivot[j]) * fGrowth;
    }
  }
}
