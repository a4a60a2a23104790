// The ray-traced display of the 3D viewer: the ray tracer is fed and driven
// from the frame loop, its picture shown once it has one, an OpenGL preview
// until then, and what the ray tracer leaves out drawn by OpenGL over it.
#include <algorithm>
#include <cstring>
#include <new>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZImageBuffer.h"
#include "CZInteractionMgr.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZObject.h"
#include "CZSelectionSensorBase.h"
#include "CZShape.h"
#include "CZSurface.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZRayTracer.h"
#include "ZDrawRoutines.h"
#include "ZPixelFormat.h"
#include "ZRayTraceClassify.h"
#include "ZViewer3DChecks.h"

namespace {

// Finished is a negative stage, so a plain "stage < 0" test matches it too. Code that must tell
// finished from not started has to compare with this value first.
constexpr int32_t kStageFinished = -2;
// Past the contrast stage the picture only gains antialiasing: worth keeping.
constexpr int32_t kLastRoughStage = 7;

// With no mode set the world counts as ray traced as well: neither value gives OpenGL a shading
// mode to preview with.
bool IsWorldRayTraced(int32_t nSetting) {
  return nSetting == kZRenderModeRayTraced || nSetting == kZRenderModeNone;
}

// Progress as the bar shows it: below 1 while work remains (a total of 0 counts as none done).
bool IsProgressComplete(IZRayTracer* pTracer) {
  int64_t nDone = 0, nTotal = 0;
  pTracer->GetProgress(&nDone, &nTotal);
  return nTotal > 0 && nDone >= nTotal;
}

}  // namespace

// Only looks the ray tracer up and may return null. Creating one is left to RayTraceStep.
IZRayTracer* CZViewer3D::GetRayTracer() const {
  return m_pViewerMgr ? m_pViewerMgr->GetRayTracer(const_cast<CZViewer3D*>(this)) : nullptr;
}

bool CZViewer3D::IsRayTracedView() const {
  return ZIsCameraInWorld(m_pCamera) && m_pCamera->GetRenderMode() == kZRenderModeRayTraced;
}

bool CZViewer3D::IsManipulatedObjectMoved() const {
  CZInteractionMgr* pInteraction = m_pFramework ? m_pFramework->GetInteractionMgr() : nullptr;
  return pInteraction && pInteraction->HasManipRecordChanged(nullptr);
}

// Full invalidation asks for overlays outright. Otherwise they are wanted only while the selection
// band is drawn and the options carry no host events.
bool CZViewer3D::AreOverlaysWanted(const SZDisplayOptions* pOptions) const {
  if (pOptions->m_nOptions & kZViewOptionFullInvalidate) return true;
  CZInteractionMgr* pInteraction = m_pFramework ? m_pFramework->GetInteractionMgr() : nullptr;
  CZSelectionSensorBase* pSensor = pInteraction ? pInteraction->GetSelectionSensor() : nullptr;
  return pSensor && !pOptions->m_bHostEvents && pSensor->IsBandDrawn();
}

// A ray-traced camera says nothing about OpenGL shading, so the world's setting decides.
// DrawRayTracingPreview has already put that setting on the camera, while DrawOverlaysOnImage
// leaves the camera ray traced and relies on this fallback.
bool CZViewer3D::IsToonSetting() const {
  int32_t nMode = m_pCamera->GetRenderMode();
  if (nMode == kZRenderModeRayTraced) nMode = WorldRenderSetting();
  return nMode == kZRenderModeFlatToon || nMode == kZRenderModeFlatToonWhite;
}

