/*
 * Keeps the settings by which a texture is applied and moves them three ways: through typed
 * parameter accessors, to and from a versioned stream, and onto a graphics port or a single
 * texture coordinate. The parameter setters clamp or drop unusable values and raise
 * m_nChangeCounter when the stored value really changes, while CopyFrom and Read raise it
 * unconditionally. A new offset, rotation or scale also sets m_bMatrixStale, and TransformUV
 * rebuilds the cached matrix when it finds that flag set. SetupTextureStage does not use the
 * cached matrix: it issues the transform to the port step by step, and RestoreTextureStage puts
 * the identity back afterwards.
 */
#include "SZTextureLayer.h"

#include <cmath>
#include <initializer_list>

#include "CZIStream.h"
#include "CZOStream.h"
#include "IZGraphPort3D.h"
#include "ZResult.h"
#include "ZSceneReadHelpers.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// |s| >= 0.01 with its sign; a component that compares >= 0 (NaN does not)
// below 0.01 becomes +0.01.
float ClampScaleComponent(float s) {
  // NaN and infinities become 0.01 as well, so the reciprocals taken in SetupTextureStage and
  // UpdateMatrix stay finite. A small negative value keeps its sign: -0.004 becomes -0.01.
  if (!std::isfinite(s)) return 0.01f;
  if (s >= 0.0f) return s < 0.01f ? 0.01f : s;
  return s > -0.01f ? -0.01f : s;
}

}  // namespace

// The matrix starts out stale because it is not built here; the first TransformUV builds it.
SZTextureLayer::SZTextureLayer()
    : m_bEnabled(1),
      m_nBlendMode(kZTexBlendModulate),
      m_bRepeatU(1),
      m_bRepeatV(1),
      m_bLinearFiltering(1),
      m_nMappingMode(0),
      m_nSecondMode(0),
      m_bMipmapping(1),
      m_Offset(0.0f, 0.0f),
      m_fRotation(0.0f),
      m_Scale(1.0f, 1.0f),
      m_bMatrixStale(1),
      m_nChangeCounter(0) {}

uint32_t SZTextureLayer::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamTexBlendMode:
    case kZParamTexMappingMode:
    case kZParamTexSecondMode:
      return 3;
    case kZParamTexOffset:
    case kZParamTexScale:
      return 14;
    case kZParamTexRotation:
      return 2;
    case kZParamTexEnabled:
    case kZParamTexRepeatU:
    case kZParamTexRepeatV:
    // Reported as a bool although it has no field of its own; it is a view of m_nMappingMode.
    case kZParamTexSphereMapping:
    case kZParamTexLinearFiltering:
    case kZParamTexMipmapping:
      return 1;
    default:
      return 0;
  }
}

// An id of the layer that is not a bool is still answered true, with false as the value. An id
// outside the layer's range returns false and leaves bOut untouched. The other getters follow the
// same pattern.
bool SZTextureLayer::GetParamBool(int32_t nParamID, bool& bOut) const {
  switch (nParamID) {
    case kZParamTexEnabled:
      bOut = m_bEnabled != 0;
      return true;
    case kZParamTexRepeatU:
      bOut = m_bRepeatU != 0;
      return true;
    case kZParamTexRepeatV:
      bOut = m_bRepeatV != 0;
      return true;
    case kZParamTexLinearFiltering:
      bOut = m_bLinearFiltering != 0;
      return true;
    case kZParamTexMipmapping:
      bOut = m_bMipmapping != 0;
      return true;
    case kZParamTexSphereMapping:
      bOut = m_nMappingMode == kZTexMappingSphere;
      return true;
    default:
      return IsLayerParam(nParamID) ? (bOut = false, true) : false;
  }
}

