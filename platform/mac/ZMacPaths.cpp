/*
 * Converts between path texts, file URLs, file specifiers and the File Manager's records. A path
 * becomes a Core Foundation URL first, and an FSRef made from that URL serves as the test that the
 * file exists. Incoming texts are read as Windows Latin-1, while paths kept in a CZFileSpec are
 * read as UTF-8.
 */
#include "ZMacPaths.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "CZFileSpec.h"

int32_t ZFindLastDot(const char* szText) {
  if (!szText) return 0;
  const char* szDot = std::strrchr(szText, '.');
  // Without a dot the answer is the length, so cutting there keeps the whole text: "a.b.c" gives
  // 3, and so does "abc".
  return static_cast<int32_t>(szDot ? szDot - szText : std::strlen(szText));
}

bool ZIsRelativeLocalPath(const char* szText) {
  if (!szText || !*szText) return false;
  // A single leading slash passes as relative; two slashes or a backslash do not.
  if ((szText[0] == '/' && szText[1] == '/') || szText[0] == '\\') return false;
  if (std::isalpha(static_cast<unsigned char>(szText[0])) && szText[1] == ':') return false;
  for (const char* szScheme : {"file:", "ftp:", "http:", "https:"}) {
    const size_t n = std::strlen(szScheme);
    size_t i = 0;
    while (i < n && szText[i] && std::tolower(static_cast<unsigned char>(szText[i])) == szScheme[i]) ++i;
    // The index reaches the scheme's length just when all its characters matched, whatever their
    // case, so "HTTP:x" is not relative but "httpx" is.
    if (i == n) return false;
  }
  return true;
}

std::string ZMacPathOfURL(CFURLRef url) {
  if (!url) return std::string();
  CFIndex nSize = 512;
  // The needed size is not reported, so the buffer doubles from 512 up to 32768 bytes over seven
  // tries. A URL that still fails gives an empty text.
  for (int nTry = 0; nTry < 7; ++nTry, nSize *= 2) {
    std::vector<uint8_t> buffer(static_cast<size_t>(nSize));
    if (CFURLGetFileSystemRepresentation(url, true, buffer.data(), nSize))
      return std::string(reinterpret_cast<const char*>(buffer.data()));
  }
  return std::string();
}

bool ZMacFileExists(const char* szPath) {
  if (!szPath || !*szPath) return false;
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, szPath, kCFStringEncodingUTF8);
  CFURLRef url =
      path ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false) : nullptr;
  FSRef ref;
  // An FSRef can be made just for an item that exists, so success answers the question. Folders
  // count as well.
  const bool bExists = url && CFURLGetFSRef(url, &ref);
  if (url) CFRelease(url);
  if (path) CFRelease(path);
  return bExists;
}

namespace {
CFURLRef URLOfText(const char* szText, CFURLPathStyle style) {
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, szText, kCFStringEncodingWindowsLatin1);
  if (!path) return nullptr;
  CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, style, false);
  CFRelease(path);
  return url;
}
bool URLExists(CFURLRef url) {
  FSRef ref;
  return url && CFURLGetFSRef(url, &ref);
}
}  // namespace

// The caller releases the URL. An existing POSIX path wins over an existing HFS one; when neither
// exists the POSIX URL is returned, so a file yet to be made can still be named.
CFURLRef ZMacURLOfPath(const char* szText) {
  if (!szText || !*szText) return nullptr;
  CFURLRef url = URLOfText(szText, kCFURLPOSIXPathStyle);
  if (URLExists(url)) return url;
  CFURLRef hfs = URLOfText(szText, kCFURLHFSPathStyle);
  if (URLExists(hfs)) {
    if (url) CFRelease(url);
    return hfs;
  }
  if (hfs) CFRelease(hfs);
  return url;
}

