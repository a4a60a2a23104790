/*
 * Turns a local path into a file address: the path is made absolute, its dot segments are folded
 * by text alone, and bytes outside a small plain set are escaped.
 */
#include "ZLocalStreamURL.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

std::string ZLocalStreamURL(const char* szPath) {
  if (!szPath || !szPath[0]) return "";
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(szPath, error);
  if (error) return "";
  const std::string sPath = absolute.lexically_normal().generic_string();
  std::string sURL = "file://";
  if (sPath.empty() || sPath[0] != '/') sURL += '/';  // a drive letter
  for (unsigned char c : sPath) {
    const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (bPlain) {
      sURL += static_cast<char>(c);
    } else {
      char szEscape[4];
      // A space (0x20) becomes "%20"; the buffer holds exactly those three characters and the
      // terminator.
      std::snprintf(szEscape, sizeof szEscape, "%%%02X", c);
      sURL += szEscape;
    }
  }
  return sURL;
}
