// A world with a script map, a custom action and a custom sensor written by the
// persister and read back into another framework: the factory creates the
// script classes by chunk tag, the references bind, and the scripts run.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CZBehavior.h"
#include "CZCustomAction.h"
#include "CZCustomSensor.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZScriptMap.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZRegisterBehaviourClasses.h"
#include "script/ZScriptTestTypes.h"

namespace {

// SetUp and TearDown walk this list by index together with m_pOldCreators, so its length, the
// array size and both loop bounds of 3 have to change together.
const int32_t kScriptClasses[] = {kZClassScriptMap, kZClassCustomSensor, kZClassCustomAction};

// The platform and the factory's creators are global, so the fixture swaps them for one test and
// puts the earlier ones back, to keep other tests in the same program unaffected.
class CZScriptWorldLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZRegisterStreamTestClasses();
    // The creators have to be read before ZRegisterBehaviourClasses replaces them. Read
    // afterwards, they would be the behaviour library's own, and TearDown would restore nothing.
    for (int i = 0; i < 3; ++i) m_pOldCreators[i] = CZEntityFactory::FindCreator(kScriptClasses[i]);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) CZEntityFactory::RegisterClass(kScriptClasses[i], m_pOldCreators[i]);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // Gives a framework that already holds one world, which AddObject needs as the current world.
  // The test calls it twice, so source and target share no entities and a reference can bind in
  // the target only through the stream.
  std::unique_ptr<CZFramework> MakeFramework() {
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  CZNullObject* AddObject(CZFramework& framework, const char* szName) {
    CZNullObject* pObject = static_cast<CZNullObject*>(framework.CreateObject(kZClassNullObject));
    pObject->SetName(szName);
    // The object is filed with the framework and then made a member of the current world; these
    // are two separate registrations.
    framework.AddObject(pObject, 0);
    framework.GetCurrentWorld()->AddMember(pObject);
    return pObject;
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  ZEntityCreator m_pOldCreators[3] = {};
};

}  // namespace

TEST_F(CZScriptWorldLoadTest, ScriptsSurviveAWorldRoundTrip) {
  auto pSource = MakeFramework();
  CZNullObject* pFrom = AddObject(*pSource, "From");
  CZNullObject* pTo = AddObject(*pSource, "To");
  // This is the script's input: the loaded script later computes 0.25 * 2 = 0.5 from it, so the
  // value has to survive the stream as well.
  pFrom->SetParamFloat(kZParamObjTransparency, 0, 0.25f);

  CZScriptMap* pMap = ZKindCast<CZScriptMap>(pSource->CreateDataMap(kZClassScriptMap));
  ASSERT_NE(pMap, nullptr);
  pSource->AddDataMap(pMap, 0);
  // The tree multiplies the transparency of "From" by 2. It refers to a world object, so the
  // loaded map has a reference to resolve besides its own nodes.
  pMap->SetScriptTree(ZTOp(kZClassJSMulExpr, 0, ZTWorld(pFrom, kZParamObjTransparency), ZTFloat(2.0f)));

  CZBehavior* pBehavior = pSource->CreateBehavior();
  pBehavior->InitAsDefault(true);
  pSource->AddBehavior(pBehavior, 0);
  CZCustomAction* pAction =
      ZKindCast<CZCustomAction>(pSource->GetEntityFactory()->CreateAction(kZClassCustomAction));
  ASSERT_NE(pAction, nullptr);
  // The action comes straight from the entity factory, so it is given its manager here by hand.
  pAction->SetUniverseMgr(pSource.get());
  pSource->AddAction(pAction, 0);
  pBehavior->AddActionTree(pAction);
  // The action reads from one object and writes to another: the script takes its input from
  // "From", and the result goes to the transparency of "To".
  pAction->SetScript(pMap, pTo, kZParamObjTransparency, 0, 0);
  CZCustomSensor* pSensor = ZKindCast<CZCustomSensor>(pSource->CreateSensor(kZClassCustomSensor));
  ASSERT_NE(pSensor, nullptr);
  pSource->AddSensor(pSensor, 0);
  pSensor->AddEventPort("OnTrue");
  // Sensor and action share one map, so after the load both must point to the same object and not
  // to two copies.
  pSensor->SetScriptMap(pMap);

  CZOMemoryStream out;
  // The reader below is given the same 5, 0, 94, so both sides agree on the format.
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(pSource->GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  auto pTarget = MakeFramework();
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
  // The world the load filed its entities into.
  CZWorld* pWorld = nullptr;
  // MakeFramework already put a world into the target, so the loaded one cannot be taken by a
  // fixed index. Entries may be null, and the world that holds data maps is picked.
  for (int w = 0; w < pTarget->GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = pTarget->GetUniverse()->GetWorld(w);
    if (p && p->GetDataMaps().GetCount() > 0) pWorld = p;
  }
  ASSERT_NE(pWorld, nullptr);
  ASSERT_EQ(pWorld->GetDataMaps().GetCount(), 1);
  CZScriptMap* pLoadedMap = ZKindCast<CZScriptMap>(pWorld->GetDataMaps().GetAt(0));
  ASSERT_NE(pLoadedMap, nullptr);
  EXPECT_TRUE(pLoadedMap->HasScript());
  EXPECT_TRUE(pLoadedMap->AreRefsResolved());

  CZCustomAction* pLoadedAction = nullptr;
  for (int i = 0; i < pWorld->GetActions().GetCount(); ++i)
    if (!pLoadedAction) pLoadedAction = ZKindCast<CZCustomAction>(pWorld->GetActions().GetAt(i));
  ASSERT_NE(pLoadedAction, nullptr);
  EXPECT_EQ(pLoadedAction->GetScript(), pLoadedMap);
  EXPECT_TRUE(pLoadedAction->IsValid());
  ASSERT_NE(pLoadedAction->GetTargetEntity(), nullptr);
  pLoadedAction->Start(0.0f);
  // Start runs the loaded script at once: 0.25 read from the loaded "From", times 2, gives 0.5 on
  // the action's target.
  EXPECT_FLOAT_EQ(pLoadedAction->GetTargetEntity()->GetParamFloat(kZParamObjTransparency, 0), 0.5f);

  CZCustomSensor* pLoadedSensor = nullptr;
  for (int i = 0; i < pWorld->GetSensors().GetCount(); ++i)
    if (!pLoadedSensor) pLoadedSensor = ZKindCast<CZCustomSensor>(pWorld->GetSensors().GetAt(i));
  ASSERT_NE(pLoadedSensor, nullptr);
  EXPECT_EQ(pLoadedSensor->GetScriptMap(), pLoadedMap);
  EXPECT_TRUE(pLoadedSensor->IsValid());
  pLoadedSensor->Evaluate();
  EXPECT_TRUE(pLoadedSensor->IsValueValid());
  // The same script yields 0.5 for the sensor, and a value other than zero counts as true. The
  // action's start did not disturb it, since it wrote to "To" and the script reads "From".
  EXPECT_TRUE(pLoadedSensor->GetLastValue());
}
