// How a material's texture image is applied: on or off, how its colour
// combines with the material's, wrapping, filtering, mip-mapping, the
// texture-coordinate mode and a 2D transform of the coordinates. The record
// is a member of its material, which offers it every parameter id first.
#pragma once

#include <cstdint>

#include "CZMatrix3.h"
#include "CZVector2.h"

class CZIStream;
class CZOStream;
class IZGraphPort3D;

constexpr int32_t kZParamTexEnabled = 20001500;
constexpr int32_t kZParamTexBlendMode = 20001501;
constexpr int32_t kZParamTexRepeatU = 20001502;
constexpr int32_t kZParamTexRepeatV = 20001503;
constexpr int32_t kZParamTexSphereMapping = 20001504;
constexpr int32_t kZParamTexOffset = 20001505;
constexpr int32_t kZParamTexRotation = 20001506;
constexpr int32_t kZParamTexScale = 20001507;
constexpr int32_t kZParamTexLinearFiltering = 20001508;
constexpr int32_t kZParamTexMipmapping = 20001509;
constexpr int32_t kZParamTexMappingMode = 20001510;
constexpr int32_t kZParamTexSecondMode = 20001511;

constexpr int32_t kZTexBlendModulate = 0;
constexpr int32_t kZTexBlendReplace = 1;
constexpr int32_t kZTexBlendDecal = 2;
constexpr int32_t kZTexMappingSphere = 4;

struct SZTextureLayer {
  SZTextureLayer();

  // Whether the id is one of the layer's.
  static bool IsLayerParam(int32_t nParamID) {
    return nParamID >= kZParamTexEnabled && nParamID <= kZParamTexSecondMode;
  }
  // The type code of a layer id (1 bool, 2 float, 3 long, 14 2-vector), 0 for others.
  static uint32_t GetParamType(int32_t nParamID);
  // Each answers true when the id is the layer's (the value is then handled).
  bool GetParamBool(int32_t nParamID, bool& bOut) const;
  bool SetParamBool(int32_t nParamID, bool bValue);
  bool GetParamLong(int32_t nParamID, int32_t& nOut) const;
  bool SetParamLong(int32_t nParamID, int32_t nValue);
  bool GetParamFloat(int32_t nParamID, float& fOut) const;
  bool SetParamFloat(int32_t nParamID, float fValue);
  bool GetParamVct2(int32_t nParamID, CZVector2& out) const;
  bool SetParamVct2(int32_t nParamID, const CZVector2& value);

  void SetScale(const CZVector2& scale);
  void CopyFrom(const SZTextureLayer& other);

  // After the material has bound its texture image.
  void SetupTextureStage(IZGraphPort3D* pPort, bool bMipmapped) const;
  void RestoreTextureStage(IZGraphPort3D* pPort) const;

  void UpdateMatrix();
  void TransformUV(const CZVector2& in, CZVector2& out);
  // The texture coordinate and its two derivative vectors (A, C) and (B, D)
  // carried by the transform: out4 is first x, first y, second x, second y.
  void TransformUVWithDerivatives(const CZVector2& uv, const float derivatives[4], CZVector2& outUV,
                                  float out4[4]);

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);
  int ReadBefore805(CZIStream& stream);
  int ReadUpTo800(CZIStream& stream);

  uint8_t m_bEnabled;
  int32_t m_nBlendMode;
  uint8_t m_bRepeatU;
  uint8_t m_bRepeatV;
  uint8_t m_bLinearFiltering;
  int32_t m_nMappingMode;
  int32_t m_nSecondMode;
  uint8_t m_bMipmapping;
  CZVector2 m_Offset;
  float m_fRotation;
  CZVector2 m_Scale;
  CZMatrix3 m_Matrix;
  uint8_t m_bMatrixStale;
  int32_t m_nChangeCounter;

 private:
  int ReadOld(CZIStream& stream, bool bForceLinear);
  void StoreBlendModeRead(uint32_t nMode);
};
