// The bend-deform, push-surface and colour-shift actions on a real framework:
// when they make a deformer, the copy geometry they put in front of it and
// take away again (and only it), the release with and without a fade, the
// parameter rules, and a loaded world whose mouse sensor dents a shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZBehavior.h"
#include "CZBendDeform.h"
#include "CZBendDeformAction.h"
#include "CZColorShiftAction.h"
#include "CZCopyGeometry.h"
#include "CZInterfacePersister.h"
#include "CZMaterial.h"
#include "CZMouseSensor.h"
#include "CZOStream.h"
#include "CZPushSurfaceAction.h"
#include "CZPushSurfaceDeform.h"
#include "CZWorldStreamBuilder.h"
#include "ZDeformTestWorld.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Writes the geometry and nothing else; not in any world.
class CZPlainWriter : public CZProcessor {
 public:
  int32_t GetClassID() const override { return 1006; }
  void* GetSelf() override { return this; }
  // Succeeds without touching a vertex, so its place in a mesh's writer list is all it
  // contributes.
  int Evaluate() override { return kZOk; }
};

// Compares the four channels exactly, without a tolerance, because a colour that is stored and
// given back goes through no arithmetic.
bool SameColor(const CZColor& a, const CZColor& b) {
  for (int k = 0; k < 4; ++k)
    if (a.m_fRGBA[k] != b.m_fRGBA[k]) return false;
  return true;
}

// Adds each IsKindOf answer as 0 or 1, so processors of derived classes are counted as well.
int Count(CZWorld* pWorld, int32_t nClassID) {
  int n = 0;
  for (int i = 0; i < pWorld->GetProcessors().GetCount(); ++i)
    n += pWorld->GetProcessors().GetAt(i)->IsKindOf(nClassID);
  return n;
}

class CZDeformActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pShape = m_World.AddShape(&m_pMesh);
    ZFillGrid(*m_pMesh, 8, 2.0f);
    // Taken after the grid is filled and before any action starts, so this is the shape a finished
    // release has to restore.
    m_Rest = CZDeformTestWorld::Positions(m_pMesh);
  }
  // The class id has to name a T or a class derived from it, since the cast result is used at
  // once. The action gets its framework before it joins the world.
  template <class T>
  T* MakeAction(int32_t nClassID) {
    T* pAction = ZKindCast<T>(m_World.m_Framework.GetEntityFactory()->CreateAction(nClassID));
    pAction->SetUniverseMgr(&m_World.m_Framework);
    m_World.m_Framework.AddAction(pAction, 0);
    return pAction;
  }
  // Sets the wall clock before the tick, so that the frame is worked out for that second. From one
  // StartClock to the next, callers never pass an earlier second than before.
  void TickAt(int32_t nSeconds) {
    m_World.SetWallClock(nSeconds);
    m_World.Tick();
  }

  CZDeformTestWorld m_World;
  CZShape* m_pShape = nullptr;
  CZMeshSurface* m_pMesh = nullptr;
  std::vector<CZVector3> m_Rest;
};