// Prepares the ray tracer for a frame without tracing. Returns 7 when the picture is finished, 10
// when DriveRayTracer has work to do, -8 while a manipulated object is moving, and -1 without a
// port or ray tracer.
int CZViewer3D::RayTraceStep(bool bReactToManipulation) {
  if (!m_pPort) {
    m_bAccumulationInvalid = true;
    return -1;
  }
  IZRayTracer* pTracer = GetRayTracer();
  if (!pTracer) {
    pTracer = m_pViewerMgr ? m_pViewerMgr->GetOrCreateRayTracer(this) : nullptr;
    m_bAccumulationInvalid = true;
    if (!pTracer) return -1;
    pTracer->SetCameraAndSize(m_pPort->GetWidth(), m_pPort->GetHeight(), m_pCamera);
  }
  // Leaves before DetectChanges, so changes made during the manipulation are still there for a
  // later step to detect.
  if (bReactToManipulation && IsManipulatedObjectMoved()) {
    m_bAccumulationInvalid = true;
    return -8;
  }
  bool bRestart = false;
  if (pTracer->DetectChanges(&bRestart)) {
    // When both camera and world are ray traced, no preview can replace the backdrop. Marking it
    // stale would send DrawRayTracedFrame to a preview that draws nothing, so the old backdrop is
    // kept.
    if (bRestart &&
        (m_pCamera->GetRenderMode() != kZRenderModeRayTraced || !IsWorldRayTraced(WorldRenderSetting())))
      m_bBackdropStale = true;
    m_bAccumulationInvalid = true;
  }
  return pTracer->GetStage() == kStageFinished ? 7 : 10;
}

// Runs one time slice: a first slice through Start when no picture is under way, otherwise another
// through Continue. Returns 7 when nothing is left to do, -1 without a ray tracer, else the result
// of that call.
int CZViewer3D::DriveRayTracer(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bSeedFromGL,
                               int32_t nBudgetMs) {
  IZRayTracer* pTracer = GetRayTracer();
  if (!pTracer) {
    m_bAccumulationInvalid = true;
    return -1;
  }
  // Must come before the "stage < 0" test below, which would take the finished stage (-2) for an
  // idle one and start the picture over.
  if (pTracer->GetStage() == kStageFinished) return 7;
  m_bAccumulationInvalid = true;
  // A budget of 0 means the world's own time slice; without a current world it stays 0.
  if (nBudgetMs == 0) {
    CZWorld* pWorld = m_pUniverse ? m_pUniverse->GetCurrentWorld() : nullptr;
    nBudgetMs = pWorld ? pWorld->GetRenderSettings().m_nTimeSliceMs : 0;
  }
  if (pTracer->GetStage() < 0) {
    // The preview captures the backdrop that the picture starts from.
    if (bSeedFromGL && (m_bBackdropStale || !m_pBackdrop))
      DrawRayTracingPreview(pOptions, pDirty, false, false);
    pTracer->Reset();
    // Checked again after the preview, which may have returned without capturing anything. A
    // missing or stale backdrop is passed as null with a size of 0 x 0.
    const bool bSeed = bSeedFromGL && m_pBackdrop && !m_bBackdropStale;
    const int nResult = pTracer->Start(nBudgetMs, bSeed ? m_pBackdrop : nullptr, bSeed ? m_nBackdropWidth : 0,
                                       bSeed ? m_nBackdropHeight : 0);
    // Makes DrawOverlaysOnImage draw the shapes' depth again before it adds anything to the new
    // picture.
    m_bDepthRebuildNeeded = true;
    m_nRayTracePasses = 1;
    return nResult;
  }
  // The work can be used up before the stage reads finished; Continue is then skipped and the pass
  // count stays as it is.
  if (IsProgressComplete(pTracer)) return 7;
  const int nResult = pTracer->Continue(nBudgetMs);
  ++m_nRayTracePasses;
  return nResult;
}

// Expects the caller to have checked the port and made it current. An empty image is ignored and
// leaves the port as it was.
void CZViewer3D::DrawImageOverPort(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight) {
  if (!pPixels || nWidth <= 0 || nHeight <= 0) return;
  BeginPixelDraw();
  m_pPort->DrawPixels(nWidth, nHeight, pPixels, kZPixelRGB, CZVector3(-1.0f, -1.0f, 0.0f));
  EndPixelDraw();
}

