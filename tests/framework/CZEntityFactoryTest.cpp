/*
 * Checks the entity factory against its own tables, then the framework operations built on top of
 * it. Every table row becomes one parameterized test that creates the entity by class id and,
 * where the row has one, by tag, and compares the two. Further tests cover tags that are unknown
 * or accepted without an entity, and the skipping of records that have none. The last group runs
 * creation, sharing, deferred removal and unloading in a framework with one world. Creators are
 * registered in shared static state, so a test that replaces one has to put things right again.
 */
#include "CZEntityFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZAction.h"
#include "CZAnimationMgr.h"
#include "CZBehavior.h"
#include "CZClock.h"
#include "CZCompositeGeom.h"
#include "CZCompositeObject.h"
#include "CZDataMap.h"
#include "CZFramework.h"
#include "CZGeomModelingMgr.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZKinematicStateBase.h"
#include "CZMeshCube.h"
#include "CZMeshSurface.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZParamAnimDriver.h"
#include "CZProcessor.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "IZFrameworkPlatform.h"
#include "IZMediaMapNames.h"
#include "IZPoseMixer.h"
#include "ZFrameworkTestDoubles.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZResult.h"

namespace {

// The start-up registration every test of this file relies on.
void RegisterLibraries() {
  ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
  // The scene's media reader stays out of this process: other tests here use
  // stand-in maps with the movie and sound class ids.
  IZMediaMapNames* pNames = ZGetMediaMapNames();
  ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
  ZSetMediaMapNames(pNames);
  ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
}

typedef CZEntityFactory::EZFamily EZFamily;

// Pairs a row with its family, because ids and tags are looked up per family and the row alone
// does not tell which table it came from.
struct SZRowCase {
  EZFamily eFamily;
  SZFactoryRow row;
};

// Walks the static tables of all families. It supplies the test parameters, which are made before
// any SetUp runs, so it must not depend on registered creators.
std::vector<SZRowCase> AllRows() {
  std::vector<SZRowCase> rows;
  for (int f = 0; f < CZEntityFactory::kFamilyCount; ++f) {
    int nCount = 0;
    const SZFactoryRow* pRows = CZEntityFactory::GetRows(static_cast<EZFamily>(f), &nCount);
    for (int i = 0; i < nCount; ++i) rows.push_back({static_cast<EZFamily>(f), pRows[i]});
  }
  return rows;
}

// Sends the id to the creator of its family, so an id from another family's table comes back as
// null. CreateBehavior takes no id, so the id is compared here first; otherwise any number would
// produce a behavior.
CZEntity* CreateByID(CZEntityFactory& factory, EZFamily eFamily, int32_t nClassID) {
  switch (eFamily) {
    case CZEntityFactory::kFamilyObject:
      return factory.CreateObject(nClassID);
    case CZEntityFactory::kFamilyProperty:
      return factory.CreateProperty(nClassID);
    case CZEntityFactory::kFamilyDataMap:
      return factory.CreateDataMap(nClassID);
    case CZEntityFactory::kFamilyProcessor:
      return factory.CreateProcessor(nClassID);
    case CZEntityFactory::kFamilyAction:
      return factory.CreateAction(nClassID);
    case CZEntityFactory::kFamilySensor:
      return factory.CreateSensor(nClassID);
    default:
      return nClassID == kZClassBehavior ? factory.CreateBehavior() : nullptr;
  }
}

// Gives the typed creators one common signature. Each wants a pointer to its own class, and a
// CZEntity** cannot be passed as a CZObject**, so a local receives the entity and is converted
// afterwards. The local starts as null and is copied out whatever the result. Families without a
// creator by tag answer kZFail and null.
int CreateByTag(CZEntityFactory& factory, EZFamily eFamily, uint16_t nTag, CZEntity** ppEntity) {
  int nResult = kZFail;
  switch (eFamily) {
    case CZEntityFactory::kFamilyObject: {
      CZObject* p = nullptr;
      nResult = factory.CreateObjectByTag(nTag, &p);
      *ppEntity = p;
      break;
    }
    case CZEntityFactory::kFamilyProperty: {
      CZProperty* p = nullptr;
      nResult = factory.CreatePropertyByTag(nTag, &p);
      *ppEntity = p;
      break;
    }
    case CZEntityFactory::kFamilyDataMap: {
      CZDataMap* p = nullptr;
      nResult = factory.CreateDataMapByTag(nTag, &p);
      *ppEntity = p;
      break;
    }
    case CZEntityFactory::kFamilyProcessor: {
      CZProcessor* p = nullptr;
      nResult = factory.CreateProcessorByTag(nTag, &p);
      *ppEntity = p;
      break;
    }
    case CZEntityFactory::kFamilyAction: {
      CZAction* p = nullptr;
      nResult = factory.CreateActionByTag(nTag, &p);
      *ppEntity = p;
      break;
    }
    case CZEntityFactory::kFamilySensor: {
      CZSensor* p = nullptr;
      nResult = factory.CreateSensorByTag(nTag, &p);
      *ppEntity = p;
      break;
    }
    default:
      *ppEntity = nullptr;
      break;
  }
  return nResult;
}

// Asks the entity itself which family it belongs to, independent of the table it was created from.
// Families not named in the switch are checked as behaviors.
bool IsOfFamily(CZEntity* pEntity, EZFamily eFamily) {
  switch (eFamily) {
    case CZEntityFactory::kFamilyObject:
      return pEntity->IsObject();
    case CZEntityFactory::kFamilyProperty:
      return pEntity->IsProperty();
    case CZEntityFactory::kFamilyDataMap:
      return pEntity->IsDataMap();
    case CZEntityFactory::kFamilyProcessor:
      return pEntity->IsProcessor();
    case CZEntityFactory::kFamilyAction:
      return pEntity->IsAction();
    case CZEntityFactory::kFamilySensor:
      return pEntity->IsSensor();
    default:
      return pEntity->IsBehavior();
  }
}

// The classes built so far; every other row waits for its library.
const int32_t kBuiltClasses[] = {8, 9, 10, 11, 12, 18, 19, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 36, 37,
                                 38, 40, 41, 43, 45, 46, 47, 49, 50, 59, 66, 67, 68, 69, 70, 71, 75, 81, 83,
                                 84, 85, 86, 87, 88, 89, 90, 92, 93, 94, 117, 118, 119, 120, 123, 127, 128,
                                 129, 130, 134, 135, 136, 137, 138, 139, 140, 141, 74, 77, 78, 115,
                                 // The interaction library's.
                                 20, 103, 104, 106, 107, 108, 116, 185, 216};

// The geometry modifiers and deformers of the processors library.
const int32_t kBuiltModifierClasses[] = {102, 110, 111, 112, 113, 114, 121, 122, 124};

// The interaction library's: the macro-object info and the camera controllers.
const int32_t kBuiltInteractionClasses[] = {51, 95, 96, 97, 98, 99, 101};

// Kinematic chains, their bones and updaters, and the surface constraint.
const int32_t kBuiltChainClasses[] = {14, 16, 17, 73, 79, 80};

// The snap-to-point and curve constraints and the custom relation.
const int32_t kBuiltSnapCurveRelationClasses[] = {62, 72, 76};

// Decides which half of the row test applies. A class registered but absent from these lists is
// expected to give null and fails its row test, and a listed class without a creator fails too, so
// lists and registration have to change together.
bool IsBuilt(int32_t nClassID) {
  for (int32_t n : kBuiltChainClasses)
    if (n == nClassID) return true;
  for (int32_t n : kBuiltClasses)
    if (n == nClassID) return true;
  for (int32_t n : kBuiltModifierClasses)
    if (n == nClassID) return true;
  for (int32_t n : kBuiltInteractionClasses)
    if (n == nClassID) return true;
  for (int32_t n : kBuiltSnapCurveRelationClasses)
    if (n == nClassID) return true;
  return false;
}

// Registers the libraries before each row, which also repairs creators that another test has
// replaced or removed.
class CZFactoryRowTest : public testing::TestWithParam<SZRowCase> {
 protected:
  void SetUp() override { RegisterLibraries(); }
  CZEntityFactory m_Factory;
};

// Follows one row in both directions: id to entity, tag to entity, and entity back to id and tag.
// A row whose class is not registered must fail the same way on both paths, so no half-known class
// slips through.
TEST_P(CZFactoryRowTest, ClassIDAndTagAgreeBothWays) {
  const SZRowCase& c = GetParam();
  // The row is the one its id and its tag lead to.
  EXPECT_NE(CZEntityFactory::FindRowByID(c.eFamily, c.row.m_nClassID), nullptr);
  if (c.row.m_nTag != 0) {
    const SZFactoryRow* pByTag = CZEntityFactory::FindRowByTag(c.eFamily, c.row.m_nTag);
    ASSERT_NE(pByTag, nullptr);
    EXPECT_EQ(pByTag->m_nClassID, c.row.m_nClassID);
    // Tags are even because the odd number after each one closes the record: tag 100 is closed by
    // 101.
    EXPECT_EQ(c.row.m_nTag % 2, 0);
  }

  CZEntity* pByID = CreateByID(m_Factory, c.eFamily, c.row.m_nClassID);
  CZEntity* pByTagEntity = nullptr;
  // A row without a tag is treated as if its tag were unknown, so the branch for unregistered
  // classes can expect the same result for both sorts of row.
  int nTagResult =
      c.row.m_nTag ? CreateByTag(m_Factory, c.eFamily, c.row.m_nTag, &pByTagEntity) : kZUnknownTag;
  if (!IsBuilt(c.row.m_nClassID)) {
    // A class whose library has not come yet is unknown in both directions.
    EXPECT_EQ(pByID, nullptr);
    EXPECT_EQ(nTagResult, kZUnknownTag);
    EXPECT_EQ(pByTagEntity, nullptr);
    return;
  }
  ASSERT_NE(pByID, nullptr) << c.row.m_szClassName;
  // The mesh placeholder, made for its own id, answers the plain mesh's.
  int32_t nAnswered = c.row.m_nClassID == kZClassMeshLowRes ? kZClassMeshSurface : c.row.m_nClassID;
  EXPECT_EQ(pByID->GetClassID(), nAnswered) << c.row.m_szClassName;
  EXPECT_TRUE(IsOfFamily(pByID, c.eFamily));
  // Binding to a universe manager is the framework's part; CreationByTagBindsOnlyWhatWasMade
  // checks that half.
  EXPECT_EQ(pByID->GetUniverseMgr(), nullptr);  // the factory only constructs
  m_Factory.FreeEntity(pByID);
  // Without a tag no second entity was made, so there is nothing more to compare or free.
  if (c.row.m_nTag == 0) return;
  ASSERT_EQ(nTagResult, kZOk) << c.row.m_szClassName;
  ASSERT_NE(pByTagEntity, nullptr);
  EXPECT_EQ(pByTagEntity->GetClassID(), c.row.m_nClassID);
  // What the entity writes as its tag reads back as the same row.
  EXPECT_EQ(pByTagEntity->GetChunkTag(), c.row.m_nTag) << c.row.m_szClassName;
  m_Factory.FreeEntity(pByTagEntity);
}

// Adds the tag to the class name, since a class with two tags would otherwise give two tests the
// same name, which GoogleTest rejects.
std::string RowName(const testing::TestParamInfo<SZRowCase>& info) {
  return std::string(info.param.row.m_szClassName) + "_" + std::to_string(info.param.row.m_nTag);
}

// One test per table row, 141 in all according to the counts checked in the next test.
INSTANTIATE_TEST_SUITE_P(EveryRow, CZFactoryRowTest, testing::ValuesIn(AllRows()), RowName);

// Pins the size of each table. Adding or removing a row changes the number of parameterized tests
// without any of them failing, so this is where such a change shows up.
TEST(CZEntityFactoryTest, TheTablesHoldEveryFamilysRows) {
  int nCounts[CZEntityFactory::kFamilyCount] = {};
  for (int f = 0; f < CZEntityFactory::kFamilyCount; ++f)
    CZEntityFactory::GetRows(static_cast<EZFamily>(f), &nCounts[f]);
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilyObject], 15);  // 9 twice, for its two tags
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilyProperty], 3);
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilyDataMap], 29);
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilyProcessor], 56);
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilyAction], 23);
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilySensor], 14);
  EXPECT_EQ(nCounts[CZEntityFactory::kFamilyBehavior], 1);
}