bool SZTextureLayer::SetParamBool(int32_t nParamID, bool bValue) {
  uint8_t* pByte = nullptr;
  switch (nParamID) {
    case kZParamTexEnabled:
      pByte = &m_bEnabled;
      break;
    case kZParamTexRepeatU:
      pByte = &m_bRepeatU;
      break;
    case kZParamTexRepeatV:
      pByte = &m_bRepeatV;
      break;
    case kZParamTexLinearFiltering:
      pByte = &m_bLinearFiltering;
      break;
    case kZParamTexMipmapping:
      pByte = &m_bMipmapping;
      break;
    case kZParamTexSphereMapping:
      // True stores the sphere mode 4, and false stores 0 only if the mode was 4. With mode 2
      // stored, setting false changes nothing, because the flag already reads false.
      if (bValue != (m_nMappingMode == kZTexMappingSphere)) {
        m_nMappingMode = bValue ? kZTexMappingSphere : 0;
        ++m_nChangeCounter;
      }
      return true;
    default:
      // A layer id of another type counts as handled, but nothing is stored and the counter stays
      // put.
      return IsLayerParam(nParamID);
  }
  if ((*pByte != 0) != bValue) {
    *pByte = bValue ? 1 : 0;
    ++m_nChangeCounter;
  }
  return true;
}

bool SZTextureLayer::GetParamLong(int32_t nParamID, int32_t& nOut) const {
  switch (nParamID) {
    case kZParamTexBlendMode:
      nOut = m_nBlendMode;
      return true;
    case kZParamTexMappingMode:
      nOut = m_nMappingMode;
      return true;
    case kZParamTexSecondMode:
      nOut = m_nSecondMode;
      return true;
    default:
      return IsLayerParam(nParamID) ? (nOut = 0, true) : false;
  }
}

bool SZTextureLayer::SetParamLong(int32_t nParamID, int32_t nValue) {
  int32_t* pField = nullptr;
  int32_t nMax = 0;
  switch (nParamID) {
    case kZParamTexBlendMode:
      pField = &m_nBlendMode;
      nMax = 2;
      break;
    case kZParamTexMappingMode:
      pField = &m_nMappingMode;
      nMax = 4;
      break;
    case kZParamTexSecondMode:
      pField = &m_nSecondMode;
      nMax = 7;
      break;
    default:
      return IsLayerParam(nParamID);
  }
  // Out-of-range values are clamped, not refused: a blend mode of 7 becomes 2 and -1 becomes 0.
  // Clamping before the comparison means that sending 7 again while 2 is stored counts as no
  // change. The upper limits also keep the fields within the index ranges that Write passes to the
  // stream.
  nValue = nValue < 0 ? 0 : (nValue > nMax ? nMax : nValue);
  if (*pField != nValue) {
    *pField = nValue;
    ++m_nChangeCounter;
  }
  return true;
}

bool SZTextureLayer::GetParamFloat(int32_t nParamID, float& fOut) const {
  if (nParamID == kZParamTexRotation) {
    fOut = m_fRotation;
    return true;
  }
  return IsLayerParam(nParamID) ? (fOut = 0.0f, true) : false;
}

bool SZTextureLayer::SetParamFloat(int32_t nParamID, float fValue) {
  if (nParamID != kZParamTexRotation) return IsLayerParam(nParamID);
  // A NaN or infinite angle is dropped, yet the call still answers true because the id is the
  // layer's.
  if (std::isfinite(fValue) && fValue != m_fRotation) {
    m_fRotation = fValue;
    m_bMatrixStale = 1;
    ++m_nChangeCounter;
  }
  return true;
}

bool SZTextureLayer::GetParamVct2(int32_t nParamID, CZVector2& out) const {
  if (nParamID == kZParamTexOffset) {
    out = m_Offset;
    return true;
  }
  if (nParamID == kZParamTexScale) {
    out = m_Scale;
    return true;
  }
  return IsLayerParam(nParamID) ? (out.Set(0.0f, 0.0f), true) : false;
}

bool SZTextureLayer::SetParamVct2(int32_t nParamID, const CZVector2& value) {
  if (nParamID == kZParamTexOffset) {
    // One non-finite component rejects the whole offset, whereas SetScale replaces the bad
    // component and keeps the other.
    if (std::isfinite(value.m_fXY[0]) && std::isfinite(value.m_fXY[1]) && value != m_Offset) {
      m_Offset = value;
      m_bMatrixStale = 1;
      ++m_nChangeCounter;
    }
    return true;
  }
  if (nParamID == kZParamTexScale) {
    SetScale(value);
    return true;
  }
  return IsLayerParam(nParamID);
}

