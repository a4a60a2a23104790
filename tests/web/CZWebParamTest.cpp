// Web parameters: their stream form in the world block (with the groups and a
// merged world's group), the page's names and dotted object paths, and the
// text reads and writes with their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CZCamera.h"
#include "CZCompositeObject.h"
#include "CZDownloadRequest.h"
#include "CZEntityFactory.h"
#include "CZEventMgr.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGraphTestProcessor.h"
#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZKSEditDriver.h"
#include "CZNullObject.h"
#include "CZOStream.h"
#include "CZTestFrameworkPlatform.h"
#include "CZTypedValue.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZWebIntegrationMgr.h"
#include "CZWebParam.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkPlatform.h"
#include "IZPoseMixer.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartWebServices.h"

namespace {

constexpr float kPi = 3.14159265f;

// One player's framework with the web-integration manager and a world of named
// objects: a composite "A" holding two null objects "B", a null object "C" and
// a camera "Cam".
struct SZWebWorld {
  // With a host's event hook the host decides when the world is evaluated.
  explicit SZWebWorld(void* pEventHook = nullptr) {
    m_Framework.Init(pEventHook, 0, nullptr);
    m_pWeb = dynamic_cast<CZWebIntegrationMgr*>(m_Framework.GetWebIntegrationMgr());
    m_pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    m_Framework.GetUniverse()->AddWorld(m_pWorld);
    m_pA = ZKindCast<CZCompositeObject>(m_Framework.CreateObject(kZClassCompositeObject));
    Place(m_pA, "A", m_pWorld);
    m_pB0 = NewNull("B", m_pA);
    m_pB1 = NewNull("B", m_pA);
    m_pC = NewNull("C", m_pWorld);
    m_pCamera = ZKindCast<CZCamera>(m_Framework.CreateObject(kZClassCamera));
    CZFullKS* pState = ZKindCast<CZFullKS>(m_Framework.CreateProperty(kZClassFullKS));
    m_Framework.AddProperty(pState, 0);
    m_pCamera->InitWithState(pState, true);
    m_pCamera->SetName("Cam");
    m_Framework.AddObject(m_pCamera, 0);
    m_pWorld->AddMember(m_pCamera);
  }
  ~SZWebWorld() { m_Framework.Teardown(); }

  void Place(CZObject* pObject, const char* szName, CZCompositeObject* pParent) {
    pObject->SetName(szName);
    CZProperty* pState = m_Framework.CreateProperty(kZClassFullKS);
    m_Framework.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    m_Framework.AddObject(pObject, 0);
    pParent->AddMember(pObject);
  }
  CZObject* NewNull(const char* szName, CZCompositeObject* pParent) {
    CZObject* pObject = m_Framework.CreateObject(kZClassNullObject);
    Place(pObject, szName, pParent);
    return pObject;
  }
  static CZFullKS* State(CZObject* pObject) { return ZKindCast<CZFullKS>(pObject->GetKinematicState()); }

  // A web parameter of that name on an object's position (or any parameter), in a group or none.
  CZWebParam* Publish(const char* szName, CZEntity* pEntity, int32_t nParamID = kZParamKSPosition,
                      int32_t nGroup = -1, int32_t nUnit = kZUnitNone) {
    CZWebParam* pParam = nullptr;
    EXPECT_EQ(m_pWeb->CreateWebParam(pEntity, nParamID, 0, nUnit, &pParam), 7);
    if (!pParam) return nullptr;
    pParam->SetName(szName);
    EXPECT_EQ(m_pWeb->AppendWebParam(pParam, nGroup), 7);
    return pParam;
  }

  int Set(const char* szName, const char* szValue) {
    return m_pWeb->SetVariable(szName, szValue, &m_Framework);
  }
  std::string Get(const char* szName, int* pResult = nullptr) {
    const char* szText = nullptr;
    int32_t nLength = 0;
    const int nResult = m_pWeb->GetVariable(szName, &szText, &nLength, &m_Framework);
    if (pResult) *pResult = nResult;
    return nResult == 7 ? std::string(szText, static_cast<size_t>(nLength))
                        : "(" + std::to_string(nResult) + ")";
  }
  // The vector of a read, by the typed value's own parse.
  CZVector3 GetVector(const char* szName) {
    CZTypedValue value;
    value.SetType(kZValueVct3);
    EXPECT_TRUE(value.Parse(Get(szName).c_str())) << szName;
    return value.GetVector3() ? *value.GetVector3() : CZVector3();
  }

