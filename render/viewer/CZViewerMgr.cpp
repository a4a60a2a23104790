/*
 * Holds the lists that rendering works from: viewers with their ray tracers, graph ports, and the
 * scene's cameras, lights, materials and images. Init must come first, since the materials and the
 * picker are made through the framework, and Teardown gives them back while the framework pointer
 * is still set. New ports pass through FinishPort, which files them as accelerated or software,
 * and leave through UnregisterPort, which releases textures while the port's context still exists.
 * Removing a camera moves the viewers that show it to another one.
 */
#include "CZViewerMgr.h"

#include <cstring>

#include "CZ2DText.h"
#include "CZ3DCursor.h"
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZGraphPortMem_OGL.h"
#include "CZGraphPortPicking_OGL.h"
#include "CZGraphPortWnded_OGL.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZIStream.h"
#include "CZImage.h"
#include "CZImageMap.h"
#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZMeasurementViewer.h"
#include "CZShape.h"
#include "CZUpdateScheduler.h"
#include "CZViewer.h"
#include "CZWorld.h"
#include "IZFrameworkMgr.h"
#include "IZPickerFactory.h"
#include "IZPoseMixer.h"
#include "IZRayTracer.h"
#include "ZResult.h"

namespace {

constexpr int32_t kClassObject = 6;
constexpr int32_t kClassGeometry = 22;
constexpr int32_t kClassKinematicState = 49;
constexpr int32_t kClassRigidBodySim = 117;

// A null on either side is no match, not even against another null.
bool SameName(const char* a, const char* b) {
  return a && b && std::strcmp(a, b) == 0;
}

bool IsEmptyName(const char* sz) {
  return !sz || !*sz;
}

}  // namespace

CZViewerMgr::CZViewerMgr()
    : m_pShaders(nullptr),
      m_pResourceFramework(nullptr),
      m_pPrimaryViewer(nullptr),
      m_pCurrentDrawViewer(nullptr),
      m_pPicker(nullptr),
      m_pDefaultMaterial(nullptr),
      m_pContrastMaterial(nullptr),
      m_pOwnDefaultMaterial(nullptr),
      m_pFramework(nullptr) {}

CZViewerMgr::~CZViewerMgr() {
  // A manager freed without Teardown still gives back the shaders it made. The
  // texture-buffer list holds no references of its own: each buffer goes with
  // its last holder's release.
  DestroyAllShaders();
  m_TextureBuffers.FreeBuffer();
}

// ---------------------------------------------------------------- lifecycle

CZViewerMgr* CZViewerMgr::Of(CZFramework* pFramework) {
  IZViewerMgr* pMgr = pFramework ? pFramework->GetViewerMgr() : nullptr;
  return pMgr ? pMgr->AsViewerMgr() : nullptr;
}

void CZViewerMgr::Init(CZFramework* pFramework) {
  // With a null framework only the pointer is stored: there are then no materials and no picker.
  m_pFramework = pFramework;
  if (!pFramework) return;
  // Made by the framework, so it has to be deleted through the framework as well, which Teardown
  // does.
  m_pContrastMaterial = ZKindCast<CZMaterial>(pFramework->CreateProperty(kZClassMaterial));
  if (m_pContrastMaterial) {
    m_pContrastMaterial->Init(false);
    m_pContrastMaterial->SetMainColor(CZColor(1.0f, 1.0f, 1.0f, 1.0f));
  }
  // Objects without a material of their own draw in this white one, not in whatever colour the
  // object before them left; a stream's global material takes its place while it exists.
  m_pOwnDefaultMaterial = ZKindCast<CZMaterial>(pFramework->CreateProperty(kZClassMaterial));
  if (m_pOwnDefaultMaterial) {
    m_pOwnDefaultMaterial->Init(false);
    m_pOwnDefaultMaterial->SetMainColor(CZColor(1.0f, 1.0f, 1.0f, 1.0f));
  }
  // A second pointer to the same material, not a second owner. AddMaterialEntry may point it at a
  // global material, and RemoveMaterialEntry points it back here.
  m_pDefaultMaterial = m_pOwnDefaultMaterial;
  m_pResourceFramework = pFramework;
  // A framework drawn on demand gets no picker, so m_pPicker stays null there.
  if (!pFramework->IsOnDemand())
    if (IZPickerFactory* pFactory = ZGetPickerFactory()) m_pPicker = pFactory->CreatePicker(pFramework, this);
}

