#include "ZStrCpy.h"

#include <cstring>

char* ZStrCpy(char* szDest, const char* szSource) {
  if (szDest == nullptr) return nullptr;
  if (szSource == nullptr) {
    szDest[0] = '\0';
    return szDest;
  }
  memmove(szDest, szSource, strlen(szSource) + 1);
  return szDest;
}
