/*
 * Gets a picture from a local file, a download or the scene stream and turns it into textures for
 * graph ports. The pixels live in one texture buffer that may be shared with other images through
 * the universe manager, while the image keeps its own cached texture ids. Load picks the source,
 * guarded by m_bNeedsLoad and the download state, and Unload clears the way for a new one.
 * Textures must be given back before the buffer, which holds their use counts. In a stream the
 * pixels travel either inside the data part or in load phase 2, with a small thumbnail ahead of
 * them.
 */
#include "CZImage.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "CZFileSpec.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTextureBuffer.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"
#include "SZEntityAddr.h"
#include "ZMediaURL.h"
#include "ZPixelFormat.h"
#include "ZPngPaeth.h"
#include "ZResult.h"

// Put in front of the name under which a thumbnail is registered, so that a lookup of the full
// picture by its plain name does not find the small one.
const char* const kZLowResImagePrefix = "__QOVTempLowResImage__";

namespace {

// The ranges are handed to WriteIndex and ReadIndex. Writer and reader must use the same value for
// a field.
constexpr uint32_t kFormatRange = 11;
constexpr uint32_t kKindRange = 5;
constexpr uint32_t kOldIndexRange = 25;
// A thumbnail has at most 4 by 4 pixels, so 64 bytes at 4 bytes a pixel.
constexpr int32_t kThumbnailMax = 4;
// Deflate never expands more than about 1032 to 1; a block that claims more
// than that of its bytes is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1040;
// A fixed allowance on top of the ratio for very short blocks: 10 packed bytes may claim up to 10
// * 1040 + 4096 = 14496.
constexpr uint64_t kInflateSlack = 4096;

// The casts to unsigned char matter because tolower is undefined for negative values other than
// EOF. The loop stops at the shorter text, and the last line then tells a mere prefix such as
// ".jp" from ".jpg".
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

bool HasJpgExtension(const char* szName) {
  // The dot is searched in the file name only, so one in a folder name does not count. The last
  // dot decides: "a.jpg.png" is no match, and neither is ".jpeg".
  const char* szFile = ZFindFileNameStart(szName);
  const char* szDot = std::strrchr(szFile, '.');
  return szDot && EqualsNoCase(szDot, ".jpg");
}

// Not empty, not rooted, no drive letter and none of the schemes a browser resolves itself.
bool IsRelativeLocalPath(const char* sz) {
  if (!sz || !*sz) return false;
  if (sz[0] == '/' || sz[0] == '\\') return false;
  if (std::isalpha(static_cast<unsigned char>(sz[0])) && sz[1] == ':') return false;
  static const char* const kSchemes[] = {"file:", "ftp:", "http:", "https:"};
  for (const char* szScheme : kSchemes) {
    // The comparison includes the colon and stops where the text ends, so a file simply called
    // "http" still counts as relative.
    size_t n = std::strlen(szScheme);
    bool bMatch = true;
    for (size_t i = 0; i < n && bMatch; ++i)
      bMatch = sz[i] && std::tolower(static_cast<unsigned char>(sz[i])) == szScheme[i];
    if (bMatch) return false;
  }
  return true;
}

// A relative address, or one of the schemes a picture may come by; the framework
// then allows file: only for a stream that came from a file.
bool HasPictureScheme(const char* sz) {
  // A colon is a scheme's end only when it comes before the first slash, question mark or hash:
  // "pics/a:b.png" stops at the slash and is relative.
  size_t nStop = std::strcspn(sz, ":/?#");
  if (sz[nStop] != ':') return true;
  std::string scheme(sz, nStop);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "file";
}

// A float from a stream: NaN and values outside 0..1 never reach the picture.
float AlphaFromStream(float f) {
  // NaN becomes 1, fully opaque. Without this line the max below would turn it into 0, fully
  // transparent.
  if (std::isnan(f)) return 1.0f;
  return std::min(1.0f, std::max(0.0f, f));
}

}  // namespace

// ---- pixel blocks -------------------------------------------------------------

int64_t ZPixelBlockSize(int32_t nWidth, int32_t nHeight, uint32_t nFormat) {
  // Returns -1 for a format without a byte size, an empty side or a picture over the limits;
  // callers test for a negative result. Sides are checked before the 64-bit product is formed: 100
  // by 50 at 3 bytes gives 15000.
  int32_t nBytes = ZPixelFormatBytes(nFormat);
  if (nBytes <= 0 || nWidth < 1 || nHeight < 1) return -1;
  if (nWidth > kZPixelBlockMaxSide || nHeight > kZPixelBlockMaxSide) return -1;
  int64_t nSize = int64_t(nWidth) * int64_t(nHeight) * int64_t(nBytes);
  return nSize > kZPixelBlockMaxBytes ? -1 : nSize;
}

int ZDecodePixelBlock(const uint8_t* pData, uint32_t nCount, int32_t nWidth, int32_t nHeight,
                      int32_t nBytesPerPixel, uint8_t** ppPixels) {
  *ppPixels = nullptr;
  // Output is already null at this point, so a failed call never leaves a pointer behind. On
  // success the caller owns an array that must go back with delete[] or be handed on.
  if (!pData || nCount == 0 || nWidth < 1 || nHeight < 1 || nBytesPerPixel < 1) return kZFail;
  if (nWidth > kZPixelBlockMaxSide || nHeight > kZPixelBlockMaxSide) return kZFail;
  uint64_t nSize = uint64_t(nWidth) * uint64_t(nHeight) * uint64_t(nBytesPerPixel);
  if (nSize > uint64_t(kZPixelBlockMaxBytes)) return kZFail;
  // With 100 packed bytes the most that can be claimed is 100 * 1040 + 4096 = 108096 bytes, so a
  // header promising 1000 by 1000 RGB pixels, 3000000 bytes, fails here.
  if (nSize > uint64_t(nCount) * kMaxInflateRatio + kInflateSlack) return kZFail;
  uint8_t* pPixels = new uint8_t[static_cast<size_t>(nSize)];
  // An in and out value for zlib: the capacity on the way in, the inflated length on the way out.
  uLongf nOut = static_cast<uLongf>(nSize);
  int nZ = uncompress(pPixels, &nOut, pData, static_cast<uLong>(nCount));
  // The inflated length must be the picture's size exactly: a longer block ends
  // with Z_BUF_ERROR, a shorter one with fewer bytes.
  if (nZ != Z_OK || uint64_t(nOut) != nSize) {
    delete[] pPixels;
    return kZFail;
  }
  // The filter is undone in place and walks the whole picture, so it may run only after the length
  // was found to be complete.
  ZPngUnfilterPaeth(pPixels, nWidth, nHeight, nBytesPerPixel);
  *ppPixels = pPixels;
  return kZOk;
}

