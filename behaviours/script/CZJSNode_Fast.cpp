// The straight evaluation of float and 3-vector arithmetic: the results the
// general rules give for these operand types, without typed values between the
// nodes. Anything else answers -1 and is evaluated in full.
#include <cfloat>
#include <cmath>

#include "CZEntity.h"
#include "CZJSNode.h"
#include "ZScriptValue.h"

namespace {

bool g_bFastEvaluation = true;

constexpr double kPi = 3.141592653589793;

// Division as the typed values divide: a zero divisor gives the float limit
// signed by the dividend.
float Quotient(float a, float b) {
  if (b == 0.0f) return a >= 0.0f ? FLT_MAX : -FLT_MAX;
  return a / b;
}

void StoreVector3(CZTypedValue& out, const CZVector3& v) {
  if (CZVector3* p = out.IsOwner() ? out.GetVector3() : nullptr)
    *p = v;
  else
    out.SetVector3(v);
}

}  // namespace

void ZScriptEnableFastEvaluation(bool bEnable) {
  g_bFastEvaluation = bEnable;
}

bool CZJSNode::TryFast(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework, int& nCode) {
  if (m_bNoFast || !g_bFastEvaluation) return false;
  SZScriptFastValue value;
  const int n = EvaluateFast(bConvertUnits, value, pFramework);
  if (n < 0) {
    m_bNoFast = true;
    return false;
  }
  if (n > 0) {
    if (value.m_bVector)
      StoreVector3(out, value.m_v);
    else
      out.SetFloat(value.m_f);
  }
  nCode = n > 0 ? 1 : 0;
  return true;
}

int CZJSNode_AddExpr::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr* pFramework) {
  SZScriptFastValue b;
  const int nA = EvaluateChildFast(0, bConvertUnits, out, pFramework);
  if (nA < 0) return -1;
  const int nB = EvaluateChildFast(1, bConvertUnits, b, pFramework);
  if (nB < 0) return -1;
  if (nA == 0 || nB == 0) return 0;
  const bool bSubtract = m_nOp == 1;
  if (!out.m_bVector && !b.m_bVector) {
    out.m_f = bSubtract ? out.m_f - b.m_f : out.m_f + b.m_f;
    return 1;
  }
  CZVector3& r = out.m_v;
  if (out.m_bVector && b.m_bVector) {
    for (int i = 0; i < 3; ++i)
      r.m_fXYZ[i] = bSubtract ? r.m_fXYZ[i] - b.m_v.m_fXYZ[i] : r.m_fXYZ[i] + b.m_v.m_fXYZ[i];
  } else if (out.m_bVector) {
    for (int i = 0; i < 3; ++i) r.m_fXYZ[i] = bSubtract ? r.m_fXYZ[i] - b.m_f : r.m_fXYZ[i] + b.m_f;
  } else {
    // A float left operand: the vector on the right (negated for a difference) plus it.
    const float f = out.m_f;
    for (int i = 0; i < 3; ++i) r.m_fXYZ[i] = (bSubtract ? b.m_v.m_fXYZ[i] * -1.0f : b.m_v.m_fXYZ[i]) + f;
    out.m_bVector = true;
  }
  return 1;
}

int CZJSNode_MulExpr::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr* pFramework) {
  if (m_nOp >= 2) return -1;  // modulo: its zero divisor leaves no value
  const bool bDivide = m_nOp == 1;
  SZScriptFastValue b;
  const int nA = EvaluateChildFast(0, bConvertUnits, out, pFramework);
  if (nA < 0) return -1;
  const int nB = EvaluateChildFast(1, bConvertUnits, b, pFramework);
  if (nB < 0) return -1;
  if (nA == 0 || nB == 0) return 0;
  if (!out.m_bVector && !b.m_bVector) {
    out.m_f = bDivide ? Quotient(out.m_f, b.m_f) : out.m_f * b.m_f;
    return 1;
  }
  CZVector3& r = out.m_v;
  if (!out.m_bVector) {
    if (bDivide) return 0;  // a float never divides by a vector
    const float f = out.m_f;
    for (int i = 0; i < 3; ++i) r.m_fXYZ[i] = b.m_v.m_fXYZ[i] * f;
    out.m_bVector = true;
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    const float d = b.m_bVector ? b.m_v.m_fXYZ[i] : b.m_f;
    r.m_fXYZ[i] = bDivide ? Quotient(r.m_fXYZ[i], d) : r.m_fXYZ[i] * d;
  }
  return 1;
}

