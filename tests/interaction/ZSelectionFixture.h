// A framework with one world, the default selection with its sensor and box
// updater, macro objects made by the test (null objects, groups and cube
// shapes with the stand-in macro-object info), and two logging actions bound
// to the sensor's ports.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CZBehavior.h"
#include "CZCameraTestFramework.h"
#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFullKS.h"
#include "CZInteractionMgr.h"
#include "CZMeshSurface.h"
#include "CZMouseState.h"
#include "CZNullObject.h"
#include "CZSelectionBBoxUpdater.h"
#include "CZSelectionInfo.h"
#include "CZSelectionSensor.h"
#include "CZShape.h"
#include "CZTestMacroObjectInfo.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "ZInteractionTestDoubles.h"
#include "ZMeshFixture.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

// Counts the updates of processor inputs it is told about.
class CZSelectionTestFramework : public CZCameraTestFramework {
 public:
  void UpdateProcessorInputs(CZProcessor* pProcessor) override {
    // Counted before the call is forwarded, so the base still does its work and a nested update
    // would be counted too.
    ++m_nInputUpdates;
    CZCameraTestFramework::UpdateProcessorInputs(pProcessor);
  }
  // A framework that is not running deletes without unselecting.
  bool IsRunning() override { return !m_bStopped && CZCameraTestFramework::IsRunning(); }
  // Nothing here resets this, and it includes any updates made during SetUp, so compare it with a
  // value read just before the step under test.
  int m_nInputUpdates = 0;
  // While true, IsRunning answers false whatever the base says; while false, the base decides.
  bool m_bStopped = false;
};

// An action that only logs its starts (it is never left running).
class CZPortAction : public CZRecAction {
 public:
  CZPortAction(ZEventLog* pLog, const char* szName) : CZRecAction(pLog, szName) {}
  void Start(float fLateness) override {
    CZRecAction::Start(fLateness);
    // Cleared after the base call, so whatever that call sets, the action is idle again when Start
    // returns and the next firing finds it so.
    m_bRunning = false;
  }
};

class CZSelectionFixture : public testing::Test {
 protected:
  void SetUp() override {
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    // The registration is static and would outlast this fixture, so TearDown pairs it with
    // Unregister.
    CZTestMacroObjectInfo::Register();
    m_Framework.Init(nullptr, 0, nullptr);
    m_pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    ASSERT_NE(m_pWorld, nullptr);
    m_Framework.GetUniverse()->AddWorld(m_pWorld);
    CZBehavior* pBehavior = m_Framework.CreateBehavior();
    pBehavior->InitAsDefault(true);
    m_Framework.AddBehavior(pBehavior, 0);
    m_Framework.AddDefaultInteraction();
    m_pSelection = ZKindCast<CZSelectionInfo>(m_Framework.GetSelectionInfo());
    m_pSensor = ZKindCast<CZSelectionSensor>(m_Framework.GetInteractionMgr()->GetSelectionSensor());
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use both pointers
    // unchecked.
    ASSERT_NE(m_pSelection, nullptr);
    ASSERT_NE(m_pSensor, nullptr);
    m_pSensor->SetParamBool(kZParamSensorEnabled, true);
    // Port 0 gets the action named "changed" and port 1 the one named "cleared"; both write to the
    // same log, which keeps the order of firings across the ports.
    for (int nPort = 0; nPort < 2; ++nPort) {
      CZPortAction* pAction = new CZPortAction(&m_Log, nPort == 0 ? "changed" : "cleared");
      m_Framework.AddAction(pAction, 0);
      ASSERT_NE(m_pSensor->BindAction(pAction, nPort), nullptr);
    }
  }
  void TearDown() override {
    // Done here and not left to the destructor: members die in reverse order, so m_Log goes before
    // m_Framework, while the actions were given a pointer to it. It also comes before the info
    // class is unregistered.
    m_Framework.Teardown();
    CZTestMacroObjectInfo::Unregister();
  }

