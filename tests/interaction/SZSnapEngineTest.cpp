// Snap matches and their resolution (line pruning, face groups, cross-kind
// conflicts, the two orders), and the snapping engine's search on small scenes
// of macro objects with hand-computed snaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CZCamera.h"
#include "CZRecordingGraphPort.h"
#include "IZConstraint.h"
#include "SZPlacementEngine.h"
#include "SZSnapEngine.h"
#include "ZKinematicRelations.h"
#include "ZMacroObjectFixture.h"

namespace {

constexpr float kDegree = 0.017453292f;

struct SZMatchSpec {
  int32_t nKind;
  // Doubles as the match's identity: the tests read the survivors back through SourcesOf by this
  // number.
  int32_t nSourceEntry;
  CZVector3 translation;
  CZVector3 direction;
  // Set independently of the translation, so a case can give a long move a small distance and show
  // which of the two decides.
  float fDistance;
  bool bMandatory;
};

// A match as the search would make it; the object only marks it as set.
CZPosAlignMatch* NewMatch(const SZMatchSpec& spec, CZObject* pTarget = nullptr, int32_t nFaceCode = 7,
                          const CZOri* pRotation = nullptr, bool bOriOnly = false) {
  // One source object serves all matches made here, so two of them differ in their source only by
  // the entry number.
  static CZNullObject s_Source;
  CZPosAlignMatch* m = new CZPosAlignMatch();
  m->SetIds(&s_Source, 0, spec.nSourceEntry, 0, pTarget, 0, 0, 0);
  // The first vector is the origin, so the same translation can fill both the third and the fifth
  // argument without contradiction. The 0.01 is the tolerance that the group tests also pass to
  // ZAddMatchToGroup.
  m->Set(spec.nKind, CZVector3(), spec.translation, spec.direction, spec.translation, 0.01f, spec.fDistance,
         1.0f, 2.0f, true, spec.bMandatory, false);
  // The default 7 lies outside the box face codes 0 to 5, which suits point and line matches; face
  // matches pass a real code.
  m->m_nTargetFaceCode = nFaceCode;
  if (pRotation)
    m->SetRotation(*pRotation, kZMatchAngleTolerance, bOriOnly);
  else
    m->ResetRotation();
  // The caller receives one reference. Tests that append to an engine's list leave it there, while
  // those that call ZAddMatchToGroup release their own after the call.
  return m;
}

std::vector<int32_t> SourcesOf(const CZPosAlignMatchPtrFArray& list) {
  std::vector<int32_t> out;
  // An empty slot becomes -1, which equals no source entry used here, so a hole left by the
  // resolution shows as a failed comparison instead of a null access.
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i) ? list.GetAt(i)->m_nSourceEntry : -1);
  return out;
}

CZOri TurnAboutZ(float fDegrees) {
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), fDegrees * kDegree);
  return r;
}

}  // namespace