  // The edit drivers writing into a state's mixer of the edit level.
  int CountEditDrivers(CZObject* pObject) {
    IZPoseMixer* pMixer = m_Framework.GetPoseMixer(State(pObject), 1000, false);
    if (!pMixer) return 0;
    int n = 0;
    for (int i = 0; i < pMixer->GetWriterProcessors().GetCount(); ++i)
      if (pMixer->GetWriterProcessors().GetAt(i)->IsKindOf(kZClassKSEditDriver)) ++n;
    return n;
  }

  CZFramework m_Framework{false, false};
  CZWebIntegrationMgr* m_pWeb = nullptr;
  CZWorld* m_pWorld = nullptr;
  CZCompositeObject* m_pA = nullptr;
  CZObject* m_pB0 = nullptr;
  CZObject* m_pB1 = nullptr;
  CZObject* m_pC = nullptr;
  CZCamera* m_pCamera = nullptr;
};

class CZWebParamTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pOldPlatform = ZSetFrameworkPlatform(&m_Platform);
    ZStartWebServices();
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
  }
  void TearDown() override {
    ZStopWebServices();
    ZSetFrameworkPlatform(m_pOldPlatform);
  }

  static std::vector<uint8_t> WriteWorld(CZFramework& f) {
    CZOMemoryStream stream;
    ZPrepareStreamFile(stream, 5, 0, 94);
    EXPECT_GE(f.GetPersister()->WriteWorld(stream), 0);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
  }

  // The groups block the manager writes, as numbers: length, count, then per group its members.
  static std::vector<int32_t> GroupsBlock(CZWebIntegrationMgr& web) {
    CZOMemoryStream stream;
    EXPECT_GE(web.WriteWebParameterGroups(stream), 0);
    std::vector<int32_t> numbers(static_cast<size_t>(stream.GetSize()) / 4);
    std::memcpy(numbers.data(), stream.GetData(), numbers.size() * 4);
    return numbers;
  }

  // A parameter record whose address names no entity.
  static void WriteParam(CZOStream& stream, CZFramework& f, const char* szName) {
    stream.WriteCString(szName);
    stream.WriteIndex(CZWebParam::kUnitCount, 0);
    f.WriteEntityReference(stream, nullptr);
    stream.WriteLong(-1);
    stream.WriteLong(0);
  }

  CZTestFrameworkPlatform m_Platform;
  IZFrameworkPlatform* m_pOldPlatform = nullptr;
};

TEST_F(CZWebParamTest, GroupMembersAreWrittenByTheirOwnIndices) {
  // Six parameters; groups by the places of their members.
  struct {
    std::vector<std::vector<int>> groups;
    std::vector<int32_t> written;  // count, then per group: member count and indices
  } const cases[] = {
      {{{2, 3}, {4, 5}}, {2, 2, 2, 3, 2, 4, 5}},
      {{{0, 3}, {1}}, {2, 2, 0, 3, 1, 1}},
      {{{5}, {}, {0, 1}}, {3, 1, 5, 0, 2, 0, 1}},
      {{}, {0}},
  };
  for (const auto& c : cases) {
    SZWebWorld w;
    std::vector<CZWebParam*> params;
    CZFullKS* pState = SZWebWorld::State(w.m_pC);
    for (int i = 0; i < 6; ++i) params.push_back(w.Publish(("p" + std::to_string(i)).c_str(), pState));
    // Groups made the way a world builder makes them, then filled.
    std::vector<SZWebParamGroup*> groups;
    for (size_t g = 0; g < c.groups.size(); ++g) {
      CZWebParam* pHolder = nullptr;
      w.m_pWeb->CreateWebParam(pState, kZParamKSPosition, 0, 0, &pHolder);
      w.m_pWeb->AppendWebParam(pHolder, static_cast<int32_t>(g));
      SZWebParamGroup* pGroup = w.m_pWeb->GetWebParamGroup(static_cast<int>(g));
      pGroup->m_Members.RemoveAll();
      for (int m : c.groups[g]) pGroup->m_Members.Append(params[static_cast<size_t>(m)]);
    }
    std::vector<int32_t> block = GroupsBlock(*w.m_pWeb);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0], static_cast<int32_t>(block.size() - 1) * 4);
    EXPECT_EQ(std::vector<int32_t>(block.begin() + 1, block.end()), c.written);
  }
}

