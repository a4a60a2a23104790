// The render-resource half of the viewer manager: light sources and the
// per-tick check, shared texture buffers and deferred deletions.
#include <cstring>

#include "CZCamera.h"
#include "CZFramework.h"
#include "CZKinematicStateBase.h"
#include "CZLight.h"
#include "CZMaterial.h"
#include "CZShader.h"
#include "CZShape.h"
#include "CZTextureBuffer.h"
#include "CZViewerMgr.h"
#include "IZGraphPort3D.h"

namespace {

// Tells the shaders when lights or cameras have changed, and manages shared texture buffers and
// the OpenGL ids waiting to be deleted. Each light source record keeps the change counters last
// seen; CheckLightsAndCameras compares them with the present ones and raises flags through the
// shader half. Texture buffers are found by name in a list that holds no reference of its own, so
// the last ReleaseTextureBuffer has to take the buffer off it. That release also queues the
// buffer's texture ids, which FlushDeletions deletes once a port of the matching kind is current.
int32_t StateCounterOf(const CZObject* pObject) {
  const CZKinematicStateBase* pState = pObject ? pObject->GetKinematicState() : nullptr;
  return pState ? pState->GetChangeCounter() : -1;
}

// A light's own counter; a shape's is its material's.
int32_t ObjectCounterOf(CZObject* pObject) {
  // The result is only compared for a difference, never ordered. A shape without a material gives
  // -1, so giving it one whose counter is 0 shows up as a change from -1 to 0.
  if (CZLight* pLight = ZKindCast<CZLight>(pObject)) return pLight->GetChangeCounter();
  if (CZShape* pShape = ZKindCast<CZShape>(pObject))
    if (CZMaterial* pMaterial = ZKindCast<CZMaterial>(pShape->GetMaterial()))
      return pMaterial->GetChangeCounter();
  return -1;
}

bool SameName(const char* a, const char* b) {
  // A null name equals an empty one; strcmp itself must not be given null.
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

void QueueOnce(CZIntFArray& queue, int32_t nID) {
  if (nID == -1 || queue.Find(nID) >= 0) return;
  queue.Append(nID);
}

}  // namespace

// ---------------------------------------------------------------- light sources

void CZViewerMgr::RegisterLightSource(CZObject* pObject) {
  if (!pObject) return;
  // One record per object lets UnregisterLightSource stop at its first match.
  for (int i = 0; i < m_LightSources.GetCount(); ++i)
    if (m_LightSources.GetAt(i)->m_pObject == pObject) return;
  // Both counters start at -1, so the next CheckLightsAndCameras takes even a count of 0 for a
  // change. The record holds a bare pointer that the check follows, so the object must be
  // unregistered before it is destroyed.
  SZLightSource* pRecord = new SZLightSource();
  pRecord->m_pObject = pObject;
  m_LightSources.Append(pRecord);
  FlagAllShaders(kZShaderLightMoved | kZShaderLightSetChanged);
}

void CZViewerMgr::UnregisterLightSource(CZObject* pObject) {
  for (int i = 0; i < m_LightSources.GetCount(); ++i) {
    SZLightSource* pRecord = m_LightSources.GetAt(i);
    if (pRecord->m_pObject != pObject) continue;
    m_LightSources.RemoveAt(i);
    delete pRecord;
    // With the record gone the per-tick check can no longer notice this source, so the shaders
    // have to be told here.
    FlagAllShaders(kZShaderLightMoved | kZShaderLightSetChanged);
    return;
  }
}

void CZViewerMgr::CheckLightsAndCameras() {
  // Movement and content are gathered apart because they raise different flags, and only content
  // reaches the materials at the end.
  bool bMoved = false;
  bool bChanged = false;
  for (int i = 0; i < m_LightSources.GetCount(); ++i) {
    SZLightSource* pRecord = m_LightSources.GetAt(i);
    int32_t nState = StateCounterOf(pRecord->m_pObject);
    if (nState != pRecord->m_nStateCounter) {
      // Storing the new count at once makes one change raise the flag in one check only.
      pRecord->m_nStateCounter = nState;
      bMoved = true;
    }
    int32_t nObject = ObjectCounterOf(pRecord->m_pObject);
    if (nObject != pRecord->m_nObjectCounter) {
      pRecord->m_nObjectCounter = nObject;
      bChanged = true;
    }
  }
  CZIntFArray changedCameras;
  for (int i = 0; i < m_LinkedCameras.GetCount(); ++i) {
    CZLinkedCamera* pRecord = m_LinkedCameras.GetAt(i);
    int32_t nState = StateCounterOf(pRecord->m_pCamera);
    int32_t nCamera = pRecord->m_pCamera->GetChangeCounter();
    if (nState == pRecord->m_nStateCounter && nCamera == pRecord->m_nCameraCounter) continue;
    pRecord->m_nStateCounter = nState;
    pRecord->m_nCameraCounter = nCamera;
    changedCameras.Append(i);
  }
  // With three linked cameras of which only the second changed, the list is {1} and 1 == 3 fails,
  // so only slot 1 of the shapes is flagged. With a single camera that changed, 1 == 1 holds and
  // the shader list is flagged without walking the shapes.
  const bool bAllCameras = changedCameras.GetCount() == m_LinkedCameras.GetCount();
  // Without linked cameras 0 == 0 makes bAllCameras true, so this test looks at the count itself
  // to leave when nothing happened.
  if (!bMoved && !bChanged && changedCameras.GetCount() == 0) return;
  if (bMoved || bChanged || bAllCameras) {
    uint8_t nFlags = 0;
    if (bAllCameras) nFlags |= kZShaderCameraMoved;
    if (bMoved) nFlags |= kZShaderLightMoved;
    if (bChanged) nFlags |= kZShaderLightSetChanged;
    FlagAllShaders(nFlags);
  }
  if (!bAllCameras && changedCameras.GetCount() > 0) FlagCameraShaders(changedCameras);
  // A light that merely moved leaves the material textures alone.
  if (bChanged)
    for (int i = 0; i < m_Materials.GetCount(); ++i) m_Materials.GetAt(i)->MarkTextureDirty();
}

// ---------------------------------------------------------------- shared texture buffers

CZTextureBuffer* CZViewerMgr::FindTextureBuffer(const char* szName) {
  // Pictures without a name are never shared: two of them are different pictures.
  if (!szName || !*szName) return nullptr;
  // The first match wins, which matters because CreateTextureBuffer may list a second buffer under
  // a name in use.
  for (int i = 0; i < m_TextureBuffers.GetCount(); ++i) {
    CZTextureBuffer* pBuffer = m_TextureBuffers.GetAt(i);
    if (!SameName(pBuffer->GetName(), szName)) continue;
    pBuffer->AddRef();
    return pBuffer;
  }
  return nullptr;
}

CZTextureBuffer* CZViewerMgr::GetTextureBufferFromData(const char* szName, int32_t nByteCount,
                                                       const void* pBytes, bool bKeepCopy) {
  // A hit ignores the bytes given: new contents under a listed name are not decoded.
  if (CZTextureBuffer* pFound = FindTextureBuffer(szName)) return pFound;
  // Its first reference is the caller's; the list holds the buffer without one of its own.
  CZTextureBuffer* pBuffer = new CZTextureBuffer();
  int nResult = (pBytes && nByteCount > 0)
                    ? pBuffer->LoadData(szName, nByteCount, static_cast<const uint8_t*>(pBytes), bKeepCopy)
                    : -4;
  // A picture that cannot be decoded is not shared: a later try decodes afresh
  // instead of finding an empty buffer under the name.
  if (nResult >= 0) m_TextureBuffers.Append(pBuffer);
  // The buffer is returned even after a failed load, so the caller owes a ReleaseTextureBuffer in
  // both cases.
  return pBuffer;
}

CZTextureBuffer* CZViewerMgr::GetTextureBufferFromFile(const char* szName, const char* szPath) {
  if (CZTextureBuffer* pFound = FindTextureBuffer(szName)) return pFound;
  CZTextureBuffer* pBuffer = new CZTextureBuffer();
  // The path only says where to read; the buffer is still named and looked up by szName, so a
  // listed name is answered whatever the path.
  const char* szFile = szPath ? szPath : szName;
  int nResult = szFile ? pBuffer->LoadFile(szName, szFile) : -4;
  if (nResult >= 0) m_TextureBuffers.Append(pBuffer);
  return pBuffer;
}

CZTextureBuffer* CZViewerMgr::CreateTextureBuffer(const char* szName, void* pPixels, int32_t nWidth,
                                                  int32_t nHeight, int32_t nPixelFormat, float fMinAlpha,
                                                  float fMaxAlpha) {
  // Refusing before the buffer exists leaves the pixel array with the caller. A negative format
  // must stop here, as the cast below would turn -1 into 4294967295.
  if (!pPixels || nWidth <= 0 || nHeight <= 0 || nPixelFormat < 0) return nullptr;
  CZTextureBuffer* pBuffer = new CZTextureBuffer();
  pBuffer->SetPixels(szName, static_cast<uint8_t*>(pPixels), nWidth, nHeight,
                     static_cast<uint32_t>(nPixelFormat), fMinAlpha, fMaxAlpha);
  m_TextureBuffers.Append(pBuffer);
  return pBuffer;
}

void CZViewerMgr::ReleaseTextureBuffer(CZTextureBuffer* pTexture) {
  if (!pTexture) return;
  // A count of 1 is the caller's own reference. The buffer must leave the list before that goes,
  // or a later lookup would return a dead pointer.
  if (pTexture->GetRefCount() <= 1) {
    m_TextureBuffers.Remove(pTexture);
    // The last holder goes: texture names still made from it wait for the next
    // flush instead of outliving the buffer that remembers them.
    for (int nSlot = 0; nSlot < 4; ++nSlot) {
      // The slots run through accelerated plain, accelerated mipmapped, software plain and
      // software mipmapped: slot 2 fails 2 < 2 and has 2 & 1 = 0, so it is the software texture
      // without mipmaps.
      const bool bAccelerated = nSlot < 2;
      const bool bMipmapped = (nSlot & 1) != 0;
      int32_t nID = pTexture->GetTexture(bAccelerated, bMipmapped);
      if (nID == -1) continue;
      if (bAccelerated) {
        QueueTextureDeletion(nID);
      } else {
        QueueSecondaryTextureDeletion(nID);
      }
    }
  }
  // This comes last because the loop above still reads the buffer's texture ids.
  pTexture->Release();
}

// ---------------------------------------------------------------- deferred deletions

void CZViewerMgr::QueueTextureDeletion(int32_t nID) {
  QueueOnce(m_QueuedTextures, nID);
}

void CZViewerMgr::QueueSecondaryTextureDeletion(int32_t nID) {
  QueueOnce(m_QueuedSwTextures, nID);
}

void CZViewerMgr::QueueDisplayListDeletion(int32_t nID) {
  QueueOnce(m_QueuedLists, nID);
}

void CZViewerMgr::QueueSecondaryDisplayListDeletion(int32_t nID) {
  QueueOnce(m_QueuedSwLists, nID);
}

void CZViewerMgr::FlushQueues(IZGraphPort3D* pPort, bool bAccelerated) {
  CZIntFArray& textures = bAccelerated ? m_QueuedTextures : m_QueuedSwTextures;
  CZIntFArray& lists = bAccelerated ? m_QueuedLists : m_QueuedSwLists;
  for (int i = 0; i < textures.GetCount(); ++i) {
    if (bAccelerated) {
      pPort->DeleteTexture(textures.GetAt(i));
    } else {
      pPort->DeleteTextureSw(textures.GetAt(i));
    }
  }
  // Emptied so that the next flush does not delete these ids again after OpenGL may have handed
  // them out anew.
  textures.RemoveAll();
  for (int i = 0; i < lists.GetCount(); ++i) {
    if (bAccelerated) {
      pPort->DeleteDisplayList(lists.GetAt(i));
    } else {
      pPort->DeleteDisplayListSw(lists.GetAt(i));
    }
  }
  lists.RemoveAll();
}

void CZViewerMgr::FlushDeletions() {
  // Without an accelerated port the ids stay queued until one is listed. The context is switched
  // only when something waits, and the port stays current afterwards.
  if (m_AcceleratedPorts.GetCount() > 0 &&
      (m_QueuedTextures.GetCount() > 0 || m_QueuedLists.GetCount() > 0)) {
    IZGraphPort3D* pPort = m_AcceleratedPorts.GetAt(0);
    pPort->MakeCurrent();
    FlushQueues(pPort, true);
  }
  if (m_SoftwarePorts.GetCount() > 0 &&
      (m_QueuedSwTextures.GetCount() > 0 || m_QueuedSwLists.GetCount() > 0)) {
    IZGraphPort3D* pPort = m_SoftwarePorts.GetAt(0);
    pPort->MakeCurrent();
    FlushQueues(pPort, false);
  }
}
