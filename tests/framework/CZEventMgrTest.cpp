/*
 * Feeds one event entry with raw buttons, keys and wheel turns, and with Carbon and Cocoa events,
 * then checks what comes out at the other end. Sensors append a line to one shared log, so a test
 * can compare both the calls and their order; the hook keeps a log of its own, and the fake host
 * records capture, focus and picks. The later tests queue entities as universe events and dispatch
 * them to handlers that write to the same shared log. Input reaches the sensors only between Bind
 * and Unbind, which the fixture calls around each test.
 */
#include "CZEventMgr.h"

#include <gtest/gtest.h>

#include "CZCompositeObject.h"
#include "CZInteractionMgr.h"
#include "IZUniverseEventHandler.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Last code passed to TestTranslate. It lives outside the fixture and keeps its value from one
// test to the next, so a test that must prove the translator was not called sets it to -1 first.
int32_t gLastMacKey = -1;
// Marks the translated code so that a test sees the translator was used.
int32_t TestTranslate(int32_t nMacKey) {
  gLastMacKey = nMacKey;
  // Only the low byte survives: 0x0061 becomes 1000 + 97 = 1097, and 0x278A becomes 1000 + 138 =
  // 1138.
  return 1000 + (nMacKey & 0xFF);
}

class EventEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Global.m_nScope = 2;
    m_Object.AddSensor(&m_ObjectSensor);
    m_Inter.Bind(&m_Universe);
    m_Inter.SetHost(&m_Host);
    m_Inter.StartUserInteractions();
    m_Inter.AddSensor(&m_Global);
    m_Inter.AddSensor(&m_Keys);
    // The entry is bound after the manager has its universe, host and sensors, so the first event
    // of a test already finds a complete route.
    m_Events.Bind(&m_Universe, &m_Inter, &m_Hook);
    m_Events.SetMacKeyTranslator(TestTranslate);
  }
  // Takes the links apart while all members still exist: first the entry lets go of the manager,
  // then the manager drops its sensors, then the object is reset.
  void TearDown() override {
    m_Events.Unbind();
    m_Inter.Clear();
    m_Object.Reset();
  }
  // The point is fixed at (30, 40) so that tests can look for it in the cursor; fields not set
  // here stay zero.
  SZMacCarbonEvent Carbon(int16_t nWhat, uint16_t nModifiers, uint32_t nMessage = 0) {
    SZMacCarbonEvent e{};
    e.m_nWhat = nWhat;
    e.m_nModifiers = nModifiers;
    e.m_nMessage = nMessage;
    e.m_nWhereH = 30;
    e.m_nWhereV = 40;
    return e;
  }
  SZMacCocoaEvent Cocoa(uint32_t nType) {
    SZMacCocoaEvent e{};
    e.m_nType = nType;
    // The fractions make the conversion visible: 12.7 and 8.2 must arrive in the cursor as 12 and
    // 8.
    e.m_Mouse.m_fPluginX = 12.7;
    e.m_Mouse.m_fPluginY = 8.2;
    return e;
  }

  // Declared first and so destroyed last, because the sensors below are given its address.
  ZEventLog m_Log;
  CZEventUniverse m_Universe;
  CZCompositeObject m_Object;
  CZRecMouseSensor m_ObjectSensor{&m_Log, "obj"};
  CZRecMouseSensor m_Global{&m_Log, "global"};
  CZRecKeySensor m_Keys{&m_Log, "keys"};
  CZFakeInteractionHost m_Host;
  CZRecHook m_Hook;
  CZInteractionMgr m_Inter;
  CZEventMgr m_Events;
};

TEST_F(EventEntryTest, CaptureFollowsTheHandledPressCount) {
  // A release with no press leaves the count at 0 and releases the capture.
  EXPECT_TRUE(m_Events.OnButton(0, false, false));
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 0);
  EXPECT_EQ(m_Host.m_Captures, (std::vector<bool>{false}));
  m_Host.m_Captures.clear();
  // Two buttons, one released: still captured.
  EXPECT_TRUE(m_Events.OnButton(0, true, false));
  EXPECT_TRUE(m_Events.OnButton(2, true, false));
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 2);
  EXPECT_TRUE(m_Host.m_bFocus);
  m_Events.OnButton(0, false, false);
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 1);
  EXPECT_FALSE(m_Events.IsButtonPressed(0));
  EXPECT_TRUE(m_Events.IsButtonPressed(2));
  // Three calls ran since the clear, yet the host holds two entries and neither is false: letting
  // go of one of two held buttons does not give up the capture.
  EXPECT_EQ(m_Host.m_Captures, (std::vector<bool>{true, true}));
  m_Events.OnButton(2, false, false);
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 0);
  EXPECT_EQ(m_Host.m_Captures, (std::vector<bool>{true, true, false}));
  // A press nobody handles neither counts nor captures.
  m_Global.m_bFires = false;
  m_Host.m_Captures.clear();
  EXPECT_FALSE(m_Events.OnButton(1, true, false));
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 0);
  EXPECT_TRUE(m_Host.m_Captures.empty());
}