void SZTextureLayer::SetScale(const CZVector2& scale) {
  CZVector2 s(ClampScaleComponent(scale.m_fXY[0]), ClampScaleComponent(scale.m_fXY[1]));
  // Compared after clamping, so setting (0, 0) twice stores (0.01, 0.01) once and raises the
  // counter once.
  if (s == m_Scale) return;
  m_Scale = s;
  m_bMatrixStale = 1;
  ++m_nChangeCounter;
}

// The cached matrix is not copied but marked stale. The counter is advanced, not taken from the
// other layer, so a count remembered from this layer before the copy no longer matches.
void SZTextureLayer::CopyFrom(const SZTextureLayer& other) {
  m_bEnabled = other.m_bEnabled;
  m_nBlendMode = other.m_nBlendMode;
  m_bRepeatU = other.m_bRepeatU;
  m_bRepeatV = other.m_bRepeatV;
  m_bLinearFiltering = other.m_bLinearFiltering;
  m_nMappingMode = other.m_nMappingMode;
  m_nSecondMode = other.m_nSecondMode;
  m_bMipmapping = other.m_bMipmapping;
  m_Offset = other.m_Offset;
  m_fRotation = other.m_fRotation;
  m_Scale = other.m_Scale;
  m_bMatrixStale = 1;
  ++m_nChangeCounter;
}

// The caller decides on mip-mapping through bMipmapped; neither m_bMipmapping nor m_bEnabled is
// looked at here.
void SZTextureLayer::SetupTextureStage(IZGraphPort3D* pPort, bool bMipmapped) const {
  if (!pPort) return;
  pPort->SetTextureEnvMode(m_nBlendMode);
  pPort->SetTextureWrap(m_bRepeatU != 0, m_bRepeatV != 0);
  if (m_bLinearFiltering)
    pPort->SetLinearFiltering(bMipmapped);
  else
    pPort->SetNearestFiltering(bMipmapped);
  pPort->SelectTextureMatrix();
  pPort->Translate(m_Offset.m_fXY[0], m_Offset.m_fXY[1], 0.0f);
  // The angle is kept in radians and handed to the port in degrees, about the z axis: 1.5708
  // becomes about 90.
  pPort->Rotate(m_fRotation * 180.0f / kPi, 0.0f, 0.0f, 1.0f);
  // The scale sizes the image, so the coordinates are divided by it: with a scale of 2,
  // coordinates 0 to 1 cover half the image, which then looks twice as large. The clamp on m_Scale
  // rules out a division by zero.
  pPort->Scale(1.0f / m_Scale.m_fXY[0], 1.0f / m_Scale.m_fXY[1], 1.0f);
  // Later matrix calls would otherwise land on the texture matrix.
  pPort->SelectModelViewMatrix();
}

// Loads the identity, so a texture matrix that was in place before SetupTextureStage does not come
// back.
void SZTextureLayer::RestoreTextureStage(IZGraphPort3D* pPort) const {
  if (!pPort) return;
  pPort->SelectTextureMatrix();
  pPort->LoadIdentity();
  pPort->SelectModelViewMatrix();
}

void SZTextureLayer::UpdateMatrix() {
  // Takes the same offset, rotation and reciprocal scale as SetupTextureStage, but with the angle
  // left in radians. A change to the transform in one place is needed in the other too.
  m_Matrix.Set2DTransform(m_Offset, m_fRotation, CZVector2(1.0f / m_Scale.m_fXY[0], 1.0f / m_Scale.m_fXY[1]));
  m_bMatrixStale = 0;
}

void SZTextureLayer::TransformUV(const CZVector2& in, CZVector2& out) {
  if (m_bMatrixStale) UpdateMatrix();
  out.SetTransformed(in, m_Matrix);
}

