// Core Foundation, the File Manager, the clocks and the preferences, in memory and
// over this machine's files.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ZMacStandinState.h"

SZMacStandinState& ZMacState() {
  static SZMacStandinState s_state;
  return s_state;
}

void ZMacNote(const std::string& line) {
  ZMacState().log.push_back(line);
}

// The result is cut at 511 characters. Callers with a path or other long text therefore append it
// to the result instead of passing it through the format.
std::string ZMacFormat(const char* szFormat, ...) {
  char buffer[512];
  va_list args;
  va_start(args, szFormat);
  std::vsnprintf(buffer, sizeof buffer, szFormat, args);
  va_end(args);
  return buffer;
}

// The caller owns the single reference and must release it; until then the object counts as live.
SZMacCFObject* ZMacNewObject(SZMacCFObject::EKind kind) {
  SZMacCFObject* p = new SZMacCFObject;
  p->nKind = kind;
  p->nRetains = 1;
  ++ZMacState().nLiveObjects;
  return p;
}

const std::vector<std::string>& ZMacStandinLog() {
  return ZMacState().log;
}

// Matches the whole call name, which must be followed by a space or the end of the line: "Get"
// does not find "GetCursor 5", but "GetCursor" does.
std::vector<std::string> ZMacStandinCalls(const char* szName) {
  std::vector<std::string> out;
  const size_t n = std::strlen(szName);
  for (const std::string& line : ZMacState().log)
    if (line.compare(0, n, szName) == 0 && (line.size() == n || line[n] == ' ')) out.push_back(line);
  return out;
}

// The timers live in a list of their own in ZMacCarbon.cpp, outside the shared state, so assigning
// a fresh state would not remove them.
void ZMacStandinResetTimers();

void ZMacStandinReset() {
  SZMacStandinState& s = ZMacState();
  // Objects and port contexts outlive a reset, so their counts are carried over. If two live
  // objects were reset to 0, releasing them later would bring the count to -2.
  const int32_t nLive = s.nLiveObjects;
  const int32_t nOpen = s.nOpenPortContexts;
  ZMacStandinResetTimers();
  s = SZMacStandinState();
  s.nLiveObjects = nLive;
  s.nOpenPortContexts = nOpen;
}

int32_t ZMacStandinLiveObjects() {
  return ZMacState().nLiveObjects;
}

// ---- Objects ----

CFTypeRef CFRetain(CFTypeRef object) {
  if (object) ++object->nRetains;
  return object;
}

void CFRelease(CFTypeRef object) {
  if (!object) return;
  // The last reference deletes the object, and the count is lowered in the same place so that the
  // two stay in step.
  if (--object->nRetains == 0) {
    --ZMacState().nLiveObjects;
    delete object;
  }
}

bool ZMacCFIsNumber(CFTypeRef object) {
  return object && object->nKind == SZMacCFObject::kNumber;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* szText, CFStringEncoding encoding) {
  if (!szText) return nullptr;
  SZMacCFObject* p = ZMacNewObject(SZMacCFObject::kString);
  // Text inside an object is held as UTF-8 when it comes from these encodings. For other encodings
  // the bytes are taken over as they stand.
  if (encoding == kCFStringEncodingWindowsLatin1 || encoding == kCFStringEncodingMacRoman) {
    // Bytes of 128 and above become two-byte UTF-8 (both code pages are read as Latin-1 here).
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(szText); *c; ++c) {
      if (*c < 0x80) {
        p->text += char(*c);
      } else {
        // Byte 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead byte and its lower six
        // into the second.
        p->text += char(0xC0 | (*c >> 6));
        p->text += char(0x80 | (*c & 0x3F));
      }
    }
  } else {
    p->text = szText;
  }
  return p;
}

