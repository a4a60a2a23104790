/*
 * Checks the managers that keep plain lists of data maps and processors: lookups by name, removal
 * of duplicates, and the hand-over of a geometry between a driver, a deformer and a copy
 * processor. Lookups return the first eligible entry in the order of adding. For the switching
 * tests the fixture links three processors to one geometry, and the outcome depends on their
 * enabled flags and on the order in which they were linked as writers. Calls that reach the fake
 * framework are counted, so a test can also show that nothing was switched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "CZAnimationMgr.h"
#include "CZFakeUniverseMgr.h"
#include "CZGeomModelingMgr.h"
#include "CZObjectRegistry.h"
#include "IZMediaMapNames.h"
#include "ZFrameworkTestDoubles.h"

namespace {

constexpr int32_t kGeometry = 22;
constexpr int32_t kGeomDriver = 90;
constexpr int32_t kGeomModifier = 109;
constexpr int32_t kCopyGeometry = 113;

TEST(CZGeomModelingMgrTest, NameLookupSkipsGeometriesWithoutStreamNames) {
  CZGeomModelingMgr mgr;
  CZTestDataMap unnamed(kGeometry);
  // The false argument makes this map ineligible for name lookup. It carries the same name as the
  // next two and is added before them, so finding &named proves it was skipped rather than merely
  // outranked.
  CZTestDataMap transient(kGeometry, false);
  CZTestDataMap named(kGeometry);
  CZTestDataMap twin(kGeometry);
  transient.SetName("Hull");
  named.SetName("Hull");
  twin.SetName("Hull");
  mgr.AddGeometry(&unnamed);
  mgr.AddGeometry(&transient);
  mgr.AddGeometry(&named);
  mgr.AddGeometry(&twin);
  EXPECT_EQ(mgr.FindGeometryByName("Hull"), &named);
  EXPECT_EQ(mgr.FindGeometryByName("hull"), nullptr);
  // An empty name must not match the unnamed map that is in the list.
  EXPECT_EQ(mgr.FindGeometryByName(""), nullptr);
  EXPECT_EQ(mgr.FindGeometryByName(nullptr), nullptr);
  mgr.RemoveGeometry(&named);
  EXPECT_EQ(mgr.FindGeometryByName("Hull"), &twin);
  mgr.RemoveGeometry(&named);  // absent: nothing
  // Four were added and one removed; the second removal of the same geometry changed nothing.
  EXPECT_EQ(mgr.GetGeometries().GetCount(), 3);
}

// A geometry animated by a driver listed before its deformer, with the
// copy-geometry processor that feeds the deformer.
class CZGeomSwitchingTest : public testing::Test {
 protected:
  // The driver is linked first, which makes the writer order driver, deformer, copy. That order is
  // a precondition of the hand-over. The driver is left disabled so that each test decides when it
  // comes on.
  void SetUp() override {
    m_Mgr.Bind(&m_Framework);
    m_Driver.WriteTo(&m_Geometry);
    for (CZTestProcessor* p : {&m_Deformer, &m_Copy}) {
      p->m_pTarget = &m_Geometry;
      p->WriteTo(&m_Geometry);
    }
    m_Deformer.SetEnabledFlag(true);
    m_Copy.SetEnabledFlag(true);
  }
  // Resets the processors while the geometry they are linked to still exists.
  void TearDown() override {
    m_Driver.Reset();
    for (CZTestProcessor* p : {&m_Deformer, &m_Copy}) p->Reset();
  }

  CZFakeUniverseMgr m_Framework;
  CZGeomModelingMgr m_Mgr;
  CZTestDataMap m_Geometry{kGeometry};
  CZTestGeomDriver m_Driver;
  CZTestProcessor m_Deformer{kGeomModifier, true};
  CZTestProcessor m_Copy{kCopyGeometry};
};

TEST_F(CZGeomSwitchingTest, EnablingTheDriverHandsTheGeometryToTheDeformer) {
  // The flag is set before the manager is told, since recording acts on the driver's current
  // state. The deformer then evaluates always, and the copy processor is switched off through one
  // framework call.
  m_Driver.SetEnabledFlag(true);
  m_Mgr.RecordProcessor(&m_Driver);
  EXPECT_TRUE(m_Deformer.GetAlwaysEvaluate());
  EXPECT_EQ(m_Framework.m_nDisableCalls, 1);
  EXPECT_FALSE(m_Copy.IsEnabled());

  // The reverse path: disable, then forget. The deformer loses its always-evaluate state but is
  // left pending, and the copy processor returns through one enable call.
  m_Driver.SetEnabledFlag(false);
  m_Mgr.ForgetProcessor(&m_Driver);
  EXPECT_FALSE(m_Deformer.GetAlwaysEvaluate());
  EXPECT_TRUE(m_Deformer.IsEvaluationPending());
  EXPECT_EQ(m_Framework.m_nEnableCalls, 1);
  EXPECT_TRUE(m_Copy.IsEnabled());
}

// The same driver steps as in the hand-over test, but with the deformer off there is nothing to
// take over the geometry, so the copy processor keeps running.
TEST_F(CZGeomSwitchingTest, WithoutAnEnabledDeformerNothingSwitches) {
  m_Deformer.SetEnabledFlag(false);
  m_Driver.SetEnabledFlag(true);
  m_Mgr.RecordProcessor(&m_Driver);
  EXPECT_FALSE(m_Deformer.GetAlwaysEvaluate());
  EXPECT_EQ(m_Framework.m_nDisableCalls, 0);
  // The deformer going away flags the still-enabled copy for evaluation.
  m_Mgr.ForgetProcessor(&m_Deformer);
  EXPECT_TRUE(m_Copy.IsEvaluationPending());
  EXPECT_EQ(m_Framework.m_nEnableCalls, 0);
}

TEST_F(CZGeomSwitchingTest, ADriverAfterTheDeformerLeavesTheCopyRunning) {
  // Writers in the order deformer, copy, driver.
  m_Driver.Reset();
  // The old links are dropped before relinking, because the new order would not hold with earlier
  // ones still in place. Apart from this order the setup matches the successful hand-over.
  for (CZTestProcessor* p : {&m_Deformer, &m_Copy}) p->Reset();
  for (CZTestProcessor* p : {&m_Deformer, &m_Copy}) p->WriteTo(&m_Geometry);
  m_Driver.WriteTo(&m_Geometry);
  m_Driver.SetEnabledFlag(true);
  m_Mgr.RecordProcessor(&m_Driver);
  EXPECT_FALSE(m_Deformer.GetAlwaysEvaluate());
  EXPECT_EQ(m_Framework.m_nDisableCalls, 0);
  EXPECT_TRUE(m_Copy.IsEnabled());
}

TEST_F(CZGeomSwitchingTest, ProcessorsOfOtherKindsOrWithoutATargetAreIgnored) {
  CZTestProcessor other(1060);
  other.m_pTarget = &m_Geometry;
  other.SetEnabledFlag(true);
  // An enabled driver already sits on the geometry with an enabled deformer, but is never
  // recorded. Wrongly accepting one of the candidates below could therefore show up as a switch.
  m_Driver.SetEnabledFlag(true);
  m_Mgr.RecordProcessor(&other);
  m_Mgr.RecordProcessor(nullptr);
  // Enabled but never linked to anything, so it has no geometry to offer.
  CZTestGeomDriver lost;
  lost.SetEnabledFlag(true);
  m_Mgr.RecordProcessor(&lost);
  CZTestProperty notGeometry;
  CZTestGeomDriver elsewhere;
  elsewhere.m_pTarget = &notGeometry;
  m_Mgr.RecordProcessor(&elsewhere);
  // Drops the pointer to the local property before both go out of scope.
  elsewhere.m_pTarget = nullptr;
  // A processor of class 90 that is no animation driver has no target to offer.
  CZTestProcessor impostor(kGeomDriver);
  // Even with a target set, the class number alone is not enough to be treated as a driver.
  impostor.m_pTarget = &m_Geometry;
  EXPECT_EQ(CZGeomModelingMgr::GetSwitchTarget(&impostor), nullptr);
  EXPECT_FALSE(m_Deformer.GetAlwaysEvaluate());
  EXPECT_EQ(m_Framework.m_nDisableCalls, 0);
  EXPECT_EQ(CZGeomModelingMgr::GetSwitchTarget(&m_Deformer), &m_Geometry);
  EXPECT_EQ(CZGeomModelingMgr::GetSwitchTarget(&m_Driver), &m_Geometry);
  // The copy processor has the geometry as its m_pTarget too, yet it is the one being switched and
  // does not start a switch, so it reports none.
  EXPECT_EQ(CZGeomModelingMgr::GetSwitchTarget(&m_Copy), nullptr);
}

TEST_F(CZGeomSwitchingTest, DependentsOfAnEntityAreFlaggedPending) {
  CZTestProcessor reader;
  // Covers the reading side; the fixture's three processors are writers. Both kinds count as
  // dependents. The reset at the end unlinks this local while the geometry is still alive.
  reader.ReadFrom(&m_Geometry);
  m_Mgr.FlagDependentsPending(nullptr);
  m_Mgr.FlagDependentsPending(&m_Geometry);
  for (CZTestProcessor* p : {&m_Deformer, &m_Copy, &reader}) EXPECT_TRUE(p->IsEvaluationPending());
  EXPECT_TRUE(m_Driver.IsEvaluationPending());
  reader.Reset();
}

// Answers name queries from tables filled by the test. A movie counts as coming from a URL just by
// having an entry in m_URLs.
class CZTableMediaNames : public IZMediaMapNames {
 public:
  const char* GetSoundSourceName(CZDataMap* pSound) override { return Find(m_Sources, pSound); }
  bool IsMovieFromURL(CZDataMap* pMovie) override { return m_URLs.count(pMovie) > 0; }
  const char* GetMovieURL(CZDataMap* pMovie) override { return Find(m_URLs, pMovie); }
  const char* GetMovieName(CZDataMap* pMovie) override { return Find(m_Names, pMovie); }

  // Returns null for a map without an entry. Otherwise the pointer refers to the string stored in
  // the table and stays valid until that entry is changed or erased.
  static const char* Find(const std::map<CZDataMap*, std::string>& table, CZDataMap* p) {
    auto it = table.find(p);
    return it == table.end() ? nullptr : it->second.c_str();
  }
  std::map<CZDataMap*, std::string> m_Sources, m_URLs, m_Names;
};

TEST(CZObjectRegistryTest, MediaMapsAreFoundByTheirNames) {
  CZTableMediaNames names;
  // The name source is global, so the previous one is kept and put back at the end of the test.
  IZMediaMapNames* pOld = ZSetMediaMapNames(&names);
  CZObjectRegistry registry;
  CZTestDataMap silent(130);
  CZTestDataMap bell(130);
  CZTestDataMap bellAgain(130);
  CZTestDataMap fromURL(128);
  CZTestDataMap local(128);
  names.m_Sources[&bell] = "bell.wav";
  names.m_Sources[&bellAgain] = "bell.wav";
  names.m_URLs[&fromURL] = "http://example.org/intro.mov";
  // Shares its name with the local movie and is registered earlier, so a lookup that ignored the
  // URL rule would return this one.
  names.m_Names[&fromURL] = "intro";
  names.m_Names[&local] = "intro";
  for (CZDataMap* p : {&silent, &bell, &bellAgain}) registry.AddSound(p);
  registry.AddMovie(&fromURL);
  registry.AddMovie(&local);

  EXPECT_EQ(registry.FindSoundByName("bell.wav"), &bell);
  EXPECT_EQ(registry.FindSoundByName("gong.wav"), nullptr);
  EXPECT_EQ(registry.FindSoundByName(""), nullptr);
  EXPECT_EQ(registry.FindSoundByName(nullptr), nullptr);
  EXPECT_EQ(registry.FindMovieByURL("http://example.org/intro.mov"), &fromURL);
  // A name matches only a movie that was not loaded from a URL.
  EXPECT_EQ(registry.FindMovieByName("intro"), &local);
  EXPECT_EQ(registry.FindMovieByURL("intro"), nullptr);
  EXPECT_EQ(registry.FindMovieByName(nullptr), nullptr);
  EXPECT_EQ(registry.FindMovieByURL(""), nullptr);
  registry.RemoveSound(&bell);
  // With the first holder of the name gone, the later duplicate becomes visible.
  EXPECT_EQ(registry.FindSoundByName("bell.wav"), &bellAgain);
  registry.RemoveMovie(&local);
  // The movie from the URL is still registered under this name but stays out of reach by name.
  EXPECT_EQ(registry.FindMovieByName("intro"), nullptr);

  // Without a reader installed no name matches.
  ZSetMediaMapNames(nullptr);
  EXPECT_EQ(registry.FindSoundByName("bell.wav"), nullptr);
  ZSetMediaMapNames(pOld);
}

TEST(CZAnimationMgrTest, ListsAppendAndDropTheFirstEqualEntry) {
  CZAnimationMgr mgr;
  CZTestDataMap keyed(131);
  CZTestProcessor driver(82);
  mgr.AddKeyedMap(&keyed);
  // Duplicates are kept, so the count is 2 and one removal takes away one of them.
  mgr.AddKeyedMap(&keyed);
  mgr.AddAnimProcessor(&driver);
  EXPECT_EQ(mgr.GetKeyedMaps().GetCount(), 2);
  mgr.RemoveKeyedMap(&keyed);
  EXPECT_EQ(mgr.GetKeyedMaps().GetCount(), 1);
  mgr.RemoveAnimProcessor(&driver);
  // Removing from the now empty list is harmless.
  mgr.RemoveAnimProcessor(&driver);
  EXPECT_EQ(mgr.GetAnimProcessors().GetCount(), 0);
}

}  // namespace
