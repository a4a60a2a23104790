/*
 * Finds how an object has to move and turn so that its snap sources meet the targets of the
 * candidate objects. Search gathers point, line and face matches, removes those that contradict
 * each other or lead into a collision, and notes whether the surviving set changed or a mandatory
 * source was left without a match. GetPlacement and DrawMatches then read that list, so the
 * tolerance, object and candidates have to be set before Search. Search also stores the rotation
 * centre that AlignFaces and CombineMatches share. Matches are reference counted, and each list or
 * group holds its own reference.
 */
#include "SZSnapEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CZBox3D.h"
#include "CZCamera.h"
#include "CZColor.h"
#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfo.h"
#include "CZObject.h"
#include "CZQuadFace.h"
#include "CZSegment.h"
#include "IZConstraint.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZPlacementEngine.h"
#include "SZSnapEntry.h"
#include "ZKinematicRelations.h"
#include "ZScalarHelpers.h"

namespace {

constexpr float kLargestFloat = 3.4028235e38f;
constexpr float kTurn = 6.2831855f;
constexpr float kHalfTurn = 3.1415927f;
constexpr float kEdgeParallel = 0.99985f;

CZMacroObjectInfo* InfoOf(const CZObject* pObject) {
  return pObject ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo()) : nullptr;
}

// The translation runs along the line of direction d (within the line tolerances).
bool RunsAlong(const CZVector3& d, const CZVector3& t, float fTolerance) {
  // For a unit d, the dot product reaches the length of t just when the two are parallel, in
  // either sense. With d along X, (5,0,0) gives 5 against 5 and passes, while (3,4,0) gives 3
  // against 5.
  float fLength = t.Length();
  return std::fabs(std::fabs(d.Dot(t)) - fLength) < kZMatchDirTolerance * fLength + 1.00001f * fTolerance;
}

bool LinesCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b, float fTolerance) {
  // Two line matches hold together only when the lines are perpendicular and each move runs along
  // the other's line; otherwise reaching one line would carry the object off the other. Parallel
  // lines are refused here.
  if (!(std::fabs(a.m_Direction.Dot(b.m_Direction)) < kZMatchDirTolerance)) return false;
  if (a.m_bMoves && !RunsAlong(b.m_Direction, a.m_Translation, fTolerance)) return false;
  if (b.m_bMoves && !RunsAlong(a.m_Direction, b.m_Translation, fTolerance)) return false;
  return true;
}

// Splits t into its part along the unit normal n and the part in n's plane.
void SplitByNormal(const CZVector3& n, const CZVector3& t, CZVector3& normalPart, CZVector3& planePart) {
  normalPart = n * n.Dot(t);
  planePart = t - normalPart;
}

// Asked only about matches that turn, since an identity rotation has no definite axis. Either
// sense of the axis counts as parallel.
bool AxisParallel(const CZOri& rotation, const CZVector3& n) {
  CZVector3 axis;
  float fAngle = 0.0f;
  rotation.GetAxisAngle(axis, fAngle);
  axis.Normalize();
  return std::fabs(std::fabs(axis.Dot(n)) - 1.0f) < kZMatchDirTolerance;
}

// Values closer than the tolerance count as equal, which passes the decision to the caller's next
// criterion: at 0.01, 0.5 and 0.505 tie, while 0.5 comes before 0.52.
int CompareBelow(float a, float b, float fTolerance) {
  if (a <= b - fTolerance) return -1;
  if (b <= a - fTolerance) return 1;
  return 0;
}

}  // namespace

// Matches.

CZPosAlignMatch::CZPosAlignMatch()
    : m_pSourceObject(nullptr),
      m_nSourceObjectNumber(0),
      m_nSourceEntry(0),
      m_nSourceElement(0),
      m_pTargetObject(nullptr),
      m_nTargetObjectNumber(0),
      m_nTargetEntry(0),
      m_nTargetElement(0),
      m_nKind(0),
      m_nTargetFaceCode(7),
      m_fTranslationLength(0.0f),
      m_fDistance(0.0f),
      m_fSnapDistance(0.0f),
      m_fUnsnapDistance(0.0f),
      m_bMoves(false),
      m_bTurns(false),
      m_bInside(false),
      m_bMandatory(false),
      m_bSticky(false),
      m_bOriOnly(false) {
  // The creator starts with this reference. Search hands it over by appending the match to the
  // list without another AddRef, and ZDropMatchAt gives it back.
  AddRef();
}

void CZPosAlignMatch::SetIds(CZObject* pSourceObject, int32_t nSourceObjectNumber, int32_t nSourceEntry,
                             int32_t nSourceElement, CZObject* pTargetObject, int32_t nTargetObjectNumber,
                             int32_t nTargetEntry, int32_t nTargetElement) {
  if (!pSourceObject) return;
  m_pSourceObject = pSourceObject;
  m_nSourceObjectNumber = nSourceObjectNumber;
  m_nSourceEntry = nSourceEntry;
  m_nSourceElement = nSourceElement;
  m_pTargetObject = pTargetObject;
  m_nTargetObjectNumber = nTargetObjectNumber;
  m_nTargetEntry = nTargetEntry;
  m_nTargetElement = nTargetElement;
}

// Does nothing until SetIds has supplied a source object, so SetIds comes first.
void CZPosAlignMatch::Set(int32_t nKind, const CZVector3& sourcePoint, const CZVector3& targetPoint,
                          const CZVector3& direction, const CZVector3& translation, float fTolerance,
                          float fDistance, float fSnapDistance, float fUnsnapDistance, bool bInside,
                          bool bMandatory, bool bSticky) {
  if (!m_pSourceObject) return;
  m_nKind = nKind;
  m_SourcePoint = sourcePoint;
  m_TargetPoint = targetPoint;
  m_Direction = direction;
  if (!m_Direction.IsZero()) m_Direction.Normalize();
  m_Translation = translation;
  m_fTranslationLength = translation.Length();
  // A shift shorter than the tolerance counts as already in place: 0.004 at tolerance 0.01 is
  // stored but does not make the match a moving one.
  m_bMoves = fTolerance <= m_fTranslationLength;
  m_fDistance = fDistance;
  m_fSnapDistance = fSnapDistance;
  m_fUnsnapDistance = fUnsnapDistance;
  m_bInside = bInside;
  m_bMandatory = bMandatory;
  m_bSticky = bSticky;
}

void CZPosAlignMatch::ResetRotation() {
  m_Rotation.SetIdentity();
  m_bTurns = false;
  m_bOriOnly = false;
}

void CZPosAlignMatch::SetRotation(const CZOri& rotation, float fTolerance, bool bOriOnly) {
  m_Rotation.Assign(rotation);
  m_bTurns = !m_Rotation.IsNearlyIdentity(fTolerance);
  m_bOriOnly = bOriOnly;
}

