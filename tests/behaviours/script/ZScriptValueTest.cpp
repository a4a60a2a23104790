/*
 * Pins down how script values convert, format, combine, compare and copy, mostly through tables of
 * inputs and expected results. Conversion cases build a fresh value, pass it to ZScriptConvert and
 * compare the text that ZTDescribe makes of it, in which a prefix such as "l:" or "v3:" names the
 * resulting type. The later tables check the rules that pick types without converting anything.
 * The tables are tied together by position, so sources, targets and expected rows must be changed
 * together.
 */
#include "ZScriptValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZString.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "ZScriptTestDescribe.h"

namespace {

// One source column of the conversion table. It holds a setter rather than a finished value,
// because conversion changes its argument and each pair needs a new one. The name appears only in
// failure messages.
struct SZSource {
  const char* m_szName;
  std::function<void(CZTypedValue&)> m_Make;
};

// Every script type, and a box standing for the types that are none.
const std::vector<SZSource>& Sources() {
  // Built once, on the first call. The order is the column order of kExpected, so a new source
  // needs a new entry at the same place in each row.
  static const std::vector<SZSource> sources = {
      {"bool", [](CZTypedValue& v) { v.SetBool(true); }},
      {"float", [](CZTypedValue& v) { v.SetFloat(2.5f); }},
      {"long", [](CZTypedValue& v) { v.SetLong(7); }},
      {"vct2", [](CZTypedValue& v) { v.SetVector2(CZVector2(1, 2)); }},
      {"vct3", [](CZTypedValue& v) { v.SetVector3(CZVector3(0.1f, 0.2f, 0.3f)); }},
      {"vct4", [](CZTypedValue& v) { v.SetVector4(CZVector4(1, 2, 3, 4)); }},
      // Half a radian about x.
      {"quat", [](CZTypedValue& v) { v.SetQuat(CZQuat(std::cos(0.25f), std::sin(0.25f), 0, 0)); }},
      {"ori", [](CZTypedValue& v) { v.SetOriEuler(CZVector3(0.1f, 0.2f, 0.3f)); }},
      {"color", [](CZTypedValue& v) { v.SetColor(CZColor(0.5f, 0.2f, 0.2f, 1.0f)); }},
      {"text", [](CZTypedValue& v) { v.SetString("  12.5xyz"); }},
      {"box", [](CZTypedValue& v) { v.SetBox(CZBox3D()); }},
  };
  return sources;
}

// The order is the row order of kExpected; a target added here without a row would make the loop
// read past that table.
const uint32_t kTargets[] = {kZValueBool, kZValueFloat, kZValueLong, kZValueVct2,  kZValueVct3,
                             kZValueVct4, kZValueQuat,  kZValueOri,  kZValueColor, kZValueString};

// Expected results, one row per target, one column per source (in Sources() order).
const char* const kExpected[][11] = {
    // bool
    {"b:1", "b:1", "b:1", "b:1", "b:1", "b:1", "b:1", "b:1", "b:1", "b:1", "b:0"},
    // float: a 4-vector gives element 1, a rotation its Euler x, a text what it starts with
    {"f:1", "f:2.5", "f:7", "f:1", "f:0.1", "f:2", "f:0.9689", "f:0.1", "f:0.5", "f:12.5", "f:0"},
    // long: red 0.5 x 255 = 127.5 rounds to even 128
    {"l:1", "l:2", "l:7", "l:1", "l:0", "l:2", "l:0", "l:0", "l:128", "l:12", "l:0"},
    // vct2: a quaternion gives zeros
    {"v2:1,0", "v2:2.5,0", "v2:7,0", "v2:1,2", "v2:0.1,0.2", "v2:1,2", "v2:0,0", "v2:0.1,0.2", "v2:0.5,0.2",
     "v2:12.5,0", "v2:0,0"},
    // vct3: a quaternion gives the Euler angles of its rotation
    {"v3:1,0,0", "v3:2.5,0,0", "v3:7,0,0", "v3:1,2,0", "v3:0.1,0.2,0.3", "v3:1,2,3", "v3:0.5,0,0",
     "v3:0.1,0.2,0.3", "v3:0.5,0.2,0.2", "v3:12.5,0,0", "v3:0,0,0"},
    // vct4
    {"v4:1,0,0,0", "v4:2.5,0,0,0", "v4:7,0,0,0", "v4:1,2,0,0", "v4:0.1,0.2,0.3,0", "v4:1,2,3,4", "v4:0,0,0,0",
     "v4:0.1,0.2,0.3,0", "v4:0.5,0.2,0.2,0", "v4:12.5,0,0,0", "v4:0,0,0,0"},
    // quat: only 3-vectors and rotations carry a rotation; a rotation stays type 20
    {"q:1,0,0,0", "q:1,0,0,0", "q:1,0,0,0", "q:1,0,0,0", "(vct3 quat)", "q:1,0,0,0", "q:0.9689,0.2474,0,0",
     "o:0.1,0.2,0.3", "q:1,0,0,0", "q:1,0,0,0", "q:1,0,0,0"},
    // ori (described by its Euler angles)
    {"o:1,0,0", "o:2.5,0,0", "o:7,0,0", "o:1,2,0", "o:0.1,0.2,0.3", "o:1,2,3", "o:0.5,0,0", "o:0.1,0.2,0.3",
     "o:0.5,0.2,0.2", "o:12.5,0,0", "o:0,0,0"},
    // colour: clamped to [0, 1]
    {"c:1,0,0,1", "c:1,0,0,1", "c:1,0,0,1", "c:1,1,0,1", "c:0.1,0.2,0.3,1", "c:1,1,1,1", "c:0,0,0,1",
     "c:0.1,0.2,0.3,1", "c:0.5,0.2,0.2,1", "c:1,0,0,1", "c:0,0,0,1"},
    // text, plain form
    {"s:true", "s:2.5", "s:7", "s:[1  2]", "s:[0.1  0.2  0.3]", "s:[1  2  3  4]", "s:[0.9689  0.2474  0  0]",
     "s:[0.1  0.2  0.3]", "s:[128  51  51]", "s:  12.5xyz", nullptr},
};

}  // namespace

