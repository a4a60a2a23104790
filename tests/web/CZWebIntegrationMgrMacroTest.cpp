// The page's macro-object and measurement variables on a real framework: a
// world of three macro objects (the last held by a group constraint), the
// default selection, a camera and a primary viewer over a recording port; the
// "ZMO_" commands, the property table, the boxes and screen positions, and the
// measurement viewer's settings with their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CZBehavior.h"
#include "CZCamera.h"
#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGroupCns.h"
#include "CZInteractionMgr.h"
#include "CZMacroObjectInfo.h"
#include "CZMeasurementViewer.h"
#include "CZNullObject.h"
#include "CZPoseMixer.h"
#include "CZRecordingGraphPort.h"
#include "CZSelectionInfo.h"
#include "CZSelectionSensor.h"
#include "CZUniverse.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "IZFrameworkServiceFactory.h"
#include "SZSnapEntry.h"
#include "ZInteractionTestDoubles.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

// The render library's viewer manager and the web library's manager in every framework.
class CZWebAndViewerFactory : public IZFrameworkServiceFactory {
 public:
  IZViewerMgr* CreateViewerMgr() override { return new CZViewerMgr(); }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return new CZWebIntegrationMgr(); }
};

// Builds a world with three macro objects of known boxes and gives the tests short ways to write
// and read page variables. The IDs in those variables follow the order of the AddMacroObject
// calls, so a change of that order changes what "0", "1" and "2" mean. The selection and the
// viewer are left to helpers, since some tests first check the answers without them.
class CZWebIntegrationMgrMacroTest : public testing::Test {
 protected:
  void SetUp() override {
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    // Installed before Init so that the framework gets its viewer and web managers from m_Factory;
    // the static_cast of the web manager below relies on that.
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Factory);
    m_Framework.Init(nullptr, 0, nullptr);
    m_pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    ASSERT_NE(m_pWorld, nullptr);
    m_Framework.GetUniverse()->AddWorld(m_pWorld);
    m_pWeb = static_cast<CZWebIntegrationMgr*>(m_Framework.GetWebIntegrationMgr());
    ASSERT_NE(m_pWeb, nullptr);
    // 0: a box of 10 x 20 x 20 at (100, 200, 0), scaled by 2.
    m_pObjects[0] =
        NewMacroObject(CZVector3(100, 200, 0), CZVector3(-5, -10, 0), CZVector3(5, 10, 20), nullptr);
    // The scale works about the object's position: the box becomes 20 x 40 x 40, from (90, 180, 0)
    // to (110, 220, 40) in the world, which are the numbers the measurement test expects.
    State(m_pObjects[0])->SetScale(CZVector3(2, 2, 2));
    // 1: the unit cube from the origin to (1, 1, 1).
    m_pObjects[1] = NewMacroObject(CZVector3(0.5f, 0.5f, 0.5f), CZVector3(-0.5f, -0.5f, -0.5f),
                                   CZVector3(0.5f, 0.5f, 0.5f), nullptr);
    // 2: a member of a plain group, held to it by its group constraint.
    m_pGroup = static_cast<CZCompositeObject*>(m_Framework.CreateObject(kZClassCompositeObject));
    // The group stands at (1, 2, 3) and its member at (2, 2, 3), so the member's "RelPos" first
    // reads (1, 0, 0).
    m_pGroup->SetKinematicState(NewState(CZVector3(1, 2, 3)));
    m_Framework.AddObject(m_pGroup, 0);
    m_pWorld->AddMember(m_pGroup);
    m_pObjects[2] = NewMacroObject(CZVector3(2, 2, 3), CZVector3(-1, -1, -1), CZVector3(1, 1, 1), m_pGroup);
    m_pGroupCns = ZKindCast<CZGroupCns>(m_Framework.CreateProcessor(kZClassGroupCns));
    ASSERT_NE(m_pGroupCns, nullptr);
    // The constraint leads from the group's state to the pose mixer of the member's state.
    // Relative values written to the member end up in this constraint, which the property test
    // checks.
    m_pGroupCns->Init(State(m_pGroup),
                      ZKindCast<CZPoseMixer>(m_Framework.GetPoseMixer(State(m_pObjects[2]), 1000, true)),
                      true);
    m_Framework.AddProcessorToCurrentWorld(m_pGroupCns, true);
    // Tests use 3 as the first ID without an object, so the count has to be exactly three.
    ASSERT_EQ(m_pWorld->GetMacroObjectSlots().GetCount(), 3);
  }
  void TearDown() override {
    // Just the tests that called AddViewer have a viewer. It leaves the manager, the port and its
    // owner before it is deleted, and the framework goes after it. The old factory is put back
    // last, because m_Factory ends with the fixture.
    if (m_pViewer) {
      CZViewerMgr::Of(&m_Framework)->RemoveViewer(m_pViewer);
      m_pViewer->ReleasePort();
      m_pViewer->DetachOwner();
      delete m_pViewer;
    }
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
  }

  CZFullKS* NewState(const CZVector3& position) {
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    pState->SetPosition(position);
    m_Framework.AddProperty(pState, 0);
    return pState;
  }
  // The corners lo and hi are in the object's own frame; position places the box in the world. A
  // null pParent puts the object straight into the world. The macro object info is set before the
  // world takes the object into its slots, and the next free slot gives the ID: a fourth object
  // gets 3, which the collision test relies on.
  CZObject* NewMacroObject(const CZVector3& position, const CZVector3& lo, const CZVector3& hi,
                           CZCompositeObject* pParent) {
    CZNullObject* pObject = static_cast<CZNullObject*>(m_Framework.CreateObject(kZClassNullObject));
    pObject->SetKinematicState(NewState(position));
    pObject->GetOwnBBox().SetFromPoints(lo, hi);
    pObject->SetFlag(kZObjFlagVisible, true);
    m_Framework.AddObject(pObject, 0);
    if (pParent)
      pParent->AddMember(pObject);
    else
      m_pWorld->AddMember(pObject);
    pObject->SetMacroObjectInfo(true);
    m_pWorld->AddMacroObject(pObject);
    return pObject;
  }
  // The cast holds because the objects of this fixture get their states from NewState, which makes
  // a CZFullKS.
  static CZFullKS* State(CZObject* pObject) { return static_cast<CZFullKS*>(pObject->GetKinematicState()); }
  static CZMacroObjectInfo* Info(CZObject* pObject) {
    return ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo());
  }

  // The default selection with an action on each of its sensor's ports, counting their starts.
  CZSelectionInfo* AddSelection() {
    CZBehavior* pBehavior = m_Framework.CreateBehavior();
    pBehavior->InitAsDefault(true);
    m_Framework.AddBehavior(pBehavior, 0);
    m_Framework.AddDefaultInteraction();
    CZSelectionSensor* pSensor =
        ZKindCast<CZSelectionSensor>(m_Framework.GetInteractionMgr()->GetSelectionSensor());
    EXPECT_NE(pSensor, nullptr);
    if (!pSensor) return nullptr;
    // The sensor is enabled and gets an action on both ports so that a start would show in
    // m_Fired; without them an empty log would prove nothing.
    pSensor->SetParamBool(kZParamSensorEnabled, true);
    for (int nPort = 0; nPort < 2; ++nPort) {
      CZRecAction* pAction = new CZRecAction(&m_Fired, nPort == 0 ? "changed" : "cleared");
      m_Framework.AddAction(pAction, 0);
      EXPECT_NE(pSensor->BindAction(pAction, nPort), nullptr);
    }
    return ZKindCast<CZSelectionInfo>(m_Framework.GetSelectionInfo());
  }
  // A primary viewer over a 100 x 100 recording port, through a camera 10
  // units in front of the origin looking at it, with a field of view of 90 degrees.
  void AddViewer() {
    CZCamera* pCamera = static_cast<CZCamera*>(m_Framework.CreateObject(kZClassCamera));
    pCamera->InitWithState(NewState(CZVector3(0, 0, 10)), true);
    pCamera->SetOrthographic(false);
    // The angle is in radians. The tangent of half of it is 1, which gives the screen test its
    // simple ratios.
    pCamera->SetFieldOfView(1.5707964f);
    pCamera->SetFocusDistance(10.0f);
    m_Framework.AddObject(pCamera, 0);
    m_pWorld->AddMember(pCamera);
    CZViewerMgr* pMgr = CZViewerMgr::Of(&m_Framework);
    m_pViewer = new CZViewer3D();
    m_pViewer->Init(false, &m_Framework);
    pMgr->AddViewer(m_pViewer);
    m_pViewer->AttachPort(&m_Port, kZPortKindMemory);
    pMgr->ShowCamera(m_pViewer, pCamera);
    pMgr->SetPrimaryViewer(m_pViewer);
    m_pViewer->Show();
  }

  int Set(const std::string& name, const std::string& value) {
    return m_pWeb->SetVariable(name.c_str(), value.c_str(), &m_Framework);
  }
  // The answer of a read, or "(code)" when it failed.
  std::string Get(const std::string& name) {
    const char* szText = nullptr;
    // Starts at -1 so that a read that succeeds without setting the length fails the comparison
    // below.
    int32_t nLength = -1;
    const int nResult = m_pWeb->GetVariable(name.c_str(), &szText, &nLength, &m_Framework);
    if (nResult != 7) return "(" + std::to_string(nResult) + ")";
    EXPECT_EQ(static_cast<size_t>(nLength), std::string(szText).size()) << name;
    return szText;
  }
  static std::string Path(int nID, const char* szProperty) {
    return "ZMO[" + std::to_string(nID) + "]." + szProperty;
  }
  int GeneratedConstraints(CZObject* pObject) {
    CZProcessorPtrFArray list;
    CZFullKS::CollectGeneratedConstraints(State(pObject), list);
    return list.GetCount();
  }

  CZWebAndViewerFactory m_Factory;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  CZFramework m_Framework{false, false};
  CZWorld* m_pWorld = nullptr;
  CZWebIntegrationMgr* m_pWeb = nullptr;
  CZObject* m_pObjects[3] = {};
  CZCompositeObject* m_pGroup = nullptr;
  CZGroupCns* m_pGroupCns = nullptr;
  CZRecordingGraphPort m_Port;
  CZViewer3D* m_pViewer = nullptr;
  ZEventLog m_Fired;
};

}  // namespace

