/*
 * Draws a viewer's scene once more into a selection buffer and turns the resulting hit records
 * back into entities. Pick needs a port, which comes either from SetPort or from the viewer
 * manager after Init, and it refills the name table and the buffer on each pass. GetNearest and
 * GetHits then read that buffer through the table, so their answers belong to the latest pass.
 * Release must run while the manager that made the port still exists.
 */
#include "CZPicker.h"

#include <new>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZGraphPortPicking_OGL.h"
#include "CZKinematicStateBase.h"
#include "CZObject.h"
#include "CZProcessor.h"
#include "CZShape.h"
#include "CZUniverse.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"

namespace {

constexpr uint32_t kOptionVertexMarkers = 0x40000;

bool HasChanged(CZObject* pObject) {
  if (pObject->HasChangedParams()) return true;
  CZKinematicStateBase* pState = pObject->GetKinematicState();
  return pState && pState->HasChangedParams();
}

}  // namespace

// A failed allocation leaves the buffer null; Pick then returns at once and the hit count stays 0,
// so the readers never touch it.
CZPicker::CZPicker() : m_pBuffer(new (std::nothrow) uint32_t[kBufferWords]) {}

CZPicker::~CZPicker() {
  Release();
  delete[] m_pBuffer;
  m_Picked.FreeBuffer();
  m_Names.FreeBuffer();
}

void CZPicker::Init(CZFramework* pFramework, CZViewerMgr* pViewerMgr) {
  // The old port goes back before m_pViewerMgr is replaced, so it reaches the manager that created
  // it.
  Release();
  m_pFramework = pFramework;
  m_pViewerMgr = pViewerMgr;
  // The picking port is a GL context of its own: it is made at the first pick, so a
  // player that never picks never pays for it.
  m_bPortWanted = pViewerMgr != nullptr;
}

bool CZPicker::EnsurePort() {
  if (m_pPort) return true;
  if (!m_bPortWanted || !m_pViewerMgr) return false;
  // One try: a GL that cannot make the port will not make it at the next pick either.
  m_bPortWanted = false;
  IZGraphPort3D* pPort = m_pViewerMgr->CreatePickingPort();
  if (!pPort) return false;
  if (pPort->GetPortKind() != kZPortKindPicking) {
    m_pViewerMgr->ReleasePickingPort(pPort);
    return false;
  }
  m_pPort = static_cast<CZGraphPortPicking_OGL*>(pPort);
  // Marks the port as borrowed from the manager; Release hands back only such ports and merely
  // forgets one given through SetPort.
  m_bPortFromMgr = true;
  return true;
}

void CZPicker::SetPort(IZGraphPort3D* pPort) {
  Release();
  m_bPortWanted = false;
  if (pPort && pPort->GetPortKind() == kZPortKindPicking)
    m_pPort = static_cast<CZGraphPortPicking_OGL*>(pPort);
}

void CZPicker::Release() {
  if (m_pPort && m_bPortFromMgr && m_pViewerMgr) m_pViewerMgr->ReleasePickingPort(m_pPort);
  m_pPort = nullptr;
  m_bPortFromMgr = false;
  m_bPortWanted = false;
}

int32_t CZPicker::NameOf(CZEntity* pEntity) {
  if (!pEntity) return 0;
  m_Names.Append(pEntity);
  // The count after appending is the new index plus one: the first entity gets name 1, which
  // leaves 0 free to mean nothing.
  return m_Names.GetCount();
}

CZEntity* CZPicker::EntityOf(uint32_t nName) const {
  if (nName == 0 || nName > static_cast<uint32_t>(m_Names.GetCount())) return nullptr;
  return m_Names.GetAt(static_cast<int>(nName - 1));
}

