// The bounding-box updater over real composites: its inputs in depth-first
// order, members added deep inside or geometries replaced found by the next
// evaluation, unchanged ticks that rebuild nothing, composites shared by
// several groups listed once, inputs removed one by one, and the updater
// going with its composite.
#include <gtest/gtest.h>

#include <vector>

#include "CZBBoxUpdater.h"
#include "CZCompositeObject.h"
#include "CZMeshSurface.h"
#include "CZNullObject.h"
#include "ZDeformTestWorld.h"
#include "ZMeshFixture.h"

namespace {

// A null object gives null, so callers can pass a lookup result without checking it first.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}

// Builds composites, cubes and updaters in a real test world. The clock is started first, and
// m_World.Tick() then runs the evaluations that the tests observe.
class CZBBoxUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { m_World.StartClock(); }
  // Creates an object with a full kinematic state of its own, registers both with the framework
  // and puts the object under pParent, or directly in the world when pParent is null. The cast is
  // unchecked, so nClassID must name the class T or one derived from it.
  template <class T>
  T* Add(int32_t nClassID, CZCompositeObject* pParent) {
    CZFramework& framework = m_World.m_Framework;
    T* pObject = static_cast<T*>(framework.CreateObject(nClassID));
    CZFullKS* pState = static_cast<CZFullKS*>(framework.CreateProperty(kZClassFullKS));
    framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    framework.AddObject(pObject, 0);
    if (pParent)
      EXPECT_EQ(pParent->AddMember(pObject), kZOk);
    else
      m_World.m_pWorld->AddMember(pObject);
    return pObject;
  }
  CZCompositeObject* AddGroup(CZCompositeObject* pParent) {
    return Add<CZCompositeObject>(kZClassCompositeObject, pParent);
  }
  CZShape* AddCube(CZCompositeObject* pParent) {
    CZShape* pShape = Add<CZShape>(kZClassShape, pParent);
    pShape->SetGeometry(NewMesh());
    return pShape;
  }
  // Each call makes a new mesh, so passing the result to SetGeometry really replaces the geometry
  // even though the cube looks the same.
  CZMeshSurface* NewMesh() {
    CZFramework& framework = m_World.m_Framework;
    CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(framework.CreateDataMap(kZClassMeshSurface));
    framework.AddDataMap(pMesh, 0);
    ZFillCube(*pMesh, 0.5f);
    return pMesh;
  }
  // Init names the composite to watch before the updater joins the world. The tests read the
  // inputs straight after this call, so the list must be there without waiting for a tick.
  CZBBoxUpdater* Watch(CZCompositeObject* pComposite) {
    CZFramework& framework = m_World.m_Framework;
    CZBBoxUpdater* pUpdater = ZKindCast<CZBBoxUpdater>(framework.CreateProcessor(kZClassBBoxUpdater));
    EXPECT_NE(pUpdater, nullptr);
    pUpdater->Init(pComposite);
    framework.AddProcessorToCurrentWorld(pUpdater, true);
    return pUpdater;
  }
  // Reads the inputs through the general processor interface, in index order, and checks on the
  // way that each one covers the whole entity and not a single parameter.
  std::vector<CZEntity*> Inputs(CZBBoxUpdater* pUpdater) {
    std::vector<CZEntity*> out;
    for (int i = 0; i < pUpdater->GetNbInputs(); ++i) {
      CZEntity* pEntity = nullptr;
      int32_t nParamID = 0;
      pUpdater->GetInput(i, &pEntity, &nParamID);
      EXPECT_EQ(nParamID, kZParamAll);
      out.push_back(pEntity);
    }
    return out;
  }
  // The world's processor list may hold null entries, so each is checked before its kind is asked.
  int CountUpdaters() {
    int n = 0;
    const CZProcessorPtrFArray& list = m_World.m_pWorld->GetProcessors();
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetAt(i) && list.GetAt(i)->IsKindOf(kZClassBBoxUpdater)) ++n;
    return n;
  }

  CZDeformTestWorld m_World;
};

}  // namespace

