// One snap search (with the resolution of its matches) of a dragged box
// against 200 candidate macro objects, each offering its corners, the edges
// of its top face and the top face itself as targets; beside a plain
// nearest-feature loop over the same cached points, lines and faces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZMacroObjectInfo.h"
#include "CZNullObject.h"
#include "CZQuadFace.h"
#include "CZRandom.h"
#include "CZSegment.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "SZSnapEngine.h"
#include "SZSnapEntry.h"
#include "ZBenchPairs.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

// Measures a snap search over a field of boxes against a brute-force nearest-feature scan. The
// constructor builds the framework, scatters candidate boxes with target entries, adds one mover
// with source entries, refreshes the candidates' snap geometry and only then hands mover and
// candidates to the engine. The benchmark alternates the engine's Search with NearestFeature,
// which reads the same entries directly. NewBox must run before InfoOf or AddEntry, because it
// switches on the macro-object info they use.
class CZSnapScene {
 public:
  explicit CZSnapScene(int n) : m_Framework(false, false) {
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    m_Framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(m_Framework.CreateObject(kZClassWorld));
    m_Framework.GetUniverse()->AddWorld(pWorld);
    CZRandom random;
    // A fixed seed keeps the layout, and so the work, the same from run to run.
    random.Seed(5, 6, 7);
    auto uniform = [&](float lo, float hi) {
      // Dividing by 2^32 scales the draw to a fraction: 2147483648 becomes 0.5, halfway between lo
      // and hi.
      return lo + (hi - lo) * static_cast<float>(random.Next() / 4294967296.0);
    };
    // The field's side grows with the square root of n, which keeps the density at 9 square units
    // per box. For n = 200 the half side is about 21.2.
    const float fHalfSide = 1.5f * std::sqrt(static_cast<float>(n));
    for (int i = 0; i < n; ++i) {
      CZObject* pBox =
          NewBox(CZVector3(uniform(-fHalfSide, fHalfSide), uniform(-fHalfSide, fHalfSide), 0.0f));
      CZMacroObjectInfo* pInfo = InfoOf(pBox);
      // The -1 leaves the face parameter unset, as this nature takes corners from the whole box.
      AddEntry(pInfo, true, kZSnapPointAllCorners, -1);
      AddEntry(pInfo, true, kZSnapLineFaceEdges4, 2);
      AddEntry(pInfo, true, kZSnapFaceSingleFace, 2);
      m_Candidates.Append(pBox);
    }
    // The mover's underside is at z = 0.8 and the candidates' tops are at 0.5, a vertical gap of
    // 0.3 that lies within the snap distance of 1.
    m_pMover = NewBox(CZVector3(0.2f, 0.1f, 1.3f));
    CZMacroObjectInfo* pInfo = InfoOf(m_pMover);
    AddEntry(pInfo, false, kZSnapPointAllCorners, -1);
    AddEntry(pInfo, false, kZSnapFaceSingleFace, 5);
    // Called once all candidates have their entries, since the plain scan reads the geometry
    // cached in them.
    ZUpdateSnapGeometry(m_Candidates);
    m_Engine.SetObject(m_pMover);
    m_Engine.SetCandidates(m_Candidates);
  }
  // Clears the engine while the framework and the objects it was given still exist.
  ~CZSnapScene() { m_Engine.Reset(); }

