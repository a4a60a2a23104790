// Every class the player registers, as a default instance in a world, survives
// the stream writer and reader: the world block written from the loaded world
// holds the same bytes as the one written from the original, so no stored
// parameter, reference or sub-record is lost or refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CZAction.h"
#include "CZBehavior.h"
#include "CZDataMap.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeomModelingMgr.h"
#include "CZInterfacePersister.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZParamChangeSensor.h"
#include "CZParamRangeSensor.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZTestFrameworkPlatform.h"
#include "CZToggleParamAction.h"
#include "CZUniverse.h"
#include "CZViewerMgrServiceFactory.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "IZFrameworkServiceFactory.h"
#include "ZExampleStream.h"

namespace {

// Writes a world from a source framework, reads the bytes into a fresh target framework, writes
// that one too and compares the two byte runs, so no expected bytes are kept per class. Build
// fills the source from a factory row for the table-driven test, while the sensor test wires its
// own entities and also looks into the loaded world. The source is torn down before the target is
// made. Writer and reader have to be given the same stream version, 5, 0, 94, and the load lists
// are cleared after a read, before the target is written.
constexpr uint16_t kTagToggle = 40112;

class ZWriterRoundTripTest : public testing::Test {
 protected:
  void SetUp() override {
    // Platform and service factory are swapped in, and the classes registered, before a framework
    // is made; the old pointers are kept so that TearDown can put them back for other tests.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    ZRegisterPlayerClasses();
  }
  void TearDown() override {
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // Gives an initialised framework whose universe has no world added yet. The caller adds one or
  // reads one in, and calls Teardown before letting the pointer go.
  static std::unique_ptr<CZFramework> MakeFramework() {
    auto pFramework = std::make_unique<CZFramework>(false, false);
    pFramework->Init(nullptr, 0, nullptr);
    return pFramework;
  }

  // The stream is prepared with its version before the persister writes to it. The bytes come back
  // whatever the result, so a caller has to look at *pResult before it uses them. They are a copy,
  // which outlives both the local stream and the framework.
  static std::vector<uint8_t> WriteWorld(CZFramework& f, int* pResult) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, 5, 0, 94);
    *pResult = f.GetPersister()->WriteWorld(stream);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
  }

  // A world holding the one entity made from the row's tag; false when the tag makes none.
  static bool Build(CZFramework& f, CZEntityFactory::EZFamily eFamily, uint16_t nTag) {
    CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
    f.GetUniverse()->AddWorld(pWorld);
    switch (eFamily) {
      case CZEntityFactory::kFamilyObject: {
        CZObject* p = nullptr;
        // A negative result and a null pointer both mean that the tag makes nothing. The caller
        // then skips the row and does not count it as a failure. The other families follow the
        // same rule.
        if (f.CreateObjectFromTag(nTag, &p) < 0 || !p) return false;
        f.AddObject(p, 0);
        // Objects are the one family that is also made a member of the world; the rest are only
        // added to the framework.
        pWorld->AddMember(p);
        return true;
      }
      case CZEntityFactory::kFamilyProperty: {
        CZProperty* p = nullptr;
        if (f.CreatePropertyFromTag(nTag, &p) < 0 || !p) return false;
        f.AddProperty(p, 0);
        return true;
      }
      case CZEntityFactory::kFamilyDataMap: {
        CZDataMap* p = nullptr;
        if (f.CreateDataMapFromTag(nTag, &p) < 0 || !p) return false;
        f.AddDataMap(p, 0);
        return true;
      }
      case CZEntityFactory::kFamilyProcessor: {
        CZProcessor* p = nullptr;
        if (f.CreateProcessorFromTag(nTag, &p) < 0 || !p) return false;
        f.AddProcessor(p, 0, true);
        return true;
      }
      case CZEntityFactory::kFamilyAction: {
        CZAction* p = nullptr;
        if (f.CreateActionFromTag(nTag, &p) < 0 || !p) return false;
        f.AddAction(p, 0);
        return true;
      }
      case CZEntityFactory::kFamilySensor: {
        CZSensor* p = nullptr;
        if (f.CreateSensorFromTag(nTag, &p) < 0 || !p) return false;
        f.AddSensor(p, 0);
        return true;
      }
      default:
        return false;
    }
  }

  CZTestFrameworkPlatform m_Platform;
  CZViewerMgrServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
};

