// Composite geometry: the end-index table, the totals, the volumes and the
// parameters, driven directly and through a composite object.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZCompositeGeom.h"
#include "CZCompositeObject.h"
#include "CZFullKS.h"
#include "CZMeshCube.h"
#include "CZMeshSphere.h"
#include "CZNullObject.h"
#include "CZTypedValue.h"
#include "CZUnitObject.h"
#include "ZGeometryTestTypes.h"

namespace {

// Reads the table out part by part so a test can compare it whole. An empty part shows as a repeat
// of the entry before it, or as -1 when it comes first.
std::vector<int32_t> Table(const CZCompositeGeom& geom) {
  std::vector<int32_t> table;
  for (int i = 0; i < geom.GetPartCount(); ++i) table.push_back(geom.GetEndIndexAt(i));
  return table;
}

// A shape as composites see it: it owns a place in its geometry's owner list,
// counts the geometry's vertices when it is the first owner, and has a box and
// optionally a sphere.
class CZMemberShape : public CZUnitObject {
  ZDECLARE_CLASS_ID(kZClassShape, CZUnitObject)
 public:
  explicit CZMemberShape(CZGeometry* pGeometry) : m_pGeometry(pGeometry) {
    if (pGeometry) pGeometry->AddOwner(this);
  }
  // The owner entry may already be gone, so it is looked up before removal. The geometry is still
  // read here and must outlive the shape.
  ~CZMemberShape() override {
    if (m_pGeometry && m_pGeometry->FindOwner(this) >= 0)
      m_pGeometry->RemoveOwnerAt(m_pGeometry->FindOwner(this));
  }
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return true; }
  bool IsKineChainBone() const override { return false; }
  // Owner 0 is the primary one. Of several shapes on one geometry only that one answers true, so
  // shared vertices can be counted once.
  bool IsPrimaryGeometryOwner() override { return m_pGeometry && m_pGeometry->GetOwnerAt(0) == this; }
  int32_t GetGeometryVertexCount() override { return m_pGeometry ? m_pGeometry->GetVertexCount() : 0; }
  const CZBox3D* GetBBox() override { return &m_Box; }
  const float* GetBSphere() override { return m_bSphere ? m_fSphere : nullptr; }

  CZGeometry* m_pGeometry;
  CZBox3D m_Box;
  bool m_bSphere = false;
  // Centre x, y, z, then the radius and its square, the layout the sphere test fills in and reads
  // back.
  float m_fSphere[5] = {0, 0, 0, 0, 0};
};

CZGeometry* MemberGeometry(CZObject* pShape) {
  return static_cast<CZMemberShape*>(pShape)->m_pGeometry;
}

// Gives each test an empty composite tied to m_Geom and three meshes: four vertices with two
// triangles, none at all, and six vertices with one triangle and one quad. The geometries are
// declared before m_Composite, so they are destroyed after it.
struct CompositeFixture : ::testing::Test {
  CZMeshSurface m_Four, m_Empty, m_Six;
  CZMeshCube m_Cube;
  CZCompositeGeom m_Geom;
  CZCompositeObject m_Composite;
  void SetUp() override {
    ZSetShapeGeometryAccessor(&MemberGeometry);
    ZBuildMesh(m_Four, 4, {{0, 1, 2}, {0, 2, 3}}, {});
    ZBuildMesh(m_Six, 6, {{0, 1, 2}}, {{2, 3, 4, 5}});
    m_Cube.Regenerate();
    m_Composite.SetCombinedGeometry(&m_Geom);
  }
  // Empties the composite while the accessor is still installed, the reverse of the order in
  // SetUp.
  void TearDown() override {
    m_Composite.Reset();
    ZSetShapeGeometryAccessor(nullptr);
  }
};

}  // namespace

TEST(CZCompositeGeomTest, TableOperations) {
  CZCompositeGeom geom;
  EXPECT_EQ(geom.GetTotalVertexCount(), 0);
  geom.AppendPart(4);
  geom.AppendPart(0);
  geom.AppendPart(6);
  // An entry is the index of the part's last vertex, the running total less one: sizes 4, 0, 6
  // give 4 - 1, 4 - 1 and 10 - 1.
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{3, 3, 9}));
  EXPECT_EQ(geom.GetTotalVertexCount(), 10);
  EXPECT_EQ(geom.GetParamLong(kZParamCompositeVertexCount, 0), 10);

  geom.RemovePartAt(1);  // size 0
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{3, 9}));
  geom.InsertPart(5, 1);
  // The new part ends at 3 + 5 = 8, and the later entry 9 moves up by 5 to 14.
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{3, 8, 14}));
  geom.InsertPart(2, -3);  // a negative index inserts first
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{1, 5, 10, 16}));
  geom.InsertPart(0, 99);  // past the end appends an empty part
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{1, 5, 10, 16, 16}));
  // The first part covers vertices 0 and 1, so its size is 2 and the later entries drop by 2.
  geom.RemovePartAt(0);
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{3, 8, 14, 14}));
  geom.RemovePartAt(7);  // out of range: nothing
  geom.ShiftOffsetsUp(2, 3);
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{3, 8, 17, 17}));
  geom.ShiftOffsetsDown(1, 2);
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{3, 6, 15, 15}));

  CZCompositeGeom other;
  other.AppendPart(4);
  other.AppendPart(0);
  other.AppendPart(6);
  other.RemovePartAt(0);  // size 4
  // With the four vertices gone the empty part comes first; it ends at -1, one before vertex 0.
  EXPECT_EQ(Table(other), (std::vector<int32_t>{-1, 5}));
}