// The rows build on one another, so bSelected is the state after the row and those before it. "0
// x" selects object 0 and fails on x; "2 3" then adds object 2 and fails on the missing 3, which
// leaves 0 and 2 selected. An ID must be a plain whole number: "1x" and "1.0" fail. A blank list
// gives 5555, not -1.
TEST_F(CZWebIntegrationMgrMacroTest, SelectionCommandsTakeIdListsAndFireNoSensor) {
  // Without a selection object the commands are not known.
  for (const char* szName : {"ZMO_Select", "ZMO_Unselect", "ZMO_UnselectAll"})
    EXPECT_EQ(Set(szName, "0"), -1);
  CZSelectionInfo* pSelection = AddSelection();
  ASSERT_NE(pSelection, nullptr);
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
    bool bSelected[3];
  } const cases[] = {
      {"ZMO_Select", "", 5555, {false, false, false}},
      {"ZMO_Select", "  ", 5555, {false, false, false}},
      {"ZMO_Select", "0 1", 7, {true, true, false}},
      {"ZMO_Unselect", "1", 7, {true, false, false}},
      {"ZMO_UnselectAll", "whatever", 7, {false, false, false}},
      // A failing item fails the command; the others are still done.
      {"ZMO_Select", "0 x", -1, {true, false, false}},
      {"ZMO_Select", "2 3", -1, {true, false, true}},
      {"ZMO_Unselect", "0 -1 1x 2", -1, {false, false, false}},
      {"ZMO_Select", "1.0", -1, {false, false, false}},
      {"ZMO_Bogus", "0", -1, {false, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szName << " " << c.szValue;
    EXPECT_EQ(m_pWeb->GetLastResult(), c.nResult);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Info(m_pObjects[i])->HasFlag(kZMacroInfoSelected), c.bSelected[i])
          << c.szName << " " << c.szValue << " object " << i;
  }
  // Checked once after the whole table, so it covers the rows that failed halfway as well.
  EXPECT_TRUE(m_Fired.empty());
}

