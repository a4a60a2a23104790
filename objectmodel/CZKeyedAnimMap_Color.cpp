/*
 * Stores, exposes and samples one colour per key. GetValueAt locates a segment, then either copies
 * a held key through GetHeld or blends r, g and b of two neighbouring keys. A key may hold no
 * colour of its own, and HoldsValue is tested before its colour is copied, blended or set. The
 * vector form of a key carries time, r, g and b, which leaves no room for alpha.
 */
#include "CZKeyedAnimMap_Color.h"

#include "CZTypedValue.h"
#include "CZVector4.h"

uint32_t CZKeyedAnimMap_Color::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamKeyValue) return kZValueColor;
  if (nParamID == kZParamKey) return kZValueVct4;
  return CZKeyedAnimMap::GetParamType(nParamID);
}

void CZKeyedAnimMap_Color::GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) {
  if (nParamID != kZParamKeyValue) {
    GetParamColor(nParamID, nSpace, out);
    return;
  }
  if (IsKeyIndexValid(nIndex)) GetHeld(nIndex, out);
}

void CZKeyedAnimMap_Color::SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                           const CZColor& value) {
  if (nParamID != kZParamKeyValue) {
    SetParamColor(nParamID, nSpace, value);
    return;
  }
  SetKeyValue(nIndex, value);
}

void CZKeyedAnimMap_Color::GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) {
  if (nParamID != kZParamKey) {
    GetParamVct4(nParamID, nSpace, out);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  const CZColor& c = KeyAt(nIndex)->m_cValue;
  out.Set(KeyAt(nIndex)->m_fTime, c[0], c[1], c[2]);
}

void CZKeyedAnimMap_Color::SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                                          const CZVector4& value) {
  if (nParamID != kZParamKey) {
    SetParamVct4(nParamID, nSpace, value);
    return;
  }
  if (!IsKeyIndexValid(nIndex)) return;
  // The vector has no alpha, so writing a key this way resets its alpha to 1.
  SetKeyValue(nIndex, CZColor(value[1], value[2], value[3], 1.0f));
  // This runs even when SetKeyValue refused the colour, so a key that holds none can still be
  // moved in time.
  SetKeyTime(nIndex, value[0], true);
}

int CZKeyedAnimMap_Color::SetKeyValue(int nIndex, const CZColor& value) {
  if (!IsKeyIndexValid(nIndex) || !KeyAt(nIndex)->HoldsValue()) return 0;
  KeyAt(nIndex)->m_cValue = value;
  // Clamping the stored copy keeps out-of-range input out of later samples and leaves the caller's
  // colour unchanged.
  KeyAt(nIndex)->m_cValue.Clamp();
  return 1;
}

void CZKeyedAnimMap_Color::GetFirstValue(CZColor& out) const {
  if (GetKeyCount() == 0)
    out = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
  else
    GetHeld(0, out);
}

void CZKeyedAnimMap_Color::GetLastValue(CZColor& out) const {
  if (GetKeyCount() == 0)
    out = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
  else
    GetHeld(GetKeyCount() - 1, out);
}

void CZKeyedAnimMap_Color::GetValueAt(float fTime, int nKind, int /*nPreMode*/, int /*nPostMode*/,
                                      CZColor& out) {
  if (GetKeyCount() == 0) {
    out = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  float u = 0.0f;
  int i = LocateSegment(fTime, u);
  if (i < 0) {
    GetFirstValue(out);
    return;
  }
  bool bInterpolates = nKind == kZInterpLinear || nKind == kZInterpEased || nKind == kZInterpLinear2;
  // A negative u means there is no fraction to blend with. This test must precede the read of key
  // i + 1, which may not exist in that case.
  if (u < 0.0f || !bInterpolates) {
    GetHeld(i, out);
    return;
  }
  const CZAnimKey_Color* a = KeyAt(i);
  const CZAnimKey_Color* b = KeyAt(i + 1);
  // One missing colour is enough to leave out untouched, so callers should pass in a usable
  // default.
  if (!a->HoldsValue() || !b->HoldsValue()) return;
  float w = ApplyEasing(u, nKind);
  // With a channel at 0.2 and 0.6 and a weight of 0.25, the result is 0.2 + 0.25 * 0.4 = 0.3.
  for (int c = 0; c < 3; ++c) out[c] = a->m_cValue[c] + w * (b->m_cValue[c] - a->m_cValue[c]);
  out[3] = 1.0f;
  out.Clamp();
}
