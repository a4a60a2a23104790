// The predefined functions of the scripts.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "CZClock.h"
#include "CZJSNode.h"
#include "CZOri.h"
#include "CZVector3.h"
#include "IZUniverseMgr.h"
#include "ZPlatformServices.h"
#include "ZResult.h"
#include "ZScalarHelpers.h"
#include "ZScriptValue.h"

namespace {

// Both angle conversions below are worked out in double and narrowed once, at the end.
constexpr double kPi = 3.141592653589793;

// A value whose GetString gives null passes, and a text of exactly the maximum length still fits.
bool TextFits(const CZTypedValue& value) {
  const char* sz = value.GetString();
  return !sz || std::strlen(sz) <= static_cast<size_t>(kZScriptMaxTextLength);
}

// The length ReplaceAll would give, without building it.
int64_t ReplacedLength(const CZString& text, const char* szPattern, const char* szReplacement) {
  const int64_t nText = text.GetLength();
  // An empty pattern must leave here: strstr would match it at once and the loop would never
  // advance.
  if (!szPattern || !*szPattern || nText == 0) return nText;
  const int64_t nPattern = static_cast<int64_t>(std::strlen(szPattern));
  const int64_t nReplacement = szReplacement ? static_cast<int64_t>(std::strlen(szReplacement)) : 0;
  int64_t nCount = 0;
  // Each step skips the whole match, so matches do not overlap: "aa" in "aaaa" counts 2, and with
  // "b" as replacement the length is 4 + 2 * (1 - 2) = 2.
  for (const char* p = text.GetText(); (p = std::strstr(p, szPattern)) != nullptr; p += nPattern) ++nCount;
  return nText + nCount * (nReplacement - nPattern);
}

// Evaluate passes ids 6 to 11, so the default branch serves 11, the seconds. On failure nOut is
// left as it was.
bool GetDateField(int32_t nFuncID, int32_t& nOut) {
  SZLocalDate date;
  if (!ZGetLocalDate(&date)) return false;
  switch (nFuncID) {
    case 6:
      nOut = date.m_nYear;
      break;
    case 7:
      nOut = date.m_nMonth;
      break;
    case 8:
      nOut = date.m_nDay;
      break;
    case 9:
      nOut = date.m_nHour;
      break;
    case 10:
      nOut = date.m_nMinute;
      break;
    default:
      nOut = date.m_nSecond;
      break;
  }
  return true;
}

// The float of the value, converted in place.
float ToFloat(CZTypedValue& value) {
  ZScriptToFloat(value);
  return value.GetFloat();
}

}  // namespace

// The number of argument nodes that Evaluate runs into m_Args. The -1 for the rotation means that
// the count varies; EvaluateRotation checks it against the real children.
int32_t CZJSNode_PredefFunc::ChildCountOf(int32_t nFuncID) {
  switch (nFuncID) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 17:
    case 25:
      return 2;
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
      return 3;
    case kZJSFuncRotation:
      return -1;
    default:
      // An id out of range gives 0 just like a function without arguments, so a caller that must
      // tell them apart checks the range itself, as Evaluate does.
      if (nFuncID < 0 || nFuncID >= kZJSFuncCount || (nFuncID >= 6 && nFuncID <= 12)) return 0;
      return 1;
  }
}

// The scene time names no parameter in the script, yet its value depends on the clock. It
// therefore reports one read reference of its own, and GetReadRef must accept exactly the index 0
// to match.
int32_t CZJSNode_PredefFunc::GetReadRefCount() {
  if (m_nFuncID == kZJSFuncSceneTime) return 1;
  return CZJSNode::GetReadRefCount();
}

int CZJSNode_PredefFunc::GetReadRef(int32_t i, CZEntity** ppEntity, int32_t* pParamID,
                                    IZUniverseMgr* pFramework) {
  if (m_nFuncID != kZJSFuncSceneTime) return CZJSNode::GetReadRef(i, ppEntity, pParamID, pFramework);
  // Cleared before the index check, so a failing call leaves null and -1 rather than old values.
  if (ppEntity) *ppEntity = nullptr;
  if (pParamID) *pParamID = -1;
  if (i != 0) return kZFail;
  // Without a framework this still succeeds with a null entity, so callers must test the entity as
  // well as the result.
  if (ppEntity) *ppEntity = pFramework ? pFramework->GetUniverseClock() : nullptr;
  if (pParamID) *pParamID = kZParamClockTime;
  return kZOk;
}

