// The reactions of a loaded world block besides Replace: merging into the
// current world (with and without connecting by names), substitution and
// into-object, and the conversions of old streams. Each case writes a world
// with one framework and loads it into another that already holds a world.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CZActionTrigger.h"
#include "CZBehavior.h"
#include "CZBrowserSensor.h"
#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZIStream.h"
#include "CZInteractionMgr.h"
#include "CZInterfacePersister.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMouseSensor.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZParamAnimDriver.h"
#include "CZSelectionBBoxUpdaterBase.h"
#include "CZSelectionInfoBase.h"
#include "CZSelectionSensorBase.h"
#include "CZTestFrameworkPlatform.h"
#include "CZTimeSensor.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZDownloadRequester.h"
#include "IZFrameworkPlatform.h"
#include "SZEntityAddr.h"
#include "ZFrameworkTestDoubles.h"

namespace {

// The least doubles that carry the class ids and chunk tags the merge filters test.
class CZFakeCursor : public CZNullObject {
 public:
  // Same id SetUp registers the creator under, so CreateObject(18) and a loaded block both yield
  // this class, and CountKind(…, 18) finds it through IsKindOf.
  int32_t GetClassID() const override { return 18; }
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == 18 || CZNullObject::IsKindOf(nClassID);
  }
  // As in the other doubles here, the version tag is the chunk tag plus one. The tag has to differ
  // from those of the other doubles.
  int GetChunkTag() const override { return 3250; }
  int GetChunkVersion() const override { return 3251; }
  bool Is3DCursor() const override { return true; }
};

// Makes the abstract selection info creatable. Both owner lookups answer null, so nothing counts
// as selected or selectable, whatever object is passed in.
class CZFakeSelectionInfo : public CZSelectionInfoBase {
  ZDECLARE_CLASS_ID(kZClassSelectionInfo, CZSelectionInfoBase)

 public:
  int GetChunkTag() const override { return 110; }
  int GetChunkVersion() const override { return 111; }
  CZObject* FindSelectedOwner(CZObject*) override { return nullptr; }
  CZObject* FindSelectableOwner(CZObject*) override { return nullptr; }
};

// Needs no selection: Init ignores the info it is given, and Evaluate gives a constant, so a
// framework holding one can run without any selected object.
class CZFakeSelectionUpdater : public CZSelectionBBoxUpdaterBase {
  ZDECLARE_CLASS_ID(kZClassSelectionBBoxUpdater, CZSelectionBBoxUpdaterBase)

 public:
  void Init(CZSelectionInfoBase*) override {}
  int Evaluate() override { return 5555; }
};

// A material that stores whether it has a persistent name.
class CZFakeMaterial : public CZTestProperty {
 public:
  // The id handed to the base is the one CreateProperty(50) uses and CountKind looks for.
  CZFakeMaterial() : CZTestProperty(50) {}
  int GetChunkTag() const override { return 4100; }
  int GetChunkVersion() const override { return 4101; }
  bool HasPersistentName() const override { return m_bNamed; }
  // Appends the name flag after the base data. A negative result of the base write is passed on at
  // once, and the flag is then not written.
  int WriteData(CZOStream& stream) override {
    int nResult = CZTestProperty::WriteData(stream);
    return nResult < 0 ? nResult : stream.WriteBool(m_bNamed);
  }
  // Mirrors WriteData: base data first, then the flag. Changing the order on one side alone would
  // shift every later read of the block.
  int ReadData(CZIStream& stream) override {
    int nResult = CZTestProperty::ReadData(stream);
    return nResult < 0 ? nResult : stream.ReadBool(m_bNamed);
  }
  // False unless a test sets it, so a material straight from CreateProperty(50) is the unnamed
  // one.
  bool m_bNamed = false;
};

// A mouse sensor that stores its target kind in place of the mouse sensor's own record.
class CZFakeMouseSensor : public CZMouseSensor {
 public:
  // Answers the stored kind, so after a load MouseKinds sees the value that travelled through the
  // stream and not a setting of the real mouse sensor.
  int32_t GetScope() const override { return m_nKind; }
  void* GetSelf() override { return this; }
  // Sensor writers write the current format only: old streams lack the enable flag.
  int WriteData(CZOStream& stream) override {
    // Blocks made by Write (5.0.94) take the CZSensor branch; the 1.5.109 block composed in the
    // last test takes the CZIOEntity branch. In both cases the kind follows directly after.
    int nResult =
        stream.IsVersionNewerThan(1, 5, 110) ? CZSensor::WriteData(stream) : CZIOEntity::WriteData(stream);
    return nResult < 0 ? nResult : stream.WriteLong(m_nKind);
  }
  // Has no version branch of its own: CZSensor::ReadData has to cope with both layouts WriteData
  // can produce, leaving the stream exactly in front of the kind.
  int ReadData(CZIStream& stream) override {
    int nResult = CZSensor::ReadData(stream);
    return nResult < 0 ? nResult : stream.ReadLong(m_nKind);
  }
  // References skip CZMouseSensor's override on the write and the read side alike. If only one
  // side skipped it, the two would disagree about the length of the record.
  int WriteReferences(CZOStream& stream) override { return CZSensor::WriteReferences(stream); }
  int ReadReferences(CZIStream& stream) override { return CZSensor::ReadReferences(stream); }
  // The kind a merge keeps, so a sensor made without setting it, as in the last test, is an
  // ordinary one that survives loading.
  int32_t m_nKind = 1;
};

// Adds nothing but the chunk tags the base leaves open. SetUp registers it as class 216, the id
// the selection sensor test creates it by.
class CZFakeSelectionSensor : public CZSelectionSensorBase {
  ZDECLARE_CLASS_ID(kZClassSelectionSensor, CZSelectionSensorBase)

 public:
  int GetChunkTag() const override { return 40512; }
  int GetChunkVersion() const override { return 40513; }
};

// SetUp ties this tag to class id 1173 and TearDown ties it to -1, so the pairing lasts for a
// single test.
constexpr uint16_t kTagTaggedAction = 30400;
class CZTaggedAction : public CZTestAction {
 public:
  int GetChunkTag() const override { return kTagTaggedAction; }
  int GetChunkVersion() const override { return kTagTaggedAction + 1; }
};

