/*
 * Exercises the predefined script functions by numeric id, building a small expression tree per
 * check and comparing a short text of its result. A tree goes through Eval, which evaluates it
 * against the fixture's fake universe, frees it and returns either the described value or "fail",
 * so values and failures share one column in the large table. The remaining tests need more than a
 * fixed text: random draws within bounds, results that depend on the platform services or the
 * clock, and the number of children that belongs to an id. The clock is attached in SetUp and must
 * be given its time before the table runs.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "CZClock.h"
#include "CZFakeUniverseMgr.h"
#include "CZJSNode.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZScriptedPlatformServices.h"
#include "ZPlatformServices.h"
#include "ZScriptTestDescribe.h"
#include "ZScriptTestTypes.h"
#include "ZScriptValue.h"

namespace {

// The universe only holds a pointer to the clock, so both live in the fixture and a test can
// detach the clock by clearing that pointer.
class CZJSNodePredefFuncTest : public ::testing::Test {
 protected:
  void SetUp() override { m_Universe.m_pClock = &m_Clock; }
  // Takes ownership of the tree and deletes it on success and failure alike, so a caller must pass
  // a fresh tree and not touch it afterwards. The text is made from the separate output value
  // after the tree is gone. A failing code hides whatever the output holds.
  std::string Eval(CZJSNode* pTree) {
    CZTypedValue out;
    const int n = pTree->Evaluate(true, out, &m_Universe);
    ZDeleteScriptTree(pTree);
    return ZScriptSucceeded(n) ? ZTDescribe(out) : "fail";
  }

  CZFakeUniverseMgr m_Universe;
  CZClock m_Clock;
};

// The entity is static because the returned node refers to it and is evaluated after this function
// has returned; a local entity would be gone by then. All calls share it.
CZJSNode* Quat() {
  // A world identifier stands in for a quaternion literal, which scripts cannot write.
  static CZScriptTestEntity s_Entity;
  // Set again on each call, so an earlier test cannot leave another value in the parameter.
  s_Entity.Param(1).SetQuat(CZQuat());
  return ZTWorld(&s_Entity, 1);
}

}  // namespace

// One row per edge case. The expected text starts with a type letter, so a row also pins the
// result type: "l:4" for the length of the long -4 differs from "f:4".
TEST_F(CZJSNodePredefFuncTest, EdgeValueTable) {
  struct SZCase {
    const char* m_szName;
    // A builder, not a finished tree: the nodes are created only when the row runs, and Eval then
    // frees them. Storing tree pointers here would leave the later rows unfreed if the loop ended
    // early.
    std::function<CZJSNode*()> m_Build;
    // A std::string because some rows use the limit texts computed below instead of a literal.
    std::string m_Expected;
  };
  // The limits are printed with the same "%.4g" format as ZTDescribe, giving "f:3.403e+38" and its
  // negative, so the rows compare equal without a hand-written constant.
  char flt[32], nflt[32];
  std::snprintf(flt, sizeof(flt), "f:%.4g", static_cast<double>(FLT_MAX));
  std::snprintf(nflt, sizeof(nflt), "f:%.4g", static_cast<double>(-FLT_MAX));
  // Some rows worth tracing: the distance from 1 to (1,4,5) spreads the scalar over the elements,
  // so the differences 0, 3, 4 give 5. Halves round upwards, so 2.5 becomes 3 but -2.5 becomes -2.
  // For "hello", a substring end of -1 counts from the back and means 4, giving "ell", while a
  // start of -4 counts as 0, giving "he"; the variant by length does count its start from the
  // back, so -3 means 2. Numbers turned into text get group separators, so 1234.5 has its comma at
  // index 1.
  const SZCase cases[] = {
      {"length bool", [] { return ZTFunc(0, ZTBool(true)); }, "l:1"},
      {"length long", [] { return ZTFunc(0, ZTLong(-4)); }, "l:4"},
      {"length text", [] { return ZTFunc(0, ZTText("abc")); }, "l:3"},
      {"length vector", [] { return ZTFunc(0, ZTVec3(3, 4, 0)); }, "f:5"},
      {"length quat", [] { return ZTFunc(0, Quat()); }, "f:0"},
      {"set length", [] { return ZTFunc(1, ZTVec3(3, 4, 0), ZTLong(10)); }, "v3:6,8,0"},
      {"distance 3 5", [] { return ZTFunc(2, ZTFloat(3), ZTFloat(5)); }, "f:2"},
      {"distance 1 v", [] { return ZTFunc(2, ZTLong(1), ZTVec3(1, 4, 5)); }, "f:5"},
      {"distance quat v", [] { return ZTFunc(2, Quat(), ZTVec3(1, 4, 5)); }, "fail"},
      {"dot", [] { return ZTFunc(3, ZTVec3(1, 2, 3), ZTVec3(4, 5, 6)); }, "f:32"},
      {"dot v3 v4", [] { return ZTFunc(3, ZTVec3(1, 2, 3), ZTVec4(1, 2, 3, 4)); }, "fail"},
      {"cross", [] { return ZTFunc(4, ZTVec3(1, 0, 0), ZTVec3(0, 1, 0)); }, "v3:0,0,1"},
      {"cross of floats", [] { return ZTFunc(4, ZTFloat(1), ZTVec3(0, 1, 0)); }, "fail"},
      {"random 5 5", [] { return ZTFunc(5, ZTLong(5), ZTFloat(5)); }, "f:5"},
      {"scene time", [] { return ZTFunc(12); }, "f:3"},
      {"abs long", [] { return ZTFunc(13, ZTLong(-3)); }, "l:3"},
      {"abs vector", [] { return ZTFunc(13, ZTVec3(-1, 2, -3)); }, "v3:1,2,3"},
      {"abs text", [] { return ZTFunc(13, ZTText("-2.5")); }, "f:2.5"},
      {"acos 2", [] { return ZTFunc(14, ZTLong(2)); }, "fail"},
      {"acos NaN", [] { return ZTFunc(14, ZTFloat(NAN)); }, "fail"},
      {"asin 1", [] { return ZTFunc(15, ZTLong(1)); }, "f:1.571"},
      {"atan 1", [] { return ZTFunc(16, ZTLong(1)); }, "f:0.7854"},
      {"atan2", [] { return ZTFunc(17, ZTLong(1), ZTLong(-1)); }, "f:2.356"},
      {"ceil", [] { return ZTFunc(18, ZTFloat(1.2f)); }, "f:2"},
      {"cos 0", [] { return ZTFunc(19, ZTLong(0)); }, "f:1"},
      {"exp 1", [] { return ZTFunc(20, ZTLong(1)); }, "f:2.718"},
      {"floor vector", [] { return ZTFunc(21, ZTVec3(1.5f, -1.5f, 0)); }, "v3:1,-2,0"},
      {"log 0", [] { return ZTFunc(22, ZTLong(0)); }, nflt},
      {"log -1", [] { return ZTFunc(22, ZTLong(-1)); }, "fail"},
      {"log e", [] { return ZTFunc(22, ZTFloat(2.7182817f)); }, "f:1"},
      {"max()", [] { return ZTMinMax(23, {}); }, nflt},
      {"min()", [] { return ZTMinMax(24, {}); }, flt},
      {"max(1, 2.5)",
       [] {
         // Mixing a long with a float gives a float result; the row with 2 and 3 stays long
         // because both arguments are long.
         return ZTMinMax(23, {ZTLong(1), ZTFloat(2.5f)});
       },
       "f:2.5"},
      {"max(2, 3)",
       [] {
         return ZTMinMax(23, {ZTLong(2), ZTLong(3)});
       },
       "l:3"},
      {"max(true)", [] { return ZTMinMax(23, {ZTBool(true)}); }, "l:1"},
      {"max(1, v)",
       [] {
         // With a number beside it, the vector takes part as a number: the result is the float 5
         // and not a vector.
         return ZTMinMax(23, {ZTLong(1), ZTVec3(5, 0, 0)});
       },
       "f:5"},
      {"min(v, quat)",
       [] {
         // The first argument comes back with its vector type intact, although a quaternion stands
         // beside it.
         return ZTMinMax(24, {ZTVec3(1, 2, 3), Quat()});
       },
       "v3:1,2,3"},
      {"min(3, 1, 2)",
       [] {
         // The smallest value is in the middle, so a result that merely took the first or last
         // argument would not pass.
         return ZTMinMax(24, {ZTLong(3), ZTLong(1), ZTLong(2)});
       },
       "l:1"},
      {"max(1, unbound)",
       [] {
         // One argument that cannot be evaluated fails the whole call, even though the other one
         // is valid.
         return ZTMinMax(23, {ZTLong(1), ZTUnbound()});
       },
       "fail"},
      {"max without list", [] { return ZTFunc(23, ZTLong(1)); }, "fail"},
      {"pow(-8, .5)", [] { return ZTFunc(25, ZTLong(-8), ZTFloat(0.5f)); }, "fail"},
      {"pow(-2, 3)", [] { return ZTFunc(25, ZTLong(-2), ZTLong(3)); }, "f:-8"},
      {"pow(0, -1)", [] { return ZTFunc(25, ZTLong(0), ZTLong(-1)); }, flt},
      {"pow(2, 10)", [] { return ZTFunc(25, ZTLong(2), ZTLong(10)); }, "f:1024"},
      {"pow beyond the float range", [] { return ZTFunc(25, ZTLong(10), ZTLong(100)); }, "f:inf"},
      {"pow below it", [] { return ZTFunc(25, ZTLong(-10), ZTLong(101)); }, "f:-inf"},
      {"degrees of FLT_MAX", [] { return ZTFunc(43, ZTFloat(FLT_MAX)); }, "f:inf"},
      {"round 2.5", [] { return ZTFunc(26, ZTFloat(2.5f)); }, "l:3"},
      {"round -2.5", [] { return ZTFunc(26, ZTFloat(-2.5f)); }, "l:-2"},
      {"round 3e9", [] { return ZTFunc(26, ZTFloat(3e9f)); }, "l:2147483647"},
      {"round NaN", [] { return ZTFunc(26, ZTFloat(NAN)); }, "l:0"},
      {"sin", [] { return ZTFunc(27, ZTFloat(1.5707964f)); }, "f:1"},
      {"sqrt -1", [] { return ZTFunc(28, ZTLong(-1)); }, "fail"},
      {"sqrt 9", [] { return ZTFunc(28, ZTText("9")); }, "f:3"},
      {"tan 0", [] { return ZTFunc(29, ZTLong(0)); }, "f:0"},
      {"to bool", [] { return ZTFunc(30, ZTFloat(0)); }, "b:0"},
      {"to long", [] { return ZTFunc(31, ZTText(" 42abc")); }, "l:42"},
      {"to long 3e9", [] { return ZTFunc(31, ZTFloat(-3e9f)); }, "l:-2147483648"},
      {"to number", [] { return ZTFunc(32, ZTBool(true)); }, "l:1"},
      {"to text", [] { return ZTFunc(33, ZTLong(1234)); }, "s:1,234"},
      {"to text saturated", [] { return ZTFunc(33, ZTFunc(31, ZTFloat(1e10f))); }, "s:Infinity"},
      {"index of comma", [] { return ZTFunc(34, ZTFloat(1234.5f), ZTText(","), ZTLong(0)); }, "l:1"},
      {"index of empty", [] { return ZTFunc(34, ZTText("abc"), ZTText(""), ZTLong(10)); }, "l:3"},
      {"index of missing", [] { return ZTFunc(34, ZTText("abc"), ZTText("z"), ZTLong(0)); }, "l:-1"},
      {"last index of", [] { return ZTFunc(35, ZTText("abcabc"), ZTText("b"), ZTLong(10)); }, "l:4"},
      {"replace", [] { return ZTFunc(36, ZTText("aXbX"), ZTText("X"), ZTText("yy")); }, "s:ayybyy"},
      {"replace number", [] { return ZTFunc(36, ZTLong(1000), ZTText(","), ZTText(".")); }, "s:1.000"},
      {"substring", [] { return ZTFunc(37, ZTText("hello"), ZTLong(1), ZTLong(3)); }, "s:el"},
      {"substring negative end", [] { return ZTFunc(37, ZTText("hello"), ZTLong(1), ZTLong(-1)); }, "s:ell"},
      {"substring negative start", [] { return ZTFunc(37, ZTText("hello"), ZTLong(-4), ZTLong(2)); }, "s:he"},
      {"substring by length", [] { return ZTFunc(38, ZTText("hello"), ZTLong(1), ZTLong(3)); }, "s:ell"},
      {"substring by length from end", [] { return ZTFunc(38, ZTText("hello"), ZTLong(-3), ZTLong(2)); },
       "s:ll"},
      {"substring by length past end", [] { return ZTFunc(38, ZTText("hello"), ZTLong(3), ZTLong(99)); },
       "s:lo"},
      {"lower", [] { return ZTFunc(39, ZTText("AbC")); }, "s:abc"},
      {"upper of a number", [] { return ZTFunc(40, ZTFloat(1234.5f)); }, "s:1,234.5"},
      {"rotation axis angle", [] { return ZTFunc(41, ZTVec3(0, 0, 1), ZTFloat(1.5707964f)); }, "o:0,0,1.571"},
      {"rotation euler", [] { return ZTFunc(41, ZTFloat(0.1f), ZTFloat(0.2f), ZTFloat(0.3f)); },
       "o:0.1,0.2,0.3"},
      {"rotation by a quaternion w", [] { return ZTFunc(41, ZTVec3(0, 0, 1), Quat()); }, "o:0,0,1"},
      {"rotation of one", [] { return ZTFunc(41, ZTFloat(1)); }, "fail"},
      {"degrees to radians", [] { return ZTFunc(42, ZTLong(180)); }, "f:3.142"},
      {"radians to degrees", [] { return ZTFunc(43, ZTFloat(3.1415927f)); }, "f:180"},
      {"function 50", [] { return ZTFunc(50); }, "fail"},
      {"function -1", [] { return ZTFunc(-1); }, "fail"},
      {"failing argument", [] { return ZTFunc(19, ZTUnbound()); }, "fail"},
  };
  // Needed before the loop: the scene time row reads this clock and expects 3. The array above has
  // only stored builders, so nothing has been evaluated yet.
  m_Clock.SetTime(3.0f);
  // The row name is appended to a failed check, since the expected texts alone repeat across rows.
  // EXPECT lets the remaining rows run.
  for (const SZCase& c : cases) EXPECT_EQ(Eval(c.m_Build()), c.m_Expected) << c.m_szName;
}

// A single draw proves little, so 200 are taken. Both limits are accepted as results, and the
// result is a float although the limits are longs. Equal limits are covered by the "random 5 5"
// row of the table.
TEST_F(CZJSNodePredefFuncTest, RandomStaysWithinItsBounds) {
  for (int i = 0; i < 200; ++i) {
    CZTypedValue out;
    CZJSNode* pTree = ZTFunc(5, ZTLong(-2), ZTLong(3));
    ASSERT_TRUE(ZScriptSucceeded(pTree->Evaluate(true, out, &m_Universe)));
    ZDeleteScriptTree(pTree);
    // The type is asserted first, because the range checks below read the value as a float.
    ASSERT_EQ(out.GetType(), kZValueFloat);
    EXPECT_GE(out.GetFloat(), -2.0f);
    EXPECT_LE(out.GetFloat(), 3.0f);
  }
}

// Ids 6 and 11 are the first and last of the date functions tried here; they fail instead of
// returning a made-up date.
TEST_F(CZJSNodePredefFuncTest, DatesComeFromThePlatformAndFailWithoutIt) {
  // The setter hands back the services installed before, which are restored below. The checks in
  // between use EXPECT, so a failed one still reaches the restore and later tests keep their
  // services.
  IZPlatformServices* pPrevious = ZSetPlatformServices(nullptr);
  EXPECT_EQ(Eval(ZTFunc(6)), "fail");
  EXPECT_EQ(Eval(ZTFunc(11)), "fail");
  ZSetPlatformServices(pPrevious);
  // Without a clock the scene time fails too.
  m_Universe.m_pClock = nullptr;
  EXPECT_EQ(Eval(ZTFunc(12)), "fail");
}

TEST_F(CZJSNodePredefFuncTest, ChildCountsByFunction) {
  // Indexed by function id. Ids 6 to 12 take nothing; max and min (23 and 24) count one child,
  // because their arguments sit in a single list node. The -1 at index 41 marks the rotation,
  // whose number of children varies: the table above calls it with two and with three.
  const int32_t expected[kZJSFuncCount] = {1, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 1, 1,  1, 1,
                                           1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 1, 1, -1, 1, 1};
  for (int32_t i = 0; i < kZJSFuncCount; ++i)
    EXPECT_EQ(CZJSNode_PredefFunc::ChildCountOf(i), expected[i]) << i;
  // Ids on either side of the valid range report 0 and not -1, so they are not mistaken for a
  // function with a variable count.
  EXPECT_EQ(CZJSNode_PredefFunc::ChildCountOf(44), 0);
  EXPECT_EQ(CZJSNode_PredefFunc::ChildCountOf(-3), 0);
}
