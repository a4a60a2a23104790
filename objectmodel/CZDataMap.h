// Base of the entities that hold shared data used by other entities (geometries,
// keyed animation maps, media and script maps); it keeps the list of its owners.
#pragma once

#include "CZIOEntity.h"
#include "IZDataMapOwners.h"

constexpr int32_t kZClassDataMap = 125;

class CZDataMap : public CZIOEntity, public IZDataMapOwners {
 public:
  static constexpr int32_t kClassID = kZClassDataMap;
  CZDataMap() {}
  ~CZDataMap() override;

  // After a world was loaded: generated geometries that are not frozen rebuild
  // from their parameters; other data maps have nothing to rebuild.
  virtual void RegenerateAfterLoad() {}

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassDataMap || CZIOEntity::IsKindOf(nClassID);
  }
  void Reset() override { CZIOEntity::Reset(); }
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return true; }
  bool IsBehavior() const override { return false; }

  // IZDataMapOwners. Indices outside the list change nothing.
  CZEntity* AddOwner(CZEntity* pOwner, int* pOutPos = nullptr) override;
  CZEntity* InsertOwnerAt(CZEntity* pOwner, int nIndex) override;
  void SetOwnerAt(int nIndex, CZEntity* pOwner) override;
  int RemoveOwnerAt(int nIndex) override;

  int GetOwnerCount() const { return m_Owners.GetCount(); }
  CZEntity* GetOwnerAt(int nIndex) const {
    return nIndex >= 0 && nIndex < m_Owners.GetCount() ? m_Owners.GetAt(nIndex) : nullptr;
  }
  int FindOwner(const CZEntity* pOwner) const { return m_Owners.Find(pOwner); }

 private:
  CZEntityPtrFArray m_Owners;  // not owned
};
