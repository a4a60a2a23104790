#include "ZMediaURL.h"

#include <cstring>
#include <string>

#include "CZString.h"
#include "ZResult.h"

namespace {

constexpr size_t kMaxURLLength = 8192;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Blanks at both ends dropped; false for a null text.
bool Trimmed(const char* szText, std::string* pOut) {
  if (!szText) return false;
  size_t nBegin = 0;
  size_t nEnd = std::strlen(szText);
  while (nBegin < nEnd && IsBlank(szText[nBegin])) ++nBegin;
  while (nEnd > nBegin && IsBlank(szText[nEnd - 1])) --nEnd;
  pOut->assign(szText + nBegin, nEnd - nBegin);
  return true;
}

bool IsPrintableASCII(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only the characters a URL may hold, and every "%" followed by two hex digits.
bool HasURLSyntax(const std::string& s) {
  static const char kAllowed[] = "-._~:/?#[]@!$&'()*+,;=";
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsAlpha(c) || IsDigit(c) || std::strchr(kAllowed, c)) continue;
    if (c == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) continue;
    return false;
  }
  return true;
}

bool IsSchemeText(const std::string& s) {
  if (s.empty() || !IsAlpha(s[0])) return false;
  for (char c : s)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct SZURLParts {
  bool bScheme = false;
  std::string scheme;  // lower case
  bool bAuthority = false;
  std::string authority;
  std::string path;
  bool bQuery = false;
  std::string query;
  bool bFragment = false;
  std::string fragment;
};

// Splits a reference into its parts. False for a reference whose first segment
// holds a ":" without being a scheme ("java%73cript:", "&#106;avascript:"): a
// browser could read those as a scheme, so they are not taken as relative paths.
bool ParseReference(const std::string& s, SZURLParts* p) {
  size_t nPos = 0;
  size_t nStop = s.find_first_of(":/?#");
  if (nStop != std::string::npos && s[nStop] == ':') {
    std::string scheme = s.substr(0, nStop);
    if (!IsSchemeText(scheme)) return false;
    p->bScheme = true;
    p->scheme = Lower(scheme);
    nPos = nStop + 1;
  }
  if (s.compare(nPos, 2, "//") == 0) {
    size_t nEnd = s.find_first_of("/?#", nPos + 2);
    if (nEnd == std::string::npos) nEnd = s.size();
    p->bAuthority = true;
    p->authority = s.substr(nPos + 2, nEnd - nPos - 2);
    nPos = nEnd;
  }
  size_t nEnd = s.find_first_of("?#", nPos);
  if (nEnd == std::string::npos) nEnd = s.size();
  p->path = s.substr(nPos, nEnd - nPos);
  nPos = nEnd;
  if (nPos < s.size() && s[nPos] == '?') {
    nEnd = s.find('#', nPos);
    if (nEnd == std::string::npos) nEnd = s.size();
    p->bQuery = true;
    p->query = s.substr(nPos + 1, nEnd - nPos - 1);
    nPos = nEnd;
  }
  if (nPos < s.size()) {
    p->bFragment = true;
    p->fragment = s.substr(nPos + 1);
  }
  return true;
}

// "." and ".." segments taken out, as a browser resolves them.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, "/./") == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      size_t nLast = out.rfind('/');
      out.erase(nLast == std::string::npos ? 0 : nLast);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t nNext = in.find('/', in[0] == '/' ? 1 : 0);
      if (nNext == std::string::npos) nNext = in.size();
      out.append(in, 0, nNext);
      in.erase(0, nNext);
    }
  }
  return out;
}

std::string Compose(const SZURLParts& t) {
  std::string s = t.scheme + ":";
  if (t.bAuthority) s += "//" + t.authority;
  s += t.path;
  if (t.bQuery) s += "?" + t.query;
  if (t.bFragment) s += "#" + t.fragment;
  return s;
}

