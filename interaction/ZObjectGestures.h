// The geometry of the object manipulator's rotate and scale gestures: the box
// of the dragged objects, the pivot of each pivot kind, the rotation of one
// target about the pivot, the scale factors of a drag and the scale and
// position they give one target. Plain functions over the states' values: the
// manipulator feeds them the pointer points and writes what they answer.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZOri.h"
#include "CZVector3.h"

class CZFullKS;

// The box of the dragged objects in world space.
struct tagSZGestureBox {
  CZVector3 m_vSize;
  CZVector3 m_vCentre;
};
typedef tagSZGestureBox SZGestureBox;

// One object: its own box (null or empty: zero size and centre) scaled by the
// state, each size component positive, the centre carried to world. Several:
// the union of the boxes carried into world space.
void ZComputeGestureBox(CZFullKS* const* ppStates, const CZBox3D* const* ppLocalBoxes, int32_t nCount,
                        SZGestureBox& out);

// Whether the positions turn about the pivot for the pivot kind and the number of objects.
bool ZPivotTurnsPositions(int32_t nPivotKind, int32_t nObjects, const CZVector3& pivotPoint);
// The rotation's pose channel: orientation, or position and orientation when positions turn.
int32_t ZRotationChannel(int32_t nPivotKind, int32_t nObjects, const CZVector3& pivotPoint);
// The frame's pivot: the box centre, or the pivot point carried from the first
// object's frame (kinds 3 and 5) or taken as a world point (kind 4).
void ZComputePivot(int32_t nPivotKind, int32_t nObjects, const CZVector3& pivotPoint, const CZFullKS* pFirst,
                   const SZGestureBox& box, CZVector3& out);
// The radius of the frame's sphere, at least 1e-4.
float ZRotationRadius(int32_t nObjects, const SZGestureBox& box, const CZVector3& pivot);

// One target turned by the delta (applied after its start rotation); its
// position turns about the pivot only when positions turn.
void ZRotateTarget(const CZOri& delta, const CZQuat& startRotation, const CZVector3& startPosition,
                   const CZVector3& pivot, bool bTurnPositions, CZQuat& rotation, CZVector3& position);

// Scale modes: per axis, one frame axis alone, uniform.
constexpr int32_t kZScaleModePerAxis = 1;
constexpr int32_t kZScaleModeX = 3;
constexpr int32_t kZScaleModeY = 4;
constexpr int32_t kZScaleModeZ = 5;
constexpr int32_t kZScaleModeUniform = 12;
// No scale component gets smaller than this in magnitude.
constexpr float kZMinimumScale = 0.01f;

// The scale factors of a drag from start to current under the mode, with the
// frame's pivot and axes and the box size; a positive increment snaps them to
// its grid. The one-axis modes fix the direction (kept between steps, zero
// before the first move) the first time the pointer leaves the start.
void ZComputeScaleFactors(int32_t nMode, const CZVector3& start, const CZVector3& current,
                          const CZVector3& pivot, const CZVector3 axes[3], const CZVector3& boxSize,
                          float fIncrement, CZVector3& direction, float factors[3]);
// One target's new scale and position from its start scale and position, its
// rotation and the factors; keep volume applies to one object in the one-axis modes.
void ZScaleTarget(int32_t nMode, bool bKeepVolume, int32_t nObjects, const float factors[3],
                  const CZVector3 axes[3], const CZOri& rotation, const CZVector3& startScale,
                  const CZVector3& startPosition, const CZVector3& pivot, CZVector3& scale,
                  CZVector3& position);
