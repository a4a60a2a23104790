/*
 * Writes worlds through a framework's persister and replace-loads the bytes into a second
 * framework, then compares lists, references, stream addresses and the persister's state after the
 * load. What the current writer cannot produce, such as broken blocks and the layouts of earlier
 * versions, is assembled by hand with CZWorldStreamBuilder, so the order of those writes has to
 * match what the reader expects for the version it is given. The fixture installs a test platform
 * and service factory and registers doubles in the process-wide entity factory, and its helpers
 * build small source worlds. SZLiveCount ties the failure tests together: a refused load must
 * bring it back to its value from before the load.
 */
#include "CZInterfacePersister.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CZBehavior.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#include "CZTestFrameworkPlatform.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "ZFrameworkTestDoubles.h"
#include "ZStreamAddress.h"

namespace {

// Tagged doubles, counted by SZLiveCount, for the failure and conversion cases.
constexpr uint16_t kTagCountedMap = 30100;
constexpr int32_t kClassCountedMap = 1301;
constexpr uint16_t kTagSimulator = 30102;
constexpr int32_t kClassSimulator = 118;

class CZCountedMap : public CZTestDataMap {
 public:
  // The class ID goes to the base double, while the tag is what a stream record starts with.
  // RegisterDoubles links the two, so a record with this tag creates another counted map.
  CZCountedMap() : CZTestDataMap(kClassCountedMap) {}
  int GetChunkTag() const override { return kTagCountedMap; }
  // Tag + 1 is the closing word of a record, the same rule the hand-written placeholder record
  // further down follows.
  int GetChunkVersion() const override { return kTagCountedMap + 1; }
};

class CZFakeSimulator : public CZTestProcessor {
 public:
  CZFakeSimulator() : CZTestProcessor(kClassSimulator) {}
  int GetChunkTag() const override { return kTagSimulator; }
  int GetChunkVersion() const override { return kTagSimulator + 1; }
};

constexpr uint16_t kTagMixer = 30106;
// Left out of RegisterDoubles: the one test that needs it registers class 120 and its tag itself
// and takes both away again at its end.
class CZFakeMixer : public CZTestProcessor {
 public:
  CZFakeMixer() : CZTestProcessor(120) {}
  int GetChunkTag() const override { return kTagMixer; }
  int GetChunkVersion() const override { return kTagMixer + 1; }
};

// Overrides no tag, so it is registered by class ID alone. The simulator conversion test
// recognises it by IsKindOf(12), and falling back to the base check keeps it usable wherever a
// null object is accepted.
class CZFakeShape : public CZNullObject {
 public:
  int32_t GetClassID() const override { return 12; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == 12 || CZNullObject::IsKindOf(nClassID);
  }
};

// Reading a record takes two lookups, tag to class ID and class ID to creator, so a double that
// appears in streams needs both registrations. Classes 41, 50 and 12 get only a creator: they are
// made by ID and are not read from a record by a tag of their own.
void RegisterDoubles() {
  CZEntityFactory::RegisterClass(kClassCountedMap, []() -> CZEntity* { return new CZCountedMap(); });
  CZEntityFactory::RegisterChunkTag(kTagCountedMap, kClassCountedMap);
  CZEntityFactory::RegisterClass(kClassSimulator, []() -> CZEntity* { return new CZFakeSimulator(); });
  CZEntityFactory::RegisterChunkTag(kTagSimulator, kClassSimulator);
  CZEntityFactory::RegisterClass(41, []() -> CZEntity* { return new CZTestDataMap(41); });
  CZEntityFactory::RegisterClass(50, []() -> CZEntity* { return new CZTestProperty(50); });
  CZEntityFactory::RegisterClass(12, []() -> CZEntity* { return new CZFakeShape(); });
}

// The factory is process-wide: the doubles leave it as they found it, so that
// other tests in the same process never create them.
void UnregisterDoubles() {
  // A null creator removes a class and -1 removes a tag. Mapping a tag to 0 would not do, because
  // 0 means that the tag is accepted without creating an entity, as the placeholder test shows.
  for (int32_t nClassID : {kClassCountedMap, kClassSimulator, 41, 50, 12})
    CZEntityFactory::RegisterClass(nClassID, nullptr);
  CZEntityFactory::RegisterChunkTag(kTagCountedMap, -1);
  CZEntityFactory::RegisterChunkTag(kTagSimulator, -1);
}

class CZInterfacePersisterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each setter hands back the object installed before, which TearDown puts back in reverse
    // order.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    ZRegisterStreamTestClasses();
    RegisterDoubles();
    // Starting from zero lets the hostile-block test compare with 0 outright instead of
    // remembering an earlier count.
    SZLiveCount::Value() = 0;
  }
  void TearDown() override {
    // Frameworks are locals of the test bodies and so are destroyed before this runs, while the
    // doubles, the services and the platform are still installed.
    UnregisterDoubles();
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  std::unique_ptr<CZFramework> MakeFramework() {
    // Needs the platform and service factory from SetUp in place. Each call gives an independent
    // framework, so a source and a target can live side by side in one test.
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    return pFramework;
  }
  CZWorld* AddWorld(CZFramework& framework) {
    CZWorld* pWorld = ZKindCast<CZWorld>(framework.CreateObject(kZClassWorld));
    // The tests add the world before they use the other Add helpers, whose entities then show up
    // in this world's lists.
    framework.GetUniverse()->AddWorld(pWorld);
    return pWorld;
  }
  CZKeyedAnimMap_Float* AddMap(CZFramework& framework, const char* szName) {
    CZKeyedAnimMap_Float* pMap =
        static_cast<CZKeyedAnimMap_Float*>(framework.CreateDataMap(kZClassKeyedAnimMapFloat));
    pMap->SetName(szName);
    framework.AddDataMap(pMap, 0);
    return pMap;
  }
  CZNullObject* AddObject(CZFramework& framework, CZWorld* pWorld, const char* szName) {
    CZNullObject* pObject = static_cast<CZNullObject*>(framework.CreateObject(kZClassNullObject));
    pObject->SetName(szName);
    framework.AddObject(pObject, 0);
    // Being in the world's object list and being a member of the world are separate facts, stored
    // separately. The round-trip test checks both, so the helper sets both.
    pWorld->AddMember(pObject);
    return pObject;
  }
  CZFloatAnimDriver* AddDriver(CZFramework& framework, CZKeyedAnimMap* pMap, CZEntity* pTarget) {
    CZFloatAnimDriver* pDriver =
        static_cast<CZFloatAnimDriver*>(framework.CreateProcessor(kZClassFloatAnimDriver));
    // The driver is bound before it is added, so it already has its map and target when the
    // framework takes it.
    pDriver->Bind(pMap, pTarget, kZParamObjTransparency);
    framework.AddProcessor(pDriver, 0, true);
    return pDriver;
  }
  std::vector<uint8_t> Write(CZFramework& framework, int* pResult = nullptr) {
    CZOMemoryStream stream;
    // Version 5.0.94 equals the default arguments of Read, so a plain Write followed by a plain
    // Read uses the same layout on both sides. Change the two together.
    ZPrepareStreamFile(stream, 5, 0, 94);
    // Besides producing bytes, the write leaves its stream addresses on the source entities, and
    // several tests inspect them afterwards.
    int nResult = framework.GetPersister()->WriteWorld(stream);
    if (pResult) *pResult = nResult;
    const uint8_t* p = stream.GetData();
    // Copied out because the buffer belongs to the local stream and goes away with it.
    return std::vector<uint8_t>(p, p + stream.GetSize());
  }
  // Replace-loads the bytes; the reader's bytes left come back through the out parameter.
  int Read(CZFramework& framework, const std::vector<uint8_t>& bytes, int16_t nMajor = 5, int16_t nMinor = 0,
           int16_t nBuild = 94, int64_t* pBytesLeft = nullptr) {
    // The reader is told the version instead of finding it in the bytes. That lets the switch
    // tests present bytes of one version as another.
    CZWorldStreamReader reader(bytes, nMajor, nMinor, nBuild);
    int nResult = framework.GetPersister()->ReadWorld(reader.Stream());
    // Taken on failure as well as on success, and before the local reader is destroyed.
    if (pBytesLeft) *pBytesLeft = reader.Stream().GetBytesLeft();
    return nResult;
  }
  static CZEntity* FindByName(const CZDataMapPtrFArray& list, const char* szName) {
    // Entries must not be null, since each one is dereferenced. With duplicate names the first
    // match wins, and no match gives null.
    for (int i = 0; i < list.GetCount(); ++i)
      if (std::strcmp(list.GetAt(i)->GetName().GetText(), szName) == 0) return list.GetAt(i);
    return nullptr;
  }
  // The same search over the object list. It returns a plain CZEntity, so callers cast the result
  // back to CZObject.
  static CZEntity* FindByName(const CZObjectPtrFArray& list, const char* szName) {
    for (int i = 0; i < list.GetCount(); ++i)
      if (std::strcmp(list.GetAt(i)->GetName().GetText(), szName) == 0) return list.GetAt(i);
    return nullptr;
  }

  // Members and not locals of SetUp, because the framework's global pointers refer to these two
  // objects until TearDown restores the old ones.
  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
};