// Plays the caller of ReadIntoObject: it names the object to be replaced through GetTargetObject
// and receives the loaded root through SetLoadedObject. The progress callbacks are ignored.
class CZRecordingRequester : public IZDownloadRequester {
 public:
  void OnDownloadProgress(float) override {}
  void OnDataDownloaded(const CZFileSpec&) override {}
  void OnDownloadFinished(int32_t) override {}
  // With no target set the address is left as the caller passed it.
  void GetTargetObject(SZEntityAddr* pOutAddr) override {
    if (m_pTarget) pOutAddr->InitForEntity(m_pTarget);
  }
  // Keeps the latest object and counts the calls, so a second delivery would show in m_nCalls even
  // if it brought the same object.
  void SetLoadedObject(CZObject* pObject) override {
    m_pLoaded = pObject;
    ++m_nCalls;
  }
  CZObject* m_pTarget = nullptr;
  CZObject* m_pLoaded = nullptr;
  int m_nCalls = 0;
};

// Every class id SetUp registers by number. A class added there must be added here too, or its
// creator stays in the static registry for later tests.
const int32_t kDoubleClasses[] = {18, 20, 50, 201, 203, 204, 216, 116, 1173};

// Shared ground for the reaction tests. SetUp installs the platform, the service factory and the
// class creators; a test then fills a source framework, turns it into bytes with Write, and loads
// these into a target framework with Replace, Merge or a reader of its own. What counts is the
// state of the target's worlds afterwards.
class CZReactionModesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The previous platform and factory are kept so that TearDown can put them back. Both are set
    // before a test makes its first framework.
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    m_pOldFactory = ZSetFrameworkServiceFactory(&m_Services);
    ZRegisterStreamTestClasses();
    // Registered after the shared stream test classes: a later registration of an id replaces the
    // earlier one, so the doubles win where both name the same id.
    CZEntityFactory::RegisterClass(18, []() -> CZEntity* { return new CZFakeCursor(); });
    CZEntityFactory::RegisterClass(20, []() -> CZEntity* { return new CZFakeSelectionInfo(); });
    CZEntityFactory::RegisterClass(50, []() -> CZEntity* { return new CZFakeMaterial(); });
    CZEntityFactory::RegisterClass(201, []() -> CZEntity* { return new CZFakeMouseSensor(); });
    CZEntityFactory::RegisterClass(216, []() -> CZEntity* { return new CZFakeSelectionSensor(); });
    CZEntityFactory::RegisterClass(116, []() -> CZEntity* { return new CZFakeSelectionUpdater(); });
    CZEntityFactory::RegisterClass(203, []() -> CZEntity* { return new CZTimeSensor(); });
    CZEntityFactory::RegisterClass(204, []() -> CZEntity* { return new CZBrowserSensor(); });
    CZEntityFactory::RegisterClass(1173, []() -> CZEntity* { return new CZTaggedAction(); });
    // Class 1173 also needs its chunk tag registered, since the action is stored under a tag of
    // its own.
    CZEntityFactory::RegisterChunkTag(kTagTaggedAction, 1173);
  }
  void TearDown() override {
    // The frameworks are locals of the test body and are gone by now, so no entity is created
    // after the creators are cleared.
    for (int32_t nClass : kDoubleClasses) CZEntityFactory::RegisterClass(nClass, nullptr);
    CZEntityFactory::RegisterChunkTag(kTagTaggedAction, -1);
    // Put back before the fixture dies: m_Services and m_Platform are members, and the global
    // pointers must not outlive them.
    ZSetFrameworkServiceFactory(m_pOldFactory);
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  // A framework whose universe holds one world.
  std::unique_ptr<CZFramework> MakeFramework() {
    // Init comes before the first CreateObject, and the world is added to the universe last. The
    // caller owns the framework; the tests rely on the new world being the current one, since
    // World() asks for nothing else.
    std::unique_ptr<CZFramework> pFramework(new CZFramework(false, false));
    pFramework->Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(pFramework->CreateObject(kZClassWorld));
    pFramework->GetUniverse()->AddWorld(pWorld);
    return pFramework;
  }
  static CZWorld* World(CZFramework& framework) { return framework.GetCurrentWorld(); }

  // Creates an object, names it and enters it in two places: the world's flat object list and the
  // member list of its parent. Without a parent it becomes a top-level member of the current
  // world. The cast is unchecked, so nClass must create a T; the defaults fit each other.
  template <class T = CZNullObject>
  T* AddObject(CZFramework& framework, const char* szName, int32_t nClass = kZClassNullObject,
               CZCompositeObject* pParent = nullptr) {
    T* pObject = static_cast<T*>(framework.CreateObject(nClass));
    pObject->SetName(szName);
    // Fills the flat list that GetObjects returns. The member call that follows builds the tree;
    // an object inside a group is in the flat list as well, which is why FindObject can find it.
    framework.AddObject(pObject, 0);
    (pParent ? pParent : World(framework))->AddMember(pObject);
    return pObject;
  }
  CZCompositeObject* AddGroup(CZFramework& framework, const char* szName,
                              CZCompositeObject* pParent = nullptr) {
    CZCompositeObject* pGroup =
        AddObject<CZCompositeObject>(framework, szName, kZClassCompositeObject, pParent);
    // Exclusive membership matters for the expected member lists: an object put in such a group is
    // not listed by the world as well.
    pGroup->SetGroupKind(kZGroupExclusive);
    return pGroup;
  }
  // The kind is set before the sensor is added, so GetScope already answers it when the framework
  // files the sensor.
  CZFakeMouseSensor* AddMouseSensor(CZFramework& framework, int32_t nKind) {
    CZFakeMouseSensor* pSensor = static_cast<CZFakeMouseSensor*>(framework.CreateSensor(201));
    pSensor->m_nKind = nKind;
    framework.AddSensor(pSensor, 0);
    return pSensor;
  }
  // Call this before adding sensors that should belong to the behaviour: a sensor added later
  // joins the default by itself, without a call that binds them.
  CZBehavior* AddDefaultBehavior(CZFramework& framework) {
    CZBehavior* pBehavior = framework.CreateBehavior();
    pBehavior->InitAsDefault(true);
    framework.AddBehavior(pBehavior, 0);
    return pBehavior;
  }

  // Writes the framework's world as a block of bytes. The default version 5.0.94 is also what
  // Replace, Merge and the readers in the tests assume, so a block written with another version
  // must be read with that same version.
  std::vector<uint8_t> Write(CZFramework& framework, int16_t nMajor = 5, int16_t nMinor = 0,
                             int16_t nBuild = 94) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, nMajor, nMinor, nBuild);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns a vector.
    EXPECT_EQ(kZOk, framework.GetPersister()->WriteWorld(stream));
    // The bytes are copied out since the stream that owns them ends with this call.
    const uint8_t* p = stream.GetData();
    return std::vector<uint8_t>(p, p + stream.GetSize());
  }
  // Loads through ReadWorld and hands the result code back unchecked; callers assert that it is
  // not negative.
  int Replace(CZFramework& framework, const std::vector<uint8_t>& bytes, int16_t nMajor = 5,
              int16_t nMinor = 0, int16_t nBuild = 94) {
    CZWorldStreamReader reader(bytes, nMajor, nMinor, nBuild);
    return framework.GetPersister()->ReadWorld(reader.Stream());
  }
  // Loads through MergeWorld. pMap may be null; if given, it receives the mapping of the stream's
  // data maps.
  int Merge(CZFramework& framework, const std::vector<uint8_t>& bytes, bool bConnect = false,
            CZLongFArray* pMap = nullptr) {
    CZWorldStreamReader reader(bytes, 5, 0, 94);
    int nResult = framework.GetPersister()->MergeWorld(reader.Stream(), 0, bConnect, pMap);
    // Even entities a merge drops have to be read to their end, so a good merge leaves no bytes. A
    // merge meant to fail therefore builds its own reader instead of using this helper.
    EXPECT_EQ(0, reader.Stream().GetBytesLeft());
    return nResult;
  }

  // Lists direct members only, in member order; what sits inside a nested group is not included.
  static std::vector<std::string> MemberNames(CZCompositeObject* pComposite) {
    std::vector<std::string> names;
    for (int i = 0; i < pComposite->GetMemberCount(); ++i)
      names.push_back(pComposite->GetMemberAt(i)->GetName().GetText());
    return names;
  }
  // Searches the flat object list, so it reaches objects inside groups too. With duplicate names
  // the first one is returned, and null if there is none.
  static CZObject* FindObject(CZWorld* pWorld, const char* szName) {
    const CZObjectPtrFArray& objects = pWorld->GetObjects();
    for (int i = 0; i < objects.GetCount(); ++i)
      if (std::strcmp(objects.GetAt(i)->GetName().GetText(), szName) == 0) return objects.GetAt(i);
    return nullptr;
  }
  // Uses IsKindOf, so objects of derived classes are counted along with the class itself.
  static int CountKind(const CZObjectPtrFArray& objects, int32_t nClass) {
    int n = 0;
    for (int i = 0; i < objects.GetCount(); ++i) n += objects.GetAt(i)->IsKindOf(nClass) ? 1 : 0;
    return n;
  }
  static int CountKind(const CZPropertyPtrFArray& list, int32_t nClass) {
    int n = 0;
    for (int i = 0; i < list.GetCount(); ++i) n += list.GetAt(i)->IsKindOf(nClass) ? 1 : 0;
    return n;
  }
  // Sensors of other classes give a null cast and are passed over, so the result holds just the
  // mouse sensors' kinds, in list order.
  static std::vector<int32_t> MouseKinds(const CZSensorPtrFArray& list) {
    std::vector<int32_t> kinds;
    for (int i = 0; i < list.GetCount(); ++i)
      if (CZMouseSensor* p = ZKindCast<CZMouseSensor>(list.GetAt(i))) kinds.push_back(p->GetScope());
    return kinds;
  }

  // Members, so they live through SetUp, the whole test and TearDown while the global pointers
  // refer to them.
  CZTestFrameworkPlatform m_Platform;
  CZRecordingServiceFactory m_Services;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
  IZFrameworkServiceFactory* m_pOldFactory = nullptr;
};

