// Snapping of one dragged macro object: its snap sources are paired with the
// snap targets of candidate macro objects (point onto point, point onto line,
// face onto face); each accepted pair becomes a match; contradicting matches
// are resolved into one consistent, ordered set, which gives one snapped pose
// (a translation and a turn about the centre of the object's box). The engine
// can give up matches until that pose is free of collisions, says whether a
// Mandatory source found nothing (the drop is refused) and whether the result
// changed since the previous search, and fills the drop's placement record.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZObjectPtrFArray.h"
#include "CZOri.h"
#include "CZRefCounted.h"
#include "CZString.h"
#include "CZVector3.h"
#include "SZContourContact.h"

class CZCamera;
class CZColor;
class CZObject;
class CZQuadFace;
class IZGraphPort3D;
struct SZPlacementEngine;
struct tagSZPlacement;
class IZUniverseMgr;

// Match kinds.
constexpr int32_t kZMatchPointOnLine = 1;
constexpr int32_t kZMatchPointOnPoint = 2;
constexpr int32_t kZMatchFaceOnFace = 3;

// Two turns closer than this (radians, 0.1 degree) are the same turn.
constexpr float kZMatchAngleTolerance = 0.001745329f;
// Directions are perpendicular or parallel within this.
constexpr float kZMatchDirTolerance = 0.00001f;

// One accepted pair of a snap source and a snap target; shared by reference
// between the engine's list and the face groups.
class CZPosAlignMatch : public CZRefCounted {
 public:
  CZPosAlignMatch();

  void SetIds(CZObject* pSourceObject, int32_t nSourceObjectNumber, int32_t nSourceEntry,
              int32_t nSourceElement, CZObject* pTargetObject, int32_t nTargetObjectNumber,
              int32_t nTargetEntry, int32_t nTargetElement);
  void Set(int32_t nKind, const CZVector3& sourcePoint, const CZVector3& targetPoint,
           const CZVector3& direction, const CZVector3& translation, float fTolerance, float fDistance,
           float fSnapDistance, float fUnsnapDistance, bool bInside, bool bMandatory, bool bSticky);
  void ResetRotation();
  void SetRotation(const CZOri& rotation, float fTolerance, bool bOriOnly);
  bool IsCompatibleWith(const CZPosAlignMatch& other, float fTolerance) const;

  CZObject* m_pSourceObject;
  int32_t m_nSourceObjectNumber;
  int32_t m_nSourceEntry;
  int32_t m_nSourceElement;
  CZObject* m_pTargetObject;
  int32_t m_nTargetObjectNumber;
  int32_t m_nTargetEntry;
  int32_t m_nTargetElement;
  int32_t m_nKind;
  CZVector3 m_SourcePoint;
  CZVector3 m_TargetPoint;
  CZVector3 m_Direction;
  int32_t m_nTargetFaceCode;
  CZVector3 m_Translation;
  CZOri m_Rotation;
  float m_fTranslationLength;
  float m_fDistance;
  float m_fSnapDistance;
  float m_fUnsnapDistance;
  bool m_bMoves;
  bool m_bTurns;
  bool m_bInside;
  bool m_bMandatory;
  bool m_bSticky;
  bool m_bOriOnly;

 protected:
  ~CZPosAlignMatch() override {}
};

// Matches ordered by the match order; cells may be empty while resolving.
class CZPosAlignMatchPtrFArray final : public CZPtrFArray<CZPosAlignMatch> {
 public:
  static constexpr int kGroupCapacity = 6;

  CZPosAlignMatchPtrFArray() : m_fTolerance(0.01f), m_fSquaredTolerance(0.0001f), m_fScore(0.0f) {}
  // Negative puts a first. Not a strict weak order: sort only with QuickSort.
  int Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const override;
  void SetTolerances(float fTolerance, float fSquared) {
    m_fTolerance = fTolerance;
    m_fSquaredTolerance = fSquared;
  }

  CZVector3 m_ReferencePoint;
  float m_fTolerance;
  float m_fSquaredTolerance;
  float m_fScore;  // face groups: the largest distance of their matches
};

// Face groups (owned lists; each holds one reference of its matches), ordered by the group order.
class CZFaceToFaceMatchGroupPtrFArray : public CZPtrFArray<CZPosAlignMatchPtrFArray> {
 public:
  CZFaceToFaceMatchGroupPtrFArray() : m_fTolerance(0.01f) {}
  ~CZFaceToFaceMatchGroupPtrFArray();
  int Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const override;
  // A new empty group (reserving 6 cells), appended.
  CZPosAlignMatchPtrFArray* AddGroup();
  void DeleteAll();

  float m_fTolerance;
};