TEST_F(CZDeformActionsTest, StartNeedsTheClockAndMakesOneDeformer) {
  struct {
    int32_t nAction;
    int32_t nDeformer;
  } const cases[] = {{kZClassBendDeformAction, kZClassBendDeform},
                     {kZClassPushSurfaceAction, kZClassPushSurfaceDeform}};
  for (const auto& c : cases) {
    CZAction* pAction = MakeAction<CZAction>(c.nAction);
    ASSERT_NE(pAction, nullptr);
    EXPECT_EQ(pAction->GetDefaultEdgeMode(), 2);
    EXPECT_TRUE(pAction->IsEdgeModeAllowed(2));
    EXPECT_FALSE(pAction->IsEdgeModeAllowed(1));
    EXPECT_EQ(pAction->GetDefaultStopKind(), 2);
    if (auto* p = ZKindCast<CZBendDeformAction>(pAction)) p->SetShape(m_pShape);
    if (auto* p = ZKindCast<CZPushSurfaceAction>(pAction)) p->SetShape(m_pShape);
    EXPECT_EQ(pAction->GetTarget(0), m_pShape);
    // Counted anew for each case, because the first case may leave a copy geometry behind. A start
    // without the clock must not alter the number, whatever it is.
    const int nCopies = Count(m_World.m_pWorld, kZClassCopyGeometry);
    pAction->Start(0.0f);
    // The Start before it made nothing, so this Stop has to cope with having no deformer to
    // release.
    pAction->Stop();
    EXPECT_EQ(Count(m_World.m_pWorld, c.nDeformer), 0);
    EXPECT_EQ(Count(m_World.m_pWorld, kZClassCopyGeometry), nCopies);
    m_World.StartClock();
    pAction->Start(0.0f);
    // A second Start during a running gesture must keep the deformer it finds; making another
    // would raise the count to 2.
    pAction->Start(0.0f);
    EXPECT_EQ(Count(m_World.m_pWorld, c.nDeformer), 1);
    // One copy in front: the bend's, which the push then shares.
    EXPECT_EQ(Count(m_World.m_pWorld, kZClassCopyGeometry), 1);
    // Separate positions go with the copy geometry: in use while it stands in front of the
    // deformer, and given up when the release removes it.
    EXPECT_TRUE(m_pMesh->UsesSeparatePositions());
    // Reset while bending deletes the deformer outright.
    pAction->Reset();
    EXPECT_EQ(Count(m_World.m_pWorld, c.nDeformer), 0);
    // Ends the running clock. Otherwise the next case's first Start would already make a deformer,
    // and its checks for zero would fail.
    m_World.m_Framework.PauseWorld();
  }
}

TEST_F(CZDeformActionsTest, ReleaseAtOnceOrAfterTheFadeAndOnlyTheCopyGoes) {
  // The two rates take different paths: with 0 the deformer is removed inside Stop, with 0.5 it
  // stays and is removed by a later tick.
  for (float fRelease : {0.0f, 0.5f}) {
    // A writer the copy geometry follows in the list: it must outlive the finish.
    CZPlainWriter writer;
    m_pMesh->AddWriterProcessor(&writer);
    m_World.StartClock();
    CZPushSurfaceAction* pAction = MakeAction<CZPushSurfaceAction>(kZClassPushSurfaceAction);
    pAction->SetShape(m_pShape);
    pAction->SetParamFloat(kZParamPushActionPressRate, 0, 1.0f);
    pAction->SetParamFloat(kZParamPushActionReleaseRate, 0, fRelease);
    pAction->Start(0.0f);
    ASSERT_NE(pAction->GetDeformer(), nullptr);
    // Two ticks one second apart give the press time to act. The mesh must have left its rest
    // shape, or the comparison after the release would prove nothing.
    TickAt(10);
    TickAt(11);
    EXPECT_NE(CZDeformTestWorld::Positions(m_pMesh), m_Rest);
    pAction->Stop();
    if (fRelease == 0.0f) {
      EXPECT_EQ(pAction->GetDeformer(), nullptr);
    } else {
      EXPECT_NE(pAction->GetDeformer(), nullptr);
      // Nobody calls the action again during the fade; the ticks alone must finish it. The loop
      // ends when the deformer is gone and gives up after four ticks, t = 12 to 15.
      for (int32_t t = 12; t < 16 && pAction->GetDeformer(); ++t) TickAt(t);
      EXPECT_EQ(pAction->GetDeformer(), nullptr);
    }
    EXPECT_FALSE(pAction->IsReleasing());
    EXPECT_EQ(Count(m_World.m_pWorld, kZClassPushSurfaceDeform), 0);
    EXPECT_EQ(Count(m_World.m_pWorld, kZClassCopyGeometry), 0);
    EXPECT_FALSE(m_pMesh->UsesSeparatePositions());
    ASSERT_EQ(m_pMesh->GetWriterProcessors().GetCount(), 1);
    EXPECT_EQ(m_pMesh->GetWriterProcessors().GetAt(0), &writer);
    // Compared exactly, so a fade may not leave even a small remainder in a vertex.
    EXPECT_EQ(CZDeformTestWorld::Positions(m_pMesh), m_Rest) << fRelease;
    // The writer is local to the loop body, so it has to leave the mesh's list before this pass
    // ends and destroys it.
    m_pMesh->RemoveWriterProcessor(&writer);
    m_World.m_Framework.PauseWorld();
  }
}