// Field order matters, as the expected values are brace-initialised: {0, 0, 1, {1}} means no
// cursor, no selection info, one material and one mouse sensor of kind 1.
struct SZFilterCounts {
  int nCursors, nSelectionInfos, nMaterials;
  std::vector<int32_t> mouseKinds;
};

// Runs one and the same stream through both reactions. The parameter is true for Merge and false
// for Replace.
class CZMergeFilterTest : public CZReactionModesTest, public testing::WithParamInterface<bool> {
 protected:
  // A world with everything the merge filters look at: a 3D cursor, a selection
  // info, a named and an unnamed material, and mouse sensors of target kinds 1, 2, 3.
  std::vector<uint8_t> BuildFilterStream(CZFramework& source) {
    AddObject<CZFakeCursor>(source, "Cursor", 18);
    AddObject<CZFakeSelectionInfo>(source, "Selection", 20);
    CZFakeMaterial* pNamed = static_cast<CZFakeMaterial*>(source.CreateProperty(50));
    pNamed->m_bNamed = true;
    source.AddProperty(pNamed, 0);
    // The second material keeps its default flag and is thus the unnamed one. With one of each, a
    // count of 1 after a merge tells that exactly one was dropped.
    source.AddProperty(source.CreateProperty(50), 0);
    for (int32_t nKind : {1, 2, 3}) AddMouseSensor(source, nKind);
    return Write(source);
  }
};

// Loads the filter stream into a world that already holds "Old" and compares what arrived. Replace
// must bring everything, so it also proves that the stream really contained what Merge leaves out.
TEST_P(CZMergeFilterTest, ReplaceKeepsWhatMergeDrops) {
  bool bMerge = GetParam();
  auto pSource = MakeFramework();
  std::vector<uint8_t> bytes = BuildFilterStream(*pSource);
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Old");
  int nResult = bMerge ? Merge(*pTarget, bytes) : Replace(*pTarget, bytes);
  ASSERT_GE(nResult, 0);
  CZWorld* pWorld = World(*pTarget);
  ASSERT_NE(nullptr, pWorld);
  // Replace makes the loaded world current; Merge keeps the old one and its object.
  EXPECT_EQ(bMerge ? 1 : 2, pTarget->GetUniverse()->GetWorldCount());
  // For Replace, pWorld is the newly loaded world, so "Old" must not be found in it although the
  // old world still exists.
  EXPECT_EQ(bMerge, FindObject(pWorld, "Old") != nullptr);
  // Merge drops the cursor, the selection info, the unnamed material and mouse kinds 2 and 3.
  // Replace keeps all of them, which gives 1, 1, 2 and the kinds in the order they were added.
  SZFilterCounts expected = bMerge ? SZFilterCounts{0, 0, 1, {1}} : SZFilterCounts{1, 1, 2, {1, 2, 3}};
  // Replace files what it loads into the world that was current when it began
  // (the player unloads before): count over every world.
  SZFilterCounts found{0, 0, 0, {}};
  CZUniverse* pUniverse = pTarget->GetUniverse();
  // Adds up over the worlds, so the totals do not depend on which world an entity was filed in.
  // "Old" is of none of the counted kinds and does not disturb them.
  for (int w = 0; w < pUniverse->GetWorldCount(); ++w) {
    CZWorld* p = pUniverse->GetWorld(w);
    found.nCursors += CountKind(p->GetObjects(), 18);
    found.nSelectionInfos += CountKind(p->GetObjects(), 20);
    found.nMaterials += CountKind(p->GetProperties(), 50);
    std::vector<int32_t> kinds = MouseKinds(p->GetSensors());
    found.mouseKinds.insert(found.mouseKinds.end(), kinds.begin(), kinds.end());
  }
  EXPECT_EQ(expected.nCursors, found.nCursors);
  EXPECT_EQ(expected.nSelectionInfos, found.nSelectionInfos);
  EXPECT_EQ(expected.nMaterials, found.nMaterials);
  EXPECT_EQ(expected.mouseKinds, found.mouseKinds);
  if (bMerge) {
    // The count alone would also hold if the wrong material had survived; this makes sure it is
    // the named one.
    EXPECT_TRUE(pWorld->GetProperties().GetAt(0)->HasPersistentName());
    // The dropped objects left the members of the world with the loaded world.
    EXPECT_EQ((std::vector<std::string>{"Old"}), MemberNames(pWorld));
    // The interaction manager keeps its own record of mouse sensors. It must agree with the world,
    // so the dropped kinds 2 and 3 may not remain registered there.
    EXPECT_EQ(1, pTarget->GetInteractionMgr()->GetMouseSensorCount());
  }
  // Holds for both reactions: the persister must be back in its idle mode, or the next load would
  // start in the mode of this one.
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pTarget->GetPersister()->GetLoadingMode());
}