void CZViewerMgr::Teardown() {
  CZFramework* pFramework = m_pFramework;
  if (pFramework && m_pContrastMaterial) pFramework->DeleteProperty(m_pContrastMaterial);
  m_pContrastMaterial = nullptr;
  // Drops the alias before its material is deleted. If a global material has taken its place, that
  // one is not owned here and is not deleted.
  if (m_pDefaultMaterial == m_pOwnDefaultMaterial) m_pDefaultMaterial = nullptr;
  if (pFramework && m_pOwnDefaultMaterial) pFramework->DeleteProperty(m_pOwnDefaultMaterial);
  m_pOwnDefaultMaterial = nullptr;
  if (pFramework) {
    // Each camera leaves the list before it goes: deleting one that is still in a
    // world would otherwise come back here through the framework.
    while (m_Cameras.GetCount() > 0) {
      // The count and the last entry are read afresh on each pass, so the loop still holds if a
      // deletion changes the list.
      CZCamera* pCamera = m_Cameras.GetLast();
      m_Cameras.RemoveAt(m_Cameras.GetCount() - 1);
      pFramework->DeleteObject(pCamera, false);
    }
  }
  m_Cameras.FreeBuffer();
  // From here on UnregisterPort finds no world: a port released later gives back the textures of
  // registered materials, but not those of the world's image maps.
  m_pFramework = nullptr;
  DestroyAllShaders();
  if (m_pPicker) {
    // The picker goes back to whichever factory is installed now, so Teardown has to run before
    // ZStopViewerMgrServices empties that slot.
    if (IZPickerFactory* pFactory = ZGetPickerFactory()) pFactory->DeletePicker(m_pPicker);
    m_pPicker = nullptr;
  }
}

// ---------------------------------------------------------------- viewers

int CZViewerMgr::IndexOfViewer(const CZViewer* pViewer) const {
  // The index also addresses m_RayTracers, so that list must keep one slot per viewer, in the same
  // order. A null or unregistered viewer gives -1.
  return pViewer ? m_Viewers.Find(pViewer) : -1;
}

IZRayTracer* CZViewerMgr::GetRayTracer(CZViewer* pViewer) const {
  int i = IndexOfViewer(pViewer);
  return i >= 0 ? m_RayTracers.GetAt(i) : nullptr;
}

IZRayTracer* CZViewerMgr::GetOrCreateRayTracer(CZViewer* pViewer) {
  int i = IndexOfViewer(pViewer);
  if (i < 0) return nullptr;
  // A tracer is made once per viewer, on first demand, and then kept until DeleteRayTracer.
  if (IZRayTracer* pTracer = m_RayTracers.GetAt(i)) return pTracer;
  // An offscreen-only framework gets none.
  if (m_pFramework && m_pFramework->IsOnDemand()) return nullptr;
  IZRayTracer* pTracer = ZCreateRayTracer();
  if (!pTracer) return nullptr;
  // Configured before it is stored, so a lookup never finds a tracer without its framework.
  pTracer->Configure(m_pFramework);
  m_RayTracers.SetAt(i, pTracer);
  return pTracer;
}

void CZViewerMgr::DeleteRayTracer(CZViewer* pViewer) {
  int i = IndexOfViewer(pViewer);
  if (i < 0) return;
  IZRayTracer* pTracer = m_RayTracers.GetAt(i);
  if (!pTracer) return;
  // The slot is emptied before the tracer stops, so a lookup made during the shutdown gets null
  // and not an object about to be deleted.
  m_RayTracers.SetAt(i, nullptr);
  pTracer->Stop();
  pTracer->Free();
  delete pTracer;
}

