#include "ZExampleStream.h"

#include <fstream>
#include <iterator>

#include "CZAnimKey.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZNullObject.h"
#include "CZOri.h"
#include "CZParamAnimDriver.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "CZWriterZWS_Base.h"
#include "IZTempFileService.h"
#include "ZRegisterBehaviourClasses.h"
#include "ZRegisterGeometryClasses.h"
#include "ZRegisterInteractionClasses.h"
#include "ZRegisterProcessorClasses.h"
#include "ZRegisterSceneClasses.h"

#include <utility>

namespace {

void BuildExampleWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  CZKeyedAnimMap_Float* pFade = static_cast<CZKeyedAnimMap_Float*>(f.CreateDataMap(kZClassKeyedAnimMapFloat));
  pFade->SetName("Fade");
  // The first object fades out over the first 4 seconds and back in by the 8th.
  for (const auto& key : {std::pair<float, float>{0.0f, 0.0f}, {4.0f, 1.0f}, {8.0f, 0.0f}}) {
    CZAnimKey_Float* pKey = static_cast<CZAnimKey_Float*>(pFade->CreateKey());
    pKey->SetValueShared(false);
    pKey->m_fTime = key.first;
    pKey->m_fValue = key.second;
    pFade->AppendKey(pKey);
  }
  pFade->UpdateAllTangents();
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
  // A lit view of the scene: a camera 6 units in front of the origin looking at it over a
  // dark blue background, a white point light beside it and the scene's material.
  CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
  pCamera->SetName("Camera");
  CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 6.0f));
  f.AddProperty(pCameraState, 0);
  pCamera->InitWithState(pCameraState, true);
  pCamera->SetRenderMode(kZRenderModeGouraud);
  pCamera->SetBackgroundRGB(0.1f, 0.15f, 0.35f);
  f.AddObject(pCamera, 0);
  pWorld->AddMember(pCamera);
  CZPointLight* pLight = static_cast<CZPointLight*>(f.CreateObject(kZClassPointLight));
  pLight->SetName("Light");
  CZFullKS* pLightState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pLightState->SetPosition(CZVector3(3.0f, 4.0f, 6.0f));
  f.AddProperty(pLightState, 0);
  pLight->SetKinematicState(pLightState);
  f.AddObject(pLight, 0);
  pWorld->AddMember(pLight);
  CZMaterial* pMaterial = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
  pMaterial->SetName("Orange");
  pMaterial->SetMainColor(CZColor(1.0f, 0.5f, 0.1f, 1.0f));
  f.AddProperty(pMaterial, 0);

  // The orange box in front of the origin, turned to show three faces to the
  // light, fades with the first object.
  CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
  pBox->SetName("Box");
  CZFullKS* pBoxState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pBoxState->SetPosition(CZVector3(0.0f, 0.0f, 1.0f));
  CZOri turn;
  turn.SetEuler(0.55f, 0.75f, 0.0f);
  pBoxState->SetRotation(turn);
  pBoxState->SetScaleXYZ(1.6f, 1.6f, 1.6f);
  f.AddProperty(pBoxState, 0);
  pBox->SetKinematicState(pBoxState);
  pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
  pBox->SetMaterial(pMaterial, false);
  f.AddObject(pBox, 0);
  pWorld->AddMember(pBox);

  for (CZObject* pTarget : {pFirst, static_cast<CZObject*>(pBox)}) {
    CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
    pDriver->Bind(pFade, pTarget, kZParamObjTransparency);
    f.AddProcessor(pDriver, 0, true);
  }
  f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 10.0f);
}

}  // namespace

void ZRegisterPlayerClasses() {
  // What a player's start-up does: every library built so far files its classes.
  ZRegisterGeometryClasses(&CZEntityFactory::RegisterClass);
  ZRegisterSceneClasses(&CZEntityFactory::RegisterClass);
  ZRegisterBehaviourClasses(&CZEntityFactory::RegisterClass);
  ZRegisterProcessorClasses(&CZEntityFactory::RegisterClass);
  ZRegisterInteractionClasses(&CZEntityFactory::RegisterClass);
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
