/*
 * Finds how far a set of movers can shift or turn before their trees meet the obstacles' trees.
 * Movers are added first, then obstacles are collected around them; each trial poses the mover
 * trees and IsColliding tests them. The sweeps walk through trial poses and, where needed, bisect
 * between a free and a blocked one, and MoveWithSlide spends the blocked rest of a move along an
 * axis. The trees keep the pose of the last trial, which need not be the returned result, so a
 * caller must pose them again before UpdateCollisionStates.
 */
#include "SZPlacementEngine.h"

#include <cmath>

#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfo.h"
#include "CZOBBNode.h"
#include "CZObject.h"
#include "CZQuat.h"
#include "CZWorld.h"
#include "IZUniverseMgr.h"

namespace {

// Parent chains come from the stream: a walk up stops after this many steps.
constexpr int kMaxParentWalk = 4096;

// Callers must test the result: an object without the macro flag has no info here.
CZMacroObjectInfo* InfoOf(const CZObject* pObject) {
  return pObject && pObject->HasFlag(kZObjFlagMacroInfo)
             ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo())
             : nullptr;
}

bool IsMacroObject(const CZObject* pObject) {
  return pObject && pObject->HasFlag(kZObjFlagMacroInfo);
}

bool IsObstacleObject(const CZObject* pObject) {
  const CZMacroObjectInfo* pInfo = InfoOf(pObject);
  return pInfo && pInfo->IsObstacle();
}

// A missing object or state counts as the origin, and in RotationOf as no rotation, so trial poses
// stay defined.
void PositionOf(const CZObject* pObject, CZVector3& out) {
  const CZKinematicStateBase* pState = pObject ? pObject->GetKinematicState() : nullptr;
  if (pState)
    out = pState->GetPosition();
  else
    out.SetZero();
}

void RotationOf(const CZObject* pObject, CZOri& out) {
  const CZKinematicStateBase* pState = pObject ? pObject->GetKinematicState() : nullptr;
  if (pState)
    pState->GetRotation(out);
  else
    out.SetIdentity();
}

// The array owns its trees, so they are deleted before the buffer of pointers is released.
void DeleteTrees(CZOBBNodePtrFArray& trees) {
  for (int i = 0; i < trees.GetCount(); ++i) delete trees.GetAt(i);
  trees.FreeBuffer();
}

}  // namespace

// Keeps the macro objects that have no macro object above them, following the first parent only.
// In a chain of macro A, plain B and macro C, the walk from C passes B, meets A and drops C. The
// output is emptied first, so it must not be the input list.
void ZCollectTopMacroObjects(const CZObjectPtrFArray& objects, CZObjectPtrFArray& out) {
  out.RemoveAll();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (!IsMacroObject(pObject)) continue;
    bool bTop = true;
    const CZObject* p = pObject;
    for (int n = 0; n < kMaxParentWalk && p->GetParentCount() > 0; ++n) {
      p = p->GetParentAt(0);
      if (!p) break;
      if (IsMacroObject(p)) {
        bTop = false;
        break;
      }
    }
    if (bTop) out.Append(pObject);
  }
}

// True only for a composite macro object strictly above the other one on its first-parent chain;
// an object is not its own group.
bool ZIsMacroGroupOf(const CZObject* pGroup, const CZObject* pObject) {
  if (!pGroup || !pObject || pGroup == pObject || !IsMacroObject(pGroup) || !pGroup->IsComposite())
    return false;
  const CZObject* p = pObject;
  for (int n = 0; n < kMaxParentWalk && p->GetParentCount() > 0; ++n) {
    p = p->GetParentAt(0);
    if (!p) return false;
    if (p == pGroup) return true;
  }
  return false;
}

void ZCollectObstacles(const CZObjectPtrFArray& objects, const CZObjectPtrFArray& movers,
                       CZObjectPtrFArray& out) {
  out.RemoveAll();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (!IsObstacleObject(pObject) || movers.Contains(pObject)) continue;
    // A group that holds a mover is left out too, or the mover would be tested against the group
    // it belongs to.
    bool bGroupOfMover = false;
    for (int j = 0; j < movers.GetCount() && !bGroupOfMover; ++j)
      bGroupOfMover = ZIsMacroGroupOf(pObject, movers.GetAt(j));
    if (!bGroupOfMover) out.Append(pObject);
  }
}

