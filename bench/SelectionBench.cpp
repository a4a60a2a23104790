// The world's selection at 1000 macro objects: selecting all of them in one
// gesture (each selection recomputes the common modes over the entries so
// far) beside a plain loop that walks the same entries once per selection,
// and the selection box updater beside a plain union of the same world boxes.
#include <benchmark/benchmark.h>

#include <vector>

#include "CZBox3D.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZMacroObjectInfoBase.h"
#include "CZMatrix4.h"
#include "CZMeshSurface.h"
#include "CZNullObject.h"
#include "CZSelectionBBoxUpdater.h"
#include "CZSelectionInfo.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "ZBenchPairs.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

namespace {

// Times engine selection work against hand-written loops over the same data. SZSelectionWorld
// builds one world of objects, either null objects or shapes sharing one mesh, and gives each a
// CZBenchMacroInfo through the entity factory. Both benchmarks prepare that fixture and their
// input arrays before the timed loop, then hand the engine call and the plain loop to CZPairedRuns
// as a pair. The creator for the info class must be registered before the first object asks for
// its info.
constexpr int kObjects = 1000;
// The pairs run inside one benchmark iteration, and both cases are registered with Iterations(1),
// so these 15 pairs are the whole sample.
constexpr int kPairs = 15;

// The macro-object info the selection reads: flags, an id and the mode lists.
class CZBenchMacroInfo : public CZMacroObjectInfoBase {
  ZDECLARE_CLASS_ID(kZClassMacroObjectInfo, CZMacroObjectInfoBase)

 public:
  CZBenchMacroInfo() {
    // Mode 1 is in both lists, so a common mode survives however many objects are selected, and
    // the plain walk's Find(1) succeeds on every entry.
    for (int32_t n : {9, 3, 1}) m_Translation.Append(n);
    for (int32_t n : {11, 1}) m_Rotation.Append(n);
  }
  void Init() override {}
  void SetOwnerObject(CZObject*) override {}
  uint32_t GetInfoFlags() const override { return m_nFlags; }
  void SetSelectedFlag(bool bOn) override {
    // Touches the selected bit alone, so an object stays selectable through any number of select
    // and unselect rounds.
    m_nFlags = bOn ? (m_nFlags | kZMacroInfoSelected) : (m_nFlags & ~kZMacroInfoSelected);
  }
  const CZIntFArray* GetTranslationModes() const override { return &m_Translation; }
  const CZIntFArray* GetRotationModes() const override { return &m_Rotation; }
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override {
    // The id comes from the field the fixture fills in; other parameters fall through to the base
    // class.
    return nParamID == kZParamMacroInfoID ? m_nID : CZMacroObjectInfoBase::GetParamLong(nParamID, nSpace);
  }
  uint32_t m_nFlags = kZMacroInfoSelectable;
  int32_t m_nID = 0;
  CZIntFArray m_Translation;
  CZIntFArray m_Rotation;
};

struct SZSelectionWorld {
  explicit SZSelectionWorld(bool bShapes) : framework(false, false) {
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    // The static_cast to CZBenchMacroInfo further down is valid only if infos of this class id
    // come from this creator, so it must be registered before the object loop.
    CZEntityFactory::RegisterClass(kZClassMacroObjectInfo,
                                   []() -> CZEntity* { return new CZBenchMacroInfo(); });
    framework.Init(nullptr, 0, nullptr);
    CZWorld* pWorld = ZKindCast<CZWorld>(framework.CreateObject(kZClassWorld));
    framework.GetUniverse()->AddWorld(pWorld);
    framework.AddDefaultInteraction();
    pSelection = ZKindCast<CZSelectionInfo>(framework.GetSelectionInfo());
    pUpdater = ZKindCast<CZSelectionBBoxUpdater>(framework.FindProcessorByClass(kZClassSelectionBBoxUpdater));
    CZMeshSurface* pMesh = nullptr;
    if (bShapes) {
      pMesh = static_cast<CZMeshSurface*>(framework.CreateDataMap(kZClassMeshSurface));
      {
        // The inner braces end the access before the mesh goes to the framework.
        CZGeometryAccess access(pMesh, kZAccessGenerate);
        pMesh->InsertVertices(8, 0);
        for (int i = 0; i < 8; ++i) {
          // The three low bits of i pick the signs of x, y and z: i = 5 (binary 101) gives (0.5,
          // -0.5, 0.5). The eight values cover the corners of a unit cube around the origin.
          SZVertex& v = pMesh->GetVertices()[i];
          v.x = i & 1 ? 0.5f : -0.5f, v.y = i & 2 ? 0.5f : -0.5f, v.z = i & 4 ? 0.5f : -0.5f;
        }
      }
      framework.AddDataMap(pMesh, 0);
    }
    for (int i = 0; i < kObjects; ++i) {
      CZFullKS* pState = static_cast<CZFullKS*>(framework.CreateProperty(kZClassFullKS));
      pState->Init();
      // Using i itself as z keeps all positions distinct though x and y repeat: i = 500 lands at
      // (19, 5, 500).
      pState->SetPosition(
          CZVector3(static_cast<float>(i % 37), static_cast<float>(i % 11), static_cast<float>(i)));
      framework.AddProperty(pState, 0);
      CZObject* pObject = nullptr;
      if (bShapes) {
        CZShape* pShape = static_cast<CZShape*>(framework.CreateObject(kZClassShape));
        pShape->InitWithStateAndGeometry(pState, pMesh);
        pObject = pShape;
      } else {
        pObject = framework.CreateObject(kZClassNullObject);
        pObject->SetKinematicState(pState);
      }
      framework.AddObject(pObject, 0);
      pWorld->AddMember(pObject);
      pObject->SetMacroObjectInfo(true);
      // Ids run from 0 to 999 without duplicates, so each object has its own entry in the selected
      // ids.
      static_cast<CZBenchMacroInfo*>(pObject->GetMacroObjectInfo())->m_nID = i;
      objects.push_back(pObject);
    }
  }
  ~SZSelectionWorld() {
    // Runs while the framework member is still alive, since members are destroyed only after this
    // body ends.
    framework.Teardown();
    CZEntityFactory::RegisterClass(kZClassMacroObjectInfo, nullptr);
  }
  void SelectAll() {
    // The bracket makes the 1000 Select calls one gesture; without it each call would stand as a
    // change of its own.
    pSelection->BeginChanges();
    for (CZObject* pObject : objects) pSelection->Select(pObject);
    pSelection->EndChanges();
  }