INSTANTIATE_TEST_SUITE_P(ReplaceOrMerge, CZMergeFilterTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the two runs Merge and Replace in the test output instead of by
                           // index.
                           return info.param ? "Merge" : "Replace";
                         });

// Merges two small worlds of the same shape one after the other, then checks the member order and
// that references inside each block still point at that block's own entities.
TEST_F(CZReactionModesTest, MergingAThenBAppendsEachWorldsMembersLastFirst) {
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Old");
  for (const char* szPrefix : {"A", "B"}) {
    auto pSource = MakeFramework();
    std::string first = std::string(szPrefix) + "1";
    std::string second = std::string(szPrefix) + "2";
    // The driver's target is the object added first, while the merge appends members last first. A
    // link resolved by member position instead of by address would hit the wrong object.
    CZNullObject* pFirst = AddObject(*pSource, first.c_str());
    AddObject(*pSource, second.c_str());
    CZKeyedAnimMap_Float* pMap =
        static_cast<CZKeyedAnimMap_Float*>(pSource->CreateDataMap(kZClassKeyedAnimMapFloat));
    pSource->AddDataMap(pMap, 0);
    CZFloatAnimDriver* pDriver =
        static_cast<CZFloatAnimDriver*>(pSource->CreateProcessor(kZClassFloatAnimDriver));
    pDriver->Bind(pMap, pFirst, kZParamObjTransparency);
    pSource->AddProcessor(pDriver, 0, true);
    CZLongFArray map;
    ASSERT_GE(Merge(*pTarget, Write(*pSource), false, &map), 0) << szPrefix;
    // A fresh array for each round: one data map in the block gives one entry, whatever was merged
    // earlier.
    EXPECT_EQ(1, map.GetCount());
  }
  CZWorld* pWorld = World(*pTarget);
  EXPECT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
  // "Old" stays in front. The first block holds A1, A2 and is appended as A2, A1; the second
  // follows in the same way as B2, B1.
  EXPECT_EQ((std::vector<std::string>{"Old", "A2", "A1", "B2", "B1"}), MemberNames(pWorld));
  EXPECT_EQ(5, pWorld->GetObjects().GetCount());
  ASSERT_EQ(2, pWorld->GetProcessors().GetCount());
  ASSERT_EQ(2, pWorld->GetDataMaps().GetCount());
  // Each merged driver still plays its own map on its own object.
  for (int i = 0; i < 2; ++i) {
    CZFloatAnimDriver* pDriver = ZKindCast<CZFloatAnimDriver>(pWorld->GetProcessors().GetAt(i));
    ASSERT_NE(nullptr, pDriver);
    // In both source worlds the map is the first data map, so the stored addresses are alike. B's
    // driver finds its own map, now second in the target, only if the merge shifts the address by
    // what was already there.
    EXPECT_EQ(pWorld->GetDataMaps().GetAt(i), pDriver->GetKeyedMap());
    EXPECT_EQ(FindObject(pWorld, i == 0 ? "A1" : "B1"), pDriver->GetTarget());
  }
  // The persister's list of loaded objects must be empty again, so that the second merge does not
  // handle the first one's objects once more.
  EXPECT_EQ(0, pTarget->GetPersister()->GetLoadListCount(CZInterfacePersister::kListObjects));
}

// Sets up a target with top-level matches, a match inside a group and a name that matches only a
// nested object. The source is then merged with and without connecting, and the names of the new
// objects are compared.
TEST_F(CZReactionModesTest, ConnectingByNamesPrefixesTheMatchedObjectsAndTheirMembers) {
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Door");
  CZCompositeObject* pOldCart = AddGroup(*pTarget, "Cart");
  AddObject(*pTarget, "Knob");
  CZCompositeObject* pRack = AddGroup(*pTarget, "Rack");
  AddObject(*pTarget, "Shelf", kZClassNullObject, pRack);

  auto pSource = MakeFramework();
  AddObject(*pSource, "Door");
  CZCompositeObject* pCart = AddGroup(*pSource, "Cart");
  // Neither Axle nor Wheel exists in the target. They get the prefix merely because they sit under
  // Cart, which does match, and Wheel shows that this goes down more than one level.
  CZCompositeObject* pAxle = AddGroup(*pSource, "Axle", pCart);
  AddObject(*pSource, "Wheel", kZClassNullObject, pAxle);
  AddObject(*pSource, "Lamp");
  // Not a top-level object: keeps its name although the target has a Knob.
  CZCompositeObject* pCase = AddGroup(*pSource, "Case");
  AddObject(*pSource, "Knob", kZClassNullObject, pCase);
  // Its match sits inside a group: the new object joins that group.
  AddObject(*pSource, "Shelf");
  std::vector<uint8_t> bytes = Write(*pSource);

  // The same bytes are used twice. The run without connecting gets a fresh target that also holds
  // Door and Shelf, so equal names alone must not trigger a rename.
  for (bool bConnect : {false, true}) {
    auto pFresh = MakeFramework();
    CZFramework& target = bConnect ? *pTarget : *pFresh;
    if (!bConnect) {
      AddObject(target, "Door");
      AddObject(target, "Shelf");
    }
    // New objects are appended to the flat list, so everything from this index on came from the
    // block: index 5 in the prepared target, 2 in the fresh one.
    int32_t nBefore = World(target)->GetObjects().GetCount();
    ASSERT_GE(Merge(target, bytes, bConnect), 0);
    const CZObjectPtrFArray& objects = World(target)->GetObjects();
    std::vector<std::string> newNames;
    for (int i = nBefore; i < objects.GetCount(); ++i)
      newNames.push_back(objects.GetAt(i)->GetName().GetText());
    // The flat list keeps the order in which the source objects were added, unlike the member
    // lists, which a merge fills last first. Lamp and Case have no match, and Knob is nested, so
    // these three keep their names.
    std::vector<std::string> expected =
        bConnect
            ? std::vector<std::string>{"_Door", "_Cart", "_Axle", "_Wheel", "Lamp", "Case", "Knob", "_Shelf"}
            : std::vector<std::string>{"Door", "Cart", "Axle", "Wheel", "Lamp", "Case", "Knob", "Shelf"};
    EXPECT_EQ(expected, newNames) << bConnect;
  }
  EXPECT_EQ(nullptr, FindObject(World(*pTarget), "_Knob"));
  // The matched group takes over none of the loaded group's members: Axle stays under the new
  // "_Cart".
  EXPECT_EQ(0, pOldCart->GetMemberCount());
  EXPECT_EQ((std::vector<std::string>{"Shelf", "_Shelf"}), MemberNames(pRack));
}