// Tries TryFast first and takes the general path when that declines: the children are evaluated
// into m_Args, converted there in place, and the result goes to out. The arguments are scratch
// values that the next evaluation overwrites, so nothing may rely on them afterwards.
int CZJSNode_PredefFunc::Evaluate(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  int nFast = 0;
  if (TryFast(bConvertUnits, out, pFramework, nFast)) return nFast;
  const int32_t id = m_nFuncID;
  if (id < 0 || id >= kZJSFuncCount) return 0;
  if (id == kZJSFuncMax || id == kZJSFuncMin)
    return EvaluateMinMax(id == kZJSFuncMax, bConvertUnits, out, pFramework);
  if (id == kZJSFuncRotation) return EvaluateRotation(bConvertUnits, out, pFramework);

  const int n = ChildCountOf(id);
  bool bOk = true;
  // A failed argument does not end the loop; the later ones are still evaluated, and the function
  // fails after the last.
  for (int i = 0; i < n; ++i)
    if (!ZScriptSucceeded(EvaluateChild(i, bConvertUnits, m_Args[i], pFramework))) bOk = false;
  if (!bOk) return 0;
  if (id >= 33 && id <= 40) return EvaluateText(bConvertUnits, out, pFramework);

  CZTypedValue& a = m_Args[0];
  CZTypedValue& b = m_Args[1];
  switch (id) {
    case 0:
    case 13:
    case 18:
    case 21:
    case 26: {
      // The target type depends on both the function and the argument; 0 means that none suits,
      // and the call fails before a is converted.
      const uint32_t t = ZScriptFuncArgType(id, a.GetType());
      if (t == 0) return 0;
      ZScriptConvert(a, t);
      if (id == 0)
        out.AssignMagnitudeOf(a);
      else if (id == 13)
        out.AssignAbs(a);
      else if (id == 18)
        out.AssignCeil(a);
      else if (id == 21)
        out.AssignFloor(a);
      else
        out.AssignRounded(a);
      break;
    }
    case 1: {
      const float fMagnitude = ToFloat(b);
      ZScriptCopyValue(out, a);
      out.SetMagnitude(fMagnitude);
      break;
    }
    case 2: {
      uint32_t nConvA = 0, nConvB = 0;
      if (ZScriptArithTypes(1, a.GetType(), b.GetType(), nConvA, nConvB) == 0) return 0;
      ZScriptConvert(a, nConvA);
      ZScriptConvert(b, nConvB);
      // The composite goes first, so that the difference keeps its type.
      CZTypedValue& first = !ZScriptIsComposite(a.GetType()) && ZScriptIsComposite(b.GetType()) ? b : a;
      CZTypedValue& second = &first == &a ? b : a;
      first.Subtract(second);
      // Swapping the operands only turns the sign of the difference, which the magnitude drops: 3
      // - 5 and 5 - 3 both give 2.
      out.SetFloat(first.GetMagnitude());
      break;
    }
    case 3:
    case 4: {
      const CZVector3* pA = a.GetVector3();
      const CZVector3* pB = b.GetVector3();
      // Dot and cross product convert nothing: both arguments must already hold a vector.
      if (!pA || !pB) return 0;
      if (id == 3) {
        out.SetFloat(pA->Dot(*pB));
      } else {
        CZVector3 cross;
        cross.SetCross(*pA, *pB);
        out.SetVector3(cross);
      }
      break;
    }
    case 5: {
      const float fMin = ToFloat(a);
      const float fMax = ToFloat(b);
      // With bounds 2 and 6, a draw of 0.25 gives 2 + 0.25 * 4 = 3. Bounds in reverse order work
      // too: 6 and 2 give 5.
      out.SetFloat(fMin + ZRandUnit() * (fMax - fMin));
      break;
    }
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11: {
      int32_t nField = 0;
      if (!GetDateField(id, nField)) return 0;
      out.SetLong(nField);
      break;
    }
    case kZJSFuncSceneTime: {
      CZClock* pClock = pFramework ? pFramework->GetUniverseClock() : nullptr;
      if (!pClock) return 0;
      out.SetFloat(pClock->GetTime());
      break;
    }
    case 14:
    case 15: {
      const float x = ToFloat(a);
      // Written as a negated range test so that NaN, which fails every comparison, is refused
      // along with values outside -1 to 1.
      if (!(x >= -1.0f && x <= 1.0f)) return 0;
      out.SetFloat(id == 14 ? std::acos(x) : std::asin(x));
      break;
    }
    case 16:
      out.SetFloat(std::atan(ToFloat(a)));
      break;
    case 17: {
      // The first script argument is y, as in atan2: (1, 0) gives half of pi, (0, 1) gives 0.
      const double y = ToFloat(a);
      const double x = ToFloat(b);
      out.SetFloat(ZScriptNarrow(std::atan2(y, x)));
      break;
    }
    case 19:
      out.SetFloat(std::cos(ToFloat(a)));
      break;
    case 20:
      out.SetFloat(std::exp(ToFloat(a)));
      break;
    case 22: {
      const float x = ToFloat(a);
      if (!(x >= 0.0f)) return 0;
      // The logarithm of 0 would be minus infinity; the lowest float keeps the result finite.
      out.SetFloat(x == 0.0f ? -FLT_MAX : std::log(x));
      break;
    }
    case 25: {
      const double fBase = ToFloat(a);
      const double fExponent = ToFloat(b);
      double fWhole = 0.0;
      // A negative base has a real power only for a whole exponent: -2 to the 3 gives -8, while -2
      // to the 0.5 fails.
      if (fBase < 0.0 && std::modf(fExponent, &fWhole) != 0.0) return 0;
      // Zero to a negative power would be infinite, so the largest float stands in for it.
      out.SetFloat(fBase == 0.0 && fExponent < 0.0 ? FLT_MAX : ZScriptNarrow(std::pow(fBase, fExponent)));
      break;
    }
    case 27:
      out.SetFloat(std::sin(ToFloat(a)));
      break;
    case 28: {
      const float x = ToFloat(a);
      if (!(x >= 0.0f)) return 0;
      out.SetFloat(std::sqrt(x));
      break;
    }
    case 29:
      out.SetFloat(std::tan(ToFloat(a)));
      break;
    case 30:
    case 31:
    case 32:
      if (id == 30)
        ZScriptToBool(a);
      else if (id == 31)
        ZScriptToLong(a);
      else
        ZScriptToNumber(a, true);
      ZScriptCopyValue(out, a);
      if (!TextFits(out)) return 0;
      break;
    case 42:
      out.SetFloat(ZScriptNarrow(static_cast<double>(ToFloat(a)) * kPi / 180.0));
      break;
    case 43:
      out.SetFloat(ZScriptNarrow(static_cast<double>(ToFloat(a)) * 180.0 / kPi));
      break;
    default:
      return 0;
  }
  return 1;
}

