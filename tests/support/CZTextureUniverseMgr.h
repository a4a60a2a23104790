// A framework double with a shared texture-buffer list by name (as the viewer
// manager keeps it), recorded texture deletions and data downloads, and local
// names resolved inside the folder of the stream address the test sets.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZFileSpec.h"
#include "CZString.h"
#include "CZTextureBuffer.h"
#include "ZMediaURL.h"

// Keeps texture buffers in a list that takes no reference of its own: the references belong to
// whoever asked, and an entry stays while some are out. File and data requests look the name up
// first and share a hit, while pixel requests append a new buffer without a lookup. ReleaseTexture
// pairs with these calls and takes the entry out with the last reference. Deletions and downloads
// are logged in public vectors, and addresses are resolved against m_StreamURL, so a test sets
// that before it asks for names.
class CZTextureUniverseMgr : public CZFakeUniverseMgr {
 public:
  ~CZTextureUniverseMgr() override {
    // Whatever a test left behind goes with the list.
    for (CZTextureBuffer* p : m_Buffers)
      while (p->Release() > 0) {
      }
  }

  CZTextureBuffer* FindTexture(const char* szName) override {
    if (!szName) return nullptr;
    for (CZTextureBuffer* p : m_Buffers)
      if (std::string(p->GetName()) == szName) {
        // The caller gets a reference of its own, so a successful find needs a matching
        // ReleaseTexture. With two buffers of one name, the earlier one in the list wins.
        p->AddRef();
        return p;
      }
    return nullptr;
  }
  CZTextureBuffer* LoadTexture(const char* szName, const char* szFilePath) override {
    // Logged before the lookup, so m_Loads counts requests that hit the list and loads that fail,
    // not just files read.
    m_Loads.push_back(szFilePath ? szFilePath : "");
    CZTextureBuffer* p = FindTexture(szName);
    if (p) return p;
    p = new CZTextureBuffer();
    // Without a path the name doubles as the file path. A buffer that fails to load is released
    // before it enters the list.
    if (p->LoadFile(szName, szFilePath ? szFilePath : szName) < 0) {
      p->Release();
      return nullptr;
    }
    m_Buffers.push_back(p);
    return p;
  }
  CZTextureBuffer* CreateTextureFromData(const char* szName, int32_t nByteCount, const void* pBytes,
                                         bool bKeepCopy) override {
    CZTextureBuffer* p = FindTexture(szName);
    // A known name wins over the new bytes: they are ignored and the existing buffer comes back
    // with one more reference.
    if (p) return p;
    p = new CZTextureBuffer();
    if (p->LoadData(szName, nByteCount, static_cast<const uint8_t*>(pBytes), bKeepCopy) < 0) {
      p->Release();
      return nullptr;
    }
    m_Buffers.push_back(p);
    return p;
  }
  CZTextureBuffer* CreateTextureFromPixels(const char* szName, void* pPixels, int32_t nWidth, int32_t nHeight,
                                           int32_t nPixelFormat, float fMinAlpha, float fMaxAlpha) override {
    // Counts refused calls too, since the refusal comes after it.
    ++m_nPixelBuffersMade;
    if (m_bRefusePixels) return nullptr;
    auto* p = new CZTextureBuffer();
    p->SetPixels(szName, static_cast<uint8_t*>(pPixels), nWidth, nHeight, static_cast<uint32_t>(nPixelFormat),
                 fMinAlpha, fMaxAlpha);
    m_Buffers.push_back(p);
    return p;
  }
  void ReleaseTexture(CZTextureBuffer* pTexture) override {
    if (!pTexture) return;
    // The count is tested before Release because the buffer may be gone afterwards. At 2 the entry
    // stays and the count falls to 1; at 1 the entry goes first, so the list keeps no dangling
    // pointer.
    if (pTexture->GetRefCount() == 1)
      m_Buffers.erase(std::remove(m_Buffers.begin(), m_Buffers.end(), pTexture), m_Buffers.end());
    pTexture->Release();
  }
  void QueueTextureDeletion(int32_t nID) override { m_Deleted.push_back(nID); }
  void QueueSecondaryTextureDeletion(int32_t nID) override { m_DeletedSw.push_back(nID); }

  void GetFileSpec(const char* szPath, CZFileSpec* pOutSpec) override {
    CZString path;
    if (ZResolveLocalMediaPath(szPath, m_StreamURL.c_str(), &path) < 0)
      pOutSpec->Clear();
    else
      pOutSpec->SetPath(path.GetText());
  }
  int ResolveURL(const char* szText, CZString* pOutURL) override {
    return ZResolveDownloadURL(szText, m_StreamURL.c_str(), pOutURL);
  }
  int RequestDataDownload(const char* szURL, bool, bool, IZDownloadRequester* pRequester) override {
    m_DataRequests.push_back(szURL ? szURL : "");
    // The requester is only remembered; no answer is sent to it from here.
    m_pLastRequester = pRequester;
    return m_nDataRequestResult;
  }
  bool IsAuthoringMode() override { return m_bAuthoring; }
  // The viewer drawing now and the primary one are the same here.
  CZCamera* GetPrimaryCamera() override { return m_pCamera; }
  CZCamera* GetSecondaryCamera() override { return m_pCamera; }
  IZGraphPort3D* GetPrimaryGraphPort() override { return m_pPort; }

  int BufferCount() const { return static_cast<int>(m_Buffers.size()); }

  std::string m_StreamURL;
  std::vector<CZTextureBuffer*> m_Buffers;  // one reference each is the holders'
  std::vector<int32_t> m_Deleted, m_DeletedSw;
  std::vector<std::string> m_Loads;
  std::vector<std::string> m_DataRequests;
  IZDownloadRequester* m_pLastRequester = nullptr;
  int m_nDataRequestResult = 7;
  int m_nPixelBuffersMade = 0;
  bool m_bRefusePixels = false;
  bool m_bAuthoring = false;
  CZCamera* m_pCamera = nullptr;     // not owned
  IZGraphPort3D* m_pPort = nullptr;  // not owned
};