TEST_F(CZWebParamTest, TheWorldBlockRoundTripKeepsParametersAndGroups) {
  std::vector<uint8_t> bytes;
  {
    SZWebWorld source;
    source.Publish("Lone", source.m_pCamera, kZParamObjVisible);
    source.Publish("x", SZWebWorld::State(source.m_pC), kZParamKSPosition, 0);
    source.Publish("y", SZWebWorld::State(source.m_pB1), kZParamKSRotation, 0, kZUnitDegrees);
    source.Publish("x", SZWebWorld::State(source.m_pB0), kZParamKSPosition, 1);
    bytes = WriteWorld(source.m_Framework);
  }
  CZFramework target(false, false);
  target.Init(nullptr, 0, nullptr);
  CZWebIntegrationMgr* pWeb = dynamic_cast<CZWebIntegrationMgr*>(target.GetWebIntegrationMgr());
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.GetPersister()->ReadWorld(reader.Stream()), 0);
  target.GetPersister()->ClearLoadLists();
  ASSERT_EQ(pWeb->GetWebParamCount(), 4);
  struct {
    const char* szName;
    const char* szOwner;  // the object whose state (or itself) is bound
    int32_t nParamID;
    int32_t nUnit;
  } const expected[] = {{"Lone", "Cam", kZParamObjVisible, 0},
                        {"x", "C", kZParamKSPosition, 0},
                        {"y", "B", kZParamKSRotation, kZUnitDegrees},
                        {"x", "B", kZParamKSPosition, 0}};
  for (int i = 0; i < 4; ++i) {
    CZWebParam* pParam = pWeb->GetWebParam(i);
    EXPECT_STREQ(pParam->GetName(), expected[i].szName);
    EXPECT_EQ(pParam->GetParamID(), expected[i].nParamID);
    EXPECT_EQ(pParam->GetUnit(), expected[i].nUnit);
    ASSERT_NE(pParam->GetEntity(), nullptr) << i;
    EXPECT_NE(pParam->GetValueType(), 0u);
    CZEntity* pEntity = pParam->GetEntity();
    if (pEntity->IsKindOf(kZClassFullKS)) pEntity = static_cast<CZFullKS*>(pEntity)->GetOwnerAt(0);
    EXPECT_STREQ(pEntity->GetName().GetText(), expected[i].szOwner) << i;
  }
  ASSERT_EQ(pWeb->GetWebParamGroupCount(), 2);
  EXPECT_EQ(pWeb->GetWebParamGroup(0)->m_Members.GetCount(), 2);
  EXPECT_EQ(pWeb->GetWebParamGroup(0)->m_Members.GetAt(1), pWeb->GetWebParam(2));
  EXPECT_EQ(pWeb->GetWebParamGroup(1)->m_Members.GetAt(0), pWeb->GetWebParam(3));
  // Unloading the world takes the parameters and groups with it.
  target.UnloadWorld(0);
  EXPECT_EQ(pWeb->GetWebParamCount(), 0);
  EXPECT_EQ(pWeb->GetWebParamGroupCount(), 0);
  target.Teardown();

  // A framework without a page reads the same block past its parameters.
  ZStopWebServices();
  CZFramework bare(false, false);
  bare.Init(nullptr, 0, nullptr);
  CZWorldStreamReader again(bytes, 5, 0, 94);
  EXPECT_GE(bare.GetPersister()->ReadWorld(again.Stream()), 0);
  bare.GetPersister()->ClearLoadLists();
  EXPECT_EQ(bare.GetUniverse()->GetWorldCount(), 1);
  EXPECT_EQ(again.Stream().GetBytesLeft(), 0);
  bare.Teardown();
  ZStartWebServices();
}

