/*
 * Checks counted lifetime and type queries by class number. CZProbe reports its final release and
 * its destruction into an SZCounters that the test owns, because both must be read after the probe
 * has deleted itself. A new object starts at count 0, so its holder has to call AddRef before
 * sharing it.
 */
#include "CZRefCounted.h"

#include <gtest/gtest.h>

#include "CZIdentifiedClass.h"

namespace {

struct SZCounters {
  int m_nFinalReleases = 0;
  int m_nDestroyed = 0;
};

class CZProbe : public CZRefCounted {
 public:
  explicit CZProbe(SZCounters* p) : m_pCounters(p) {}

 protected:
  void OnFinalRelease() override { ++m_pCounters->m_nFinalReleases; }
  // Being protected, the destructor leaves deletion to Release: test code can neither delete a
  // probe directly nor put one on the stack.
  ~CZProbe() override { ++m_pCounters->m_nDestroyed; }

 private:
  SZCounters* m_pCounters;
};

}  // namespace

TEST(CZRefCountedTest, LastReleaseRunsTheHookOnceAndDeletes) {
  SZCounters c;
  CZProbe* p = new CZProbe(&c);
  EXPECT_EQ(p->GetRefCount(), 0);
  p->AddRef();
  p->AddRef();
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(c.m_nFinalReleases, 0);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(c.m_nFinalReleases, 1);
  EXPECT_EQ(c.m_nDestroyed, 1);
}

TEST(CZRefCountedTest, ReleaseAtZeroDeletesAtOnce) {
  SZCounters c;
  CZProbe* p = new CZProbe(&c);
  // No AddRef came first, yet the count returned is 0 and not -1, and the hook still runs before
  // the object goes.
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(c.m_nFinalReleases, 1);
  EXPECT_EQ(c.m_nDestroyed, 1);
}

namespace {
class CZShapeBase : public CZIdentifiedClass {
  ZDECLARE_CLASS_ID(500, CZIdentifiedClass)
};
class CZShapeLeaf : public CZShapeBase {
  ZDECLARE_CLASS_ID(501, CZShapeBase)
};
}  // namespace

TEST(CZIdentifiedClassTest, IsKindOfAnswersForEveryAncestor) {
  CZShapeLeaf leaf;
  CZShapeBase base;
  EXPECT_EQ(leaf.GetClassID(), 501);
  EXPECT_TRUE(leaf.IsKindOf(501));
  EXPECT_TRUE(leaf.IsKindOf(500));
  EXPECT_TRUE(leaf.IsKindOf(kZClassIdentifiedClass));
  EXPECT_FALSE(leaf.IsKindOf(502));
  EXPECT_FALSE(base.IsKindOf(501));
  EXPECT_EQ(leaf.GetSelf(), &leaf);
  CZIdentifiedClass* p = &base;
  // A cast to a kind the object lacks gives null, just as a null pointer does, so one null check
  // covers both.
  EXPECT_EQ(ZKindCast<CZShapeLeaf>(p), nullptr);
  EXPECT_EQ(ZKindCast<CZShapeBase>(p), &base);
  EXPECT_EQ(ZKindCast<CZShapeBase>(static_cast<CZIdentifiedClass*>(nullptr)), nullptr);
}