// Two target objects share the loaded object's name. It must still be connected once: one new
// member with one underscore, and both old twins unchanged.
TEST_F(CZReactionModesTest, ConnectingTakesTheFirstMatchOnly) {
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Twin");
  AddObject(*pTarget, "Twin");
  auto pSource = MakeFramework();
  AddObject(*pSource, "Twin");
  ASSERT_GE(Merge(*pTarget, Write(*pSource), true), 0);
  EXPECT_EQ((std::vector<std::string>{"Twin", "Twin", "_Twin"}), MemberNames(World(*pTarget)));
}

// Merges a default behaviour with one sensor, first into a framework that has a default already
// and then into one that has none. Either way there must be a single default that holds the
// sensor.
TEST_F(CZReactionModesTest, ALoadedDefaultBehaviourHandsItsSensorsToTheFrameworksDefault) {
  auto pSource = MakeFramework();
  CZBehavior* pLoadedDefault = AddDefaultBehavior(*pSource);
  AddMouseSensor(*pSource, 1);
  // Checks the starting point: adding the sensor was enough to attach it to the default. Without
  // that the stream would have nothing to hand over.
  ASSERT_EQ(1, pLoadedDefault->GetSensors().GetCount());
  std::vector<uint8_t> bytes = Write(*pSource);

  for (bool bTargetHasDefault : {true, false}) {
    auto pTarget = MakeFramework();
    CZBehavior* pDefault = bTargetHasDefault ? AddDefaultBehavior(*pTarget) : nullptr;
    ASSERT_GE(Merge(*pTarget, bytes), 0);
    CZWorld* pWorld = World(*pTarget);
    // With a default in the target, the loaded one is not kept beside it; without one, the loaded
    // behaviour becomes the framework's default.
    ASSERT_EQ(1, pWorld->GetBehaviors().GetCount()) << bTargetHasDefault;
    ASSERT_EQ(1, pWorld->GetSensors().GetCount());
    CZBehavior* pBehavior = pWorld->GetBehaviors().GetAt(0);
    EXPECT_TRUE(pBehavior->IsDefault());
    if (bTargetHasDefault) {
      EXPECT_EQ(pDefault, pBehavior);
    }
    EXPECT_EQ(pBehavior, pTarget->GetDefaultBehavior());
    // The link is checked from both ends, the sensor's behaviour and the behaviour's sensor list,
    // since moving a sensor has to change both.
    EXPECT_EQ(pBehavior, pWorld->GetSensors().GetAt(0)->GetBehavior());
    ASSERT_EQ(1, pBehavior->GetSensors().GetCount());
  }
}

// Both worlds have a browser sensor. The loaded one must disappear and leave its triggers on the
// registered one, but just for ports with the same index and the same name.
TEST_F(CZReactionModesTest, ABrowserSensorHandsItsTriggersToTheRegisteredOnePortByPort) {
  auto pSource = MakeFramework();
  CZBehavior* pBehavior = AddDefaultBehavior(*pSource);
  CZSensor* pLoaded = pSource->CreateSensor(kZClassBrowserSensor);
  for (const char* szName : {"Go", "", "Extra"}) pLoaded->AddEventPort(szName);
  pSource->AddSensor(pLoaded, 0);
  CZAction* pAction = pSource->GetEntityFactory()->CreateAction(1173);
  ASSERT_NE(nullptr, pAction);
  pSource->AddAction(pAction, 0);
  pBehavior->AddActionTree(pAction);
  // One action on all three ports, so each port carries a trigger and the test can tell for each
  // of them whether it was taken over.
  for (int nPort = 0; nPort < 3; ++nPort) pLoaded->BindAction(pAction, nPort);
  std::vector<uint8_t> bytes = Write(*pSource);

  auto pTarget = MakeFramework();
  CZBehavior* pDefault = AddDefaultBehavior(*pTarget);
  CZSensor* pRegistered = pTarget->CreateSensor(kZClassBrowserSensor);
  // Port 0 has the same name, port 1 another one; there is no third port.
  pRegistered->AddEventPort("Go");
  pRegistered->AddEventPort("Other");
  pTarget->AddSensor(pRegistered, 0);
  ASSERT_GE(Merge(*pTarget, bytes), 0);
  CZWorld* pWorld = World(*pTarget);
  ASSERT_EQ(1, pWorld->GetSensors().GetCount());
  EXPECT_EQ(pRegistered, pWorld->GetSensors().GetAt(0));
  ASSERT_EQ(1, pWorld->GetActions().GetCount());
  CZAction* pMerged = pWorld->GetActions().GetAt(0);
  // Of the three loaded triggers one survives. Port 0 is "Go" on both sides; port 1 is named
  // differently, so its trigger is lost; the third has no counterpart, and the count of 2 below
  // shows that no port is made for it.
  EXPECT_EQ(1, pRegistered->GetTriggerCount(0));
  EXPECT_EQ(pMerged, pRegistered->GetTriggerAction(0, 0));
  EXPECT_EQ(0, pRegistered->GetTriggerCount(1));
  EXPECT_EQ(2, pRegistered->GetEventPortCount());
  EXPECT_EQ(pDefault, pRegistered->GetBehavior());
  EXPECT_EQ(1, pWorld->GetBehaviors().GetCount());
  // The action joins the default once, although the loaded sensor had it bound three times.
  EXPECT_EQ(1, pDefault->GetActions().GetCount());
}