int ZEncodePixelBlock(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, int32_t nBytesPerPixel,
                      std::vector<uint8_t>* pOut) {
  // Cleared first, so a failure leaves the output empty and never holding part of a block.
  pOut->clear();
  if (!pPixels || nWidth < 1 || nHeight < 1 || nBytesPerPixel < 1) return kZFail;
  uint64_t nSize = uint64_t(nWidth) * uint64_t(nHeight) * uint64_t(nBytesPerPixel);
  if (nSize > uint64_t(kZImageMaxBytes)) return kZFail;
  // The shared picture is never filtered in place: other images may be drawing it.
  std::vector<uint8_t> scratch(pPixels, pPixels + nSize);
  ZPngFilterPaeth(scratch.data(), nWidth, nHeight, nBytesPerPixel);
  // compressBound gives the worst case, which can exceed the input. compress2 then lowers nBound
  // to the bytes really used, and the last resize cuts the vector to that.
  uLongf nBound = compressBound(static_cast<uLong>(nSize));
  pOut->resize(nBound);
  // Level 9 is zlib's strongest and slowest compression.
  if (compress2(pOut->data(), &nBound, scratch.data(), static_cast<uLong>(nSize), 9) != Z_OK) {
    pOut->clear();
    return kZFail;
  }
  pOut->resize(nBound);
  return kZOk;
}

// ---- life -------------------------------------------------------------------------

CZImage::CZImage()
    : m_pBuffer(nullptr),
      m_bFromURL(false),
      m_bOption(true),
      m_nDownloadState(0),
      m_bNeedsLoad(true),
      m_nPriority(0),
      m_nStreamFormat(0),
      m_fStreamMinAlpha(1.0f),
      m_fStreamMaxAlpha(1.0f) {}

CZImage::~CZImage() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // A running download holds this image as its receiver, so it has to be cancelled before the
  // object is gone.
  if (m_nDownloadState == 2 && pMgr) pMgr->CancelDownloadsOf(this);
  m_nDownloadState = 0;
  // Textures go first: ReleaseTextures counts their use down in the buffer, which ReleaseBuffer
  // gives away.
  ReleaseCachedTextures();
  ReleaseBuffer();
}

void CZImage::Reset() {
  Unload();
  m_URL.Empty();
  CZImageMap::Reset();
}

bool CZImage::SupportsLoadPhase(int nPhase) const {
  // A picture from an address does not store its pixels in the stream, so it has no pixel phase
  // whatever the phase mask says.
  if (nPhase == 2 && m_bFromURL) return false;
  return CZImageMap::SupportsLoadPhase(nPhase);
}

void CZImage::ReleaseBuffer() {
  if (!m_pBuffer) return;
  CZTextureBuffer* pBuffer = m_pBuffer;
  // The member is cleared before the manager is called, so a nested call finds no buffer to
  // release a second time.
  m_pBuffer = nullptr;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Only bytes this image reserved are returned. A shared buffer taken over by AdoptBuffer left
  // the count at 0.
  if (pMgr && m_nMediaBytes > 0) pMgr->ReleaseMediaBytes(m_nMediaBytes);
  m_nMediaBytes = 0;
  if (pMgr) pMgr->ReleaseTexture(pBuffer);
}

void CZImage::AdoptBuffer(CZTextureBuffer* pBuffer) {
  // Meant for buffers found with FindTexture: no media bytes are reserved for them here, unlike in
  // AdoptNewBuffer.
  ReleaseBuffer();
  m_pBuffer = pBuffer;
}

void CZImage::AdoptNewBuffer(CZTextureBuffer* pBuffer) {
  ReleaseBuffer();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Without a manager there is no budget to charge; the buffer is kept and m_nMediaBytes stays 0.
  // A null buffer simply leaves the image empty.
  if (!pBuffer || !pMgr) {
    m_pBuffer = pBuffer;
    return;
  }
  int64_t nBytes =
      int64_t(pBuffer->GetWidth()) * pBuffer->GetHeight() * ZPixelFormatBytes(pBuffer->GetFormat());
  // Over budget, the new buffer is given back at once and the image stays empty. Callers get no
  // result and must look at m_pBuffer if they need to know.
  if (!pMgr->ReserveMediaBytes(nBytes, GetName())) {
    pMgr->ReleaseTexture(pBuffer);
    return;
  }
  m_pBuffer = pBuffer;
  m_nMediaBytes = nBytes;
}

void CZImage::Unload() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The download is cancelled before the picture is dropped, otherwise its data could still arrive
  // and fill the emptied image.
  if (m_nDownloadState == 2) {
    if (pMgr) pMgr->CancelDownloadsOf(this);
    m_nDownloadState = 0;
  }
  // m_bNeedsLoad is deliberately not touched here: a caller that wants the picture fetched again
  // sets it after this call.
  m_RequestedURL.Empty();
  ReleaseCachedTextures();
  ReleaseBuffer();
}

// ---- sources ------------------------------------------------------------------------

void CZImage::Load() {
  // A picture that is present, even a thumbnail, is not loaded over; Unload has to run first.
  if (!m_bNeedsLoad || m_pBuffer) return;
  if (!m_bFromURL) {
    LoadFromFile();
  } else if (StartDownload() == kZRefused) {
    // Refused means a download is already under way, so the need to load stays noted.
    return;
  }
  // Cleared after a failed attempt too, so a missing source is not tried again on each call.
  // Setting a new name or address raises it again.
  m_bNeedsLoad = false;
}

int CZImage::LoadFromFile() {
  Unload();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Every way out of this method returns kZOk. A missing name, manager or file just leaves the
  // image empty.
  if (!pMgr || !*GetName()) return kZOk;
  // The framework resolves the name inside the folder of a local stream only.
  CZFileSpec file;
  pMgr->GetFileSpec(ZFindFileNameStart(GetName()), &file);
  if (!file.IsValid()) return kZOk;
  // Opened and closed again only to see that the file can be read before the manager is asked to
  // load it.
  CZIFileStream probe;
  if (probe.Open(file) < 0) return kZOk;
  probe.Close();
  // The path serves as both the texture's name and the file to read. For a download the two
  // differ: OnDataDownloaded names the texture by the requested address.
  AdoptNewBuffer(pMgr->LoadTexture(file.GetPath(), file.GetPath()));
  return kZOk;
}