// Two tags create the same class and differ only in the kind that is set afterwards: 102 gives
// kind 1 and 104 gives kind 2. Creation by id carries no such hint, so the result is compared with
// a freshly constructed composite and not with a fixed number.
TEST(CZEntityFactoryTest, GroupTagsSetTheCompositeKind) {
  CZEntityFactory factory;
  CZObject* pObject = nullptr;
  ASSERT_EQ(factory.CreateObjectByTag(102, &pObject), kZOk);
  ASSERT_NE(ZKindCast<CZCompositeObject>(pObject), nullptr);
  EXPECT_EQ(static_cast<CZCompositeObject*>(pObject)->GetGroupKind(), 1);
  factory.DestroyObject(pObject);
  ASSERT_EQ(factory.CreateObjectByTag(104, &pObject), kZOk);
  EXPECT_EQ(static_cast<CZCompositeObject*>(pObject)->GetGroupKind(), 2);
  factory.DestroyObject(pObject);
  // By id the kind stays at the composite's default.
  pObject = factory.CreateObject(kZClassCompositeObject);
  ASSERT_NE(pObject, nullptr);
  EXPECT_EQ(static_cast<CZCompositeObject*>(pObject)->GetGroupKind(), CZCompositeObject().GetGroupKind());
  factory.DestroyObject(pObject);
}

