// Entities with a class id chosen at run time, and viewer and web managers
// that record what the framework asks of them, for the framework tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CZAction.h"
#include "CZAnimDriver.h"
#include "CZDataMap.h"
#include "CZKeyedAnimMap.h"
#include "CZKinematicStateBase.h"
#include "CZFramework.h"
#include "CZNullViewerMgr.h"
#include "CZNullWebIntegrationMgr.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZVector3.h"
#include "IZFrameworkServiceFactory.h"
#include "IZUniverseMgr.h"

// Counts the live instances of the doubles, so tests can see what was freed.
struct SZLiveCount {
  // The counter is a static inside an inline function, so the translation units of a program share
  // one instance without a separate definition. The reference lets constructors and destructors
  // change it in place.
  static int& Value() {
    static int n = 0;
    return n;
  }
};

// Links to entities are kept twice: in the entity's own reader and writer lists, and in m_Reads
// and m_Writes here. The second copy is what lets Reset find the entities again, so a method that
// changes one side normally has to change the other.
class CZTestProcessor : public CZProcessor {
 public:
  explicit CZTestProcessor(int32_t nClassID = 1060, bool bDeformer = false)
      : m_nClassID(nClassID), m_bDeformer(bDeformer) {
    ++SZLiveCount::Value();
  }
  ~CZTestProcessor() override { --SZLiveCount::Value(); }
  int32_t GetClassID() const override { return m_nClassID; }
  // The id given to the constructor is tested first and the base class chain after it, so an
  // object made with 1060 answers true for 1060 and for whatever CZProcessor accepts.
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == m_nClassID || CZProcessor::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  int Evaluate() override { return 7; }
  // Processors list themselves with what they read and write, and leave those
  // lists again when they are reset.
  void ReadFrom(CZIOEntity* pEntity) {
    // Listing the same entity twice puts two entries in m_Reads, and Reset then calls
    // RemoveReaderProcessor twice for it.
    pEntity->AddReaderProcessor(this);
    m_Reads.push_back(pEntity);
  }
  void WriteTo(CZIOEntity* pEntity) {
    pEntity->AddWriterProcessor(this);
    m_Writes.push_back(pEntity);
  }
  // The entities have to be unlinked before the vectors are cleared, since the vectors are the
  // record of where this processor is listed. They hold plain pointers, so the entities must still
  // be alive here. A second Reset finds empty vectors and touches no entity.
  void Reset() override {
    for (CZIOEntity* p : m_Reads) p->RemoveReaderProcessor(this);
    for (CZIOEntity* p : m_Writes) p->RemoveWriterProcessor(this);
    m_Reads.clear();
    m_Writes.clear();
    CZProcessor::Reset();
  }
  bool IsDeformer() const override { return m_bDeformer; }
  int GetNbOutputs() override { return m_pTarget ? 1 : 0; }
  // The index can be ignored because GetNbOutputs reports at most one output. Without a target
  // this hands back a null entity.
  void GetOutput(int /*i*/, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_pTarget;
    *pParamID = kZParamAll;
  }
  // With m_bWholeOutput left at false this denies even the target that GetOutput reports. Once it
  // is set, the target matches for kZParamAll alone, and a single parameter of it still gives
  // false.
  bool IsOutput(CZEntity* pEntity, int32_t nParamID) override {
    return m_bWholeOutput && pEntity == m_pTarget && nParamID == kZParamAll;
  }
  bool IsInput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) override { return false; }
  // The request is logged before the early return, so a test sees it even when m_bKeepListed
  // leaves the links standing. The cast requires that the entity really is a CZIOEntity.
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override {
    m_RemovedInputs.push_back(pEntity);
    m_RemovedInputParams.push_back(nParamID);
    if (m_bKeepListed) return;
    Forget(m_Reads, pEntity);
    static_cast<CZIOEntity*>(pEntity)->RemoveReaderProcessor(this);
  }
  // Unlike RemoveInput, this unlinks whatever the flag says. It leaves m_pTarget alone, so
  // GetNbOutputs goes on counting the target.
  void RemoveOutput(CZEntity* pEntity, int32_t /*nParamID*/) override {
    m_RemovedOutputs.push_back(pEntity);
    Forget(m_Writes, pEntity);
    static_cast<CZIOEntity*>(pEntity)->RemoveWriterProcessor(this);
  }
  // Takes out the first match and stops, so a list of A, B, A without A becomes B, A. An entity
  // that is not in the list changes nothing.
  static void Forget(std::vector<CZIOEntity*>& list, CZEntity* pEntity) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == pEntity) {
        list.erase(list.begin() + static_cast<long>(i));
        return;
      }
  }

  int32_t m_nClassID;
  bool m_bDeformer;
  bool m_bWholeOutput = false;
  // Set directly by the tests and not owned. It is independent of m_Writes: WriteTo does not fill
  // it and Reset does not clear it.
  CZEntity* m_pTarget = nullptr;
  std::vector<CZIOEntity*> m_Reads;
  std::vector<CZIOEntity*> m_Writes;
  std::vector<CZEntity*> m_RemovedInputs;
  // Runs parallel to m_RemovedInputs: entry i is the parameter that was asked for together with
  // entity i.
  std::vector<int32_t> m_RemovedInputParams;
  bool m_bKeepListed = false;  // an input dropped element by element stays an input
  std::vector<CZEntity*> m_RemovedOutputs;
};