// Runs each source against each target, with t choosing the row and s the column. For example, the
// 4-vector (1, 2, 3, 4) converted to long is looked up at row 2, column 5, which expects "l:2",
// since a number is taken from element 1.
TEST(ZScriptValueTest, ConversionTableOfEverySourceAndTarget) {
  for (size_t t = 0; t < sizeof(kTargets) / sizeof(kTargets[0]); ++t) {
    for (size_t s = 0; s < Sources().size(); ++s) {
      const char* szExpected = kExpected[t][s];
      // A null entry marks a pair without an expected result; only box to text has one.
      if (!szExpected) continue;
      CZTypedValue v;
      Sources()[s].m_Make(v);
      ZScriptConvert(v, kTargets[t]);
      std::string expected = szExpected;
      // This marker stands for a quaternion whose text is worked out here instead of being typed
      // in. The same Euler angles as the vct3 source go through CZOri, so the expectation follows
      // that class's own rotation order.
      if (expected == "(vct3 quat)") {
        CZOri o;
        o.SetEulerAngles(CZVector3(0.1f, 0.2f, 0.3f));
        CZTypedValue q;
        q.SetQuat(o.GetQuat());
        expected = ZTDescribe(q);
      }
      EXPECT_EQ(ZTDescribe(v), expected) << Sources()[s].m_szName << " to " << kTargets[t];
    }
  }
}