// The rows run in order on the same objects, so a refused write is checked against what an earlier
// row left: after "1 2 3", texts with nan, inf or just two numbers fail and the read still gives
// 1.00 2.00 3.00. For the grouped object 2, a scale part closer to 0 than 0.01 is moved out to
// 0.01 with its sign kept: "-0.001 0.005 -2" becomes -0.01, 0.01 and -2.
TEST_F(CZWebIntegrationMgrMacroTest, PropertiesReadAndWriteThroughTheTable) {
  struct {
    int nID;
    const char* szProperty;
    const char* szValue;  // null: read only
    int nResult;
    const char* szRead;  // what the property reads afterwards
  } const cases[] = {
      {0, "Visible", nullptr, 7, "Yes"},
      {0, "Visible", "No", 7, "No"},
      {0, "Visible", "perhaps", -1, "No"},
      {0, "RelPos", nullptr, 7, "100.00 200.00 0.00"},
      {0, "RelPos", "1 2 3", 7, "1.00 2.00 3.00"},
      {0, "RelPos", "nan 2 3", -1, "1.00 2.00 3.00"},
      {0, "RelPos", "1 inf 3", -1, "1.00 2.00 3.00"},
      {0, "RelPos", "1 2", -1, "1.00 2.00 3.00"},
      {0, "RelOri", "0 0 90", 7, "0.00 0.00 90.00"},
      {0, "RelOri", "0 nan 0", -1, "0.00 0.00 90.00"},
      {0, "RelScl", "3 3 3", 7, "3.00 3.00 3.00"},
      {0, "RelScl", "3 nan 3", -1, "3.00 3.00 3.00"},
      // The member's values are its group constraint's.
      {2, "RelPos", nullptr, 7, "1.00 0.00 0.00"},
      {2, "RelPos", "0 1 0", 7, "0.00 1.00 0.00"},
      {2, "RelScl", "0 1 1", 7, "0.01 1.00 1.00"},
      {2, "RelScl", "-0.001 0.005 -2", 7, "-0.01 0.01 -2.00"},
      {2, "RelOri", "90 0 0", 7, "90.00 0.00 0.00"},
      {1, "SnapType", "peg hook", 7, "peg hook"},
      {1, "TranslationModes", "1 9", 7, "1 9"},
      {1, "RotationModes", "8", 7, "8"},
      {1, "Selectable", "Yes", 7, "Yes"},
      {1, "Selectable", "No", 7, "No"},
      {1, "Obstacle", "Yes", 7, "Yes"},
      {1, "Selected", "Yes", -1, "No"},
      {1, "Colliding", "Yes", -1, "No"},
      {1, "MeasurementInfo", "1", -1, nullptr},
      {1, "ScreenBBoxCorner(0)", "1", -1, nullptr},
      {1, "Nothing", "1", -1, "(-1)"},
      {1, "", "1", -1, "(-1)"},
  };
  for (const auto& c : cases) {
    const std::string path = Path(c.nID, c.szProperty);
    if (c.szValue) {
      EXPECT_EQ(Set(path, c.szValue), c.nResult) << path << " = " << c.szValue;
    }
    // Null means the property isn't read back, as for the measurement and screen rows, whose
    // answers have tests of their own.
    if (c.szRead) {
      EXPECT_EQ(Get(path), c.szRead) << path;
    }
  }
  EXPECT_TRUE(Info(m_pObjects[1])->HasFlag(kZMacroInfoObstacle));
  EXPECT_FALSE(m_pObjects[0]->HasFlag(kZObjFlagVisible));
  // Writes into the group constraint leave the member's own state for the constraint to drive.
  EXPECT_TRUE(State(m_pObjects[2])->GetPosition() == CZVector3(2, 2, 3));
  // The last scale row, read from the constraint itself, confirms the values behind the two
  // printed decimals.
  EXPECT_TRUE(m_pGroupCns->GetScaleRatio() == CZVector3(-0.01f, 0.01f, -2.0f));
  // Object 0 was given "0 0 90", so its rotation has to be a quarter turn, in radians, about the z
  // axis.
  CZOri turn;
  State(m_pObjects[0])->GetRotation(turn);
  CZVector3 axis;
  float fAngle = 0.0f;
  turn.GetAxisAngle(axis, fAngle);
  EXPECT_NEAR(fAngle, 1.5707964f, 1e-5f);
  EXPECT_NEAR(axis[2], 1.0f, 1e-5f);
  // Paths that name no property of a macro object.
  for (const char* szName : {"ZMO[3].Visible", "ZMO[-1].Visible", "ZMO[x].Visible", "ZMO[0]Visible",
                             "ZMO[0.Visible", "ZMO0].Visible", "ZMO[].Visible", "ZMO[0].", "ZMO", "ZMOx"}) {
    // ID 3 is the first one past the three objects; other names break the brackets, the number or
    // the property. Reading and writing must both refuse them.
    EXPECT_EQ(Get(szName), "(-1)") << szName;
    EXPECT_EQ(Set(szName, "Yes"), -1) << szName;
  }
}