// The buffer is written only on success, so a failure leaves its old contents in place.
Boolean CFStringGetCString(CFStringRef string, char* pBuffer, CFIndex nSize, CFStringEncoding encoding) {
  if (!string || !pBuffer || nSize <= 0) return false;
  std::string out = string->text;
  if (encoding == kCFStringEncodingWindowsLatin1 || encoding == kCFStringEncodingMacRoman) {
    // Back to one byte a character (both code pages read as Latin-1 here); a character
    // past the code page fails, as the system's conversion does.
    out.clear();
    const std::string& in = string->text;
    for (size_t i = 0; i < in.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(in[i]);
      if (c < 0x80) {
        // ASCII is the same in both forms and passes straight through.
        out += char(c);
      } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size()) {
        out += char(((c & 0x03) << 6) | (static_cast<unsigned char>(in[++i]) & 0x3F));
      } else {
        return false;
      }
    }
  }
  // The terminator needs room too: "abc" fits a buffer of 4 but not one of 3.
  if (CFIndex(out.size()) >= nSize) return false;
  std::memcpy(pBuffer, out.c_str(), out.size() + 1);
  return true;
}

// ---- URLs ----

namespace {

// Accepts printable ASCII without spaces or the listed characters. It does not look for a scheme
// or check the structure.
bool ParsesAsURL(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The test for 32 and below has to come first, because strchr would find a zero byte at the
    // end of the list.
    if (c <= 32 || c >= 127 || std::strchr("\"<>\\^`{|}", c)) return false;
    // A percent sign needs two hex digits after it: "a%20" passes, "a%2" does not.
    if (c == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      return false;
  }
  return true;
}

SZMacCFObject* NewFileURL(const std::string& path) {
  SZMacCFObject* p = ZMacNewObject(SZMacCFObject::kURL);
  p->bFileURL = true;
  p->text = path;
  return p;
}

// A path with "." and ".." resolved and no doubled slash.
std::string Normalise(const std::string& path) {
  // Works on the text alone and never asks the disk, so links are not followed. "/a/./b//../c"
  // becomes "/a/c", a ".." at the root is dropped, and the result begins with a slash in every
  // case.
  std::vector<std::string> parts;
  size_t i = 0;
  // The end position is included so that a trailing slash yields one last empty part, which is
  // skipped. The step past the final part then ends the loop.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

CFURLRef CFURLCreateWithBytes(CFAllocatorRef, const uint8_t* pBytes, CFIndex nLength, CFStringEncoding,
                              CFURLRef) {
  // A null pointer gives an empty text, which the check below turns down.
  std::string text(reinterpret_cast<const char*>(pBytes), pBytes ? size_t(nLength) : 0);
  ZMacNote("CFURLCreateWithBytes " + text);
  if (!ParsesAsURL(text)) return nullptr;
  SZMacCFObject* p = ZMacNewObject(SZMacCFObject::kURL);
  if (text.compare(0, 7, "file://") == 0) {
    p->bFileURL = true;
    std::string path = text.substr(7);
    if (path.compare(0, 9, "localhost") == 0) path = path.substr(9);
    p->text = path;
  } else {
    p->text = text;
  }
  return p;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef path, CFURLPathStyle style,
                                       Boolean bDirectory) {
  return CFURLCreateWithFileSystemPathRelativeToBase(alloc, path, style, bDirectory, nullptr);
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                                     Boolean, CFURLRef base) {
  if (!path) return nullptr;
  std::string text = path->text;
  // Both path functions log under this shorter name, so a search for it finds calls to either.
  ZMacNote(ZMacFormat("CFURLCreateWithFileSystemPath %d ", int(style)) + text);
  if (style == kCFURLHFSPathStyle) {
    // "Volume:folder:file" names /Volumes/Volume/folder/file; the start-up volume
    // is this machine's root.
    size_t nColon = text.find(':');
    // Without a colon the whole text is the volume and the rest is empty. "Disk:a:b" becomes
    // "/Volumes/Disk/a/b", and "Macintosh HD:Users:x" becomes "/Users/x".
    std::string volume = text.substr(0, nColon);
    std::string rest = nColon == std::string::npos ? std::string() : text.substr(nColon + 1);
    for (char& c : rest)
      if (c == ':') c = '/';
    text = (volume == "Macintosh HD" ? std::string() : "/Volumes/" + volume) + "/" + rest;
  } else if (text.empty() || text[0] != '/') {
    // A relative path is joined to the base folder. Without a file URL as base it is taken from
    // the root.
    std::string folder = base && base->bFileURL ? base->text : std::string();
    text = folder + "/" + text;
  }
  return NewFileURL(Normalise(text));
}

// Returns the same object with one more reference, so the caller releases it like any copy.
CFURLRef CFURLCopyAbsoluteURL(CFURLRef url) {
  if (!url) return nullptr;
  CFRetain(url);
  return url;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (!url || !url->bFileURL) return nullptr;
  std::string path = url->text;
  size_t nSlash = path.rfind('/');
  // "/a/b" gives "/a", while "/a" and "/" both give "/", so the root is its own parent.
  path = nSlash == std::string::npos || nSlash == 0 ? std::string("/") : path.substr(0, nSlash);
  return NewFileURL(path);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, uint8_t* pBuffer, CFIndex nMaxLength) {
  ZMacNote(ZMacFormat("CFURLGetFileSystemRepresentation %ld", long(nMaxLength)));
  // The path must be shorter than the buffer, since its terminator is copied along with it.
  if (!url || !url->bFileURL || !pBuffer || CFIndex(url->text.size()) >= nMaxLength) return false;
  std::memcpy(pBuffer, url->text.c_str(), url->text.size() + 1);
  return true;
}

// Succeeds only for something that exists at this moment. The reference stores the path text, so
// it does not follow a file that is later renamed.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* pRef) {
  if (!url || !url->bFileURL || !pRef || url->text.size() >= sizeof pRef->path) return false;
  struct stat info;
  if (stat(url->text.c_str(), &info) != 0) return false;
  std::memcpy(pRef->path, url->text.c_str(), url->text.size() + 1);
  return true;
}

OSErr FSGetCatalogInfo(const FSRef* pRef, FSCatalogInfoBitmap whichInfo, FSCatalogInfo*, HFSUniStr255*,
                       FSSpec* pSpec, FSRef*) {
  ZMacNote(ZMacFormat("FSGetCatalogInfo %u ", unsigned(whichInfo)) + (pRef ? pRef->path : "(null)"));
  struct stat info;
  if (!pRef || stat(pRef->path, &info) != 0) return fnfErr;
  // Without a spec to fill, the call only tells whether the object still exists.
  if (!pSpec) return noErr;
  // The volume is this machine's device number, the folder id its inode number.
  std::string path = pRef->path;
  // The spec names a file by its folder and last path part, so the path is split here. A file
  // directly under the root has "/" as its folder.
  const size_t nSlash = path.rfind('/');
  const std::string name = nSlash == std::string::npos ? path : path.substr(nSlash + 1);
  const std::string folder = nSlash == std::string::npos || nSlash == 0 ? "/" : path.substr(0, nSlash);
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) return fnfErr;
  // The mask keeps 15 bits, so the negated value lies between -32767 and 0 and fits the 16-bit
  // field.
  pSpec->vRefNum = static_cast<SInt16>(-static_cast<int32_t>(info.st_dev & 0x7FFF));
  pSpec->parID = static_cast<SInt32>(folderInfo.st_ino & 0x7FFFFFFF);
  // The name is stored with its length in the first byte and no terminator: "a.txt" puts 5 there.
  // Longer names are cut at 63 bytes.
  const size_t nName = name.size() < 63 ? name.size() : 63;
  pSpec->name[0] = static_cast<unsigned char>(nName);
  std::memcpy(pSpec->name + 1, name.data(), nName);
  return noErr;
}

