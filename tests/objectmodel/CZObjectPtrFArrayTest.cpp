// Object arrays ordered by distance to a viewer: farthest first.
#include <gtest/gtest.h>

#include <vector>

#include "CZFullKS.h"
#include "CZNullObject.h"
#include "CZObjectPtrFArray.h"

namespace {

struct SZPlacedObjects {
  CZFullKS m_States[5];
  CZNullObject m_Objects[5];  // 0 is the viewer
  explicit SZPlacedObjects(const std::vector<float>& distances) {
    for (size_t i = 0; i < distances.size() && i + 1 < 5; ++i) {
      m_States[i + 1].SetPosition(CZVector3(0, distances[i], 0));
      m_Objects[i + 1].SetKinematicState(&m_States[i + 1]);
    }
    m_Objects[0].SetKinematicState(&m_States[0]);
  }
  ~SZPlacedObjects() {
    for (CZNullObject& o : m_Objects) o.Reset();
  }
};

std::vector<CZObject*> Contents(const CZObjectPtrFArray& a) {
  std::vector<CZObject*> v;
  for (int i = 0; i < a.GetCount(); ++i) v.push_back(a.GetAt(i));
  return v;
}

}  // namespace

TEST(CZObjectPtrFArray, SortsFromTheFarthestToTheNearest) {
  SZPlacedObjects placed({1, 3, 2, 3});
  CZObject* const o1 = &placed.m_Objects[1];
  CZObject* const o3 = &placed.m_Objects[2];
  CZObject* const o2 = &placed.m_Objects[3];
  CZObject* const o3b = &placed.m_Objects[4];
  CZObjectPtrFArray a;
  a.Append(o1);
  a.Append(o3);
  a.Append(o2);
  a.SortByDistance(&placed.m_Objects[0]);
  EXPECT_EQ(Contents(a), (std::vector<CZObject*>{o3, o2, o1}));
  EXPECT_FLOAT_EQ(o3->GetCachedDistance(), 3.0f);

  // The viewer moves: the distances are measured again before sorting.
  placed.m_States[0].SetPosition(CZVector3(0, 4, 0));
  a.SortByDistance(&placed.m_Objects[0]);
  EXPECT_EQ(Contents(a), (std::vector<CZObject*>{o1, o2, o3}));

  // Equal distances compare equal; empty cells count as nearest.
  EXPECT_EQ(a.Compare(reinterpret_cast<const SZUArrayElem*>(&o3), reinterpret_cast<const SZUArrayElem*>(&o3)),
            0);
  a.Append(nullptr);
  a.Append(o3b);
  a.SortByDistance(&placed.m_Objects[0]);
  std::vector<CZObject*> v = Contents(a);
  EXPECT_EQ(v.front(), o1);
  EXPECT_EQ(v.back(), nullptr);
}

TEST(CZObjectPtrFArray, AnObjectWithoutAStateSortsAsNearest) {
  SZPlacedObjects placed({5, 2});
  CZNullObject loose;  // never placed: no distance
  CZObjectPtrFArray a;
  a.Append(&loose);
  a.Append(&placed.m_Objects[2]);
  a.Append(&placed.m_Objects[1]);
  // A distance it once had to this viewer does not linger.
  loose.SetKinematicState(&placed.m_States[1]);
  EXPECT_FLOAT_EQ(loose.DistanceTo(&placed.m_Objects[0]), 5.0f);
  loose.SetKinematicState(nullptr);
  a.SortByDistance(&placed.m_Objects[0]);
  EXPECT_EQ(Contents(a), (std::vector<CZObject*>{&placed.m_Objects[1], &placed.m_Objects[2], &loose}));
  loose.Reset();
}
