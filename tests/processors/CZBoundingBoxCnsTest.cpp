// The bounding-box and bounding-sphere constraints ticked in a real framework:
// a point or the object's own volume kept inside or outside a reference cube
// (turned and scaled) or a reference sphere, a reference without a volume,
// the inputs by own volume, clones, and the stream form.
#include <gtest/gtest.h>

#include <cmath>

#include "CZBoundingBoxCns.h"
#include "CZBoundingSphereCns.h"
#include "CZIStream.h"
#include "CZMeshSurface.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "ZDeformTestWorld.h"
#include "ZMeshFixture.h"

namespace {

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-3f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// Gives null for a null object. The helpers below dereference the result directly, so they need
// objects that carry a full state.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

class CZBoundingCnsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_World.StartClock(); }
  // h is half the side: the cube made with 1 has its faces at +-1 from its centre, which the
  // expected positions rely on.
  CZObject* AddCube(float h, const CZVector3& position) {
    CZMeshSurface* pMesh = nullptr;
    CZShape* pShape = m_World.AddShape(&pMesh);
    ZFillCube(*pMesh, h);
    StateOf(pShape)->SetPosition(position);
    return pShape;
  }
  // Six points at +-r on the axes: its tight sphere has radius r exactly.
  CZObject* AddBall(float r, const CZVector3& position) {
    CZMeshSurface* pMesh = nullptr;
    CZShape* pShape = m_World.AddShape(&pMesh);
    ZFillMesh(*pMesh, {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}}, {}, {});
    StateOf(pShape)->SetPosition(position);
    return pShape;
  }
  // A null object carries no geometry, so it serves both as a constrained point and as a reference
  // without a volume. The state is attached before the object joins the world, and the position is
  // set last.
  CZObject* AddPoint(const CZVector3& position) {
    CZFramework& framework = m_World.m_Framework;
    CZNullObject* pObject = static_cast<CZNullObject*>(framework.CreateObject(kZClassNullObject));
    CZFullKS* pState = static_cast<CZFullKS*>(framework.CreateProperty(kZClassFullKS));
    framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    framework.AddObject(pObject, 0);
    m_World.m_pWorld->AddMember(pObject);
    pState->SetPosition(position);
    return pObject;
  }
  template <class T>
  T* Constrain(int32_t nClassID, CZObject* pObject, CZObject* pReference, bool bInside, bool bOwnVolume) {
    CZFramework& framework = m_World.m_Framework;
    // The class id must match T, because the cast result is used right after the check, which
    // records a failure but does not stop.
    T* pCns = ZKindCast<T>(framework.CreateProcessor(nClassID));
    EXPECT_NE(pCns, nullptr);
    // The constraint works through the object's pose mixer at level 4000, the level that the clone
    // and input priority checks expect.
    pCns->Init(StateOf(pObject), StateOf(pReference),
               ZKindCast<CZPoseMixer>(framework.GetPoseMixer(StateOf(pObject), 4000, true)));
    // Both flags are set before the constraint joins the world, so the first tick already runs
    // with the case's settings.
    pCns->SetInside(bInside);
    pCns->SetUseOwnVolume(bOwnVolume);
    framework.AddProcessorToCurrentWorld(pCns, true);
    return pCns;
  }
  void Clear() {
    CZFramework& framework = m_World.m_Framework;
    // Deletes from the end and keeps the first member. The count is read again on each pass
    // because deleting changes it. Without this, objects and constraints from one case would still
    // be there in the next.
    while (m_World.m_pWorld->GetMemberCount() > 1)
      framework.DeleteObject(m_World.m_pWorld->GetMemberAt(m_World.m_pWorld->GetMemberCount() - 1), true);
  }

  CZDeformTestWorld m_World;
};

// kPoint and kNoVolume both lead to a null object; the first is used for the constrained object,
// the second for the reference.
enum EZVolume { kPoint, kCube, kBall, kNoVolume };

}  // namespace