int CZImage::StartDownload() {
  // Has to come before Unload, which would cancel the running download.
  if (m_nDownloadState == 2) return kZRefused;
  Unload();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // By now the old picture is already gone, so a failure leaves the image empty.
  if (m_URL.IsEmpty() || !pMgr) return kZFail;
  m_RequestedURL.Empty();
  // A relative address is resolved by the manager. If that fails, m_RequestedURL stays empty and
  // the address is used as written.
  if (IsRelativeLocalPath(m_URL.GetText())) {
    CZString resolved;
    if (pMgr->ResolveURL(m_URL.GetText(), &resolved) >= 0) m_RequestedURL = resolved;
  }
  if (m_RequestedURL.IsEmpty()) m_RequestedURL = m_URL;
  // A picture already loaded from the same address is shared, with no second download.
  CZTextureBuffer* pShared = pMgr->FindTexture(m_RequestedURL.GetText());
  if (pShared) {
    AdoptBuffer(pShared);
    return kZOk;
  }
  // Pictures come only through the browser, and only addresses of picture files.
  if (!HasPictureScheme(m_RequestedURL.GetText()) ||
      !ZIsValidMediaURL(m_RequestedURL.GetText(), kZMediaKindImage))
    return kZFail;
  // Set before the request, because OnDataDownloaded drops data that arrives in any other state.
  m_nDownloadState = 2;
  int nResult = pMgr->RequestDataDownload(m_RequestedURL.GetText(), true, false, this);
  // Without this reset a failed request would look like a running download, and later attempts
  // would be refused.
  if (nResult < 0) m_nDownloadState = 0;
  return nResult;
}

void CZImage::OnDataDownloaded(const CZFileSpec& fileSpec) {
  // Data that comes after a cancel or without a request is ignored. The state itself is not
  // changed here; OnDownloadFinished does that.
  if (m_nDownloadState != 2 || !fileSpec.IsValid()) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  ReleaseCachedTextures();
  // Registered under the requested address, the name StartDownload looks for, so another image
  // with this address can share it.
  AdoptNewBuffer(pMgr->LoadTexture(m_RequestedURL.GetText(), fileSpec.GetPath()));
}

void CZImage::OnDownloadFinished(int32_t nState) {
  m_nDownloadState = nState;
  // A download that ended badly clears the need as well, so it is not started again until the
  // source changes.
  m_bNeedsLoad = false;
}

void CZImage::GetTargetObject(SZEntityAddr* pOutAddr) {
  if (pOutAddr) pOutAddr->Unlink();
}

int CZImage::InitFromFile(IZUniverseMgr* pMgr, const char* szName) {
  SetUniverseMgr(pMgr);
  SetName(ZFindFileNameStart(szName));
  // Bit 4 is the bit of phase 2, the same one that kZParamImagePhased switches, so the pixels are
  // written in the phase part and not with the data.
  SetLoadPhaseMask(static_cast<uint8_t>(GetLoadPhaseMask() | 4));
  // Called directly, without clearing m_bNeedsLoad, so if no file was found a later Load looks
  // again. The returned kZOk does not say that there is a picture.
  LoadFromFile();
  return kZOk;
}

void CZImage::SetNameAndReload(const char* szName) {
  // Only a file name: it can name nothing outside the stream's folder.
  SetName(ZFindFileNameStart(szName));
  Unload();
  // Nothing is fetched here; the next Load does it.
  m_bNeedsLoad = true;
}

void CZImage::SetURL(const char* szURL) {
  // Null counts as an empty address in this comparison.
  if (m_URL.Equals(szURL ? szURL : "")) return;
  m_URL.AssignText(szURL);
  BumpChangeCounter();
  // With the address as source the name follows its file name part. The picture is not dropped
  // here: ChangeURL does that, while ReadData sets the need to load itself.
  if (m_bFromURL) SetName(ZFindFileNameStart(m_URL.GetText()));
}

void CZImage::ChangeURL(const char* szURL) {
  // SetURL makes the same test but returns nothing, so it is repeated here to keep an unchanged
  // address from throwing the picture away.
  if (m_URL.Equals(szURL ? szURL : "")) return;
  SetURL(szURL);
  Unload();
  m_bNeedsLoad = true;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // In a universe that is not running the picture waits for a later Load.
  if (pMgr && pMgr->IsRunning()) Load();
}

void CZImage::SetFromURL(bool bFromURL) {
  if (bFromURL == m_bFromURL) return;
  m_bFromURL = bFromURL;
  BumpChangeCounter();
  // The earlier file name is overwritten and does not come back when the flag is switched off
  // again.
  if (m_bFromURL) SetName(ZFindFileNameStart(m_URL.GetText()));
  Unload();
  m_bNeedsLoad = true;
}

void CZImage::SetOption(bool bOption) {
  if (bOption == m_bOption) return;
  m_bOption = bOption;
  BumpChangeCounter();
}

// ---- picture ------------------------------------------------------------------------

bool CZImage::IsReady() const {
  return m_pBuffer && m_pBuffer->OwnsPixels();
}

int CZImage::GetLoadState() const {
  // 2 means still to come, 1 means there is a buffer and 0 means that the attempt ended without
  // one. Pending wins, even while a thumbnail is already held.
  if (m_bNeedsLoad || (m_bFromURL && m_nDownloadState == 2)) return 2;
  return m_pBuffer ? 1 : 0;
}

bool CZImage::HasPixels() {
  return m_pBuffer && m_pBuffer->GetPixels();
}

int32_t CZImage::GetWidth() const {
  return m_pBuffer ? m_pBuffer->GetWidth() : 0;
}

int32_t CZImage::GetHeight() const {
  return m_pBuffer ? m_pBuffer->GetHeight() : 0;
}

uint32_t CZImage::GetPixelFormat() {
  return m_pBuffer ? m_pBuffer->GetFormat() : 0;
}

float CZImage::GetMinAlpha() {
  // Without a picture both alpha bounds read as opaque.
  return m_pBuffer ? m_pBuffer->GetMinAlpha() : 1.0f;
}

float CZImage::GetMaxAlpha() {
  return m_pBuffer ? m_pBuffer->GetMaxAlpha() : 1.0f;
}

void CZImage::GetMeanColor(bool bLoad, CZColor& out) {
  // With bLoad false the method answers from what is there and never starts a load; without a
  // buffer the colour is white.
  if (bLoad) Load();
  if (m_pBuffer)
    out = m_pBuffer->GetAverageColor();
  else
    out.Set(1.0f, 1.0f, 1.0f, 1.0f);
}

void CZImage::SampleColor(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear, CZColor& out,
                          bool& bHasAlpha) const {
  // Neither output is written without a buffer, so the caller must set both beforehand.
  if (!m_pBuffer) return;
  // A page or a script may hand any float: NaN reads as 0.
  if (std::isnan(u)) u = 0.0f;
  if (std::isnan(v)) v = 0.0f;
  m_pBuffer->SampleTexel(u, v, bRepeatU, bRepeatV, bBilinear, out, &bHasAlpha);
}

