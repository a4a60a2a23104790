/*
 * Provides an image map whose pixels are the current frame of a movie taken from a local file, a
 * download or bytes in the stream. Load chooses file or URL by m_bFromURL; each route clears the
 * old movie, makes a buffer for the movie's kind and hands it to AdoptBuffer, which keeps or
 * deletes it. Binding, sampling and drawing then read the frame through m_pBuffer, which is null
 * while nothing playable is loaded. ReadData and WriteData must agree on the stream layout, where
 * the movie bytes travel either inline or in load phase 2.
 */
#include "CZMovie.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "CZFileSpec.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTextureBuffer.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZMovieBuffer.h"
#include "IZUniverseMgr.h"
#include "SZEntityAddr.h"
#include "ZMediaURL.h"
#include "ZPixelFormat.h"
#include "ZResult.h"

namespace {

// Passed to both ReadIndex and WriteIndex, which have to agree on it. The highest kind in the
// extension table is 9, just below this range.
constexpr uint32_t kKindRange = 10;

// Returns the text after the last slash, backslash or colon: "C:\clips\a.avi" gives "a.avi", and a
// path ending in a separator gives an empty name. The result points into szPath and lives only as
// long as that text; null gives an empty literal.
const char* FileNamePart(const char* szPath) {
  if (!szPath) return "";
  const char* szName = szPath;
  for (const char* p = szPath; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') szName = p + 1;
  return szName;
}

// Only the text is lowered, so the prefix must be given in lower case. Text shorter than the
// prefix fails at its terminating zero, before anything past it is read.
bool StartsWithNoCase(const char* szText, const char* szPrefix) {
  for (; *szPrefix; ++szText, ++szPrefix)
    if (!*szText || std::tolower(static_cast<unsigned char>(*szText)) != *szPrefix) return false;
  return true;
}

}  // namespace

// A texture id of -1 means that no texture exists yet, which is what the tests for >= 0 rely on.
// m_bNeedsLoad starts true so that the first Load does its work.
CZMovie::CZMovie()
    : m_pBuffer(nullptr),
      m_nKind(0),
      m_bFromURL(false),
      m_nDownloadState(0),
      m_bNeedsLoad(true),
      m_nTextures{-1, -1},
      m_nPriority(0) {}

CZMovie::~CZMovie() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The download holds a pointer to this object, so it has to be cancelled before the object goes
  // away.
  if (m_nDownloadState == 2 && pMgr) pMgr->CancelDownloadsOf(this);
  DeleteBuffer();
  ReleaseCachedTextures();
}

void CZMovie::Reset() {
  Unload();
  std::vector<uint8_t>().swap(m_StoredBytes);
  m_URL.Empty();
  SetName("");
  m_bFromURL = false;
  m_bNeedsLoad = true;
  CZImageMap::Reset();
}

// Phase 2 carries the movie's bytes. A movie from a URL stores only its address, so it has no such
// phase. ReadData and WriteData use this answer to choose between inline and phased bytes.
bool CZMovie::SupportsLoadPhase(int nPhase) const {
  if (nPhase == 2 && m_bFromURL) return false;
  return CZImageMap::SupportsLoadPhase(nPhase);
}

// Looks at the text from the last dot on and compares only the extension's length, so
// "clip.gif?x=1" still gives 9, while "clip.gif?v=1.2" is judged by ".2" and gives -1.
int32_t CZMovie::KindOfExtension(const char* szText) {
  if (!szText) return -1;
  const char* szDot = std::strrchr(szText, '.');
  if (!szDot) return -1;
  // ".mpeg" before ".mpg" is not needed: each is compared over its own length.
  static const struct {
    const char* szExt;
    int32_t nKind;
  } kTable[] = {{".mov", 5}, {".avi", 6}, {".mpg", 7}, {".mpeg", 7}, {".swf", 8}, {".gif", 9}};
  for (const auto& row : kTable)
    if (StartsWithNoCase(szDot, row.szExt)) return row.nKind;
  return -1;
}

