#include "CZPlayerHost.h"

#include "CZInteractionMgr.h"
#include "CZObject.h"

#include <fstream>
#include <vector>

#include "CZCamera.h"
#include "CZClock.h"
#include "CZFramework.h"
#include "CZGraphPortWndless_OGL.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerInteractionHost.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"
#include "IZGLContextProvider.h"
#include "IZViewerMgr.h"
#include "ZPngEncode.h"

CZPlayerHost::~CZPlayerHost() {
  DetachViewer();
  if (m_pFramework) {
    m_pFramework->Teardown();
    delete m_pFramework;
  }
}

void CZPlayerHost::PrepareNewWorld() {
  std::fprintf(m_pOut, "notify: prepare new world\n");
  if (!m_pFramework) {
    m_pFramework = new CZFramework(false, false);
    m_pFramework->Init(nullptr, 0, nullptr);
  } else if (m_pFramework->GetUniverse()->GetWorldCount() > 0) {
    if (CZViewerMgr* pMgr = m_pViewer ? CZViewerMgr::Of(m_pFramework) : nullptr)
      pMgr->DetachCamera(m_pViewer);
    else if (m_pViewer)
      m_pViewer->SetCamera(nullptr);
    m_pFramework->PauseWorld();
    m_pFramework->UnloadWorld(0);
  }
}

void CZPlayerHost::OnWorldBlockLoaded() {
  std::fprintf(m_pOut, "notify: world block loaded\n");
  // The viewer, made when the player started, looks through the new world's camera.
  if (m_pViewer && !m_pViewer->GetCamera()) AttachViewer();
}

int CZPlayerHost::StartPlayer() {
  std::fprintf(m_pOut, "notify: start player\n");
  if (m_nViewWidth > 0 && m_nViewHeight > 0 && AttachViewer() < 0)
    std::fprintf(m_pOut, "view: no window-less port of %d x %d could be made\n", m_nViewWidth, m_nViewHeight);
  return 7;
}

void CZPlayerHost::StartClock() {
  std::fprintf(m_pOut, "notify: start clock\n");
  if (m_pFramework) m_pFramework->ResumeWorld();
}

void CZPlayerHost::StartUserInteractions() {
  std::fprintf(m_pOut, "notify: start user interactions\n");
  if (m_pFramework) m_pFramework->GetInteractionMgr()->StartUserInteractions();
}

void CZPlayerHost::Tick(float fSeconds) {
  if (m_pFramework && m_pFramework->GetScheduler()) m_pFramework->GetScheduler()->OnTimer(fSeconds, true);
}

void CZPlayerHost::PrintSummary() const {
  if (!m_pFramework) {
    std::fprintf(m_pOut, "universe: no framework\n");
    return;
  }
  CZUniverse* pUniverse = m_pFramework->GetUniverse();
  std::fprintf(m_pOut, "universe: %d world(s), current %d\n", pUniverse->GetWorldCount(),
               static_cast<int>(pUniverse->GetCurrentWorldIndex()));
  for (int i = 0; i < pUniverse->GetWorldCount(); ++i) {
    CZWorld* pWorld = pUniverse->GetWorld(i);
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
  CZClock* pClock = m_pFramework->GetUniverseClock();
  if (pClock)
    std::fprintf(m_pOut, "clock: time %.3f of [%.3f, %.3f], %s\n", pClock->GetTime(), pClock->GetStart(),
                 pClock->GetEnd(), pClock->IsRunning() ? "running" : "stopped");
}

int CZPlayerHost::AttachViewer() {
  if (!m_pFramework || m_nViewWidth <= 0 || m_nViewHeight <= 0) return -1;
  CZViewerMgr* pMgr = CZViewerMgr::Of(m_pFramework);
  if (!m_pViewer) {
    m_pViewer = new CZViewer3D();
    m_pViewer->Init(m_pFramework->IsHostMode(), m_pFramework);
    int nResult = -1;
    if (pMgr) {
      pMgr->AddViewer(m_pViewer);
      nResult = m_pViewer->CreateWindowlessPort(nullptr, m_nViewWidth, m_nViewHeight, 0);
    } else {
      // A framework without the viewer manager: a port of the player's own.
      m_pPort = new CZGraphPortWndless_OGL();
      if (m_pPort->Init(m_nViewWidth, m_nViewHeight, nullptr, 0) == 7) {
        m_pViewer->AttachPort(m_pPort, kZPortKindWindowless);
        nResult = 7;
      }
    }
    if (nResult != 7) {
      DetachViewer();
      return -1;
    }
    if (pMgr) pMgr->SetPrimaryViewer(m_pViewer);
    m_pFramework->GetScheduler()->AddViewer(m_pViewer);
    m_pInteractionHost = new CZViewerInteractionHost(m_pFramework);
    m_pFramework->GetInteractionMgr()->SetHost(m_pInteractionHost);
  }
  if (!m_pViewer->GetCamera()) {
    if (pMgr) {
      pMgr->AttachFirstCamera(m_pViewer);
    } else {
      CZWorld* pWorld = m_pFramework->GetUniverse()->GetCurrentWorld();
      for (int i = 0; pWorld && i < pWorld->GetObjects().GetCount(); ++i) {
        if (CZCamera* pCamera = ZKindCast<CZCamera>(pWorld->GetObjects().GetAt(i))) {
          m_pViewer->SetCamera(pCamera);
          break;
        }
      }
    }
    // The player shows no clip box.
    m_pViewer->ClearDisplayFlags(kZViewOptionClipBox);
  }
  return 7;
}

void CZPlayerHost::DetachViewer() {
  if (!m_pViewer) return;
  if (m_pFramework) {
    if (m_pInteractionHost) m_pFramework->GetInteractionMgr()->SetHost(nullptr);
    m_pFramework->GetScheduler()->RemoveViewer(m_pViewer);
  }
  // The port goes back through the manager before the viewer leaves it.
  m_pViewer->ReleasePort();
  if (m_pFramework) m_pFramework->GetViewerMgr()->RemoveViewer(m_pViewer);
  m_pViewer->DetachOwner();
  delete m_pViewer;
  m_pViewer = nullptr;
  delete m_pPort;
  m_pPort = nullptr;
  delete m_pInteractionHost;
  m_pInteractionHost = nullptr;
}

std::string CZPlayerHost::ReadPicture(std::vector<uint8_t>* pPixels, int32_t* pWidth, int32_t* pHeight) {
  if (!m_pViewer && AttachViewer() < 0) return "there is no view to draw";
  if (!m_pViewer->GetCamera()) AttachViewer();
  if (!m_pViewer->GetCamera()) return "the world has no camera";
  IZGraphPort3D* pPort = m_pViewer->GetPort();
  if (m_pViewer->Draw(m_pFramework->IsHostMode(), false, false) < 0 || !pPort ||
      pPort->GetPortKind() != kZPortKindWindowless ||
      !static_cast<CZGraphPortWndless_OGL*>(pPort)->IsFrameReady())
    return "no frame was presented";
  int32_t w = 0, h = 0;
  m_pViewer->GetSize(w, h);
  std::vector<uint8_t>& pixels = *pPixels;
  pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
  SZGLHostSurface surface;
  surface.m_pPixels = pixels.data();
  surface.m_nWidth = w;
  surface.m_nHeight = h;
  surface.m_nRowBytes = 4 * w;
  SZWindowRect all = {0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
  m_pViewer->PaintWindowless(&surface, all);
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
  if (ZEncodePNG(pixels.data(), w, h, 4 * w, &png) != 7) return "the picture could not be encoded";
  std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())))
    return "the file cannot be written";
  return std::string();
}
