// The shader half of the viewer manager's render resources: linked cameras and
// one shader per shape and linked camera, re-chosen when the camera's render
// mode, the world's render setting or the material's shading mode changes.
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZGeometry.h"
#include "CZMaterial.h"
#include "CZShader.h"
#include "CZShape.h"
#include "CZViewerMgr.h"
#include "CZWorld.h"

namespace {

// Keeps a table of shaders in which slot i of a shape belongs to record i of m_LinkedCameras, an
// index the camera itself remembers. Linking a camera adds a column to the shapes of the current
// world and unlinking its last use removes it; adding or removing a shape fills or empties a row.
// The shaders are owned by a doubly linked list headed by m_pShaders, while the slots hold bare
// pointers that must be emptied or overwritten whenever a shader is destroyed. When a mode,
// setting or material changes, the type is resolved again and only a shader of another type is
// replaced.
constexpr int32_t kClassMeshSurface = 25;
constexpr int32_t kClassClipBox = 28;

bool IsMesh(const CZGeometry* pGeometry) {
  return pGeometry && pGeometry->IsKindOf(kClassMeshSurface);
}

// Walks the shapes of a world's object list by index, so that a shape removed
// while one is handled does not derail the walk.
template <class F>
void ForEachShape(CZWorld* pWorld, F f) {
  if (!pWorld) return;
  CZObjectPtrFArray& objects = pWorld->GetObjects();
  for (int i = 0; i < objects.GetCount(); ++i)
    if (CZShape* pShape = ZKindCast<CZShape>(objects.GetAt(i))) f(pShape);
}

// CreateShapeShaders asks for slots that a new shape does not have yet, so this relies on
// GetShader answering null past the end of the list.
CZShader* ShaderAt(const CZShape* pShape, int32_t nIndex) {
  IZShapeShader* pSlot = pShape->GetShader(nIndex);
  return pSlot ? pSlot->AsShader() : nullptr;
}

}  // namespace

bool CZViewerMgr::QualifiesForShaders(const CZShape* pShape) const {
  if (!pShape || pShape->IsScreenAlignedText()) return false;
  const CZGeometry* pGeometry = pShape->GetGeometry();
  // IsMesh also rejects a null geometry, so it has to stand before the second test, which
  // dereferences the pointer.
  return IsMesh(pGeometry) && !pGeometry->IsKindOf(kClassClipBox);
}

int32_t CZViewerMgr::ResolveShaderType(const CZShape* pShape, const CZCamera* pCamera) const {
  CZWorld* pWorld = m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr;
  const int32_t nWorldSetting = pWorld ? pWorld->GetRenderSettings().m_nDisplayShading : 0;
  const CZMaterial* pMaterial = pShape->GetShapeMaterial();
  if (!pMaterial) pMaterial = m_pDefaultMaterial;
  // Without any material a shape shades as a new material does (Gouraud).
  const int32_t nMaterialMode = pMaterial ? pMaterial->GetShadingMode() : kZShaderGouraud;
  // Creation and every later re-check go through this one result, so a shader is replaced exactly
  // when one of the three inputs leads to another type. The camera must not be null here.
  return ZCombineShadingType(pCamera->GetRenderMode(), nWorldSetting, nMaterialMode);
}

CZShader* CZViewerMgr::CreateShader(int32_t nType) {
  CZShader* pShader = ZCreateShader(nType, m_pResourceFramework);
  if (!pShader) return nullptr;
  pShader->SetFramework(m_pResourceFramework);
  pShader->SetPrevious(nullptr);
  // The new shader becomes the head: its next is the old head, whose previous link is then set
  // back to it. The list needs no allocation of its own and lets DestroyShader unlink without a
  // search.
  pShader->SetNext(m_pShaders);
  if (m_pShaders) m_pShaders->SetPrevious(pShader);
  m_pShaders = pShader;
  return pShader;
}

void CZViewerMgr::DestroyShader(CZShader* pShader) {
  if (!pShader) return;
  // Joins the neighbours around the shader: in A, B, C, destroying B links A to C and C back to A,
  // while destroying A makes B the head. The slot that pointed here is not touched; that is the
  // caller's task.
  if (pShader->GetPrevious()) pShader->GetPrevious()->SetNext(pShader->GetNext());
  if (pShader->GetNext()) pShader->GetNext()->SetPrevious(pShader->GetPrevious());
  if (m_pShaders == pShader) m_pShaders = pShader->GetNext();
  pShader->SetPrevious(nullptr);
  pShader->SetNext(nullptr);
  pShader->ReleaseResources();
  delete pShader;
}

