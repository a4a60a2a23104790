/*
 * Converts typed values between the script types in place, renders them as text and decides which
 * types operators and functions work on. ZScriptConvert picks a routine by target type; that
 * routine reads the old payload into locals through ScalarOf or ElementsOf and stores the result
 * last, since storing replaces what it read from. The type rules touch no values: they name the
 * types operands are to be converted to, with 0 for a combination that has no result. Nothing is
 * shared between calls.
 */
#include "ZScriptValue.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CZColor.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZString.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"

namespace {

// Strings count as scalars because ScalarOf can read a number from them.
bool IsScalar(uint32_t t) {
  return t == kZValueBool || t == kZValueFloat || t == kZValueLong || t == kZValueString;
}

bool IsScriptType(uint32_t t) {
  return IsScalar(t) || ZScriptIsComposite(t);
}

// Truncation toward zero without undefined behaviour: NaN gives 0, values
// beyond the 32-bit range give its limits.
int32_t TruncateToLong(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Nearest integer, ties to even (adding 1.5 x 2^52 leaves it in the low
// mantissa bits); saturating as TruncateToLong.
int32_t RoundEvenToLong(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  // At this magnitude doubles are one apart, so the addition itself rounds to a whole number: 2.5
  // becomes 2 and 127.5 becomes 128. The low 32 bits of the constant are zero, which leaves the
  // result there in two's complement, negative numbers included. This relies on the default
  // rounding mode.
  const double t = x + 6755399441055744.0;
  uint64_t nBits = 0;
  std::memcpy(&nBits, &t, sizeof(nBits));
  return static_cast<int32_t>(static_cast<uint32_t>(nBits));
}

// A text read as one number with "%f"; 0 when none is read.
float TextToFloat(const char* sz) {
  if (!sz || !*sz) return 0.0f;
  char* pEnd = nullptr;
  const float f = std::strtof(sz, &pEnd);
  // A leading number is enough: "12abc" gives 12, while "abc" gives 0.
  return pEnd == sz ? 0.0f : f;
}

// The number a scalar stands for (b, x, n or p); false for other types.
bool ScalarOf(const CZTypedValue& v, float& f) {
  switch (v.GetType()) {
    case kZValueBool:
      f = v.GetBool() ? 1.0f : 0.0f;
      return true;
    case kZValueFloat:
      f = v.GetFloat();
      return true;
    case kZValueLong:
      // Integers beyond 2^24 may lose their low digits here; 16777217 becomes 16777216.
      f = static_cast<float>(v.GetLong());
      return true;
    case kZValueString:
      f = TextToFloat(v.GetString());
      return true;
    default:
      return false;
  }
}

// The elements of a composite in stored order (a rotation gives its Euler
// angles); a missing payload reads as the value a fresh payload holds.
int ElementsOf(const CZTypedValue& v, float e[4]) {
  // Cleared first, so elements beyond the returned count read as 0, as does a vector or rotation
  // without a payload.
  e[0] = e[1] = e[2] = e[3] = 0.0f;
  switch (v.GetType()) {
    case kZValueVct2:
      if (const CZVector2* p = v.GetVector2()) std::memcpy(e, p->m_fXY, sizeof(p->m_fXY));
      return 2;
    case kZValueVct3:
      if (const CZVector3* p = v.GetVector3()) std::memcpy(e, p->m_fXYZ, sizeof(p->m_fXYZ));
      return 3;
    case kZValueVct4:
      if (const CZVector4* p = v.GetVector4()) std::memcpy(e, p->m_fXYZW, sizeof(p->m_fXYZW));
      return 4;
    case kZValueQuat: {
      const CZQuat q = v.GetQuat() ? *v.GetQuat() : CZQuat();
      // The scalar part w comes first. The identity is therefore 1, 0, 0, 0, which ZScriptIsTrue
      // depends on, and a quaternion converted to a number gives w.
      e[0] = q.m_fW;
      e[1] = q.m_fX;
      e[2] = q.m_fY;
      e[3] = q.m_fZ;
      return 4;
    }
    case kZValueOri:
      if (const CZOri* p = v.GetOri()) {
        const CZVector3& a = p->GetEulerAngles();
        e[0] = a.m_fXYZ[0];
        e[1] = a.m_fXYZ[1];
        e[2] = a.m_fXYZ[2];
      }
      return 3;
    case kZValueColor: {
      const CZColor c = v.GetColor() ? *v.GetColor() : CZColor();
      std::memcpy(e, c.m_fRGBA, sizeof(c.m_fRGBA));
      return 4;
    }
    default:
      return 0;
  }
}

void SetOriFromQuat(CZTypedValue& value, const CZQuat& q) {
  CZOri o;
  o.SetQuat(q);
  value.SetOri(o);
}

// Replaces the text in out. Elements are parted by two spaces, so 1 and 2 give "[1  2]".
void AppendElements(const float* e, int n, CZString& out, bool bPretty) {
  CZString piece;
  out.AssignText("[");
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.AppendText("  ");
    ZScriptFormatFloat(e[i], piece, bPretty);
    out.AppendText(piece.GetText());
  }
  out.AppendText("]");
}

}  // namespace

// Returns the number of elements, or 0 for scalars and other types, with e zeroed in that case
// too.
int ZScriptElementsOf(const CZTypedValue& value, float e[4]) {
  return ElementsOf(value, e);
}

bool ZScriptIsComposite(uint32_t nType) {
  switch (nType) {
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4:
    case kZValueQuat:
    case kZValueOri:
    case kZValueColor:
      return true;
    default:
      return false;
  }
}

// --- Conversions -------------------------------------------------------------

void ZScriptConvert(CZTypedValue& value, uint32_t nType) {
  // A value that already has the type is left untouched, as is one for which nType is not a script
  // type.
  if (value.GetType() == nType) return;
  switch (nType) {
    case kZValueBool:
      ZScriptToBool(value);
      break;
    case kZValueFloat:
      ZScriptToFloat(value);
      break;
    case kZValueLong:
      ZScriptToLong(value);
      break;
    case kZValueVct2:
      ZScriptToVct2(value);
      break;
    case kZValueVct3:
      ZScriptToVct3(value);
      break;
    case kZValueVct4:
      ZScriptToVct4(value);
      break;
    case kZValueQuat:
      ZScriptToQuat(value);
      break;
    case kZValueOri:
      ZScriptToOri(value);
      break;
    case kZValueColor:
      ZScriptToColor(value);
      break;
    case kZValueString:
      ZScriptToString(value, false);
      break;
    default:
      break;
  }
}

// Judges by type alone, and the conversion routines do not consult it. Calling one for a refused
// pair still changes the value: a quaternion sent to ZScriptToVct2 becomes a default-constructed
// 2-vector.
bool ZScriptCanConvert(uint32_t nFromType, uint32_t nToType) {
  if (!IsScriptType(nFromType)) return false;
  switch (nToType) {
    case kZValueBool:
    case kZValueFloat:
    case kZValueLong:
    case kZValueVct3:
    case kZValueOri:
    case kZValueString:
      return true;
    case kZValueVct2:
    case kZValueVct4:
    case kZValueColor:
      return nFromType != kZValueQuat;
    case kZValueQuat:
      // A 3-vector is accepted because its elements are taken as Euler angles.
      return nFromType == kZValueVct3 || nFromType == kZValueQuat || nFromType == kZValueOri;
    default:
      return false;
  }
}

bool ZScriptIsTrue(const CZTypedValue& value) {
  float e[4];
  switch (value.GetType()) {
    case kZValueBool:
      return value.GetBool();
    case kZValueFloat:
      return value.GetFloat() != 0.0f;
    case kZValueLong:
      return value.GetLong() != 0;
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4: {
      const int n = ElementsOf(value, e);
      for (int i = 0; i < n; ++i)
        if (e[i] != 0.0f) return true;  // NaN counts as non-zero
      return false;
    }
    case kZValueQuat:
      ElementsOf(value, e);
      // False means the neutral value, which for a quaternion is the identity and not all zeros. A
      // NaN element fails its comparison and so makes the value true.
      return !(e[0] == 1.0f && e[1] == 0.0f && e[2] == 0.0f && e[3] == 0.0f);
    case kZValueOri:
      return value.GetOri() && !value.GetOri()->IsIdentity();
    case kZValueColor:
      ElementsOf(value, e);
      // Opaque black is the false color; black with any other alpha is true.
      return !(e[0] == 0.0f && e[1] == 0.0f && e[2] == 0.0f && e[3] == 1.0f);
    case kZValueString:
      // Any text that is not empty is true, "0" and "false" included.
      return value.GetString() && *value.GetString();
    default:
      return false;
  }
}

void ZScriptToBool(CZTypedValue& value) {
  if (value.GetType() == kZValueBool) return;
  value.SetBool(ZScriptIsTrue(value));
}

void ZScriptToFloat(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueFloat) return;
  float f = 0.0f;
  float e[4];
  // A 4-vector gives its second element and the other composites their first: (5, 6, 7, 8) becomes
  // 6. ZScriptToLong picks the same element.
  if (!ScalarOf(value, f) && ElementsOf(value, e) > 0) f = t == kZValueVct4 ? e[1] : e[0];
  value.SetFloat(f);
}

