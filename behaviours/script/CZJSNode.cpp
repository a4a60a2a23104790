/*
 * Builds, walks, evaluates and deletes trees of script nodes. Evaluation runs from the root down:
 * a node evaluates its children into its own member values, combines them into the caller's value
 * and returns a code that tells success from failure. Arithmetic nodes first try the compiled
 * route and walk their children only when it gives no answer. Entity references are numbered
 * across the tree through per-child running sums, which the count methods fill and the lookups
 * search. Structural changes call ZScriptNoteTreeEdit, so that compiled subtrees are not used
 * after the tree under them has changed.
 */
#include "CZJSNode.h"

#include <cfloat>
#include <cstring>

#include "CZClock.h"
#include "CZEntity.h"
#include "CZOri.h"
#include "CZScriptProgram.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"
#include "ZScriptValue.h"

// --- Base --------------------------------------------------------------------

CZJSNode::~CZJSNode() {
  // Null cells are harmless here, since ZDeleteScriptTree ignores them. After DeleteChildren the
  // array is already empty and the loop has nothing to do.
  for (int i = 0; i < m_aChildren.GetCount(); ++i) ZDeleteScriptTree(m_aChildren.GetAt(i));
  FreeArrays();
  ZScriptDeleteProgram(m_pProgram);
}

void CZJSNode::FreeArrays() {
  // The three arrays are freed together because they run in parallel, one prefix cell per child.
  // Compiled programs may be built from the children dropped here, hence the note.
  ZScriptNoteTreeEdit();
  m_aChildren.Free();
  m_aReadRefPrefix.Free();
  m_aWrittenRefPrefix.Free();
}

// The child pointers are forgotten, not deleted, so the caller must already hold them elsewhere or
// they leak.
void CZJSNode::ReleaseChildren() {
  FreeArrays();
}

void CZJSNode::DeleteChildren() {
  for (int i = 0; i < m_aChildren.GetCount(); ++i) {
    CZJSNode* pChild = m_aChildren.GetAt(i);
    if (!pChild) continue;
    // The cell is emptied before the child goes, so this node never holds a pointer to a deleted
    // child.
    m_aChildren.SetAt(i, nullptr);
    // The virtual call lets the child's own class let go of what it holds, such as an entity link,
    // before its destructor runs.
    pChild->DeleteChildren();
    delete pChild;
  }
  FreeArrays();
}

bool CZJSNode::AreRefsResolved() {
  for (int i = 0; i < m_aChildren.GetCount(); ++i) {
    CZJSNode* pChild = m_aChildren.GetAt(i);
    // A null cell does not count as unresolved, and a node without children is resolved unless its
    // class overrides this.
    if (pChild && !pChild->AreRefsResolved()) return false;
  }
  return true;
}

void CZJSNode::NotifyChildren() {
  for (int i = 0; i < m_aChildren.GetCount(); ++i)
    if (CZJSNode* pChild = m_aChildren.GetAt(i)) pChild->NotifyChildren();
}

uint32_t CZJSNode::GetValueType(IZUniverseMgr* pFramework) {
  CZTypedValue value;
  // This is a full evaluation, not a mere query: value caches below take in a new previous value.
  // Node kinds with a fixed type override the method and avoid that.
  if (!ZScriptSucceeded(Evaluate(false, value, pFramework))) return 0;
  return value.GetType();
}

int CZJSNode::Evaluate(bool, CZTypedValue&, IZUniverseMgr*) {
  return 0;
}

void CZJSNode::ResetCache() {
  for (int i = 0; i < m_aChildren.GetCount(); ++i)
    if (CZJSNode* pChild = m_aChildren.GetAt(i)) pChild->ResetCache();
}

