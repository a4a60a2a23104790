/*
 * Tests the script map: how it holds a tree, tells its owners about changes, and saves and loads
 * itself in two parts, one for flags, source text and tree and one for the references of that
 * tree. The fixture supplies a fake universe that maps a stream address to a test entity, plus
 * helpers that turn the data part into bytes and back for a chosen version and stream mode. A
 * recording owner logs the change hooks, which reach it through a cast function registered for its
 * class id. The last two tests cover the registration of the script classes and their creation
 * through the entity factory, whose previous creators they put back.
 */
#include "CZScriptMap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CZCustomAction.h"
#include "CZCustomSensor.h"
#include "CZEntityFactory.h"
#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZOStream.h"
#include "IZScriptMapOwner.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZScriptStream.h"
#include "ZScriptTestDescribe.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An owner of a class outside this library, known through the registry.
class CZHookRecorder : public CZScriptTestEntity, public IZScriptMapOwner {
  // The id under which the fixture registers CastRecorder; without that entry the map has no way
  // to get from this entity to its hook interface.
  ZDECLARE_CLASS_ID(9301, CZScriptTestEntity)

 public:
  // Logs B before and A after a change, followed by 1 or 0 for whether the map holds a tree at
  // that moment. Replacing nothing by a tree thus reads "B0 A1 ".
  void OnScriptTreeChanging(CZScriptMap* pMap) override { m_Log += pMap->HasScript() ? "B1 " : "B0 "; }
  void OnScriptTreeChanged(CZScriptMap* pMap) override { m_Log += pMap->HasScript() ? "A1 " : "A0 "; }
  void OnScriptMapDeleted(CZScriptMap*) override { m_Log += "D "; }
  std::string m_Log;
};

// The cast goes down to the concrete class first, and the return then converts to the interface,
// which is a second base and may lie at another address. It is valid only for entities of that
// very class, hence the registration by class id.
IZScriptMapOwner* CastRecorder(CZEntity* p) {
  return static_cast<CZHookRecorder*>(p);
}

// Members are destroyed in reverse order, so the map declared last goes first, while the entity
// and universe its tree may refer to still exist.
class CZScriptMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Map.SetUniverseMgr(&m_Universe);
    // The address must be set on the entity and mapped in the universe alike: writing references
    // needs the first, resolving them on reading needs the second.
    m_Entity.SetStreamAddress(0x00020001);
    m_Universe.MapAddress(0x00020001, &m_Entity);
    m_Entity.Param(1).SetFloat(2.0f);
    ZRegisterScriptMapOwnerClass(CZHookRecorder::kClassID, &CastRecorder);
  }
  // The registry outlives the fixture, so the entry is cleared with a null function after each
  // test.
  void TearDown() override { ZRegisterScriptMapOwnerClass(CZHookRecorder::kClassID, nullptr); }

  // Returns the data part only; references go through WriteReferences. Always written as version
  // 5.0.94, so tests of older versions alter these bytes by hand.
  Bytes WriteData(CZScriptMap& map, int32_t nMode = 0) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 94, 0);
    out.SetStreamMode(nMode);
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_GE(map.WriteData(out), 0);
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
  }
  // The defaults match WriteData, so a plain round trip needs no version. The raw result code is
  // returned for tests that expect a failure.
  int ReadData(CZScriptMap& map, const Bytes& bytes, int nMajor = 5, int nMinor = 0, int nBuild = 94,
               int32_t nMode = 0) {
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(static_cast<int16_t>(nMajor), static_cast<int16_t>(nMinor), static_cast<int16_t>(nBuild),
                  0);
    in.SetStreamMode(nMode);
    return map.ReadData(in);
  }

  CZFakeUniverseMgr m_Universe;
  CZScriptTestEntity m_Entity;
  CZScriptMap m_Map;
};

}  // namespace