// ---------------------------------------------------------------- graph ports

CZGraphPort_OGL* CZViewerMgr::FirstGLPort(bool bAccelerated) const {
  const CZPtrFArray<CZGraphPort_OGL>& list = bAccelerated ? m_AcceleratedGL : m_SoftwareGL;
  // Entries can be null: RegisterPort files ports without a GL object, and those cannot serve as
  // the base for a new port.
  for (int i = 0; i < list.GetCount(); ++i)
    if (list.GetAt(i)) return list.GetAt(i);
  return nullptr;
}

namespace {

// Every port is made with the framework manager's one pixel-format settings record.
template <class TPort>
TPort* NewGLPort() {
  TPort* pPort = new TPort();
  IZFrameworkMgr* pMgr = ZGetFrameworkMgr();
  // Set here because each caller runs Init straight afterwards. Without a framework manager the
  // port gets null settings.
  pPort->SetPixelFormatSettings(pMgr ? pMgr->GetPixelFormatSettings() : nullptr);
  return pPort;
}

}  // namespace

// Takes ownership of a freshly made port. Only a result of 7 keeps it; with any other the port is
// deleted and the caller gets null. For ports made in this class pPort and pGL are the same object
// seen through two types.
IZGraphPort3D* CZViewerMgr::FinishPort(IZGraphPort3D* pPort, CZGraphPort_OGL* pGL, int nResult) {
  if (nResult != 7) {
    delete pPort;
    return nullptr;
  }
  // The list follows what the port reports once initialised, not what the caller asked for. The
  // port list and the GL list grow together, so an index found in one is valid in the other;
  // UnregisterPort depends on that.
  bool bAccelerated = pPort->IsAccelerated();
  (bAccelerated ? m_AcceleratedPorts : m_SoftwarePorts).Append(pPort);
  (bAccelerated ? m_AcceleratedGL : m_SoftwareGL).Append(pGL);
  return pPort;
}

IZGraphPort3D* CZViewerMgr::CreateMemoryPort(int32_t nWidth, int32_t nHeight) {
  CZGraphPortMem_OGL* pPort = NewGLPort<CZGraphPortMem_OGL>();
  // The existing ports are looked up before FinishPort files the new one, so a port is never
  // offered itself.
  int nResult = pPort->Init(nWidth, nHeight, FirstGLPort(true), FirstGLPort(false));
  return FinishPort(pPort, pPort, nResult);
}

IZGraphPort3D* CZViewerMgr::CreatePickingPort() {
  CZGraphPortPicking_OGL* pPort = NewGLPort<CZGraphPortPicking_OGL>();
  // Only a software port is offered here, as in CreateWindowlessPort; the memory and windowed
  // ports get a candidate of each kind.
  int nResult = pPort->Init(FirstGLPort(false));
  return FinishPort(pPort, pPort, nResult);
}

IZGraphPort3D* CZViewerMgr::CreateWindowlessPort(int32_t nWidth, int32_t nHeight, int32_t nMinSamples) {
  CZGraphPortWndless_OGL* pPort = NewGLPort<CZGraphPortWndless_OGL>();
  int nResult = pPort->Init(nWidth, nHeight, FirstGLPort(false), 0, nMinSamples);
  return FinishPort(pPort, pPort, nResult);
}

IZGraphPort3D* CZViewerMgr::CreateWindowedPort(void* pHostDrawable, int32_t nWidth, int32_t nHeight,
                                               bool bMultisample, int32_t nMinSamples, int32_t nMaxSamples) {
  CZGraphPortWnded_OGL* pPort = NewGLPort<CZGraphPortWnded_OGL>();
  // A framework drawn on demand may use accumulation formats (fewer bits preferred) when
  // acceleration is asked; otherwise accumulation does not rank the window's formats.
  pPort->SetAccumulationPreference(bMultisample && m_pFramework && m_pFramework->IsOnDemand() ? 0 : 2);
  int nResult = pPort->Init(pHostDrawable, nWidth, nHeight, bMultisample, false, nMinSamples, nMaxSamples,
                            FirstGLPort(true), FirstGLPort(false));
  return FinishPort(pPort, pPort, nResult);
}

