// The picture data maps that materials link: the image map (126) and the
// image (127). This is the interface the material's stages call; the
// pictures themselves (loading, binding, cube maps) are built with the image
// classes.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZDataMap.h"
#include "CZString.h"

class IZGraphPort3D;

constexpr int32_t kZClassImageMap = 126;
constexpr int32_t kZClassImage = 127;

class CZImageMap : public CZDataMap {
 public:
  static constexpr int32_t kClassID = kZClassImageMap;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassImageMap || CZDataMap::IsKindOf(nClassID);
  }

  // Loads the picture when it is not loaded yet.
  virtual void Load() = 0;
  virtual bool HasPixels() = 0;
  // The mean colour of the picture (alpha 1 when it has none).
  virtual void GetMeanColor(bool bLoad, CZColor& out) = 0;
  virtual float GetMinAlpha() = 0;
  virtual float GetMaxAlpha() = 0;
  virtual uint32_t GetPixelFormat() = 0;
  virtual bool BindTexture(IZGraphPort3D* pPort, bool bMipmapped) = 0;
  virtual void UnbindTexture(IZGraphPort3D* pPort, bool bMipmapped) = 0;
  // The texture made for that kind of port, -1 none.
  virtual int32_t GetCachedTexture(bool bAccelerated, bool bMipmapped) = 0;
  // Makes the six-face cube map on the port; false when it cannot.
  virtual bool PrepareCubeMap(IZGraphPort3D* pPort, bool bMipmapped) = 0;
  // Counts changes of the picture; the material's change stamp includes it.
  virtual int32_t GetChangeCounter() const { return m_nChangeCounter; }

  const char* GetName() const { return m_Name.GetText(); }
  // An equal name changes nothing; another one counts as a change.
  void SetName(const char* szName);

  // The name part every image map writes after the entity's data; the reader keeps
  // only the file-name part.
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

 protected:
  void BumpChangeCounter() { ++m_nChangeCounter; }

 private:
  CZString m_Name;
  int32_t m_nChangeCounter = 0;
};