  CZFramework framework;
  // These pointers, like the objects below, are borrowed from the framework and must not be used
  // after its teardown.
  CZSelectionInfo* pSelection = nullptr;
  CZSelectionBBoxUpdater* pUpdater = nullptr;
  std::vector<CZObject*> objects;
};

// One gesture selecting every object, beside the walk over the entries so far that
// each selection's common modes need (one entry read and one mode looked up per step).
void BM_SelectThousandInOneGesture(benchmark::State& state) {
  SZSelectionWorld world(false);
  std::vector<CZMacroObjectInfoBase*> infos;
  for (CZObject* pObject : world.objects) infos.push_back(pObject->GetMacroObjectInfo());
  CZPairedRuns runs;
  for (auto _ : state) {
    for (int p = 0; p < kPairs; ++p) {
      runs.RunPair(
          [&] {
            world.SelectAll();
            benchmark::DoNotOptimize(world.pSelection->GetSelectedIDs().GetLength());
            // Empties the selection so that the next pair starts from nothing again. It sits
            // inside the engine's side, so its cost counts there.
            world.pSelection->UnselectAll();
          },
          [&] {
            int64_t nKept = 0;
            // Step k visits k + 1 entries, which adds up to 1000 * 1001 / 2 = 500500 lookups;
            // nKept ends at that number because each list holds mode 1.
            for (size_t k = 0; k < infos.size(); ++k)
              for (size_t j = 0; j <= k; ++j) nKept += infos[j]->GetTranslationModes()->Find(1) >= 0;
            benchmark::DoNotOptimize(nKept);
          });
    }
  }
  runs.Report(state, "walk");
}
BENCHMARK(BM_SelectThousandInOneGesture)->Unit(benchmark::kMillisecond)->Iterations(1);

// The updater over 1000 selected shapes beside a plain union of their world boxes.
void BM_BoxUpdaterOverThousand(benchmark::State& state) {
  SZSelectionWorld world(true);
  world.SelectAll();
  world.pUpdater->Evaluate();  // the inputs are built once
  std::vector<CZMatrix4> matrices;
  std::vector<CZBox3D> boxes;
  for (CZObject* pObject : world.objects) {
    CZMatrix4 m;
    // Matrices and boxes are copied out once, so the plain side pays for the transform and the
    // union but not for fetching them.
    pObject->GetKinematicState()->GetLocalToGlobalMatrix(m);
    matrices.push_back(m);
    boxes.push_back(*pObject->GetBBox());
  }
  CZPairedRuns runs;
  for (auto _ : state) {
    for (int p = 0; p < kPairs; ++p) {
      runs.RunPair([&] { benchmark::DoNotOptimize(world.pUpdater->Evaluate()); },
                   [&] {
                     CZBox3D box;
                     for (size_t i = 0; i < boxes.size(); ++i) {
                       // All eight corners go through the matrix because under a general transform
                       // any of them can become an extreme. That makes 8000 points for the 1000
                       // boxes.
                       CZVector3 corners[8];
                       boxes[i].GetCorners(corners);
                       for (CZVector3& c : corners) {
                         c.TransformPointInPlace(matrices[i]);
                         box.AddPoint(c);
                       }
                     }
                     benchmark::DoNotOptimize(box);
                   });
    }
  }
  runs.Report(state, "union");
}
BENCHMARK(BM_BoxUpdaterOverThousand)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