TEST_F(CZWebParamTest, GroupBlocksAreReadByVersionAndLoadMode) {
  SZWebWorld w;
  CZDownloadRequest* pRequest = new CZDownloadRequest();
  pRequest->Init("http://example.com/m.qvx", false, CZDownloadRequest::kLoadMerge, false, 0, nullptr, nullptr,
                 nullptr);
  w.m_Framework.SetCurrentDownloadRequest(pRequest);
  struct {
    int16_t nBuild;  // of version 3.0.x
    int32_t nMode;
    std::vector<int32_t> members;  // of the block's one group, by index
    int nGroupsAfter;
    std::vector<int> kept;  // indices of the block's parameters in the last group
    int32_t nItemIndex;
  } const cases[] = {
      // Replace: the block's groups, an index outside the block skipped.
      {5, 1, {1, 5, -1, 0}, 1, {1, 0}, 0},
      // Merge: a new group of every parameter, the stored groups passed over.
      {5, 2, {1}, 1, {0, 1}, 0},
      // An old stream has no groups block at all: the sentinel after the parameters stays unread.
      {4, 1, {}, 0, {}, -1},
      {4, 2, {}, 1, {0, 1}, 0},
  };
  for (const auto& c : cases) {
    w.m_pWeb->ClearWebParameters();
    pRequest->SetItemIndex(-1);
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 3, 0, c.nBuild);
    out.WriteLong(2);
    WriteParam(out, w.m_Framework, "m0");
    WriteParam(out, w.m_Framework, "m1");
    if (c.nBuild > 4) {
      out.WriteLong(static_cast<int32_t>(8 + 4 * c.members.size()));
      out.WriteLong(1);
      out.WriteLong(static_cast<int32_t>(c.members.size()));
      for (int32_t m : c.members) out.WriteLong(m);
    }
    out.WriteLong(0x5EB7);
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
    CZWorldStreamReader reader(bytes, 3, 0, c.nBuild);
    ASSERT_GE(w.m_pWeb->ReadWebParameters(reader.Stream(), c.nMode), 0);
    int32_t nSentinel = 0;
    reader.Stream().ReadLong(nSentinel);
    EXPECT_EQ(nSentinel, 0x5EB7) << c.nBuild << " " << c.nMode;
    EXPECT_EQ(w.m_pWeb->GetWebParamCount(), 2);
    ASSERT_EQ(w.m_pWeb->GetWebParamGroupCount(), c.nGroupsAfter);
    if (c.nGroupsAfter > 0) {
      const CZPtrFArray<CZWebParam>& members = w.m_pWeb->GetWebParamGroup(c.nGroupsAfter - 1)->m_Members;
      ASSERT_EQ(members.GetCount(), static_cast<int>(c.kept.size()));
      for (size_t i = 0; i < c.kept.size(); ++i)
        EXPECT_EQ(members.GetAt(static_cast<int>(i)), w.m_pWeb->GetWebParam(c.kept[i]));
    }
    EXPECT_EQ(pRequest->GetItemIndex(), c.nItemIndex) << c.nBuild << " " << c.nMode;
  }
  // A second merged world is the next group.
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  out.WriteLong(1);
  WriteParam(out, w.m_Framework, "m2");
  out.WriteLong(4);
  out.WriteLong(0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(w.m_pWeb->ReadWebParameters(reader.Stream(), 2), 0);
  EXPECT_EQ(pRequest->GetItemIndex(), 1);
  EXPECT_EQ(w.Get("ZWPG.length"), "2");
  w.m_Framework.SetCurrentDownloadRequest(nullptr);
  pRequest->Release();
}

TEST_F(CZWebParamTest, HostileCountsAreRefused) {
  SZWebWorld w;
  struct {
    const char* szWhat;
    std::vector<int32_t> numbers;  // after the one parameter record (or in place of the count)
    bool bParam;
  } const cases[] = {
      {"parameter count", {0x7FFFFFFF}, false},      {"negative count", {-3}, false},
      {"block length", {1, 0x7FFFFFF0}, true},       {"group count", {1, 8, 0x7FFFFFFF, 0}, true},
      {"member count", {1, 8, 1, 0x7FFFFFFF}, true}, {"cut member list", {1, 12, 1, 2, 0}, true},
  };
  for (const auto& c : cases) {
    w.m_pWeb->ClearWebParameters();
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 5, 0, 94);
    if (c.bParam) {
      out.WriteLong(c.numbers[0]);
      WriteParam(out, w.m_Framework, "h");
      for (size_t i = 1; i < c.numbers.size(); ++i) out.WriteLong(c.numbers[i]);
    } else {
      for (int32_t n : c.numbers) out.WriteLong(n);
    }
    std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
    CZWorldStreamReader reader(bytes, 5, 0, 94);
    EXPECT_EQ(w.m_pWeb->ReadWebParameters(reader.Stream(), 1), -4) << c.szWhat;
  }
  // A unit beyond the ten codes.
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  out.WriteLong(1);
  out.WriteCString("u");
  out.WriteIndex(CZWebParam::kUnitCount, 12);
  w.m_Framework.WriteEntityReference(out, nullptr);
  out.WriteLong(-1);
  out.WriteLong(0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  EXPECT_EQ(w.m_pWeb->ReadWebParameters(reader.Stream(), 1), -4);
}