// Unlike the browser sensor, a registered time sensor gets new ports: each loaded action is bound
// at its own time, even if that time is already present.
TEST_F(CZReactionModesTest, ATimeSensorBindsEachLoadedActionAtItsTimeOnANewPortOfTheRegisteredOne) {
  auto pSource = MakeFramework();
  CZBehavior* pBehavior = AddDefaultBehavior(*pSource);
  CZTimeSensor* pLoaded = static_cast<CZTimeSensor*>(pSource->CreateSensor(kZClassTimeSensor));
  // Times and ports go together: port 0 fires at 1.0 and port 1 at 2.5.
  pLoaded->AddTime(1.0f, false);
  pLoaded->AddTime(2.5f, false);
  pSource->AddSensor(pLoaded, 0);
  CZAction* pEarly = pSource->GetEntityFactory()->CreateAction(1173);
  CZAction* pLate = pSource->GetEntityFactory()->CreateAction(1173);
  for (CZAction* pAction : {pEarly, pLate}) {
    pSource->AddAction(pAction, 0);
    pBehavior->AddActionTree(pAction);
  }
  pLoaded->BindAction(pEarly, 0);
  // Only the late trigger gets a delay, so the check at the end can tell whether trigger settings
  // are carried over or left at their defaults.
  pLoaded->BindAction(pLate, 1)->SetParamFloat(kZParamTriggerDelay, 0, 0.5f);
  std::vector<uint8_t> bytes = Write(*pSource);

  auto pTarget = MakeFramework();
  CZBehavior* pDefault = AddDefaultBehavior(*pTarget);
  CZTimeSensor* pRegistered = static_cast<CZTimeSensor*>(pTarget->CreateSensor(kZClassTimeSensor));
  // The same time as the late loaded port, on purpose: an equal time must not make the merge reuse
  // this port.
  pRegistered->AddTime(2.5f, false);
  pTarget->AddSensor(pRegistered, 0);
  ASSERT_GE(Merge(*pTarget, bytes), 0);
  CZWorld* pWorld = World(*pTarget);
  ASSERT_EQ(1, pWorld->GetSensors().GetCount());
  EXPECT_EQ(pRegistered, pTarget->GetInteractionMgr()->GetTimeSensor());
  ASSERT_EQ(2, pWorld->GetActions().GetCount());
  // The registered 2.5 keeps its port; each merged action has a port of its own.
  ASSERT_EQ(3, pRegistered->GetEventPortCount());
  ASSERT_EQ(3, pRegistered->GetTimeCount());
  // The times end up in ascending order. The loaded 1.0 goes in front at port 0, the registered
  // 2.5 moves to index 1, and the loaded 2.5 follows it at index 2.
  const float kTimes[] = {1.0f, 2.5f, 2.5f};
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(kTimes[i], pRegistered->GetTime(i)) << i;
  EXPECT_STREQ("AtTime", pRegistered->GetEventPortName(2));
  // The registered port had no trigger and must not gain one, which shows that the late action
  // went to the new port.
  EXPECT_EQ(0, pRegistered->GetTriggerCount(1));
  ASSERT_EQ(1, pRegistered->GetTriggerCount(0));
  ASSERT_EQ(1, pRegistered->GetTriggerCount(2));
  // The first argument is the trigger's index on the port and the second is the port itself, so
  // (0, 2) means the first trigger of port 2.
  EXPECT_EQ(pWorld->GetActions().GetAt(0), pRegistered->GetTriggerAction(0, 0));
  EXPECT_EQ(pWorld->GetActions().GetAt(1), pRegistered->GetTriggerAction(0, 2));
  // The new trigger took the loaded trigger's settings.
  EXPECT_FLOAT_EQ(0.5f, pRegistered->GetTrigger(0, 2)->GetParamFloat(kZParamTriggerDelay, 0));
  // Both actions joined the registered sensor's behaviour.
  EXPECT_EQ(2, pDefault->GetActions().GetCount());
}

// The count is 1 in both runs for different reasons: without a registered sensor the loaded one is
// taken in, and with one the loaded sensor is left out.
TEST_F(CZReactionModesTest, ASelectionSensorIsDroppedWhenOneIsRegistered) {
  auto pSource = MakeFramework();
  pSource->AddSensor(pSource->CreateSensor(216), 0);
  std::vector<uint8_t> bytes = Write(*pSource);
  for (bool bRegistered : {false, true}) {
    auto pTarget = MakeFramework();
    if (bRegistered) pTarget->AddSensor(pTarget->CreateSensor(216), 0);
    ASSERT_GE(Merge(*pTarget, bytes), 0);
    EXPECT_EQ(1, World(*pTarget)->GetSensors().GetCount()) << bRegistered;
    ASSERT_NE(nullptr, pTarget->GetInteractionMgr()->GetSelectionSensor());
  }
}

// A block cut in the middle must not leave half a world behind: names, objects and loading mode
// have to be as if nothing had been tried.
TEST_F(CZReactionModesTest, AFailedMergeLeavesTheWorldAndEmptiesTheObjectMap) {
  auto pSource = MakeFramework();
  AddObject(*pSource, "New");
  std::vector<uint8_t> bytes = Write(*pSource);
  bytes.resize(bytes.size() / 2);
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Old");
  CZLongFArray map;
  // A leftover entry, so that an empty map afterwards proves it was cleared and not merely never
  // filled.
  map.Append(5);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  // Connecting is switched on, so a failed merge is also checked in the mode that renames and
  // regroups objects.
  EXPECT_LT(pTarget->GetPersister()->MergeWorld(reader.Stream(), 0, true, &map), 0);
  EXPECT_EQ(0, map.GetCount());
  EXPECT_EQ((std::vector<std::string>{"Old"}), MemberNames(World(*pTarget)));
  EXPECT_EQ(1, World(*pTarget)->GetObjects().GetCount());
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pTarget->GetPersister()->GetLoadingMode());
}