// Picks one of three sources: the ray tracer's image, a fresh OpenGL preview, or the saved
// backdrop. Returns -1 on failure, 0 when the preview had nothing to draw, else the mode last
// presented, which a call without bPresent leaves unchanged.
int32_t CZViewer3D::DrawRayTracedFrame(SZDisplayOptions* pOptions, const SZWindowRect* pDirty,
                                       bool bPresent) {
  if (!CanDraw() || !m_pPort) return -1;
  IZRayTracer* pTracer = GetRayTracer();
  if (!pTracer) return -1;
  // True for the first ray-traced frame presented after another mode. That frame goes to the
  // preview even if an image is ready.
  const bool bFirst = bPresent && m_nPresentedMode != kZRenderModeRayTraced;
  const bool bMoved = IsManipulatedObjectMoved();
  CZWorld* pWorld = m_pUniverse ? m_pUniverse->GetCurrentWorld() : nullptr;
  const bool bShowWhileRefining = pWorld && pWorld->GetRenderSettings().m_bShowProgressiveImage;
  const bool bShowBar = pWorld && pWorld->GetRenderSettings().m_bShowProgressBar;
  const int32_t nStage = pTracer->GetStage();
  CZImageBuffer* pImage = pTracer->GetOutputImage();
  // DrawPixels is given no row length, so only tightly packed RGB is accepted: a width of 101
  // needs exactly 303 bytes per row, and rows padded to 304 are refused.
  const bool bImage = pImage && pImage->GetPixels() && pImage->GetFormat() == kZPixelRGB &&
                      pImage->GetWidth() > 0 && pImage->GetHeight() > 0 &&
                      pImage->GetRowBytes() == 3 * pImage->GetWidth();
  if (bImage && !bFirst && !bMoved && (bShowWhileRefining || pTracer->HasPicture())) {
    if (m_pPort->MakeCurrent() != 7) return -1;
    DrawImageOverPort(pImage->GetPixels(), pImage->GetWidth(), pImage->GetHeight());
    // Stage 8 is kept as the new backdrop, stage 7 is not. The finished stage needs its own test
    // because -2 is not above 7.
    const bool bCapture =
        bMoved ? !bShowWhileRefining : (nStage == kStageFinished || nStage > kLastRoughStage);
    DrawOverlaysOnImage(pOptions, pDirty, bMoved, bCapture);
  } else if (!m_pBackdrop || m_bBackdropStale || bFirst || bMoved || bShowWhileRefining || nStage < 0) {
    const int nDrawn = DrawRayTracingPreview(pOptions, pDirty, true, true);
    // Nothing was drawn, so nothing is presented, yet the mode is recorded. Otherwise bFirst would
    // stay true on each later frame, and with camera and world both ray traced the image would
    // never get its turn.
    if (!nDrawn) {
      if (bPresent) m_nPresentedMode = kZRenderModeRayTraced;
      return nDrawn;
    }
  } else {
    if (m_pPort->MakeCurrent() != 7) return -1;
    // The backdrop holds no overlay objects, so they are drawn over it afresh. Capturing again is
    // pointless, as it would only read the same picture back.
    DrawImageOverPort(m_pBackdrop, m_nBackdropWidth, m_nBackdropHeight);
    DrawOverlaysOnImage(pOptions, pDirty, false, false);
  }
  if (bPresent) {
    // Drawn after any capture and just before presenting, so the bar never ends up in the
    // backdrop.
    if (!bMoved && bShowBar) DrawProgressBar(true);
    m_pPort->Present();
    m_nPresentedMode = kZRenderModeRayTraced;
  }
  return m_nPresentedMode;
}