TEST_F(CZWebParamTest, NamesAndPathsReachTheirParameters) {
  SZWebWorld w;
  w.Publish("P", SZWebWorld::State(w.m_pB0));
  w.Publish("P", SZWebWorld::State(w.m_pB1));
  w.Publish("x", SZWebWorld::State(w.m_pC), kZParamKSPosition, 0);
  w.Publish("x", SZWebWorld::State(w.m_pB1), kZParamKSPosition, 1);
  CZFullKS* pB0 = SZWebWorld::State(w.m_pB0);
  CZFullKS* pB1 = SZWebWorld::State(w.m_pB1);
  CZFullKS* pC = SZWebWorld::State(w.m_pC);
  struct {
    const char* szName;
    const char* szValue;
    CZVector3 b0, b1, c;  // positions after the write
  } const cases[] = {
      {"P[-1]", "1 2 3", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}},
      {"P[1]", "4 5 6", {1, 2, 3}, {4, 5, 6}, {0, 0, 0}},
      {"P", "7 0 0", {7, 0, 0}, {4, 5, 6}, {0, 0, 0}},
      {"ZWPG.x", "0 8 0", {7, 0, 0}, {4, 5, 6}, {0, 8, 0}},
      {"ZWPG[1].x", "0 0 9", {7, 0, 0}, {0, 0, 9}, {0, 8, 0}},
      {"A.B[1].Pos", "1 1 1", {7, 0, 0}, {1, 1, 1}, {0, 8, 0}},
      {"A.B.Position", "2 2 2", {2, 2, 2}, {1, 1, 1}, {0, 8, 0}},
      {"C.Pos", "3 3 3", {2, 2, 2}, {1, 1, 1}, {3, 3, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w.Set(c.szName, c.szValue), 7) << c.szName;
    w.m_Framework.GetScheduler()->Evaluate();
    EXPECT_TRUE(pB0->GetPosition().IsNearlyEqual(c.b0, 1e-5f)) << c.szName;
    EXPECT_TRUE(pB1->GetPosition().IsNearlyEqual(c.b1, 1e-5f)) << c.szName;
    EXPECT_TRUE(pC->GetPosition().IsNearlyEqual(c.c, 1e-5f)) << c.szName;
  }
  // A read of a name that stands for several answers the first.
  EXPECT_TRUE(w.GetVector("P[-1]").IsNearlyEqual(CZVector3(2, 2, 2), 1e-5f));
  EXPECT_TRUE(w.GetVector("P[1]").IsNearlyEqual(CZVector3(1, 1, 1), 1e-5f));
  EXPECT_TRUE(w.GetVector("A.B[1].Pos").IsNearlyEqual(CZVector3(1, 1, 1), 1e-5f));
  EXPECT_TRUE(w.GetVector("ZWPG.x").IsNearlyEqual(CZVector3(3, 3, 3), 1e-5f));
  // The scale and the object's own flags.
  EXPECT_EQ(w.Set("C.Scl", "2 3 4"), 7);
  EXPECT_TRUE(pC->GetScale().IsNearlyEqual(CZVector3(2, 3, 4), 1e-5f));
  EXPECT_EQ(w.Set("C.Visible", "No"), 7);
  EXPECT_EQ(w.Get("C.Visible"), "No");
  EXPECT_EQ(w.Set("C.ZPID_30000002", "Yes"), 7);
  EXPECT_EQ(w.Get("C.Visible"), "Yes");
  // Text after an index is cut off with it.
  EXPECT_EQ(w.Get("P[1]tail"), w.Get("P[1]"));
  // Names and paths that lead nowhere.
  for (const char* szName : {"Q", "P[2]", "ZWPG[2].x", "ZWPG[-1].x", "ZWPG.y", "A.B[2].Pos", "A.B[-1].Pos",
                             "Nobody.Pos", "C.Colour", "C.ZPID_", "C.ZPID_12x", "C.ZPID_1", "C.ZPID_20002000",
                             "A.Material_ZPID_50000", "C..Pos", ".Pos", "C."}) {
    EXPECT_EQ(w.Set(szName, "1 1 1"), -12345) << szName;
    EXPECT_EQ(w.Get(szName), "(-12345)") << szName;
  }
  // Temporary parameters leave no address behind on the state.
  EXPECT_EQ(pC->GetEntityAddrCount(), 1);
}

