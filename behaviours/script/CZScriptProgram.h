// The straight evaluation of a subtree of float and 3-vector arithmetic,
// compiled once: every value lives in a register of one float array (a 3-vector
// in three), constants stay loaded, each distinct parameter is read once per
// run, and the operations run as one flat list.
#pragma once

#include <cstdint>
#include <vector>

#include "CZJSNode.h"
#include "CZTypedValue.h"

struct SZEntityAddr;

class CZScriptProgram {
 public:
  // Operations in the order of their codes. An "a" at the end: the left
  // operand is the last result, kept out of memory.
  // clang-format off
#define ZSCRIPT_OPS(X)                                                            \
  X(kAddFF) X(kSubFF) X(kMulFF) X(kDivFF)                                         \
  X(kAddFFa) X(kSubFFa) X(kMulFFa) X(kDivFFa)                                     \
  /* d = a * b +- c */                                                            \
  X(kMulAddFF) X(kMulSubFF) X(kMulAddFFa) X(kMulSubFFa)                           \
  X(kAddVV) X(kSubVV) X(kMulVV) X(kDivVV)                                         \
  X(kAddVVa) X(kSubVVa) X(kMulVVa) X(kDivVVa)                                     \
  X(kAddVF) X(kSubVF) X(kMulVF) X(kDivVF)                                         \
  X(kAddVFa) X(kSubVFa) X(kMulVFa) X(kDivVFa)                                     \
  /* the same over 3-vectors a and c */                                           \
  X(kMulAddVF) X(kMulSubVF) X(kMulAddVFa) X(kMulSubVFa)                           \
  /* d = last +- (a * b +- c) */                                                  \
  X(kAddMAa) X(kSubMAa) X(kAddMSa) X(kSubMSa)                                     \
  X(kAddMAVa) X(kSubMAVa) X(kAddMSVa) X(kSubMSVa)                                 \
  X(kAddFV) X(kSubFV) X(kMulFV)                                                   \
  /* an operation the types never allow: a float divided by a vector */          \
  X(kFail)                                                                        \
  X(kNegF) X(kNegFa) X(kNegV) X(kNegVa)                                           \
  X(kAbsF) X(kLengthV) X(kAcos) X(kAsin) X(kAtan) X(kCos) X(kCosA) X(kExp)        \
  X(kLog) X(kSin) X(kSinA) X(kSqrt) X(kTan) X(kToRadians) X(kToDegrees)           \
  /* d = (a, b, c) */                                                             \
  X(kVector3)                                                                     \
  /* d = a (a 3-vector for the second) in display unit c when units convert */    \
  X(kDisplayFloat) X(kDisplayVector)                                              \
  /* the end of the program */                                                    \
  X(kEnd)
  // clang-format on
#define ZSCRIPT_OP_ENUM(op) op,
  enum EOp : uint8_t { ZSCRIPT_OPS(ZSCRIPT_OP_ENUM) kOpCount };
#undef ZSCRIPT_OP_ENUM

  // Empties the program for a new compilation (the buffers are kept).
  void Reset();
  // Building; each answers false once the program would grow too large.
  bool NewRegister(bool bVector, SZScriptFastReg& out);
  bool Constant(float f, SZScriptFastReg& out);
  // The register that holds the parameter the address names, read once per
  // run as a value of type nType (float or 3-vector).
  bool Parameter(const SZEntityAddr* pAddr, uint32_t nType, SZScriptFastReg& out);
  bool Emit(EOp nOp, uint32_t d, uint32_t a, uint32_t b = 0, uint32_t c = 0);
  // Emits a pending value into its own register.
  bool Settle(SZScriptFastReg& reg);
  // Whether the value is the result of the last operation so far.
  bool IsLast(const SZScriptFastReg& reg) const;
  // Ends the program, its value in result.
  bool Finish(const SZScriptFastReg& result);

  // 1 with the value computed, 0 for a failure; -1 when a parameter no longer
  // reads as the type it was compiled for (nothing but reads happened then).
  int Run(bool bConvertUnits);
  // The value of the last successful run.
  const float* GetResultRegisters() const {
    return m_aReg.data() + m_Result.m_nReg;
  }
  bool IsVectorResult() const {
    return m_Result.m_bVector;
  }
  void GetResult(SZScriptFastValue& out) const;

 private:
  struct SZInstr {
    EOp m_nOp;
    uint32_t m_nD, m_nA, m_nB, m_nC;
  };
  struct SZParam {
    const SZEntityAddr* m_pAddr;
    uint32_t m_nType;
    uint32_t m_nReg;
  };

  std::vector<float> m_aReg;
  std::vector<SZInstr> m_aCode;
  std::vector<SZParam> m_aParams;
  // The read values, one per parameter, kept apart so that their payloads stay put.
  std::vector<CZTypedValue*> m_aRead;
  CZTypedValue m_DisplayFloat;
  CZTypedValue m_DisplayVector;
  SZScriptFastReg m_Result;

 public:
  CZScriptProgram() = default;
  CZScriptProgram(const CZScriptProgram&) = delete;
  CZScriptProgram& operator=(const CZScriptProgram&) = delete;
  ~CZScriptProgram();
};

void ZScriptDeleteProgram(CZScriptProgram* pProgram);