// On failure m_nKind keeps its old value.
int CZMovie::SetKindFromExtension(const char* szText) {
  int32_t nKind = KindOfExtension(szText);
  if (nKind < 0) return -1;
  m_nKind = nKind;
  return kZOk;
}

// Buffers.

void CZMovie::DeleteBuffer() {
  if (!m_pBuffer) return;
  m_pBuffer->Unload();
  delete m_pBuffer;
  m_pBuffer = nullptr;
  // Swapping with an empty vector frees the memory; clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_DrawPixels);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // Gives back exactly what AdoptBuffer reserved. Setting the count to 0 afterwards keeps the same
  // bytes from being returned twice.
  if (pMgr && m_nMediaBytes > 0) pMgr->ReleaseMediaBytes(m_nMediaBytes);
  m_nMediaBytes = 0;
}

// Takes ownership of pBuffer on every path: it becomes m_pBuffer or is deleted here. The previous
// buffer must already be gone, since the pointer is simply overwritten. A movie refused for its
// size answers kZOk and leaves m_pBuffer null, so success does not prove that there is a movie.
int CZMovie::AdoptBuffer(IZMovieBuffer* pBuffer, int nResult) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  int64_t nBytes = nResult < 0 ? 0 : pBuffer->GetDecodedBytes();
  // A movie that would pass the universe's media budget is not kept; the rest of the stream loads.
  bool bRefused = nResult >= 0 && pMgr && !pMgr->ReserveMediaBytes(nBytes, GetName());
  if (nResult < 0 && pMgr) pMgr->ReportMediaRefused(GetName(), "the movie is damaged or of an unknown kind");
  if (nResult < 0 || bRefused) {
    pBuffer->Unload();
    delete pBuffer;
    return bRefused ? kZOk : nResult;
  }
  // Without a manager nothing was reserved, so nothing is recorded for DeleteBuffer to return.
  m_nMediaBytes = pMgr ? nBytes : 0;
  m_pBuffer = pBuffer;
  return nResult;
}

// Slot 1 belongs to accelerated ports and slot 0 to the others, as in BindTexture. No port is at
// hand here, so the id is queued with the manager, and the slot is emptied so that the next bind
// creates a new texture.
void CZMovie::ReleaseAcceleratedTextures() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && m_nTextures[1] >= 0) pMgr->QueueTextureDeletion(m_nTextures[1]);
  m_nTextures[1] = -1;
}

void CZMovie::ReleaseUnacceleratedTextures() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (pMgr && m_nTextures[0] >= 0) pMgr->QueueSecondaryTextureDeletion(m_nTextures[0]);
  m_nTextures[0] = -1;
}

void CZMovie::ReleaseCachedTextures() {
  ReleaseAcceleratedTextures();
  ReleaseUnacceleratedTextures();
}

// Also sets the kind back to 0, so a loader must choose the kind after this call. The name, the
// URL, the stored bytes and m_bNeedsLoad stay as they are; callers that want a new load set the
// flag themselves.
void CZMovie::Unload() {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (m_nDownloadState == 2 && pMgr) pMgr->CancelDownloadsOf(this);
  m_nDownloadState = 0;
  m_nKind = 0;
  DeleteBuffer();
  ReleaseCachedTextures();
}

// nKind arrives by value, which matters because ReadMovieData passes m_nKind and Unload sets that
// member to 0 before it is assigned again.
int CZMovie::LoadFromMemory(int32_t nCount, const uint8_t* pBytes, int32_t nKind) {
  Unload();
  m_nKind = nKind;
  // The data is here: nothing is left to load from the source.
  m_bNeedsLoad = false;
  // Scripted content is kept as stored but never played.
  if (nKind == kZMovieScripted) return kZFail;
  IZMovieBuffer* pBuffer = ZNewMovieBuffer(nKind);
  if (!pBuffer) return kZFail;
  return AdoptBuffer(pBuffer, pBuffer->LoadMemory(nCount, pBytes, nKind));
}

