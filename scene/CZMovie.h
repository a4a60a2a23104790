// The movie map: a picture whose pixels are the current frame of a movie that
// its movie buffer plays; every bind uploads the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "CZColor.h"
#include "CZIdentifiedClass.h"
#include "CZImageMap.h"
#include "CZString.h"
#include "IZDownloadRequester.h"

class IZGraphPort3D;
class IZMovieBuffer;

constexpr int32_t kZClassMovie = 128;
constexpr int kZChunkMovie = 20902;

constexpr int32_t kZParamMovieName = 10210000;
constexpr int32_t kZParamMovieWidth = 10210002;
constexpr int32_t kZParamMovieHeight = 10210003;
constexpr int32_t kZParamMovieDuration = 10210004;
constexpr int32_t kZParamMoviePhased = 10210005;
constexpr int32_t kZParamMoviePriority = 10210006;
constexpr int32_t kZParamMovieFromURL = 10210007;
constexpr int32_t kZParamMovieURL = 10210008;

// Movie kinds.
constexpr int32_t kZMovieQuickTime = 5;
constexpr int32_t kZMovieAVI = 6;
constexpr int32_t kZMovieMPEG = 7;
constexpr int32_t kZMovieScripted = 8;  // read and written, never played
constexpr int32_t kZMovieGIF = 9;

class CZMovie : public CZImageMap, public IZDownloadRequester {
  ZDECLARE_CLASS_ID(kZClassMovie, CZImageMap)

 public:
  CZMovie();
  ~CZMovie() override;

  void Reset() override;
  bool SupportsLoadPhase(int nPhase) const override;
  int GetChunkTag() const override { return kZChunkMovie; }
  int GetChunkVersion() const override { return kZChunkMovie + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) override;
  int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) override;

  // Image-map operations.
  bool IsReady() const override { return m_pBuffer != nullptr; }
  bool IsDownloading() const override { return !m_pBuffer && m_nDownloadState == 2; }
  int GetLoadState() const override;
  // Loads when a load is pending (a new source or construction).
  void Load() override;
  bool HasPixels() override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  uint32_t GetPixelFormat() override { return 2; }
  float GetMinAlpha() override { return 1.0f; }
  float GetMaxAlpha() override { return 1.0f; }
  void GetMeanColor(bool /*bLoad*/, CZColor& out) override { out.Set(1.0f, 1.0f, 1.0f, 1.0f); }
  // The current frame's colour at (u, v) over the texture; white without a frame.
  void SampleColor(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear, CZColor& out,
                   bool& bHasAlpha) const override;
  // The current frame as a block of opaque pixels (code 2) at the raster point.
  void DrawPixels(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort, const CZVector3& rasterPoint) override;
  // Uploads the current frame; false without a frame. The mip-map flag is not used.
  bool BindTexture(IZGraphPort3D* pPort, bool bMipmapped) override;
  void UnbindTexture(IZGraphPort3D* pPort, bool bMipmapped) override;
  int32_t GetCachedTexture(bool bAccelerated, bool /*bMipmapped*/) override {
    return m_nTextures[bAccelerated ? 1 : 0];
  }
  // A movie is never a cube map.
  bool PrepareCubeMap(IZGraphPort3D* /*pPort*/, bool /*bMipmapped*/) override { return false; }
  void Unload() override;
  // The movie keeps one texture per port kind of its own: the viewer manager
  // releases them through these when a port goes away.
  void ReleaseAcceleratedTextures() override;
  void ReleaseUnacceleratedTextures() override;
  void ReleaseCachedTextures();

  // The kind of a name's extension (from its last dot, compared over the
  // listed extension's length without regard to case), or -1, leaving the kind.
  static int32_t KindOfExtension(const char* szText);
  int SetKindFromExtension(const char* szText);

  // IZDownloadRequester: a GIF fetched through the browser.
  void OnDownloadProgress(float /*fFraction*/) override {}
  void OnDataDownloaded(const CZFileSpec& fileSpec) override;
  void OnDownloadFinished(int32_t nState) override;
  void GetTargetObject(SZEntityAddr* pOutAddr) override;
  void SetLoadedObject(CZObject* /*pObject*/) override {}
  int32_t GetDownloadState() const { return m_nDownloadState; }

  int LoadFromMemory(int32_t nCount, const uint8_t* pBytes, int32_t nKind);
  int LoadFromFile();
  int LoadFromURL();

  void SetURL(const char* szURL);
  void ChangeURL(const char* szURL);
  void SetFromURL(bool bFromURL);
  // The name keeps only its file-name part, so it always names a file in the stream's folder.
  void SetNameAndReload(const char* szName);

  // Forwarding; nothing without a buffer.
  void Play();
  void Stop();
  void Pause();
  void Resume();

  IZMovieBuffer* GetBuffer() const { return m_pBuffer; }
  int32_t GetKind() const { return m_nKind; }
  void SetKind(int32_t nKind) { m_nKind = nKind; }
  bool IsFromURL() const { return m_bFromURL; }
  const CZString& GetURL() const { return m_URL; }
  bool NeedsLoad() const { return m_bNeedsLoad; }
  const std::vector<uint8_t>& GetStoredBytes() const { return m_StoredBytes; }

 private:
  int AdoptBuffer(IZMovieBuffer* pBuffer, int nResult);
  void DeleteBuffer();
  int ReadMovieData(CZIStream& stream);
  int WriteMovieData(CZOStream& stream);
  bool ReadLocalFile(std::vector<uint8_t>& out) const;

  // The embedded bytes as the stream gave them, written back when the world is saved.
  std::vector<uint8_t> m_StoredBytes;
  std::vector<uint8_t> m_DrawPixels;  // the frame converted for DrawPixels, kept between draws
  IZMovieBuffer* m_pBuffer;           // owned
  int64_t m_nMediaBytes = 0;          // counted in the universe's media budget for m_pBuffer
  CZString m_URL;
  int32_t m_nKind;
  bool m_bFromURL;
  int32_t m_nDownloadState;
  bool m_bNeedsLoad;
  int32_t m_nTextures[2];  // by port kind (software, accelerated); -1 none
  int32_t m_nPriority;
};
