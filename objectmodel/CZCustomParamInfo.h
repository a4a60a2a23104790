// One named custom parameter of an entity: id, name, identifier and value.
#pragma once

#include <cstdint>

#include "CZString.h"
#include "CZTypedValue.h"

// Custom parameter ids.
constexpr int32_t kZCustomParamFirst = 10500000;
constexpr int32_t kZCustomParamLast = 10599999;

class CZCustomParamInfo {
 public:
  CZCustomParamInfo() : m_nID(-1) {}
  CZCustomParamInfo(const CZCustomParamInfo&) = delete;
  CZCustomParamInfo& operator=(const CZCustomParamInfo&) = delete;

  // Only a non-empty text is taken; the identifier follows the name.
  void SetName(const char* szName);
  void CopyFrom(const CZCustomParamInfo& other);

  int32_t m_nID;
  CZString m_Name;
  CZString m_Identifier;
  CZTypedValue m_Value;
};

// Replaces in place every byte that is not an ASCII letter or digit by "_".
void ZMakeIdentifierText(CZString& text);
