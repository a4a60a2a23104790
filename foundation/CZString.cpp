/*
 * Stores text in a heap buffer and rebuilds, searches, formats and splits it. The assigning
 * variants work out a start and length and hand them to Assign, and the appending ones lead to
 * Append or AppendChar. Each of these keeps the length below the buffer size with a NUL at that
 * length, which the strstr and strcmp calls rely on. Formatting and replacing build a separate
 * result first, because their inputs may point into the text being changed. The list and number
 * helpers are built on these same operations.
 */
#include "CZString.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int32_t BoundedLength(const char* szText, int32_t n) {
  int32_t i = 0;
  while (i < n && szText[i]) ++i;
  return i;
}

}  // namespace

// The sum is made in 64 bits so that it cannot wrap before the cap. From 0 with a need of 6 and
// step 32 the result is 32; from 32 with a need of 100 it is 100; from 65536 with a small need it
// is 98304.
int32_t ZGrowTextBufferSize(int32_t nOldSize, int64_t nNeeded, int32_t nStep) {
  int64_t nGrow = nOldSize >= 65536 ? nOldSize / 2 : nStep;
  int64_t nSize = static_cast<int64_t>(nOldSize) + nGrow;
  if (nNeeded > nSize) nSize = nNeeded;
  if (nSize > INT32_MAX) nSize = INT32_MAX;
  return static_cast<int32_t>(nSize);
}

bool ZParseLong(const char* szText, int32_t* pOut, const char** ppEnd) {
  // Preset for failure: without any digit the end pointer stays at the very start, before skipped
  // white space, and the output value is left untouched.
  if (ppEnd) *ppEnd = szText;
  if (!szText) return false;
  const char* p = szText;
  while (IsSpace(*p)) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = *p++ == '-';
  if (!IsDigit(*p)) return false;
  int64_t nValue = 0;
  for (; IsDigit(*p); ++p) {
    // Accumulation stops once the value passes 2147483648, so it stays far inside 64 bits however
    // many digits follow. The loop still consumes those digits, which puts the end pointer behind
    // the whole number. The bound is one above INT32_MAX so that -2147483648 is read exactly.
    if (nValue <= static_cast<int64_t>(INT32_MAX) + 1) nValue = nValue * 10 + (*p - '0');
  }
  if (bNegative) nValue = -nValue;
  if (nValue > INT32_MAX) nValue = INT32_MAX;
  if (nValue < INT32_MIN) nValue = INT32_MIN;
  if (pOut) *pOut = static_cast<int32_t>(nValue);
  if (ppEnd) *ppEnd = p;
  return true;
}

void ZStrNCopy(char* szDest, const char* szSource, int32_t nLength) {
  if (!szDest || nLength <= 0) return;
  if (!szSource) szSource = "";
  int32_t n = BoundedLength(szSource, nLength);
  std::memcpy(szDest, szSource, static_cast<size_t>(n));
  szDest[n] = '\0';
}

// ---------------------------------------------------------------------------

void CZString::Grow(int32_t nNeeded, int32_t nKeep) {
  // The caller must ask for more than nKeep bytes, since the terminator is written at index nKeep.
  // The old buffer is freed after the copy, so an allocation that throws leaves the text intact.
  int32_t nSize = ZGrowTextBufferSize(m_nBufferSize, nNeeded, 32);
  char* pNew = new char[nSize];
  if (nKeep > 0) std::memcpy(pNew, m_szBuffer, static_cast<size_t>(nKeep));
  pNew[nKeep] = '\0';
  delete[] m_szBuffer;
  m_szBuffer = pNew;
  m_nBufferSize = nSize;
}

