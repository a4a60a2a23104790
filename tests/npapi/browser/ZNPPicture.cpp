/*
 * Checks that the pixels cover the picture, encodes them in memory and only then opens the file.
 */
#include "ZNPPicture.h"

#include <cstdio>

#include "ZPngEncode.h"

int ZNPWritePNG(const std::string& path, const std::vector<uint8_t>& rgba, int32_t nWidth, int32_t nHeight) {
  if (nWidth <= 0 || nHeight <= 0 || rgba.size() < size_t(nWidth) * size_t(nHeight) * 4) return -1;
  std::vector<uint8_t> png;
  if (ZEncodePNG(rgba.data(), nWidth, nHeight, nWidth * 4, &png) != 7) return -1;
  std::FILE* pFile = std::fopen(path.c_str(), "wb");
  if (!pFile) return -1;
  bool bOk = std::fwrite(png.data(), 1, png.size(), pFile) == png.size();
  // Buffered bytes may fail only on closing, so both answers count.
  bOk = std::fclose(pFile) == 0 && bOk;
  return bOk ? 7 : -1;
}
