/*
 * Takes a parameter's name, derives the identifier from it, and copies whole records field by
 * field, including an identifier that was already derived.
 */
#include "CZCustomParamInfo.h"

void CZCustomParamInfo::SetName(const char* szName) {
  if (!szName || !*szName) return;
  m_Name.AssignText(szName);
  m_Identifier.AssignText(szName);
  ZMakeIdentifierText(m_Identifier);
}

void CZCustomParamInfo::CopyFrom(const CZCustomParamInfo& other) {
  if (&other == this) return;
  m_Value.Clear();
  m_nID = other.m_nID;
  m_Name = other.m_Name;
  m_Identifier = other.m_Identifier;
  m_Value.Assign(other.m_Value);
}

void ZMakeIdentifierText(CZString& text) {
  int32_t n = text.GetLength();
  if (n <= 0) return;
  char* szBuffer = new char[n + 1];
  const char* szText = text.GetText();
  for (int32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(szText[i]);
    // The test is per byte: "Arm-2 x" becomes "Arm_2_x", and a letter stored as two UTF-8 bytes
    // becomes two underscores.
    bool bAlnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    szBuffer[i] = bAlnum ? static_cast<char>(c) : '_';
  }
  szBuffer[n] = '\0';
  text.Assign(szBuffer, n);
  delete[] szBuffer;
}
