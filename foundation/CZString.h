// The engine's one text type: bytes with an explicit length in a growable buffer.
// A string without a buffer reads as "".
#pragma once

#include <cstdarg>
#include <cstdint>

#include "CZFlexArray.h"

class CZIStream;
class CZOStream;

class CZString {
 public:
  CZString() : m_nBufferSize(0), m_nStrlen(0), m_szBuffer(nullptr) {}
  explicit CZString(const char* szText) : CZString() { AssignText(szText); }
  CZString(const CZString& other) : CZString() { Assign(other.m_szBuffer, other.m_nStrlen); }
  CZString& operator=(const CZString& other) {
    if (this != &other) {
      if (other.m_szBuffer)
        Assign(other.m_szBuffer, other.m_nStrlen);
      else
        Assign(nullptr, 0);
    }
    return *this;
  }
  ~CZString() { delete[] m_szBuffer; }

  // Assignment: each replaces the whole text.
  void Assign(const char* szText, int32_t nLength);
  void AssignText(const char* szText);
  void AssignAtMost(const char* szText, int32_t n);
  void AssignSubstring(const char* szText, int32_t nStart, int32_t nLength);
  void AssignRange(const char* szText, int32_t nFrom, int32_t nTo);

  // Appending.
  void Append(const char* szText, int32_t n);
  void AppendText(const char* szText);
  void AppendAtMost(const char* szText, int32_t n);
  void AppendChar(char c);
  void AppendLong(int32_t n);
  void Reserve(int32_t n);

  // Searching: positions are 0-based.
  int32_t Find(const char* szPattern, int32_t nStart = 0) const;
  int32_t ReverseFind(const char* szPattern, int32_t nStart) const;
  const char* Search(const char* szPattern) const;

  // Editing in place.
  void ReplaceChar(char cFrom, char cTo);
  void ReplaceAll(const char* szPattern, const char* szReplacement);
  void TrimRight();
  void Trim();
  void MakeUpper();
  void MakeLower();
  // Empties the text, keeping the buffer.
  void Empty();

  // Conversion and persistence.
  bool ToLong(int32_t* pOut) const;
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);
  // printf-like, except that "%ld" takes a 32-bit value (so the compiler's printf
  // checks do not apply). Never pass outside text as the format: Format("%s", text).
  bool Format(const char* szFormat, ...);
  bool FormatV(const char* szFormat, int32_t nFormatLength, va_list args);

  const char* GetText() const { return m_szBuffer ? m_szBuffer : ""; }
  operator const char*() const { return GetText(); }
  int32_t GetLength() const { return m_nStrlen; }
  int32_t GetBufferSize() const { return m_nBufferSize; }
  bool IsEmpty() const { return m_nStrlen == 0; }
  bool HasBuffer() const { return m_szBuffer != nullptr; }
  char operator[](int32_t i) const { return GetText()[i]; }
  bool Equals(const char* szText) const;

 private:
  // Grows the buffer to hold nNeeded bytes, keeping the first nKeep characters.
  void Grow(int32_t nNeeded, int32_t nKeep);

  int32_t m_nBufferSize;
  int32_t m_nStrlen;
  char* m_szBuffer;
};

// List of strings that its owner creates with new and deletes with DeleteAll.
class CZStringPtrFArray final : public CZFlexArray {
 public:
  CZStringPtrFArray() {}
  ~CZStringPtrFArray() { DeleteAll(); }

  // Text order: strcmp of the texts, a missing text counting as "".
  int Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const override;

  void DeleteAll();
  // Splits at each separator; a trailing separator leaves an empty last piece.
  // A negative maximum count means no limit. Returns the new count.
  int Split(const char* szText, const char* szSeparator, int nMaxCount);
  void Join(const char* szSeparator, CZString& out) const;

  CZString* GetAt(int i) const { return static_cast<CZString*>(m_pElems[i].m_pPtr); }
  void Append(CZString* p) { AppendPtr(p); }
  void AppendText(const char* szText);
};

// Numbers with thousands separators, replacing the text of out.
void ZFormatUnsignedGrouped(uint64_t nValue, CZString& out);
void ZFormatSignedGrouped(int64_t nValue, CZString& out);
// False (out empty) when the value is too large or too small to show a digit.
bool ZFormatDoubleGrouped(double fValue, int nMaxDecimals, CZString& out);

// Copies at most nLength characters and a NUL into a buffer of nLength + 1 bytes;
// a null destination or a zero length does nothing, a null source copies "".
void ZStrNCopy(char* szDest, const char* szSource, int32_t nLength);

// Reads a decimal 32-bit integer as "%ld" does: leading white space skipped, an
// optional sign, at least one digit; values beyond the 32-bit range saturate.
// The end pointer (when given) receives the first character not read.
bool ZParseLong(const char* szText, int32_t* pOut, const char** ppEnd = nullptr);

// Buffer growth of texts: the larger of the need and the old size plus the step,
// and geometric above 64 KB so that long texts do not grow quadratically.
int32_t ZGrowTextBufferSize(int32_t nOldSize, int64_t nNeeded, int32_t nStep);