// Expects the arguments that Evaluate has just put in m_Args, and uses m_Text as its work buffer.
int CZJSNode_PredefFunc::EvaluateText(bool, CZTypedValue& out, IZUniverseMgr*) {
  CZTypedValue& a = m_Args[0];
  CZTypedValue& b = m_Args[1];
  CZTypedValue& c = m_Args[2];
  switch (m_nFuncID) {
    case 33:
      ZScriptToString(a, true);
      ZScriptCopyValue(out, a);
      break;
    case 34:
    case 35:
      ZScriptFormatValue(a, m_Text, true);
      ZScriptToString(b, true);
      ZScriptToLong(c);
      out.SetLong(m_nFuncID == 34 ? m_Text.Find(b.GetString(), c.GetLong())
                                  : m_Text.ReverseFind(b.GetString(), c.GetLong()));
      // The result is a position, not a text, so the length check at the end is not needed.
      return 1;
    case 36:
      ZScriptFormatValue(a, m_Text, true);
      ZScriptToString(b, true);
      ZScriptToString(c, true);
      // Measured before anything is built, since a replacement can grow quickly: 1000
      // single-character matches, each replaced by 1000 characters, make 1,000,000.
      if (ReplacedLength(m_Text, b.GetString(), c.GetString()) > kZScriptMaxTextLength) return 0;
      m_Text.ReplaceAll(b.GetString(), c.GetString());
      out.SetString(m_Text.GetText());
      break;
    case 37:
    case 38:
      // The source text stays in a, because m_Text receives the cut piece.
      ZScriptToString(a, true);
      ZScriptToLong(b);
      ZScriptToLong(c);
      if (m_nFuncID == 37)
        m_Text.AssignRange(a.GetString(), b.GetLong(), c.GetLong());
      else
        m_Text.AssignSubstring(a.GetString(), b.GetLong(), c.GetLong());
      out.SetString(m_Text.GetText());
      break;
    case 39:
    case 40:
      ZScriptFormatValue(a, m_Text, true);
      if (m_nFuncID == 39)
        m_Text.MakeLower();
      else
        m_Text.MakeUpper();
      out.SetString(m_Text.GetText());
      break;
    default:
      return 0;
  }
  // A text over the limit fails although out already holds it, so callers must go by the code.
  return TextFits(out) ? 1 : 0;
}