// Gathers what OpenGL must add to the picture: objects marked as shown but not as traced. Both
// lists are emptied first, so they come back empty when there are no scene objects.
void CZViewer3D::CollectShownObjects(CZObjectPtrFArray& transparent, CZObjectPtrFArray& opaque) {
  transparent.RemoveAll();
  opaque.RemoveAll();
  CZObjectPtrFArray* pObjects = GetSceneObjects();
  if (!pObjects) return;
  for (int i = 0; i < pObjects->GetCount(); ++i) {
    CZObject* pObject = pObjects->GetAt(i);
    if (!pObject || !pObject->HasRTMark(kZRTMarkShown) || pObject->HasRTMark(kZRTMarkTraced)) continue;
    // NaN counts as opaque.
    if (pObject->GetEffectiveTransparency() >= 0.01f)
      transparent.Append(pObject);
    else
      opaque.Append(pObject);
  }
  // Blending without depth writes depends on draw order, so this list is sorted; the opaque one
  // keeps scene order.
  transparent.SortByDistance(m_pCamera);
}

// Draws the traced objects with OpenGL and captures them as the backdrop, adding the untraced ones
// and overlays if bOverlays is set. Returns 1 if it drew and 0 if it could not or had nothing to
// draw. It does not present.
int CZViewer3D::DrawRayTracingPreview(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bClassify,
                                      bool bOverlays) {
  if (!m_pPort || !m_pCamera) return 0;
  m_pPort->MakeCurrent();
  if (!m_pPort->IsCurrent()) return 0;
  const int32_t nSetting = WorldRenderSetting();
  const int32_t nMode = m_pCamera->GetRenderMode();
  // With camera and world both ray traced there is no OpenGL mode to shade with. Leaving here also
  // keeps the depth flag and the object marks untouched.
  if (nMode == kZRenderModeRayTraced && IsWorldRayTraced(nSetting)) return 0;
  m_bDepthRebuildNeeded = true;
  if (bClassify) {
    CZWorld* pWorld = m_pUniverse ? m_pUniverse->GetCurrentWorld() : nullptr;
    // Refreshes the marks, so it has to run before the lists below are filled from them.
    ZUpdateRayTraceFlags(pWorld, MgrDefaultMaterial());
  }
  // These three lists are shared with DrawOverlaysOnImage, where the first holds moved shapes
  // instead. Neither method may run while the other is still using them.
  CZObjectPtrFArray& traced = m_RTLists[0];
  CZObjectPtrFArray& transparent = m_RTLists[1];
  CZObjectPtrFArray& opaque = m_RTLists[2];
  traced.RemoveAll();
  transparent.RemoveAll();
  opaque.RemoveAll();
  if (CZObjectPtrFArray* pObjects = GetSceneObjects())
    for (int i = 0; i < pObjects->GetCount(); ++i)
      if (CZObject* pObject = pObjects->GetAt(i))
        if (pObject->HasRTMark(kZRTMarkTraced)) traced.Append(pObject);
  bool bManipulator = false, bOverlaysWanted = false;
  if (bOverlays) {
    CollectShownObjects(transparent, opaque);
    CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
    bManipulator = pScheduler && pScheduler->GetActiveManipulator();
    bOverlaysWanted = AreOverlaysWanted(pOptions);
  }
  // Returns before the camera is changed, so there is nothing to put back on this path.
  if (traced.GetCount() == 0 && transparent.GetCount() == 0 && opaque.GetCount() == 0 && !bManipulator &&
      !bOverlaysWanted)
    return 0;
  // The preview shades as the world's setting asks, at plain quality.
  if (nMode == kZRenderModeRayTraced) m_pCamera->SetRenderMode(nSetting);
  // The camera's quality and render mode are changed only for this drawing. An early return added
  // between here and the restoring lines at the end would leave the camera in preview mode.
  const int32_t nQuality = m_pCamera->GetQualityMode();
  SetCameraQualityMode(0);
  bool bCollect = false, bSet = false;
  LightSwitches(pOptions, bCollect, bSet);
  BeginView(pOptions);
  BeginLights(pOptions, bCollect, bSet);
  m_pPort->BeginFrame(const_cast<SZWindowRect*>(pDirty), false);
  DrawOverlayObjects(pOptions, traced, transparent, opaque, bSet, bManipulator, true);
  EndLights(pOptions, bSet);
  // Comes after the capture inside DrawOverlayObjects, which keeps the selection band and other
  // overlays out of the backdrop.
  if (bOverlaysWanted) DrawOverlays(pOptions);
  m_pPort->EndFrame(false);
  EndView();
  SetCameraQualityMode(nQuality);
  if (nMode == kZRenderModeRayTraced) m_pCamera->SetRenderMode(nMode);
  return 1;
}

