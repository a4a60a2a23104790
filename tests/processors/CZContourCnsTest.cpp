// The contour constraint in a real framework: a cube's face or a closed curve
// as the contour, a point or a box footprint, sliding and following with its
// captured offsets, the parameters and their clamps, engagement by the radii
// of a generated constraint, deletion of what it references, and its stream
// form by version.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CZContourCns.h"
#include "CZGraphTestProcessor.h"
#include "CZIStream.h"
#include "CZMeshSurface.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPoseMixer.h"
#include "CZSubdivCurve.h"
#include "CZViewerFrameServices.h"
#include "IZFrameServices.h"
#include "ZDeformTestWorld.h"
#include "ZKinematicRelations.h"
#include "ZMeshFixture.h"

namespace {

// The default tolerance is 1e-3, which is still fine enough to tell the 0.002 shift of the scaling
// case below from no shift.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol = 1e-3f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], fTol) << "component " << k;
}

// A null object gives null here as well.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

class CZContourCnsTest : public ::testing::Test {
 protected:
  // A running clock: every tick is a full pass.
  void SetUp() override { m_World.StartClock(); }
  // A cube of half size h at the origin.
  CZShape* AddCube(float h) {
    // The world helper hands back the mesh of the new shape, and filling it puts the faces at -h
    // and +h on each axis.
    CZMeshSurface* pMesh = nullptr;
    CZShape* pShape = m_World.AddShape(&pMesh);
    ZFillCube(*pMesh, h);
    return pShape;
  }
  // An object with a state but no geometry. There is nothing to take a footprint from, so tests
  // that use it mostly switch the footprint off.
  CZNullObject* AddPoint(const CZVector3& position) {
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
  // A closed square curve of half size 1 in z = 0, clockwise or not.
  CZShape* AddSquareCurve(bool bClockwise) {
    CZFramework& framework = m_World.m_Framework;
    CZSubdivCurve* pCurve = static_cast<CZSubdivCurve*>(framework.CreateDataMap(kZClassSubdivCurve));
    framework.AddDataMap(pCurve, 0);
    // Counter-clockwise seen from +Z. The clockwise list starts at the same corner and runs
    // through the same points the other way, so the direction is the only difference.
    std::vector<CZVector3> corners = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    if (bClockwise) corners = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    for (const CZVector3& p : corners) pCurve->AppendPoint(p);
    // Closing adds the edge from the last corner back to the first, so four points bound a
    // complete square.
    pCurve->SetClosed(true);
    CZShape* pShape = static_cast<CZShape*>(framework.CreateObject(kZClassShape));
    CZFullKS* pState = static_cast<CZFullKS*>(framework.CreateProperty(kZClassFullKS));
    framework.AddProperty(pState, 0);
    pShape->SetKinematicState(pState);
    pShape->SetGeometry(pCurve);
    framework.AddObject(pShape, 0);
    m_World.m_pWorld->AddMember(pShape);
    return pShape;
  }
  // The constraint is returned in the world, enabled and with its default settings; the tests
  // change those afterwards.
  CZContourCns* Constrain(CZObject* pObject, CZObject* pTarget) {
    CZFramework& framework = m_World.m_Framework;
    CZContourCns* pCns = ZKindCast<CZContourCns>(framework.CreateProcessor(kZClassContourCns));
    // An ASSERT cannot be used here, because it returns without a value and this function has to
    // return one.
    EXPECT_NE(pCns, nullptr);
    // Made on demand and shared by the constraints that are put on the same state.
    CZPoseMixer* pMixer = ZKindCast<CZPoseMixer>(framework.GetPoseMixer(StateOf(pObject), 2000, true));
    pCns->Init(StateOf(pObject), pTarget, pMixer);
    framework.AddProcessorToCurrentWorld(pCns, true);
    return pCns;
  }
  int Count(int32_t nClassID) {
    int n = 0;
    const CZProcessorPtrFArray& list = m_World.m_pWorld->GetProcessors();
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetAt(i) && list.GetAt(i)->IsKindOf(nClassID)) ++n;
    return n;
  }

