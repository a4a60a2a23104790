// Steady-state evaluation allocates nothing: every node keeps its operand
// values, whose payloads are reused once they have their types. Counted by
// replacing the global allocation functions of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZJSNode.h"
#include "CZVector3.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

// The replacements pair malloc with free; the compiler cannot see that pairing
// through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_nCounted{0};
std::atomic<bool> g_bCounting{false};

void* Allocate(std::size_t n) {
  if (g_bCounting.load(std::memory_order_relaxed)) g_nCounted.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// The no-throw forms too (the standard library's temporary buffers take them), so that
// every allocation of this program pairs with the frees above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

long CountAllocations(CZJSNode* pTree, IZUniverseMgr* pUniverse, int nEvaluations) {
  CZTypedValue out;
  pTree->Evaluate(true, out, pUniverse);
  pTree->Evaluate(true, out, pUniverse);
  g_nCounted = 0;
  g_bCounting = true;
  for (int i = 0; i < nEvaluations; ++i)
    if (!ZScriptSucceeded(pTree->Evaluate(true, out, pUniverse))) ADD_FAILURE() << "evaluation failed";
  g_bCounting = false;
  return g_nCounted.load();
}

}  // namespace

TEST(CZJSNodeAllocationTest, ScalarAndVectorTreesAllocateNothingOnceWarm) {
  CZFakeUniverseMgr universe;
  CZClock clock;
  universe.m_pClock = &clock;
  CZScriptTestEntity entity;
  entity.Param(1).SetFloat(0.5f);
  entity.Param(2).SetVector3(CZVector3(1, 2, 3));
  entity.Param(3).SetOriEuler(CZVector3(0.1f, 0.2f, 0.3f));

  // sin(x * 2 + 1) > 0.5 ? abs(x - 3) : max(x, 2, -x)
  CZJSNode* pScalar = ZTCond(
      ZTOp(kZClassJSRelExpr, 1,
           ZTFunc(27, ZTOp(kZClassJSAddExpr, 0, ZTOp(kZClassJSMulExpr, 0, ZTWorld(&entity, 1), ZTLong(2)),
                           ZTFloat(1))),
           ZTFloat(0.5f)),
      ZTFunc(13, ZTOp(kZClassJSAddExpr, 1, ZTWorld(&entity, 1), ZTFloat(3))),
      ZTMinMax(23, {ZTWorld(&entity, 1), ZTLong(2), ZTOp(kZClassJSUnaryExpr, 6, ZTWorld(&entity, 1))}));
  EXPECT_EQ(CountAllocations(pScalar, &universe, 100), 0);
  ZDeleteScriptTree(pScalar);

  // -(v * 0.5 + [x, 1, 2]) * rot, its length, a velocity and the rotation's axis.
  CZJSNode* pVector =
      ZTList(ZTFunc(0, ZTOp(kZClassJSMulExpr, 0,
                            ZTOp(kZClassJSUnaryExpr, 6,
                                 ZTOp(kZClassJSAddExpr, 0,
                                      ZTOp(kZClassJSMulExpr, 0, ZTWorld(&entity, 2), ZTFloat(0.5f)),
                                      ZTVec3(ZTWorld(&entity, 1), ZTFloat(1), ZTFloat(2)))),
                            ZTWorld(&entity, 3))),
             ZTList(ZTCache(kZJSCacheVelocity, ZTWorld(&entity, 2)), ZTWorld(&entity, 3, 8)));
  EXPECT_EQ(CountAllocations(pVector, &universe, 100), 0);
  ZDeleteScriptTree(pVector);
}