void CZString::Assign(const char* szText, int32_t nLength) {
  // A null source gives up the buffer itself, whereas Empty keeps it; HasBuffer tells the two
  // states apart.
  if (!szText) {
    delete[] m_szBuffer;
    m_szBuffer = nullptr;
    m_nBufferSize = 0;
    m_nStrlen = 0;
    return;
  }
  if (nLength < 0) nLength = 0;
  // No room for the terminator in a 32-bit size: does not fit, ignored.
  if (nLength == INT32_MAX) return;
  // The source may lie in our own buffer (a substring of ourselves).
  if (m_szBuffer && szText >= m_szBuffer && szText < m_szBuffer + m_nBufferSize) {
    // Copying through a temporary keeps the source readable while this buffer is overwritten or
    // freed. The second call gets a source outside this buffer, so the recursion ends there.
    CZString copy;
    copy.Assign(szText, nLength);
    Assign(copy.m_szBuffer, nLength);
    return;
  }
  if (m_nBufferSize < nLength + 1) {
    // The old text is not needed, so it is freed before the new block is requested. Pointer and
    // size are cleared first, so that a throwing new leaves no pointer to freed memory for the
    // destructor.
    delete[] m_szBuffer;
    m_szBuffer = nullptr;
    int32_t nOld = m_nBufferSize;
    m_nBufferSize = 0;
    int32_t nSize = ZGrowTextBufferSize(nOld, static_cast<int64_t>(nLength) + 1, 32);
    m_szBuffer = new char[nSize];
    m_nBufferSize = nSize;
  }
  // The length becomes nLength even if the source ends earlier, and the rest is filled with zeros.
  // Assign("ab", 5) copies two bytes, writes four zeros and reports a length of 5.
  int32_t n = BoundedLength(szText, nLength);
  std::memcpy(m_szBuffer, szText, static_cast<size_t>(n));
  std::memset(m_szBuffer + n, 0, static_cast<size_t>(nLength - n + 1));
  m_nStrlen = nLength;
}

void CZString::AssignText(const char* szText) {
  if (!szText) {
    Assign(nullptr, 0);
    return;
  }
  Assign(szText, static_cast<int32_t>(std::strlen(szText)));
}

// A null text here empties the string but keeps its buffer, unlike AssignText. The bounded scan
// lets the source lack a terminator when it has at least n characters.
void CZString::AssignAtMost(const char* szText, int32_t n) {
  if (!szText || n <= 0) {
    Empty();
    return;
  }
  Assign(szText, BoundedLength(szText, n));
}

void CZString::AssignSubstring(const char* szText, int32_t nStart, int32_t nLength) {
  int32_t L = szText ? static_cast<int32_t>(std::strlen(szText)) : 0;
  // A negative start counts from the end, and the length is cut to what remains. For "abcdef",
  // start -2 and length 5 become start 4 and length 2, giving "ef"; start -10 is raised to 0.
  if (nStart < 0) {
    nStart += L;
    if (nStart < 0) nStart = 0;
  }
  if (nStart > L) nStart = L;
  if (L > 0 && nStart < L) {
    if (nLength > L - nStart) nLength = L - nStart;
    if (nLength > 0) {
      Assign(szText + nStart, nLength);
      return;
    }
  }
  Empty();
}

void CZString::AssignRange(const char* szText, int32_t nFrom, int32_t nTo) {
  int32_t L = szText ? static_cast<int32_t>(std::strlen(szText)) : 0;
  // nTo is exclusive and counts from the end when negative, while a negative nFrom just becomes 0.
  // For "abcdef", the range 1 to -1 becomes 1 to 5 and gives "bcde".
  if (nTo < 0) nTo += L;
  if (nTo > L) nTo = L;
  if (nFrom < 0) nFrom = 0;
  if (L > 0 && nFrom < L && nFrom < nTo) {
    Assign(szText + nFrom, nTo - nFrom);
    return;
  }
  Empty();
}

void CZString::Empty() {
  if (m_szBuffer) m_szBuffer[0] = '\0';
  m_nStrlen = 0;
}

