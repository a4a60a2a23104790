// The image: a picture whose pixels live in a shared, reference-counted
// texture buffer obtained from the framework by name, so that every image of
// one source shares one pixel block and one set of graph-port textures.
//
// Shared texture buffers by name (served by the viewer manager through the
// framework): an image holds exactly one reference to its buffer while it has
// one. The buffer's name is
//   - the stream image's own name for pixels embedded in the stream,
//   - kZLowResImagePrefix + the name for the thumbnail of a progressive image,
//   - the requested URL for a downloaded picture,
//   - the resolved file path for a local file.
// Graph-port textures are shared through the buffer too: the buffer keeps one
// id and a use count per (accelerated, mip-mapped) pair, and the image that
// drops the last use queues the id for deletion.
#pragma once

#include <cstdint>
#include <vector>

#include "CZColor.h"
#include "CZIdentifiedClass.h"
#include "CZImageBuffer.h"
#include "CZImageMap.h"
#include "CZString.h"
#include "IZDownloadRequester.h"

class CZTextureBuffer;

constexpr int kZChunkImage = 20900;

constexpr int32_t kZParamImageName = 10200000;
constexpr int32_t kZParamImageWidth = 10200002;
constexpr int32_t kZParamImageHeight = 10200003;
constexpr int32_t kZParamImagePhased = 10200012;
constexpr int32_t kZParamImagePriority = 10200014;
constexpr int32_t kZParamImagePixelFormat = 10200015;
constexpr int32_t kZParamImageFromURL = 10200016;
constexpr int32_t kZParamImageURL = 10200017;
constexpr int32_t kZParamImageMeanColor = 10200018;
constexpr int32_t kZParamImageAlphaRange = 10200019;
constexpr int32_t kZParamImageOption = 10200020;

// The shared buffer of a progressive image's thumbnail is this followed by the name.
extern const char* const kZLowResImagePrefix;

// Pixel-block kinds.
constexpr int32_t kZPixelBlockZlib = 3;     // Paeth-filtered pixels, zlib
constexpr int32_t kZPixelBlockEncoded = 4;  // the bytes of an encoded image file

// What a pixel block from a stream may ask for.
constexpr int32_t kZPixelBlockMaxSide = 16384;
constexpr int64_t kZPixelBlockMaxBytes = kZPictureMaxDecodedBytes;

// Width x height x bytes per pixel in 64 bits, or -1 when a side is below 1 or
// above the cap, the code has no byte size, or the size is above the cap.
int64_t ZPixelBlockSize(int32_t nWidth, int32_t nHeight, uint32_t nFormat);
// Inflates a kind-3 block and reverses the row filter into a new[] array of
// exactly nSize bytes. 7; -1 for corrupt data, another length, or a size that
// such a count of compressed bytes can never give (nothing is allocated then).
int ZDecodePixelBlock(const uint8_t* pData, uint32_t nCount, int32_t nWidth, int32_t nHeight,
                      int32_t nBytesPerPixel, uint8_t** ppPixels);
// Filters a scratch copy of the pixels and compresses it at level 9 into pOut. 7 or -1.
int ZEncodePixelBlock(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, int32_t nBytesPerPixel,
                      std::vector<uint8_t>* pOut);

class CZImage : public CZImageMap, public IZDownloadRequester {
  ZDECLARE_CLASS_ID(kZClassImage, CZImageMap)

 public:
  CZImage();
  ~CZImage() override;
  CZImage(const CZImage&) = delete;
  CZImage& operator=(const CZImage&) = delete;