// Two line matches can both hold only if the move of one runs along the line of the other. In the
// first case a moves 0.3 in Y, along b's line, and b moves 0.4 in X, along a's line, so (0.4, 0.3,
// 0) satisfies both. In the last case a moves 0.3 in Z, off b's Y line, so the longer b is dropped
// although the lines are perpendicular.
TEST(SZSnapEngineTest, LineMatchesKeepPerpendicularPairsAndDropTheLaterParallelOneUnlessOnlyItIsMandatory) {
  struct {
    const char* szCase;
    SZMatchSpec a;
    SZMatchSpec b;
    // Source entries in the order they must have in the list after resolution, so a wrong order
    // fails as well as a wrong choice.
    std::vector<int32_t> kept;
  } cases[] = {
      {"perpendicular, each moving along the other",
       {1, 0, CZVector3(0, 0.3f, 0), CZVector3(1, 0, 0), 0.3f, false},
       {1, 1, CZVector3(0.4f, 0, 0), CZVector3(0, 1, 0), 0.4f, false},
       {0, 1}},
      {"parallel: the later (longer) one goes",
       {1, 0, CZVector3(0, 0.3f, 0), CZVector3(1, 0, 0), 0.3f, false},
       {1, 1, CZVector3(0, 0.4f, 0), CZVector3(1, 0, 0), 0.4f, false},
       {0}},
      {"parallel: only the later one is mandatory",
       {1, 0, CZVector3(0, 0.3f, 0), CZVector3(1, 0, 0), 0.3f, false},
       {1, 1, CZVector3(0, 0.4f, 0), CZVector3(1, 0, 0), 0.4f, true},
       {1}},
      {"parallel: both mandatory, the later goes",
       {1, 0, CZVector3(0, 0.3f, 0), CZVector3(1, 0, 0), 0.3f, true},
       {1, 1, CZVector3(0, 0.4f, 0), CZVector3(1, 0, 0), 0.4f, true},
       {0}},
      {"perpendicular, but a's move leaves b's line",
       {1, 0, CZVector3(0, 0, 0.3f), CZVector3(1, 0, 0), 0.3f, false},
       {1, 1, CZVector3(0.4f, 0, 0), CZVector3(0, 1, 0), 0.4f, false},
       {0}},
  };
  for (auto& c : cases) {
    // A fresh engine for each case, as ResolveMatches edits the engine's own list in place.
    SZSnapEngine engine;
    // Appended in reverse: the sort must put the shorter move first.
    engine.GetMatches().Append(NewMatch(c.b));
    engine.GetMatches().Append(NewMatch(c.a));
    engine.ResolveMatches();
    EXPECT_EQ(SourcesOf(engine.GetMatches()), c.kept) << c.szCase;
  }
}

// The group size is compared before nearness. The single floor match is at 0.05 and the walls at
// 0.3, so a choice by distance first would keep source 2 instead of 0 and 1.
TEST(SZSnapEngineTest, TheFaceGroupWithMoreMatchesWinsOverASmallerScore) {
  CZNullObject wallX, wallY, floor;
  // The walls have no turn and the floor match turns by 20 degrees; one object cannot do both,
  // which keeps the floor out of the walls' group.
  CZOri turn = TurnAboutZ(20.0f);
  SZSnapEngine engine;
  // Two walls at right angles, the same (no) turn: one group of two.
  engine.GetMatches().Append(
      NewMatch({3, 0, CZVector3(0.3f, 0, 0), CZVector3(1, 0, 0), 0.3f, false}, &wallX, 3));
  engine.GetMatches().Append(
      NewMatch({3, 1, CZVector3(0, 0.3f, 0), CZVector3(0, 1, 0), 0.3f, false}, &wallY, 4));
  // A nearer face that turns about an axis no wall's normal shares: a group alone.
  engine.GetMatches().Append(
      NewMatch({3, 2, CZVector3(0, 0, 0.05f), CZVector3(0, 0, 1), 0.05f, false}, &floor, 2, &turn));
  engine.ResolveMatches();
  // The two walls are equally near: either may come first.
  std::vector<int32_t> kept = SourcesOf(engine.GetMatches());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 1}));
}