// The data-map count of a world block written by the persister: after the
// clock record (head word, length, data, tail word), the world count and index.
int32_t DataMapCountOf(const std::vector<uint8_t>& bytes) {
  CZIMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  uint16_t nWord = 0;
  int32_t nLength = 0, nValue = 0;
  stream.ReadWord(nWord);
  stream.ReadLong(nLength);
  // The length covers only the data, so the closing word still has to be read separately after the
  // skip.
  stream.Skip(nLength);
  stream.ReadWord(nWord);
  stream.ReadLong(nValue);  // world count
  stream.ReadLong(nValue);  // world index
  stream.ReadLong(nValue);
  // The stream is asked once, after the last read. -99 cannot be mistaken for a real count, so a
  // block that is too short makes the caller's comparison fail.
  return stream.HasFailed() ? -99 : nValue;
}

TEST(ZStreamAddressTest, FieldsPackAndSplit) {
  // The layout is 12 bits of world, 4 bits of kind and 16 bits of index. 0xFFD20000 therefore
  // splits into world 0xFFD, which is 4093, kind 2 and index 0.
  EXPECT_EQ(static_cast<int32_t>(0xFFD20000u), kZUniverseClockAddress);
  EXPECT_EQ(0x00030001, ZMakeStreamAddress(0, kZAddressKindDataMap, 1));
  // World 2, kind 14 (0xE) and index 0xFFFE, the index with which a world names itself instead of
  // an entry in one of its lists.
  EXPECT_EQ(0x002EFFFE, ZMakeStreamAddress(2, kZAddressKindWorld, kZAddressWorldSelfIndex));
  // This packs to 0xFFE8ABCD, which is negative as an int32_t. The world must still come back as
  // 4094, so the split may not extend the sign.
  int32_t nAddress = ZMakeStreamAddress(4094, 8, 0xABCD);
  EXPECT_EQ(4094, ZStreamAddressWorld(nAddress));
  EXPECT_EQ(8, ZStreamAddressKind(nAddress));
  EXPECT_EQ(0xABCD, ZStreamAddressIndex(nAddress));
}

TEST_F(CZInterfacePersisterTest, UnsavedDataMapTakesNoIndexAndTheCountIsPatched) {
  auto pSource = MakeFramework();
  CZWorld* pWorld = AddWorld(*pSource);
  CZKeyedAnimMap_Float* pA = AddMap(*pSource, "A");
  CZKeyedAnimMap_Float* pB = AddMap(*pSource, "B");
  CZKeyedAnimMap_Float* pC = AddMap(*pSource, "C");
  // The unsaved map sits between two saved ones on purpose. If it used up an index, C would get 2
  // instead of 1, and if the count were not patched, the block would announce 3 maps.
  pB->SetSaveFlag(false);
  CZNullObject* pObject = AddObject(*pSource, pWorld, "N1");
  AddDriver(*pSource, pC, pObject);

  int nResult = 0;
  std::vector<uint8_t> bytes = Write(*pSource, &nResult);
  ASSERT_EQ(kZOk, nResult);
  EXPECT_EQ(2, DataMapCountOf(bytes));
  EXPECT_EQ(ZMakeStreamAddress(0, 3, 0), pA->GetStreamAddress());
  // -1 is the address of an entity that has no place in the stream.
  EXPECT_EQ(-1, pB->GetStreamAddress());
  EXPECT_EQ(ZMakeStreamAddress(0, 3, 1), pC->GetStreamAddress());
  EXPECT_EQ(ZMakeStreamAddress(0, 0, 0), pObject->GetStreamAddress());
  // Kind 3 above is the data maps, kind 0 the objects and kind 14 a world. Numbering starts again
  // at 0 for each kind, so A and N1 both have index 0.
  EXPECT_EQ(ZMakeStreamAddress(0, 14, 0xFFFE), pWorld->GetStreamAddress());
  EXPECT_EQ(kZUniverseClockAddress, pSource->GetUniverseClockEntity()->GetStreamAddress());

  // The driver's reference to C, written as index 1, finds C again.
  auto pTarget = MakeFramework();
  ASSERT_GE(Read(*pTarget, bytes), 0);
  CZWorld* pLoaded = pTarget->GetUniverse()->GetWorld(0);
  ASSERT_NE(nullptr, pLoaded);
  ASSERT_EQ(2, pLoaded->GetDataMaps().GetCount());
  CZFloatAnimDriver* pDriver = ZKindCast<CZFloatAnimDriver>(pLoaded->GetProcessors().GetAt(0));
  ASSERT_NE(nullptr, pDriver);
  EXPECT_EQ(FindByName(pLoaded->GetDataMaps(), "C"), pDriver->GetKeyedMap());
}

