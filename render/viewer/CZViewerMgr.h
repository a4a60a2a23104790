// The rendering side of one framework: its viewers (the primary one and the
// one drawing now), the graph-port factory whose ports all share their OpenGL
// objects, one ray tracer per viewer on demand, and the registries of what
// drawing needs (cameras, lights, light-emitting shapes, materials, images and
// 2D texts). Its render resources are one shader per shape and linked camera,
// the light sources whose changes invalidate the shaders, the shared texture
// buffers by name and the texture and display-list ids whose deletion waits
// for a suitable current context.
//
// The framework reaches it through IZViewerMgr, the viewers through their back
// pointer. The viewers themselves (CZViewer, CZViewer3D and its derived
// viewers) belong to render/viewer3d; the manager only holds them.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "IZViewerMgr.h"

class CZCamera;
class CZColor;
class CZMeasurementViewer;
class CZVector3;
class CZFramework;
class CZEntity;
class CZGeometry;
class CZGraphPort_OGL;
class CZImageMap;
class CZLight;
class CZPicker;
class CZShader;
class CZShape;
class CZViewer3D;
class IZRayTracer;

// A camera that at least one viewer shows; its index in the manager's list is
// the camera's linked-camera index, and the index of its shader in every shape.
class CZLinkedCamera {
 public:
  CZCamera* m_pCamera = nullptr;
  int32_t m_nUseCount = 1;
  int32_t m_nStateCounter = -1;   // last kinematic-state change counter seen
  int32_t m_nCameraCounter = -1;  // last camera change counter seen
};

// A light or a shape that may emit light, with the counters last seen.
struct SZLightSource {
  CZObject* m_pObject = nullptr;
  int32_t m_nStateCounter = -1;
  int32_t m_nObjectCounter = -1;  // a shape: its material's change counter
};

// Empties the array and fills it with the entities that make up a scene
// element: the entity itself (unless it is a geometry, a kinematic state, a
// pose mixer or a rigid-body simulator); for an object its shape's geometry,
// its kinematic state, the pose mixers writing that state in order, and the
// rigid-body simulator writing it.
void ZCollectRelatedEntities(CZEntity* pEntity, CZEntityPtrFArray* pOut);

class CZViewerMgr : public IZViewerMgr {
 public:
  CZViewerMgr();
  ~CZViewerMgr() override;
  CZViewerMgr(const CZViewerMgr&) = delete;
  CZViewerMgr& operator=(const CZViewerMgr&) = delete;

  CZViewerMgr* AsViewerMgr() override { return this; }
  // The framework's manager when it is this kind, else null.
  static CZViewerMgr* Of(CZFramework* pFramework);

  // Lifecycle.
  void Init(CZFramework* pFramework) override;
  void Teardown() override;
  CZFramework* GetFramework() const { return m_pFramework; }

  // Viewers, in registration order; each has a ray-tracer slot.
  void AddViewer(CZViewer* pViewer) override;
  void RemoveViewer(CZViewer* pViewer) override;
  void DeleteOffscreenViewers() override;
  int GetViewerCount() const { return m_Viewers.GetCount(); }
  CZViewer* GetViewer(int i) const { return m_Viewers.GetAt(i); }
  CZViewer* FindViewerByClass(int32_t nClassID) const;
  // The registered offscreen viewer, else a new one with a 1 x 1 memory port
  // and no camera; DeleteOffscreenViewers (or the framework's teardown) frees it.
  CZViewer3D* GetOffscreenViewer();
  // The registered measurement viewer, else a new one printing through its own
  // camera (render mode 5) added to the current world, with a 1 x 1 memory port.
  CZMeasurementViewer* GetMeasurementViewer();
  // The page's measurement set-up, each handed to the measurement viewer (made
  // on first use). SetMeasurementPrintSize answers the viewer's result.
  void SetMeasurementPrintFrame(const CZVector3& position, const CZVector3& direction, const CZVector3& up);
  void SetMeasurementText(const char* szText);
  void SetMeasurementObjects(const char* szText);
  void SetMeasurementStringLayout(float fStringHeight, float fStringSpace, const CZColor& lineColor,
                                  const CZColor& tickColor);
  int SetMeasurementPrintSize(int32_t nWidth, int32_t nHeight, float fResolution);
  void SetMeasurementTextProperties(const char* szFontName, int32_t nFontHeight, const CZColor& fontColor,
                                    const char* szFractionStyle, float fFormatScale);
  // The primary viewer while it is visible, else null.
  CZViewer* GetPrimaryViewer() override;
  // The primary viewer whether visible or not.
  CZViewer* GetPrimaryViewerAlways() const { return m_pPrimaryViewer; }
  void SetPrimaryViewer(CZViewer* pViewer);
  // Set at the start and cleared at the end of every frame and pick pass.
  void SetCurrentDrawViewer(CZViewer* pViewer) { m_pCurrentDrawViewer = pViewer; }
  CZViewer* GetCurrentDrawViewer() override;
  bool IsCameraShown(CZCamera* pCamera) override;
  CZPicker* GetPicker() const { return m_pPicker; }

