/*
 * Builds a tree of oriented boxes from an object and its group members, places it at a given pose
 * and tests two trees for overlap. Building stores each box relative to its parent; SetPose then
 * derives world centres and axes from the root down, so it must run after Build and before a test.
 * Init does both for the object's current pose. A negative first half extent marks a node as
 * ignored, and posing and tree tests skip such nodes.
 */
#include "CZOBBNode.h"

#include <cmath>

#include "CZBox3D.h"
#include "CZCompositeObject.h"
#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfo.h"
#include "CZObject.h"

namespace {

// Group nesting comes from the stream: deeper members are left out of the tree.
constexpr int kMaxDepth = CZCompositeObject::kMaxNestingDepth;
// Cross products shorter than this (nearly parallel axes) give no axis.
constexpr float kMinCrossSquared = 9.9999994e-11f;

const CZMacroObjectInfo* InfoOf(const CZObject* pObject) {
  return pObject && pObject->HasFlag(kZObjFlagMacroInfo)
             ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo())
             : nullptr;
}

bool IsGroup(const CZObject* pObject) {
  return pObject->IsComposite() && !pObject->IsUnitObject();
}

// The macro flag is decided before the group test, so a macro object that is also a group answers
// for its members. A plain leaf gives false even when visible, which is stricter than
// ZIsNonCollider: a group of plain visible leaves has no colliders here.
bool HasCollidersAtDepth(const CZObject* pObject, int nDepth) {
  if (!pObject || nDepth > kMaxDepth) return false;
  if (pObject->HasFlag(kZObjFlagMacroInfo)) {
    const CZMacroObjectInfo* pInfo = InfoOf(pObject);
    return pInfo && pInfo->IsObstacle();
  }
  if (!IsGroup(pObject)) return false;
  const CZCompositeObject* pGroup = static_cast<const CZCompositeObject*>(pObject);
  for (int i = 0; i < pGroup->GetMemberCount(); ++i)
    if (HasCollidersAtDepth(pGroup->GetMemberAt(i), nDepth + 1)) return true;
  return false;
}

void PoseOf(const CZObject* pObject, CZVector3& position, CZOri& rotation) {
  if (const CZKinematicStateBase* pState = pObject ? pObject->GetKinematicState() : nullptr) {
    position = pState->GetPosition();
    pState->GetRotation(rotation);
  } else {
    position.SetZero();
    rotation.SetIdentity();
  }
}

float AbsDot(const float* a, const float* b) {
  return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

// The extent of a box projected on the axis.
float Radius(const float* pAxis, const CZOBBNode& box) {
  // Each half extent counts by how far its axis leans along pAxis, which must have unit length.
  // With half extents of 1 and a box turned 45 degrees about z, the x axis gives 0.707 + 0.707 + 0
  // = 1.414.
  const CZMatrix3& m = box.GetAxes();
  return AbsDot(pAxis, m.m_fM[0]) * box.GetHalfExtent(0) + AbsDot(pAxis, m.m_fM[1]) * box.GetHalfExtent(1) +
         AbsDot(pAxis, m.m_fM[2]) * box.GetHalfExtent(2);
}

bool IsSeparatedOnAxis(const float* pAxis, const float* d, const CZOBBNode& a, const CZOBBNode& b, float t) {
  const float fDist = AbsDot(pAxis, d);
  // Centres closer than the tolerance along an axis are not separated by it, however thin the
  // boxes are.
  if (fDist < t) return false;
  const float fRA = Radius(pAxis, a);
  // When a alone reaches this far, b's radius cannot change the answer and is not computed.
  if (fRA >= fDist + t) return false;
  const float fRB = Radius(pAxis, b);
  // Boxes must sink into each other by t to count. With radii 1 and 1 and t = 0.1, a distance of
  // 1.95 separates (2 < 2.05), while 1.8 does not (2 < 1.9 fails).
  return fRA + fRB < fDist + t;
}

}  // namespace

bool ZIsNonCollider(const CZObject* pObject) {
  if (!pObject) return true;
  if (pObject->HasFlag(kZObjFlagMacroInfo)) {
    const CZMacroObjectInfo* pInfo = InfoOf(pObject);
    if (!pInfo || !pInfo->IsObstacle()) return true;
  }
  // Visibility counts for leaves only: a hidden group goes on to be judged by its box and members.
  return !IsGroup(pObject) && !pObject->HasFlag(kZObjFlagVisible);
}

bool ZHasColliders(const CZObject* pObject) {
  return HasCollidersAtDepth(pObject, 0);
}

CZOBBNode::CZOBBNode() : m_fHalf{-1.0f, 0.0f, 0.0f}, m_pChildren(nullptr), m_nChildCount(0) {}