// A tag counts only within its own family: 4002 creates a property but is unknown among objects,
// and 20202 is accepted among data maps but not among properties. The list also holds the two ends
// of the 16-bit range, 0 and 65535.
TEST(CZEntityFactoryTest, UnknownTagsAnswerMinus81WithNull) {
  RegisterLibraries();
  CZEntityFactory factory;
  CZNullObject stale;
  struct {
    EZFamily eFamily;
    uint16_t nTag;
  } const cases[] = {
      {CZEntityFactory::kFamilyObject, 106},     {CZEntityFactory::kFamilyObject, 3002},
      {CZEntityFactory::kFamilyObject, 0},       {CZEntityFactory::kFamilyObject, 4002},  // a property's tag
      {CZEntityFactory::kFamilyObject, 65535},   {CZEntityFactory::kFamilyProperty, 108},
      {CZEntityFactory::kFamilyDataMap, 100},    {CZEntityFactory::kFamilyProcessor, 20210},
      {CZEntityFactory::kFamilySensor, 40513},   {CZEntityFactory::kFamilyAction, 40500},
      {CZEntityFactory::kFamilyProperty, 20202},  // accepted empty only among data maps
  };
  for (const auto& c : cases) {
    CZEntity* pEntity = &stale;
    EXPECT_EQ(CreateByTag(factory, c.eFamily, c.nTag, &pEntity), kZUnknownTag) << c.nTag;
    EXPECT_EQ(pEntity, nullptr) << c.nTag;
  }
  // Ids outside a family's table, including another family's.
  EXPECT_EQ(factory.CreateSensor(206), nullptr);
  EXPECT_EQ(factory.CreateSensor(210), nullptr);
  EXPECT_EQ(factory.CreateProperty(kZClassNullObject), nullptr);
  EXPECT_EQ(factory.CreateObject(kZClassFullKS), nullptr);
  EXPECT_EQ(factory.CreateDataMap(kZClassClock), nullptr);
  EXPECT_EQ(factory.CreateProcessor(kZClassBehavior), nullptr);
}

