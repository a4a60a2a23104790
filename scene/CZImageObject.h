// An object that shows an image map at its natural pixel size, always facing the
// camera: pinned to the screen (its state follows the camera) or anchored in the
// scene (its screen position follows its state). The viewer realigns it with its
// camera before drawing it (DrawScreenAligned); it draws in its gizmo drawing.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZUnitObject.h"
#include "CZVector2.h"
#include "CZVector3.h"

class CZCamera;
class CZImageMap;
class IZGraphPort3D;

constexpr int32_t kZClassImageObject = 19;
constexpr int kZChunkImageObject = 3300;

constexpr int32_t kZParamImgObjAnchored = 30500000;
constexpr int32_t kZParamImgObjDepthOffset = 30500001;
constexpr int32_t kZParamImgObjScreenPos = 30500002;
constexpr int32_t kZParamImgObjHAlign = 30500003;
constexpr int32_t kZParamImgObjVAlign = 30500004;
constexpr int32_t kZParamImgObjCurrentDepth = 30500005;
constexpr int32_t kZParamImgObjRealDepth = 30500006;

class CZImageObject : public CZUnitObject {
  ZDECLARE_CLASS_ID(kZClassImageObject, CZUnitObject)

 public:
  CZImageObject();
  ~CZImageObject() override;
  CZImageObject(const CZImageObject&) = delete;
  CZImageObject& operator=(const CZImageObject&) = delete;

  int GetChunkTag() const override { return kZChunkImageObject; }
  int GetChunkVersion() const override { return kZChunkImageObject + 1; }
  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return false; }
  bool IsImageObject() const override { return true; }
  const CZBox3D* GetBBox() override;
  const float* GetBSphere() override;
  bool CanTranslate() override { return m_bAnchored; }
  bool CanRotate() override { return false; }
  bool CanScale() override { return false; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  // Brings the object into line with the camera that is about to draw it.
  void DrawScreenAligned(CZCamera* pCamera, IZGraphPort3D* pPort);
  // The picture's rectangle in the object's local frame; false (zero corners) when
  // the camera or the port gives no pixel size.
  bool GetCorners(CZCamera* pCamera, IZGraphPort3D* pPort, CZVector3& first, CZVector3& second);
  void UpdateBounds(CZCamera* pCamera, IZGraphPort3D* pPort);

  // The object becomes an owner of the map; null detaches.
  void SetImage(CZImageMap* pImage);
  void DetachImage();
  // The map leaves the object without the object touching the map's owner list
  // (the map is resetting and walks that list).
  void ForgetImage(CZImageMap* pImage);
  CZImageMap* GetImage() const { return m_pImage; }

  void SetAnchored(bool bAnchored);
  void SetRealDepth(bool bRealDepth);
  void SetAlignment(int32_t nHorizontal, int32_t nVertical);
  void SetScreenPosition(const CZVector2& position);
  void SetDepthOffset(float fOffset);
  bool IsAnchored() const { return m_bAnchored; }
  bool HasRealDepth() const { return m_bRealDepth; }
  const CZVector2& GetScreenPosition() const { return m_ScreenPosition; }
  float GetDepthOffset() const { return m_fDepthOffset; }
  float GetCurrentDepth() const { return m_fCurrentDepth; }
  int32_t GetHAlign() const { return m_nHAlign; }
  int32_t GetVAlign() const { return m_nVAlign; }
  bool AreBoundsStale() const { return m_bBoundsStale; }
  // False while the anchor lies level with or behind the camera: nothing is drawn then.
  bool IsInFront() const { return m_bInFront; }

 private:
  CZImageMap* m_pImage;  // shared; the object is one of its owners
  bool m_bAnchored;
  bool m_bRealDepth;
  CZVector2 m_ScreenPosition;
  float m_fDepthOffset;
  float m_fCurrentDepth;
  int32_t m_nHAlign;
  int32_t m_nVAlign;
  bool m_bBoundsStale;
  bool m_bInFront;
  CZBox3D m_Box;
  float m_fSphere[5];  // centre, radius, radius squared
};