void CZString::Append(const char* szText, int32_t n) {
  if (!szText || n <= 0) return;
  if (static_cast<int64_t>(m_nStrlen) + n + 1 > INT32_MAX) return;  // does not fit: ignored
  if (static_cast<int64_t>(m_nStrlen) + n + 1 > m_nBufferSize) {
    // Appending part of ourselves: the source moves with the buffer.
    bool bOwn = m_szBuffer && szText >= m_szBuffer && szText < m_szBuffer + m_nBufferSize;
    // The offset has to be taken before Grow, which frees the block that szText points into.
    std::ptrdiff_t nOffset = bOwn ? szText - m_szBuffer : 0;
    Grow(static_cast<int32_t>(static_cast<int64_t>(m_nStrlen) + n + 1), m_nStrlen);
    if (bOwn) szText = m_szBuffer + nOffset;
  }
  // A source in this same buffer can reach up to the terminator and so overlap the destination,
  // which memmove permits.
  std::memmove(m_szBuffer + m_nStrlen, szText, static_cast<size_t>(n));
  m_nStrlen += n;
  m_szBuffer[m_nStrlen] = '\0';
}

void CZString::AppendText(const char* szText) {
  if (szText) Append(szText, static_cast<int32_t>(std::strlen(szText)));
}

void CZString::AppendAtMost(const char* szText, int32_t n) {
  if (szText && n > 0) Append(szText, BoundedLength(szText, n));
}

void CZString::AppendChar(char c) {
  // Room is needed for the character and its terminator. With length 31 in a 32-byte buffer, 33
  // bytes are requested and the buffer grows to 64.
  if (m_nStrlen + 1 >= m_nBufferSize) Grow(m_nStrlen + 2, m_nStrlen);
  m_szBuffer[m_nStrlen] = c;
  // Appending NUL leaves the length as it was; the byte just written serves as the terminator.
  if (c != '\0') {
    ++m_nStrlen;
    m_szBuffer[m_nStrlen] = '\0';
  }
}

void CZString::AppendLong(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(n));
  AppendText(buf);
}

void CZString::Reserve(int32_t n) {
  if (n < 0) return;
  // Compared in 64 bits because n + 1 would overflow for INT32_MAX. Reserving 0 on a string
  // without a buffer still allocates one.
  if (m_nBufferSize >= static_cast<int64_t>(n) + 1) return;
  if (n == INT32_MAX) return;  // no room for the terminator: ignored
  Grow(n + 1, m_nStrlen);
}

int32_t CZString::Find(const char* szPattern, int32_t nStart) const {
  if (nStart < 0) nStart = 0;
  if (nStart > m_nStrlen) nStart = m_nStrlen;
  if (!szPattern || !*szPattern) return nStart;
  if (m_nStrlen == 0) return -1;
  // strstr stops at the first NUL, so a match beyond an embedded NUL is not found.
  const char* p = std::strstr(m_szBuffer + nStart, szPattern);
  return p ? static_cast<int32_t>(p - m_szBuffer) : -1;
}

int32_t CZString::ReverseFind(const char* szPattern, int32_t nStart) const {
  if (nStart < 0) nStart = 0;
  if (nStart > m_nStrlen) nStart = m_nStrlen;
  if (!szPattern || !*szPattern) return nStart;
  if (m_nStrlen == 0) return -1;
  int32_t nPattern = static_cast<int32_t>(std::strlen(szPattern));
  // The last position where the pattern still fits; it is negative for a pattern longer than the
  // text, and the loop is then skipped. In "abcabc", searching "bc" from 5 starts at 4 and finds
  // 4, while from 3 it finds 1.
  int32_t nLast = m_nStrlen - nPattern;
  if (nStart < nLast) nLast = nStart;
  for (int32_t i = nLast; i >= 0; --i)
    if (std::memcmp(m_szBuffer + i, szPattern, static_cast<size_t>(nPattern)) == 0) return i;
  return -1;
}

const char* CZString::Search(const char* szPattern) const {
  // An empty text or pattern returns the text itself, so null comes back just for a real search
  // that fails. A match points into the buffer and lasts until the text changes.
  if (m_nStrlen == 0 || !szPattern || !*szPattern) return GetText();
  return std::strstr(m_szBuffer, szPattern);
}

void CZString::ReplaceChar(char cFrom, char cTo) {
  for (int32_t i = 0; i < m_nStrlen; ++i)
    if (m_szBuffer[i] == cFrom) m_szBuffer[i] = cTo;
}

