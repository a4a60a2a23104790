// Shared pieces of the script tests: an entity whose parameters are typed
// values held in a table, and short builders of expression trees.
#pragma once

#include <cstdint>
#include <map>

#include "CZIOEntity.h"
#include "CZJSNode.h"
#include "CZTypedValue.h"

class CZScriptTestEntity : public CZIOEntity {
  ZDECLARE_CLASS_ID(9101, CZIOEntity)

 public:
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  bool IsReservedKind() const override { return false; }
  int GetChunkTag() const override { return 0x0B50; }
  int GetChunkVersion() const override { return 0x0B51; }

  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamValueAt(int32_t nParamID, int32_t nIndex, CZTypedValue& value) override;
  void SetParamValueAt(int32_t nParamID, int32_t nIndex, const CZTypedValue& value) override;

  CZTypedValue& Param(int32_t nParamID) { return m_Params[nParamID]; }
  int m_nWrites = 0;

 private:
  std::map<int32_t, CZTypedValue> m_Params;
};

// Tree builders: each returns a new node owning the children passed in.
CZJSNode* ZTFloat(float f);
CZJSNode* ZTLong(int32_t n);
CZJSNode* ZTBool(bool b);
CZJSNode* ZTText(const char* sz);
CZJSNode* ZTVec3(CZJSNode* x, CZJSNode* y, CZJSNode* z);
CZJSNode* ZTVec3(float x, float y, float z);
CZJSNode* ZTVec4(float x, float y, float z, float w);
CZJSNode* ZTVec2(float x, float y);
CZJSNode* ZTUnbound();  // a world identifier bound to nothing
CZJSNode* ZTWorld(CZEntity* pEntity, int32_t nParamID, int32_t nSelector = 0, int32_t nUnit = 0);
CZJSNode* ZTOp(int32_t nClassID, int32_t nOp, CZJSNode* a, CZJSNode* b = nullptr);
CZJSNode* ZTCond(CZJSNode* c, CZJSNode* a, CZJSNode* b);
CZJSNode* ZTList(CZJSNode* first, CZJSNode* rest);
CZJSNode* ZTCache(int32_t nKind, CZJSNode* operand);
CZJSNode* ZTFunc(int32_t nFuncID, CZJSNode* a = nullptr, CZJSNode* b = nullptr, CZJSNode* c = nullptr);
// min or max over an argument list.
CZJSNode* ZTMinMax(int32_t nFuncID, std::initializer_list<CZJSNode*> args);