void ZScriptToLong(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  int32_t n = 0;
  float e[4];
  switch (t) {
    case kZValueLong:
      return;
    case kZValueBool:
      n = value.GetBool() ? 1 : 0;
      break;
    case kZValueFloat:
      n = TruncateToLong(value.GetFloat());
      break;
    case kZValueString:
      // Text goes through ZParseLong, not through the float reader used by ZScriptToFloat, and
      // gives 0 when that fails.
      if (!value.GetString() || !ZParseLong(value.GetString(), &n)) n = 0;
      break;
    case kZValueColor:
      ElementsOf(value, e);
      // A color gives its first channel on the 0 to 255 scale, rounded and not truncated: 0.5
      // becomes 127.5 and then 128.
      n = RoundEvenToLong(static_cast<double>(e[0]) * 255.0);
      break;
    default:
      if (ElementsOf(value, e) > 0) n = TruncateToLong(t == kZValueVct4 ? e[1] : e[0]);
      break;
  }
  value.SetLong(n);
}

void ZScriptToVct2(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueVct2) return;
  float s = 0.0f;
  float e[4];
  CZVector2 v;
  if (ScalarOf(value, s)) {
    v.Set(s, 0.0f);
  } else if (t != kZValueQuat && ElementsOf(value, e) > 0) {
    v.Set(e[0], e[1]);
  }
  value.SetVector2(v);
}