TEST_F(CZInterfacePersisterTest, AStaleAddressNeverNamesAnotherEntity) {
  auto pSource = MakeFramework();
  CZWorld* pWorld = AddWorld(*pSource);
  AddMap(*pSource, "A");
  CZKeyedAnimMap_Float* pB = AddMap(*pSource, "B");
  AddMap(*pSource, "C");
  CZNullObject* pObject = AddObject(*pSource, pWorld, "N1");
  AddDriver(*pSource, pB, pObject);
  // This first write only serves to leave address index 1 on B, so that the second write has an
  // old value to clear.
  Write(*pSource);
  ASSERT_EQ(ZMakeStreamAddress(0, 3, 1), pB->GetStreamAddress());

  // Unsaved now, B keeps no address: the driver's reference writes "none"
  // rather than index 1, which C now takes.
  pB->SetSaveFlag(false);
  std::vector<uint8_t> bytes = Write(*pSource);
  EXPECT_EQ(-1, pB->GetStreamAddress());
  auto pTarget = MakeFramework();
  // The load has to fail here. Had the old index survived, it would succeed with the driver bound
  // to C, and nothing would report the mistake.
  EXPECT_EQ(kZReadError, Read(*pTarget, bytes));
  EXPECT_EQ(0, pTarget->GetUniverse()->GetWorldCount());
}

TEST_F(CZInterfacePersisterTest, RoundTripKeepsEntitiesAndReferences) {
  auto pSource = MakeFramework();
  CZWorld* pWorld = AddWorld(*pSource);
  AddMap(*pSource, "A");
  CZKeyedAnimMap_Float* pB = AddMap(*pSource, "B");
  CZDataMap* pCube = pSource->CreateDataMap(kZClassMeshCube);
  pCube->SetName("Cube");
  pSource->AddDataMap(pCube, 0);
  CZProperty* pState = pSource->CreateProperty(kZClassFullKS);
  pSource->AddProperty(pState, 0);
  CZNullObject* pFirst = AddObject(*pSource, pWorld, "N1");
  // A reference from an object to a property, so the test covers links between different lists and
  // not only those of the driver.
  pFirst->SetKinematicState(pState);
  AddObject(*pSource, pWorld, "N2");
  AddDriver(*pSource, pB, pFirst);
  CZBehavior* pBehavior = pSource->CreateBehavior();
  pBehavior->SetName("Rules");
  pSource->AddBehavior(pBehavior, 0);
  pSource->GetUniverse()->GetClock()->SetParamFloat(kZParamClockEnd, 0, 10.0f);
  pSource->GetUniverse()->GetClock()->SetParamFloat(kZParamClockTime, 0, 2.5f);

  int nResult = 0;
  std::vector<uint8_t> bytes = Write(*pSource, &nResult);
  ASSERT_EQ(kZOk, nResult);

  auto pTarget = MakeFramework();
  // Starts at -1 so that the later check for 0 passes only if Read really stored a value.
  int64_t nLeft = -1;
  ASSERT_GE(Read(*pTarget, bytes, 5, 0, 94, &nLeft), 0);
  // No bytes left means the reader consumed exactly what the writer produced, including what
  // follows the world.
  EXPECT_EQ(0, nLeft);
  CZUniverse* pUniverse = pTarget->GetUniverse();
  ASSERT_EQ(1, pUniverse->GetWorldCount());
  EXPECT_EQ(0, pUniverse->GetCurrentWorldIndex());
  CZWorld* pLoaded = pUniverse->GetWorld(0);
  ASSERT_EQ(3, pLoaded->GetDataMaps().GetCount());
  EXPECT_STREQ("A", pLoaded->GetDataMaps().GetAt(0)->GetName().GetText());
  EXPECT_STREQ("B", pLoaded->GetDataMaps().GetAt(1)->GetName().GetText());
  EXPECT_TRUE(pLoaded->GetDataMaps().GetAt(2)->IsKindOf(kZClassMeshCube));
  // The generated cube stores only its parameters; the load rebuilt it.
  EXPECT_GT(static_cast<CZMeshCube*>(pLoaded->GetDataMaps().GetAt(2))->GetVertexCount(), 0);
  ASSERT_EQ(1, pLoaded->GetProperties().GetCount());
  ASSERT_EQ(2, pLoaded->GetObjects().GetCount());
  ASSERT_EQ(1, pLoaded->GetProcessors().GetCount());
  ASSERT_EQ(1, pLoaded->GetBehaviors().GetCount());
  EXPECT_STREQ("Rules", pLoaded->GetBehaviors().GetAt(0)->GetName().GetText());

  CZObject* pN1 = static_cast<CZObject*>(FindByName(pLoaded->GetObjects(), "N1"));
  CZObject* pN2 = static_cast<CZObject*>(FindByName(pLoaded->GetObjects(), "N2"));
  ASSERT_NE(nullptr, pN1);
  ASSERT_NE(nullptr, pN2);
  // Compares pointers, not contents: the object must share the very property that sits in the
  // loaded list and not hold a copy.
  EXPECT_EQ(static_cast<CZEntity*>(pLoaded->GetProperties().GetAt(0)), pN1->GetKinematicState());
  ASSERT_EQ(2, pLoaded->GetMemberCount());
  // Members come back in the order in which they were added to the source world.
  EXPECT_EQ(pN1, pLoaded->GetMemberAt(0));
  EXPECT_EQ(pN2, pLoaded->GetMemberAt(1));
  CZFloatAnimDriver* pDriver = ZKindCast<CZFloatAnimDriver>(pLoaded->GetProcessors().GetAt(0));
  ASSERT_NE(nullptr, pDriver);
  EXPECT_EQ(pLoaded->GetDataMaps().GetAt(1), pDriver->GetKeyedMap());
  EXPECT_EQ(pN1, pDriver->GetTarget());
  EXPECT_TRUE(pDriver->IsEnabled());
  EXPECT_FLOAT_EQ(2.5f, pTarget->GetUniverseClock()->GetParamFloat(kZParamClockTime, 0));

  // The loading lists stay for the reader: addresses still resolve.
  CZInterfacePersister* pPersister = pTarget->GetPersister();
  EXPECT_EQ(pLoaded->GetDataMaps().GetAt(0), pPersister->ResolveAddress(0, kZAddressKindDataMap, 0));
  // Three maps were loaded, so indices 0 to 2 are valid and 3 is the first one past the end. An
  // address that names nothing gives null, whether index, world or kind is the part that does not
  // fit.
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(0, kZAddressKindDataMap, 3));
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(1, kZAddressKindDataMap, 0));
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(0, 4, 0));
  EXPECT_EQ(pLoaded, pPersister->ResolveStreamAddress(ZMakeStreamAddress(0, 14, 0xFFFE)));
  EXPECT_EQ(pTarget->GetUniverseClockEntity(), pPersister->ResolveStreamAddress(kZUniverseClockAddress));
  // The clock's world number is reserved and holds the clock alone: neither another index nor
  // another kind resolves under it.
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(kZAddressWorldClock, kZAddressKindProcessor, 1));
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(kZAddressWorldClock, kZAddressKindDataMap, 0));
  EXPECT_EQ(nullptr, pPersister->ResolveStreamAddress(-1));
  CZLongFArray map;
  pPersister->BuildObjectMap(&map);
  // One entry for each loaded data map. The two objects do not count, and with nothing deleted
  // each place maps to itself.
  ASSERT_EQ(3, map.GetCount());
  EXPECT_EQ(2, map.GetAt(2));
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pPersister->GetLoadingMode());
  pPersister->ClearLoadLists();
  // The same address resolved a few lines above. After the lists are cleared it gives null,
  // although the loaded world itself still exists.
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(0, kZAddressKindDataMap, 0));
}

