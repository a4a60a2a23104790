// The viewer manager of a framework without a rendering subsystem: it has no
// viewers, no textures and no default material, and forgets what it is given.
#pragma once

#include "IZViewerMgr.h"

// Answers the whole IZViewerMgr interface with nothing behind it. Registrations, queued deletions
// and change notices fall into empty bodies, while lookups give null, false or zero, so callers
// have to cope with a null viewer, camera, texture or material. The exceptions are Init, which
// keeps the framework pointer for GetFramework, and the settings pair, which still passes a viewer
// settings block through the stream.
class CZNullViewerMgr : public IZViewerMgr {
 public:
  void Init(CZFramework* pFramework) override { m_pFramework = pFramework; }
  void Teardown() override {}
  void DeleteOffscreenViewers() override {}
  void AddViewer(CZViewer*) override {}
  void RemoveViewer(CZViewer*) override {}
  void AddSceneObject(CZObject*) override {}
  void RemoveSceneObject(CZObject*) override {}
  void AddMaterial(CZProperty*) override {}
  void RemoveMaterial(CZProperty*) override {}
  void AddImageMap(CZDataMap*) override {}
  void RemoveImageMap(CZDataMap*) override {}
  void OnNavigationStart() override {}
  void OnNavigationEnd() override {}
  void CheckLightsAndCameras() override {}
  void FlushDeletions() override {}
  void QueueTextureDeletion(int32_t) override {}
  void QueueSecondaryTextureDeletion(int32_t) override {}
  void QueueDisplayListDeletion(int32_t) override {}
  void QueueSecondaryDisplayListDeletion(int32_t) override {}
  // Null even for a name just given to one of the calls below, since no buffer is ever made or
  // stored.
  CZTextureBuffer* FindTextureBuffer(const char*) override { return nullptr; }
  CZTextureBuffer* GetTextureBufferFromFile(const char*, const char*) override { return nullptr; }
  CZTextureBuffer* GetTextureBufferFromData(const char*, int32_t, const void*, bool) override {
    return nullptr;
  }
  CZTextureBuffer* CreateTextureBuffer(const char*, void*, int32_t, int32_t, int32_t, float, float) override {
    return nullptr;
  }
  void ReleaseTextureBuffer(CZTextureBuffer*) override {}
  CZViewer* GetPrimaryViewer() override { return nullptr; }
  CZViewer* GetCurrentDrawViewer() override { return nullptr; }
  CZCamera* GetViewerCamera(CZViewer*) override { return nullptr; }
  IZGraphPort3D* GetViewerGraphPort(CZViewer*) override { return nullptr; }
  float GetViewerFrameRate(CZViewer*) override { return 0.0f; }
  // Both pointers are written unchecked, so neither may be null; the zeros keep a caller from
  // using unset sizes.
  void GetViewerSize(CZViewer*, int32_t* pWidth, int32_t* pHeight) override {
    *pWidth = 0;
    *pHeight = 0;
  }
  void SetViewerCamera(CZViewer*, CZCamera*) override {}
  bool IsCameraShown(CZCamera*) override { return false; }
  CZMaterial* GetDefaultMaterial() override { return nullptr; }
  // Not an empty body like the rest: the block goes into the stream even without viewers, and the
  // caller gets that write's result.
  int WriteSettings(CZOStream& stream) override { return ZWriteViewerSettingsBlock(stream); }
  int ReadSettings(CZIStream& stream) override { return ZReadViewerSettingsBlock(stream); }
  void UpdateShapeShaders(CZShape*, CZMaterial*) override {}
  void OnShapeGeometryChanged(CZShape*, CZGeometry*) override {}
  void OnMaterialChanged(CZMaterial*) override {}
  void OnCameraRenderModeChanged(CZCamera*) override {}
  void OnRenderSettingsChanged() override {}

  CZFramework* GetFramework() const { return m_pFramework; }

 private:
  // Not owned; null until Init.
  CZFramework* m_pFramework = nullptr;
};