// The caller owns the new tree.
CZOBBNode* ZNewOBBTree(CZObject* pObject) {
  CZOBBNode* pNode = new CZOBBNode();
  pNode->Init(pObject);
  return pNode;
}

SZPlacementEngine::SZPlacementEngine() : m_fTolerance(kDefaultTolerance), m_nTests(0) {}

SZPlacementEngine::~SZPlacementEngine() {
  Clear();
}

void SZPlacementEngine::SetToleranceValue(float fTolerance) {
  // Zero is accepted, and the sweeps and bisections must cope with it; negative, infinite and
  // not-a-number values fall back to the default.
  m_fTolerance = (std::isfinite(fTolerance) && fTolerance >= 0.0f) ? fTolerance : kDefaultTolerance;
}

void SZPlacementEngine::SetTolerance(IZUniverseMgr* pMgr) {
  if (pMgr) SetToleranceValue(pMgr->GetSnapTolerance());
}

// Movers, trees and working starts are parallel arrays: one index means the same mover in all
// three, so they must grow and shrink together.
void SZPlacementEngine::AddMover(CZObject* pObject) {
  if (!pObject) return;
  m_Movers.Append(pObject);
  m_MoverTrees.Append(ZNewOBBTree(pObject));
  m_WorkingStarts.Append(new CZVector3());
}

void SZPlacementEngine::RemoveMover(int nIndex) {
  if (nIndex < 0 || nIndex >= m_Movers.GetCount()) return;
  // The tree and start are owned and deleted before their slots go; the object itself is left
  // alone. Later movers move down one index.
  delete m_MoverTrees.GetAt(nIndex);
  delete m_WorkingStarts.GetAt(nIndex);
  m_Movers.RemoveAt(nIndex);
  m_MoverTrees.RemoveAt(nIndex);
  m_WorkingStarts.RemoveAt(nIndex);
}

void SZPlacementEngine::SetObstacles(const CZObjectPtrFArray& objects) {
  ClearObstacles();
  m_Obstacles.Reserve(objects.GetCount());
  m_ObstacleTrees.Reserve(objects.GetCount());
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    // Skipping a null here, before either append, keeps obstacles and trees matched by index.
    if (!pObject) continue;
    m_Obstacles.Append(pObject);
    m_ObstacleTrees.Append(ZNewOBBTree(pObject));
  }
}

// Call this after the movers are added, since they and their groups are excluded by the list as it
// stands now. Without movers or a world the empty list still replaces the old obstacles.
void SZPlacementEngine::CollectObstacles(IZUniverseMgr* pMgr) {
  CZObjectPtrFArray obstacles;
  CZWorld* pWorld = pMgr ? pMgr->GetCurrentWorld() : nullptr;
  if (m_Movers.GetCount() > 0 && pWorld) {
    // Removed macro objects leave null slots: the top-object walk skips them.
    CZObjectPtrFArray tops;
    ZCollectTopMacroObjects(pWorld->GetMacroObjectSlots(), tops);
    ZCollectObstacles(tops, m_Movers, obstacles);
  }
  SetObstacles(obstacles);
}

void SZPlacementEngine::ClearMovers() {
  DeleteTrees(m_MoverTrees);
  for (int i = 0; i < m_WorkingStarts.GetCount(); ++i) delete m_WorkingStarts.GetAt(i);
  m_WorkingStarts.FreeBuffer();
  m_Movers.FreeBuffer();
}

void SZPlacementEngine::ClearObstacles() {
  DeleteTrees(m_ObstacleTrees);
  m_Obstacles.FreeBuffer();
}

void SZPlacementEngine::Clear() {
  ClearMovers();
  ClearObstacles();
}

// Trial poses.