// Covers inputs at the limits of the conversions: out of range, NaN, missing digits, and the
// border between false and true.
TEST(ZScriptValueTest, ConversionEdgeValues) {
  struct SZCase {
    std::function<void(CZTypedValue&)> m_Make;
    uint32_t m_nTarget;
    const char* m_szExpected;
  };
  // 3e9 exceeds the largest long, 2147483647, so it stops there instead of wrapping, and a text
  // with too many digits does the same. Fractions are cut towards zero, so -2.7 gives -2 and not
  // -3. In the 4-vector only the NaN in element 1 matters, hence 0 although the first element is
  // 1. As text, a colour drops its alpha, and 0.5 x 255 = 127.5 becomes 128.
  const SZCase cases[] = {
      // Saturating float to long; NaN gives 0.
      {[](CZTypedValue& v) { v.SetFloat(3e9f); }, kZValueLong, "l:2147483647"},
      {[](CZTypedValue& v) { v.SetFloat(-3e9f); }, kZValueLong, "l:-2147483648"},
      {[](CZTypedValue& v) { v.SetFloat(NAN); }, kZValueLong, "l:0"},
      {[](CZTypedValue& v) { v.SetVector4(CZVector4(1, NAN, 3, 4)); }, kZValueLong, "l:0"},
      {[](CZTypedValue& v) { v.SetFloat(-2.7f); }, kZValueLong, "l:-2"},
      // Texts without a number, empty or null; blanks before the digits.
      {[](CZTypedValue& v) { v.SetString("abc"); }, kZValueFloat, "f:0"},
      {[](CZTypedValue& v) { v.SetString(""); }, kZValueLong, "l:0"},
      {[](CZTypedValue& v) { v.SetString(nullptr); }, kZValueFloat, "f:0"},
      {[](CZTypedValue& v) { v.SetString("   12"); }, kZValueLong, "l:12"},
      {[](CZTypedValue& v) { v.SetString("99999999999"); }, kZValueLong, "l:2147483647"},
      {[](CZTypedValue& v) { v.SetString(""); }, kZValueBool, "b:0"},
      // Colours: black is false, a transparent black is true.
      {[](CZTypedValue& v) { v.SetColor(CZColor(0, 0, 0, 1)); }, kZValueBool, "b:0"},
      {[](CZTypedValue& v) { v.SetColor(CZColor(0, 0, 0, 0.5f)); }, kZValueBool, "b:1"},
      {[](CZTypedValue& v) { v.SetQuat(CZQuat()); }, kZValueBool, "b:0"},
      {[](CZTypedValue& v) { v.SetOriEuler(CZVector3()); }, kZValueBool, "b:0"},
      {[](CZTypedValue& v) { v.SetVector3(CZVector3(0, NAN, 0)); }, kZValueBool, "b:1"},
      {[](CZTypedValue& v) { v.SetVector3(CZVector3(0, 0, 0)); }, kZValueBool, "b:0"},
      {[](CZTypedValue& v) { v.SetFloat(NAN); }, kZValueBool, "b:1"},
      // Text forms: NaN and the saturated limits.
      {[](CZTypedValue& v) { v.SetFloat(NAN); }, kZValueString, "s:NaN"},
      {[](CZTypedValue& v) { v.SetLong(INT_MAX); }, kZValueString, "s:2147483647"},
      {[](CZTypedValue& v) { v.SetColor(CZColor(1.0f, 0.5f, 0.0f, 0.0f)); }, kZValueString,
       "s:[255  128  0]"},
  };
  for (const SZCase& c : cases) {
    // A new value for each case keeps the type left by the previous conversion out of the next
    // one.
    CZTypedValue v;
    c.m_Make(v);
    ZScriptConvert(v, c.m_nTarget);
    EXPECT_EQ(ZTDescribe(v), c.m_szExpected);
  }
}

// The flag decides whether whole-number types may stay whole: true turns a bool into a long, false
// turns both bool and long into a float. A text becomes a float even with the flag set, and a
// vector passes through unchanged.
TEST(ZScriptValueTest, ToNumberKeepsOrDropsIntegers) {
  CZTypedValue v;
  v.SetBool(true);
  ZScriptToNumber(v, true);
  EXPECT_EQ(ZTDescribe(v), "l:1");
  v.SetBool(true);
  ZScriptToNumber(v, false);
  EXPECT_EQ(ZTDescribe(v), "f:1");
  v.SetLong(-4);
  ZScriptToNumber(v, false);
  EXPECT_EQ(ZTDescribe(v), "f:-4");
  v.SetString("3.5");
  ZScriptToNumber(v, true);
  EXPECT_EQ(ZTDescribe(v), "f:3.5");
  v.SetVector3(CZVector3(1, 2, 3));
  ZScriptToNumber(v, true);
  EXPECT_EQ(ZTDescribe(v), "v3:1,2,3");
}