TEST_F(CZBoundingCnsTest, BoxKeepsInsideOrOutside) {
  CZOri quarter;
  quarter.SetEuler(0, 0, 1.5707963f);
  struct Case {
    const char* szName;
    bool bTurned;  // the reference turned a quarter about z and stretched 2 along its x
    EZVolume eReference, eOwn;
    float fOwnHalf;
    bool bInside, bOwnVolume;
    CZVector3 start, expected;
    bool bWrites;
  } cases[] = {
      {"inside: beyond the turned +X face, onto it",
       true,
       kCube,
       kPoint,
       0,
       true,
       false,
       {0.5f, 5, 0.3f},
       {0.5f, 2, 0.3f},
       true},
      {"inside: a point inside stays",
       true,
       kCube,
       kPoint,
       0,
       true,
       false,
       {0.5f, 1.5f, 0.3f},
       {0.5f, 1.5f, 0.3f},
       false},
      {"inside: an own sphere above half the box comes onto its centre planes",
       true,
       kCube,
       kBall,
       1.2f,
       true,
       true,
       {0.5f, 0.5f, 0.2f},
       {0, 0.5f, 0},
       true},
      {"inside: an own sphere is kept its radius inside",
       true,
       kCube,
       kBall,
       0.5f,
       true,
       true,
       {0, 3, 0},
       {0, 1.5f, 0},
       true},
      {"outside: a point inside leaves through the nearest face",
       false,
       kCube,
       kPoint,
       0,
       false,
       false,
       {0.7f, 0.2f, 0},
       {1, 0.2f, 0},
       true},
      {"outside: a point outside stays",
       false,
       kCube,
       kPoint,
       0,
       false,
       false,
       {1.5f, 0, 0},
       {1.5f, 0, 0},
       false},
      {"outside: own boxes part on the axis of least overlap",
       false,
       kCube,
       kCube,
       0.5f,
       false,
       true,
       {1.2f, 0.1f, 0},
       {1.5f, 0.1f, 0},
       true},
      {"outside: own boxes apart stay",
       false,
       kCube,
       kCube,
       0.5f,
       false,
       true,
       {1.6f, 0, 0},
       {1.6f, 0, 0},
       false},
      {"no reference volume, inside: onto its position",
       false,
       kNoVolume,
       kPoint,
       0,
       true,
       false,
       {5, 5, 5},
       {3, 3, 3},
       true},
      {"no reference volume, outside: nothing",
       false,
       kNoVolume,
       kPoint,
       0,
       false,
       false,
       {3, 3, 3},
       {3, 3, 3},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    // The cube sits at the origin, while the reference without a volume sits at (3, 3, 3), the
    // position an object kept inside it is expected to reach.
    CZObject* pReference = c.eReference == kCube ? AddCube(1.0f, CZVector3()) : AddPoint(CZVector3(3, 3, 3));
    // The stretch along the reference's own x ends up on world y after the turn, so the box spans
    // +-2 in y and +-1 in x and z. A point at y = 5 stops at 2, and a sphere of radius 0.5 at 2 -
    // 0.5 = 1.5. A radius of 1.2 does not fit in x or z, so those go to 0, while y may range over
    // +-0.8 and keeps its 0.5.
    if (c.bTurned) {
      StateOf(pReference)->SetRotation(quarter);
      StateOf(pReference)->SetScale(CZVector3(2, 1, 1));
    }
    // In the outside cases the shortest way out wins. The point (0.7, 0.2, 0) is 0.3 from the +X
    // face and moves to x = 1. Cubes of half side 1 and 0.5 must be 1.5 apart on some axis: at
    // (1.2, 0.1, 0) they overlap by 0.3 in x but 1.4 in y, so x becomes 1.5, while 1.6 is already
    // clear.
    CZObject* pObject = c.eOwn == kCube   ? AddCube(c.fOwnHalf, c.start)
                        : c.eOwn == kBall ? AddBall(c.fOwnHalf, c.start)
                                          : AddPoint(c.start);
    CZBoundingBoxCns* pCns =
        Constrain<CZBoundingBoxCns>(kZClassBoundingBoxCns, pObject, pReference, c.bInside, c.bOwnVolume);
    // Three inputs are always present; the object's own geometry adds one when it is used, and the
    // reference's geometry adds one when there is any.
    EXPECT_EQ(pCns->GetNbInputs(),
              3 + (c.eOwn != kPoint && c.bOwnVolume ? 1 : 0) + (c.eReference == kCube ? 1 : 0));
    m_World.Tick();
    ExpectNear(StateOf(pObject)->GetPosition(), c.expected);
    if (!c.bWrites) {
      // The position alone cannot tell no write from a write of the same value. In the last case
      // the point already stands on the reference, so only this result shows that nothing was
      // done.
      EXPECT_EQ(pCns->EvaluateBox(), kZNothingToDo);
    }
    Clear();
  }
}

TEST_F(CZBoundingCnsTest, SphereKeepsInsideOrOutside) {
  struct Case {
    const char* szName;
    EZVolume eReference;
    float fReferenceRadius;
    EZVolume eOwn;
    float fOwnRadius;
    bool bInside;
    CZVector3 start, expected;
    bool bWrites;
  } cases[] = {
      {"outside: radii 1 and 2, centres 1 apart end 3 apart",
       kBall,
       2,
       kBall,
       1,
       false,
       {1, 0, 0},
       {3, 0, 0},
       true},
      {"outside: coincident centres part along +X", kBall, 2, kBall, 1, false, {0, 0, 0}, {3, 0, 0}, true},
      {"outside: apart already", kBall, 2, kBall, 1, false, {0, 3.5f, 0}, {0, 3.5f, 0}, false},
      {"inside: an own radius above the reference's puts the centres together",
       kBall,
       1,
       kBall,
       2,
       true,
       {0.5f, 0, 0},
       {0, 0, 0},
       true},
      {"inside: a point beyond the sphere comes onto it",
       kBall,
       2,
       kPoint,
       0,
       true,
       {0, 0, 5},
       {0, 0, 2},
       true},
      {"inside: a point inside stays", kBall, 2, kPoint, 0, true, {0, 1, 0}, {0, 1, 0}, false},
      {"no reference volume, inside: onto its position",
       kNoVolume,
       0,
       kPoint,
       0,
       true,
       {5, 5, 5},
       {3, 3, 3},
       true},
      {"no reference volume, outside: nothing", kNoVolume, 0, kPoint, 0, false, {3, 3, 3}, {3, 3, 3}, false},
  };
  // Outside, the centres must be at least the sum of the radii apart: 2 + 1 = 3, so 1 becomes 3
  // while 3.5 stays. Inside, they may be at most the difference apart: a point gets 2 - 0 = 2, so
  // 5 becomes 2, and an own radius of 2 in a sphere of 1 leaves no room, so the centres meet.
  // Coincident centres give no direction, so +X is used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    CZObject* pReference =
        c.eReference == kBall ? AddBall(c.fReferenceRadius, CZVector3()) : AddPoint(CZVector3(3, 3, 3));
    CZObject* pObject = c.eOwn == kBall ? AddBall(c.fOwnRadius, c.start) : AddPoint(c.start);
    // Own volume is on in every case, also for points; these have no geometry and count as radius
    // 0.
    CZBoundingSphereCns* pCns =
        Constrain<CZBoundingSphereCns>(kZClassBoundingSphereCns, pObject, pReference, c.bInside, true);
    m_World.Tick();
    ExpectNear(StateOf(pObject)->GetPosition(), c.expected);
    if (!c.bWrites) {
      EXPECT_EQ(pCns->EvaluateSphere(), kZNothingToDo);
    }
    Clear();
  }
}