void CZViewerMgr::ReleasePort(IZGraphPort3D* pPort) {
  if (!pPort) return;
  // Has to come before the delete: unregistering makes the port current to release textures, which
  // needs its context alive.
  UnregisterPort(pPort);
  // The port's destructor shuts it down, which destroys its context.
  delete pPort;
}

// The four named releases all take the same path, so the kind of port makes no difference to how
// it is released.
void CZViewerMgr::ReleaseMemoryPort(IZGraphPort3D* pPort) {
  ReleasePort(pPort);
}

void CZViewerMgr::ReleasePickingPort(IZGraphPort3D* pPort) {
  ReleasePort(pPort);
}

void CZViewerMgr::ReleaseWindowlessPort(IZGraphPort3D* pPort) {
  ReleasePort(pPort);
}

void CZViewerMgr::ReleaseWindowedPort(IZGraphPort3D* pPort) {
  ReleasePort(pPort);
}

void CZViewerMgr::RegisterPort(IZGraphPort3D* pPort) {
  // FinishPort appends without looking, so duplicates have to be stopped here.
  if (!pPort || m_AcceleratedPorts.Contains(pPort) || m_SoftwarePorts.Contains(pPort)) return;
  // Passes 7 because the port is already initialised. The null GL entry keeps the paired lists
  // aligned.
  FinishPort(pPort, nullptr, 7);
}

void CZViewerMgr::UnregisterPort(IZGraphPort3D* pPort) {
  if (!pPort) return;
  // Takes the port off the lists without deleting it; ReleasePort does that. Without a current
  // world only the textures of registered materials are released.
  CZWorld* pWorld = m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr;
  int i = m_AcceleratedPorts.Find(pPort);
  if (i >= 0) {
    // Every accelerated port shares the objects, so each one's removal gives them all back.
    pPort->MakeCurrent();
    if (pWorld) {
      const CZDataMapPtrFArray& maps = pWorld->GetDataMaps();
      for (int k = 0; k < maps.GetCount(); ++k)
        if (CZImageMap* pMap = ZKindCast<CZImageMap>(maps.GetAt(k))) pMap->ReleaseAcceleratedTextures();
    }
    for (int k = 0; k < m_Materials.GetCount(); ++k) m_Materials.GetAt(k)->ReleaseAcceleratedTextures();
    // Flushed while the port is still current and listed; the lists shrink only afterwards.
    FlushQueues(pPort, true);
    m_AcceleratedPorts.RemoveAt(i);
    m_AcceleratedGL.RemoveAt(i);
    return;
  }
  i = m_SoftwarePorts.Find(pPort);
  if (i < 0) return;
  // Software textures stay until the last software port goes: with two ports, removing the first
  // releases nothing and removing the second releases them all. An accelerated port releases them
  // at every removal.
  if (m_SoftwarePorts.GetCount() == 1) {
    pPort->MakeCurrent();
    if (pWorld) {
      const CZDataMapPtrFArray& maps = pWorld->GetDataMaps();
      for (int k = 0; k < maps.GetCount(); ++k)
        if (CZImageMap* pMap = ZKindCast<CZImageMap>(maps.GetAt(k))) pMap->ReleaseUnacceleratedTextures();
    }
    for (int k = 0; k < m_Materials.GetCount(); ++k) m_Materials.GetAt(k)->ReleaseUnacceleratedTextures();
    FlushQueues(pPort, false);
  }
  // Both lists drop the same index, which keeps them paired.
  m_SoftwarePorts.RemoveAt(i);
  m_SoftwareGL.RemoveAt(i);
}

// ---------------------------------------------------------------- scene registrations