TEST_F(CZInterfacePersisterTest, ObjectMapSkipsEmptiedPlaces) {
  auto pSource = MakeFramework();
  AddWorld(*pSource);
  AddMap(*pSource, "A");
  AddMap(*pSource, "B");
  AddMap(*pSource, "C");
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  ASSERT_GE(Read(*pTarget, bytes), 0);
  // A map deleted while its list is still held leaves an empty place.
  pTarget->DeleteDataMap(pTarget->GetUniverse()->GetWorld(0)->GetDataMaps().GetAt(1));
  CZLongFArray map;
  // An entry left over from earlier use. BuildObjectMap must empty the list first, otherwise the
  // count below would be 4.
  map.Append(77);
  pTarget->GetPersister()->BuildObjectMap(&map);
  ASSERT_EQ(3, map.GetCount());
  EXPECT_EQ(0, map.GetAt(0));
  // The emptied place gets -1 and the maps behind it move up by one, so old places 0, 1, 2 become
  // 0, -1, 1.
  EXPECT_EQ(-1, map.GetAt(1));
  EXPECT_EQ(1, map.GetAt(2));
}

// A hand-made world block whose data-map list fails at its third entry.
struct SZThirdMapCase {
  const char* szName;
  int nExpected;
  // Writes only the third entry, after two good ones. It is a plain function pointer, so the
  // lambdas in the case table cannot capture anything.
  void (*pfnWriteThird)(CZWorldStreamBuilder& builder);
};

class CZThirdMapFailureTest : public CZInterfacePersisterTest,
                              public testing::WithParamInterface<SZThirdMapCase> {};

TEST_P(CZThirdMapFailureTest, LeavesTheUniverseUntouchedAndFreesEverything) {
  auto pTarget = MakeFramework();
  // The target already holds a world, which the failed load must not touch.
  CZWorld* pWorld = AddWorld(*pTarget);
  AddMap(*pTarget, "Existing");

  CZWorldStreamBuilder builder(5, 0, 94);
  builder.WriteClock(*pTarget);
  // One world, world index 0, then a data-map list that announces three entries.
  builder.WriteLong(1);
  builder.WriteLong(0);
  builder.WriteLong(3);
  CZCountedMap first, second;
  builder.WriteChunk(&first, 1);
  builder.WriteChunk(&second, 1);
  GetParam().pfnWriteThird(builder);
  // Taken while the two local source maps are alive, so they count on both sides of the
  // comparison. Any difference afterwards is an entity that the failed load created and did not
  // free.
  int nLiveBefore = SZLiveCount::Value();

  EXPECT_EQ(GetParam().nExpected, Read(*pTarget, builder.GetBytes()));
  EXPECT_EQ(nLiveBefore, SZLiveCount::Value());
  EXPECT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
  // Replace-loading must not drop the old world before the new one has been read. The pointer
  // check shows that it is the same world and not one rebuilt in its place.
  EXPECT_EQ(pWorld, pTarget->GetUniverse()->GetWorld(0));
  EXPECT_EQ(1, pWorld->GetDataMaps().GetCount());
  CZInterfacePersister* pPersister = pTarget->GetPersister();
  // The persister must be idle again with its lists empty, or the next load would start from the
  // remains of this one.
  EXPECT_EQ(nullptr, pPersister->GetLoadingWorld());
  EXPECT_EQ(0, pPersister->GetLoadListCount(CZInterfacePersister::kListDataMaps));
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pPersister->GetLoadingMode());
  EXPECT_FALSE(pPersister->IsRestoringOrderRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CZThirdMapFailureTest,
    testing::Values(SZThirdMapCase{"Truncated", kZReadError,
                                   [](CZWorldStreamBuilder& b) {
                                     // The tag is known, so an entity can be created. The record
                                     // then promises 1000 bytes, and the stream ends right after
                                     // the length.
                                     b.WriteWord(kTagCountedMap);
                                     b.WriteLong(1000);
                                   }},
                    SZThirdMapCase{"UnknownTag", kZUnknownTag,
                                   [](CZWorldStreamBuilder& b) { b.WriteWord(30998); }},
                    SZThirdMapCase{"TagBelow100", kZFail, [](CZWorldStreamBuilder& b) { b.WriteWord(99); }}),
    [](const testing::TestParamInfo<SZThirdMapCase>& info) { return info.param.szName; });