void CZPicker::Pick(CZViewer3D* pViewer, tagSZDisplayOptions* pOptions, int32_t x, int32_t y, int32_t nWidth,
                    int32_t nHeight) {
  CZCamera* pCamera = pViewer ? pViewer->GetCamera() : nullptr;
  IZGraphPort3D* pViewerPort = pViewer ? pViewer->GetPort() : nullptr;
  // EnsurePort is tested last, so a call without a camera, port or options does not use up the
  // single creation try. A return here keeps the previous pick's results.
  if (!m_pBuffer || !pCamera || !pViewerPort || !pOptions || !EnsurePort()) return;
  SZPortRect rect;
  pViewerPort->GetRect(rect);
  const int32_t viewport[4] = {0, 0, rect.m_nRight - rect.m_nLeft, rect.m_nBottom - rect.m_nTop};
  m_nHitCount = 0;
  m_bPickedValid = false;
  m_Picked.RemoveAll();
  m_Names.RemoveAll();
  m_nPass = pOptions->m_nPass;
  CZGraphPortPicking_OGL* pPort = m_pPort;
  pPort->MakeCurrent();
  pPort->SetPickRegion(viewport[2], viewport[3]);
  pPort->BeginSelection(kBufferWords, m_pBuffer);
  // OpenGL can only load a name over an existing stack entry. This one entry is replaced for each
  // object, which gives the one-name records the readers look for.
  pPort->PushSelectionName(0);
  pPort->SelectProjectionMatrix();
  pPort->LoadIdentity();
  // Window y grows downwards and OpenGL's upwards: in a port 600 high, y = 0 becomes 599 and y =
  // 599 becomes 0.
  pPort->MultPickMatrix(x, viewport[3] - 1 - y, nWidth, nHeight, viewport);
  pPort->SelectModelViewMatrix();
  // Objects that draw through the camera of the viewer drawing now (image objects) find it.
  CZViewerMgr* pViewerMgr = CZViewerMgr::Of(pViewer->GetFramework());
  if (pViewerMgr) pViewerMgr->SetCurrentDrawViewer(pViewer);

  pCamera->SetupGraphPort(pPort, false);
  pPort->LoadIdentity();
  pCamera->ApplyViewMatrix(pPort);
  pPort->PushMatrix();
  pPort->BeginFrame(nullptr, false);
  CZObject* pClipOwner = pViewer->GetClipBoxOwner();
  if (pClipOwner) pClipOwner->SetFlag(kZObjFlagVisible, (pOptions->m_nOptions & 0x20u) != 0);
  CZFramework* pFramework = pViewer->GetFramework();
  CZUniverse* pUniverse = pFramework ? pFramework->GetUniverse() : nullptr;
  // With no world or several, nothing is named, but the pass still runs to its end so that the
  // matrices, frame and selection mode are closed.
  if (pUniverse && pUniverse->GetWorldCount() == 1) {
    CZUpdateScheduler* pScheduler = pFramework->GetScheduler();
    if (CZProcessor* pManipulator = pScheduler ? pScheduler->GetActiveManipulator() : nullptr) {
      pPort->LoadSelectionName(NameOf(pManipulator));
      pManipulator->DrawGizmo(pViewer, pPort);
      pPort->LoadSelectionName(0);
    }
    // World indices 0 to 4092 get no decorations unless host events are on; 4093 or -1 does.
    const bool bDecorations =
        pCamera->GetWorldIndex() > 4092 || pCamera->GetWorldIndex() < 0 || pOptions->m_bHostEvents;
    // The drawing of an object may change the list: the count is read again every step.
    for (int32_t i = 0; i < pViewer->GetPrintItemCount(); ++i) {
      CZObject* pObject = pViewer->GetPrintItem(i);
      if (!pObject) continue;
      const bool bChanged = HasChanged(pObject);
      const bool bDrawn = pViewer->IsObjectDrawn(pOptions, pObject, bChanged, bDecorations);
      pObject->SetDisplayBit(1u, bDrawn);
      if (!bDrawn) continue;
      // Both branches push exactly one matrix, so the single pop at the end of the step serves
      // either.
      if (CZFullKS* pState = ZKindCast<CZFullKS>(pObject->GetKinematicState()))
        pState->PushGraphPortMatrix(pPort);
      else
        pPort->PushMatrix();
      const bool bWindowSpace = pObject->IsScreenAlignedText();
      if (bWindowSpace) {
        // Screen-aligned text is drawn without the camera's set-up, under an identity matrix; the
        // set-up is restored afterwards for the next object.
        pCamera->RestoreGraphPort(pPort);
        pPort->PushMatrix();
        pPort->LoadIdentity();
      }
      pPort->LoadSelectionName(NameOf(pObject));
      CZShape* pShape = ZKindCast<CZShape>(pObject);
      // Markers are drawn after the shape's name is loaded, so a hit on a marker picks the shape.
      if (pShape && (pOptions->m_nOptions & kOptionVertexMarkers) &&
          (pShape->HasChangedParams() ||
           (pShape->GetGeometry() && pShape->GetGeometry()->HasChangedParams())))
        pShape->DrawVertexMarkers(pOptions, pPort);
      pObject->DrawGizmo(pOptions, pPort);
      pPort->LoadSelectionName(0);
      if (bWindowSpace) {
        pPort->PopMatrix();
        pCamera->SetupGraphPort(pPort, false);
      }
      CZFullKS::PopGraphPortMatrix(pPort);
    }
  }
  pPort->PopMatrix();
  // Visibility ends as true whatever it was before the pick.
  if (pClipOwner) pClipOwner->SetFlag(kZObjFlagVisible, true);
  pCamera->RestoreGraphPort(pPort);
  pPort->EndFrame(pOptions->m_nPass == kZDisplayPassDrawing);
  if (pViewerMgr) pViewerMgr->SetCurrentDrawViewer(nullptr);
  const int32_t nHits = pPort->EndSelection();
  // An overflowing buffer reports -1: nothing is picked.
  m_nHitCount = nHits > 0 ? nHits : 0;
  pPort->SelectProjectionMatrix();
  pPort->LoadIdentity();
  pPort->SelectModelViewMatrix();
  pPort->ReleaseCurrent();
}