void CZViewerMgr::AddSceneObject(CZObject* pObject) {
  // The first matching class decides the list; an object of another kind is ignored.
  // RemoveSceneObject tests in the same order.
  if (CZCamera* pCamera = ZKindCast<CZCamera>(pObject)) {
    AddCamera(pCamera);
  } else if (CZLight* pLight = ZKindCast<CZLight>(pObject)) {
    AddLight(pLight);
  } else if (CZShape* pShape = ZKindCast<CZShape>(pObject)) {
    AddShape(pShape);
  }
}

void CZViewerMgr::RemoveSceneObject(CZObject* pObject) {
  if (CZCamera* pCamera = ZKindCast<CZCamera>(pObject)) {
    RemoveCamera(pCamera);
  } else if (CZLight* pLight = ZKindCast<CZLight>(pObject)) {
    RemoveLight(pLight);
  } else if (CZShape* pShape = ZKindCast<CZShape>(pObject)) {
    RemoveShape(pShape);
  }
}

void CZViewerMgr::AddMaterial(CZProperty* pMaterial) {
  if (CZMaterial* p = ZKindCast<CZMaterial>(pMaterial)) AddMaterialEntry(p);
}

void CZViewerMgr::RemoveMaterial(CZProperty* pMaterial) {
  if (CZMaterial* p = ZKindCast<CZMaterial>(pMaterial)) RemoveMaterialEntry(p);
}

void CZViewerMgr::AddImageMap(CZDataMap* pMap) {
  if (!pMap) return;
  // Text is tested first, so a map that counts as both kinds lands only in the text list.
  // RemoveImageMap uses the same order and therefore searches the list the map was added to.
  if (pMap->IsKindOf(kZClass2DText)) {
    AddText2D(static_cast<CZImageMap*>(pMap));
  } else if (pMap->IsKindOf(kZClassImage)) {
    AddImage(static_cast<CZImageMap*>(pMap));
  }
}

void CZViewerMgr::RemoveImageMap(CZDataMap* pMap) {
  if (!pMap) return;
  if (pMap->IsKindOf(kZClass2DText)) {
    RemoveText2D(static_cast<CZImageMap*>(pMap));
  } else if (pMap->IsKindOf(kZClassImage)) {
    RemoveImage(static_cast<CZImageMap*>(pMap));
  }
}

void CZViewerMgr::SetCursorUpdatersCamera(CZCamera* pCamera) {
  CZWorld* pWorld = m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr;
  if (!pWorld) return;
  const CZProcessorPtrFArray& processors = pWorld->GetProcessors();
  for (int i = 0; i < processors.GetCount(); ++i) {
    CZ3DCursorUpdater* pUpdater = ZKindCast<CZ3DCursorUpdater>(processors.GetAt(i));
    // Updaters already on this camera are left alone. A null camera is passed on too, which
    // detaches them.
    if (pUpdater && pUpdater->GetCamera() != pCamera) pUpdater->SetCamera(pCamera);
  }
}

void CZViewerMgr::AddCamera(CZCamera* pCamera) {
  if (!pCamera || m_Cameras.Contains(pCamera)) return;
  m_Cameras.Append(pCamera);
  // Only the first camera takes over the 3D cursors; later ones leave them as they are.
  if (m_Cameras.GetCount() == 1) SetCursorUpdatersCamera(pCamera);
}

void CZViewerMgr::RemoveCamera(CZCamera* pCamera) {
  int i = pCamera ? m_Cameras.Find(pCamera) : -1;
  if (i < 0) return;
  CZCamera* pReplacement = nullptr;
  // The replacement is the first camera that will remain. With cameras A, B and C, removing C
  // gives A, removing A gives B, and removing a lone camera gives null.
  if (i != 0) {
    pReplacement = m_Cameras.GetAt(0);
  } else if (m_Cameras.GetCount() >= 2) {
    pReplacement = m_Cameras.GetAt(1);
  }
  for (int k = 0; k < m_Viewers.GetCount(); ++k) {
    CZViewer* pViewer = m_Viewers.GetAt(k);
    if (GetViewerCamera(pViewer) != pCamera) continue;
    // Detached even when there is no replacement, so that no viewer keeps pointing at the removed
    // camera.
    DetachCamera(pViewer);
    // The measurement viewer moves its camera to fit the print: it never takes a scene's camera,
    // it makes its own again when it next prints.
    if (pReplacement && !pViewer->IsKindOf(kZClassMeasurementViewer)) ShowCamera(pViewer, pReplacement);
  }
  m_Cameras.RemoveAt(i);
  // The cursors are redirected only when the first camera goes; after the last one they get null.
  if (i == 0) SetCursorUpdatersCamera(pReplacement);
}

