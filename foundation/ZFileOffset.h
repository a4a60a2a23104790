// Seeks and positions of a C file in 64-bit offsets on every build, so files
// past 2 GiB read where the C library's long is 32 bits (Windows, 32-bit systems).
#pragma once

#include <cstdint>
#include <cstdio>

// SEEK_SET, SEEK_CUR or SEEK_END as std::fseek; true when the file moved.
bool ZSeekFile(std::FILE* pFile, int64_t nOffset, int nOrigin);
// The file's position; -1 when it cannot be told.
int64_t ZTellFile(std::FILE* pFile);
