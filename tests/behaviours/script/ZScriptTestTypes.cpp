/*
 * Builds small expression trees by hand and backs an entity with a table of typed values. The leaf
 * builders store one value in a literal node; the composite builders create a node by class id,
 * configure it and append operands, whose order fixes their roles. Entity reads use lookups that
 * never add entries, while writes create them and are counted.
 */
#include "ZScriptTestTypes.h"

#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "ZScriptValue.h"

uint32_t CZScriptTestEntity::GetParamType(int32_t nParamID) {
  // A lookup with find, not operator[], keeps a query about an unknown id from adding an entry;
  // such an id reports type 0.
  auto it = m_Params.find(nParamID);
  return it == m_Params.end() ? 0 : it->second.GetType();
}

void CZScriptTestEntity::GetParamValueAt(int32_t nParamID, int32_t, CZTypedValue& value) {
  auto it = m_Params.find(nParamID);
  // An unknown id leaves the caller's value as it was, so a caller that needs a known result must
  // preset it.
  if (it != m_Params.end()) ZScriptCopyValue(value, it->second);
}

void CZScriptTestEntity::SetParamValueAt(int32_t nParamID, int32_t, const CZTypedValue& value) {
  // Counts calls, not changes: writing the same value twice adds 2.
  ++m_nWrites;
  m_Params[nParamID].Assign(value);
}

namespace {
CZJSNode_Literal* NewLiteral() {
  // The cast is unchecked, so the class id here must keep naming the literal class.
  return static_cast<CZJSNode_Literal*>(ZCreateScriptNode(kZClassJSLiteral));
}
}  // namespace

CZJSNode* ZTFloat(float f) {
  CZJSNode_Literal* p = NewLiteral();
  p->GetValue().SetFloat(f);
  return p;
}

CZJSNode* ZTLong(int32_t n) {
  CZJSNode_Literal* p = NewLiteral();
  p->GetValue().SetLong(n);
  return p;
}

CZJSNode* ZTBool(bool b) {
  CZJSNode_Literal* p = NewLiteral();
  p->GetValue().SetBool(b);
  return p;
}

CZJSNode* ZTText(const char* sz) {
  CZJSNode_Literal* p = NewLiteral();
  p->GetValue().SetString(sz);
  return p;
}

CZJSNode* ZTVec3(CZJSNode* x, CZJSNode* y, CZJSNode* z) {
  CZJSNode_Literal* p = NewLiteral();
  // This vector makes the literal a 3-vector, while the components hang below it as child nodes in
  // x, y, z order.
  p->GetValue().SetVector3(CZVector3());
  p->AppendChild(x);
  p->AppendChild(y);
  p->AppendChild(z);
  return p;
}

CZJSNode* ZTVec3(float x, float y, float z) {
  // C++ leaves the order of these three calls open, but each only makes its own leaf, and the
  // overload fixes the child order.
  return ZTVec3(ZTFloat(x), ZTFloat(y), ZTFloat(z));
}

CZJSNode* ZTVec4(float x, float y, float z, float w) {
  CZJSNode_Literal* p = NewLiteral();
  p->GetValue().SetVector4(CZVector4());
  p->AppendChild(ZTFloat(x));
  p->AppendChild(ZTFloat(y));
  p->AppendChild(ZTFloat(z));
  p->AppendChild(ZTFloat(w));
  return p;
}

CZJSNode* ZTVec2(float x, float y) {
  CZJSNode_Literal* p = NewLiteral();
  p->GetValue().SetVector2(CZVector2());
  p->AppendChild(ZTFloat(x));
  p->AppendChild(ZTFloat(y));
  return p;
}

CZJSNode* ZTUnbound() {
  return ZCreateScriptNode(kZClassJSWorldIdentifier);
}

CZJSNode* ZTWorld(CZEntity* pEntity, int32_t nParamID, int32_t nSelector, int32_t nUnit) {
  auto* p = static_cast<CZJSNode_WorldIdentifier*>(ZCreateScriptNode(kZClassJSWorldIdentifier));
  p->Bind(pEntity, nParamID, 0);
  p->SetSelector(nSelector);
  p->SetUnit(nUnit);
  return p;
}

CZJSNode* ZTOp(int32_t nClassID, int32_t nOp, CZJSNode* a, CZJSNode* b) {
  CZJSNode* p = ZCreateScriptNode(nClassID);
  static_cast<CZJSNode_OpExpr*>(p)->SetOp(nOp);
  p->AppendChild(a);
  // A unary node gets a alone and ignores b. Other classes append b as it comes, so the nullptr
  // default suits unary nodes only.
  if (nClassID != kZClassJSUnaryExpr) p->AppendChild(b);
  return p;
}

CZJSNode* ZTCond(CZJSNode* c, CZJSNode* a, CZJSNode* b) {
  CZJSNode* p = ZCreateScriptNode(kZClassJSCondExpr);
  p->AppendChild(c);
  p->AppendChild(a);
  p->AppendChild(b);
  return p;
}

CZJSNode* ZTList(CZJSNode* first, CZJSNode* rest) {
  CZJSNode* p = ZCreateScriptNode(kZClassJSSrcElements);
  p->AppendChild(first);
  p->AppendChild(rest);
  return p;
}

CZJSNode* ZTCache(int32_t nKind, CZJSNode* operand) {
  auto* p = static_cast<CZJSNode_ValueCache*>(ZCreateScriptNode(kZClassJSValueCache));
  p->SetCacheKind(nKind);
  p->AppendChild(operand);
  return p;
}

CZJSNode* ZTFunc(int32_t nFuncID, CZJSNode* a, CZJSNode* b, CZJSNode* c) {
  auto* p = static_cast<CZJSNode_PredefFunc*>(ZCreateScriptNode(kZClassJSPredefFunc));
  p->SetFuncID(nFuncID);
  // Null slots are skipped, so later operands move up: a, null, c makes c the second child.
  for (CZJSNode* child : {a, b, c})
    if (child) p->AppendChild(child);
  return p;
}

CZJSNode* ZTMinMax(int32_t nFuncID, std::initializer_list<CZJSNode*> args) {
  CZJSNode* pList = ZCreateScriptNode(kZClassJSArgumentList);
  for (CZJSNode* a : args) pList->AppendChild(a);
  // The list goes in as the single child, with the arguments one level below it.
  return ZTFunc(nFuncID, pList);
}
