/*
 * Builds two small worlds in throw-away frameworks and returns each as the bytes of a published
 * stream. Both builders take the same path: fill a framework, publish it to a temporary file, read
 * that file back, delete it and tear the framework down. Neither registers classes, so calling
 * ZRegisterPlayerClasses is left to the caller. A failed publish returns the writer's result and
 * leaves the byte vector empty.
 */
#include "ZExampleStream.h"

#include <fstream>
#include <iterator>

#include "CZAnimKey.h"
#include "CZBehavior.h"
#include "CZCamera.h"
#include "CZClock.h"
#include "CZEntityFactory.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZKeyboardSensor.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeshCube.h"
#include "CZMouseSensor.h"
#include "CZNullObject.h"
#include "CZOri.h"
#include "CZParamAnimDriver.h"
#include "CZPlayAnimAction.h"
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

// Entities follow one pattern: create, set up, add to the framework, and for objects also add to
// the world as a member. Data maps, properties and processors are added to the framework only.
void BuildExampleWorld(CZFramework& f) {
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  // One curve serves both fading objects, so changing a key changes the two together.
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
  // Run once the last key is in, since a tangent depends on the neighbouring keys.
  pFade->UpdateAllTangents();
  f.AddDataMap(pFade, 0);
  CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
  pCube->SetName("Cube");
  f.AddDataMap(pCube, 0);
  CZObject* pFirst = nullptr;
  for (const char* szName : {"Root", "Left", "Right"}) {
    CZNullObject* pObject = static_cast<CZNullObject*>(f.CreateObject(kZClassNullObject));
    pObject->SetName(szName);
    // Each object gets a state of its own, so moving one later does not move the others.
    CZProperty* pState = f.CreateProperty(kZClassFullKS);
    f.AddProperty(pState, 0);
    pObject->SetKinematicState(pState);
    f.AddObject(pObject, 0);
    pWorld->AddMember(pObject);
    // Keeps "Root", which the driver loop at the end fades together with the box.
    if (!pFirst) pFirst = pObject;
  }
  // A lit view of the scene: a camera 6 units in front of the origin looking at it over a
  // dark blue background, a white point light beside it and the scene's material.
  CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
  pCamera->SetName("Camera");
  CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  // The box sits at z = 1, so its centre is 5 units from this camera.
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
  // The cast is unchecked and holds because the map was created from the mesh cube class; another
  // class in its place must also be a CZGeometry.
  pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
  pBox->SetMaterial(pMaterial, false);
  f.AddObject(pBox, 0);
  pWorld->AddMember(pBox);

  // A driver binds one target, so two are made on the same map; at 4 seconds both objects have
  // transparency 1. The cast gives the list a single element type.
  for (CZObject* pTarget : {pFirst, static_cast<CZObject*>(pBox)}) {
    CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
    pDriver->Bind(pFade, pTarget, kZParamObjTransparency);
    f.AddProcessor(pDriver, 0, true);
  }
  // The clock runs 2 seconds past the last key at 8, so the whole fade plays before the end.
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
  // Cleared first, so bytes from an earlier call cannot be taken for the result of a failed one.
  pBytes->clear();
  CZFramework framework(false, false);
  framework.Init(nullptr, 0, nullptr);
  BuildExampleWorld(framework);
  CZFileSpec target;
  ZCreateTempFile(&target, "qvplay_");
  // This value is what the caller gets when no temporary file could be made.
  int nResult = kZFail;
  if (target.IsValid()) {
    // The writer points at the framework, so it lives in this inner block and is gone before
    // Teardown.
    CZWriterZWS_Browser writer;
    writer.SetFramework(&framework);
    nResult = writer.Publish(target, 1, true, 0, 0);
    writer.Reset();
    if (nResult >= 0) {
      // Binary mode and the stream-buffer iterators copy the bytes untouched, with no newline
      // translation or skipped spaces. The stream closes at the end of this block, so the file is
      // no longer open when it is deleted.
      std::ifstream in(target.GetPath(), std::ios::binary);
      pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    target.Delete();
  }
  // Reached on failure too, so the framework is torn down whatever the publish returned.
  framework.Teardown();
  return nResult;
}

// A stream written by the project's writer: a red box filling the middle of an
// orthographic view over a blue background, a mouse sensor on the box and a
// keyboard sensor for the letters, whose left button and "B" key start an
// animation that moves the box out of the view in 0.2 s.
int ZBuildInputExampleStream(std::vector<uint8_t>* pBytes) {
  pBytes->clear();
  CZFramework f(false, false);
  f.Init(nullptr, 0, nullptr);
  CZWorld* pWorld = ZKindCast<CZWorld>(f.CreateObject(kZClassWorld));
  f.GetUniverse()->AddWorld(pWorld);
  // A long clock leaves time for input to arrive well after the start.
  f.GetUniverseClock()->SetParamFloat(kZParamClockEnd, 0, 60.0f);
  CZCamera* pCamera = static_cast<CZCamera*>(f.CreateObject(kZClassCamera));
  CZFullKS* pCameraState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pCameraState->SetPosition(CZVector3(0.0f, 0.0f, 10.0f));
  f.AddProperty(pCameraState, 0);
  pCamera->InitWithState(pCameraState, true);
  // In an orthographic view the camera's distance of 10 does not change the size of the box on
  // screen; SetViewSize does.
  pCamera->SetOrthographic(true);
  pCamera->SetViewSize(4.0f);
  pCamera->SetRenderMode(kZRenderModeGouraud);
  pCamera->SetParamLong(kZParamCamQualityMode, 0, 1);
  pCamera->SetBackgroundRGB(0.0f, 0.0f, 1.0f);
  f.AddObject(pCamera, 0);
  pWorld->AddMember(pCamera);
  CZMaterial* pRed = static_cast<CZMaterial*>(f.CreateProperty(kZClassMaterial));
  pRed->SetMainColor(CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  f.AddProperty(pRed, 0);
  CZDataMap* pCube = f.CreateDataMap(kZClassMeshCube);
  f.AddDataMap(pCube, 0);
  CZShape* pBox = static_cast<CZShape*>(f.CreateObject(kZClassShape));
  pBox->SetName("Box");
  CZFullKS* pBoxState = static_cast<CZFullKS*>(f.CreateProperty(kZClassFullKS));
  pBoxState->SetScaleXYZ(2.0f, 2.0f, 2.0f);
  f.AddProperty(pBoxState, 0);
  pBox->SetKinematicState(pBoxState);
  pBox->SetGeometry(static_cast<CZGeometry*>(pCube));
  pBox->SetMaterial(pRed, false);
  f.AddObject(pBox, 0);
  pWorld->AddMember(pBox);

  CZKeyedAnimMap_Float* pKeys = static_cast<CZKeyedAnimMap_Float*>(f.CreateDataMap(kZClassKeyedAnimMapFloat));
  // X goes from 0 to 10 in 0.2 seconds, more than twice the view size of 4, which takes the box
  // clear of the picture.
  for (const auto& key : {std::pair<float, float>{0.0f, 0.0f}, {0.2f, 10.0f}}) {
    auto* pKey = static_cast<CZAnimKey_Float*>(pKeys->CreateKey());
    pKey->m_nValueMode = kZKeyValueHeld;
    pKey->m_fTime = key.first;
    pKey->m_fValue = key.second;
    pKeys->AppendKey(pKey);
  }
  pKeys->UpdateAllTangents();
  f.AddDataMap(pKeys, 0);
  CZFloatAnimDriver* pDriver = static_cast<CZFloatAnimDriver*>(f.CreateProcessor(kZClassFloatAnimDriver));
  // Bound to the box's kinematic state and not to the box, because the X position is a parameter
  // of the state; the fade in the other example binds to the object itself.
  pDriver->Bind(pKeys, pBoxState, kZParamKSPositionX);
  f.AddProcessor(pDriver, 0, true);
  CZBehavior* pBehavior = f.CreateBehavior();
  pBehavior->InitAsDefault(true);
  f.AddBehavior(pBehavior, 0);
  // Made with new and not through a create call of the framework, so it is given its universe
  // manager by hand before it is added.
  CZPlayAnimAction* pPlay = new CZPlayAnimAction();
  pPlay->SetUniverseMgr(&f);
  f.AddAction(pPlay, 0);
  pPlay->SetDriver(pDriver);
  // The action hangs in the behaviour's tree, and the sensors below are added to the same
  // behaviour, so trigger and action belong together.
  pBehavior->AddActionTree(pPlay);

  CZMouseSensor* pMouse = ZKindCast<CZMouseSensor>(f.CreateSensor(kZClassMouseSensor));
  // The order matters: the binding below uses port 0, which is "Left". Putting another name first
  // would change which event starts the animation.
  for (const char* szName : {"Left", "Middle", "Right", "Over", "OnWheelForward", "OnWheelBackward"})
    pMouse->AddEventPort(szName);
  // The sensor watches the box alone, so a click has to hit it to count.
  pMouse->SetWatchedObject(pBox, CZMouseSensor::kRoleObject);
  pBehavior->AddSensor(pMouse);
  f.AddSensor(pMouse, 0);
  pMouse->BindAction(pPlay, 0);
  CZKeyboardSensor* pKeyboard = ZKindCast<CZKeyboardSensor>(f.CreateSensor(kZClassKeyboardSensor));
  pKeyboard->SetKeyGroup(1);
  // The temporary string lives until the call returns, long enough for its text to be read.
  for (char c = 'A'; c <= 'Z'; ++c) pKeyboard->AddEventPort(std::string(1, c).c_str());
  pBehavior->AddSensor(pKeyboard);
  f.AddSensor(pKeyboard, 0);
  // The group passed to PortOfKey must match the one given to SetKeyGroup, or the binding would
  // name a port of another layout.
  pKeyboard->BindAction(pPlay, CZKeyboardSensor::PortOfKey(1, 'B'));

  CZFileSpec target;
  ZCreateTempFile(&target, "qvinput_");
  int nResult = kZFail;
  if (target.IsValid()) {
    CZWriterZWS_Browser writer;
    writer.SetFramework(&f);
    nResult = writer.Publish(target, 1, true, 0, 0);
    // As in the other builder, a negative result skips the read and leaves pBytes empty, while the
    // file is still deleted below.
    if (nResult >= 0) {
      std::ifstream in(target.GetPath(), std::ios::binary);
      pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    writer.Reset();
    target.Delete();
  }
  f.Teardown();
  return nResult;
}