// The point moved by the lift towards the camera (along its viewing axis when orthographic).
void ZLiftTowardCamera(const CZCamera* pCamera, float fLift, CZVector3& point);

// The first group match's angle brought into [-pi, pi]; 0 for an empty group.
float ZWrappedMatchAngle(const CZPosAlignMatchPtrFArray& group);

// List functions; empty cells are allowed and skipped.
int ZFindFirstMatchOfKind(const CZPosAlignMatchPtrFArray& list, int32_t nKind);
int ZFindLastMatchOfKind(const CZPosAlignMatchPtrFArray& list, int32_t nKind);
int ZFindLastOptionalMatch(const CZPosAlignMatchPtrFArray& list, int32_t nKind);
int ZFindMatchBySource(const CZPosAlignMatchPtrFArray& list, int32_t nSourceObjectNumber,
                       int32_t nSourceEntry);
void ZDropMatchAt(CZPosAlignMatchPtrFArray& list, int nIndex);
void ZCompactMatches(CZPosAlignMatchPtrFArray& list);
void ZReleaseAllMatches(CZPosAlignMatchPtrFArray& list);
// Offers the match to a face group: false when a conflicting member stays or the group is full.
bool ZAddMatchToGroup(CZPosAlignMatchPtrFArray& group, CZPosAlignMatch* pMatch, bool bReplace,
                      float fTolerance);

struct SZSnapEngine {
  SZSnapEngine();
  ~SZSnapEngine();
  SZSnapEngine(const SZSnapEngine&) = delete;
  SZSnapEngine& operator=(const SZSnapEngine&) = delete;

  void SetTolerance(IZUniverseMgr* pMgr);
  void SetToleranceValue(float fTolerance);
  void SetPlacementEngine(SZPlacementEngine* pEngine) { m_pPlacementEngine = pEngine; }
  void SetAvoidCollisions(bool bOn) { m_bAvoidCollisions = bOn; }
  void SetObject(CZObject* pObject);
  // The visible objects of the list, in order.
  void SetCandidates(const CZObjectPtrFArray& objects);
  void Reset();

  void Search(const CZVector3& referencePoint, bool bStickyOnly);
  void ResolveMatches();
  void PruneLineMatches();
  void GroupFaceMatches();
  void ResolveCrossKinds();
  void ResolveCollisions();
  // Translation and turn that carry the source face onto the target face.
  void AlignFaces(const CZQuadFace& source, const CZQuadFace& target, CZVector3& outTranslation,
                  CZOri& outRotation);
  void CombineMatches(const CZPosAlignMatchPtrFArray& matches, bool bSkipOriOnly, bool& bHasTranslation,
                      CZVector3& translation, bool& bHasRotation, CZOri& rotation, CZVector3& centre) const;
  void ComputePose(const CZPosAlignMatchPtrFArray& matches, bool bSkipOriOnly, bool& bMoved,
                   CZVector3& position, bool& bTurned, CZOri& rotation) const;
  void GetPlacement(bool bWithConstraint, tagSZPlacement& out) const;
  void BuildMatchKey(CZString& out) const;
  // Markers: the moves (with draw moves) and, for a foot beyond its line's ends, the way back onto the
  // line; every point lifted towards the camera so that it shows over the faces it lies on.
  void DrawMatches(const CZCamera* pCamera, IZGraphPort3D* pPort, bool bDrawMoves,
                   const CZColor& colour) const;

  CZObject* GetObject() const { return m_pObject; }
  const CZVector3& GetRotationCentre() const { return m_RotationCentre; }
  float GetTolerance() const { return m_fTolerance; }
  bool IsChanged() const { return m_bChanged; }
  bool IsRefused() const { return m_bRefused; }
  const CZPosAlignMatchPtrFArray& GetMatches() const { return m_Matches; }
  CZPosAlignMatchPtrFArray& GetMatches() { return m_Matches; }
  const CZObjectPtrFArray& GetCandidates() const { return m_Candidates; }
  const CZString& GetMatchKey() const { return m_MatchKey; }

 private:
  bool CrossCompatible(const CZPosAlignMatch& a, const CZPosAlignMatch& b) const;

  CZObject* m_pObject;  // not owned
  CZVector3 m_RotationCentre;
  CZObjectPtrFArray m_Candidates;  // not owned
  CZPosAlignMatchPtrFArray m_Matches;
  CZString m_MatchKey;
  bool m_bChanged;
  bool m_bRefused;
  SZContourContact m_Contact;
  float m_fTolerance;
  float m_fSquaredTolerance;
  SZPlacementEngine* m_pPlacementEngine;  // not owned
  bool m_bAvoidCollisions;
};
