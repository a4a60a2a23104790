/*
 * Draws a framework's world through a camera into a graph port and keeps the pictures needed to
 * refine or blend what is shown. For a window-less port the scheduler's Draw paints at once; for a
 * windowed one it only sets the update rectangle and invalidates the view, and DrawFrame paints
 * when the host asks. DrawFrame chooses between ray-traced, antialiased, cross-fade and plain
 * frames. A plain frame keeps a fixed order: view, lights, scene, lights off, overlays, end of
 * frame, view restored. Antialiasing, cross-fade and offscreen rendering share one RGB frame
 * image, and m_nSampleCount and m_bAccumulationInvalid tell whether it is a finished picture, so
 * code that draws something else must reset them. Ports and shared materials, lights and the
 * picker come from the viewer manager through the Mgr methods, which cope with having no manager.
 */
#include "CZViewer3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "CZCamera.h"
#include "CZClipBox.h"
#include "CZClock.h"
#include "CZFontBitmap.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZImageBuffer.h"
#include "CZImageMap.h"
#include "CZImageObject.h"
#include "CZInteractionMgr.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZPicker.h"
#include "CZProcessor.h"
#include "CZSelectionSensorBase.h"
#include "CZShader.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZRayTracer.h"
#include "IZViewer3DOwner.h"
#include "SZGridSettings.h"
#include "ZDrawRoutines.h"
#include "ZPixelFormat.h"
#include "ZPlatformServices.h"
#include "ZViewer3DChecks.h"

