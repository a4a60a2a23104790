// Evaluations per second of 50-node script trees (a scalar and a vector one)
// against hand-written C++ computing the same value, and the scalar tree
// against muparser when it is installed. Every benchmark also counts the heap
// allocations of its steady state, which must be zero for the script trees.
// The *_Ratios benchmarks time short batches of each contender in turn in one
// loop, so that the load of a shared machine falls on all of them alike; their
// counters x_hand and x_muparser are the script's time over the other's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "CZIOEntity.h"
#include "CZJSNode.h"
#include "CZTypedValue.h"
#include "CZVector3.h"
#include "ZScriptValue.h"

#if defined(QV_HAVE_MUPARSER)
#include <muParser.h>
#endif

// --- Allocation count ---------------------------------------------------------

// The replacements pair malloc with free; the compiler cannot see that pairing
// through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Builds script trees from single nodes, evaluates them on an entity whose parameters move a
// little before each evaluation, and runs the same arithmetic in plain C++ on values from such an
// entity. The replaced operator new adds to this counter, so two readings around a loop show
// whether anything in it took heap memory. Each script benchmark evaluates its tree once before
// the first reading, takes the second before it fills in its results, and deletes the tree last.
// The count covers the whole process, not one thread or one tree.
std::atomic<int64_t> g_nAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  // Relaxed order is enough: only the total matters, and no other data is published through the
  // counter.
  g_nAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, while operator new must give
  // a real pointer even for size 0. Hence at least one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  // Counts for itself instead of calling the plain form, so an array allocation adds one and not
  // two.
  g_nAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
// The sized forms must be replaced along with the others, since the compiler may choose them; free
// needs no size.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

constexpr int32_t kParamX = 1, kParamY = 2, kParamV = 3, kParamW = 4;
constexpr float kC[8] = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f};

// Two float and two 3-vector parameters that the trees read.
class CZBenchEntity : public CZIOEntity {
  ZDECLARE_CLASS_ID(9201, CZIOEntity)

 public:
  // The entity answers no to each of these kinds; it exists only to supply parameters to the
  // trees.
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  bool IsReservedKind() const override { return false; }
  int GetChunkTag() const override { return 0; }
  int GetChunkVersion() const override { return 1; }
  // Must agree with the getters below: X and Y are floats, and any other ID is reported as a
  // 3-vector.
  uint32_t GetParamType(int32_t nParamID) override {
    return nParamID == kParamX || nParamID == kParamY ? kZValueFloat : kZValueVct3;
  }
  float GetParamFloat(int32_t nParamID, int32_t) override { return nParamID == kParamX ? m_fX : m_fY; }
  void GetParamVct3(int32_t nParamID, int32_t, CZVector3& out) override {
    out = nParamID == kParamV ? m_V : m_W;
  }

  // Public, so that the benchmarks can change the values directly between evaluations.
  float m_fX = 0.3f, m_fY = 0.7f;
  CZVector3 m_V{0.1f, 0.2f, 0.3f}, m_W{-0.4f, 0.5f, 0.6f};
};

CZJSNode* Literal(float f) {
  // The cast is unchecked and relies on the class ID passed to the factory; the two must be
  // changed together.
  auto* p = static_cast<CZJSNode_Literal*>(ZCreateScriptNode(kZClassJSLiteral));
  p->GetValue().SetFloat(f);
  return p;
}

CZJSNode* World(CZEntity* pEntity, int32_t nParamID) {
  auto* p = static_cast<CZJSNode_WorldIdentifier*>(ZCreateScriptNode(kZClassJSWorldIdentifier));
  // Evaluate is given no entity, so this binding is how the leaf finds its value. The entity must
  // outlive the last evaluation of the tree.
  p->Bind(pEntity, nParamID, 0);
  return p;
}

// Operands become children in the order a, b. A null b leaves a single child, which is how the
// unary node is built.
CZJSNode* Op(int32_t nClassID, int32_t nOp, CZJSNode* a, CZJSNode* b) {
  CZJSNode* p = ZCreateScriptNode(nClassID);
  static_cast<CZJSNode_OpExpr*>(p)->SetOp(nOp);
  p->AppendChild(a);
  if (b) p->AppendChild(b);
  return p;
}

// sum over i of (a * c_i + b), 47 nodes.
CZJSNode* SumOfTerms(CZEntity* pEntity, int32_t nA, int32_t nB) {
  CZJSNode* pSum = nullptr;
  for (float c : kC) {
    CZJSNode* pTerm =
        Op(kZClassJSAddExpr, 0, Op(kZClassJSMulExpr, 0, World(pEntity, nA), Literal(c)), World(pEntity, nB));
    // The first term starts the sum, so eight terms of five nodes need seven joining additions: 8
    // * 5 + 7 = 47. The chain grows to the left, in the order in which the hand-written loops add.
    pSum = pSum ? Op(kZClassJSAddExpr, 0, pSum, pTerm) : pTerm;
  }
  return pSum;
}

