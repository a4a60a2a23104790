// A compiled script: a tree of expression nodes that arrives ready-made in the
// stream. Evaluation walks the tree and produces one typed value; every node
// kind decides its own rule. Each node keeps the values of its operands
// between evaluations, so that a tree evaluated every tick stops allocating
// once every value has found its type.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "CZIdentifiedClass.h"
#include "CZString.h"
#include "CZTypedValue.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"

class CZEntity;
class CZIStream;
class CZOStream;
class IZUniverseMgr;

constexpr int32_t kZClassJSNode = 157;
constexpr int32_t kZClassJSSrcElements = 158;
constexpr int32_t kZClassJSUnaryExpr = 159;
constexpr int32_t kZClassJSMulExpr = 160;
constexpr int32_t kZClassJSAddExpr = 161;
constexpr int32_t kZClassJSRelExpr = 162;
constexpr int32_t kZClassJSEquExpr = 163;
constexpr int32_t kZClassJSLogExpr = 164;
constexpr int32_t kZClassJSCondExpr = 165;
constexpr int32_t kZClassJSIdentifier = 166;
constexpr int32_t kZClassJSLiteral = 167;
constexpr int32_t kZClassJSWorldIdentifier = 168;
constexpr int32_t kZClassJSValueCache = 169;
constexpr int32_t kZClassJSPredefFunc = 170;
constexpr int32_t kZClassJSArgumentList = 171;

// Unary operators.
constexpr int32_t kZJSUnaryPlus = 5;
constexpr int32_t kZJSUnaryMinus = 6;
constexpr int32_t kZJSUnaryNot = 8;

// Value-cache kinds.
constexpr int32_t kZJSCachePrevious = 0;
constexpr int32_t kZJSCacheDelta = 1;
constexpr int32_t kZJSCacheSpeed = 2;
constexpr int32_t kZJSCacheVelocity = 3;

// The predefined functions that need a name outside their table.
constexpr int32_t kZJSFuncSceneTime = 12;
constexpr int32_t kZJSFuncMax = 23;
constexpr int32_t kZJSFuncMin = 24;
constexpr int32_t kZJSFuncRotation = 41;
constexpr int32_t kZJSFuncCount = 44;

typedef CZPtrArray<class CZJSNode> CZJSNodePtrArray;
class CZScriptProgram;

// A float or a 3-vector: what the straight evaluation of arithmetic computes with.
struct SZScriptFastValue {
  bool m_bVector = false;
  float m_f = 0.0f;
  CZVector3 m_v;
};

// Where a compiled subtree keeps a value: a float register, or the first of
// three for a 3-vector. A product (float by float, or 3-vector by float), or
// a product plus or minus a value of its shape, may be left pending in
// m_nA * m_nB (+ or -) m_nC, for the operation above to take in.
struct SZScriptFastReg {
  uint32_t m_nReg = 0;
  bool m_bVector = false;
  uint8_t m_nPending = 0;  // 0 none, 1 a * b, 2 a * b + c, 3 a * b - c
  uint32_t m_nA = 0;
  uint32_t m_nB = 0;
  uint32_t m_nC = 0;
};

// Tests compare the straight evaluation with the general one; on by default.
void ZScriptEnableFastEvaluation(bool bEnable);
// Any change to any tree (structure, operators, literals, bindings) makes
// every compiled subtree compile again before its next evaluation. The
// setters note it; so do the writable accessors of literals and addresses,
// which must not be held across evaluations.
void ZScriptNoteTreeEdit();

class CZJSNode : public CZIdentifiedClass {
  ZDECLARE_CLASS_ID(kZClassJSNode, CZIdentifiedClass)

 public:
  // Deletes the children it still holds.
  ~CZJSNode() override;
  CZJSNode(const CZJSNode&) = delete;
  CZJSNode& operator=(const CZJSNode&) = delete;

