// Keeps moving macro objects (the movers) out of other macro objects (the
// obstacles): trees of oriented boxes stand for both sides; the engine tests
// trial poses, finds how far a move or a turn goes before a collision (a coarse
// sweep, then halving across the last step), slides the rest of a blocked move
// along the movers' own axes, and records each mover's collision state. Only
// macro objects with the Obstacle flag take part. Trial poses move the trees,
// never the objects.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZObjectPtrFArray.h"
#include "CZOri.h"
#include "CZVector3.h"

class CZOBBNode;
class CZObject;
class IZUniverseMgr;

// The macro objects of the list without a macro-object ancestor along their first parents.
void ZCollectTopMacroObjects(const CZObjectPtrFArray& objects, CZObjectPtrFArray& out);
// The group is a macro object and a group, differs from the object and is met
// walking up the object's first parents.
bool ZIsMacroGroupOf(const CZObject* pGroup, const CZObject* pObject);
// The macro objects of the list with Obstacle that are neither movers nor a macro group of one.
void ZCollectObstacles(const CZObjectPtrFArray& objects, const CZObjectPtrFArray& movers,
                       CZObjectPtrFArray& out);
// A new tree for the object at its current pose (ignored without an object).
CZOBBNode* ZNewOBBTree(CZObject* pObject);

struct SZPlacementEngine {
  static constexpr float kDefaultTolerance = 0.01f;
  // A sweep takes at most this many steps; longer moves take longer steps.
  static constexpr int kMaxSweepSteps = 1000;
  static constexpr float kAngleTolerance = 0.0017453292f;  // 0.1 degree
  static constexpr float kDefaultAngleStep = 0.06981317f;  // 4 degrees

  SZPlacementEngine();
  // Owners may drop an engine without clearing it: it frees its trees itself.
  ~SZPlacementEngine();
  SZPlacementEngine(const SZPlacementEngine&) = delete;
  SZPlacementEngine& operator=(const SZPlacementEngine&) = delete;

  // The world's snap tolerance; a negative or non-finite one means the default.
  void SetTolerance(IZUniverseMgr* pMgr);
  void SetToleranceValue(float fTolerance);
  float GetTolerance() const { return m_fTolerance; }

  void AddMover(CZObject* pObject);
  void RemoveMover(int nIndex);
  void SetObstacles(const CZObjectPtrFArray& objects);
  // The top macro objects of the current world that can obstruct the movers.
  void CollectObstacles(IZUniverseMgr* pMgr);
  void ClearMovers();
  void ClearObstacles();
  void Clear();

  // Trial poses: list lengths that disagree with the movers change nothing.
  void PlaceMovers(const CZVector3PtrFArray& starts, const CZVector3& offset);
  void SetMoverPose(int nIndex, const CZVector3& position, const CZOri& rotation);
  void SetMoverRotation(int nIndex, const CZOri& rotation);
  void SetMoverPosition(int nIndex, const CZVector3& position);
  // Mover i at rotation R x start rotation i, at pivot + R (start i - pivot)
  // when about the pivot, else at its current position.
  void PlaceMoversRotated(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations,
                          bool bAboutPivot, const CZVector3& pivot, const CZOri& rotation);
  bool IsColliding() const;

  // Resolution. Each answers as its name says; see the algorithms in the source.
  bool SweepForward(const CZVector3PtrFArray& starts, const CZVector3& move, CZVector3& outAllowed,
                    bool& bWholeFree);
  bool SweepBackward(const CZVector3PtrFArray& starts, const CZVector3& move, CZVector3& outAllowed,
                     bool& bWholeFree);
  int BisectTranslation(const CZVector3PtrFArray& starts, const CZVector3& unit, float fFree, float fBlocked,
                        CZVector3& outMove);
  // The move becomes what is allowed, slid along the movers' axes when blocked; false when no free place was
  // found.
  bool MoveWithSlide(const CZVector3PtrFArray& starts, CZVector3& move);
  bool SweepRotation(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations,
                     bool bAboutPivot, const CZVector3& pivot, float fStep, const CZOri& rotation,
                     CZOri& outRotation);
  int BisectRotation(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations,
                     bool bAboutPivot, const CZVector3& pivot, const CZVector3& axis, float fFree,
                     float fBlocked, CZOri& outRotation);
  void GetCommonRotation(CZOri& out) const;
  // Sets or clears Colliding on the movers with Obstacle; full also flags movers overlapping each other.
  void UpdateCollisionStates(bool bFull);

  int GetMoverCount() const { return m_Movers.GetCount(); }
  int GetObstacleCount() const { return m_Obstacles.GetCount(); }
  const CZObjectPtrFArray& GetMovers() const { return m_Movers; }
  const CZObjectPtrFArray& GetObstacles() const { return m_Obstacles; }
  const CZOBBNode* GetMoverTree(int i) const { return m_MoverTrees.GetAt(i); }
  const CZOBBNode* GetObstacleTree(int i) const { return m_ObstacleTrees.GetAt(i); }
  const CZVector3PtrFArray& GetWorkingStarts() const { return m_WorkingStarts; }
  // Trial poses tested since the engine was made (sweeps and halvings included).
  int64_t GetTestCount() const { return m_nTests; }

 private:
  // The sweep step for a move of length L: 100 x tolerance, or L / 1000 when larger.
  float SweepStep(float fLength) const;
  bool TestAt(const CZVector3PtrFArray& starts, const CZVector3& offset);
  bool TestRotated(const CZVector3PtrFArray& starts, const CZQuatPtrFArray& startRotations, bool bAboutPivot,
                   const CZVector3& pivot, const CZVector3& axis, float fAngle);

  CZObjectPtrFArray m_Obstacles;       // not owned
  CZObjectPtrFArray m_Movers;          // not owned
  CZOBBNodePtrFArray m_ObstacleTrees;  // owned
  CZOBBNodePtrFArray m_MoverTrees;     // owned
  CZVector3PtrFArray m_WorkingStarts;  // owned
  float m_fTolerance;
  mutable int64_t m_nTests;
};
