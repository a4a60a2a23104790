// The hyperlink, download and delete actions: on their own against a framework
// double, and through a real framework whose web manager reaches a recording browser.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "CZDeleteAction.h"
#include "CZDownloadRequest.h"
#include "CZDownloadZWSAction.h"
#include "CZFakeUniverseMgr.h"
#include "CZFramework.h"
#include "CZHyperlinkAction.h"
#include "CZIStream.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZPageWebIntegrationMgr.h"
#include "CZTestFrameworkPlatform.h"
#include "CZRealTimeTimer.h"
#include "CZRecordingWebBrowser.h"
#include "CZTypedValue.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"

namespace {

// Writes the data part and then the reference part, the order in which ReadRecord takes them back.
// The default version is the same in both helpers; a test that passes another one must pass it to
// both.
template <class T>
std::vector<uint8_t> WriteRecord(T& entity, int16_t nMajor = 5, int16_t nMinor = 0, int16_t nBuild = 94) {
  CZOMemoryStream out;
  ZPrepareStreamFile(out, nMajor, nMinor, nBuild);
  EXPECT_GE(entity.WriteData(out), 0);
  EXPECT_GE(entity.WriteReferences(out), 0);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

template <class T>
int ReadRecord(T& entity, const std::vector<uint8_t>& bytes, int16_t nMajor = 5, int16_t nMinor = 0,
               int16_t nBuild = 94) {
  CZWorldStreamReader reader(bytes, nMajor, nMinor, nBuild);
  int nResult = entity.ReadData(reader.Stream());
  // The references are read only after the data succeeded, because a failed data part leaves the
  // stream at an unknown position. The first negative result is the one returned.
  if (nResult >= 0) nResult = entity.ReadReferences(reader.Stream());
  return nResult;
}

// The rules shared by the hyperlink, download and delete actions, which do their work in Start and
// have no running phase to preview. Each default must be an allowed value: mode 1 passes for both
// edge and trigger, while the value 2 is refused for edge, trigger, start kind and stop kind
// alike.
template <class T>
void ExpectOneShot(T& action) {
  EXPECT_EQ(action.GetDefaultEdgeMode(), 1);
  EXPECT_EQ(action.GetDefaultTriggerMode(), 1);
  EXPECT_EQ(action.GetDefaultStartKind(), 1);
  EXPECT_EQ(action.GetDefaultStopKind(), 4);
  EXPECT_FALSE(action.IsEdgeModeAllowed(2));
  EXPECT_TRUE(action.IsEdgeModeAllowed(1));
  EXPECT_TRUE(action.IsEdgeModeAllowed(3));
  EXPECT_TRUE(action.IsTriggerModeAllowed(1));
  EXPECT_FALSE(action.IsTriggerModeAllowed(2));
  EXPECT_TRUE(action.IsTriggerModeAllowed(5));
  EXPECT_FALSE(action.IsStartKindAllowed(2));
  EXPECT_FALSE(action.IsStopKindAllowed(2));
  EXPECT_FALSE(action.SupportsPreview());
}

// Hyperlink.

TEST(CZHyperlinkActionTest, LinksAndPageCallsGoToTheFrameworkAndReservedCallsNowhere) {
  // The fake records links and page scripts in separate lists, so each step can check that a text
  // went to one and not to the other.
  CZFakeUniverseMgr universe;
  CZHyperlinkAction action;
  action.SetUniverseMgr(&universe);
  EXPECT_EQ(action.GetClassID(), 188);
  EXPECT_EQ(action.GetChunkTag(), 40110);
  EXPECT_EQ(action.GetChunkVersion(), 40111);
  EXPECT_TRUE(action.IsKindOf(173));
  ExpectOneShot(action);
  EXPECT_EQ(action.GetParamType(kZParamHyperlinkText), kZValueString);
  EXPECT_EQ(action.GetParamType(kZParamHyperlinkNewWindow), kZValueBool);
  EXPECT_EQ(action.GetParamType(kZParamHyperlinkPageCall), kZValueBool);
  // An empty text does nothing in both modes.
  action.Start(0.0f);
  action.SetParamBool(kZParamHyperlinkPageCall, true);
  action.Start(0.0f);
  EXPECT_TRUE(universe.m_Links.empty());
  EXPECT_TRUE(universe.m_PageScripts.empty());
  // A page call is dropped when its text, after leading blanks, begins with OnItemLoaded in
  // exactly that case. It is a prefix test, so OnItemLoadedNow() is dropped too, while
  // onItemLoaded(1) and ONITEMLOADED(1) differ in case and run.
  struct {
    const char* szText;
    bool bRuns;
  } const calls[] = {
      {"Notify(1)", true},          {"OnItemLoaded(1)", false}, {"OnItemLoadedNow()", false},
      {"  OnItemLoaded(1)", false}, {"onItemLoaded(1)", true},  {"ONITEMLOADED(1)", true},
  };
  for (const auto& c : calls) {
    // Cleared in each round so that the size is 1 or 0 for the current text alone.
    universe.m_PageScripts.clear();
    action.SetParamString(kZParamHyperlinkText, 0, c.szText);
    action.Start(0.0f);
    ASSERT_EQ(universe.m_PageScripts.size(), c.bRuns ? 1u : 0u) << c.szText;
    if (c.bRuns) {
      EXPECT_EQ(universe.m_PageScripts[0], c.szText);
    }
  }
  EXPECT_TRUE(universe.m_Links.empty());
  // The same action turns from page call to link by this one flag; the text is then passed on as
  // an address.
  action.SetParamBool(kZParamHyperlinkPageCall, false);
  action.SetParamBool(kZParamHyperlinkNewWindow, true);
  action.SetParamString(kZParamHyperlinkText, 0, "next.html");
  action.Start(0.0f);
  ASSERT_EQ(universe.m_Links.size(), 1u);
  EXPECT_EQ(universe.m_Links[0].m_Text, "next.html");
  EXPECT_TRUE(universe.m_Links[0].m_bNewWindow);
  EXPECT_EQ(universe.m_Links[0].m_pRequester, &action);
  // Stream: text and the two packed flags.
  std::vector<uint8_t> bytes = WriteRecord(action);
  CZHyperlinkAction read;
  read.SetUniverseMgr(&universe);
  ASSERT_GE(ReadRecord(read, bytes), 0);
  EXPECT_STREQ(read.GetParamString(kZParamHyperlinkText, 0), "next.html");
  // The two flags are stored with different values, so reading them in the wrong order would show.
  EXPECT_TRUE(read.GetParamBool(kZParamHyperlinkNewWindow));
  EXPECT_FALSE(read.GetParamBool(kZParamHyperlinkPageCall));
  // A truncated record fails.
  bytes.pop_back();
  CZHyperlinkAction truncated;
  EXPECT_LT(ReadRecord(truncated, bytes), 0);
  read.Reset();
  EXPECT_STREQ(read.GetParamString(kZParamHyperlinkText, 0), "");
}

// Download.

class CZDownloadActionTest : public testing::Test {
 protected:
  void SetUp() override {
    // A result from 0 up means that the request was accepted. The refusal test later switches this
    // to -1.
    m_Universe.m_nStreamRequestResult = 7;
    m_Action.SetUniverseMgr(&m_Universe);
    m_Object.SetStreamAddress(0x00010002);
    // Gives the object an address that the fake can resolve, so a reference written to a stream
    // finds the same object when it is read back.
    m_Universe.MapAddress(0x00010002, &m_Object);
  }
  // Lets go of any target while the objects of the fixture are still alive.
  void TearDown() override { m_Action.Reset(); }
  // The values seen in these tests are 0 for idle or completed, 1 for downloading and 2 for failed
  // or cancelled.
  int32_t Status() { return m_Action.GetParamLong(kZParamDownloadStatus, 0); }

  CZFakeUniverseMgr m_Universe;
  CZNullObject m_Object;
  CZDownloadZWSAction m_Action;
};

TEST_F(CZDownloadActionTest, ParametersFollowTheirRules) {
  EXPECT_EQ(m_Action.GetClassID(), 195);
  EXPECT_EQ(m_Action.GetChunkTag(), 40136);
  ExpectOneShot(m_Action);
  EXPECT_EQ(m_Action.GetParamType(kZParamDownloadURL), kZValueString);
  EXPECT_EQ(m_Action.GetParamType(kZParamDownloadLoadMode), kZValueLong);
  EXPECT_EQ(m_Action.GetParamType(kZParamDownloadStatus), kZValueLong);
  EXPECT_EQ(m_Action.GetParamType(kZParamDownloadProgress), kZValueFloat);
  EXPECT_EQ(m_Action.GetParamType(kZParamDownloadFlag), kZValueBool);
  for (int32_t id : {kZParamDownloadProgress, kZParamDownloadStatus, kZParamAll}) {
    EXPECT_FALSE(m_Action.IsParamWritable(id)) << id;
    EXPECT_FALSE(m_Action.IsParamAnimatable(id)) << id;
  }
  EXPECT_TRUE(m_Action.IsParamWritable(kZParamDownloadLoadMode));
  EXPECT_STREQ(m_Action.GetParamString(kZParamDownloadURL, 0), "");
  // The rows build on each other, since a refused value leaves the mode of the row before. Mode 4
  // is refused without a target and leaves 1; 6 and -1 are out of range and leave 5.
  struct {
    int32_t nSet;
    int32_t nAfter;
  } const modes[] = {{1, 1}, {4, 1}, {3, 3}, {5, 5}, {6, 5}, {-1, 5}, {0, 0}, {2, 2}};
  for (const auto& c : modes) {
    m_Action.SetParamLong(kZParamDownloadLoadMode, 0, c.nSet);
    EXPECT_EQ(m_Action.GetParamLong(kZParamDownloadLoadMode, 0), c.nAfter) << c.nSet;
  }
  // Writes to status and progress are ignored without an error; the action alone changes them,
  // from its download callbacks.
  m_Action.SetParamLong(kZParamDownloadStatus, 0, 1);
  m_Action.SetParamFloat(kZParamDownloadProgress, 0, 0.5f);
  EXPECT_EQ(Status(), 0);
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamDownloadProgress, 0), 0.0f);
  // Into-object only with a target, and then the mode is fixed.
  m_Action.SetIntoObject(&m_Object);
  m_Action.SetParamLong(kZParamDownloadLoadMode, 0, 1);
  // With a target set, the request for mode 1 is ignored: another mode would leave the target
  // bound but without a use.
  EXPECT_EQ(m_Action.GetParamLong(kZParamDownloadLoadMode, 0), 4);
}

