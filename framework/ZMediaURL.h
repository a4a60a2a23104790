// Checks of the URLs that a stream or a page hands to the browser: media files
// and streams to download, and links to open. Plain text functions, so that
// every browser-side player shares one rule.
#pragma once

#include <cstdint>

class CZString;

// Media kinds of a URL check.
constexpr int32_t kZMediaKindStream = 1;
constexpr int32_t kZMediaKindImage = 3;
constexpr int32_t kZMediaKindMovie = 4;
constexpr int32_t kZMediaKindSound = 5;

// 1 to 8192 printable ASCII characters after trimming, at most one "://" with
// the scheme file, http or https, URL syntax, and an extension of the kind's list.
bool ZIsValidMediaURL(const char* szText, int32_t nMediaKind);

// A link of the running scene, resolved against the address of the stream it
// came from. Only http, https and mailto pass (file only when the stream itself
// is a file); the absolute URL goes to pOutURL. Blanks, "|" and the like and
// letters beyond ASCII in UTF-8 are percent-encoded first. 7, or -1 when refused.
int ZResolveLinkURL(const char* szText, const char* szStreamURL, CZString* pOutURL);
// The same for a download that the scene starts: http and https only (file only
// for a file stream).
int ZResolveDownloadURL(const char* szText, const char* szStreamURL, CZString* pOutURL);

// The local file that a picture or media name of the stream may open: only the
// name's file-name part (after the last "/", "\" or ":"), taken literally,
// inside the folder of a stream that came from a file: address. Nothing for a
// remote stream, an unknown stream, or a name that is empty, "." or "..". The
// path goes to pOutPath; 7, or -1 when refused.
int ZResolveLocalMediaPath(const char* szName, const char* szStreamURL, CZString* pOutPath);