// An empty map is a normal state and not an error: evaluation gives 0, there are no unresolved
// references, and both reference calls report that there is nothing to do, even on a stream
// without a byte.
TEST_F(CZScriptMapTest, WithoutATreeNothingEvaluatesOrReferences) {
  CZTypedValue out;
  EXPECT_EQ(m_Map.Evaluate(out), 0);
  EXPECT_FALSE(m_Map.HasScript());
  EXPECT_TRUE(m_Map.AreRefsResolved());
  EXPECT_EQ(m_Map.GetReadRefCount(), 0);
  EXPECT_EQ(m_Map.GetWrittenRefCount(), 0);
  EXPECT_FALSE(m_Map.ReferencesParam(&m_Entity, kZParamAll));
  CZOMemoryStream out1;
  EXPECT_EQ(m_Map.WriteReferences(out1), kZNothingToDo);
  CZIMemoryStream in(nullptr, 0);
  EXPECT_EQ(m_Map.ReadReferences(in), kZNothingToDo);
  EXPECT_TRUE(m_Map.IsKindOf(kZClassDataMap));
  EXPECT_TRUE(m_Map.IsKindOf(kZClassIOEntity));
  EXPECT_TRUE(m_Map.IsKindOf(kZClassEntity));
  EXPECT_FALSE(m_Map.IsKindOf(kZClassCustomSensor));
  EXPECT_EQ(m_Map.GetChunkTag(), 20400);
  EXPECT_EQ(m_Map.GetChunkVersion(), 20401);
}

TEST_F(CZScriptMapTest, OwnerHooksRunOnceBeforeAndOnceAfterEachChange) {
  CZHookRecorder recorder;
  CZScriptTestEntity stranger;  // an owner of another class is left alone
  m_Map.AddOwner(&stranger);
  m_Map.AddOwner(&recorder);
  m_Map.SetScriptTree(ZTWorld(&m_Entity, 1));
  EXPECT_EQ(recorder.m_Log, "B0 A1 ");
  // Cleared between steps so that the next comparison sees the hooks of one change only.
  recorder.m_Log.clear();
  m_Map.SetScriptTree(ZTFloat(1));
  EXPECT_EQ(recorder.m_Log, "B1 A1 ");

  // Reading the references calls them around the read.
  m_Map.SetScriptTree(ZTWorld(&m_Entity, 1));
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(m_Map.WriteReferences(out), 0);
  // Cleared after the tree was set and its references written, so the log holds just what the read
  // causes. The tree stays in place during the read, hence 1 on both sides.
  recorder.m_Log.clear();
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  EXPECT_GE(m_Map.ReadReferences(in), 0);
  EXPECT_EQ(recorder.m_Log, "B1 A1 ");
  recorder.m_Log.clear();
  m_Map.SetScriptTree(nullptr);
  EXPECT_EQ(recorder.m_Log, "B1 A0 ");
  EXPECT_FALSE(m_Map.HasScript());
}

TEST_F(CZScriptMapTest, DataPartByVersionAndMode) {
  m_Map.SetScriptTree(ZTFloat(2.5f));
  m_Map.SetParamBool(kZParamScriptConvertUnits, false);
  m_Map.SetSource("2.5");
  // Later than 4.5.3: two packed flags (convert units, tree present), then the tree.
  const Bytes plain = WriteData(m_Map);
  // One flag byte plus the 12 bytes of a float literal.
  ASSERT_EQ(plain.size(), 13u);
  // Bit 0 is convert units, switched off above, and bit 1 says that a tree follows: 0 + 2 = 0x02.
  EXPECT_EQ(plain[0], 0x02);
  CZScriptMap copy;
  copy.SetUniverseMgr(&m_Universe);
  EXPECT_GE(ReadData(copy, plain), 0);
  EXPECT_TRUE(copy.HasScript());
  EXPECT_FALSE(copy.GetParamBool(kZParamScriptConvertUnits));
  EXPECT_TRUE(copy.GetSource().IsEmpty());

  // Stream mode 1 carries the source text first.
  const Bytes withSource = WriteData(m_Map, 1);
  // The 13 bytes from before plus "2.5" and its terminating zero, which is what ends the string
  // read from the front of the data on the next line.
  ASSERT_EQ(withSource.size(), 17u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(withSource.data())), "2.5");
  CZScriptMap copy1;
  EXPECT_GE(ReadData(copy1, withSource, 5, 0, 94, 1), 0);
  EXPECT_STREQ(copy1.GetSource().GetText(), "2.5");
  EXPECT_TRUE(copy1.HasScript());

  // Up to 4.5.3 one flag byte says whether a tree follows; units stay converted.
  Bytes old = plain;
  // In the old layout 1 means that a tree follows. Read as a newer version, the same byte would
  // mean units converted and no tree.
  old[0] = 0x01;
  CZScriptMap copyOld;
  copyOld.SetUniverseMgr(&m_Universe);
  EXPECT_GE(ReadData(copyOld, old, 4, 5, 3), 0);
  EXPECT_TRUE(copyOld.HasScript());
  EXPECT_TRUE(copyOld.GetParamBool(kZParamScriptConvertUnits));
  CZTypedValue out;
  EXPECT_EQ(copyOld.Evaluate(out), 1);
  EXPECT_EQ(ZTDescribe(out), "f:2.5");

  // A tree that fails to read is not stored: the map keeps the one it had.
  Bytes broken = plain;
  // Zeroes the high byte of the literal's closing tag, turning 0x5003 into 0x0003, so the error
  // shows up only after the literal's value has been read.
  broken[broken.size() - 1] = 0x00;
  EXPECT_EQ(ReadData(copy, broken), kZReadError);
  EXPECT_TRUE(copy.HasScript());
  // A truncated source text fails the read.
  EXPECT_LT(ReadData(copy1, Bytes({'2', '.'}), 5, 0, 94, 1), 0);
}