// Left and right are the low and high ends in x, front and back those in y, bottom and top those
// in z. Object 0 runs from 90 to 110, 180 to 220 and 0 to 40, hence "PosLeftBackBottom=90 220 0".
// The bracketed options may be left out or empty, and "EXCLUDE" reads like "Exclude". An unknown
// key or value, a missing object, a number with a tail or an open bracket makes the whole read
// fail.
TEST_F(CZWebIntegrationMgrMacroTest, MeasurementInfoGivesTheBoxInTheFrameItIsAskedFor) {
  struct {
    int nID;
    const char* szProperty;
    const char* szAnswer;
  } const cases[] = {
      {0, "MeasurementInfo",
       "Width=20&Depth=40&Height=40&PosLeftBackBottom=90 220 0&PosRightBackBottom=110 220 "
       "0&PosLeftBackTop=90 220 "
       "40&PosLeftFrontBottom=90 180 0"},
      // The cube in the frame of object 0: a box of 0.5 there, twice that in the world.
      {1, "MeasurementInfo(Exclude=children&RefMOID=0)",
       "Width=1&Depth=1&Height=1&PosLeftBackBottom=0 1 0&PosRightBackBottom=1 1 0&PosLeftBackTop=0 1 "
       "1&PosLeftFrontBottom=0 0 0"},
      {1, "MeasurementInfo(EXCLUDE=NonObstacles)",
       "Width=1&Depth=1&Height=1&PosLeftBackBottom=0 1 0&PosRightBackBottom=1 1 0&PosLeftBackTop=0 1 "
       "1&PosLeftFrontBottom=0 0 0"},
      {1, "MeasurementInfo()",
       "Width=1&Depth=1&Height=1&PosLeftBackBottom=0 1 0&PosRightBackBottom=1 1 0&PosLeftBackTop=0 1 "
       "1&PosLeftFrontBottom=0 0 0"},
      {1, "MeasurementInfo(Colour=red)", "(-1)"},
      {1, "MeasurementInfo(Exclude=Parents)", "(-1)"},
      {1, "MeasurementInfo(RefMOID=7)", "(-1)"},
      {1, "MeasurementInfo(RefMOID=0x)", "(-1)"},
      {1, "MeasurementInfo(Exclude=children", "(-1)"},
      {1, "MeasurementInfoX", "(-1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(Path(c.nID, c.szProperty)), c.szAnswer) << c.szProperty;
}

TEST_F(CZWebIntegrationMgrMacroTest, ScreenPositionsCountRowsFromTheTopInsideThePort) {
  EXPECT_EQ(Get(Path(1, "ScreenBBoxCorner(0)")), "(-1)");  // no primary viewer
  AddViewer();
  // A field of view of 90 degrees: at depth d the port's half width is d.
  // Corner 0 of the cube is the origin, on the axis; corner 7 is (1, 1, 1), at
  // depth 9, 1/9 of the half width right of and above the centre.
  const long nOff = std::lround(50.0 / 9.0);
  // nOff is 50 / 9 rounded, thus 6, and corner 7 lies at "56 43". The centre is column 50 but row
  // 49, because row 50 of 100 counted from below is 99 - 50 = 49 from the top. The cube's far face
  // at z = 0 has depth 10 and an offset of 5, so the right and top extents come from the near face
  // at z = 1. For L the corners at x = 0 share column 50, and corner 0 wins.
  struct {
    int nID;
    const char* szProperty;
    std::string szAnswer;
  } const cases[] = {
      {1, "ScreenBBoxCorner(0)", "50 49"},
      {1, "ScreenBBoxCorner(7)", std::to_string(50 + nOff) + " " + std::to_string(49 - nOff)},
      {1, "ScreenBBoxCorner(8)", "(-1)"},
      {1, "ScreenBBoxCorner(9)", "(-1)"},
      {1, "ScreenBBoxCorner(07)", "(-1)"},
      {1, "ScreenBBoxCorner", "(-1)"},
      {0, "ScreenBBoxCorner(0)", "(-1)"},  // far outside the port
      // Among corners equally far out the first counts.
      {1, "ScreenBBoxExtent(L)", "50 49"},
      {1, "ScreenBBoxExtent(R)", std::to_string(50 + nOff) + " 49"},
      {1, "ScreenBBoxExtent(T)", "50 " + std::to_string(49 - nOff)},
      {1, "ScreenBBoxExtent(B)", "50 49"},
      {1, "ScreenBBoxExtent(X)", "(-1)"},
      {0, "ScreenBBoxExtent(T)", "(-1)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get(Path(c.nID, c.szProperty)), c.szAnswer) << c.nID << " " << c.szProperty;
}

// The counts are totals after each row. MOID names the object that gets the entry, and its place
// among the keys is free: the second row has it after Nature. A missing, malformed or unknown MOID
// leaves both counts alone.
TEST_F(CZWebIntegrationMgrMacroTest, SnapEntriesAreAddedFromTheirDefinitionsUpToTheLimit) {
  CZMacroObjectInfo* pInfo = Info(m_pObjects[1]);
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
    int nSources, nTargets;
  } const cases[] = {
      {"ZMO_AddSnapSource", "MOID=1&Nature=Point_Custom&SnapDist=2", 7, 1, 0},
      {"ZMO_AddSnapTarget", "Nature=Point_FaceCenter&MOID=1&Sticky=1", 7, 1, 1},
      // A definition the entry refuses takes its entry away again.
      {"ZMO_AddSnapTarget", "MOID=1&Colour=red", -1, 1, 1},
      {"ZMO_AddSnapSource", "Nature=Point_Custom", -1, 1, 1},
      {"ZMO_AddSnapSource", "MOID=9&Nature=Point_Custom", -1, 1, 1},
      {"ZMO_AddSnapSource", "MOID=1x&Nature=Point_Custom", -1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szValue;
    EXPECT_EQ(pInfo->GetSourceCount(), c.nSources) << c.szValue;
    EXPECT_EQ(pInfo->GetTargetCount(), c.nTargets) << c.szValue;
  }
  EXPECT_TRUE(pInfo->GetTargetAt(0)->IsSticky());
  // The info's entries stop at 1000.
  while (pInfo->GetEntryCount() < kZMOMaxSnapEntries) ASSERT_NE(pInfo->AddSnapEntry(false), nullptr);
  EXPECT_EQ(Set("ZMO_AddSnapSource", "MOID=1&Nature=Point_Custom"), -1);
  EXPECT_EQ(pInfo->GetEntryCount(), kZMOMaxSnapEntries);
}

TEST_F(CZWebIntegrationMgrMacroTest, StickyConstraintsAreMadeInPlaceAndRemovedAgain) {
  // Object 0 snaps by its origin onto the centre of the sticky cube 1.
  ASSERT_EQ(Set(Path(0, "SnapType"), "peg"), 7);
  ASSERT_EQ(Set(Path(1, "SnapType"), "peg"), 7);
  // Object 0 starts about 223 units from the cube's centre, 99.5 away in x and 199.5 in y, so a
  // SnapDist of 1000 puts the target within reach.
  ASSERT_EQ(Set("ZMO_AddSnapSource", "MOID=0&Nature=Point_Custom&SnapType=peg&SnapDist=1000"), 7);
  ASSERT_EQ(Set("ZMO_AddSnapTarget", "MOID=1&Nature=Point_Custom&SnapType=peg&Sticky=1"), 7);
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
    // The rows run on from each other. "0 7" fails on the missing object 7 and still leaves one
    // constraint on object 0, not two. "z 0" starts with a bad item, yet object 0 is handled after
    // it.
    int nGenerated;  // object 0's generated constraints afterwards
  } const cases[] = {
      {"ZMO_AddStickyCnsFor", "", 5555, 0},
      {"ZMO_AddStickyCnsFor", "2", 5555, 0},  // nothing of its snap types
      {"ZMO_AddStickyCnsFor", "0", 7, 1},
      {"ZMO_AddStickyCnsFor", "0 7", -1, 1},
      {"ZMO_RemoveStickyCnsFor", "0", 7, 0},
      {"ZMO_RemoveStickyCnsFor", "", 5555, 0},
      {"ZMO_AddStickyCnsFor", "z 0", -1, 1},
      {"ZMO_RemoveStickyCnsFor", "0 z", -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szName << " " << c.szValue;
    EXPECT_EQ(GeneratedConstraints(m_pObjects[0]), c.nGenerated) << c.szName << " " << c.szValue;
  }
  // The constraint was made at the snapped pose: object 0's origin on the cube's centre.
  EXPECT_TRUE(State(m_pObjects[0])->GetPosition().IsNearlyEqual(CZVector3(0.5f, 0.5f, 0.5f), 1e-3f));
  // The mixers left without inputs went with the constraints.
  EXPECT_EQ(m_Framework.GetPoseMixer(State(m_pObjects[0]), 2000, false), nullptr);
}

TEST_F(CZWebIntegrationMgrMacroTest, CollisionStatesAreUpdatedForTheListedObstacles) {
  // Cube 1 and a cube overlapping it, both obstacles.
  CZObject* pOther = NewMacroObject(CZVector3(1.2f, 0.5f, 0.5f), CZVector3(-0.5f, -0.5f, -0.5f),
                                    CZVector3(0.5f, 0.5f, 0.5f), nullptr);
  // In x the cubes run from 0 to 1 and from 0.7 to 1.7, and they match in y and z, so they overlap
  // by 0.3. Both get the flag because the commands pass over objects that aren't obstacles.
  for (CZObject* pObject : {m_pObjects[1], pOther}) Info(pObject)->SetFlag(kZMacroInfoObstacle, true);
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
    bool bColliding;
  } const cases[] = {
      {"ZMO_UpdateCollisionStates_Minimal", "", 5555, false},
      {"ZMO_UpdateCollisionStates_Minimal", "0", 7, false},  // not an obstacle: not looked at
      {"ZMO_UpdateCollisionStates_Minimal", "1 q", -1, true},
  };
  // "1 q" fails on q but still updates object 1, and finds it colliding with the other cube
  // although that one isn't listed. The list therefore says whose state is updated, not which
  // obstacles count.
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.szName, c.szValue), c.nResult) << c.szValue;
    EXPECT_EQ(Info(m_pObjects[1])->IsColliding(), c.bColliding) << c.szValue;
  }
  // Moved clear, it is clear again.
  State(pOther)->SetPosition(CZVector3(5, 0, 0));
  // The other cube, ID 3, now runs from 4.5 to 5.5 in x, well away from the 0 to 1 of object 1.
  EXPECT_EQ(Set("ZMO_UpdateCollisionStates_Full", "1 3"), 7);
  EXPECT_FALSE(Info(m_pObjects[1])->IsColliding());
  EXPECT_FALSE(Info(pOther)->IsColliding());
}