// ZAddMatchToGroup is called directly, without an engine, to fix what happens when a new match
// conflicts with a member: it either takes the member's place or is refused, and its return value
// tells which.
TEST(SZSnapEngineTest, FaceGroupReplacementFollowsMandatoryThenStrictlyNearerAndHoldsSix) {
  CZNullObject target;
  const CZVector3 n(0, 0, 1);
  // Same source: the matches conflict.
  struct {
    const char* szCase;
    // The member's distance is compared with fNewDistance. Equal values (0.1 and 0.1) keep the
    // member, so the earlier match wins a tie, while 0.05 against 0.1 replaces it.
    float fMemberDistance;
    // The flag outranks distance: an optional match at 0.01 cannot push out a mandatory one at
    // 0.1, but a mandatory one at 0.5 pushes out an optional one at 0.1. Between two mandatory
    // matches the nearer wins.
    bool bMemberMandatory;
    float fNewDistance;
    bool bNewMandatory;
    bool bAdded;
  } cases[] = {
      {"mandatory displaces a nearer optional", 0.1f, false, 0.5f, true, true},
      {"optional, equally near: refused", 0.1f, false, 0.1f, false, false},
      {"optional, strictly nearer: displaces", 0.1f, false, 0.05f, false, true},
      {"optional never displaces a mandatory", 0.1f, true, 0.01f, false, false},
      {"mandatory displaces a farther mandatory", 0.5f, true, 0.1f, true, true},
  };
  for (auto& c : cases) {
    CZPosAlignMatchPtrFArray group;
    CZPosAlignMatch* e =
        NewMatch({3, 0, CZVector3(0, 0, 0.2f), n, c.fMemberDistance, c.bMemberMandatory}, &target, 2);
    CZPosAlignMatch* m =
        NewMatch({3, 0, CZVector3(0, 0, 0.3f), n, c.fNewDistance, c.bNewMandatory}, &target, 2);
    // The first match goes into an empty group, where nothing can conflict. If this failed, the
    // replacement below would mean nothing, hence ASSERT.
    ASSERT_TRUE(ZAddMatchToGroup(group, e, true, 0.01f));
    EXPECT_EQ(ZAddMatchToGroup(group, m, true, 0.01f), c.bAdded) << c.szCase;
    // The count stays at one whichever match wins: the loser leaves the group instead of standing
    // beside the winner.
    ASSERT_EQ(group.GetCount(), 1) << c.szCase;
    EXPECT_EQ(group.GetAt(0), c.bAdded ? m : e) << c.szCase;
    // These calls give up the test's own references. The group keeps its own on the match it
    // holds, which ZReleaseAllMatches drops.
    e->Release();
    m->Release();
    ZReleaseAllMatches(group);
  }

  // Same turn and move, distinct sources and targets: all compatible, but a group holds six.
  CZNullObject targets[7];
  CZPosAlignMatchPtrFArray group;
  for (int i = 0; i < 7; ++i) {
    // Source entry and target both change with i, so no two matches compete for the same end and
    // only the size limit can refuse one.
    CZPosAlignMatch* m = NewMatch({3, i, CZVector3(0, 0, 0.2f), n, 0.2f, false}, &targets[i], 2);
    // The seventh match (i = 6) is as near as the others and gets refused: a full group turns away
    // newcomers and does not displace a member.
    EXPECT_EQ(ZAddMatchToGroup(group, m, true, 0.01f), i < 6) << i;
    m->Release();
  }
  EXPECT_EQ(group.GetCount(), 6);
  ZReleaseAllMatches(group);
}

// The face's normal is Z, so its move splits into a normal part (z) and an in-plane part (x, y). A
// face move of (0.3, 0, -0.2) has the parts -0.2 and (0.3, 0). The point survives beside it if its
// z agrees and, where the face has an in-plane part, its x and y agree too.
TEST(SZSnapEngineTest, PointMatchesAgainstFaceMatches) {
  CZNullObject floor;
  CZOri turn = TurnAboutZ(15.0f);
  struct {
    const char* szCase;
    CZVector3 faceMove;
    // A turn moves the source point away from where its own match would put it, so a turning face
    // and a point are not kept together even when their moves are equal.
    bool bFaceTurns;
    bool bFaceMandatory;
    CZVector3 pointMove;
    bool bPointMandatory;
    std::vector<int32_t> kept;  // source entries: face 0, point 1
  } cases[] = {
      {"turning face drops the point",
       CZVector3(0, 0, -0.2f),
       true,
       false,
       CZVector3(0, 0, -0.2f),
       false,
       {0}},
      {"turning face, only the point mandatory",
       CZVector3(0, 0, -0.2f),
       true,
       false,
       CZVector3(0, 0, -0.2f),
       true,
       {1}},
      {"turning face, both mandatory: the point goes",
       CZVector3(0, 0, -0.2f),
       true,
       true,
       CZVector3(0, 0, -0.2f),
       true,
       {0}},
      {"same normal part, same in-plane part",
       CZVector3(0.3f, 0, -0.2f),
       false,
       false,
       CZVector3(0.3f, 0, -0.2f),
       false,
       {0, 1}},
      {"same normal part, other in-plane part",
       CZVector3(0.3f, 0, -0.2f),
       false,
       false,
       CZVector3(0, 0.3f, -0.2f),
       false,
       {0}},
      {"other normal part", CZVector3(0.3f, 0, -0.2f), false, false, CZVector3(0.3f, 0, -0.5f), false, {0}},
      {"no in-plane part: the point slides freely",
       CZVector3(0, 0, -0.2f),
       false,
       false,
       CZVector3(0.4f, 0.1f, -0.2f),
       false,
       {0, 1}},
  };
  for (auto& c : cases) {
    SZSnapEngine engine;
    // The point is appended first and is nearer (0.1 against 0.2), so when the face wins it is by
    // its kind and not by order or distance.
    engine.GetMatches().Append(NewMatch({2, 1, c.pointMove, CZVector3(), 0.1f, c.bPointMandatory}, &floor));
    engine.GetMatches().Append(NewMatch({3, 0, c.faceMove, CZVector3(0, 0, 1), 0.2f, c.bFaceMandatory},
                                        &floor, 2, c.bFaceTurns ? &turn : nullptr));
    engine.ResolveMatches();
    // Where both stay, the face must come before the point in the list.
    EXPECT_EQ(SourcesOf(engine.GetMatches()), c.kept) << c.szCase;
  }
}

