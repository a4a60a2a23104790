// The interactive 3D view a player embeds: it attaches a graph port (window,
// window-less pixel buffer or memory), looks through one camera, draws the
// current world in passes (opaque, outlines, transparent farthest first, or
// the toon passes) with at most 8 lights, draws its overlays over the frame,
// refines a still view by accumulation antialiasing and cross-fades between
// render modes. The scheduler's tick reaches it through CZViewer::Draw.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZObjectPtrFArray.h"
#include "CZViewer.h"
#include "IZGraphPort3D.h"
#include "SZDisplayOptions.h"
#include "SZLightDesc.h"

class CZCamera;
class CZEntity;
class CZPicker;
class CZFontBitmap;
class CZImageBuffer;
class CZFontVarBitmap;
class CZFramework;
class CZLight;
class CZMaterial;
class CZObject;
class CZUniverse;
class CZViewerMgr;
class IZRayTracer;
class IZViewer3DOwner;

constexpr int32_t kZClassViewer3D = 219;
constexpr int32_t kZViewerType3D = 30000;

// Option bits of the display options that the viewers read.
constexpr uint32_t kZViewOptionLights = 0x1;
constexpr uint32_t kZViewOptionCameras = 0x2;
constexpr uint32_t kZViewOptionAxes = 0x4;
constexpr uint32_t kZViewOptionClipBox = 0x20;
constexpr uint32_t kZViewOptionOnlyChanged = 0x40;
constexpr uint32_t kZViewOptionHighlightBox = 0x10000;
constexpr uint32_t kZViewOptionVertexMarkers = 0x40000;
constexpr uint32_t kZViewOptionAxisTriad = 0x1000000;
constexpr uint32_t kZViewOptionFullInvalidate = 0x4000000;
constexpr uint32_t kZViewOptionLoading = 0x8000000;

// Transparency classes of the passes.
constexpr int32_t kZTransparencyNone = 0;
constexpr int32_t kZTransparencyOpaque = 1;
constexpr int32_t kZTransparencyBlended = 2;
constexpr int32_t kZTransparencyInvisible = 3;
constexpr int32_t kZTransparencyNotShape = 4;

// The samples antialiasing takes at a quality (1: 3, 3: 8, others: 4), and sample s's
// sub-pixel offset in [0, 1) (s taken modulo the count).
int32_t ZAntialiasSampleCount(int32_t nQuality);
void ZAntialiasJitter(int32_t nQuality, int32_t nSample, float& x, float& y);
// The loading overlay's text for a progress of 0 to 1 ("Loading ... 50.0 %").
void ZFormatLoadingText(float fProgress, char* pOut, int32_t nCapacity);

class CZViewer3D : public CZViewer {
 public:
  static constexpr int32_t kClassID = kZClassViewer3D;
  static constexpr int32_t kMaxLights = 8;

