// The contact search on a square contour: points and rectangles on either
// side, keep inside and outside, the one-step rule above 8 own points, and
// the per-vertex arrays kept while the counts stay.
#include <gtest/gtest.h>

#include <vector>

#include "SZContourContact.h"

namespace {

const CZVector3 kSquare[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};

std::vector<CZVector3> Rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-4f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

}  // namespace

TEST(SZContourContact, PushesOntoTheContourFromTheWrongSideOnly) {
  struct Case {
    const char* szName;
    std::vector<CZVector3> own;
    float fSize;
    bool bKeepInside;
    CZVector3 expected;
  } cases[] = {
      {"point outside, towards its nearest contour point", {{6, 2, 0}}, 0, true, {-2, 0, 0}},
      {"point below", {{1, -3, 5}}, 0, true, {0, 3, 0}},
      {"point inside stays", {{1, 2, 0}}, 0, true, {0, 0, 0}},
      {"point inside, keep outside: out to the contour", {{1, 2, 0}}, 0, false, {-1, 0, 0}},
      {"point outside, keep outside stays", {{6, 2, 0}}, 0, false, {0, 0, 0}},
      {"rectangle straddling an edge comes in touching", Rect(3, 1, 5, 2), 2, true, {-1, 0, 0}},
      {"rectangle straddling an edge, keep outside", Rect(3, 1, 5, 2), 2, false, {1, 0, 0}},
      {"rectangle wholly outside comes in touching", Rect(5, 1, 7, 2), 2, true, {-3, 0, 0}},
      {"rectangle over a corner: the corner inside it pushes it back",
       Rect(3, 3, 5, 5),
       2,
       true,
       {-1, -1, 0}},
      {"rectangle inside stays", Rect(1, 1, 3, 2), 2, true, {0, 0, 0}},
      {"rectangle on the edge stays", Rect(2, 1, 4, 2), 2, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    SZContourContact contact;
    contact.SetKeepInside(c.bKeepInside);
    CZVector3 push(9, 9, 9);
    contact.ComputePush(c.own.data(), static_cast<int32_t>(c.own.size()), c.fSize, kSquare, 4, push);
    ExpectNear(push, c.expected, 2e-3f);
  }
}

TEST(SZContourContact, AboveEightPointsOneStepPutsTheFirstVertexOnTheContourWithAMargin) {
  // A rectangle 2 wide outlined by 9 points, wholly outside: its left vertices
  // reach the contour first, and the step goes 0.001 x its size further.
  const CZVector3 own[9] = {{5, 1, 0}, {5.5f, 1, 0}, {6, 1, 0}, {7, 1, 0},   {7, 1.5f, 0},
                            {7, 2, 0}, {6, 2, 0},    {5, 2, 0}, {5, 1.5f, 0}};
  SZContourContact contact;
  contact.SetKeepInside(true);
  CZVector3 push;
  contact.ComputePush(own, 9, 2.0f, kSquare, 4, push);
  ExpectNear(push, CZVector3(-1.002f, 0, 0));
}

TEST(SZContourContact, EmptyInputGivesNoPushAndArraysFollowTheCounts) {
  SZContourContact contact;
  EXPECT_EQ(contact.GetOwnCount(), 0);
  EXPECT_FALSE(contact.GetKeepInside());
  CZVector3 push(1, 1, 1);
  const CZVector3 point(6, 2, 0);
  contact.ComputePush(&point, 1, 0, kSquare, 0, push);
  ExpectNear(push, CZVector3());
  contact.ComputePush(&point, 0, 0, kSquare, 4, push);
  ExpectNear(push, CZVector3());

  contact.SetKeepInside(true);
  std::vector<CZVector3> rect = Rect(3, 1, 5, 2);
  contact.ComputePush(rect.data(), 4, 2, kSquare, 4, push);
  const uint32_t nAllocations = contact.GetAllocationCount();
  EXPECT_EQ(contact.GetOwnCount(), 4);
  EXPECT_EQ(contact.GetContourCount(), 4);
  // Same counts: the arrays stay; a reset keeps them and the flag and changes no result.
  contact.Reset();
  EXPECT_TRUE(contact.GetKeepInside());
  CZVector3 again;
  contact.ComputePush(rect.data(), 4, 2, kSquare, 4, again);
  EXPECT_EQ(contact.GetAllocationCount(), nAllocations);
  ExpectNear(again, push);
  // A new count reallocates; Free zeroes the counts.
  contact.ComputePush(&point, 1, 0, kSquare, 4, push);
  EXPECT_GT(contact.GetAllocationCount(), nAllocations);
  contact.Free();
  EXPECT_EQ(contact.GetOwnCount(), 0);
  EXPECT_EQ(contact.GetContourCount(), 0);
}