// Decides whether two face matches can hold at once. One target face cannot serve both. Equal
// turns with equal moves agree whatever the normals; otherwise the normals must be perpendicular
// and neither move may disturb the other.
bool CZPosAlignMatch::IsCompatibleWith(const CZPosAlignMatch& b, float fTolerance) const {
  const CZPosAlignMatch& a = *this;
  if (a.m_pTargetObject == b.m_pTargetObject && a.m_nTargetFaceCode == b.m_nTargetFaceCode) return false;
  bool bSameTurn = a.m_Rotation.IsNearlyEqual(b.m_Rotation, kZMatchAngleTolerance);
  if (bSameTurn && a.m_Translation.IsNearlyEqual(b.m_Translation, fTolerance)) return true;
  if (!(std::fabs(a.m_Direction.Dot(b.m_Direction)) < kZMatchDirTolerance)) return false;
  if (!a.m_bOriOnly && !b.m_bOriOnly) {
    const CZPosAlignMatch* pairs[2][2] = {{&a, &b}, {&b, &a}};
    for (auto& pair : pairs) {
      const CZPosAlignMatch& x = *pair[0];
      const CZPosAlignMatch& y = *pair[1];
      if (!x.m_bMoves) continue;
      // The part of one move along the other's normal must vanish or be the other's own move. If y
      // moves (2,0,0) along normal X, x may move (0,3,0) or (2,3,0), but not (1,3,0), which would
      // leave y's face short.
      CZVector3 along = y.m_Direction * y.m_Direction.Dot(x.m_Translation);
      if (!along.IsNearlyZero(fTolerance) && !along.IsNearlyEqual(y.m_Translation, fTolerance)) return false;
    }
  }
  if (bSameTurn) return true;
  // When the turns differ, only one match may turn, and about the other's normal: such a turn
  // leaves the other face pointing the same way.
  if (a.m_bTurns) return !b.m_bTurns && AxisParallel(a.m_Rotation, b.m_Direction);
  return b.m_bTurns && AxisParallel(b.m_Rotation, a.m_Direction);
}

// Orders.

int CZPosAlignMatchPtrFArray::Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const {
  const CZPosAlignMatch* a = static_cast<const CZPosAlignMatch*>(pA->m_pPtr);
  const CZPosAlignMatch* b = static_cast<const CZPosAlignMatch*>(pB->m_pPtr);
  // Empty cells go last.
  if (!a || !b) return a ? -1 : (b ? 1 : 0);
  // Putting higher kinds first makes each kind one unbroken run, which the searches for a kind's
  // first and last match and ResolveCrossKinds depend on.
  if (a->m_nKind != b->m_nKind) return a->m_nKind > b->m_nKind ? -1 : 1;
  if (a->m_nKind == kZMatchFaceOnFace) {
    // Distances that are both below the tolerance count as touching and are not ranked. Matches
    // that only orient come after those that also place.
    if (a->m_fDistance >= m_fTolerance || b->m_fDistance >= m_fTolerance) {
      int r = CompareBelow(a->m_fDistance, b->m_fDistance, m_fTolerance);
      if (r != 0) return r;
    }
    if (a->m_bOriOnly != b->m_bOriOnly) return a->m_bOriOnly ? 1 : -1;
    return 0;
  }
  if (a->m_bMoves || b->m_bMoves) {
    int r = CompareBelow(a->m_fTranslationLength, b->m_fTranslationLength, m_fTolerance);
    if (r != 0) return r;
  }
  // For a line match the target point is the line's midpoint, so between equal moves the line
  // whose middle is nearer wins. The distance from the source point to the reference point settles
  // what is left.
  int r = CompareBelow(a->m_SourcePoint.DistanceSquaredTo(a->m_TargetPoint),
                       b->m_SourcePoint.DistanceSquaredTo(b->m_TargetPoint), m_fSquaredTolerance);
  if (r != 0) return r;
  float fA = a->m_SourcePoint.DistanceSquaredTo(m_ReferencePoint);
  float fB = b->m_SourcePoint.DistanceSquaredTo(m_ReferencePoint);
  if (fA < fB) return -1;
  if (fB < fA) return 1;
  return 0;
}

// Brings the angle of the group's first match into the range of minus to plus half a turn, so
// groups compare by the shorter way round: 4 radians become about -2.283. Empty groups and
// non-finite angles answer 0. The first match can stand for the group because GroupFaceMatches
// appends non-turning matches behind it.
float ZWrappedMatchAngle(const CZPosAlignMatchPtrFArray& group) {
  if (group.GetCount() == 0 || !group.GetAt(0)) return 0.0f;
  float fAngle = group.GetAt(0)->m_Rotation.GetAngle();
  if (!std::isfinite(fAngle)) return 0.0f;
  if (std::fabs(fAngle) >= kTurn) fAngle = std::fmod(fAngle, kTurn);
  if (fAngle > kHalfTurn) fAngle -= kTurn;
  if (fAngle < -kHalfTurn) fAngle += kTurn;
  return fAngle;
}

CZFaceToFaceMatchGroupPtrFArray::~CZFaceToFaceMatchGroupPtrFArray() {
  DeleteAll();
}

// More matches win first, so two at score 5 come before one at score 0. Then the lower score wins,
// groups that turn but do not place go last, and the smaller turn decides.
int CZFaceToFaceMatchGroupPtrFArray::Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const {
  const CZPosAlignMatchPtrFArray* a = static_cast<const CZPosAlignMatchPtrFArray*>(pA->m_pPtr);
  const CZPosAlignMatchPtrFArray* b = static_cast<const CZPosAlignMatchPtrFArray*>(pB->m_pPtr);
  if (a->GetCount() != b->GetCount()) return a->GetCount() > b->GetCount() ? -1 : 1;
  if (a->m_fScore >= m_fTolerance || b->m_fScore >= m_fTolerance) {
    int r = CompareBelow(a->m_fScore, b->m_fScore, m_fTolerance);
    if (r != 0) return r;
  }
  auto turningOriOnly = [](const CZPosAlignMatchPtrFArray* g) {
    const CZPosAlignMatch* m = g->GetCount() > 0 ? g->GetAt(0) : nullptr;
    return m && m->m_bOriOnly && m->m_bTurns;
  };
  bool bA = turningOriOnly(a);
  bool bB = turningOriOnly(b);
  if (bA != bB) return bA ? 1 : -1;
  float fA = std::fabs(ZWrappedMatchAngle(*a));
  float fB = std::fabs(ZWrappedMatchAngle(*b));
  if (fA < fB) return -1;
  if (fB < fA) return 1;
  return 0;
}

