// GIFs written by giflib's own encoder, for the tests of the movie buffer and of
// the movies that play them.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Encodes a list of single-colour frames into a GIF held in memory. ZMakeGif drives giflib, which
// hands its output to ZGifWriteBytes, and that appends to the vector passed as user data. Encoder
// failures are reported as test expectations.
struct SZGifFrame {
  int nLeft, nTop, nWidth, nHeight;
  int nDelay;  // hundredths
  int nDisposal;
  int nTransparent;
  uint8_t nIndex;  // every pixel
};

inline int ZGifWriteBytes(GifFileType* pGif, const GifByteType* p, int n) {
  auto* pOut = static_cast<std::vector<uint8_t>*>(pGif->UserData);
  // Returning the full count tells giflib that the write succeeded.
  pOut->insert(pOut->end(), p, p + n);
  return n;
}

// Palette: 0 black, 1 red, 2 green, 3 blue.
inline std::vector<uint8_t> ZMakeGif(int nWidth, int nHeight, const std::vector<SZGifFrame>& frames) {
  std::vector<uint8_t> out;
  int nError = 0;
  GifFileType* pGif = EGifOpen(&out, &ZGifWriteBytes, &nError);
  EXPECT_NE(pGif, nullptr);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* pMap = GifMakeMapObject(4, colors);
  // Graphics control extensions belong to GIF89a.
  EGifSetGifVersion(pGif, true);
  EXPECT_EQ(EGifPutScreenDesc(pGif, nWidth, nHeight, 2, 0, pMap), GIF_OK);
  for (const SZGifFrame& f : frames) {
    // The control block applies to the image that follows it, so it is written before the image
    // descriptor. A transparent index of -1 means none.
    GraphicsControlBlock gcb = {f.nDisposal, false, f.nDelay, f.nTransparent};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    EXPECT_EQ(EGifPutExtension(pGif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(pGif, f.nLeft, f.nTop, f.nWidth, f.nHeight, false, nullptr), GIF_OK);
    std::vector<GifPixelType> row(static_cast<size_t>(f.nWidth), f.nIndex);
    for (int y = 0; y < f.nHeight; ++y) EXPECT_EQ(EGifPutLine(pGif, row.data(), f.nWidth), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(pGif, &nError), GIF_OK);
  // giflib made its own copy for the screen descriptor, so this map is still ours to free.
  GifFreeMapObject(pMap);
  return out;
}
