/*
 * Takes a framework through its whole life: Init builds the members, entities are filed in worlds
 * or at universe level, linked and deleted, and Teardown releases what is left. The fixture
 * installs a test platform and a recording service factory, whose call log shows the order of Init
 * and Teardown steps. Leaks and double deletes show in SZLiveCount, which the test entities keep
 * up to date and the fixture zeroes before each test. Most tests build a local framework, call
 * Init, add a world and entities, act, and compare the live count and the managers' lists before
 * and after.
 */
#include "CZFramework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZAnimationMgr.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZEventMgr.h"
#include "CZGeomModelingMgr.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMouseState.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZObjectRegistry.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "IZPoseMixer.h"
#include "IZUniverseEventHandler.h"
#include "ZFrameworkTestDoubles.h"

namespace {

// The framework under test is a local of each test body, so it is built after SetUp has installed
// the doubles and destroyed before TearDown takes them away.
class CZFrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    // The count is shared by the whole process, so it is zeroed here to keep one test's leftovers
    // out of the next one's numbers.
    SZLiveCount::Value() = 0;
  }
  void TearDown() override {
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // A world filed in the framework's universe, as the persister files one.
  CZWorld* AddWorld(CZFramework& framework) {
    // The framework owns the world from here on and deletes it in UnloadWorld or Teardown. A test
    // that takes it out with RemoveWorld has to delete it itself.
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&framework);
    framework.GetUniverse()->AddWorld(pWorld);
    return pWorld;
  }

  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
};

// Gives the position of the first matching call, or -1 if it was not made. As -1 sorts before
// every real index and cannot be used as a subscript, callers that need the call to exist check
// for at least 0 first.
int IndexOf(const std::vector<std::string>& calls, const char* szCall) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == szCall) return static_cast<int>(i);
  return -1;
}

TEST_F(CZFrameworkTest, InitBuildsEveryMemberAndTeardownReleasesThem) {
  CZFramework framework(false, false);
  EXPECT_FALSE(framework.IsRunning());
  EXPECT_EQ(framework.GetScheduler(), nullptr);
  framework.Init(nullptr, 0, nullptr);

  ASSERT_NE(framework.GetUniverse(), nullptr);
  ASSERT_NE(framework.GetUniverseClock(), nullptr);
  // Universe and framework must hand out the same clock, and the clock must point back at the
  // framework. A second clock anywhere would let the two drift apart.
  EXPECT_EQ(framework.GetUniverse()->GetClock(), framework.GetUniverseClock());
  EXPECT_EQ(framework.GetUniverseClock()->GetUniverseMgr(), &framework);
  ASSERT_NE(framework.GetCursorState(), nullptr);
  ASSERT_NE(framework.GetKeyModifiers(), nullptr);
  EXPECT_EQ(*framework.GetKeyModifiers(), 0);
  EXPECT_NE(framework.GetGeomModelingMgr(), nullptr);
  EXPECT_NE(framework.GetViewerMgr(), nullptr);
  EXPECT_NE(framework.GetObjectRegistry(), nullptr);
  EXPECT_NE(framework.GetAnimationMgr(), nullptr);
  EXPECT_NE(framework.GetInteractionMgr(), nullptr);
  EXPECT_NE(framework.GetWebIntegrationMgr(), nullptr);
  EXPECT_NE(framework.GetEntityFactory(), nullptr);
  EXPECT_NE(framework.GetEventMgr(), nullptr);
  ASSERT_NE(framework.GetScheduler(), nullptr);
  EXPECT_NE(framework.GetPersister(), nullptr);
  // The player has no host: the adaptive rate starts off.
  EXPECT_FALSE(framework.GetScheduler()->IsAdaptiveRate());
  EXPECT_FALSE(framework.IsHostEventHookActive());
  EXPECT_FALSE(framework.IsAuthoringMode());
  // This machine allows parallel work: state 1 with its token.
  EXPECT_TRUE(framework.IsParallelWorkAllowed());
  // State 1 goes with one token taken from the platform. Teardown has to return it and leave state
  // 2, which the balance of 0 confirms further down.
  EXPECT_EQ(framework.GetMultithreadingContext()->m_nState, 1);
  EXPECT_NE(framework.GetMultithreadingContext()->m_pToken, nullptr);
  EXPECT_EQ(m_Platform.GetTokenBalance(), 1);
  // Nothing is loaded yet.
  EXPECT_EQ(framework.GetCurrentWorld(), nullptr);
  EXPECT_EQ(framework.GetSnapTolerance(), 0.0f);
  EXPECT_EQ(framework.GetTextureMappingSize(), 0.0f);

  framework.Teardown();
  EXPECT_FALSE(framework.IsRunning());
  EXPECT_EQ(framework.GetUniverse(), nullptr);
  EXPECT_EQ(framework.GetUniverseClock(), nullptr);
  EXPECT_EQ(framework.GetCursorState(), nullptr);
  EXPECT_EQ(framework.GetScheduler(), nullptr);
  EXPECT_EQ(framework.GetViewerMgr(), nullptr);
  EXPECT_EQ(framework.GetWebIntegrationMgr(), nullptr);
  EXPECT_EQ(framework.GetEntityFactory(), nullptr);
  EXPECT_EQ(framework.GetMultithreadingContext()->m_nState, 2);
  EXPECT_EQ(m_Platform.GetTokenBalance(), 0);
  // A second teardown finds nothing to do.
  framework.Teardown();
  EXPECT_EQ(m_Platform.GetTokenBalance(), 0);
}

