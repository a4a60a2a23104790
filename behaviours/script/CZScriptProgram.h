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
  enum EOp : uint8_t {
    kAddFF,
    kSubFF,
    kMulFF,
    kDivFF,
    kAddVV,
    kSubVV,
    kMulVV,
    kDivVV,
    kAddVF,
    kSubVF,
    kMulVF,
    kDivVF,
    kAddFV,
    kSubFV,
    kMulFV,
    kFail,  // an operation the types never allow: a float divided by a vector
    kNegF,
    kNegV,
    kAbsF,
    kLengthV,
    kAcos,
    kAsin,
    kAtan,
    kCos,
    kExp,
    kLog,
    kSin,
    kSqrt,
    kTan,
    kToRadians,
    kToDegrees,
    kVector3,        // d = (a, b, c)
    kDisplayFloat,   // d = a in display unit c when units are converted
    kDisplayVector,  // the same for a 3-vector
    kMulAddFF,       // d = a * b + c
    kMulSubFF,       // d = a * b - c
    kMulAddVF,       // d = a * b + c, a and c 3-vectors
    kMulSubVF,       // d = a * b - c, a and c 3-vectors
    kOpCount
  };

  // Empties the program for a new compilation (the buffers are kept).
  void Reset();
  // Building; each answers false once the program would grow too large.
  bool NewRegister(bool bVector, SZScriptFastReg& out);
  bool Constant(float f, SZScriptFastReg& out);
  // The register that holds the parameter the address names, read once per
  // run as a value of type nType (float or 3-vector).
  bool Parameter(const SZEntityAddr* pAddr, uint32_t nType, SZScriptFastReg& out);
  bool Emit(EOp nOp, uint32_t d, uint32_t a, uint32_t b = 0, uint32_t c = 0);
  // Emits a pending product into its own register.
  bool Settle(SZScriptFastReg& reg);
  void SetResult(const SZScriptFastReg& result) { m_Result = result; }

  // 1 with the value in out, 0 for a failure; -1 when a parameter no longer
  // reads as the type it was compiled for (nothing but reads happened then).
  int Run(bool bConvertUnits, SZScriptFastValue& out);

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
