// The script runtime's type system over CZTypedValue: in-place conversions,
// truthiness, the text forms of values, and the rules that decide to which
// types the operands of every operator and predefined function are brought.
// All free functions without state.
#pragma once

#include <cmath>
#include <cstdint>

class CZString;
class CZTypedValue;

// The longest text a script may produce: a relation feeding its own input
// would otherwise double its memory every tick.
constexpr int32_t kZScriptMaxTextLength = 1 << 20;

// Evaluation answers 1, 3, 5 or 7 for success; every other value is a failure.
inline bool ZScriptSucceeded(int nCode) {
  return nCode == 1 || nCode == 3 || nCode == 5 || nCode == 7;
}

// A double result as a float; beyond the float range it is the signed infinity.
inline float ZScriptNarrow(double d) {
  if (d > 3.4028234663852886e38) return static_cast<float>(HUGE_VAL);
  if (d < -3.4028234663852886e38) return static_cast<float>(-HUGE_VAL);
  return static_cast<float>(d);
}

// 2-, 3-, 4-vectors, quaternions, rotations and colours.
bool ZScriptIsComposite(uint32_t nType);

// The elements of a composite in stored order (a rotation gives its Euler
// angles x, y, z); answers their count, 0 for other types.
int ZScriptElementsOf(const CZTypedValue& value, float e[4]);

// Conversions in place. ZScriptConvert does nothing when the value already has
// the type, and leaves the value unchanged for a target that is no script type.
void ZScriptConvert(CZTypedValue& value, uint32_t nType);
bool ZScriptCanConvert(uint32_t nFromType, uint32_t nToType);
void ZScriptToBool(CZTypedValue& value);
// What ZScriptToBool would give, leaving the value as it is.
bool ZScriptIsTrue(const CZTypedValue& value);
void ZScriptToFloat(CZTypedValue& value);
void ZScriptToLong(CZTypedValue& value);
void ZScriptToVct2(CZTypedValue& value);
void ZScriptToVct3(CZTypedValue& value);
void ZScriptToVct4(CZTypedValue& value);
void ZScriptToQuat(CZTypedValue& value);
void ZScriptToOri(CZTypedValue& value);
void ZScriptToColor(CZTypedValue& value);
void ZScriptToString(CZTypedValue& value, bool bPretty);
// Booleans and longs become longs (keepIntegers) or floats; texts become floats.
void ZScriptToNumber(CZTypedValue& value, bool bKeepIntegers);

// Text forms, replacing the text of out.
void ZScriptFormatValue(const CZTypedValue& value, CZString& out, bool bPretty);
void ZScriptFormatFloat(float x, CZString& out, bool bPretty);
void ZScriptFormatLong(int32_t n, CZString& out, bool bPretty);

// Type rules; 0 means not allowed. Unary ops: 5 plus, 6 negation, 8 not.
// Arithmetic ops: 0 add, 1 subtract, 2 multiply, 3 divide, 4 modulo.
uint32_t ZScriptUnaryType(int32_t nOp, uint32_t nType);
uint32_t ZScriptArithTypes(int32_t nOp, uint32_t nTypeA, uint32_t nTypeB, uint32_t& nConvA, uint32_t& nConvB);
uint32_t ZScriptCompareType(uint32_t nTypeA, uint32_t nTypeB);
uint32_t ZScriptFuncArgType(int32_t nFuncID, uint32_t nType);

// dest = src, reusing dest's payload when both hold the same type, so that a
// value rewritten every evaluation allocates nothing after the first.
void ZScriptCopyValue(CZTypedValue& dest, const CZTypedValue& src);
