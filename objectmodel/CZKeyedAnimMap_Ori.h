// Keyed map of orientations: whole-turn-preserving interpolation between keys
// and spherical quadrangle curves through one control rotation per key.
#pragma once

#include "CZKeyedAnimMap.h"
#include "CZOri.h"
#include "CZQuat.h"

class CZVector4;

constexpr int32_t kZClassKeyedAnimMapOri = 139;

class CZKeyedAnimMap_Ori : public CZKeyedAnimMap {
  ZDECLARE_CLASS_ID(kZClassKeyedAnimMapOri, CZKeyedAnimMap)
 public:
  CZKeyedAnimMap_Ori() { m_fTension = 1.0f; }
  ~CZKeyedAnimMap_Ori() override {}

  void Reset() override { CZKeyedAnimMap::Reset(); }
  int GetChunkTag() const override { return 20104; }
  int GetChunkVersion() const override { return 20105; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZOri& out) override;
  void SetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZOri& value) override;
  void GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out) override;
  void SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector4& value) override;

  CZAnimKey* CreateKey() override { return new CZAnimKey_Ori(); }
  void DeleteKey(CZAnimKey* pKey) override { delete pKey; }
  void UpdateKeyTangents(int nIndex) override;
  void UpdateCycleStartTangent() override;
  void UpdateCycleEndTangent() override;

  void GetValueAt(float fTime, int nKind, int nPreMode, int nPostMode, CZOri& out);
  void GetFirstValue(CZOri& out) const;
  void GetLastValue(CZOri& out) const;
  // The identity for an index outside the keys or a key without a rotation.
  void GetKeyOri(int nIndex, CZOri& out) const;
  // 1 when stored (a key holding its own value), else 0.
  int SetKeyOri(int nIndex, const CZOri& value);

  CZAnimKey_Ori* GetOriKey(int nIndex) const { return static_cast<CZAnimKey_Ori*>(GetKey(nIndex)); }
  const CZQuat& GetCycleStartHandle() const { return m_qCycleStartHandle; }
  const CZQuat& GetCycleEndHandle() const { return m_qCycleEndHandle; }

  // The control rotation of a key q between its neighbours, at tension T.
  static void ComputeControlRotation(const CZQuat& qPrev, const CZQuat& q, const CZQuat& qNext,
                                     float fTension, CZQuat& out);

 private:
  CZAnimKey_Ori* KeyAt(int i) const { return static_cast<CZAnimKey_Ori*>(m_aKeys.GetAt(i)); }
  // The key's rotation; the identity for a key that holds none.
  const CZOri& OriAt(int i) const;

  CZQuat m_qCycleStartHandle;
  CZQuat m_qCycleEndHandle;
};