// Object tag 100 and data map tag 20202 are accepted although no entity comes with them. Success
// alone therefore does not promise a pointer, and callers have to test both. The out parameter
// starts at a real object to show that it is cleared and not left alone.
TEST(CZEntityFactoryTest, EmptyTagsAnswer7AndLeaveNoEntity) {
  CZEntityFactory factory;
  CZNullObject stale;
  CZObject* pObject = &stale;
  EXPECT_EQ(factory.CreateObjectByTag(100, &pObject), kZOk);
  EXPECT_EQ(pObject, nullptr);  // never a stale pointer the reader would read into
  CZKeyedAnimMap_Float staleMap;
  CZDataMap* pMap = &staleMap;
  EXPECT_EQ(factory.CreateDataMapByTag(20202, &pMap), kZOk);
  EXPECT_EQ(pMap, nullptr);
}

TEST(CZEntityFactoryTest, ClassesWithoutATagComeByIDOnly) {
  RegisterLibraries();
  CZEntityFactory factory;
  // A stand-in for the pan camera, until its class comes.
  CZEntityFactory::RegisterClass(98, []() -> CZEntity* { return new CZTestProcessor(98); });
  CZProcessor* pCamera = factory.CreateProcessor(98);
  ASSERT_NE(pCamera, nullptr);
  factory.DestroyProcessor(pCamera);
  // A null creator takes the id out of the factory again. Tests that need the library's own
  // classes call RegisterLibraries themselves and so do not depend on what is left here.
  CZEntityFactory::RegisterClass(98, nullptr);
  // Rows without a tag store 0, so looking up 0 must not stop at the first of them and return an
  // arbitrary class.
  EXPECT_EQ(CZEntityFactory::FindRowByTag(CZEntityFactory::kFamilyProcessor, 0), nullptr);
  CZDataMap* pLowRes = factory.CreateDataMap(kZClassMeshLowRes);
  ASSERT_NE(pLowRes, nullptr);
  // Made for its factory id, it answers the plain mesh's class id and kinds.
  EXPECT_EQ(pLowRes->GetClassID(), kZClassMeshSurface);
  EXPECT_TRUE(pLowRes->IsKindOf(kZClassMeshSurface));
  EXPECT_FALSE(pLowRes->IsKindOf(kZClassMeshLowRes));
  EXPECT_EQ(pLowRes->GetChunkTag(), 20210);
  factory.DestroyDataMap(pLowRes);
  EXPECT_EQ(factory.CreateAction(187), nullptr);  // not built yet, and never by tag
  // The world is an object by id only.
  CZObject* pWorld = factory.CreateObject(kZClassWorld);
  ASSERT_NE(pWorld, nullptr);
  EXPECT_TRUE(pWorld->IsKindOf(kZClassWorld));
  factory.DestroyObject(pWorld);
  // Destroying null is allowed, so callers need no check of their own.
  factory.DestroyObject(nullptr);
}