void SZPlacementEngine::PlaceMovers(const CZVector3PtrFArray& starts, const CZVector3& offset) {
  // Starts are matched to movers by index, so a list of another length changes no pose.
  if (starts.GetCount() != m_Movers.GetCount()) return;
  CZOri rotation;
  for (int i = 0; i < m_Movers.GetCount(); ++i) {
    const CZVector3* pStart = starts.GetAt(i);
    if (!pStart) continue;
    // The rotation comes from the object, not from its tree, so an earlier trial rotation does not
    // carry over into a translation trial.
    RotationOf(m_Movers.GetAt(i), rotation);
    m_MoverTrees.GetAt(i)->SetPose(*pStart + offset, rotation);
  }
}

void SZPlacementEngine::SetMoverPose(int nIndex, const CZVector3& position, const CZOri& rotation) {
  if (nIndex < 0 || nIndex >= m_Movers.GetCount()) return;
  m_MoverTrees.GetAt(nIndex)->SetPose(position, rotation);
}

// The position is read from the object, so this discards a trial position set just before;
// SetMoverPosition likewise discards a trial rotation. SetMoverPose sets both together.
void SZPlacementEngine::SetMoverRotation(int nIndex, const CZOri& rotation) {
  if (nIndex < 0 || nIndex >= m_Movers.GetCount()) return;
  CZVector3 position;
  PositionOf(m_Movers.GetAt(nIndex), position);
  m_MoverTrees.GetAt(nIndex)->SetPose(position, rotation);
}

void SZPlacementEngine::SetMoverPosition(int nIndex, const CZVector3& position) {
  if (nIndex < 0 || nIndex >= m_Movers.GetCount()) return;
  CZOri rotation;
  RotationOf(m_Movers.GetAt(nIndex), rotation);
  m_MoverTrees.GetAt(nIndex)->SetPose(position, rotation);
}

void SZPlacementEngine::PlaceMoversRotated(const CZVector3PtrFArray& starts,
                                           const CZQuatPtrFArray& startRotations, bool bAboutPivot,
                                           const CZVector3& pivot, const CZOri& rotation) {
  const int n = m_Movers.GetCount();
  if (starts.GetCount() != n || startRotations.GetCount() != n) return;
  const CZQuat& r = rotation.GetQuat();
  CZOri pose;
  for (int i = 0; i < n; ++i) {
    const CZVector3* pStart = starts.GetAt(i);
    const CZQuat* pStartRotation = startRotations.GetAt(i);
    if (!pStart || !pStartRotation) continue;
    CZQuat q;
    // The turn is combined with the rotation at the start, not with the last trial, so successive
    // angles are independent of each other.
    q.SetProduct(r, *pStartRotation);
    pose.SetQuat(q);
    CZVector3 position;
    if (bAboutPivot) {
      // With the pivot at (1, 0, 0) and a start at (3, 0, 0), a half turn about Z takes the arm
      // (2, 0, 0) to (-2, 0, 0), so the position becomes (-1, 0, 0).
      r.RotateVector(*pStart - pivot, position);
      position += pivot;
    } else {
      PositionOf(m_Movers.GetAt(i), position);
    }
    m_MoverTrees.GetAt(i)->SetPose(position, pose);
  }
}

// Movers are tested against obstacles, not against each other, and the first hit ends the search.
// Without obstacles nothing collides.
bool SZPlacementEngine::IsColliding() const {
  ++m_nTests;
  for (int i = 0; i < m_MoverTrees.GetCount(); ++i) {
    const CZOBBNode* pMover = m_MoverTrees.GetAt(i);
    for (int j = 0; j < m_ObstacleTrees.GetCount(); ++j)
      if (CZOBBNode::Intersects(*pMover, *m_ObstacleTrees.GetAt(j), m_fTolerance)) return true;
  }
  return false;
}

bool SZPlacementEngine::TestAt(const CZVector3PtrFArray& starts, const CZVector3& offset) {
  PlaceMovers(starts, offset);
  return IsColliding();
}