// Hostile world blocks: each is refused with its code and leaves nothing behind.
struct SZHostileCase {
  const char* szName;
  int nExpected;
  void (*pfnWrite)(CZWorldStreamBuilder& builder);
};

class CZHostileBlockTest : public CZInterfacePersisterTest,
                           public testing::WithParamInterface<SZHostileCase> {};

TEST_P(CZHostileBlockTest, IsRefused) {
  auto pTarget = MakeFramework();
  CZWorldStreamBuilder builder(5, 0, 94);
  builder.WriteClock(*pTarget);
  // Each case continues after a good clock record. A case that writes nothing gives a stream that
  // ends where the world count is due.
  GetParam().pfnWrite(builder);
  EXPECT_EQ(GetParam().nExpected, Read(*pTarget, builder.GetBytes()));
  EXPECT_EQ(0, pTarget->GetUniverse()->GetWorldCount());
  // The target holds no doubles, and a double used by a case is destroyed when its lambda returns,
  // so the count must be exactly zero.
  EXPECT_EQ(0, SZLiveCount::Value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CZHostileBlockTest,
    testing::Values(SZHostileCase{"NoWorld", kZReadError, [](CZWorldStreamBuilder& b) { b.WriteLong(0); }},
                    SZHostileCase{"TwoWorlds", kZReadError, [](CZWorldStreamBuilder& b) { b.WriteLong(2); }},
                    SZHostileCase{"NegativeWorldCount", kZReadError,
                                  [](CZWorldStreamBuilder& b) { b.WriteLong(-1); }},
                    SZHostileCase{"WorldIndexOfTheClock", kZReadError,
                                  [](CZWorldStreamBuilder& b) {
                                    b.WriteLong(1);
                                    // This number is reserved for the universe clock. A world
                                    // loaded under it would share its addresses with the clock.
                                    b.WriteLong(kZAddressWorldClock);
                                  }},
                    SZHostileCase{"NegativeListCount", kZReadError,
                                  [](CZWorldStreamBuilder& b) {
                                    b.WriteLong(1);
                                    b.WriteLong(0);
                                    // The first number after the world index is the data-map
                                    // count, so this is where the negative value is met.
                                    b.WriteLong(-5);
                                  }},
                    // Two billion entries announced, none there: refused without reserving them.
                    SZHostileCase{"HugeListCount", kZReadError,
                                  [](CZWorldStreamBuilder& b) {
                                    b.WriteLong(1);
                                    b.WriteLong(0);
                                    b.WriteLong(0x7FFFFFFF);
                                    // One real entry follows the huge count, so the reader gets
                                    // through an entry before it runs out of data.
                                    CZCountedMap map;
                                    b.WriteChunk(&map, 1);
                                  }},
                    SZHostileCase{"WrongWorldTag", kZFail,
                                  [](CZWorldStreamBuilder& b) {
                                    b.WriteLong(1);
                                    b.WriteLong(0);
                                    // Seven empty lists: data maps, processors, actions, sensors,
                                    // behaviours, properties and objects. The reader then expects
                                    // the world's tag and finds that of a null object.
                                    for (int i = 0; i < 7; ++i) b.WriteLong(0);
                                    b.WriteWord(kZChunkNullObject);
                                  }},
                    SZHostileCase{"TruncatedClock", kZReadError, [](CZWorldStreamBuilder&) {}}),
    [](const testing::TestParamInfo<SZHostileCase>& info) { return info.param.szName; });

TEST_F(CZInterfacePersisterTest, AnOffsetOutsideTheLoadedWorldsMeansTheLoadedWorld) {
  // With a single world, 0 is the only offset inside the loaded worlds. 1 and 7 lie past them and
  // -3 lies before them, yet world 0 must become current in each case.
  for (int32_t nOffset : {0, 1, 7, -3}) {
    auto pTarget = MakeFramework();
    CZWorldStreamBuilder builder(5, 0, 94);
    builder.WriteClock(*pTarget);
    CZWorld world;
    world.SetUniverseMgr(pTarget.get());
    // Set by hand because the chunk is written directly and not through WriteWorld, which would
    // assign the address.
    CZWorldStreamBuilder::SetAddress(&world, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
    builder.WriteLong(1);
    builder.WriteLong(0);
    for (int i = 0; i < 7; ++i) builder.WriteLong(0);
    // List entries are written in two passes, flagged 1 and 2. The world takes both at once, hence
    // 3. The data-map list is empty, so no second-pass bool follows before the tail.
    builder.WriteChunk(&world, 3);
    builder.WriteTail(nOffset);
    ASSERT_GE(Read(*pTarget, builder.GetBytes()), 0) << nOffset;
    EXPECT_EQ(0, pTarget->GetUniverse()->GetCurrentWorldIndex()) << nOffset;
  }
}

// Entity writers write the current format only, while world and object data
// readers follow the version: for the layout tests, a world and an object whose
// data part is the same in every version.
constexpr int32_t kClassLayoutObject = 1308;
constexpr uint16_t kTagLayoutObject = 30108;

class CZLayoutWorld : public CZWorld {
 public:
  // Goes straight to CZEntity and leaves out what CZWorld and its other bases store in the data
  // part. ReadData must skip the same levels, or the two sides would disagree about the length.
  // Membership still survives, as the version test checks with GetMemberAt.
  int WriteData(CZOStream& stream) override { return CZEntity::WriteData(stream); }
  int ReadData(CZIStream& stream) override { return CZEntity::ReadData(stream); }
};

class CZLayoutObject : public CZNullObject {
 public:
  // An ID and tag of its own make the factory create this class on load, and not the plain null
  // object whose data part depends on the version.
  int32_t GetClassID() const override { return kClassLayoutObject; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kClassLayoutObject || CZNullObject::IsKindOf(nClassID);
  }
  int GetChunkTag() const override { return kTagLayoutObject; }
  int GetChunkVersion() const override { return kTagLayoutObject + 1; }
  int WriteData(CZOStream& stream) override { return CZEntity::WriteData(stream); }
  int ReadData(CZIStream& stream) override { return CZEntity::ReadData(stream); }
};

// Installs the layout classes for one test and restores the world class after.
struct SZLayoutClasses {
  SZLayoutClasses() {
    // Replaces the creator of the ordinary world class, so both AddWorld and the loader now
    // produce layout worlds. An instance must therefore exist before the test creates its first
    // world.
    CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZLayoutWorld(); });
    CZEntityFactory::RegisterClass(kClassLayoutObject, []() -> CZEntity* { return new CZLayoutObject(); });
    CZEntityFactory::RegisterChunkTag(kTagLayoutObject, kClassLayoutObject);
  }
  ~SZLayoutClasses() {
    // Gets a real creator back and not null, because later tests in the same process still create
    // worlds through the factory.
    CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZWorld(); });
  }
};