// The reference made absolute against the stream's address; the parts of the
// result in pOut. False when it cannot be read or has nothing to resolve against.
bool Resolve(const char* szText, const char* szBase, SZURLParts* pOut) {
  std::string text;
  if (!Trimmed(szText, &text) || text.empty() || text.size() > kMaxURLLength) return false;
  if (!IsPrintableASCII(text) || !HasURLSyntax(text)) return false;
  SZURLParts r;
  if (!ParseReference(text, &r)) return false;
  SZURLParts& t = *pOut;
  if (r.bScheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
    return true;
  }
  std::string base;
  if (!Trimmed(szBase, &base) || base.empty() || !IsPrintableASCII(base) || !HasURLSyntax(base)) return false;
  SZURLParts b;
  if (!ParseReference(base, &b) || !b.bScheme) return false;
  // Only a hierarchical address can have relative links.
  if (b.scheme != "http" && b.scheme != "https" && b.scheme != "file") return false;
  t.bScheme = true;
  t.scheme = b.scheme;
  if (r.bAuthority) {
    t.bAuthority = true;
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.bQuery = r.bQuery;
    t.query = r.query;
  } else {
    t.bAuthority = b.bAuthority;
    t.authority = b.authority;
    if (r.path.empty()) {
      t.path = b.path;
      t.bQuery = r.bQuery || b.bQuery;
      t.query = r.bQuery ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = RemoveDotSegments(r.path);
      } else {
        std::string merged;
        if (b.bAuthority && b.path.empty()) {
          merged = "/" + r.path;
        } else {
          size_t nLast = b.path.rfind('/');
          merged = (nLast == std::string::npos ? std::string() : b.path.substr(0, nLast + 1)) + r.path;
        }
        t.path = RemoveDotSegments(merged);
      }
      t.bQuery = r.bQuery;
      t.query = r.query;
    }
  }
  t.bFragment = r.bFragment;
  t.fragment = r.fragment;
  return true;
}

bool IsFileBase(const char* szBase) {
  std::string base;
  SZURLParts b;
  return Trimmed(szBase, &base) && ParseReference(base, &b) && b.bScheme && b.scheme == "file";
}

int Finish(const SZURLParts& t, CZString* pOutURL) {
  std::string s = Compose(t);
  if (s.size() > kMaxURLLength) return kZFail;
  if (pOutURL) pOutURL->AssignText(s.c_str());
  return kZOk;
}

// The length of the UTF-8 sequence that starts at i, or 0 when it is not one.
size_t UTF8SequenceLength(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// A link as a page author writes it, with blanks, letters beyond ASCII (in
// UTF-8) or characters such as "|", made a URL by escaping those characters.
// Control characters, other bytes beyond ASCII and every character a browser
// reads otherwise (a backslash, a stray "%") are left for the checks to refuse.
bool EscapeLinkText(const char* szText, std::string* pOut) {
  std::string text;
  if (!Trimmed(szText, &text)) return false;
  static const char kEscaped[] = " \"<>^`{|}";
  static const char kHex[] = "0123456789ABCDEF";
  pOut->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    if (c >= 0x80) {
      n = UTF8SequenceLength(text, i);
      if (n == 0) return false;
    } else if (c == 0 || !std::strchr(kEscaped, static_cast<char>(c))) {
      *pOut += static_cast<char>(c);
      continue;
    }
    for (size_t k = 0; k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      *pOut += '%';
      *pOut += kHex[b >> 4];
      *pOut += kHex[b & 0xF];
    }
    i += n - 1;
  }
  return true;
}

int ResolveWithSchemes(const char* szText, const char* szStreamURL, bool bMail, CZString* pOutURL) {
  SZURLParts t;
  if (!Resolve(szText, szStreamURL, &t)) return kZFail;
  if (t.scheme == "http" || t.scheme == "https") {
    if (!t.bAuthority || t.authority.empty()) return kZFail;
  } else if (t.scheme == "mailto") {
    if (!bMail || t.bAuthority || t.path.empty()) return kZFail;
  } else if (t.scheme == "file") {
    // Only local files: another host (or "//host" in the path) would reach a network share.
    if (!IsFileBase(szStreamURL)) return kZFail;
    if (t.bAuthority && !t.authority.empty() && Lower(t.authority) != "localhost") return kZFail;
    if (t.path.compare(0, 2, "//") == 0) return kZFail;
  } else {
    return kZFail;
  }
  return Finish(t, pOutURL);
}

}  // namespace

