// Keyed map of 2-vectors: hold, per-component linear, eased and Bezier curves
// through automatic handles.
#pragma once

#include <type_traits>

#include "CZKeyedAnimMap.h"
#include "CZVector2.h"

class CZVector3;

constexpr int32_t kZClassKeyedAnimMapVct2 = 137;

class CZKeyedAnimMap_Vct2 : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapVct2, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Vct2() : CZKeyedAnimMap(sizeof(CZVector2), sizeof(SZHandles)) {}
  ~CZKeyedAnimMap_Vct2() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20114; }
  int GetChunkVersion() const override { return 20115; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;
  void GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value) override;

  CZAnimKey* CreateKey() override { return new CZAnimKey_Vct2(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }
  void UpdateKeyTangents(int nIndex) override;
  void UpdateCycleStartTangent() override;
  void UpdateCycleEndTangent() override;

  // Writes nothing but the no-key value for an empty map.
  void GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZVector2& out);
  void GetFirstValue(CZVector2& out) const;
  void GetLastValue(CZVector2& out) const;
  // Zero for an index outside the keys.
  void GetKeyValue(int nIndex, CZVector2& out) const;
  // 1 when stored, else 0.
  int SetKeyValue(int nIndex, const CZVector2& value);

  CZAnimKey_Vct2* GetVct2Key(int nIndex) const { return static_cast<CZAnimKey_Vct2*>(GetKey(nIndex)); }
  const CZVector2& GetCycleStartHandle() const { return m_vCycleStartHandle; }
  const CZVector2& GetCycleEndHandle() const { return m_vCycleEndHandle; }

 protected:
  void OnKeyRowAppended() override;
  void RebuildKeyRows() override;

 private:
  // What a Bezier sample reads of one key besides its value.
  struct SZHandles {
    CZVector2 m_vInHandle;
    CZVector2 m_vOutHandle;
  };
  CZAnimKey_Vct2* KeyAt(int i) const { return static_cast<CZAnimKey_Vct2*>(m_aKeys.GetAt(i)); }

  static_assert(std::is_trivially_copyable<CZVector2>::value && std::is_trivially_copyable<SZHandles>::value,
                "values and handles are moved as bytes");
  // The values and handles in the key block, in step with m_aKeys.
  CZVector2* Values() const { return static_cast<CZVector2*>(GetKeyValues()); }
  SZHandles* Handles() const { return static_cast<SZHandles*>(GetKeyHandles()); }
  void PutRow(int i, const CZAnimKey_Vct2* pKey) const {
    Values()[i] = pKey->m_vValue;
    Handles()[i] = SZHandles{pKey->m_vInHandle, pKey->m_vOutHandle};
  }

  CZVector2 m_vCycleStartHandle;
  CZVector2 m_vCycleEndHandle;
};