// One unbound operand is enough to make the whole tree count as unresolved. The map then writes
// the flag byte alone, with bit 0 for convert units and bit 1 clear, and no references, so both
// parts agree that there is no tree.
TEST_F(CZScriptMapTest, AnUnresolvedTreeIsNotWritten) {
  m_Map.SetScriptTree(ZTOp(kZClassJSAddExpr, 0, ZTUnbound(), ZTFloat(1)));
  EXPECT_FALSE(m_Map.AreRefsResolved());
  EXPECT_EQ(WriteData(m_Map), Bytes({0x01}));
  CZOMemoryStream out;
  EXPECT_EQ(m_Map.WriteReferences(out), kZNothingToDo);
  EXPECT_EQ(out.GetSize(), 0);
}

// The flag is a setting of the map and not of its tree: it starts as true, can be changed through
// the generic parameter calls, and Reset drops the tree but leaves it alone.
TEST_F(CZScriptMapTest, ConvertUnitsFlagThroughTheParameterInterface) {
  EXPECT_TRUE(m_Map.GetParamBool(kZParamScriptConvertUnits));
  CZTypedValue v;
  v.SetBool(false);
  m_Map.SetParamValue(kZParamScriptConvertUnits, v);
  EXPECT_FALSE(m_Map.GetConvertUnits());
  m_Map.SetScriptTree(ZTFloat(1));
  m_Map.Reset();
  EXPECT_FALSE(m_Map.HasScript());
  EXPECT_FALSE(m_Map.GetConvertUnits()) << "the flag survives a reset";
}

// Entity and parameter must match as a pair: id 5 occurs in the tree, but on the other entity, so
// asking for it on the first one gives false. The wildcard stands for any parameter of the given
// entity; a null entity matches nothing even then.
TEST_F(CZScriptMapTest, ReferencesParamMatchesIdsAndTheWildcard) {
  CZScriptTestEntity other;
  m_Map.SetScriptTree(ZTOp(kZClassJSAddExpr, 0, ZTWorld(&m_Entity, 1), ZTWorld(&other, 5)));
  EXPECT_TRUE(m_Map.ReferencesParam(&m_Entity, 1));
  EXPECT_FALSE(m_Map.ReferencesParam(&m_Entity, 5));
  EXPECT_TRUE(m_Map.ReferencesParam(&m_Entity, kZParamAll));
  EXPECT_TRUE(m_Map.ReferencesParam(&other, 5));
  EXPECT_FALSE(m_Map.ReferencesParam(nullptr, kZParamAll));
  // The tree refers to a local entity that is destroyed before the fixture's map, so it is dropped
  // here first.
  m_Map.SetScriptTree(nullptr);
}