TEST_F(CZFrameworkTest, IsRunningFromTheEventEntryUntilItIsUnbound) {
  {
    CZFramework framework(false, false);
    framework.Init(nullptr, 3, nullptr);
    EXPECT_TRUE(framework.IsRunning());
    AddWorld(framework);
    framework.Teardown();
  }
  // The log belongs to the fixture and outlives the framework, whose scope has closed above, so
  // the deletes are in it too. The two vectors run in parallel: m_Running[i] is whether the
  // framework was running when m_Calls[i] was made.
  const std::vector<std::string>& calls = m_Services.m_Log.m_Calls;
  const std::vector<bool>& running = m_Services.m_Log.m_Running;
  // Members built before the event entry (steps 8 and 11) see it stopped; the
  // teardown steps before the event entry goes see it running, those after not.
  int nViewerBind = IndexOf(calls, "viewer.Init");
  int nWebBind = IndexOf(calls, "web.Bind");
  int nRelease = IndexOf(calls, "viewer.DeleteOffscreenViewers");
  int nClear = IndexOf(calls, "web.ClearWebParameters");
  int nShutdown = IndexOf(calls, "web.Shutdown");
  // These must stop the test on failure, since the indexes are used as subscripts below and -1
  // would read outside the vector.
  ASSERT_GE(nViewerBind, 0);
  ASSERT_GE(nWebBind, 0);
  ASSERT_GE(nRelease, 0);
  ASSERT_GE(nClear, 0);
  ASSERT_GE(nShutdown, 0);
  EXPECT_LT(nViewerBind, nWebBind);
  EXPECT_FALSE(running[nViewerBind]);
  EXPECT_FALSE(running[nWebBind]);
  EXPECT_TRUE(running[nRelease]);
  EXPECT_TRUE(running[nClear]);
  EXPECT_FALSE(running[nShutdown]);
  // Teardown order: viewers released, world unloaded, web state dropped, then the viewer manager freed.
  EXPECT_LT(nRelease, nClear);
  EXPECT_LT(nClear, nShutdown);
  EXPECT_LT(IndexOf(calls, "web.delete"), IndexOf(calls, "viewer.delete"));
  // The manager's own teardown runs after the world went and just before it is freed.
  EXPECT_LT(nClear, IndexOf(calls, "viewer.Teardown"));
  // An index exactly one higher means that no other recorded call came between the manager's
  // teardown and its delete.
  EXPECT_EQ(IndexOf(calls, "viewer.Teardown") + 1, IndexOf(calls, "viewer.delete"));
}

// Clearing the web parameters is part of unloading a world, so with no world the call must be
// missing from the log altogether.
TEST_F(CZFrameworkTest, TeardownWithoutAWorldSkipsTheUnload) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  framework.Teardown();
  EXPECT_EQ(IndexOf(m_Services.m_Log.m_Calls, "web.ClearWebParameters"), -1);
}

TEST_F(CZFrameworkTest, UnloadWorldFreesEveryEntityAndUnregistersIt) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZWorld* pWorld = AddWorld(framework);
  ASSERT_EQ(framework.GetCurrentWorld(), pWorld);

  // The class ID decides which manager also lists a data map besides its world: 22 goes to the
  // geometries, 130 to the sounds and 131 to the keyed maps. The checks below find one in each.
  CZTestDataMap* pGeometry = new CZTestDataMap(22);
  CZTestDataMap* pSound = new CZTestDataMap(130);
  CZTestDataMap* pKeyed = new CZTestDataMap(131);
  CZTestProperty* pProperty = new CZTestProperty();
  CZTestGeomDriver* pProcessor = new CZTestGeomDriver();
  CZTestProcessor* pReader = new CZTestProcessor();
  CZNullObject* pObject = new CZNullObject();
  for (CZEntity* p :
       std::vector<CZEntity*>{pGeometry, pSound, pKeyed, pProperty, pProcessor, pReader, pObject})
    p->SetUniverseMgr(&framework);
  framework.AddDataMap(pGeometry, 0);
  framework.AddDataMap(pSound, 0);
  framework.AddDataMap(pKeyed, 0);
  framework.AddProperty(pProperty, 0);
  // The last argument says whether the processor starts enabled. The scheduler lists both kinds,
  // so its count is 2 although pReader is added disabled.
  framework.AddProcessor(pProcessor, 0, true);
  framework.AddProcessor(pReader, 0, false);
  framework.AddObject(pObject, 0);
  // The link and the group membership give the unload something to undo: it must free both ends,
  // in whatever order, without touching one that is already gone.
  pReader->ReadFrom(pGeometry);
  pWorld->AddMember(pObject);

  EXPECT_EQ(pWorld->GetDataMaps().GetCount(), 3);
  EXPECT_EQ(pProcessor->GetWorldIndex(), 0);
  EXPECT_TRUE(pProcessor->IsEnabled());
  EXPECT_EQ(framework.GetGeomModelingMgr()->GetGeometries().GetCount(), 1);
  EXPECT_EQ(framework.GetObjectRegistry()->GetSounds().GetCount(), 1);
  EXPECT_EQ(framework.GetAnimationMgr()->GetKeyedMaps().GetCount(), 1);
  // Of the two processors only the driver counts as an animation processor; it is also the one
  // found under class 90.
  EXPECT_EQ(framework.GetAnimationMgr()->GetAnimProcessors().GetCount(), 1);
  EXPECT_EQ(framework.GetScheduler()->GetProcessorCount(), 2);
  EXPECT_EQ(framework.FindProcessorByClass(90), pProcessor);
  // Seven entities were added but six are counted: three maps, one property and two processors.
  // The plain CZNullObject is not a counting test double.
  EXPECT_EQ(SZLiveCount::Value(), 6);

  // One call has to empty the world, the live count and every manager's list. An entry left in a
  // manager would point at a deleted entity.
  framework.UnloadWorld(0);
  EXPECT_EQ(framework.GetUniverse()->GetWorldCount(), 0);
  EXPECT_EQ(framework.GetCurrentWorld(), nullptr);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  EXPECT_EQ(framework.GetGeomModelingMgr()->GetGeometries().GetCount(), 0);
  EXPECT_EQ(framework.GetObjectRegistry()->GetSounds().GetCount(), 0);
  EXPECT_EQ(framework.GetAnimationMgr()->GetKeyedMaps().GetCount(), 0);
  EXPECT_EQ(framework.GetAnimationMgr()->GetAnimProcessors().GetCount(), 0);
  EXPECT_EQ(framework.GetScheduler()->GetProcessorCount(), 0);
  // Unloading a world that is not there does nothing.
  framework.UnloadWorld(0);
  framework.Teardown();
}

