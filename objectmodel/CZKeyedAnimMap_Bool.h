// Keyed map of booleans: always held from the key at or before the time.
#pragma once

#include "CZKeyedAnimMap.h"

class CZVector2;

constexpr int32_t kZClassKeyedAnimMapBool = 135;

class CZKeyedAnimMap_Bool : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapBool, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Bool() {}
  ~CZKeyedAnimMap_Bool() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20108; }
  int GetChunkVersion() const override { return 20109; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBoolAt(int32_t nParamID, int32_t nIndex) override;
  void SetParamBoolAt(int32_t nParamID, int32_t nIndex, bool bValue) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;

  // KeyAt casts stored keys to CZAnimKey_Bool, so this must go on creating that type.
  CZAnimKey* CreateKey() override { return new CZAnimKey_Bool(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }

  // Only fTime affects the result; the kind and both modes are ignored because bools are not
  // blended.
  bool GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode);
  bool GetFirstValue() const;
  bool GetLastValue() const;
  // An index outside the keys also gives false, so the result alone does not prove that the key
  // exists.
  bool GetKeyValue(int nIndex) const;
  // Returns 1 when stored, 0 when the index is outside the keys.
  int SetKeyValue(int nIndex, bool bValue);

 private:
  // Does no range check; callers validate the index or the key count first.
  CZAnimKey_Bool* KeyAt(int i) const { return static_cast<CZAnimKey_Bool*>(m_aKeys.GetAt(i)); }
};