// Each cell holds the count of its child plus all those before it: counts 2, 0 and 3 give sums 2,
// 2 and 5. A null child repeats the sum before it. Asking a child for its count refreshes the
// child's own sums in turn, so one call at the root brings the whole subtree up to date.
int32_t CZJSNode::SumChildCounts(CZArray& aPrefix, bool bWritten) {
  const int n = m_aChildren.GetCount();
  if (aPrefix.GetCount() != n) {
    aPrefix.Free();
    aPrefix.InsertGap(n, 0);
  }
  int32_t nSum = 0;
  for (int i = 0; i < n; ++i) {
    CZJSNode* pChild = m_aChildren.GetAt(i);
    if (pChild) nSum += bWritten ? pChild->GetWrittenRefCount() : pChild->GetReadRefCount();
    aPrefix[i].m_nInt = nSum;
  }
  return nSum;
}

int CZJSNode::GetChildRef(CZArray& aPrefix, bool bWritten, int32_t i, CZEntity** ppEntity, int32_t* pParamID,
                          IZUniverseMgr* pFramework) {
  if (ppEntity) *ppEntity = nullptr;
  if (pParamID) *pParamID = -1;
  if (i < 0) return kZFail;
  // The sums are refreshed by the count; a tree built since is summed here.
  if (aPrefix.GetCount() != m_aChildren.GetCount()) SumChildCounts(aPrefix, bWritten);
  // The running sums never fall: the first child whose sum passes i holds it.
  // A walk in order finds it at the last child or the next one; any other
  // index by halving, so that no walk over every reference is quadratic.
  const int nChildren = m_aChildren.GetCount();
  int nLow = 0, nHigh = nChildren;
  // The hint may be left from an earlier, longer child list, so both the bound and the sums are
  // checked before it is believed.
  for (int c = m_nRefChildHint; c <= m_nRefChildHint + 1 && c < nChildren; ++c) {
    if (aPrefix[c].m_nInt > i && (c == 0 || aPrefix[c - 1].m_nInt <= i)) {
      nLow = nHigh = c;
      break;
    }
  }
  // When the hint matched, both limits are equal and this loop is skipped. With sums 2, 2, 5 and
  // index 2 it settles on child 2, passing over child 1, which has no references.
  while (nLow < nHigh) {
    const int nMid = nLow + (nHigh - nLow) / 2;
    if (aPrefix[nMid].m_nInt > i)
      nHigh = nMid;
    else
      nLow = nMid + 1;
  }
  // An index at or beyond the total ends the search past the last child.
  if (nLow >= nChildren) return kZFail;
  m_nRefChildHint = nLow;
  CZJSNode* pChild = m_aChildren.GetAt(nLow);
  if (!pChild) return kZFail;
  // The index is made local to the child: with sums 2, 2, 5, index 3 becomes index 1 of child 2.
  const int32_t nBefore = nLow > 0 ? aPrefix[nLow - 1].m_nInt : 0;
  return bWritten ? pChild->GetWrittenRef(i - nBefore, ppEntity, pParamID, pFramework)
                  : pChild->GetReadRef(i - nBefore, ppEntity, pParamID, pFramework);
}

int32_t CZJSNode::GetReadRefCount() {
  return SumChildCounts(m_aReadRefPrefix, false);
}

int CZJSNode::GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr* pFramework) {
  return GetChildRef(m_aReadRefPrefix, false, i, ppEntity, pParamID, pFramework);
}

int32_t CZJSNode::GetWrittenRefCount() {
  return SumChildCounts(m_aWrittenRefPrefix, true);
}

int CZJSNode::GetWrittenRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr* pFramework) {
  return GetChildRef(m_aWrittenRefPrefix, true, i, ppEntity, pParamID, pFramework);
}

// The new prefix cells hold 0 until the next count call fills them, so ask for the count before
// looking references up by index.
void CZJSNode::AppendChild(CZJSNode* pChild) {
  ZScriptNoteTreeEdit();
  m_aChildren.Append(pChild);
  m_aReadRefPrefix.AppendInt(0);
  m_aWrittenRefPrefix.AppendInt(0);
}