  // Ray tracers, one per viewer on demand (null without a ray-tracer factory).
  IZRayTracer* GetRayTracer(CZViewer* pViewer) const;
  IZRayTracer* GetOrCreateRayTracer(CZViewer* pViewer);
  void DeleteRayTracer(CZViewer* pViewer);

  // Graph ports. A creator answers null when the port cannot be initialised.
  IZGraphPort3D* CreateMemoryPort(int32_t nWidth, int32_t nHeight);
  IZGraphPort3D* CreatePickingPort();
  IZGraphPort3D* CreateWindowlessPort(int32_t nWidth, int32_t nHeight, int32_t nMinSamples);
  IZGraphPort3D* CreateWindowedPort(void* pHostDrawable, int32_t nWidth, int32_t nHeight, bool bMultisample,
                                    int32_t nMinSamples, int32_t nMaxSamples);
  void ReleaseMemoryPort(IZGraphPort3D* pPort);
  void ReleasePickingPort(IZGraphPort3D* pPort);
  void ReleaseWindowlessPort(IZGraphPort3D* pPort);
  void ReleaseWindowedPort(IZGraphPort3D* pPort);
  // Lists a port by its accelerated answer. The creators register their own
  // ports; a port from elsewhere (a test's) is registered here and released
  // with UnregisterPort by its owner.
  void RegisterPort(IZGraphPort3D* pPort);
  void UnregisterPort(IZGraphPort3D* pPort);
  int GetAcceleratedPortCount() const { return m_AcceleratedPorts.GetCount(); }
  int GetSoftwarePortCount() const { return m_SoftwarePorts.GetCount(); }

  // Scene registrations (the framework's object, property and data-map entries
  // sort what they are given into these).
  void AddSceneObject(CZObject* pObject) override;
  void RemoveSceneObject(CZObject* pObject) override;
  void AddMaterial(CZProperty* pMaterial) override;
  void RemoveMaterial(CZProperty* pMaterial) override;
  void AddImageMap(CZDataMap* pMap) override;
  void RemoveImageMap(CZDataMap* pMap) override;
  void AddCamera(CZCamera* pCamera);
  void RemoveCamera(CZCamera* pCamera);
  void AddLight(CZLight* pLight);
  void RemoveLight(CZLight* pLight);
  void AddShape(CZShape* pShape);
  void RemoveShape(CZShape* pShape);
  void AddMaterialEntry(CZMaterial* pMaterial);
  void RemoveMaterialEntry(CZMaterial* pMaterial);
  void AddImage(CZImageMap* pImage);
  void RemoveImage(CZImageMap* pImage);
  void AddText2D(CZImageMap* pText);
  void RemoveText2D(CZImageMap* pText);
  const CZPtrFArray<CZCamera>& GetCameras() const { return m_Cameras; }
  // Point and spot lights first, directional lights last.
  const CZPtrFArray<CZLight>& GetLights() const { return m_Lights; }
  // Newest first.
  const CZShapePtrFArray& GetEmittingShapes() const { return m_EmittingShapes; }
  const CZPtrFArray<CZMaterial>& GetMaterials() const { return m_Materials; }
  const CZPtrFArray<CZImageMap>& GetImages() const { return m_Images; }
  const CZPtrFArray<CZImageMap>& GetTexts2D() const { return m_Texts2D; }
  // The last added global material, else the white one the manager makes.
  CZMaterial* GetDefaultMaterial() override { return m_pDefaultMaterial; }
  // Its main colour is set against the background by every frame.
  CZMaterial* GetContrastMaterial() const { return m_pContrastMaterial; }
  // Null for a null or empty name. An image refers to a file when it is not
  // downloaded and has a file name; an embedded image has neither.
  CZImageMap* FindImageByFileName(const char* szName) const;
  CZImageMap* FindImageByName(const char* szName) const;
  CZCamera* FindCameraByName(const char* szName) const;