// Draws in list order and sets no port state: the caller sorts the list, enables blending and
// turns depth writes off beforehand.
void CZViewer3D::DrawTransparentList(SZDisplayOptions* pOptions, CZObjectPtrFArray& list) {
  const bool bDecorations = HasDecorations(pOptions);
  for (int i = 0; i < list.GetCount(); ++i) {
    CZObject* pObject = list.GetAt(i);
    DrawObject(pOptions, pObject, MaterialOf(pObject), pObject->GetEffectiveTransparency(),
               ZHasObjectChanged(pObject), bDecorations);
  }
}

// Draws in a fixed order: traced or moved objects, the capture, transparent objects, opaque
// objects, then the manipulator. Blending, depth writes and lighting are back as the caller had
// them before the opaque objects are drawn.
void CZViewer3D::DrawOverlayObjects(SZDisplayOptions* pOptions, CZObjectPtrFArray& traced,
                                    CZObjectPtrFArray& transparent, CZObjectPtrFArray& opaque, bool bLights,
                                    bool bManipulator, bool bCapture) {
  const bool bDecorations = HasDecorations(pOptions);
  const bool bWasLit = m_pPort->IsLightingEnabled();
  const bool bWasBlending = m_pPort->IsBlending();
  const bool bWasDepthWrites = m_pPort->IsDepthWrites();
  // A copy, so that setting the fill stage does not change the caller's options. Transparent
  // objects are drawn with the originals.
  SZDisplayOptions fill = *pOptions;
  fill.m_nStage = kZDisplayStageFill;
  if (traced.GetCount() > 0) {
    if (IsToonSetting()) {
      DrawToonPasses(pOptions, bDecorations, &traced);
    } else {
      // The transparent ones go last, farthest first; the toon lists are free here.
      CZObjectPtrFArray& later = m_Transparent;
      later.RemoveAll();
      if (bLights) m_pPort->EnableLighting();
      for (int i = 0; i < traced.GetCount(); ++i) {
        CZObject* pObject = traced.GetAt(i);
        CZMaterial* pMaterial = MaterialOf(pObject);
        const float t = pObject->GetEffectiveTransparency();
        // The material can raise the transparency, so its maximum decides when there is one. A
        // result of 0.005 is drawn at once, 0.01 waits. Because the test is negated, NaN waits
        // too, unlike in CollectShownObjects.
        if (!(pMaterial ? pMaterial->GetMaxTransparency(t) < 0.01f : t < 0.01f)) {
          later.Append(pObject);
          continue;
        }
        DrawObject(&fill, pObject, pMaterial, 0.0f, ZHasObjectChanged(pObject), bDecorations);
      }
      if (later.GetCount() > 0) {
        later.SortByDistance(m_pCamera);
        m_pPort->EnableBlending();
        m_pPort->DisableDepthWrites();
        DrawTransparentList(pOptions, later);
        // Only what was changed is put back, so the capture and the objects after it start from
        // the caller's state.
        if (bWasDepthWrites) m_pPort->EnableDepthWrites();
        if (!bWasBlending) m_pPort->DisableBlending();
      }
    }
  }
  // The backdrop is taken here, before the objects that are drawn anew each frame. Taken later, it
  // would contain them, and they would show twice or stay behind after moving.
  if (bCapture) CaptureBackdrop();
  if (transparent.GetCount() > 0) {
    if (bLights) m_pPort->EnableLighting();
    m_pPort->EnableBlending();
    m_pPort->DisableDepthWrites();
    DrawTransparentList(pOptions, transparent);
  }
  if (bWasDepthWrites)
    m_pPort->EnableDepthWrites();
  else
    m_pPort->DisableDepthWrites();
  if (bWasBlending)
    m_pPort->EnableBlending();
  else
    m_pPort->DisableBlending();
  if (bWasLit)
    m_pPort->EnableLighting();
  else
    m_pPort->DisableLighting();
  for (int i = 0; i < opaque.GetCount(); ++i) {
    CZObject* pObject = opaque.GetAt(i);
    const bool bDrawn = IsObjectDrawn(pOptions, pObject, false, false);
    // The bit is stored for skipped objects too, so it does not keep an old value from an earlier
    // frame.
    pObject->SetDisplayBit(1u, bDrawn);
    if (bDrawn) DrawObject(&fill, pObject, MaterialOf(pObject), 0.0f, false, false);
  }
  if (bManipulator) DrawManipulatorGizmo(pOptions);
}