// A null requester means there is no place for the loaded root. The call still succeeds and reads
// the block to its end, yet nothing of it enters the world.
TEST_F(CZReactionModesTest, IntoObjectWithoutARequesterChangesNothing) {
  auto pSource = MakeFramework();
  AddObject(*pSource, "New");
  // Gives the block a data map as well, so the later check for none in the target means that it
  // was discarded.
  pSource->AddDataMap(pSource->CreateDataMap(kZClassKeyedAnimMapFloat), 0);
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Old");
  CZLongFArray map;
  map.Append(3);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  EXPECT_GE(pTarget->GetPersister()->ReadIntoObject(reader.Stream(), 0, nullptr, &map), 0);
  EXPECT_EQ(0, reader.Stream().GetBytesLeft());
  EXPECT_EQ(0, map.GetCount());
  CZWorld* pWorld = World(*pTarget);
  EXPECT_EQ((std::vector<std::string>{"Old"}), MemberNames(pWorld));
  EXPECT_EQ(1, pWorld->GetObjects().GetCount());
  EXPECT_EQ(0, pWorld->GetDataMaps().GetCount());
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pTarget->GetPersister()->GetLoadingMode());
}

// The target is a placeholder inside a group. The first top-level object of the block takes its
// place there, while the other one joins the world.
TEST_F(CZReactionModesTest, IntoObjectPutsTheRootWhereTheTargetWas) {
  auto pSource = MakeFramework();
  AddObject(*pSource, "Root");
  AddObject(*pSource, "Second");
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  CZCompositeObject* pGroup = AddGroup(*pTarget, "Group");
  CZNullObject* pPlaceholder = AddObject(*pTarget, "Placeholder", kZClassNullObject, pGroup);
  CZRecordingRequester requester;
  requester.m_pTarget = pPlaceholder;
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadIntoObject(reader.Stream(), 0, &requester, nullptr), 0);
  CZWorld* pWorld = World(*pTarget);
  ASSERT_EQ(1, requester.m_nCalls);
  ASSERT_NE(nullptr, requester.m_pLoaded);
  EXPECT_STREQ("Root", requester.m_pLoaded->GetName().GetText());
  // The placeholder is gone from the flat list too, so it was removed altogether and not just
  // taken out of its group.
  EXPECT_EQ(nullptr, FindObject(pWorld, "Placeholder"));
  EXPECT_EQ((std::vector<std::string>{"Root"}), MemberNames(pGroup));
  // An exclusive group takes the root out of the world.
  EXPECT_EQ((std::vector<std::string>{"Group", "Second"}), MemberNames(pWorld));
  // Leaving the world's member list does not take the root out of the world's object list.
  EXPECT_NE(nullptr, FindObject(pWorld, "Root"));
}

// The block holds one entity of several kinds besides two data maps. All of it is read, but just
// the maps are added to the target.
TEST_F(CZReactionModesTest, SubstitutionKeepsOnlyTheDataMaps) {
  auto pSource = MakeFramework();
  AddObject(*pSource, "New");
  AddMouseSensor(*pSource, 1);
  pSource->AddProperty(pSource->CreateProperty(50), 0);
  for (int i = 0; i < 2; ++i) pSource->AddDataMap(pSource->CreateDataMap(kZClassKeyedAnimMapFloat), 0);
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Old");
  CZLongFArray map;
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadForSubstitution(reader.Stream(), &map), 0);
  EXPECT_EQ(0, reader.Stream().GetBytesLeft());
  CZWorld* pWorld = World(*pTarget);
  EXPECT_EQ(2, pWorld->GetDataMaps().GetCount());
  EXPECT_EQ(1, pWorld->GetObjects().GetCount());
  EXPECT_EQ(0, pWorld->GetSensors().GetCount());
  EXPECT_EQ(0, pWorld->GetProperties().GetCount());
  EXPECT_EQ((std::vector<std::string>{"Old"}), MemberNames(pWorld));
  // The reader maps the stream's data maps onto the ones just added.
  ASSERT_EQ(2, map.GetCount());
  // The target had no data maps, so the two new ones take positions 0 and 1 and the mapping is the
  // identity here.
  EXPECT_EQ(0, map.GetAt(0));
  EXPECT_EQ(1, map.GetAt(1));
  EXPECT_EQ(1, pTarget->GetUniverse()->GetWorldCount());
}

// Without a world there is nowhere to put the maps. The call must refuse before its first read,
// leaving the stream at its start for the caller.
TEST_F(CZReactionModesTest, SubstitutionWithoutACurrentWorldReadsNothing) {
  auto pSource = MakeFramework();
  for (int i = 0; i < 2; ++i) pSource->AddDataMap(pSource->CreateDataMap(kZClassKeyedAnimMapFloat), 0);
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  pTarget->UnloadWorld(0);
  // Confirms the precondition: unloading the single world leaves no current one.
  ASSERT_EQ(nullptr, pTarget->GetCurrentWorld());
  CZLongFArray map;
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  EXPECT_EQ(-1, pTarget->GetPersister()->ReadForSubstitution(reader.Stream(), &map));
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), reader.Stream().GetBytesLeft()) << "nothing was read";
  EXPECT_EQ(0, map.GetCount());
  EXPECT_EQ(CZInterfacePersister::kModeIdle, pTarget->GetPersister()->GetLoadingMode());
}

// Starts a replace while another world is loaded and checks where the entities land: the old world
// keeps its one object and gains nothing, and the new world gets the object and both data maps.
TEST_F(CZReactionModesTest, ReplaceFilesTheLoadedEntitiesIntoTheLoadingWorld) {
  auto pSource = MakeFramework();
  AddObject(*pSource, "New");
  for (int i = 0; i < 2; ++i) pSource->AddDataMap(pSource->CreateDataMap(kZClassKeyedAnimMapFloat), 0);
  std::vector<uint8_t> bytes = Write(*pSource);
  auto pTarget = MakeFramework();
  AddObject(*pTarget, "Old");
  CZWorld* pOld = World(*pTarget);
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(pTarget->GetPersister()->ReadWorld(reader.Stream()), 0);
  ASSERT_EQ(2, pTarget->GetUniverse()->GetWorldCount());
  // The loaded world is appended after the old one, hence index 1, and it becomes current.
  CZWorld* pLoaded = pTarget->GetUniverse()->GetWorld(1);
  EXPECT_EQ(pLoaded, World(*pTarget));
  EXPECT_EQ(1, pOld->GetObjects().GetCount());
  EXPECT_EQ(0, pOld->GetDataMaps().GetCount());
  EXPECT_NE(nullptr, FindObject(pLoaded, "New"));
  EXPECT_EQ(2, pLoaded->GetDataMaps().GetCount());
  // An object's world index must name the world that holds it, here position 1 in the universe,
  // not the index 0 it had in the source.
  for (int i = 0; i < pLoaded->GetObjects().GetCount(); ++i)
    EXPECT_EQ(1, pLoaded->GetObjects().GetAt(i)->GetWorldIndex());
}