TEST_F(CZFrameworkTest, RemovingASoundFromItsWorldStopsItsService) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestDataMap* pSound = new CZTestDataMap(130);
  CZTestDataMap* pMovie = new CZTestDataMap(128);
  framework.AddDataMap(pSound, 0);
  framework.AddDataMap(pMovie, 0);
  EXPECT_EQ(framework.GetObjectRegistry()->GetMovies().GetCount(), 1);
  // Removal takes the sound out of its world and out of the registry but does not delete it. It
  // stays usable with the index kZWorldNone until DeleteDataMap, which must therefore accept an
  // entity that is in no world.
  framework.RemoveDataMapFromWorld(pSound);
  EXPECT_EQ(framework.GetObjectRegistry()->GetSounds().GetCount(), 0);
  EXPECT_EQ(pSound->GetWorldIndex(), kZWorldNone);
  framework.DeleteDataMap(pSound);
  // The movie is deleted without being removed first, so the delete itself has to take it out of
  // the registry.
  framework.DeleteDataMap(pMovie);
  EXPECT_EQ(framework.GetObjectRegistry()->GetMovies().GetCount(), 0);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  framework.Teardown();
}

// A processor whose whole output is the deleted entity has no purpose left and is deleted with it.
// Partial writers and readers survive but are told, so that they can drop their pointers.
TEST_F(CZFrameworkTest, DeletingAnEntityDeletesItsWholeWritersAndTellsTheOthers) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestDataMap* pGeometry = new CZTestDataMap(22);
  CZTestProcessor* pWriter = new CZTestProcessor();
  pWriter->m_pTarget = pGeometry;
  pWriter->m_bWholeOutput = true;
  CZTestProcessor* pPartialWriter = new CZTestProcessor();
  CZTestProcessor* pReader = new CZTestProcessor();
  framework.AddDataMap(pGeometry, 0);
  framework.AddProcessor(pWriter, 0, true);
  framework.AddProcessor(pPartialWriter, 0, true);
  framework.AddProcessor(pReader, 0, true);
  pWriter->WriteTo(pGeometry);
  pPartialWriter->WriteTo(pGeometry);
  pReader->ReadFrom(pGeometry);

  // Four test entities are alive before this call. The geometry and pWriter go, which leaves 2,
  // and the scheduler's list falls from 3 processors to 2.
  framework.DeleteDataMap(pGeometry);
  EXPECT_EQ(SZLiveCount::Value(), 2);  // the whole writer went with the geometry
  ASSERT_EQ(pPartialWriter->m_RemovedOutputs.size(), 1u);
  ASSERT_EQ(pReader->m_RemovedInputs.size(), 1u);
  EXPECT_EQ(framework.GetScheduler()->GetProcessorCount(), 2);
  framework.Teardown();
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

TEST_F(CZFrameworkTest, QueuedRemovalsDeleteEachEntityOnceAndOnlyWhileRunning) {
  CZFramework framework(false, false);
  framework.QueueEntityRemoval(nullptr);
  CZTestProperty outside;
  framework.QueueEntityRemoval(&outside);  // not running: ignored
  EXPECT_EQ(framework.GetRemovalQueueCount(), 0);

  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestProperty* pProperty = new CZTestProperty();
  framework.AddProperty(pProperty, 0);
  // The queue holds requests, not distinct entities, so asking twice gives 2 entries. The first
  // deletes the property and must void the second, or the same memory would be freed again.
  framework.QueueEntityRemoval(pProperty);
  framework.QueueEntityRemoval(pProperty);
  EXPECT_EQ(framework.GetRemovalQueueCount(), 2);
  // The two alive are the local property above and pProperty. After the queue is processed only
  // the local is left.
  EXPECT_EQ(SZLiveCount::Value(), 2);
  framework.ProcessDeferredRemovals();
  EXPECT_EQ(framework.GetRemovalQueueCount(), 0);
  EXPECT_EQ(SZLiveCount::Value(), 1);
  EXPECT_EQ(framework.GetCurrentWorld()->GetProperties().GetCount(), 0);

  // Teardown drops the queue without deleting what it names.
  CZTestProperty* pKept = new CZTestProperty();
  framework.QueueEntityRemoval(pKept);
  framework.Teardown();
  EXPECT_EQ(pKept->GetEntityAddrCount(), 0);
  delete pKept;
}

TEST_F(CZFrameworkTest, EntityReferencesResolveThroughTheirAddresses) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZTestProperty property;
  // The property carries an address, but the persister was never told of it, so reading that
  // address back fails although writing it works.
  property.SetStreamAddress(0x00010005);
  // The stream holds four references: none, the property, and the universe clock twice. The five
  // reads below take them in this order, and the fifth runs past the end.
  CZOMemoryStream out;
  ASSERT_EQ(framework.WriteEntityReference(out, nullptr), kZOk);
  ASSERT_EQ(framework.WriteEntityReference(out, &property), kZOk);
  ASSERT_EQ(out.WriteLong(CZInterfacePersister::kUniverseClockAddress), kZOk);
  ASSERT_EQ(out.WriteLong(CZInterfacePersister::kUniverseClockAddress), kZOk);

  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  // Starts out non-null so that the first check proves that a failed read clears the pointer and
  // does not merely leave it alone.
  CZEntity* pEntity = &property;
  // A written "none" is a read error and leaves nothing behind.
  EXPECT_EQ(framework.ReadEntityReference(in, kZClassEntity, &pEntity), kZReadError);
  EXPECT_EQ(pEntity, nullptr);
  // An address the persister does not know.
  EXPECT_EQ(framework.ReadEntityReference(in, kZClassEntity, &pEntity), kZReadError);
  EXPECT_EQ(pEntity, nullptr);
  // The universe clock, of the expected class and of a wrong one.
  EXPECT_EQ(framework.ReadEntityReference(in, kZClassClock, &pEntity), kZOk);
  EXPECT_EQ(pEntity, framework.GetUniverseClock());
  // The address is known and leads to the clock, but the caller asked for a world. The class check
  // must refuse it and not hand back an entity of the wrong type.
  EXPECT_EQ(framework.ReadEntityReference(in, kZClassWorld, &pEntity), kZReadError);
  EXPECT_EQ(pEntity, nullptr);
  // Past the end.
  EXPECT_LT(framework.ReadEntityReference(in, kZClassClock, &pEntity), 0);
  EXPECT_EQ(pEntity, nullptr);
  framework.Teardown();
}

