// The viewer manager of a framework without a rendering subsystem: it has no
// viewers, no textures and no global material, and forgets what it is given.
#pragma once

#include "IZViewerMgr.h"

class CZNullViewerMgr : public IZViewerMgr {
 public:
  void Bind(IZUniverseMgr* pFramework, int32_t nViewerOption) override {
    m_pFramework = pFramework;
    m_nViewerOption = nViewerOption;
  }
  void ReleaseViewers() override {}
  void AddViewer(CZViewer*) override {}
  void RemoveViewer(CZViewer*) override {}
  void AddSceneObject(CZObject*) override {}
  void RemoveSceneObject(CZObject*) override {}
  void AddMaterial(CZProperty*) override {}
  void RemoveMaterial(CZProperty*) override {}
  void AddImageMap(CZDataMap*) override {}
  void RemoveImageMap(CZDataMap*) override {}
  void OnCameraControllerAdded(CZProcessor*) override {}
  void OnCameraControllerRemoved(CZProcessor*) override {}
  void QueueTextureDeletion(int32_t) override {}
  void QueueSecondaryTextureDeletion(int32_t) override {}
  void QueueDisplayListDeletion(int32_t) override {}
  void QueueSecondaryDisplayListDeletion(int32_t) override {}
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
  CZViewer* GetSecondaryViewer() override { return nullptr; }
  CZCamera* GetViewerCamera(CZViewer*) override { return nullptr; }
  IZGraphPort3D* GetViewerGraphPort(CZViewer*) override { return nullptr; }
  float GetViewerFrameRate(CZViewer*) override { return 0.0f; }
  void GetViewerSize(CZViewer*, int32_t* pWidth, int32_t* pHeight) override {
    *pWidth = 0;
    *pHeight = 0;
  }
  void SetViewerCamera(CZViewer*, CZCamera*) override {}
  bool IsCameraShown(CZCamera*) override { return false; }
  CZMaterial* GetGlobalMaterial() override { return nullptr; }
  void UpdateShapeShaders(CZShape*, CZMaterial*) override {}
  void OnShapeMaterialChanged(CZShape*, CZGeometry*) override {}
  void OnMaterialChanged(CZMaterial*) override {}
  void OnCameraRenderModeChanged(CZCamera*) override {}
  void OnRenderSettingsChanged() override {}

  IZUniverseMgr* GetFramework() const { return m_pFramework; }

 private:
  IZUniverseMgr* m_pFramework = nullptr;
  int32_t m_nViewerOption = 0;
};