int32_t CZImage::PrepareTexture(IZGraphPort3D* pPort, bool bMipmapped, bool bCube) {
  if (!m_pBuffer || !pPort) return -1;
  bool a = pPort->IsAccelerated();
  // An id is looked for in three places: this image's cache, the shared buffer, and finally a new
  // texture made by the port. Accelerated and other ports, with and without mipmaps, give four
  // separate slots.
  int32_t nID = CZImageMap::GetCachedTexture(a, bMipmapped);
  // A cached id was counted when it was stored, so it is not counted again; the image holds one
  // use per slot.
  if (nID != -1) return nID;
  if (m_pBuffer->HasTexture(a, bMipmapped)) {
    // Another image made this texture. Counting the use keeps it alive when that image releases
    // its own share.
    m_pBuffer->AddTextureUse(a, bMipmapped);
    nID = m_pBuffer->GetTexture(a, bMipmapped);
    SetCachedTexture(a, bMipmapped, nID);
    return nID;
  }
  int32_t w = m_pBuffer->GetWidth(), h = m_pBuffer->GetHeight();
  uint32_t nFormat = m_pBuffer->GetFormat();
  int32_t nBytes = ZPixelFormatBytes(nFormat);
  const uint8_t* pPixels = m_pBuffer->GetPixels();
  if (w < 1 || h < 1 || nBytes < 1 || !pPixels) return -1;
  if (bCube) {
    // A cube map comes as six square faces in one column: a width of 64 needs a height of 384. The
    // product is taken in 64 bits because six times a large width may not fit into 32.
    if (int64_t(h) != int64_t(w) * 6) return -1;
    nID = a ? pPort->CreateCubeMap(w, pPixels, nFormat, nBytes, bMipmapped)
            : pPort->CreateCubeMapSw(w, pPixels, nFormat, nBytes, bMipmapped);
  } else {
    nID = a ? pPort->CreateMipmappedTexture(w, h, pPixels, nFormat, nBytes, bMipmapped)
            : pPort->CreateMipmappedTextureSw(w, h, pPixels, nFormat, nBytes, bMipmapped);
  }
  // A port that could not make it leaves the cache empty: the next bind tries again.
  if (nID == -1) return -1;
  // These three calls belong together. The buffer offers the id to other images, the use is
  // counted, and the cache remembers that this image has a share to give back.
  m_pBuffer->SetTexture(a, bMipmapped, nID);
  m_pBuffer->AddTextureUse(a, bMipmapped);
  SetCachedTexture(a, bMipmapped, nID);
  return nID;
}

bool CZImage::BindTexture(IZGraphPort3D* pPort, bool bMipmapped) {
  int32_t nID = PrepareTexture(pPort, bMipmapped, false);
  if (nID == -1) return false;
  pPort->BindTexture(nID);
  // m_pBuffer and pPort need no test here: PrepareTexture returns -1 when either is null. The
  // first texel's colour serves as the border colour.
  const CZColor& c = m_pBuffer->GetFirstTexelColor();
  float rgba[4] = {c[0], c[1], c[2], c[3]};
  pPort->SetTextureBorderColor(rgba);
  return true;
}

bool CZImage::PrepareCubeMap(IZGraphPort3D* pPort, bool bMipmapped) {
  // Only makes the texture ready; unlike BindTexture it binds nothing.
  return PrepareTexture(pPort, bMipmapped, true) != -1;
}

void CZImage::UnbindTexture(IZGraphPort3D* pPort, bool bMipmapped) {
  if (m_pBuffer && pPort && CZImageMap::GetCachedTexture(pPort->IsAccelerated(), bMipmapped) != -1)
    pPort->UnbindTexture();
}

void CZImage::ReleaseTextures(bool bAccelerated) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Both mipmap variants are separate slots with their own use counts, so each is given back by
  // itself.
  for (bool bMip : {false, true}) {
    int32_t nID = CZImageMap::GetCachedTexture(bAccelerated, bMip);
    if (nID == -1) continue;
    // Only the last user deletes the texture that the buffer shares.
    if (m_pBuffer && m_pBuffer->ReleaseTextureUse(bAccelerated, bMip) == 0 && pMgr) {
      // Ids of the two kinds of port go to separate queues, so the flag must be the one the
      // texture was made with.
      if (bAccelerated)
        pMgr->QueueTextureDeletion(nID);
      else
        pMgr->QueueSecondaryTextureDeletion(nID);
    }
    // The slot is emptied even when other images still use the texture, since this image's share
    // has ended. A second call then finds -1 and counts nothing down twice.
    SetCachedTexture(bAccelerated, bMip, -1);
  }
}

void CZImage::ReleaseAcceleratedTextures() {
  ReleaseTextures(true);
}

void CZImage::ReleaseUnacceleratedTextures() {
  ReleaseTextures(false);
}

void CZImage::DrawPixels(tagSZDisplayOptions*, IZGraphPort3D* pPort, const CZVector3& rasterPoint) {
  if (!m_pBuffer || !pPort || !m_pBuffer->GetPixels()) return;
  pPort->DrawPixels(m_pBuffer->GetWidth(), m_pBuffer->GetHeight(), m_pBuffer->GetPixels(),
                    m_pBuffer->GetFormat(), rasterPoint);
}

// ---- parameters --------------------------------------------------------------------

namespace {
bool IsSourceParam(int32_t n) {
  return n == kZParamImageName || n == kZParamImageURL;
}
// These values follow from the loaded picture, so they change whenever its name or address does.
bool IsDerivedParam(int32_t n) {
  return n == kZParamImageWidth || n == kZParamImageHeight || n == kZParamImagePixelFormat ||
         n == kZParamImageMeanColor || n == kZParamImageAlphaRange;
}
bool IsImageParam(int32_t n) {
  // Relies on the image's ids lying between these two. An id outside goes to the base class in the
  // methods below.
  return n >= kZParamImageName && n <= kZParamImageOption;
}
}  // namespace

bool CZImage::ParamIDsMatch(int32_t nA, int32_t nB) const {
  if (CZImageMap::ParamIDsMatch(nA, nB)) return true;
  // A new name or address also counts as a change of the width, the mean colour and the rest, in
  // either argument order. Two derived ids are not paired here.
  return (IsSourceParam(nA) && IsDerivedParam(nB)) || (IsSourceParam(nB) && IsDerivedParam(nA));
}