  CZViewer3D();
  ~CZViewer3D() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassViewer3D || CZViewer::IsKindOf(nClassID);
  }
  int32_t GetClassID() const override { return kZClassViewer3D; }
  void* GetSelf() override { return this; }

  // CZViewer.
  void DetachOwner() override;
  bool CanDraw() const override { return CZViewer::CanDraw() && m_pCamera != nullptr; }
  void Enable() override;
  void Disable() override;
  int32_t GetViewerType() const override { return kZViewerType3D; }
  int WriteSettings(CZOStream& stream) override;
  int ReadSettings(CZIStream& stream) override;
  int Draw(bool bAuthoring, bool bHostEvents, bool bInvalidateNow) override;

  virtual bool IsOffscreen() const { return false; }
  // One finished frame copied into an image, its first row the top of the view; 7 or -1.
  virtual int RenderToImageBuffer(bool bAuthoring, bool bHostEvents, bool bForce, int32_t nQuality,
                                  CZImageBuffer* pImage);
  virtual void DrawOverlays(SZDisplayOptions* pOptions);
  virtual int32_t GetPrintItemCount();
  virtual CZObject* GetPrintItem(int32_t nIndex);

  void Init(bool bAuthoring, CZFramework* pFramework);

  // Ports: 7, or -1 when the port cannot be had.
  int CreateWindowlessPort(IZViewer3DOwner* pOwner, int32_t nWidth, int32_t nHeight, int32_t nMinSamples);
  int AttachWindow(IZViewer3DOwner* pOwner, void* pDrawable, int32_t nWidth, int32_t nHeight, bool bSuppress,
                   bool bMultisampling, int32_t nMinSamples, int32_t nMaxSamples);
  int CreateWindowedPort();
  void ReleasePort();
  void ReleaseWindowedPort();
  void DetachWindow();
  int AttachMemoryPort(int32_t nWidth, int32_t nHeight);
  void ReleaseMemoryPort();
  // A port its caller owns and releases (memory ports, tests): the viewer shows.
  void AttachPort(IZGraphPort3D* pPort, int32_t nKind);
  int Resize(int32_t nWidth, int32_t nHeight);
  void GetSize(int32_t& nWidth, int32_t& nHeight) const;
  IZGraphPort3D* GetPort() const { return m_pPort; }
  int32_t GetPortKind() const { return m_nPortKind; }
  IZViewer3DOwner* GetOwner() const { return m_pOwner; }

  // Camera and display settings.
  void SetCamera(CZCamera* pCamera);
  CZCamera* GetCamera() const { return m_pCamera; }
  void SetBackgroundColor(const float* pRGBA);
  void SetDisplayFlags(uint32_t nBits);
  void ClearDisplayFlags(uint32_t nBits);
  void EnableClipRect();
  void RestartAntialiasing();
  void SetMouseCapture(bool bCapture);
  void SetPrimaryFlag(bool bPrimary) { m_bPrimary = bPrimary; }
  bool IsPrimary() const { return m_bPrimary; }
  // NaN counts as 0.
  void SetLoadingProgress(float fProgress);
  float GetLoadingProgress() const { return m_fLoadingProgress; }
  CZFramework* GetFramework() const { return m_pFramework; }
  CZViewerMgr* GetViewerMgr() const { return m_pViewerMgr; }

  // Offscreen rendering: one finished frame into the frame image (RGB, bottom row first),
  // handed out with its size and format 2; 7, or -1 with null, 0, 0, 0.
  int RenderOffscreen(bool bAuthoring, bool bHostEvents, bool bForce, int32_t nQuality,
                      const uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight, uint32_t* pFormat);

  // Picking through the manager's picker: the objects under a window rectangle of
  // width x height around (x, y), y growing downwards; 7, or 0 with nothing to pick with.
  int PickAt(bool bAuthoring, bool bHostEvents, int32_t nPass, int32_t x, int32_t y, int32_t nWidth,
             int32_t nHeight);
  // The nearest hit object of the last pick, or null.
  CZObject* GetPickedObject() const;
  // The hits of the last pick; null without a picker.
  CZPtrFArray<CZEntity>* GetPickedObjects() const;

  // Frame driver.
  int DrawFrame(bool bAuthoring, bool bHostEvents, void* pHostContext, const SZWindowRect* pDirty);
  void PaintWindowless(void* pHostContext, const SZWindowRect& dirty);
  bool NeedsContinuousRedraw() const;
  int32_t DrawPlainFrame(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bPresent);

  // Scene passes.
  void BeginView(SZDisplayOptions* pOptions);
  void EndView();
  void BeginLights(SZDisplayOptions* pOptions, bool bCollect, bool bSet);
  void EndLights(SZDisplayOptions* pOptions, bool bLightsSet);
  void CollectLights(SZDisplayOptions* pOptions);
  void SetGLLights();
  void DisableGLLights();
  void DrawScene(SZDisplayOptions* pOptions);
  bool IsObjectDrawn(SZDisplayOptions* pOptions, CZObject* pObject, bool bChanged, bool bDecorations);
  int32_t GetTransparencyClass(CZObject* pObject, CZMaterial* pMaterial);
  bool NeedsLighting(CZObject* pObject, CZMaterial* pMaterial);
  int32_t GetGLLightCount() const { return m_nGLLightCount; }
  // The object whose geometry is the camera's clip box, or null.
  CZObject* GetClipBoxOwner() const;
  const SZLightDesc* GetGLLightDesc(int32_t i) const {
    return i >= 0 && i < m_nGLLightCount ? &m_GLLightDescs[i] : nullptr;
  }

  // Antialiasing and cross-fade.
  CZCamera* AccumulateFrame(SZDisplayOptions* pOptions, int32_t nQuality, bool bProgressive, bool bPresent);
  int32_t DrawMultisampleStill(SZDisplayOptions* pOptions, const SZWindowRect* pDirty);
  int32_t StartCrossFade(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, float fNow);
  int32_t DrawCrossFadeFrame(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, float fNow);
  uint8_t* EnsureFrameImage();
  void EnsureFadeImage();
  void FreeFrameBuffers();
  void BeginPixelDraw();
  void EndPixelDraw();

  // Ray-traced display: the viewer feeds and drives its ray tracer from the
  // frame loop and shows its picture, with an OpenGL preview until there is
  // one and OpenGL drawing what the ray tracer leaves out over it.
  // 7 finished, 10 more to do, -8 a manipulated object moved, -1 no port or no ray tracer.
  int RayTraceStep(bool bReactToManipulation);
  // The ray tracer's result (7, 10, -1, -8); a budget of 0 takes the world's.
  int DriveRayTracer(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bSeedFromGL,
                     int32_t nBudgetMs);
  // The presented mode, the preview's result when it drew nothing, -1 without a port or ray tracer.
  int32_t DrawRayTracedFrame(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bPresent);
  // 1 when drawn, 0 when not.
  int DrawRayTracingPreview(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bClassify,
                            bool bOverlays);
  void DrawOverlaysOnImage(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bCheckMoved,
                           bool bCaptureBackdrop);
  // Reads the port back into the backdrop, made anew when the port's size changed.
  void CaptureBackdrop();
  void DrawProgressBar(bool bTranslucent);
  void RedrawRayTracingPreview(bool bAuthoring, bool bHostEvents);
  // The viewer manager's ray tracer of this viewer, or null.
  IZRayTracer* GetRayTracer() const;
  int32_t GetRayTracePassCount() const { return m_nRayTracePasses; }
  const uint8_t* GetBackdrop() const { return m_pBackdrop; }
  int32_t GetBackdropWidth() const { return m_nBackdropWidth; }
  int32_t GetBackdropHeight() const { return m_nBackdropHeight; }
  bool IsBackdropStale() const { return m_bBackdropStale; }
  bool IsDepthRebuildNeeded() const { return m_bDepthRebuildNeeded; }

  int32_t GetPresentedMode() const { return m_nPresentedMode; }
  int32_t GetStableMode() const { return m_nStableMode; }
  int32_t GetSampleCount() const { return m_nSampleCount; }
  bool IsAccumulationInvalid() const { return m_bAccumulationInvalid; }
  float GetFadeStart() const { return m_fFadeStart; }
  const uint8_t* GetFrameImage() const { return m_pFrameImage; }
  const uint8_t* GetFadeImage() const { return m_pFadeImage; }
  const CZFontVarBitmap* GetLoadingText() const { return m_pLoadingText; }

 protected:
  // The current world's objects, null unless the universe holds exactly one world.
  CZObjectPtrFArray* GetSceneObjects() const;
  CZMaterial* MaterialOf(CZObject* pObject) const;
  bool HasDecorations(const SZDisplayOptions* pOptions) const;
  void FillDisplayOptions(SZDisplayOptions* pOptions, bool bAuthoring, bool bHostEvents);
  void DrawObject(SZDisplayOptions* pOptions, CZObject* pObject, CZMaterial* pMaterial, float fTransparency,
                  bool bChanged, bool bDecorations);
  void DrawStandardPasses(SZDisplayOptions* pOptions, bool bDecorations);
  // Over the print items, or over the objects of pSource when given.
  void DrawToonPasses(SZDisplayOptions* pOptions, bool bDecorations,
                      const CZObjectPtrFArray* pSource = nullptr);
  // The smooth-outline test of the toon passes for a sub-pass (3: the outline stage).
  bool IsSmoothOutlined(CZObject* pObject, int32_t nStage) const;
  void BeginSmoothLines();
  void EndSmoothLines();
  void DrawManipulatorGizmo(SZDisplayOptions* pOptions);
  void DrawAxisTriad(SZDisplayOptions* pOptions);
  void DrawLoadingProgress(SZDisplayOptions* pOptions);
  void LightSwitches(const SZDisplayOptions* pOptions, bool& bCollect, bool& bSet) const;
  void SetClipRectUpdate();
  // The update rectangle of a windowed frame: the clip box's, empty for a
  // finished antialiased image, else the whole port.
  void SetFrameUpdateRect();
  // BeginView without the clear colour.
  void BeginViewMatrices(SZDisplayOptions* pOptions);
  // Ray-traced display.
  bool IsRayTracedView() const;
  bool IsManipulatedObjectMoved() const;
  bool AreOverlaysWanted(const SZDisplayOptions* pOptions) const;
  bool IsToonSetting() const;
  // Objects of the ray-traced view that OpenGL draws, by transparency.
  void CollectShownObjects(CZObjectPtrFArray& transparent, CZObjectPtrFArray& opaque);
  void DrawOverlayObjects(SZDisplayOptions* pOptions, CZObjectPtrFArray& traced,
                          CZObjectPtrFArray& transparent, CZObjectPtrFArray& opaque, bool bLights,
                          bool bManipulator, bool bCapture);
  void DrawTransparentList(SZDisplayOptions* pOptions, CZObjectPtrFArray& list);
  void DrawDepthPass(SZDisplayOptions* pOptions);
  void DrawImageOverPort(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight);
  bool ReadFrame(uint8_t* pOut, uint32_t nFormat);
  bool IsAntialiasedImageComplete() const;
  void SetCameraQualityMode(int32_t nMode);
  // The current world's render setting (its display shading), 0 without a world.
  int32_t WorldRenderSetting() const;
  int32_t CombinedShadingType(CZMaterial* pMaterial) const;

  // What the viewer asks of its viewer manager.
  static CZViewerMgr* ViewerMgrOf(CZFramework* pFramework);
  IZGraphPort3D* MgrCreateWindowlessPort(int32_t nWidth, int32_t nHeight, int32_t nMinSamples);
  IZGraphPort3D* MgrCreateWindowedPort();
  IZGraphPort3D* MgrCreateMemoryPort(int32_t nWidth, int32_t nHeight);
  void MgrReleasePort(IZGraphPort3D* pPort, int32_t nKind);
  void MgrShowCamera(CZCamera* pCamera);
  void MgrAttachFirstCamera();
  CZMaterial* MgrDefaultMaterial() const;
  CZMaterial* MgrContrastMaterial() const;
  void MgrSetContrastColor(const CZColor& color);
  void MgrSetCurrentDrawViewer(CZViewer3D* pViewer);
  // Lights in the order they are collected (point and spot lights first); the
  // result counts lights and emitting shapes.
  int32_t MgrGatherLights(CZPtrFArray<CZLight>* pOut) const;
  int32_t MgrLightCandidateCount() const;
  CZPicker* MgrPicker() const;

  CZFramework* m_pFramework = nullptr;  // owner, not owned
  CZUniverse* m_pUniverse = nullptr;
  CZViewerMgr* m_pViewerMgr = nullptr;
  CZCamera* m_pCamera = nullptr;
  IZViewer3DOwner* m_pOwner = nullptr;
  int32_t m_nPortKind = 0;
  IZGraphPort3D* m_pPort = nullptr;
  bool m_bPortOwnedByCaller = false;
  void* m_pHostDrawable = nullptr;
  int32_t m_nHostWidth = 0;
  int32_t m_nHostHeight = 0;
  bool m_bSuppressPort = false;
  bool m_bMultisamplingWanted = false;
  int32_t m_nMinSamples = 0;
  int32_t m_nMaxSamples = 0;
  int32_t m_nRayTracePasses = 0;
  uint8_t* m_pBackdrop = nullptr;  // RGB, bottom row first
  int32_t m_nBackdropWidth = 0;    // the size the backdrop was made for
  int32_t m_nBackdropHeight = 0;
  bool m_bBackdropStale = true;
  bool m_bDepthRebuildNeeded = true;
  bool m_bPrimary = false;
  float m_fLoadingProgress = 0.0f;
  SZLightDesc m_GLLightDescs[kMaxLights];
  int32_t m_nGLLightCount = 0;
  int32_t m_nPresentedMode = 7;
  int32_t m_nSampleCount = 0;
  bool m_bAccumulationInvalid = true;
  int32_t m_nStableMode = 7;
  float m_fFadeStart = -1.0f;
  uint8_t* m_pFrameImage = nullptr;  // RGB, bottom row first
  uint8_t* m_pFadeImage = nullptr;   // RGBA, bottom row first
  int32_t m_nImageWidth = 0;         // the size both images were made for
  int32_t m_nImageHeight = 0;
  CZObjectPtrFArray m_Transparent;
  CZObjectPtrFArray m_ToonLists[3];  // meshes, invisible, others (the transparent list is the fourth)
  CZObjectPtrFArray m_RTLists[3];    // over a ray-traced image: traced or moved, transparent, opaque
  CZFontBitmap* m_pAxisLabels[3] = {};
  CZFontVarBitmap* m_pLoadingText = nullptr;
};