  // Cameras of viewers.
  void ShowCamera(CZViewer* pViewer, CZCamera* pCamera);
  void DetachCamera(CZViewer* pViewer);
  void AttachFirstCamera(CZViewer* pViewer);
  void SetViewerCamera(CZViewer* pViewer, CZCamera* pCamera) override;
  void StartRayTracing();
  void StopRayTracing();

  // What the framework asks about a viewer.
  CZCamera* GetViewerCamera(CZViewer* pViewer) override;
  IZGraphPort3D* GetViewerGraphPort(CZViewer* pViewer) override;
  float GetViewerFrameRate(CZViewer* pViewer) override;
  void GetViewerSize(CZViewer* pViewer, int32_t* pWidth, int32_t* pHeight) override;

  // The settings block of a world stream: written empty, a stored body skipped.
  int WriteSettings(CZOStream& stream) override;
  int ReadSettings(CZIStream& stream) override;

  // Render resources: shaders. A shader is created by shading type (null for a
  // type without a shader class) and pushed at the head of the list.
  CZShader* CreateShader(int32_t nType);
  void DestroyShader(CZShader* pShader);
  CZShader* GetFirstShader() const { return m_pShaders; }
  int GetShaderCount() const;
  // Not a screen-aligned text, and a mesh geometry that is not a clip box.
  bool QualifiesForShaders(const CZShape* pShape) const;
  // The shape's material, else the default one, under the camera and the world's setting.
  int32_t ResolveShaderType(const CZShape* pShape, const CZCamera* pCamera) const;
  void CreateShapeShaders(CZShape* pShape);
  void DestroyShapeShaders(CZShape* pShape, bool bClearList);
  int GetLinkedCameraCount() const { return m_LinkedCameras.GetCount(); }
  const CZLinkedCamera* GetLinkedCamera(int i) const { return m_LinkedCameras.GetAt(i); }
  void LinkCamera(CZCamera* pCamera);
  void UnlinkCamera(CZCamera* pCamera);
  void UpdateShapeShaders(CZShape* pShape, CZMaterial* pOldMaterial) override;
  void OnShapeGeometryChanged(CZShape* pShape, CZGeometry* pOldGeometry) override;
  void OnMaterialChanged(CZMaterial* pMaterial) override;
  void OnCameraRenderModeChanged(CZCamera* pCamera) override;
  void OnRenderSettingsChanged() override;
  void OnNavigationStart() override;
  void OnNavigationEnd() override;

  // Render resources: light sources and the per-tick check.
  int GetLightSourceCount() const { return m_LightSources.GetCount(); }
  void RegisterLightSource(CZObject* pObject);
  void UnregisterLightSource(CZObject* pObject);
  void CheckLightsAndCameras() override;

  // Render resources: shared texture buffers. Each answer carries one
  // reference for the caller, which gives it back with ReleaseTextureBuffer.
  CZTextureBuffer* FindTextureBuffer(const char* szName) override;
  CZTextureBuffer* GetTextureBufferFromFile(const char* szName, const char* szPath) override;
  CZTextureBuffer* GetTextureBufferFromData(const char* szName, int32_t nByteCount, const void* pBytes,
                                            bool bKeepCopy) override;
  // A new listed buffer (never looked up) that takes the new[] pixel array
  // over; null, leaving the array with the caller, for no pixels or no size.
  CZTextureBuffer* CreateTextureBuffer(const char* szName, void* pPixels, int32_t nWidth, int32_t nHeight,
                                       int32_t nPixelFormat, float fMinAlpha, float fMaxAlpha) override;
  void ReleaseTextureBuffer(CZTextureBuffer* pTexture) override;
  int GetTextureBufferCount() const { return m_TextureBuffers.GetCount(); }