uint32_t CZImage::GetParamType(int32_t nParamID) {
  if (!IsImageParam(nParamID)) return CZImageMap::GetParamType(nParamID);
  switch (nParamID) {
    case kZParamImageName:
    case kZParamImageURL:
      return kZValueString;
    case kZParamImageWidth:
    case kZParamImageHeight:
    case 10200005:
    case kZParamImagePriority:
    case kZParamImagePixelFormat:
      return kZValueLong;
    case 10200009:
    case 10200011:
    case kZParamImageAlphaRange:
      return kZValueVct2;
    case 10200010:
      return kZValueFloat;
    case kZParamImageMeanColor:
      return kZValueColor;
    default:
      // Ids in the range that are not listed above are taken to be flags.
      return kZValueBool;
  }
}

bool CZImage::IsParamWritable(int32_t nParamID) {
  if (!IsImageParam(nParamID)) return CZImageMap::IsParamWritable(nParamID);
  switch (nParamID) {
    case kZParamImageName:
      // The name and the address are never writable together: m_bFromURL decides which of the two
      // is the source. SetParamString applies the same rule to writes.
      return !m_bFromURL;
    case kZParamImageURL:
      return m_bFromURL;
    case kZParamImageWidth:
    case kZParamImageHeight:
    case 10200004:
    case kZParamImagePixelFormat:
    case kZParamImageMeanColor:
    case kZParamImageAlphaRange:
      return false;
    default:
      return true;
  }
}

bool CZImage::IsParamAnimatable(int32_t nParamID) {
  if (!IsImageParam(nParamID)) return CZImageMap::IsParamAnimatable(nParamID);
  switch (nParamID) {
    case kZParamImageWidth:
    case kZParamImageHeight:
    case 10200004:
    case kZParamImagePhased:
    // The phase flag and the priority can be written but not animated.
    case kZParamImagePriority:
    case kZParamImagePixelFormat:
    case kZParamImageMeanColor:
    case kZParamImageAlphaRange:
      return false;
    default:
      return true;
  }
}

bool CZImage::GetParamBool(int32_t nParamID) {
  if (!IsImageParam(nParamID)) return CZImageMap::GetParamBool(nParamID);
  switch (nParamID) {
    case kZParamImagePhased:
      // Asks CZEntity directly, past this class's own override, so the stored setting shows even
      // while the address is the source and the phase is not in use.
      return CZEntity::SupportsLoadPhase(2);
    case kZParamImageFromURL:
      return m_bFromURL;
    case kZParamImageOption:
      return m_bOption;
    default:
      return false;
  }
}

void CZImage::SetParamBool(int32_t nParamID, bool bValue) {
  if (!IsImageParam(nParamID)) return CZImageMap::SetParamBool(nParamID, bValue);
  if (nParamID == kZParamImagePhased) {
    uint8_t nMask = GetLoadPhaseMask();
    // Only the phase 2 bit changes; the other phases in the mask are kept.
    SetLoadPhaseMask(bValue ? static_cast<uint8_t>(nMask | 4) : static_cast<uint8_t>(nMask & ~4));
  } else if (nParamID == kZParamImageFromURL) {
    SetFromURL(bValue);
  } else if (nParamID == kZParamImageOption) {
    SetOption(bValue);
  }
}

int32_t CZImage::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (!IsImageParam(nParamID)) return CZImageMap::GetParamLong(nParamID, nSpace);
  switch (nParamID) {
    case kZParamImageWidth:
      // Reading a size does not load the picture, so it is 0 until something else has. The alpha
      // range and the mean colour do call Load first.
      return GetWidth();
    case kZParamImageHeight:
      return GetHeight();
    case kZParamImagePriority:
      return m_nPriority;
    case kZParamImagePixelFormat:
      return static_cast<int32_t>(GetPixelFormat());
    default:
      return 0;
  }
}

void CZImage::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (!IsImageParam(nParamID)) return CZImageMap::SetParamLong(nParamID, nSpace, nValue);
  // Writes to other image ids end here without effect and do not reach the base class.
  if (nParamID == kZParamImagePriority) m_nPriority = nValue;
}

float CZImage::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (!IsImageParam(nParamID)) return CZImageMap::GetParamFloat(nParamID, nSpace);
  return 0.0f;
}

void CZImage::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (!IsImageParam(nParamID)) CZImageMap::SetParamFloat(nParamID, nSpace, fValue);
}

void CZImage::GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) {
  if (!IsImageParam(nParamID)) return CZImageMap::GetParamVct2(nParamID, nSpace, out);
  if (nParamID == 10200011) {
    out.Set(1.0f, 1.0f);
  } else if (nParamID == kZParamImageAlphaRange) {
    Load();
    // The range is given as transparency, so the bounds swap: alpha from 0.25 to 1 becomes (0,
    // 0.75).
    if (HasPixels())
      out.Set(1.0f - GetMaxAlpha(), 1.0f - GetMinAlpha());
    else
      out.Set(0.0f, 0.0f);
  } else {
    out.Set(0.0f, 0.0f);
  }
}

void CZImage::SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) {
  if (!IsImageParam(nParamID)) CZImageMap::SetParamVct2(nParamID, nSpace, value);
}

void CZImage::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  // Passing true loads the picture first when it is still due.
  if (nParamID == kZParamImageMeanColor) return GetMeanColor(true, out);
  CZImageMap::GetParamColor(nParamID, nSpace, out);
}

void CZImage::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (!IsImageParam(nParamID)) CZImageMap::SetParamColor(nParamID, nSpace, value);
}

const char* CZImage::GetParamString(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamImageName) return GetName();
  if (nParamID == kZParamImageURL) return m_URL.GetText();
  return CZImageMap::GetParamString(nParamID, nSpace);
}

void CZImage::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParamImageName) {
    // A write to the source not in use is dropped silently.
    if (!m_bFromURL) SetNameAndReload(szValue);
  } else if (nParamID == kZParamImageURL) {
    if (m_bFromURL) ChangeURL(szValue);
  } else if (!IsImageParam(nParamID)) {
    CZImageMap::SetParamString(nParamID, nSpace, szValue);
  }
}

// ---- stream ---------------------------------------------------------------------------

