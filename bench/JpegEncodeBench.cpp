// JPEG encoding of a 1920 x 1080 frame through CZImageBuffer (the engine's memory
// destination of 4096-byte blocks) against libjpeg called directly on the same
// pixels at the same quality with its own memory destination.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "CZImageBuffer.h"
#include "ZPixelFormat.h"
#include "ZStartRenderServices.h"

extern "C" {
#include <jpeglib.h>
}

namespace {
// Both benchmarks compress the same generated RGB frame of 6,220,800 bytes, made once on first use
// and kept in a static. One copies it into an image buffer before timing and then encodes
// repeatedly; the other runs a complete libjpeg compression, from create to destroy, on each pass.
// Each pass frees its own output.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A frame-like picture: smooth gradients with some texture.
const std::vector<uint8_t>& Frame() {
  static std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t* p = &v[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<uint8_t>(x * 255 / kWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kHeight);
        // Blue stays within 0 to 70: texture of 0 to 63 plus noise of 0 to 7, so nothing wraps.
        p[2] = static_cast<uint8_t>(((x ^ y) & 0x3F) + (seed >> 29));
      }
    return v;
  }();
  return pixels;
}

void BM_ImageBufferEncodeJpeg(benchmark::State& state) {
  ZStartRenderServices();
  CZImageBuffer buffer;
  // Copied in once, outside the loop, so that only the encoding is timed.
  buffer.CopyPixels(Frame().data(), kWidth, kHeight, kZPixelRGB, false, false);
  for (auto _ : state) {
    uint8_t* pBytes = nullptr;
    int32_t nSize = 0;
    if (buffer.EncodeJpeg(2, &pBytes, &nSize) != 7) state.SkipWithError("encoding failed");
    benchmark::DoNotOptimize(pBytes);
    ZDeleteBytes(&pBytes);
  }
}
BENCHMARK(BM_ImageBufferEncodeJpeg)->Unit(benchmark::kMillisecond);

void BM_LibjpegDirect(benchmark::State& state) {
  const std::vector<uint8_t>& rgb = Frame();
  for (auto _ : state) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    // A null pointer and zero size make libjpeg allocate the output itself; destroying the
    // compressor does not release it, hence the free below.
    jpeg_mem_dest(&info, &pOut, &nOut);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults, which would otherwise reset the quality tables; the defaults
    // in turn depend on the colour space set above.
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row:
      // row 10 starts at byte 57,600.
      JSAMPROW pRow = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(kWidth) * 3 * info.next_scanline);
      jpeg_write_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(pOut);
    free(pOut);
  }
}
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