// One data map, one driver of it aimed at one object, in the layout of a version.
class CZLayoutFixture {
 public:
  // Keeps a reference to the framework and plain pointers to the world and entities, so the
  // framework must outlive the fixture. With bSimulator set, a second processor is added behind
  // the driver.
  CZLayoutFixture(CZFramework& framework, CZWorld* pWorld, bool bSimulator)
      : m_Framework(framework), m_pWorld(pWorld) {
    m_pMap = static_cast<CZKeyedAnimMap_Float*>(framework.CreateDataMap(kZClassKeyedAnimMapFloat));
    m_pObject = static_cast<CZNullObject*>(framework.CreateObject(kClassLayoutObject));
    m_pDriver = static_cast<CZFloatAnimDriver*>(framework.CreateProcessor(kZClassFloatAnimDriver));
    m_pDriver->Bind(m_pMap, m_pObject, kZParamObjTransparency);
    framework.AddDataMap(m_pMap, 0);
    framework.AddObject(m_pObject, 0);
    framework.AddProcessor(m_pDriver, 0, true);
    pWorld->AddMember(m_pObject);
    if (bSimulator) {
      m_pSimulator = static_cast<CZProcessor*>(framework.CreateProcessor(kClassSimulator));
      framework.AddProcessor(m_pSimulator, 0, true);
    }
  }