int CZViewerMgr::GetShaderCount() const {
  int n = 0;
  for (CZShader* p = m_pShaders; p; p = p->GetNext()) ++n;
  return n;
}

// Null has two causes, a shape that does not qualify or a type without a shader class, and callers
// store it as an empty slot. The camera's record must already be in the list at nIndex.
CZShader* CZViewerMgr::NewShapeShader(const CZShape* pShape, int32_t nIndex) {
  if (!QualifiesForShaders(pShape)) return nullptr;
  return CreateShader(ResolveShaderType(pShape, m_LinkedCameras.GetAt(nIndex)->m_pCamera));
}

int32_t CZViewerMgr::LinkedIndexOf(const CZCamera* pCamera) const {
  if (!pCamera) return -1;
  // The index stored in the camera is only a hint until the record at that place is seen to hold
  // the same camera. With two records, a stored 2 is out of range and gives -1.
  int32_t nIndex = pCamera->GetViewerIndex();
  if (nIndex < 0 || nIndex >= m_LinkedCameras.GetCount() ||
      m_LinkedCameras.GetAt(nIndex)->m_pCamera != pCamera)
    return -1;
  return nIndex;
}

// ---------------------------------------------------------------- linked cameras

void CZViewerMgr::LinkCamera(CZCamera* pCamera) {
  if (!pCamera) return;
  int32_t nIndex = LinkedIndexOf(pCamera);
  if (nIndex >= 0) {
    // Another viewer shows a camera that already has its column, so only the count grows;
    // UnlinkCamera takes it down again.
    ++m_LinkedCameras.GetAt(nIndex)->m_nUseCount;
    return;
  }
  CZLinkedCamera* pRecord = new CZLinkedCamera();
  pRecord->m_pCamera = pCamera;
  // The record goes in before the shapes are walked, because NewShapeShader reads the camera from
  // it.
  m_LinkedCameras.Append(pRecord);
  nIndex = m_LinkedCameras.GetCount() - 1;
  pCamera->SetViewerIndex(nIndex);
  ForEachShape(m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr, [this, nIndex](CZShape* pShape) {
    // A shape that missed a column (added while no camera was linked) is padded first.
    while (pShape->GetShaderCount() < nIndex) pShape->SetShader(pShape->GetShaderCount(), nullptr);
    // With nIndex 2, a shape that had no slots now has nulls at 0 and 1 and gets its shader at 2,
    // in line with the camera's record.
    pShape->SetShader(nIndex, NewShapeShader(pShape, nIndex));
  });
}

void CZViewerMgr::UnlinkCamera(CZCamera* pCamera) {
  int32_t nIndex = LinkedIndexOf(pCamera);
  if (nIndex < 0) return;
  CZLinkedCamera* pRecord = m_LinkedCameras.GetAt(nIndex);
  // The column stays while another use remains; only the last one goes on to remove it.
  if (pRecord->m_nUseCount >= 2) {
    --pRecord->m_nUseCount;
    return;
  }
  ForEachShape(m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr, [this, nIndex](CZShape* pShape) {
    if (nIndex >= pShape->GetShaderCount()) return;
    // The pointer is fetched before the slot goes, and the shader is destroyed after it, so the
    // shape never holds a deleted shader. Removing the slot moves the later ones down by one, just
    // as the records move below.
    CZShader* pShader = ShaderAt(pShape, nIndex);
    pShape->RemoveShaderAt(nIndex);
    DestroyShader(pShader);
  });
  m_LinkedCameras.RemoveAt(nIndex);
  delete pRecord;
  // The cameras behind the gap learn their new places: with cameras at 0, 1 and 2, unlinking the
  // one at 1 makes the last one 1. Without this LinkedIndexOf would no longer find it.
  for (int i = nIndex; i < m_LinkedCameras.GetCount(); ++i)
    m_LinkedCameras.GetAt(i)->m_pCamera->SetViewerIndex(i);
  pCamera->SetViewerIndex(-1);
}

// ---------------------------------------------------------------- shapes