TEST_F(CZScriptMapTest, ATextParameterAboveTheLimitFailsTheEvaluation) {
  // One character above the limit, the shortest text that has to fail.
  const std::string over(kZScriptMaxTextLength + 1, 'c');
  m_Entity.Param(3).SetString(over.c_str());
  m_Map.SetScriptTree(ZTWorld(&m_Entity, 3));
  CZTypedValue out;
  EXPECT_FALSE(ZScriptSucceeded(m_Map.Evaluate(out)));
  // The tree is not rebuilt: the same identifier reads the parameter's current text on the next
  // evaluation, so the failure does not stick.
  m_Entity.Param(3).SetString("short");
  EXPECT_TRUE(ZScriptSucceeded(m_Map.Evaluate(out)));
  m_Map.SetScriptTree(nullptr);
}

// A map without a universe returns 0, the same as one without a tree. The tree is kept, and
// setting the universe later is enough to make it evaluate.
TEST_F(CZScriptMapTest, EvaluationNeedsAFramework) {
  CZScriptMap map;
  map.SetScriptTree(ZTFloat(1));
  CZTypedValue out;
  EXPECT_EQ(map.Evaluate(out), 0);
  map.SetUniverseMgr(&m_Universe);
  EXPECT_EQ(map.Evaluate(out), 1);
}

namespace {
// The registration callback is a plain function without a context argument, so it has to collect
// its results in a global; the test clears it before use.
std::map<int32_t, ZEntityCreator> g_Registered;
void Record(int32_t nClassID, ZEntityCreator pfnCreate) {
  g_Registered[nClassID] = pfnCreate;
}
}  // namespace

TEST(ZRegisterBehaviourClassesTest, RegistersTheScriptClasses) {
  g_Registered.clear();
  ZRegisterBehaviourClasses(&Record);
  for (int32_t nClassID : {kZClassScriptMap, kZClassCustomSensor, kZClassCustomAction}) {
    // Checked before the subscripts below, which would insert a null creator for an absent id.
    ASSERT_TRUE(g_Registered.count(nClassID)) << nClassID;
    ASSERT_NE(g_Registered[nClassID], nullptr) << nClassID;
    CZEntity* pEntity = g_Registered[nClassID]();
    EXPECT_EQ(pEntity->GetClassID(), nClassID);
    delete pEntity;
  }
}

TEST(ZRegisterBehaviourClassesTest, TheFactoryCreatesTheScriptClassesByChunkTag) {
  // The factory's registrations are static, so the creators found before the test are saved in the
  // order script map, sensor, action and restored by index at the end.
  const ZEntityCreator previous[] = {CZEntityFactory::FindCreator(kZClassScriptMap),
                                     CZEntityFactory::FindCreator(kZClassCustomSensor),
                                     CZEntityFactory::FindCreator(kZClassCustomAction)};
  ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
  CZEntityFactory factory;
  CZDataMap* pMap = nullptr;
  CZAction* pAction = nullptr;
  CZSensor* pSensor = nullptr;
  // Creation goes by chunk tag and not by class id, so this also covers the step from a tag to the
  // registered class. The caller owns the new objects.
  EXPECT_EQ(factory.CreateDataMapByTag(kZChunkScriptMap, &pMap), kZOk);
  EXPECT_EQ(factory.CreateActionByTag(kZChunkCustomAction, &pAction), kZOk);
  EXPECT_EQ(factory.CreateSensorByTag(kZChunkCustomSensor, &pSensor), kZOk);
  EXPECT_NE(ZKindCast<CZScriptMap>(pMap), nullptr);
  EXPECT_NE(ZKindCast<CZCustomAction>(pAction), nullptr);
  EXPECT_NE(ZKindCast<CZCustomSensor>(pSensor), nullptr);
  delete pMap;
  delete pAction;
  delete pSensor;
  // The process-wide factory is left as it was found.
  CZEntityFactory::RegisterClass(kZClassScriptMap, previous[0]);
  CZEntityFactory::RegisterClass(kZClassCustomSensor, previous[1]);
  CZEntityFactory::RegisterClass(kZClassCustomAction, previous[2]);
}