// The pending step serves as a marker: a real change of the clock's state sets it to 0, while a
// call that finds the state already right leaves it alone. So 0.5 survives the first pause and
// 0.25 the second resume.
TEST_F(CZFrameworkTest, ResumeAndPauseWorldActOnlyOnAChange) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZClock* pClock = framework.GetUniverseClock();
  pClock->SetPendingStep(0.5f);
  framework.PauseWorld();  // stopped already
  EXPECT_FALSE(pClock->IsRunning());
  EXPECT_FLOAT_EQ(pClock->GetPendingStep(), 0.5f);
  framework.ResumeWorld();
  EXPECT_TRUE(pClock->IsRunning());
  EXPECT_EQ(pClock->GetPendingStep(), 0.0f);
  pClock->SetPendingStep(0.25f);
  framework.ResumeWorld();  // running already
  EXPECT_TRUE(pClock->IsRunning());
  EXPECT_FLOAT_EQ(pClock->GetPendingStep(), 0.25f);
  framework.PauseWorld();
  EXPECT_FALSE(pClock->IsRunning());
  EXPECT_EQ(pClock->GetPendingStep(), 0.0f);
  framework.Teardown();
}

TEST_F(CZFrameworkTest, ClockUsersCountOnlyEnabledProcessors) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestProcessor* pOn = new CZTestProcessor();
  CZTestProcessor* pOff = new CZTestProcessor();
  framework.AddProcessorToCurrentWorld(pOn, true);
  framework.AddProcessorToCurrentWorld(pOff, false);
  // The disabled processor's request is ignored, so the count stays at 0. The enabled one then
  // gives +1, +1 and -1, which makes 1.
  framework.CountClockUser(pOff, true);
  EXPECT_EQ(framework.GetScheduler()->GetClockUsers(), 0);
  framework.CountClockUser(pOn, true);
  framework.CountClockUser(pOn, true);
  framework.CountClockUser(pOn, false);
  EXPECT_EQ(framework.GetScheduler()->GetClockUsers(), 1);
  // Enabling and disabling go through the scheduler, once per change.
  framework.EnableProcessor(pOff);
  EXPECT_TRUE(pOff->IsEnabled());
  framework.DisableProcessor(pOn);
  framework.DisableProcessor(pOn);
  EXPECT_FALSE(pOn->IsEnabled());
  framework.Teardown();
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

// Keeps each pointer it is given, null included, because a null entity is how a handler learns
// that it has been dropped.
class CZRecordingHandler : public IZUniverseEventHandler {
 public:
  void OnUniverseEvent(CZEntity* pEntity) override { m_Seen.push_back(pEntity); }
  std::vector<CZEntity*> m_Seen;
};

TEST_F(CZFrameworkTest, UniverseEventHandlersAreToldTheyAreDroppedAtTeardown) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZRecordingHandler first;
  CZRecordingHandler second;
  EXPECT_EQ(framework.AddUniverseEventHandler(&first), 0);
  EXPECT_EQ(framework.AddUniverseEventHandler(&second), 1);
  // Adding a handler again returns its old index 0 and does not list it twice, so one dispatch
  // reaches it once.
  EXPECT_EQ(framework.AddUniverseEventHandler(&first), 0);
  CZTestProperty property;
  // Posting only queues the event; the handlers hear of it when the event manager dispatches. The
  // second post below is deliberately left undispatched, so that teardown finds it in the queue.
  framework.PostUniverseEvent(&property);
  framework.GetEventMgr()->DispatchUniverseEvents();
  ASSERT_EQ(first.m_Seen.size(), 1u);
  EXPECT_EQ(first.m_Seen[0], &property);
  framework.PostUniverseEvent(&property);
  framework.Teardown();
  // The queued event was dropped; each handler heard a null entity.
  ASSERT_EQ(first.m_Seen.size(), 2u);
  EXPECT_EQ(first.m_Seen[1], nullptr);
  ASSERT_EQ(second.m_Seen.size(), 2u);
  EXPECT_EQ(second.m_Seen[1], nullptr);
  // The property is a local that outlives the teardown, so the dropped queue must leave no
  // reference to it.
  EXPECT_EQ(property.GetEntityAddrCount(), 0);
}