TEST_F(CZDownloadActionTest, StatesOfADownloadIncludingAnImmediateRefusal) {
  m_Action.Start(0.0f);  // no URL
  EXPECT_TRUE(m_Universe.m_StreamRequests.empty());
  m_Action.SetParamString(kZParamDownloadURL, 0, "more.qvx");
  m_Action.SetParamLong(kZParamDownloadLoadMode, 0, 1);
  m_Action.SetParamBool(kZParamDownloadFlag, true);
  m_Action.Start(0.0f);
  m_Action.Start(0.0f);  // already downloading: one request only
  ASSERT_EQ(m_Universe.m_StreamRequests.size(), 1u);
  EXPECT_EQ(m_Universe.m_StreamRequests[0].m_URL, "more.qvx");
  EXPECT_EQ(m_Universe.m_StreamRequests[0].m_nLoadMode, 1);
  EXPECT_TRUE(m_Universe.m_StreamRequests[0].m_bFlag);
  EXPECT_EQ(m_Universe.m_StreamRequests[0].m_pRequester, static_cast<IZDownloadRequester*>(&m_Action));
  EXPECT_EQ(Status(), 1);
  // The request mode answers the load mode while a download is under way and 5 otherwise, even
  // though the load mode parameter itself stays at 1.
  EXPECT_EQ(m_Action.GetRequestMode(), 1);
  m_Action.OnDownloadProgress(0.25f);
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamDownloadProgress, 0), 0.25f);
  // A value that is not a number is dropped and the last good progress stays.
  m_Action.OnDownloadProgress(std::nanf(""));
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamDownloadProgress, 0), 0.25f);
  m_Action.OnDownloadFinished(CZDownloadRequest::kStateCompleted);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(m_Action.GetRequestMode(), 5);
  // A failed or cancelled download reports 2; a later start is a new request.
  m_Action.Start(0.0f);
  // Starting again clears the 0.25 left by the first download before any new progress arrives.
  EXPECT_FLOAT_EQ(m_Action.GetParamFloat(kZParamDownloadProgress, 0), 0.0f);
  m_Action.OnDownloadFinished(CZDownloadRequest::kStateCancelled);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(m_Universe.m_StreamRequests.size(), 2u);
  // Refused at once: failure, and the next start asks again.
  m_Universe.m_nStreamRequestResult = -1;
  m_Action.Start(0.0f);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(m_Action.GetRequestMode(), 5);
  m_Universe.m_nStreamRequestResult = 7;
  m_Action.Start(0.0f);
  // The refused attempt is recorded by the fake too: one completed, one cancelled, one refused and
  // this one make 4.
  EXPECT_EQ(m_Universe.m_StreamRequests.size(), 4u);
  EXPECT_EQ(Status(), 1);
  // Reset during a merge download only detaches the action.
  m_Action.Reset();
  // A merge does not write into anything the action holds, so it may go on without its requester.
  // Compare the into-object case, where Reset cancels.
  EXPECT_EQ(m_Universe.m_Detached.size(), 1u);
  EXPECT_TRUE(m_Universe.m_Cancelled.empty());
  EXPECT_EQ(Status(), 0);
}