bool SZPlacementEngine::TestRotated(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations,
                                    bool bAboutPivot, const CZVector3& pivot, const CZVector3& axis,
                                    float fAngle) {
  CZOri r;
  // At angle zero the axis is not used, as a rotation of nothing need not have a meaningful one.
  if (fAngle != 0.0f) r.SetAxisAngle(axis, fAngle);
  PlaceMoversRotated(starts, startRotations, bAboutPivot, pivot, r);
  return IsColliding();
}

// Resolution.

float SZPlacementEngine::SweepStep(float fLength) const {
  // The step is 100 tolerances, lengthened when needed to bound the number of tests. A tolerance
  // of 0.001 gives 0.1 unless the move is too long for that; a tolerance of 0 leaves only the
  // length-based step.
  const float fStep = 100.0f * m_fTolerance;
  const float fLongest = fLength / static_cast<float>(kMaxSweepSteps);
  return fStep > fLongest ? fStep : fLongest;
}

bool SZPlacementEngine::SweepForward(const CZVector3PtrFArray& starts, const CZVector3& move,
                                     CZVector3& outAllowed, bool& bWholeFree) {
  const float fLength = move.Length();
  CZVector3 u = move;
  u.Normalize();
  // A blocked start ends the sweep at once with a zero move and a false result, which differs from
  // a free start with little room.
  const bool bStartBlocked = TestAt(starts, CZVector3());
  const float fStep = SweepStep(fLength);
  float f = 0.0f, g = 0.0f;
  bool bBlocked = bStartBlocked;
  while (!bBlocked && f < fLength) {
    // The last step is cut to the length: for a length of 0.25 and a step of 0.1 the tests fall at
    // 0.1, 0.2 and 0.25. A hit at 0.2 leaves g = 0.1 and f = 0.2 as the bracket to bisect.
    const float h = f + fStep < fLength ? f + fStep : fLength;
    g = f;
    if (h == f) break;
    bBlocked = TestAt(starts, u * h);
    f = h;
  }
  if (bStartBlocked)
    outAllowed.SetZero();
  else if (bBlocked)
    BisectTranslation(starts, u, g, f, outAllowed);
  else if (f > 0.0f)
    outAllowed = move;
  else
    outAllowed.SetZero();
  bWholeFree = !bBlocked;
  return !bStartBlocked;
}

// Tries the full move first and backs off until a pose is free. The path before that pose is not
// tested, so a free end allows the whole move, and a blocked start does not by itself prevent a
// result.
bool SZPlacementEngine::SweepBackward(const CZVector3PtrFArray& starts, const CZVector3& move,
                                      CZVector3& outAllowed, bool& bWholeFree) {
  const float fLength = move.Length();
  CZVector3 u = move;
  u.Normalize();
  const float fStep = SweepStep(fLength);
  bool bBlocked = TestAt(starts, move);
  bool bWasBlocked = bBlocked;
  float f = fLength, h = fLength;
  outAllowed = move;
  while (bBlocked) {
    if (f <= 0.0f) {
      outAllowed.SetZero();
      break;
    }
    // For a length of 1 and a step of 0.3 the tests fall at 1, 0.7, 0.4, 0.1 and 0. If 0.4 is the
    // first free one, f = 0.4 and h = 0.7 go to the bisection.
    const float l = f - fStep > 0.0f ? f - fStep : 0.0f;
    if (l == f) {
      outAllowed.SetZero();
      bWasBlocked = true;
      break;
    }
    bBlocked = TestAt(starts, u * l);
    bWasBlocked = true;
    h = f;
    f = l;
  }
  if (!bBlocked) {
    if (bWasBlocked)
      BisectTranslation(starts, u, f, h, outAllowed);
    else
      outAllowed = move;
  }
  bWholeFree = !bWasBlocked;
  return !bBlocked;
}

int SZPlacementEngine::BisectTranslation(const CZVector3PtrFArray& starts, const CZVector3& unit, float fFree,
                                         float fBlocked, CZVector3& outMove) {
  int nHalvings = 0;
  float a = fFree, b = fBlocked;
  // Throughout, a is free and b is blocked, and the result is taken from a. A gap of 0.1 with a
  // tolerance of 0.001 takes 7 halvings.
  while (std::fabs(a - b) >= m_fTolerance) {
    const float fMid = (a + b) * 0.5f;
    ++nHalvings;
    // Ends the loop once no float lies between the two; with a tolerance of 0 this is the only way
    // out.
    if (fMid == a || fMid == b) break;
    if (TestAt(starts, unit * fMid))
      b = fMid;
    else
      a = fMid;
  }
  outMove = unit * a;
  return nHalvings;
}