void CZString::ReplaceAll(const char* szPattern, const char* szReplacement) {
  if (!szPattern || !*szPattern || m_nStrlen == 0 || szPattern == szReplacement) return;
  if (!std::strstr(m_szBuffer, szPattern)) return;
  // Pattern or replacement may point into our own text.
  CZString pattern(szPattern);
  CZString replacement(szReplacement ? szReplacement : "");
  CZString result;
  result.Reserve(m_nStrlen);
  const char* p = m_szBuffer;
  int32_t nPattern = pattern.GetLength();
  while (const char* q = std::strstr(p, pattern.GetText())) {
    result.Append(p, static_cast<int32_t>(q - p));
    result.Append(replacement.GetText(), replacement.GetLength());
    // The scan resumes behind the match in the old text, so replacements are not searched again.
    // Replacing "aa" by "a" in "aaa" gives "aa".
    p = q + nPattern;
  }
  result.AppendText(p);
  Assign(result.GetText(), result.GetLength());
}

void CZString::TrimRight() {
  while (m_nStrlen > 0 && IsSpace(m_szBuffer[m_nStrlen - 1])) --m_nStrlen;
  if (m_szBuffer) m_szBuffer[m_nStrlen] = '\0';
}

void CZString::Trim() {
  // Trimming the right end first reduces an all-blank text to length 0, so the scan from the left
  // has nothing to do.
  TrimRight();
  int32_t i = 0;
  while (i < m_nStrlen && IsSpace(m_szBuffer[i])) ++i;
  if (i > 0) {
    // The extra byte moves the terminator along with the text.
    std::memmove(m_szBuffer, m_szBuffer + i, static_cast<size_t>(m_nStrlen - i + 1));
    m_nStrlen -= i;
  }
}

// Changes ASCII letters alone, whatever the locale; the cases lie 32 apart, and bytes outside a to
// z pass through unchanged.
void CZString::MakeUpper() {
  for (int32_t i = 0; i < m_nStrlen; ++i)
    if (m_szBuffer[i] >= 'a' && m_szBuffer[i] <= 'z') m_szBuffer[i] = static_cast<char>(m_szBuffer[i] - 32);
}

void CZString::MakeLower() {
  for (int32_t i = 0; i < m_nStrlen; ++i)
    if (m_szBuffer[i] >= 'A' && m_szBuffer[i] <= 'Z') m_szBuffer[i] = static_cast<char>(m_szBuffer[i] + 32);
}

bool CZString::Equals(const char* szText) const {
  return std::strcmp(GetText(), szText ? szText : "") == 0;
}

bool CZString::ToLong(int32_t* pOut) const {
  if (m_nStrlen == 0) return false;
  // No end pointer is requested, so text after the digits is accepted: "12abc" yields 12.
  return ZParseLong(m_szBuffer, pOut);
}

int CZString::Write(CZOStream& stream) const {
  return stream.WriteCString(GetText());
}

int CZString::Read(CZIStream& stream) {
  const char* szText = nullptr;
  int32_t nLength = 0;
  int nResult = stream.ReadCString(&szText, &nLength);
  // A negative result leaves the current text as it was.
  if (nResult < 0) return nResult;
  if (!szText)
    AssignText(nullptr);
  else
    Assign(szText, nLength);
  return nResult;
}

bool CZString::Format(const char* szFormat, ...) {
  if (!szFormat) {
    Empty();
    return false;
  }
  va_list args;
  va_start(args, szFormat);
  // The length serves to reserve space and to detect an empty format; the formatting loop itself
  // runs to the terminator.
  bool bResult = FormatV(szFormat, static_cast<int32_t>(std::strlen(szFormat)), args);
  va_end(args);
  return bResult;
}