TEST(SZSnapEngineTest, MatchesEqualOnlyPairwiseWithinTheToleranceSortInBounds) {
  // Neighbours are "equal" (closer than the tolerance), the ends are not:
  // the order is not transitive, and the sort must still stay in bounds.
  SZSnapEngine engine;
  const int n = 300;
  for (int i = 0; i < n; ++i) {
    // 7919 and 300 share no factor, so the product modulo 300 visits each of 0 to 299 once. For i
    // = 1 it gives 119 and a length of 0.714; the largest length is 1.794.
    float f = 0.006f * static_cast<float>((i * 7919) % n);
    engine.GetMatches().Append(NewMatch({2, i, CZVector3(f, 0, 0), CZVector3(), f, false}));
  }
  CZPosAlignMatchPtrFArray& list = engine.GetMatches();
  // The second argument is the index of the last element, not the count.
  list.QuickSort(0, list.GetCount() - 1);
  ASSERT_EQ(list.GetCount(), n);
  std::vector<bool> seen(n, false);
  for (int i = 0; i < n; ++i) {
    ASSERT_NE(list.GetAt(i), nullptr);
    int32_t k = list.GetAt(i)->m_nSourceEntry;
    ASSERT_TRUE(k >= 0 && k < n);
    // With the range check above, this proves that the sort only permuted the list: no match was
    // lost or stands in it twice.
    EXPECT_FALSE(seen[k]);
    seen[k] = true;
  }
  // Far apart matches are ordered.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      EXPECT_FALSE(list.GetAt(i)->m_fTranslationLength > list.GetAt(j)->m_fTranslationLength + 1.0f);
}

// Engine searches on a scene.