TEST_F(CZWebParamTest, APathFollowsRenamesAndMembershipChanges) {
  SZWebWorld w;
  auto positionOf = [&](CZObject* pObject) { return SZWebWorld::State(pObject)->GetPosition(); };
  ASSERT_EQ(w.Set("A.B.Pos", "1 0 0"), 7);
  EXPECT_TRUE(positionOf(w.m_pB0).IsNearlyEqual(CZVector3(1, 0, 0), 1e-5f));
  // The first "B" is renamed: the path now leads to the second.
  w.m_pB0->SetName("X");
  ASSERT_EQ(w.Set("A.B.Pos", "2 0 0"), 7);
  EXPECT_TRUE(positionOf(w.m_pB1).IsNearlyEqual(CZVector3(2, 0, 0), 1e-5f));
  EXPECT_EQ(w.Set("A.B[1].Pos", "9 9 9"), -12345);
  // A new "B" put first among the members takes the path.
  CZObject* pNew = w.m_Framework.CreateObject(kZClassNullObject);
  pNew->SetName("B");
  CZProperty* pState = w.m_Framework.CreateProperty(kZClassFullKS);
  w.m_Framework.AddProperty(pState, 0);
  pNew->SetKinematicState(pState);
  w.m_Framework.AddObject(pNew, 0);
  ASSERT_EQ(w.m_pA->InsertMember(pNew, 0), 7);
  ASSERT_EQ(w.Set("A.B.Pos", "3 0 0"), 7);
  EXPECT_TRUE(positionOf(pNew).IsNearlyEqual(CZVector3(3, 0, 0), 1e-5f));
  EXPECT_TRUE(positionOf(w.m_pB1).IsNearlyEqual(CZVector3(2, 0, 0), 1e-5f));
  // Deleting what the path led to: the next one answers, then none.
  w.m_Framework.DeleteObject(pNew, false);
  ASSERT_EQ(w.Set("A.B.Pos", "4 0 0"), 7);
  EXPECT_TRUE(positionOf(w.m_pB1).IsNearlyEqual(CZVector3(4, 0, 0), 1e-5f));
  w.m_Framework.DeleteObject(w.m_pB1, false);
  EXPECT_EQ(w.Set("A.B.Pos", "5 0 0"), -12345);
  EXPECT_EQ(w.Get("A.B.Pos"), "(-12345)");
  // Another world made current is searched instead.
  CZWorld* pOther = ZKindCast<CZWorld>(w.m_Framework.CreateObject(kZClassWorld));
  w.m_Framework.GetUniverse()->AddWorld(pOther);
  w.m_Framework.GetUniverse()->SetCurrentWorldIndex(pOther->GetWorldIndex());
  EXPECT_EQ(w.Set("C.Pos", "1 1 1"), -12345);
  w.m_Framework.GetUniverse()->SetCurrentWorldIndex(w.m_pWorld->GetWorldIndex());
  EXPECT_EQ(w.Set("C.Pos", "1 1 1"), 7);
}

TEST_F(CZWebParamTest, OrientationsTravelInDegreesAndBadTextChangesNothing) {
  SZWebWorld w;
  CZFullKS* pC = SZWebWorld::State(w.m_pC);
  ASSERT_EQ(w.Set("C.Ori", "90 0 0"), 7);
  w.m_Framework.GetScheduler()->Evaluate();
  CZOri ori;
  pC->GetRotation(ori);
  EXPECT_NEAR(ori.GetEulerAngles().m_fXYZ[0], kPi / 2, 1e-4f);
  EXPECT_TRUE(w.GetVector("C.Ori").IsNearlyEqual(CZVector3(90, 0, 0), 1e-3f));
  ASSERT_EQ(w.Set("C.Pos", "1 2 3"), 7);
  struct {
    const char* szName;
    const char* szValue;
    int nResult;
  } const cases[] = {
      {"C.Pos", "abc", -4},       {"C.Pos", "1 2", -4},           {"C.Pos", "nan 0 0", -4},
      {"C.Pos", "0 NaN 0", -4},   {"C.Ori", "0 0 nan", -4},       {"C.Scl", "1 nan 1", -4},
      {"C.Visible", "maybe", -4}, {"Cam.ZPID_30200014", "1", -5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w.Set(c.szName, c.szValue), c.nResult) << c.szName << " " << c.szValue;
    EXPECT_EQ(w.m_pWeb->GetLastResult(), c.nResult);
  }
  w.m_Framework.GetScheduler()->Evaluate();
  EXPECT_TRUE(pC->GetPosition().IsNearlyEqual(CZVector3(1, 2, 3), 1e-5f));
  pC->GetRotation(ori);
  EXPECT_NEAR(ori.GetEulerAngles().m_fXYZ[0], kPi / 2, 1e-4f);
  EXPECT_TRUE(pC->GetScale().IsNearlyEqual(CZVector3(1, 1, 1), 1e-5f));
  // With the strict flag off a failure answers 0 and keeps its code for the page.
  EXPECT_EQ(w.Set("ZFunction", "StopErrorReport"), 7);
  EXPECT_EQ(w.Set("C.Pos", "nan 1 1"), 0);
  EXPECT_EQ(w.Get("ZLastError"), "-4");
}