TEST_F(CZDownloadActionTest, IntoObjectNeedsItsTargetAndSwapsItForTheLoadedRoot) {
  m_Action.SetParamString(kZParamDownloadURL, 0, "part.qvx");
  // Asking for an object load with a null target makes the action invalid, and Start then sends no
  // request even though the address is set.
  m_Action.SetIntoObject(nullptr);
  EXPECT_FALSE(m_Action.IsValid());
  m_Action.Start(0.0f);
  EXPECT_TRUE(m_Universe.m_StreamRequests.empty());
  EXPECT_EQ(m_Action.GetTargetCount(), 0);
  m_Action.SetIntoObject(&m_Object);
  EXPECT_TRUE(m_Action.IsValid());
  EXPECT_EQ(m_Action.GetTargetCount(), 1);
  EXPECT_EQ(m_Action.GetTarget(0), &m_Object);
  // The target keeps a list of the actions that write to it. The counts below follow that list,
  // because an entry left behind would point at an action that is gone.
  EXPECT_EQ(m_Object.GetWriterActions().GetCount(), 1);
  EXPECT_TRUE(m_Action.ReferencesParam(&m_Object, kZParamAll));
  EXPECT_FALSE(m_Action.ReferencesParam(&m_Object, 7));
  // While the universe runs, the action no longer reports its target as referenced, so the same
  // question gets a different answer from the one just above.
  m_Universe.m_bRunning = true;
  EXPECT_FALSE(m_Action.ReferencesParam(&m_Object, kZParamAll));
  m_Universe.m_bRunning = false;
  SZEntityAddr out;
  m_Action.GetTargetObject(&out);
  EXPECT_EQ(out.m_pEntity, &m_Object);
  // The address holds a link to the object, so it is released before the object's other links are
  // counted.
  out.Unlink();
  // Stream: the target travels only in mode 4.
  std::vector<uint8_t> bytes = WriteRecord(m_Action);
  CZDownloadZWSAction read;
  read.SetUniverseMgr(&m_Universe);
  ASSERT_GE(ReadRecord(read, bytes), 0);
  EXPECT_EQ(read.GetParamLong(kZParamDownloadLoadMode, 0), 4);
  EXPECT_EQ(read.GetTarget(0), &m_Object);
  // The action read from the stream registers with the object beside the original, making 2; its
  // Reset takes the count back to 1.
  EXPECT_EQ(m_Object.GetWriterActions().GetCount(), 2);
  read.Reset();
  EXPECT_EQ(m_Object.GetWriterActions().GetCount(), 1);
  m_Action.Start(0.0f);
  ASSERT_EQ(m_Universe.m_StreamRequests.size(), 1u);
  CZNullObject loaded;
  // The download hands over the loaded root, and the action moves its binding there: the old
  // target loses its entry and the new one gains it.
  m_Action.SetLoadedObject(&loaded);
  EXPECT_EQ(m_Action.GetTarget(0), &loaded);
  EXPECT_EQ(m_Object.GetWriterActions().GetCount(), 0);
  EXPECT_EQ(loaded.GetWriterActions().GetCount(), 1);
  // Reset during an into-object download cancels it.
  m_Action.Reset();
  EXPECT_EQ(m_Universe.m_Cancelled.size(), 1u);
  EXPECT_EQ(loaded.GetWriterActions().GetCount(), 0);
  // The entity going away unlinks it.
  m_Action.SetIntoObject(&m_Object);
  // The notice must clear both sides: the action's target and the entry in the object's list.
  m_Action.OnEntityRemoved(&m_Object, kZParamAll);
  EXPECT_EQ(m_Action.GetTargetCount(), 0);
  EXPECT_EQ(m_Object.GetWriterActions().GetCount(), 0);
}

