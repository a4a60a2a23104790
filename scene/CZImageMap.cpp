/*
 * Holds what picture maps share: a name, a change counter, cached texture ids and the release of
 * their owners. Texture ids go to the universe manager for deletion through separate queues for
 * accelerated and unaccelerated ports. Reset cuts the links to materials and image objects before
 * it clears the name, since an image object holds a plain pointer to its map. WriteData and
 * ReadData test the same version and mode, so they agree on whether a name is in the stream.
 */
#include "CZImageMap.h"

#include <cstring>

#include "CZIStream.h"
#include "CZImageObject.h"
#include "CZMaterial.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"

// The result points into szPath and lives no longer than it: "a/b:c.png" gives "c.png", and a path
// that ends in a separator gives an empty string.
const char* ZFindFileNameStart(const char* szPath) {
  if (!szPath) return "";
  const char* pStart = szPath;
  for (const char* p = szPath; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') pStart = p + 1;
  return pStart;
}

void CZImageMap::SetName(const char* szName) {
  if (!szName) szName = "";
  if (std::strcmp(m_Name.GetText(), szName) == 0) return;
  m_Name.AssignText(szName);
  BumpChangeCounter();
}

void CZImageMap::ReleaseAcceleratedTextures() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  for (int32_t& nID : m_nTextures[1]) {
    if (nID != -1 && pMgr) pMgr->QueueTextureDeletion(nID);
    nID = -1;
  }
}

void CZImageMap::ReleaseUnacceleratedTextures() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  for (int32_t& nID : m_nTextures[0]) {
    if (nID != -1 && pMgr) pMgr->QueueSecondaryTextureDeletion(nID);
    nID = -1;
  }
}

void CZImageMap::ReleaseCachedTextures() {
  if (HasCachedTexture(true)) ReleaseAcceleratedTextures();
  if (HasCachedTexture(false)) ReleaseUnacceleratedTextures();
}

void CZImageMap::Reset() {
  // From the end, so that removing an owner leaves the rest of the walk in place.
  for (int i = GetOwnerCount() - 1; i >= 0; --i) {
    // The calls below may shorten the owner list by more than one, so the index is tested again.
    if (i >= GetOwnerCount()) continue;
    CZMaterial* pMaterial = ZKindCast<CZMaterial>(GetOwnerAt(i));
    if (pMaterial) pMaterial->DetachMap(this, true);
    // An image object let go too would keep a pointer to a map that may be deleted next.
    CZImageObject* pObject = ZKindCast<CZImageObject>(GetOwnerAt(i));
    if (pObject) pObject->ForgetImage(this);
    if (i < GetOwnerCount()) RemoveOwnerAt(i);
  }
  m_Name.Empty();
  CZDataMap::Reset();
  BumpChangeCounter();
}

int CZImageMap::WriteData(CZOStream& stream) {
  int nResult = CZDataMap::WriteData(stream);
  if (nResult < 0) return nResult;
  if (stream.IsVersionOlderThan(1, 5, 116) && stream.GetStreamMode() != 1) return nResult;
  return stream.WriteCString(m_Name.GetText());
}

int CZImageMap::ReadData(CZIStream& stream) {
  int nResult = CZDataMap::ReadData(stream);
  if (nResult < 0) return nResult;
  // Older streams carry the name only when they name their sources.
  if (stream.IsVersionOlderThan(1, 5, 116) && stream.GetStreamMode() != 1) return kZOk;
  const char* szName = nullptr;
  if ((nResult = stream.ReadCString(&szName)) < 0) return nResult;
  SetName(ZFindFileNameStart(szName ? szName : ""));
  // Counts the read as a change even when SetName found an equal name.
  BumpChangeCounter();
  return kZOk;
}