CFURLRef ZMacURLRelativeTo(CFURLRef base, const char* szText) {
  if (!base || !szText) return nullptr;
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, szText, kCFStringEncodingWindowsLatin1);
  if (!path) return nullptr;
  CFURLRef relative = CFURLCreateWithFileSystemPathRelativeToBase(kCFAllocatorDefault, path,
                                                                  kCFURLPOSIXPathStyle, false, base);
  CFRelease(path);
  if (!relative) return nullptr;
  // The absolute URL no longer refers to the base. The caller owns it.
  CFURLRef absolute = CFURLCopyAbsoluteURL(relative);
  CFRelease(relative);
  return absolute;
}

std::string ZMacFilePathOfText(const char* szText) {
  CFURLRef url = ZMacURLOfPath(szText);
  std::string path = ZMacPathOfURL(url);
  if (url) CFRelease(url);
  return path;
}

void ZMacSetFileSpecPath(CZFileSpec* pSpec, const char* szText) {
  // A text that gives no URL sets an empty path instead of keeping the old one.
  if (pSpec) pSpec->SetNativePath(ZMacFilePathOfText(szText).c_str());
}

OSErr ZMacFillFSSpec(const CZFileSpec& file, FSSpec* pOut) {
  if (!pOut) return paramErr;
  // Cleared before the path is looked at, so an empty path leaves a zeroed record with the error.
  std::memset(pOut, 0, sizeof *pOut);
  const char* szPath = file.GetPath();
  if (!*szPath) return fnfErr;
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, szPath, kCFStringEncodingUTF8);
  CFURLRef url =
      path ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false) : nullptr;
  FSRef ref;
  const bool bFound = url && CFURLGetFSRef(url, &ref) &&
                      FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, pOut, nullptr) == noErr;
  if (url) CFRelease(url);
  if (path) CFRelease(path);
  if (bFound) return noErr;
  // No such file: the name alone, as the system would spell it.
  std::memset(pOut, 0, sizeof *pOut);
  CFStringRef name =
      CFStringCreateWithCString(kCFAllocatorDefault, file.GetFileName(), kCFStringEncodingUTF8);
  if (name) {
    // Mac Roman needs one byte for a character and UTF-8 at least one, so the UTF-8 length plus
    // the end mark is enough.
    std::vector<char> buffer(std::strlen(file.GetFileName()) + 1);
    if (CFStringGetCString(name, buffer.data(), static_cast<CFIndex>(buffer.size()),
                           kCFStringEncodingMacRoman)) {
      // The name is a Pascal string: a length byte, then the characters without an end mark.
      // Longer names are cut to the 63 that fit.
      const size_t nName = std::min<size_t>(std::strlen(buffer.data()), sizeof pOut->name - 1);
      pOut->name[0] = static_cast<unsigned char>(nName);
      std::memcpy(pOut->name + 1, buffer.data(), nName);
    }
    CFRelease(name);
  }
  // The error is returned even when the name was filled in; volume and folder stay 0.
  return fnfErr;
}

int ZFileSpecFromURL(const char* szText, CZFileSpec* pSpec) {
  if (!szText || std::strncmp(szText, "file://", 7) != 0) return -81;
  CFURLRef url =
      CFURLCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(szText),
                           static_cast<CFIndex>(std::strlen(szText)), kCFStringEncodingASCII, nullptr);
  if (!url) return -1;
  if (pSpec) pSpec->SetNativePath(ZMacPathOfURL(url).c_str());
  CFRelease(url);
  return 7;
}

bool ZMacDeleteFile(const char* szPath) {
  if (!szPath || !*szPath) return false;
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, szPath, kCFStringEncodingUTF8);
  CFURLRef url =
      path ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false) : nullptr;
  FSRef ref;
  // The steps stop at the first failure, so nothing is deleted unless the path led to an existing
  // item. The item is removed at once and not put in the Trash.
  const bool bDeleted = url && CFURLGetFSRef(url, &ref) && FSDeleteObject(&ref) == noErr;
  if (url) CFRelease(url);
  if (path) CFRelease(path);
  return bDeleted;
}