// The arguments hang under one list node. The best value so far stays in out while each further
// argument is evaluated into m_Args[0]; unlike in Evaluate, the first failure ends the work.
int CZJSNode_PredefFunc::EvaluateMinMax(bool bMax, bool bConvertUnits, CZTypedValue& out,
                                        IZUniverseMgr* pFramework) {
  CZJSNode* pList = ZKindCast<CZJSNode_ArgumentList>(GetChild(0));
  if (!pList) return 0;
  const int n = pList->GetChildCount();
  if (n == 0) {
    // An empty list gives the value that any other float beats or equals, so it does not disturb
    // an enclosing max or min.
    out.SetFloat(bMax ? -FLT_MAX : FLT_MAX);
    return 1;
  }
  CZJSNode* pFirst = pList->GetChild(0);
  int nCode = pFirst ? pFirst->Evaluate(bConvertUnits, out, pFramework) : 0;
  if (!ZScriptSucceeded(nCode)) return nCode;
  ZScriptToNumber(out, true);
  CZTypedValue& arg = m_Args[0];
  for (int i = 1; i < n; ++i) {
    CZJSNode* pArg = pList->GetChild(i);
    nCode = pArg ? pArg->Evaluate(bConvertUnits, arg, pFramework) : 0;
    if (!ZScriptSucceeded(nCode)) return nCode;
    const uint32_t t = ZScriptCompareType(out.GetType(), arg.GetType());
    if (t == 0) continue;  // incomparable arguments are skipped
    // The best value takes the common type even when it wins, so a later argument can change the
    // type of the result without replacing it.
    ZScriptConvert(out, t);
    ZScriptConvert(arg, t);
    if (out.GetType() != arg.GetType()) continue;
    const int c = out.Compare(arg);
    // The comparison is strict, so on a tie the earlier argument stays. The maximum of 2, 7 and 5
    // goes from 2 to 7 and remains there.
    if (bMax ? c < 0 : c > 0) ZScriptCopyValue(out, arg);
  }
  // This is the success code of the last argument evaluated, which need not be 1 and need not come
  // from the winner.
  return nCode;
}

// Two arguments are an axis and an angle, three are Euler angles; another count fails before any
// child is evaluated.
int CZJSNode_PredefFunc::EvaluateRotation(bool bConvertUnits, CZTypedValue& out, IZUniverseMgr* pFramework) {
  const int n = GetChildCount();
  if (n != 2 && n != 3) return 0;
  bool bOk = true;
  for (int i = 0; i < n; ++i)
    if (!ZScriptSucceeded(EvaluateChild(i, bConvertUnits, m_Args[i], pFramework))) bOk = false;
  if (!bOk) return 0;
  CZOri ori;
  if (n == 2) {
    // The types are tested before converting, so an unsuitable argument fails the call instead of
    // yielding a rotation from a meaningless value.
    if (!ZScriptCanConvert(m_Args[0].GetType(), kZValueVct3) ||
        !ZScriptCanConvert(m_Args[1].GetType(), kZValueFloat))
      return 0;
    ZScriptToVct3(m_Args[0]);
    const CZVector3 axis = m_Args[0].GetVector3() ? *m_Args[0].GetVector3() : CZVector3();
    ori.SetAxisAngle(axis, ToFloat(m_Args[1]));
  } else {
    for (int i = 0; i < 3; ++i)
      if (!ZScriptCanConvert(m_Args[i].GetType(), kZValueFloat)) return 0;
    const float x = ToFloat(m_Args[0]);
    const float y = ToFloat(m_Args[1]);
    const float z = ToFloat(m_Args[2]);
    ori.SetEuler(x, y, z);
  }
  out.SetOri(ori);
  return 1;
}