TEST_F(EventEntryTest, ActiveHookSeesEventsFirstAndCanKeepThem) {
  m_Events.SetHostHookActive(true);
  m_Hook.m_bHandles = true;
  // The third argument marks a double click, which the hook logs as x2.
  EXPECT_TRUE(m_Events.OnButton(0, true, true));
  EXPECT_TRUE(m_Events.OnWheel(2.0f));
  EXPECT_EQ(m_Hook.m_Log, (ZEventLog{"hook:button0downx2", "hook:wheel2"}));
  EXPECT_TRUE(m_Log.empty());
  // A hook that declines lets the event go on to the sensors. OnKey also skips the translator: 65
  // arrives as 65, not as 1065.
  m_Hook.m_bHandles = false;
  EXPECT_TRUE(m_Events.OnKey(65, true));
  EXPECT_EQ(m_Log, (ZEventLog{"keys:down65"}));
}

TEST_F(EventEntryTest, UnboundEntryPassesNothingToTheInteractionManager) {
  m_Events.Unbind();
  EXPECT_FALSE(m_Events.OnButton(0, true, false));
  EXPECT_FALSE(m_Events.OnKey(65, true));
  EXPECT_TRUE(m_Log.empty());
}

struct CarbonButtonCase {
  uint16_t nModifiers;
  int nButton;
};

// Control selects button 2 and wins when Option is down as well; Option alone selects button 1,
// and no modifier selects button 0.
TEST_F(EventEntryTest, CarbonModifiersChooseTheButton) {
  const CarbonButtonCase cases[] = {
      {0, 0},
      {kZCarbonControlKey, 2},
      {kZCarbonOptionKey, 1},
      {kZCarbonControlKey | kZCarbonOptionKey, 2},
  };
  for (const CarbonButtonCase& c : cases) {
    m_Log.clear();
    EXPECT_TRUE(m_Events.OnCarbonEvent(Carbon(kZCarbonMouseDown, c.nModifiers)));
    EXPECT_EQ(m_Events.GetCurrentButton(), c.nButton);
    EXPECT_TRUE(m_Universe.m_Cursor.IsButtonDown(c.nButton));
    EXPECT_EQ(m_Universe.m_Cursor.GetX(), 30);
    EXPECT_EQ(m_Universe.m_Cursor.GetY(), 40);
    // The up event carries no modifiers, which alone would mean button 0. The release must
    // therefore go to the button remembered from the press, so a Control press ends with release2.
    EXPECT_TRUE(m_Events.OnCarbonEvent(Carbon(kZCarbonMouseUp, 0)));
    EXPECT_FALSE(m_Universe.m_Cursor.IsButtonDown(c.nButton));
    std::string b = std::to_string(c.nButton);
    EXPECT_EQ(m_Log, (ZEventLog{"global:press" + b, "global:release" + b}));
  }
}

TEST_F(EventEntryTest, CarbonPressReleasesButtonsStillHeld) {
  m_Events.OnCarbonEvent(Carbon(kZCarbonMouseDown, kZCarbonControlKey));
  m_Log.clear();
  // Button 2 is still down when this press arrives. It is released before button 0 goes down, so
  // the count ends at 1 and not 2.
  m_Events.OnCarbonEvent(Carbon(kZCarbonMouseDown, 0));
  EXPECT_EQ(m_Log, (ZEventLog{"global:release2", "global:press0"}));
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 1);
}