void CZViewerMgr::AddLight(CZLight* pLight) {
  if (!pLight || m_Lights.Contains(pLight)) return;
  // Keeps all other lights ahead of the directional ones. Adding D1, P1, D2, P2, with D
  // directional, gives P2, P1, D1, D2.
  if (pLight->IsKindOf(kZClassDirectionalLight)) {
    m_Lights.Append(pLight);
  } else {
    m_Lights.Insert(0, pLight);
  }
  RegisterLightSource(pLight);
}

void CZViewerMgr::RemoveLight(CZLight* pLight) {
  // The result of Remove tells whether the light was listed, so each unregistration answers one
  // registration in AddLight.
  if (!pLight || !m_Lights.Remove(pLight)) return;
  UnregisterLightSource(pLight);
}

void CZViewerMgr::AddMaterialEntry(CZMaterial* pMaterial) {
  if (!pMaterial || m_Materials.Contains(pMaterial)) return;
  m_Materials.Append(pMaterial);
  // The global material added last becomes the default.
  if (pMaterial->IsGlobal()) m_pDefaultMaterial = pMaterial;
}

void CZViewerMgr::RemoveMaterialEntry(CZMaterial* pMaterial) {
  if (!pMaterial) return;
  m_Materials.Remove(pMaterial);
  // Falls back to the manager's own white material, even if another global material is still
  // listed. After Teardown that fallback is null.
  if (pMaterial == m_pDefaultMaterial) m_pDefaultMaterial = m_pOwnDefaultMaterial;
}

void CZViewerMgr::AddImage(CZImageMap* pImage) {
  if (pImage && !m_Images.Contains(pImage)) m_Images.Append(pImage);
}

void CZViewerMgr::RemoveImage(CZImageMap* pImage) {
  m_Images.Remove(pImage);
}

void CZViewerMgr::AddText2D(CZImageMap* pText) {
  if (pText && !m_Texts2D.Contains(pText)) m_Texts2D.Append(pText);
}

void CZViewerMgr::RemoveText2D(CZImageMap* pText) {
  m_Texts2D.Remove(pText);
}

CZImageMap* CZViewerMgr::FindImageByFileName(const char* szName) const {
  // An empty name would otherwise match the first image that has no file name.
  if (IsEmptyName(szName)) return nullptr;
  for (int i = 0; i < m_Images.GetCount(); ++i) {
    CZImage* pImage = ZKindCast<CZImage>(m_Images.GetAt(i));
    // Here GetName is the image's file name, not its entity name. Images from a URL are passed
    // over, and the earliest registered match wins.
    if (pImage && !pImage->IsFromURL() && SameName(pImage->GetName(), szName)) return pImage;
  }
  return nullptr;
}

CZImageMap* CZViewerMgr::FindImageByName(const char* szName) const {
  if (IsEmptyName(szName)) return nullptr;
  for (int i = 0; i < m_Images.GetCount(); ++i) {
    CZImage* pImage = ZKindCast<CZImage>(m_Images.GetAt(i));
    // Only images without a file name are searched by entity name, so an image can answer to one
    // of the two searches but not to both. The qualified call is needed because CZImage has a
    // GetName of its own.
    if (pImage && !pImage->IsFromURL() && IsEmptyName(pImage->GetName()) &&
        SameName(pImage->CZEntity::GetName().GetText(), szName))
      return pImage;
  }
  return nullptr;
}