// The rows write to the same viewer in turn, and each has a function that checks the settings it
// leaves. The lambdas capture nothing, which lets the table hold them as plain function pointers.
TEST_F(CZWebIntegrationMgrMacroTest, MeasurementSettingsTakeTheirDefaultsAndLimits) {
  EXPECT_EQ(Get("ZMeasurements_GetPrintImage"), "(-1)");  // no measurement viewer yet
  struct {
    const char* szValue;
    void (*check)(const SZMeasurementSettings&);
  } const cases[] = {
      {"",
       [](const SZMeasurementSettings& s) {
         EXPECT_EQ(s.m_nImageWidth, 1440);
         EXPECT_EQ(s.m_nImageHeight, 1080);
         EXPECT_FLOAT_EQ(s.m_fPointsToPixels, 2.0f);
         EXPECT_EQ(s.m_nFontHeight, 8);
         EXPECT_FLOAT_EQ(s.m_fFormatScale, 800.0f);
         EXPECT_FLOAT_EQ(s.m_fStringSpace, 24.0f);
         EXPECT_FLOAT_EQ(s.m_fStringHeight, 20.0f);
         EXPECT_FLOAT_EQ(s.m_FontColor.m_fRGBA[0], 0.0f);
       }},
      {"width=640&HEIGHT=480&resolution=72&fontheight=12&fontcolor=255 0 510&linecolor=0 255 0",
       [](const SZMeasurementSettings& s) {
         EXPECT_EQ(s.m_nImageWidth, 640);
         EXPECT_EQ(s.m_nImageHeight, 480);
         // The factor is the resolution divided by 72, so 72 gives 1 and the default factor of 2
         // stands for 144.
         EXPECT_FLOAT_EQ(s.m_fPointsToPixels, 1.0f);
         EXPECT_EQ(s.m_nFontHeight, 12);
         EXPECT_FLOAT_EQ(s.m_FontColor.m_fRGBA[0], 1.0f);
         // A colour part of 255 becomes 1; 510 would give 2 and is held at 1.
         EXPECT_FLOAT_EQ(s.m_FontColor.m_fRGBA[2], 1.0f);
         EXPECT_FLOAT_EQ(s.m_LineColor.m_fRGBA[1], 1.0f);
       }},
      // Each setting back to its default first, then over its limit; a width
      // of 0 is refused by the viewer, which keeps its size and resolution.
      {"width=-1&resolution=0.5",
       [](const SZMeasurementSettings& s) {
         // Both values come from the row before: the refused width keeps the new resolution of 0.5
         // out as well.
         EXPECT_EQ(s.m_nImageWidth, 640);
         EXPECT_FLOAT_EQ(s.m_fPointsToPixels, 1.0f);
       }},
      {"resolution=0.5&fontheight=2&stringheight=2&stringspace=3&formatscale=0",
       [](const SZMeasurementSettings& s) {
         EXPECT_EQ(s.m_nImageWidth, 1440);
         // A resolution of 0.5 is raised to 1, hence 1 / 72. No width is given, so the size is
         // back at its default.
         EXPECT_FLOAT_EQ(s.m_fPointsToPixels, 1.0f / 72.0f);
         // The lower limits are 4 for the font height, 3 for the string height, 4 for the string
         // space and 1 for the format scale; the row stays below each of them.
         EXPECT_EQ(s.m_nFontHeight, 4);
         EXPECT_FLOAT_EQ(s.m_fStringHeight, 3.0f);
         EXPECT_FLOAT_EQ(s.m_fStringSpace, 4.0f);
         EXPECT_FLOAT_EQ(s.m_fFormatScale, 1.0f);
       }},
      // What does not read as a finite number is ignored like an unknown key.
      {"resolution=nan&formatscale=inf&fontheight=12x&fontcolor=255 0&tickcolor=255 nan 0&shade=3",
       [](const SZMeasurementSettings& s) {
         EXPECT_FLOAT_EQ(s.m_fPointsToPixels, 2.0f);
         EXPECT_FLOAT_EQ(s.m_fFormatScale, 800.0f);
         // "12x" isn't read as 12. A colour fails as a whole: "255 nan 0" leaves red at 0 although
         // its first part would read, and "255 0" lacks a third number.
         EXPECT_EQ(s.m_nFontHeight, 8);
         EXPECT_FLOAT_EQ(s.m_FontColor.m_fRGBA[0], 0.0f);
         EXPECT_FLOAT_EQ(s.m_TickColor.m_fRGBA[0], 0.0f);
       }},
  };
  for (const auto& c : cases) {
    // The first pass also brings the viewer into being. Unknown keys and refused values still
    // answer 7, so the settings have to be read to see what was taken over.
    EXPECT_EQ(Set("ZMeasurements_SetProperties", c.szValue), 7) << c.szValue;
    CZMeasurementViewer* pViewer = static_cast<CZMeasurementViewer*>(
        CZViewerMgr::Of(&m_Framework)->FindViewerByClass(kZClassMeasurementViewer));
    ASSERT_NE(pViewer, nullptr);
    c.check(pViewer->GetSettings());
  }
  CZMeasurementViewer* pViewer = CZViewerMgr::Of(&m_Framework)->GetMeasurementViewer();
  // The direction and the up vector come out with length 1: (0, 0, -2) becomes (0, 0, -1) and (0,
  // 3, 0) becomes (0, 1, 0). The unknown key xyz doesn't make the command fail.
  EXPECT_EQ(Set("ZMeasurements_SetPrintViewpoint", "pos=1 2 3&dir=0 0 -2&upv=0 3 0&xyz=1 1 1"), 7);
  EXPECT_TRUE(pViewer->GetViewpointPosition() == CZVector3(1, 2, 3));
  EXPECT_TRUE(pViewer->GetViewpointDirection() == CZVector3(0, 0, -1));
  EXPECT_TRUE(pViewer->GetViewpointUp() == CZVector3(0, 1, 0));
  // Two numbers don't make a position. The command still answers 7, but the position goes back to
  // (0, 0, 0) instead of keeping (1, 2, 3).
  EXPECT_EQ(Set("ZMeasurements_SetPrintViewpoint", "pos=1 2"), 7);
  EXPECT_TRUE(pViewer->GetViewpointPosition() == CZVector3(0, 0, 0));
  EXPECT_EQ(Set("ZMeasurements_SetMacroObjectList", "0 1"), 7);
  EXPECT_EQ(Set("ZMeasurements_SetMeasurements", ""), 7);
  // An unknown variable name fails, unlike an unknown key inside the value of a known one.
  EXPECT_EQ(Set("ZMeasurements_Units", "mm"), -1);
  EXPECT_EQ(Get("ZMeasurements_GetPrintImageX"), "(-1)");
}

// A box overlaps itself, so testing the two entries of "1 1" against each other would report a
// collision; both commands have to see that they are one object. The obstacle flag matters here,
// since without it the object wouldn't be looked at and the test would pass for nothing.
TEST_F(CZWebIntegrationMgrMacroTest, AnObjectListedTwiceIsNoObstacleToItself) {
  Info(m_pObjects[1])->SetFlag(kZMacroInfoObstacle, true);
  for (const char* szName : {"ZMO_UpdateCollisionStates_Minimal", "ZMO_UpdateCollisionStates_Full"}) {
    EXPECT_EQ(Set(szName, "1 1"), 7) << szName;
    EXPECT_FALSE(Info(m_pObjects[1])->IsColliding()) << szName;
  }
}