void CZOBBNode::FreeChildren() {
  // Deleting the array runs each child's destructor, which frees its own children in turn.
  delete[] m_pChildren;
  m_pChildren = nullptr;
  m_nChildCount = 0;
}

void CZOBBNode::Init(CZObject* pObject) {
  FreeChildren();
  if (!pObject) {
    SetIgnored();
    return;
  }
  CZVector3 p;
  CZOri r;
  PoseOf(pObject, p, r);
  // The object's own pose serves as the parent pose, so the local offset is the box centre seen
  // from the object. A later SetPose with a trial pose of the object then carries the whole tree
  // along.
  Build(pObject, p, r);
  SetPose(p, r);
}

void CZOBBNode::Build(CZObject* pObject, const CZVector3& parentPosition, const CZOri& parentRotation) {
  BuildAtDepth(pObject, parentPosition, parentRotation, 0);
}

void CZOBBNode::BuildAtDepth(CZObject* pObject, const CZVector3& parentPosition, const CZOri& parentRotation,
                             int nDepth) {
  FreeChildren();
  if (ZIsNonCollider(pObject) || nDepth > kMaxDepth) {
    SetIgnored();
    return;
  }
  if (!IsGroup(pObject)) {
    CZVector3 c;
    SetBox(pObject, parentPosition, parentRotation, c);
    return;
  }
  BuildGroup(pObject, parentPosition, parentRotation, nDepth);
}

bool CZOBBNode::SetBox(CZObject* pObject, const CZVector3& parentPosition, const CZOri& parentRotation,
                       CZVector3& outCentre) {
  CZBox3D box;
  if (IsGroup(pObject)) {
    pObject->GetBBoxOfKind(2, box);
  } else if (const CZBox3D* pBox = pObject->GetBBox()) {
    box = *pBox;
  }
  const CZKinematicStateBase* pState = pObject->GetKinematicState();
  CZVector3 c, size;
  box.GetCenter(c);
  box.GetSize(size);
  CZVector3 scale(1.0f, 1.0f, 1.0f);
  CZOri rotation;
  if (pState) {
    pState->LocalToGlobalPointInPlace(c);
    scale = pState->GetScale();
    pState->GetRotation(rotation);
  }
  outCentre = c;
  // Local offset = Q^-1 (c - P); local rotation = Q^-1 R (R first).
  CZQuat qInverse;
  qInverse.SetConjugate(parentRotation.GetQuat());
  // For a parent at (1,0,0) whose rotation takes x to y, a centre at (1,2,0) gives the difference
  // (0,2,0) and the local offset (2,0,0).
  qInverse.RotateVector(c - parentPosition, m_LocalOffset);
  m_LocalQuat.SetProduct(qInverse, rotation.GetQuat());
  m_LocalQuat.Normalize();
  m_LocalRotation.SetQuat(m_LocalQuat);
  // The size is still unscaled here, unlike the centre. The absolute value keeps a mirrored scale
  // from looking like the ignored mark: size 4 with scale -0.5 gives 1.
  for (int i = 0; i < 3; ++i) m_fHalf[i] = std::fabs(size.m_fXYZ[i] * 0.5f * scale.m_fXYZ[i]);
  // An empty or flat-everywhere box, or one a NaN reaches, never collides.
  const bool bUsable = !box.IsEmpty() && (m_fHalf[0] > 0.0f || m_fHalf[1] > 0.0f || m_fHalf[2] > 0.0f) &&
                       std::isfinite(m_fHalf[0] + m_fHalf[1] + m_fHalf[2]);
  if (!bUsable) SetIgnored();
  return bUsable;
}

void CZOBBNode::BuildGroup(CZObject* pGroup, const CZVector3& parentPosition, const CZOri& parentRotation,
                           int nDepth) {
  CZVector3 c;
  // A group without a usable box is ignored as a whole; its members are not visited.
  if (!SetBox(pGroup, parentPosition, parentRotation, c)) return;
  const CZCompositeObject* pComposite = static_cast<const CZCompositeObject*>(pGroup);
  const int nMembers = pComposite->GetMemberCount();
  bool bColliders = false;
  for (int i = 0; i < nMembers && !bColliders; ++i)
    bColliders = HasCollidersAtDepth(pComposite->GetMemberAt(i), nDepth + 1);
  // With no collider among the members, the group stays a childless node and collides as one solid
  // box.
  if (!bColliders) return;
  CZVector3 p;
  CZOri groupRotation;
  PoseOf(pGroup, p, groupRotation);
  // There is one node per member, so child i matches member i; members that do not collide become
  // ignored nodes.
  m_pChildren = new CZOBBNode[nMembers];
  m_nChildCount = nMembers;
  // Children are stored relative to the group's box centre, not its position, because PoseWith
  // hands down m_Centre as their parent position.
  for (int i = 0; i < nMembers; ++i)
    m_pChildren[i].BuildAtDepth(pComposite->GetMemberAt(i), c, groupRotation, nDepth + 1);
}