void CZImage::ThumbnailIndices(int32_t nCount, int32_t nSize, std::vector<int32_t>* pOut) {
  pOut->clear();
  // An empty picture or a request for no samples gives an empty list.
  if (nCount < 1 || nSize < 1) return;
  double fStep = 0.0;
  // The step is cut to a whole number. For 4 samples of 100 it is (1/3 + 0.00001) * 99 = 33.00099,
  // so 33, giving 0, 33, 66, 99. The small addition keeps rounding from turning 33 into 32. Of 6
  // pixels the step is 1 and the indices 0 to 3, short of the far edge. A single sample takes
  // index 0.
  if (nCount > 1) fStep = std::trunc((1.0 / (nCount - 1) + 0.00001) * (nSize - 1));
  for (int32_t i = 0; i < nCount; ++i) {
    double f = i * fStep;
    // For large sizes the small addition can carry the last index too far: 2 samples of 200001
    // give a step of 200002, which is held at 200000.
    int32_t n = f < 0.0 ? 0 : (f > nSize - 1 ? nSize - 1 : static_cast<int32_t>(f));
    pOut->push_back(n);
  }
}

void CZImage::SampleThumbnail(int32_t nColumns, int32_t nRows, std::vector<uint8_t>* pOut) const {
  pOut->clear();
  if (!m_pBuffer || !m_pBuffer->GetPixels()) return;
  int32_t nBytes = ZPixelFormatBytes(m_pBuffer->GetFormat());
  if (nBytes < 1) return;
  std::vector<int32_t> rows, columns;
  ThumbnailIndices(nRows, m_pBuffer->GetHeight(), &rows);
  ThumbnailIndices(nColumns, m_pBuffer->GetWidth(), &columns);
  // Pixel rows lie without padding. The products are formed in size_t so that large pictures do
  // not overflow 32 bits.
  size_t nRowBytes = size_t(m_pBuffer->GetWidth()) * size_t(nBytes);
  const uint8_t* pPixels = m_pBuffer->GetPixels();
  for (int32_t r : rows)
    for (int32_t c : columns) {
      // In a picture 100 pixels wide with 3 bytes each, row 33 and column 66 start at 33 * 300 +
      // 66 * 3 = 10098.
      const uint8_t* p = pPixels + size_t(r) * nRowBytes + size_t(c) * size_t(nBytes);
      pOut->insert(pOut->end(), p, p + nBytes);
    }
}

int CZImage::WritePixelBlock(CZOStream& stream) {
  int32_t w = GetWidth(), h = GetHeight();
  int nResult = kZOk;
  // The head is width, height, kind and byte count, in the order ReadPixelBlock expects. It goes
  // out even for an empty picture.
  auto writeHead = [&](int32_t nKind, uint32_t nCount) {
    if ((nResult = stream.WriteInt32(w)) < 0) return nResult;
    if ((nResult = stream.WriteInt32(h)) < 0) return nResult;
    if ((nResult = stream.WriteIndex(kKindRange, static_cast<uint32_t>(nKind))) < 0) return nResult;
    return stream.WriteUInt32(nCount);
  };
  // No pixels are written as a block with a count of 0, which the reader takes as no picture and
  // not as an error.
  if (w < 1 || h < 1 || !m_pBuffer || !m_pBuffer->GetPixels()) {
    w = std::max(w, int32_t(0));
    h = std::max(h, int32_t(0));
    return writeHead(kZPixelBlockZlib, 0);
  }
  // A JPEG source goes back as the bytes the player received; a file that the
  // name points to is never read for writing.
  int32_t nEncoded = 0;
  const uint8_t* pEncoded = nullptr;
  // Needs both the file extension and an encoded copy kept by the buffer. If either is missing,
  // the pixels are packed with zlib instead.
  if (HasJpgExtension(GetName()) && m_pBuffer->GetEncodedCopy(&nEncoded, &pEncoded) && nEncoded > 0) {
    if ((nResult = writeHead(kZPixelBlockEncoded, static_cast<uint32_t>(nEncoded))) < 0) return nResult;
    return stream.WriteBytes(pEncoded, nEncoded);
  }
  std::vector<uint8_t> packed;
  // Packing happens before the head is written, so a failure leaves no head in the stream without
  // its bytes.
  if (ZEncodePixelBlock(m_pBuffer->GetPixels(), w, h, ZPixelFormatBytes(m_pBuffer->GetFormat()), &packed) < 0)
    return kZFail;
  if ((nResult = writeHead(kZPixelBlockZlib, static_cast<uint32_t>(packed.size()))) < 0) return nResult;
  return stream.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
}

int CZImage::ReadPixelBlock(CZIStream& stream, uint32_t nFormat, float fMinAlpha, float fMaxAlpha) {
  // The old picture goes first, so the image is empty if any later step fails.
  Unload();
  int32_t w = 0, h = 0, nKind = 0;
  uint32_t nCount = 0;
  int nResult = stream.ReadInt32(w);
  if (nResult >= 0) nResult = stream.ReadInt32(h);
  if (nResult >= 0) nResult = stream.ReadIndex(kKindRange, nKind);
  if (nResult >= 0) nResult = stream.ReadUInt32(nCount);
  if (nResult < 0) return nResult;
  if (nCount == 0) return kZOk;
  // Checked before the count is cast to a signed value and used, so a block claiming more than the
  // stream still has stops the read.
  if (int64_t(nCount) > stream.GetBytesLeft()) return kZReadError;
  const uint8_t* pData = stream.GetDataPointer(static_cast<int32_t>(nCount));
  // The bytes must be passed even when they cannot be looked at, or the next field would be read
  // from inside the picture.
  if (!pData) return stream.Skip(static_cast<int32_t>(nCount));
  // Tested only after the bytes were taken, so an impossible size costs the picture but not the
  // place in the stream.
  if (w < 1 || h < 1) return kZOk;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZOk;
  // An unnamed picture is never looked up: two of them are different pictures.
  if (*GetName()) {
    CZTextureBuffer* pShared = pMgr->FindTexture(GetName());
    if (pShared) {
      // A picture already registered under this name is shared and the block is not decoded at
      // all.
      AdoptBuffer(pShared);
      return kZOk;
    }
  }
  if (nKind == kZPixelBlockZlib) {
    int32_t nBytes = ZPixelFormatBytes(nFormat);
    if (nBytes < 1) return kZOk;
    int64_t nSize = ZPixelBlockSize(w, h, nFormat);
    // Unlike a format without a byte size, which quietly leaves the image empty, an oversized
    // picture is reported.
    if (nSize < 0) {
      pMgr->ReportMediaRefused(GetName(), "the picture is larger than a picture may be");
      return kZFail;
    }
    // Refused before it is inflated when the universe's media would pass their budget.
    if (!pMgr->ReserveMediaBytes(nSize, GetName())) return kZOk;
    // The reservation was only a test. AdoptNewBuffer reserves the same bytes again, so keeping
    // this one would count them twice.
    pMgr->ReleaseMediaBytes(nSize);
    uint8_t* pPixels = nullptr;
    if (ZDecodePixelBlock(pData, nCount, w, h, nBytes, &pPixels) < 0) {
      pMgr->ReportMediaRefused(GetName(), "the picture is damaged");
      return kZFail;
    }
    CZTextureBuffer* pBuffer = pMgr->CreateTextureFromPixels(
        GetName(), pPixels, w, h, static_cast<int32_t>(nFormat), fMinAlpha, fMaxAlpha);
    // On success the new buffer takes over the pixel array; without a buffer it is still ours to
    // free.
    if (!pBuffer) delete[] pPixels;
    AdoptNewBuffer(pBuffer);
    return kZOk;
  }
  if (nKind == kZPixelBlockEncoded) {
    CZTextureBuffer* pBuffer =
        pMgr->CreateTextureFromData(GetName(), static_cast<int32_t>(nCount), pData, pMgr->IsAuthoringMode());
    // A file that cannot be decoded is reported, yet the method returns kZOk with an empty image.
    if (!pBuffer) pMgr->ReportMediaRefused(GetName(), "the picture file is damaged or of an unknown kind");
    AdoptNewBuffer(pBuffer);
    return kZOk;
  }
  pMgr->ReportMediaRefused(GetName(), "the picture is stored in an unknown way");
  return kZFail;
}