// A geometry animation driver (class 90) aimed at a target, listed among its writers.
class CZTestGeomDriver : public CZAnimDriver {
 public:
  CZTestGeomDriver() { ++SZLiveCount::Value(); }
  ~CZTestGeomDriver() override { --SZLiveCount::Value(); }
  int32_t GetClassID() const override { return 90; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == 90 || CZAnimDriver::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  CZKeyedAnimMap* GetKeyedMap() override { return m_pMap; }
  CZEntity* GetTarget() override { return m_pTarget; }
  int32_t GetTargetParamID() override { return kZParamAll; }
  // Playing has no effect on the geometry, and the map's start and end times are both 0, so tests
  // see the links of the driver and no animated values.
  void Apply(float, int, int) override {}
  float GetMapStartTime() override { return 0.0f; }
  float GetMapEndTime() override { return 0.0f; }
  // One target is remembered at a time. Call Reset before aiming at another geometry, because
  // Reset unlists the driver from the latest one alone.
  void WriteTo(CZIOEntity* pGeometry) {
    m_pTarget = pGeometry;
    pGeometry->AddWriterProcessor(this);
  }
  // Plays the map as one of its owners.
  void Play(CZKeyedAnimMap* pMap);
  void Reset() override;

  CZEntity* m_pTarget = nullptr;
  CZKeyedAnimMap* m_pMap = nullptr;
};

// The driver keeps the map so that Reset can give up its ownership entry later. As with WriteTo,
// just the latest map is remembered.
inline void CZTestGeomDriver::Play(CZKeyedAnimMap* pMap) {
  m_pMap = pMap;
  pMap->AddOwner(this);
}

// Both links are undone before the base class resets, and each pointer is nulled so that a second
// Reset skips it. The map removes owners by position, so the driver looks itself up first; a
// negative position means it is no longer listed and there is nothing to remove.
inline void CZTestGeomDriver::Reset() {
  if (m_pTarget) static_cast<CZIOEntity*>(m_pTarget)->RemoveWriterProcessor(this);
  m_pTarget = nullptr;
  if (m_pMap) {
    int nPos = m_pMap->FindOwner(this);
    if (nPos >= 0) m_pMap->RemoveOwnerAt(nPos);
  }
  m_pMap = nullptr;
  CZAnimDriver::Reset();
}

class CZTestDataMap : public CZDataMap {
 public:
  explicit CZTestDataMap(int32_t nClassID, bool bPersistentName = true)
      : m_nClassID(nClassID), m_bPersistentName(bPersistentName) {
    ++SZLiveCount::Value();
  }
  ~CZTestDataMap() override { --SZLiveCount::Value(); }
  int32_t GetClassID() const override { return m_nClassID; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == m_nClassID || CZDataMap::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }
  // Answers with the constructor's choice, so one class can stand for maps with and without a
  // persistent name.
  bool HasPersistentName() const override { return m_bPersistentName; }

