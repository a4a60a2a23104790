/*
 * Parses a script text as one call with literal arguments, refuses anything else, and runs nothing
 * itself. ZParsePageCall drives a CZCallReader, a cursor that moves forward as each piece is
 * accepted, and the first mismatch ends the whole parse. The call is built in a local and copied
 * out only on success, so a refused text leaves the caller's output untouched.
 * ZMakeBlockedScriptNotice goes the other way and builds an alert call that quotes the start of a
 * script.
 */
#include "SZPageCall.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLetter(char c) {
  return IsUpper(c) || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hex digit, the terminator included, which stops an escape cut off by
// the end of the text.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Handles one to three bytes, enough because escapes give at most 0xFFFF. For example, 0xE9
// becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void AppendUTF8(std::string* pOut, uint32_t n) {
  if (n < 0x80) {
    pOut->push_back(static_cast<char>(n));
  } else if (n < 0x800) {
    pOut->push_back(static_cast<char>(0xC0 | (n >> 6)));
    pOut->push_back(static_cast<char>(0x80 | (n & 0x3F)));
  } else {
    pOut->push_back(static_cast<char>(0xE0 | (n >> 12)));
    pOut->push_back(static_cast<char>(0x80 | ((n >> 6) & 0x3F)));
    pOut->push_back(static_cast<char>(0x80 | (n & 0x3F)));
  }
}

// Globals whose call turns text into code.
bool IsEvaluatingName(const std::string& name) {
  static const char* const kNames[] = {"function", "eval", "settimeout", "setinterval", "execscript"};
  std::string lower = name;
  // The table is lower case, so the name is lowered before comparing: Eval and SetTimeout are both
  // refused.
  for (char& c : lower)
    if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  for (const char* sz : kNames)
    if (lower == sz) return true;
  return false;
}

// Keeps only a pointer into the caller's null-terminated text, which must outlive the reader.
// After a failed read the cursor may stand anywhere, so the parse has to be given up.
class CZCallReader {
 public:
  explicit CZCallReader(const char* sz) : m_p(sz) {}

  void SkipBlanks() {
    while (IsBlank(*m_p)) ++m_p;
  }
  bool Accept(char c) {
    if (*m_p != c) return false;
    ++m_p;
    return true;
  }
  bool AtEnd() const { return *m_p == '\0'; }

  bool ReadName(std::string* pName) {
    // A name must start with an upper-case letter or an underscore, so a call such as alert(1)
    // already fails here.
    if (!IsUpper(*m_p) && *m_p != '_') return false;
    const char* pStart = m_p;
    while (IsLetter(*m_p) || IsDigit(*m_p) || *m_p == '_') ++m_p;
    pName->assign(pStart, static_cast<size_t>(m_p - pStart));
    return true;
  }

  bool ReadValue(SZPageValue* pValue) {
    char c = *m_p;
    if (c == '"' || c == '\'') return ReadString(pValue);
    if (ReadWord("true")) {
      pValue->m_nKind = SZPageValue::kBool;
      pValue->m_bValue = true;
      return true;
    }
    if (ReadWord("false")) {
      pValue->m_nKind = SZPageValue::kBool;
      pValue->m_bValue = false;
      return true;
    }
    return ReadNumber(pValue);
  }

 private:
  bool ReadWord(const char* szWord) {
    size_t n = std::strlen(szWord);
    if (std::strncmp(m_p, szWord, n) != 0) return false;
    char next = m_p[n];
    // The word must end here: "true1" is not true. The cursor has not moved yet, so ReadValue can
    // still try the next form.
    if (IsLetter(next) || IsDigit(next) || next == '_') return false;
    m_p += n;
    return true;
  }