TEST_F(CZDeformActionsTest, TheBendFollowsThePointerAndRelaxes) {
  m_World.StartClock();
  CZBendDeformAction* pAction = MakeAction<CZBendDeformAction>(kZClassBendDeformAction);
  pAction->SetShape(m_pShape);
  pAction->SetParamFloat(kZParamBendActionLength, 0, 1.0f);
  pAction->SetParamFloat(kZParamBendActionAttack, 0, 1.0f);
  pAction->SetParamFloat(kZParamBendActionRelease, 0, 0.5f);
  pAction->Start(0.0f);
  CZBendDeform* pBend = ZKindCast<CZBendDeform>(pAction->GetDeformer());
  ASSERT_NE(pBend, nullptr);
  EXPECT_TRUE(pBend->IsInteractive());
  // Start hands the action's length on to the bend it makes. The angle is different: it comes from
  // the pointer's movement below.
  EXPECT_FLOAT_EQ(pBend->GetParamFloat(kZParamBendLength, 0), 1.0f);
  // Drag along +x over a few frames.
  TickAt(10);
  for (int32_t t = 11; t < 14; ++t) {
    // The pointer moves before the tick that is to notice it. For t = 11, 12 and 13 it stands at x
    // = 0.5, 1.0 and 1.5, so each frame sees a further step of the drag.
    m_World.PointAtWorld(CZVector3(static_cast<float>(t - 10) * 0.5f, 0.0f, 0.0f));
    TickAt(t);
  }
  EXPECT_NE(pBend->GetParamFloat(kZParamBendAngle, 0), 0.0f);
  EXPECT_NE(CZDeformTestWorld::Positions(m_pMesh), m_Rest);
  pAction->Stop();
  // With a release rate of 0.5, Stop only begins the relaxing and the deformer is still at work.
  // The loop allows it six ticks, t = 14 to 19.
  EXPECT_TRUE(pAction->IsReleasing());
  for (int32_t t = 14; t < 20 && pAction->GetDeformer(); ++t) TickAt(t);
  EXPECT_EQ(pAction->GetDeformer(), nullptr);
  EXPECT_EQ(CZDeformTestWorld::Positions(m_pMesh), m_Rest);
  EXPECT_EQ(Count(m_World.m_pWorld, kZClassCopyGeometry), 0);
}