int CZMovie::LoadFromFile() {
  Unload();
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr || !*GetName()) return kZOk;
  CZFileSpec spec;
  pMgr->GetFileSpec(GetName(), &spec);
  // Opened only to find out whether the file exists, and closed again before the buffer opens it
  // for itself.
  CZIFileStream probe;
  // A missing file loads nothing and is not an error.
  if (!spec.IsValid() || probe.Open(spec) < 0) return kZOk;
  probe.Close();
  // Unload has just cleared the kind, so the extension of the name decides it here.
  if (m_nKind == 0 && SetKindFromExtension(GetName()) < 0) return kZFail;
  if (m_nKind == kZMovieScripted) return kZFail;
  IZMovieBuffer* pBuffer = ZNewMovieBuffer(m_nKind);
  if (!pBuffer) return kZFail;
  return AdoptBuffer(pBuffer, pBuffer->LoadFile(spec));
}

int CZMovie::LoadFromURL() {
  // State 2 means that a download is running; a second request is refused instead of restarting
  // it.
  if (m_nDownloadState == 2) return kZRefused;
  Unload();
  if (m_URL.IsEmpty() || SetKindFromExtension(m_URL.GetText()) < 0) return kZFail;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZFail;
  CZString resolved;
  // An address that cannot be resolved is used as written. The media check below looks at this
  // final address, the same one that is requested.
  if (pMgr->ResolveURL(m_URL.GetText(), &resolved) < 0) resolved = m_URL;
  // A movie library never opens an address itself: only GIFs come, through the
  // browser, once the address passes the media check; anything else fails closed.
  if (m_nKind != kZMovieGIF || !ZIsValidMediaURL(resolved.GetText(), kZMediaKindMovie)) return kZFail;
  // Set before the request because OnDataDownloaded ignores data in any other state, so data
  // delivered during the call is still accepted. A failed request puts the state back to 0.
  m_nDownloadState = 2;
  int nResult = pMgr->RequestDataDownload(resolved.GetText(), true, false, this);
  if (nResult < 0) m_nDownloadState = 0;
  return nResult;
}

// Data that arrives after Unload has reset the state is dropped. The kind is still the one
// LoadFromURL took from the address, and the old buffer goes first because AdoptBuffer overwrites
// the pointer.
void CZMovie::OnDataDownloaded(const CZFileSpec& fileSpec) {
  if (m_nDownloadState != 2 || !fileSpec.IsValid()) return;
  DeleteBuffer();
  IZMovieBuffer* pBuffer = ZNewMovieBuffer(m_nKind);
  if (pBuffer) AdoptBuffer(pBuffer, pBuffer->LoadFile(fileSpec));
}

void CZMovie::OnDownloadFinished(int32_t nState) {
  m_nDownloadState = nState;
  m_bNeedsLoad = false;
}

void CZMovie::GetTargetObject(SZEntityAddr* pOutAddr) {
  if (pOutAddr) pOutAddr->Unlink();
}

// Answers 2 while a load is due or a download runs, 1 with a buffer and 0 without one. A failed
// load therefore ends at 0.
int CZMovie::GetLoadState() const {
  if (m_bNeedsLoad || (m_bFromURL && m_nDownloadState == 2)) return 2;
  return m_pBuffer ? 1 : 0;
}

void CZMovie::Load() {
  if (!m_bNeedsLoad) return;
  // Cleared before the attempt, so a load that fails is not repeated on every call. Changing the
  // name, the URL or the source sets it again.
  m_bNeedsLoad = false;
  if (m_bFromURL)
    LoadFromURL();
  else
    LoadFromFile();
}

bool CZMovie::HasPixels() {
  return m_pBuffer && m_pBuffer->IsValid();
}
int32_t CZMovie::GetWidth() const {
  return m_pBuffer ? m_pBuffer->GetWidth() : 0;
}
int32_t CZMovie::GetHeight() const {
  return m_pBuffer ? m_pBuffer->GetHeight() : 0;
}