int CZImage::ReadStreamPixelBlock(CZIStream& stream, uint32_t nFormat, float fMinAlpha, float fMaxAlpha) {
  // A read error still goes up to the caller; only kZFail, a refused picture, is turned into
  // success.
  int nResult = ReadPixelBlock(stream, nFormat, fMinAlpha, fMaxAlpha);
  // The block's bytes were all taken: a picture refused (and named) leaves the
  // image empty and the rest of the stream loads.
  return nResult == kZFail ? kZOk : nResult;
}

int CZImage::ReadThumbnail(CZIStream& stream, uint32_t nFormat, float fMinAlpha, float fMaxAlpha, bool bOlder,
                           bool bFourBytes) {
  int32_t w = 0, h = 0, nCount = 0;
  // The head differs from that of a pixel block: it has no kind, and the count is signed.
  int nResult = stream.ReadInt32(w);
  if (nResult >= 0) nResult = stream.ReadInt32(h);
  if (nResult >= 0) nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  if (nCount <= 0) return kZOk;
  if (int64_t(nCount) > stream.GetBytesLeft()) return kZReadError;
  const uint8_t* pData = stream.GetDataPointer(nCount);
  if (!pData) return stream.Skip(nCount);
  // The oldest layout stores 4 bytes a pixel and keeps three of them.
  uint32_t nStored = bFourBytes ? kZPixelRGBA : nFormat;
  // The size follows the stored format: 4 by 4 pixels at 4 bytes need 64. The four-byte layout
  // must match that exactly, while the others may carry more bytes than needed.
  int64_t nNeeded = ZPixelBlockSize(w, h, nStored);
  // Fewer bytes than the size needs: no preview, the image waits for its pixels.
  if (nNeeded < 0 || int64_t(nCount) < nNeeded || (bFourBytes && int64_t(nCount) != nNeeded)) return kZOk;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZOk;
  CZString name;
  // Older layouts kept the small picture under the image's own name. An
  // unnamed image's small picture has no name either: it is nobody else's.
  if (!bOlder && *GetName()) name.AssignText(kZLowResImagePrefix);
  // A picture "a.png" thus gets a prefixed name in the current layout and plain "a.png" in an
  // older one.
  name.AppendText(GetName());
  // Cached ids belong to the old buffer and must be given back before another takes its place.
  ReleaseCachedTextures();
  CZTextureBuffer* pShared = *GetName() ? pMgr->FindTexture(name.GetText()) : nullptr;
  if (pShared) {
    AdoptBuffer(pShared);
    return kZOk;
  }
  uint8_t* pPixels = nullptr;
  uint32_t nKept = bFourBytes ? kZPixelRGB : nFormat;
  if (bFourBytes) {
    int64_t nPixels = int64_t(w) * int64_t(h);
    pPixels = new uint8_t[static_cast<size_t>(nPixels * 3)];
    // Drops the fourth byte of each pixel: pixel 2 is read at offset 8 and stored at offset 6.
    for (int64_t i = 0; i < nPixels; ++i) std::memcpy(pPixels + i * 3, pData + i * 4, 3);
  } else {
    // Copied because the data belongs to the stream, while the new buffer needs an array of its
    // own.
    pPixels = new uint8_t[static_cast<size_t>(nNeeded)];
    std::memcpy(pPixels, pData, static_cast<size_t>(nNeeded));
  }
  CZTextureBuffer* pBuffer = pMgr->CreateTextureFromPixels(name.GetText(), pPixels, w, h,
                                                           static_cast<int32_t>(nKept), fMinAlpha, fMaxAlpha);
  if (!pBuffer) delete[] pPixels;
  AdoptNewBuffer(pBuffer);
  return kZOk;
}

int CZImage::WriteImageData(CZOStream& stream) {
  uint32_t nFormat = GetPixelFormat();
  // A format outside the range is written as 0, so WriteIndex never gets a value beyond its limit.
  int nResult = stream.WriteIndex(kFormatRange, nFormat < kFormatRange ? nFormat : 0);
  if (nResult >= 0) nResult = stream.WriteFloat(GetMinAlpha());
  // The upper alpha bound is written only for versions newer than 3.0.1. ReadImageData makes the
  // same test, and the two must agree or all later fields shift.
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 1)) nResult = stream.WriteFloat(GetMaxAlpha());
  if (nResult < 0) return nResult;
  // Without the pixel phase the full block goes here. With it, only the thumbnail is written now
  // and WritePhaseData delivers the block.
  if (!SupportsLoadPhase(2)) return WritePixelBlock(stream);
  // Never more samples than pixels: a picture of 2 by 100 gets a thumbnail of 2 by 4.
  int32_t c = std::min(GetWidth(), kThumbnailMax), r = std::min(GetHeight(), kThumbnailMax);
  if ((nResult = stream.WriteInt32(c)) < 0 || (nResult = stream.WriteInt32(r)) < 0) return nResult;
  std::vector<uint8_t> thumbnail;
  if (c > 0 && r > 0) SampleThumbnail(c, r, &thumbnail);
  // The count is written even when it is 0, because the reader expects the field in any case.
  if ((nResult = stream.WriteInt32(static_cast<int32_t>(thumbnail.size()))) < 0) return nResult;
  if (thumbnail.empty()) return nResult;
  return stream.WriteBytes(thumbnail.data(), static_cast<int32_t>(thumbnail.size()));
}