// Before Init none of the members exist, and each of these calls must still answer: null or a
// failure for lookups, false for a question to the host, and true for the two permissions. After
// Init the same holds for what an empty framework lacks, such as a viewer or a page.
TEST_F(CZFrameworkTest, AnswersWithoutMembersAreNeutral) {
  CZFramework framework(false, false);
  EXPECT_EQ(framework.GetCurrentWorld(), nullptr);
  EXPECT_EQ(framework.CreateProcessor(kZClassClock), nullptr);
  EXPECT_EQ(framework.GetPrimaryCamera(), nullptr);
  EXPECT_FALSE(framework.AskHost(1, 2, 3, 4, 5));
  EXPECT_TRUE(framework.IsStructureEditable());
  EXPECT_TRUE(framework.ShouldDeleteDependentScripts());
  EXPECT_EQ(framework.ResolveURL("a", nullptr), kZFail);
  EXPECT_EQ(framework.AddUniverseEventHandler(nullptr), kZFail);
  framework.Init(nullptr, 0, nullptr);
  // The values start at -1 to show that the call really writes 0 when there is no viewer.
  int32_t nWidth = -1;
  int32_t nHeight = -1;
  framework.GetPrimaryViewerSize(&nWidth, &nHeight);
  EXPECT_EQ(nWidth, 0);
  EXPECT_EQ(nHeight, 0);
  EXPECT_EQ(framework.GetPrimaryFrameRate(), 0.0f);
  EXPECT_EQ(framework.GetGlobalMaterial(), nullptr);
  EXPECT_EQ(framework.RunPageScript("", nullptr), kZFail);
  EXPECT_EQ(framework.RunPageScript("f(1)", nullptr), kZFail);
  EXPECT_EQ(framework.CreateProcessor(424242), nullptr);
  EXPECT_FALSE(framework.HasObjectBeenManipulated(nullptr));
  framework.Teardown();
}

TEST_F(CZFrameworkTest, UniverseLevelEntitiesCarryTheirOwnIndex) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZTestProperty first(2001);
  CZTestProperty second(2001);
  framework.AddUniverseEntity(&first);
  framework.AddUniverseEntity(&second);
  // Adding the same entity again is ignored, so the count is 2 and not 3.
  framework.AddUniverseEntity(&first);
  EXPECT_EQ(framework.GetUniverse()->GetUniverseEntityCount(), 2);
  EXPECT_EQ(first.GetWorldIndex(), kZWorldUniverse);
  // Both entities have class 2001, and the lookup returns the one listed first. Once that is
  // removed, the second answers for the class.
  EXPECT_EQ(framework.FindUniverseEntity(2001), &first);
  EXPECT_EQ(framework.FindUniverseEntity(kZClassProperty), nullptr);  // exact class only
  framework.RemoveUniverseEntity(&first);
  EXPECT_EQ(first.GetWorldIndex(), kZWorldNone);
  EXPECT_EQ(framework.FindUniverseEntity(2001), &second);
  // Removing an entity that is no longer listed reports a negative result and leaves the list as
  // it was.
  EXPECT_LT(framework.GetUniverse()->RemoveUniverseEntity(&first), 0);
  framework.RemoveUniverseEntity(&second);
  framework.Teardown();
}

}  // namespace

namespace {

TEST_F(CZFrameworkTest, TheFactoryBuildsByClassAndFamilyAndTheFrameworkBinds) {
  // Registration is static and works before any framework exists. It also outlasts the framework,
  // so the test registers null for 5000 at its end to take the class out again for the tests that
  // follow.
  CZEntityFactory::RegisterClass(5000, []() -> CZEntity* { return new CZTestProperty(5000); });
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  // The class is known, but its entity belongs to another family. Both calls must return null and
  // leave nothing allocated, as the live count of 0 shows.
  EXPECT_EQ(framework.CreateProcessor(5000), nullptr);  // a property is no processor
  EXPECT_EQ(framework.CreateDataMap(5000), nullptr);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  CZProperty* pProperty = framework.CreateProperty(5000);
  ASSERT_NE(pProperty, nullptr);
  EXPECT_EQ(pProperty->GetUniverseMgr(), &framework);
  EXPECT_EQ(pProperty->GetClassID(), 5000);
  framework.DeleteProperty(pProperty);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  CZEntityFactory::RegisterClass(5000, nullptr);
  EXPECT_EQ(framework.CreateProperty(5000), nullptr);
  framework.Teardown();
}

}  // namespace

namespace {

TEST_F(CZFrameworkTest, RemovedElementsAreDroppedOneIndexAfterAnother) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZTestDataMap geometry(22);
  CZTestProcessor reader;
  reader.m_bKeepListed = true;
  reader.ReadFrom(&geometry);
  // Both ends of the range are included: 3 to 5 gives three notices, with the indexes 3, 4 and 5
  // in that order.
  framework.OnEntityElementsRemoved(&geometry, 3, 5);
  ASSERT_EQ(reader.m_RemovedInputParams.size(), 3u);
  EXPECT_EQ(reader.m_RemovedInputParams[0], 3);
  EXPECT_EQ(reader.m_RemovedInputParams[1], 4);
  EXPECT_EQ(reader.m_RemovedInputParams[2], 5);
  framework.OnEntityElementsRemoved(nullptr, 0, 1);
  // Reader and geometry are locals, so the reader drops its link while both still exist.
  reader.Reset();
  framework.Teardown();
}

}  // namespace

namespace {

TEST_F(CZFrameworkTest, UnloadingAWorldThatMovedDownTheListStillEnds) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZWorld* pFirst = AddWorld(framework);
  AddWorld(framework);
  for (int i = 0; i < 2; ++i) {
    // Each round files three counted entities in world 1, hence the 6 that are alive before the
    // unload.
    framework.AddProperty(new CZTestProperty(), 1);
    framework.AddProcessor(new CZTestProcessor(), 1, true);
    framework.AddDataMap(new CZTestDataMap(130), 1);
  }
  framework.AddSensor(nullptr, 1);
  // The first world leaves; the second keeps its index 1 but is now first in the list.
  framework.GetUniverse()->RemoveWorld(pFirst);
  delete pFirst;
  EXPECT_EQ(SZLiveCount::Value(), 6);
  // The argument is the place in the list, now 0, while the world and its entities still carry
  // index 1. An unload that looked each entity's world up by that index would find none, and lists
  // that never shrink would keep its loop going.
  framework.UnloadWorld(0);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  EXPECT_EQ(framework.GetUniverse()->GetWorldCount(), 0);
  EXPECT_EQ(framework.GetObjectRegistry()->GetSounds().GetCount(), 0);
  framework.Teardown();
}

}  // namespace

