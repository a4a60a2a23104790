// One call of a page function, as the scene may ask for it: a name and a list
// of literal values. The browser-side player calls the function with these
// values; nothing of it is ever evaluated as script text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SZPageValue {
  static constexpr int32_t kString = 0;
  static constexpr int32_t kNumber = 1;
  static constexpr int32_t kBool = 2;

  int32_t m_nKind = kString;
  std::string m_Text;  // kString: the decoded text (UTF-8)
  double m_fNumber = 0.0;
  bool m_bValue = false;
};

struct SZPageCall {
  std::string m_Name;
  std::vector<SZPageValue> m_Values;
};

// Reads a text of the form Name(literal, ...) with an optional ";": the name an
// upper-case ASCII letter or "_" and then letters, digits and "_"; the literals
// quoted strings (with escapes), finite decimal numbers, true or false. Blanks
// may surround every part. Anything else, also a second statement, is refused.
// pOut may be null. Names that would evaluate text ("Function", "Eval", ...) are refused.
// A string literal decodes to at most kZPageCallMaxString bytes; a longer one refuses the call.
constexpr size_t kZPageCallMaxString = 64 * 1024;
bool ZParsePageCall(const char* szText, SZPageCall* pOut);
// Whether the text is such a call.
bool ZIsPlainScriptCall(const char* szText);
// The notice the page gets in place of a refused script: a call of "alert" with
// one string naming the first 50 characters of the script (quotes made blanks).
void ZMakeBlockedScriptNotice(const char* szScript, SZPageCall* pOut);