CZPosAlignMatchPtrFArray* CZFaceToFaceMatchGroupPtrFArray::AddGroup() {
  CZPosAlignMatchPtrFArray* pGroup = new CZPosAlignMatchPtrFArray();
  pGroup->Reserve(CZPosAlignMatchPtrFArray::kGroupCapacity);
  Append(pGroup);
  return pGroup;
}

// Each group owns references to its matches, so these are released before the group is deleted.
// The list is left empty, which lets the destructor run after an explicit call.
void CZFaceToFaceMatchGroupPtrFArray::DeleteAll() {
  for (int i = 0; i < GetCount(); ++i) {
    CZPosAlignMatchPtrFArray* pGroup = GetAt(i);
    if (!pGroup) continue;
    ZReleaseAllMatches(*pGroup);
    delete pGroup;
  }
  RemoveAll();
}

// List functions.

int ZFindFirstMatchOfKind(const CZPosAlignMatchPtrFArray& list, int32_t nKind) {
  // Kind 0 accepts every kind, and cells emptied by ZDropMatchAt are skipped.
  for (int i = 0; i < list.GetCount(); ++i) {
    const CZPosAlignMatch* m = list.GetAt(i);
    if (m && (nKind == 0 || m->m_nKind == nKind)) return i;
  }
  return -1;
}

int ZFindLastMatchOfKind(const CZPosAlignMatchPtrFArray& list, int32_t nKind) {
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    const CZPosAlignMatch* m = list.GetAt(i);
    if (m && (nKind == 0 || m->m_nKind == nKind)) return i;
  }
  return -1;
}

// In a sorted list the last optional match is the lowest ranked one, which makes it the first that
// ResolveCollisions gives up.
int ZFindLastOptionalMatch(const CZPosAlignMatchPtrFArray& list, int32_t nKind) {
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    const CZPosAlignMatch* m = list.GetAt(i);
    if (m && !m->m_bMandatory && (nKind == 0 || m->m_nKind == nKind)) return i;
  }
  return -1;
}

int ZFindMatchBySource(const CZPosAlignMatchPtrFArray& list, int32_t nSourceObjectNumber,
                       int32_t nSourceEntry) {
  for (int i = 0; i < list.GetCount(); ++i) {
    const CZPosAlignMatch* m = list.GetAt(i);
    if (m && m->m_nSourceObjectNumber == nSourceObjectNumber && m->m_nSourceEntry == nSourceEntry) return i;
  }
  return -1;
}

// Leaves an empty cell instead of closing the gap, so loops over the list keep valid indexes while
// they drop matches. ZCompactMatches closes the gaps later.
void ZDropMatchAt(CZPosAlignMatchPtrFArray& list, int nIndex) {
  if (nIndex < 0 || nIndex >= list.GetCount()) return;
  CZPosAlignMatch* m = list.GetAt(nIndex);
  list.SetAt(nIndex, nullptr);
  if (m) m->Release();
}

// Keeps the order, so a sorted list stays sorted. The cells cut off at the end are empty or
// already copied forward, which is why they go without a Release.
void ZCompactMatches(CZPosAlignMatchPtrFArray& list) {
  int n = 0;
  for (int i = 0; i < list.GetCount(); ++i)
    if (CZPosAlignMatch* m = list.GetAt(i)) list.SetAt(n++, m);
  while (list.GetCount() > n) list.RemoveAt(list.GetCount() - 1);
}

void ZReleaseAllMatches(CZPosAlignMatchPtrFArray& list) {
  for (int i = 0; i < list.GetCount(); ++i) ZDropMatchAt(list, i);
  list.RemoveAll();
}

// Works in two passes: the first only checks the conflicts, so a refusal leaves the group
// untouched; the second drops what the new match replaces. Besides incompatible matches, a second
// match of the same source entry is a conflict.
bool ZAddMatchToGroup(CZPosAlignMatchPtrFArray& group, CZPosAlignMatch* pMatch, bool bReplace,
                      float fTolerance) {
  if (!pMatch) return false;
  const CZPosAlignMatch& m = *pMatch;
  bool bAnyReplaceable = false;
  for (int i = 0; i < group.GetCount(); ++i) {
    const CZPosAlignMatch* e = group.GetAt(i);
    if (!e) continue;
    bool bConflict =
        !e->IsCompatibleWith(m, fTolerance) ||
        (e->m_nSourceObjectNumber == m.m_nSourceObjectNumber && e->m_nSourceEntry == m.m_nSourceEntry);
    if (!bConflict) continue;
    if (!bReplace) return false;
    // A mandatory match displaces an optional one at any distance; otherwise the new match must be
    // nearer, and an optional one never displaces a mandatory one. An optional match at 1 replaces
    // an optional one at 3, but is refused by a mandatory one at 3.
    bool bReplaceable = (m.m_bMandatory && !e->m_bMandatory) ||
                        (e->m_fDistance > m.m_fDistance && (m.m_bMandatory || !e->m_bMandatory));
    if (!bReplaceable) return false;
    bAnyReplaceable = true;
  }
  if (group.GetCount() >= CZPosAlignMatchPtrFArray::kGroupCapacity) return false;
  if (bAnyReplaceable) {
    for (int i = 0; i < group.GetCount(); ++i) {
      const CZPosAlignMatch* e = group.GetAt(i);
      if (!e) continue;
      bool bConflict =
          !e->IsCompatibleWith(m, fTolerance) ||
          (e->m_nSourceObjectNumber == m.m_nSourceObjectNumber && e->m_nSourceEntry == m.m_nSourceEntry);
      if (bConflict) ZDropMatchAt(group, i);
    }
    ZCompactMatches(group);
  }
  // The group takes a reference of its own; the caller keeps the one it had.
  pMatch->AddRef();
  group.Append(pMatch);
  return true;
}

// Engine.

SZSnapEngine::SZSnapEngine()
    : m_pObject(nullptr),
      m_bChanged(false),
      m_bRefused(false),
      m_fTolerance(0.01f),
      m_fSquaredTolerance(0.0001f),
      m_pPlacementEngine(nullptr),
      m_bAvoidCollisions(false) {
  m_Contact.SetKeepInside(true);
  m_Matches.SetTolerances(m_fTolerance, m_fSquaredTolerance);
}

SZSnapEngine::~SZSnapEngine() {
  ZReleaseAllMatches(m_Matches);
}

void SZSnapEngine::SetTolerance(IZUniverseMgr* pMgr) {
  if (pMgr) SetToleranceValue(pMgr->GetSnapTolerance());
}

void SZSnapEngine::SetToleranceValue(float fTolerance) {
  // A non-finite or negative tolerance would make every comparison answer "equal".
  if (!std::isfinite(fTolerance) || fTolerance < 0.0f) fTolerance = 0.01f;
  m_fTolerance = fTolerance;
  m_fSquaredTolerance = fTolerance * fTolerance;
  // The list orders matches with its own copies of the tolerances, so they have to be renewed
  // together with the engine's.
  m_Matches.SetTolerances(m_fTolerance, m_fSquaredTolerance);
}