namespace {

TEST_F(CZFrameworkTest, StartingAndStoppingTheClockTellsTheWorldsActionsOnce) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  framework.ResumeWorld();  // no world: the clock still starts
  EXPECT_TRUE(framework.GetUniverseClock()->IsRunning());
  framework.PauseWorld();
  AddWorld(framework);
  CZTestAction* pAction = new CZTestAction();
  framework.AddAction(pAction, 0);
  // Two resumes in a row make one change, so the action hears one start; the pair of pauses
  // likewise gives one stop. The earlier start and pause, made without a world, are not counted.
  framework.ResumeWorld();
  framework.ResumeWorld();
  EXPECT_EQ(pAction->m_nStarted, 1);
  framework.PauseWorld();
  framework.PauseWorld();
  EXPECT_EQ(pAction->m_nStopped, 1);
  framework.Teardown();
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

TEST_F(CZFrameworkTest, TheDefaultBehaviourTakesWhatHasNoBehaviour) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZBehavior* pDefault = framework.CreateBehavior();
  // Marked as the default before it is added, so that the framework takes it up as the current
  // world's default. Sensors and actions added later without a behaviour are then attached to it.
  pDefault->InitAsDefault(true);
  framework.AddBehaviorToCurrentWorld(pDefault);
  EXPECT_EQ(framework.GetDefaultBehavior(), pDefault);
  CZTestSensor* pSensor = new CZTestSensor();
  CZTestAction* pAction = new CZTestAction();
  framework.AddSensor(pSensor, 0);
  framework.AddAction(pAction, 0);
  EXPECT_EQ(pSensor->GetBehavior(), pDefault);
  EXPECT_EQ(pDefault->GetActions().Find(pAction), 0);
  // Removal only ends its role as the default. The links from the sensor and the action are
  // cleared by the delete that follows, or they would point at freed memory.
  framework.RemoveBehaviorFromWorld(pDefault);
  EXPECT_EQ(framework.GetDefaultBehavior(), nullptr);
  framework.DeleteBehavior(pDefault);
  EXPECT_EQ(pSensor->GetBehavior(), nullptr);
  EXPECT_EQ(pAction->GetBehaviors().GetCount(), 0);
  framework.Teardown();
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

TEST_F(CZFrameworkTest, DeletingAnEntityDeletesTheSensorsAndActionsThatNeedIt) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestDataMap* pMap = new CZTestDataMap(130);
  CZTestSensor* pWatcher = new CZTestSensor();
  CZTestAction* pUser = new CZTestAction();
  CZTestAction* pBystander = new CZTestAction();
  // This flag alone sets the bystander apart from pUser: both read the map, but an action that
  // does not depend on the whole entity is told of the loss instead of being deleted.
  pBystander->m_bReferencesWhole = false;
  framework.AddDataMap(pMap, 0);
  framework.AddSensor(pWatcher, 0);
  framework.AddAction(pUser, 0);
  framework.AddAction(pBystander, 0);
  pWatcher->AttachToEntity(pMap);
  pUser->RegisterAsReader(pMap);
  pBystander->RegisterAsReader(pMap);
  // Of the four entities alive, the map, the watcher and the user go, which leaves 1.
  framework.DeleteDataMap(pMap);
  // The watcher and the user went; the bystander was told.
  EXPECT_EQ(SZLiveCount::Value(), 1);
  ASSERT_EQ(pBystander->m_Removed.size(), 1u);
  EXPECT_EQ(framework.GetCurrentWorld()->GetSensors().GetCount(), 0);
  EXPECT_EQ(framework.GetCurrentWorld()->GetActions().GetCount(), 1);
  framework.Teardown();
}

TEST_F(CZFrameworkTest, AnActionsAnimationDriverGoesWithItsLastUser) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestGeomDriver* pDriver = new CZTestGeomDriver();
  framework.AddProcessor(pDriver, 0, false);
  CZTestAction* pFirst = new CZTestAction();
  CZTestAction* pSecond = new CZTestAction();
  framework.AddAction(pFirst, 0);
  framework.AddAction(pSecond, 0);
  // Both actions play the same driver, so it has two users. Deleting the first action must keep
  // the driver in the world, and deleting the second takes it along, though nobody deletes it by
  // name.
  pFirst->Play(pDriver);
  pSecond->Play(pDriver);
  framework.DeleteEntity(pFirst);
  EXPECT_EQ(framework.GetCurrentWorld()->GetProcessors().GetCount(), 1);  // still shared
  framework.DeleteEntity(pSecond);
  EXPECT_EQ(framework.GetCurrentWorld()->GetProcessors().GetCount(), 0);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  framework.Teardown();
}

TEST_F(CZFrameworkTest, DeferredRemovalsAlsoSweepInvalidActionsAndSensors) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestAction* pBroken = new CZTestAction();
  CZTestAction* pSound = new CZTestAction();
  CZTestSensor* pBrokenSensor = new CZTestSensor();
  CZTestProperty* pGone = new CZTestProperty();
  framework.AddAction(pBroken, 0);
  framework.AddAction(pSound, 0);
  framework.AddSensor(pBrokenSensor, 0);
  framework.AddProperty(pGone, 0);
  // Turning invalid does not remove anything by itself. The entities stay until a pass over the
  // removal queue that has something to delete.
  pBroken->m_bValid = false;
  pBrokenSensor->m_bValid = false;
  framework.ProcessDeferredRemovals();  // nothing queued: no sweep
  EXPECT_EQ(SZLiveCount::Value(), 4);
  // One queued entity is enough to set off the sweep: the property goes as asked, and the invalid
  // action and sensor go with it. Of the four alive, only pSound remains.
  framework.QueueEntityRemoval(pGone);
  framework.ProcessDeferredRemovals();
  EXPECT_EQ(SZLiveCount::Value(), 1);
  EXPECT_EQ(framework.GetCurrentWorld()->GetActions().GetAt(0), pSound);
  framework.Teardown();
}

}  // namespace