  CZDeformTestWorld m_World;
};

}  // namespace

TEST_F(CZContourCnsTest, SlidingPushesOntoTheFaceFromTheWrongSide) {
  struct Case {
    const char* szName;
    int32_t nFace;
    bool bKeepInside, bKeepHeight, bFootprint;
    // In the first case x goes from 3 to the edge at 1 and z from 5 to the plane at 1. Keeping
    // outside, x = 0.5 is 0.5 from the edge at x = 1 but 1 from those in y, so x moves. The
    // footprint of half size 0.5 needs its centre at 0.5 or less.
    CZVector3 start, expected;
  } cases[] = {
      {"point beyond the top face: onto its plane and edge", 2, true, false, false, {3, 0, 5}, {1, 0, 1}},
      {"point over the face: onto its plane only", 2, true, false, false, {0.5f, 0.2f, 5}, {0.5f, 0.2f, 1}},
      {"keep height: pushed in the plane only", 2, true, true, false, {3, 0, 5}, {1, 0, 5}},
      {"keep outside: out through the nearest edge", 2, false, false, false, {0.5f, 0, 3}, {1, 0, 1}},
      {"the +X face", 0, true, false, false, {5, 3, 0}, {1, 1, 0}},
      {"a footprint comes wholly inside", 2, true, false, true, {1.2f, 0, 3}, {0.5f, 0, 1}},
  };
  // One target serves all cases. Each case adds its own object and deletes its constraint at the
  // end, so no earlier constraint takes part in a later tick.
  CZShape* pTarget = AddCube(1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    CZObject* pObject = nullptr;
    if (c.bFootprint) {
      pObject = AddCube(0.5f);
      StateOf(pObject)->SetPosition(c.start);
    } else {
      pObject = AddPoint(c.start);
    }
    CZContourCns* pCns = Constrain(pObject, pTarget);
    pCns->SetUseFootprint(c.bFootprint);
    pCns->SetKeepInside(c.bKeepInside);
    pCns->SetKeepHeight(c.bKeepHeight);
    pCns->SetFace(c.nFace);
    // The fifth input is the constrained shape's geometry, which is read only for a footprint.
    EXPECT_EQ(pCns->GetNbInputs(), c.bFootprint ? 5 : 4);
    m_World.Tick();
    // The footprint case also ends with z = 1: the object's origin is put on the plane, not the
    // underside of its cube.
    ExpectNear(StateOf(pObject)->GetPosition(), c.expected);
    EXPECT_EQ(pCns->IsEngaged(), c.bKeepHeight) << "radii 0: engaged only with keep height";
    m_World.m_Framework.DeleteProcessor(pCns);
  }
}

TEST_F(CZContourCnsTest, AClockwiseCurveGivesTheCounterClockwiseResults) {
  for (bool bClockwise : {false, true}) {
    SCOPED_TRACE(bClockwise ? "clockwise" : "counter-clockwise");
    CZShape* pTarget = AddSquareCurve(bClockwise);
    // Outside in x and above the curve's plane: the result keeps y = 0.5, takes x = 1 from the
    // nearest edge and z = 0 from the plane.
    CZNullObject* pObject = AddPoint(CZVector3(3, 0.5f, 2));
    CZContourCns* pCns = Constrain(pObject, pTarget);
    pCns->SetUseFootprint(false);
    // The contour is not built by Init or the setters; the first tick gathers its four points.
    EXPECT_EQ(pCns->GetContourPointCount(), 0);
    m_World.Tick();
    EXPECT_EQ(pCns->GetContourPointCount(), 4);
    ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(1, 0.5f, 0));
    CZTypedValue limit;
    // While sliding, the constraint reports no limit on translation. When following, it reports a
    // fixed one, as the next test checks.
    EXPECT_EQ(pCns->GetAllowedTranslation(limit), kZLimitNone);
  }
}