// On success the argument is replaced by the allowed move; on failure it keeps its value.
bool SZPlacementEngine::MoveWithSlide(const CZVector3PtrFArray& starts, CZVector3& move) {
  CZVector3 allowed;
  bool bWholeFree = false;
  bool bFound = SweepBackward(starts, move, allowed, bWholeFree);
  if (!bWholeFree && starts.GetCount() == m_WorkingStarts.GetCount()) {
    // Slides begin where the first sweep stopped, so the starts are shifted into the working
    // copies and the caller's list stays as it was.
    for (int i = 0; i < m_WorkingStarts.GetCount(); ++i)
      if (const CZVector3* pStart = starts.GetAt(i)) *m_WorkingStarts.GetAt(i) = *pStart + allowed;
    const CZVector3 remainder = move - allowed;
    CZOri common;
    GetCommonRotation(common);
    CZVector3 best;
    float fBest = 0.0f;
    for (int i = 0; i < 3; ++i) {
      CZVector3 axis;
      common.GetAxis(i, axis);
      // With unrotated axes and a remainder of (3, 4, 0), the candidates are (3, 0, 0) and (0, 4,
      // 0); if both are free the longer one, 4 along Y, is kept. They are alternatives and are not
      // added together.
      const CZVector3 slide = axis * remainder.Dot(axis);
      // Drops an empty slide and one in line with the remainder, which would only retry the
      // blocked direction. The negated tests also drop values that are not numbers.
      if (!(slide.LengthSquared() > 0.0f) || !(slide.GetAngle(remainder) > kAngleTolerance)) continue;
      CZVector3 part;
      bool bPartWhole = false;
      if (!SweepForward(m_WorkingStarts, slide, part, bPartWhole)) continue;
      bFound = true;
      const float fPart = part.LengthSquared();
      if (fPart > fBest) {
        fBest = fPart;
        best = part;
      }
    }
    allowed += best;
  }
  if (bFound) move = allowed;
  return bFound;
}

bool SZPlacementEngine::SweepRotation(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations,
                                      bool bAboutPivot, const CZVector3& pivot, float fStep,
                                      const CZOri& rotation, CZOri& outRotation) {
  // A positive step rounds the angle to its nearest multiple: 50 degrees with a step of 15 becomes
  // 45. Otherwise the default step only paces the search and a hit is refined by bisection.
  const bool bStepped = fStep > 0.0f;
  const float fUsedStep = bStepped ? fStep : kDefaultAngleStep;
  CZVector3 axis;
  float fTheta = 0.0f;
  rotation.GetAxisAngle(axis, fTheta);
  // In double: a tiny step must not overflow the count of steps.
  if (bStepped) fTheta = static_cast<float>(std::floor(static_cast<double>(fTheta) / fStep + 0.5) * fStep);
  const bool bStartBlocked = TestRotated(starts, startRotations, bAboutPivot, pivot, axis, 0.0f);
  float fCur = 0.0f, fPrev = 0.0f;
  bool bBlocked = bStartBlocked;
  // The angle is at most 2 pi, so the steps are bounded by the step size; a
  // tiny step is capped like the translation sweep's.
  const float fMinStep = fTheta / static_cast<float>(kMaxSweepSteps);
  const float fSweepStep = fUsedStep > fMinStep ? fUsedStep : fMinStep;
  for (int k = 1; !bBlocked && fTheta > fCur; ++k) {
    // Multiplying by k instead of adding steps keeps rounding errors from building up, and the
    // last test falls exactly on the full angle.
    const float g = fSweepStep * static_cast<float>(k) < fTheta ? fSweepStep * static_cast<float>(k) : fTheta;
    if (g == fCur) {
      fPrev = fCur;
      break;
    }
    fPrev = fCur;
    bBlocked = TestRotated(starts, startRotations, bAboutPivot, pivot, axis, g);
    fCur = g;
  }
  if (bStartBlocked) {
    outRotation.SetIdentity();
  } else if (bBlocked) {
    // A stepped turn keeps the last free sweep angle, as bisecting would land between steps:
    // blocked at 45 with a step of 15, it returns 30.
    if (bStepped) {
      if (fPrev != 0.0f)
        outRotation.SetAxisAngle(axis, fPrev);
      else
        outRotation.SetIdentity();
    } else {
      BisectRotation(starts, startRotations, bAboutPivot, pivot, axis, fPrev, fCur, outRotation);
    }
  } else if (fCur != 0.0f) {
    outRotation.SetAxisAngle(axis, fCur);
  } else {
    outRotation.SetIdentity();
  }
  return !bStartBlocked;
}