void ZScriptToVct3(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueVct3) return;
  float s = 0.0f;
  float e[4];
  CZVector3 v;
  if (ScalarOf(value, s)) {
    v.Set(s, 0.0f, 0.0f);
  } else if (t == kZValueQuat) {
    CZOri o;
    o.SetQuat(value.GetQuat() ? *value.GetQuat() : CZQuat());
    v = o.GetEulerAngles();
  } else if (ElementsOf(value, e) > 0) {
    v.Set(e[0], e[1], t == kZValueVct2 ? 0.0f : e[2]);
  }
  value.SetVector3(v);
}

void ZScriptToVct4(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueVct4) return;
  float s = 0.0f;
  float e[4];
  CZVector4 v;
  if (ScalarOf(value, s)) {
    v.Set(s, 0.0f, 0.0f, 0.0f);
  } else if (t != kZValueQuat && ElementsOf(value, e) > 0) {
    // The fourth element is 0 whatever the source, so a color's alpha is not carried over: (1,
    // 0.5, 0.25, 1) becomes (1, 0.5, 0.25, 0).
    v.Set(e[0], e[1], t == kZValueVct2 ? 0.0f : e[2], 0.0f);
  }
  value.SetVector4(v);
}

// Callers must not assume the type is kZValueQuat afterwards, since a rotation keeps its own type.
// Types other than quaternion, rotation and 3-vector end up as a default-constructed quaternion.
void ZScriptToQuat(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueQuat) return;
  if (t == kZValueOri) {
    // A rotation already is one: only its quaternion form is refreshed.
    if (value.GetOri()) value.GetOri()->UpdateQuat();
    return;
  }
  CZQuat q;
  if (t == kZValueVct3 && value.GetVector3()) {
    CZOri o;
    o.SetEulerAngles(*value.GetVector3());
    q = o.GetQuat();
  }
  value.SetQuat(q);
}