void CZViewerMgr::AddShape(CZShape* pShape) {
  if (!pShape) return;
  // The membership test keeps a shape added twice from being listed twice, while its shaders are
  // still made anew below.
  if (pShape->IsLightEmitterCandidate() && !m_EmittingShapes.Contains(pShape)) {
    m_EmittingShapes.Insert(0, pShape);
    RegisterLightSource(pShape);
  }
  CreateShapeShaders(pShape);
}

void CZViewerMgr::RemoveShape(CZShape* pShape) {
  if (!pShape) return;
  // Membership in the list decides, not IsLightEmitterCandidate, so a shape whose answer has
  // changed since AddShape is still unregistered.
  if (m_EmittingShapes.Remove(pShape)) UnregisterLightSource(pShape);
  DestroyShapeShaders(pShape, true);
}

void CZViewerMgr::CreateShapeShaders(CZShape* pShape) {
  for (int i = 0; i < m_LinkedCameras.GetCount(); ++i) {
    // A shader already in the slot (a shape added twice) goes first.
    CZShader* pOld = ShaderAt(pShape, i);
    // A shape that does not qualify gets null in the slot, which keeps its row as long as the
    // camera list. The new shader takes the slot before the old one is destroyed. Without linked
    // cameras the row stays empty until LinkCamera pads it.
    pShape->SetShader(i, NewShapeShader(pShape, i));
    DestroyShader(pOld);
  }
}

void CZViewerMgr::DestroyShapeShaders(CZShape* pShape, bool bClearList) {
  for (int i = 0; i < m_LinkedCameras.GetCount() && i < pShape->GetShaderCount(); ++i) {
    CZShader* pShader = ShaderAt(pShape, i);
    pShape->SetShader(i, nullptr);
    DestroyShader(pShader);
  }
  // Kept slots stay null in their places, ready for CreateShapeShaders when the shape gets a mesh
  // again; a shape being removed drops the row altogether.
  if (bClearList) pShape->ClearShaders();
}

void CZViewerMgr::OnShapeGeometryChanged(CZShape* pShape, CZGeometry* pOldGeometry) {
  // Unlike a check for a default material, this runs for every world: a shader
  // left on a geometry that went would draw freed memory.
  if (!pShape || m_LinkedCameras.GetCount() == 0) return;
  // From mesh to mesh the existing shaders are kept and bound to the new geometry; from mesh to
  // none they are destroyed but the slots remain; from none to mesh they are created. The old
  // geometry must still be alive during the call, since its class is asked here.
  if (IsMesh(pOldGeometry)) {
    if (QualifiesForShaders(pShape)) {
      for (int i = 0; i < pShape->GetShaderCount(); ++i)
        if (IZShapeShader* pSlot = pShape->GetShader(i)) pSlot->BindToGeometry(pShape->GetGeometry());
    } else {
      DestroyShapeShaders(pShape, false);
    }
  } else if (QualifiesForShaders(pShape)) {
    CreateShapeShaders(pShape);
  }
}

void CZViewerMgr::ReplaceIfRetyped(CZShape* pShape, int32_t nIndex, bool bFlagSameType) {
  CZShader* pShader = ShaderAt(pShape, nIndex);
  if (!pShader) return;
  int32_t nType = ResolveShaderType(pShape, m_LinkedCameras.GetAt(nIndex)->m_pCamera);
  if (pShader->GetShadingType() == nType) {
    // The same type can still have to show other material values, so a caller that changed the
    // shape's material asks for the flag.
    if (bFlagSameType) pShader->SetChangeFlags(kZShaderMaterialChanged);
    return;
  }
  // The slot is emptied first so that it never points at a deleted shader, and it stays null when
  // the new type has no shader class.
  pShape->SetShader(nIndex, nullptr);
  DestroyShader(pShader);
  pShape->SetShader(nIndex, CreateShader(nType));
}

void CZViewerMgr::UpdateShapeShaders(CZShape* pShape, CZMaterial* /*pOldMaterial*/) {
  if (!pShape) return;
  for (int i = 0; i < m_LinkedCameras.GetCount() && i < pShape->GetShaderCount(); ++i)
    ReplaceIfRetyped(pShape, i, true);
}

