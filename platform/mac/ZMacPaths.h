// The Mac parts behind the file specifier and the path checks: POSIX paths of
// Core Foundation URLs, the HFS fallback of a path that names no file, paths relative
// to a base, file URLs and deletion through the File Manager.
#pragma once

#include <cstdint>
#include <string>

#include "ZMacFrameworks.h"

class CZFileSpec;

// Index of the last "."; the text's length when there is none (0 for null).
int32_t ZFindLastDot(const char* szText);
// False for null or empty text, a text that begins with two slashes or a backslash,
// a drive letter and ":", or (in any case) "file:", "ftp:", "http:" or "https:".
bool ZIsRelativeLocalPath(const char* szText);

// The POSIX path of a URL, fetched with a buffer of 512 bytes doubled up to 7 tries;
// "" when it cannot be had.
std::string ZMacPathOfURL(CFURLRef url);
// A file URL for the text read as Windows Latin-1 and taken as a POSIX path; when that
// names no file and the text, taken as an HFS path, names one, the HFS form. Null when
// neither makes a URL. The caller releases it.
CFURLRef ZMacURLOfPath(const char* szText);
// The text as a POSIX path relative to the base's folder URL, made absolute.
CFURLRef ZMacURLRelativeTo(CFURLRef base, const char* szText);
// The POSIX path a file specifier keeps for a path text: the path of its URL (above),
// "" when there is none.
std::string ZMacFilePathOfText(const char* szText);
// Sets the specifier from the path through its URL ("" when there is none).
void ZMacSetFileSpecPath(CZFileSpec* pSpec, const char* szText);
// The specifier's file as the File Manager names it (volume, parent folder, name):
// noErr. When the file does not exist (or the specifier is empty) only the name is
// filled, from the last path component in Mac Roman, at most 63 characters: fnfErr.
OSErr ZMacFillFSSpec(const CZFileSpec& file, FSSpec* pOut);
// -81 unless the text begins with "file://"; 7 when it parses as a URL (the
// specifier takes its path), -1 otherwise.
int ZFileSpecFromURL(const char* szText, CZFileSpec* pSpec);
// Deletes the file through its FSRef; false when it does not exist or stays.
bool ZMacDeleteFile(const char* szPath);
// Whether the path names an existing file, through its FSRef.
bool ZMacFileExists(const char* szPath);