// Deletes an object under a running gesture and then carries on with ticks, Stop and Reset.
// Nothing is compared: getting to the end without a crash is the result.
TEST_F(CZDeformActionsTest, DeletingWhatAPushUsesMidGestureIsSafe) {
  struct {
    const char* szCase;
    int nWhat;  // 1 the shape, 2 the deformer
  } const cases[] = {{"shape", 1}, {"deformer", 2}};
  for (const auto& c : cases) {
    CZMeshSurface* pMesh = nullptr;
    // Each case brings its own shape, because the shape case deletes the one it uses.
    CZShape* pShape = m_World.AddShape(&pMesh);
    ZFillGrid(*pMesh, 4, 2.0f);
    m_World.StartClock();
    // In the shape case both gestures are running when the shape goes. In the deformer case a
    // deformer is deleted right after its action's first tick, before the next action starts.
    for (int32_t nClass : {kZClassPushSurfaceAction, kZClassBendDeformAction}) {
      CZAction* pAction = MakeAction<CZAction>(nClass);
      if (auto* p = ZKindCast<CZBendDeformAction>(pAction)) p->SetShape(pShape);
      if (auto* p = ZKindCast<CZPushSurfaceAction>(pAction)) p->SetShape(pShape);
      pAction->Start(0.0f);
      TickAt(30);
      if (c.nWhat == 2) {
        CZWorld* pWorld = m_World.m_pWorld;
        // Runs from the end because a deletion can shorten the list; going forwards would then
        // skip the entry that moves into the freed place.
        for (int i = pWorld->GetProcessors().GetCount() - 1; i >= 0; --i) {
          CZProcessor* p = pWorld->GetProcessors().GetAt(i);
          if (p->IsKindOf(kZClassPushSurfaceDeform) || p->IsKindOf(kZClassBendDeform))
            m_World.m_Framework.DeleteProcessor(p);
        }
      }
    }
    if (c.nWhat == 1) m_World.m_Framework.DeleteEntity(pShape);
    TickAt(31);
    CZWorld* pWorld = m_World.m_pWorld;
    // The actions now outlive the shape or deformer they worked with, so Stop, and Reset after it,
    // must notice the loss. The ticks in between give delayed work a chance to run.
    for (int i = 0; i < pWorld->GetActions().GetCount(); ++i) pWorld->GetActions().GetAt(i)->Stop();
    TickAt(32);
    TickAt(33);
    for (int i = 0; i < pWorld->GetActions().GetCount(); ++i) pWorld->GetActions().GetAt(i)->Reset();
    TickAt(34);
    SUCCEED() << c.szCase;
    m_World.m_Framework.PauseWorld();
  }
}

TEST_F(CZDeformActionsTest, BendActionParameters) {
  CZBendDeformAction action;
  struct {
    CZVector3 axis;
    int32_t nPreset;
  } const reads[] = {{{0, 0, -1.0005f}, 5}, {{0.7f, 0.7f, 0}, 6}, {{1, 0, 0}, 0}, {{0, -0.9995f, 0}, 4}};
  // The preset is worked out from the axis: 0 to 2 stand for +x, +y and +z, 3 to 5 for their
  // negatives, and 6 for a custom axis. A small deviation is tolerated: -1.0005 on z still reads
  // as 5 and -0.9995 on y as 4, while (0.7, 0.7, 0) matches no main axis and reads as 6.
  for (const auto& r : reads) {
    action.SetParamVct3(kZParamBendActionAxis, 0, r.axis);
    EXPECT_EQ(action.GetParamLong(kZParamBendActionAxisPreset, 0), r.nPreset);
  }
  action.SetParamVct3(kZParamBendActionAxis, 0, CZVector3(0.7f, 0.7f, 0));
  action.SetParamLong(kZParamBendActionAxisPreset, 0, 6);  // custom stays
  CZVector3 axis;
  action.GetParamVct3(kZParamBendActionAxis, 0, axis);
  EXPECT_EQ(axis, CZVector3(0.7f, 0.7f, 0));
  struct {
    int32_t nWrite;
    CZVector3 axis;
  } const writes[] = {{3, {-1, 0, 0}}, {6, {1, 1, 1}},  {6, {1, 1, 1}},
                      {2, {0, 0, 1}},  {77, {0, 0, 1}}, {4, {0, -1, 0}}};
  // The rows build on one another. Writing 6 while the axis is a preset moves it to (1, 1, 1), so
  // that it reads as custom; a second 6 finds a custom axis and leaves it alone. 77 is no preset,
  // so the (0, 0, 1) of the row before stays.
  for (const auto& w : writes) {
    action.SetParamLong(kZParamBendActionAxisPreset, 0, w.nWrite);
    action.GetParamVct3(kZParamBendActionAxis, 0, axis);
    EXPECT_EQ(axis, w.axis) << w.nWrite;
  }
  // A zero vector has no direction and is refused, so the axis from the last row above remains.
  action.SetParamVct3(kZParamBendActionAxis, 0, CZVector3(0, 0, 0));
  action.GetParamVct3(kZParamBendActionAxis, 0, axis);
  EXPECT_EQ(axis, CZVector3(0, -1, 0));

  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct {
    int32_t nParam;
    float fValue;
    float fStored;
  } const floats[] = {
      {kZParamBendActionMinAngle, 10.0f, 6.2831855f}, {kZParamBendActionMinAngle, -1.0f, -1.0f},
      {kZParamBendActionMaxAngle, -5.0f, -1.0f},      {kZParamBendActionMaxAngle, 2.0f, 2.0f},
      {kZParamBendActionLength, -3.0f, 0.0f},         {kZParamBendActionAttack, 2.0f, 1.0f},
      {kZParamBendActionAttack, kNaN, 1.0f},          {kZParamBendActionRelease, -1.0f, 0.0f},
      {kZParamBendActionRelease, kNaN, 0.0f},         {kZParamBendActionLength, kNaN, 0.0f}};
  // The order of the rows matters. A minimum of 10 is capped at 2 pi; a maximum of -5 is raised to
  // -1, the minimum stored just before. Attack 2 comes down to 1, and a negative length or release
  // becomes 0. After a NaN, the value from the earlier row is still read.
  for (const auto& f : floats) {
    action.SetParamFloat(f.nParam, 0, f.fValue);
    EXPECT_FLOAT_EQ(action.GetParamFloat(f.nParam, 0), f.fStored) << f.nParam << " " << f.fValue;
  }
  EXPECT_EQ(action.GetParamType(kZParamBendActionAxisPreset), 3u);
  EXPECT_EQ(action.GetParamType(kZParamBendActionCentre), 15u);
}