void CZOBBNode::SetPose(const CZVector3& position, const CZOri& rotation) {
  PoseWith(rotation.GetQuat(), position);
}

void CZOBBNode::PoseWith(const CZQuat& q, const CZVector3& position) {
  if (IsIgnored()) return;
  // This undoes the split made in SetBox: offset (2,0,0) turned from x to y is (0,2,0), and adding
  // the parent position (1,0,0) gives (1,2,0).
  q.RotateVector(m_LocalOffset, m_Centre);
  m_Centre += position;
  CZQuat w;
  w.SetProduct(q, m_LocalQuat);
  CZMatrix3 m;
  w.GetMatrix(m);
  // Transposing puts the box axes into the rows, where Radius and Overlaps read them.
  m_Axes.SetTransposed(m);
  for (int i = 0; i < m_nChildCount; ++i) m_pChildren[i].PoseWith(w, m_Centre);
}

void CZOBBNode::SetWorldBox(const CZVector3& centre, const CZMatrix3& axes, const float fHalf[3]) {
  FreeChildren();
  // Only the world pose is set; a later SetPose would replace it with one derived from the local
  // offset and rotation.
  m_Centre = centre;
  m_Axes = axes;
  for (int i = 0; i < 3; ++i) m_fHalf[i] = std::fabs(fHalf[i]);
}

bool CZOBBNode::Overlaps(const CZOBBNode& a, const CZOBBNode& b, float t) {
  const CZVector3 dv = b.m_Centre - a.m_Centre;
  const float* d = dv.m_fXYZ;
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < t * t) return true;
  // Up to 15 axes are tried: three face directions of each box, then the nine cross products of
  // their edges. One separating axis settles the answer.
  for (int i = 0; i < 3; ++i)
    if (IsSeparatedOnAxis(a.m_Axes.m_fM[i], d, a, b, t)) return false;
  for (int i = 0; i < 3; ++i)
    if (IsSeparatedOnAxis(b.m_Axes.m_fM[i], d, a, b, t)) return false;
  for (int j = 0; j < 3; ++j) {
    const float* u = a.m_Axes.m_fM[j];
    for (int k = 0; k < 3; ++k) {
      const float* v = b.m_Axes.m_fM[k];
      float l[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const float fLengthSquared = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
      if (fLengthSquared < kMinCrossSquared) continue;
      // Unit length is needed so that projected distances can be compared with t.
      const float fInverse = 1.0f / std::sqrt(fLengthSquared);
      l[0] *= fInverse, l[1] *= fInverse, l[2] *= fInverse;
      if (IsSeparatedOnAxis(l, d, a, b, t)) return false;
    }
  }
  return true;
}

bool CZOBBNode::TreesOverlap(const CZOBBNode& a, const CZOBBNode& b, float t) {
  // Children are looked at only when the boxes around them overlap.
  if (!Overlaps(a, b, t)) return false;
  if (a.m_nChildCount == 0 && b.m_nChildCount == 0) return true;
  if (a.m_nChildCount == 0) {
    for (int i = 0; i < b.m_nChildCount; ++i)
      if (!b.m_pChildren[i].IsIgnored() && TreesOverlap(a, b.m_pChildren[i], t)) return true;
    return false;
  }
  if (b.m_nChildCount == 0) {
    for (int i = 0; i < a.m_nChildCount; ++i)
      if (!a.m_pChildren[i].IsIgnored() && TreesOverlap(a.m_pChildren[i], b, t)) return true;
    return false;
  }
  // Both trees go down one level together. A group's own box is only a first test, so without an
  // overlapping pair of children the groups do not collide.
  for (int i = 0; i < a.m_nChildCount; ++i) {
    if (a.m_pChildren[i].IsIgnored()) continue;
    for (int j = 0; j < b.m_nChildCount; ++j)
      if (!b.m_pChildren[j].IsIgnored() && TreesOverlap(a.m_pChildren[i], b.m_pChildren[j], t)) return true;
  }
  return false;
}

bool CZOBBNode::Intersects(const CZOBBNode& a, const CZOBBNode& b, float t) {
  // TreesOverlap does not check its own arguments, so ignored roots are turned away here, as its
  // loops do for children.
  if (a.IsIgnored() || b.IsIgnored()) return false;
  return TreesOverlap(a, b, t);
}
