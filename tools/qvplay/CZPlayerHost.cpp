/*
 * Plays a stream with no window: start-up notifications are printed to m_pOut and then handled by
 * CZWebBrowser, and a frame is drawn only when a picture is asked for. AttachViewer needs the view
 * size set beforehand and builds the port and the interaction host, which DetachViewer takes down
 * again. AttachCamera is tried from several places, since the viewer can exist before the world
 * that holds its camera. Tick advances time through the scheduler, while ReadPicture draws and
 * copies the current state and WritePicture encodes that copy.
 */
#include "CZPlayerHost.h"

#include <fstream>
#include <vector>

#include "CZCamera.h"
#include "CZClock.h"
#include "CZFramework.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZInteractionMgr.h"
#include "CZMouseState.h"
#include "CZObject.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerInteractionHost.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZGLContextProvider.h"
#include "IZViewerMgr.h"
#include "ZPngEncode.h"

// The clean-up runs here and not in the base destructor because, once this body ends, virtual
// calls no longer reach the overrides of this class.
CZPlayerHost::~CZPlayerHost() {
  DestroyFramework();
  CancelAllDownloads(true);
}

void CZPlayerHost::PrepareNewWorld() {
  std::fprintf(m_pOut, "notify: prepare new world\n");
  CZWebBrowser::PrepareNewWorld();
  // The budget is handed over again for each new world, after the base class has prepared it; 0
  // leaves the framework's own figure alone.
  if (m_nMediaBudget > 0 && GetFramework()) GetFramework()->SetMediaBudget(m_nMediaBudget);
}

bool CZPlayerHost::OnWorldBlockLoaded() {
  std::fprintf(m_pOut, "notify: world block loaded\n");
  const bool bFired = CZWebBrowser::OnWorldBlockLoaded();
  // The viewer, made when the player started, looks through the new world's camera.
  if (GetViewer() && !GetViewer()->GetCamera()) AttachCamera();
  return bFired;
}

int CZPlayerHost::StartPlayer() {
  std::fprintf(m_pOut, "notify: start player\n");
  const int nStatus = CZWebBrowser::StartPlayer();
  // A negative status is only reported here; the caller still gets it unchanged and must act on
  // it.
  if (nStatus < 0)
    std::fprintf(m_pOut, "view: no window-less port of %d x %d could be made\n", m_nViewWidth, m_nViewHeight);
  return nStatus;
}

void CZPlayerHost::StartClock() {
  std::fprintf(m_pOut, "notify: start clock\n");
  CZWebBrowser::StartClock();
}

void CZPlayerHost::StartUserInteractions() {
  std::fprintf(m_pOut, "notify: start user interactions\n");
  CZWebBrowser::StartUserInteractions();
}

// With no page there is no base address to resolve against, so the text is handed back as it came;
// a null pOutURL is accepted and still gives kZOk.
int CZPlayerHost::ResolveURL(const char* szText, CZString* pOutURL) {
  if (pOutURL) pOutURL->AssignText(szText);
  return kZOk;
}

// Bottom and right equal the size, so 640 x 480 gives 0, 0, 480, 640 in the order written; the
// fields are 16 bits wide, which holds sizes up to 32767.
void CZPlayerHost::GetViewRect(SZWindowRect& out) {
  out.m_nTop = 0;
  out.m_nLeft = 0;
  out.m_nBottom = static_cast<int16_t>(m_nViewHeight);
  out.m_nRight = static_cast<int16_t>(m_nViewWidth);
}

// Reads the framework's own mouse state, the one CZPlayerInput::Send moves, and not the system
// pointer; without it both coordinates become 0 and the call fails.
int CZPlayerHost::GetCursorPosition(int16_t& x, int16_t& y) {
  CZMouseState* pCursor = GetFramework() ? GetFramework()->GetCursorState() : nullptr;
  if (!pCursor) {
    x = y = 0;
    return kZFail;
  }
  x = static_cast<int16_t>(pCursor->GetX());
  y = static_cast<int16_t>(pCursor->GetY());
  return kZOk;
}

void CZPlayerHost::Tick(float fSeconds) {
  CZFramework* pFramework = GetFramework();
  if (pFramework && pFramework->GetScheduler()) pFramework->GetScheduler()->OnTimer(fSeconds, true);
}

void CZPlayerHost::PrintSummary() {
  CZFramework* pFramework = GetFramework();
  if (!pFramework) {
    std::fprintf(m_pOut, "universe: no framework\n");
    return;
  }
  CZUniverse* pUniverse = pFramework->GetUniverse();
  std::fprintf(m_pOut, "universe: %d world(s), current %d\n", pUniverse->GetWorldCount(),
               static_cast<int>(pUniverse->GetCurrentWorldIndex()));
  for (int i = 0; i < pUniverse->GetWorldCount(); ++i) {
    CZWorld* pWorld = pUniverse->GetWorld(i);
    // An empty slot prints nothing, but the worlds after it keep their index in the universe.
    if (!pWorld) continue;
    std::fprintf(m_pOut,
                 "world %d: %d data map(s), %d propert(ies), %d object(s), %d processor(s), %d action(s), "
                 "%d sensor(s), %d behaviour(s)\n",
                 i, pWorld->GetDataMaps().GetCount(), pWorld->GetProperties().GetCount(),
                 pWorld->GetObjects().GetCount(), pWorld->GetProcessors().GetCount(),
                 pWorld->GetActions().GetCount(), pWorld->GetSensors().GetCount(),
                 pWorld->GetBehaviors().GetCount());
    for (int j = 0; j < pWorld->GetObjects().GetCount(); ++j) {
      CZObject* pObject = pWorld->GetObjects().GetAt(j);
      std::fprintf(m_pOut, "  object \"%s\": transparency %.3f\n", pObject->GetName().GetText(),
                   pObject->GetParamFloat(kZParamObjTransparency, 0));
    }
  }
  CZClock* pClock = pFramework->GetUniverseClock();
  if (pClock)
    std::fprintf(m_pOut, "clock: time %.3f of [%.3f, %.3f], %s\n", pClock->GetTime(), pClock->GetStart(),
                 pClock->GetEnd(), pClock->IsRunning() ? "running" : "stopped");
}