namespace {

TEST_F(CZFrameworkTest, TeardownUnloadsEveryWorld) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  AddWorld(framework);
  // The property sits in the second world, so a teardown that unloaded only the current world
  // would leave it alive.
  framework.AddProperty(new CZTestProperty(), 1);
  framework.Teardown();  // the sanitizer build sees that nothing leaks
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

}  // namespace

namespace {

TEST_F(CZFrameworkTest, ADriversKeyedMapGoesWithItsLastOwner) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZKeyedAnimMap_Float* pMap = new CZKeyedAnimMap_Float();
  framework.AddDataMap(pMap, 0);
  EXPECT_EQ(framework.GetAnimationMgr()->GetKeyedMaps().GetCount(), 1);
  CZTestGeomDriver* pFirst = new CZTestGeomDriver();
  CZTestGeomDriver* pSecond = new CZTestGeomDriver();
  framework.AddProcessor(pFirst, 0, true);
  framework.AddProcessor(pSecond, 0, true);
  // Both drivers own the keyed map, so the first delete leaves it in the world. The second must
  // remove it from the world's data maps and from the animation manager's list as well.
  pFirst->Play(pMap);
  pSecond->Play(pMap);
  framework.DeleteProcessor(pFirst);
  EXPECT_EQ(framework.GetCurrentWorld()->GetDataMaps().GetCount(), 1);
  framework.DeleteProcessor(pSecond);
  EXPECT_EQ(framework.GetCurrentWorld()->GetDataMaps().GetCount(), 0);
  EXPECT_EQ(framework.GetAnimationMgr()->GetKeyedMaps().GetCount(), 0);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  framework.Teardown();
}

}  // namespace

namespace {

// Neither the group nor its member is a counting test double, so their removal shows in the
// world's object count. The live count follows only the property, which merely shares their world
// and must stay until teardown.
TEST_F(CZFrameworkTest, DeletingAGroupDeletesItsMembersButNotOthersEntities) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZCompositeObject* pGroup = new CZCompositeObject();
  CZNullObject* pMember = new CZNullObject();
  CZTestProperty* pState = new CZTestProperty(49);
  for (CZEntity* p : std::vector<CZEntity*>{pGroup, pMember}) p->SetUniverseMgr(&framework);
  framework.AddObject(pGroup, 0);
  framework.AddObject(pMember, 0);
  framework.AddProperty(pState, 0);
  pGroup->AddMember(pMember);
  // The second argument asks for the members to be deleted too; the object count of 0 shows that
  // both group and member have gone.
  framework.DeleteObject(pGroup, true);
  EXPECT_EQ(framework.GetCurrentWorld()->GetObjects().GetCount(), 0);
  EXPECT_EQ(SZLiveCount::Value(), 1);  // the property was never the group's
  framework.Teardown();
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

}  // namespace

namespace {

// An object with a state of its own, both filed in world n.
CZNullObject* AddObjectWithState(CZFramework& framework, int32_t nWorld, CZTestKS** ppState = nullptr) {
  // Adds 1 to the live count, for the state; the plain object is not counted. Callers that need
  // the state itself get it through ppState, which may be null.
  CZTestKS* pState = new CZTestKS();
  CZNullObject* pObject = new CZNullObject();
  pState->SetUniverseMgr(&framework);
  pObject->SetUniverseMgr(&framework);
  framework.AddProperty(pState, nWorld);
  pObject->SetKinematicState(pState);
  framework.AddObject(pObject, nWorld);
  if (ppState) *ppState = pState;
  return pObject;
}

TEST_F(CZFrameworkTest, AWorldThatMovesDownIsRenumberedWithItsEntities) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZWorld* pSecond = AddWorld(framework);
  AddObjectWithState(framework, 0);
  CZTestKS* pState = nullptr;
  CZNullObject* pObject = AddObjectWithState(framework, 1, &pState);
  AddObjectWithState(framework, 1);
  framework.AddProperty(new CZTestProperty(), 1);
  // Unloading world 0 moves the second world down, and it, its objects and their states must all
  // change from index 1 to 0. Of four counted entities one goes, leaving two states and one
  // property.
  framework.UnloadWorld(0);
  ASSERT_EQ(framework.GetUniverse()->GetWorld(0), pSecond);
  EXPECT_EQ(pSecond->GetWorldIndex(), 0);
  EXPECT_EQ(pObject->GetWorldIndex(), 0);
  EXPECT_EQ(pState->GetWorldIndex(), 0);
  EXPECT_EQ(SZLiveCount::Value(), 3);
  // Deleting finds the world: the object and its state leave its lists.
  framework.DeleteEntity(pObject);
  EXPECT_EQ(pSecond->GetObjects().GetCount(), 1);
  EXPECT_EQ(pSecond->GetProperties().GetCount(), 2);
  EXPECT_EQ(SZLiveCount::Value(), 2);
  framework.Teardown();
  EXPECT_EQ(SZLiveCount::Value(), 0);
}

TEST_F(CZFrameworkTest, ASharedStateGoesWithItsLastOwner) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  AddWorld(framework);
  CZTestKS* pState = nullptr;
  CZNullObject* pFirst = AddObjectWithState(framework, 0, &pState);
  CZNullObject* pSecond = new CZNullObject();
  pSecond->SetUniverseMgr(&framework);
  pSecond->SetKinematicState(pState);
  framework.AddObject(pSecond, 0);
  ASSERT_EQ(pState->GetOwnerCount(), 2);
  // The owner count falls from 2 to 1, so the state stays with the second object. It is deleted,
  // and leaves the world's properties, only when that last owner goes.
  framework.DeleteEntity(pFirst);
  EXPECT_EQ(SZLiveCount::Value(), 1) << "the state the other object holds stays";
  EXPECT_EQ(pSecond->GetKinematicState(), pState);
  EXPECT_EQ(pState->GetOwnerCount(), 1);
  framework.DeleteEntity(pSecond);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  EXPECT_EQ(framework.GetCurrentWorld()->GetProperties().GetCount(), 0);
  framework.Teardown();
}