void ZScriptToOri(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueOri) return;
  if (t == kZValueQuat) {
    SetOriFromQuat(value, value.GetQuat() ? *value.GetQuat() : CZQuat());
    return;
  }
  float s = 0.0f;
  float e[4];
  CZVector3 angles;
  if (ScalarOf(value, s)) {
    angles.Set(s, 0.0f, 0.0f);
  } else if (ElementsOf(value, e) > 0) {
    // The first three elements are taken as Euler angles, with 0 for the third of a 2-vector; a
    // fourth element is dropped.
    angles.Set(e[0], e[1], t == kZValueVct2 ? 0.0f : e[2]);
  }
  value.SetOriEuler(angles);
}

void ZScriptToColor(CZTypedValue& value) {
  const uint32_t t = value.GetType();
  if (t == kZValueColor) return;
  float s = 0.0f;
  float e[4];
  CZColor c(0.0f, 0.0f, 0.0f, 1.0f);
  if (ScalarOf(value, s)) {
    c.Set(s, 0.0f, 0.0f, 1.0f);
  } else if (t != kZValueQuat && ElementsOf(value, e) > 0) {
    // A 4-vector is the one source that brings its own alpha; every other one gives an opaque
    // color.
    if (t == kZValueVct4)
      c.Set(e[0], e[1], e[2], e[3]);
    else
      c.Set(e[0], e[1], t == kZValueVct2 ? 0.0f : e[2], 1.0f);
  }
  // Applied on each path, because numbers from a script can lie outside the channel range.
  c.Clamp();
  value.SetColor(c);
}

void ZScriptToString(CZTypedValue& value, bool bPretty) {
  if (value.GetType() == kZValueString) return;
  CZString text;
  // Formatted into a local first, as the value is still being read while its text is built.
  ZScriptFormatValue(value, text, bPretty);
  value.SetString(text.GetText());
}

// Prepares an operand for arithmetic. With bKeepIntegers true becomes the integer 1, otherwise
// 1.0; a string becomes a float in both cases. Floats and composites stay as they are.
void ZScriptToNumber(CZTypedValue& value, bool bKeepIntegers) {
  switch (value.GetType()) {
    case kZValueBool:
    case kZValueLong:
      if (bKeepIntegers)
        ZScriptToLong(value);
      else
        ZScriptToFloat(value);
      break;
    case kZValueString:
      ZScriptToFloat(value);
      break;
    default:
      break;
  }
}

// --- Text forms --------------------------------------------------------------

void ZScriptFormatValue(const CZTypedValue& value, CZString& out, bool bPretty) {
  float e[4];
  switch (value.GetType()) {
    case kZValueBool:
      out.AssignText(value.GetBool() ? "true" : "false");
      break;
    case kZValueFloat:
      ZScriptFormatFloat(value.GetFloat(), out, bPretty);
      break;
    case kZValueLong:
      ZScriptFormatLong(value.GetLong(), out, bPretty);
      break;
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4:
    case kZValueQuat:
    case kZValueOri: {
      const int n = ElementsOf(value, e);
      AppendElements(e, n, out, bPretty);
      break;
    }
    case kZValueColor: {
      // Colors are shown as three integers without alpha: (1, 0.5, 0, 1) gives "[255  128  0]".
      ElementsOf(value, e);
      CZString piece;
      out.AssignText("[");
      for (int i = 0; i < 3; ++i) {
        if (i > 0) out.AppendText("  ");
        ZScriptFormatLong(RoundEvenToLong(static_cast<double>(e[i]) * 255.0), piece, bPretty);
        out.AppendText(piece.GetText());
      }
      out.AppendText("]");
      break;
    }
    case kZValueString:
      out.AssignText(value.GetString() ? value.GetString() : "");
      break;
    default:
      out.Empty();
      value.Format(out, false);
      break;
  }
}