bool CZMovie::BindTexture(IZGraphPort3D* pPort, bool /*bMipmapped*/) {
  if (!m_pBuffer || !pPort) return false;
  bool bAccelerated = pPort->IsAccelerated();
  // A reference to the slot, so the id stored below lands in m_nTextures. If creation fails the
  // slot stays at -1 and the next bind tries again.
  int32_t& nId = m_nTextures[bAccelerated ? 1 : 0];
  int32_t w = m_pBuffer->GetTextureWidth();
  int32_t h = m_pBuffer->GetTextureHeight();
  const uint8_t* pPixels = m_pBuffer->GetFramePixels();
  if (w <= 0 || h <= 0 || !pPixels) return false;
  if (nId < 0) {
    int32_t n = bAccelerated ? pPort->CreateTexture(w, h, pPixels) : pPort->CreateTextureSw(w, h, pPixels);
    if (n == -1) return false;
    nId = n;
  } else {
    // Every bind uploads the current frame.
    pPort->UpdateTexture(nId, w, h, pPixels);
  }
  pPort->BindTexture(nId);
  return true;
}

void CZMovie::SampleColor(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear, CZColor& out,
                          bool& bHasAlpha) const {
  bHasAlpha = false;
  const uint8_t* pPixels = m_pBuffer ? m_pBuffer->GetFramePixels() : nullptr;
  const int32_t w = m_pBuffer ? m_pBuffer->GetTextureWidth() : 0;
  const int32_t h = m_pBuffer ? m_pBuffer->GetTextureHeight() : 0;
  if (!pPixels || w <= 0 || h <= 0) {
    // Without a frame the sample is opaque white.
    out.Set(1.0f, 1.0f, 1.0f, 1.0f);
    return;
  }
  // Frame texels are alpha, red, green, blue: the colour bytes read as opaque RGB.
  SZTexelView view;
  // Starting one byte in skips the first alpha, and the step of 4 skips the others: texel 1 has
  // its red at byte 5 of the frame and its green at byte 6. The row step is widened to 64 bits
  // before the multiplication so that it cannot overflow.
  view.pFirst = pPixels + 1;
  view.nWidth = w;
  view.nHeight = h;
  view.nPixelStep = 4;
  view.nRowStep = int64_t(w) * 4;
  view.nFormat = kZPixelRGB;
  ZSampleTexels(view, u, v, bRepeatU, bRepeatV, bBilinear, out, nullptr);
}

void CZMovie::DrawPixels(tagSZDisplayOptions*, IZGraphPort3D* pPort, const CZVector3& rasterPoint) {
  const uint8_t* pPixels = m_pBuffer ? m_pBuffer->GetFramePixels() : nullptr;
  if (!pPort || !pPixels) return;
  const int32_t w = m_pBuffer->GetTextureWidth();
  const int32_t h = m_pBuffer->GetTextureHeight();
  if (w <= 0 || h <= 0) return;
  // The movie answers code 2: the frame's colour bytes without alpha, rows unpadded.
  const size_t nPixels = size_t(w) * size_t(h);
  // Four bytes per pixel become three: a 320 by 240 frame shrinks from 307200 to 230400 bytes. The
  // member vector is reused from frame to frame and is freed in DeleteBuffer.
  m_DrawPixels.resize(nPixels * 3);
  uint8_t* pOut = m_DrawPixels.data();
  for (size_t i = 0; i < nPixels; ++i, pPixels += 4, pOut += 3) {
    pOut[0] = pPixels[1];
    pOut[1] = pPixels[2];
    pOut[2] = pPixels[3];
  }
  pPort->DrawPixels(w, h, m_DrawPixels.data(), GetPixelFormat(), rasterPoint);
}

void CZMovie::UnbindTexture(IZGraphPort3D* pPort, bool) {
  // Acts only when this kind of port has a texture id, which BindTexture creates.
  if (m_pBuffer && pPort && m_nTextures[pPort->IsAccelerated() ? 1 : 0] >= 0) pPort->UnbindTexture();
}

// Sources.