TEST_F(CZContourCnsTest, FollowingKeepsTheOffsetsUntilTheFaceChangesSize) {
  CZShape* pTarget = AddCube(1.0f);
  CZNullObject* pObject = AddPoint(CZVector3(0.5f, 0, 1));
  CZContourCns* pCns = Constrain(pObject, pTarget);
  pCns->SetUseFootprint(false);
  pCns->SetFace(2);
  // Leaving the sliding state captures the offsets, so the face is chosen first. Measured from the
  // centre of the top face at (0,0,1), the point (0.5,0,1) has the offset (0.5,0,0).
  pCns->SetSliding(false);
  ExpectNear(pCns->GetOffsetPosition(), CZVector3(0.5f, 0, 0));
  EXPECT_EQ(pCns->GetFaceSize()[0], 2.0f);
  EXPECT_EQ(pCns->GetFaceSize()[1], 2.0f);
  CZTypedValue limit;
  EXPECT_EQ(pCns->GetAllowedTranslation(limit), kZLimitFixed);
  // Moved and turned, the target carries the object along.
  CZFullKS* pTargetState = StateOf(pTarget);
  // The face centre moves to (5,0,1), and the offset (0.5,0,0) puts the object at (5.5,0,1).
  pTargetState->SetPosition(CZVector3(5, 0, 0));
  m_World.Tick();
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(5.5f, 0, 1));
  CZOri quarter;
  quarter.SetEuler(0, 0, 1.5707963f);
  // The quarter turn makes the offset (0,0.5,0), hence (5,0.5,1). The object also takes over the
  // rotation, since following drives the orientation too.
  pTargetState->SetRotation(quarter);
  m_World.Tick();
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(5, 0.5f, 1));
  CZOri rotation;
  StateOf(pObject)->GetRotation(rotation);
  EXPECT_TRUE(rotation.Equals(quarter));
  // Within the snap tolerance the offsets hold.
  pTargetState->SetScale(CZVector3(1.004f, 1, 1));
  m_World.Tick();
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(5, 0.5f, 1));
  EXPECT_EQ(pCns->GetFaceSize()[0], 2.0f);
  // Shrunk beyond it, the object is pushed back into contact and captured anew.
  pTargetState->SetScale(CZVector3(0.25f, 1, 1));
  m_World.Tick();
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(5, 0.25f, 1));
  EXPECT_NEAR(pCns->GetFaceSize()[0], 0.5f, 1e-5f);
  EXPECT_NEAR(pCns->GetFaceSize()[1], 2.0f, 1e-5f);
  ExpectNear(pCns->GetOffsetPosition(), CZVector3(0.25f, 0, 0));
  // A second tick proves that the new offset and size belong together; otherwise the object would
  // be moved again.
  m_World.Tick();
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(5, 0.25f, 1));
}