bool ZIsValidMediaURL(const char* szText, int32_t nMediaKind) {
  std::string text;
  if (!Trimmed(szText, &text) || text.empty() || text.size() > kMaxURLLength) return false;
  if (!IsPrintableASCII(text)) return false;
  size_t nSep = text.find("://");
  if (nSep != std::string::npos && text.find("://", nSep + 3) != std::string::npos) return false;
  if (!HasURLSyntax(text)) return false;
  // A scheme without "://" ("javascript:", "data:") would have the browser run
  // or decode the text instead of fetching a file.
  SZURLParts parts;
  if (nSep == std::string::npos && ParseReference(text, &parts) && parts.bScheme) return false;
  std::string rest = text;
  if (nSep != std::string::npos) {
    std::string scheme = text.substr(0, nSep);
    if (scheme != "file" && scheme != "http" && scheme != "https") return false;
    rest = text.substr(nSep + 3);
  }
  size_t nName = rest.find_last_of("/:\\");
  std::string name = nName == std::string::npos ? rest : rest.substr(nName + 1);
  size_t nDot = name.rfind('.');
  if (nDot == std::string::npos || name.size() - nDot < 2) return false;
  const char* szList = " ";
  switch (nMediaKind) {
    case kZMediaKindStream:
      szList = ".qvx|";
      break;
    case kZMediaKindImage:
      szList = ".jpg|.jpeg|.png|.gif|.bmp|.tif|.tiff|";
      break;
    case kZMediaKindMovie:
      szList = ".mov|.avi|.mpg|.mpeg|.gif|.swf|.mp4|.mng|.rm|.wmv|";
      break;
    case kZMediaKindSound:
      szList = ".mp3|.wav|.mid|.midi|.wma|.aif|.aiff|.aac|.ra|.iff|.mpa|";
      break;
    default:
      break;
  }
  std::string entry = Lower(name.substr(nDot)) + "|";
  return std::strstr(szList, entry.c_str()) != nullptr;
}

namespace {

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The folder of a file: stream as a local path without a closing separator; false
// for any other address, a host other than the local one, or an escape that
// decodes to a control character.
bool LocalStreamFolder(const char* szStreamURL, std::string* pOut) {
  std::string base;
  SZURLParts b;
  if (!Trimmed(szStreamURL, &base) || base.empty() || base.size() > kMaxURLLength) return false;
  if (!IsPrintableASCII(base) || !HasURLSyntax(base) || !ParseReference(base, &b)) return false;
  if (!b.bScheme || b.scheme != "file") return false;
  if (b.bAuthority && !b.authority.empty() && Lower(b.authority) != "localhost") return false;
  std::string path = RemoveDotSegments(b.path);
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%' && i + 2 < path.size()) {
      c = static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
      i += 2;
      if (static_cast<unsigned char>(c) < 32) return false;
    }
#ifdef _WIN32
    decoded += c == '\\' ? '/' : c;
#else
    // Only the platform's own separator splits a path: elsewhere a backslash is a name's character.
    decoded += c;
#endif
  }
  // "//host/share" names a network share on some systems: only local folders.
  if (decoded.compare(0, 2, "//") == 0) return false;
  // Segments are taken out again after decoding: an escaped ".." is still "..".
  decoded = RemoveDotSegments(decoded);
  size_t nLast = decoded.rfind('/');
  if (nLast == std::string::npos) return false;
  decoded.erase(nLast);
  // "/C:/folder" is the Windows form of a drive path.
  if (decoded.size() >= 3 && decoded[0] == '/' && IsAlpha(decoded[1]) && decoded[2] == ':')
    decoded.erase(0, 1);
  *pOut = decoded;
  return true;
}

}  // namespace

int ZResolveLocalMediaPath(const char* szName, const char* szStreamURL, CZString* pOutPath) {
  if (pOutPath) pOutPath->Empty();
  if (!szName) return kZFail;
  const char* szFile = szName;
  for (const char* p = szName; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') szFile = p + 1;
  std::string name(szFile);
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return kZFail;
  for (unsigned char c : name)
    if (c < 32 || c == 127) return kZFail;
  std::string folder;
  if (!LocalStreamFolder(szStreamURL, &folder)) return kZFail;
  std::string path = folder + "/" + name;
  // The joined path stays inside the folder: its only separator after the folder is the one added.
  if (path.compare(0, folder.size() + 1, folder + "/") != 0 ||
      path.find('/', folder.size() + 1) != std::string::npos)
    return kZFail;
  if (pOutPath) pOutPath->AssignText(path.c_str());
  return kZOk;
}

int ZResolveLinkURL(const char* szText, const char* szStreamURL, CZString* pOutURL) {
  std::string escaped;
  if (!EscapeLinkText(szText, &escaped)) return kZFail;
  return ResolveWithSchemes(escaped.c_str(), szStreamURL, true, pOutURL);
}

int ZResolveDownloadURL(const char* szText, const char* szStreamURL, CZString* pOutURL) {
  return ResolveWithSchemes(szText, szStreamURL, false, pOutURL);
}
