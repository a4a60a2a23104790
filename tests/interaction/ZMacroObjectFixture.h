// A small scene of macro objects for the snap and placement tests: boxes
// (leaves with their own box and kinematic state), groups whose box of kind 2
// the test gives, a universe that makes real macro-object infos, hands out a
// world's macro-object slots and a snap tolerance, and records the parameter
// ranges it is told are gone.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "CZCompositeObject.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZMacroObjectInfo.h"
#include "CZNullObject.h"
#include "CZWorld.h"

class CZMOTestUniverse : public CZFakeUniverseMgr {
 public:
  CZProperty* CreateProperty(int32_t nClassID) override {
    if (nClassID != kZClassMacroObjectInfo) return nullptr;
    CZMacroObjectInfo* pInfo = new CZMacroObjectInfo();
    pInfo->SetUniverseMgr(this);
    return pInfo;
  }
  void DeleteProperty(CZProperty* pProperty) override { delete pProperty; }
  void OnEntityElementsRemoved(CZEntity*, int32_t nFirst, int32_t nLast) override {
    m_Removed.emplace_back(nFirst, nLast);
  }
  CZWorld* GetCurrentWorld() override { return m_pWorld; }
  float GetSnapTolerance() override { return m_fTolerance; }

  std::vector<std::pair<int32_t, int32_t>> m_Removed;
  CZWorld* m_pWorld = nullptr;  // not owned
  float m_fTolerance = 0.01f;
};

// A group whose box of kind 2 is what the test sets.
class CZTestGroup : public CZCompositeObject {
 public:
  void GetBBoxOfKind(int, CZBox3D& out) override { out = m_Box; }
  CZBox3D m_Box;
};

class CZMacroScene {
 public:
  ~CZMacroScene() {
    // Groups first: their members still point at them as parents.
    for (auto& p : m_Groups) p->Reset();
    // Resetting an object deletes its macro-object info, as the framework's removal does.
    for (auto& p : m_Boxes) p->Reset();
    m_Groups.clear();
    m_Boxes.clear();
    m_States.clear();
  }

  // A visible box of the given size at the position, rotated by Euler angles.
  CZNullObject* AddBox(const CZVector3& position, const CZVector3& size, bool bMacro = true,
                       bool bObstacle = true, const CZVector3& euler = CZVector3(),
                       const CZVector3& scale = CZVector3(1, 1, 1)) {
    CZFullKS* pState = NewState(position, euler, scale);
    m_Boxes.emplace_back(new CZNullObject());
    CZNullObject* pBox = m_Boxes.back().get();
    pBox->SetUniverseMgr(&m_Universe);
    pBox->SetFlag(kZObjFlagVisible, true);
    pBox->GetOwnBBox().SetFromPoints(size * -0.5f, size * 0.5f);
    pBox->SetKinematicState(pState);
    if (bMacro) MakeMacro(pBox, bObstacle);
    return pBox;
  }
  // A group at the position whose box of kind 2 spans min..max (group-local).
  CZTestGroup* AddGroup(const CZVector3& position, const CZVector3& min, const CZVector3& max, bool bMacro,
                        bool bObstacle) {
    CZFullKS* pState = NewState(position, CZVector3(), CZVector3(1, 1, 1));
    m_Groups.emplace_back(new CZTestGroup());
    CZTestGroup* pGroup = m_Groups.back().get();
    pGroup->SetUniverseMgr(&m_Universe);
    pGroup->SetFlag(kZObjFlagVisible, true);
    pGroup->m_Box.SetFromPoints(min, max);
    pGroup->SetKinematicState(pState);
    if (bMacro) MakeMacro(pGroup, bObstacle);
    return pGroup;
  }
  static CZMacroObjectInfo* Info(CZObject* pObject) {
    return ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo());
  }
  static void MakeMacro(CZObject* pObject, bool bObstacle) {
    pObject->SetMacroObjectInfo(true);
    Info(pObject)->SetParamBool(kZParamMOObstacle, bObstacle);
    Info(pObject)->SetParamBool(kZParamMOSelectable, true);
  }
  static CZFullKS* State(CZObject* pObject) { return static_cast<CZFullKS*>(pObject->GetKinematicState()); }

  CZMOTestUniverse m_Universe;

 private:
  CZFullKS* NewState(const CZVector3& position, const CZVector3& euler, const CZVector3& scale) {
    m_States.emplace_back(new CZFullKS());
    CZFullKS* pState = m_States.back().get();
    pState->SetPosition(position);
    CZOri r;
    r.SetEuler(euler.m_fXYZ[0], euler.m_fXYZ[1], euler.m_fXYZ[2]);
    pState->SetRotation(r);
    pState->SetScale(scale);
    return pState;
  }

  // Destroyed in reverse: objects before the states they own a place in.
  std::vector<std::unique_ptr<CZFullKS>> m_States;
  std::vector<std::unique_ptr<CZNullObject>> m_Boxes;
  std::vector<std::unique_ptr<CZTestGroup>> m_Groups;
};