TEST_F(EventEntryTest, CarbonKeysAndMouseMoves) {
  // Character 'a' (0x61) with Mac key code 0x00, then auto-key while bound.
  EXPECT_TRUE(m_Events.OnCarbonEvent(Carbon(kZCarbonKeyDown, 0, 0x0061)));
  EXPECT_EQ(gLastMacKey, 0x0061);
  // The repeat reaches the sensor as a second key down, but the set of pressed keys still holds
  // one entry.
  EXPECT_TRUE(m_Events.OnCarbonEvent(Carbon(kZCarbonAutoKey, 0, 0x0061)));
  EXPECT_EQ(m_Events.GetPressedKeys().GetCount(), 1);
  EXPECT_EQ(m_Log, (ZEventLog{"keys:down1097", "keys:down1097"}));
  // An OS event with 0xFA in its top byte is taken as a mouse move. The cursor follows to 5,
  // although the call reports the event as not handled.
  SZMacCarbonEvent move = Carbon(kZCarbonOSEvent, 0, 0xFA000000u);
  move.m_nWhereH = 5;
  EXPECT_FALSE(m_Events.OnCarbonEvent(move));
  EXPECT_EQ(m_Universe.m_Cursor.GetX(), 5);
  EXPECT_FALSE(m_Events.OnCarbonEvent(Carbon(7, 0)));
  m_Events.Unbind();
  // Uses another key than the one already held, so that a wrongly added entry would show in the
  // count.
  EXPECT_FALSE(m_Events.OnCarbonEvent(Carbon(kZCarbonAutoKey, 0, 0x0062)));
  EXPECT_EQ(m_Events.GetPressedKeys().GetCount(), 1);
}

struct CocoaButtonCase {
  int32_t nButtonNumber;
  int nButton;
};

TEST_F(EventEntryTest, CocoaButtonNumbersMapToEngineButtons) {
  // Numbers 1 and 2 trade places between Cocoa and the engine; 0 stays 0.
  const CocoaButtonCase cases[] = {{0, 0}, {1, 2}, {2, 1}};
  for (const CocoaButtonCase& c : cases) {
    m_Log.clear();
    SZMacCocoaEvent down = Cocoa(kZCocoaMouseDown);
    down.m_Mouse.m_nButtonNumber = c.nButtonNumber;
    EXPECT_TRUE(m_Events.OnCocoaEvent(down));
    EXPECT_EQ(m_Events.GetCurrentButton(), c.nButton);
    EXPECT_EQ(m_Universe.m_Cursor.GetX(), 12);
    EXPECT_EQ(m_Universe.m_Cursor.GetY(), 8);
    // This event has button number 0 in every round, yet the release must name the button that was
    // pressed, as with Carbon.
    EXPECT_TRUE(m_Events.OnCocoaEvent(Cocoa(kZCocoaMouseUp)));
    std::string b = std::to_string(c.nButton);
    EXPECT_EQ(m_Log, (ZEventLog{"global:press" + b, "global:release" + b}));
  }
}

TEST_F(EventEntryTest, CocoaWheelIsScaledByTenAndDoubleClickReachesTheHook) {
  m_Events.SetHostHookActive(true);
  SZMacCocoaEvent wheel = Cocoa(kZCocoaScrollWheel);
  // Scaled by ten, -0.5 becomes -5 for both the hook and the sensor.
  wheel.m_Mouse.m_fDeltaY = -0.5;
  EXPECT_TRUE(m_Events.OnCocoaEvent(wheel));
  SZMacCocoaEvent down = Cocoa(kZCocoaMouseDown);
  // A click count of 2 becomes the double click flag for the hook, while the sensor sees an
  // ordinary press.
  down.m_Mouse.m_nClickCount = 2;
  m_Events.OnCocoaEvent(down);
  EXPECT_EQ(m_Hook.m_Log, (ZEventLog{"hook:wheel-5", "hook:button0downx2"}));
  EXPECT_EQ(m_Log, (ZEventLog{"global:wheel-5", "global:press0"}));
}

TEST_F(EventEntryTest, CocoaKeysAndRepeats) {
  SZMacCocoaEvent key = Cocoa(kZCocoaKeyDown);
  key.m_Key.m_szCharacters = "\x8A";  // a Mac Roman character above 127
  key.m_Key.m_nKeyCode = 0x27;
  EXPECT_TRUE(m_Events.OnCocoaEvent(key));
  // The key code sits above the character byte: 0x27 shifted by 8 bits, plus 0x8A. The character
  // has to be taken as unsigned, because a sign-extended 0x8A would overwrite the key code with
  // ones.
  EXPECT_EQ(gLastMacKey, 0x278A);
  key.m_nType = kZCocoaKeyUp;
  EXPECT_TRUE(m_Events.OnCocoaEvent(key));
  EXPECT_EQ(m_Log, (ZEventLog{"keys:down1138", "keys:up1138"}));
  EXPECT_EQ(m_Events.GetPressedKeys().GetCount(), 1);
  // A repeat passes while bound and is ignored otherwise; no characters give 0.
  key.m_nType = kZCocoaKeyDown;
  key.m_Key.m_bIsARepeat = true;
  // A null character pointer must not be read; the character counts as 0 and only the key code
  // remains, giving 0x2700.
  key.m_Key.m_szCharacters = nullptr;
  EXPECT_TRUE(m_Events.OnCocoaEvent(key));
  EXPECT_EQ(gLastMacKey, 0x2700);
  m_Events.Unbind();
  gLastMacKey = -1;
  EXPECT_FALSE(m_Events.OnCocoaEvent(key));
  EXPECT_EQ(gLastMacKey, -1);
}