void CZJSNode::GrowChildren(int n) {
  if (n <= 0) return;
  ZScriptNoteTreeEdit();
  const int nOld = m_aChildren.GetCount();
  m_aChildren.InsertGap(n, nOld);
  m_aReadRefPrefix.InsertGap(n, nOld);
  m_aWrittenRefPrefix.InsertGap(n, nOld);
  for (int i = nOld; i < nOld + n; ++i) {
    // The cells must be null, because SetChildAt fills only null ones.
    m_aChildren.SetAt(i, nullptr);
    m_aReadRefPrefix[i].m_nInt = 0;
    m_aWrittenRefPrefix[i].m_nInt = 0;
  }
}

void CZJSNode::SetChildAt(int i, CZJSNode* pChild) {
  // A bad index or an occupied cell leaves the tree unchanged, and the caller still owns the
  // child. Overwriting would lose the only pointer to the child already there.
  if (i < 0 || i >= m_aChildren.GetCount() || m_aChildren.GetAt(i)) return;
  m_aChildren.SetAt(i, pChild);
  ZScriptNoteTreeEdit();
}

CZJSNode* ZCreateScriptNode(int32_t nClassID) {
  switch (nClassID) {
    case kZClassJSSrcElements:
      return new CZJSNode_SrcElements();
    case kZClassJSUnaryExpr:
      return new CZJSNode_UnaryExpr();
    case kZClassJSMulExpr:
      return new CZJSNode_MulExpr();
    case kZClassJSAddExpr:
      return new CZJSNode_AddExpr();
    case kZClassJSRelExpr:
      return new CZJSNode_RelExpr();
    case kZClassJSEquExpr:
      return new CZJSNode_EquExpr();
    case kZClassJSLogExpr:
      return new CZJSNode_LogExpr();
    case kZClassJSCondExpr:
      return new CZJSNode_CondExpr();
    case kZClassJSIdentifier:
      return new CZJSNode_Identifier();
    case kZClassJSLiteral:
      return new CZJSNode_Literal();
    case kZClassJSWorldIdentifier:
      return new CZJSNode_WorldIdentifier();
    case kZClassJSValueCache:
      return new CZJSNode_ValueCache();
    case kZClassJSPredefFunc:
      return new CZJSNode_PredefFunc();
    case kZClassJSArgumentList:
      return new CZJSNode_ArgumentList();
    default:
      return nullptr;
  }
}

void ZDeleteScriptTree(CZJSNode* pRoot) {
  if (!pRoot) return;
  // Empties the tree first, so the destructor that follows finds no children left.
  pRoot->DeleteChildren();
  delete pRoot;
}

// --- Statement list and conditional ------------------------------------------

int CZJSNode_SrcElements::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  // Both parts are evaluated in order, and the value of the last one that succeeds is the answer.
  // The first goes into its own member because a failing rest may leave anything in the caller's
  // value.
  const int nFirst = EvaluateChild(0, bConvertUnits, m_First, pFramework);
  const int nRest = EvaluateChild(1, bConvertUnits, out, pFramework);
  if (ZScriptSucceeded(nRest)) return nRest;
  if (ZScriptSucceeded(nFirst)) {
    ZScriptCopyValue(out, m_First);
    return nFirst;
  }
  return nRest;
}

int CZJSNode_CondExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  const int nCondition = EvaluateChild(0, bConvertUnits, m_Condition, pFramework);
  // A failed condition selects the else branch. Only the chosen branch is evaluated, so value
  // caches in the other one do not advance this time.
  const bool bTrue = ZScriptSucceeded(nCondition) && ZScriptIsTrue(m_Condition);
  return EvaluateChild(bTrue ? 1 : 2, bConvertUnits, out, pFramework);
}

// --- Operators ---------------------------------------------------------------