// A record as the reader meets it after the tag: its length, bytes, closing tag.
std::vector<uint8_t> Record(uint16_t nTail, int32_t nLength, int nBytes) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(nLength) >> (8 * i)));
  for (int i = 0; i < nBytes; ++i) data.push_back(static_cast<uint8_t>(0xA0 + i));
  data.push_back(static_cast<uint8_t>(nTail & 0xFF));
  data.push_back(static_cast<uint8_t>(nTail >> 8));
  return data;
}

// SkipChunk gets the opening tag, reads the length, steps over that many bytes and expects the tag
// plus one. With a length of 4 for five bytes, the closing tag is read from A4 65, which is 26020
// and not 101, so the mismatch is noticed. A skip that succeeds must stop exactly before the extra
// byte 5A, or the next record would be read from the wrong place.
TEST(CZEntityFactoryTest, ARecordWithoutAnEntityIsSkippedByItsLength) {
  struct {
    uint16_t nTail;
    int32_t nLength;
    int nBytes;
    bool bBlocks;
    int nExpected;
  } const cases[] = {
      {101, 5, 5, true, kZOk},           // skipped, closing tag checked
      {101, 0, 0, true, kZOk},           // an empty record
      {103, 5, 5, true, kZReadError},    // another record's closing tag
      {101, 4, 5, true, kZReadError},    // length short of the data: the tail misreads
      {101, 500, 5, true, kZReadError},  // length beyond the data
      {101, -3, 5, true, kZReadError},   // negative length
      {101, 5, 5, false, kZReadError},   // no length in older streams
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data = Record(c.nTail, c.nLength, c.nBytes);
    data.push_back(0x5A);  // the next record's first byte
    CZIMemoryStream stream(data.data(), static_cast<int32_t>(data.size()));
    // Tells the stream whether records carry a length. Without one there is nothing to skip by, so
    // even the well-formed record of the last case fails.
    stream.EnableBlocks(c.bBlocks);
    EXPECT_EQ(CZEntityFactory::SkipChunk(stream, 100), c.nExpected) << c.nLength;
    if (c.nExpected == kZOk) {
      uint8_t nNext = 0;
      EXPECT_EQ(ZReadByte(stream, nNext), kZOk);
      EXPECT_EQ(nNext, 0x5A);
    }
  }
  // A truncated record.
  std::vector<uint8_t> data = Record(20203, 8, 8);
  // Cuts the 14 bytes down to 6: the length still promises 8 bytes, but only 2 follow.
  data.resize(6);
  CZIMemoryStream stream(data.data(), static_cast<int32_t>(data.size()));
  stream.EnableBlocks(true);
  EXPECT_EQ(CZEntityFactory::SkipChunk(stream, 20202), kZReadError);
}