// Forgetting the old key means that the next search reports a change as soon as a match survives
// without a refusal.
void SZSnapEngine::SetObject(CZObject* pObject) {
  m_pObject = pObject;
  ZReleaseAllMatches(m_Matches);
  m_MatchKey.Empty();
  m_bChanged = false;
  m_bRefused = false;
}

// Visibility is checked only now, so the list has to be set again when it changes. Matches name
// their target by its index in this list.
void SZSnapEngine::SetCandidates(const CZObjectPtrFArray& objects) {
  m_Candidates.RemoveAll();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (pObject && (pObject->GetFlags() & kZObjFlagVisible)) m_Candidates.Append(pObject);
  }
}

void SZSnapEngine::Reset() {
  m_pPlacementEngine = nullptr;
  m_bAvoidCollisions = false;
  m_pObject = nullptr;
  ZReleaseAllMatches(m_Matches);
  m_MatchKey.Empty();
  m_Candidates.RemoveAll();
}

void SZSnapEngine::Search(const CZVector3& referencePoint, bool bStickyOnly) {
  ZReleaseAllMatches(m_Matches);
  m_Matches.m_ReferencePoint = referencePoint;
  CZMacroObjectInfo* pInfo = InfoOf(m_pObject);
  if (m_pObject) {
    CZBox3D box;
    m_pObject->GetBBoxOfKind(2, box);
    // The box centre is taken in the object's own frame and carried into the world. It has to be
    // ready before the face matches, since AlignFaces turns about it.
    box.GetCenter(m_RotationCentre);
    if (CZKinematicStateBase* pState = m_pObject->GetKinematicState())
      pState->LocalToGlobalPointInPlace(m_RotationCentre);
    if (pInfo) pInfo->UpdateSnapGeometry(&box);
  }
  int nSources = pInfo ? pInfo->GetSourceCount() : 0;
  // Holds a squared distance and is shared by all sources and targets, so a pair has to beat every
  // earlier one.
  float fBest = kLargestFloat;
  // One record for every point onto point pair: only the best one survives.
  CZPosAlignMatch* pBestPoint = nullptr;
  bool bBestSet = false;
  for (int si = 0; si < nSources; ++si) {
    const SZSnapEntry* s = pInfo->GetSourceAt(si);
    if (!s) continue;
    bool bMandatory = s->HasFlag(kZSnapFlagMandatory);
    float fS2 = s->GetSnapDistance() * s->GetSnapDistance();
    float fD2 = s->GetDistanceRange() * s->GetDistanceRange();
    for (int ci = 0; ci < m_Candidates.GetCount(); ++ci) {
      CZObject* c = m_Candidates.GetAt(ci);
      CZMacroObjectInfo* pTargetInfo = c == m_pObject ? nullptr : InfoOf(c);
      if (!pTargetInfo) continue;
      for (int ti = 0; ti < pTargetInfo->GetTargetCount(); ++ti) {
        const SZSnapEntry* t = pTargetInfo->GetTargetAt(ti);
        if (!t || !s->SharesSnapType(*t) || (bStickyOnly && !t->IsSticky())) continue;
        // Point onto point.
        for (int pi = 0; pi < s->GetPointCount(); ++pi) {
          const CZVector3& p = s->GetPoints()[pi];
          for (int qi = 0; qi < t->GetPointCount(); ++qi) {
            const CZVector3& q = t->GetPoints()[qi];
            float d2 = p.DistanceSquaredTo(q);
            // Being mandatory waives the snap distance but not the contest for the nearest pair.
            // With snap distance 5, a squared distance of 16 qualifies for every source, 36 only
            // for a mandatory one.
            if (!((bMandatory || d2 <= fS2) && d2 < fBest)) continue;
            fBest = d2;
            if (!pBestPoint) pBestPoint = new CZPosAlignMatch();
            pBestPoint->SetIds(m_pObject, 0, si, pi, c, ci, ti, qi);
            pBestPoint->Set(kZMatchPointOnPoint, p, q, CZVector3(), q - p, m_fTolerance, std::sqrt(d2),
                            s->GetSnapDistance(), s->GetUnsnapDistance(), true, bMandatory, t->IsSticky());
            pBestPoint->m_nTargetFaceCode = 7;
            pBestPoint->ResetRotation();
            bBestSet = true;
          }
        }
        // Point onto line.
        for (int pi = 0; pi < s->GetPointCount(); ++pi) {
          const CZVector3& p = s->GetPoints()[pi];
          for (int li = 0; li < t->GetLineCount(); ++li) {
            const CZLine& line = t->GetLines()[li];
            // A line without length has no direction to slide along; the negated test also skips
            // NaN.
            if (!(line.m_fLengthSquared > 0.0f)) continue;
            // A cheap test against the line's midpoint spares optional sources the closest-point
            // calculation for far lines.
            if (!bMandatory && !(p.DistanceSquaredTo(line.m_Mid) <= fD2)) continue;
            float u = 0.0f;
            CZVector3 foot;
            float e2 = line.GetClosestPoint(p, u, foot);
            if (!bMandatory && !(e2 <= fS2)) continue;
            CZPosAlignMatch* m = new CZPosAlignMatch();
            m->SetIds(m_pObject, 0, si, pi, c, ci, ti, li);
            // The move goes to the foot, while the midpoint is stored as the target point for
            // ranking and drawing. A foot beyond the line's ends still makes a match, but marks it
            // as not inside.
            m->Set(kZMatchPointOnLine, p, line.m_Mid, line.m_Delta, foot - p, m_fTolerance, std::sqrt(e2),
                   s->GetSnapDistance(), s->GetUnsnapDistance(), u >= 0.0f && u <= 1.0f, bMandatory, false);
            m_Matches.Append(m);
          }
        }
        // Face onto face.
        if (s->IsFaceValid() && t->IsFaceValid() && s->GetFace() && t->GetFace()) {
          CZVector3 translation;
          CZOri rotation;
          float e2 = s->GetFace()->GetClosestDistanceSquared(*t->GetFace());
          if (bMandatory || e2 <= fS2) {
            AlignFaces(*s->GetFace(), *t->GetFace(), translation, rotation);
            bool bOriOnly = s->HasFlag(kZSnapFlagOriOnly);
            CZPosAlignMatch* m = new CZPosAlignMatch();
            m->SetIds(m_pObject, 0, si, 0, c, ci, ti, 0);
            // A match that only orients is recorded as not inside, which keeps GetPlacement from
            // offering it as a constraint.
            m->Set(kZMatchFaceOnFace, s->GetFace()->m_Center, t->GetFace()->m_Center,
                   t->GetFace()->m_Plane.m_Normal, translation, m_fTolerance, std::sqrt(e2),
                   s->GetSnapDistance(), s->GetUnsnapDistance(), !bOriOnly, bMandatory, t->IsSticky());
            m->m_nTargetFaceCode = t->GetTargetFaceCode();
            m->SetRotation(rotation, kZMatchAngleTolerance, bOriOnly);
            m_Matches.Append(m);
          }
        }
      }
    }
  }
  if (pBestPoint) {
    if (bBestSet)
      m_Matches.Append(pBestPoint);
    else
      pBestPoint->Release();
  }
  // Contradictions are settled first, so the collision test starts from one consistent pose and a
  // ranked list from which to drop.
  ResolveMatches();
  ResolveCollisions();

  bool bRefused = false;
  for (int si = 0; si < nSources && !bRefused; ++si) {
    const SZSnapEntry* s = pInfo->GetSourceAt(si);
    // Refusal means that some mandatory source has no surviving match, whether none was found or
    // the resolving steps dropped it.
    if (s && s->HasFlag(kZSnapFlagMandatory) && ZFindMatchBySource(m_Matches, 0, si) < 0) bRefused = true;
  }
  CZString key;
  BuildMatchKey(key);
  // Entering or leaving refusal counts as a change. While a refusal lasts nothing is reported;
  // otherwise the set of matched pairs is compared with that of the previous search.
  if (bRefused != m_bRefused)
    m_bChanged = true;
  else if (bRefused)
    m_bChanged = false;
  else
    m_bChanged = !key.Equals(m_MatchKey.GetText());
  m_bRefused = bRefused;
  m_MatchKey = key;
}