TEST_F(CZDownloadActionTest, OldStreamsRemapTheirModesAndOmitTheFlag) {
  m_Action.SetParamString(kZParamDownloadURL, 0, "w.qvx");
  // With build 115 a stored 1 is read as 3 and a stored 3 as 4, while 0 stays. Builds 109 and 120
  // lie on either side of the remapped range and keep their modes. All cases have major version 1.
  struct {
    int16_t nMinor;
    int16_t nBuild;
    int32_t nStored;
    int32_t nRead;
  } const cases[] = {{5, 115, 1, 3}, {5, 115, 3, 4}, {5, 115, 0, 0}, {5, 109, 1, 1}, {5, 120, 3, 3}};
  for (const auto& c : cases) {
    m_Action.SetParamLong(kZParamDownloadLoadMode, 0, c.nStored);
    // The flag is set before writing, so reading false shows that these versions leave it out, not
    // that it was false.
    m_Action.SetParamBool(kZParamDownloadFlag, true);
    std::vector<uint8_t> bytes = WriteRecord(m_Action, 1, c.nMinor, c.nBuild);
    CZDownloadZWSAction read;
    read.SetUniverseMgr(&m_Universe);
    // A remapped mode 4 has no target stored: its reference part is absent.
    int nResult = ReadRecord(read, bytes, 1, c.nMinor, c.nBuild);
    if (c.nRead != 4) {
      EXPECT_GE(nResult, 0);
    }
    EXPECT_EQ(read.GetParamLong(kZParamDownloadLoadMode, 0), c.nRead) << c.nMinor << "." << c.nBuild;
    EXPECT_FALSE(read.GetParamBool(kZParamDownloadFlag));
    read.Reset();
  }
}