void CZMovie::SetURL(const char* szURL) {
  if (m_URL.Equals(szURL ? szURL : "")) return;
  m_URL.AssignText(szURL);
  BumpChangeCounter();
  // In URL mode the name follows the address, so one ending in "/b.gif" names the movie "b.gif".
  // Nothing is reloaded here; ChangeURL does that.
  if (m_bFromURL) SetName(FileNamePart(m_URL.GetText()));
}

void CZMovie::ChangeURL(const char* szURL) {
  // Tested here as well as in SetURL, which does not report whether anything changed; an equal
  // address must not throw away a loaded movie.
  if (m_URL.Equals(szURL ? szURL : "")) return;
  SetURL(szURL);
  Unload();
  m_bNeedsLoad = true;
}

void CZMovie::SetFromURL(bool bFromURL) {
  if (bFromURL == m_bFromURL) return;
  m_bFromURL = bFromURL;
  BumpChangeCounter();
  if (m_bFromURL) SetName(FileNamePart(m_URL.GetText()));
  Unload();
  m_bNeedsLoad = true;
}

void CZMovie::SetNameAndReload(const char* szName) {
  CZString name(FileNamePart(szName));
  if (name.Equals(GetName())) return;
  SetName(name.GetText());
  // The stored bytes are dropped along with the buffer because WriteMovieData prefers them to the
  // file and would otherwise save the old movie under the new name.
  Unload();
  // The movie now comes from the named file.
  std::vector<uint8_t>().swap(m_StoredBytes);
  m_bNeedsLoad = true;
}

// Without a buffer this call and the three after it do nothing, and the request is not remembered
// for a movie that loads later.
void CZMovie::Play() {
  if (m_pBuffer) m_pBuffer->Play();
}
void CZMovie::Stop() {
  if (m_pBuffer) m_pBuffer->Stop();
}
void CZMovie::Pause() {
  if (m_pBuffer) m_pBuffer->Pause();
}
void CZMovie::Resume() {
  if (m_pBuffer) m_pBuffer->Resume();
}

// Parameters.

uint32_t CZMovie::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamMovieName:
    case kZParamMovieURL:
      return kZValueString;
    case kZParamMovieWidth:
    case kZParamMovieHeight:
    case kZParamMoviePriority:
      return kZValueLong;
    case kZParamMovieDuration:
      return kZValueFloat;
    case kZParamMoviePhased:
    case kZParamMovieFromURL:
      return kZValueBool;
    default:
      return CZImageMap::GetParamType(nParamID);
  }
}

// Name and URL take turns: only the one that belongs to the current source can be written.
// SetParamString ignores the other in the same way.
bool CZMovie::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamMovieName:
      return !m_bFromURL;
    case kZParamMovieURL:
      return m_bFromURL;
    case kZParamMovieWidth:
    case kZParamMovieHeight:
    case kZParamMovieDuration:
      return false;
    case kZParamMoviePhased:
    case kZParamMoviePriority:
    case kZParamMovieFromURL:
      return true;
    default:
      return CZImageMap::IsParamWritable(nParamID);
  }
}

bool CZMovie::IsParamAnimatable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamMovieName:
    case kZParamMovieFromURL:
    case kZParamMovieURL:
      return true;
    case kZParamMovieWidth:
    case kZParamMovieHeight:
    case kZParamMovieDuration:
    case kZParamMoviePhased:
    case kZParamMoviePriority:
      return false;
    default:
      return CZImageMap::IsParamAnimatable(nParamID);
  }
}

bool CZMovie::GetParamBool(int32_t nParamID) {
  // Asks SupportsLoadPhase and not the mask, so a movie from a URL answers false even when its
  // phase bit is set.
  if (nParamID == kZParamMoviePhased) return SupportsLoadPhase(2);
  if (nParamID == kZParamMovieFromURL) return m_bFromURL;
  return CZImageMap::GetParamBool(nParamID);
}