  static CZMacroObjectInfo* InfoOf(CZObject* pObject) {
    // Callers use the result unchecked, so the object must already carry an info of this class.
    return ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo());
  }
  CZObject* NewBox(const CZVector3& p) {
    CZNullObject* pBox = static_cast<CZNullObject*>(m_Framework.CreateObject(kZClassNullObject));
    CZFullKS* pState = static_cast<CZFullKS*>(m_Framework.CreateProperty(kZClassFullKS));
    pState->SetPosition(p);
    m_Framework.AddProperty(pState, 0);
    pBox->SetKinematicState(pState);
    // A unit cube around the box's own origin, so the position passed in is its centre.
    pBox->GetOwnBBox().SetFromPoints(CZVector3(-0.5f, -0.5f, -0.5f), CZVector3(0.5f, 0.5f, 0.5f));
    pBox->SetFlag(kZObjFlagVisible, true);
    m_Framework.AddObject(pBox, 0);
    pBox->SetMacroObjectInfo(true);
    return pBox;
  }
  static void AddEntry(CZMacroObjectInfo* pInfo, bool bTarget, int32_t nNature, int32_t nFace) {
    SZSnapEntry* e = pInfo->AddSnapEntry(bTarget);
    e->SetNature(nNature);
    if (nFace >= 0) e->SetParamLong(kZSnapSetBBoxFace, nFace);
    // Sources and targets carry the same type name.
    e->SetSnapTypes("block");
    // Distances are set on the mover's source entries only; targets keep their defaults.
    if (!bTarget) {
      e->SetParamFloat(kZSnapSetSnapDist, 1.0f);
      e->SetParamFloat(kZSnapSetDistRange, 3.0f);
    }
  }

  // The plain yardstick: the nearest of every source feature to every target feature of the same kind.
  float NearestFeature() const {
    // Tests each source entry against each target entry and keeps the smallest squared distance,
    // which needs no roots.
    CZMacroObjectInfo* pInfo = InfoOf(m_pMover);
    // Close to the largest float, so the first real distance replaces it; it is returned unchanged
    // if nothing can be compared.
    float fBest = 3.4e38f;
    for (int si = 0; si < pInfo->GetSourceCount(); ++si) {
      const SZSnapEntry* s = pInfo->GetSourceAt(si);
      for (int ci = 0; ci < m_Candidates.GetCount(); ++ci) {
        const CZMacroObjectInfo* pTargets = InfoOf(m_Candidates.GetAt(ci));
        for (int ti = 0; ti < pTargets->GetTargetCount(); ++ti) {
          const SZSnapEntry* t = pTargets->GetTargetAt(ti);
          // An entry without points or lines has a count of zero, so these loops skip it without
          // testing its nature. Source points are measured against target points and also target
          // lines.
          for (int p = 0; p < s->GetPointCount(); ++p) {
            for (int q = 0; q < t->GetPointCount(); ++q)
              fBest = std::min(fBest, s->GetPoints()[p].DistanceSquaredTo(t->GetPoints()[q]));
            for (int l = 0; l < t->GetLineCount(); ++l)
              fBest = std::min(fBest, t->GetLines()[l].GetDistanceSquared(s->GetPoints()[p]));
          }
          // Face distance needs a valid face on both sides, which rules out pairs with a corner or
          // edge entry.
          if (s->IsFaceValid() && t->IsFaceValid())
            fBest = std::min(fBest, s->GetFace()->GetClosestDistanceSquared(*t->GetFace()));
        }
      }
    }
    return fBest;
  }

  // Declared first and so destroyed last, after the engine and the candidate list.
  CZFramework m_Framework;
  CZObjectPtrFArray m_Candidates;
  CZObject* m_pMover = nullptr;
  SZSnapEngine m_Engine;
};

void BM_SnapSearch(benchmark::State& state) {
  CZSnapScene scene(static_cast<int>(state.range(0)));
  CZPairedRuns pairs;
  // Summing the results into a value that is used after the loop keeps the compiler from dropping
  // the plain scan.
  float fSink = 0.0f;
  int nMatches = 0;
  for (auto _ : state) {
    pairs.RunPair([&] { scene.m_Engine.Search(CZVector3(0, 0, 10), false); },
                  [&] { fSink += scene.NearestFeature(); });
    // Overwritten each time, so the counter reports the matches of the last search and not a
    // total.
    nMatches = scene.m_Engine.GetMatches().GetCount();
  }
  benchmark::DoNotOptimize(fSink);
  state.counters["matches_kept"] = nMatches;
  pairs.Report(state, "nearest_feature");
}

}  // namespace

BENCHMARK(BM_SnapSearch)->Arg(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