TEST_F(CZBBoxUpdaterTest, ListsTheHierarchyDepthFirstAndFindsChangesDeepInside) {
  CZCompositeObject* pEmpty = AddGroup(nullptr);
  CZBBoxUpdater* pLone = Watch(pEmpty);
  // With no members the composite's own state is still an input, so the count is 1 and not 0.
  ASSERT_EQ(pLone->GetNbInputs(), 1);
  EXPECT_EQ(Inputs(pLone)[0], StateOf(pEmpty));

  // A: S1, B (N, C (S2)).
  CZCompositeObject* pA = AddGroup(nullptr);
  CZShape* pS1 = AddCube(pA);
  CZCompositeObject* pB = AddGroup(pA);
  CZNullObject* pN = Add<CZNullObject>(kZClassNullObject, pB);
  CZCompositeObject* pC = AddGroup(pB);
  CZShape* pS2 = AddCube(pC);
  CZBBoxUpdater* pUpdater = Watch(pA);
  // The states come first, each parent before its members, and the geometries follow in the same
  // order. That makes six states and two geometries, as the groups and the null object add no
  // geometry.
  const std::vector<CZEntity*> expected = {StateOf(pA), StateOf(pS1), StateOf(pB),        StateOf(pN),
                                           StateOf(pC), StateOf(pS2), pS1->GetGeometry(), pS2->GetGeometry()};
  EXPECT_EQ(Inputs(pUpdater), expected);
  EXPECT_EQ(pUpdater->GetNbOutputs(), 3);
  int32_t nParamID = 0;
  CZEntity* pOut = nullptr;
  pUpdater->GetOutput(1, &pOut, &nParamID);
  EXPECT_EQ(pOut, pA);
  EXPECT_EQ(nParamID, kZParamObjGlobalCentre);
  // The links must exist on the entities' side too: an input lists the updater among its readers
  // and the composite lists it among its writers.
  EXPECT_TRUE(StateOf(pS2)->GetReaderProcessors().Contains(pUpdater));
  EXPECT_TRUE(pA->GetWriterProcessors().Contains(pUpdater));

  // Unchanged: nothing rebuilt.
  const int32_t nCollects = pUpdater->GetCollectCount();
  m_World.Tick();
  m_World.Tick();
  EXPECT_EQ(pUpdater->GetCollectCount(), nCollects);

  // A member added two composites deep is found by the next evaluation.
  CZNullObject* pDeep = Add<CZNullObject>(kZClassNullObject, pC);
  m_World.Tick();
  EXPECT_EQ(pUpdater->GetCollectCount(), nCollects + 1);
  EXPECT_EQ(pUpdater->GetNbInputs(), 9);
  // The new state comes after S2, the earlier member of C: A, S1, B, N, C and S2 take 0 to 5, so
  // it gets index 6 and the two geometries move to 7 and 8.
  EXPECT_EQ(Inputs(pUpdater)[6], StateOf(pDeep));
  EXPECT_TRUE(StateOf(pDeep)->GetReaderProcessors().Contains(pUpdater));

  // A replaced geometry too; the old one is left.
  CZGeometry* pOld = pS2->GetGeometry();
  pS2->SetGeometry(NewMesh());
  m_World.Tick();
  EXPECT_EQ(pUpdater->GetCollectCount(), nCollects + 2);
  EXPECT_EQ(Inputs(pUpdater).back(), pS2->GetGeometry());
  EXPECT_FALSE(pOld->GetReaderProcessors().Contains(pUpdater));

  // Removing one member's state drops that entry only.
  pUpdater->RemoveInput(StateOf(pN), kZParamAll);
  EXPECT_EQ(pUpdater->GetMemberStates().Find(StateOf(pN)), -1);
  // The composite's own state is not among the member states. The nine inputs were that one, six
  // member states and two geometries, so removing N leaves five and two.
  EXPECT_EQ(pUpdater->GetMemberStates().GetCount(), 5);
  EXPECT_EQ(pUpdater->GetMemberGeometries().GetCount(), 2);
  EXPECT_FALSE(StateOf(pN)->GetReaderProcessors().Contains(pUpdater));
  // IsInput answers yes for the composite's own state but no for a member's, although S1 is still
  // in the list.
  EXPECT_FALSE(pUpdater->IsInput(StateOf(pS1), kZParamAll));
  EXPECT_TRUE(pUpdater->IsInput(StateOf(pA), kZParamAll));

  // The updater goes with its composite.
  EXPECT_EQ(CountUpdaters(), 2);
  m_World.m_Framework.DeleteObject(pA, true);
  EXPECT_EQ(CountUpdaters(), 1);
  // One more tick after the deletion runs the world without the deleted composite and its updater.
  m_World.Tick();
}

TEST_F(CZBBoxUpdaterTest, ACompositeSharedByManyPathsIsListedOnce) {
  // Ten levels of two shared groups, each holding both groups of the next
  // level: 2^11 paths, 20 composites.
  CZCompositeObject* pTop = AddGroup(nullptr);
  pTop->SetGroupKind(kZGroupShared);
  std::vector<CZCompositeObject*> level = {pTop};
  int nComposites = 0;
  for (int nDepth = 0; nDepth < 10; ++nDepth) {
    std::vector<CZCompositeObject*> next;
    for (int k = 0; k < 2; ++k) {
      // AddGroup links the new group to the first parent and the loop below adds it to the others.
      // The first level has only pTop as parent; from the second on every group has two.
      CZCompositeObject* pGroup = AddGroup(level[0]);
      pGroup->SetGroupKind(kZGroupShared);
      for (size_t j = 1; j < level.size(); ++j) EXPECT_EQ(level[j]->AddMember(pGroup), kZOk);
      next.push_back(pGroup);
      ++nComposites;
    }
    level = next;
  }
  // The leaf goes under both groups of the last level, so two parents list it.
  CZShape* pLeaf = AddCube(level[0]);
  EXPECT_EQ(level[1]->AddMember(pLeaf), kZOk);
  CZBBoxUpdater* pUpdater = Watch(pTop);
  // Each composite once; the leaf once per parent that lists it.
  EXPECT_EQ(pUpdater->GetMemberStates().GetCount(), nComposites + 2);
  EXPECT_EQ(pUpdater->GetMemberGeometries().GetCount(), 2);
  const int32_t nCollects = pUpdater->GetCollectCount();
  // Entries listed twice must not look like a change, so an unchanged tick still rebuilds nothing.
  m_World.Tick();
  EXPECT_EQ(pUpdater->GetCollectCount(), nCollects);
}