void CZMovie::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamMoviePhased) {
    uint8_t nMask = GetLoadPhaseMask();
    // Phase 2 is bit 1 << 2 = 4: a mask of 3 becomes 7 when switched on, and 7 becomes 3 when
    // switched off. The other phases keep their bits.
    SetLoadPhaseMask(bValue ? static_cast<uint8_t>(nMask | 4) : static_cast<uint8_t>(nMask & ~4));
  } else if (nParamID == kZParamMovieFromURL) {
    SetFromURL(bValue);
  } else {
    CZImageMap::SetParamBool(nParamID, bValue);
  }
}

int32_t CZMovie::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamMovieWidth) return GetWidth();
  if (nParamID == kZParamMovieHeight) return GetHeight();
  if (nParamID == kZParamMoviePriority) return m_nPriority;
  return CZImageMap::GetParamLong(nParamID, nSpace);
}

void CZMovie::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamMoviePriority)
    m_nPriority = nValue;
  else if (nParamID != kZParamMovieWidth && nParamID != kZParamMovieHeight)
    CZImageMap::SetParamLong(nParamID, nSpace, nValue);
}

float CZMovie::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamMovieDuration) return m_pBuffer ? m_pBuffer->GetDuration() : 0.0f;
  return CZImageMap::GetParamFloat(nParamID, nSpace);
}

void CZMovie::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  if (nParamID != kZParamMovieDuration) CZImageMap::SetParamFloat(nParamID, nSpace, fValue);
}

const char* CZMovie::GetParamString(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamMovieName) return GetName();
  if (nParamID == kZParamMovieURL) return m_URL.GetText();
  return CZImageMap::GetParamString(nParamID, nSpace);
}

void CZMovie::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParamMovieName) {
    if (!m_bFromURL) SetNameAndReload(szValue);
  } else if (nParamID == kZParamMovieURL) {
    if (m_bFromURL) ChangeURL(szValue);
  } else {
    CZImageMap::SetParamString(nParamID, nSpace, szValue);
  }
}

// Stream.

int CZMovie::ReadMovieData(CZIStream& stream) {
  int32_t nCount = 0;
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Older streams hold the extension between the count and the bytes in place of a kind index. It
  // must be read even when the count is 0, or what follows would be read from the wrong position.
  if (stream.IsVersionOlderThan(1, 0, 832)) {
    CZString ext;
    nResult = ext.Read(stream);
    if (nResult < 0) return nResult;
    static const struct {
      const char* szExt;
      int32_t nKind;
    } kTable[] = {{".mov", 5}, {".avi", 6}, {".mpg", 7}, {".swf", 8}};
    for (const auto& row : kTable)
      if (std::strncmp(ext.GetText(), row.szExt, 4) == 0) m_nKind = row.nKind;
  }
  std::vector<uint8_t>().swap(m_StoredBytes);
  if (nCount <= 0) return kZOk;
  // Checked before any memory is taken: a count of 1000 with 10 bytes left is a read error, not a
  // large allocation.
  if (nCount > stream.GetBytesLeft()) return kZReadError;
  const uint8_t* pBytes = stream.GetDataPointer(nCount);
  if (!pBytes) return stream.Skip(nCount);
  // Kept even when this machine cannot play them: a world saved again keeps its movie.
  m_StoredBytes.assign(pBytes, pBytes + nCount);
  // A movie this machine cannot play leaves the map without one; the stream reads on.
  LoadFromMemory(nCount, pBytes, m_nKind);
  return kZOk;
}

int CZMovie::WriteMovieData(CZOStream& stream) {
  // The bytes read from the stream, else those of the local file of the name.
  std::vector<uint8_t> file;
  const std::vector<uint8_t>* pBytes = &m_StoredBytes;
  // If neither source has bytes, or the file cannot be read, the empty stored vector is written as
  // a count of 0, which ReadMovieData accepts as no movie.
  if (m_StoredBytes.empty() && ReadLocalFile(file)) pBytes = &file;
  int nResult = stream.WriteInt32(static_cast<int32_t>(pBytes->size()));
  if (nResult >= 0 && !pBytes->empty())
    nResult = stream.WriteBytes(pBytes->data(), static_cast<int32_t>(pBytes->size()));
  return nResult;
}