OSErr FSDeleteObject(const FSRef* pRef) {
  ZMacNote(std::string("FSDeleteObject ") + (pRef ? pRef->path : "(null)"));
  if (!pRef) return fnfErr;
  // Really deletes from the disk. Whatever the reason unlink fails, the caller sees fnfErr.
  return unlink(pRef->path) == 0 ? noErr : fnfErr;
}

// ---- Numbers ----

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* pValue) {
  if (!pValue) return nullptr;
  SZMacCFObject* p = ZMacNewObject(SZMacCFObject::kNumber);
  // Types other than SInt8 are read as 32 bits, so the pointer must lead to at least four bytes.
  p->nNumber =
      type == kCFNumberSInt8Type ? *static_cast<const int8_t*>(pValue) : *static_cast<const int32_t*>(pValue);
  return p;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* pValue) {
  // The kind is checked first, so a string or URL passed by mistake gives false and leaves the
  // output alone.
  if (!number || number->nKind != SZMacCFObject::kNumber || !pValue) return false;
  if (type == kCFNumberSInt8Type)
    *static_cast<int8_t*>(pValue) = int8_t(number->nNumber);
  else
    *static_cast<int32_t*>(pValue) = int32_t(number->nNumber);
  return true;
}

// ---- Preferences ----

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef application) {
  if (!key || !application) return nullptr;
  ZMacNote("CFPreferencesCopyAppValue " + key->text);
  auto& app = ZMacState().preferences[application->text];
  auto it = app.find(key->text);
  // A missing key gives null, which lets the caller tell "never set" from a stored 0.
  if (it == app.end()) return nullptr;
  int32_t nValue = int32_t(it->second);
  // A new object each time, which the caller has to release. Changing the preference later does
  // not alter it.
  return CFNumberCreate(nullptr, kCFNumberSInt32Type, &nValue);
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef application) {
  if (!key || !application) return;
  ZMacNote("CFPreferencesSetAppValue " + key->text);
  auto& app = ZMacState().preferences[application->text];
  // Null removes the key. A number is stored by value, so the caller keeps its own reference, and
  // an object of another kind leaves the old value in place.
  if (!value)
    app.erase(key->text);
  else if (value->nKind == SZMacCFObject::kNumber)
    app[key->text] = value->nNumber;
}