TEST_F(CZDeformActionsTest, BendActionStreamFormsOldAndNewAndHostileFloats) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct {
    int16_t nMajor, nBuild;
    float fLength;
    int nResult;
  } const cases[] = {{5, 94, 3.0f, kZOk}, {1, 803, 3.0f, kZOk}, {5, 94, kNaN, kZReadError}};
  for (const auto& c : cases) {
    CZBendDeformAction source;
    CZOMemoryStream out;
    ZPrepareStreamFile(out, c.nMajor, 0, c.nBuild);
    // The fields are written by hand so that the test controls layout and values: the base
    // action's data, centre, axis, the two angles, then length, attack and release.
    source.CZAction::WriteData(out);
    CZVector3(1, 2, 3).Write(out);
    CZVector3(0, 1, 0).Write(out);
    out.WriteFloat(-1.0f);
    out.WriteFloat(1.5f);
    // The reader has to step over this value. If it did not, the length would read as 42 and the
    // attack as 3.
    if (c.nBuild == 803) out.WriteFloat(42.0f);  // the older layout's extra float
    for (float f : {c.fLength, 0.25f, 0.75f}) out.WriteFloat(f);
    CZWorldStreamReader reader(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), c.nMajor,
                               0, c.nBuild);
    CZBendDeformAction read;
    const int nResult = read.ReadData(reader.Stream());
    // Any non-negative result counts as success and is folded into kZOk, while a failure must
    // match its code exactly.
    EXPECT_EQ(nResult >= 0 ? kZOk : nResult, c.nResult) << c.nBuild;
    if (c.nResult != kZOk) {
      // The NaN stood in the length field, so a length of 0 shows that it was not stored.
      EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamBendActionLength, 0), 0.0f);
      continue;
    }
    CZVector3 centre;
    read.GetParamVct3(kZParamBendActionCentre, 0, centre);
    EXPECT_EQ(centre, CZVector3(1, 2, 3));
    // No preset is in the stream; 1 follows from the axis (0, 1, 0) that was read.
    EXPECT_EQ(read.GetParamLong(kZParamBendActionAxisPreset, 0), 1);
    EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamBendActionMaxAngle, 0), 1.5f);
    EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamBendActionLength, 0), 3.0f);
    EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamBendActionAttack, 0), 0.25f);
    EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamBendActionRelease, 0), 0.75f);
  }
}