bool CZJSNode_OpExpr::EvaluateOperands(bool bConvertUnits, IZUniverseMgr* pFramework, int& nRightCode) {
  const int nLeft = EvaluateChild(0, bConvertUnits, m_A, pFramework);
  // Runs even when the left operand failed, so caches below the right one still advance. Its code
  // becomes the answer of the arithmetic nodes.
  nRightCode = EvaluateChild(1, bConvertUnits, m_B, pFramework);
  return ZScriptSucceeded(nLeft) && ZScriptSucceeded(nRightCode);
}

bool CZJSNode_OpExpr::FastVector3(int32_t nArithOp, CZTypedValue& out) {
  // Takes add (0), subtract (1) and multiply (2). The left operand must be the vector; a float
  // there goes to the general rules.
  if (nArithOp < 0 || nArithOp > 2) return false;
  const CZVector3* pA = m_A.GetVector3();
  if (!pA) return false;
  const CZVector3* pB = m_B.GetVector3();
  // A float on the right is spread over the three components: (4, 5, 6) minus 1 gives (3, 4, 5).
  CZVector3 b;
  if (pB)
    b = *pB;
  else if (m_B.GetType() == kZValueFloat)
    b.Set(m_B.GetFloat(), m_B.GetFloat(), m_B.GetFloat());
  else
    return false;
  const CZVector3& a = *pA;
  CZVector3 r;
  for (int i = 0; i < 3; ++i)
    r.m_fXYZ[i] = nArithOp == 0   ? a.m_fXYZ[i] + b.m_fXYZ[i]
                  : nArithOp == 1 ? a.m_fXYZ[i] - b.m_fXYZ[i]
                                  : a.m_fXYZ[i] * b.m_fXYZ[i];
  // An owned 3-vector payload is overwritten in place.
  if (CZVector3* pOut = out.IsOwner() ? out.GetVector3() : nullptr)
    *pOut = r;
  else
    out.SetVector3(r);
  return true;
}

bool CZJSNode_OpExpr::BringToCommonType() {
  const uint32_t t = ZScriptCompareType(m_A.GetType(), m_B.GetType());
  // With no common type the operands stay as they are. The types are compared again at the end, so
  // a conversion that did not reach the common type also answers false.
  if (t != 0) {
    ZScriptConvert(m_A, t);
    ZScriptConvert(m_B, t);
  }
  return m_A.GetType() == m_B.GetType();
}

uint32_t CZJSNode_UnaryExpr::GetValueType(IZUniverseMgr* pFramework) {
  // Negation gives a bool whatever its operand, so nothing need be evaluated.
  if (m_nOp == kZJSUnaryNot) return kZValueBool;
  return CZJSNode::GetValueType(pFramework);
}

int CZJSNode_UnaryExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  int nFast = 0;
  // An answer from the fast route may also be a failure; true only means that nFast is final and
  // the children need no walk.
  if (TryFast(bConvertUnits, out, pFramework, nFast)) return nFast;
  if (m_nOp == kZJSUnaryNot) {
    // A failed operand counts as false, so its negation is true.
    const int n = EvaluateChild(0, bConvertUnits, m_A, pFramework);
    out.SetBool(ZScriptSucceeded(n) ? !ZScriptIsTrue(m_A) : true);
    return 1;
  }
  // The operand goes straight into the caller's value and is changed there, which saves a copy. An
  // unknown operator fails only after this evaluation.
  const int n = EvaluateChild(0, bConvertUnits, out, pFramework);
  if (!ZScriptSucceeded(n) || (m_nOp != kZJSUnaryPlus && m_nOp != kZJSUnaryMinus)) return 0;
  const uint32_t t = ZScriptUnaryType(m_nOp, out.GetType());
  if (t == 0) return 0;
  ZScriptConvert(out, t);
  if (m_nOp == kZJSUnaryMinus) out.ScaleBy(-1.0f);
  return n;
}

