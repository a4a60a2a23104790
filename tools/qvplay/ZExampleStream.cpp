#include "ZExampleStream.h"

#include <fstream>
#include <iterator>

#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZParamAnimDriver.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZTempFileService.h"

namespace {

template <class T>
void Register(int32_t nClassID, uint16_t nTag) {
  CZEntityFactory::RegisterClass(nClassID, []() -> CZEntity* { return new T(); });
  CZEntityFactory::RegisterChunkTag(nTag, nClassID);
}

void BuildExampleWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  CZKeyedAnimMap_Float* pFade = static_cast<CZKeyedAnimMap_Float*>(f.CreateDataMap(kZClassKeyedAnimMapFloat));
  pFade->SetName("Fade");
  f.AddDataMap(pFade, 0);
  CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
  pCube->SetName("Cube");
  f.AddDataMap(pCube, 0);
  CZObject* pFirst = nullptr;
  for (const char* szName : {"Root", "Left", "Right"}) {
    CZNullObject* pObject = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
    pObject->SetName(szName);
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    f.AddObject(pObject, 0);
    pWorld->AddMember(pObject);
    if (!pFirst) pFirst = pObject;
  }
  CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
  pDriver->Bind(pFade, pFirst, kZParamObjTransparency);
  f.AddProcessor(pDriver, 0, true);
  f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 10.0f);
}

}  // namespace

void ZRegisterPlayerClasses() {
  Register<CZNullObject>(kZClassNullObject, kZChunkNullObject);
  Register<CZKeyedAnimMap_Float>(kZClassKeyedAnimMapFloat, 20100);
  Register<CZFloatAnimDriver>(kZClassFloatAnimDriver, 10604);
  Register<CZFullKS>(kZClassFullKS, kZChunkFullKS);
  Register<CZMeshCube>(kZClassMeshCube, 20212);
}

int ZBuildExampleStream(std::vector<uint8_t>* pBytes) {
  pBytes->clear();
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  BuildExampleWorld(framework);
  CZFileSpec target;
  ZCreateTempFile(&target, "qvplay_");
  int nResult = kZFail;
  if (target.IsValid()) {
    CZWriterZWS_Browser writer;
    writer.SetFramework(&framework);
    nResult = writer.Publish(target, 1, true, 0, 0);
    writer.Reset();
    if (nResult >= 0) {
      std::ifstream in(target.GetPath(), std::ios::binary);
      pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    target.Delete();
  }
  framework.Teardown();
  return nResult;
}
