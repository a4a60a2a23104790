// One node of an oriented-bounding-box tree: the box of an object (or of a
// group, with one child per member when some member collides) kept relative to
// its parent so that the whole tree can be re-posed rigidly at trial poses
// without touching the objects. The overlap tests are separating-axis tests in
// which boxes must overlap by at least a tolerance to collide.
#pragma once

#include <cstdint>

#include "CZMatrix3.h"
#include "CZOri.h"
#include "CZVector3.h"

class CZObject;

// No object, a macro object without Obstacle, or an invisible leaf.
bool ZIsNonCollider(const CZObject* pObject);
// A macro object answers its Obstacle flag, another leaf false, a group whether
// some member (at any depth) has colliders.
bool ZHasColliders(const CZObject* pObject);

class CZOBBNode {
 public:
  CZOBBNode();
  ~CZOBBNode() { FreeChildren(); }
  CZOBBNode(const CZOBBNode&) = delete;
  CZOBBNode& operator=(const CZOBBNode&) = delete;

  // Builds the tree of the object at its current pose; no object: ignored.
  void Init(CZObject* pObject);
  // The node for the object, relative to a parent at (P, Q).
  void Build(CZObject* pObject, const CZVector3& parentPosition, const CZOri& parentRotation);
  // Places the node (and its children) for a parent at (P, Q).
  void SetPose(const CZVector3& position, const CZOri& rotation);
  void FreeChildren();

  bool IsIgnored() const { return m_fHalf[0] < 0.0f; }
  void SetIgnored() { m_fHalf[0] = -1.0f; }
  // Boxes overlap unless some axis separates them by more than the tolerance.
  static bool Overlaps(const CZOBBNode& a, const CZOBBNode& b, float fTolerance);
  static bool TreesOverlap(const CZOBBNode& a, const CZOBBNode& b, float fTolerance);
  // False when either root is ignored.
  static bool Intersects(const CZOBBNode& a, const CZOBBNode& b, float fTolerance);

  const CZVector3& GetLocalOffset() const { return m_LocalOffset; }
  const CZOri& GetLocalRotation() const { return m_LocalRotation; }
  const CZVector3& GetCentre() const { return m_Centre; }
  // Row i is the world direction of the box's axis i.
  const CZMatrix3& GetAxes() const { return m_Axes; }
  float GetHalfExtent(int i) const { return m_fHalf[i]; }
  int32_t GetChildCount() const { return m_nChildCount; }
  const CZOBBNode& GetChild(int i) const { return m_pChildren[i]; }
  // A box given directly (tests and callers without objects): centre, axes as rows, half extents.
  void SetWorldBox(const CZVector3& centre, const CZMatrix3& axes, const float fHalf[3]);

 private:
  void BuildAtDepth(CZObject* pObject, const CZVector3& parentPosition, const CZOri& parentRotation,
                    int nDepth);
  // The node's box from the object; the world centre of the box, or false when ignored.
  bool SetBox(CZObject* pObject, const CZVector3& parentPosition, const CZOri& parentRotation,
              CZVector3& outCentre);
  void BuildGroup(CZObject* pGroup, const CZVector3& parentPosition, const CZOri& parentRotation, int nDepth);
  void PoseWith(const CZQuat& parentRotation, const CZVector3& parentPosition);

  CZVector3 m_LocalOffset;
  CZOri m_LocalRotation;
  CZVector3 m_Centre;
  CZMatrix3 m_Axes;
  float m_fHalf[3];
  CZOBBNode* m_pChildren;  // owned array
  int32_t m_nChildCount;
  CZQuat m_LocalQuat;  // the local rotation as the poses use it
};
