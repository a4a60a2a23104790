// The straight evaluation of float and 3-vector arithmetic: the results the
// general rules give for these operand types, without typed values between the
// nodes. A subtree is compiled once into a flat program; anything else in it
// makes the node evaluate in full.
#include <atomic>
#include <cfloat>
#include <cmath>

#include "CZEntity.h"
#include "CZJSNode.h"
#include "CZScriptProgram.h"
#include "SZEntityAddr.h"
#include "ZScriptValue.h"

namespace {

bool g_bFastEvaluation = true;
std::atomic<uint64_t> g_nTreeEdits{1};

constexpr double kPi = 3.141592653589793;
// Registers and operations of one program; a larger subtree evaluates in full.
constexpr size_t kMaxRegisters = 1u << 20;
constexpr size_t kMaxInstructions = 1u << 18;

// Division as the typed values divide: a zero divisor gives the float limit
// signed by the dividend.
inline float Quotient(float a, float b) {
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

void ZScriptNoteTreeEdit() {
  g_nTreeEdits.fetch_add(1, std::memory_order_relaxed);
}

void ZScriptDeleteProgram(CZScriptProgram* pProgram) {
  delete pProgram;
}

// --- Program -----------------------------------------------------------------

CZScriptProgram::~CZScriptProgram() {
  for (CZTypedValue* p : m_aRead) delete p;
}

void CZScriptProgram::Reset() {
  m_aReg.clear();
  m_aCode.clear();
  m_aParams.clear();
  m_Result = SZScriptFastReg();
}

bool CZScriptProgram::NewRegister(bool bVector, SZScriptFastReg& out) {
  const size_t n = bVector ? 3 : 1;
  if (m_aReg.size() + n > kMaxRegisters) return false;
  out.m_nReg = static_cast<uint32_t>(m_aReg.size());
  out.m_bVector = bVector;
  m_aReg.resize(m_aReg.size() + n, 0.0f);
  return true;
}

bool CZScriptProgram::Constant(float f, SZScriptFastReg& out) {
  if (!NewRegister(false, out)) return false;
  m_aReg[out.m_nReg] = f;
  return true;
}

bool CZScriptProgram::Parameter(const SZEntityAddr* pAddr, uint32_t nType, SZScriptFastReg& out) {
  // Leaves naming the same parameter share one read.
  for (const SZParam& param : m_aParams) {
    if (param.m_nType == nType && param.m_pAddr->Equals(*pAddr)) {
      out.m_nReg = param.m_nReg;
      out.m_bVector = nType == kZValueVct3;
      return true;
    }
  }
  if (!NewRegister(nType == kZValueVct3, out)) return false;
  if (m_aRead.size() <= m_aParams.size()) m_aRead.push_back(new CZTypedValue());
  m_aParams.push_back(SZParam{pAddr, nType, out.m_nReg});
  return true;
}

bool CZScriptProgram::Settle(SZScriptFastReg& reg) {
  if (!reg.m_bProduct) return true;
  SZScriptFastReg product;
  if (!NewRegister(reg.m_bVector, product) ||
      !Emit(reg.m_bVector ? kMulVF : kMulFF, product.m_nReg, reg.m_nA, reg.m_nB))
    return false;
  reg = product;
  return true;
}

bool CZScriptProgram::Emit(EOp nOp, uint32_t d, uint32_t a, uint32_t b, uint32_t c) {
  if (m_aCode.size() >= kMaxInstructions) return false;
  m_aCode.push_back(SZInstr{nOp, d, a, b, c});
  return true;
}

int CZScriptProgram::Run(bool bConvertUnits, SZScriptFastValue& out) {
  float* r = m_aReg.data();
  // The reads first: a parameter whose type changed leaves the whole subtree
  // to the general rules before anything is computed.
  for (size_t i = 0; i < m_aParams.size(); ++i) {
    const SZParam& param = m_aParams[i];
    const SZEntityAddr& addr = *param.m_pAddr;
    CZEntity* pEntity = addr.m_pEntity;
    if (!pEntity) return 0;
    const uint32_t t = pEntity->GetParamType(addr.m_nParamID) & kZValueTypeMask;
    if (t != param.m_nType) return t == kZValueEmpty ? 0 : -1;
    CZTypedValue& read = *m_aRead[i];
    // The read takes the type the value holds.
    if (read.GetType() != t) read.SetTypeWord(t);
    pEntity->GetParamValueAt(addr.m_nParamID, addr.m_nIndex, read);
    if (read.GetType() != t) return -1;
    if (t == kZValueFloat) {
      r[param.m_nReg] = read.GetFloat();
    } else {
      const CZVector3* p = read.GetVector3();
      if (!p) return -1;
      for (int k = 0; k < 3; ++k) r[param.m_nReg + k] = p->m_fXYZ[k];
    }
  }
  const SZInstr* p = m_aCode.data();
  const SZInstr* const pEnd = p + m_aCode.size();
#if defined(__GNUC__)
  // Threaded dispatch: every operation jumps to the next one itself, which
  // predicts better than one shared jump.
  static void* const kLabels[] = {
      &&L_kAddFF,     &&L_kSubFF,   &&L_kMulFF,        &&L_kDivFF,         &&L_kAddVV,    &&L_kSubVV,
      &&L_kMulVV,     &&L_kDivVV,   &&L_kAddVF,        &&L_kSubVF,         &&L_kMulVF,    &&L_kDivVF,
      &&L_kAddFV,     &&L_kSubFV,   &&L_kMulFV,        &&L_kFail,          &&L_kNegF,     &&L_kNegV,
      &&L_kAbsF,      &&L_kLengthV, &&L_kAcos,         &&L_kAsin,          &&L_kAtan,     &&L_kCos,
      &&L_kExp,       &&L_kLog,     &&L_kSin,          &&L_kSqrt,          &&L_kTan,      &&L_kToRadians,
      &&L_kToDegrees, &&L_kVector3, &&L_kDisplayFloat, &&L_kDisplayVector, &&L_kMulAddFF, &&L_kMulSubFF,
      &&L_kMulAddVF,  &&L_kMulSubVF};
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == kOpCount, "one label per operation");
#define ZCASE(op) L_##op:
#define ZNEXT()                   \
  do {                            \
    if (++p == pEnd) goto L_Done; \
    goto* kLabels[p->m_nOp];      \
  } while (0)
  if (p == pEnd) goto L_Done;
  goto* kLabels[p->m_nOp];
  {
#else
#define ZCASE(op) case op:
#define ZNEXT() break
  for (; p != pEnd; ++p) {
    switch (p->m_nOp) {
#endif
#define ZD (r + p->m_nD)
#define ZA (r + p->m_nA)
#define ZB (r + p->m_nB)
#define ZC (r + p->m_nC)
    ZCASE(kAddFF) {
      *ZD = *ZA + *ZB;
    }
    ZNEXT();
    ZCASE(kSubFF) {
      *ZD = *ZA - *ZB;
    }
    ZNEXT();
    ZCASE(kMulFF) {
      *ZD = *ZA * *ZB;
    }
    ZNEXT();
    ZCASE(kDivFF) {
      *ZD = Quotient(*ZA, *ZB);
    }
    ZNEXT();
    ZCASE(kMulAddFF) {
      // Rounded after the product, as two nodes round.
      const float f = *ZA * *ZB;
      *ZD = f + *ZC;
    }
    ZNEXT();
    ZCASE(kMulSubFF) {
      const float f = *ZA * *ZB;
      *ZD = f - *ZC;
    }
    ZNEXT();
    ZCASE(kMulAddVF) {
      float* __restrict d = ZD;
      const float *a = ZA, *c = ZC;
      const float f = *ZB;
      const float p0 = a[0] * f, p1 = a[1] * f, p2 = a[2] * f;
      d[0] = p0 + c[0];
      d[1] = p1 + c[1];
      d[2] = p2 + c[2];
    }
    ZNEXT();
    ZCASE(kMulSubVF) {
      float* __restrict d = ZD;
      const float *a = ZA, *c = ZC;
      const float f = *ZB;
      const float p0 = a[0] * f, p1 = a[1] * f, p2 = a[2] * f;
      d[0] = p0 - c[0];
      d[1] = p1 - c[1];
      d[2] = p2 - c[2];
    }
    ZNEXT();
    ZCASE(kAddVV) {
      float* __restrict d = ZD;
      const float *a = ZA, *b = ZB;
      d[0] = a[0] + b[0];
      d[1] = a[1] + b[1];
      d[2] = a[2] + b[2];
    }
    ZNEXT();
    ZCASE(kSubVV) {
      float* __restrict d = ZD;
      const float *a = ZA, *b = ZB;
      d[0] = a[0] - b[0];
      d[1] = a[1] - b[1];
      d[2] = a[2] - b[2];
    }
    ZNEXT();
    ZCASE(kMulVV) {
      float* __restrict d = ZD;
      const float *a = ZA, *b = ZB;
      d[0] = a[0] * b[0];
      d[1] = a[1] * b[1];
      d[2] = a[2] * b[2];
    }
    ZNEXT();
    ZCASE(kDivVV) {
      float* __restrict d = ZD;
      const float *a = ZA, *b = ZB;
      d[0] = Quotient(a[0], b[0]);
      d[1] = Quotient(a[1], b[1]);
      d[2] = Quotient(a[2], b[2]);
    }
    ZNEXT();
    ZCASE(kAddVF) {
      float* __restrict d = ZD;
      const float* a = ZA;
      const float f = *ZB;
      d[0] = a[0] + f;
      d[1] = a[1] + f;
      d[2] = a[2] + f;
    }
    ZNEXT();
    ZCASE(kSubVF) {
      float* __restrict d = ZD;
      const float* a = ZA;
      const float f = *ZB;
      d[0] = a[0] - f;
      d[1] = a[1] - f;
      d[2] = a[2] - f;
    }
    ZNEXT();
    ZCASE(kMulVF) {
      float* __restrict d = ZD;
      const float* a = ZA;
      const float f = *ZB;
      d[0] = a[0] * f;
      d[1] = a[1] * f;
      d[2] = a[2] * f;
    }
    ZNEXT();
    ZCASE(kDivVF) {
      float* __restrict d = ZD;
      const float* a = ZA;
      const float f = *ZB;
      d[0] = Quotient(a[0], f);
      d[1] = Quotient(a[1], f);
      d[2] = Quotient(a[2], f);
    }
    ZNEXT();
    ZCASE(kAddFV) {
      // A float left operand: the vector on the right plus it.
      float* __restrict d = ZD;
      const float* b = ZB;
      const float f = *ZA;
      d[0] = b[0] + f;
      d[1] = b[1] + f;
      d[2] = b[2] + f;
    }
    ZNEXT();
    ZCASE(kSubFV) {
      // The vector on the right negated, plus the float.
      float* __restrict d = ZD;
      const float* b = ZB;
      const float f = *ZA;
      d[0] = b[0] * -1.0f + f;
      d[1] = b[1] * -1.0f + f;
      d[2] = b[2] * -1.0f + f;
    }
    ZNEXT();
    ZCASE(kMulFV) {
      float* __restrict d = ZD;
      const float* b = ZB;
      const float f = *ZA;
      d[0] = b[0] * f;
      d[1] = b[1] * f;
      d[2] = b[2] * f;
    }
    ZNEXT();
    ZCASE(kFail) {
      return 0;
    }
    ZCASE(kNegF) {
      // Scaled, not negated: a NaN keeps its sign as the typed values keep it.
      *ZD = *ZA * -1.0f;
    }
    ZNEXT();
    ZCASE(kNegV) {
      float* __restrict d = ZD;
      const float* a = ZA;
      d[0] = a[0] * -1.0f;
      d[1] = a[1] * -1.0f;
      d[2] = a[2] * -1.0f;
    }
    ZNEXT();
    ZCASE(kAbsF) {
      *ZD = std::fabs(*ZA);
    }
    ZNEXT();
    ZCASE(kLengthV) {
      const float* a = ZA;
      *ZD = CZVector3(a[0], a[1], a[2]).Length();
    }
    ZNEXT();
    ZCASE(kAcos) {
      const float x = *ZA;
      if (!(x >= -1.0f && x <= 1.0f)) return 0;
      *ZD = std::acos(x);
    }
    ZNEXT();
    ZCASE(kAsin) {
      const float x = *ZA;
      if (!(x >= -1.0f && x <= 1.0f)) return 0;
      *ZD = std::asin(x);
    }
    ZNEXT();
    ZCASE(kAtan) {
      *ZD = std::atan(*ZA);
    }
    ZNEXT();
    ZCASE(kCos) {
      *ZD = std::cos(*ZA);
    }
    ZNEXT();
    ZCASE(kExp) {
      *ZD = std::exp(*ZA);
    }
    ZNEXT();
    ZCASE(kLog) {
      const float x = *ZA;
      if (!(x >= 0.0f)) return 0;
      *ZD = x == 0.0f ? -FLT_MAX : std::log(x);
    }
    ZNEXT();
    ZCASE(kSin) {
      *ZD = std::sin(*ZA);
    }
    ZNEXT();
    ZCASE(kSqrt) {
      const float x = *ZA;
      if (!(x >= 0.0f)) return 0;
      *ZD = std::sqrt(x);
    }
    ZNEXT();
    ZCASE(kTan) {
      *ZD = std::tan(*ZA);
    }
    ZNEXT();
    ZCASE(kToRadians) {
      *ZD = ZScriptNarrow(static_cast<double>(*ZA) * kPi / 180.0);
    }
    ZNEXT();
    ZCASE(kToDegrees) {
      *ZD = ZScriptNarrow(static_cast<double>(*ZA) * 180.0 / kPi);
    }
    ZNEXT();
    ZCASE(kVector3) {
      // The elements may live in the destination's own registers.
      const float e[3] = {*ZA, *ZB, *ZC};
      float* __restrict d = ZD;
      d[0] = e[0];
      d[1] = e[1];
      d[2] = e[2];
    }
    ZNEXT();
    ZCASE(kDisplayFloat) {
      if (bConvertUnits) {
        m_DisplayFloat.SetFloat(*ZA);
        m_DisplayFloat.ToDisplayUnit(static_cast<int32_t>(p->m_nC));
        *ZD = m_DisplayFloat.GetFloat();
      } else {
        *ZD = *ZA;
      }
    }
    ZNEXT();
    ZCASE(kDisplayVector) {
      float* __restrict d = ZD;
      const float* a = ZA;
      if (bConvertUnits) {
        StoreVector3(m_DisplayVector, CZVector3(a[0], a[1], a[2]));
        m_DisplayVector.ToDisplayUnit(static_cast<int32_t>(p->m_nC));
        const CZVector3* pV = m_DisplayVector.GetVector3();
        if (!pV) return 0;
        d[0] = pV->m_fXYZ[0];
        d[1] = pV->m_fXYZ[1];
        d[2] = pV->m_fXYZ[2];
      } else {
        d[0] = a[0];
        d[1] = a[1];
        d[2] = a[2];
      }
    }
    ZNEXT();
#if !defined(__GNUC__)
    default:
      break;
  }
#endif
}
#undef ZD
#undef ZA
#undef ZB
#undef ZC
#undef ZCASE
#undef ZNEXT
#if defined(__GNUC__)
L_Done :
#endif
    out.m_bVector = m_Result.m_bVector;
if (m_Result.m_bVector)
  out.m_v.Set(r[m_Result.m_nReg], r[m_Result.m_nReg + 1], r[m_Result.m_nReg + 2]);
else
  out.m_f = r[m_Result.m_nReg];
return 1;
}

// --- Entry -------------------------------------------------------------------

int CZJSNode::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr*) {
  const uint64_t nEdits = g_nTreeEdits.load(std::memory_order_relaxed);
  if (m_nFastState == 0 || m_nFastEdits != nEdits) {
    if (!m_pProgram) m_pProgram = new CZScriptProgram();
    m_pProgram->Reset();
    SZScriptFastReg result;
    const bool bCompiled = CompileFast(*m_pProgram, result) && m_pProgram->Settle(result);
    m_nFastEdits = nEdits;
    if (bCompiled) {
      m_pProgram->SetResult(result);
      m_nFastState = 1;
    } else {
      // Nothing to keep for a subtree that is evaluated in full.
      ZScriptDeleteProgram(m_pProgram);
      m_pProgram = nullptr;
      m_nFastState = 2;
    }
  }
  if (m_nFastState != 1) return -1;
  const int n = m_pProgram->Run(bConvertUnits, out);
  // A parameter changed its type: compile again next time.
  if (n < 0) m_nFastState = 0;
  return n;
}

bool CZJSNode::TryFast(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework, int& nCode) {
  if (!g_bFastEvaluation) return false;
  if (m_nFastState == 2 && m_nFastEdits == g_nTreeEdits.load(std::memory_order_relaxed)) return false;
  SZScriptFastValue value;
  const int n = EvaluateFast(bConvertUnits, value, pFramework);
  if (n < 0) return false;
  if (n > 0) {
    if (value.m_bVector)
      StoreVector3(out, value.m_v);
    else
      out.SetFloat(value.m_f);
  }
  nCode = n;
  return true;
}

// --- Compilation -------------------------------------------------------------

bool CZJSNode_AddExpr::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  SZScriptFastReg a, b;
  if (!CompileChildFast(0, program, a) || !CompileChildFast(1, program, b) || !program.Settle(b))
    return false;
  const bool bSubtract = m_nOp == 1;
  if (a.m_bProduct && a.m_bVector == b.m_bVector) {
    // A product and a sum in one step; the product rounds first, as two nodes round.
    CZScriptProgram::EOp nOp;
    if (a.m_bVector)
      nOp = bSubtract ? CZScriptProgram::kMulSubVF : CZScriptProgram::kMulAddVF;
    else
      nOp = bSubtract ? CZScriptProgram::kMulSubFF : CZScriptProgram::kMulAddFF;
    return program.NewRegister(a.m_bVector, out) && program.Emit(nOp, out.m_nReg, a.m_nA, a.m_nB, b.m_nReg);
  }
  if (!program.Settle(a)) return false;
  CZScriptProgram::EOp nOp;
  if (!a.m_bVector && !b.m_bVector)
    nOp = bSubtract ? CZScriptProgram::kSubFF : CZScriptProgram::kAddFF;
  else if (a.m_bVector && b.m_bVector)
    nOp = bSubtract ? CZScriptProgram::kSubVV : CZScriptProgram::kAddVV;
  else if (a.m_bVector)
    nOp = bSubtract ? CZScriptProgram::kSubVF : CZScriptProgram::kAddVF;
  else
    nOp = bSubtract ? CZScriptProgram::kSubFV : CZScriptProgram::kAddFV;
  return program.NewRegister(a.m_bVector || b.m_bVector, out) &&
         program.Emit(nOp, out.m_nReg, a.m_nReg, b.m_nReg);
}

