// The property that makes an object a macro object: a unit the user picks,
// selects, moves, turns, snaps and places without collisions as one piece. It
// holds the id the framework files it under, the state flags, the snap types,
// the translation and rotation modes it allows, and its snap sources and
// targets, each addressed by a parameter block that stays while others come
// and go.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZMacroObjectInfoBase.h"
#include "CZString.h"
#include "IZMOInfoOwner.h"
#include "SZSnapEntry.h"

// Parameters.
constexpr int32_t kZParamMOSnapTypes = 20003000;
constexpr int32_t kZParamMOSelectable = 20003001;
constexpr int32_t kZParamMOSelected = 20003002;
constexpr int32_t kZParamMOTranslationModes = 20003003;
constexpr int32_t kZParamMORotationModes = 20003004;
constexpr int32_t kZParamMOObstacle = 20003005;
constexpr int32_t kZParamMOSnapEntries = 20003006;
constexpr int32_t kZParamMOColliding = 20003008;
// Setting s of the entry that block k addresses: kZParamMOEntryBase + 100 k + s.
constexpr int32_t kZParamMOEntryBase = 20100000;
constexpr int32_t kZParamMOEntryLast = 20199999;
constexpr int32_t kZParamMOEntryStride = 100;

// Sources plus targets never exceed this.
constexpr int32_t kZMOMaxSnapEntries = 1000;

class CZMacroObjectInfo : public CZMacroObjectInfoBase, public IZMOInfoOwner {
  ZDECLARE_CLASS_ID(kZClassMacroObjectInfo, CZMacroObjectInfoBase)

 public:
  CZMacroObjectInfo();
  ~CZMacroObjectInfo() override;

  // Tokens of the text split at blanks: numbers of the table stay, names map
  // to their numbers (case-sensitive), the rest is dropped; each number once.
  static void ParseModeList(const char* szText, const int32_t* pNumbers, const char* const* pNames,
                            int nCount, CZIntFArray& out);

  // CZMacroObjectInfoBase. Init marks a run-time info loaded and clears
  // Selectable and Obstacle.
  void Init() override;
  void InitNew() { Init(); }
  void SetOwnerObject(CZObject* pObject) override;
  uint32_t GetInfoFlags() const override { return m_nFlags; }

  // Text settings: each rebuilds its list at once.
  void SetSnapTypes(const char* szText);
  void SetTranslationModes(const char* szText);
  void SetRotationModes(const char* szText);
  const CZString& GetSnapTypeText() const { return m_SnapTypeText; }
  const CZStringPtrFArray& GetSnapTypes() const { return m_SnapTypes; }
  const CZString& GetTranslationModeText() const { return m_TranslationModeText; }
  const CZIntFArray* GetTranslationModes() const override { return &m_TranslationModes; }
  const CZString& GetRotationModeText() const { return m_RotationModeText; }
  const CZIntFArray* GetRotationModes() const override { return &m_RotationModes; }
  bool SharesSnapType(const CZStringPtrFArray& types) const;

  // Id and flags. The selection sets Selected, the placement engine Colliding.
  int32_t GetID() const { return m_nID; }
  void SetID(int32_t nID) { m_nID = nID; }
  uint32_t GetFlags() const { return m_nFlags; }
  bool HasFlag(uint32_t nBit) const { return (m_nFlags & nBit) != 0; }
  void SetFlag(uint32_t nBit, bool bOn) {
    m_nFlags = static_cast<uint8_t>(bOn ? (m_nFlags | nBit) : (m_nFlags & ~nBit));
  }
  bool IsObstacle() const { return HasFlag(kZMacroInfoObstacle); }
  bool IsColliding() const { return HasFlag(kZMacroInfoColliding); }
  void SetColliding(bool bOn) { SetFlag(kZMacroInfoColliding, bOn); }
  void SetSelected(bool bOn) { SetFlag(kZMacroInfoSelected, bOn); }
  void SetSelectedFlag(bool bOn) override { SetSelected(bOn); }

  // Snap entries, numbered across both lists: the sources first, then the targets.
  SZSnapEntry* AddSnapEntry(bool bTarget, int32_t* pOutIndex = nullptr);
  SZSnapEntry* AddSnapEntryCopy(const SZSnapEntry* pSource, int32_t* pOutIndex = nullptr);
  void RemoveSnapEntry(int32_t nIndex);
  void ClearSnapEntries();
  int GetSourceCount() const { return m_Sources.GetCount(); }
  int GetTargetCount() const { return m_Targets.GetCount(); }
  int GetEntryCount() const { return m_Sources.GetCount() + m_Targets.GetCount(); }
  SZSnapEntry* GetSourceAt(int i) const {
    return i >= 0 && i < m_Sources.GetCount() ? m_Sources.GetAt(i) : nullptr;
  }
  SZSnapEntry* GetTargetAt(int i) const {
    return i >= 0 && i < m_Targets.GetCount() ? m_Targets.GetAt(i) : nullptr;
  }
  SZSnapEntry* GetEntryAt(int32_t nIndex) const;
  int32_t FindEntry(const SZSnapEntry* pEntry) const;
  SZSnapEntry* GetEntryByParamID(int32_t nParamID) const;
  // The first parameter id of the entry's block, or -1 when it has none.
  int32_t GetEntryParamBase(int32_t nIndex) const;
  const CZIntFArray& GetParamBlocks() const { return m_Blocks; }
  void UpdateSnapGeometry(const CZBox3D* pBox);

  // Parameter blocks.
  void AssignEntrySlot(int32_t nIndex);
  void ReleaseEntryParams(int32_t nIndex, int32_t nFirstID, int32_t nLastID);
  void OnEntryRemoved(int32_t nIndex);

  // IZMOInfoOwner.
  void OnMemberParamsRemoved(SZSnapEntry* pEntry, int32_t nFirstID, int32_t nLastID) override;

  // CZEntity.
  void Reset() override;
  bool IsCopyable() const override { return true; }
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 4200; }
  int GetChunkVersion() const override { return 4201; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  int GetParamElemCount(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out) override;
  void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool HasChangedParams() override;
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

 private:
  static bool IsOwnParam(int32_t nParamID) {
    return nParamID >= kZParamMOSnapTypes && nParamID <= kZParamMOColliding;
  }
  // The entry and its setting for an entry-block id, or null.
  SZSnapEntry* EntryFor(int32_t nParamID, int32_t* pSetting) const;
  CZObject* GetOwningObject() const;
  SZSnapEntry* Insert(SZSnapEntry* pEntry, int32_t* pOutIndex);
  void CopyMacroDataFrom(const CZMacroObjectInfo& other);
  // Destroys the entries without releasing their parameter ids.
  void DeleteEntries();
  int ReadEntries(CZIStream& stream, bool bTargets);

  int32_t m_nID;
  uint8_t m_nFlags;
  CZString m_SnapTypeText;
  CZStringPtrFArray m_SnapTypes;
  CZString m_TranslationModeText;
  CZIntFArray m_TranslationModes;
  CZString m_RotationModeText;
  CZIntFArray m_RotationModes;
  CZSnapEntryPtrFArray m_Sources;  // owned
  CZSnapEntryPtrFArray m_Targets;  // owned
  CZIntFArray m_Blocks;            // entry index per block, -1 free
};