TEST_F(CZWebParamTest, RepeatedStateWritesShareOneEditDriverAgainstAnimation) {
  int nHook = 0;
  SZWebWorld w(&nHook);
  CZFullKS* pC = SZWebWorld::State(w.m_pC);
  CZUpdateScheduler* pScheduler = w.m_Framework.GetScheduler();
  // While the host holds evaluation, the drivers of the page's writes wait.
  w.m_Framework.GetEventMgr()->SetHostHookActive(true);
  ASSERT_EQ(w.Set("C.Pos", "1 0 0"), 7);
  ASSERT_EQ(w.Set("C.Pos", "3 0 0"), 7);
  ASSERT_EQ(w.Set("C.Scl", "2 2 2"), 7);
  EXPECT_EQ(w.CountEditDrivers(w.m_pC), 1);
  ASSERT_EQ(w.Set("A.B.Pos", "0 4 0"), 7);
  EXPECT_EQ(w.CountEditDrivers(w.m_pB0), 1);
  EXPECT_EQ(w.CountEditDrivers(w.m_pC), 1);
  w.m_Framework.GetEventMgr()->SetHostHookActive(false);
  pScheduler->ForceUpdate(true);
  // The last write holds, with the kinds the driver gathered; the drivers are spent.
  EXPECT_TRUE(pC->GetPosition().IsNearlyEqual(CZVector3(3, 0, 0), 1e-5f));
  EXPECT_TRUE(pC->GetScale().IsNearlyEqual(CZVector3(2, 2, 2), 1e-5f));
  EXPECT_TRUE(w.GetVector("C.Pos").IsNearlyEqual(CZVector3(3, 0, 0), 1e-5f));
  EXPECT_TRUE(SZWebWorld::State(w.m_pB0)->GetPosition().IsNearlyEqual(CZVector3(0, 4, 0), 1e-5f));
  EXPECT_EQ(w.CountEditDrivers(w.m_pC), 0);
  // Otherwise each write is evaluated at once.
  ASSERT_EQ(w.Set("C.Pos", "5 0 0"), 7);
  EXPECT_EQ(w.CountEditDrivers(w.m_pC), 0);
  EXPECT_TRUE(pC->GetPosition().IsNearlyEqual(CZVector3(5, 0, 0), 1e-5f));
}

TEST_F(CZWebParamTest, AParameterWhoseEntityGoesFailsUntilTheTickRemovesIt) {
  SZWebWorld w;
  w.Publish("Gone", w.m_pB0, kZParamObjVisible, 0);
  w.Publish("Kept", SZWebWorld::State(w.m_pC), kZParamKSPosition, 0);
  w.m_Framework.DeleteObject(w.m_pB0, false);
  EXPECT_EQ(w.Get("Gone"), "(-1)");
  EXPECT_EQ(w.Set("Gone", "No"), -1);
  EXPECT_EQ(w.m_pWeb->GetWebParamCount(), 2);
  w.m_Framework.ProcessDeferredRemovals();
  EXPECT_EQ(w.m_pWeb->GetWebParamCount(), 1);
  EXPECT_EQ(w.Get("Gone"), "(-12345)");
  ASSERT_EQ(w.m_pWeb->GetWebParamGroupCount(), 1);
  EXPECT_EQ(w.m_pWeb->GetWebParamGroup(0)->m_Members.GetCount(), 1);
  EXPECT_EQ(w.Set("ZWPG.Kept", "1 1 1"), 7);
}

}  // namespace

