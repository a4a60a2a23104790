// What a delete action may remove, and what is told when it does: worlds
// written by the persister and read back into another framework, whose loaded
// delete action then starts and whose next tick removes its entity.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CZ3DCursor.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZCompositeAction.h"
#include "CZCustomAction.h"
#include "CZCustomSensor.h"
#include "CZDeleteAction.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZInterfacePersister.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZScriptMap.h"
#include "CZShape.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "IZMediaMapNames.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterSceneClasses.h"
#include "script/ZScriptTestTypes.h"

namespace {

// The creators the libraries replace, put back after each test.
std::vector<std::pair<int32_t, ZEntityCreator>>* g_pSaved = nullptr;

// Notes the creator now registered for the class before replacing it, so TearDown can put it back.
// It has the signature the ZRegister functions take as a callback, which is why the list travels
// through the global g_pSaved. While g_pSaved is null it still registers but saves nothing.
void RegisterSaving(int32_t nClassID, ZEntityCreator pfnCreate) {
  if (g_pSaved) g_pSaved->push_back({nClassID, CZEntityFactory::FindCreator(nClassID)});
  CZEntityFactory::RegisterClass(nClassID, pfnCreate);
}

// Each test builds a source framework, writes it to bytes and tears it down, then checks the copy
// held in m_pTarget. The one exception works on m_pTarget directly. Because the source is gone
// before the load, whatever the checks find must have come through the stream or been made by the
// new framework.
class CZDeleteActionWorldTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    g_pSaved = &m_Saved;
    ZRegisterStreamTestClasses();
    ZRegisterGeometryClasses(&RegisterSaving);
    // The scene's media reader stays out of this process.
    IZMediaMapNames* pNames = ZGetMediaMapNames();
    ZRegisterSceneClasses(&RegisterSaving);
    ZSetMediaMapNames(pNames);
    ZRegisterBehaviourClasses(&RegisterSaving);
    // Saving ends with the fixture's own registrations, so m_Saved holds just what TearDown has to
    // undo.
    g_pSaved = nullptr;
  }
  void TearDown() override {
    // The framework goes first, while the test platform and the replaced creators are still
    // installed. The pointer is null when a test has already torn its framework down, as the
    // looping tests do after each round.
    if (m_pTarget) m_pTarget->Teardown();
    m_pTarget.reset();
    // Walks backwards so that the oldest entry wins. If one class ID was registered twice, the
    // list holds the original creator and then the first replacement; restoring in reverse sets
    // the replacement and then the original, which stays.
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
      CZEntityFactory::RegisterClass(it->first, it->second);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // Answers an initialised framework with one world. It relies on SetUp having installed the
  // platform and the class creators. The caller must call Teardown before letting go of the
  // result.
  static std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> p(new CZFramework(false, false));
    p->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(p->CreateObject(kZClassWorld));
    p->GetUniverse()->AddWorld(pWorld);
    return p;
  }

  // A shape with its own state, a cube and a material in the source world.
  CZShape* AddShape(CZFramework& f, const char* szName, bool bUnnamedMaterial = false) {
    // The state, the cube and the material are added to the framework as entities of their own
    // before the shape refers to them, so each can be the target of a delete action and is counted
    // in the world's property or data map list after loading.
    CZShape* pShape = ZKindCast<CZShape>(f.CreateObject(kZClassShape));
    pShape->SetName(szName);
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
    f.AddDataMap(pCube, 0);
    CZMaterial* pMaterial = ZKindCast<CZMaterial>(f.CreateProperty(kZClassMaterial));
    pMaterial->Init(bUnnamedMaterial);
    if (!bUnnamedMaterial) pMaterial->SetName("Paint");
    // 0.25 serves as a marker: a shape that has lost its material reports 0.0 instead, so later
    // checks can tell the two apart.
    pMaterial->SetParamFloat(kZParamMatTransparency, 0, 0.25f);
    f.AddProperty(pMaterial, 0);
    pShape->InitWithStateAndGeometry(pState, ZKindCast<CZGeometry>(pCube));
    pShape->SetMaterial(pMaterial, false);
    f.AddObject(pShape, 0);
    f.GetCurrentWorld()->AddMember(pShape);
    return pShape;
  }
  // The entity may be null, which gives an action with nothing to delete. The new action is handed
  // to the framework and is not freed by the tests.
  static CZDeleteAction* AddDelete(CZFramework& f, CZIOEntity* pEntity) {
    CZDeleteAction* pDelete = new CZDeleteAction();
    pDelete->SetUniverseMgr(&f);
    f.AddAction(pDelete, 0);
    pDelete->SetEntity(pEntity);
    return pDelete;
  }
  static std::vector<uint8_t> Write(CZFramework& f) {
    CZOMemoryStream out;
    // The version 5, 0, 94 has to be the same as the one given to the stream readers in Load and
    // in the merge test, since the reader is told the version separately.
    ZPrepareStreamFile(out, 5, 0, 94);
    EXPECT_EQ(f.GetPersister()->WriteWorld(out), kZOk);
    // The bytes are copied out because the stream and its buffer end with this function.
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
  }
  // Reads the bytes into a new framework and answers its loaded world.
  CZWorld* Load(const std::vector<uint8_t>& bytes) {
    // Replaces the previous target, so a test that loads more than once tears the old framework
    // down first. The result of the read may be any value from 0 up; a negative one is a failure.
    m_pTarget = MakeFramework();
    CZWorldStreamReader reader(bytes, 5, 0, 94);
    EXPECT_GE(m_pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
    CZUniverse* pUniverse = m_pTarget->GetUniverse();
    // The new framework already has a world from MakeFramework, so the loaded one is recognised by
    // its actions: every source gets a delete action, while the starting world has none. Null
    // means that no world with actions arrived.
    for (int w = 0; w < pUniverse->GetWorldCount(); ++w)
      if (pUniverse->GetWorld(w)->GetActions().GetCount() > 0) return pUniverse->GetWorld(w);
    return nullptr;
  }
  // Answers the first entry of the wanted kind in list order, or null. With two shapes in a world
  // it finds just one of them, so the tests call it where one match is enough.
  template <class T>
  static T* Find(const CZPtrFArray<T>& list, int32_t nClassID) {
    for (int i = 0; i < list.GetCount(); ++i)
      if (list.GetAt(i)->IsKindOf(nClassID)) return list.GetAt(i);
    return nullptr;
  }
  // Starts the loaded delete action and runs the removals of the next tick.
  void StartDelete(CZWorld* pWorld) {
    CZAction* pDelete = Find(pWorld->GetActions(), kZClassDeleteAction);
    // A failed ASSERT leaves this helper but not the calling test, which then goes on to its own
    // checks.
    ASSERT_NE(pDelete, nullptr);
    // Start does no more than queue the entity; the removal happens in ProcessDeferredRemovals,
    // called here directly in place of waiting for a timer tick.
    pDelete->Start(0.0f);
    m_pTarget->ProcessDeferredRemovals();
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  std::vector<std::pair<int32_t, ZEntityCreator>> m_Saved;
  // Declared after m_Platform, so even without TearDown it would be destroyed before the platform
  // it uses.
  std::unique_ptr<CZFramework> m_pTarget;
};

TEST_F(CZDeleteActionWorldTest, TheClockAndTheWorldAreNeverRemoved) {
  // Round 0 aims the action at the universe clock, round 1 at the current world. The action is
  // stored with that target in both cases; the refusal comes at Start.
  for (int nCase = 0; nCase < 2; ++nCase) {
    auto pSource = MakeFramework();
    AddShape(*pSource, "Box");
    CZIOEntity* pTarget = nCase == 0 ? static_cast<CZIOEntity*>(pSource->GetUniverseClock())
                                     : static_cast<CZIOEntity*>(pSource->GetCurrentWorld());
    AddDelete(*pSource, pTarget);
    std::vector<uint8_t> bytes = Write(*pSource);
    pSource->Teardown();

    CZWorld* pWorld = Load(bytes);
    ASSERT_NE(pWorld, nullptr) << nCase;
    CZDeleteAction* pDelete = ZKindCast<CZDeleteAction>(Find(pWorld->GetActions(), kZClassDeleteAction));
    ASSERT_NE(pDelete, nullptr);
    if (nCase == 0) {
      // The stored reference must resolve to the clock of the new framework, otherwise the refusal
      // below would prove nothing about the clock.
      ASSERT_EQ(pDelete->GetEntity(), m_pTarget->GetUniverseClock());
    } else {
      ASSERT_EQ(pDelete->GetEntity(), pWorld);
    }
    const int nWorlds = m_pTarget->GetUniverse()->GetWorldCount();
    pDelete->Start(0.0f);
    // As for an absent entity: nothing is queued, nothing goes.
    EXPECT_EQ(m_pTarget->GetRemovalQueueCount(), 0) << nCase;
    m_pTarget->ProcessDeferredRemovals();
    // One ordinary tick after the refusal shows that the framework still runs with its clock and
    // world in place.
    m_pTarget->GetScheduler()->OnTimer(0.05f, true);
    EXPECT_EQ(m_pTarget->GetUniverse()->GetWorldCount(), nWorlds);
    EXPECT_NE(m_pTarget->GetUniverseClock(), nullptr);
    EXPECT_EQ(m_pTarget->GetUniverse()->GetClock(), m_pTarget->GetUniverseClock());
    EXPECT_EQ(pWorld->GetObjects().GetCount(), 1);
    m_pTarget->Teardown();
    m_pTarget.reset();
  }
}

TEST_F(CZDeleteActionWorldTest, AnEntityOfTheUniverseLevelIsNeverRemoved) {
  m_pTarget = MakeFramework();
  CZNullObject* pGlobal = ZKindCast<CZNullObject>(m_pTarget->CreateObject(kZClassNullObject));
  m_pTarget->AddUniverseEntity(pGlobal);
  // The queue itself turns the entity away, so the refusal does not depend on a delete action
  // asking.
  m_pTarget->QueueEntityRemoval(pGlobal);
  EXPECT_EQ(m_pTarget->GetRemovalQueueCount(), 0);
  // The clock and the world are not deleted directly either, whoever asks.
  m_pTarget->DeleteEntity(m_pTarget->GetUniverseClock());
  m_pTarget->DeleteEntity(m_pTarget->GetCurrentWorld());
  EXPECT_NE(m_pTarget->GetUniverse()->GetClock(), nullptr);
  EXPECT_EQ(m_pTarget->GetUniverse()->GetWorldCount(), 1);
  // Once the object has left the universe level it is an ordinary entity, and DeleteEntity can
  // dispose of it before the framework is torn down.
  m_pTarget->RemoveUniverseEntity(pGlobal);
  m_pTarget->DeleteEntity(pGlobal);
}

// Deleting a shape's state, cube or material: each owner lets go, the shape
// stays and draws without it (or with the default material).
TEST_F(CZDeleteActionWorldTest, ADeletedPropertyOrGeometryLeavesItsShapesWithout) {
  enum { kState, kGeometry, kMaterial };
  for (int nCase : {kState, kGeometry, kMaterial}) {
    auto pSource = MakeFramework();
    CZShape* pShape = AddShape(*pSource, "Box");
    CZIOEntity* pTarget = nCase == kState      ? static_cast<CZIOEntity*>(pShape->GetKinematicState())
                          : nCase == kGeometry ? static_cast<CZIOEntity*>(pShape->GetGeometry())
                                               : static_cast<CZIOEntity*>(pShape->GetMaterial());
    AddDelete(*pSource, pTarget);
    std::vector<uint8_t> bytes = Write(*pSource);
    pSource->Teardown();

    CZWorld* pWorld = Load(bytes);
    ASSERT_NE(pWorld, nullptr);
    CZShape* pLoaded = ZKindCast<CZShape>(Find(pWorld->GetObjects(), kZClassShape));
    ASSERT_NE(pLoaded, nullptr);
    ASSERT_NE(pLoaded->GetKinematicState(), nullptr);
    ASSERT_NE(pLoaded->GetGeometry(), nullptr);
    ASSERT_NE(pLoaded->GetMaterial(), nullptr);
    // Proves that the material came back with its value, so the 0.0 expected after its deletion is
    // a real change.
    EXPECT_FLOAT_EQ(pLoaded->GetEffectiveTransparency(), 0.25f);
    const int nProperties = pWorld->GetProperties().GetCount();
    const int nMaps = pWorld->GetDataMaps().GetCount();
    StartDelete(pWorld);
    ASSERT_EQ(pWorld->GetObjects().GetCount(), 1) << nCase;
    EXPECT_EQ(pWorld->GetObjects().GetAt(0), pLoaded);
    // Each comparison has to be true on exactly one side: in the round for the state its pointer
    // must be null and in the other two rounds it must not be. The next two lines do the same for
    // geometry and material, so a deletion that takes too much fails as well.
    EXPECT_EQ(pLoaded->GetKinematicState() == nullptr, nCase == kState);
    EXPECT_EQ(pLoaded->GetGeometry() == nullptr, nCase == kGeometry);
    EXPECT_EQ(pLoaded->GetMaterial() == nullptr, nCase == kMaterial);
    // The state and the material are both properties, so deleting either lowers this count by one;
    // the cube is a data map and lowers the other count instead.
    EXPECT_EQ(pWorld->GetProperties().GetCount(), nProperties - (nCase == kGeometry ? 0 : 1));
    EXPECT_EQ(pWorld->GetDataMaps().GetCount(), nMaps - (nCase == kGeometry ? 1 : 0));
    // What a frame asks of the shape reads nothing freed.
    EXPECT_FLOAT_EQ(pLoaded->GetEffectiveTransparency(), nCase == kMaterial ? 0.0f : 0.25f);
    EXPECT_EQ(pLoaded->GetBBox() == nullptr, nCase == kGeometry);
    EXPECT_EQ(pLoaded->GetGeometryVertexCount() == 0, nCase == kGeometry);
    m_pTarget->GetScheduler()->OnTimer(0.05f, true);
    // The shape's own deletion now finds nothing of the deleted entity.
    m_pTarget->DeleteObject(pLoaded, true);
    EXPECT_EQ(pWorld->GetObjects().GetCount(), 0);
    m_pTarget->Teardown();
    m_pTarget.reset();
  }
}

// The map of a custom action and a custom sensor goes: both are told, answer
// invalid and go in the same tick.
TEST_F(CZDeleteActionWorldTest, ADeletedScriptMapTakesItsActionAndSensorWithIt) {
  auto pSource = MakeFramework();
  CZFramework& f = *pSource;
  CZShape* pFrom = AddShape(f, "From");
  CZShape* pTo = AddShape(f, "To");
  CZScriptMap* pMap = ZKindCast<CZScriptMap>(f.CreateDataMap(kZClassScriptMap));
  ASSERT_NE(pMap, nullptr);
  f.AddDataMap(pMap, 0);
  // The script multiplies the transparency of From by 2, so the map refers to a shape as well as
  // being referred to by the action and the sensor.
  pMap->SetScriptTree(ZTOp(kZClassJSMulExpr, 0, ZTWorld(pFrom, kZParamObjTransparency), ZTFloat(2.0f)));
  CZBehavior* pBehavior = f.CreateBehavior();
  pBehavior->InitAsDefault(true);
  f.AddBehavior(pBehavior, 0);
  CZCustomAction* pCustom =
      ZKindCast<CZCustomAction>(f.GetEntityFactory()->CreateAction(kZClassCustomAction));
  pCustom->SetUniverseMgr(&f);
  f.AddAction(pCustom, 0);
  pBehavior->AddActionTree(pCustom);
  // The result is meant for the transparency of To. From is read and To is written, yet neither
  // depends on the map for its existence.
  pCustom->SetScript(pMap, pTo, kZParamObjTransparency, 0, 0);
  CZCustomSensor* pSensor = ZKindCast<CZCustomSensor>(f.CreateSensor(kZClassCustomSensor));
  f.AddSensor(pSensor, 0);
  pSensor->AddEventPort("OnTrue");
  pSensor->SetScriptMap(pMap);
  AddDelete(f, pMap);
  std::vector<uint8_t> bytes = Write(f);
  pSource->Teardown();

  CZWorld* pWorld = Load(bytes);
  ASSERT_NE(pWorld, nullptr);
  // The action, the sensor and the map are all confirmed as loaded first; otherwise the null
  // results after the deletion could mean they never arrived.
  ASSERT_NE(Find(pWorld->GetActions(), kZClassCustomAction), nullptr);
  ASSERT_NE(Find(pWorld->GetSensors(), kZClassCustomSensor), nullptr);
  ASSERT_NE(Find(pWorld->GetDataMaps(), kZClassScriptMap), nullptr);
  StartDelete(pWorld);
  EXPECT_EQ(Find(pWorld->GetDataMaps(), kZClassScriptMap), nullptr);
  EXPECT_EQ(Find(pWorld->GetActions(), kZClassCustomAction), nullptr);
  EXPECT_EQ(Find(pWorld->GetSensors(), kZClassCustomSensor), nullptr);
  // Both shapes survive: the removal follows the users of the map, not the objects its script
  // reads or the action writes.
  EXPECT_EQ(pWorld->GetObjects().GetCount(), 2);
  m_pTarget->GetScheduler()->OnTimer(0.05f, true);
}

// A merge deletes merged materials that have no name after the merged shapes
// read their references: the shapes draw with the default material.
TEST_F(CZDeleteActionWorldTest, AMergeDropsUnnamedMaterialsFromTheMergedShapes) {
  auto pSource = MakeFramework();
  AddShape(*pSource, "Box", true);
  AddDelete(*pSource, nullptr);
  std::vector<uint8_t> bytes = Write(*pSource);
  pSource->Teardown();

  m_pTarget = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  // Merging puts the content into the world that is already current, so the test looks there and
  // does not search for a new world as Load does.
  ASSERT_GE(m_pTarget->GetPersister()->MergeWorld(reader.Stream(), 0, false, nullptr), 0);
  CZWorld* pWorld = m_pTarget->GetCurrentWorld();
  CZShape* pShape = ZKindCast<CZShape>(Find(pWorld->GetObjects(), kZClassShape));
  ASSERT_NE(pShape, nullptr);
  // The reference and the material must both be gone. A shape still holding the pointer would
  // reach a deleted material when asked for its transparency below.
  EXPECT_EQ(pShape->GetMaterial(), nullptr);
  EXPECT_EQ(Find(pWorld->GetProperties(), kZClassMaterial), nullptr);
  EXPECT_FLOAT_EQ(pShape->GetEffectiveTransparency(), 0.0f);
  m_pTarget->GetScheduler()->OnTimer(0.05f, true);
}

// Deleting the object whose state gives a 3D-cursor depth removes that
// reference state from the updater and the matching attached state from the cursor.
TEST_F(CZDeleteActionWorldTest, ADeletedReferenceStateLeavesTheCursorUpdater) {
  auto pSource = MakeFramework();
  CZFramework& f = *pSource;
  CZShape* pReference = AddShape(f, "Reference");
  CZShape* pFollower = AddShape(f, "Follower");
  CZ3DCursor* pCursor = ZKindCast<CZ3DCursor>(f.CreateObject(kZClass3DCursor));
  CZProperty* pCursorState = f.CreateProperty(kZClassFullKS);
  f.AddProperty(pCursorState, 0);
  pCursor->SetKinematicState(pCursorState);
  // The cursor's attached state comes from Follower and the updater's reference state from
  // Reference, so the pair at index 0 spans two different shapes.
  pCursor->AddState(ZKindCast<CZFullKS>(pFollower->GetKinematicState()), 1.0f);
  f.AddObject(pCursor, 0);
  CZ3DCursorUpdater* pUpdater = ZKindCast<CZ3DCursorUpdater>(f.CreateProcessor(kZClass3DCursorUpdater));
  pUpdater->SetCursor(pCursor);
  pUpdater->AddReferenceState(ZKindCast<CZFullKS>(pReference->GetKinematicState()));
  pUpdater->RegisterLinks();
  f.AddProcessor(pUpdater, 0, true);
  AddDelete(f, pReference);
  std::vector<uint8_t> bytes = Write(f);
  pSource->Teardown();

  CZWorld* pWorld = Load(bytes);
  ASSERT_NE(pWorld, nullptr);
  CZ3DCursorUpdater* pLoaded =
      ZKindCast<CZ3DCursorUpdater>(Find(pWorld->GetProcessors(), kZClass3DCursorUpdater));
  ASSERT_NE(pLoaded, nullptr);
  // One reference and one attached state form the pair before the deletion; both counts must fall
  // to 0 together.
  ASSERT_EQ(pLoaded->GetReferenceCount(), 1);
  CZ3DCursor* pLoadedCursor = pLoaded->GetCursor();
  ASSERT_NE(pLoadedCursor, nullptr);
  ASSERT_EQ(pLoadedCursor->GetStateCount(), 1);
  StartDelete(pWorld);
  EXPECT_EQ(pLoaded->GetReferenceCount(), 0);
  // Follower itself is not deleted, yet its state leaves the cursor, because an attached state
  // without its reference would shift the pairing of the two lists.
  EXPECT_EQ(pLoadedCursor->GetStateCount(), 0);
  m_pTarget->GetScheduler()->OnTimer(0.05f, true);
  // Evaluating with no pairs left must not touch the state of the deleted shape.
  pLoaded->Evaluate();
}

}  // namespace