// Checks the yes or no answer for each pair of type numbers. This query is stricter than
// ZScriptConvert: bool to quaternion is '0' here, while the conversion table still expects the
// identity "q:1,0,0,0" for it. A caller that must refuse a pair therefore has to ask here and
// cannot rely on the conversion to fail.
TEST(ZScriptValueTest, CanConvertMatrix) {
  const uint32_t from[] = {0, 1, 2, 3, 14, 15, 16, 19, 20, 21, 22, 23, 24};
  const uint32_t to[] = {1, 2, 3, 14, 15, 16, 19, 20, 21, 22, 0, 24};
  // One row per source type; columns in the order of to[].
  const char* const rows[] = {
      "000000000000",  // none
      "111111011100",  // bool
      "111111011100",  // float
      "111111011100",  // long
      "111111011100",  // vct2
      "111111111100",  // vct3: also to a quaternion
      "111111011100",  // vct4
      "111010110100",  // quat: never to vct2, vct4 or colour
      "111111111100",  // ori
      "111111011100",  // colour
      "111111011100",  // text
      "000000000000",  // geometry
      "000000000000",  // box
  };
  // Row i belongs to from[i] and character j to to[j]. For a quaternion, row "111010110100" has
  // '0' at index 3, which is to[3] = 14, the 2-vector.
  for (size_t i = 0; i < sizeof(from) / sizeof(from[0]); ++i)
    for (size_t j = 0; j < sizeof(to) / sizeof(to[0]); ++j)
      EXPECT_EQ(ZScriptCanConvert(from[i], to[j]), rows[i][j] == '1') << from[i] << " to " << to[j];
}

// The pretty form groups thousands and shows the extreme values as infinities, while the plain
// form keeps four significant digits and no grouping.
TEST(ZScriptValueTest, FormatsPrettyAndPlain) {
  struct SZCase {
    float m_f;
    bool m_bPretty;
    const char* m_szExpected;
  };
  // 1234567.25 is exact in a float: the whole part takes 21 of the 24 significant bits and leaves
  // three for the fraction, so the pretty form can show ".25". The plain form rounds the same
  // number to 1.235e+06. Very large and very small magnitudes use an exponent even when pretty, as
  // 1e17 and 1e-9 show.
  const SZCase floats[] = {
      {1234567.25f, true, "1,234,567.25"},
      {0.1f, true, "0.1"},
      {-1234.5f, true, "-1,234.5"},
      {FLT_MAX, true, "Infinity"},
      {-FLT_MAX, true, "-Infinity"},
      {INFINITY, true, "Infinity"},
      {FLT_MAX, false, "3.403e+38"},
      {2.5f, false, "2.5"},
      {1234567.25f, false, "1.235e+06"},
      {1e-9f, true, "1e-09"},
      {0.0f, true, "0"},
      {NAN, true, "NaN"},
      {NAN, false, "NaN"},
      {1e17f, true, "1e+17"},
  };
  // One string serves all the calls below, so each call must replace the old content and not
  // append to it.
  CZString text;
  for (const SZCase& c : floats) {
    ZScriptFormatFloat(c.m_f, text, c.m_bPretty);
    EXPECT_STREQ(text.GetText(), c.m_szExpected) << c.m_f;
  }
  // A long has no infinity of its own, so the pretty form reads its two limits that way. These are
  // also the values where float to long conversion saturates, so an infinite input still reads as
  // infinite. The plain form prints the digits.
  ZScriptFormatLong(INT_MAX, text, true);
  EXPECT_STREQ(text.GetText(), "Infinity");
  ZScriptFormatLong(INT_MIN, text, true);
  EXPECT_STREQ(text.GetText(), "-Infinity");
  ZScriptFormatLong(INT_MIN, text, false);
  EXPECT_STREQ(text.GetText(), "-2147483648");
  ZScriptFormatLong(-1234567, text, true);
  EXPECT_STREQ(text.GetText(), "-1,234,567");

  CZTypedValue v;
  // The pretty flag reaches the components, so 1000.5 gains its comma, and two spaces separate the
  // elements because a comma may now be part of a number.
  v.SetVector3(CZVector3(1000.5f, 2, 3));
  ZScriptFormatValue(v, text, true);
  EXPECT_STREQ(text.GetText(), "[1,000.5  2  3]");
  v.SetQuat(CZQuat());
  ZScriptFormatValue(v, text, false);
  EXPECT_STREQ(text.GetText(), "[1  0  0  0]");
  // The string still holds "[1  0  0  0]" at this point, so the empty result shows that a null
  // text clears the output.
  v.SetString(nullptr);
  ZScriptFormatValue(v, text, true);
  EXPECT_STREQ(text.GetText(), "");
}