bool CZJSNode_MulExpr::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  if (m_nOp >= 2) return false;  // modulo: its zero divisor leaves no value
  const bool bDivide = m_nOp == 1;
  SZScriptFastReg a, b;
  if (!CompileChildFast(0, program, a) || !CompileChildFast(1, program, b) || !program.Settle(a) ||
      !program.Settle(b))
    return false;
  if (!bDivide && !b.m_bVector) {
    // Left pending for a sum above to take in.
    out = SZScriptFastReg();
    out.m_bVector = a.m_bVector;
    out.m_bProduct = true;
    out.m_nA = a.m_nReg;
    out.m_nB = b.m_nReg;
    return true;
  }
  CZScriptProgram::EOp nOp;
  if (!a.m_bVector && !b.m_bVector)
    nOp = bDivide ? CZScriptProgram::kDivFF : CZScriptProgram::kMulFF;
  else if (a.m_bVector && b.m_bVector)
    nOp = bDivide ? CZScriptProgram::kDivVV : CZScriptProgram::kMulVV;
  else if (a.m_bVector)
    nOp = bDivide ? CZScriptProgram::kDivVF : CZScriptProgram::kMulVF;
  else
    nOp = bDivide ? CZScriptProgram::kFail : CZScriptProgram::kMulFV;  // a float never divides by a vector
  return program.NewRegister(a.m_bVector || b.m_bVector, out) &&
         program.Emit(nOp, out.m_nReg, a.m_nReg, b.m_nReg);
}