namespace {

// Formats into out, which is empty on entry; false for a format it refuses (out keeps what was done).
bool FormatInto(CZString& out, const char* szFormat, int32_t nFormatLength, va_list args) {
  // Every piece through snprintf must fit this buffer; widths beyond it fail.
  constexpr int kPieceSize = 1024;
  constexpr int kSpecSize = 64;
  if (!szFormat) return false;
  if (nFormatLength <= 0) return true;
  // This also gives out a buffer even if nothing gets appended, which FormatV takes as the sign
  // that there is a result to swap in.
  out.Reserve(nFormatLength);

  char piece[kPieceSize];
  const char* p = szFormat;
  while (*p) {
    if (*p != '%') {
      const char* q = p;
      while (*q && *q != '%') ++q;
      out.Append(p, static_cast<int32_t>(q - p));
      p = q;
      continue;
    }
    char conv[kSpecSize];
    int nSpec = 0;
    // Collects the specification for snprintf piece by piece; length modifiers are held back and
    // handled by the switch.
    auto put = [&](char c) {
      if (nSpec >= kSpecSize - 4) return false;
      conv[nSpec++] = c;
      return true;
    };
    put(*p++);
    bool bLeft = false;
    while (*p == '#' || *p == '+' || *p == '-' || *p == ' ') {
      if (*p == '-') bLeft = true;
      if (!put(*p++)) return false;
    }
    bool bHasWidth = false;
    bool bZeroPad = false;
    uint32_t nWidth = 0;
    if (IsDigit(*p)) {
      bHasWidth = true;
      // A leading 0 is read as part of the width but still copied to the specification, so "%05d"
      // keeps its zero padding. The flag is kept for strings, which are padded by hand below.
      bZeroPad = *p == '0';
      while (IsDigit(*p)) {
        if (nWidth < kPieceSize) nWidth = nWidth * 10 + static_cast<uint32_t>(*p - '0');
        if (!put(*p++)) return false;
      }
      if (nWidth >= kPieceSize) return false;
    }
    bool bHasPrecision = false;
    uint32_t nPrecision = 0;
    if (*p == '.') {
      bHasPrecision = true;
      if (!put(*p++)) return false;
      while (IsDigit(*p)) {
        // The cap keeps the value at or below 1342177269, so the later cast to int32_t cannot
        // overflow. A dot without digits means precision 0.
        if (nPrecision < 0x7FFFFFF) nPrecision = nPrecision * 10 + static_cast<uint32_t>(*p - '0');
        if (!put(*p++)) return false;
      }
    }
    // The terminator is tested first because strchr also finds the NUL that ends its list. The
    // scan takes in foreign modifiers as a whole so that the check below can refuse them.
    const char* szModifier = p;
    while (*p && std::strchr("lhjtzqLI3264", *p)) ++p;
    int nModifier = static_cast<int>(p - szModifier);
    bool bLong = nModifier == 1 && szModifier[0] == 'l';
    bool bLongLong = nModifier == 2 && szModifier[0] == 'l' && szModifier[1] == 'l';
    if (nModifier > 0 && !bLong && !bLongLong) return false;
    char cConv = *p;
    if (cConv == '\0') return false;
    ++p;

    int nWritten = -1;
    switch (cConv) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // "l" is 32-bit here; only "ll" takes a 64-bit argument.
        if (bLongLong) {
          put('l');
          put('l');
          put(cConv);
          conv[nSpec] = '\0';
          nWritten = std::snprintf(piece, kPieceSize, conv, va_arg(args, long long));
        } else {
          // The "l" is left out so that snprintf reads the int fetched here; on platforms with a
          // 64-bit long, "%ld" would expect a wider argument.
          put(cConv);
          conv[nSpec] = '\0';
          nWritten = std::snprintf(piece, kPieceSize, conv, va_arg(args, int));
        }
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (nModifier > 0) return false;
        put(cConv);
        conv[nSpec] = '\0';
        nWritten = std::snprintf(piece, kPieceSize, conv, va_arg(args, double));
        break;
      case 'c': {
        if (nModifier > 0) return false;
        int c = va_arg(args, int);
        // A NUL character ends the formatting successfully, and the rest of the format is dropped:
        // "a%cb" with 0 gives "a".
        if (static_cast<char>(c) == '\0') return true;
        put(cConv);
        conv[nSpec] = '\0';
        nWritten = std::snprintf(piece, kPieceSize, conv, c);
        break;
      }
      case 's': {
        if (nModifier > 0) return false;
        const char* szArg = va_arg(args, const char*);
        if (!szArg) szArg = "(null)";
        // With a precision the argument is read no further than that many characters, so it may
        // lack a terminator. Strings bypass the piece buffer and can be longer than it. For
        // "%-6.3s" and "abcdef", nText is 3 and nPad is 3, giving "abc" and three spaces.
        int32_t nText = bHasPrecision ? BoundedLength(szArg, static_cast<int32_t>(nPrecision))
                                      : static_cast<int32_t>(std::strlen(szArg));
        int32_t nPad =
            bHasWidth && static_cast<int32_t>(nWidth) > nText ? static_cast<int32_t>(nWidth) - nText : 0;
        char cPad = (bZeroPad && !bLeft) ? '0' : ' ';
        if (!bLeft)
          for (int32_t i = 0; i < nPad; ++i) out.AppendChar(cPad);
        out.Append(szArg, nText);
        if (bLeft)
          for (int32_t i = 0; i < nPad; ++i) out.AppendChar(cPad);
        continue;
      }
      // Refused outright: "%n" would write through an argument, and "*" would take an additional
      // int from the list.
      case 'n':
      case 'p':
      case '*':
      case 'C':
      case 'D':
      case 'F':
      case 'O':
      case 'S':
      case 'U':
        return false;
      case '%':
        out.AppendChar('%');
        continue;
      default:
        // Unknown conversions are copied as written, never handed to the C library.
        put(cConv);
        // No argument is consumed, so the conversions that follow still meet their own arguments.
        out.Append(conv, nSpec);
        continue;
    }
    // snprintf returns the length it wanted to write, so 1024 or more means the piece was cut; it
    // is refused instead of appended short.
    if (nWritten < 0 || nWritten >= kPieceSize) return false;
    out.Append(piece, nWritten);
  }
  return true;
}

}  // namespace