// Sorting the texts makes the key depend on which elements are paired, not on their rank or
// distance, so dragging within the same matches reports no change. Source entry 2, point 0 on
// candidate 3, entry 1, point 4 reads 0.2.0:3.1.4.
void SZSnapEngine::BuildMatchKey(CZString& out) const {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(m_Matches.GetCount()));
  for (int i = 0; i < m_Matches.GetCount(); ++i) {
    const CZPosAlignMatch* m = m_Matches.GetAt(i);
    if (!m) continue;
    char sz[96];
    std::snprintf(sz, sizeof sz, "%ld.%ld.%ld:%ld.%ld.%ld", static_cast<long>(m->m_nSourceObjectNumber),
                  static_cast<long>(m->m_nSourceEntry), static_cast<long>(m->m_nSourceElement),
                  static_cast<long>(m->m_nTargetObjectNumber), static_cast<long>(m->m_nTargetEntry),
                  static_cast<long>(m->m_nTargetElement));
    texts.emplace_back(sz);
  }
  std::sort(texts.begin(), texts.end());
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += ' ';
    joined += texts[i];
  }
  out.AssignText(joined.c_str());
}

// Resolution.

void SZSnapEngine::ResolveMatches() {
  // The order of steps matters: sorting makes the runs of one kind that the next two steps work
  // on, those steps leave empty cells, and compacting removes them before the kinds are compared
  // with each other.
  if (m_Matches.GetCount() > 1) m_Matches.QuickSort(0, m_Matches.GetCount() - 1);
  PruneLineMatches();
  GroupFaceMatches();
  ZCompactMatches(m_Matches);
  ResolveCrossKinds();
  ZCompactMatches(m_Matches);
}

void SZSnapEngine::PruneLineMatches() {
  int nFirst = ZFindFirstMatchOfKind(m_Matches, kZMatchPointOnLine);
  int nLast = ZFindLastMatchOfKind(m_Matches, kZMatchPointOnLine);
  if (nFirst < 0 || nLast <= nFirst) return;
  for (int i = nFirst; i <= nLast; ++i) {
    for (int j = i + 1; j <= nLast; ++j) {
      CZPosAlignMatch* a = m_Matches.GetAt(i);
      CZPosAlignMatch* b = m_Matches.GetAt(j);
      if (!a) break;
      if (!b || b->m_nKind != kZMatchPointOnLine || a->m_nKind != kZMatchPointOnLine) continue;
      if (LinesCompatible(*a, *b, m_fTolerance)) continue;
      // The earlier match ranks higher and normally stays; it yields only when it is optional and
      // the later one is mandatory. Once the earlier one is gone, the inner loop has nothing left
      // to compare.
      if (!a->m_bMandatory && b->m_bMandatory) {
        ZDropMatchAt(m_Matches, i);
        break;
      }
      ZDropMatchAt(m_Matches, j);
    }
  }
}

void SZSnapEngine::GroupFaceMatches() {
  int nFirst = ZFindFirstMatchOfKind(m_Matches, kZMatchFaceOnFace);
  int nLast = ZFindLastMatchOfKind(m_Matches, kZMatchFaceOnFace);
  if (nFirst < 0 || nLast <= nFirst) return;
  CZFaceToFaceMatchGroupPtrFArray groups;
  groups.m_fTolerance = m_fTolerance;
  // The list's references of the matches taken out; released when the groups are done.
  CZPosAlignMatchPtrFArray taken;
  CZPtrFArray<CZPosAlignMatch> still;  // the matches that do not turn
  // Each face match still in the list starts a group and gathers the later ones with nearly the
  // same rotation. They leave the list even when the group refuses them, so a refused match does
  // not start a group of its own.
  for (int i = nFirst; i <= nLast; ++i) {
    CZPosAlignMatch* m = m_Matches.GetAt(i);
    if (!m || m->m_nKind != kZMatchFaceOnFace) continue;
    m_Matches.SetAt(i, nullptr);
    taken.Append(m);
    CZPosAlignMatchPtrFArray* pGroup = groups.AddGroup();
    m->AddRef();
    pGroup->Append(m);
    if (!m->m_bTurns) still.Append(m);
    for (int j = i + 1; j <= nLast; ++j) {
      CZPosAlignMatch* n = m_Matches.GetAt(j);
      if (!n || n->m_nKind != kZMatchFaceOnFace) continue;
      if (!n->m_Rotation.IsNearlyEqual(m->m_Rotation, kZMatchAngleTolerance)) continue;
      // Turning matches that only orient stay apart from those that also place; without a turn the
      // two may share a group.
      if (m->m_bTurns && n->m_bOriOnly != m->m_bOriOnly) continue;
      ZAddMatchToGroup(*pGroup, n, true, m_fTolerance);
      m_Matches.SetAt(j, nullptr);
      taken.Append(n);
      if (!m->m_bTurns) still.Append(n);
    }
  }
  // A face that needs no turn can still hold while the object turns about that face's normal, so
  // these matches are offered to the turning groups too. They may fill a group but not replace its
  // members.
  for (int g = 0; g < groups.GetCount(); ++g) {
    CZPosAlignMatchPtrFArray* pGroup = groups.GetAt(g);
    if (pGroup->GetCount() > 0 && !pGroup->GetAt(0)->m_bTurns) continue;
    for (int k = 0; k < still.GetCount(); ++k) ZAddMatchToGroup(*pGroup, still.GetAt(k), false, m_fTolerance);
  }
  for (int g = 0; g < groups.GetCount(); ++g) {
    CZPosAlignMatchPtrFArray* pGroup = groups.GetAt(g);
    pGroup->m_fScore = 0.0f;
    // The score is the largest distance in the group, so one far match makes the whole group rank
    // lower.
    for (int k = 0; k < pGroup->GetCount(); ++k)
      pGroup->m_fScore = std::max(pGroup->m_fScore, pGroup->GetAt(k)->m_fDistance);
  }
  if (groups.GetCount() > 1) groups.QuickSort(0, groups.GetCount() - 1);
  if (groups.GetCount() > 0) {
    CZPosAlignMatchPtrFArray* pBest = groups.GetAt(0);
    int nCell = nFirst;
    // The winners go back into the cells the face matches came from, so other kinds stay where
    // they were. A winner held by one group has the list's old reference, the group's and this new
    // one; releasing the groups and the taken matches leaves just the new one.
    for (int k = 0; k < pBest->GetCount() && nCell <= nLast; ++k, ++nCell) {
      CZPosAlignMatch* m = pBest->GetAt(k);
      m->AddRef();
      m_Matches.SetAt(nCell, m);
    }
  }
  groups.DeleteAll();
  ZReleaseAllMatches(taken);
}