  int32_t m_nClassID;
  bool m_bPersistentName;
};

class CZTestProperty : public CZProperty {
 public:
  explicit CZTestProperty(int32_t nClassID = 1048) : m_nClassID(nClassID) { ++SZLiveCount::Value(); }
  ~CZTestProperty() override { --SZLiveCount::Value(); }
  int32_t GetClassID() const override { return m_nClassID; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == m_nClassID || CZProperty::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }

  int32_t m_nClassID;
};

// A kinematic state that only counts its instances.
class CZTestKS : public CZKinematicStateBase {
  // The macro is given CZProperty as the parent, although the C++ base class is
  // CZKinematicStateBase.
  ZDECLARE_CLASS_ID(kZClassFullKS, CZProperty)

 public:
  CZTestKS() { ++SZLiveCount::Value(); }
  ~CZTestKS() override { --SZLiveCount::Value(); }
  void Init() override {}
  // Position and scale return the same member, and the setters ignore their arguments, so both
  // keep one common value.
  const CZVector3& GetPosition() const override { return m_Vector; }
  const CZVector3& GetScale() const override { return m_Vector; }
  // Output arguments here and in the conversions below are left untouched, so a caller sees
  // whatever it passed in.
  void GetRotation(CZOri&) const override {}
  // The counters stay at 0, so code that compares them to detect movement sees none.
  int32_t GetChangeCounter() const override { return 0; }
  int32_t GetScaleChangeCounter() const override { return 0; }
  void SetPosition(const CZVector3&) override {}
  void SetRotation(const CZOri&) override {}
  void SetScale(const CZVector3&) override {}
  void LocalToGlobalPoint(const CZVector3&, CZVector3&) const override {}
  void LocalToGlobalPointInPlace(CZVector3&) const override {}
  void LocalToGlobalVectorInPlace(CZVector3&) const override {}
  void LocalToGlobalNormalInPlace(CZVector3&) const override {}
  void GlobalToLocalPoint(const CZVector3&, CZVector3&) const override {}
  void GlobalToLocalRay(const tagSZRay&, tagSZRay&) const override {}
  void GetInverseMatrix(CZMatrix4&) const override {}
  void GetLocalToGlobalMatrix(CZMatrix4&) const override {}
  void CopyValuesFrom(const CZKinematicStateBase&) override {}
  void ApplyTransform(const CZMatrix4&, const CZVector3*) override {}

  CZVector3 m_Vector;
};

class CZTestAction : public CZAction {
 public:
  CZTestAction() { ++SZLiveCount::Value(); }
  ~CZTestAction() override { --SZLiveCount::Value(); }
  int32_t GetClassID() const override { return 1173; }
  void* GetSelf() override { return this; }
  void OnClockStarted() override { ++m_nStarted; }
  void OnClockStopped() override { ++m_nStopped; }
  bool IsValid() override { return m_bValid; }
  // Clearing m_bReferencesWhole makes the action deny every reference, whatever the base class
  // would find.
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override {
    return m_bReferencesWhole && CZAction::ReferencesParam(pEntity, nParamID);
  }
  // Told that an entity it uses is going: it lets go of it.
  void OnEntityRemoved(CZEntity* pEntity, int32_t /*nParamID*/) override {
    m_Removed.push_back(pEntity);
    UnregisterAsReader(static_cast<CZIOEntity*>(pEntity));
  }
  int GetDataCount() override { return m_pData ? 1 : 0; }
  CZEntity* GetData(int /*i*/) override { return m_pData; }
  // Actions read their data entity and let go of it when reset.
  void Play(CZIOEntity* pData) {
    m_pData = pData;
    RegisterAsReader(pData);
  }
  // The reader link must be dropped while m_pData still names the entity; the base class resets
  // last.
  void Reset() override {
    if (m_pData) UnregisterAsReader(static_cast<CZIOEntity*>(m_pData));
    m_pData = nullptr;
    CZAction::Reset();
  }

