/*
 * Tests a map whose keys hold point lists and apply them to the vertices of a geometry. A small
 * geometry class stands in as target and counts writes, and AddKey builds keys whose points run
 * along x from a given base. The tests apply single keys, blend between two, edit and stream the
 * points, and finally let a driver do the work from a time source.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Geom.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#include "CZVector3.h"

namespace {

// A geometry as the map sees it: vertex positions behind the position-list parameter.
class CZTestGeometry : public CZDataMap {
  ZDECLARE_CLASS_ID(kZClassGeometryEntity, CZDataMap)
 public:
  // The start value -1 appears in no key, so vertices that were not written can be told apart.
  explicit CZTestGeometry(int n) : m_Positions(static_cast<size_t>(n), CZVector3(-1, -1, -1)) {}
  int GetParamElemCount(int32_t nParamID) override {
    return nParamID == kZParamGeomVertexPosition ? static_cast<int>(m_Positions.size()) : 1;
  }
  // Hands out fresh copies, so changing or freeing the list leaves the vertices alone.
  void GetParamGeom(int32_t, int32_t, CZVector3PtrArray& out) override {
    out.DeleteAllAndFree();
    for (const CZVector3& p : m_Positions) out.Append(new CZVector3(p));
  }
  void SetParamGeom(int32_t, int32_t, const CZVector3PtrArray& value) override {
    // Counts each call, even one that changes no vertex, so an equal count proves that no write
    // was attempted.
    ++m_nWrites;
    for (int i = 0; i < value.GetCount() && i < static_cast<int>(m_Positions.size()); ++i)
      m_Positions[static_cast<size_t>(i)] = *value.GetAt(i);
  }
  std::vector<CZVector3> m_Positions;
  int m_nWrites = 0;
};

class CZTestTime : public CZDataMap {
  ZDECLARE_CLASS_ID(9903, CZDataMap)
 public:
  float GetParamFloat(int32_t, int32_t) override { return m_fTime; }
  float m_fTime = 0.0f;
};

void AddKey(CZKeyedAnimMap_Geom& map, float t, int n, float fBase) {
  auto* k = static_cast<CZAnimKey_Geom*>(map.CreateKey());
  // The key must have points of its own; with value mode 0 it applies nothing.
  k->SetValueShared(false);
  k->m_fTime = t;
  std::vector<CZVector3> pts;
  for (int i = 0; i < n; ++i) pts.push_back(CZVector3(fBase + static_cast<float>(i), 0, 0));
  // The local vector dies with this function, so the key has to copy the points.
  k->SetPoints(pts.data(), n);
  map.AppendKey(k);
}

}  // namespace

TEST(CZKeyedAnimMapGeomTest, KeyCoversTheSmallerCount) {
  CZKeyedAnimMap_Geom map;
  AddKey(map, 0, 5, 10);
  CZTestGeometry small(3), large(8);
  map.ApplyKey(0, false, &small);
  EXPECT_EQ(small.m_Positions[2][0], 12.0f);
  map.ApplyKey(0, false, &large);
  EXPECT_EQ(large.m_Positions[4][0], 14.0f);
  EXPECT_EQ(large.m_Positions[5][0], -1.0f);
  map.ApplyKey(0, true, &large);
  // Adding doubles the 14 already there, while vertices beyond the five points stay at -1.
  EXPECT_EQ(large.m_Positions[4][0], 28.0f);
  EXPECT_EQ(large.m_Positions[7][0], -1.0f);
}

TEST(CZKeyedAnimMapGeomTest, MorphAndHold) {
  CZKeyedAnimMap_Geom map;
  AddKey(map, 0, 4, 0);
  AddKey(map, 2, 3, 10);
  CZTestGeometry geom(4);
  // Halfway between times 0 and 2: vertex 0 goes from 0 to 10 and gives 5, vertex 2 from 2 to 12
  // and gives 7.
  map.ApplyAt(1.0f, kZInterpLinear, 5, 5, false, &geom);
  EXPECT_EQ(geom.m_Positions[0][0], 5.0f);
  EXPECT_EQ(geom.m_Positions[2][0], 7.0f);
  EXPECT_EQ(geom.m_Positions[3][0], -1.0f);  // the second key has 3 points
  // Bezier is not blended for point lists; the earlier key applies until the next one is reached.
  map.ApplyAt(1.0f, kZInterpBezier, 5, 5, false, &geom);
  EXPECT_EQ(geom.m_Positions[0][0], 0.0f);  // held
  map.ApplyAt(-1.0f, kZInterpLinear, 5, 5, false, &geom);
  map.ApplyLast(false, &geom);
  EXPECT_EQ(geom.m_Positions[0][0], 10.0f);
  map.GetGeomKey(1)->m_nValueMode = 0;  // no points of its own: nothing written
  int nWrites = geom.m_nWrites;
  map.ApplyLast(false, &geom);
  // One of the two keys around time 1 has no points, which is enough to suppress the write.
  map.ApplyAt(1.0f, kZInterpLinear, 5, 5, false, &geom);
  EXPECT_EQ(geom.m_nWrites, nWrites);
  CZKeyedAnimMap_Geom empty;
  empty.ApplyAt(0.0f, 1, 5, 5, false, &geom);
  EXPECT_EQ(geom.m_nWrites, nWrites);
}

TEST(CZKeyedAnimMapGeomTest, PointListParameterAndStream) {
  CZKeyedAnimMap_Geom map;
  AddKey(map, 0, 2, 1);
  AddKey(map, 1, 0, 0);
  EXPECT_EQ(map.GetParamType(kZParamKeyValue), 23u);
  EXPECT_EQ(map.GetParamType(kZParamKey), 0u);
  CZVector3PtrArray list;
  map.GetParamGeomAt(kZParamKeyValue, 0, 0, list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ((*list.GetAt(1))[0], 2.0f);
  *list.GetAt(1) = CZVector3(9, 9, 9);
  map.SetParamGeomAt(kZParamKeyValue, 0, 0, list);
  EXPECT_EQ(map.GetGeomKey(0)->m_pPoints[1][2], 9.0f);
  list.Append(new CZVector3());
  // Three points for a key of two: the whole list is refused, not cut to fit.
  map.SetParamGeomAt(kZParamKeyValue, 0, 0, list);  // wrong count: nothing
  EXPECT_EQ(map.GetGeomKey(0)->m_nNbPoints, 2);
  map.SetParamGeomAt(kZParamKeyValue, 9, 0, list);
  list.DeleteAllAndFree();

  CZOMemoryStream out;
  ASSERT_EQ(map.WriteData(out), kZOk);
  std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  CZKeyedAnimMap_Geom back;
  ASSERT_EQ(back.ReadData(in), kZOk);
  ASSERT_EQ(back.GetKeyCount(), 2);
  EXPECT_EQ(back.GetGeomKey(0)->m_pPoints[1][2], 9.0f);
  // A key without points survives the round trip and is not dropped.
  EXPECT_EQ(back.GetGeomKey(1)->m_nNbPoints, 0);
}

TEST(CZKeyedAnimMapGeomTest, DriverWritesTheGeometry) {
  CZFakeUniverseMgr mgr;
  CZKeyedAnimMap_Geom map;
  AddKey(map, 0, 2, 0);
  AddKey(map, 1, 2, 10);
  CZTestGeometry geom(2);
  CZTestTime clock;
  clock.m_fTime = 0.5f;
  CZGeomAnimDriver driver;
  driver.SetUniverseMgr(&mgr);
  driver.SetTimeSource(&clock, 1);
  driver.BindGeometry(&map, &geom);
  EXPECT_EQ(driver.GetTargetParamID(), kZParamGeomVertexPositions);
  EXPECT_EQ(driver.GetNbInputs(), 3);
  EXPECT_EQ(driver.Evaluate(), kZOk);
  // At time 0.5 vertex 1 is halfway between 1 and 11.
  EXPECT_EQ(geom.m_Positions[1][0], 6.0f);
  driver.SetParamLong(kZParamDriverInterpKind, 0, 4);
  // Kind 4 is not accepted, and the previous kind stays in force.
  EXPECT_EQ(driver.GetInterpKind(), 1);
  driver.Reset();
  // The target parameter belongs to this kind of driver, so Reset must not clear it.
  EXPECT_EQ(driver.GetTargetParamID(), kZParamGeomVertexPositions);
}