CZEntity* CZPicker::GetNearest() const {
  CZEntity* pNearest = nullptr;
  uint32_t nBest = 0;
  bool bFound = false;
  int32_t nPos = 0;
  // Records: name count, minimum depth, maximum depth, the names; never read past the buffer.
  for (int32_t i = 0; i < m_nHitCount && nPos + 3 <= kBufferWords; ++i) {
    const uint32_t nNames = m_pBuffer[nPos];
    // The loop condition keeps the right side from going negative. At position 8188 it is 1, so a
    // record claiming two names ends the walk.
    if (nNames > static_cast<uint32_t>(kBufferWords - nPos - 3)) break;
    if (nNames == 1) {
      const uint32_t nName = m_pBuffer[nPos + 3];
      const uint32_t nDepth = m_pBuffer[nPos + 1];
      // bFound lets the first hit in, since no depth is below the initial 0. Depths 500, 300, 300
      // select the second record.
      if (nName != 0 && (!bFound || nDepth < nBest)) {
        if (CZEntity* pEntity = EntityOf(nName)) {
          pNearest = pEntity;
          nBest = nDepth;
          bFound = true;
        }
      }
    }
    // Skipped records are stepped over too: one with two names takes five words.
    nPos += static_cast<int32_t>(nNames) + 3;
  }
  return pNearest;
}

CZPtrFArray<CZEntity>* CZPicker::GetHits() {
  // The list is built once per pick and reused; the next pick empties this same array, so callers
  // should not keep its contents.
  if (m_bPickedValid) return &m_Picked;
  m_Picked.RemoveAll();
  int32_t nPos = 0;
  for (int32_t i = 0; i < m_nHitCount && nPos + 3 <= kBufferWords; ++i) {
    const uint32_t nNames = m_pBuffer[nPos];
    if (nNames > static_cast<uint32_t>(kBufferWords - nPos - 3)) break;
    if (nNames == 1 && m_pBuffer[nPos + 3] != 0)
      if (CZEntity* pEntity = EntityOf(m_pBuffer[nPos + 3])) m_Picked.Append(pEntity);
    nPos += static_cast<int32_t>(nNames) + 3;
  }
  m_bPickedValid = true;
  return &m_Picked;
}
