// A short text of a typed value for table-driven checks: a type letter and
// the elements with 4 significant digits ("f:2.5", "v3:1,2,3", "s:abc").
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "CZColor.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZTypedValue.h"
#include "ZScriptValue.h"

// Single values return straight from the first switch. The second one only picks a prefix for
// types made of several elements, which then share one loop, so a new type of that sort needs a
// case there.
inline std::string ZTDescribe(const CZTypedValue& v) {
  char buf[64];
  switch (v.GetType()) {
    case kZValueBool:
      return v.GetBool() ? "b:1" : "b:0";
    case kZValueFloat:
      std::snprintf(buf, sizeof(buf), "f:%.4g", static_cast<double>(v.GetFloat()));
      return buf;
    case kZValueLong:
      std::snprintf(buf, sizeof(buf), "l:%d", static_cast<int>(v.GetLong()));
      return buf;
    case kZValueString:
      // A null text is described like an empty one, since building a std::string from null is
      // undefined.
      return std::string("s:") + (v.GetString() ? v.GetString() : "");
    case kZValueEmpty:
      return "none";
    default:
      break;
  }
  const char* szPrefix = "?";
  switch (v.GetType()) {
    case kZValueVct2:
      szPrefix = "v2";
      break;
    case kZValueVct3:
      szPrefix = "v3";
      break;
    case kZValueVct4:
      szPrefix = "v4";
      break;
    case kZValueQuat:
      szPrefix = "q";
      break;
    case kZValueOri:
      szPrefix = "o";
      break;
    case kZValueColor:
      szPrefix = "c";
      break;
    default:
      // Types without a prefix show their number, so a failed comparison still tells which type
      // came back.
      std::snprintf(buf, sizeof(buf), "t%u", static_cast<unsigned>(v.GetType()));
      return buf;
  }
  // Room for four elements, the most that a vector or quaternion has; only the first n are
  // printed.
  float e[4];
  const int n = ZScriptElementsOf(v, e);
  std::string s = std::string(szPrefix) + ":";
  for (int i = 0; i < n; ++i) {
    // Rounding noise and -0 print as 0: the tables compare 4 digits.
    const float x = std::fabs(e[i]) < 1e-6f ? 0.0f : e[i];
    // The comma goes before all elements but the first, as in "v3:6,8,0".
    std::snprintf(buf, sizeof(buf), "%s%.4g", i ? "," : "", static_cast<double>(x));
    s += buf;
  }
  return s;
}