  // Writes the same entities in the order that the given version uses. This is a second,
  // independent statement of the layout: if the reader's version gates change, the branches here
  // must change with them.
  std::vector<uint8_t> Build(int16_t nMajor, int16_t nMinor, int16_t nBuild) {
    CZWorldStreamBuilder b(nMajor, nMinor, nBuild);
    CZOMemoryStream& s = b.Stream();
    // References are stored as addresses, so these must be set before any chunk is written. The
    // driver will name data map 0 and object 0. The simulator gets none, as nothing here refers to
    // it.
    CZWorldStreamBuilder::SetAddress(m_pMap, 0, kZAddressKindDataMap, 0);
    CZWorldStreamBuilder::SetAddress(m_pObject, 0, kZAddressKindObject, 0);
    CZWorldStreamBuilder::SetAddress(m_pDriver, 0, kZAddressKindProcessor, 0);
    CZWorldStreamBuilder::SetAddress(m_pWorld, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
    // Must agree with the number of chunks that WriteProcessors emits in each pass.
    int32_t nProcessors = m_pSimulator ? 2 : 1;
    b.WriteClock(m_Framework);
    b.WriteLong(1);
    b.WriteLong(0);
    b.WriteLong(1);
    b.WriteChunk(m_pMap, 1);
    // Version 1.5.110 itself takes this branch and 1.5.109 takes the other. Here the processors'
    // first pass comes before the objects and their second pass after the world, when the target
    // they name has been read.
    if (!s.IsVersionOlderThan(1, 5, 110)) {
      b.WriteLong(nProcessors);
      WriteProcessors(b, 1);
      for (int i = 0; i < 4; ++i) b.WriteLong(0);  // actions, sensors, behaviours, properties
      b.WriteLong(1);
      b.WriteChunk(m_pObject, 1);
      b.WriteChunk(m_pObject, 2);
      b.WriteChunk(m_pWorld, 3);
      // The second pass of the data maps takes one bool for each entry of their list, and there is
      // one map.
      b.WriteBool(false);
      WriteProcessors(b, 2);
    } else {
      // The earlier order has no behaviour list, places the properties directly after the data
      // maps and writes both passes of the processors after the world.
      b.WriteLong(0);  // properties
      b.WriteLong(1);
      b.WriteChunk(m_pObject, 1);
      b.WriteChunk(m_pObject, 2);
      b.WriteChunk(m_pWorld, 3);
      b.WriteLong(nProcessors);
      WriteProcessors(b, 1);
      WriteProcessors(b, 2);
      b.WriteLong(0);  // actions
      b.WriteLong(0);  // sensors
      // The data maps' second-pass bool again, here behind the sensors and only from 1.0.812 on. A
      // 1.0.811 stream goes straight to the tail.
      if (s.IsVersionNewerThan(1, 0, 811)) b.WriteBool(false);
    }
    b.WriteTail(0);
    return b.GetBytes();
  }

 private:
  // Called once for each pass, with the driver before the simulator both times, because the second
  // pass has to meet the processors in the order of the first. In pass 2 a bool follows each
  // record.
  void WriteProcessors(CZWorldStreamBuilder& b, uint16_t nFlags) {
    b.WriteChunk(m_pDriver, nFlags);
    if (nFlags == 2) b.WriteBool(true);
    if (!m_pSimulator) return;
    b.WriteChunk(m_pSimulator, nFlags);
    if (nFlags == 2) b.WriteBool(false);
  }

  CZFramework& m_Framework;
  CZWorld* m_pWorld;
  CZKeyedAnimMap_Float* m_pMap;
  CZNullObject* m_pObject;
  CZFloatAnimDriver* m_pDriver;
  CZProcessor* m_pSimulator = nullptr;
};

struct SZVersion {
  int16_t nMajor, nMinor, nBuild;
};

class CZLayoutVersionTest : public CZInterfacePersisterTest, public testing::WithParamInterface<SZVersion> {};

TEST_P(CZLayoutVersionTest, ReadsItsOwnLayoutCompletely) {
  SZVersion v = GetParam();
  SZLayoutClasses classes;
  auto pSource = MakeFramework();
  CZLayoutFixture fixture(*pSource, AddWorld(*pSource), false);
  std::vector<uint8_t> bytes = fixture.Build(v.nMajor, v.nMinor, v.nBuild);

  auto pTarget = MakeFramework();
  int64_t nLeft = -1;
  ASSERT_GE(Read(*pTarget, bytes, v.nMajor, v.nMinor, v.nBuild, &nLeft), 0);
  // A leftover byte would mean that the reader skipped something this version stores, even if the
  // loaded world looks right.
  EXPECT_EQ(0, nLeft);
  CZWorld* pLoaded = pTarget->GetUniverse()->GetWorld(0);
  ASSERT_NE(nullptr, pLoaded);
  ASSERT_EQ(1, pLoaded->GetProcessors().GetCount());
  CZFloatAnimDriver* pDriver = ZKindCast<CZFloatAnimDriver>(pLoaded->GetProcessors().GetAt(0));
  ASSERT_NE(nullptr, pDriver);
  EXPECT_EQ(pLoaded->GetDataMaps().GetAt(0), pDriver->GetKeyedMap());
  EXPECT_EQ(pLoaded->GetObjects().GetAt(0), pDriver->GetTarget());
  EXPECT_EQ(pLoaded->GetObjects().GetAt(0), pLoaded->GetMemberAt(0));
  // Without a behaviour list, the loaded world gets one default behaviour.
  bool bOld = v.nMajor == 1 && (v.nMinor < 5 || (v.nMinor == 5 && v.nBuild < 110));
  // bOld repeats the 1.5.110 gate of Build. 1.5.109 has no behaviour list and gets one default
  // behaviour. 1.5.110 has a list with zero entries and must stay at zero, so an empty list is not
  // treated like a missing one.
  ASSERT_EQ(bOld ? 1 : 0, pLoaded->GetBehaviors().GetCount());
  if (bOld) {
    EXPECT_TRUE(pLoaded->GetBehaviors().GetAt(0)->IsDefault());
  }
}

// The versions up to 3.0.4 come in pairs on both sides of a gate: 1.0.811 and 812, 835 and 836,
// 1.5.109 and 110, 3.0.3 and 3.0.4. An off-by-one in a version check breaks one half of its pair.
INSTANTIATE_TEST_SUITE_P(Versions, CZLayoutVersionTest,
                         testing::Values(SZVersion{1, 0, 811}, SZVersion{1, 0, 812}, SZVersion{1, 0, 835},
                                         SZVersion{1, 0, 836}, SZVersion{1, 5, 109}, SZVersion{1, 5, 110},
                                         SZVersion{3, 0, 3}, SZVersion{3, 0, 4}, SZVersion{5, 0, 94}));

// Bytes of one side of a version switch read as the other side.
struct SZSwitchCase {
  // Build uses the first version and Read is told the second.
  SZVersion written, read;
  bool bFails;
  int64_t nLeft;  // bytes left when it does not fail
};

class CZLayoutSwitchTest : public CZInterfacePersisterTest,
                           public testing::WithParamInterface<SZSwitchCase> {};

TEST_P(CZLayoutSwitchTest, TheGateMovesTheLayout) {
  SZSwitchCase c = GetParam();
  SZLayoutClasses classes;
  auto pSource = MakeFramework();
  CZLayoutFixture fixture(*pSource, AddWorld(*pSource), false);
  std::vector<uint8_t> bytes = fixture.Build(c.written.nMajor, c.written.nMinor, c.written.nBuild);
  auto pTarget = MakeFramework();
  int64_t nLeft = -1;
  int nResult = Read(*pTarget, bytes, c.read.nMajor, c.read.nMinor, c.read.nBuild, &nLeft);
  if (c.bFails) {
    EXPECT_LT(nResult, 0);
    // In these cases the mismatch must leave no world behind. That includes a 3.0.3 stream read as
    // 3.0.4, which ends where the evaluation-order bool is due.
    EXPECT_EQ(0, pTarget->GetUniverse()->GetWorldCount());
  } else {
    EXPECT_GE(nResult, 0);
    EXPECT_EQ(c.nLeft, nLeft);
  }
}

// The last pair turns on one byte, the data-map bool in front of the tail. Bytes of 1.0.812 read
// as 1.0.811 start the tail one byte early and leave 1 byte over. In the other direction a byte of
// the tail is taken for the bool, and the reader ends up one byte short.
INSTANTIATE_TEST_SUITE_P(
    Cases, CZLayoutSwitchTest,
    testing::Values(
        // The evaluation-order bool and record: 6 bytes that a 3.0.3 reader leaves.
        SZSwitchCase{{3, 0, 4}, {3, 0, 3}, false, 6}, SZSwitchCase{{3, 0, 3}, {3, 0, 4}, true, 0},
        // The behaviour list and the order of the lists.
        SZSwitchCase{{1, 5, 110}, {1, 5, 109}, true, 0}, SZSwitchCase{{1, 5, 109}, {1, 5, 110}, true, 0},
        // The data maps' second pass of the older layout.
        SZSwitchCase{{1, 0, 811}, {1, 0, 812}, true, 0}, SZSwitchCase{{1, 0, 812}, {1, 0, 811}, false, 1}));

TEST_F(CZInterfacePersisterTest, AFailedOrderRecordKeepsTheLoadedWorld) {
  SZLayoutClasses classes;
  auto pSource = MakeFramework();
  CZLayoutFixture fixture(*pSource, AddWorld(*pSource), false);
  std::vector<uint8_t> bytes = fixture.Build(3, 0, 4);
  // Drop the record after the evaluation-order bool.
  bytes.resize(bytes.size() - 5);
  auto pTarget = MakeFramework();
  EXPECT_EQ(kZReadError, Read(*pTarget, bytes, 3, 0, 4));
  // By this point the world is complete, so the call reports an error and the world stays.
  // Failures inside the lists, in contrast, leave the universe as it was.
  ASSERT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
  EXPECT_EQ(1, pTarget->GetUniverse()->GetWorld(0)->GetProcessors().GetCount());
  EXPECT_FALSE(pTarget->GetPersister()->IsRestoringOrderRequested());
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pTarget->GetPersister()->GetLoadingMode());
}