TEST_F(CZDeformActionsTest, PushActionParameters) {
  CZPushSurfaceAction action;
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct {
    int32_t nParam;
    float fValue;
    float fStored;
  } const cases[] = {{kZParamPushActionFirstSize, 0.05f, 0.1f},  {kZParamPushActionSecondSize, 0.3f, 0.3f},
                     {kZParamPushActionDepth, -1.0f, 0.0f},      {kZParamPushActionPressRate, 2.0f, 1.0f},
                     {kZParamPushActionPressRate, kNaN, 1.0f},   {kZParamPushActionReleaseRate, -2.0f, 0.0f},
                     {kZParamPushActionReleaseRate, kNaN, 0.0f}, {kZParamPushActionFirstSize, kNaN, 0.1f}};
  // The first size has a floor of 0.1, so 0.05 is raised to it. Depth stops at 0, and the rates
  // stay between 0 and 1. After a NaN, the value from the earlier row is still read.
  for (const auto& c : cases) {
    action.SetParamFloat(c.nParam, 0, c.fValue);
    EXPECT_FLOAT_EQ(action.GetParamFloat(c.nParam, 0), c.fStored) << c.nParam << " " << c.fValue;
  }
  // A stream float that is not a number is a read error.
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  action.CZAction::WriteData(out);
  for (float f : {0.2f, 0.2f, kNaN, 0.5f, 0.5f}) out.WriteFloat(f);
  CZWorldStreamReader reader(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), 5, 0, 94);
  CZPushSurfaceAction read;
  EXPECT_EQ(read.ReadData(reader.Stream()), kZReadError);
  // The NaN is the third float, so the first size was read before the failure and keeps its 0.2: a
  // failed read does not undo the fields already taken.
  EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamPushActionFirstSize, 0), 0.2f);
}

TEST_F(CZDeformActionsTest, ColourShiftGivesTheMainColourBack) {
  CZColorShiftAction* pAction = MakeAction<CZColorShiftAction>(kZClassColorShiftAction);
  ASSERT_NE(pAction, nullptr);
  pAction->Start(0.0f);  // no material: nothing
  pAction->Stop();
  CZMaterial* pMaterial = static_cast<CZMaterial*>(m_World.m_Framework.CreateProperty(kZClassMaterial));
  m_World.m_Framework.AddProperty(pMaterial, 0);
  pMaterial->SetMainColor(CZColor(0.9f, 0.5f, 0.1f, 1.0f));
  pAction->SetMaterial(pMaterial);
  pAction->SetShiftColor(CZColor(0.0f, 1.0f, 0.0f, 1.0f));
  // Start swaps the colour at once, with no tick needed, and keeps the old main colour so that
  // Stop can put it back unchanged.
  pAction->Start(0.0f);
  EXPECT_TRUE(SameColor(pMaterial->GetMainColor(), CZColor(0.0f, 1.0f, 0.0f, 1.0f)));
  pAction->Stop();
  EXPECT_TRUE(SameColor(pMaterial->GetMainColor(), CZColor(0.9f, 0.5f, 0.1f, 1.0f)));
  EXPECT_EQ(pAction->GetData(0), pMaterial);
  pAction->Reset();
  EXPECT_EQ(pAction->GetMaterial(), nullptr);
}