// World writers write the current format only: a world whose data part is the
// same in every version lets a block of an old version be composed.
class CZFlatWorld : public CZWorld {
 public:
  // Skips CZWorld's own data on the write and the read side together; the two must stay in step.
  int WriteData(CZOStream& stream) override { return CZEntity::WriteData(stream); }
  int ReadData(CZIStream& stream) override { return CZEntity::ReadData(stream); }
};

TEST_F(CZReactionModesTest, OnlyStreamsBefore3039GetTheDefaultSelectionSetup) {
  // Set before MakeFramework, so that the worlds made there and the one read from the block are
  // both flat.
  CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZFlatWorld(); });
  // The two builds on either side of the limit: 38 must get the setup and 39 must not.
  for (int16_t nBuild : {38, 39}) {
    auto pTarget = MakeFramework();
    CZWorldStreamBuilder builder(3, 0, nBuild);
    builder.WriteClock(*pTarget);
    CZFlatWorld world;
    world.SetUniverseMgr(pTarget.get());
    CZWorldStreamBuilder::SetAddress(&world, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
    builder.WriteLong(1);
    builder.WriteLong(0);
    // Seven zero counts: every entity list of the block is empty, so whatever the world holds
    // after the load was added by the loading itself.
    for (int i = 0; i < 7; ++i) builder.WriteLong(0);
    builder.WriteChunk(&world, 3);
    builder.WriteTail(0);
    // Leaves no world current, so World() below returns the loaded one.
    pTarget->GetUniverse()->SetCurrentWorldIndex(CZUniverse::kNoWorld);
    ASSERT_GE(Replace(*pTarget, builder.GetBytes(), 3, 0, nBuild), 0) << nBuild;
    bool bSetUp = nBuild == 38;
    CZWorld* pWorld = World(*pTarget);
    ASSERT_NE(nullptr, pWorld);
    EXPECT_EQ(bSetUp, pTarget->GetSelectionInfo() != nullptr) << nBuild;
    // For build 38 the setup consists of a selection info among the objects, a selection sensor
    // and one processor; for build 39 none of them may appear.
    EXPECT_EQ(bSetUp ? 1 : 0, CountKind(pWorld->GetObjects(), 20));
    EXPECT_EQ(bSetUp, pTarget->GetInteractionMgr()->GetSelectionSensor() != nullptr);
    EXPECT_EQ(bSetUp ? 1 : 0, pWorld->GetProcessors().GetCount());
  }
  // kZClassWorld is not in kDoubleClasses, so TearDown does not undo the flat world; the real
  // creator is put back here.
  CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZWorld(); });
}

// Composes the same content, one action and one mouse sensor, in the layouts of 1.5.110 and
// 1.5.109. Just the older block, which has no behaviour list at all, gets a default behaviour; an
// empty list, as in 110, is taken at its word.
TEST_F(CZReactionModesTest, AStreamWithoutBehavioursGivesItsSensorsAndActionsOneDefault) {
  CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZFlatWorld(); });
  for (int16_t nBuild : {110, 109}) {
    auto pTarget = MakeFramework();
    pTarget->GetUniverse()->SetCurrentWorldIndex(CZUniverse::kNoWorld);
    CZWorldStreamBuilder builder(1, 5, nBuild);
    builder.WriteClock(*pTarget);
    CZFlatWorld world;
    world.SetUniverseMgr(pTarget.get());
    CZWorldStreamBuilder::SetAddress(&world, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
    // These locals serve as the source of the chunks. The entities checked after the load are new
    // ones, made by the reader through the registered creators.
    CZTaggedAction action;
    action.SetUniverseMgr(pTarget.get());
    CZWorldStreamBuilder::SetAddress(&action, 0, kZAddressKindAction, 0);
    CZFakeMouseSensor sensor;
    sensor.SetUniverseMgr(pTarget.get());
    builder.WriteLong(1);
    builder.WriteLong(0);
    // The order of the lists depends on the build. In 109 the properties and objects come before
    // the world and the actions and sensors after it, with each entity's chunks together.
    if (nBuild == 109) {
      for (int i = 0; i < 3; ++i) builder.WriteLong(0);  // data maps, properties, objects
      builder.WriteChunk(&world, 3);
      builder.WriteLong(0);  // processors
      builder.WriteLong(1);
      builder.WriteChunk(&action, 1);
      builder.WriteChunk(&action, 2);
      builder.WriteLong(1);
      builder.WriteChunk(&sensor, 3);
    } else {
      builder.WriteLong(0);  // data maps
      builder.WriteLong(0);  // processors
      builder.WriteLong(1);
      builder.WriteChunk(&action, 1);
      builder.WriteLong(1);
      builder.WriteChunk(&sensor, 1);
      for (int i = 0; i < 3; ++i) builder.WriteLong(0);  // behaviours, properties, objects
      builder.WriteChunk(&world, 3);
      // In 110 the second chunks of the action and the sensor follow the world, after the first
      // chunks of all lists have been written.
      builder.WriteChunk(&action, 2);
      builder.WriteChunk(&sensor, 2);
    }
    builder.WriteTail(0);
    ASSERT_GE(Replace(*pTarget, builder.GetBytes(), 1, 5, nBuild), 0) << nBuild;
    CZWorld* pWorld = World(*pTarget);
    ASSERT_NE(nullptr, pWorld);
    // The mouse sensor, and the selection's sensor of streams before 3.0.39.
    ASSERT_EQ(2, pWorld->GetSensors().GetCount());
    // The loaded sensor was filed first, so it is at index 0; the one added for the selection
    // comes after it.
    CZSensor* pSensor = pWorld->GetSensors().GetAt(0);
    ASSERT_TRUE(pSensor->IsKindOf(kZClassMouseSensor));
    ASSERT_EQ(1, pWorld->GetActions().GetCount());
    if (nBuild == 109) {
      ASSERT_EQ(1, pWorld->GetBehaviors().GetCount());
      CZBehavior* pDefault = pWorld->GetBehaviors().GetAt(0);
      EXPECT_TRUE(pDefault->IsDefault());
      EXPECT_EQ(pDefault, pSensor->GetBehavior());
      // The action joins the same default as the sensor, so the two share one behaviour.
      EXPECT_EQ(1, pDefault->GetActions().GetCount());
    } else {
      EXPECT_EQ(0, pWorld->GetBehaviors().GetCount());
      // No behaviour is invented for the newer build, so the sensor stays without one.
      EXPECT_EQ(nullptr, pSensor->GetBehavior());
    }
  }
  // As in the test before, the real world class has to be put back by hand.
  CZEntityFactory::RegisterClass(kZClassWorld, []() -> CZEntity* { return new CZWorld(); });
}

}  // namespace
