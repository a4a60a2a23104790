// Loading a 4096 x 4096 RGBA pixel block of a stream (inflate, then the Paeth row
// filter reversed) against zlib's inflate alone on the same bytes and libpng
// decoding the same pixels from a PNG filtered with Paeth on every row.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "CZImage.h"
#include "ZPngPaeth.h"

namespace {
// Each input is made once, on first use, and kept in a function-local static: the picture, then
// from it the compressed block and the PNG file. The benchmarks fetch their input before the timed
// loop, so generating and compressing it is not measured. All four report throughput in decoded
// bytes, 67,108,864 per pass, whatever the compressed size, so their rates compare directly.
constexpr int kSide = 4096;
constexpr int kBpp = 4;
constexpr size_t kSize = size_t(kSide) * kSide * kBpp;

// A photo-like picture: gradients, soft texture and a little noise.
const std::vector<uint8_t>& Picture() {
  static std::vector<uint8_t> v = [] {
    std::vector<uint8_t> p(kSize);
    uint32_t seed = 11;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // A fixed seed gives the same picture on each run. The top bits serve as noise: seed >> 30
        // adds 0 to 3 to green, seed >> 29 adds 0 to 7 to blue. Sums above 255 wrap in the cast,
        // so green 255 + 3 becomes 2.
        seed = seed * 1664525u + 1013904223u;
        uint8_t* q = &p[(size_t(y) * kSide + x) * kBpp];
        q[0] = uint8_t(x >> 4);
        q[1] = uint8_t((y >> 4) + (seed >> 30));
        q[2] = uint8_t(((x ^ y) >> 3) + (seed >> 29));
        q[3] = 255;
      }
    return p;
  }();
  return v;
}

const std::vector<uint8_t>& Block() {
  static std::vector<uint8_t> v = [] {
    std::vector<uint8_t> b;
    ZEncodePixelBlock(Picture().data(), kSide, kSide, kBpp, &b);
    return b;
  }();
  return v;
}

const std::vector<uint8_t>& PngFile() {
  static std::vector<uint8_t> v = [] {
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the calls below
    // that can fail.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return file;
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep d, png_size_t n) {
          // libpng hands over its output in pieces; the io pointer given above is the vector that
          // collects them.
          auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          f->insert(f->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Naming a single filter stops libpng from choosing one per row, so the decoder has the same
    // kind of filter to undo as the pixel block.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y)
      png_write_row(png, const_cast<png_bytep>(&Picture()[size_t(y) * kSide * kBpp]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
  }();
  return v;
}

void BM_PixelBlockLoad(benchmark::State& state) {
  const std::vector<uint8_t>& block = Block();
  for (auto _ : state) {
    uint8_t* pPixels = nullptr;
    if (ZDecodePixelBlock(block.data(), uint32_t(block.size()), kSide, kSide, kBpp, &pPixels) < 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pPixels[kSize - 1]);
    // The decoder allocates a new array on each pass and the caller frees it, so allocation is
    // part of the time here, as it is in the inflate and libpng loops.
    delete[] pPixels;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_PixelBlockLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibInflateAlone(benchmark::State& state) {
  const std::vector<uint8_t>& block = Block();
  for (auto _ : state) {
    uint8_t* pPixels = new uint8_t[kSize];
    // Holds the capacity going in and the byte count coming out, so it is set again for each pass.
    uLongf n = uLongf(kSize);
    if (uncompress(pPixels, &n, block.data(), uLong(block.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
      delete[] pPixels;
      break;
    }
    benchmark::DoNotOptimize(pPixels[kSize - 1]);
    delete[] pPixels;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_ZlibInflateAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The row filter's reversal alone, on pixels already inflated.
void BM_PaethUnfilterAlone(benchmark::State& state) {
  std::vector<uint8_t> filtered = Picture();
  ZPngFilterPaeth(filtered.data(), kSide, kSide, kBpp);
  std::vector<uint8_t> work(kSize);
  for (auto _ : state) {
    // The reversal works in place, so each pass needs the filtered bytes restored; the pause keeps
    // that 64 MiB copy out of the result.
    state.PauseTiming();
    std::memcpy(work.data(), filtered.data(), kSize);
    state.ResumeTiming();
    ZPngUnfilterPaeth(work.data(), kSide, kSide, kBpp);
    benchmark::DoNotOptimize(work[kSize - 1]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_PaethUnfilterAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibpngDecode(benchmark::State& state) {
  const std::vector<uint8_t>& file = PngFile();
  for (auto _ : state) {
    png_image image;
    // The simplified API expects a zeroed structure with only the version filled in before the
    // read begins.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
      state.SkipWithError("libpng refused the file");
      break;
    }
    // Set after the header is read and before the buffer is sized, because PNG_IMAGE_SIZE depends
    // on the format. RGBA at 4096 x 4096 comes to kSize bytes.
    image.format = PNG_FORMAT_RGBA;
    uint8_t* pPixels = new uint8_t[PNG_IMAGE_SIZE(image)];
    png_image_finish_read(&image, nullptr, pPixels, 0, nullptr);
    benchmark::DoNotOptimize(pPixels[kSize - 1]);
    delete[] pPixels;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