  // A selectable macro object with that id, in the world or in the group.
  template <class T = CZNullObject>
  T* Add(T* pObject, int32_t nID, CZCompositeObject* pParent, bool bSelectable) {
    m_Framework.AddObject(pObject, 0);
    (pParent ? static_cast<CZCompositeObject*>(pParent) : m_pWorld)->AddMember(pObject);
    // A negative id gives a plain object without macro-object info, and bSelectable is then
    // ignored.
    if (nID >= 0) {
      // The info has to be switched on before Of can find it and take the id and the flag.
      pObject->SetMacroObjectInfo(true);
      CZTestMacroObjectInfo* pInfo = CZTestMacroObjectInfo::Of(pObject);
      EXPECT_NE(pInfo, nullptr);
      // Returns the object even on failure, so the test goes on with the failure recorded instead
      // of dereferencing null.
      if (!pInfo) return pObject;
      pInfo->m_nID = nID;
      pInfo->SetBit(kZMacroInfoSelectable, bSelectable);
    }
    return pObject;
  }
  CZFullKS* NewState(const CZVector3& position) {
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    pState->Init();
    // Set after Init, so that Init cannot overwrite it.
    pState->SetPosition(position);
    m_Framework.AddProperty(pState, 0);
    return pState;
  }
  CZNullObject* Null(int32_t nID, CZCompositeObject* pParent = nullptr, bool bSelectable = true) {
    CZNullObject* pObject = static_cast<CZNullObject*>(m_Framework.CreateObject(kZClassNullObject));
    pObject->SetKinematicState(NewState(CZVector3(0, 0, 0)));
    // The id goes into the name: 3 gives "null3", and -1 gives "null-1" on an object without macro
    // info.
    pObject->SetName(("null" + std::to_string(nID)).c_str());
    return Add(pObject, nID, pParent, bSelectable);
  }
  CZCompositeObject* Group(int32_t nID, CZCompositeObject* pParent = nullptr, bool bSelectable = true) {
    CZCompositeObject* pGroup =
        static_cast<CZCompositeObject*>(m_Framework.CreateObject(kZClassCompositeObject));
    // Each group gets a state of its own at the origin; passing one group as pParent of another
    // nests them.
    pGroup->SetKinematicState(NewState(CZVector3(0, 0, 0)));
    pGroup->SetName(("group" + std::to_string(nID)).c_str());
    return Add(pGroup, nID, pParent, bSelectable);
  }
  // A cube of half edge h at the position.
  CZShape* Cube(int32_t nID, const CZVector3& position, float h, CZCompositeObject* pParent = nullptr) {
    CZShape* pShape = static_cast<CZShape*>(m_Framework.CreateObject(kZClassShape));
    CZMeshSurface* pMesh = static_cast<CZMeshSurface*>(m_Framework.CreateDataMap(kZClassMeshSurface));
    ZFillCube(*pMesh, h);
    m_Framework.AddDataMap(pMesh, 0);
    // State and mesh go in together, so there is no separate SetKinematicState as in Null and
    // Group. With h = 1 at (0, 0, 5) the cube reaches from 4 to 6 along Z.
    pShape->InitWithStateAndGeometry(NewState(position), pMesh);
    pShape->SetName(("cube" + std::to_string(nID)).c_str());
    return Add(pShape, nID, pParent, true);
  }
  static CZTestMacroObjectInfo* Info(CZObject* pObject) { return CZTestMacroObjectInfo::Of(pObject); }
  static bool IsSelected(CZObject* pObject) {
    // Reads the flag on the object's own info, whereas Selected asks the selection for its ids, so
    // a test can check that the two agree. The object needs macro info, that is, an id of 0 or
    // more.
    return (Info(pObject)->GetInfoFlags() & kZMacroInfoSelected) != 0;
  }
  void Pointer(int32_t x, int32_t y) { m_Framework.GetCursorState()->SetPosition(x, y, nullptr); }
  std::string Selected() const { return m_pSelection->GetSelectedIDs().GetText(); }
  // The firings since the last call.
  std::string Fired() {
    std::string s;
    // Keeps the part of each entry before the first colon, or the whole entry if it has none,
    // joined by spaces: "changed:a" and "cleared:b" give "changed cleared". Repeats are kept, and
    // an empty log gives an empty string.
    for (const std::string& e : m_Log) s += (s.empty() ? "" : " ") + e.substr(0, e.find(':'));
    // Emptied so that the next call reports only later firings; call Fired once before a step to
    // drop earlier ones.
    m_Log.clear();
    return s;
  }

  CZSelectionTestFramework m_Framework;
  // This and the next two pointers are borrowed from the framework: the fixture does not delete
  // them, and they must not be used after Teardown.
  CZWorld* m_pWorld = nullptr;
  CZSelectionInfo* m_pSelection = nullptr;
  CZSelectionSensor* m_pSensor = nullptr;
  ZEventLog m_Log;
};