// Delete.

TEST(CZDeleteActionTest, QueuesItsEntityAndStoresItsReference) {
  CZFakeUniverseMgr universe;
  CZNullObject object;
  object.SetStreamAddress(0x00010003);
  universe.MapAddress(0x00010003, &object);
  CZDeleteAction action;
  action.SetUniverseMgr(&universe);
  EXPECT_EQ(action.GetClassID(), 198);
  EXPECT_EQ(action.GetChunkTag(), 40146);
  ExpectOneShot(action);
  EXPECT_FALSE(action.IsValid());
  // Without an entity Start queues nothing, in line with IsValid being false.
  action.Start(0.0f);
  EXPECT_TRUE(universe.m_QueuedRemovals.empty());
  action.SetEntity(&object);
  EXPECT_TRUE(action.IsValid());
  EXPECT_EQ(action.GetTargetCount(), 1);
  EXPECT_TRUE(action.ReferencesParam(&object, kZParamAll));
  EXPECT_FALSE(action.ReferencesParam(&object, 3));
  action.Start(0.0f);
  ASSERT_EQ(universe.m_QueuedRemovals.size(), 1u);
  // The fake only notes the pointer, so the object stays alive and can serve for the stream check
  // that follows.
  EXPECT_EQ(universe.m_QueuedRemovals[0], &object);
  std::vector<uint8_t> bytes = WriteRecord(action);
  CZDeleteAction read;
  read.SetUniverseMgr(&universe);
  ASSERT_GE(ReadRecord(read, bytes), 0);
  EXPECT_EQ(read.GetEntity(), &object);
  // Both the written action and its copy are now registered as writers of the object.
  EXPECT_EQ(object.GetWriterActions().GetCount(), 2);
  read.Reset();
  EXPECT_EQ(read.GetEntity(), nullptr);
  EXPECT_EQ(object.GetWriterActions().GetCount(), 1);
  // An unknown reference fails the read.
  universe.MapAddress(0x00010003, nullptr);
  EXPECT_LT(ReadRecord(read, bytes), 0);
}