// Draws the opaque surfaces that should hide what OpenGL adds. It does not switch colour off
// itself; the caller does that around the call.
void CZViewer3D::DrawDepthPass(SZDisplayOptions* pOptions) {
  CZObjectPtrFArray* pObjects = GetSceneObjects();
  if (!pObjects) return;
  const int32_t nMode = m_pCamera->GetRenderMode();
  // Wireframe has no filled faces to hide anything, so it needs no depth. The same reason excludes
  // single wireframe materials further down, when the camera's mode is 0.
  if (nMode == kZRenderModeWireframe || nMode == kZRenderModeAllWireframe) return;
  for (int i = 0; i < pObjects->GetCount(); ++i) {
    CZObject* pObject = pObjects->GetAt(i);
    if (!pObject || !pObject->IsShape() || !pObject->HasFlag(kZObjFlagVisible)) continue;
    if (pObject->IsScreenAlignedText() || pObject->IsImageObject()) continue;
    CZShape* pShape = ZKindCast<CZShape>(pObject);
    if (!pShape || !pShape->GetGeometry() || !pShape->GetGeometry()->IsKindOf(kZClassSurface)) continue;
    CZMaterial* pMaterial = MaterialOf(pObject);
    if (nMode == 0 && pMaterial && pMaterial->GetShadingMode() == kZRenderModeWireframe) continue;
    // Untraced objects are not in the picture; their depth would cut holes into what is drawn
    // behind them.
    if (nMode == kZRenderModeRayTraced && !pObject->HasRTMark(kZRTMarkTraced)) continue;
    // A transparent surface must not write depth, or overlay objects seen through it would vanish.
    if (GetTransparencyClass(pObject, pMaterial) != kZTransparencyOpaque) continue;
    if (!m_pCamera->IsObjectInView(pObject)) continue;
    DrawObject(pOptions, pObject, pMaterial, 0.0f, false, false);
  }
}