// sin(0.5 * sum): 50 nodes.
CZJSNode* ScalarTree(CZEntity* pEntity) {
  auto* pSin = static_cast<CZJSNode_PredefFunc*>(ZCreateScriptNode(kZClassJSPredefFunc));
  pSin->SetFuncID(27);
  // The multiplication, its literal and the function node bring the 47 nodes to 50.
  pSin->AppendChild(Op(kZClassJSMulExpr, 0, SumOfTerms(pEntity, kParamX, kParamY), Literal(0.5f)));
  return pSin;
}

// -(sum * 0.5) over 3-vectors: 50 nodes.
CZJSNode* VectorTree(CZEntity* pEntity) {
  return Op(kZClassJSUnaryExpr, 6,
            Op(kZClassJSMulExpr, 0, SumOfTerms(pEntity, kParamV, kParamW), Literal(0.5f)), nullptr);
}

// The coefficients add up to 11.6, so x = 0.3 and y = 0.7 give 0.3 * 11.6 + 8 * 0.7 = 9.08, and
// the result is sin(4.54), about -0.985.
float HandScalar(float x, float y) {
  float s = x * kC[0] + y;
  for (int i = 1; i < 8; ++i) s = s + (x * kC[i] + y);
  return std::sin(s * 0.5f);
}

// With the entity's starting values the first component is 0.1 * 11.6 + 8 * -0.4 = -2.04, halved
// and negated to 1.02.
CZVector3 HandVector(const CZVector3& v, const CZVector3& w) {
  CZVector3 s = v * kC[0] + w;
  for (int i = 1; i < 8; ++i) s = s + (v * kC[i] + w);
  return -(s * 0.5f);
}

int CountNodes(CZJSNode* p) {
  int n = 1;
  for (int i = 0; i < p->GetChildCount(); ++i) n += CountNodes(p->GetChild(i));
  return n;
}