int CZImage::ReadOlderImageData(CZIStream& stream, bool bV2) {
  bool bIgnored = false;
  uint32_t nFormat = 0, nIgnored = 0;
  // Two fields of the older layouts are read only to move past them.
  int nResult = stream.ReadBool(bIgnored);
  if (nResult >= 0) nResult = stream.ReadIndex(kFormatRange, nFormat);
  if (nResult >= 0) nResult = stream.ReadIndex(kOldIndexRange, nIgnored);
  if (nResult < 0) return nResult;
  // The oldest layout held RGB pixels whatever its format field said.
  if (!bV2) nFormat = kZPixelRGB;
  // Kept in the image because ReadPhaseData runs later and its block does not repeat the format or
  // the alpha range.
  m_nStreamFormat = nFormat;
  // These layouts store no alpha bounds, so the picture counts as opaque.
  m_fStreamMinAlpha = m_fStreamMaxAlpha = 1.0f;
  if (!SupportsLoadPhase(2)) return ReadStreamPixelBlock(stream, nFormat, 1.0f, 1.0f);
  // ReadThumbnail does not unload by itself, and its early returns would otherwise leave the old
  // picture in place.
  Unload();
  return ReadThumbnail(stream, nFormat, 1.0f, 1.0f, true, !bV2);
}

int CZImage::ReadImageData(CZIStream& stream) {
  BumpChangeCounter();
  // Three layouts: before 1.0.801 the oldest with four bytes a thumbnail pixel, from there to
  // before 1.0.803 the second, and then the current one.
  if (stream.IsVersionOlderThan(1, 0, 803))
    return ReadOlderImageData(stream, !stream.IsVersionOlderThan(1, 0, 801));
  uint32_t nFormat = 0;
  float fMin = 1.0f, fMax = 1.0f;
  int nResult = stream.ReadIndex(kFormatRange, nFormat);
  if (nResult >= 0) nResult = stream.ReadFloat(fMin);
  // In streams without this field fMax keeps its 1.
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 1)) nResult = stream.ReadFloat(fMax);
  if (nResult < 0) return nResult;
  m_nStreamFormat = nFormat;
  m_fStreamMinAlpha = AlphaFromStream(fMin);
  m_fStreamMaxAlpha = AlphaFromStream(fMax);
  if (!SupportsLoadPhase(2))
    return ReadStreamPixelBlock(stream, nFormat, m_fStreamMinAlpha, m_fStreamMaxAlpha);
  Unload();
  return ReadThumbnail(stream, nFormat, m_fStreamMinAlpha, m_fStreamMaxAlpha, false, false);
}

int CZImage::WriteData(CZOStream& stream) {
  int nResult = CZImageMap::WriteData(stream);
  if (nResult < 0) return nResult;
  int32_t nMode = stream.GetStreamMode();
  if (stream.IsVersionAtMost(1, 5, 110)) {
    // Streams up to 1.5.110 hold neither flags nor address, so outside mode 2 there is nothing
    // more to write.
    if (nMode != 2) return nResult;
    Load();
    return WriteImageData(stream);
  }
  if (stream.IsVersionOlderThan(3, 0, 15))
    nResult = stream.WriteBool(m_bFromURL);
  else
    nResult = stream.WriteFlags2(m_bFromURL, m_bOption);
  if (nResult < 0) return nResult;
  // In mode 1 the address is written even for a local picture, and no pixels follow. ReadData has
  // a branch for each of the two cases.
  if (m_bFromURL || nMode == 1) return m_URL.Write(stream);
  if (nMode != 2) return nResult;
  // Loaded before writing, since the format, the alpha range and the size all come from the
  // buffer.
  Load();
  return WriteImageData(stream);
}

int CZImage::ReadData(CZIStream& stream) {
  int nResult = CZImageMap::ReadData(stream);
  if (nResult < 0) return nResult;
  int32_t nMode = stream.GetStreamMode();
  if (stream.IsVersionAtMost(1, 5, 110)) {
    if (nMode != 2) return kZOk;
    nResult = ReadImageData(stream);
    if (nResult >= 0) m_bNeedsLoad = false;
    return nResult;
  }
  // Starts from the current option, so a stream older than 3.0.15, which lacks it, leaves the
  // setting alone. Reading into locals keeps both members unchanged on a failure.
  bool bFromURL = false, bOption = m_bOption;
  if (stream.IsVersionOlderThan(3, 0, 15))
    nResult = stream.ReadBool(bFromURL);
  else
    nResult = stream.ReadFlags2(bFromURL, bOption);
  if (nResult < 0) return nResult;
  // The picture of the other source is dropped while the old flag is still set.
  if (bFromURL != m_bFromURL) Unload();
  m_bFromURL = bFromURL;
  m_bOption = bOption;
  if (m_bFromURL) {
    CZString url;
    if ((nResult = url.Read(stream)) < 0) return nResult;
    // Runs after m_bFromURL was set, which makes SetURL derive the name from the address as well.
    SetURL(url.GetText());
    // A new source: the first Load fetches it.
    m_bNeedsLoad = true;
    return kZOk;
  }
  if (nMode == 1) {
    CZString url;
    if ((nResult = url.Read(stream)) < 0) return nResult;
    SetURL(url.GetText());
    // The address is kept but the source is still the local file, which the next Load looks up by
    // name.
    m_bNeedsLoad = true;
    return kZOk;
  }
  // Other modes store no pixels, so m_bNeedsLoad stays as it was.
  if (nMode != 2) return kZOk;
  nResult = ReadImageData(stream);
  // The pixels came with the stream: no file or download is looked for.
  if (nResult >= 0) m_bNeedsLoad = false;
  return nResult;
}

int CZImage::WritePhaseData(CZOStream& stream, int nPhase, int32_t, int32_t, void* pData) {
  // The flag is set for any phase, also for one that is then answered with kZNothingToDo.
  if (pData) *static_cast<bool*>(pData) = true;
  if (nPhase != 2) return kZNothingToDo;
  // Brings the picture in before its block is written; without it an image that was never loaded
  // would write an empty one.
  Load();
  return WritePixelBlock(stream);
}

int CZImage::ReadPhaseData(CZIStream& stream, int nPhase, int32_t, int32_t) {
  if (nPhase != 2) return kZNothingToDo;
  // The values of the data part: a thumbnail that was skipped does not lose them.
  int nResult = ReadStreamPixelBlock(stream, m_nStreamFormat, m_fStreamMinAlpha, m_fStreamMaxAlpha);
  // This holds for a refused picture too, because ReadStreamPixelBlock returns kZOk for it: the
  // image then counts as loaded, though empty, and no file is looked for.
  if (nResult >= 0) {
    m_bNeedsLoad = false;
    SetLoaded();
  }
  return nResult;
}