// Adds the OpenGL part to a picture already on the port. Moved shapes are drawn only when
// bCheckMoved is set, and bCaptureBackdrop saves the picture for later frames.
void CZViewer3D::DrawOverlaysOnImage(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bCheckMoved,
                                     bool bCaptureBackdrop) {
  if (!m_pPort || !m_pCamera) return;
  CZObjectPtrFArray& moved = m_RTLists[0];
  CZObjectPtrFArray& transparent = m_RTLists[1];
  CZObjectPtrFArray& opaque = m_RTLists[2];
  moved.RemoveAll();
  IZRayTracer* pTracer = GetRayTracer();
  if (bCheckMoved && pTracer) pTracer->ListMovedShapes(&moved);
  CollectShownObjects(transparent, opaque);
  CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
  const bool bManipulator = pScheduler && pScheduler->GetActiveManipulator();
  const bool bOverlaysWanted = AreOverlaysWanted(pOptions);
  if (moved.GetCount() == 0 && transparent.GetCount() == 0 && opaque.GetCount() == 0 && !bManipulator &&
      !bOverlaysWanted) {
    // With nothing to add, the bare picture is still captured. The depth flag stays set, so the
    // rebuild waits for the first frame that needs it.
    if (bCaptureBackdrop) CaptureBackdrop();
    return;
  }
  const int32_t nQuality = m_pCamera->GetQualityMode();
  SetCameraQualityMode(0);
  const int32_t nSetting = WorldRenderSetting();
  // Lights are set up only if moved or transparent objects need them, in the drawing pass, and
  // under world setting 0 or 2. Otherwise flat shading is used and smooth shading is put back at
  // the end.
  const bool bLights = (moved.GetCount() > 0 || transparent.GetCount() > 0) &&
                       pOptions->m_nPass == kZDisplayPassDrawing && (nSetting == 0 || nSetting == 2);
  BeginViewMatrices(pOptions);
  m_pPort->PushMatrix();
  if (bLights) {
    CollectLights(pOptions);
    SetGLLights();
  } else {
    m_pPort->SetFlatShading();
  }
  if (m_bDepthRebuildNeeded) {
    // The picture holds no depth: the traced shapes' depth is drawn again,
    // without colour, so that what OpenGL adds hides behind them.
    m_pPort->BeginFrame(const_cast<SZWindowRect*>(pDirty), true);
    m_pPort->DisableColorWrites();
    DrawDepthPass(pOptions);
    m_pPort->EnableColorWrites();
  }
  // Overlay objects test against the rebuilt depth but do not write to it. It stays that of the
  // picture's shapes, so later frames can skip the depth pass.
  m_pPort->DisableDepthWrites();
  DrawOverlayObjects(pOptions, moved, transparent, opaque, bLights, bManipulator, bCaptureBackdrop);
  m_pPort->EnableDepthWrites();
  m_pPort->PopMatrix();
  if (bLights)
    DisableGLLights();
  else
    m_pPort->SetSmoothShading();
  if (bOverlaysWanted) DrawOverlays(pOptions);
  m_pPort->EndFrame(false);
  EndView();
  m_bDepthRebuildNeeded = false;
  SetCameraQualityMode(nQuality);
}

// Copies the port's pixels into m_pBackdrop, which this class owns, reusing the buffer while the
// size is unchanged. The stale flag is cleared only after a successful read.
void CZViewer3D::CaptureBackdrop() {
  if (!m_pPort) return;
  const int32_t w = m_pPort->GetWidth(), h = m_pPort->GetHeight();
  if (w <= 0 || h <= 0) return;
  // Computed in 64 bits: 30000 x 30000 x 3 is 2,700,000,000, which would overflow a signed 32-bit
  // int. Sizes above 2,147,483,647 bytes are not captured.
  const uint64_t nBytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3u;
  if (nBytes > 0x7FFFFFFFu) return;
  // A port resized since the last capture needs a backdrop of its new size.
  if (m_pBackdrop && (w != m_nBackdropWidth || h != m_nBackdropHeight)) {
    delete[] m_pBackdrop;
    m_pBackdrop = nullptr;
    m_nBackdropWidth = m_nBackdropHeight = 0;
    m_bBackdropStale = true;
  }
  if (!m_pBackdrop) {
    m_pBackdrop = new (std::nothrow) uint8_t[static_cast<size_t>(nBytes)];
    // A failed allocation leaves the pointer null and the size 0, which callers treat as having no
    // backdrop.
    if (!m_pBackdrop) return;
    m_nBackdropWidth = w;
    m_nBackdropHeight = h;
  }
  // Drawing still queued must be completed before the pixels are read.
  m_pPort->Finish();
  if (m_pPort->ReadPixels(0, 0, w, h, kZPixelRGB, m_pBackdrop)) m_bBackdropStale = false;
}

