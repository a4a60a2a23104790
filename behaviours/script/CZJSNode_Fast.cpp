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
// Distinct parameters of one program: each new one is looked up among the
// others, so that compiling stays linear in the size of the subtree.
constexpr size_t kMaxParams = 256;

// Division as the typed values divide: a zero divisor gives the float limit
// signed by the dividend.
inline float Quotient(float a, float b) {
  if (b == 0.0f) return a >= 0.0f ? FLT_MAX : -FLT_MAX;
  return a / b;
}

// The form of an operation that takes its float left operand from the last
// result; kOpCount when it has none.
CZScriptProgram::EOp FromLastFloat(CZScriptProgram::EOp nOp) {
  switch (nOp) {
    case CZScriptProgram::kAddFF:
      return CZScriptProgram::kAddFFa;
    case CZScriptProgram::kSubFF:
      return CZScriptProgram::kSubFFa;
    case CZScriptProgram::kMulFF:
      return CZScriptProgram::kMulFFa;
    case CZScriptProgram::kDivFF:
      return CZScriptProgram::kDivFFa;
    case CZScriptProgram::kMulAddFF:
      return CZScriptProgram::kMulAddFFa;
    case CZScriptProgram::kMulSubFF:
      return CZScriptProgram::kMulSubFFa;
    case CZScriptProgram::kNegF:
      return CZScriptProgram::kNegFa;
    case CZScriptProgram::kSin:
      return CZScriptProgram::kSinA;
    case CZScriptProgram::kCos:
      return CZScriptProgram::kCosA;
    default:
      return CZScriptProgram::kOpCount;
  }
}

// The same for a 3-vector left operand.
CZScriptProgram::EOp FromLastVector(CZScriptProgram::EOp nOp) {
  switch (nOp) {
    case CZScriptProgram::kAddVV:
      return CZScriptProgram::kAddVVa;
    case CZScriptProgram::kSubVV:
      return CZScriptProgram::kSubVVa;
    case CZScriptProgram::kMulVV:
      return CZScriptProgram::kMulVVa;
    case CZScriptProgram::kDivVV:
      return CZScriptProgram::kDivVVa;
    case CZScriptProgram::kAddVF:
      return CZScriptProgram::kAddVFa;
    case CZScriptProgram::kSubVF:
      return CZScriptProgram::kSubVFa;
    case CZScriptProgram::kMulVF:
      return CZScriptProgram::kMulVFa;
    case CZScriptProgram::kDivVF:
      return CZScriptProgram::kDivVFa;
    case CZScriptProgram::kMulAddVF:
      return CZScriptProgram::kMulAddVFa;
    case CZScriptProgram::kMulSubVF:
      return CZScriptProgram::kMulSubVFa;
    case CZScriptProgram::kNegV:
      return CZScriptProgram::kNegVa;
    default:
      return CZScriptProgram::kOpCount;
  }
}

// Whether an operation's result is a 3-vector.
bool GivesVector(CZScriptProgram::EOp nOp) {
  switch (nOp) {
    case CZScriptProgram::kAddVV:
    case CZScriptProgram::kSubVV:
    case CZScriptProgram::kMulVV:
    case CZScriptProgram::kDivVV:
    case CZScriptProgram::kAddVVa:
    case CZScriptProgram::kSubVVa:
    case CZScriptProgram::kMulVVa:
    case CZScriptProgram::kDivVVa:
    case CZScriptProgram::kAddVF:
    case CZScriptProgram::kSubVF:
    case CZScriptProgram::kMulVF:
    case CZScriptProgram::kDivVF:
    case CZScriptProgram::kAddVFa:
    case CZScriptProgram::kSubVFa:
    case CZScriptProgram::kMulVFa:
    case CZScriptProgram::kDivVFa:
    case CZScriptProgram::kMulAddVF:
    case CZScriptProgram::kMulSubVF:
    case CZScriptProgram::kMulAddVFa:
    case CZScriptProgram::kMulSubVFa:
    case CZScriptProgram::kAddMAVa:
    case CZScriptProgram::kSubMAVa:
    case CZScriptProgram::kAddMSVa:
    case CZScriptProgram::kSubMSVa:
    case CZScriptProgram::kAddFV:
    case CZScriptProgram::kSubFV:
    case CZScriptProgram::kMulFV:
    case CZScriptProgram::kNegV:
    case CZScriptProgram::kNegVa:
    case CZScriptProgram::kVector3:
    case CZScriptProgram::kDisplayVector:
      return true;
    default:
      return false;
  }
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
  if (m_aParams.size() >= kMaxParams || !NewRegister(nType == kZValueVct3, out)) return false;
  if (m_aRead.size() <= m_aParams.size()) m_aRead.push_back(new CZTypedValue());
  m_aParams.push_back(SZParam{pAddr, nType, out.m_nReg});
  return true;
}

