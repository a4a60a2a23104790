// The picture data maps that materials and image objects use: the image map
// (126) is the interface of every map that can be shown as a picture (the
// image, the movie frame, the 2D text); the image (127) is the picture itself.
// The map keeps the graph-port textures made for it, one per (accelerated
// port, mip-mapped) pair.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZDataMap.h"
#include "CZString.h"

class CZVector3;
class IZGraphPort3D;
struct tagSZDisplayOptions;

constexpr int32_t kZClassImageMap = 126;
constexpr int32_t kZClassImage = 127;

class CZImageMap : public CZDataMap {
 public:
  static constexpr int32_t kClassID = kZClassImageMap;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassImageMap || CZDataMap::IsKindOf(nClassID);
  }

  // Load state: the picture is there to show, or is being fetched; 2 a load is
  // due or running, 1 loaded, 0 nothing.
  virtual bool IsReady() const { return false; }
  virtual bool IsDownloading() const { return false; }
  virtual int GetLoadState() const { return 0; }
  // Loads the picture when it is not loaded yet.
  virtual void Load() = 0;
  virtual bool HasPixels() = 0;
  virtual int32_t GetWidth() const { return 0; }
  virtual int32_t GetHeight() const { return 0; }
  virtual int32_t GetOriginX() const { return 0; }
  virtual int32_t GetOriginY() const { return 0; }
  virtual uint32_t GetPixelFormat() = 0;
  virtual float GetMinAlpha() = 0;
  virtual float GetMaxAlpha() = 0;
  // The mean colour of the picture (alpha 1 when it has none).
  virtual void GetMeanColor(bool bLoad, CZColor& out) = 0;
  // A colour lookup on the CPU; nothing is written without a picture.
  virtual void SampleColor(float /*u*/, float /*v*/, bool /*bRepeatU*/, bool /*bRepeatV*/, bool /*bBilinear*/,
                           CZColor& /*out*/, bool& /*bHasAlpha*/) const {}
  virtual bool BindTexture(IZGraphPort3D* pPort, bool bMipmapped) = 0;
  virtual void UnbindTexture(IZGraphPort3D* pPort, bool bMipmapped) = 0;
  // Let go of the cached textures of one port kind; the base queues every id
  // for deletion, without use counting.
  virtual void ReleaseAcceleratedTextures();
  virtual void ReleaseUnacceleratedTextures();
  virtual void ApplyDrawColor(IZGraphPort3D* /*pPort*/) {}
  virtual void DrawPixels(tagSZDisplayOptions* /*pOptions*/, IZGraphPort3D* /*pPort*/,
                          const CZVector3& /*rasterPoint*/) {}
  // Back to no pixels; the base only lets go of the cached textures.
  virtual void Unload() { ReleaseCachedTextures(); }

  // The texture made for that kind of port, -1 none.
  virtual int32_t GetCachedTexture(bool bAccelerated, bool bMipmapped) {
    return m_nTextures[bAccelerated ? 1 : 0][bMipmapped ? 1 : 0];
  }
  void SetCachedTexture(bool bAccelerated, bool bMipmapped, int32_t nID) {
    m_nTextures[bAccelerated ? 1 : 0][bMipmapped ? 1 : 0] = nID;
  }
  // Asked by the viewer manager when a graph port goes away, and on unload.
  void ReleaseCachedTextures();
  // Makes the six-face cube map on the port; false when it cannot.
  virtual bool PrepareCubeMap(IZGraphPort3D* /*pPort*/, bool /*bMipmapped*/) { return false; }
  // Counts changes of the picture; the material's change stamp includes it.
  virtual int32_t GetChangeCounter() const { return m_nChangeCounter; }

  const char* GetName() const { return m_Name.GetText(); }
  // An equal name changes nothing; another one counts as a change.
  void SetName(const char* szName) override;

  // Materials let go of this map, the name is cleared and the change counted.
  void Reset() override;
  // The name part every image map writes after the entity's data; the reader keeps
  // only the file-name part.
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

 protected:
  void BumpChangeCounter() { ++m_nChangeCounter; }
  bool HasCachedTexture(bool bAccelerated) const {
    int n = bAccelerated ? 1 : 0;
    return m_nTextures[n][0] != -1 || m_nTextures[n][1] != -1;
  }

 private:
  CZString m_Name;
  int32_t m_nChangeCounter = 0;
  int32_t m_nTextures[2][2] = {{-1, -1}, {-1, -1}};  // [accelerated][mip-mapped]
};

// What follows the last '/', ':' or '\\' of a path or URL.
const char* ZFindFileNameStart(const char* szPath);