namespace {

// Adds a custom point to the object's snap data. The position is in the object's own space, so (0,
// -1, 0) on a box centred at y = 2 means y = 1 in the world. The entry is returned so that a test
// can set further flags on it.
SZSnapEntry* AddPoint(CZObject* pObject, bool bTarget, const CZVector3& local, float fSnap = 1.0f,
                      const char* szTypes = "peg") {
  SZSnapEntry* e = CZMacroScene::Info(pObject)->AddSnapEntry(bTarget);
  e->SetNature(kZSnapPointCustom);
  e->SetParamVct3(kZSnapSetPointPos, local);
  e->SetSnapTypes(szTypes);
  // Distances belong to sources. The range of 10 is wider than the snap distances used here, and
  // the unsnap distance is twice the snap distance.
  if (!bTarget) {
    e->SetParamFloat(kZSnapSetSnapDist, fSnap);
    e->SetParamFloat(kZSnapSetDistRange, 10.0f);
    e->SetParamFloat(kZSnapSetUnsnapDist, 2 * fSnap);
  }
  return e;
}

// The edge is where two box faces meet, named by codes 0, 1, 2 for +X, +Y, +Z and 3, 4, 5 for the
// opposite sides. Faces 1 and 2 thus meet in an edge along X. The two must lie on different axes.
SZSnapEntry* AddEdge(CZObject* pObject, int32_t nFace1, int32_t nFace2) {
  SZSnapEntry* e = CZMacroScene::Info(pObject)->AddSnapEntry(true);
  // The nature has to come first, since the two-face parameters are ignored while the nature is
  // not one that takes two faces.
  e->SetNature(kZSnapLineSingleEdge);
  e->SetParamLong(kZSnapSetBBoxFace1, nFace1);
  e->SetParamLong(kZSnapSetBBoxFace2, nFace2);
  e->SetSnapTypes("peg");
  return e;
}

SZSnapEntry* AddFace(CZObject* pObject, bool bTarget, int32_t nFace, float fSnap = 1.0f) {
  SZSnapEntry* e = CZMacroScene::Info(pObject)->AddSnapEntry(bTarget);
  // Set before the face code, as the nature decides which face parameters the entry accepts.
  e->SetNature(kZSnapFaceSingleFace);
  e->SetParamLong(kZSnapSetBBoxFace, nFace);
  e->SetSnapTypes("peg");
  if (!bTarget) {
    e->SetParamFloat(kZSnapSetSnapDist, fSnap);
    // The same 1 to 2 ratio as for points; the sticky contour test finds these two values again as
    // the radii of its constraint.
    e->SetParamFloat(kZSnapSetUnsnapDist, 2 * fSnap);
  }
  return e;
}

// Runs one search the way these tests need it, and may be called again on the same engine to
// follow a change in the scene. The mover is not in all candidate lists, and then its geometry is
// not refreshed here.
void Search(SZSnapEngine& engine, CZObject* pMover, const std::vector<CZObject*>& candidates) {
  CZObjectPtrFArray list;
  for (CZObject* p : candidates) list.Append(p);
  // Must precede the search: entries cache their points, edges and faces in world space, and stale
  // ones would give moves for the old pose.
  ZUpdateSnapGeometry(list);
  engine.SetCandidates(list);
  // On a repeated search the mover is left as set, so the engine can compare the new result with
  // the previous one, as the test of IsChanged needs.
  if (engine.GetObject() != pMover) engine.SetObject(pMover);
  engine.Search(CZVector3(0, 0, 10), false);
}

void ExpectNear(const CZVector3& a, const CZVector3& b, const char* szWhat) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << szWhat << " axis " << i;
}

}  // namespace