bool SZSnapEngine::CrossCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b) const {
  const float tol = m_fTolerance;
  if (a.m_nKind == kZMatchPointOnPoint && b.m_nKind == kZMatchPointOnLine) {
    if (a.m_Translation.IsNearlyEqual(b.m_Translation, tol)) return true;
    // When the point already lies on its line, the point match may still slide along that line,
    // but not away from it.
    if (!b.m_bMoves) return !a.m_bMoves || RunsAlong(b.m_Direction, a.m_Translation, tol);
    return false;
  }
  if (a.m_nKind != kZMatchFaceOnFace) return true;
  // Point and line moves were measured at the object's present orientation, so they do not hold
  // once a face match turns it.
  if (a.m_bTurns) return false;
  const CZVector3& n = a.m_Direction;
  CZVector3 aNormal, aPlane, bNormal, bPlane;
  SplitByNormal(n, a.m_Translation, aNormal, aPlane);
  SplitByNormal(n, b.m_Translation, bNormal, bPlane);
  if (b.m_nKind == kZMatchPointOnPoint) {
    if (a.m_bOriOnly || (!a.m_bMoves && !b.m_bMoves)) return true;
    // Both must ask for the same shift along the normal, and the face's shift within its plane
    // must be absent or the same as the point's. With normal Z, a face move (0,0,2) agrees with a
    // point move (5,1,2), but not with (5,1,3).
    return aNormal.IsNearlyEqual(bNormal, tol) &&
           (aPlane.IsNearlyZero(tol) || aPlane.IsNearlyEqual(bPlane, tol));
  }
  // b is a line match.
  if (a.m_bOriOnly || a.m_Translation.IsNearlyEqual(b.m_Translation, tol)) return true;
  if (a.m_bMoves) {
    // A line along the normal leaves the normal shift free, so only the shift within the plane has
    // to agree. A line lying in the plane is judged like a point. At other angles the two are
    // refused, as sliding along the line would also change the distance to the face.
    float u = n.Dot(b.m_Direction);
    if (std::fabs(std::fabs(u) - 1.0f) < kZMatchDirTolerance)
      return aPlane.IsNearlyZero(tol) || aPlane.IsNearlyEqual(b.m_Translation, tol);
    if (std::fabs(u) < kZMatchDirTolerance)
      return aNormal.IsNearlyEqual(bNormal, tol) &&
             (aPlane.IsNearlyZero(tol) || aPlane.IsNearlyEqual(bPlane, tol));
    return false;
  }
  // The face is already in place, so the line's move must stay within its plane.
  return std::fabs(n.Dot(b.m_Translation)) < tol;
}

void SZSnapEngine::ResolveCrossKinds() {
  int nCount = m_Matches.GetCount();
  for (int i = 0; i < nCount; ++i) {
    for (int j = i + 1; j < nCount; ++j) {
      CZPosAlignMatch* a = m_Matches.GetAt(i);
      CZPosAlignMatch* b = m_Matches.GetAt(j);
      if (!a) break;
      // Sorted by kind, higher first: a later match of another kind is of a lower one.
      if (!b || b->m_nKind >= a->m_nKind) continue;
      if (CrossCompatible(*a, *b)) continue;
      if (!a->m_bMandatory && b->m_bMandatory) {
        ZDropMatchAt(m_Matches, i);
        break;
      }
      ZDropMatchAt(m_Matches, j);
    }
  }
}

// Tries the combined pose on the object's trees and drops one match after another until it no
// longer collides. Each round sets an absolute pose, so nothing is left over from the rejected
// one. It needs an object that is among the movers and at least one obstacle.
void SZSnapEngine::ResolveCollisions() {
  SZPlacementEngine* pEngine = m_pPlacementEngine;
  if (!pEngine || !m_bAvoidCollisions || pEngine->GetObstacleCount() < 1) return;
  int nMover = pEngine->GetMovers().Find(m_pObject);
  if (nMover < 0) return;
  while (m_Matches.GetCount() > 0) {
    bool bMoved = false;
    bool bTurned = false;
    CZVector3 position;
    CZOri rotation;
    ComputePose(m_Matches, true, bMoved, position, bTurned, rotation);
    // Matches that neither move nor turn the object are kept without a collision test.
    if (!bMoved && !bTurned) return;
    if (bMoved && bTurned)
      pEngine->SetMoverPose(nMover, position, rotation);
    else if (bTurned)
      pEngine->SetMoverRotation(nMover, rotation);
    else
      pEngine->SetMoverPosition(nMover, position);
    if (!pEngine->IsColliding()) return;
    int nDrop = ZFindLastOptionalMatch(m_Matches, 0);
    // With only mandatory matches left, the last of them goes, which can make Search report a
    // refusal.
    if (nDrop < 0) nDrop = m_Matches.GetCount() - 1;
    ZDropMatchAt(m_Matches, nDrop);
    ZCompactMatches(m_Matches);
  }
}

// Face alignment.