// Converting a double that does not fit into an integer is undefined in C++, so such positions
// have to be limited before the cast.
TEST_F(EventEntryTest, CocoaPositionsOutsideTheIntegerRangeAreClamped) {
  SZMacCocoaEvent move = Cocoa(kZCocoaMouseMoved);
  move.m_Mouse.m_fPluginX = 1e300;
  move.m_Mouse.m_fPluginY = -1e300;
  EXPECT_FALSE(m_Events.OnCocoaEvent(move));
  EXPECT_EQ(m_Universe.m_Cursor.GetX(), INT32_MAX);
  EXPECT_EQ(m_Universe.m_Cursor.GetY(), INT32_MIN);
}

TEST_F(EventEntryTest, StuckButtonsAreReleasedWhenThePlatformLostTheUp) {
  m_Events.OnCarbonEvent(Carbon(kZCarbonMouseDown, kZCarbonOptionKey));
  // The cursor also has button 1 down, so nothing is stuck yet and the press stays counted.
  m_Events.ReleaseStuckButtons();
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 1);
  // Changes only the cursor, as if the up had bypassed the entry. Now the two disagree, and that
  // difference is what the next call acts on.
  m_Universe.m_Cursor.SetButtonDown(1, false);
  m_Log.clear();
  m_Events.ReleaseStuckButtons();
  EXPECT_EQ(m_Log, (ZEventLog{"global:release1"}));
  EXPECT_EQ(m_Events.GetPressedButtonCount(), 0);
}

TEST_F(EventEntryTest, HoverPickEntersAndLeavesObjects) {
  m_Host.m_pPicked = &m_Object;
  m_Events.HoverPick();
  EXPECT_EQ(m_Events.GetHoveredObject(), &m_Object);
  EXPECT_TRUE(m_Events.IsOverObject());
  EXPECT_TRUE(m_Events.IsPointerInView());
  EXPECT_EQ(m_Log, (ZEventLog{"obj:enter"}));
  EXPECT_EQ(m_Host.m_nPicks, 1);
  // No pick while a button is down.
  m_Universe.m_Cursor.SetButtonDown(2, true);
  m_Events.HoverPick();
  EXPECT_EQ(m_Host.m_nPicks, 1);
  m_Universe.m_Cursor.SetButtonDown(2, false);
  // Leaving the view clears the hover and resets the cursor.
  m_Host.m_bInView = false;
  // Gives the cursor another shape beforehand so that the reset can be noticed.
  m_Universe.m_Cursor.SetCursorShape(12);
  m_Events.HoverPick();
  EXPECT_EQ(m_Events.GetHoveredObject(), nullptr);
  EXPECT_FALSE(m_Events.IsPointerInView());
  EXPECT_EQ(m_Universe.m_Cursor.GetCursorKind(), 7);
  EXPECT_EQ(m_Log, (ZEventLog{"obj:enter", "obj:leave"}));
}

TEST_F(EventEntryTest, HoverPickWithoutMouseSensorsPicksNothing) {
  // The key sensor stays in the manager and the object keeps its own mouse sensor, but neither is
  // enough to make the host do a pick.
  m_Inter.RemoveSensor(&m_Global);
  m_Host.m_pPicked = &m_Object;
  m_Events.HoverPick();
  EXPECT_EQ(m_Host.m_nPicks, 0);
  EXPECT_EQ(m_Events.GetHoveredObject(), nullptr);
  EXPECT_FALSE(m_Events.IsOverObject());
}

TEST_F(EventEntryTest, CameraChangeLeavesTheHoverFirst) {
  m_Host.m_pPicked = &m_Object;
  m_Events.HoverPick();
  m_Events.OnCameraChanged();
  m_Host.m_pPicked = nullptr;
  // Emptied after the camera change, so the leave found below comes from the following HoverPick,
  // which also takes back the camera flag.
  m_Log.clear();
  m_Events.HoverPick();
  EXPECT_EQ(m_Log, (ZEventLog{"obj:leave"}));
  EXPECT_FALSE(m_Events.HasCameraChanged());
}

// ---- Universe events ----

