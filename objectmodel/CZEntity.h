// Root of every scene element: typed parameters by id (and element index), change
// flags, a name, custom parameters, the address records that point at the
// entity, and the stream chunk protocol.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZFlexArray.h"
#include "CZIdentifiedClass.h"
#include "CZString.h"
#include "IZEntityAddrList.h"
#include "IZEntityInit.h"
#include "ZResult.h"

class CZColor;
class CZCustomParamSet;
class CZIStream;
class CZOStream;
class CZOri;
class CZQuat;
class CZTypedValue;
class CZVector2;
class CZVector3;
class CZVector4;
class IZUniverseMgr;

constexpr int32_t kZClassEntity = 4;

// Parameter ids that mean no parameter, and all (or any) parameters.
constexpr int32_t kZParamNone = -1;
constexpr int32_t kZParamAll = -2;

// Space arguments of typed parameter operations.
constexpr int32_t kZSpaceLocal = 0;
constexpr int32_t kZSpaceGlobal = 3;

// World indices.
constexpr int32_t kZWorldNone = 4095;
constexpr int32_t kZWorldUniverse = 4094;

// A count that grows whenever an entity's name or a composite's members
// change: what a search by names found stays good while it is the same.
uint32_t ZNamingEpoch();
void ZBumpNamingEpoch();