  int GetChunkTag() const override { return kZChunkImage; }
  int GetChunkVersion() const override { return kZChunkImage + 1; }
  void Reset() override;
  bool SupportsLoadPhase(int nPhase) const override;
  bool ParamIDsMatch(int32_t nA, int32_t nB) const override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) override;
  int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) override;

  // Image map.
  bool IsReady() const override;
  bool IsDownloading() const override { return !m_pBuffer && m_nDownloadState == 2; }
  int GetLoadState() const override;
  void Load() override;
  bool HasPixels() override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  uint32_t GetPixelFormat() override;
  float GetMinAlpha() override;
  float GetMaxAlpha() override;
  void GetMeanColor(bool bLoad, CZColor& out) override;
  void SampleColor(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear, CZColor& out,
                   bool& bHasAlpha) const override;
  bool BindTexture(IZGraphPort3D* pPort, bool bMipmapped) override;
  void UnbindTexture(IZGraphPort3D* pPort, bool bMipmapped) override;
  void ReleaseAcceleratedTextures() override;
  void ReleaseUnacceleratedTextures() override;
  void DrawPixels(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort, const CZVector3& rasterPoint) override;
  void Unload() override;
  // A cube map only for six square faces stacked (height = 6 x width).
  bool PrepareCubeMap(IZGraphPort3D* pPort, bool bMipmapped) override;

  // IZDownloadRequester.
  void OnDownloadProgress(float /*fFraction*/) override {}
  void OnDataDownloaded(const CZFileSpec& fileSpec) override;
  void OnDownloadFinished(int32_t nState) override;
  void GetTargetObject(SZEntityAddr* pOutAddr) override;
  void SetLoadedObject(CZObject* /*pObject*/) override {}

  // Binds to the framework, names the image, makes it progressive and loads its file. 7.
  int InitFromFile(IZUniverseMgr* pMgr, const char* szName);
  // The file of the name, found through the framework; a missing file is no error.
  int LoadFromFile();
  // 7 when a shared buffer of the URL is taken, the request's answer otherwise;
  // -8 while a download runs, -1 for an empty or refused URL.
  int StartDownload();

  void SetNameAndReload(const char* szName);
  void SetURL(const char* szURL);
  void ChangeURL(const char* szURL);
  void SetFromURL(bool bFromURL);
  void SetOption(bool bOption);

  // Stream parts, public for the tests and the fixture builders.
  int WriteImageData(CZOStream& stream);
  int ReadImageData(CZIStream& stream);
  int WritePixelBlock(CZOStream& stream);
  int ReadPixelBlock(CZIStream& stream, uint32_t nFormat, float fMinAlpha, float fMaxAlpha);
  // ReadPixelBlock inside a stream: a refused picture is not a damaged stream.
  int ReadStreamPixelBlock(CZIStream& stream, uint32_t nFormat, float fMinAlpha, float fMaxAlpha);
  // Row-major thumbnail pixels of c columns and r rows taken from the buffer.
  void SampleThumbnail(int32_t nColumns, int32_t nRows, std::vector<uint8_t>* pOut) const;
  // The source rows and columns a thumbnail of that size reads.
  static void ThumbnailIndices(int32_t nCount, int32_t nSize, std::vector<int32_t>* pOut);

  CZTextureBuffer* GetTextureBuffer() const { return m_pBuffer; }
  bool IsFromURL() const { return m_bFromURL; }
  const CZString& GetURL() const { return m_URL; }
  const CZString& GetRequestedURL() const { return m_RequestedURL; }
  int32_t GetDownloadState() const { return m_nDownloadState; }
  bool NeedsLoad() const { return m_bNeedsLoad; }
  bool GetOption() const { return m_bOption; }

 private:
  void ReleaseBuffer();
  // Takes one reference that the framework handed out; null leaves the image without.
  void AdoptBuffer(CZTextureBuffer* pBuffer);
  void ReleaseTextures(bool bAccelerated);
  // The id for (port kind, mip-map) after steps shared by binding and cube maps.
  int32_t PrepareTexture(IZGraphPort3D* pPort, bool bMipmapped, bool bCube);
  int ReadOlderImageData(CZIStream& stream, bool bV2);
  // Adopts a buffer made for this image only when its pixels fit the universe's media budget.
  void AdoptNewBuffer(CZTextureBuffer* pBuffer);
  // bOlder: stored under the image's own name; bFourBytes: 4-byte pixels of which RGB is kept.
  int ReadThumbnail(CZIStream& stream, uint32_t nFormat, float fMinAlpha, float fMaxAlpha, bool bOlder,
                    bool bFourBytes);

  CZTextureBuffer* m_pBuffer;  // one reference held
  int64_t m_nMediaBytes = 0;   // counted in the universe's media budget for m_pBuffer
  bool m_bFromURL;
  CZString m_URL;
  bool m_bOption;
  int32_t m_nDownloadState;
  CZString m_RequestedURL;
  bool m_bNeedsLoad;
  int32_t m_nPriority;
  // The pixel format and alpha range of the data part, for the phase-2 pixels.
  uint32_t m_nStreamFormat;
  float m_fStreamMinAlpha;
  float m_fStreamMaxAlpha;
};