// A world written by the persister and read into another framework.
class CZDeformWorldLoadTest : public testing::Test {
 protected:
  // The version written here must be the one Load gives its reader, because the layout of the
  // stored data depends on it.
  std::vector<uint8_t> Write() {
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 5, 0, 94);
    EXPECT_EQ(m_Source.m_Framework.GetPersister()->WriteWorld(out), kZOk);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
  }
  CZWorld* Load(const std::vector<uint8_t>& bytes) {
    CZWorldStreamReader reader(bytes, 5, 0, 94);
    EXPECT_GE(m_Target.m_Framework.GetPersister()->ReadWorld(reader.Stream()), 0);
    CZUniverse* pUniverse = m_Target.m_Framework.GetUniverse();
    // The framework already has a world of its own, so the loaded one is taken from the end of the
    // list.
    return pUniverse->GetWorld(pUniverse->GetWorldCount() - 1);
  }
  // Answers the first match in list order, or null. Null is a useful answer too: it shows that a
  // loaded world has no copy geometry.
  template <class T>
  static T* Find(const CZProcessorPtrFArray& list) {
    for (int i = 0; i < list.GetCount(); ++i)
      if (T* p = ZKindCast<T>(list.GetAt(i))) return p;
    return nullptr;
  }

  CZDeformTestWorld m_Source;
  CZDeformTestWorld m_Target;
};

TEST_F(CZDeformWorldLoadTest, AStoredBendLoadsByTagAndTheTickBends) {
  CZMeshSurface* pMesh = nullptr;
  CZShape* pShape = m_Source.AddShape(&pMesh);
  // The vertices lie at the end of the bent length, beyond it and below its start, one for each
  // region the bend treats differently.
  ZFillMesh(*pMesh, {{0, 5, 0}, {0, 8, 0}, {1, -1, 0}}, {{0, 1, 2}}, {});
  CZBendDeform* pBend = ZKindCast<CZBendDeform>(m_Source.m_Framework.CreateProcessor(kZClassBendDeform));
  pBend->Bind(pShape->GetGeometry());
  pBend->SetParamFloat(kZParamBendLength, 0, 5.0f);
  pBend->SetParamFloat(kZParamBendAngle, 0, kPi / 2);
  m_Source.m_Framework.AddProcessorToCurrentWorld(pBend, true);
  CZWorld* pWorld = Load(Write());
  ASSERT_NE(pWorld, nullptr);
  CZBendDeform* pLoaded = Find<CZBendDeform>(pWorld->GetProcessors());
  ASSERT_NE(pLoaded, nullptr);
  ASSERT_NE(pLoaded->GetTargetGeometry(), nullptr);
  // No copy geometry is added to a world that stored none.
  EXPECT_EQ(Find<CZCopyGeometry>(pWorld->GetProcessors()), nullptr);
  // The angle comes from the stored world and no action takes part, so a single tick with the
  // clock running has to bend the mesh.
  m_Target.StartClock();
  m_Target.Tick();
  const auto p = CZDeformTestWorld::Positions(pLoaded->GetTargetGeometry());
  // A length of 5 bent through pi / 2 has the radius 5 / (pi / 2) = 10 / pi, about 3.183. The
  // vertex at height 5 ends the arc at (R, R). The one at 8 lies 3 beyond it and continues
  // straight along x to R + 3. The one at -1 comes before the bend and keeps its place.
  const float R = 10.0f / kPi;
  EXPECT_NEAR(p[0][0], R, 1e-4f);
  EXPECT_NEAR(p[0][1], R, 1e-4f);
  EXPECT_NEAR(p[1][0], R + 3, 1e-4f);
  EXPECT_EQ(p[2], CZVector3(1, -1, 0));
}

