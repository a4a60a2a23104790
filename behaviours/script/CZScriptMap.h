// The data map that holds one compiled script: the tree, its source text and
// whether it works in display units. Custom relations, sensors and actions
// refer to a map, join its owner list and evaluate it when they run; several
// may share one map.
#pragma once

#include <cstdint>

#include "CZDataMap.h"
#include "CZString.h"

class CZJSNode;
class CZTypedValue;

constexpr int32_t kZClassScriptMap = 156;
constexpr int kZChunkScriptMap = 20400;
// World identifiers deliver display units, and owners convert results back.
constexpr int32_t kZParamScriptConvertUnits = 10600000;

class CZScriptMap : public CZDataMap {
 public:
  static constexpr int32_t kClassID = kZClassScriptMap;
  CZScriptMap() {}
  ~CZScriptMap() override;
  CZScriptMap(const CZScriptMap&) = delete;
  CZScriptMap& operator=(const CZScriptMap&) = delete;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassScriptMap || CZDataMap::IsKindOf(nClassID);
  }
  int32_t GetClassID() const override { return kZClassScriptMap; }
  void* GetSelf() override { return this; }
  bool IsReservedKind() const override { return false; }

  // Empties the source and deletes the tree; the unit flag keeps its value.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkScriptMap; }
  int GetChunkVersion() const override { return kZChunkScriptMap + 1; }
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  bool HasScript() const { return m_pTree != nullptr; }
  CZJSNode* GetScriptTree() const { return m_pTree; }
  // True without a tree; else whether every world identifier is bound.
  bool AreRefsResolved() const;
  // 0 without a tree or framework; else the tree's result code (1, 3, 5, 7 success).
  int Evaluate(CZTypedValue& out);
  void ResetCaches();
  int32_t GetReadRefCount();
  int GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID);
  int32_t GetWrittenRefCount();
  int GetWrittenRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID);
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID);
  // Replaces (and deletes) the tree, calling every owner's hooks around it.
  void SetScriptTree(CZJSNode* pTree);

  // The result delivery that the owners writing a parameter share: evaluates
  // into value and brings it to the parameter's type, from display units
  // (nUnit) when the map converts units. False, with nothing to write, when
  // there is no script, the evaluation fails or the type does not convert.
  bool EvaluateForParam(CZEntity* pTarget, int32_t nParamID, int32_t nUnit, CZTypedValue& value);

  bool GetConvertUnits() const { return m_bConvertUnits; }
  const CZString& GetSource() const { return m_szSource; }
  void SetSource(const char* szSource) { m_szSource.AssignText(szSource); }

 private:
  void CallOwnerHooks(bool bAfter);

  CZString m_szSource;
  CZJSNode* m_pTree = nullptr;  // owned
  bool m_bConvertUnits = true;
};