bool CZScriptProgram::Settle(SZScriptFastReg& reg) {
  if (reg.m_nPending == 0) return true;
  EOp nOp;
  if (reg.m_nPending == 1)
    nOp = reg.m_bVector ? kMulVF : kMulFF;
  else if (reg.m_nPending == 2)
    nOp = reg.m_bVector ? kMulAddVF : kMulAddFF;
  else
    nOp = reg.m_bVector ? kMulSubVF : kMulSubFF;
  SZScriptFastReg value;
  if (!NewRegister(reg.m_bVector, value) || !Emit(nOp, value.m_nReg, reg.m_nA, reg.m_nB, reg.m_nC))
    return false;
  reg = value;
  return true;
}

bool CZScriptProgram::IsLast(const SZScriptFastReg& reg) const {
  return reg.m_nPending == 0 && !m_aCode.empty() && m_aCode.back().m_nD == reg.m_nReg &&
         GivesVector(m_aCode.back().m_nOp) == reg.m_bVector;
}

bool CZScriptProgram::Finish(const SZScriptFastReg& result) {
  m_Result = result;
  if (m_aCode.size() >= kMaxInstructions) return false;
  m_aCode.push_back(SZInstr{kEnd, 0, 0, 0, 0});
  return true;
}

bool CZScriptProgram::Emit(EOp nOp, uint32_t d, uint32_t a, uint32_t b, uint32_t c) {
  if (m_aCode.size() >= kMaxInstructions) return false;
  // The left operand is the result just computed: take it from the locals.
  if (!m_aCode.empty() && m_aCode.back().m_nD == a) {
    const EOp nLast = m_aCode.back().m_nOp;
    const EOp nFromLast = GivesVector(nLast) ? FromLastVector(nOp) : FromLastFloat(nOp);
    if (nFromLast != kOpCount) nOp = nFromLast;
  }
  m_aCode.push_back(SZInstr{nOp, d, a, b, c});
  return true;
}