void RunTree(benchmark::State& state, CZJSNode* (*pfnBuild)(CZEntity*)) {
  CZBenchEntity entity;
  CZJSNode* pTree = pfnBuild(&entity);
  CZTypedValue out;
  pTree->Evaluate(false, out, nullptr);  // every value finds its type
  // Read after the first evaluation, so that whatever it allocates is not held against the steady
  // state.
  const int64_t nBefore = g_nAllocations.load();
  for (auto _ : state) {
    // Both the scalar and the vector input move, so one loop serves either tree and no evaluation
    // can reuse the last inputs.
    entity.m_fX += 1e-6f;
    entity.m_V.m_fXYZ[0] += 1e-6f;
    int n = pTree->Evaluate(false, out, nullptr);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
  // Taken before the counters are filled in, because adding entries to that map allocates too.
  const int64_t nAllocations = g_nAllocations.load() - nBefore;
  state.counters["nodes"] = CountNodes(pTree);
  state.counters["allocs_per_eval"] =
      benchmark::Counter(static_cast<double>(nAllocations) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  // A single allocation in the whole loop is enough to mark the run as failed.
  if (nAllocations != 0) state.SkipWithError("steady-state evaluation allocated");
  ZDeleteScriptTree(pTree);
}

void BM_ScalarTree_Script(benchmark::State& state) {
  RunTree(state, ScalarTree);
}
BENCHMARK(BM_ScalarTree_Script);

void BM_ScalarTree_Hand(benchmark::State& state) {
  CZBenchEntity entity;
  for (auto _ : state) {
    entity.m_fX += 1e-6f;
    benchmark::DoNotOptimize(entity.m_fX);
    // Through the entity's virtual getters, as the script reads them.
    CZEntity* pEntity = &entity;
    // Hides from the compiler which object the pointer refers to; otherwise it could resolve the
    // virtual calls and inline the getters.
    benchmark::DoNotOptimize(pEntity);
    float f = HandScalar(pEntity->GetParamFloat(kParamX, 0), pEntity->GetParamFloat(kParamY, 0));
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarTree_Hand);

void BM_VectorTree_Script(benchmark::State& state) {
  RunTree(state, VectorTree);
}
BENCHMARK(BM_VectorTree_Script);

void BM_VectorTree_Hand(benchmark::State& state) {
  CZBenchEntity entity;
  for (auto _ : state) {
    entity.m_V.m_fXYZ[0] += 1e-6f;
    CZEntity* pEntity = &entity;
    benchmark::DoNotOptimize(pEntity);
    CZVector3 v, w;
    pEntity->GetParamVct3(kParamV, 0, v);
    pEntity->GetParamVct3(kParamW, 0, w);
    CZVector3 r = HandVector(v, w);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorTree_Hand);

#if defined(QV_HAVE_MUPARSER)
void BM_ScalarTree_Muparser(benchmark::State& state) {
  double x = 0.3, y = 0.7;
  mu::Parser parser;
  // The parser keeps the variable's address, so a later change to x is seen without parsing again;
  // x and y must outlive its use.
  parser.DefineVar("x", &x);
  parser.DefineVar("y", &y);
  std::string expr;
  for (int i = 0; i < 8; ++i) {
    if (i) expr += "+";
    // to_string writes six decimals, so the first term reads (x*1.100000+y).
    expr += "(x*" + std::to_string(kC[i]) + "+y)";
  }
  parser.SetExpr("sin((" + expr + ")*0.5)");
  double r = parser.Eval();  // compiles to bytecode
  benchmark::DoNotOptimize(r);
  for (auto _ : state) {
    x += 1e-6;
    r = parser.Eval();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarTree_Muparser);
#endif

// --- Interleaved ratios --------------------------------------------------------

constexpr int kBatch = 200;

// Adds up time over batches of kBatch calls. The clock is read twice a batch rather than twice a
// call, so a clock cost of 40 ns would add only 0.2 ns to each call.
class CZBatchTimer {
 public:
  // Taking the callable as a template parameter lets its body be inlined, with no indirect call
  // added to the time.
  template <class F>
  void Time(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) f();
    m_fNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    m_nCount += kBatch;
  }
  // Gives 0 before the first batch instead of dividing by zero.
  double PerCall() const { return m_nCount ? m_fNs / static_cast<double>(m_nCount) : 0.0; }

 private:
  double m_fNs = 0.0;
  int64_t m_nCount = 0;
};

void BM_ScalarTree_Ratios(benchmark::State& state) {
  CZBenchEntity entity;
  CZJSNode* pTree = ScalarTree(&entity);
  CZTypedValue out;
  pTree->Evaluate(false, out, nullptr);
  CZEntity* pEntity = &entity;
#if defined(QV_HAVE_MUPARSER)
  double x = 0.3, y = 0.7;
  mu::Parser parser;
  parser.DefineVar("x", &x);
  parser.DefineVar("y", &y);
  std::string expr;
  for (int i = 0; i < 8; ++i) {
    if (i) expr += "+";
    expr += "(x*" + std::to_string(kC[i]) + "+y)";
  }
  parser.SetExpr("sin((" + expr + ")*0.5)");
  benchmark::DoNotOptimize(parser.Eval());
  CZBatchTimer muparser;
#endif
  CZBatchTimer script, hand;
  const int64_t nBefore = g_nAllocations.load();
  for (auto _ : state) {
    script.Time([&] {
      // Script and hand batches push the same value onward, so x moves by 400 small steps in each
      // iteration of the outer loop.
      entity.m_fX += 1e-7f;
      int n = pTree->Evaluate(false, out, nullptr);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(out);
    });
    hand.Time([&] {
      entity.m_fX += 1e-7f;
      benchmark::DoNotOptimize(pEntity);
      float f = HandScalar(pEntity->GetParamFloat(kParamX, 0), pEntity->GetParamFloat(kParamY, 0));
      benchmark::DoNotOptimize(f);
    });
#if defined(QV_HAVE_MUPARSER)
    muparser.Time([&] {
      x += 1e-7;
      double r = parser.Eval();
      benchmark::DoNotOptimize(r);
    });
#endif
  }
  // Covers every contender's batches, not the script's alone, and must be read before the counters
  // below allocate their entries.
  const bool bAllocated = g_nAllocations.load() != nBefore;
  state.counters["script_ns"] = script.PerCall();
  state.counters["hand_ns"] = hand.PerCall();
  // Above 1 the script is the slower one: 200 ns against 50 ns gives 4.
  state.counters["x_hand"] = script.PerCall() / hand.PerCall();
#if defined(QV_HAVE_MUPARSER)
  state.counters["muparser_ns"] = muparser.PerCall();
  state.counters["x_muparser"] = script.PerCall() / muparser.PerCall();
#endif
  if (bAllocated) state.SkipWithError("steady-state evaluation allocated");
  ZDeleteScriptTree(pTree);
}
BENCHMARK(BM_ScalarTree_Ratios);

void BM_VectorTree_Ratios(benchmark::State& state) {
  CZBenchEntity entity;
  CZJSNode* pTree = VectorTree(&entity);
  CZTypedValue out;
  pTree->Evaluate(false, out, nullptr);
  CZEntity* pEntity = &entity;
  CZBatchTimer script, hand;
  const int64_t nBefore = g_nAllocations.load();
  for (auto _ : state) {
    script.Time([&] {
      entity.m_V.m_fXYZ[0] += 1e-7f;
      int n = pTree->Evaluate(false, out, nullptr);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(out);
    });
    hand.Time([&] {
      entity.m_V.m_fXYZ[0] += 1e-7f;
      // As in the separate benchmark, keeps the two getter calls virtual, so the hand-written side
      // pays for parameter access as well.
      benchmark::DoNotOptimize(pEntity);
      CZVector3 v, w;
      pEntity->GetParamVct3(kParamV, 0, v);
      pEntity->GetParamVct3(kParamW, 0, w);
      CZVector3 r = HandVector(v, w);
      benchmark::DoNotOptimize(r);
    });
  }
  const bool bAllocated = g_nAllocations.load() != nBefore;
  state.counters["script_ns"] = script.PerCall();
  state.counters["hand_ns"] = hand.PerCall();
  state.counters["x_hand"] = script.PerCall() / hand.PerCall();
  if (bAllocated) state.SkipWithError("steady-state evaluation allocated");
  ZDeleteScriptTree(pTree);
}
BENCHMARK(BM_VectorTree_Ratios);

}  // namespace

BENCHMARK_MAIN();