int CZJSNode_UnaryExpr::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr* pFramework) {
  if (m_nOp != kZJSUnaryPlus && m_nOp != kZJSUnaryMinus) return -1;
  const int n = EvaluateChildFast(0, bConvertUnits, out, pFramework);
  if (n <= 0 || m_nOp == kZJSUnaryPlus) return n;
  if (out.m_bVector)
    for (float& f : out.m_v.m_fXYZ) f *= -1.0f;
  else
    out.m_f *= -1.0f;
  return 1;
}

int CZJSNode_Literal::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr* pFramework) {
  const uint32_t t = m_Value.GetType();
  if (t == kZValueFloat) {
    out.m_bVector = false;
    out.m_f = m_Value.GetFloat();
    return 1;
  }
  if (t != kZValueVct3 || GetChildCount() != 3) return -1;
  float e[3];
  bool bOk = true;
  for (int i = 0; i < 3; ++i) {
    SZScriptFastValue element;
    const int n = EvaluateChildFast(i, bConvertUnits, element, pFramework);
    if (n < 0) return -1;
    if (n == 0) bOk = false;
    // A vector element becomes its first component, as the conversion to float gives.
    e[i] = element.m_bVector ? element.m_v.m_fXYZ[0] : element.m_f;
  }
  if (!bOk) return 0;
  out.m_bVector = true;
  out.m_v.Set(e[0], e[1], e[2]);
  return 1;
}

int CZJSNode_WorldIdentifier::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr*) {
  CZEntity* pEntity = m_Addr.m_pEntity;
  if (!pEntity) return 0;
  const uint32_t t = pEntity->GetParamType(m_Addr.m_nParamID) & kZValueTypeMask;
  if (t == kZValueEmpty) return 0;
  const bool bWhole = m_nSelector == 0 || m_nSelector == 11 || (m_nSelector == 10 && t == kZValueFloat);
  const bool bPart = t == kZValueVct3 && m_nSelector >= 2 && m_nSelector <= 7;
  if ((t != kZValueFloat && t != kZValueVct3) || (!bWhole && !bPart)) return -1;
  if (m_Read.GetType() != t) m_Read.SetTypeWord(t);
  pEntity->GetParamValueAt(m_Addr.m_nParamID, m_Addr.m_nIndex, m_Read);
  if (m_Read.GetType() != t) return -1;
  const bool bConvert = bConvertUnits && m_nUnit != 0;
  if (t == kZValueFloat || bPart) {
    float f = m_Read.GetFloat();
    if (bPart) {
      const CZVector3* p = m_Read.GetVector3();
      if (!p) return -1;
      f = p->m_fXYZ[(m_nSelector - 2) % 3];
    }
    if (bConvert) {
      m_Converted.SetFloat(f);
      m_Converted.ToDisplayUnit(m_nUnit);
      f = m_Converted.GetFloat();
    }
    out.m_bVector = false;
    out.m_f = f;
    return 1;
  }
  if (!m_Read.GetVector3()) return -1;
  if (bConvert) m_Read.ToDisplayUnit(m_nUnit);
  out.m_bVector = true;
  out.m_v = *m_Read.GetVector3();
  return 1;
}

int CZJSNode_PredefFunc::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr* pFramework) {
  switch (m_nFuncID) {
    case 0:
    case 14:
    case 15:
    case 16:
    case 19:
    case 20:
    case 22:
    case 27:
    case 28:
    case 29:
    case 42:
    case 43:
      break;
    default:
      return -1;
  }
  const int n = EvaluateChildFast(0, bConvertUnits, out, pFramework);
  if (n <= 0) return n;
  if (m_nFuncID == 0) {
    out.m_f = out.m_bVector ? out.m_v.Length() : std::fabs(out.m_f);
    out.m_bVector = false;
    return 1;
  }
  if (out.m_bVector) return -1;
  const float x = out.m_f;
  switch (m_nFuncID) {
    case 14:
    case 15:
      if (!(x >= -1.0f && x <= 1.0f)) return 0;
      out.m_f = m_nFuncID == 14 ? std::acos(x) : std::asin(x);
      break;
    case 16:
      out.m_f = std::atan(x);
      break;
    case 19:
      out.m_f = std::cos(x);
      break;
    case 20:
      out.m_f = std::exp(x);
      break;
    case 22:
      if (!(x >= 0.0f)) return 0;
      out.m_f = x == 0.0f ? -FLT_MAX : std::log(x);
      break;
    case 27:
      out.m_f = std::sin(x);
      break;
    case 28:
      if (!(x >= 0.0f)) return 0;
      out.m_f = std::sqrt(x);
      break;
    case 29:
      out.m_f = std::tan(x);
      break;
    case 42:
      out.m_f = ZScriptNarrow(static_cast<double>(x) * kPi / 180.0);
      break;
    default:
      out.m_f = ZScriptNarrow(static_cast<double>(x) * 180.0 / kPi);
      break;
  }
  return 1;
}