  // Frees the arrays without deleting the children.
  virtual void ReleaseChildren();
  // Deletes the subtree below this node.
  virtual void DeleteChildren();
  virtual bool AreRefsResolved();
  virtual void NotifyChildren();
  // The type of the node's value (units not converted), 0 on failure.
  virtual uint32_t GetValueType(IZUniverseMgr* pFramework);
  // Answers 1, 3, 5 or 7 for success; out may hold anything after a failure.
  virtual int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework);
  // Value caches of the subtree forget their previous values.
  virtual void ResetCache();
  virtual int32_t GetReadRefCount();
  virtual int GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr* pFramework);
  virtual int32_t GetWrittenRefCount();
  virtual int GetWrittenRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr* pFramework);
  // The straight evaluation of subtrees of float and 3-vector arithmetic over
  // literals and parameters. It gives what Evaluate gives: 1 with the value,
  // 0 for a failure; -1 when the subtree holds anything else, after nothing
  // but parameter reads, and the caller then evaluates in full. The subtree is
  // compiled once into a flat program that reads each parameter once.
  int EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr* pFramework);
  // Stream tags of the node record; the end tag is the begin tag + 1.
  virtual uint16_t GetBeginTag() const { return 0; }
  uint16_t GetEndTag() const { return GetBeginTag() ? static_cast<uint16_t>(GetBeginTag() + 1) : 0; }
  // The record body: own fields, then the children as nested records. nDepth
  // is the nesting depth of this node, which bounds reading.
  virtual int WriteBody(CZOStream& stream);
  virtual int ReadBody(CZIStream& stream, int nDepth);
  // The entity references of the subtree, in tree order.
  virtual int WriteRefs(CZOStream& stream, IZUniverseMgr* pFramework);
  virtual int ReadRefs(CZIStream& stream, IZUniverseMgr* pFramework);

  // Building. A node owns its children; cells may be null.
  int GetChildCount() const { return m_aChildren.GetCount(); }
  CZJSNode* GetChild(int i) const { return i >= 0 && i < GetChildCount() ? m_aChildren.GetAt(i) : nullptr; }
  void AppendChild(CZJSNode* pChild);
  // Appends n null cells to the three arrays.
  void GrowChildren(int n);
  // Stores a child in a null cell.
  void SetChildAt(int i, CZJSNode* pChild);

 protected:
  CZJSNode() {}
  int EvaluateChild(int i, bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
    CZJSNode* pChild = GetChild(i);
    return pChild ? pChild->Evaluate(bConvertUnits, out, pFramework) : 0;
  }
  // Emits the subtree into the program, its value in out; false when it holds
  // something the straight evaluation does not do.
  virtual bool CompileFast(CZScriptProgram&, SZScriptFastReg&) { return false; }
  bool CompileChildFast(int i, CZScriptProgram& program, SZScriptFastReg& out) {
    CZJSNode* pChild = GetChild(i);
    return pChild && pChild->CompileFast(program, out);
  }
  // Compiles the subtree when no program is valid; true when it has one.
  bool PrepareFast();
  // The straight evaluation into out; true when it answered (the code in nCode).
  bool TryFast(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework, int& nCode);
  // Running sums of a count over the children, stored in the prefix array.
  int32_t SumChildCounts(CZArray& aPrefix, bool bWritten);
  int GetChildRef(CZArray& aPrefix, bool bWritten, int32_t i, CZEntity** ppEntity, int32_t* pParamID,
                  IZUniverseMgr* pFramework);
  void FreeArrays();

  CZJSNodePtrArray m_aChildren;
  CZArray m_aReadRefPrefix;
  CZArray m_aWrittenRefPrefix;
  int m_nRefChildHint = 0;  // child of the last reference looked up: walks go in order
  // The compiled subtree, valid while no tree has been edited since m_nFastEdits.
  CZScriptProgram* m_pProgram = nullptr;
  uint64_t m_nFastEdits = 0;
  uint8_t m_nFastState = 0;  // 0 not compiled, 1 compiled, 2 holds something else
};

// Creates an empty node of a class id 158-171; null for other ids.
CZJSNode* ZCreateScriptNode(int32_t nClassID);
// Deletes a whole tree (null does nothing).
void ZDeleteScriptTree(CZJSNode* pRoot);

// A statement list: the first statement and the rest.
class CZJSNode_SrcElements : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSSrcElements, CZJSNode)

 public:
  int ReadBody(CZIStream& stream, int nDepth) override;
  uint16_t GetBeginTag() const override { return 20402; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;

 private:
  CZTypedValue m_First;
};

// A node with an operator code and two operand values kept between evaluations.
class CZJSNode_OpExpr : public CZJSNode {
 public:
  int32_t GetOp() const { return m_nOp; }
  void SetOp(int32_t nOp) {
    m_nOp = nOp;
    ZScriptNoteTreeEdit();
  }
  int WriteBody(CZOStream& stream) override;
  int ReadBody(CZIStream& stream, int nDepth) override;
  // How many operator codes the stream's index field counts, and the operands.
  virtual uint32_t GetOpCount() const { return 2; }
  virtual int GetOperandCount() const { return 2; }

 protected:
  // Evaluates both children (always both) into m_A and m_B; true when both succeeded.
  bool EvaluateOperands(bool bConvertUnits, IZUniverseMgr* pFramework, int& nRightCode);
  // Brings both operands to their common comparison type; false when they differ.
  bool BringToCommonType();
  // A 3-vector added to, subtracted from or multiplied by a 3-vector or a
  // float, straight into out; false for everything else.
  bool FastVector3(int32_t nArithOp, CZTypedValue& out);