bool CZMovie::ReadLocalFile(std::vector<uint8_t>& out) const {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr || !*GetName()) return false;
  CZFileSpec spec;
  pMgr->GetFileSpec(GetName(), &spec);
  CZIFileStream file;
  if (!spec.IsValid() || file.Open(spec) < 0) return false;
  const int64_t nSize = file.GetBytesLeft();
  // The count is an int32 in the stream.
  if (nSize <= 0 || nSize > INT32_MAX) return false;
  out.resize(static_cast<size_t>(nSize));
  return file.ReadBytes(out.data(), static_cast<int32_t>(nSize)) >= 0;
}

int CZMovie::ReadData(CZIStream& stream) {
  Unload();
  std::vector<uint8_t>().swap(m_StoredBytes);
  int nResult = CZImageMap::ReadData(stream);
  if (nResult < 0) return nResult;
  // Streams before 1.0.820 carry only an address, and only in mode 2. Those from 820 up to 831
  // have the URL flag but no kind index, which begins with 832.
  if (stream.IsVersionOlderThan(1, 0, 820)) {
    if (stream.GetStreamMode() != 2) return kZOk;
    CZString url;
    nResult = url.Read(stream);
    if (nResult < 0) return nResult;
    // Set before SetURL, which takes the name from the address only in URL mode.
    m_bFromURL = true;
    SetURL(url.GetText());
    return kZOk;
  }
  int32_t nKind = m_nKind;
  if (!stream.IsVersionOlderThan(1, 0, 832)) {
    nResult = stream.ReadIndex(kKindRange, nKind);
    if (nResult < 0) return nResult;
  }
  m_nKind = nKind;
  nResult = stream.ReadBool(m_bFromURL);
  if (nResult < 0) return nResult;
  if (m_bFromURL || stream.GetStreamMode() == 1) {
    nResult = m_URL.Read(stream);
    if (nResult < 0) return nResult;
  }
  if (!m_bFromURL && stream.GetStreamMode() == 2 && !SupportsLoadPhase(2)) {
    nResult = ReadMovieData(stream);
    // Stops a later Load from looking for a file of the same name and unloading the movie just
    // read.
    if (nResult >= 0) m_bNeedsLoad = false;
  }
  return nResult;
}

// The order and the conditions mirror ReadData: kind, URL flag, address, then inline bytes. Change
// both together. Each step runs only if the one before it succeeded.
int CZMovie::WriteData(CZOStream& stream) {
  int nResult = CZImageMap::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteIndex(kKindRange, static_cast<uint32_t>(m_nKind));
  if (nResult >= 0) nResult = stream.WriteBool(m_bFromURL);
  if (nResult >= 0 && (m_bFromURL || stream.GetStreamMode() == 1)) nResult = m_URL.Write(stream);
  if (nResult >= 0 && !m_bFromURL && stream.GetStreamMode() == 2 && !SupportsLoadPhase(2))
    nResult = WriteMovieData(stream);
  return nResult;
}

int CZMovie::WritePhaseData(CZOStream& stream, int nPhase, int32_t, int32_t, void* pData) {
  // pData must be null or point to a bool. It is filled in before the phase is tested, so the
  // caller gets the answer for other phases too.
  if (pData) *static_cast<bool*>(pData) = m_nKind != kZMovieAVI && m_nKind != kZMovieScripted;
  if (nPhase != 2) return kZNothingToDo;
  return WriteMovieData(stream);
}

// Reads what WritePhaseData wrote for phase 2. The map is marked loaded only on success, so a
// failed read leaves m_bNeedsLoad as it was unless the bytes had already reached LoadFromMemory.
int CZMovie::ReadPhaseData(CZIStream& stream, int nPhase, int32_t, int32_t) {
  if (nPhase != 2) return kZNothingToDo;
  int nResult = ReadMovieData(stream);
  if (nResult >= 0) {
    m_bNeedsLoad = false;
    SetLoaded();
  }
  return nResult;
}