// Through a framework.

class CZStartDuringTick : public IZRealTimeTimerTarget {
 public:
  void OnTimer(float, bool) override {
    // Starts the actions from inside a scheduler tick and counts the page calls right afterwards,
    // while the tick is still going on.
    for (CZAction* p : m_Actions) p->Start(0.0f);
    m_nCallsSeenInTick = m_pBrowser->m_PageCalls.size();
  }
  std::vector<CZAction*> m_Actions;
  CZRecordingWebBrowser* m_pBrowser = nullptr;
  // A start value that cannot pass for the expected 0, so the check also fails when OnTimer is not
  // called at all.
  size_t m_nCallsSeenInTick = 99;
};

class CZLinkActionsFrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    // The browser, the stream address, the platform and the service factory are in place before
    // Init, which may use them. TearDown goes the other way and puts the old ones back after the
    // framework is torn down.
    m_Services.m_pBrowser = &m_Browser;
    m_Services.m_StreamURL = "http://example.com/worlds/main.qvx";
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
  }
  void TearDown() override {
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  CZPageWebIntegrationMgr* Web() { return m_Services.m_pLast; }

  CZTestFrameworkPlatform m_Platform;
  CZPageServiceFactory m_Services;
  CZRecordingWebBrowser m_Browser;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  // The last member, so it is destroyed before the browser, the services and the platform it was
  // set up with.
  CZFramework m_Framework{false, false};
};

TEST_F(CZLinkActionsFrameworkTest, PageCallsStartedInATickRunAfterItInOrder) {
  CZHyperlinkAction first, second, refused, link;
  CZAction* actions[] = {&first, &second, &refused, &link};
  // The second text ends in a semicolon and is still one call. The third holds two calls in one
  // text and is not run as written; an alert takes its place in the list. The fourth is a link.
  const char* texts[] = {"Notify('first', 1)", "Notify('second', 2);", "Notify(0);steal()", "../shop.html"};
  for (int i = 0; i < 4; ++i) {
    actions[i]->SetUniverseMgr(&m_Framework);
    actions[i]->SetParamString(kZParamHyperlinkText, 0, texts[i]);
    actions[i]->SetParamBool(kZParamHyperlinkPageCall, i < 3);
  }
  CZStartDuringTick target;
  target.m_pBrowser = &m_Browser;
  target.m_Actions.assign(std::begin(actions), std::end(actions));
  m_Framework.GetScheduler()->AddTimerTarget(&target);
  m_Framework.GetScheduler()->OnTimer(0.1f, true);
  // The target is a local object, so the scheduler must let go of it before the test ends.
  m_Framework.GetScheduler()->RemoveTimerTarget(&target);
  // No page call ran inside the tick, although the actions had already been started; the three
  // calls appear once OnTimer has returned, in starting order.
  EXPECT_EQ(target.m_nCallsSeenInTick, 0u);
  ASSERT_EQ(m_Browser.m_PageCalls.size(), 3u);
  EXPECT_EQ(m_Browser.m_PageCalls[0].m_Name, "Notify");
  EXPECT_EQ(m_Browser.m_PageCalls[0].m_Values[0].m_Text, "first");
  EXPECT_EQ(m_Browser.m_PageCalls[1].m_Values[0].m_Text, "second");
  EXPECT_EQ(m_Browser.m_PageCalls[2].m_Name, "alert");
  // The link resolved against the stream's address, in the player's own frame.
  ASSERT_EQ(m_Browser.m_OpenedURLs.size(), 1u);
  // The leading dots climb out of the worlds folder of the stream's address, so the page is looked
  // for at the root of the host.
  EXPECT_EQ(m_Browser.m_OpenedURLs[0], "http://example.com/shop.html _self");
  // A link changed at run time to a script is refused.
  link.SetParamString(kZParamHyperlinkText, 0, " JavaScript:alert(1)");
  link.Start(0.0f);
  EXPECT_EQ(m_Browser.m_OpenedURLs.size(), 1u);
}