namespace {

// The texts of a concatenation stay within the script text limit.
bool JoinedTextFits(const CZTypedValue& a, const CZTypedValue& b) {
  // A missing text counts as length 0, and a joined length equal to the limit still fits.
  const char* szA = a.GetString();
  const char* szB = b.GetString();
  const size_t nA = szA ? std::strlen(szA) : 0;
  const size_t nB = szB ? std::strlen(szB) : 0;
  return nA + nB <= static_cast<size_t>(kZScriptMaxTextLength);
}

}  // namespace

int CZJSNode_AddExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  int nFast = 0;
  if (TryFast(bConvertUnits, out, pFramework, nFast)) return nFast;
  int nRight = 0;
  if (!EvaluateOperands(bConvertUnits, pFramework, nRight)) return 0;
  const bool bSubtract = m_nOp == 1;
  // The common cases straight, with the results the general rules give.
  if (m_A.GetType() == kZValueFloat && m_B.GetType() == kZValueFloat) {
    out.SetFloat(bSubtract ? m_A.GetFloat() - m_B.GetFloat() : m_A.GetFloat() + m_B.GetFloat());
    return nRight;
  }
  if (FastVector3(bSubtract ? 1 : 0, out)) return nRight;
  uint32_t nConvA = 0, nConvB = 0;
  // Gives the result type and the type each operand must take first; 0 means the two cannot be
  // combined.
  const uint32_t nResult = ZScriptArithTypes(bSubtract ? 1 : 0, m_A.GetType(), m_B.GetType(), nConvA, nConvB);
  if (nResult == 0) return 0;
  ZScriptConvert(m_A, nConvA);
  ZScriptConvert(m_B, nConvB);
  // Checked after the conversions, since an operand that was not text has a length only once it
  // has become text.
  if (nResult == kZValueString && !JoinedTextFits(m_A, m_B)) return 0;
  if (!ZScriptIsComposite(m_A.GetType()) && ZScriptIsComposite(m_B.GetType())) {
    // A scalar left operand: the composite on the right carries the result.
    ZScriptCopyValue(out, m_B);
    // Rewrites a - B as -B + a, so the composite can stay the target: 10 - (1, 2, 3) becomes (-1,
    // -2, -3) + 10, which is (9, 8, 7).
    if (bSubtract) out.ScaleBy(-1.0f);
    out.Add(m_A);
  } else {
    ZScriptCopyValue(out, m_A);
    if (bSubtract)
      out.Subtract(m_B);
    else
      out.Add(m_B);
  }
  return nRight;
}

int CZJSNode_MulExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  int nFast = 0;
  if (TryFast(bConvertUnits, out, pFramework, nFast)) return nFast;
  int nRight = 0;
  if (!EvaluateOperands(bConvertUnits, pFramework, nRight)) return 0;
  // Maps the node's operator to the arithmetic codes that follow add and subtract: 2 multiply, 3
  // divide, 4 modulo.
  const int32_t nArithOp = m_nOp <= 0 ? 2 : m_nOp == 1 ? 3 : 4;
  if (nArithOp != 4 && m_A.GetType() == kZValueFloat && m_B.GetType() == kZValueFloat) {
    const float a = m_A.GetFloat(), b = m_B.GetFloat();
    // Division by zero answers the largest float with the sign of the left operand instead of
    // infinity: 5 / 0 gives FLT_MAX, -5 / 0 gives -FLT_MAX, and 0 / 0 gives FLT_MAX.
    if (nArithOp == 2)
      out.SetFloat(a * b);
    else
      out.SetFloat(b == 0.0f ? (a >= 0.0f ? FLT_MAX : -FLT_MAX) : a / b);
    return nRight;
  }
  if (nArithOp != 4 && FastVector3(nArithOp, out)) return nRight;
  uint32_t nConvA = 0, nConvB = 0;
  if (ZScriptArithTypes(nArithOp, m_A.GetType(), m_B.GetType(), nConvA, nConvB) == 0) return 0;
  ZScriptConvert(m_A, nConvA);
  ZScriptConvert(m_B, nConvB);
  // Only multiplication may swap its operands; a scalar divided by a composite must keep its
  // order.
  if (nArithOp == 2 && !ZScriptIsComposite(m_A.GetType()) && ZScriptIsComposite(m_B.GetType())) {
    ZScriptCopyValue(out, m_B);
    out.Multiply(m_A);
    return nRight;
  }
  ZScriptCopyValue(out, m_A);
  if (nArithOp == 2)
    out.Multiply(m_B);
  else if (nArithOp == 3)
    out.Divide(m_B);
  else
    out.Modulo(m_B);
  return nRight;
}