TEST_F(CZInterfacePersisterTest, OldParticleSimulatorsGetASystemStateMaterialAndShape) {
  SZLayoutClasses classes;
  // Build 835 is the last one whose simulators are converted, and 836 loads them unchanged.
  for (int16_t nBuild : {835, 836}) {
    SZLiveCount::Value() = 0;
    auto pSource = MakeFramework();
    CZLayoutFixture fixture(*pSource, AddWorld(*pSource), true);
    std::vector<uint8_t> bytes = fixture.Build(1, 0, nBuild);
    auto pTarget = MakeFramework();
    ASSERT_GE(Read(*pTarget, bytes, 1, 0, nBuild), 0) << nBuild;
    CZInterfacePersister* pPersister = pTarget->GetPersister();
    bool bConverts = nBuild == 835;
    // The entities that the conversion makes are kept in extra lists apart from those read from
    // the stream: one data map, two properties and one object.
    EXPECT_EQ(bConverts ? 1 : 0, pPersister->GetLoadListCount(CZInterfacePersister::kListExtraDataMaps));
    EXPECT_EQ(bConverts ? 2 : 0, pPersister->GetLoadListCount(CZInterfacePersister::kListExtraProperties));
    EXPECT_EQ(bConverts ? 1 : 0, pPersister->GetLoadListCount(CZInterfacePersister::kListExtraObjects));
    CZWorld* pLoaded = pTarget->GetUniverse()->GetWorld(0);
    // The world's own lists hold both kinds: one map read plus one made, no properties read plus
    // two made, one object read plus one made.
    EXPECT_EQ(bConverts ? 2 : 1, pLoaded->GetDataMaps().GetCount());
    EXPECT_EQ(bConverts ? 2 : 0, pLoaded->GetProperties().GetCount());
    ASSERT_EQ(bConverts ? 2 : 1, pLoaded->GetObjects().GetCount());
    if (bConverts) {
      // Index 0 is the object from the stream, and the made shape is appended after it.
      CZObject* pShape = pLoaded->GetObjects().GetAt(1);
      EXPECT_TRUE(pShape->IsKindOf(12));
      // The first extra property must be the shape's kinematic state, so the order in which the
      // conversion adds its properties matters.
      EXPECT_EQ(static_cast<CZEntity*>(
                    pPersister->GetLoadListEntity(CZInterfacePersister::kListExtraProperties, 0)),
                pShape->GetKinematicState());
    }
  }
}

TEST_F(CZInterfacePersisterTest, PoseMixersJoinFirstAndEnableFlagsAreKept) {
  CZEntityFactory::RegisterClass(120, []() -> CZEntity* { return new CZFakeMixer(); });
  CZEntityFactory::RegisterChunkTag(kTagMixer, 120);
  auto pSource = MakeFramework();
  CZWorld* pWorld = AddWorld(*pSource);
  CZKeyedAnimMap_Float* pMap = AddMap(*pSource, "A");
  CZNullObject* pObject = AddObject(*pSource, pWorld, "N1");
  CZFloatAnimDriver* pDriver = AddDriver(*pSource, pMap, pObject);
  // The driver is added first and disabled, the mixer second and enabled. After the load they have
  // changed places, so a flag restored by position instead of by processor would end up on the
  // wrong one.
  pSource->DisableProcessor(pDriver);
  pSource->AddProcessor(pSource->CreateProcessor(120), 0, true);
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  ASSERT_GE(Read(*pTarget, bytes), 0);
  const CZProcessorPtrFArray& processors = pTarget->GetUniverse()->GetWorld(0)->GetProcessors();
  ASSERT_EQ(2, processors.GetCount());
  EXPECT_TRUE(processors.GetAt(0)->IsKindOf(120));
  EXPECT_TRUE(processors.GetAt(0)->IsEnabled());
  EXPECT_TRUE(processors.GetAt(1)->IsKindOf(kZClassFloatAnimDriver));
  EXPECT_FALSE(processors.GetAt(1)->IsEnabled());
  CZEntityFactory::RegisterChunkTag(kTagMixer, -1);
  CZEntityFactory::RegisterClass(120, nullptr);
}

TEST_F(CZInterfacePersisterTest, ATagAcceptedWithoutAnEntityKeepsItsPlace) {
  constexpr uint16_t kTagPlaceholder = 30104;
  // Class ID 0 makes the tag acceptable without an entity behind it, unlike an unknown tag, which
  // ends the load with an error.
  CZEntityFactory::RegisterChunkTag(kTagPlaceholder, 0);
  auto pTarget = MakeFramework();
  CZWorldStreamBuilder builder(5, 0, 94);
  builder.WriteClock(*pTarget);
  builder.WriteLong(1);
  builder.WriteLong(0);
  builder.WriteLong(2);
  // A record of the placeholder tag: length, four bytes, closing tag.
  builder.WriteWord(kTagPlaceholder);
  // The length counts only the four bytes of the value that follows, not the closing tag.
  builder.WriteLong(4);
  builder.WriteLong(0x12345678);
  builder.WriteWord(kTagPlaceholder + 1);
  CZCountedMap map;
  map.SetName("Second");
  builder.WriteChunk(&map, 1);
  // The data-map list is already written, so six of the seven list counts remain.
  for (int i = 0; i < 6; ++i) builder.WriteLong(0);
  CZWorld world;
  world.SetUniverseMgr(pTarget.get());
  builder.WriteChunk(&world, 3);
  // One second-pass bool for each of the two data-map entries: the place without an entity has its
  // own as well.
  builder.WriteBool(false);
  builder.WriteBool(false);
  builder.WriteTail(0);
  ASSERT_GE(Read(*pTarget, builder.GetBytes()), 0);
  CZInterfacePersister* pPersister = pTarget->GetPersister();
  // Place 0 stays in the list as null. Were it dropped, the second map would move to index 0, and
  // references stored with index 1 would miss it.
  EXPECT_EQ(nullptr, pPersister->ResolveAddress(0, kZAddressKindDataMap, 0));
  ASSERT_NE(nullptr, pPersister->ResolveAddress(0, kZAddressKindDataMap, 1));
  EXPECT_STREQ("Second", pPersister->ResolveAddress(0, kZAddressKindDataMap, 1)->GetName().GetText());
  CZEntityFactory::RegisterChunkTag(kTagPlaceholder, -1);
}

}  // namespace