void ZScriptFormatFloat(float x, CZString& out, bool bPretty) {
  // Tested first because NaN fails both limit comparisons below.
  if (std::isnan(x)) {
    out.AssignText("NaN");
    return;
  }
  if (bPretty) {
    // The largest finite float is shown as infinity as well, not just the infinite value itself.
    if (x >= FLT_MAX) {
      out.AssignText("Infinity");
      return;
    }
    if (x <= -FLT_MAX) {
      out.AssignText("-Infinity");
      return;
    }
    // When the grouped form cannot be made, the plain form below is used instead.
    if (ZFormatDoubleGrouped(x, 6, out)) return;
  }
  char buf[64];
  // Four significant digits: 0.123456 gives "0.1235" and 12346 gives "1.235e+04". A float turned
  // into text and back can therefore change.
  std::snprintf(buf, sizeof(buf), "%.4g", static_cast<double>(x));
  out.AssignText(buf);
}

void ZScriptFormatLong(int32_t n, CZString& out, bool bPretty) {
  if (bPretty) {
    // These limits are what TruncateToLong gives for infinite floats, so such a number still reads
    // as infinity after its conversion. The plain form prints the digits.
    if (n == INT32_MAX) {
      out.AssignText("Infinity");
    } else if (n == INT32_MIN) {
      out.AssignText("-Infinity");
    } else {
      ZFormatSignedGrouped(n, out);
    }
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%" PRId32, n);
  out.AssignText(buf);
}

// --- Type rules --------------------------------------------------------------

uint32_t ZScriptUnaryType(int32_t nOp, uint32_t nType) {
  // Answered before nType is looked at, so operator 8 gives a bool even for types that are no
  // script value.
  if (nOp == 8) return kZValueBool;
  if (nOp != 5 && nOp != 6) return 0;
  if (nType == kZValueFloat || nType == kZValueLong || ZScriptIsComposite(nType)) return nType;
  // A string operand is worked on as a float and a bool as an integer, so the result type differs
  // from the operand's here.
  if (nType == kZValueString) return kZValueFloat;
  if (nType == kZValueBool) return kZValueLong;
  return 0;
}

// Returns the result type and, in nConvA and nConvB, the types to convert each operand to first.
// The three can differ, as when a number meets a vector. On a 0 result both conversion types are 0
// too.
uint32_t ZScriptArithTypes(int32_t nOp, uint32_t a, uint32_t b, uint32_t& nConvA, uint32_t& nConvB) {
  nConvA = nConvB = 0;
  // Operands that are no script value (none, vertex lists, boxes) never combine.
  if (nOp < 0 || nOp > 4 || !IsScriptType(a) || !IsScriptType(b)) return 0;
  auto give = [&](uint32_t ca, uint32_t cb, uint32_t r) {
    nConvA = ca;
    nConvB = cb;
    return r;
  };
  // Must come before the numeric rules: 1 and "2" combine as text under operator 0 but as floats
  // under operators 1 to 4.
  if (nOp == 0 && (a == kZValueString || b == kZValueString))
    return give(kZValueString, kZValueString, kZValueString);
  const bool bCompositeB = ZScriptIsComposite(b);
  if (a == kZValueBool || a == kZValueLong) {
    // The number stays a single float and the result takes the composite's type. Operators 3 and 4
    // find no rule for a composite on the right and end at the 0 below.
    if (bCompositeB && nOp <= 2) return give(kZValueFloat, b, b);
    if (b == kZValueFloat || b == kZValueString) return give(kZValueFloat, kZValueFloat, kZValueFloat);
    if (b == kZValueBool || b == kZValueLong) return give(kZValueLong, kZValueLong, kZValueLong);
    return 0;
  }
  if (a == kZValueFloat || a == kZValueString) {
    if (bCompositeB && nOp <= 2) return give(kZValueFloat, b, b);
    if (IsScalar(b)) return give(kZValueFloat, kZValueFloat, kZValueFloat);
    return 0;
  }
  // A composite left operand: never modulo.
  if (nOp > 3) return 0;
  const bool bScalarB = IsScalar(b);
  switch (a) {
    case kZValueVct2:
      if (bScalarB) return give(kZValueVct2, kZValueFloat, kZValueVct2);
      if (b == kZValueVct2 || b == kZValueVct4) return give(b, b, b);
      if (b == kZValueVct3 || b == kZValueColor) return give(kZValueVct3, kZValueVct3, kZValueVct3);
      if (b == kZValueOri) {
        // Under operator 2 the rotation stays a rotation and the 2-vector keeps its type; the
        // other operators treat the angles as a plain 3-vector.
        if (nOp == 2) return give(kZValueVct2, kZValueOri, kZValueVct2);
        return give(kZValueVct3, kZValueVct3, kZValueVct3);
      }
      return 0;
    case kZValueVct3:
      if (bScalarB) return give(kZValueVct3, kZValueFloat, kZValueVct3);
      if (b == kZValueVct4) return give(kZValueVct4, kZValueVct4, kZValueVct4);
      if (b == kZValueOri && nOp == 2) return give(kZValueVct3, kZValueOri, kZValueVct3);
      if (b == kZValueVct2 || b == kZValueVct3 || b == kZValueColor || b == kZValueOri)
        return give(kZValueVct3, kZValueVct3, kZValueVct3);
      return 0;
    case kZValueVct4:
      if (bScalarB) return give(kZValueVct4, kZValueFloat, kZValueVct4);
      if (b == kZValueQuat) return 0;
      // Every composite except a quaternion is widened to four elements; those ZScriptToVct4 fills
      // in are 0.
      return give(kZValueVct4, kZValueVct4, kZValueVct4);
    case kZValueQuat:
      if (bScalarB) return give(kZValueQuat, kZValueFloat, kZValueQuat);
      // A rotation asked to become a quaternion keeps its type in ZScriptToQuat, so whoever
      // applies this rule must accept kZValueOri where nConvA or nConvB says kZValueQuat.
      if (b == kZValueQuat || b == kZValueOri) return give(kZValueQuat, kZValueQuat, kZValueQuat);
      return 0;
    case kZValueOri:
      if (bScalarB) return give(kZValueOri, kZValueFloat, kZValueOri);
      // Neither operand is converted, and the result is a vector of b's type, not a rotation.
      if ((b == kZValueVct2 || b == kZValueVct3) && nOp == 2) return give(kZValueOri, b, b);
      if (b == kZValueVct2 || b == kZValueVct3 || b == kZValueColor)
        return give(kZValueVct3, kZValueVct3, kZValueVct3);
      return give(b, b, b);  // 4-vector, quaternion, rotation
    case kZValueColor:
      // Two colors stay a color and a 4-vector wins over one. With the shorter vectors or a
      // rotation the color becomes a 3-vector and loses its alpha.
      if (b == kZValueVct4 || b == kZValueColor) return give(b, b, b);
      if (b == kZValueVct2 || b == kZValueVct3 || b == kZValueOri)
        return give(kZValueVct3, kZValueVct3, kZValueVct3);
      if (bScalarB) return give(kZValueColor, kZValueFloat, kZValueColor);
      return 0;
    default:
      return 0;
  }
}

// Gives the one type both operands are converted to before they are compared, or 0 when they
// cannot be.
uint32_t ZScriptCompareType(uint32_t a, uint32_t b) {
  if (!IsScriptType(a) || !IsScriptType(b)) return 0;
  switch (a) {
    case kZValueBool:
      if (b == kZValueBool) return kZValueBool;
      return b == kZValueLong ? kZValueLong : kZValueFloat;
    case kZValueFloat:
      return kZValueFloat;
    case kZValueLong:
      return (b == kZValueBool || b == kZValueLong) ? kZValueLong : kZValueFloat;
    case kZValueString:
      // Two strings compare as text, but a string against anything else compares by the number it
      // starts with, so "10" equals 10.
      return b == kZValueString ? kZValueString : kZValueFloat;
    default:
      break;
  }
  // A composite against a scalar compares as floats.
  if (IsScalar(b)) return kZValueFloat;
  switch (a) {
    case kZValueVct2:
      return b == kZValueQuat ? 0 : kZValueVct2;
    case kZValueVct3:
      // Comparison narrows to the shorter vector where arithmetic widens: (1, 2, 3) against (1, 2)
      // compares two elements, and the 3 plays no part.
      if (b == kZValueVct2) return kZValueVct2;
      return b == kZValueQuat ? 0 : kZValueVct3;
    case kZValueVct4:
      if (b == kZValueVct2) return kZValueVct2;
      if (b == kZValueVct4) return kZValueVct4;
      return b == kZValueQuat ? 0 : kZValueVct3;
    case kZValueQuat:
      return (b == kZValueQuat || b == kZValueOri) ? kZValueQuat : 0;
    case kZValueOri:
      if (b == kZValueVct2) return kZValueVct2;
      if (b == kZValueVct3 || b == kZValueColor) return kZValueVct3;
      // Operand order matters for this pair: a rotation against a 4-vector compares as 4-vectors,
      // a 4-vector against a rotation as 3-vectors.
      return b;  // 4-vector, quaternion, rotation
    case kZValueColor:
      if (b == kZValueVct2) return kZValueVct2;
      if (b == kZValueColor) return kZValueColor;
      return b == kZValueQuat ? 0 : kZValueVct3;
    default:
      return 0;
  }
}

// Gives the type an argument is converted to before the function runs; 0 means the function has no
// rule here or does not take the type.
uint32_t ZScriptFuncArgType(int32_t nFuncID, uint32_t nType) {
  switch (nFuncID) {
    case 0:  // length
      // The length of a quaternion is taken from its rotation form, so its Euler angles are what
      // counts.
      if (nType == kZValueQuat) return kZValueOri;
      return IsScriptType(nType) ? nType : 0;
    case 13:  // abs, ceil, floor, round
    case 18:
    case 21:
    case 26:
      switch (nType) {
        case kZValueBool:
        case kZValueLong:
          return kZValueLong;
        case kZValueFloat:
        case kZValueVct2:
        case kZValueVct3:
        case kZValueVct4:
        case kZValueColor:
          return nType;
        // Rounding works on the angles of a rotation, so both rotation types turn into a 3-vector
        // and the result is no longer a rotation.
        case kZValueQuat:
        case kZValueOri:
          return kZValueVct3;
        case kZValueString:
          return kZValueFloat;
        default:
          return 0;
      }
    case 14:  // the float functions
    case 15:
    case 16:
    case 19:
    case 20:
    case 22:
    case 27:
    case 28:
    case 29:
      // Given without looking at nType; composites are then reduced to one element by
      // ZScriptToFloat.
      return kZValueFloat;
    default:
      return 0;
  }
}

void ZScriptCopyValue(CZTypedValue& dest, const CZTypedValue& src) {
  if (&dest == &src) return;
  const uint32_t t = src.GetType();
  if (t == dest.GetType()) {
    // With equal scalar types the payload can be overwritten in place, without the full Assign.
    // The type word is copied separately.
    if (t == kZValueBool || t == kZValueFloat || t == kZValueLong) {
      dest.CopyPayload(src);
      dest.SetTypeWord(src.GetTypeWord());
      return;
    }
    // Reuses the payload dest already has. It must own that payload, or the write would reach a
    // value held elsewhere, and both sides must have one. Strings do not come this way and go
    // through Assign.
    if (ZScriptIsComposite(t) && dest.IsOwner() && dest.GetPayloadPtr() && src.GetPayloadPtr()) {
      dest.CopyPayload(src);
      dest.SetTypeWord(src.GetTypeWord());
      return;
    }
  }
  dest.Assign(src);
}