TEST_F(CZDeformWorldLoadTest, AMouseButtonDentsTheLoadedShapeAndTheReleaseFlattensIt) {
  CZFramework& f = m_Source.m_Framework;
  CZMeshSurface* pMesh = nullptr;
  CZShape* pShape = m_Source.AddShape(&pMesh);
  ZFillGrid(*pMesh, 8, 2.0f);
  CZBehavior* pBehavior = f.CreateBehavior();
  pBehavior->InitAsDefault(true);
  f.AddBehavior(pBehavior, 0);
  CZPushSurfaceAction* pPush =
      ZKindCast<CZPushSurfaceAction>(f.GetEntityFactory()->CreateAction(kZClassPushSurfaceAction));
  pPush->SetUniverseMgr(&f);
  pPush->SetShape(pShape);
  pPush->SetParamFloat(kZParamPushActionPressRate, 0, 1.0f);
  pPush->SetParamFloat(kZParamPushActionReleaseRate, 0, 1.0f);
  f.AddAction(pPush, 0);
  pBehavior->AddActionTree(pPush);
  CZMouseSensor* pSensor = ZKindCast<CZMouseSensor>(f.CreateSensor(kZClassMouseSensor));
  ASSERT_NE(pSensor, nullptr);
  // The first port added has index 0, which is the index the push is bound to below and the one
  // that button 0 fires.
  pSensor->AddEventPort("Left");
  pSensor->SetWatchedObject(pShape, CZMouseSensor::kRoleObject);
  pBehavior->AddSensor(pSensor);
  f.AddSensor(pSensor, 0);
  ASSERT_NE(pSensor->BindAction(pPush, 0), nullptr);

  CZWorld* pWorld = Load(Write());
  ASSERT_NE(pWorld, nullptr);
  // The pointers above belong to the source framework, so the loaded sensor and action have to be
  // looked up by kind in the new world.
  CZMouseSensor* pLoadedSensor = nullptr;
  for (int i = 0; i < pWorld->GetSensors().GetCount() && !pLoadedSensor; ++i)
    pLoadedSensor = ZKindCast<CZMouseSensor>(pWorld->GetSensors().GetAt(i));
  ASSERT_NE(pLoadedSensor, nullptr);
  CZPushSurfaceAction* pLoadedPush = nullptr;
  for (int i = 0; i < pWorld->GetActions().GetCount() && !pLoadedPush; ++i)
    pLoadedPush = ZKindCast<CZPushSurfaceAction>(pWorld->GetActions().GetAt(i));
  ASSERT_NE(pLoadedPush, nullptr);
  ASSERT_NE(pLoadedPush->GetShape(), nullptr);
  CZGeometry* pGeometry = pLoadedPush->GetShape()->GetGeometry();
  // Read from the loaded geometry before the press, so that the final comparison does not depend
  // on the source mesh.
  const auto rest = CZDeformTestWorld::Positions(pGeometry);

  m_Target.StartClock();
  // The press goes through the sensor instead of calling Start, so a deformer also proves that the
  // binding between sensor and action survived the loading.
  EXPECT_TRUE(pLoadedSensor->FireButton(0, true));
  ASSERT_NE(pLoadedPush->GetDeformer(), nullptr);
  m_Target.SetWallClock(50);
  m_Target.Tick();
  m_Target.SetWallClock(51);
  m_Target.Tick();
  // The dent points towards negative z. Starting at 0 means that a mesh with no vertex below z = 0
  // yields 0 and fails the check.
  float fLowest = 0.0f;
  for (const CZVector3& p : CZDeformTestWorld::Positions(pGeometry))
    fLowest = p[2] < fLowest ? p[2] : fLowest;
  EXPECT_LT(fLowest, -0.5f);
  // Letting the button go stops the push through the same binding. The four ticks that follow, 52
  // to 55, give the release time to finish and remove the deformer.
  EXPECT_TRUE(pLoadedSensor->FireButton(0, false));
  for (int32_t t = 52; t < 56; ++t) {
    m_Target.SetWallClock(t);
    m_Target.Tick();
  }
  EXPECT_EQ(pLoadedPush->GetDeformer(), nullptr);
  EXPECT_EQ(CZDeformTestWorld::Positions(pGeometry), rest);
}

}  // namespace