void CZViewerMgr::OnMaterialChanged(CZMaterial* pMaterial) {
  if (!pMaterial || m_LinkedCameras.GetCount() == 0) return;
  // ResolveShaderType falls back on the default material, so a change of it concerns the shapes
  // without one of their own.
  const bool bGlobal = pMaterial == m_pDefaultMaterial;
  ForEachShape(m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr, [&](CZShape* pShape) {
    CZMaterial* pOwn = pShape->GetShapeMaterial();
    if (bGlobal ? pOwn != nullptr : pOwn != pMaterial) return;
    for (int i = 0; i < m_LinkedCameras.GetCount() && i < pShape->GetShaderCount(); ++i)
      ReplaceIfRetyped(pShape, i, false);
  });
}

void CZViewerMgr::OnCameraRenderModeChanged(CZCamera* pCamera) {
  const int32_t nIndex = LinkedIndexOf(pCamera);
  if (nIndex < 0) return;
  ForEachShape(m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr,
               [this, nIndex, pCamera](CZShape* pShape) {
                 CZShader* pOld = ShaderAt(pShape, nIndex);
                 int32_t nType = ResolveShaderType(pShape, pCamera);
                 // A shader of the right type is kept as it is. An empty slot goes on, unlike in
                 // ReplaceIfRetyped, so a slot left null by a mode without a shader class is
                 // filled when the new mode has one.
                 if (pOld && pOld->GetShadingType() == nType) return;
                 while (pShape->GetShaderCount() < nIndex)
                   pShape->SetShader(pShape->GetShaderCount(), nullptr);
                 // Besides clearing the old pointer, this gives a shape that does not qualify its
                 // slot for the camera.
                 pShape->SetShader(nIndex, nullptr);
                 DestroyShader(pOld);
                 if (QualifiesForShaders(pShape)) pShape->SetShader(nIndex, CreateShader(nType));
               });
}

void CZViewerMgr::OnRenderSettingsChanged() {
  for (int i = 0; i < m_LinkedCameras.GetCount(); ++i) {
    CZCamera* pCamera = m_LinkedCameras.GetAt(i)->m_pCamera;
    // Cameras in other modes keep their shaders, which relies on ZCombineShadingType heeding the
    // world's setting only in the ray-traced mode.
    if (pCamera->GetRenderMode() == kZShaderRayTraced) OnCameraRenderModeChanged(pCamera);
  }
}

void CZViewerMgr::OnNavigationStart() {
  // The next link is read after the call, so a handler must not destroy the shader it runs on.
  for (CZShader* p = m_pShaders; p; p = p->GetNext()) p->OnNavigationStart();
}

void CZViewerMgr::OnNavigationEnd() {
  for (CZShader* p = m_pShaders; p; p = p->GetNext()) p->OnNavigationEnd();
}

void CZViewerMgr::FlagAllShaders(uint8_t nFlags) {
  // Going through the shader list rather than the shapes also reaches shaders whose shapes lie
  // outside the current world.
  for (CZShader* p = m_pShaders; p; p = p->GetNext()) p->SetChangeFlags(nFlags);
}

void CZViewerMgr::FlagCameraShaders(const CZIntFArray& indices) {
  ForEachShape(m_pFramework ? m_pFramework->GetCurrentWorld() : nullptr, [&indices](CZShape* pShape) {
    // The indices are slots: {0, 2} flags the shaders of the first and third linked cameras and
    // leaves the second alone.
    for (int k = 0; k < indices.GetCount(); ++k)
      if (CZShader* pShader = ShaderAt(pShape, indices.GetAt(k)))
        pShader->SetChangeFlags(kZShaderCameraMoved);
  });
}

// Each DestroyShader moves the head on to the next shader, which is what ends the loop.
void CZViewerMgr::DestroyAllShaders() {
  while (m_pShaders) DestroyShader(m_pShaders);
  // The cameras may be gone already: the records are dropped without touching them.
  for (int i = 0; i < m_LinkedCameras.GetCount(); ++i) delete m_LinkedCameras.GetAt(i);
  m_LinkedCameras.FreeBuffer();
  // The light source records are likewise deleted without following their object pointers.
  for (int i = 0; i < m_LightSources.GetCount(); ++i) delete m_LightSources.GetAt(i);
  m_LightSources.FreeBuffer();
  m_pResourceFramework = nullptr;
}