class CZEntity : public CZIdentifiedClass, public IZEntityInit, public IZEntityAddrList {
 public:
  static constexpr int32_t kClassID = kZClassEntity;
  CZEntity();
  ~CZEntity() override;
  CZEntity(const CZEntity&) = delete;
  CZEntity& operator=(const CZEntity&) = delete;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassEntity || CZIdentifiedClass::IsKindOf(nClassID);
  }

  // Cuts every link that points at the entity and releases its custom parameters.
  virtual void Reset();
  virtual bool IsCopyable() const { return false; }
  virtual void CopyFrom(const CZEntity* pSource);
  virtual void AssignFrom(const CZEntity* /*pSource*/) {}

  // Family predicates: they take the place of run-time type information.
  virtual bool IsSensor() const = 0;
  virtual bool IsAction() const = 0;
  virtual bool IsProcessor() const = 0;
  virtual bool IsObject() const = 0;
  virtual bool IsProperty() const = 0;
  virtual bool IsDataMap() const = 0;
  virtual bool IsBehavior() const = 0;
  virtual bool IsReservedKind() const = 0;

  virtual bool HasPersistentName() const { return true; }
  virtual int GetChunkTag() const { return 0; }
  // The closing tag of the chunk: the chunk tag + 1 in every stored class.
  virtual int GetChunkVersion() const { return 0; }
  virtual bool SupportsLoadPhase(int nPhase) const;

  // Parameter model.
  virtual bool ParamIDsMatch(int32_t nA, int32_t nB) const {
    return nA == nB || nA == kZParamAll || nB == kZParamAll;
  }
  virtual uint32_t GetParamType(int32_t nParamID);
  virtual bool IsParamWritable(int32_t nParamID) { return nParamID != kZParamAll; }
  virtual bool IsParamAnimatable(int32_t nParamID) { return nParamID != kZParamAll; }
  virtual int GetParamElemCount(int32_t /*nParamID*/) { return 1; }
  virtual int GetParamElemCountAt(int32_t nParamID, int32_t /*nIndex*/) {
    return GetParamElemCount(nParamID);
  }
  virtual void GetParamValue(int32_t nParamID, CZTypedValue& value);
  virtual void SetParamValue(int32_t nParamID, const CZTypedValue& value);
  virtual void GetParamValueAt(int32_t nParamID, int32_t nIndex, CZTypedValue& value);
  virtual void SetParamValueAt(int32_t nParamID, int32_t nIndex, const CZTypedValue& value);

  // Typed operations in get/set pairs; the At forms take the element index
  // right after the id. The base answers custom parameters; the At forms of the
  // base check the index against the element count and then drop it.
  virtual bool GetParamBool(int32_t nParamID);
  virtual void SetParamBool(int32_t nParamID, bool bValue);
  virtual bool GetParamBoolAt(int32_t nParamID, int32_t nIndex);
  virtual void SetParamBoolAt(int32_t nParamID, int32_t nIndex, bool bValue);
  virtual int32_t GetParamLong(int32_t nParamID, int32_t nSpace);
  virtual void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue);
  virtual int32_t GetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace);
  virtual void SetParamLongAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, int32_t nValue);
  virtual float GetParamFloat(int32_t nParamID, int32_t nSpace);
  virtual void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue);
  virtual float GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace);
  virtual void SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue);
  virtual void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out);
  virtual void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value);
  virtual void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out);
  virtual void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value);
  virtual void GetParamVct2AtSub(int32_t nParamID, int32_t nIndex, int32_t nSubIndex, int32_t nSpace,
                                 CZVector2& out);
  virtual void SetParamVct2AtSub(int32_t nParamID, int32_t nIndex, int32_t nSubIndex, int32_t nSpace,
                                 const CZVector2& value);
  virtual void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out);
  virtual void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value);
  virtual void GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out);
  virtual void SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value);
  virtual void GetParamVct4(int32_t nParamID, int32_t nSpace, CZVector4& out);
  virtual void SetParamVct4(int32_t nParamID, int32_t nSpace, const CZVector4& value);
  virtual void GetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector4& out);
  virtual void SetParamVct4At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector4& value);
  // No class answers quaternion parameters: the base does nothing.
  virtual void GetParamQuat(int32_t /*nParamID*/, int32_t /*nSpace*/, CZQuat& /*out*/) {}
  virtual void SetParamQuat(int32_t /*nParamID*/, int32_t /*nSpace*/, const CZQuat& /*value*/) {}
  virtual void GetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZQuat& out);
  virtual void SetParamQuatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZQuat& value);
  virtual void GetParamOri(int32_t nParamID, int32_t nSpace, CZOri& out);
  virtual void SetParamOri(int32_t nParamID, int32_t nSpace, const CZOri& value);
  virtual void GetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZOri& out);
  virtual void SetParamOriAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZOri& value);
  virtual void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out);
  virtual void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value);
  virtual void GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out);
  virtual void SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value);
  // The text stays valid until the next call on this entity ("" when unset).
  virtual const char* GetParamString(int32_t nParamID, int32_t nSpace);
  virtual void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue);
  virtual const char* GetParamStringAt(int32_t nParamID, int32_t nIndex, int32_t nSpace);
  virtual void SetParamStringAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const char* szValue);
  // Vertex lists: the getter appends copies to an empty (or non-owning) list.
  virtual void GetParamGeom(int32_t nParamID, int32_t nSpace, CZVector3PtrArray& out);
  virtual void SetParamGeom(int32_t nParamID, int32_t nSpace, const CZVector3PtrArray& value);
  virtual void GetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3PtrArray& out);
  virtual void SetParamGeomAt(int32_t nParamID, int32_t nIndex, int32_t nSpace,
                              const CZVector3PtrArray& value);
  // 0 none; subclasses answer 1 position, 8 scale, 9 rotation, 10 direction.
  virtual int GetParamManipKind(int32_t /*nParamID*/) { return 0; }
  virtual void GetParamPivot(int32_t /*nParamID*/, int32_t /*nSpace*/, float* /*pOut3*/) {}
  virtual void SetParamPivot(int32_t /*nParamID*/, int32_t /*nSpace*/, const float* /*pValue3*/) {}
  virtual void GetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float* pOut3);
  virtual void SetParamPivotAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const float* pValue3);

  // Change flags; the index matters only to classes with per-element flags.
  virtual void SetParamChanged(int32_t nParamID, int32_t nIndex);
  virtual void ClearParamChanged(int32_t nParamID, int32_t nIndex);
  virtual bool IsParamChanged(int32_t nParamID, int32_t nIndex);
  virtual bool HasChangedParams() { return m_bAllChanged || !m_ChangedIDs.IsEmpty(); }

  virtual void RemoveCustomParams();
  // A property or data map this entity owns is about to be deleted: forget it
  // and leave its owner list (the deleter drops an entry that stays).
  virtual void ReleaseShared(CZEntity* /*pShared*/) {}
  virtual void OnParamElementRemoved(int32_t nParamID, int32_t nIndex);
  virtual void OnParamRemoved(int32_t nParamID);
  virtual void GetCustomParamValue(int32_t nParamID, CZTypedValue& value);
  virtual void SetCustomParamValue(int32_t nParamID, const CZTypedValue& value);

  // Chunk hooks: each class calls its base first and stops at its first negative result.
  virtual int WriteData(CZOStream& stream);
  virtual int ReadData(CZIStream& stream);
  virtual int WriteReferences(CZOStream& /*stream*/) { return kZNothingToDo; }
  virtual int ReadReferences(CZIStream& /*stream*/) { return kZNothingToDo; }
  virtual bool IsPersistent() const { return true; }
  virtual int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData);
  virtual int WritePhaseReferences(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2);
  virtual int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2);
  virtual int ReadPhaseReferences(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2);

  // IZEntityAddrList.
  SZEntityAddr* AddEntityAddr(SZEntityAddr* pAddr, int* pOutPos = nullptr) override;
  void SetEntityAddrAt(int nIndex, SZEntityAddr* pAddr) override;
  int RemoveEntityAddrAt(int nIndex) override;
  void UnlinkAllEntityAddrs() override;
  // IZEntityInit.
  void SetUniverseMgr(IZUniverseMgr* pUniverseMgr) override { m_pUniverseMgr = pUniverseMgr; }
  void SetWorldIndex(int32_t nWorldIndex) override { m_nWorldIndex = nWorldIndex; }
  void SetName(const char* szName) override;

  // The whole chunk (load phase 1), and later load phases.
  int Write(CZOStream& stream);
  int Read(CZIStream& stream);
  int WritePhase(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData);
  int ReadPhase(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2);

  void SetLoaded() { m_bLoaded = true; }
  bool IsLoaded() const { return m_bLoaded; }
  void CopyEntityDataFrom(const CZEntity* pSource);
  void DropParam(int32_t nParamID);
  void OnParamElementInserted(int32_t nParamID, int32_t nIndex);
  void ShiftParamElementLinks(int32_t nParamID, int32_t nFirst, int32_t nCount);
  void OnParamElementMoved(int32_t nParamID, int32_t nFrom, int32_t nTo);
  void AddToParamValueAt(int32_t nParamID, int32_t nIndex, const CZTypedValue& delta);

  // Fields.
  int32_t GetWorldIndex() const { return m_nWorldIndex; }
  IZUniverseMgr* GetUniverseMgr() const { return m_pUniverseMgr; }
  const CZString& GetName() const { return m_Name; }
  CZCustomParamSet* GetCustomParamSet() const { return m_pCustomParams; }
  int GetEntityAddrCount() const { return m_EntityAddrs.GetCount(); }
  SZEntityAddr* GetEntityAddrAt(int nIndex) const;
  int FindEntityAddr(const SZEntityAddr* pAddr) const { return m_EntityAddrs.FindPtr(pAddr); }
  // The record's last entry: a record that links and unlinks itself has one at
  // most, and records are mostly cut last first (unloading, deletion).
  int FindEntityAddrFromEnd(const SZEntityAddr* pAddr) const;
  bool GetAuthoringFlag() const { return m_bAuthoring; }
  void SetAuthoringFlag(bool bSet) { m_bAuthoring = bSet; }
  int32_t GetStreamAddress() const { return m_nStreamAddress; }
  void SetStreamAddress(int32_t nAddress) { m_nStreamAddress = nAddress; }
  uint8_t GetLoadPhaseMask() const { return m_nLoadPhaseMask; }
  void SetLoadPhaseMask(uint8_t nMask) { m_nLoadPhaseMask = nMask; }
  int32_t GetMode() const { return m_nMode; }
  void SetMode(int32_t nMode) { m_nMode = nMode; }
  bool GetSaveFlag() const { return m_bSave; }
  void SetSaveFlag(bool bSave) { m_bSave = bSave; }
  // How often a world filed the entity and has not yet unfiled it, in any of
  // its lists: filed once, it has one entry at most. A count too large to hold
  // stays put, so it never reads as once again.
  void AddFiling() {
    if (m_nFilings < UINT16_MAX) ++m_nFilings;
  }
  void RemoveFiling() {
    if (m_nFilings > 0 && m_nFilings < UINT16_MAX) --m_nFilings;
  }
  bool IsFiledOnce() const { return m_nFilings == 1; }

 protected:
  // Whether an element index names an element of the parameter.
  bool IsElementIndexValid(int32_t nParamID, int32_t nIndex) {
    return nIndex >= 0 && nIndex < GetParamElemCount(nParamID);
  }

 private:
  int ReadChunk(CZIStream& stream);
  void SetCheckValues(class CZPersistContext& context) const;

  int32_t m_nWorldIndex;
  IZUniverseMgr* m_pUniverseMgr;
  CZEntityAddrPtrFArray m_EntityAddrs;  // not owned; doubles when full, as many records may name one entity
  CZString m_Name;
  CZCustomParamSet* m_pCustomParams;  // owned
  CZParamIDFArray m_ChangedIDs;
  bool m_bAllChanged;
  bool m_bAuthoring;
  int32_t m_nStreamAddress;
  uint8_t m_nLoadPhaseMask;
  int32_t m_nMode;
  bool m_bSave;
  bool m_bLoaded;
  uint16_t m_nFilings;
  CZString m_TextBuffer;
};