TEST_F(CZBoundingCnsTest, OwnVolumeSetsTheInputsAndClonesCopyTheFlags) {
  CZObject* pReference = AddCube(1.0f, CZVector3());
  CZObject* pObject = AddCube(0.5f, CZVector3(0, 0, 0));
  CZBoundingBoxCns* pBox =
      Constrain<CZBoundingBoxCns>(kZClassBoundingBoxCns, pObject, pReference, true, true);
  EXPECT_EQ(pBox->GetNbInputs(), 5);
  CZEntity* pEntity = nullptr;
  int32_t nParamID = 0;
  pBox->GetInput(1, &pEntity, &nParamID);
  // An own volume depends on rotation and scale too, so the whole state is watched; once it is
  // off, the position is enough, as checked below.
  EXPECT_EQ(nParamID, kZParamAll);
  // One below the mixer's level of 4000.
  EXPECT_EQ(pBox->GetInputPriority(1), 3999);
  pBox->SetParamBool(kZParamBoxCnsOwnVolume, false);
  EXPECT_FALSE(pBox->GetParamBool(kZParamBoxCnsOwnVolume));
  EXPECT_EQ(pBox->GetNbInputs(), 4);
  pBox->GetInput(1, &pEntity, &nParamID);
  EXPECT_EQ(nParamID, kZParamKSPosition);
  pBox->GetInput(3, &pEntity, &nParamID);
  // With the own geometry dropped from the list, the reference's geometry is found at index 3.
  EXPECT_EQ(pEntity, static_cast<CZShape*>(pReference)->GetGeometry());
  CZObject* pOther = AddPoint(CZVector3(0, 9, 0));
  // The clone takes over both flags but gets a mixer for its new state at the same level. It is
  // not added to the world here, yet the tick below moves its object, so cloning has to take care
  // of that.
  CZBoundingBoxCns* pClone = ZKindCast<CZBoundingBoxCns>(pBox->CloneTo(StateOf(pOther)));
  ASSERT_NE(pClone, nullptr);
  EXPECT_TRUE(pClone->GetInside());
  EXPECT_FALSE(pClone->GetUseOwnVolume());
  EXPECT_EQ(pClone->GetOutputMixer()->GetLevel(), 4000);
  m_World.Tick();
  // The copied inside flag brings the point from y = 9 down to the cube's face at y = 1.
  ExpectNear(StateOf(pOther)->GetPosition(), CZVector3(0, 1, 0));
  CZBoundingSphereCns* pSphere =
      Constrain<CZBoundingSphereCns>(kZClassBoundingSphereCns, pObject, pReference, false, false);
  EXPECT_EQ(pSphere->GetNbInputs(), 4);
  pSphere->SetParamBool(kZParamSphereCnsInside, true);
  EXPECT_TRUE(pSphere->GetParamBool(kZParamSphereCnsInside));
  // Deleting the reference takes every constraint on it.
  m_World.m_Framework.DeleteObject(pReference, true);
  // Ticks once more after the deletion, so a constraint still holding the deleted reference would
  // be evaluated here.
  m_World.Tick();
  int nLeft = 0;
  const CZProcessorPtrFArray& list = m_World.m_pWorld->GetProcessors();
  // Entries are checked for null before use. The box constraint, its clone and the sphere
  // constraint all used the deleted reference, so none of the three may be left.
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetAt(i) &&
        (list.GetAt(i)->IsKindOf(kZClassBoundingBoxCns) || list.GetAt(i)->IsKindOf(kZClassBoundingSphereCns)))
      ++nLeft;
  EXPECT_EQ(nLeft, 0);
}