// Framework entity operations with real classes.

class CZFrameworkEntityTest : public testing::Test {
 protected:
  // Creators are registered first and the test platform and services are installed before Init.
  // The live count is global to the process, so it is reset here to count only the entities of
  // this test.
  void SetUp() override {
    RegisterLibraries();
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    SZLiveCount::Value() = 0;
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = new CZWorld();
    pWorld->SetUniverseMgr(&m_Framework);
    m_Framework.GetUniverse()->AddWorld(pWorld);
  }
  // The framework lets go of its contents while the test services are still installed; the
  // previous ones come back last.
  void TearDown() override {
    m_Framework.Teardown();
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }
  CZWorld* World() { return m_Framework.GetCurrentWorld(); }

  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
  // Declared after the platform and the services, so it is destroyed before them, as members go in
  // reverse order.
  CZFramework m_Framework{false, false};
};

// The framework adds one step to the factory: it binds the new entity to itself. Tag 100 succeeds
// with a null pointer, so the binding has to depend on the pointer and not on the result. Unknown
// tags pass through with their code and leave null.
TEST_F(CZFrameworkEntityTest, CreationByTagBindsOnlyWhatWasMade) {
  CZObject* pObject = nullptr;
  ASSERT_EQ(m_Framework.CreateObjectFromTag(108, &pObject), kZOk);
  ASSERT_NE(pObject, nullptr);
  EXPECT_EQ(pObject->GetUniverseMgr(), &m_Framework);
  m_Framework.FreeObject(pObject);
  EXPECT_EQ(m_Framework.CreateObjectFromTag(106, &pObject), kZUnknownTag);
  EXPECT_EQ(pObject, nullptr);
  EXPECT_EQ(m_Framework.CreateObjectFromTag(100, &pObject), kZOk);
  EXPECT_EQ(pObject, nullptr);
  CZProperty* pState = nullptr;
  ASSERT_EQ(m_Framework.CreatePropertyFromTag(4002, &pState), kZOk);
  EXPECT_EQ(pState->GetUniverseMgr(), &m_Framework);
  m_Framework.FreeProperty(pState);
  CZProcessor* pMixer = nullptr;
  ASSERT_EQ(m_Framework.CreateProcessorFromTag(10500, &pMixer), kZOk);
  EXPECT_EQ(pMixer->GetClassID(), kZClassPoseMixer);
  m_Framework.FreeProcessor(pMixer);
  CZSensor* pSensor = nullptr;
  EXPECT_EQ(m_Framework.CreateSensorFromTag(40500, &pSensor), kZUnknownTag);
  CZAction* pAction = nullptr;
  EXPECT_EQ(m_Framework.CreateActionFromTag(40100, &pAction), kZUnknownTag);
  CZBehavior* pBehavior = m_Framework.CreateBehavior();
  ASSERT_NE(pBehavior, nullptr);
  EXPECT_EQ(pBehavior->GetUniverseMgr(), &m_Framework);
  m_Framework.FreeBehavior(pBehavior);
  m_Framework.FreeBehavior(nullptr);
}

// A count of 0 or below leaves the lists alone but still returns the world, so callers may pass on
// whatever count they read. Reserving 3 makes room only, and the list still counts 0. Null means
// that the world index does not exist.
TEST_F(CZFrameworkEntityTest, ReserveOnlyGrowsForAPositiveCount) {
  EXPECT_EQ(m_Framework.ReserveWorldObjects(0, 0), World());
  EXPECT_EQ(m_Framework.ReserveWorldDataMaps(-4, 0), World());
  EXPECT_EQ(m_Framework.ReserveWorldProcessors(3, 0), World());
  EXPECT_EQ(World()->GetProcessors().GetCount(), 0);
  EXPECT_EQ(m_Framework.ReserveWorldSensors(2, 7), nullptr);  // no such world
}