void SZSnapEngine::AlignFaces(const CZQuadFace& source, const CZQuadFace& target, CZVector3& outTranslation,
                              CZOri& outRotation) {
  const CZVector3& O = m_RotationCentre;
  const CZVector3& ns = source.m_Plane.m_Normal;
  const CZVector3& nt = target.m_Plane.m_Normal;
  CZVector3 P;
  target.m_Plane.ProjectPoint(O, P);
  // Faces that meet look at each other, so the source normal has to turn onto the reverse of the
  // target normal.
  CZVector3 m = -nt;
  CZOri R0;
  // Opposite normals leave the turning axis open, so a coordinate axis perpendicular to the normal
  // is preferred. If both normals are +X, m is -X and the angle is half a turn; m has no Z part,
  // so the turn runs about Z. Normals that already agree give an angle near zero.
  if (std::fabs(std::fabs(ns.Dot(m)) - 1.0f) < kZMatchDirTolerance) {
    float a = ns.GetAngle(m);
    if (std::fabs(m.m_fXYZ[2]) < 0.0001f)
      R0.SetAxisAngle(CZVector3(0, 0, 1), a);
    else if (std::fabs(m.m_fXYZ[1]) < 0.0001f)
      R0.SetAxisAngle(CZVector3(0, 1, 0), a);
    else if (std::fabs(m.m_fXYZ[0]) < 0.0001f)
      R0.SetAxisAngle(CZVector3(1, 0, 0), a);
    else
      R0.SetFromTo(ns, m);
  } else {
    R0.SetFromTo(ns, m);
  }
  CZVector3 c;
  R0.RotateAbout(source.m_Center, O, c);
  // The signed distance from the turned centre to the target plane: with normal Z, the plane at
  // height 5 and the centre at height 2, h is 3 and the source moves 3 along Z.
  float h = (P - c).Dot(nt);
  CZVector3 normalPart = nt * h;

  // Flatten both outlines into the target's plane, as seen along its normal.
  CZOri Z;
  Z.SetFromTo(nt, CZVector3(0, 0, 1));
  CZVector3 own[4];
  CZVector3 contour[4];
  for (int k = 0; k < 4; ++k) {
    CZVector3 turned;
    // The turned source faces the target, so its outline runs the opposite way round when seen
    // along the target normal. Reading its corners from last to first makes both outlines run
    // alike.
    R0.RotateAbout(source.m_Corners[3 - k], O, turned);
    CZVector3 projected;
    target.m_Plane.ProjectPoint(turned, projected);
    Z.RotateVector(projected - target.m_Center, own[k]);
    Z.RotateVector(target.m_Corners[k] - target.m_Center, contour[k]);
  }
  CZVector3 push;
  m_Contact.Reset();
  m_Contact.ComputePush(own, 4, source.m_Corners[0].DistanceTo(source.m_Corners[2]), contour, 4, push);
  CZOri back;
  back.SetInverse(Z);
  CZVector3 pushWorld;
  // The push was found in the flattened frame and has to be turned back before it can join the
  // shift along the normal.
  back.RotateVector(push, pushWorld);
  outTranslation = normalPart + pushWorld;

  CZOri F;
  source.GetOri(F);
  CZVector3 fx;
  F.GetXAxis(fx);
  CZVector3 x;
  R0.RotateVector(fx, x);
  CZOri H;
  target.GetOri(H);
  CZVector3 hX, hY;
  H.GetXAxis(hX);
  H.GetYAxis(hY);
  CZVector3 xNew, yNew;
  float dX = x.Dot(hX);
  float dY = x.Dot(hY);
  // If the source's X axis lies within about one degree of a target axis, the remaining error is
  // removed by taking that axis exactly. The sign of yNew makes xNew cross yNew the reverse of hX
  // cross hY in all four cases, as suits a face turned towards the target.
  if (std::fabs(dX) >= kEdgeParallel) {
    xNew = dX > 0.0f ? hX : -hX;
    yNew = dX > 0.0f ? -hY : hY;
  } else if (std::fabs(dY) >= kEdgeParallel) {
    xNew = dY > 0.0f ? hY : -hY;
    yNew = dY > 0.0f ? hX : -hX;
  } else {
    outRotation.Assign(R0);
    return;
  }
  CZOri A;
  A.SetAxes(xNew, yNew, -nt);
  outRotation.SetDifference(A, F);
}

// Combination and pose.

void SZSnapEngine::CombineMatches(const CZPosAlignMatchPtrFArray& matches, bool bSkipOriOnly,
                                  bool& bHasTranslation, CZVector3& translation, bool& bHasRotation,
                                  CZOri& rotation, CZVector3& centre) const {
  bHasTranslation = false;
  bHasRotation = false;
  translation.SetZero();
  rotation.SetIdentity();
  centre = m_RotationCentre;
  CZVector3 dirs[3];
  int nDirs = 0;
  for (int i = 0; i < matches.GetCount() && nDirs < 3; ++i) {
    const CZPosAlignMatch* m = matches.GetAt(i);
    if (m && m->m_nKind == kZMatchFaceOnFace) ZAppendOrthonormal(m->m_Direction, dirs, nDirs);
  }
  for (int i = 0; i < matches.GetCount() && nDirs < 3; ++i) {
    const CZPosAlignMatch* m = matches.GetAt(i);
    if (m && m->m_bMoves) ZAppendOrthonormal(m->m_Translation, dirs, nDirs);
  }
  if (nDirs == 2) {
    dirs[2].SetCross(dirs[0], dirs[1]);
    nDirs = 3;
  }
  // The first match that turns supplies the whole rotation; turns are not combined.
  for (int i = 0; i < matches.GetCount(); ++i) {
    const CZPosAlignMatch* m = matches.GetAt(i);
    if (m && m->m_bTurns) {
      rotation.Assign(m->m_Rotation);
      bHasRotation = true;
      break;
    }
  }
  float comp[3] = {0.0f, 0.0f, 0.0f};
  bool has[3] = {false, false, false};
  for (int i = 0; i < matches.GetCount(); ++i) {
    const CZPosAlignMatch* m = matches.GetAt(i);
    if (!m || !m->m_bMoves || (bSkipOriOnly && m->m_bOriOnly)) continue;
    for (int k = 0; k < nDirs; ++k) {
      float a = dirs[k].Dot(m->m_Translation);
      // The first value stands unless it is below the tolerance and a later one is not. A face
      // move (0,0,2) and a point move (5,1,2) give 2 along Z from the face and about 5.1 along
      // (5,1,0) from the point, so the sum is (5,1,2) and Z is not doubled.
      if (!has[k] || (std::fabs(comp[k]) < m_fTolerance && std::fabs(a) >= m_fTolerance)) {
        comp[k] = a;
        has[k] = true;
      }
    }
  }
  for (int k = 0; k < nDirs; ++k) {
    if (!has[k]) continue;
    translation += dirs[k] * comp[k];
    bHasTranslation = true;
  }
}