TEST_F(CZLinkActionsFrameworkTest, DownloadsAreResolvedAgainstTheStreamAndRefusalsFailAtOnce) {
  CZDownloadZWSAction action;
  action.SetUniverseMgr(&m_Framework);
  action.SetParamLong(kZParamDownloadLoadMode, 0, 1);
  action.SetParamString(kZParamDownloadURL, 0, "extra/more.qvx");
  action.Start(0.0f);
  ASSERT_EQ(Web()->m_Requests.size(), 1u);
  // A relative address replaces the file name of the stream's address and keeps its folder.
  EXPECT_EQ(Web()->m_Requests[0].m_URL, "http://example.com/worlds/extra/more.qvx");
  EXPECT_EQ(action.GetParamLong(kZParamDownloadStatus, 0), 1);
  // Ends the first download; otherwise the starts below would be ignored as repeats and the status
  // would stay 1.
  action.OnDownloadFinished(CZDownloadRequest::kStateCompleted);
  // The first two end in the accepted file type but have a scheme that is refused, while the last
  // has an acceptable form but the wrong file type. Each failure is immediate, so the action is
  // free to start again in the next round.
  for (const char* sz : {"file:///tmp/w.qvx", "javascript:x.qvx", "mailto:a@example.com", "more.jpg"}) {
    action.SetParamString(kZParamDownloadURL, 0, sz);
    action.Start(0.0f);
    EXPECT_EQ(action.GetParamLong(kZParamDownloadStatus, 0), 2) << sz;
  }
  // The refusals happen before the web manager is asked, so its list still holds just the first
  // download.
  EXPECT_EQ(Web()->m_Requests.size(), 1u);
  action.Reset();
}

TEST_F(CZLinkActionsFrameworkTest, ADeleteActionRemovesItsObjectAndNothingElse) {
  CZWorld* pWorld = m_Framework.GetCurrentWorld();
  CZObject* pDoomed = m_Framework.CreateObject(kZClassNullObject);
  CZObject* pKept = m_Framework.CreateObject(kZClassNullObject);
  m_Framework.AddObject(pDoomed, 0);
  m_Framework.AddObject(pKept, 0);
  // Two actions, each bound to its own object, and just one of them started: the second shows that
  // a removal does not spread to unrelated entities.
  CZDeleteAction* pDelete = new CZDeleteAction();
  pDelete->SetUniverseMgr(&m_Framework);
  pDelete->SetEntity(pDoomed);
  m_Framework.AddAction(pDelete, 0);
  CZDeleteAction* pOther = new CZDeleteAction();
  pOther->SetUniverseMgr(&m_Framework);
  pOther->SetEntity(pKept);
  m_Framework.AddAction(pOther, 0);
  ASSERT_TRUE(m_Framework.IsRunning());
  pDelete->Start(0.0f);
  // Nothing goes before the next tick.
  EXPECT_EQ(pWorld->GetObjects().GetCount(), 2);
  EXPECT_EQ(m_Framework.GetRemovalQueueCount(), 1);
  // Empties the queue: the object leaves the world and the actions that depended on it are told.
  m_Framework.ProcessDeferredRemovals();
  ASSERT_EQ(pWorld->GetObjects().GetCount(), 1);
  EXPECT_EQ(pWorld->GetObjects().GetAt(0), pKept);
  // The action depended on its object and went with it; the other one stays, still bound.
  ASSERT_EQ(pWorld->GetActions().GetCount(), 1);
  EXPECT_EQ(pWorld->GetActions().GetAt(0), pOther);
  EXPECT_EQ(pOther->GetEntity(), pKept);
  // The kept object still lists its own action as a writer, so the clean-up did not touch the
  // links of the other pair.
  EXPECT_EQ(pKept->GetWriterActions().GetCount(), 1);
  EXPECT_EQ(m_Framework.GetRemovalQueueCount(), 0);
}

}  // namespace