int CZJSNode_RelExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  int nRight = 0;
  bool bResult = false;
  // A failed operand, types without a common ground or an unknown operator all give false, yet the
  // node itself succeeds. So both a < b and a >= b are false when a has no value.
  if (EvaluateOperands(bConvertUnits, pFramework, nRight) && BringToCommonType()) {
    const int c = m_A.Compare(m_B);
    switch (m_nOp) {
      case 0:
        bResult = c < 0;
        break;
      case 1:
        bResult = c > 0;
        break;
      case 2:
        bResult = c <= 0;
        break;
      case 3:
        bResult = c >= 0;
        break;
      default:
        break;
    }
  }
  out.SetBool(bResult);
  return 1;
}

int CZJSNode_EquExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  int nRight = 0;
  // A failed operand makes the two count as equal.
  bool bEqual = true;
  // Types that cannot be matched count as unequal, unlike a failed operand, for which == gives
  // true and != gives false.
  if (EvaluateOperands(bConvertUnits, pFramework, nRight)) bEqual = BringToCommonType() && m_A.Equals(m_B);
  out.SetBool(m_nOp == 1 ? !bEqual : bEqual);
  return 1;
}

int CZJSNode_LogExpr::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  const int nLeft = EvaluateChild(0, bConvertUnits, m_A, pFramework);
  const bool bTrue = ZScriptSucceeded(nLeft) && ZScriptIsTrue(m_A);
  // The result is the deciding operand's own value, not a bool: 2 || 5 gives 2, and 0 || 5 gives
  // 5. A failed left operand counts as false, so "and" stops there and passes its failure code on,
  // while "or" goes to the right.
  const bool bDecidedByLeft = m_nOp == 0 ? bTrue : m_nOp == 1 ? !bTrue : true;
  if (!bDecidedByLeft) return EvaluateChild(1, bConvertUnits, out, pFramework);
  ZScriptCopyValue(out, m_A);
  return nLeft;
}

// --- Leaves ------------------------------------------------------------------

int CZJSNode_Literal::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  const uint32_t t = m_Value.GetType();
  if (t == kZValueFloat) {
    out.SetFloat(m_Value.GetFloat());
    return 1;
  }
  switch (t) {
    case kZValueBool:
    case kZValueFloat:
    case kZValueLong:
      ZScriptCopyValue(out, m_Value);
      return 1;
    case kZValueString:
      // A text from a stream may be longer than scripts may make theirs.
      if (m_Value.GetString() &&
          std::strlen(m_Value.GetString()) > static_cast<size_t>(kZScriptMaxTextLength))
        return 0;
      ZScriptCopyValue(out, m_Value);
      return 1;
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4:
      break;
    default:
      return 0;
  }
  const int n = t == kZValueVct2 ? 2 : t == kZValueVct3 ? 3 : 4;
  float e[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool bOk = true;
  // Every element is evaluated, so that value caches below all see this tick.
  for (int i = 0; i < n; ++i) {
    // A missing element child fails like any other, so the whole vector fails; the zeros in e
    // never stand in for it.
    const int nCode = EvaluateChild(i, bConvertUnits, m_Element, pFramework);
    if (!ZScriptSucceeded(nCode) || !ZScriptCanConvert(m_Element.GetType(), kZValueFloat)) {
      bOk = false;
      continue;
    }
    ZScriptToFloat(m_Element);
    e[i] = m_Element.GetFloat();
  }
  if (!bOk) return 0;
  if (t == kZValueVct2)
    out.SetVector2(CZVector2(e[0], e[1]));
  else if (t == kZValueVct3)
    out.SetVector3(CZVector3(e[0], e[1], e[2]));
  else
    out.SetVector4(CZVector4(e[0], e[1], e[2], e[3]));
  return 1;
}

