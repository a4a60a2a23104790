#include "ZFileOffset.h"

#include <stdio.h>

bool ZSeekFile(std::FILE* pFile, int64_t nOffset, int nOrigin) {
  if (!pFile) return false;
#if defined(_WIN32)
  return _fseeki64(pFile, nOffset, nOrigin) == 0;
#else
  // off_t is 64 bits on the 64-bit systems and wherever large files are asked for.
  if (static_cast<int64_t>(static_cast<off_t>(nOffset)) != nOffset) return false;
  return fseeko(pFile, static_cast<off_t>(nOffset), nOrigin) == 0;
#endif
}

int64_t ZTellFile(std::FILE* pFile) {
  if (!pFile) return -1;
#if defined(_WIN32)
  return _ftelli64(pFile);
#else
  return static_cast<int64_t>(ftello(pFile));
#endif
}