// Two objects share one geometry, so its owner count is 2. Deleting the first object lowers it to
// 1 and the geometry stays in the world; deleting the second leaves no owner and takes the
// geometry out too.
TEST_F(CZFrameworkEntityTest, ASharedGeometryLivesUntilItsLastOwnerGoes) {
  CZDataMap* pGeometry = m_Framework.CreateDataMap(kZClassCompositeGeom);
  ASSERT_NE(pGeometry, nullptr);
  m_Framework.AddDataMap(pGeometry, 0);
  CZCompositeObject* pFirst =
      static_cast<CZCompositeObject*>(m_Framework.CreateObject(kZClassCompositeObject));
  CZCompositeObject* pSecond =
      static_cast<CZCompositeObject*>(m_Framework.CreateObject(kZClassCompositeObject));
  pFirst->SetCombinedGeometry(static_cast<CZCompositeGeomBase*>(static_cast<CZCompositeGeom*>(pGeometry)));
  pSecond->SetCombinedGeometry(static_cast<CZCompositeGeomBase*>(static_cast<CZCompositeGeom*>(pGeometry)));
  m_Framework.AddObject(pFirst, 0);
  m_Framework.AddObject(pSecond, 0);
  ASSERT_EQ(pGeometry->GetOwnerCount(), 2);

  m_Framework.DeleteObject(pFirst, true);
  ASSERT_EQ(World()->GetDataMaps().GetCount(), 1);
  EXPECT_EQ(pGeometry->GetOwnerCount(), 1);
  m_Framework.DeleteObject(pSecond, true);
  EXPECT_EQ(World()->GetDataMaps().GetCount(), 0);
  EXPECT_EQ(World()->GetObjects().GetCount(), 0);
}

// A property that, as it is reset, asks for another entity's removal.
class CZChainedProperty : public CZTestProperty {
 public:
  void Reset() override {
    if (m_pNext && GetUniverseMgr()) GetUniverseMgr()->QueueEntityRemoval(m_pNext);
    CZTestProperty::Reset();
  }
  CZEntity* m_pNext = nullptr;
};

// A flush handles just what was queued when it began. pFirst is destroyed in the first one, and
// its Reset queues pSecond, which waits there until the second; the live count goes from 2 to 1 to
// 0. Queuing pFirst twice must not destroy it twice.
TEST_F(CZFrameworkEntityTest, RemovalsQueuedWhileTheQueueIsFlushedWaitForTheNextTick) {
  CZChainedProperty* pFirst = new CZChainedProperty();
  CZTestProperty* pSecond = new CZTestProperty();
  // Bound by hand, since the property comes from new and not from the framework, and its Reset can
  // queue nothing without a manager.
  pFirst->SetUniverseMgr(&m_Framework);
  pFirst->m_pNext = pSecond;
  m_Framework.AddProperty(pFirst, 0);
  m_Framework.AddProperty(pSecond, 0);
  m_Framework.QueueEntityRemoval(pFirst);
  m_Framework.QueueEntityRemoval(pFirst);
  m_Framework.ProcessDeferredRemovals();
  EXPECT_EQ(SZLiveCount::Value(), 1);
  EXPECT_EQ(m_Framework.GetRemovalQueueCount(), 1);  // the second waits, not lost
  m_Framework.ProcessDeferredRemovals();
  EXPECT_EQ(SZLiveCount::Value(), 0);
  EXPECT_EQ(m_Framework.GetRemovalQueueCount(), 0);
  EXPECT_EQ(World()->GetProperties().GetCount(), 0);
}