TEST_F(CZContourCnsTest, ParametersClampAndLockWhileFollowing) {
  CZShape* pTarget = AddCube(1.0f);
  CZNullObject* pObject = AddPoint(CZVector3(0, 0, 1));
  CZContourCns* pCns = Constrain(pObject, pTarget);
  struct {
    // Face numbers are held to the range 0 to 5: 7 and 6 become 5, -1 becomes 0, and values within
    // the range stay.
    int32_t nSet, nExpected;
  } faces[] = {{7, 5}, {-1, 0}, {3, 3}, {6, 5}, {5, 5}};
  for (const auto& c : faces) {
    pCns->SetParamLong(kZParamContourFace, 0, c.nSet);
    EXPECT_EQ(pCns->GetParamLong(kZParamContourFace, 0), c.nExpected) << c.nSet;
  }
  // These settings shape how an object is pushed onto the contour. They are writable while sliding
  // and locked once the object follows with fixed offsets.
  const int32_t kLocked[] = {kZParamContourKeepInside, kZParamContourUseFootprint, kZParamContourKeepHeight};
  for (int32_t nParamID : kLocked) EXPECT_TRUE(pCns->IsParamWritable(nParamID)) << nParamID;
  EXPECT_TRUE(pCns->GetParamBool(kZParamContourKeepInside));
  EXPECT_TRUE(pCns->GetParamBool(kZParamContourUseFootprint));
  EXPECT_FALSE(pCns->GetParamBool(kZParamContourKeepHeight));
  EXPECT_TRUE(pCns->GetParamBool(kZParamContourSliding));
  // From here on the constraint follows.
  pCns->SetParamBool(kZParamContourSliding, false);
  for (int32_t nParamID : kLocked) {
    EXPECT_FALSE(pCns->IsParamWritable(nParamID)) << nParamID;
    // Tries to flip each value. The write must be ignored, so the checks after the loop expect the
    // same values as before.
    pCns->SetParamBool(nParamID, !pCns->GetParamBool(nParamID));
  }
  EXPECT_TRUE(pCns->GetParamBool(kZParamContourKeepInside));
  EXPECT_TRUE(pCns->GetParamBool(kZParamContourUseFootprint));
  EXPECT_FALSE(pCns->GetParamBool(kZParamContourKeepHeight));
  // The face and the sliding switch stay open, so a following constraint can still be moved to
  // another face or released.
  EXPECT_TRUE(pCns->IsParamWritable(kZParamContourFace));
  EXPECT_TRUE(pCns->IsParamWritable(kZParamContourSliding));
  // Following writes position and orientation; a manipulation slides and resumes following.
  int32_t nChannel = 0;
  pCns->GetOutput(0, nullptr, &nChannel);
  EXPECT_EQ(nChannel, kZPoseChannelPosOri);
  // Starts as true so that a false afterwards must come from the call: the constraint asks to stay
  // and slides for the duration of the manipulation.
  bool bRemove = true;
  pCns->SuspendForManipulation(bRemove);
  EXPECT_FALSE(bRemove);
  EXPECT_TRUE(pCns->IsSliding());
  pCns->GetOutput(0, nullptr, &nChannel);
  EXPECT_EQ(nChannel, kZPoseChannelPosition);
  // Following returns because it was the state before the suspension.
  pCns->ResumeAfterManipulation();
  EXPECT_FALSE(pCns->IsSliding());
}