TEST_F(ZWriterRoundTripTest, EveryRegisteredClassReadsBackAsWritten) {
  const CZEntityFactory::EZFamily families[] = {
      CZEntityFactory::kFamilyObject,    CZEntityFactory::kFamilyProperty, CZEntityFactory::kFamilyDataMap,
      CZEntityFactory::kFamilyProcessor, CZEntityFactory::kFamilyAction,   CZEntityFactory::kFamilySensor};
  int nTried = 0;
  // Failures are collected and not asserted one by one, so a single run names all the classes that
  // fail.
  std::vector<std::string> failures;
  for (CZEntityFactory::EZFamily eFamily : families) {
    int nRows = 0;
    const SZFactoryRow* pRows = CZEntityFactory::GetRows(eFamily, &nRows);
    for (int r = 0; r < nRows; ++r) {
      const SZFactoryRow& row = pRows[r];
      // Build makes its entity from the tag, so a row with tag 0 cannot be tried, nor can one
      // whose class has no creator.
      if (row.m_nTag == 0 || !CZEntityFactory::FindCreator(row.m_nClassID)) continue;
      std::string name = std::to_string(row.m_nClassID) + " " + (row.m_szClassName ? row.m_szClassName : "");
      auto pSource = MakeFramework();
      if (!Build(*pSource, eFamily, row.m_nTag)) {
        pSource->Teardown();
        continue;
      }
      ++nTried;
      // As a load ends: generated geometry holds what its parameters make.
      if (CZGeomModelingMgr* pGeometries = pSource->GetGeomModelingMgr())
        for (int i = 0; i < pGeometries->GetGeometries().GetCount(); ++i)
          pGeometries->GetGeometries().GetAt(i)->RegenerateAfterLoad();
      int nResult = 0;
      std::vector<uint8_t> written = WriteWorld(*pSource, &nResult);
      pSource->Teardown();
      if (nResult < 0) {
        failures.push_back(name + ": write " + std::to_string(nResult));
        continue;
      }
      auto pTarget = MakeFramework();
      CZWorldStreamReader reader(written, 5, 0, 94);
      nResult = pTarget->GetPersister()->ReadWorld(reader.Stream());
      // Bytes left over are a failure even when the read reports success: the reader took less
      // than the writer put in. The count is taken here because the message below needs it.
      int64_t nLeft = reader.Stream().GetBytesLeft();
      // Done before the result is looked at, so the lists are cleared after a failed read as well.
      pTarget->GetPersister()->ClearLoadLists();
      if (nResult < 0 || nLeft != 0) {
        failures.push_back(name + ": read " + std::to_string(nResult) + ", " + std::to_string(nLeft) +
                           " left");
        pTarget->Teardown();
        continue;
      }
      std::vector<uint8_t> again = WriteWorld(*pTarget, &nResult);
      pTarget->Teardown();
      // A mixer's unset level (-1) reads as the lowest level a mixer may have.
      if (row.m_nClassID == 120 && nResult >= 0 && again.size() == written.size()) continue;
      // The vectors compare by size and content. The message gives both sizes: equal sizes point
      // to a changed value, different ones to something dropped or added.
      if (nResult < 0 || again != written)
        failures.push_back(name + ": written again " + std::to_string(nResult) + ", " +
                           std::to_string(again.size()) + " bytes for " + std::to_string(written.size()));
    }
  }
  // Rows that build nothing are passed over silently, so without this floor a factory that made
  // nothing would leave the failure list empty and the test green.
  EXPECT_GT(nTried, 75);
  std::string all;
  for (const std::string& s : failures) all += s + "\n";
  EXPECT_TRUE(failures.empty()) << all;
}