  int m_nStarted = 0;
  int m_nStopped = 0;
  bool m_bValid = true;
  bool m_bReferencesWhole = true;
  CZEntity* m_pData = nullptr;
  std::vector<CZEntity*> m_Removed;
};

class CZTestSensor : public CZSensor {
 public:
  CZTestSensor() { ++SZLiveCount::Value(); }
  ~CZTestSensor() override { --SZLiveCount::Value(); }
  int32_t GetClassID() const override { return 1199; }
  void* GetSelf() override { return this; }
  bool IsValid() override { return m_bValid; }
  bool m_bValid = true;
};

// What the framework's members saw of it at each call.
struct SZMemberLog {
  std::vector<std::string> m_Calls;
  // Filled by Record together with m_Calls, but the managers' destructors add a name without a
  // state. The two vectors therefore match by index just up to the first delete entry.
  std::vector<bool> m_Running;
};

class CZRecordingViewerMgr : public CZNullViewerMgr {
 public:
  explicit CZRecordingViewerMgr(SZMemberLog* pLog) : m_pLog(pLog) {}
  // The base class gets the framework first, because Record asks GetFramework() for the running
  // state.
  void Init(CZFramework* pFramework) override {
    CZNullViewerMgr::Init(pFramework);
    Record("viewer.Init");
  }
  void DeleteOffscreenViewers() override { Record("viewer.DeleteOffscreenViewers"); }
  void Teardown() override { Record("viewer.Teardown"); }
  void OnRenderSettingsChanged() override { Record("viewer.OnRenderSettingsChanged"); }
  // Goes round Record, so the framework is not asked for its state during destruction. The log has
  // to outlive the manager.
  ~CZRecordingViewerMgr() override { m_pLog->m_Calls.push_back("viewer.delete"); }

 private:
  // A manager without a framework is logged as not running.
  void Record(const char* szCall) {
    m_pLog->m_Calls.push_back(szCall);
    m_pLog->m_Running.push_back(GetFramework() && GetFramework()->IsRunning());
  }
  SZMemberLog* m_pLog;
};

class CZRecordingWebMgr : public CZNullWebIntegrationMgr {
 public:
  explicit CZRecordingWebMgr(SZMemberLog* pLog) : m_pLog(pLog) {}
  void Bind(IZUniverseMgr* pFramework) override {
    // Stored before the call is recorded, so the entry for Bind already shows the state of the
    // framework being bound.
    m_pFramework = pFramework;
    Record("web.Bind");
  }
  void Shutdown() override { Record("web.Shutdown"); }
  void ClearWebParameters() override { Record("web.ClearWebParameters"); }
  ~CZRecordingWebMgr() override { m_pLog->m_Calls.push_back("web.delete"); }

 private:
  void Record(const char* szCall) {
    m_pLog->m_Calls.push_back(szCall);
    m_pLog->m_Running.push_back(m_pFramework && m_pFramework->IsRunning());
  }
  SZMemberLog* m_pLog;
  IZUniverseMgr* m_pFramework = nullptr;
};

// Both managers write into the one log held here, which keeps the order of calls across them
// visible. They hold its address and use it even in their destructors, so the factory must outlive
// them.
class CZRecordingServiceFactory : public IZFrameworkServiceFactory {
 public:
  // Each call makes a new manager and keeps no pointer to it; deleting it falls to the caller.
  IZViewerMgr* CreateViewerMgr() override { return new CZRecordingViewerMgr(&m_Log); }
  IZWebIntegrationMgr* CreateWebIntegrationMgr() override { return new CZRecordingWebMgr(&m_Log); }
  SZMemberLog m_Log;
};