TEST_F(CZContourCnsTest, AGeneratedConstraintLetsGoBeyondItsRadius) {
  CZShape* pTarget = AddCube(1.0f);
  CZNullObject* pObject = AddPoint(CZVector3(0.5f, 0, 1));
  // The face number 7 is out of range on purpose and comes back as 5. The last two arguments are
  // the first and second radius.
  IZConstraint* pMade =
      ZCreateContourConstraint(&m_World.m_Framework, pTarget, pObject, 7, 0, nullptr, 0.5f, 1.0f);
  CZContourCns* pCns = ZKindCast<CZContourCns>(pMade);
  ASSERT_NE(pCns, nullptr);
  EXPECT_TRUE(pCns->IsGenerated());
  EXPECT_TRUE(pCns->IsEnabled());
  EXPECT_EQ(pCns->GetFace(), 5);
  EXPECT_FALSE(pCns->IsSliding());
  EXPECT_EQ(pCns->GetFirstRadius(), 0.5f);
  EXPECT_EQ(pCns->GetSecondRadius(), 1.0f);
  // The -Z face lies in z = -1: engagement measures to the contact position there.
  pCns->SetFace(2);
  CZPoseMixer* pMixer = pCns->GetOutputMixer();
  CZViewerFrameServices services;
  struct {
    CZVector3 dragged;
    // Enabled, the second radius of 1 applies, measured to the nearest contact position. At x =
    // 1.8 that is the edge at x = 1, 0.8 away and engaged; at x = 2.4 it is 1.4 and not. Straight
    // above the face, z = 1.5 is 0.5 away and z = 2.5 is 1.5.
    bool bEngaged;
  } cases[] = {
      {{0.5f, 0, 1.5f}, true}, {{0.5f, 0, 2.5f}, false}, {{2.4f, 0, 1}, false}, {{1.8f, 0, 1}, true}};
  for (const auto& c : cases) {
    StateOf(pObject)->SetPosition(c.dragged);
    // Asked without a tick: the answer comes from the state's present position.
    EXPECT_EQ(pCns->IsEngaged(), c.bEngaged) << c.dragged[0] << "," << c.dragged[2];
    // A new list for each case, because the count is compared with exactly 0 or 1. An enabled
    // generated constraint is listed when it is not engaged.
    CZProcessorPtrFArray idle;
    services.CollectIdleGeneratedConstraints(pMixer, &idle);
    EXPECT_EQ(idle.GetCount(), c.bEngaged ? 0 : 1);
  }
  // Disabled, the first radius holds.
  m_World.m_Framework.DisableProcessor(pCns);
  StateOf(pObject)->SetPosition(CZVector3(0.5f, 0, 1.8f));
  EXPECT_FALSE(pCns->IsEngaged());
  StateOf(pObject)->SetPosition(CZVector3(0.5f, 0, 1.4f));
  EXPECT_TRUE(pCns->IsEngaged());
  CZProcessorPtrFArray idle;
  services.CollectIdleGeneratedConstraints(pMixer, &idle);
  EXPECT_EQ(idle.GetCount(), 0) << "only enabled constraints are listed";

  // Dragged by a manipulator beyond the second radius, the tick lets it go.
  m_World.m_Framework.EnableProcessor(pCns);
  // The services are global and this object is a local, so the old ones have to be put back before
  // the test ends.
  IZFrameServices* pOld = ZSetFrameServices(&services);
  CZGraphTestProcessor* pManipulator = new CZGraphTestProcessor();
  pManipulator->m_bManipulator = true;
  // The manipulator writes to the constraint's own mixer, which makes the constraint a candidate
  // for letting go in the tick.
  pManipulator->Writes(pMixer, kZPoseChannelPosition, 2000);
  m_World.m_Framework.AddProcessorToCurrentWorld(pManipulator, true);
  StateOf(pObject)->SetPosition(CZVector3(0.5f, 0, 1.5f));
  m_World.Tick();
  EXPECT_TRUE(pCns->IsEnabled()) << "within the second radius";
  // 1.5 from the face is beyond the second radius. The tick disables the constraint but does not
  // delete it, so pCns can still be asked.
  StateOf(pObject)->SetPosition(CZVector3(0.5f, 0, 2.5f));
  m_World.Tick();
  EXPECT_FALSE(pCns->IsEnabled());
  ZSetFrameServices(pOld);
}

TEST_F(CZContourCnsTest, ClonesAndGoesWithWhatItReads) {
  CZShape* pTarget = AddCube(1.0f);
  CZNullObject* pObject = AddPoint(CZVector3(0.5f, 0, 1));
  CZContourCns* pCns = Constrain(pObject, pTarget);
  // Settings away from the defaults show that the clone copies them. The face is set before
  // following starts, because the offsets are captured then.
  pCns->SetKeepInside(false);
  pCns->SetFace(4);
  pCns->SetSliding(false);
  // Well away from the first object, so offsets captured at this place would differ from the
  // copied ones.
  CZNullObject* pOther = AddPoint(CZVector3(0, 3, 0));
  // The clone is already in the world and enabled when it is returned, which the count of 2
  // confirms.
  CZContourCns* pClone = ZKindCast<CZContourCns>(pCns->CloneTo(StateOf(pOther)));
  ASSERT_NE(pClone, nullptr);
  EXPECT_EQ(pClone->GetTarget(), pTarget);
  EXPECT_FALSE(pClone->GetKeepInside());
  EXPECT_EQ(pClone->GetFace(), 4);
  EXPECT_FALSE(pClone->IsSliding());
  ExpectNear(pClone->GetOffsetPosition(), pCns->GetOffsetPosition());
  EXPECT_TRUE(pClone->IsEnabled());
  EXPECT_EQ(Count(kZClassContourCns), 2);
  // Deleting the constrained object takes its constraint; deleting the target takes the rest.
  m_World.m_Framework.DeleteObject(pOther, true);
  EXPECT_EQ(Count(kZClassContourCns), 1);
  m_World.m_Framework.DeleteObject(pTarget, true);
  EXPECT_EQ(Count(kZClassContourCns), 0);
  // There is nothing left to compare; the tick only has to run without reaching the deleted
  // objects.
  m_World.Tick();
}