void SZTextureLayer::TransformUVWithDerivatives(const CZVector2& uv, const float d[4], CZVector2& outUV,
                                                float out4[4]) {
  // Besides giving outUV, this call refreshes a stale matrix, which the lines below read directly.
  TransformUV(uv, outUV);
  const float(*m)[3] = m_Matrix.m_fM;
  // d holds A, B, C, D: the derivative vectors are (A, C) and (B, D).
  float a = d[0], b = d[1], c = d[2], e = d[3];
  // A derivative is a direction, so the offset does not apply and only the upper 2x2 part of the
  // matrix is used. With d = {1, 0, 0, 1}, out4 is m[0][0], m[0][1], m[1][0], m[1][1]. The inputs
  // were copied to locals first, so out4 may be the same array as d.
  out4[0] = m[0][0] * a + m[1][0] * c;
  out4[1] = m[0][1] * a + m[1][1] * c;
  out4[2] = m[0][0] * b + m[1][0] * e;
  out4[3] = m[0][1] * b + m[1][1] * e;
}

// The order of the fields is the format that Read expects of its newest streams, so a change here
// needs a matching version branch there. Writing stops at the first negative result, which is
// returned.
int SZTextureLayer::Write(CZOStream& stream) const {
  int nResult;
  if ((nResult = stream.WriteBool(m_bEnabled != 0)) < 0) return nResult;
  if ((nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nBlendMode))) < 0) return nResult;
  if ((nResult = stream.WriteBool(m_bRepeatU != 0)) < 0) return nResult;
  if ((nResult = stream.WriteBool(m_bRepeatV != 0)) < 0) return nResult;
  if ((nResult = stream.WriteFlags2(m_bLinearFiltering != 0, m_bMipmapping != 0)) < 0) return nResult;
  if ((nResult = stream.WriteIndex(5, static_cast<uint32_t>(m_nMappingMode))) < 0) return nResult;
  if ((nResult = stream.WriteIndex(8, static_cast<uint32_t>(m_nSecondMode))) < 0) return nResult;
  for (float f : {m_Offset.m_fXY[0], m_Offset.m_fXY[1], m_fRotation, m_Scale.m_fXY[0], m_Scale.m_fXY[1]})
    if ((nResult = stream.WriteFloat(f)) < 0) return nResult;
  return kZOk;
}

// A stored blend mode of 3 keeps the current one.
void SZTextureLayer::StoreBlendModeRead(uint32_t nMode) {
  if (nMode == 3 || static_cast<int32_t>(nMode) == m_nBlendMode) return;
  m_nBlendMode = static_cast<int32_t>(nMode);
  ++m_nChangeCounter;
}

namespace {

int ReadBlendIndex(CZIStream& stream, uint32_t& nMode) {
  return ZReadRangedIndex(stream, 4, nMode);  // 3 is tolerated and kept out
}

int ReadBoolByte(CZIStream& stream, uint8_t& b) {
  bool v = false;
  int nResult = stream.ReadBool(v);
  // A failed read leaves the field as it was.
  if (nResult >= 0) b = v ? 1 : 0;
  return nResult;
}

}  // namespace