  int32_t m_nOp = 0;
  CZTypedValue m_A;
  CZTypedValue m_B;
};

class CZJSNode_UnaryExpr : public CZJSNode_OpExpr {
  ZDECLARE_CLASS_ID(kZClassJSUnaryExpr, CZJSNode)

 public:
  uint32_t GetOpCount() const override { return 9; }
  int GetOperandCount() const override { return 1; }
  uint16_t GetBeginTag() const override { return 20444; }
  uint32_t GetValueType(IZUniverseMgr* pFramework) override;
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  bool CompileFast(CZScriptProgram& program, SZScriptFastReg& out) override;
};

// 0 multiply, 1 divide, 2 and above modulo.
class CZJSNode_MulExpr : public CZJSNode_OpExpr {
  ZDECLARE_CLASS_ID(kZClassJSMulExpr, CZJSNode)

 public:
  uint32_t GetOpCount() const override { return 3; }
  uint16_t GetBeginTag() const override { return 20442; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  bool CompileFast(CZScriptProgram& program, SZScriptFastReg& out) override;
};

// 0 add, 1 subtract.
class CZJSNode_AddExpr : public CZJSNode_OpExpr {
  ZDECLARE_CLASS_ID(kZClassJSAddExpr, CZJSNode)

 public:
  uint16_t GetBeginTag() const override { return 20440; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  bool CompileFast(CZScriptProgram& program, SZScriptFastReg& out) override;
};

// 0 less, 1 greater, 2 less or equal, 3 greater or equal.
class CZJSNode_RelExpr : public CZJSNode_OpExpr {
  ZDECLARE_CLASS_ID(kZClassJSRelExpr, CZJSNode)

 public:
  uint32_t GetOpCount() const override { return 4; }
  uint16_t GetBeginTag() const override { return 20446; }
  uint32_t GetValueType(IZUniverseMgr*) override { return kZValueBool; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
};

// 0 equal, 1 not equal.
class CZJSNode_EquExpr : public CZJSNode_OpExpr {
  ZDECLARE_CLASS_ID(kZClassJSEquExpr, CZJSNode)

 public:
  uint16_t GetBeginTag() const override { return 20448; }
  uint32_t GetValueType(IZUniverseMgr*) override { return kZValueBool; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
};

// 0 or, 1 and; the right operand is evaluated only when needed.
class CZJSNode_LogExpr : public CZJSNode_OpExpr {
  ZDECLARE_CLASS_ID(kZClassJSLogExpr, CZJSNode)

 public:
  uint16_t GetBeginTag() const override { return 20450; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
};

// Condition, then, else.
class CZJSNode_CondExpr : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSCondExpr, CZJSNode)

 public:
  int ReadBody(CZIStream& stream, int nDepth) override;
  uint16_t GetBeginTag() const override { return 20452; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;

 private:
  CZTypedValue m_Condition;
};

// A name the compiler could not bind: never has a value.
class CZJSNode_Identifier : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSIdentifier, CZJSNode)

 public:
  uint16_t GetBeginTag() const override { return 20480; }
  uint32_t GetValueType(IZUniverseMgr*) override { return 0; }
  int Evaluate(bool, CZTypedValue&, IZUniverseMgr*) override { return 0; }
  int32_t GetIdentIndex() const { return m_nIdentIndex; }
  void SetIdentIndex(int32_t n) { m_nIdentIndex = n; }

 private:
  int32_t m_nIdentIndex = -1;
};

// A constant; a 2-, 3- or 4-vector literal takes its elements from its children.
class CZJSNode_Literal : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSLiteral, CZJSNode)