namespace {

constexpr int32_t kClassParticleSystem = 41;
constexpr int32_t kClassSurface = 24;
constexpr int32_t kClassMeshSurface = 25;
constexpr int32_t kClassCurve = 35;
constexpr int32_t kClassSubdivisionCurve = 36;

// Sub-pixel offsets of the samples, stored as 32-bit floats.
constexpr float kJitter3[3][2] = {
    {0.5033922635f, 0.8317967229f}, {0.7806016275f, 0.2504380877f}, {0.2261828938f, 0.4131553612f}};
// The table for quality 3. The eight x values are all different odd sixteenths and so are the
// eight y values, so no two samples share a column or a row of the pixel.
constexpr float kJitter8[8][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                                  {0.6875f, 0.8125f}, {0.8125f, 0.1875f}, {0.9375f, 0.5625f},
                                  {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};
// The table for every quality other than 1 and 3.
constexpr float kJitter4[4][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};

// Whether the object is a shape whose geometry is of the class (or derived from it).
bool HasGeometryOfKind(CZObject* pObject, int32_t nClassID) {
  // A failed cast and a shape without geometry both give false, so callers need no test of their
  // own before asking.
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  CZGeometry* pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  return pGeometry && pGeometry->IsKindOf(nClassID);
}

bool IsSurfaceGeometry(CZObject* pObject) {
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  return pShape && pShape->GetGeometry() && pShape->GetGeometry()->IsKindOf(kClassSurface);
}

bool IsClipBoxGeometry(CZObject* pObject) {
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  return pShape && pShape->GetGeometry() && pShape->GetGeometry()->IsKindOf(kZClassClipBox);
}

// Without decorations a composite or the 3D cursor is never drawn, but its label
// is, unless the object is hidden: a hidden object shows no label either.
bool IsLabelOnly(CZObject* pObject, bool bDecorations) {
  // Both callers ask this only after IsObjectDrawn has refused the object, so true means that the
  // label is all that is left to draw.
  return !bDecorations && pObject->HasFlag(kZObjFlagVisible) &&
         (pObject->IsComposite() || pObject->Is3DCursor());
}

// The bytes of a w x h image of n bytes per pixel, 0 when it does not fit a 32-bit count.
size_t ImageBytes(int32_t nWidth, int32_t nHeight, int32_t nBytesPerPixel) {
  // The product is taken in 64 bits: 40000 x 40000 x 3 is 4,800,000,000, over the limit of
  // 2,147,483,647, and gives 0, where a 32-bit product would wrap to a smaller, plausible size.
  // Callers take 0 as a reason not to allocate.
  if (nWidth <= 0 || nHeight <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight) * nBytesPerPixel;
  return n > 0x7FFFFFFFu ? 0 : static_cast<size_t>(n);
}

}  // namespace

// The number of samples in a finished antialiased picture. It must stay in step with the tables
// chosen in ZAntialiasJitter, because it bounds the index into them.
int32_t ZAntialiasSampleCount(int32_t nQuality) {
  if (nQuality == 1) return 3;
  if (nQuality == 3) return 8;
  return 4;
}

// Gives the place of a sample inside the pixel, from 0 to 1 on both axes. Sample numbers outside
// the table wrap around, negative ones too: with quality 1, sample 4 becomes 1, and sample -1
// becomes (-1 + 3) % 3 = 2. The second remainder is needed because % keeps the sign of its left
// operand.
void ZAntialiasJitter(int32_t nQuality, int32_t nSample, float& x, float& y) {
  const int32_t n = ZAntialiasSampleCount(nQuality);
  const int32_t s = ((nSample % n) + n) % n;
  const float(*pTable)[2] = nQuality == 1 ? kJitter3 : nQuality == 3 ? kJitter8 : kJitter4;
  x = pTable[s][0];
  y = pTable[s][1];
}

void ZFormatLoadingText(float fProgress, char* pOut, int32_t nCapacity) {
  if (!pOut || nCapacity <= 0) return;
  // Written as a negated >= so that NaN, which fails every comparison, also becomes 0. A progress
  // of 0.256 is then written as "Loading ... 25.6 %", cut to nCapacity if the buffer is shorter.
  if (!(fProgress >= 0.0f)) fProgress = 0.0f;
  if (fProgress > 1.0f) fProgress = 1.0f;
  std::snprintf(pOut, static_cast<size_t>(nCapacity), "Loading ... %4.1f %%", 100.0f * fProgress);
}

// Construction and lifetime.

CZViewer3D::CZViewer3D() {
  // The drawing passes empty and refill m_Transparent and m_ToonLists themselves, so nothing in
  // them is carried from one frame to the next.
  m_Transparent.Reserve(32);
  for (CZObjectPtrFArray& list : m_ToonLists) list.Reserve(32);
  for (CZObjectPtrFArray& list : m_RTLists) list.Reserve(32);
}

// The port goes first, while m_pViewerMgr can still take it back. The frame buffers, axis labels
// and loading text belong to the viewer and are deleted here.
CZViewer3D::~CZViewer3D() {
  if (m_pPort) ReleasePort();
  FreeFrameBuffers();
  for (CZFontBitmap*& pLabel : m_pAxisLabels) {
    delete pLabel;
    pLabel = nullptr;
  }
  delete m_pLoadingText;
  m_pLoadingText = nullptr;
}

// Ties the viewer to a framework, or to none when it is null. Ports other than a caller's own are
// made by the manager found here, so Init has to come before the calls that create one. It may run
// again: labels and loading text that already exist are kept.
void CZViewer3D::Init(bool bAuthoring, CZFramework* pFramework) {
  m_pFramework = pFramework;
  m_pUniverse = pFramework ? pFramework->GetUniverse() : nullptr;
  m_pViewerMgr = ViewerMgrOf(pFramework);
  StartStatistics(pFramework ? pFramework->GetUniverseClock() : nullptr);
  // A quarter of the 0.2 seconds the base class starts with.
  SetRedrawInterval(0.05f);
  // Only an authoring viewer gets the letters of the axis triad. Without them DrawAxisTriad still
  // draws its lines.
  if (bAuthoring) {
    const char* szLabels[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
      if (m_pAxisLabels[i]) continue;
      CZFontBitmap* pLabel = new (std::nothrow) CZFontBitmap();
      // Exactly 7 counts as success. A label that fails is dropped and its slot stays null, which
      // the drawing code tests.
      if (pLabel && pLabel->RenderTextWithStandardFont(2, szLabels[i]) != 7) {
        delete pLabel;
        pLabel = nullptr;
      }
      m_pAxisLabels[i] = pLabel;
    }
  }
  if (!m_pLoadingText) {
    // The text is set frame by frame; the font is chosen here.
    m_pLoadingText = new (std::nothrow) CZFontVarBitmap();
    // Here only a negative result is a failure, unlike the test for the axis labels. With a null
    // text DrawLoadingProgress draws nothing.
    if (m_pLoadingText && m_pLoadingText->RenderTextWithStandardFont(5, "") < 0) {
      delete m_pLoadingText;
      m_pLoadingText = nullptr;
    }
  }
}

// Cuts every tie to the framework before it goes away. The lists are emptied because they hold
// pointers to objects of the universe. The port itself stays attached, and handing it back needs
// m_pViewerMgr, so ReleasePort reaches the manager only if it runs before this.
void CZViewer3D::DetachOwner() {
  CZViewer::DetachOwner();
  m_pFramework = nullptr;
  m_pUniverse = nullptr;
  m_pViewerMgr = nullptr;
  m_pCamera = nullptr;
  m_bPrimary = false;
  m_Transparent.RemoveAll();
  for (CZObjectPtrFArray& list : m_ToonLists) list.RemoveAll();
  for (CZObjectPtrFArray& list : m_RTLists) list.RemoveAll();
  for (CZFontBitmap*& pLabel : m_pAxisLabels) {
    delete pLabel;
    pLabel = nullptr;
  }
  delete m_pLoadingText;
  m_pLoadingText = nullptr;
  FreeFrameBuffers();
}

// The old value of m_bEnabled is tested before the base class overwrites it, so the port hears of
// a real change only and a second Enable sends it nothing. Disable keeps the same order.
void CZViewer3D::Enable() {
  if (!m_bEnabled && m_pPort) m_pPort->OnViewerEnabled();
  CZViewer::Enable();
}

void CZViewer3D::Disable() {
  if (m_bEnabled && m_pPort) m_pPort->OnViewerDisabled();
  CZViewer::Disable();
}

// Ports.

void CZViewer3D::AttachPort(IZGraphPort3D* pPort, int32_t nKind) {
  // The port passed in stays the caller's: m_bPortOwnedByCaller keeps ReleasePort from giving it
  // to the manager. A null port only detaches the present one; the kind becomes 0 and Show is not
  // called.
  if (m_pPort) ReleasePort();
  m_pPort = pPort;
  m_nPortKind = pPort ? nKind : 0;
  m_bPortOwnedByCaller = pPort != nullptr;
  if (pPort) Show();
}

int CZViewer3D::CreateWindowlessPort(IZViewer3DOwner* pOwner, int32_t nWidth, int32_t nHeight,
                                     int32_t nMinSamples) {
  m_pOwner = pOwner;
  // The new port is made before the old one is released, so a failure returns -1 and leaves the
  // old port in use. AttachMemoryPort works the same way.
  IZGraphPort3D* pPort = MgrCreateWindowlessPort(nWidth, nHeight, nMinSamples);
  if (!pPort) return -1;
  if (m_pPort) ReleasePort();
  m_pPort = pPort;
  m_bPortOwnedByCaller = false;
  m_nPortKind = kZPortKindWindowless;
  Show();
  return 7;
}

// Stores the window's data in members first, because CreateWindowedPort takes all its input from
// there. On failure the owner, drawable and size are cleared again, so that a width of 0 keeps
// meaning that there is no window.
int CZViewer3D::AttachWindow(IZViewer3DOwner* pOwner, void* pDrawable, int32_t nWidth, int32_t nHeight,
                             bool bSuppress, bool bMultisampling, int32_t nMinSamples, int32_t nMaxSamples) {
  m_pOwner = pOwner;
  m_pHostDrawable = pDrawable;
  m_nHostWidth = nWidth;
  m_nHostHeight = nHeight;
  m_bSuppressPort = bSuppress;
  m_bMultisamplingWanted = bMultisampling;
  m_nMinSamples = nMinSamples;
  m_nMaxSamples = nMaxSamples;
  const int nResult = CreateWindowedPort();
  if (nResult < 0) {
    m_pOwner = nullptr;
    m_pHostDrawable = nullptr;
    m_nHostWidth = m_nHostHeight = 0;
  }
  return nResult;
}

int CZViewer3D::CreateWindowedPort() {
  // With no window (width 0) or with a port already attached there is nothing to do, and that
  // counts as success. A result of 7 therefore does not prove that a new port was made.
  if (m_nHostWidth == 0 || m_pPort || m_nPortKind != 0) return 7;
  // A suppressed port is reported as -1, like a failed creation, and AttachWindow then forgets the
  // window.
  if (m_bSuppressPort) {
    m_nPortKind = 0;
    return -1;
  }
  IZGraphPort3D* pPort = MgrCreateWindowedPort();
  if (!pPort) {
    m_nPortKind = 0;
    return -1;
  }
  m_pPort = pPort;
  m_bPortOwnedByCaller = false;
  m_nPortKind = kZPortKindWindowed;
  Show();
  return 7;
}

// The kind has to be intact when MgrReleasePort runs, since it selects the manager's matching
// release call; only then is it set to 0. With no port the call just hides the viewer and resets
// the fields.
void CZViewer3D::ReleasePort() {
  Hide();
  if (m_pPort && !m_bPortOwnedByCaller) MgrReleasePort(m_pPort, m_nPortKind);
  m_pPort = nullptr;
  m_nPortKind = 0;
  m_bPortOwnedByCaller = false;
}

void CZViewer3D::ReleaseWindowedPort() {
  ReleasePort();
}

int CZViewer3D::AttachMemoryPort(int32_t nWidth, int32_t nHeight) {
  // A memory port has no host view to invalidate. Draw paints nothing for this kind and returns 0;
  // its pictures come from RenderOffscreen.
  m_pOwner = nullptr;
  IZGraphPort3D* pPort = MgrCreateMemoryPort(nWidth, nHeight);
  if (!pPort) return -1;
  if (m_pPort) ReleasePort();
  m_pPort = pPort;
  m_bPortOwnedByCaller = false;
  m_nPortKind = kZPortKindMemory;
  Show();
  return 7;
}

void CZViewer3D::ReleaseMemoryPort() {
  ReleasePort();
}

// Clearing the width to 0 also makes later calls of CreateWindowedPort do nothing until
// AttachWindow supplies a window again.
void CZViewer3D::DetachWindow() {
  ReleaseWindowedPort();
  m_pOwner = nullptr;
  m_pHostDrawable = nullptr;
  m_nHostWidth = m_nHostHeight = 0;
}

// The context is made current before the port changes size. The images are freed whatever the port
// reports, since they were allocated for the old size, and are made again on demand. The ray
// tracer gets the size the port really has afterwards, not the one asked for.
int CZViewer3D::Resize(int32_t nWidth, int32_t nHeight) {
  if (!m_pPort) return kZPortNothingToDo;
  m_pPort->MakeCurrent();
  const int nResult = m_pPort->Resize(nWidth, nHeight);
  FreeFrameBuffers();
  if (IZRayTracer* pTracer = GetRayTracer()) pTracer->SetImageSize(m_pPort->GetWidth(), m_pPort->GetHeight());
  m_bBackdropStale = true;
  return nResult;
}

void CZViewer3D::GetSize(int32_t& nWidth, int32_t& nHeight) const {
  nWidth = m_pPort ? m_pPort->GetWidth() : 0;
  nHeight = m_pPort ? m_pPort->GetHeight() : 0;
}

// Camera and settings.

void CZViewer3D::SetCamera(CZCamera* pCamera) {
  // A null camera is accepted and only discards the antialiasing state. Otherwise the new camera's
  // render mode becomes the stable mode at once, so changing cameras does not look like a change
  // of mode to DrawFrame and starts no cross-fade.
  m_pCamera = pCamera;
  m_nSampleCount = 0;
  m_bAccumulationInvalid = true;
  if (!pCamera) return;
  m_nStableMode = pCamera->GetRenderMode();
  // A negative start time means that no cross-fade is running.
  m_fFadeStart = -1.0f;
  if (m_pPort) m_pPort->ResetUpdateRect();
  if (IZRayTracer* pTracer = GetRayTracer()) pTracer->SetCamera(pCamera);
  m_bBackdropStale = true;
}

void CZViewer3D::SetBackgroundColor(const float* pRGBA) {
  if (!m_pCamera || !pRGBA) return;
  m_pCamera->SetBackgroundColor(CZColor(pRGBA[0], pRGBA[1], pRGBA[2], pRGBA[3]));
}

// The bits are kept in the camera, not in the viewer: they do not follow the viewer to another
// camera, and without a camera the call has no effect.
void CZViewer3D::SetDisplayFlags(uint32_t nBits) {
  if (m_pCamera) m_pCamera->GetDisplayOptions().m_nOptions |= nBits;
}

void CZViewer3D::ClearDisplayFlags(uint32_t nBits) {
  if (m_pCamera) m_pCamera->GetDisplayOptions().m_nOptions &= ~nBits;
}

void CZViewer3D::EnableClipRect() {
  if (m_pCamera) m_pCamera->SetClipRectSwitch(true);
}

// Both fields are needed. The count of 0 makes AccumulateFrame start with sample 0, which replaces
// the old sum instead of adding to it, and the flag keeps the old frame image from being taken for
// a finished picture meanwhile.
void CZViewer3D::RestartAntialiasing() {
  m_bAccumulationInvalid = true;
  m_nSampleCount = 0;
}

void CZViewer3D::SetMouseCapture(bool bCapture) {
  if (m_pOwner) m_pOwner->SetMouseCapture(bCapture);
}

void CZViewer3D::SetLoadingProgress(float fProgress) {
  if (!(fProgress >= 0.0f)) fProgress = 0.0f;
  m_fLoadingProgress = fProgress > 1.0f ? 1.0f : fProgress;
}

// The layout is two flags (grid, camera) and, if there is a camera, one byte and a reference. Byte
// 1 is a camera outside the world, followed by its stream address; byte 0 is a camera in the
// world, followed by an entity reference, or by -1 without a framework. ReadSettings depends on
// this order, so the two must change together.
int CZViewer3D::WriteSettings(CZOStream& stream) {
  // The player keeps no grid: the grid flag stays clear.
  int nResult = stream.WriteFlags2(false, m_pCamera != nullptr);
  if (nResult < 0 || !m_pCamera) return nResult;
  const bool bUniverseLevel = !ZIsCameraInWorld(m_pCamera);
  nResult = stream.WriteByte(bUniverseLevel ? 1 : 0);
  if (nResult < 0) return nResult;
  if (bUniverseLevel) return stream.WriteLong(m_pCamera->GetStreamAddress());
  if (!m_pFramework) return stream.WriteLong(-1);
  return m_pFramework->WriteEntityReference(stream, m_pCamera);
}

// Reads everything the flags announce, even what it does not use, because the next data in the
// stream follows directly. A negative result stops further reading.
int CZViewer3D::ReadSettings(CZIStream& stream) {
  bool bGrid = false, bCamera = false;
  int nResult = stream.ReadFlags2(bGrid, bCamera);
  if (nResult >= 0 && bGrid) {
    SZGridSettings grid;  // read to stay in step, then dropped
    nResult = grid.Read(stream);
  }
  if (nResult >= 0 && bCamera) {
    uint8_t nForm = 0;
    nResult = stream.ReadByte(nForm);
    if (nResult >= 0 && nForm == 0) {
      CZEntity* pEntity = nullptr;
      if (m_pFramework) {
        nResult = m_pFramework->ReadEntityReference(stream, kZClassCamera, &pEntity);
      } else {
        // Without a framework the reference cannot be resolved; the number is read only to move
        // past it, and no camera is chosen.
        int32_t nReference = 0;
        nResult = stream.ReadLong(nReference);
      }
      CZCamera* pCamera = ZKindCast<CZCamera>(pEntity);
      if (nResult >= 0 && pCamera) MgrShowCamera(pCamera);
    } else if (nResult >= 0) {
      // The number of a camera outside the world is read and dropped, not looked up.
      int32_t nNumber = 0;
      nResult = stream.ReadLong(nNumber);
    }
  }
  // This runs after a read error as well, so a viewer whose settings gave no camera still gets the
  // first one the manager offers.
  if (!m_pCamera) MgrAttachFirstCamera();
  return nResult;
}

// Frame driver.

void CZViewer3D::FillDisplayOptions(SZDisplayOptions* pOptions, bool bAuthoring, bool bHostEvents) {
  // Sets the fields that change from frame to frame and leaves m_nOptions, the display bits, as
  // the camera's options have them. The pass is set to drawing here, so a caller that wants
  // another pass, such as PickAt, must change it afterwards.
  pOptions->m_bAuthoring = bAuthoring;
  pOptions->m_bHostEvents = bHostEvents;
  pOptions->m_nPass = kZDisplayPassDrawing;
  pOptions->m_pCamera = m_pCamera;
  pOptions->m_pDefaultMaterial = MgrDefaultMaterial();
  pOptions->m_nRenderMode = m_pCamera ? m_pCamera->GetRenderMode() : 0;
  pOptions->m_nCameraWorld = m_pCamera ? m_pCamera->GetWorldIndex() : 0;
}

// True when the picture on show is already the finished antialiased one. The presented, current
// and stable modes must agree, which rules out a cross-fade in progress, and every sample must be
// in: with antialiasing quality 3 that means 8. SetFrameUpdateRect uses this to avoid asking for
// the whole view again.
bool CZViewer3D::IsAntialiasedImageComplete() const {
  if (!m_pCamera) return false;
  const int32_t nMode = m_pCamera->GetRenderMode();
  return m_nPresentedMode == nMode && nMode == m_nStableMode && ZIsCameraInWorld(m_pCamera) &&
         nMode != kZRenderModeRayTraced && m_pCamera->GetQualityMode() == 3 &&
         m_pCamera->GetAAQuality() != 0 && m_pFrameImage && !m_bAccumulationInvalid &&
         m_nSampleCount >= ZAntialiasSampleCount(m_pCamera->GetAAQuality());
}

// A running cross-fade and a ray-traced camera in the world always want the next frame. Otherwise
// only an unfinished antialiased picture does: with antialiasing quality 1 the counts 0, 1 and 2
// keep the redraws coming and 3 ends them.
bool CZViewer3D::NeedsContinuousRedraw() const {
  if (!m_pCamera) return false;
  if (m_fFadeStart >= 0.0f) return true;
  if (ZIsCameraInWorld(m_pCamera) && m_pCamera->GetRenderMode() == kZRenderModeRayTraced) return true;
  if (!ZIsCameraInWorld(m_pCamera) || m_pCamera->GetQualityMode() != 3) return false;
  if (m_pCamera->GetAAQuality() == 0) return false;
  return !(m_pFrameImage && m_nSampleCount >= ZAntialiasSampleCount(m_pCamera->GetAAQuality()));
}

// Limits the port to the rectangle the clip box covers on screen. Both callers have loaded the
// camera's view matrix into the port before this. If the switch is off, or there is no box or no
// rectangle, the limit is reset, so one from an earlier frame cannot linger.
void CZViewer3D::SetClipRectUpdate() {
  CZClipBox* pClipBox = m_pCamera->GetClipBox();
  if (!m_pCamera->GetClipRectSwitch() || !pClipBox) {
    m_pPort->ResetUpdateRect();
    return;
  }
  SZPortRect rect;
  m_pPort->GetRect(rect);
  SZViewportRect viewport = ZViewportOfPort(m_pPort);
  pClipBox->ComputeClipRect(viewport, m_pCamera);
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (pClipBox->GetClipRect(x0, x1, y0, y1))
    m_pPort->SetUpdateRect(x0, x1, y0, y1);
  else
    m_pPort->ResetUpdateRect();
}

// Returns 0 when nothing may be drawn, -1 when the context cannot be made current, 7 when a
// windowed view was invalidated, and otherwise the render mode of the frame drawn for a
// window-less port.
int CZViewer3D::Draw(bool bAuthoring, bool bHostEvents, bool bInvalidateNow) {
  if (!CanDraw() || !m_pPort) return 0;
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  FillDisplayOptions(&options, bAuthoring, bHostEvents);
  if (m_nPortKind == kZPortKindWindowless) {
    if (m_pPort->MakeCurrent() != 7) return -1;
    int32_t nMode = 0;
    if (IsRayTracedView()) {
      // Drawn here at once, as the paint only copies what was presented: the
      // ray tracer is stepped and its picture shown in the same tick.
      SetFrameUpdateRect();
      // DriveRayTracer is needed only after a step result of 10. Its last argument is the time
      // budget in milliseconds: 0 in a tick of the scheduler, an hour in RenderOffscreen.
      if (RayTraceStep(!IsOffscreen()) == 10) DriveRayTracer(&options, nullptr, !IsOffscreen(), 0);
      nMode = DrawRayTracedFrame(&options, nullptr, true);
    } else {
      nMode = DrawPlainFrame(&options, nullptr, true);
    }
    // A browser paints a window-less element only when asked to: without this it
    // would go on showing the first frame it painted.
    if (m_pOwner) {
      SZWindowRect rect;
      m_pPort->GetDirtyRect(rect);
      // An empty rectangle is not passed on, as there would be nothing for the host to repaint.
      if (rect.m_nBottom > rect.m_nTop && rect.m_nRight > rect.m_nLeft)
        m_pOwner->InvalidateView(&rect, bInvalidateNow);
    }
    return nMode;
  }
  if (m_nPortKind != kZPortKindWindowed) return 0;
  // Here the context is needed only when SetFrameUpdateRect is going to load matrices to compute
  // the clip rectangle. The painting happens in DrawFrame, which makes the port current itself.
  if (m_pCamera->GetClipRectSwitch() && m_pCamera->GetClipBox() && m_pPort->MakeCurrent() != 7) return -1;
  SetFrameUpdateRect();
  if (IsRayTracedView() && RayTraceStep(!IsOffscreen()) == 10)
    DriveRayTracer(&options, nullptr, !IsOffscreen(), 0);
  SZWindowRect rect;
  // With a clip box the whole view is invalidated in these cases, because DrawOverlays then draws
  // without the scissor and may touch pixels outside the clip rectangle. The two conditions have
  // to stay alike.
  if (m_pCamera->GetClipBox() && (bAuthoring || (options.m_nOptions & kZViewOptionFullInvalidate))) {
    rect.m_nTop = 0;
    rect.m_nLeft = 0;
    rect.m_nBottom = static_cast<int16_t>(m_pPort->GetHeight());
    rect.m_nRight = static_cast<int16_t>(m_pPort->GetWidth());
  } else {
    m_pPort->GetDirtyRect(rect);
  }
  if (m_pOwner) m_pOwner->InvalidateView(&rect, bInvalidateNow);
  return 7;
}

// Sets the part of the view the next frame has to repaint. The clip rectangle takes precedence,
// then the case of a finished antialiased picture, then the whole view. In the first case the
// camera's port setup is undone again, since no drawing follows here.
void CZViewer3D::SetFrameUpdateRect() {
  if (m_pCamera->GetClipRectSwitch() && m_pCamera->GetClipBox()) {
    m_pCamera->SetupGraphPort(m_pPort, true);
    m_pPort->LoadIdentity();
    m_pCamera->ApplyViewMatrix(m_pPort);
    SetClipRectUpdate();
    m_pCamera->RestoreGraphPort(m_pPort);
  } else if (IsAntialiasedImageComplete()) {
    m_pPort->SetUpdateRect(-1, -1, -1, -1);
  } else {
    m_pPort->ResetUpdateRect();
  }
}

// Decides what kind of frame to paint, in this order: ray-traced, antialiased still, first frame
// of a cross-fade, later frame of a cross-fade, plain. It returns the mode shown, 0 if drawing is
// not allowed and -1 without a context.
int CZViewer3D::DrawFrame(bool bAuthoring, bool bHostEvents, void* pHostContext, const SZWindowRect* pDirty) {
  if (!CanDraw() || !m_pPort) return 0;
  if (pHostContext) {
    SZWindowRect none = {0, 0, 0, 0};
    m_pPort->SetHostContext(pHostContext, none);
  }
  // A port without its context (a failed resize shut it down) would draw into another's.
  if (m_pPort->MakeCurrent() != 7) return -1;
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  FillDisplayOptions(&options, bAuthoring, bHostEvents);
  const int32_t nMode = m_pCamera->GetRenderMode();
  const bool bInWorld = ZIsCameraInWorld(m_pCamera);
  if (IsRayTracedView()) return DrawRayTracedFrame(&options, pDirty, true);
  CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
  CZClock* pClock = m_pFramework ? m_pFramework->GetUniverseClock() : nullptr;
  // Samples taken at different moments must not be averaged, so they are gathered only while the
  // clock is still. It counts as still without a clock, when it is stopped, and also whenever the
  // scheduler does not control it automatically, even if it runs.
  const bool bClockStill =
      !(pScheduler && pScheduler->IsAutoClockControl()) || !pClock || !pClock->IsRunning();
  if (bClockStill && bInWorld && nMode == m_nStableMode && m_pCamera->GetQualityMode() == 3 &&
      m_pCamera->GetAAQuality() != 0) {
    m_bDepthRebuildNeeded = true;
    // Such a port smooths its edges in a single drawing, so no jittered samples are gathered.
    if (m_pPort->IsMultisampling()) return DrawMultisampleStill(&options, pDirty);
    AccumulateFrame(&options, m_pCamera->GetAAQuality(), true, true);
    return m_nPresentedMode;
  }
  const float fNow = ZTimeNowSeconds();
  // Any other frame may show a changed scene, so the samples so far are thrown away and the next
  // still picture starts from sample 0.
  m_nSampleCount = 0;
  m_bAccumulationInvalid = true;
  m_bDepthRebuildNeeded = true;
  // A fade needs a changed mode, a transition time and a port with pixels. Leaving the ray-traced
  // mode starts none, because StartCrossFade shows the old mode by drawing it again with
  // DrawPlainFrame.
  const bool bFadeWanted = nMode != m_nStableMode && m_pCamera->GetModeTransitionTime() > 0.0f &&
                           m_pPort->GetWidth() >= 1 && m_pPort->GetHeight() >= 1 &&
                           m_nStableMode != kZRenderModeRayTraced;
  if (m_fFadeStart < 0.0f) {
    // The first frame still shows the old mode and takes its picture; the blending begins with the
    // next one. For a fade of 0.5 seconds started at 10.0, a frame at 10.4 is blended and one at
    // 10.5 is already plain, as the test below is a strict less-than.
    if (bFadeWanted) return StartCrossFade(&options, pDirty, fNow);
  } else if (bFadeWanted && m_pFrameImage && m_pFadeImage && fNow >= m_fFadeStart &&
             fNow - m_fFadeStart < m_pCamera->GetModeTransitionTime()) {
    return DrawCrossFadeFrame(&options, pDirty, fNow);
  }
  // The fade is over, lost a picture it needs, or was never wanted: the current mode becomes the
  // one later changes are compared with.
  m_nStableMode = nMode;
  m_fFadeStart = -1.0f;
  return DrawPlainFrame(&options, pDirty, true);
}

// Draws nothing itself: Draw has already made the picture, and the port is only told where the
// host wants it and which part.
void CZViewer3D::PaintWindowless(void* pHostContext, const SZWindowRect& dirty) {
  if (CanDraw() && m_pPort) m_pPort->SetHostContext(pHostContext, dirty);
}

// Modes 0 and 2 collect the lights and set them in the port, while mode 3 only collects their
// descriptions for the drawing code to use. Outside the drawing pass both switches stay false, so
// picking does no work on lights.
void CZViewer3D::LightSwitches(const SZDisplayOptions* pOptions, bool& bCollect, bool& bSet) const {
  bCollect = bSet = false;
  if (pOptions->m_nPass != kZDisplayPassDrawing || !m_pCamera) return;
  int32_t m = m_pCamera->GetRenderMode();
  // A ray-traced camera's preview is lit as the world's render setting shades it.
  if (m == kZRenderModeRayTraced) m = WorldRenderSetting();
  bCollect = m == 0 || m == 2 || m == 3;
  bSet = m == 0 || m == 2;
}

// Draws the scene once in the camera's current mode. The order matters: EndLights pops the matrix
// BeginLights pushed, overlays come after the lights are off, and EndView comes last. With
// bPresent false the picture is finished but not shown, so that the caller can read it back or
// blend it first.
int32_t CZViewer3D::DrawPlainFrame(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, bool bPresent) {
  if (!m_pPort || !m_pCamera) return kZRenderModeNone;
  bool bCollect = false, bSet = false;
  LightSwitches(pOptions, bCollect, bSet);
  BeginView(pOptions);
  BeginLights(pOptions, bCollect, bSet);
  m_pPort->BeginFrame(const_cast<SZWindowRect*>(pDirty), false);
  DrawScene(pOptions);
  EndLights(pOptions, bSet);
  DrawOverlays(pOptions);
  const bool bPresented = pOptions->m_nPass == kZDisplayPassDrawing && bPresent;
  m_pPort->EndFrame(bPresented);
  EndView();
  // The presented mode changes only when the picture was really shown. Callers that pass bPresent
  // as false and present later set it themselves.
  if (bPresented) m_nPresentedMode = m_pCamera->GetRenderMode();
  return m_pCamera->GetRenderMode();
}

// Scene passes.

void CZViewer3D::BeginView(SZDisplayOptions* pOptions) {
  BeginViewMatrices(pOptions);
  const CZColor background = m_pCamera->GetBackgroundColor();
  m_pPort->SetClearColor(background[0], background[1], background[2]);
}

// EndView has to follow every call: it undoes SetupGraphPort and clears the manager's record of
// the viewer being drawn.
void CZViewer3D::BeginViewMatrices(SZDisplayOptions* pOptions) {
  MgrSetCurrentDrawViewer(this);
  m_pCamera->SetupGraphPort(m_pPort, true);
  m_pPort->LoadIdentity();
  m_pCamera->ApplyViewMatrix(m_pPort);
  // A windowed port has had its rectangle set by Draw before the paint, so only the window-less
  // one needs it here.
  if (m_nPortKind == kZPortKindWindowless) SetClipRectUpdate();
  const CZColor background = m_pCamera->GetBackgroundColor();
  // All three parts must exceed 0.7. A light grey of 0.8, 0.8, 0.8 gives black as the contrast
  // colour, but a full yellow of 1, 1, 0 still gives white because its blue part is 0.
  const bool bBright = background[0] > 0.7f && background[1] > 0.7f && background[2] > 0.7f;
  MgrSetContrastColor(bBright ? CZColor(0.0f, 0.0f, 0.0f, 1.0f) : CZColor(1.0f, 1.0f, 1.0f, 1.0f));
  (void)pOptions;
}

void CZViewer3D::EndView() {
  m_pCamera->RestoreGraphPort(m_pPort);
  MgrSetCurrentDrawViewer(nullptr);
}

// Fills m_GLLightDescs with the lights in use and hands the array to the options by pointer, so
// the descriptions last until the next call overwrites them. Places are given in the order of
// MgrGatherLights, and what comes after kMaxLights is left out.
void CZViewer3D::CollectLights(SZDisplayOptions* pOptions) {
  m_nGLLightCount = 0;
  CZPtrFArray<CZLight> lights;
  int32_t nCandidates = MgrGatherLights(&lights);
  for (int i = 0; i < lights.GetCount() && m_nGLLightCount < kMaxLights; ++i) {
    CZLight* pLight = lights.GetAt(i);
    // The negated >= also drops a light whose intensity is NaN.
    if (!pLight->IsOn() || !(pLight->GetIntensity() >= 0.0001f)) continue;
    m_GLLightDescs[m_nGLLightCount] = SZLightDesc();
    ZExportLightDesc(pLight, m_pCamera, 0.0f, m_GLLightDescs[m_nGLLightCount]);
    ++m_nGLLightCount;
  }
  // Light-emitting shapes take only the places the lights left.
  if (m_pViewerMgr) {
    const CZShapePtrFArray& emitters = m_pViewerMgr->GetEmittingShapes();
    for (int i = 0; i < emitters.GetCount() && m_nGLLightCount < kMaxLights; ++i) {
      CZShape* pShape = emitters.GetAt(i);
      if (!pShape->IsLightEmitter()) continue;
      m_GLLightDescs[m_nGLLightCount] = SZLightDesc();
      ZExportShapeLightDesc(pShape, m_pCamera, 0.0f, m_GLLightDescs[m_nGLLightCount]);
      ++m_nGLLightCount;
    }
  }
  // This counts what was found before the filters above, so it can be larger than m_nGLLightCount,
  // which counts the descriptions really filled.
  pOptions->m_nLightCandidates = nCandidates;
  pOptions->m_pLightDescs = m_GLLightDescs;
  pOptions->m_nGLLightCount = m_nGLLightCount;
}

// Sets as many lights as both the collection and the port allow. Lighting itself is not enabled
// here: the standard passes switch it object by object, as NeedsLighting tells them. A description
// without a light, as from an emitting shape, is turned into a record directly.
void CZViewer3D::SetGLLights() {
  const int32_t n = std::min(m_nGLLightCount, m_pPort->GetLightLimit());
  for (int32_t i = 0; i < n; ++i) {
    SZPortLight record;
    if (m_GLLightDescs[i].m_pLight)
      m_GLLightDescs[i].m_pLight->FillLightRecord(record);
    else
      ZFillLightRecordFromDesc(m_GLLightDescs[i], record);
    m_pPort->SetLight(i, record);
    m_pPort->EnableLight(i);
  }
}

// Uses the same bound as SetGLLights, so m_nGLLightCount must not change between the two or lights
// would stay enabled.
void CZViewer3D::DisableGLLights() {
  m_pPort->DisableLighting();
  const int32_t n = std::min(m_nGLLightCount, m_pPort->GetLightLimit());
  for (int32_t i = 0; i < n; ++i) m_pPort->DisableLight(i);
}

CZObject* CZViewer3D::GetClipBoxOwner() const {
  CZClipBox* pClipBox = m_pCamera ? m_pCamera->GetClipBox() : nullptr;
  return pClipBox ? ZKindCast<CZObject>(pClipBox->GetOwnerAt(0)) : nullptr;
}

// Has to be paired with EndLights, which pops the matrix, switches the lights off and ends the
// hiding of the clip box.
void CZViewer3D::BeginLights(SZDisplayOptions* pOptions, bool bCollect, bool bSet) {
  m_pPort->PushMatrix();
  if (bCollect) CollectLights(pOptions);
  if (bSet) SetGLLights();
  m_pPort->SetSmoothShading();
  // The clip box shows only when the options ask for it.
  if (CZObject* pOwner = GetClipBoxOwner())
    pOwner->SetFlag(kZObjFlagVisible, (pOptions->m_nOptions & kZViewOptionClipBox) != 0);
}

void CZViewer3D::EndLights(SZDisplayOptions* /*pOptions*/, bool bLightsSet) {
  m_pPort->PopMatrix();
  if (bLightsSet) DisableGLLights();
  // The clip box's object is made visible again here, so hiding it in BeginLights lasts only for
  // the drawing in between.
  if (CZObject* pOwner = GetClipBoxOwner()) pOwner->SetFlag(kZObjFlagVisible, true);
}

// Gives the world's own list, not a copy, so it changes as soon as objects come or go. A universe
// with no world or with more than one gives null, and then nothing of the scene is drawn.
CZObjectPtrFArray* CZViewer3D::GetSceneObjects() const {
  if (!m_pUniverse || m_pUniverse->GetWorldCount() != 1) return nullptr;
  CZWorld* pWorld = m_pUniverse->GetCurrentWorld();
  if (!pWorld) pWorld = m_pUniverse->GetWorld(0);
  return pWorld ? &pWorld->GetObjects() : nullptr;
}

int32_t CZViewer3D::GetPrintItemCount() {
  CZObjectPtrFArray* pObjects = GetSceneObjects();
  return pObjects ? pObjects->GetCount() : 0;
}

// Looks the list up again on every call and gives null outside it. A loop that took the count
// earlier, as in DrawToonPasses, therefore gets null instead of a bad index when objects are
// removed meanwhile.
CZObject* CZViewer3D::GetPrintItem(int32_t nIndex) {
  CZObjectPtrFArray* pObjects = GetSceneObjects();
  return pObjects && nIndex >= 0 && nIndex < pObjects->GetCount() ? pObjects->GetAt(nIndex) : nullptr;
}

// Falls back to the manager's default material. Without a manager the result can still be null,
// which the code using it has to test.
CZMaterial* CZViewer3D::MaterialOf(CZObject* pObject) const {
  CZMaterial* pMaterial = ZKindCast<CZMaterial>(pObject->GetMaterial());
  return pMaterial ? pMaterial : MgrDefaultMaterial();
}

bool CZViewer3D::HasDecorations(const SZDisplayOptions* pOptions) const {
  return !ZIsCameraInWorld(m_pCamera) || pOptions->m_bHostEvents;
}

// Decides whether an object takes part in the frame. Being hidden outweighs everything else, and
// the view test comes last. The callers store the answer in display bit 1, which the later passes
// read instead of asking again.
bool CZViewer3D::IsObjectDrawn(SZDisplayOptions* pOptions, CZObject* pObject, bool bChanged,
                               bool bDecorations) {
  if (!pObject->HasFlag(kZObjFlagVisible)) return false;
  // While picking without decorations, only objects carrying kZObjFlag1 can be hit.
  if (pOptions->m_nPass == kZDisplayPassPicking && !bDecorations && !pObject->HasFlag(kZObjFlag1))
    return false;
  if (pObject->IsScreenAlignedText() && !ZIsCameraInWorld(m_pCamera)) return false;
  if ((pOptions->m_nOptions & kZViewOptionOnlyChanged) && !bChanged) return false;
  if (pObject->Is3DCursor()) return false;
  // Image objects skip the light, camera and composite tests and go straight on to the last ones.
  if (!pObject->IsImageObject()) {
    if (pObject->IsLight() && !(pOptions->m_nOptions & kZViewOptionLights)) return false;
    if (pObject->IsCamera() && !(pOptions->m_nOptions & kZViewOptionCameras)) return false;
    if ((pObject->IsComposite() || pObject->IsKineChainBone()) && !bDecorations) return false;
  }
  // A ray-traced view holds only what the ray tracer's classification shows.
  if (pOptions->m_nPass == kZDisplayPassDrawing && m_pCamera->GetRenderMode() == kZRenderModeRayTraced &&
      !pObject->HasRTMark(kZRTMarkShown))
    return false;
  return m_pCamera->IsObjectInView(pObject);
}

// Tells in which pass an object belongs. The all-wireframe mode calls everything opaque because
// DrawStandardPasses has no blended pass in that mode, and an object classed as blended would be
// missing.
int32_t CZViewer3D::GetTransparencyClass(CZObject* pObject, CZMaterial* pMaterial) {
  if (m_pCamera && m_pCamera->GetRenderMode() == kZRenderModeAllWireframe) return kZTransparencyOpaque;
  auto ByTransparency = [pMaterial](float t) {
    // A material turns the object's transparency into a range; without one both ends are the value
    // itself. Opaque needs even the most transparent part below 0.01, invisible needs even the
    // least transparent part above 0.99. A range from 0.0 to 0.5 is therefore blended.
    const float fMax = pMaterial ? pMaterial->GetMaxTransparency(t) : t;
    const float fMin = pMaterial ? pMaterial->GetMinTransparency(t) : t;
    if (fMax < 0.01f) return kZTransparencyOpaque;
    if (fMin > 0.99f) return kZTransparencyInvisible;
    return kZTransparencyBlended;
  };
  if (pObject->IsImageObject()) {
    // The picture's own alpha decides; without a picture there is nothing to draw.
    CZImageObject* pImageObject = ZKindCast<CZImageObject>(pObject);
    CZImageMap* pImage = pImageObject ? pImageObject->GetImage() : nullptr;
    if (!pImage) return kZTransparencyNone;
    // Alpha runs opposite to transparency: a least alpha of 1 gives 1 - 1 = 0 and the picture is
    // opaque, while a greatest alpha of 0.005 gives 0.995 and it is invisible.
    if (1.0f - pImage->GetMinAlpha() < 0.01f) return kZTransparencyOpaque;
    if (1.0f - pImage->GetMaxAlpha() > 0.99f) return kZTransparencyInvisible;
    return kZTransparencyBlended;
  }
  // Starts from transparency 0, so the material alone decides.
  if (pObject->IsSelectionInfo()) return ByTransparency(0.0f);
  // Objects that are not shapes are drawn along with the opaque ones. A shape without geometry,
  // tested next, belongs to no pass at all.
  if (!pObject->IsShape()) return kZTransparencyNotShape;
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  if (!pShape || !pShape->GetGeometry()) return kZTransparencyNone;
  if (pObject->IsScreenAlignedText() || IsClipBoxGeometry(pObject)) return kZTransparencyOpaque;
  return ByTransparency(pObject->GetEffectiveTransparency());
}

// Lighting is for shapes whose combined shading comes out as Gouraud, and particle systems are
// left out. The count is of candidates, taken before CollectLights drops those that are switched
// off.
bool CZViewer3D::NeedsLighting(CZObject* pObject, CZMaterial* pMaterial) {
  if (MgrLightCandidateCount() <= 0) return false;
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  if (!pShape || !pShape->GetGeometry() || pShape->GetGeometry()->IsKindOf(kClassParticleSystem))
    return false;
  return CombinedShadingType(pMaterial) == kZRenderModeGouraud;
}

// Draws one object within its own matrix and with its material. fTransparency comes from the
// caller rather than the object: the opaque passes hand in 0, the blended ones the effective
// transparency.
void CZViewer3D::DrawObject(SZDisplayOptions* pOptions, CZObject* pObject, CZMaterial* pMaterial,
                            float fTransparency, bool bChanged, bool bDecorations) {
  // An image object follows this viewer's camera before it draws.
  if (pObject->IsImageObject())
    if (CZImageObject* pImageObject = ZKindCast<CZImageObject>(pObject))
      pImageObject->DrawScreenAligned(m_pCamera, m_pPort);
  // Each branch pushes one matrix, because the single pop at the end serves both.
  if (CZFullKS* pState = ZKindCast<CZFullKS>(pObject->GetKinematicState()))
    pState->PushGraphPortMatrix(m_pPort);
  else
    m_pPort->PushMatrix();
  const bool bWindowSpace = pObject->IsScreenAlignedText();
  // Screen-aligned text must not pass through the camera, so the camera's setup is undone and an
  // identity matrix loaded. The block after the drawing reverses this in the opposite order;
  // without it the next object would be drawn without the camera.
  if (bWindowSpace) {
    m_pCamera->RestoreGraphPort(m_pPort);
    m_pPort->PushMatrix();
    m_pPort->LoadIdentity();
  }
  CZMaterial* pApplied = pMaterial;
  // In all-wireframe mode with decorations, changed objects stand out in the contrast material,
  // whose colour BeginViewMatrices chose against the background.
  if (m_pCamera->GetRenderMode() == kZRenderModeAllWireframe && bDecorations && bChanged) {
    if (CZMaterial* pContrast = MgrContrastMaterial()) pApplied = pContrast;
  }
  if (pApplied) pApplied->ApplyToGraphPort(m_pPort, fTransparency);
  pObject->DrawGizmo(pOptions, m_pPort);
  if (!bDecorations) pObject->DrawLabel(pOptions, m_pPort);
  if (bWindowSpace) {
    m_pPort->PopMatrix();
    m_pCamera->SetupGraphPort(m_pPort, true);
  }
  CZFullKS::PopGraphPortMatrix(m_pPort);
}

// Draws the scene in up to three passes: opaque objects, smoothed outlines, then blended objects
// by distance. The first pass decides what is drawn and notes it in display bit 1, on which the
// other two rely.
void CZViewer3D::DrawStandardPasses(SZDisplayOptions* pOptions, bool bDecorations) {
  CZObjectPtrFArray* pObjects = GetSceneObjects();
  if (!pObjects) return;
  const int32_t nMode = m_pCamera->GetRenderMode();
  bool bTransparentSeen = false;
  // Objects may be removed by the drawing they do: the count is read again every step.
  for (int i = 0; i < pObjects->GetCount(); ++i) {
    CZObject* pObject = pObjects->GetAt(i);
    const bool bChanged = ZHasObjectChanged(pObject);
    const bool bDrawn = IsObjectDrawn(pOptions, pObject, bChanged, bDecorations);
    pObject->SetDisplayBit(1u, bDrawn);
    if (!bDrawn) {
      if (IsLabelOnly(pObject, bDecorations)) pObject->DrawLabel(pOptions, m_pPort);
      continue;
    }
    CZMaterial* pMaterial = MaterialOf(pObject);
    const int32_t nClass = GetTransparencyClass(pObject, pMaterial);
    if (nClass == kZTransparencyOpaque || nClass == kZTransparencyNotShape) {
      const bool bLight = NeedsLighting(pObject, pMaterial);
      // Lighting is switched on only around objects that need it, so whatever follows starts
      // unlit.
      if (bLight) m_pPort->EnableLighting();
      DrawObject(pOptions, pObject, pMaterial, 0.0f, bChanged, bDecorations);
      if (bLight) m_pPort->DisableLighting();
    } else if (nClass == kZTransparencyBlended) {
      // Blended objects are only noted now, as they have to be drawn over the finished opaque
      // ones.
      bTransparentSeen = true;
    }
  }
  const int32_t nQuality = m_pCamera->GetQualityMode();
  // The outline pass smooths edges on ports that do not multisample. Quality 0 outlines all
  // eligible objects, quality 2 only those with kZObjFlag2. AccumulateFrame switches to 2 while it
  // gathers samples, so the narrower rule holds there.
  if (!m_pPort->IsMultisampling() && nMode != kZRenderModeAllWireframe && (nQuality == 0 || nQuality == 2)) {
    m_pPort->EnableBlending();
    m_pPort->EnableLineSmoothing(true);
    m_pPort->DisableDepthWrites();
    // A copy carries the outline flag, so the blended pass below still gets the options without
    // it.
    SZDisplayOptions outline = *pOptions;
    outline.m_bOutline = true;
    for (int i = 0; i < pObjects->GetCount(); ++i) {
      CZObject* pObject = pObjects->GetAt(i);
      if (!(pObject->GetDisplayState() & 1u) || pObject->IsScreenAlignedText()) continue;
      CZMaterial* pMaterial = MaterialOf(pObject);
      const float t = pObject->GetEffectiveTransparency();
      if (pMaterial && pMaterial->GetMinTransparency(t) > 0.99f) continue;
      if (nQuality == 2 && !pObject->HasFlag(kZObjFlag2)) continue;
      bool bEligible = pObject->IsSelectionInfo();
      if (IsSurfaceGeometry(pObject)) {
        const bool bOpaque = !pMaterial || pMaterial->GetMaxTransparency(t) < 0.01f;
        // A surface that is not opaque loses its outline when shading mode 2 applies to it, either
        // from the camera or, if the camera's mode is 0, from its material. Opaque surfaces keep
        // theirs.
        bEligible = bOpaque || !(nMode == 2 || (nMode == 0 && pMaterial && pMaterial->GetShadingMode() == 2));
      } else if (HasGeometryOfKind(pObject, kClassSubdivisionCurve)) {
        bEligible = true;
      }
      if (!bEligible) continue;
      const bool bLight = NeedsLighting(pObject, pMaterial);
      if (bLight) m_pPort->EnableLighting();
      DrawObject(&outline, pObject, pMaterial, t, ZHasObjectChanged(pObject), bDecorations);
      if (bLight) m_pPort->DisableLighting();
    }
    m_pPort->EnableDepthWrites();
    m_pPort->DisableLineSmoothing();
    m_pPort->DisableBlending();
  }
  if (bTransparentSeen && nMode != kZRenderModeAllWireframe) {
    m_pPort->EnableBlending();
    // Without depth writes a transparent object cannot block another one drawn after it.
    m_pPort->DisableDepthWrites();
    m_Transparent.RemoveAll();
    for (int i = 0; i < pObjects->GetCount(); ++i) {
      CZObject* pObject = pObjects->GetAt(i);
      if ((pObject->GetDisplayState() & 1u) &&
          GetTransparencyClass(pObject, MaterialOf(pObject)) == kZTransparencyBlended)
        m_Transparent.Append(pObject);
    }
    m_Transparent.SortByDistance(m_pCamera);
    // Each blended object sets the lighting explicitly either way, so the state found here is put
    // back after the loop.
    const bool bWasLit = m_pPort->IsLightingEnabled();
    for (int i = 0; i < m_Transparent.GetCount(); ++i) {
      CZObject* pObject = m_Transparent.GetAt(i);
      CZMaterial* pMaterial = MaterialOf(pObject);
      if (NeedsLighting(pObject, pMaterial))
        m_pPort->EnableLighting();
      else
        m_pPort->DisableLighting();
      DrawObject(pOptions, pObject, pMaterial, pObject->GetEffectiveTransparency(),
                 ZHasObjectChanged(pObject), bDecorations);
    }
    if (bWasLit)
      m_pPort->EnableLighting();
    else
      m_pPort->DisableLighting();
    m_pPort->DisableBlending();
    m_pPort->EnableDepthWrites();
  }
}

// nStage is the number from the table of passes in DrawToonPasses, or 3 for the outline stage.
// Stages 1 and 2 only fill surfaces and get no line smoothing; neither does anything on a
// multisampling port.
bool CZViewer3D::IsSmoothOutlined(CZObject* pObject, int32_t nStage) const {
  if (m_pPort->IsMultisampling()) return false;
  const int32_t nQuality = m_pCamera->GetQualityMode();
  if (!(nQuality == 0 || (nQuality == 2 && pObject->HasFlag(kZObjFlag2)))) return false;
  if (nStage == 1 || nStage == 2) return false;
  if (pObject->IsSelectionInfo()) return true;
  return (IsSurfaceGeometry(pObject) && !IsClipBoxGeometry(pObject)) ||
         HasGeometryOfKind(pObject, kClassCurve);
}

void CZViewer3D::BeginSmoothLines() {
  m_pPort->EnableBlending();
  m_pPort->EnableLineSmoothing(true);
  m_pPort->EnablePointSmoothing(true);
}

// Switches all three off whatever held before BeginSmoothLines, so the pair must not enclose or
// interrupt code that needs blending to stay on.
void CZViewer3D::EndSmoothLines() {
  m_pPort->DisablePointSmoothing();
  m_pPort->DisableLineSmoothing();
  m_pPort->DisableBlending();
}

// Draws without lighting, in flat colours: opaque meshes filled first, then the other objects,
// then the mesh outlines, then blended surfaces. pSource may name the objects to draw; null means
// the whole scene. Objects are sorted into lists beforehand so that each group can have its own
// port state.
void CZViewer3D::DrawToonPasses(SZDisplayOptions* pOptions, bool bDecorations,
                                const CZObjectPtrFArray* pSource) {
  CZObjectPtrFArray& meshes = m_ToonLists[0];
  CZObjectPtrFArray& invisible = m_ToonLists[1];
  CZObjectPtrFArray& others = m_ToonLists[2];
  meshes.RemoveAll();
  invisible.RemoveAll();
  others.RemoveAll();
  m_Transparent.RemoveAll();
  const int32_t nCount = pSource ? pSource->GetCount() : GetPrintItemCount();
  for (int32_t i = 0; i < nCount; ++i) {
    CZObject* pObject = pSource ? pSource->GetAt(i) : GetPrintItem(i);
    if (!pObject) continue;
    const bool bDrawn = IsObjectDrawn(pOptions, pObject, ZHasObjectChanged(pObject), bDecorations);
    pObject->SetDisplayBit(1u, bDrawn);
    if (!bDrawn) {
      // A label-only object joins the list with its display bit cleared, and that is how the
      // drawing loop tells it from the rest.
      if (IsLabelOnly(pObject, bDecorations)) others.Append(pObject);
      continue;
    }
    const int32_t nClass = GetTransparencyClass(pObject, MaterialOf(pObject));
    // Only opaque mesh surfaces get the separate fill and outline. Other opaque geometry and the
    // clip box are drawn in one go from the list of others.
    if (nClass == kZTransparencyOpaque && HasGeometryOfKind(pObject, kClassMeshSurface) &&
        !IsClipBoxGeometry(pObject))
      meshes.Append(pObject);
    else if (nClass == kZTransparencyBlended)
      m_Transparent.Append(pObject);
    else if (nClass == kZTransparencyInvisible)
      invisible.Append(pObject);
    else if (nClass == kZTransparencyOpaque || nClass == kZTransparencyNotShape)
      others.Append(pObject);
  }
  m_Transparent.SortByDistance(m_pCamera);
  // Lighting, colour tracking and depth writes are remembered because this method changes them and
  // puts them back at the end.
  const bool bWasLit = m_pPort->IsLightingEnabled();
  const bool bWasTracking = m_pPort->IsColorTracking();
  const bool bWasDepthWrites = m_pPort->IsDepthWrites();
  m_pPort->DisableLighting();
  m_pPort->DisableColorTracking();
  m_pPort->SetFlatShading();
  m_pPort->SetPolygonMode(kZPolygonFill, kZPolygonFill);
  // m_nStage only steers the loop and IsSmoothOutlined: 2 for the mesh fills, 0 for the others, 1
  // for the lists to be skipped.
  struct Pass {
    CZObjectPtrFArray* m_pList;
    int32_t m_nStage;
  } passes[4] = {{&meshes, 2}, {&m_Transparent, 1}, {&invisible, 1}, {&others, 0}};
  for (const Pass& pass : passes) {
    if (pass.m_nStage == 1) continue;  // transparent and invisible objects fill only in the surface stage
    // The sub-pass only tags the list: the shapes are drawn with the fill stage.
    SZDisplayOptions stage = *pOptions;
    stage.m_nStage = kZDisplayStageFill;
    for (int i = 0; i < pass.m_pList->GetCount(); ++i) {
      CZObject* pObject = pass.m_pList->GetAt(i);
      if (!(pObject->GetDisplayState() & 1u)) {
        pObject->DrawLabel(&stage, m_pPort);  // label-only
        continue;
      }
      const bool bSmooth = IsSmoothOutlined(pObject, pass.m_nStage);
      if (bSmooth) BeginSmoothLines();
      DrawObject(&stage, pObject, MaterialOf(pObject), 0.0f, ZHasObjectChanged(pObject), bDecorations);
      if (bSmooth) EndSmoothLines();
    }
  }
  // The fills have written the depth by now. Outlines and blended surfaces leave it as it is, so
  // they cannot hide one another.
  if (bWasDepthWrites) m_pPort->DisableDepthWrites();
  SZDisplayOptions outlines = *pOptions;
  outlines.m_nStage = kZDisplayStageOutlines;
  for (int i = 0; i < meshes.GetCount(); ++i) {
    CZObject* pObject = meshes.GetAt(i);
    if (!IsSurfaceGeometry(pObject)) continue;
    const bool bSmooth = IsSmoothOutlined(pObject, 3);
    if (bSmooth) BeginSmoothLines();
    DrawObject(&outlines, pObject, MaterialOf(pObject), 0.0f, ZHasObjectChanged(pObject), bDecorations);
    if (bSmooth) EndSmoothLines();
  }
  // Blended surfaces come last, over fills and outlines alike, and blending is switched off again
  // only if it was off before.
  if (m_Transparent.GetCount() > 0) {
    const bool bWasBlending = m_pPort->IsBlending();
    if (!bWasBlending) m_pPort->EnableBlending();
    SZDisplayOptions fill = *pOptions;
    fill.m_nStage = kZDisplayStageFill;
    for (int i = 0; i < m_Transparent.GetCount(); ++i) {
      CZObject* pObject = m_Transparent.GetAt(i);
      if (IsSurfaceGeometry(pObject))
        DrawObject(&fill, pObject, MaterialOf(pObject), pObject->GetEffectiveTransparency(),
                   ZHasObjectChanged(pObject), bDecorations);
    }
    if (!bWasBlending) m_pPort->DisableBlending();
  }
  if (bWasDepthWrites) m_pPort->EnableDepthWrites();
  if (bWasLit) m_pPort->EnableLighting();
  if (bWasTracking) m_pPort->EnableColorTracking();
  // These two are fixed end states, not restored ones: smooth shading and no culling, whatever
  // held on entry.
  m_pPort->SetSmoothShading();
  m_pPort->DisableBackFaceCulling();
}

// Lets the scheduler's active manipulator draw itself after the scene. Lines and points are
// smoothed only on a port that does not multisample, with depth writes off so that their soft
// edges leave no depth behind. Blending and depth writes return to what they were.
void CZViewer3D::DrawManipulatorGizmo(SZDisplayOptions* /*pOptions*/) {
  CZUpdateScheduler* pScheduler = m_pFramework ? m_pFramework->GetScheduler() : nullptr;
  CZProcessor* pManipulator = pScheduler ? pScheduler->GetActiveManipulator() : nullptr;
  if (!pManipulator) return;
  const bool bWasBlending = m_pPort->IsBlending();
  const bool bWasDepthWrites = m_pPort->IsDepthWrites();
  const bool bSmooth = !m_pPort->IsMultisampling();
  if (!bWasBlending) m_pPort->EnableBlending();
  if (bSmooth) {
    if (bWasDepthWrites) m_pPort->DisableDepthWrites();
    m_pPort->EnableLineSmoothing(true);
    m_pPort->EnablePointSmoothing(true);
  }
  pManipulator->DrawGizmo(this, m_pPort);
  if (bSmooth) {
    m_pPort->DisablePointSmoothing();
    m_pPort->DisableLineSmoothing();
    if (bWasDepthWrites) m_pPort->EnableDepthWrites();
  }
  if (!bWasBlending) m_pPort->DisableBlending();
}

// Without a scene list nothing is drawn, the manipulator included. The two flat toon modes need
// their own passes; all other modes share the standard ones.
void CZViewer3D::DrawScene(SZDisplayOptions* pOptions) {
  if (!GetSceneObjects()) return;
  const bool bDecorations = HasDecorations(pOptions);
  const int32_t nMode = m_pCamera->GetRenderMode();
  if (nMode == kZRenderModeFlatToon || nMode == kZRenderModeFlatToonWhite)
    DrawToonPasses(pOptions, bDecorations);
  else
    DrawStandardPasses(pOptions, bDecorations);
  DrawManipulatorGizmo(pOptions);
}

// Overlays.

void CZViewer3D::DrawOverlays(SZDisplayOptions* pOptions) {
  // This is the condition under which Draw invalidates the whole view, so overlays may also appear
  // outside the clip rectangle.
  const bool bScissorOff = m_pCamera->GetClipBox() && m_nPortKind == kZPortKindWindowed &&
                           (pOptions->m_bAuthoring || (pOptions->m_nOptions & kZViewOptionFullInvalidate));
  const bool bWasScissor = m_pPort->IsScissor();
  const bool bWasDepthTest = m_pPort->IsDepthTest();
  if (bScissorOff && bWasScissor) m_pPort->DisableScissor();
  // With the depth test off, overlays lie on top of the scene however near its objects are.
  if (bWasDepthTest) m_pPort->DisableDepthTest();
  if ((pOptions->m_nOptions & kZViewOptionAxisTriad) && HasDecorations(pOptions)) DrawAxisTriad(pOptions);
  if (pOptions->m_nOptions & kZViewOptionLoading) DrawLoadingProgress(pOptions);
  CZInteractionMgr* pInteraction = m_pFramework ? m_pFramework->GetInteractionMgr() : nullptr;
  CZSelectionSensorBase* pSelectionSensor = pInteraction ? pInteraction->GetSelectionSensor() : nullptr;
  if (pSelectionSensor && !pOptions->m_bHostEvents && pSelectionSensor->IsBandDrawn())
    pSelectionSensor->DrawBand(m_pPort);
  if (bWasDepthTest) m_pPort->EnableDepthTest();
  if (bScissorOff && bWasScissor) m_pPort->EnableScissor();
}

void CZViewer3D::DrawAxisTriad(SZDisplayOptions* /*pOptions*/) {
  const int32_t w = m_pPort->GetWidth(), h = m_pPort->GetHeight();
  if (w <= 0 || h <= 0) return;
  const float sx = 50.0f / static_cast<float>(w), sy = 50.0f / static_cast<float>(h);
  const float cx = 1.5f * sx - 1.0f, cy = 1.5f * sy - 1.0f;
  const CZColor colours[3] = {CZColor(1, 0, 0, 1), CZColor(0, 1, 0, 1), CZColor(0, 0, 1, 1)};
  CZFullKS* pState = ZKindCast<CZFullKS>(m_pCamera->GetKinematicState());
  for (int i = 0; i < 3; ++i) {
    CZVector3 v(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
    // Turns the world axis into the camera's own directions, after which x and y can be used as
    // screen directions. Without a kinematic state the axes are drawn unturned.
    if (pState) pState->GlobalToLocalVectorInPlace(v);
    const float fLength = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The vector is divided by its length next, so a length of zero or NaN has to be left out.
    if (!(fLength > 0.0f)) continue;
    v = v * (1.0f / fLength);
    // An axis pointing almost straight along the view has hardly any length on screen, so neither
    // its line nor its letter is drawn.
    if (!(std::fabs(v[0]) > 0.1f || std::fabs(v[1]) > 0.1f)) continue;
    ZDrawOverlayLine(m_pPort, cx, cy, cx + sx * v[0], cy + sy * v[1], 3, colours[i]);
    if (m_pAxisLabels[i])
      ZDrawOverlayText(m_pPort, m_pAxisLabels[i], cx + 1.25f * sx * v[0], cy + 1.25f * sy * v[1], 2);
  }
}

void CZViewer3D::DrawLoadingProgress(SZDisplayOptions* /*pOptions*/) {
  if (!m_pLoadingText) return;
  char szText[64];
  ZFormatLoadingText(m_fLoadingProgress, szText, static_cast<int32_t>(sizeof(szText)));
  // The text bitmap is remade for the current progress; if that fails, nothing is drawn in this
  // frame.
  if (m_pLoadingText->UpdateText(szText) < 0) return;
  CZColor colour(0.6f, 0.6f, 0.6f, 1.0f);
  // Shifts the grey against the background so that the text stays readable on a similar colour.
  colour.ShiftForContrast(m_pCamera->GetBackgroundColor());
  float rgba[4] = {colour[0], colour[1], colour[2], colour[3]};
  m_pPort->SetColorv(rgba);
  const int32_t w = m_pPort->GetWidth(), h = m_pPort->GetHeight();
  // Moves the start left by half the text's width, which centres it: a text 100 wide in a port 500
  // wide starts at -0.2 in a range of -1 to 1. The height below moves it down from -0.9 in the
  // same way. A port without size keeps the plain position.
  const float x = w > 0 ? -static_cast<float>(m_pLoadingText->m_nWidth) / static_cast<float>(w) : 0.0f;
  const float y =
      h > 0 ? -0.9f - static_cast<float>(m_pLoadingText->m_nHeight) / static_cast<float>(h) : -0.9f;
  ZDrawOverlayText(m_pPort, m_pLoadingText, x, y, 2);
}

// Picking.

int CZViewer3D::PickAt(bool bAuthoring, bool bHostEvents, int32_t nPass, int32_t x, int32_t y, int32_t nWidth,
                       int32_t nHeight) {
  CZPicker* pPicker = MgrPicker();
  if (!m_pCamera || !pPicker || !m_pPort) return 0;
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  FillDisplayOptions(&options, bAuthoring, bHostEvents);
  // FillDisplayOptions has just set the drawing pass, so the pass asked for must be put in after
  // it.
  options.m_nPass = nPass;
  m_pPort->MakeCurrent();
  pPicker->Pick(this, &options, x, y, nWidth, nHeight);
  // 7 says that the pick was carried out, not that it hit something. The hits stay in the
  // manager's picker, where GetPickedObject and GetPickedObjects look for them.
  return 7;
}

// Null without a manager, and also when the nearest hit is not a CZObject.
CZObject* CZViewer3D::GetPickedObject() const {
  CZPicker* pPicker = MgrPicker();
  return pPicker ? ZKindCast<CZObject>(pPicker->GetNearest()) : nullptr;
}

CZPtrFArray<CZEntity>* CZViewer3D::GetPickedObjects() const {
  CZPicker* pPicker = MgrPicker();
  return pPicker ? pPicker->GetHits() : nullptr;
}

// Offscreen rendering.

int CZViewer3D::RenderOffscreen(bool bAuthoring, bool bHostEvents, bool bForce, int32_t nQuality,
                                const uint8_t** ppPixels, int32_t* pWidth, int32_t* pHeight,
                                uint32_t* pFormat) {
  *ppPixels = nullptr;
  *pWidth = *pHeight = 0;
  *pFormat = 0;
  // On success the caller gets a pointer to the viewer's own frame image, not a copy. It must be
  // used or copied before the next drawing, resize or detach, which may overwrite or free it.
  if (!m_pCamera || !m_pPort) return -1;
  SZDisplayOptions& options = m_pCamera->ResetInteractionState();
  FillDisplayOptions(&options, bAuthoring, bHostEvents);
  // A ray-traced picture is traced whole in this call (an hour's budget), or the render fails.
  const bool bRayTraced = IsRayTracedView();
  if (bRayTraced) {
    // A step result of 10 means that tracing has to go on; in the end anything but 7 fails the
    // call.
    int nResult = RayTraceStep(false);
    if (nResult == 10) nResult = DriveRayTracer(&options, nullptr, false, 3600000);
    if (nResult != 7) return -1;
  }
  const bool bMultisampling = m_pPort->IsMultisampling();
  // A finished picture of the right size is handed out again unless bForce is set. The test asks
  // for enough samples, not for the same quality: 4 samples serve a request for quality 1, which
  // needs 3, but not one for quality 3, which needs 8.
  bool bDone = !bRayTraced && !bForce && nQuality != 0 && !bMultisampling &&
               m_nSampleCount >= ZAntialiasSampleCount(nQuality) && m_pFrameImage &&
               !m_bAccumulationInvalid && m_nImageWidth == m_pPort->GetWidth() &&
               m_nImageHeight == m_pPort->GetHeight();
  if (!bDone) {
    if (m_pPort->MakeCurrent() != 7) return -1;
    // The shaders learn of a camera moved since the last tick before they cull with it.
    if (m_pViewerMgr) m_pViewerMgr->CheckLightsAndCameras();
    m_pPort->ResetUpdateRect();
    // Without this reset AccumulateFrame could take the old picture for a finished one and copy it
    // back, even when a new one was forced.
    m_nSampleCount = 0;
    m_bAccumulationInvalid = true;
    if (bRayTraced) {
      DrawRayTracedFrame(&options, nullptr, false);
      // The picture counts as valid only once it has been read back completely; if the buffer or
      // the reading fails, the call returns -1.
      if (EnsureFrameImage() && ReadFrame(m_pFrameImage, kZPixelRGB)) {
        m_bAccumulationInvalid = false;
        bDone = true;
      }
    } else if (nQuality == 0 || bMultisampling) {
      DrawPlainFrame(&options, nullptr, false);
      if (EnsureFrameImage() && ReadFrame(m_pFrameImage, kZPixelRGB)) {
        m_bAccumulationInvalid = false;
        bDone = true;
      }
    } else {
      // Gathers all samples within this call and shows nothing on the port.
      AccumulateFrame(&options, nQuality, false, false);
      bDone = m_pFrameImage && !m_bAccumulationInvalid;
    }
    m_pPort->ReleaseCurrent();
  }
  if (!bDone) return -1;
  *ppPixels = m_pFrameImage;
  *pWidth = m_nImageWidth;
  *pHeight = m_nImageHeight;
  *pFormat = kZPixelRGB;
  return 7;
}

// With a null image the rendering still takes place and its result is returned, but nothing is
// stored.
int CZViewer3D::RenderToImageBuffer(bool bAuthoring, bool bHostEvents, bool bForce, int32_t nQuality,
                                    CZImageBuffer* pImage) {
  const uint8_t* pPixels = nullptr;
  int32_t w = 0, h = 0;
  uint32_t nFormat = 0;
  const int nResult = RenderOffscreen(bAuthoring, bHostEvents, bForce, nQuality, &pPixels, &w, &h, &nFormat);
  if (nResult != 7 || !pImage) return nResult;
  pImage->CopyPixels(pPixels, w, h, nFormat, true, false);
  return 7;
}

// Antialiasing and cross-fade.

uint8_t* CZViewer3D::EnsureFrameImage() {
  // Gives a frame image that fits the port, or null without a port, without pixels, for a size
  // beyond the limit of ImageBytes or when memory runs out. A changed size frees all the buffers
  // together, since they share it. A new image is cleared and marked as not yet valid.
  if (!m_pPort) return nullptr;
  const int32_t w = m_pPort->GetWidth(), h = m_pPort->GetHeight();
  if (m_pFrameImage && (w != m_nImageWidth || h != m_nImageHeight)) FreeFrameBuffers();
  if (!m_pFrameImage) {
    const size_t n = ImageBytes(w, h, 3);
    if (n == 0) return nullptr;
    m_pFrameImage = new (std::nothrow) uint8_t[n];
    if (!m_pFrameImage) return nullptr;
    std::memset(m_pFrameImage, 0, n);
    m_nImageWidth = w;
    m_nImageHeight = h;
    m_bAccumulationInvalid = true;
  }
  return m_pFrameImage;
}

void CZViewer3D::EnsureFadeImage() {
  // Tests only whether a fade image exists, not its size. EnsureFrameImage must run first, as it
  // drops one of an old size. Four bytes per pixel leave room for the alpha that
  // DrawCrossFadeFrame writes.
  if (!m_pPort || m_pFadeImage) return;
  const size_t n = ImageBytes(m_pPort->GetWidth(), m_pPort->GetHeight(), 4);
  if (n == 0) return;
  m_pFadeImage = new (std::nothrow) uint8_t[n];
}

// Sets the invalid flag along with the pointers, so the missing image cannot count as finished.
// The sample count is left alone; AccumulateFrame sets it to 0 when it finds no image.
void CZViewer3D::FreeFrameBuffers() {
  delete[] m_pFrameImage;
  m_pFrameImage = nullptr;
  m_bAccumulationInvalid = true;
  delete[] m_pFadeImage;
  m_pFadeImage = nullptr;
  delete[] m_pBackdrop;
  m_pBackdrop = nullptr;
  m_nBackdropWidth = m_nBackdropHeight = 0;
  m_bBackdropStale = true;
  m_nImageWidth = m_nImageHeight = 0;
}

// Prepares for copying an image to the port unchanged: whatever could cut, reject or alter pixels
// is switched off. With identity in both matrices, the raster position -1, -1 is the lower left
// corner. EndPixelDraw must follow to pop both.
void CZViewer3D::BeginPixelDraw() {
  m_pPort->DisableScissor();
  m_pPort->SetFlatShading();
  m_pPort->DisableDepthWrites();
  m_pPort->DisableDepthTest();
  m_pPort->DisableDithering();
  m_pPort->SelectProjectionMatrix();
  m_pPort->PushMatrix();
  m_pPort->LoadIdentity();
  m_pPort->SelectModelViewMatrix();
  m_pPort->PushMatrix();
  m_pPort->LoadIdentity();
  m_pPort->SetRasterPos(-1.0f, -1.0f, 0.0f);
}

// The first pop acts on the model-view matrix, which BeginPixelDraw left selected. The states are
// switched on rather than restored, so scissor, depth test, depth writes and dithering are on
// afterwards whatever they were before.
void CZViewer3D::EndPixelDraw() {
  m_pPort->PopMatrix();
  m_pPort->SelectProjectionMatrix();
  m_pPort->PopMatrix();
  m_pPort->SelectModelViewMatrix();
  m_pPort->EnableDithering();
  m_pPort->EnableDepthTest();
  m_pPort->EnableDepthWrites();
  m_pPort->SetSmoothShading();
  m_pPort->EnableScissor();
}

bool CZViewer3D::ReadFrame(uint8_t* pOut, uint32_t nFormat) {
  // The buffer was allocated for m_nImageWidth x m_nImageHeight, and a port of another size would
  // not match it. A null buffer after a failed allocation also ends here, so callers may pass it
  // on untested.
  if (!pOut || m_pPort->GetWidth() != m_nImageWidth || m_pPort->GetHeight() != m_nImageHeight) return false;
  return m_pPort->ReadPixels(0, 0, m_nImageWidth, m_nImageHeight, nFormat, pOut);
}

// Builds an antialiased picture as the average of n drawings, each shifted by a part of a pixel. A
// progressive call adds one sample and shows the average so far; otherwise all are drawn in this
// call. A finished and valid picture is copied back without drawing the scene.
CZCamera* CZViewer3D::AccumulateFrame(SZDisplayOptions* pOptions, int32_t nQuality, bool bProgressive,
                                      bool bPresent) {
  if (!m_pPort || !m_pCamera) return m_pCamera;
  const int32_t n = ZAntialiasSampleCount(nQuality);
  int32_t nFirst = 0, nEnd = 0;
  bool bRedisplay = false;
  if (!bProgressive) {
    if (m_nSampleCount >= n && m_pFrameImage && !m_bAccumulationInvalid) {
      bRedisplay = true;
    } else {
      if (!EnsureFrameImage()) return m_pCamera;
      m_nSampleCount = 0;
      nEnd = n;
    }
  } else if (m_pFrameImage) {
    if (m_nSampleCount >= n) {
      // All samples are counted but the image could not be read back, so there is nothing valid to
      // show.
      if (m_bAccumulationInvalid) return m_pCamera;
      bRedisplay = true;
    } else {
      nFirst = m_nSampleCount;
      nEnd = nFirst + 1;
    }
  } else {
    if (!EnsureFrameImage()) return m_pCamera;
    m_nSampleCount = 0;
    nEnd = 1;
  }
  if (!bRedisplay) {
    const int32_t nSavedQuality = m_pCamera->GetQualityMode();
    // Under quality mode 2 the outline pass keeps to objects with kZObjFlag2, as the averaging
    // smooths the other edges. The camera's own mode is put back at the end.
    SetCameraQualityMode(2);
    m_pCamera->EnablePixelOffset(true);
    bool bCollect = false, bSet = false;
    LightSwitches(pOptions, bCollect, bSet);
    BeginView(pOptions);
    BeginLights(pOptions, bCollect, bSet);
    const float fScale = 1.0f / static_cast<float>(n);
    for (int32_t s = nFirst; s < nEnd; ++s) {
      // The offset takes effect only when the camera sets up the port, so the setup from BeginView
      // or from the previous sample is undone first and made again with the new shift.
      m_pCamera->RestoreGraphPort(m_pPort);
      float x = 0.0f, y = 0.0f;
      ZAntialiasJitter(nQuality, s, x, y);
      // Turns a place inside the pixel into a shift from its centre: 0.5625, 0.4375 becomes
      // +0.0625, -0.0625.
      m_pCamera->SetPixelOffset(x - 0.5f, y - 0.5f);
      m_pCamera->SetupGraphPort(m_pPort, true);
      m_pPort->BeginFrame(nullptr, false);
      DrawScene(pOptions);
      m_pPort->EndFrame(false);
      // Sample 0 replaces what the accumulation buffer held and later ones add to it. In
      // progressive use the sum lives there between calls, so a restart has to begin with sample
      // 0.
      if (s == 0)
        m_pPort->AccumLoad(fScale);
      else
        m_pPort->AccumAdd(fScale);
      ++m_nSampleCount;
    }
    // Each sample went in with weight 1/n, so an unfinished sum is too dark by m/n and is scaled
    // back: with n = 3 and 2 samples the sum holds 2/3 and the factor is 3/2. A complete sum has
    // the factor 1.
    m_pPort->AccumReturn(bProgressive ? static_cast<float>(n) / static_cast<float>(m_nSampleCount) : 1.0f);
    EndLights(pOptions, bSet);
    // Overlays are drawn once over the average, so they are not blurred by the shifts, and they
    // become part of the image read back below.
    DrawOverlays(pOptions);
    m_pPort->EndFrame(false);
    // Only the complete average is kept. Finish waits for the port's drawing to end before the
    // pixels are read.
    if (m_nSampleCount == n) {
      m_pPort->Finish();
      if (ReadFrame(m_pFrameImage, kZPixelRGB)) m_bAccumulationInvalid = false;
    }
    m_pPort->EndFrame(bPresent);
    EndView();
    if (bPresent) m_nPresentedMode = m_pCamera->GetRenderMode();
    m_pCamera->SetPixelOffset(0.0f, 0.0f);
    m_pCamera->EnablePixelOffset(false);
    if (nSavedQuality != m_pCamera->GetQualityMode() && nSavedQuality >= 0 && nSavedQuality <= 3)
      SetCameraQualityMode(nSavedQuality);
    return m_pCamera;
  }
  // The finished picture replaces the whole drawing, so a still view costs one image copy per
  // frame.
  BeginPixelDraw();
  m_pPort->DrawPixels(m_nImageWidth, m_nImageHeight, m_pFrameImage, kZPixelRGB,
                      CZVector3(-1.0f, -1.0f, 0.0f));
  EndPixelDraw();
  m_pPort->EndFrame(bPresent);
  if (bPresent) m_nPresentedMode = m_pCamera->GetRenderMode();
  return m_pCamera;
}

// The first still frame is drawn once, read back and shown; later ones copy that image until
// something marks it invalid.
int32_t CZViewer3D::DrawMultisampleStill(SZDisplayOptions* pOptions, const SZWindowRect* pDirty) {
  if (!m_pFrameImage || m_bAccumulationInvalid) {
    DrawPlainFrame(pOptions, pDirty, false);
    if (EnsureFrameImage()) {
      m_pPort->Finish();
      if (ReadFrame(m_pFrameImage, kZPixelRGB)) m_bAccumulationInvalid = false;
    }
    // One drawing stands for all samples here. Setting the full count makes NeedsContinuousRedraw
    // stop asking for frames once the image exists.
    m_nSampleCount = ZAntialiasSampleCount(m_pCamera->GetAAQuality());
    m_pPort->Present();
  } else {
    BeginPixelDraw();
    m_pPort->DrawPixels(m_nImageWidth, m_nImageHeight, m_pFrameImage, kZPixelRGB,
                        CZVector3(-1.0f, -1.0f, 0.0f));
    EndPixelDraw();
    m_pPort->EndFrame(true);
  }
  m_nPresentedMode = m_pCamera->GetRenderMode();
  return m_nPresentedMode;
}

// Draws the first frame of a fade: the old mode once more, kept in m_pFrameImage as the picture to
// fade from. The camera is switched to the old mode for this drawing only and gets the new one
// back before the method returns.
int32_t CZViewer3D::StartCrossFade(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, float fNow) {
  if (!m_pPort || !m_pCamera) return m_nStableMode;
  m_fFadeStart = fNow;
  // The order counts: EnsureFrameImage may free both buffers when the size has changed, and the
  // fade image is then made anew.
  EnsureFrameImage();
  EnsureFadeImage();
  const int32_t nNewMode = m_pCamera->GetRenderMode();
  m_pCamera->SetRenderMode(m_nStableMode);
  DrawPlainFrame(pOptions, pDirty, false);
  m_pPort->Finish();
  ReadFrame(m_pFrameImage, kZPixelRGB);
  m_pCamera->SetRenderMode(nNewMode);
  m_pPort->Present();
  m_nPresentedMode = m_nStableMode;
  return m_nStableMode;
}

// Draws the new mode without showing it, reads it back, gives all its pixels the same alpha and
// lays it over the old picture. The alpha grows with the time since the start: 0.1 seconds into a
// fade of 0.5 it is 0.1 * 255 / 0.5 = 51, one fifth of the new picture.
int32_t CZViewer3D::DrawCrossFadeFrame(SZDisplayOptions* pOptions, const SZWindowRect* pDirty, float fNow) {
  if (!m_pPort || !m_pCamera) return kZRenderModeNone;
  // Without both pictures there is nothing to fade between: the new frame as it is.
  if (!m_pFrameImage || !m_pFadeImage) return DrawPlainFrame(pOptions, pDirty, true);
  DrawPlainFrame(pOptions, pDirty, false);
  m_pPort->Finish();
  ReadFrame(m_pFadeImage, kZPixelRGBA);
  const float fTransition = m_pCamera->GetModeTransitionTime();
  float fAlpha = fTransition > 0.0f ? (fNow - m_fFadeStart) * 255.0f / fTransition : 255.0f;
  // NaN becomes 0 here too. The limits must be applied before the cast, since converting a float
  // outside the range of uint8_t is undefined.
  if (!(fAlpha >= 0.0f)) fAlpha = 0.0f;
  if (fAlpha > 255.0f) fAlpha = 255.0f;
  const uint8_t nAlpha = static_cast<uint8_t>(fAlpha);
  const size_t nPixels = static_cast<size_t>(m_nImageWidth) * static_cast<size_t>(m_nImageHeight);
  // The alpha is the fourth byte of each RGBA pixel; what was read from the port there is
  // overwritten.
  for (size_t i = 0; i < nPixels; ++i) m_pFadeImage[4 * i + 3] = nAlpha;
  BeginPixelDraw();
  m_pPort->EnableBlending();
  const CZVector3 origin(-1.0f, -1.0f, 0.0f);
  // The old picture is copied as it is, then the new one is blended over it by its alpha. The
  // other order would cover the blend.
  m_pPort->SetBlendFunction(kZBlendReplace);
  m_pPort->DrawPixels(m_nImageWidth, m_nImageHeight, m_pFrameImage, kZPixelRGB, origin);
  m_pPort->SetBlendFunction(kZBlendSourceAlpha);
  m_pPort->DrawPixels(m_nImageWidth, m_nImageHeight, m_pFadeImage, kZPixelRGBA, origin);
  m_pPort->DisableBlending();
  EndPixelDraw();
  m_pPort->Present();
  m_nPresentedMode = m_pCamera->GetRenderMode();
  return m_nPresentedMode;
}

// Camera settings the viewer changes for a frame.

void CZViewer3D::SetCameraQualityMode(int32_t nMode) {
  if (m_pCamera) m_pCamera->SetParamLong(kZParamCamQualityMode, 0, nMode);
}

// Without a current world the setting is 0.
int32_t CZViewer3D::WorldRenderSetting() const {
  CZWorld* pWorld = m_pUniverse ? m_pUniverse->GetCurrentWorld() : nullptr;
  return pWorld ? pWorld->GetRenderSettings().m_nDisplayShading : 0;
}

// Combines the camera's mode, the world's setting and the material's mode into one. A missing
// material counts as Gouraud, so an object without one can still be lit.
int32_t CZViewer3D::CombinedShadingType(CZMaterial* pMaterial) const {
  const int32_t nMode = m_pCamera ? m_pCamera->GetRenderMode() : 0;
  return ZCombineShadingType(nMode, WorldRenderSetting(),
                             pMaterial ? pMaterial->GetShadingMode() : kZRenderModeGouraud);
}

// The viewer manager.

CZViewerMgr* CZViewer3D::ViewerMgrOf(CZFramework* pFramework) {
  return CZViewerMgr::Of(pFramework);
}

// Without a manager none of the three creating methods can make a port; they give null, which the
// callers report as -1.
IZGraphPort3D* CZViewer3D::MgrCreateWindowlessPort(int32_t nWidth, int32_t nHeight, int32_t nMinSamples) {
  return m_pViewerMgr ? m_pViewerMgr->CreateWindowlessPort(nWidth, nHeight, nMinSamples) : nullptr;
}

IZGraphPort3D* CZViewer3D::MgrCreateWindowedPort() {
  return m_pViewerMgr ? m_pViewerMgr->CreateWindowedPort(m_pHostDrawable, m_nHostWidth, m_nHostHeight,
                                                         m_bMultisamplingWanted, m_nMinSamples, m_nMaxSamples)
                      : nullptr;
}

IZGraphPort3D* CZViewer3D::MgrCreateMemoryPort(int32_t nWidth, int32_t nHeight) {
  return m_pViewerMgr ? m_pViewerMgr->CreateMemoryPort(nWidth, nHeight) : nullptr;
}

// A port has to go back through the call that matches its creation, so the caller passes the kind
// it had. Other kinds, and a missing manager or port, are ignored.
void CZViewer3D::MgrReleasePort(IZGraphPort3D* pPort, int32_t nKind) {
  if (!m_pViewerMgr || !pPort) return;
  if (nKind == kZPortKindWindowless)
    m_pViewerMgr->ReleaseWindowlessPort(pPort);
  else if (nKind == kZPortKindWindowed)
    m_pViewerMgr->ReleaseWindowedPort(pPort);
  else if (nKind == kZPortKindMemory)
    m_pViewerMgr->ReleaseMemoryPort(pPort);
}

// With a manager the change of camera goes through it; without one the viewer takes the camera
// directly.
void CZViewer3D::MgrShowCamera(CZCamera* pCamera) {
  if (m_pViewerMgr)
    m_pViewerMgr->ShowCamera(this, pCamera);
  else
    SetCamera(pCamera);
}

void CZViewer3D::MgrAttachFirstCamera() {
  if (m_pViewerMgr) m_pViewerMgr->AttachFirstCamera(this);
}

CZMaterial* CZViewer3D::MgrDefaultMaterial() const {
  return m_pViewerMgr ? m_pViewerMgr->GetDefaultMaterial() : nullptr;
}

CZMaterial* CZViewer3D::MgrContrastMaterial() const {
  return m_pViewerMgr ? m_pViewerMgr->GetContrastMaterial() : nullptr;
}

void CZViewer3D::MgrSetContrastColor(const CZColor& color) {
  if (CZMaterial* pContrast = MgrContrastMaterial()) pContrast->SetMainColor(color);
}

void CZViewer3D::MgrSetCurrentDrawViewer(CZViewer3D* pViewer) {
  if (m_pViewerMgr) m_pViewerMgr->SetCurrentDrawViewer(pViewer);
}

// Appends the lights to pOut but also counts the emitting shapes when there is a manager, so the
// result can exceed the length of the array: 3 lights and 2 emitting shapes give an array of 3 and
// a result of 5.
int32_t CZViewer3D::MgrGatherLights(CZPtrFArray<CZLight>* pOut) const {
  if (m_pViewerMgr) {
    const CZPtrFArray<CZLight>& lights = m_pViewerMgr->GetLights();
    for (int i = 0; i < lights.GetCount(); ++i) pOut->Append(lights.GetAt(i));
    return lights.GetCount() + m_pViewerMgr->GetEmittingShapes().GetCount();
  }
  // Without a manager: the lights of the current world, point and spot lights first.
  CZObjectPtrFArray* pObjects = GetSceneObjects();
  if (!pObjects) return 0;
  // The first round takes the lights that are not directional, the second the directional ones.
  // The order matters because CollectLights stops at kMaxLights, so directional lights are the
  // first to be left out.
  for (int nRound = 0; nRound < 2; ++nRound)
    for (int i = 0; i < pObjects->GetCount(); ++i) {
      CZLight* pLight = ZKindCast<CZLight>(pObjects->GetAt(i));
      if (!pLight) continue;
      const bool bDirectional = pLight->IsKindOf(kZClassDirectionalLight);
      if (bDirectional == (nRound == 1)) pOut->Append(pLight);
    }
  return pOut->GetCount();
}

CZPicker* CZViewer3D::MgrPicker() const {
  return m_pViewerMgr ? m_pViewerMgr->GetPicker() : nullptr;
}

// Has to agree with the count MgrGatherLights returns. With a manager the two lengths are enough
// and no array is built, which matters as NeedsLighting asks for each object.
int32_t CZViewer3D::MgrLightCandidateCount() const {
  if (m_pViewerMgr)
    return m_pViewerMgr->GetLights().GetCount() + m_pViewerMgr->GetEmittingShapes().GetCount();
  CZPtrFArray<CZLight> lights;
  return MgrGatherLights(&lights);
}
