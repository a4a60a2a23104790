// Movies and sounds embedded in a stream are written back as they were read, so a
// world saved again keeps its media: read, written and read again, the copy plays
// the same GIF frames and the same WAVE samples through this machine's players.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZMovie.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "CZSound.h"
#include "CZSoundDevice.h"
#include "IZMovieBuffer.h"
#include "IZSoundBuffer.h"
#include "ZGifFixture.h"
#include "ZStartRenderServices.h"
#include "ZWaveFixture.h"

namespace {

class CZMediaWriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZStartRenderServices();
    m_Mgr.m_pSoundDevice = &m_Device;
  }
  void TearDown() override { ZStopRenderServices(); }

  // Writes the entity's data part in stream mode 2 and reads it into the copy.
  template <class TMap>
  int WriteAndReadBack(TMap& original, TMap& copy) {
    CZOMemoryStream out;
    out.SetVersion(1, 5, 200, 0);
    out.SetStreamMode(2);
    int nResult = original.WriteData(out);
    if (nResult < 0) return nResult;
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(1, 5, 200, 0);
    in.SetStreamMode(2);
    copy.SetUniverseMgr(&m_Mgr);
    return copy.ReadData(in);
  }

  CZFakeUniverseMgr m_Mgr;
  CZSoundDevice m_Device{1};
};