// Starts from the object's current pose, or from zero and identity without a kinematic state. The
// turn comes before the shift because AlignFaces measured the shift from the face as already
// turned.
void SZSnapEngine::ComputePose(const CZPosAlignMatchPtrFArray& matches, bool bSkipOriOnly, bool& bMoved,
                               CZVector3& position, bool& bTurned, CZOri& rotation) const {
  bMoved = false;
  bTurned = false;
  position.SetZero();
  rotation.SetIdentity();
  CZKinematicStateBase* pState = m_pObject ? m_pObject->GetKinematicState() : nullptr;
  if (pState) {
    position = pState->GetPosition();
    pState->GetRotation(rotation);
  }
  bool bHasTranslation = false;
  bool bHasRotation = false;
  CZVector3 translation;
  CZOri turn;
  CZVector3 centre;
  CombineMatches(matches, bSkipOriOnly, bHasTranslation, translation, bHasRotation, turn, centre);
  if (bHasRotation) {
    rotation.Append(turn);
    bTurned = true;
    // Turning about the box centre also carries an object whose position lies elsewhere: with the
    // centre at (1,0,0), half a turn about Z takes position (0,0,0) to (2,0,0).
    if (position != centre) {
      CZVector3 turned;
      turn.RotateAbout(position, centre, turned);
      position = turned;
      bMoved = true;
    }
  }
  if (bHasTranslation) {
    position += translation;
    bMoved = true;
  }
}

void SZSnapEngine::GetPlacement(bool bWithConstraint, tagSZPlacement& out) const {
  out.m_bHasPosition = false;
  out.m_bHasRotation = false;
  out.m_nConstraintClass = 0;
  out.m_pTarget = nullptr;
  out.m_bKeepConstraints = false;
  bool bMoved = false;
  bool bTurned = false;
  CZVector3 position;
  CZOri rotation;
  ComputePose(m_Matches, true, bMoved, position, bTurned, rotation);
  out.m_bHasPosition = bMoved;
  out.m_Position = position;
  if (bTurned) {
    out.m_bHasRotation = true;
    out.m_Rotation.Assign(rotation);
  }
  if (!bWithConstraint) return;
  // The first sticky match inside its target supplies the constraint. Faces come first in the
  // sorted list, so they win over a point. If none qualifies, the class stays 0 and the contour
  // mode and radii are not written.
  for (int i = 0; i < m_Matches.GetCount(); ++i) {
    const CZPosAlignMatch* m = m_Matches.GetAt(i);
    if (!m || !m->m_bInside || !m->m_bSticky || !m->m_pTargetObject) continue;
    if (m->m_nKind != kZMatchPointOnPoint && m->m_nKind != kZMatchFaceOnFace) continue;
    out.m_nConstraintClass = m->m_nKind == kZMatchPointOnPoint ? kZClassPoseCns : kZClassContourCns;
    out.m_pTarget = m->m_pTargetObject;
    out.m_nContourMode = m->m_nTargetFaceCode;
    out.m_fFirstRadius = m->m_fSnapDistance;
    out.m_fSecondRadius = m->m_fUnsnapDistance;
    break;
  }
}

// Markers.

void ZLiftTowardCamera(const CZCamera* pCamera, float fLift, CZVector3& point) {
  const CZKinematicStateBase* pState = pCamera ? pCamera->GetKinematicState() : nullptr;
  if (!pState) return;
  CZVector3 toward;
  if (pCamera->IsOrthographic()) {
    // The camera looks along its -Z: its Z axis points back at the viewer.
    CZOri r;
    pState->GetRotation(r);
    r.GetZAxis(toward);
  } else {
    toward = pState->GetPosition() - point;
  }
  // A point exactly at the eye has no direction to be lifted in and stays where it is.
  if (toward.IsZero()) return;
  toward.Normalize();
  point += toward * fLift;
}

void SZSnapEngine::DrawMatches(const CZCamera* pCamera, IZGraphPort3D* pPort, bool bDrawMoves,
                               const CZColor& colour) const {
  if (!pPort || !pCamera || m_Matches.GetCount() == 0) return;
  // The lift grows with the camera's depth range: at tolerance 0.01 it is 1 up to a range of
  // 10000, and a range of 100000 makes it 10.
  const float fLift =
      std::max(100.0f * m_fTolerance, 0.0001f * (pCamera->GetFarClip() - pCamera->GetNearClip()));
  auto lifted = [&](const CZVector3& p) {
    CZVector3 q = p;
    ZLiftTowardCamera(pCamera, fLift, q);
    return q;
  };
  pPort->SetPointSize(6.0f);
  pPort->SetColorv(colour.m_fRGBA);
  // Adds the moves of all line matches, which gives the corner reached by following them together:
  // moves (0,2,0) and (3,0,0) lead to (3,2,0) from the source point.
  CZVector3 lineSum;
  for (int i = 0; i < m_Matches.GetCount(); ++i) {
    const CZPosAlignMatch* m = m_Matches.GetAt(i);
    if (m && m->m_nKind == kZMatchPointOnLine) lineSum += m->m_Translation;
  }
  for (int i = 0; i < m_Matches.GetCount(); ++i) {
    const CZPosAlignMatch* m = m_Matches.GetAt(i);
    if (!m) continue;
    const CZVector3 end = m->m_SourcePoint + m->m_Translation;
    if (bDrawMoves && m->m_bMoves) {
      const CZVector3 a = lifted(m->m_SourcePoint);
      const CZVector3 b = lifted(end);
      pPort->BeginLines();
      pPort->AddVertexv(a.m_fXYZ);
      pPort->AddVertexv(b.m_fXYZ);
      pPort->End();
      pPort->BeginPoints();
      pPort->AddVertexv(a.m_fXYZ);
      pPort->AddVertexv(b.m_fXYZ);
      pPort->End();
    }
    // The snap fell beyond the line's end, so a guide is drawn from the line's midpoint to the
    // match's own end or to the shared corner, whichever is farther, and covers both.
    if (m->m_nKind == kZMatchPointOnLine && !m->m_bInside) {
      const CZVector3 corner = m->m_SourcePoint + lineSum;
      const CZVector3& far =
          end.DistanceSquaredTo(m->m_TargetPoint) > corner.DistanceSquaredTo(m->m_TargetPoint) ? end : corner;
      const CZVector3 a = lifted(m->m_TargetPoint);
      const CZVector3 b = lifted(far);
      pPort->BeginLines();
      pPort->AddVertexv(a.m_fXYZ);
      pPort->AddVertexv(b.m_fXYZ);
      pPort->End();
    }
  }
  // Point size is set back to 1 so that later drawing through this port does not inherit the large
  // markers.
  pPort->SetPointSize(1.0f);
}