bool CZString::FormatV(const char* szFormat, int32_t nFormatLength, va_list args) {
  // A local result: an argument (or the format) may point into our own text.
  CZString out;
  bool bResult = FormatInto(out, szFormat, nFormatLength, args);
  // A null or empty format leaves out without a buffer. Otherwise the buffers are swapped, even
  // after a refusal, so the text then holds what was formatted up to that point. The old buffer is
  // freed with out.
  if (!out.m_szBuffer) {
    Empty();
  } else {
    std::swap(m_szBuffer, out.m_szBuffer);
    std::swap(m_nBufferSize, out.m_nBufferSize);
    std::swap(m_nStrlen, out.m_nStrlen);
  }
  return bResult;
}

// ---------------------------------------------------------------------------

int CZStringPtrFArray::Compare(const SZUArrayElem* pA, const SZUArrayElem* pB) const {
  const CZString* a = static_cast<const CZString*>(pA->m_pPtr);
  const CZString* b = static_cast<const CZString*>(pB->m_pPtr);
  // Covers the same object twice as well as two null entries.
  if (a == b) return 0;
  int r = std::strcmp(a ? a->GetText() : "", b ? b->GetText() : "");
  return r > 0 ? 1 : (r < 0 ? -1 : 0);
}

void CZStringPtrFArray::DeleteAll() {
  for (int i = 0; i < m_nNbElems; ++i) delete GetAt(i);
  m_nNbElems = 0;
}

void CZStringPtrFArray::AppendText(const char* szText) {
  CZString* p = new CZString;
  p->AssignText(szText);
  AppendPtr(p);
}

int CZStringPtrFArray::Split(const char* szText, const char* szSeparator, int nMaxCount) {
  // The old strings are deleted before szText is read, so szText must not point into one of them.
  DeleteAll();
  if (!szText || nMaxCount == 0) return 0;
  if (!szSeparator || !*szSeparator) {
    AppendText(szText);
    return 1;
  }
  size_t nSeparator = std::strlen(szSeparator);
  const char* p = szText;
  while (const char* q = std::strstr(p, szSeparator)) {
    // At the limit the remaining text is dropped, not joined to the last piece: "a,b,c" with a
    // maximum of 2 gives "a" and "b".
    if (nMaxCount >= 0 && m_nNbElems >= nMaxCount) return m_nNbElems;
    CZString* pPiece = new CZString;
    pPiece->Assign(p, static_cast<int32_t>(q - p));
    AppendPtr(pPiece);
    p = q + nSeparator;
    if (!*p) break;
  }
  if (nMaxCount < 0 || m_nNbElems < nMaxCount) AppendText(p);
  return m_nNbElems;
}

