// The page's round trip through a dotted object path ("A.B.Pos" set, then
// read back) on worlds of 100, 1000 and 10000 objects, beside the same write
// made directly on the state with the same update (the state's edit driver and
// the evaluation), then read directly. The composite "A" is the world's last
// member, so the path's search passes every other object.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "CZCompositeObject.h"
#include "CZEntityFactory.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZKSEditDriver.h"
#include "CZNullObject.h"
#include "CZTypedValue.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZVector3.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "IZPoseMixer.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"
#include "ZStartWebServices.h"

namespace {

// Builds a world in which one nested object can be reached by path, then times setting and reading
// its position two ways. One benchmark passes text through the web manager; the other parses the
// same text, writes the state and its edit driver, forces an update and formats the result. Both
// construct their own world before the timed loop, so setup is not measured. The constructor
// starts the web services and registers the classes before it creates objects by class id, and the
// destructor tears the framework down before stopping those services.
struct SZPathWorld {
  explicit SZPathWorld(int nObjects) {
    ZStartWebServices();
    ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
    ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
    ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
    ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
    m_pFramework = std::make_unique<CZFramework>(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
    m_pWeb = dynamic_cast<CZWebIntegrationMgr*>(m_pFramework->GetWebIntegrationMgr());
    CZWorld* pWorld = ZKindCast<CZWorld>(m_pFramework->CreateObject(kZClassWorld));
    m_pFramework->GetUniverse()->AddWorld(pWorld);
    // Two is subtracted for "A" and "B": an argument of 100 gives 98 objects named "N", then "A"
    // in the world and "B" inside it.
    for (int i = 0; i < nObjects - 2; ++i) Place(m_pFramework->CreateObject(kZClassNullObject), "N", pWorld);
    CZCompositeObject* pA = ZKindCast<CZCompositeObject>(m_pFramework->CreateObject(kZClassCompositeObject));
    Place(pA, "A", pWorld);
    CZObject* pB = m_pFramework->CreateObject(kZClassNullObject);
    Place(pB, "B", pA);
    // Place has given "B" its state by now. This is the state that the direct benchmark writes, so
    // both benchmarks move the same object.
    m_pState = ZKindCast<CZFullKS>(pB->GetKinematicState());
  }
  ~SZPathWorld() {
    m_pFramework->Teardown();
    ZStopWebServices();
  }
  // Names the object, files a new state with the framework before attaching it, then files the
  // object and makes it a member of the parent. The parent has to exist already, which is why "A"
  // is placed before "B".
  void Place(CZObject* pObject, const char* szName, CZCompositeObject* pParent) {
    pObject->SetName(szName);
    CZProperty* pState = m_pFramework->CreateProperty(kZClassFullKS);
    m_pFramework->AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    m_pFramework->AddObject(pObject, 0);
    pParent->AddMember(pObject);
  }

  std::unique_ptr<CZFramework> m_pFramework;
  // Both raw pointers are borrowed from the framework and are of no use after its teardown.
  CZWebIntegrationMgr* m_pWeb = nullptr;
  CZFullKS* m_pState = nullptr;
};

void BM_PageRoundTrip(benchmark::State& state) {
  SZPathWorld world(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    // The first number runs 1, 2 ... 49, 0 and round again, so each write differs from the one
    // before it.
    const std::string value = std::to_string(++n % 50) + " 1 2";
    // Any result but 7 marks the run as failed.
    if (world.m_pWeb->SetVariable("A.B.Pos", value.c_str(), world.m_pFramework.get()) != 7)
      state.SkipWithError("set");
    const char* szText = nullptr;
    int32_t nLength = 0;
    if (world.m_pWeb->GetVariable("A.B.Pos", &szText, &nLength, world.m_pFramework.get()) != 7)
      state.SkipWithError("get");
    benchmark::DoNotOptimize(szText);
  }
}
BENCHMARK(BM_PageRoundTrip)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_DirectSetAndRead(benchmark::State& state) {
  SZPathWorld world(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++n % 50) + " 1 2";
    CZTypedValue typed;
    typed.SetType(kZValueVct3);
    typed.Parse(value.c_str());
    world.m_pState->SetParamValueAt(kZParamKSPosition, 0, typed);
    CZFramework* pFramework = world.m_pFramework.get();
    // The driver is looked up through the state's mixer in every pass, so that lookup is part of
    // the measured time.
    IZPoseMixer* pMixer = pFramework->GetPoseMixer(world.m_pState, 1000, true);
    CZKSEditDriver* pDriver = CZKSEditDriver::FindStateDriver(pMixer);
    if (!pDriver) {
      pDriver = ZKindCast<CZKSEditDriver>(pFramework->CreateProcessor(kZClassKSEditDriver));
      pDriver->Init();
      // The count is set first, as the mixer and position below go into slot 0.
      pDriver->SetCount(1);
      pDriver->SetMixer(0, pMixer);
      pDriver->MarkAsStateDriver();
      pDriver->SetPosition(0, *typed.GetVector3());
      pFramework->AddProcessorToCurrentWorld(pDriver, true);
    } else {
      pDriver->SetPosition(0, *typed.GetVector3());
    }
    // The update runs before the read, so the time covers evaluation as well as the write.
    pFramework->GetScheduler()->ForceUpdate(true);
    CZTypedValue read;
    world.m_pState->GetParamValueAt(kZParamKSPosition, 0, read);
    CZString text;
    // Formatting back to text matches the page's side, which also ends with a string.
    read.Format(text, false);
    benchmark::DoNotOptimize(text.GetText());
  }
}
BENCHMARK(BM_DirectSetAndRead)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