#if defined(__GNUC__) && !defined(__clang__)
// Each operation keeps its own jump to the next: merged into one, the jump
// predicts no better than a switch.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
int CZScriptProgram::Run(bool bConvertUnits) {
  float* r = m_aReg.data();
  // The reads first: a parameter whose type changed leaves the whole subtree
  // to the general rules before anything is computed.
  const SZParam* const pParams = m_aParams.data();
  CZTypedValue* const* const ppRead = m_aRead.data();
  const size_t nParams = m_aParams.size();
  for (size_t i = 0; i < nParams; ++i) {
    const SZParam& param = pParams[i];
    const SZEntityAddr& addr = *param.m_pAddr;
    CZEntity* pEntity = addr.m_pEntity;
    if (!pEntity) return 0;
    const uint32_t t = pEntity->GetParamType(addr.m_nParamID) & kZValueTypeMask;
    if (t != param.m_nType) return t == kZValueEmpty ? 0 : -1;
    CZTypedValue& read = *ppRead[i];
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

  // The last result stays in locals too (f, or x y z for a 3-vector), so
  // that an operation on it needs no round trip through memory.
  float f = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
  const SZInstr* p = m_aCode.data();

// clang-format off
#define ZA (r + p->m_nA)
#define ZB (r + p->m_nB)
#define ZC (r + p->m_nC)
// A float result, or a 3-vector one from three expressions.
#define ZF(expr) do { f = (expr); r[p->m_nD] = f; } while (0)
#define ZV(ex, ey, ez)                                      \
  do {                                                      \
    const float fX = (ex), fY = (ey), fZ = (ez);            \
    x = fX; y = fY; z = fZ;                                 \
    float* d = r + p->m_nD;                                 \
    d[0] = fX; d[1] = fY; d[2] = fZ;                        \
  } while (0)
#if defined(__GNUC__)
  // Threaded dispatch: every operation jumps to the next one itself, which
  // predicts better than one shared jump.
  static void* const kLabels[] = {
#define ZLABEL(op) &&L_##op,
      ZSCRIPT_OPS(ZLABEL)
#undef ZLABEL
  };
#define ZCASE(op) L_##op:
#define ZNEXT() goto* kLabels[(++p)->m_nOp]
  goto* kLabels[p->m_nOp];
  {
#else
#define ZCASE(op) case op:
#define ZNEXT() break
  for (;; ++p) {
    switch (p->m_nOp) {
#endif
    ZCASE(kAddFF) ZF(*ZA + *ZB); ZNEXT();
    ZCASE(kSubFF) ZF(*ZA - *ZB); ZNEXT();
    ZCASE(kMulFF) ZF(*ZA * *ZB); ZNEXT();
    ZCASE(kDivFF) ZF(Quotient(*ZA, *ZB)); ZNEXT();
    ZCASE(kAddFFa) ZF(f + *ZB); ZNEXT();
    ZCASE(kSubFFa) ZF(f - *ZB); ZNEXT();
    ZCASE(kMulFFa) ZF(f * *ZB); ZNEXT();
    ZCASE(kDivFFa) ZF(Quotient(f, *ZB)); ZNEXT();
    // A product and a sum: the product rounds first, as two nodes round.
    ZCASE(kMulAddFF) { const float q = *ZA * *ZB; ZF(q + *ZC); } ZNEXT();
    ZCASE(kMulSubFF) { const float q = *ZA * *ZB; ZF(q - *ZC); } ZNEXT();
    ZCASE(kMulAddFFa) { const float q = f * *ZB; ZF(q + *ZC); } ZNEXT();
    ZCASE(kMulSubFFa) { const float q = f * *ZB; ZF(q - *ZC); } ZNEXT();
    ZCASE(kAddVV) { const float *a = ZA, *b = ZB; ZV(a[0] + b[0], a[1] + b[1], a[2] + b[2]); } ZNEXT();
    ZCASE(kSubVV) { const float *a = ZA, *b = ZB; ZV(a[0] - b[0], a[1] - b[1], a[2] - b[2]); } ZNEXT();
    ZCASE(kMulVV) { const float *a = ZA, *b = ZB; ZV(a[0] * b[0], a[1] * b[1], a[2] * b[2]); } ZNEXT();
    ZCASE(kDivVV) {
      const float *a = ZA, *b = ZB;
      ZV(Quotient(a[0], b[0]), Quotient(a[1], b[1]), Quotient(a[2], b[2]));
    } ZNEXT();
    ZCASE(kAddVVa) { const float* b = ZB; ZV(x + b[0], y + b[1], z + b[2]); } ZNEXT();
    ZCASE(kSubVVa) { const float* b = ZB; ZV(x - b[0], y - b[1], z - b[2]); } ZNEXT();
    ZCASE(kMulVVa) { const float* b = ZB; ZV(x * b[0], y * b[1], z * b[2]); } ZNEXT();
    ZCASE(kDivVVa) { const float* b = ZB; ZV(Quotient(x, b[0]), Quotient(y, b[1]), Quotient(z, b[2])); } ZNEXT();
    ZCASE(kAddVF) { const float* a = ZA; const float s = *ZB; ZV(a[0] + s, a[1] + s, a[2] + s); } ZNEXT();
    ZCASE(kSubVF) { const float* a = ZA; const float s = *ZB; ZV(a[0] - s, a[1] - s, a[2] - s); } ZNEXT();
    ZCASE(kMulVF) { const float* a = ZA; const float s = *ZB; ZV(a[0] * s, a[1] * s, a[2] * s); } ZNEXT();
    ZCASE(kDivVF) {
      const float* a = ZA;
      const float s = *ZB;
      ZV(Quotient(a[0], s), Quotient(a[1], s), Quotient(a[2], s));
    } ZNEXT();
    ZCASE(kAddVFa) { const float s = *ZB; ZV(x + s, y + s, z + s); } ZNEXT();
    ZCASE(kSubVFa) { const float s = *ZB; ZV(x - s, y - s, z - s); } ZNEXT();
    ZCASE(kMulVFa) { const float s = *ZB; ZV(x * s, y * s, z * s); } ZNEXT();
    ZCASE(kDivVFa) { const float s = *ZB; ZV(Quotient(x, s), Quotient(y, s), Quotient(z, s)); } ZNEXT();
    ZCASE(kMulAddVF) {
      const float* a = ZA;
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = a[0] * s, q1 = a[1] * s, q2 = a[2] * s;
      ZV(q0 + c[0], q1 + c[1], q2 + c[2]);
    } ZNEXT();
    ZCASE(kMulSubVF) {
      const float* a = ZA;
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = a[0] * s, q1 = a[1] * s, q2 = a[2] * s;
      ZV(q0 - c[0], q1 - c[1], q2 - c[2]);
    } ZNEXT();
    ZCASE(kMulAddVFa) {
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = x * s, q1 = y * s, q2 = z * s;
      ZV(q0 + c[0], q1 + c[1], q2 + c[2]);
    } ZNEXT();
    ZCASE(kMulSubVFa) {
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = x * s, q1 = y * s, q2 = z * s;
      ZV(q0 - c[0], q1 - c[1], q2 - c[2]);
    } ZNEXT();
    // The last result and a product plus or minus a value: each step rounds
    // as its node rounds.
    ZCASE(kAddMAa) { const float q = *ZA * *ZB; const float t = q + *ZC; ZF(f + t); } ZNEXT();
    ZCASE(kSubMAa) { const float q = *ZA * *ZB; const float t = q + *ZC; ZF(f - t); } ZNEXT();
    ZCASE(kAddMSa) { const float q = *ZA * *ZB; const float t = q - *ZC; ZF(f + t); } ZNEXT();
    ZCASE(kSubMSa) { const float q = *ZA * *ZB; const float t = q - *ZC; ZF(f - t); } ZNEXT();
    ZCASE(kAddMAVa) {
      const float* a = ZA;
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = a[0] * s, q1 = a[1] * s, q2 = a[2] * s;
      const float t0 = q0 + c[0], t1 = q1 + c[1], t2 = q2 + c[2];
      ZV(x + t0, y + t1, z + t2);
    } ZNEXT();
    ZCASE(kSubMAVa) {
      const float* a = ZA;
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = a[0] * s, q1 = a[1] * s, q2 = a[2] * s;
      const float t0 = q0 + c[0], t1 = q1 + c[1], t2 = q2 + c[2];
      ZV(x - t0, y - t1, z - t2);
    } ZNEXT();
    ZCASE(kAddMSVa) {
      const float* a = ZA;
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = a[0] * s, q1 = a[1] * s, q2 = a[2] * s;
      const float t0 = q0 - c[0], t1 = q1 - c[1], t2 = q2 - c[2];
      ZV(x + t0, y + t1, z + t2);
    } ZNEXT();
    ZCASE(kSubMSVa) {
      const float* a = ZA;
      const float s = *ZB;
      const float* c = ZC;
      const float q0 = a[0] * s, q1 = a[1] * s, q2 = a[2] * s;
      const float t0 = q0 - c[0], t1 = q1 - c[1], t2 = q2 - c[2];
      ZV(x - t0, y - t1, z - t2);
    } ZNEXT();
    // A float left operand: the vector on the right plus it.
    ZCASE(kAddFV) { const float s = *ZA; const float* b = ZB; ZV(b[0] + s, b[1] + s, b[2] + s); } ZNEXT();
    // The vector on the right negated, plus the float.
    ZCASE(kSubFV) {
      const float s = *ZA;
      const float* b = ZB;
      const float n0 = b[0] * -1.0f, n1 = b[1] * -1.0f, n2 = b[2] * -1.0f;
      ZV(n0 + s, n1 + s, n2 + s);
    } ZNEXT();
    ZCASE(kMulFV) { const float s = *ZA; const float* b = ZB; ZV(b[0] * s, b[1] * s, b[2] * s); } ZNEXT();
    ZCASE(kFail) return 0;
    ZCASE(kEnd) goto L_Done;
    // Scaled, not negated: a NaN keeps its sign as the typed values keep it.
    ZCASE(kNegF) ZF(*ZA * -1.0f); ZNEXT();
    ZCASE(kNegFa) ZF(f * -1.0f); ZNEXT();
    ZCASE(kNegV) { const float* a = ZA; ZV(a[0] * -1.0f, a[1] * -1.0f, a[2] * -1.0f); } ZNEXT();
    ZCASE(kNegVa) ZV(x * -1.0f, y * -1.0f, z * -1.0f); ZNEXT();
    ZCASE(kAbsF) ZF(std::fabs(*ZA)); ZNEXT();
    ZCASE(kLengthV) { const float* a = ZA; ZF(CZVector3(a[0], a[1], a[2]).Length()); } ZNEXT();
    ZCASE(kAcos) {
      const float v = *ZA;
      if (!(v >= -1.0f && v <= 1.0f)) return 0;
      ZF(std::acos(v));
    } ZNEXT();
    ZCASE(kAsin) {
      const float v = *ZA;
      if (!(v >= -1.0f && v <= 1.0f)) return 0;
      ZF(std::asin(v));
    } ZNEXT();
    ZCASE(kAtan) ZF(std::atan(*ZA)); ZNEXT();
    ZCASE(kCos) ZF(std::cos(*ZA)); ZNEXT();
    ZCASE(kCosA) ZF(std::cos(f)); ZNEXT();
    ZCASE(kExp) ZF(std::exp(*ZA)); ZNEXT();
    ZCASE(kLog) {
      const float v = *ZA;
      if (!(v >= 0.0f)) return 0;
      ZF(v == 0.0f ? -FLT_MAX : std::log(v));
    } ZNEXT();
    ZCASE(kSin) ZF(std::sin(*ZA)); ZNEXT();
    ZCASE(kSinA) ZF(std::sin(f)); ZNEXT();
    ZCASE(kSqrt) {
      const float v = *ZA;
      if (!(v >= 0.0f)) return 0;
      ZF(std::sqrt(v));
    } ZNEXT();
    ZCASE(kTan) ZF(std::tan(*ZA)); ZNEXT();
    ZCASE(kToRadians) ZF(ZScriptNarrow(static_cast<double>(*ZA) * kPi / 180.0)); ZNEXT();
    ZCASE(kToDegrees) ZF(ZScriptNarrow(static_cast<double>(*ZA) * 180.0 / kPi)); ZNEXT();
    ZCASE(kVector3) ZV(*ZA, *ZB, *ZC); ZNEXT();
    ZCASE(kDisplayFloat) {
      if (bConvertUnits) {
        m_DisplayFloat.SetFloat(*ZA);
        m_DisplayFloat.ToDisplayUnit(static_cast<int32_t>(p->m_nC));
        ZF(m_DisplayFloat.GetFloat());
      } else {
        ZF(*ZA);
      }
    } ZNEXT();
    ZCASE(kDisplayVector) {
      const float* a = ZA;
      if (bConvertUnits) {
        StoreVector3(m_DisplayVector, CZVector3(a[0], a[1], a[2]));
        m_DisplayVector.ToDisplayUnit(static_cast<int32_t>(p->m_nC));
        const CZVector3* pV = m_DisplayVector.GetVector3();
        if (!pV) return 0;
        ZV(pV->m_fXYZ[0], pV->m_fXYZ[1], pV->m_fXYZ[2]);
      } else {
        ZV(a[0], a[1], a[2]);
      }
    } ZNEXT();
#if !defined(__GNUC__)
    default:
      break;
    }
#endif
  }
#if defined(__GNUC__)
L_Done:
#endif
#undef ZA
#undef ZB
#undef ZC
#undef ZF
#undef ZV
#undef ZCASE
#undef ZNEXT
    // clang-format on
    (void)f;
(void)x;
(void)y;
(void)z;
return 1;
}

void CZScriptProgram::GetResult(SZScriptFastValue& out) const {
  const float* r = m_aReg.data() + m_Result.m_nReg;
  out.m_bVector = m_Result.m_bVector;
  if (m_Result.m_bVector)
    out.m_v.Set(r[0], r[1], r[2]);
  else
    out.m_f = r[0];
}

// --- Entry -------------------------------------------------------------------

bool CZJSNode::PrepareFast() {
  const uint64_t nEdits = g_nTreeEdits.load(std::memory_order_relaxed);
  if (m_nFastState != 0 && m_nFastEdits == nEdits) return m_nFastState == 1;
  if (!m_pProgram) m_pProgram = new CZScriptProgram();
  m_pProgram->Reset();
  SZScriptFastReg result;
  m_nFastEdits = nEdits;
  if (CompileFast(*m_pProgram, result) && m_pProgram->Settle(result) && m_pProgram->Finish(result)) {
    m_nFastState = 1;
    return true;
  }
  // Nothing to keep for a subtree that is evaluated in full.
  ZScriptDeleteProgram(m_pProgram);
  m_pProgram = nullptr;
  m_nFastState = 2;
  return false;
}

int CZJSNode::EvaluateFast(bool bConvertUnits, SZScriptFastValue& out, IZUniverseMgr*) {
  if (!PrepareFast()) return -1;
  const int n = m_pProgram->Run(bConvertUnits);
  if (n > 0) m_pProgram->GetResult(out);
  // A parameter changed its type: compile again next time.
  if (n < 0) m_nFastState = 0;
  return n;
}

bool CZJSNode::TryFast(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr*, int& nCode) {
  if (!g_bFastEvaluation) return false;
  // The steady state: a program compiled since the last edit of any tree.
  const bool bReady = m_nFastState == 1 && m_nFastEdits == g_nTreeEdits.load(std::memory_order_relaxed);
  if (!bReady && !PrepareFast()) return false;
  const int n = m_pProgram->Run(bConvertUnits);
  if (n < 0) {
    m_nFastState = 0;
    return false;
  }
  if (n > 0) {
    const float* r = m_pProgram->GetResultRegisters();
    if (!m_pProgram->IsVectorResult())
      out.SetFloat(r[0]);
    else
      StoreVector3(out, CZVector3(r[0], r[1], r[2]));
  }
  nCode = n;
  return true;
}

// --- Compilation -------------------------------------------------------------

bool CZJSNode_AddExpr::CompileFast(CZScriptProgram& program, SZScriptFastReg& out) {
  SZScriptFastReg a, b;
  // The right operand first, so that the left one, often the longer chain,
  // is the last result when this operation runs.
  if (!CompileChildFast(1, program, b)) return false;
  if (b.m_nPending == 1 && !program.Settle(b)) return false;
  if (!CompileChildFast(0, program, a)) return false;
  const bool bSubtract = m_nOp == 1;
  if (a.m_nPending == 1 && b.m_nPending == 0 && a.m_bVector == b.m_bVector) {
    // A product and a sum: left pending for the operation above.
    out = a;
    out.m_nPending = bSubtract ? 3 : 2;
    out.m_nC = b.m_nReg;
    return true;
  }
  if (!program.Settle(a)) return false;
  if (b.m_nPending != 0 && a.m_bVector == b.m_bVector && program.IsLast(a)) {
    // The last result and a pending sum of a product, in one step.
    CZScriptProgram::EOp nOp;
    if (b.m_nPending == 2)
      nOp = a.m_bVector ? (bSubtract ? CZScriptProgram::kSubMAVa : CZScriptProgram::kAddMAVa)
                        : (bSubtract ? CZScriptProgram::kSubMAa : CZScriptProgram::kAddMAa);
    else
      nOp = a.m_bVector ? (bSubtract ? CZScriptProgram::kSubMSVa : CZScriptProgram::kAddMSVa)
                        : (bSubtract ? CZScriptProgram::kSubMSa : CZScriptProgram::kAddMSa);
    return program.NewRegister(a.m_bVector, out) && program.Emit(nOp, out.m_nReg, b.m_nA, b.m_nB, b.m_nC);
  }
  if (!program.Settle(b)) return false;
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
  if (!CompileChildFast(1, program, b) || !program.Settle(b) || !CompileChildFast(0, program, a) ||
      !program.Settle(a))
    return false;
  if (!bDivide && !b.m_bVector) {
    // Left pending for a sum above to take in.
    out = SZScriptFastReg();
    out.m_bVector = a.m_bVector;
    out.m_nPending = 1;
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