// These entities are in no world, so DeleteEntity must take them off the universe's own list.
// Otherwise a later lookup by class would return a deleted entity.
TEST_F(CZFrameworkTest, DeletingAUniverseLevelEntityUnlistsIt) {
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  CZTestProperty* pProperty = new CZTestProperty(2002);
  CZTestDataMap* pMap = new CZTestDataMap(2003);
  framework.AddUniverseEntity(pProperty);
  framework.AddUniverseEntity(pMap);
  framework.DeleteEntity(pProperty);
  framework.DeleteEntity(pMap);
  EXPECT_EQ(framework.GetUniverse()->GetUniverseEntityCount(), 0);
  EXPECT_EQ(framework.FindUniverseEntity(2002), nullptr);
  EXPECT_EQ(SZLiveCount::Value(), 0);
  framework.Teardown();
}

}  // namespace

namespace {

// A state whose change counter the test sets, as a drag moves it.
class CZMovingKS : public CZTestKS {
 public:
  int32_t GetChangeCounter() const override { return m_nCounter; }
  int32_t m_nCounter = 0;
};

}  // namespace

// A manipulator or camera controller added to a world records what it drives:
// moving that state shows as a manipulation until the records are taken anew,
// the processor leaves its world or is deleted mid-drag.
TEST_F(CZFrameworkTest, ManipulatorsRecordWhatTheyDriveWhileInTheirWorld) {
  const struct {
    int32_t nClassID;
    // The second number is how many records a processor of that class must leave. Class 97 is the
    // counter-example: it leaves none, so no movement of the state may show as a manipulation.
    int nRecords;
  } cases[] = {{96, 1}, {98, 1}, {99, 1}, {101, 1}, {97, 0}};
  for (const auto& c : cases) {
    // Names the class ID in each failure message, as all five cases run through the same lines.
    // Each case has a framework of its own, so no record carries over.
    SCOPED_TRACE(c.nClassID);
    CZFramework framework(false, false);
    framework.Init(nullptr, 0, nullptr);
    AddWorld(framework);
    CZInteractionMgr* pInteraction = framework.GetInteractionMgr();
    pInteraction->StartUserInteractions();
    CZMovingKS* pState = new CZMovingKS();
    pState->SetUniverseMgr(&framework);
    framework.AddProperty(pState, 0);
    // The manipulator will drive this mixer and the mixer drives the state. The record therefore
    // has to be found through the mixer, which leaves none of its own.
    CZTestProcessor* pMixer = new CZTestProcessor(kZClassPoseMixer);
    pMixer->SetUniverseMgr(&framework);
    pMixer->m_pTarget = pState;
    framework.AddProcessor(pMixer, 0, true);
    EXPECT_EQ(pInteraction->GetManipRecordCount(), 0);

    // The drag starts.
    CZTestProcessor* pManipulator = new CZTestProcessor(c.nClassID);
    pManipulator->SetUniverseMgr(&framework);
    pManipulator->m_pTarget = pMixer;
    framework.AddProcessor(pManipulator, 0, true);
    ASSERT_EQ(pInteraction->GetManipRecordCount(), c.nRecords);
    EXPECT_FALSE(pInteraction->HasManipRecordChanged(nullptr));
    // The counter was 0 when the record was taken; at 1 it differs, and that difference is what
    // counts as a manipulation.
    pState->m_nCounter = 1;
    EXPECT_EQ(pInteraction->HasManipRecordChanged(nullptr), c.nRecords > 0);
    // New inputs take the state anew.
    framework.UpdateProcessorInputs(pManipulator);
    EXPECT_EQ(pInteraction->GetManipRecordCount(), c.nRecords);
    EXPECT_FALSE(pInteraction->HasManipRecordChanged(nullptr));
    pState->m_nCounter = 2;
    EXPECT_EQ(pInteraction->HasManipRecordChanged(nullptr), c.nRecords > 0);
    // The drag ends: the processor leaves its world.
    framework.RemoveProcessorFromWorld(pManipulator);
    EXPECT_EQ(pInteraction->GetManipRecordCount(), 0);
    EXPECT_FALSE(pInteraction->HasManipRecordChanged(nullptr));

    // Deleted in the middle of a drag: its records go with it.
    framework.AddProcessor(pManipulator, 0, true);
    pState->m_nCounter = 3;
    EXPECT_EQ(pInteraction->HasManipRecordChanged(nullptr), c.nRecords > 0);
    // This time the change is still showing when the processor is deleted, so the delete itself
    // has to drop the record.
    framework.DeleteProcessor(pManipulator);
    EXPECT_EQ(pInteraction->GetManipRecordCount(), 0);
    EXPECT_FALSE(pInteraction->HasManipRecordChanged(nullptr));
    // So does a deleted state under a running one.
    pManipulator = new CZTestProcessor(c.nClassID);
    pManipulator->SetUniverseMgr(&framework);
    pManipulator->m_pTarget = pMixer;
    framework.AddProcessor(pManipulator, 0, true);
    EXPECT_EQ(pInteraction->GetManipRecordCount(), c.nRecords);
    // The mixer double keeps a plain pointer to its target, so the test clears it before the state
    // is deleted. The manipulator is left running, and its record must not be compared with the
    // freed state.
    pMixer->m_pTarget = nullptr;
    framework.DeleteEntity(pState);
    EXPECT_FALSE(pInteraction->HasManipRecordChanged(nullptr));
    EXPECT_FALSE(pInteraction->HasObjectBeenManipulated(nullptr));
    framework.Teardown();
  }
}
