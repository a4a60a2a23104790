// Keyed map of 32-bit integers: curves computed in floating point and
// truncated toward zero.
#pragma once

#include "CZKeyedAnimMap.h"

class CZVector2;

constexpr int32_t kZClassKeyedAnimMapLong = 136;

class CZKeyedAnimMap_Long : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapLong, CZKeyedAnimMap)
 public:
  // Both handles stay 0 until the cycle tangent updates run on a map with keys.
  CZKeyedAnimMap_Long() : m_nCycleStartHandle(0), m_nCycleEndHandle(0) {}
  ~CZKeyedAnimMap_Long() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20112; }
  int GetChunkVersion() const override { return 20113; }
  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) override;
  void SetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, int32_t nValue) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;

  // Keys must be of this type, since KeyAt and GetLongKey cast to it unchecked.
  CZAnimKey* CreateKey() override { return new CZAnimKey_Long(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }
  // Truncates the offset once and applies it to both sides of the value, so the handles lie
  // equally far from it unless one saturates.
  void UpdateKeyTangents(int nIndex) override;
  // Does nothing on an empty map, so the handle then keeps its earlier value;
  // UpdateCycleEndTangent does the same.
  void UpdateCycleStartTangent() override;
  void UpdateCycleEndTangent() override;

  // The modes matter only for Bezier sampling, where they select the cyclic handles. An empty map
  // gives 0.
  int32_t GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode);
  int32_t GetFirstValue() const;
  int32_t GetLastValue() const;
  // Gives 0 for an index outside the keys, which looks the same as a stored 0.
  int32_t GetKeyValue(int nIndex) const;
  // Returns 1 when stored, 0 for an index outside the keys.
  int SetKeyValue(int nIndex, int32_t nValue);

  CZAnimKey_Long* GetLongKey(int nIndex) const { return static_cast<CZAnimKey_Long*>(GetKey(nIndex)); }
  int32_t GetCycleStartHandle() const { return m_nCycleStartHandle; }
  int32_t GetCycleEndHandle() const { return m_nCycleEndHandle; }

 private:
  // The caller must have checked the index.
  CZAnimKey_Long* KeyAt(int i) const { return static_cast<CZAnimKey_Long*>(m_aKeys.GetAt(i)); }

  // Derived from the keys and the tension, so stale after either changes until the update methods
  // run again.
  int32_t m_nCycleStartHandle;
  int32_t m_nCycleEndHandle;
};