TEST(CZCompositeGeomTest, ClassFactsAndParameters) {
  CZCompositeGeom geom;
  for (int32_t id : {4, 5, 23, 125}) EXPECT_TRUE(geom.IsKindOf(id)) << id;
  EXPECT_FALSE(geom.IsKindOf(22));
  EXPECT_EQ(geom.GetClassID(), 23);
  EXPECT_FALSE(geom.HasPersistentName());
  EXPECT_EQ(geom.GetChunkTag(), 20218);
  EXPECT_EQ(geom.GetChunkVersion(), 20219);
  for (int32_t id : {kZParamCompositeVertexCount, kZParamCompositeTriangleCount, kZParamCompositeQuadCount}) {
    EXPECT_EQ(geom.GetParamType(id), kZValueLong) << id;
    EXPECT_FALSE(geom.IsParamWritable(id)) << id;
  }
  EXPECT_FALSE(geom.IsParamWritable(kZParamAll));
  EXPECT_TRUE(geom.IsParamWritable(12345));
  geom.AppendPart(3);
  // The write is ignored: the count still comes from the table, here one part of 3.
  geom.SetParamLong(kZParamCompositeVertexCount, 0, 99);
  EXPECT_EQ(geom.GetParamLong(kZParamCompositeVertexCount, 0), 3);
  // Without an owner there are no members to count.
  EXPECT_EQ(geom.GetParamLong(kZParamCompositeTriangleCount, 0), 0);
}

TEST_F(CompositeFixture, MembersInsertedAndRemoved) {
  // These shapes are locals and die before TearDown runs, so the body has to reset the composite
  // itself at the end.
  CZMemberShape four(&m_Four), empty(&m_Empty), six(&m_Six);
  EXPECT_EQ(m_Geom.GetOwnerObject(), &m_Composite);
  EXPECT_EQ(m_Geom.GetOwnerAt(0), &m_Composite);
  ASSERT_EQ(m_Composite.AddMember(&four), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&empty), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&six), kZOk);
  EXPECT_EQ(Table(m_Geom), (std::vector<int32_t>{3, 3, 9}));
  EXPECT_EQ(m_Geom.GetParamLong(kZParamCompositeVertexCount, 0), 10);
  EXPECT_EQ(m_Geom.GetParamLong(kZParamCompositeTriangleCount, 0), 3);
  EXPECT_EQ(m_Geom.GetParamLong(kZParamCompositeQuadCount, 0), 1);

  m_Composite.RemoveMemberAt(0);
  EXPECT_EQ(Table(m_Geom), (std::vector<int32_t>{-1, 5}));
  // The four vertices go between the empty part and the six: -1 + 4 = 3, and 5 + 4 = 9.
  ASSERT_EQ(m_Composite.InsertMember(&four, 1), kZOk);
  EXPECT_EQ(Table(m_Geom), (std::vector<int32_t>{-1, 3, 9}));

  // A rebuild from the members gives the same table.
  m_Geom.ShiftOffsetsUp(0, 7);
  // The shift above made the entries 6, 10 and 16; the rebuild must take its sizes from the
  // members, not from those entries.
  m_Geom.RebuildEndIndices();
  EXPECT_EQ(Table(m_Geom), (std::vector<int32_t>{-1, 3, 9}));

  // A geometry that gains vertices moves its member's entry and the later ones.
  m_Four.InsertVertices(2, 4);
  EXPECT_EQ(Table(m_Geom), (std::vector<int32_t>{-1, 5, 11}));
  m_Composite.Reset();
}