  // Decimal only: [+-] digits [. digits] [e [+-] digits], or [+-] . digits ...
  bool ReadNumber(SZPageValue* pValue) {
    const char* pStart = m_p;
    // Scans with a separate pointer; m_p moves only once the whole number is accepted.
    const char* p = m_p;
    if (*p == '+' || *p == '-') ++p;
    bool bDigits = false;
    while (IsDigit(*p)) {
      ++p;
      bDigits = true;
    }
    if (*p == '.') {
      ++p;
      while (IsDigit(*p)) {
        ++p;
        bDigits = true;
      }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (!bDigits) return false;
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!IsDigit(*p)) return false;
      while (IsDigit(*p)) ++p;
    }
    // Refuses a number that runs into a name, such as "12px", and also "0x10", where the scan
    // stops at the x.
    if (IsLetter(*p) || *p == '_') return false;
    std::string text(pStart, static_cast<size_t>(p - pStart));
    // The decimal point is always ".": no locale is consulted.
    double f = 0.0;
    // Overflow is refused too: 1e400 comes out infinite.
    if (!ParseDecimal(text, &f) || !std::isfinite(f)) return false;
    pValue->m_nKind = SZPageValue::kNumber;
    pValue->m_fNumber = f;
    m_p = p;
    return true;
  }

  // Relies on ReadNumber having checked the form. All digits go into the mantissa and each
  // fraction digit lowers the exponent: "-2.50e1" gives 250 with exponent -2 + 1 = -1, so 250 / 10
  // = 25, then -25.
  static bool ParseDecimal(const std::string& text, double* pOut) {
    size_t i = 0;
    bool bNegative = false;
    if (text[i] == '+' || text[i] == '-') bNegative = text[i++] == '-';
    double fMantissa = 0.0;
    int nExponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) fMantissa = fMantissa * 10.0 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && IsDigit(text[i]); ++i) {
        fMantissa = fMantissa * 10.0 + (text[i] - '0');
        if (nExponent > -100000) --nExponent;
      }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      bool bNegExp = false;
      if (text[i] == '+' || text[i] == '-') bNegExp = text[i++] == '-';
      // Growth stops once the value reaches 100000, so a long run of exponent digits cannot
      // overflow the int.
      int nExp = 0;
      for (; i < text.size(); ++i)
        if (nExp < 100000) nExp = nExp * 10 + (text[i] - '0');
      nExponent += bNegExp ? -nExp : nExp;
    }
    // Dividing keeps "0.3" the nearest double to 0.3.
    double f = nExponent < 0 ? fMantissa / std::pow(10.0, -nExponent) : fMantissa * std::pow(10.0, nExponent);
    *pOut = bNegative ? -f : f;
    return true;
  }

  bool ReadString(SZPageValue* pValue) {
    char quote = *m_p++;
    std::string text;
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*m_p);
      // Raw control characters end the parse, so a string cannot span lines, and a missing closing
      // quote fails at the terminator. Bytes from 128 up are copied unchanged.
      if (c == '\0' || c < 32 || c == 127) return false;
      // A page gets no string longer than the bound: the call is refused.
      if (text.size() > kZPageCallMaxString) return false;
      ++m_p;
      // Only the opening kind of quote closes the string; the other kind is ordinary text.
      if (c == static_cast<unsigned char>(quote)) break;
      if (c != '\\') {
        text.push_back(static_cast<char>(c));
        continue;
      }
      // If the text ends after the backslash, e is the terminator and the default case returns
      // before m_p is read again.
      char e = *m_p++;
      switch (e) {
        case '\\':
        case '\'':
        case '"':
        case '/':
          text.push_back(e);
          break;
        case 'n':
          text.push_back('\n');
          break;
        case 't':
          text.push_back('\t');
          break;
        case 'r':
          text.push_back('\r');
          break;
        case 'b':
          text.push_back('\b');
          break;
        case 'f':
          text.push_back('\f');
          break;
        case 'v':
          text.push_back('\v');
          break;
        case '0':
          // A digit after \0 would make it an octal escape in JavaScript, so "\01" is refused.
          if (IsDigit(*m_p)) return false;
          // The text can now hold a null byte, so its length must come from size(), not from a C
          // string scan.
          text.push_back('\0');
          break;
        case 'x':
        case 'u': {
          // Exactly two or four digits are required: \x41 gives 4 * 16 + 1 = 65, the letter A.
          int nDigits = e == 'x' ? 2 : 4;
          uint32_t n = 0;
          for (int i = 0; i < nDigits; ++i) {
            int h = HexValue(*m_p);
            if (h < 0) return false;
            n = n * 16 + static_cast<uint32_t>(h);
            ++m_p;
          }
          // Half of a surrogate pair has no text of its own.
          if (n >= 0xD800 && n <= 0xDFFF) return false;
          AppendUTF8(&text, n);
          break;
        }
        default:
          return false;
      }
    }
    if (text.size() > kZPageCallMaxString) return false;
    pValue->m_nKind = SZPageValue::kString;
    pValue->m_Text = text;
    return true;
  }

  const char* m_p;
};

}  // namespace

// A null pOut only checks the text.
bool ZParsePageCall(const char* szText, SZPageCall* pOut) {
  if (!szText) return false;
  SZPageCall call;
  CZCallReader reader(szText);
  reader.SkipBlanks();
  if (!reader.ReadName(&call.m_Name) || IsEvaluatingName(call.m_Name)) return false;
  reader.SkipBlanks();
  if (!reader.Accept('(')) return false;
  reader.SkipBlanks();
  // The empty list is settled before the loop. After a comma a value must follow, so "F()" passes
  // and "F(1,)" fails.
  if (!reader.Accept(')')) {
    for (;;) {
      SZPageValue value;
      if (!reader.ReadValue(&value)) return false;
      call.m_Values.push_back(value);
      reader.SkipBlanks();
      if (reader.Accept(')')) break;
      if (!reader.Accept(',')) return false;
      reader.SkipBlanks();
    }
  }
  reader.SkipBlanks();
  if (reader.Accept(';')) reader.SkipBlanks();
  // One semicolon may follow, but nothing after it: "A();B()" is refused, which keeps the text to
  // a single call.
  if (!reader.AtEnd()) return false;
  if (pOut) *pOut = call;
  return true;
}

bool ZIsPlainScriptCall(const char* szText) {
  return ZParsePageCall(szText, nullptr);
}

void ZMakeBlockedScriptNotice(const char* szScript, SZPageCall* pOut) {
  constexpr size_t kShown = 50;
  std::string script = szScript ? szScript : "";
  std::string copy = script.substr(0, kShown);
  // Blanks out both kinds of quote in the copy, so the quoted script adds none to the message.
  for (char& c : copy)
    if (c == '"' || c == '\'') c = ' ';
  SZPageValue message;
  message.m_Text = "Execution of this script was blocked by QuarvelPlayer:\n" + copy;
  // Tests the full script, not the copy: 50 characters get no dots, 51 do.
  if (script.size() > kShown) message.m_Text += "...";
  pOut->m_Name = "alert";
  // Replaces any arguments pOut already held.
  pOut->m_Values.assign(1, message);
}