// Both functions answer with a type number, where 0 means that the operator or function has no
// type for that operand.
TEST(ZScriptValueTest, UnaryAndFunctionArgumentTypes) {
  // The same operator can answer differently by operand: 6 turns a bool into a long, keeps a
  // quaternion and has nothing for a box. Operator 8 answers bool even for a box.
  EXPECT_EQ(ZScriptUnaryType(6, kZValueBool), kZValueLong);
  EXPECT_EQ(ZScriptUnaryType(5, kZValueString), kZValueFloat);
  EXPECT_EQ(ZScriptUnaryType(6, kZValueQuat), kZValueQuat);
  EXPECT_EQ(ZScriptUnaryType(6, kZValueBox), 0u);
  EXPECT_EQ(ZScriptUnaryType(8, kZValueBox), kZValueBool);
  EXPECT_EQ(ZScriptUnaryType(7, kZValueFloat), 0u);

  // The first argument is a function id and the second the type of the value at hand. Function 0
  // turns a quaternion into an orientation but keeps text as text, while function 21 wants that
  // text as a float. Function 28 names float even for a box.
  EXPECT_EQ(ZScriptFuncArgType(0, kZValueQuat), kZValueOri);
  EXPECT_EQ(ZScriptFuncArgType(0, kZValueString), kZValueString);
  EXPECT_EQ(ZScriptFuncArgType(0, kZValueBox), 0u);
  EXPECT_EQ(ZScriptFuncArgType(13, kZValueBool), kZValueLong);
  EXPECT_EQ(ZScriptFuncArgType(26, kZValueOri), kZValueVct3);
  EXPECT_EQ(ZScriptFuncArgType(21, kZValueString), kZValueFloat);
  EXPECT_EQ(ZScriptFuncArgType(18, kZValueColor), kZValueColor);
  EXPECT_EQ(ZScriptFuncArgType(28, kZValueBox), kZValueFloat);
  EXPECT_EQ(ZScriptFuncArgType(30, kZValueFloat), 0u);
  EXPECT_EQ(ZScriptFuncArgType(5, kZValueFloat), 0u);
}

// Checks the result type of a binary operator together with the type each operand has to take
// first. Operand order matters, so several pairs appear both ways round.
TEST(ZScriptValueTest, ArithmeticRulesIncludingAsymmetricPairs) {
  struct SZCase {
    int32_t m_nOp;
    uint32_t m_nA, m_nB;
    // The two conversion types can differ from the result and from each other: long with vct3
    // under operator 0 gives 15, with the long converted to 2 (float) and the vector kept at 15.
    uint32_t m_nResult, m_nConvA, m_nConvB;
  };
  // Text shows how much the operator matters: under operator 0 it turns the whole result into text
  // (22), but under operators 1 and 4 it is read as a float (2). Mixed vector sizes widen under
  // operator 0, so vct2 with vct4 gives 16. A result of 0 goes with 0 in both conversion types.
  const SZCase cases[] = {
      {0, kZValueBox, kZValueString, 0, 0, 0},  // no value never combines, not even with text
      {0, kZValueVct3, kZValueString, 22, 22, 22},
      {1, kZValueString, kZValueLong, 2, 2, 2},
      {0, kZValueLong, kZValueVct3, 15, 2, 15},
      {3, kZValueLong, kZValueVct3, 0, 0, 0},  // a scalar never divides by a composite
      {3, kZValueVct3, kZValueLong, 15, 15, 2},
      {1, kZValueBool, kZValueLong, 3, 3, 3},
      {1, kZValueLong, kZValueFloat, 2, 2, 2},
      {4, kZValueFloat, kZValueVct3, 0, 0, 0},
      {4, kZValueVct2, kZValueFloat, 0, 0, 0},
      {4, kZValueLong, kZValueString, 2, 2, 2},
      {0, kZValueQuat, kZValueVct3, 0, 0, 0},
      {2, kZValueQuat, kZValueOri, 19, 19, 19},
      {2, kZValueVct2, kZValueOri, 14, 14, 20},  // row vector times rotation keeps the vector
      {2, kZValueOri, kZValueVct2, 14, 20, 14},  // rotation times vector gives the vector's type
      {0, kZValueVct2, kZValueOri, 15, 15, 15},
      {2, kZValueVct3, kZValueOri, 15, 15, 20},
      {2, kZValueOri, kZValueVct3, 15, 20, 15},
      {1, kZValueOri, kZValueVct3, 15, 15, 15},
      {0, kZValueVct3, kZValueVct4, 16, 16, 16},
      {0, kZValueVct4, kZValueVct2, 16, 16, 16},
      {0, kZValueVct2, kZValueVct4, 16, 16, 16},
      {0, kZValueVct2, kZValueColor, 15, 15, 15},
      {0, kZValueColor, kZValueVct4, 16, 16, 16},
      {0, kZValueColor, kZValueOri, 15, 15, 15},
      {0, kZValueOri, kZValueColor, 15, 15, 15},
      {0, kZValueOri, kZValueVct4, 16, 16, 16},
      {0, kZValueOri, kZValueQuat, 19, 19, 19},
      {0, kZValueColor, kZValueQuat, 0, 0, 0},
      {1, kZValueColor, kZValueLong, 21, 21, 2},
  };
  for (const SZCase& c : cases) {
    // 99 is no expected type, so an output left unwritten fails even in the cases that expect 0.
    uint32_t a = 99, b = 99;
    EXPECT_EQ(ZScriptArithTypes(c.m_nOp, c.m_nA, c.m_nB, a, b), c.m_nResult)
        << "op " << c.m_nOp << " " << c.m_nA << " " << c.m_nB;
    EXPECT_EQ(a, c.m_nConvA) << "op " << c.m_nOp << " " << c.m_nA << " " << c.m_nB;
    EXPECT_EQ(b, c.m_nConvB) << "op " << c.m_nOp << " " << c.m_nA << " " << c.m_nB;
  }
}