 public:
  int WriteBody(CZOStream& stream) override;
  int ReadBody(CZIStream& stream, int nDepth) override;
  uint16_t GetBeginTag() const override { return 20482; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  bool CompileFast(CZScriptProgram& program, SZScriptFastReg& out) override;
  CZTypedValue& GetValue() {
    ZScriptNoteTreeEdit();
    return m_Value;
  }
  const CZTypedValue& GetValue() const { return m_Value; }

 private:
  CZTypedValue m_Value;
  CZTypedValue m_Element;
};

// Reads one parameter (or element) of an entity, optionally one part of it.
class CZJSNode_WorldIdentifier : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSWorldIdentifier, CZJSNode)

 public:
  int WriteRefs(CZOStream& stream, IZUniverseMgr* pFramework) override;
  int ReadRefs(CZIStream& stream, IZUniverseMgr* pFramework) override;
  uint16_t GetBeginTag() const override { return 20484; }
  ~CZJSNode_WorldIdentifier() override { m_Addr.Unlink(); }
  void ReleaseChildren() override;
  void DeleteChildren() override;
  bool AreRefsResolved() override { return m_Addr.m_pEntity != nullptr; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  bool CompileFast(CZScriptProgram& program, SZScriptFastReg& out) override;
  int32_t GetReadRefCount() override { return m_Addr.m_pEntity ? 1 : 0; }
  int GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr* pFramework) override;

  SZEntityAddr& GetAddr() {
    ZScriptNoteTreeEdit();
    return m_Addr;
  }
  const SZEntityAddr& GetAddr() const { return m_Addr; }
  void Bind(CZEntity* pEntity, int32_t nParamID, int32_t nIndex) {
    m_Addr.Link(pEntity, nParamID, nIndex);
    ZScriptNoteTreeEdit();
  }
  int32_t GetSelector() const { return m_nSelector; }
  void SetSelector(int32_t n) {
    m_nSelector = n;
    ZScriptNoteTreeEdit();
  }
  int32_t GetUnit() const { return m_nUnit; }
  void SetUnit(int32_t n) {
    m_nUnit = n;
    ZScriptNoteTreeEdit();
  }
  int32_t GetAuthorWord1() const { return m_nAuthorWord1; }
  int32_t GetAuthorWord2() const { return m_nAuthorWord2; }
  void SetAuthorWords(int32_t n1, int32_t n2) {
    m_nAuthorWord1 = n1;
    m_nAuthorWord2 = n2;
  }

 private:
  // Selects the part of m_Read that the selector names into out.
  bool ApplySelector(CZTypedValue& out) const;

  SZEntityAddr m_Addr;
  CZTypedValue m_Converted;  // a selected float on its way to display units
  int32_t m_nSelector = 0;
  int32_t m_nUnit = 0;
  int32_t m_nAuthorWord1 = 0;
  int32_t m_nAuthorWord2 = -1;
  CZTypedValue m_Read;
};

// Remembers earlier results of its operand: the previous value, the change
// since the last evaluation, or the rate of change over scene time.
class CZJSNode_ValueCache : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSValueCache, CZJSNode)

 public:
  int WriteBody(CZOStream& stream) override;
  int ReadBody(CZIStream& stream, int nDepth) override;
  uint16_t GetBeginTag() const override { return 20490; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  // Forgets the previous value only; the operand and the time are left alone.
  void ResetCache() override { m_PrevValue.SetTypeWord(kZValueEmpty); }
  int32_t GetCacheKind() const { return m_nCacheKind; }
  void SetCacheKind(int32_t n) { m_nCacheKind = n; }
  const CZTypedValue& GetPrevValue() const { return m_PrevValue; }
  float GetPrevTime() const { return m_fPrevTime; }

 private:
  int32_t m_nCacheKind = kZJSCachePrevious;
  CZTypedValue m_PrevValue;
  float m_fPrevTime = 0.0f;
  CZTypedValue m_Operand;
  CZTypedValue m_Delta;
};

// One of the 44 built-in functions; its children are the arguments.
class CZJSNode_PredefFunc : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSPredefFunc, CZJSNode)

 public:
  int WriteBody(CZOStream& stream) override;
  int ReadBody(CZIStream& stream, int nDepth) override;
  uint16_t GetBeginTag() const override { return 20492; }
  int Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) override;
  bool CompileFast(CZScriptProgram& program, SZScriptFastReg& out) override;
  int32_t GetReadRefCount() override;
  int GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr* pFramework) override;
  int32_t GetFuncID() const { return m_nFuncID; }
  void SetFuncID(int32_t n) {
    m_nFuncID = n;
    ZScriptNoteTreeEdit();
  }
  // How many children a function has in the stream; -1 for a stored count.
  static int32_t ChildCountOf(int32_t nFuncID);

 private:
  int EvaluateMinMax(bool bMax, bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework);
  int EvaluateRotation(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework);
  int EvaluateText(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework);

  int32_t m_nFuncID = 0;
  CZTypedValue m_Args[3];
  CZString m_Text;
};

// The arguments of min and max; has no value of its own.
class CZJSNode_ArgumentList : public CZJSNode {
  ZDECLARE_CLASS_ID(kZClassJSArgumentList, CZJSNode)

 public:
  int WriteBody(CZOStream& stream) override;
  int ReadBody(CZIStream& stream, int nDepth) override;
  uint16_t GetBeginTag() const override { return 20404; }
  int Evaluate(bool, CZTypedValue&, IZUniverseMgr*) override { return 6; }
};