namespace {

// The data as a stream of the version carries it, after the constraint's own part.
std::vector<uint8_t> ContourData(CZContourCns& cns, int16_t nBuild, uint8_t nFlags, int nFace,
                                 float fOffsetX) {
  // Builds the stream by hand, so older forms can be tested although the class itself may write
  // another. The order of the writes is the order in which ReadData takes the fields.
  CZOMemoryStream out;
  out.SetVersion(3, 0, nBuild, 0);
  // The qualified call writes just the base class's part and bypasses the constraint's own
  // WriteData.
  EXPECT_GE(cns.CZMixableProcessor::WriteData(out), 0);
  if (nBuild >= 38) out.WriteBool(false);  // not generated
  // Before build 25 the flags fill a whole int, afterwards one byte. The generated mark and the
  // face come with build 38.
  if (nBuild < 25) {
    out.WriteInt(nFlags);
  } else {
    out.WriteByte(nFlags);
  }
  if (nBuild >= 38) out.WriteByte(static_cast<uint8_t>(nFace));
  // Bit 3 is the sliding flag. A sliding constraint has no offsets in the stream, so they follow
  // only when the bit is clear, and only from build 48.
  if (nBuild >= 48 && !(nFlags & 8)) {
    CZVector3(fOffsetX, 2, 3).Write(out);
    CZOri().Write(out);
    out.WriteFloat(4);
    out.WriteFloat(5);
  }
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// nSize may be smaller than the data, which lets the caller offer a stream cut short. The build
// must be the one the bytes were made with, as it decides which fields are expected.
int ReadContour(CZContourCns& cns, const std::vector<uint8_t>& bytes, int16_t nBuild, size_t nSize) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(nSize));
  in.SetVersion(3, 0, nBuild, 0);
  return cns.ReadData(in);
}

}  // namespace