// Checks the type in which two values are compared, with 0 for pairs that have none.
TEST(ZScriptValueTest, CompareTypesIncludingAsymmetricPairs) {
  struct SZCase {
    uint32_t m_nA, m_nB, m_nCommon;
  };
  // Unlike addition, a comparison of plain vectors takes the smaller size: 14 with 15 gives 14.
  // Text is compared as text only against text; with a number both become floats (2). A quaternion
  // (19) has a common type with a float but none with a 3-vector, and a box (24) has none even
  // with another box.
  const SZCase cases[] = {
      {1, 1, 1},    {1, 3, 3},    {3, 1, 3},    {1, 22, 2},   {22, 22, 22}, {22, 3, 2},
      {2, 22, 2},   {16, 20, 15}, {20, 16, 16},  // the asymmetric pair
      {14, 15, 14}, {15, 14, 14}, {16, 14, 14}, {16, 21, 15}, {21, 16, 15}, {21, 20, 15},
      {20, 21, 15}, {20, 19, 19}, {19, 20, 19}, {19, 15, 0},  {15, 19, 0},  {21, 19, 0},
      {19, 2, 2},   {15, 3, 2},   {21, 21, 21}, {0, 2, 0},    {24, 24, 0},  {2, 24, 0},
  };
  for (const SZCase& c : cases)
    EXPECT_EQ(ZScriptCompareType(c.m_nA, c.m_nB), c.m_nCommon) << c.m_nA << " " << c.m_nB;
}

// Checks that copying onto a value of the same type writes into its existing payload, and that a
// change of type still copies correctly.
TEST(ZScriptValueTest, CopyReusesThePayloadOfTheSameType) {
  CZTypedValue a, b;
  a.SetVector3(CZVector3(1, 2, 3));
  b.SetVector3(CZVector3(4, 5, 6));
  // The address is taken once b already holds a 3-vector, since only then does the copy find a
  // payload of the right type to reuse.
  const void* p = b.GetPayloadPtr();
  ZScriptCopyValue(b, a);
  EXPECT_EQ(b.GetPayloadPtr(), p);
  EXPECT_EQ(ZTDescribe(b), "v3:1,2,3");
  // Now the types differ, so the payload may move; only the copied value is checked.
  b.SetFloat(1.0f);
  ZScriptCopyValue(b, a);
  EXPECT_EQ(ZTDescribe(b), "v3:1,2,3");
}
