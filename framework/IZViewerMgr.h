// What the framework calls of its viewer manager. The rendering subsystem
// implements it (CZViewerMgr); until a factory is installed the framework uses
// a viewer manager without viewers (CZNullViewerMgr). The framework sits below
// the scene classes, so scene objects arrive as their framework-level bases and
// the manager sorts them (cameras, lights and shapes; images and 2D texts).
#pragma once

#include <cstdint>

class CZCamera;
class CZDataMap;
class CZFramework;
class CZGeometry;
class CZIStream;
class CZMaterial;
class CZOStream;
class CZObject;
class CZProperty;
class CZShape;
class CZTextureBuffer;
class CZViewer;
class CZViewerMgr;
class IZGraphPort3D;

class IZViewerMgr {
 public:
  virtual ~IZViewerMgr() {}
  // The rendering subsystem's manager behind this interface; null for other forms.
  virtual CZViewerMgr* AsViewerMgr() { return nullptr; }
  // Stores the framework; creates the contrast material and, unless the
  // framework is offscreen-only, the picker with its picking port.
  virtual void Init(CZFramework* pFramework) = 0;
  // Gives back what Init made and every registered camera; before the worlds go.
  virtual void Teardown() = 0;
  // Removes and deletes the measurement and the offscreen viewer.
  virtual void DeleteOffscreenViewers() = 0;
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
  // An orbit, pan or zoom camera processor became active or inactive.
  virtual void OnNavigationStart() = 0;
  virtual void OnNavigationEnd() = 0;

  // The per-tick passes: before the viewers draw, and after them.
  virtual void CheckLightsAndCameras() = 0;
  virtual void FlushDeletions() = 0;

  virtual void QueueTextureDeletion(int32_t nID) = 0;
  virtual void QueueSecondaryTextureDeletion(int32_t nID) = 0;
  virtual void QueueDisplayListDeletion(int32_t nID) = 0;
  virtual void QueueSecondaryDisplayListDeletion(int32_t nID) = 0;
  // Shared texture buffers by name; each answer carries one reference for the caller.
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

  // The primary viewer and the viewer drawing now, null when not visible.
  virtual CZViewer* GetPrimaryViewer() = 0;
  virtual CZViewer* GetCurrentDrawViewer() = 0;
  virtual CZCamera* GetViewerCamera(CZViewer* pViewer) = 0;
  virtual IZGraphPort3D* GetViewerGraphPort(CZViewer* pViewer) = 0;
  virtual float GetViewerFrameRate(CZViewer* pViewer) = 0;
  virtual void GetViewerSize(CZViewer* pViewer, int32_t* pWidth, int32_t* pHeight) = 0;
  virtual void SetViewerCamera(CZViewer* pViewer, CZCamera* pCamera) = 0;
  virtual bool IsCameraShown(CZCamera* pCamera) = 0;
  virtual CZMaterial* GetDefaultMaterial() = 0;

  // The settings blocks of a world stream: 7 or the stream's negative result.
  virtual int WriteSettings(CZOStream& stream) = 0;
  virtual int ReadSettings(CZIStream& stream) = 0;

  // Shaders: the shape's material or geometry changed (the old one given), a
  // material or a camera's render mode changed, or the world's render setting.
  virtual void UpdateShapeShaders(CZShape* pShape, CZMaterial* pOldMaterial) = 0;
  virtual void OnShapeGeometryChanged(CZShape* pShape, CZGeometry* pOldGeometry) = 0;
  virtual void OnMaterialChanged(CZMaterial* pMaterial) = 0;
  virtual void OnCameraRenderModeChanged(CZCamera* pCamera) = 0;
  virtual void OnRenderSettingsChanged() = 0;
};

// The viewer settings block of a world stream: the empty form (version 0), and
// a reader that skips a stored body (version 1, then its length). 7 or the
// stream's result; -4 for a length that runs past the stream.
int ZWriteViewerSettingsBlock(CZOStream& stream);
int ZReadViewerSettingsBlock(CZIStream& stream);
