// Free functions that tie objects, their kinematic states and the processors
// writing those states together: the limits constraints put on interactive
// moves, the objects linked to an object by constraints, the pose and contour
// constraints that snapping generates, and the box geometry of collision-free
// placement. The state queries of the same family are CZFullKS's statics.
#pragma once

#include <cstdint>

#include "CZBoundingSphere.h"
#include "CZBox3D.h"
#include "CZFullKS.h"
#include "CZObjectPtrFArray.h"
#include "CZOri.h"
#include "CZVector3.h"

class CZKinematicStateBase;
class CZMatrix4;
class CZObject;
class CZTypedValue;
class IZConstraint;
class IZUniverseMgr;

// Evaluation levels of the pose mixers that identify the processor driving a state.
constexpr int32_t kZLevelGroupCns = 1000;
constexpr int32_t kZLevelPoseCns = 2000;
constexpr int32_t kZLevelDirection = 6000;

// What the snapping code hands to the rebuild of the generated constraints.
struct tagSZPlacement {
  bool m_bHasPosition = false;
  bool m_bHasRotation = false;
  CZVector3 m_Position;
  CZOri m_Rotation;
  int32_t m_nConstraintClass = 0;  // 71 pose, 74 contour, 0 none
  CZObject* m_pTarget = nullptr;   // not owned
  int32_t m_nContourMode = 0;
  float m_fFirstRadius = 0.0f;  // of the generated contour constraint
  float m_fSecondRadius = 0.0f;
  int32_t m_nContourCapture = 0;
  CZFullKS m_ReferenceState;
  bool m_bKeepConstraints = false;
};
typedef tagSZPlacement SZPlacement;

// Limits of interactive moves, in the state's local space; the answer is a
// kZLimit value (kZLimitNone when two enabled constraints both limit).
int ZGetAllowedTranslation(CZFullKS* pState, CZTypedValue& out);
int ZGetAllowedRotation(CZFullKS* pState, CZTypedValue& out);

// The objects that enabled constraints reading the object's state place, and
// those they link on, depth first; the object itself is not listed.
void ZCollectLinkedObjects(CZObject* pObject, CZObjectPtrFArray& list);

// Notification hooks of the manipulation code; neither does anything.
void ZEmptyRebuildHook();
void ZEmptyConstraintHook();

// Generated constraints, made through the framework and added enabled to its current world.
IZConstraint* ZCreatePoseConstraint(IZUniverseMgr* pMgr, CZObject* pReference, CZObject* pSubject);
IZConstraint* ZCreateContourConstraint(IZUniverseMgr* pMgr, CZObject* pTarget, CZObject* pSubject,
                                       int32_t nModeValue, int32_t nCaptureValue,
                                       const CZKinematicStateBase* pReferenceState, float fFirstRadius = 0.0f,
                                       float fSecondRadius = 0.0f);
void ZRemoveGeneratedConstraints(IZUniverseMgr* pMgr, CZObject* pObject);
void ZRebuildGeneratedConstraints(IZUniverseMgr* pMgr, CZObject* pObject, const SZPlacement& placement,
                                  bool bKeep);

// The translation that moves B clear of A along the axis of least overlap; 0 for an empty box.
void ZBoxSeparation(const CZBox3D& a, const CZBox3D& b, CZVector3& out);
// Both boxes carried to global space and enclosed; whether those touch, with their separation.
bool ZBoxOverlapSeparation(const CZBox3D& a, const CZKinematicStateBase* pStateA, const CZBox3D& b,
                           const CZKinematicStateBase* pStateB, CZVector3& out);
// The corners transformed as points by the matrix, enclosed.
void ZBoxTransformBy(const CZBox3D& box, const CZMatrix4& matrix, CZBox3D& out);
// Adds the box's corners carried from the state's space to global space, or
// into the reference state's space when one is given.
void ZBoxAccumulateTransformed(const CZBox3D* pBox, const CZFullKS* pState, CZBox3D& target,
                               const CZFullKS* pReference);
// A missing or empty box gives the zero sphere.
void ZBoxGetBoundingSphere(const CZBox3D* pBox, const CZKinematicStateBase* pState, CZBoundingSphere& out);
// The first box of the list overlapping the box by factor × its largest side.
bool ZBoxFindOverlapping(const CZBox3D& box, const CZBox3D* pBoxes, int nCount, float fFactor,
                         int* pOutIndex);
// A sphere (c, r) against a box in the state's space: the push that moves the
// box so that c lies r outside it, and the contact point; false when the
// sphere does not reach the box.
bool ZBoxPointPush(const CZBox3D& box, const CZFullKS* pState, const CZVector3& c, float r,
                   CZVector3& outContact, CZVector3& outPush);
// The rotation about B's position that carries q (in B) toward p (in A).
void ZRotationBetweenPoints(const CZVector3& p, const CZKinematicStateBase* pA, const CZVector3& q,
                            const CZKinematicStateBase* pB, CZOri& out);
// How far the object with its linked objects can move along -x, -y, -z (n)
// and +x, +y, +z (p) before touching an obstacle; false for an object that is
// no collision participant.
bool ZComputeFreeMoveLimits(CZObject* pObject, const CZObjectPtrFArray& obstacles, float fMargin,
                            CZVector3& outNegative, CZVector3& outPositive);
void ZObstacleLimits(const CZKinematicStateBase* pState, const CZKinematicStateBase* pObstacleState,
                     const CZBox3D& obstacleBox, const CZVector3& groupMin, const CZVector3& groupMax,
                     const CZVector3& margins, CZVector3& lo, CZVector3& hi);
// Object flag bits 0 and 3, macro-object info flag 0x10 and a kinematic state.
bool ZIsCollisionParticipant(CZObject* pObject);

// A rotation given in the state's frame expressed globally (state rotation ×
// local), and back (state rotation⁻¹ × global); without a state unchanged.
void ZLocalToGlobalQuat(const CZKinematicStateBase* pState, const CZOri& local, CZOri& out);
void ZGlobalToLocalQuat(const CZKinematicStateBase* pState, const CZOri& global, CZOri& out);
// A normal of the first state's frame carried to global space and into the
// second state's frame (either may be null: that step is skipped).
void ZCarryNormal(const CZKinematicStateBase* pFrom, const CZKinematicStateBase* pTo, CZVector3& normal);
// Narrows the free interval [lo, hi] of a box (own min, own max, in the
// state's frame) by the other box carried into that frame: along each axis on
// which the boxes stand apart (beyond eps) while they overlap on both others.
void ZShrinkFreeSpace(const CZKinematicStateBase* pState, const CZKinematicStateBase* pOtherState,
                      const CZBox3D& otherBox, const CZVector3& ownMin, const CZVector3& ownMax,
                      const CZVector3& eps, CZVector3& lo, CZVector3& hi);
