// Keyed map of colours: r, g and b interpolate (alpha 1 between keys); the
// Bezier kind holds.
#pragma once

#include "CZColor.h"
#include "CZKeyedAnimMap.h"

class CZVector4;

constexpr int32_t kZClassKeyedAnimMapColor = 141;

class CZKeyedAnimMap_Color : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapColor, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Color() {}
  ~CZKeyedAnimMap_Color() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20110; }
  int GetChunkVersion() const override { return 20111; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) override;
  void SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value) override;
  void GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) override;
  void SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector4& value) override;

  // The cast in KeyAt depends on this concrete type.
  CZAnimKey* CreateKey() override { return new CZAnimKey_Color(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }

  // Keys that hold no colour of their own leave the output untouched.
  void GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZColor& out);
  // An empty map gives opaque black, but a first key without its own colour leaves out as it was.
  // GetLastValue follows the same rule for the last key.
  void GetFirstValue(CZColor& out) const;
  void GetLastValue(CZColor& out) const;
  // Returns 1 when stored, clamped; 0 for an index outside the keys or a key that holds no colour
  // of its own.
  int SetKeyValue(int nIndex, const CZColor& value);

 private:
  // Unchecked cast: the index must already be valid.
  CZAnimKey_Color* KeyAt(int i) const { return static_cast<CZAnimKey_Color*>(m_aKeys.GetAt(i)); }
  // Copies the key's alpha too, so a held sample can have an alpha other than 1. The index must be
  // valid.
  void GetHeld(int i, CZColor& out) const {
    if (KeyAt(i)->HoldsValue()) out = KeyAt(i)->m_cValue;
  }
};