int SZPlacementEngine::BisectRotation(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations,
                                      bool bAboutPivot, const CZVector3& pivot, const CZVector3& axis,
                                      float fFree, float fBlocked, CZOri& outRotation) {
  int nHalvings = 0;
  float a = fFree, b = fBlocked;
  // Works like BisectTranslation, with a as the free angle and b as the blocked one, but to the
  // fixed angle tolerance.
  while (std::fabs(a - b) >= kAngleTolerance) {
    const float fMid = (a + b) * 0.5f;
    ++nHalvings;
    if (fMid == a || fMid == b) break;
    if (TestRotated(starts, startRotations, bAboutPivot, pivot, axis, fMid))
      b = fMid;
    else
      a = fMid;
  }
  if (a != 0.0f)
    outRotation.SetAxisAngle(axis, a);
  else
    outRotation.SetIdentity();
  return nHalvings;
}

// Gives MoveWithSlide its slide axes: the first mover's rotation if the others nearly match it,
// else the world axes, since no single frame would suit them.
void SZPlacementEngine::GetCommonRotation(CZOri& out) const {
  out.SetIdentity();
  if (m_Movers.GetCount() == 0) return;
  RotationOf(m_Movers.GetAt(0), out);
  CZOri other;
  for (int i = 1; i < m_Movers.GetCount(); ++i) {
    RotationOf(m_Movers.GetAt(i), other);
    if (!out.IsNearlyEqual(other, 0.001745329f)) {
      out.SetIdentity();
      return;
    }
  }
}

// Judges the poses the mover trees hold now. Only movers that are obstacles themselves get a
// state, and the first pass writes false as well as true, so an old mark is cleared.
void SZPlacementEngine::UpdateCollisionStates(bool bFull) {
  const int n = m_Movers.GetCount();
  for (int i = 0; i < n; ++i) {
    CZMacroObjectInfo* pInfo = InfoOf(m_Movers.GetAt(i));
    if (!pInfo || !pInfo->IsObstacle()) continue;
    bool bColliding = false;
    for (int j = 0; j < m_ObstacleTrees.GetCount() && !bColliding; ++j)
      bColliding = CZOBBNode::Intersects(*m_MoverTrees.GetAt(i), *m_ObstacleTrees.GetAt(j), m_fTolerance);
    pInfo->SetColliding(bColliding);
  }
  if (!bFull) return;
  for (int i = 0; i + 1 < n; ++i) {
    CZMacroObjectInfo* pInfo = InfoOf(m_Movers.GetAt(i));
    if (!pInfo || !pInfo->IsObstacle() || pInfo->IsColliding()) continue;
    // Starting at i + 1 avoids testing a pair twice or a mover against itself; a hit therefore
    // marks both.
    for (int j = i + 1; j < n; ++j) {
      CZMacroObjectInfo* pOther = InfoOf(m_Movers.GetAt(j));
      if (!pOther || !pOther->IsObstacle()) continue;
      if (CZOBBNode::Intersects(*m_MoverTrees.GetAt(i), *m_MoverTrees.GetAt(j), m_fTolerance)) {
        pInfo->SetColliding(true);
        pOther->SetColliding(true);
        break;
      }
    }
  }
}
