// The GIF movie buffer over GIFs written by giflib's own encoder: frames at
// their delays on a scripted clock, disposal, the frame memory's layout,
// playback state, and hostile or cut data.
#include "CZGifMovieBuffer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "CZScriptedPlatformServices.h"
#include "ZGifFixture.h"

namespace {

// The ARGB pixel of the frame memory at canvas point (x, y from the top).
uint32_t PixelAt(CZGifMovieBuffer& b, int x, int y) {
  int tx = x * b.GetTextureWidth() / b.GetWidth();
  int ty = b.GetTextureHeight() - 1 - y * b.GetTextureHeight() / b.GetHeight();
  const uint8_t* p = b.GetFramePixels() + (static_cast<size_t>(ty) * b.GetTextureWidth() + tx) * 4;
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

class CZGifMovieBufferTest : public ::testing::Test {
 protected:
  void At(double d) {
    int32_t n = static_cast<int32_t>(d * 1000.0 + 0.5);
    m_Clock.SetTime(n / 1000, n % 1000);
  }
  void Load(const std::vector<uint8_t>& gif) {
    ASSERT_EQ(m_Buffer.LoadMemory(static_cast<int32_t>(gif.size()), gif.data(), 9), 7);
  }
  // Three full frames, red 0.5 s, green 0.25 s, blue 1 s.
  std::vector<uint8_t> ThreeFrames() {
    return ZMakeGif(8, 4,
                    {{0, 0, 8, 4, 50, 0, -1, 1}, {0, 0, 8, 4, 25, 0, -1, 2}, {0, 0, 8, 4, 100, 0, -1, 3}});
  }
  CZScriptedPlatformServices m_Clock;
  CZGifMovieBuffer m_Buffer;
};

}  // namespace

TEST_F(CZGifMovieBufferTest, ThreeFramesShowAtTheirDelays) {
  At(10.0);
  Load(ThreeFrames());
  EXPECT_EQ(m_Buffer.GetFrameCount(), 3);
  EXPECT_FLOAT_EQ(m_Buffer.GetDuration(), 1.75f);
  EXPECT_EQ(m_Buffer.GetWidth(), 8);
  EXPECT_EQ(m_Buffer.GetTextureHeight(), 4);
  EXPECT_EQ(PixelAt(m_Buffer, 3, 1), kRed);
  m_Buffer.Play();
  struct SZStep {
    double dAt;
    int32_t nFrame;
    uint32_t nColor;
  };
  const SZStep steps[] = {
      {10.4, 0, kRed}, {10.5, 1, kGreen}, {10.7, 1, kGreen}, {10.75, 2, kBlue}, {11.7, 2, kBlue}};
  for (const SZStep& s : steps) {
    At(s.dAt);
    m_Buffer.Task();
    EXPECT_EQ(m_Buffer.GetShownFrame(), s.nFrame) << s.dAt;
    EXPECT_EQ(PixelAt(m_Buffer, 7, 3), s.nColor) << s.dAt;
  }
  // Not looping: the movie stops at its end and keeps the last frame.
  At(12.0);
  m_Buffer.Idle();
  EXPECT_FALSE(m_Buffer.IsPlaying());
  EXPECT_FLOAT_EQ(m_Buffer.GetTime(), 1.75f);
  EXPECT_EQ(m_Buffer.GetShownFrame(), 2);
}

TEST_F(CZGifMovieBufferTest, StopKeepsTheTimeAndLoopingWraps) {
  At(0.0);
  Load(ThreeFrames());
  m_Buffer.Play();
  At(0.6);
  m_Buffer.Stop();
  At(5.0);
  EXPECT_NEAR(m_Buffer.GetTime(), 0.6, 1e-6);
  m_Buffer.Resume();
  m_Buffer.SetLooping(true);
  At(6.4);  // 0.6 + 1.4 = 2.0, wraps to 0.25
  m_Buffer.Idle();
  EXPECT_TRUE(m_Buffer.IsPlaying());
  EXPECT_NEAR(m_Buffer.GetTime(), 0.25, 1e-6);
  EXPECT_EQ(m_Buffer.GetShownFrame(), 0);
  // Going back recomposes from the first frame.
  m_Buffer.SetTime(1.0f);
  EXPECT_EQ(m_Buffer.GetShownFrame(), 2);
  m_Buffer.SetTime(-3.0f);
  EXPECT_EQ(m_Buffer.GetShownFrame(), 0);
  EXPECT_EQ(PixelAt(m_Buffer, 0, 0), kRed);
  m_Buffer.SetTime(99.0f);
  m_Buffer.Stop();
  EXPECT_FLOAT_EQ(m_Buffer.GetTime(), 1.75f);
  m_Buffer.SetVolume(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m_Buffer.GetOutputVolume(), 256);
  m_Buffer.SetVolume(1000.0f);
  EXPECT_EQ(m_Buffer.GetOutputVolume(), 32767);
}

TEST_F(CZGifMovieBufferTest, PartialFramesFollowTheirDisposal) {
  // A red field; a green square in the corner that is cleared after it; then a
  // blue square elsewhere with a transparent pixel colour over it.
  Load(ZMakeGif(8, 8,
                {{0, 0, 8, 8, 10, DISPOSE_DO_NOT, -1, 1},
                 {0, 0, 4, 4, 10, DISPOSE_BACKGROUND, -1, 2},
                 {4, 4, 4, 4, 10, DISPOSE_DO_NOT, -1, 3},
                 {0, 4, 4, 4, 10, DISPOSE_DO_NOT, 2, 2}}));
  m_Buffer.SetTime(0.1f);
  EXPECT_EQ(PixelAt(m_Buffer, 1, 1), kGreen);
  EXPECT_EQ(PixelAt(m_Buffer, 6, 6), kRed);
  m_Buffer.SetTime(0.3f);
  EXPECT_EQ(PixelAt(m_Buffer, 1, 1), 0u);  // cleared to transparent
  EXPECT_EQ(PixelAt(m_Buffer, 6, 6), kBlue);
  EXPECT_EQ(PixelAt(m_Buffer, 1, 6), kRed);  // the transparent frame left it
  // 320 x 240 gets a 512 x 256 frame memory, 1000 x 600 gets 512 x 512.
  std::vector<uint8_t> big = ZMakeGif(320, 240, {{0, 0, 320, 240, 10, 0, -1, 1}});
  Load(big);
  EXPECT_EQ(m_Buffer.GetTextureWidth(), 512);
  EXPECT_EQ(m_Buffer.GetTextureHeight(), 256);
  big = ZMakeGif(1000, 600, {{0, 0, 1000, 600, 10, 0, -1, 1}});
  Load(big);
  EXPECT_EQ(m_Buffer.GetTextureWidth(), 512);
  EXPECT_EQ(m_Buffer.GetTextureHeight(), 512);
}

TEST_F(CZGifMovieBufferTest, HostileAndCutDataAreRefused) {
  std::vector<uint8_t> gif = ThreeFrames();
  // Every cut either loads the whole frames before it or is refused; nothing overreads.
  for (size_t n = 0; n < gif.size(); ++n) {
    std::vector<uint8_t> cut(gif.begin(), gif.begin() + static_cast<long>(n));
    int nResult = m_Buffer.LoadMemory(static_cast<int32_t>(n), cut.data(), 9);
    if (nResult == 7) {
      EXPECT_GE(m_Buffer.GetFrameCount(), 1);
    } else {
      EXPECT_EQ(nResult, -1);
      EXPECT_FALSE(m_Buffer.IsValid());
      EXPECT_EQ(m_Buffer.GetFramePixels(), nullptr);
    }
  }
  // A screen of 65535 x 65535 is refused before anything is decoded.
  std::vector<uint8_t> huge = gif;
  huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
  EXPECT_EQ(m_Buffer.LoadMemory(static_cast<int32_t>(huge.size()), huge.data(), 9), -1);
  // Kinds a movie library would play, scripted content among them, are not played here.
  for (int32_t nKind : {5, 6, 7, 8})
    EXPECT_EQ(m_Buffer.LoadMemory(static_cast<int32_t>(gif.size()), gif.data(), nKind), -1);
  EXPECT_EQ(m_Buffer.LoadMemory(static_cast<int32_t>(gif.size()), gif.data(), 3), 7);
  EXPECT_FALSE(m_Buffer.IsValid());
  EXPECT_EQ(m_Buffer.LoadURL("http://example.com/a.gif"), -1);
}