void CZViewer3D::DrawProgressBar(bool bTranslucent) {
  IZRayTracer* pTracer = GetRayTracer();
  if (!m_pPort || !pTracer || pTracer->GetStage() < 0 || IsProgressComplete(pTracer)) return;
  const int32_t nW = m_pPort->GetWidth(), nH = m_pPort->GetHeight();
  if (nW <= 0 || nH <= 0) return;
  const float W = static_cast<float>(nW), H = static_cast<float>(nH);
  // Half the bar's width, on a scale from -1 to 1 across the port. A port 1000 wide gives 0.3, so
  // the bar spans -0.3 to 0.3, or 300 pixels; one 300 wide is capped at 0.8, or 240 pixels.
  const float w = std::min(300.0f / W, 0.8f);
  const float h = 12.0f / H;
  // Ports under 60 pixels high get no bar. At 600 high, h is 0.02 and the bar runs from -0.92 to
  // -0.88, near the bottom.
  if (h > 0.2f) return;
  int64_t nDone = 0, nTotal = 0;
  pTracer->GetProgress(&nDone, &nTotal);
  float fDone =
      nTotal > 0 ? static_cast<float>(static_cast<double>(nDone) / static_cast<double>(nTotal)) : 0.0f;
  if (!(fDone >= 0.0f)) fDone = 0.0f;
  const CZColor white(1.0f, 1.0f, 1.0f, 1.0f);
  const CZColor outer = bTranslucent ? CZColor(0.0f, 0.0f, 0.0f, 0.2f) : CZColor(0.4f, 0.4f, 0.4f, 1.0f);
  const CZColor bar = bTranslucent ? CZColor(1.0f, 1.0f, 1.0f, 0.5f) : CZColor(0.6f, 0.6f, 0.6f, 1.0f);
  const bool bWasDepthTest = m_pPort->IsDepthTest();
  const bool bWasBlending = m_pPort->IsBlending();
  const bool bWasLit = m_pPort->IsLightingEnabled();
  if (bWasDepthTest) m_pPort->DisableDepthTest();
  if (bWasLit) m_pPort->DisableLighting();
  if (bTranslucent) {
    m_pPort->EnableBlending();
    m_pPort->SetBlendFunction(kZBlendSourceAlpha);
  }
  ZDrawOverlayRect(m_pPort, -w, 4.0f * h - 1.0f, w, 6.0f * h - 1.0f, 3, true, true, white, outer);
  // The filled part grows from the left, inset by 4 / W and 4 / H inside the frame. With w = 0.3
  // and half the work done it ends at -0.3 + 0.6 * 0.5 = 0, the middle.
  if (fDone > 0.0f)
    ZDrawOverlayRect(m_pPort, -w + 4.0f / W, 4.0f * h - 1.0f + 4.0f / H, -w + 2.0f * w * fDone,
                     6.0f * h - 1.0f - 4.0f / H, 3, false, true, white, bar);
  if (bTranslucent && !bWasBlending) m_pPort->DisableBlending();
  if (bWasLit) m_pPort->EnableLighting();
  if (bWasDepthTest) m_pPort->EnableDepthTest();
}

// Refreshes the preview outside the ray-traced frame path, for cameras in any other mode. The null
// rectangle means no dirty area is passed on, and presenting is left to the caller.
void CZViewer3D::RedrawRayTracingPreview(bool bAuthoring, bool bHostEvents) {
  if (!CanDraw() || !m_pPort || !ZIsCameraInWorld(m_pCamera) ||
      m_pCamera->GetRenderMode() == kZRenderModeRayTraced)
    return;
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  FillDisplayOptions(&options, bAuthoring, bHostEvents);
  DrawRayTracingPreview(&options, nullptr, true, true);
}