namespace {

// Runs a page's write through an evaluation that changes what the write walks.
class CZCallbackProcessor : public CZGraphTestProcessor {
 public:
  int Evaluate() override {
    if (m_OnEvaluate) {
      auto once = std::move(m_OnEvaluate);
      m_OnEvaluate = nullptr;
      once();
    }
    return CZGraphTestProcessor::Evaluate();
  }
  std::function<void()> m_OnEvaluate;
};

TEST_F(CZWebParamTest, AWriteWhoseEvaluationDeletesWhatItWalksStopsSafely) {
  for (int nCase = 0; nCase < 2; ++nCase) {
    SZWebWorld w;
    w.Publish("P", w.m_pB0, kZParamObjVisible);
    w.Publish("P", w.m_pB1, kZParamObjVisible);
    w.Publish("P", w.m_pC, kZParamObjVisible);
    CZCallbackProcessor processor;
    w.m_Framework.GetScheduler()->AddProcessor(&processor, true);
    if (nCase == 0)
      processor.m_OnEvaluate = [&] { w.m_Framework.DeleteObject(w.m_pB1, false); };
    else
      processor.m_OnEvaluate = [&] { w.m_pWeb->ClearWebParameters(); };
    const int nResult = w.Set("P[-1]", "No");
    if (nCase == 0) {
      // The second parameter lost its object: -1, and the third is still written.
      EXPECT_EQ(nResult, -1);
      EXPECT_EQ(w.m_pC->GetParamBool(kZParamObjVisible), false);
    } else {
      // The lists went with the first write's evaluation: the walk ends there.
      EXPECT_EQ(nResult, 7);
      EXPECT_EQ(w.m_pWeb->GetWebParamCount(), 0);
      EXPECT_EQ(w.m_pC->GetParamBool(kZParamObjVisible), true);
    }
    EXPECT_EQ(w.m_pB0->GetParamBool(kZParamObjVisible), false);
    w.m_Framework.GetScheduler()->RemoveProcessor(&processor);
  }
}

}  // namespace

namespace {

TEST_F(CZWebParamTest, APathWriteWhoseEvaluationDeletesItsTargetEndsSafely) {
  // The path's element is bound only for the call: deleting its entity (the
  // object, or the state that goes with it) during the write's evaluation must
  // leave nothing pointing at it.
  const struct {
    const char* szPath;
    const char* szValue;
  } cases[] = {{"C.Visible", "No"}, {"C.Pos", "1 2 3"}, {"C.Ori", "0 90 0"}};
  for (const auto& c : cases) {
    SZWebWorld w;
    CZCallbackProcessor processor;
    w.m_Framework.GetScheduler()->AddProcessor(&processor, true);
    processor.m_OnEvaluate = [&] { w.m_Framework.DeleteObject(w.m_pC, false); };
    EXPECT_EQ(w.Set(c.szPath, c.szValue), 7) << c.szPath;
    EXPECT_EQ(w.Get(c.szPath), "(-12345)") << c.szPath;
    EXPECT_EQ(w.Get("A.B.Pos"), "0.00 0.00 0.00") << c.szPath;
    w.m_Framework.GetScheduler()->RemoveProcessor(&processor);
  }
}

}  // namespace

namespace {

TEST_F(CZWebParamTest, APageWriteDuringAnIdleDragKeepsItsValue) {
  // A drag whose manipulator has nothing to do this pass: the page's edit
  // driver goes with the pass unrun, but the value written stays.
  SZWebWorld w;
  CZGraphTestProcessor drag;
  drag.m_bManipulator = true;
  drag.m_bNeedsUpdate = false;
  CZUpdateScheduler* pScheduler = w.m_Framework.GetScheduler();
  pScheduler->AddProcessor(&drag, true);
  pScheduler->ForceUpdate(true);
  const int nEvaluations = drag.m_nEvaluations;
  EXPECT_EQ(w.Set("C.Pos", "1 2 3"), 7);
  EXPECT_EQ(drag.m_nEvaluations, nEvaluations);
  EXPECT_EQ(w.CountEditDrivers(w.m_pC), 0);
  for (int i = 0; i < 2; ++i) pScheduler->ForceUpdate(true);
  EXPECT_EQ(w.Get("C.Pos"), "1.00 2.00 3.00");
  // The drag moves, then ends.
  drag.m_bNeedsUpdate = true;
  EXPECT_EQ(w.Set("C.Pos", "4 5 6"), 7);
  EXPECT_GT(drag.m_nEvaluations, nEvaluations);
  pScheduler->RemoveProcessor(&drag);
  pScheduler->ForceUpdate(true);
  EXPECT_EQ(w.Get("C.Pos"), "4.00 5.00 6.00");
  EXPECT_EQ(w.CountEditDrivers(w.m_pC), 0);
}

}  // namespace