void CZJSNode_WorldIdentifier::ReleaseChildren() {
  // The entity link goes along with the children, leaving the node unbound: it then reports no
  // references and evaluates to a failure.
  m_Addr.Unlink();
  CZJSNode::ReleaseChildren();
}

void CZJSNode_WorldIdentifier::DeleteChildren() {
  m_Addr.Unlink();
  CZJSNode::DeleteChildren();
}

int CZJSNode_WorldIdentifier::GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID, IZUniverseMgr*) {
  if (ppEntity) *ppEntity = nullptr;
  if (pParamID) *pParamID = -1;
  // The node has at most one reference, at index 0, in step with its count of 1 or 0. The outputs
  // are reset first, so a failure leaves null and -1.
  if (i != 0 || !m_Addr.m_pEntity) return kZFail;
  if (ppEntity) *ppEntity = m_Addr.m_pEntity;
  if (pParamID) *pParamID = m_Addr.m_nParamID;
  return kZOk;
}

int CZJSNode_WorldIdentifier::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr*) {
  CZEntity* pEntity = m_Addr.m_pEntity;
  if (!pEntity) return 0;
  const uint32_t t = pEntity->GetParamType(m_Addr.m_nParamID) & kZValueTypeMask;
  if (t == kZValueEmpty) return 0;
  // The read takes the type the value holds: hand it the parameter's.
  if (m_Read.GetType() != t) m_Read.SetTypeWord(t);
  pEntity->GetParamValueAt(m_Addr.m_nParamID, m_Addr.m_nIndex, m_Read);
  if (m_nSelector == 0 && t == kZValueFloat)
    out.SetFloat(m_Read.GetFloat());
  else if (!ApplySelector(out))
    return 0;
  // Selector 8 yields an axis, a direction rather than a quantity, so it takes no display unit.
  if (bConvertUnits && m_nUnit != 0 && m_nSelector != 8) out.ToDisplayUnit(m_nUnit);
  return 1;
}

bool CZJSNode_WorldIdentifier::ApplySelector(CZTypedValue& out) const {
  const uint32_t t = m_Read.GetType();
  const CZOri* pOri = m_Read.GetOri();
  switch (m_nSelector) {
    case 0:
      ZScriptCopyValue(out, m_Read);
      return true;
    case 1: {
      float e[4];
      if (t != kZValueVct4 || !m_Read.GetVector4()) return false;
      ZScriptElementsOf(m_Read, e);
      out.SetFloat(e[0]);
      return true;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
      // Selectors 2 to 4 and 5 to 7 name the same three elements: 3 and 6 both give k = 1. A
      // 2-vector has no element for k = 2 and is refused.
      const int k = (m_nSelector - 2) % 3;
      const bool bAccepted = (t == kZValueVct2 && k < 2) || t == kZValueVct3 || t == kZValueVct4 ||
                             t == kZValueOri || t == kZValueColor;
      if (!bAccepted || !m_Read.GetPayloadPtr()) return false;
      float e[4];
      ZScriptElementsOf(m_Read, e);
      // In a 4-vector element 0 belongs to selector 1, so the others shift by one: selector 3
      // reads e[2] there but e[1] in a 3-vector.
      out.SetFloat(e[t == kZValueVct4 ? k + 1 : k]);
      return true;
    }
    case 8: {
      if (!pOri) return false;
      CZVector3 axis;
      float fAngle = 0.0f;
      pOri->GetAxisAngle(axis, fAngle);
      out.SetVector3(axis);
      return true;
    }
    case 9:
      if (!pOri) return false;
      out.SetFloat(pOri->GetAngle());
      return true;
    case 10:
      if (t != kZValueFloat) return false;
      out.SetFloat(m_Read.GetFloat());
      return true;
    case 11:
      if (t == kZValueEmpty) return false;
      ZScriptCopyValue(out, m_Read);
      return true;
    case 12:
    case 13:
    case 14: {
      if (!pOri) return false;
      CZVector3 axis;
      // Selectors 12, 13 and 14 ask for axes 0, 1 and 2.
      pOri->GetAxis(m_nSelector - 12, axis);
      out.SetVector3(axis);
      return true;
    }
    default:
      return false;
  }
}