CZCamera* CZViewerMgr::FindCameraByName(const char* szName) const {
  if (IsEmptyName(szName)) return nullptr;
  for (int i = 0; i < m_Cameras.GetCount(); ++i) {
    CZCamera* pCamera = m_Cameras.GetAt(i);
    // A camera whose name is not persistent is not found, even if the text matches.
    if (pCamera->HasPersistentName() && SameName(pCamera->GetName().GetText(), szName)) return pCamera;
  }
  return nullptr;
}

// ---------------------------------------------------------------- cameras of viewers

void CZViewerMgr::AttachFirstCamera(CZViewer* pViewer) {
  if (m_Cameras.GetCount() > 0) ShowCamera(pViewer, m_Cameras.GetAt(0));
}

void CZViewerMgr::SetViewerCamera(CZViewer* pViewer, CZCamera* pCamera) {
  ShowCamera(pViewer, pCamera);
  // The cursor updaters follow this camera whichever viewer it was set on.
  SetCursorUpdatersCamera(pCamera);
}

void CZViewerMgr::StartRayTracing() {
  CZCamera* pCamera = GetViewerCamera(GetPrimaryViewer());
  // Mode 6 is the ray-traced one. It belongs to the camera, so it reaches every viewer showing
  // that camera, and nothing happens while the primary viewer has none.
  if (pCamera && pCamera->GetRenderMode() != 6) pCamera->SetRenderMode(6);
}

void CZViewerMgr::StopRayTracing() {
  CZCamera* pCamera = GetViewerCamera(GetPrimaryViewer());
  // The mode before the start is not remembered: a camera that went from 4 to 6 comes back as 5.
  // One in any other mode is left alone.
  if (pCamera && pCamera->GetRenderMode() == 6) pCamera->SetRenderMode(5);
}

// ---------------------------------------------------------------- settings blocks

int CZViewerMgr::WriteSettings(CZOStream& stream) {
  return ZWriteViewerSettingsBlock(stream);
}

int CZViewerMgr::ReadSettings(CZIStream& stream) {
  // A stored body is skipped whole: no reader of this system takes it.
  return ZReadViewerSettingsBlock(stream);
}

// ---------------------------------------------------------------- related entities

void ZCollectRelatedEntities(CZEntity* pEntity, CZEntityPtrFArray* pOut) {
  if (!pOut) return;
  // Emptied before the entity is checked, so a null entity gives an empty list and not old
  // contents.
  pOut->RemoveAll();
  if (!pEntity) return;
  // These kinds are listed only as parts of an object. A shape gives itself, its geometry, its
  // kinematic state, the pose mixers and the simulator, in that order; its geometry passed alone
  // gives an empty list.
  if (!pEntity->IsKindOf(kClassGeometry) && !pEntity->IsKindOf(kClassKinematicState) &&
      !pEntity->IsKindOf(kZClassPoseMixer) && !pEntity->IsKindOf(kClassRigidBodySim))
    pOut->Append(pEntity);
  if (!pEntity->IsKindOf(kClassObject)) return;
  CZObject* pObject = static_cast<CZObject*>(pEntity);
  if (CZShape* pShape = ZKindCast<CZShape>(pObject))
    if (pShape->GetGeometry()) pOut->Append(pShape->GetGeometry());
  CZKinematicStateBase* pState = pObject->GetKinematicState();
  if (!pState) return;
  pOut->Append(pState);
  // Each search resumes one past the last hit. With mixers at 0 and 3 the starts are 0, 1 and 4,
  // and the last returns a negative index that ends the loop.
  for (int i = pState->FindWriterProcessor(kZClassPoseMixer, kZParamNone, 0); i >= 0;
       i = pState->FindWriterProcessor(kZClassPoseMixer, kZParamNone, i + 1))
    pOut->Append(pState->GetWriterProcessors().GetAt(i));
  // At most one simulator is added, unlike the mixers, which are all collected.
  if (CZProcessor* pSimulator = pState->GetWriterProcessor(kClassRigidBodySim, kZParamNone))
    pOut->Append(pSimulator);
}