  // Render resources: deferred deletions. Id -1 and ids already queued are ignored.
  void QueueTextureDeletion(int32_t nID) override;
  void QueueSecondaryTextureDeletion(int32_t nID) override;
  void QueueDisplayListDeletion(int32_t nID) override;
  void QueueSecondaryDisplayListDeletion(int32_t nID) override;
  void FlushDeletions() override;
  const CZIntFArray& GetQueuedTextures(bool bAccelerated) const {
    return bAccelerated ? m_QueuedTextures : m_QueuedSwTextures;
  }
  const CZIntFArray& GetQueuedDisplayLists(bool bAccelerated) const {
    return bAccelerated ? m_QueuedLists : m_QueuedSwLists;
  }

 private:
  int IndexOfViewer(const CZViewer* pViewer) const;
  CZViewer3D* As3D(CZViewer* pViewer) const;
  IZGraphPort3D* FinishPort(IZGraphPort3D* pPort, CZGraphPort_OGL* pGL, int nResult);
  void ReleasePort(IZGraphPort3D* pPort);
  CZGraphPort_OGL* FirstGLPort(bool bAccelerated) const;
  // Carries out one kind's queued deletions on the given (current) port.
  void FlushQueues(IZGraphPort3D* pPort, bool bAccelerated);
  void SetCursorUpdatersCamera(CZCamera* pCamera);
  // A print camera (render mode 5) with its state, added to the current world; null when none can be made.
  CZCamera* CreatePrintCamera();
  void DestroyAllShaders();
  void FlagAllShaders(uint8_t nFlags);
  // The linked-camera index of a linked camera, else -1.
  int32_t LinkedIndexOf(const CZCamera* pCamera) const;
  CZShader* NewShapeShader(const CZShape* pShape, int32_t nIndex);
  // Replaces the shader at the index when the resolved type differs; with
  // bFlagSameType an unchanged type gets the material flag.
  void ReplaceIfRetyped(CZShape* pShape, int32_t nIndex, bool bFlagSameType);
  // Flag 0x01 on the shaders of these linked-camera indices in every shape.
  void FlagCameraShaders(const CZIntFArray& indices);

  // Render-resource part.
  CZShader* m_pShaders;  // newest first
  CZLinkedCameraPtrFArray m_LinkedCameras;
  CZPtrFArray<SZLightSource> m_LightSources;
  CZFramework* m_pResourceFramework;

  CZPtrFArray<CZViewer> m_Viewers;
  CZPtrFArray<IZRayTracer> m_RayTracers;  // parallel to the viewers
  CZViewer* m_pPrimaryViewer;
  CZViewer* m_pCurrentDrawViewer;
  CZPicker* m_pPicker;
  CZPtrFArray<IZGraphPort3D> m_AcceleratedPorts;
  CZPtrFArray<IZGraphPort3D> m_SoftwarePorts;
  // The OpenGL form of each listed port (null for a port from elsewhere), parallel to the lists.
  CZPtrFArray<CZGraphPort_OGL> m_AcceleratedGL;
  CZPtrFArray<CZGraphPort_OGL> m_SoftwareGL;
  CZIntFArray m_QueuedTextures;
  CZIntFArray m_QueuedSwTextures;
  CZIntFArray m_QueuedLists;
  CZIntFArray m_QueuedSwLists;
  CZPtrFArray<CZCamera> m_Cameras;
  CZPtrFArray<CZLight> m_Lights;
  CZShapePtrFArray m_EmittingShapes;
  CZMaterial* m_pDefaultMaterial;
  CZMaterial* m_pContrastMaterial;
  CZMaterial* m_pOwnDefaultMaterial;  // the white one made at Init
  CZPtrFArray<CZMaterial> m_Materials;
  CZPtrFArray<CZImageMap> m_Images;
  CZPtrFArray<CZTextureBuffer> m_TextureBuffers;
  CZPtrFArray<CZImageMap> m_Texts2D;
  CZFramework* m_pFramework;
};