TEST(CZContourCnsStreamTest, FieldsByVersion) {
  struct {
    int16_t nBuild;
    uint8_t nFlags;  // bit 0 keep inside, 1 footprint, 2 keep height, 3 sliding
    int nFace;
    bool bKeepInside, bFootprint, bKeepHeight, bSliding;
    // Builds 25 to 47 come back sliding even with bit 3 clear; from 48 the bit decides. Flags 5
    // mean keep inside and keep height. Faces 7 and 6 are clamped to 5, and before build 38 there
    // is no face, so it stays 0.
    int32_t nFaceExpected;
  } cases[] = {
      {24, 0, 0, true, true, false, true, 0},  // an ignored word: the defaults stay
      {25, 1, 0, true, false, false, true, 0},     {37, 2, 0, false, true, false, true, 0},
      {38, 5, 3, true, false, true, true, 3},      {47, 4, 7, false, false, true, true, 5},
      {48, 8 | 2, 6, false, true, false, true, 5}, {48, 1, 2, true, false, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nBuild);
    CZContourCns source;
    std::vector<uint8_t> bytes = ContourData(source, c.nBuild, c.nFlags, c.nFace, 1.0f);
    CZContourCns back;
    ASSERT_EQ(ReadContour(back, bytes, c.nBuild, bytes.size()), kZOk);
    EXPECT_EQ(back.GetKeepInside(), c.bKeepInside);
    EXPECT_EQ(back.GetUseFootprint(), c.bFootprint);
    EXPECT_EQ(back.GetKeepHeight(), c.bKeepHeight);
    EXPECT_EQ(back.IsSliding(), c.bSliding);
    EXPECT_EQ(back.GetFace(), c.nFaceExpected);
    // Offsets are in the data only for a following constraint. The values are those ContourData
    // wrote: (1,2,3), and 5 as the second face size.
    if (!c.bSliding) {
      EXPECT_EQ(back.GetOffsetPosition(), CZVector3(1, 2, 3));
      EXPECT_EQ(back.GetFaceSize()[1], 5.0f);
    }
    // Cuts the data after each possible number of bytes. A negative result is required for all of
    // them, so no field may be quietly taken as missing. A fresh constraint is used each time to
    // keep the attempts apart.
    for (size_t n = 0; n < bytes.size(); ++n) {
      CZContourCns cut;
      EXPECT_LT(ReadContour(cut, bytes, c.nBuild, n), 0) << n;
    }
  }
  // A non-finite offset is a read error; the newest form reads back what it wrote.
  CZContourCns source;
  // Flags 1 leave bit 3 clear, so the offsets are part of the data and the NaN is really read.
  std::vector<uint8_t> bytes = ContourData(source, 48, 1, 2, std::nanf(""));
  CZContourCns back;
  EXPECT_EQ(ReadContour(back, bytes, 48, bytes.size()), kZReadError);
  CZContourCns written;
  written.SetFace(4);
  written.SetKeepInside(false);
  CZOMemoryStream out;
  out.SetVersion(3, 0, 48, 0);
  ASSERT_GE(written.WriteData(out), 0);
  // Reads straight from the writer's buffer, so out has to stay alive and unchanged until the read
  // is done.
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(3, 0, 48, 0);
  CZContourCns read;
  ASSERT_EQ(read.ReadData(in), kZOk);
  EXPECT_EQ(read.GetFace(), 4);
  EXPECT_FALSE(read.GetKeepInside());
}

TEST_F(CZContourCnsTest, AGeometryDeletedWhileTheFootprintIsOffIsNotTouched) {
  CZShape* pTarget = AddCube(1.0f);
  CZShape* pObject = AddCube(0.25f);
  StateOf(pObject)->SetPosition(CZVector3(3, 0, 2));
  CZContourCns* pCns = Constrain(pObject, pTarget);
  pCns->SetFace(2);
  // Drops the geometry from the inputs, so the constraint is no longer registered as a reader of
  // it.
  pCns->SetUseFootprint(false);
  EXPECT_EQ(pCns->GetNbInputs(), 4);
  // The shape's geometry is replaced and the old one deleted while nothing joined it.
  CZGeometry* pOld = pObject->GetGeometry();
  CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(m_World.m_Framework.CreateDataMap(kZClassMeshSurface));
  m_World.m_Framework.AddDataMap(pMesh, 0);
  ZFillCube(*pMesh, 0.5f);
  pObject->SetGeometry(pMesh);
  m_World.m_Framework.DeleteDataMap(pOld);
  // The geometry has to be fetched anew from the shape here. A pointer kept from before would lead
  // to the deleted mesh.
  pCns->SetUseFootprint(true);
  ASSERT_EQ(pCns->GetNbInputs(), 5);
  CZEntity* pInput = nullptr;
  pCns->GetInput(4, &pInput, nullptr);
  EXPECT_EQ(pInput, pMesh);
  m_World.Tick();
  // The new cube's half size of 0.5 leaves room up to x = 0.5. The old one of 0.25 would have
  // stopped at 0.75, so the number shows which mesh was used.
  ExpectNear(StateOf(pObject)->GetPosition(), CZVector3(0.5f, 0, 1));
  pCns->SetUseFootprint(false);
  // Switching the footprint off has to undo the link on both sides, including the entry in the
  // mesh's own list of readers.
  EXPECT_FALSE(pMesh->GetReaderProcessors().Contains(pCns));
}
