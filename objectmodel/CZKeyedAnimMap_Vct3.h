// Keyed map of 3-vectors: hold, per-component linear, eased and Bezier curves
// through automatic handles.
#pragma once

#include <type_traits>

#include "CZKeyedAnimMap.h"
#include "CZVector3.h"

class CZVector4;

constexpr int32_t kZClassKeyedAnimMapVct3 = 138;

class CZKeyedAnimMap_Vct3 : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapVct3, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Vct3() : CZKeyedAnimMap(sizeof(CZVector3), sizeof(SZHandles)) {}
  ~CZKeyedAnimMap_Vct3() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20106; }
  int GetChunkVersion() const override { return 20107; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value) override;
  void GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) override;
  void SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector4& value) override;

  CZAnimKey* CreateKey() override { return new CZAnimKey_Vct3(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }
  void UpdateKeyTangents(int nIndex) override;
  void UpdateCycleStartTangent() override;
  void UpdateCycleEndTangent() override;

  // Writes nothing but the no-key value for an empty map.
  void GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZVector3& out);
  void GetFirstValue(CZVector3& out) const;
  void GetLastValue(CZVector3& out) const;
  // Zero for an index outside the keys.
  void GetKeyValue(int nIndex, CZVector3& out) const;
  // 1 when stored, else 0.
  int SetKeyValue(int nIndex, const CZVector3& value);

  CZAnimKey_Vct3* GetVct3Key(int nIndex) const { return static_cast<CZAnimKey_Vct3*>(GetKey(nIndex)); }
  const CZVector3& GetCycleStartHandle() const { return m_vCycleStartHandle; }
  const CZVector3& GetCycleEndHandle() const { return m_vCycleEndHandle; }

 protected:
  void OnKeyRowAppended() override;
  void RebuildKeyRows() override;

 private:
  // What a Bezier sample reads of one key besides its value.
  struct SZHandles {
    CZVector3 m_vInHandle;
    CZVector3 m_vOutHandle;
  };
  CZAnimKey_Vct3* KeyAt(int i) const { return static_cast<CZAnimKey_Vct3*>(m_aKeys.GetAt(i)); }

  static_assert(std::is_trivially_copyable<CZVector3>::value && std::is_trivially_copyable<SZHandles>::value,
                "values and handles are moved as bytes");
  // The values and handles in the key block, in step with m_aKeys.
  CZVector3* Values() const { return static_cast<CZVector3*>(GetKeyValues()); }
  SZHandles* Handles() const { return static_cast<SZHandles*>(GetKeyHandles()); }
  void PutRow(int i, const CZAnimKey_Vct3* pKey) const {
    Values()[i] = pKey->m_vValue;
    Handles()[i] = SZHandles{pKey->m_vInHandle, pKey->m_vOutHandle};
  }

  CZVector3 m_vCycleStartHandle;
  CZVector3 m_vCycleEndHandle;
};