bool CZJSNode_UnaryExpr::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  if (m_nOp != kZJSUnaryPlus && m_nOp != kZJSUnaryMinus) return false;
  SZScriptFastReg a;
  if (!CompileChildFast(0, program, a) || !program.Settle(a)) return false;
  if (m_nOp == kZJSUnaryPlus) {
    out = a;
    return true;
  }
  return program.NewRegister(a.m_bVector, out) &&
         program.Emit(a.m_bVector ? CZScriptProgram::kNegV : CZScriptProgram::kNegF, out.m_nReg, a.m_nReg);
}

bool CZJSNode_Literal::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  const uint32_t t = m_Value.GetType();
  if (t == kZValueFloat) return program.Constant(m_Value.GetFloat(), out);
  if (t != kZValueVct3 || GetChildCount() != 3) return false;
  uint32_t e[3];
  for (int i = 0; i < 3; ++i) {
    // A vector element becomes its first component, as the conversion to float gives.
    SZScriptFastReg element;
    if (!CompileChildFast(i, program, element) || !program.Settle(element)) return false;
    e[i] = element.m_nReg;
  }
  return program.NewRegister(true, out) &&
         program.Emit(CZScriptProgram::kVector3, out.m_nReg, e[0], e[1], e[2]);
}

bool CZJSNode_WorldIdentifier::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  CZEntity* pEntity = m_Addr.m_pEntity;
  if (!pEntity) return false;
  const uint32_t t = pEntity->GetParamType(m_Addr.m_nParamID) & kZValueTypeMask;
  const bool bWhole = m_nSelector == 0 || m_nSelector == 11 || (m_nSelector == 10 && t == kZValueFloat);
  const bool bPart = t == kZValueVct3 && m_nSelector >= 2 && m_nSelector <= 7;
  if ((t != kZValueFloat && t != kZValueVct3) || (!bWhole && !bPart)) return false;
  SZScriptFastReg read;
  if (!program.Parameter(&m_Addr, t, read)) return false;
  if (bPart) {
    read.m_nReg += static_cast<uint32_t>((m_nSelector - 2) % 3);
    read.m_bVector = false;
  }
  if (m_nUnit == 0) {
    out = read;
    return true;
  }
  return program.NewRegister(read.m_bVector, out) &&
         program.Emit(read.m_bVector ? CZScriptProgram::kDisplayVector : CZScriptProgram::kDisplayFloat,
                      out.m_nReg, read.m_nReg, 0, static_cast<uint32_t>(m_nUnit));
}