// Puts at least one entity into each list of the world and links some of them: the object uses the
// state, the writer writes to the mesh, and the action plays on the object. Unloading has to undo
// these links in an order in which nothing reaches into an entity already gone.
TEST_F(CZFrameworkEntityTest, UnloadingAWorldsContentsEmptiesEveryList) {
  CZBehavior* pBehavior = m_Framework.CreateBehavior();
  m_Framework.AddBehavior(pBehavior, 0);
  CZProperty* pState = m_Framework.CreateProperty(kZClassFullKS);
  m_Framework.AddProperty(pState, 0);
  CZObject* pObject = m_Framework.CreateObject(kZClassNullObject);
  pObject->SetKinematicState(pState);
  m_Framework.AddObject(pObject, 0);
  CZObject* pGroup = nullptr;
  ASSERT_EQ(m_Framework.CreateObjectFromTag(102, &pGroup), kZOk);
  m_Framework.AddObject(pGroup, 0);
  CZDataMap* pMesh = m_Framework.CreateDataMap(kZClassMeshCube);
  m_Framework.AddDataMap(pMesh, 0);
  CZDataMap* pKeys = m_Framework.CreateDataMap(kZClassKeyedAnimMapFloat);
  m_Framework.AddDataMap(pKeys, 0);
  CZProcessor* pDriver = m_Framework.CreateProcessor(kZClassFloatAnimDriver);
  m_Framework.AddProcessor(pDriver, 0, true);
  CZTestProcessor* pWriter = new CZTestProcessor();
  m_Framework.AddProcessor(pWriter, 0, true);
  pWriter->WriteTo(pMesh);
  CZTestAction* pAction = new CZTestAction();
  m_Framework.AddAction(pAction, 0);
  pAction->Play(pObject);
  CZTestSensor* pSensor = new CZTestSensor();
  m_Framework.AddSensor(pSensor, 0);

  // Shows that the managers really hold entries before the unload; without this the zeros below
  // would also pass if nothing had ever been registered.
  ASSERT_EQ(m_Framework.GetGeomModelingMgr()->GetGeometries().GetCount(), 1);
  ASSERT_EQ(m_Framework.GetAnimationMgr()->GetKeyedMaps().GetCount(), 1);
  ASSERT_EQ(m_Framework.GetAnimationMgr()->GetAnimProcessors().GetCount(), 1);
  ASSERT_EQ(m_Framework.GetInteractionMgr()->GetDefaultBehavior(), nullptr);
  CZWorld* pWorld = World();
  m_Framework.UnloadWorldContents(pWorld);
  EXPECT_EQ(m_Framework.GetGeomModelingMgr()->GetGeometries().GetCount(), 0);
  EXPECT_EQ(m_Framework.GetAnimationMgr()->GetKeyedMaps().GetCount(), 0);
  EXPECT_EQ(m_Framework.GetAnimationMgr()->GetAnimProcessors().GetCount(), 0);
  EXPECT_EQ(pWorld->GetBehaviors().GetCount(), 0);
  EXPECT_EQ(pWorld->GetSensors().GetCount(), 0);
  EXPECT_EQ(pWorld->GetActions().GetCount(), 0);
  EXPECT_EQ(pWorld->GetProcessors().GetCount(), 0);
  EXPECT_EQ(pWorld->GetObjects().GetCount(), 0);
  EXPECT_EQ(pWorld->GetProperties().GetCount(), 0);
  EXPECT_EQ(pWorld->GetDataMaps().GetCount(), 0);
  // Processors are known to the scheduler as well as to the world, so a leftover there would be
  // called after its entity is gone.
  EXPECT_EQ(m_Framework.GetScheduler()->GetProcessorCount(), 0);
  EXPECT_EQ(m_Framework.GetSelectionInfo(), nullptr);
  // Counts only the test doubles; the entities of real classes are covered by the list counts
  // above.
  EXPECT_EQ(SZLiveCount::Value(), 0);  // and the sanitizer build finds no leak
}

// The default interaction is all or nothing: if a single creator is missing, none of the four
// lists may grow. The second call shows that the failed attempt left nothing behind that would
// block or double a later one.
TEST_F(CZFrameworkEntityTest, TheDefaultInteractionNeedsEveryClassOrBuildsNothing) {
  // Without the box updater's class nothing is filed, nothing leaks.
  ZEntityCreator pfnUpdater = CZEntityFactory::FindCreator(116);
  CZEntityFactory::RegisterClass(116, nullptr);
  m_Framework.AddDefaultInteraction();
  CZEntityFactory::RegisterClass(116, pfnUpdater);
  EXPECT_EQ(World()->GetProperties().GetCount(), 0);
  EXPECT_EQ(World()->GetObjects().GetCount(), 0);
  EXPECT_EQ(World()->GetSensors().GetCount(), 0);
  EXPECT_EQ(World()->GetProcessors().GetCount(), 0);
  // With every class: one state, the selection, its sensor and its updater.
  m_Framework.AddDefaultInteraction();
  EXPECT_EQ(World()->GetProperties().GetCount(), 1);
  EXPECT_EQ(World()->GetObjects().GetCount(), 1);
  EXPECT_EQ(World()->GetSensors().GetCount(), 1);
  EXPECT_EQ(World()->GetProcessors().GetCount(), 1);
}

}  // namespace