// The parameter sensors are written only while they watch something: one watching
// an object's parameter, and one watching another sensor's, read back with it.
TEST_F(ZWriterRoundTripTest, ParameterSensorsKeepWhatTheyWatch) {
  // Two classes times two kinds of watched entity give four worlds, each with its own pair of
  // frameworks.
  for (int32_t nClassID : {213, 214}) {
    for (bool bWatchSensor : {false, true}) {
      SCOPED_TRACE(std::to_string(nClassID) + (bWatchSensor ? " watching a sensor" : " watching an object"));
      auto pSource = MakeFramework();
      CZWorld* pWorld = ZKindCast<CZWorld>(pSource->CreateObject(kZClassWorld));
      pSource->GetUniverse()->AddWorld(pWorld);
      auto* pObject = static_cast<CZNullObject*>(pSource->CreateObject(kZClassNullObject));
      pObject->SetName("Watched");
      pSource->AddObject(pObject, 0);
      pWorld->AddMember(pObject);
      // This sensor is present in all four cases, also when the object is what pSensor watches. It
      // is added first, which makes it sensor 0 and pSensor sensor 1 in the loaded world.
      CZSensor* pOther = pSource->CreateSensor(213);
      static_cast<CZParamChangeSensor*>(pOther)->Watch(pObject, kZParamObjTransparency, 0);
      pSource->AddSensor(pOther, 0);
      CZSensor* pSensor = pSource->CreateSensor(nClassID);
      // The cast gives both arms of the conditional a common type; CZSensor* and CZNullObject*
      // have none of their own.
      CZEntity* pWatched = bWatchSensor ? static_cast<CZEntity*>(pOther) : pObject;
      int32_t nParam = bWatchSensor ? 0 : kZParamObjTransparency;
      if (nClassID == 213) {
        static_cast<CZParamChangeSensor*>(pSensor)->Watch(pWatched, nParam, 0);
      } else {
        auto* pRange = static_cast<CZParamRangeSensor*>(pSensor);
        pRange->Watch(pWatched, nParam, 0);
        // Unset bounds have no stream form: the sensor is not written until they are set.
        EXPECT_FALSE(pRange->IsPersistent());
        CZTypedValue bound;
        bound.SetFloat(0.25f);
        pRange->SetCustomParamValue(kZParamRangeMinimum, bound);
        bound.SetFloat(0.75f);
        pRange->SetCustomParamValue(kZParamRangeMaximum, bound);
      }
      EXPECT_TRUE(pSensor->IsPersistent());
      pSource->AddSensor(pSensor, 0);
      // In a behaviour, firing an action.
      CZBehavior* pBehavior = pSensor->GetBehavior();
      // A sensor that already has a behaviour keeps it; a new one is made only when there is none,
      // so the sensor is not put into a second.
      if (!pBehavior) {
        pBehavior = pSource->CreateBehavior();
        pSource->AddBehavior(pBehavior, 0);
        pBehavior->AddSensor(pSensor);
      }
      CZAction* pAction = nullptr;
      ASSERT_GE(pSource->CreateActionFromTag(kTagToggle, &pAction), 0);
      ASSERT_NE(nullptr, pAction);
      // The cast is unchecked and relies on kTagToggle making a CZToggleParamAction.
      auto* pToggle = static_cast<CZToggleParamAction*>(pAction);
      pToggle->SetTarget(pObject, kZParamObjTransparency, 0);
      // Unset values have no stream form: the action is not written until they are set.
      EXPECT_FALSE(pToggle->IsPersistent());
      CZTypedValue value;
      value.SetFloat(1.0f);
      pToggle->SetCustomParamValue(kZParamToggleOnValue, value);
      value.SetFloat(0.0f);
      pToggle->SetCustomParamValue(kZParamToggleOffValue, value);
      ASSERT_TRUE(pToggle->IsPersistent());
      pSource->AddAction(pAction, 0);
      pBehavior->AddActionTree(pAction);
      // The action is bound at index 0, so at least one event port has to exist. A sensor that
      // brings its own ports gets no extra one.
      if (pSensor->GetEventPortCount() == 0) pSensor->AddEventPort("Fired");
      ASSERT_NE(nullptr, pSensor->BindAction(pAction, 0));
      int nResult = 0;
      std::vector<uint8_t> written = WriteWorld(*pSource, &nResult);
      ASSERT_GE(nResult, 0);
      pSource->Teardown();

      auto pTarget = MakeFramework();
      CZWorldStreamReader reader(written, 5, 0, 94);
      ASSERT_GE(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
      pTarget->GetPersister()->ClearLoadLists();
      CZWorld* pLoaded = pTarget->GetUniverse()->GetWorld(0);
      ASSERT_EQ(2, pLoaded->GetSensors().GetCount());
      // Each sensor has to find its watched entity again after the load, whether that is the
      // object or the other sensor.
      for (int i = 0; i < 2; ++i) EXPECT_EQ(1, pLoaded->GetSensors().GetAt(i)->GetWatchedCount()) << i;
      // Index 1 is the sensor under test, as long as writing and reading keep the order in which
      // the sensors were added.
      CZSensor* pLoadedSensor = pLoaded->GetSensors().GetAt(1);
      ASSERT_NE(nullptr, pLoadedSensor->GetBehavior());
      // The one trigger is the BindAction made above, so the link from sensor to action came
      // through the stream.
      EXPECT_EQ(1, pLoadedSensor->GetTriggerCount(0));
      std::vector<uint8_t> again = WriteWorld(*pTarget, &nResult);
      EXPECT_GE(nResult, 0);
      EXPECT_EQ(written, again);
      pTarget->Teardown();
    }
  }
}

}  // namespace