int CZPlayerHost::AttachViewer() {
  CZFramework* pFramework = GetFramework();
  CZViewer3D* pViewer = GetViewer();
  if (!pFramework || !pViewer) return kZFail;
  // Without a picture to take the viewer has no port and never draws.
  if (m_nViewWidth <= 0 || m_nViewHeight <= 0) return kZOk;
  // With a viewer manager the viewer makes its port itself and m_pPort stays null, so DetachViewer
  // has nothing of its own to delete.
  if (CZViewerMgr::Of(pFramework)) {
    if (pViewer->CreateWindowlessPort(nullptr, m_nViewWidth, m_nViewHeight, 0) != kZOk) return kZFail;
  } else {
    // A framework without the viewer manager: a port of the player's own.
    m_pPort = new CZGraphPortWndless_OGL();
    if (m_pPort->Init(m_nViewWidth, m_nViewHeight, nullptr, 0) != kZOk) {
      delete m_pPort;
      m_pPort = nullptr;
      return kZFail;
    }
    pViewer->AttachPort(m_pPort, kZPortKindWindowless);
  }
  // The interaction manager gets a plain pointer while this class keeps ownership. DetachViewer
  // has to run before a second attach, because the old pointer is overwritten here.
  m_pInteractionHost = new CZViewerInteractionHost(pFramework);
  pFramework->GetInteractionMgr()->SetHost(m_pInteractionHost);
  AttachCamera();
  return kZOk;
}

void CZPlayerHost::AttachCamera() {
  CZFramework* pFramework = GetFramework();
  CZViewer3D* pViewer = GetViewer();
  // A camera already set is kept, which lets callers repeat this call freely.
  if (!pFramework || !pViewer || pViewer->GetCamera()) return;
  if (CZViewerMgr* pMgr = CZViewerMgr::Of(pFramework)) {
    pMgr->AttachFirstCamera(pViewer);
  } else {
    CZWorld* pWorld = pFramework->GetUniverse()->GetCurrentWorld();
    // The first object that casts to CZCamera wins; without a current world the loop does not run
    // and the viewer stays without a camera.
    for (int i = 0; pWorld && i < pWorld->GetObjects().GetCount(); ++i) {
      if (CZCamera* pCamera = ZKindCast<CZCamera>(pWorld->GetObjects().GetAt(i))) {
        pViewer->SetCamera(pCamera);
        break;
      }
    }
  }
  // The player shows no clip box.
  pViewer->ClearDisplayFlags(kZViewOptionClipBox);
}

void CZPlayerHost::DetachViewer() {
  CZFramework* pFramework = GetFramework();
  // The manager must forget the host before it is deleted, or it would keep a dangling pointer.
  if (pFramework && m_pInteractionHost) pFramework->GetInteractionMgr()->SetHost(nullptr);
  delete m_pInteractionHost;
  m_pInteractionHost = nullptr;
  // The port goes back through the manager before the viewer leaves it.
  if (GetViewer()) GetViewer()->ReleasePort();
  // Deleted only after ReleasePort, while no viewer draws into it; the null pointers make a second
  // call harmless.
  delete m_pPort;
  m_pPort = nullptr;
}

std::string CZPlayerHost::ReadPicture(std::vector<uint8_t>* pPixels, int32_t* pWidth, int32_t* pHeight) {
  CZViewer3D* pViewer = GetViewer();
  if (!pViewer || !pViewer->GetPort()) return "there is no view to draw";
  AttachCamera();
  if (!pViewer->GetCamera()) return "the world has no camera";
  IZGraphPort3D* pPort = pViewer->GetPort();
  // The order of the tests matters: the frame is drawn first, and the port kind is checked before
  // the cast that relies on it.
  if (pViewer->Draw(GetFramework()->IsHostMode(), false, false) < 0 || !pPort ||
      pPort->GetPortKind() != kZPortKindWindowless ||
      !static_cast<CZGraphPortWndless_OGL*>(pPort)->IsFrameReady())
    return "no frame was presented";
  int32_t w = 0, h = 0;
  pViewer->GetSize(w, h);
  std::vector<uint8_t>& pixels = *pPixels;
  // Widening to size_t before multiplying avoids 32-bit overflow. At 640 x 480 this is 1,228,800
  // bytes in rows of 2,560; the surface below only borrows the buffer, so it must not be resized
  // before the paint.
  pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
  SZGLHostSurface surface;
  surface.m_pPixels = pixels.data();
  surface.m_nWidth = w;
  surface.m_nHeight = h;
  surface.m_nRowBytes = 4 * w;
  SZWindowRect all = {0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
  pViewer->PaintWindowless(&surface, all);
  // The picture is the opaque view, whatever alpha the frame buffer kept.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
  *pWidth = w;
  *pHeight = h;
  return std::string();
}

std::string CZPlayerHost::WritePicture(const std::string& sPath) {
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  const std::string sReason = ReadPicture(&pixels, &w, &h);
  if (!sReason.empty()) return sReason;
  std::vector<uint8_t> png;
  // The encoder reports success as 7.
  if (ZEncodePNG(pixels.data(), w, h, 4 * w, &png) != 7) return "the picture could not be encoded";
  // Opened only once the encoding has succeeded, so a failed picture does not truncate an existing
  // file.
  std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())))
    return "the file cannot be written";
  return std::string();
}
