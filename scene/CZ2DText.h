// A line of text as an image map: rendered lazily into a 1-bit font bitmap through the
// installed text rasterizer, drawn by image objects in its own colour, never a texture.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZImageMap.h"
#include "CZString.h"

class CZFontBitmap;
class CZVector3;
struct tagSZDisplayOptions;

constexpr int32_t kZClass2DText = 129;
constexpr int kZChunk2DText = 20904;

constexpr int32_t kZParam2DTextText = 10220000;
constexpr int32_t kZParam2DTextFontName = 10220001;
constexpr int32_t kZParam2DTextPointSize = 10220002;
constexpr int32_t kZParam2DTextStyle = 10220003;
constexpr int32_t kZParam2DTextColor = 10220004;

// Sizes a rendering may ask of the rasterizer; the stored size is kept as set.
constexpr int32_t kZ2DTextMinPoints = 1;
constexpr int32_t kZ2DTextMaxPoints = 1000;

class CZ2DText : public CZImageMap {
  ZDECLARE_CLASS_ID(kZClass2DText, CZImageMap)

 public:
  CZ2DText();
  ~CZ2DText() override;
  CZ2DText(const CZ2DText&) = delete;
  CZ2DText& operator=(const CZ2DText&) = delete;

  int GetChunkTag() const override { return kZChunk2DText; }
  int GetChunkVersion() const override { return kZChunk2DText + 1; }

  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Image map.
  void Load() override;
  bool HasPixels() override { return m_pBitmap != nullptr; }
  void GetMeanColor(bool bLoad, CZColor& out) override;
  float GetMinAlpha() override { return 1.0f; }
  float GetMaxAlpha() override { return 1.0f; }
  uint32_t GetPixelFormat() override { return 8; }  // luminance
  bool BindTexture(IZGraphPort3D*, bool) override { return false; }
  void UnbindTexture(IZGraphPort3D*, bool) override {}
  int32_t GetCachedTexture(bool, bool) override { return -1; }
  bool PrepareCubeMap(IZGraphPort3D*, bool) override { return false; }

  bool IsReady() const override { return m_pBitmap != nullptr; }
  bool IsDownloading() const override { return false; }
  // 2 while a rendering is due, else 1 with a bitmap and 0 without.
  int GetLoadState() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  int32_t GetOriginX() const override;
  int32_t GetOriginY() const override;
  // The text's colour wherever it is sampled.
  void SampleColor(float u, float v, bool bRepeatU, bool bRepeatV, bool bBilinear, CZColor& out,
                   bool& bHasAlpha) const override;
  void SampleColor(CZColor& out, bool& bHasAlpha) const {
    SampleColor(0, 0, false, false, false, out, bHasAlpha);
  }
  void ApplyDrawColor(IZGraphPort3D* pPort) override;
  void DrawPixels(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort, const CZVector3& rasterPoint) override;
  // Drops the bitmap; the next Load renders again only when a rendering is due.
  void Unload() override;

  void SetText(const char* szText);
  void SetFontName(const char* szName);
  void Render();
  // Copying onto itself clears it.
  virtual void CopyTextFrom(const CZ2DText* pOther);

  const char* GetText() const { return m_Text.GetText(); }
  const char* GetFontName() const { return m_FontName.GetText(); }
  int32_t GetStyle() const { return m_nStyle; }
  int32_t GetPointSize() const { return m_nPointSize; }
  const CZColor& GetColor() const { return m_Color; }
  const CZFontBitmap* GetBitmap() const { return m_pBitmap; }
  bool NeedsLoad() const { return m_bNeedsLoad; }

 private:
  void DeleteBitmap();

  CZString m_Text;
  CZString m_FontName;
  int32_t m_nStyle = 0;
  int32_t m_nPointSize = 8;
  CZColor m_Color{1.0f, 1.0f, 1.0f, 1.0f};
  CZFontBitmap* m_pBitmap = nullptr;  // owned
  bool m_bNeedsLoad = true;
};