class CZRecHandler : public IZUniverseEventHandler {
 public:
  CZRecHandler(ZEventLog* pLog, const char* szName) : m_pLog(pLog), m_szName(szName) {}
  // A null entity means that the event was dropped, as during Shutdown; it is logged but never
  // reset or followed by a new post.
  void OnUniverseEvent(CZEntity* pEntity) override {
    m_pLog->push_back(m_szName + (pEntity ? ":event" : ":dropped"));
    if (pEntity && m_bResetEntity) pEntity->Reset();
    if (pEntity && m_pRepost) m_pEvents->PostUniverseEvent(m_pRepost);
    // Cleared after the first call, or every dispatch would queue another event.
    m_pRepost = nullptr;
  }
  ZEventLog* m_pLog;
  std::string m_szName;
  bool m_bResetEntity = false;
  // Has to be set whenever m_pRepost is, since the new event is posted through it.
  CZEventMgr* m_pEvents = nullptr;
  CZEntity* m_pRepost = nullptr;
};

TEST_F(EventEntryTest, UniverseEventsReachHandlersNewestFirst) {
  CZRecHandler a(&m_Log, "a");
  CZRecHandler b(&m_Log, "b");
  EXPECT_EQ(m_Events.AddUniverseEventHandler(&a), 0);
  EXPECT_EQ(m_Events.AddUniverseEventHandler(&b), 1);
  // Adding a handler twice returns its existing index, 0, and it is still called only once per
  // event.
  EXPECT_EQ(m_Events.AddUniverseEventHandler(&a), 0);
  m_Events.PostUniverseEvent(&m_Object);
  m_Events.DispatchUniverseEvents();
  EXPECT_EQ(m_Log, (ZEventLog{"b:event", "a:event"}));
  EXPECT_EQ(m_Events.GetQueuedEventCount(), 0);
}

TEST_F(EventEntryTest, HandlerThatDeletesTheEntityStopsItsDispatch) {
  CZRecHandler a(&m_Log, "a");
  CZRecHandler b(&m_Log, "b");
  b.m_bResetEntity = true;  // cuts every link to the entity, as deletion does
  m_Events.AddUniverseEventHandler(&a);
  // Added last, so b runs first and resets the object before a has its turn; a then gets neither
  // the event nor a drop notice.
  m_Events.AddUniverseEventHandler(&b);
  m_Events.PostUniverseEvent(&m_Object);
  m_Events.DispatchUniverseEvents();
  EXPECT_EQ(m_Log, (ZEventLog{"b:event"}));
}

TEST_F(EventEntryTest, EventsPostedDuringDispatchWaitForTheNext) {
  CZCompositeObject other;
  CZRecHandler a(&m_Log, "a");
  a.m_pEvents = &m_Events;
  a.m_pRepost = &other;
  m_Events.AddUniverseEventHandler(&a);
  m_Events.PostUniverseEvent(&m_Object);
  m_Events.DispatchUniverseEvents();
  EXPECT_EQ(m_Log, (ZEventLog{"a:event"}));
  // The new event stays queued instead of joining the running dispatch, so a handler that posts
  // from its callback cannot keep one dispatch going forever.
  EXPECT_EQ(m_Events.GetQueuedEventCount(), 1);
  m_Events.DispatchUniverseEvents();
  EXPECT_EQ(m_Log, (ZEventLog{"a:event", "a:event"}));
  EXPECT_EQ(m_Events.GetQueuedEventCount(), 0);
  // This object dies before TearDown runs, so its links are cut here.
  other.Reset();
}

TEST_F(EventEntryTest, ShutdownTellsEveryHandlerEvenWhenOneUnregisters) {
  struct CZLeavingHandler : public IZUniverseEventHandler {
    void OnUniverseEvent(CZEntity*) override {
      ++m_nCalls;
      // Changes the handler list while Shutdown is going through it; neither handler may be
      // skipped or called twice.
      m_pEvents->RemoveUniverseEventHandler(this);
    }
    CZEventMgr* m_pEvents = nullptr;
    int m_nCalls = 0;
  } leaving;
  leaving.m_pEvents = &m_Events;
  CZRecHandler a(&m_Log, "a");
  m_Events.AddUniverseEventHandler(&leaving);
  m_Events.AddUniverseEventHandler(&a);
  m_Events.PostUniverseEvent(&m_Object);
  m_Events.Shutdown();
  EXPECT_EQ(leaving.m_nCalls, 1);
  EXPECT_EQ(m_Log, (ZEventLog{"a:dropped"}));
  EXPECT_EQ(m_Events.GetQueuedEventCount(), 0);
}

}  // namespace