std::vector<uint8_t> MovieRecord(const std::vector<uint8_t>& gif) {
  CZOMemoryStream out;
  out.SetVersion(1, 5, 200, 0);
  out.SetStreamMode(2);
  CZMovie blank;
  EXPECT_GE(blank.CZDataMap::WriteData(out), 0);
  out.WriteCString("intro.gif");
  out.WriteIndex(10, 9);
  out.WriteBool(false);
  out.WriteInt32(static_cast<int32_t>(gif.size()));
  out.WriteBytes(gif.data(), static_cast<int32_t>(gif.size()));
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

TEST_F(CZMediaWriteBackTest, AnEmbeddedGifIsWrittenBackAndPlaysTheSameFrames) {
  // Red over the left half, blue over the right, 0.5 s; then all green.
  const std::vector<uint8_t> gif =
      ZMakeGif(8, 4, {{0, 0, 4, 4, 50, 1, -1, 1}, {4, 0, 4, 4, 50, 1, -1, 3}, {0, 0, 8, 4, 50, 1, -1, 2}});
  const std::vector<uint8_t> record = MovieRecord(gif);
  CZMovie movie;
  movie.SetUniverseMgr(&m_Mgr);
  CZIMemoryStream in(record.data(), static_cast<int32_t>(record.size()));
  in.SetVersion(1, 5, 200, 0);
  in.SetStreamMode(2);
  ASSERT_EQ(movie.ReadData(in), 7);
  ASSERT_NE(movie.GetBuffer(), nullptr);

  CZMovie copy;
  ASSERT_EQ(WriteAndReadBack(movie, copy), 7);
  ASSERT_NE(copy.GetBuffer(), nullptr);
  EXPECT_EQ(copy.GetStoredBytes(), gif);
  EXPECT_EQ(copy.GetWidth(), 8);
  EXPECT_EQ(copy.GetHeight(), 4);
  EXPECT_FLOAT_EQ(copy.GetBuffer()->GetDuration(), movie.GetBuffer()->GetDuration());
  const int32_t w = copy.GetBuffer()->GetTextureWidth(), h = copy.GetBuffer()->GetTextureHeight();
  ASSERT_EQ(w, movie.GetBuffer()->GetTextureWidth());
  ASSERT_EQ(h, movie.GetBuffer()->GetTextureHeight());
  EXPECT_EQ(std::memcmp(copy.GetBuffer()->GetFramePixels(), movie.GetBuffer()->GetFramePixels(),
                        size_t(w) * size_t(h) * 4),
            0);

  // Saved a second time, the copy writes the same bytes as the original.
  CZOMemoryStream first, second;
  for (CZOMemoryStream* p : {&first, &second}) {
    p->SetVersion(1, 5, 200, 0);
    p->SetStreamMode(2);
  }
  ASSERT_GE(movie.WriteData(first), 0);
  ASSERT_GE(copy.WriteData(second), 0);
  ASSERT_EQ(first.GetSize(), second.GetSize());
  EXPECT_EQ(std::memcmp(first.GetData(), second.GetData(), size_t(first.GetSize())), 0);

  // Sampled and drawn from its current frame, the first: red on the left, not on the right.
  CZColor c;
  bool bHasAlpha = true;
  copy.SampleColor(0.25f, 0.5f, false, false, false, c, bHasAlpha);
  EXPECT_FALSE(bHasAlpha);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.0f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  copy.SampleColor(0.75f, 0.5f, false, false, true, c, bHasAlpha);
  EXPECT_FLOAT_EQ(c[0], 0.0f);
  CZRecordingGraphPort port;
  copy.DrawPixels(nullptr, &port, CZVector3(0, 0, 0));
  ASSERT_FALSE(port.m_Calls.empty());
  EXPECT_EQ(
      port.m_Calls.back().rfind("Pixels " + std::to_string(w) + "x" + std::to_string(h) + " format 2", 0), 0u)
      << port.m_Calls.back();

  // Without a frame a movie samples white and draws nothing.
  CZMovie empty;
  empty.SampleColor(0.5f, 0.5f, false, false, false, c, bHasAlpha);
  EXPECT_FLOAT_EQ(c[0] + c[1] + c[2] + c[3], 4.0f);
  const size_t nCalls = port.m_Calls.size();
  empty.DrawPixels(nullptr, &port, CZVector3(0, 0, 0));
  EXPECT_EQ(port.m_Calls.size(), nCalls);
}

TEST_F(CZMediaWriteBackTest, AnEmbeddedWaveIsWrittenBackAndPlaysTheSameSamples) {
  const std::vector<uint8_t> wave = ZMakeWave(2, 22050, 16, 11025);
  uLongf nPacked = compressBound(static_cast<uLong>(wave.size()));
  std::vector<uint8_t> packed(nPacked);
  ASSERT_EQ(compress2(packed.data(), &nPacked, wave.data(), static_cast<uLong>(wave.size()), 9), Z_OK);
  packed.resize(nPacked);
  CZOMemoryStream out;
  out.SetVersion(1, 5, 200, 0);
  out.SetStreamMode(2);
  CZSound blank;
  ASSERT_GE(blank.CZDataMap::WriteData(out), 0);
  out.WriteIndex(10, 1);
  out.WriteCString("ding.wav");
  out.WriteInt32(static_cast<int32_t>(wave.size()));
  out.WriteInt32(static_cast<int32_t>(packed.size()));
  out.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
  CZSound sound;
  sound.SetUniverseMgr(&m_Mgr);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(1, 5, 200, 0);
  in.SetStreamMode(2);
  ASSERT_EQ(sound.ReadData(in), 7);
  ASSERT_NE(sound.GetBuffer(), nullptr);

  CZSound copy;
  ASSERT_EQ(WriteAndReadBack(sound, copy), 7);
  ASSERT_NE(copy.GetBuffer(), nullptr);
  EXPECT_STREQ(copy.GetName().GetText(), "ding.wav");
  EXPECT_EQ(copy.GetDataSize(), static_cast<int32_t>(wave.size()));
  EXPECT_EQ(copy.GetBuffer()->GetSampleCount(), 11025);
  EXPECT_FLOAT_EQ(copy.GetBuffer()->GetDuration(), 0.5f);
  copy.PlayFrom(0.0f, false);
  EXPECT_TRUE(copy.IsPlaying());
  copy.Stop();
}

TEST_F(CZMediaWriteBackTest, ASoundThatDidNotInflateIsWrittenWithoutData) {
  // Damaged bytes are not kept: written with their size they would fail the next read.
  CZOMemoryStream out;
  out.SetVersion(1, 5, 200, 0);
  out.SetStreamMode(2);
  CZSound blank;
  ASSERT_GE(blank.CZDataMap::WriteData(out), 0);
  out.WriteIndex(10, 1);
  out.WriteCString("ding.wav");
  out.WriteInt32(100);
  const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  out.WriteInt32(8);
  out.WriteBytes(junk, 8);
  CZSound sound;
  sound.SetUniverseMgr(&m_Mgr);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(1, 5, 200, 0);
  in.SetStreamMode(2);
  ASSERT_EQ(sound.ReadData(in), 7);
  EXPECT_TRUE(sound.GetStoredBytes().empty());
  CZSound copy;
  EXPECT_EQ(WriteAndReadBack(sound, copy), 7);
  EXPECT_EQ(copy.GetBuffer(), nullptr);
}