Boolean CFPreferencesAppSynchronize(CFStringRef application) {
  ZMacNote("CFPreferencesAppSynchronize");
  return application != nullptr;
}

// Looks up with find so that asking creates no entry, and adds nothing to the log. The output
// pointer may be null when only the presence of the key matters.
bool ZMacStandinPreferenceNumber(const char* szApplication, const char* szKey, int64_t* pValue) {
  auto& prefs = ZMacState().preferences;
  auto app = prefs.find(szApplication);
  if (app == prefs.end()) return false;
  auto it = app->second.find(szKey);
  if (it == app->second.end()) return false;
  if (pValue) *pValue = it->second;
  return true;
}

void ZMacStandinClearPreferences() {
  ZMacState().preferences.clear();
}

// ---- Clocks ----

void Microseconds(UnsignedWide* pMicroseconds) {
  if (!pMicroseconds) return;
  // The 64-bit count is split into two halves: 4294967301 gives hi 1 and lo 5.
  const uint64_t n = ZMacState().nClock;
  pMicroseconds->hi = uint32_t(n >> 32);
  pMicroseconds->lo = uint32_t(n);
}

void GetDateTime(unsigned long* pSeconds) {
  // Follows the same clock as the timers, in whole seconds rounded down: a base of 1000 and a
  // clock of 2500000 give 1002.
  if (pSeconds) *pSeconds = ZMacState().nDateBase + (unsigned long)(ZMacState().nClock / 1000000u);
}

void ZMacStandinSetDateBase(unsigned long nSeconds) {
  ZMacState().nDateBase = nSeconds;
}

uint64_t ZMacStandinClock() {
  return ZMacState().nClock;
}
