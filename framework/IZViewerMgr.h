// What the framework calls of its viewer manager. The rendering subsystem
// implements it; until a factory is installed the framework uses a viewer
// manager without viewers (CZNullViewerMgr).
#pragma once

#include <cstdint>

class CZCamera;
class CZDataMap;
class CZGeometry;
class CZMaterial;
class CZObject;
class CZProcessor;
class CZProperty;
class CZShape;
class CZTextureBuffer;
class CZViewer;
class IZGraphPort3D;
class IZUniverseMgr;

class IZViewerMgr {
 public:
  virtual ~IZViewerMgr() {}
  // Stores the framework and the option; creates the default material and,
  // unless the framework is in on-demand mode, the picking port.
  virtual void Bind(IZUniverseMgr* pFramework, int32_t nViewerOption) = 0;
  // Frees the viewers' resources at framework teardown.
  virtual void ReleaseViewers() = 0;
  // Every viewer is offered; the manager keeps only 3D viewers (class id 219).
  virtual void AddViewer(CZViewer* pViewer) = 0;
  virtual void RemoveViewer(CZViewer* pViewer) = 0;

  // Registration of world contents: cameras, lights and shapes (objects),
  // materials (properties), images and 2D texts (data maps).
  virtual void AddSceneObject(CZObject* pObject) = 0;
  virtual void RemoveSceneObject(CZObject* pObject) = 0;
  virtual void AddMaterial(CZProperty* pMaterial) = 0;
  virtual void RemoveMaterial(CZProperty* pMaterial) = 0;
  virtual void AddImageMap(CZDataMap* pMap) = 0;
  virtual void RemoveImageMap(CZDataMap* pMap) = 0;
  virtual void OnCameraControllerAdded(CZProcessor* pProcessor) = 0;
  virtual void OnCameraControllerRemoved(CZProcessor* pProcessor) = 0;

  virtual void QueueTextureDeletion(int32_t nID) = 0;
  virtual void QueueSecondaryTextureDeletion(int32_t nID) = 0;
  virtual void QueueDisplayListDeletion(int32_t nID) = 0;
  virtual void QueueSecondaryDisplayListDeletion(int32_t nID) = 0;
  virtual CZTextureBuffer* FindTextureBuffer(const char* szName) = 0;
  virtual CZTextureBuffer* GetTextureBufferFromFile(const char* szName, const char* szPath) = 0;
  virtual CZTextureBuffer* GetTextureBufferFromData(const char* szName, int32_t nByteCount,
                                                    const void* pBytes, bool bKeepCopy) = 0;
  // Takes over a new[] array of tightly packed pixels; the alpha range goes to the buffer.
  // Null (no buffer made) leaves the array with the caller.
  virtual CZTextureBuffer* CreateTextureBuffer(const char* szName, void* pPixels, int32_t nWidth,
                                               int32_t nHeight, int32_t nPixelFormat, float fMinAlpha,
                                               float fMaxAlpha) = 0;
  virtual void ReleaseTextureBuffer(CZTextureBuffer* pTexture) = 0;

  // The primary and secondary viewers, null when not visible.
  virtual CZViewer* GetPrimaryViewer() = 0;
  virtual CZViewer* GetSecondaryViewer() = 0;
  virtual CZCamera* GetViewerCamera(CZViewer* pViewer) = 0;
  virtual IZGraphPort3D* GetViewerGraphPort(CZViewer* pViewer) = 0;
  virtual float GetViewerFrameRate(CZViewer* pViewer) = 0;
  virtual void GetViewerSize(CZViewer* pViewer, int32_t* pWidth, int32_t* pHeight) = 0;
  virtual void SetViewerCamera(CZViewer* pViewer, CZCamera* pCamera) = 0;
  virtual bool IsCameraShown(CZCamera* pCamera) = 0;
  virtual CZMaterial* GetGlobalMaterial() = 0;

  virtual void UpdateShapeShaders(CZShape* pShape, CZMaterial* pOldMaterial) = 0;
  virtual void OnShapeMaterialChanged(CZShape* pShape, CZGeometry* pOldGeometry) = 0;
  virtual void OnMaterialChanged(CZMaterial* pMaterial) = 0;
  virtual void OnCameraRenderModeChanged(CZCamera* pCamera) = 0;
  virtual void OnRenderSettingsChanged() = 0;
};