int SZTextureLayer::Read(CZIStream& stream) {
  // Raised before anything is read: fields are stored one by one, so a failure midway can leave
  // the layer partly changed, and that must show as a change too.
  ++m_nChangeCounter;
  // This test has to come first, because a stream up to 1.0.800 also passes the next one.
  if (stream.IsVersionAtMost(1, 0, 800)) return ReadUpTo800(stream);
  if (stream.IsVersionOlderThan(1, 0, 805)) return ReadBefore805(stream);
  int nResult;
  uint32_t nMode = 0;
  if ((nResult = ReadBoolByte(stream, m_bEnabled)) < 0) return nResult;
  if ((nResult = ReadBlendIndex(stream, nMode)) < 0) return nResult;
  StoreBlendModeRead(nMode);
  if ((nResult = ReadBoolByte(stream, m_bRepeatU)) < 0) return nResult;
  if ((nResult = ReadBoolByte(stream, m_bRepeatV)) < 0) return nResult;
  // Streams up to 3.0.13 hold the linear flag alone, and m_bMipmapping keeps the value it had.
  if (stream.IsVersionAtMost(3, 0, 13)) {
    if ((nResult = ReadBoolByte(stream, m_bLinearFiltering)) < 0) return nResult;
  } else {
    bool bLinear = false, bMip = false;
    if ((nResult = stream.ReadFlags2(bLinear, bMip)) < 0) return nResult;
    m_bLinearFiltering = bLinear ? 1 : 0;
    m_bMipmapping = bMip ? 1 : 0;
  }
  // Up to 4.5.6 a single flag stood for the mapping: it gives mode 4 or 0, and m_nSecondMode is
  // left alone.
  if (stream.IsVersionAtMost(4, 5, 6)) {
    bool bSphere = false;
    if ((nResult = stream.ReadBool(bSphere)) < 0) return nResult;
    m_nMappingMode = bSphere ? kZTexMappingSphere : 0;
  } else {
    uint32_t nMapping = 0, nSecond = 0;
    if ((nResult = ZReadRangedIndex(stream, 5, nMapping)) < 0) return nResult;
    m_nMappingMode = static_cast<int32_t>(nMapping);
    if ((nResult = ZReadRangedIndex(stream, 8, nSecond)) < 0) return nResult;
    m_nSecondMode = static_cast<int32_t>(nSecond);
  }
  // All five floats are read before one is stored, so a failure among them leaves the old
  // transform whole.
  float f[5];
  for (float& x : f)
    if ((nResult = ZReadFiniteFloat(stream, x)) < 0) return nResult;
  m_Offset.Set(f[0], f[1]);
  m_fRotation = f[2];
  // Stored as read, but never 0 or tiny: the stage divides by it.
  m_Scale.Set(ClampScaleComponent(f[3]), ClampScaleComponent(f[4]));
  m_bMatrixStale = 1;
  return kZOk;
}

int SZTextureLayer::ReadBefore805(CZIStream& stream) {
  return ReadOld(stream, false);
}

int SZTextureLayer::ReadUpTo800(CZIStream& stream) {
  return ReadOld(stream, true);
}

// Both old layouts hold the same fields in the same order, with no mip-map flag and no second
// mode.
int SZTextureLayer::ReadOld(CZIStream& stream, bool bForceLinear) {
  int nResult;
  uint32_t nMode = 0;
  if ((nResult = ReadBoolByte(stream, m_bEnabled)) < 0) return nResult;
  if ((nResult = ReadBlendIndex(stream, nMode)) < 0) return nResult;
  StoreBlendModeRead(nMode);
  if ((nResult = ReadBoolByte(stream, m_bRepeatU)) < 0) return nResult;
  if ((nResult = ReadBoolByte(stream, m_bRepeatV)) < 0) return nResult;
  if ((nResult = ReadBoolByte(stream, m_bLinearFiltering)) < 0) return nResult;
  // The stored flag had to be read to keep the stream position right, but its value is overridden.
  if (bForceLinear) m_bLinearFiltering = 1;
  bool bSphere = false;
  if ((nResult = stream.ReadBool(bSphere)) < 0) return nResult;
  m_nMappingMode = bSphere ? kZTexMappingSphere : 0;
  float f[5];
  for (float& x : f)
    if ((nResult = ZReadFiniteFloat(stream, x)) < 0) return nResult;
  m_Offset.Set(f[0], f[1]);
  m_fRotation = f[2];
  // Old streams kept the tiling factor's reciprocal.
  for (int i = 3; i < 5; ++i)
    if (f[i] != 0.0f) f[i] = 1.0f / f[i];
  // A stored 4 becomes a scale of 0.25. A stored 0 skips the division and is then clamped to 0.01,
  // as is the 0.0025 that comes from a stored 400.
  m_Scale.Set(ClampScaleComponent(f[3]), ClampScaleComponent(f[4]));
  m_bMatrixStale = 1;
  return kZOk;
}
