// The result holder of a page call: the value the page's function answered, as
// a typed value. A holder handed to a page call is emptied before the call
// returns, so nothing of the page outlives the call that asked for it.
#pragma once

#include "CZTypedValue.h"

struct SZScriptContext {
  CZTypedValue m_Value;
};