bool CZJSNode_PredefFunc::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  CZScriptProgram::EOp nOp;
  switch (m_nFuncID) {
    case 0:
      nOp = CZScriptProgram::kAbsF;
      break;
    case 14:
      nOp = CZScriptProgram::kAcos;
      break;
    case 15:
      nOp = CZScriptProgram::kAsin;
      break;
    case 16:
      nOp = CZScriptProgram::kAtan;
      break;
    case 19:
      nOp = CZScriptProgram::kCos;
      break;
    case 20:
      nOp = CZScriptProgram::kExp;
      break;
    case 22:
      nOp = CZScriptProgram::kLog;
      break;
    case 27:
      nOp = CZScriptProgram::kSin;
      break;
    case 28:
      nOp = CZScriptProgram::kSqrt;
      break;
    case 29:
      nOp = CZScriptProgram::kTan;
      break;
    case 42:
      nOp = CZScriptProgram::kToRadians;
      break;
    case 43:
      nOp = CZScriptProgram::kToDegrees;
      break;
    default:
      return false;
  }
  SZScriptFastReg a;
  if (!CompileChildFast(0, program, a) || !program.Settle(a)) return false;
  if (a.m_bVector) {
    // Of the float functions only the absolute value takes a vector: its length.
    if (m_nFuncID != 0) return false;
    nOp = CZScriptProgram::kLengthV;
  }
  return program.NewRegister(false, out) && program.Emit(nOp, out.m_nReg, a.m_nReg);
}