TEST_F(CompositeFixture, SharedGeometryCountsOnceForVertices) {
  CZMemberShape first(&m_Cube), second(&m_Cube), six(&m_Six);
  ASSERT_EQ(m_Composite.AddMember(&first), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&second), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&six), kZOk);
  // The cube's 8 vertices belong to its first owner; the second shape adds 0 and repeats the 7,
  // then six ends at 7 + 6 = 13.
  EXPECT_EQ(Table(m_Geom), (std::vector<int32_t>{7, 7, 13}));
  EXPECT_EQ(m_Geom.GetTotalVertexCount(), 14);
  // Faces are counted per shape: the cube's quads twice.
  EXPECT_EQ(m_Geom.CountMemberQuads(), 13);
  EXPECT_EQ(m_Geom.CountMemberTriangles(), 1);

  // The shared geometry regenerates with another count: the table moves once.
  CZMeshSphere sphere;
  // Construction order sets the owner order: a is the primary owner, b and c are not.
  CZMemberShape a(&sphere), b(&sphere), c(&sphere);
  CZCompositeGeom geom;
  CZCompositeObject composite;
  composite.SetCombinedGeometry(&geom);
  sphere.Regenerate();  // 134 vertices
  ASSERT_EQ(composite.AddMember(&a), kZOk);
  ASSERT_EQ(composite.AddMember(&b), kZOk);
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{133, 133}));
  sphere.SetParamLong(kZParamSphereSegments, 0, 6);  // 68 vertices
  sphere.Regenerate();
  // Applied once, the change is 133 - 66 = 67; applied for both members it would leave a wrong 1.
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{67, 67}));

  // A member that is only a second owner counts nothing and follows no change.
  CZCompositeGeom geom2;
  CZCompositeObject composite2;
  composite2.SetCombinedGeometry(&geom2);
  ASSERT_EQ(composite2.AddMember(&c), kZOk);
  EXPECT_EQ(Table(geom2), (std::vector<int32_t>{-1}));
  sphere.SetParamLong(kZParamSphereSegments, 0, 12);
  sphere.Regenerate();
  EXPECT_EQ(Table(geom2), (std::vector<int32_t>{-1}));
  EXPECT_EQ(Table(geom), (std::vector<int32_t>{133, 133}));
  composite2.Reset();
  composite.Reset();
  m_Composite.Reset();
}

TEST_F(CompositeFixture, BoxAndSphereOfTheMembers) {
  CZNullObject left, right;
  CZFullKS leftState, rightState, ownState;
  left.GetOwnBBox().m_Min.Set(-1, -1, -1);
  left.GetOwnBBox().m_Max.Set(1, 1, 1);
  right.GetOwnBBox().m_Min.Set(-1, -1, -1);
  right.GetOwnBBox().m_Max.Set(1, 1, 1);
  leftState.SetPosition(CZVector3(-4, 0, 0));
  rightState.SetPosition(CZVector3(6, 2, 0));
  ownState.SetPosition(CZVector3(1, 0, 0));
  left.SetKinematicState(&leftState);
  right.SetKinematicState(&rightState);
  m_Composite.SetKinematicState(&ownState);
  ASSERT_EQ(m_Composite.AddMember(&left), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&right), kZOk);

  // In the composite's frame (its origin at x = 1).
  const CZBox3D* pBox = m_Composite.GetBBox();
  ASSERT_NE(pBox, nullptr);
  // On x, left spans -5 to -3 and right 5 to 7; less the origin at 1 that gives -6 to 6.
  EXPECT_FLOAT_EQ(pBox->m_Min.m_fXYZ[0], -6.0f);
  EXPECT_FLOAT_EQ(pBox->m_Max.m_fXYZ[0], 6.0f);
  EXPECT_FLOAT_EQ(pBox->m_Min.m_fXYZ[1], -1.0f);
  EXPECT_FLOAT_EQ(pBox->m_Max.m_fXYZ[1], 3.0f);

  // An invisible unit member does not count; kind 1 leaves out macro objects.
  right.SetFlag(kZObjFlagVisible, false);
  EXPECT_FLOAT_EQ(m_Composite.GetBBox()->m_Max.m_fXYZ[0], -4.0f);
  right.SetFlag(kZObjFlagVisible, true);
  CZBox3D ofKind;
  m_Composite.GetBBoxOfKind(1, ofKind);
  // right is no macro object, so its edge at 7 - 1 = 6 stays in.
  EXPECT_FLOAT_EQ(ofKind.m_Max.m_fXYZ[0], 6.0f);

  // Null objects have no sphere: radius 0 at the composite's position.
  const float* pSphere = m_Composite.GetBSphere();
  ASSERT_NE(pSphere, nullptr);
  EXPECT_EQ(pSphere[0], 1.0f);
  EXPECT_EQ(pSphere[3], 0.0f);
  // The states are declared after left and right and are destroyed first, so all three objects are
  // reset while the states still exist.
  m_Composite.Reset();
  left.Reset();
  right.Reset();
}

TEST_F(CompositeFixture, SphereAroundTheMemberSpheres) {
  // With no geometry these shapes exercise the spheres alone; none keeps m_bSphere false and so
  // answers null.
  CZMemberShape a(nullptr), b(nullptr), none(nullptr);
  a.m_bSphere = b.m_bSphere = true;
  float fA[5] = {0, 0, 0, 1, 1}, fB[5] = {4, 0, 0, 1, 1};
  std::copy(fA, fA + 5, a.m_fSphere);
  std::copy(fB, fB + 5, b.m_fSphere);
  ASSERT_EQ(m_Composite.AddMember(&a), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&b), kZOk);
  ASSERT_EQ(m_Composite.AddMember(&none), kZOk);
  const float* pSphere = m_Composite.GetBSphere();
  ASSERT_NE(pSphere, nullptr);
  // Only the two real spheres enter the mean, (0 + 4) / 2; counting none as a third centre at 0
  // would give 4/3.
  EXPECT_FLOAT_EQ(pSphere[0], 2.0f);  // mean of the centres
  EXPECT_FLOAT_EQ(pSphere[3], 3.0f);  // distance 2 + radius 1
  EXPECT_FLOAT_EQ(pSphere[4], 9.0f);
  m_Composite.Reset();
}
