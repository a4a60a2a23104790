// Keyed map of float values: hold, linear, eased and Bezier curves through
// automatic handles.
#pragma once

#include <type_traits>

#include "CZKeyedAnimMap.h"

class CZVector2;

constexpr int32_t kZClassKeyedAnimMapFloat = 134;

class CZKeyedAnimMap_Float : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapFloat, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Float()
      : CZKeyedAnimMap(sizeof(float), sizeof(SZHandles)),
        m_fCycleStartHandle(0.0f),
        m_fCycleEndHandle(0.0f) {}
  ~CZKeyedAnimMap_Float() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20100; }
  int GetChunkVersion() const override { return 20101; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) override;
  void SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;

  CZAnimKey* CreateKey() override { return new CZAnimKey_Float(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }
  void UpdateKeyTangents(int nIndex) override;
  void UpdateCycleStartTangent() override;
  void UpdateCycleEndTangent() override;

  float GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode);
  float GetFirstValue() const;
  float GetLastValue() const;
  // 0 for an index outside the keys.
  float GetKeyValue(int nIndex) const;
  // 1 when stored (a key holding its own value), else 0.
  int SetKeyValue(int nIndex, float fValue);

  CZAnimKey_Float* GetFloatKey(int nIndex) const { return static_cast<CZAnimKey_Float*>(GetKey(nIndex)); }
  float GetCycleStartHandle() const { return m_fCycleStartHandle; }
  float GetCycleEndHandle() const { return m_fCycleEndHandle; }

 protected:
  void OnKeyRowAppended() override;
  void RebuildKeyRows() override;

 private:
  // What a Bezier sample reads of one key besides its value.
  struct SZHandles {
    float m_fInHandle;
    float m_fOutHandle;
  };
  CZAnimKey_Float* KeyAt(int i) const { return static_cast<CZAnimKey_Float*>(m_aKeys.GetAt(i)); }

  static_assert(std::is_trivially_copyable<float>::value && std::is_trivially_copyable<SZHandles>::value,
                "values and handles are moved as bytes");
  // The values and handles in the key block, in step with m_aKeys.
  float* Values() const { return static_cast<float*>(GetKeyValues()); }
  SZHandles* Handles() const { return static_cast<SZHandles*>(GetKeyHandles()); }
  void PutRow(int i, const CZAnimKey_Float* pKey) const {
    Values()[i] = pKey->m_fValue;
    Handles()[i] = SZHandles{pKey->m_fInHandle, pKey->m_fOutHandle};
  }

  float m_fCycleStartHandle;
  float m_fCycleEndHandle;
};
