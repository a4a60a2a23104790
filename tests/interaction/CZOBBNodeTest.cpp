// Oriented-box trees: the tolerance rule of the box test against a
// double-precision oracle, the collider rules, and group trees whose child
// boxes leave the empty parts of the group free.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "CZOBBNode.h"
#include "CZRandom.h"
#include "SZPlacementEngine.h"
#include "ZMacroObjectFixture.h"

namespace {

// Each row of axes is one unit axis of the box and half holds its half extents, so the corners lie
// at c plus or minus half[i] along row i. The oracle reads these doubles directly, while ToNode
// narrows them for the code under test.
struct SZBox {
  double c[3];
  double axes[3][3];  // rows
  double half[3];
};

// Angles are in radians. The axes come out of CZOri as floats and are only widened here, so the
// oracle works on the same rounded axes as the node and a disagreement can't come from the input.
SZBox MakeBox(const CZVector3& centre, const CZVector3& euler, const CZVector3& half) {
  CZOri r;
  r.SetEuler(euler.m_fXYZ[0], euler.m_fXYZ[1], euler.m_fXYZ[2]);
  SZBox b;
  for (int i = 0; i < 3; ++i) {
    CZVector3 axis;
    r.GetAxis(i, axis);
    for (int j = 0; j < 3; ++j) b.axes[i][j] = axis.m_fXYZ[j];
    b.c[i] = centre.m_fXYZ[i];
    b.half[i] = half.m_fXYZ[i];
  }
  return b;
}

// Narrowing gives back exactly the floats MakeBox started from. Row i of the matrix has to be axis
// i, in step with fHalf[i], or the extents would land on the wrong axes.
void ToNode(const SZBox& b, CZOBBNode& node) {
  CZMatrix3 m;
  float fHalf[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m_fM[i][j] = static_cast<float>(b.axes[i][j]);
    fHalf[i] = static_cast<float>(b.half[i]);
  }
  node.SetWorldBox(
      CZVector3(static_cast<float>(b.c[0]), static_cast<float>(b.c[1]), static_cast<float>(b.c[2])), m,
      fHalf);
}

// The oracle: the smallest overlap of the two boxes' projections over the 15
// separating axes, in double; boxes collide when it reaches the tolerance.
// Also answers how far from the decision the boxes are.
double SmallestOverlap(const SZBox& a, const SZBox& b) {
  double d[3] = {b.c[0] - a.c[0], b.c[1] - a.c[1], b.c[2] - a.c[2]};
  // Half the length of the box's shadow on l. For a unit cube and l = (0.7071, 0.7071, 0) it is 2
  // x 0.7071 x 0.5 = 0.7071.
  auto project = [](const SZBox& box, const double* l) {
    double r = 0.0;
    for (int i = 0; i < 3; ++i)
      r += std::fabs(l[0] * box.axes[i][0] + l[1] * box.axes[i][1] + l[2] * box.axes[i][2]) * box.half[i];
    return r;
  };
  double dMin = 1e300;
  auto consider = [&](const double* l) {
    const double dist = std::fabs(l[0] * d[0] + l[1] * d[1] + l[2] * d[2]);
    // Negative when there is a gap: unit cubes 1.5 apart along X give 0.5 + 0.5 - 1.5 = -0.5. One
    // such axis is enough to separate the boxes, hence the minimum.
    dMin = std::min(dMin, project(a, l) + project(b, l) - dist);
  };
  for (int i = 0; i < 3; ++i) consider(a.axes[i]);
  for (int i = 0; i < 3; ++i) consider(b.axes[i]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double* u = a.axes[i];
      const double* v = b.axes[j];
      double l[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
      // Parallel edges have a cross product near zero, which can't be normalised. Skipping it
      // loses nothing, since the face axes already decide that case.
      if (n < 1e-5) continue;
      // Only along a unit axis is the overlap a length that can be compared with the tolerance.
      // Left as it is, it would shrink with the sine of the angle between the edges.
      for (double& x : l) x /= n;
      consider(l);
    }
  return dMin;
}

bool Collides(const SZBox& a, const SZBox& b, float t) {
  CZOBBNode na, nb;
  ToNode(a, na);
  ToNode(b, nb);
  return CZOBBNode::Intersects(na, nb, t);
}

}  // namespace

TEST(CZOBBNodeTest, BoxesCollideOnlyWhenTheyOverlapByTheTolerance) {
  const float t = 0.01f;
  const CZVector3 unit(0.5f, 0.5f, 0.5f);
  const float k45 = 0.78539816f;
  const float kDiagonal = 0.70710678f;  // half diagonal of a unit square
  struct SZCase {
    const char* szName;
    CZVector3 centre, euler;
    bool bCollides;
  };
  // The other box is a unit cube at the origin, so an unturned case overlaps by 1 minus its x:
  // 0.995 leaves 0.005, under the tolerance of 0.01. Turned by 45 degrees, a cube reaches 0.7071
  // along X, so the corner touches at 0.5 + 0.7071.
  const SZCase cases[] = {
      {"touching faces", {1.0f, 0, 0}, {}, false},
      {"overlap below the tolerance", {0.995f, 0, 0}, {}, false},
      {"overlap of the tolerance", {0.99f, 0, 0}, {}, true},
      {"deep overlap", {0.3f, 0.2f, 0}, {}, true},
      {"touching edges diagonally", {1.0f, 1.0f, 0}, {}, false},
      {"45 degrees, corner touching", {0.5f + kDiagonal, 0, 0}, {0, 0, k45}, false},
      {"45 degrees, corner in by 0.005", {0.5f + kDiagonal - 0.005f, 0, 0}, {0, 0, k45}, false},
      {"45 degrees, corner in by 0.02", {0.5f + kDiagonal - 0.02f, 0, 0}, {0, 0, k45}, true},
      {"45 degrees about two axes, apart", {1.5f, 0.2f, 0.1f}, {k45, 0, k45}, false},
  };
  const SZBox a = MakeBox(CZVector3(), CZVector3(), unit);
  for (const SZCase& c : cases) {
    const SZBox b = MakeBox(c.centre, c.euler, unit);
    // Both orders are asked, as the answer must not depend on which box comes first.
    EXPECT_EQ(Collides(a, b, t), c.bCollides) << c.szName;
    EXPECT_EQ(Collides(b, a, t), c.bCollides) << c.szName;
    // The oracle, with the float rounding of the centres left out.
    EXPECT_EQ(SmallestOverlap(a, b) >= t - 1e-6, c.bCollides) << c.szName;
  }
  // Centres closer than the tolerance collide, however small the boxes.
  const SZBox tiny1 = MakeBox(CZVector3(), CZVector3(), CZVector3(1e-4f, 1e-4f, 1e-4f));
  // The centres are sqrt(0.006² + 0.005²) = 0.0078 apart. Boxes this small can never overlap by
  // 0.01, so only the rule on centres can make them collide.
  const SZBox tiny2 =
      MakeBox(CZVector3(0.006f, 0.005f, 0), CZVector3(0, 0, k45), CZVector3(1e-4f, 1e-4f, 1e-4f));
  EXPECT_TRUE(Collides(tiny1, tiny2, t));
  const SZBox tiny3 = MakeBox(CZVector3(0.02f, 0, 0), CZVector3(), CZVector3(1e-4f, 1e-4f, 1e-4f));
  EXPECT_FALSE(Collides(tiny1, tiny3, t));
  // An ignored box never collides.
  CZOBBNode ignored, full;
  // Only this node is given a box; the other stays as constructed, which is what makes it ignored.
  ToNode(a, full);
  EXPECT_TRUE(ignored.IsIgnored());
  EXPECT_FALSE(CZOBBNode::Intersects(ignored, full, t));
}

TEST(CZOBBNodeTest, AgreesWithTheOracleOnTurnedBoxes) {
  CZRandom random;
  // The fixed seed repeats the same stream of draws, so the n printed by a failure can be looked
  // up again.
  random.Seed(1234, 5678, 91011);
  int nCompared = 0, nColliding = 0;
  for (int n = 0; n < 4000; ++n) {
    auto r = [&](float lo, float hi) {
      return lo + (hi - lo) * static_cast<float>(random.Next() / 4294967296.0);
    };
    const SZBox a = MakeBox(CZVector3(r(-1, 1), r(-1, 1), r(-1, 1)), CZVector3(r(-3, 3), r(-3, 3), r(-3, 3)),
                            CZVector3(r(0.05f, 1), r(0.05f, 1), r(0.05f, 1)));
    const SZBox b = MakeBox(CZVector3(r(-1, 1), r(-1, 1), r(-1, 1)), CZVector3(r(-3, 3), r(-3, 3), r(-3, 3)),
                            CZVector3(r(0.05f, 1), r(0.05f, 1), r(0.05f, 1)));
    const float t = 0.01f;
    const double dOverlap = SmallestOverlap(a, b);
    const double d[3] = {b.c[0] - a.c[0], b.c[1] - a.c[1], b.c[2] - a.c[2]};
    const double dCentres = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Leave out cases within rounding of the decision.
    if (std::fabs(dOverlap - t) < 1e-4 || std::fabs(dCentres - t) < 1e-4) continue;
    // The two rules of the table test joined: enough overlap on all the axes, or centres closer
    // than the tolerance.
    const bool bExpected = dOverlap >= t || dCentres < t;
    ASSERT_EQ(Collides(a, b, t), bExpected) << n << " overlap " << dOverlap;
    ++nCompared;
    nColliding += bExpected ? 1 : 0;
  }
  // These bounds keep the comparison from passing on too little: at most 99 pairs may be skipped,
  // and both answers must turn up more than 500 times.
  EXPECT_GT(nCompared, 3900);
  EXPECT_GT(nColliding, 500);
  EXPECT_LT(nColliding, nCompared - 500);
}

// The two queries are not opposites. A plain visible box is no non-collider, yet it has no
// colliders either; only the box added with both flags set counts as one.
TEST(CZOBBNodeTest, ColliderRules) {
  CZMacroScene scene;
  CZNullObject* pObstacle = scene.AddBox(CZVector3(), CZVector3(1, 1, 1), true, true);
  CZNullObject* pPassive = scene.AddBox(CZVector3(), CZVector3(1, 1, 1), true, false);
  CZNullObject* pPlain = scene.AddBox(CZVector3(), CZVector3(1, 1, 1), false);
  CZNullObject* pHidden = scene.AddBox(CZVector3(), CZVector3(1, 1, 1), false);
  pHidden->SetFlag(kZObjFlagVisible, false);
  CZTestGroup* pGroup = scene.AddGroup(CZVector3(), CZVector3(-1, -1, -1), CZVector3(1, 1, 1), false, false);
  CZTestGroup* pOuter = scene.AddGroup(CZVector3(), CZVector3(-1, -1, -1), CZVector3(1, 1, 1), false, false);
  // The nesting is outer group, inner group, plain box. The obstacle joins the inner group only
  // later, so the same query on the outer group is seen to change its answer.
  pOuter->AddMember(pGroup);
  pGroup->AddMember(pPlain);
  EXPECT_TRUE(ZIsNonCollider(nullptr));
  EXPECT_FALSE(ZIsNonCollider(pObstacle));
  EXPECT_TRUE(ZIsNonCollider(pPassive));
  EXPECT_FALSE(ZIsNonCollider(pPlain));
  EXPECT_TRUE(ZIsNonCollider(pHidden));
  EXPECT_FALSE(ZHasColliders(pPlain));
  EXPECT_FALSE(ZHasColliders(pOuter));
  pGroup->AddMember(pObstacle);
  EXPECT_TRUE(ZHasColliders(pObstacle));
  EXPECT_TRUE(ZHasColliders(pOuter));  // through the inner group
  EXPECT_FALSE(ZHasColliders(pPassive));
}

TEST(CZOBBNodeTest, GroupChildrenLeaveTheEmptyPartsFree) {
  for (bool bMemberObstacle : {true, false}) {
    CZMacroScene scene;
    // A group spanning x -2..2 whose members sit at its two ends, turned with it.
    CZTestGroup* pGroup =
        scene.AddGroup(CZVector3(0, 5, 0), CZVector3(-2, -0.5f, -0.5f), CZVector3(2, 0.5f, 0.5f), true, true);
    // The last flag is all that differs between the two passes. With it the left box counts as a
    // collider and the group's tree gets children.
    CZNullObject* pLeft = scene.AddBox(CZVector3(-1.5f, 5, 0), CZVector3(1, 1, 1), true, bMemberObstacle);
    // Never an obstacle itself, yet it gets a child box as well once its neighbour is one: the
    // count below is 2, not 1.
    CZNullObject* pRight = scene.AddBox(CZVector3(1.5f, 5, 0), CZVector3(1, 1, 1), false);
    pGroup->AddMember(pLeft);
    pGroup->AddMember(pRight);
    CZNullObject* pMover = scene.AddBox(CZVector3(0, 5, 0), CZVector3(0.9f, 0.9f, 0.9f));

    std::unique_ptr<CZOBBNode> pTree(ZNewOBBTree(pGroup));
    std::unique_ptr<CZOBBNode> pMoverTree(ZNewOBBTree(pMover));
    // Asserted, since GetChild(0) further down needs the child to exist.
    ASSERT_EQ(pTree->GetChildCount(), bMemberObstacle ? 2 : 0);
    // Free in the middle only when the members' boxes stand for the group.
    EXPECT_EQ(CZOBBNode::Intersects(*pMoverTree, *pTree, 0.01f), !bMemberObstacle);
    // The mover now spans x 0.75 to 1.65 and meets the right member, which spans 1 to 2, so both
    // kinds of tree must report a hit.
    pMoverTree->SetPose(CZVector3(1.2f, 5, 0), CZOri());
    EXPECT_TRUE(CZOBBNode::Intersects(*pMoverTree, *pTree, 0.01f));
    // The tree moves rigidly: the group turned a half turn about Z at the origin keeps the middle free.
    CZOri half;
    half.SetEuler(0, 0, 3.14159265f);
    // The half turn swaps the ends: the left member goes from x -1.5 to 1.5, and the gap from -1
    // to 1 stays around the centre.
    pTree->SetPose(CZVector3(0, -5, 0), half);
    pMoverTree->SetPose(CZVector3(0, -5, 0), CZOri());
    EXPECT_EQ(CZOBBNode::Intersects(*pMoverTree, *pTree, 0.01f), !bMemberObstacle);
    pMoverTree->SetPose(CZVector3(-1.5f, -5, 0), CZOri());
    EXPECT_TRUE(CZOBBNode::Intersects(*pMoverTree, *pTree, 0.01f));
    if (bMemberObstacle) {
      // Child 0 is the member added first. Its offset (-1.5, 0, 0) turns to (1.5, 0, 0) and is
      // added to the new centre; the margin takes up the rounding of pi.
      EXPECT_TRUE(pTree->GetChild(0).GetCentre().IsNearlyEqual(CZVector3(1.5f, -5, 0), 1e-5f));
    }
  }
  // A box of no size is ignored.
  CZMacroScene scene;
  CZNullObject* pFlat = scene.AddBox(CZVector3(), CZVector3(0, 0, 0));
  std::unique_ptr<CZOBBNode> pFlatTree(ZNewOBBTree(pFlat));
  EXPECT_TRUE(pFlatTree->IsIgnored());
  // A null object still yields a node, so the result can be used without a check for null.
  std::unique_ptr<CZOBBNode> pNone(ZNewOBBTree(nullptr));
  EXPECT_TRUE(pNone->IsIgnored());
}