int CZJSNode_ValueCache::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  const int nOperand = EvaluateChild(0, bConvertUnits, m_Operand, pFramework);
  const bool bOk = ZScriptSucceeded(nOperand);
  // An empty type marks that nothing is remembered yet, as after ResetCache.
  const bool bHeld = m_PrevValue.GetType() != kZValueEmpty;
  switch (m_nCacheKind) {
    case kZJSCachePrevious: {
      int nAnswer = 1;
      // Operands 3, 5, 8 answer 3, 3, 5: the first call has only the operand to give.
      if (bHeld) {
        ZScriptCopyValue(out, m_PrevValue);
      } else {
        ZScriptCopyValue(out, m_Operand);
        nAnswer = bOk ? 1 : 0;
      }
      // Stored after the answer was copied, or the old value would be lost. A failed operand
      // leaves the remembered one in place.
      if (bOk) ZScriptCopyValue(m_PrevValue, m_Operand);
      return nAnswer;
    }
    case kZJSCacheDelta:
      // The previous value survives a failure, so the next change spans the gap. Operands 3, 5, 4
      // answer 0, 2, -1.
      if (!bOk) return 0;
      ZScriptToNumber(m_Operand, true);
      ZScriptCopyValue(out, m_Operand);
      // Without a previous value the answer is the zero of the operand's type.
      out.Subtract(bHeld ? m_PrevValue : m_Operand);
      ZScriptCopyValue(m_PrevValue, m_Operand);
      return 1;
    case kZJSCacheSpeed:
    case kZJSCacheVelocity: {
      if (!bOk) return 0;
      CZClock* pClock = pFramework ? pFramework->GetUniverseClock() : nullptr;
      if (!pClock) return 0;
      const float fNow = pClock->GetTime();
      const float dt = fNow - m_fPrevTime;
      ZScriptToNumber(m_Operand, false);
      ZScriptCopyValue(m_Delta, m_Operand);
      // The rate needs an earlier value and time that has moved forward; otherwise the answer is
      // zero, which also avoids dividing by zero. From 2 at time 1.0 to 5 at time 1.5 the change
      // of 3 is scaled by 1 / 0.5, giving 6.
      if (bHeld && dt > 0.0f) {
        m_Delta.Subtract(m_PrevValue);
        m_Delta.ScaleBy(1.0f / dt);
        if (m_nCacheKind == kZJSCacheSpeed)
          out.SetFloat(m_Delta.GetMagnitude());
        else
          ZScriptCopyValue(out, m_Delta);
      } else if (m_nCacheKind == kZJSCacheSpeed) {
        out.SetFloat(0.0f);
      } else {
        // The operand minus itself is a zero of the operand's own type, so velocity keeps its type
        // even without a rate.
        m_Delta.Subtract(m_Operand);
        ZScriptCopyValue(out, m_Delta);
      }
      ZScriptCopyValue(m_PrevValue, m_Operand);
      // Value and time are stored together, even when no time has passed, so a second evaluation
      // at the same moment answers zero.
      m_fPrevTime = fNow;
      return 1;
    }
    default:
      return 0;
  }
}