// The sources at x = 0.5 and x = -0.5 are both sqrt(0.25 + 1) = 1.118 from the target, inside
// their snap distance of 2. One target point accepts one source, and on a tie the earlier entry
// keeps it.
TEST(SZSnapEngineTest, TwoSourcesEquallyNearOneTargetPoint_TheFirstKeepsIt) {
  CZMacroScene scene;
  CZObject* pMover = scene.AddBox(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZObject* pPeg = scene.AddBox(CZVector3(0, 2, 0), CZVector3(1, 1, 1));
  AddPoint(pMover, false, CZVector3(0.5f, 0, 0), 2.0f);
  AddPoint(pMover, false, CZVector3(-0.5f, 0, 0), 2.0f);
  AddPoint(pPeg, true, CZVector3(0, -1, 0));  // world (0, 1, 0)
  SZSnapEngine engine;
  Search(engine, pMover, {pMover, pPeg});
  ASSERT_EQ(engine.GetMatches().GetCount(), 1);
  const CZPosAlignMatch* m = engine.GetMatches().GetAt(0);
  EXPECT_EQ(m->m_nKind, kZMatchPointOnPoint);
  EXPECT_EQ(m->m_nSourceEntry, 0);
  // The number is the index in the candidate list, in which the mover itself takes 0.
  EXPECT_EQ(m->m_nTargetObjectNumber, 1);
  SZPlacement record;
  engine.GetPlacement(false, record);
  EXPECT_TRUE(record.m_bHasPosition);
  EXPECT_FALSE(record.m_bHasRotation);
  // Source 0 has to go from (0.5, 0, 0) to (0, 1, 0). The mover started at the origin, so its new
  // position is the move itself.
  ExpectNear(record.m_Position, CZVector3(-0.5f, 1, 0), "position");
  EXPECT_STREQ(engine.GetMatchKey().GetText(), "0.0.0:1.0.0");
}

TEST(SZSnapEngineTest, MandatorySourcesSnapAtAnyDistanceAndRefuseWithoutASharedType) {
  CZMacroScene scene;
  CZObject* pMover = scene.AddBox(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZObject* pPeg = scene.AddBox(CZVector3(20, 0, 0), CZVector3(1, 1, 1));
  SZSnapEntry* s = AddPoint(pMover, false, CZVector3(), 0.1f);
  s->SetParamBool(kZSnapSetMandatory, true);
  AddPoint(pPeg, true, CZVector3());
  SZSnapEngine engine;
  // The target is 20 away, beyond both the snap distance of 0.1 and the range of 10, so only the
  // mandatory flag can explain a match.
  Search(engine, pMover, {pPeg});
  ASSERT_EQ(engine.GetMatches().GetCount(), 1);
  EXPECT_FALSE(engine.IsRefused());
  SZPlacement record;
  engine.GetPlacement(false, record);
  ExpectNear(record.m_Position, CZVector3(20, 0, 0), "far mandatory");

  // Without the mandatory flag the far target is out of reach.
  s->SetParamBool(kZSnapSetMandatory, false);
  Search(engine, pMover, {pPeg});
  EXPECT_EQ(engine.GetMatches().GetCount(), 0);
  // Finding nothing does not refuse the drop by itself; that takes a mandatory source left without
  // a partner.
  EXPECT_FALSE(engine.IsRefused());

  // No shared snap type: nothing, and the drop is refused.
  s->SetParamBool(kZSnapSetMandatory, true);
  s->SetSnapTypes("hook");
  Search(engine, pMover, {pPeg});
  EXPECT_EQ(engine.GetMatches().GetCount(), 0);
  EXPECT_TRUE(engine.IsRefused());
  // The search before this one had no matches either, so what changed is the refusal.
  EXPECT_TRUE(engine.IsChanged());
  // The record still holds the position from the first search, so this also checks that
  // GetPlacement clears what no longer applies.
  engine.GetPlacement(true, record);
  EXPECT_FALSE(record.m_bHasPosition);
  EXPECT_EQ(record.m_nConstraintClass, 0);
}

// The point starts at (0.8, 0.7, 1). The edge along X asks for 0.3 in Y and the edge along Y for
// 0.2 in X. Both moves run along the other's line, so both matches stay and their sum reaches the
// corner.
TEST(SZSnapEngineTest, TwoPerpendicularEdgesGiveACornerOnBothLines) {
  CZMacroScene scene;
  CZObject* pMover = scene.AddBox(CZVector3(0.8f, 0.7f, 1.0f), CZVector3(0.2f, 0.2f, 0.2f));
  CZObject* pBlock = scene.AddBox(CZVector3(0, 0, 0), CZVector3(2, 2, 2));
  AddPoint(pMover, false, CZVector3());
  AddEdge(pBlock, 1, 2);  // along X at y = 1, z = 1
  AddEdge(pBlock, 0, 2);  // along Y at x = 1, z = 1
  SZSnapEngine engine;
  Search(engine, pMover, {pBlock});
  ASSERT_EQ(engine.GetMatches().GetCount(), 2);
  EXPECT_EQ(engine.GetMatches().GetAt(0)->m_nKind, kZMatchPointOnLine);
  // The foot of the perpendicular falls within the edge, which spans -1 to 1, and not on its
  // extension.
  EXPECT_TRUE(engine.GetMatches().GetAt(0)->m_bInside);
  SZPlacement record;
  engine.GetPlacement(true, record);
  ExpectNear(record.m_Position, CZVector3(1, 1, 1), "corner");
  EXPECT_EQ(record.m_nConstraintClass, 0);  // line matches make no constraint
}

TEST(SZSnapEngineTest, RepeatedSearchLeavesChangedFalseAndANewKeySetsIt) {
  CZMacroScene scene;
  CZObject* pMover = scene.AddBox(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZObject* pA = scene.AddBox(CZVector3(0.5f, 0, 0), CZVector3(1, 1, 1), true, false);
  CZObject* pB = scene.AddBox(CZVector3(-0.6f, 0, 0), CZVector3(1, 1, 1), true, false);
  AddPoint(pMover, false, CZVector3());
  AddPoint(pA, true, CZVector3());
  AddPoint(pB, true, CZVector3());
  SZSnapEngine engine;
  Search(engine, pMover, {pA, pB});
  EXPECT_TRUE(engine.IsChanged());
  EXPECT_STREQ(engine.GetMatchKey().GetText(), "0.0.0:0.0.0");
  Search(engine, pMover, {pA, pB});
  EXPECT_FALSE(engine.IsChanged());
  // From the origin A is nearer (0.5 against 0.6). From x = -0.3 it is B (0.3 against 0.8), so the
  // target number in the key goes from 0 to 1.
  CZMacroScene::State(pMover)->SetPosition(CZVector3(-0.3f, 0, 0));
  Search(engine, pMover, {pA, pB});
  EXPECT_TRUE(engine.IsChanged());
  EXPECT_STREQ(engine.GetMatchKey().GetText(), "0.0.0:1.0.0");
}

// The mover's bottom is at 1.7 - 0.5 = 1.2 and the floor's top at 0.5, so it drops by 0.7, within
// the snap distance of 1, and its centre ends at z = 1. Edges are aligned only for a small yaw:
// 0.5 degree is undone, while 30 degrees exceeds the angle tolerance and is left as it is.
TEST(SZSnapEngineTest, FaceOntoFaceLandsFlatAndAlignsEdgesWithAStickyContourConstraint) {
  CZMacroScene scene;
  CZObject* pFloor = scene.AddBox(CZVector3(0, 0, 0), CZVector3(4, 4, 1));  // top at z = 0.5
  struct {
    const char* szCase;
    float fYawDegrees;
    bool bTurns;
  } cases[] = {
      {"square", 0.0f, false}, {"turned 0.5 degree", 0.5f, true}, {"turned 30 degrees", 30.0f, false}};
  SZSnapEntry* t = AddFace(pFloor, true, 2);
  t->SetParamBool(kZSnapSetSticky, true);
  for (auto& c : cases) {
    // Movers of earlier cases stay in the scene but are not candidates, so they cannot affect this
    // search.
    CZObject* pMover = scene.AddBox(CZVector3(0.3f, 0.2f, 1.7f), CZVector3(1, 1, 1), true, true,
                                    CZVector3(0, 0, c.fYawDegrees * kDegree));
    AddFace(pMover, false, 5);  // its bottom
    SZSnapEngine engine;
    Search(engine, pMover, {pFloor, pMover});
    ASSERT_EQ(engine.GetMatches().GetCount(), 1) << c.szCase;
    const CZPosAlignMatch* m = engine.GetMatches().GetAt(0);
    EXPECT_EQ(m->m_nKind, kZMatchFaceOnFace);
    EXPECT_NEAR(m->m_fDistance, 0.7f, 1e-4f) << c.szCase;
    EXPECT_EQ(m->m_bTurns, c.bTurns) << c.szCase;
    SZPlacement record;
    engine.GetPlacement(true, record);
    ExpectNear(record.m_Position, CZVector3(0.3f, 0.2f, 1.0f), c.szCase);
    if (c.bTurns) {
      // Edges brought onto the floor's: the yaw is undone.
      ASSERT_TRUE(record.m_bHasRotation);
      CZVector3 x;
      record.m_Rotation.GetXAxis(x);
      // The sign is ignored, as an X axis pointing either way along the floor's edge counts as
      // aligned.
      EXPECT_NEAR(std::fabs(x[0]), 1.0f, 1e-4f) << c.szCase;
    } else {
      EXPECT_FALSE(record.m_bHasRotation) << c.szCase;
    }
    EXPECT_EQ(record.m_nConstraintClass, kZClassContourCns);
    EXPECT_EQ(record.m_pTarget, pFloor);
    EXPECT_EQ(record.m_nContourMode, 2);
    // The radii equal the snap distance 1 and the unsnap distance 2 that AddFace gave the source.
    EXPECT_FLOAT_EQ(record.m_fFirstRadius, 1.0f);
    EXPECT_FLOAT_EQ(record.m_fSecondRadius, 2.0f);
  }
}

// The wall fills y = 0.8 to 1.0 and the mover reaches y = 0.5, so it starts clear. Snapping its
// centre to y = 0.9 puts it inside the wall, which is accepted until collisions are to be avoided.
TEST(SZSnapEngineTest, StickyPointGivesAPoseConstraintAndEveryCollidingPoseKeepsTheObjectPut) {
  CZMacroScene scene;
  CZObject* pMover = scene.AddBox(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZObject* pWall = scene.AddBox(CZVector3(0, 0.9f, 0), CZVector3(4, 0.2f, 4));
  AddPoint(pMover, false, CZVector3());
  AddPoint(pWall, true, CZVector3())->SetParamBool(kZSnapSetSticky, true);
  SZSnapEngine engine;
  Search(engine, pMover, {pWall});
  SZPlacement record;
  engine.GetPlacement(true, record);
  EXPECT_EQ(record.m_nConstraintClass, kZClassPoseCns);
  ExpectNear(record.m_Position, CZVector3(0, 0.9f, 0), "snapped into the wall");

  SZPlacementEngine placement;
  placement.AddMover(pMover);
  CZObjectPtrFArray obstacles;
  // The snap target is also the obstacle, so the only pose on offer collides.
  obstacles.Append(pWall);
  placement.SetObstacles(obstacles);
  engine.SetPlacementEngine(&placement);
  engine.SetAvoidCollisions(true);
  Search(engine, pMover, {pWall});
  EXPECT_EQ(engine.GetMatches().GetCount(), 0);
  engine.GetPlacement(true, record);
  EXPECT_FALSE(record.m_bHasPosition);
  EXPECT_EQ(record.m_nConstraintClass, 0);
}

TEST(SZSnapEngineTest, MarkersShowTheMovesLiftedTowardsTheCamera) {
  CZMacroScene scene;
  CZObject* pMover = scene.AddBox(CZVector3(0, 0, 0), CZVector3(1, 1, 1));
  CZObject* pPeg = scene.AddBox(CZVector3(0, 2, 0), CZVector3(1, 1, 1));
  AddPoint(pMover, false, CZVector3(0, 0, 0), 2.0f);
  AddPoint(pPeg, true, CZVector3(0, -1, 0));  // world (0, 1, 0)
  SZSnapEngine engine;
  Search(engine, pMover, {pPeg});
  ASSERT_EQ(engine.GetMatches().GetCount(), 1);

  CZFullKS cameraState;
  cameraState.SetPosition(CZVector3(0, 0, 10));
  CZCamera camera;
  camera.SetKinematicState(&cameraState);
  camera.SetOrthographic(false);
  CZRecordingGraphPort port;
  engine.DrawMatches(&camera, &port, false, CZColor(1, 0, 0, 1));
  EXPECT_TRUE(port.m_Points.empty());  // no moves asked, no line match
  engine.DrawMatches(&camera, &port, true, CZColor(1, 0, 0, 1));
  // A line from the source to where it lands, and both as points.
  ASSERT_EQ(port.m_Points.size(), 4u);
  // Lifted by 100 x the tolerance (1) towards the camera.
  const CZVector3 lifted = CZVector3(0, 0, 0) + CZVector3(0, 0, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(port.m_Points[0].fXYZ[k], lifted[k], 1e-4f);
  CZVector3 end(0, 1, 0);
  // In perspective the lift runs from the point to the eye: (0, -1, 10) has length 10.05, so the
  // end at (0, 1, 0) is drawn near (0, 0.9, 0.995). The orthographic case below gives (0, 1, 1)
  // instead.
  CZVector3 toward = CZVector3(0, 0, 10) - end;
  toward.Normalize();
  end += toward;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(port.m_Points[1].fXYZ[k], end[k], 1e-4f);
  EXPECT_FLOAT_EQ(port.m_Points[0].fRGBA[0], 1.0f);
  EXPECT_FLOAT_EQ(port.GetPointSize(), 1.0f);
  // Orthographic: along the viewing axis.
  camera.SetOrthographic(true);
  // The port adds to what it recorded before, so the old points must go for the count of four to
  // hold again.
  port.m_Points.clear();
  engine.DrawMatches(&camera, &port, true, CZColor(1, 0, 0, 1));
  ASSERT_EQ(port.m_Points.size(), 4u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(port.m_Points[1].fXYZ[k], CZVector3(0, 1, 1)[k], 1e-4f);
  // The state is a local of this test, so the camera lets go of it before both are destroyed.
  camera.SetKinematicState(nullptr);
}