TEST_F(CZBoundingCnsTest, AGeometryDeletedWhileTheOwnVolumeIsOffIsNotTouched) {
  CZObject* pReference = AddCube(1.0f, CZVector3());
  CZShape* pObject = static_cast<CZShape*>(AddCube(0.5f, CZVector3(1.2f, 0.1f, 0)));
  CZBoundingBoxCns* pCns =
      Constrain<CZBoundingBoxCns>(kZClassBoundingBoxCns, pObject, pReference, false, false);
  // Kept so the old geometry can be deleted later, after the shape has been given its replacement.
  CZGeometry* pOld = pObject->GetGeometry();
  CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(m_World.m_Framework.CreateDataMap(kZClassMeshSurface));
  m_World.m_Framework.AddDataMap(pMesh, 0);
  ZFillCube(*pMesh, 0.5f);
  pObject->SetGeometry(pMesh);
  m_World.m_Framework.DeleteDataMap(pOld);
  // While the own volume was off, the geometry was swapped and the old one deleted. Switching it
  // on must therefore ask the shape for its current geometry and register as that one's reader,
  // not use one remembered from Init.
  pCns->SetUseOwnVolume(true);
  EXPECT_TRUE(pMesh->GetReaderProcessors().Contains(pCns));
  m_World.Tick();
  // As with the own boxes in the table above, 1 + 0.5 = 1.5 in x, which shows that the new mesh's
  // volume is really used.
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(1.5f, 0.1f, 0));
}

TEST(CZBoundingCnsStreamTest, FlagsRoundTripAndShortStreamsFail) {
  CZBoundingBoxCns box;
  // The two flags get opposite values, so reading them in the wrong order would be noticed.
  box.SetInside(true);
  box.SetUseOwnVolume(false);
  CZOMemoryStream out;
  out.SetVersion(3, 0, 48, 0);
  ASSERT_GE(box.WriteData(out), 0);
  // The upper bound is included: every shorter length must fail, and the last pass reads the full
  // stream.
  for (size_t n = 0; n <= static_cast<size_t>(out.GetSize()); ++n) {
    CZIMemoryStream in(out.GetData(), static_cast<int32_t>(n));
    in.SetVersion(3, 0, 48, 0);
    CZBoundingSphereCns back;  // one form for both
    int nResult = back.ReadData(in);
    if (n < static_cast<size_t>(out.GetSize())) {
      EXPECT_LT(nResult, 0) << n;
    } else {
      EXPECT_EQ(nResult, kZOk);
      EXPECT_TRUE(back.GetInside());
      EXPECT_FALSE(back.GetUseOwnVolume());
    }
  }
}