void CZStringPtrFArray::Join(const char* szSeparator, CZString& out) const {
  // out is cleared first, so it must not be one of the listed strings. A null entry adds no text
  // but still gets its separator.
  out.Empty();
  for (int i = 0; i < m_nNbElems; ++i) {
    if (i > 0) out.AppendText(szSeparator);
    if (const CZString* p = GetAt(i)) out.Append(p->GetText(), p->GetLength());
  }
}

// ---------------------------------------------------------------------------

void ZFormatUnsignedGrouped(uint64_t nValue, CZString& out) {
  // Seven groups of three digits hold the 20 digits of the largest 64-bit value. 1234567 fills
  // them with 567, 234 and 1 and prints as "1,234,567".
  int32_t groups[7];
  uint64_t v = nValue;
  for (int k = 0; k < 7; ++k) {
    groups[k] = static_cast<int32_t>(v % 1000u);
    v /= 1000u;
  }
  int nTop = 6;
  while (nTop > 0 && groups[nTop] == 0) --nTop;
  out.Format("%ld", groups[nTop]);
  CZString group;
  for (int k = nTop - 1; k >= 0; --k) {
    // Lower groups keep their leading zeros, so 1005 becomes "1,005".
    group.Format(",%03ld", groups[k]);
    out.AppendText(group.GetText());
  }
}

void ZFormatSignedGrouped(int64_t nValue, CZString& out) {
  if (nValue >= 0) {
    ZFormatUnsignedGrouped(static_cast<uint64_t>(nValue), out);
    return;
  }
  // The magnitude of the most negative value only fits unsigned.
  uint64_t nMagnitude = static_cast<uint64_t>(-(nValue + 1)) + 1u;
  CZString digits;
  ZFormatUnsignedGrouped(nMagnitude, digits);
  out.AssignText("-");
  out.AppendText(digits.GetText());
}

bool ZFormatDoubleGrouped(double fValue, int nMaxDecimals, CZString& out) {
  out.Empty();
  if (std::isnan(fValue)) return false;
  double fInteger = 0.0;
  double fFraction = std::modf(std::fabs(fValue), &fInteger);
  if (nMaxDecimals < 0) nMaxDecimals = 0;
  if (nMaxDecimals > 15) nMaxDecimals = 15;
  double fScale = std::pow(10.0, nMaxDecimals);
  // From 2^53 on, doubles no longer represent every integer. Infinity is refused here too, since
  // modf returns it as the integer part.
  if (fInteger >= 9007199254740992.0) return false;
  // Refuses zero and anything below one unit of the last decimal: 0.004 with two decimals scales
  // to 0.4.
  if (fInteger == 0.0 && fFraction * fScale < 1.0) return false;
  if (fValue < 0) out.AppendText("-");
  CZString digits;
  ZFormatUnsignedGrouped(static_cast<uint64_t>(fInteger), digits);
  out.AppendText(digits.GetText());
  // The fraction is cut, not rounded: 1234.567 with two decimals gives 56 and prints "1,234.56".
  unsigned long long f = static_cast<unsigned long long>(fFraction * fScale);
  if (nMaxDecimals > 0 && f != 0) {
    char buf[32];
    // Padding restores the zeros after the point. For 1.05 with three decimals f is 50, printed as
    // "050" and stripped to "05".
    std::snprintf(buf, sizeof buf, "%0*llu", nMaxDecimals, f);
    int n = static_cast<int>(std::strlen(buf));
    while (n > 0 && buf[n - 1] == '0') --n;
    out.AppendChar('.');
    out.Append(buf, n);
  }
  return true;
}
